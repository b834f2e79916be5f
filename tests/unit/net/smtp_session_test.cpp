// The SMTP client dialogue against a scripted server on loopback: replies
// of one and several lines, data transparency across writes, refused line
// breaks, authentication exchanges and bounded waits.

#include "net/smtp_session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "automation/bstr.h"
#include "automation/error_channel.h"
#include "net/smtp_object.h"

namespace tarnix {
namespace {

// One turn of the server: the bytes it waits for from the client, then the
// bytes it answers.
struct Step {
    std::string expect;
    std::string reply;
};

// A server on 127.0.0.1 that takes one connection and plays its steps. It
// keeps everything the client sent; after the last step it reads on until
// the client closes. Every wait is bounded, so a client that sends too
// little shows up as a transcript that differs, never as a hang.
class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<Step> steps) : steps_(std::move(steps)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(listener_, 1), 0);
        socklen_t len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        thread_ = std::thread([this] { Play(); });
    }
    ~ScriptedServer() { Finish(); }

    // Waits for the client to close and the script to end; the transcript.
    const std::string& Finish() {
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(std::exchange(listener_, -1));
        return received_;
    }

    int port = 0;

private:
    static bool Wait(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, ms) > 0;
    }

    // Reads until `size` bytes arrived in all, the client closes or 2 s pass.
    bool ReadUpTo(int fd, size_t size) {
        char block[4096];
        while (received_.size() < size) {
            if (!Wait(fd, 2000)) return false;
            const ssize_t n = recv(fd, block, sizeof block, 0);
            if (n <= 0) return false;
            received_.append(block, size_t(n));
        }
        return true;
    }

    void Play() {
        if (!Wait(listener_, 5000)) return;
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        size_t wanted = 0;
        bool going = true;
        for (const Step& step : steps_) {
            wanted += step.expect.size();
            if (!ReadUpTo(fd, wanted)) {
                going = false;
                break;
            }
            if (!step.reply.empty()) send(fd, step.reply.data(), step.reply.size(), MSG_NOSIGNAL);
        }
        if (going) ReadUpTo(fd, SIZE_MAX);  // the rest, until the client closes
        close(fd);
    }

    std::vector<Step> steps_;
    std::string received_;
    int listener_ = -1;
    std::thread thread_;
};

std::string Expected(const std::vector<Step>& steps, const std::string& tail) {
    std::string all;
    for (const Step& s : steps) all += s.expect;
    return all + tail;
}

struct DialogueCase {
    const char* name;
    std::vector<Step> steps;
    // Runs the client side; returns the results it wants checked.
    std::function<std::vector<LONG>(SmtpSession&)> client;
    std::vector<LONG> results;
    std::string tail;  // sent after the steps (QUIT on closing)
};

const Step kGreeting{"", "220 test ESMTP\r\n"};

std::vector<DialogueCase> DialogueCases() {
    return {
        {"two-line greeting",
         {{"", "220-first line\r\n220 second line\r\n"}, {"HELO me\r\n", "250 hi\r\n"}},
         [](SmtpSession& s) {
             LONG hello = -1;
             s.Hello("me", &hello);
             return std::vector<LONG>{hello};
         },
         {0},
         "QUIT\r\n"},
        {"550 to rcptTo stops sendMail before the data",
         {kGreeting,
          {"MAIL FROM: <a@x.test>\r\n", "250 ok\r\n"},
          {"RCPT TO: <b@x.test>\r\n", "550 no such user\r\n"}},
         [](SmtpSession& s) {
             LONG result = 0;
             s.SendMail("a@x.test", "b@x.test", "Subject: s\r\n\r\nbody", &result);
             return std::vector<LONG>{result};
         },
         {550},
         "QUIT\r\n"},
        {"sendMail: mail, rcpt, data, reset",
         {kGreeting,
          {"MAIL FROM: <a@x.test>\r\n", "250 ok\r\n"},
          {"RCPT TO: <b@x.test>\r\n", "250 ok\r\n"},
          {"DATA\r\n", "354 go\r\n"},
          {"Subject: s\r\n\r\nbody\r\n.\r\n", "250 queued\r\n"},
          {"RSET\r\n", "250 ok\r\n"}},
         [](SmtpSession& s) {
             LONG result = -1;
             s.SendMail("a@x.test", "b@x.test", "Subject: s\r\n\r\nbody", &result);
             return std::vector<LONG>{result};
         },
         {0},
         "QUIT\r\n"},
        {"WriteData reads no reply; EndData after a complete line",
         {kGreeting, {"DATA\r\n", "354 go\r\n"}, {"Subject: s\r\n\r\nline\r\n.\r\n", "250 ok\r\n"}},
         [](SmtpSession& s) {
             const LONG begun = s.BeginData();
             s.WriteData("Subject: s\r\n\r\n");
             s.WriteData("line\r\n");
             return std::vector<LONG>{begun, s.EndData()};
         },
         {0, 0},
         "QUIT\r\n"},
        {"dot-stuffing across WriteData calls and line ends made CR LF",
         {kGreeting,
          {"DATA\r\n", "354 go\r\n"},
          {"a\r\n..b\r\n..c\r\nx\r\n..y\r\nz\r\n\r\n..\r\n.\r\n", "250 ok\r\n"}},
         [](SmtpSession& s) {
             const LONG begun = s.BeginData();
             s.WriteData("a\r");  // the CR's LF comes in the next call
             s.WriteData("\n.b\r\n.");
             s.WriteData("c\r\nx\n.y\rz\n\n");
             s.WriteData(".");
             return std::vector<LONG>{begun, s.EndData()};
         },
         {0, 0},
         "QUIT\r\n"},
        {"sendData stuffs a leading dot of the first line",
         {kGreeting, {"DATA\r\n", "354 go\r\n"}, {"..hidden\r\n.\r\n", "250 ok\r\n"}},
         [](SmtpSession& s) { return std::vector<LONG>{s.SendData(".hidden")}; },
         {0},
         "QUIT\r\n"},
        {"a reply whose fourth character is not '-' ends",
         {kGreeting,
          {"HELO me\r\n", "250xno blank\r\n"},
          {"RSET\r\n", "250\r\n"},
          {"RSET\r\n", "250 ok\r\n"}},
         [](SmtpSession& s) {
             LONG hello = -1;
             s.Hello("me", &hello);
             const LONG first = s.Reset();
             return std::vector<LONG>{hello, first, s.Reset()};
         },
         {0, 0, 0},
         "QUIT\r\n"},
        {"a refusal of several lines is read whole",
         {kGreeting,
          {"RCPT TO: <b@x.test>\r\n", "550-no\r\n550-such\r\n550 user\r\n"},
          {"RSET\r\n", "250 ok\r\n"}},
         [](SmtpSession& s) {
             LONG rcpt = -1;
             s.RcptTo("b@x.test", &rcpt);
             return std::vector<LONG>{rcpt, s.Reset()};
         },
         {550, 0},
         "QUIT\r\n"},
        {"line breaks in a command are refused and nothing is sent",
         {kGreeting, {"RSET\r\n", "250 ok\r\n"}},
         [](SmtpSession& s) {
             LONG r1 = 0, r2 = 0, r3 = 0;
             const HRESULT h1 = s.MailFrom("a@x.test>\r\nRCPT TO: <c@evil.test", &r1);
             const HRESULT h2 = s.RcptTo(std::string("b@x.test\0x", 10), &r2);
             const HRESULT h3 = s.Hello("me\nDATA", &r3);
             return std::vector<LONG>{LONG(h1), LONG(h2), LONG(h3), r1, r2, r3, s.Reset()};
         },
         {LONG(E_INVALIDARG), LONG(E_INVALIDARG), LONG(E_INVALIDARG), -1, -1, -1, 0},
         "QUIT\r\n"},
        {"AUTH PLAIN chosen from the EHLO offer",
         {kGreeting,
          {"EHLO me\r\n", "250-test greets me\r\n250-SIZE 1000\r\n250 AUTH LOGIN PLAIN\r\n"},
          {"AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\n", "235 ok\r\n"}},
         [](SmtpSession& s) {
             LONG ehlo = -1, auth = -1;
             s.Ehlo("me", &ehlo);
             s.Authenticate("tim", "tanstaaftanstaaf", "", &auth);
             return std::vector<LONG>{ehlo, auth, s.HasExtension("size"),
                                      s.HasExtension("STARTTLS")};
         },
         {0, 0, 1, 0},
         "QUIT\r\n"},
        {"AUTH LOGIN sends EHLO first when no extensions are known",
         {kGreeting,
          {"HELO me\r\n", "250 hi\r\n"},
          {"EHLO me\r\n", "250-hi\r\n250 AUTH LOGIN\r\n"},
          {"AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n"},
          {"dGlt\r\n", "334 UGFzc3dvcmQ6\r\n"},
          {"dGFuc3RhYWZ0YW5zdGFhZg==\r\n", "535 bad credentials\r\n"}},
         [](SmtpSession& s) {
             LONG hello = -1, auth = -1;
             s.Hello("me", &hello);
             s.Authenticate("tim", "tanstaaftanstaaf", "login", &auth);
             return std::vector<LONG>{hello, auth};
         },
         {0, 535},
         "QUIT\r\n"},
        {"STARTTLS refused by the server gives its code",
         {kGreeting, {"STARTTLS\r\n", "454 not now\r\n"}},
         [](SmtpSession& s) { return std::vector<LONG>{s.StartTls()}; },
         {454},
         "QUIT\r\n"},
        {"a silent server ends the wait with -1 and the session closes",
         {kGreeting, {"HELO me\r\n", ""}},
         [](SmtpSession& s) {
             s.SetTimeout(300);
             LONG hello = 0, again = 0;
             s.Hello("me", &hello);
             s.Hello("me", &again);
             return std::vector<LONG>{hello, again};
         },
         {-1, -1},
         ""},
    };
}

TEST(SmtpSession, DialogueTable) {
    for (const DialogueCase& c : DialogueCases()) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.steps);
        std::vector<LONG> results;
        {
            SmtpSession session;
            session.SetTimeout(3000);
            ASSERT_EQ(session.Connect("127.0.0.1", server.port), 0);
            results = c.client(session);
        }  // destroying the session closes it
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(server.Finish(), Expected(c.steps, c.tail));
    }
}

TEST(SmtpSession, NeverConnectedGivesMinusOne) {
    SmtpSession session;
    LONG hello = 0, mail = 0, send = 0;
    EXPECT_EQ(session.Hello("me", &hello), S_OK);
    EXPECT_EQ(hello, -1);
    EXPECT_EQ(session.MailFrom("a@x.test", &mail), S_OK);
    EXPECT_EQ(mail, -1);
    EXPECT_EQ(session.SendMail("a@x.test", "b@x.test", "text", &send), S_OK);
    EXPECT_EQ(send, -1);
    EXPECT_EQ(session.BeginData(), -1);
    EXPECT_EQ(session.EndData(), -1);
    EXPECT_EQ(session.StartTls(), -1);
    session.WriteData("ignored");  // nothing to write to, no failure
    session.Close();
}

TEST(SmtpSession, RefusedConnectionGivesMinusOne) {
    // A port nobody listens on: bind one, note it, close it.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    SmtpSession session;
    EXPECT_EQ(session.Connect("127.0.0.1", ntohs(a.sin_port)), -1);
    EXPECT_FALSE(session.IsOpen());
}

TEST(SmtpSession, EndlessReplyIsCut) {
    std::string manyLines, longLines;
    for (int i = 0; i <= SmtpSession::kMaxReplyLines; ++i) manyLines += "250-more\r\n";
    const std::string wide = "250-" + std::string(1000, 'w') + "\r\n";
    while (longLines.size() <= SmtpSession::kMaxReplyBytes) longLines += wide;
    for (const std::string& flood : {manyLines, longLines}) {
        ScriptedServer server({kGreeting, {"HELO me\r\n", flood + "250 end\r\n"}});
        SmtpSession session;
        session.SetTimeout(3000);
        ASSERT_EQ(session.Connect("127.0.0.1", server.port), 0);
        LONG hello = 0;
        session.Hello("me", &hello);
        EXPECT_EQ(hello, -1);
        EXPECT_FALSE(session.IsOpen());
        EXPECT_TRUE(session.lastReply().empty());
        session.Close();
        EXPECT_EQ(server.Finish(), "HELO me\r\n");
    }
}

// The script object raises a clear error for a line break and passes codes through.
TEST(SmtpObject, ScriptFaceRefusesLineBreaks) {
    ScriptedServer server({kGreeting, {"HELO me\r\n", "250 hi\r\n"}});
    ComPtr<SmtpObject> smtp = NewObject<SmtpObject>();
    LONG result = 0;
    Bstr host = Bstr::FromUtf8("127.0.0.1");
    ASSERT_EQ(smtp->Connect(host.get(), server.port, &result), S_OK);
    EXPECT_EQ(result, 0);
    Bstr bad = Bstr::FromUtf8("me\r\nQUIT");
    EXCEPINFO excep{};
    {
        ExceptionRecordScope scope(&excep);
        EXPECT_EQ(smtp->Hello(bad.get(), &result), DISP_E_EXCEPTION);
    }
    EXPECT_NE(
        std::u16string(excep.bstrDescription ? excep.bstrDescription : u"").find(u"Line break"),
        std::u16string::npos);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrHelpFile);
    Bstr good = Bstr::FromUtf8("me");
    EXPECT_EQ(smtp->Hello(good.get(), &result), S_OK);
    EXPECT_EQ(result, 0);
    Bstr reply;
    EXPECT_EQ(smtp->GetLastReply(reply.out()), S_OK);
    EXPECT_EQ(reply.utf8(), "250 hi");
    smtp->Close();
    EXPECT_EQ(server.Finish(), "HELO me\r\nQUIT\r\n");
}

}  // namespace
}  // namespace tarnix

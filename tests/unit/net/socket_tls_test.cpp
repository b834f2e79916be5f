// "Tarnix.Socket" with TLS: handshakes over loopback with a certificate the
// test makes, peer verification, SSLClose, a handshake against a silent peer,
// interoperation with `openssl s_server`, and the ReadLine length limit.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "automation/bstr.h"
#include "automation/error_channel.h"
#include "library/tls_identity.h"
#include "net/socket_object.h"
#include "net/ssl_library.h"
#include "net/tls_context.h"

extern char** environ;

namespace tarnix {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

Bstr Text(const std::string& text) {
    return Bstr::Attach(BstrFromAcp(text.c_str()));
}

// Starts `argv` (no shell); output goes to /dev/null. The process id, or -1.
pid_t Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int RunToEnd(const std::vector<std::string>& argv) {
    const pid_t pid = Spawn(argv);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sets or removes an environment setting for one scope.
class Setting {
public:
    Setting(const char* name, const std::string& value) : name_(name) {
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }
    ~Setting() { unsetenv(name_); }

private:
    const char* name_;
};

// A self-signed certificate for "localhost" and 127.0.0.1 with its key, made
// once for the suite in a private folder, and loaded as the process's pair.
class SocketTlsTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/tarnix-tls-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        key_ = folder_ + "/key.pem";
        certificate_ = folder_ + "/cert.pem";
        const int rc = RunToEnd({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                 "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key_, "-out",
                                 certificate_, "-days", "2", "-subj", "/CN=localhost", "-addext",
                                 "subjectAltName=DNS:localhost,IP:127.0.0.1"});
        ASSERT_EQ(rc, 0) << "openssl req could not make the test certificate";
        ASSERT_EQ(LoadTlsIdentity(key_, certificate_), 0);
    }
    static void TearDownTestSuite() {
        ClearTlsIdentity();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    void SetUp() override {
        if (!fs::exists(certificate_)) GTEST_SKIP() << "no test certificate (openssl missing)";
    }

    static std::string folder_, key_, certificate_;
};
std::string SocketTlsTest::folder_, SocketTlsTest::key_, SocketTlsTest::certificate_;

// A listener on 127.0.0.1 with an ephemeral port.
struct Listener {
    ComPtr<SocketObject> socket = NewObject<SocketObject>();
    LONG port = 0;
    Listener() {
        LONG rc = -1;
        EXPECT_EQ(socket->Listen(Text("127.0.0.1").get(), 0, &rc), S_OK);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(socket->GetLocalPort(&port), S_OK);
    }
    ComPtr<SocketObject> Accept() const {
        IDispatch* accepted = nullptr;
        EXPECT_EQ(socket->Accept(&accepted), S_OK);
        return ComPtr<SocketObject>::Attach(static_cast<SocketObject*>(accepted));
    }
};

ComPtr<SocketObject> ConnectTo(const std::string& host, LONG port) {
    ComPtr<SocketObject> client = NewObject<SocketObject>();
    LONG rc = -1;
    EXPECT_EQ(client->Connect(Text(host).get(), port, &rc), S_OK);
    EXPECT_EQ(rc, 0) << host << ":" << port;
    return client;
}

// Accepts one connection on `listener` in a thread of its own and runs the
// server handshake on it with the process server context.
struct TlsAcceptor {
    ComPtr<SocketObject> server;
    LONG result = 99;
    std::thread thread;
    explicit TlsAcceptor(const Listener& listener)
        : thread([this, &listener] {
              server = listener.Accept();
              if (!server) return;
              server->PutTimeout(5000);
              result = server->StartServerTls(nullptr);
          }) {}
    ~TlsAcceptor() { Join(); }
    void Join() {
        if (thread.joinable()) thread.join();
    }
};

std::string NextLine(SocketObject* socket) {
    Bstr line;
    EXPECT_EQ(socket->ReadLine(line.out()), S_OK);
    return BstrToAcp(line.get());
}

// Lines both ways through SSLAccept and SSLConnect, then both ends drop TLS
// with SSLClose and the same connection carries plain lines.
TEST_F(SocketTlsTest, LinesBothWaysThenPlainAfterSSLClose) {
    Listener listener;
    ASSERT_EQ(listener.socket->PutTimeout(5000), S_OK);
    ComPtr<SocketObject> server;
    std::thread acceptor([&] {
        IDispatch* accepted = nullptr;
        EXPECT_EQ(listener.socket->SSLAccept(&accepted), S_OK);
        server = ComPtr<SocketObject>::Attach(static_cast<SocketObject*>(accepted));
    });
    ComPtr<SocketObject> client = ConnectTo("localhost", listener.port);
    ASSERT_EQ(client->PutVerifyPeer(false), S_OK);
    LONG rc = -1;
    ASSERT_EQ(client->SSLConnect(&rc), S_OK);
    acceptor.join();
    ASSERT_EQ(rc, 0) << client->LastTlsError();
    ASSERT_TRUE(server) << "SSLAccept gave Nothing";
    EXPECT_TRUE(client->IsSecure());
    EXPECT_TRUE(server->IsSecure());

    ASSERT_EQ(client->WriteLine(Text("EHLO secure").get()), S_OK);
    EXPECT_EQ(NextLine(server.get()), "EHLO secure");
    // One write, so one TLS record carries both lines.
    ASSERT_EQ(server->WriteString(Text("250-first\r\n250 second\r\n").get()), S_OK);
    EXPECT_EQ(NextLine(client.get()), "250-first");
    LONG available = -1;
    ASSERT_EQ(client->GetDataAvailable(&available), S_OK);
    EXPECT_EQ(available, LONG(sizeof "250 second\r\n" - 1))
        << "both lines came in one record; the second waits in the buffer";
    EXPECT_EQ(NextLine(client.get()), "250 second");

    ASSERT_EQ(client->SSLClose(), S_OK);
    ASSERT_EQ(server->SSLClose(), S_OK);
    EXPECT_FALSE(client->IsSecure());
    ASSERT_EQ(client->WriteLine(Text("plain again").get()), S_OK);
    EXPECT_EQ(NextLine(server.get()), "plain again");
    // What the wire carries now is readable without TLS.
    ASSERT_EQ(server->WriteLine(Text("bye").get()), S_OK);
    ASSERT_GE(client->Handle(), 0);
    EXPECT_EQ(NextLine(client.get()), "bye");
}

struct VerifyCase {
    const char* connectHost;  // given to Connect
    const char* serverName;   // given to StartClientTls ("" = the Connect host)
    bool verifyPeer;
    bool trustOwnCertificate;  // TARNIX_TLS_CA_FILE names the test certificate
    LONG expected;
    const char* reasonPart;  // in LastError when the handshake fails
};

// Verification on by default; the self-signed certificate is refused unless
// trusted through the CA file setting or VerifyPeer is off; names and
// addresses are checked against it.
TEST_F(SocketTlsTest, ClientVerificationTable) {
    const VerifyCase cases[] = {
        {"localhost", "", true, false, -1, "self-signed certificate"},
        {"127.0.0.1", "", true, false, -1, "self-signed certificate"},
        {"localhost", "", false, false, 0, ""},
        {"localhost", "", true, true, 0, ""},
        {"127.0.0.1", "", true, true, 0, ""},
        {"localhost", "mail.example.org", true, true, -1, "hostname mismatch"},
        {"127.0.0.1", "127.0.0.2", true, true, -1, "IP address mismatch"},
        {"localhost", "mail.example.org", false, false, 0, ""},
    };
    for (const VerifyCase& c : cases) {
        SCOPED_TRACE(std::string(c.connectHost) + " / " + c.serverName);
        Setting trust("TARNIX_TLS_CA_FILE", c.trustOwnCertificate ? certificate_ : "");
        Listener listener;
        TlsAcceptor acceptor(listener);
        ComPtr<SocketObject> client = ConnectTo(c.connectHost, listener.port);
        client->PutTimeout(5000);
        bool on = false;
        ASSERT_EQ(client->GetVerifyPeer(&on), S_OK);
        EXPECT_TRUE(on) << "verification is on by default";
        client->SetVerifyPeer(c.verifyPeer);
        const LONG rc = client->StartClientTls(c.serverName);
        if (rc != 0) client->Close();  // the server's handshake ends too
        acceptor.Join();
        EXPECT_EQ(rc, c.expected) << client->LastTlsError();
        EXPECT_EQ(acceptor.result, c.expected);
        if (c.expected != 0) {
            EXPECT_NE(client->LastTlsError().find(c.reasonPart), std::string::npos)
                << client->LastTlsError();
            EXPECT_NE(client->LastTlsError().find("certificate verify failed"), std::string::npos);
        } else {
            EXPECT_EQ(client->LastTlsError(), "");
        }
    }
}

// The process setting gives new sockets their default; a socket's own
// VerifyPeer wins.
TEST(SocketVerifySettingTest, ProcessSettingSetsTheDefault) {
    const struct {
        const char* value;
        bool expected;
    } cases[] = {{"", true}, {"1", true}, {"0", false}};
    for (const auto& c : cases) {
        Setting verify("TARNIX_TLS_VERIFY", c.value);
        ComPtr<SocketObject> socket = NewObject<SocketObject>();
        bool on = !c.expected;
        ASSERT_EQ(socket->GetVerifyPeer(&on), S_OK);
        EXPECT_EQ(on, c.expected) << "TARNIX_TLS_VERIFY=" << c.value;
        ASSERT_EQ(socket->PutVerifyPeer(!c.expected), S_OK);
        ASSERT_EQ(socket->GetVerifyPeer(&on), S_OK);
        EXPECT_EQ(on, !c.expected);
    }
}

// A failed client handshake leaves the session attached: nothing that the
// script writes next goes out in the clear.
TEST_F(SocketTlsTest, FailedVerificationNeverFallsBackToPlain) {
    Listener listener;
    TlsAcceptor acceptor(listener);
    ComPtr<SocketObject> client = ConnectTo("localhost", listener.port);
    client->PutTimeout(5000);
    EXPECT_EQ(client->StartClientTls(""), -1);
    acceptor.Join();
    ComPtr<SocketObject>& server = acceptor.server;
    ASSERT_TRUE(server);
    client->WriteLine(Text("AUTH PLAIN secret").get());
    ASSERT_EQ(server->PutTimeout(200), S_OK);
    server->SSLClose();
    std::string seen;
    Bstr line;
    while (SUCCEEDED(server->ReadLine(line.out()))) seen += BstrToAcp(line.get());
    EXPECT_EQ(seen.find("secret"), std::string::npos) << "the line went out unencrypted";
}

struct SilentCase {
    bool client;
    LONG timeoutMs;
};

// A peer that connects and says nothing: the handshake gives up after
// Timeout, on either side, and says so.
TEST_F(SocketTlsTest, HandshakeWithASilentPeerEndsAtTheTimeout) {
    for (const SilentCase c : {SilentCase{true, 150}, SilentCase{false, 150}}) {
        SCOPED_TRACE(c.client ? "client" : "server");
        Listener listener;
        ComPtr<SocketObject> quiet = ConnectTo("127.0.0.1", listener.port);
        ComPtr<SocketObject> accepted = listener.Accept();
        ComPtr<SocketObject>& side = c.client ? quiet : accepted;
        side->PutTimeout(c.timeoutMs);
        side->SetVerifyPeer(false);
        const auto start = steady_clock::now();
        const LONG rc = c.client ? side->StartClientTls("") : side->StartServerTls(nullptr);
        const auto waited = steady_clock::now() - start;
        EXPECT_EQ(rc, -1);
        EXPECT_GE(waited, milliseconds(c.timeoutMs - 10));
        EXPECT_LT(waited, milliseconds(c.timeoutMs + 5000)) << "the handshake did not give up";
        EXPECT_NE(side->LastTlsError().find("timed out"), std::string::npos)
            << side->LastTlsError();
    }
}

// SSLAccept drops a connection whose handshake fails (here a silent one) and
// gives Nothing once accepting itself times out.
TEST_F(SocketTlsTest, SSLAcceptDropsFailedHandshakes) {
    Listener listener;
    ASSERT_EQ(listener.socket->PutTimeout(150), S_OK);
    ComPtr<SocketObject> quiet = ConnectTo("127.0.0.1", listener.port);
    IDispatch* accepted = reinterpret_cast<IDispatch*>(1);
    ASSERT_EQ(listener.socket->SSLAccept(&accepted), S_OK);
    EXPECT_EQ(accepted, nullptr);
    Bstr reason;
    ASSERT_EQ(listener.socket->GetLastError(reason.out()), S_OK);
    EXPECT_NE(BstrToAcp(reason.get()).find("timed out"), std::string::npos);
}

TEST_F(SocketTlsTest, ServerHandshakeWithoutAKeyPairFails) {
    ClearTlsIdentity();
    Listener listener;
    ComPtr<SocketObject> client = ConnectTo("127.0.0.1", listener.port);
    ComPtr<SocketObject> server = listener.Accept();
    EXPECT_EQ(ProcessServerTlsContext(), nullptr);
    EXPECT_EQ(server->StartServerTls(nullptr), -1);
    EXPECT_NE(server->LastTlsError().find("Shell.LoadPrivateKey"), std::string::npos);
    IDispatch* none = nullptr;
    ASSERT_EQ(listener.socket->SSLAccept(&none), S_OK);
    EXPECT_EQ(none, nullptr);
    // A new pair makes a new server context.
    ASSERT_EQ(LoadTlsIdentity(key_, certificate_), 0);
    EXPECT_NE(ProcessServerTlsContext(), nullptr);
}

TEST_F(SocketTlsTest, ClosedSocketRefusesHandshakes) {
    ComPtr<SocketObject> socket = NewObject<SocketObject>();
    LONG rc = 0;
    ASSERT_EQ(socket->SSLConnect(&rc), S_OK);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(socket->StartServerTls(nullptr), -1);
    LONG handle = 0;
    ASSERT_EQ(socket->GetSocketHandle(&handle), S_OK);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(socket->Handle(), -1);
}

// Our client against `openssl s_server -rev`, which sends every line back
// reversed: verification by name through the CA file setting.
TEST_F(SocketTlsTest, InteroperatesWithOpensslServer) {
    LONG port = 0;
    {
        Listener probe;  // a free port, given back at once
        port = probe.port;
    }
    const pid_t server =
        Spawn({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
               certificate_, "-key", key_, "-rev", "-naccept", "1"});
    ASSERT_GT(server, 0);
    Setting trust("TARNIX_TLS_CA_FILE", certificate_);
    ComPtr<SocketObject> client = NewObject<SocketObject>();
    LONG rc = -1;
    for (int attempt = 0; attempt < 100 && rc != 0; ++attempt) {
        std::this_thread::sleep_for(milliseconds(50));
        ASSERT_EQ(client->Connect(Text("localhost").get(), port, &rc), S_OK);
    }
    ASSERT_EQ(rc, 0) << "openssl s_server did not start";
    client->PutTimeout(5000);
    EXPECT_EQ(client->StartClientTls(""), 0) << client->LastTlsError();
    // s_server -rev greets first; skip to the answer of our own line.
    ASSERT_EQ(client->WriteLine(Text("olleh").get()), S_OK);
    std::string line;
    for (int i = 0; i < 20 && line != "hello"; ++i) line = NextLine(client.get());
    EXPECT_EQ(line, "hello");
    client->Close();
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
}

// OpenSSL writes with write(2): a peer that has gone must give a failed
// write, not end the process with SIGPIPE.
TEST_F(SocketTlsTest, WriteToAVanishedPeerFailsWithoutASignal) {
    Listener listener;
    TlsAcceptor acceptor(listener);
    ComPtr<SocketObject> client = ConnectTo("127.0.0.1", listener.port);
    client->PutTimeout(5000);
    client->SetVerifyPeer(false);
    ASSERT_EQ(client->StartClientTls(""), 0) << client->LastTlsError();
    acceptor.Join();
    ASSERT_EQ(acceptor.result, 0);
    acceptor.server->Close();
    acceptor.server.Reset();
    const std::string block(16384, 'x');
    HRESULT hr = S_OK;
    for (int i = 0; i < 256 && hr == S_OK; ++i)
        hr = client->stream()->Write(block.data(), ULONG(block.size()), nullptr);
    EXPECT_EQ(hr, TYPE_E_IOERROR);
    EXPECT_EQ(client->Handle(), -1);
}

// Through TLS each send is a record of its own: a line end split between two
// records reads the same as in one.
TEST_F(SocketTlsTest, LineEndsSplitAcrossRecords) {
    const struct {
        const char* input;
        std::vector<std::string> lines;
    } fixtures[] = {
        {"a\r\nb\n\rc\rd\n", {"a", "b", "c", "d"}},
        {"a\r\r\nb", {"a", "", "b"}},
    };
    for (const auto& f : fixtures) {
        const std::string input = f.input;
        for (size_t split = 0; split <= input.size(); ++split) {
            Listener listener;
            std::thread sender([&] {
                ComPtr<SocketObject> server = listener.Accept();
                server->PutTimeout(5000);
                ASSERT_EQ(server->StartServerTls(nullptr), 0) << server->LastTlsError();
                for (const std::string& part : {input.substr(0, split), input.substr(split)}) {
                    if (!part.empty()) server->WriteString(Text(part).get());
                    std::this_thread::sleep_for(milliseconds(2));
                }
                server->Close();  // with the closing alert
            });
            ComPtr<SocketObject> client = ConnectTo("127.0.0.1", listener.port);
            client->PutTimeout(5000);
            client->SetVerifyPeer(false);
            ASSERT_EQ(client->StartClientTls(""), 0) << client->LastTlsError();
            std::vector<std::string> lines;
            Bstr line;
            while (SUCCEEDED(client->ReadLine(line.out()))) lines.push_back(BstrToAcp(line.get()));
            sender.join();
            EXPECT_EQ(lines, f.lines) << testing::PrintToString(input) << " split " << split;
        }
    }
}

// A peer that never ends its line meets the limit: the call raises an error
// that says so and the connection is closed; a line of exactly the limit
// is still read.
TEST(SocketLineLimitTest, ReadLineStopsAtTheLimit) {
    const size_t limit = SocketLineLimit();
    ASSERT_GT(limit, 0u);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ComPtr<SocketObject> socket = NewObject<SocketObject>();
    socket->Adopt(fds[0]);
    std::thread writer([&] {
        const std::string exact = std::string(limit, 'a') + "\r\n";
        const std::string over = std::string(limit + 1, 'b');
        for (const std::string* part : {&exact, &over}) {
            size_t done = 0;
            while (done < part->size()) {
                const ssize_t n =
                    send(fds[1], part->data() + done, part->size() - done, MSG_NOSIGNAL);
                if (n <= 0) return;  // the reader closed
                done += size_t(n);
            }
        }
    });
    Bstr first;
    ASSERT_EQ(socket->ReadLine(first.out()), S_OK);
    EXPECT_EQ(SysStringLen(first.get()), limit);
    EXCEPINFO record;
    {
        ExceptionRecordScope scope(&record);
        Bstr second;
        EXPECT_EQ(socket->ReadLine(second.out()), DISP_E_EXCEPTION);
        ASSERT_NE(record.bstrDescription, nullptr);
        const std::string digits = std::to_string(limit);
        const std::u16string expected =
            u"longer than the limit of " + std::u16string(digits.begin(), digits.end());
        EXPECT_NE(std::u16string(record.bstrDescription).find(expected), std::u16string::npos);
        SysFreeString(record.bstrDescription);
        SysFreeString(record.bstrSource);
        SysFreeString(record.bstrHelpFile);
    }
    EXPECT_EQ(socket->Handle(), -1) << "the connection is closed at the limit";
    close(fds[1]);
    writer.join();
}

}  // namespace
}  // namespace tarnix

// "Tarnix.Socket": line reading across received blocks, loopback connections,
// addresses, end of connection and time-outs.

#include "net/socket_object.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "automation/bstr.h"
#include "automation/safearray.h"
#include "automation/variant.h"

namespace tarnix {
namespace {

ComPtr<SocketObject> NewSocket() {
    return NewObject<SocketObject>();
}

// Reads lines until the end of data; the last element is the status that ended it.
std::vector<std::string> ReadAllLines(SocketObject* socket) {
    std::vector<std::string> lines;
    for (;;) {
        BSTR line = nullptr;
        const HRESULT hr = socket->ReadLine(&line);
        if (FAILED(hr)) break;
        lines.push_back(BstrToAcp(line));
        SysFreeString(line);
    }
    return lines;
}

Bstr Text(const char* text) {
    return Bstr::Attach(BstrFromAcp(text));
}

std::string NextLine(SocketObject* socket) {
    Bstr line;
    EXPECT_EQ(socket->ReadLine(line.out()), S_OK);
    return BstrToAcp(line.get());
}

// The bytes of a VT_ARRAY|VT_UI1 result.
std::string ArrayBytes(const VARIANT& v) {
    EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
    if (v.vt != (VT_ARRAY | VT_UI1)) return {};
    LONG upper = -1;
    SafeArrayGetUBound(v.parray, 1, &upper);
    void* data = nullptr;
    SafeArrayAccessData(v.parray, &data);
    std::string bytes(static_cast<const char*>(data), size_t(upper + 1));
    SafeArrayUnaccessData(v.parray);
    return bytes;
}

// A connected pair: the socket object on one end, a plain descriptor on the other.
struct Pair {
    ComPtr<SocketObject> socket = NewObject<SocketObject>();
    int peer = -1;
    Pair() {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        socket->Adopt(fds[0]);
        peer = fds[1];
    }
    ~Pair() {
        if (peer >= 0) close(peer);
    }
    void Send(std::string_view bytes) const {
        EXPECT_EQ(write(peer, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void ClosePeer() { close(std::exchange(peer, -1)); }
};

struct LineCase {
    const char* input;
    std::vector<std::string> lines;
};

// Every line end (CR, LF, CR LF, LF CR) split at every byte between two
// sends, so a terminator that ends one block meets its partner in the next.
TEST(SocketObjectTest, LineReaderTableAtEverySplitPoint) {
    const LineCase cases[] = {
        {"a\r\nb\n\rc\rd\n", {"a", "b", "c", "d"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"one\r\n\r\ntwo", {"one", "", "two"}},
        {"x\n\ny\r\rz", {"x", "", "y", "", "z"}},
        {"tail\r", {"tail"}},
    };
    for (const LineCase& c : cases) {
        const std::string input = c.input;
        for (size_t split = 0; split <= input.size(); ++split) {
            int pair[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            ComPtr<SocketObject> socket = NewSocket();
            socket->Adopt(pair[0]);
            ASSERT_EQ(write(pair[1], input.data(), split), ssize_t(split));
            std::thread writer([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                const std::string rest = input.substr(split);
                EXPECT_EQ(write(pair[1], rest.data(), rest.size()), ssize_t(rest.size()));
                close(pair[1]);
            });
            const std::vector<std::string> lines = ReadAllLines(socket.get());
            writer.join();
            EXPECT_EQ(lines, c.lines)
                << "input " << testing::PrintToString(input) << " split " << split;
        }
    }
}

// A listening socket on loopback, a client connecting to it and the accepted
// end talking back; both families.
TEST(SocketObjectTest, LoopbackEchoOverIPv4AndIPv6) {
    for (const char* host : {"127.0.0.1", "::1"}) {
        ComPtr<SocketObject> listener = NewSocket();
        LONG rc = -1;
        ASSERT_EQ(listener->Listen(Text(host).get(), 0, &rc), S_OK);
        if (rc != 0 && std::string(host) == "::1") {
            GTEST_SKIP() << "IPv6 loopback is not available on this machine";
        }
        ASSERT_EQ(rc, 0) << host;
        LONG port = 0;
        ASSERT_EQ(listener->GetLocalPort(&port), S_OK);
        ASSERT_GT(port, 0);

        ComPtr<SocketObject> client = NewSocket();
        ASSERT_EQ(client->Connect(Text(host).get(), port, &rc), S_OK);
        ASSERT_EQ(rc, 0);
        IDispatch* accepted = nullptr;
        ASSERT_EQ(listener->Accept(&accepted), S_OK);
        ASSERT_NE(accepted, nullptr);
        ComPtr<SocketObject> server =
            ComPtr<SocketObject>::Attach(static_cast<SocketObject*>(accepted));

        Bstr remote, local;
        LONG remotePort = 0, localPort = 0;
        ASSERT_EQ(server->GetRemoteAddress(remote.out()), S_OK);
        ASSERT_EQ(client->GetLocalAddress(local.out()), S_OK);
        ASSERT_EQ(server->GetRemotePort(&remotePort), S_OK);
        ASSERT_EQ(client->GetLocalPort(&localPort), S_OK);
        EXPECT_EQ(BstrToAcp(remote.get()), host);
        EXPECT_EQ(BstrToAcp(local.get()), host);
        EXPECT_EQ(remotePort, localPort);

        bool eof = true;
        ASSERT_EQ(server->GetEof(&eof), S_OK);
        EXPECT_FALSE(eof) << "an open, quiet connection is not at its end";

        ASSERT_EQ(client->WriteLine(Text("HELO there").get()), S_OK);
        BSTR line = nullptr;
        ASSERT_EQ(server->ReadLine(&line), S_OK);
        EXPECT_EQ(BstrToAcp(line), "HELO there");
        SysFreeString(line);
        ASSERT_EQ(server->WriteLine(Text("250 ok").get()), S_OK);
        ASSERT_EQ(server->WriteBlankLines(2), S_OK);
        EXPECT_EQ(NextLine(client.get()), "250 ok");
        EXPECT_EQ(NextLine(client.get()), "");
        EXPECT_EQ(NextLine(client.get()), "");

        ASSERT_EQ(client->Close(), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(server->GetEof(&eof), S_OK);
        EXPECT_TRUE(eof) << "the peer closed";
        EXPECT_TRUE(FAILED(server->ReadLine(&line)));
    }
}

TEST(SocketObjectTest, BinaryReadStopsAtTheEndOfTheConnection) {
    Pair pair;
    pair.Send("\x01\x02\x03\x04");
    pair.ClosePeer();
    Variant bytes;
    ASSERT_EQ(pair.socket->BinaryRead(10, &bytes), S_OK);
    EXPECT_EQ(ArrayBytes(bytes), std::string("\x01\x02\x03\x04"));
    Variant none;
    EXPECT_EQ(pair.socket->BinaryRead(-1, &none), E_OUTOFMEMORY);
}

TEST(SocketObjectTest, BinaryWriteSendsTheStringsOwnBytes) {
    Pair pair;
    Variant text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"AB");
    ASSERT_EQ(pair.socket->BinaryWrite(text), S_OK);
    char got[8] = {};
    ASSERT_EQ(read(pair.peer, got, sizeof got), 4);
    EXPECT_EQ(std::string(got, 4), std::string("A\0B\0", 4));
}

TEST(SocketObjectTest, TimeoutBoundsAReadThatGetsNothing) {
    Pair pair;
    ASSERT_EQ(pair.socket->PutTimeout(50), S_OK);
    const auto start = std::chrono::steady_clock::now();
    Bstr line;
    EXPECT_EQ(pair.socket->ReadLine(line.out()), kStreamTimeoutStatus);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    // A line the peer sends afterwards still arrives whole.
    pair.Send("late\r\n");
    EXPECT_EQ(NextLine(pair.socket.get()), "late");
}

// Echo sends each received block back whole, bytes after the line included;
// ReadPassword echoes nothing and then sends CR LF.
TEST(SocketObjectTest, EchoReturnsWholeBlocksAndPasswordsAreNotEchoed) {
    Pair pair;
    ASSERT_EQ(pair.socket->PutEcho(true), S_OK);
    pair.Send("user\r\nsec");
    EXPECT_EQ(NextLine(pair.socket.get()), "user");
    char got[32] = {};
    ASSERT_EQ(read(pair.peer, got, sizeof got), 9);
    EXPECT_EQ(std::string(got, 9), "user\r\nsec");
    pair.Send("ret\r\n");
    Bstr password;
    ASSERT_EQ(pair.socket->ReadPassword(password.out()), S_OK);
    EXPECT_EQ(BstrToAcp(password.get()), "secret");
    ASSERT_EQ(read(pair.peer, got, sizeof got), 2);
    EXPECT_EQ(std::string(got, 2), "\r\n");
    bool echo = false;
    ASSERT_EQ(pair.socket->GetEcho(&echo), S_OK);
    EXPECT_TRUE(echo);
    ASSERT_EQ(pair.socket->Close(), S_OK);
    ASSERT_EQ(pair.socket->GetEcho(&echo), S_OK);
    EXPECT_FALSE(echo) << "Close turns Echo off";
}

TEST(SocketObjectTest, CloseClearsTheCookieAndLaterReadsFail) {
    Pair pair;
    Variant cookie;
    cookie.vt = VT_I4;
    cookie.lVal = 42;
    ASSERT_EQ(pair.socket->PutCookie(cookie), S_OK);
    Variant back;
    ASSERT_EQ(pair.socket->GetCookie(&back), S_OK);
    EXPECT_EQ(back.vt, VT_I4);
    ASSERT_EQ(pair.socket->Close(), S_OK);
    Variant after;
    ASSERT_EQ(pair.socket->GetCookie(&after), S_OK);
    EXPECT_EQ(after.vt, VT_EMPTY);
    bool eof = false;
    ASSERT_EQ(pair.socket->GetEof(&eof), S_OK);
    EXPECT_TRUE(eof);
    Bstr line;
    EXPECT_TRUE(FAILED(pair.socket->ReadLine(line.out())));
}

TEST(SocketObjectTest, AddressesThatAreRefused) {
    ComPtr<SocketObject> socket = NewSocket();
    LONG rc = 0;
    ASSERT_EQ(socket->Listen(Text("localhost").get(), 0, &rc), S_OK);
    EXPECT_EQ(rc, -1) << "a listener takes address literals only";
    ASSERT_EQ(socket->Connect(Text("no-such-host.invalid").get(), 25, &rc), S_OK);
    EXPECT_EQ(rc, -1);
    Bstr address;
    ASSERT_EQ(socket->Resolve(Text("no-such-host.invalid").get(), address.out()), S_OK);
    EXPECT_EQ(BstrToAcp(address.get()), "");
    ASSERT_EQ(socket->Resolve(Text(" 127.0.0.1 ").get(), address.out()), S_OK);
    EXPECT_EQ(BstrToAcp(address.get()), "127.0.0.1");
    IDispatch* none = reinterpret_cast<IDispatch*>(1);
    ASSERT_EQ(socket->Accept(&none), S_OK);
    EXPECT_EQ(none, nullptr) << "a closed socket accepts nothing";
}

}  // namespace
}  // namespace tarnix

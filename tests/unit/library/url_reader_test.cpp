#include "library/url_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "library/memory_device.h"
#include "library/stream_core.h"

namespace tarnix {
namespace {

class UrlReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/url_reader_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string WriteFile(const std::string& name, const std::string& content) const {
        std::string path = folder_ + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    static std::string ReadAll(IStream* stream) {
        std::string all;
        char buffer[4096];
        ULONG read = 0;
        while (SUCCEEDED(stream->Read(buffer, sizeof(buffer), &read)) && read > 0) {
            all.append(buffer, read);
        }
        return all;
    }

    std::string folder_;
};

TEST_F(UrlReaderTest, FileUrlArrivesWholeInAMemoryDeviceAtPositionZero) {
    std::string content = "first line\r\nsecond\n";
    std::string path = WriteFile("page one.txt", content);
    ComPtr<IStream> stream;
    // The space must be escaped in a URL; curl decodes it for the file.
    std::string url = "file://" + folder_ + "/page%20one.txt";
    ASSERT_EQ(ReadUrl(url, stream.out()), S_OK);
    ULONGLONG position = 99;
    ASSERT_EQ(stream->Seek(0, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position, 0u);
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.type, DWORD(kStreamTypeMemory));
    EXPECT_EQ(stat.cbSize, content.size());
    EXPECT_EQ(ReadAll(stream.get()), content);
}

TEST_F(UrlReaderTest, LargeDownloadSpillsPastTheDefaultThreshold) {
    std::string content(3 * 1048576 + 11, '\0');
    std::mt19937 random(9);
    for (auto& c : content) c = char(random());
    std::string path = WriteFile("big.bin", content);
    ComPtr<IStream> stream;
    ASSERT_EQ(ReadUrl("file://" + path, stream.out()), S_OK);
    ULONGLONG inPages = 0, inFile = 0;
    ASSERT_EQ(MemoryDeviceParts(stream.get(), &inPages, &inFile), S_OK);
    EXPECT_EQ(inPages, ULONGLONG(kDefaultSpillThreshold));
    EXPECT_EQ(inFile, content.size() - kDefaultSpillThreshold);
    EXPECT_EQ(ReadAll(stream.get()), content);
}

TEST_F(UrlReaderTest, FailuresMapToUrlStatuses) {
    struct Case {
        std::string url;
        HRESULT status;
    };
    const Case cases[] = {
        {"file://" + folder_ + "/missing.txt", kUrlObjectNotFoundStatus},
        {"gopher://example.invalid/", kUrlUnknownProtocolStatus},  // known to curl, not allowed
        {"dict://example.invalid/", kUrlUnknownProtocolStatus},
        {"nosuchscheme://x/y", kUrlUnknownProtocolStatus},
        {std::string("file:///tmp/a\0b", 15), kUrlInvalidStatus},
    };
    for (const Case& c : cases) {
        ComPtr<IStream> stream;
        EXPECT_EQ(ReadUrl(c.url, stream.out()), c.status) << c.url;
        EXPECT_EQ(stream.get(), nullptr) << c.url;
    }
}

// A one-thread HTTP server on the loopback interface: answers each request
// by its path, so status mapping and redirects are tested without a network.
class LoopbackServer {
public:
    LoopbackServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0) {
            return;
        }
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    void Serve() {
        for (;;) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return;
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, size_t(n));
            }
            const std::string reply = Answer(request.substr(4, request.find(' ', 4) - 4));
            ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(connection);
        }
    }
    std::string Answer(const std::string& path) const {
        if (path == "/ok") return Reply("200 OK", "", "hello\r\nworld");
        if (path == "/moved") return Reply("302 Found", "Location: /ok\r\n", "");
        if (path == "/to-file") return Reply("302 Found", "Location: file:///etc/hostname\r\n", "");
        if (path == "/broken") return Reply("500 Internal Server Error", "", "oops");
        return Reply("404 Not Found", "", "no such page");
    }
    static std::string Reply(const std::string& status, const std::string& headers,
                             const std::string& body) {
        return "HTTP/1.1 " + status + "\r\n" + headers +
               "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
               body;
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Proxy settings of the environment would send loopback requests elsewhere.
class NoProxyEnvironment {
public:
    NoProxyEnvironment() {
        for (const char* name : kNames) {
            const char* value = ::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    ~NoProxyEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name, value->c_str(), 1);
        }
    }

private:
    static constexpr const char* kNames[] = {"http_proxy", "all_proxy", "ALL_PROXY"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(UrlReaderTest, HttpAnswersOverLoopback) {
    NoProxyEnvironment noProxy;
    LoopbackServer server;
    ASSERT_NE(server.port(), 0);

    ComPtr<IStream> page;
    ASSERT_EQ(ReadUrl(server.Url("/ok"), page.out()), S_OK);
    EXPECT_EQ(ReadAll(page.get()), "hello\r\nworld");

    ComPtr<IStream> moved;
    ASSERT_EQ(ReadUrl(server.Url("/moved"), moved.out()), S_OK);
    EXPECT_EQ(ReadAll(moved.get()), "hello\r\nworld");

    struct Case {
        const char* path;
        HRESULT status;
    };
    const Case cases[] = {
        {"/missing", kUrlObjectNotFoundStatus},
        {"/broken", kUrlDownloadFailedStatus},
        {"/to-file", kUrlUnknownProtocolStatus},  // a server cannot redirect to a local file
    };
    for (const Case& c : cases) {
        ComPtr<IStream> stream;
        EXPECT_EQ(ReadUrl(server.Url(c.path), stream.out()), c.status) << c.path;
        EXPECT_EQ(stream.get(), nullptr) << c.path;
    }
}

TEST_F(UrlReaderTest, ClosedPortIsAnUnreachableHost) {
    NoProxyEnvironment noProxy;
    int port;
    {
        LoopbackServer server;  // a port that was just free and is closed again
        port = server.port();
    }
    ComPtr<IStream> stream;
    EXPECT_EQ(ReadUrl("http://127.0.0.1:" + std::to_string(port) + "/", stream.out()),
              kUrlHostNotFoundStatus);
}

}  // namespace
}  // namespace tarnix

// "Tarnix.Socket" as an IStream, and line reading with the bytes split into
// three sends at every pair of points.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "automation/bstr.h"
#include "automation/error_channel.h"
#include "net/socket_object.h"
#include "net/stream_adapter.h"

namespace tarnix {
namespace {

struct Connected {
    ComPtr<SocketObject> socket = NewObject<SocketObject>();
    int peer = -1;
    Connected() {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        socket->Adopt(fds[0]);
        peer = fds[1];
    }
    ~Connected() {
        if (peer >= 0) close(peer);
    }
    void Send(std::string_view bytes) const {
        EXPECT_EQ(write(peer, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    ComPtr<IStream> Stream() const {
        ComPtr<IStream> stream;
        EXPECT_EQ(socket->QueryInterface(IStream::iid, reinterpret_cast<void**>(stream.out())),
                  S_OK);
        return stream;
    }
};

// A connection stream refuses what it can't do, whether open or closed.
TEST(SocketStreamTest, UnsupportedIStreamCallsGiveNotSupported) {
    Connected c;
    ComPtr<IStream> stream = c.Stream();
    ASSERT_TRUE(stream);
    STATSTG stat{};
    ULONGLONG position = 99;
    IStream* clone = reinterpret_cast<IStream*>(1);
    const HRESULT results[] = {
        stream->Stat(&stat, STATFLAG_NONAME),
        stream->Seek(0, STREAM_SEEK_CUR, &position),
        stream->Clone(&clone),
        stream->SetSize(10),
        stream->CopyTo(stream.get(), 10, nullptr, nullptr),
        stream->Commit(0),
        stream->Revert(),
        stream->LockRegion(0, 1, 0),
        stream->UnlockRegion(0, 1, 0),
    };
    for (size_t i = 0; i < std::size(results); ++i)
        EXPECT_EQ(results[i], kStreamNotSupported) << "call " << i;
    EXPECT_EQ(clone, nullptr);
    EXPECT_EQ(position, 0u);
}

// Reads take buffered bytes first and honour a pending terminator; the end
// of the connection reads as nothing and closes the socket, after which
// reads and writes give 0x80040101 without raising a script error.
TEST(SocketStreamTest, ReadAndWriteThroughIStream) {
    Connected c;
    ComPtr<IStream> stream = c.Stream();
    c.Send("first\r");
    Bstr line;
    ASSERT_EQ(c.socket->ReadLine(line.out()), S_OK);
    EXPECT_EQ(BstrToAcp(line.get()), "first");
    c.Send("\nrest");
    char buffer[16] = {};
    ULONG got = 0;
    ASSERT_EQ(stream->Read(buffer, sizeof buffer, &got), S_OK);
    EXPECT_EQ(std::string(buffer, got), "rest") << "the LF that completes CR LF is skipped";

    ULONG sent = 0;
    ASSERT_EQ(stream->Write("out", 3, &sent), S_OK);
    EXPECT_EQ(sent, 3u);
    char back[4] = {};
    ASSERT_EQ(read(c.peer, back, sizeof back), 3);
    EXPECT_EQ(std::string(back, 3), "out");

    close(std::exchange(c.peer, -1));
    ASSERT_EQ(stream->Read(buffer, sizeof buffer, &got), S_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(c.socket->Handle(), -1) << "the end of the connection closes the socket";

    EXCEPINFO record;
    ExceptionRecordScope scope(&record);
    got = 7;
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &got), kStreamClosed);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(stream->Write("x", 1, &sent), kStreamClosed);
    EXPECT_EQ(record.bstrDescription, nullptr);
}

TEST(SocketStreamTest, WriteToAVanishedPeerClosesAndGivesIoError) {
    Connected c;
    ComPtr<IStream> stream = c.Stream();
    close(std::exchange(c.peer, -1));
    const std::string block(65536, 'x');
    HRESULT hr = S_OK;
    // The first writes may still fit the socket's buffer; the failure follows.
    for (int i = 0; i < 64 && hr == S_OK; ++i)
        hr = stream->Write(block.data(), ULONG(block.size()), nullptr);
    EXPECT_EQ(hr, TYPE_E_IOERROR);
    EXPECT_EQ(c.socket->Handle(), -1);
}

struct LineFixture {
    const char* input;
    std::vector<std::string> lines;
};

// Each fixture's bytes in three sends, split at every pair of points: a CR
// or LF at the end of one send meets its partner (or not) in the next.
TEST(SocketStreamTest, LineReaderTableAtEveryPairOfSplitPoints) {
    const LineFixture fixtures[] = {
        {"a\r\nb\n\rc\rd\n", {"a", "b", "c", "d"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"x\ry\nz\r", {"x", "y", "z"}},
        {"\n\r\r\n", {"", ""}},
    };
    for (const LineFixture& f : fixtures) {
        const std::string input = f.input;
        for (size_t i = 0; i <= input.size(); ++i) {
            for (size_t j = i; j <= input.size(); ++j) {
                Connected c;
                c.Send(input.substr(0, i));
                std::thread writer([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    c.Send(input.substr(i, j - i));
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    c.Send(input.substr(j));
                    shutdown(c.peer, SHUT_WR);
                });
                std::vector<std::string> lines;
                Bstr line;
                while (SUCCEEDED(c.socket->ReadLine(line.out())))
                    lines.push_back(BstrToAcp(line.get()));
                writer.join();
                EXPECT_EQ(lines, f.lines)
                    << testing::PrintToString(input) << " split " << i << "," << j;
            }
        }
    }
}

}  // namespace
}  // namespace tarnix

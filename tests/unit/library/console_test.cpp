// The console object over pipes and a pseudo-terminal.

#include "library/console.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "automation/library_ids.h"
#include "automation/safearray.h"
#include "line_reader_cases.h"
#include "platform/win32_error.h"
#include "support/dispatch_call.h"

namespace tarnix {
namespace {

using namespace testing_support;

void WriteBytes(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        ASSERT_GT(n, 0) << errno;
        bytes.remove_prefix(size_t(n));
    }
}

// Everything readable from `fd` until `count` bytes came or the writer closed.
std::string ReadBytes(int fd, size_t count) {
    std::string out;
    char buffer[4096];
    while (out.size() < count) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, size_t(n));
    }
    return out;
}

// Piece sizes the piecewise line-reading run goes through (1 up to this).
constexpr size_t kPieceSizes = 24;

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A console whose standard input and output are pipes: the test writes what
// the console reads into `input_` and reads what the console writes from
// `output_`.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::pipe(in_), 0);
        ASSERT_EQ(::pipe(out_), 0);
        console_ = NewObject<ConsoleObject>(in_[0], out_[1]);
    }
    void TearDown() override {
        console_ = nullptr;
        for (int& fd : in_) CloseFd(fd);
        for (int& fd : out_) CloseFd(fd);
    }

    IDispatch* dispatch() { return console_->dispatch(); }

    HRESULT CallByName(const char16_t* name, WORD flags, std::vector<Variant> args,
                       VARIANT* result = nullptr) {
        HRESULT status = E_FAIL;
        const DISPID id = IdOf(dispatch(), name, &status);
        if (FAILED(status)) return status;
        return Call(dispatch(), id, flags, std::move(args), result);
    }
    HRESULT PutByName(const char16_t* name, const Variant& value) {
        HRESULT status = E_FAIL;
        const DISPID id = IdOf(dispatch(), name, &status);
        if (FAILED(status)) return status;
        return Put(dispatch(), id, DISPATCH_PROPERTYPUT, {}, value);
    }

    // Closes the console's input: later reads see the end of input.
    void EndInput() { CloseFd(in_[1]); }

    std::u16string ReadLine() {
        BSTR line = nullptr;
        EXPECT_EQ(console_->ReadLine(&line), S_OK);
        std::u16string text(BstrView(line));
        SysFreeString(line);
        return text;
    }

    int in_[2] = {-1, -1};
    int out_[2] = {-1, -1};
    ComPtr<ConsoleObject> console_;
};

// Lines end with LF alone on a terminal or pipe here (files keep CR LF).
TEST_F(ConsoleTest, WriteLineReachesTheOutputInTheCodePage) {
    const std::u16string text = u"caf\u00e9 \u20ac";
    ASSERT_EQ(CallByName(u"WriteLine", DISPATCH_METHOD, {Str(text)}), S_OK);
    EXPECT_EQ(ReadBytes(out_[0], 10), "caf\xc3\xa9 \xe2\x82\xac\n");  // code page 0 is UTF-8

    ASSERT_EQ(PutByName(u"CodePage", I4(1252)), S_OK);
    ASSERT_EQ(CallByName(u"writeline", DISPATCH_METHOD, {Str(text)}), S_OK);
    EXPECT_EQ(ReadBytes(out_[0], 7), "caf\xe9 \x80\n");

    ASSERT_EQ(CallByName(u"WriteText", DISPATCH_METHOD, {Str(u"no end")}), S_OK);
    ASSERT_EQ(CallByName(u"WriteBlankLines", DISPATCH_METHOD, {I4(200)}), S_OK);
    EXPECT_EQ(ReadBytes(out_[0], 206), "no end" + std::string(200, '\n'));
}

TEST_F(ConsoleTest, WriteOfBytesReachesTheOutputUnchanged) {
    const std::string bytes("\x00\x01\xff\r\n", 5);
    Variant data;
    ASSERT_EQ(VariantFromBytes(bytes.data(), bytes.size(), &data), S_OK);
    ASSERT_EQ(CallByName(u"Write", DISPATCH_METHOD, {data}), S_OK);
    EXPECT_EQ(ReadBytes(out_[0], 5), bytes);
}

// Larger than the pipe holds: the write goes on while the reader drains it.
TEST_F(ConsoleTest, LongWriteIsDeliveredWhole) {
    std::string expected;
    for (int i = 0; expected.size() < 300000; ++i) expected += "line " + std::to_string(i) + "\r\n";
    std::string got;
    std::thread reader([&] { got = ReadBytes(out_[0], expected.size()); });
    std::u16string text(expected.begin(), expected.end());
    BSTR b = SysAllocString(std::u16string_view(text));
    const HRESULT hr = console_->WriteText(b);
    SysFreeString(b);
    reader.join();
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

TEST_F(ConsoleTest, ReadLineReadsLinesUntilTheEndOfInput) {
    WriteBytes(in_[1], "one\r\ntwo\nthree\n\nlast");
    EndInput();
    EXPECT_EQ(ReadLine(), u"one");
    EXPECT_EQ(ReadLine(), u"two");
    Variant line;
    ASSERT_EQ(CallByName(u"ReadLine", DISPATCH_METHOD, {}, &line), S_OK);
    EXPECT_EQ(TextOf(line), u"three");
    EXPECT_EQ(ReadLine(), u"");
    EXPECT_EQ(ReadLine(), u"last");
    BSTR none = nullptr;
    EXPECT_EQ(console_->ReadLine(&none), kEndOfDataStatus);
    EXPECT_EQ(none, nullptr);
}

// Lines typed one at a time arrive as separate reads; each read returns as
// soon as its line is there.
TEST_F(ConsoleTest, ReadLineTakesLinesAsTheyArrive) {
    ASSERT_EQ(PutByName(u"CodePage", I4(1252)), S_OK);
    const std::pair<const char*, std::u16string> lines[] = {
        {"first\r\n", u"first"}, {"caf\xe9\r\n", u"caf\u00e9"}, {"\x80 3\r\n", u"\u20ac 3"}};
    for (const auto& [bytes, text] : lines) {
        WriteBytes(in_[1], bytes);
        EXPECT_EQ(ReadLine(), text) << bytes;
    }
}

TEST_F(ConsoleTest, ReadTakesWhatOneReadDelivers) {
    WriteBytes(in_[1], "abc");
    Variant bytes;
    ASSERT_EQ(CallByName(u"Read", DISPATCH_METHOD, {I4(100)}, &bytes), S_OK);
    ASSERT_EQ(bytes.vt, VT_ARRAY | VT_UI1);
    const uint8_t* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(SafeArrayBytes(bytes.parray, &data, &size));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "abc");
}

TEST_F(ConsoleTest, EndTestIsNotAvailableOnceTheBufferIsUsedUp) {
    WriteBytes(in_[1], "a\r\nb\r\n");
    EXPECT_EQ(ReadLine(), u"a");
    bool atEnd = true;
    EXPECT_EQ(console_->GetEOS(&atEnd), S_OK);  // "b" is still in the buffer
    EXPECT_FALSE(atEnd);
    EXPECT_EQ(ReadLine(), u"b");
    EXPECT_EQ(console_->GetEOS(&atEnd), E_NOTIMPL);
    Variant eos;
    EXPECT_EQ(CallByName(u"EOS", DISPATCH_PROPERTYGET, {}, &eos), E_NOTIMPL);
}

TEST_F(ConsoleTest, PositioningFailsWithoutDeviceHandle) {
    double value = 0;
    EXPECT_EQ(console_->GetPosition(&value), E_HANDLE);
    EXPECT_EQ(console_->PutPosition(0), E_HANDLE);
    EXPECT_EQ(console_->GetSize(&value), E_HANDLE);
    EXPECT_EQ(console_->PutSize(0), E_HANDLE);
    EXPECT_EQ(console_->SetEOS(), E_HANDLE);
    DateValue modified;
    EXPECT_EQ(console_->GetLastModify(&modified), E_HANDLE);
    STATSTG stat{};
    EXPECT_EQ(console_->stream()->Stat(&stat, STATFLAG_NONAME), E_HANDLE);

    Variant type, handle;
    ASSERT_EQ(CallByName(u"Type", DISPATCH_PROPERTYGET, {}, &type), S_OK);
    EXPECT_EQ(type.vt, VT_I2);
    EXPECT_EQ(type.iVal, 2);
    ASSERT_EQ(CallByName(u"Handle", DISPATCH_PROPERTYGET, {}, &handle), S_OK);
    EXPECT_EQ(handle.vt, VT_I4);
    EXPECT_EQ(handle.lVal, 0);
}

TEST_F(ConsoleTest, OpenAndAttachAreNotAvailable) {
    EXPECT_EQ(CallByName(u"Open", DISPATCH_METHOD, {}), E_NOTIMPL);
    EXPECT_EQ(CallByName(u"Attach", DISPATCH_METHOD, {Variant(VariantFromDispatch(dispatch()))}),
              E_NOTIMPL);
    EXPECT_EQ(console_->Open(kDefaultSpillThreshold), E_NOTIMPL);
    EXPECT_EQ(console_->Attach(console_->dispatch()), E_NOTIMPL);
    SHORT type = 0;
    ASSERT_EQ(console_->GetType(&type), S_OK);
    EXPECT_EQ(type, kStreamTypeClosed);
}

TEST_F(ConsoleTest, DeviceFailuresReportTheSystemStatus) {
    // The write end of a pipe cannot be read, the read end not written.
    auto wrong = NewObject<ConsoleObject>(in_[1], in_[0]);
    BSTR line = nullptr;
    EXPECT_EQ(wrong->ReadLine(&line), HResultFromErrno(EBADF));
    BSTR text = SysAllocString(u"x");
    EXPECT_EQ(wrong->WriteLine(text), HResultFromErrno(EBADF));
    SysFreeString(text);
}

TEST_F(ConsoleTest, DescriptorsOutliveCloseAndTheObject) {
    ASSERT_EQ(CallByName(u"Close", DISPATCH_METHOD, {}), S_OK);
    // Closing resets the stream state, yet the console still writes.
    ASSERT_EQ(CallByName(u"WriteLine", DISPATCH_METHOD, {Str(u"still here")}), S_OK);
    EXPECT_EQ(ReadBytes(out_[0], 11), "still here\n");  // and still with bare line feeds
    console_ = nullptr;
    EXPECT_TRUE(IsOpen(in_[0]));
    EXPECT_TRUE(IsOpen(out_[1]));
}

TEST_F(ConsoleTest, CaptionIsRememberedAndNotSentToAPipe) {
    Variant caption;
    ASSERT_EQ(CallByName(u"Caption", DISPATCH_PROPERTYGET, {}, &caption), S_OK);
    ASSERT_EQ(caption.vt, VT_BSTR);
    EXPECT_EQ(TextOf(caption), u"");

    const std::u16string title = u"Job \u2713 running";
    ASSERT_EQ(PutByName(u"caption", Str(title)), S_OK);
    caption.Clear();
    ASSERT_EQ(Call(dispatch(), 101, DISPATCH_PROPERTYGET, {}, &caption), S_OK);
    EXPECT_EQ(TextOf(caption), title);

    // Nothing but the marker line reached the pipe.
    ASSERT_EQ(CallByName(u"WriteText", DISPATCH_METHOD, {Str(u"marker")}), S_OK);
    EndInput();
    CloseFd(out_[1]);
    console_ = nullptr;
    EXPECT_EQ(ReadBytes(out_[0], 100), "marker");
}

TEST_F(ConsoleTest, OverlongCaptionIsCutWithoutSplittingACharacter) {
    std::u16string title(kMaxConsoleCaption - 1, u'a');
    title += u"\U0001F600tail";  // a surrogate pair across the limit
    BSTR b = SysAllocString(std::u16string_view(title));
    ASSERT_EQ(console_->PutCaption(b), S_OK);
    SysFreeString(b);
    BSTR got = nullptr;
    ASSERT_EQ(console_->GetCaption(&got), S_OK);
    EXPECT_EQ(BstrView(got), std::u16string(kMaxConsoleCaption - 1, u'a'));
    SysFreeString(got);
}

TEST_F(ConsoleTest, AnswersItsInterfaceAndTheStreamInterfaces) {
    for (const IID& iid : {iid::IConsole, iid::IBaseStream, IStream::iid}) {
        ComPtr<IUnknown> face;
        EXPECT_EQ(console_->QueryInterface(iid, face.out_void()), S_OK);
    }
    HRESULT status = E_FAIL;
    EXPECT_EQ(IdOf(dispatch(), u"CAPTION", &status), 101);
    EXPECT_EQ(status, S_OK);

    ComPtr<IDispatch> created;
    ASSERT_EQ(CreateObjectInstance<ConsoleObject>(IDispatch::iid, created.out_void()), S_OK);
}

// The shared line-reading table: the console's input is a pipe holding the
// case's bytes, closed after them.
TEST(ConsoleLineReaderTest, ReadsTheSharedLineCases) {
    std::vector<int> fds;
    line_reader_cases::RunLineReaderCases(
        [&](const std::string& bytes) {
            int p[2];
            EXPECT_EQ(::pipe(p), 0);
            fds.push_back(p[0]);
            WriteBytes(p[1], bytes);
            ::close(p[1]);
            return ComPtr<StreamObject>(NewObject<ConsoleObject>(p[0], -1));
        },
        kBlockingReadAhead);
    for (int fd : fds) ::close(fd);
}

// Feeds bytes to a console's input in lockstep: the next piece is sent only
// after the console has taken everything sent before, so no read returns
// more than one piece.
class PieceFeeder {
public:
    PieceFeeder(std::string bytes, size_t piece) : bytes_(std::move(bytes)), piece_(piece) {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        thread_ = std::thread([this] { Run(); });
    }
    ~PieceFeeder() {
        stop_ = true;
        thread_.join();
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    int readFd() const { return fds_[0]; }

private:
    void Run() {
        for (size_t at = 0; at < bytes_.size() && !stop_; at += piece_) {
            const size_t n = std::min(piece_, bytes_.size() - at);
            if (::send(fds_[1], bytes_.data() + at, n, MSG_NOSIGNAL) != ssize_t(n)) break;
            int waiting = 1;
            while (!stop_ && ::ioctl(fds_[0], FIONREAD, &waiting) == 0 && waiting > 0)
                std::this_thread::yield();
        }
        ::shutdown(fds_[1], SHUT_WR);  // the end of input
    }

    std::string bytes_;
    size_t piece_;
    int fds_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(ConsoleLineReaderTest, ReadsTheSharedLineCasesArrivingInPieces) {
    std::unique_ptr<PieceFeeder> feeder;
    line_reader_cases::RunPieceSizeCases(
        [&](const std::string& bytes, size_t piece) {
            feeder.reset();  // the previous case is read to its end
            feeder = std::make_unique<PieceFeeder>(bytes, piece);
            return ComPtr<StreamObject>(NewObject<ConsoleObject>(feeder->readFd(), -1));
        },
        kBlockingReadAhead, kPieceSizes);
    feeder.reset();
}

TEST(ConsoleTitleTest, SequenceCarriesTheCaptionWithoutControlCharacters) {
    EXPECT_EQ(TerminalTitleSequence(u"plain"), "\x1b]0;plain\a");
    EXPECT_EQ(TerminalTitleSequence(u"caf\u00e9"), "\x1b]0;caf\xc3\xa9\a");
    EXPECT_EQ(TerminalTitleSequence(u""), "\x1b]0;\a");
    const std::u16string hostile =
        u"a\x1b]2;evil\x07"
        u"b\r\n\x7f\x9b"
        u"31m\x9c"
        u"c";
    EXPECT_EQ(TerminalTitleSequence(hostile), "\x1b]0;a]2;evilb31mc\a");
}

// The output is a terminal: setting the caption also sends the title.
class ConsoleTerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        termios raw{};
        ASSERT_EQ(::tcgetattr(slave_, &raw), 0);
        ::cfmakeraw(&raw);
        ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &raw), 0);
        console_ = NewObject<ConsoleObject>(slave_, slave_);
    }
    void TearDown() override {
        console_ = nullptr;
        CloseFd(slave_);
        CloseFd(master_);
    }

    int master_ = -1;
    int slave_ = -1;
    ComPtr<ConsoleObject> console_;
};

TEST_F(ConsoleTerminalTest, CaptionSendsTheTitleSequence) {
    BSTR title = SysAllocString(u"Tarnix \u2713");
    ASSERT_EQ(console_->PutCaption(title), S_OK);
    SysFreeString(title);
    const std::string expected = "\x1b]0;Tarnix \xe2\x9c\x93\a";
    EXPECT_EQ(ReadBytes(master_, expected.size()), expected);
}

TEST_F(ConsoleTerminalTest, CaptionWithEscapesDoesNotLeakThem) {
    const std::u16string hostile = u"x\x1b[2J\x1b]0;owned\x07y";
    BSTR title = SysAllocString(std::u16string_view(hostile));
    ASSERT_EQ(console_->PutCaption(title), S_OK);
    SysFreeString(title);
    BSTR marker = SysAllocString(u"|");
    ASSERT_EQ(console_->WriteText(marker), S_OK);
    SysFreeString(marker);

    const std::string expected = "\x1b]0;x[2J]0;ownedy\a|";
    EXPECT_EQ(ReadBytes(master_, expected.size()), expected);

    BSTR got = nullptr;
    ASSERT_EQ(console_->GetCaption(&got), S_OK);
    EXPECT_EQ(BstrView(got), hostile);  // the remembered caption is the text as given
    SysFreeString(got);
}

TEST_F(ConsoleTerminalTest, ReadLineReadsTypedLines) {
    WriteBytes(master_, "typed line\n");
    BSTR line = nullptr;
    ASSERT_EQ(console_->ReadLine(&line), S_OK);
    EXPECT_EQ(BstrView(line), u"typed line");
    SysFreeString(line);
}

}  // namespace
}  // namespace tarnix

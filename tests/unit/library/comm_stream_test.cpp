// "Tarnix.Comm" over a pseudo-terminal: the test holds the master side and
// points the port's device at the slave side.
//
// The pseudo-terminal driver keeps every setting it is given except two: it
// always reports 8 data bits and parity generation off (there is no wire).
// The byte size and PARENB are therefore checked through the properties
// here and through the termios mapping in comm_settings_test.cpp.

#include "library/comm_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "automation/library_ids.h"
#include "automation/safearray.h"
#include "collection_test_util.h"
#include "line_reader_cases.h"
#include "platform/win32_error.h"

namespace tarnix {
namespace {

using namespace collection_test;

constexpr SHORT kPort = 7;
constexpr const char* kPortVariable = "TARNIX_COM7";

class CommStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[256] = {};
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        ASSERT_EQ(setenv(kPortVariable, name, 1), 0);
    }
    void TearDown() override {
        port.Reset();
        unsetenv(kPortVariable);
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }

    IDispatch* d() { return port->dispatch(); }

    HRESULT Open(const char16_t* settings) {
        std::vector<Variant> args{I2(kPort)};
        if (settings) args.push_back(Str(settings));
        return CallName(d(), u"Open", kMethod, std::move(args));
    }
    SHORT GetShort(const char16_t* name) {
        Variant v = Get(d(), name);
        EXPECT_EQ(v.vt, VT_I2) << Utf16ToUtf8(name);
        return v.iVal;
    }
    // The slave's settings as the driver holds them.
    termios Attributes() {
        termios t{};
        EXPECT_EQ(tcgetattr(slave_, &t), 0);
        return t;
    }
    void WriteToMaster(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Reads exactly `size` bytes the port sent (they are on their way).
    std::string ReadFromMaster(size_t size) {
        std::string bytes;
        while (bytes.size() < size) {
            char buffer[256];
            const ssize_t n = read(master_, buffer, std::min(sizeof buffer, size - bytes.size()));
            if (n <= 0) break;
            bytes.append(buffer, size_t(n));
        }
        return bytes;
    }

    ComPtr<CommStreamObject> port = NewObject<CommStreamObject>();
    int master_ = -1;
    int slave_ = -1;
};

TEST_F(CommStreamTest, OpenAppliesTheSettingsToTheDevice) {
    ASSERT_EQ(Open(u"9600,e,7,2"), S_OK);
    const termios t = Attributes();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    EXPECT_FALSE(t.c_cflag & (PARODD | CMSPAR));  // even
    EXPECT_TRUE(t.c_iflag & INPCK);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));  // raw: bytes pass unchanged

    EXPECT_EQ(GetShort(u"BaudRate"), 9600);
    EXPECT_EQ(GetShort(u"DataBits"), 7);
    EXPECT_EQ(GetShort(u"Parity"), kParityEven);
    EXPECT_EQ(GetShort(u"StopBits"), kTwoStopBits);
    EXPECT_EQ(GetShort(u"Handshaking"), 0);
    EXPECT_EQ(Get(d(), u"ReadTimeout").lVal, 0);
    EXPECT_EQ(Get(d(), u"WriteTimeout").lVal, 0);
    EXPECT_GT(Get(d(), u"Handle").lVal, 0);
    EXPECT_EQ(Get(d(), u"Type").iVal, kStreamTypeClosed);
}

TEST_F(CommStreamTest, OpenWithoutSettingsKeepsTheDeviceState) {
    termios t = Attributes();
    cfsetospeed(&t, B2400);
    cfsetispeed(&t, B2400);
    t.c_cflag |= CSTOPB;
    t.c_iflag |= IXON;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
    ASSERT_EQ(Open(nullptr), S_OK);
    EXPECT_EQ(GetShort(u"BaudRate"), 2400);
    EXPECT_EQ(GetShort(u"StopBits"), kTwoStopBits);
    EXPECT_EQ(GetShort(u"Handshaking"), 1);
    Do(d(), u"Close");
    ASSERT_EQ(Open(u""), S_OK);
    EXPECT_EQ(GetShort(u"BaudRate"), 2400);
}

TEST_F(CommStreamTest, EachPropertyPutReachesTheDevice) {
    ASSERT_EQ(Open(u"9600,n,8,1"), S_OK);
    struct Case {
        const char16_t* name;
        SHORT value;
        SHORT reads;  // what the get gives afterwards
        std::function<bool(const termios&)> applied;
    };
    const Case cases[] = {
        {u"BaudRate", 19200, 19200, [](const termios& t) { return cfgetospeed(&t) == B19200; }},
        {u"BaudRate", 300, 300, [](const termios& t) { return cfgetispeed(&t) == B300; }},
        // Every put sets the whole state: the rate put before stays.
        {u"DataBits", 5, 5, [](const termios& t) { return cfgetospeed(&t) == B300; }},
        {u"DataBits", 8, 8, [](const termios& t) { return cfgetospeed(&t) == B300; }},
        {u"Parity", kParityOdd, kParityOdd,
         [](const termios& t) {
             return (t.c_cflag & (PARODD | CMSPAR)) == PARODD && (t.c_iflag & INPCK);
         }},
        {u"Parity", kParityMark, kParityMark,
         [](const termios& t) {
             return (t.c_cflag & (PARODD | CMSPAR)) == (PARODD | CMSPAR) && (t.c_iflag & INPCK);
         }},
        {u"Parity", kParitySpace, kParitySpace,
         [](const termios& t) {
             return (t.c_cflag & (PARODD | CMSPAR)) == CMSPAR && (t.c_iflag & INPCK);
         }},
        {u"Parity", kParityNone, kParityNone,
         [](const termios& t) { return !(t.c_cflag & (PARODD | CMSPAR)) && !(t.c_iflag & INPCK); }},
        {u"StopBits", kTwoStopBits, kTwoStopBits,
         [](const termios& t) { return (t.c_cflag & CSTOPB) != 0; }},
        {u"StopBits", kOneStopBit, kOneStopBit,
         [](const termios& t) { return !(t.c_cflag & CSTOPB); }},
        {u"StopBits", kOneAndHalfStopBits, kOneAndHalfStopBits,
         [](const termios& t) { return (t.c_cflag & CSTOPB) != 0; }},
        {u"Handshaking", 1, 1,
         [](const termios& t) {
             return (t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF) && !(t.c_cflag & CRTSCTS);
         }},
        {u"Handshaking", 2, 2,
         [](const termios& t) { return !(t.c_iflag & (IXON | IXOFF)) && (t.c_cflag & CRTSCTS); }},
        {u"Handshaking", 3, 3,
         [](const termios& t) { return (t.c_iflag & IXON) && (t.c_cflag & CRTSCTS); }},
        {u"Handshaking", 0, 0,
         [](const termios& t) { return !(t.c_iflag & (IXON | IXOFF)) && !(t.c_cflag & CRTSCTS); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.name) + " = " + std::to_string(c.value));
        ASSERT_EQ(PutName(d(), c.name, kPut, {}, I2(c.value)), S_OK);
        EXPECT_EQ(GetShort(c.name), c.reads);
        EXPECT_TRUE(c.applied(Attributes()));
    }
    // The time-outs are the port's own; any value reads back.
    for (LONG ms : {250, 0, -1}) {
        ASSERT_EQ(PutName(d(), u"ReadTimeout", kPut, {}, I4(ms)), S_OK);
        ASSERT_EQ(PutName(d(), u"WriteTimeout", kPut, {}, I4(ms + 1)), S_OK);
        EXPECT_EQ(Get(d(), u"ReadTimeout").lVal, ms);
        EXPECT_EQ(Get(d(), u"WriteTimeout").lVal, ms + 1);
    }
}

TEST_F(CommStreamTest, RefusedPutsLeaveTheStateAsItWas) {
    ASSERT_EQ(Open(u"19200,e,7,1"), S_OK);
    const termios before = Attributes();
    struct Case {
        const char16_t* name;
        SHORT value;
    };
    const Case refused[] = {
        {u"DataBits", 9},     {u"DataBits", -1},     {u"DataBits", 4},  // below 5: the device
        {u"DataBits", 0},     {u"Parity", 5},        {u"Parity", -1},      {u"StopBits", 3},
        {u"StopBits", -1},    {u"Handshaking", 4},   {u"Handshaking", -1}, {u"BaudRate", 0},
        {u"BaudRate", 14400}, {u"BaudRate", -15000},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(Utf16ToUtf8(c.name) + " = " + std::to_string(c.value));
        EXPECT_EQ(PutName(d(), c.name, kPut, {}, I2(c.value)), E_INVALIDARG);
    }
    EXPECT_EQ(GetShort(u"BaudRate"), 19200);
    EXPECT_EQ(GetShort(u"DataBits"), 7);
    EXPECT_EQ(GetShort(u"Parity"), kParityEven);
    EXPECT_EQ(GetShort(u"StopBits"), kOneStopBit);
    EXPECT_EQ(GetShort(u"Handshaking"), 0);
    const termios after = Attributes();
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST_F(CommStreamTest, BaudRateReadsAsSixteenBits) {
    ASSERT_EQ(Open(u"baud=115200"), S_OK);
    const termios t = Attributes();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
    EXPECT_EQ(GetShort(u"BaudRate"), SHORT(uint16_t(115200 & 0xFFFF)));
    EXPECT_EQ(port->state().baudRate, 115200u);
}

TEST_F(CommStreamTest, ConfigAppliesStringsAndHasNoDialog) {
    Variant none;
    EXPECT_EQ(CallName(d(), u"Config", kMethod, {Str(u"9600")}), E_HANDLE);
    ASSERT_EQ(Open(u"9600,n,8,1"), S_OK);
    EXPECT_EQ(CallName(d(), u"Config", kMethod, {}), E_NOTIMPL);
    EXPECT_EQ(CallName(d(), u"Config", kMethod, {Str(u"")}), E_NOTIMPL);
    EXPECT_EQ(CallName(d(), u"Config", kMethod, {none}), E_NOTIMPL);

    ASSERT_EQ(CallName(d(), u"Config", kMethod, {Str(u"baud=38400 data=7 parity=o xon=on")}), S_OK);
    termios t = Attributes();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B38400));
    EXPECT_TRUE(t.c_cflag & PARODD);
    EXPECT_TRUE(t.c_iflag & IXON);
    EXPECT_EQ(GetShort(u"DataBits"), 7);
    EXPECT_EQ(GetShort(u"Parity"), kParityOdd);
    EXPECT_EQ(GetShort(u"Handshaking"), 1);

    EXPECT_EQ(CallName(d(), u"Config", kMethod, {Str(u"baud=38400 bogus=1")}), E_INVALIDARG);
    EXPECT_EQ(CallName(d(), u"Config", kMethod, {Str(u"57600,n,9,1")}), E_INVALIDARG);
    t = Attributes();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B38400));
    EXPECT_EQ(GetShort(u"DataBits"), 7);
    // A string the parser takes but the device cannot: the rate.
    EXPECT_EQ(CallName(d(), u"Config", kMethod, {Str(u"14400,n,8,1")}), E_INVALIDARG);
    EXPECT_EQ(GetShort(u"DataBits"), 7);
}

TEST_F(CommStreamTest, BytesFlowBothWays) {
    ASSERT_EQ(Open(u"115200,n,8,1"), S_OK);
    Do(d(), u"WriteLine", {Str(u"hello")});
    Do(d(), u"WriteText", {Str(u"AT")});
    EXPECT_EQ(ReadFromMaster(9), "hello\r\nAT");

    WriteToMaster("line one\r\nline two\n\xFF\x01");
    EXPECT_EQ(TextOf(Get(d(), u"ReadLine")), u"line one");
    EXPECT_EQ(TextOf(Get(d(), u"ReadLine")), u"line two");
    // Raw mode: bytes arrive unchanged.
    uint8_t bytes[2] = {};
    ULONG got = 0;
    EXPECT_EQ(port->stream()->Read(bytes, 2, &got), S_OK);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0x01);
}

// The shared line cases. A port has no end of data: once the bytes sent
// are read, a read waits until its time-out.
TEST_F(CommStreamTest, ReadsEveryLineCase) {
    using namespace line_reader_cases;
    for (const std::vector<LineCase>& table :
         {BasicLineCases(), BufferEdgeCases(kBlockingReadAhead)}) {
        for (const LineCase& c : table) {
            SCOPED_TRACE(c.name);
            // The terminal's input queue holds 4095 bytes: all fit at once.
            ASSERT_LT(c.bytes.size(), 4000u);
            TearDown();  // a fresh terminal and port for every case
            SetUp();
            port = NewObject<CommStreamObject>();
            ASSERT_EQ(Open(u"9600,n,8,1"), S_OK);
            ASSERT_EQ(port->PutReadTimeout(20), S_OK);
            ASSERT_EQ(port->PutCodePage(28591), S_OK);
            if (!c.bytes.empty()) WriteToMaster(c.bytes);
            std::vector<std::string> lines;
            HRESULT hr = S_OK;
            for (size_t i = 0; i <= c.lines.size(); ++i) {
                Variant raw;
                Bstr line;
                hr = i % 2 ? port->ReadRawLine(&raw) : port->ReadLine(line.out());
                if (FAILED(hr)) break;
                if (i % 2) {
                    const uint8_t* data = nullptr;
                    size_t size = 0;
                    ASSERT_TRUE(SafeArrayBytes(raw.parray, &data, &size));
                    lines.emplace_back(reinterpret_cast<const char*>(data), size);
                } else {
                    std::string bytes;
                    for (char16_t ch : line.view()) bytes.push_back(char(uint8_t(ch)));
                    lines.push_back(bytes);
                }
            }
            EXPECT_EQ(lines, c.lines);
            EXPECT_EQ(hr, kStreamTimeoutStatus);
        }
    }
}

TEST_F(CommStreamTest, ReadReturnsWhatArrivedWithoutWaitingForMore) {
    ASSERT_EQ(Open(u"9600,n,8,1"), S_OK);
    // A long limit: a read that waited for the full count would fail here.
    ASSERT_EQ(PutName(d(), u"ReadTimeout", kPut, {}, I4(600000)), S_OK);
    WriteToMaster("abc");
    uint8_t bytes[10] = {};
    ULONG got = 0;
    EXPECT_EQ(port->stream()->Read(bytes, sizeof bytes, &got), S_FALSE);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), got), "abc");
}

TEST_F(CommStreamTest, ReadsAndWritesThatMoveNothingInTimeFail) {
    ASSERT_EQ(Open(u"9600,n,8,1"), S_OK);
    ASSERT_EQ(PutName(d(), u"ReadTimeout", kPut, {}, I4(20)), S_OK);
    Variant result;
    EXPECT_EQ(CallName(d(), u"Read", kMethod, {I4(5)}, &result), HRESULT(0x800705B4));
    EXPECT_EQ(CallName(d(), u"ReadLine", kMethod, {}, &result), kStreamTimeoutStatus);
    // Nobody reads the master: the terminal's queue fills and the write
    // cannot finish in time.
    ASSERT_EQ(PutName(d(), u"WriteTimeout", kPut, {}, I4(20)), S_OK);
    const std::string big(4 * 1024 * 1024, 'x');
    ULONG written = 0;
    EXPECT_EQ(port->stream()->Write(big.data(), ULONG(big.size()), &written), kStreamTimeoutStatus);
    EXPECT_LT(written, big.size());
}

TEST_F(CommStreamTest, PortIsOpenedExclusively) {
    ASSERT_EQ(Open(nullptr), S_OK);
    ComPtr<CommStreamObject> second = NewObject<CommStreamObject>();
    EXPECT_EQ(CallName(second->dispatch(), u"Open", kMethod, {I2(kPort)}),
              HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Get(second->dispatch(), u"Handle").lVal, 0);
    Do(d(), u"Close");
    EXPECT_EQ(Get(d(), u"Handle").lVal, 0);
    EXPECT_EQ(CallName(second->dispatch(), u"Open", kMethod, {I2(kPort)}), S_OK);
    // Destroying the holder frees the port as well.
    second.Reset();
    EXPECT_EQ(Open(nullptr), S_OK);
}

TEST_F(CommStreamTest, BadPortsAndSettings) {
    EXPECT_EQ(CallName(d(), u"Open", kMethod, {I2(0)}), E_INVALIDARG);
    EXPECT_EQ(CallName(d(), u"Open", kMethod, {I2(-3)}), E_INVALIDARG);
    ASSERT_EQ(setenv("TARNIX_COM8", "/nonexistent/tty", 1), 0);
    EXPECT_EQ(CallName(d(), u"Open", kMethod, {I2(8)}), HResultFromErrno(ENOENT));
    unsetenv("TARNIX_COM8");
    EXPECT_EQ(CommStreamObject::DevicePath(8), "/dev/ttyS7");
    EXPECT_EQ(CommStreamObject::DevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(CommStreamObject::DevicePath(0), "");
    // Not a terminal.
    ASSERT_EQ(setenv("TARNIX_COM8", "/dev/null", 1), 0);
    EXPECT_TRUE(FAILED(CallName(d(), u"Open", kMethod, {I2(8)})));
    unsetenv("TARNIX_COM8");
    EXPECT_EQ(Get(d(), u"Handle").lVal, 0);

    // Settings that cannot be applied leave no port open.
    EXPECT_EQ(Open(u"9600,q,8,1"), E_INVALIDARG);
    EXPECT_EQ(Get(d(), u"Handle").lVal, 0);
    EXPECT_EQ(Open(u"9600,n,8,1"), S_OK);
}

TEST_F(CommStreamTest, MembersAPortDoesNotHave) {
    // Made the way the class registry makes it.
    IDispatch* made = nullptr;
    ASSERT_EQ(
        CreateObjectInstance<CommStreamObject>(iid::ICommStream, reinterpret_cast<void**>(&made)),
        S_OK);
    port = ComPtr<CommStreamObject>::Attach(static_cast<CommStreamObject*>(made));
    Variant result;
    // Without an open port.
    for (const char16_t* name : {u"BaudRate", u"DataBits", u"Parity", u"StopBits", u"Handshaking",
                                 u"ReadTimeout", u"WriteTimeout"}) {
        EXPECT_EQ(CallName(d(), name, kGet, {}, &result), E_HANDLE) << Utf16ToUtf8(name);
        EXPECT_EQ(PutName(d(), name, kPut, {}, I2(1)), E_HANDLE) << Utf16ToUtf8(name);
    }
    EXPECT_EQ(CallName(d(), u"ReadLine", kMethod, {}, &result), E_HANDLE);
    ASSERT_EQ(Open(nullptr), S_OK);
    EXPECT_EQ(Call(d(), 8, kMethod, {I4(100)}), E_NOTIMPL);  // IBaseStream's Open
    EXPECT_EQ(Call(d(), 20, kMethod, {Obj(d())}), E_NOTIMPL);
    EXPECT_EQ(CallName(d(), u"EOS", kGet, {}, &result), E_NOTIMPL);
    EXPECT_EQ(CallName(d(), u"Position", kGet, {}, &result), E_NOTIMPL);
    EXPECT_EQ(CallName(d(), u"Size", kGet, {}, &result), E_NOTIMPL);
}

}  // namespace
}  // namespace tarnix

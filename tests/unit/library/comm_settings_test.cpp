// Device-control strings and the termios mapping of the serial-port state.

#include "library/comm_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnix {
namespace {

// A state unlike every default and every parsed value below, so a field a
// parser forgets to set (or sets by accident) shows.
CommState Marked() {
    CommState s;
    s.baudRate = 300;
    s.byteSize = 6;
    s.parity = kParityMark;
    s.parityCheck = true;
    s.stopBits = kOneAndHalfStopBits;
    s.outX = s.inX = true;
    s.outCtsFlow = s.outDsrFlow = true;
    s.dsrSensitivity = true;
    s.endlessTimeout = true;
    s.dtrControl = DtrControl::kDisable;
    s.rtsControl = RtsControl::kToggle;
    return s;
}

struct ValidCase {
    const char* text;
    void (*expect)(CommState*);  // turns Marked() into the expected state
};

// Flow control as either form leaves it before its own handshake settings.
void FlowOff(CommState* s) {
    s->outX = s->inX = false;
    s->outCtsFlow = s->outDsrFlow = false;
}
void ShortFormFlow(CommState* s) {
    FlowOff(s);
    s->dtrControl = DtrControl::kEnable;
    s->rtsControl = RtsControl::kEnable;
}

const ValidCase kValid[] = {
    {"", [](CommState*) {}},
    {"  COM3:  ", [](CommState*) {}},
    {"96,n,8,1",
     [](CommState* s) {
         ShortFormFlow(s);
         s->baudRate = 9600, s->parity = kParityNone, s->parityCheck = false;
         s->byteSize = 8, s->stopBits = kOneStopBit;
     }},
    {"COM1:19200,E,7,2,x",
     [](CommState* s) {
         ShortFormFlow(s);
         s->baudRate = 19200, s->parity = kParityEven, s->parityCheck = true;
         s->byteSize = 7, s->stopBits = kTwoStopBits;
         s->outX = s->inX = true;
     }},
    {"com12 115200 , o , 5 , 1.5 , P",
     [](CommState* s) {
         ShortFormFlow(s);
         s->baudRate = 115200, s->parity = kParityOdd, s->parityCheck = true;
         s->byteSize = 5, s->stopBits = kOneAndHalfStopBits;
         s->outCtsFlow = s->outDsrFlow = true;
         s->dtrControl = DtrControl::kHandshake;
         s->rtsControl = RtsControl::kHandshake;
     }},
    // Empty fields keep the current values.
    {"4800,,8",
     [](CommState* s) {
         ShortFormFlow(s);
         s->baudRate = 4800, s->byteSize = 8;
     }},
    {"12,s",
     [](CommState* s) {
         ShortFormFlow(s);
         s->baudRate = 1200, s->parity = kParitySpace, s->parityCheck = true;
     }},
    // 110 bits per second implies two stop bits unless they are given.
    {"11,n,8",
     [](CommState* s) {
         ShortFormFlow(s);
         s->baudRate = 110, s->parity = kParityNone, s->parityCheck = false, s->byteSize = 8;
         s->stopBits = kTwoStopBits;
     }},
    {"110,n,8,1",
     [](CommState* s) {
         ShortFormFlow(s);
         s->baudRate = 110, s->parity = kParityNone, s->parityCheck = false, s->byteSize = 8;
         s->stopBits = kOneStopBit;
     }},
    {"baud=1200 parity=N data=8 stop=1",
     [](CommState* s) {
         FlowOff(s);
         s->baudRate = 1200, s->parity = kParityNone, s->parityCheck = false;
         s->byteSize = 8, s->stopBits = kOneStopBit;
     }},
    {"COM2: baud=96 parity=m data=7 stop=1.5 to=off xon=on odsr=off octs=on dtr=hs rts=hs "
     "idsr=off",
     [](CommState* s) {
         s->baudRate = 9600, s->parity = kParityMark, s->parityCheck = true;
         s->byteSize = 7, s->stopBits = kOneAndHalfStopBits;
         s->endlessTimeout = false, s->outX = s->inX = true;
         s->outDsrFlow = false, s->outCtsFlow = true;
         s->dtrControl = DtrControl::kHandshake, s->rtsControl = RtsControl::kHandshake;
         s->dsrSensitivity = false;
     }},
    {"BAUD = 110   DTR=off RTS=TG TO=ON",
     [](CommState* s) {
         FlowOff(s);
         s->baudRate = 110, s->stopBits = kTwoStopBits;
         s->dtrControl = DtrControl::kDisable, s->rtsControl = RtsControl::kToggle;
         s->endlessTimeout = true;
     }},
    {"baud=110 stop=1",
     [](CommState* s) {
         FlowOff(s);
         s->baudRate = 110, s->stopBits = kOneStopBit;
     }},
    {"\tdtr=on rts=off odsr=on\t",
     [](CommState* s) {
         FlowOff(s);
         s->dtrControl = DtrControl::kEnable, s->rtsControl = RtsControl::kDisable;
         s->outDsrFlow = true;
     }},
};

TEST(CommSettingsTest, ParsesBothForms) {
    for (const ValidCase& c : kValid) {
        SCOPED_TRACE(c.text);
        CommState parsed = Marked();
        ASSERT_EQ(ParseCommSettings(c.text, &parsed), S_OK);
        CommState expected = Marked();
        c.expect(&expected);
        EXPECT_EQ(parsed, expected);
    }
}

TEST(CommSettingsTest, RejectsMalformedStringsWithoutChangingTheState) {
    const char* const invalid[] = {
        "9600,n,8,1,x,1",        // too many fields
        "9600,q,8,1",            // parity letter
        "9600,n,9,1",            // data bits
        "9600,n,4,1",            //
        "9600,n,8,3",            // stop bits
        "9600,n,8,1.0",          //
        "9600,n,8,1,r",          // handshake letter
        "0,n,8,1",               // rate
        "-9600",                 //
        "96a",                   //
        "1234567890",            // too long a number
        "9600 n 8 1",            // blanks inside a field
        "COM0:9600",             // port name
        "COM1x9600",             //
        "COM256:9600",           //
        "baud=9600,n,8,1",       // forms mixed
        "9600,n,8,1 xon=on",     //
        "baud=",                 // missing value
        "=9600",                 // missing key
        "baud 9600",             //
        "speed=9600",            // unknown key
        "xon=yes",               // on/off values
        "dtr=tg",                // toggle is for RTS only
        "parity=even",           //
        "data=8 stop=1 baud=x",  // a bad value late in the string
        "baud==9600",            //
        "baud=9600=1",           //
    };
    for (const char* text : invalid) {
        SCOPED_TRACE(text);
        CommState state = Marked();
        EXPECT_EQ(ParseCommSettings(text, &state), E_INVALIDARG);
        EXPECT_EQ(state, Marked());
    }
}

TEST(CommSettingsTest, SpeedTableRoundTrips) {
    for (uint32_t rate : {50u, 110u, 300u, 9600u, 19200u, 38400u, 115200u, 4000000u}) {
        speed_t speed{};
        ASSERT_TRUE(BaudRateToSpeed(rate, &speed)) << rate;
        EXPECT_EQ(SpeedToBaudRate(speed), rate);
    }
    speed_t speed{};
    for (uint32_t rate : {0u, 14400u, 56000u, 128000u, 4000001u}) {
        EXPECT_FALSE(BaudRateToSpeed(rate, &speed)) << rate;
    }
}

TEST(CommSettingsTest, TermiosCarriesFrameAndFlowControl) {
    struct Case {
        uint8_t parity;
        tcflag_t flags;  // of PARENB | PARODD | CMSPAR
    };
    const Case parities[] = {{kParityNone, 0},
                             {kParityOdd, PARENB | PARODD},
                             {kParityEven, PARENB},
                             {kParityMark, PARENB | PARODD | CMSPAR},
                             {kParitySpace, PARENB | CMSPAR}};
    for (const Case& c : parities) {
        SCOPED_TRACE(int(c.parity));
        CommState state;
        state.baudRate = 19200;
        state.byteSize = 7;
        state.parity = c.parity;
        state.parityCheck = c.parity != kParityNone;
        state.stopBits = kTwoStopBits;
        state.outX = true;
        state.outCtsFlow = true;
        termios t{};
        t.c_lflag = ICANON | ECHO | ISIG;  // cooked input must not survive
        t.c_oflag = OPOST;
        t.c_iflag = ICRNL | IXOFF;
        ASSERT_EQ(CommStateToTermios(state, &t), S_OK);
        EXPECT_EQ(cfgetispeed(&t), speed_t(B19200));
        EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
        EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS7));
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.flags);
        EXPECT_EQ(bool(t.c_iflag & INPCK), c.parity != kParityNone);
        EXPECT_TRUE(t.c_cflag & CSTOPB);
        EXPECT_TRUE(t.c_cflag & CRTSCTS);
        EXPECT_TRUE(t.c_cflag & CREAD);
        EXPECT_TRUE(t.c_iflag & IXON);
        EXPECT_FALSE(t.c_iflag & (IXOFF | ICRNL));
        EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
        EXPECT_FALSE(t.c_oflag & OPOST);

        CommState back;
        back.rtsControl = RtsControl::kDisable;
        CommStateFromTermios(t, &back);
        EXPECT_EQ(back.baudRate, 19200u);
        EXPECT_EQ(back.byteSize, 7);
        EXPECT_EQ(back.parity, c.parity);
        EXPECT_EQ(back.parityCheck, c.parity != kParityNone);
        EXPECT_EQ(back.stopBits, kTwoStopBits);
        EXPECT_TRUE(back.outX);
        EXPECT_FALSE(back.inX);
        EXPECT_TRUE(back.outCtsFlow);
        EXPECT_EQ(back.rtsControl, RtsControl::kHandshake);
    }
}

TEST(CommSettingsTest, OneAndAHalfStopBitsAreSentAsTwoAndSmallFramesFail) {
    CommState state;
    state.stopBits = kOneAndHalfStopBits;
    state.byteSize = 5;
    termios t{};
    ASSERT_EQ(CommStateToTermios(state, &t), S_OK);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS5));
    EXPECT_FALSE(t.c_cflag & (PARENB | CRTSCTS));
    EXPECT_FALSE(t.c_iflag & (INPCK | IXON | IXOFF));

    for (uint8_t size : {0, 4, 9}) {
        state.byteSize = size;
        EXPECT_EQ(CommStateToTermios(state, &t), E_INVALIDARG) << int(size);
    }
    state.byteSize = 8;
    state.baudRate = 14400;
    EXPECT_EQ(CommStateToTermios(state, &t), E_INVALIDARG);
}

}  // namespace
}  // namespace tarnix

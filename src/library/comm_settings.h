#pragma once
// Serial-port settings: the port state scripts see, the classic
// device-control strings that change it, and its mapping to termios.
//
// Device-control strings come in two forms that cannot be mixed, each
// optionally after the port name ("COM1", "COM1:"), compared without case:
//
//   short:    rate[,parity[,data[,stop[,x|p]]]]      e.g. "96,n,8,1", "9600,e,7,2,x"
//   keywords: baud=b parity=p data=d stop=s to=on|off xon=on|off odsr=on|off
//             octs=on|off dtr=on|off|hs rts=on|off|hs|tg idsr=on|off
//
// Rates are numbers of bits per second; the two-digit abbreviations 11, 15,
// 30, 60, 12, 24, 48, 96 and 19 stand for 110 ... 19200. Parity is one of
// n, o, e, m, s; data 5 to 8; stop 1, 1.5 or 2 (110 bits per second implies
// 2 unless the stop bits are given). Fields of the short form may be left
// empty to keep the current value. Either form first turns XON/XOFF and
// hardware flow control off; the short form then sets the handshake from
// its last field (none: DTR and RTS on; x: XON/XOFF both ways; p: CTS and
// DSR output flow with DTR and RTS handshaking), the keyword form from its
// keys. Anything else is E_INVALIDARG.
//
// Linux has no DSR flow control, DSR sensitivity, RTS toggling or endless
// time-out switch: those parts of the state are kept and reported but do
// not reach the device. 1.5 stop bits are sent as 2 (CSTOPB). Byte sizes
// below 5 and rates without a termios constant cannot be applied
// (E_INVALIDARG).

#include <termios.h>

#include <cstdint>
#include <string_view>

#include "platform/wintypes.h"

namespace tarnix {

constexpr uint8_t kParityNone = 0;
constexpr uint8_t kParityOdd = 1;
constexpr uint8_t kParityEven = 2;
constexpr uint8_t kParityMark = 3;
constexpr uint8_t kParitySpace = 4;

constexpr uint8_t kOneStopBit = 0;
constexpr uint8_t kOneAndHalfStopBits = 1;
constexpr uint8_t kTwoStopBits = 2;

enum class DtrControl : uint8_t { kDisable = 0, kEnable = 1, kHandshake = 2 };
enum class RtsControl : uint8_t { kDisable = 0, kEnable = 1, kHandshake = 2, kToggle = 3 };

struct CommState {
    uint32_t baudRate = 9600;
    uint8_t byteSize = 8;
    uint8_t parity = kParityNone;
    bool parityCheck = false;
    uint8_t stopBits = kOneStopBit;
    bool outX = false;  // honour XON/XOFF from the other side while sending
    bool inX = false;   // send XON/XOFF as the input queue fills
    bool outCtsFlow = false;
    bool outDsrFlow = false;
    bool dsrSensitivity = false;
    bool endlessTimeout = false;
    DtrControl dtrControl = DtrControl::kEnable;
    RtsControl rtsControl = RtsControl::kEnable;

    bool operator==(const CommState&) const = default;
};

// Applies a device-control string to `state`; on E_INVALIDARG the state is
// unchanged. An empty string (or only the port name) changes nothing.
HRESULT ParseCommSettings(std::string_view text, CommState* state);

// The termios speed constant of a rate; false when there is none.
bool BaudRateToSpeed(uint32_t baudRate, speed_t* speed);
// The rate of a termios speed constant; 0 when unknown.
uint32_t SpeedToBaudRate(speed_t speed);

// Puts `t` in raw mode with the state's rate, frame and flow control.
// E_INVALIDARG when the rate or byte size cannot be expressed.
HRESULT CommStateToTermios(const CommState& state, termios* t);
// Reads rate, frame and flow control from `t` into `state`; the parts
// termios does not hold keep their values.
void CommStateFromTermios(const termios& t, CommState* state);

// The device's current state (the parts termios holds) into `state`.
HRESULT ReadCommState(int fd, CommState* state);
// Sets the device to `state` at once and drives DTR and RTS where the
// device has those lines (devices without them, such as pseudo-terminals,
// ignore that part). Device errors come from errno.
HRESULT ApplyCommState(int fd, const CommState& state);

}  // namespace tarnix

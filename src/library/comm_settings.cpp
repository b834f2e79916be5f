#include "library/comm_settings.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "platform/win32_error.h"

namespace tarnix {

namespace {

// --- text helpers -------------------------------------------------------------

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool EqualsNoCase(std::string_view text, std::string_view lowerWord) {
    if (text.size() != lowerWord.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (Lower(text[i]) != lowerWord[i]) return false;
    }
    return true;
}

// A positive decimal number of at most nine digits.
std::optional<uint32_t> ParseNumber(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (!IsDigit(c)) return std::nullopt;
        value = value * 10 + uint32_t(c - '0');
    }
    return value;
}

// --- field values ---------------------------------------------------------------

// The classic two-digit abbreviations of the common rates.
constexpr std::pair<uint32_t, uint32_t> kRateAbbreviations[] = {
    {11, 110},  {15, 150},  {30, 300},  {60, 600},   {12, 1200},
    {24, 2400}, {48, 4800}, {96, 9600}, {19, 19200},
};

std::optional<uint32_t> ParseRate(std::string_view text) {
    const std::optional<uint32_t> value = ParseNumber(text);
    if (!value || *value == 0) return std::nullopt;
    for (const auto& [abbreviation, rate] : kRateAbbreviations) {
        if (*value == abbreviation) return rate;
    }
    return value;
}

std::optional<uint8_t> ParseParity(std::string_view text) {
    if (text.size() != 1) return std::nullopt;
    switch (Lower(text[0])) {
        case 'n':
            return kParityNone;
        case 'o':
            return kParityOdd;
        case 'e':
            return kParityEven;
        case 'm':
            return kParityMark;
        case 's':
            return kParitySpace;
        default:
            return std::nullopt;
    }
}

std::optional<uint8_t> ParseDataBits(std::string_view text) {
    if (text.size() != 1 || text[0] < '5' || text[0] > '8') return std::nullopt;
    return uint8_t(text[0] - '0');
}

std::optional<uint8_t> ParseStopBits(std::string_view text) {
    if (text == "1") return kOneStopBit;
    if (text == "1.5") return kOneAndHalfStopBits;
    if (text == "2") return kTwoStopBits;
    return std::nullopt;
}

std::optional<bool> ParseOnOff(std::string_view text) {
    if (EqualsNoCase(text, "on")) return true;
    if (EqualsNoCase(text, "off")) return false;
    return std::nullopt;
}

std::optional<DtrControl> ParseDtr(std::string_view text) {
    if (EqualsNoCase(text, "hs")) return DtrControl::kHandshake;
    const std::optional<bool> on = ParseOnOff(text);
    if (!on) return std::nullopt;
    return *on ? DtrControl::kEnable : DtrControl::kDisable;
}

std::optional<RtsControl> ParseRts(std::string_view text) {
    if (EqualsNoCase(text, "hs")) return RtsControl::kHandshake;
    if (EqualsNoCase(text, "tg")) return RtsControl::kToggle;
    const std::optional<bool> on = ParseOnOff(text);
    if (!on) return std::nullopt;
    return *on ? RtsControl::kEnable : RtsControl::kDisable;
}

void SetParity(uint8_t parity, CommState* state) {
    state->parity = parity;
    state->parityCheck = parity != kParityNone;
}

// Both forms start from flow control off.
void ClearFlowControl(CommState* state) {
    state->outX = state->inX = false;
    state->outCtsFlow = state->outDsrFlow = false;
}

// --- the two forms ----------------------------------------------------------------

// Removes a leading "COMn" or "COMn:"; false when the text starts like a
// port name but is not one.
bool StripPortName(std::string_view* text) {
    std::string_view rest = *text;
    if (rest.size() < 4 || !EqualsNoCase(rest.substr(0, 3), "com") || !IsDigit(rest[3])) {
        return true;
    }
    size_t end = 3;
    while (end < rest.size() && IsDigit(rest[end])) ++end;
    const std::optional<uint32_t> port = ParseNumber(rest.substr(3, end - 3));
    if (!port || *port == 0 || *port > 255) return false;
    if (end < rest.size()) {
        if (rest[end] == ':') {
            ++end;
        } else if (!IsBlank(rest[end])) {
            return false;
        }
    }
    *text = rest.substr(end);
    return true;
}

bool ParseShortForm(std::string_view text, CommState* state) {
    std::string_view fields[5];
    size_t count = 0;
    for (;;) {
        if (count == 5) return false;
        const size_t comma = text.find(',');
        fields[count++] = Trim(text.substr(0, comma));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    ClearFlowControl(state);
    state->dtrControl = DtrControl::kEnable;
    state->rtsControl = RtsControl::kEnable;

    bool slowRate = false;
    if (!fields[0].empty()) {
        const std::optional<uint32_t> rate = ParseRate(fields[0]);
        if (!rate) return false;
        state->baudRate = *rate;
        slowRate = *rate == 110;
    }
    if (!fields[1].empty()) {
        const std::optional<uint8_t> parity = ParseParity(fields[1]);
        if (!parity) return false;
        SetParity(*parity, state);
    }
    if (!fields[2].empty()) {
        const std::optional<uint8_t> bits = ParseDataBits(fields[2]);
        if (!bits) return false;
        state->byteSize = *bits;
    }
    if (!fields[3].empty()) {
        const std::optional<uint8_t> stop = ParseStopBits(fields[3]);
        if (!stop) return false;
        state->stopBits = *stop;
    } else if (slowRate) {
        state->stopBits = kTwoStopBits;
    }
    if (fields[4].empty()) return true;
    if (EqualsNoCase(fields[4], "x")) {
        state->outX = state->inX = true;
        return true;
    }
    if (EqualsNoCase(fields[4], "p")) {
        state->outCtsFlow = state->outDsrFlow = true;
        state->dtrControl = DtrControl::kHandshake;
        state->rtsControl = RtsControl::kHandshake;
        return true;
    }
    return false;
}

template <class T>
bool Assign(std::optional<T> value, T* field) {
    if (!value) return false;
    *field = *value;
    return true;
}

bool ApplyKeyword(std::string_view key, std::string_view value, CommState* state, bool* slowRate,
                  bool* stopGiven) {
    if (EqualsNoCase(key, "baud")) {
        if (!Assign(ParseRate(value), &state->baudRate)) return false;
        *slowRate = state->baudRate == 110;
        return true;
    }
    if (EqualsNoCase(key, "parity")) {
        const std::optional<uint8_t> parity = ParseParity(value);
        if (!parity) return false;
        SetParity(*parity, state);
        return true;
    }
    if (EqualsNoCase(key, "data")) return Assign(ParseDataBits(value), &state->byteSize);
    if (EqualsNoCase(key, "stop")) {
        *stopGiven = true;
        return Assign(ParseStopBits(value), &state->stopBits);
    }
    if (EqualsNoCase(key, "to")) return Assign(ParseOnOff(value), &state->endlessTimeout);
    if (EqualsNoCase(key, "xon")) {
        if (!Assign(ParseOnOff(value), &state->outX)) return false;
        state->inX = state->outX;
        return true;
    }
    if (EqualsNoCase(key, "odsr")) return Assign(ParseOnOff(value), &state->outDsrFlow);
    if (EqualsNoCase(key, "octs")) return Assign(ParseOnOff(value), &state->outCtsFlow);
    if (EqualsNoCase(key, "idsr")) return Assign(ParseOnOff(value), &state->dsrSensitivity);
    if (EqualsNoCase(key, "dtr")) return Assign(ParseDtr(value), &state->dtrControl);
    if (EqualsNoCase(key, "rts")) return Assign(ParseRts(value), &state->rtsControl);
    return false;
}

// Splits off the next "key=value" (blanks allowed around '='); false when
// the text does not start with one.
bool NextKeyword(std::string_view* text, std::string_view* key, std::string_view* value) {
    std::string_view rest = Trim(*text);
    const size_t keyEnd = rest.find_first_of("= \t");
    if (keyEnd == 0 || keyEnd == std::string_view::npos) return false;
    *key = rest.substr(0, keyEnd);
    rest = Trim(rest.substr(keyEnd));
    if (rest.empty() || rest.front() != '=') return false;
    rest = Trim(rest.substr(1));
    const size_t valueEnd = rest.find_first_of(" \t");
    *value = rest.substr(0, valueEnd);
    if (value->empty() || value->find('=') != std::string_view::npos) return false;
    *text = valueEnd == std::string_view::npos ? std::string_view() : rest.substr(valueEnd);
    return true;
}

bool ParseKeywordForm(std::string_view text, CommState* state) {
    ClearFlowControl(state);
    bool slowRate = false;
    bool stopGiven = false;
    while (!Trim(text).empty()) {
        std::string_view key;
        std::string_view value;
        if (!NextKeyword(&text, &key, &value)) return false;
        if (!ApplyKeyword(key, value, state, &slowRate, &stopGiven)) return false;
    }
    if (slowRate && !stopGiven) state->stopBits = kTwoStopBits;
    return true;
}

// --- termios ----------------------------------------------------------------------

struct SpeedEntry {
    uint32_t rate;
    speed_t speed;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

tcflag_t SizeFlag(uint8_t byteSize) {
    switch (byteSize) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

uint8_t ByteSizeOf(tcflag_t cflag) {
    switch (cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

tcflag_t ParityFlags(uint8_t parity) {
    switch (parity) {
        case kParityOdd:
            return PARENB | PARODD;
        case kParityEven:
            return PARENB;
        case kParityMark:
            return PARENB | CMSPAR | PARODD;
        case kParitySpace:
            return PARENB | CMSPAR;
        default:
            return 0;
    }
}

uint8_t ParityOf(tcflag_t cflag) {
    if (!(cflag & PARENB)) return kParityNone;
    const bool odd = cflag & PARODD;
    if (cflag & CMSPAR) return odd ? kParityMark : kParitySpace;
    return odd ? kParityOdd : kParityEven;
}

// Best effort: devices without modem lines refuse these requests.
void SetModemLine(int fd, int line, bool on) {
    ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

}  // namespace

HRESULT ParseCommSettings(std::string_view text, CommState* state) {
    std::string_view rest = Trim(text);
    if (!StripPortName(&rest)) return E_INVALIDARG;
    rest = Trim(rest);
    if (rest.empty()) return S_OK;
    CommState changed = *state;
    const bool keywords = rest.find('=') != std::string_view::npos;
    if (!(keywords ? ParseKeywordForm(rest, &changed) : ParseShortForm(rest, &changed))) {
        return E_INVALIDARG;
    }
    *state = changed;
    return S_OK;
}

bool BaudRateToSpeed(uint32_t baudRate, speed_t* speed) {
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.rate == baudRate) {
            *speed = entry.speed;
            return true;
        }
    }
    return false;
}

uint32_t SpeedToBaudRate(speed_t speed) {
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.speed == speed) return entry.rate;
    }
    return 0;
}

HRESULT CommStateToTermios(const CommState& state, termios* t) {
    speed_t speed;
    if (!BaudRateToSpeed(state.baudRate, &speed)) return E_INVALIDARG;
    if (state.byteSize < 5 || state.byteSize > 8) return E_INVALIDARG;
    cfmakeraw(t);
    cfsetispeed(t, speed);
    cfsetospeed(t, speed);

    t->c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t->c_cflag |= CREAD | CLOCAL | SizeFlag(state.byteSize) | ParityFlags(state.parity);
    if (state.stopBits != kOneStopBit) t->c_cflag |= CSTOPB;
    if (state.outCtsFlow || state.rtsControl == RtsControl::kHandshake) t->c_cflag |= CRTSCTS;

    t->c_iflag &= ~tcflag_t(INPCK | IGNPAR | IXON | IXOFF | IXANY);
    if (state.parityCheck && state.parity != kParityNone) t->c_iflag |= INPCK;
    if (state.outX) t->c_iflag |= IXON;
    if (state.inX) t->c_iflag |= IXOFF;

    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
    return S_OK;
}

void CommStateFromTermios(const termios& t, CommState* state) {
    const uint32_t rate = SpeedToBaudRate(cfgetospeed(&t));
    if (rate != 0) state->baudRate = rate;
    state->byteSize = ByteSizeOf(t.c_cflag);
    state->parity = ParityOf(t.c_cflag);
    state->parityCheck = state->parity != kParityNone && (t.c_iflag & INPCK);
    state->stopBits = (t.c_cflag & CSTOPB) ? kTwoStopBits : kOneStopBit;
    state->outX = t.c_iflag & IXON;
    state->inX = t.c_iflag & IXOFF;
    const bool hardwareFlow = t.c_cflag & CRTSCTS;
    state->outCtsFlow = hardwareFlow;
    if (hardwareFlow) {
        state->rtsControl = RtsControl::kHandshake;
    } else if (state->rtsControl == RtsControl::kHandshake) {
        state->rtsControl = RtsControl::kEnable;
    }
}

HRESULT ReadCommState(int fd, CommState* state) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return ErrnoStatus();
    CommStateFromTermios(t, state);
    return S_OK;
}

HRESULT ApplyCommState(int fd, const CommState& state) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return ErrnoStatus();
    const HRESULT hr = CommStateToTermios(state, &t);
    if (FAILED(hr)) return hr;
    if (tcsetattr(fd, TCSANOW, &t) != 0) return ErrnoStatus();
    // Without DTR/DSR handshaking or RTS toggling here, both lines are
    // simply held: down when disabled, up otherwise.
    SetModemLine(fd, TIOCM_DTR, state.dtrControl != DtrControl::kDisable);
    if (state.rtsControl != RtsControl::kHandshake) {
        SetModemLine(fd, TIOCM_RTS, state.rtsControl != RtsControl::kDisable);
    }
    return S_OK;
}

}  // namespace tarnix

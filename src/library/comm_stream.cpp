#include "library/comm_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "automation/bstr.h"
#include "automation/library_ids.h"
#include "automation/variant.h"
#include "platform/codepage.h"
#include "platform/win32_error.h"

namespace tarnix {

namespace {

// A port another opener holds reads as "access denied", as scripts expect.
HRESULT PortBusy() {
    SetLastError(ERROR_ACCESS_DENIED);
    return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
}

// The end of a call's time-out. The stored value counts milliseconds as an
// unsigned number; 0 means no limit.
class Deadline {
public:
    explicit Deadline(LONG timeoutMs)
        : unlimited_(timeoutMs == 0),
          end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(uint32_t(timeoutMs))) {}

    // The poll time-out for the time left: -1 without limit, 0 when over.
    int PollTimeout() const {
        if (unlimited_) return -1;
        const auto left = end_ - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return 0;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return ms > 0x7FFFFFFF ? 0x7FFFFFFF : int(ms);
    }

private:
    bool unlimited_;
    std::chrono::steady_clock::time_point end_;
};

enum class WaitResult { kReady, kTimedOut, kFailed };

// Waits until the descriptor is ready for `events`, the deadline passes or
// the device fails (hang-up, error): then `*status` holds the failure.
WaitResult WaitFor(int fd, short events, const Deadline& deadline, HRESULT* status) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, deadline.PollTimeout());
        if (n < 0) {
            if (errno == EINTR) continue;
            *status = ErrnoStatus(errno);
            return WaitResult::kFailed;
        }
        if (n == 0) return WaitResult::kTimedOut;
        if (p.revents & events) return WaitResult::kReady;
        *status = ErrnoStatus((p.revents & POLLNVAL) ? EBADF : EIO);
        return WaitResult::kFailed;
    }
}

// The text of a settings argument; false when it is missing or empty.
HRESULT SettingsText(const VARIANT& settings, std::string* text) {
    if (IsMissingArgument(settings)) return S_FALSE;
    Variant converted;
    HRESULT hr = VariantChangeType(&converted, &settings, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    const std::u16string_view view = BstrView(converted.bstrVal);
    if (view.empty()) return S_FALSE;
    *text = Utf16ToUtf8(view);
    return S_OK;
}

}  // namespace

InterfaceTable CommStreamObject::Table() {
    using C = CommStreamObject;
    return {u"ICommStream",
            iid::ICommStream,
            {
                PropGet(u"BaudRate", 101, &C::GetBaudRate),
                PropPut(u"BaudRate", 101, &C::PutBaudRate),
                PropGet(u"DataBits", 102, &C::GetDataBits),
                PropPut(u"DataBits", 102, &C::PutDataBits),
                PropGet(u"Handshaking", 103, &C::GetHandshaking),
                PropPut(u"Handshaking", 103, &C::PutHandshaking),
                PropGet(u"Parity", 104, &C::GetParity),
                PropPut(u"Parity", 104, &C::PutParity),
                PropGet(u"ReadTimeout", 105, &C::GetReadTimeout),
                PropPut(u"ReadTimeout", 105, &C::PutReadTimeout),
                PropGet(u"StopBits", 106, &C::GetStopBits),
                PropPut(u"StopBits", 106, &C::PutStopBits),
                PropGet(u"WriteTimeout", 107, &C::GetWriteTimeout),
                PropPut(u"WriteTimeout", 107, &C::PutWriteTimeout),
                Method(u"Config", 108, &C::Config, Optional(1)),
                Method(u"Open", 109, &C::OpenPort, Optional(1)),
            }};
}

std::string CommStreamObject::DevicePath(int port) {
    if (port < 1) return {};
    const std::string variable = "TARNIX_COM" + std::to_string(port);
    const char* named = std::getenv(variable.c_str());
    if (named && *named) return named;
    return "/dev/ttyS" + std::to_string(port - 1);
}

CommStreamObject::~CommStreamObject() {
    ReleaseExclusive();
}

// --- opening and settings ---------------------------------------------------------

HRESULT CommStreamObject::OpenPort(SHORT port, const VARIANT& settings) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    HRESULT hr = Close();
    if (FAILED(hr)) return hr;
    const std::string path = DevicePath(port);
    if (path.empty()) return E_INVALIDARG;

    // Non-blocking: every wait goes through poll with the port's time-outs.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == EBUSY ? PortBusy() : ErrnoStatus(errno);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? PortBusy() : ErrnoStatus(err);
    }
    CommState state;
    hr = ReadCommState(fd, &state);
    if (FAILED(hr)) {
        close(fd);
        return hr;
    }
    // Keeps other openers out; administrators pass it, the lock above not.
    ioctl(fd, TIOCEXCL);
    UseFileDescriptor(fd, kStreamTypeClosed);
    state_ = state;
    readTimeout_ = writeTimeout_ = 0;
    // A string that cannot be applied leaves no port open.
    hr = ApplySettings(settings);
    if (FAILED(hr)) {
        Close();
        return hr;
    }
    return S_OK;
}

HRESULT CommStreamObject::Config(const VARIANT& settings) {
    OwnershipGuard guard(*this);
    HRESULT hr = Enter(guard);
    if (FAILED(hr)) return hr;
    hr = ApplySettings(settings);
    return hr == S_FALSE ? E_NOTIMPL : hr;  // no settings dialog here
}

HRESULT CommStreamObject::ApplySettings(const VARIANT& settings) {
    std::string text;
    HRESULT hr = SettingsText(settings, &text);
    if (hr != S_OK) return hr;
    CommState changed = state_;
    hr = ParseCommSettings(text, &changed);
    if (FAILED(hr)) return hr;
    return ApplyState(changed);
}

HRESULT CommStreamObject::ApplyState(const CommState& changed) {
    const HRESULT hr = ApplyCommState(descriptor(), changed);
    if (SUCCEEDED(hr)) state_ = changed;
    return hr;
}

HRESULT CommStreamObject::Enter(OwnershipGuard& guard) const {
    if (FAILED(guard.status())) return guard.status();
    return descriptor() < 0 ? E_HANDLE : S_OK;
}

void CommStreamObject::ReleaseExclusive() {
    if (descriptor() >= 0) ioctl(descriptor(), TIOCNXCL);
}

void CommStreamObject::CloseDevice() {
    // The exclusive mode belongs to the terminal, not to this descriptor:
    // drop it, or the device stays closed to others while it is open
    // elsewhere.
    ReleaseExclusive();
    StreamObject::CloseDevice();
}

// --- properties --------------------------------------------------------------------

HRESULT CommStreamObject::GetBaudRate(SHORT* rate) {
    if (!rate) return E_POINTER;
    *rate = 0;
    OwnershipGuard guard(*this);
    const HRESULT hr = Enter(guard);
    if (FAILED(hr)) return hr;
    *rate = SHORT(uint16_t(state_.baudRate));
    return S_OK;
}

HRESULT CommStreamObject::PutBaudRate(SHORT rate) {
    OwnershipGuard guard(*this);
    const HRESULT hr = Enter(guard);
    if (FAILED(hr)) return hr;
    CommState changed = state_;
    changed.baudRate = uint16_t(rate);
    return ApplyState(changed);
}

HRESULT CommStreamObject::GetDataBits(SHORT* bits) {
    if (!bits) return E_POINTER;
    *bits = 0;
    OwnershipGuard guard(*this);
    const HRESULT hr = Enter(guard);
    if (FAILED(hr)) return hr;
    *bits = state_.byteSize;
    return S_OK;
}

HRESULT CommStreamObject::PutDataBits(SHORT bits) {
    OwnershipGuard guard(*this);
    const HRESULT hr = Enter(guard);
    if (FAILED(hr)) return hr;
    if (bits < 0 || bits > 8) return E_INVALIDARG;
    CommState changed = state_;
    changed.byteSize = uint8_t(bits);
    return ApplyState(changed);
}

HRESULT CommStreamObject::GetHandshaking(SHORT* mode) {
    if (!mode) return E_POINTER;
    *mode = 0;
    OwnershipGuard guard(*this);
    const HRESULT hr = Enter(guard);
    if (FAILED(hr)) return hr;
    *mode = SHORT(((state_.outX || state_.inX) ? 1 : 0) | (state_.outCtsFlow ? 2 : 0));
    return S_OK;
}

HRESULT CommStreamObject::PutHandshaking(SHORT mode) {
    OwnershipGuard guard(*this);
    const HRESULT hr = Enter(guard);
    if (FAILED(hr)) return hr;
    if (mode < 0 || mode > 3) return E_INVALIDARG;
    CommState changed = state_;
    changed.outX = changed.inX = (mode & 1) != 0;
    changed.outCtsFlow = (mode & 2) != 0;
    changed.rtsControl = (mode & 2) ? RtsControl::kHandshake : RtsControl::kDisable;
    return ApplyState(changed);
}

HRESULT CommStreamObject::GetParity(SHORT* parity) {
    if (!parity) return E_POINTER;
    *parity = 0;
    OwnershipGuard guard(*this);
    const HRESULT hr = Enter(guard);
    if (FAILED(hr)) return hr;
    *parity = state_.parityCheck ? state_.parity : 0;
    return S_OK;
}

HRESULT CommStreamObject::PutParity(SHORT parity) {
    OwnershipGuard guard(*this);
    const HRESULT hr = Enter(guard);
    if (FAILED(hr)) return hr;
    if (parity < kParityNone || parity > kParitySpace) return E_INVALIDARG;
    CommState changed = state_;
    changed.parity = uint8_t(parity);
    changed.parityCheck = parity != kParityNone;
    return ApplyState(changed);
}

HRESULT CommStreamObject::GetStopBits(SHORT* stopBits) {
    if (!stopBits) return E_POINTER;
    *stopBits = 0;
    OwnershipGuard guard(*this);
    const HRESULT hr = Enter(guard);
    if (FAILED(hr)) return hr;
    *stopBits = state_.stopBits;
    return S_OK;
}

HRESULT CommStreamObject::PutStopBits(SHORT stopBits) {
    OwnershipGuard guard(*this);
    const HRESULT hr = Enter(guard);
    if (FAILED(hr)) return hr;
    if (stopBits < kOneStopBit || stopBits > kTwoStopBits) return E_INVALIDARG;
    CommState changed = state_;
    changed.stopBits = uint8_t(stopBits);
    return ApplyState(changed);
}

HRESULT CommStreamObject::GetReadTimeout(LONG* ms) {
    if (!ms) return E_POINTER;
    *ms = 0;
    OwnershipGuard guard(*this);
    const HRESULT hr = Enter(guard);
    if (FAILED(hr)) return hr;
    *ms = readTimeout_;
    return S_OK;
}

HRESULT CommStreamObject::PutReadTimeout(LONG ms) {
    OwnershipGuard guard(*this);
    const HRESULT hr = Enter(guard);
    if (FAILED(hr)) return hr;
    readTimeout_ = ms;
    return S_OK;
}

HRESULT CommStreamObject::GetWriteTimeout(LONG* ms) {
    if (!ms) return E_POINTER;
    *ms = 0;
    OwnershipGuard guard(*this);
    const HRESULT hr = Enter(guard);
    if (FAILED(hr)) return hr;
    *ms = writeTimeout_;
    return S_OK;
}

HRESULT CommStreamObject::PutWriteTimeout(LONG ms) {
    OwnershipGuard guard(*this);
    const HRESULT hr = Enter(guard);
    if (FAILED(hr)) return hr;
    writeTimeout_ = ms;
    return S_OK;
}

// --- IBaseStream members a serial port does not have ---------------------------

// --- device operations ------------------------------------------------------------

HRESULT CommStreamObject::DeviceRead(void* buffer, ULONG size, ULONG* read) {
    if (read) *read = 0;
    const int fd = descriptor();
    if (fd < 0) return E_HANDLE;
    auto* bytes = static_cast<uint8_t*>(buffer);
    const Deadline deadline(readTimeout_);
    ULONG got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, bytes + got, size - got);
        if (n > 0) {
            got += ULONG(n);
            continue;  // take whatever else is already there
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return ErrnoStatus(errno);
        if (n == 0 && got == 0) return ErrnoStatus(EIO);  // the line hung up
        if (got > 0) break;                               // some came and no more is waiting
        HRESULT status = S_OK;
        const WaitResult wait = WaitFor(fd, POLLIN, deadline, &status);
        if (wait == WaitResult::kTimedOut) return kStreamTimeoutStatus;
        if (wait == WaitResult::kFailed) return status;
    }
    if (read) *read = got;
    return got < size ? S_FALSE : S_OK;
}

HRESULT CommStreamObject::DeviceWrite(const void* buffer, ULONG size, ULONG* written) {
    if (written) *written = 0;
    const int fd = descriptor();
    if (fd < 0) return E_HANDLE;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const Deadline deadline(writeTimeout_);
    ULONG done = 0;
    HRESULT status = S_OK;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n > 0) {
            done += ULONG(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            status = ErrnoStatus(errno);
            break;
        }
        const WaitResult wait = WaitFor(fd, POLLOUT, deadline, &status);
        if (wait == WaitResult::kTimedOut) status = kStreamTimeoutStatus;
        if (wait != WaitResult::kReady) break;
    }
    if (written) *written = done;
    return status;
}

}  // namespace tarnix

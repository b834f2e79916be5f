#pragma once
// "Tarnix.Comm" (ICommStream): a serial port as a stream.
//
// Port n is the device /dev/ttyS(n-1), unless the environment variable
// TARNIX_COMn names another device (a USB adapter, a pseudo-terminal). The
// port is opened for reading and writing, without becoming the controlling
// terminal, and exclusively: a second open of the same device, by this or
// another process, fails with HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED).
//
// The properties read and change the port state (comm_settings.h); every
// put reaches the device at once and leaves the state as it was when the
// device refuses it. Config and Open take device-control strings; there is
// no settings dialog here, so Config without a string gives E_NOTIMPL.
//
// Reads and writes wait with poll. A time-out of 0 waits without limit;
// otherwise it bounds the whole call, in milliseconds read as an unsigned
// count (so -1 is about 49 days). A read returns as soon as some bytes came
// and no more are waiting (S_FALSE when fewer than asked); a read or write
// that moves no byte in time gives kStreamTimeoutStatus, and so does a write
// that could not finish in time. A line that hung up gives the error of EIO.
//
// The device's driver may hold less than it is given (a pseudo-terminal
// keeps 8 data bits and no parity whatever it is told); the properties show
// the state as set.

#include <string>

#include "library/comm_settings.h"
#include "library/stream_core.h"

namespace tarnix {

class CommStreamObject final : public TableObject<CommStreamObject, StreamObject> {
public:
    CommStreamObject() : TableObject(StreamDevice::kSequential) {}
    static InterfaceTable Table();  // ICommStream, member numbers 101..109

    // --- ICommStream members (E_HANDLE while no port is open) ---------------
    HRESULT GetBaudRate(SHORT* rate);  // the low 16 bits of the rate
    HRESULT PutBaudRate(SHORT rate);  // the 16 bits unsigned; rates without a termios constant fail
    HRESULT GetDataBits(SHORT* bits);
    HRESULT PutDataBits(SHORT bits);  // 0..8, else E_INVALIDARG; below 5 the device refuses
    HRESULT GetHandshaking(SHORT* mode);
    HRESULT PutHandshaking(SHORT mode);  // bit 0 XON/XOFF, bit 1 CTS/RTS
    HRESULT GetParity(SHORT* parity);
    HRESULT PutParity(SHORT parity);  // 0..4
    HRESULT GetReadTimeout(LONG* ms);
    HRESULT PutReadTimeout(LONG ms);
    HRESULT GetStopBits(SHORT* stopBits);
    HRESULT PutStopBits(SHORT stopBits);  // 0..2
    HRESULT GetWriteTimeout(LONG* ms);
    HRESULT PutWriteTimeout(LONG ms);
    HRESULT Config(const VARIANT& settings);
    HRESULT OpenPort(SHORT port, const VARIANT& settings);  // "Open"

    // The device path of port `port` (see above); empty for ports below 1.
    static std::string DevicePath(int port);
    // C++ access to the state the properties show.
    const CommState& state() const { return state_; }

protected:
    ~CommStreamObject() override;

    HRESULT DeviceRead(void* buffer, ULONG size, ULONG* read) override;
    HRESULT DeviceWrite(const void* buffer, ULONG size, ULONG* written) override;
    void CloseDevice() override;

private:
    // Applies `changed` to the open port; the state changes only on success.
    HRESULT ApplyState(const CommState& changed);
    // Applies a settings argument that is a non-empty string (S_FALSE when
    // it is missing, empty or EMPTY).
    HRESULT ApplySettings(const VARIANT& settings);
    // Common start of every member: ownership, then an open port.
    HRESULT Enter(OwnershipGuard& guard) const;
    // Lets others open the terminal again once this descriptor is gone.
    void ReleaseExclusive();

    CommState state_;
    LONG readTimeout_ = 0;
    LONG writeTimeout_ = 0;
};

}  // namespace tarnix

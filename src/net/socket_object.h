#pragma once
// "Tarnix.Socket" (ISocket): a TCP connection or listening socket as a stream.
//
// The socket is a sequential stream device, so ReadLine, WriteLine,
// WriteBlankLines, Read, Write and Close are the stream core's own: lines end
// with CR, LF or either pair, and a terminator that ends a received block stays
// pending until the next block shows whether its partner follows.
//
// The descriptor is non-blocking; every wait goes through poll bounded by
// Timeout (milliseconds, 0 waits without limit), so the script sees blocking
// calls that still give up. A read that waits too long gives
// kStreamTimeoutStatus; the end of the connection ends the data. Every socket
// made here has SO_KEEPALIVE on; writes never raise SIGPIPE (MSG_NOSIGNAL).
//
// Addresses are IPv4 or IPv6: Connect takes a literal of either family or a
// host name (every resolved address is tried in turn); Listen takes a literal
// or an empty string (every local address, both families where the system
// allows). Resolve gives the first address of a name as text.

#include <sys/socket.h>

#include <memory>
#include <string>

#include "library/stream_core.h"

namespace tarnix {

class SocketObject final : public TableObject<SocketObject, StreamObject> {
public:
    SocketObject() : TableObject(StreamDevice::kSequential) {}
    static InterfaceTable Table();  // ISocket, member numbers 101..116

    // --- ISocket members ----------------------------------------------------------
    HRESULT Connect(BSTR host, LONG port, LONG* result);  // 0, or -1 on failure
    HRESULT Listen(BSTR address, LONG port, LONG* result);
    HRESULT Accept(IDispatch** connection);  // Nothing when accepting fails
    HRESULT BinaryRead(LONG count, VARIANT* bytes);
    HRESULT BinaryWrite(const VARIANT& data);
    HRESULT WriteString(BSTR text);  // "Write"
    // Echo sends every block a read receives back to the peer (interactive
    // line protocols); ReadPassword reads one line without echo, then sends
    // CR LF when Echo is on.
    HRESULT GetEcho(bool* on);
    HRESULT PutEcho(bool on);
    HRESULT ReadPassword(BSTR* line);
    HRESULT Resolve(BSTR name, BSTR* address);  // empty when the name doesn't resolve
    HRESULT GetCookie(VARIANT* value);
    HRESULT PutCookie(const VARIANT& value);
    HRESULT GetLocalAddress(BSTR* address);
    HRESULT GetLocalPort(LONG* port);
    HRESULT GetRemoteAddress(BSTR* address);
    HRESULT GetRemotePort(LONG* port);
    HRESULT GetEof(bool* atEnd);
    HRESULT PutTimeout(LONG ms);
    HRESULT GetTimeout(LONG* ms);

    // Takes ownership of a connected descriptor (accepted connections,
    // socketpairs in tests); it is made non-blocking.
    void Adopt(int fd);

    // --- connections of a server ---------------------------------------------------
    // What a server keeps about one of its connections (its per-address
    // count, its list of connections). The socket owns it and releases it
    // when it closes, before the descriptor is closed, and when it is
    // destroyed; a new one replaces (and releases) the old.
    class ServerLink {
    public:
        virtual ~ServerLink() = default;
    };
    void SetServerLink(std::unique_ptr<ServerLink> link);
    ServerLink* serverLink() const { return serverLink_.get(); }
    // The C++ object behind a script's socket (with a reference), or null.
    static ComPtr<SocketObject> FromDispatch(IDispatch* object);
    int descriptorForServer() const { return descriptor(); }
    // One read, without waiting, of the bytes that arrived into the
    // read-ahead buffer, which the next reads consume first: the bytes read,
    // 0 when the peer ended the connection (or it failed), -1 when nothing
    // has arrived after all.
    LONG ReadArrivedBytes();
    uint32_t BufferedBytes() const { return UnreadBytes(); }

protected:
    ~SocketObject() override = default;

    HRESULT DeviceRead(void* buffer, ULONG size, ULONG* read) override;
    HRESULT DeviceWrite(const void* buffer, ULONG size, ULONG* written) override;
    HRESULT DeviceAtEnd(bool* atEnd) override;
    void CloseDevice() override;
    void* FindInterface(REFIID riid) override;
    uint32_t ReadAheadSize() const override { return 4096; }

private:
    // Waits until the descriptor is ready for `events` or Timeout passes.
    HRESULT WaitReady(short events) const;
    HRESULT AddressOf(bool peer, BSTR* address, LONG* port);
    void SendAll(const void* bytes, size_t size);

    LONG timeoutMs_ = 0;
    bool echo_ = false;
    Variant cookie_;
    std::unique_ptr<ServerLink> serverLink_;
    bool noWait_ = false;      // set while ReadArrivedBytes reads
    bool wouldBlock_ = false;  // the last read found nothing without waiting
};

// Registers "Tarnix.Socket" (once per process).
void RegisterSocketClass();

}  // namespace tarnix

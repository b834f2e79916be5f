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
// TLS: SSLConnect (client) and SSLAccept (server, with the pair that
// Shell.LoadPrivateKey loaded) attach an OpenSSL session; from then on every
// read and write goes through it, until SSLClose drops it. A client checks
// the server's certificate against the trusted store and the host name given
// to Connect unless VerifyPeer is False (tls_context.h has the settings). A
// handshake is bounded by Timeout, or by kDefaultHandshakeMs when Timeout is
// 0, so a silent peer can't hold it for ever. Why the last TLS step failed is
// in LastError.
//
// ReadLine gives up on a line longer than TARNIX_SOCKET_LINE_LIMIT bytes
// (default 1 MiB): it raises an error and closes the connection, so a peer
// that never ends a line can't grow the memory without bound.
//
// Addresses are IPv4 or IPv6: Connect takes a literal of either family or a
// host name (every resolved address is tried in turn); Listen takes a literal
// or an empty string (every local address, both families where the system
// allows). Resolve gives the first address of a name as text.

#include <openssl/types.h>
#include <sys/socket.h>

#include <string>

#include "library/stream_core.h"

namespace tarnix {

// A handshake waits at most this long when Timeout is 0 (milliseconds).
constexpr LONG kDefaultHandshakeMs = 30000;

// The longest line a socket's ReadLine takes: TARNIX_SOCKET_LINE_LIMIT, in
// bytes (default 1048576).
size_t SocketLineLimit();

class SocketObject final : public TableObject<SocketObject, StreamObject> {
public:
    SocketObject();
    static InterfaceTable Table();  // ISocket, member numbers 101..126

    // --- ISocket members ----------------------------------------------------------
    HRESULT Connect(BSTR host, LONG port, LONG* result);  // 0, or -1 on failure
    HRESULT Listen(BSTR address, LONG port, LONG* result);
    HRESULT Accept(IDispatch** connection);  // Nothing when accepting fails
    // The next accepted connection whose server handshake succeeds (the
    // others are dropped); Nothing when accepting fails or no pair is loaded.
    HRESULT SSLAccept(IDispatch** connection);
    HRESULT SSLConnect(LONG* result);  // 0, or -1 on failure
    HRESULT SSLClose();                // later reads and writes are plain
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
    HRESULT GetSocketHandle(LONG* handle);  // "Handle": -1 when closed
    HRESULT GetDataAvailable(LONG* count);  // unread bytes already received
    HRESULT GetVerifyPeer(bool* on);
    HRESULT PutVerifyPeer(bool on);
    HRESULT GetLastError(BSTR* text);  // why the last TLS step failed; empty if none

    // --- for the other network services -------------------------------------------
    // Client handshake on the open connection; serverName for SNI and the
    // host-name check (empty: the host given to Connect). Verification per
    // VerifyPeer. 0, or -1 on failure.
    LONG StartClientTls(const std::string& serverName);
    // Server handshake with the given context (nullptr: the process server
    // context). 0 or -1.
    LONG StartServerTls(SSL_CTX* context);
    void SetVerifyPeer(bool on) { verifyPeer_ = on; }
    bool IsSecure() const { return ssl_ != nullptr; }  // an SSL session is attached
    int Handle() const { return descriptor(); }       // descriptor, -1 when closed
    const std::string& LastTlsError() const { return lastError_; }

    // Takes ownership of a connected descriptor (accepted connections,
    // socketpairs in tests); it is made non-blocking.
    void Adopt(int fd);

protected:
    ~SocketObject() override;

    HRESULT DeviceRead(void* buffer, ULONG size, ULONG* read) override;
    HRESULT DeviceWrite(const void* buffer, ULONG size, ULONG* written) override;
    HRESULT DeviceAtEnd(bool* atEnd) override;
    void CloseDevice() override;
    uint32_t ReadAheadSize() const override { return 4096; }
    size_t LineLengthLimit() const override { return SocketLineLimit(); }

private:
    // Waits until the descriptor is ready for `events` or Timeout passes.
    HRESULT WaitReady(short events) const;
    HRESULT AddressOf(bool peer, BSTR* address, LONG* port);
    void SendAll(const void* bytes, size_t size);
    HRESULT AcceptSocket(ComPtr<SocketObject>* connection);
    // Attaches a session made from `context` and runs the handshake.
    LONG Handshake(SSL_CTX* context, bool client, const std::string& serverName);
    LONG HandshakeFailed(std::string reason);
    // Frees the session; `notify` sends the closing alert first.
    void DropSession(bool notify);
    HRESULT SecureRead(void* buffer, ULONG size, ULONG* read);
    HRESULT SecureWrite(const void* buffer, ULONG size, ULONG* written);
    bool SecureAtEnd();

    LONG timeoutMs_ = 0;
    SSL* ssl_ = nullptr;
    bool verifyPeer_ = true;
    std::string connectHost_;  // the host given to Connect, for the certificate check
    std::string lastError_;
    bool echo_ = false;
    Variant cookie_;
};

// Registers "Tarnix.Socket" (once per process).
void RegisterSocketClass();

}  // namespace tarnix

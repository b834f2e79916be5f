// "Tarnix.Socket": the TLS session of a connection (handshakes, reads and
// writes through OpenSSL on the non-blocking descriptor).
#include <arpa/inet.h>
#include <poll.h>

#include <chrono>
#include <climits>

#include "library/stream_core.h"
#include "net/socket_object.h"
#include "net/ssl_library.h"
#include "net/tls_context.h"
#include "platform/win32_error.h"

namespace tarnix {

namespace {

using Clock = std::chrono::steady_clock;

bool IsAddressLiteral(const std::string& host) {
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), address) == 1 ||
           inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Waits for `events` on `fd` until `deadline`; false when it passed first.
bool WaitUntil(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, int(std::min<long long>(left, INT_MAX)));
        if (n > 0) return true;  // ready, hung up or failed: the next call says which
        if (n < 0 && errno != EINTR) return false;
    }
}

// Prepares a client session: SNI for names, the name or address to check
// the certificate against, and the verification mode.
bool PrepareClient(const SslLibrary* ssl, SSL* session, const std::string& name, bool verify) {
    const bool literal = IsAddressLiteral(name);
    if (!name.empty() && !literal &&
        ssl->control(session, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                     const_cast<char*>(name.c_str())) != 1)
        return false;
    ssl->setVerify(session, verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    if (!verify) return true;
    if (literal) return ssl->parameterSetIp(ssl->verifyParameters(session), name.c_str()) == 1;
    return ssl->setHost(session, name.c_str()) == 1;
}

}  // namespace

// --- handshakes -------------------------------------------------------------------------

LONG SocketObject::StartClientTls(const std::string& serverName) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return -1;
    if (descriptor() < 0) return HandshakeFailed("the socket is not connected");
    if (ssl_) return 0;
    SSL_CTX* context = ProcessClientTlsContext();
    if (!context) return HandshakeFailed("libssl.so.3 could not be loaded");
    return Handshake(context, true, serverName.empty() ? connectHost_ : serverName);
}

LONG SocketObject::StartServerTls(SSL_CTX* context) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return -1;
    if (descriptor() < 0) return HandshakeFailed("the socket is not connected");
    if (ssl_) return 0;
    if (!context) context = ProcessServerTlsContext();
    if (!context)
        return HandshakeFailed("no certificate and private key are loaded (Shell.LoadPrivateKey)");
    return Handshake(context, false, {});
}

LONG SocketObject::HandshakeFailed(std::string reason) {
    lastError_ = std::move(reason);
    return -1;
}

// The session stays attached when the handshake fails: the connection must
// not go on in the clear after a failed attempt to secure it.
LONG SocketObject::Handshake(SSL_CTX* context, bool client, const std::string& serverName) {
    const SslLibrary* ssl = LoadSslLibrary();
    ssl->errorClear();
    lastError_.clear();
    if (client && verifyPeer_ && serverName.empty())
        return HandshakeFailed("no host name to check the server's certificate against");
    SSL* session = ssl->sessionNew(context);
    if (!session) return HandshakeFailed(TakeSslErrors(ssl));
    ssl_ = session;
    if (ssl->setFd(session, descriptor()) != 1 ||
        (client && !PrepareClient(ssl, session, serverName, verifyPeer_)))
        return HandshakeFailed(TakeSslErrors(ssl));
    const LONG limit = timeoutMs_ > 0 ? timeoutMs_ : kDefaultHandshakeMs;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit);
    for (;;) {
        const int rc = client ? ssl->connect(session) : ssl->accept(session);
        if (rc == 1) return 0;
        const int error = ssl->getError(session, rc);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (WaitUntil(descriptor(), error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
                continue;
            ssl->errorClear();
            return HandshakeFailed("the TLS handshake timed out after " + std::to_string(limit) +
                                   " ms");
        }
        const long verified = ssl->verifyResult(session);
        std::string reason = TakeSslErrors(ssl);
        if (client && verified != X509_V_OK)
            reason = std::string("certificate verify failed: ") + ssl->verifyErrorText(verified);
        else if (reason.empty())
            reason = "the peer closed the connection during the TLS handshake";
        return HandshakeFailed(std::move(reason));
    }
}

void SocketObject::DropSession(bool notify) {
    if (!ssl_) return;
    const SslLibrary* ssl = LoadSslLibrary();
    // One try only: the descriptor doesn't block, and a peer that doesn't
    // read its alert mustn't hold the close.
    if (notify) ssl->shutdown(ssl_);
    ssl->sessionFree(ssl_);
    ssl->errorClear();
    ssl_ = nullptr;
}

// --- script members -----------------------------------------------------------------------

HRESULT SocketObject::SSLConnect(LONG* result) {
    if (!result) return E_POINTER;
    *result = StartClientTls({});
    return S_OK;
}

HRESULT SocketObject::SSLAccept(IDispatch** connection) {
    if (!connection) return E_POINTER;
    *connection = nullptr;
    SSL_CTX* context = ProcessServerTlsContext();
    if (!context) {
        lastError_ = "no certificate and private key are loaded (Shell.LoadPrivateKey)";
        return S_OK;
    }
    for (;;) {
        ComPtr<SocketObject> socket;
        const HRESULT hr = AcceptSocket(&socket);
        if (FAILED(hr) || !socket) return hr;
        if (socket->StartServerTls(context) == 0) {
            *connection = static_cast<IDispatch*>(socket.Detach());
            return S_OK;
        }
        lastError_ = socket->lastError_;  // dropped; the next one may do better
    }
}

HRESULT SocketObject::SSLClose() {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    DropSession(false);
    return S_OK;
}

// --- reading and writing through the session ------------------------------------------------

HRESULT SocketObject::SecureRead(void* buffer, ULONG size, ULONG* read) {
    const SslLibrary* ssl = LoadSslLibrary();
    const int want = int(std::min<ULONG>(size, INT_MAX));
    for (;;) {
        const int n = ssl->read(ssl_, buffer, want);
        if (n > 0) {
            if (echo_) SendAll(buffer, size_t(n));
            if (read) *read = ULONG(n);
            return ULONG(n) < size ? S_FALSE : S_OK;
        }
        const int error = ssl->getError(ssl_, n);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            const HRESULT hr = WaitReady(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT);
            if (FAILED(hr)) return hr;
            continue;
        }
        // The closing alert, or a peer that went without one: the data ends.
        if (error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_SYSCALL) {
            ssl->errorClear();
            return S_FALSE;
        }
        lastError_ = TakeSslErrors(ssl);
        return ErrnoStatus(EPROTO);
    }
}

HRESULT SocketObject::SecureWrite(const void* buffer, ULONG size, ULONG* written) {
    const SslLibrary* ssl = LoadSslLibrary();
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    ULONG done = 0;
    while (done < size) {
        // A retry after WANT_* repeats the same bytes, as OpenSSL requires.
        const int piece = int(std::min<ULONG>(size - done, INT_MAX));
        const int n = ssl->write(ssl_, bytes + done, piece);
        if (n > 0) {
            done += ULONG(n);
            if (written) *written = done;
            continue;
        }
        const int error = ssl->getError(ssl_, n);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            const HRESULT hr = WaitReady(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT);
            if (FAILED(hr)) return hr;
            continue;
        }
        lastError_ = TakeSslErrors(ssl);
        return ErrnoStatus(error == SSL_ERROR_SYSCALL ? EPIPE : EPROTO);
    }
    return S_OK;
}

// Decrypted bytes waiting, or a record on the way, are data; a closing alert
// or a failed connection is the end.
bool SocketObject::SecureAtEnd() {
    const SslLibrary* ssl = LoadSslLibrary();
    if (ssl->pending(ssl_) > 0) return false;
    pollfd p{descriptor(), POLLIN, 0};
    const int ready = poll(&p, 1, 0);
    if (ready < 0) return true;
    if (ready == 0) return false;
    char probe = 0;
    const int n = ssl->peek(ssl_, &probe, 1);
    if (n > 0) return false;
    const int error = ssl->getError(ssl_, n);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return false;
    ssl->errorClear();
    return true;
}

}  // namespace tarnix

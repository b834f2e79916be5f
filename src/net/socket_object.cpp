// "Tarnix.Socket": TCP connections and listening sockets over the stream core.
#include "net/socket_object.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "automation/bstr.h"
#include "automation/library_ids.h"
#include "automation/variant.h"
#include "library/class_registration.h"
#include "net/tls_context.h"
#include "platform/win32_error.h"

namespace tarnix {

namespace {

// Trims spaces, tabs, CR and LF at both ends after conversion to the code page. Input that is all
// blanks gives an empty string.
std::string Trimmed(BSTR text) {
    std::string s = BstrToAcp(text);
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// A new non-blocking TCP socket of `family` with keep-alive on; -1 on failure.
int NewTcpSocket(int family) {
    // SOCK_NONBLOCK makes connect, recv and send return at once, so every wait goes through poll
    // with the object's timeout. SOCK_CLOEXEC keeps the descriptor out of programs started by
    // exec. A failure to set keep-alive is ignored.
    const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return -1;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    return fd;
}

// Waits for `fd` to be ready for `events`; timeoutMs 0 waits without limit.
HRESULT WaitFd(int fd, short events, LONG timeoutMs) {
    for (;;) {
        pollfd p{fd, events, 0};
        // A timeout of 0 or less becomes -1, which makes poll wait without limit. After EINTR the
        // wait starts again with the full timeout.
        const int n = poll(&p, 1, timeoutMs <= 0 ? -1 : int(timeoutMs));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ErrnoStatus(errno);
        // A zero result from poll means the time ran out with nothing ready.
        if (n == 0) return kStreamTimeoutStatus;
        return S_OK;  // ready, hung up or failed: the next call says which
    }
}

// Resolves `host` (a literal or a name) for TCP on `port`; passive for
// listening. The caller frees the list.
addrinfo* Lookup(const std::string& host, LONG port, bool passive) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Passive lookups take numeric addresses only, so a listener never waits on DNS. AI_ADDRCONFIG
    // returns only address families the host has configured.
    hints.ai_flags = passive ? (AI_PASSIVE | AI_NUMERICHOST) : AI_ADDRCONFIG;
    const std::string service = std::to_string(port);
    addrinfo* list = nullptr;
    // An empty host passes nullptr, which for a non-passive lookup resolves to the loopback
    // addresses. Any getaddrinfo error gives nullptr.
    if (getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &list) != 0)
        return nullptr;
    return list;
}

// The address part of a socket address as text ("%d.%d.%d.%d" for IPv4).
std::string AddressText(const sockaddr_storage& address) {
    // The zero-filled buffer fits either family, and it leaves the text empty for any other
    // family.
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text,
                  sizeof text);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        // A mapped IPv4 peer of a dual-stack listener reads as plain IPv4.
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
            inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    }
    return text;
}

LONG PortOf(const sockaddr_storage& address) {
    // The port is converted from network byte order. Families other than IPv4 and IPv6 give 0.
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

}  // namespace

// The members in the order of the classic member table; Close, ReadLine,
// WriteLine and WriteBlankLines are the stream core's.
InterfaceTable SocketObject::Table() {
    using C = SocketObject;
    // Dispatch ids run from 101 to 123. Cookie, Echo, Timeout and VerifyPeer each have a get and a
    // put under one id.
    return {u"ISocket",
            iid::ISocket,
            {
                Method(u"Connect", 101, &C::Connect),
                Method(u"Listen", 102, &C::Listen, Default(u""), Default(0)),
                Method(u"Accept", 103, &C::Accept),
                Method(u"SSLAccept", 104, &C::SSLAccept),
                Method(u"SSLConnect", 105, &C::SSLConnect),
                Method(u"SSLClose", 106, &C::SSLClose),
                Method(u"BinaryRead", 107, &C::BinaryRead),
                Method(u"ReadPassword", 108, &C::ReadPassword),
                Method(u"BinaryWrite", 109, &C::BinaryWrite),
                // Text in the stream's code page; the byte view is BinaryWrite.
                Method(u"Write", 110, &C::WriteString),
                Method(u"Resolve", 111, &C::Resolve),
                PropGet(u"Cookie", 112, &C::GetCookie),
                PropPut(u"Cookie", 112, &C::PutCookie),
                PropGet(u"LocalAddress", 113, &C::GetLocalAddress),
                PropGet(u"LocalPort", 114, &C::GetLocalPort),
                PropGet(u"Handle", 115, &C::GetSocketHandle),
                PropGet(u"RemoteAddress", 116, &C::GetRemoteAddress),
                PropGet(u"RemotePort", 117, &C::GetRemotePort),
                PropGet(u"dataAvailable", 118, &C::GetDataAvailable),
                PropGet(u"Echo", 119, &C::GetEcho),
                PropPut(u"Echo", 119, &C::PutEcho),
                PropGet(u"Eof", 120, &C::GetEof),
                PropGet(u"Timeout", 121, &C::GetTimeout),
                PropPut(u"Timeout", 121, &C::PutTimeout),
                PropGet(u"VerifyPeer", 122, &C::GetVerifyPeer),
                PropPut(u"VerifyPeer", 122, &C::PutVerifyPeer),
                PropGet(u"LastError", 123, &C::GetLastError),
            }};
}

size_t SocketLineLimit() {
    // The limit is computed once, on the first call, and C++ makes that initialization run once
    // even under concurrent calls. The variable must be a whole decimal number above zero with
    // nothing after it. "4096" gives 4096, while "4k", "0" or an empty value keep the default of
    // 1048576 bytes.
    static const size_t limit = [] {
        const char* given = std::getenv("TARNIX_SOCKET_LINE_LIMIT");
        if (given && *given) {
            char* end = nullptr;
            const unsigned long long v = std::strtoull(given, &end, 10);
            if (end && *end == '\0' && v > 0) return size_t(v);
        }
        return size_t(1) << 20;
    }();
    return limit;
}

SocketObject::SocketObject() : TableObject(StreamDevice::kSequential) {
    // Each object starts from the process default given by DefaultVerifyPeer. Later changes to
    // that default do not reach objects that already exist.
    verifyPeer_ = DefaultVerifyPeer();
}

// The core's destructor closes the descriptor; the session is freed here,
// without a closing alert, as a connection dropped by its owner.
SocketObject::~SocketObject() {
    DropSession(false);
}

void SocketObject::Adopt(int fd) {
    // O_NONBLOCK is set whatever the descriptor came with, because reads and writes wait through
    // poll. If F_GETFL fails, the flags are left as they are.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    UseFileDescriptor(fd, kStreamTypeClosed);
}

HRESULT SocketObject::WaitReady(short events) const {
    // Every wait uses the timeout as it stands at that moment.
    return WaitFd(descriptor(), events, timeoutMs_);
}

// --- opening ---------------------------------------------------------------------

HRESULT SocketObject::Connect(BSTR host, LONG port, LONG* result) {
    if (!result) return E_POINTER;
    *result = -1;
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    // Closing first ends any previous connection or listener. A failure of that close is returned,
    // and nothing more is done.
    HRESULT hr = Close();
    if (FAILED(hr)) return hr;
    // An out-of-range port is not an error: the call succeeds with result -1.
    if (port < 0 || port > 65535) return S_OK;
    connectHost_ = Trimmed(host);
    addrinfo* list = Lookup(connectHost_, port, false);
    if (!list) return S_OK;
    // Every address of the name in turn, as clients of dual-stack hosts expect.
    for (addrinfo* a = list; a; a = a->ai_next) {
        const int fd = NewTcpSocket(a->ai_family);
        if (fd < 0) continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // A non-blocking connect normally reports EINPROGRESS. The code then waits for the socket
        // to become writable and reads SO_ERROR for the outcome. A timeout or refusal moves on to
        // the next address, and each address gets its own full timeout, so three unreachable
        // addresses can take three timeouts.
        if (rc != 0 && errno == EINPROGRESS && SUCCEEDED(WaitFd(fd, POLLOUT, timeoutMs_))) {
            int err = 0;
            socklen_t len = sizeof err;
            rc = (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) ? 0 : -1;
        }
        if (rc == 0) {
            // The first address that connects is kept, and the remaining ones are not tried.
            Adopt(fd);
            *result = 0;
            break;
        }
        ::close(fd);
    }
    freeaddrinfo(list);
    return S_OK;
}

HRESULT SocketObject::Listen(BSTR address, LONG port, LONG* result) {
    if (!result) return E_POINTER;
    *result = -1;
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    HRESULT hr = Close();
    if (FAILED(hr)) return hr;
    if (port < 0 || port > 65535) return S_OK;
    // Literals only: a listener never waits on a name lookup. An empty
    // address takes IPv6 first, which also serves IPv4 where dual-stack is on.
    const std::string host = Trimmed(address);
    addrinfo* list = Lookup(host.empty() ? "::" : host, port, true);
    if (!list && host.empty()) list = Lookup("0.0.0.0", port, true);
    if (!list) return S_OK;
    for (addrinfo* a = list; a; a = a->ai_next) {
        const int fd = NewTcpSocket(a->ai_family);
        if (fd < 0) continue;
        const int on = 1;
        // SO_REUSEADDR lets a restarted listener bind the port while old connections on it are
        // still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Dual-stack is switched on only for the wildcard listener, so IPv4 clients reach it too.
        // A given IPv6 literal keeps the system's own setting.
        if (a->ai_family == AF_INET6 && host.empty()) {
            const int off = 0;
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        }
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
            Adopt(fd);
            *result = 0;
            break;
        }
        ::close(fd);
    }
    freeaddrinfo(list);
    return S_OK;
}

HRESULT SocketObject::Accept(IDispatch** connection) {
    if (!connection) return E_POINTER;
    *connection = nullptr;
    ComPtr<SocketObject> socket;
    const HRESULT hr = AcceptSocket(&socket);
    // Detach hands the reference made by AcceptSocket to the caller. When no connection came,
    // *connection stays null and the status is still returned.
    if (socket) *connection = static_cast<IDispatch*>(socket.Detach());
    return hr;
}

// The next connection, or none (S_OK) when accepting fails.
HRESULT SocketObject::AcceptSocket(ComPtr<SocketObject>* connection) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    for (;;) {
        // A closed listener yields no connection, with S_OK.
        if (descriptor() < 0) return S_OK;
        // accept4 makes the new descriptor non-blocking and close-on-exec in the same call.
        const int fd = accept4(descriptor(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            const int on = 1;
            setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
            ComPtr<SocketObject> socket = NewObject<SocketObject>();
            // The accepted connection inherits the listener's timeout and, set above, the same
            // keep-alive as outgoing sockets.
            socket->timeoutMs_ = timeoutMs_;
            socket->Adopt(fd);
            *connection = std::move(socket);
            return S_OK;
        }
        // EINTR and ECONNABORTED, a client gone before it was accepted, are retried at once.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return S_OK;  // closed or not listening
        // With nothing pending, the listener waits up to its timeout for a connection. A timeout
        // or poll failure returns S_OK with none, and with timeout 0 the wait has no limit.
        if (FAILED(WaitReady(POLLIN))) return S_OK;
    }
}

void SocketObject::CloseDevice() {
    // A peer told of the end by the closing alert can tell it from a cut.
    DropSession(true);
    // shutdown ends both directions of the connection before the core closes the descriptor.
    if (descriptor() >= 0) shutdown(descriptor(), SHUT_RDWR);
    // The cookie and echo are reset so a reused object starts its next connection without them.
    cookie_.Clear();
    echo_ = false;
    StreamObject::CloseDevice();
}

// --- reading and writing -----------------------------------------------------------

HRESULT SocketObject::DeviceRead(void* buffer, ULONG size, ULONG* read) {
    if (read) *read = 0;
    if (descriptor() < 0) return E_HANDLE;
    // With a TLS session, all reading goes through SecureRead instead of the raw descriptor.
    if (ssl_) return SecureRead(buffer, size, read);
    for (;;) {
        const ssize_t n = ::recv(descriptor(), buffer, size, 0);
        if (n > 0) {
            // An interactive peer sees what it typed: the whole block goes back.
            if (echo_) SendAll(buffer, size_t(n));
            if (read) *read = ULONG(n);
            // S_FALSE tells the stream core that fewer bytes came than were asked. Asking for 4096
            // and getting 10 gives *read 10 with S_FALSE.
            return ULONG(n) < size ? S_FALSE : S_OK;
        }
        // recv returning 0 is an orderly end. A reset connection below is also reported as an end,
        // not as an error.
        if (n == 0) return S_FALSE;  // the peer ended the connection
        if (errno == EINTR) continue;
        if (errno == ECONNRESET) return S_FALSE;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return ErrnoStatus(errno);
        // With no data yet, the call waits up to the timeout, and the timeout status is returned
        // to the caller.
        const HRESULT hr = WaitReady(POLLIN);
        if (FAILED(hr)) return hr;
    }
}

HRESULT SocketObject::DeviceWrite(const void* buffer, ULONG size, ULONG* written) {
    if (written) *written = 0;
    if (descriptor() < 0) return E_HANDLE;
    if (ssl_) return SecureWrite(buffer, size, written);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    ULONG done = 0;
    while (done < size) {
        // MSG_NOSIGNAL makes a vanished peer give EPIPE instead of a SIGPIPE that would end the
        // process.
        const ssize_t n = ::send(descriptor(), bytes + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += ULONG(n);
            // *written tracks the bytes accepted so far, so after a failure the caller sees how
            // much went out.
            if (written) *written = done;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return ErrnoStatus(errno);
        const HRESULT hr = WaitReady(POLLOUT);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT SocketObject::BinaryRead(LONG count, VARIANT* bytes) {
    if (count < 0) return E_OUTOFMEMORY;
    return ReadBytes(count, bytes);
}

// Sends every byte, waiting as writes do; a failure is left to the next call.
void SocketObject::SendAll(const void* bytes, size_t size) {
    ULONG written = 0;
    // The qualified name calls this class's DeviceWrite without virtual dispatch, so TLS still
    // goes through SecureWrite. Its status is not checked.
    SocketObject::DeviceWrite(bytes, ULONG(size), &written);
}

HRESULT SocketObject::ReadPassword(BSTR* line) {
    if (!line) return E_POINTER;
    *line = nullptr;
    // Echo is off for the one ReadLine only, so the typed password is not sent back. The old
    // setting is restored whatever ReadLine returns.
    const bool echo = echo_;
    echo_ = false;
    const HRESULT hr = ReadLine(line);
    echo_ = echo;
    // The line end typed by the peer was not echoed, so CR LF is sent after a successful read.
    if (echo && SUCCEEDED(hr)) SendAll("\r\n", 2);
    return hr;
}

HRESULT SocketObject::GetEcho(bool* on) {
    if (!on) return E_POINTER;
    *on = echo_;
    return S_OK;
}

HRESULT SocketObject::PutEcho(bool on) {
    echo_ = on;
    return S_OK;
}

HRESULT SocketObject::WriteString(BSTR text) {
    return WriteText(text);
}

HRESULT SocketObject::BinaryWrite(const VARIANT& data) {
    return WriteData(data);
}

HRESULT SocketObject::GetEof(bool* atEnd) {
    if (!atEnd) return E_POINTER;
    *atEnd = true;
    // A closed socket always counts as at end.
    if (descriptor() < 0) return S_OK;
    // Unread buffered bytes are data; otherwise DeviceAtEnd asks the
    // connection without waiting.
    return GetEOS(atEnd);
}

HRESULT SocketObject::DeviceAtEnd(bool* atEnd) {
    *atEnd = true;
    if (descriptor() < 0) return S_OK;
    // A TLS connection asks SecureAtEnd instead of peeking at the descriptor.
    if (ssl_) {
        *atEnd = SecureAtEnd();
        return S_OK;
    }
    pollfd p{descriptor(), POLLIN, 0};
    // A zero timeout makes poll check readiness without waiting.
    const int ready = poll(&p, 1, 0);
    if (ready < 0) return S_OK;  // the check failed: treat as ended
    if (ready == 0) {
        *atEnd = false;  // nothing yet, but the connection is open
        return S_OK;
    }
    char probe = 0;
    // Peeking one byte consumes nothing. Zero bytes means the peer closed, and a hard error also
    // counts as the end. EAGAIN or EINTR means the connection is still open, and a byte means data
    // is waiting.
    const ssize_t n = ::recv(descriptor(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    *atEnd = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    return S_OK;
}

// --- addresses and settings ----------------------------------------------------------

HRESULT SocketObject::Resolve(BSTR name, BSTR* address) {
    if (!address) return E_POINTER;
    std::string text;
    // Port 0 becomes the service "0". Only the first result is used, so a name with both families
    // gives whichever getaddrinfo lists first. A failed lookup returns an empty string with S_OK.
    addrinfo* list = Lookup(Trimmed(name), 0, false);
    if (list) {
        sockaddr_storage storage{};
        // sockaddr_storage is large enough for the address of any family, so ai_addrlen bytes
        // always fit.
        memcpy(&storage, list->ai_addr, list->ai_addrlen);
        text = AddressText(storage);
        freeaddrinfo(list);
    }
    return AcpTextResult(text, address);
}

HRESULT SocketObject::AddressOf(bool peer, BSTR* address, LONG* port) {
    sockaddr_storage storage{};
    socklen_t len = sizeof storage;
    if (descriptor() >= 0) {
        const int rc = peer
                           ? getpeername(descriptor(), reinterpret_cast<sockaddr*>(&storage), &len)
                           : getsockname(descriptor(), reinterpret_cast<sockaddr*>(&storage), &len);
        // A failed query marks the family AF_UNSPEC, giving an empty address and port 0. A closed
        // socket gives the same result from the zeroed storage.
        if (rc != 0) storage.ss_family = AF_UNSPEC;
    }
    if (port) *port = PortOf(storage);
    // The same query serves address and port, and each getter asks for only one of them.
    return address ? AcpTextResult(AddressText(storage), address) : S_OK;
}

HRESULT SocketObject::GetLocalAddress(BSTR* address) {
    if (!address) return E_POINTER;
    return AddressOf(false, address, nullptr);
}
HRESULT SocketObject::GetLocalPort(LONG* port) {
    if (!port) return E_POINTER;
    return AddressOf(false, nullptr, port);
}
HRESULT SocketObject::GetRemoteAddress(BSTR* address) {
    if (!address) return E_POINTER;
    return AddressOf(true, address, nullptr);
}
HRESULT SocketObject::GetRemotePort(LONG* port) {
    if (!port) return E_POINTER;
    return AddressOf(true, nullptr, port);
}

HRESULT SocketObject::GetCookie(VARIANT* value) {
    if (!value) return E_POINTER;
    VariantInit(value);
    // VariantCopyInd copies the value a by-reference variant points at, so the caller gets a copy
    // of the cookie.
    return VariantCopyInd(value, &cookie_);
}

HRESULT SocketObject::PutCookie(const VARIANT& value) {
    Variant copy;
    // The value is copied first, so a failed copy leaves the old cookie in place.
    const HRESULT hr = VariantCopyInd(&copy, &value);
    if (FAILED(hr)) return hr;
    cookie_ = std::move(copy);
    return S_OK;
}

HRESULT SocketObject::GetTimeout(LONG* ms) {
    if (!ms) return E_POINTER;
    *ms = timeoutMs_;
    return S_OK;
}

HRESULT SocketObject::PutTimeout(LONG ms) {
    // A negative value becomes 0, which means no limit. The change applies from the next wait,
    // even on a connection already open.
    timeoutMs_ = ms < 0 ? 0 : ms;
    return S_OK;
}

HRESULT SocketObject::GetSocketHandle(LONG* handle) {
    if (!handle) return E_POINTER;
    *handle = descriptor();
    return S_OK;
}

HRESULT SocketObject::GetDataAvailable(LONG* count) {
    if (!count) return E_POINTER;
    *count = LONG(BufferedBytes());
    return S_OK;
}

HRESULT SocketObject::GetVerifyPeer(bool* on) {
    if (!on) return E_POINTER;
    *on = verifyPeer_;
    return S_OK;
}

HRESULT SocketObject::PutVerifyPeer(bool on) {
    verifyPeer_ = on;
    return S_OK;
}

HRESULT SocketObject::GetLastError(BSTR* text) {
    if (!text) return E_POINTER;
    return AcpTextResult(lastError_, text);
}

void RegisterSocketClass() {
    static std::once_flag once;
    // std::call_once makes repeated or concurrent calls register the class only once per process.
    std::call_once(once, [] {
        const LibraryClass classes[] = {
            {u"Tarnix.Socket", clsid::Socket, &CreateObjectInstance<SocketObject>},
        };
        RegisterLibraryClasses(classes);
    });
}

}  // namespace tarnix

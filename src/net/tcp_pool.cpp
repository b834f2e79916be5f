// The TCP pool: connection table, listener thread, epoll reader and the
// keep-or-close decision after each job.
#include "net/tcp_pool.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "net/ssl_library.h"
#include "net/tls_context.h"
#include "platform/thread_state.h"

namespace tarnix {
namespace {

using AddressKey = std::array<uint8_t, 16>;

struct AddressKeyHash {
    size_t operator()(const AddressKey& key) const {
        uint64_t a, b;
        memcpy(&a, key.data(), 8);
        memcpy(&b, key.data() + 8, 8);
        return size_t(a * 0x9E3779B97F4A7C15ull ^ b);
    }
};

// The peer's address as 16 bytes (IPv4 and mapped IPv4 as ::ffff:a.b.c.d).
AddressKey KeyOf(const sockaddr_storage& peer) {
    AddressKey key{};
    if (peer.ss_family == AF_INET6) {
        memcpy(key.data(), &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, 16);
    } else if (peer.ss_family == AF_INET) {
        key[10] = key[11] = 0xFF;
        memcpy(key.data() + 12, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, 4);
    }
    return key;
}

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void DrainEventFd(int fd) {
    uint64_t value = 0;
    while (read(fd, &value, sizeof value) > 0) {
    }
}

}  // namespace

// --- the connection table ------------------------------------------------------------

struct TcpPool::Connection {
    std::shared_ptr<Table> table;
    AddressKey address{};
    bool counted = false;
    int fd = -1;                     // -1 once the socket left the table (under the table lock)
    Connection* previous = nullptr;  // the table's list
    Connection* next = nullptr;
    // Parking: set and read by Park and the reader under the park lock.
    ComPtr<SocketObject> parkedSocket;
    std::shared_ptr<Connection> parkedSelf;
    Connection* parkPrevious = nullptr;
    Connection* parkNext = nullptr;
    int64_t parkedAt = 0;
};

struct TcpPool::Table {
    mutable std::mutex lock;
    std::unordered_map<AddressKey, LONG, AddressKeyHash> perAddress;
    Connection* head = nullptr;
    size_t count = 0;

    // Lists a connection; false when its address is at `limit` already.
    bool Insert(Connection* c, LONG limit, bool enforce) {
        std::lock_guard<std::mutex> guard(lock);
        LONG& n = perAddress[c->address];
        if (enforce && limit > 0 && n >= limit) {
            if (n == 0) perAddress.erase(c->address);
            return false;
        }
        ++n;
        c->counted = true;
        c->next = head;
        if (head) head->previous = c;
        head = c;
        ++count;
        return true;
    }

    void Remove(Connection* c) {
        std::lock_guard<std::mutex> guard(lock);
        if (!c->counted) return;
        c->counted = false;
        c->fd = -1;
        auto it = perAddress.find(c->address);
        if (it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
        if (c->previous)
            c->previous->next = c->next;
        else
            head = c->next;
        if (c->next) c->next->previous = c->previous;
        c->next = c->previous = nullptr;
        --count;
    }

    // Ends every listed connection's traffic; their owners close them.
    void ShutdownAll() {
        std::lock_guard<std::mutex> guard(lock);
        for (Connection* c = head; c; c = c->next)
            if (c->fd >= 0) shutdown(c->fd, SHUT_RDWR);
    }
};

// What the socket owns: leaving the table when the socket closes or dies.
class TcpPool::Link final : public SocketObject::ServerLink {
public:
    explicit Link(std::shared_ptr<Connection> c) : connection(std::move(c)) {}
    ~Link() override { connection->table->Remove(connection.get()); }
    std::shared_ptr<Connection> connection;
};

// --- construction and settings ---------------------------------------------------------

TcpPool::TcpPool(ComPtr<CKemDictionary> contents)
    : JobPool(std::move(contents)),
      listening_(NewObject<SocketObject>()),
      table_(std::make_shared<Table>()) {}

TcpPool::~TcpPool() {
    CloseServer();
    for (SSL_CTX* context : tlsContexts_) FreeTlsContext(context);
}

LONG TcpPool::EnableTls(const std::string& keyFile, const std::string& certificateFile) {
    SSL_CTX* context = NewServerTlsContext(keyFile, certificateFile);
    if (!context) return -1;
    LoadSslLibrary()->contextSetTimeout(context, sessionTimeout_.load());
    std::lock_guard<std::mutex> guard(tlsLock_);
    // Earlier contexts stay alive: sessions made from them may be in use.
    tlsContexts_.push_back(context);
    tls_.store(context);
    return 0;
}

LONG TcpPool::sessionTimeout() const {
    SSL_CTX* context = tls_.load();
    if (context) return LONG(LoadSslLibrary()->contextGetTimeout(context));
    return sessionTimeout_.load();
}

void TcpPool::SetSessionTimeout(LONG seconds) {
    sessionTimeout_.store(seconds);
    std::lock_guard<std::mutex> guard(tlsLock_);
    for (SSL_CTX* context : tlsContexts_) LoadSslLibrary()->contextSetTimeout(context, seconds);
}

LONG TcpPool::Listen(BSTR address, LONG port) {
    std::lock_guard<std::mutex> guard(threadsLock_);
    if (closed_.load() || listener_.joinable()) return -1;
    LONG result = -1;
    if (FAILED(listening_->Listen(address, port, &result)) || result != 0) return -1;
    StartThreads();
    return reader_.joinable() ? 0 : -1;
}

void TcpPool::StartThreads() {
    listenerWake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    readerWake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (listenerWake_ < 0 || readerWake_ < 0 || epoll_ < 0) return;
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.ptr = nullptr;  // the wake descriptor
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, readerWake_, &wake) != 0) return;
    try {
        reader_ = std::thread(&TcpPool::ReaderMain, this);
        listener_ = std::thread(&TcpPool::ListenerMain, this);
    } catch (...) {
        closing_.store(true);
        if (reader_.joinable()) {
            Wake(readerWake_);
            reader_.join();
        }
    }
}

void TcpPool::Wake(int fd) {
    const uint64_t one = 1;
    if (fd >= 0) (void)!write(fd, &one, sizeof one);
}

void TcpPool::Start() {
    std::lock_guard<std::mutex> guard(threadsLock_);
    if (!listener_.joinable()) {
        // Nothing listens yet: this object never accepts.
        listenerEnded_.store(true);
        return;
    }
    {
        std::lock_guard<std::mutex> pause(pauseLock_);
        listenerPaused_ = false;  // a later Pause waits for a fresh answer
    }
    paused_.store(false);
    Wake(listenerWake_);
}

void TcpPool::Pause() {
    paused_.store(true);
    Wake(listenerWake_);
    // Wait (bounded) until the listener has seen it, so that a connection
    // made after Stop returns waits in the backlog.
    std::unique_lock<std::mutex> guard(pauseLock_);
    pauseSeen_.wait_for(guard, std::chrono::seconds(2), [this] {
        return listenerPaused_ || listenerEnded_.load() || !listenerAlive_.load();
    });
}

bool TcpPool::running() const {
    return !paused_.load() && !listenerEnded_.load() && !closed_.load();
}

LONG TcpPool::localPort() const {
    LONG port = 0;
    listening_->GetLocalPort(&port);
    return port;
}

size_t TcpPool::connectionCount() const {
    std::lock_guard<std::mutex> guard(table_->lock);
    return table_->count;
}

size_t TcpPool::parkedCount() const {
    std::lock_guard<std::mutex> guard(parkLock_);
    return parked_;
}

// --- the listener -------------------------------------------------------------------

void TcpPool::ListenerMain(TcpPool* pool) {
    SetThreadName("TCPListener");
    const int listenFd = pool->listening_->Handle();
    pool->listenerAlive_.store(true);
    while (!pool->closing_.load() && !pool->listenerEnded_.load()) {
        // A paused listener only watches its wake descriptor: the
        // connections wait in the system's backlog.
        const bool paused = pool->paused_.load();
        {
            std::lock_guard<std::mutex> guard(pool->pauseLock_);
            pool->listenerPaused_ = paused;
        }
        if (paused) pool->pauseSeen_.notify_all();
        pollfd fds[2] = {{pool->listenerWake_, POLLIN, 0}, {listenFd, POLLIN, 0}};
        const int n = poll(fds, paused ? 1 : 2, -1);
        if (n < 0 && errno != EINTR) break;
        if (fds[0].revents) DrainEventFd(pool->listenerWake_);
        if (!paused && !pool->paused_.load() && (fds[1].revents & POLLIN))
            pool->AcceptReady(listenFd);
        if (!paused && (fds[1].revents & (POLLERR | POLLNVAL))) break;
    }
    pool->listenerAlive_.store(false);
    pool->pauseSeen_.notify_all();
}

void TcpPool::AcceptReady(int listenFd) {
    for (int i = 0; i < 64 && !closing_.load() && !paused_.load(); ++i) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            Accepted(fd, peer);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // Out of descriptors or memory: pause instead of spinning on a
            // listening socket that stays readable.
            pollfd wake{listenerWake_, POLLIN, 0};
            poll(&wake, 1, kAcceptBackOffMs);
        }
        return;
    }
}

void TcpPool::Adopt(SocketObject* socket, bool) {
    const LONG timeout = connectTimeoutMs.load();
    socket->PutTimeout(timeout > 0 ? timeout : kDefaultConnectionTimeoutMs);
}

void TcpPool::Accepted(int fd, const sockaddr_storage& peer) {
    auto connection = std::make_shared<Connection>();
    connection->table = table_;
    connection->address = KeyOf(peer);
    connection->fd = fd;
    if (!table_->Insert(connection.get(), connectLimit.load(), true)) {
        close(fd);  // over the limit for this address: never reaches a script
        return;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ComPtr<SocketObject> socket = NewObject<SocketObject>();
    socket->Adopt(fd);
    socket->SetServerLink(std::make_unique<Link>(std::move(connection)));
    Adopt(socket.get(), true);
    Park(socket.get());
}

HRESULT TcpPool::AddConnection(SocketObject* socket) {
    if (listening_->Handle() < 0 || closing_.load()) return E_HANDLE;
    const int fd = socket->Handle();
    if (fd < 0) return E_HANDLE;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length);
    auto connection = std::make_shared<Connection>();
    connection->table = table_;
    connection->address = KeyOf(peer);
    connection->fd = fd;
    // A moved connection counts for its address here but is never refused;
    // its former server's count was released once, by the replaced link.
    table_->Insert(connection.get(), 0, false);
    socket->SetServerLink(std::make_unique<Link>(std::move(connection)));
    Adopt(socket, false);
    Resume(socket);
    return S_OK;
}

// --- parking (the reader) -----------------------------------------------------------------

void TcpPool::Resume(SocketObject* socket) {
    if (socket->IsSecure() && socket->BufferedBytes() == 0) {
        // Decrypted bytes may wait inside the TLS session, where epoll can't
        // see them: look before parking.
        const LONG got = socket->ReadArrivedBytes();
        if (got == 0) {
            socket->Close();
            return;
        }
    }
    if (socket->BufferedBytes() > 0) {
        QueueConnection(socket);
        return;
    }
    Park(socket);
}

void TcpPool::QueueConnection(SocketObject* socket) {
    Variant job;
    job.vt = VT_DISPATCH;
    job.pdispVal = socket->dispatch();
    socket->AddRef();
    if (!Put(job)) socket->Close();
}

void TcpPool::Park(SocketObject* socket) {
    auto* link = static_cast<Link*>(socket->serverLink());
    const int fd = socket->Handle();
    if (!link || fd < 0) {
        socket->Close();
        return;
    }
    Connection* c = link->connection.get();
    std::unique_lock<std::mutex> guard(parkLock_);
    if (closing_.load() || epoll_ < 0) {
        guard.unlock();
        socket->Close();
        return;
    }
    c->parkedSocket = ComPtr<SocketObject>(socket);
    c->parkedSelf = link->connection;
    c->parkedAt = SteadyMs();
    c->parkNext = nullptr;
    c->parkPrevious = parkedTail_;
    if (parkedTail_)
        parkedTail_->parkNext = c;
    else
        parkedHead_ = c;
    parkedTail_ = c;
    ++parked_;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.ptr = c;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
        // Not watched: nothing would ever wake it.
        ComPtr<SocketObject> keep;
        std::shared_ptr<Connection> self;
        UnparkLocked(c, &keep, &self);
        guard.unlock();
        keep->Close();
    }
}

void TcpPool::ReaderMain(TcpPool* pool) {
    SetThreadName("TCPReader");
    epoll_event events[128];
    for (;;) {
        const int n = epoll_wait(pool->epoll_, events, 128, 1000);
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if (!events[i].data.ptr) {
                DrainEventFd(pool->readerWake_);
                continue;
            }
            pool->Unparked(static_cast<Connection*>(events[i].data.ptr), events[i].events);
        }
        if (pool->closing_.load() && pool->closed_.load()) break;
        pool->SweepParked(SteadyMs());
    }
    pool->CloseParked();
}

void TcpPool::UnparkLocked(Connection* c, ComPtr<SocketObject>* socket,
                           std::shared_ptr<Connection>* self) {
    *socket = std::move(c->parkedSocket);
    *self = std::move(c->parkedSelf);
    if (c->parkPrevious)
        c->parkPrevious->parkNext = c->parkNext;
    else
        parkedHead_ = c->parkNext;
    if (c->parkNext)
        c->parkNext->parkPrevious = c->parkPrevious;
    else
        parkedTail_ = c->parkPrevious;
    c->parkNext = c->parkPrevious = nullptr;
    --parked_;
}

void TcpPool::Unparked(Connection* c, uint32_t events) {
    ComPtr<SocketObject> socket;
    std::shared_ptr<Connection> self;
    {
        std::lock_guard<std::mutex> guard(parkLock_);
        UnparkLocked(c, &socket, &self);
    }
    const int fd = socket->Handle();
    if (fd >= 0) epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    LONG got = 0;
    if (fd >= 0 && (events & (EPOLLIN | EPOLLRDHUP))) {
        if (tlsEnabled() && !socket->IsSecure()) {
            // The first bytes open the TLS handshake, which reads them itself.
            char probe;
            const ssize_t n = recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
            got = n > 0 ? 1 : (n < 0 && (errno == EAGAIN || errno == EINTR)) ? -1 : 0;
            if (got > 0) {
                QueueConnection(socket.get());
                return;
            }
        } else {
            got = socket->ReadArrivedBytes();
        }
    }
    if (got < 0) {
        Park(socket.get());  // woken without data after all
    } else if (got == 0) {
        socket->Close();  // ended before a byte arrived: never reaches a worker
    } else {
        Resume(socket.get());
    }
}

void TcpPool::SweepParked(int64_t nowMs) {
    const LONG limit = idleTimeout.load();
    if (limit <= 0) return;
    for (;;) {
        Connection* c;
        {
            std::lock_guard<std::mutex> guard(parkLock_);
            c = parkedHead_;
            if (!c || nowMs - c->parkedAt < int64_t(limit) * 1000) return;
        }
        Unparked(c, 0);  // no data: closes it
    }
}

void TcpPool::CloseParked() {
    for (;;) {
        Connection* c;
        {
            std::lock_guard<std::mutex> guard(parkLock_);
            c = parkedHead_;
            if (!c) return;
        }
        Unparked(c, 0);
    }
}

// --- the job hooks -----------------------------------------------------------------------

bool TcpPool::PrepareJob(VARIANT& job) {
    if (job.vt != VT_DISPATCH || !job.pdispVal) return false;
    SSL_CTX* context = tls_.load();
    if (!context) return true;
    ComPtr<SocketObject> socket = SocketObject::FromDispatch(job.pdispVal);
    if (!socket || socket->IsSecure()) return true;
    if (socket->StartServerTls(context) == 0) return true;
    socket->Close();  // a failed handshake drops the connection unseen
    return false;
}

void TcpPool::FinishJob(VARIANT& job, LONG result) {
    if (result == 0 || job.vt != VT_DISPATCH) return;  // the last reference closes it
    ComPtr<SocketObject> socket = SocketObject::FromDispatch(job.pdispVal);
    if (!socket || socket->Handle() < 0 || closing_.load()) return;
    Resume(socket.get());
}

// --- closing -------------------------------------------------------------------------------

void TcpPool::CloseServer() {
    std::lock_guard<std::mutex> guard(threadsLock_);
    if (closed_.load()) return;
    closing_.store(true);
    // The listener ends before its descriptor is closed, so it never
    // accepts on a reused number.
    if (listener_.joinable()) {
        Wake(listenerWake_);
        listener_.join();
    }
    listening_->Close();
    table_->ShutdownAll();
    Close();  // the job pool: queued connections run and see the end
    closed_.store(true);
    if (reader_.joinable()) {
        Wake(readerWake_);
        reader_.join();
    }
    std::lock_guard<std::mutex> parking(parkLock_);  // Park reads epoll_ under it
    for (int* fd : {&listenerWake_, &readerWake_, &epoll_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

}  // namespace tarnix

#pragma once
// The TCP pool behind "Tarnix.TcpServer" (and the HTTP server): a job pool
// whose jobs are connections. One listener thread ("TCPListener") accepts;
// one reader thread ("TCPReader") parks connections on epoll until their
// first bytes arrive, reads those bytes into the socket's own buffer and
// only then queues the connection, so an idle connection holds no worker.
// After "OnAccept" a non-zero result keeps the connection: it is queued
// again when bytes are already buffered, else parked again.
//
// Connection states: parked (reader) -> queued -> running (worker) ->
// parked | closed. Every connection is listed in the pool's connection table
// (per-address counts for ConnectLimit, and the list Close shuts down) from
// accept until its socket closes; the socket leaves the table before its
// descriptor is closed, so the table never touches a reused descriptor.
//
// Close order: the listener ends (joined) and the listening socket closes;
// live connections are shut down (their owners close them); the job pool
// closes; the reader closes what is still parked and ends (joined).

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "net/job_pool.h"
#include "net/socket_object.h"

namespace tarnix {

// Socket Timeout of accepted connections when ConnectTimeout is 0, so a
// client that stops half-way cannot hold a worker for ever.
constexpr LONG kDefaultConnectionTimeoutMs = 60000;
// Parked connections idle longer than this are closed (IdleTimeout, seconds).
constexpr LONG kDefaultIdleTimeout = 300;
// Pause of the listener after the system refused a descriptor (EMFILE...).
constexpr int kAcceptBackOffMs = 100;

class TcpPool : public JobPool {
public:
    explicit TcpPool(ComPtr<CKemDictionary> contents);
    ~TcpPool() override;

    std::atomic<LONG> connectTimeoutMs{0};
    std::atomic<LONG> connectLimit{0};  // per address; 0 or less: none
    std::atomic<LONG> idleTimeout{kDefaultIdleTimeout};

    // Binds and listens (the pool must be created): 0, or -1.
    LONG Listen(BSTR address, LONG port);
    // The listener accepts (Start) or leaves connections in the backlog
    // (Pause); it is never suspended. Start before a successful Listen ends
    // the listener for good.
    void Start();
    void Pause();
    bool running() const;
    LONG localPort() const;
    bool closed() const { return closed_.load(); }
    // Ends listener, connections, pool and reader; final.
    void CloseServer();
    // Moves a connected socket to this pool and queues or parks it.
    // E_HANDLE when this pool does not listen.
    HRESULT AddConnection(SocketObject* socket);
    // TLS on every connection from now on, with the pair in the two PEM
    // files: 0, or -1 (files unreadable, key not the certificate's, no
    // libssl) with the setting unchanged. The handshake runs on the worker
    // that takes the connection's first job, bounded by the socket Timeout.
    LONG EnableTls(const std::string& keyFile, const std::string& certificateFile);
    bool tlsEnabled() const { return tls_.load() != nullptr; }
    LONG sessionTimeout() const;
    void SetSessionTimeout(LONG seconds);
    // Connections accepted and not yet closed.
    size_t connectionCount() const;
    size_t parkedCount() const;

protected:
    bool PrepareJob(VARIANT& job) override;
    void FinishJob(VARIANT& job, LONG result) override;

    // Queues the connection when it has bytes buffered, else parks it.
    void Resume(SocketObject* socket);
    void QueueConnection(SocketObject* socket);

private:
    struct Table;
    struct Connection;
    class Link;

    void StartThreads();
    static void ListenerMain(TcpPool* pool);
    static void ReaderMain(TcpPool* pool);
    void AcceptReady(int listenFd);
    void Accepted(int fd, const sockaddr_storage& peer);
    void Park(SocketObject* socket);
    // Under the park lock: takes the connection off the park list and hands
    // over the references parking held.
    void UnparkLocked(Connection* connection, ComPtr<SocketObject>* socket,
                      std::shared_ptr<Connection>* self);
    void Unparked(Connection* connection, uint32_t events);
    void SweepParked(int64_t nowMs);
    void CloseParked();
    void Wake(int fd);
    void Adopt(SocketObject* socket, bool counted);

    std::atomic<SSL_CTX*> tls_{nullptr};
    std::atomic<LONG> sessionTimeout_{300};  // OpenSSL's own default
    std::mutex tlsLock_;                     // the contexts made so far
    std::vector<SSL_CTX*> tlsContexts_;      // freed when the pool ends
    ComPtr<SocketObject> listening_;
    std::shared_ptr<Table> table_;
    std::thread listener_;
    std::thread reader_;
    int listenerWake_ = -1;  // eventfds
    int readerWake_ = -1;
    int epoll_ = -1;
    std::atomic<bool> paused_{true};
    std::atomic<bool> listenerAlive_{false};
    std::mutex pauseLock_;  // the listener tells Pause that it saw the pause
    std::condition_variable pauseSeen_;
    bool listenerPaused_ = false;  // under pauseLock_
    std::atomic<bool> listenerEnded_{false};
    std::atomic<bool> closing_{false};
    std::atomic<bool> closed_{false};
    std::mutex threadsLock_;  // Listen, Start and CloseServer

    mutable std::mutex parkLock_;
    Connection* parkedHead_ = nullptr;  // oldest first
    Connection* parkedTail_ = nullptr;
    size_t parked_ = 0;
};

}  // namespace tarnix

#pragma once
// CKemTcpServer ("Tarnix.TcpServer"): the script face of a TCP pool. Each
// accepted connection reaches a worker's "OnAccept"(socket, contents); a
// non-zero result keeps the connection for its next bytes.
//
//     Set server = CreateObject("Tarnix.TcpServer")
//     If server.Create("127.0.0.1", 7000, "echo.wsc") = 0 Then server.Start
//
// Start and Stop resume and pause accepting (connections made meanwhile wait
// in the backlog); Close ends the server for good.

#include "net/job_server.h"
#include "net/tcp_pool.h"

namespace tarnix {

class CKemTcpServer final : public DispatchMapObject<CKemTcpServer, CKemJobServer> {
public:
    CKemTcpServer();
    static std::vector<DispEntry> DispatchEntries();

    HRESULT GetRunning(bool* on);
    HRESULT CreateServer(BSTR address, LONG port, BSTR scriptFile, LONG* result);
    HRESULT CloseServer();
    HRESULT Start();
    HRESULT StopListener();
    HRESULT GetConnectTimeout(LONG* ms);
    HRESULT PutConnectTimeout(LONG ms);
    HRESULT EnableSSL(BSTR keyFile, BSTR certificateFile, LONG* result);
    HRESULT GetSSLSessionTimeout(LONG* seconds);
    HRESULT PutSSLSessionTimeout(LONG seconds);
    HRESULT GetConnectLimit(LONG* count);
    HRESULT PutConnectLimit(LONG count);
    HRESULT GetIdleTimeout(LONG* seconds);
    HRESULT PutIdleTimeout(LONG seconds);
    HRESULT AddConnection(const VARIANT& connection);
    HRESULT GetLocalPort(LONG* port);
    HRESULT GetConnections(LONG* count);

    TcpPool& tcp() const { return static_cast<TcpPool&>(*pool_); }

private:
    ~CKemTcpServer() override;
};

}  // namespace tarnix

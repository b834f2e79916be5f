// "Tarnix.TcpServer": members of the TCP server's script face.
#include "net/tcp_server.h"

#include "automation/bstr.h"
#include "automation/error_channel.h"
#include "automation/member_thunks.h"
#include "platform/disk_path.h"

namespace tarnix {
namespace {

// A file path given by a script, with '\\' read as '/'.
std::string DiskPathOf(BSTR path) {
    return ToPhysicalSeparators(BstrToAcp(path));
}

std::shared_ptr<JobPool> MakeTcpPool(ComPtr<CKemDictionary> contents) {
    return std::make_shared<TcpPool>(std::move(contents));
}

}  // namespace

CKemTcpServer::CKemTcpServer() : DispatchMapObject(&MakeTcpPool) {}

CKemTcpServer::~CKemTcpServer() {
    tcp().CloseServer();
}

std::vector<DispEntry> CKemTcpServer::DispatchEntries() {
    using S = CKemTcpServer;
    return {
        DispProperty(u"Running", &S::GetRunning, nullptr),
        DispMethod(u"Create", &S::CreateServer),
        DispMethod(u"Close", &S::CloseServer),
        DispMethod(u"Start", &S::Start),
        DispMethod(u"Stop", &S::StopListener),
        DispProperty(u"ConnectTimeout", &S::GetConnectTimeout, &S::PutConnectTimeout),
        DispMethod(u"EnableSSL", &S::EnableSSL),
        DispProperty(u"SSLSessionTimeout", &S::GetSSLSessionTimeout, &S::PutSSLSessionTimeout),
        DispProperty(u"ConnectLimit", &S::GetConnectLimit, &S::PutConnectLimit),
        DispMethod(u"Add", &S::AddConnection),
        DispProperty(u"LocalPort", &S::GetLocalPort, nullptr),
        DispProperty(u"IdleTimeout", &S::GetIdleTimeout, &S::PutIdleTimeout),
        DispProperty(u"Connections", &S::GetConnections, nullptr),
    };
}

HRESULT CKemTcpServer::GetRunning(bool* on) {
    *on = tcp().running();
    return S_OK;
}

HRESULT CKemTcpServer::CreateServer(BSTR address, LONG port, BSTR scriptFile, LONG* result) {
    *result = -1;
    if (tcp().closed()) return S_OK;  // a closed server stays closed
    const HRESULT hr = CreatePool(scriptFile, kDefaultQueueSize);
    if (FAILED(hr)) return hr;
    *result = tcp().Listen(address, port);
    return S_OK;
}

HRESULT CKemTcpServer::CloseServer() {
    tcp().CloseServer();
    return S_OK;
}

HRESULT CKemTcpServer::Start() {
    tcp().Start();
    return S_OK;
}

HRESULT CKemTcpServer::StopListener() {
    tcp().Pause();
    return S_OK;
}

HRESULT CKemTcpServer::GetConnectTimeout(LONG* ms) {
    *ms = tcp().connectTimeoutMs.load();
    return S_OK;
}
HRESULT CKemTcpServer::PutConnectTimeout(LONG ms) {
    tcp().connectTimeoutMs.store(ms < 0 ? 0 : ms);
    return S_OK;
}

HRESULT CKemTcpServer::EnableSSL(BSTR keyFile, BSTR certificateFile, LONG* result) {
    *result = tcp().EnableTls(DiskPathOf(keyFile), DiskPathOf(certificateFile));
    return S_OK;
}
HRESULT CKemTcpServer::GetSSLSessionTimeout(LONG* seconds) {
    *seconds = tcp().sessionTimeout();
    return S_OK;
}
HRESULT CKemTcpServer::PutSSLSessionTimeout(LONG seconds) {
    tcp().SetSessionTimeout(seconds);
    return S_OK;
}

HRESULT CKemTcpServer::GetConnectLimit(LONG* count) {
    *count = tcp().connectLimit.load();
    return S_OK;
}
HRESULT CKemTcpServer::PutConnectLimit(LONG count) {
    tcp().connectLimit.store(count);
    return S_OK;
}
HRESULT CKemTcpServer::GetIdleTimeout(LONG* seconds) {
    *seconds = tcp().idleTimeout.load();
    return S_OK;
}
HRESULT CKemTcpServer::PutIdleTimeout(LONG seconds) {
    tcp().idleTimeout.store(seconds < 0 ? 0 : seconds);
    return S_OK;
}

HRESULT CKemTcpServer::AddConnection(const VARIANT& connection) {
    const VARIANT& value = *VariantDeref(&connection);
    if (value.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    ComPtr<SocketObject> socket = SocketObject::FromDispatch(value.pdispVal);
    if (!socket) return TYPE_E_TYPEMISMATCH;
    return tcp().AddConnection(socket.get());
}

HRESULT CKemTcpServer::GetLocalPort(LONG* port) {
    *port = tcp().localPort();
    return S_OK;
}

HRESULT CKemTcpServer::GetConnections(LONG* count) {
    *count = LONG(tcp().connectionCount());
    return S_OK;
}

}  // namespace tarnix

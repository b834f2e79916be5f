// "Tarnix.JobServer": members of the job server's script face.
#include "net/job_server.h"
#include "net/tcp_server.h"

#include <mutex>

#include "automation/bstr.h"
#include "automation/class_registry.h"
#include "automation/error_channel.h"
#include "automation/member_thunks.h"
#include "system/system_object.h"

namespace tarnix {
namespace {

// The default pool factory: a plain JobPool over the given contents. Derived servers pass their
// own factory through the protected constructor instead.
std::shared_ptr<JobPool> MakeJobPool(ComPtr<CKemDictionary> contents) {
    return std::make_shared<JobPool>(std::move(contents));
}

}  // namespace

CKemJobServer::CKemJobServer() : CKemJobServer(&MakeJobPool) {}

// The pool is built over this object's own contents dictionary. So what scripts store in the
// collection is the dictionary every worker hands to OnAccept with each job.
CKemJobServer::CKemJobServer(PoolFactory makePool) : pool_(makePool(ComPtr(contents()))) {}

// Closing here runs or drops what is still queued, depending on autoStop, and ends the workers
// before the server goes away. Workers hold the pool by shared_ptr, so the pool itself can outlive
// this object.
CKemJobServer::~CKemJobServer() {
    pool_->Close();
}

// Maps script names to members. Create's second argument is optional. The last four properties
// have no setter, so scripts can only read them.
std::vector<DispEntry> CKemJobServer::DispatchEntries() {
    using S = CKemJobServer;
    return {
        DispMethod(u"Create", &S::Create, Optional(1)),
        DispMethod(u"Add", &S::Add),
        DispMethod(u"Stop", &S::Stop),
        DispMethod(u"Clear", &S::Clear),
        DispMethod(u"Close", &S::Close),
        DispProperty(u"Timeout", &S::GetTimeout, &S::PutTimeout),
        DispProperty(u"MaxWorkers", &S::GetMaxWorkers, &S::PutMaxWorkers),
        DispProperty(u"AutoStop", &S::GetAutoStop, &S::PutAutoStop),
        DispProperty(u"Workers", &S::GetWorkers, nullptr),
        DispProperty(u"idleWorkers", &S::GetIdleWorkers, nullptr),
        DispProperty(u"queueWorks", &S::GetQueueWorks, nullptr),
        DispProperty(u"totalWorks", &S::GetTotalWorks, nullptr),
    };
}

// An already created pool yields S_OK here rather than the pool's S_FALSE, so a second Create from
// a script ignores its new file and size without error. An empty script name skips path resolution
// and passes an empty path, whose workers drop every job. A failed Create turns the pool's error
// text into a script error.
HRESULT CKemJobServer::CreatePool(BSTR scriptFile, LONG queueSize) {
    if (pool_->created()) return S_OK;
    std::string path;
    if (SysStringLen(scriptFile) != 0) {
        const HRESULT hr = ResolveScriptPath(BstrView(scriptFile), false, &path);
        if (FAILED(hr)) return hr;
    }
    std::u16string error;
    if (SUCCEEDED(pool_->Create(std::move(path), queueSize, &error))) return S_OK;
    return RaiseScriptError(error);
}

HRESULT CKemJobServer::Create(BSTR scriptFile, const VARIANT& queueSize) {
    const VARIANT& size = *VariantDeref(&queueSize);
    LONG capacity = kDefaultQueueSize;
    // A missing or empty queue size means kDefaultQueueSize (4096). Anything else must convert to
    // a 32-bit integer: the string "500" gives 500, and a failed conversion returns its HRESULT
    // before any pool starts.
    if (!IsMissingArgument(size) && size.vt != VT_EMPTY) {
        Variant converted;
        const HRESULT hr = VariantChangeType(&converted, &size, 0, VT_I4);
        if (FAILED(hr)) return hr;
        capacity = converted.lVal;
    }
    return CreatePool(scriptFile, capacity);
}

HRESULT CKemJobServer::Add(const VARIANT& job) {
    // Put waits without limit while the queue is full. Add returns S_OK whatever Put returns,
    // including before Create.
    pool_->Put(*VariantDeref(&job));
    return S_OK;
}

HRESULT CKemJobServer::Stop() {
    pool_->Stop();
    return S_OK;
}

HRESULT CKemJobServer::Clear() {
    pool_->Clear();
    return S_OK;
}

HRESULT CKemJobServer::Close() {
    pool_->Close();
    return S_OK;
}

HRESULT CKemJobServer::GetTimeout(LONG* minutes) {
    *minutes = pool_->timeoutMinutes.load();
    return S_OK;
}
HRESULT CKemJobServer::PutTimeout(LONG minutes) {
    // Negative minutes are stored as 0.
    pool_->timeoutMinutes.store(minutes < 0 ? 0 : minutes);
    return S_OK;
}
HRESULT CKemJobServer::GetMaxWorkers(LONG* count) {
    *count = pool_->maxWorkers.load();
    return S_OK;
}
HRESULT CKemJobServer::PutMaxWorkers(LONG count) {
    pool_->maxWorkers.store(count);
    return S_OK;
}
HRESULT CKemJobServer::GetAutoStop(bool* on) {
    *on = pool_->autoStop.load();
    return S_OK;
}
HRESULT CKemJobServer::PutAutoStop(bool on) {
    pool_->autoStop.store(on);
    return S_OK;
}
HRESULT CKemJobServer::GetWorkers(LONG* count) {
    *count = pool_->workers();
    return S_OK;
}
HRESULT CKemJobServer::GetIdleWorkers(LONG* count) {
    *count = pool_->idleWorkers();
    return S_OK;
}
HRESULT CKemJobServer::GetQueueWorks(LONG* count) {
    *count = pool_->queued();
    return S_OK;
}
HRESULT CKemJobServer::GetTotalWorks(LONG* count) {
    *count = pool_->completed();
    return S_OK;
}

void RegisterServerClasses() {
    static std::once_flag once;
    // call_once makes repeated and concurrent calls register each class and ProgID a single time.
    std::call_once(once, [] {
        ClassRegistry& registry = ClassRegistry::Instance();
        registry.RegisterClass(clsid::JobServer, &CreateObjectInstance<CKemJobServer>);
        registry.RegisterProgId(u"Tarnix.JobServer", clsid::JobServer);
        registry.RegisterClass(clsid::TcpServer, &CreateObjectInstance<CKemTcpServer>);
        registry.RegisterProgId(u"Tarnix.TcpServer", clsid::TcpServer);
    });
}

}  // namespace tarnix

#pragma once
// CKemJobServer ("Tarnix.JobServer"): the script face of a job pool. It is a
// contents collection (Item, Contents, _NewEnum); its dictionary is what
// every worker's "OnAccept" receives with each job.
//
//     Set jobs = CreateObject("Tarnix.JobServer")
//     jobs.Create "worker.wsc"          ' waits until a worker takes jobs
//     jobs.Add "a job" : jobs.Close      ' Close runs what is queued first
//
// The pool lives in a JobPool held by shared_ptr; derived servers (TCP,
// HTTP) supply their own pool kind through MakePool.

#include <memory>

#include "net/job_pool.h"
#include "system/contents.h"

namespace tarnix {

namespace clsid {
constexpr CLSID JobServer = SpelledGuid(kClassGuidGroup, "JobServer");
constexpr CLSID TcpServer = SpelledGuid(kClassGuidGroup, "TcpServer");
}  // namespace clsid

class CKemJobServer : public DispatchMapObject<CKemJobServer, CKemContents> {
public:
    CKemJobServer();
    static std::vector<DispEntry> DispatchEntries();

    HRESULT Create(BSTR scriptFile, const VARIANT& queueSize);
    HRESULT Add(const VARIANT& job);
    HRESULT Stop();
    HRESULT Clear();
    HRESULT Close();
    HRESULT GetTimeout(LONG* minutes);
    HRESULT PutTimeout(LONG minutes);
    HRESULT GetMaxWorkers(LONG* count);
    HRESULT PutMaxWorkers(LONG count);
    HRESULT GetAutoStop(bool* on);
    HRESULT PutAutoStop(bool on);
    HRESULT GetWorkers(LONG* count);
    HRESULT GetIdleWorkers(LONG* count);
    HRESULT GetQueueWorks(LONG* count);
    HRESULT GetTotalWorks(LONG* count);

    JobPool& pool() const { return *pool_; }

protected:
    // For derived servers: their own kind of pool over this object's contents.
    using PoolFactory = std::shared_ptr<JobPool> (*)(ComPtr<CKemDictionary> contents);
    explicit CKemJobServer(PoolFactory makePool);
    ~CKemJobServer() override;
    // The pool's Create with a script path the calling script names.
    HRESULT CreatePool(BSTR scriptFile, LONG queueSize);

    std::shared_ptr<JobPool> pool_;
};

// Registers "Tarnix.JobServer" and "Tarnix.TcpServer" (once per process).
void RegisterServerClasses();

}  // namespace tarnix

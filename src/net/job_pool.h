#pragma once
// The job pool behind "Tarnix.JobServer" (and the TCP and HTTP servers built
// on it): a bounded FIFO of jobs and a pool of "JobWorker" threads, each of
// which loads its own instance of one script component and calls its
// "OnAccept"(job, contents) for every job it takes.
//
// The pool grows by at most one worker per clock tick (time_cache.h), and
// only once the previous new worker has loaded its script; a worker ends
// after Timeout minutes without a job, on an EMPTY job, or when the pool
// closes. Workers hold the pool by shared_ptr, so a worker that outlives a
// bounded Close still finds its pool.
//
// States of the pool: made (no queue) -> created (queue, workers) -> closed
// (made again; Create may follow). Hooks for derived servers run on the
// worker: PrepareJob before the script (false skips it), FinishJob after,
// AbortJob from Stop on jobs that run (after the script interrupt).
//
// Locks: the queue lock and the busy lock, never held together and never
// while a script runs; counters are atomics read without a lock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "automation/unknown.h"
#include "automation/variant.h"
#include "net/time_cache.h"
#include "system/contents.h"

namespace tarnix {

class CKemScriptObject;

constexpr LONG kDefaultQueueSize = 4096;
constexpr LONG kSmallestQueueSize = 128;
// Larger queue sizes are cut to this (the ring is allocated at Create).
constexpr LONG kLargestQueueSize = 1 << 20;
constexpr LONG kDefaultMaxWorkers = 256;
constexpr LONG kDefaultWorkerTimeout = 10;  // minutes

class JobPool : public ClockUser, public std::enable_shared_from_this<JobPool> {
public:
    explicit JobPool(ComPtr<CKemDictionary> contents);
    virtual ~JobPool();
    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    // --- settings (any thread) ---------------------------------------------------
    std::atomic<LONG> timeoutMinutes{kDefaultWorkerTimeout};
    std::atomic<LONG> maxWorkers{kDefaultMaxWorkers};
    std::atomic<bool> autoStop{false};
    // How long Create waits for the first worker, and how long Close and Stop
    // wait without any job finishing before they give up on the rest.
    std::chrono::milliseconds startWait{30000};
    std::chrono::milliseconds stallWait{30000};

    // Starts the queue and the pool and waits for the first idle worker.
    // `scriptPath` is a resolved path (empty: workers drop every job). S_OK;
    // S_FALSE when already created; E_FAIL with *error set otherwise (the
    // pool is closed again).
    HRESULT Create(std::string scriptPath, LONG queueSize, std::u16string* error);
    bool created() const { return created_.load(std::memory_order_acquire); }

    // Queues a copy of the job; waits while the queue is full (`wait` < 0:
    // without limit). False when not created or the wait ran out.
    bool Put(const VARIANT& job, std::chrono::milliseconds wait = std::chrono::milliseconds(-1));
    void Clear();
    // Drops queued jobs and interrupts running ones until none runs.
    void Stop();
    // Runs the queued jobs (unless autoStop), ends every worker, drops the queue.
    void Close();

    // --- counters ---------------------------------------------------------------------
    LONG workers() const { return workers_.load(std::memory_order_relaxed); }
    LONG idleWorkers() const { return idle_.load(std::memory_order_relaxed); }
    LONG completed() const { return completed_.load(std::memory_order_relaxed); }
    LONG queued() const;
    LONG capacity() const;

    void OnClockTick(int64_t now) override;

protected:
    // The job runs on the calling worker; `job` may be changed by the hook.
    virtual bool PrepareJob(VARIANT& job);
    virtual void FinishJob(VARIANT& job, LONG result);
    // Called under the busy lock for a job that Stop interrupts.
    virtual void AbortJob(const VARIANT& job);

private:
    struct Worker;

    static void WorkerMain(std::shared_ptr<JobPool> pool, Worker* worker);
    void LoadScript(Worker& worker);
    LONG RunJob(Worker& worker);
    // Takes the head of the queue, waiting up to `wait`; false on time-out
    // or when the pool closes.
    bool Take(Variant* job, std::chrono::milliseconds wait);
    void StartWorker();
    void LinkBusy(Worker* worker);
    void UnlinkBusy(Worker* worker);
    bool AbortBusy();  // true while some job runs
    // Waits until done() or until nothing finished for stallWait.
    template <class Done>
    bool WaitWithProgress(Done done);
    void SetError(std::u16string text);

    const ComPtr<CKemDictionary> contents_;
    ClockRef clock_;
    std::string scriptPath_;  // set by Create before any worker starts
    std::atomic<bool> created_{false};
    std::atomic<bool> closing_{false};
    std::atomic<bool> canGrow_{true};
    std::atomic<LONG> idle_{0};
    std::atomic<LONG> workers_{0};
    std::atomic<LONG> completed_{0};
    std::atomic<LONG> generation_{0};  // counts Creates: workers of an old pool end

    mutable std::mutex queueLock_;
    std::condition_variable jobsAvailable_;
    std::condition_variable slotsFree_;
    std::vector<Variant> ring_;  // capacity slots, allocated at Create
    size_t head_ = 0;
    size_t count_ = 0;

    std::mutex busyLock_;
    Worker* busy_ = nullptr;  // newest first

    std::mutex errorLock_;
    std::u16string error_;
};

}  // namespace tarnix

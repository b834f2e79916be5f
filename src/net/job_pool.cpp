// The job pool: queue, worker threads, busy list and the bounded waits of
// Create, Stop and Close.
#include "net/job_pool.h"

#include <algorithm>

#include "automation/bstr.h"
#include "platform/thread_state.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/script_site.h"
#include "system/contents.h"
#include "system/named_locks.h"
#include "system/system_object.h"

namespace tarnix {

struct JobPool::Worker {
    Worker* next = nullptr;  // busy-list links
    Worker* previous = nullptr;
    Variant job;  // the job being run; empty between jobs
    ComPtr<CKemScriptObject> script;
    ComPtr<IDispatch> dispatch;  // the script's global functions
    DISPID onAccept = DISPID_UNKNOWN;
    // Set by Stop while the worker is busy. An interrupt that lands after
    // the script call returned would stop the next job instead, so an
    // interrupted worker starts its next job with a fresh script.
    std::atomic<bool> aborted{false};
};

JobPool::JobPool(ComPtr<CKemDictionary> contents)
    : contents_(std::move(contents)), clock_(AcquireClock()) {}

JobPool::~JobPool() {
    clock_.Remove(this);
}

bool JobPool::PrepareJob(VARIANT&) {
    return true;
}
void JobPool::FinishJob(VARIANT&, LONG) {}
void JobPool::AbortJob(const VARIANT&) {}

LONG JobPool::queued() const {
    std::lock_guard<std::mutex> guard(queueLock_);
    return LONG(count_);
}

LONG JobPool::capacity() const {
    std::lock_guard<std::mutex> guard(queueLock_);
    return LONG(ring_.size());
}

void JobPool::SetError(std::u16string text) {
    std::lock_guard<std::mutex> guard(errorLock_);
    if (error_.empty()) error_ = std::move(text);
}

// --- Create --------------------------------------------------------------------------

HRESULT JobPool::Create(std::string scriptPath, LONG queueSize, std::u16string* error) {
    if (created()) return S_FALSE;
    if (maxWorkers.load() <= 0) {
        // No worker could ever start: refuse instead of waiting forever.
        *error = u"MaxWorkers must be 1 or more.";
        return E_FAIL;
    }
    if (queueSize < kSmallestQueueSize) queueSize = kDefaultQueueSize;
    queueSize = std::min(queueSize, kLargestQueueSize);
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        ring_.clear();
        ring_.resize(size_t(queueSize));
        head_ = count_ = 0;
    }
    {
        std::lock_guard<std::mutex> guard(errorLock_);
        error_.clear();
    }
    scriptPath_ = std::move(scriptPath);
    closing_.store(false);
    canGrow_.store(true);
    created_.store(true, std::memory_order_release);
    clock_.Add(this);

    // The clock starts the first worker; wait until it takes jobs.
    const auto deadline = std::chrono::steady_clock::now() + startWait;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(errorLock_);
            if (!error_.empty()) {
                *error = error_;
                break;
            }
        }
        if (idle_.load() > 0) return S_OK;
        if (std::chrono::steady_clock::now() >= deadline) {
            *error = u"No worker started in time.";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Close();
    return E_FAIL;
}

// --- growth (clock thread) -------------------------------------------------------------

void JobPool::OnClockTick(int64_t) {
    if (!created() || closing_.load()) return;
    if (!canGrow_.load() || idle_.load() != 0 || workers_.load() >= maxWorkers.load()) return;
    StartWorker();
}

void JobPool::StartWorker() {
    canGrow_.store(false);
    workers_.fetch_add(1);
    auto* worker = new (std::nothrow) Worker();
    try {
        if (!worker) throw std::bad_alloc();
        std::thread(&JobPool::WorkerMain, shared_from_this(), worker).detach();
    } catch (...) {
        // Tried again on the next tick.
        delete worker;
        workers_.fetch_sub(1);
        canGrow_.store(true);
    }
}

// --- the worker thread ------------------------------------------------------------------

void JobPool::LoadScript(Worker& worker) {
    if (scriptPath_.empty()) return;
    ComPtr<CKemScriptObject> script = NewScriptObject();
    int status = script->Load(scriptPath_);
    if (status == kScriptOk) status = script->Init();
    ProcessNamedLocks().ReleaseThreadLocks();
    CKemScriptSite* site = script->site();
    if (status == kScriptOk && site && site->engine() &&
        SUCCEEDED(site->engine()->GetScriptDispatch(nullptr, worker.dispatch.out())) &&
        worker.dispatch) {
        std::u16string name = u"OnAccept";
        LPOLESTR names[] = {name.data()};
        if (FAILED(worker.dispatch->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT,
                                                  &worker.onAccept)))
            worker.onAccept = DISPID_UNKNOWN;
        worker.script = std::move(script);
        return;
    }
    // Only the first worker's failure is reported (by Create); later ones
    // run without a script.
    if (workers_.load() == 1) {
        SetError(ComponentFailureText(scriptPath_, status == kScriptOk ? kScriptLoadError : status,
                                      script->LastError()));
    }
    worker.dispatch.Reset();
}

void JobPool::WorkerMain(std::shared_ptr<JobPool> pool, Worker* worker) {
    {
        ScriptThreadScope scope("JobWorker");
        pool->LoadScript(*worker);
        pool->canGrow_.store(true);
        for (;;) {
            const LONG minutes = std::max<LONG>(pool->timeoutMinutes.load(), 0);
            Variant job;
            if (!pool->Take(&job, std::chrono::minutes(minutes))) break;
            if (job.vt == VT_EMPTY) break;  // an EMPTY job ends one worker
            worker->job = std::move(job);
            pool->LinkBusy(worker);
            LONG result = 0;
            if (pool->PrepareJob(worker->job)) result = pool->RunJob(*worker);
            pool->FinishJob(worker->job, result);
            pool->UnlinkBusy(worker);
            worker->job.Clear();
            pool->completed_.fetch_add(1);
            if (worker->aborted.exchange(false) && worker->script) {
                worker->dispatch.Reset();
                worker->script.Reset();
                pool->LoadScript(*worker);
            }
        }
        worker->dispatch.Reset();
        worker->script.Reset();
        delete worker;
    }
    pool->workers_.fetch_sub(1);
}

LONG JobPool::RunJob(Worker& worker) {
    if (!worker.dispatch || worker.onAccept == DISPID_UNKNOWN) return 0;
    // Arguments go last to first: the job, then the contents.
    VARIANT args[2];
    args[0].vt = VT_DISPATCH;
    args[0].pdispVal = contents_ ? contents_->dispatch() : nullptr;
    args[1] = worker.job;  // shallow: the worker's copy outlives the call
    DISPPARAMS params{args, nullptr, 2, 0};
    Variant result;
    EXCEPINFO excep{};
    {
        CurrentSiteScope current(worker.script->site());
        worker.dispatch->Invoke(worker.onAccept, GUID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD,
                                &params, &result, &excep, nullptr);
    }
    ClearExcepInfo(&excep);
    ProcessNamedLocks().ReleaseThreadLocks();
    Variant converted;
    if (FAILED(VariantChangeType(&converted, &result, 0, VT_I4))) return 0;
    return converted.lVal;
}

// --- the queue ----------------------------------------------------------------------

bool JobPool::Take(Variant* job, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> guard(queueLock_);
    idle_.fetch_add(1);
    const bool got = jobsAvailable_.wait_for(
        guard, wait, [this] { return count_ > 0 || closing_.load() || !created(); });
    idle_.fetch_sub(1);
    if (!got || count_ == 0) return false;
    *job = std::move(ring_[head_]);
    ring_[head_].Clear();
    head_ = (head_ + 1) % ring_.size();
    --count_;
    guard.unlock();
    slotsFree_.notify_one();
    return true;
}

bool JobPool::Put(const VARIANT& value, std::chrono::milliseconds wait) {
    if (!created()) return false;
    Variant copy;
    const HRESULT hr = VariantCopyInd(&copy, &value);
    if (FAILED(hr)) {
        copy.Clear();
        copy.vt = VT_ERROR;
        copy.scode = hr;
    }
    std::unique_lock<std::mutex> guard(queueLock_);
    auto room = [this] { return ring_.empty() || count_ < ring_.size(); };
    if (wait.count() < 0)
        slotsFree_.wait(guard, room);
    else if (!slotsFree_.wait_for(guard, wait, room))
        return false;
    if (ring_.empty() || !created()) return false;
    ring_[(head_ + count_) % ring_.size()] = std::move(copy);
    ++count_;
    guard.unlock();
    jobsAvailable_.notify_one();
    return true;
}

void JobPool::Clear() {
    std::vector<Variant> dropped;  // released outside the lock
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        while (count_ > 0) {
            dropped.push_back(std::move(ring_[head_]));
            ring_[head_].Clear();
            head_ = (head_ + 1) % ring_.size();
            --count_;
        }
    }
    slotsFree_.notify_all();
}

// --- the busy list ------------------------------------------------------------------

void JobPool::LinkBusy(Worker* worker) {
    std::lock_guard<std::mutex> guard(busyLock_);
    worker->previous = nullptr;
    worker->next = busy_;
    if (busy_) busy_->previous = worker;
    busy_ = worker;
}

void JobPool::UnlinkBusy(Worker* worker) {
    std::lock_guard<std::mutex> guard(busyLock_);
    if (worker->previous)
        worker->previous->next = worker->next;
    else
        busy_ = worker->next;
    if (worker->next) worker->next->previous = worker->previous;
    worker->next = worker->previous = nullptr;
}

bool JobPool::AbortBusy() {
    std::lock_guard<std::mutex> guard(busyLock_);
    for (Worker* w = busy_; w; w = w->next) {
        // The engine's interrupt is an atomic store: safe under the lock.
        w->aborted.store(true);
        if (w->script) InterruptScript(w->script->site());
        AbortJob(w->job);
    }
    return busy_ != nullptr;
}

template <class Done>
bool JobPool::WaitWithProgress(Done done) {
    LONG seen = completed_.load();
    auto last = std::chrono::steady_clock::now();
    while (!done()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const LONG now = completed_.load();
        if (now != seen) {
            seen = now;
            last = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - last >= stallWait) {
            return false;
        }
    }
    return true;
}

void JobPool::Stop() {
    if (!created()) return;
    Clear();
    WaitWithProgress([this] { return !AbortBusy(); });
}

void JobPool::Close() {
    if (!created()) return;
    if (autoStop.load()) Stop();
    // Queued jobs run first while workers make progress.
    if (!WaitWithProgress([this] { return queued() == 0; })) Stop();
    clock_.Remove(this);
    // Every running job ends (interrupted when it stalls), then every worker.
    if (!WaitWithProgress([this] { return idle_.load() >= workers_.load(); })) Stop();
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        closing_.store(true);
    }
    jobsAvailable_.notify_all();
    WaitWithProgress([this] { return workers_.load() == 0; });
    std::vector<Variant> dropped;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        created_.store(false, std::memory_order_release);
        for (auto& job : ring_) dropped.push_back(std::move(job));
        ring_.clear();
        head_ = count_ = 0;
    }
    slotsFree_.notify_all();
    jobsAvailable_.notify_all();
}

}  // namespace tarnix

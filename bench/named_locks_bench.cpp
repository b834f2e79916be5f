// Named locks as scripts use them: Lock/Unlock around a short piece of work,
// alone and with other threads wanting the same name.

#include <benchmark/benchmark.h>

#include <thread>

#include "system/named_locks.h"

namespace tarnix {
namespace {

void BM_LockUnlockFreeName(benchmark::State& state) {
    NamedLockTable locks;
    for (auto _ : state) {
        locks.Lock(u"Application.Counter");
        locks.Unlock(u"application.counter");
    }
}
BENCHMARK(BM_LockUnlockFreeName);

void BM_LockAgainWhileHeld(benchmark::State& state) {
    NamedLockTable locks;
    locks.Lock(u"outer");
    for (auto _ : state) {
        locks.Lock(u"OUTER");
        locks.Unlock(u"outer");
    }
    locks.Unlock(u"outer");
}
BENCHMARK(BM_LockAgainWhileHeld);

void BM_TryLockHeldElsewhere(benchmark::State& state) {
    NamedLockTable locks;
    std::thread holder([&locks] { locks.Lock(u"busy"); });
    const std::thread::id owner = holder.get_id();
    holder.join();  // the ended thread still owns the lock
    for (auto _ : state) benchmark::DoNotOptimize(locks.TryLock(u"busy"));
    locks.ReleaseThreadLocks(owner);
}
BENCHMARK(BM_TryLockHeldElsewhere);

void BM_ContendedLock(benchmark::State& state) {
    static NamedLockTable locks;
    for (auto _ : state) {
        locks.Lock(u"shared");
        locks.Unlock(u"shared");
    }
}
BENCHMARK(BM_ContendedLock)->Threads(1)->Threads(2)->Threads(4);

}  // namespace
}  // namespace tarnix

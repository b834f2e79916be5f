// The orderly stop on SIGTERM, SIGHUP and SIGINT (see stop_signals.h).

#include "core/stop_signals.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "core/crash_report.h"
#include "script/running_scripts.h"
#include "system/shell_execute.h"

namespace tarnix {
namespace {

sigset_t g_stopSignals;
std::atomic<bool> g_armed{false};
std::atomic<int> g_stopSignal{0};

void SleepSeconds(int seconds) {
    struct timespec left {
        seconds, 0
    };
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// One stop: the scripts are asked to end, the programs they wait for are
// ended, and the grace time bounds the rest. Output buffered in the process
// is not flushed at the forced end: a thread stuck in a write may hold its
// lock.
[[noreturn]] void StopInOrder(int signalNumber) {
    InterruptRunningScripts();
    EndWaitedPrograms(SIGTERM);
    SleepSeconds(StopGraceSeconds(std::getenv(kStopGraceSetting)));
    EndWaitedPrograms(SIGKILL);
    ::_exit(128 + signalNumber);
}

void TakeSignals() {
    while (true) {
        int signalNumber = 0;
        if (::sigwait(&g_stopSignals, &signalNumber) != 0) continue;
        if (!g_armed.load() || RunningScriptCount() == 0) {
            g_stopSignal.store(signalNumber);
            DieOfSignal(signalNumber);
        }
        // A second signal while stopping changes nothing: the grace time
        // already bounds the stop.
        int none = 0;
        if (g_stopSignal.compare_exchange_strong(none, signalNumber)) StopInOrder(signalNumber);
    }
}

}  // namespace

int StopGraceSeconds(const char* setting) {
    if (!setting || !*setting) return kDefaultStopGraceSeconds;
    const std::string_view text(setting);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return kDefaultStopGraceSeconds;
    return value > kMaxStopGraceSeconds ? kMaxStopGraceSeconds : value;
}

void BlockStopSignals(bool interruptIsStop) {
    sigemptyset(&g_stopSignals);
    sigaddset(&g_stopSignals, SIGTERM);
    sigaddset(&g_stopSignals, SIGHUP);
    if (interruptIsStop) sigaddset(&g_stopSignals, SIGINT);
    if (::pthread_sigmask(SIG_BLOCK, &g_stopSignals, nullptr) != 0) return;
    try {
        std::thread(TakeSignals).detach();
    } catch (const std::system_error&) {
        // Without the thread the signals keep their default action.
        ::pthread_sigmask(SIG_UNBLOCK, &g_stopSignals, nullptr);
    }
}

void ArmOrderlyStop() {
    g_armed.store(true);
}

int StopSignal() {
    return g_stopSignal.load();
}

}  // namespace tarnix

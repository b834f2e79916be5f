// The process clock: the "TimeCache" thread, its user list and the published
// HTTP date text.
#include "net/time_cache.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread_state.h"

namespace tarnix {
namespace {

constexpr auto kTick = std::chrono::milliseconds(100);

// The date text as four atomic words behind a sequence counter (odd while
// the clock writes). Readers retry on a change; the writer never waits.
struct PublishedDate {
    std::atomic<uint32_t> sequence{0};
    std::atomic<uint64_t> words[kHttpDateSize / 8] = {};
    std::atomic<int64_t> second{-1};  // the second the text shows; -1: none yet

    void Publish(time_t now) {
        char text[kHttpDateSize] = {};
        FormatHttpDate(now, text);
        uint64_t packed[kHttpDateSize / 8];
        memcpy(packed, text, sizeof packed);
        const uint32_t s = sequence.load(std::memory_order_relaxed);
        sequence.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (size_t i = 0; i < std::size(words); ++i)
            words[i].store(packed[i], std::memory_order_relaxed);
        sequence.store(s + 2, std::memory_order_release);
        second.store(int64_t(now), std::memory_order_release);
    }

    bool Read(char out[kHttpDateSize]) const {
        if (second.load(std::memory_order_acquire) < 0) return false;
        uint64_t packed[kHttpDateSize / 8];
        for (;;) {
            const uint32_t before = sequence.load(std::memory_order_acquire);
            if (before & 1) continue;
            for (size_t i = 0; i < std::size(words); ++i)
                packed[i] = words[i].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence.load(std::memory_order_relaxed) == before) break;
        }
        memcpy(out, packed, kHttpDateSize);
        return true;
    }
};

struct Clock {
    std::mutex lock;  // the process-wide clock lock: references and the thread
    int references = 0;
    std::thread thread;

    std::mutex usersLock;  // the user list; held while a tick calls users
    std::vector<ClockUser*> users;

    std::mutex sleepLock;
    std::condition_variable wake;
    bool stopping = false;  // under sleepLock

    PublishedDate date;
};

Clock& TheClock() {
    static Clock* clock = new Clock();  // lives until the process ends
    return *clock;
}

void Tick(Clock& clock) {
    const auto now = std::chrono::system_clock::now();
    const int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    {
        std::lock_guard<std::mutex> users(clock.usersLock);
        for (ClockUser* user : clock.users) user->OnClockTick(seconds * 1000);
    }
    if (clock.date.second.load(std::memory_order_relaxed) != seconds)
        clock.date.Publish(time_t(seconds));
}

void RunClock(Clock* clock) {
    ScriptThreadScope scope("TimeCache");
    std::unique_lock<std::mutex> sleep(clock->sleepLock);
    while (!clock->stopping) {
        sleep.unlock();
        Tick(*clock);
        sleep.lock();
        clock->wake.wait_for(sleep, kTick, [clock] { return clock->stopping; });
    }
}

}  // namespace

void FormatHttpDate(time_t time, char out[kHttpDateSize]) {
    static constexpr char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    tm parts{};
    gmtime_r(&time, &parts);
    // Years beyond four digits would not fit the text; they are clamped.
    const int year = std::clamp(parts.tm_year + 1900, 0, 9999);
    snprintf(out, kHttpDateSize, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[parts.tm_wday % 7],
             parts.tm_mday, kMonths[parts.tm_mon % 12], year, parts.tm_hour, parts.tm_min,
             parts.tm_sec);
}

void CurrentHttpDate(char out[kHttpDateSize]) {
    if (TheClock().date.Read(out)) {
        // The clock publishes within 100 ms of a new second; a stopped clock
        // leaves an old text behind, which is not used.
        const int64_t shown = TheClock().date.second.load(std::memory_order_acquire);
        const int64_t now = int64_t(time(nullptr));
        if (now - shown <= 1 && now >= shown) return;
    }
    FormatHttpDate(time(nullptr), out);
}

ClockRef AcquireClock() {
    Clock& clock = TheClock();
    std::lock_guard<std::mutex> guard(clock.lock);
    if (clock.references == 0) {
        {
            std::lock_guard<std::mutex> sleep(clock.sleepLock);
            clock.stopping = false;
        }
        clock.date.Publish(time(nullptr));
        clock.thread = std::thread(RunClock, &clock);
    }
    ++clock.references;
    ClockRef ref;
    ref.held_ = true;
    return ref;
}

void ClockRef::Reset() {
    if (!held_) return;
    held_ = false;
    Clock& clock = TheClock();
    std::lock_guard<std::mutex> guard(clock.lock);
    if (--clock.references != 0) return;
    {
        std::lock_guard<std::mutex> sleep(clock.sleepLock);
        clock.stopping = true;
    }
    clock.wake.notify_all();
    // The clock thread never takes the clock lock, so waiting here is safe;
    // a last release from the clock thread itself would be a fault of a user.
    if (clock.thread.joinable() && clock.thread.get_id() != std::this_thread::get_id())
        clock.thread.join();
    else if (clock.thread.joinable())
        clock.thread.detach();
}

ClockRef& ClockRef::operator=(ClockRef&& other) noexcept {
    if (this != &other) {
        Reset();
        held_ = other.held_;
        other.held_ = false;
    }
    return *this;
}

void ClockRef::Add(ClockUser* user) {
    Clock& clock = TheClock();
    std::lock_guard<std::mutex> users(clock.usersLock);
    if (std::find(clock.users.begin(), clock.users.end(), user) == clock.users.end())
        clock.users.push_back(user);
}

void ClockRef::Remove(ClockUser* user) {
    Clock& clock = TheClock();
    std::lock_guard<std::mutex> users(clock.usersLock);
    clock.users.erase(std::remove(clock.users.begin(), clock.users.end(), user), clock.users.end());
}

int ClockReferences() {
    Clock& clock = TheClock();
    std::lock_guard<std::mutex> guard(clock.lock);
    return clock.references;
}

}  // namespace tarnix

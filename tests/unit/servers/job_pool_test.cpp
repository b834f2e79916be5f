// The process clock (date text, ticks, references) and the job pool without
// scripts: queue bounds, counters, hooks, EMPTY jobs and refused settings.

#include "net/job_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "net/time_cache.h"

namespace tarnix {
namespace {

using namespace std::chrono_literals;

// Polls `done` until it holds or five seconds pass.
template <class F>
bool Eventually(F done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::string HttpDate(time_t t) {
    char text[kHttpDateSize];
    FormatHttpDate(t, text);
    return text;
}

// --- the date text -------------------------------------------------------------------

TEST(HttpDate, KnownDates) {
    const struct {
        time_t time;
        const char* text;
    } cases[] = {
        {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {1700000000, "Tue, 14 Nov 2023 22:13:20 GMT"},
        {4102444799, "Thu, 31 Dec 2099 23:59:59 GMT"},
    };
    for (const auto& c : cases) EXPECT_EQ(HttpDate(c.time), c.text) << c.time;
}

TEST(HttpDate, AgreesWithTheCLibraryOverManySeconds) {
    // strftime in the C locale writes the same English names.
    for (time_t t = 0; t < time_t(4102444800); t += 86400 * 37 + 3671) {
        tm parts{};
        gmtime_r(&t, &parts);
        char expected[64];
        strftime(expected, sizeof expected, "%a, %d %b %Y %H:%M:%S GMT", &parts);
        ASSERT_EQ(HttpDate(t), expected) << t;
    }
}

TEST(HttpDate, CurrentTextIsNowWhetherOrNotTheClockRuns) {
    auto close_to_now = [](const std::string& text) {
        const time_t now = time(nullptr);
        return text == HttpDate(now) || text == HttpDate(now - 1) || text == HttpDate(now + 1);
    };
    char text[kHttpDateSize];
    CurrentHttpDate(text);
    EXPECT_TRUE(close_to_now(text)) << text;
    ClockRef clock = AcquireClock();
    CurrentHttpDate(text);
    EXPECT_TRUE(close_to_now(text)) << text;
}

TEST(HttpDate, ReadersNeverSeeATornText) {
    ClockRef clock = AcquireClock();
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            char text[kHttpDateSize];
            while (!stop.load()) {
                CurrentHttpDate(text);
                tm parts{};
                const char* end = strptime(text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
                if (strlen(text) != kHttpDateLength || !end || *end) bad.fetch_add(1);
            }
        });
    }
    std::this_thread::sleep_for(1200ms);  // across at least one change of second
    stop.store(true);
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
}

// --- the clock ----------------------------------------------------------------------------

struct CountingUser final : ClockUser {
    std::atomic<int> ticks{0};
    std::atomic<int64_t> last{0};
    void OnClockTick(int64_t now) override {
        ticks.fetch_add(1);
        last.store(now);
    }
};

TEST(Clock, TicksListedUsersAndStopsWithTheLastReference) {
    const int before = ClockReferences();
    CountingUser user;
    {
        ClockRef first = AcquireClock();
        ClockRef second = AcquireClock();
        EXPECT_EQ(ClockReferences(), before + 2);
        first.Add(&user);
        ASSERT_TRUE(Eventually([&] { return user.ticks.load() >= 3; }));
        const int64_t now = int64_t(time(nullptr)) * 1000;
        EXPECT_LE(std::llabs(user.last.load() - now), 2000);
        EXPECT_EQ(user.last.load() % 1000, 0);  // whole seconds
        first.Remove(&user);
        const int seen = user.ticks.load();
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(user.ticks.load(), seen);  // no tick after Remove returned
        first.Reset();
        EXPECT_EQ(ClockReferences(), before + 1);
    }
    EXPECT_EQ(ClockReferences(), before);
}

// --- the job pool --------------------------------------------------------------------------

// A pool whose hooks record what they see; PrepareJob can be held and refused.
class RecordingPool final : public JobPool {
public:
    RecordingPool() : JobPool(NewObject<CKemDictionary>()) {}
    std::atomic<int> prepared{0};
    std::atomic<int> finished{0};
    std::atomic<bool> refuse{false};
    std::atomic<bool> hold{false};
    std::atomic<int> aborted{0};
    std::atomic<int> running{0};

protected:
    bool PrepareJob(VARIANT& job) override {
        prepared.fetch_add(1);
        running.fetch_add(1);
        while (hold.load() && aborted.load() == 0) std::this_thread::sleep_for(1ms);
        running.fetch_sub(1);
        return !refuse.load() && job.vt != VT_EMPTY;
    }
    void FinishJob(VARIANT&, LONG result) override {
        EXPECT_EQ(result, 0);  // no script: every result is 0
        finished.fetch_add(1);
    }
    void AbortJob(const VARIANT&) override { aborted.fetch_add(1); }
};

std::shared_ptr<RecordingPool> NewPool() {
    auto pool = std::make_shared<RecordingPool>();
    pool->startWait = 10s;
    pool->stallWait = 5s;
    return pool;
}

Variant Number(LONG n) {
    Variant v;
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}

TEST(JobPool, QueueSizes) {
    const struct {
        LONG asked;
        LONG made;
    } cases[] = {{-5, 4096}, {0, 4096},  {127, 4096},
                 {128, 128}, {200, 200}, {kLargestQueueSize + 1, kLargestQueueSize}};
    for (const auto& c : cases) {
        auto pool = NewPool();
        std::u16string error;
        ASSERT_EQ(pool->Create("", c.asked, &error), S_OK) << c.asked;
        EXPECT_EQ(pool->capacity(), c.made) << c.asked;
        EXPECT_EQ(pool->Create("", 300, &error), S_FALSE);  // already created
        pool->Close();
        EXPECT_FALSE(pool->created());
        EXPECT_EQ(pool->capacity(), 0);
    }
}

TEST(JobPool, RunsEveryJobAndCountsIt) {
    auto pool = NewPool();
    std::u16string error;
    ASSERT_EQ(pool->Create("", 0, &error), S_OK);
    EXPECT_GE(pool->idleWorkers(), 1);
    for (LONG i = 0; i < 1000; ++i) ASSERT_TRUE(pool->Put(Number(i)));
    pool->Close();
    EXPECT_EQ(pool->completed(), 1000);
    EXPECT_EQ(pool->finished.load(), 1000);
    EXPECT_EQ(pool->workers(), 0);
    EXPECT_FALSE(pool->Put(Number(1)));  // closed
}

TEST(JobPool, RefusedJobsStillCount) {
    auto pool = NewPool();
    pool->refuse.store(true);
    std::u16string error;
    ASSERT_EQ(pool->Create("", 0, &error), S_OK);
    for (LONG i = 0; i < 20; ++i) pool->Put(Number(i));
    pool->Close();
    EXPECT_EQ(pool->completed(), 20);
    EXPECT_EQ(pool->finished.load(), 20);
}

TEST(JobPool, MaxWorkersBelowOneIsRefusedAtOnce) {
    for (LONG max : {0, -1, -100}) {
        auto pool = NewPool();
        pool->maxWorkers.store(max);
        std::u16string error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(pool->Create("", 0, &error), E_FAIL);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        EXPECT_EQ(error, u"MaxWorkers must be 1 or more.");
        EXPECT_FALSE(pool->created());
    }
}

TEST(JobPool, GrowsToMaxWorkersOnlyAndShrinksOnEmptyJobs) {
    auto pool = NewPool();
    pool->maxWorkers.store(3);
    pool->hold.store(true);
    std::u16string error;
    ASSERT_EQ(pool->Create("", 0, &error), S_OK);
    for (LONG i = 0; i < 10; ++i) pool->Put(Number(i));
    ASSERT_TRUE(Eventually([&] { return pool->running.load() == 3; }));
    std::this_thread::sleep_for(400ms);  // four more ticks: no fourth worker
    EXPECT_EQ(pool->workers(), 3);
    EXPECT_EQ(pool->queued(), 7);
    pool->hold.store(false);
    ASSERT_TRUE(Eventually([&] { return pool->completed() == 10; }));
    ASSERT_TRUE(Eventually([&] { return pool->idleWorkers() == 3; }));
    // Each EMPTY job ends one worker without running a hook.
    const int prepared = pool->prepared.load();
    pool->Put(Variant());
    pool->Put(Variant());
    ASSERT_TRUE(Eventually([&] { return pool->workers() == 1; }));
    EXPECT_EQ(pool->prepared.load(), prepared);
    pool->Close();
}

TEST(JobPool, IdleWorkersEndAfterTheirTimeoutAndThePoolGrowsAgain) {
    auto pool = NewPool();
    std::u16string error;
    ASSERT_EQ(pool->Create("", 0, &error), S_OK);
    pool->timeoutMinutes.store(0);
    pool->Put(Number(1));  // the worker takes it, then ends with nothing queued
    ASSERT_TRUE(Eventually([&] { return pool->workers() == 0; }));
    pool->Put(Number(2));
    ASSERT_TRUE(Eventually([&] { return pool->completed() == 2; }));
    pool->Close();
}

TEST(JobPool, StopDropsTheQueueAndAbortsRunningJobs) {
    auto pool = NewPool();
    pool->maxWorkers.store(1);
    pool->hold.store(true);
    std::u16string error;
    ASSERT_EQ(pool->Create("", 0, &error), S_OK);
    for (LONG i = 0; i < 5; ++i) pool->Put(Number(i));
    ASSERT_TRUE(Eventually([&] { return pool->running.load() == 1; }));
    pool->Stop();  // AbortJob releases the held hook
    EXPECT_GE(pool->aborted.load(), 1);
    EXPECT_EQ(pool->queued(), 0);
    EXPECT_EQ(pool->completed(), 1);
    pool->Close();
}

TEST(JobPool, PutWaitsForRoomAndGivesUpAfterItsWait) {
    auto pool = NewPool();
    pool->maxWorkers.store(1);
    pool->hold.store(true);
    std::u16string error;
    ASSERT_EQ(pool->Create("", 128, &error), S_OK);
    pool->Put(Number(0));
    ASSERT_TRUE(Eventually([&] { return pool->running.load() == 1; }));
    for (LONG i = 0; i < 128; ++i) ASSERT_TRUE(pool->Put(Number(i), 0ms));
    EXPECT_FALSE(pool->Put(Number(999), 50ms));  // full
    std::thread release([&] {
        std::this_thread::sleep_for(100ms);
        pool->hold.store(false);
    });
    EXPECT_TRUE(pool->Put(Number(1000)));  // waits until a slot frees
    release.join();
    pool->Close();
    EXPECT_EQ(pool->completed(), 130);
}

TEST(JobPool, CloseIsBoundedWhenAJobNeverEnds) {
    auto pool = NewPool();
    pool->stallWait = 300ms;
    pool->maxWorkers.store(1);
    std::u16string error;
    ASSERT_EQ(pool->Create("", 0, &error), S_OK);
    pool->hold.store(true);
    pool->Put(Number(1));
    pool->Put(Number(2));
    ASSERT_TRUE(Eventually([&] { return pool->running.load() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    pool->Close();  // no progress: the held job is aborted, the queue dropped
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_FALSE(pool->created());
    EXPECT_GE(pool->aborted.load(), 1);
}

}  // namespace
}  // namespace tarnix

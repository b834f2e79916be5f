#pragma once
// The process clock ("TimeCache"): one thread per process, alive while any
// server holds a reference, that ticks every 100 ms. Each tick calls
// OnClockTick on every listed clock user (job servers grow their pools
// there) and keeps the current time as HTTP date text
// ("Sun, 06 Nov 1994 08:49:37 GMT"), which any thread reads without a lock.
//
//     ClockRef clock = AcquireClock();      // starts the thread on first use
//     clock.Add(&server); ... clock.Remove(&server);
//     char text[kHttpDateSize]; CurrentHttpDate(text);
//
// The date text is published through a sequence counter and atomic words, so
// a reader never blocks the clock and never sees a torn text.

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace tarnix {

// "Sun, 06 Nov 1994 08:49:37 GMT" is 29 characters; the buffer holds a NUL.
constexpr size_t kHttpDateLength = 29;
constexpr size_t kHttpDateSize = 32;

// Writes the HTTP date text of `time` (seconds since 1970, UTC) and a NUL.
void FormatHttpDate(time_t time, char out[kHttpDateSize]);

// The current second's date text as the clock last published it; formatted
// on the spot when no clock runs. Never blocks.
void CurrentHttpDate(char out[kHttpDateSize]);

// Something the clock calls on every tick (a job server). Called on the
// clock thread while the clock's user list is locked: keep it short and
// never wait there for a user's own Add or Remove.
class ClockUser {
public:
    // `now`: milliseconds since 1970 (UTC), rounded down to the second.
    virtual void OnClockTick(int64_t now) = 0;

protected:
    ~ClockUser() = default;
};

// A counted reference to the process clock; the last one stops the thread
// (and waits for it).
class ClockRef {
public:
    ClockRef() = default;
    ~ClockRef() { Reset(); }
    ClockRef(const ClockRef&) = delete;
    ClockRef& operator=(const ClockRef&) = delete;
    ClockRef(ClockRef&& other) noexcept : held_(other.held_) { other.held_ = false; }
    ClockRef& operator=(ClockRef&& other) noexcept;

    explicit operator bool() const { return held_; }
    void Reset();
    // Lists and unlists a user; after Remove returns, no tick is running on it.
    void Add(ClockUser* user);
    void Remove(ClockUser* user);

private:
    friend ClockRef AcquireClock();
    bool held_ = false;
};

ClockRef AcquireClock();

// Number of references to the process clock (0 when no clock runs).
int ClockReferences();

}  // namespace tarnix

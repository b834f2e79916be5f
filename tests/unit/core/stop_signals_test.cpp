// The grace time setting of the orderly stop.

#include "core/stop_signals.h"

#include <gtest/gtest.h>

namespace tarnix {
namespace {

// Unset and empty text fall back to the default. Any number above the maximum is held at the
// maximum, as 99999 shows. Text that cannot be read whole also gives the default rather than being
// partly read: a value too long to hold, a sign, a fraction, a unit suffix, a leading space or
// words.
TEST(StopGraceTest, SettingTextGivesSeconds) {
    struct Case {
        const char* text;
        int seconds;
    };
    const Case cases[] = {
        {nullptr, kDefaultStopGraceSeconds},
        {"", kDefaultStopGraceSeconds},
        {"0", 0},
        {"1", 1},
        {"12", 12},
        {"3600", kMaxStopGraceSeconds},
        {"99999", kMaxStopGraceSeconds},
        {"99999999999999999999", kDefaultStopGraceSeconds},
        {"-1", kDefaultStopGraceSeconds},
        {"2.5", kDefaultStopGraceSeconds},
        {"5s", kDefaultStopGraceSeconds},
        {" 3", kDefaultStopGraceSeconds},
        {"ten", kDefaultStopGraceSeconds},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StopGraceSeconds(c.text), c.seconds) << (c.text ? c.text : "(unset)");
}

TEST(StopGraceTest, NoSignalBeforeAnyStop) {
    // Before any stop has begun, StopSignal reports 0.
    EXPECT_EQ(StopSignal(), 0);
}

}  // namespace
}  // namespace tarnix

#include "platform/process_exit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace tarnix {
namespace {

TEST(ProcessExit, ResultStatus) {
    EXPECT_EQ(ExitStatusForResult(0), 0);
    EXPECT_EQ(ExitStatusForResult(1), 1);
    EXPECT_EQ(ExitStatusForResult(-1), 1);
    EXPECT_EQ(ExitStatusForResult(256), 1);  // would read as 0 if passed through
    EXPECT_EQ(ExitStatusForResult(static_cast<int32_t>(0x80004005u)), 1);
}

TEST(ProcessExit, HaltZeroIsStillAHalt) {
    uint32_t word = TerminateWordForHalt(0);
    EXPECT_NE(word, 0u);
    EXPECT_TRUE(HaltRequested(word));
    EXPECT_EQ(ExitStatusForTerminateWord(word), 0);
    EXPECT_FALSE(HaltRequested(0));
}

TEST(ProcessExit, HaltCodes) {
    struct Case {
        int32_t code;
        int status;
    } cases[] = {{5, 5},   {255, 255}, {257, 1},         {-1, 255}, {0x7FFFFFFF, 255},
                 // A non-zero code whose low byte is 0 must not read as success.
                 {256, 1}, {512, 1},   {-256, 1},        {0, 0}};
    for (const Case& c : cases) {
        uint32_t word = TerminateWordForHalt(c.code);
        EXPECT_TRUE(HaltRequested(word)) << c.code;
        EXPECT_EQ(ExitStatusForTerminateWord(word), c.status) << c.code;
    }
}

TEST(ProcessExit, SignalStatus) {
    EXPECT_EQ(ExitStatusForSignal(SIGSEGV), 139);
    EXPECT_EQ(ExitStatusForSignal(SIGFPE), 136);
    EXPECT_EQ(ExitStatusForSignal(SIGABRT), 134);
}

// Output still sitting in a stdio buffer reaches its file before the process ends.
TEST(ProcessExitDeathTest, EndProcessNowFlushesStdio) {
    EXPECT_EXIT(
        {
            static char buffer[256];
            std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
            std::fputs("buffered line\n", stderr);
            EndProcessNow(7);
        },
        ::testing::ExitedWithCode(7), "^buffered line\n$");
}

// Static destructors and atexit handlers do not run.
TEST(ProcessExitDeathTest, EndProcessNowSkipsExitHandlers) {
    EXPECT_EXIT(
        {
            std::atexit([] { std::fputs("exit handler ran\n", stderr); });
            EndProcessNow(3);
        },
        ::testing::ExitedWithCode(3), "^$");
}

}  // namespace
}  // namespace tarnix

// The test clock as the tests of every layer lean on it: sleeps of seconds
// and microseconds, the millisecond reading, and a poll that times out.
#include "core/event.h"
#include "core/timer.h"

#include "common/deadline.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace {

struct TestClock {
    TestClock() { Timer_SetTestClock(true); }
    ~TestClock() { Timer_SetTestClock(false); }
};

TEST(TimerTestClock, SleepsAdvanceItByTheirWholeTime)
{
    TestClock clock;
    EXPECT_EQ(Timer_TestClockUs(), 0u);
    EXPECT_EQ(Timer_sleep(3), 0u);
    EXPECT_EQ(Timer_TestClockUs(), 3000000u);
    EXPECT_EQ(Timer_usleep(250), 0u);
    EXPECT_EQ(Timer_TestClockUs(), 3000250u);
    EXPECT_EQ(Timer_sleep(0), 0u);
    EXPECT_EQ(Timer_TestClockUs(), 3000250u);
    // Milliseconds, rounded down.
    EXPECT_EQ(Timer_NowMs(), 3000u);
    Timer_usleep(749);
    EXPECT_EQ(Timer_NowMs(), 3000u);
    Timer_usleep(1);
    EXPECT_EQ(Timer_NowMs(), 3001u);
    Timer_sleep(4000);
    EXPECT_EQ(Timer_NowMs(), 4003001u);
    // Switched on again it starts at 0.
    Timer_SetTestClock(true);
    EXPECT_EQ(Timer_NowMs(), 0u);
}

TEST(TimerTestClock, APollThatTimesOutAddsItsTimeAndAReadyOneNothing)
{
    const int fd = Event_CreateFd();
    ASSERT_GE(fd, 0);
    {
        TestClock clock;
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(Timer_Poll(&p, 1, 5000), 0);
        EXPECT_EQ(Timer_TestClockUs(), 5000000u);
        ASSERT_EQ(Event_Write(fd), 0);
        EXPECT_EQ(Timer_Poll(&p, 1, 30000), 1);
        EXPECT_EQ(Timer_TestClockUs(), 5000000u);
        EXPECT_EQ(Event_Read(fd), 0);
        EXPECT_EQ(Timer_Poll(&p, 1, 0), 0);
        EXPECT_EQ(Timer_TestClockUs(), 5000000u);
    }
    // Without it the poll waits for real, at least its time.
    pollfd p{fd, POLLIN, 0};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Timer_Poll(&p, 1, 60), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(60));
    EXPECT_LT(took, testcommon::Scaled(std::chrono::milliseconds(2000)));
    ::close(fd);
}

}  // namespace

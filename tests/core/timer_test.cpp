/*
 * Tests a periodic tick count, the thread that raises it, and the sleep calls with their recorder.
 * The count belongs to the whole process and is advanced either by the tick thread or by a direct
 * Timer_Tick, so tests with a live thread poll for a lower bound instead of an exact value. A
 * running timer must be ended and its count seen at 0 before the next test, because the leaving
 * thread clears the count and could wipe a value set later.
 */
#include "core/timer.h"

#include "core/err.h"
#include "common/log_capture.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits (bounded) until pred holds; the bound only keeps a broken build from hanging.
template <typename Pred>
bool WaitFor(Pred pred)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The predicate runs at least once and then about every millisecond, so it may also do work,
    // as the signal test does by sending a signal on each pass.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class TimerTest : public testlog::LogCapture {
protected:
    void TearDown() override
    {
        // A test whose thread does not tick has to leave the count at 0 itself, since no thread
        // clears it then and the wait below would use up its 20 s.
        Timer_End();
        Timer_SetThreadCreate(nullptr);
        // The ended thread clears the count on its way out.
        WaitFor([] { return GetTimeCnt() == 0; });
        LogCapture::TearDown();
    }
};

TEST_F(TimerTest, TickCountsAndWrapsAfterLastValue)
{
    struct Case {
        u32 from, to;
    };
    // The last value is 0xFFFFFFEF, and the tick after it gives 0. A count already past it, such
    // as 0xFFFFFFF5, must also go to 0 and not on to 0xFFFFFFF6.
    const Case cases[] = {{0, 1}, {0xFFFFFFEE, 0xFFFFFFEF}, {0xFFFFFFEF, 0}, {0xFFFFFFF5, 0}};
    for (const Case &c : cases) {
        Timer_SetTimeCnt(c.from);
        EXPECT_EQ(Timer_Tick(), c.to) << c.from;
        EXPECT_EQ(GetTimeCnt(), c.to);
    }
    Timer_SetTimeCnt(0);
}

TEST_F(TimerTest, SecondStartIsRefusedAndKeepsThePeriod)
{
    ASSERT_EQ(Timer_Start(1000), 0u);
    EXPECT_EQ(Count("INFO", "COMM", "Timer create successfully"), 1);
    EXPECT_EQ(Count("INFO", "COMM", "Timer thread detach successfully"), 1);
    // A refused start still returns 0, so only the log line and the unchanged period of 1000 tell
    // it from a successful one.
    EXPECT_EQ(Timer_Start(500000), 0u);
    EXPECT_EQ(Count("ERROR", "COMM", "Timer is occupy"), 1);
    EXPECT_EQ(Timer_GetPeriod(), 1000u);
    EXPECT_TRUE(WaitFor([] { return GetTimeCnt() >= 3; }));
}

TEST_F(TimerTest, InitWhileRunningKeepsCounting)
{
    ASSERT_EQ(Timer_Start(1000), 0u);
    ASSERT_TRUE(WaitFor([] { return GetTimeCnt() >= 3; }));
    Timer_Init(2000);
    EXPECT_EQ(Timer_GetPeriod(), 2000u);
    const u32 before = GetTimeCnt();
    EXPECT_TRUE(WaitFor([before] { return GetTimeCnt() >= before + 3; }));  // not restarted
}

TEST_F(TimerTest, EndStopsTheThreadAndAllowsANewStart)
{
    ASSERT_EQ(Timer_Start(1000), 0u);
    ASSERT_TRUE(WaitFor([] { return GetTimeCnt() >= 2; }));
    Timer_End();
    ASSERT_TRUE(WaitFor([] { return GetTimeCnt() == 0; }));
    EXPECT_EQ(Timer_Start(1000), 0u);
    EXPECT_EQ(Count("ERROR", "COMM", "Timer is occupy"), 0);
    EXPECT_TRUE(WaitFor([] { return GetTimeCnt() >= 2; }));
}

void *NoTicks(void *) { return nullptr; }
// Creates a real thread but swaps the given body for one that returns at once, so Timer_Start
// succeeds while nothing ticks.
int IdleCreate(pthread_t *tid, const pthread_attr_t *attr, void *(*)(void *), void *arg)
{
    return pthread_create(tid, attr, NoTicks, arg);
}

// A start counts from 0: no tick before its first period has passed.
TEST_F(TimerTest, AStartCountsFromZero)
{
    Timer_SetThreadCreate(IdleCreate);
    // A count of 41 is left in place before the start. With no ticking thread, only Timer_Start
    // itself can bring it to 0.
    Timer_SetTimeCnt(41);
    ASSERT_EQ(Timer_Start(1000), 0u);
    EXPECT_EQ(GetTimeCnt(), 0u);
    Timer_End();
    Timer_SetTimeCnt(0);
}

// pthread_create reports failure through its return value and not through errno, so this
// replacement does the same.
int FailingCreate(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *)
{
    return EAGAIN;
}

TEST_F(TimerTest, FailedThreadCreationGives1282AndCanBeRetried)
{
    Timer_SetThreadCreate(FailingCreate);
    EXPECT_EQ(Timer_Start(1000), u32{ERR_THREAD_CREATE});
    EXPECT_EQ(Count("ERROR", "COMM", "Timer thread create error"), 1);
    Timer_SetThreadCreate(nullptr);
    // No thread runs, so the next start is not refused as occupied.
    EXPECT_EQ(Timer_Start(1000), 0u);
    EXPECT_EQ(Count("ERROR", "COMM", "Timer is occupy"), 0);
    EXPECT_TRUE(WaitFor([] { return GetTimeCnt() >= 1; }));
}

// An empty handler is enough: catching the signal interrupts the sleep, whereas the default action
// of SIGUSR1 would end the process.
void NoteSignal(int) {}

TEST_F(TimerTest, InterruptedSleepLogsAndReturnsOne)
{
    struct sigaction sa {};
    struct sigaction old {};
    sa.sa_handler = NoteSignal;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::atomic<u32> result{99};
    std::thread sleeper([&] {
        started = true;
        result = Timer_sleep(60);
        done = true;
    });
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    const pthread_t handle = sleeper.native_handle();
    EXPECT_TRUE(WaitFor([&] {
        // The signal is repeated because started is set before the sleep begins, and one arriving
        // in that gap would interrupt nothing. The handle stays valid after the body returns, as
        // the thread is joined only later.
        pthread_kill(handle, SIGUSR1);
        return done.load();
    }));
    sleeper.join();
    // The old action comes back only after the join, when no signal can still reach the sleeper
    // and trigger it.
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(result.load(), 1u);
    EXPECT_EQ(Count("ERROR", "COMM", "Select error :Interrupted system call"), 1);
}

TEST_F(TimerTest, ShortSleepsSucceed)
{
    EXPECT_EQ(Timer_usleep(0), 0u);
    EXPECT_EQ(Timer_usleep(1500), 0u);
    EXPECT_EQ(Timer_sleep(0), 0u);
}

}  // namespace

namespace {

// The recorder captures nothing, so its totals are kept at namespace scope.
std::atomic<u64> g_recorded{0};
std::atomic<u32> g_calls{0};

TEST(TimerRecorderTest, RecorderTakesSleepsInsteadOfSleeping)
{
    g_recorded = 0;
    g_calls = 0;
    Timer_SetSleepRecorder([](u64 usec) {
        g_recorded += usec;
        g_calls++;
    });
    EXPECT_EQ(Timer_usleep(300000), 0u);
    EXPECT_EQ(Timer_sleep(2), 0u);
    Timer_SetSleepRecorder(nullptr);
    // Both calls reach the recorder in microseconds, once each: 300000 + 2 * 1000000 = 2300000.
    EXPECT_EQ(g_recorded.load(), 2300000u);
    EXPECT_EQ(g_calls.load(), 2u);
    // Restored: a real sleep is not recorded.
    EXPECT_EQ(Timer_usleep(1), 0u);
    EXPECT_EQ(g_calls.load(), 2u);
}

}  // namespace

namespace {

TEST_F(TimerTest, WaitTickBlocksUntilTheCountChanges)
{
    Timer_SetTimeCnt(7);
    EXPECT_EQ(Timer_WaitTick(6), 7u) << "already changed: no wait";
    std::atomic<u32> got{0};
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        // Passing the last count seen means no tick is lost: if the tick came before this thread
        // blocked, the count would be 8, differ from 7 and be returned at once.
        got = Timer_WaitTick(7);
        done = true;
    });
    std::this_thread::sleep_for(20ms);  // give the waiter time to block; no result depends on it
    EXPECT_FALSE(done.load());
    EXPECT_EQ(Timer_Tick(), 8u);
    waiter.join();
    EXPECT_EQ(got.load(), 8u);
    // The tick thread wakes a waiter too.
    Timer_SetTimeCnt(0);
    ASSERT_EQ(Timer_Start(1000), 0u);
    // Further ticks may pass before the waiter reads the count, so only a lower bound holds.
    EXPECT_GE(Timer_WaitTick(0), 1u);
}

}  // namespace

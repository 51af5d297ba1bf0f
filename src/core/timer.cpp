#include "core/timer.h"

#include "core/err.h"
#include "core/log.h"

#include <poll.h>
#include <sys/select.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

struct TimerState_st {
    std::atomic<u32> u32uSec{0};
    std::atomic<u32> u32TimerCnt{0};
    std::atomic<u8> u8End{1};
    // A thread ended by Timer_End may still sleep when a new one starts;
    // the generation tells it that it is no longer the tick thread.
    std::atomic<u32> u32Generation{0};
    std::atomic<TimerThreadCreateFn> create{nullptr};
    // Test clock: while on, sleeps add to it and return at once.
    std::atomic<bool> testClock{false};
    std::atomic<u64> testClockUs{0};
    std::atomic<TimerSleepRecordFn> recorder{nullptr};
};

TimerState_st &TimerState()
{
    static TimerState_st state;
    return state;
}

u32 SelectSleep(long sec, long usec)
{
    struct timeval tv;
    tv.tv_sec = sec;
    tv.tv_usec = usec;
    if (select(0, nullptr, nullptr, nullptr, &tv) < 0) {
        const int err = errno;
        log_printf("ERROR", "COMM", "[%s:%d] Select error :%s(errno: %d)\n", __func__, __LINE__,
                   strerror(err), err);
        return 1;
    }
    return 0;
}

}  // namespace

void Timer_SetSleepRecorder(TimerSleepRecordFn fn)
{
    TimerState().recorder.store(fn);
}

u32 Timer_usleep(u32 usec)
{
    TimerState_st &s = TimerState();
    if (TimerSleepRecordFn fn = s.recorder.load()) {
        fn(usec);
        return 0;
    }
    if (s.testClock.load()) {
        s.testClockUs.fetch_add(usec);
        return 0;
    }
    return SelectSleep(static_cast<long>(usec / 1000000u), static_cast<long>(usec % 1000000u));
}

u32 Timer_sleep(u32 sec)
{
    TimerState_st &s = TimerState();
    if (TimerSleepRecordFn fn = s.recorder.load()) {
        fn(static_cast<u64>(sec) * 1000000u);
        return 0;
    }
    if (s.testClock.load()) {
        s.testClockUs.fetch_add(static_cast<u64>(sec) * 1000000u);
        return 0;
    }
    return SelectSleep(static_cast<long>(sec), 0);
}

void Timer_Init(u32 usec)
{
    TimerState().u32uSec.store(usec);
}

u32 Timer_GetPeriod()
{
    return TimerState().u32uSec.load();
}

u32 GetTimeCnt()
{
    return TimerState().u32TimerCnt.load();
}

u32 Timer_WaitTick(u32 seen)
{
    std::atomic<u32> &cnt = TimerState().u32TimerCnt;
    cnt.wait(seen);
    return cnt.load();
}

void Timer_SetTimeCnt(u32 count)
{
    TimerState().u32TimerCnt.store(count);
    TimerState().u32TimerCnt.notify_all();
}

void Timer_SetThreadCreate(TimerThreadCreateFn fn)
{
    TimerState().create.store(fn);
}

u32 Timer_Tick()
{
    // Only the tick thread writes the count, so load and store need no loop.
    u32 next = TimerState().u32TimerCnt.load() + 1;
    if (next > TIMER_CNT_MAX) {
        next = 0;
    }
    TimerState().u32TimerCnt.store(next);
    TimerState().u32TimerCnt.notify_all();
    return next;
}

void *Timer_Service(void *arg)
{
    TimerState_st &s = TimerState();
    const u32 generation = static_cast<u32>(reinterpret_cast<uintptr_t>(arg));
    while (s.u8End.load() != 1 && s.u32Generation.load() == generation) {
        (void)Timer_usleep(s.u32uSec.load());
        if (s.u8End.load() == 1 || s.u32Generation.load() != generation) {
            break;
        }
        Timer_Tick();
    }
    if (s.u32Generation.load() == generation) {
        s.u32TimerCnt.store(0);
        s.u32TimerCnt.notify_all();
    }
    return nullptr;
}

u32 Timer_Start(u32 usec)
{
    TimerState_st &s = TimerState();
    u8 expected = 1;
    if (!s.u8End.compare_exchange_strong(expected, 0)) {
        log_printf("ERROR", "COMM", "[%s:%d] Timer is occupy\n", __func__, __LINE__);
        return 0;
    }
    const u32 generation = s.u32Generation.fetch_add(1) + 1;
    s.u32uSec.store(usec);
    s.u32TimerCnt.store(0);

    TimerThreadCreateFn create = s.create.load();
    if (create == nullptr) {
        create = pthread_create;
    }
    pthread_t tid;
    int rc = create(&tid, nullptr, Timer_Service, reinterpret_cast<void *>(uintptr_t{generation}));
    if (rc != 0) {
        log_printf("ERROR", "COMM", "[%s:%d] Timer thread create error :%s(errno: %d)\n",
                   __func__, __LINE__, strerror(rc), rc);
        // No thread runs, so a later start may try again.
        s.u8End.store(1);
        return ERR_THREAD_CREATE;
    }
    log_printf("INFO", "COMM", "[%s:%d] Timer create successfully!\n", __func__, __LINE__);
    rc = pthread_detach(tid);
    if (rc != 0) {
        log_printf("ERROR", "COMM", "[%s:%d] Timer thread detach error :%s(errno: %d)\n",
                   __func__, __LINE__, strerror(rc), rc);
        return ERR_THREAD_CREATE;
    }
    log_printf("INFO", "COMM", "[%s:%d] Timer thread detach successfully!\n", __func__, __LINE__);
    return 0;
}

void Timer_End()
{
    TimerState().u8End.store(1);
}

void Timer_SetTestClock(bool on)
{
    TimerState().testClockUs.store(0);
    TimerState().testClock.store(on);
}

int Timer_Poll(struct pollfd *fds, unsigned long count, u32 timeoutMs)
{
    TimerState_st &s = TimerState();
    if (!s.testClock.load()) return ::poll(fds, count, static_cast<int>(timeoutMs));
    const int ready = ::poll(fds, count, 0);
    if (ready == 0) s.testClockUs.fetch_add(static_cast<u64>(timeoutMs) * 1000u);
    return ready;
}

u64 Timer_TestClockUs()
{
    return TimerState().testClockUs.load();
}

u32 Timer_NowMs()
{
    TimerState_st &s = TimerState();
    if (s.testClock.load()) {
        return static_cast<u32>(s.testClockUs.load() / 1000u);
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<u32>(static_cast<u64>(now.tv_sec) * 1000u + static_cast<u64>(now.tv_nsec) / 1000000u);
}

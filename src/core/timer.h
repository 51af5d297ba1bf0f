#pragma once
// Sleeps built on select, and the one periodic tick that paces SI insertion.
#include "core/types.h"

#include <pthread.h>

constexpr u32 TIMER_CNT_MAX = 0xFFFFFFEF;  // the count after it is 0

// 0 slept; 1 when select failed (interrupted), logged, at once.
u32 Timer_usleep(u32 usec);
u32 Timer_sleep(u32 sec);

// Tests: with a recorder installed every sleep is handed to it (in
// microseconds) and returns 0 at once; nullptr restores the real sleeps.
using TimerSleepRecordFn = void (*)(u64 usec);
void Timer_SetSleepRecorder(TimerSleepRecordFn fn);

// Tick period in microseconds; a running tick thread uses it from its next tick.
void Timer_Init(u32 usec);
u32 Timer_GetPeriod();
// Starts the tick thread; 0, also when one already runs (logged, it stays);
// 1282 when the thread cannot be created or detached.
u32 Timer_Start(u32 usec);
// Asks the tick thread to end after its current sleep.
void Timer_End();
u32 GetTimeCnt();
// Blocks until the count differs from the one given and returns the new
// count: a waiter costs nothing between ticks.
u32 Timer_WaitTick(u32 seen);

// One tick: adds one to the count, 0 after TIMER_CNT_MAX. Returns the count.
u32 Timer_Tick();
// The tick thread's body.
void *Timer_Service(void *arg);

// Tests: set the count, and replace the thread creation to make it fail.
void Timer_SetTimeCnt(u32 count);
using TimerThreadCreateFn = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
void Timer_SetThreadCreate(TimerThreadCreateFn fn);  // nullptr: pthread_create

// Tests: a virtual clock that every sleep advances instead of sleeping
// (started at 0 each time it is switched), and its reading in microseconds.
void Timer_SetTestClock(bool on);
u64 Timer_TestClockUs();

// poll(2) for at most timeoutMs; under the test clock a wait that ends
// without a ready descriptor adds its whole time to the clock at once.
struct pollfd;
int Timer_Poll(struct pollfd *fds, unsigned long count, u32 timeoutMs);

// Monotonic milliseconds in 32 bits (wrapping); the test clock's reading
// while it is on.
u32 Timer_NowMs();

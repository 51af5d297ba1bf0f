#pragma once
// SI insertion service: the SI tick and the thread that puts the stored SI
// on air on every tick and the time tables every 15000 / PSI-interval ticks.
#include "core/types.h"

#include <pthread.h>

// What the insertion thread remembers between ticks.
struct SIPacketState_st {
    u32 u32LastCnt;   // tick count seen at the last send
    u16 u16SendCnt;   // sends since the last time-table step
};

// One pass: nothing when the tick has not changed; else the stored SI and,
// when due, the time tables. Returns 1 when it sent.
u32 SIPacket_Cycle(SIPacketState_st *state);
// Starts the insertion thread; 0, or 1282 when it cannot be created or detached.
u32 SIPacket_Start();
// The thread's body: waits on the tick, then one cycle; never returns.
void *SIPacket_Service(void *arg);

u32 TSP_GetPSIInterval(u16 *interval);
u32 TSP_SetPSIInterval(u16 interval);

// Tests: replace the thread creation (nullptr: pthread_create).
using SIPacketThreadCreateFn = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
void SIPacket_SetThreadCreate(SIPacketThreadCreateFn fn);

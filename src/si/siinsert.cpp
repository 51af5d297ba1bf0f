// SI insertion service.
#include "si/siinsert.h"

#include "board/cardtype.h"
#include "board/tsip_params.h"
#include "core/err.h"
#include "core/log.h"
#include "core/timer.h"
#include "si/sip.h"
#include "si/sistore.h"
#include "si/sitime.h"

#include <atomic>

namespace {

constexpr u16 DEFAULT_INTERVAL_MS = 100;
constexpr u32 TIME_TABLE_PERIOD_MS = 15000;

std::atomic<SIPacketThreadCreateFn> &Create()
{
    static std::atomic<SIPacketThreadCreateFn> fn{nullptr};
    return fn;
}

}  // namespace

void SIPacket_SetThreadCreate(SIPacketThreadCreateFn fn) { Create().store(fn); }

u32 SIP_Init()
{
    SSD_InitBroadcastSI();
    SSD_ForgetContinuity();
    return 0;
}

u32 TSP_GetPSIInterval(u16 *interval)
{
    if (interval == nullptr) return ERR_PARAM;
    *interval = Parameter_GetTsipParamsHandle()->interval;
    return 0;
}

u32 TSP_SetPSIInterval(u16 interval)
{
    if (interval == 0) {
        log_printf("WARNING", "SIP", "[%s:%d] u16PSIInterval is 0, set to default 100ms\r\n\n", __func__, __LINE__);
        interval = DEFAULT_INTERVAL_MS;
    }
    Parameter_GetTsipParamsHandle()->interval = interval;
    Timer_Init(static_cast<u32>(interval) * 1000u);
    return 0;
}

u32 SIPacket_Cycle(SIPacketState_st *state)
{
    if (state == nullptr || GetTimeCnt() == state->u32LastCnt) return 0;
    SSD_MutexLock();
    SSD_SendBroadcastSI();
    SSD_MutexUnlock();
    // Ticks that passed during the send are not made up.
    state->u32LastCnt = GetTimeCnt();
    u16 interval = 0;
    (void)TSP_GetPSIInterval(&interval);
    if (interval == 0) interval = DEFAULT_INTERVAL_MS;
    // Above 15 s the quotient is 0: the time tables then go with every tick.
    u32 every = TIME_TABLE_PERIOD_MS / interval;
    if (every == 0) every = 1;
    if (state->u16SendCnt < 0xFFFF) ++state->u16SendCnt;
    // Due and not taken (model busy): the count stays due for the next tick.
    if (state->u16SendCnt >= every && SSD_SendTimeSITable() == 0) state->u16SendCnt = 0;
    return 1;
}

void *SIPacket_Service(void *)
{
    SIPacketState_st state{};
    for (;;) {
        (void)Timer_WaitTick(state.u32LastCnt);
        (void)SIPacket_Cycle(&state);
    }
    return nullptr;
}

u32 SIPacket_Start()
{
    SIPacketThreadCreateFn create = Create().load();
    if (create == nullptr) create = pthread_create;
    pthread_t tid;
    if (create(&tid, nullptr, SIPacket_Service, nullptr) != 0) {
        log_printf("ERROR", "COMM", "[%s:%d] SIPacket thread create error\n", __func__, __LINE__);
        return ERR_THREAD_CREATE;
    }
    log_printf("INFO", "COMM", "[%s:%d] SIPacket create successfully!\n", __func__, __LINE__);
    if (pthread_detach(tid) != 0) {
        log_printf("ERROR", "COMM", "[%s:%d] SIPacket thread detach error\n", __func__, __LINE__);
        return ERR_THREAD_CREATE;
    }
    log_printf("INFO", "COMM", "[%s:%d] SIPacket pthread detach successfully!\n", __func__, __LINE__);
    return 0;
}

u32 SIP_SendSIServer()
{
    u32 periodMs = DEFAULT_INTERVAL_MS;
    if (Tuner_IsDVBS2FTA01() || Tuner_IsDVBS2CI01() || Tuner_IsABSCI()) {
        TsipOutputParams *p = Parameter_GetTsipParamsHandle();
        if (p->interval == 0) {
            log_printf("WARNING", "SIP", "[%s:%d] u16PSIInterval is 0, set to default 100ms\r\n\n", __func__,
                       __LINE__);
            p->interval = DEFAULT_INTERVAL_MS;
        }
        periodMs = p->interval;
    }
    (void)Timer_Start(periodMs * 1000u);
    return SIPacket_Start();
}

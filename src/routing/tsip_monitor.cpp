// Output status monitor of the TS-over-IP outputs.
#include "routing/tsip_monitor.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "core/log.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "routing/tsip.h"
#include "routing/tsip_params.h"

#include <array>
#include <cstring>
#include <mutex>

#include <pthread.h>

namespace {

constexpr u32 THREAD_START_FAILED = 1537;
constexpr u32 SELECT_SETTLE_US = 10;

std::array<StatusMonitorChannel_st, STATUS_MONITOR_CHANNELS> &Monitor()
{
    static std::array<StatusMonitorChannel_st, STATUS_MONITOR_CHANNELS> s_monitor{};
    return s_monitor;
}

}  // namespace

void Status_MonitorCycle(const TsipOutputParams *params, const Resource_st *self)
{
    if (params == nullptr) {
        return;
    }
    const bool fta01 = Tuner_IsDVBS2FTA01() != 0;
    const bool ci01 = Tuner_IsDVBS2CI01() != 0;
    const bool absCi = Tuner_IsABSCI() != 0;
    u32 count = 0;
    if ((fta01 || ci01 || absCi) && self != nullptr) {
        count = static_cast<u8>(self->u16OutputChannelNum);
    }
    for (u32 i = 0; i < count && i < STATUS_MONITOR_CHANNELS; ++i) {
        StatusMonitorChannel_st &ch = Monitor()[i];
        u8 enabled = 0;
        {
            std::lock_guard<std::recursive_mutex> hold(TSIP_GetBlockLock());
            enabled = params->enable[i];
        }
        if (enabled == 0) {
            ch = StatusMonitorChannel_st{};
            continue;
        }
        const u32 source = fta01 ? i + 2 : (ci01 || absCi) ? i : i + 8;
        FPGA_REG_Write(STATUS_REG_SOURCE_SELECT, source);
        Timer_usleep(SELECT_SETTLE_US);
        u32 rate = 0;
        u32 spare = 0;
        FPGA_REG_Read(STATUS_REG_SOURCE_RATE, &rate);
        FPGA_REG_Read(STATUS_REG_SOURCE_SPARE, &spare);
        if (rate == 0) {
            ch.absentCount++;
            ch.presentCount = 0;
            if (ch.stopped == 0 && ch.absentCount > STATUS_MONITOR_LIMIT) {
                log_printf("INFO", "COMM", "[%s:%d] input bitrate interrupt, output channel[%d] stop!\n", __func__,
                           __LINE__, static_cast<int>(i));
                TSIP_DisableOutputIp(static_cast<u16>(i), source);
                ch.stopped = 1;
            }
        } else {
            ch.presentCount++;
            ch.absentCount = 0;
            if (ch.stopped != 0 && ch.presentCount > STATUS_MONITOR_LIMIT) {
                log_printf("INFO", "COMM", "[%s:%d] input bitrate resume, output channel[%d] restart!\n",
                           __func__, __LINE__, static_cast<int>(i));
                TSIP_SetOutputChannel(static_cast<u16>(i));
                ch.stopped = 0;
            }
        }
    }
}

void *Status_MonitorTask(void *)
{
    const TsipOutputParams *params = Parameter_GetTsipParamsHandle();
    const Resource_st *self = Resource_getSelfHandle();
    for (;;) {
        Status_MonitorCycle(params, self);
        Timer_usleep(STATUS_MONITOR_PERIOD_US);
    }
    return nullptr;
}

u32 Status_MonitorInit()
{
    pthread_t thread{};
    int rc = pthread_create(&thread, nullptr, Status_MonitorTask, nullptr);
    if (rc != 0) {
        log_printf("ERROR", "COMM", "[%s:%d] Status Monitor thread create error :%s(errno: %d)\n", __func__,
                   __LINE__, std::strerror(rc), rc);
        return THREAD_START_FAILED;
    }
    log_printf("INFO", "COMM", "[%s:%d] Status Monitor pthread create successfully!\n", __func__, __LINE__);
    rc = pthread_detach(thread);
    if (rc != 0) {
        log_printf("ERROR", "COMM", "[%s:%d] Status Monitor thread detach error :%s(errno: %d)\n", __func__,
                   __LINE__, std::strerror(rc), rc);
        return THREAD_START_FAILED;
    }
    log_printf("INFO", "COMM", "[%s:%d] Status Monitor pthread detach successfully!\n", __func__, __LINE__);
    return 0;
}

StatusMonitorChannel_st Status_GetMonitorChannel(u32 channel)
{
    return channel < STATUS_MONITOR_CHANNELS ? Monitor()[channel] : StatusMonitorChannel_st{};
}

void Status_ResetMonitor()
{
    Monitor().fill(StatusMonitorChannel_st{});
}

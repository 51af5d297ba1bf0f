#include "scan/scan.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "core/log.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "scan/bitrate.h"
#include "scan/clearts.h"
#include "scan/monitor_ops.h"
#include "scan/siscan.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"
#include "tuner/tuner.h"

#include <pthread.h>

#include <array>
#include <cstdint>

namespace {

constexpr u32 ERR_ARG = 2050;
constexpr u32 ERR_NOT_FOUND = 2055;
constexpr u32 CHANNELS = 8;

struct ScanCounters_st {
    std::array<u8, CHANNELS> wait{};
    std::array<u8, CHANNELS> parseErr{};
};

ScanCounters_st &Counters()
{
    static ScanCounters_st c;
    return c;
}

bool ValidChannel(u16 channel) { return channel < FPGA_GetPortNumber() && channel < CHANNELS; }

void EndRequest(u8 channel)
{
    Tuner_ClearLockFreqChangeFlag(channel);
    TSP_SetClearTSFlag(channel, 0);
}

}  // namespace

u8 TSP_GetScanWaitCount(u16 channel) { return channel < CHANNELS ? Counters().wait[channel] : 0; }
u8 TSP_GetParseSIErrCount(u16 channel) { return channel < CHANNELS ? Counters().parseErr[channel] : 0; }
void TSP_ResetScanCounters() { Counters() = ScanCounters_st{}; }

u8 TSP_ScanThreadCount() { return static_cast<u8>(std::min<u32>(FPGA_GetPortNumber(), TSP_SCANNERS)); }

u32 TSP_ScanThreadChannels(u8 thread, u16 *channels, u32 max)
{
    const u32 ports = FPGA_GetPortNumber();
    const u32 perThread = std::max<u32>(ports, TSP_SCANNERS) / TSP_SCANNERS;
    u32 n = 0;
    for (u32 j = 0; j < perThread && n < max && channels != nullptr; ++j)
        channels[n++] = static_cast<u16>(thread + TSP_SCANNERS * j);
    return n;
}

u8 TSP_IsReadyToScanTS(u16 channel)
{
    if (!ValidChannel(channel)) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,u16Channel[%u]\r\n", __func__, __LINE__, channel);
        return 0;
    }
    const u32 type = Tuner_GetTunerType();
    if (type == TUNER_TYPE_CAM || type == TUNER_TYPE_CAM2) return 1;
    // The lock is asked of the demodulator only when the cached rate allows a scan.
    TSBitrate_st rate{};
    if (Bitrate_GetInputBitrateInfo(static_cast<u8>(channel), &rate) != 0 || rate.u32EffectiveBitrate == 0) return 0;
    return TSP_MonitorOps().IsChannelLock(static_cast<u8>(channel)) == 1 ? 1 : 0;
}

u32 TSP_MergeScanResult(u16 channel, TSParam_st *scratch, u16 newTS, bool logChannel)
{
    const TSPMonitorOps_st &ops = TSP_MonitorOps();
    IndexList_st one{};
    TSP_MutexLock();
    TSParam_st *live = TSP_GetTSParamHandle();
    u16 liveTS = 0;
    u32 rc = TSP_GetInputTSIndex(channel, live, &liveTS);
    if (rc == ERR_NOT_FOUND) {
        if ((rc = TSP_GetUnusedInputTSIndexList(&one, live, 1)) != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetUnusedInputTSIndexList Error,enErrCode[%08X]\n",
                       __func__, __LINE__, channel, rc);
            TSP_MutexUnlock();
            return rc;
        }
        liveTS = one.aru16Index[0];
        TSP_InitInputTS(liveTS, channel, live);
    } else if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetInputTSIndex Error,enErrCode[%08X]\n", __func__,
                   __LINE__, channel, rc);
        TSP_MutexUnlock();
        return rc;
    }
    if (logChannel)
        log_printf("INFO", "TSP", "[%s:%d] u16Channel[%d] start Compare\n", __func__, __LINE__, channel);
    else
        log_printf("INFO", "TSP", "[%s:%d] start Compare\n", __func__, __LINE__);
    if ((rc = TSP_Compare(channel, liveTS, live, newTS, scratch)) != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_CompareTS Error,enErrCode[%08X]\n", __func__, __LINE__,
                   channel, rc);
        TSP_MutexUnlock();
        return rc;
    }
    if ((rc = ops.StoreTSConfiguration()) != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_StoreTSConfiguration Error,enErrCode[%08X]\n", __func__,
                   __LINE__, channel, rc);
        TSP_MutexUnlock();
        return rc;
    }
    TSP_MutexUnlock();
    return 0;
}

u32 TSP_ScanTS(u16 channel, u8 siMode)
{
    const TSPMonitorOps_st &ops = TSP_MonitorOps();
    u8 s = 0;
    u32 rc = TSP_DistributeTSScanner(channel, &s);
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_DistributeTSScanner Error,enErrCode[%08X]\n", __func__,
                   __LINE__, channel, rc);
        return rc;
    }
    TSParam_st *scratch = TSP_GetTempTSInfo(s);
    if (scratch == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetTempTSInfo Error\n", __func__, __LINE__, channel);
        return ERR_ARG;
    }
    TSP_ClearTSInfo(scratch);
    IndexList_st one{};
    if ((rc = TSP_GetUnusedInputTSIndexList(&one, scratch, 1)) != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetUnusedInputTSIndexList Error,enErrCode[%08X]\n",
                   __func__, __LINE__, channel, rc);
        return rc;
    }
    const u16 newTS = one.aru16Index[0];
    TSP_InitInputTS(newTS, channel, scratch);
    u8 &errors = Counters().parseErr[channel & (CHANNELS - 1)];
    if ((rc = ops.ParseSI(channel, siMode, s, newTS, scratch)) != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_ParseSI Error,enErrCode[%08X]\n", __func__, __LINE__,
                   channel, rc);
        ++errors;
        if (errors <= TSP_PARSE_SI_TRIES) return rc;
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_ParseSI Error times more than 5!\n", __func__, __LINE__,
                   channel);
        errors = 1;
        return TSP_SCAN_GIVEN_UP;
    }
    if ((rc = TSP_MergeScanResult(channel, scratch, newTS, false)) != 0) return rc;
    errors = 1;
    return 0;
}

u32 TSP_ScanTSRout(u8 channel)
{
    if (!ValidChannel(channel)) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,u16Channel[%u]\r\n", __func__, __LINE__, channel);
        return ERR_ARG;
    }
    const TSPMonitorOps_st &ops = TSP_MonitorOps();
    const u8 held = TSP_TakeHeldScanRequest(channel);
    if (TSP_IsNeedToScanTS(channel) != 1 && held == 0) {
        if (TSP_GetAutoScanFlag() != 0) ops.MonitorPMT(channel);
        return TSP_SCAN_STEP_NOT_SCANNED;
    }
    TSP_AutoScanMutexLock();
    ops.BissCheckAndUpdate();
    ScanCounters_st &c = Counters();
    if (TSP_IsReadyToScanTS(channel) == 1) {
        c.wait[channel] = 0;
        TSP_SetOneSlotScanFlag(channel);
        const u32 rc = TSP_ScanTS(channel, static_cast<u8>(Resource_GetSIMode()));
        TSP_ResetOneSlotScanFlag(channel);
        if (rc == 0 || rc == TSP_SCAN_GIVEN_UP) {
            // A give-up serves the request too, but it is no successful scan.
            TSP_AutoScanMutexUnlock();
            EndRequest(channel);
            return rc == 0 ? 0 : TSP_SCAN_STEP_NOT_SCANNED;
        }
        log_printf("ERROR", "TSP", "[%s:%d] TSP_ScanTS Error,enErrCode[%08X],u8Channel[%u]\n", __func__, __LINE__, rc,
                   channel);
    } else if (TSP_IsScanCovered(channel) == 1) {
        // Locked with its rate still to come, or being locked: served when ready.
        c.wait[channel] = 0;
        TSP_HoldScanRequest(channel);
    } else if (++c.wait[channel] > TSP_SCAN_WAIT_STEPS) {
        log_printf("INFO", "TSP", "[%s:%d] channel %u unlock, reset status\n", __func__, __LINE__, channel);
        c.wait[channel] = 0;
        TSP_ResetOneSlotScanFlag(channel);
        EndRequest(channel);
    }
    TSP_AutoScanMutexUnlock();
    return TSP_SCAN_STEP_NOT_SCANNED;
}

void TSP_ScanTSCycle(u8 thread)
{
    Timer_sleep(1);
    std::array<u16, CHANNELS> channels{};
    const u32 n = TSP_ScanThreadChannels(thread, channels.data(), CHANNELS);
    for (u32 j = 0; j < n; ++j) TSP_ScanTSRout(static_cast<u8>(channels[j]));
}

void *TSP_ScanTSRoutine(void *threadIndex)
{
    const u8 thread = static_cast<u8>(reinterpret_cast<std::uintptr_t>(threadIndex));
    for (;;) TSP_ScanTSCycle(thread);
    return nullptr;
}

u32 TSP_ScanTSStart()
{
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0) {
        log_printf("ERROR", "TSP", "pthread_attr_init error\r\n");
        return static_cast<u32>(rc);
    }
    if ((rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED)) != 0) {
        log_printf("ERROR", "TSP", "pthread_attr_setdetachstate error\r\n");
        pthread_attr_destroy(&attr);
        return static_cast<u32>(rc);
    }
    const u8 threads = TSP_ScanThreadCount();
    u32 result = 0;
    for (u8 i = 0; i < threads; ++i) {
        pthread_t thread{};
        rc = pthread_create(&thread, &attr, TSP_ScanTSRoutine, reinterpret_cast<void *>(std::uintptr_t{i}));
        if (rc != 0) {
            log_printf("ERROR", "TSP", "pthread_create error, i[%u]\r\n", i);
            result = static_cast<u32>(rc);
            break;
        }
        log_printf("INFO", "TSP", "[%s:%d] Create scan TS thread[%u] successfully!\r\n\n", __func__, __LINE__, i);
    }
    pthread_attr_destroy(&attr);
    return result;
}

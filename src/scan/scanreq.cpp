#include "scan/scanreq.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "core/log.h"
#include "devices/fpga.h"
#include "scan/clearts.h"
#include "scan/monitor_ops.h"
#include "tsmodel/outstore.h"
#include "tuner/tuner.h"

std::array<std::atomic<u32>, SCAN_CHANNELS> ScanCount{};
std::array<std::atomic<u8>, SCAN_CHANNELS> TSScan_flag{};
std::array<std::atomic<u8>, SCAN_CHANNELS> TSScan_flag2{};
u8 TSScan_flag1 = 0;

namespace {
std::array<std::atomic<u8>, SCAN_CHANNELS> g_heldScan{};
}

alignas(u32) u32 u32ScanTime = SCAN_TIME_MIN_MS;
alignas(u32) u32 u32SiTableScanTime = SI_TABLE_SCAN_TIME_MIN;
alignas(u32) u32 g_u32SearchType = 0;
u8 IsAutoScanFlag = 1;
u8 g_u8Standard = 0;

namespace {

bool ValidChannel(u16 channel)
{
    return channel < FPGA_GetPortNumber() && channel < SCAN_CHANNELS;
}

template <typename T>
T Load(T &v)
{
    return std::atomic_ref<T>(v).load();
}

// Stores the value; 0 when the asked value was already held, else the save.
template <typename T>
u32 StoreAndSave(T &setting, T asked, T stored)
{
    const T held = std::atomic_ref<T>(setting).exchange(stored);
    if (asked == held) {
        return 0;
    }
    return TSP_MonitorOps().SaveScanSettings();
}

bool ScanRangeOk(u8 channel)
{
    if (channel >= SCAN_CHANNELS) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,input channel out of range err:%d\r\n", __func__, __LINE__,
                   SCAN_RANGE_ERROR);
        return false;
    }
    return true;
}

}  // namespace

u8 TSP_IfNeedToScanTS(u16 channel)
{
    if (!ValidChannel(channel)) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,u16Channel[%u]\r\n", __func__, __LINE__, channel);
        return 0;
    }
    const u8 ch = static_cast<u8>(channel);
    return TSP_IsClearTS(ch) != 0 || Tuner_IsLockFreqChange(ch) != 0 || TSScan_flag[ch].load() != 0 ||
                   TSScan_flag2[ch].load() != 0 || g_heldScan[ch].load() != 0
               ? 1
               : 0;
}

void TSP_HoldScanRequest(u8 channel)
{
    if (channel < SCAN_CHANNELS) g_heldScan[channel].store(1);
}

u8 TSP_TakeHeldScanRequest(u8 channel)
{
    return channel < SCAN_CHANNELS ? g_heldScan[channel].exchange(0) : 0;
}

u8 TSP_IsScanCovered(u8 channel)
{
    const TSPMonitorOps_st &ops = TSP_MonitorOps();
    return ops.IsChannelLock(channel) == 1 || ops.IsChannelLocking(channel) == 1 ? 1 : 0;
}

u8 TSP_IsNeedToScanTS(u16 channel)
{
    if (!ValidChannel(channel)) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,u16Channel[%u]\r\n", __func__, __LINE__, channel);
        return 0;
    }
    const u8 ch = static_cast<u8>(channel);
    // Taking the flags by exchange: one raised after this point stays for the
    // next step; one raised before is served by this one.
    const u8 own = TSScan_flag[ch].exchange(0);
    const u8 cam = TSScan_flag2[ch].exchange(0);
    if (own == 0 && cam == 0 && TSP_IsClearTS(ch) == 0 && Tuner_IsLockFreqChange(ch) == 0) {
        return 0;
    }
    // The rest of the clearing; storing 0 in the two flags again here would
    // drop a request raised since the exchange.
    TSInfoModify_flag[ch].store(0);  // kept by the routing code
    std::atomic_ref<u8>(TSScan_flag1).store(0);
    return 1;
}

u8 TSP_IsNoChannelNeedToScanTS()
{
    const u8 ports = FPGA_GetPortNumber();
    for (u16 ch = 0; ch < ports && ch < SCAN_CHANNELS; ++ch) {
        if (TSP_IsNeedToScanTS(ch) == 1) {
            return 0;
        }
    }
    return 1;
}

u8 TSP_ClearScanFlag(u16 channel)
{
    if (!ValidChannel(channel)) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,u16Channel[%u]\r\n", __func__, __LINE__, channel);
        return 0;
    }
    TSInfoModify_flag[channel].store(0);  // kept by the routing code
    TSScan_flag[channel].store(0);
    TSScan_flag2[channel].store(0);
    std::atomic_ref<u8>(TSScan_flag1).store(0);
    return 1;
}

u8 TSP_IsScanFlag(u16 channel)
{
    if (!ValidChannel(channel)) {
        return 0;
    }
    return TSScan_flag[channel].load() != 0 || TSScan_flag2[channel].load() != 0 ? 1 : 0;
}

void TSP_SetScanFlag()
{
    const u8 ports = FPGA_GetPortNumber();
    for (u32 ch = 0; ch < ports && ch < SCAN_CHANNELS; ++ch) {
        ScanCount[ch].store(1);
        TSScan_flag[ch].store(1);
    }
}

void TSP_SetOneSlotScanFlag(u8 channel)
{
    if (ScanRangeOk(channel)) {
        ScanCount[channel].store(1);
    }
}

void TSP_ResetOneSlotScanFlag(u8 channel)
{
    if (ScanRangeOk(channel)) {
        ScanCount[channel].store(0);
    }
}

u32 TSP_GetOneSlotCurrentScanProcess(u8 channel)
{
    if (!ScanRangeOk(channel)) {
        return SCAN_RANGE_ERROR;
    }
    return ScanCount[channel].load();
}

u32 TSP_GetAllSlotCurrentScanProcess()
{
    const u8 ports = FPGA_GetPortNumber();
    for (u32 ch = 0; ch < ports && ch < SCAN_CHANNELS; ++ch) {
        if (ScanCount[ch].load() == 1) {
            return 1;
        }
    }
    return 0;
}

u32 TSP_ClampScanTime(u32 ms)
{
    return ms < SCAN_TIME_MIN_MS ? SCAN_TIME_MIN_MS : (ms > SCAN_TIME_MAX_MS ? SCAN_TIME_MAX_MS : ms);
}

u32 TSP_ClampSiTableScanTime(u32 polls)
{
    return polls < SI_TABLE_SCAN_TIME_MIN ? SI_TABLE_SCAN_TIME_MIN
                                          : (polls > SI_TABLE_SCAN_TIME_MAX ? SI_TABLE_SCAN_TIME_MAX : polls);
}

u32 TSP_SetScanTime(u32 ms)
{
    return StoreAndSave(u32ScanTime, ms, TSP_ClampScanTime(ms));
}

u32 TSP_SetSiTableScanTime(u32 polls)
{
    return StoreAndSave(u32SiTableScanTime, polls, TSP_ClampSiTableScanTime(polls));
}

u32 TSP_SetSearchType(u32 type)
{
    return StoreAndSave(g_u32SearchType, type, type);
}

u32 TSP_SetAutoScanFlag(u8 flag)
{
    return StoreAndSave(IsAutoScanFlag, flag, flag);
}

u32 TSP_SetScanStandard(u8 standard)
{
    return StoreAndSave(g_u8Standard, standard, standard);
}

u32 TSP_GetScanTime() { return Load(u32ScanTime); }
u32 TSP_GetSiTableScanTime() { return Load(u32SiTableScanTime); }
u32 TSP_GetSearchType() { return Load(g_u32SearchType); }
u8 TSP_GetAutoScanFlag() { return Load(IsAutoScanFlag); }
u8 TSP_GetScanStandard() { return Load(g_u8Standard); }
u32 *TSP_GetScanTimeHandle() { return &u32ScanTime; }
u8 *TSP_GetAutoScanFlagHandle() { return &IsAutoScanFlag; }

void TSP_DefaultScanStandard()
{
    const u8 atsc = Tuner_GetTunerType() == TUNER_TYPE_ANNEXB && IsBrevanoCustom() != 0 ? 1 : 0;
    TSP_SetScanStandard(atsc);
}

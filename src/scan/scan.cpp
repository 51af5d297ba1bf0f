// Input scanning and source monitoring: not built yet.
#include "scan/scan.h"

#include "core/log.h"

#define SCAN_NOT_AVAILABLE(name) LOG_AT("ERROR", "TSP", "%s is not available yet\n", name)

namespace {
u32 &scanTime()
{
    static u32 s = 1000;
    return s;
}
}  // namespace

void TSP_ClearAllProgramNewFlag() { SCAN_NOT_AVAILABLE("TSP_ClearAllProgramNewFlag"); }
void TSP_DefaultScanStandard() { SCAN_NOT_AVAILABLE("TSP_DefaultScanStandard"); }

u8 TSP_GetScanStandard()
{
    SCAN_NOT_AVAILABLE("TSP_GetScanStandard");
    return 0;
}

u32 TSP_GetScanTime()
{
    SCAN_NOT_AVAILABLE("TSP_GetScanTime");
    return scanTime();
}

u32 *TSP_GetScanTimeHandle()
{
    SCAN_NOT_AVAILABLE("TSP_GetScanTimeHandle");
    return &scanTime();
}

TSParam_st *TSP_GetTempTSInfo(u8)
{
    SCAN_NOT_AVAILABLE("TSP_GetTempTSInfo");
    return nullptr;
}

u32 TSP_InitTempTSInfo()
{
    SCAN_NOT_AVAILABLE("TSP_InitTempTSInfo");
    return 1;
}

u32 TSP_ScanT2MIPid(u16, u32)
{
    SCAN_NOT_AVAILABLE("TSP_ScanT2MIPid");
    return 1;
}

u32 TSP_ScanTSStart()
{
    SCAN_NOT_AVAILABLE("TSP_ScanTSStart");
    return 1;
}

void TSP_SetAutoScanFlag(u8) { SCAN_NOT_AVAILABLE("TSP_SetAutoScanFlag"); }
void TSP_SetOneSlotScanFlag(u8) { SCAN_NOT_AVAILABLE("TSP_SetOneSlotScanFlag"); }
void TSP_SetScanFlag() { SCAN_NOT_AVAILABLE("TSP_SetScanFlag"); }

u32 TSP_SetScanTime(u32)
{
    SCAN_NOT_AVAILABLE("TSP_SetScanTime");
    return 1;
}

u32 TSP_SourceMonitoring()
{
    SCAN_NOT_AVAILABLE("TSP_SourceMonitoring");
    return 1537;
}

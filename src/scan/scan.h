#pragma once
// Input scanning: scan threads, scan settings and flags, the source monitor.
#include "core/types.h"

struct TSParam_st;

void TSP_ClearAllProgramNewFlag();
void TSP_DefaultScanStandard();
// 0 DVB tables, 1 ATSC-style tables.
u8 TSP_GetScanStandard();
u32 TSP_GetScanTime();
u32 *TSP_GetScanTimeHandle();
// The per-scanner scratch stores (0-3).
TSParam_st *TSP_GetTempTSInfo(u8 scanner);
u32 TSP_InitTempTSInfo();
u32 TSP_ScanT2MIPid(u16 channel, u32 siMode);
// One scan thread per input port (at most 4); 0 or the error number.
u32 TSP_ScanTSStart();
void TSP_SetAutoScanFlag(u8 flag);
void TSP_SetOneSlotScanFlag(u8 channel);
void TSP_SetScanFlag();
// Clamps to 1000..120000 ms.
u32 TSP_SetScanTime(u32 ms);
// Starts the source-monitor thread; 0, or 1537.
u32 TSP_SourceMonitoring();

#pragma once
// Scan requests per input channel, the scan indicator the web shows, and the
// settings that steer scanning (kept in the CI parameter file).
#include "core/types.h"

#include <array>
#include <atomic>

constexpr u32 SCAN_CHANNELS = 8;
constexpr u32 SCAN_TIME_MIN_MS = 1000;
constexpr u32 SCAN_TIME_MAX_MS = 120000;
constexpr u32 SI_TABLE_SCAN_TIME_MIN = 5000;
constexpr u32 SI_TABLE_SCAN_TIME_MAX = 120000;
constexpr u32 SCAN_RANGE_ERROR = 4;

// Raised by other threads and consumed by the scan threads: atomics, so a
// request raised while a step consumes is served by it or stays pending.
extern std::array<std::atomic<u32>, SCAN_CHANNELS> ScanCount;
extern std::array<std::atomic<u8>, SCAN_CHANNELS> TSScan_flag;
extern std::array<std::atomic<u8>, SCAN_CHANNELS> TSScan_flag2;
// Set after another card's mux request; read by the CI checks.
extern u8 TSScan_flag1;

// Settings: one aligned value each, read and written through std::atomic_ref
// (the factory default writes the scan time through its handle).
extern u32 u32ScanTime;
extern u32 u32SiTableScanTime;
extern u32 g_u32SearchType;
extern u8 IsAutoScanFlag;
extern u8 g_u8Standard;

// A request that found its channel not ready, kept for the channel while
// its port is locked (its rate not measured yet) or being locked.
void TSP_HoldScanRequest(u8 channel);
// 1 when a request was held for the channel; it is then taken.
u8 TSP_TakeHeldScanRequest(u8 channel);
// 1 when a request that finds the channel not ready is held for it.
u8 TSP_IsScanCovered(u8 channel);

// 1 when the channel needs a rescan; the request is then consumed.
u8 TSP_IsNeedToScanTS(u16 channel);
// The same test, consuming nothing.
u8 TSP_IfNeedToScanTS(u16 channel);
// 0 at the first channel that needs a rescan (its request consumed), else 1.
u8 TSP_IsNoChannelNeedToScanTS();
u8 TSP_ClearScanFlag(u16 channel);
u8 TSP_IsScanFlag(u16 channel);
void TSP_SetScanFlag();
void TSP_SetOneSlotScanFlag(u8 channel);
void TSP_ResetOneSlotScanFlag(u8 channel);
u32 TSP_GetOneSlotCurrentScanProcess(u8 channel);
u32 TSP_GetAllSlotCurrentScanProcess();

// Setters: 0, or the save's result when the value asked differs from the one
// held.
u32 TSP_SetScanTime(u32 ms);
u32 TSP_SetSiTableScanTime(u32 polls);
u32 TSP_SetSearchType(u32 type);
u32 TSP_SetAutoScanFlag(u8 flag);
u32 TSP_SetScanStandard(u8 standard);
u32 TSP_GetScanTime();
u32 TSP_GetSiTableScanTime();
u32 TSP_GetSearchType();
u8 TSP_GetAutoScanFlag();
// 0 DVB tables, 1 ATSC tables.
u8 TSP_GetScanStandard();
u32 *TSP_GetScanTimeHandle();
u8 *TSP_GetAutoScanFlagHandle();
void TSP_DefaultScanStandard();

// The setters' ranges, also applied to values read from the file.
u32 TSP_ClampScanTime(u32 ms);
u32 TSP_ClampSiTableScanTime(u32 polls);

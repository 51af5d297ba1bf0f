#pragma once
// Input scanning: scan threads, scan settings and flags, the source monitor.
#include "core/types.h"
#include "scan/merge.h"
#include "scan/scanner.h"
#include "scan/scanreq.h"
#include "scan/srcmon.h"
#include "scan/t2mi.h"

struct TSParam_st;

constexpr u32 TSP_SCAN_STEP_NOT_SCANNED = 2054;  // a step without a successful scan
// The SI parse failed more than five times in a row: the request ends, the
// channel keeps its previous content.
constexpr u32 TSP_SCAN_GIVEN_UP = 2070;
constexpr u8 TSP_SCAN_WAIT_STEPS = 5;
constexpr u8 TSP_PARSE_SI_TRIES = 5;

// One detached scan thread per scanner below the port count; 0 or the error number.
u32 TSP_ScanTSStart();
void *TSP_ScanTSRoutine(void *threadIndex);
// One cycle of scan thread i: the 1 s sleep, then its channels in order.
void TSP_ScanTSCycle(u8 thread);
// Channels thread i serves, in order; their number.
u32 TSP_ScanThreadChannels(u8 thread, u16 *channels, u32 max);
// Scan threads the card runs.
u8 TSP_ScanThreadCount();
// One step for one channel: 0 after a successful scan, else 2054.
u32 TSP_ScanTSRout(u8 channel);
// Scans the channel and merges the result; 2070 when the parse was given up.
u32 TSP_ScanTS(u16 channel, u8 siMode);
u8 TSP_IsReadyToScanTS(u16 channel);
// Merges the scratch store's TS newTS into the channel's live input TS (made
// when the channel has none) and stores the TS configuration, under the TS
// model lock; 0 or the failing step's code (logged).
u32 TSP_MergeScanResult(u16 channel, TSParam_st *scratch, u16 newTS, bool logChannel);

// Tests: the per-channel counters, and both back to start-up values.
u8 TSP_GetScanWaitCount(u16 channel);
u8 TSP_GetParseSIErrCount(u16 channel);
void TSP_ResetScanCounters();

#pragma once
// What the scan threads, the merge and the PMT and source monitors ask of
// their neighbours: delivery of stream configuration messages, the
// chassis-link command, the routes of a merged TS, descrambling, the mux, the
// input look-up table, the configuration store, the BISS entries, the saved
// scan settings, the SI parse and the PMT monitor.
// The calls into routing and descrambling (layers above this one) start as
// defaults that do nothing and say so at DEBUG; the application installs the
// real ones at start-up. The rest start as the lower modules' own. A test may
// put others in place (nullptr keeps one).
#include "core/types.h"

struct TSParam_st;
struct InputProg_st;
struct DescrambleProgInfo;

struct TSPMonitorOps_st {
    u32 (*ConstructOutputTS)(const u8 *payload, u32 type, u16 length);
    u32 (*SendData2Slot)(u8 slot, u16 type, const u8 *payload, u32 length);
    u32 (*SendCmd2Slot)(u8 slot, u32 command);
    u32 (*ProcessDescramble)(const DescrambleProgInfo *list, u16 count, TSParam_st *store);
    u32 (*MuxProcess)();
    u32 (*SetInputLUT)(TSParam_st *store);
    u32 (*StoreTSConfiguration)();
    u32 (*BissCheckAndUpdate)();
    u32 (*ParseSI)(u16 channel, u8 siMode, u8 scanner, u16 tsIndex, TSParam_st *store);
    u32 (*MonitorPMT)(u16 channel);
    u32 (*IsChannelLock)(u8 channel);
    // Records of one data type a message to the slot may carry.
    u32 (*MaxRecordsPerMessage)(u16 type, u8 slot);
    // The scan settings are saved with the CI parameters.
    u32 (*SaveScanSettings)();
    // The input side applied again after a merge changed the live store.
    u32 (*InputApply)();
    // A scan that found no program: the channel's TS taken out of the live store.
    u32 (*DelInputTSByChannel)(u16 channel);
    // The live TS's destinations withdrawn and applied again.
    u32 (*ReapplyTSDest)(u16 ts, TSParam_st *live);
    // The scratch TS copied over a live TS that had no program, the live
    // TS's destinations withdrawn before and applied again after.
    u32 (*CopyTSKeepingDest)(u16 liveTS, TSParam_st *live, u16 newTS, TSParam_st *scratch);
    // A program whose names changed, sent again to its destinations.
    void (*ResendProgram)(u16 ts, u16 prog, TSParam_st *live);
    // The channels a new program got through its TS's destinations, taken back.
    void (*TakeBackMergedDest)(u16 prog, InputProg_st *p);
    // 1 while the tuner monitor is locking the channel's port.
    u8 (*IsChannelLocking)(u8 channel);
};
TSPMonitorOps_st TSP_GetMonitorOps();
void TSP_SetMonitorOps(const TSPMonitorOps_st &ops);
// Back to the defaults: the routing and descrambling calls do nothing.
void TSP_ResetMonitorOps();
// The operations in force (file-local record of the scan folder).
const TSPMonitorOps_st &TSP_MonitorOps();

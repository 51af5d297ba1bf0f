#pragma once
// The neighbouring operations the scan threads and the PMT and source
// monitors call: delivery of stream configuration messages, the chassis-link
// command, descrambling, the mux, the input look-up table, the configuration
// store, the BISS entries, the SI parse and the PMT monitor. They start as
// those modules' own; a test may put others in their place (nullptr keeps one).
#include "core/types.h"

struct TSParam_st;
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
};
TSPMonitorOps_st TSP_GetMonitorOps();
void TSP_SetMonitorOps(const TSPMonitorOps_st &ops);
void TSP_ResetMonitorOps();
// The operations in force (file-local record of the scan folder).
const TSPMonitorOps_st &TSP_MonitorOps();

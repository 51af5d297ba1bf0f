#pragma once
// The PMT change monitor: one pass over an input channel compares the live
// PAT and PMTs with the input model, takes every change into the model and
// passes it on to each output channel that carries the program or its TS;
// a pass that served a destination wakes the source monitor.
#include "core/types.h"
#include "section/sitable.h"

#include <array>
#include <bitset>
#include <vector>

struct TSParam_st;

constexpr u32 TSP_MONITOR_LIST_MAX = 200;  // the PAT's capacity

// 2050 for a channel not below the port count; 0 when the channel may not be
// monitored now; else the pass's result.
u32 TSP_MonitorPMT(u16 channel);
// 0 when the channel may be monitored now, 1 otherwise.
u8 TSP_CheckChannelEnable(u16 channel);
u32 TSP_ProcessMonitorPMT(u16 channel);

u32 TSP_GetPATInfo(u8 scanner, PATInfo_st *pat);
u32 TSP_FastGetPMTInfo(u8 scanner, u16 filterIndex, u16 pmtPid, u16 serviceId, PMTInfo_st *pmt);
u32 TSP_GetPMTInfo(u8 scanner, u16 pmtPid, u16 serviceId, PMTInfo_st *pmt);
// Adds one PID record of type 3, 5 or 6 under the program from the PMT's
// entries; its index goes to *newIndex.
u32 TSP_AddInputPID(u16 progIndex, u8 pidType, u16 parentES, u16 *newIndex, u8 entry, u8 caEntry,
                    const PMTInfo_st *pmt, TSParam_st *ts);

// Routed (slot, output channel) pairs of a program: those of its TS and its own.
constexpr u32 TSP_MATRIX_SLOTS = 17;
constexpr u32 TSP_MATRIX_CHANNELS = 256;
struct TSPDestMatrix_st {
    std::array<std::bitset<TSP_MATRIX_CHANNELS>, TSP_MATRIX_SLOTS> channels;
    std::array<u8, TSP_MATRIX_SLOTS> slots{};  // 1 when any channel of the slot is flagged
};
// Filled from the set bits of the destination masks.
void TSP_GetProgDestMatrix(const TSParam_st *ts, u16 tsIndex, u16 progIndex, TSPDestMatrix_st *matrix);

// One pass over a channel, shared by the live monitor and the one fed by the
// table parser: programs matched with the PAT, each changed PMT taken into
// the model and sent to its destinations, one event for the source monitor.
struct TSPMonitorEntry_st {
    u16 prog;
    u16 pmtPid;  // from the PAT
    u16 sid;
};
struct TSPMonitorStyle_st {
    bool compareVersion;    // the PMT version is compared and copied
    bool checkDestSlots;    // a program routed to slots that are missing is skipped
    bool logSlots;          // one line per slot that needs the mux
    bool logNoTS;           // a channel without input TS is logged
    bool logMissingAlways;  // programs missing from the PAT are logged whatever the search type
};
// Fetches the PMT of list entry i (no lock held); 0 or the code of the fetch.
using TSPMonitorFetchFn = u32 (*)(void *ctx, const std::vector<TSPMonitorEntry_st> &list, u32 i, PMTInfo_st *pmt);
u32 TSP_RunMonitorPass(u16 channel, const PATInfo_st *pat, PMTInfo_st *pmt, const TSPMonitorStyle_st &style,
                       TSPMonitorFetchFn fetch, void *ctx);

// Changes of a channel whose sending failed and that the next pass sends first.
u32 TSP_GetPendingPMTChangeCount(u16 channel);
void TSP_ClearPendingPMTChanges();

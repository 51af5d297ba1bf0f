#pragma once
// Bit-rate monitoring: request counters bumped by the web pages, caches of
// the input and output channel rates and of one monitored channel's per-PID
// rates, the refresh and request-expiry threads, and the web's per-PID view
// of an input channel.
#include "core/types.h"

struct TSParam_st;
struct InputProg_st;

constexpr u32 BITRATE_INPUT_CHANNELS = 8;
constexpr u32 BITRATE_OUTPUT_CHANNELS = 128;
constexpr u32 BITRATE_PID_MAX = 500;
constexpr u32 BITRATE_COUNTER_WRAP = 1000;  // a bump above it gives 1
constexpr u32 BITRATE_THREAD_FAILED = 1537;

// Bit-rate of a channel: bit/s in the input cache, kbit/s in the output cache.
struct TSBitrate_st {
    u32 u32TotalBitrate;
    u32 u32EffectiveBitrate;
};

struct PIDBitrateInfo_st {
    u32 u32Bitrate;
    u16 u16Count;  // web view: run length on the first of equal PIDs
    u16 u16PID;
    u16 u16ServiceID;
    u8 u8PIDType;
    u8 u8CCErrorNum;
    char acServiceName[32];
    u8 u8ServiceNameLen;
};

struct TSBitInfo_st {
    u32 u32TotalBitrate;
    u16 u16PIDNum;
    u8 u8Valid;
    PIDBitrateInfo_st arstPIDBitrateInfo[BITRATE_PID_MAX];
};

// Kind codes of the per-PID view (elementary streams take TSP_GetInputPIDType's).
enum BitratePIDKind_en : u8 {
    BITRATE_KIND_PCR = 2,
    BITRATE_KIND_EMM = 3,
    BITRATE_KIND_PSECM = 4,
    BITRATE_KIND_ESECM = 5,
    BITRATE_KIND_OTHER = 6,
    BITRATE_KIND_PAT = 7,
    BITRATE_KIND_PMT = 8,
    BITRATE_KIND_SDT = 9,
    BITRATE_KIND_CAT = 10,
    BITRATE_KIND_NIT = 12,
    BITRATE_KIND_TDT = 13,
    BITRATE_KIND_EIT = 15,
    BITRATE_KIND_MGT = 16,
};

// ---- Request counters and monitored channels ----
void Bitrate_SetMonitorInputFlag();
void Bitrate_SetMonitorOutputFlag();
void Bitrate_SetMonitorInputPidFlag();
void Bitrate_SetMonitorOutputPidFlag();
// Flags and caches back to their start state (tests; a restart of the card).
void Bitrate_ResetState();
void Bitrate_ResetMonitorInputFlag();
void Bitrate_ResetMonitorOutputFlag();
void Bitrate_ResetMonitorInputPidFlag();
void Bitrate_ResetMonitorOutputPidFlag();
u32 Bitrate_GetMonitorInputFlag();
u32 Bitrate_GetMonitorOutputFlag();
u32 Bitrate_GetMonitorInputPidFlag();
u32 Bitrate_GetMonitorOutputPidFlag();
// Out-of-range channels leave the monitored channel as it is.
void Bitrate_SetMonitorInputChannel(u32 channel);
void Bitrate_SetMonitorOutputChannel(u32 channel);
u32 Bitrate_GetMonitorInputChannel();
u32 Bitrate_GetMonitorOutputChannel();

// ---- Cache readers: 0 copied; 1 (logged) for a bad channel or null out ----
u32 Bitrate_GetInputBitrateInfo(u8 channel, TSBitrate_st *out);
u32 Bitrate_GetOutputBitrateInfo(u32 channel, TSBitrate_st *out);
u32 Bitrate_GetInputTSInfo(u32 channel, TSBitInfo_st *out);
u32 Bitrate_GetOutputTSInfo(u32 channel, TSBitInfo_st *out);
// bit/s of the PID in the channel's cached per-PID view; 0 when absent.
u32 Bitrate_GetInputPidBitrate(u16 channel, u16 pid);

// ---- Threads ----
// Thread starters: 0, or 1537.
u32 Bitrate_TaskMonitoring();
u32 Bitrate_TaskResetFlag();
// One refresh cycle after its 1 s sleep (the thread's loop body).
void Bitrate_RefreshCycle();
// One expiry pass: counters equal to their remembered values go to 0; the
// values read are remembered for the next pass.
struct BitrateExpiry_st {
    u32 aru32Seen[4];
};
void Bitrate_ResetFlagCycle(BitrateExpiry_st *state);

// The per-PID view of an output channel that the refresh caches; the web's
// output view installs it at start-up. Without it the output views stay
// empty (logged at DEBUG). nullptr takes it away (tests).
using BitrateOutputPidViewFn = u32 (*)(u16 outputChannel, TSBitInfo_st *info);
void Bitrate_SetOutputPidView(BitrateOutputPidViewFn fn);

// ---- Measurements ----
u32 TSP_SendInputTSStatus(u8 channel, TSBitrate_st *out);
u32 TSP_SendOutputTSIPStatus(u8 channel, TSBitrate_st *out);
void TSP_GetChannelBitrateInfo(u16 channel, TSBitInfo_st *out);
// Web view of an input channel; the caller holds the TS model lock.
u32 TSP_GetTSBitrateInfo(u16 channel, TSBitInfo_st *out);
u32 TSP_GetPIDBitrateInfoIndex(u16 pid, const TSBitInfo_st *info, u16 *index);
u32 TSP_GetProgPIDBitrateInfo(const InputProg_st *prog, u16 pid, TSBitInfo_st *work, PIDBitrateInfo_st *out);
u32 TSP_GetTSPIDBitrateInfo(u16 pid, TSBitInfo_st *work, PIDBitrateInfo_st *out);
void TSP_SortPIDList(u16 *pids, u16 n, u16 *order);
// Restarts the counters and clears the continuity-error counts.
void TSP_ClearPIDCC();

#pragma once
// Descramble monitors: the FPGA's CI monitor (the PIDs that come back from a
// CAM) and BISS monitor (the PIDs of the BISS-descrambled input), programmed
// from the TS model and read back into per-PID records, the programs' BISS
// state and the BISS decryption failure alarm.
#include "core/types.h"

struct TSParam_st;

constexpr u32 TSP_MONITOR_SLOTS = 64;
constexpr u32 TSP_ALARM_BISS_DECRYPT = 273;

struct CIPIDInfo_st {
    u16 u16Channel;
    u16 u16ServiceID;
    u16 u16PID;
    u16 u16NewPID;
    u8 u8PIDType;
    u8 u8PIDState;
    char acServiceName[32];
    u8 u8ProgChangeFlag;
};

// Take the TS model lock unless the caller already holds it.
u32 TSP_SetCIMonitorPID(TSParam_st *store);
u32 TSP_GetCIPIDInfo(u8 cam, CIPIDInfo_st *info, u8 *count, TSParam_st *store);
// One pass over every input channel; sleeps 2 s per channel with an input TS.
void TSP_BissDescrambStatusMonitor();
// Tests: whether alarm 273 stands raised for a channel's monitor slot.
u8 TSP_GetBissAlarmFlag(u8 channel, u8 slot);
// Tests: every slot's alarm taken down without a report, as at start.
void TSP_ResetBissAlarms();

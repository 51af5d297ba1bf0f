#pragma once
// Tuner lock monitor: keeps every RF input locked to its parameters, decides
// the lock state of each port, raises the lock and PER/BER alarms and sends
// the status of all ports to the back board.
#include "core/types.h"
#include "tuner/reading.h"
#include "tuner/tuner.h"

#include <cstddef>

constexpr u16 TUNER_CMD_STATUS_BLOCK = 520;
constexpr u8 TUNER_STATUS_BLOCK_SLOT = 16;  // the back board
constexpr u32 TUNER_MONITOR_PERIOD_US = 500000;
constexpr u32 TUNER_MONITOR_DEFAULT_MAX_PROCESS = 10;
constexpr u32 TUNER_MONITOR_DEFAULT_LEVEL = 1;
// Relock actions.
constexpr u32 TUNER_MONITOR_LOCK = 1;
constexpr u32 TUNER_MONITOR_RELOCK = 2;
constexpr u32 TUNER_MONITOR_REBOOT = 3;

// Status of all ports as the back board receives it (little-endian image).
struct SlotTunerStatusBlock {
    u8 u8SlotID;
    u8 au8Reserved[3];
    TunerStatus astTunerStatus[TUNER_MAX_PORTS];
};
static_assert(sizeof(SlotTunerStatusBlock) == 644);
static_assert(offsetof(SlotTunerStatusBlock, astTunerStatus) == 4);

// Per port: relock attempts allowed while unlocked, and the relock action.
struct TunerMonitorConfig {
    u32 u32MaxProcessCnt[TUNER_MAX_PORTS];
    u32 u32MonitorLevel[TUNER_MAX_PORTS];
};

// What the monitor asks of the scan after a lock on new parameters; the
// start-up installs the scan's functions. Without them nothing is searched
// or rescanned (logged at DEBUG). nullptr takes them away (tests).
struct TunerRelockScanOps_st {
    u32 (*searchT2mi)(u16 channel, u8 siMode);  // the T2-MI PID search of a DVB-T/T2 port
    void (*rescanPort)(u8 channel);             // the port's scan request
};
void Tuner_SetRelockScanOps(const TunerRelockScanOps_st *ops);

// Thread body: start, then one cycle every 500 ms for ever.
void *Tuner_process(void *arg);
// What the thread does when it starts: slot and port count, zeroed counters
// and status block, the disabled-port lock reports.
void Tuner_ProcessStart();
// One poll of every port.
void Tuner_ProcessCycle();

void Tuner_checkChannelDisableClear_Alarm();
// One step of the PER/BER alarm of a port, after each status read.
void Tuner_ReportPER_BER_Alarm(u8 port, u32 berExponent, float per, u8 lock);

// Debug settings of the web; a bad port is logged, gets 0 and changes nothing.
void Tuner_SetTunerMonitorLevel(u8 port, u32 action);
u32 Tuner_GetTunerMonitorLevel(u8 port);
void Tuner_SetTunerMonitorMaxProcessCnt(u8 port, u32 count);
u32 Tuner_GetTunerMonitorMaxProcessCnt(u8 port);
void Tuner_SetTunerMonitorProcessCnt(u8 port, u32 count);
u32 Tuner_GetTunerMonitorProcessCnt(u8 port);

// What the monitor is doing to a port's lock: nothing, a lock, relock or
// reboot call under way (every face shows the port unlocked meanwhile), or
// waiting for the lock a call asked for, until the port is found locked or
// its unlock is decided.
constexpr u8 TUNER_RELOCK_NONE = 0;
constexpr u8 TUNER_RELOCK_TUNING = 1;
constexpr u8 TUNER_RELOCK_ACQUIRING = 2;
u8 Tuner_GetRelockState(u8 port);

// The decided lock state (1 locked) and the PER/BER alarm state of a port.
u8 Tuner_GetMonitorLockState(u8 port);
u8 Tuner_GetPerBerAlarmState(u8 port);
// The port's reading as the last poll made it (nothing read before a poll).
TunerReading Tuner_GetMonitorReading(u8 port);
// A copy of the status block as last filled.
void Tuner_GetSlotTunerStatusBlock(SlotTunerStatusBlock *out);

// Tests: counters, settings and block as at start.
void Tuner_ResetMonitorState();

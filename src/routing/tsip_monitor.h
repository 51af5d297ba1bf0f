#pragma once
// Output status monitor: stops a TS-over-IP output while its input carries no
// bit-rate, and starts it again once the bit-rate is back.
#include "core/types.h"

struct TsipOutputParams;
struct Resource_st;

constexpr u32 STATUS_MONITOR_CHANNELS = 128;
constexpr u32 STATUS_MONITOR_LIMIT = 4;  // stop/restart when a count passes it
constexpr u32 STATUS_MONITOR_PERIOD_US = 400000;
constexpr u32 STATUS_REG_SOURCE_SELECT = 599;
constexpr u32 STATUS_REG_SOURCE_RATE = 600;
constexpr u32 STATUS_REG_SOURCE_SPARE = 601;

struct StatusMonitorChannel_st {
    u32 absentCount;   // consecutive reads without input bit-rate
    u32 presentCount;  // consecutive reads with input bit-rate
    u8 stopped;
};

// Starts the monitor thread; 0, or 1537 when it cannot be created or detached.
u32 Status_MonitorInit();
// One pass over the output channels with the TS-over-IP block and this
// card's resource record that the thread took at its start.
void Status_MonitorCycle(const TsipOutputParams *params, const Resource_st *self);
void *Status_MonitorTask(void *arg);
// Tests: a channel's monitor state, and a clean start.
StatusMonitorChannel_st Status_GetMonitorChannel(u32 channel);
void Status_ResetMonitor();

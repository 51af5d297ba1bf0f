#pragma once
// Status record: this card's slot, the chassis plug mask and the serial-link
// flags; small reports to the back board; the output status monitor that
// stops a TS-over-IP output while its input carries no bit-rate.
#include "core/types.h"

struct TsipOutputParams;
struct Resource_st;

struct SubBoardStatus_st {
    u8 u8SlotID;          // hardware slot 0-15, read once from the FPGA
    u16 u16PlugStatus;    // bit n: a card sits in slot n
    u8 u8IPReqFlag;       // 1 once this card's addresses came over the serial link
    u8 u8CommFinishFlag;  // set when the serial-link exchange is finished
};

// One CPU sample of "/proc/stat".
struct CpuOccupy_st {
    char name[20];
    u32 user;
    u32 nice;
    u32 system;
    u32 idle;
    u32 iowait;
    u32 irq;
    u32 softirq;
};

// Chassis-link commands of the reports.
constexpr u16 STATUS_CMD_SYSTEM_INFO = 518;
constexpr u16 STATUS_CMD_ALARM = 519;
constexpr u16 STATUS_CMD_TEMPERATURE = 3850;
constexpr u32 STATUS_SYSINFO_LEN = 24;

// Output status monitor.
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

u32 Status_Init();
SubBoardStatus_st *Status_GetStatusHandler();
u8 Status_GetSlotID();
void Status_SetSlotID(u8 slot);
u16 Status_GetSubBoardPlugStatus();
void Status_SetSubBoardPlugStatus(u16 mask);
u16 Status_GetSubBoardIPCommflag();
// 1 when the slot's bit is set; 0 (logged) for a slot of 16 or more.
u8 Status_CheckSubBoardPlugExist(u8 slot);
u8 Status_GetIPReqflag();
void Status_SetIPReqflag(u8 flag);
u8 Status_GetCommFinishflag();
void Status_SetCommFinishflag(u8 flag);

// Sets the clock through the command runner; returns its result.
int Status_SetSystemTime(u32 seconds);
void Status_get_cpuoccupy(CpuOccupy_st *sample);
double Status_CalculateCpuUsage(const CpuOccupy_st *older, const CpuOccupy_st *newer);
double Status_GetCpuUsage();
// Builds the 24-byte report with a measured CPU use (for tests and the sender).
void Status_BuildSystemInfo(u8 out[STATUS_SYSINFO_LEN], double cpuUsage);
u32 Status_reportSystemInfo();
u32 status_reportAlarm(u8 a, u8 b, u8 c);
u32 Status_SendTemperature(u8 temperature);
// Whole degrees from a raw XADC reading (negative gives 0).
u32 Status_TemperatureFromRaw(u32 raw);
u32 Status_GetZynqTemperatureByXADC();

// Starts the monitor thread; 0, or 1537 when it cannot be created or detached.
u32 Status_MonitorInit();
// One pass over the output channels with the TS-over-IP block and this
// card's resource record that the thread took at its start.
void Status_MonitorCycle(const TsipOutputParams *params, const Resource_st *self);
void *Status_MonitorTask(void *arg);
// Tests: a channel's monitor state, and a clean start.
StatusMonitorChannel_st Status_GetMonitorChannel(u32 channel);
void Status_ResetMonitor();

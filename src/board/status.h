#pragma once
// Status record: this card's slot, the chassis plug mask and the serial-link
// flags; the figures of the small reports to the back board and the
// temperature report.
#include "core/types.h"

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

// Chassis-link command of the temperature report; the length of the
// system-information report (chassis/reports.h sends it).
constexpr u16 STATUS_CMD_TEMPERATURE = 3850;
constexpr u32 STATUS_SYSINFO_LEN = 24;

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
// The temperature to the back board once this card has its addresses; sent
// through the chassis link installed at start-up (none: dropped, 0).
u32 Status_SendTemperature(u8 temperature);
using StatusSendDataFn = u32 (*)(u32 address, u16 command, const u8 *data, u32 length);
void Status_SetLinkSender(StatusSendDataFn send);
// Whole degrees from a raw XADC reading (negative gives 0).
u32 Status_TemperatureFromRaw(u32 raw);
u32 Status_GetZynqTemperatureByXADC();

#pragma once
// Chassis facts handed to the card (chassis type, slot map, chassis-model
// flag), slot conversion between the hardware and the user numbering, the
// system clock and the web's time texts.
#include "core/types.h"

constexpr u32 QXSYS_SLOT_MAP_LEN = 17;   // user slots 0..16
constexpr u8 QXSYS_NO_SLOT = 255;        // a slot the fixed numbering lacks
constexpr u32 QXSYS_WEB_TIME_MIN = 25;   // smallest buffer of the time texts

void QXSYS_SetTqvType(u8 type);
u8 QXSYS_GetTqvType();
void QXSYS_SetSlotMapFromeBaseboard();
u8 QXSYS_IsSlotMapFromeBaseboard();
// 17 bytes indexed by the user slot; -1 for a missing argument, else 0.
s32 QXSYS_SetSlotMap(const u8 *map);
s32 QXSYS_GetSlotMap(u8 *map);
u8 QXSYS_HWSlot2UISlot(u8 type, u8 hwSlot);
u8 QXSYS_UISlot2HWSlot(u8 type, u8 uiSlot);
// The address proposed for another slot from the back board's address: the
// base itself for the back board, else the user slot + 1 above a base below
// .127 or below a base from .127 on; 0 for a slot the chassis type has no user
// slot for.
u32 IPconfig_GetFreeIP(u32 base, u8 slot, u8 chassisType);
void QXSYS_SetIsRdk400(u8 flag);
u8 QXSYS_GetIsRdk400();

// Sets the clock from seconds since 1970 (local calendar time) with
// "date -s" through the command runner. 0 when the command succeeded; else
// the runner's result as u32 (exit status, or CMD_NOT_STARTED/CMD_TIMED_OUT),
// or 4 when the seconds give no calendar time.
u32 QXSYS_SetSystemTime(u32 seconds);
// The "date -s" argument text for the seconds; false when they give none.
bool QXSYS_FormatSetTime(u32 seconds, char *out, u32 size);

// "%Y%m%dT%H:%M:%S+0000" in UTC. 4: buffer missing or size at most 24;
// 1: the time cannot be converted or does not fit; else 0.
u32 QXSYS_GetSystemTimeWebFormat(char *buf, u32 size);
// The time since boot in the same form (year - 1970, month index, day - 1).
// 4 as above; 1 when "/proc/uptime" cannot be read; else 0.
u32 QXSYS_GetSystemRunTimeWebFormat(char *buf, u32 size);

// Tests: back to the start values.
void QXSYS_Reset();

#pragma once
// Small reports to the back board over the chassis IP link: the system
// information and the alarm triples (the temperature goes with the status
// record, board/status.h).
#include "core/types.h"

constexpr u16 STATUS_CMD_SYSTEM_INFO = 518;
constexpr u16 STATUS_CMD_ALARM = 519;

// Free memory, uptime, CPU use and port count; the link's result.
u32 Status_reportSystemInfo();
u32 status_reportAlarm(u8 a, u8 b, u8 c);

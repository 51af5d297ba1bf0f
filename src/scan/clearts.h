#pragma once
// The per-channel clear-TS requests (a rescan asked by the web or by clearing
// the TS configuration) and the SI PID test of the section scanners.
#include "core/types.h"

// 1 when the channel is below the port count and its clear-TS flag is set.
u8 TSP_IsClearTS(u8 channel);
// Sets the flag of a channel below the port count; others are ignored.
void TSP_SetClearTSFlag(u8 channel, u8 flag);
// 1 for the SI PIDs 0x10, 0x11, 0x12, 0x14, 0x1E, 0x1F and 0x1FFB.
u8 TSP_IsSiTable(u16 pid);

#pragma once
// Placeholder of the chassis IP-link client until it is built: every send
// logs that it is not available yet and fails.
#include "core/types.h"

constexpr u32 IPCOMM_PLACEHOLDER_FAIL = 1;

// Sends data with a command to an IPv4 address (u32, first part most significant).
u32 IPComm_SendData(u32 address, u16 command, const u8 *data, u32 length);
// The same to the address the resource table holds for a slot.
u32 IPComm_SendData2Slot(u8 slot, u16 command, const u8 *data, u32 length);

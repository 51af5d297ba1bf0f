#pragma once
// The receiver of stream configuration messages: applies one message to the
// live output model. No lock: the chassis-link server and the local senders'
// callers serialise it.
#include "core/types.h"

#include <atomic>

u32 TSP_ConstructOutputTS_CAM(const u8 *pu8Buffer, u32 eDataType, u16 u16Length);
// A message from another card: 0 when every record names the sending slot
// as its source, else 0xC0000 (logged). A message too short for its records
// is left to the receiver's own length check.
u32 TSP_CheckMessageSlot(const u8 *pu8Buffer, u32 eDataType, u16 u16Length, u8 u8SenderSlot);
u32 TSP_ConstructOutputTSByMonitorPID_CAM(const u8 *pu8Buffer, u16 u16Length);
u32 TSP_IsProgramRepeated_CAM(u8 u8SrcSlot, u16 u16SrcChannel, u16 u16OutChannel, u16 u16SrcServiceID,
                              u8 *pu8Repeated);

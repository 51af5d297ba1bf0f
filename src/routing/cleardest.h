#pragma once
// Output cards withdrawing from routes: the clear of a destination slot
// (266, 276, 277) edited straight into the input records, and the deletion of
// one output channel (2068) through regular routing changes and an apply.
#include "core/types.h"

#include <atomic>

struct TSParam_st;

constexpr u32 TSP_CLEAR_MASK_PAYLOAD_LEN = 36;  // mask flag and eight mask words

// 2068 messages sent by the last announcement whose 271 has not come back.
extern std::atomic<u8> g_DelDestChannelNum;

// Mode 0 (266 and the local clear), 1 (276), 2 (277); payload may be nullptr.
u32 TSP_ProcessClearDestSlot(u8 destSlot, u8 mode, const u8 *payload, u32 length);
u32 TSP_ClearDestSlotOfTS(u8 u8DestSlot, u16 u16InTSIndex, TSParam_st *pstParamTS, u8 u8Mode, const u8 *payload,
                          u32 length);
u32 TSP_ClearDestSlotOfProg(u8 u8DestSlot, u16 u16InProgIndex, TSParam_st *pstParamTS, u8 u8Mode,
                            const u8 *payload, u32 length);
u32 TSP_ClearDestSlotOfPID(u8 u8DestSlot, u16 u16InPIDIndex, TSParam_st *pstParamTS, u8 u8Mode, const u8 *payload,
                           u32 length);

// Removes the sender's output channel from every record routed to it, then applies.
u32 TSP_ProcessDelDestChannel(u8 sendingSlot, u32 outputChannel);
// Output card: tells every slot feeding the channel to stop (2068).
u32 TSP_SendDelDestChannelNumToInputBoard(u32 outputChannel);
// A mux command (271) arrived from the slot: one told slot less to wait for.
void TSP_NoteMuxFromSlot(u8 slot);

// 1 when anything of the channel's input TS goes to a slot of the LUT table.
u8 TSP_IfThisChannelExistDestInfo(u16 channel);

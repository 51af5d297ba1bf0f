#pragma once
// The send side of the stream configuration messages: an input TS, program or
// PID becomes output records for each destination slot and channel, sent over
// the chassis link (or applied here when the slot is this card's), closed by
// command 264 and marked in the apply mask. Callers hold the TS model lock.
// Batches are cut so that each message fits what the receiver reassembles.
#include "core/types.h"
#include "routing/dest.h"

#include <atomic>

struct TSParam_st;

// Set while a channel removal announced by an output card is being applied:
// the delete batches then send no 264.
extern std::atomic<u8> g_isDelDestChannel;

// Records per message towards another card (the link reassembles 5120 bytes)
// and on the local path (one count byte).
u32 TSP_MaxRecordsPerMessage(u16 u16DataType, u8 u8DestSlot);
// Records of one data type to a slot (here: straight to the receiver), cut
// into messages of at most that many records; stops at the first failure.
u32 TSP_SendRecords2Slot(u8 u8DestSlot, u16 u16DataType, const void *records, u32 u32Count);

u32 TSP_AddTSToOutputBoard(u16 u16InTSIndex, TSParam_st *pstParamTS, const DestInfo *pstAddDest);
u32 TSP_AddProgToOutputBoard(u16 u16InProgIndex, TSParam_st *pstParamTS, const DestInfo *pstAddDest);
u32 TSP_AddPIDToOutputBoard(u16 u16InPIDIndex, TSParam_st *pstParamTS, const DestInfo *pstAddDest);

u32 TSP_SendTSToOutputBoard(u16 u16InTSIndex, TSParam_st *pstParamTS, u8 u8DestSlot, const u16 *aru16DestChannel,
                            const u8 *aru8BypassFlag, u16 u16Count);
u32 TSP_SendProgToOutputBoard(u16 u16InProgIndex, TSParam_st *pstParamTS, u8 u8DestSlot,
                              const u16 *aru16DestChannel, u16 u16Count);
u32 TSP_SendPIDToOutputBoard(u16 u16InPIDIndex, TSParam_st *pstParamTS, u8 u8DestSlot, const u16 *aru16DestChannel,
                             u16 u16Count);
u32 TSP_SendInputTSProgToOutputBoard(u16 u16InTSIndex, TSParam_st *pstParamTS, u8 u8DestSlot, u16 u16Channel);
u32 TSP_SendInputProgPIDToOutputBoard(u16 u16InProgIndex, TSParam_st *pstParamTS, u8 u8DestSlot, u16 u16Channel);
u32 TSP_SendInputProgDescToOutputBoard(u16 u16InProgIndex, TSParam_st *pstParamTS, u8 u8DestSlot, u16 u16Channel);
u32 TSP_SendInputTSPIDToOutputBoard(u16 u16InTSIndex, TSParam_st *pstParamTS, u8 u8DestSlot, u16 u16Channel);
u32 TSP_SendInputNITTableToOutputBoard(u16 u16InTSIndex, TSParam_st *pstParamTS, u8 u8DestSlot, u16 u16Channel);

u32 TSP_DelOutputBoardTS(u16 u16InTSIndex, TSParam_st *pstParamTS, const DestInfo *pstDelDest);
u32 TSP_DelOutputBoardProg(u16 u16InProgIndex, TSParam_st *pstParamTS, const DestInfo *pstDelDest);
u32 TSP_DelOutputBoardPID(u16 u16InPIDIndex, TSParam_st *pstParamTS, const DestInfo *pstDelDest);
u32 TSP_SendDelTSInfoToOutputBoard(u16 u16InTSIndex, TSParam_st *pstParamTS, const DestEntry_st *pstDestInfo);
u32 TSP_SendDelProgInfoToOutputBoard(u16 u16InProgIndex, TSParam_st *pstParamTS, const DestEntry_st *pstDestInfo);
u32 TSP_SendDelPIDInfoToOutputBoard(u16 u16InPIDIndex, TSParam_st *pstParamTS, const DestEntry_st *pstDestInfo);

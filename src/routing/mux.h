#pragma once
// Destinations of streams across the chassis, card-to-card stream
// configuration messages, the look-up tables and the mux process.
#include "core/types.h"
#include "routing/clearts.h"
#include "routing/dest.h"
#include "routing/inlut.h"
#include "routing/muxlut.h"
#include "routing/outbuild.h"
#include "routing/outremove.h"
#include "routing/outstore.h"
#include "routing/streamid.h"

#include <type_traits>

struct TSParam_st;
struct IndexList_st;

// The merged program destination records; all zero = none.
struct MergeProgramDest_st {
    u8 au8Bytes[22204];
};
static_assert(sizeof(MergeProgramDest_st) == 22204);

extern MergeProgramDest_st mergePorgramDest;
extern u8 s_u8ApplyFlag;

// On CAM cards starts the input DDR rate thread; 0, or 1537.
u32 Dameon_ConfigDDRRate();
u8 IsMulticastAddress(u32 address);
u32 TSP_CheckPIDDestParam(u16 inputProgramIndex, const DestInfo *dest, TSParam_st *store);
u8 TSP_IfThisChannelExistDestInfo(u16 channel);
u32 TSP_ProcessClearDestSlot(u8 destSlot, u8 mode, const u8 *payload);
u32 TSP_ProcessDelDestChannel(u8 sendingSlot, u32 outputChannel);
u32 TSP_ProcessPIDDest(u16 inputPIDIndex, const DestInfo *dest, TSParam_st *store);
u32 TSP_ProcessProgDest(u16 inputProgramIndex, const DestInfo *dest, TSParam_st *store);
u32 TSP_ProcessTSDest(u16 inputTSIndex, const DestInfo *dest, TSParam_st *store);
// Program re-sends to the output cards of a DestInfo.
u32 TSP_DelOutputBoardProg(u16 inputProgramIndex, TSParam_st *store, const DestInfo *dest);
u32 TSP_AddProgToOutputBoard(u16 inputProgramIndex, TSParam_st *store, const DestInfo *dest);
// The scan compare's deletion of a channel's input TS; under the caller's TS model lock.
u32 TSP_DelInputTSByChannelInCompare(u16 channel);
void TSP_RestoreTSMUXInfo();
u32 TSP_SendInputTSNum2EITBoard(TSParam_st *store);
void TSP_SetScrambPidMonitor();

// The EIT board's destination entry and its tests (EIT board link).
u8 TSP_IsEitBoardExist();
u32 TSP_SetEitBoardInputLUTIPInfo();
u8 TSP_isDestSlotForEIT_Unused();
u8 TSP_isEnableEIT_CI01();

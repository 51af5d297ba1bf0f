#pragma once
// Destinations of input TS, programs and PIDs: up to four chassis slots per
// record, each with a 256-bit output channel mask (and, for a TS, a bypass
// mask); the LUT destination table and the routing predicates (the expanded
// form DestInfo is the model's). No lock: callers that change destination fields hold
// the TS model lock.
#include "core/types.h"
#include "tsmodel/records.h"

#include <atomic>
#include <cstddef>
#include <type_traits>

struct TSParam_st;

constexpr u8 TSP_SLOT_MAX = 16;           // 0..15 cards, 16 the back board
constexpr u8 TSP_SLOT_FREED_BY_ROUTING = 17;
constexpr u8 TSP_SLOT_FREED_BY_CLEAR = 255;
constexpr u8 TSP_DEST_SLOT_INFO_NONE = 17;
constexpr u32 TSP_ERR_DEST_FULL = 2068;   // "Dest num reached its maximum!"

// Slot of each LUT destination index; above 16 = free. Not stored.
extern u8 aru8LUTDestSlot[TSP_DEST_NUM];
// On the CI cards, while set, index 3 is kept for the EIT board. Initially 1.
extern std::atomic<u8> IsCIEITEnableFlag;

u8 TSP_IsLegalSlot(u8 u8Slot);
u32 TSP_GetBoardName(u8 u8Slot, char *pu8BoardName, u32 u32Length);
u32 TSP_GetDestIndex(u8 u8Slot, const u8 *aru8DestSlot, u8 *pu8DestIndex);
u32 TSP_GetUnusedDestIndex(const u8 *aru8DestSlot, u8 *pu8UnusedDestIndex);
u32 TSP_GetDestSlotInfoIndex(u8 u8Slot, const DestInfo *pstDest, u8 *pu8DestSlotInfoIndex);

u32 TSP_GetDestInfo(const u8 *aru8DestSlot, const u32 (*aru32DestChannel)[TSP_DEST_MASK_WORDS],
                    const u32 (*aru32BypassChannel)[TSP_DEST_MASK_WORDS], DestInfo *pstDest);
u32 TSP_GetTSDestInfo(u16 u16InTSIndex, TSParam_st *pstParamTS, DestInfo *pstDest);
u32 TSP_GetProgDestInfo(u16 u16InProgIndex, TSParam_st *pstParamTS, DestInfo *pstDest);
u32 TSP_GetPIDDestInfo(u16 u16InPIDIndex, TSParam_st *pstParamTS, DestInfo *pstDest);

// Editors of a record's own arrays (bypass masks: input TS only, else nullptr).
u32 TSP_AddDestSlot(const DestEntry_st *pstDestInfo, u8 *aru8DestSlot, u32 (*aru32DestChannel)[TSP_DEST_MASK_WORDS],
                    u32 (*aru32BypassChannel)[TSP_DEST_MASK_WORDS]);
u32 TSP_AddDestChannel(u8 u8Slot, u16 u16Channel, u8 u8BypassFlag, u8 *aru8DestSlot,
                       u32 (*aru32DestChannel)[TSP_DEST_MASK_WORDS], u32 (*aru32BypassChannel)[TSP_DEST_MASK_WORDS]);
u32 TSP_DelDestChannel(u8 u8Slot, u16 u16Channel, u8 *aru8DestSlot, u32 (*aru32DestChannel)[TSP_DEST_MASK_WORDS],
                       u32 (*aru32BypassChannel)[TSP_DEST_MASK_WORDS]);
u32 TSP_DelDestSlot(u8 u8Slot, u8 *aru8DestSlot, u32 (*aru32DestChannel)[TSP_DEST_MASK_WORDS],
                    u32 (*aru32BypassChannel)[TSP_DEST_MASK_WORDS]);

// Routing predicates: 1 or 0.
u8 TSP_IfInputTSOutputs2DestChannel(u16 u16InTSIndex, u8 u8Slot, u16 u16Channel, TSParam_st *pstParamTS);
u8 TSP_IfInputProgOutputs2DestChannel(u16 u16InProgIndex, u8 u8Slot, u16 u16Channel, TSParam_st *pstParamTS);
u8 TSP_IfInputPIDOutputs2DestChannel(u16 u16InPIDIndex, u8 u8Slot, u16 u16Channel, TSParam_st *pstParamTS);
u8 TSP_IfInputTSOutputs2DestSlot(u16 u16InTSIndex, TSParam_st *pstParamTS, u8 u8Slot);
u8 TSP_IfInputProgOutputs2DestSlot(u16 u16InProgIndex, TSParam_st *pstParamTS, u8 u8Slot);
u8 TSP_IfInputPIDOutputs2DestSlot(u16 u16InPIDIndex, TSParam_st *pstParamTS, u8 u8Slot);
u8 TSP_IfInputTSBypasses2DestSlot(u16 u16InTSIndex, TSParam_st *pstParamTS, u8 u8Slot);
u8 TSP_IfInputTSMuxes2DestSlot(u16 u16InTSIndex, TSParam_st *pstParamTS, u8 u8Slot);
u8 TSP_IsThereAnyPIDThatOutputs2DestSlot(u8 u8Slot, TSParam_st *pstParamTS);

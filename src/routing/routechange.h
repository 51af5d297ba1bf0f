#pragma once
// Routing changes: the checks that refuse a destination set putting content
// into an output channel twice or bypassing where programs are muxed, and the
// change itself: the diff against the record's present destinations, the
// record edit, then the deletions and additions sent to the destination
// cards. A failed change puts the record and the LUT destination table back.
// Callers hold the TS model lock.
#include "core/types.h"
#include "routing/dest.h"

struct TSParam_st;

constexpr u32 TSP_ERR_PID_MUX = 2063;            // "PID Mux fail!"
constexpr u32 TSP_ERR_DESCRAMBLE_BYPASS = 2064;  // "Descramble and bypass conflict!"
constexpr u32 TSP_PASS_PID_LIST_MAX = 100;

u32 TSP_CheckTSDestParam(u16 u16InTSIndex, const DestInfo *pstNewDest, TSParam_st *pstParamTS);
u32 TSP_CheckProgDestParam(u16 u16InProgIndex, const DestInfo *pstNewDest, TSParam_st *pstParamTS);
u32 TSP_CheckPIDDestParam(u16 u16InPIDIndex, const DestInfo *pstNewDest, TSParam_st *pstParamTS);
u32 TSP_GetRmDestProgramIndex(u16 u16ProgIndex, u16 *pu16RecordIndex);
u32 TSP_GetRmDestSlotIndex(u8 u8Slot, u16 u16RecordIndex, u8 *pu8SlotIndex);

u32 TSP_ProcessTSDest(u16 u16InTSIndex, const DestInfo *pstNewDest, TSParam_st *pstParamTS);
u32 TSP_ProcessProgDest(u16 u16InProgIndex, const DestInfo *pstNewDest, TSParam_st *pstParamTS);
u32 TSP_ProcessPIDDest(u16 u16InPIDIndex, const DestInfo *pstNewDest, TSParam_st *pstParamTS);
// pstOldDest is a work area and is changed; aru32BypassChannel only for a TS.
u32 TSP_ProcessDest(DestInfo *pstOldDest, const DestInfo *pstNewDest, u8 *aru8DestSlot,
                    u32 (*aru32DestChannel)[TSP_DEST_MASK_WORDS], u32 (*aru32BypassChannel)[TSP_DEST_MASK_WORDS],
                    DestInfo *pstDelDest, DestInfo *pstAddDest, TSParam_st *pstParamTS);

// arPIDList: the PIDs to pass, up to 100, ended by a 0 entry.
u32 TSP_SetESPIDFilterFlag(u16 u16InProgIndex, const s16 *arPIDList, TSParam_st *pstParamTS);
u32 TSP_SendPIDFilterFlagToOutputBoard(u16 u16InProgIndex, u16 u16InPIDIndex, TSParam_st *pstParamTS);
u8 IsPIDInArray(u16 u16PID, const s16 *arPIDList);

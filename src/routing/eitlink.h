#pragma once
// The EIT board link: finding the chassis' EIT board, its destination entry,
// the count of input TS with EIT that this card muxes out (data type 281),
// the CI cards' choice of who holds destination index 3, and the list of
// this card's output programs sent to the EIT board (278, then 279).
#include "core/types.h"

struct TSParam_st;

constexpr u16 TSP_EIT_PORT_BASE = 1234;

u8 TSP_IsEitBoardExist();
// 0, also without an EIT board; else the first failing entry write's code.
u32 TSP_SetEitBoardInputLUTIPInfo();
// *pu8Valid 1 when the input TS is muxed to, or has a program routed to, a
// slot of the LUT destination table. 2050 without a store.
u32 TSP_IfValidInputMux(u16 u16InTSIndex, u8 *pu8Valid);
u32 TSP_GetValidInEitTSNum(u8 *pu8Num);
// Sends the count to every EIT board; 2050 without a store, else 0.
u32 TSP_SendInputTSNum2EITBoard(TSParam_st *store);
// 0 switched off (or already off), 1 on, 2 no EIT board, 3 index 3 in use.
// A change is saved with the CI settings.
u32 TSP_SetCIEITEnableFlag(u8 u8Flag);
// The CI settings save, installed at start-up by the CI's owner; without it
// a change of the flag is not saved (logged at DEBUG). nullptr takes it away.
void TSP_SetCIEITFlagSaver(u32 (*save)());
u8 TSP_GetCIEITEnableFlag();
u8 TSP_isDestSlotForEIT_Unused();
u8 TSP_isEnableEIT_CI01();
// The slot number users see of the card holding destination index 3.
u8 TSP_DestSlotNeedClearForEIT();

// The EIT program list (278, then 279) to the EIT board.
void IPComm_SendEITInfo();
constexpr u32 IPCOMM_EIT_ENTRY_LEN = 180;
constexpr u32 IPCOMM_EIT_ENTRIES_MAX = 500;
// Tests: the output TS look-up of the EIT list (nullptr: the mux's).
using IPCommTSLookupFn = u32 (*)(u16 outputChannel, u16 *index);
void IPComm_SetEITTSLookup(IPCommTSLookupFn fn);

#pragma once
// The input side of the FPGA routing: the LUT destination entries (IP output
// table 288-291), the input look-up table and the bypass-and-mux flags of
// each input stream (832-836), and the routing apply that closes a batch of
// routing edits. Each table load holds its area's lock whole.
#include "core/types.h"

#include <cstddef>
#include <type_traits>

struct TSParam_st;
struct IndexList_st;

constexpr u32 TSP_INPUT_LUT_ENTRIES = 1024;
constexpr u16 TSP_LUT_DEST_PORT = 1234;
// Pairs past the 1024th were left out; the table holds the first ones.
constexpr u32 TSP_INPUT_LUT_ERR_FULL = 0xC0017;

struct InputLUTEntry {
    u16 u16SrcStream;
    u16 u16SrcPID;
    u16 u32DestSlotFlag;  // 16 bits wide: bit i = destination index i, bit 7 (3 on the CI cards) the EIT board
};
static_assert(sizeof(InputLUTEntry) == 6);
static_assert(std::is_trivially_copyable_v<InputLUTEntry>);

u32 TSP_InputApply();
// 0; 0xC0017 when pairs past the 1024th were left out (the first are written).
u32 TSP_SetInputLUT(TSParam_st *store);
// 0 or a walk's code; 0xC0017 when the list was full and pairs were left out.
u32 TSP_GetInputLUTEntry(TSParam_st *store, InputLUTEntry *entries, u16 *count);
u8 TSP_IsInputLUTEntryAlreadyExist(const InputLUTEntry *entry, InputLUTEntry *entries, u16 count);
void TSP_SortInputLUTEntry(InputLUTEntry *entries, u16 count);
u8 TSP_IsESPIDScramb(u16 channel, TSParam_st *store, const IndexList_st *esPIDs);
u32 TSP_SetInputLUTIPInfo(u8 index, u32 address, u16 port, const u8 *mac);
u32 TSP_UpdateInputLUTInfo(u8 slot, u32 address, const u8 *mac);
u32 TSP_SetBypassAndMUXFlag(TSParam_st *store);
u32 TSP_GetBypassAndMuxFlagOfInputTS(u8 slot, u16 inTSIndex, TSParam_st *store, u8 *bypass, u8 *mux);
void TSP_ClearIutputLUT();
void TSP_ClearAllBypassAndMUXFlag();
void TSP_ClearAllLUT();

// Start-up: the LUT destination table from the restored model, then every
// table once. 0, or the code of the first failing step (the later tables
// keep what the FPGA held).
u32 TSP_RestoreTSMUXInfo();
// Channels restored with a TS are not rescanned after start-up; 0.
u32 TSP_ClearScanFlagIfTSExist();
// Gives each slot of a record's four (0-16) a LUT destination index.
u32 TSP_RestoreDestSlotRecord(const u8 *aru8DestSlot);
// The programs of the input TS set to be descrambled, in list order.
u32 TSP_GetDescrambledProgList(u16 u16InTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
// 1 when a source program of CAM u8CamIndex's output TS is routed to the slot
// or its input TS is muxed there.
u8 TSP_IsCINeed2Mux2DestSlot(u8 u8CamIndex, u8 u8Slot, TSParam_st *pstParamTS);

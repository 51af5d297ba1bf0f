#pragma once
// Software SI packet store and its periodic insertion through the FPGA, and
// the output table walkers that the TS model side calls.
#include "core/types.h"

#include <type_traits>

struct TSParam_st;
struct IndexList_st;

constexpr u32 SIP_PACKET_WORDS = 49;  // 8-byte header and one 188-byte TS packet

// The packet image handed to the FPGA's SI packet writers, sent in array order.
struct FpgaSIPacket_st {
    u32 au32Words[SIP_PACKET_WORDS];
};
static_assert(sizeof(FpgaSIPacket_st) == 196);
static_assert(std::is_trivially_copyable_v<FpgaSIPacket_st>);

// Empties the SI packet store.
u32 SIP_Init();
// Starts the SI tick and the SI insertion thread; the insertion start's result.
u32 SIP_SendSIServer();
// The output table records of the NIT (actual) and TOT chains of an output TS.
u32 TSP_GetOutTSNITTableIndexList_CAM(u16 outTSIndex, TSParam_st *store, IndexList_st *list);
// Stores received NIT section records (the records after the count byte).
u32 TSP_ConstructOutputTSByAddNITTable_CAM(const u8 *records, u8 count, u16 length);
u32 TSP_GetOutTSTOTTableIndexList(u16 outTSIndex, TSParam_st *store, IndexList_st *list);

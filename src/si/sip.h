#pragma once
// Software SI packet store and its periodic insertion through the FPGA, and
// the NIT records received for the output TSs.
#include "core/types.h"

#include <type_traits>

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
// Links received NIT record images (the records after the count byte) to the
// output TS of their channel, live store; every image is checked first (si/nit.cpp).
u32 TSP_ConstructOutputTSByAddNITTable_CAM(const u8 *records, u8 count, u16 length);

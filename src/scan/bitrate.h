#pragma once
// Input bit-rate cache and the monitor request expiry.
#include "core/types.h"

// Bit-rate of an input channel, bit/s.
struct TSBitrate_st {
    u32 u32TotalBitrate;
    u32 u32EffectiveBitrate;
};

// 0 copied; 1 for a channel not below the port count or a null output.
u32 Bitrate_GetInputBitrateInfo(u8 channel, TSBitrate_st *out);
// Thread starters: 0, or 1537.
u32 Bitrate_TaskMonitoring();
u32 Bitrate_TaskResetFlag();

#pragma once
// The CAM card's input rate regulation: while the switch file exists, each
// input channel's shaper entry (252 + channel) follows its measured bit-rate
// plus a margin, once a change has been seen three times.
#include "core/types.h"

#include <array>

struct TSBitrate_st;

constexpr const char *DDR_SWITCH_FILE = "/tmp/ddr.auto";
constexpr u32 DDR_CHANNELS = 8;
constexpr u32 DDR_SHAPER_FIRST_ENTRY = 252;

// What the regulation reads of other modules; tests put doubles in.
struct DDRRateOps_st {
    u8 (*hasDest)(u16 channel);
    u32 (*bitrate)(u8 channel, TSBitrate_st *out);
};
// nullptr restores the real ones.
void Process_SetDDRRateOps(const DDRRateOps_st *ops);

// The thread's own data, start values zero.
struct DDRRateState_st {
    std::array<float, DDR_CHANNELS> newRate{};
    std::array<float, DDR_CHANNELS> appliedRate{};
    std::array<u8, DDR_CHANNELS> changeCount{};
};

// The shaper word for a constant rate in Mbit/s: 0xC0000000 | 7 << 27 | trunc(40608 / C * 5 * 7).
u32 DDR_RateWord(u32 constRate);
// One cycle, without its sleep.
void Process_ConfigInputDDRRateCycle(DDRRateState_st &state);
// Thread body: a cycle every 2 s, for ever.
void *Process_ConfigInputDDRRate(void *arg);

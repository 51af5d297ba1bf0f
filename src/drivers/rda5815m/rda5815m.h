#pragma once
// RDA5815M satellite tuner programming. The tuner is never on a host bus of
// its own: each front end reaches it through its demodulator and supplies
// the one register write the programming is made of.
#include "core/types.h"

// How a front end writes one tuner register {register, value}; 0 success.
struct RDA5815Chip_st {
    u32 (*WriteReg)(u8 port, u8 reg, u8 value);
};

// The 141-write initialisation. Write results are not examined (a dead tuner
// shows as a demodulator that never locks): 0, or 1 without a write operation.
u32 RDA5815Initial(u8 port, const RDA5815Chip_st *chip);
// Frequency word, filter from the symbol rate, PLL start; results as above.
u32 RDA5815Set(u8 port, u32 freqMHz, u32 symbolRateKsps, const RDA5815Chip_st *chip);

// freqMHz x 77672, modulo 2^32.
u32 RDA5815_FrequencyWord(u32 freqMHz);
// Baseband bandwidth of a symbol rate: (kS/s x 135 / 200 + 4000) / 1000,
// truncated to 8 bits, then held to 4..40 MHz.
u8 RDA5815_Bandwidth(u32 symbolRateKsps);
// Filter register value of a bandwidth in MHz, held to 4..40 first.
u8 RDA5815_FilterRegister(u32 bandwidthMHz);

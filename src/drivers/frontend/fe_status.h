#pragma once
// The reception status every front end fills and the tuner framework passes
// on; it sits with the drivers so that they fill it without knowing the
// framework.
#include "core/types.h"

#include <cstddef>

// Reception status of one port. Its image travels to the back board inside the
// tuner status block, so the layout is a wire format (little-endian).
struct TunerStatus {
    u8 u8Reserved;
    u8 u8Lock;  // 1 locked
    u8 u8FECCodeRate;
    u8 u8MisFlag;  // 1: the satellite signal carries several input streams
    u32 u32TotalBitrate;      // bit/s
    u32 u32EffectiveBitrate;  // bit/s
    u32 u32SignalQuality;
    s32 s32RFLevel;  // dBm; TUNER_RF_LEVEL_NONE when the read failed
    u32 u32LockFrequency;  // MHz
    float fFrequencyOffset;
    u32 u32BERMantissa;  // BER = mantissa x 10^-exponent
    u32 u32BERExponent;  // 0: no errors
    u32 u32SignalType;   // satellite: 0 DVB-S, 1 DVB-S2
    u32 u32Modulation;
    u32 u32Link_Margin;  // dB
    float fPER;
    u8 u8ISILockStatus;
    u8 u8ISI;
    u8 u8RollOff;
    u8 u8Pilots;
    u8 au8Spare56[4];
    u32 u32StreamStatus;
    u8 au8Spare64[9];
    u8 u8SpectrumPolarity;
    u8 au8Spare74[2];
    float fSNR;  // dB
};
// The level of a port whose level read failed: no chip gives it, and the faces
// show no level for it rather than a made-up number.
constexpr s32 TUNER_RF_LEVEL_NONE = static_cast<s32>(0x80000000u);

static_assert(sizeof(float) == 4);
static_assert(sizeof(TunerStatus) == 80);
static_assert(offsetof(TunerStatus, u8Lock) == 1);
static_assert(offsetof(TunerStatus, u8FECCodeRate) == 2);
static_assert(offsetof(TunerStatus, u8MisFlag) == 3);
static_assert(offsetof(TunerStatus, u32TotalBitrate) == 4);
static_assert(offsetof(TunerStatus, u32EffectiveBitrate) == 8);
static_assert(offsetof(TunerStatus, u32SignalQuality) == 12);
static_assert(offsetof(TunerStatus, s32RFLevel) == 16);
static_assert(offsetof(TunerStatus, u32LockFrequency) == 20);
static_assert(offsetof(TunerStatus, fFrequencyOffset) == 24);
static_assert(offsetof(TunerStatus, u32BERMantissa) == 28);
static_assert(offsetof(TunerStatus, u32BERExponent) == 32);
static_assert(offsetof(TunerStatus, u32SignalType) == 36);
static_assert(offsetof(TunerStatus, u32Modulation) == 40);
static_assert(offsetof(TunerStatus, u32Link_Margin) == 44);
static_assert(offsetof(TunerStatus, fPER) == 48);
static_assert(offsetof(TunerStatus, u8ISILockStatus) == 52);
static_assert(offsetof(TunerStatus, u8ISI) == 53);
static_assert(offsetof(TunerStatus, u8RollOff) == 54);
static_assert(offsetof(TunerStatus, u8Pilots) == 55);
static_assert(offsetof(TunerStatus, u32StreamStatus) == 60);
static_assert(offsetof(TunerStatus, u8SpectrumPolarity) == 73);
static_assert(offsetof(TunerStatus, fSNR) == 76);

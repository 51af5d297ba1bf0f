#pragma once
// AVL6381 DTMB/DVB-C demodulator with its R850 or MxL608 silicon tuner.
#include "core/types.h"

struct AVL6381_LockRequest_st {
    u32 u32FrequencyKHz;
    u32 u32SymbolRate;  // kS/s, DVB-C only
    u32 u32Third;       // not read
};
static_assert(sizeof(AVL6381_LockRequest_st) == 12);

// Raw demodulator figures; 0 success.
u16 AVL6381_GetPER(u32 *value, u8 port);
u16 AVL6381_GetSSI(u32 *value, u8 port);
u16 AVL6381_GetSNR(u32 *value, u8 port);
u16 AVL6381_GetSQI(u32 *value, u8 port);
// The I2C repeater to the tuner; 0 success.
u16 AVL6381_I2CBypassOn(u8 port);
u16 AVL6381_I2CBypassOff(u8 port);
u8 AVL6381TunerChipIsR850(u8 port);
// 0, or -1.
s32 AVL6381TunerGetBER(u8 port, u32 *mantissa, u32 *exponent);
s32 AVL6381TunerGetFECCodeRate(u8 port, u8 *codeRate);
// kHz: the tuner frequency with the carrier offset.
u32 AVL6381TunerGetLockFrequency(u8 port);
// 1 when locked.
u8 AVL6381TunerGetLockStatus(u8 port);
s32 AVL6381TunerGetPER(u8 port, float *per);
s32 AVL6381TunerGetSignalQuality(u8 port, u32 *quality);
// isDvbc 1 DVB-C, 0 DTMB; level in dBm.
s32 AVL6381TunerGetTunerRFRssi(u8 port, u32 frequency, u8 isDvbc, s32 *level);
s32 AVL6381TunerGetTunFeqOffset(u8 port);
// mode 1 DVB-C, 0 DTMB.
s32 AVL6381TunerInit(u8 port, u8 mode);
// 0 when locked.
s32 AVL6381TunerLockSignal(u8 port, const AVL6381_LockRequest_st *request);
// Placeholder of the framework's level query; 0, nothing written.
s32 AVL6381TunerGetTunerRssi(u8 port, u32 frequencyKHz, u32 standard, s32 *out);
s32 AVL6381TunerGetSignalStrength(u8 port, s32 *level);
u16 AVL6381TunerGetChipId(u8 port);
u16 AVL6381_GetDTMBSignalInfo(u8 port, u8 *codeRate);
void AVL6381_SplitMantissaExponent(u32 value, u32 *mantissa, u32 *exponent);
u16 AVL6381_WaitDemodLock(u8 port);
void PrintVersion(u8 port);

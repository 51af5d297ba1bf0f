#pragma once
// AVL67X2 multi-standard demodulator (DVB-T/T2, J.83B, ISDB-T, DVB-C) with its
// R850 tuner.
#include "core/types.h"

constexpr u32 AVL67X2_CHIP_ID = 1023;

struct AVL67X2_LockRequest_st {
    u32 u32FrequencyKHz;
    u32 u32SymbolRate;
    u8 u8Bandwidth;  // 0 6 MHz, 1 7 MHz, 2 8 MHz
    u8 u8WorkMode;   // 0 DVB-T, 1 DVB-T2, 2 J.83B, 3 ISDB-T, 4 DVB-C
    u8 u8ScanFlag;
    u8 u8PLPID;
};
static_assert(sizeof(AVL67X2_LockRequest_st) == 12);

u32 AVL67X2_DVBTx_locksignal(u8 port, const AVL67X2_LockRequest_st *request);
void AVL67X2_GetPLP_Params(u8 port);
// 1 when locked with the expected standard.
u8 AVL67X2_GetTrueLockChannelStatus(u8 port);
u32 AVL67X2_ScanChannel_Tx(u8 port, const AVL67X2_LockRequest_st *request);
// 0 success.
s32 AVL67X2TunerGetChipId(u8 port, u32 *chipId);
// MHz.
u32 AVL67X2TunerGetLockFrequency(u8 port);
// 1 when locked.
u8 AVL67X2TunerGetLockStatus(u8 port);
s32 AVL67X2TunerGetSignalQuality(u8 port, u32 *quality);
s32 AVL67X2TunerGetBER(u8 port, u32 *mantissa, u32 *exponent);
s32 AVL67X2TunerGetPER(u8 port, float *per);
u8 AVL67X2TunerGetTunerMode(u8 port);
s32 AVL67X2TunerGetTunerRFRssi(u8 port, u32 frequency, u8 tunerMode, s32 *level);
s32 AVL67X2TunerInit(u8 port, u8 workMode);
s32 AVL67X2TunerLockSignal(u8 port, const AVL67X2_LockRequest_st *request);

#pragma once
// AVL6211 DVB-S/S2 demodulator with its RDA5815M tuner.
#include "core/types.h"

struct TunerStatus;

struct AVL6211_LockRequest_st {
    u32 u32FrequencyKHz;
    u32 u32SymbolRate;   // kS/s
    u32 u32LNBFreqMHz;   // LNB oscillator
};
static_assert(sizeof(AVL6211_LockRequest_st) == 12);

// Satellite fields of a locked port; 0 success.
s32 Avl6211_GetSignalStatus(u8 port, TunerStatus *status);
// 1 after five consecutive failed lock-status reads.
u8 AVLTunerGetI2CStatus(u8 port);
// 1 when locked.
u8 AVLTunerGetTunerStatus(u8 port);
// 0, or -1.
s32 AVLTunerInit(u8 port);
// 0 success, 1 failure.
s32 AVLTunerLockSignal(u8 port, const AVL6211_LockRequest_st *request);

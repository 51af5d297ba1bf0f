#pragma once
// AVL62X1 DVB-S/S2 front end with its RDA5815M tuner, DiSEqC and LNB control.
#include "core/types.h"

struct TunerStatus;

// mode 1-3 (0 does nothing); 0 success.
u32 AVL_FE_DiseqcControl(u8 port, u32 mode, u32 switchPort);
// on 1 starts, 0 stops the continuous 22 kHz tone.
u32 AVL_FE_FreControl(u8 port, u32 on);
// 0 success.
u32 AVL_FE_Init(u8 port);
u32 AVL_FE_LNBControl(u8 port, u32 code);
// 0 locked, 1 tuner or lock time-out.
u32 AVL_FE_LockChannel(u8 port, u32 frequencyKHz, u32 symbolRate, u32 lnbFreqMHz);
// Satellite fields of a locked port; 0 success.
s32 AVLX1_GetSignalStatus(u8 port, TunerStatus *status);
// 1 when locked.
u8 AVLX1TunerGetTunerStatus(u8 port);
u32 Manually_Define_DiseqcControl(u8 port, const u8 *message, u8 count);

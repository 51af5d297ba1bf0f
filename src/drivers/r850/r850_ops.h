#pragma once
// R850 silicon tuner behind a demodulator's repeater, as its callers use it.
// Results: 1 success, 0 failure.
#include "core/types.h"

struct R850_SetRequest {
    u32 RF_KHz;
    u32 R850_Standard;  // 23 DVB-C Annex A, 27 DTMB, ...
    u8 Reg8Option;
    u8 Reg34Option;
};

// 1 when an R850 answers and passes its register check.
u8 R850_IIC_CHECK(u8 tuner);
u8 R850_Init(u8 tuner, u32 standard);
u8 R850_SetPllData(u8 tuner, R850_SetRequest request);
u8 R850_FEC_Lock_Set_Plusegain(u8 tuner, u8 locked);
void R850_UpdataLock(u8 tuner, u8 locked);
void R850_UpdataLastLock(u8 tuner, u8 locked);
u8 R850_AVL6381_GetTotalRssi(u8 tuner, u32 frequencyKHz, u32 standard, s32 *rssi);

#pragma once
// R850 silicon tuner behind a demodulator's repeater. Every operation takes
// the tuner index 0..3 (the port) first; results are 1 success, 0 failure.
// Calls for different tuners must not overlap (shared scratch state): the
// callers serialise them under their tuner locks.
#include "core/types.h"

struct R850_SetRequest {
    u32 RF_KHz;
    u32 R850_Standard;  // 23 DVB-C Annex A, 27 DTMB, ...
    u32 Reg8Option;
    u32 Reg34Option;
};

struct R850_IMR_Point {
    u8 Corr21;
    u8 Corr20;
    u8 IqCap;
    u8 Level;
};

struct R850_GainInfo {
    u16 total;  // tenths of a dB
    u8 lna;
    u8 rf;
    u8 mixer;
    u8 filter;
};

struct R850_I2C {
    u8 RegAddr;
    u8 Data;
};

struct R850_I2C_Len {
    u8 RegAddr;
    u8 Data[50];
    u8 Len;
};

// Bring-up.
u8 R850_IIC_CHECK(u8 tuner);
u8 R850_Init(u8 tuner, u32 standard);
u8 R850_InitReg(u8 tuner);
u8 R850_Cal_Prepare(u8 tuner, u8 kind);  // 0 image calibration, 2 filter calibration
u8 R850_Xtal_Check(u8 tuner);

// Tuning.
u8 R850_SetPllData(u8 tuner, R850_SetRequest request);
u8 R850_SetStandard(u8 tuner, u32 standard);
u8 R850_SetFrequency(u8 tuner, u32 rfKHz, u32 standard, u32 reg8Option, u32 reg34Option);
u8 R850_MUX(u8 tuner, u32 loKHz, u32 rfKHz, u32 standard);
u8 R850_PLL(u8 tuner, u32 loKHz, u32 standard);
// A reference-divider code (0..3) of the PLL: the reference in kHz, the
// bits of register 34 [1:0] and the settling wait after the PLL write.
struct R850_Reference {
    u32 kHz;
    u8 bits;
    u32 waitMs;
};
R850_Reference R850_ReferenceOf(u8 divider, u32 xtalKHz);
u8 R850_SetIfFreq(u8 tuner, u16 ifKHz, u32 rfKHz, u32 standard);

// Gain, level and the unused controls.
u8 R850_FEC_Lock_Set_Plusegain(u8 tuner, u8 locked);
void R850_UpdataLock(u8 tuner, u8 locked);
void R850_UpdataLastLock(u8 tuner, u8 locked);
// The level in dBm; 0 when the IF detector could not be read.
u8 R850_GetTotalRssi(u8 tuner, u32 rfKHz, u32 standard, s32 *rssi);
u8 R850_AVL6381_GetTotalRssi(u8 tuner, u32 frequencyKHz, u32 standard, s32 *rssi);
// The dB the level estimate adds for the standard at the frequency (the
// AVL6381 has a DVB-C row of its own).
s32 R850_LevelCorrection(u32 rfKHz, u32 standard, bool avl6381);
u8 R850_GetRfRssi(u8 tuner, u32 rfKHz, u32 standard, s32 *rfPart, u8 *saturated);
u8 R850_GetIfRssi(u8 tuner, s32 *ifPart);
u8 R850_GetRfGain(u8 tuner, R850_GainInfo *out);
u8 R850_RfGainMode(u8 tuner, u8 manual);
u8 R850_AGC_Slow(u8 tuner, u32 standard);
u8 R850_PLL_Lock(u8 tuner);
u8 R850_Standby(u8 tuner, u8 mode);
u8 R850_WakeUp(u8 tuner);
u8 R850_SetLpfBw(u8 tuner, u8 bw);
u8 R850_SetLpfOffset(u8 tuner, u8 value);
u8 R850_SetHpfOffset(u8 tuner, u8 value);
u8 R850_SetIfLpf(u8 tuner, u32 kHz);
u8 R850_SetXtalCap(u8 tuner, u8 cap);
u8 R850_SetXtalCap_No_Write(u8 tuner, u8 cap);
u8 R850_Set_XTAL_GM(u8 tuner, u8 gm);
u8 R850_SetXtalPW(u8 tuner, u8 level);
u8 R850_SetHpfNotch(u8 tuner, u8 on);
u8 R850_Dump_Data(u8 tuner);

// Calibrations.
u8 R850_IMR(u8 tuner, u8 point, u8 fullSearch, u8 side);
u8 R850_IQ(u8 tuner, R850_IMR_Point *out);
u8 R850_F_IMR(u8 tuner, R850_IMR_Point *seedAndOut);
u8 R850_Muti_Read(u8 tuner, u8 *level);
// The filter code 0..15 (0 also on failure); bandwidth and trim in the
// module's last results.
u8 R850_Filt_Cal_ADC(u8 tuner, u32 calKHz, u8 bwClass, u8 gap);

// I2C port and the millisecond wait.
u8 I2C_Init();
u8 Close_I2C();
u8 I2C_Write(u8 tuner, R850_I2C *buffer);
u8 I2C_Write_Len(u8 tuner, R850_I2C_Len *buffer);
u8 I2C_Read_Len(u8 tuner, R850_I2C_Len *buffer);
u8 R850_Convert(u8 byte);
u32 Sleep(u32 ms);

// Tests: back to the state at start (nothing brought up, nothing calibrated).
void R850_ResetState();
// Tests: the stored calibration results of a tuner.
R850_IMR_Point R850_GetImrPoint(u8 tuner, u8 point);
u8 R850_GetImrAbnormal(u8 tuner);
u8 R850_GetXtalPwr(u8 tuner);
u8 R850_GetShadow(u8 tuner, u8 reg);

#pragma once
// State and helpers shared by the R850 driver's files.
#include "drivers/r850/r850_ops.h"
#include "drivers/r850/r850_regs.h"

namespace r850 {

struct StdSettings {
    u8 BwClass;
    u8 HpfCorner;
    u8 Reg18Bit6;
    u8 HpfNotch;
    u8 AgcClock;
    u8 Reg44Reg46;
    u8 Reg24Bits32;
    u16 IfKHz;
    u16 FiltCalKHz;
};

struct BandSettings {
    u8 Reg18Code;
    u8 Reg14High;
    u8 Reg15Low;
    u8 Reg14Mid;
    u8 Reg16Low;
    u8 Reg16Mid;
    u8 ImrPoint0;
    u8 ImrPoint1;
};

using SysFreqSettings = std::array<u8, 45>;

struct State {
    u8 R850_Array[TUNERS][REGS];
    u8 R850_Initial_done_flag[TUNERS];
    u8 R850_IMR_done_flag[TUNERS];
    R850_IMR_Point R850_IMR_Data[TUNERS][10];
    u8 R850_IMR_Abnormal[TUNERS];
    u8 R850_Fil_Cal_flag[TUNERS][STANDARDS];
    u8 R850_Fil_Cal_BW[TUNERS][STANDARDS];
    u8 R850_Fil_Cal_code[TUNERS][STANDARDS];
    u8 R850_Fil_Cal_LpfLsb[TUNERS][STANDARDS];
    u32 R850_Pre_Standard[TUNERS];
    u8 R850_Xtal_Pwr_tmp[TUNERS];
    u8 R850_Xtal_Pwr[TUNERS];
    u8 R850_Standby_flag[TUNERS];
    u8 R850_Standby_Regs[TUNERS][REGS];
    u8 g_lockstatus[TUNERS];
    u8 g_last_lockstatus[TUNERS];
    u8 R850_Mixer_Mode;
    u8 R850_Mixer_Amp_LPF_IMR_CAL;
    u32 R850_IF_GOLOBAL;
    u8 R850_XtalDiv;
    u8 R850_Bandwidth;
    u8 R850_Lpf_Lsb;
    StdSettings R850_Std_Settings;
    BandSettings R850_Band_Settings;
    SysFreqSettings R850_SysFreq_Settings;
    R850_I2C R850_I2C_Buf;
    R850_I2C_Len R850_I2C_Len_Buf;
    u8 R850_Data[50];
};

State &St();

inline u8 &Reg(u8 tuner, u8 reg) { return St().R850_Array[tuner][reg]; }
// Sets bits hi..lo of a shadow register to value.
inline void SetField(u8 tuner, u8 reg, u32 hi, u32 lo, u32 value)
{
    const u32 mask = ((1u << (hi - lo + 1)) - 1) << lo;
    Reg(tuner, reg) = static_cast<u8>((Reg(tuner, reg) & ~mask) | ((value << lo) & mask));
}
inline u8 Field(u8 tuner, u8 reg, u32 hi, u32 lo)
{
    return static_cast<u8>((Reg(tuner, reg) >> lo) & ((1u << (hi - lo + 1)) - 1));
}
inline bool ValidTuner(u8 tuner) { return tuner < TUNERS; }

// The shadow register written as one register; 1 or 0.
u8 WriteReg(u8 tuner, u8 reg);
// Registers 8..47 of the shadow in one burst.
u8 WriteShadow(u8 tuner);
// Registers 0..count-1 into the length buffer, once, or with one retry.
u8 ReadRegs(u8 tuner, u8 count);
u8 ReadRegsRetry(u8 tuner, u8 count);
inline u8 ReadByte(u8 reg) { return St().R850_I2C_Len_Buf.Data[reg]; }

// Crystal row of the images; -1 for an unsupported crystal.
s32 XtalRow();
StdSettings R850_Sys_Sel(u32 standard);
BandSettings R850_Freq_Sel(u32 loKHz, u32 rfKHz, u32 standard);
SysFreqSettings R850_SysFreq_NrbDetOn_Sel(u32 standard, u32 rfKHz);

// Steps of the image calibration, on arrays of three points.
u8 R850_IMR_Cross(u8 tuner, std::array<R850_IMR_Point, 3> *out, u8 *axis);
void R850_CompreCor(std::array<R850_IMR_Point, 3> *points);
u8 R850_CompreStep(u8 tuner, std::array<R850_IMR_Point, 3> *points, u8 axis);
u8 R850_IQ_Tree(u8 tuner, u8 fixedAxis, u8 fixedValue, u8 base, std::array<R850_IMR_Point, 3> *out);
u8 R850_IQ_Tree5(u8 tuner, u8 fixedAxis, std::array<R850_IMR_Point, 3> *points);
u8 R850_Section(u8 tuner, R850_IMR_Point *point);
u8 R850_IMR_Iqcap(u8 tuner, R850_IMR_Point *point);

}  // namespace r850

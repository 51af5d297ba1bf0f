// R850 tuner: state, presence check, bring-up, the crystal check and the
// I2C port through the demodulator's generic tuner access.
#include "drivers/r850/r850_priv.h"

#include "core/timer.h"
#include "drivers/avl6381/avl6381_bsp.h"

#include <cstdio>
#include <cstring>

namespace r850 {

namespace {

State InitialState()
{
    State s{};
    for (u32 t = 0; t < TUNERS; ++t) {
        s.R850_Pre_Standard[t] = NO_STANDARD;
        s.R850_Xtal_Pwr_tmp[t] = 3;
        s.R850_Xtal_Pwr[t] = 3;
    }
    s.R850_Mixer_Mode = 1;
    s.R850_Mixer_Amp_LPF_IMR_CAL = 7;
    s.R850_IF_GOLOBAL = 6000;
    return s;
}

State s_state = InitialState();

// The crystal capacitor goes in between the copy and the write: set earlier, the image would
// overwrite it; set later, the chip would not get it.
u8 LoadImage(u8 tuner, const Image &image)
{
    std::memcpy(&St().R850_Array[tuner][FIRST_PROGRAMMED], &image[FIRST_PROGRAMMED], PROGRAMMED_COUNT);
    R850_SetXtalCap_No_Write(tuner, R850_Xtal_cap);
    return WriteShadow(tuner);
}

}  // namespace

State &St() { return s_state; }

// Row of the current crystal in the register image tables. Callers must reject -1 before casting
// it to an index.
s32 XtalRow()
{
    switch (R850_Xtal) {
    case 24000: return 0;
    case 16000: return 1;
    case 27000: return 2;
    default: return -1;
    }
}

// Sends one shadow register, so the shadow must hold the new value first. If the bus fails, the
// shadow keeps a value the chip may not have. The buffer is shared by the tuners, so calls must
// not overlap.
u8 WriteReg(u8 tuner, u8 reg)
{
    R850_I2C &b = St().R850_I2C_Buf;
    b.RegAddr = reg;
    b.Data = Reg(tuner, reg);
    return I2C_Write(tuner, &b);
}

u8 WriteShadow(u8 tuner)
{
    R850_I2C_Len &b = St().R850_I2C_Len_Buf;
    b.RegAddr = FIRST_PROGRAMMED;
    b.Len = PROGRAMMED_COUNT;
    std::memcpy(b.Data, &St().R850_Array[tuner][FIRST_PROGRAMMED], PROGRAMMED_COUNT);
    return I2C_Write_Len(tuner, &b);
}

// Reads from register 0 upward into the block buffer that WriteShadow also fills, so the bytes
// must be used before the next block transfer.
u8 ReadRegs(u8 tuner, u8 count)
{
    R850_I2C_Len &b = St().R850_I2C_Len_Buf;
    b.RegAddr = 0;
    b.Len = count;
    return I2C_Read_Len(tuner, &b);
}

u8 ReadRegsRetry(u8 tuner, u8 count)
{
    return ReadRegs(tuner, count) == 1 ? 1 : ReadRegs(tuner, count);
}

}  // namespace r850

using namespace r850;

// Writes one image register by register and a second one as a block, comparing what reads back
// after each. It uses row 0 whatever the crystal and bypasses the shadow, so an image has to be
// loaded afterwards to bring chip and shadow together.
u8 R850_IIC_CHECK(u8 tuner)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    R850_I2C &one = St().R850_I2C_Buf;
    for (u8 r = FIRST_PROGRAMMED; r < REGS; ++r) {
        one.RegAddr = r;
        one.Data = R850_iniArray[0][r];
        if (I2C_Write(tuner, &one) == 0) {
            return 0;
        }
    }
    ReadRegs(tuner, REGS);
    std::printf("R850 chip id: 0x%x, index: %d\n", ReadByte(REG_ID), tuner);
    if (ReadByte(REG_ID) != CHIP_ID) {
        return 0;
    }
    for (u8 r = FIRST_PROGRAMMED; r < REGS; ++r) {
        if (ReadByte(r) != R850_iniArray[0][r]) {
            return 0;
        }
    }
    // Starting at register 0 makes Data[r] line up with register r.
    R850_I2C_Len &b = St().R850_I2C_Len_Buf;
    b.RegAddr = 0;
    b.Len = REGS;
    for (u8 r = FIRST_PROGRAMMED; r < REGS; ++r) {
        b.Data[r] = R850_IMR_CAL_Array[0][r];
    }
    if (I2C_Write_Len(tuner, &b) == 0) {
        return 0;
    }
    ReadRegs(tuner, REGS);
    for (u8 r = FIRST_PROGRAMMED; r < REGS; ++r) {
        if (ReadByte(r) != R850_IMR_CAL_Array[0][r]) {
            return 0;
        }
    }
    return 1;
}

u8 R850_InitReg(u8 tuner)
{
    const s32 row = XtalRow();
    if (!ValidTuner(tuner) || row < 0) {
        return 0;
    }
    return LoadImage(tuner, R850_iniArray[static_cast<u32>(row)]);
}

// Kind 0 loads the image rejection registers and 2 the filter ones; another value resends the
// current shadow with the capacitor refreshed.
u8 R850_Cal_Prepare(u8 tuner, u8 kind)
{
    const s32 row = XtalRow();
    if (!ValidTuner(tuner) || row < 0) {
        return 0;
    }
    if (kind == 0) {
        std::memcpy(&St().R850_Array[tuner][FIRST_PROGRAMMED], &R850_IMR_CAL_Array[static_cast<u32>(row)][FIRST_PROGRAMMED],
                    PROGRAMMED_COUNT);
    } else if (kind == 2) {
        std::memcpy(&St().R850_Array[tuner][FIRST_PROGRAMMED], &R850_LPF_CAL_Array[static_cast<u32>(row)][FIRST_PROGRAMMED],
                    PROGRAMMED_COUNT);
    }
    R850_SetXtalCap_No_Write(tuner, R850_Xtal_cap);
    return WriteShadow(tuner);
}

// Finds the first crystal power setting at which the PLL passes. It returns 1 even if none does;
// the stored index is then 3, the same as when the last setting passes.
u8 R850_Xtal_Check(u8 tuner)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    SetField(tuner, 47, 1, 1, 0);
    if (R850_Chip == 0) {
        SetField(tuner, 47, 0, 0, 0);
    }
    if (WriteReg(tuner, 47) == 0) {
        return 0;
    }
    switch (R850_Xtal) {
    case 24000:
        SetField(tuner, 27, 6, 0, 0x12);
        SetField(tuner, 30, 1, 0, 0);
        SetField(tuner, 29, 7, 4, 0);
        SetField(tuner, 30, 4, 2, 2);
        Reg(tuner, 34) &= 0x27;
        break;
    case 16000:
        SetField(tuner, 27, 6, 0, 0x1C);
        SetField(tuner, 30, 1, 0, 2);
        Reg(tuner, 29) = static_cast<u8>((Reg(tuner, 29) & 0x0F) | 0x80);
        SetField(tuner, 30, 4, 2, 2);
        Reg(tuner, 34) = static_cast<u8>((Reg(tuner, 34) & 0x3E) | 0x80);
        break;
    case 27000:
        SetField(tuner, 27, 6, 0, 0x1C);
        SetField(tuner, 30, 1, 0, 2);
        Reg(tuner, 29) = 0xBE;
        SetField(tuner, 30, 4, 2, 2);
        Reg(tuner, 34) &= 0x27;
        break;
    default:
        return 0;
    }
    for (u8 r : {27, 30, 34, 29}) {
        if (WriteReg(tuner, r) == 0) {
            return 0;
        }
    }
    // With bit 3 of register 34 cleared below, this is capacitor code 40 in the layout of
    // R850_SetXtalCap_No_Write: (40 - 10) / 2 = 15, remainder 0. It replaces the configured
    // capacitor until R850_InitReg runs again.
    SetField(tuner, 33, 7, 3, 0x1F);
    if (WriteReg(tuner, 33) == 0) {
        return 0;
    }
    Reg(tuner, 34) = static_cast<u8>((Reg(tuner, 34) & 0x77) | 0x80);
    if (WriteReg(tuner, 34) == 0) {
        return 0;
    }
    Reg(tuner, 31) = static_cast<u8>((Reg(tuner, 31) & 0x80) | 0x40);
    if (WriteReg(tuner, 31) == 0) {
        return 0;
    }
    // Bit 6 was raised by the write before and is dropped here; merging the two writes would lose
    // the pulse.
    SetField(tuner, 31, 6, 6, 0);
    if (WriteReg(tuner, 31) == 0) {
        return 0;
    }
    St().R850_Xtal_Pwr_tmp[tuner] = 3;
    // The field takes 3 - i, so the trials run 3, 2, 1, 0. Status 0x75 passes (lock bit set, value
    // 53); 0x7E does not, as 62 is above the range.
    for (u8 i = 0; i <= 3; ++i) {
        SetField(tuner, 34, 5, 4, 3u - i);
        if (WriteReg(tuner, 34) == 0) {
            return 0;
        }
        Sleep(20);
        ReadRegs(tuner, 3);
        const u8 status = ReadByte(REG_PLL_STATUS);
        const u8 value = status & 0x3F;
        if ((status & 0x40) != 0 && value >= 49 && value <= 61) {
            St().R850_Xtal_Pwr_tmp[tuner] = i;
            break;
        }
    }
    return 1;
}

// Calibration and crystal check run once per tuner; later calls select the settings and reload the
// image. The done flag is set last, so a failed bring-up is repeated, while finished image
// rejection results are kept by their own flag.
u8 R850_Init(u8 tuner, u32 standard)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    State &s = St();
    s.R850_Std_Settings = R850_Sys_Sel(standard);
    if (s.R850_Initial_done_flag[tuner] == 0) {
        for (u32 st = 0; st < STANDARDS; ++st) {
            s.R850_Fil_Cal_flag[tuner][st] = 0;
            s.R850_Fil_Cal_BW[tuner][st] = 0;
            s.R850_Fil_Cal_code[tuner][st] = 0;
            s.R850_Fil_Cal_LpfLsb[tuner][st] = 0;
        }
        s.R850_IMR_Abnormal[tuner] = 0;
        if (s.R850_IMR_done_flag[tuner] == 0) {
            if (R850_Cal_Prepare(tuner, 0) == 0) {
                return 0;
            }
            struct Step {
                u8 point;
                u8 full;
            };
            // The order matters, because points without a full search start from an earlier
            // result: 1 and 3 from 2, 0 and 4 from 1; on the high side 6 from 7, 5 and 9 from 6.
            static constexpr Step LOW[] = {{2, 1}, {1, 0}, {0, 0}, {3, 0}, {4, 0}};
            static constexpr Step HIGH[] = {{7, 1}, {6, 0}, {5, 0}, {8, 1}, {9, 0}};
            const bool high = s.R850_Mixer_Mode == 1;
            for (const Step &step : high ? HIGH : LOW) {
                if (R850_IMR(tuner, step.point, step.full, high ? 1 : 0) == 0) {
                    return 0;
                }
            }
            s.R850_IMR_done_flag[tuner] = 1;
        }
        if (R850_InitReg(tuner) == 0 || R850_Xtal_Check(tuner) == 0) {
            return 0;
        }
        // Keeps the index after the one that passed, capped at 3: 0 becomes 1, 2 becomes 3.
        s.R850_Xtal_Pwr[tuner] = s.R850_Xtal_Pwr_tmp[tuner] == 3 ? 3 : static_cast<u8>(s.R850_Xtal_Pwr_tmp[tuner] + 1);
        s.R850_Initial_done_flag[tuner] = 1;
    }
    // After a first bring-up this also removes the test values R850_Xtal_Check left in shadow and
    // chip.
    if (R850_InitReg(tuner) == 0) {
        return 0;
    }
    s.R850_Pre_Standard[tuner] = NO_STANDARD;
    return 1;
}

// ---- I2C port ----

u8 I2C_Init() { return 1; }
u8 Close_I2C() { return 1; }

// The demodulator call reports success as 0, this port as 1; the result is turned round here.
u8 I2C_Write(u8 tuner, R850_I2C *buffer)
{
    if (buffer == nullptr || !ValidTuner(tuner)) {
        return 0;
    }
    const u8 bytes[2] = {buffer->RegAddr, buffer->Data};
    return AVL6381_TunerWrite(tuner, I2C_ADDRESS, bytes, 2) == 0 ? 1 : 0;
}

u8 I2C_Write_Len(u8 tuner, R850_I2C_Len *buffer)
{
    if (buffer == nullptr || !ValidTuner(tuner) || buffer->Len > sizeof(buffer->Data)) {
        return 0;
    }
    u8 bytes[sizeof(buffer->Data) + 1];
    bytes[0] = buffer->RegAddr;
    std::memcpy(&bytes[1], buffer->Data, buffer->Len);
    return AVL6381_TunerWrite(tuner, I2C_ADDRESS, bytes, static_cast<u16>(buffer->Len + 1)) == 0 ? 1 : 0;
}

// The chip's bytes arrive with their bits reversed and are converted one by one. Data is
// overwritten even when the transfer failed, so the return value decides whether it may be used.
u8 I2C_Read_Len(u8 tuner, R850_I2C_Len *buffer)
{
    if (buffer == nullptr || !ValidTuner(tuner) || buffer->Len > sizeof(St().R850_Data)) {
        return 0;
    }
    const u8 address = buffer->RegAddr;
    u8 *raw = St().R850_Data;
    const u16 rc = AVL6381_TunerRead(tuner, I2C_ADDRESS, &address, 1, raw, buffer->Len);
    for (u8 i = 0; i < buffer->Len; ++i) {
        buffer->Data[i] = R850_Convert(raw[i]);
    }
    return rc == 0 ? 1 : 0;
}

// Mirrors the bit order: 0x01 becomes 0x80, 0x12 becomes 0x48.
u8 R850_Convert(u8 byte)
{
    u8 out = 0;
    for (u32 i = 0; i < 8; ++i) {
        if ((byte >> i) & 1) {
            out = static_cast<u8>(out | (0x80 >> i));
        }
    }
    return out;
}

u32 Sleep(u32 ms)
{
    return Timer_usleep(ms * 1000);
}

// ---- Tests ----

void R850_ResetState()
{
    // Clears the done flags too, so the next R850_Init calibrates again.
    s_state = InitialState();
}

R850_IMR_Point R850_GetImrPoint(u8 tuner, u8 point)
{
    return ValidTuner(tuner) && point < 10 ? St().R850_IMR_Data[tuner][point] : R850_IMR_Point{};
}

u8 R850_GetImrAbnormal(u8 tuner) { return ValidTuner(tuner) ? St().R850_IMR_Abnormal[tuner] : 0; }
u8 R850_GetXtalPwr(u8 tuner) { return ValidTuner(tuner) ? St().R850_Xtal_Pwr[tuner] : 0; }
u8 R850_GetShadow(u8 tuner, u8 reg) { return ValidTuner(tuner) && reg < REGS ? St().R850_Array[tuner][reg] : 0; }

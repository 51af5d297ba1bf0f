// R850 lock-driven gain, input level estimate, standby and the controls
// kept for bench work.
#include "drivers/r850/r850_priv.h"

#include <algorithm>
#include <cstdio>

namespace r850 {

namespace {

// One row of a level correction table: dB applies up to and including kHz, starting above the row
// before. Rows must be in ascending order, because the lookup stops at the first one that fits.
struct RssiCorr {
    u32 kHz;
    s32 dB;
};

constexpr RssiCorr DVBT_6[] = {{74000, -12}, {125000, -13}, {175000, -16}, {225000, -16}, {267500, -12},
                               {280000, -12}, {290000, -13}, {305000, -7},  {337500, -6},  {375000, -6},
                               {525000, -4},  {725000, -4},  {790000, -5},  {831000, -4},  {862000, -2}};
constexpr RssiCorr DVBT_7[] = {{74000, -14},  {100000, -14}, {125000, -17}, {175000, -16}, {225000, -16},
                               {267500, -12}, {287500, -10}, {295000, -11}, {312500, -8},  {330000, -7},
                               {337500, -5},  {375000, -6},  {450000, -5},  {475000, -7},  {575000, -4},
                               {660000, -3},  {725000, -7},  {831000, -4},  {862000, -2}};
// Frequencies above the last row take the fallback passed in Correction, which is 7 for this
// table.
constexpr RssiCorr DVBT_8[] = {{74000, -3},  {100000, -4}, {125000, -8}, {175000, -8}, {225000, -6}, {267500, -5},
                               {305000, -3}, {337500, 2},  {375000, 2},  {400000, 3},  {430000, 4},  {480000, 5},
                               {500000, 3},  {625000, 5},  {675000, 5},  {750000, 5},  {831000, 5}};
constexpr RssiCorr DVBC[] = {{47000, -9},  {70000, -12},  {80000, -10},  {100000, -12}, {125000, -15},
                             {150000, -13}, {175000, -12}, {200000, -9},  {225000, -14}, {250000, -13},
                             {275000, -13}, {300000, -7},  {325000, -6},  {350000, -5},  {375000, -4},
                             {400000, -5},  {425000, -6},  {450000, -6},  {475000, -6},  {500000, -3},
                             {525000, -4},  {550000, -4},  {575000, -1},  {600000, -3},  {625000, -4},
                             {650000, -3},  {675000, -3},  {700000, -4},  {725000, -5},  {750000, -3},
                             {775000, -1},  {800000, -3},  {825000, -3},  {850000, -1},  {875000, 0}};
// Replaces DVBC when the level is requested through the R850_AVL6381_GetTotalRssi path.
constexpr RssiCorr DVBC_AVL6381[] = {
    {47000, 3},  {70000, 0},  {80000, -1}, {100000, -1}, {125000, -3}, {150000, -1}, {175000, -1},
    {200000, -1}, {225000, -2}, {250000, -1}, {275000, -1}, {300000, 4}, {325000, 5},  {350000, 5},
    {375000, 6},  {400000, 6},  {425000, 7},  {450000, 6},  {475000, 5}, {500000, 6},  {525000, 6},
    {550000, 7},  {575000, 8},  {600000, 7},  {625000, 5},  {650000, 5}, {675000, 5},  {700000, 6},
    {725000, 6},  {750000, 6},  {775000, 7},  {800000, 6},  {825000, 6}, {850000, 6},  {875000, 8}};
constexpr RssiCorr ISDBT[] = {{73500, -13}, {125000, -14}, {175000, -19}, {225000, -17}, {267500, -16},
                              {305000, -14}, {337500, -7},  {375000, -11}, {425000, -11}, {475000, -10},
                              {550000, -9},  {575000, -8},  {617000, -11}, {625000, -10}, {629000, -9},
                              {660000, -10}, {675000, -11}, {725000, -9},  {775000, -8},  {831000, -8},
                              {875000, -7}};
constexpr RssiCorr J83B[] = {{73500, -12}, {125000, -17}, {175000, -14}, {225000, -21}, {267500, -16},
                             {275000, -12}, {285000, -14}, {295000, -11}, {305000, -11}, {337500, -8},
                             {375000, -8},  {425000, -6},  {475000, -7},  {500000, -9},  {550000, -5},
                             {625000, -5},  {650000, -6},  {675000, -7},  {725000, -5},  {775000, -5},
                             {831000, -5},  {875000, -3}};
constexpr RssiCorr DTMB[] = {{47000, 5},  {70000, 8},  {80000, 5},  {100000, 4}, {125000, 3}, {150000, 2},
                             {175000, 2},  {200000, 2},  {225000, 2},  {250000, 6}, {275000, 7}, {300000, 10},
                             {325000, 11}, {350000, 8},  {375000, 8},  {400000, 8}, {425000, 7}, {450000, 7},
                             {475000, 8},  {500000, 8},  {525000, 9},  {550000, 10}, {575000, 9}, {600000, 9},
                             {625000, 9},  {650000, 10}, {675000, 8},  {700000, 10}, {725000, 9}, {750000, 9},
                             {775000, 9},  {800000, 10}, {825000, 10}, {850000, 12}, {875000, 12}};

// Returns the first row whose limit reaches the frequency, without interpolation. In DVBT_8,
// 400000 gives 3 and 400001 already gives 4 from the 430000 row.
template <size_t N>
s32 R850_TableLookup(u32 kHz, const RssiCorr (&table)[N], s32 fallback)
{
    for (const RssiCorr &row : table) {
        if (row.kHz >= kHz) {
            return row.dB;
        }
    }
    return fallback;
}

// Maps standard numbers to tables; several numbers share one. A standard not listed gets no
// correction.
s32 Correction(u32 kHz, u32 standard, bool avl6381)
{
    switch (standard) {
    case 0: case 3: case 16: case 19: return R850_TableLookup(kHz, DVBT_6, 0);
    case 1: case 4: case 17: case 20: return R850_TableLookup(kHz, DVBT_7, 0);
    case 2: case 5: case 18: case 21: return R850_TableLookup(kHz, DVBT_8, 7);
    case 8: case 23: return avl6381 ? R850_TableLookup(kHz, DVBC_AVL6381, 0) : R850_TableLookup(kHz, DVBC, 0);
    case 12: case 26: return R850_TableLookup(kHz, ISDBT, 2);
    case 25: return R850_TableLookup(kHz, J83B, 0);
    case 27: return R850_TableLookup(kHz, DTMB, 0);
    default: return 0;
    }
}

// Writes in the given order and stops at the first failure, leaving the later registers changed in
// the shadow but not sent.
u8 WriteEach(u8 tuner, std::initializer_list<u8> regs)
{
    for (u8 r : regs) {
        if (WriteReg(tuner, r) == 0) {
            return 0;
        }
    }
    return 1;
}

// Combines the gain estimate and the IF detector into a level in dB. It also applies a pending
// lock change, so reading the level can alter the gain registers. *level is left alone when the IF
// part cannot be read.
u8 TotalRssi(u8 tuner, u32 rf, u32 standard, s32 *level, bool avl6381)
{
    if (!ValidTuner(tuner) || level == nullptr) {
        return 0;
    }
    s32 rfPart = 0;
    u8 saturated = 0;
    s32 ifPart = 0;
    // The result needs no check: this call fails only on arguments already tested above.
    R850_GetRfRssi(tuner, rf, standard, &rfPart, &saturated);
    // Without the IF part the figure would be made of an unset value.
    const u8 ifRead = R850_GetIfRssi(tuner, &ifPart);
    if (ifRead == 1) {
        // Both parts are brought to thousandths of a dB, then rounded to the nearest dB with
        // halves going away from zero: -63540 gives q = -63 and r = -540, so -64; 1499 gives 1 and
        // 1500 gives 2.
        const s32 e = rfPart - 10 * ifPart;
        s32 q = e / 1000;
        const s32 r = e - 1000 * q;
        if (r < -499) {
            --q;
        } else if (r > 499) {
            ++q;
        }
        *level = q + Correction(rf, standard, avl6381);
    }
    State &s = St();
    // R850_UpdataLock just stores the state; the registers follow here, once per change and after
    // the level was measured with the old settings.
    if (s.g_lockstatus[tuner] != s.g_last_lockstatus[tuner]) {
        const u8 state = s.g_lockstatus[tuner];
        std::printf("R850_FEC_Lock_Set_Plusegain g_lockstatus[%d] = %d\n", tuner, state);
        R850_FEC_Lock_Set_Plusegain(tuner, state);
        s.g_last_lockstatus[tuner] = state;
    }
    return ifRead;
}

}  // namespace

}  // namespace r850

using namespace r850;

// Does nothing and reports success with an external LNA, or when locked is neither 0 nor 1. Lock
// clears bit 6 of register 10. Loss of lock sets it and also puts seven other registers at fixed
// values, which a later lock does not undo.
u8 R850_FEC_Lock_Set_Plusegain(u8 tuner, u8 locked)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    if (R850_External_LNA != 0) {
        return 1;
    }
    if (locked == 1) {
        SetField(tuner, 10, 6, 6, 0);
        return WriteReg(tuner, 10);
    }
    if (locked != 0) {
        return 1;
    }
    // Sent one register at a time; a failed write ends the sequence with the earlier registers
    // already changed.
    SetField(tuner, 10, 6, 6, 1);
    if (WriteReg(tuner, 10) == 0) {
        return 0;
    }
    SetField(tuner, 26, 1, 0, 0);
    if (WriteReg(tuner, 26) == 0) {
        return 0;
    }
    SetField(tuner, 36, 5, 4, 3);
    if (WriteReg(tuner, 36) == 0) {
        return 0;
    }
    SetField(tuner, 37, 3, 3, 1);
    if (WriteReg(tuner, 37) == 0) {
        return 0;
    }
    SetField(tuner, 17, 1, 1, 0);
    if (WriteReg(tuner, 17) == 0) {
        return 0;
    }
    SetField(tuner, 38, 3, 3, 0);
    if (WriteReg(tuner, 38) == 0) {
        return 0;
    }
    SetField(tuner, 35, 1, 0, 0);
    if (WriteReg(tuner, 35) == 0) {
        return 0;
    }
    SetField(tuner, 20, 4, 4, 0);
    return WriteReg(tuner, 20);
}

// Stores the state for the next level request; no register is touched here.
void R850_UpdataLock(u8 tuner, u8 locked)
{
    if (ValidTuner(tuner)) {
        St().g_lockstatus[tuner] = locked;
    }
}

// Setting this equal to the current state suppresses the gain change; a different value forces it
// on the next level request.
void R850_UpdataLastLock(u8 tuner, u8 locked)
{
    if (ValidTuner(tuner)) {
        St().g_last_lockstatus[tuner] = locked;
    }
}

// Gives access to the table correction alone, without reading the chip.
s32 R850_LevelCorrection(u32 rfKHz, u32 standard, bool avl6381)
{
    return Correction(rfKHz, standard, avl6381);
}

u8 R850_GetTotalRssi(u8 tuner, u32 rf, u32 standard, s32 *rssi)
{
    return TotalRssi(tuner, rf, standard, rssi, false);
}

// Differs from R850_GetTotalRssi only for standards 8 and 23, which use another correction table.
u8 R850_AVL6381_GetTotalRssi(u8 tuner, u32 rf, u32 standard, s32 *rssi)
{
    return TotalRssi(tuner, rf, standard, rssi, true);
}

// Estimates the input level from the gain the chip has chosen: a band offset minus the sum of the
// LNA, RF, mixer and filter gains. The sum is in tenths of a dB and the result in thousandths. The
// standard is not used.
u8 R850_GetRfRssi(u8 tuner, u32 rf, u32, s32 *rfPart, u8 *saturated)
{
    if (!ValidTuner(tuner) || rfPart == nullptr || saturated == nullptr) {
        return 0;
    }
    ReadRegsRetry(tuner, 6);
    // These are the raw steps. Saturation is judged on them before the limits below, since a
    // limited step might no longer reach 15.
    u8 lna = ReadByte(REG_LNA_GAIN) & 0x1F;
    u8 rfc = ReadByte(REG_RF_MIX_GAIN) & 0x0F;
    u8 mix = ReadByte(REG_RF_MIX_GAIN) >> 4;
    u8 filt = ReadByte(REG_FILTER_GAIN) & 0x0F;
    *saturated = lna == 31 && rfc == 15 && mix == 15 && filt == 15 ? 1 : 0;
    // Two register bits select the highest RF step that counts: with bit 2 of register 18 set and
    // bit 6 of register 16 clear, index 2 gives 13.
    static constexpr u8 RF_LIMIT[4] = {15, 11, 13, 9};
    rfc = std::min(rfc, RF_LIMIT[Field(tuner, 18, 2, 2) * 2 + Field(tuner, 16, 6, 6)]);
    // Must come before the mixer step is limited: x keeps the raw step when it is above 12 and bit
    // 1 of register 25 is set. Otherwise x stays 0 or 1, which adds nothing later.
    u8 x = Field(tuner, 25, 1, 1);
    if (mix > 12 && x == 1) {
        x = mix;
    }
    // The two-bit field gives a limit of 6, 8, 10 or 12, so the table lookup below does not go
    // past 12 by itself.
    mix = std::min(mix, static_cast<u8>((Field(tuner, 22, 7, 6) + 3) * 2));
    filt = std::min(filt, static_cast<u8>(Field(tuner, 22, 0, 0) == 1 ? 15 : 13));
    u8 band = 0;
    u8 offsetIndex = 0;
    // The band picks the row of LNA gains, while the finer offsetIndex picks the band offset.
    // Limits belong to the upper range: 135000 takes offset 1.
    if (rf < 135000) {
        band = 0, offsetIndex = 0;
    } else if (rf < 215000) {
        band = 0, offsetIndex = 1;
    } else if (rf < 265000) {
        band = 1, offsetIndex = 2;
    } else if (rf < 315000) {
        band = 1, offsetIndex = 3;
    } else if (rf < 420000) {
        band = 1, offsetIndex = 4;
    } else if (rf < 710000) {
        band = 2, offsetIndex = 5;
    } else {
        band = 3, offsetIndex = 6;
    }
    s32 gLna = R850_LNA_Gain[band][lna];
    // Above LNA step 9 the gain also depends on frequency. The table has one entry per 10 MHz from
    // 50 MHz, and the nearest is taken: 474000 gives entry 42, 476000 gives 43. Signed arithmetic
    // is needed for frequencies below 50000.
    if (lna > 9) {
        // Outside 50..920 MHz the nearest entry of the table applies.
        const s64 offset = static_cast<s64>(rf) - 50000;
        s64 i = offset / 10000 + (offset % 10000 > 4999 ? 1 : 0);
        i = std::clamp<s64>(i, 0, 87);
        gLna += R850_LNA_FreqComp[i];
    }
    s32 gRf = R850_RF_Gain[rfc];
    // One unit per RF step is added up to 300000 kHz and subtracted from 600000 kHz; in between
    // the table stands as it is.
    if (rf <= 300000) {
        gRf += rfc;
    } else if (rf >= 600000) {
        gRf -= rfc;
    }
    s32 gMix = R850_Mixer_Gain[mix];
    // Adds the part of the mixer gain above step 12 that the limit removed. With raw step 15 and a
    // limit of 12, the sum is exactly the table value for 15.
    if (x >= 2) {
        gMix += R850_Mixer_Gain[x] - R850_Mixer_Gain[12];
    }
    // Each filter step counts 1.53 dB; the integer division drops the fraction, so 7 steps give
    // 107 tenths.
    const s32 gFilt = filt * 153 / 10;
    const s16 sum = static_cast<s16>(gLna + gRf + gMix + gFilt);
    *rfPart = (R850_Band_Offset[offsetIndex] - sum) * 100;
    return 1;
}

// Sets up registers 22, 18 and 11 for the IF measurement, then reads the detector and translates
// its six-bit code through a table into hundredths of a dB. The register changes stay in place
// afterwards.
u8 R850_GetIfRssi(u8 tuner, s32 *ifPart)
{
    if (!ValidTuner(tuner) || ifPart == nullptr) {
        return 0;
    }
    SetField(tuner, 22, 3, 2, 2);
    if (WriteReg(tuner, 22) == 0) {
        return 0;
    }
    SetField(tuner, 18, 5, 5, 1);
    if (WriteReg(tuner, 18) == 0) {
        return 0;
    }
    SetField(tuner, 11, 1, 1, 0);
    if (WriteReg(tuner, 11) == 0) {
        return 0;
    }
    if (ReadRegsRetry(tuner, 2) == 0) {
        return 0;  // the detector code would be an old one
    }
    *ifPart = R850_IF_Rssi_Table[ReadByte(REG_DETECTOR) & 0x3F];
    return 1;
}

// Reports the gain steps as read, without the limits R850_GetRfRssi applies, so the two can
// differ. Six registers are read to cover the gain fields.
u8 R850_GetRfGain(u8 tuner, R850_GainInfo *out)
{
    if (!ValidTuner(tuner) || out == nullptr) {
        return 0;
    }
    ReadRegsRetry(tuner, 6);
    out->lna = ReadByte(REG_LNA_GAIN) & 0x1F;
    out->rf = ReadByte(REG_RF_MIX_GAIN) & 0x0F;
    out->mixer = ReadByte(REG_RF_MIX_GAIN) >> 4;
    out->filter = ReadByte(REG_FILTER_GAIN) & 0x0F;
    out->total = static_cast<u16>(R850_GainInfo_Lna[out->lna] + R850_GainInfo_Lna[out->rf] +
                                  R850_GainInfo_Mixer[out->mixer] + 14 * out->filter);
    return 1;
}

// Any value other than 1 returns to automatic gain. Manual mode holds the gain the chip had
// reached: it switches over, reads the steps back, then writes them as fixed settings.
u8 R850_RfGainMode(u8 tuner, u8 manual)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    if (manual != 1) {
        SetField(tuner, 13, 0, 0, 0);
        SetField(tuner, 12, 7, 7, 0);
        SetField(tuner, 12, 6, 6, 1);
        return WriteEach(tuner, {13, 12});
    }
    SetField(tuner, 13, 0, 0, 1);
    SetField(tuner, 12, 7, 7, 1);
    SetField(tuner, 12, 6, 6, 0);
    if (WriteEach(tuner, {13, 12}) == 0) {
        return 0;
    }
    ReadRegsRetry(tuner, 4);
    const u8 lna = ReadByte(REG_LNA_GAIN) & 0x1F;
    // Registers 4 and 5 were not read: take them as the chip's last report.
    const u8 rf = ReadByte(REG_RF_MIX_GAIN) & 0x0F;
    const u8 mix = ReadByte(REG_RF_MIX_GAIN) >> 4;
    SetField(tuner, 13, 5, 5, 0);
    SetField(tuner, 13, 4, 4, Field(tuner, 13, 4, 4) | ((lna >> 4) & 1));
    // The LNA step is five bits wide and split over two registers: step 21 puts 1 in register 13
    // and 5 here.
    SetField(tuner, 39, 7, 4, lna & 0x0F);
    SetField(tuner, 26, 7, 4, rf);
    SetField(tuner, 7, 3, 0, mix);
    return WriteEach(tuner, {13, 39, 26, 7});
}

// Applies to all standards through register 47. For 11, 12 and 26 the low field of register 41 is
// also raised to 10; a value already above 9 is kept.
u8 R850_AGC_Slow(u8 tuner, u32 standard)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    SetField(tuner, 47, 3, 2, 3);
    if (WriteReg(tuner, 47) == 0) {
        return 0;
    }
    if ((standard == 11 || standard == 12 || standard == 26) && Field(tuner, 41, 3, 0) <= 9) {
        SetField(tuner, 41, 3, 0, 10);
        return WriteReg(tuner, 41);
    }
    return 1;
}

// Reads three registers to reach the PLL status and returns its lock bit, the same bit 0x40 that
// R850_Xtal_Check tests. An invalid tuner reads as not locked.
u8 R850_PLL_Lock(u8 tuner)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    ReadRegsRetry(tuner, 3);
    return (ReadByte(REG_PLL_STATUS) >> 6) & 1;
}

// Maps 0, 1 and anything else to the field codes 0, 2 and 3, the same three R850_Filt_Cal_ADC
// tries.
u8 R850_SetLpfBw(u8 tuner, u8 bw)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    SetField(tuner, 23, 6, 5, bw == 0 ? 0 : bw == 1 ? 2 : 3);
    return WriteReg(tuner, 23);
}

// Covers the filter code and its low bit in one five-bit value: 11 means code 5 with the half step
// set.
u8 R850_SetLpfOffset(u8 tuner, u8 value)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    SetField(tuner, 23, 4, 0, value);
    return WriteReg(tuner, 23);
}

u8 R850_SetHpfOffset(u8 tuner, u8 value)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    SetField(tuner, 24, 7, 4, value);
    return WriteReg(tuner, 24);
}

// Calibrates the filter for the given IF and applies the result. The calibration loads its own
// register image first, so other tuner settings have to be made again after this call.
u8 R850_SetIfLpf(u8 tuner, u32 kHz)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    const u8 code = R850_Filt_Cal_ADC(tuner, kHz, 0, 16);
    SetField(tuner, 23, 4, 1, code);
    if (WriteReg(tuner, 23) == 0) {
        return 0;
    }
    // Low bit and bandwidth come from the state that R850_Filt_Cal_ADC filled; they must be taken
    // before another calibration, as they are shared by the tuners.
    SetField(tuner, 23, 0, 0, St().R850_Lpf_Lsb);
    if (WriteReg(tuner, 23) == 0) {
        return 0;
    }
    SetField(tuner, 23, 6, 5, St().R850_Bandwidth);
    return WriteReg(tuner, 23);
}

// Splits the capacitor code over registers 33 and 34 in the shadow; image loaders use it before
// their block write. Code 31 gives 0, 15 and 1; code 32 switches the top bit on and gives 1, 11
// and 0. Code 41 is the highest whose middle part fits four bits.
u8 R850_SetXtalCap_No_Write(u8 tuner, u8 cap)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    const bool big = cap >= 32;
    SetField(tuner, 33, 7, 7, big ? 1 : 0);
    SetField(tuner, 33, 6, 3, big ? (cap - 10) / 2 : cap / 2);
    SetField(tuner, 34, 3, 3, cap % 2);
    return 1;
}

// Sends both registers, as the lowest bit of the code sits in register 34.
u8 R850_SetXtalCap(u8 tuner, u8 cap)
{
    if (R850_SetXtalCap_No_Write(tuner, cap) == 0) {
        return 0;
    }
    return WriteEach(tuner, {33, 34});
}

u8 R850_Set_XTAL_GM(u8 tuner, u8 gm)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    SetField(tuner, 34, 7, 6, gm);
    return WriteReg(tuner, 34);
}

// The field runs opposite to the level: 0 writes 3 and 3 writes 0. Levels must stay within 0 to 3.
// It is the same scale as the index R850_Xtal_Check stores.
u8 R850_SetXtalPW(u8 tuner, u8 level)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    SetField(tuner, 34, 5, 4, 3u - level);
    return WriteReg(tuner, 34);
}

u8 R850_SetHpfNotch(u8 tuner, u8 on)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    SetField(tuner, 23, 7, 7, on != 0 ? 1 : 0);
    return WriteReg(tuner, 23);
}

// Prints the registers as read from the chip, not the shadow, so it can show where the two differ.
u8 R850_Dump_Data(u8 tuner)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    Sleep(10);
    ReadRegs(tuner, REGS);
    std::printf("Start Tuner Log...");
    std::printf("LNA=%d, RF=%d, Mixer=%d, Filter=%d\n", ReadByte(REG_LNA_GAIN) & 0x1F,
                ReadByte(REG_RF_MIX_GAIN) & 0x0F, ReadByte(REG_RF_MIX_GAIN) >> 4, ReadByte(REG_FILTER_GAIN) & 0x0F);
    std::printf("IMG_flag=%d, Pulse_flag=%d\n", (ReadByte(REG_LNA_GAIN) >> 7) & 1, (ReadByte(REG_LNA_GAIN) >> 6) & 1);
    for (u8 r = 0; r < REGS; ++r) {
        std::printf("R%d=0x%X\n", r, ReadByte(r));
    }
    std::printf("\n");
    return 1;
}

// Saves the shadow and then shuts the tuner down in a fixed series of writes. The copy must hold
// the running state, so R850_WakeUp has to come between two standby calls.
u8 R850_Standby(u8 tuner, u8 mode)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    State &s = St();
    std::copy(std::begin(s.R850_Array[tuner]), std::end(s.R850_Array[tuner]), s.R850_Standby_Regs[tuner]);
    SetField(tuner, 8, 5, 0, 3);
    if (WriteReg(tuner, 8) == 0) {
        return 0;
    }
    Reg(tuner, 9) = 0xEE;
    if (WriteReg(tuner, 9) == 0) {
        return 0;
    }
    // Keeps bit 1 as it was for this write; it is cleared further down together with the change to
    // register 8.
    Reg(tuner, 10) = static_cast<u8>(0xB9 | (Reg(tuner, 10) & 0x02));
    if (WriteReg(tuner, 10) == 0) {
        return 0;
    }
    Reg(tuner, 11) = 0xFE;
    if (WriteReg(tuner, 11) == 0) {
        return 0;
    }
    SetField(tuner, 12, 3, 0, 15);
    if (WriteReg(tuner, 12) == 0) {
        return 0;
    }
    // Mode 1 puts 0 in the top two bits of register 8, other modes 1.
    SetField(tuner, 8, 7, 6, mode == 1 ? 0 : 1);
    SetField(tuner, 10, 1, 1, 0);
    if (WriteEach(tuner, {8, 10}) == 0) {
        return 0;
    }
    SetField(tuner, 13, 5, 5, 1);
    SetField(tuner, 13, 0, 0, 1);
    if (WriteReg(tuner, 13) == 0) {
        return 0;
    }
    SetField(tuner, 39, 7, 4, 15);
    if (WriteReg(tuner, 39) == 0) {
        return 0;
    }
    SetField(tuner, 14, 3, 2, 1);
    if (WriteReg(tuner, 14) == 0) {
        return 0;
    }
    SetField(tuner, 25, 2, 2, 1);
    if (WriteReg(tuner, 25) == 0) {
        return 0;
    }
    SetField(tuner, 17, 6, 6, 1);
    if (WriteReg(tuner, 17) == 0) {
        return 0;
    }
    SetField(tuner, 42, 7, 4, 0);
    if (WriteReg(tuner, 42) == 0) {
        return 0;
    }
    // These two bits were written as 0 in the first step and are raised last, after the other
    // registers.
    SetField(tuner, 8, 5, 4, 3);
    if (WriteReg(tuner, 8) == 0) {
        return 0;
    }
    // Set after the last write; R850_WakeUp does nothing while this is 0.
    s.R850_Standby_flag[tuner] = 1;
    return 1;
}

// Restores the registers saved by R850_Standby in two stages: first the whole block with some bits
// of registers 9 to 12 forced on, then those bits are released one register at a time. A tuner not
// in standby returns 1 untouched.
u8 R850_WakeUp(u8 tuner)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    State &s = St();
    if (s.R850_Standby_flag[tuner] == 0) {
        return 1;
    }
    u8 *saved = s.R850_Standby_Regs[tuner];
    // Taken before the bits are forced on, because the release steps need the real values. A saved
    // 0x40 in register 12 goes out as 0xC0 and returns to 0x40.
    const u8 saved11 = saved[11];
    const u8 saved12 = saved[12];
    saved[9] |= 0x20;
    saved[10] |= 0x80;
    saved[11] |= 0x3C;
    saved[12] |= 0xC0;
    std::copy(saved + FIRST_PROGRAMMED, saved + REGS, &s.R850_Array[tuner][FIRST_PROGRAMMED]);
    if (WriteShadow(tuner) == 0) {
        return 0;
    }
    // Registers 9 and 10 have their forced bit cleared outright, while 12 and 11 get their saved
    // bits back.
    SetField(tuner, 9, 5, 5, 0);
    if (WriteReg(tuner, 9) == 0) {
        return 0;
    }
    SetField(tuner, 10, 7, 7, 0);
    if (WriteReg(tuner, 10) == 0) {
        return 0;
    }
    SetField(tuner, 12, 7, 6, saved12 >> 6);
    if (WriteReg(tuner, 12) == 0) {
        return 0;
    }
    SetField(tuner, 11, 5, 2, (saved11 >> 2) & 0x0F);
    if (WriteReg(tuner, 11) == 0) {
        return 0;
    }
    s.R850_Standby_flag[tuner] = 0;
    return 1;
}

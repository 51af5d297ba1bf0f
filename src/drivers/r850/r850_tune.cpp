// R850 tuning: the standard (filter calibrated once per standard), the band
// and image registers, the PLL, and the settings tables behind them.
#include "drivers/r850/r850_priv.h"

namespace r850 {

namespace {

bool In(u32 v, std::initializer_list<u32> set)
{
    for (u32 s : set) {
        if (s == v) {
            return true;
        }
    }
    return false;
}

// Standards that take the cable column of the band table in R850_Freq_Sel, with its higher
// register values at low LO frequencies.
bool Cable(u32 standard) { return In(standard, {8, 9, 10, 23, 24, 25}); }

// Base values that the per-standard differences are applied to. The position is the contract:
// R850_SetFrequency reads entry i as f[i] and routes it to a fixed register field, so entries
// can't be reordered or inserted without changing both sides.
constexpr SysFreqSettings REFERENCE_ROW{4, 90, 4, 74, 0, 5, 0, 2, 12, 9, 4,   2,  6, 144, 64,
                                        1, 1,  9, 5, 0,  1, 0, 2, 0,  1, 4, 0, 1, 0,   0,
                                        1, 1,  0, 1, 1,  1, 2, 1, 1,  0, 3, 1, 1, 1,   0};

using Diff = std::initializer_list<std::array<u8, 2>>;

// Entries not named keep their value, and a later call wins over an earlier one, which lets a
// branch refine a common set for a narrower frequency range.
void Apply(SysFreqSettings &row, Diff diffs)
{
    for (const auto &d : diffs) {
        row[d[0]] = d[1];
    }
}

u32 Xtal() { return R850_Xtal; }

}  // namespace

// Looks up the filter, IF and calibration values of a standard. It is more than a lookup: it also
// stores the mixer mode and amplifier setting in the shared state, so calling it changes on which
// side of the RF the next R850_SetFrequency puts the LO. An unlisted standard gets the same values
// as standards 2 and 5.
StdSettings R850_Sys_Sel(u32 standard)
{
    struct Row {
        u8 bw, hpf;
        u16 ifKHz, calKHz;
        // mode 1 puts the LO below the RF by the IF, mode 0 above it.
        u8 mode, amp;
    };
    Row r{};
    switch (standard) {
    case 0: case 3: r = {1, 8, 4570, 7550, 1, 4}; break;
    case 1: case 4: r = {1, 11, 4570, 7920, 1, 4}; break;
    case 2: case 5: r = {0, 12, 4570, 8450, 1, 4}; break;
    case 6: r = {1, 11, 1900, 7920, 1, 4}; break;
    case 7: r = {0, 12, 5600, 10500, 1, 4}; break;
    case 8: r = {0, 11, 5070, 9550, 1, 4}; break;
    case 9: r = {1, 5, 5070, 8100, 1, 4}; break;
    case 10: r = {1, 5, 5070, 8100, 0, 7}; break;
    case 11: r = {1, 10, 4063, 7070, 1, 7}; break;
    case 12: r = {1, 8, 4570, 7400, 1, 7}; break;
    case 13: r = {0, 12, 4570, 8450, 0, 7}; break;
    case 14: r = {1, 8, 4500, 7200, 0, 7}; break;
    case 15: r = {1, 5, 5070, 8050, 0, 7}; break;
    case 16: case 19: r = {1, 6, 5000, 7920, 1, 4}; break;
    case 17: case 20: r = {0, 9, 5000, 8450, 1, 4}; break;
    case 18: case 21: r = {0, 10, 5000, 8700, 1, 4}; break;
    case 22: r = {2, 1, 5000, 6000, 1, 4}; break;
    case 23: r = {0, 11, 5000, 9250, 1, 4}; break;
    case 24: r = {1, 6, 5000, 8200, 1, 4}; break;
    case 25: r = {1, 5, 5000, 8100, 0, 7}; break;
    case 26: r = {1, 3, 5000, 7780, 1, 7}; break;
    case 27: r = {0, 11, 5000, 8800, 0, 7}; break;
    case 28: r = {1, 6, 5000, 8100, 0, 7}; break;
    case 29: r = {1, 5, 5000, 7920, 0, 7}; break;
    case 30: r = {1, 2, 2400, 7300, 1, 4}; break;
    default: r = {0, 12, 4570, 8450, 1, 4}; break;
    }
    StdSettings s{};
    s.BwClass = r.bw;
    s.HpfCorner = r.hpf;
    s.Reg18Bit6 = 0;
    s.HpfNotch = 0;
    s.AgcClock = 1;
    // Two bits in one value: R850_SetStandard puts the upper one in register 44 and the lower one
    // in register 46 when R850_Chip is 1, so 2 sets the first and clears the second.
    s.Reg44Reg46 = 2;
    s.Reg24Bits32 = standard == 27 ? 2 : 1;
    if (R850_Chip == 0) {
        s.HpfCorner = standard == 11 ? 8 : standard == 12 ? 5 : s.HpfCorner;
        s.Reg18Bit6 = standard == 26 ? 1 : 0;
        s.AgcClock = 0;
        s.Reg44Reg46 = 0;
    }
    s.IfKHz = r.ifKHz;
    s.FiltCalKHz = r.calKHz;
    if (R850_Mixer_Mode_Manual != 1) {
        St().R850_Mixer_Mode = r.mode;
        St().R850_Mixer_Amp_LPF_IMR_CAL = r.amp;
    }
    return s;
}

// Derives the band fields from the LO in kHz; the RF argument is ignored, and the standard matters
// only through the cable distinction.
BandSettings R850_Freq_Sel(u32 lo, u32, u32 standard)
{
    BandSettings b{};
    b.Reg18Code = lo <= 132999 ? 2 : lo <= 220999 ? 1 : lo <= 759999 ? 0 : 3;
    struct Pair {
        u32 below;
        u8 high, low;
    };
    static constexpr Pair CABLE[] = {{77000, 15, 10}, {85000, 15, 4}, {115000, 13, 3}, {125000, 11, 1},
                                     {141000, 9, 0},  {157000, 8, 0}, {181000, 6, 0},  {205000, 3, 0}};
    static constexpr Pair OTHER[] = {{73000, 8, 10}, {81000, 8, 4}, {89000, 8, 3},  {121000, 6, 1},
                                     {145000, 4, 0}, {153000, 3, 0}, {177000, 2, 0}, {201000, 1, 0}};
    const bool cable = Cable(standard);
    b.Reg14High = 0;
    b.Reg15Low = 0;
    // The limits ascend and the first one above the LO wins, so the order of the rows matters. At
    // 120000 kHz a cable standard takes the 125000 row (11, 1) and another standard the 121000 row
    // (6, 1). Above the last limit both fields stay 0.
    for (const Pair &p : cable ? CABLE : OTHER) {
        if (lo < p.below) {
            b.Reg14High = p.high;
            b.Reg15Low = p.low;
            break;
        }
    }
    b.Reg14Mid = lo < (cable ? 330000u : 340000u) ? 2 : 0;
    b.Reg16Low = lo < 580000 ? 7 : lo < 660000 ? 1 : lo < 780000 ? 6 : lo < 900000 ? 4 : 0;
    b.Reg16Mid = lo < 480000 ? 3 : lo < 550000 ? 2 : lo < 700000 ? 1 : 0;
    b.ImrPoint0 = lo < 170000 ? 0 : lo < 240000 ? 4 : lo < 400000 ? 1 : lo < 760000 ? 2 : 3;
    // The ten stored image points are two sets of five: 0 to 4 for mixer mode 0 and 5 to 9 for
    // mode 1. An LO of 200000 kHz gives 4 and 9, and R850_MUX picks one by the mode.
    b.ImrPoint1 = static_cast<u8>(b.ImrPoint0 + 5);
    return b;
}

// Builds the 45 system settings by choosing a standard group, then an RF range in kHz within it.
// For standard 23 at 700000 kHz only entries 2 and 22 leave the reference, becoming 3 and 1.
SysFreqSettings R850_SysFreq_NrbDetOn_Sel(u32 standard, u32 rf)
{
    SysFreqSettings row = REFERENCE_ROW;
    if (In(standard, {8, 9, 23, 24})) {
        if (rf >= 660001) {
            Apply(row, {{2, 3}, {22, 1}});
        }
    } else if (In(standard, {10, 25})) {
        // The narrow window just below 340000 kHz shares the settings of the range from 660001 kHz
        // up; every other frequency takes the second set.
        if ((rf >= 335001 && rf <= 340000) || rf >= 660001) {
            Apply(row, {{2, 3}, {7, 0}, {22, 1}, {25, 7}});
        } else {
            Apply(row, {{0, 5}, {7, 0}, {25, 7}});
        }
    } else if (In(standard, {11, 12, 26})) {
        // The ranges are tested in order and the last branch takes what they leave, including the
        // gaps between the windows above 340000 kHz.
        if (rf <= 340000) {
            Apply(row, {{0, 5}, {1, 107}, {2, 5}, {5, 12}, {8, 15}, {11, 3}, {24, 0}, {25, 7}, {29, 1}, {30, 2}});
            if (standard != 11) {
                Apply(row, {{9, 11}, {10, 6}});
            }
        } else if (rf >= 470000 && rf <= 487999) {
            Apply(row, {{0, 6}, {1, 140}, {2, 5}, {3, 107}, {5, 3}, {8, 14}, {11, 3}, {22, 3}, {25, 7}, {28, 3},
                        {29, 1}, {30, 2}});
        } else if (rf >= 680000 && rf <= 691999) {
            Apply(row, {{0, 5}, {2, 6}, {3, 107}, {5, 3}, {8, 14}, {10, 5}, {11, 3}, {15, 2}, {17, 11}, {18, 4},
                        {22, 3}, {25, 7}, {28, 3}, {29, 1}, {30, 2}});
        } else if (rf >= 692000 && rf <= 697999) {
            Apply(row, {{0, 5}, {1, 91}, {2, 6}, {3, 107}, {5, 10}, {7, 3}, {10, 5}, {11, 3}, {15, 2}, {17, 11},
                        {18, 4}, {25, 7}, {28, 3}, {29, 1}, {30, 2}});
        } else {
            Apply(row, {{0, 5}, {2, 6}, {3, 107}, {5, 3}, {8, 14}, {11, 3}, {22, 3}, {25, 7}, {28, 3}, {29, 1},
                        {30, 2}});
        }
    } else if (In(standard, {13, 14, 27, 28})) {
        if (rf <= 340000) {
            Apply(row, {{1, 107}, {5, 10}, {6, 3}, {8, 9}, {11, 1}, {12, 4}, {20, 0}, {21, 2}, {22, 1}, {24, 0},
                        {27, 0}, {29, 1}, {30, 0}, {31, 0}});
            // Applied on top of the set above, changing only entry 7 at 100000 kHz and below.
            if (rf <= 100000) {
                Apply(row, {{7, 3}});
            }
        } else {
            Apply(row, {{5, 6}, {6, 2}, {8, 9}, {11, 1}, {12, 4}, {20, 0}, {21, 2}, {22, 0}, {24, 0}, {27, 0},
                        {28, 3}, {29, 1}, {30, 0}, {31, 0}});
        }
    } else if (In(standard, {15, 29})) {
        Apply(row, {{0, 6}, {2, 5}, {3, 107}, {5, 12}, {6, 2}, {9, 11}, {20, 0}, {21, 2}, {22, 1}, {24, 0},
                    {25, 7}, {29, 1}, {30, 2}, {32, 1}});
        if (rf >= 340001) {
            Apply(row, {{28, 3}});
        }
    } else if (standard == 30) {
        Apply(row, {{3, 90}, {5, 4}, {8, 9}, {9, 11}, {10, 5}, {11, 3}, {12, 5}, {22, 1}, {24, 0}, {25, 0},
                    {28, 3}, {29, 1}, {30, 0}, {31, 0}});
    } else if (standard >= 31) {
        Apply(row, {{5, 4}, {8, 9}, {11, 3}, {12, 4}, {20, 0}, {21, 2}, {24, 0}, {28, 3}, {29, 1}});
    } else {
        // Standards 0 to 7 and 16 to 22 end here. The two windows below also change entry 15, the
        // detector mode that R850_SetFrequency spreads over three registers.
        Apply(row, {{3, 90}, {8, 9}, {11, 3}, {12, 4}, {20, 0}, {21, 2}, {24, 0}, {28, 3}, {29, 1}});
        if (rf >= 662001 && rf <= 670000) {
            Apply(row, {{5, 4}, {15, 4}});
        } else if (rf >= 782001 && rf <= 790000) {
            Apply(row, {{0, 5}, {5, 4}, {15, 2}, {33, 0}});
        } else if (rf > 340000) {
            Apply(row, {{5, 4}});
        }
    }
    return row;
}

}  // namespace r850

using namespace r850;

// Entry point for a complete tune. The standard has to be set before the frequency, because
// R850_SetFrequency takes the IF and the mixer mode from the state that R850_SetStandard leaves
// behind.
u8 R850_SetPllData(u8 tuner, R850_SetRequest request)
{
    if (!ValidTuner(tuner) || request.R850_Standard >= STANDARDS) {
        return 0;
    }
    if (St().R850_Initial_done_flag[tuner] == 0) {
        R850_Init(tuner, request.R850_Standard);  // a failure shows in the steps below
    }
    if (R850_SetStandard(tuner, request.R850_Standard) != 1) {
        return 0;
    }
    return R850_SetFrequency(tuner, request.RF_KHz, request.R850_Standard, request.Reg8Option, request.Reg34Option);
}

// Loads the registers when the standard changes, obtains the filter calibration and writes the
// fields that depend on the standard. It runs to the end even for an unchanged standard, which
// renews the shared settings that a tune of another tuner may have replaced.
u8 R850_SetStandard(u8 tuner, u32 standard)
{
    if (!ValidTuner(tuner) || standard >= STANDARDS) {
        return 0;
    }
    State &s = St();
    if (s.R850_Pre_Standard[tuner] != standard) {
        if (R850_InitReg(tuner) == 0) {
            return 0;
        }
        // Recorded only after a successful initialisation, so a failed one is attempted again on
        // the next call.
        s.R850_Pre_Standard[tuner] = standard;
    }
    s.R850_Std_Settings = R850_Sys_Sel(standard);
    const StdSettings set = s.R850_Std_Settings;
    if (s.R850_Fil_Cal_flag[tuner][standard] == 0) {
        const u8 code = R850_Filt_Cal_ADC(tuner, set.FiltCalKHz, set.BwClass, 16);
        // The calibration returns just the code; bandwidth and LSB come through shared fields that
        // the next calibration, for whichever tuner, may overwrite, so all three are copied into
        // the tuner's own slots here.
        s.R850_Fil_Cal_code[tuner][standard] = code;
        s.R850_Fil_Cal_BW[tuner][standard] = s.R850_Bandwidth;
        s.R850_Fil_Cal_LpfLsb[tuner][standard] = s.R850_Lpf_Lsb;
        s.R850_Fil_Cal_flag[tuner][standard] = 1;
        // The table replaces the result only when the image calibration was abnormal and the
        // filter result also sits at the top of both fields, bandwidth 3 and code 15.
        if (s.R850_IMR_Abnormal[tuner] == 1 && s.R850_Fil_Cal_BW[tuner][standard] == 3 &&
            s.R850_Fil_Cal_code[tuner][standard] == 15) {
            s.R850_Fil_Cal_BW[tuner][standard] = R850_Default_BW[standard];
            // The entry packs the code and its LSB: standard 23 has 11, which gives code 5 and LSB
            // 1.
            s.R850_Fil_Cal_code[tuner][standard] = static_cast<u8>(R850_Default_FilCode[standard] / 2);
            s.R850_Fil_Cal_LpfLsb[tuner][standard] = static_cast<u8>(R850_Default_FilCode[standard] % 2);
        }
        // Has to come before the filter fields are set below, so that the calibrated values are
        // the last ones written.
        if (R850_InitReg(tuner) == 0) {
            return 0;
        }
    }
    // Register 23 packs the LSB in bit 0, the code in bits 4..1, the bandwidth in bits 6..5 and
    // the notch in bit 7. Code 5, LSB 1, bandwidth 0 and no notch give 0x0B.
    SetField(tuner, 23, 0, 0, s.R850_Fil_Cal_LpfLsb[tuner][standard]);
    SetField(tuner, 23, 4, 1, s.R850_Fil_Cal_code[tuner][standard]);
    SetField(tuner, 23, 6, 5, s.R850_Fil_Cal_BW[tuner][standard]);
    SetField(tuner, 23, 7, 7, set.HpfNotch);
    if (WriteReg(tuner, 23) == 0) {
        return 0;
    }
    SetField(tuner, 24, 7, 4, set.HpfCorner);
    if (WriteReg(tuner, 24) == 0) {
        return 0;
    }
    SetField(tuner, 18, 6, 6, set.Reg18Bit6);
    if (WriteReg(tuner, 18) == 0) {
        return 0;
    }
    SetField(tuner, 24, 3, 2, set.Reg24Bits32);
    if (WriteReg(tuner, 24) == 0) {
        return 0;
    }
    SetField(tuner, 47, 3, 2, set.AgcClock);
    if (WriteReg(tuner, 47) == 0) {
        return 0;
    }
    if (R850_Chip == 1) {
        SetField(tuner, 44, 0, 0, (set.Reg44Reg46 >> 1) & 1);
        if (WriteReg(tuner, 44) == 0) {
            return 0;
        }
        SetField(tuner, 46, 4, 4, set.Reg44Reg46 & 1);
    } else {
        SetField(tuner, 46, 4, 4, set.Reg44Reg46);
    }
    return WriteReg(tuner, 46);
}

// Tunes in a fixed order: choose the settings, place the LO, set the band and image registers, run
// the PLL, then send the remaining fields in one burst and wait for the gain to settle. A failed
// write ends it with 0, leaving the shadow partly changed.
u8 R850_SetFrequency(u8 tuner, u32 rf, u32 standard, u32 reg8Option, u32 reg34Option)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    State &s = St();
    s.R850_SysFreq_Settings = R850_SysFreq_NrbDetOn_Sel(standard, rf);
    if (rf < RF_MIN_KHZ || rf > RF_MAX_KHZ) {
        return 0;
    }
    // The IF comes from the last R850_SetStandard, not from the standard argument, so both must
    // belong together.
    const u32 ifKHz = s.R850_Std_Settings.IfKHz;
    const bool high = s.R850_Mixer_Mode == 1;
    // At 474000 kHz, standard 23 (IF 5000, mode 1) gives an LO of 469000 kHz and standard 27 (mode
    // 0) gives 479000 kHz. The subtraction can't wrap: the lowest RF is 40000 kHz and the largest
    // IF in the table is 5600 kHz.
    const u32 lo = high ? rf - ifKHz : rf + ifKHz;
    SetField(tuner, 19, 4, 4, high ? 1 : 0);
    if (WriteReg(tuner, 19) == 0) {
        return 0;
    }
    if (R850_MUX(tuner, lo, rf, standard) == 0) {
        return 0;
    }
    // R850_PLL reads this to get back to the RF for its harmonic and reference choices, so it must
    // be stored before the call.
    s.R850_IF_GOLOBAL = ifKHz;
    if (R850_PLL(tuner, lo, standard) == 0) {
        return 0;
    }
    const SysFreqSettings &f = s.R850_SysFreq_Settings;
    // Several fields hold the complement of the setting: a setting of 4 in this 3-bit field is
    // written as 3. From here on only the shadow changes, until WriteShadow sends it.
    SetField(tuner, 38, 2, 0, 7u - f[0]);
    Reg(tuner, 39) = f[1];
    SetField(tuner, 38, 6, 4, 7u - f[2]);
    Reg(tuner, 42) = f[3];
    // A two-bit setting split across registers: the upper bit goes to register 18, the lower to
    // register 16.
    SetField(tuner, 18, 2, 2, (f[4] >> 1) & 1);
    SetField(tuner, 16, 6, 6, f[4] & 1);
    SetField(tuner, 40, 7, 4, 15u - f[5]);
    SetField(tuner, 26, 3, 2, f[6]);
    SetField(tuner, 26, 7, 6, f[7]);
    SetField(tuner, 40, 3, 0, 15u - f[8]);
    // Assigns the whole register from two parts that occupy different nibbles: 9 and 144 (0x90)
    // give 0x99.
    Reg(tuner, 41) = static_cast<u8>(f[9] | f[13]);
    Reg(tuner, 43) = static_cast<u8>(f[10] | f[14]);
    SetField(tuner, 22, 7, 6, f[11]);
    if (R850_Chip == 1) {
        // Bit 0 of register 44 was set by R850_SetStandard for this chip, so the field starts at
        // bit 1 and leaves it alone.
        SetField(tuner, 44, 3, 1, 7u - f[12]);
    } else {
        SetField(tuner, 44, 3, 0, 15u - f[12]);
    }
    // A mode above 4 falls back to 0. The three fields below encode it together: mode 1 gives 3,
    // 1, 1 and mode 2 gives 3, 0, 0.
    const u8 mode = f[15] <= 4 ? f[15] : 0;
    SetField(tuner, 45, 1, 0, mode == 0 ? 0 : 3);
    SetField(tuner, 31, 0, 0, (mode == 0 || mode == 1 || mode == 3) ? 1 : 0);
    SetField(tuner, 32, 5, 5, (mode == 0 || mode == 1 || mode == 4) ? 1 : 0);
    SetField(tuner, 13, 5, 5, f[16]);
    SetField(tuner, 44, 7, 4, f[17]);
    SetField(tuner, 45, 7, 4, f[18]);
    SetField(tuner, 37, 2, 2, f[19]);
    SetField(tuner, 25, 6, 6, f[20]);
    SetField(tuner, 37, 7, 6, f[21]);
    SetField(tuner, 46, 3, 2, f[22]);
    SetField(tuner, 11, 7, 7, f[23]);
    SetField(tuner, 25, 1, 1, f[24]);
    SetField(tuner, 19, 2, 0, f[25]);
    SetField(tuner, 10, 6, 6, R850_External_LNA == 0 ? f[26] : 0);
    SetField(tuner, 10, 4, 4, f[27]);
    SetField(tuner, 24, 1, 0, f[28]);
    SetField(tuner, 17, 4, 4, f[29]);
    SetField(tuner, 13, 2, 1, f[30]);
    SetField(tuner, 21, 4, 4, f[31]);
    SetField(tuner, 46, 7, 7, f[32]);
    SetField(tuner, 31, 1, 1, f[33]);
    SetField(tuner, 38, 3, 3, f[34]);
    SetField(tuner, 35, 6, 6, f[35]);
    SetField(tuner, 31, 5, 4, f[36]);
    SetField(tuner, 26, 1, 0, f[37]);
    SetField(tuner, 36, 3, 2, f[38]);
    SetField(tuner, 31, 2, 2, f[39]);
    SetField(tuner, 35, 1, 0, f[40]);
    SetField(tuner, 17, 1, 1, f[41]);
    SetField(tuner, 46, 5, 5, f[42]);
    SetField(tuner, 47, 7, 6, f[43]);
    SetField(tuner, 36, 5, 4, f[44]);
    SetField(tuner, 16, 5, 5, R850_External_LNA == 0 ? 0 : 1);
    SetField(tuner, 19, 7, 7, 1);
    SetField(tuner, 25, 5, 5, 0);
    // Overrides the AGC clock that R850_SetStandard wrote. The shadow keeps the 0 until the
    // standard is set again, and the settling wait below reads the changed value back.
    if (standard == 11 && rf >= 478000 && rf <= 481999) {
        SetField(tuner, 47, 3, 2, 0);
    }
    const bool reg8 = reg8Option == 1;
    SetField(tuner, 8, 7, 6, reg8 ? 3 : 1);
    SetField(tuner, 10, 1, 1, reg8 ? 1 : 0);
    // The sense is inverted: option 0 sets the bit and any other value clears it.
    SetField(tuner, 34, 2, 2, reg34Option == 0 ? 1 : 0);
    if (WriteShadow(tuner) == 0) {
        return 0;
    }
    // Wait until the AGC's four gain codes stop moving.
    ReadRegsRetry(tuner, REGS);
    const u8 c = (ReadByte(47) >> 2) & 3;
    const u8 d = (ReadByte(37) >> 6) & 3;
    static constexpr u32 SLOW[4] = {4, 8, 1, 32};
    static constexpr u32 FAST[4] = {10, 20, 3, 80};
    // The wait follows the AGC clock code in register 47 and the two-bit field in register 37.
    // Clock code 1 gives 8 ms, or 20 ms when that field is 2 or 3.
    const u32 step = d < 2 ? SLOW[c] : FAST[c];
    // Takes the codes from the shared length buffer, so it reflects the latest read and has to be
    // called before another transfer replaces the contents.
    auto codes = [] {
        return std::array<u8, 4>{static_cast<u8>(ReadByte(REG_LNA_GAIN) & 0x1F),
                                 static_cast<u8>(ReadByte(REG_RF_MIX_GAIN) & 0x0F),
                                 static_cast<u8>(ReadByte(REG_RF_MIX_GAIN) >> 4),
                                 static_cast<u8>(ReadByte(REG_FILTER_GAIN) & 0x0F)};
    };
    std::array<u8, 4> previous = codes();
    u32 total = 0;
    for (;;) {
        Sleep(step);
        ReadRegsRetry(tuner, 6);
        const std::array<u8, 4> now = codes();
        // Two equal samples one step apart count as settled. Running out of time ends the loop as
        // well, and the function still returns 1, so success doesn't prove a settled gain.
        if (now == previous) {
            break;
        }
        previous = now;
        total += step;
        if (total > AGC_SETTLE_MAX_MS) {
            break;
        }
    }
    return 1;
}

// Writes the band fields one register at a time, then the stored image correction. Register 14 is
// written twice, its middle bits before the other band registers and its high nibble after
// register 18.
u8 R850_MUX(u8 tuner, u32 lo, u32 rf, u32 standard)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    State &s = St();
    s.R850_Band_Settings = R850_Freq_Sel(lo, rf, standard);
    const BandSettings &b = s.R850_Band_Settings;
    SetField(tuner, 14, 3, 2, b.Reg14Mid);
    if (WriteReg(tuner, 14) == 0) {
        return 0;
    }
    SetField(tuner, 16, 2, 0, b.Reg16Low);
    SetField(tuner, 16, 4, 3, b.Reg16Mid);
    if (WriteReg(tuner, 16) == 0) {
        return 0;
    }
    SetField(tuner, 18, 1, 0, b.Reg18Code);
    if (WriteReg(tuner, 18) == 0) {
        return 0;
    }
    SetField(tuner, 14, 7, 4, b.Reg14High);
    if (WriteReg(tuner, 14) == 0) {
        return 0;
    }
    SetField(tuner, 15, 3, 0, b.Reg15Low);
    if (WriteReg(tuner, 15) == 0) {
        return 0;
    }
    // Zero correction applies when no image calibration is done or when it was abnormal.
    u8 a = 0;
    u8 bb = 0;
    u8 c = 0;
    if (s.R850_IMR_done_flag[tuner] == 1 && s.R850_IMR_Abnormal[tuner] == 0) {
        const R850_IMR_Point &p = s.R850_IMR_Data[tuner][s.R850_Mixer_Mode == 1 ? b.ImrPoint1 : b.ImrPoint0];
        a = p.Corr20 & 0x2F;
        bb = p.Corr21 & 0x2F;
        c = p.IqCap;
    }
    // 0xD0 and 0x2F are complements: the correction replaces bit 5 and bits 3..0 while bits 7, 6
    // and 4 keep their contents.
    Reg(tuner, 20) = static_cast<u8>((Reg(tuner, 20) & 0xD0) | a);
    if (WriteReg(tuner, 20) == 0) {
        return 0;
    }
    Reg(tuner, 21) = static_cast<u8>((Reg(tuner, 21) & 0xD0) | bb);
    if (WriteReg(tuner, 21) == 0) {
        return 0;
    }
    // The IQ capacitor shares register 21 with the correction value and goes out in a second
    // write.
    SetField(tuner, 21, 7, 6, c);
    return WriteReg(tuner, 21);
}

// Only the low two bits of the code count. Codes 1 and 2 give the same frequency with different
// register bits; code 3 on a 16000 kHz crystal gives 4000 kHz and the longest wait, 40 ms.
R850_Reference R850_ReferenceOf(u8 divider, u32 xtalKHz)
{
    switch (divider & 3) {
    case 1: return {xtalKHz / 2, 0b10, 20};
    case 2: return {xtalKHz / 2, 0b01, 20};
    case 3: return {xtalKHz / 4, 0b11, 40};
    default: return {xtalKHz, 0b00, 10};
    }
}

// Programs the LO in kHz: sets the crystal and power fields, picks an output divider that brings
// the VCO into range, picks the reference, then splits the VCO frequency into an integer and a
// fractional part. A result of 1 means the writes succeeded; no lock status is read here.
u8 R850_PLL(u8 tuner, u32 lo, u32 standard)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    State &s = St();
    const u32 vcoMin = R850_Chip == 1 ? 2200000 : 2270000;
    const u32 vcoMax = 2 * vcoMin;
    SetField(tuner, 32, 1, 0, 0);
    SetField(tuner, 46, 6, 6, 1);
    SetField(tuner, 37, 4, 4, 0);
    SetField(tuner, 12, 1, 0, 0);
    SetField(tuner, 12, 7, 6, 0);
    SetField(tuner, 11, 3, 2, 0);
    SetField(tuner, 11, 5, 4, 1);
    SetField(tuner, 9, 2, 1, 0);
    const u32 xtal = Xtal();
    if (xtal == 24000 || xtal == 27000) {
        SetField(tuner, 34, 7, 6, 0);
        SetField(tuner, 37, 5, 5, 1);
    } else if (xtal == 16000) {
        SetField(tuner, 34, 7, 6, 2);
        SetField(tuner, 37, 5, 5, 0);
    } else {
        return 0;
    }
    const u8 pwr = s.R850_Xtal_Pwr[tuner];
    // Drive for two low LO ranges, reduced as the crystal power code rises: below 100000 kHz codes
    // 0 to 3 give 2, 2, 1, 0. Between 100000 and 109999 kHz it stays 0.
    u8 h = 0;
    if (lo < 100000) {
        h = pwr < 2 ? 2 : static_cast<u8>(3 - pwr);
    } else if (lo >= 110000 && lo <= 129999) {
        h = pwr < 3 ? 1 : static_cast<u8>(3 - pwr);
    }
    if (R850_SetXtalCap(tuner, R850_Xtal_cap) == 0) {
        return 0;
    }
    SetField(tuner, 34, 5, 4, h);
    // Number of whole half-crystal steps in LO plus IF, which is the RF when the LO lies below it.
    // With 16000 kHz, an RF of 100000 kHz gives 12, one of the listed harmonics.
    const u32 k = (lo + s.R850_IF_GOLOBAL) / (xtal / 2);
    const bool harmonic = xtal == 16000 ? (k == 6 || k == 10 || k == 12 || k == 48)
                                        : (k == 4 || k == 10 || k == 22 || k == 24 || k == 28);
    SetField(tuner, 37, 1, 1, harmonic ? 1 : 0);
    SetField(tuner, 30, 7, 5, 0);
    SetField(tuner, 47, 1, 1, 0);
    if (R850_Chip == 0) {
        SetField(tuner, 47, 0, 0, 0);
    }
    u32 divider = 128;
    u32 field = 0;
    for (u32 d = 2, f = 0; d <= 64; d *= 2, ++f) {
        // The range spans exactly one octave, so no more than one power of two fits. An LO of
        // 469000 kHz needs 8, for a VCO of 3752000 kHz and field 2. The 64-bit product can't wrap
        // for any LO.
        if (static_cast<u64>(lo) * d >= vcoMin && static_cast<u64>(lo) * d < vcoMax) {
            divider = d;
            field = f;
            break;
        }
    }
    SetField(tuner, 30, 4, 2, field);
    struct DivSet {
        u8 r46, r45, r32, r17;
    };
    const DivSet ds = divider <= 4 ? DivSet{1, 0, 0, 0}
                      : divider == 8 ? DivSet{2, 1, 1, 1}
                      : divider == 16 ? DivSet{2, 2, 1, 0}
                                      : DivSet{2, 3, 1, 0};
    SetField(tuner, 46, 1, 0, ds.r46);
    SetField(tuner, 45, 3, 2, ds.r45);
    SetField(tuner, 32, 1, 0, ds.r32);
    SetField(tuner, 17, 7, 7, ds.r17);
    SetField(tuner, 32, 4, 4, 0);
    SetField(tuner, 11, 0, 0, 0);
    if (Divider_Manual != 1) {
        if (standard == NO_STANDARD) {
            s.R850_XtalDiv = 0;
        } else if (lo < R850_IF_HIGH + 372000) {
            // Below 380500 kHz an odd step count keeps the full crystal as reference and an even
            // one halves it, so 12 selects 8000 kHz at a 16000 kHz crystal.
            s.R850_XtalDiv = k % 2 == 1 ? 0 : 1;
        } else if (standard == 11 && lo + s.R850_IF_GOLOBAL >= 478000 && lo + s.R850_IF_GOLOBAL <= 481999) {
            s.R850_XtalDiv = 3;
        } else {
            s.R850_XtalDiv = 0;
        }
    }
    const R850_Reference reference = R850_ReferenceOf(s.R850_XtalDiv, xtal);
    const u32 ref = reference.kHz;
    SetField(tuner, 34, 1, 0, reference.bits);
    const u32 vco = lo * divider;
    // The VCO equals 2 x ref x n + m. For 3752000 kHz and a reference of 16000 kHz, n is 117 and m
    // is 8000. The remainder stays below twice the reference, at most 54000 for the listed
    // crystals, so it fits 16 bits.
    u32 n = (vco / 2) / ref;
    u32 m = static_cast<u16>(vco - 2 * ref * n);
    // Keeps the remainder away from 0, ref and 2 x ref. With a reference of 16000 kHz, less than
    // 250 becomes 0, more than 31750 moves to the next n, and values close to 16000 are pushed out
    // to 15875 or 16125; exactly 16000 stays.
    if (m < ref / 64) {
        m = 0;
    } else if (m > 127 * ref / 64) {
        m = 0;
        ++n;
    } else if (m > 127 * ref / 128 && m < ref) {
        m = 127 * ref / 128;
    } else if (m > ref && m < 129 * ref / 128) {
        m = 129 * ref / 128;
    }
    // n is stored as 4 x this field + the two bits in register 30 + 13. For 117 that is 26 and 0.
    // It needs n of at least 13, which the VCO range ensures with these references.
    SetField(tuner, 27, 6, 0, (n - 13) / 4);
    SetField(tuner, 30, 1, 0, n - 13 - 4 * ((n - 13) / 4));
    // Without a remainder the field is 3 and the fraction registers stay 0.
    SetField(tuner, 32, 7, 6, m == 0 ? 3 : 0);
    u32 sdm = 0;
    // Bounded at d = 32768: past it the steps add nothing and never end.
    for (u32 d = 2; m > 1 && d <= 32768; d *= 2) {
        // Builds the 16-bit fraction m / (2 x ref) bit by bit from the top. The comparison is
        // strict, so an exact match falls through to the smaller bits: 8000 of 32000 gives 16382
        // rather than 16384.
        if (2 * ref / d < m) {
            sdm += 32768 / (d / 2);
            m -= 2 * ref / d;
            if (d == 32768) {
                break;
            }
        }
    }
    Reg(tuner, 29) = static_cast<u8>((sdm >> 8) & 0xFF);
    Reg(tuner, 28) = static_cast<u8>(sdm & 0xFF);
    if (WriteShadow(tuner) == 0) {
        return 0;
    }
    // The wait grows with the reference division. Bit 1 of register 47, cleared above, is set
    // again only after it.
    Sleep(reference.waitMs);
    if (R850_Chip == 0) {
        SetField(tuner, 47, 1, 0, 2);
    } else {
        SetField(tuner, 47, 1, 1, 1);
    }
    return WriteReg(tuner, 47);
}

// Shifts the RF by the difference between the wanted IF and the standard's own, then tunes. Adding
// before subtracting keeps the sum positive when the wanted IF is the smaller one: 474000 + 4000 -
// 5000 is 473000. It returns 1 whatever the tune reports, so a caller can't learn of a failure
// from the result.
u8 R850_SetIfFreq(u8 tuner, u16 ifKHz, u32 rf, u32 standard)
{
    const StdSettings set = R850_Sys_Sel(standard);
    R850_SetFrequency(tuner, rf + ifKHz - set.IfKHz, standard, 0, 0);
    return 1;
}

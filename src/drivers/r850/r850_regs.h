/*
 * Holds the constant data the driver works from: register numbers, board choices, complete
 * register images and gain tables. An image is indexed by register number, so entry 34 belongs to
 * register 34, and With derives one crystal's row from another by replacing a few entries. The
 * configuration constants select branches in the tuning code, such as the VCO range and the
 * crystal's register fields. Everything is constexpr, so no mutable state lives here.
 */
#pragma once
// R850 register images, configuration constants and level tables.
#include "core/types.h"

#include <array>

namespace r850 {

constexpr u8 I2C_ADDRESS = 0x7C;
constexpr u32 TUNERS = 4;
constexpr u32 REGS = 48;
constexpr u8 FIRST_PROGRAMMED = 8;
// The programmed range is registers 8 to 47: 8 + 40 equals REGS, so a change to one of these three
// constants has to be carried into the others.
constexpr u8 PROGRAMMED_COUNT = 40;
constexpr u32 STANDARDS = 31;
// One past the last real standard (0 to 30). Arrays sized by STANDARDS have no slot for it, so
// R850_SetStandard rejects it, while R850_PLL accepts it and then uses the undivided crystal as
// reference.
constexpr u32 NO_STANDARD = 31;
constexpr u8 CHIP_ID = 0x98;

// Configuration of this card.
constexpr u16 R850_Xtal = 16000;
constexpr u8 R850_Xtal_cap = 39;
// With 1 the VCO range in R850_PLL starts at 2200000 kHz, otherwise at 2270000 kHz; the field
// layouts used in registers 44, 46 and 47 change with it too.
constexpr u8 R850_Chip = 1;
// In kHz. R850_PLL adds 372000 to it, which puts the upper limit of its odd/even reference rule at
// 380500 kHz.
constexpr u32 R850_IF_HIGH = 8500;
constexpr u32 ADC_READ_DELAY = 2;
constexpr u32 ADC_READ_COUNT = 1;
constexpr u8 R850_Nrb_Det_Mode = 0;
constexpr u8 R850_NA_TYPE = 0;
constexpr u8 R850_External_LNA = 0;
// Unless this is 1, R850_Sys_Sel overwrites the shared mixer mode on every call.
constexpr u8 R850_Mixer_Mode_Manual = 0;
// With 1, R850_PLL keeps the reference divider code already stored in the shared state instead of
// choosing one.
constexpr u8 Divider_Manual = 0;

// Status registers.
constexpr u8 REG_ID = 0;
constexpr u8 REG_DETECTOR = 1;      // bits 5..0
constexpr u8 REG_PLL_STATUS = 2;    // bit 6 lock, bits 5..0 status
constexpr u8 REG_LNA_GAIN = 3;      // bits 4..0
constexpr u8 REG_RF_MIX_GAIN = 4;   // bits 3..0 RF, 7..4 mixer
constexpr u8 REG_FILTER_GAIN = 5;   // bits 3..0

// R850_SetFrequency accepts both limits themselves and fails outside them.
constexpr u32 RF_MIN_KHZ = 40000;
constexpr u32 RF_MAX_KHZ = 1002000;
constexpr u32 IMR_IF_KHZ = 5300;
// Bounds the sum of the waits, without the time the reads take. The loop stops once the sum
// exceeds it, so steps of 8 ms end at 304 ms at the latest.
constexpr u32 AGC_SETTLE_MAX_MS = 300;

using Image = std::array<u8, REGS>;

// Rows by crystal: 0 for 24000 kHz, 1 for 16000 kHz, 2 for 27000 kHz.
constexpr Image With(Image base, std::initializer_list<std::array<u8, 2>> changes)
{
    // Pairs are {register, value} and apply in order, so a repeated register takes its last value.
    // The base is a copy and the source row stays unchanged.
    for (const auto &c : changes) {
        base[c[0]] = c[1];
    }
    return base;
}

// Entries 0 to 7 are fillers that keep the index equal to the register number; programming starts
// at register 8.
constexpr Image INI_ROW0{0, 0, 0, 0, 0, 0, 0, 0, 0xCA, 0xC0, 0x72, 0x50, 0x00, 0xE0, 0x00, 0x30, 0x86, 0xBB,
                         0xF8, 0xB0, 0xD2, 0x81, 0xCD, 0x46, 0x37, 0x40, 0x89, 0x8C, 0x55, 0x95, 0x07, 0x23,
                         0x21, 0xF1, 0x4C, 0x5F, 0xC4, 0x20, 0xA9, 0x6C, 0x53, 0xAB, 0x5B, 0x46, 0xB3, 0x93,
                         0x6E, 0x41};

constexpr std::array<Image, 3> R850_iniArray{{
    INI_ROW0,
    {0, 0, 0, 0, 0, 0, 0, 0, 0xCA, 0xC0, 0x72, 0x50, 0x00, 0xE0, 0x01, 0x30, 0x06, 0xBB, 0xF8, 0xB0, 0xF0, 0x61,
     0xCD, 0x14, 0x37, 0x42, 0x81, 0x92, 0x00, 0xE0, 0x07, 0x23, 0x21, 0xF1, 0x8C, 0x5F, 0xC4, 0x00, 0xA9, 0x6C,
     0x31, 0xAB, 0x5A, 0x47, 0xB3, 0x93, 0xE9, 0x41},
    // 27 MHz: the PLL registers 27..30 of its crystal.
    With(INI_ROW0, {{27, 0x8B}, {28, 0x4B}, {29, 0x68}, {30, 0x04}}),
}};

constexpr Image IMR_CAL_ROW0{0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x49, 0x3A, 0x90, 0x03, 0xC1, 0x61, 0x71, 0x17, 0xF1,
                             0x18, 0x55, 0x30, 0x20, 0xF3, 0xED, 0x1F, 0x1C, 0x81, 0x13, 0x00, 0x80, 0x0A, 0x07,
                             0x21, 0x71, 0x54, 0xF1, 0xF2, 0xA9, 0xBB, 0x0B, 0xA3, 0xF6, 0x0B, 0x44, 0x92, 0x17,
                             0xE6, 0x80};

// Only registers 34 and 37 differ at 16000 kHz, two registers in which R850_PLL also sets
// crystal-dependent bits.
constexpr std::array<Image, 3> R850_IMR_CAL_Array{{
    IMR_CAL_ROW0,
    With(IMR_CAL_ROW0, {{34, 0x94}, {37, 0x89}}),
    IMR_CAL_ROW0,
}};

constexpr Image LPF_CAL_ROW0{0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x49, 0x3F, 0x90, 0x13, 0xE1, 0x89, 0x7A, 0x07, 0xF1,
                             0x9A, 0x50, 0x30, 0x20, 0xE1, 0x00, 0x00, 0x04, 0x81, 0x11, 0xEF, 0xEE, 0x17, 0x07,
                             0x31, 0x71, 0x54, 0xB2, 0xEE, 0xA9, 0xBB, 0x0B, 0xA3, 0x00, 0x0B, 0x44, 0x92, 0x1F,
                             0xE6, 0x80};

constexpr std::array<Image, 3> R850_LPF_CAL_Array{{
    LPF_CAL_ROW0,
    With(LPF_CAL_ROW0, {{27, 0x1C}, {28, 0x66}, {29, 0x66}, {30, 0x16}, {34, 0x94}, {35, 0xBB}, {37, 0x89}}),
    With(LPF_CAL_ROW0, {{35, 0xB0}}),
}};

// Filter fallback by standard, used when the image calibration was abnormal.
constexpr std::array<u8, STANDARDS> R850_Default_BW{3, 2, 2, 3, 2, 2, 2, 0, 0, 2, 2, 3, 2, 2, 3, 2,
                                                    2, 2, 0, 2, 2, 0, 3, 0, 2, 2, 2, 0, 2, 2, 2};
// code x 2 + LSB
constexpr std::array<u8, STANDARDS> R850_Default_FilCode{3,  8, 2,  3,  8, 2,  8,  0,  8,  4, 7,
                                                         5,  16, 1, 5,  6, 13, 1,  13, 13, 1, 13,
                                                         23, 11, 3, 11, 10, 11, 9, 8,  17};

// Level tables, gains in tenths of a dB.
constexpr s16 R850_LNA_Gain[4][32] = {
    {0, 13, 24, 36, 49, 62, 76, 90, 105, 120, 135, 151, 163, 177, 191, 207,
     222, 235, 249, 258, 267, 267, 267, 267, 267, 275, 286, 300, 316, 332, 329, 343},
    {0, 12, 23, 35, 48, 62, 77, 91, 107, 125, 142, 161, 171, 182, 194, 208,
     220, 230, 242, 248, 255, 255, 255, 255, 255, 270, 285, 303, 320, 335, 321, 338},
    {0, 12, 24, 36, 50, 66, 81, 98, 117, 137, 158, 182, 192, 202, 213, 223,
     232, 238, 244, 248, 251, 251, 251, 251, 251, 265, 280, 297, 312, 325, 318, 341},
    {0, 11, 23, 35, 49, 64, 80, 96, 114, 134, 153, 173, 184, 193, 202, 209,
     215, 220, 222, 225, 227, 227, 227, 227, 227, 240, 254, 268, 281, 292, 307, 323},
};
// Entry i is 50 + 10 i MHz.
constexpr s8 R850_LNA_FreqComp[88] = {
    6,  4,  4,  3,  3,  4,  3,  2,  2,  1,  0,  -2, -3, -5, -6, -7, -10, -9, -9, -10, -9, -9,
    -8, -8, -6, -4, -3, -1, -1, 0,  8,  10, 10, 11, 11, 9,  10, 8,  4,   4,  1,  0,   0,  -2,
    -2, -2, -2, -2, -1, -2, 0,  3,  2,  4,  -2, 6,  6,  4,  3,  4,  2,   0,  -2, -4,  -5, -7,
    10, 7,  6,  4,  3,  2,  1,  0,  -1, -1, -2, -2, -1, -2, -1, -2, -2,  -2, -2, -3,  0,  0};
// One entry for each 4-bit gain code. Codes 4 to 8 share 5.8 dB, so a gain can't be turned back
// into a single code.
constexpr s16 R850_RF_Gain[16] = {0, 15, 31, 46, 58, 58, 58, 58, 58, 72, 86, 99, 113, 113, 124, 134};
constexpr s16 R850_Mixer_Gain[16] = {0, 0, 0, 0, 10, 22, 34, 46, 58, 70, 82, 93, 102, 122, 142, 142};
constexpr s8 R850_Band_Offset[7] = {10, -10, -30, -10, 20, 20, 20};
// Hundredths of a dB by IF detector code.
constexpr s16 R850_IF_Rssi_Table[64] = {
    0,    0,    20,   20,   30,   50,   60,   80,   110,  130,  130,  160,  200,  240,  280,  330,
    380,  410,  430,  480,  530,  590,  640,  690,  730,  760,  780,  810,  840,  890,  930,  950,
    980,  1010, 1010, 1030, 1060, 1100, 1120, 1140, 1170, 1180, 1190, 1210, 1220, 1260, 1270, 1300,
    1320, 1320, 1340, 1340, 1360, 1390, 1400, 1420, 1440, 1450, 1460, 1480, 1490, 1510, 1550, 1600};

// Gain readout tables of the unused manual controls.
constexpr u16 R850_GainInfo_Lna[32] = {0,   15,  26,  34,  50,  61,  75,  87,  101, 117, 130,
                                       144, 154, 164, 176, 188, 199, 209, 220, 226, 233, 232,
                                       232, 232, 232, 247, 262, 280, 296, 311, 296, 308};
constexpr u16 R850_GainInfo_Mixer[16] = {0, 0, 0, 0, 9, 22, 32, 44, 56, 68, 80, 90, 100, 100, 100, 100};

}  // namespace r850

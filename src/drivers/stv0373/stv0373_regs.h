/*
 * Supplies the compile-time data the demodulator code draws on: limits and timings, packed field
 * codes, memory preloads and the tables that turn raw readings into reported figures. A field code
 * goes whole into D0373_ChipGetField or D0373_ChipSetField, so callers need not handle register
 * numbers and masks themselves. The signal level and BER tables are built by consteval functions,
 * so they cost no start-up work, and an index outside an array stops the build. Nothing here is
 * mutable, so the four ports can share it without locking.
 */
#pragma once
// STV0373 register fields, preload tables, calibration maps and the BER
// curve. A field code: register in bits 16-31, signed flag in bit 8, the
// mask within the register in bits 0-7.
#include "core/types.h"

#include <array>

using D0373FieldId = u32;

// One register and its value, used both for default rows and for a handle's register map. The
// address has 16 bits, although the defaults parser accepts only 0-255. Alignment normally pads
// the struct to 4 bytes, so it is not a byte image for the bus.
struct D0373RegEntry {
    u16 u16Address;
    u8 u8Value;
};

namespace stv0373 {

constexpr u32 REGISTER_COUNT = 207;
constexpr u32 REFERENCE_CLOCK_HZ = 27000000;
// Symbols per second of 8VSB: 4.5 MHz * 684 / 286 = 10762237.76, with the fraction dropped.
constexpr u32 ATSC_SYMBOL_RATE = 10762237;
constexpr u32 IF_SELECT = 2;
constexpr u32 TS_MODE = 3;
constexpr u32 TS_CLOCK_POLARITY = 1;
constexpr u32 FIRST_STAGE_TIMEOUT_MS = 500;
constexpr u32 SECOND_STAGE_TIMEOUT_MS = 1000;
constexpr u32 TUNER_SETTLE_MS = 100;
constexpr u32 FIRST_STAGE_POLL_MS = 10;
constexpr u32 SECOND_STAGE_POLL_MS = 5;
constexpr s32 AGC_SATURATED = 2043;
// Both stages locked, as one read of REG_STATE: SECOND_STAGE_LOCKED (5) in the high nibble and
// FIRST_STAGE_LOCKED (11, 0xB) in the low one give 0x5B. Change the three together.
constexpr u8 STATE_LOCKED = 0x5B;
constexpr u8 FIRST_STAGE_LOCKED = 11;
constexpr u8 SECOND_STAGE_LOCKED = 5;
constexpr s32 BER_OUTSIDE_CURVE = 684546;

constexpr u8 REG_VERSION = 0x00;
constexpr u8 REG_STATE = 0x64;

// Every code below has bit 8 clear, so all these fields are unsigned. Example: 0x010080 is
// register 0x01, mask 0x80.
constexpr D0373FieldId F_REPEATER = 0x010080;
constexpr D0373FieldId F_CLK_MULT = 0x0200FF;
constexpr D0373FieldId F_CLK_SEL1 = 0x030002;
// Four separate bits of register 0x03; writing one must preserve the others, hence the read before
// each field write.
constexpr D0373FieldId F_CLK_SEL4 = 0x030010;
constexpr D0373FieldId F_CLK_SEL5 = 0x030020;
constexpr D0373FieldId F_CLK_SEL6 = 0x030040;
constexpr D0373FieldId F_ACQ_13 = 0x130007;
constexpr D0373FieldId F_ACQ_1C = 0x1C000F;
// This part fills only the upper nibble of its register; with the eight bits of F_AGC_HI the
// reading has 12 bits.
constexpr D0373FieldId F_AGC_LO = 0x1F00F0;
constexpr D0373FieldId F_AGC_HI = 0x2000FF;
constexpr D0373FieldId F_POWER_0 = 0x2100FF;
constexpr D0373FieldId F_POWER_1 = 0x2200FF;
constexpr D0373FieldId F_POWER_2 = 0x230003;
// A 31-bit quantity over four registers: three full bytes and seven bits, as the last mask leaves
// out bit 7.
constexpr D0373FieldId F_VCXO_0 = 0x2400FF;
constexpr D0373FieldId F_VCXO_1 = 0x2500FF;
constexpr D0373FieldId F_VCXO_2 = 0x2600FF;
constexpr D0373FieldId F_VCXO_3 = 0x27007F;
constexpr D0373FieldId F_VCXO_ERR_0 = 0x3000FF;
constexpr D0373FieldId F_VCXO_ERR_1 = 0x3100FF;
constexpr D0373FieldId F_VCXO_ERR_2 = 0x3200FF;
constexpr D0373FieldId F_NCO_0 = 0x3B00FF;
constexpr D0373FieldId F_NCO_1 = 0x3C00FF;
constexpr D0373FieldId F_NCO_2 = 0x3D007F;
constexpr D0373FieldId F_NCO_ERR_0 = 0x4400FF;
constexpr D0373FieldId F_NCO_ERR_1 = 0x4500FF;
constexpr D0373FieldId F_NCO_ERR_2 = 0x460001;
constexpr D0373FieldId F_ACQ_PULSE = 0x530080;
// Shares register 0x64 with F_FSM2, so two field reads may see different moments, while one read
// of REG_STATE gives both nibbles together.
constexpr D0373FieldId F_FSM1 = 0x64000F;
constexpr D0373FieldId F_FSM2 = 0x6400F0;
constexpr D0373FieldId F_CN_HI = 0x8200FF;
constexpr D0373FieldId F_CN_LO = 0x830003;
constexpr D0373FieldId F_ACQ_89 = 0x8900FF;
constexpr D0373FieldId F_ERR_0 = 0xD100FF;
constexpr D0373FieldId F_ERR_1 = 0xD200FF;
constexpr D0373FieldId F_ERR_PERIOD_0 = 0xD300FF;
constexpr D0373FieldId F_ERR_PERIOD_1 = 0xD400FF;
constexpr D0373FieldId F_BER_PERIOD_0 = 0xDD00FF;
constexpr D0373FieldId F_BER_PERIOD_1 = 0xDE00FF;
constexpr D0373FieldId F_BER_PERIOD_2 = 0xDF00FF;
constexpr D0373FieldId F_BER_PERIOD_3 = 0xE000FF;
constexpr D0373FieldId F_TS_MODE0 = 0xE40001;
constexpr D0373FieldId F_TS_CLK_POL = 0xE40002;
constexpr D0373FieldId F_TS_MODE2 = 0xE40004;
constexpr D0373FieldId F_TS_MODE3 = 0xE40008;

// Indirect memories, loaded at bring-up.
inline constexpr u8 PRELOAD_A[41] = {
    0x56, 0x43, 0x50, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0xEF, 0x8A, 0x87, 0x8B, 0xFF, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x8E,
    0x8C, 0xCC, 0xDB, 0xCA, 0xC9, 0xC8, 0x38, 0x04, 0x8F, 0x00, 0x42, 0x09, 0xEC, 0xED, 0xEB, 0x00, 0x1F, 0x08, 0x30, 0x28,
};
inline constexpr u8 PRELOAD_B[9][2] = {{0x40, 0x0F}, {0x40, 0x1F}, {0x80, 0x2F}, {0x81, 0x4F}, {0x82, 0x5F},
                                       {0x83, 0x6F}, {0x84, 0x7F}, {0xFA, 0x8F}, {0xFA, 0x9F}};
inline constexpr u8 PRELOAD_C[8][3] = {{0x00, 0x0F, 0xED}, {0xA0, 0x1F, 0x0F}, {0xD0, 0x2F, 0x21}, {0x91, 0x4F, 0x43},
                                       {0xC1, 0x5F, 0xED}, {0x82, 0x6F, 0x0F}, {0xC2, 0x7F, 0x21}, {0xFA, 0x8F, 0x43}};

struct CnrRow {
    u32 low;
    u32 high;
    u32 value;
};
// Bounds are whole numbers and some rows overlap: 2 fits both the first and second row, and 50
// fits the rows for 25 and 26, so the scan order decides the result. Taken as inclusive, the rows
// leave no gap from 0 to 110.
inline constexpr CnrRow CNR_FIELDS[] = {
    {0, 2, 14},   {2, 5, 15},   {6, 10, 16},  {11, 15, 17}, {16, 20, 18}, {21, 24, 19}, {25, 27, 20}, {28, 33, 21},
    {33, 37, 22}, {37, 42, 23}, {42, 46, 24}, {46, 51, 25}, {48, 53, 26}, {53, 58, 27}, {58, 63, 28}, {63, 67, 29},
    {67, 70, 30}, {70, 73, 31}, {73, 75, 32}, {75, 78, 33}, {78, 80, 34}, {80, 81, 35}, {81, 82, 36}, {82, 83, 37},
    {83, 84, 38}, {84, 85, 39}, {85, 86, 40}, {86, 87, 41}, {87, 88, 42}, {88, 89, 43}, {89, 90, 44}, {90, 91, 45},
    {91, 92, 46}, {92, 93, 47}, {93, 94, 48}, {94, 95, 49}, {95, 96, 50}, {96, 97, 51}, {97, 110, 52},
};
static_assert(std::size(CNR_FIELDS) == 39);

struct RfLevelRow {
    s16 key;
    s32 value;
};

// Keys 26 down to -88.
consteval std::array<RfLevelRow, 115> MakeRfLevel()
{
    // Indexed by 26 - key, so key 26 gives 3 and key -37 gives the last entry, -32.
    constexpr s32 top[] = {3,   2,   1,   0,   0,   -1,  -2,  -3,  -4,  -5,  -6,  -7,  -8,  -9,  -10, -11, -11,
                           -12, -13, -14, -15, -16, -17, -18, -19, -19, -20, -20, -20, -21, -21, -22, -22, -22,
                           -22, -23, -23, -23, -23, -23, -24, -24, -24, -24, -25, -25, -25, -26, -26, -27, -27,
                           -27, -27, -28, -28, -28, -29, -29, -30, -30, -31, -31, -32, -32};
    static_assert(std::size(top) == 64);  // keys 26 .. -37
    constexpr s32 bottom[] = {-78, -79, -80, -82, -83, -84, -85};  // keys -82 .. -88
    std::array<RfLevelRow, 115> rows{};
    u32 i = 0;
    for (s32 key = 26; key >= -88; --key, ++i) {
        s32 value = 0;
        if (key >= -37) {
            value = top[26 - key];
        } else if (key >= -81) {
            // The straight middle part: key -38 gives -33, which continues the top list, and key
            // -81 gives -76.
            value = key + 5;
        } else {
            value = bottom[-82 - key];
        }
        // Rows run in descending key order without gaps, so a key's row is 26 - key. The cast is
        // needed because braces refuse a narrowing from s32 to s16.
        rows[i] = {static_cast<s16>(key), value};
    }
    return rows;
}
inline constexpr std::array<RfLevelRow, 115> RFLEVEL_FIELDS = MakeRfLevel();

struct BerPoint {
    s32 x;  // error ratio, ppm
    s32 y;  // ten times the BER figure
};

// 8 knots, 222 inner points and 2 values added twice make 234. A change to any of those lists must
// change this count too.
constexpr u32 BER_POINTS = 234;

// A monotonic calibration curve through the chip's telling points, linear
// between them, with the two doubled x values of the original table.
consteval std::array<BerPoint, BER_POINTS> MakeBerCurve()
{
    constexpr BerPoint knots[] = {{0, 0},         {100, 178},       {1000, 1925},     {10300, 21407},
                                  {93500, 91864}, {94600, 208924}, {400700, 939187}, {996400, 2406347}};
    constexpr u32 inner[] = {2, 8, 20, 40, 2, 80, 70};  // points inside each span
    constexpr s32 doubled[] = {103700, 990900};
    auto yAt = [&](s32 x) {
        for (u32 k = 0; k + 1 < std::size(knots); ++k) {
            if (x <= knots[k + 1].x) {
                const s64 dx = knots[k + 1].x - knots[k].x;
                // The product needs 64 bits: in the span up to 400700 it can reach about 2.2e11.
                // The division truncates, so x = 33 gives 33 * 178 / 100 = 58.
                return static_cast<s32>(knots[k].y + (static_cast<s64>(x - knots[k].x) * (knots[k + 1].y - knots[k].y)) / dx);
            }
        }
        return knots[std::size(knots) - 1].y;
    };
    std::array<s32, BER_POINTS> xs{};
    u32 n = 0;
    for (u32 k = 0; k + 1 < std::size(knots); ++k) {
        xs[n++] = knots[k].x;
        for (u32 i = 1; i <= inner[k]; ++i) {
            // Dividing by inner + 1 keeps the points strictly between the knots: the first span
            // gets 33 and 66 between 0 and 100.
            xs[n++] = knots[k].x + static_cast<s32>((static_cast<s64>(knots[k + 1].x - knots[k].x) * i) / (inner[k] + 1));
        }
    }
    // The loop stores only the left end of each span, so the final knot is added here.
    xs[n++] = knots[std::size(knots) - 1].x;
    for (s32 d : doubled) {
        // Stored twice on purpose, so two neighbouring points have equal x and y; interpolation
        // between neighbours has to allow for an x difference of zero.
        xs[n++] = d;
        xs[n++] = d;
    }
    // Insertion sort, needed because the doubled values were appended after the largest knot.
    // Equal values stay side by side.
    for (u32 i = 1; i < n; ++i) {
        for (u32 j = i; j > 0 && xs[j - 1] > xs[j]; --j) {
            const s32 t = xs[j];
            xs[j] = xs[j - 1];
            xs[j - 1] = t;
        }
    }
    std::array<BerPoint, BER_POINTS> points{};
    for (u32 i = 0; i < n; ++i) {
        points[i] = {xs[i], yAt(xs[i])};
    }
    return points;
}
inline constexpr std::array<BerPoint, BER_POINTS> BER_LOOKUP = MakeBerCurve();
// Also catches too few points: unused slots would stay {0, 0} at the end, and the last x would not
// be 996400.
static_assert(BER_LOOKUP[0].x == 0 && BER_LOOKUP[BER_POINTS - 1].x == 996400);
static_assert(BER_LOOKUP[BER_POINTS - 1].y == 2406347);

}  // namespace stv0373

// R850 calibrations on the chip's own detector: image rejection (two
// correction registers and the I/Q capacitor) and the IF low-pass filter.
#include "drivers/r850/r850_priv.h"

namespace r850 {

namespace {

constexpr u32 FILTER_WAIT_MS = 5;
// Level drop between filter codes 0 and 13 that a bandwidth setting must exceed to be accepted.
constexpr u32 BW_STEP_GAP = 16;

using Points = std::array<R850_IMR_Point, 3>;

// A correction value holds its size in the low four bits and its direction in bit 5.
u8 Magnitude(u8 v) { return v & 0x0F; }

// Grows the size and leaves the direction alone. The size must be below 15, or the carry would run
// into bit 4.
u8 Up(u8 v) { return static_cast<u8>(v + 1); }

// One step the other way. At size 0 the direction flips instead of the value wrapping: 0x00 gives
// 0x21, and 0x20 gives 0x01.
u8 Down(u8 v)
{
    if (Magnitude(v) == 0) {
        return static_cast<u8>((v ^ 0x20) | 1);
    }
    return static_cast<u8>(v - 1);
}

u8 DirMag(u8 base, u8 mag) { return static_cast<u8>(base | 0x20 | mag); }

// Registers 20 and 21 set in the shadow and written in the given order,
// then the detector read.
u8 Measure(u8 tuner, u8 corr20, u8 corr21, bool twentyFirst, R850_IMR_Point *out)
{
    Reg(tuner, 20) = corr20;
    Reg(tuner, 21) = corr21;
    // The caller picks which register goes out last; IQ_Tree uses this to write the fixed register
    // first and the varied one second.
    const u8 first = twentyFirst ? 20 : 21;
    const u8 second = twentyFirst ? 21 : 20;
    if (WriteReg(tuner, first) == 0 || WriteReg(tuner, second) == 0) {
        return 0;
    }
    out->Corr20 = corr20;
    out->Corr21 = corr21;
    out->IqCap = 0;
    return R850_Muti_Read(tuner, &out->Level);
}

// Returns a reference, so callers can step the chosen register's value in place.
u8 &AxisValue(R850_IMR_Point &p, u8 axis) { return axis == 20 ? p.Corr20 : p.Corr21; }

}  // namespace

// Measures the centre and one and two steps along both directions of registers 20 and 21, nine
// points in all. It hands back three points on the arm with the lowest level and names the
// register that varies along it. A lower level is better throughout this search.
u8 R850_IMR_Cross(u8 tuner, Points *out, u8 *axis)
{
    // The mask clears direction and size (0x2F), so the cross is centred on zero correction while
    // the other bits stay as they are.
    const u8 b20 = Reg(tuner, 20) & 0xD0;
    const u8 b21 = Reg(tuner, 21) & 0xD0;
    const std::array<std::array<u8, 2>, 9> settings{{
        {b20, b21},
        {b20, Up(b21)},
        {b20, DirMag(b21, 1)},
        {Up(b20), b21},
        {DirMag(b20, 1), b21},
        {b20, static_cast<u8>(b21 + 2)},
        {b20, DirMag(b21, 2)},
        {static_cast<u8>(b20 + 2), b21},
        {DirMag(b20, 2), b21},
    }};
    std::array<R850_IMR_Point, 9> k{};
    u32 best = 0;
    for (u32 i = 0; i < k.size(); ++i) {
        if (Measure(tuner, settings[i][0], settings[i][1], true, &k[i]) == 0) {
            return 0;
        }
        // The strict comparison lets the earlier point win a tie, so the centre is preferred over
        // equal neighbours.
        if (k[i].Level < k[best].Level) {
            best = i;
        }
    }
    // Settings 1 and 5 are one and two steps on the same arm, as are 2 and 6, 3 and 7, 4 and 8. If
    // the centre wins, its two neighbours on register 20 are returned.
    switch (best) {
    case 1: case 5: *out = {k[0], k[1], k[5]}; *axis = 21; break;
    case 2: case 6: *out = {k[0], k[2], k[6]}; *axis = 21; break;
    case 3: case 7: *out = {k[0], k[3], k[7]}; *axis = 20; break;
    case 4: case 8: *out = {k[0], k[4], k[8]}; *axis = 20; break;
    default: *out = {k[0], k[3], k[4]}; *axis = 20; break;
    }
    return 1;
}

// Brings the lowest level to the front; the other two are left in no particular order. Levels 7,
// 9, 5 become 5, 9, 7.
void R850_CompreCor(Points *p)
{
    for (u32 i = 2; i >= 1; --i) {
        if ((*p)[i].Level < (*p)[0].Level) {
            std::swap((*p)[0], (*p)[i]);
        }
    }
}

// Walks upward along one register from the front point and keeps the best point in front. Small
// rises do not end the walk, so it can cross a bump; it stops once a level exceeds the best by
// more than 2 * ADC_READ_COUNT.
u8 R850_CompreStep(u8 tuner, Points *p, u8 axis)
{
    R850_IMR_Point cur = (*p)[0];
    for (;;) {
        // Tested before the step, so a size of 8 still leads to one measurement at 9.
        if (Magnitude(cur.Corr20) > 8 || Magnitude(cur.Corr21) > 8) {
            return 1;
        }
        AxisValue(cur, axis) = Up(AxisValue(cur, axis));
        R850_IMR_Point m{};
        if (Measure(tuner, cur.Corr20, cur.Corr21, true, &m) == 0) {
            return 0;
        }
        // Equal levels move the best point along, so on a flat stretch the farthest point wins.
        if (m.Level <= (*p)[0].Level) {
            (*p)[0] = m;
        } else if (m.Level > (*p)[0].Level + 2 * ADC_READ_COUNT) {
            return 1;
        }
    }
}

// The variable register at base, base up 1 and base down 1, the other one
// fixed.
u8 R850_IQ_Tree(u8 tuner, u8 fixedAxis, u8 fixedValue, u8 base, Points *out)
{
    const u8 values[3] = {base, Up(base), Down(base)};
    for (u32 i = 0; i < 3; ++i) {
        const u8 c20 = fixedAxis == 20 ? fixedValue : values[i];
        const u8 c21 = fixedAxis == 20 ? values[i] : fixedValue;
        if (Measure(tuner, c20, c21, fixedAxis == 20, &(*out)[i]) == 0) {
            return 0;
        }
    }
    return 1;
}

// Varies the register that is not fixedAxis by up to two steps either way around the front point.
// The lowest of the five ends up in front.
u8 R850_IQ_Tree5(u8 tuner, u8 fixedAxis, Points *p)
{
    R850_IMR_Point front = (*p)[0];
    const u8 fixedValue = AxisValue(front, fixedAxis);
    const u8 v = AxisValue(front, fixedAxis == 20 ? 21 : 20);
    const u8 values[5] = {v, Up(v), Up(Up(v)), Down(v), Down(Down(v))};
    std::array<R850_IMR_Point, 5> m{};
    u32 best = 0;
    for (u32 i = 0; i < 5; ++i) {
        const u8 c20 = fixedAxis == 20 ? fixedValue : values[i];
        const u8 c21 = fixedAxis == 20 ? values[i] : fixedValue;
        if (Measure(tuner, c20, c21, fixedAxis == 20, &m[i]) == 0) {
            return 0;
        }
        if (m[i].Level < m[best].Level) {
            best = i;
        }
    }
    *p = best >= 3 ? Points{m[2], m[3], m[4]} : Points{m[0], m[1], m[2]};
    R850_CompreCor(p);
    return 1;
}

// Searches the 3 by 3 grid around the point: register 20 picks the row, register 21 the column.
// The best of each row is kept, then the best of those. The centre is measured again, so the level
// passed in is not used.
u8 R850_Section(u8 tuner, R850_IMR_Point *point)
{
    const u8 m = point->Corr20;
    const u8 n = point->Corr21;
    const u8 rows[3] = {Down(m), m, Up(m)};
    Points bests{};
    for (u32 i = 0; i < 3; ++i) {
        Points triple{};
        if (R850_IQ_Tree(tuner, 20, rows[i], n, &triple) == 0) {
            return 0;
        }
        R850_CompreCor(&triple);
        bests[i] = triple[0];
    }
    R850_CompreCor(&bests);
    *point = bests[0];
    point->IqCap = 0;
    return 1;
}

// Tries the capacitor codes 0 to 2 with the correction pair held. The point's own level is the
// mark to meet, and on a tie the larger code wins. If no code meets it, IqCap keeps its earlier
// value.
u8 R850_IMR_Iqcap(u8 tuner, R850_IMR_Point *point)
{
    Reg(tuner, 20) = point->Corr20;
    Reg(tuner, 21) = point->Corr21;
    if (WriteReg(tuner, 20) == 0 || WriteReg(tuner, 21) == 0) {
        return 0;
    }
    u8 bestLevel = point->Level;
    for (u8 cap = 0; cap <= 2; ++cap) {
        SetField(tuner, 21, 7, 6, cap);
        if (WriteReg(tuner, 21) == 0) {
            return 0;
        }
        u8 level = 0;
        R850_Muti_Read(tuner, &level);
        if (level <= bestLevel) {
            bestLevel = level;
            point->IqCap = cap;
        }
    }
    point->Level = bestLevel;
    return 1;
}

}  // namespace r850

using namespace r850;

// Waits for the detector before reading it; the level is six bits wide, 0 to 63.
u8 R850_Muti_Read(u8 tuner, u8 *level)
{
    Sleep(ADC_READ_DELAY);
    ReadRegsRetry(tuner, 2);
    *level = ReadByte(REG_DETECTOR) & 0x3F;
    return 1;
}

// Full search from zero correction: cross, walk along the better register, five points and a walk
// on the other one, one step either way on the first again, then the grid and the capacitor.
u8 R850_IQ(u8 tuner, R850_IMR_Point *out)
{
    if (!ValidTuner(tuner) || out == nullptr) {
        return 0;
    }
    SetField(tuner, 41, 7, 4, 15);
    if (WriteReg(tuner, 41) == 0) {
        return 0;
    }
    Points p{};
    u8 axis = 20;
    if (R850_IMR_Cross(tuner, &p, &axis) == 0) {
        return 0;
    }
    const u8 other = axis == 20 ? 21 : 20;
    R850_CompreCor(&p);
    // The five points keep the first register fixed and vary the other, so the walk that follows
    // has to run along the other register.
    if (R850_CompreStep(tuner, &p, axis) == 0 || R850_IQ_Tree5(tuner, axis, &p) == 0 ||
        R850_CompreStep(tuner, &p, other) == 0) {
        return 0;
    }
    R850_IMR_Point front = p[0];
    if (R850_IQ_Tree(tuner, other, AxisValue(front, other), AxisValue(front, axis), &p) == 0) {
        return 0;
    }
    R850_CompreCor(&p);
    R850_IMR_Point result = p[0];
    if (R850_Section(tuner, &result) == 0 || R850_IMR_Iqcap(tuner, &result) == 0) {
        return 0;
    }
    *out = result;
    // The result is already in *out; correction and capacitor bits are now cleared so the chip
    // does not keep them.
    Reg(tuner, 20) &= static_cast<u8>(~0x2F);
    if (WriteReg(tuner, 20) == 0) {
        return 0;
    }
    Reg(tuner, 21) &= static_cast<u8>(~0x2F);
    if (WriteReg(tuner, 21) == 0) {
        return 0;
    }
    SetField(tuner, 21, 7, 6, 0);
    return WriteReg(tuner, 21);
}

// Short search: grid and capacitor around a seed that should already be close. The seed is
// replaced on success alone, and registers 20 and 21 keep the last values tried.
u8 R850_F_IMR(u8 tuner, R850_IMR_Point *seed)
{
    if (!ValidTuner(tuner) || seed == nullptr) {
        return 0;
    }
    SetField(tuner, 41, 7, 4, 15);
    if (WriteReg(tuner, 41) == 0) {
        return 0;
    }
    R850_IMR_Point result = *seed;
    if (R850_Section(tuner, &result) == 0 || R850_IMR_Iqcap(tuner, &result) == 0) {
        return 0;
    }
    *seed = result;
    return 1;
}

// Calibrates one of ten points and stores the result. Points 0 to 4 and 5 to 9 share the same five
// test frequencies; side selects whether the oscillator sits above (1) or below the test signal.
u8 R850_IMR(u8 tuner, u8 point, u8 fullSearch, u8 side)
{
    if (!ValidTuner(tuner) || point >= 10) {
        return 0;
    }
    u32 c = 0;
    switch (R850_Xtal) {
    case 24000: c = 17; break;
    case 16000: c = 25; break;
    case 27000: c = 15; break;
    default: return 0;
    }
    State &s = St();
    // For a 24000 kHz crystal this is 17 * 24000 * 8 = 3264000; point 7 uses set 2, divides by 6
    // and tests at 544000 kHz.
    const u32 v = c * R850_Xtal * 8;
    struct PointSet {
        u32 div;
        u8 bits10, bits32;
    };
    static constexpr PointSet SETS[5] = {{24, 2, 2}, {10, 1, 1}, {6, 2, 0}, {4, 0, 0}, {16, 0, 2}};
    const PointSet ps = SETS[point % 5];
    const u32 f = v / ps.div;
    SetField(tuner, 36, 1, 0, ps.bits10);
    SetField(tuner, 36, 3, 2, ps.bits32);
    SetField(tuner, 35, 4, 0, c);
    SetField(tuner, 35, 6, 6, v < 3200000 ? 1 : 0);
    if (WriteReg(tuner, 35) == 0 || WriteReg(tuner, 36) == 0) {
        return 0;
    }
    const bool high = side == 1;
    const u32 lo = high ? f + IMR_IF_KHZ : f - IMR_IF_KHZ;
    if (R850_MUX(tuner, lo, f, NO_STANDARD) == 0) {
        return 0;
    }
    s.R850_IF_GOLOBAL = IMR_IF_KHZ;
    if (R850_PLL(tuner, lo, NO_STANDARD) == 0) {
        return 0;
    }
    SetField(tuner, 19, 4, 4, high ? 1 : 0);
    SetField(tuner, 19, 2, 0, s.R850_Mixer_Amp_LPF_IMR_CAL);
    if (WriteReg(tuner, 19) == 0) {
        return 0;
    }
    // Points 9 and 4 are the divide-by-16 set on either side, and they take 1 instead of 3 in
    // register 36.
    if (high) {
        SetField(tuner, 41, 3, 0, point == 9 ? 7 : 6);
        SetField(tuner, 36, 5, 4, point == 9 ? 1 : 3);
        if (WriteReg(tuner, 41) == 0 || WriteReg(tuner, 36) == 0) {
            return 0;
        }
    } else {
        SetField(tuner, 36, 5, 4, point == 4 ? 1 : 3);
        SetField(tuner, 41, 3, 0, 8);
        if (WriteReg(tuner, 36) == 0 || WriteReg(tuner, 41) == 0) {
            return 0;
        }
    }
    R850_IMR_Point result{};
    if (fullSearch == 1) {
        if (R850_IQ(tuner, &result) == 0) {
            return 0;
        }
    } else {
        // Picks the stored point to start from, which must have been calibrated before. With -1
        // the search starts from zero correction.
        s32 from = -1;
        if (high) {
            from = point == 6 ? 7 : (point == 5 || point == 9) ? 6 : -1;
        } else {
            from = (point == 1 || point == 3) ? 2 : (point == 0 || point == 4) ? 1 : -1;
        }
        if (from >= 0) {
            const R850_IMR_Point &seed = s.R850_IMR_Data[tuner][from];
            result.Corr21 = seed.Corr21;
            result.Corr20 = seed.Corr20;
            result.Level = seed.Level;
        }
        if (R850_F_IMR(tuner, &result) == 0) {
            return 0;
        }
    }
    s.R850_IMR_Data[tuner][point] = result;
    // A size above 6 marks the tuner as abnormal, but the result is still stored and reported as
    // success.
    if (Magnitude(result.Corr20) > 6 || Magnitude(result.Corr21) > 6) {
        s.R850_IMR_Abnormal[tuner] = 1;
    }
    return 1;
}

// Finds the filter code at which the level drops by more than gap * ADC_READ_COUNT. It returns 15
// if no code does, and 0 both for code 0 and for a failed step. R850_Cal_Prepare replaces the
// whole programmed register set, so earlier settings are gone afterwards.
u8 R850_Filt_Cal_ADC(u8 tuner, u32 calKHz, u8 bwClass, u8 gap)
{
    if (!ValidTuner(tuner)) {
        return 0;
    }
    State &s = St();
    if (R850_Cal_Prepare(tuner, 2) == 0) {
        return 0;
    }
    s.R850_IF_GOLOBAL = calKHz;
    // Oscillator and IF add up to 72000 kHz, so the signal stays put while the IF moves; 8500
    // below therefore goes with 63500.
    if (R850_PLL(tuner, 72000 - calKHz, NO_STANDARD) == 0) {
        return 0;
    }
    auto level = [tuner] {
        Sleep(FILTER_WAIT_MS);
        u8 l = 0;
        R850_Muti_Read(tuner, &l);
        return static_cast<u32>(l);
    };
    // Raises the gain code until the level is high enough for a drop to show; if it does not get
    // there, code 15 stays set.
    u32 l1 = 0;
    for (u8 g = 5; g <= 15; ++g) {
        SetField(tuner, 41, 7, 4, g);
        if (WriteReg(tuner, 41) == 0) {
            return 0;
        }
        l1 = level();
        if (l1 > 40 * ADC_READ_COUNT) {
            break;
        }
    }
    u32 l0 = 0;
    // From 10000 kHz up the reference is taken at 8500 instead of at filter code 0. If the
    // calibration frequency is already more than 8 below it, the search gives up.
    const bool wide = calKHz >= 10000;
    if (wide) {
        s.R850_IF_GOLOBAL = 8500;
        if (R850_PLL(tuner, 63500, NO_STANDARD) == 0) {
            return 0;
        }
        l0 = level();
        if (l1 + 8 < l0) {
            s.R850_Bandwidth = 0;
            s.R850_Lpf_Lsb = 0;
            return 0;
        }
        s.R850_IF_GOLOBAL = calKHz;
        if (R850_PLL(tuner, 72000 - calKHz, NO_STANDARD) == 0) {
            return 0;
        }
    }
    static constexpr u8 BANDWIDTHS[3] = {0, 2, 3};
    // Takes the first bandwidth whose codes 0 and 13 differ enough: levels 50 and 33 pass, 50 and
    // 34 do not. If none passes, the last one stays.
    for (u32 i = bwClass == 2 ? 1 : 0; i < 3; ++i) {
        s.R850_Bandwidth = BANDWIDTHS[i];
        SetField(tuner, 23, 6, 5, BANDWIDTHS[i]);
        SetField(tuner, 23, 4, 1, 0);
        if (WriteReg(tuner, 23) == 0) {
            return 0;
        }
        const u32 a = level();
        SetField(tuner, 23, 4, 1, 13);
        if (WriteReg(tuner, 23) == 0) {
            return 0;
        }
        const u32 b = level();
        if (b + BW_STEP_GAP < a) {
            break;
        }
    }
    u32 reference = l0;
    s32 found = -1;
    for (u8 k = 0; k <= 15; ++k) {
        SetField(tuner, 23, 4, 1, k);
        SetField(tuner, 23, 0, 0, 0);
        if (WriteReg(tuner, 23) == 0) {
            return 0;
        }
        const u32 l = level();
        if (k == 0 && !wide) {
            reference = l;
        }
        if (l + gap * ADC_READ_COUNT < reference) {
            found = k;
            break;
        }
    }
    if (found < 0) {
        return 15;
    }
    const u8 n = static_cast<u8>(found);
    if (n == 0) {
        return 0;
    }
    // Tries the half step below the code found: with 6 found, code 5 plus the low bit. If that
    // already cuts enough it is used, otherwise 6 with the low bit clear.
    SetField(tuner, 23, 4, 1, n - 1u);
    SetField(tuner, 23, 0, 0, 1);
    if (WriteReg(tuner, 23) == 0) {
        return 0;
    }
    if (level() + gap * ADC_READ_COUNT < reference) {
        s.R850_Lpf_Lsb = 1;
        return static_cast<u8>(n - 1);
    }
    s.R850_Lpf_Lsb = 0;
    return n;
}

// R850 tuner model of the simulated card.
#include "sim/i2c_r850.h"

#include "drivers/r850/r850_ops.h"
#include "drivers/r850/r850_regs.h"
#include "sim/profile.h"
#include "sim/rf_world.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

u8 Reverse(u8 b)
{
    u8 out = 0;
    for (u32 i = 0; i < 8; ++i) {
        if ((b >> i) & 1) {
            out = static_cast<u8>(out | (0x80 >> i));
        }
    }
    return out;
}

s32 Signed(u8 corr)
{
    const s32 mag = corr & 0x0F;
    return (corr & 0x20) != 0 ? -mag : mag;
}

// The standard code the card's driver tunes the R850 with for a carrier, and
// what its adapter adds to the tuner's estimate: the DVB-C/DTMB card's AVL6381
// (board value 0) or the AVL67X2 of the DVB-T/T2 card.
bool DriverStandard(const SimRfCarrier_st &c, bool avl6381, u32 *standard, s32 *added)
{
    *added = 0;
    if (avl6381) {
        *standard = c.standard == "dtmb" ? 27 : 23;
        return c.standard == "dvbc" || c.standard == "dtmb";
    }
    const u32 bw = c.bandwidthKHz <= 6000 ? 0 : c.bandwidthKHz <= 7000 ? 1 : 2;
    if (c.standard == "dvbt" || c.standard == "dvbt2") {
        *standard = (c.standard == "dvbt" ? 16 : 19) + bw;
        *added = bw == 2 ? 0 : 9;
    } else if (c.standard == "dvbc") {
        *standard = 23;
        *added = 16;
    } else if (c.standard == "j83b") {
        *standard = 25;
        *added = 20;
    } else if (c.standard == "isdbt") {
        *standard = 26;
        *added = 15;
    } else {
        return false;
    }
    return true;
}

}  // namespace

// The RF part of the driver's estimate (thousandths of a dB) for gain codes
// lna and g (RF, mixer and filter alike) at the tuned frequency, with the
// limits of the configuration registers as the driver applies them.
s32 SimI2cR850::RfPart(u8 lna, u8 g, u32 rfKHz) const
{
    using namespace r850;
    static constexpr u8 RF_LIMIT[4] = {15, 11, 13, 9};
    u8 rfc = std::min(g, RF_LIMIT[((regs[18] >> 2) & 1) * 2 + ((regs[16] >> 6) & 1)]);
    u8 mix = g;
    u8 x = (regs[25] >> 1) & 1;
    if (mix > 12 && x == 1) {
        x = mix;
    }
    mix = std::min(mix, static_cast<u8>((((regs[22] >> 6) & 3) + 3) * 2));
    const u8 filt = std::min(g, static_cast<u8>((regs[22] & 1) == 1 ? 15 : 13));
    const u32 band = rfKHz < 215000 ? 0 : rfKHz < 420000 ? 1 : rfKHz < 710000 ? 2 : 3;
    const u32 offsetIndex = rfKHz < 135000   ? 0
                            : rfKHz < 215000 ? 1
                            : rfKHz < 265000 ? 2
                            : rfKHz < 315000 ? 3
                            : rfKHz < 420000 ? 4
                            : rfKHz < 710000 ? 5
                                             : 6;
    s32 gLna = R850_LNA_Gain[band][lna];
    if (lna > 9) {
        const s64 offset = static_cast<s64>(rfKHz) - 50000;
        s64 i = offset / 10000 + (offset % 10000 > 4999 ? 1 : 0);
        gLna += R850_LNA_FreqComp[std::clamp<s64>(i, 0, 87)];
    }
    s32 gRf = R850_RF_Gain[rfc];
    if (rfKHz <= 300000) {
        gRf += rfc;
    } else if (rfKHz >= 600000) {
        gRf -= rfc;
    }
    s32 gMix = R850_Mixer_Gain[mix];
    if (x >= 2) {
        gMix += R850_Mixer_Gain[x] - R850_Mixer_Gain[12];
    }
    const s32 sum = gLna + gRf + gMix + filt * 153 / 10;
    return (R850_Band_Offset[offsetIndex] - static_cast<s16>(sum)) * 100;
}

// Gain codes and IF detector code whose estimate, with the driver's
// correction and its adapter's addition, reads the carrier's level back.
void SimI2cR850::Fit(double levelDbm, u32 rfKHz, u32 standard, s32 added, bool avl6381)
{
    const s32 correction = R850_LevelCorrection(rfKHz, standard, avl6381);
    const s32 target = static_cast<s32>(std::lround(levelDbm)) - correction - added;  // dB before both
    // Less signal, more gain; the IF detector makes up the rest (0 to 16 dB).
    s32 bestError = 1 << 30;
    for (u8 lna = 0; lna < 32; ++lna) {
        for (u8 g = 0; g < 16; ++g) {
            const s32 ifMilli = RfPart(lna, g, rfKHz) - 1000 * target;  // what 10 x the IF part must be
            const s32 error = std::abs(ifMilli - 8000);
            if (error < bestError) {
                bestError = error;
                fitLna = lna;
                fitGain = g;
            }
        }
    }
    const s32 rf = RfPart(fitLna, fitGain, rfKHz);
    s32 best = 1 << 30;
    for (u8 code = 0; code < 64; ++code) {
        const s32 e = rf - 10 * r850::R850_IF_Rssi_Table[code];
        const s32 error = std::abs(e - 1000 * target);
        if (error < best) {
            best = error;
            fitDetector = code;
        }
    }
}

SimI2cR850::SimI2cR850(u32 p) : port(p) {}

void SimI2cR850::Start(bool read)
{
    reading = read;
    phase = 0;
    if (read) {
        Refresh();
    }
}

bool SimI2cR850::Write(u8 byte)
{
    if (phase == 0) {
        pointer = byte;
    } else {
        const u32 reg = pointer + phase - 1;
        if (reg >= 8 && reg < regs.size()) {
            regs[reg] = byte;
            ++writes;
        }
    }
    ++phase;
    return true;
}

u8 SimI2cR850::Read()
{
    const u32 reg = phase++;
    return reg < regs.size() ? Reverse(regs[reg]) : 0;
}

u32 SimI2cR850::LoKHz() const
{
    const u32 n = 4u * (regs[27] & 0x7F) + (regs[30] & 3) + 13;
    const u32 s = static_cast<u32>(regs[29]) << 8 | regs[28];
    static constexpr u32 REF_DIV[4] = {1, 2, 2, 4};  // register 34 bits 1..0: 00, 01, 10, 11
    const double ref = static_cast<double>(SIM_R850_XTAL_KHZ) / REF_DIV[regs[34] & 3];
    const double vco = 2 * ref * n + 2 * ref * s / 65536.0;
    const u32 divider = OutputDivider();
    return divider == 0 ? 0 : static_cast<u32>(std::lround(vco / divider));
}

u32 SimI2cR850::OutputDivider() const
{
    const u32 field = (regs[30] >> 2) & 7;
    const u32 fromField = 2u << field;
    const u32 r46 = regs[46] & 3;
    const u32 r45 = (regs[45] >> 2) & 3;
    const u32 r32 = regs[32] & 3;
    const u32 r17 = regs[17] >> 7;
    // The settings' rows: 2 or 4; 8; 16; 32 and above (128 with field 0).
    if (r46 == 1 && r45 == 0 && r32 == 0 && r17 == 0) return fromField <= 4 ? fromField : 4;
    if (r46 == 2 && r45 == 1 && r32 == 1 && r17 == 1) return 8;
    if (r46 == 2 && r45 == 2 && r32 == 1 && r17 == 0) return 16;
    if (r46 == 2 && r45 == 3 && r32 == 1 && r17 == 0) return field == 0 ? 128 : fromField >= 32 ? fromField : 32;
    return 0;
}

u32 SimI2cR850::TunedKHz() const
{
    if ((regs[47] & 0x02) == 0 || (regs[27] & 0x7F) == 0) {
        return 0;
    }
    const u32 lo = LoKHz();
    if (lo <= SIM_R850_IF_KHZ) {
        return 0;
    }
    return (regs[19] & 0x10) != 0 ? lo + SIM_R850_IF_KHZ : lo - SIM_R850_IF_KHZ;
}

u8 SimI2cR850::Detector() const
{
    const s32 bowl = 2 * std::abs(Signed(regs[20]) - bestCorr20) +
                     2 * std::abs(Signed(regs[21]) - bestCorr21) +
                     std::abs(static_cast<s32>(regs[21] >> 6) - bestIqCap);
    const s32 filter = 45 - filterSlope * ((regs[23] >> 1) & 0x0F) - (filterSlope != 0 ? 2 : 0) * (regs[23] & 1);
    return static_cast<u8>(std::clamp(bowl + std::max(filter, 0), 0, 63));
}

void SimI2cR850::Refresh()
{
    regs[0] = identity;
    regs[1] = Detector();
    regs[2] = 0x40 + 55;
    const bool onIf = ((regs[22] >> 2) & 3) == 2 && (regs[18] & 0x20) != 0 && (regs[11] & 0x02) == 0;
    if (pinned) {
        regs[3] = pinned->lna;
        regs[4] = static_cast<u8>(pinned->mixer << 4 | pinned->rf);
        regs[5] = pinned->filter;
        if (onIf) {
            regs[1] = pinned->detector;
        }
        return;
    }
    const u32 tuned = TunedKHz();
    SimRfCarrier_st c{};
    const bool avl6381 = SimProfile_Get().card.boardValue == 0;
    u32 standard = 0;
    s32 added = 0;
    if (tuned != 0 && SimRf_Find(port, tuned, 3000, nullptr, &c) && DriverStandard(c, avl6381, &standard, &added)) {
        // The driver's own conversion gives the carrier's level back.
        Fit(c.levelDbm, tuned, standard, added, avl6381);
        regs[3] = fitLna;
        regs[4] = static_cast<u8>(fitGain << 4 | fitGain);
        regs[5] = fitGain;
        // The IF level read: detector on the IF (22[3:2] = 2, 18[5] = 1, 11[1] = 0).
        if (onIf) {
            regs[1] = fitDetector;
        }
        return;
    }
    // Without a carrier: less signal, more gain, all of it at the noise floor.
    const double share = std::clamp((5.0 - SIM_RF_NOISE_FLOOR_DBM) / 100.0, 0.0, 1.0);
    const u8 lna = static_cast<u8>(std::lround(share * 31));
    const u8 g = static_cast<u8>(std::lround(share * 15));
    regs[3] = lna;
    regs[4] = static_cast<u8>(g << 4 | g);
    regs[5] = g;
}

// R850 tuner model of the simulated card.
#include "sim/i2c_r850.h"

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

}  // namespace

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
    const u32 divider = 2u << ((regs[30] >> 2) & 7);
    return static_cast<u32>(std::lround(vco / divider));
}

u32 SimI2cR850::TunedKHz() const
{
    if ((regs[47] & 0x02) == 0 || (regs[27] & 0x7F) == 0) {
        return 0;
    }
    const u32 lo = LoKHz();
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
    const u32 tuned = TunedKHz();
    SimRfCarrier_st c{};
    double level = SIM_RF_NOISE_FLOOR_DBM;
    if (tuned != 0 && SimRf_Find(port, tuned, 3000, nullptr, &c)) {
        level = c.levelDbm;
    }
    // Less signal, more gain: 0 dB of gain at +5 dBm, all of it at -95 dBm.
    const double share = std::clamp((5.0 - level) / 100.0, 0.0, 1.0);
    const u8 lna = static_cast<u8>(std::lround(share * 31));
    const u8 g = static_cast<u8>(std::lround(share * 15));
    regs[3] = lna;
    regs[4] = static_cast<u8>(g << 4 | g);
    regs[5] = g;
}

// FREIA tuner model of the simulated card.
#include "sim/i2c_freia.h"

#include "sim/rf_world.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr u8 REG_CHIP_ID = 0x7F;
constexpr u8 REG_SELECT = 0x59;
constexpr u8 REG_AGC = 0x5B;
constexpr u8 REG_BLOCK_LAST = 0x78;
constexpr u8 REG_SLEEP_MARK = 0x3D;
constexpr u32 FIND_TOLERANCE_KHZ = 3000;

}  // namespace

SimI2cFreia::SimI2cFreia(u32 p) : SimI2cRegDevice(256), port(p) {}

u8 SimI2cFreia::AgcOf(double levelDbm)
{
    return static_cast<u8>(std::clamp(std::lround(2.0 * (levelDbm + 95.0)), 0L, 212L));
}

u32 SimI2cFreia::TunedKHz() const
{
    if (!tuned) {
        return 0;
    }
    return static_cast<u32>(regs[0x70]) | static_cast<u32>(regs[0x71]) << 8 | static_cast<u32>(regs[0x72] & 0x1F) << 16;
}

void SimI2cFreia::OnWrite(u8 reg, u8 value)
{
    regs[reg] = value;
    if (reg == REG_BLOCK_LAST) {
        tuned = true;
    } else if (reg == REG_SLEEP_MARK) {
        tuned = false;
    }
}

u8 SimI2cFreia::OnRead(u8 reg)
{
    switch (reg) {
    case REG_CHIP_ID:
        return chipId;
    case 0x1A:
    case 0x19:
        return 0;
    case REG_AGC: {
        if (agcScripted >= 0) {
            return static_cast<u8>(agcScripted);
        }
        SimRfCarrier_st c{};
        const u32 khz = TunedKHz();
        const double level = khz != 0 && SimRf_Find(port, khz, FIND_TOLERANCE_KHZ, nullptr, &c) ? c.levelDbm
                                                                                                : SIM_RF_NOISE_FLOOR_DBM;
        const u8 a = AgcOf(level);
        // A2, the wide-band detector, reads a little lower.
        return regs[REG_SELECT] == 0x05 ? a : static_cast<u8>(a > 4 ? a - 4 : 0);
    }
    default:
        return regs[reg];
    }
}

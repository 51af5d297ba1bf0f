// RDA5815M tuner model of the simulated card.
#include "sim/i2c_rda5815m.h"

namespace {

constexpr u8 REG_CONTROL = 0x04;
constexpr u8 REG_FREQ = 0x07;
constexpr u8 REG_FILTER = 0x0B;
constexpr u8 CONTROL_RESET = 0x04;
constexpr u8 CONTROL_RELEASE = 0x05;
constexpr u8 CONTROL_START = 0xC3;
constexpr u32 WORD_PER_MHZ = 77672;

}  // namespace

SimI2cRda5815m::SimI2cRda5815m() : SimI2cRegDevice(256) {}

bool SimI2cRda5815m::Write(u8 byte)
{
    if (!Reachable()) {
        ++refused;
        return false;
    }
    return SimI2cRegDevice::Write(byte);
}

u8 SimI2cRda5815m::Read()
{
    return Reachable() ? SimI2cRegDevice::Read() : 0xFF;
}

void SimI2cRda5815m::OnWrite(u8 reg, u8 value)
{
    SimI2cRegDevice::OnWrite(reg, value);
    const bool held = resetHeld;
    resetHeld = reg == REG_CONTROL && value == CONTROL_RESET;
    if (reg != REG_CONTROL) {
        return;
    }
    if (held && value == CONTROL_RELEASE) {
        ++initialisations;
    }
    // 0xC1 holds the PLL while the word is written, 0xC3 starts it.
    set = value == CONTROL_START;
}

u32 SimI2cRda5815m::TunedMHz() const
{
    if (!set) {
        return 0;
    }
    const u32 word = static_cast<u32>(regs[REG_FREQ]) << 24 | static_cast<u32>(regs[REG_FREQ + 1]) << 16 |
                     static_cast<u32>(regs[REG_FREQ + 2]) << 8 | regs[REG_FREQ + 3];
    // Rounded: the word is the frequency times a truncated constant.
    return (word + WORD_PER_MHZ / 2) / WORD_PER_MHZ;
}

u32 SimI2cRda5815m::BandwidthMHz() const
{
    return set ? regs[REG_FILTER] & 0x3Fu : 0;
}

// MxL608 tuner model of the simulated card.
#include "sim/i2c_mxl608.h"

#include "sim/rf_world.h"

#include <cmath>

namespace {

// Decodes tuner transfers into a two-page register file and derives status, frequency and power
// from it. A write either sets registers in sequence or, after the prefix 0xFB, selects the
// register that later reads return. Power is looked up from the simulated carrier at each read, so
// it follows the tuned registers.
constexpr u8 READ_PREFIX = 0xFB;

}  // namespace

SimI2cMxl608::SimI2cMxl608(u32 p) : port(p) {}

void SimI2cMxl608::Start(bool read)
{
    if (!read) {
        phase = 0;
    }
}

bool SimI2cMxl608::Write(u8 byte)
{
    if (phase == 0) {
        first = byte;
    } else if (first == READ_PREFIX && phase == 1) {
        readPointer = byte;
    } else if (first != READ_PREFIX) {
        // Register numbers count up from the first byte: 0x10, a, b stores a in 0x10 and b in
        // 0x11.
        WriteReg(static_cast<u8>(first + phase - 1), byte);
    }
    ++phase;
    return true;
}

u8 SimI2cMxl608::Read()
{
    return ReadReg(readPointer);
}

void SimI2cMxl608::WriteReg(u8 reg, u8 value)
{
    // Bit 0 of register 0 selects the page, and register 0 itself is shared by both pages.
    const u8 page = regs[0][0] & 1;
    if (reg == 0) {
        regs[0][0] = value;
        return;
    }
    regs[page][reg] = value;
    if (page != 0) {
        return;
    }
    if (reg == 0x12) {
        tuning = value == 1;
    } else if (reg == 0xFF) {
        regs = {};
        tuning = false;
    }
}

u8 SimI2cMxl608::ReadReg(u8 reg) const
{
    const u8 page = regs[0][0] & 1;
    if (page == 0 && reg != 0) {
        switch (reg) {
        case 0x18:
            return SIM_MXL608_CHIP_ID;
        case 0x2B:
            return tuning ? 3 : 0;
        case 0x1D:
        case 0x1E: {
            const s32 quarter = static_cast<s32>(std::lround(PowerDbm() * 4));
            // Quarter dB in 10-bit two's complement: -60 dBm is -240, or 0x310, read as 0x10 and
            // 0x03.
            const u32 raw = static_cast<u32>(quarter) & 0x3FF;
            return reg == 0x1D ? static_cast<u8>(raw & 0xFF) : static_cast<u8>(raw >> 8);
        }
        default:
            break;
        }
    }
    return regs[page][reg];
}

u32 SimI2cMxl608::TunedKHz() const
{
    if (!tuning) {
        return 0;
    }
    const u32 code = static_cast<u32>(regs[0][0x11]) << 8 | regs[0][0x10];
    // The code counts 1/64 MHz: 0x2C40 is 11328, giving 177000 kHz.
    return code * 1000 / 64;
}

double SimI2cMxl608::PowerDbm() const
{
    const u32 tuned = TunedKHz();
    SimRfCarrier_st c{};
    if (tuned != 0 && SimRf_Find(port, tuned, 3000, nullptr, &c)) {
        return boardPath != nullptr ? boardPath(c.levelDbm) : c.levelDbm;
    }
    return SIM_RF_NOISE_FLOOR_DBM;
}

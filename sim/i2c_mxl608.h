#pragma once
// MxL608 tuner model: behind a demodulator's gate at 0x60. A read is a write
// {0xFB, register} and then one byte; register 0 selects page 0 or 1. The
// tuned frequency is the code in 0x10/0x11 (1/64 MHz) once 0x12 = 1 started
// the tune; 0x2B then reads 3 (both synthesizers locked). 0x1D/0x1E carry
// the input power of the carrier there (quarter dB, 10-bit two's
// complement), the noise floor when there is none.
#include "core/types.h"
#include "sim/i2c_sim.h"

#include <array>

constexpr u8 SIM_MXL608_ADDRESS = 0x60;
constexpr u8 SIM_MXL608_CHIP_ID = 0x02;

struct SimI2cMxl608 : SimI2cDevice {
    explicit SimI2cMxl608(u32 port);
    void Start(bool read) override;
    bool Write(u8 byte) override;
    u8 Read() override;
    // kHz; 0 before a tune was started.
    u32 TunedKHz() const;
    u8 Reg(u8 page, u8 reg) const { return regs[page & 1][reg]; }
    // The power the model reports, dBm.
    double PowerDbm() const;

    u32 port;
    // The board's path from the input to this tuner: the level the tuner
    // measures for a carrier's level; none: the carrier's own level.
    double (*boardPath)(double levelDbm) = nullptr;
    std::array<std::array<u8, 256>, 2> regs{};
    bool tuning = false;
    u8 first = 0;
    u32 phase = 0;
    u8 readPointer = 0;

private:
    void WriteReg(u8 reg, u8 value);
    u8 ReadReg(u8 reg) const;
};

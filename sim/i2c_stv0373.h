#pragma once
// STV0373 8VSB demodulator model of the ATSC card below hardware version 2:
// 0x0C on ports 0 and 2, 0x0D on ports 1 and 3 (8-bit register pointer,
// auto-increment), with its MxL608 at 0x60 on the sub-bus behind its gate
// (register 0x01 bit 7). Registers power up with the chip's known defaults.
// The pulse of 0x53 bit 7 (1, then 0) starts an acquisition: with the tuner
// on an "atsc" carrier 0x64 reads 0x5B, without one the AGC reads 2047.
// While locked, C/N (0x82/0x83), the error count (0xD1/0xD2) and the NCO
// error (0x44..0x46) follow the carrier; the lock goes when the carrier
// does, or after k reads of 0x64 with the address's lock-lost fault. A port's
// bit of FPGA register 17 taken low resets its demodulator and tuner.
#include "core/types.h"
#include "sim/i2c_mxl608.h"
#include "sim/i2c_sim.h"
#include "sim/rf_world.h"

#include <memory>

constexpr u32 SIM_STV0373_PORTS = 4;
constexpr u32 SIM_STV0373_PULL_IN_KHZ = 200;  // the carrier loop's range
constexpr u32 SIM_STV0373_AGC_SATURATED = 2047;
constexpr u32 SIM_STV0373_AGC_NOMINAL = 1000;

struct SimI2cStv0373 : SimI2cRegDevice, SimI2cGate {
    SimI2cStv0373(u32 port, u32 bus);
    u8 OnRead(u8 reg) override;
    void OnWrite(u8 reg, u8 value) override;
    bool GateOpen() const override { return (regs[0x01] & 0x80) != 0; }
    bool Locked() const { return locked; }
    // Power-up state.
    void Reset();

    u32 port;
    u32 bus;
    bool locked = false;
    u32 acquisitions = 0;
    u32 statusReads = 0;  // reads of 0x64 since the last acquisition
    s32 offsetHz = 0;     // carrier less tuned frequency
    SimRfCarrier_st carrier{};
    std::shared_ptr<SimI2cMxl608> tuner;
    // Tests of the driver's maps: the C/N reading's figure is the carrier's
    // C/N in tenths, so figures beyond the map reach it too (the card's own
    // readings land on the map's C/N, 14 to 52 dB). Unset the tuner's
    // boardPath as well to give the map any tuner power.
    bool rawFigures = false;

private:
    void Acquire();
    void Track();
    bool CarrierAtTuner(SimRfCarrier_st *out) const;
};

u32 SimI2cStv0373_Bus(u8 port);
u8 SimI2cStv0373_Address(u8 port);
// On the 8VSB card (board value 4) with hardware version pins below 2,
// attaches every port's demodulator and tuner. Called after SimI2c_Reset.
void SimI2cStv0373_Attach();
// One port's chips whatever the card (tests); 1 for a bad port.
u32 SimI2cStv0373_AttachPort(u8 port);
std::shared_ptr<SimI2cStv0373> SimI2cStv0373_Demod(u8 port);
// Back to the power-up state (the port's reset line); no-op without a model.
void SimI2cStv0373_ResetPort(u8 port);

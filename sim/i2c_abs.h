#pragma once
// Models of the ABS-S front end of each port on the simulated I2C: the
// demodulator at 0x76 (two-byte register addresses, high byte 0) and the
// tuner at 0x0C, whose bytes are refused while the demodulator's gate is
// closed. The demodulator acquires at the end of its soft reset when the
// tuner sits on the port's signal and the symbol rate matches; register 16
// then reads 0x60, else 0x40. Signals come from the profile's "abs_signal"
// (up to four carriers a port).
#include "core/types.h"
#include "sim/i2c_rda5815m.h"
#include "sim/i2c_sim.h"

#include <memory>
#include <vector>

constexpr u8 SIM_ABS_DEMOD_ADDRESS = 0x76;
constexpr u8 SIM_ABS_TUNER_ADDRESS = SIM_RDA5815M_ADDRESS;
constexpr u32 SIM_ABS_PORTS = 2;
constexpr u32 SIM_ABS_FREQUENCY_TOLERANCE_KHZ = 2000;  // the demodulator's carrier search range
constexpr u32 SIM_ABS_CARRIERS = 4;                    // at one input

// The carrier at a port's input: intermediate frequency and symbol rate.
struct SimAbsSignal_st {
    bool on;
    u32 frequencyKHz;
    u32 symbolRate;  // kS/s
};

// The tuner behind the demodulator's gate.
using SimI2cAbsTuner = SimI2cRda5815m;

struct SimI2cAbsDemod : SimI2cDevice {
    SimI2cAbsDemod();
    void Start(bool read) override;
    bool Write(u8 byte) override;
    u8 Read() override;
    bool GateOpen() const;
    bool Locked() const { return locked; }
    // The symbol rate in registers 56..59, S/s.
    u32 SymbolRate() const;
    std::array<u8, 256> regs{};
    u16 pointer = 0;
    u32 addressBytes = 0;  // register-address bytes seen since the write start
    bool locked = false;
    std::vector<SimAbsSignal_st> signals;  // the carriers at the input
    std::shared_ptr<SimI2cAbsTuner> tuner;

private:
    void OnWrite(u8 reg, u8 value);
    void Acquire();
};

// The bus of a port's front end: bus 1 for port 0, bus 0 for the others.
u32 SimI2cAbs_Bus(u8 port);
// On the ABS-S card (board value 6) attaches both ports' chips with the
// profile's signals; other cards get none. Called after SimI2c_Reset.
void SimI2cAbs_Attach();
// Attaches one port's chips whatever the card (tests); 1 for a bad port.
u32 SimI2cAbs_AttachPort(u8 port);
// Null when the port has no model.
std::shared_ptr<SimI2cAbsDemod> SimI2cAbs_Demod(u8 port);
// The port's one carrier, replacing the ones it had; 1 when the port has no model.
u32 SimI2cAbs_SetSignal(u8 port, const SimAbsSignal_st &signal);

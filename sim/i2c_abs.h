#pragma once
// Models of the ABS-S front end of each port on the simulated I2C: the
// demodulator at 0x76 (two-byte register addresses, high byte 0) and the
// tuner at 0x0C, whose bytes are refused while the demodulator's gate is
// closed. The demodulator acquires at the end of its soft reset when the
// tuner sits on one of the port's carriers and the symbol rate matches;
// register 16 then reads 0x60, else 0x40, and the mode, SNR, field strength
// and LDPC error registers follow that carrier. On the card the carriers are
// the port's "abss" carriers of the RF world ("rf_inputs", or the running
// card's RF world file); a read of register 16 drops the lock once the
// carrier has left the world.
#include "core/types.h"
#include "sim/i2c_rda5815m.h"
#include "sim/i2c_sim.h"

#include <array>
#include <memory>
#include <vector>

constexpr u8 SIM_ABS_DEMOD_ADDRESS = 0x76;
constexpr u8 SIM_ABS_TUNER_ADDRESS = SIM_RDA5815M_ADDRESS;
constexpr u32 SIM_ABS_PORTS = 2;
constexpr u32 SIM_ABS_FREQUENCY_TOLERANCE_KHZ = 2000;  // the demodulator's carrier search range

// A carrier at a port's input as the demodulator reports it.
struct SimAbsCarrier_st {
    u32 frequencyKHz;  // intermediate frequency at the input
    u32 symbolRate;    // kS/s
    u8 mode;           // registers 1 and 3: code rate bits 5..2, constellation bits 1..0
    u16 snr;           // SNR measure v of 102:101 (SNR = 10 log10(8192 / v))
    u16 strength;      // field strength of 72:73, 12 bits
    u16 ldpcErrors;    // LDPC error count of 162:161, of 4096, 12 bits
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
    std::vector<SimAbsCarrier_st> carriers;  // the carriers at the input (set directly when rfPort < 0)
    std::shared_ptr<SimI2cAbsTuner> tuner;
    int rfPort = -1;  // >= 0: carriers from that port of the RF world, and the port's feed gated by the lock

private:
    void OnWrite(u8 reg, u8 value);
    void Acquire();
    void Unlock();
    bool CarrierStays() const;
    SimAbsCarrier_st lockedCarrier{};
};

// The bus of a port's front end: bus 1 for port 0, bus 0 for the others.
u32 SimI2cAbs_Bus(u8 port);
// On the ABS-S card (board value 6) attaches both ports' chips; when the RF
// world holds carriers they take theirs from it. Other cards get none.
// Called after SimI2c_Reset and the RF world's load.
void SimI2cAbs_Attach();
// Attaches one port's chips whatever the card (tests); fromRfWorld: they take
// the port's carriers from the RF world. 1 for a bad port.
u32 SimI2cAbs_AttachPort(u8 port, bool fromRfWorld = false);
// Null when the port has no model.
std::shared_ptr<SimI2cAbsDemod> SimI2cAbs_Demod(u8 port);
// A port's ABS-S carriers of the RF world as the demodulator reports them:
// the code rate ("1/2", "3/5", "2/3", "3/4", "4/5", "5/6", "13/15", "9/10";
// 3/4 when none is named) and "qpsk" or "8psk", the SNR measure nearest the
// carrier's C/N, ten times its level in dBuV (dBm + 108) as field strength,
// its BER as LDPC errors of 4096.
std::vector<SimAbsCarrier_st> SimI2cAbs_WorldCarriers(u32 port);

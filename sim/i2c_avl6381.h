#pragma once
// AVL6381 demodulator model on the sparse Availink memory: it answers its
// chip identifier at 0x108004 (6, or 14 for the freeze variant) and, when
// the processor hold 0x110840 goes from 1 to 0 with the signature block of a
// downloaded image in memory (magic 0x41564C36, then the standard) at
// 0x2FFF00, reports the firmware running: 0xA0 = 0x5AA57FF7 and 0x200 = the
// standard. Without it the chip never becomes ready. The mailbox 0x204 takes
// a command in its top byte and is cleared at once (stuck: never cleared).
//
// Behind its gate (0x11801C = 7) sits the port's tuner model. Commands 2 and
// 12 acquire: with the tuner on a carrier of the configured standard (16-bit
// 0x2D0000: 0 "dtmb", 1 "dvbc") DTMB 0xA6 = 1 or DVB-C 0x1A4 = 0x115; without
// one the no-signal registers (0x146 = 4, 0x1B8 = 1). Command 3 halts and
// unlocks. While locked, SNR, QAM mode, error counters and the carrier
// offset (0x5D8 handshake) follow the carrier; the lock goes with it.
#include "core/types.h"
#include "sim/i2c_avlmem.h"
#include "sim/i2c_mxl608.h"
#include "sim/i2c_r850.h"
#include "sim/i2c_sim.h"
#include "sim/rf_world.h"

#include <memory>
#include <vector>

constexpr u32 SIM_AVL6381_CHIP_ID = 6;
constexpr u32 SIM_AVL6381_CHIP_ID_FREEZE = 14;
constexpr u32 SIM_AVL6381_SIGNATURE = 0x2FFF00;
constexpr u32 SIM_AVL6381_MAGIC = 0x41564C36;

struct SimI2cAvl6381 : SimI2cAvlMemory, SimI2cGate {
    explicit SimI2cAvl6381(u32 chipId = SIM_AVL6381_CHIP_ID, u32 port = 0, u32 bus = 1);
    void OnWrite(u32 address, u8 value) override;
    u8 OnRead(u32 address) override;
    bool GateOpen() const override { return Peek32(0x11801C) == 7; }
    bool Running() const { return Peek32(0xA0) == 0x5AA57FF7; }
    bool Locked() const { return locked; }

    std::vector<u8> commands;  // mailbox commands in order
    bool mailboxStuck = false;
    u32 boots = 0;
    u32 port;
    u32 bus;
    bool locked = false;
    SimRfCarrier_st carrier{};
    std::shared_ptr<SimI2cMxl608> tuner;  // one of the two tuners
    std::shared_ptr<SimI2cR850> r850;
    // The frequency the port's tuner is on, kHz; 0 when not tuned.
    u32 TunerKHz() const;

private:
    void Command(u8 code);
    void Acquire();
    void Publish();
    bool CarrierAtTuner(SimRfCarrier_st *out) const;
    u32 holdBefore = 0;
    u32 gateBefore = 0;
};

// The DVB-C/DTMB card (board value 0): an AVL6381 with an MxL608 behind it on
// every port, 0x15 on ports 0 and 2, 0x14 on ports 1 and 3. After SimI2c_Reset.
void SimI2cAvl6381_Attach();
// withR850: an R850 sits behind the gate instead of the MxL608.
u32 SimI2cAvl6381_AttachPort(u8 port, u32 chipId = SIM_AVL6381_CHIP_ID, bool withR850 = false);
std::shared_ptr<SimI2cAvl6381> SimI2cAvl6381_Demod(u8 port);

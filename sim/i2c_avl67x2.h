#pragma once
// AVL67X2 demodulator model on the boot-loader personality: family
// 0x67820000, chip id 1023 at 0x100120. Once a patch has run, the running
// standard is the 32-bit 0x224 and the clocks read: core 0x2A0 300 MHz, ADC
// 0x604 / 0x608 30 MHz, output 0x66C / 0x7F0 27 MHz.
//
// Behind its repeater (0x11801C = 7) sits the port's R850. The acquire
// command (2) locks on a carrier of the running standard at the tuner:
// DVB-C 0x404 low byte 0x15 ("dvbc" for annex 0 at 0x617, "j83b" for 1);
// DVB-T/T2 by 0x66B (4 and 5 any DVB-T/T2 carrier, 2 base, 3 lite profile)
// and, outside a scan (0x654 = 0), the DVB-T priority 0x66A (the low one
// only on a hierarchical carrier) or the DVB-T2 PLP 0x657 (an absent PLP
// never locks): 0x4D2 = 1 with the received type in 0x4D0; ISDB-T 0x4CE = 1.
// Signal detection 0x550, SNR, TPS, L1, the PLP table (0x432, 0x2912B4,
// 0x533), TMCC and the error counters follow the carrier; the halt (3)
// unlocks and the lock goes with the carrier.
#include "core/types.h"
#include "sim/i2c_avlboot.h"
#include "sim/i2c_r850.h"
#include "sim/rf_world.h"

#include <memory>

constexpr u32 SIM_AVL67X2_FAMILY = 0x67820000;
constexpr u32 SIM_AVL67X2_CHIP_ID = 1023;
constexpr u32 SIM_AVL67X2_TMCC = 0x27C000;
constexpr u32 SIM_AVL67X2_BYTES = 1000000;
constexpr u32 SIM_AVL67X2_PACKETS = 100000;

struct SimI2cAvl67x2 : SimI2cAvlBoot, SimI2cGate {
    SimI2cAvl67x2(u32 port, u32 bus);
    void OnWrite(u32 address, u8 value) override;
    u8 OnRead(u32 address) override;
    bool GateOpen() const override { return Peek32(0x11801C) == 7; }
    u32 Running() const { return Peek32(0x224); }

    u32 port;
    u32 bus;
    bool locked = false;
    u32 boots = 0;
    u32 acquires = 0;
    SimRfCarrier_st carrier{};
    std::shared_ptr<SimI2cR850> r850;

private:
    void Command(u8 code);
    void Acquire();
    void Unlock();
    bool CarrierAtTuner(SimRfCarrier_st *out) const;
    bool FitsDvbtx(const SimRfCarrier_st &c, u32 *profile) const;
    void PublishDvbtx(u32 profile);
    void PublishCounters();
    u32 entriesSeen = 0;
    u32 gateBefore = 0;
};

// The DVB-T/T2 card (board value 3) whose chips answer 1023 ("card"
// "tx_chip_id" 1023): an AVL67X2 with an R850 behind it on every port,
// 0x15 on ports 0 and 2, 0x14 on ports 1 and 3. After SimI2c_Reset.
void SimI2cAvl67x2_Attach();
u32 SimI2cAvl67x2_AttachPort(u8 port);
std::shared_ptr<SimI2cAvl67x2> SimI2cAvl67x2_Demod(u8 port);

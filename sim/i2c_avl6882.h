#pragma once
// AVL6882 demodulator model on the boot-loader personality: family
// 0x68624955, chip id 11 at 0x108000 (14 for the AVL6762). A write of 1 to
// the core reset 0x110010 stops the firmware until the next patch boots it.
// Behind its gate (0x11801C = 7) sits the port's MxL608. Receiver command 2
// acquires on a carrier of the running standard at the tuner: DVB-C
// (0x617: 1 "j83b", 0 "dvbc") 0x404 = 0x15; DVB-T/T2 ("dvbt", "dvbt2" by
// the acquire code 0xA6B, PLP 0xA57 when not scanning) 0x8D0 standard and
// 0x8D2 = 1; ISDB-T ("isdbt") 0x8CE = 1; a carrier that comes later while
// acquiring locks at the next lock read. Command 3 halts and unlocks. The
// signal detection word 0x950, SNR, PLP list (0x832, 0x2912B4, 0x933),
// TPS, L1, TMCC, AGC and the error counters follow the carrier; the lock
// goes with it. An SNR request (0x680 written non-zero) reads pending for
// 100 ms of the timer clock, then finished. The lock-lost fault drops the lock (and the
// acquisition) after its count of lock and detection reads. DVB-S/S2 and DiSEqC writes are kept; every
// DiSEqC transmission reads finished.
#include "core/types.h"
#include "sim/i2c_avlboot.h"
#include "sim/i2c_mxl608.h"
#include "sim/i2c_sim.h"
#include "sim/rf_world.h"

#include <memory>

constexpr u32 SIM_AVL6882_FAMILY = 0x68624955;
constexpr u32 SIM_AVL6882_CHIP_ID = 11;
constexpr u32 SIM_AVL6762_CHIP_ID = 14;
constexpr u32 SIM_AVL6882_TMCC = 0x2A0000;

struct SimI2cAvl6882 : SimI2cAvlBoot, SimI2cGate {
    SimI2cAvl6882(u32 chipId, u32 port, u32 bus);
    void OnWrite(u32 address, u8 value) override;
    u8 OnRead(u32 address) override;
    bool Write(u8 byte) override;
    bool GateOpen() const override { return Peek32(0x11801C) == 7; }
    bool Running() const { return Peek32(0xA0) == SIM_AVLBOOT_RUNNING; }
    u32 RunningStandard() const { return Peek(0x224); }

    u32 port;
    u32 bus;
    bool locked = false;
    bool acquiring = false;  // from command 2 to command 3: a carrier that comes is locked
    u32 lockReads = 0;       // lock and detection reads since the last acquisition
    u32 boots = 0;
    u32 snrRequestedMs = 0;  // timer clock of the last SNR request
    bool refuseChipId = false;  // the address of the chip-id word is not acknowledged
    SimRfCarrier_st carrier{};
    std::shared_ptr<SimI2cMxl608> tuner;

private:
    void Command(u8 code);
    void Acquire();
    void Publish();
    void StopFirmware();
    bool CarrierAtTuner(SimRfCarrier_st *out) const;
    bool Acquires(const SimRfCarrier_st &c) const;
    u32 profile = 0;  // DVB-T2 profile of the last acquisition
    u32 gateBefore = 0;
};

// Board values 3 (unless "tx_chip_id" is 1023) and 5: an AVL6882 with an
// MxL608 on every port, 0x15 on ports 0 and 2, 0x14 on 1 and 3.
void SimI2cAvl6882_Attach();
u32 SimI2cAvl6882_AttachPort(u8 port, u32 chipId = SIM_AVL6882_CHIP_ID);
std::shared_ptr<SimI2cAvl6882> SimI2cAvl6882_Demod(u8 port);

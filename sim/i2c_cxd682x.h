#pragma once
// CXD682x demodulator model of the ATSC card from hardware version 2: four
// 7-bit addresses per port (ports 0/2: demodulator 0x64, system 0x66, ATSC
// core 0x44, monitor 0x10; ports 1/3: 0x6C, 0x6E, 0x4C, 0x18), register 0x00
// of each selecting its bank, every bank stored. S 00:FB/FD give the chip id
// (412 unless set); S 0x08 bit 0 is the gate to its FREIA at 0x60. The core
// takes six-byte commands at 0x0A and answers the read of 0x0A with byte 0 =
// 0x70, byte 5 the command echoed and byte 1 a read value; a muted core never
// answers. The soft reset of a tune end acquires the carrier at the FREIA's
// frequency: on an "atsc" carrier the lock flags (M 0D:86 bit 0, 09:62 bits
// 4 and 6, 0F:11 bit 0) rise after the carrier's lockDelay reads of 0F:11;
// the sleep sequence (S 00:17 = 1) and a vanished carrier clear them. IF AGC,
// offsets, error counters, SNR and packet error follow the carrier.
#include "core/types.h"
#include "sim/i2c_freia.h"
#include "sim/i2c_sim.h"
#include "sim/rf_world.h"

#include <array>
#include <memory>
#include <vector>

constexpr u32 SIM_CXD682X_PORTS = 4;
constexpr u32 SIM_CXD682X_CHIP_ID = 412;
constexpr u32 SIM_CXD682X_BLOCKS = 10000;  // Reed-Solomon blocks a counter period holds
constexpr u32 SIM_CXD682X_PULL_IN_KHZ = 200;

enum SimCxd682xBlock_en : u32 { SIM_CXD_DEMOD = 0, SIM_CXD_SYSTEM = 1, SIM_CXD_CORE = 2, SIM_CXD_MONITOR = 3 };

struct SimI2cCxd682x;

// One of the chip's four addresses.
struct SimI2cCxd682xAddress : SimI2cDevice {
    SimI2cCxd682xAddress(SimI2cCxd682x *chip, SimCxd682xBlock_en block) : chip(chip), block(block) {}
    void Start(bool read) override;
    bool Write(u8 byte) override;
    u8 Read() override;
    void Stop() override;
    SimI2cCxd682x *chip;
    SimCxd682xBlock_en block;
    u8 pointer = 0;
    bool expectPointer = false;
    std::vector<u8> written;  // bytes of the write in progress after the pointer
};

struct SimI2cCxd682x : SimI2cGate {
    SimI2cCxd682x(u32 port, u32 bus);
    bool GateOpen() const override;
    u8 Reg(SimCxd682xBlock_en block, u8 bank, u8 reg) const { return regs[block][bank][reg]; }
    u8 Core(u8 bank, u8 reg) const { return core[bank][reg]; }
    bool Locked() const { return locked; }

    u8 OnRead(SimCxd682xBlock_en block, u8 reg);
    void OnWrite(SimCxd682xBlock_en block, u8 reg, u8 value);
    void OnCommand(const std::vector<u8> &command);

    u32 port;
    u32 bus;
    u32 chipId = SIM_CXD682X_CHIP_ID;
    bool mailboxMute = false;
    // Tests: the core answers every command with this reply instead.
    bool replyScripted = false;
    std::array<u8, 6> scriptedReply{};
    // Tests: the monitor block reads its stored registers as written.
    bool monitorScripted = false;
    u32 commands = 0;  // mailbox commands taken
    std::array<std::array<std::array<u8, 256>, 256>, 4> regs{};
    std::array<u8, 4> bank{};
    std::array<std::array<u8, 256>, 256> core{};
    std::array<u8, 6> reply{};
    bool locked = false;
    u32 lockReads = 0;
    SimRfCarrier_st carrier{};
    std::shared_ptr<SimI2cFreia> tuner;
    std::array<std::shared_ptr<SimI2cCxd682xAddress>, 4> addresses;

private:
    void Acquire();
    void Track();
    bool Visible() const { return locked && lockReads > carrier.lockDelay; }
    u8 Monitor(u8 reg);
};

u32 SimI2cCxd682x_Bus(u8 port);
// The 7-bit address of a block of a port's chip.
u8 SimI2cCxd682x_Address(u8 port, SimCxd682xBlock_en block);
// On the 8VSB card (board value 4) with hardware version pins 2 or more,
// attaches every port's chip and tuner. Called after SimI2c_Reset.
void SimI2cCxd682x_Attach();
// One port's chips whatever the card (tests); 1 for a bad port.
u32 SimI2cCxd682x_AttachPort(u8 port);
std::shared_ptr<SimI2cCxd682x> SimI2cCxd682x_Chip(u8 port);

// AVL6381 demodulator model of the simulated card.
#include "sim/i2c_avl6381.h"

#include "sim/profile.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

constexpr u32 REG_HOLD = 0x110840;
constexpr u32 REG_MAILBOX = 0x204;
constexpr u32 REG_BOOT_STATUS = 0xA0;
constexpr u32 REG_FW_MODE = 0x200;
constexpr u32 REG_GATE = 0x11801C;
constexpr u32 REG_CONFIGURED_MODE = 0x2D0000;
constexpr u32 REG_OFFSET_REQUEST = 0x5D8;
constexpr u32 BOOT_RUNNING = 0x5AA57FF7;
constexpr u32 PULL_IN_KHZ = 300;
constexpr u32 DVBC_BOARD_VALUE = 0;
constexpr u32 PORTS = 4;
constexpr u32 BYTES_COUNTED = 1000000;
constexpr u32 PACKETS_COUNTED = 100000;

u32 QamCode(const std::string &modulation)
{
    // Takes the number after the prefix: "qam256" gives 256. A name without the prefix counts as
    // 64.
    const u32 order = modulation.rfind("qam", 0) == 0 ? static_cast<u32>(std::atoi(modulation.c_str() + 3)) : 64;
    switch (order) {
    case 16: return 0;
    case 32: return 1;
    case 128: return 3;
    case 256: return 4;
    // 64 and any order not listed give code 2.
    default: return 2;
    }
}

// The DTMB signal information words 0xA8 and 0xAC of a carrier: header mode
// PN420 (the RF world names none), multi-carrier, interleave 720; code rate
// 2/5, 3/5 (also when none is named) or 4/5; 4, 16, 32 or 64 QAM, "qam4nr"
// the NR mapping.
void DtmbInfo(const SimRfCarrier_st &c, u32 *a8, u32 *ac)
{
    // Code rate "4/5" with "qam16" gives 0x01000201 and 1; "qam4nr" gives 0x100 in the second
    // word. A modulation not listed counts as 64 QAM, code 3.
    const u32 rate = c.codeRate == "2/5" ? 0 : c.codeRate == "4/5" ? 2 : 1;
    const std::string &m = c.modulation;
    const u32 modulation = m == "qam4" || m == "qam4nr" ? 0 : m == "qam16" ? 1 : m == "qam32" ? 2 : 3;
    *a8 = 1u << 24 | rate << 8 | 1u;
    *ac = (m == "qam4nr" ? 1u << 8 : 0u) | modulation;
}

}  // namespace

SimI2cAvl6381::SimI2cAvl6381(u32 chipId, u32 p, u32 b) : port(p), bus(b)
{
    Poke32(0x108004, chipId);
    Poke32(0x40000, 0x01020003);
    // The processor starts held, because OnWrite() boots the firmware only on a change of this
    // word from 1 to 0.
    Poke32(REG_HOLD, 1);
}

u32 SimI2cAvl6381::TunerKHz() const
{
    // The R850 goes first when both are set; 0 means no tuner, which CarrierAtTuner() takes as no
    // carrier.
    return r850 ? r850->TunedKHz() : tuner ? tuner->TunedKHz() : 0;
}

bool SimI2cAvl6381::CarrierAtTuner(SimRfCarrier_st *out) const
{
    const u32 tuned = TunerKHz();
    // Mode 1 looks for cable carriers; any other value, also the 0 before configuration, looks for
    // DTMB.
    const char *standard = Peek16(REG_CONFIGURED_MODE) == 1 ? "dvbc" : "dtmb";
    return tuned != 0 && SimRf_Find(port, tuned, PULL_IN_KHZ, standard, out);
}

// Copies locked and carrier into the registers the host reads and into the RF world. It has to run
// after every change of either, or they disagree.
void SimI2cAvl6381::Publish()
{
    const bool dvbc = Peek16(REG_CONFIGURED_MODE) == 1;
    SimRf_SetDemodLocked(port, locked);
    // Only the lock words are cleared; signal quality and counters keep their last values.
    if (!locked) {
        Poke(0xA6, 0);
        Poke32(0x1A4, 0);
        return;
    }
    if (dvbc) {
        Poke32(0x1A4, 0x115);
        Poke32(0x584, QamCode(carrier.modulation));
        // In 0.01 dB, high byte first: 35.5 dB is 3550, stored as 0x0D and 0xDE.
        const u32 snr = static_cast<u32>(std::lround(carrier.snrDb * 100));
        Poke(0x1AE, static_cast<u8>(snr >> 8));
        Poke(0x1AF, static_cast<u8>(snr));
    } else {
        Poke(0xA6, 1);
        const u32 snr = static_cast<u32>(std::lround(carrier.snrDb * 100));
        Poke(0x11C, static_cast<u8>(snr >> 8));
        Poke(0x11D, static_cast<u8>(snr));
        u32 a8 = 0;
        u32 ac = 0;
        DtmbInfo(carrier, &a8, &ac);
        Poke32(0xA8, a8);
        Poke32(0xAC, ac);
    }
    Poke32(0x14910C, BYTES_COUNTED);
    // The totals are fixed and the errors scaled to them. The bit errors count 8 bits a byte: a
    // rate of 0.000001 over 1,000,000 bytes gives 8.
    Poke32(0x149108, static_cast<u32>(std::lround(carrier.ber * BYTES_COUNTED * 8.0)));
    Poke32(0x149114, PACKETS_COUNTED);
    Poke32(0x149110, static_cast<u32>(std::lround(carrier.per * PACKETS_COUNTED)));
}

void SimI2cAvl6381::Acquire()
{
    // The lock is decided at once, from the tuner and the configured mode at this moment, so both
    // have to be set before the command.
    locked = Running() && CarrierAtTuner(&carrier);
    Poke(0x146, 0);
    Poke(0x147, locked ? 0 : 4);
    Poke32(0x1B8, locked ? 0 : 1);
    Publish();
}

void SimI2cAvl6381::Command(u8 code)
{
    commands.push_back(code);
    // Code 3 drops the lock, 2 and 12 acquire; other codes are only journalled.
    if (code == 3) {
        locked = false;
        Publish();
    } else if (code == 2 || code == 12) {
        Acquire();
    }
    // Cleared last, so the results are in place when the host sees the mailbox empty.
    if (!mailboxStuck) {
        Poke32(REG_MAILBOX, 0);
    }
}

void SimI2cAvl6381::OnWrite(u32 address, u8 value)
{
    // The old word is saved before its first byte is overwritten and compared once the fourth has
    // arrived. The host therefore has to write these registers whole, from the first byte.
    if (address == REG_HOLD) {
        holdBefore = Peek32(REG_HOLD);
    } else if (address == REG_GATE) {
        gateBefore = Peek32(REG_GATE);
    }
    SimI2cAvlMemory::OnWrite(address, value);
    if (address == REG_HOLD + 3) {
        // Boots on release from hold only, with the signature loaded; writing 0 again does not
        // count a second boot. The word after the signature becomes the firmware mode.
        if (holdBefore == 1 && Peek32(REG_HOLD) == 0 && Peek32(SIM_AVL6381_SIGNATURE) == SIM_AVL6381_MAGIC) {
            ++boots;
            Poke32(REG_BOOT_STATUS, BOOT_RUNNING);
            Poke32(REG_FW_MODE, Peek32(SIM_AVL6381_SIGNATURE + 4));
        }
    } else if (address == REG_GATE + 3 && gateBefore != Peek32(REG_GATE)) {
        // Reported only when the word really changed, not on a rewrite of the same value.
        SimI2c_GateChanged(bus);
    } else if (address == REG_MAILBOX + 3) {
        // The code is in the mailbox's first byte, but the command waits for the last one.
        Command(Peek(REG_MAILBOX));
    } else if (address == REG_OFFSET_REQUEST + 3 && Peek32(REG_OFFSET_REQUEST) == 1) {
        // In Hz, positive when the carrier lies above the tuner: 474,100 kHz against 474,000 kHz
        // gives 100,000. Without a lock it is 0. The request word is cleared after the result is
        // stored.
        const s32 offset = locked ? static_cast<s32>(carrier.frequencyKHz) * 1000 - static_cast<s32>(TunerKHz()) * 1000 : 0;
        Poke32(0x1B4, static_cast<u32>(offset));
        Poke32(REG_OFFSET_REQUEST, 0);
    }
}

u8 SimI2cAvl6381::OnRead(u32 address)
{
    // The lock goes with the carrier.
    if ((address == 0xA6 || address == 0x1A4 || address == 0x1A7) && locked) {
        SimRfCarrier_st now{};
        // Uses the tuner's present frequency, so retuning away drops the lock as well. It does not
        // come back here; that takes another acquire command.
        if (!CarrierAtTuner(&now)) {
            locked = false;
            Poke(0x147, 4);
            Poke32(0x1B8, 1);
        } else {
            // Takes over the carrier's present values, so quality and error figures follow the RF
            // world.
            carrier = now;
        }
        // Before the read below, so the byte returned already shows the new state.
        Publish();
    }
    return SimI2cAvlMemory::OnRead(address);
}

u32 SimI2cAvl6381_AttachPort(u8 port, u32 chipId, bool withR850)
{
    if (port >= PORTS) {
        return 1;
    }
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    // Ports 0 and 1 sit on bus 1, ports 2 and 3 on bus 0, the even port at 0x15.
    // SimI2cAvl6381_Demod() repeats this placement and has to change with it.
    const u32 bus = port <= 1 ? 1 : 0;
    auto demod = std::make_shared<SimI2cAvl6381>(chipId, port, bus);
    if (withR850) {
        demod->r850 = std::make_shared<SimI2cR850>(port);
        // The tuner is put under its own address in the demodulator's sub map, not attached to the
        // bus itself.
        demod->sub[SIM_R850_ADDRESS] = demod->r850;
    } else {
        demod->tuner = std::make_shared<SimI2cMxl608>(port);
        demod->sub[SIM_MXL608_ADDRESS] = demod->tuner;
    }
    u32 rc = SimI2c_Attach(bus, port % 2 == 0 ? 0x15 : 0x14, demod);
    // Both steps run even if the first fails; a nonzero result means that at least one did.
    rc |= SimI2c_AddGate(bus, demod);
    SimRf_SetDemodModel(port, true);
    return rc;
}

void SimI2cAvl6381_Attach()
{
    const SimProfile_st &p = SimProfile_Get();
    // The CAM card shares the board value but has no front ends: its inputs
    // come from the back board.
    if (p.card.boardValue != DVBC_BOARD_VALUE || p.card.camCard == 1) {
        return;
    }
    for (u8 port = 0; port < PORTS && port < p.card.portCount; ++port) {
        // Bit n of r850Ports selects the tuner of port n: 0x4 gives port 2 an R850 and the others
        // an MXL608.
        SimI2cAvl6381_AttachPort(port, SIM_AVL6381_CHIP_ID, ((p.card.r850Ports >> port) & 1) != 0);
    }
}

// Null for a port out of range, or when no such demodulator sits at its place.
std::shared_ptr<SimI2cAvl6381> SimI2cAvl6381_Demod(u8 port)
{
    if (port >= PORTS) {
        return nullptr;
    }
    return std::dynamic_pointer_cast<SimI2cAvl6381>(SimI2c_Device(port <= 1 ? 1 : 0, port % 2 == 0 ? 0x15 : 0x14));
}

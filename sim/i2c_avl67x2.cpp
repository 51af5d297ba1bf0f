// AVL67X2 demodulator model of the simulated card.
#include "sim/i2c_avl67x2.h"

#include "sim/profile.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Answers register reads and writes as an AVL67X2 demodulator, with a tuner model and the
// simulated carriers behind it. A written byte goes to the boot-loader base first; OnWrite then
// looks for a freshly started patch, a gate change or a command. The acquire command looks up the
// carrier at the tuner, checks it against the acquisition registers and stores lock, SNR,
// parameters and counters as register contents. Reads return that memory, after a read of the lock
// register has checked that the carrier is still there. Nothing locks before a patch runs, and the
// carrier field links locking, publishing and the later checks.
constexpr u32 REG_GATE = 0x11801C;
constexpr u32 REG_LAST_MODE = 0x224;
constexpr u32 PULL_IN_KHZ = 300;
constexpr u32 TX_BOARD_VALUE = 3;
constexpr u32 PORTS = 4;
constexpr u32 PLP_TABLE = 0x2912B4;

// Reduces a modulation name to its constellation size, so "qam128" gives 128. A name that is
// neither QPSK nor starts with "qam" counts as 64, which the code tables below also treat as their
// default.
u32 Order(const std::string &modulation)
{
    if (modulation == "qpsk" || modulation == "dqpsk") return 4;
    return modulation.rfind("qam", 0) == 0 ? static_cast<u32>(std::atoi(modulation.c_str() + 3)) : 64;
}

// DVB-T constellation; DVB-T2 modulation (256 QAM adds one).
u32 TerrestrialQam(const std::string &modulation)
{
    switch (Order(modulation)) {
    case 4: return 0;
    case 16: return 1;
    case 256: return 3;
    default: return 2;
    }
}

u32 CableQam(const std::string &modulation)
{
    switch (Order(modulation)) {
    case 16: return 0;
    case 32: return 1;
    case 128: return 3;
    case 256: return 4;
    default: return 2;
    }
}

u32 IsdbtQam(const std::string &modulation)
{
    if (modulation == "dqpsk") return 0;
    switch (Order(modulation)) {
    case 4: return 1;
    case 16: return 2;
    default: return 3;
    }
}

// The position in the list is the register code, so the order of the strings matters: "3/4" is 2
// for DVB-T but 3 for DVB-T2. An unknown rate gives 1, which is 2/3 for DVB-T and 3/5 for DVB-T2.
u32 Rate(const std::string &rate, const std::vector<std::string> &codes)
{
    for (u32 i = 0; i < codes.size(); ++i) {
        if (codes[i] == rate) return i;
    }
    return 1;
}

u32 DvbtRate(const std::string &r) { return Rate(r, {"1/2", "2/3", "3/4", "5/6", "7/8"}); }
u32 Dvbt2Rate(const std::string &r) { return Rate(r, {"1/2", "3/5", "2/3", "3/4", "4/5", "5/6", "1/3", "2/5"}); }

// A carrier without a PLP list counts as having one data PLP, id 0, in its own profile. Asked for
// the other profile, it gives an empty list, so a single-PLP acquisition of that profile finds
// nothing even when the carrier has FEF.
std::vector<SimRfPlp_st> PlpsOf(const SimRfCarrier_st &c, u32 profile)
{
    std::vector<SimRfPlp_st> out;
    if (c.plps.empty()) {
        if (profile == c.t2Profile) out.push_back({0, 1, static_cast<u8>(profile)});
        return out;
    }
    for (const SimRfPlp_st &p : c.plps) {
        if (p.profile == profile) out.push_back(p);
    }
    return out;
}

}  // namespace

SimI2cAvl67x2::SimI2cAvl67x2(u32 p, u32 b)
    : SimI2cAvlBoot(SIM_AVL67X2_FAMILY, 0x100120, SIM_AVL67X2_CHIP_ID), port(p), bus(b)
{
    Poke32(0xA8, 0x02010203);
}

// An untuned or absent tuner reads as 0 kHz and finds nothing. For standard 2 the DVB-T search
// comes first, so a DVB-T2 carrier is reported only when no DVB-T carrier matches.
bool SimI2cAvl67x2::CarrierAtTuner(SimRfCarrier_st *out) const
{
    const u32 tuned = r850 ? r850->TunedKHz() : 0;
    if (tuned == 0) {
        return false;
    }
    switch (Running()) {
    case 0: return SimRf_Find(port, tuned, PULL_IN_KHZ, Peek(0x617) == 1 ? "j83b" : "dvbc", out);
    case 2: return SimRf_Find(port, tuned, PULL_IN_KHZ, "dvbt", out) || SimRf_Find(port, tuned, PULL_IN_KHZ, "dvbt2", out);
    case 3: return SimRf_Find(port, tuned, PULL_IN_KHZ, "isdbt", out);
    default: return false;
    }
}

// Whether the DVB-T/T2 acquisition set up in the registers takes the
// carrier, and the DVB-T2 profile it acquires.
bool SimI2cAvl67x2::FitsDvbtx(const SimRfCarrier_st &c, u32 *profile) const
{
    const u8 code = Peek(0x66B);
    const bool scan = Peek(0x654) == 1;
    const bool t2 = c.standard == "dvbt2";
    *profile = c.t2Profile;
    if (code == 2 || code == 3) {
        const u32 want = code == 2 ? 0 : 1;
        // A carrier with FEF is taken for either profile, a carrier without it only for its own.
        // The profile handed back is then the requested one, not the carrier's.
        if (!t2 || (c.t2Profile != want && !c.fef)) return false;
        *profile = want;
    } else if (code != 4 && code != 5) {
        return false;
    }
    // A scan needs no particular stream or PLP, so it succeeds before those registers are looked
    // at.
    if (scan) return true;
    if (!t2) {
        // The low-priority stream exists only on a hierarchical carrier.
        return Peek(0x66A) == 1 || c.hierarchy != 0;
    }
    for (const SimRfPlp_st &p : PlpsOf(c, *profile)) {
        if (p.type != 0 && p.id == Peek(0x657)) return true;
    }
    return false;
}

void SimI2cAvl67x2::PublishCounters()
{
    Poke32(0x17405C, SIM_AVL67X2_BYTES);
    Poke32(0x174058, static_cast<u32>(std::lround(carrier.ber * SIM_AVL67X2_BYTES * 8.0)));
    Poke32(0x174064, SIM_AVL67X2_PACKETS);
    Poke32(0x174060, static_cast<u32>(std::lround(carrier.per * SIM_AVL67X2_PACKETS)));
}

void SimI2cAvl67x2::PublishDvbtx(u32 profile)
{
    // SNR is kept in hundredths of a dB, high byte first: 25.3 dB becomes 2530, or 0x09E2, stored
    // as 0x09 and 0xE2.
    const u32 snr = static_cast<u32>(std::lround(carrier.snrDb * 100));
    Poke(0x4D6, static_cast<u8>(snr >> 8));
    Poke(0x4D7, static_cast<u8>(snr));
    if (carrier.standard != "dvbt2") {
        Poke(0x4D0, 0);
        Poke(0x4F1, static_cast<u8>(TerrestrialQam(carrier.modulation)));
        Poke(0x4F2, static_cast<u8>(carrier.hierarchy));
        Poke(0x4F3, static_cast<u8>(DvbtRate(carrier.codeRate)));
        Poke(0x4F4, static_cast<u8>(DvbtRate(carrier.lpCodeRate)));
        return;
    }
    Poke(0x4D0, 1);
    Poke(0x501, static_cast<u8>(profile));
    Poke(0x403, carrier.fef ? 1 : 0);
    Poke(0x470, static_cast<u8>(TerrestrialQam(carrier.modulation)));
    Poke(0x46F, static_cast<u8>(Dvbt2Rate(carrier.codeRate)));
    const std::vector<SimRfPlp_st> plps = PlpsOf(carrier, profile);
    Poke(0x432, static_cast<u8>(plps.size()));
    // Three bytes per PLP, so the second entry starts at 0x2912B7. The count and the table are in
    // place before 0x533 goes to 0 below; Unlock sets it back to 1.
    for (u32 i = 0; i < plps.size(); ++i) {
        Poke(PLP_TABLE + 3 * i, plps[i].id);
        Poke(PLP_TABLE + 3 * i + 1, plps[i].type);
        Poke(PLP_TABLE + 3 * i + 2, 0);
    }
    Poke(0x533, 0);
}

// Clears the lock registers of every standard, whichever one is running, and tells the RF world.
// The carrier field keeps its old value, so it means something only while locked is true.
void SimI2cAvl67x2::Unlock()
{
    locked = false;
    SimRf_SetDemodLocked(port, false);
    Poke32(0x404, 0);
    Poke(0x4D2, 0);
    Poke(0x4CE, 0);
    Poke(0x533, 1);
}

void SimI2cAvl67x2::Acquire()
{
    ++acquires;
    // Dropping the old lock first means that each early return below leaves the chip unlocked.
    Unlock();
    SimRfCarrier_st c{};
    if (Peek32(0xA0) != SIM_AVLBOOT_RUNNING || !CarrierAtTuner(&c)) {
        return;
    }
    // The publishing methods read the member, not the local copy, so it has to be set before they
    // are called.
    carrier = c;
    const u32 snr = static_cast<u32>(std::lround(carrier.snrDb * 100));
    switch (Running()) {
    case 0:
        locked = true;
        Poke32(0x404, 0x15);
        // Only the low byte of this word carries the constellation; the other three keep what the
        // host wrote.
        Poke32(0x62C, (Peek32(0x62C) & ~0xFFu) | CableQam(carrier.modulation));
        Poke(0x40E, static_cast<u8>(snr >> 8));
        Poke(0x40F, static_cast<u8>(snr));
        break;
    case 2: {
        u32 profile = 0;
        if (!FitsDvbtx(carrier, &profile)) return;
        locked = true;
        Poke(0x4D2, 1);
        PublishDvbtx(profile);
        break;
    }
    case 3: {
        locked = true;
        Poke(0x4CE, 1);
        // Under ISDB-T this address holds the high SNR byte, while under DVB-T/T2 it is the lock
        // flag.
        Poke(0x4D2, static_cast<u8>(snr >> 8));
        Poke(0x4D3, static_cast<u8>(snr));
        Poke32(0x4E0, SIM_AVL67X2_TMCC);
        std::vector<SimRfLayer_st> layers = carrier.layers;
        // A carrier without layers is shown as a single layer A built from its own modulation and
        // code rate.
        if (layers.empty()) layers.push_back({carrier.modulation, carrier.codeRate});
        const u32 offsets[3] = {28, 36, 40};
        for (u32 i = 0; i < layers.size() && i < 3; ++i) {
            Poke(SIM_AVL67X2_TMCC + offsets[i], static_cast<u8>(IsdbtQam(layers[i].modulation)));
            Poke(SIM_AVL67X2_TMCC + offsets[i] + 1, static_cast<u8>(DvbtRate(layers[i].codeRate)));
        }
        break;
    }
    default: return;
    }
    PublishCounters();
    SimRf_SetDemodLocked(port, true);
}

void SimI2cAvl67x2::Command(u8 code)
{
    if (code == 3) {
        Unlock();
    } else if (code == 2) {
        Acquire();
    }
}

void SimI2cAvl67x2::OnWrite(u32 address, u8 value)
{
    if (address == REG_GATE) {
        // The gate word arrives byte by byte. Its old value is saved at the first byte, before the
        // base handles the write, and compared at the last one, so a half-written word is never
        // taken for a change.
        gateBefore = Peek32(REG_GATE);
    }
    SimI2cAvlBoot::OnWrite(address, value);
    // A new entry in the base's list means that the boot loader has just started something. It
    // counts as a boot only if the running word is set, and the standard and clock registers are
    // then filled in.
    if (entries.size() != entriesSeen) {
        entriesSeen = static_cast<u32>(entries.size());
        if (Peek32(0xA0) == SIM_AVLBOOT_RUNNING) {
            ++boots;
            Poke32(REG_LAST_MODE, standard);
            Poke32(0x2A0, 300000000);
            Poke32(0x604, 30000000);
            Poke32(0x608, 30000000);
            Poke32(0x66C, 27000000);
            Poke32(0x7F0, 27000000);
            Unlock();
        }
    }
    if (address == REG_GATE + 3 && gateBefore != Peek32(REG_GATE)) {
        SimI2c_GateChanged(bus);
    } else if (address == 0x201) {
        Command(value);
    } else if (address == 0x683 && Peek32(0x680) == 1) {
        Poke32(0x680, 0);  // the next SNR is ready at once
    }
}

u8 SimI2cAvl67x2::OnRead(u32 address)
{
    const u32 running = Running();
    // The address alone is not enough, since 0x4D2 is a lock flag only for standard 2.
    const bool lockRead = (running == 0 && address == 0x404) || (running == 2 && address == 0x4D2) ||
                          (running == 3 && address == 0x4CE);
    if (lockRead && locked) {
        // The lock goes with the carrier.
        SimRfCarrier_st now{};
        // Retuning to another carrier also ends the lock, even within the same standard. Nothing
        // here locks again; that takes a new acquire command.
        if (!CarrierAtTuner(&now) || now.frequencyKHz != carrier.frequencyKHz || now.standard != carrier.standard) {
            Unlock();
        }
    }
    // The word is refreshed when its first byte is read, so the bytes that follow belong to the
    // same answer.
    if (address == 0x550 && running == 2) {
        SimRfCarrier_st now{};
        Poke32(0x550, CarrierAtTuner(&now) ? 1 : 0);
    }
    return SimI2cAvlMemory::OnRead(address);
}

u32 SimI2cAvl67x2_AttachPort(u8 port)
{
    if (port >= PORTS) {
        return 1;
    }
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    // Ports 0 and 1 share bus 1, ports 2 and 3 share bus 0, and even ports answer at 0x15. Port 2
    // is therefore bus 0, address 0x15.
    const u32 bus = port <= 1 ? 1 : 0;
    auto demod = std::make_shared<SimI2cAvl67x2>(port, bus);
    demod->r850 = std::make_shared<SimI2cR850>(port);
    demod->sub[SIM_R850_ADDRESS] = demod->r850;
    u32 rc = SimI2c_Attach(bus, port % 2 == 0 ? 0x15 : 0x14, demod);
    rc |= SimI2c_AddGate(bus, demod);
    SimRf_SetDemodModel(port, true);
    return rc;
}

void SimI2cAvl67x2_Attach()
{
    const SimProfile_st &p = SimProfile_Get();
    if (p.card.boardValue != TX_BOARD_VALUE || p.card.txChipId != SIM_AVL67X2_CHIP_ID) {
        return;
    }
    for (u8 port = 0; port < PORTS && port < p.card.portCount; ++port) {
        SimI2cAvl67x2_AttachPort(port);
    }
}

std::shared_ptr<SimI2cAvl67x2> SimI2cAvl67x2_Demod(u8 port)
{
    if (port >= PORTS) {
        return nullptr;
    }
    // The cast gives null when a different model sits at that address.
    return std::dynamic_pointer_cast<SimI2cAvl67x2>(SimI2c_Device(port <= 1 ? 1 : 0, port % 2 == 0 ? 0x15 : 0x14));
}

// ABS-S demodulator and tuner models of the simulated card.
#include "sim/i2c_abs.h"

#include "sim/profile.h"
#include "sim/rf_world.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Bytes the card sends to a demodulator address go through Write into a 256-byte register array,
// and only the reset register triggers work: F0 drops the lock and clears the results, and E0
// right after it runs Acquire. Acquire compares the tuner's frequency and the symbol rate
// registers with a carrier list and copies the first match into the result registers. For a port
// tied to the RF world that list is rebuilt from it at each acquisition, and lock changes are
// reported back to it. The tuner is a separate device on the same bus that asks the demodulator,
// through a callback, whether its gate is open.
constexpr u32 ABS_BOARD_VALUE = 6;
constexpr u8 REG_ACQUIRE = 4;
constexpr u8 REG_RESET = 6;
constexpr u8 REG_GATE = 9;
constexpr u8 REG_GATE_ADDRESS = 10;
constexpr u8 REG_LOCK = 16;
constexpr u8 REG_SYMBOL_RATE = 56;
constexpr u8 TUNER_GATE_ADDRESS = SIM_ABS_TUNER_ADDRESS << 1;
constexpr u8 CODE_RATE_3_4 = 20;  // the code rate field, masked with 0x3C
constexpr double SNR_REFERENCE = 8192.0;
constexpr u16 TWELVE_BITS = 0x0FFF;

u32 Distance(u32 a, u32 b) { return a > b ? a - b : b - a; }

// The driver's quality: tenths of 10 log10(8192 / v), truncated.
s32 QualityOf(u16 v) { return static_cast<s32>(10.0 * 10.0 * std::log10(SNR_REFERENCE / v)); }

// The measure whose quality is the C/N's (tenths, truncated): of the two
// next to the exact one, the one nearer in quality, the lower on a tie.
u16 SnrMeasureOf(double cnDb)
{
    // Negative C/N counts as 0 dB, so the measure does not exceed 8192. At 10 dB the exact value
    // is 819.2 and the wanted quality 100: 819 gives 100 and 820 gives 99, so 819 is returned.
    const double exact = SNR_REFERENCE / std::pow(10.0, std::max(0.0, cnDb) / 10.0);
    // The small addend keeps a product that lands a hair below a whole tenth from being truncated
    // to the tenth beneath it.
    const s32 wanted = static_cast<s32>(std::max(0.0, cnDb) * 10.0 + 1e-9);
    u16 best = 0;
    for (double c : {std::floor(exact), std::ceil(exact)}) {
        // The lower bound of 1 keeps QualityOf from dividing by zero and leaves 0 free to mean
        // that nothing has been chosen yet.
        const u16 v = static_cast<u16>(std::clamp(c, 1.0, SNR_REFERENCE));
        // The strict comparison keeps the first candidate, the floor, when both are equally near.
        if (best == 0 || std::abs(QualityOf(v) - wanted) < std::abs(QualityOf(best) - wanted)) {
            best = v;
        }
    }
    return best;
}

}  // namespace

std::vector<SimAbsCarrier_st> SimI2cAbs_WorldCarriers(u32 port)
{
    // The codes already sit in bits 5..2, so the constellation bit can simply be or-ed in: 3/4
    // with 8psk gives 20 | 1 = 21.
    static const std::map<std::string, u8> kRates = {{"1/2", 8},  {"3/5", 12}, {"2/3", 16},  {"3/4", 20},
                                                     {"4/5", 24}, {"5/6", 28}, {"13/15", 32}, {"9/10", 36}};
    std::vector<SimAbsCarrier_st> out;
    for (const SimRfCarrier_st &w : SimRf_Carriers(port)) {
        if (w.standard != "abss") {
            continue;
        }
        const auto rate = kRates.find(w.codeRate);
        SimAbsCarrier_st c{};
        c.frequencyKHz = w.frequencyKHz;
        c.symbolRate = w.symbolRate;
        const u8 codeRate = rate != kRates.end() ? rate->second : CODE_RATE_3_4;
        c.mode = static_cast<u8>(codeRate | (w.modulation == "8psk" ? 1 : 0));
        c.snr = SnrMeasureOf(w.snrDb);
        // No unit is given for the chip's figure, which the driver takes a
        // tenth of: tenths of dBuV keep a satellite level in its 12 bits.
        c.strength = static_cast<u16>(std::clamp<long>(std::lround((w.levelDbm + 108.0) * 10.0), 0, TWELVE_BITS));
        // A BER of 0.001 gives 4 errors. A BER of 1 would give 4096, which needs a thirteenth bit,
        // hence the clamp to 4095.
        c.ldpcErrors = static_cast<u16>(std::clamp<long>(std::lround(w.ber * 4096.0), 0, TWELVE_BITS));
        out.push_back(c);
    }
    return out;
}

// ---- demodulator -------------------------------------------------------------

SimI2cAbsDemod::SimI2cAbsDemod()
{
    regs[5] = 0x30;
}

// A read start leaves the pointer alone, so a read that follows an address write begins at that
// address.
void SimI2cAbsDemod::Start(bool read)
{
    if (!read) {
        addressBytes = 0;
    }
}

bool SimI2cAbsDemod::Write(u8 byte)
{
    // The first byte replaces the whole pointer and the second shifts it up, so nothing of the
    // previous address survives a complete two-byte address.
    if (addressBytes < 2) {
        pointer = addressBytes == 0 ? byte : static_cast<u16>(pointer << 8 | byte);
        ++addressBytes;
        return true;
    }
    // Data beyond register 255 is acknowledged but dropped. The 16-bit pointer runs on past 0xFF
    // instead of wrapping into register 0, so a long burst cannot overwrite the low registers.
    if (pointer <= 0xFF) {
        OnWrite(static_cast<u8>(pointer), byte);
    }
    ++pointer;
    return true;
}

u8 SimI2cAbsDemod::Read()
{
    u8 value = 0;
    // The lock status is computed on each read and does not come from the array, so a value
    // written to this register is not read back.
    if (pointer == REG_LOCK) {
        if (locked && rfPort >= 0 && !CarrierStays()) {
            // Only the lock goes here; the mode, SNR and strength registers keep the lost
            // carrier's values until the next F0.
            Unlock();  // the carrier left the RF world
        }
        value = locked ? 0x60 : 0x40;
    } else if (pointer <= 0xFF) {
        value = regs[pointer];
    }
    ++pointer;
    return value;
}

bool SimI2cAbsDemod::GateOpen() const
{
    // Register 10 holds the tuner address in its shifted form, 0x0C << 1 = 0x18. Both registers
    // are looked at on each call, so rewriting either one closes the gate at once.
    return regs[REG_GATE] == 1 && regs[REG_GATE_ADDRESS] == TUNER_GATE_ADDRESS;
}

u32 SimI2cAbsDemod::SymbolRate() const
{
    // Register 56 is the least significant byte: 27500000 S/s is stored as E0 9D A3 01 in 56..59.
    return static_cast<u32>(regs[REG_SYMBOL_RATE + 3]) << 24 | static_cast<u32>(regs[REG_SYMBOL_RATE + 2]) << 16 |
           static_cast<u32>(regs[REG_SYMBOL_RATE + 1]) << 8 | regs[REG_SYMBOL_RATE];
}

void SimI2cAbsDemod::OnWrite(u8 reg, u8 value)
{
    // The old value must be taken before the store, because acquisition depends on the step from
    // F0 to E0. A repeated E0 does nothing.
    const u8 before = regs[reg];
    regs[reg] = value;
    if (reg != REG_RESET) {
        return;
    }
    if (value == 0xF0) {
        Unlock();
        for (u8 r : {1, 3, 72, 73, 101, 102, 160, 161, 162}) {
            regs[r] = 0;
        }
    } else if (value == 0xE0 && before == 0xF0) {
        Acquire();
    }
}

void SimI2cAbsDemod::Unlock()
{
    locked = false;
    if (rfPort >= 0) {
        SimRf_SetDemodLocked(static_cast<u32>(rfPort), false);
    }
}

bool SimI2cAbsDemod::CarrierStays() const
{
    // Only frequency and symbol rate identify the carrier, so a change of its level or C/N keeps
    // the lock. Needs rfPort >= 0.
    for (const SimAbsCarrier_st &c : SimI2cAbs_WorldCarriers(static_cast<u32>(rfPort))) {
        if (c.frequencyKHz == lockedCarrier.frequencyKHz && c.symbolRate == lockedCarrier.symbolRate) {
            return true;
        }
    }
    return false;
}

void SimI2cAbsDemod::Acquire()
{
    // The old lock is dropped before any early return, so a failed attempt leaves the port
    // unlocked.
    Unlock();
    if (rfPort >= 0) {
        carriers = SimI2cAbs_WorldCarriers(static_cast<u32>(rfPort));
    }
    const u32 tunedKHz = tuner ? tuner->TunedMHz() * 1000 : 0;
    if (tunedKHz == 0 || (regs[REG_ACQUIRE] & 0x0F) != 0x0F) {
        return;
    }
    for (const SimAbsCarrier_st &c : carriers) {
        const u32 wanted = c.symbolRate * 1000;
        // The first carrier in list order that fits wins, not the nearest. The rate may be off by
        // 1 percent: for 27500 kS/s that is 275000 S/s either way.
        if (Distance(tunedKHz, c.frequencyKHz) > SIM_ABS_FREQUENCY_TOLERANCE_KHZ ||
            Distance(SymbolRate(), wanted) > wanted / 100) {
            continue;
        }
        locked = true;
        lockedCarrier = c;
        if (rfPort >= 0) {
            SimRf_SetDemodLocked(static_cast<u32>(rfPort), true);
        }
        regs[1] = c.mode;
        regs[3] = c.mode;
        // The byte order differs between fields: SNR and LDPC errors have the low byte in the
        // lower register, field strength the high byte.
        regs[101] = static_cast<u8>(c.snr);
        regs[102] = static_cast<u8>(c.snr >> 8);
        regs[72] = static_cast<u8>(c.strength >> 8);
        regs[73] = static_cast<u8>(c.strength);
        regs[161] = static_cast<u8>(c.ldpcErrors);
        regs[162] = static_cast<u8>(c.ldpcErrors >> 8);
        regs[160] = 0;  // TS, CCM, roll-off 0.35, TS ID 0
        return;
    }
}

// ---- attachment ----------------------------------------------------------------

u32 SimI2cAbs_Bus(u8 port)
{
    return port == 0 ? 1 : 0;
}

u32 SimI2cAbs_AttachPort(u8 port, bool fromRfWorld)
{
    if (port >= SIM_ABS_PORTS) {
        return 1;
    }
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    auto demod = std::make_shared<SimI2cAbsDemod>();
    auto tuner = std::make_shared<SimI2cAbsTuner>();
    // The demodulator owns the tuner, so a shared pointer captured here would form a cycle and
    // neither would be freed. Once the demodulator is gone the gate counts as closed.
    tuner->gate = [weak = std::weak_ptr<SimI2cAbsDemod>(demod)] {
        auto gate = weak.lock();
        return gate && gate->GateOpen();
    };
    demod->tuner = tuner;
    if (fromRfWorld) {
        demod->rfPort = port;
        SimRf_SetDemodModel(port, true);
    }
    const u32 bus = SimI2cAbs_Bus(port);
    u32 rc = SimI2c_Attach(bus, SIM_ABS_DEMOD_ADDRESS, demod);
    // The tuner is attached even when the demodulator's attach failed; a nonzero result from
    // either call shows in rc.
    rc |= SimI2c_Attach(bus, SIM_ABS_TUNER_ADDRESS, tuner);
    return rc;
}

void SimI2cAbs_Attach()
{
    if (SimProfile_Get().card.boardValue != ABS_BOARD_VALUE) {
        return;
    }
    // Profiles without an RF world keep their feeds playing whatever the chips do.
    bool world = false;
    // Carriers on one port are enough to tie both ports to the RF world, so a port without
    // carriers of its own then finds nothing to lock to.
    for (u32 p = 0; p < SIM_ABS_PORTS && !world; ++p) {
        world = !SimRf_Carriers(p).empty();
    }
    for (u8 port = 0; port < SIM_ABS_PORTS; ++port) {
        SimI2cAbs_AttachPort(port, world);
    }
}

std::shared_ptr<SimI2cAbsDemod> SimI2cAbs_Demod(u8 port)
{
    if (port >= SIM_ABS_PORTS) {
        return nullptr;
    }
    // The cast also gives null when some other kind of device answers at that address.
    return std::dynamic_pointer_cast<SimI2cAbsDemod>(SimI2c_Device(SimI2cAbs_Bus(port), SIM_ABS_DEMOD_ADDRESS));
}

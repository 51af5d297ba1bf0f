// AVL6211 demodulator models of the simulated card.
#include "sim/i2c_avl6211.h"

#include "drivers/avl6211/avl6211_regs.h"
#include "sim/i2c_lnbh24.h"
#include "sim/i2c_rda5815m.h"
#include "sim/profile.h"
#include "sim/rf_world.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace {

// Each chip is a sparse 24-bit byte memory that the bus fills through Write, with the consequences
// held back until Stop. Stop hands the written range to Written, which starts the chip, runs a
// receiver operation or passes a repeater command to the tuner the chip owns. Results are poked
// into the same memory, where the card reads them. Delays are counted in reads: polling a busy
// flag or the lock register is what moves the model forward. Ports tied to the RF world take their
// carriers from it and report lock changes back.
constexpr u32 BOARD_CI = 1;
constexpr u32 BOARD_FTA = 2;
constexpr u32 MASK24 = 0xFFFFFF;
constexpr u32 SWEEP_UNIT_KHZ = 10;

// The masked difference makes the range wrap with the 24-bit address space: 4 bytes from 0xFFFFFE
// cover address 1, as the difference is 3. An address below the range gives a huge difference and
// fails.
bool Touches(u32 first, u32 count, u32 address)
{
    return count != 0 && ((address - first) & MASK24) < count;
}

// The AGC register value whose level reads back as the carrier's dBm.
u32 AgcOfLevel(s32 dbm)
{
    const auto &t = AVL_RF_LEVEL_TABLE;
    u32 reading = 0;
    if (dbm <= t.front().dbm) {
        reading = dbm < t.front().dbm ? t.front().reading - 1u : t.front().reading;
    } else if (dbm >= t.back().dbm) {
        reading = t.back().reading;
    } else {
        for (size_t i = 1; i < t.size(); ++i) {
            // The first point at or above dbm is taken, so the point before it lies strictly below
            // and dd cannot be zero. With points 10 dB and 25 counts apart, 3 dB gives 75 / 10
            // rounded up to 8 counts; reading back, 8 * 10 / 25 truncates to 3, while 7 counts
            // would give 2.
            if (t[i].dbm >= dbm) {
                const s32 dd = t[i].dbm - t[i - 1].dbm;
                const s32 dr = t[i].reading - t[i - 1].reading;
                // Rounded up, so the integer interpolation lands on dbm.
                reading = static_cast<u32>(t[i - 1].reading + ((dbm - t[i - 1].dbm) * dr + dd - 1) / dd);
                break;
            }
        }
    }
    // The register is a signed 24-bit number centred on reading 0x8000: that reading gives 0, and
    // 0x7F00 gives 0xFF0000.
    return ((reading << 8) - 0x800000u) & MASK24;
}

}  // namespace

// The tuner is not attached to the simulated bus; it is reached only through the chip's repeater.
SimI2cAvl6211::SimI2cAvl6211(u8 p, bool ci) : port(p), ciCard(ci), tuner(std::make_shared<SimI2cRda5815m>()) {}

// A read start keeps the pointer set by the address bytes before it, as well as a write not yet
// committed by Stop.
void SimI2cAvl6211::Start(bool read)
{
    if (!read) {
        addressBytes = 0;
        writeCount = 0;
    }
}

bool SimI2cAvl6211::Write(u8 byte)
{
    if (addressBytes < 3) {
        // The address comes high byte first. Three shifts under the 24-bit mask push out the old
        // pointer, so it needs no clearing.
        pointer = ((pointer << 8) | byte) & MASK24;
        if (++addressBytes == 3) {
            writeStart = pointer;
        }
        return true;
    }
    // Data is only stored here. Commands wait for Stop, so a burst may carry a command together
    // with its parameters in either order.
    memory[pointer] = byte;
    pointer = (pointer + 1) & MASK24;
    ++writeCount;
    return true;
}

u8 SimI2cAvl6211::Read()
{
    const u32 at = pointer;
    pointer = (pointer + 1) & MASK24;
    // The busy flags sit in the low byte of a 16-bit register, which is read second. With a delay
    // of 2, two reads still show the operation code and the third shows 0.
    if (at == AVL_REG_RX_OP + 1 && Peek(at) != 0) {
        if (opBusyLeft == 0) {
            Poke(at, 0);
        } else {
            --opBusyLeft;
        }
    }
    // Once the tuner answers again, a command that was left hanging is marked finished, but its
    // transfer is not carried out afterwards.
    if (at == AVL_RPT_STATUS + 1 && tunerPending && !tunerSilent) {
        tunerPending = false;
        Poke(at, 0);
    }
    // A count of ~0u stands for a repeater that stays busy however often it is polled.
    if (at == AVL_RPT_STATUS + 1 && !tunerPending && Peek(at) != 0 && repeaterBusyReads != ~0u) {
        if (repeaterBusyLeft == 0) {
            Poke(at, 0);
        } else {
            --repeaterBusyLeft;
        }
    }
    // The value is renewed only at the register's first byte, so a four-byte read gets all its
    // bytes from one level.
    if (at == AVL_RX_AGC && rfPort >= 0 && Locked()) {
        // The attenuator may have moved since the lock.
        Poke32(AVL_RX_AGC, AgcOfCarrier());
    }
    // Checked before the pending lock below, so a lock gained in this read is first tested against
    // the RF world at the next one.
    if (at == AVL_RX_LOCK + 1 && !acquiring && rfPort >= 0 && Locked() && !CarrierStays()) {
        // The carrier left the RF world: the chip loses it.
        Poke16(AVL_RX_LOCK, 0);
        SimRf_SetDemodLocked(static_cast<u32>(rfPort), false);
    }
    if (at == AVL_RX_LOCK + 1 && acquiring) {
        // A lock delay of 3 gives three reads without lock and a fourth that shows it; with 0 the
        // first read already does. The RF world hears of the lock at that same moment.
        if (lockReadsLeft == 0) {
            Poke16(AVL_RX_LOCK, 1);
            acquiring = false;
            if (rfPort >= 0) {
                SimRf_SetDemodLocked(static_cast<u32>(rfPort), true);
            }
        } else {
            --lockReadsLeft;
        }
    }
    return Peek(at);
}

u32 SimI2cAvl6211::AgcOfCarrier() const
{
    // A world carrier's level is the one at the input; the chip sees it
    // through the board's attenuator.
    const double gain = rfPort >= 0 ? SimRf_AttenuatorGainDb() : 0.0;
    return AgcOfLevel(static_cast<s32>(std::lround(lockedCarrier.levelDbm + gain)));
}

bool SimI2cAvl6211::CarrierStays() const
{
    // Intermediate frequency and symbol rate alone identify the carrier, so level changes do not
    // cost the lock.
    for (const SimAvl6211Carrier_st &c : SimI2cAvl6211_WorldCarriers(static_cast<u32>(rfPort))) {
        if (c.ifKHz == lockedCarrier.ifKHz && c.symbolRate == lockedCarrier.symbolRate) {
            return true;
        }
    }
    return false;
}

void SimI2cAvl6211::Stop()
{
    if (writeCount != 0) {
        Written(writeStart, writeCount);
        // Cleared so that the Stop ending a later read does not run the same command again.
        writeCount = 0;
    }
}

void SimI2cAvl6211::Written(u32 first, u32 count)
{
    // The test is on the register's last byte, so the value is judged when the whole word has
    // arrived. The touch test also matters for the commands below: a code still waiting to be
    // polled away would otherwise run again on an unrelated write.
    if (Touches(first, count, AVL_REG_CORE_RESET + 3) && Peek32(AVL_REG_CORE_RESET) == 1) {
        bool signed_ = true;
        for (u32 i = 0; i < SIM_AVL6211_SIGNATURE.size(); ++i) {
            signed_ = signed_ && Peek(SIM_AVL6211_SIGNATURE_ADDR + i) == SIM_AVL6211_SIGNATURE[i];
        }
        // The chip reports ready only if the signature bytes are already in memory when the reset
        // register is written; otherwise the ready word stays as it was.
        if (signed_) {
            Poke16(AVL_REG_READY, AVL_READY_WORD);
            Poke16(AVL_REG_CHIP_STATUS, 1);
        }
    }
    if (Touches(first, count, AVL_REG_RX_OP + 1) && Peek(AVL_REG_RX_OP + 1) != 0) {
        Operation(Peek(AVL_REG_RX_OP + 1));
    }
    if (Touches(first, count, AVL_RPT_STATUS + 1) && Peek(AVL_RPT_STATUS + 1) != 0) {
        Repeater();
    }
}

void SimI2cAvl6211::Operation(u8 code)
{
    // Each code is recorded, including those without a branch below, which simply complete.
    ops.push_back(code);
    if (code == AVL_OP_HALT) {
        Poke16(AVL_RX_LOCK, 0);
        acquiring = false;
        if (rfPort >= 0) {
            SimRf_SetDemodLocked(static_cast<u32>(rfPort), false);
        }
    } else if (code == AVL_OP_ACQUIRE) {
        Acquire();
    } else if (code == AVL_OP_BLIND_SCAN) {
        BlindScan();
    }
    // The results are in memory before the code starts to count down, so a card that sees 0 can
    // read them straight away.
    opBusyLeft = opDelayReads;
    if (opBusyLeft == 0) {
        Poke(AVL_REG_RX_OP + 1, 0);
    }
}

void SimI2cAvl6211::Repeater()
{
    const u8 code = Peek(AVL_RPT_STATUS + 1);
    // The command is laid out backwards from the status word: device in its high byte, code in its
    // low byte, the length just before it and the payload before that. With 2 bytes the payload is
    // at status - 3 and status - 2.
    const u8 n = Peek(AVL_RPT_STATUS - 1);
    const u8 device = Peek(AVL_RPT_STATUS);
    const bool toTuner = (code == AVL_RPT_OP_WRITE || code == AVL_RPT_OP_READ) && device == AVL_TUNER_ADDRESS;
    if (toTuner && tunerSilent) {
        // The code stays nonzero, so the card sees a busy repeater for as long as the tuner is
        // silent. Initialisation does not involve the tuner and still completes.
        tunerPending = true;
        return;
    }
    if (code == AVL_RPT_OP_INIT) {
        ++repeaterInits;
    } else if (code == AVL_RPT_OP_WRITE && device == AVL_TUNER_ADDRESS) {
        std::vector<u8> payload;
        for (u32 i = 0; i < n; ++i) {
            payload.push_back(Peek(AVL_RPT_STATUS - 1 - n + i));
        }
        tunerWrites.push_back(payload);
        tuner->Start(false);
        for (u8 b : payload) {
            tuner->Write(b);
        }
        tuner->Stop();
    } else if (code == AVL_RPT_OP_READ && device == AVL_TUNER_ADDRESS) {
        // A 1 here means that a tuner register address precedes the read. Without it the read
        // continues from wherever the tuner stands.
        if (Peek(AVL_RPT_STATUS - 2) == 1) {
            tuner->Start(false);
            tuner->Write(Peek(AVL_RPT_STATUS - 3));
        }
        tuner->Start(true);
        for (u32 i = 0; i < n; ++i) {
            Poke(AVL_RPT_DATA + i, tuner->Read());
        }
        tuner->Stop();
    }
    repeaterBusyLeft = repeaterBusyReads;
    if (repeaterBusyLeft == 0) {
        Poke(AVL_RPT_STATUS + 1, 0);
    }
}

bool SimI2cAvl6211::SetRepeaterFault(u8 address, SimI2cFault_en fault)
{
    // False tells the caller that the address is not behind this repeater. Any fault other than
    // NACK makes the tuner answer again.
    if (address != SIM_RDA5815M_ADDRESS) {
        return false;
    }
    tunerSilent = fault == SIM_I2C_FAULT_NACK;
    return true;
}

u32 SimI2cAvl6211::Supply() const
{
    // Both ports of a pair look up the model under the even port, so port 3 asks for port 2. The
    // result is in the terms of a carrier's supply field: 0 for no output, otherwise 1 or 2.
    const auto lnb = SimI2cLnbh24_Model(static_cast<u8>(port & ~1u), ciCard);
    if (!lnb || !lnb->OutputOn()) {
        return 0;
    }
    return lnb->VoltageSelect() == 1 ? 1 : 2;
}

bool SimI2cAvl6211::Tone() const
{
    const auto lnb = SimI2cLnbh24_Model(static_cast<u8>(port & ~1u), ciCard);
    return lnb && lnb->ToneOn();
}

void SimI2cAvl6211::Acquire()
{
    // The old lock goes first, so an untuned tuner or a list without a match leaves the port
    // unlocked.
    Poke16(AVL_RX_LOCK, 0);
    acquiring = false;
    if (rfPort >= 0) {
        SimRf_SetDemodLocked(static_cast<u32>(rfPort), false);
        carriers = SimI2cAvl6211_WorldCarriers(static_cast<u32>(rfPort));
    }
    const u32 tunedKHz = tuner->TunedMHz() * 1000u;
    // A register value of 500 allows the carrier to lie 5000 kHz to either side of the tuned
    // frequency.
    const u32 sweepKHz = Peek16(AVL_RX_SWEEP_RANGE) * SWEEP_UNIT_KHZ;
    const u32 rateHz = Peek32(AVL_RX_SYMBOL_RATE);
    if (tunedKHz == 0) {
        return;
    }
    for (const SimAvl6211Carrier_st &c : carriers) {
        const s64 offset = static_cast<s64>(c.ifKHz) - tunedKHz;
        const u64 wanted = static_cast<u64>(c.symbolRate) * 1000u;
        const u64 tolerance = wanted * SIM_AVL6211_RATE_TOLERANCE_PERCENT / 100u;
        // The tolerance is added on both sides instead of subtracted, which keeps the unsigned
        // numbers from going below zero; the sums are 64 bits wide.
        const bool rateOk = rateHz + tolerance >= wanted && rateHz <= wanted + tolerance;
        // A supply of 0 or a negative tone in the carrier means that it does not care about that
        // LNB setting.
        const bool lnbOk = (c.supply == 0 || c.supply == Supply()) && (c.tone < 0 || (c.tone == 1) == Tone());
        if (std::llabs(offset) > sweepKHz || !rateOk || !lnbOk) {
            continue;
        }
        // The offset is signed, in steps of 100 kHz and truncated toward zero: -250 kHz is stored
        // as -2, that is 0xFFFE.
        Poke16(AVL_RX_RF_OFFSET, static_cast<u16>(static_cast<s16>(offset / 100)));
        Poke32(AVL_RX_SNR, c.snr);
        Poke32(AVL_RX_CODE_RATE, c.codeRate);
        Poke32(AVL_RX_MODULATION, c.modulation);
        Poke32(AVL_RX_PILOT, c.pilot);
        // The roll-off code occupies bits 23..22, so code 2 is stored as 0x800000.
        Poke32(AVL_RX_ROLLOFF, (c.rollOff & 3u) << 22);
        Poke32(AVL_RX_PKT_ERRORS, c.packetErrors);
        Poke32(AVL_RX_PKT_COUNT, c.packets);
        lockReadsLeft = c.lockDelay;
        // Must be set before AgcOfCarrier, which takes the level from it.
        lockedCarrier = c;
        Poke32(AVL_RX_AGC, AgcOfCarrier());
        // Matching only arms the lock. Read reports it after lockReadsLeft polls, and the first
        // carrier that fits ends the search.
        acquiring = true;
        return;
    }
}

void SimI2cAvl6211::BlindScan()
{
    constexpr u16 LIST_BASE = 0x1000;
    if (rfPort >= 0) {
        carriers = SimI2cAvl6211_WorldCarriers(static_cast<u32>(rfPort));
    }
    // The window comes from the registers in units of 100 kHz, so 9500 means 950000 kHz; the
    // tuner's own frequency plays no part.
    const u32 startKHz = Peek16(AVL_BS_START) * 100u, stopKHz = Peek16(AVL_BS_STOP) * 100u;
    const u32 minRate = Peek16(AVL_BS_MIN_RATE), maxRate = Peek16(AVL_BS_MAX_RATE) - 200u;
    u16 n = 0;
    for (const SimAvl6211Carrier_st &c : carriers) {
        const bool lnbOk = (c.supply == 0 || c.supply == Supply()) && (c.tone < 0 || (c.tone == 1) == Tone());
        // The start is inclusive and the stop exclusive, so a carrier on the border of two
        // adjoining windows is listed only once.
        if (c.ifKHz < startKHz || c.ifKHz >= stopKHz || c.symbolRate < minRate || c.symbolRate > maxRate || !lnbOk) {
            continue;
        }
        // Entries are 12 bytes apart: frequency in kHz, symbol rate in S/s and a zero word.
        const u32 at = LIST_BASE + AVL_BS_LIST_OFFSET + 12u * n++;
        Poke32(at, c.ifKHz);
        Poke32(at + 4, c.symbolRate * 1000u);
        Poke32(at + 8, 0);
    }
    Poke16(AVL_BS_LIST_BASE, LIST_BASE);
    Poke16(AVL_BS_FOUND, n);
    Poke16(AVL_BS_PROGRESS, 100);
    // The start moves up to the stop of this window, so the next scan can go on from there.
    Poke16(AVL_BS_START, static_cast<u16>(stopKHz / 100));
    Poke16(AVL_BS_FOURTH, 0);
}

u8 SimI2cAvl6211::Peek(u32 address) const
{
    // Bytes not written so far read as 0, and looking them up adds no entry to the map.
    const auto it = memory.find(address & MASK24);
    return it == memory.end() ? 0 : it->second;
}

// Values stored here bypass Written, so the model's own results do not set off commands.
void SimI2cAvl6211::Poke(u32 address, u8 value) { memory[address & MASK24] = value; }

u16 SimI2cAvl6211::Peek16(u32 address) const
{
    // Words are big-endian, high byte at the lower address, like the address bytes on the bus.
    return static_cast<u16>(Peek(address) << 8 | Peek(address + 1));
}

u32 SimI2cAvl6211::Peek32(u32 address) const
{
    return static_cast<u32>(Peek16(address)) << 16 | Peek16(address + 2);
}

void SimI2cAvl6211::Poke16(u32 address, u16 value)
{
    Poke(address, static_cast<u8>(value >> 8));
    Poke(address + 1, static_cast<u8>(value));
}

void SimI2cAvl6211::Poke32(u32 address, u32 value)
{
    Poke16(address, static_cast<u16>(value >> 16));
    Poke16(address + 2, static_cast<u16>(value));
}

void SimI2cAvl6211_Place(u8 port, bool ciCard, u32 *bus, u8 *address)
{
    if (port >= 4) {
        *bus = SIM_I2C_SW_BUS_BASE + (port < 6 ? 0 : 1);
        *address = port % 2 == 0 ? AVL6211_ADDR_EVEN : AVL6211_ADDR_ODD;
        return;
    }
    // Ports 0 and 1 share one bus and 2 and 3 the other, and the CI card swaps the two: its port 0
    // is on bus 1. Its addresses come from a table that is indexed only for ports 0 to 3.
    const u32 natural = port < 2 ? 0 : 1;
    *bus = ciCard ? 1 - natural : natural;
    *address = ciCard ? s2_ciTunerAddr[port] : (port % 2 == 0 ? AVL6211_ADDR_EVEN : AVL6211_ADDR_ODD);
}

std::vector<SimAvl6211Carrier_st> SimI2cAvl6211_WorldCarriers(u32 port)
{
    // The chip's code-rate codes: DVB-S 0-5, DVB-S2 6-16.
    static const std::map<std::string, u32> kDvbs = {{"1/2", 0}, {"2/3", 1}, {"3/4", 2}, {"5/6", 3}, {"6/7", 4}, {"7/8", 5}};
    // Two tables are needed because the same rate has a different code in each standard: 1/2 is 0
    // for DVB-S and 9 for DVB-S2.
    static const std::map<std::string, u32> kDvbs2 = {{"1/4", 6},  {"1/3", 7},  {"2/5", 8},  {"1/2", 9},
                                                      {"3/5", 10}, {"2/3", 11}, {"3/4", 12}, {"4/5", 13},
                                                      {"5/6", 14}, {"8/9", 15}, {"9/10", 16}};
    std::vector<SimAvl6211Carrier_st> out;
    for (const SimRfCarrier_st &w : SimRf_Carriers(port)) {
        if (w.standard != "dvbs" && w.standard != "dvbs2") {
            continue;
        }
        const bool s2 = w.standard == "dvbs2";
        const auto &rates = s2 ? kDvbs2 : kDvbs;
        const auto rate = rates.find(w.codeRate);
        SimAvl6211Carrier_st c{};
        c.ifKHz = w.frequencyKHz;
        c.symbolRate = w.symbolRate;
        // An unknown rate falls back to 3/4 of the carrier's own standard.
        c.codeRate = rate != rates.end() ? rate->second : (s2 ? 12u : 2u);
        c.modulation = w.modulation == "8psk" ? 1 : w.modulation == "16apsk" ? 2 : w.modulation == "32apsk" ? 3 : 0;
        c.levelDbm = static_cast<s32>(std::lround(w.levelDbm));
        // Hundredths of a dB, so 12.5 dB becomes 1250; a negative value is stored as 0.
        c.snr = static_cast<u32>(std::lround(std::max(0.0, w.snrDb) * 100));
        c.packets = 1000000;
        // The errors are scaled to the fixed packet count: a packet error rate of 0.01 gives 10000
        // of 1000000.
        c.packetErrors = static_cast<u32>(std::lround(w.per * c.packets));
        c.supply = w.lnbSupply;
        c.tone = w.tone;
        c.lockDelay = w.lockDelay;
        out.push_back(c);
    }
    return out;
}

void SimI2cAvl6211_AttachCard(bool ciCard, u32 ports, bool fromRfWorld)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    for (u8 port = 0; port < ports && port < SIM_AVL6211_PORTS; ++port) {
        u32 bus = 0;
        u8 address = 0;
        SimI2cAvl6211_Place(port, ciCard, &bus, &address);
        auto chip = std::make_shared<SimI2cAvl6211>(port, ciCard);
        if (fromRfWorld) {
            chip->rfPort = port;
            SimRf_SetDemodModel(port, true);
        }
        SimI2c_Attach(bus, address, chip);
    }
}

void SimI2cAvl6211_Attach()
{
    const SimCard_st &card = SimProfile_Get().card;
    // The same cards carry the LNBH24 controllers.
    if ((card.boardValue != BOARD_CI && card.boardValue != BOARD_FTA) || card.camCard != 0 ||
        !SimI2cLnbh24_Model(0, card.boardValue == BOARD_CI)) {
        return;
    }
    const u32 ports = card.boardValue == BOARD_CI ? 4 : (card.portCount < 4 ? 8 : 4);
    // Profiles without an RF world keep their feeds playing whatever the chips do.
    bool world = false;
    // One port with carriers ties all attached ports to the RF world.
    for (u32 p = 0; p < ports && !world; ++p) {
        world = !SimRf_Carriers(p).empty();
    }
    SimI2cAvl6211_AttachCard(card.boardValue == BOARD_CI, ports, world);
}

std::shared_ptr<SimI2cAvl6211> SimI2cAvl6211_Model(u8 port, bool ciCard)
{
    if (port >= SIM_AVL6211_PORTS) {
        return nullptr;
    }
    u32 bus = 0;
    u8 address = 0;
    SimI2cAvl6211_Place(port, ciCard, &bus, &address);
    // Null as well when the device at that place is of another kind.
    return std::dynamic_pointer_cast<SimI2cAvl6211>(SimI2c_Device(bus, address));
}

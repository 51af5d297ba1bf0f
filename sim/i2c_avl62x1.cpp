// AVL62X1 demodulator model of the simulated card.
#include "sim/i2c_avl62x1.h"

#include "core/platform.h"
#include "sim/i2c_rda5815m.h"
#include "sim/profile.h"
#include "sim/rf_world.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

namespace {

// Addresses are 24 bits wide, so every pointer step and memory index is masked with this and
// 0xFFFFFF is followed by 0.
constexpr u32 ADDRESS_MASK = 0xFFFFFF;
constexpr u32 RX_OP = 0x000200;
constexpr u32 SP_OP = 0xA00200;
constexpr u32 CODE_STATUS = 0x110048;
constexpr u32 HOLD = 0x110840;
// Running(), ToneOn() and GateOpen() in the header spell READY, READY_WORD, DISEQC_CONTROL and
// GATE as literals; a change here has to be made there too.
constexpr u32 READY = 0x0000A0;
constexpr u32 READY_WORD = 0x5AA57FF7;
constexpr u32 CLOCK_B = 0x00083C;
constexpr u32 CLOCK_C = 0x000840;
constexpr u32 DISEQC_CONTROL = 0x16C000;
constexpr u32 DISEQC_TX_STATUS = 0x16C00C;
constexpr u32 DISEQC_FIFO_CONTROL = 0x16C01C;
constexpr u32 DISEQC_FIFO = 0x16C080;
constexpr u32 LOCK = 0x000408;
constexpr u32 GATE = 0x11801C;
constexpr u32 STREAM_LIST = 0x250000;  // where the model keeps its stream list
constexpr u32 PID_LIST = 0x260000;

// Taking the smaller from the larger keeps the unsigned difference from wrapping.
u32 Distance(u32 a, u32 b) { return a > b ? a - b : b - a; }

// The AGC reading whose strength (108 - r / 700, between 5,001 and 63,000)
// minus 108 gives the level back: -7 to -90 dBm, the ends held.
u16 AgcOfLevel(double dbm)
{
    // The added 350 puts the reading in the middle of a 700-wide step, so integer division gives
    // the level back: -40 dBm becomes 28350, 28350 / 700 = 40, and 108 - 40 - 108 = -40. The clamp
    // also keeps the result within 16 bits (63350 at -90 dBm).
    const long level = std::clamp(std::lround(dbm), -90L, -7L);
    return static_cast<u16>(-level * 700 + 350);
}

// The chip's code-rate codes: DVB-S 0 = 1/2 .. 4 = 7/8; DVB-S2 0 = 1/4 .. 10 = 9/10.
u32 CodeRateOf(bool s2, const std::string &text)
{
    static const std::array<const char *, 5> kDvbs = {"1/2", "2/3", "3/4", "5/6", "7/8"};
    static const std::array<const char *, 11> kDvbs2 = {"1/4", "1/3", "2/5", "1/2", "3/5", "2/3",
                                                        "3/4", "4/5", "5/6", "8/9", "9/10"};
    // The position in the chosen table is the code, so the order of the entries matters: "3/4" is
    // 2 for DVB-S and 6 for DVB-S2.
    const char *const *first = s2 ? kDvbs2.data() : kDvbs.data();
    const size_t n = s2 ? kDvbs2.size() : kDvbs.size();
    for (size_t i = 0; i < n; ++i) {
        if (text == first[i]) {
            return static_cast<u32>(i);
        }
    }
    return s2 ? 6 : 2;  // 3/4 when the carrier names none
}

}  // namespace

SimI2cAvl62x1::SimI2cAvl62x1()
{
    SetWord32(CODE_STATUS, 1);  // code loader ready, not busy
    SetWord32(HOLD, 1);         // the processor is held until a patch releases it
}

// A read start leaves the pointer alone, so a write of three address bytes followed by a read
// start reads from that address. A write start needs no pointer reset, because three new bytes
// shift the old 24 bits out.
void SimI2cAvl62x1::Start(bool read)
{
    if (!read) {
        addressBytes = 0;
    }
}

bool SimI2cAvl62x1::Write(u8 byte)
{
    if (addressBytes < 3) {
        // The bytes 0x11, 0x00, 0x48 give 0x110048.
        pointer = ((pointer << 8) | byte) & ADDRESS_MASK;
        ++addressBytes;
        return true;
    }
    Store(pointer, byte);
    pointer = (pointer + 1) & ADDRESS_MASK;
    return true;
}

u8 SimI2cAvl62x1::Read()
{
    // Time for the lock model passes only with reads of this register. PollLock may set the flag
    // and CheckCarrier may drop it again, both before the byte is fetched below, so the host sees
    // the outcome in this same read.
    if (pointer == LOCK) {
        PollLock();
        CheckCarrier();
    }
    // Both bytes are refreshed on the read of the high one, so a two-byte read gets halves of the
    // same value. With carriers set directly the reading stays as PollLock left it.
    if (pointer == 0xE8 && rfPort >= 0 && memory[LOCK] != 0) {
        // The attenuator may have moved since the lock.
        const u16 agc = AgcOfLevel(locked.levelDbm + SimRf_AttenuatorGainDb());
        memory[0xE8] = static_cast<u8>(agc >> 8);
        memory[0xE9] = static_cast<u8>(agc);
    }
    const u8 value = Byte(pointer);
    pointer = (pointer + 1) & ADDRESS_MASK;
    return value;
}

u8 SimI2cAvl62x1::Byte(u32 addr) const
{
    // An address that was never written reads 0; find() rather than operator[] keeps reads from
    // adding entries.
    auto it = memory.find(addr & ADDRESS_MASK);
    return it != memory.end() ? it->second : 0;
}

u32 SimI2cAvl62x1::Word32(u32 addr) const
{
    return static_cast<u32>(Byte(addr)) << 24 | static_cast<u32>(Byte(addr + 1)) << 16 |
           static_cast<u32>(Byte(addr + 2)) << 8 | Byte(addr + 3);
}

// Writes memory directly, not through Store(), so setting a register this way starts no command
// and does not tell the tuner bus of a gate change.
void SimI2cAvl62x1::SetWord32(u32 addr, u32 value)
{
    for (u32 i = 0; i < 4; ++i) {
        memory[(addr + i) & ADDRESS_MASK] = static_cast<u8>(value >> (24 - 8 * i));
    }
}

void SimI2cAvl62x1::Store(u32 addr, u8 value)
{
    // The byte goes in first because the handlers below read back whole registers with Word32(),
    // their last byte included.
    memory[addr] = value;
    // A command is its low byte, written after the high byte 0.
    if (addr == RX_OP + 1 || addr == SP_OP + 1) {
        Operation(addr == SP_OP + 1, value);
    }
    // 32-bit registers act when their last byte is written.
    if (addr == DISEQC_FIFO + 3) {
        // Each 32-bit FIFO write carries one message byte, in its lowest byte.
        diseqcFifo.push_back(value);
    } else if (addr == DISEQC_FIFO_CONTROL + 3 && (value & 1) != 0) {
        diseqcFifo.clear();
    } else if (addr == DISEQC_CONTROL + 3) {
        DiseqcControl();
    } else if (addr == GATE + 3) {
        // The link is weak: a chip without a bus frame, or one whose frame is gone, just stores
        // the gate value.
        if (auto bus = tunerBus.lock()) {
            bus->GateChanged();
        }
    }
}

u32 SimI2cAvl62x1::Supply() const
{
    // Without a 1 in this word the supply is off, whatever the other word holds. With it, 2 at
    // 0x120008 gives code 1 and any other value, 0 included, gives code 2.
    if (Word32(0x12000C) != 1) {
        return 0;
    }
    return Word32(0x120008) == 2 ? 1 : 2;
}

// Drops both a lock and an acquisition under way. The signal registers keep their last values;
// only the lock flag tells whether they hold.
void SimI2cAvl62x1::Halt()
{
    memory[LOCK] = 0;
    pending = -1;
    if (rfPort >= 0) {
        SimRf_SetDemodLocked(static_cast<u32>(rfPort), false);
    }
}

std::vector<SimAvl62x1Carrier_st> SimI2cAvl62x1_WorldCarriers(u32 port)
{
    std::vector<SimAvl62x1Carrier_st> out;
    for (const SimRfCarrier_st &w : SimRf_Carriers(port)) {
        if (w.standard != "dvbs" && w.standard != "dvbs2") {
            continue;
        }
        // Value-initialised, so pilot and rollOff, which are not set below, stay 0.
        SimAvl62x1Carrier_st c{};
        // Rounds to the nearest MHz: 1,249,600 kHz becomes 1250.
        c.ifMHz = (w.frequencyKHz + 500) / 1000;
        c.symbolRate = w.symbolRate;
        c.standard = w.standard == "dvbs2" ? 1 : 0;
        // An unknown or empty modulation name counts as QPSK, code 2.
        c.modulation = w.modulation == "8psk" ? 3 : w.modulation == "16apsk" ? 4 : w.modulation == "32apsk" ? 5 : 2;
        c.codeRate = CodeRateOf(c.standard == 1, w.codeRate);
        c.snr = static_cast<s16>(std::lround(w.snrDb * 100));
        c.levelDbm = w.levelDbm;
        c.agc = AgcOfLevel(w.levelDbm);
        c.packets = 1000000;
        // The error count is scaled to the fixed packet total: a rate of 0.001 gives 1000 errors
        // in 1,000,000 packets.
        c.packetErrors = static_cast<u32>(std::lround(w.per * c.packets));
        c.isis = w.isis;
        c.supply = w.lnbSupply;
        c.tone = w.tone;
        c.lockDelay = w.lockDelay;
        out.push_back(c);
    }
    return out;
}

// Finds the carrier that fits the tuner, symbol rate, supply and tone, and leaves its index in
// pending. The lock itself comes later, from PollLock(), as the host reads the lock flag.
void SimI2cAvl62x1::Acquire()
{
    ++acquisitions;
    // Comes before the checks, so an attempt that finds nothing leaves the chip unlocked.
    Halt();
    if (!Running()) {
        return;
    }
    if (rfPort >= 0) {
        // Read afresh each time, so changes in the RF world count from the next acquisition.
        // pending indexes this list.
        carriers = SimI2cAvl62x1_WorldCarriers(static_cast<u32>(rfPort));
    }
    const u32 tunedKHz = tuner ? tuner->TunedMHz() * 1000 : 0;
    // The register holds the full width in Hz: 10,000,000 gives 5000 kHz on either side.
    const u32 rangeKHz = Word32(0x878) / 2000;  // the search range, either side
    const u32 rate = Word32(0x804);
    for (size_t i = 0; i < carriers.size(); ++i) {
        const SimAvl62x1Carrier_st &c = carriers[i];
        const u32 wanted = c.symbolRate * 1000;
        // A tuner that is absent or not tuned (0) matches nothing. The window is at least 1000 kHz
        // either way, and the symbol rate may be 1 % off: 27,500 kS/s accepts 27,225,000 to
        // 27,775,000. The first carrier that fits wins.
        if (tunedKHz != 0 && Distance(tunedKHz, c.ifMHz * 1000) <= std::max<u32>(rangeKHz, 1000) &&
            Distance(rate, wanted) <= wanted / 100 && (c.supply == 0 || c.supply == Supply()) &&
            (c.tone < 0 || (c.tone == 1) == ToneOn())) {
            pending = static_cast<int>(i);
            pendingDelay = c.lockDelay;
            return;
        }
    }
}

// A locked chip loses its carrier once the RF world no longer has it.
void SimI2cAvl62x1::CheckCarrier()
{
    if (rfPort < 0 || memory[LOCK] == 0) {
        return;
    }
    for (const SimAvl62x1Carrier_st &c : SimI2cAvl62x1_WorldCarriers(static_cast<u32>(rfPort))) {
        // A carrier is recognised by frequency, symbol rate and standard; a change of its level or
        // error rate does not cost the lock.
        if (c.ifMHz == locked.ifMHz && c.symbolRate == locked.symbolRate && c.standard == locked.standard) {
            return;
        }
    }
    Halt();
}

void SimI2cAvl62x1::PollLock()
{
    // The range check covers a list that was replaced with a shorter one after Acquire().
    // withholdLock keeps pending, so the lock can still follow once the flag is cleared.
    if (pending < 0 || static_cast<size_t>(pending) >= carriers.size() || withholdLock) {
        return;
    }
    // A lockDelay of 2 lets two reads return 0 and the third one lock.
    if (pendingDelay > 0) {
        --pendingDelay;
        return;
    }
    const SimAvl62x1Carrier_st &c = carriers[static_cast<size_t>(pending)];
    // Cleared so that later polls do not lock and publish again.
    pending = -1;
    // A copy, since the next Acquire() may replace the list that c refers to.
    locked = c;
    memory[LOCK] = 1;
    if (rfPort >= 0) {
        SimRf_SetDemodLocked(static_cast<u32>(rfPort), true);
    }
    memory[0x40F] = static_cast<u8>(c.standard);
    memory[0x40C] = static_cast<u8>(c.codeRate);
    memory[0x44B] = static_cast<u8>(c.codeRate);
    memory[0x44A] = static_cast<u8>(c.modulation);
    memory[0x448] = static_cast<u8>(c.pilot);
    memory[0x438] = static_cast<u8>(c.rollOff);
    memory[0x412] = static_cast<u8>(static_cast<u16>(c.snr) >> 8);
    memory[0x413] = static_cast<u8>(c.snr);
    const u16 agc = rfPort >= 0 ? AgcOfLevel(c.levelDbm + SimRf_AttenuatorGainDb()) : c.agc;
    memory[0xE8] = static_cast<u8>(agc >> 8);
    memory[0xE9] = static_cast<u8>(agc);
    SetWord32(0x41C, c.symbolRate * 1000);
    SetWord32(0x174060, c.packetErrors);
    SetWord32(0x174064, c.packets);
    const bool multi = c.isis.size() > 1;
    memory[0xA00458] = multi ? 0 : 1;
    memory[0x40A] = multi ? 1 : 0;
    memory[0xA00452] = static_cast<u8>(multi ? c.isis.size() : 0);
    SetWord32(0xA00454, STREAM_LIST);
    SetWord32(0xA0045C, PID_LIST);
    // Each entry is a 32-bit word with the stream's ISI in its lowest byte, where SwitchStream()
    // looks for it: ISIs 5 and 9 give 0x00020005 at 0x250000 and 0x00020009 at 0x250004.
    for (size_t k = 0; multi && k < c.isis.size(); ++k) {
        SetWord32(STREAM_LIST + 4 * static_cast<u32>(k), 0x00020000u | c.isis[k]);
    }
}

void SimI2cAvl62x1::SwitchStream()
{
    // Counts requests, including those that select nothing.
    ++streamSwitches;
    const u8 isi = Byte(0xA0060A);
    if (Byte(0x40A) == 0) {
        return;
    }
    for (u32 k = 0; k < Byte(0xA00452); ++k) {
        // Offset 3 is the low byte of the big-endian entry. An ISI that is not in the list changes
        // nothing.
        if (Byte(STREAM_LIST + 4 * k + 3) == isi) {
            memory[LOCK] = 1;
            return;
        }
    }
}

void SimI2cAvl62x1::DiseqcControl()
{
    const u32 control = Word32(DISEQC_CONTROL);
    // Bit 2 starts a transmission; a write without it only changes the mode or tone bits and
    // leaves the FIFO as it is.
    if ((control & 0x4) == 0) {
        return;
    }
    const u32 mode = control & 0x3;
    // Mode 0 sends the FIFO bytes, modes 1 and 2 count as bursts, and mode 3, the continuous tone,
    // is not journalled.
    if (mode == 0) {
        diseqcMessages.push_back(diseqcFifo);
    } else if (mode != 3) {
        ++diseqcBursts;
    }
    diseqcFifo.clear();
    // The flag is looked at when the transmission starts; clearing it later does not finish one
    // already begun.
    SetWord32(DISEQC_TX_STATUS, withholdDiseqcDone ? 0 : 0x40);
}

void SimI2cAvl62x1::Operation(bool streamProcessor, u8 code)
{
    // Journalled before any check, so commands that have no effect are listed too.
    ops.push_back({streamProcessor, code});
    if (!streamProcessor && code == 1) {
        bool loaded = true;
        for (u32 i = 0; i < SIM_AVL62X1_SIGNATURE.size(); ++i) {
            loaded = loaded && Byte(SIM_AVL62X1_SIGNATURE_ADDR + i) == SIM_AVL62X1_SIGNATURE[i];
        }
        // The start needs both the whole signature and a released processor; otherwise the ready
        // word is not written and Acquire() finds no carrier.
        if (loaded && Word32(HOLD) == 0) {
            SetWord32(READY, READY_WORD);
            SetWord32(CLOCK_B, SIM_AVL62X1_CLOCK_B);
            SetWord32(CLOCK_C, SIM_AVL62X1_CLOCK_C);
        }
    }
    if (!streamProcessor && code == 2) {
        Acquire();
    } else if (!streamProcessor && code == 3) {
        Halt();
    } else if (streamProcessor && code == 2) {
        SwitchStream();
    }
    // Cleared after the command has taken effect, so a host that reads 0 finds the results in
    // place. Writing memory directly keeps the zeros from being taken as a new command.
    if (!opsBusy) {
        const u32 reg = streamProcessor ? SP_OP : RX_OP;
        memory[reg] = 0;
        memory[reg + 1] = 0;
    }
}

// ---- the tuner address of a bus -------------------------------------------------

u32 SimAvl62x1TunerBus::OpenGates() const
{
    u32 open = 0;
    for (const auto &weak : chips) {
        auto chip = weak.lock();
        // A chip that no longer exists counts as a closed gate.
        open += chip && chip->GateOpen() ? 1 : 0;
    }
    return open;
}

std::shared_ptr<SimI2cRda5815m> SimAvl62x1TunerBus::Open() const
{
    // Looked up again for every start, byte and stop, so a gate that changes during a transfer
    // takes effect at the next byte.
    if (OpenGates() != 1) {
        return nullptr;
    }
    for (const auto &weak : chips) {
        auto chip = weak.lock();
        if (chip && chip->GateOpen()) {
            return chip->tuner;
        }
    }
    return nullptr;
}

void SimAvl62x1TunerBus::GateChanged()
{
    // Runs at each write that completes a gate register, so a collision is counted per such write
    // that leaves two or more gates open.
    if (OpenGates() > 1) {
        ++collisions;
    }
}

void SimAvl62x1TunerBus::Start(bool read)
{
    if (auto t = Open()) {
        t->Start(read);
    }
}

bool SimAvl62x1TunerBus::Write(u8 byte)
{
    auto t = Open();
    // With no single open gate the byte is not acknowledged.
    return t && t->Write(byte);
}

u8 SimAvl62x1TunerBus::Read()
{
    auto t = Open();
    // 0xFF is what a master reads from a bus that nobody drives.
    return t ? t->Read() : 0xFF;
}

void SimAvl62x1TunerBus::Stop()
{
    if (auto t = Open()) {
        t->Stop();
    }
}

void SimI2cAvl62x1_Place(u8 index, bool ciCard, u32 *bus, u8 *address)
{
    // Two frontends share a bus: index 5 is pair 2, the first bit-banged bus, at 0x15. On the CI
    // card index 0 sits on bus 1 at 0x15, while indexes from 4 up have the same place on both
    // cards.
    const u8 pair = index / 2;
    *address = index % 2 == 0 ? 0x14 : 0x15;
    if (index >= 4) {
        *bus = SIM_I2C_SW_BUS_BASE + (pair - 2);
        return;
    }
    if (!ciCard) {
        *bus = pair;
        return;
    }
    *bus = pair == 0 ? 1 : 0;
    *address = index % 2 == 0 ? 0x15 : 0x14;
}

void SimI2cAvl62x1_AttachCard(bool ciCard, u32 frontends, bool fromRfWorld)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    for (u8 index = 0; index < frontends && index < 8; ++index) {
        u32 bus = 0;
        u8 address = 0;
        SimI2cAvl62x1_Place(index, ciCard, &bus, &address);
        // The first chip of a bus creates the tuner frame and the second one joins it. The cast
        // also gives null when the address is empty.
        auto frame = std::dynamic_pointer_cast<SimAvl62x1TunerBus>(SimI2c_Device(bus, 0x0C));
        if (!frame) {
            frame = std::make_shared<SimAvl62x1TunerBus>();
            SimI2c_Attach(bus, 0x0C, frame);
        }
        auto chip = std::make_shared<SimI2cAvl62x1>();
        chip->tuner = std::make_shared<SimI2cRda5815m>();
        // Chip and frame refer to each other weakly, so they form no ownership cycle.
        chip->tunerBus = frame;
        if (fromRfWorld) {
            chip->rfPort = index;
            SimRf_SetDemodModel(index, true);
        }
        frame->chips.push_back(chip);
        SimI2c_Attach(bus, address, chip);
    }
}

// Null when the place is empty or holds another kind of device.
std::shared_ptr<SimI2cAvl62x1> SimI2cAvl62x1_Model(u8 index, bool ciCard)
{
    u32 bus = 0;
    u8 address = 0;
    SimI2cAvl62x1_Place(index, ciCard, &bus, &address);
    return std::dynamic_pointer_cast<SimI2cAvl62x1>(SimI2c_Device(bus, address));
}

std::shared_ptr<SimAvl62x1TunerBus> SimI2cAvl62x1_TunerBus(u8 index, bool ciCard)
{
    u32 bus = 0;
    u8 address = 0;
    SimI2cAvl62x1_Place(index, ciCard, &bus, &address);
    return std::dynamic_pointer_cast<SimAvl62x1TunerBus>(SimI2c_Device(bus, 0x0C));
}

bool SimCard_NamesAvl62x1Board()
{
    // The card reads its board name from here.
    std::ifstream in(Path_Resolve("/ombrix_app/app/upgrade.json"), std::ios::binary);
    if (!in) {
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    cJSON *root = cJSON_ParseWithLength(text.data(), text.size());
    // Malformed JSON needs no check of its own: the cJSON calls here accept a null root, and the
    // result stays false.
    const cJSON *name = cJSON_GetObjectItemCaseSensitive(root, "BoardName");
    bool named = false;
    if (cJSON_IsString(name)) {
        for (const char *board : {"JN-DVBS2CI-01", "JN-DVBS2FTA-01"}) {
            // Compares only the length of the listed name, so a board name with a suffix still
            // matches.
            named = named || std::strncmp(name->valuestring, board, std::strlen(board)) == 0;
        }
    }
    // Frees the string behind name too, so it has to follow the comparison.
    cJSON_Delete(root);
    return named;
}

void SimI2cAvl62x1_Attach()
{
    const SimCard_st &card = SimProfile_Get().card;
    // The package file is read only once the profile's own values fit.
    if ((card.boardValue != 1 && card.boardValue != 2) || card.camCard != 0 || !SimCard_NamesAvl62x1Board()) {
        return;
    }
    // The free-to-air card has 8 ports when its port register reads below 4.
    const u32 ports = card.boardValue == 1 ? 4 : (card.portCount < 4 ? 8 : 4);
    SimI2cAvl62x1_AttachCard(card.boardValue == 1, ports, true);
}

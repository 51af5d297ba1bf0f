// AVL6882 demodulator model of the simulated card.
#include "sim/i2c_avl6882.h"

#include "core/timer.h"
#include "sim/profile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>

namespace {

// Answers register reads and writes as an AVL6882 demodulator, with an MxL608 tuner model and the
// simulated carriers behind it. OnWrite lets the boot-loader base handle each byte, then reacts to
// boots, gate changes, core reset, SNR requests and commands. Command 2 tries to lock at once and
// leaves the chip acquiring, so that later lock reads in OnRead can lock, follow or drop a
// carrier. The lock state and the carrier are changed first and Publish then turns them into
// register contents, so a change of either must be followed by Publish to become visible.
constexpr u32 PORTS = 4;
constexpr u32 PULL_IN_KHZ = 300;
constexpr u32 REG_GATE = 0x11801C;
constexpr u32 REG_CORE_RESET = 0x110010;
constexpr u32 REG_SNR_REQUEST = 0x680;
constexpr u32 SNR_MEASURE_MS = 100;  // well below the lock monitor's poll
constexpr u32 REG_COMMAND = 0x201;
constexpr u32 E = 0x132050;
constexpr u32 BYTES_COUNTED = 1000000;
constexpr u32 PACKETS_COUNTED = 100000;
constexpr u32 BOARD_DVBTX = 3;
constexpr u32 BOARD_ANNEXB_ISDBT = 5;
constexpr u32 AVL67X2_CHIP_ID = 1023;

// Unrecognised names count as 64, so the code tables below fall back to their 64-QAM entry.
u32 Order(const std::string &modulation)
{
    if (modulation == "qpsk" || modulation == "dqpsk") return 4;
    return modulation.rfind("qam", 0) == 0 ? static_cast<u32>(std::atoi(modulation.c_str() + 3)) : 64;
}

u32 QamCode(const std::string &m)
{
    switch (Order(m)) {
    case 16: return 0;
    case 32: return 1;
    case 128: return 3;
    case 256: return 4;
    default: return 2;
    }
}

// DVB-T constellation and DVB-T2 modulation codes.
u32 TConstellation(const std::string &m) { return Order(m) == 4 ? 0 : Order(m) == 16 ? 1 : 2; }
u32 T2Modulation(const std::string &m) { return Order(m) == 4 ? 0 : Order(m) == 16 ? 1 : Order(m) == 256 ? 3 : 2; }
u32 IsdbtModulation(const std::string &m) { return m == "dqpsk" ? 0 : m == "qpsk" ? 1 : Order(m) == 16 ? 2 : 3; }

// The ISDB-T SNR reading whose C/N figure is the carrier's: the reading to
// C/N points of the chip (64-QAM and the other modulations of layer A)
// inverted, rounded up so that the figure, whole dB, lands on the C/N.
u16 IsdbtSnrReading(double cnDb, bool qam64)
{
    struct Point {
        u16 reading;
        s32 cn;
    };
    static constexpr Point k64Qam[] = {{1699, 18}, {1903, 20}, {2079, 22}, {2265, 24}, {2434, 26},
                                       {2619, 28}, {2760, 30}, {2920, 32}, {3010, 34}, {3148, 36},
                                       {3221, 38}, {3283, 40}, {3311, 42}};
    static constexpr Point kOther[] = {{677, 7},    {845, 9},    {1021, 11}, {1204, 13}, {1398, 15}, {1602, 17},
                                       {1792, 19}, {1964, 21}, {2133, 23}, {2334, 25}, {2505, 27}, {2651, 29},
                                       {2784, 31}, {2982, 33}, {3107, 35}, {3186, 37}, {3237, 39}, {3311, 41}};
    const Point *p = qam64 ? k64Qam : kOther;
    const size_t n = qam64 ? std::size(k64Qam) : std::size(kOther);
    // Handles the first point separately, so the loop can use entry i - 1 without running off the
    // front of the table.
    if (cnDb <= p[0].cn) return p[0].reading;
    for (size_t i = 1; i < n; ++i) {
        if (cnDb <= p[i].cn) {
            const double exact = p[i - 1].reading + (cnDb - p[i - 1].cn) * (p[i].reading - p[i - 1].reading) /
                                                        static_cast<double>(p[i].cn - p[i - 1].cn);
            // The small subtraction keeps floating-point noise just above a whole number from
            // pushing the reading up a full step.
            return static_cast<u16>(std::ceil(exact - 1e-9));
        }
    }
    return p[n - 1].reading;
}

// The index is the register code, and an unknown rate becomes 1/2. ISDB-T layers use the same
// table.
u32 TRate(const std::string &r)
{
    static const char *kRates[] = {"1/2", "2/3", "3/4", "5/6", "7/8"};
    for (u32 i = 0; i < 5; ++i) {
        if (r == kRates[i]) return i;
    }
    return 0;
}

// The code order is not numeric: 1/3 and 2/5 come last, as 6 and 7.
u32 T2Rate(const std::string &r)
{
    static const char *kRates[] = {"1/2", "3/5", "2/3", "3/4", "4/5", "5/6", "1/3", "2/5"};
    for (u32 i = 0; i < 8; ++i) {
        if (r == kRates[i]) return i;
    }
    return 0;
}

// The PLPs of one profile; a carrier without a list has data PLP 0.
std::vector<SimRfPlp_st> Plps(const SimRfCarrier_st &c, u32 profile)
{
    std::vector<SimRfPlp_st> all = c.plps;
    if (all.empty()) {
        // The stand-alone PLP carries the carrier's own profile, so a request for the other
        // profile returns an empty list.
        all.push_back({0, 1, static_cast<u8>(c.t2Profile)});
    }
    std::vector<SimRfPlp_st> out;
    for (const SimRfPlp_st &p : all) {
        if (p.profile == profile) {
            out.push_back(p);
        }
    }
    return out;
}

// A carrier with FEF counts as offering both profiles.
bool HasProfile(const SimRfCarrier_st &c, u32 profile) { return c.t2Profile == profile || c.fef; }

}  // namespace

SimI2cAvl6882::SimI2cAvl6882(u32 chipId, u32 p, u32 b)
    : SimI2cAvlBoot(SIM_AVL6882_FAMILY, 0x108000, chipId), port(p), bus(b)
{
    Poke32(0x16C00C, 0x40);
}

// Looks only at the tuner, the running standard and, for cable, the annex byte 0x617. It does not
// check that the firmware runs or that the acquisition registers accept the carrier; callers that
// lock add Running and Acquires.
bool SimI2cAvl6882::CarrierAtTuner(SimRfCarrier_st *out) const
{
    const u32 tuned = tuner ? tuner->TunedKHz() : 0;
    if (tuned == 0) {
        return false;
    }
    switch (RunningStandard()) {
    case 0: return SimRf_Find(port, tuned, PULL_IN_KHZ, Peek(0x617) == 1 ? "j83b" : "dvbc", out);
    case 2: return SimRf_Find(port, tuned, PULL_IN_KHZ, "dvbt", out) || SimRf_Find(port, tuned, PULL_IN_KHZ, "dvbt2", out);
    case 3: return SimRf_Find(port, tuned, PULL_IN_KHZ, "isdbt", out);
    default: return false;
    }
}

// Whether the DVB-T/T2 acquisition asked for finds this carrier.
bool SimI2cAvl6882::Acquires(const SimRfCarrier_st &c) const
{
    // For the other standards the carrier search has already filtered by standard, so there is
    // nothing more to match.
    if (RunningStandard() != 2) {
        return true;
    }
    const u32 acquire = Peek(0xA00 + 107);
    const bool t2 = c.standard == "dvbt2";
    // Code 4 takes DVB-T only, 2 and 3 take DVB-T2 base and lite, and any other code takes either
    // standard.
    if (acquire == 4) {
        return !t2;
    }
    if (acquire == 2 || acquire == 3) {
        const u32 want = acquire == 3 ? 1 : 0;
        if (!t2 || !HasProfile(c, want)) {
            return false;
        }
        // A scan accepts the profile without looking for a PLP.
        if (Peek(0xA00 + 84) == 1) {
            return true;
        }
        const std::vector<SimRfPlp_st> plps = Plps(c, want);
        const u8 id = Peek(0xA00 + 87);
        // The id must exist in the requested profile and must not be of type 0, so asking for a
        // type 0 PLP never locks.
        return std::any_of(plps.begin(), plps.end(), [id](const SimRfPlp_st &p) { return p.id == id && p.type != 0; });
    }
    return true;
}

// Rewrites the result registers from locked, carrier and profile. The detection word is worked out
// separately, so it can show a DVB-T/T2 signal while the chip is unlocked.
void SimI2cAvl6882::Publish()
{
    SimRf_SetDemodLocked(port, locked);
    const u32 standard = RunningStandard();
    SimRfCarrier_st present{};
    Poke32(0x800 + 336, standard == 2 && CarrierAtTuner(&present) ? 1 : 0);
    if (!locked) {
        Poke32(0x404, 0);
        // This byte is the DVB-T/T2 lock flag but the high SNR byte for ISDB-T, so it is cleared
        // only when standard 2 runs.
        Poke(0x8D2, standard == 2 ? 0 : Peek(0x8D2));
        Poke(0x8CE, 0);
        Poke32(E + 8, 0);
        Poke32(E + 12, 0);
        Poke32(E + 16, 0);
        Poke32(E + 20, 0);
        return;
    }
    // Negative SNR is raised to 0 first, because the conversion to an unsigned value could not
    // hold it.
    const u32 snr = static_cast<u32>(std::lround(std::max(0.0, carrier.snrDb) * 100));
    if (standard == 0) {
        Poke32(0x404, 0x15);
        Poke(0x40E, static_cast<u8>(snr >> 8));
        Poke(0x40F, static_cast<u8>(snr));
        // Only the low three bits hold the constellation code, 0 to 4; the upper five are kept.
        Poke(0x62F, static_cast<u8>((Peek(0x62F) & ~7u) | QamCode(carrier.modulation)));
    } else if (standard == 2) {
        const bool t2 = carrier.standard == "dvbt2";
        Poke(0x8D0, t2 ? 1 : 0);
        Poke(0x8D2, 1);
        // The driver's C/N is raw + raw / 12, plus 1 dB on DVB-T.
        const u32 cn = t2 ? snr : (snr > 100 ? snr - 100 : 0);
        // Inverts the driver's formula. A DVB-T carrier at 27 dB gives 2700, less 100 is 2600,
        // times 12/13 is 2400; the driver then gets 2400 + 200 + 100 = 2700. At 1 dB or less the
        // DVB-T value stays at 0 instead of wrapping below it.
        const u32 raw = cn * 12 / 13;
        Poke(0x8D6, static_cast<u8>(raw >> 8));
        Poke(0x8D7, static_cast<u8>(raw));
        if (t2) {
            Poke(0x806, static_cast<u8>(profile));
            Poke(0x803, carrier.fef ? 1 : 0);
            Poke(0x807, 0);
            Poke(0x808 + 20, 0);
            Poke(0x868 + 7, static_cast<u8>(T2Rate(carrier.codeRate)));
            Poke(0x868 + 8, static_cast<u8>(T2Modulation(carrier.modulation)));
            const std::vector<SimRfPlp_st> plps = Plps(carrier, profile);
            Poke(0x832, static_cast<u8>(plps.size()));
            // Each entry takes three bytes: id, type and a zero. With two PLPs the second one
            // starts at 0x2912B7.
            for (u32 i = 0; i < plps.size(); ++i) {
                Poke(0x2912B4 + 3 * i, plps[i].id);
                Poke(0x2912B4 + 3 * i + 1, plps[i].type);
                Poke(0x2912B4 + 3 * i + 2, 0);
            }
            Poke(0x800 + 307, 0);
        } else {
            Poke(0x8F1, static_cast<u8>(TConstellation(carrier.modulation)));
            Poke(0x8F2, static_cast<u8>(carrier.hierarchy));
            Poke(0x8F3, static_cast<u8>(TRate(carrier.codeRate)));
            Poke(0x8F4, static_cast<u8>(TRate(carrier.lpCodeRate)));
        }
    } else if (standard == 3) {
        // Layer A comes from the layer list when there is one, otherwise from the carrier's own
        // modulation and rate. Its modulation also picks the SNR table.
        const std::string mod = carrier.layers.empty() ? carrier.modulation : carrier.layers[0].modulation;
        const std::string rate = carrier.layers.empty() ? carrier.codeRate : carrier.layers[0].codeRate;
        const u16 reading = IsdbtSnrReading(carrier.snrDb, IsdbtModulation(mod) == 3);
        Poke(0x8CE, 1);
        Poke(0x8D2, static_cast<u8>(reading >> 8));
        Poke(0x8D3, static_cast<u8>(reading));
        Poke32(0x8E0, SIM_AVL6882_TMCC);
        Poke(SIM_AVL6882_TMCC + 28, static_cast<u8>(IsdbtModulation(mod)));
        Poke(SIM_AVL6882_TMCC + 29, static_cast<u8>(TRate(rate)));
        // Layers B and C land at offsets 36 and 40, with the rate one byte after the modulation.
        // Absent layers are written as 0, so values of an earlier carrier do not remain.
        for (u32 l = 1; l < 3; ++l) {
            const bool has = l < carrier.layers.size();
            Poke(SIM_AVL6882_TMCC + 32 + 4 * l, static_cast<u8>(has ? IsdbtModulation(carrier.layers[l].modulation) : 0));
            Poke(SIM_AVL6882_TMCC + 33 + 4 * l, static_cast<u8>(has ? TRate(carrier.layers[l].codeRate) : 0));
        }
    }
    // The totals are constants and the errors follow from the rates: a bit error rate of 0.0002
    // gives 1600 errors in 8000000 bits, and a packet error rate of 0.01 gives 1000 of 100000.
    Poke32(E + 12, BYTES_COUNTED);
    Poke32(E + 8, static_cast<u32>(std::lround(carrier.ber * BYTES_COUNTED * 8.0)));
    Poke32(E + 20, PACKETS_COUNTED);
    Poke32(E + 16, static_cast<u32>(std::lround(carrier.per * PACKETS_COUNTED)));
    // AGC rises with the level: about 210 steps per dB around -74 dBm.
    const double agc = std::clamp(29588.0 + (carrier.levelDbm + 74.0) * 209.0, 0.0, 65535.0);
    // At -74 dBm the value is 29588, or 0x7394, stored high byte first as 0x73 and 0x94. The clamp
    // above keeps it within these two bytes.
    Poke(0xE8, static_cast<u8>(static_cast<u32>(agc) >> 8));
    Poke(0xE9, static_cast<u8>(static_cast<u32>(agc)));
}

// Makes a single attempt and publishes the outcome either way. The read count starts again, so a
// lock-lost fault grants its full number of reads after each acquire command. On failure carrier
// and profile keep their earlier values.
void SimI2cAvl6882::Acquire()
{
    lockReads = 0;
    SimRfCarrier_st c{};
    locked = Running() && CarrierAtTuner(&c) && Acquires(c);
    if (locked) {
        carrier = c;
        const u32 acquire = Peek(0xA00 + 107);
        // An explicit profile request wins over the carrier's own profile, which matters on a
        // carrier with FEF that offers both.
        profile = acquire == 3 ? 1 : acquire == 2 ? 0 : c.t2Profile;
    }
    Publish();
}

// Clearing 0xA0 makes Running false, which blocks both a new acquisition and a late lock. The
// flags are reset before Publish so that the lock registers read as unlocked.
void SimI2cAvl6882::StopFirmware()
{
    locked = false;
    acquiring = false;
    Poke32(0xA0, 0);
    Poke32(SIM_AVLBOOT_SIGNATURE, 0);
    Publish();
}

void SimI2cAvl6882::Command(u8 code)
{
    if (code == 3) {
        locked = false;
        acquiring = false;
        Publish();
    } else if (code == 2) {
        // Set before the attempt and kept when it fails, so a carrier that appears later can still
        // be locked by OnRead.
        acquiring = true;
        Acquire();
    }
}

bool SimI2cAvl6882::Write(u8 byte)
{
    // Must be taken before the base call, which consumes the byte and moves the address state on.
    // The pointer is compared afterwards, once the complete address is in it.
    const bool lastAddressByte = addressBytes == 2;
    const bool ok = SimI2cAvlBoot::Write(byte);
    return !(refuseChipId && lastAddressByte && pointer == 0x108000) && ok;
}

void SimI2cAvl6882::OnWrite(u32 address, u8 value)
{
    if (address == REG_GATE) {
        gateBefore = Peek32(REG_GATE);
    }
    // Comparing the state before and after the base call counts a boot once, at the write that
    // makes the firmware run, and not on the writes that follow.
    const bool wasRunning = Running();
    SimI2cAvlBoot::OnWrite(address, value);
    if (!wasRunning && Running()) {
        ++boots;
    }
    // Multi-byte registers are acted on at their last byte, offset 3, when the whole word is in
    // memory. The command register is a single byte and acts at once.
    if (address == REG_GATE + 3 && gateBefore != Peek32(REG_GATE)) {
        SimI2c_GateChanged(bus);
    } else if (address == REG_CORE_RESET + 3 && Peek32(REG_CORE_RESET) == 1) {
        StopFirmware();
    } else if (address == REG_SNR_REQUEST + 3 && value != 0) {
        snrRequestedMs = Timer_NowMs();
    } else if (address == REG_COMMAND) {
        Command(value);
    }
}

u8 SimI2cAvl6882::OnRead(u32 address)
{
    // Under DVB-C the lock code sits in the low byte of the word at 0x404, which is address 0x407.
    const bool lockRead = address == 0x407 || address == 0x8D2 || address == 0x8CE || address == 0x800 + 336;
    if (lockRead) {
        SimRfCarrier_st now{};
        const bool present = CarrierAtTuner(&now);
        u32 k = 0;
        const bool faultLost =
            SimI2c_Fault(bus, port % 2 == 0 ? 0x15 : 0x14, &k) == SIM_I2C_FAULT_LOCK_LOST && ++lockReads > k;
        if (faultLost) {
            acquiring = false;
        }
        // A vanished carrier drops the lock but leaves acquiring set, so a later read can lock
        // again when it returns. After the fault, acquiring is off and only a new command helps.
        if (locked && (faultLost || !present || now.standard != carrier.standard)) {
            locked = false;
            Publish();
        } else if (locked && (now.snrDb != carrier.snrDb || now.ber != carrier.ber || now.per != carrier.per ||
                              now.levelDbm != carrier.levelDbm || now.modulation != carrier.modulation)) {
            // The figures follow a carrier whose fields changed.
            carrier = now;
            Publish();
        } else if (!locked && acquiring && present && Running() && Acquires(now)) {
            locked = true;
            carrier = now;
            Publish();
        } else if (RunningStandard() == 2) {
            // Nothing about the lock changed, so only the detection word is refreshed; the
            // branches above leave that to Publish.
            Poke32(0x800 + 336, present ? 1 : 0);
        }
    }
    if (address == 0x683 && Peek32(0x680) != 0) {
        // The chip measures for a while after the request, however often it
        // is asked meanwhile.
        if (Timer_NowMs() - snrRequestedMs < SNR_MEASURE_MS) {
            // A request made at 5000 ms still reads pending at 5099 and finished from 5100 on. The
            // time is taken from the request, so polling does not prolong it.
            return Peek(0x683);
        }
        Poke32(0x680, 0);
        return 0;
    }
    // The registers have been brought up to date by now, so the byte returned already reflects a
    // lock gained or lost in this same read.
    return SimI2cAvlBoot::OnRead(address);
}

u32 SimI2cAvl6882_AttachPort(u8 port, u32 chipId)
{
    if (port >= PORTS) {
        return 1;
    }
    // Held across both registrations, so the demodulator and its gate are added in one step with
    // respect to other holders of this mutex.
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    const u32 bus = port <= 1 ? 1 : 0;
    auto demod = std::make_shared<SimI2cAvl6882>(chipId, port, bus);
    demod->tuner = std::make_shared<SimI2cMxl608>(port);
    demod->sub[SIM_MXL608_ADDRESS] = demod->tuner;
    u32 rc = SimI2c_Attach(bus, port % 2 == 0 ? 0x15 : 0x14, demod);
    rc |= SimI2c_AddGate(bus, demod);
    SimRf_SetDemodModel(port, true);
    return rc;
}

void SimI2cAvl6882_Attach()
{
    const SimProfile_st &p = SimProfile_Get();
    // Chips that answer 1023 on this board value belong to the AVL67X2 model, whose attach
    // function tests for the opposite, so the two never claim the same card.
    const bool tx = p.card.boardValue == BOARD_DVBTX && p.card.txChipId != AVL67X2_CHIP_ID;
    if (!tx && p.card.boardValue != BOARD_ANNEXB_ISDBT) {
        return;
    }
    // Any configured chip id other than 14 is presented as 11.
    const u32 chipId = p.card.txChipId == SIM_AVL6762_CHIP_ID ? SIM_AVL6762_CHIP_ID : SIM_AVL6882_CHIP_ID;
    for (u8 port = 0; port < PORTS && port < p.card.portCount; ++port) {
        SimI2cAvl6882_AttachPort(port, chipId);
    }
}

std::shared_ptr<SimI2cAvl6882> SimI2cAvl6882_Demod(u8 port)
{
    if (port >= PORTS) {
        return nullptr;
    }
    // Uses the same port to bus and address mapping as the attach function; the result is null if
    // another kind of device answers there.
    return std::dynamic_pointer_cast<SimI2cAvl6882>(SimI2c_Device(port <= 1 ? 1 : 0, port % 2 == 0 ? 0x15 : 0x14));
}

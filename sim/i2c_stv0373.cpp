// STV0373 demodulator model of the simulated card.
#include "sim/i2c_stv0373.h"

#include "sim/profile.h"
#include "sim/rf_world.h"
#include "sim/sim_fpga.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace {

// Plays a demodulator chip as a 256-byte register file whose status registers are worked out from
// the simulated RF carriers at each read. AttachPort joins a demodulator, its tuner behind the
// gate and the reset hook of one port. The falling edge of bit 7 of 0x53 runs Acquire, which
// decides the lock from the tuner's frequency; each OnRead then runs Track first, so a vanished
// carrier drops the lock before the value is formed. Lock changes are passed on to the RF world,
// and the bus lock covers attaching and resetting.
constexpr u32 ATSC_BOARD_VALUE = 4;
constexpr u32 HW_VERSION_CXD = 2;
constexpr u8 REG_GATE = 0x01;
constexpr u8 REG_ACQUIRE = 0x53;
constexpr u8 REG_STATE = 0x64;
constexpr u8 STATE_LOCKED = 0x5B;
constexpr double REFERENCE_HZ = 27000000.0;

// The chip's defaults that the driver depends on; the rest power up 0.
constexpr std::pair<u8, u8> POWER_UP[] = {
    {0x00, 0x11}, {0x01, 0x30}, {0x02, 0x17}, {0x03, 0x51}, {0x04, 0x19}, {0x05, 0x00}, {0x13, 0x05},
    {0x1C, 0x06}, {0x24, 0x4A}, {0x25, 0x59}, {0x26, 0x05}, {0x27, 0xB3}, {0x3B, 0x4C}, {0x3C, 0x68},
    {0x3D, 0x2F}, {0x53, 0x00}, {0x89, 0x57}, {0xD3, 0x10}, {0xD4, 0x27}, {0xDD, 0xBE}, {0xDE, 0xC8},
    {0xDF, 0x24}, {0xE0, 0x00}, {0xE4, 0x00},
};

constexpr u32 FPGA_TUNER_RESET = 17;

// A port's bit of register 17 taken low holds its chips in reset.
void OnTunerReset(u32, u32 value, u32 previous)
{
    for (u8 port = 0; port < SIM_STV0373_PORTS; ++port) {
        const u32 bit = 1U << port;
        // Only the falling edge counts: going from 0xF to 0xD resets port 1 once, and writing 0xD
        // again resets nothing.
        if ((previous & bit) != 0 && (value & bit) == 0) {
            SimI2cStv0373_ResetPort(port);
        }
    }
}

// The card's C/N map: figure ranges (tenths) to the C/N it reports, searched
// in order; figures outside 1..109 report 0.
struct CnRow {
    u32 low, high, value;
};
// Neighbouring ranges overlap, so row order is part of the map: figure 2 matches the first row and
// gives 14, and 50 gives 25 although the row for 26 holds it too.
constexpr CnRow CN_MAP[] = {{0, 2, 14},   {2, 5, 15},   {6, 10, 16},  {11, 15, 17}, {16, 20, 18},  {21, 24, 19},
                            {25, 27, 20}, {28, 33, 21}, {33, 37, 22}, {37, 42, 23}, {42, 46, 24},  {46, 51, 25},
                            {48, 53, 26}, {53, 58, 27}, {58, 63, 28}, {63, 67, 29}, {67, 70, 30},  {70, 73, 31},
                            {73, 75, 32}, {75, 78, 33}, {78, 80, 34}, {80, 81, 35}, {81, 82, 36},  {82, 83, 37},
                            {83, 84, 38}, {84, 85, 39}, {85, 86, 40}, {86, 87, 41}, {87, 88, 42},  {88, 89, 43},
                            {89, 90, 44}, {90, 91, 45}, {91, 92, 46}, {92, 93, 47}, {93, 94, 48},  {94, 95, 49},
                            {95, 96, 50}, {96, 97, 51}, {97, 110, 52}};

u32 CnOfFigure(u32 figure)
{
    if (figure < 1 || figure > 109) {
        return 0;
    }
    for (const CnRow &row : CN_MAP) {
        if (row.low <= figure && figure <= row.high) {
            return row.value;
        }
    }
    return 0;
}

// Unsigned arithmetic: x below 240 would wrap round, so callers start at 240. For example 300
// gives 6000 >> 4 = 375, and 375 / 19 = 19.
u32 FigureOfRaw(u32 x)
{
    return ((x * 100 - 24000) >> 4) / 19;
}

// The raw C/N reading (10 bits) whose figure the card's map turns into the
// carrier's C/N: the chip's figure is a scale of its own, and a real chip's
// stays inside the map (1..109) for every C/N the map covers, 14 to 52 dB.
u32 RawOfCn(double cnDb)
{
    const double want = std::clamp(cnDb, 14.0, 52.0);
    u32 best = 240;
    double bestGap = 1e9;
    // Searches every raw value because the map has no simple inverse. For 30 dB the lowest match
    // is 447: its figure is 68, while 446 gives 67, which the earlier row turns into 29.
    for (u32 x = 240; x <= 1023; ++x) {
        const u32 cn = CnOfFigure(FigureOfRaw(x));
        // A figure outside the map reads 0; the huge gap keeps it from beating a mapped one.
        const double gap = cn == 0 ? 1e6 : std::fabs(cn - want);
        if (gap < bestGap) {
            bestGap = gap;
            best = x;
        }
    }
    return best;
}

// The card's RF-level map (whole dBm at the tuner to the level reported).
s32 ReportedOfKey(s32 key)
{
    static const s32 strong[] = {3,   2,   1,   0,   0,   -1,  -2,  -3,  -4,  -5,  -6,  -7,  -8,  -9,  -10,
                                 -11, -11, -12, -13, -14, -15, -16, -17, -18, -19, -19, -20, -20, -20, -21,
                                 -21, -22, -22, -22, -22, -23, -23, -23, -23, -23, -24, -24, -24, -24, -25,
                                 -25, -25, -26, -26, -27, -27, -27, -27, -28, -28, -28, -29, -29, -30, -30,
                                 -31, -31, -32, -32};  // keys 26 down to -37
    static const s32 weak[] = {-78, -79, -80, -82, -83, -84, -85};  // keys -82 down to -88
    if (key > 26 || key < -88) {
        return 0;
    }
    if (key >= -37) {
        return strong[26 - key];
    }
    // Between the two tables the map is a plain offset: key -38 reports -33 and key -81 reports
    // -76.
    if (key >= -81) {
        return key + 5;
    }
    return weak[-82 - key];
}

// The path from the card's input to its MxL608: the tuner measures the whole
// dBm the card's map reports as the carrier's level (about 5 dB of loss).
double LevelAtTuner(double levelDbm)
{
    s32 best = -88;
    double bestGap = 1e9;
    for (s32 key = 26; key >= -88; --key) {
        // The map's error is weighted by 1000, so distance from level - 5 only settles ties
        // between keys that report the same. For -20 dBm the keys 0, -1 and -2 all report -20, and
        // -2 wins as the nearest to -25.
        const double gap = std::fabs(ReportedOfKey(key) - levelDbm) * 1000.0 + std::fabs(key - (levelDbm - 5.0));
        if (gap < bestGap) {
            bestGap = gap;
            best = key;
        }
    }
    return best;
}

}  // namespace

SimI2cStv0373::SimI2cStv0373(u32 p, u32 b) : SimI2cRegDevice(256), port(p), bus(b)
{
    Reset();
}

// The power-up value of 0x01 has bit 7 clear, so a reset also closes the gate. The count of
// acquisitions and the tuner pointer survive.
void SimI2cStv0373::Reset()
{
    std::fill(regs.begin(), regs.end(), 0);
    for (const auto &[reg, value] : POWER_UP) {
        regs[reg] = value;
    }
    locked = false;
    statusReads = 0;
    offsetHz = 0;
    SimRf_SetDemodLocked(port, false);
}

bool SimI2cStv0373::CarrierAtTuner(SimRfCarrier_st *out) const
{
    const u32 tuned = tuner ? tuner->TunedKHz() : 0;
    // A frequency of 0 stands for no tuner or an untuned one, and finds no carrier.
    return tuned != 0 && SimRf_Find(port, tuned, SIM_STV0373_PULL_IN_KHZ, "atsc", out);
}

void SimI2cStv0373::Acquire()
{
    ++acquisitions;
    statusReads = 0;
    locked = CarrierAtTuner(&carrier);
    // The tuner is dereferenced only when locked, which CarrierAtTuner grants only with a tuner
    // present. A carrier at 533000 kHz with the tuner at 532950 gives 50000 Hz.
    offsetHz = locked ? static_cast<s32>(carrier.frequencyKHz) * 1000 - static_cast<s32>(tuner->TunedKHz()) * 1000 : 0;
    SimRf_SetDemodLocked(port, locked);
}

// Can drop a lock but not gain one; that takes a new acquisition.
void SimI2cStv0373::Track()
{
    if (!locked) {
        return;
    }
    u32 k = 0;
    const u8 address = static_cast<u8>(port % 2 == 0 ? 0x0C : 0x0D);
    // OnRead counts the read before calling here, so with k = 3 three reads of 0x64 still show the
    // lock and the fourth loses it.
    const bool faultLost = SimI2c_Fault(bus, address, &k) == SIM_I2C_FAULT_LOCK_LOST && statusReads > k;
    SimRfCarrier_st now{};
    if (faultLost || !CarrierAtTuner(&now)) {
        locked = false;
        SimRf_SetDemodLocked(port, false);
        return;
    }
    carrier = now;
}

void SimI2cStv0373::OnWrite(u8 reg, u8 value)
{
    // The old value is needed to see edges, and the new one is stored before GateChanged so that
    // GateOpen already answers with it.
    const u8 before = regs[reg];
    regs[reg] = value;
    if (reg == REG_GATE && ((before ^ value) & 0x80) != 0) {
        SimI2c_GateChanged(bus);
    } else if (reg == REG_ACQUIRE && (before & 0x80) != 0 && (value & 0x80) == 0) {
        Acquire();
    }
}

u8 SimI2cStv0373::OnRead(u8 reg)
{
    if (reg == REG_STATE) {
        ++statusReads;
    }
    Track();
    SimRfCarrier_st c{};
    // An unlocked demodulator still sees signal power when the tuner sits on a carrier, so its AGC
    // is nominal, not saturated.
    const bool present = locked || CarrierAtTuner(&c);
    switch (reg) {
    case REG_STATE:
        return locked ? STATE_LOCKED : 0x00;
    case 0x1F:
    case 0x20: {
        const u32 agc = present ? SIM_STV0373_AGC_NOMINAL : SIM_STV0373_AGC_SATURATED;
        // The 11-bit AGC is split 8 + 4 bits: 2047 reads 0x7F at 0x20 and 0xF0 at 0x1F.
        return reg == 0x20 ? static_cast<u8>(agc >> 4) : static_cast<u8>((agc & 0x0F) << 4);
    }
    case 0x82:
    case 0x83: {
        // The high 8 bits go to 0x82 and the low 2 to 0x83: 30 dB gives 447, read as 111 and 3.
        u32 x = locked ? RawOfCn(carrier.snrDb) : 0;
        // With rawFigures 20 dB becomes 848, whose figure is 200 tenths; the cap of 1023 stops at
        // 257.
        if (locked && rawFigures) {
            // Inverse of the driver's figure: ((x * 100 - 24000) >> 4) / 19 tenths of a dB.
            x = std::min<u32>(static_cast<u32>(std::lround((carrier.snrDb * 190.0 * 16.0 + 24000.0) / 100.0)), 1023);
        }
        return reg == 0x82 ? static_cast<u8>(x >> 2) : static_cast<u8>(x & 3);
    }
    case 0xD1:
    case 0xD2: {
        // The power-up bytes 0x10 and 0x27 make a period of 10000, so an error rate of 0.001
        // counts 10.
        const u32 period = regs[0xD3] | static_cast<u32>(regs[0xD4]) << 8;
        const u32 errors = locked ? static_cast<u32>(std::min(65535.0, std::round(carrier.ber * period))) : 0;
        return reg == 0xD1 ? static_cast<u8>(errors & 0xFF) : static_cast<u8>(errors >> 8);
    }
    case 0x44:
    case 0x45:
    case 0x46: {
        // Scaled by 2^23 over the reference and cut to 17 bits of two's complement: 50000 Hz gives
        // 15534, and -50000 Hz reads 0x1C352, low byte first. The 200 kHz pull-in range gives
        // 62138, which still fits.
        const s32 e = locked ? static_cast<s32>(std::lround(offsetHz * 8388608.0 / REFERENCE_HZ)) : 0;
        const u32 raw = static_cast<u32>(e) & 0x1FFFF;
        return static_cast<u8>(raw >> (8 * (reg - 0x44)));
    }
    default:
        return regs[reg];
    }
}

// Ports 0 and 2 share an address, as do 1 and 3, so each pair must be split over two buses.
u32 SimI2cStv0373_Bus(u8 port)
{
    return port <= 1 ? 1 : 0;
}

u8 SimI2cStv0373_Address(u8 port)
{
    return port % 2 == 0 ? 0x0C : 0x0D;
}

u32 SimI2cStv0373_AttachPort(u8 port)
{
    if (port >= SIM_STV0373_PORTS) {
        return 1;
    }
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    const u32 bus = SimI2cStv0373_Bus(port);
    auto demod = std::make_shared<SimI2cStv0373>(port, bus);
    demod->tuner = std::make_shared<SimI2cMxl608>(port);
    demod->tuner->boardPath = LevelAtTuner;
    demod->sub[SIM_MXL608_ADDRESS] = demod->tuner;
    // The same object is both the device at its address and a gate of its bus. Both calls run, and
    // rc is non-zero when either fails.
    u32 rc = SimI2c_Attach(bus, SimI2cStv0373_Address(port), demod);
    rc |= SimI2c_AddGate(bus, demod);
    SimRf_SetDemodModel(port, true);
    SimFpga_AddArea(FPGA_TUNER_RESET, FPGA_TUNER_RESET, nullptr, OnTunerReset);
    return rc;
}

void SimI2cStv0373_Attach()
{
    const SimProfile_st &p = SimProfile_Get();
    if (p.card.boardValue != ATSC_BOARD_VALUE || p.card.hwVersionPins >= HW_VERSION_CXD) {
        return;
    }
    for (u8 port = 0; port < SIM_STV0373_PORTS && port < p.card.portCount; ++port) {
        SimI2cStv0373_AttachPort(port);
    }
}

std::shared_ptr<SimI2cStv0373> SimI2cStv0373_Demod(u8 port)
{
    if (port >= SIM_STV0373_PORTS) {
        return nullptr;
    }
    // The cast gives null when the address is empty or holds another kind of model.
    return std::dynamic_pointer_cast<SimI2cStv0373>(SimI2c_Device(SimI2cStv0373_Bus(port), SimI2cStv0373_Address(port)));
}

void SimI2cStv0373_ResetPort(u8 port)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    auto demod = SimI2cStv0373_Demod(port);
    if (demod) {
        demod->Reset();
        demod->tuner->regs = {};
        demod->tuner->tuning = false;
    }
}

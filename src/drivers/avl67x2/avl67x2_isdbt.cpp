// AVL67X2 ISDB-T receiver.
#include "drivers/avl67x2/avl67x2_chip.h"
#include "drivers/avl67x2/avl67x2_priv.h"
#include "drivers/avl67x2/avl67x2_rx.h"

#include <array>
#include <atomic>
#include <mutex>

using namespace avl67x2;

namespace {

// The second entry is 8/6 of the first: 8126984 * 8 / 6 = 10835979 when rounded.
constexpr std::array<u32, AVL67X2_ISDBT_BANDWIDTHS> g_AVL67X2ISDBTBWFFTTable = {8126984, 10835979};

// Rows are the modulation index and columns the code rate index. Rows 0 and 1 hold the same
// figures.
constexpr s32 g_AVL67X2ISDBTCNTable[4][5] = {{510, 690, 790, 890, 970},
                                             {510, 690, 790, 890, 970},
                                             {1080, 1310, 1460, 1560, 1600},
                                             {1650, 1870, 2020, 2160, 2250}};

struct BerRow {
    u32 threshold;
    u32 factor;
};
// The thresholds must ascend, since the lookup in ISDBTGetSQI keeps the last row that matches.
// After 40 is taken off, the factors run from 20 to 100.
constexpr std::array<BerRow, 17> g_AVL67X2ISDBTBERSQITable = {{
    {1000, 60},     {1778, 65},     {3162, 70},     {5623, 75},     {10000, 80},    {17783, 85},
    {31623, 90},    {56234, 95},    {100000, 100},  {177828, 105},  {316228, 110},  {562341, 115},
    {1000000, 120}, {1778279, 125}, {3162278, 130}, {5623413, 135}, {10000000, 140},
}};

// Offsets of the 4-byte layer records from the TMCC address. They are not evenly spaced, so they
// cannot be computed from a stride.
constexpr u32 kLayerOffsets[3] = {28, 36, 40};
constexpr u32 kCounterControl = 0x14002C;

// Per port: the TMCC block address (read once) and the three layer records.
struct IsdbtPort {
    // Zero means the address has not been read yet.
    std::atomic<u32> tmccAddress{0};
    // Guards layers only; tmccAddress is atomic and is used without it.
    std::mutex lock;
    std::array<AVL67X2_ISDBTLayerErrorStats, 3> layers{};
};

// Elements with a mutex and an atomic can be neither copied nor moved, so the array is built in
// place on first use and shared by reference.
std::array<IsdbtPort, AVL67X2_PORTS> &Ports()
{
    static std::array<IsdbtPort, AVL67X2_PORTS> s;
    return s;
}

IsdbtPort &PortState(u8 port) { return Ports()[port < AVL67X2_PORTS ? port : 0]; }

// Sets and then clears bit 0, then does the same with bit 2, leaving the other bits as they were.
// If the register reads 0x10, the writes are 0x11, 0x10, 0x14, 0x10. A failed read ends the
// sequence, so no write is built from an unknown value.
u16 PulseCounters(u8 port, const AVL67X2_ChipData *chip)
{
    u16 rc = 0;
    for (u32 bit : {0u, 2u}) {
        u32 v = 0;
        const u16 r = R32(port, chip, kCounterControl, &v);
        rc |= r;
        if (r != 0) {
            return rc;
        }
        rc |= W32(port, chip, kCounterControl, v | (1u << bit));
        rc |= W32(port, chip, kCounterControl, v & ~(1u << bit));
    }
    return rc;
}

}  // namespace

// Forgets the cached address, so the next modulation query reads it from the chip again, and
// clears the layer records under their lock.
void avl67x2::ResetIsdbtState()
{
    for (IsdbtPort &p : Ports()) {
        p.tmccAddress = 0;
        std::lock_guard hold(p.lock);
        p.layers = {};
    }
}

u16 AVL67X2_ISDBTSetIFInputPath(u8 port, u32 path, AVL67X2_ChipData *chip)
{
    return W8(port, chip, 0x677, path ^ 1);
}

// Works like its DVB-T counterpart: chip must be non-null with adcClockHz loaded, and an IF at or
// above that clock has it taken off once.
u16 AVL67X2_ISDBTSetIFFrequency(u8 port, u32 ifHz, AVL67X2_ChipData *chip)
{
    if (ifHz >= chip->adcClockHz) {
        ifHz -= chip->adcClockHz;
    }
    return W32(port, chip, 0x644, ifHz);
}

u16 AVL67X2_ISDBTSetBandWidth(u8 port, u32 index, AVL67X2_ChipData *chip)
{
    // An index past the table is refused before the table is read.
    if (chip == nullptr || index >= AVL67X2_ISDBT_BANDWIDTHS) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    return W32(port, chip, 0x604, g_AVL67X2ISDBTBWFFTTable[index]);
}

u16 AVL67X2_ISDBTInitialize(u8 port, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    // Has to come before the IF step, which uses adcClockHz. Later steps run even if this fails,
    // and the codes are ORed together.
    u16 rc = R32(port, chip, 0x608, &chip->adcClockHz);
    rc |= R32(port, chip, 0x66C, &chip->outputClockHz);
    rc |= R32(port, chip, 0x2A0, &chip->coreClockHz);
    rc |= W8(port, chip, 0x641, 0);
    rc |= W8(port, chip, 0x643, 1);
    rc |= W8(port, chip, 0x640, 0);
    rc |= W8(port, chip, 0x60F, chip->isdbtInputOption);
    rc |= AVL67X2_ISDBTSetIFFrequency(port, chip->isdbtIfHz, chip);
    rc |= AVL67X2_ISDBTSetIFInputPath(port, chip->isdbtInputPath, chip);
    rc |= AVL67X2_ISDBTSetBandWidth(port, chip->isdbtBandwidth, chip);
    rc |= W8(port, chip, 0x676, 0);
    rc |= W32(port, chip, 0x120000, 6);
    rc |= chip->tcAgcDisabled != 0 ? AVL67X2_DisableTCAGC(port, chip) : AVL67X2_EnableTCAGC(port, chip);
    return rc;
}

u16 AVL67X2_ISDBTAutoLock(u8 port, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    if (chip->sleeping != 0) {
        return AVL67X2_EC_SLEEP;
    }
    u16 rc = Cmd(port, chip, RxCmdHalt);
    // IF and bandwidth are taken from the chip record again for each lock, so a change to those
    // fields takes effect here without a new initialisation.
    rc |= AVL67X2_ISDBTSetIFFrequency(port, chip->isdbtIfHz, chip);
    rc |= AVL67X2_ISDBTSetBandWidth(port, chip->isdbtBandwidth, chip);
    rc |= Cmd(port, chip, RxCmdAcquire);
    return rc;
}

u16 AVL67X2_ISDBTGetLockStatus(u8 port, u8 *locked, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || locked == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    // The lock byte has its own address in this mode; 0x4D2, the DVB-T one, holds the SNR here.
    return R8(port, chip, 0x4CE, locked);
}

u16 AVL67X2_ISDBTGetSNR(u8 port, s32 *snr, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || snr == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u16 raw = 0;
    const u16 rc = R16(port, chip, 0x4D2, &raw);
    if (rc == 0) {
        *snr = static_cast<s16>(raw);
    }
    return rc;
}

u16 AVL67X2_ISDBTSignalDetection(u8 port, u8 *detected, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || detected == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u32 v = 0;
    const u16 rc = R32(port, chip, 0x50C, &v);
    // Values other than 0, 1 and 2 leave *detected unchanged, so callers should initialise it.
    if (rc == 0 && (v == 1 || v == 2)) {
        *detected = 1;
    } else if (rc == 0 && v == 0) {
        *detected = 0;
    }
    return rc;
}

u16 AVL67X2_ISDBTGetModulationInfo(u8 port, AVL67X2_ISDBTModulationInfo *info, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || info == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    IsdbtPort &s = PortState(port);
    u16 rc = 0;
    u32 base = s.tmccAddress;
    // The address is cached only after a good read, so a bus error is not remembered and the next
    // call tries again.
    if (base == 0) {
        rc |= R32(port, chip, 0x4E0, &base);
        if (rc == 0) {
            s.tmccAddress = base;
        }
    }
    // Captures by reference, so each call adds its error to the shared rc and uses the base found
    // above.
    const auto byte = [&](u32 offset, u32 *out) {
        u8 v = 0;
        rc |= R8(port, chip, base + offset, &v);
        *out = v;
    };
    byte(2, &info->offset2);
    byte(1, &info->offset1);
    u16 w = 0;
    rc |= R16(port, chip, base + 12, &w);
    info->word12 = w;
    byte(35, &info->offset35);
    for (u32 i = 0; i < 3; ++i) {
        u8 b[4] = {};
        // Each record is fetched in one transfer, and its bytes fill the layer's fields in
        // declaration order. Layer index 1 starts at base + 36.
        rc |= AVL67X2_I2CRead(port, chip->usI2CAddr, base + kLayerOffsets[i], b, 4);
        info->layers[i] = {b[0], b[1], b[2], b[3]};
    }
    return rc;
}

u16 AVL67X2_ISDBTGetSignalQuality(u8 port, u16 *sqi, AVL67X2_ChipData *chip)
{
    return AVL67X2_ISDBTGetSQI(port, sqi, chip);
}

// Combines a weight from the bit error rate with the SNR margin over the figure required by the
// first layer. The other two layers play no part in the result.
u16 AVL67X2_ISDBTGetSQI(u8 port, u16 *sqi, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || sqi == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u32 ber = 0;
    u16 rc = AVL67X2_GetBER(port, &ber, 1, chip);
    s32 f = 0;
    // Also handles a rate of zero, which must not reach the division below.
    if (ber <= 100) {
        f = 100;
    } else if (ber > 1000000) {
        f = 0;
    } else {
        // Inverted so that fewer errors reach a later row: x = 4000 stops at the 3162 row and
        // gives 70 - 40 = 30.
        const u32 x = AVL67X2_RATE_INVALID / ber;
        u32 factor = g_AVL67X2ISDBTBERSQITable[0].factor;
        for (const BerRow &row : g_AVL67X2ISDBTBERSQITable) {
            if (row.threshold <= x) {
                factor = row.factor;
            }
        }
        f = static_cast<s32>(factor) - 40;
    }
    AVL67X2_ISDBTModulationInfo info{};
    rc |= AVL67X2_ISDBTGetModulationInfo(port, &info, chip);
    const u32 mod = info.layers[0].modulation;
    const u32 cr = info.layers[0].codeRate;
    // An index outside the table is turned into an error here, and the rc test that follows
    // returns before the table is read.
    if (mod >= 4 || cr >= 5) {
        rc |= AVL67X2_EC_NOT_SUPPORTED;
    }
    if (rc != 0) {
        return rc;
    }
    const s32 required = g_AVL67X2ISDBTCNTable[mod][cr];
    s32 snr = 0;
    rc |= AVL67X2_ISDBTGetSNR(port, &snr, chip);
    // An SNR of 600 against a required 1080 gives 600 + 50 + 100 - 1080 = -330. The line for the
    // middle range then yields 37 percent of f, so a weight of 60 ends as 22.
    const s32 rel = snr + snr / 12 + 100 - required;
    s32 q = 0;
    if (rel < -700) {
        q = 0;
    } else if (rel <= 299) {
        q = f * ((rel - 300) / 10 + 100) / 100;
    } else {
        q = f;
    }
    q = q < 0 ? 0 : q > 65535 ? 65535 : q;
    *sqi = static_cast<u16>(q);
    return rc;
}

u16 AVL67X2_ISDBTGetPrePostBER(u8, u32 *, u32, AVL67X2_ChipData *)
{
    return AVL67X2_EC_OK;
}

u16 AVL67X2_ISDBTGet3layerBER(u8 port, u32 *a, u32 *b, u32 *c, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || a == nullptr || b == nullptr || c == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u16 rc = 0;
    const std::array<std::pair<u32, u32 *>, 3> regs = {{{0x528, a}, {0x52C, b}, {0x530, c}}};
    // Each layer stands alone: a failed read leaves that output unchanged, the others are still
    // fetched, and rc reports the failure.
    for (const auto &[reg, out] : regs) {
        u32 v = 0;
        const u16 r = R32(port, chip, reg, &v);
        rc |= r;
        if (r == 0) {
            *out = v * 10;
        }
    }
    return rc;
}

u16 AVL67X2_ISDBTReset3layerBER(u8 port, AVL67X2_ChipData *chip) { return W8(port, chip, 0x692, 1); }
u16 AVL67X2_ISDBTEnable3layerBER(u8 port, AVL67X2_ChipData *chip) { return W8(port, chip, 0x693, 1); }
u16 AVL67X2_ISDBTDisable3layerBER(u8 port, AVL67X2_ChipData *chip) { return W8(port, chip, 0x693, 0); }

// Returns the error rate of one layer since the last reset. Chip counters are 32 bits wide, so
// large readings move into 64-bit accumulators, and the totals are the accumulators plus the
// current reading.
u16 AVL67X2_ISDBTGetLayerPER(u8 port, u32 *per, u32 layer, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || per == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    // Layers are numbered from 1 here, while the array starts at 0.
    if (layer < 1 || layer > 3) {
        *per = AVL67X2_RATE_INVALID;
        return AVL67X2_EC_GENERAL_FAIL;
    }
    // Each layer has a packet counter followed by an error counter: layer 2 uses 0x518 and 0x51C.
    const u32 reg = 0x510 + 8 * (layer - 1);
    u32 packets = 0;
    u32 errors = 0;
    u16 rc = R32(port, chip, reg, &packets) | R32(port, chip, reg + 4, &errors);
    if (rc != 0) {
        *per = AVL67X2_RATE_INVALID;
        return rc;
    }
    IsdbtPort &s = PortState(port);
    std::lock_guard hold(s.lock);
    AVL67X2_ISDBTLayerErrorStats &l = s.layers[layer - 1];
    // Acts at half the 32-bit range, well before the packet counter can wrap. The pulse comes
    // first, so if it fails the accumulators have not been touched.
    if (packets > 0x80000000u) {
        rc = PulseCounters(port, chip);
        if (rc != 0) {
            *per = AVL67X2_RATE_INVALID;
            return rc;
        }
        AVL67X2_Add32To64(&l.accPackets, packets);
        AVL67X2_Add32To64(&l.accErrors, errors);
        // The reading is now in the accumulators; without zeroing it would be added to the totals
        // a second time.
        packets = 0;
        errors = 0;
    }
    // Totals are rebuilt on every call, because the counters report running sums and adding them
    // to the old totals would count packets twice.
    l.totalPackets = l.accPackets;
    AVL67X2_Add32To64(&l.totalPackets, packets);
    l.totalErrors = l.accErrors;
    AVL67X2_Add32To64(&l.totalErrors, errors);
    AVL67X2_U64 scaled{};
    // Scaled up before the division, since errors divided by packets in integers would nearly
    // always be 0.
    AVL67X2_Multiply32(&scaled, l.totalErrors.uiLowWord, AVL67X2_RATE_INVALID);
    l.per = AVL67X2_Divide64(l.totalPackets, scaled);
    *per = l.per;
    return AVL67X2_EC_OK;
}

u16 AVL67X2_ISDBTResetLayerPER(u8 port, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    {
        // The inner block releases the lock before the bus traffic starts. Stored records and chip
        // counters both have to be cleared, or old counts would return in the next totals.
        IsdbtPort &s = PortState(port);
        std::lock_guard hold(s.lock);
        s.layers = {};
    }
    return PulseCounters(port, chip);
}

// The caller's buffer must hold 16 bytes. It is filled only when the chip reports ISDB-T mode.
u16 AVL67X2_ISDBTGetTMCCInfo(u8 port, u8 *tmcc16, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || tmcc16 == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u32 mode = 0;
    const u16 rc = R32(port, chip, AVL67X2_REG_MODE, &mode);
    if (rc != 0) {
        return rc;
    }
    if (mode != AVL67X2_MODE_ISDBT) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    return AVL67X2_I2CRead(port, chip->usI2CAddr, 0x27C280, tmcc16, 16);
}

u16 AVL67X2_ISDBTGetEWBS(u8 port, u8 *flag, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || flag == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    // The byte is passed on as read, so callers get the register value and not a normalised 0 or
    // 1.
    return R8(port, chip, 0x505, flag);
}

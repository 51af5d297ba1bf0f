// AVL6882 ISDB-T receiver: initialisation, automatic lock, TMCC of the
// three layers, the C/N figure, EWBS flags and the layer error rates.
#include "drivers/avl6882/avl6882_rx.h"

#include "core/log.h"
#include "drivers/avl6882/avl6882_api.h"
#include "drivers/avl6882/avl6882_rxio.h"

#include <array>
#include <iterator>

using namespace avl6882;

namespace {

// Sets up ISDB-T reception, starts the lock, and reads back the TMCC data, C/N figure, emergency
// warning flags and per-layer packet error rates. The TMCC fields lie at an address the chip
// supplies, which is cached per port and used by the modulation and EWBS functions. The quality
// call combines layer A's modulation with the SNR reading to choose and interpolate a C/N curve.
// Layer error rates add live counters to per-port totals, which ISDBT_ResetLayerPER_Demod clears.
constexpr u32 C = 0xA00;
constexpr u32 S = 0x800;
constexpr u32 kTmccAddress = 0x8E0;
constexpr u32 kLayerControl = 0x14002C;
constexpr u32 kLatchAbove = 0x80000000;
constexpr u32 kSampleRate[2] = {8126984, 10835979};

// One calibration point; the tables must stay in ascending order of reading for the search and
// interpolation to work.
struct CnPoint {
    u32 reading;
    s32 cn;
};
constexpr CnPoint kQam64[] = {{1699, 18}, {1903, 20}, {2079, 22}, {2265, 24}, {2434, 26}, {2619, 28}, {2760, 30},
                              {2920, 32}, {3010, 34}, {3148, 36}, {3221, 38}, {3283, 40}, {3311, 42}};
constexpr CnPoint kOther[] = {{677, 7},   {845, 9},   {1021, 11}, {1204, 13}, {1398, 15}, {1602, 17},
                              {1792, 19}, {1964, 21}, {2133, 23}, {2334, 25}, {2505, 27}, {2651, 29},
                              {2784, 31}, {2982, 33}, {3107, 35}, {3186, 37}, {3237, 39}, {3311, 41}};
// Required C/N by [modulation][code rate]; the figure needs a row to exist.
constexpr u32 kRequiredCN[4][5] = {
    {510, 690, 790, 890, 970}, {510, 690, 790, 890, 970}, {1080, 1310, 1460, 1560, 1600}, {1650, 1870, 2020, 2160, 2250}};

// The totals hold counts already taken out of the hardware counters; the sums add the live counts
// and are rebuilt on each read.
struct LayerStats {
    AVL6882_U64 packetTotal, errorTotal, packetSum, errorSum;
    u32 lastPER;
};

// TMCC address and layer statistics of each port's own chip.
struct PortState {
    // Zero means the address has not been obtained yet.
    u32 tmcc = 0;
    std::array<LayerStats, 3> layers{};
};

std::array<PortState, AVL6882_PORTS> &Ports()
{
    static std::array<PortState, AVL6882_PORTS> s;
    return s;
}

bool Valid(u8 port) { return AVL6882_Chip(port) != nullptr; }

// Reads the TMCC address once and then serves it from the cache. A failed read or a zero address
// is not kept, so the next call asks the chip again.
u16 Tmcc(u8 port, u32 *address)
{
    PortState &p = Ports()[port];
    u16 rc = 0;
    if (p.tmcc == 0) {
        u32 v = 0;
        rc = R32(port, kTmccAddress, &v);
        if (rc == 0) {
            p.tmcc = v;
        }
    }
    *address = p.tmcc;
    return rc;
}

// Raises the bit and then clears it, working from a single read. The bit ends low whatever it was
// before, and the other bits are written back as read.
u16 Pulse(u8 port, u32 bit)
{
    u32 v = 0;
    u16 rc = R32(port, kLayerControl, &v);
    rc |= W32(port, kLayerControl, v | bit);
    return rc | W32(port, kLayerControl, v & ~bit);
}

}  // namespace

u16 ISDBT_SetIFInputPath_Demod(u32 selector, u8 port) { return Valid(port) ? W8(port, C + 119, selector) : AVL_EC_GENERAL_FAIL; }

u16 ISDBT_SetIFFrequency_Demod(u32 hz, u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    // Same folding as for DVB-T/T2: a frequency at or above the ADC clock is lowered by one clock.
    return W32(port, C + 68, hz >= c->adcClockHz ? hz - c->adcClockHz : hz);
}

u16 ISDBT_SetBandWidth_Demod(u32 code, u8 port)
{
    // Only 6 and 8 MHz have a sample rate.
    if (!Valid(port) || code > 1) {
        return AVL_EC_GENERAL_FAIL;
    }
    return W32(port, C + 4, kSampleRate[code]);
}

u16 ISDBT_SetFwData_Demod(const u8 *image, u32 size, u8 port) { return AVL6882_SupplyPatch(3, image, size, port); }

u16 ISDBT_Initialize_Demod(u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u16 rc = W32(port, C + 8, c->adcClockHz);
    rc |= W32(port, C + 108, c->mpegClockHz);
    rc |= W8(port, C + 65, 1);
    rc |= W8(port, C + 67, 1);
    // The DVB-T/T2 initialisation writes 0 to this register.
    rc |= W8(port, C + 64, 2);
    rc |= W8(port, C + 15, c->isdbtConfig[3]);
    rc |= ISDBT_SetIFFrequency_Demod(c->isdbtConfig[2], port);
    rc |= ISDBT_SetIFInputPath_Demod(c->isdbtConfig[0] ^ 1, port);
    // Unlike DVB-T/T2, the bandwidth is fixed here from the configuration and the lock request
    // does not repeat it. Its code must be 0 or 1, otherwise the call adds a failure to rc.
    rc |= ISDBT_SetBandWidth_Demod(c->isdbtConfig[1], port);
    rc |= W8(port, C + 118, c->refClockIndex == 1 || c->refClockIndex == 2 ? 1 : 0);
    rc |= W32(port, 0x120000, 6);
    rc |= c->tcAgcOff != 0 ? DisableTCAGC6882(port) : EnableTCAGC6882(port);
    return rc;
}

u16 ISDBT_GetLockStatus_Demod(u8 *locked, u8 port)
{
    if (!Valid(port) || locked == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u8 v = 0;
    const u16 rc = R8(port, S + 206, &v);
    *locked = rc == 0 && v == 1 ? 1 : 0;
    return rc;
}

u16 ISDBT_GetSNR_Demod(u32 *snr, u8 port)
{
    if (!Valid(port) || snr == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    return R16To(port, S + 210, snr);
}

u16 ISDBT_GetSignalQuality_Demod(u16 *quality, u8 port)
{
    if (quality == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    // ISDBT_GetSQI can return without writing its output; the -1 then becomes 0.
    s32 v = -1;
    const u16 rc = ISDBT_GetSQI(&v, port);
    *quality = static_cast<u16>(v >= 0 ? v : 0);
    return rc;
}

// Leaves the output untouched and reports success. ISDBT_GetSQI takes only the status from its BER
// call, so its figure does not depend on a value from here.
u16 ISDBT_GetPrePostBER_Demod(u32 *, u32, u8) { return AVL_EC_OK; }

u16 AVL_Demod_ISDBTAutoLock(u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    if (c->sleeping != 0) {
        return AVL_EC_SLEEP;
    }
    u16 rc = Cmd(port, 3);
    // The IF frequency is written again between the two commands, so each lock starts from the
    // configured value.
    ISDBT_SetIFFrequency_Demod(c->isdbtConfig[2], port);
    return rc | Cmd(port, 2);
}

u16 AVL_Demod_ISDBTGetModulationInfo(ISDBTModulationInfo6882 *m, u8 port)
{
    if (!Valid(port) || m == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u32 t = 0;
    u16 rc = Tmcc(port, &t);
    // Every field below is read relative to this address, so nothing is read or changed when it
    // cannot be obtained.
    if (rc != 0) {
        return rc;
    }
    rc |= R8To(port, t + 2, &m->tmcc2);
    rc |= R8To(port, t + 1, &m->tmcc1);
    rc |= R16To(port, t + 12, &m->tmcc12);
    rc |= R8To(port, t + 35, &m->tmcc35);
    // The layer blocks are not evenly spaced: A takes bytes 28..31, B 36..39 and C 40..43.
    rc |= R8To(port, t + 28, &m->layerAModulation);
    rc |= R8To(port, t + 29, &m->layerACodeRate);
    rc |= R8(port, t + 30, &m->layerA30);
    rc |= R8(port, t + 31, &m->layerA31);
    rc |= R8To(port, t + 36, &m->layerBModulation);
    rc |= R8To(port, t + 37, &m->layerBCodeRate);
    rc |= R8(port, t + 38, &m->layerB38);
    rc |= R8(port, t + 39, &m->layerB39);
    rc |= R8To(port, t + 40, &m->layerCModulation);
    rc |= R8To(port, t + 41, &m->layerCCodeRate);
    rc |= R8(port, t + 42, &m->layerC42);
    rc |= R8(port, t + 43, &m->layerC43);
    return rc;
}

s32 ISDBT_CNFromReading(u32 v, bool qam64)
{
    const CnPoint *points = qam64 ? kQam64 : kOther;
    const u32 n = qam64 ? std::size(kQam64) : std::size(kOther);
    // Readings outside the curve are held at its end points, so the 64-QAM result stays within
    // 18..42 and the other within 7..41.
    if (v < points[0].reading) {
        return points[0].cn;
    }
    if (v > points[n - 1].reading) {
        return points[n - 1].cn;
    }
    for (u32 i = 0; i < n; ++i) {
        if (points[i].reading >= v) {
            if (points[i].reading == v || i == 0) {
                return points[i].cn;
            }
            const CnPoint &a = points[i - 1];
            const CnPoint &b = points[i];
            // Linear interpolation with truncation. A 64-QAM reading of 2000 lies between 1903
            // (20) and 2079 (22): 97 * 2 / 176 = 1, so the result is 21.
            return a.cn + static_cast<s32>(v - a.reading) * (b.cn - a.cn) / static_cast<s32>(b.reading - a.reading);
        }
    }
    return points[n - 1].cn;
}

u16 ISDBT_GetSQI(s32 *quality, u8 port)
{
    if (!Valid(port) || quality == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u32 ber = 0;
    u16 rc = GetBER6882(&ber, 1, port);
    ISDBTModulationInfo6882 m{};
    rc |= AVL_Demod_ISDBTGetModulationInfo(&m, port);
    // Layer A alone decides. The table acts as a gate: its value is not subtracted, so the result
    // is the C/N figure itself and not a percentage. The range tests must stay first, as they
    // protect the lookup.
    if (m.layerAModulation > 3 || m.layerACodeRate > 4 || kRequiredCN[m.layerAModulation][m.layerACodeRate] == 0) {
        return AVL_EC_NOT_SUPPORTED;
    }
    u32 v = 0;
    rc |= ISDBT_GetSNR_Demod(&v, port);
    log_printf("DEBUG", "TUNER", "[%s:%d] CN_received is %d\n", __func__, __LINE__, static_cast<int>(v));
    *quality = ISDBT_CNFromReading(v, m.layerAModulation == 3);
    log_printf("DEBUG", "TUNER", "[%s:%d] C/N_processed is %d\n", __func__, __LINE__, static_cast<int>(*quality));
    return rc;
}

u16 ISDBT_GetSignalDetection(u8 *detected, u8 port)
{
    if (!Valid(port) || detected == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u32 v = 0;
    const u16 rc = R32(port, S + 268, &v);
    // Other values and failed reads leave *detected unchanged, so the caller must initialise it.
    if (rc == 0 && (v == 1 || v == 2)) {
        *detected = 1;
    } else if (rc == 0 && v == 0) {
        *detected = 0;
    }
    return rc;
}

u16 ISDBT_GetEWBS_Demod(u8 *flag, u8 port)
{
    if (!Valid(port) || flag == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u32 t = 0;
    // Reads the address from the chip each time and renews the cache, so the functions that go
    // through Tmcc pick up a changed address after this call.
    u16 rc = R32(port, kTmccAddress, &t);
    if (rc == 0) {
        Ports()[port].tmcc = t;
    }
    return rc | R8(port, t + 54, flag);
}

u16 ISDBT_GetEWBSChangeFlag_Demod(u8 *flag, u8 port)
{
    if (!Valid(port) || flag == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u32 t = 0;
    const u16 rc = Tmcc(port, &t);
    return rc | R8(port, t + 55, flag);
}

u16 ISDBT_Reset_EWBSChangeFlag_Demod(u8 port)
{
    if (!Valid(port)) {
        return AVL_EC_GENERAL_FAIL;
    }
    u32 t = 0;
    const u16 rc = Tmcc(port, &t);
    // Clears the same byte that ISDBT_GetEWBSChangeFlag_Demod returns.
    return rc | W8(port, t + 55, 0);
}

u16 ISDBT_ResetLayerPER_Demod(u8 port)
{
    if (!Valid(port)) {
        return AVL_EC_GENERAL_FAIL;
    }
    // Software totals and hardware counters are cleared together; otherwise old counts would leak
    // into the next rate.
    Ports()[port].layers = {};
    return Pulse(port, 1) | Pulse(port, 4);
}

u16 ISDBT_GetLayerPER_Demod(u32 *per, u32 layer, u8 port)
{
    if (per == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    // An invalid port reports the full error rate along with the failure, while a bad layer number
    // leaves *per unchanged.
    if (!Valid(port)) {
        *per = kUnlockedRate;
        return AVL_EC_GENERAL_FAIL;
    }
    if (layer < 1 || layer > 3) {
        return AVL_EC_GENERAL_FAIL;
    }
    LayerStats &l = Ports()[port].layers[layer - 1];
    // Each layer has a packet and an error counter of four bytes each, so layer 2 starts at S +
    // 280.
    const u32 base = S + 272 + 8 * (layer - 1);
    u32 packets = 0;
    u32 errors = 0;
    u16 rc = R32(port, base, &packets);
    rc |= R32(port, base + 4, &errors);
    // Past half the 32-bit range the counts move into the totals and the counters are pulsed.
    // Zeroing the local copies keeps the sums below from counting them twice.
    if (packets > kLatchAbove) {
        rc |= Pulse(port, 1);
        rc |= Pulse(port, 4);
        Add32To64_6882(&l.packetTotal, packets);
        Add32To64_6882(&l.errorTotal, errors);
        packets = 0;
        errors = 0;
    }
    l.packetSum = l.packetTotal;
    Add32To64_6882(&l.packetSum, packets);
    l.errorSum = l.errorTotal;
    Add32To64_6882(&l.errorSum, errors);
    AVL6882_U64 scaled{};
    // The rate is errors * kUnlockedRate / packets; the multiplication takes the low word of the
    // error sum, so that sum is expected to fit 32 bits.
    Multiply32_6882(&scaled, l.errorSum.uiLowWord, kUnlockedRate);
    l.lastPER = Divide64_6882(l.packetSum, scaled);
    *per = l.lastPER;
    return rc;
}

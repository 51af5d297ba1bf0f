// FREIA tuner model of the simulated card.
#include "sim/i2c_freia.h"

#include "core/platform.h"
#include "core/tools.h"
#include "sim/rf_world.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

constexpr u8 REG_CHIP_ID = 0x7F;
constexpr u8 REG_SELECT = 0x59;
constexpr u8 REG_AGC = 0x5B;
constexpr u8 REG_BLOCK_LAST = 0x78;
constexpr u8 REG_SLEEP_MARK = 0x3D;
constexpr u32 FIND_TOLERANCE_KHZ = 3000;
constexpr u8 REG_GAIN = 0x69;
constexpr u8 EXPANDER_ADDRESS = 0x21;
// The chip reads an ATSC carrier this much high (hundredths of a dB); the
// driver takes it off again.
constexpr s32 ATSC_READ_HIGH = 500;
constexpr const char *CALIBRATION_FILE = "/ombrix_app/app/atsc_calibration.json";

// The chip's terrestrial RSSI (hundredths of a dBm) for detector readings A1
// and A2 = A1 - 4 at frequency khz with gain code g, non-OFDM segments.
s32 RssiOf(u32 a1, u32 khz, u8 g)
{
    static const s32 T[16] = {-3, -1, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 23, 23};
    const s32 p = 100 * T[g & 0x0F];
    const s32 x = static_cast<s32>(150 * a1);
    const s32 ifTerm = x <= 8924    ? p + 3528 - (x * 7654 + 12750) / 25500
                       : x <= 10199 ? p + 3069 - (x * 6340 + 12750) / 25500
                                    : p + 533;
    struct Base {
        u32 below;
        s32 b;
    };
    static const Base bases[] = {{42000, 3371},  {71500, 3416},  {85500, 3527},  {135500, 3663}, {163500, 3654},
                                 {198500, 3755}, {250001, 3894}, {305500, 3061}, {353500, 3188}, {457500, 3247},
                                 {609500, 3352}, {769500, 3457}, {841500, 3512}, {890000, 3704}, {906000, 3479},
                                 {930000, 3379}, {946000, 3263}, {986000, 3109}};
    s32 b = 2952;
    for (const Base &row : bases) {
        if (khz < row.below) {
            b = row.b;
            break;
        }
    }
    struct Seg {
        s32 upTo, c, k;
    };
    static const Seg segs[] = {{7649, 1653, 86},    {8924, 3117, 4907},    {10199, 3608, 6311},  {12749, 4487, 8560},
                               {15299, 3827, 7204}, {17084, 3765, 7079},   {17849, 3226, 6272},  {20399, 3737, 6983},
                               {24224, 4006, 7286}, {27284, 1939, 5128},   {29324, 9965, 12650}, {31874, 19775, 21211}};
    const s32 m = x;  // A1 is the larger reading
    s32 rfTerm = b - 6600;
    for (const Seg &seg : segs) {
        if (m <= seg.upTo) {
            rfTerm = b + seg.c - (m * seg.k + 12750) / 25500;
            break;
        }
    }
    return -ifTerm - rfTerm;
}

// The board's amplification ahead of the tuner at khz: what the card's own
// calibration (broadcast plan) takes off again. 0 without a readable file.
s32 BoardGainDb(u32 khz)
{
    struct Band {
        u32 first, end, khz;
    };
    static const Band bands[] = {{1, 2, 47000}, {2, 5, 57000}, {5, 7, 79000}, {7, 14, 177000}, {14, 70, 473000}};
    s32 channel = -1;
    for (const Band &band : bands) {
        for (u32 ch = band.first; ch < band.end; ++ch) {
            const u32 centre = band.khz + (ch - band.first) * 6000;
            if (khz + 3000 > centre && khz < centre + 3000) {
                channel = static_cast<s32>(ch);
            }
        }
    }
    if (channel < 2) {
        return 0;
    }
    std::string text;
    if (Common_ReadRegularFile(Path_Resolve(CALIBRATION_FILE), 1 << 20, &text) != COMMON_READ_OK) {
        return 0;
    }
    std::unique_ptr<cJSON, void (*)(cJSON *)> root(cJSON_Parse(text.c_str()), cJSON_Delete);
    const cJSON *row = root ? cJSON_GetObjectItemCaseSensitive(root.get(), "broadcast") : nullptr;
    const cJSON *v = cJSON_IsArray(row) ? cJSON_GetArrayItem(row, channel) : nullptr;
    return cJSON_IsNumber(v) ? -static_cast<s32>(v->valuedouble) : 0;
}

// dB the port's attenuator takes off: five output lines on the I/O expander
// of the port pair (expander port / 2 on bus 1 - port / 2).
s32 AttenuationDb(u32 port)
{
    auto dev = std::dynamic_pointer_cast<SimI2cExpander>(SimI2c_Device(1 - port / 2, EXPANDER_ADDRESS));
    if (!dev) {
        return 0;
    }
    // Even ports: pins 17, 13, 14, 15, 16 (output port 1 bits 4, 0, 1, 2, 3);
    // odd ports: pins 8, 4, 5, 6, 7 (output port 0 bits 4, 0, 1, 2, 3).
    // A line configured as an input drives nothing: that bit is 0 dB.
    const u32 half = port % 2 == 0 ? 1 : 0;
    const u8 out = static_cast<u8>(dev->regs[2 + half] & ~dev->regs[6 + half]);
    static const u8 bitOf[5] = {3, 2, 1, 0, 4};  // attenuator bit 0..4 -> output bit
    s32 db = 0;
    for (u32 i = 0; i < 5; ++i) {
        if ((out >> bitOf[i]) & 1) {
            db |= 1 << i;
        }
    }
    return db;
}

}  // namespace

u8 SimI2cFreia::AgcFor(double levelDbm, u32 khz, u8 gainCode)
{
    // The driver's level, whole dBm, is trunc((10 (RSSI - 500) - 500) / 1000).
    const s32 target = static_cast<s32>(std::lround(levelDbm * 100.0)) + ATSC_READ_HIGH;
    const double wantDbm = std::round(levelDbm);
    u32 best = 0;
    double bestScore = 1e9;
    for (u32 a1 = 4; a1 <= 255; ++a1) {
        const s32 rssi = RssiOf(a1, khz, gainCode);
        const s32 dbm = (10 * (rssi - ATSC_READ_HIGH) - 500) / 1000;
        const double score = std::fabs(dbm - wantDbm) * 100000.0 + std::abs(rssi - target);
        if (score < bestScore) {
            bestScore = score;
            best = a1;
        }
    }
    return static_cast<u8>(best);
}

SimI2cFreia::SimI2cFreia(u32 p) : SimI2cRegDevice(256), port(p) {}

u32 SimI2cFreia::TunedKHz() const
{
    if (!tuned) {
        return 0;
    }
    return static_cast<u32>(regs[0x70]) | static_cast<u32>(regs[0x71]) << 8 | static_cast<u32>(regs[0x72] & 0x1F) << 16;
}

void SimI2cFreia::OnWrite(u8 reg, u8 value)
{
    regs[reg] = value;
    if (reg == REG_BLOCK_LAST) {
        tuned = true;
    } else if (reg == REG_SLEEP_MARK) {
        tuned = false;
    }
}

u8 SimI2cFreia::OnRead(u8 reg)
{
    switch (reg) {
    case REG_CHIP_ID:
        return chipId;
    case 0x1A:
    case 0x19:
        return 0;
    case REG_AGC: {
        if (agcScripted >= 0) {
            return static_cast<u8>(agcScripted);
        }
        SimRfCarrier_st c{};
        const u32 khz = TunedKHz();
        const double level = khz != 0 && SimRf_Find(port, khz, FIND_TOLERANCE_KHZ, nullptr, &c) ? c.levelDbm
                                                                                                : SIM_RF_NOISE_FLOOR_DBM;
        // What reaches the tuner: the carrier less the attenuator, plus the
        // board's amplification.
        const double atTuner = level - AttenuationDb(port) + BoardGainDb(khz);
        const u8 a = AgcFor(atTuner, khz, regs[REG_GAIN]);
        // A2, the wide-band detector, reads a little lower.
        return regs[REG_SELECT] == 0x05 ? a : static_cast<u8>(a > 4 ? a - 4 : 0);
    }
    default:
        return regs[reg];
    }
}

// AVL6381 SNR, SSI, SQI, BER and PER.
#include "drivers/avl6381/avl6381_measure.h"

#include "core/log.h"
#include "drivers/avl6381/avl6381_ops.h"
#include "drivers/avl6381/avl6381_regs.h"
#include "drivers/avl6381/avl6381_rx.h"

#include <array>
#include <iterator>

using namespace avl6381;

namespace {

constexpr u8 MODE_DTMB = 0;
constexpr u8 MODE_DVBC = 1;
constexpr u32 DVBC_SNR_SETTLE_MS = 50;
constexpr u32 REG_ERR_CONTROL = 0x149104;
constexpr u32 REG_BIT_ERRORS = 0x149108;
constexpr u32 REG_BYTES = 0x14910C;
constexpr u32 REG_PACKET_ERRORS = 0x149110;
constexpr u32 REG_PACKETS = 0x149114;
constexpr u32 REG_ERR_RESET = 0x149128;
constexpr u32 REG_ERR_ENABLE = 0x149160;
constexpr u32 HALF_RANGE = 0x80000000;
constexpr u32 BER_RESET_POLLS = 200;
constexpr u32 BER_RESET_ATTEMPTS = 10;

struct SsiPoint {
    u16 agc;
    s16 dbm;
};
constexpr SsiPoint SSI_DTMB[] = {
    {35817, -40}, {36245, -38}, {36604, -36}, {37039, -34}, {37428, -32}, {37428, -30}, {37833, -28},
    {38242, -26}, {38720, -24}, {39410, -22}, {39824, -20}, {40300, -18}, {40694, -16}, {41135, -14},
    {41561, -12}, {41987, -10}, {42891, -8},  {42420, -6},  {42900, -4},  {43340, -2},  {43800, 0},
    {44220, 2},   {44630, 4},   {45050, 6},   {45320, 8},   {45620, 10},  {45850, 12},
};
constexpr SsiPoint SSI_DVBC[] = {
    {26365, -92}, {26423, -90}, {26500, -88}, {26800, -86}, {26930, -84}, {27500, -82}, {27666, -80}, {28072, -78},
    {28546, -76}, {29178, -74}, {30039, -72}, {30649, -70}, {31428, -68}, {32184, -66}, {32926, -64}, {33727, -62},
    {34807, -60}, {35422, -58}, {36027, -56}, {36822, -54}, {37600, -52}, {38378, -50}, {39240, -48}, {40081, -46},
    {40941, -44}, {41681, -42}, {42579, -40}, {43506, -38}, {44124, -36}, {44822, -34}, {45706, -32}, {46656, -30},
    {47332, -28}, {48257, -26}, {49063, -24}, {50123, -22}, {50992, -20}, {51408, -18}, {52292, -16}, {53099, -14},
    {54495, -12}, {55262, -10}, {56132, -8},  {56806, -6},  {57566, -4},  {58324, -2},  {58967, -1},
};
static_assert(std::size(SSI_DTMB) == 27 && std::size(SSI_DVBC) == 47);
constexpr s32 SSI_TOO_WEAK_DTMB = -42;
constexpr s32 SSI_TOO_WEAK_DVBC = -94;

// Required C/N in 0.1 dB by [header mode 1..3][modulation x 3 + code rate].
constexpr u32 CN_TABLES[3][12] = {
    {15, 35, 56, 73, 96, 130, 0, 0, 155, 121, 164, 187},
    {15, 35, 71, 73, 96, 130, 0, 0, 159, 122, 153, 198},
    {14, 34, 55, 72, 96, 130, 0, 0, 155, 120, 164, 190},
};
constexpr u32 CN_4QAM_NR = 25;
struct DvbcCn {
    u32 qam;
    u32 cn;  // 0.01 dB
};
constexpr DvbcCn DVBC_CN[] = {{0, 1700}, {1, 1980}, {2, 2300}, {3, 2600}, {4, 2920}};

std::array<AVL6381ErrorStat, AVL6381_PORTS> &Stats()
{
    static std::array<AVL6381ErrorStat, AVL6381_PORTS> s{};
    return s;
}

u16 A(u8 port) { return AVL6381_Chip(port) != nullptr ? AVL6381_Chip(port)->i2cAddress : ADDRESS_EVEN_PORTS; }
u16 W32(u8 port, u32 reg, u32 v) { return I2C_Write32_6381(port, A(port), reg, v); }
u16 R32(u8 port, u32 reg, u32 *v) { return I2C_Read32_6381(port, A(port), reg, v); }

u8 Mode(u8 port)
{
    const AVL6381_Chip_st *c = AVL6381_Chip(port);
    return c != nullptr ? c->currentMode : 0xFF;
}

// The firmware counter copied at each readout: 2 in another mode.
u16 ReadFirmwareCounter(u8 port, u16 *out)
{
    switch (Mode(port)) {
    case MODE_DTMB: {
        u8 v = 0;
        const u16 rc = I2C_Read8_6381(port, A(port), 0xA5, &v);
        *out = v;
        return rc;
    }
    case MODE_DVBC: return I2C_Read16_6381(port, A(port), 0x1A2, out);
    default: return EC_GENERAL_FAIL;
    }
}

u16 ClearFirmwareCounter(u8 port)
{
    switch (Mode(port)) {
    case MODE_DTMB: return I2C_Write8_6381(port, A(port), 0xA5, 0);
    case MODE_DVBC: return I2C_Write16_6381(port, A(port), 0x1A2, 0);
    default: return EC_GENERAL_FAIL;
    }
}

// One counter pair: carried into the software totals when the count passes
// half its range, the totals recomputed from the carry otherwise.
u16 ReadCounters(u8 port, u32 errorsReg, u32 countReg, u32 scale, u32 restartBit, AVL6381_uint64 &swCount,
                 AVL6381_uint64 &swErrors, AVL6381_uint64 &count, AVL6381_uint64 &errors)
{
    u32 e = 0;
    u32 n = 0;
    u16 rc = R32(port, errorsReg, &e);
    rc |= R32(port, countReg, &n);
    u32 units = n * scale;
    if (units > HALF_RANGE) {
        u32 control = 0;
        rc |= R32(port, REG_ERR_CONTROL, &control);
        rc |= W32(port, REG_ERR_CONTROL, control | restartBit);
        rc |= R32(port, errorsReg, &e);
        rc |= R32(port, countReg, &n);
        rc |= W32(port, REG_ERR_CONTROL, control & ~restartBit);
        QXAdd32To64(&swCount, n * scale);
        QXAdd32To64(&swErrors, e);
        units = 0;
        e = 0;
    }
    count = swCount;
    QXAdd32To64(&count, units);
    errors = swErrors;
    QXAdd32To64(&errors, e);
    return rc;
}

u32 Rate(const AVL6381_uint64 &errors, const AVL6381_uint64 &count)
{
    AVL6381_uint64 scaled{};
    QXMultiply32(&scaled, errors.low, 1000000000);
    return QXDivide64(count, scaled);
}

}  // namespace

AVL6381ErrorStat *AVL6381_ErrorStat(u8 port)
{
    return port < AVL6381_PORTS ? &Stats()[port] : nullptr;
}

u16 DTMB_GetSNR_6381(u32 *snr, u8 port)
{
    u16 v = 0;
    const u16 rc = I2C_Read16_6381(port, A(port), 0x11C, &v);
    *snr = v;
    return rc;
}

u16 DVBC_GetSNR_6381(u32 *snr, u8 port)
{
    u16 v = 0;
    const u16 rc = I2C_Read16_6381(port, A(port), 0x1AE, &v);
    *snr = v;
    AVL6381_IBSP_Delay(DVBC_SNR_SETTLE_MS);
    return rc;
}

u16 AVL6381_GetSNR(u32 *value, u8 port)
{
    if (value == nullptr) {
        return EC_GENERAL_FAIL;
    }
    *value = 0;
    switch (Mode(port)) {
    case MODE_DTMB: return DTMB_GetSNR_6381(value, port);
    case MODE_DVBC: return DVBC_GetSNR_6381(value, port);
    default: return 0;
    }
}

u16 GetSignalLevel_6381(u16 *level, u8 port)
{
    u32 raw = 0;
    u16 rc = 0;
    switch (Mode(port)) {
    case MODE_DTMB: rc = R32(port, 0x140, &raw); break;
    case MODE_DVBC: rc = R32(port, 0x16004C, &raw); break;
    default: return EC_GENERAL_FAIL;
    }
    if (rc == 0) {
        *level = static_cast<u16>(((raw + 0x2000000) & 0x3FFFFFF) >> 10);
    }
    return rc;
}

u16 AVL6381_GetSSI(u32 *value, u8 port)
{
    if (value == nullptr) {
        return EC_GENERAL_FAIL;
    }
    *value = 0;
    u16 level = 0;
    s16 result = 0;
    const u16 rc = GetSignalLevel_6381(&level, port);
    if (rc != 0) {
        log_printf("DEBUG", "TUNER", "[%s:%d] \r\n Get SignalLevel --- Failed! Err = %d \r\n\n", __func__, __LINE__, rc);
    } else {
        const bool dtmb = Mode(port) == MODE_DTMB;
        const SsiPoint *t = dtmb ? SSI_DTMB : SSI_DVBC;
        const u32 n = dtmb ? std::size(SSI_DTMB) : std::size(SSI_DVBC);
        for (u32 i = 0; i < n; ++i) {
            if (t[i].agc < level) {
                continue;
            }
            if (i == 0) {
                if (t[0].agc > level) {
                    log_printf("DEBUG", "TUNER", "[%s:%d] RFSignalLevel is too weak !\n\n", __func__, __LINE__);
                    result = static_cast<s16>(dtmb ? SSI_TOO_WEAK_DTMB : SSI_TOO_WEAK_DVBC);
                } else {
                    result = t[0].dbm;
                }
            } else {
                result = static_cast<s16>(t[i - 1].dbm + ((static_cast<s32>(level) - t[i - 1].agc) *
                                                          (t[i].dbm - t[i - 1].dbm)) /
                                                             (static_cast<s32>(t[i].agc) - t[i - 1].agc));
            }
            break;
        }
    }
    *value = static_cast<u32>(static_cast<s32>(result));
    log_printf("DEBUG", "TUNER", "[%s:%d] Channel[%d]SinalLevel:%d, MatchValue:%d\n\n", __func__, __LINE__, port, level,
               result);
    return rc;
}

u16 DTMB_GetSignalQuality_6381(u32 *quality, s32 n, u8 port)
{
    if (n < 4 || n > 6) {
        n = 4;
    }
    u32 snr = 0;
    AVL6381DTMBSignalInfo info{};
    u16 rc = DTMB_GetSNR_6381(&snr, port);
    if (rc == 0) {
        rc = DTMB_GetSignalInfo_6381(&info, port);
    }
    if (rc != 0) {
        *quality = 0;
        return rc;
    }
    u32 cn = 0;
    if (info.nrMapping == 1) {
        cn = CN_4QAM_NR;
    } else if (info.headerMode >= 1 && info.headerMode <= 3 && info.modulation * 3 + info.codeRate < 12) {
        cn = CN_TABLES[info.headerMode - 1][info.modulation * 3 + info.codeRate];
    }
    if (cn == 0 || snr == 0) {
        *quality = 0;
        return 0;
    }
    const s32 w = 2 * cn > 99 ? 100 : static_cast<s32>(2 * cn);
    const s32 q = (n * w - 10 * static_cast<s32>(cn) + static_cast<s32>(snr)) / (w / 10);
    *quality = static_cast<u32>(q < 0 ? 0 : (q > 100 ? 100 : q));
    return 0;
}

u16 DVBC_GetSignalQuality_6381(u32 *quality, s32, u8 port)
{
    *quality = 0;
    u8 locked = 0;
    u16 rc = AVL6381_GetLockStatus(&locked, port);
    if (rc != 0 || locked == 0) {
        return rc;
    }
    u32 qam = 0;
    rc = DVBC_GetSignalInfo_6381(&qam, port);
    u32 cn = 0;
    for (const DvbcCn &row : DVBC_CN) {
        if (row.qam == qam) {
            cn = row.cn;
        }
    }
    u32 snr = 0;
    rc |= DVBC_GetSNR_6381(&snr, port);
    // Unsigned as the chip maker's formula: a C/N of 0 makes cn - 100 huge.
    if (snr > cn + 200) {
        *quality = 100;
    } else if (snr < cn - 100) {
        *quality = 0;
    } else {
        *quality = (snr - cn + 100) / 3;
    }
    return rc;
}

u16 AVL6381_GetSQI(u32 *value, u8 port)
{
    if (value == nullptr) {
        return EC_GENERAL_FAIL;
    }
    *value = 0;
    u8 locked = 0;
    u16 rc = AVL6381_GetLockStatus(&locked, port);
    if (locked != 0) {
        switch (Mode(port)) {
        case MODE_DTMB: rc = DTMB_GetSignalQuality_6381(value, 4, port); break;
        case MODE_DVBC: rc = DVBC_GetSignalQuality_6381(value, 4, port); break;
        default: break;
        }
    }
    return rc;
}

u16 GetBER_6381(u32 *ber, u32, u8 port)
{
    AVL6381ErrorStat *s = AVL6381_ErrorStat(port);
    if (s == nullptr || ber == nullptr) {
        return EC_GENERAL_FAIL;
    }
    u16 rc = ReadCounters(port, REG_BIT_ERRORS, REG_BYTES, 8, 1U << 1, s->swBitCount, s->swBitErrors, s->bitCount,
                          s->bitErrors);
    s->ber = Rate(s->bitErrors, s->bitCount);
    *ber = s->ber;
    rc |= ReadFirmwareCounter(port, &s->fwErrorCounter);
    return rc;
}

u16 AVL6381_GetPER(u32 *per, u8 port)
{
    AVL6381ErrorStat *s = AVL6381_ErrorStat(port);
    if (s == nullptr || per == nullptr) {
        return EC_GENERAL_FAIL;
    }
    u16 rc = ReadCounters(port, REG_PACKET_ERRORS, REG_PACKETS, 1, 1U << 0, s->swPacketCount, s->swPacketErrors,
                          s->packetCount, s->packetErrors);
    s->per = Rate(s->packetErrors, s->packetCount);
    rc |= ReadFirmwareCounter(port, &s->fwErrorCounter);
    *per = s->per;
    return rc;
}

u16 ResetPER_6381(u8 port)
{
    AVL6381ErrorStat *s = AVL6381_ErrorStat(port);
    if (s == nullptr) {
        return EC_GENERAL_FAIL;
    }
    s->fwErrorCounter = 0;
    s->swPacketCount = s->swPacketErrors = s->packetCount = s->packetErrors = {};
    u32 control = 0;
    u16 rc = R32(port, REG_ERR_CONTROL, &control);
    rc |= W32(port, REG_ERR_CONTROL, control | 1U);
    rc |= ClearFirmwareCounter(port);
    rc |= R32(port, REG_ERR_CONTROL, &control);
    control |= 1U << 3;
    rc |= W32(port, REG_ERR_CONTROL, control);
    rc |= W32(port, REG_ERR_CONTROL, control | 1U);
    rc |= W32(port, REG_ERR_CONTROL, control & ~1U);
    return rc;
}

u16 ResetErrorStat_6381(u8 port)
{
    u32 enabled = 0;
    u16 rc = R32(port, REG_ERR_ENABLE, &enabled);
    if (enabled == 1) {
        rc |= W32(port, REG_ERR_RESET, 0);
        rc |= W32(port, REG_ERR_RESET, 1);
        rc |= W32(port, REG_ERR_RESET, 0);
    }
    return rc | ResetPER_6381(port);
}

u16 InitErrorStat_6381(u8 port)
{
    const AVL6381_Chip_st *c = AVL6381_Chip(port);
    if (c == nullptr) {
        return EC_GENERAL_FAIL;
    }
    AVL6381_uint64 window{};
    QXMultiply32(&window, c->fecClockHz / 1000, 1000);
    u16 rc = W32(port, REG_ERR_ENABLE, 1);
    rc |= W32(port, 0x14912C, 1);
    rc |= W32(port, 0x149130, window.low);
    rc |= W32(port, 0x149134, window.high);
    rc |= W32(port, 0x149138, c->errorStatOption);
    rc |= W32(port, 0x14913C, 0);
    return rc | ResetErrorStat_6381(port);
}

u16 ResetBER_6381(u8 port)
{
    AVL6381ErrorStat *s = AVL6381_ErrorStat(port);
    const AVL6381_Chip_st *c = AVL6381_Chip(port);
    if (s == nullptr || c == nullptr) {
        return EC_GENERAL_FAIL;
    }
    s->berSynced = 0;
    s->fwErrorCounter = 0;
    s->swBitCount = s->swBitErrors = s->bitCount = s->bitErrors = {};
    u32 control = 0;
    u16 rc = R32(port, REG_ERR_CONTROL, &control);
    control |= 1U << 1;
    rc |= W32(port, REG_ERR_CONTROL, control);
    rc |= ClearFirmwareCounter(port);
    control = (control & ~0x30U) | (c->errorTestOptionA & 1) << 5 | (c->errorTestOptionB & 1) << 4;
    rc |= W32(port, REG_ERR_CONTROL, control);
    control = (control & ~0x1C0U) | 0x40;
    rc |= W32(port, REG_ERR_CONTROL, control);
    auto pollAbove = [&](u32 threshold) {
        for (u32 i = 0; i < BER_RESET_POLLS; ++i) {
            u32 bytes = 0;
            rc |= R32(port, REG_BYTES, &bytes);
            if (bytes > threshold) {
                return true;
            }
        }
        return false;
    };
    bool synced = false;
    for (u32 attempt = 0; attempt <= BER_RESET_ATTEMPTS && !synced; ++attempt) {
        control |= 0x6;
        rc |= W32(port, REG_ERR_CONTROL, control);
        control &= ~0x2U;
        rc |= W32(port, REG_ERR_CONTROL, control);
        if (!pollAbove(999)) {
            break;
        }
        control |= 0x6;
        rc |= W32(port, REG_ERR_CONTROL, control);
        control &= ~0x6U;
        rc |= W32(port, REG_ERR_CONTROL, control);
        if (!pollAbove(9999)) {
            break;
        }
        control |= 0x2;
        rc |= W32(port, REG_ERR_CONTROL, control);
        u32 bytes = 0;
        u32 errors = 0;
        rc |= R32(port, REG_BYTES, &bytes);
        rc |= R32(port, REG_BIT_ERRORS, &errors);
        synced = static_cast<u64>(bytes) * 8 >= static_cast<u64>(errors) * 10;
    }
    if (synced) {
        control &= ~0x6U;
        rc |= W32(port, REG_ERR_CONTROL, control);
    }
    s->berSynced = synced ? 1 : 0;
    return rc;
}

u16 DVBC_GetBER_BeforeRS_6381(u32 *value, u8 port)
{
    return value != nullptr ? R32(port, 0x1EC, value) : EC_GENERAL_FAIL;
}

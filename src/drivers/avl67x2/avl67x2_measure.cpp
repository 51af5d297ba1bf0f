// AVL67X2 generic measurements and the error-statistics block.
#include "drivers/avl67x2/avl67x2_priv.h"
#include "drivers/avl67x2/avl67x2_rx.h"

using namespace avl67x2;

namespace {

constexpr u32 kPacketLatch = 0x174000;
constexpr u32 kBitControl = 0x174054;
constexpr u32 kBitErrors = 0x174058;
constexpr u32 kBytes = 0x17405C;
constexpr u32 kPacketErrors = 0x174060;
constexpr u32 kPackets = 0x174064;
constexpr u32 kLatchAbove = 0x80000000u;

bool Valid(u8 port) { return port < AVL67X2_PORTS; }

// Whether the signal is locked; an unlocked one marks the rate invalid.
bool LockedForRate(u8 port, u32 *rate, AVL67X2_ChipData *chip, u16 *rc)
{
    u8 locked = 0;
    *rc = AVL67X2_GetLockStatus(port, &locked, chip);
    if (locked != 1) {
        chip->stats.lostLock = 1;
        *rate = AVL67X2_RATE_INVALID;
        return false;
    }
    chip->stats.lostLock = 0;
    return true;
}

u32 Rate(const AVL67X2_U64 &total, const AVL67X2_U64 &errors)
{
    AVL67X2_U64 scaled{};
    AVL67X2_Multiply32(&scaled, errors.uiLowWord, AVL67X2_RATE_INVALID);
    return AVL67X2_Divide64(total, scaled);
}

}  // namespace

void AVL67X2_ResetRxState()
{
    ResetDvbtxLatches();
    ResetIsdbtState();
}

u16 AVL67X2_GetLockStatus(u8 port, u8 *locked, AVL67X2_ChipData *chip)
{
    if (!Valid(port) || locked == nullptr || chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    *locked = 0;
    return chip->getLockStatus != nullptr ? chip->getLockStatus(port, locked, chip) : AVL67X2_EC_OK;
}

u16 AVL67X2_GetSNR(u8 port, s32 *snr, AVL67X2_ChipData *chip)
{
    if (!Valid(port) || snr == nullptr || chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    *snr = 0;
    return chip->getSNR != nullptr ? chip->getSNR(port, snr, chip) : AVL67X2_EC_GENERAL_FAIL;
}

u16 AVL67X2_GetSQI(u8 port, u16 *sqi, AVL67X2_ChipData *chip)
{
    if (!Valid(port) || sqi == nullptr || chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    *sqi = 0;
    return chip->getSignalQuality != nullptr ? chip->getSignalQuality(port, sqi, chip) : AVL67X2_EC_GENERAL_FAIL;
}

u16 AVL67X2_GetSSI(u8 port, u16 *ssi, AVL67X2_ChipData *chip)
{
    if (!Valid(port) || ssi == nullptr || chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    *ssi = 0;
    return R16(port, chip, 0xE8, ssi);
}

u16 AVL67X2_GetBER(u8 port, u32 *ber, u32 kind, AVL67X2_ChipData *chip)
{
    if (!Valid(port) || ber == nullptr || chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u16 rc = 0;
    if (!LockedForRate(port, ber, chip, &rc)) {
        return rc;
    }
    if (kind < AVL67X2_BER_FINAL) {
        return chip->getPrePostBER != nullptr ? chip->getPrePostBER(port, ber, kind, chip) : AVL67X2_EC_GENERAL_FAIL;
    }
    AVL67X2_ErrorStats &s = chip->stats;
    u32 errors = 0;
    u32 bytes = 0;
    rc |= R32(port, chip, kBitErrors, &errors) | R32(port, chip, kBytes, &bytes);
    u32 bits = bytes * 8;
    if (bits > kLatchAbove) {
        u32 v = 0;
        rc |= R32(port, chip, kBitControl, &v);
        rc |= W32(port, chip, kBitControl, v | 2);
        rc |= R32(port, chip, kBitErrors, &errors) | R32(port, chip, kBytes, &bytes);
        rc |= W32(port, chip, kBitControl, v & ~2u);
        bits = bytes * 8;
        AVL67X2_Add32To64(&s.accBits, bits);
        AVL67X2_Add32To64(&s.accBitErrors, errors);
        bits = 0;
        errors = 0;
    }
    s.totalBits = s.accBits;
    AVL67X2_Add32To64(&s.totalBits, bits);
    s.totalBitErrors = s.accBitErrors;
    AVL67X2_Add32To64(&s.totalBitErrors, errors);
    s.ber = Rate(s.totalBits, s.totalBitErrors);
    *ber = s.ber;
    return rc;
}

u16 AVL67X2_GetPER(u8 port, u32 *per, AVL67X2_ChipData *chip)
{
    if (!Valid(port) || per == nullptr || chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u16 rc = 0;
    if (!LockedForRate(port, per, chip, &rc)) {
        return rc;
    }
    AVL67X2_ErrorStats &s = chip->stats;
    u32 errors = 0;
    u32 packets = 0;
    rc |= R32(port, chip, kPacketErrors, &errors) | R32(port, chip, kPackets, &packets);
    if (packets > kLatchAbove) {
        rc |= W32(port, chip, kPacketLatch, 1);
        rc |= R32(port, chip, kPacketErrors, &errors) | R32(port, chip, kPackets, &packets);
        rc |= W32(port, chip, kPacketLatch, 0);
        AVL67X2_Add32To64(&s.accPackets, packets);
        AVL67X2_Add32To64(&s.accPacketErrors, errors);
        packets = 0;
        errors = 0;
    }
    s.totalPackets = s.accPackets;
    AVL67X2_Add32To64(&s.totalPackets, packets);
    s.totalPacketErrors = s.accPacketErrors;
    AVL67X2_Add32To64(&s.totalPacketErrors, errors);
    s.per = Rate(s.totalPackets, s.totalPacketErrors);
    *per = s.per;
    return rc;
}

u16 AVL67X2_ErrorStatMode(u8 port, AVL67X2_ErrorStatConfig config, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u16 rc = W32(port, chip, 0x174110, config.mode);
    rc |= W32(port, chip, 0x1740DC, config.type);
    AVL67X2_U64 cycles{};
    AVL67X2_Multiply32(&cycles, chip->outputClockHz / 1000, config.timeoutMs);
    rc |= W32(port, chip, 0x1740E0, cycles.uiLowWord);
    rc |= W32(port, chip, 0x1740E4, cycles.uiHighWord);
    rc |= W32(port, chip, 0x1740E8, config.number);
    rc |= W32(port, chip, 0x1740EC, 0);
    if (config.mode == 1) {
        for (u32 v : {0u, 1u, 0u}) rc |= W32(port, chip, 0x1740D8, v);
    }
    return rc;
}

u16 AVL67X2_InitErrorStat(u8 port, AVL67X2_ChipData *chip)
{
    return AVL67X2_ErrorStatMode(port, {1, 1, 3000, 0}, chip) | AVL67X2_ResetPER(port, chip);
}

u16 AVL67X2_ClearESMStatus(u8 port, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    return W32(port, chip, 0x174008, 0) | W32(port, chip, 0x174004, 0) | W32(port, chip, kPacketLatch, 0);
}

u16 AVL67X2_ResetPER(u8 port, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    AVL67X2_ErrorStats &s = chip->stats;
    s.lostLock = 0;
    s.accPackets = {};
    s.accPacketErrors = {};
    s.totalPackets = {};
    s.totalPacketErrors = {};
    u32 v = 0;
    u16 rc = R32(port, chip, kBitControl, &v);
    rc |= W32(port, chip, kBitControl, v | 1);
    u32 w = 0;
    rc |= R32(port, chip, kBitControl, &w);
    rc |= W32(port, chip, kBitControl, w | 8);
    rc |= W32(port, chip, kBitControl, w | 9);
    rc |= W32(port, chip, kBitControl, w | 8);
    rc |= AVL67X2_ClearESMStatus(port, chip);
    return rc;
}

u16 AVL67X2_ResetErrorStat(u8 port, AVL67X2_ChipData *chip)
{
    return AVL67X2_ResetPER(port, chip);
}

u16 AVL67X2_ResetBER(u8 port, AVL67X2_BERConfig *config, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || config == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    AVL67X2_ErrorStats &s = chip->stats;
    s.lostLock = 0;
    s.patternSynced = 0;
    s.accBits = {};
    s.accBitErrors = {};
    s.totalBits = {};
    s.totalBitErrors = {};
    u32 v = 0;
    u16 rc = R32(port, chip, kBitControl, &v);
    rc |= W32(port, chip, kBitControl, v | 2);
    config->patternFlag = 1;
    rc |= R32(port, chip, kBitControl, &v);
    v = (v & ~0x30u) | (config->patternSelect << 5) | (config->patternFlag << 4);
    rc |= W32(port, chip, kBitControl, v);
    v = (v & ~0x1C0u) | (config->patternOption << 6);
    rc |= W32(port, chip, kBitControl, v);
    rc |= AVL67X2_ClearESMStatus(port, chip);
    bool synced = false;
    for (u32 failures = 0;;) {
        rc |= W32(port, chip, kBitControl, v | 6);
        rc |= W32(port, chip, kBitControl, (v | 6) & ~2u);
        u32 bytes = 0;
        for (u32 i = 0; i < 200; ++i) {
            rc |= R32(port, chip, kBytes, &bytes);
            if (bytes > 999) break;
        }
        rc |= W32(port, chip, kBitControl, v | 6);
        rc |= W32(port, chip, kBitControl, v & ~6u);
        u32 reads = 0;
        for (; reads < 200; ++reads) {
            rc |= R32(port, chip, kBytes, &bytes);
            if (bytes > 9999) break;
        }
        rc |= W32(port, chip, kBitControl, (v & ~6u) | 2);
        u32 errors = 0;
        rc |= R32(port, chip, kBytes, &bytes) | R32(port, chip, kBitErrors, &errors);
        if (reads >= 200) {
            break;
        }
        if (static_cast<u64>(bytes) * 8 < static_cast<u64>(errors) * 10) {
            if (++failures >= 11) break;
            continue;
        }
        synced = true;
        break;
    }
    if (synced) {
        rc |= W32(port, chip, kBitControl, v & ~6u);
    }
    config->synced = synced ? 1 : 0;
    s.patternSynced = synced ? 1 : 0;
    return rc;
}

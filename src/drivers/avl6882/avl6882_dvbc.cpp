// AVL6882 DVB-C receiver (J.83 annex A and B).
#include "drivers/avl6882/avl6882_rx.h"

#include "drivers/avl6882/avl6882_api.h"
#include "drivers/avl6882/avl6882_rxio.h"

using namespace avl6882;

namespace {

constexpr u32 kSymbolRate = 0x600;
constexpr u32 kAdcClock = 0x604;
constexpr u32 kDemodClock = 0x608;
constexpr u32 kStandard = 0x617;
constexpr u32 kIfFrequency = 0x628;
constexpr u32 kQamMode = 0x62C;
constexpr u32 kRxOption = 0x649;
constexpr u32 kFecClock = 0x650;
constexpr u32 kSnrRequest = 0x680;
constexpr u32 kLockMode = 0x690;
constexpr u32 kRefClockSetting = 0x7EE;
constexpr u32 kIfInput = 0x7EF;
constexpr u32 kLockState = 0x404;
constexpr u32 kSnr = 0x40E;
constexpr u32 kDetection = 0x418;
constexpr u32 kModulationByte = 0x41D;
constexpr u32 kBitErrors = 0x44C;
constexpr u32 kLocked = 0x15;

struct CnRow {
    u32 standard;
    u32 qam;
    u32 cn;
};
constexpr CnRow AVL_DVBC_CN_Table[] = {
    {0, 0, 1700}, {0, 1, 1980}, {0, 2, 2300}, {0, 3, 2600}, {0, 4, 2920}, {1, 2, 2180}, {1, 4, 2810},
};

bool Valid(u8 port) { return AVL6882_Chip(port) != nullptr; }

}  // namespace

u16 DVBC_SetIFInputPath_Demod(u32 path, u8 port) { return Valid(port) ? W8(port, kIfInput, path) : AVL_EC_GENERAL_FAIL; }
u16 DVBC_SetIFFrequency_Demod(u32 hz, u8 port) { return Valid(port) ? W32(port, kIfFrequency, hz) : AVL_EC_GENERAL_FAIL; }
u16 DVBC_SetStandard_Demod(u32 standard, u8 port)
{
    return Valid(port) ? W8(port, kStandard, standard) : AVL_EC_GENERAL_FAIL;
}
u16 DVBC_SetSymbolRate_Demod(u32 rate, u8 port) { return Valid(port) ? W32(port, kSymbolRate, rate) : AVL_EC_GENERAL_FAIL; }
u16 DVBC_SetFwData_Demod(const u8 *image, u32 size, u8 port) { return AVL6882_SupplyPatch(0, image, size, port); }

u16 DVBC_Initialize_Demod(u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    const u32 standard = c->dvbcConfig[4];
    u16 rc = W8(port, kStandard, standard);
    rc |= W32(port, kDemodClock, c->demodClockHz);
    rc |= W32(port, kFecClock, c->fecClockHz);
    rc |= W8(port, kRxOption, c->dvbcConfig[3]);
    u32 ifHz = c->dvbcConfig[1];
    if (ifHz >= c->adcClockHz) {
        ifHz -= c->adcClockHz;
    }
    rc |= W32(port, kIfFrequency, ifHz);
    rc |= W8(port, kIfInput, c->dvbcConfig[0] ^ 1);
    rc |= W32(port, kSymbolRate, c->dvbcConfig[2]);
    rc |= W8(port, kStandard, standard);
    rc |= W8(port, 0x625, 1);
    rc |= W8(port, 0x627, 1);
    rc |= W8(port, 0x624, 0);
    if (c->refClockIndex <= 3) {
        rc |= W8(port, kRefClockSetting, c->refClockIndex == 1 || c->refClockIndex == 2 ? 1 : 0);
    }
    rc |= W32(port, kAdcClock, c->adcClockHz);
    rc |= c->tcAgcOff != 0 ? DisableTCAGC6882(port) : EnableTCAGC6882(port);
    return rc;
}

u16 AVL_Demod_DVBCAutoLock(u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    if (c->sleeping != 0) {
        return AVL_EC_SLEEP;
    }
    u16 rc = Cmd(port, 3);
    rc |= W32(port, kLockMode, 0x101);
    return rc | Cmd(port, 2);
}

u16 AVL_Demod_DVBCManualLock(u32 symbolRate, u32 qamMode, u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    if (c->sleeping != 0) {
        return AVL_EC_SLEEP;
    }
    u16 rc = Cmd(port, 3);
    rc |= W32(port, kSymbolRate, symbolRate);
    u32 v = 0;
    rc |= R32(port, kQamMode, &v);
    rc |= W32(port, kQamMode, (v & ~0xFFu) | (qamMode & 0xFF));
    rc |= W8(port, kLockMode + 3, 0);
    return rc | Cmd(port, 2);
}

u16 DVBC_GetLockStatus_Demod(u8 *locked, u8 port)
{
    if (!Valid(port) || locked == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u32 v = 0;
    const u16 rc = R32(port, kLockState, &v);
    *locked = rc == 0 && (v & 0xFF) == kLocked ? 1 : 0;
    return rc;
}

u16 DVBC_GetSNR_Demod(u32 *snr, u8 port)
{
    if (!Valid(port) || snr == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u32 pending = 0;
    u16 rc = R32(port, kSnrRequest, &pending);
    if (rc != 0 || pending != 0) {
        return rc | AVL_EC_RUNNING;
    }
    u16 v = 0;
    rc |= R16(port, kSnr, &v);
    if (rc == 0) {
        *snr = v;
    }
    return rc | W32(port, kSnrRequest, 1);
}

u16 AVL_Demod_DVBCGetModulationInfo(DVBCModulationInfo *info, u8 port)
{
    if (!Valid(port) || info == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u32 qam = 0;
    u16 rc = R32(port, kQamMode, &qam);
    if (rc == 0) {
        info->qamMode = qam & 7;
    }
    return rc | R8To(port, kModulationByte, &info->statusByte);
}

u16 DVBC_GetSignalQuality_Demod(u16 *sqi, u8 port)
{
    if (!Valid(port) || sqi == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u8 locked = 0;
    u16 rc = DVBC_GetLockStatus_Demod(&locked, port);
    if (rc != 0 || locked != 1) {
        *sqi = 0;
        return rc;
    }
    DVBCModulationInfo info{};
    rc |= AVL_Demod_DVBCGetModulationInfo(&info, port);
    u8 standard = 0;
    rc |= R8(port, kStandard, &standard);
    u32 cn = 0;
    for (const CnRow &row : AVL_DVBC_CN_Table) {
        if (row.qam == info.qamMode && row.standard == standard) {
            cn = row.cn;
            break;
        }
    }
    u32 snr = 0;
    rc |= DVBC_GetSNR_Demod(&snr, port);
    // Unsigned on purpose: without a table row (C/N 0) the lower bound wraps
    // and the figure is only 0 or 100.
    if (snr > cn + 200) {
        *sqi = 100;
    } else if (snr < cn - 100u) {
        *sqi = 0;
    } else {
        *sqi = static_cast<u16>((snr - cn + 100) / 3);
    }
    return rc;
}

u16 DVBC_GetPrePostBER_Demod(u32 *ber, u32 type, u8 port)
{
    if (!Valid(port) || ber == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    if (type == 1) {
        u32 count = 0;
        const u16 rc = R32(port, kBitErrors, &count);
        if (rc == 0) {
            *ber = count * 100;
        }
        return rc;
    }
    if (type == 0 || type == 2 || type == 3) {
        *ber = 0;
    }
    return AVL_EC_OK;
}

u16 AVL_Demod_DVBCSignalDetection(u8 *present, u8 port)
{
    if (!Valid(port) || present == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u32 v = 0;
    const u16 rc = R32(port, kDetection, &v);
    if (rc == 0 && v == 1) {
        *present = 0;
    } else if (rc == 0 && (v == 0 || v == 2)) {
        *present = 1;
    }
    return rc;
}

// AVL6882 DVB-T/T2 receiver: initialisation, channel scan with standard
// detection, DVB-T and DVB-T2 locks, the PLP list, the modulation record and
// the NorDig quality (SQI) and strength (SSI) indexes.
#include "drivers/avl6882/avl6882_rx.h"

#include "drivers/avl6882/avl6882_api.h"
#include "drivers/avl6882/avl6882_rxio.h"

#include <array>

using namespace avl6882;

namespace {

// Drives the DVB-T/T2 side of the demodulator through registers addressed from a configuration
// base and a status base. A scan or lock request writes its mode registers between command 3 and
// command 2; the readers then poll for lock and collect the scan result, the PLP list or the
// modulation record. The quality and strength indexes check the running and detected standard,
// branch to a DVB-T or DVB-T2 routine, and use that record's modulation and code rate as table
// indexes. Status codes are mostly ORed together, so a failed access need not stop the ones after
// it.
constexpr u32 C = 0xA00;  // configuration
constexpr u32 S = 0x800;  // status
constexpr u32 kTps = 0x8F0;
constexpr u32 kL1 = 0x808;
constexpr u32 kDataPlp = 0x868;
constexpr u32 kCommonPlp = 0x884;
constexpr u32 kPlpCount = 0x830 + 2;
constexpr u32 kPlpList = 0x2912B4;
constexpr u32 kRunningStandard = 0x224;
// Twenty reads with a 20 ms pause after each miss bound a lock wait at about 400 ms plus bus time.
constexpr u32 kLockReads = 20;
constexpr u32 kLockPauseMs = 20;

// In Hz, indexed by bandwidth code 0..4 for 1.7, 5, 6, 7 and 8 MHz channels. The last four are the
// bandwidth times 8/7, so 8 MHz gives 9142857.
constexpr u32 kSampleRate[5] = {1845070, 5714285, 6857143, 8000000, 9142857};

// [constellation][HP code rate]
constexpr u32 kNonHierCN[3][5] = {
    {510, 690, 790, 890, 970}, {1080, 1310, 1460, 1560, 1600}, {1650, 1870, 2020, 2160, 2250}};
// [16-QAM, 64-QAM][hierarchy 1..3][code rate][HP, LP]
constexpr u32 kHierCN[2][3][5][2] = {
    {{{910, 1250}, {1200, 1430}, {1360, 1530}, {1500, 1630}, {1660, 1690}},
     {{680, 1500}, {910, 1720}, {1040, 1840}, {1190, 1910}, {1270, 2010}},
     {{580, 1950}, {790, 2140}, {910, 2250}, {1030, 2370}, {1210, 2470}}},
    {{{1090, 1670}, {1410, 1910}, {1570, 2090}, {1940, 2250}, {2060, 2370}},
     {{850, 1850}, {1100, 2120}, {1280, 2360}, {1500, 2470}, {1600, 2590}},
     {{800, 2190}, {930, 2420}, {1160, 2560}, {1300, 2690}, {1290, 2780}}},
};
// [modulation][code rate as the chip codes it: 1/2 3/5 2/3 3/4 4/5 5/6 1/3 2/5]
constexpr s32 kT2RawCN[4][8] = {
    {100, 220, 310, 410, 470, 520, -120, -24},
    {620, 760, 890, 1000, 1080, 1130, 370, 490},
    {1050, 1230, 1360, 1510, 1610, 1670, 760, 920},
    {1440, 1670, 1810, 2000, 2130, 2200, 1110, 1290},
};
// [FFT size][pilot pattern]
constexpr s32 kT2PilotCN[6][8] = {
    {34, 32, 44, 42, 48, 0, 29, 0}, {35, 33, 43, 42, 47, 0, 29, 0}, {39, 37, 47, 45, 51, 0, 34, 0},
    {41, 39, 49, 48, 53, 0, 37, 37}, {41, 38, 49, 47, 52, 49, 33, 35}, {0, 37, 48, 45, 0, 48, 33, 35},
};
// Reference level in dBm by [constellation][HP code rate], subtracted from the RF level to get the
// relative level that AVL6882_SSIFromPrel maps to an index.
constexpr s32 kTPref[3][5] = {{-93, -91, -90, -89, -88}, {-87, -85, -84, -83, -82}, {-82, -80, -78, -77, -76}};
// Same use for DVB-T2, with the column order of kT2RawCN: columns 6 and 7 are rates 1/3 and 2/5,
// which is why the lowest levels stand at the end of each row.
constexpr s32 kT2Pref[4][8] = {
    {-96, -95, -94, -93, -92, -92, -101, -100},
    {-91, -89, -88, -87, -86, -86, -96, -95},
    {-86, -85, -83, -82, -81, -80, -93, -92},
    {-82, -80, -78, -76, -75, -74, -89, -88},
};
// Compared with 1e9 / BER and searched upwards, so the order must stay ascending. kBerValue runs
// parallel and holds 20 * log10 of the threshold: 100 gives 40, 10000 gives 80. Change both tables
// together.
constexpr u32 kBerThreshold[22] = {100,    178,    316,    562,     1000,    1000,    1778,    3162,
                                   5623,   10000,  17783,  31623,   56234,   100000,  177828,  316228,
                                   562341, 1000000, 1778279, 3162278, 5623413, 10000000};
constexpr s32 kBerValue[22] = {40, 45, 50, 55, 60, 60, 65, 70, 75, 80, 85, 90, 95, 100, 105, 110, 115, 120, 125, 130, 135, 140};

// What the SSI remembers of a port's last locked signal: kept per port so
// one port's signal never feeds another's.
struct PortMemory {
    // Zero is both the initial value and the code for DVB-T, so a port that has not locked yet is
    // rated as DVB-T with constellation 0 and code rate 0, against -93 dBm.
    u32 standard = 0;
    u32 tConstellation = 0;
    u32 tCodeRate = 0;
    u32 t2Modulation = 0;
    u32 t2CodeRate = 0;
};

// The array is indexed by port without a bounds check, so callers test Valid first.
std::array<PortMemory, AVL6882_PORTS> &Memory()
{
    static std::array<PortMemory, AVL6882_PORTS> m;
    return m;
}

bool Valid(u8 port) { return AVL6882_Chip(port) != nullptr; }

// Polls through the general lock call and stops at the first lock. The result is the status of the
// last read, not a sum of all of them, so an early bus error is forgotten once a later read
// succeeds.
u16 WaitLocked(u8 port, u8 *locked)
{
    u16 rc = 0;
    for (u32 i = 0; i < kLockReads; ++i) {
        rc = AVL6882_GetLockStatus(locked, port);
        if (*locked == 1) {
            return rc;
        }
        AVL6882_IBSP_Delay(kLockPauseMs);
    }
    return rc;
}

// The read status is ORed into the caller's rc, which must be initialised. Callers that act on the
// byte test rc as well, since the byte means nothing after a failed read.
u32 LockedByte(u8 port, u16 *rc)
{
    u8 v = 0;
    *rc |= R8(port, S + 210, &v);
    return v;
}

}  // namespace

u16 DVBTx_SetIFInputPath6882(u32 selector, u8 port) { return Valid(port) ? W8(port, C + 119, selector) : AVL_EC_GENERAL_FAIL; }

u16 DVBTx_SetIFFrequency6882(u32 hz, u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    // A frequency at or above the ADC clock is lowered by one clock period: with an 80 MHz clock,
    // 85 MHz is written as 5 MHz. The subtraction happens once, so the input is expected below
    // twice the clock.
    return W32(port, C + 68, hz >= c->adcClockHz ? hz - c->adcClockHz : hz);
}

u16 DVBTx_SetBandWidth6882(u32 code, u8 port)
{
    // The code indexes a five-entry table, so the range check must come before the lookup.
    if (!Valid(port) || code > 4) {
        return AVL_EC_GENERAL_FAIL;
    }
    return W32(port, C + 4, kSampleRate[code]);
}

u16 DVBTx_SetFwData6882(const u8 *image, u32 size, u8 port) { return AVL6882_SupplyPatch(2, image, size, port); }

u16 DVBTx_Initialize6882(u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    // The bandwidth is not part of initialisation; the scan and lock requests write it each time.
    u16 rc = W32(port, C + 8, c->adcClockHz);
    rc |= W32(port, C + 108, c->mpegClockHz);
    rc |= W8(port, C + 65, 1);
    rc |= W8(port, C + 67, 1);
    rc |= W8(port, C + 64, 0);
    rc |= W8(port, C + 15, c->dvbTxConfig[2]);
    rc |= DVBTx_SetIFFrequency6882(c->dvbTxConfig[1], port);
    // The XOR flips the low bit: a configured 0 selects input path 1 and a configured 1 selects
    // path 0.
    rc |= DVBTx_SetIFInputPath6882(c->dvbTxConfig[0] ^ 1, port);
    rc |= W8(port, C + 118, c->refClockIndex == 1 || c->refClockIndex == 2 ? 1 : 0);
    rc |= c->tcAgcOff != 0 ? DisableTCAGC6882(port) : EnableTCAGC6882(port);
    return rc;
}

// Lock is reported for the exact value 1 after a good read; a bus error therefore reads as
// unlocked, with the error in the return value.
u16 DVBTx_GetLockStatus6882(u8 *locked, u8 port)
{
    if (!Valid(port) || locked == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u16 rc = 0;
    const u32 v = LockedByte(port, &rc);
    *locked = rc == 0 && v == 1 ? 1 : 0;
    return rc;
}

u16 DVBTx_GetSNR6882(u32 *snr, u8 port)
{
    if (!Valid(port) || snr == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    return R16To(port, S + 214, snr);
}

u16 DVBTx_GetSignalQuality6882(u16 *sqi, u8 port)
{
    if (!Valid(port) || sqi == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    // The -1 marks "not written": several error exits of IRx_GetSQI leave the output alone, and
    // the caller then gets 0 instead of an undefined figure.
    s32 v = -1;
    const u16 rc = IRx_GetSQI(&v, port);
    *sqi = static_cast<u16>(v >= 0 ? v : 0);
    return rc;
}

u16 DVBTx_GetPrePostBER6882(u32 *ber, u32 type, u8 port)
{
    if (!Valid(port) || ber == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u32 v = 0;
    u16 rc = 0;
    // Types 1 and 2 are scaled by 100 to share the unit of type 3, and the product fits 32 bits
    // for readings up to 42949672. Type 0 reports zero without a register access. A failed read or
    // another type leaves *ber as the caller set it.
    switch (type) {
    case 0: *ber = 0; break;
    case 1: rc = R32(port, S + 276, &v); if (rc == 0) *ber = v * 100; break;
    case 2: rc = R32(port, S + 284, &v); if (rc == 0) *ber = v * 100; break;
    case 3: rc = R32(port, S + 280, &v); if (rc == 0) *ber = v; break;
    default: break;
    }
    return rc;
}

u16 AVL6882_DVBTxChannelScan(u32 bandCode, u32 acquire, u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    DVBTx_SetBandWidth6882(bandCode, port);
    if (c->sleeping != 0) {
        return AVL_EC_SLEEP;
    }
    u16 rc = Cmd(port, 3);
    rc |= W8(port, C + 107, acquire);
    // One here marks a scan; both lock functions write 0 to the same register.
    rc |= W8(port, C + 84, 1);
    return rc | Cmd(port, 2);
}

u16 AVL6882_DVBTxGetScanInfo(DVBTxScanInfo6882 *info, u8 port)
{
    if (!Valid(port) || info == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u8 locked = 0;
    u16 rc = WaitLocked(port, &locked);
    // Without lock the record stays untouched and rc can still be a success, so the caller must
    // preset the record to tell the two outcomes apart.
    if (locked != 1) {
        return rc;
    }
    u32 standard = 0;
    rc |= R8To(port, S + 208, &standard);
    u8 a = 0;
    u8 b = 0;
    // A value other than 1 is reported as DVB-T.
    if (standard != 1) {
        info->standard = 0;
        rc |= R8(port, kTps + 2, &a);
    } else {
        info->standard = 1;
        rc |= R8(port, S + 3, &b);
        rc |= R8(port, S + 6, &a);
    }
    // For DVB-T detail1 is the byte the modulation record calls hierarchy and detail2 stays 0. For
    // DVB-T2 detail1 is the T2 profile and detail2 the status byte at offset 3.
    info->detail1 = a;
    info->detail2 = b;
    return rc;
}

u16 AVL6882_DVBTAutoLock(u32 bandCode, u32 priority, u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    if (c->sleeping != 0) {
        return AVL_EC_SLEEP;
    }
    Cmd(port, 3);
    W8(port, C + 84, 0);
    u16 rc = DVBTx_SetBandWidth6882(bandCode, port);
    // Code 4 requests DVB-T; the DVB-T2 lock writes 2, 3 or 5 to this register.
    rc |= W8(port, C + 107, 4);
    rc |= W8(port, C + 66, 2);
    // IRx_GetSQI_DVBT reads this register back to choose between the HP and LP column, so it must
    // hold the priority of the current lock.
    rc |= W8(port, C + 106, priority);
    // These three registers carry the PLP selection of a DVB-T2 lock. Clearing them keeps an
    // earlier DVB-T2 request from lingering.
    rc |= W8(port, C + 87, 0);
    rc |= W8(port, C + 86, 0);
    rc |= W8(port, C + 85, 0);
    return rc | Cmd(port, 2);
}

u16 AVL6882_DVBT2AutoLock(u32 bandCode, u32 profile, u32 plpId, u8 port)
{
    ChipInternal6882 *c = AVL6882_Chip(port);
    if (c == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    if (c->sleeping != 0) {
        return AVL_EC_SLEEP;
    }
    Cmd(port, 3);
    u16 rc = W8(port, C + 84, 0);
    rc |= DVBTx_SetBandWidth6882(bandCode, port);
    // Profile 0 becomes code 2, profile 1 becomes 3, and other profiles become 5.
    rc |= W8(port, C + 107, profile == 0 ? 2 : profile == 1 ? 3 : 5);
    rc |= W8(port, C + 66, 2);
    rc |= W8(port, C + 87, plpId);
    rc |= W8(port, C + 86, 0);
    rc |= W8(port, C + 85, 2);
    return rc | Cmd(port, 2);
}

u16 AVL6882_DVBT2GetPLPList(u8 *ids, u32 capacity, u8 *count, u8 port)
{
    if (!Valid(port) || ids == nullptr || count == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u8 locked = 0;
    u16 rc = WaitLocked(port, &locked);
    if (locked != 1) {
        *count = 0;
        return rc;
    }
    bool ready = false;
    // Up to ten tries, each after a 20 ms pause, give the list about 200 ms to become ready. The
    // state starts at 1 because 0 is the ready value and has to come from the chip.
    for (u32 i = 0; i < 10 && !ready; ++i) {
        AVL6882_IBSP_Delay(kLockPauseMs);
        u8 state = 1;
        rc |= R8(port, S + 307, &state);
        ready = state == 0;
    }
    // On this timeout *count is not written, unlike the unlocked exit above, which sets it to 0.
    if (!ready) {
        return rc | AVL_EC_GENERAL_FAIL;
    }
    u8 n = 0;
    rc |= R8(port, kPlpCount, &n);
    // The count reported is the number of ids stored, so it stays within capacity; a count equal
    // to capacity may mean that further data PLPs were left out.
    u32 found = 0;
    for (u32 i = 0; i < n; ++i) {
        // Entries are three bytes apart: byte 0 is the PLP id and byte 1 its type, where 0 is a
        // common PLP and is skipped. Entry 2 is read from kPlpList + 6.
        u8 entry[3] = {};
        rc |= II2C_Read6882(port, Addr(port), kPlpList + 3 * i, entry, 3);
        // The list may hold more data PLPs than the caller has room for.
        if (entry[1] != 0 && found < capacity) {
            ids[found++] = entry[0];
        }
    }
    *count = static_cast<u8>(found);
    return rc;
}

u16 AVL6882_DVBTxGetModulationInfo(DVBTxModulationInfo6882 *m, u8 port)
{
    if (!Valid(port) || m == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    // Preset to a value that matches neither standard. If the chip reports something other than 0
    // or 1, the record stays untouched and the call still returns success, so callers pass an
    // initialised record.
    u8 standard = 0xFF;
    u16 rc = R8(port, S + 208, &standard);
    if (rc != 0) {
        return rc;
    }
    if (standard == 0) {
        m->standard = 0;
        rc |= R8To(port, kTps + 6, &m->tps6);
        rc |= R8To(port, kTps + 5, &m->tps5);
        rc |= R8To(port, kTps + 1, &m->constellation);
        rc |= R8To(port, kTps + 2, &m->hierarchy);
        rc |= R8To(port, kTps + 3, &m->hpCodeRate);
        // The LP code rate is read for hierarchical signals alone; otherwise the field keeps its
        // earlier value.
        if (m->hierarchy != 0) {
            rc |= R8To(port, kTps + 4, &m->lpCodeRate);
        }
    } else if (standard == 1) {
        m->standard = 1;
        rc |= R8To(port, S + 7, &m->fftSize);
        rc |= R8To(port, S + 5, &m->l1Value5);
        rc |= R8To(port, S + 6, &m->t2Profile);
        rc |= R8To(port, kL1 + 20, &m->pilotPattern);
        rc |= R8(port, kDataPlp, &m->dataPlp0);
        rc |= R8To(port, kDataPlp + 1, &m->dataPlp1);
        rc |= R8To(port, kDataPlp + 7, &m->dataPlpCodeRate);
        rc |= R8To(port, kDataPlp + 8, &m->dataPlpModulation);
        rc |= R8To(port, kDataPlp + 9, &m->dataPlp9);
        rc |= R8To(port, kDataPlp + 11, &m->dataPlp11);
        u8 n = 0;
        rc |= R8(port, kPlpCount, &n);
        u8 data = 0;
        u8 common = 0;
        // Walks the type bytes of the PLP list to separate data from common PLPs: types 1, 0, 2
        // give two data PLPs and the common flag.
        for (u32 i = 0; i < n; ++i) {
            u8 type = 0;
            rc |= R8(port, kPlpList + 3 * i + 1, &type);
            if (type == 0) {
                common = 1;
            } else {
                ++data;
            }
        }
        m->commonPlpPresent = common;
        // Without a common PLP its fields keep what the caller put there.
        if (common != 0) {
            rc |= R8(port, kCommonPlp, &m->commonPlp0);
            rc |= R8To(port, kCommonPlp + 7, &m->commonPlp7);
            rc |= R8To(port, kCommonPlp + 8, &m->commonPlp8);
            rc |= R8To(port, kCommonPlp + 9, &m->commonPlp9);
            rc |= R8To(port, kCommonPlp + 11, &m->commonPlp11);
        }
        rc |= R8(port, S + 3, &m->t2Status3);
        for (u32 i = 0; i < 3; ++i) {
            rc |= R16(port, kL1 + 22 + 2 * i, &m->l1Words[i]);
        }
        // The index rises while the address falls: entry 0 comes from offset 7, entry 2 from
        // offset 5.
        rc |= R8(port, kL1 + 7, &m->l1Bytes[0]);
        rc |= R8(port, kL1 + 6, &m->l1Bytes[1]);
        rc |= R8(port, kL1 + 5, &m->l1Bytes[2]);
        rc |= R8(port, kL1 + 1, &m->l1Byte1);
        m->dataPlpCount = data;
        rc |= R8(port, kL1 + 29, &m->l1Byte29);
        rc |= R16(port, kL1 + 30, &m->l1Word30);
    }
    return rc;
}

u16 AVL6882_DVBTxSignalDetection(u8 *detected, u8 port)
{
    if (!Valid(port) || detected == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u32 v = 0;
    const u16 rc = R32(port, S + 336, &v);
    // A failed read or a value above 2 leaves *detected unchanged, so the caller must initialise
    // it.
    if (rc == 0 && (v == 1 || v == 2)) {
        *detected = 1;
    } else if (rc == 0 && v == 0) {
        *detected = 0;
    }
    return rc;
}

// Turns a BER in units of 1e-9 into a quality of 15..100. A BER of 50000 gives x = 20000; the
// first larger threshold is 31623, so the entry before it applies: 85 - 40 = 45.
s32 AVL6882_BERQuality(u32 ber)
{
    // This exit also keeps zero out of the division below.
    if (ber <= 100) {
        return 100;
    }
    if (ber > 1000000) {
        return 15;
    }
    const u32 x = 1000000000u / ber;
    u32 i = 22;
    for (u32 k = 0; k < 22; ++k) {
        if (kBerThreshold[k] > x) {
            i = k;
            break;
        }
    }
    // The exits above hold x between 1000 and 9900990, which puts i between 6 and 21. The clamp
    // protects the i - 1 index should those limits be widened.
    if (i < 1) {
        i = 1;
    }
    return kBerValue[i - 1] - 40;
}

// Piecewise mapping of the level above reference, in dB, to 0..100, with integer division. The
// pieces meet closely: -1 gives 9 and 0 gives 10, 19 gives 86 and 20 gives 90, 34 gives 99 and 35
// gives 100.
s32 AVL6882_SSIFromPrel(s32 prel)
{
    if (prel < -15) return 0;
    if (prel < 0) return (prel + 15) * 2 / 3;
    if (prel < 20) return prel * 4 + 10;
    if (prel <= 34) return (prel - 20) * 2 / 3 + 90;
    return 100;
}

u16 IRx_GetSQI(s32 *sqi, u8 port)
{
    if (!Valid(port) || sqi == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u16 rc = 0;
    // An unlocked signal is a valid answer of quality 0, returned with success when the read
    // itself worked.
    if (LockedByte(port, &rc) != 1 || rc != 0) {
        *sqi = 0;
        return rc;
    }
    u8 running = 0;
    rc |= R8(port, kRunningStandard, &running);
    if (rc != 0) {
        return rc;
    }
    // Codes up to 4 other than DVB-T/T2 are known but not rated here, hence a different error from
    // the one for unknown codes.
    if (running > 4) {
        return AVL_EC_GENERAL_FAIL;
    }
    if (running != kStandardDVBTx) {
        return AVL_EC_NOT_SUPPORTED;
    }
    u8 detected = 0;
    rc |= R8(port, S + 208, &detected);
    if (rc != 0) {
        return rc;
    }
    if (detected == 0) {
        return IRx_GetSQI_DVBT(sqi, port);
    }
    return detected == 1 ? IRx_GetSQI_DVBT2(sqi, port) : AVL_EC_GENERAL_FAIL;
}

u16 IRx_GetSQI_DVBT(s32 *sqi, u8 port)
{
    if (!Valid(port) || sqi == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u32 ber = 0;
    u16 rc = GetBER6882(&ber, 1, port);
    const s32 berQuality = AVL6882_BERQuality(ber);
    DVBTxModulationInfo6882 m{};
    rc |= AVL6882_DVBTxGetModulationInfo(&m, port);
    // Table entries are all positive, so -1 safely means that no row fits the received parameters.
    s32 required = -1;
    if (m.hierarchy == 0) {
        if (m.constellation < 3 && m.hpCodeRate < 5) {
            required = static_cast<s32>(kNonHierCN[m.constellation][m.hpCodeRate]);
        }
    } else {
        u8 priority = 0;
        rc |= R8(port, C + 106, &priority);
        // The hierarchical table starts at 16-QAM and at hierarchy 1, so both indexes are shifted
        // down by one and constellation 0 has no row.
        if ((m.constellation == 1 || m.constellation == 2) && m.hierarchy <= 3 && m.hpCodeRate < 5) {
            required = static_cast<s32>(kHierCN[m.constellation - 1][m.hierarchy - 1][m.hpCodeRate][priority == 1 ? 0 : 1]);
        }
    }
    if (required < 0) {
        return AVL_EC_NOT_SUPPORTED;
    }
    u32 snr = 0;
    rc |= DVBTx_GetSNR6882(&snr, port);
    // In hundredths of a dB, like the tables: the reading is raised by a twelfth, then by 1 dB. A
    // reading of 2400 becomes 2400 + 200 + 100 = 2700.
    const s32 cn = static_cast<s32>(snr + snr / 12 + 100);
    const s32 delta = cn - required;
    // Between -7 dB and +3 dB of margin the BER quality is scaled linearly. A margin of 0 gives
    // -30 + 100 = 70 percent, so a BER quality of 45 yields 70 * 45 / 100 = 31.
    if (delta < -700) {
        *sqi = 0;
    } else if (delta >= 300) {
        *sqi = berQuality;
    } else {
        *sqi = static_cast<s32>(static_cast<u32>((delta - 300) / 10 + 100) * static_cast<u32>(berQuality) / 100);
    }
    // Every packet in error (the unlocked BER) is no quality at all.
    if (ber == kUnlockedRate) {
        *sqi = 0;
    }
    return rc;
}

u16 IRx_GetSQI_DVBT2(s32 *sqi, u8 port)
{
    if (!Valid(port) || sqi == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u32 ber = 0;
    u16 rc = GetBER6882(&ber, 3, port);
    DVBTxModulationInfo6882 m{};
    rc |= AVL6882_DVBTxGetModulationInfo(&m, port);
    const u32 mod = m.dataPlpModulation;
    const u32 rate = m.dataPlpCodeRate;
    // Both values index kT2RawCN, so this check must precede the lookups.
    if (mod > 3 || rate > 7) {
        return AVL_EC_NOT_SUPPORTED;
    }
    // A combination outside the table adds no pilot correction instead of failing the call.
    const s32 pilot = m.fftSize < 6 && m.pilotPattern < 8 ? kT2PilotCN[m.fftSize][m.pilotPattern] : 0;
    // Extra margin in hundredths of a dB. It depends on the code rate for modulations 2 and 3, and
    // is a flat 5 for the two lower ones.
    s32 extra = 5;
    if (mod == 2) {
        extra = rate == 0 || rate == 1 ? 5 : rate == 5 ? 25 : 15;
    } else if (mod == 3) {
        extra = rate == 0 ? 15 : rate == 3 ? 45 : rate == 4 ? 55 : rate == 5 ? 65 : 25;
    }
    // Modulation 3 with rate code 2, FFT size 0 and pilot pattern 0 requires 1810 + 10 + 34 + 200
    // + 25 = 2079.
    const s32 required = kT2RawCN[mod][rate] + 10 + pilot + 200 + extra;
    u32 snr = 0;
    rc |= DVBTx_GetSNR6882(&snr, port);
    const s32 delta = static_cast<s32>(snr + snr / 12) - required;
    // Beyond 3 dB of margin either way the BER no longer matters. In between it picks the slope: a
    // margin of 0 gives 50 for a BER up to 100, 20 up to 100000, and 0 above that.
    if (delta < -300) {
        *sqi = 0;
    } else if (delta > 300) {
        *sqi = 100;
    } else if (ber <= 100) {
        *sqi = (delta + 300) / 6;
    } else if (ber <= 100000) {
        *sqi = (delta + 300) / 15;
    } else {
        *sqi = 0;
    }
    return rc;
}

u16 IRx_GetSSI(s32 *ssi, s32 rfLevelDbm, u8 port)
{
    if (!Valid(port) || ssi == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    u8 running = 0;
    u16 rc = R8(port, kRunningStandard, &running);
    if (rc != 0) {
        return rc;
    }
    if (running == 0 || running == 1 || running == 3) {
        return AVL_EC_NOT_SUPPORTED;
    }
    if (running != kStandardDVBTx) {
        return AVL_EC_GENERAL_FAIL;
    }
    PortMemory &mem = Memory()[port];
    // The stored standard is refreshed during lock alone, so after a signal loss the strength is
    // still rated against the last locked standard.
    if (LockedByte(port, &rc) == 1 && rc == 0) {
        rc |= R8To(port, S + 208, &mem.standard);
    }
    if (mem.standard == 0) {
        return rc | IRx_GetSSI_DVBT(ssi, rfLevelDbm, port);
    }
    return mem.standard == 1 ? rc | IRx_GetSSI_DVBT2(ssi, rfLevelDbm, port) : AVL_EC_GENERAL_FAIL;
}

u16 IRx_GetSSI_DVBT(s32 *ssi, s32 rfLevelDbm, u8 port)
{
    if (!Valid(port) || ssi == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    PortMemory &mem = Memory()[port];
    u16 rc = 0;
    // While unlocked, the TPS values are not used and the constellation and rate of the last lock
    // stay in force.
    if (LockedByte(port, &rc) == 1 && rc == 0) {
        DVBTxModulationInfo6882 m{};
        rc |= AVL6882_DVBTxGetModulationInfo(&m, port);
        mem.tConstellation = m.constellation;
        mem.tCodeRate = m.hpCodeRate;
    }
    // The remembered values come from the chip and index kTPref, so they are checked on each call.
    // For example, -60 dBm at constellation 2 and rate 2 is 18 dB above -78 and gives 18 * 4 + 10
    // = 82.
    if (mem.tConstellation > 2 || mem.tCodeRate > 4) {
        return AVL_EC_NOT_SUPPORTED;
    }
    *ssi = AVL6882_SSIFromPrel(rfLevelDbm - kTPref[mem.tConstellation][mem.tCodeRate]);
    return rc;
}

u16 IRx_GetSSI_DVBT2(s32 *ssi, s32 rfLevelDbm, u8 port)
{
    if (!Valid(port) || ssi == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    PortMemory &mem = Memory()[port];
    u16 rc = 0;
    // Follows the DVB-T routine but remembers the data PLP's modulation and rate in separate
    // fields, so neither standard overwrites the other's values.
    if (LockedByte(port, &rc) == 1 && rc == 0) {
        DVBTxModulationInfo6882 m{};
        rc |= AVL6882_DVBTxGetModulationInfo(&m, port);
        mem.t2Modulation = m.dataPlpModulation;
        mem.t2CodeRate = m.dataPlpCodeRate;
    }
    // Eight rate codes are valid here against five for DVB-T. At -70 dBm, modulation 3 and rate 2
    // give 8 dB above -78, so the index is 42.
    if (mem.t2Modulation > 3 || mem.t2CodeRate > 7) {
        return AVL_EC_NOT_SUPPORTED;
    }
    *ssi = AVL6882_SSIFromPrel(rfLevelDbm - kT2Pref[mem.t2Modulation][mem.t2CodeRate]);
    return rc;
}

u16 AVL6882_DVBTxGetNorDigSSI(u8 *ssi, s32 rfLevelDbm, u8 port)
{
    if (ssi == nullptr) {
        return AVL_EC_GENERAL_FAIL;
    }
    // Error exits leave -1, which becomes 0. Valid results end at 100, so the narrowing to u8
    // loses nothing.
    s32 v = -1;
    const u16 rc = IRx_GetSSI(&v, rfLevelDbm, port);
    *ssi = static_cast<u8>(v >= 0 ? v : 0);
    return rc;
}

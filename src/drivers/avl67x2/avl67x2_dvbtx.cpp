// AVL67X2 DVB-T/T2 receiver: set-up, channel scan, PLP list, locks, SQI
// and SSI.
#include "drivers/avl67x2/avl67x2_chip.h"
#include "drivers/avl67x2/avl67x2_priv.h"
#include "drivers/avl67x2/avl67x2_rx.h"

#include <array>
#include <atomic>

using namespace avl67x2;

namespace {

// The index is the caller's bandwidth code. The last four entries are 8/7 of 5, 6, 7 and 8
// million: 8000000 * 8 / 7 = 9142857.
constexpr std::array<u32, AVL67X2_DVBTX_BANDWIDTHS> g_AVL67X2DVBTxBWFFTTable = {1845070, 5714285, 6857143, 8000000,
                                                                                9142857};

constexpr u32 kLockByte = 0x4D2;
constexpr u32 kSignalType = 0x4D0;
constexpr u32 kPriority = 0x66A;
constexpr u32 kPlpCount = 0x432;
// Each entry takes 3 bytes: byte 0 is the ID that GetPLPList returns, and byte 1 is the type,
// where zero marks a common PLP.
constexpr u32 kPlpTable = 0x2912B4;
constexpr u32 kPlpValid = 0x533;
constexpr u32 kScanLockTests = 20;
constexpr u32 kScanLockWaitMs = 20;
constexpr u32 kPlpValidPolls = 10;
constexpr u32 kPilotA = 6;
constexpr u32 kPilotB = 8;

// Rows: constellation / modulation; columns: code rate.
constexpr s32 g_AVL67X2DVBTRFTable[3][5] = {{-93, -91, -90, -89, -88}, {-87, -85, -84, -83, -82}, {-82, -80, -78, -77, -76}};
// Reference levels in dBm that IRxGetSSI subtracts from the measured level. Columns 6 and 7 hold
// lower levels than column 0, so a higher code rate index does not mean a higher level.
constexpr s32 g_AVL67X2DVBT2RFTable[4][8] = {{-96, -95, -94, -93, -92, -92, -101, -100},
                                             {-91, -89, -88, -87, -86, -86, -96, -95},
                                             {-86, -85, -83, -82, -81, -80, -93, -92},
                                             {-82, -80, -78, -76, -75, -74, -89, -88}};
// Required carrier-to-noise figures, on the same scale as the SNR reading they are compared with.
constexpr s32 g_AVL67X2DVBTNonHierarchicalCNTable[3][5] = {
    {510, 690, 790, 890, 970}, {1080, 1310, 1460, 1560, 1600}, {1650, 1870, 2020, 2160, 2250}};

// Two fields form the key and two arrays hold the result, one for each priority. A constellation
// and hierarchy pair with no row here makes the DVB-T quality call return NOT_SUPPORTED.
struct HierRow {
    u32 constellation;
    u32 hierarchy;
    s32 hp[3];
    s32 lp[3];
};
constexpr std::array<HierRow, 4> g_AVL67X2DVBTHierarchicalCNTable = {{
    {2, 1, {1090, 1410, 1570}, {1670, 1910, 2090}},
    {2, 2, {850, 1100, 1280}, {1850, 2120, 2360}},
    {1, 2, {680, 910, 1040}, {1500, 1720, 1840}},
    {1, 3, {580, 790, 910}, {1950, 2140, 2250}},
}};

constexpr s32 g_AVL67X2DVBT2RAWCNTable[4][8] = {{100, 220, 310, 410, 470, 520, -120, -24},
                                                {620, 760, 890, 1000, 1080, 1130, 370, 490},
                                                {1050, 1230, 1360, 1510, 1610, 1670, 760, 920},
                                                {1440, 1670, 1810, 2000, 2130, 2200, 1110, 1290}};

// Correction added to the raw figure above, picked by the two pilot indices. The dimensions are
// the same constants that the DVB-T2 quality call checks against, so table and check have to
// change together.
constexpr s32 g_AVL67X2DVBT2PCBCNTable[kPilotA][kPilotB] = {
    {34, 32, 44, 42, 48, 0, 29, 0},  {35, 33, 43, 42, 47, 0, 29, 0},   {39, 37, 47, 45, 51, 0, 34, 0},
    {41, 39, 49, 48, 53, 0, 37, 37}, {41, 38, 49, 47, 52, 49, 33, 35}, {0, 37, 48, 45, 0, 48, 33, 35}};

struct PerRow {
    u32 threshold;
    u32 factor;
};
// Rows must stay in ascending threshold order, because PerFactor keeps the last row that matches.
// It takes 40 off the factor, so the first row yields 0 and the last yields 100.
constexpr std::array<PerRow, 22> g_AVL67X2DVBTPERSQITable = {{
    {100, 40},      {178, 45},      {316, 50},      {562, 55},       {1000, 60},      {1000, 60},
    {1778, 65},     {3162, 70},     {5623, 75},     {10000, 80},     {17783, 85},     {31623, 90},
    {56234, 95},    {100000, 100},  {177828, 105},  {316228, 110},   {562341, 115},   {1000000, 120},
    {1778279, 125}, {3162278, 130}, {5623413, 135}, {10000000, 140},
}};

// SSI latches of each port: the pair last seen while locked.
struct SsiLatch {
    // Zero is a valid index in both RF tables, so before the first lock IRxGetSSI works from
    // signal type 0, row 0, column 0.
    std::atomic<u32> dvbtConstellation{0};
    std::atomic<u32> dvbtCodeRate{0};
    std::atomic<u32> dvbt2Modulation{0};
    std::atomic<u32> dvbt2CodeRate{0};
    std::atomic<u32> signalType{0};
};

// The function-local static is built on first use, so it is ready for whichever call comes first.
// It is handed out by reference because atomics cannot be copied.
std::array<SsiLatch, AVL67X2_PORTS> &Latches()
{
    static std::array<SsiLatch, AVL67X2_PORTS> s;
    return s;
}

// A port out of range falls back to slot 0, which keeps the array access in bounds. IRxGetSSI
// refuses such ports before it gets here, so they never disturb port 0.
SsiLatch &Latch(u8 port) { return Latches()[port < AVL67X2_PORTS ? port : 0]; }

// Widens a one-byte register into a 32-bit field. The output is written even when the read fails,
// so callers must go by the return code.
u16 Byte32(u8 port, const AVL67X2_ChipData *chip, u32 reg, u32 *out)
{
    u8 v = 0;
    const u16 rc = R8(port, chip, reg, &v);
    *out = v;
    return rc;
}

// Up to 20 lock tests, 20 ms after each failed one.
u16 WaitScanLock(u8 port, AVL67X2_ChipData *chip, u8 *locked)
{
    u16 rc = 0;
    for (u32 i = 0; i < kScanLockTests; ++i) {
        rc = AVL67X2_GetLockStatus(port, locked, chip);
        if (rc == 0 && *locked == 1) {
            return rc;
        }
        // The delay also follows the last failed test, so a scan that never locks spends at least
        // 20 * 20 = 400 ms here.
        AVL67X2_IBSP_Delay(kScanLockWaitMs);
    }
    // This is the code of the last test alone, and it can be 0 without a lock. Callers therefore
    // decide on the lock byte, not on this value.
    return rc;
}

// Turns a packet error rate into a weight from 0 to 100 that scales the DVB-T quality. The rate is
// inverted first, so fewer errors give a larger x and a later row. For example, x = 20000 passes
// the 17783 row but not 31623, so the weight is 85 - 40 = 45.
u32 PerFactor(u32 per)
{
    // This exit also covers a rate of zero, which would otherwise be the divisor below.
    if (per <= 100) {
        return 100;
    }
    if (per > 1000000) {
        return 15;
    }
    const u32 x = AVL67X2_RATE_INVALID / per;
    u32 f = g_AVL67X2DVBTPERSQITable[0].factor;
    for (const PerRow &row : g_AVL67X2DVBTPERSQITable) {
        if (row.threshold <= x) {
            f = row.factor;
        }
    }
    return f - 40;
}

// Maps the distance in dB from the reference level to 0..100 in four slopes, all in integer
// arithmetic. -15..-1 gives 0..9, 0..19 gives 10..86, 20..34 gives 90..99, and anything above
// gives 100. The tests depend on their order, since each one checks only an upper bound.
u16 Ssi(s32 p)
{
    if (p < -15) return 0;
    if (p < 0) return static_cast<u16>(2 * (p + 15) / 3);
    if (p <= 19) return static_cast<u16>(4 * p + 10);
    if (p <= 34) return static_cast<u16>(2 * (p - 20) / 3 + 90);
    return 100;
}

}  // namespace

// Puts every port back to signal type 0 and index 0, so strength readings no longer rest on an
// earlier lock.
void avl67x2::ResetDvbtxLatches()
{
    for (SsiLatch &l : Latches()) {
        l.dvbtConstellation = 0;
        l.dvbtCodeRate = 0;
        l.dvbt2Modulation = 0;
        l.dvbt2CodeRate = 0;
        l.signalType = 0;
    }
}

// Bandwidth is passed as a table position, not in Hz: index 4 writes 9142857.
u16 AVL67X2_DVBTxSetBandWidth(u8 port, u32 index, AVL67X2_ChipData *chip)
{
    // An index past the table is refused before the table is read.
    if (chip == nullptr || index >= AVL67X2_DVBTX_BANDWIDTHS) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    return W32(port, chip, 0x604, g_AVL67X2DVBTxBWFFTTable[index]);
}

u16 AVL67X2_DVBTxSetIFInputPath(u8 port, u32 path, AVL67X2_ChipData *chip)
{
    // Flips the lowest bit, so path 0 is written as 1 and path 1 as 0.
    return W8(port, chip, 0x677, path ^ 1);
}

// Needs a non-null chip with adcClockHz already loaded. An IF at or above that clock has the clock
// taken off once: with a clock of 30000000, an IF of 35000000 is written as 5000000.
u16 AVL67X2_DVBTxSetIFFrequency(u8 port, u32 ifHz, AVL67X2_ChipData *chip)
{
    if (ifHz >= chip->adcClockHz) {
        ifHz -= chip->adcClockHz;
    }
    return W32(port, chip, 0x644, ifHz);
}

u16 AVL67X2_DVBTxInitialize(u8 port, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    // The clocks are read first because the IF step further down compares against adcClockHz.
    // Results are ORed throughout, so a failure does not stop the later steps, and a non-zero
    // return may mix several codes.
    u16 rc = R32(port, chip, 0x608, &chip->adcClockHz);
    rc |= R32(port, chip, 0x66C, &chip->outputClockHz);
    rc |= R32(port, chip, 0x2A0, &chip->coreClockHz);
    rc |= W8(port, chip, 0x641, 0);
    rc |= W8(port, chip, 0x643, 1);
    rc |= W8(port, chip, 0x640, 0);
    rc |= W8(port, chip, 0x60F, chip->dvbtxInputOption);
    rc |= AVL67X2_DVBTxSetIFFrequency(port, chip->dvbtxIfHz, chip);
    rc |= AVL67X2_DVBTxSetIFInputPath(port, chip->dvbtxInputPath, chip);
    rc |= W8(port, chip, 0x676, 0);
    rc |= chip->tcAgcDisabled != 0 ? AVL67X2_DisableTCAGC(port, chip) : AVL67X2_EnableTCAGC(port, chip);
    return rc;
}

u16 AVL67X2_DVBTxChannelScan(u8 port, u32 bandwidth, u8 code, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u16 rc = AVL67X2_DVBTxSetBandWidth(port, bandwidth, chip);
    if (chip->sleeping != 0) {
        return AVL67X2_EC_SLEEP;
    }
    // The receiver is halted before its settings change and started again only once they are all
    // written.
    rc |= Cmd(port, chip, RxCmdHalt);
    rc |= W8(port, chip, 0x66B, code);
    // Both AutoLock functions write 0 to this register; the 1 is what sets a scan apart from them.
    rc |= W8(port, chip, 0x654, 1);
    rc |= Cmd(port, chip, RxCmdAcquire);
    return rc;
}

u16 AVL67X2_DVBTxGetScanInfo(u8 port, AVL67X2_DVBTxScanInfo *info, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || info == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u8 locked = 0;
    u16 rc = WaitScanLock(port, chip, &locked);
    // Without a lock, info is left untouched, and rc may still be 0 if the reads themselves
    // worked.
    if (locked != 1) {
        return rc;
    }
    u8 type = 0;
    rc = R8(port, chip, kSignalType, &type);
    info->signalType = type;
    // Type 0 is DVB-T and type 1 is DVB-T2. The meaning of scanDetail depends on it:
    // GetModulationInfo reads 0x4F2 as the DVB-T hierarchy and 0x501 as the DVB-T2 profile.
    if (type == 0) {
        rc |= R8(port, chip, 0x4F2, &info->scanDetail);
        info->otherProfile = 0;
    } else if (type == 1) {
        rc |= R8(port, chip, 0x403, &info->otherProfile);
        rc |= R8(port, chip, 0x501, &info->scanDetail);
    } else {
        info->scanDetail = 0;
        info->otherProfile = 0;
    }
    return rc;
}

// Waits for a lock, then for the PLP table to become valid, and copies out the IDs of the data
// PLPs. The caller's list must have room for AVL67X2_PLP_LIST entries.
u16 AVL67X2_DVBT2GetPLPList(u8 port, u8 *list, u8 *count, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || list == nullptr || count == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u8 locked = 0;
    u16 rc = WaitScanLock(port, chip, &locked);
    if (locked != 1) {
        *count = 0;
        return rc;
    }
    rc = 0;
    bool valid = false;
    // Waits 20 ms before each poll, so at most about 200 ms plus bus time.
    for (u32 i = 0; i < kPlpValidPolls && !valid; ++i) {
        AVL67X2_IBSP_Delay(kScanLockWaitMs);
        // Zero means the table is ready. Starting from 1 keeps a read that leaves v alone from
        // passing as ready.
        u8 v = 1;
        rc |= R8(port, chip, kPlpValid, &v);
        valid = v == 0;
    }
    if (!valid) {
        return rc | AVL67X2_EC_GENERAL_FAIL;
    }
    u8 n = 0;
    rc |= R8(port, chip, kPlpCount, &n);
    u8 found = 0;
    // The chip supplies n, so the second condition is what keeps writes inside the caller's list.
    for (u32 i = 0; i < n && found < AVL67X2_PLP_LIST; ++i) {
        u8 entry[3] = {};
        const u16 r = AVL67X2_I2CRead(port, chip->usI2CAddr, kPlpTable + 3 * i, entry, 3);
        rc |= r;
        // Common PLPs have type 0 and are left out. An entry that could not be read is skipped
        // too, but its error stays in rc.
        if (r == 0 && entry[1] != 0) {
            list[found++] = entry[0];
        }
    }
    *count = found;
    return rc;
}

u16 AVL67X2_DVBTAutoLock(u8 port, u32 bandwidth, u8 priority, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    if (chip->sleeping != 0) {
        return AVL67X2_EC_SLEEP;
    }
    u16 rc = Cmd(port, chip, RxCmdHalt);
    rc |= W8(port, chip, 0x654, 0);
    rc |= AVL67X2_DVBTxSetBandWidth(port, bandwidth, chip);
    // DVB-T has the fixed value 4 here; DVBT2AutoLock writes 2, 3 or 5 to the same register,
    // depending on the profile.
    rc |= W8(port, chip, 0x66B, 4);
    rc |= W8(port, chip, 0x642, 2);
    // IRxGetDVBTSQI reads this register back to choose between the high and low priority figures
    // of a hierarchical signal.
    rc |= W8(port, chip, kPriority, priority);
    rc |= W8(port, chip, 0x657, 0);
    rc |= W8(port, chip, 0x656, 0);
    rc |= W8(port, chip, 0x655, 0);
    rc |= Cmd(port, chip, RxCmdAcquire);
    return rc;
}

u16 AVL67X2_DVBT2AutoLock(u8 port, u32 bandwidth, u8 profile, u8 plpId, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    if (chip->sleeping != 0) {
        return AVL67X2_EC_SLEEP;
    }
    u16 rc = Cmd(port, chip, RxCmdHalt);
    rc |= W8(port, chip, 0x654, 0);
    rc |= AVL67X2_DVBTxSetBandWidth(port, bandwidth, chip);
    // Profile 0 becomes 2, profile 1 becomes 3, and any other value becomes 5.
    rc |= W8(port, chip, 0x66B, profile == 0 ? 2 : profile == 1 ? 3 : 5);
    rc |= W8(port, chip, 0x642, 2);
    rc |= W8(port, chip, 0x657, plpId);
    rc |= W8(port, chip, 0x656, 0);
    rc |= W8(port, chip, 0x655, 2);
    rc |= Cmd(port, chip, RxCmdAcquire);
    return rc;
}

u16 AVL67X2_DVBTxGetLockStatus(u8 port, u8 *locked, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || locked == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    return R8(port, chip, kLockByte, locked);
}

u16 AVL67X2_DVBTxGetSNR(u8 port, s32 *snr, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || snr == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u16 raw = 0;
    const u16 rc = R16(port, chip, 0x4D6, &raw);
    // The register holds a signed 16-bit value, so 0xFF9C has to come out as -100 and not 65436.
    // On a failed read the caller's value stays as it was.
    if (rc == 0) {
        *snr = static_cast<s16>(raw);
    }
    return rc;
}

u16 AVL67X2_DVBTxSignalDetection(u8 port, u8 *detected, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || detected == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u32 v = 0;
    const u16 rc = R32(port, chip, 0x550, &v);
    // Both 1 and 2 count as detected. Any other non-zero value leaves *detected unchanged while rc
    // is 0, so callers should initialise it.
    if (rc == 0 && (v == 1 || v == 2)) {
        *detected = 1;
    } else if (rc == 0 && v == 0) {
        *detected = 0;
    }
    return rc;
}

// Fills only the half of info that matches the signal type; the other half keeps the zeros set at
// the start. For DVB-T2 it also reads the type byte of each PLP, so the bus traffic grows with the
// number of PLPs.
u16 AVL67X2_DVBTxGetModulationInfo(u8 port, AVL67X2_DVBTxModulationInfo *info, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || info == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    *info = {};
    u16 rc = Byte32(port, chip, kSignalType, &info->signalType);
    if (info->signalType == 0) {
        AVL67X2_DVBTModulationInfo &t = info->dvbt;
        rc |= Byte32(port, chip, 0x4F6, &t.signalling4F6);
        rc |= Byte32(port, chip, 0x4F5, &t.signalling4F5);
        rc |= Byte32(port, chip, 0x4F1, &t.constellation);
        rc |= Byte32(port, chip, 0x4F2, &t.hierarchy);
        rc |= Byte32(port, chip, 0x4F3, &t.hpCodeRate);
        // The low priority stream exists only with hierarchical modulation; otherwise its code
        // rate stays 0.
        if (t.hierarchy != 0) {
            rc |= Byte32(port, chip, 0x4F4, &t.lpCodeRate);
        }
        return rc;
    }
    if (info->signalType != 1) {
        return rc | AVL67X2_EC_GENERAL_FAIL;
    }
    AVL67X2_DVBT2ModulationInfo &m = info->dvbt2;
    rc |= Byte32(port, chip, 0x407, &m.pilotIndexA);
    rc |= Byte32(port, chip, 0x405, &m.signalling405);
    rc |= Byte32(port, chip, 0x501, &m.profile);
    rc |= Byte32(port, chip, 0x41C, &m.pilotIndexB);
    rc |= Byte32(port, chip, 0x40D, &m.signalling40D);
    rc |= Byte32(port, chip, 0x40E, &m.signalling40E);
    rc |= Byte32(port, chip, 0x40F, &m.signalling40F);
    rc |= R8(port, chip, 0x403, &m.otherProfile);
    rc |= R8(port, chip, 0x409, &m.signalling409);
    rc |= R8(port, chip, 0x425, &m.signalling425);
    rc |= R16(port, chip, 0x426, &m.word426);
    AVL67X2_DVBT2PLPInfo &p = m.dataPlp;
    rc |= Byte32(port, chip, 0x469, &p.byte469);
    rc |= Byte32(port, chip, 0x46F, &p.codeRate);
    rc |= Byte32(port, chip, 0x470, &p.modulation);
    rc |= Byte32(port, chip, 0x471, &p.byte471);
    rc |= Byte32(port, chip, 0x473, &p.byte473);
    rc |= R8(port, chip, 0x468, &p.byte468);
    u8 n = 0;
    rc |= R8(port, chip, kPlpCount, &n);
    // Sorts the PLPs by type byte: types 1, 0, 1 give a dataPlpCount of 2 and set
    // commonPlpPresent. An entry that fails to read counts as neither.
    for (u32 i = 0; i < n; ++i) {
        u8 type = 0;
        const u16 r = R8(port, chip, kPlpTable + 3 * i + 1, &type);
        rc |= r;
        if (r != 0) {
            continue;
        }
        if (type != 0) {
            ++p.dataPlpCount;
        } else {
            p.commonPlpPresent = 1;
        }
    }
    if (p.commonPlpPresent == 1) {
        rc |= R8(port, chip, 0x484, &p.common484);
        rc |= Byte32(port, chip, 0x48B, &p.common48B);
        rc |= Byte32(port, chip, 0x48C, &p.common48C);
        rc |= Byte32(port, chip, 0x48D, &p.common48D);
        rc |= Byte32(port, chip, 0x48F, &p.common48F);
    }
    rc |= R16(port, chip, 0x41E, &m.word41E);
    rc |= R16(port, chip, 0x420, &m.word420);
    rc |= R16(port, chip, 0x422, &m.word422);
    return rc;
}

u16 AVL67X2_DVBTxGetPrePostBER(u8 port, u32 *ber, u32 kind, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || ber == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u32 v = 0;
    u16 rc = 0;
    // Kinds 1 and 2 are scaled by 100, while kind 3 is passed on as read. An unknown kind returns
    // 0 and leaves *ber unchanged.
    switch (kind) {
    case 0: *ber = 0; break;
    case 1:
        rc = R32(port, chip, 0x514, &v);
        if (rc == 0) *ber = v * 100;
        break;
    case 2:
        rc = R32(port, chip, 0x51C, &v);
        if (rc == 0) *ber = v * 100;
        break;
    case 3:
        rc = R32(port, chip, 0x518, &v);
        if (rc == 0) *ber = v;
        break;
    default: break;
    }
    return rc;
}

u16 AVL67X2_DVBTxGetSignalQuality(u8 port, u16 *sqi, AVL67X2_ChipData *chip)
{
    return AVL67X2_IRxGetSQI(port, sqi, chip);
}

// Chooses the DVB-T or DVB-T2 calculation by signal type. No lock counts as quality 0 rather than
// as an error, so the return code then only tells whether the lock byte could be read.
u16 AVL67X2_IRxGetSQI(u8 port, u16 *sqi, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || sqi == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u8 locked = 0;
    u16 rc = R8(port, chip, kLockByte, &locked);
    if (locked != 1) {
        *sqi = 0;
        return rc;
    }
    u32 mode = 0;
    rc = R32(port, chip, AVL67X2_REG_MODE, &mode);
    if (rc != 0) {
        return rc;
    }
    if (mode != AVL67X2_MODE_DVBTX) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u8 type = 0;
    rc = R8(port, chip, kSignalType, &type);
    if (rc != 0) {
        return rc;
    }
    if (type == 0) return AVL67X2_IRxGetDVBTSQI(port, sqi, chip);
    if (type == 1) return AVL67X2_IRxGetDVBT2SQI(port, sqi, chip);
    return AVL67X2_EC_GENERAL_FAIL;
}

u16 AVL67X2_IRxGetDVBTSQI(u8 port, u16 *sqi, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || sqi == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u32 per = 0;
    u16 rc = AVL67X2_GetPER(port, &per, chip);
    if (rc != 0) {
        return rc;
    }
    const s32 f = static_cast<s32>(PerFactor(per));
    AVL67X2_DVBTxModulationInfo info{};
    rc = AVL67X2_DVBTxGetModulationInfo(port, &info, chip);
    if (rc != 0) {
        return rc;
    }
    const AVL67X2_DVBTModulationInfo &t = info.dvbt;
    // These values come from the chip and index the tables below, so the check has to come first.
    if (t.constellation >= 3 || t.hpCodeRate >= 5) {
        return AVL67X2_EC_NOT_SUPPORTED;
    }
    // -1 stands for no matching figure. That works because every entry in both DVB-T tables is
    // positive.
    s32 required = -1;
    if (t.hierarchy == 0) {
        required = g_AVL67X2DVBTNonHierarchicalCNTable[t.constellation][t.hpCodeRate];
    } else {
        u8 priority = 0;
        rc = R8(port, chip, kPriority, &priority);
        if (rc != 0) {
            return rc;
        }
        for (const HierRow &row : g_AVL67X2DVBTHierarchicalCNTable) {
            // Each row holds three code rates, hence the limit of 3. Constellation 2, hierarchy 1,
            // code rate 0 and priority 1 give 1090.
            if (row.constellation == t.constellation && row.hierarchy == t.hierarchy && t.hpCodeRate < 3 &&
                priority <= 1) {
                required = priority == 1 ? row.hp[t.hpCodeRate] : row.lp[t.hpCodeRate];
                break;
            }
        }
    }
    if (required < 0) {
        return AVL67X2_EC_NOT_SUPPORTED;
    }
    s32 snr = 0;
    rc = AVL67X2_DVBTxGetSNR(port, &snr, chip);
    if (rc != 0) {
        return rc;
    }
    // The margin over the required figure, with the SNR raised by a twelfth. An SNR of 1800
    // against a required 1870 gives 1800 + 150 + 100 - 1870 = 180.
    s32 rel = snr + snr / 12 + 100 - required;
    // With few packet errors the margin is held at -670, so a poor SNR reading does not pull the
    // result right down: a weight of 100 still gives 3.
    if (per <= 10000 && rel < -669) {
        rel = -670;
    }
    s32 q = 0;
    if (rel < -700) {
        q = 0;
    } else if (rel <= 299) {
        // Rises from 0 at a margin of -700 to the full weight at 299, so it meets both
        // neighbouring branches without a jump. A margin of 180 gives -12 + 100 = 88 percent of f.
        q = f * ((rel - 300) / 10 + 100) / 100;
    } else {
        q = f;
    }
    // Every packet lost: no quality at all.
    if (per == AVL67X2_RATE_INVALID) {
        q = 0;
    }
    *sqi = static_cast<u16>(q < 0 ? 0 : q);
    return AVL67X2_EC_OK;
}

u16 AVL67X2_IRxGetDVBT2SQI(u8 port, u16 *sqi, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || sqi == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u32 per = 0;
    u16 rc = AVL67X2_GetPER(port, &per, chip);
    if (rc != 0) {
        return rc;
    }
    AVL67X2_DVBTxModulationInfo info{};
    rc = AVL67X2_DVBTxGetModulationInfo(port, &info, chip);
    if (rc != 0) {
        return rc;
    }
    const AVL67X2_DVBT2ModulationInfo &m = info.dvbt2;
    const u32 mod = m.dataPlp.modulation;
    const u32 cr = m.dataPlp.codeRate;
    // Indices past the tables are refused before any table is read.
    if (mod >= 4 || cr >= 8 || m.pilotIndexA >= kPilotA || m.pilotIndexB >= kPilotB) {
        return AVL67X2_EC_NOT_SUPPORTED;
    }
    // An extra allowance that grows with the two denser modulations; modulations 0 and 1 keep 5 at
    // every code rate.
    s32 a = 5;
    if (mod == 2) {
        a = cr <= 1 ? 5 : cr == 5 ? 25 : 15;
    } else if (mod == 3) {
        a = cr == 0 ? 15 : cr == 3 ? 45 : cr == 4 ? 55 : cr == 5 ? 65 : 25;
    }
    // Modulation 3, code rate 3 and both pilot indices 0 give 2000 + 34 + 210 + 45 = 2289.
    const s32 required =
        g_AVL67X2DVBT2RAWCNTable[mod][cr] + g_AVL67X2DVBT2PCBCNTable[m.pilotIndexA][m.pilotIndexB] + 210 + a;
    s32 snr = 0;
    rc = AVL67X2_DVBTxGetSNR(port, &snr, chip);
    if (rc != 0) {
        return rc;
    }
    const s32 rel = snr + snr / 12 - required;
    s32 q = 0;
    if (rel < -300) {
        q = 0;
    } else if (rel > 300) {
        q = 100;
    } else if (per <= 100) {
        q = (rel + 300) / 6;
    } else if (per <= 100000) {
        q = (rel + 300) / 15;
    }
    *sqi = static_cast<u16>(q);
    return AVL67X2_EC_OK;
}

u16 AVL67X2_DVBTxGetNorDigSSI(u8 port, u16 *ssi, s32 rfLevelDbm, AVL67X2_ChipData *chip)
{
    return AVL67X2_IRxGetSSI(port, ssi, rfLevelDbm, chip);
}

// Rates the caller's measured level against the reference for the current modulation. That
// modulation comes from the port's latch, so a result is still possible after the lock is lost.
u16 AVL67X2_IRxGetSSI(u8 port, u16 *ssi, s32 rfLevelDbm, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || ssi == nullptr || port >= AVL67X2_PORTS) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u32 mode = 0;
    u16 rc = R32(port, chip, AVL67X2_REG_MODE, &mode);
    // The mode is settled before the lock byte is read, because the ISDB-T receiver keeps its SNR
    // at the same address, 0x4D2.
    if (rc != 0 || mode != AVL67X2_MODE_DVBTX) {
        return rc | AVL67X2_EC_GENERAL_FAIL;
    }
    SsiLatch &l = Latch(port);
    u8 locked = 0;
    rc |= R8(port, chip, kLockByte, &locked);
    if (locked == 1) {
        u8 type = 0;
        // The latch changes only after a good read, so a bus error keeps the last known type.
        if (R8(port, chip, kSignalType, &type) == 0) {
            l.signalType = type;
        }
    }
    const u32 type = l.signalType;
    if (type > 1) {
        return rc | AVL67X2_EC_GENERAL_FAIL;
    }
    // The lock is read again so that the modulation is latched only if the signal is still held
    // after the type was read.
    rc |= R8(port, chip, kLockByte, &locked);
    if (locked == 1) {
        AVL67X2_DVBTxModulationInfo info{};
        rc |= AVL67X2_DVBTxGetModulationInfo(port, &info, chip);
        if (type == 0) {
            l.dvbtConstellation = info.dvbt.constellation;
            l.dvbtCodeRate = info.dvbt.hpCodeRate;
        } else {
            l.dvbt2Modulation = info.dvbt2.dataPlp.modulation;
            l.dvbt2CodeRate = info.dvbt2.dataPlp.codeRate;
        }
    }
    s32 pref = 0;
    if (type == 0) {
        const u32 c = l.dvbtConstellation;
        const u32 r = l.dvbtCodeRate;
        if (c >= 3 || r >= 5) return rc | AVL67X2_EC_NOT_SUPPORTED;
        // Constellation 1 with code rate 2 gives -84, so a level of -60 dBm is 24 above it and
        // scores 2 * 4 / 3 + 90 = 92.
        pref = g_AVL67X2DVBTRFTable[c][r];
    } else {
        const u32 m = l.dvbt2Modulation;
        const u32 r = l.dvbt2CodeRate;
        if (m >= 4 || r >= 8) return rc | AVL67X2_EC_NOT_SUPPORTED;
        pref = g_AVL67X2DVBT2RFTable[m][r];
    }
    *ssi = Ssi(rfLevelDbm - pref);
    return rc;
}

// Bit 16 works as a disable flag: it is cleared here and set in DisableFEFMode.
u16 AVL67X2_DVBTxEnableFEFMode(u8 port, AVL67X2_ChipData *chip)
{
    u32 v = 0;
    const u16 rc = R32(port, chip, 0xAA8, &v);
    // Nothing is written after a failed read, as that would overwrite the register's other bits
    // with made-up values.
    return rc != 0 ? rc : W32(port, chip, 0xAA8, v & ~(1u << 16));
}

u16 AVL67X2_DVBTxDisableFEFMode(u8 port, AVL67X2_ChipData *chip)
{
    u32 v = 0;
    const u16 rc = R32(port, chip, 0xAA8, &v);
    return rc != 0 ? rc : W32(port, chip, 0xAA8, v | (1u << 16));
}

// AVL67X2 DVB-C receiver (J.83 Annex A and B).
#include "drivers/avl67x2/avl67x2_chip.h"
#include "drivers/avl67x2/avl67x2_priv.h"
#include "drivers/avl67x2/avl67x2_rx.h"

#include <array>

using namespace avl67x2;

namespace {

// cn is the SNR at which a quality of about 33 is reached, in the same unit as the reading of
// DVBCGetSNR. standard and qam are compared with what the chip reports, and a pair without a row
// counts as 0.
struct CnRow {
    u32 standard;
    u32 qam;
    s32 cn;
};

constexpr std::array<CnRow, 7> g_AVL67X2DVBCCNTable = {{
    {0, 0, 1700}, {0, 1, 1980}, {0, 2, 2300}, {0, 3, 2600}, {0, 4, 2920}, {1, 2, 2180}, {1, 4, 2810},
}};

constexpr u32 kLockWord = 0x404;
constexpr u8 kLocked = 0x15;

}  // namespace

// The register holds the opposite of the configured path: path 0 writes 1 and path 1 writes 0.
u16 AVL67X2_DVBCSetIFInputPath(u8 port, u32 path, AVL67X2_ChipData *chip)
{
    return W8(port, chip, 0x7EF, path ^ 1);
}

// An IF at or above the ADC clock is lowered by one clock: with a clock of 30000000, 36000000 is
// written as 6000000 and 5000000 stays as it is. adcClockHz must have been read before, and chip
// must not be null.
u16 AVL67X2_DVBCSetIFFrequency(u8 port, u32 ifHz, AVL67X2_ChipData *chip)
{
    if (ifHz >= chip->adcClockHz) {
        ifHz -= chip->adcClockHz;
    }
    return W32(port, chip, 0x628, ifHz);
}

u16 AVL67X2_DVBCSetStandard(u8 port, u32 standard, AVL67X2_ChipData *chip)
{
    return W8(port, chip, 0x617, standard);
}

// The rate goes into two registers; ManualLock overwrites only 0x600 and leaves 0x7F8 at the
// configured rate.
u16 AVL67X2_DVBCSetSymbolRate(u8 port, u32 symbolRate, AVL67X2_ChipData *chip)
{
    return W32(port, chip, 0x600, symbolRate) | W32(port, chip, 0x7F8, symbolRate);
}

// Only the low byte belongs to the QAM mode, so the rest is read and written back: 0x12345678 with
// mode 3 becomes 0x12345603. A failed read stops before the write.
u16 AVL67X2_DVBCSetQAMMode(u8 port, u32 qamMode, AVL67X2_ChipData *chip)
{
    u32 v = 0;
    const u16 rc = R32(port, chip, 0x62C, &v);
    if (rc != 0) {
        return rc;
    }
    return W32(port, chip, 0x62C, (v & ~0xFFu) | (qamMode & 0xFF));
}

u16 AVL67X2_DVBCSetAGCMode(u8 port, u32 mode, AVL67X2_ChipData *chip)
{
    return W8(port, chip, 0x657, mode);
}

u16 AVL67X2_DVBCInitialize(u8 port, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    // The clocks are read into the object first: the IF step below needs the ADC clock, and
    // SetTSMode and TunerI2CInitialize later need the other two.
    u16 rc = R32(port, chip, 0x604, &chip->adcClockHz);
    rc |= R32(port, chip, 0x7F0, &chip->outputClockHz);
    rc |= R32(port, chip, 0x2A0, &chip->coreClockHz);
    rc |= W32(port, chip, 0x608, chip->coreClockHz);
    rc |= W8(port, chip, 0x627, 1);
    rc |= W8(port, chip, 0x625, 0);
    rc |= W8(port, chip, 0x624, 0);
    rc |= W8(port, chip, 0x649, chip->dvbcInputOption);
    rc |= AVL67X2_DVBCSetIFFrequency(port, chip->dvbcIfHz, chip);
    rc |= AVL67X2_DVBCSetIFInputPath(port, chip->dvbcInputPath, chip);
    rc |= AVL67X2_DVBCSetSymbolRate(port, chip->dvbcSymbolRate, chip);
    rc |= AVL67X2_DVBCSetStandard(port, chip->dvbcStandard, chip);
    rc |= W8(port, chip, 0x7EE, 0);
    rc |= chip->tcAgcDisabled != 0 ? AVL67X2_DisableTCAGC(port, chip) : AVL67X2_EnableTCAGC(port, chip);
    return rc;
}

// Starts the search and returns at once; the result is polled through GetLockStatus. The halt
// comes first so that the receiver is stopped while its settings change.
u16 AVL67X2_DVBCAutoLock(u8 port, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    if (chip->sleeping != 0) {
        return AVL67X2_EC_SLEEP;
    }
    u16 rc = Cmd(port, chip, RxCmdHalt);
    rc |= W32(port, chip, 0x690, 0x00000101);
    rc |= Cmd(port, chip, RxCmdAcquire);
    return rc;
}

// The symbol rate and QAM mode go to the chip only. The object keeps its configured rate, and the
// next DVBCInitialize writes that one again.
u16 AVL67X2_DVBCManualLock(u8 port, u32 symbolRate, u32 qamMode, AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    if (chip->sleeping != 0) {
        return AVL67X2_EC_SLEEP;
    }
    u16 rc = Cmd(port, chip, RxCmdHalt);
    rc |= W32(port, chip, 0x600, symbolRate);
    rc |= AVL67X2_DVBCSetQAMMode(port, qamMode, chip);
    rc |= W8(port, chip, 0x693, 0);
    rc |= Cmd(port, chip, RxCmdAcquire);
    return rc;
}

u16 AVL67X2_DVBCGetModulationInfo(u8 port, AVL67X2_DVBCModulationInfo *info, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || info == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u32 word = 0;
    u8 status = 0;
    const u16 rc = R32(port, chip, 0x62C, &word) | R8(port, chip, 0x41D, &status);
    // Both fields are filled even when a read failed, so they mean something only if the return
    // code is 0.
    info->qamMode = word & 0x7;
    info->status = status;
    return rc;
}

// *locked is 0 or 1 on each path past the null check; a failed read counts as not locked.
u16 AVL67X2_DVBCGetLockStatus(u8 port, u8 *locked, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || locked == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u32 word = 0;
    const u16 rc = R32(port, chip, kLockWord, &word);
    *locked = rc == 0 && (word & 0xFF) == kLocked ? 1 : 0;
    return rc;
}

u16 AVL67X2_DVBCGetSNR(u8 port, s32 *snr, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || snr == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u32 busy = 0;
    u16 rc = R32(port, chip, 0x680, &busy);
    // A nonzero request register means that the measurement is still running: the caller gets
    // AVL67X2_EC_RUNNING, *snr stays untouched, and the call can be repeated later.
    if (rc != 0 || busy != 0) {
        return rc | AVL67X2_EC_RUNNING;
    }
    u16 raw = 0;
    rc = R16(port, chip, 0x40E, &raw);
    if (rc == 0) {
        *snr = static_cast<s16>(raw);
    }
    // Asks for the next measurement, so each call returns the result of an earlier request and not
    // a fresh one.
    rc |= W32(port, chip, 0x680, 1);
    return rc;
}

u16 AVL67X2_DVBCGetSignalQuality(u8 port, u16 *sqi, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || sqi == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u8 locked = 0;
    u16 rc = AVL67X2_DVBCGetLockStatus(port, &locked, chip);
    // Without a lock the quality is 0 and the other reads are skipped.
    if (rc != 0 || locked != 1) {
        *sqi = 0;
        return rc;
    }
    AVL67X2_DVBCModulationInfo info{};
    rc |= AVL67X2_DVBCGetModulationInfo(port, &info, chip);
    u8 standard = 0;
    rc |= R8(port, chip, 0x617, &standard);
    s32 required = 0;
    for (const CnRow &row : g_AVL67X2DVBCCNTable) {
        if (row.standard == standard && row.qam == info.qamMode) {
            required = row.cn;
            break;
        }
    }
    // Stays 0 if the measurement is still running; the quality then comes from this 0, and rc
    // carries AVL67X2_EC_RUNNING.
    s32 snr = 0;
    rc |= AVL67X2_DVBCGetSNR(port, &snr, chip);
    // Maps the range from 100 below to 200 above the required value onto 0 to 100. With 2300
    // required, an SNR of 2350 gives (50 + 100) / 3 = 50, 2200 gives 0 and 2500 gives 100.
    if (snr > required + 200) {
        *sqi = 100;
    } else if (snr < required - 100) {
        *sqi = 0;
    } else {
        *sqi = static_cast<u16>((snr - required + 100) / 3);
    }
    return rc;
}

// Only kind 1 is measured, as the register value times 100, and a failed read leaves *ber alone.
// Kinds 0, 2 and 3 give 0 without bus access; other kinds leave *ber unchanged and also return OK.
u16 AVL67X2_DVBCGetPrePostBER(u8 port, u32 *ber, u32 kind, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || ber == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    if (kind == 1) {
        u32 v = 0;
        const u16 rc = R32(port, chip, 0x44C, &v);
        if (rc == 0) {
            *ber = v * 100;
        }
        return rc;
    }
    if (kind == 0 || kind == 2 || kind == 3) {
        *ber = 0;
    }
    return AVL67X2_EC_OK;
}

// Passes on the low byte of the word as it is, not reduced to 0 or 1. After a failed read
// *detected keeps its old value.
u16 AVL67X2_DVBCSignalDetection(u8 port, u8 *detected, AVL67X2_ChipData *chip)
{
    if (chip == nullptr || detected == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u32 v = 0;
    const u16 rc = R32(port, chip, 0x418, &v);
    if (rc == 0) {
        *detected = static_cast<u8>(v);
    }
    return rc;
}

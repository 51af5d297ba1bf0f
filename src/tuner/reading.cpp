// Reading record of a port, from its status read.
#include "tuner/reading.h"

#include "board/cardtype.h"
#include "tuner/adapter_atsc.h"
#include "tuner/adapter_tx.h"
#include "tuner/tuner.h"

#include <cmath>

namespace {

// What a level in dBuV has to lose to become dBm: 58 dBuV is -50 dBm.
constexpr s32 kDbuvAboveDbm = 108;

}  // namespace

// Fields a case does not set keep their defaults: no SNR use and a level already in dBm.
TunerReadingPath Tuner_ReadingPath()
{
    TunerReadingPath path;
    switch (Tuner_GetTunerType()) {
    case TUNER_TYPE_DVBS2:
    case TUNER_TYPE_DVBS2FTA: path.unit = TunerQualityUnit::TenthsDb; break;
    case TUNER_TYPE_ABS:
        path.unit = TunerQualityUnit::TenthsDb;
        path.levelAboveDbm = kDbuvAboveDbm;
        break;
    case TUNER_TYPE_ISDBT: path.unit = TunerQualityUnit::Db; break;
    case TUNER_TYPE_8VSB:
        path.unit = TunerQualityUnit::Db;
        // Only front end 1 takes C/N and quality from the SNR; the other 8VSB front ends give
        // whole dB in the quality figure.
        path.cnFromSnr = Tuner_atsc_GetFrontEnd() == 1;
        path.qualityFromSnr = path.cnFromSnr;
        break;
    case TUNER_TYPE_DVBTX:
        // The multi-mode card's chip gives its SNR beside the quality index.
        path.unit = TunerQualityUnit::Index;
        path.cnFromSnr = Tuner_tx_get_chip_type() == 1;
        break;
    default: path.unit = TunerQualityUnit::Index; break;
    }
    return path;
}

TunerReading Tuner_ReadingOf(const TunerStatus &status, const TunerReadingPath &path)
{
    TunerReading r;
    r.unit = path.unit;
    r.locked = status.u8Lock == 1;
    r.levelRead = status.s32RFLevel != TUNER_RF_LEVEL_NONE;
    if (r.levelRead) r.levelDbm = status.s32RFLevel - path.levelAboveDbm;
    // The level is already filled in: it is reported without a lock too, while quality and C/N
    // stay unread.
    if (!r.locked) return r;
    // A failed SNR read leaves no figure (NaN).
    const bool snrRead = path.cnFromSnr && std::isfinite(status.fSNR);
    if (path.qualityFromSnr) {
        if (!snrRead) return r;
        r.qualityRead = true;
        // A negative SNR becomes 0, because converting it to unsigned would give a huge figure.
        r.quality = status.fSNR > 0 ? static_cast<u32>(std::lround(status.fSNR)) : 0;
    } else {
        r.qualityRead = true;
        r.quality = status.u32SignalQuality;
    }
    if (path.cnFromSnr) {
        r.cnRead = snrRead;
        // Rounded to tenths: an SNR of 12.34 dB gives 123.
        if (snrRead) r.cnTenthsDb = static_cast<s32>(std::lround(status.fSNR * 10.0F));
        return r;
    }
    switch (path.unit) {
    case TunerQualityUnit::TenthsDb:
        r.cnRead = true;
        r.cnTenthsDb = static_cast<s32>(status.u32SignalQuality);
        break;
    case TunerQualityUnit::Db:
        r.cnRead = true;
        // Whole dB to tenths: 23 becomes 230.
        r.cnTenthsDb = static_cast<s32>(status.u32SignalQuality) * 10;
        break;
    case TunerQualityUnit::Index: break;
    }
    return r;
}

// Undoes the subtraction in Tuner_ReadingOf, so -50 dBm on an ABS card goes out as 58 again.
s32 Tuner_ReadingBlockLevel(const TunerReading &reading, const TunerReadingPath &path)
{
    return reading.levelRead ? reading.levelDbm + path.levelAboveDbm : TUNER_RF_LEVEL_NONE;
}

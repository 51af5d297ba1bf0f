#pragma once
// One port's reading: lock, RF level, C/N and quality, each with whether it
// was read. The status block, the web and SNMP print from it, each converting
// to its own unit there, so that they cannot disagree about a port.
#include "core/types.h"
#include "drivers/frontend/fe_status.h"

// What the quality figure of a front end's status read is.
enum class TunerQualityUnit : u8 {
    TenthsDb,  // the C/N in 0.1 dB (satellite and ABS-S demodulators)
    Db,        // the C/N in whole dB (AVL6882 ISDB-T, the 8VSB front ends)
    Index,     // a 0-100 signal quality index (cable and terrestrial)
};

// How the status read of the card's front end gives its figures.
struct TunerReadingPath {
    TunerQualityUnit unit = TunerQualityUnit::Index;
    bool cnFromSnr = false;       // the C/N is the SNR read (CXD682x, AVL67X2)
    bool qualityFromSnr = false;  // no quality register: the figure is that C/N in whole dB (CXD682x)
    s32 levelAboveDbm = 0;   // what the level read lies above dBm (ABS-S: dBuV, 108)
};

struct TunerReading {
    bool locked = false;
    bool levelRead = false;
    s32 levelDbm = 0;  // at the chips, whole dB
    bool cnRead = false;
    s32 cnTenthsDb = 0;  // C/N, 0.1 dB
    bool qualityRead = false;
    u32 quality = 0;  // the card's quality figure, in unit
    TunerQualityUnit unit = TunerQualityUnit::Index;
};

// The path of the running card (card type, front end, work mode).
TunerReadingPath Tuner_ReadingPath();
// The reading a status read gives on a path. The figures of an unlocked port
// are not read: the front ends fill them on a lock only.
TunerReading Tuner_ReadingOf(const TunerStatus &status, const TunerReadingPath &path);
// The status block's level: the front end's own unit, TUNER_RF_LEVEL_NONE
// when not read.
s32 Tuner_ReadingBlockLevel(const TunerReading &reading, const TunerReadingPath &path);

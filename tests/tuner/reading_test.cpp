// The reading record a status read gives on each front-end path: what was
// read, in dBm and 0.1 dB, and the status block's level in the front end's
// own unit. Expected values are worked out by hand from the units each
// front end reports in.
#include "tuner/reading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TunerStatus Status(u8 lock, s32 level, u32 quality, float snr = 0)
{
    TunerStatus s{};
    s.u8Lock = lock;
    s.s32RFLevel = level;
    s.u32SignalQuality = quality;
    s.fSNR = snr;
    return s;
}

constexpr TunerReadingPath kSatellite{TunerQualityUnit::TenthsDb, false, false, 0};
constexpr TunerReadingPath kAbs{TunerQualityUnit::TenthsDb, false, false, 108};
constexpr TunerReadingPath kWholeDb{TunerQualityUnit::Db, false, false, 0};
constexpr TunerReadingPath kIndex{TunerQualityUnit::Index, false, false, 0};
constexpr TunerReadingPath kSnr{TunerQualityUnit::Db, true, true, 0};
constexpr TunerReadingPath kIndexAndSnr{TunerQualityUnit::Index, true, false, 0};

struct Case {
    const char *what;
    TunerStatus status;
    TunerReadingPath path;
    bool levelRead;
    s32 levelDbm;
    bool cnRead;
    s32 cnTenthsDb;
    bool qualityRead;
    u32 quality;
};

TEST(TunerReading, EachPathGivesItsFiguresInDbmAndTenthsOfADb)
{
    const std::vector<Case> cases = {
        // 12.7 dB in 0.1 dB is both the C/N and the card's figure.
        {"satellite locked", Status(1, -58, 127), kSatellite, true, -58, true, 127, true, 127},
        // The ABS-S level is in dBuV: 63 dBuV is -45 dBm.
        {"ABS-S locked", Status(1, 63, 100), kAbs, true, -45, true, 100, true, 100},
        {"ABS-S at 0 dBm", Status(1, 108, 100), kAbs, true, 0, true, 100, true, 100},
        // Whole dB: 25 dB is 250 tenths.
        {"ISDB-T locked", Status(1, -45, 25), kWholeDb, true, -45, true, 250, true, 25},
        // A 0-100 index is no C/N.
        {"cable locked", Status(1, -50, 63), kIndex, true, -50, false, 0, true, 63},
        // The SNR read: 24.4 dB is 244 tenths, 24 whole dB; 19.96 rounds to
        // 200 and 20.
        {"SNR locked", Status(1, -45, 0, 24.4F), kSnr, true, -45, true, 244, true, 24},
        {"SNR rounds", Status(1, -45, 0, 19.96F), kSnr, true, -45, true, 200, true, 20},
        {"SNR read failed", Status(1, -45, 0, std::nanf("")), kSnr, true, -45, false, 0, false, 0},
        // An index beside an SNR read: 22 dB is 220 tenths, the index stays.
        {"index and SNR", Status(1, -40, 81, 22.0F), kIndexAndSnr, true, -40, true, 220, true, 81},
        {"index, SNR failed", Status(1, -40, 81, std::nanf("")), kIndexAndSnr, true, -40, false, 0, true, 81},
        // Unlocked: the front ends fill no figure; a level read stays.
        {"satellite unlocked", Status(0, TUNER_RF_LEVEL_NONE, 0), kSatellite, false, 0, false, 0, false, 0},
        {"cable unlocked with a level", Status(0, -70, 0), kIndex, true, -70, false, 0, false, 0},
        {"ISDB-T unlocked", Status(0, TUNER_RF_LEVEL_NONE, 25), kWholeDb, false, 0, false, 0, false, 0},
        {"SNR unlocked", Status(0, -45, 0, 20.0F), kSnr, true, -45, false, 0, false, 0},
        // Locked with the level read failed: no level, the rest stays.
        {"locked, no level", Status(1, TUNER_RF_LEVEL_NONE, 90), kSatellite, false, 0, true, 90, true, 90},
        {"ABS-S locked, no level", Status(1, TUNER_RF_LEVEL_NONE, 90), kAbs, false, 0, true, 90, true, 90},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TunerReading r = Tuner_ReadingOf(c.status, c.path);
        EXPECT_EQ(r.locked, c.status.u8Lock == 1);
        EXPECT_EQ(r.levelRead, c.levelRead);
        if (c.levelRead) {
            EXPECT_EQ(r.levelDbm, c.levelDbm);
        }
        EXPECT_EQ(r.cnRead, c.cnRead);
        if (c.cnRead) {
            EXPECT_EQ(r.cnTenthsDb, c.cnTenthsDb);
        }
        EXPECT_EQ(r.qualityRead, c.qualityRead);
        if (c.qualityRead) {
            EXPECT_EQ(r.quality, c.quality);
        }
        EXPECT_EQ(r.unit, c.path.unit);
    }
}

TEST(TunerReading, TheBlockCarriesTheLevelInTheFrontEndsUnitOrTheNoLevelMark)
{
    // -45 dBm is 63 dBuV on the ABS-S block, -45 on the others; 0 dBm on the
    // ABS-S card is 108, not the mark.
    EXPECT_EQ(Tuner_ReadingBlockLevel(Tuner_ReadingOf(Status(1, 63, 0), kAbs), kAbs), 63);
    EXPECT_EQ(Tuner_ReadingBlockLevel(Tuner_ReadingOf(Status(1, 108, 0), kAbs), kAbs), 108);
    EXPECT_EQ(Tuner_ReadingBlockLevel(Tuner_ReadingOf(Status(1, -45, 0), kSatellite), kSatellite), -45);
    EXPECT_EQ(Tuner_ReadingBlockLevel(Tuner_ReadingOf(Status(1, 0, 0), kSatellite), kSatellite), 0);
    EXPECT_EQ(Tuner_ReadingBlockLevel(Tuner_ReadingOf(Status(1, TUNER_RF_LEVEL_NONE, 0), kAbs), kAbs),
              TUNER_RF_LEVEL_NONE);
    EXPECT_EQ(Tuner_ReadingBlockLevel(Tuner_ReadingOf(Status(0, TUNER_RF_LEVEL_NONE, 0), kIndex), kIndex),
              TUNER_RF_LEVEL_NONE);
}

}  // namespace

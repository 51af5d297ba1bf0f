// Base information columns for each card type, from the status they are given.
#include "snmp/snmp_baseinfo.h"

#include "board/cardtype.h"
#include "drivers/frontend/fe_status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds a card with no attenuator; tests that need one set it on the returned copy. The three
// flags default to false, so a call that names only the type gives the plain variant of that card.
SnmpBaseInfoCard CardOf(u32 type, bool fta01 = false, bool ci01 = false, bool absci = false)
{
    // The initialiser is positional, so its order has to follow the members of SnmpBaseInfoCard.
    // The flags are all bools, and swapping two of them would still compile.
    return {type, fta01, ci01, absci, false, 0};
}

// Gives a locked port with fixed bitrates and C/N, so only the level varies between callers. Tests
// of the unlocked state clear u8Lock afterwards and keep these non-zero figures, which shows
// whether a zero in the answer was put there on purpose.
SnmpBaseInfoSource Locked(s32 dbm)
{
    SnmpBaseInfoSource s{};
    s.status.u8Lock = 1;
    s.status.s32RFLevel = dbm;
    s.status.u32TotalBitrate = 38000000;
    s.status.u32EffectiveBitrate = 31500000;
    // Tenths of a dB: 253 is shown as "25.300 dB" in the text column and as plain 253 in the
    // integer column.
    s.status.s32CN = 253;
    return s;
}

// One column's result, with the text held as a std::string so that it can be compared and searched
// directly.
struct Answer {
    int outcome;
    bool answered;
    std::string text;
    long integer;
};

// Runs one column request and flattens the result. The outcome says whether the request goes on,
// and answered says whether this cell got a value; the two are separate, since a cell can stay
// empty while the outcome is still SNMP_ROW_NEXT.
Answer Column(const SnmpBaseInfoCard &card, const SnmpBaseInfoSource &source, u32 column)
{
    SnmpBaseInfoValue v;
    Snmp_BaseInfoColumn(card, source, column, &v);
    // The text is built from chars and an explicit length, so it does not depend on a terminator.
    // For a non-text cell it is empty, and integer is copied whatever the kind of answer.
    return {v.outcome, v.answered, v.text ? std::string(v.chars, v.length) : std::string(), v.integer};
}

TEST(SnmpBaseInfo, LevelIsShiftedAndTruncatedTowardZeroWithImplausibleLevelsAt84)
{
    const struct {
        s32 dbm;
        // The shift is 109.25, then the fraction is dropped: -60 gives 49.25, shown as 49. -110
        // gives -0.75 and must show 0, where rounding down would give -1. The pairs -120/-121 and
        // 30/31 pin both ends of the plausible range, outside which 84 is shown.
        long shown;
    } cases[] = {{-60, 49}, {40, 84}, {-120, -10}, {-121, 84}, {30, 139}, {31, 84}, {-109, 0}, {-110, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(Snmp_BaseInfoLevel(c.dbm), c.shown) << c.dbm;
        EXPECT_EQ(Column(CardOf(TUNER_TYPE_DVBC), Locked(c.dbm), 6).integer, c.shown) << c.dbm;
    }
    // Without lock the column reads 0, although the stored -60 would convert to 49.
    SnmpBaseInfoSource unlocked = Locked(-60);
    unlocked.status.u8Lock = 0;
    EXPECT_EQ(Column(CardOf(TUNER_TYPE_DVBC), unlocked, 6).integer, 0);
}

// A figure that was not read has no answer and reads "none" in the summary,
// locked or not; the fixed zeros of an unlocked free-to-air port stand only
// for figures that were read.
TEST(SnmpBaseInfo, FiguresNotReadHaveNoAnswerAndReadNoneInTheSummary)
{
    // The two figures are marked unread in different ways: the level by a reserved value in its
    // own field, the C/N by a separate flag that leaves the stored 253 in place.
    SnmpBaseInfoSource s = Locked(TUNER_RF_LEVEL_NONE);
    s.status.cnNone = true;
    for (const u32 type : {TUNER_TYPE_DVBS2, TUNER_TYPE_ISDBT}) {
        SCOPED_TRACE(type);
        const SnmpBaseInfoCard card = CardOf(type);
        EXPECT_FALSE(Column(card, s, 6).answered) << "level";
        EXPECT_FALSE(Column(card, s, 7).answered) << "C/N text";
        EXPECT_FALSE(Column(card, s, 16).answered) << "C/N";
        EXPECT_EQ(Column(card, s, 7).outcome, SNMP_ROW_NEXT) << "the request goes on";
        // Searched for rather than matched at the end, because this loop covers two types whose
        // summaries need not end alike. The exact ending is checked below for one type.
        EXPECT_NE(Column(card, s, 2).text.find("rflevel:none"), std::string::npos);
    }
    EXPECT_TRUE(Column(CardOf(TUNER_TYPE_DVBS2), s, 2).text.ends_with("rflevel:none | CNR:none"))
        << Column(CardOf(TUNER_TYPE_DVBS2), s, 2).text;
    s.status.u8Lock = 0;
    EXPECT_TRUE(Column(CardOf(TUNER_TYPE_DVBS2), s, 2).text.starts_with("lockstate:unlock"));
    EXPECT_TRUE(Column(CardOf(TUNER_TYPE_DVBS2), s, 2).text.ends_with("rflevel:none | CNR:none"));
    EXPECT_FALSE(Column(CardOf(TUNER_TYPE_DVBS2), s, 6).answered);
    // On this type an unlocked port also shows both bitrates as zero, although the source still
    // holds 38000000 and 31500000.
    EXPECT_EQ(Column(CardOf(TUNER_TYPE_DVBS2FTA), s, 2).text,
              "lockstate:unlock | total bitrate:0.000 Mbps | effective bitrate:0.000 Mbps | rflevel:none | CNR:none");
    // The summary of the FTA01 variant includes code rate and modulation, so both codes need a
    // text here; otherwise the whole summary would go unanswered, even unlocked.
    s.status.u32Standard = 1;
    s.status.u8FECCodeRate = 6;
    s.status.u32Modulation = 2;
    EXPECT_EQ(Column(CardOf(TUNER_TYPE_DVBS2FTA, true), s, 2).text,
              "lockstate:unlock | total bitrate:0.000 Mbps | effective bitrate:0.000 Mbps | rflevel:none | "
              "PER:0.000000000 | CNR:none | Link Margin:0 dB | FEC CodeRate:1/2 | Modulation:none");
    // Only the level not read: the C/N keeps its fixed zero.
    s.status.cnNone = false;
    EXPECT_TRUE(Column(CardOf(TUNER_TYPE_DVBS2FTA), s, 2).text.ends_with("rflevel:none | CNR:0.000 dB"));
    // Read again: 25.3 dB answers 253 and "25.300 dB".
    s = Locked(-60);
    EXPECT_EQ(Column(CardOf(TUNER_TYPE_ISDBT), s, 16).integer, 253);
    EXPECT_EQ(Column(CardOf(TUNER_TYPE_ISDBT), s, 7).text, "25.300 dB");
}

TEST(SnmpBaseInfo, AttenuatorShiftsBothLevelsAndCompensationOnlyTheColumn)
{
    SnmpBaseInfoCard card = CardOf(TUNER_TYPE_DVBC);
    card.attenuator = true;
    // The level counts quarter decibels: 20 / 4 = 5. The summary therefore shows -60 + 5 + 109.25
    // = 54.25, cut to 54.
    card.attenuatorLevel = 20;  // +5 dB
    SnmpBaseInfoSource s = Locked(-60);
    // Added on top of the attenuator for column 6 only, giving -60 + 5 + 3 = -52. The summary must
    // not pick it up, hence 57 in one place and 54 in the other.
    s.compensation = 3;
    EXPECT_EQ(Column(card, s, 6).integer, 57);  // -52 + 109.25
    EXPECT_NE(Column(card, s, 2).text.find("rflevel:54 dBuV"), std::string::npos) << Column(card, s, 2).text;
}

TEST(SnmpBaseInfo, CableCardSummaryAndColumnsItDoesNotHave)
{
    const SnmpBaseInfoCard card = CardOf(TUNER_TYPE_DVBC);
    const SnmpBaseInfoSource s = Locked(-60);
    EXPECT_EQ(Column(card, s, 2).text,
              "lockstate:lock | total bitrate:38.000 Mbps | effective bitrate:31.500 Mbps | rflevel:49 dBuV");
    // Two kinds of absence are kept apart. These columns stop the request with an error, while 8,
    // 9 and 10 below are just left empty and the request moves on.
    for (u32 column : {7u, 11u, 12u, 13u, 16u, 17u, 18u}) {
        const Answer a = Column(card, s, column);
        EXPECT_EQ(a.outcome, 6) << column;  // noAccess
        EXPECT_FALSE(a.answered) << column;
    }
    for (u32 column : {8u, 9u, 10u}) {
        const Answer a = Column(card, s, column);
        EXPECT_EQ(a.outcome, SNMP_ROW_NEXT) << column;
        EXPECT_FALSE(a.answered) << column;
    }
    EXPECT_EQ(Column(card, s, 3).integer, 1);
    EXPECT_EQ(Column(card, s, 4).text, "38.000 Mbps");
    EXPECT_EQ(Column(card, s, 5).text, "31.500 Mbps");
    // Columns 14 and 15 carry the raw bits per second behind the texts of columns 4 and 5:
    // 38000000 / 1000000 gives "38.000 Mbps".
    EXPECT_EQ(Column(card, s, 14).integer, 38000000);
    EXPECT_EQ(Column(card, s, 15).integer, 31500000);
}

TEST(SnmpBaseInfo, UnlockedFta01PortShowsTheZeroTemplate)
{
    const SnmpBaseInfoCard card = CardOf(TUNER_TYPE_DVBS2FTA, true);
    SnmpBaseInfoSource s{};
    // The fields are deliberately non-zero while the port stays unlocked, so the fixed values
    // below can't come from an empty source.
    s.status.u32Standard = 1;
    s.status.u8FECCodeRate = 6;
    s.status.u32Modulation = 2;
    s.status.u32ISILock = 1;
    s.status.u32PER = 55;
    EXPECT_EQ(Column(card, s, 9).text, "1/2");
    EXPECT_EQ(Column(card, s, 10).text, "none");
    // The stored ISI lock is 1, yet the unlocked port answers 2. The zeros for columns 13, 17 and
    // 18 likewise replace the stored 55, 6 and 2.
    EXPECT_EQ(Column(card, s, 11).integer, 2);
    EXPECT_EQ(Column(card, s, 12).integer, 2);
    EXPECT_EQ(Column(card, s, 13).integer, 0);
    EXPECT_EQ(Column(card, s, 17).integer, 0);
    EXPECT_EQ(Column(card, s, 18).integer, 0);
    EXPECT_EQ(Column(card, s, 2).text,
              "lockstate:unlock | total bitrate:0.000 Mbps | effective bitrate:0.000 Mbps | rflevel:0 dBuV | "
              "PER:0.000000000 | CNR:0.000 dB | Link Margin:0 dB | FEC CodeRate:1/2 | Modulation:none");
}

TEST(SnmpBaseInfo, LockedFta01PortShowsItsSignalDetails)
{
    const SnmpBaseInfoCard card = CardOf(TUNER_TYPE_DVBS2FTA, true);
    SnmpBaseInfoSource s = Locked(-40);
    s.status.u32Standard = 1;
    // Code 34 and code 21 (checked in a later test) both read "28/45" under standard 1, so the
    // text can't be turned back into a single code.
    s.status.u8FECCodeRate = 34;
    s.status.u32Modulation = 3;
    // The unit is one billionth: 1000 prints as 0.000001000 in the summary, while column 13
    // answers the raw 1000.
    s.status.u32PER = 1000;  // 0.000001
    s.status.s32LinkMargin = 4;
    EXPECT_EQ(Column(card, s, 9).text, "28/45");
    EXPECT_EQ(Column(card, s, 10).text, "8PSK");
    EXPECT_EQ(Column(card, s, 13).integer, 1000);
    EXPECT_EQ(Column(card, s, 8).integer, 4);
    EXPECT_EQ(Column(card, s, 7).text, "25.300 dB");
    EXPECT_EQ(Column(card, s, 16).integer, 253);
    EXPECT_EQ(Column(card, s, 2).text,
              "lockstate:lock | total bitrate:38.000 Mbps | effective bitrate:31.500 Mbps | rflevel:69 dBuV | "
              "PER:0.000001000 | CNR:25.300 dB | Link Margin:4 dB | FEC CodeRate:28/45 | Modulation:8PSK");
}

TEST(SnmpBaseInfo, CodesWithoutTextLeaveTheCellWithoutAnAnswerAndGoOnEvenUnlocked)
{
    const SnmpBaseInfoCard card = CardOf(TUNER_TYPE_DVBS2, false, true);
    const struct {
        // Three of the cases sit one past a code that has a text: 40 under standard 1, 4 under
        // standard 0, and modulation 8. Code 11 under standard 1 lies between codes that have one,
        // so a mere upper limit check would not be enough.
        u32 standard, code, modulation, column;
    } cases[] = {{1, 11, 0, 9}, {1, 41, 0, 9}, {0, 5, 0, 9}, {0, 0, 9, 10}};
    for (const auto &c : cases) {
        for (u8 lock : {u8{0}, u8{1}}) {
            SnmpBaseInfoSource s = Locked(-40);
            s.status.u8Lock = lock;
            s.status.u32Standard = c.standard;
            s.status.u8FECCodeRate = static_cast<u8>(c.code);
            s.status.u32Modulation = c.modulation;
            const Answer a = Column(card, s, c.column);
            EXPECT_EQ(a.outcome, SNMP_ROW_NEXT) << c.code << " " << c.modulation << ": the next varbind is answered";
            EXPECT_FALSE(a.answered);
            // The FTA01 summary, which shows both texts, is left without an answer the same way.
            const Answer summary = Column(CardOf(TUNER_TYPE_DVBS2FTA, true), s, 2);
            // A single code without text withholds the entire summary line, not just its own part.
            EXPECT_EQ(summary.outcome, SNMP_ROW_NEXT);
            EXPECT_FALSE(summary.answered);
        }
    }
    // The standard comes first and selects the meaning of the code, so a code rate must not be
    // looked up without it.
    EXPECT_STREQ(Snmp_CodeRateText(1, 21), "28/45");
    EXPECT_STREQ(Snmp_CodeRateText(1, 40), "32/45");
    EXPECT_STREQ(Snmp_CodeRateText(0, 4), "7/8");
    EXPECT_STREQ(Snmp_ModulationText(8), "256APSK");
}

// The C/N columns are answered on types 1, 3, 7 and 12 only; the others end
// the request with noAccess (6).
TEST(SnmpBaseInfo, CnColumnsOnTheTypesThatHaveOne)
{
    const SnmpBaseInfoSource s = Locked(-40);
    // Having these columns does not imply a C/N in the summary: the ISDBT summary ends with the
    // level, and a plain ABS card has no summary at all, yet both answer here.
    for (const u32 type : {TUNER_TYPE_DVBS2, TUNER_TYPE_DVBS2FTA, TUNER_TYPE_ISDBT, TUNER_TYPE_ABS}) {
        EXPECT_EQ(Column(CardOf(type), s, 7).text, "25.300 dB") << type;
        EXPECT_EQ(Column(CardOf(type), s, 16).integer, 253) << type;
    }
    for (const u32 type : {TUNER_TYPE_DVBC, TUNER_TYPE_DTMB, TUNER_TYPE_DVBTX, TUNER_TYPE_8VSB, TUNER_TYPE_ANNEXB,
                           TUNER_TYPE_CAM, TUNER_TYPE_CAM2}) {
        for (const u32 column : {7u, 16u}) {
            const Answer a = Column(CardOf(type), s, column);
            EXPECT_EQ(a.outcome, 6) << type << " " << column;
            EXPECT_FALSE(a.answered) << type << " " << column;
        }
    }
}

// A locked port of the CI01 variant: the stream columns show what was read.
TEST(SnmpBaseInfo, LockedCi01PortShowsItsStreamColumns)
{
    const SnmpBaseInfoCard card = CardOf(TUNER_TYPE_DVBS2, false, true);
    SnmpBaseInfoSource s = Locked(-40);
    s.status.u32Standard = 0;
    s.status.u8FECCodeRate = 4;
    s.status.u32Modulation = 2;
    s.status.u32ISILock = 1;
    s.status.u32StreamStatus = 3;
    s.status.u32PER = 77;
    // A negative margin has to come through with its sign.
    s.status.s32LinkMargin = -2;
    EXPECT_EQ(Column(card, s, 8).integer, -2);
    EXPECT_EQ(Column(card, s, 9).text, "7/8");
    EXPECT_EQ(Column(card, s, 10).text, "QPSK");
    EXPECT_EQ(Column(card, s, 11).integer, 1);
    EXPECT_EQ(Column(card, s, 12).integer, 3);
    EXPECT_EQ(Column(card, s, 13).integer, 77);
    // Columns 17 and 18 give the raw codes whose texts are in columns 9 and 10: 4 for "7/8" and 2
    // for "QPSK".
    EXPECT_EQ(Column(card, s, 17).integer, 4);
    EXPECT_EQ(Column(card, s, 18).integer, 2);
    // Column 1 is the channel counted from 1.
    s.status.u32Channel = 5;
    EXPECT_EQ(Column(card, s, 1).integer, 6);
}

TEST(SnmpBaseInfo, CamCardShowsTheInputBitratesOnly)
{
    const SnmpBaseInfoCard card = CardOf(TUNER_TYPE_CAM);
    SnmpBaseInfoSource s{};
    // This card's bitrates are taken from input; status stays zeroed, so a mix-up of the two
    // sources would show as 0.000 Mbps.
    s.input = {12000000, 9500000};
    EXPECT_EQ(Column(card, s, 2).text, "total bitrate:12.000 Mbps | effective bitrate:9.500 Mbps");
    EXPECT_FALSE(Column(card, s, 3).answered);
    EXPECT_EQ(Column(card, s, 3).outcome, SNMP_ROW_NEXT);
    EXPECT_EQ(Column(card, s, 14).integer, 12000000);
    EXPECT_EQ(Column(card, s, 15).integer, 9500000);
    EXPECT_EQ(Column(card, s, 4).text, "12.000 Mbps");
    // Column 6 is still expected to read 0 on this card, whereas the C/N column after it ends the
    // request.
    EXPECT_EQ(Column(card, s, 6).integer, 0);
    EXPECT_EQ(Column(card, s, 7).outcome, 6);
}

TEST(SnmpBaseInfo, SummaryFormatPerTunerType)
{
    const std::string cnr = " | CNR:25.300 dB";
    const struct {
        SnmpBaseInfoCard card;
        bool locked;
        int outcome;
        // Compared only when the summary is answered, so rows with outcome 4 leave it empty. The
        // rows of unlocked cards show that the level drops to 0 on each of them, while ANNEXB
        // keeps its effective bitrate, unlike DVBS2FTA.
        std::string ending;
    } cases[] = {
        {CardOf(TUNER_TYPE_DVBS2), true, SNMP_ROW_NEXT, "rflevel:69 dBuV" + cnr},
        {CardOf(TUNER_TYPE_ABS, false, false, true), true, SNMP_ROW_NEXT, "rflevel:69 dBuV" + cnr},
        {CardOf(TUNER_TYPE_ABS), true, 4, ""},
        {CardOf(TUNER_TYPE_DVBS2FTA), true, SNMP_ROW_NEXT, "rflevel:69 dBuV" + cnr},
        {CardOf(TUNER_TYPE_DVBS2FTA), false, SNMP_ROW_NEXT, "rflevel:0 dBuV | CNR:0.000 dB"},
        {CardOf(TUNER_TYPE_ISDBT), true, SNMP_ROW_NEXT, "rflevel:69 dBuV"},
        {CardOf(TUNER_TYPE_8VSB), false, SNMP_ROW_NEXT, "rflevel:0 dBuV"},
        {CardOf(TUNER_TYPE_DTMB), true, SNMP_ROW_NEXT, "effective bitrate:31.500 Mbps | rflevel:69 dBuV"},
        {CardOf(TUNER_TYPE_DVBTX), true, SNMP_ROW_NEXT, "effective bitrate:31.500 Mbps | rflevel:69 dBuV"},
        {CardOf(TUNER_TYPE_ANNEXB), false, SNMP_ROW_NEXT, "effective bitrate:31.500 Mbps | rflevel:0 dBuV"},
        {CardOf(TUNER_TYPE_DVBC), true, SNMP_ROW_NEXT, "effective bitrate:31.500 Mbps | rflevel:69 dBuV"},
        {CardOf(TUNER_TYPE_NONE), true, 4, ""},
        {CardOf(10), true, 4, ""},
        {CardOf(11), false, 4, ""},
    };
    for (const auto &c : cases) {
        SnmpBaseInfoSource s = Locked(-40);
        s.status.u8Lock = c.locked ? 1 : 0;
        const Answer a = Column(c.card, s, 2);
        EXPECT_EQ(a.outcome, c.outcome) << c.card.tunerType;
        // An error outcome must never come with an answer, so the two are tied together for each
        // row.
        EXPECT_EQ(a.answered, c.outcome == SNMP_ROW_NEXT);
        if (a.answered) {
            EXPECT_TRUE(a.text.starts_with(c.locked ? "lockstate:lock | " : "lockstate:unlock | ")) << a.text;
            EXPECT_TRUE(a.text.ends_with(c.ending)) << a.text;
        }
    }
}

}  // namespace

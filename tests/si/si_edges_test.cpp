// Refused arguments of the SI builders and stores by their codes, and the
// calendar and clock edges of the web's time texts.
#include "section/sitable.h"
#include "si/campsi.h"
#include "si/nit.h"
#include "si/outpsi.h"
#include "si/sistore.h"
#include "si/sitime.h"
#include "tsmodel/tsm_fixture.h"

#include <gtest/gtest.h>

#include <string>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// Runs each test on the shared live model, reset to its defaults, with an empty SI store. Both
// outlive the fixture object, so the store is emptied before and after each test, or tables queued
// by one test would still be there in the next.
class SiEdgesTest : public tsmtest::StoreTest {
protected:
    void SetUp() override
    {
        tsmtest::StoreTest::SetUp();
        // An ASSERT that fails inside Card() returns only from Card(); the wrapper ends SetUp() as
        // well.
        ASSERT_NO_FATAL_FAILURE(Card(0));
        live_ = TSP_GetTSParamHandle();
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(live_, &defaults), 0u);
        SSD_InitBroadcastSI();
    }
    void TearDown() override
    {
        SSD_InitBroadcastSI();
        tsmtest::StoreTest::TearDown();
    }
    TSParam_st *live_ = nullptr;
};

TEST_F(SiEdgesTest, TheCAMPSIOfNoStoreIsRefusedWith2050)
{
    EXPECT_EQ(TSP_ConstructSITableOfCIOutput(nullptr), 2050u);
}

TEST_F(SiEdgesTest, TheNITSectionLengthOfNoSectionIsZero)
{
    EXPECT_EQ(TSP_GetNITSectionLen(nullptr), 0u);
    // The table id 0x42 is not a NIT's, yet the length bytes are filled in: 0xF020 & 0xFFF = 32.
    // The 0 expected below therefore comes from the table id and not from an empty length field.
    const u8 notNit[3] = {0x42, 0xF0, 0x20};
    EXPECT_EQ(TSP_GetNITSectionLen(notNit), 0u);
}

TEST_F(SiEdgesTest, AVCTOfAnOutputTSOutOfRangeOrIntoNothingIsRefused)
{
    // Output TS 0 is made valid but without programs, so the calls on it below are refused for
    // their one bad argument.
    live_->pOutputTS[0].u8Valid = 1;
    live_->pOutputTS[0].u16FirstProgIndex = TSP_INDEX_NONE;
    const u32 n = live_->u32OutputTSNumber.load();
    // With n above 0, index 0 is in range and n is the first index past the end.
    ASSERT_GT(n, 0u);
    auto vct = std::make_unique<VCTInfo_st>();
    for (u8 id : {SIP_TVCT_TABLE_ID, SIP_CVCT_TABLE_ID}) {
        EXPECT_EQ(TSP_GetOutputVCTTable_CAM(static_cast<u16>(n), id, live_, vct.get()), 0xC0000u) << int(id);
        EXPECT_EQ(TSP_GetOutputVCTTable_CAM(0, id, live_, nullptr), 0xC0000u) << int(id);
        EXPECT_EQ(TSP_GetOutputVCTTable_CAM(0, id, nullptr, vct.get()), 0xC0000u) << int(id);
    }
    // Here only the table id is wrong: 0xCA is next after the two VCT ids, 0xC8 and 0xC9.
    EXPECT_EQ(TSP_GetOutputVCTTable_CAM(0, 0xCA, live_, vct.get()), 0xC0000u);
}

TEST_F(SiEdgesTest, AnEmptyBroadcastTableIsRefused)
{
    OutputTS_st &t = live_->pOutputTS[0];
    t = OutputTS_st{};
    t.u8Valid = 1;
    t.u16Channel = 4;
    t.u8Slot = 2;
    const u8 one[1] = {0x00};
    // Output TS 0 is valid, so each call has a single fault: first a buffer of length 0, then no
    // buffer with length 1.
    EXPECT_EQ(SSD_AddBroadcastSI(one, 0, 0, 0x0000), 2306u);
    EXPECT_EQ(SSD_AddBroadcastSI(nullptr, 1, 0, 0x0000), 2306u);
}

// February by the full leap rule: centuries only every 400 years.
TEST(SiTimeEdges, FebruaryOfCenturyYears)
{
    struct Case {
        const char *text;
        bool ok;
        int mjd;  // by hand from MJD 51544 on 2000/01/01, kept to 16 bits; -1: not compared
    };
    // 1900/02/28 is a real day but lies before the first date that can be coded. 2000/02/29 is
    // 51544 + 31 + 28 = 51603. 2100/02/28 is 51544 + 36525 + 31 + 27 = 88127, which less 65536
    // leaves 22591 in the two date bytes.
    for (const Case &c : {Case{"1900/02/28 00:00:00", false, -1}, Case{"1900/02/29 00:00:00", false, -1},
                          Case{"1900/03/01 00:00:00", true, 15079}, Case{"2000/02/29 00:00:00", true, 51603},
                          Case{"2000/02/30 00:00:00", false, -1}, Case{"2100/02/28 00:00:00", true, 22591},
                          Case{"2100/02/29 00:00:00", false, -1}}) {
        SCOPED_TRACE(c.text);
        // The filler values show whether a refused text wrote anything.
        u8 out[5] = {1, 2, 3, 4, 5};
        const u32 rc = TSP_TOTTimeW2Hex(c.text, static_cast<u32>(std::strlen(c.text)), out);
        if (c.ok) {
            ASSERT_EQ(rc, 0u);
            if (c.mjd >= 0) {
                EXPECT_EQ(out[0] << 8 | out[1], c.mjd);
            }
        } else {
            EXPECT_EQ(rc, TSP_TIME_ERR_TEXT);
            EXPECT_EQ(out[0], 1);
        }
    }
}

// The MJD formula holds from 1900/03/01 (MJD 15079) on: the days before it
// in 1900 are refused rather than coded as other days. MJDs by hand from
// MJD 0 on 1858/11/17.
TEST(SiTimeEdges, DatesBeforeMarch1900AreRefused)
{
    struct Case {
        const char *text;
        int mjd;  // -1: refused
    };
    // The later rows cross a year's end: 1900/12/31 is 305 days after March 1st, 15079 + 305 =
    // 15384, and the next day must follow on as 15385.
    for (const Case &c : {Case{"1900/01/01 00:00:00", -1}, Case{"1900/01/31 12:00:00", -1},
                          Case{"1900/02/01 00:00:00", -1}, Case{"1900/02/28 23:59:59", -1},
                          Case{"1900/03/01 00:00:00", 15079}, Case{"1900/03/02 00:00:00", 15080},
                          Case{"1900/12/31 00:00:00", 15384}, Case{"1901/01/01 00:00:00", 15385},
                          Case{"1901/02/28 00:00:00", 15443}}) {
        SCOPED_TRACE(c.text);
        u8 out[5] = {1, 2, 3, 4, 5};
        const u32 rc = TSP_TOTTimeW2Hex(c.text, static_cast<u32>(std::strlen(c.text)), out);
        if (c.mjd < 0) {
            EXPECT_EQ(rc, TSP_TIME_ERR_TEXT);
            EXPECT_EQ(out[0], 1) << "nothing written";
            EXPECT_EQ(out[4], 5);
        } else {
            ASSERT_EQ(rc, 0u);
            EXPECT_EQ(out[0] << 8 | out[1], c.mjd);
            // The date check covers two of the five bytes; turning them back into text checks the
            // three time bytes too.
            char back[32] = {};
            ASSERT_EQ(TSP_TOTTimeHex2W(back, out), 0u);
            EXPECT_STREQ(back, c.text);
        }
    }
}

TEST(SiTimeEdges, OffsetsUpTo23Hours59Minutes)
{
    // Each decimal digit takes four bits, so "23:59" becomes 0x2359 and not a count of minutes.
    const struct {
        const char *text;
        u16 coded;
    } cases[] = {{"00:00", 0x0000}, {"00:59", 0x0059}, {"23:00", 0x2300}, {"23:59", 0x2359}};
    for (const auto &c : cases) {
        // No case codes to 0xFFFF, so a call that returned 0 without writing would fail.
        u16 off = 0xFFFF;
        ASSERT_EQ(TSP_TimeOffsetW2Hex(c.text, 5, &off), 0u) << c.text;
        EXPECT_EQ(off, c.coded) << c.text;
    }
}

// Every digit of a time text is checked, each group on its own, against the
// characters on both sides of 0-9; the text must hold all 19 characters.
TEST(SiTimeEdges, EachDigitGroupOfATimeText)
{
    const char *good = "2022/06/15 13:45:30";
    u8 out[5] = {};
    // The unchanged text must pass first, or the refusals below would prove nothing about the
    // changed characters.
    ASSERT_EQ(TSP_TOTTimeW2Hex(good, 19, out), 0u);
    EXPECT_EQ(TSP_TOTTimeW2Hex(good, 18, out), TSP_TIME_ERR_TEXT) << "18 characters";
    // These are the first and last digits of each group; positions 4, 7, 10, 13 and 16 hold the
    // separators.
    for (const u32 at : {0u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u}) {
        // '/' (0x2F) comes just before '0' and ':' (0x3A) just after '9', so a range check off by
        // one at either end would let one through.
        for (const char c : {'/', ':'}) {
            std::string bad = good;
            bad[at] = c;
            u8 keep[5] = {1, 2, 3, 4, 5};
            EXPECT_EQ(TSP_TOTTimeW2Hex(bad.c_str(), 19, keep), TSP_TIME_ERR_TEXT) << bad;
            EXPECT_EQ(keep[0], 1) << bad;
        }
    }
    for (const char *bad : {"/5:30", "0:_30", "05:/0", "05:3:"}) {
        u16 keep = 0x1234;
        EXPECT_EQ(TSP_TimeOffsetW2Hex(bad, 5, &keep), TSP_TIME_ERR_TEXT) << bad;
        EXPECT_EQ(keep, 0x1234) << bad;
    }
    u16 off = 0;
    EXPECT_EQ(TSP_TimeOffsetW2Hex("05:30", 4, &off), TSP_TIME_ERR_TEXT) << "4 characters";
    EXPECT_EQ(TSP_TimeOffsetW2Hex(nullptr, 5, &off), TSP_TIME_ERR_TEXT);
    EXPECT_EQ(TSP_TimeOffsetW2Hex("05:30", 5, nullptr), TSP_TIME_ERR_TEXT);
    EXPECT_EQ(TSP_TOTTimeW2Hex(nullptr, 19, out), TSP_TIME_ERR_TEXT);
    EXPECT_EQ(TSP_TOTTimeW2Hex(good, 19, nullptr), TSP_TIME_ERR_TEXT);
    char text[32];
    EXPECT_NE(TSP_TOTTimeHex2W(nullptr, out), 0u);
    EXPECT_NE(TSP_TOTTimeHex2W(text, nullptr), 0u);
    EXPECT_NE(TSP_CountryCodeHex2W(0x444555, nullptr), 0u);
    ASSERT_EQ(TSP_CountryCodeHex2W(0x00A0FF, text), 0u);
    EXPECT_STREQ(text, "00a0ff");
    // The code comes out as hex digits, not letters: 0x444555 gives "444555" and not "DEU".
    ASSERT_EQ(TSP_CountryCodeHex2W(0x444555, text), 0u);
    EXPECT_STREQ(text, "444555") << "odd bytes in every place";
    ASSERT_EQ(TSP_CountryCodeHex2W(0xFF01FF01, text), 0u);
    EXPECT_STREQ(text, "01ff01") << "the top byte is no part of it";
    // Three characters with no terminating zero: 'D' 0x44, 'E' 0x45 and 'U' 0x55 are packed with
    // the first one highest.
    const u8 deu[3] = {'D', 'E', 'U'};
    EXPECT_EQ(TSP_CountryCodeW2Hex(deu), 0x444555u);
}

}  // namespace

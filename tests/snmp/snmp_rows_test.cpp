// Trap texts: every event code of the table, the codes beside them, and the
// index flag's bit on both sides; every code-rate and modulation text.
#include "common/log_capture.h"
#include "snmp/snmp_adapters.h"
#include "snmp/snmp_baseinfo.h"
#include "snmp/snmp_mib.h"
#include "snmp/snmpd.h"
#include "web/tuner_card.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(SnmpTrapRows, EveryEventHasItsText)
{
    // Known codes fall into three runs, 16-17, 19-20 and 32-35. Each text is compared whole, so a
    // changed space or capital in the table fails its row.
    const struct {
        u32 event;
        const char *text;
    } rows[] = {
        {16, "Input channel is lock! Channel number is:"},   {17, "Input channel is unlock! Channel number is:"},
        {32, "Output channel is lock! Channel number is:"},  {33, "Output channel is unlock! Channel number is:"},
        {34, "Output BitRate is normal! Channel number is:"}, {35, "Output BitRate is overflow! Channel number is:"},
        {19, "CAM1 Descramble success!"},                     {20, "CAM1 Descramble fail!"},
    };
    for (const auto &r : rows) {
        char text[96] = {};
        ASSERT_EQ(ALARM_GetInfo(r.event, 0, text, sizeof text), 0u) << r.event;
        EXPECT_EQ(std::string(text), r.text) << r.event;
        // Bit 0x80 of the index refuses (1, the failure code); an index
        // without that bit is one like any other, however large.
        for (u32 index : {0x80u, 0xFFu, 0x180u, 0x80000080u})
            EXPECT_EQ(ALARM_GetInfo(r.event, index, text, sizeof text), 1u) << r.event << " " << index;
        // Bit 7 is clear in all four: 0x17F is 1 0111 1111 in binary, while the refused 0x180 has
        // it set. The buffer is cleared first so a text left by an earlier call cannot pass for a
        // new one.
        for (u32 index : {0x7Fu, 0x100u, 0x17Fu, 0xFFFFFF7Fu}) {
            std::memset(text, 0, sizeof text);
            EXPECT_EQ(ALARM_GetInfo(r.event, index, text, sizeof text), 0u) << r.event << " " << index;
            // A CAM event's other index names the second CAM.
            std::string want = r.text;
            // Both CAM texts start with the four characters "CAM1", so swapping those gives the
            // second CAM's text. The channel texts stay the same at a nonzero index.
            if (r.event == 19 || r.event == 20) want.replace(0, 4, "CAM2");
            EXPECT_EQ(std::string(text), want) << r.event << " " << index;
        }
    }
    // The refused codes sit right beside the known runs: 15 and 18 around 16-17, 18 and 21 around
    // 19-20, 31 and 36 around 32-35.
    for (u32 event : {0u, 15u, 18u, 21u, 31u, 36u, 255u}) {
        char text[96] = {};
        EXPECT_EQ(ALARM_GetInfo(event, 0, text, sizeof text), 1u) << event;
    }
}

TEST(SnmpBaseInfoRows, EveryCodeRateAndModulationText)
{
    struct Row {
        u32 code;
        const char *text;  // nullptr: no text
    };
    const Row dvbs[] = {{0, "1/2"}, {1, "2/3"}, {2, "3/4"}, {3, "5/6"}, {4, "7/8"}, {5, nullptr}, {255, nullptr}};
    // Fractions are compared as written, not reduced: "90/180" must not come back as "1/2". Code
    // 11 is a hole inside the range, and codes 21 and 34 share "28/45".
    const Row dvbs2[] = {{0, "1/4"}, {1, "1/3"}, {2, "2/5"}, {3, "1/2"}, {4, "3/5"}, {5, "2/3"}, {6, "3/4"}, {7, "4/5"}, {8, "5/6"}, {9, "8/9"}, {10, "9/10"}, {11, nullptr}, {12, "13/45"}, {13, "9/20"}, {14, "90/180"}, {15, "96/180"}, {16, "11/20"}, {17, "100/180"}, {18, "104/180"}, {19, "26/45"}, {20, "18/30"}, {21, "28/45"}, {22, "23/36"}, {23, "116/180"}, {24, "20/30"}, {25, "124/180"}, {26, "25/36"}, {27, "128/180"}, {28, "13/18"}, {29, "132/180"}, {30, "22/30"}, {31, "135/180"}, {32, "140/180"}, {33, "7/9"}, {34, "28/45"}, {35, "11/45"}, {36, "4/15"}, {37, "14/45"}, {38, "7/15"}, {39, "8/15"}, {40, "32/45"}, {41, nullptr}, {255, nullptr}};
    const Row modulation[] = {{0, "none"},   {1, "BPSK"},   {2, "QPSK"},    {3, "8PSK"},    {4, "16APSK"},
                              {5, "32APSK"}, {6, "64APSK"}, {7, "128APSK"}, {8, "256APSK"}, {9, nullptr}};
    // No text may be answered as a null pointer or as an empty string. The null check comes before
    // std::string is built, because building one from null is undefined.
    const auto same = [](const char *got, const char *want) {
        return want == nullptr ? got == nullptr || *got == 0 : got != nullptr && std::string(got) == want;
    };
    // The first argument picks the table, so the same code reads differently: 0 is "1/2" here and
    // "1/4" for DVB-S2.
    for (const Row &r : dvbs) EXPECT_TRUE(same(Snmp_CodeRateText(0, r.code), r.text)) << "DVB-S " << r.code;
    for (const Row &r : dvbs2) EXPECT_TRUE(same(Snmp_CodeRateText(1, r.code), r.text)) << "DVB-S2 " << r.code;
    for (const Row &r : modulation) EXPECT_TRUE(same(Snmp_ModulationText(r.code), r.text)) << r.code;
}

TEST(SnmpMibRows, AnOidIsBuiltWhenItFitsExactly)
{
    // The three arcs given end up at out[7] to out[9] behind a prefix of seven, so 10 places are
    // just enough. With 9 the answer is 0, not a shortened OID.
    oid out[10] = {};
    EXPECT_EQ(Snmp_BuildOid({8, 3, 1}, out, 10), 10u);
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[5], 1u);
    EXPECT_EQ(out[9], 1u);
    EXPECT_EQ(out[7], 8u);
    EXPECT_EQ(Snmp_BuildOid({8, 3, 1}, out, 9), 0u);
}

class SnmpAdapterRows : public testlog::LogCapture {};

TEST_F(SnmpAdapterRows, AMissingIpOutputBlockIsRefusedWithFour)
{
    EXPECT_EQ(Snmp_SetTsipOutputParams(nullptr), 4u);
    EXPECT_EQ(Count("ERROR", "WEB", "Error: Param = NULL"), 1);
}

class SnmpAdapterCard : public webtest::TunerCard {};

TEST_F(SnmpAdapterCard, ApplyingTheIpOutputBlockAnswersZero)
{
    ASSERT_NO_FATAL_FAILURE(Card(1, 0, 6, "", "JN-DVBS2CI-01"));
    // The block handed back is the one the getter returned, unchanged, so the answer concerns the
    // apply step alone.
    TsipOutputParams *block = Snmp_GetTsipOutputParams();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Snmp_SetTsipOutputParams(block), 0u);
}

}  // namespace

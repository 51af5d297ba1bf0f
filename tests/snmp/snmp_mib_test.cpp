// Registration per card type, OIDs under the enterprise arc and the module's
// conversion helpers.
#include "snmp/snmp_mib.h"

#include "board/cardtype.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The vector is built from the returned count, which is the whole plan's even when the list is too
// short, so the array must stay larger than any plan asked for here. The longest one expected
// below has 5 scalars, 2 base names and 4 tables, 11 in all.
std::vector<std::string> Plan(u32 type, bool ci01 = false, bool fta01 = false)
{
    const char *names[32];
    const size_t n = Snmp_RegistrationPlan(type, ci01, fta01, names, std::size(names));
    return std::vector<std::string>(names, names + n);
}

using V = std::vector<std::string>;
// The vectors are compared element by element, so the order here is part of what is checked, not
// just the set of names.
const V kScalars = {"camMaxBitrate", "camMaxBitrate0", "camMaxBitrate1", "autoreset1", "autoreset2"};

// Nested calls read from the outside in: With(kScalars, With(base, {x})) gives the five scalars,
// then reboot and baseInfoTable, then x.
V With(const V &head, const V &tail)
{
    V v = head;
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
}

TEST(SnmpMib, RegistrationFollowsTheTunerTypeAndTheVariants)
{
    const V base = {"reboot", "baseInfoTable"};
    const struct {
        u32 type;
        bool ci01, fta01;
        V expected;
    } cases[] = {
        {TUNER_TYPE_CAM, false, false, base},
        {TUNER_TYPE_CAM2, false, false, base},
        {TUNER_TYPE_NONE, false, false, base},  // unknown work mode of the multi-mode card
        {TUNER_TYPE_8VSB, false, false, With(base, {"atscsettingTable"})},
        {TUNER_TYPE_DVBC, false, false, With(kScalars, With(base, {"dvbcsettingTable"}))},
        {TUNER_TYPE_DVBS2, false, false, With(kScalars, With(base, {"bissSettingTable", "s2settingTable"}))},
        {TUNER_TYPE_DVBS2, true, false,
         With(kScalars, With(base, {"bissSettingTable", "s2settingTable", "ipOutputStatusTable", "ipOutputSettingsTable"}))},
        {TUNER_TYPE_DVBS2FTA, false, false, With(base, {"bissSettingTable", "s2FTAsettingTable", "ipOutputSettingsTable"})},
        {TUNER_TYPE_DVBS2FTA, false, true,
         With(base, {"bissSettingTable", "s2FTA01SettingTable", "ipOutputStatusTable", "ipOutputSettingsTable"})},
        {TUNER_TYPE_DTMB, false, false, With(kScalars, With(base, {"dtmbsettingTable"}))},
        {TUNER_TYPE_DVBTX, false, false, With(kScalars, With(base, {"dvbtsettingTable"}))},
        {TUNER_TYPE_ANNEXB, false, false, With(kScalars, With(base, {"annexBsettingTable"}))},
        {TUNER_TYPE_ISDBT, false, false, With(kScalars, With(base, {"isdbtsettingTable"}))},
        {TUNER_TYPE_ABS, false, false,
         With(kScalars, With(base, {"abscisettingTable", "ipOutputStatusTable", "ipOutputSettingsTable"}))},
    };
    for (const auto &c : cases) EXPECT_EQ(Plan(c.type, c.ci01, c.fta01), c.expected) << c.type << c.ci01 << c.fta01;
}

// A list too short for the plan takes what fits and nothing past it; the
// count is still the whole plan's.
TEST(SnmpMib, RegistrationPlanFillsOnlyWhatTheListHolds)
{
    // The letters are markers: any that survive the call show which slots were left alone.
    const char *names[4] = {"a", "b", "c", "d"};
    // Five scalars, two base names and dvbcsettingTable make 8, although only two slots are
    // offered.
    EXPECT_EQ(Snmp_RegistrationPlan(TUNER_TYPE_DVBC, false, false, names, 2), 8u);
    EXPECT_STREQ(names[0], "camMaxBitrate");
    EXPECT_STREQ(names[1], "camMaxBitrate0");
    EXPECT_STREQ(names[2], "c") << "past the list";
    EXPECT_STREQ(names[3], "d");
    EXPECT_EQ(Snmp_RegistrationPlan(TUNER_TYPE_CAM, false, false, names, 0), 2u);
    EXPECT_STREQ(names[0], "camMaxBitrate") << "nothing written into a list of none";
}

TEST(SnmpMib, EveryOidIsBuiltFromTheEnterpriseNumber)
{
    // A full OID here has ten parts, the seven of the enterprise prefix and three arcs, so twelve
    // slots leave room to spare.
    oid out[12];
    ASSERT_EQ(Snmp_BuildOid({8, 1, 1}, out, std::size(out)), SNMP_MIB_OID_LEN);
    const oid expected[] = {1, 3, 6, 1, 4, 1, 32473, 8, 1, 1};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), out));
    // The number is kept between calls and shared by the whole process, so it is put back to the
    // default below before other tests build OIDs.
    Snmp_SetEnterpriseNumber(99999);
    ASSERT_EQ(Snmp_BuildOid({8, 10, 1}, out, std::size(out)), SNMP_MIB_OID_LEN);
    EXPECT_EQ(out[6], 99999u);
    EXPECT_EQ(out[8], 10u);
    Snmp_SetEnterpriseNumber(SNMP_ENTERPRISE_DEFAULT);
    // Nine slots are one fewer than the ten needed; refusal is a length of 0, not a shortened OID.
    EXPECT_EQ(Snmp_BuildOid({8, 1, 1}, out, 9), 0u) << "too short a buffer is refused";
    EXPECT_EQ(Snmp_BuildOid({8, 1, 1}, nullptr, 12), 0u);
}

TEST(SnmpMib, RowsRunOneToNFromTheHead)
{
    // The row type is local to the test, so the helpers can rely on nothing but its members, such
    // as index and next.
    struct Row {
        long index;
        int value;
        Row *next;
    };
    Row *head = nullptr;
    Snmp_RowsBuild(&head, 4);
    std::vector<long> seen;
    for (Row *r = head; r != nullptr; r = r->next) {
        seen.push_back(r->index);
        EXPECT_EQ(r->value, 0) << "zero-filled";
    }
    EXPECT_EQ(seen, (std::vector<long>{1, 2, 3, 4}));
    // The second row, index 2, is unlinked, so the head's next must now be index 3.
    Snmp_RowRemove(&head, head->next);
    EXPECT_EQ(head->next->index, 3);
    Snmp_RowsFree(&head);
    EXPECT_EQ(head, nullptr);
    Snmp_RowsBuild(&head, 0);
    EXPECT_EQ(head, nullptr);
    // A row created later goes in at its place: a get-next stops at the
    // first row past the asked index.
    for (long i : {3, 1, 4, 2}) Snmp_RowCreate(&head, i);
    // The vector still holds the indexes of the first walk, which would otherwise precede the new
    // ones.
    seen.clear();
    for (Row *r = head; r != nullptr; r = r->next) seen.push_back(r->index);
    EXPECT_EQ(seen, (std::vector<long>{1, 2, 3, 4}));
    Snmp_RowsFree(&head);
}

TEST(SnmpMib, ConversionHelpers)
{
    EXPECT_EQ(num2char(0), '0');
    EXPECT_EQ(num2char(9), '9');
    EXPECT_EQ(num2char(10), 'a');
    EXPECT_EQ(num2char(11), 'b');
    EXPECT_EQ(num2char(15), 'f') << "the last digit";
    // 16 is the first value with no hex digit; 255 is the answer for it, outside the ASCII range.
    EXPECT_EQ(num2char(16), 255);
    u32 high = 0, low = 0;
    ASSERT_EQ(strToMac("00:1A:2B:3C:4D:5E", &high, &low), 0u);
    // The first two bytes of the text go to the high word and the last four to the low word, most
    // significant first.
    EXPECT_EQ(high, 0x001Au);
    EXPECT_EQ(low, 0x2B3C4D5Eu);
    // Success is 0 and refusal 1; five bytes are too few.
    EXPECT_EQ(strToMac("00:1A:2B:3C:4D", &high, &low), 1u);
    EXPECT_EQ(strToMac("00:1A:2B:3C:4D:5E:", &high, &low), 1u) << "nothing after the sixth byte";
    EXPECT_EQ(strToMac(nullptr, &high, &low), 1u);
    EXPECT_EQ(strToMac("00:1A:2B:3C:4D:5E", nullptr, &low), 1u);
    EXPECT_EQ(strToMac("00:1A:2B:3C:4D:5E", &high, nullptr), 1u);
    EXPECT_EQ(high, 0x001Au) << "a refused text leaves the words";
    u8 bytes[4];
    // The most significant byte comes first: 0xC0 is 192, 0xA8 is 168, 0x0A is 10 and 0x01 is 1.
    U32ToAddress(0xC0A80A01, bytes);
    EXPECT_EQ(bytes[0], 192);
    EXPECT_EQ(bytes[1], 168);
    EXPECT_EQ(bytes[2], 10);
    EXPECT_EQ(bytes[3], 1);
}

}  // namespace

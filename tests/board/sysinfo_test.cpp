// Chassis facts, slot conversion, the clock command and the web time texts.
#include "board/sysinfo.h"

#include "core/cmd.h"
#include "common/log_capture.h"
#include "common/platform_select.h"
#include "core/platform.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks the chassis facts, the slot conversion built on them, the addresses derived from
// converted slots, and the clock and web time texts. The chassis type, the slot map and its
// received mark are shared by the whole process, so QXSYS_Reset runs before and after each test. A
// conversion uses the map once it is both stored and marked received, and the fixed numbering of
// the chassis type until then. Clock commands are not judged by the real clock but read back from
// the command journal.
class SysInfoTest : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        testlog::LogCapture::SetUp();
        QXSYS_Reset();
    }

    void TearDown() override
    {
        QXSYS_Reset();
        Cmd_ClearSimResults();
        testcommon::SelectPlatform("");
        testlog::LogCapture::TearDown();
    }

    // Storing and marking are separate steps, and both are needed: a map that is stored but not
    // marked has no effect on the conversions.
    static void ReceiveMap(const std::array<u8, QXSYS_SLOT_MAP_LEN> &map)
    {
        ASSERT_EQ(QXSYS_SetSlotMap(map.data()), 0);
        QXSYS_SetSlotMapFromeBaseboard();
    }

    // The argument vectors of the journal, in order.
    static std::vector<std::vector<std::string>> Journal()
    {
        std::vector<std::vector<std::string>> out;
        std::ifstream in(Cmd_SimJournalPath());
        std::string line;
        while (std::getline(in, line)) {
            cJSON *obj = cJSON_Parse(line.c_str());
            // Not fatal, as the function returns a value. A line that does not parse then adds an
            // empty vector, because cJSON accepts a null object in the lookup, the loop and the
            // delete.
            EXPECT_NE(obj, nullptr) << line;
            std::vector<std::string> argv;
            const cJSON *arg = nullptr;
            cJSON_ArrayForEach(arg, cJSON_GetObjectItemCaseSensitive(obj, "argv"))
            {
                // The text is copied into the vector, since cJSON_Delete frees the one in the
                // tree.
                argv.emplace_back(arg->valuestring);
            }
            out.push_back(argv);
            cJSON_Delete(obj);
        }
        return out;
    }
};

TEST_F(SysInfoTest, FieldsStartAtTheirDefaultsAndAreStored)
{
    EXPECT_EQ(QXSYS_GetTqvType(), 0);
    EXPECT_EQ(QXSYS_IsSlotMapFromeBaseboard(), 0);
    EXPECT_EQ(QXSYS_GetIsRdk400(), 0);
    std::array<u8, QXSYS_SLOT_MAP_LEN> map{};
    ASSERT_EQ(QXSYS_GetSlotMap(map.data()), 0);
    std::array<u8, QXSYS_SLOT_MAP_LEN> identity{};
    // The default map takes each user slot to the hardware slot of the same number.
    std::iota(identity.begin(), identity.end(), u8{0});
    EXPECT_EQ(map, identity);

    EXPECT_EQ(QXSYS_SetSlotMap(nullptr), -1);
    EXPECT_EQ(QXSYS_GetSlotMap(nullptr), -1);
    QXSYS_SetTqvType(3);
    QXSYS_SetIsRdk400(1);
    EXPECT_EQ(QXSYS_GetTqvType(), 3);
    EXPECT_EQ(QXSYS_GetIsRdk400(), 1);
}

TEST_F(SysInfoTest, ConversionsWithoutAReceivedMap)
{
    struct Case {
        u8 type, slot, ui, hw;  // ui = HW2UI(slot), hw = UI2HW(slot)
    };
    // Each row reads one number both ways. In {1, 8, 2, 255} hardware slot 8 is user slot 2, while
    // user slot 8 does not exist in that chassis and gives 255.
    const Case cases[] = {
        {0, 8, 8, 8},   {0, 15, 15, 15}, {0, 200, 200, 200},  // type 0: unchanged
        {1, 8, 2, 255}, {1, 2, 255, 8}, {1, 10, 0, 255}, {1, 14, 6, 255},  // fixed numbering
        {1, 6, 255, 14}, {1, 16, 16, 16}, {1, 15, 255, 255},  {1, 0, 255, 10},
        {2, 11, 5, 255},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QXSYS_HWSlot2UISlot(c.type, c.slot), c.ui) << int(c.type) << "/" << int(c.slot);
        EXPECT_EQ(QXSYS_UISlot2HWSlot(c.type, c.slot), c.hw) << int(c.type) << "/" << int(c.slot);
    }
}

TEST_F(SysInfoTest, AReceivedMapWinsOverTheChassisType)
{
    // The index is the user slot and the value the hardware slot: entry 0 holds 5, so hardware
    // slot 5 becomes user slot 0. Entries 1 and 2 both hold 3, and 15 is left out, to try a
    // duplicate and a gap.
    std::array<u8, QXSYS_SLOT_MAP_LEN> map{5, 3, 3, 0, 1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16};
    // Stored but not yet marked received: the fixed numbering still holds.
    ASSERT_EQ(QXSYS_SetSlotMap(map.data()), 0);
    EXPECT_EQ(QXSYS_HWSlot2UISlot(1, 5), 255);
    QXSYS_SetSlotMapFromeBaseboard();
    EXPECT_EQ(QXSYS_IsSlotMapFromeBaseboard(), 1);
    // Type 0 would otherwise leave numbers unchanged and type 1 would use its fixed numbering;
    // with a received map both must give the same answers.
    for (u8 type : {0, 1}) {
        EXPECT_EQ(QXSYS_HWSlot2UISlot(type, 5), 0);
        EXPECT_EQ(QXSYS_HWSlot2UISlot(type, 3), 1);    // held twice: the lower user slot
        EXPECT_EQ(QXSYS_HWSlot2UISlot(type, 15), 15);  // not in the map: unchanged
        EXPECT_EQ(QXSYS_UISlot2HWSlot(type, 0), 5);
        EXPECT_EQ(QXSYS_UISlot2HWSlot(type, 16), 16);
        EXPECT_EQ(QXSYS_UISlot2HWSlot(type, 17), 17);  // beyond the map: unchanged
    }
    // Entry 0 was the one place holding 5, so after this change hardware slot 5 is no longer in
    // the map and converts to itself.
    map[0] = 9;
    ReceiveMap(map);
    EXPECT_EQ(QXSYS_HWSlot2UISlot(0, 9), 0);
    EXPECT_EQ(QXSYS_HWSlot2UISlot(0, 5), 5);
}

TEST_F(SysInfoTest, AddressesProposedForOtherSlots)
{
    struct Case {
        u32 base;
        u8 slot, type;
        u32 address;
    };
    // The last byte moves by the user slot plus one, upwards from .126 and downwards from .127.
    // User slot 2 turns .100 into .103 and .200 into .197.
    const Case fixed[] = {
        {0xC0A80164, 2, 0, 0xC0A80167},   // .100, user slot 2: .103
        {0xC0A801C8, 2, 0, 0xC0A801C5},   // .200: .197
        {0xC0A8017E, 0, 0, 0xC0A8017F},   // .126, user slot 0: .127
        {0xC0A8017F, 0, 0, 0xC0A8017E},   // .127: .126
        {0xC0A80164, 16, 0, 0xC0A80164},  // the back board: the base
        {0xC0A80164, 8, 1, 0xC0A80167},   // fixed numbering: 8 is user slot 2
        {0xC0A80164, 16, 1, 0xC0A80164},
        {0xC0A80164, 255, 0, 0},          // no user slot: no address
        {0xC0A80164, 3, 1, 0},
    };
    for (const Case &c : fixed) {
        EXPECT_EQ(IPconfig_GetFreeIP(c.base, c.slot, c.type), c.address) << int(c.slot) << "/" << int(c.type);
    }
    EXPECT_EQ(Count("INFO", "SYS", "u8CMPType 0 slot 0x2 assign IP:0xc0a80167"), 1);
    EXPECT_EQ(Count("ERROR", "SYS", "slot 3 has no user slot in chassis type 1, no address"), 1);

    // The back board's map: hardware slot 9 is user slot 5.
    std::array<u8, QXSYS_SLOT_MAP_LEN> map{};
    std::iota(map.begin(), map.end(), u8{0});
    // Swapping two entries keeps the map free of duplicates. From .100 hardware slot 9 gets 100 +
    // 5 + 1 = 106, and from .200 hardware slot 5 gets 200 - 9 - 1 = 190.
    map[5] = 9;
    map[9] = 5;
    ReceiveMap(map);
    EXPECT_EQ(IPconfig_GetFreeIP(0xC0A80164, 9, 1), 0xC0A8016Au);  // .106
    EXPECT_EQ(IPconfig_GetFreeIP(0xC0A801C8, 5, 1), 0xC0A801BEu);  // user slot 9: .190
}

TEST_F(SysInfoTest, SetSystemTimeRecordsTheDateCommandAndReportsItsResult)
{
    testcommon::SelectPlatform(SOURCE_DIR "/tests/fixtures/profiles/plain_card.json");
    const char *oldTz = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer from getenv. The pointer itself is
    // kept to tell an unset variable from an empty one when restoring.
    const std::string savedTz = oldTz != nullptr ? oldTz : "";
    setenv("TZ", "UTC", 1);
    tzset();

    EXPECT_EQ(QXSYS_SetSystemTime(86400 + 3600 + 62), 0u);
    // The value is 0x5F000000, which falls on 2020-07-04 04:05:20 UTC.
    EXPECT_EQ(QXSYS_SetSystemTime(1593835520), 0u);  // little-endian 00 00 00 5F of the serial link
    Cmd_SetSimResult("date", 1);
    EXPECT_EQ(QXSYS_SetSystemTime(0), 1u);  // the failure is passed on, never success
    Cmd_SetSimResult("date", CMD_TIMED_OUT);
    EXPECT_NE(QXSYS_SetSystemTime(0), 0u);
    EXPECT_EQ(Count("ERROR", "SYS", "date -s 1970-01-01 00:00:00 failed: 1"), 1);

    const std::vector<std::vector<std::string>> expected = {
        {"date", "-s", "1970-01-02 01:01:02"},
        {"date", "-s", "2020-07-04 04:05:20"},
        {"date", "-s", "1970-01-01 00:00:00"},
        {"date", "-s", "1970-01-01 00:00:00"},
    };
    // The two failed calls are in the journal as well, since a command is recorded whatever its
    // result.
    EXPECT_EQ(Journal(), expected);

    // Local calendar time, as the card's clock runs.
    setenv("TZ", "UTC-2", 1);
    tzset();
    std::array<char, 32> text{};
    ASSERT_TRUE(QXSYS_FormatSetTime(0, text.data(), text.size()));
    EXPECT_STREQ(text.data(), "1970-01-01 02:00:00");
    // The text has 19 characters and needs a twentieth byte for its zero.
    EXPECT_FALSE(QXSYS_FormatSetTime(0, text.data(), 19));  // would be cut

    if (oldTz != nullptr) {
        setenv("TZ", savedTz.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST_F(SysInfoTest, WebTimeTexts)
{
    std::array<char, 64> buf{};
    EXPECT_EQ(QXSYS_GetSystemTimeWebFormat(nullptr, 64), 4u);
    EXPECT_EQ(QXSYS_GetSystemTimeWebFormat(buf.data(), 24), 4u);
    // 25 bytes is the least size accepted, although the text and its zero take 23. The time is the
    // current one, so its form is checked and not its value.
    ASSERT_EQ(QXSYS_GetSystemTimeWebFormat(buf.data(), 25), 0u);
    EXPECT_EQ(std::string(buf.data()).size(), 22u);
    EXPECT_TRUE(std::regex_match(buf.data(), std::regex(R"(\d{8}T\d\d:\d\d:\d\d\+0000)"))) << buf.data();

    // Run time: one day, two hours and three seconds.
    EXPECT_EQ(QXSYS_GetSystemRunTimeWebFormat(buf.data(), 24), 4u);
    // The size is checked before the file is read: 24 bytes gives 4 even with no uptime file, and
    // 25 bytes gets as far as the missing file and gives 1.
    EXPECT_EQ(QXSYS_GetSystemRunTimeWebFormat(buf.data(), 25), 1u);  // no uptime file yet
    fs::create_directories(Path_Resolve("/proc"));
    // 86400 + 7200 + 3 = 93603 seconds; the fraction is dropped, and the days fill the eight
    // digits where the web format has its date.
    std::ofstream(Path_Resolve("/proc/uptime")) << "93603.97 1000.00\n";
    ASSERT_EQ(QXSYS_GetSystemRunTimeWebFormat(buf.data(), 25), 0u);
    EXPECT_STREQ(buf.data(), "00000001T02:00:03+0000");
    std::ofstream(Path_Resolve("/proc/uptime")) << "garbage\n";
    EXPECT_EQ(QXSYS_GetSystemRunTimeWebFormat(buf.data(), 25), 1u);
}

}  // namespace

// Status record, the figures of the reports and the temperature report.
#include "board/cardtype.h"
#include "board/param.h"
#include "board/resource.h"
#include "board/status.h"
#include "common/log_capture.h"
#include "common/sim_card.h"
#include "core/cmd.h"
#include "core/log.h"
#include "core/platform.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"
#include "sim/sysfs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks the card's status record, the XADC and CPU figures and the temperature report against a
// simulated card. Card() writes a profile, loads it, fills the four tuner selection files and then
// runs the type check, so a test that needs a card calls it before the Status functions. Log lines
// are counted per test, with Clear() dropping earlier ones where a count must cover the next step
// alone. The installed sender and the IP-request flag live outside the fixture, so TearDown puts
// both back.
class StatusTest : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        testlog::LogCapture::SetUp();
        fs::create_directories(Path_Resolve("/ombrix_data"));
        Tuner_ResetTypeState();
    }

    void TearDown() override
    {
        Status_SetLinkSender(nullptr);
        Status_SetIPReqflag(0);
        Tuner_ResetTypeState();
        testlog::LogCapture::TearDown();
    }

    void Card(u32 boardValue, u32 slot = 3)
    {
        const fs::path profile = root_ / "profile.json";
        std::ofstream(profile) << "{\"card\": {\"slot\": " << slot << ", \"board_value\": " << boardValue << "}}";
        // A failed load ends Card() but not the test that called it, since a fatal assertion
        // returns from its own function only.
        ASSERT_NO_FATAL_FAILURE(testcommon::LoadSimCard(profile));
        for (const char *f : {TUNER_SELECT_FILE, TUNER_SELECT_TX_FILE, TUNER_SELECT_DVBC01_FILE,
                              TUNER_SELECT_CAM_FILE}) {
            const u32 zero = f == TUNER_SELECT_DVBC01_FILE ? 6 : f == TUNER_SELECT_CAM_FILE ? 9 : 0;
            PARAM_WriteFile(f, &zero, sizeof(zero));
        }
        Tuner_checkType();
    }
};

TEST_F(StatusTest, SlotNumbers)
{
    Card(1, 5);
    Status_Init();
    EXPECT_EQ(Status_GetSlotID(), 5);
    EXPECT_EQ(Status_GetSubBoardPlugStatus(), 0);

    // 16 is the back board's entry of the chassis tables: never this card's.
    SimFpga_Poke(SIM_FPGA_REG_SLOT, 16);
    Clear();
    Status_Init();
    EXPECT_EQ(Status_GetSlotID(), 0);
    EXPECT_EQ(Count("ERROR", "SYS", "SlotID 16 out of range"), 1);
    // The ID is 0 already, so this shows that 200 is not stored, not whether a refused value
    // resets the ID.
    Status_SetSlotID(200);
    EXPECT_EQ(Status_GetSlotID(), 0);
    Status_SetSlotID(15);
    EXPECT_EQ(Status_GetSlotID(), 15);

    // Bit n stands for slot n: 0x8005 has bits 0, 2 and 15 set, so slot 1 reads as absent. Slot 16
    // lies past the mask and gives 0 with an error.
    Status_SetSubBoardPlugStatus(0x8005);
    EXPECT_EQ(Status_GetSubBoardIPCommflag(), 0x8005);
    EXPECT_EQ(Status_CheckSubBoardPlugExist(0), 1);
    EXPECT_EQ(Status_CheckSubBoardPlugExist(1), 0);
    EXPECT_EQ(Status_CheckSubBoardPlugExist(15), 1);
    Clear();
    EXPECT_EQ(Status_CheckSubBoardPlugExist(16), 0);
    EXPECT_EQ(Count("ERROR", "SYS", "SlotID out of range"), 1);
}

// raw x 503.975 / 4096 - 273.15, truncated, never below 0; the rows sit on
// both sides of whole degrees (values worked out in exact fractions).
TEST_F(StatusTest, XadcRawToWholeDegrees)
{
    // Raw 2285 gives 7.998 and must stay 7, where rounding would give 8; raw 2219 gives about
    // -0.12 and is held at 0.
    const struct {
        u32 raw, degrees;
    } rows[] = {
        {0, 0},     {2219, 0},  {2220, 0},  {2221, 0},  {2285, 7},  {2286, 8},   {2500, 34},
        {2788, 69}, {2789, 70}, {2821, 73}, {2822, 74}, {4095, 230},
    };
    for (const auto &r : rows) EXPECT_EQ(Status_TemperatureFromRaw(r.raw), r.degrees) << r.raw;
}

TEST_F(StatusTest, TemperatureCpuAndSystemInfo)
{
    EXPECT_EQ(Status_TemperatureFromRaw(2500), 34u);
    EXPECT_EQ(Status_TemperatureFromRaw(0), 0u);
    Card(1);
    // The simulated value is in thousandths of a degree, so 45000 reads as 45. Once the file is
    // gone the reading is 0 with an error.
    SimSysfs_SetTemperature(45000);
    EXPECT_EQ(Status_GetZynqTemperatureByXADC(), 45u);
    fs::remove(Path_Resolve(SIM_TEMPERATURE_PATH));
    EXPECT_EQ(Status_GetZynqTemperatureByXADC(), 0u);
    EXPECT_EQ(Count("ERROR", "SYS", "call popen failed"), 1);

    CpuOccupy_st a{"cpu", 100, 0, 100, 800, 0, 0, 0};
    CpuOccupy_st b{"cpu", 150, 0, 150, 900, 0, 0, 0};
    // The fields add up to 1000 and then 1200, and the idle field grows by 100, so 100 of 200
    // ticks were busy: 50 percent. Two equal samples have no ticks between them and must give 0,
    // not a division by zero.
    EXPECT_DOUBLE_EQ(Status_CalculateCpuUsage(&a, &b), 50.0);
    EXPECT_DOUBLE_EQ(Status_CalculateCpuUsage(&a, &a), 0.0);

    std::ofstream(Path_Resolve("/proc/stat")) << "cpu  11 2 33 44 5 6 7 0 0 0\ncpu0 1 1 1 1 1 1 1\n";
    CpuOccupy_st s{};
    Status_get_cpuoccupy(&s);
    EXPECT_STREQ(s.name, "cpu");
    EXPECT_EQ(s.user, 11u);
    EXPECT_EQ(s.softirq, 7u);
    fs::remove(Path_Resolve("/proc/stat"));
    Status_get_cpuoccupy(&s);
    EXPECT_EQ(s.user, 11u);  // left as it was
    EXPECT_EQ(Count("ERROR", "WEB", "open file err /proc/stat"), 1);

    u8 info[STATUS_SYSINFO_LEN];
    // The fill makes a byte the builder leaves unwritten show up as 0xAA in the zero check from
    // byte 17 on.
    std::memset(info, 0xAA, sizeof(info));
    Status_BuildSystemInfo(info, 12.5);
    double cpu = 0;
    // Copied out, because a byte array need not be aligned for a double.
    std::memcpy(&cpu, info + 8, sizeof(cpu));
    EXPECT_DOUBLE_EQ(cpu, 12.5);
    EXPECT_LE(info[0] | info[1] << 8, 100);
    EXPECT_EQ(info[16], FPGA_GetPortNumber());
    for (u32 i = 17; i < STATUS_SYSINFO_LEN; ++i) {
        EXPECT_EQ(info[i], 0) << i;
    }
    // Without the IP-request flag nothing is sent.
    EXPECT_EQ(Status_SendTemperature(40), 0u);
}

struct SentData {
    int calls = 0;
    u32 address = 0;
    u16 command = 0;
    std::vector<u8> data;
};
// Global because RecordSend has no parameter that could carry a context. Counts add up across
// calls, so the test starts by assigning a fresh record.
SentData g_sent;

u32 RecordSend(u32 address, u16 command, const u8 *data, u32 length)
{
    ++g_sent.calls;
    g_sent.address = address;
    g_sent.command = command;
    // Copies the bytes, so the record does not depend on the sender's buffer after the call.
    g_sent.data.assign(data, data + length);
    // Differs from the 0 of an unsent report, which lets the test see that the link's own result
    // is handed back.
    return 7;
}

TEST_F(StatusTest, TemperatureGoesToTheBackBoardOverTheInstalledLink)
{
    g_sent = SentData{};
    Resource_Reset();
    Resource_setBackBoardIpAddr(0x7F00000A);
    Status_SetLinkSender(RecordSend);
    Status_SetIPReqflag(0);
    EXPECT_EQ(Status_SendTemperature(40), 0u);
    EXPECT_EQ(g_sent.calls, 0) << "not before this card has its addresses";

    Status_SetIPReqflag(1);
    EXPECT_EQ(Status_SendTemperature(41), 7u) << "the link's result";
    EXPECT_EQ(g_sent.calls, 1);
    EXPECT_EQ(g_sent.address, 0x7F00000Au);
    EXPECT_EQ(g_sent.command, 3850);
    EXPECT_EQ(g_sent.data, (std::vector<u8>{41}));

    // No link: the reading is dropped, and said so.
    Status_SetLinkSender(nullptr);
    // The message about the dropped reading is a DEBUG line, so the level is raised before the
    // call. The flag is still 1 here, which leaves the missing link as the reason.
    log_SetLevel("DEBUG", 1);
    Clear();
    EXPECT_EQ(Status_SendTemperature(42), 0u);
    EXPECT_EQ(g_sent.calls, 1);
    EXPECT_EQ(Count("DEBUG", "SYS", "no chassis link installed: temperature 42 not reported"), 1);
    Resource_Reset();
}

TEST_F(StatusTest, SetSystemTimeGoesThroughTheCommandRunner)
{
    Card(1);
    setenv("TZ", "UTC", 1);
    tzset();
    // One day, one hour and 62 seconds after the epoch is 1970-01-02 01:01:02 in UTC; the zone is
    // fixed above because the text is checked literally.
    EXPECT_EQ(Status_SetSystemTime(86400 + 3600 + 62), 0);
    std::ifstream in(Cmd_SimJournalPath());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("1970-01-02 01:01:02"), std::string::npos) << text.str();
}

}  // namespace

// Scan state and scan settings commands, and the FPGA monitor marker.
#include "web/web_input.h"

#include "core/platform.h"
#include "scan/scanreq.h"
#include "web/tuner_card.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using webtest::Code;
using webtest::Command;
using webtest::Data;
using webtest::Number;

constexpr const char *kToken = R"({"token": "t"})";

class WebScan : public webtest::TunerCard {
protected:
    void SetUp() override
    {
        TunerCard::SetUp();
        ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
        for (u8 c = 0; c < SCAN_CHANNELS; ++c) ScanCount[c] = 0;
    }
    static int Saves() { return Count("INFO", "PARAM", "CI_param.json"); }
};

TEST_F(WebScan, OneChannelAndAllChannels)
{
    ASSERT_NO_FATAL_FAILURE(Counts(2, 4, 0));
    ScanCount[3] = 1;
    auto reply = Command("GetOneChannelScanStatus.w", R"({"token": "t", "port": 1, "channel": 1})");
    ASSERT_EQ(Code(reply), 0);
    EXPECT_EQ(Number(Data(reply), "status"), 1);
    EXPECT_EQ(Number(Data(Command("GetOneChannelScanStatus.w", R"({"token": "t", "port": 1, "channel": 0})")),
                     "status"),
              0);
    // Used as sent: port 3 channel 2 is channel 8, beyond the scan states.
    EXPECT_EQ(Number(Data(Command("GetOneChannelScanStatus.w", R"({"token": "t", "port": 3, "channel": 2})")),
                     "status"),
              4);
    EXPECT_EQ(Number(Data(Command("GetOneChannelScanStatus.w",
                                  R"({"token": "t", "port": 0, "channel": 4294967296})")),
                     "status"),
              4);
    EXPECT_EQ(Code(Command("GetOneChannelScanStatus.w", R"({"token": "t", "port": "1", "channel": 1})")), 774);

    EXPECT_EQ(Number(Data(Command("GetAllChannelScanStatus.w", kToken)), "status"), 1);
    ScanCount[0] = 2;
    ScanCount[1] = 1;
    EXPECT_EQ(Number(Data(Command("GetAllChannelScanStatus.w", kToken)), "status"), 2);
    ScanCount[0] = 0;
    ScanCount[2] = 2;
    EXPECT_EQ(Number(Data(Command("GetAllChannelScanStatus.w", kToken)), "status"), 1) << "the first one counts";
    for (u8 c = 0; c < SCAN_CHANNELS; ++c) ScanCount[c] = 0;
    EXPECT_EQ(Number(Data(Command("GetAllChannelScanStatus.w", kToken)), "status"), 0);
    EXPECT_EQ(Web_getOneChanScanStatus(8), 4u);
    EXPECT_EQ(Web_getOneChanScanStatus(256 + 2), 4u) << "no wrap into channel 2";
}

TEST_F(WebScan, SettingsAreClampedAndSavedOnlyOnChange)
{
    Web_SetScanTime(1000);
    Web_SetSiTableScanTime(5000);
    Clear();
    Web_SetScanTime(500);
    EXPECT_EQ(Web_GetScanTime(), 1000u);
    Web_SetScanTime(200000);
    EXPECT_EQ(Web_GetScanTime(), 120000u);
    EXPECT_EQ(Count("INFO", "WEB", "Set scan time, value: 200000"), 1);
    Web_SetSiTableScanTime(1);
    EXPECT_EQ(Web_GetSiTableScanTime(), 5000u);
    Clear();
    Web_SetScanTime(3000);
    Web_SetScanTime(3000);
    EXPECT_EQ(Saves(), 1);
    Web_SetSearchType(7);
    EXPECT_EQ(Web_GetSearchType(), 7u);
    Web_SetSearchType(0);

    ASSERT_EQ(Code(Command("SetScanStandard.w", R"({"token": "t", "ScanStandard": 257})")), 0);
    EXPECT_EQ(Web_GetScanStandard(), 1u);
    EXPECT_EQ(Number(Data(Command("GetScanStandard.w", kToken)), "ScanStandard"), 1);
    EXPECT_EQ(Count("INFO", "WEB", "WEB: SetScanStandard > Flag > Apply"), 1);
    ASSERT_EQ(Code(Command("SetScanStandard.w", R"({"token": "t", "ScanStandard": 0})")), 0);

    ASSERT_EQ(Code(Command("SetAutoScanEnable.w", R"({"token": "t", "autoScanEnable": false})")), 0);
    EXPECT_EQ(Number(Data(Command("GetAutoScanEnable.w", kToken)), "autoScanEnable"), 0);
    ASSERT_EQ(Code(Command("SetAutoScanEnable.w", R"({"token": "t", "autoScanEnable": 513})")), 0);
    EXPECT_EQ(Web_GetAutoScanFlag(), 1u);
    EXPECT_EQ(Code(Command("SetAutoScanEnable.w", kToken)), 774);
    EXPECT_EQ(Code(Command("SetScanStandard.w", kToken)), 774);
}

TEST_F(WebScan, FpgaMonitorMarker)
{
    const std::string path = Path_Resolve(WEB_FPGA_DEBUG_FILE);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::remove(path);
    u8 flag = 9;
    EXPECT_EQ(Web_GetFPGAMonitorFlag(&flag), -1);
    EXPECT_EQ(flag, 0);
    Web_SetFPGAMonitorFlag(0x100);  // low 8 bits: off
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(Count("ERROR", "FPGA", "Delete file"), 0) << "removing an absent marker is no error";
    Web_SetFPGAMonitorFlag(1);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(Count("INFO", "FPGA", "creat file [/tmp/fpga.debug] success"), 1);
    EXPECT_EQ(Web_GetFPGAMonitorFlag(&flag), 0);
    EXPECT_EQ(flag, 1);
    Web_SetFPGAMonitorFlag(0);
    EXPECT_FALSE(std::filesystem::exists(path));

    // A planted link is not followed.
    const std::string target = path + ".target";
    std::filesystem::remove(target);
    std::filesystem::create_symlink(target, path);
    Web_SetFPGAMonitorFlag(1);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(Count("ERROR", "FPGA", "creat file [/tmp/fpga.debug] failed"), 1);
    Web_SetFPGAMonitorFlag(0);
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(path)));
}

}  // namespace

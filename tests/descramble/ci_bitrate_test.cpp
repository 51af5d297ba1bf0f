// CI settings setters and the CAM maximum bit-rate: dividers, "ci.config",
// and the input rate shaper of the CAM cards.
#include "board/cardtype.h"
#include "board/param.h"
#include "common/log_capture.h"
#include "common/sim_card.h"
#include "core/platform.h"
#include "descramble/ci_bitrate.h"
#include "descramble/ci_manager.h"
#include "descramble/ci_param.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class CiBitrateTest : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override
    {
        root = testcommon::MakeProcessRoot("ci_bitrate_test");
        testlog::StartCustomOnly();
        Card(1, 0);
        u32MaxBitrate[0] = u32MaxBitrate[1] = CAM_MAX_BITRATE_DEFAULT;
        PARAM_RemoveFile(CI_BITRATE_FILE);
        PARAM_RemoveFile(CI_PARAM_FILE);
    }

    void TearDown() override
    {
        // The settings live in the module, not in the root folder.
        u32MaxBitrate[0] = u32MaxBitrate[1] = CAM_MAX_BITRATE_DEFAULT;
        QXCI_parameterInit();
        Tuner_ResetTypeState();
        testlog::RestoreCustomOutput();
        log_DeInit();
        Log_LogCrtlInit();
    }

    // boardValue 7 is the CAM card; camType picks its variant (8 or 9).
    void Card(u32 boardValue, u32 camType)
    {
        const fs::path profile = root / "profile.json";
        std::ofstream(profile) << "{\"card\": {\"slot\": 3, \"board_value\": " << boardValue << "}}";
        ASSERT_NO_FATAL_FAILURE(testcommon::LoadSimCard(profile));
        const u32 zero = 0;
        PARAM_WriteFile(TUNER_SELECT_FILE, &zero, sizeof(zero));
        PARAM_WriteFile(TUNER_SELECT_CAM_FILE, &camType, sizeof(camType));
        Tuner_ResetTypeState();
        Tuner_checkType();
    }

    std::vector<u8> ConfigFile()
    {
        std::ifstream f(Path_Resolve(CI_BITRATE_FILE), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }

    static u32 Reg(u32 n)
    {
        u32 v = 0;
        FPGA_REG_Read(n, &v);
        return v;
    }
};

TEST_F(CiBitrateTest, SettingsBecomeDividersAndTheFile)
{
    struct Case {
        u8 cam;
        u32 setting;
        u32 reg;
        u32 divider;
        u32 readBack;
    };
    const Case cases[] = {
        {0, 0, 779, 23, 0}, {0, 8, 779, 8, 8}, {1, 5, 795, 11, 5}, {0, 9, 779, 15, 3}, {1, 100, 795, 15, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        ASSERT_EQ(TSMUX_CI_SetMaxBitrate(c.cam, c.setting), 0u);
        EXPECT_EQ(Reg(c.reg), c.divider);
        EXPECT_EQ(u32MaxBitrate[c.cam], c.setting);  // stored unchanged
        const std::vector<u8> f = ConfigFile();
        ASSERT_EQ(f.size(), 8u);
        EXPECT_EQ(f[4u * c.cam], c.setting & 0xFF);
        EXPECT_EQ(TSMUX_CI_GetMaxBitrate(c.cam), c.readBack);
    }
    EXPECT_EQ(TSMUX_CI_SetMaxBitrate(2, 1), 4u);
    // A divider the table does not know is taken back to setting 3.
    FPGA_setCiClk(0, 13);
    EXPECT_EQ(TSMUX_CI_GetMaxBitrate(0), 3u);
    EXPECT_EQ(Reg(779), 15u);
    EXPECT_EQ(u32MaxBitrate[0], 3u);
}

TEST_F(CiBitrateTest, EveryRowOfTheTable)
{
    struct Row {
        u32 setting;
        u32 divider;
        u32 constRate;
    };
    const Row rows[] = {
        {0, 23, 45}, {1, 20, 52}, {2, 16, 61}, {3, 15, 70}, {4, 12, 78},
        {5, 11, 96}, {6, 10, 106}, {7, 9, 118}, {8, 8, 132},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.setting);
        ASSERT_EQ(TSMUX_CI_SetMaxBitrate(1, r.setting), 0u);
        EXPECT_EQ(Reg(795), r.divider);
        EXPECT_EQ(TSMUX_CI_GetMaxBitrate(1), r.setting);
        EXPECT_EQ(QXCI_GetMaxConstRate(2), r.constRate);  // any port but 0 follows CAM 1
    }
    // A divider outside the table: setting 3 is written back and its rate given.
    FPGA_setCiClk(0, 14);
    EXPECT_EQ(QXCI_GetMaxConstRate(0), 70u);
    EXPECT_EQ(Reg(779), 15u);
}

TEST_F(CiBitrateTest, StartUpLoadsTheFile)
{
    FPGA_setCiClk(0, 9);
    EXPECT_EQ(QXCI_CIMaxBitrateInit(), 1u);  // missing: clocks stay
    EXPECT_EQ(Reg(779), 9u);
    const u8 shortFile[4] = {6, 0, 0, 0};
    ASSERT_EQ(PARAM_WriteFile(CI_BITRATE_FILE, shortFile, sizeof(shortFile)), 0u);
    EXPECT_EQ(QXCI_CIMaxBitrateInit(), 0u);
    EXPECT_EQ(Reg(779), 10u);
    EXPECT_EQ(Reg(795), 15u);  // the part not read is setting 3
    EXPECT_EQ(ConfigFile(), (std::vector<u8>{6, 0, 0, 0, 3, 0, 0, 0}));
    QXCI_CAMMaxBitrateDefault();
    EXPECT_EQ(ConfigFile(), (std::vector<u8>{3, 0, 0, 0, 3, 0, 0, 0}));
}

// Settings 0 to 8: 8 is taken, 9 in either half refuses the file and the
// built-in 3 replaces both, in the FPGA and in the file.
TEST_F(CiBitrateTest, AFileWithASettingAboveEightIsRefused)
{
    const u8 highest[8] = {8, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(PARAM_WriteFile(CI_BITRATE_FILE, highest, sizeof(highest)), 0u);
    EXPECT_EQ(QXCI_CIMaxBitrateInit(), 0u);
    EXPECT_EQ(TSMUX_CI_GetMaxBitrate(0), 8u);
    EXPECT_EQ(TSMUX_CI_GetMaxBitrate(1), 0u);
    EXPECT_EQ(ConfigFile(), (std::vector<u8>(highest, highest + 8)));
    for (const std::vector<u8> &bad : {std::vector<u8>{9, 0, 0, 0, 0, 0, 0, 0}, std::vector<u8>{0, 0, 0, 0, 9, 0, 0, 0},
                                       std::vector<u8>{0, 0, 0, 0, 0, 0, 0, 1}}) {
        ASSERT_EQ(PARAM_WriteFile(CI_BITRATE_FILE, bad.data(), 8), 0u);
        EXPECT_EQ(QXCI_CIMaxBitrateInit(), 0u);
        EXPECT_EQ(TSMUX_CI_GetMaxBitrate(0), 3u);
        EXPECT_EQ(TSMUX_CI_GetMaxBitrate(1), 3u);
        EXPECT_EQ(ConfigFile(), (std::vector<u8>{3, 0, 0, 0, 3, 0, 0, 0}));
    }
}

TEST_F(CiBitrateTest, RateShaperOnCamCardsOnly)
{
    struct Case {
        u32 board;
        u32 camType;
        bool shaped;
    };
    for (const Case &c : {Case{1, 0, false}, Case{7, 8, true}, Case{7, 9, true}}) {
        SCOPED_TRACE(c.camType);
        Card(c.board, c.camType);
        TSMUX_CI_SetMaxBitrate(1, 3);
        const u64 mark = SimFpga_JournalMark();
        TSMUX_CI_SetMaxBitrate(0, 7);
        const auto writes = SimFpga_WritesSince(mark);
        const auto n1078 = std::count_if(writes.begin(), writes.end(), [](const SimFpgaWrite_st &w) { return w.reg == 1078; });
        if (!c.shaped) {
            EXPECT_EQ(n1078, 0);
            continue;
        }
        EXPECT_EQ(static_cast<u32>(n1078), FPGA_GetPortNumber());
        // Port 0 follows CAM 0 (setting 7: 118 Mbit/s), the others CAM 1 (setting 3: 70).
        std::vector<u32> rates;
        for (const auto &w : writes)
            if (w.reg == 1078) rates.push_back(w.value);
        EXPECT_EQ(rates[0], 0xF8000000u | static_cast<u32>(40608.0 / 118 * 5 * 7));
        EXPECT_EQ(rates[1], 0xF8000000u | static_cast<u32>(40608.0 / 70 * 5 * 7));
    }
}

// The module monitor's period: 300 ms, 500 ms on the ABS-S CI card.
TEST_F(CiBitrateTest, MonitorPeriodByCard)
{
    EXPECT_EQ(QXCI_MonitorPeriodUs(), 300000u);
    Card(6, 0);
    ASSERT_EQ(Tuner_IsABSCI(), 1);
    EXPECT_EQ(QXCI_MonitorPeriodUs(), 500000u);
}

TEST_F(CiBitrateTest, ResetLimitsAndAutoResetFlags)
{
    QXCI_CIparmSetMaxResetNumber(300, 2);
    EXPECT_EQ(QXCI_CIparmGetMaxResetNumber(0), 44);
    EXPECT_EQ(QXCI_CIparmGetMaxResetNumber(1), 2);

    QXCI_CIparmSetAutoReset(1, 0);
    g_u16ResetCount[0] = 5;
    g_u16ResetCount[1] = 6;
    QXCI_CIparmSetAutoReset(1, 0);  // the same flags: the counts stay
    EXPECT_EQ(QXCI_CIparmGetResetCount(0), 5);
    EXPECT_EQ(QXCI_CIparmGetResetCount(1), 6);
    QXCI_CIparmSetAutoReset(1, 1);  // only CAM 1 changed
    EXPECT_EQ(QXCI_CIparmGetResetCount(0), 5);
    EXPECT_EQ(QXCI_CIparmGetResetCount(1), 0);
    EXPECT_EQ(QXCI_GetAutoResetFlag(1), 1);
    QXCI_CIparmSetMaxResetNumber(44, 3);  // 300 again in its low byte, CAM 1 changed
    EXPECT_EQ(QXCI_CIparmGetResetCount(0), 5);

    QXCI_SetCatAutoUpdateTime(60, 0xFFFF);
    QXCI_SetCatAutoUpdate(1, 0);
    QXCI_CIparmSet(1, 0);
    QXCI_SetCopytCaDescriptorFlag(1);
    // Every setter saved the whole file: it reads back the same.
    g_u16CatAutoUpdateTime[0] = 0;
    CIparm.CApmtVerUse = 7;
    ASSERT_EQ(QXCI_restoreCIparam(), 0u);
    EXPECT_EQ(QXCI_GetCatAutoUpdateTime(0), 60);
    EXPECT_EQ(QXCI_GetCatAutoUpdateTime(1), 0xFFFF);
    EXPECT_EQ(QXCI_GetCatAutoUpdate(0), 1);
    EXPECT_EQ(QXCI_getCAPMTverUse(), 0u);
    EXPECT_EQ(QXCI_getReconstructCAdescFlag(), 1u);
    EXPECT_EQ(QXCI_GetCopyCaDescriptorFlag(), 1);
    EXPECT_EQ(QXCI_CIparmGetMaxResetNumber(1), 3);
    QXCI_parameterInit();
}

}  // namespace

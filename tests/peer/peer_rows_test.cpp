// Upgrade: every row of the hardware minimum table, both columns, one
// version below each minimum and the minimum itself.
#include "peer/upgrade.h"

#include "common/log_capture.h"
#include "common/platform_select.h"
#include "core/platform.h"
#include "devices/phy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Packs three numbers into one integer, a byte each for the last two, so versions compare as plain
// numbers: V(1, 4, 41) is 65536 + 1024 + 41 = 0x010429.
constexpr u32 V(u32 big, u32 mid, u32 min) { return big * 65536 + mid * 256 + min; }

class UpgradeMinimumTest : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the steps below build on root_ and resolved paths.
        testlog::LogCapture::SetUp();
        for (const char *dir : {"/ombrix_data", "/ombrix_app/app"}) fs::create_directories(Path_Resolve(dir));
        const fs::path profile = root_ / "profile.json";
        std::ofstream(profile) << R"({"card": {"slot": 3}})";
        testcommon::SelectPlatform(profile.string());
        // The PHY kind is shared state that the tests overwrite, so it is kept here and put back
        // in TearDown.
        savedPhy_ = Phy_GetPhyParams()->chipKind;
        upgrade_Reset();
    }
    void TearDown() override
    {
        upgrade_Reset();
        Phy_GetPhyParams()->chipKind = savedPhy_;
        testcommon::SelectPlatform("");
        testlog::LogCapture::TearDown();
    }
    // Replaces the NAND id file with the given text; a null pointer leaves no file at all.
    static void Nand(const char *text)
    {
        const std::string path = Path_Resolve(UPGRADE_NAND_ID_FILE);
        fs::remove(path);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a check reads it.
        if (text != nullptr) std::ofstream(path) << text;
    }
    u32 savedPhy_ = 0;
};

struct Row {
    u32 board;
    u32 phyMin;   // 0: none
    u32 nandMin;  // 0: none
};
// Boards 17 to 24 plus numbers outside that range (0, 16, 25, 255), which must pass with no
// minimum, as 22 does.
const Row kMinimums[] = {
    {17, V(1, 4, 41), V(1, 6, 12)}, {18, 0, V(1, 6, 1)},          {19, V(1, 4, 10), V(1, 6, 2)},
    {20, V(1, 4, 12), V(1, 6, 9)},  {21, V(1, 4, 25), V(1, 6, 6)}, {22, 0, 0},
    {23, V(1, 0, 8), V(1, 6, 8)},   {24, 0, V(1, 6, 2)},           {16, 0, 0},
    {25, 0, 0},                     {0, 0, 0},                     {255, 0, 0},
};

// One rule alone, as the other leaves it: a YT8521 PHY and no NAND file, or
// another PHY and a NAND maker other than 0x2C.
void CheckColumn(const Row &r, u32 min, bool phy)
{
    SCOPED_TRACE(std::string(phy ? "PHY " : "NAND ") + std::to_string(r.board));
    // Without a minimum even 0.0.1 must pass. This case returns early because min - 1 would wrap
    // round to 0xFFFFFFFF.
    if (min == 0) {
        upgrade_Reset();
        EXPECT_EQ(upgrade_CheckCompatibility(r.board, V(0, 0, 1)), 0u);
        EXPECT_EQ(upgrade_GetProgress().u32MinVersion, 0u);
        return;
    }
    upgrade_Reset();
    // No minimum ends in 0, so subtracting one lowers only the last number: 1.6.12 gives 1.6.11.
    EXPECT_EQ(upgrade_CheckCompatibility(r.board, min - 1), 2568u);
    EXPECT_EQ(upgrade_GetProgress().u32MinVersion, min);
    // Starts afresh, so the minimum recorded by the refusal above cannot be taken for this call's.
    upgrade_Reset();
    EXPECT_EQ(upgrade_CheckCompatibility(r.board, min), 0u);
    EXPECT_EQ(upgrade_GetProgress().u32MinVersion, 0u);
}

TEST_F(UpgradeMinimumTest, PhyColumn)
{
    Phy_GetPhyParams()->chipKind = PHY_KIND_YT8521;
    Nand(nullptr);
    for (const Row &r : kMinimums) CheckColumn(r, r.phyMin, true);
}

TEST_F(UpgradeMinimumTest, NandColumn)
{
    Phy_GetPhyParams()->chipKind = PHY_KIND_88E1111;
    Nand("0x01\n");
    for (const Row &r : kMinimums) CheckColumn(r, r.nandMin, false);
    // The maker 0x2C has no minimum; 0x2D has.
    Nand("0x2C\n");
    // Version 1.0.0 is far below board 17's NAND minimum of 1.6.12, so only the maker decides the
    // result.
    EXPECT_EQ(upgrade_CheckCompatibility(17, V(1, 0, 0)), 0u);
    Nand("0x2D\n");
    EXPECT_EQ(upgrade_CheckCompatibility(17, V(1, 0, 0)), 2568u);
}

TEST_F(UpgradeMinimumTest, MinimumMessageNamesTheVersion)
{
    Phy_GetPhyParams()->chipKind = PHY_KIND_YT8521;
    Nand(nullptr);
    // One below board 21's PHY minimum of 1.4.25, which the log must spell out in decimal.
    EXPECT_EQ(upgrade_CheckCompatibility(21, V(1, 4, 24)), 2568u);
    const auto lines = Lines();
    bool found = false;
    for (const auto &l : lines) found = found || l.text.find("Upgrade file version lower than 1.4.25") != std::string::npos;
    EXPECT_TRUE(found);
}

}  // namespace

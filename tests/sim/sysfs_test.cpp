/*
 * Starts the simulated card against a private directory and reads back the files it lays out,
 * parsing them the way the card code would. The fixture sets the platform root first; a test then
 * selects a profile and calls Sim_Start, and looks the results up through Path_Resolve. That order
 * matters, because the start works from the root and profile in force at the time. Some tests put
 * files in place beforehand to check which ones the start removes, keeps or adds.
 */
#include "sim/sysfs.h"

#include "common/platform_select.h"
#include "core/platform.h"
#include "sim/profile.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A file that is missing reads as an empty string, just like an empty one, so callers that care
// compare the content or size. Binary mode and the stream buffer copy keep NUL bytes.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class SysfsTest : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override
    {
        // The process id keeps parallel test runs apart. Tests within one process share the path,
        // hence the removal before it is created.
        root = fs::path("/tmp") / ("sysfs_test_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        Platform_SetRoot(root.string());
    }

    void TearDown() override
    {
        testcommon::SelectPlatform("");
        SimProfile_LoadDefaults();
        fs::remove_all(root);
    }
};

TEST_F(SysfsTest, StartLaysOutWhatTheCardCodeReads)
{
    testcommon::SelectPlatform(SOURCE_DIR "/tests/fixtures/profiles/plain_card.json");
    ASSERT_EQ(Sim_Start(), 0u);

    for (const char *folder : {"/ombrix_data", "/ombrix_app", "/var/volatile", "/tmp", "/sys/class/gpio"}) {
        EXPECT_TRUE(fs::is_directory(Path_Resolve(folder))) << folder;
    }
    EXPECT_TRUE(fs::is_regular_file(Path_Resolve("/sys/class/gpio/export")));
    EXPECT_EQ(ReadAll(Path_Resolve(SIM_OPERSTATE_PATH)), "up\n");

    std::string eeprom = ReadAll(Path_Resolve(SIM_EEPROM_PATH));
    ASSERT_EQ(eeprom.size(), SIM_EEPROM_SIZE);
    EXPECT_EQ(eeprom[0], '\x01');
    // Plain char may be signed, where 0xFF would compare as -1; the cast avoids that.
    EXPECT_EQ(static_cast<unsigned char>(eeprom[511]), 0xFF);

    // The card reads the first number of "/proc/uptime" and the first line of
    // "/proc/stat" as a name and seven counters.
    double uptime = -1;
    EXPECT_EQ(std::sscanf(ReadAll(Path_Resolve(SIM_UPTIME_PATH)).c_str(), "%lf", &uptime), 1);
    EXPECT_GE(uptime, 0);
    // Room for the 20 characters that "%20s" allows plus the terminating NUL. The scan must return
    // 8: the name and seven counters.
    char name[21] = {};
    unsigned c[7] = {};
    ASSERT_EQ(std::sscanf(ReadAll(Path_Resolve(SIM_STAT_PATH)).c_str(), "%20s %u %u %u %u %u %u %u", name, &c[0],
                          &c[1], &c[2], &c[3], &c[4], &c[5], &c[6]),
              8);
    EXPECT_STREQ(name, "cpu");
    EXPECT_GT(c[3], 0u);

    // Raw value back to degrees as the card does it: raw * 503.975 / 4096 - 273.15, truncated.
    unsigned raw = std::stoul(ReadAll(Path_Resolve(SIM_TEMPERATURE_PATH)));
    EXPECT_EQ(static_cast<int>(raw * 503.975 / 4096 - 273.15), 45);
}

// One raw step is about 0.123 degrees and the card truncates, so the raw value has to be rounded
// up. For 45 degrees the exact value is about 2585.7: 2586 gives 45.03 and reads 45, while 2585
// gives 44.91 and would read 44.
TEST_F(SysfsTest, TemperatureRawRoundTripsToWholeDegrees)
{
    for (int deg : {0, 1, 25, 45, 79, 80, 85, 100, 125}) {
        u32 raw = SimSysfs_TemperatureRaw(deg * 1000);
        EXPECT_EQ(static_cast<int>(raw * 503.975 / 4096 - 273.15), deg) << deg;
    }
    // Below absolute zero the formula goes negative, which a u32 can't hold; the result is held at
    // 0.
    EXPECT_EQ(SimSysfs_TemperatureRaw(-300000), 0u);
}

TEST_F(SysfsTest, EepromFileFollowsTheProfile)
{
    fs::path profile = root / "no_eeprom.json";
    // The temporary stream closes at the end of the statement, so the profile is fully on disk
    // before SelectPlatform is given its path.
    std::ofstream(profile) << R"({"temperature_mdeg": 90000})";
    // An ofstream creates no directories, and Sim_Start hasn't run yet to make them.
    fs::create_directories(fs::path(Path_Resolve(SIM_EEPROM_PATH)).parent_path());
    std::ofstream(Path_Resolve(SIM_EEPROM_PATH)) << "left from an earlier run";
    testcommon::SelectPlatform(profile.string());
    ASSERT_EQ(Sim_Start(), 0u);
    EXPECT_FALSE(fs::exists(Path_Resolve(SIM_EEPROM_PATH)));
    unsigned raw = std::stoul(ReadAll(Path_Resolve(SIM_TEMPERATURE_PATH)));
    EXPECT_EQ(static_cast<int>(raw * 503.975 / 4096 - 273.15), 90);

    EXPECT_EQ(SimSysfs_SetLinkUp(false), 0u);
    EXPECT_EQ(ReadAll(Path_Resolve(SIM_OPERSTATE_PATH)), "down\n");
}

TEST_F(SysfsTest, TheProfilesFilesAreLaidOutOnlyWhereTheCardHasNone)
{
    fs::path profile = root / "files.json";
    std::ofstream(profile) << R"({"files": {"/ombrix_data/tuner_type_tx.config": {"hex": "03 00 00 00"},
        "/ombrix_app/app/upgrade.json": {"text": "{\"BoardName\": \"JN-DVBS2FTA-01\"}\n"},
        "/ombrix_data/kept.config": {"text": "from the profile"}}})";
    fs::create_directories(root / "ombrix_data");
    std::ofstream(root / "ombrix_data/kept.config") << "written by the card";
    testcommon::SelectPlatform(profile.string());
    ASSERT_EQ(Sim_Start(), 0u);
    // The explicit length is needed: without it the string would end at the first NUL and hold one
    // byte instead of four.
    EXPECT_EQ(ReadAll(Path_Resolve("/ombrix_data/tuner_type_tx.config")), std::string("\x03\0\0\0", 4));
    EXPECT_EQ(ReadAll(Path_Resolve("/ombrix_app/app/upgrade.json")), "{\"BoardName\": \"JN-DVBS2FTA-01\"}\n");
    EXPECT_EQ(ReadAll(Path_Resolve("/ombrix_data/kept.config")), "written by the card");
}

TEST_F(SysfsTest, NothingIsLaidOutOffTheSimulatedCardOrAtTheMachinesRoot)
{
    testcommon::SelectPlatform("");
    EXPECT_EQ(Sim_Start(), 0u);
    EXPECT_FALSE(fs::exists(Path_Resolve("/ombrix_data")));

    testcommon::SelectPlatform(SOURCE_DIR "/tests/fixtures/profiles/plain_card.json");
    Platform_SetRoot("/");
    EXPECT_EQ(Sim_Start(), 1u);  // refused: it would write into this machine's own folders
    // Back to the test's directory before the check, so that Path_Resolve looks there and not in
    // the machine's own root.
    Platform_SetRoot(root.string());
    EXPECT_FALSE(fs::exists(Path_Resolve("/ombrix_data")));
}

}  // namespace

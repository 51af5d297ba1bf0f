// The control file of a running simulated card: feeds swapped and removed,
// input bytes and monitor statuses set, looked at no more than twice a second.
#include "sim/control.h"

#include "common/platform_select.h"
#include "common/sim_card.h"
#include "core/platform.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "sim/feeds.h"
#include "sim/profile.h"
#include "sim/rf_world.h"
#include "sim/sim_fpga.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr const char *FIXTURE = FIXTURES_DIR "/small.ts";

// Every test starts from a fresh root whose profile feeds port 0 with the fixture. Control()
// writes the control file but applies nothing itself: the next SimFeeds_Get() takes it in, so a
// test must make that call, directly or through Source(), before it checks an effect.
class SimControlTest : public ::testing::Test {
protected:
    fs::path root;
    u16 input0 = 0;

    void SetUp() override
    {
        root = testcommon::MakeProcessRoot("sim_control_test");
        const fs::path profile = root / "profile.json";
        std::ofstream(profile) << R"({"card": {"board_value": 1}, "inputs": [{"port": 0, "feed": ")" << FIXTURE
                               << R"("}]})";
        testcommon::SelectPlatform(profile.string());
        ASSERT_EQ(SimProfile_Load(profile.string()), SIM_PROFILE_OK);
        // No demodulator model left by an earlier test keeps the feeds off.
        SimRf_ResetModels();
        SimFpga_Reset();
        FPGA_REG_Map();
        // An ofstream does not create folders, so without this one Control() would write nothing
        // and report no error.
        fs::create_directories(Path_Resolve("/var/sim"));
        // The copy has the same packets under another name, so a swap shows in the feed's source
        // path.
        fs::copy_file(FIXTURE, root / "other.ts", fs::copy_options::overwrite_existing);
        input0 = SimFeeds_StreamIdOfPort(0);
        SimControl_Reset();
    }
    void TearDown() override
    {
        fs::remove(Path_Resolve(SIM_CONTROL_FILE));
        SimControl_Reset();
        fs::remove_all(root);
    }
    static void Control(const std::string &json)
    {
        // The temporary stream closes at the end of this statement, so the whole text is on disk
        // before the reset. The reset then makes the next look due at once instead of after the
        // rest of the period.
        std::ofstream(Path_Resolve(SIM_CONTROL_FILE)) << json;
        SimControl_Reset();
    }
    std::string Source() const
    {
        const auto f = SimFeeds_Get(input0);
        return f ? f->source : std::string("(none)");
    }
};

TEST_F(SimControlTest, FeedsAreSwappedAndRemovedInARunningCard)
{
    EXPECT_EQ(Source(), FIXTURE);
    const u32 rate = SimFeeds_Get(input0)->bitrate;
    Control(R"({"feeds": {"0": "other.ts"}})");
    EXPECT_EQ(fs::path(Source()).filename(), "other.ts");
    EXPECT_EQ(SimFeeds_Get(input0)->bitrate, rate) << "a file alone keeps the port's rate";
    Control(R"({"feeds": {"0": {"file": "other.ts", "bitrate": 1234567}}})");
    EXPECT_EQ(SimFeeds_Get(input0)->bitrate, 1234567u);
    Control(R"({"feeds": {"0": null}})");
    EXPECT_EQ(Source(), "(none)");
    Control(R"({"feeds": {"0": ")" + std::string(FIXTURE) + R"("}})");
    EXPECT_EQ(Source(), FIXTURE);
}

TEST_F(SimControlTest, InputBytesAndMonitorStatusesAreSet)
{
    FPGA_SetCIMonitorPID(2, 0x2000 | 0x101);
    Control(R"({"input_bytes": {"858": 4660, "859": 22016}, "ci_monitor": [{"address": 2, "status": 65536}]})");
    // The feed is not wanted here; the call makes the card look at the control file before the
    // registers are peeked.
    SimFeeds_Get(input0);
    EXPECT_EQ(SimFpga_Peek(858), 4660u);
    EXPECT_EQ(SimFpga_Peek(859), 22016u);
    u32 status = 0;
    FPGA_GetCIPIDInfo(2, &status);
    // 0x10000 (65536) from the file, joined with the PID 0x101 set above; the 0x2000 passed with
    // the PID is not part of the answer.
    EXPECT_EQ(status, 0x10101u);
}

TEST_F(SimControlTest, BrokenOrUnknownEntriesChangeNothing)
{
    // A port the card lacks, a key that is no number and a negative register value: each is passed
    // over.
    Control(R"({"feeds": {"9": "other.ts", "x": null}, "input_bytes": {"858": -1}})");
    EXPECT_EQ(Source(), FIXTURE);
    EXPECT_EQ(SimFpga_Peek(858), 0u);
    Control("not json");
    EXPECT_EQ(Source(), FIXTURE);
}

TEST_F(SimControlTest, TheFileIsLookedAtNoMoreThanTwiceASecond)
{
    Control(R"({"input_bytes": {"858": 1}})");
    const u32 before = SimControl_AppliedCount();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2000; ++i) {
        // Each write changes the file; only the looks that fall due apply it.
        std::ofstream(Path_Resolve(SIM_CONTROL_FILE)) << R"({"input_bytes": {"858": )" << i << "}}";
        SimFeeds_Get(input0);
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const u32 applied = SimControl_AppliedCount() - before;
    EXPECT_GE(applied, 1u);
    // The 1 is the look already due when the loop starts. With a period of 500 ms, a loop of 1200
    // ms may apply the file at most 1 + 2 = 3 times.
    EXPECT_LE(applied, 1u + static_cast<u32>(ms.count()) / SIM_CONTROL_PERIOD_MS);
}

}  // namespace

// The CAM card's input rate regulation, one cycle at a time, with doubles
// for the destination test and the bit-rate cache.
#include "routing/ddrrate.h"

#include "core/timer.h"
#include "devices/fpga_reg.h"
#include "routing/mux.h"
#include "scan/bitrate.h"
#include "scan/scan_fixture.h"
#include "sim/sim_fpga_test_api.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

std::array<u8, DDR_CHANNELS> g_dest{};
std::array<u32, DDR_CHANNELS> g_rate{};

u8 HasDest(u16 channel) { return channel < DDR_CHANNELS ? g_dest[channel] : 0; }
u32 Rate(u8 channel, TSBitrate_st *out)
{
    if (channel >= DDR_CHANNELS || out == nullptr) return 1;
    out->u32TotalBitrate = g_rate[channel];
    out->u32EffectiveBitrate = g_rate[channel];
    return 0;
}
constexpr DDRRateOps_st DOUBLES{HasDest, Rate};

struct ShaperWrite {
    u32 entry, word;
    bool operator==(const ShaperWrite &) const = default;
};

class DDRRateTest : public scantest::CardTest {
protected:
    void SetUp() override
    {
        scantest::CardTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Card(Board()));
        FPGA_REG_Map();
        g_dest.fill(0);
        g_rate.fill(0);
        Process_SetDDRRateOps(&DOUBLES);
        SwitchFile(true);
    }
    void TearDown() override
    {
        Process_SetDDRRateOps(nullptr);
        scantest::CardTest::TearDown();
    }
    static void SwitchFile(bool on)
    {
        const std::filesystem::path p = Path_Resolve(DDR_SWITCH_FILE);
        std::filesystem::create_directories(p.parent_path());
        if (on) std::ofstream(p) << "";
        else std::filesystem::remove(p);
    }
    virtual u32 Board() const { return scantest::kBoardCam; }
    // Runs the cycles and gives the shaper writes they made.
    std::vector<ShaperWrite> Cycles(u32 n)
    {
        const u64 mark = SimFpga_JournalMark();
        for (u32 i = 0; i < n; ++i) Process_ConfigInputDDRRateCycle(state);
        return ShaperWritesSince(mark);
    }
    static std::vector<ShaperWrite> ShaperWritesSince(u64 mark)
    {
        std::vector<ShaperWrite> out;
        u32 entry = 0;
        for (const SimFpgaWrite_st &w : SimFpga_WritesSince(mark)) {
            if (w.reg == 1077) entry = w.value;
            if (w.reg == 1078) out.push_back({entry, w.value});
        }
        return out;
    }
    DDRRateState_st state;
};

TEST(DDRRateWord, ConstantRateWords)
{
    EXPECT_EQ(DDR_RateWord(23), 0xF800F162u);
    EXPECT_EQ(DDR_RateWord(3), 0xF8073AA0u);
    EXPECT_EQ(DDR_RateWord(13), 0xF801AB11u);
}

TEST_F(DDRRateTest, NothingWithoutTheSwitchFile)
{
    SwitchFile(false);
    g_dest[0] = 1;
    for (u32 r : {10000000u, 20000000u, 1500000u, 30000000u}) {
        g_rate[0] = r;
        EXPECT_TRUE(Cycles(3).empty()) << r;
    }
    // The state stayed at its start: with the file, a rate needs three cycles.
    SwitchFile(true);
    EXPECT_TRUE(Cycles(2).empty());
    EXPECT_EQ(Cycles(1), (std::vector<ShaperWrite>{{252, DDR_RateWord(33)}}));
}

TEST_F(DDRRateTest, AMoveIsWrittenInItsThirdCycle)
{
    g_dest[1] = 1;
    g_rate[1] = 10000000;
    ASSERT_EQ(Cycles(3), (std::vector<ShaperWrite>{{253, DDR_RateWord(13)}}));
    g_rate[1] = 20400000;
    EXPECT_TRUE(Cycles(2).empty());
    EXPECT_EQ(Cycles(1), (std::vector<ShaperWrite>{{253, 0xF800F162u}}));
    // Settled: no more writes.
    EXPECT_TRUE(Cycles(4).empty());
}

// The thread body sleeps 2 s before each cycle. The sleeps are recorded and
// the fourth one ends the loop, so that three cycles have run: the move is
// written in the third, as cycle by cycle.
TEST_F(DDRRateTest, TheThreadRunsACycleAfterEveryTwoSecondSleep)
{
    struct StopLoop {};
    static std::vector<u64> sleeps;
    sleeps.clear();
    Timer_SetSleepRecorder([](u64 usec) {
        sleeps.push_back(usec);
        if (sleeps.size() == 4) throw StopLoop{};
    });
    g_dest[1] = 1;
    g_rate[1] = 10000000;
    const u64 mark = SimFpga_JournalMark();
    EXPECT_THROW(Process_ConfigInputDDRRate(nullptr), StopLoop);
    Timer_SetSleepRecorder(nullptr);
    EXPECT_EQ(sleeps, (std::vector<u64>(4, 2000000)));
    EXPECT_EQ(ShaperWritesSince(mark), (std::vector<ShaperWrite>{{253, DDR_RateWord(13)}}));
}

TEST_F(DDRRateTest, ASpikeIsCountedButNotWritten)
{
    g_dest[0] = 1;
    g_rate[0] = 10000000;
    ASSERT_EQ(Cycles(3).size(), 1u);
    g_rate[0] = 20000000;
    EXPECT_TRUE(Cycles(1).empty());
    g_rate[0] = 10000000;
    EXPECT_TRUE(Cycles(3).empty());
    // The spike stays counted: two more cycles above the threshold write.
    g_rate[0] = 20000000;
    EXPECT_TRUE(Cycles(1).empty());
    EXPECT_EQ(Cycles(1), (std::vector<ShaperWrite>{{252, DDR_RateWord(23)}}));
}

TEST_F(DDRRateTest, SmallRatesFromNothing)
{
    g_dest[0] = g_dest[1] = 1;
    g_rate[0] = 1500000;
    g_rate[1] = 500000;
    EXPECT_TRUE(Cycles(2).empty());
    EXPECT_EQ(Cycles(1), (std::vector<ShaperWrite>{{252, DDR_RateWord(4)}, {253, 0xF8073AA0u}}));
    EXPECT_TRUE(Cycles(3).empty());
}

TEST_F(DDRRateTest, NoDestinationResetsTheAppliedRate)
{
    g_dest[0] = 1;
    g_rate[0] = 10000000;
    ASSERT_EQ(Cycles(3).size(), 1u);
    g_dest[0] = 0;
    EXPECT_TRUE(Cycles(1).empty());
    // The same rate counts as a change against 0 again.
    g_dest[0] = 1;
    EXPECT_TRUE(Cycles(2).empty());
    EXPECT_EQ(Cycles(1), (std::vector<ShaperWrite>{{252, DDR_RateWord(13)}}));
}

// A move counts only when it passes 3 Mbit/s; from nothing, up to 3 Mbit/s counts too.
TEST_F(DDRRateTest, ThresholdsOfAChangeOnBothSides)
{
    struct Case {
        const char *what;
        u32 before, after;  // bit/s; before 0 leaves the applied rate at 0
        std::vector<ShaperWrite> writes;
    };
    const Case cases[] = {
        {"10 to 13 is no change", 10000000, 13000000, {}},
        {"10 to 13.5 is written with 16", 10000000, 13500000, {{252, 0xF8015AFEu}}},
        {"10 to 7 is no change", 10000000, 7000000, {}},
        {"10 to 6.5 is written with 9", 10000000, 6500000, {{252, 0xF80268E0u}}},
        {"3 from nothing is written with 6", 0, 3000000, {{252, 0xF8039D50u}}},
        {"0 from nothing is no change", 0, 0, {}},
    };
    g_dest[0] = 1;
    for (const Case &c : cases) {
        state = DDRRateState_st{};
        if (c.before != 0) {
            g_rate[0] = c.before;
            ASSERT_EQ(Cycles(3).size(), 1u) << c.what;
        }
        g_rate[0] = c.after;
        EXPECT_EQ(Cycles(3), c.writes) << c.what;
    }
}

class DDRRateOtherCardTest : public DDRRateTest {
protected:
    u32 Board() const override { return scantest::kBoardFta; }
};

// On the CAM card the start creates and detaches the regulation thread and
// reports success. The thread never ends, so it runs in a child process.
TEST_F(DDRRateTest, StartOnTheCamCardReportsSuccess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(Dameon_ConfigDDRRate() == 0 &&
                                   Count("INFO", "SYS", "Process_ConfigInputDDRRate pthread detach successfully") == 1 &&
                                   Count("ERROR", "SYS", "Process_ConfigInputDDRRate thread") == 0
                               ? 0
                               : 1),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(DDRRateOtherCardTest, StartsNothingAndWritesNothing)
{
    g_dest[0] = 1;
    g_rate[0] = 20000000;
    EXPECT_TRUE(Cycles(4).empty());
    EXPECT_EQ(Dameon_ConfigDDRRate(), 0u);
    EXPECT_EQ(Count("INFO", "SYS", "NOT VD-CAM-00"), 1);
    EXPECT_EQ(Count("INFO", "SYS", "Process_ConfigInputDDRRate create successfully"), 0);
}

}  // namespace

// The output status monitor, driven by the simulated FPGA's counters.
#include "routing/tsip_monitor.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "board/resource.h"
#include "common/log_capture.h"
#include "common/sim_card.h"
#include "core/platform.h"
#include "routing/tsip.h"
#include "sim/feeds.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Holds the two blocks handed to every monitor cycle: the enable flags per output and the card's
// resource record with its output count. The monitor's counters and the detected card type live
// outside the fixture, so they are reset around the tests.
class TsipMonitorTest : public testlog::LogCapture {
protected:
    TsipOutputParams params{};
    Resource_st self{};

    void SetUp() override
    {
        testlog::LogCapture::SetUp();
        fs::create_directories(Path_Resolve("/ombrix_data"));
        Status_ResetMonitor();
        Tuner_ResetTypeState();
        self.u16OutputChannelNum = 2;
    }

    void TearDown() override
    {
        Tuner_ResetTypeState();
        testlog::LogCapture::TearDown();
    }

    // Simulates a card with the given board value and runs type detection on it. The select files
    // are written before Tuner_checkType. A test that loads a second card calls
    // Tuner_ResetTypeState beforehand.
    void Card(u32 boardValue, u32 slot = 3)
    {
        const fs::path profile = root_ / "profile.json";
        std::ofstream(profile) << "{\"card\": {\"slot\": " << slot << ", \"board_value\": " << boardValue << "}}";
        ASSERT_NO_FATAL_FAILURE(testcommon::LoadSimCard(profile));
        for (const char *f : {TUNER_SELECT_FILE, TUNER_SELECT_TX_FILE, TUNER_SELECT_DVBC01_FILE,
                              TUNER_SELECT_CAM_FILE}) {
            const u32 zero = f == TUNER_SELECT_DVBC01_FILE ? 6 : f == TUNER_SELECT_CAM_FILE ? 9 : 0;
            PARAM_WriteFile(f, &zero, sizeof(zero));
        }
        Tuner_checkType();
    }

    // The monitor counts reads and not elapsed time, so n calls in a row stand for n readings of
    // each enabled output.
    void Cycles(u32 n)
    {
        for (u32 i = 0; i < n; ++i) {
            Status_MonitorCycle(&params, &self);
        }
    }
};

// Stopping and restarting both need five equal readings in a row. Channel 1 has bit-rate
// throughout and shows that the channels are counted separately.
TEST_F(TsipMonitorTest, OutputStopsOnTheFifthReadWithoutRateAndRestartsOnTheFifthWith)
{
    Card(6);  // ABS-S with CI: channel i is measured on source i
    ASSERT_EQ(Tuner_IsABSCI(), 1);
    params.enable[0] = 1;
    params.enable[1] = 1;
    SimCounters_SetMonitorRate(0, 0);
    SimCounters_SetMonitorRate(1, 1200);

    const u64 mark = SimFpga_JournalMark();
    Cycles(1);
    const auto writes = SimFpga_WritesSince(mark);
    ASSERT_EQ(writes.size(), 2u);
    // Register 599 selects the source to measure, and 600 and 601 are then read for it. Two
    // enabled outputs therefore give two writes and four reads per cycle.
    EXPECT_EQ(writes[0], (SimFpgaWrite_st{599, 0}));
    EXPECT_EQ(writes[1], (SimFpgaWrite_st{599, 1}));
    EXPECT_EQ(SimFpga_ReadsSince(mark), (std::vector<u32>{600, 601, 600, 601}));

    // With the first cycle this makes four readings without rate, one short of the stop.
    Cycles(3);
    EXPECT_EQ(Status_GetMonitorChannel(0).absentCount, 4u);
    EXPECT_EQ(Status_GetMonitorChannel(0).stopped, 0);
    Cycles(1);
    EXPECT_EQ(Status_GetMonitorChannel(0).stopped, 1);
    EXPECT_EQ(Count("INFO", "COMM", "input bitrate interrupt, output channel[0] stop"), 1);
    Cycles(3);  // no second stop
    EXPECT_EQ(Count("INFO", "COMM", "input bitrate interrupt"), 1);
    EXPECT_EQ(Status_GetMonitorChannel(1).stopped, 0);
    // The cycles so far are 1, 3, 1 and 3, and channel 1 had bit-rate in all eight.
    EXPECT_EQ(Status_GetMonitorChannel(1).presentCount, 8u);

    // A low rate is enough, since only zero counts as absent. Four readings leave the output
    // stopped and the fifth restarts it.
    SimCounters_SetMonitorRate(0, 5);
    Cycles(4);
    EXPECT_EQ(Status_GetMonitorChannel(0).stopped, 1);
    Cycles(1);
    EXPECT_EQ(Status_GetMonitorChannel(0).stopped, 0);
    EXPECT_EQ(Count("INFO", "COMM", "input bitrate resume, output channel[0] restart"), 1);
    EXPECT_EQ(Count("INFO", "COMM", "output channel[1]"), 0);
}

// Which source the monitor measures for output channel i: i + 2 on the
// free-to-air variant 01, i on the CI variant 01 and the ABS-S card.
TEST_F(TsipMonitorTest, EachVariantMeasuresItsOwnSources)
{
    struct Case {
        u32 boardValue;
        const char *boardName;
        u32 source0, source1;
    } cases[] = {
        {2, "JN-DVBS2FTA-01", 2, 3},
        {1, "JN-DVBS2CI-01", 0, 1},
        {6, "", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.boardName);
        // The loop loads a different card each time, so the type and the counters from the
        // previous case must go first. The board name file is also written before Card, which runs
        // the type detection.
        Tuner_ResetTypeState();
        Status_ResetMonitor();
        fs::create_directories(fs::path(Path_Resolve(RESOURCE_PACKAGE_FILE)).parent_path());
        std::ofstream(Path_Resolve(RESOURCE_PACKAGE_FILE)) << "{\"BoardName\": \"" << c.boardName << "\"}";
        Card(c.boardValue);
        // The three answers add up to 1 only if exactly one variant was recognised.
        ASSERT_EQ(Tuner_IsDVBS2FTA01() + Tuner_IsDVBS2CI01() + Tuner_IsABSCI(), 1);
        params.enable[0] = 1;
        params.enable[1] = 1;
        const u64 mark = SimFpga_JournalMark();
        Cycles(1);
        EXPECT_EQ(SimFpga_WritesSince(mark),
                  (std::vector<SimFpgaWrite_st>{{599, c.source0}, {599, c.source1}}));
        // Each selected source is read back through its rate and spare registers.
        EXPECT_EQ(SimFpga_ReadsSince(mark), (std::vector<u32>{600, 601, 600, 601}));
    }
}

// The readings are four without rate, one with and four without. That is eight absent readings in
// total, but the longest run is four, so the output keeps going until one more arrives.
TEST_F(TsipMonitorTest, ABreakInTheRunStartsTheCountAgain)
{
    Card(6);
    params.enable[0] = 1;
    self.u16OutputChannelNum = 1;
    SimCounters_SetMonitorRate(0, 0);
    Cycles(4);
    SimCounters_SetMonitorRate(0, 1);
    Cycles(1);
    SimCounters_SetMonitorRate(0, 0);
    Cycles(4);
    EXPECT_EQ(Status_GetMonitorChannel(0).stopped, 0);
    Cycles(1);
    EXPECT_EQ(Status_GetMonitorChannel(0).stopped, 1);
}

TEST_F(TsipMonitorTest, DisablingAStoppedOutputClearsItsState)
{
    Card(6);
    params.enable[0] = 1;
    SimCounters_SetMonitorRate(0, 0);
    Cycles(5);
    ASSERT_EQ(Status_GetMonitorChannel(0).stopped, 1);

    params.enable[0] = 0;
    const u64 mark = SimFpga_JournalMark();
    // A single cycle with the output disabled is enough to clear the stopped state and both
    // counters.
    Cycles(1);
    EXPECT_TRUE(SimFpga_WritesSince(mark).empty());  // a disabled output is not measured
    const StatusMonitorChannel_st ch = Status_GetMonitorChannel(0);
    EXPECT_EQ(ch.stopped, 0);
    EXPECT_EQ(ch.absentCount, 0u);
    EXPECT_EQ(ch.presentCount, 0u);

    // Enabled again with bit-rate: fresh counts and no restart by the monitor.
    params.enable[0] = 1;
    SimCounters_SetMonitorRate(0, 9);
    // Six readings are more than the five that would restart a stopped output. No resume line may
    // appear, because disabling already cleared the stop.
    Cycles(6);
    EXPECT_EQ(Count("INFO", "COMM", "input bitrate resume"), 0);
}

TEST_F(TsipMonitorTest, TheFeedsRateDrivesTheMonitorToo)
{
    Card(6);
    params.enable[0] = 1;
    self.u16OutputChannelNum = 1;
    // Source 0 reads like a stream id: a feed there has bit-rate.
    SimTsPacket p{};
    // A minimal TS packet: 0x47 is the sync byte, and 0x10 in the fourth byte marks a packet with
    // payload only.
    p[0] = 0x47;
    p[3] = 0x10;
    ASSERT_EQ(SimFeeds_SetPackets(0, {p}, 1504 * 10), SIM_FEED_OK);
    Cycles(6);
    EXPECT_EQ(Status_GetMonitorChannel(0).presentCount, 6u);
    // Removing the feed takes the rate to zero, and five such readings stop the output despite the
    // six good ones before.
    SimFeeds_Remove(0);  // no signal
    Cycles(5);
    EXPECT_EQ(Status_GetMonitorChannel(0).stopped, 1);
}

// This test writes no board name. Board value 1 is measured when the name identifies the CI
// variant 01, but here neither value may cause any register access or counting.
TEST_F(TsipMonitorTest, OtherCardsNeverTouchAnOutput)
{
    for (u32 board : {1u, 0u}) {
        Tuner_ResetTypeState();
        Card(board);
        params.enable[0] = 1;
        const u64 mark = SimFpga_JournalMark();
        Cycles(6);
        EXPECT_TRUE(SimFpga_JournalSince(mark).empty()) << board;
        EXPECT_EQ(Status_GetMonitorChannel(0).absentCount, 0u);
    }
    Status_MonitorCycle(nullptr, &self);  // no block: nothing to do
}

// Up to 128 output channels are watched, however many the card reports.
TEST_F(TsipMonitorTest, TheLastOfTheHundredAndTwentyEightChannelsIsWatched)
{
    Card(6);
    self.u16OutputChannelNum = 200;
    params.enable[127] = 1;
    const u64 mark = SimFpga_JournalMark();
    Cycles(1);
    // Channel 127 is the only one enabled, so a single source selection is expected although the
    // card reports 200 outputs. Disabled channels cause no write.
    EXPECT_EQ(SimFpga_WritesSince(mark), (std::vector<SimFpgaWrite_st>{{599, 127}}));
}

}  // namespace

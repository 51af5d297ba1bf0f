// The scan threads' steps: which channels each thread serves, the choice
// between a rescan and PMT monitoring, the wait for a lock, and the give-up
// after repeated SI parse failures.
#include "scan/scan.h"

#include "board/cardtype.h"
#include "devices/fpga.h"
#include "monitor_fixture.h"
#include "scan/clearts.h"
#include "scan/scanreq.h"
#include "board/streamid.h"
#include "scan/bitrate.h"
#include "sim/feeds.h"
#include "tsmodel/lists_in.h"

#include <vector>

namespace {

using scantest::Rec;

constexpr u32 kBoardAbsCi = 6;

struct ParseRecord {
    std::vector<u16> channels;
    u32 result = 0;
};
ParseRecord &Parses()
{
    static ParseRecord p;
    return p;
}

class ScanThreadTest : public scantest::MonitorTest {
protected:
    void Start(u32 board, u32 portRegister = 4, u32 camSelect = 9)
    {
        ASSERT_NO_FATAL_FAILURE(SetUpCard(board, portRegister, camSelect));
        ASSERT_EQ(TSP_InitTempTSInfo(), 0u);
        Parses() = ParseRecord{};
        TSPMonitorOps_st ops{};
        ops.ParseSI = [](u16 ch, u8, u8, u16, TSParam_st *) {
            Parses().channels.push_back(ch);
            return Parses().result;
        };
        TSP_SetMonitorOps(ops);
        TSP_ResetScanCounters();
        for (u8 c = 0; c < 8; ++c) {
            TSScan_flag[c].store(0);
            TSScan_flag2[c].store(0);
            ScanCount[c].store(0);
            TSP_SetClearTSFlag(c, 0);
        }
    }
    void TearDown() override
    {
        for (u8 c = 0; c < 8; ++c) TSP_SetClearTSFlag(c, 0);
        TSP_ResetScanCounters();
        scantest::MonitorTest::TearDown();
    }
    // A web rescan: the indicator and the clear-TS request.
    static void Rescan(u8 channel)
    {
        TSP_SetOneSlotScanFlag(channel);
        TSP_SetClearTSFlag(channel, 1);
    }
};

TEST_F(ScanThreadTest, EachThreadServesTheChannelsOfItsScanner)
{
    struct Layout {
        u32 board, portRegister;
        u8 ports;
        std::vector<std::vector<u16>> threads;
    };
    const Layout layouts[] = {
        {kBoardAbsCi, 4, 2, {{0}, {1}}},
        {scantest::kBoardDvbc, 4, 4, {{0}, {1}, {2}, {3}}},
        {scantest::kBoardFta, 0, 8, {{0, 4}, {1, 5}, {2, 6}, {3, 7}}},
    };
    for (const Layout &l : layouts) {
        ASSERT_NO_FATAL_FAILURE(Start(l.board, l.portRegister));
        ASSERT_EQ(FPGA_GetPortNumber(), l.ports);
        ASSERT_EQ(TSP_ScanThreadCount(), l.threads.size());
        for (u8 t = 0; t < l.threads.size(); ++t) {
            Rec().monitored.clear();
            TSP_ScanTSCycle(t);
            EXPECT_EQ(Rec().monitored, l.threads[t]) << int{l.ports} << " ports, thread " << int{t};
        }
        TearDown();
        SetUp();
    }
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(ScanThreadTest, AnUnlockedRescanWaitsFiveStepsAndTheSixthDropsIt)
{
    ASSERT_NO_FATAL_FAILURE(Start(scantest::kBoardDvbc));
    Rec().lock = 0;
    Rescan(1);
    for (u8 step = 1; step <= 5; ++step) {
        EXPECT_EQ(TSP_ScanTSRout(1), 2054u);
        EXPECT_EQ(TSP_GetOneSlotCurrentScanProcess(1), 1u) << int{step};
        EXPECT_EQ(TSP_GetScanWaitCount(1), step);
        EXPECT_EQ(TSP_IsClearTS(1), 1);
    }
    EXPECT_FALSE(Logged("channel 1 unlock, reset status"));
    EXPECT_EQ(TSP_ScanTSRout(1), 2054u);
    EXPECT_TRUE(Logged("channel 1 unlock, reset status"));
    EXPECT_EQ(TSP_GetOneSlotCurrentScanProcess(1), 0u);
    EXPECT_EQ(TSP_GetScanWaitCount(1), 0);
    EXPECT_EQ(TSP_IsClearTS(1), 0);
    EXPECT_TRUE(Parses().channels.empty());
    EXPECT_TRUE(Rec().monitored.empty()) << "a channel with a request is not monitored";
    EXPECT_EQ(Rec().biss, 6u);
    // With the request gone the step monitors again.
    EXPECT_EQ(TSP_ScanTSRout(1), 2054u);
    EXPECT_EQ(Rec().monitored, std::vector<u16>{1});
}

TEST_F(ScanThreadTest, CamCardsScanWithoutLockOrBitRate)
{
    for (u32 cam : {8u, 9u}) {
        ASSERT_NO_FATAL_FAILURE(Start(scantest::kBoardCam, 4, cam));
        ASSERT_EQ(Tuner_GetTunerType(), cam);
        Rec().lock = 0;
        EXPECT_EQ(TSP_IsReadyToScanTS(0), 1);
        TSScan_flag[0].store(1);
        EXPECT_EQ(TSP_ScanTSRout(0), 0u) << cam;
        EXPECT_EQ(Parses().channels, std::vector<u16>{0});
        u16 ts = 0;
        EXPECT_EQ(TSP_GetInputTSIndex(0, &L(), &ts), 0u) << "the scan made the channel's input TS";
        EXPECT_EQ(Rec().stores, 1u);
        EXPECT_EQ(TSP_GetParseSIErrCount(0), 1);
        TearDown();
        SetUp();
    }
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(ScanThreadTest, OtherCardsNeedLockAndEffectiveBitRate)
{
    ASSERT_NO_FATAL_FAILURE(Start(scantest::kBoardDvbc));
    Rec().lock = 0;
    EXPECT_EQ(TSP_IsReadyToScanTS(0), 0);
    Rec().lock = 1;
    EXPECT_EQ(TSP_IsReadyToScanTS(0), 0) << "no bit-rate yet";
    EXPECT_EQ(TSP_IsReadyToScanTS(9), 0);
    EXPECT_EQ(TSP_ScanTSRout(9), 2050u);
    // Four ports: 4 is refused with its line, 3 is stepped.
    EXPECT_EQ(TSP_ScanTSRout(4), 2050u);
    EXPECT_EQ(TSP_IsReadyToScanTS(4), 0);
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "Input Error,u16Channel[4]"), 2);
    EXPECT_NE(TSP_ScanTSRout(3), 2050u);
}

TEST_F(ScanThreadTest, SixFailedParsesFromStartUpThenFiveGiveUp)
{
    ASSERT_NO_FATAL_FAILURE(Start(scantest::kBoardCam, 4, 9));
    Parses().result = 2056;
    Rescan(0);
    auto failuresUntilGiveUp = [&] {
        u32 steps = 0;
        while (TSP_IsClearTS(0) == 1 && steps < 20) {
            EXPECT_EQ(TSP_ScanTSRout(0), 2054u);
            ++steps;
        }
        return steps;
    };
    EXPECT_EQ(failuresUntilGiveUp(), 6u);
    EXPECT_TRUE(Logged("TSP_ParseSI Error times more than 5"));
    EXPECT_EQ(TSP_GetParseSIErrCount(0), 1);
    EXPECT_EQ(TSP_GetScanWaitCount(8), 0) << "no channel 8, whatever channel 0 counts";
    EXPECT_EQ(TSP_GetOneSlotCurrentScanProcess(0), 0u);
    u16 ts = 0;
    EXPECT_EQ(TSP_GetInputTSIndex(0, &L(), &ts), 2055u) << "the old content (none) is kept";
    EXPECT_EQ(Rec().stores, 0u);
    Rescan(0);
    EXPECT_EQ(failuresUntilGiveUp(), 5u);
    EXPECT_EQ(Parses().channels.size(), 11u);
}

TEST_F(ScanThreadTest, AFailedScanKeepsTheClearRequestButAConsumedOneIsGone)
{
    ASSERT_NO_FATAL_FAILURE(Start(scantest::kBoardCam, 4, 9));
    Parses().result = 2056;
    TSScan_flag[0].store(1);
    EXPECT_EQ(TSP_ScanTSRout(0), 2054u);
    EXPECT_TRUE(Logged("TSP_ScanTS Error,enErrCode[00000808],u8Channel[0]"));
    EXPECT_EQ(TSP_IfNeedToScanTS(0), 0) << "a plain request is consumed by the step";
    Rec().monitored.clear();
    EXPECT_EQ(TSP_ScanTSRout(0), 2054u);
    EXPECT_EQ(Rec().monitored, std::vector<u16>{0});
    EXPECT_EQ(Parses().channels.size(), 1u);
}

u8 &Locking()
{
    static u8 v = 0;
    return v;
}

// The back board's request (command 265) on a port that is not ready yet.
class HeldScanTest : public ScanThreadTest {
protected:
    void SetUp() override
    {
        ScanThreadTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Start(scantest::kBoardDvbc));
        Locking() = 0;
        TSPMonitorOps_st ops{};
        ops.IsChannelLocking = [](u8) { return Locking(); };
        TSP_SetMonitorOps(ops);
        SimCounters_ClearOverrides();
        Bitrate_RefreshCycle();
        while (TSP_TakeHeldScanRequest(1) != 0) {
        }
    }
    void TearDown() override
    {
        TSP_TakeHeldScanRequest(1);
        SimCounters_ClearOverrides();
        Bitrate_ResetState();
        ScanThreadTest::TearDown();
    }
    // The channel's measured rate arrives.
    static void RateMeasured(u8 channel)
    {
        SimCounters_SetSourceCounts(TSP_InputChannel2StreamID(channel), 2500, 2000);
        Bitrate_RefreshCycle();
    }
    // Steps the channel while it is not ready: the request is still pending
    // after each, and nothing was parsed.
    void StepsHeld(u8 channel, u32 steps)
    {
        for (u32 k = 1; k <= steps; ++k) {
            EXPECT_EQ(TSP_ScanTSRout(channel), 2054u) << k;
            EXPECT_EQ(TSP_IfNeedToScanTS(channel), 1) << "held after step " << k;
            EXPECT_EQ(TSP_GetOneSlotCurrentScanProcess(channel), 1u);
            EXPECT_EQ(TSP_GetScanWaitCount(channel), 0) << "a covered port does not count towards the drop";
        }
        EXPECT_TRUE(Parses().channels.empty());
    }
};

// Locked, its rate not measured yet: the request waits past the six steps
// that drop an unlocked port's request, and runs once the rate is there.
TEST_F(HeldScanTest, ALockedPortWithoutItsRateKeepsTheRequestUntilItIsReady)
{
    Rec().lock = 1;
    TSP_SetScanFlag();
    ASSERT_NO_FATAL_FAILURE(StepsHeld(1, TSP_SCAN_WAIT_STEPS + 5));
    EXPECT_FALSE(Logged("channel 1 unlock, reset status"));
    RateMeasured(1);
    EXPECT_EQ(TSP_ScanTSRout(1), 0u);
    EXPECT_EQ(Parses().channels, std::vector<u16>{1});
    EXPECT_EQ(TSP_IfNeedToScanTS(1), 0) << "served";
    EXPECT_EQ(TSP_GetOneSlotCurrentScanProcess(1), 0u);
}

// Unlocked while the tuner monitor locks it: held, and scanned when it locks.
TEST_F(HeldScanTest, APortTheMonitorIsLockingIsScannedOnceItLocks)
{
    Rec().lock = 0;
    Locking() = 1;
    RateMeasured(1);
    TSP_SetScanFlag();
    ASSERT_NO_FATAL_FAILURE(StepsHeld(1, TSP_SCAN_WAIT_STEPS + 5));
    Rec().lock = 1;
    EXPECT_EQ(TSP_ScanTSRout(1), 0u);
    EXPECT_EQ(Parses().channels, std::vector<u16>{1});
    EXPECT_EQ(TSP_IfNeedToScanTS(1), 0);
}

// A port neither locked nor being locked is not covered: the plain request
// goes with the first step, as before; a held one goes at the first step that
// finds the port uncovered.
TEST_F(HeldScanTest, APortNeitherLockedNorLockingDropsThePlainRequest)
{
    Rec().lock = 0;
    TSP_SetScanFlag();
    EXPECT_EQ(TSP_ScanTSRout(1), 2054u);
    EXPECT_EQ(TSP_IfNeedToScanTS(1), 0);
    EXPECT_EQ(TSP_GetScanWaitCount(1), 1);

    TSP_ResetScanCounters();
    Locking() = 1;
    TSP_SetScanFlag();
    ASSERT_NO_FATAL_FAILURE(StepsHeld(1, 3));
    Locking() = 0;  // the lock attempt ended without a lock
    EXPECT_EQ(TSP_ScanTSRout(1), 2054u);
    EXPECT_EQ(TSP_IfNeedToScanTS(1), 0);
    RateMeasured(1);
    Rec().lock = 1;
    Rec().monitored.clear();
    EXPECT_EQ(TSP_ScanTSRout(1), 2054u);
    EXPECT_TRUE(Parses().channels.empty()) << "a dropped request is not served later";
    EXPECT_EQ(Rec().monitored, std::vector<u16>{1});
}

}  // namespace

// The lock monitor's T2-MI search with the start-up's wiring: a DVB-T/T2
// port locked on new parameters searches its T2-MI PID only once the
// automatic-scan lock is free, as a scan (or a PMT monitor pass) holding the
// scanners meanwhile must not see one of them taken over.
#include "app/board_ops.h"
#include "board/streamid.h"
#include "scan/scan_fixture.h"
#include "tsmodel/store.h"
#include "scan/ts_packets.h"
#include "sim/feeds.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"
#include "tuner/adapter_tx.h"
#include "tuner/monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using scantest::Bytes;

class RelockSearchWiring : public scantest::CardTest {
protected:
    void SetUp() override
    {
        scantest::CardTest::SetUp();
        // The port's applied parameters outlive a test: a second pass would
        // see 602 MHz as already applied and never search.
        Tuner_tx_ResetState();
        Startup_InstallBoardOps();
    }
    void TearDown() override
    {
        Startup_RemoveBoardOps();
        SimFeeds_Clear();
        Tuner_ResetMonitorState();
        Tuner_tx_ResetState();
        scantest::CardTest::TearDown();
    }
    static std::vector<SimFpgaWrite_st> WritesTo(u64 mark, u32 reg)
    {
        std::vector<SimFpgaWrite_st> out;
        for (const SimFpgaWrite_st &w : SimFpga_WritesSince(mark))
            if (w.reg == reg) out.push_back(w);
        return out;
    }
};

// One program on PMT PID 0x100 whose PMT lists stream 0x101.
std::vector<scantest::Packet> T2miFeed()
{
    const Bytes body{0xE1, 0x00, 0xF0, 0x00, 0x06, 0xE1, 0x01, 0xF0, 0x00};
    auto all = scantest::Packetize(0, scantest::Pat(0x55, {{3, 0x100}}));
    for (const auto &p : scantest::Packetize(0x100, scantest::Section(0x02, 3, 0, 0, body))) all.push_back(p);
    return all;
}

TEST_F(RelockSearchWiring, TheMonitorsSearchAfterANewLockWaitsForTheAutomaticScanLock)
{
    ASSERT_NO_FATAL_FAILURE(Card(scantest::kBoardDvbt));
    ASSERT_EQ(Tuner_GetTunerType(), TUNER_TYPE_DVBTX);
    ASSERT_EQ(SimFeeds_SetPackets(TSP_InputChannel2StreamID(1), T2miFeed()), SIM_FEED_OK);
    // Port 1 gets new parameters, and its FPGA asks for the T2-MI PID.
    Tuner_tx_getParams(1)->u32FrequencyKHz = 602000;
    SimFpga_Poke(1079, 0x01);
    Tuner_ProcessStart();
    const u64 mark = SimFpga_JournalMark();

    TSP_AutoScanMutexLock();
    std::atomic<bool> done{false};
    std::thread monitor([&] {
        Tuner_ProcessCycle();
        done = true;
    });
    // Given every chance to run, the monitor must not touch a scanner meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until && WritesTo(mark, 1072).empty() && !done.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(WritesTo(mark, 1072).empty()) << "the search ran while a scan held the scanners";
    EXPECT_FALSE(done.load());
    TSP_AutoScanMutexUnlock();
    monitor.join();
    // Once free, the search ran and programmed the PID.
    EXPECT_EQ(WritesTo(mark, 1072), (std::vector<SimFpgaWrite_st>{{1072, 1}, {1072, 0}}));
    EXPECT_EQ(SimFpga_Peek(1075), 0x101u);
}

}  // namespace

// T2-MI PID search on the simulated card.
#include "scan/t2mi.h"

#include "board/streamid.h"
#include "devices/fpga.h"
#include "scan_fixture.h"
#include "sim/feeds.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"
#include "ts_packets.h"
#include "tsmodel/store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace {

using scantest::Bytes;

// One program on PMT PID 0x100 whose PMT lists the given streams.
std::vector<scantest::Packet> T2miFeed(const std::vector<u16> &esPids)
{
    Bytes body{0xE1, 0x00, 0xF0, 0x00};  // PCR PID 0x100, no program info
    for (u16 pid : esPids) body.insert(body.end(), {0x06, static_cast<u8>(0xE0 | pid >> 8), static_cast<u8>(pid), 0xF0, 0x00});
    auto all = scantest::Packetize(0, scantest::Pat(0x55, {{3, 0x100}}));
    for (const auto &p : scantest::Packetize(0x100, scantest::Section(0x02, 3, 0, 0, body))) all.push_back(p);
    return all;
}

class T2miTest : public scantest::CardTest {
protected:
    void TearDown() override
    {
        SimFeeds_Clear();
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

TEST_F(T2miTest, ALowByteOfZeroAsksForNoSearch)
{
    ASSERT_NO_FATAL_FAILURE(Card(scantest::kBoardDvbt));
    ASSERT_EQ(Tuner_GetTunerType(), TUNER_TYPE_DVBTX);
    ASSERT_EQ(SimFeeds_SetPackets(TSP_InputChannel2StreamID(0), T2miFeed({0x101})), SIM_FEED_OK);
    SimFpga_Poke(1078, 0x100);
    const u64 mark = SimFpga_JournalMark();
    EXPECT_EQ(TSP_ScanT2MIPid(0, 0), 0u);
    EXPECT_TRUE(WritesTo(mark, 1072).empty());
    EXPECT_TRUE(WritesTo(mark, 1074).empty());
}

// Channels 0 and 2 put the request and the PID registers in the shaper
// table's area of the simulated FPGA: there they stay plain registers.
TEST_F(T2miTest, TheFirstStreamOfTheOnlyProgramIsWrittenForTheChannel)
{
    ASSERT_NO_FATAL_FAILURE(Card(scantest::kBoardDvbt));
    // Any bit of the low byte asks.
    for (auto [ch, ask] : {std::pair<u16, u32>{0, 0x01}, std::pair<u16, u32>{2, 0x80}}) {
        SCOPED_TRACE(ch);
        SimFeeds_Clear();
        ASSERT_EQ(SimFeeds_SetPackets(TSP_InputChannel2StreamID(ch), T2miFeed({0x101, 0x102})), SIM_FEED_OK);
        SimFpga_Poke(1078 + ch, ask);
        testlog::Clear();
        const u64 mark = SimFpga_JournalMark();
        EXPECT_EQ(TSP_ScanT2MIPid(ch, 0), 0u);
        EXPECT_EQ(WritesTo(mark, 1072), (std::vector<SimFpgaWrite_st>{{1072, 1}, {1072, 0}}));
        EXPECT_EQ(WritesTo(mark, 1074 + ch), (std::vector<SimFpgaWrite_st>{{1074u + ch, 0x101}}));
        EXPECT_EQ(SimFpga_Peek(1074 + ch), 0x101u);
        EXPECT_EQ(testlog::Count("ERROR", "TSP", "ES PID NUM > 1[2]"), 1);
        EXPECT_EQ(testlog::Count("INFO", "TSP", "T2MIPid[257]"), 1);
    }
}

TEST_F(T2miTest, TheLockMonitorsSearchWaitsForTheAutomaticScanLock)
{
    ASSERT_NO_FATAL_FAILURE(Card(scantest::kBoardDvbt));
    ASSERT_EQ(SimFeeds_SetPackets(TSP_InputChannel2StreamID(1), T2miFeed({0x101})), SIM_FEED_OK);
    SimFpga_Poke(1079, 0x01);
    const u64 mark = SimFpga_JournalMark();
    // A scan (or a PMT monitor pass) holds the scanners.
    TSP_AutoScanMutexLock();
    std::atomic<bool> done{false};
    std::thread relock([&] {
        EXPECT_EQ(TSP_ScanT2MIPidAfterRelock(1, 0), 0u);
        done = true;
    });
    // Given every chance to run, it must not touch a scanner meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until && WritesTo(mark, 1072).empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(WritesTo(mark, 1072).empty());
    EXPECT_FALSE(done.load());
    TSP_AutoScanMutexUnlock();
    relock.join();
    EXPECT_EQ(WritesTo(mark, 1072), (std::vector<SimFpgaWrite_st>{{1072, 1}, {1072, 0}}));
    EXPECT_EQ(SimFpga_Peek(1075), 0x101u);
}

TEST_F(T2miTest, ASearchOnAChannelAboveThreeReadsThatChannel)
{
    ASSERT_NO_FATAL_FAILURE(Card(scantest::kBoardFta, 2));
    ASSERT_EQ(FPGA_GetPortNumber(), 8);
    ASSERT_EQ(SimFeeds_SetPackets(TSP_InputChannel2StreamID(6), T2miFeed({0x1E0})), SIM_FEED_OK);
    SimFpga_Poke(1078 + 6, 0x01);
    const u64 mark = SimFpga_JournalMark();
    EXPECT_EQ(TSP_ScanT2MIPid(6, 0), 0u);
    EXPECT_EQ(WritesTo(mark, 514).front().value, TSP_InputChannel2StreamID(6));
    EXPECT_EQ(WritesTo(mark, 1080), (std::vector<SimFpgaWrite_st>{{1080, 0x1E0}}));
}

// The first program of a PAT of two is searched, and it says so; one stream
// is taken without a word; a PAT or PMT that never comes ends the search
// with the capture's code and writes no PID.
TEST_F(T2miTest, TheFirstProgramOfSeveralIsSearchedAndAMissingTableWritesNoPid)
{
    ASSERT_NO_FATAL_FAILURE(Card(scantest::kBoardDvbt));
    auto pmt = [](u16 sid, u16 es) {
        Bytes body{0xE1, 0x00, 0xF0, 0x00, 0x06, static_cast<u8>(0xE0 | es >> 8), static_cast<u8>(es), 0xF0, 0x00};
        return scantest::Section(0x02, sid, 0, 0, body);
    };
    auto join = [](std::vector<std::vector<scantest::Packet>> parts) {
        std::vector<scantest::Packet> all;
        for (auto &p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char *name;
        std::vector<scantest::Packet> feed;
        u32 rc;
        u32 pid;  // 0: none written
        const char *line;
    };
    const Case cases[] = {
        {"two programs",
         join({scantest::Packetize(0, scantest::Pat(0x55, {{3, 0x100}, {4, 0x200}})),
               scantest::Packetize(0x100, pmt(3, 0x1A1)), scantest::Packetize(0x200, pmt(4, 0x1B1))}),
         0, 0x1A1, "PMT PID NUM > 1[2]"},
        {"one stream", T2miFeed({0x101}), 0, 0x101, nullptr},
        {"no PAT", scantest::Packetize(0x100, pmt(3, 0x1A1)), 2056, 0, "TSP_GetPAT Error"},
        {"no PMT", scantest::Packetize(0, scantest::Pat(0x55, {{3, 0x100}})), 2056, 0, "TSP_GetPMTSection Error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimFeeds_Clear();
        ASSERT_EQ(SimFeeds_SetPackets(TSP_InputChannel2StreamID(1), c.feed), SIM_FEED_OK);
        SimFpga_Poke(1079, 0x01);
        SimFpga_Poke(1075, 0);
        testlog::Clear();
        const u64 mark = SimFpga_JournalMark();
        EXPECT_EQ(TSP_ScanT2MIPid(1, 0), c.rc);
        EXPECT_EQ(WritesTo(mark, 1072), (std::vector<SimFpgaWrite_st>{{1072, 1}, {1072, 0}}));
        EXPECT_EQ(WritesTo(mark, 1075).size(), c.pid != 0 ? 1u : 0u);
        EXPECT_EQ(SimFpga_Peek(1075), c.pid);
        if (c.line != nullptr) {
            EXPECT_EQ(testlog::Count("ERROR", "TSP", c.line), 1);
        }
        EXPECT_EQ(testlog::Count("ERROR", "TSP", "ES PID NUM > 1"), 0);
        EXPECT_EQ(testlog::Count("ERROR", "TSP", "u16Channel[1] TSP_GetT2MIPid Error"), c.rc != 0 ? 1 : 0);
    }
}

TEST_F(T2miTest, NoProgramOrNoStreamIsAMissingPid)
{
    ASSERT_NO_FATAL_FAILURE(Card(scantest::kBoardDvbt));
    SimFpga_Poke(1079, 0x01);
    ASSERT_EQ(SimFeeds_SetPackets(TSP_InputChannel2StreamID(1), T2miFeed({})), SIM_FEED_OK);
    SimFpga_Poke(1075, 0x77);
    EXPECT_EQ(TSP_ScanT2MIPid(1, 0), 2060u);
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "ES PID NOT EXIST"), 1);
    EXPECT_EQ(SimFpga_Peek(1075), 0x77u);
    EXPECT_EQ(SimFpga_Peek(1072), 0u);
    ASSERT_EQ(SimFeeds_SetPackets(TSP_InputChannel2StreamID(1), scantest::Packetize(0, scantest::Pat(1, {}))),
              SIM_FEED_OK);
    EXPECT_EQ(TSP_ScanT2MIPid(1, 0), 2060u);
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "PMT PID NOT EXIST"), 1);
    EXPECT_EQ(TSP_ScanT2MIPid(4, 0), 2050u);
}

}  // namespace

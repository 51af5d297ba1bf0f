// Bit-rate monitoring on the simulated card: request counters and their
// expiry, the refresh cycle's caches, the measurement sequences on registers
// 576-585 and the web's per-PID view of an input channel.
#include "scan/bitrate.h"

#include "board/resource.h"
#include "board/streamid.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "scan_fixture.h"
#include "sim/feeds.h"
#include "sim/sim_fpga_test_api.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Bit 7 of the status value given to SimCounters_SetPidCounts marks the PID as present; the seven
// bits below it carry the continuity error count. 0x80 | 5 is a present PID with 5 errors.
constexpr u32 kPresent = 0x80;

// Clears the request counters before and after each test, because they are process-wide and a
// raised one changes what the next refresh cycle measures.
class BitrateTest : public scantest::CardTest {
protected:
    void SetUp() override
    {
        scantest::CardTest::SetUp();
        ResetCounters();
    }
    // Runs even when an ASSERT has cut the test short, so a marker file cannot outlive its test. A
    // left-over /tmp/fpga.debug would stop every measurement in the tests that follow. The
    // fixture's own cleanup comes before the base class's.
    void TearDown() override
    {
        ResetCounters();
        SimCounters_ClearOverrides();
        SimFeeds_Clear();
        std::filesystem::remove(Path_Resolve("/tmp/ddr.auto"));
        std::filesystem::remove(Path_Resolve("/tmp/fpga.debug"));
        scantest::CardTest::TearDown();
    }
    // Puts only the four request counters back to zero. The monitored channel numbers and the
    // caches keep their values, so a test that depends on those has to set or reset them itself.
    static void ResetCounters()
    {
        Bitrate_ResetMonitorInputFlag();
        Bitrate_ResetMonitorOutputFlag();
        Bitrate_ResetMonitorInputPidFlag();
        Bitrate_ResetMonitorOutputPidFlag();
    }
    // An ASSERT in here returns from this helper only, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. The four ports matter to the range tests: channel 3 is the last
    // valid input and 4 the first refused one.
    void DvbcCard()
    {
        ASSERT_NO_FATAL_FAILURE(Card(scantest::kBoardDvbc));
        ASSERT_EQ(FPGA_GetPortNumber(), 4);
        SimFeeds_Clear();
        SimCounters_ClearOverrides();
    }
    // The stream is a temporary, so the file is written and closed by the time this returns and
    // the next cycle can already find it.
    static void Touch(const char *fixedPath)
    {
        const std::filesystem::path p(Path_Resolve(fixedPath));
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << "1";
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. If the read is
    // refused, the test is marked failed and the caller goes on with the zeroed record.
    static TSBitrate_st Input(u8 channel)
    {
        TSBitrate_st r{};
        EXPECT_EQ(Bitrate_GetInputBitrateInfo(channel, &r), 0u);
        return r;
    }
    // Gathers the channel's raw per-PID view into the cache through one cycle.
    static void GatherInto(u16 channel)
    {
        // Per-PID gathering runs only while both input counters are non-zero, and the channel has
        // to be chosen before the cycle that measures it.
        Bitrate_SetMonitorInputFlag();
        Bitrate_SetMonitorInputPidFlag();
        Bitrate_SetMonitorInputChannel(channel);
        Bitrate_RefreshCycle();
    }
};

// The counter runs 1000, 1001, 1. It wraps to 1 and not to 0, because 0 means that nobody is
// asking: a renewal must not look like the end of the request.
TEST_F(BitrateTest, CounterBumpWrapsAfter1001AndResetClears)
{
    for (int i = 0; i < 1000; ++i) Bitrate_SetMonitorOutputPidFlag();
    EXPECT_EQ(Bitrate_GetMonitorOutputPidFlag(), 1000u);
    Bitrate_SetMonitorOutputPidFlag();
    EXPECT_EQ(Bitrate_GetMonitorOutputPidFlag(), 1001u);
    Bitrate_SetMonitorOutputPidFlag();
    EXPECT_EQ(Bitrate_GetMonitorOutputPidFlag(), 1u);
    Bitrate_ResetMonitorOutputPidFlag();
    EXPECT_EQ(Bitrate_GetMonitorOutputPidFlag(), 0u);
}

// A pass clears a counter that has not moved since the pass before. The input counter is 1 at both
// passes and falls to 0 at the second; the output counter goes 1, 2, 3 and expires only once a
// pass finds 3 again. What was last seen lives in state, so all passes must share the same object.
TEST_F(BitrateTest, UnrenewedCounterExpiresWithinTwoPasses)
{
    BitrateExpiry_st state{};
    Bitrate_SetMonitorInputFlag();   // left alone
    Bitrate_SetMonitorOutputFlag();  // renewed before every pass
    Bitrate_ResetFlagCycle(&state);  // 12 s
    EXPECT_EQ(Bitrate_GetMonitorInputFlag(), 1u);
    Bitrate_SetMonitorOutputFlag();
    Bitrate_ResetFlagCycle(&state);  // 24 s
    EXPECT_EQ(Bitrate_GetMonitorInputFlag(), 0u);
    EXPECT_EQ(Bitrate_GetMonitorOutputFlag(), 2u);
    Bitrate_SetMonitorOutputFlag();
    Bitrate_ResetFlagCycle(&state);
    EXPECT_EQ(Bitrate_GetMonitorOutputFlag(), 3u);
    Bitrate_ResetFlagCycle(&state);
    EXPECT_EQ(Bitrate_GetMonitorOutputFlag(), 0u);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// A setter given a channel out of range leaves the earlier choice in place, so after 3, 8 and 4
// the monitored input is still 3.
TEST_F(BitrateTest, MonitoredChannelsOnlyTakeChannelsInRange)
{
    ASSERT_NO_FATAL_FAILURE(DvbcCard());
    Bitrate_SetMonitorInputChannel(3);
    Bitrate_SetMonitorInputChannel(8);
    Bitrate_SetMonitorInputChannel(4);
    EXPECT_EQ(Bitrate_GetMonitorInputChannel(), 3u);

    // 200 lifts the card's own output limit out of the way, so that the refusal of 128 shows the
    // second, fixed limit of 128 channels.
    Resource_getSelfHandle()->u16OutputChannelNum = 200;
    Bitrate_SetMonitorOutputChannel(127);
    Bitrate_SetMonitorOutputChannel(128);
    EXPECT_EQ(Bitrate_GetMonitorOutputChannel(), 127u);
    // The range is checked only when a channel is set. Lowering the number to 4 leaves the stored
    // 127 as it is, and setting 4 is refused because valid channels are now 0 to 3.
    Resource_getSelfHandle()->u16OutputChannelNum = 4;
    Bitrate_SetMonitorOutputChannel(4);
    EXPECT_EQ(Bitrate_GetMonitorOutputChannel(), 127u);
    Bitrate_SetMonitorOutputChannel(2);
    EXPECT_EQ(Bitrate_GetMonitorOutputChannel(), 2u);
}

// Input readers are bounded by the card's port count and output readers by 128. They return 1 for
// a bad channel or a null record, whereas the single-PID reader returns a rate of 0, which a
// caller cannot tell from a PID without traffic.
TEST_F(BitrateTest, CacheReadersRefuseBadChannels)
{
    ASSERT_NO_FATAL_FAILURE(DvbcCard());
    TSBitrate_st rate{};
    auto info = std::make_unique<TSBitInfo_st>();
    EXPECT_EQ(Bitrate_GetInputBitrateInfo(4, &rate), 1u);
    EXPECT_EQ(Bitrate_GetInputBitrateInfo(0, nullptr), 1u);
    EXPECT_EQ(Bitrate_GetOutputBitrateInfo(128, &rate), 1u);
    EXPECT_EQ(Bitrate_GetOutputBitrateInfo(127, &rate), 0u);
    EXPECT_EQ(Bitrate_GetInputTSInfo(4, info.get()), 1u);
    EXPECT_EQ(Bitrate_GetOutputTSInfo(128, info.get()), 1u);
    EXPECT_EQ(testlog::Count("ERROR", "COMM", "Channel[4] error or pstInputBitrate_stat is NULL"), 1);
    EXPECT_EQ(testlog::Count("ERROR", "COMM", "Channel[128] error or pstOutputTS_stat is NULL"), 1);
    EXPECT_EQ(Bitrate_GetInputPidBitrate(9, 0), 0u);
}

// A refresh measures each of the card's ports once, and no channel past them.
TEST_F(BitrateTest, ARefreshMeasuresEachPortOnce)
{
    ASSERT_NO_FATAL_FAILURE(DvbcCard());
    // The mark comes after the card's start-up, so that its register writes are not counted as
    // part of the refresh.
    const u64 mark = SimFpga_JournalMark();
    Bitrate_RefreshCycle();
    std::vector<u32> sources;
    // Register 583 selects the counter source, so its writes list the measured inputs. Comparing
    // the whole vector also fixes their order and shows that no port is selected twice.
    for (const SimFpgaWrite_st &w : SimFpga_WritesSince(mark))
        if (w.reg == 583) sources.push_back(w.value);
    EXPECT_EQ(sources, (std::vector<u32>{252, 253, 254, 255}));
}

// The free-to-air DVB-S2 card reads its inputs' counters from sources 248 +
// n, every other card from 252 + n; both count in 1504-bit units.
TEST_F(BitrateTest, TheFreeToAirCardMeasuresItsInputsFromSources248On)
{
    struct Case {
        const char *name;
        u32 board;
        u32 portRegister;
        u8 channel;
        u32 source;
    };
    // The expected source is the card's base plus the channel: 252 + 3 = 255 for DVB-C, 248 + 0 =
    // 248 and 248 + 3 = 251 for the free-to-air card.
    const Case cases[] = {{"DVB-C, last port", scantest::kBoardDvbc, 4, 3, 255},
                          {"FTA, first port", scantest::kBoardFta, 2, 0, 248},
                          {"FTA, port 3", scantest::kBoardFta, 2, 3, 251}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Card(c.board, c.portRegister));
        ASSERT_EQ(Tuner_GetTunerType() == TUNER_TYPE_DVBS2FTA, c.board == scantest::kBoardFta);
        SimCounters_ClearOverrides();
        // Both possible sources get counts, and different ones, so a read from the wrong base also
        // shows in the rates: 700 * 1504 = 1052800 against 2500 * 1504 = 3760000.
        SimCounters_SetSourceCounts(248u + c.channel, 700, 600);
        SimCounters_SetSourceCounts(252u + c.channel, 2500, 2000);
        const u64 mark = SimFpga_JournalMark();
        TSBitrate_st rate{};
        ASSERT_EQ(TSP_SendInputTSStatus(c.channel, &rate), 0u);
        const std::vector<SimFpgaWrite_st> writes{{583, c.source}};
        // All writes are compared, not only those to 583, so a mode change or a strobe on these
        // cards would fail the test.
        EXPECT_EQ(SimFpga_WritesSince(mark), writes);
        const bool fta = c.source < 252;
        EXPECT_EQ(rate.u32TotalBitrate, (fta ? 700u : 2500u) * 1504);
        EXPECT_EQ(rate.u32EffectiveBitrate, (fta ? 600u : 2000u) * 1504);
    }
}

// A non-zero output counter makes the cycle leave the input cache alone. The cached total stays at
// 2500 * 1504 = 3760000 although the card already counts 100, and drops to 150400 in the first
// cycle after the counter is reset.
TEST_F(BitrateTest, InputCacheKeepsItsValuesWhileAnOutputPageIsOpen)
{
    ASSERT_NO_FATAL_FAILURE(DvbcCard());
    const u32 stream = TSP_InputChannel2StreamID(1);
    SimCounters_SetSourceCounts(stream, 2500, 2000);
    Bitrate_RefreshCycle();
    EXPECT_EQ(Input(1).u32TotalBitrate, 2500u * 1504);
    EXPECT_EQ(Input(1).u32EffectiveBitrate, 2000u * 1504);

    SimCounters_SetSourceCounts(stream, 100, 50);
    Bitrate_SetMonitorOutputFlag();
    Bitrate_RefreshCycle();
    EXPECT_EQ(Input(1).u32TotalBitrate, 2500u * 1504);

    Bitrate_ResetMonitorOutputFlag();
    Bitrate_RefreshCycle();
    EXPECT_EQ(Input(1).u32TotalBitrate, 100u * 1504);
    EXPECT_EQ(Input(1).u32EffectiveBitrate, 50u * 1504);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// The output side of a cycle on the cards with TS-over-IP outputs: the
// monitored output channel's per-PID view comes from the view the start-up
// installs and lands in that channel's cache; other cards never build it.
u16 g_viewChannel = 0xFFFF;
// Stands in for the installed view. It notes the channel it was called for and fills in values
// that no measurement here produces, so a cache entry holding 4242 can only have come from this
// function.
u32 FakeOutputView(u16 channel, TSBitInfo_st *info)
{
    g_viewChannel = channel;
    info->u32TotalBitrate = 4242;
    info->u16PIDNum = 3;
    info->u8Valid = 1;
    return 0;
}

TEST_F(BitrateTest, OutputPerPIDViewComesFromTheInstalledViewOnIPOutputCards)
{
    struct Case {
        const char *name;
        u32 board;
        bool built;
    };
    for (const Case &c : {Case{"ABS CI", 6, true}, Case{"DVB-C", scantest::kBoardDvbc, false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Card(c.board));
        ASSERT_EQ(Tuner_IsABSCI(), c.built ? 1 : 0);
        Bitrate_ResetState();  // the caches outlive a card change
        // Has to precede the next line: a channel at or above this number is silently ignored, and
        // the cycle would then work on an earlier choice.
        Resource_getSelfHandle()->u16OutputChannelNum = 4;
        Bitrate_SetMonitorOutputChannel(2);
        Bitrate_SetMonitorOutputFlag();
        Bitrate_SetMonitorOutputPidFlag();
        auto info = std::make_unique<TSBitInfo_st>();
        // None installed yet: the cycle goes on and the entry stays empty.
        Bitrate_SetOutputPidView(nullptr);
        Bitrate_RefreshCycle();
        ASSERT_EQ(Bitrate_GetOutputTSInfo(2, info.get()), 0u);
        EXPECT_EQ(info->u32TotalBitrate, 0u);

        // 0xFFFF means not called. It is set again for each case so that the channel noted for the
        // first card is not taken for a call on the second.
        g_viewChannel = 0xFFFF;
        Bitrate_SetOutputPidView(FakeOutputView);
        Bitrate_RefreshCycle();
        // The fake is taken out before the assertions, since a failing ASSERT would leave the test
        // at once and keep it installed for later ones.
        Bitrate_SetOutputPidView(nullptr);
        ASSERT_EQ(Bitrate_GetOutputTSInfo(2, info.get()), 0u);
        EXPECT_EQ(g_viewChannel, c.built ? 2 : 0xFFFF);
        EXPECT_EQ(info->u32TotalBitrate, c.built ? 4242u : 0u);
        EXPECT_EQ(info->u16PIDNum, c.built ? 3u : 0u);
    }
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// Looks at every register access and not just the writes: with the file present the cycle does not
// even read the card.
TEST_F(BitrateTest, DebugFileStopsEveryMeasurement)
{
    ASSERT_NO_FATAL_FAILURE(DvbcCard());
    Touch("/tmp/fpga.debug");
    const u64 mark = SimFpga_JournalMark();
    Bitrate_RefreshCycle();
    EXPECT_TRUE(SimFpga_JournalSince(mark).empty());
}

// The first measurement finds the wrong mode in register 576, writes the new one, strobes 579 with
// 0, 1, 0 and waits two seconds before selecting the source. The second finds the mode already
// right and only selects the source. Type 8 takes mode 4, or 2 when ddr.auto exists; type 9 takes
// 2.
TEST_F(BitrateTest, CamCardModeChangeStrobesAndWaitsOnce)
{
    struct Case {
        const char *name;
        u32 camSelect;
        bool ddrAuto;
        u32 mode;
    };
    for (const Case &c : {Case{"type 8", 8, false, 4}, Case{"type 8 ddr.auto", 8, true, 2},
                          Case{"type 9", 9, false, 2}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Card(scantest::kBoardCam, 2, c.camSelect));
        ASSERT_EQ(Tuner_GetTunerType(), c.camSelect);
        if (c.ddrAuto) Touch("/tmp/ddr.auto");
        TSBitrate_st rate{};
        // The wait is read from the test clock, which must stand at zero here in each case; time
        // carried over from the case before would make the second one read 4000000.
        Timer_SetTestClock(true);
        u64 mark = SimFpga_JournalMark();
        ASSERT_EQ(TSP_SendInputTSStatus(0, &rate), 0u);
        const std::vector<SimFpgaWrite_st> first{{576, c.mode}, {579, 0}, {579, 1}, {579, 0}, {583, 252}};
        EXPECT_EQ(SimFpga_WritesSince(mark), first);
        EXPECT_EQ(Timer_TestClockUs(), 2'000'000u);

        mark = SimFpga_JournalMark();
        ASSERT_EQ(TSP_SendInputTSStatus(0, &rate), 0u);
        const std::vector<SimFpgaWrite_st> again{{583, 252}};
        EXPECT_EQ(SimFpga_WritesSince(mark), again);
        EXPECT_EQ(Timer_TestClockUs(), 2'000'000u);
        // Removed inside the loop, as the type 9 case that follows must run without the file.
        std::filesystem::remove(Path_Resolve("/tmp/ddr.auto"));
    }
    EXPECT_EQ(TSP_SendInputTSStatus(0, nullptr), 2050u);
}

TEST_F(BitrateTest, RawGatheringStopsAt500PIDs)
{
    ASSERT_NO_FATAL_FAILURE(DvbcCard());
    const u16 stream = TSP_InputChannel2StreamID(2);
    // 600 PIDs, 100 to 699, are present for a table of 500 entries. Each count equals its PID, so
    // every entry can be checked by its position: entry 100 is PID 200, with rate 200 * 1504 and
    // 200 & 0x7F = 72 errors.
    for (u16 pid = 100; pid < 700; ++pid) SimCounters_SetPidCounts(stream, pid, pid, kPresent | (pid & 0x7F));
    auto info = std::make_unique<TSBitInfo_st>();
    TSP_GetChannelBitrateInfo(2, info.get());
    ASSERT_EQ(info->u16PIDNum, 500u);
    for (u16 i = 0; i < 500; ++i) {
        const PIDBitrateInfo_st &e = info->arstPIDBitrateInfo[i];
        ASSERT_EQ(e.u16PID, 100 + i);
        ASSERT_EQ(e.u32Bitrate, (100u + i) * 1504);
        ASSERT_EQ(e.u8CCErrorNum, (100 + i) & 0x7F);
    }
    // One hundred PIDs do not fit, yet the message appears once: it is not repeated for each PID
    // left over.
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "]too many PID"), 1);
}

TEST_F(BitrateTest, PerPIDGatheringNeedsBothInputCounters)
{
    ASSERT_NO_FATAL_FAILURE(DvbcCard());
    SimCounters_SetPidCounts(TSP_InputChannel2StreamID(1), 0x100, 10, kPresent);
    Bitrate_SetMonitorInputChannel(1);
    Bitrate_SetMonitorInputPidFlag();
    u64 mark = SimFpga_JournalMark();
    Bitrate_RefreshCycle();
    // Each PID measurement starts by writing the PID to register 580, so counting those writes
    // tells whether per-PID gathering ran at all.
    auto pidSelects = [](u64 m) {
        u32 n = 0;
        for (const SimFpgaWrite_st &w : SimFpga_WritesSince(m)) n += w.reg == 580;
        return n;
    };
    EXPECT_EQ(pidSelects(mark), 0u);

    Bitrate_SetMonitorInputFlag();
    mark = SimFpga_JournalMark();
    Bitrate_RefreshCycle();
    // One selection fewer than the 8192 values a 13-bit PID can take. They are all made whether or
    // not the PID is present.
    EXPECT_EQ(pidSelects(mark), 8191u);
    EXPECT_EQ(Bitrate_GetInputPidBitrate(1, 0x100), 10u * 1504);
    EXPECT_EQ(Bitrate_GetInputPidBitrate(1, 0x101), 0u);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// A web thread's counter clear never falls between a PID selection and its reads.
TEST_F(BitrateTest, ClearPIDCCNeverCutsIntoAPIDSequence)
{
    ASSERT_NO_FATAL_FAILURE(DvbcCard());
    const u16 stream = TSP_InputChannel2StreamID(0);
    // PIDs 0, 20, up to 8180 are present, which is 8180 / 20 + 1 = 410, the number expected at the
    // end. The mix of present and absent PIDs exercises both lengths of the read sequence.
    for (u16 pid = 0; pid < 8191; pid += 20) SimCounters_SetPidCounts(stream, pid, 1, kPresent);
    const u64 mark = SimFpga_JournalMark();
    std::atomic<bool> done{false};
    std::atomic<u32> clears{0};
    // Enough clears to land among the read's sequences, not so many that the
    // journal they leave outgrows the check on a slow run.
    std::thread web([&] {
        while (!done && clears < 2000) {
            TSP_ClearPIDCC();
            ++clears;
        }
    });
    auto info = std::make_unique<TSBitInfo_st>();
    while (clears < 1) std::this_thread::yield();
    // Starts only after the other thread has finished one clear, so that thread is known to be
    // running. It is joined before the journal is examined, so nothing is added during the walk.
    TSP_GetChannelBitrateInfo(0, info.get());
    done = true;
    web.join();

    const std::vector<SimFpgaAccess_st> j = SimFpga_JournalSince(mark);
    ASSERT_FALSE(j.empty());
    ASSERT_GT(clears.load(), 1u);
    u32 sequences = 0;
    for (size_t i = 0; i < j.size(); ++i) {
        // Only writes to 580 and 579 can open a sequence. A strobe is recognised by a 0 followed
        // by a 1 on 579, so its middle and closing writes are passed over.
        if (j[i].write != 1 || (j[i].reg != 580 && j[i].reg != 579)) continue;
        if (j[i].reg == 579 && !(j[i].value == 0 && i + 2 < j.size() && j[i + 1].reg == 579 && j[i + 1].value == 1))
            continue;  // only a strobe's first write opens a sequence
        // A PID sequence is the selection on 580, then a read of 582, then a read of 581 only if
        // 582 has the present bit. That gives three accesses for a present PID and two for an
        // absent one; a strobe is always three writes.
        const size_t len = j[i].reg == 580 ? ((j[i + 1].value & kPresent) != 0 ? 3 : 2) : 3;
        ASSERT_LT(i + len - 1, j.size());
        for (size_t k = 1; k < len; ++k) {
            // The journal notes the thread of each access, so an access from the other thread
            // inside a sequence shows up here.
            ASSERT_EQ(j[i + k].thread, j[i].thread) << "access " << i + k << " of register " << j[i + k].reg;
        }
        if (j[i].reg == 580) {
            ASSERT_EQ(j[i + 1].reg, 582u);
            if (len == 3) {
                ASSERT_EQ(j[i + 2].reg, 581u);
            }
        }
        ++sequences;
        // Skips the rest of the checked sequence; the loop's own increment then lands on the
        // access after it.
        i += len - 1;
    }
    // The gathering alone makes 8191 selections, so anything above that shows that strobes were
    // recognised and checked as well.
    EXPECT_GT(sequences, 8191u);
    EXPECT_EQ(info->u16PIDNum, 410u);
}

// Tests the view that joins the measured cache with the TS model. The model rows are written by
// hand, so links, counts and PID types must agree with each other. Each test brings up its card
// first, then fills the model, measures, and asks for the view.
class BitrateViewTest : public BitrateTest {
protected:
    void SetUp() override
    {
        BitrateTest::SetUp();
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
    }
    static TSParam_st &L() { return *TSP_GetTSParamHandle(); }
    // Channel 0: one program, PMT 0x1000, video 0x100 that is also its PCR.
    static void OneProgram()
    {
        InputTS_st &ts = L().pInputTS[0];
        // Rows are cleared whole and then every unused link is set to TSP_INDEX_NONE. Zero would
        // not do, since it is a valid index and would link to the first row of a table.
        ts = InputTS_st{};
        ts.u8Valid = 1;
        ts.u16Channel = 0;
        ts.u16ProgramNum = 1;
        ts.u16FirstProgIndex = 0;
        ts.u16FirstEMMPIDIndex = TSP_INDEX_NONE;
        ts.u16FirstOtherPIDIndex = TSP_INDEX_NONE;
        ts.u8CAMIndex = 0xFF;
        InputProg_st &p = L().pInputProgram[0];
        p = InputProg_st{};
        p.u8Valid = 1;
        p.u16TSIndex = 0;
        p.u16NextIndex = TSP_INDEX_NONE;
        p.u16ServiceID = 7;
        p.u16PMTPID = 0x1000;
        p.u16PCRPID = 0x100;
        p.u16PCRIndex = 1;
        p.u16ESNumber = 1;
        p.u16FirstESIndex = 0;
        p.u16FirstPSECMIndex = TSP_INDEX_NONE;
        std::memcpy(p.arServiceName, "News", 4);
        p.u8ServiceNameLen = 4;
        InputPID_st &v = L().pInputPID[0];
        v = InputPID_st{};
        v.u8Valid = 1;
        v.u16Index = 0;
        v.u16NextIndex = TSP_INDEX_NONE;
        v.u16ProgIndex = 0;
        v.u8PIDType = PID_TYPE_ES;
        v.u8StreamType = 0x02;
        v.u16PID = 0x100;
        v.u16FirstESECMIndex = TSP_INDEX_NONE;
        InputPID_st &pcr = L().pInputPID[1];
        // The PCR has a row of its own although it shares PID 0x100 with the video. The program
        // points to it through u16PCRIndex; it is not in the ES chain, because the video's next
        // index ends that chain.
        pcr = v;
        pcr.u16Index = 1;
        pcr.u8PIDType = PID_TYPE_PCR;
    }
    // The count is the PID plus one, so even PID 0 has a rate above zero and ExpectView can work
    // out every rate from the PID alone. The counts must be in place before the cycle that gathers
    // them.
    static void Measure(u16 channel, std::initializer_list<u16> pids)
    {
        const u16 stream = TSP_InputChannel2StreamID(channel);
        for (u16 pid : pids) SimCounters_SetPidCounts(stream, pid, pid + 1u, kPresent);
        GatherInto(channel);
    }
    // One expected line of the view. count is the number of lines sharing the PID, given on the
    // first of them, with 1 on the others. kind is the view's own number, not a PID_TYPE value,
    // and service is 0 for a PID outside any program.
    struct Row {
        u16 pid;
        u16 count;
        u8 kind;
        u16 service;
    };
    // The number of lines is asserted before the loop, which then compares by position and so
    // checks the order too.
    static void ExpectView(const TSBitInfo_st &v, const std::vector<Row> &rows)
    {
        ASSERT_EQ(v.u8Valid, 1u);
        ASSERT_EQ(v.u16PIDNum, rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            const PIDBitrateInfo_st &e = v.arstPIDBitrateInfo[i];
            EXPECT_EQ(e.u16PID, rows[i].pid);
            EXPECT_EQ(e.u16Count, rows[i].count);
            EXPECT_EQ(e.u8PIDType, rows[i].kind);
            EXPECT_EQ(e.u16ServiceID, rows[i].service);
            EXPECT_EQ(e.u32Bitrate, (rows[i].pid + 1u) * 1504);
        }
    }
};

TEST_F(BitrateViewTest, PCRThatIsAlsoVideoIsListedTwiceAndGrouped)
{
    ASSERT_NO_FATAL_FAILURE(DvbcCard());
    OneProgram();
    // Five measured PIDs give six lines, because 0x100 is listed once as PCR, kind 2, and once as
    // video, kind 0. The PCR line comes first and carries the group's count of 2.
    Measure(0, {0x0000, 0x0011, 0x0100, 0x0500, 0x1000});
    auto view = std::make_unique<TSBitInfo_st>();
    ASSERT_EQ(TSP_GetTSBitrateInfo(0, view.get()), 0u);
    ExpectView(*view, {{0x0000, 1, 7, 0},
                       {0x0011, 1, 9, 0},
                       {0x0100, 2, 2, 7},
                       {0x0100, 1, 0, 7},
                       {0x0500, 1, 6, 0},
                       {0x1000, 1, 8, 7}});
    // The name is compared by its stored length, not as a terminated string.
    EXPECT_EQ(std::string(view->arstPIDBitrateInfo[2].acServiceName, view->arstPIDBitrateInfo[2].u8ServiceNameLen),
              "News");
    EXPECT_EQ(TSP_GetTSBitrateInfo(4, view.get()), 2050u);
}

// Without a TS record the kind depends only on the PID and the card's SI mode. PIDs 0 and 1 mean
// the same in both modes; 0x10, 0x11, 0x12 and 0x14 have kinds of their own only in DVB, 0x1FFB
// only in ATSC, and the rest fall to kind 6.
TEST_F(BitrateViewTest, ChannelWithoutTSGetsKindsByPIDNumber)
{
    struct Case {
        const char *name;
        u32 board;
        std::vector<Row> rows;
    };
    const std::vector<Case> cases{
        {"DVB", scantest::kBoardDvbc,
         {{0x0000, 1, 7, 0}, {0x0001, 1, 10, 0}, {0x0010, 1, 12, 0}, {0x0011, 1, 9, 0}, {0x0012, 1, 15, 0},
          {0x0014, 1, 13, 0}, {0x0040, 1, 6, 0}, {0x1FFB, 1, 6, 0}}},
        {"ATSC", scantest::kBoardAtsc,
         {{0x0000, 1, 7, 0}, {0x0001, 1, 10, 0}, {0x0010, 1, 6, 0}, {0x0011, 1, 6, 0}, {0x0012, 1, 6, 0},
          {0x0014, 1, 6, 0}, {0x0040, 1, 6, 0}, {0x1FFB, 1, 16, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Card(c.board));
        SimCounters_ClearOverrides();
        SimFeeds_Clear();
        ASSERT_EQ(Resource_GetSIMode(), c.board == scantest::kBoardAtsc ? 1u : 0u);
        Measure(1, {0x0000, 0x0001, 0x0010, 0x0011, 0x0012, 0x0014, 0x0040, 0x1FFB});
        auto view = std::make_unique<TSBitInfo_st>();
        ASSERT_EQ(TSP_GetTSBitrateInfo(1, view.get()), 0u);
        ExpectView(*view, c.rows);
    }
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// Every kind the model walk gives, in the walk's order before the sort: the
// PCR (2), PMT (8), each ES with its ES-level ECMs (5), the program-level
// ECMs (4), then the TS's EMM PIDs (3) and its other PIDs by PID number.
TEST_F(BitrateViewTest, TheModelWalkGivesEveryKindAndEveryTSLevelPID)
{
    ASSERT_NO_FATAL_FAILURE(DvbcCard());
    OneProgram();
    InputProg_st &p = L().pInputProgram[0];
    // The PCR's PID is held both in the program and in its row, so the two are changed together.
    p.u16PCRPID = 0x0FFF;  // a PCR of its own
    L().pInputPID[1].u16PID = 0x0FFF;
    // Builds a row that belongs to no program and returns it, so that the ECM rows can be given
    // program 0 in the same statement. EMM and other PIDs stay unattached and show service 0.
    auto pid = [](u16 i, u16 value, u8 type, u16 next) -> InputPID_st & {
        InputPID_st &r = L().pInputPID[i];
        r = InputPID_st{};
        r.u8Valid = 1;
        r.u16Index = i;
        r.u16NextIndex = next;
        r.u16ProgIndex = TSP_INDEX_NONE;
        r.u8PIDType = type;
        r.u16PID = value;
        r.u16FirstESECMIndex = TSP_INDEX_NONE;
        return r;
    };
    // ES 0x100 with ES-level ECM 0x0E00; program-level ECM 0x0E10.
    L().pInputPID[0].u16FirstESECMIndex = 2;
    L().pInputPID[0].u16ESECMPIDNumber = 1;
    pid(2, 0x0E00, PID_TYPE_ESECM, TSP_INDEX_NONE).u16ProgIndex = 0;
    p.u16FirstPSECMIndex = 3;
    p.u16PSECMPIDNumber = 1;
    pid(3, 0x0E10, PID_TYPE_PSECM, TSP_INDEX_NONE).u16ProgIndex = 0;
    // Two EMM PIDs and three other PIDs under the TS.
    InputTS_st &ts = L().pInputTS[0];
    ts.u16FirstEMMPIDIndex = 4;
    ts.u16EMMPIDNumber = 2;
    pid(4, 0x0D00, PID_TYPE_EMM, 5);
    pid(5, 0x0D01, PID_TYPE_EMM, TSP_INDEX_NONE);
    ts.u16FirstOtherPIDIndex = 6;
    ts.u16OtherPIDNum = 3;
    pid(6, 0x0012, PID_TYPE_OTHER, 7);
    pid(7, 0x0700, PID_TYPE_OTHER, 8);
    pid(8, 0x0701, PID_TYPE_OTHER, TSP_INDEX_NONE);
    Measure(0, {0x0012, 0x0100, 0x0700, 0x0701, 0x0D00, 0x0D01, 0x0E00, 0x0E10, 0x0FFF, 0x1000});
    auto view = std::make_unique<TSBitInfo_st>();
    ASSERT_EQ(TSP_GetTSBitrateInfo(0, view.get()), 0u);
    // The view is sorted by PID, so the order of the walk is no longer visible. 0x0012 gets kind
    // 15 and 0x0700 kind 6 although both rows have type PID_TYPE_OTHER: for these the PID number
    // decides.
    ExpectView(*view, {{0x0012, 1, 15, 0},
                       {0x0100, 1, 0, 7},
                       {0x0700, 1, 6, 0},
                       {0x0701, 1, 6, 0},
                       {0x0D00, 1, 3, 0},
                       {0x0D01, 1, 3, 0},
                       {0x0E00, 1, 5, 7},
                       {0x0E10, 1, 4, 7},
                       {0x0FFF, 1, 2, 7},
                       {0x1000, 1, 8, 7}});
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(BitrateViewTest, TheWebViewTakesAtMost500Candidates)
{
    ASSERT_NO_FATAL_FAILURE(DvbcCard());
    OneProgram();
    // 500 measured PIDs; the program's PCR, video and PMT make 501 candidates.
    const u16 stream = TSP_InputChannel2StreamID(0);
    SimCounters_SetPidCounts(stream, 0x100, 0x101, kPresent);
    SimCounters_SetPidCounts(stream, 0x1000, 0x1001, kPresent);
    // The PIDs run from 0x200 to 0x3F1. The three model candidates are taken first, which leaves
    // 500 - 3 = 497 places, so 0x3F0 is the last to fit. Were the model not first, the PMT at
    // 0x1000 would be the one lost.
    for (u16 pid = 0x200; pid < 0x200 + 498; ++pid) SimCounters_SetPidCounts(stream, pid, pid + 1u, kPresent);
    GatherInto(0);
    auto view = std::make_unique<TSBitInfo_st>();
    ASSERT_EQ(TSP_GetTSBitrateInfo(0, view.get()), 0u);
    ASSERT_EQ(view->u16PIDNum, 500u);
    const PIDBitrateInfo_st *e = view->arstPIDBitrateInfo;
    EXPECT_EQ(e[0].u16PID, 0x100);
    EXPECT_EQ(e[0].u16Count, 2);
    EXPECT_EQ(e[2].u16PID, 0x200);
    EXPECT_EQ(e[498].u16PID, 0x3F0) << "the last unmodelled PID is left out";
    EXPECT_EQ(e[499].u16PID, 0x1000);
}

// In measurement mode 3 channels 0 and 1 count streams 250 and 251 unless a
// CAM descrambles their whole TS.
TEST_F(BitrateViewTest, ModeThreeCountsStreams250And251WithoutAWholeTSCam)
{
    ASSERT_NO_FATAL_FAILURE(DvbcCard());
    struct Case {
        u16 channel;
        bool hasTS;
        u8 cam;
        u32 stream;
    };
    // Channel 0 counts stream 250 with CAM index 3 but keeps its usual source with index 2. A
    // channel without a valid TS record keeps it too, and so does channel 2 whatever its CAM.
    const Case cases[] = {
        {0, true, 3, 250},
        {1, true, 0xFF, 251},
        {0, true, 2, TSP_InputChannel2StreamID(0)},
        {1, false, 3, TSP_InputChannel2StreamID(1)},
        {2, true, 3, TSP_InputChannel2StreamID(2)},
    };
    auto info = std::make_unique<TSBitInfo_st>();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " cam " << int{c.cam});
        InputTS_st &ts = L().pInputTS[0];
        ts = InputTS_st{};
        ts.u8Valid = c.hasTS ? 1 : 0;
        // Row 0 serves every case, since the record is matched to a channel by this field and not
        // by its place in the table.
        ts.u16Channel = c.channel;
        ts.u16FirstProgIndex = TSP_INDEX_NONE;
        ts.u16FirstEMMPIDIndex = TSP_INDEX_NONE;
        ts.u16FirstOtherPIDIndex = TSP_INDEX_NONE;
        ts.u8CAMIndex = c.cam;
        // Written before the mark, so the journal examined below holds only what the gathering
        // itself does.
        FPGA_REG_Write(576, 3);
        const u64 mark = SimFpga_JournalMark();
        TSP_GetChannelBitrateInfo(c.channel, info.get());
        const auto writes = SimFpga_WritesSince(mark);
        const auto source = std::find_if(writes.begin(), writes.end(), [](const SimFpgaWrite_st &w) {
            return w.reg == 583;
        });
        // Without this check a gathering that selected no source would lead to a dereference of
        // the end iterator.
        ASSERT_NE(source, writes.end());
        EXPECT_EQ(source->value, c.stream);
    }
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// order gives, for each sorted place, where the value stood before, so a caller can move the
// matching records along. The tens from places 1 and 4 and the thirties from 0 and 2 keep their
// relative order. The array starts as zeros, so the sort has to fill it itself.
TEST(BitrateSort, StableExchangeSortGivesFormerPositions)
{
    u16 pids[] = {30, 10, 30, 20, 10};
    u16 order[5] = {};
    TSP_SortPIDList(pids, 5, order);
    EXPECT_EQ(std::vector<u16>(pids, pids + 5), (std::vector<u16>{10, 10, 20, 30, 30}));
    EXPECT_EQ(std::vector<u16>(order, order + 5), (std::vector<u16>{1, 4, 3, 0, 2}));
}

}  // namespace

// Scan requests, the scan indicator and the scan settings.
#include "scan/scanreq.h"

#include "board/resource.h"
#include "common/files.h"
#include "devices/fpga.h"
#include "scan/clearts.h"
#include "scan/monitor_ops.h"
#include "scan_fixture.h"
#include "tsmodel/outstore.h"
#include "tuner/tuner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

// Fixture for the tests that share the request flags. Those flags are process-wide, so each test
// starts by dropping whatever an earlier one left on the eight channels. A test then raises
// requests, through a setter or by storing into the flag tables directly, and reads them back with
// the query functions.
class ScanReqTest : public scantest::CardTest {
protected:
    void SetUp() override
    {
        scantest::CardTest::SetUp();
        // A failed ASSERT inside Card only returns from Card; the wrapper makes SetUp stop as
        // well.
        ASSERT_NO_FATAL_FAILURE(Card(scantest::kBoardFta, 2));
        ASSERT_EQ(FPGA_GetPortNumber(), 8);
        // This runs after the card is chosen, because TSP_ClearScanFlag refuses a channel at or
        // past the port count. The clear-TS and relock flags need their own calls, since no scan
        // step consumes them.
        for (u16 ch = 0; ch < 8; ++ch) {
            TSP_ClearScanFlag(ch);
            TSP_ResetOneSlotScanFlag(static_cast<u8>(ch));
            TSP_SetClearTSFlag(static_cast<u8>(ch), 0);
            Tuner_ClearLockFreqChangeFlag(static_cast<u8>(ch));
        }
    }
};

TEST_F(ScanReqTest, SettersKeepTheirRanges)
{
    // Plain function pointers let one loop drive three settings that have the same signatures.
    struct Case {
        u32 (*set)(u32);
        u32 (*get)();
        u32 asked, kept;
    };
    // Scan time is held within 1000 to 120000 and SI table time within 5000 to 120000, so 999
    // becomes 1000 and 120001 becomes 120000. The in-range row after the upper limit shows that
    // the value can come down again.
    const Case cases[] = {
        {TSP_SetScanTime, TSP_GetScanTime, 500, 1000},
        {TSP_SetScanTime, TSP_GetScanTime, 999, 1000},
        {TSP_SetScanTime, TSP_GetScanTime, 1000, 1000},
        {TSP_SetScanTime, TSP_GetScanTime, 1001, 1001},
        {TSP_SetScanTime, TSP_GetScanTime, 119999, 119999},
        {TSP_SetScanTime, TSP_GetScanTime, 120000, 120000},
        {TSP_SetScanTime, TSP_GetScanTime, 120001, 120000},
        {TSP_SetScanTime, TSP_GetScanTime, 200000, 120000},
        {TSP_SetScanTime, TSP_GetScanTime, 4321, 4321},
        {TSP_SetSiTableScanTime, TSP_GetSiTableScanTime, 4999, 5000},
        {TSP_SetSiTableScanTime, TSP_GetSiTableScanTime, 5000, 5000},
        {TSP_SetSiTableScanTime, TSP_GetSiTableScanTime, 5001, 5001},
        {TSP_SetSiTableScanTime, TSP_GetSiTableScanTime, 119999, 119999},
        {TSP_SetSiTableScanTime, TSP_GetSiTableScanTime, 120000, 120000},
        {TSP_SetSiTableScanTime, TSP_GetSiTableScanTime, 120001, 120000},
        {TSP_SetSiTableScanTime, TSP_GetSiTableScanTime, 7000, 7000},
        {TSP_SetSearchType, TSP_GetSearchType, 7, 7},
    };
    for (const Case &c : cases) {
        // A setter answers 0 even when it adjusted the value; only reading back shows the
        // clamping.
        EXPECT_EQ(c.set(c.asked), 0u) << c.asked;
        EXPECT_EQ(c.get(), c.kept) << c.asked;
    }
}

// The default standard is ATSC only on a J.83B card of that customer
// edition: the free-to-air card of that edition scans DVB.
TEST_F(ScanReqTest, TheDefaultStandardOfAnotherCardTypeIsDvbWhateverTheEdition)
{
    Resource_st *self = Resource_getSelfHandle();
    ASSERT_NE(self, nullptr);
    const auto saved = std::to_array(self->au8CustomerNo);
    // memcpy below brings seven characters and no terminator, so the field is zeroed first;
    // otherwise the tail of the previous number would follow them.
    std::fill(std::begin(self->au8CustomerNo), std::end(self->au8CustomerNo), 0);
    std::memcpy(self->au8CustomerNo, "brevano", 7);
    ASSERT_EQ(IsBrevanoCustom(), 1u);
    // Standard 1 is set beforehand so that the 0 read afterwards can only come from
    // TSP_DefaultScanStandard.
    ASSERT_EQ(TSP_SetScanStandard(1), 0u);
    TSP_DefaultScanStandard();
    EXPECT_EQ(TSP_GetScanStandard(), 0);
    std::copy(saved.begin(), saved.end(), self->au8CustomerNo);
}

// The values a fresh process starts with; other tests of this binary move
// them, so they are read in a process of their own.
TEST(ScanSettingsAtStart, ScanTimesSearchTypeAutoScanAndStandard)
{
    // In this style the child runs the test binary anew, so its statics hold their initial values
    // and not a forked copy of what earlier tests set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child can report only an exit status, so five comparisons are folded into it: 0 when all
    // match, 1 when one differs.
    EXPECT_EXIT(std::exit(TSP_GetScanTime() == 1000 && TSP_GetSiTableScanTime() == 5000 && TSP_GetSearchType() == 0 &&
                                  TSP_GetAutoScanFlag() == 1 && TSP_GetScanStandard() == 0
                              ? 0
                              : 1),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(ScanReqTest, OnlyAChangedSettingWritesTheFile)
{
    // The settings file is descrambling's: the scan only asks for the save.
    static std::vector<u32> s_savedScanTime;
    // The list is static so that the lambda below can reach it without a capture. It therefore
    // survives a repeated run and has to be emptied here.
    s_savedScanTime.clear();
    const TSPMonitorOps_st saved = TSP_GetMonitorOps();
    TSPMonitorOps_st ops = saved;
    ops.SaveScanSettings = [] {
        // Recording the value in force during the save shows that the new time is stored before
        // the save is asked for.
        s_savedScanTime.push_back(TSP_GetScanTime());
        return 0u;
    };
    TSP_SetMonitorOps(ops);
    struct Restore {
        TSPMonitorOps_st ops;
        ~Restore() { TSP_SetMonitorOps(ops); }
    } restore{saved};

    // Whether this first call saves depends on the value an earlier test left, so the list is
    // emptied again before anything is measured.
    TSP_SetScanTime(3000);
    s_savedScanTime.clear();
    EXPECT_EQ(TSP_SetScanTime(3000), 0u);
    EXPECT_TRUE(s_savedScanTime.empty());
    EXPECT_EQ(TSP_SetAutoScanFlag(TSP_GetAutoScanFlag()), 0u);
    EXPECT_TRUE(s_savedScanTime.empty());

    EXPECT_EQ(TSP_SetScanTime(4000), 0u);
    EXPECT_EQ(s_savedScanTime, (std::vector<u32>{4000}));
}

TEST_F(ScanReqTest, ARequestOfSetScanFlagIsGoneAfterOneStep)
{
    TSP_SetScanFlag();
    for (u16 ch = 0; ch < 8; ++ch) {
        EXPECT_EQ(TSP_IsScanFlag(ch), 1) << ch;
        EXPECT_EQ(TSP_GetOneSlotCurrentScanProcess(static_cast<u8>(ch)), 1u) << ch;
    }
    // The two names differ by one letter: TSP_IfNeedToScanTS only looks, while TSP_IsNeedToScanTS
    // takes the request. Hence 1 and 1 from the first, then 1 and 0 from the second.
    EXPECT_EQ(TSP_IfNeedToScanTS(3), 1);
    EXPECT_EQ(TSP_IfNeedToScanTS(3), 1);  // the test consumes nothing
    EXPECT_EQ(TSP_IsNeedToScanTS(3), 1);
    EXPECT_EQ(TSP_IsNeedToScanTS(3), 0);
    EXPECT_EQ(TSP_IfNeedToScanTS(3), 0);
    EXPECT_EQ(TSP_GetOneSlotCurrentScanProcess(3), 1u);  // the indicator waits for the scan
    EXPECT_EQ(TSP_GetAllSlotCurrentScanProcess(), 1u);
    for (u8 ch = 0; ch < 8; ++ch) TSP_ResetOneSlotScanFlag(ch);
    EXPECT_EQ(TSP_GetAllSlotCurrentScanProcess(), 0u);
}

TEST_F(ScanReqTest, ClearTSAndRelockAskButAreNotConsumed)
{
    TSP_SetClearTSFlag(1, 1);
    Tuner_SetLockFreqChangeFlag(2);
    TSScan_flag2[4].store(1);
    TSInfoModify_flag[4].store(3);
    EXPECT_EQ(TSP_IsNeedToScanTS(1), 1);
    EXPECT_EQ(TSP_IsNeedToScanTS(1), 1);
    EXPECT_EQ(TSP_IsClearTS(1), 1);
    EXPECT_EQ(TSP_IsNeedToScanTS(2), 1);
    EXPECT_EQ(Tuner_IsLockFreqChange(2), 1);
    // One step takes channel 4's request and sets the modify count from 3 straight to 0, not down
    // by one.
    EXPECT_EQ(TSP_IsNeedToScanTS(4), 1);
    EXPECT_EQ(TSInfoModify_flag[4].load(), 0);
    EXPECT_EQ(TSP_IsNeedToScanTS(4), 0);

    // Both standing requests have to be withdrawn by hand, or the query over all channels would
    // keep answering 0.
    TSP_SetClearTSFlag(1, 0);
    Tuner_ClearLockFreqChangeFlag(2);
    TSScan_flag[6].store(1);
    // This query consumes too: it answers 0 for channel 6's request, and 1 on the next call
    // because nothing is left.
    EXPECT_EQ(TSP_IsNoChannelNeedToScanTS(), 0);
    EXPECT_EQ(TSP_IsNoChannelNeedToScanTS(), 1);
}

TEST_F(ScanReqTest, ChannelsOutOfRange)
{
    testlog::Clear();
    // With eight ports, 8 is the first invalid channel. The answer 4 is an error code, distinct
    // from the indicator values 0 and 1.
    EXPECT_EQ(TSP_GetOneSlotCurrentScanProcess(8), 4u);
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "Input Error,input channel out of range err:4"), 1);
    TSP_SetOneSlotScanFlag(8);
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "Input Error,input channel out of range err:4"), 2);
    EXPECT_EQ(TSP_IsNeedToScanTS(8), 0);
    EXPECT_EQ(TSP_ClearScanFlag(8), 0);
    EXPECT_EQ(testlog::Count("ERROR", "TSP", "Input Error,u16Channel[8]"), 2);
    TSP_SetClearTSFlag(8, 1);
    EXPECT_EQ(TSP_IsClearTS(8), 0);
    // A held request: channel 7 keeps it until taken once, 8 has none.
    TSP_HoldScanRequest(8);
    EXPECT_EQ(TSP_TakeHeldScanRequest(8), 0);
    TSP_HoldScanRequest(7);
    EXPECT_EQ(TSP_TakeHeldScanRequest(6), 0);
    EXPECT_EQ(TSP_TakeHeldScanRequest(7), 1);
    EXPECT_EQ(TSP_TakeHeldScanRequest(7), 0);
}

// On a card of four ports channel 3 is the last one with requests and flags;
// channel 4 is refused although the tables hold eight.
TEST_F(ScanReqTest, OnFourPortsTheFourthChannelIsTheLast)
{
    ASSERT_NO_FATAL_FAILURE(Card(scantest::kBoardDvbc));
    ASSERT_EQ(FPGA_GetPortNumber(), 4);
    for (u16 ch : {3, 4}) {
        SCOPED_TRACE(ch);
        const u8 in = ch == 3 ? 1 : 0;
        testlog::Clear();
        TSP_SetClearTSFlag(static_cast<u8>(ch), 1);
        EXPECT_EQ(TSP_IsClearTS(static_cast<u8>(ch)), in);
        TSP_SetClearTSFlag(static_cast<u8>(ch), 0);
        // Storing into the table bypasses the channel check, so a 0 for channel 4 below comes from
        // the port count and not from an unset flag.
        TSScan_flag[ch].store(1);
        EXPECT_EQ(TSP_IsScanFlag(ch), in);
        EXPECT_EQ(TSP_IfNeedToScanTS(ch), in);
        EXPECT_EQ(TSP_IsNeedToScanTS(ch), in);
        // The flag is raised again because the step just above consumed it for channel 3.
        TSScan_flag[ch].store(1);
        EXPECT_EQ(TSP_ClearScanFlag(ch), in);
        EXPECT_EQ(TSScan_flag[ch].load(), ch == 3 ? 0 : 1) << "only a valid channel is cleared";
        EXPECT_EQ(testlog::Count("ERROR", "TSP", "Input Error,u16Channel[4]"), ch == 4 ? 3 : 0);
        // Channel 4's flag is still 1, as its clear was refused, and must not reach later tests.
        TSScan_flag[ch].store(0);
    }
    // A count left on channel 5 is no scan in progress on four ports; 3 is.
    ScanCount[5].store(1);
    EXPECT_EQ(TSP_GetAllSlotCurrentScanProcess(), 0u);
    ScanCount[3].store(1);
    EXPECT_EQ(TSP_GetAllSlotCurrentScanProcess(), 1u);
    ScanCount[3].store(0);
    ScanCount[5].store(0);
}

// A request raised while the scan step consumes is served or stays pending:
// every one of them is answered by a step that returns 1.
TEST_F(ScanReqTest, NoRequestIsLostWhileSteppingConcurrently)
{
    constexpr int kRequests = 2000;
    std::atomic<int> raised{0};
    // The raiser waits for the flag to drop before storing again, so two requests never merge into
    // one and the served count must match exactly.
    std::thread raiser([&] {
        for (int i = 0; i < kRequests; ++i) {
            while (TSScan_flag2[0].load() != 0) std::this_thread::yield();
            TSScan_flag2[0].store(1);
            raised.fetch_add(1);
        }
    });
    int served = 0;
    // A lost request would keep the served count below 2000; the deadline ends the loop so that
    // the comparison can fail.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (served < kRequests && std::chrono::steady_clock::now() < end) {
        served += TSP_IsNeedToScanTS(0);
    }
    raiser.join();
    EXPECT_EQ(served, kRequests);
    EXPECT_EQ(raised.load(), kRequests);
}

// The mux-command flag goes with every consumed request and with a clear;
// a channel without a request leaves it standing.
TEST_F(ScanReqTest, MuxCommandFlagClearedWhenARequestIsConsumed)
{
    // This is one flag, not one per channel, so each case below has to raise it again.
    TSScan_flag1 = 1;
    EXPECT_EQ(TSP_IsNeedToScanTS(5), 0);
    EXPECT_EQ(TSScan_flag1, 1) << "nothing consumed";
    TSScan_flag[5].store(1);
    EXPECT_EQ(TSP_IsNeedToScanTS(5), 1);
    EXPECT_EQ(TSScan_flag1, 0);

    TSScan_flag1 = 1;
    TSScan_flag2[6].store(1);
    EXPECT_EQ(TSP_IsNeedToScanTS(6), 1);
    EXPECT_EQ(TSScan_flag1, 0) << "a CAM request too";

    TSScan_flag1 = 1;
    EXPECT_EQ(TSP_ClearScanFlag(7), 1);
    EXPECT_EQ(TSScan_flag1, 0);
    TSScan_flag1 = 1;
    EXPECT_EQ(TSP_ClearScanFlag(8), 0) << "channel 8 is past the ports";
    EXPECT_EQ(TSScan_flag1, 1);
    TSScan_flag1 = 0;
}

}  // namespace

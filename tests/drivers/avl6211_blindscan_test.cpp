// AVL6211 blind scan: the window request the chip gets, symbol-rate rounding
// and same-carrier rules as tables, and both host layers against the model,
// which lists the carriers inside each window.
#include "tests/drivers/avl6211_fixture.h"

#include "core/timer.h"

#include <atomic>

namespace {

using avl6211test::Avl6211Card;

// Microseconds handed to the sleep recorder since the last reset. SetUp does not clear it, so a
// test that measures a wait has to store 0 just before the call it measures.
std::atomic<u64> g_slept{0};
void RecordSleep(u64 usec) { g_slept += usec; }

class Avl6211BlindScan : public Avl6211Card {
protected:
    Avl6211BlindScan() : Avl6211Card(2) {}

    void SetUp() override
    {
        Avl6211Card::SetUp();
        Timer_SetSleepRecorder(RecordSleep);
        chip_ = Chip(0);
        model_ = Model(0);
        model_->Poke16(0x2632, 1);  // firmware running
        tuner_.usTunerAddr = AVL_TUNER_ADDRESS;
        // The tuner object points at the fixture's own chip object, so a lock made through the
        // tuner and a call made with chip_ work on one and the same chip state.
        tuner_.pChip = &chip_;
        tuner_.Lock = RDA5815Lock;
    }
    void TearDown() override
    {
        // The recorder is taken out again so that sleeps of later tests no longer add to g_slept.
        Timer_SetSleepRecorder(nullptr);
        Avl6211Card::TearDown();
    }
    // A carrier at an intermediate frequency, any LNB condition, locking at once.
    void Carrier(u32 ifKHz, u32 rateKsps)
    {
        // Frequency is in kHz and rate in kS/s, so 1050000 and 27500 stand for 1,050 MHz and 27.5
        // MS/s. The scan layers report the rate in Hz, a thousand times larger.
        model_->carriers.push_back({ifKHz, rateKsps, 9, 0, 0, 0, -50, 1000, 1000000, 0, 0, -1, 0});
    }

    DvbSxChipObject chip_{};
    DvbSxTunerObject tuner_{};
    std::shared_ptr<SimI2cAvl6211> model_;
};

TEST_F(Avl6211BlindScan, TheWindowRequestNeedsBlindScanModeAndRaisesLowRatesTo800)
{
    // Window limits are in units of 100 kHz and rates in kS/s: 11000 to 11640 is 1,100 to 1,164
    // MHz. The chip gets the middle as well, (11000 + 11640) / 2 = 11320, checked below.
    const DvbSxScanWindow window = {11000, 11640, 900, 45000};
    EXPECT_EQ(AVL_DVBSx_IBlindScan_Scan(0, &window, 340, &chip_), 1) << "demodulator mode";
    EXPECT_TRUE(model_->ops.empty());
    ASSERT_EQ(AVL_DVBSx_IBase_SetFunctionalMode(0, &chip_, 1), 0);
    struct Case {
        u16 lowest;
        u16 written;
    };
    // The lowest rate goes out 200 kS/s lower, but not below 800: 2000 gives 1800, 900 would give
    // 700 and is raised to 800, and 1000 lands exactly on the limit. With 100 the subtraction
    // would go below zero, which must not wrap in 16 bits. The highest rate is widened the other
    // way, 45000 to 45200.
    for (const Case c : {Case{900, 800}, Case{2000, 1800}, Case{100, 800}, Case{1000, 800}}) {
        SCOPED_TRACE(c.lowest);
        const DvbSxScanWindow w = {11000, 11640, c.lowest, 45000};
        EXPECT_EQ(AVL_DVBSx_IBlindScan_Scan(0, &w, 340, &chip_), 0);
        EXPECT_EQ(model_->Peek16(0x05FE), c.written);
    }
    EXPECT_EQ(model_->Peek16(0x05F0), 340);
    EXPECT_EQ(model_->Peek16(0x05EE), 11320);
    EXPECT_EQ(model_->Peek16(0x0600), 45200);
    EXPECT_EQ(model_->Peek16(0x05FC), 11640);
    EXPECT_EQ(model_->ops.back(), AVL_OP_BLIND_SCAN);
    model_->ops.clear();
    // A window whose start equals its stop has no width and is refused. The list of operations was
    // emptied first, so its staying empty proves that this call started no scan.
    const DvbSxScanWindow empty = {11640, 11640, 2000, 45000};
    EXPECT_EQ(AVL_DVBSx_IBlindScan_Scan(0, &empty, 340, &chip_), 1);
    EXPECT_TRUE(model_->ops.empty());
}

TEST_F(Avl6211BlindScan, SymbolRatesAreRoundedAsEachLayerStoresThem)
{
    struct Case {
        u32 rate;
        u32 process;
        u32 api;
    };
    const Case cases[] = {
        {27498500, 27500000, 27500000}, {4999600, 5000000, 5000000}, {6001500, 6000000, 6000000},
        {6002100, 6002000, 6002000},    {1234567, 1235000, 1235000}, {27503900, 27500000, 27503000},
        {27503400, 27500000, 27500000}, {30000000, 30000000, 30000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        // The second argument is the distance in Hz within which a rate may snap to a rounder
        // value; the process layer uses 4000 and the interface layer 3500. 27503900 lies 3,900
        // above 27,500,000, so the first snaps to it while the second keeps 27,503,000. 27503400
        // is within both.
        EXPECT_EQ(AVL_DVBSx_IBlindScan_RoundRate(c.rate, 4000), c.process);
        EXPECT_EQ(AVL_DVBSx_IBlindScan_RoundRate(c.rate, 3500), c.api);
    }
}

TEST_F(Avl6211BlindScan, SameCarrierRules)
{
    struct Case {
        u32 fa, ra, fb, rb;
        u16 same;
    };
    const Case cases[] = {
        {11700000, 27500000, 11702000, 27500000, 1},  // close in frequency
        {11700000, 27500000, 11720000, 27500000, 1},  // within half the mean rate
        {11700000, 27500000, 11730000, 27500000, 0},
        {11700000, 27500000, 11704000, 27650000, 1},  // rates 150 kS/s apart, but within reach
        {1200000, 5000000, 1202500, 5020000, 1},
        {1200000, 2000000, 1202000, 2030000, 1},      // reach 2015 kHz
        {1200000, 2000000, 1203000, 2000000, 0},      // 3 MHz: beyond both
        {1200000, 2000000, 1201999, 2024999, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.fa) + " " + std::to_string(c.fb));
        const DvbSxScanChannel a = {c.fa, c.ra, 0}, b = {c.fb, c.rb, 0};
        // The table fits a reach in kHz of half the sum of both rates in kS/s. Two carriers of
        // 27,500 kS/s reach 27,500 kHz: 20,000 kHz apart they are the same, 30,000 kHz apart they
        // are not.
        EXPECT_EQ(AVL_DVBSx_IBlindScanProcess_JudgeChannels(&a, &b), c.same);
    }
}

TEST_F(Avl6211BlindScan, ResultsAreReadSortedAndAFullListDropsTheRest)
{
    ASSERT_EQ(AVL_DVBSx_IBase_SetFunctionalMode(0, &chip_, 1), 0);
    // Added out of order on purpose. Reading from index 1 skips 1300000, the first one added, and
    // returns 1100000 and 1200000, so the start index counts the chip's order and not the sorted
    // one.
    Carrier(1300000, 27500);
    Carrier(1100000, 22000);
    Carrier(1200000, 30000);
    const DvbSxScanWindow w = {10000, 14000, 2000, 45000};
    ASSERT_EQ(AVL_DVBSx_IBlindScan_Scan(0, &w, 340, &chip_), 0);
    DvbSxScanChannel out[4] = {};
    // The count goes in as the room in the output array and comes back as the number of entries
    // filled in.
    u16 count = 4;
    ASSERT_EQ(AVL_DVBSx_IBlindScan_ReadChannelInfo(0, 1, &count, out, &chip_), 0);
    ASSERT_EQ(count, 2) << "three found, from the second on";
    EXPECT_EQ(out[0].uiFrequency, 1100000u);
    EXPECT_EQ(out[1].uiFrequency, 1200000u);
    EXPECT_EQ(out[1].uiSymbolRate, 30000000u);

    // A process list with room for one more: the second new carrier is dropped.
    DvbSxScanProcess state{};
    state.usChannelCount = AVL_BS_PROCESS_CHANNELS - 1;
    // The entries lie 100,000 kHz apart at 1 MS/s, whose reach is 1,000 kHz, so no two neighbours
    // could be merged and the list really has a single free slot.
    for (u32 i = 0; i < state.usChannelCount; ++i) state.astChannels[i] = {100000 + i * 100000, 1000000, 0};
    const DvbSxScanChannel fresh[2] = {{2000000000u, 27498500, 0}, {2100000000u, 27500000, 0}};
    // The first carrier takes the last slot with its rate rounded from 27498500 to 27500000. The
    // second finds the list full and leaves one warning.
    EXPECT_EQ(AVL_DVBSx_IBlindScanProcess_ChannelsFilter(&state, fresh, 2), 1);
    EXPECT_EQ(state.astChannels[AVL_BS_PROCESS_CHANNELS - 1].uiSymbolRate, 27500000u);
    EXPECT_EQ(Count("WARNING", "TUNER", "channel list full"), 1);
}

TEST_F(Avl6211BlindScan, TheProcessLayerStepsTheBandAndLocksEveryCarrierOnce)
{
    // 1,000-1,400 MHz in windows of 2 x 20 MHz.
    Carrier(1050000, 27500);
    Carrier(1200000, 30000);
    Carrier(1390000, 22000);
    DvbSxScanProcess state{};
    ASSERT_EQ(AVL_DVBSx_IBlindScanProcess_Start(0, &chip_, &tuner_, &state, 10000, 14000, 2000, 45000, 340, 200), 0);
    // The band is widened by 200 units, 20 MHz, at both ends: 10000 becomes 9800 and 14000 becomes
    // 14200. That gives the 4,400 units used for the progress below.
    EXPECT_EQ(state.usScanStart, 9800);
    EXPECT_EQ(state.usScanStop, 14200);
    u16 progress = 0;
    u32 calls = 0, locks = 0;
    u16 last = 0;
    std::vector<u16> seen;
    // A result of 0 ends the scan and 2 reports a lock. The limit of 200 calls turns a scan that
    // never ends into a failed assertion instead of a hanging test.
    for (u16 r = 1; r != 0 && calls < 200; ++calls) {
        r = AVL_DVBSx_IBlindScanProcess_ScanLock(0, &chip_, &tuner_, &state, &progress);
        locks += r == 2 ? 1 : 0;
        EXPECT_GE(progress, last) << "progress never goes back";
        last = progress;
        seen.push_back(r);
    }
    ASSERT_LT(calls, 200u) << "the scan ends";
    // The end shows in the returned 0 and in this idle state, not in the progress: that is
    // computed from a window's start and stays at 90 even when the band is done.
    EXPECT_EQ(state.usState, 0);
    ASSERT_EQ(state.usChannelCount, 3);
    EXPECT_EQ(locks, 3u);
    const u32 expected[3] = {1050000, 1200000, 1390000};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(state.astChannels[i].uiFrequency, expected[i]);
        EXPECT_EQ(state.ausLocked[i], 1);
    }
    // Reported at the last window's start: (13,800 - 9,800) x 100 / 4,400.
    EXPECT_EQ(progress, 90);
    // The tuner object holds the last locked channel: MHz x 10 and the rate in Hz.
    EXPECT_EQ(tuner_.usFrequency, 13900);
    EXPECT_EQ(tuner_.uiSymbolRate, 22000000u);
    // The demodulator is back in its own mode after each lock.
    u16 mode = 9;
    ASSERT_EQ(AVL_DVBSx_IBase_GetFunctionalMode(0, &mode, &chip_), 0);
    EXPECT_EQ(mode, 0);
    // A reversed band or a reversed rate range is refused with 1. The limits may be equal, as the
    // calls below show, but a stop or a highest rate just one unit lower is refused.
    EXPECT_EQ(AVL_DVBSx_IBlindScanProcess_Start(0, &chip_, &tuner_, &state, 14000, 10000, 2000, 45000, 340, 200), 1);
    EXPECT_EQ(AVL_DVBSx_IBlindScanProcess_Start(0, &chip_, &tuner_, &state, 10000, 14000, 9000, 2000, 340, 200), 1);
    // Equal rates, and a band of one point, are a search all the same.
    EXPECT_EQ(AVL_DVBSx_IBlindScanProcess_Start(0, &chip_, &tuner_, &state, 10000, 14000, 27500, 27500, 340, 200), 0);
    EXPECT_EQ(state.usState, 1);
    // The state keeps the rates as they were asked for, while the band limits are stored already
    // widened.
    EXPECT_EQ(state.usMinRate, 27500);
    EXPECT_EQ(state.usMaxRate, 27500);
    EXPECT_EQ(AVL_DVBSx_IBlindScanProcess_Start(0, &chip_, &tuner_, &state, 12000, 12000, 2000, 45000, 340, 200), 0);
    EXPECT_EQ(AVL_DVBSx_IBlindScanProcess_Start(0, &chip_, &tuner_, &state, 12000, 11999, 2000, 45000, 340, 200), 1);
    EXPECT_EQ(AVL_DVBSx_IBlindScanProcess_Start(0, &chip_, &tuner_, &state, 10000, 14000, 27500, 27499, 340, 200), 1);
}

TEST_F(Avl6211BlindScan, TheInterfaceLayerCollectsTransponders)
{
    // The first two carriers are 9,600 kHz apart, well within the reach of about 27,501 kHz that
    // their rates give, so they have to end up as one transponder.
    Carrier(1000400, 27503);
    Carrier(1010000, 27500);  // within reach of the first: one transponder
    Carrier(1200000, 5000);
    DvbSxScanApiState state{};
    AVL_DVBSx_IBlindScanAPI_Initialize(&state);
    EXPECT_EQ(state.usNextStart, 9500);
    // This call takes MHz while the state holds units of 100 kHz: 950 becomes 9500.
    AVL_DVBSx_IBlindScanAPI_SetFreqRange(&state, 950, 1300);
    EXPECT_EQ(state.usNextStart, 9500);
    u32 windows = 0;
    // One round is start, status, adjust, in that order: Adjust collects what the window found and
    // moves on, so it has to follow the status query. The limit of 100 windows keeps a stalled
    // progress from looping for ever.
    while (state.usProgress < 100 && windows < 100) {
        ASSERT_EQ(AVL_DVBSx_IBlindScanAPI_Start(0, &chip_, &tuner_, &state), 0);
        EXPECT_EQ(state.stWindow.usStop - state.stWindow.usStart, 640);
        EXPECT_EQ(state.usScanning, 1);
        ASSERT_EQ(AVL_DVBSx_IBlindScanAPI_GetCurrentScanStatus(0, &chip_, &state), 0);
        ASSERT_EQ(AVL_DVBSx_IBlindScanAPI_Adjust(0, &chip_, &state), 0);
        ++windows;
    }
    EXPECT_EQ(state.usWindowsDone, windows);
    ASSERT_EQ(AVL_DVBSx_IBlindscanAPI_GetTPCount(&state), 2);
    DvbSxScanChannel tp[4] = {};
    u16 count = 4;
    ASSERT_EQ(AVL_DVBSx_IBlindscanAPI_GetTP(&state, 0, &count, tp), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(tp[0].uiFrequency, 1000000u) << "whole MHz";
    EXPECT_EQ(tp[0].uiSymbolRate, 27500000u) << "3 kS/s from a multiple of 10";
    EXPECT_EQ(tp[1].uiFrequency, 1200000u);
    EXPECT_EQ(tp[1].uiSymbolRate, 5000000u);
    count = 1;
    // Index 3 lies past the two entries, so the call fails. The count is also set to 0, so a
    // caller that ignores the result reads no stale entries.
    EXPECT_EQ(AVL_DVBSx_IBlindscanAPI_GetTP(&state, 3, &count, tp), 1);
    EXPECT_EQ(count, 0);
}

TEST_F(Avl6211BlindScan, ExitWaitsForTheWindowButNotForever)
{
    DvbSxScanApiState state{};
    AVL_DVBSx_IBlindScanAPI_Initialize(&state);
    ASSERT_EQ(AVL_DVBSx_IBlindScanAPI_Start(0, &chip_, &tuner_, &state), 0);
    // A chip whose scan never ends.
    model_->Poke16(0x080C, 40);
    // Cleared after the start, so that the sum holds just what Exit waits.
    g_slept = 0;
    EXPECT_EQ(AVL_DVBSx_IBlindScanAPI_Exit(0, &chip_, &state), AVL_EC_TIMEOUT);
    // 200 polls of 50 ms and a final 10 ms make 10,010,000 microseconds. With a scan that has
    // finished, just the 10 ms remain.
    EXPECT_EQ(g_slept.load(), (200u * 50u + 10u) * 1000u);
    // A timeout must still clean up: the scan flag is cleared and the chip is back in mode 0, or
    // the next start would find a half-open session.
    EXPECT_EQ(state.usScanning, 0);
    u16 mode = 9;
    ASSERT_EQ(AVL_DVBSx_IBase_GetFunctionalMode(0, &mode, &chip_), 0);
    EXPECT_EQ(mode, 0);
    // One that finishes ends the wait at once.
    ASSERT_EQ(AVL_DVBSx_IBlindScanAPI_Start(0, &chip_, &tuner_, &state), 0);
    g_slept = 0;
    EXPECT_EQ(AVL_DVBSx_IBlindScanAPI_Exit(0, &chip_, &state), 0);
    EXPECT_EQ(g_slept.load(), 10u * 1000u);
}

}  // namespace

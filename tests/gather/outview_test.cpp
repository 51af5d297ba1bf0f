// Output TS views: channel numbering per card type, the TS view, the program
// view and the per-PID view of an output channel.
#include "gather/outview.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "core/timer.h"
#include "gather/led.h"
#include "gather/pidtype.h"
#include "routing/tsip_params.h"
#include "scan/bitrate.h"
#include "sim/feeds.h"
#include "tsmodel/outstore.h"
#include "web/input_model.h"
#include "web/output_model.h"
#include "web/tuner_card.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Board values as the card reports them, not tuner types; the SI mode tests at the end change the
// tuner type on its own.
constexpr u32 kFTA = 2, kCI = 1, kABS = 6, kCable = 0;

// Builds an output card with an empty store, lets a test fill it through OutputModel, and compares
// the views made from it. The TSP_ calls that take a store are given store_, while the others find
// the live store themselves, so both must be the same one.
class OutputViews : public webtest::TunerCard {
protected:
    void SetUp() override
    {
        TunerCard::SetUp();
        Timer_SetSleepRecorder([](u64) {});
        ResetTsip();
    }
    // The parameters and rate caches are shared by the whole process. They are cleared before the
    // base class takes the card down, so a rate measured here cannot turn up in a later test.
    void TearDown() override
    {
        ResetTsip();
        Bitrate_ResetState();  // the flags and the rate caches the test filled
        Timer_SetSleepRecorder(nullptr);
        TunerCard::TearDown();
    }
    // There are two sets of parameters, the running one and the web's. Both are zeroed, which
    // leaves every TS over IP output off with a configured rate of 0.
    static void ResetTsip()
    {
        std::memset(Parameter_GetTsipParamsHandle(), 0, sizeof(TsipOutputParams));
        std::memset(Parameter_GetTsipParamsHandle_Web(), 0, sizeof(TsipOutputParams));
    }
    // Sets up the card and then a new store, so a loop may call it for each case. An OutputModel
    // must be created after this call, because it works on the store_ of that moment. Callers wrap
    // it in ASSERT_NO_FATAL_FAILURE since a failed ASSERT in here ends only this helper, not the
    // test.
    void OutputCard(u32 boardValue)
    {
        // Only the two DVB-S/S2 cards are given a board name; the others run with an empty one.
        const char *name = boardValue == kFTA ? "JN-DVBS2FTA-01" : boardValue == kCI ? "JN-DVBS2CI-01" : "";
        ASSERT_NO_FATAL_FAILURE(Card(boardValue, 0, 6, "", name));
        ASSERT_NO_FATAL_FAILURE(Counts(1, 4, 8));
        store_ = webtest::FreshLiveStore();
    }
    // The output rate cache as the bit-rate thread fills it: effective kbit/s
    // = count x 1504 / 1000 of the FPGA channel.
    static void MeasureOutput(u16 fpgaChannel, u32 effectiveCount)
    {
        // Total and effective get the same count. A count is in packets of 188 bytes, or 1504
        // bits: 16357 x 1504 / 1000 gives 24600 kbit/s, with the fraction dropped.
        SimCounters_SetSourceCounts(fpgaChannel, effectiveCount, effectiveCount);
        // The input flag is cleared and the output flag set so that the single cycle below
        // measures outputs. Anything else the cycle should pick up, such as the monitored PID
        // channel, must be set before this helper is called.
        Bitrate_ResetMonitorInputFlag();
        Bitrate_SetMonitorOutputFlag();
        Bitrate_RefreshCycle();
    }
    // Null until OutputCard has run, and replaced at each call of it.
    TSParam_st *store_ = nullptr;
};

// Web channel 3 is used throughout. The free-to-air card adds 2 for the FPGA channel in every
// view, and the CI and ABS cards add nothing. The cable card depends on the view: the TS view adds
// 2, the other two do not, and its PID view always takes TSIP index 0 here.
TEST_F(OutputViews, ChannelNumberingPerCardType)
{
    struct Case {
        u32 board;
        WebOutView_en view;
        u16 fpga, tsip;
    } cases[] = {
        {kFTA, WEB_OUT_TS_VIEW, 5, 3},   {kFTA, WEB_OUT_PID_VIEW, 5, 3},   {kFTA, WEB_OUT_PROGRAM, 5, 3},
        {kCI, WEB_OUT_TS_VIEW, 3, 3},    {kCI, WEB_OUT_PID_VIEW, 3, 3},    {kCI, WEB_OUT_PROGRAM, 3, 3},
        {kABS, WEB_OUT_TS_VIEW, 3, 3},   {kABS, WEB_OUT_PID_VIEW, 3, 3},   {kABS, WEB_OUT_PROGRAM, 3, 3},
        {kCable, WEB_OUT_TS_VIEW, 5, 3}, {kCable, WEB_OUT_PID_VIEW, 3, 0}, {kCable, WEB_OUT_PROGRAM, 3, 3},
    };
    for (const Case &c : cases) {
        ASSERT_NO_FATAL_FAILURE(OutputCard(c.board));
        const WebOutChannel_st m = Web_MapOutputChannel(3, c.view);
        EXPECT_EQ(m.u16FPGAChannel, c.fpga) << "board " << c.board << " view " << int(c.view);
        EXPECT_EQ(m.u16TsipIndex, c.tsip) << "board " << c.board << " view " << int(c.view);
    }
}

TEST_F(OutputViews, TSViewOfTheFreeToAirCardReadsModelChannelTwo)
{
    ASSERT_NO_FATAL_FAILURE(OutputCard(kFTA));
    auto view = std::make_unique<TSWebInfo_st>();
    // Only a missing output buffer is an error. A channel without a TS returns 0 with the valid
    // flag at 0, so callers must look at the flag and not just at the result.
    EXPECT_EQ(TSP_SendTSInfoToWeb(0, nullptr, store_), 0xC0000u);
    EXPECT_EQ(TSP_SendTSInfoToWeb(0, view.get(), store_), 0u);
    EXPECT_EQ(view->u8ValidFlag, 0) << "no output TS yet";

    webtest::OutputModel m(store_);
    // Record 4 of the store carries channel 2, which is web channel 0 plus 2 on this card. The
    // view must therefore search by channel; using the web channel as record index would find
    // nothing.
    m.TS(4, 2, 0x77, 0x88);
    const u16 p = m.Program(4, 101, "News", 0x100, 0x101);
    // The arguments after the program are the source PID, the output PID and the stream type; the
    // last one marks the ES as filtered. Types 0x02 and 0x04 come back as video and audio.
    m.ES(p, 0x200, 0x101, 0x02);
    m.ES(p, 0x201, 0x102, 0x04, true);
    m.ES(p, 0x202, 0x103, 0x04);
    m.Other(4, 0x300);
    ASSERT_EQ(TSP_SendTSInfoToWeb(0, view.get(), store_), 0u);
    EXPECT_EQ(view->u8ValidFlag, 1);
    EXPECT_EQ(view->u16OutChannel, 2);
    EXPECT_EQ(view->u16TSID, 0x77);
    EXPECT_EQ(view->u16ONID, 0x88);
    ASSERT_EQ(view->u16ProgramCount, 1);
    const TSWebProgInfo_st &prog = view->arstProgram[0];
    // The name is read by its length, because a full field has no room for a terminator.
    EXPECT_EQ(std::string(prog.acServiceName, prog.u8ServiceNameLen), "News");
    EXPECT_EQ(prog.u16OldServiceID, 101);
    EXPECT_EQ(prog.u16ServiceID, 101);
    EXPECT_EQ(prog.u16PMTPID, 0x100);
    EXPECT_EQ(prog.u8SrcSlot, 3);
    ASSERT_EQ(prog.u16ESCount, 2) << "the filtered ES is left out";
    EXPECT_EQ(prog.arstES[0].u16OldPID, 0x200) << "the source PID";
    // The filtered ES is dropped and the next one moves up, so 0x202 is entry 1 here. The program
    // view instead keeps the gap.
    EXPECT_EQ(prog.arstES[0].u16PID, 0x101);
    EXPECT_EQ(prog.arstES[0].u8PIDClass, WEB_PID_VIDEO);
    EXPECT_EQ(prog.arstES[1].u16OldPID, 0x202);
    EXPECT_EQ(prog.arstES[1].u8PIDClass, WEB_PID_AUDIO);
    ASSERT_EQ(view->u16OtherPIDCount, 1);
    EXPECT_EQ(view->arstOtherPID[0].u16PID, 0x300);
    EXPECT_EQ(view->arstOtherPID[0].u16OldPID, 0x300);
    EXPECT_EQ(view->arstOtherPID[0].u8PIDClass, WEB_PID_OTHER);
}

// The view holds at most 200 programs, 100 ES per program and 100 other
// PIDs: a TS at each count is shown whole, one more loses only the last.
TEST_F(OutputViews, TSViewKeepsTheLastProgramESAndOtherPIDThatFit)
{
    struct Case {
        u16 programs, es, others;
        u16 shownPrograms, shownES, shownOthers;
    } cases[] = {
        {200, 100, 100, 200, 100, 100},
        {201, 101, 101, 200, 100, 100},
    };
    for (const Case &c : cases) {
        ASSERT_NO_FATAL_FAILURE(OutputCard(kFTA));
        webtest::OutputModel m(store_);
        m.TS(4, 2);
        // Service IDs and PMT PIDs rise with the index, so each row shows which program it came
        // from. In the 201 case the last row shown must be service 1199, and 1200 must be missing.
        // The ranges for PMT, PCR, ES and other PIDs do not overlap.
        for (u16 i = 0; i < c.programs; ++i) {
            const u16 p = m.Program(4, static_cast<u16>(1000 + i), "P", static_cast<u16>(0x100 + i),
                                    static_cast<u16>(0x400 + i));
            // Only the first program carries ES, so the PID table stays small.
            for (u16 k = 0; i == 0 && k < c.es; ++k)
                m.ES(p, static_cast<u16>(0x1000 + k), static_cast<u16>(0x1000 + k), 0x02);
        }
        for (u16 k = 0; k < c.others; ++k) m.Other(4, static_cast<u16>(0x1800 + k));
        // On the heap because the view has room for 200 programs of 100 ES each, which is a lot
        // for a stack.
        auto view = std::make_unique<TSWebInfo_st>();
        ASSERT_EQ(TSP_SendTSInfoToWeb(0, view.get(), store_), 0u) << c.programs;
        ASSERT_EQ(view->u16ProgramCount, c.shownPrograms) << c.programs;
        ASSERT_EQ(view->u16OtherPIDCount, c.shownOthers) << c.others;
        for (u16 i = 0; i < c.shownPrograms; ++i) {
            ASSERT_EQ(view->arstProgram[i].u16ServiceID, 1000 + i) << "program " << i << " of " << c.programs;
            ASSERT_EQ(view->arstProgram[i].u16PMTPID, 0x100 + i) << "program " << i << " of " << c.programs;
        }
        ASSERT_EQ(view->arstProgram[0].u16ESCount, c.shownES) << c.es;
        // The last ES shown is 0x1063 in both cases. With 101 ES this proves that the extra one
        // was cut from the end and did not overwrite an earlier entry.
        EXPECT_EQ(view->arstProgram[0].arstES[c.shownES - 1].u16PID, 0x1000 + c.shownES - 1) << c.es;
        EXPECT_EQ(view->arstProgram[1].u16ESCount, 0);
        EXPECT_EQ(view->arstOtherPID[c.shownOthers - 1].u16PID, 0x1800 + c.shownOthers - 1) << c.others;
    }
}

// An output overflows when its effective rate plus 500 kbit/s is above the configured rate, which
// is held in units of 10 kbit/s: 2500 stands for 25000. With 16290 packets the sum is exactly
// 25000, the highest that does not overflow.
TEST_F(OutputViews, OverflowAgainstTheConfiguredRate)
{
    // 24600, 24500 and 24400 kbit/s as counts of 1504-bit packets.
    struct Case {
        u32 count;
        u8 enable, bypass;
        u8 overflow;
    } cases[] = {
        {16357, 1, 0, 1},  // 24600 + 500 > 25000
        {16290, 1, 0, 0},  // 24500 + 500 is not above 25000
        {16224, 1, 0, 0},  // 24400
        {16357, 0, 0, 0},  // the TS-over-IP output is off
        {16357, 1, 1, 0},  // a bypass never overflows
    };
    for (const Case &c : cases) {
        ASSERT_NO_FATAL_FAILURE(OutputCard(kABS));
        webtest::OutputModel m(store_);
        // Record 0 carries channel 1, and this card maps web channel 1 to FPGA channel 1, so the
        // measurement below belongs to this TS.
        m.TS(0, 1);
        m.Program(0, 1, "A", 0x100, 0x101);
        store_->pOutputTS[0].u8BypassFlag = c.bypass;
        Parameter_GetTsipParamsHandle()->enable[1] = c.enable;
        // The rate goes into both parameter sets, so the result does not depend on which of them
        // the view reads.
        Parameter_GetTsipParamsHandle()->rate[1] = 2500;
        Parameter_GetTsipParamsHandle_Web()->rate[1] = 2500;
        MeasureOutput(1, c.count);
        auto view = std::make_unique<TSWebInfo_st>();
        ASSERT_EQ(Web_GetTSWebInfo(1, view.get()), 0u);
        if (c.bypass == 0) {
            EXPECT_EQ(view->u32EffectiveBitrate, c.count * 1504 / 1000);
        }
        EXPECT_EQ(view->u8OverflowFlag, c.overflow) << "count " << c.count << " enable " << int(c.enable);
        EXPECT_EQ(view->u8BypassFlag, c.bypass);
        // The head alone, as the SNMP status reads it: the same figures.
        TSWebRate_st rate{};
        // Reads the short form from the same store and the same measurement. A difference between
        // the two would let the SNMP status and the web page disagree about one output.
        ASSERT_EQ(TSP_SendTSRateToWeb(1, &rate, store_), 0u);
        EXPECT_EQ(rate.u8ValidFlag, 1);
        EXPECT_EQ(rate.u8BypassFlag, c.bypass);
        EXPECT_EQ(rate.u8OverflowFlag, c.overflow) << "count " << c.count << " enable " << int(c.enable);
        if (c.bypass == 0) {
            EXPECT_EQ(rate.u32EffectiveBitrate, c.count * 1504 / 1000);
            EXPECT_EQ(rate.u32TotalBitrate, view->u32TotalBitrate);
        }
    }
}

// The channel is enabled, has a configured rate of only 10 kbit/s and measures 24600, so it would
// overflow if it had a TS. Without one, none of these figures may show.
TEST_F(OutputViews, RateHeadOfAChannelWithoutOutputTSIsEmpty)
{
    ASSERT_NO_FATAL_FAILURE(OutputCard(kABS));
    EXPECT_EQ(TSP_SendTSRateToWeb(1, nullptr, store_), 0xC0000u);
    Parameter_GetTsipParamsHandle()->enable[1] = 1;
    Parameter_GetTsipParamsHandle()->rate[1] = 1;
    MeasureOutput(1, 16357);
    // Filled with non-zero values so that the zeros checked below must have been written by the
    // call.
    TSWebRate_st rate{1, 1, 7, 7, 1};
    ASSERT_EQ(TSP_SendTSRateToWeb(1, &rate, store_), 0u);
    EXPECT_EQ(rate.u8ValidFlag, 0);
    EXPECT_EQ(rate.u8BypassFlag, 0);
    EXPECT_EQ(rate.u32TotalBitrate, 0u);
    EXPECT_EQ(rate.u32EffectiveBitrate, 0u) << "no TS, no figures, as in the whole view";
    EXPECT_EQ(rate.u8OverflowFlag, 0);
}

// The program is found by its service ID. Filtered ES are counted and keep an empty entry, so an
// ES has the same position here as in the store.
TEST_F(OutputViews, ProgramViewKeepsESPositions)
{
    ASSERT_NO_FATAL_FAILURE(OutputCard(kCI));
    webtest::OutputModel m(store_);
    m.TS(0, 0);
    // A first program that the search for 200 has to pass. PCR PID 8191 is the null PID, which in
    // a PMT means that the program has no PCR.
    m.Program(0, 100, "One", 0x100, 8191);
    const u16 p = m.Program(0, 200, "Two", 0x110, 0x111);
    m.ES(p, 0x200, 0x111, 0x02);
    m.ES(p, 0x201, 0x112, 0x04, true);
    m.ES(p, 0x202, 0x113, 0x04);
    auto rec = std::make_unique<TSWebProgInfo_st>();
    // An unknown service on a channel with a TS is an error, while a channel without a TS, tested
    // further down, returns 0 with an empty record.
    EXPECT_EQ(Web_GetProgramInfoToWeb(0, 201, rec.get()), 0xC0018u);
    ASSERT_EQ(Web_GetProgramInfoToWeb(0, 200, rec.get()), 0u);
    EXPECT_EQ(rec->u16ESCount, 3) << "filtered ES counted";
    EXPECT_EQ(rec->arstES[0].u16PID, 0x111);
    EXPECT_EQ(rec->arstES[0].u16OldPID, 0x111) << "the output PID in the program view";
    EXPECT_EQ(rec->arstES[1].u16PID, 0) << "a filtered ES leaves its entry zero";
    EXPECT_EQ(rec->arstES[1].u8StreamType, 0);
    EXPECT_EQ(rec->arstES[2].u16PID, 0x113);
    EXPECT_EQ(rec->u16PCRPID, 0x111);
    // A name fills all 32 bytes of its field.
    const std::string name32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    m.Program(0, 300, name32, 0x120, 8191);
    ASSERT_EQ(Web_GetProgramInfoToWeb(0, 300, rec.get()), 0u);
    EXPECT_EQ(std::string(rec->acServiceName, rec->u8ServiceNameLen), name32);
    EXPECT_EQ(Web_GetProgramInfoToWeb(7, 200, rec.get()), 0u) << "no TS on channel 7";
    // The record still held service 300 from the call before, so 0 shows that it was cleared and
    // not just left alone.
    EXPECT_EQ(rec->u16ServiceID, 0);
    EXPECT_EQ(TSP_SendProgramInfoToWeb(0, 200, nullptr, store_), 0xC0000u);
}

// The rows come in rising PID order. A PID used for two purposes gets one row for each, and the
// first of them carries the number of rows that share it.
TEST_F(OutputViews, PerPidViewOrderClassesAndSamePidCounts)
{
    ASSERT_NO_FATAL_FAILURE(OutputCard(kFTA));
    webtest::OutputModel m(store_);
    m.TS(0, 2);
    // The PCR PID equals the output PID of the video ES below, so 0x101 is listed twice: as PCR
    // with a count of 2, then as video with a count of 1.
    const u16 p = m.Program(0, 7, "Seven", 0x100, 0x101);
    const u16 v = m.ES(p, 0x301, 0x101, 0x02);  // PCR on the video PID
    m.ES(p, 0x302, 0x102, 0x04);
    m.ES(p, 0x303, 0x103, 0x04, true);
    m.ProgramECM(p, 0x120);
    m.ESECM(v, 0x121);
    m.EMM(0, 0x50);
    m.Other(0, 0x400);
    m.Other(0, 0x11);  // listed with the SI PIDs, not again as "other"
    for (u16 si : {0x10, 0x12, 0x14}) m.Other(0, si);  // NIT, EIT, TOT: without packets not listed
    Parameter_GetTsipParamsHandle()->rate[0] = 1234;
    // The counters belong to the FPGA channel, here web channel 0 plus 2, and not to the web
    // channel passed to the view.
    const u16 stream = 2;
    // The list leaves some PIDs out on purpose. 0x50 gets no packets and must still be listed as
    // EMM, while 0x10, 0x12 and 0x14 get none and must be missing. 0x103 does have packets but
    // belongs to the filtered ES, so it must be missing too. The 3 comes back as the number of CC
    // errors.
    for (u16 pid : {0, 17, 0x100, 0x101, 0x102, 0x103, 0x120, 0x121, 0x400})
        SimCounters_SetPidCounts(stream, pid, 1000, 0x80 | 3);

    auto info = std::make_unique<TSBitInfo_st>();
    ASSERT_EQ(TSP_SendTSBitInfoToWeb(0, info.get()), 0u);
    EXPECT_EQ(info->u8Valid, 1);
    EXPECT_EQ(info->u32TotalBitrate, 12340u) << "the configured rate, not a measurement";
    struct Want {
        u16 pid;
        u8 kind;
        u16 same;
        // Rows that belong to a program carry its service ID; PAT, SDT, EMM and other PIDs carry
        // 0.
        u16 service;
    } want[] = {
        {0x0000, WEB_PID_PAT, 1, 0},   {0x0011, WEB_PID_SDT_BAT, 1, 0}, {0x0050, WEB_PID_EMM, 1, 0},
        {0x0100, WEB_PID_PMT, 1, 7},   {0x0101, WEB_PID_PCR, 2, 7},     {0x0101, WEB_PID_VIDEO, 1, 7},
        {0x0102, WEB_PID_AUDIO, 1, 7}, {0x0120, WEB_PID_PSECM, 1, 7},   {0x0121, WEB_PID_ESECM, 1, 7},
        {0x0400, WEB_PID_OTHER, 1, 0},
    };
    // An ASSERT, since the loop below would otherwise compare rows that were never filled.
    ASSERT_EQ(info->u16PIDNum, std::size(want)) << "no CAT, NIT, EIT or TOT packets; no filtered ES";
    for (u32 i = 0; i < std::size(want); ++i) {
        const PIDBitrateInfo_st &e = info->arstPIDBitrateInfo[i];
        EXPECT_EQ(e.u16PID, want[i].pid) << i;
        EXPECT_EQ(e.u8PIDType, want[i].kind) << i;
        EXPECT_EQ(e.u16Count, want[i].same) << i;
        EXPECT_EQ(e.u16ServiceID, want[i].service) << i;
    }
    EXPECT_EQ(info->arstPIDBitrateInfo[2].u32Bitrate, 0u) << "an EMM PID without packets stays listed";
    // 1000 packets of 1504 bits give 1504 kbit/s.
    EXPECT_EQ(info->arstPIDBitrateInfo[3].u32Bitrate, 1504u);
    EXPECT_EQ(info->arstPIDBitrateInfo[3].u8CCErrorNum, 3);
    EXPECT_EQ(std::string(info->arstPIDBitrateInfo[3].acServiceName, info->arstPIDBitrateInfo[3].u8ServiceNameLen),
              "Seven");
}

// A service name fills at most its 32 bytes: a name of 32 is shown whole, a
// record claiming 33 or more is cut to the 32 it holds.
TEST_F(OutputViews, PerPidViewServiceNameIsAtMostThirtyTwoBytes)
{
    ASSERT_NO_FATAL_FAILURE(OutputCard(kFTA));
    webtest::OutputModel m(store_);
    m.TS(0, 2);
    const std::string full = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    ASSERT_EQ(full.size(), 32u);
    const u8 claimed[] = {31, 32, 33, 255};
    for (u16 k = 0; k < std::size(claimed); ++k) {
        const u16 p = m.Program(0, static_cast<u16>(k + 1), full, static_cast<u16>(0x100 + k), 8191);
        // The model stores the true length of 32, so the claimed one is written over it in the
        // record. The value from Program() is the index of that record.
        store_->pOutputProgram[p].u8ServiceNameLen = claimed[k];
    }
    auto info = std::make_unique<TSBitInfo_st>();
    ASSERT_EQ(TSP_SendTSBitInfoToWeb(0, info.get()), 0u);
    ASSERT_EQ(info->u16PIDNum, std::size(claimed)) << "the four PMTs; no PAT packets";
    for (u16 k = 0; k < std::size(claimed); ++k) {
        const PIDBitrateInfo_st &e = info->arstPIDBitrateInfo[k];
        ASSERT_EQ(e.u16PID, 0x100 + k);
        // A claim of 31 is taken as it is and cuts the last letter. 32, 33 and 255 all show 32,
        // and the reported length must be cut as well, or a reader would run past the field.
        const size_t shown = k == 0 ? 31 : 32;
        EXPECT_EQ(e.u8ServiceNameLen, shown) << "claimed " << int{claimed[k]};
        EXPECT_EQ(std::string(e.acServiceName, e.u8ServiceNameLen), full.substr(0, shown));
    }
}

TEST_F(OutputViews, PerPidViewLimitsAndMissingTS)
{
    ASSERT_NO_FATAL_FAILURE(OutputCard(kABS));
    auto info = std::make_unique<TSBitInfo_st>();
    // Records are numbered from 0 to 127, so 128 is the first channel refused.
    EXPECT_EQ(TSP_SendTSBitInfoToWeb(128, info.get()), 0xC0000u) << "not below the output TS record count";
    EXPECT_EQ(TSP_SendTSBitInfoToWeb(0, nullptr), 0xC0000u);
    ASSERT_EQ(TSP_SendTSBitInfoToWeb(0, info.get()), 0u);
    EXPECT_EQ(info->u8Valid, 0);

    webtest::OutputModel m(store_);
    m.TS(0, 0);
    for (u16 k = 0; k < 200; ++k) m.Program(0, static_cast<u16>(k + 1), "P", static_cast<u16>(0x100 + k), 8191);
    // Packets on PID 0 make the PAT appear, which gives the one row on top of the 200 PMTs. The
    // programs have no PCR PID and no ES and so add one row each.
    SimCounters_SetPidCounts(0, 0, 10, 0x80);
    ASSERT_EQ(TSP_SendTSBitInfoToWeb(0, info.get()), 0u) << "200 programs are shown";
    EXPECT_EQ(info->u16PIDNum, 1 + 200) << "the PAT and every PMT";
    // One program over the limit refuses the whole list and does not cut it, unlike the TS view.
    // The valid flag stays 1 because the TS exists, but the row count is 0, so no part of the list
    // is shown.
    m.Program(0, 201, "P", 0x100 + 200, 8191);
    EXPECT_EQ(TSP_SendTSBitInfoToWeb(0, info.get()), 0xC0015u);
    EXPECT_EQ(info->u8Valid, 1);
    EXPECT_EQ(info->u16PIDNum, 0);
}

TEST_F(OutputViews, TheBitrateThreadCachesTheMonitoredOutput)
{
    ASSERT_NO_FATAL_FAILURE(OutputCard(kABS));
    webtest::OutputModel m(store_);
    m.TS(0, 3);
    m.Program(0, 9, "Nine", 0x100, 8191);
    SimCounters_SetPidCounts(3, 0x100, 500, 0x80);
    auto info = std::make_unique<TSBitInfo_st>();
    // Web_GetTSStatus reads the cache and does not measure. Before the first measurement it
    // returns 0 with an invalid view, although the TS and its packets are already there.
    EXPECT_EQ(Web_GetTSStatus(3, info.get()), 0u);
    EXPECT_EQ(info->u8Valid, 0) << "never measured (no other test measures channel 3)";
    // The channel and the PID flag have to be set before MeasureOutput, because its single cycle
    // is the one that fills the cache.
    Bitrate_SetMonitorOutputChannel(3);
    Bitrate_SetMonitorOutputPidFlag();
    MeasureOutput(3, 100);
    ASSERT_EQ(Web_GetTSStatus(3, info.get()), 0u);
    EXPECT_EQ(info->u8Valid, 1);
    ASSERT_EQ(info->u16PIDNum, 1);
    EXPECT_EQ(info->arstPIDBitrateInfo[0].u16PID, 0x100);
    // 500 packets of 1504 bits give 752 kbit/s. The 100 passed to MeasureOutput sets the rate of
    // the whole channel and does not affect this row.
    EXPECT_EQ(info->arstPIDBitrateInfo[0].u32Bitrate, 752u);
    // Past the last channel this call returns 1, not one of the 0xC codes the TSP_ calls use.
    EXPECT_EQ(Web_GetTSStatus(128, info.get()), 1u);
}

// The first row of a run of equal PIDs gets the length of the run and the others get 1, so 5, 5, 5
// becomes 3, 1, 1. Equal PIDs stand next to each other in this list, as they do in a view sorted
// by PID.
TEST_F(OutputViews, SamePidRunsAndLimits)
{
    auto info = std::make_unique<TSBitInfo_st>();
    const u16 pids[] = {1, 5, 5, 5, 9, 12, 12};
    for (u16 i = 0; i < std::size(pids); ++i) info->arstPIDBitrateInfo[i].u16PID = pids[i];
    ASSERT_EQ(TSP_WriteSamePIDNum(info.get(), std::size(pids)), 0u);
    const u16 want[] = {1, 3, 1, 1, 1, 2, 1};
    for (u16 i = 0; i < std::size(want); ++i) EXPECT_EQ(info->arstPIDBitrateInfo[i].u16Count, want[i]) << i;
    EXPECT_EQ(TSP_WriteSamePIDNum(nullptr, 3), 0xC0000u);
    // An empty list is accepted, while 501 rows are refused.
    EXPECT_EQ(TSP_WriteSamePIDNum(info.get(), 0), 0u);
    EXPECT_EQ(TSP_WriteSamePIDNum(info.get(), 501), 0xC0015u);
}

TEST_F(OutputViews, InputRateForwarder)
{
    ASSERT_NO_FATAL_FAILURE(OutputCard(kABS));
    // Starts at 7 so that the zeros after the failed call must have been written by it.
    u32 total = 7, effective = 7;
    // Only the low byte is the channel: 0x109 is channel 9, which this card does not have, and
    // 0x100 below is channel 0.
    EXPECT_EQ(Web_getRateStatus(0x100 + 9, &total, &effective), 1u) << "channel 9 of a 4-port card";
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(effective, 0u);
    EXPECT_EQ(Web_getRateStatus(0x100, &total, &effective), 0u) << "the low 8 bits: channel 0";
}

TEST_F(OutputViews, TheLedThreadReadsTheViewInBitsPerSecond)
{
    ASSERT_NO_FATAL_FAILURE(OutputCard(kABS));
    webtest::OutputModel m(store_);
    m.TS(0, 0);
    m.Program(0, 1, "A", 0x100, 8191);
    Parameter_GetTsipParamsHandle()->enable[0] = 1;
    // 25000 kbit/s, far above the 1 kbit/s measured, so the rate trap must say normal.
    Parameter_GetTsipParamsHandle()->rate[0] = 2500;
    // One packet is 1504 / 1000 = 1 kbit/s, which the LED code must see as 1000 bit/s. If the
    // figure were passed on in kbit/s it would read 1 and the output would be reported as not
    // locked.
    MeasureOutput(0, 1);  // 1 kbit/s: above the 999 bit/s of an unlocked output
    // Null selects the real sources, so the first report goes through the output view built above
    // and not through a double.
    LED_SetSources(nullptr);
    LED_ResetState();
    LED_RefreshStart();
    // Drops the lines logged so far, so that the counts below cover the first report alone.
    Clear();
    LED_FirstReport();
    EXPECT_EQ(Count("INFO", "GPIO", "first send trap Output lockFlag[0]"), 1);
    EXPECT_EQ(Count("ERROR", "GPIO", "first send trap Output NolockFlag[0]"), 0);
    EXPECT_EQ(Count("INFO", "GPIO", "first send trap Rate Normal[0]"), 1);
    // This fixture's TearDown does not touch the LED state, so it is cleared here for later tests.
    LED_ResetState();
}

}  // namespace

namespace {

// The SI PIDs a view lists follow the card's SI mode: the DVB tables in
// mode 0, the ATSC MGT in mode 1 (an 8VSB card).
TEST_F(OutputViews, SiPidsOfEachSiMode)
{
    ASSERT_NO_FATAL_FAILURE(OutputCard(kFTA));
    webtest::OutputModel m(store_);
    m.TS(0, 2);
    Parameter_GetTsipParamsHandle()->rate[0] = 1000;
    const u16 stream = 2;
    // The SI PIDs of both modes get packets, so a PID missing from the list was left out because
    // of the mode and not for lack of traffic.
    for (u16 pid : {0, 1, 16, 17, 18, 20, 0x1FFB}) SimCounters_SetPidCounts(stream, pid, 1000, 0x80);
    struct Mode {
        u32 tunerType;
        std::vector<std::pair<u16, u8>> listed;
    };
    const Mode modes[] = {
        {TUNER_TYPE_DVBS2FTA,
         {{0, WEB_PID_PAT}, {1, WEB_PID_CAT}, {16, WEB_PID_NIT}, {17, WEB_PID_SDT_BAT}, {18, WEB_PID_EIT},
          {20, WEB_PID_TOT_TDT}}},
        {TUNER_TYPE_8VSB, {{0, WEB_PID_PAT}, {1, WEB_PID_CAT}, {0x1FFB, WEB_PID_MGT}}},
    };
    // The card type is process-wide. Each mode starts from this copy and changes only the tuner
    // type, and the copy is put back at the end.
    const CardTypeState_st saved = Tuner_GetTypeState();
    for (const Mode &mode : modes) {
        SCOPED_TRACE(mode.tunerType);
        CardTypeState_st st = saved;
        st.s_u32TunerType = mode.tunerType;
        Tuner_SetTypeState(st);
        // Makes sure that the changed tuner type really switched the SI mode; otherwise both
        // rounds would test the same list.
        ASSERT_EQ(Resource_GetSIMode(), mode.tunerType == TUNER_TYPE_8VSB ? 1u : 0u);
        auto info = std::make_unique<TSBitInfo_st>();
        ASSERT_EQ(TSP_SendTSBitInfoToWeb(0, info.get()), 0u);
        std::vector<std::pair<u16, u8>> got;
        for (u32 i = 0; i < info->u16PIDNum; ++i)
            got.emplace_back(info->arstPIDBitrateInfo[i].u16PID, info->arstPIDBitrateInfo[i].u8PIDType);
        // Sorted so that the test checks which PIDs are listed and as what, without fixing their
        // order.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, mode.listed);
    }
    Tuner_SetTypeState(saved);
}

// An other PID of the output TS is listed once: the SI PIDs of the card's
// mode are skipped there (they have their own row), every neighbour and
// the other mode's SI PIDs are listed as other PIDs.
TEST_F(OutputViews, OtherPidsSkipOnlyTheSiPidsOfTheMode)
{
    ASSERT_NO_FATAL_FAILURE(OutputCard(kFTA));
    webtest::OutputModel m(store_);
    m.TS(0, 2);
    // Holds the SI PIDs of both modes together with the PIDs right beside them. A check for a
    // range, such as 16 to 20, instead of the single values would lose 19 and fail.
    const std::vector<u16> others = {15, 16, 17, 18, 19, 20, 21, 0x1FFA, 0x1FFB, 0x1FFC};
    for (u16 pid : others) m.Other(0, pid);
    Parameter_GetTsipParamsHandle()->rate[0] = 1000;
    // PIDs 0 and 1 are not added as other PIDs; packets alone give them their PAT and CAT rows.
    for (u16 pid : {u16{0}, u16{1}}) SimCounters_SetPidCounts(2, pid, 1000, 0x80);
    for (u16 pid : others) SimCounters_SetPidCounts(2, pid, 1000, 0x80);
    using Listed = std::vector<std::pair<u16, u8>>;
    struct Mode {
        u32 tunerType;
        Listed listed;
    };
    const u8 O = WEB_PID_OTHER;
    // Both lists have twelve rows: PAT, CAT and the ten PIDs above, each exactly once. Between the
    // modes only the class changes, so 16 is NIT in the first and an other PID in the second, and
    // 0x1FFB goes from other to MGT.
    const Mode modes[] = {
        {TUNER_TYPE_DVBS2FTA,
         {{0, WEB_PID_PAT}, {1, WEB_PID_CAT}, {15, O}, {16, WEB_PID_NIT}, {17, WEB_PID_SDT_BAT}, {18, WEB_PID_EIT},
          {19, O}, {20, WEB_PID_TOT_TDT}, {21, O}, {0x1FFA, O}, {0x1FFB, O}, {0x1FFC, O}}},
        {TUNER_TYPE_8VSB,
         {{0, WEB_PID_PAT}, {1, WEB_PID_CAT}, {15, O}, {16, O}, {17, O}, {18, O}, {19, O}, {20, O}, {21, O},
          {0x1FFA, O}, {0x1FFB, WEB_PID_MGT}, {0x1FFC, O}}},
    };
    const CardTypeState_st saved = Tuner_GetTypeState();
    for (const Mode &mode : modes) {
        SCOPED_TRACE(mode.tunerType);
        CardTypeState_st st = saved;
        st.s_u32TunerType = mode.tunerType;
        Tuner_SetTypeState(st);
        auto info = std::make_unique<TSBitInfo_st>();
        ASSERT_EQ(TSP_SendTSBitInfoToWeb(0, info.get()), 0u);
        Listed got;
        for (u32 i = 0; i < info->u16PIDNum; ++i)
            got.emplace_back(info->arstPIDBitrateInfo[i].u16PID, info->arstPIDBitrateInfo[i].u8PIDType);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, mode.listed);
    }
    Tuner_SetTypeState(saved);
}

}  // namespace

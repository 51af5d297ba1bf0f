#include "routing/inlut.h"

#include "routing/ci_calls.h"
#include "routing/mux.h"
#include "scan/clearts.h"
#include "sim/sim_fpga_test_api.h"

#include "send_fixture.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace sendtest;

// The CAM updates the restore asks for, by mode.
std::vector<u8> g_camUpdates;

class RestoreTest : public StreamSendTest {
protected:
    void SetUp() override
    {
        StreamSendTest::SetUp();
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
        std::fill(std::begin(aru8LUTDestSlot), std::end(aru8LUTDestSlot), 0xFF);
        for (u8 s : {5, 6, 7, 8, 9}) OutputCard(s, 0x7F000000u + s);
        g_camUpdates.clear();
        static constexpr RoutingCiOps_st kCi{[](u16, TSParam_st *) -> u8 { return 0; },
                                             [](u8 mode) -> u32 {
                                                 g_camUpdates.push_back(mode);
                                                 return 0;
                                             },
                                             [](u8, u16) -> u8 { return 0; }, [](u8) -> u8 { return 0; }};
        Routing_SetCiOps(&kCi);
    }
    void TearDown() override
    {
        Routing_SetCiOps(nullptr);
        std::fill(std::begin(aru8LUTDestSlot), std::end(aru8LUTDestSlot), 0xFF);
        StreamSendTest::TearDown();
    }
    static void Route(u8 *slots, u32 (*dest)[8], u8 at, u8 slot, u16 channel)
    {
        slots[at] = slot;
        dest[at][channel / 32] |= 1u << (channel % 32);
    }
    // The model built on the test's store becomes the live one, as ts.config
    // restores it at start-up.
    void MakeLive() { TSP_SwapTSInfo(TSP_GetTSParamHandle(), S()); }
};

TEST_F(RestoreTest, LUTDestinationTableComesFromTheRestoredRecords)
{
    struct Case {
        const char *name;
        u32 board, camSelect;
        std::vector<u8> lut;
        bool inputTableWritten;
    };
    const Case cases[] = {
        // Slots met in order: TS 0 (6, 5), its program (9), TS 1's EMM PID (8);
        // then its other PID's fifth slot (7) finds no index and is skipped.
        {"CAM card: every table written", 7, TUNER_TYPE_CAM2, {6, 5, 9, 8}, true},
        {"DVB-C card", 0, 9, {6, 5, 9, 8}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Card(c.board, c.camSelect);
        Status_SetSlotID(OWN_SLOT);
        for (u8 s : {5, 6, 7, 8, 9}) OutputCard(s, 0x7F000000u + s);
        std::fill(std::begin(aru8LUTDestSlot), std::end(aru8LUTDestSlot), 0xFF);
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(S(), &defaults), 0u);
        InputTS_st &t0 = InTS(0, 0);
        Route(t0.aru8DestSlot, t0.aru32DestChannel, 0, 6, 1);
        Route(t0.aru8DestSlot, t0.aru32DestChannel, 2, 5, 2);
        InProgs(0, 0, 1, 0);
        Route(P().pInputProgram[0].aru8DestSlot, P().pInputProgram[0].aru32DestChannel, 1, 9, 3);
        InTS(1, 1);
        InPID(10, 0x500, 7, 1, TSP_INDEX_NONE);
        P().pInputTS[1].u16OtherPIDNum = 1;
        P().pInputTS[1].u16FirstOtherPIDIndex = 10;
        Route(P().pInputPID[10].aru8DestSlot, P().pInputPID[10].aru32DestChannel, 0, 7, 4);
        InPID(11, 0x501, 4, 1, TSP_INDEX_NONE);
        P().pInputTS[1].u16EMMPIDNumber = 1;
        P().pInputTS[1].u16FirstEMMPIDIndex = 11;
        Route(P().pInputPID[11].aru8DestSlot, P().pInputPID[11].aru32DestChannel, 0, 8, 4);
        // An invalid TS is not visited.
        InTS(2, 2).u8Valid = 0;
        Route(P().pInputTS[2].aru8DestSlot, P().pInputTS[2].aru32DestChannel, 0, 3, 0);
        MakeLive();
        const u32 commits = SimFpgaTable_CommitCount(SIM_TABLE_INPUT);
        const u32 rc = TSP_RestoreTSMUXInfo();
        MakeLive();
        EXPECT_EQ(rc == 0, c.inputTableWritten);
        EXPECT_EQ(std::vector<u8>(std::begin(aru8LUTDestSlot), std::end(aru8LUTDestSlot)), c.lut);
        EXPECT_EQ(SimFpgaTable_CommitCount(SIM_TABLE_INPUT), commits + (c.inputTableWritten ? 1 : 0));
        EXPECT_EQ(Count("INFO", "TSP", "TSP_GetUnusedDestIndex error"), 1);
        if (c.inputTableWritten) {
            // The ES of program 0 reaches slot 9 through index 2.
            bool found = false;
            for (u32 k = 0; k < TSP_INPUT_LUT_ENTRIES; ++k) {
                const auto e = SimFpgaTable_Active(SIM_TABLE_INPUT, k | 0x400);
                if ((e.words[0] & 0x1FFF) == 0x200) found = e.words[1] == (1u << 2 | 1u << 0 | 1u << 1);
            }
            EXPECT_TRUE(found);
        }
        Clear();
    }
}

TEST_F(RestoreTest, ARecordsSlotKeepsItsIndex)
{
    aru8LUTDestSlot[2] = 5;
    const u8 slots[4] = {5, 17, 6, 255};
    EXPECT_EQ(TSP_RestoreDestSlotRecord(slots), 0u);
    EXPECT_EQ(std::vector<u8>(std::begin(aru8LUTDestSlot), std::end(aru8LUTDestSlot)),
              (std::vector<u8>{6, 0xFF, 5, 0xFF}));
    EXPECT_EQ(TSP_RestoreDestSlotRecord(nullptr), 2050u);
}

TEST_F(RestoreTest, CIQueries)
{
    InTS(0, 0);
    InProgs(0, 0, 2, 0);
    // CAM 0's output TS carries input program 0.
    OutputTS_st &o = P().pOutputTS[0];
    o.u8Valid = 1;
    o.u16Channel = 0;
    o.u16ProgramNum = 1;
    o.u16FirstProgIndex = 0;
    OutputProg_st &op = P().pOutputProgram[0];
    op.u8Valid = 1;
    op.u16Index = 0;
    op.u16TSIndex = 0;
    op.u16ProgramID = 0;
    op.u16NextIndex = TSP_INDEX_NONE;
    Route(P().pInputProgram[0].aru8DestSlot, P().pInputProgram[0].aru32DestChannel, 0, 5, 1);
    EXPECT_EQ(TSP_IsCINeed2Mux2DestSlot(0, 5, S()), 1);
    EXPECT_EQ(TSP_IsCINeed2Mux2DestSlot(0, 6, S()), 0);
    // The input TS muxed to slot 6.
    Route(P().pInputTS[0].aru8DestSlot, P().pInputTS[0].aru32DestChannel, 0, 6, 2);
    EXPECT_EQ(TSP_IsCINeed2Mux2DestSlot(0, 6, S()), 1);
    // CAM 1 has no output TS.
    EXPECT_EQ(TSP_IsCINeed2Mux2DestSlot(1, 5, S()), 0);
    // A program ahead of it whose source is past the input records is passed
    // over; one whose source is the last record is asked like any other.
    const u16 inProgs = static_cast<u16>(S()->u32InputProgramNumber.load());
    OutputProg_st &ahead = P().pOutputProgram[1];
    ahead = op;
    ahead.u16Index = 1;
    ahead.u16ProgramID = inProgs;
    ahead.u16NextIndex = 0;
    o.u16FirstProgIndex = 1;
    o.u16ProgramNum = 2;
    EXPECT_EQ(TSP_IsCINeed2Mux2DestSlot(0, 5, S()), 1);
    EXPECT_EQ(TSP_IsCINeed2Mux2DestSlot(0, 7, S()), 0);
    InputProg_st &lastIn = P().pInputProgram[inProgs - 1u];
    lastIn.u8Valid = 1;
    lastIn.u16TSIndex = 0;
    Route(lastIn.aru8DestSlot, lastIn.aru32DestChannel, 0, 7, 1);
    ahead.u16ProgramID = static_cast<u16>(inProgs - 1);
    EXPECT_EQ(TSP_IsCINeed2Mux2DestSlot(0, 7, S()), 1);
    o.u16FirstProgIndex = 0;
    o.u16ProgramNum = 1;

    IndexList_st list{};
    list.u16IndexListNum = 7;
    EXPECT_EQ(TSP_GetDescrambledProgList(0, S(), &list), 0u);
    EXPECT_EQ(list.u16IndexListNum, 0);  // nothing set to be descrambled
    EXPECT_EQ(TSP_GetDescrambledProgList(0, S(), nullptr), 2050u);
}

TEST_F(RestoreTest, MoreRoutedPairsThanTheInputTableHoldsStillEndTheRestore)
{
    // Two inputs muxed whole to slot 5, 275 programs each with a PCR and an
    // ES PID of their own: 1,100 (stream, PID) pairs for 1,024 entries.
    constexpr u16 kProgs = 275;
    TSInfoInitNum_st sizes{};
    sizes.u32InputProgramNumber = 2 * kProgs;
    sizes.u32InputPIDNumber = 4 * kProgs;
    ASSERT_EQ(TSP_InitTSInfo(S(), &sizes), 0u);
    for (u16 ch = 0; ch < 2; ++ch) {
        InputTS_st &t = InTS(ch, ch);
        Route(t.aru8DestSlot, t.aru32DestChannel, 0, 5, ch);
        t.u16ProgramNum = kProgs;
        t.u16FirstProgIndex = static_cast<u16>(ch * kProgs);
        for (u16 k = 0; k < kProgs; ++k) {
            const u16 i = static_cast<u16>(ch * kProgs + k);
            InputProg_st &p = P().pInputProgram[i];
            p = InputProg_st{};
            p.u8Valid = 1;
            p.u16Index = i;
            p.u16TSIndex = ch;
            p.u16Channel = ch;
            p.u16ServiceID = static_cast<u16>(1 + k);
            p.u8CAMIndex = 0xFF;
            p.u16NextIndex = k + 1 < kProgs ? static_cast<u16>(i + 1) : TSP_INDEX_NONE;
            p.u16FirstPSECMIndex = p.u16ProgramInfoDescriptorIndex = TSP_INDEX_NONE;
            std::fill(std::begin(p.aru8DestSlot), std::end(p.aru8DestSlot), 0xFF);
            const u16 pcr = static_cast<u16>(2 * i), es = static_cast<u16>(2 * i + 1);
            InPID(pcr, static_cast<u16>(0x100 + k), 2, ch, i);
            InPID(es, static_cast<u16>(0x400 + k), 3, ch, i);
            p.u16PCRIndex = pcr;
            p.u16PCRPID = p.u16NewPCRPID = P().pInputPID[pcr].u16PID;
            p.u16ESNumber = 1;
            p.u16FirstESIndex = es;
        }
    }
    MakeLive();
    // A restart asks every input to be scanned until the model says otherwise.
    TSP_SetClearTSFlag(0, 1);
    TSP_SetClearTSFlag(1, 1);
    const u32 commits = SimFpgaTable_CommitCount(SIM_TABLE_INPUT);

    EXPECT_EQ(TSP_RestoreTSMUXInfo(), 0u);
    MakeLive();
    EXPECT_EQ(SimFpgaTable_CommitCount(SIM_TABLE_INPUT), commits + 1);
    u32 used = 0;
    for (u32 k = 0; k < TSP_INPUT_LUT_ENTRIES; ++k) used += (SimFpgaTable_Active(SIM_TABLE_INPUT, k | 0x400).words[0] >> 23) & 1;
    EXPECT_EQ(used, 1024u) << "the first 1,024 pairs are written";
    // The CAM update (its CA PMTs), the CI PID monitors and the scan flags
    // follow the table as on any restart.
    EXPECT_EQ(g_camUpdates, std::vector<u8>{2});
    EXPECT_EQ(TSP_IsClearTS(0), 0u);
    EXPECT_EQ(TSP_IsClearTS(1), 0u);
    EXPECT_EQ(Count("INFO", "TSP", "TSP_SetInputLUT error"), 0);
}

// The descrambled programs of one input TS are listed up to the 299th; a
// 300th is refused.
TEST_F(RestoreTest, DescrambledProgramListHoldsUpTo299)
{
    static constexpr RoutingCiOps_st kAll{[](u16, TSParam_st *) -> u8 { return 1; }, [](u8) -> u32 { return 0; },
                                          [](u8, u16) -> u8 { return 0; }, [](u8) -> u8 { return 0; }};
    Routing_SetCiOps(&kAll);
    struct Case {
        u16 progs;
        u32 result;
    };
    for (const Case c : {Case{299, 0}, Case{300, 2051}}) {
        TSInfoInitNum_st sizes{};
        sizes.u32InputProgramNumber = 300;
        sizes.u32InputPIDNumber = 600;
        ASSERT_EQ(TSP_InitTSInfo(S(), &sizes), 0u);
        InTS(0, 0);
        InProgs(0, 0, c.progs, 0);
        auto list = std::make_unique<IndexList_st>();
        EXPECT_EQ(TSP_GetDescrambledProgList(0, S(), list.get()), c.result) << c.progs;
        if (c.result == 0) {
            EXPECT_EQ(list->u16IndexListNum, 299) << c.progs;
        }
    }
}

}  // namespace

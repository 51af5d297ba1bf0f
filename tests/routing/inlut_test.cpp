#include "routing/inlut.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "board/status.h"
#include "tsmodel/applymask.h"
#include "routing/ci_calls.h"
#include "routing/mux.h"
#include "devices/fpga.h"
#include "sim/sim_fpga_test_api.h"

#include "routing_fixture.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

namespace {

constexpr u8 OWN_SLOT = 2;

struct Written {
    u16 stream, pid;
    u32 flags;
    bool operator==(const Written &) const = default;
};

std::ostream &operator<<(std::ostream &o, const Written &w)
{
    return o << "{" << w.stream << ", 0x" << std::hex << w.pid << ", 0x" << w.flags << std::dec << "}";
}

class InputLUTTest : public routingtest::LiveTest {
protected:
    void SetUp() override
    {
        routingtest::LiveTest::SetUp();
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
        ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
        Resource_Reset();
        Status_SetSlotID(OWN_SLOT);
        std::fill(std::begin(aru8LUTDestSlot), std::end(aru8LUTDestSlot), 0xFF);
        TSP_ClearApplySlotMask();
        IsCIEITEnableFlag = 1;
    }
    void TearDown() override
    {
        std::fill(std::begin(aru8LUTDestSlot), std::end(aru8LUTDestSlot), 0xFF);
        routingtest::LiveTest::TearDown();
    }

    // An input TS on a channel with every destination slot free.
    InputTS_st &InTS(TSParam_st &s, u16 ts, u16 channel)
    {
        InputTS_st &t = s.pInputTS[ts];
        t = InputTS_st{};
        t.u8Valid = 1;
        t.u16Channel = channel;
        t.u16FirstProgIndex = t.u16FirstEMMPIDIndex = t.u16FirstOtherPIDIndex = TSP_INDEX_NONE;
        std::fill(std::begin(t.aru8DestSlot), std::end(t.aru8DestSlot), 0xFF);
        return t;
    }
    static void RouteTo(u8 (&slots)[4], u32 (&dest)[4][8], u8 slot, u16 channel, u8 at = 0)
    {
        slots[at] = slot;
        dest[at][channel / 32] |= 1u << (channel % 32);
    }
    InputPID_st &InPID(TSParam_st &s, u16 i, u16 pid, u8 type, u16 ts, u16 prog)
    {
        InputPID_st &p = s.pInputPID[i];
        p = InputPID_st{};
        p.u8Valid = 1;
        p.u16Index = i;
        p.u16PID = p.u16NewPID = pid;
        p.u8PIDType = type;
        p.u16TSIndex = ts;
        p.u16ProgIndex = prog;
        p.u16NextIndex = p.u16FirstESECMIndex = TSP_INDEX_NONE;
        std::fill(std::begin(p.aru8DestSlot), std::end(p.aru8DestSlot), 0xFF);
        return p;
    }
    // A program with a PCR and the given ES records (indexes), chained.
    InputProg_st &InProg(TSParam_st &s, u16 ts, u16 prog, u16 pcrIndex, const std::vector<u16> &es)
    {
        InputTS_st &t = s.pInputTS[ts];
        InputProg_st &p = s.pInputProgram[prog];
        p = InputProg_st{};
        p.u8Valid = 1;
        p.u16Index = prog;
        p.u16TSIndex = ts;
        p.u16NextIndex = TSP_INDEX_NONE;
        p.u16PCRIndex = pcrIndex;
        p.u16NewPCRPID = pcrIndex == TSP_INDEX_NONE ? 0 : s.pInputPID[pcrIndex].u16PID;
        p.u16FirstPSECMIndex = TSP_INDEX_NONE;
        p.u16ESNumber = static_cast<u16>(es.size());
        p.u16FirstESIndex = es.empty() ? TSP_INDEX_NONE : es[0];
        for (size_t k = 0; k < es.size(); ++k)
            s.pInputPID[es[k]].u16NextIndex = k + 1 < es.size() ? es[k + 1] : TSP_INDEX_NONE;
        std::fill(std::begin(p.aru8DestSlot), std::end(p.aru8DestSlot), 0xFF);
        t.u16ProgramNum = 1;
        t.u16FirstProgIndex = prog;
        return p;
    }

    // The TS's one EMM PID, routed to slot 5 on the channel.
    InputPID_st &OnlyEmm(TSParam_st &s, InputTS_st &t, u16 index, u16 pid, u16 channel)
    {
        InputPID_st &e = InPID(s, index, pid, PID_TYPE_EMM, 0, TSP_INDEX_NONE);
        RouteTo(e.aru8DestSlot, e.aru32DestChannel, 5, channel);
        t.u16EMMPIDNumber = 1;
        t.u16FirstEMMPIDIndex = index;
        return e;
    }

    static std::vector<Written> InputTable()
    {
        std::vector<Written> v;
        for (u32 k = 0; k < TSP_INPUT_LUT_ENTRIES; ++k) {
            const auto e = SimFpgaTable_Active(SIM_TABLE_INPUT, k | 0x400);
            if (e.words[0] == 0 && e.words[1] == 0) continue;
            EXPECT_EQ(e.words[0] >> 23, 1u) << k;
            v.push_back({static_cast<u16>((e.words[0] >> 13) & 0x3FF), static_cast<u16>(e.words[0] & 0x1FFF),
                         e.words[1]});
        }
        return v;
    }
    static SimFpgaTableEntry_st Flags(u16 stream) { return SimFpgaTable_Shadow(SIM_TABLE_INPUT, stream); }
};

// The sort takes a whole table of 1024 entries, by stream then PID, equal
// keys in their order; one entry more is refused and left as it is.
TEST_F(InputLUTTest, SortTakesAFullTableAndRefusesOneEntryMore)
{
    std::vector<InputLUTEntry> e(TSP_INPUT_LUT_ENTRIES + 1);
    // Descending keys: stream k / 64 counting down, PID likewise; the first
    // two entries share a key.
    for (u32 k = 0; k < e.size(); ++k) {
        const u32 r = static_cast<u32>(e.size() - 1 - k);
        e[k] = {static_cast<u16>(r / 64), static_cast<u16>(0x100 + r % 64), static_cast<u16>(k)};
    }
    e[1].u16SrcStream = e[0].u16SrcStream;
    e[1].u16SrcPID = e[0].u16SrcPID;
    std::vector<InputLUTEntry> refused = e;
    Clear();
    TSP_SortInputLUTEntry(refused.data(), static_cast<u16>(refused.size()));
    for (u32 k = 0; k < refused.size(); ++k) ASSERT_EQ(refused[k].u32DestSlotFlag, e[k].u32DestSlotFlag) << k;
    EXPECT_EQ(Count("ERROR", "TSP", "u16EntryNum[1025]"), 1);
    TSP_SortInputLUTEntry(e.data(), TSP_INPUT_LUT_ENTRIES);
    EXPECT_EQ(Count("ERROR", "TSP", "Input Error"), 1);
    // Entry 1024 (the smallest key) stays outside; the rest ascend, the pair
    // with one key in its first order (flags 0 then 1) at the end.
    EXPECT_EQ(e[TSP_INPUT_LUT_ENTRIES].u32DestSlotFlag, TSP_INPUT_LUT_ENTRIES);
    for (u32 k = 0; k + 1 < TSP_INPUT_LUT_ENTRIES; ++k) {
        const u32 a = u32{e[k].u16SrcStream} << 13 | e[k].u16SrcPID, b = u32{e[k + 1].u16SrcStream} << 13 | e[k + 1].u16SrcPID;
        ASSERT_LE(a, b) << k;
    }
    EXPECT_EQ(e[TSP_INPUT_LUT_ENTRIES - 2].u32DestSlotFlag, 0);
    EXPECT_EQ(e[TSP_INPUT_LUT_ENTRIES - 1].u32DestSlotFlag, 1);
    EXPECT_EQ(e[0].u32DestSlotFlag, TSP_INPUT_LUT_ENTRIES - 1);
}

// The look-up merges into an entry of the same stream and PID among the
// first count entries, up to the last of them; one past the count, a
// missing entry or a missing list is not found.
TEST_F(InputLUTTest, AnEntryIsLookedUpAmongTheCountedEntriesOnly)
{
    InputLUTEntry list[3] = {{1, 0x100, 0x1}, {1, 0x101, 0x2}, {2, 0x100, 0x4}};
    const InputLUTEntry last{1, 0x101, 0x8}, past{2, 0x100, 0x8}, other{1, 0x102, 0x8};
    EXPECT_EQ(TSP_IsInputLUTEntryAlreadyExist(&last, list, 2), 1);
    EXPECT_EQ(list[1].u32DestSlotFlag, 0xA);
    EXPECT_EQ(TSP_IsInputLUTEntryAlreadyExist(&past, list, 2), 0);
    EXPECT_EQ(list[2].u32DestSlotFlag, 0x4);
    EXPECT_EQ(TSP_IsInputLUTEntryAlreadyExist(&other, list, 3), 0);
    EXPECT_EQ(TSP_IsInputLUTEntryAlreadyExist(nullptr, list, 3), 0);
    EXPECT_EQ(TSP_IsInputLUTEntryAlreadyExist(&last, nullptr, 3), 0);
    EXPECT_EQ(list[0].u32DestSlotFlag, 0x1);
    EXPECT_EQ(list[1].u32DestSlotFlag, 0xA);
}

TEST_F(InputLUTTest, NothingRoutedWritesZeroEntriesAndZeroFlags)
{
    const u64 mark = SimFpga_JournalMark();
    ASSERT_EQ(TSP_SetBypassAndMUXFlag(S()), 0u);
    ASSERT_EQ(TSP_SetInputLUT(S()), 0u);
    const auto w = SimFpga_WritesSince(mark);
    EXPECT_EQ(std::count_if(w.begin(), w.end(), [](auto x) { return x.reg == 834 && (x.value & 0x400); }), 1024);
    EXPECT_EQ(std::count_if(w.begin(), w.end(), [](auto x) { return x.reg == 834 && !(x.value & 0x400); }),
              FPGA_GetPortNumber());
    EXPECT_EQ(std::count_if(w.begin(), w.end(), [](auto x) { return (x.reg == 835 || x.reg == 836) && x.value; }), 0);
    EXPECT_EQ(InputTable(), std::vector<Written>{});
    EXPECT_EQ(SimFpgaTable_CommitCount(SIM_TABLE_INPUT), 1u);
}

TEST_F(InputLUTTest, EntriesMergeMasksAndFollowFilterFlags)
{
    Clear();
    aru8LUTDestSlot[0] = 5;
    aru8LUTDestSlot[1] = 6;
    TSParam_st &s = P();
    InputTS_st &t = InTS(s, 0, 1);
    // Program: PCR, a video ES, a filtered audio ES with an unfiltered ES ECM.
    InPID(s, 0, 0x100, PID_TYPE_PCR, 0, 0);
    InPID(s, 1, 0x100, PID_TYPE_ES, 0, 0);
    InPID(s, 2, 0x101, PID_TYPE_ES, 0, 0).u8FilterFlag = 1;
    InPID(s, 3, 0x102, PID_TYPE_ESECM, 0, 0).u16ParentPIDIndex = 2;
    s.pInputPID[2].u16FirstESECMIndex = 3;
    s.pInputPID[2].u16ESECMPIDNumber = 1;
    InputProg_st &p = InProg(s, 0, 0, 0, {1, 2});
    RouteTo(p.aru8DestSlot, p.aru32DestChannel, 5, 1, 0);
    RouteTo(p.aru8DestSlot, p.aru32DestChannel, 6, 2, 1);
    // An EMM routed to slot 6 only, and the same PID also an ES of the program.
    InPID(s, 4, 0x100, PID_TYPE_EMM, 0, TSP_INDEX_NONE);
    RouteTo(s.pInputPID[4].aru8DestSlot, s.pInputPID[4].aru32DestChannel, 6, 2);
    InPID(s, 5, 0x1FF0, PID_TYPE_EMM, 0, TSP_INDEX_NONE);
    RouteTo(s.pInputPID[5].aru8DestSlot, s.pInputPID[5].aru32DestChannel, 6, 2, 2);
    t.u16EMMPIDNumber = 2;
    t.u16FirstEMMPIDIndex = 4;
    s.pInputPID[4].u16NextIndex = 5;
    ASSERT_EQ(TSP_SetInputLUT(S()), 0u);
    const u16 stream = TSP_InputChannel2StreamID(1);
    EXPECT_EQ(InputTable(), (std::vector<Written>{{stream, 0x100, 0x3}, {stream, 0x102, 0x3}, {stream, 0x1FF0, 0x2}}));
    // Entry word as the FPGA reads it.
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_INPUT, 0x400).words[0], 0x800000u | u32{stream} << 13 | 0x100);
    EXPECT_EQ(Count("ERROR", "TSP", ""), 0) << "an error line on a path that succeeds";
}

// A TS's EMM and other PID lists give entries of their own members only: a
// routed PID record of another TS (here record 0, what an unused list slot
// holds) is written under its own TS's stream alone.
TEST_F(InputLUTTest, EachTSListGivesTheEntriesOfItsOwnMembersOnly)
{
    aru8LUTDestSlot[0] = 5;
    TSParam_st &s = P();
    InputTS_st &a = InTS(s, 0, 1);
    InputTS_st &b = InTS(s, 1, 2);
    InPID(s, 0, 0x1234, PID_TYPE_OTHER, 1, TSP_INDEX_NONE);
    RouteTo(s.pInputPID[0].aru8DestSlot, s.pInputPID[0].aru32DestChannel, 5, 2);
    b.u16OtherPIDNum = 1;
    b.u16FirstOtherPIDIndex = 0;
    InPID(s, 6, 0x300, PID_TYPE_OTHER, 0, TSP_INDEX_NONE);
    RouteTo(s.pInputPID[6].aru8DestSlot, s.pInputPID[6].aru32DestChannel, 5, 1);
    InPID(s, 7, 0x301, PID_TYPE_EMM, 0, TSP_INDEX_NONE);
    RouteTo(s.pInputPID[7].aru8DestSlot, s.pInputPID[7].aru32DestChannel, 5, 1);
    a.u16OtherPIDNum = 1;
    a.u16FirstOtherPIDIndex = 6;
    a.u16EMMPIDNumber = 1;
    a.u16FirstEMMPIDIndex = 7;
    ASSERT_EQ(TSP_SetInputLUT(S()), 0u);
    const u16 one = TSP_InputChannel2StreamID(1), two = TSP_InputChannel2StreamID(2);
    const auto byKey = [](const Written &x, const Written &y) {
        return std::pair(x.stream, x.pid) < std::pair(y.stream, y.pid);
    };
    auto got = InputTable();
    std::sort(got.begin(), got.end(), byKey);
    std::vector<Written> want{{one, 0x300, 0x1}, {one, 0x301, 0x1}, {two, 0x1234, 0x1}};
    std::sort(want.begin(), want.end(), byKey);
    EXPECT_EQ(got, want);
}

// A routed program whose ES list cannot be walked ends the collection with
// the walk's code: the table is not written, and the EMM PID behind the
// program is not collected either.
TEST_F(InputLUTTest, AListThatCannotBeWalkedLeavesTheTableUnwritten)
{
    aru8LUTDestSlot[0] = 5;
    TSParam_st &s = P();
    InputTS_st &t = InTS(s, 0, 1);
    InPID(s, 0, 0x100, PID_TYPE_PCR, 0, 0);
    InPID(s, 1, 0x101, PID_TYPE_ES, 0, 0);
    InputProg_st &p = InProg(s, 0, 0, 0, {1});
    p.u16ESNumber = 2;  // one ES on the chain
    RouteTo(p.aru8DestSlot, p.aru32DestChannel, 5, 1);
    OnlyEmm(s, t, 4, 0x300, 1);
    const u32 commits = SimFpgaTable_CommitCount(SIM_TABLE_INPUT);
    EXPECT_EQ(TSP_SetInputLUT(S()), u32{TSP_ERR_ABNORMAL});
    EXPECT_EQ(SimFpgaTable_CommitCount(SIM_TABLE_INPUT), commits);
    std::vector<InputLUTEntry> entries(TSP_INPUT_LUT_ENTRIES);
    u16 count = 7;
    EXPECT_EQ(TSP_GetInputLUTEntry(S(), entries.data(), &count), u32{TSP_ERR_ABNORMAL});
    // The chain mended: both are collected.
    p.u16ESNumber = 1;
    ASSERT_EQ(TSP_GetInputLUTEntry(S(), entries.data(), &count), 0u);
    EXPECT_EQ(count, 3);
}

// The program's own ECM PIDs follow its ES PIDs into the table, an unfiltered
// one only; what follows the program (an EMM PID) is still written.
TEST_F(InputLUTTest, ProgramECMsJoinTheProgramsEntries)
{
    aru8LUTDestSlot[0] = 5;
    TSParam_st &s = P();
    InputTS_st &t = InTS(s, 0, 1);
    InPID(s, 0, 0x100, PID_TYPE_PCR, 0, 0);
    InPID(s, 1, 0x101, PID_TYPE_ES, 0, 0);
    InPID(s, 2, 0x120, PID_TYPE_PSECM, 0, 0).u16NextIndex = 3;
    InPID(s, 3, 0x121, PID_TYPE_PSECM, 0, 0).u8FilterFlag = 1;
    InputProg_st &p = InProg(s, 0, 0, 0, {1});
    p.u16FirstPSECMIndex = 2;
    p.u16PSECMPIDNumber = 2;
    RouteTo(p.aru8DestSlot, p.aru32DestChannel, 5, 1, 0);
    OnlyEmm(s, t, 4, 0x1FF0, 2);
    ASSERT_EQ(TSP_SetInputLUT(S()), 0u);
    const u16 stream = TSP_InputChannel2StreamID(1);
    EXPECT_EQ(InputTable(),
              (std::vector<Written>{{stream, 0x100, 0x1}, {stream, 0x101, 0x1}, {stream, 0x120, 0x1}, {stream, 0x1FF0, 0x1}}));
}

// Slot 16 (the back board) is a destination like any card's; an entry above
// 16 is free and sends nothing. A program and an EMM PID routed to slot
// 15, 16 and 17 at look-up index 0.
TEST_F(InputLUTTest, TheBackBoardsSlotSixteenIsTheLastThatGetsItsBit)
{
    struct Case {
        u8 slot;
        bool bit;
    };
    for (const Case &c : {Case{15, true}, Case{16, true}, Case{17, false}}) {
        SCOPED_TRACE(static_cast<int>(c.slot));
        aru8LUTDestSlot[0] = c.slot;
        TSParam_st &s = P();
        InputTS_st &t = InTS(s, 0, 1);
        InPID(s, 0, 0x100, PID_TYPE_PCR, 0, 0);
        InPID(s, 1, 0x101, PID_TYPE_ES, 0, 0);
        InputProg_st &p = InProg(s, 0, 0, 0, {1});
        RouteTo(p.aru8DestSlot, p.aru32DestChannel, c.slot, 1);
        InPID(s, 2, 0x1FF0, PID_TYPE_EMM, 0, TSP_INDEX_NONE);
        RouteTo(s.pInputPID[2].aru8DestSlot, s.pInputPID[2].aru32DestChannel, c.slot, 1);
        t.u16EMMPIDNumber = 1;
        t.u16FirstEMMPIDIndex = 2;
        ASSERT_EQ(TSP_SetInputLUT(S()), 0u);
        const u16 stream = TSP_InputChannel2StreamID(1);
        const std::vector<Written> routed = {{stream, 0x100, 0x1}, {stream, 0x101, 0x1}, {stream, 0x1FF0, 0x1}};
        EXPECT_EQ(InputTable(), c.bit ? routed : std::vector<Written>{});
    }
}

// The EIT of each input TS goes to the EIT board: bit 7 of the destination
// flags, or bit 3 on the CI cards while the CI EIT flag is set.
TEST_F(InputLUTTest, EitEntriesCarryTheEitBoardsBit)
{
    struct Case {
        const char *what;
        u32 board;
        u8 ciEit;
        std::vector<Written> table;
    };
    const Case cases[] = {
        {"other card", 0, 1, {{252, 0x12, 0x80}}},
        {"CI card, flag on", 6, 1, {{252, 0x12, 0x08}}},
        {"CI card, flag off", 6, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Card(c.board);
        Status_SetSlotID(OWN_SLOT);
        ASSERT_EQ(Tuner_IsABSCI(), c.board == 6 ? 1 : 0);
        Resource_st *eit = Resource_GetHandle(7);
        eit->u8BoardType = RESOURCE_BOARD_TYPE_EIT;
        eit->u8EITEnable = 1;
        IsCIEITEnableFlag = c.ciEit;
        InTS(*S(), 0, 0);
        ASSERT_EQ(TSP_SetInputLUT(S()), 0u);
        EXPECT_EQ(InputTable(), c.table);
    }
    IsCIEITEnableFlag = 1;
}

TEST_F(InputLUTTest, BypassedTSGivesFlagsAndNoProgramEntries)
{
    aru8LUTDestSlot[2] = 5;
    TSParam_st &s = P();
    InputTS_st &t = InTS(s, 0, 0);
    InPID(s, 0, 0x100, PID_TYPE_PCR, 0, 0);
    InputProg_st &p = InProg(s, 0, 0, 0, {0});
    RouteTo(p.aru8DestSlot, p.aru32DestChannel, 5, 1);
    RouteTo(t.aru8DestSlot, t.aru32DestChannel, 5, 3);
    RouteTo(t.aru8DestSlot, t.aru32BypassChannel, 5, 3);
    ASSERT_EQ(TSP_SetBypassAndMUXFlag(S()), 0u);
    ASSERT_EQ(TSP_SetInputLUT(S()), 0u);
    EXPECT_EQ(InputTable(), std::vector<Written>{});
    const u16 stream = TSP_InputChannel2StreamID(0);
    // The routed program counts as muxed to the slot: mux-all.
    EXPECT_EQ(Flags(stream).words[0], 3u);
    EXPECT_EQ(Flags(stream).words[1], 0x4u);  // index 2

    // Bypassed only.
    std::fill(std::begin(p.aru8DestSlot), std::end(p.aru8DestSlot), 0xFF);
    ASSERT_EQ(TSP_SetBypassAndMUXFlag(S()), 0u);
    EXPECT_EQ(Flags(stream).words[0], 1u);
    EXPECT_EQ(Flags(stream).words[1], 0x4u);

    // Muxed to the same slot as well: mux-all again.
    RouteTo(t.aru8DestSlot, t.aru32DestChannel, 5, 4);
    ASSERT_EQ(TSP_SetBypassAndMUXFlag(S()), 0u);
    EXPECT_EQ(Flags(stream).words[0], 3u);
}

// Only the CAM card silences a channel whose CAM fails: elsewhere a failing
// CAM leaves the bypass flags of channels 0 and 1 as routed.
TEST_F(InputLUTTest, AFailingCamSilencesNothingOnOtherCards)
{
    static constexpr RoutingCiOps_st kFailing{[](u16, TSParam_st *) -> u8 { return 0; }, [](u8) -> u32 { return 0; },
                                              [](u8, u16) -> u8 { return 0; }, [](u8) -> u8 { return 1; }};
    aru8LUTDestSlot[2] = 5;
    TSParam_st &s = P();
    for (u16 ch : {0, 1}) {
        InputTS_st &t = InTS(s, ch, ch);
        RouteTo(t.aru8DestSlot, t.aru32DestChannel, 5, 3);
        RouteTo(t.aru8DestSlot, t.aru32BypassChannel, 5, 3);
    }
    Routing_SetCiOps(&kFailing);
    const u32 rc = TSP_SetBypassAndMUXFlag(S());
    Routing_SetCiOps(nullptr);
    ASSERT_EQ(rc, 0u);
    for (u16 ch : {0, 1}) {
        EXPECT_EQ(Flags(TSP_InputChannel2StreamID(ch)).words[0], 1u) << ch;
        EXPECT_EQ(Flags(TSP_InputChannel2StreamID(ch)).words[1], 0x4u) << ch;
    }
}

// Only the TS's own programs count, its last one too; a program of another
// TS routed to the slot does not make this one muxed.
TEST_F(InputLUTTest, MuxFlagWalksEveryProgramOfTheTSAndNoOther)
{
    Clear();
    TSParam_st &s = P();
    InTS(s, 0, 0);
    InPID(s, 0, 0x100, PID_TYPE_PCR, 0, 0);
    InputProg_st &other = InProg(s, 0, 0, 0, {0});
    RouteTo(other.aru8DestSlot, other.aru32DestChannel, 5, 1);
    InputTS_st &t = InTS(s, 1, 1);
    InPID(s, 1, 0x200, PID_TYPE_PCR, 1, 3);
    InPID(s, 2, 0x300, PID_TYPE_PCR, 1, 4);
    InputProg_st &first = InProg(s, 1, 3, 1, {1});
    InputProg_st &last = InProg(s, 1, 4, 2, {2});
    first.u16NextIndex = 4;
    t.u16FirstProgIndex = 3;
    t.u16ProgramNum = 2;
    struct Row {
        u8 routedAt;  // 0 none, 1 the first program, 2 the last
        u8 mux;
    };
    for (const Row &r : {Row{0, 0}, Row{1, 1}, Row{2, 1}}) {
        std::fill(std::begin(first.aru8DestSlot), std::end(first.aru8DestSlot), 0xFF);
        std::fill(std::begin(last.aru8DestSlot), std::end(last.aru8DestSlot), 0xFF);
        std::memset(first.aru32DestChannel, 0, sizeof first.aru32DestChannel);
        std::memset(last.aru32DestChannel, 0, sizeof last.aru32DestChannel);
        if (r.routedAt == 1) RouteTo(first.aru8DestSlot, first.aru32DestChannel, 5, 2);
        if (r.routedAt == 2) RouteTo(last.aru8DestSlot, last.aru32DestChannel, 5, 2);
        u8 bypass = 9, mux = 9;
        ASSERT_EQ(TSP_GetBypassAndMuxFlagOfInputTS(5, 1, S(), &bypass, &mux), 0u);
        EXPECT_EQ(bypass, 0) << int{r.routedAt};
        EXPECT_EQ(mux, r.mux) << "routed program " << int{r.routedAt};
    }
    EXPECT_EQ(Count("ERROR", "TSP", ""), 0) << "an error line on a path that succeeds";
}

// Every input port's stream, then both CAM streams: address, two zero
// words, the strobe pulsed; the flags read back as zero.
TEST_F(InputLUTTest, ClearingTheFlagsZeroesEveryInputAndCamStream)
{
    aru8LUTDestSlot[2] = 5;
    TSParam_st &s = P();
    InputTS_st &t = InTS(s, 0, 0);
    RouteTo(t.aru8DestSlot, t.aru32DestChannel, 5, 3);
    RouteTo(t.aru8DestSlot, t.aru32BypassChannel, 5, 3);
    ASSERT_EQ(TSP_SetBypassAndMUXFlag(S()), 0u);
    const u16 first = TSP_InputChannel2StreamID(0);
    ASSERT_NE(Flags(first).words[0], 0u);

    const u64 mark = SimFpga_JournalMark();
    TSP_ClearAllBypassAndMUXFlag();
    std::vector<u16> streams;
    for (u16 c = 0; c < FPGA_GetPortNumber(); ++c) streams.push_back(TSP_InputChannel2StreamID(c));
    streams.push_back(TSP_CICamIndex2StreamID(0));
    streams.push_back(TSP_CICamIndex2StreamID(1));
    std::vector<std::pair<u32, u32>> want;
    for (const u16 st : streams)
        for (const auto &w : {std::pair<u32, u32>{834, st}, {835, 0}, {836, 0}, {833, 0}, {833, 1}, {833, 0}})
            want.push_back(w);
    std::vector<std::pair<u32, u32>> got;
    for (const auto &w : SimFpga_WritesSince(mark)) got.emplace_back(w.reg, w.value);
    EXPECT_EQ(got, want);
    for (const u16 st : streams) {
        EXPECT_EQ(Flags(st).words[0], 0u) << st;
        EXPECT_EQ(Flags(st).words[1], 0u) << st;
    }
}

TEST_F(InputLUTTest, DestinationEntriesSitAtTheCardsIPTableIndex)
{
    struct Case {
        const char *name;
        u32 board;
        bool fta;
        u32 index2;
    };
    for (const Case &c : {Case{"DVB-C", 0, false, 2}, Case{"free-to-air", 2, true, 114}, Case{"ABS-S CI", 6, false, 62}}) {
        SCOPED_TRACE(c.name);
        if (c.fta) {
            std::filesystem::create_directories(Path_Resolve("/ombrix_app/app"));
            std::ofstream(Path_Resolve(RESOURCE_PACKAGE_FILE)) << R"({"BoardName": "JN-DVBS2FTA-01"})";
        }
        Card(c.board);
        Status_SetSlotID(OWN_SLOT);
        std::fill(std::begin(aru8LUTDestSlot), std::end(aru8LUTDestSlot), 0xFF);
        aru8LUTDestSlot[2] = 5;
        aru8LUTDestSlot[3] = 6;
        Resource_GetHandle(5)->u32IPAddr = 0x7F000010;
        const u8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        std::memcpy(Resource_GetHandle(5)->au8MacAddr, mac, 6);
        const u64 mark = SimFpga_JournalMark();
        ASSERT_EQ(TSP_SetInputLUT(S()), 0u);
        const auto w = SimFpga_WritesSince(mark);
        auto at = std::find(w.begin(), w.end(), SimFpgaWrite_st{289, c.index2 | 0x200});
        ASSERT_NE(at, w.end());
        EXPECT_EQ(at[1], (SimFpgaWrite_st{290, 0x81000002}));
        EXPECT_EQ(at[2], (SimFpgaWrite_st{291, 0x7F000010}));
        at = std::find(w.begin(), w.end(), SimFpgaWrite_st{289, c.index2 | 0x300});
        ASSERT_NE(at, w.end());
        EXPECT_EQ(at[1], (SimFpgaWrite_st{290, 0x00112233}));
        EXPECT_EQ(at[2], (SimFpgaWrite_st{291, 0x44550000u | 1234}));
        EXPECT_EQ(Count("INFO", "TSP", "TSP_SetInputLUT:u8LUTIndex[2],u8DestSlot[5],IP[127.0.0.16],MAC[001122334455]"), 1);
        Clear();
        // On the CI cards index 3 is kept for the EIT board while the flag is set.
        const bool ci = c.board == 6;
        EXPECT_EQ(std::count(w.begin(), w.end(), SimFpgaWrite_st{289, (c.index2 + 1) | 0x200}), ci ? 0 : 1);
    }
}

TEST_F(InputLUTTest, AddressChangeOfASlotWithoutIndexWritesNothing)
{
    const u8 mac[6] = {2, 0, 0, 0, 0, 1};
    const u64 mark = SimFpga_JournalMark();
    EXPECT_EQ(TSP_UpdateInputLUTInfo(5, 0x7F000010, mac), 0u);
    EXPECT_TRUE(SimFpga_WritesSince(mark).empty());
    EXPECT_EQ(TSP_UpdateInputLUTInfo(17, 0x7F000010, mac), 2050u);
    EXPECT_EQ(TSP_UpdateInputLUTInfo(16, 0x7F000010, nullptr), 2050u);
    EXPECT_TRUE(SimFpga_WritesSince(mark).empty());
    // Slot 16, the back board, is the last slot that may hold an index.
    aru8LUTDestSlot[1] = 16;
    EXPECT_EQ(TSP_UpdateInputLUTInfo(16, 0x7F000010, mac), 0u);
    const auto w = SimFpga_WritesSince(mark);
    EXPECT_NE(std::find_if(w.begin(), w.end(), [](const SimFpgaWrite_st &x) { return x.reg == 291 && x.value == 0x7F000010; }),
              w.end());
    EXPECT_EQ(TSP_SetInputLUTIPInfo(4, 0, 0, mac), 2050u);
    EXPECT_EQ(TSP_SetInputLUTIPInfo(7, 0, 0, nullptr), 2050u);
}

TEST_F(InputLUTTest, MoreThan1024PairsWriteTheFirstAndSaySo)
{
    aru8LUTDestSlot[0] = 5;
    TSParam_st &s = P();
    constexpr u16 perTS = 130;  // eight TS of 130 PIDs: 1040 pairs
    ASSERT_EQ(s.pInputPID.Grow(8 * perTS), 0u);
    s.u32InputPIDNumber = s.pInputPID.Capacity();
    for (u16 c = 0; c < 8; ++c) {
        InputTS_st &t = InTS(s, c, c);
        t.u16OtherPIDNum = perTS;
        t.u16FirstOtherPIDIndex = static_cast<u16>(c * perTS);
        for (u16 k = 0; k < perTS; ++k) {
            const u16 i = static_cast<u16>(c * perTS + k);
            InputPID_st &p = InPID(s, i, static_cast<u16>(0x100 + k), PID_TYPE_OTHER, c, TSP_INDEX_NONE);
            RouteTo(p.aru8DestSlot, p.aru32DestChannel, 5, 1);
            p.u16NextIndex = k + 1 < perTS ? static_cast<u16>(i + 1) : TSP_INDEX_NONE;
        }
    }
    EXPECT_EQ(TSP_SetInputLUT(S()), 0xC0017u);
    const auto table = InputTable();
    ASSERT_EQ(table.size(), 1024u);
    // The pairs collected last (channel 7's last 16) are the ones left out.
    EXPECT_EQ(table.back(), (Written{TSP_InputChannel2StreamID(7), 0x100 + perTS - 17, 0x1}));
    EXPECT_EQ(Count("ERROR", "TSP", "Input LUT full"), 1);
}

TEST_F(InputLUTTest, ApplyRunsTheLocalMuxForItsOwnSlotAndEmptiesTheMergedRecords)
{
    Clear();
    TSP_SetApplySlot(OWN_SLOT);
    std::memset(&mergePorgramDest, 0x5A, sizeof(mergePorgramDest));
    s_u8ApplyFlag = 1;
    const u32 commitsBefore = SimFpgaTable_CommitCount(SIM_TABLE_OUTPUT_LUT);
    EXPECT_EQ(TSP_InputApply(), 0u);
    EXPECT_EQ(SimFpgaTable_CommitCount(SIM_TABLE_OUTPUT_LUT), commitsBefore + 2);
    u32 mask = 1;
    ASSERT_EQ(TSP_GetApplySlotMask(&mask), 0u);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(s_u8ApplyFlag, 0);
    const u8 *merged = reinterpret_cast<const u8 *>(&mergePorgramDest);
    EXPECT_TRUE(std::all_of(merged, merged + sizeof(mergePorgramDest), [](u8 b) { return b == 0; }));
    // An empty mask still rewrites the input table and stores the model.
    const u32 inputCommits = SimFpgaTable_CommitCount(SIM_TABLE_INPUT);
    Clear();
    EXPECT_EQ(TSP_InputApply(), 0u);
    EXPECT_EQ(SimFpgaTable_CommitCount(SIM_TABLE_INPUT), inputCommits + 1);
    EXPECT_EQ(SimFpgaTable_CommitCount(SIM_TABLE_OUTPUT_LUT), commitsBefore + 2);
    EXPECT_EQ(Count("INFO", "TSP", "TSP_StoreTSConfiguration"), 1);
    EXPECT_EQ(Count("ERROR", "TSP", ""), 0) << "an error line on a path that succeeds";
}

TEST_F(InputLUTTest, ApplyStopsAtASlotThatCannotBeToldAndKeepsItsMask)
{
    Resource_GetHandle(9)->u32IPAddr = 0;  // unknown address: the send fails at once
    TSP_SetApplySlot(9);
    s_u8ApplyFlag = 1;
    const u32 inputCommits = SimFpgaTable_CommitCount(SIM_TABLE_INPUT);
    EXPECT_NE(TSP_InputApply(), 0u);
    u32 mask = 0;
    TSP_GetApplySlotMask(&mask);
    EXPECT_EQ(mask, 1u << 9);
    EXPECT_EQ(s_u8ApplyFlag, 1);
    EXPECT_EQ(SimFpgaTable_CommitCount(SIM_TABLE_INPUT), inputCommits);
    TSP_ClearApplySlotMask();
    s_u8ApplyFlag = 0;
}

// Channels 0 and 1 ask their own CAM's scrambled-PID list for the ES PIDs
// given; any channel above 1 counts as scrambled.
TEST_F(InputLUTTest, AnESPIDIsScrambledOnlyWhenItsChannelsCamSaysSo)
{
    static constexpr RoutingCiOps_st kCi{[](u16, TSParam_st *) -> u8 { return 0; }, [](u8) -> u32 { return 0; },
                                         [](u8 cam, u16 pid) -> u8 { return cam == 0 && pid == 0x201 ? 1 : 0; },
                                         [](u8) -> u8 { return 0; }};
    TSParam_st *store = TSP_GetTSParamHandle();
    for (auto [i, pid] : {std::pair<u16, u16>{4, 0x200}, std::pair<u16, u16>{5, 0x201}}) {
        store->pInputPID[i].u8Valid = 1;
        store->pInputPID[i].u16PID = pid;
    }
    struct Case {
        u16 channel;
        std::vector<u16> indexes;
        u8 scrambled;
    };
    const Case cases[] = {
        {0, {4}, 0}, {0, {4, 5}, 1}, {0, {5}, 1}, {0, {}, 0}, {1, {5}, 0}, {2, {4}, 1}, {3, {}, 1},
    };
    Routing_SetCiOps(&kCi);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " with " << c.indexes.size() << " PIDs");
        IndexList_st l{};
        for (u16 i : c.indexes) l.aru16Index[l.u16IndexListNum++] = i;
        EXPECT_EQ(TSP_IsESPIDScramb(c.channel, store, &l), c.scrambled);
    }
    Routing_SetCiOps(nullptr);
}

}  // namespace

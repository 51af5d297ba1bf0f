#include "routing/routechange.h"

#include "routing/mux.h"
#include "tsmodel/edit_out.h"
#include "scan/stream_msg.h"

#include "send_fixture.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using namespace sendtest;
using Seq = std::vector<std::pair<u16, u32>>;

constexpr u8 OTHER = 6;

class RouteChangeTest : public StreamSendTest {
protected:
    void SetUp() override
    {
        StreamSendTest::SetUp();
        std::fill(std::begin(aru8LUTDestSlot), std::end(aru8LUTDestSlot), 0xFF);
        OutputCard(OTHER, 0x7F000006);
        OutputCard(OWN_SLOT, 0);
        std::memset(&mergePorgramDest, 0, sizeof(mergePorgramDest));
    }
    void TearDown() override
    {
        std::fill(std::begin(aru8LUTDestSlot), std::end(aru8LUTDestSlot), 0xFF);
        StreamSendTest::TearDown();
    }
    // The TS routed as the set says, through the change itself.
    void Route(const DestInfo &d)
    {
        ASSERT_EQ(TSP_ProcessTSDest(0, &d, S()), 0u);
        peer_.Clear();
        TSP_ClearApplySlotMask();
    }
    static DestInfo Two(u8 a, std::vector<u16> ca, u8 b, std::vector<u16> cb)
    {
        DestInfo d = Dest(a, std::move(ca));
        const DestInfo e = Dest(b, std::move(cb));
        d.arstDest[1] = e.arstDest[0];
        d.u8DestNum = 2;
        return d;
    }
    static bool Bit(const u32 *mask, u16 c) { return (mask[c / 32] >> (c % 32) & 1) != 0; }
};

TEST_F(RouteChangeTest, ChangesOfAnInputTSSendDeletionsThenAdditions)
{
    struct Case {
        const char *name;
        DestInfo before, after;
        Seq remote;  // what slot 5 receives
        bool bypassAfter;
    };
    const Case cases[] = {
        {"equal sets send nothing", Dest(REMOTE, {3}), Dest(REMOTE, {3}), {}, false},
        {"bypass to muxed: dropped and built again", Dest(REMOTE, {3}, {3}), Dest(REMOTE, {3}),
         {{262, 1}, {264, 0}, {259, 1}, {264, 0}}, false},
        {"muxed gains the bypass mark: dropped and sent bypassed", Dest(REMOTE, {3}), Dest(REMOTE, {3}, {3}),
         {{262, 1}, {264, 0}, {259, 1}, {264, 0}}, true},
        {"to another channel of the slot", Dest(REMOTE, {3}), Dest(REMOTE, {4}),
         {{262, 1}, {264, 0}, {259, 1}, {264, 0}}, false},
        {"a channel added beside", Dest(REMOTE, {3}), Dest(REMOTE, {3, 9}), {{259, 1}, {264, 0}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InTS(0, 1);
        std::fill(std::begin(aru8LUTDestSlot), std::end(aru8LUTDestSlot), 0xFF);
        ASSERT_NO_FATAL_FAILURE(Route(c.before));
        ASSERT_EQ(TSP_ProcessTSDest(0, &c.after, S()), 0u);
        const auto msgs = Messages(peer_.Frames());
        EXPECT_EQ(Shape(msgs), c.remote);
        EXPECT_EQ(Mask(), c.remote.empty() ? 0u : 1u << REMOTE);
        const InputTS_st &t = P().pInputTS[0];
        EXPECT_EQ(t.aru8DestSlot[0], REMOTE);
        EXPECT_EQ(std::memcmp(t.aru32DestChannel[0], c.after.arstDest[0].aru32DestChannel, 32), 0);
        const u16 last = c.after.arstDest[0].aru32DestChannel[0] & 0x10 ? 4 : 3;
        EXPECT_EQ(Bit(t.aru32BypassChannel[0], last), c.bypassAfter);
        for (const auto &m : msgs) {
            if (m.type != 259) continue;
            OutputTS_st r{};
            std::memcpy(&r, m.payload.data() + 1, sizeof(r));
            EXPECT_EQ(r.u8BypassFlag, c.bypassAfter ? 1 : 0);
        }
        EXPECT_EQ(aru8LUTDestSlot[0], REMOTE);
    }
}

TEST_F(RouteChangeTest, AnEmptySetRemovesEveryDestinationAndFreesTheirIndexes)
{
    InTS(0, 1);
    // A second TS keeps slot 5 in use; this card's own slot is used by this TS only.
    InTS(1, 0);
    ASSERT_NO_FATAL_FAILURE(Route(Two(REMOTE, {3, 4}, OWN_SLOT, {1})));
    const DestInfo keep = Dest(REMOTE, {20});
    ASSERT_EQ(TSP_ProcessTSDest(1, &keep, S()), 0u);
    peer_.Clear();
    TSP_ClearApplySlotMask();
    ASSERT_EQ(aru8LUTDestSlot[0], REMOTE);
    ASSERT_EQ(aru8LUTDestSlot[1], OWN_SLOT);
    const DestInfo none{};
    ASSERT_EQ(TSP_ProcessTSDest(0, &none, S()), 0u);
    const auto msgs = Messages(peer_.Frames());
    EXPECT_EQ(Shape(msgs), (Seq{{262, 2}, {264, 0}}));
    EXPECT_EQ(aru8LUTDestSlot[0], REMOTE);
    EXPECT_EQ(aru8LUTDestSlot[1], TSP_SLOT_FREED_BY_ROUTING);
    DestInfo now{};
    ASSERT_EQ(TSP_GetTSDestInfo(0, S(), &now), 0u);
    EXPECT_EQ(now.u8DestNum, 0);
    EXPECT_EQ(Mask(), 1u << REMOTE | 1u << OWN_SLOT);
}

// Withdrawing a TS from one to all four destination slots: each slot is told
// once and gives back its look-up index, the fourth as well as the first.
TEST_F(RouteChangeTest, EmptyingOneToFourSlotsWithdrawsEachAndFreesEachIndex)
{
    const u8 slots[TSP_DEST_NUM] = {REMOTE, 7, 8, 9};
    for (u8 s : slots) OutputCard(s, REMOTE_ADDR);
    for (u8 n = 1; n <= TSP_DEST_NUM; ++n) {
        SCOPED_TRACE(static_cast<int>(n));
        InTS(0, 1);
        std::fill(std::begin(aru8LUTDestSlot), std::end(aru8LUTDestSlot), 0xFF);
        DestInfo all{};
        u32 mask = 0;
        for (u8 k = 0; k < n; ++k) {
            all.arstDest[k] = Dest(slots[k], {static_cast<u16>(k + 1)}).arstDest[0];
            mask |= 1u << slots[k];
        }
        all.u8DestNum = n;
        ASSERT_NO_FATAL_FAILURE(Route(all));
        for (u8 k = 0; k < n; ++k) ASSERT_EQ(aru8LUTDestSlot[k], slots[k]);
        const DestInfo none{};
        ASSERT_EQ(TSP_ProcessTSDest(0, &none, S()), 0u);
        size_t withdrawals = 0;
        for (const auto &m : Messages(peer_.Frames())) withdrawals += m.type == 262 ? 1 : 0;
        EXPECT_EQ(withdrawals, n);
        EXPECT_EQ(Mask(), mask);
        for (u8 k = 0; k < n; ++k) EXPECT_EQ(aru8LUTDestSlot[k], TSP_SLOT_FREED_BY_ROUTING) << static_cast<int>(k);
        DestInfo now{};
        ASSERT_EQ(TSP_GetTSDestInfo(0, S(), &now), 0u);
        EXPECT_EQ(now.u8DestNum, 0);
        peer_.Clear();
        TSP_ClearApplySlotMask();
    }
}

TEST_F(RouteChangeTest, AFifthSlotFailsWith2068BeforeAnythingIsSentAndRestoresEverything)
{
    InTS(0, 1);
    ASSERT_NO_FATAL_FAILURE(Route(Dest(REMOTE, {3})));
    // Three other slots hold the remaining indexes.
    aru8LUTDestSlot[1] = 9;
    aru8LUTDestSlot[2] = 10;
    aru8LUTDestSlot[3] = 11;
    const InputTS_st before = P().pInputTS[0];
    u8 lutBefore[4];
    std::memcpy(lutBefore, aru8LUTDestSlot, 4);
    // Slot 5 moves to another channel and slot 6 joins: the new slot finds no index.
    const DestInfo d = Two(REMOTE, {3}, OTHER, {1});
    EXPECT_EQ(TSP_ProcessTSDest(0, &d, S()), 2068u);
    EXPECT_TRUE(peer_.Frames().empty());
    EXPECT_EQ(std::memcmp(&P().pInputTS[0], &before, sizeof(before)), 0);
    EXPECT_EQ(std::memcmp(aru8LUTDestSlot, lutBefore, 4), 0);
    EXPECT_EQ(Mask(), 0u);
}

TEST_F(RouteChangeTest, AFailedSendRollsTheRecordBack)
{
    InTS(0, 1);
    const InputTS_st before = P().pInputTS[0];
    // Slot 7's card does not answer.
    Resource_GetHandle(7)->u32IPAddr = 0;
    const DestInfo d = Dest(7, {2});
    EXPECT_NE(TSP_ProcessTSDest(0, &d, S()), 0u);
    EXPECT_EQ(std::memcmp(&P().pInputTS[0], &before, sizeof(before)), 0);
    EXPECT_EQ(aru8LUTDestSlot[0], 0xFF);
}

TEST_F(RouteChangeTest, PIDCheck)
{
    InTS(0, 1);
    InPID(20, 0x300, 5, 0, TSP_INDEX_NONE);
    Resource_GetHandle(REMOTE)->u8PidRoutingSupport = 1;
    Resource_GetHandle(OTHER)->u8PidRoutingSupport = 0;
    ASSERT_NO_FATAL_FAILURE(Route(Dest(REMOTE, {3})));
    struct Case {
        const char *name;
        DestInfo d;
        u32 want;
    };
    const Case cases[] = {
        {"a slot above 16", Dest(17, {1}), 2050},
        {"a slot above 16 after a good one", Two(REMOTE, {4}, 200, {1}), 2050},
        {"no PID routing, no channel looked at", Dest(OTHER, {}), 2063},
        {"TS already there", Dest(REMOTE, {3}), 2058},
        {"a free channel", Dest(REMOTE, {4}), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TSP_CheckPIDDestParam(20, &c.d, S()), c.want);
    }
    EXPECT_EQ(TSP_CheckPIDDestParam(static_cast<u16>(P().u32InputPIDNumber.load()), &cases[4].d, S()), 2050u);
}

// A PID route by its index: the store's last PID is routed, the index past
// it refused, as are a missing set or store.
TEST_F(RouteChangeTest, APidRouteTakesTheLastIndexAndRefusesThePastOne)
{
    InTS(0, 1);
    const u16 count = static_cast<u16>(P().u32InputPIDNumber.load());
    const u16 last = static_cast<u16>(count - 1);
    InPID(last, 0x300, 5, 0, TSP_INDEX_NONE);
    Resource_GetHandle(REMOTE)->u8PidRoutingSupport = 1;
    ASSERT_NO_FATAL_FAILURE(Route(Dest(REMOTE, {3})));
    const DestInfo d = Dest(REMOTE, {4});
    EXPECT_EQ(TSP_ProcessPIDDest(count, &d, S()), 2050u);
    EXPECT_EQ(TSP_ProcessPIDDest(last, nullptr, S()), 2050u);
    EXPECT_EQ(TSP_ProcessPIDDest(last, &d, nullptr), 2050u);
    EXPECT_EQ(P().pInputPID[last].aru8DestSlot[0], 0xFF) << "refused: untouched";
    ASSERT_EQ(TSP_ProcessPIDDest(last, &d, S()), 0u);
    EXPECT_EQ(P().pInputPID[last].aru8DestSlot[0], REMOTE);
    EXPECT_TRUE(Bit(P().pInputPID[last].aru32DestChannel[0], 4));
}

TEST_F(RouteChangeTest, TSAndProgramChecks)
{
    InTS(0, 1);
    InProgs(0, 0, 2, 0);
    ASSERT_NO_FATAL_FAILURE(Route(Dest(REMOTE, {3})));
    // The program of a routed TS: refused unless the scan found it new.
    EXPECT_EQ(TSP_CheckProgDestParam(0, nullptr, S()), 2050u);
    const DestInfo at3 = Dest(REMOTE, {3, 8});
    EXPECT_EQ(TSP_CheckProgDestParam(0, &at3, S()), 2058u);
    P().pInputProgram[0].u8NewFlag = 1;
    EXPECT_EQ(TSP_CheckProgDestParam(0, &at3, S()), 0u);
    ASSERT_EQ(mergePorgramDest.u32RecordNum, 1u);
    const MergeProgramRecord_st &r = mergePorgramDest.arstRecord[0];
    EXPECT_EQ(r.u16ProgIndex, 0);
    EXPECT_EQ(r.u8SlotNum, 1);
    EXPECT_EQ(r.arstSlot[0].u8Slot, REMOTE);
    EXPECT_EQ(r.arstSlot[0].aru32DestChannel[0], 1u << 3);  // channel 8 is not on the TS's route
    EXPECT_EQ(r.arstSlot[1].u8Slot, 255);
    // Asked again: the same record.
    EXPECT_EQ(TSP_CheckProgDestParam(0, &at3, S()), 0u);
    EXPECT_EQ(mergePorgramDest.u32RecordNum, 1u);

    // A TS already carrying a program on the channel refuses the TS route there.
    const DestInfo p9 = Dest(REMOTE, {9});
    ASSERT_EQ(TSP_ProcessProgDest(0, &p9, S()), 0u);
    EXPECT_EQ(TSP_CheckTSDestParam(0, &p9, S()), 2058u);
    const DestInfo free10 = Dest(REMOTE, {10}, {10});
    EXPECT_EQ(TSP_CheckTSDestParam(0, &free10, S()), 0u);
    // Bypass of a TS not sent through a CAM while one of its programs is.
    P().pInputTS[0].u8CAMIndex = 0xFF;
    P().pInputProgram[1].u8CAMIndex = 0;
    EXPECT_EQ(TSP_CheckTSDestParam(0, &free10, S()), 2064u);
    // Bypass onto a channel that carries muxed programs.
    P().pInputProgram[1].u8CAMIndex = 0xFF;
    Resource_GetHandle(REMOTE)->au8OutputChannelStatus[10] = 2;
    EXPECT_EQ(TSP_CheckTSDestParam(0, &free10, S()), 2058u);
}

// A bypass of the TS is refused only when the TS itself goes through no CAM
// (CAM index above 1) while one of its programs goes through CAM 0 or 1.
TEST_F(RouteChangeTest, BypassRefusedForATSOutsideTheCAMsWithAProgramThroughOne)
{
    InTS(0, 1);
    InProgs(0, 0, 2, 0);
    const DestInfo bypass = Dest(REMOTE, {10}, {10});
    const u8 cams[] = {0, 1, 2, 0xFF};
    for (u8 tsCam : cams) {
        for (u8 progCam : cams) {
            SCOPED_TRACE(testing::Message() << "TS CAM " << int{tsCam} << ", program CAM " << int{progCam});
            P().pInputTS[0].u8CAMIndex = tsCam;
            P().pInputProgram[1].u8CAMIndex = progCam;
            const bool refused = tsCam >= 2 && progCam <= 1;
            EXPECT_EQ(TSP_CheckTSDestParam(0, &bypass, S()), refused ? 2064u : 0u);
            // Without the bypass mark the same route is taken.
            const DestInfo plain = Dest(REMOTE, {10});
            EXPECT_EQ(TSP_CheckTSDestParam(0, &plain, S()), 0u);
        }
    }
}

TEST_F(RouteChangeTest, WithdrawalListFillsUp)
{
    for (u16 p = 0; p < MAX_DELDEST_PROGRAM; ++p) {
        u16 r = 0;
        ASSERT_EQ(TSP_GetRmDestProgramIndex(p, &r), 0u);
        ASSERT_EQ(r, p);
    }
    u16 r = 0;
    EXPECT_EQ(TSP_GetRmDestProgramIndex(MAX_DELDEST_PROGRAM, &r), 2051u);
    EXPECT_EQ(TSP_GetRmDestProgramIndex(7, &r), 0u);
    EXPECT_EQ(r, 7);
    u8 s = 0;
    for (u8 slot : {3, 4, 5, 6}) EXPECT_EQ(TSP_GetRmDestSlotIndex(slot, 0, &s), 0u);
    EXPECT_EQ(TSP_GetRmDestSlotIndex(5, 0, &s), 0u);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(TSP_GetRmDestSlotIndex(8, 0, &s), 1u);
}

// A record holds four slots: a fifth is refused and the record after it
// (here program 255, whose index is what a fifth slot would overlay) keeps
// its program and its four free slots.
TEST_F(RouteChangeTest, AFifthSlotIsRefusedAndTheNextRecordIsLeftAsItIs)
{
    u16 first = 0, next = 0;
    ASSERT_EQ(TSP_GetRmDestProgramIndex(7, &first), 0u);
    ASSERT_EQ(TSP_GetRmDestProgramIndex(255, &next), 0u);
    ASSERT_EQ(next, first + 1);
    // A new record's four slots are free (255).
    for (const auto &slot : mergePorgramDest.arstRecord[next].arstSlot) EXPECT_EQ(slot.u8Slot, 255);
    u8 s = 0;
    const u8 slots[4] = {3, 4, 5, 6};
    for (u8 k = 0; k < 4; ++k) {
        ASSERT_EQ(TSP_GetRmDestSlotIndex(slots[k], first, &s), 0u);
        EXPECT_EQ(s, k);
    }
    s = 9;
    EXPECT_EQ(TSP_GetRmDestSlotIndex(8, first, &s), 1u);
    EXPECT_EQ(s, 9);
    u16 again = 0;
    ASSERT_EQ(TSP_GetRmDestProgramIndex(255, &again), 0u);
    EXPECT_EQ(again, next);
    EXPECT_EQ(mergePorgramDest.arstRecord[next].u8SlotNum, 0);
    ASSERT_EQ(TSP_GetRmDestSlotIndex(8, next, &s), 0u);
    EXPECT_EQ(s, 0);
}

TEST_F(RouteChangeTest, FilterFlagsFollowThePassList)
{
    InTS(0, 1);
    InProgs(0, 0, 1, 0);  // PCR 0x100 (record 0), ES 0x200 (record 1)
    // A second ES with two ES-level ECMs and two program-level ECMs, so that
    // every list is walked past its first member.
    InputProg_st &prog = P().pInputProgram[0];
    P().pInputPID[1].u16NextIndex = 2;
    InPID(2, 0x201, PID_TYPE_ES, 0, 0);
    prog.u16ESNumber = 2;
    P().pInputPID[2].u16ESECMPIDNumber = 2;
    P().pInputPID[2].u16FirstESECMIndex = 10;
    InPID(10, 0x300, PID_TYPE_ESECM, 0, 0).u16NextIndex = 11;
    InPID(11, 0x301, PID_TYPE_ESECM, 0, 0);
    prog.u16PSECMPIDNumber = 2;
    prog.u16FirstPSECMIndex = 12;
    InPID(12, 0x310, PID_TYPE_PSECM, 0, 0).u16NextIndex = 13;
    InPID(13, 0x311, PID_TYPE_PSECM, 0, 0);
    const u16 records[] = {0, 1, 2, 10, 11, 12, 13};
    struct Case {
        const char *name;
        std::vector<s16> list;
        std::vector<u8> flags;  // of the records above
    };
    const std::vector<s16> all = {0x100, 0x200, 0x201, 0x300, 0x301, 0x310, 0x311};
    const Case cases[] = {
        {"all pass", all, {0, 0, 0, 0, 0, 0, 0}},
        {"ES filtered", {0x100, 0x201, 0x300, 0x301, 0x310, 0x311}, {0, 1, 0, 0, 0, 0, 0}},
        {"the last of each list filtered", {0x100, 0x200, 0x300, 0x310}, {0, 0, 1, 0, 1, 0, 1}},
        {"behind the 0 entry is absent", {0x100, 0, 0x200, 0x201, 0x300, 0x301, 0x310, 0x311}, {0, 1, 1, 1, 1, 1, 1}},
        {"empty list filters all", {}, {1, 1, 1, 1, 1, 1, 1}},
        {"all pass again", all, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s16 list[TSP_PASS_PID_LIST_MAX]{};
        std::copy(c.list.begin(), c.list.end(), list);
        EXPECT_EQ(TSP_SetESPIDFilterFlag(0, list, S()), 0u);
        for (size_t k = 0; k < std::size(records); ++k)
            EXPECT_EQ(P().pInputPID[records[k]].u8FilterFlag, c.flags[k]) << "record " << records[k];
    }
    const s16 list[TSP_PASS_PID_LIST_MAX] = {0x200};
    EXPECT_EQ(IsPIDInArray(0, list), 0);
    EXPECT_EQ(IsPIDInArray(0x200, list), 1);
    EXPECT_EQ(TSP_SetESPIDFilterFlag(200, list, S()), 2050u);

    // Only the first 100 entries are looked at: entry 100 is found, entry 101 not.
    std::vector<s16> list101(102, 0x50);
    list101[99] = 0x99;
    list101[100] = 0x101;
    EXPECT_EQ(IsPIDInArray(0x99, list101.data()), 1);
    EXPECT_EQ(IsPIDInArray(0x101, list101.data()), 0);
}

// The program's CAM output keeps the input's ES filter flags: the output
// program the CAM's output TS holds for it follows each change.
TEST_F(RouteChangeTest, FilterFlagsReachTheCamOutputProgram)
{
    Card(6);  // ABS-S CI: CAM 0's output TS is channel 64
    Status_SetSlotID(OWN_SLOT);
    InTS(0, 1);
    InProgs(0, 0, 1, 0);  // PCR 0x100 (record 0), ES 0x200 (record 1)
    P().pInputProgram[0].u8CAMIndex = 0;
    u16 camTS = 0;
    ASSERT_EQ(TSP_ConstructNullOutputTS(0, S(), &camTS), 0u);
    // Its output program 4, made from input program 0, with one ES (7).
    OutProgs(camTS, {4});
    OutputProg_st &op = P().pOutputProgram[4];
    op.u16ProgramID = 0;
    op.u16ESNumber = 1;
    op.u16FirstESIndex = 7;
    OutPIDs({7}, PID_TYPE_ES, camTS, 4);
    for (const auto &[pass, flag] : {std::pair<std::vector<s16>, u8>{{0x100}, 1}, {{0x100, 0x200}, 0}}) {
        s16 list[TSP_PASS_PID_LIST_MAX]{};
        std::copy(pass.begin(), pass.end(), list);
        Clear();
        ASSERT_EQ(TSP_SetESPIDFilterFlag(0, list, S()), 0u);
        EXPECT_EQ(P().pInputPID[1].u8FilterFlag, flag);
        EXPECT_EQ(P().pOutputPID[7].u8FilterFlag, flag);
        EXPECT_EQ(Count("ERROR", "TSP", ""), 0);
    }
    // Without a CAM of its own the program takes its TS's: a TS index past
    // the TS records ends the search, the last one is read.
    InputProg_st &prog = P().pInputProgram[0];
    prog.u8CAMIndex = 0xFF;
    const u16 tsCount = static_cast<u16>(S()->u32InputTSNumber.load());
    for (const u16 ts : {tsCount, static_cast<u16>(tsCount - 1)}) {
        prog.u16TSIndex = ts;
        P().pInputTS[tsCount - 1u].u8CAMIndex = 0;
        s16 list[TSP_PASS_PID_LIST_MAX]{};
        list[0] = 0x100;  // the ES filtered again
        P().pInputPID[1].u8FilterFlag = 0;
        P().pOutputPID[7].u8FilterFlag = 0;
        ASSERT_EQ(TSP_SetESPIDFilterFlag(0, list, S()), 0u) << ts;
        EXPECT_EQ(P().pInputPID[1].u8FilterFlag, 1) << ts;
        EXPECT_EQ(P().pOutputPID[7].u8FilterFlag, ts == tsCount ? 0 : 1) << ts;
    }
}

// The diff of an unchanged destination set adds and deletes nothing; one new
// channel of a slot already there adds that channel alone.
TEST_F(RouteChangeTest, TheDiffCountsOnlyEntriesThatChange)
{
    u8 slots[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    u32 dest[4][TSP_DEST_MASK_WORDS] = {};
    ASSERT_EQ(TSP_AddDestChannel(OTHER, 1, 0, slots, dest, nullptr), 0u);
    DestInfo old = Dest(OTHER, {1});
    const DestInfo same = Dest(OTHER, {1});
    DestInfo del{}, add{};
    ASSERT_EQ(TSP_ProcessDest(&old, &same, slots, dest, nullptr, &del, &add, S()), 0u);
    EXPECT_EQ(del.u8DestNum, 0);
    EXPECT_EQ(add.u8DestNum, 0);
    old = Dest(OTHER, {1});
    const DestInfo more = Dest(OTHER, {1, 40});
    ASSERT_EQ(TSP_ProcessDest(&old, &more, slots, dest, nullptr, &del, &add, S()), 0u);
    EXPECT_EQ(del.u8DestNum, 0);
    ASSERT_EQ(add.u8DestNum, 1);
    EXPECT_EQ(add.arstDest[0].u8DestSlot, OTHER);
    EXPECT_EQ(add.arstDest[0].aru32DestChannel[0], 0u);
    EXPECT_EQ(add.arstDest[0].aru32DestChannel[1], 1u << 8);
}

// A program route has no bypass marks: set again unchanged it sends nothing,
// on the first channel of each mask word as on any other.
TEST_F(RouteChangeTest, AProgramRouteSetAgainUnchangedSendsNothing)
{
    InTS(0, 1);
    InProgs(0, 0, 1, 0);
    for (const std::vector<u16> &channels : {std::vector<u16>{0}, std::vector<u16>{32, 33}, std::vector<u16>{1}}) {
        SCOPED_TRACE(channels.front());
        const DestInfo d = Dest(REMOTE, channels);
        ASSERT_EQ(TSP_ProcessProgDest(0, &d, S()), 0u);
        peer_.Clear();
        TSP_ClearApplySlotMask();
        ASSERT_EQ(TSP_ProcessProgDest(0, &d, S()), 0u);
        EXPECT_EQ(Shape(Messages(peer_.Frames())), Seq{});
        EXPECT_EQ(Mask(), 0u);
    }
}

TEST_F(RouteChangeTest, AFlagChangeSendsTheDeleteRecordToEveryChannelOfTheProgram)
{
    InTS(0, 1);
    InProgs(0, 0, 1, 0);
    const DestInfo d = Dest(REMOTE, {2, 3});
    ASSERT_EQ(TSP_ProcessProgDest(0, &d, S()), 0u);
    peer_.Clear();
    const s16 list[TSP_PASS_PID_LIST_MAX] = {0x100};
    ASSERT_EQ(TSP_SetESPIDFilterFlag(0, list, S()), 0u);
    const auto msgs = Messages(peer_.Frames());
    ASSERT_EQ(Shape(msgs), (Seq{{274, 2}, {264, 0}}));
    TSDelRecord rec{};
    std::memcpy(&rec, msgs[0].payload.data() + 1, sizeof(rec));
    EXPECT_EQ(rec.u8Mode, 1);
    EXPECT_EQ(rec.u16Word6, 1);  // the ES record
}

}  // namespace

/*
 * Checks the output half of the live store: chain walks, look-ups, allocation, record defaults,
 * copies to and from the scratch store, the printed dump and settings kept across a rebuilt TS.
 * Records sit in arrays and are linked by index, with the head, and for programs, PIDs and
 * descriptors also a count, in the owner record. The helpers write those links directly, so a test
 * can state a wrong count or break a link before calling a walker. The fixture rebuilds the arrays
 * at factory size for each test, which lets tests grow or damage them.
 */
#include "tsmodel/outstore.h"

#include "outhalves_fixture.h"

#include "board/resource.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace {

// The live store's output half at factory capacities and chain builders on it.
class OutStoreTest : public tsmtest::OutHalvesTest {
protected:
    // L and LP give the same live store as pointer and as reference, for calls that take one or
    // the other.
    static TSParam_st *L() { return TSP_GetTSParam_CAM(); }
    static TSParam_st &LP() { return *TSP_GetTSParam_CAM(); }
    // The accessors index the live array on each call, so they reach the current record even after
    // an array was resized.
    static OutputTS_st &TS(u32 i) { return LP().pOutputTS[i]; }
    static OutputProg_st &Prog(u32 i) { return LP().pOutputProgram[i]; }
    static OutputPID_st &PID(u32 i) { return LP().pOutputPID[i]; }
    static InputDesc_st &Desc(u32 i) { return LP().pOutputDescriptor[i]; }

    // Output programs on the live store, chained under the TS.
    static void LiveProgs(u16 ts, const std::vector<u16> &progs, u16 channel = 0, int count = -1)
    {
        OutputTS_st &t = TS(ts);
        t.u8Valid = 1;
        t.u16Channel = channel;
        // A negative count means the true length. Passing one states a count that disagrees with
        // the chain, for example 3 over {4, 9}.
        t.u16ProgramNum = static_cast<u16>(count < 0 ? progs.size() : count);
        t.u16FirstProgIndex = progs.empty() ? TSP_INDEX_NONE : progs.front();
        for (size_t k = 0; k < progs.size(); ++k) {
            OutputProg_st &p = Prog(progs[k]);
            p.u8Valid = 1;
            // The record's own index must equal its slot, since the lists are checked against slot
            // numbers.
            p.u16Index = progs[k];
            p.u16TSIndex = ts;
            p.u16ChannelID = channel;
            // Slot 0 is a valid index, so a head left at 0 would point at a real record. The heads
            // are set to none and a test attaches the lists it needs.
            p.u16PCRIndex = TSP_INDEX_NONE;
            p.u16FirstESIndex = TSP_INDEX_NONE;
            p.u16FirstPSECMIndex = TSP_INDEX_NONE;
            p.u16ProgramInfoDescriptorIndex = TSP_INDEX_NONE;
            p.u16NextIndex = k + 1 < progs.size() ? progs[k + 1] : TSP_INDEX_NONE;
        }
    }
    // Links the PID records with each other but leaves the owner alone: the caller sets the head
    // and count in the TS, program or ES. The parent matters for ES ECMs, which name their ES.
    static void LivePIDs(const std::vector<u16> &pids, u8 role, u16 ts, u32 prog, u16 parent = TSP_INDEX_NONE)
    {
        for (size_t k = 0; k < pids.size(); ++k) {
            OutputPID_st &p = PID(pids[k]);
            p.u8Valid = 1;
            p.u8PIDType = role;
            // The ES walk compares this with the slot it came from, so a record without it would
            // be refused as removed.
            p.u32Index = pids[k];
            p.u32TSIndex = ts;
            p.u32ProgIndex = prog;
            p.u16ParentPIDIndex = parent;
            p.u16ESInfoDescriptorIndex = TSP_INDEX_NONE;
            p.u32NextIndex = k + 1 < pids.size() ? pids[k + 1] : TSP_INDEX32_NONE;
        }
    }
};

TEST_F(OutStoreTest, ProgramWalkBoundsAndCounts)
{
    IndexList_st l{};
    TS(0).u8Valid = 1;
    TS(0).u16ProgramNum = 0;
    TS(0).u16FirstProgIndex = 7;  // not looked at
    EXPECT_EQ(TSP_GetOutTSProgIndexList_CAM(0, L(), &l), 0u);
    EXPECT_EQ(l.u16IndexListNum, 0);

    TS(0).u16ProgramNum = 1;
    // The array size is the first index out of range, so this head gives 0xC0008 before any record
    // is read.
    TS(0).u16FirstProgIndex = static_cast<u16>(LP().u32OutputProgramNumber.load());
    EXPECT_EQ(TSP_GetOutTSProgIndexList_CAM(0, L(), &l), 0xC0008u);

    // Here a wrong count is tolerated: the walk returns 0 with the two programs really chained and
    // logs the difference as information.
    LiveProgs(0, {4, 9}, 0, 3);
    EXPECT_EQ(TSP_GetOutTSProgIndexList_CAM(0, L(), &l), 0u);
    EXPECT_EQ(Items(l), (std::vector<u16>{4, 9}));
    EXPECT_EQ(Count("INFO", "TSP", "ProgramNum[3] IndexListNum[2] not the same"), 1);

    LiveProgs(1, Range(0, 301));
    EXPECT_EQ(TSP_GetOutTSProgIndexList_CAM(1, L(), &l), 0xC0008u);
    // The walk stops with the list full, so 300 entries are present even though the call failed.
    // The code, not the length, tells whether the list is complete.
    EXPECT_EQ(l.u16IndexListNum, 300);
    LiveProgs(1, Range(0, 300));
    EXPECT_EQ(TSP_GetOutTSProgIndexList_CAM(1, L(), &l), 0u);
    // An invalid record inside the chain gives 0xC0000, the code that the out-of-range TS below
    // also gets.
    Prog(5).u8Valid = 0;
    EXPECT_EQ(TSP_GetOutTSProgIndexList_CAM(1, L(), &l), 0xC0000u);
    // The factory store has 16 output TSs, so 16 is the first index refused.
    EXPECT_EQ(TSP_GetOutTSProgIndexList_CAM(16, L(), &l), 0xC0000u);
    u16 last = 0;
    LiveProgs(2, {});
    EXPECT_EQ(TSP_GetOutTSProgLastIndex_CAM(2, L(), &last), 0u);
    EXPECT_EQ(last, TSP_INDEX_NONE);
    LiveProgs(2, {20, 21, 22});
    EXPECT_EQ(TSP_GetOutTSProgLastIndex_CAM(2, L(), &last), 0u);
    EXPECT_EQ(last, 22);
}

TEST_F(OutStoreTest, PIDWalksCheckTypeAndOwnIndex)
{
    IndexList_st l{};
    LiveProgs(0, {1});
    Prog(1).u16ESNumber = 3;
    Prog(1).u16FirstESIndex = 10;
    LivePIDs({10, 11, 12}, PID_TYPE_ES, 0, 1);
    EXPECT_EQ(TSP_GetOutProgESPIDIndexList_CAM(1, L(), &l), 0u);
    EXPECT_EQ(Items(l), (std::vector<u16>{10, 11, 12}));
    // A member of another role breaks the walk even though it is valid and correctly linked.
    PID(11).u8PIDType = PID_TYPE_ESECM;
    EXPECT_EQ(TSP_GetOutProgESPIDIndexList_CAM(1, L(), &l), 0xC0000u);
    PID(11).u8PIDType = PID_TYPE_ES;
    PID(12).u32Index = 0xFFFF;  // a removed record still chained
    EXPECT_EQ(TSP_GetOutProgESPIDIndexList_CAM(1, L(), &l), 0xC0008u);
    // The third record is already counted when its index is found wrong, so the list reports 3
    // entries despite the failure.
    EXPECT_EQ(l.u16IndexListNum, 3);

    // A head beyond the array: an empty list and only the mismatch line.
    Prog(1).u16FirstESIndex = static_cast<u16>(LP().u32OutputPIDNumber.load());
    EXPECT_EQ(TSP_GetOutProgESPIDIndexList_CAM(1, L(), &l), 0u);
    EXPECT_EQ(l.u16IndexListNum, 0);
    // Starts at a value other than none, so the check below proves that the empty list was
    // answered and not skipped.
    u16 last = 1;
    EXPECT_EQ(TSP_GetOutProgPIDListLastIndex_CAM(1, L(), &last), 0u);
    EXPECT_EQ(last, TSP_INDEX_NONE);
}

// Every walker of an owner's list takes the last owner slot (an empty list
// there) and refuses the slot count, a missing store and a missing answer.
TEST_F(OutStoreTest, WalkersTakeTheLastOwnerAndRefuseTheCountAndMissingArguments)
{
    // The enumerators index the slots array below, so both must keep the order TS, program, PID.
    enum Owner { TSOwner, ProgOwner, PIDOwner };
    // Each row sets one of list and last and leaves the other null; the loop chooses its checks by
    // that.
    struct Case {
        const char *name;
        Owner owner;
        u32 (*list)(u16, TSParam_st *, IndexList_st *);
        u32 (*last)(u16, TSParam_st *, u16 *);
        // The code differs per function: the descriptor walk refuses with 2050, while the
        // last-descriptor look-up uses 0xC0000.
        u32 refused;
    };
    const Case cases[] = {
        {"programs", TSOwner, TSP_GetOutTSProgIndexList_CAM, nullptr, 0xC0000},
        {"EMM PIDs", TSOwner, TSP_GetOutTSEMMPIDIndexList_CAM, nullptr, 0xC0000},
        {"other PIDs", TSOwner, TSP_GetOutTSOtherPIDIndexList_CAM, nullptr, 0xC0000},
        {"descriptors", TSOwner, TSP_GetOutTSDescIndexList_CAM, nullptr, 2050},
        {"NIT tables", TSOwner, TSP_GetOutTSNITTableIndexList_CAM, nullptr, 0xC0000},
        {"TOT tables", TSOwner, TSP_GetOutTSTOTTableIndexList, nullptr, 0xC0000},
        {"ES PIDs", ProgOwner, TSP_GetOutProgESPIDIndexList_CAM, nullptr, 0xC0000},
        {"program ECMs", ProgOwner, TSP_GetOutProgPSECMPIDIndexList_CAM, nullptr, 0xC0000},
        {"ES ECMs", PIDOwner, TSP_GetOutESECMPIDIndexList_CAM, nullptr, 0xC0000},
        {"last program", TSOwner, nullptr, TSP_GetOutTSProgLastIndex_CAM, 0xC0000},
        {"last descriptor", TSOwner, nullptr, TSP_GetOutTSLastDescIndex_CAM, 0xC0000},
        {"last EMM PID", TSOwner, nullptr, TSP_GetOutTSEMMPIDLastIndex_CAM, 0xC0000},
        {"last other PID", TSOwner, nullptr, TSP_GetOutTSOtherPIDLastIndex_CAM, 0xC0000},
        {"last ES PID", ProgOwner, nullptr, TSP_GetOutProgPIDListLastIndex_CAM, 0xC0000},
        {"last program ECM", ProgOwner, nullptr, TSP_GetOutProgPSECMPIDLastIndex_CAM, 0xC0000},
        {"last ES ECM", PIDOwner, nullptr, TSP_GetOutESECMPIDLastIndex_CAM, 0xC0000},
    };
    // Taken from the live counts, so the boundary follows the store's size and no fixed number is
    // needed.
    const u16 slots[3] = {static_cast<u16>(LP().u32OutputTSNumber.load()),
                          static_cast<u16>(LP().u32OutputProgramNumber.load()),
                          static_cast<u16>(LP().u32OutputPIDNumber.load())};
    // The last slot of each owner kind holds nothing.
    OutputTS_st &t = TS(slots[TSOwner] - 1u);
    // These heads are set by hand because a head of 0 would name slot 0 and the list would not be
    // empty.
    t.u16FirstProgIndex = t.u16FirstEMMPIDIndex = t.u16FirstOtherPIDIndex = TSP_INDEX_NONE;
    t.u16NITIndex = t.u16TOTIndex = t.u16FirstDescIndex = TSP_INDEX_NONE;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const u16 lastSlot = static_cast<u16>(slots[c.owner] - 1);
        IndexList_st l{};
        // A stale length shows that an empty walk writes 0 and does not merely leave the list as
        // it was.
        l.u16IndexListNum = 5;
        u16 last = 0;
        if (c.list != nullptr) {
            EXPECT_EQ(c.list(lastSlot, L(), &l), 0u);
            EXPECT_EQ(l.u16IndexListNum, 0);
            EXPECT_EQ(c.list(slots[c.owner], L(), &l), c.refused);
            EXPECT_EQ(c.list(0, nullptr, &l), c.refused);
            EXPECT_EQ(c.list(0, L(), nullptr), c.refused);
        } else {
            EXPECT_EQ(c.last(lastSlot, L(), &last), 0u);
            EXPECT_EQ(last, TSP_INDEX_NONE);
            // The value 3 must survive the three refusals that follow, which is checked once after
            // the last of them.
            last = 3;
            EXPECT_EQ(c.last(slots[c.owner], L(), &last), c.refused);
            EXPECT_EQ(c.last(0, nullptr, &last), c.refused);
            EXPECT_EQ(c.last(0, L(), nullptr), c.refused);
            EXPECT_EQ(last, 3);
        }
    }
    // The destination of a TS: the last slot is read, the count refused.
    u8 slot = 9;
    u16 ch = 9;
    t.u8Valid = 1;
    // Slot 16 is the highest value accepted; the look-up test shows 17 being refused.
    t.u8Slot = 16;
    t.u16Channel = 2;
    EXPECT_EQ(TSP_GetDestInfoByOutTSIndex_CAM(slots[TSOwner] - 1u, L(), &slot, &ch), 0u);
    EXPECT_EQ(slot, 16);
    EXPECT_EQ(ch, 2);
    EXPECT_EQ(TSP_GetDestInfoByOutTSIndex_CAM(slots[TSOwner], L(), &slot, &ch), 0xC0000u);
    EXPECT_EQ(TSP_GetDestInfoByOutTSIndex_CAM(0, nullptr, &slot, &ch), 0xC0000u);
    EXPECT_EQ(TSP_GetDestInfoByOutTSIndex_CAM(0, L(), nullptr, &ch), 0xC0000u);
    EXPECT_EQ(TSP_GetDestInfoByOutTSIndex_CAM(0, L(), &slot, nullptr), 0xC0000u);
}

// The last-member operations: a refusal is logged, except by the ES one,
// which returns silently; a walk error is returned, and logged first only
// by the descriptor, EMM and other-PID variants.
TEST_F(OutStoreTest, LastMemberRefusalsAndWalkErrorsAreLoggedByTheirOwnRules)
{
    // The order carries meaning: values up to Others are owned by the TS, and those from EMMs on,
    // apart from ProgramECMs, are broken through the record's own index.
    enum Broken { Programs, Descriptors, EMMs, Others, ESs, ProgramECMs, ESECMs };
    struct Case {
        const char *name;
        u32 (*last)(u16, TSParam_st *, u16 *);
        Broken broken;
        const char *refusal;  // nullptr: none logged
        // The code of the walk is passed up unchanged, so it differs with the walker and with the
        // way its list is broken.
        u32 walkError;
        bool walkLogged;
    };
    const Case cases[] = {
        {"programs", TSP_GetOutTSProgLastIndex_CAM, Programs, "[TSP_GetOutTSProgLastIndex]input ERROR", 0xC0000, false},
        {"descriptors", TSP_GetOutTSLastDescIndex_CAM, Descriptors, "[TSP_GetOutTSLastDescIndex]input ERROR", 2054, true},
        {"EMM PIDs", TSP_GetOutTSEMMPIDLastIndex_CAM, EMMs, "input ERROR", 0xC0008, true},
        {"other PIDs", TSP_GetOutTSOtherPIDLastIndex_CAM, Others, "input ERROR", 0xC0008, true},
        {"ES PIDs", TSP_GetOutProgPIDListLastIndex_CAM, ESs, nullptr, 0xC0008, false},
        {"program ECMs", TSP_GetOutProgPSECMPIDLastIndex_CAM, ProgramECMs, "[TSP_GetOutProgPSECMPIDLastIndex]input ERROR",
         0xC0000, false},
        {"ES ECMs", TSP_GetOutESECMPIDLastIndex_CAM, ESECMs, "[TSP_GetOutESECMPIDLastIndex]input ERROR", 0xC0008, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case leaves a damaged chain behind, so the store is rebuilt before the next one.
        ASSERT_EQ(TSP_FactoryOutputHalves(), 0u);
        Clear();
        u16 out = 3;
        EXPECT_EQ(c.last(0, L(), nullptr), 0xC0000u);
        EXPECT_EQ(Count("ERROR", "TSP", c.refusal != nullptr ? c.refusal : ""), c.refusal != nullptr ? 1 : 0);
        // A list that cannot be walked under owner 0 (TS 0, program 1 or ES 10).
        const u16 owner = c.broken <= Others ? 0 : c.broken == ESECMs ? 10 : 1;
        OutputTS_st &t = TS(0);
        t.u8Valid = 1;
        switch (c.broken) {
        case Programs:
            LiveProgs(0, {5});
            // The program is still chained but no longer valid, which the walk answers with
            // 0xC0000.
            Prog(5).u8Valid = 0;
            break;
        case Descriptors:
            // States three descriptors over the two linked as 0 -> 1, giving the mismatch code
            // 2054.
            t.u16DescriptorNum = 3;
            t.u16FirstDescIndex = 0;
            Desc(0).u16NextIndex = 1;
            Desc(1).u16NextIndex = TSP_INDEX_NONE;
            break;
        case EMMs:
        case Others:
            (c.broken == EMMs ? t.u16EMMPIDNumber : t.u16OtherPIDNum) = 1;
            (c.broken == EMMs ? t.u16FirstEMMPIDIndex : t.u16FirstOtherPIDIndex) = 10;
            LivePIDs({10}, c.broken == EMMs ? PID_TYPE_EMM : PID_TYPE_OTHER, 0, TSP_INDEX32_NONE);
            break;
        case ESs:
        case ProgramECMs:
            // Both lists hang from program 1 and use PID 10; the case decides which head and count
            // point to it.
            LiveProgs(0, {1});
            (c.broken == ESs ? Prog(1).u16ESNumber : Prog(1).u16PSECMPIDNumber) = 1;
            (c.broken == ESs ? Prog(1).u16FirstESIndex : Prog(1).u16FirstPSECMIndex) = 10;
            // The program ECM walk does not check the own index: a member of
            // another type breaks it.
            LivePIDs({10}, c.broken == ESs ? PID_TYPE_ES : PID_TYPE_ESECM, 0, 1);
            break;
        case ESECMs:
            LiveProgs(0, {1});
            LivePIDs({10}, PID_TYPE_ES, 0, 1);
            PID(10).u16ESECMPIDNumber = 1;
            PID(10).u16FirstESECMIndex = 11;
            LivePIDs({11}, PID_TYPE_ESECM, 0, 1, 10);
            break;
        }
        // This has to come after the switch, because LivePIDs writes the correct own index and
        // would undo it.
        if (c.broken >= EMMs && c.broken != ProgramECMs)
            PID(c.broken == ESECMs ? 11 : 10).u32Index = 0xFFFF;  // removed, still chained
        // Drops the refusal logged earlier in this pass, so the count below covers the walk error
        // alone.
        Clear();
        EXPECT_EQ(c.last(owner, L(), &out), c.walkError);
        // A failed walk leaves the caller's answer as it was.
        EXPECT_EQ(out, 3);
        EXPECT_EQ(Count("ERROR", "TSP", "list walk error"), c.walkLogged ? 1 : 0);
    }
}

TEST_F(OutStoreTest, DescriptorWalkStopsAtThreeHundredAndChecksItsCount)
{
    IndexList_st l{};
    OutputTS_st &t = TS(0);
    t.u8Valid = 1;
    // Links descriptors 0 to n-1 and stores the count separately, so that length and count can
    // disagree.
    auto chain = [&](u16 n, u16 count) {
        t.u16DescriptorNum = count;
        t.u16FirstDescIndex = 0;
        for (u16 i = 0; i < n; ++i) Desc(i).u16NextIndex = i + 1 < n ? static_cast<u16>(i + 1) : TSP_INDEX_NONE;
    };
    chain(299, 299);
    EXPECT_EQ(TSP_GetOutTSDescIndexList_CAM(0, L(), &l), 0u);
    EXPECT_EQ(l.u16IndexListNum, 299);
    // 300 is already too long for descriptors, although the program walk accepts 300. The count
    // agrees with the chain here, so the length alone causes the refusal.
    chain(300, 300);
    EXPECT_EQ(TSP_GetOutTSDescIndexList_CAM(0, L(), &l), 2051u);
    // A wrong count is an error in this walk, 2054, where the program walk returns 0 for the same
    // situation.
    chain(2, 3);
    EXPECT_EQ(TSP_GetOutTSDescIndexList_CAM(0, L(), &l), 2054u);
    EXPECT_EQ(TSP_GetOutTSDescIndexList_CAM(16, L(), &l), 2050u);
}

TEST_F(OutStoreTest, LookupsByChannelAndSourceKey)
{
    u16 idx = 0;
    TS(5).u8Valid = 1;
    TS(5).u16Channel = 7;
    // Record 3 is filled after record 5 but has the lower index, so the search order and not the
    // order of creation decides.
    TS(3).u8Valid = 1;
    TS(3).u16Channel = 7;
    EXPECT_EQ(TSP_GetOutputTSIndexByTS_CAM(7, &idx), 0u);
    EXPECT_EQ(idx, 3);
    // The three look-ups treat a miss differently: by program it answers none with a return of 0,
    // while by PID it takes a free record and answers that one.
    EXPECT_EQ(TSP_GetOutputTSIndexByProgram_CAM(8, &idx), 0u);
    EXPECT_EQ(idx, TSP_INDEX_NONE);
    EXPECT_EQ(TSP_GetOutputTSIndexByPID_CAM(8, &idx), 0u);
    EXPECT_EQ(idx, 0);  // created in the lowest free record
    EXPECT_EQ(TS(0).u8Valid, 1);
    // The new record already carries the TS defaults, such as PAT generation on and table heads
    // set to none.
    EXPECT_EQ(TS(0).u8PATGenerate, 1);
    EXPECT_EQ(TS(0).u16NITIndex, TSP_INDEX_NONE);
    EXPECT_EQ(TS(0).u16Channel, 0);  // the caller's to fill

    // The key is source slot, source channel, output channel and source index. For an ES ECM the
    // source index compared is u16FirstESECMIndex, so 12 finds the record and 9, the index of its
    // ES, does not.
    OutputPID_st &ecm = PID(40);
    ecm.u8Valid = 1;
    ecm.u8PIDType = PID_TYPE_ESECM;
    ecm.u8SrcSlot = 2;
    ecm.u16SrcChannel = 1;
    ecm.u16ChannelID = 4;
    ecm.u16PIDID = 9;             // its ES
    ecm.u16FirstESECMIndex = 12;  // its own source index
    EXPECT_EQ(TSP_GetOutputPIDIndexByPID_CAM(2, 1, 4, 12, &idx), 0u);
    EXPECT_EQ(idx, 40);
    EXPECT_EQ(TSP_GetOutputPIDIndexByPID_CAM(2, 1, 4, 9, &idx), 0u);
    // No match still returns 0, so the caller has to compare the index with none.
    EXPECT_EQ(idx, TSP_INDEX_NONE);
    EXPECT_EQ(TSP_GetOutputPIDIndexByPID_CAM(2, 1, 4, 9, nullptr), 0xC0000u);

    u8 slot = 0;
    u16 ch = 0;
    TS(5).u8Slot = 17;
    EXPECT_EQ(TSP_GetDestInfoByOutTSIndex_CAM(5, L(), &slot, &ch), 0xC0000u);
    TS(5).u8Slot = 4;
    EXPECT_EQ(TSP_GetDestInfoByOutTSIndex_CAM(5, L(), &slot, &ch), 0u);
    EXPECT_EQ(slot, 4);
    EXPECT_EQ(ch, 7);
    // TS 6 was never made valid, so it has no destination to report.
    EXPECT_EQ(TSP_GetDestInfoByOutTSIndex_CAM(6, L(), &slot, &ch), 0xC0000u);
}

TEST_F(OutStoreTest, AllocatorsGrowInTheirSteps)
{
    // Marks records 0 to 15 as taken, which fills the array. The next request grows it from 16 to
    // 32 and hands out 16, the first new slot.
    Use(LP().pOutputTS, 0, 16);
    u16 idx = 0;
    EXPECT_EQ(TSP_GetUnusedOutputTSIndex_CAM(&idx, L()), 0u);
    EXPECT_EQ(idx, 16);
    EXPECT_EQ(LP().u32OutputTSNumber.load(), 32u);

    Use(LP().pOutputProgram, 0, 500);
    IndexList_st l{};
    // A request for zero records succeeds without touching the list, so the 77 has to remain.
    l.u16IndexListNum = 77;
    EXPECT_EQ(TSP_GetUnusedOutputProgList_CAM(&l, L(), 0), 0u);
    EXPECT_EQ(l.u16IndexListNum, 77);
    // 300 is the most an index list takes in these walks, and a request for 301 is refused. The
    // log line names the array's present size.
    EXPECT_EQ(TSP_GetUnusedOutputProgList_CAM(&l, L(), 301), 0xC0000u);
    EXPECT_EQ(Count("ERROR", "TSP", "Need Program Number beyond [500]"), 1);
    EXPECT_EQ(TSP_GetUnusedOutputPIDIndex_CAM(&l, L(), 301), 0xC0000u);
    EXPECT_EQ(Count("ERROR", "TSP", "Need PID Number beyond [1000]"), 1);
    // None of the 500 records is free, so the array grows by a step to 1000 and the answer runs
    // from 500 to 699.
    EXPECT_EQ(TSP_GetUnusedOutputProgList_CAM(&l, L(), 200), 0u);
    EXPECT_EQ(LP().u32OutputProgramNumber.load(), 1000u);
    ASSERT_EQ(l.u16IndexListNum, 200);
    EXPECT_EQ(l.aru16Index[0], 500);
    EXPECT_EQ(l.aru16Index[199], 699);

    // One old slot is left, so the answer spans the growth: 999 from the old array, then 1000 and
    // 1001 after it grew to 2000.
    Use(LP().pOutputPID, 0, 999);
    EXPECT_EQ(TSP_GetUnusedOutputPIDIndex_CAM(&l, L(), 3), 0u);
    EXPECT_EQ(Items(l), (std::vector<u16>{999, 1000, 1001}));
    EXPECT_EQ(LP().u32OutputPIDNumber.load(), 2000u);

    Use(LP().pOutputDescriptor, 0, 2);
    EXPECT_EQ(TSP_GetUnusedOutputDescIndex_CAM(&idx, L()), 0u);
    EXPECT_EQ(idx, 2);
}

TEST_F(OutStoreTest, FreshRecordDefaults)
{
    OutputProg_st p{};
    // Initialising a program derives its output service ID, PCR PID and PMT PID from the source
    // fields, so those must be filled in first.
    p.u16SrcServiceID = 0x101;
    p.u16SrcPCRPID = 0x200;
    p.u16SrcPMTPID = 0x100;
    // The two channel numbers lie on either side of a limit: a major of 1024 is replaced by 2,
    // while a minor of 1023 is kept.
    p.u16MajorChannel = 1024;
    p.u16MinorChannel = 1023;
    // A fresh record has no members yet, so a count left over from the source must go back to 0.
    p.u16ESNumber = 5;
    ASSERT_EQ(TSP_InitOneOutputTSProgram_CAM(&p), 0u);
    EXPECT_EQ(p.u8Valid, 1);
    EXPECT_EQ(p.u16ServiceID, 0x101);
    EXPECT_EQ(p.u16PCRPID, 0x200);
    EXPECT_EQ(p.u16PMTPID, 0x100);
    EXPECT_EQ(p.u16MajorChannel, 2);
    EXPECT_EQ(p.u16MinorChannel, 1023);
    EXPECT_EQ(p.u16ESNumber, 0);
    EXPECT_EQ(p.u16PCRIndex, TSP_INDEX_NONE);

    OutputPID_st q{};
    q.u16SrcPID = 0x44;
    // Left alone because the PID look-up uses this field as the source index of an ES ECM;
    // clearing it would lose the key.
    q.u16FirstESECMIndex = 9;  // not touched
    ASSERT_EQ(TSP_InitOneOutputTSPID_CAM(&q), 0u);
    EXPECT_EQ(q.u16PID, 0x44);
    EXPECT_EQ(q.u32Index, 0xFFFFFFFFu);
    EXPECT_EQ(q.u32NextIndex, 0xFFFFFFFFu);
    EXPECT_EQ(q.u16FirstESECMIndex, 9);

    OutputTS_st t{};
    // TS initialisation sets selected fields and keeps others. NIT generation and the descriptor
    // count survive, so a caller that reuses a record must clear those itself.
    t.u8NITGenerate = 0;
    t.u16DescriptorNum = 3;
    ASSERT_EQ(TSP_InitOneOutputTSStream_CAM(&t), 0u);
    EXPECT_EQ(t.u8NITGenerate, 0);
    EXPECT_EQ(t.u16DescriptorNum, 3);
    EXPECT_EQ(t.u8STTGenerate, 1);
    EXPECT_EQ(t.u16OtherSDTIndex, TSP_INDEX_NONE);
    EXPECT_EQ(TSP_InitOneOutputTSStream_CAM(nullptr), 0xC0000u);
    EXPECT_EQ(TSP_InitOneOutputTSDescriptor_CAM(nullptr), 0xC0000u);
}

TEST_F(OutStoreTest, FactoryResetAndScratchApply)
{
    TSParam_st &live = LP();
    TSParam_st &scratch = *TSP_GetTempTSParam();
    // Ordered as TS, program, PID, table and descriptor. Both stores must start with the same
    // sizes.
    const u32 expect[5] = {16, 500, 1000, 100, 500};
    for (TSParam_st *s : {&live, &scratch}) {
        EXPECT_EQ(s->u32OutputTSNumber.load(), expect[0]);
        EXPECT_EQ(s->u32OutputProgramNumber.load(), expect[1]);
        EXPECT_EQ(s->u32OutputPIDNumber.load(), expect[2]);
        EXPECT_EQ(s->u32OutputTableNumber.load(), expect[3]);
        EXPECT_EQ(s->u32OutputDescriptorNumber.load(), expect[4]);
    }
    // Sizes the scratch arrays to the live ones before the copy, which then takes the live records
    // into the scratch store for editing.
    ASSERT_EQ(TSP_InitOutputTempTSInfo(), 0u);
    LiveProgs(0, {3}, 9);
    ASSERT_EQ(TSP_CopyOutputTempTSInfo(), 0u);
    EXPECT_EQ(scratch.pOutputProgram[3].u16ChannelID, 9);
    scratch.pOutputProgram[3].u16ServiceID = 0x55;

    // The live program array grows after the copy was taken.
    Use(live.pOutputProgram, 0, 3);
    Use(live.pOutputProgram, 4, 500);
    IndexList_st l{};
    ASSERT_EQ(TSP_GetUnusedOutputProgList_CAM(&l, L(), 1), 0u);
    ASSERT_EQ(live.u32OutputProgramNumber.load(), 1000u);
    // Applying the scratch store also restores its size: the live array shrinks to 500, the edited
    // service ID arrives, and record 4, which was unused when the copy was made, is unused again.
    ASSERT_EQ(TSP_CopyOutputTSInfo(), 0u);
    EXPECT_EQ(live.u32OutputProgramNumber.load(), 500u);
    EXPECT_EQ(live.pOutputProgram[3].u16ServiceID, 0x55);
    EXPECT_EQ(live.pOutputProgram[4].u8Valid, 0);

    // A scratch count larger than the live one never copies beyond it.
    Use(scratch.pOutputPID, 0, 1);
    ASSERT_EQ(TSP_GetUnusedOutputPIDIndex_CAM(&l, TSP_GetTempTSParam(), 1000), 0xC0000u);
    ASSERT_EQ(TSP_CopyOutputTempTSInfo(), 0u);
}

// The scratch arrays follow the live counts in store order; a count no array
// can take (past 65535 slots) fails its array by name, and the arrays before
// it keep the size they were just given.
TEST_F(OutStoreTest, AScratchArrayThatCannotTakeTheLiveCountIsNamed)
{
    TSParam_st &live = LP();
    TSParam_st &scratch = *TSP_GetTempTSParam();
    // The two count arrays and the names run in parallel in store order; the loops rely on the
    // same position meaning the same array in each.
    std::atomic<u32> *liveCounts[5] = {&live.u32OutputTSNumber, &live.u32OutputProgramNumber,
                                       &live.u32OutputPIDNumber, &live.u32OutputTableNumber,
                                       &live.u32OutputDescriptorNumber};
    std::atomic<u32> *scratchCounts[5] = {&scratch.u32OutputTSNumber, &scratch.u32OutputProgramNumber,
                                          &scratch.u32OutputPIDNumber, &scratch.u32OutputTableNumber,
                                          &scratch.u32OutputDescriptorNumber};
    const char *names[5] = {"outputTS", "outputPro", "outputPID", "outputTable", "outputDescriptor"};
    u32 factory[5];
    for (int k = 0; k < 5; ++k) factory[k] = liveCounts[k]->load();
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(names[k]);
        Clear();
        // Only the counts are read: the live arrays stay as they are.
        for (int j = 0; j < k; ++j) liveCounts[j]->store(factory[j] - 1);
        // 0x10000 is 65536, one more than an array can take.
        liveCounts[k]->store(0x10000);
        const u32 rc = TSP_InitOutputTempTSInfo();
        // The real counts go back before any check, so the live counts match their arrays again in
        // the next pass and at tear-down.
        for (int j = 0; j < 5; ++j) liveCounts[j]->store(factory[j]);
        EXPECT_EQ(rc, 0xC0016u);
        EXPECT_EQ(Count("ERROR", "TSP", std::string("Get no invalid ") + names[k] + ", but the memory is full"), 1);
        for (int j = 0; j < k; ++j) EXPECT_EQ(scratchCounts[j]->load(), factory[j] - 1) << names[j];
        // The array that failed keeps its old size. It is still the factory size, because earlier
        // passes shrink just the arrays that come before their own.
        EXPECT_EQ(scratchCounts[k]->load(), factory[k]);
    }
    // 65535 slots is the most an array takes.
    live.u32OutputTSNumber.store(0xFFFF);
    const u32 rc = TSP_InitOutputTempTSInfo();
    // Put back at once, because the live array still has its factory size while the count claimed
    // 65535.
    live.u32OutputTSNumber.store(factory[0]);
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(scratch.u32OutputTSNumber.load(), 0xFFFFu);
    EXPECT_EQ(scratch.pOutputTS.Capacity(), 0xFFFFu);
    // A second run brings the enlarged scratch array back down, so resizing works in both
    // directions.
    ASSERT_EQ(TSP_InitOutputTempTSInfo(), 0u);
    for (int j = 0; j < 5; ++j) EXPECT_EQ(scratchCounts[j]->load(), factory[j]) << names[j];
}

// Each live array is resized to its own scratch count: here the scratch holds
// fewer PIDs than tables and as many descriptors as the live store has
// tables, so a table array sized by any other count would not reach the last
// table.
TEST_F(OutStoreTest, ApplyResizesEachArrayToItsOwnScratchCount)
{
    TSParam_st &live = LP();
    TSParam_st &scratch = *TSP_GetTempTSParam();
    // The array and its count are separate, so each Reset is followed by storing the same number
    // in the count.
    ASSERT_EQ(scratch.pOutputPID.Reset(50, TSP_OUT_STEP_PID), 0u);
    scratch.u32OutputPIDNumber.store(50);
    ASSERT_EQ(scratch.pOutputTable.Reset(300, TSP_OUT_FACTORY_TABLE), 0u);
    scratch.u32OutputTableNumber.store(300);
    // Marks the first and last table. Slot 299 exists in the live store after the copy if its
    // table array was sized to 300; 50 or 100 slots would not reach it.
    for (const u32 i : {0u, 299u}) {
        scratch.pOutputTable[i].u8Valid = 1;
        scratch.pOutputTable[i].u16Index = static_cast<u16>(i);
    }
    scratch.pOutputPID[49].u8Valid = 1;
    scratch.pOutputPID[49].u16PID = 0x123;
    ASSERT_EQ(scratch.pOutputDescriptor.Reset(100, TSP_OUT_STEP_DESC), 0u);
    scratch.u32OutputDescriptorNumber.store(100);
    // Confirms the starting sizes, so the 300 tables and 50 PIDs seen after the copy must come
    // from it.
    ASSERT_EQ(live.u32OutputTableNumber.load(), 100u);
    ASSERT_EQ(live.u32OutputPIDNumber.load(), 1000u);

    ASSERT_EQ(TSP_CopyOutputTSInfo(), 0u);
    EXPECT_EQ(live.u32OutputTableNumber.load(), 300u);
    EXPECT_EQ(live.pOutputTable.Capacity(), 300u);
    EXPECT_EQ(live.u32OutputPIDNumber.load(), 50u);
    EXPECT_EQ(live.pOutputPID.Capacity(), 50u);
    EXPECT_EQ(std::as_const(live.pOutputTable)[299].u8Valid, 1);
    EXPECT_EQ(std::as_const(live.pOutputTable)[299].u16Index, 299);
    EXPECT_EQ(std::as_const(live.pOutputTable)[0].u8Valid, 1);
    EXPECT_EQ(std::as_const(live.pOutputPID)[49].u16PID, 0x123);
    EXPECT_EQ(live.u32OutputDescriptorNumber.load(), 100u);
}

TEST_F(OutStoreTest, DumpOpensAndClosesEveryGroupWithItsCount)
{
    // One program with two ES (the first with one ES-ECM), a PS-ECM; an EMM
    // and two other PIDs on the TS.
    LiveProgs(0, {1});
    Prog(1).u16ESNumber = 2;
    Prog(1).u16FirstESIndex = 10;
    LivePIDs({10, 11}, PID_TYPE_ES, 0, 1);
    // ES 10 gets an ECM and ES 11 none, so the dump must print an ECM group for each: one with
    // count 1, one with count 0.
    PID(10).u16ESECMPIDNumber = 1;
    PID(10).u16FirstESECMIndex = 20;
    LivePIDs({20}, PID_TYPE_ESECM, 0, 1, 10);
    Prog(1).u16PSECMPIDNumber = 1;
    Prog(1).u16FirstPSECMIndex = 30;
    LivePIDs({30}, PID_TYPE_PSECM, 0, 1);
    TS(0).u16EMMPIDNumber = 1;
    TS(0).u16FirstEMMPIDIndex = 40;
    LivePIDs({40}, PID_TYPE_EMM, 0, TSP_INDEX32_NONE);
    TS(0).u16OtherPIDNum = 2;
    TS(0).u16FirstOtherPIDIndex = 50;
    LivePIDs({50, 51}, PID_TYPE_OTHER, 0, TSP_INDEX32_NONE);
    // Set apart from the numbering of the others, so the last record of the list has a line of its
    // own: 0x777 is printed as 1911.
    PID(51).u16PID = 0x777;
    // Gives each record a distinct PID, 256 plus its index, so PID 10 prints as 266 and a missing
    // or repeated line can be traced to its record.
    for (u16 i : {10, 11, 20, 30, 40, 50}) PID(i).u16PID = static_cast<u16>(256 + i);

    PrintOutputTS(0, L());
    const struct {
        const char *open, *close;
        int opens;
    } groups[] = {
        {"start print prog info:ProgNum[1]", "end print prog info", 1},
        {"start print ES info:ESNum[2]", "end print ES info", 1},
        {"start print ESECM info:ESECMNum[1]", "end print ESECM info", 1},
        {"start print ESECM info:ESECMNum[0]", "end print ESECM info", 1},
        {"start print PSECM info:PSECMNum[1]", "end print PSECM info", 1},
        {"start print EMM info:EMMNum[1]", "end print EMM info", 1},
        {"start print Other info:OtherNum[2]", "end print Other info", 1},
    };
    for (const auto &g : groups) EXPECT_EQ(Count("INFO", "TSP", g.open), g.opens) << g.open;
    // Both ECM groups end with the same line, so it must appear twice, once per ES, even for the
    // empty group.
    EXPECT_EQ(Count("INFO", "TSP", "end print ESECM info"), 2);
    EXPECT_EQ(Count("INFO", "TSP", "end print PSECM info"), 1);
    EXPECT_EQ(Count("INFO", "TSP", "end print Other info"), 1);
    // One line per record, the first of each list as well as the last.
    for (const char *line : {"PID[266],StreamType[0],Index[10]", "PID[267],StreamType[0],Index[11]",
                             "PID[276],CASID[0],Index[20]", "PID[286],CASID[0],Index[30]",
                             "PID[296],CASID[0],Index[40]", "PID[306],Index[50]", "PID[1911],Index[51]"})
        EXPECT_EQ(Count("INFO", "TSP", line), 1) << line;
}

// The NIT and TOT chains of an output TS, with the same results and codes.
TEST_F(OutStoreTest, TableChainWalksListAndRefuseBrokenChains)
{
    struct Chain {
        const char *name;
        u32 (*walk)(u16, TSParam_st *, IndexList_st *);
        // A member pointer to the head field lets one test body run over both chains.
        u16 OutputTS_st::*head;
    };
    const Chain chains[] = {
        {"NIT", TSP_GetOutTSNITTableIndexList_CAM, &OutputTS_st::u16NITIndex},
        {"TOT", TSP_GetOutTSTOTTableIndexList, &OutputTS_st::u16TOTIndex},
    };
    for (const Chain &c : chains) {
        SCOPED_TRACE(c.name);
        TSParam_st &p = LP();
        IndexList_st l{};
        l.u16IndexListNum = 5;
        // Resetting the record sets its heads to 0, a valid slot, so the head under test must then
        // be set to none to get an empty list.
        TS(0) = OutputTS_st{};
        TS(0).u8Valid = 1;
        TS(0).*c.head = TSP_INDEX_NONE;
        EXPECT_EQ(c.walk(0, L(), &l), 0u);
        EXPECT_EQ(l.u16IndexListNum, 0);

        // Slots 7 and 9 are not adjacent, so the walk has to follow the link to find the second
        // record.
        for (u16 i : {7, 9}) {
            p.pOutputTable[i] = InputTable_st{};
            p.pOutputTable[i].u8Valid = 1;
            p.pOutputTable[i].u16Index = i;
        }
        p.pOutputTable[7].u16NextIndex = 9;
        p.pOutputTable[9].u16NextIndex = TSP_INDEX_NONE;
        TS(0).*c.head = 7;
        ASSERT_EQ(c.walk(0, L(), &l), 0u);
        EXPECT_EQ(Items(l), (std::vector<u16>{7, 9}));

        p.pOutputTable[9].u8Valid = 0;
        EXPECT_EQ(c.walk(0, L(), &l), 0xC0000u) << "record not valid";
        p.pOutputTable[9].u8Valid = 1;
        // The chain now runs 7 -> 9 -> 7 without end. No loop is reported as such: the walk fails
        // with the overlong code once 300 entries are stored.
        p.pOutputTable[9].u16NextIndex = 7;  // a loop is cut at 300 entries
        EXPECT_EQ(c.walk(0, L(), &l), 0xC0008u);
        EXPECT_EQ(l.u16IndexListNum, 300);
        TS(0).*c.head = 100;  // past the 100 table slots
        EXPECT_EQ(c.walk(0, L(), &l), 0xC0008u);
        EXPECT_EQ(c.walk(16, L(), &l), 0xC0000u) << "past the 16 output TSs";
        EXPECT_EQ(c.walk(0, nullptr, &l), 0xC0000u);
        TS(0).*c.head = TSP_INDEX_NONE;
        // Clears both records so that the next chain starts from unused slots.
        for (u16 i : {7, 9}) p.pOutputTable[i] = InputTable_st{};
    }
}

// SI mode 1 (ATSC) gives every normalised program service type 2; any other
// mode keeps the type.
TEST_F(OutStoreTest, NormalisedProgramTakesServiceType2OnlyInAtscMode)
{
    struct Row {
        u32 boardValue;
        u32 siMode;
        u8 type;
    };
    // Board value 0 gives SI mode 0 and board value 4 gives SI mode 1, so the same program is
    // initialised under each rule.
    for (const Row &r : {Row{0, 0, 0x19}, Row{4, 1, 2}}) {
        ASSERT_NO_FATAL_FAILURE(Card(r.boardValue));
        // Stops the test if the card did not bring the expected mode, since the service type
        // checked below would then prove nothing.
        ASSERT_EQ(Resource_GetSIMode(), r.siMode) << "board value " << r.boardValue;
        OutputProg_st p{};
        // Starts at a type other than 2, so keeping it and replacing it give different results.
        p.u8ServiceType = 0x19;
        ASSERT_EQ(TSP_InitOneOutputTSProgram_CAM(&p), 0u);
        EXPECT_EQ(p.u8ServiceType, r.type) << "SI mode " << r.siMode;
    }
}

// A channel's own table chains, kept while it had no TS record, come back
// whole and in order under the record built for it again.
TEST_F(OutStoreTest, KeptTableChainsComeBackWholeUnderTheNewRecord)
{
    // The channel is the one thing the old record, TS 3, and the new one, TS 5, have in common, so
    // the kept settings must be found by it.
    constexpr u16 kChannel = 7;
    // Collects the table heads of a TS so they can all be set to none; after a reset they would
    // name slot 0.
    auto heads = [](OutputTS_st &t) {
        return std::vector<u16 *>{&t.u16NITIndex, &t.u16BATIndex, &t.u16TOTIndex, &t.u16OtherNITIndex,
                                  &t.u16OtherSDTIndex};
    };
    OutputTS_st &before = TS(3);
    before = OutputTS_st{};
    before.u8Valid = 1;
    before.u16Channel = kChannel;
    before.u16TSID = 0x1234;
    for (u16 *h : heads(before)) *h = TSP_INDEX_NONE;
    // NIT: three records 10 -> 11 -> 12; TOT: one record 20.
    const std::vector<std::pair<u16, u8>> nit = {{10, 1}, {11, 2}, {12, 3}}, tot = {{20, 9}};
    for (const auto *chain : {&nit, &tot}) {
        // Links the records in the order listed and puts a mark byte in each section. The marks
        // identify the contents later, whichever slots the restored records occupy.
        for (size_t k = 0; k < chain->size(); ++k) {
            InputTable_st &r = LP().pOutputTable[(*chain)[k].first];
            r = InputTable_st{};
            r.u8Valid = 1;
            r.u16Index = (*chain)[k].first;
            r.u16TSIndex = 3;
            r.u16NextIndex = k + 1 < chain->size() ? (*chain)[k + 1].first : TSP_INDEX_NONE;
            r.aru8Section[1] = (*chain)[k].second;
        }
    }
    before.u16NITIndex = 10;
    before.u16TOTIndex = 20;
    // Must run while record 3 and its tables are intact. They are wiped straight afterwards, so
    // what comes back later can only be the kept copy.
    TSP_KeepOutputTSSettings(3);
    for (const u16 i : {10, 11, 12, 20}) LP().pOutputTable[i] = InputTable_st{};
    before = OutputTS_st{};

    OutputTS_st &after = TS(5);
    after = OutputTS_st{};
    after.u8Valid = 1;
    after.u16Channel = kChannel;
    for (u16 *h : heads(after)) *h = TSP_INDEX_NONE;
    // The new record needs its channel and empty heads before this call, which then fills in the
    // TS ID and the chains.
    ASSERT_EQ(TSP_RestoreOutputTSSettings(5), 0u);
    EXPECT_EQ(after.u16TSID, 0x1234);
    // Follows a restored chain and returns its marks in order, checking that each record is valid
    // and now belongs to TS 5 instead of TS 3. The guard ends it after ten records, so a wrongly
    // linked loop fails the comparison and does not hang.
    auto walk = [](u16 head) {
        std::vector<u8> marks;
        for (u32 i = head, guard = 0; i < LP().u32OutputTableNumber.load() && guard < 10; ++guard) {
            const InputTable_st &r = std::as_const(LP().pOutputTable)[i];
            EXPECT_EQ(r.u8Valid, 1);
            EXPECT_EQ(r.u16TSIndex, 5);
            marks.push_back(r.aru8Section[1]);
            i = r.u16NextIndex;
        }
        return marks;
    };
    EXPECT_EQ(walk(after.u16NITIndex), (std::vector<u8>{1, 2, 3}));
    EXPECT_EQ(walk(after.u16TOTIndex), (std::vector<u8>{9}));
    // Chains that were empty when kept must stay empty and not pick up a head.
    EXPECT_EQ(after.u16BATIndex, TSP_INDEX_NONE);
    EXPECT_EQ(after.u16OtherNITIndex, TSP_INDEX_NONE);
    EXPECT_EQ(after.u16OtherSDTIndex, TSP_INDEX_NONE);
}

}  // namespace

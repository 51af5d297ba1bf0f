// Store allocation, growth in segments that never move, the lowest-free-first
// search, and readers walking while a writer grows the arrays.
#include "tsm_fixture.h"

#include "tsmodel/lists_in.h"

#include <atomic>
#include <cstring>
#include <thread>

using tsmtest::StoreTest;

namespace {

// Marks the slots from the free hint up to n as used, so that the next search finds nothing free
// below n. Starting at the hint avoids going over the whole array on each call, and it relies on
// the slots below the hint being taken already.
template <typename T>
void UseUpTo(TSPArray<T> &a, u32 n)
{
    for (u32 i = a.FreeHint(); i < n; ++i) a[i].u8Valid = 1;
}

} // namespace

TEST_F(StoreTest, DefaultCountsAllFree)
{
    // Both lists run in the same order, five input arrays and then five output arrays, so the
    // number printed on a failure tells which array differs.
    const u32 expect[10] = {8, 100, 600, 50, 50, 128, 500, 1000, 100, 500};
    const u32 got[10] = {P().u32InputTSNumber, P().u32InputProgramNumber, P().u32InputPIDNumber,
                         P().u32InputTableNumber, P().u32InputDescriptorNumber, P().u32OutputTSNumber,
                         P().u32OutputProgramNumber, P().u32OutputPIDNumber, P().u32OutputTableNumber,
                         P().u32OutputDescriptorNumber};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(got[k], expect[k]) << k;
    EXPECT_EQ(P().pInputProgram.Capacity(), 100u);
    // Tests for "not 1" and not for 0, because the search treats any other value as free.
    for (u32 i = 0; i < 100; ++i) EXPECT_NE(std::as_const(P().pInputProgram)[i].u8Valid, 1);

    // A re-init discards every record.
    P().pInputProgram[7].u8Valid = 1;
    // A count of 0 asks for the default size, so only the first two arrays get a size of their own
    // here. Slot 7 still exists among the 40 programs and must read as free.
    const TSInfoInitNum_st counts{2, 40, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(TSP_InitTSInfo(S(), &counts), 0u);
    EXPECT_EQ(P().u32InputTSNumber, 2u);
    EXPECT_EQ(P().u32InputProgramNumber, 40u);
    EXPECT_EQ(std::as_const(P().pInputProgram)[7].u8Valid, 0);
}

TEST_F(StoreTest, InitRefusesBadArgumentsAndLeavesTheStore)
{
    const TSInfoInitNum_st defaults{};
    EXPECT_EQ(TSP_InitTSInfo(nullptr, &defaults), 2050u);
    EXPECT_EQ(TSP_InitTSInfo(S(), nullptr), 2050u);
    EXPECT_EQ(Count("ERROR", "TSP", "Input Error,pstParamTS"), 2);
    // 0xFFFF must stay "none": a count from a file above 65535 is refused.
    P().pInputProgram[3].u8Valid = 1;
    // The size is checked before anything is replaced: after the refusal the 100 slots and the
    // mark in slot 3 are still there.
    const TSInfoInitNum_st huge{0, 70000, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(TSP_InitTSInfo(S(), &huge), 2050u);
    EXPECT_EQ(P().u32InputProgramNumber, 100u);
    EXPECT_EQ(std::as_const(P().pInputProgram)[3].u8Valid, 1);
}

TEST_F(StoreTest, FreeSearchArgumentsAndFreeFlags)
{
    IndexList_st list{};
    list.u16IndexListNum = 7;
    // Asking for no slots succeeds without touching the list, so a caller must not expect the
    // number in it to be reset to 0.
    EXPECT_EQ(TSP_GetUnusedInputProgIndexList(&list, S(), 0), 0u);
    EXPECT_EQ(list.u16IndexListNum, 7);  // untouched
    // An index list holds at most 300 entries, so 301 is refused as a bad argument however many
    // slots are free.
    EXPECT_EQ(TSP_GetUnusedInputProgIndexList(&list, S(), 301), 2050u);
    EXPECT_EQ(TSP_GetUnusedInputProgIndexList(nullptr, S(), 1), 2050u);
    EXPECT_EQ(TSP_GetUnusedInputProgIndexList(&list, nullptr, 1), 2050u);
    // A free search for the full 300 is allowed.
    EXPECT_EQ(TSP_GetUnusedInputPIDIndexList(&list, S(), 300), 0u);
    EXPECT_EQ(list.u16IndexListNum, 300);

    // Slots 0 to 9 are taken; the end of the range is not included. With slot 4 given the value 2,
    // the two lowest free slots are 4 and 10.
    Use(P().pInputProgram, 0, 10);
    P().pInputProgram[4].u8Valid = 2;  // anything but 1 is free
    ASSERT_EQ(TSP_GetUnusedInputProgIndexList(&list, S(), 2), 0u);
    EXPECT_EQ(Items(list), (std::vector<u16>{4, 10}));
}

TEST_F(StoreTest, GrowthAppendsSlotsAndMovesNoRecord)
{
    Use(P().pInputProgram, 0, 100);
    for (u16 i = 0; i < 100; ++i) P().pInputProgram[i].u16ServiceID = static_cast<u16>(1000 + i);
    // The address is kept to show that growth adds a new segment and leaves the old ones in place.
    // Code that holds a reference to a record depends on this.
    const InputProg_st *before = &std::as_const(P().pInputProgram)[42];

    IndexList_st list{};
    ASSERT_EQ(TSP_GetUnusedInputProgIndexList(&list, S(), 5), 0u);
    // Five slots are wanted but the array grows by a full step, from 100 to 200. The new slots
    // arrive zeroed and therefore free.
    EXPECT_EQ(Items(list), Range(100, 5));
    EXPECT_EQ(P().u32InputProgramNumber, 200u);
    EXPECT_EQ(&std::as_const(P().pInputProgram)[42], before);
    for (u16 i = 0; i < 100; ++i) ASSERT_EQ(std::as_const(P().pInputProgram)[i].u16ServiceID, 1000 + i);
    for (u16 i = 100; i < 200; ++i) ASSERT_EQ(std::as_const(P().pInputProgram)[i].u8Valid, 0);

    // The same on the input TS array: it never grows.
    Use(P().pInputTS, 0, 8);
    // With all 8 slots taken the search fails with 2053, the code for no room, and the size stays
    // as it was.
    EXPECT_EQ(TSP_GetUnusedInputTSIndexList(&list, S(), 1), 2053u);
    EXPECT_EQ(Count("ERROR", "TSP", "Null TS not enough"), 1);
    EXPECT_EQ(P().u32InputTSNumber, 8u);

    // PIDs and tables grow by their own steps.
    Use(P().pInputPID, 0, 600);
    ASSERT_EQ(TSP_GetUnusedInputPIDIndexList(&list, S(), 1), 0u);
    EXPECT_EQ(list.aru16Index[0], 600);
    EXPECT_EQ(P().u32InputPIDNumber, 1100u);
    Use(P().pInputTable, 0, 50);
    // One step gives 150 slots with 100 of them free, which is short of 120, so a second step
    // follows. The slots handed out are 50 to 169.
    ASSERT_EQ(TSP_GetUnusedInputTableIndexList(&list, S(), 120), 0u);
    EXPECT_EQ(list.aru16Index[0], 50);
    EXPECT_EQ(list.aru16Index[119], 169);
    EXPECT_EQ(P().u32InputTableNumber, 250u);  // two steps
}

// This search hands out one index and not a list. With the 50 default slots taken, one step of 500
// makes 550 and the first new slot is 50.
TEST_F(StoreTest, DescriptorSearchGrowsBy500)
{
    Use(P().pInputDescriptor, 0, 50);
    u16 index = 0;
    ASSERT_EQ(TSP_GetUnusedInputDescIndex(&index, S()), 0u);
    EXPECT_EQ(index, 50);
    EXPECT_EQ(P().u32InputDescriptorNumber, 550u);
    EXPECT_EQ(Count("INFO", "TSP", "allocating new [500] Descriptor memory, now total Descriptor number is [550]"), 1);
    EXPECT_EQ(TSP_GetUnusedInputDescIndex(nullptr, S()), 2050u);
}

// The search has to notice a freed slot even when it was freed by a plain write to the record,
// with no call that reports it.
TEST_F(StoreTest, LowestFreeSlotWhateverWayItWasFreed)
{
    IndexList_st list{};
    // Take slots one by one, as a scan merge does.
    for (u16 i = 0; i < 150; ++i) {
        ASSERT_EQ(TSP_GetUnusedInputProgIndexList(&list, S(), 1), 0u);
        ASSERT_EQ(list.aru16Index[0], i);
        // The search does not reserve what it returns. Only this call sets the valid flag; without
        // it the next round would be given the same index again.
        TSP_InitInputProgram(0, list.aru16Index[0], S());
    }
    // Freed by zero-filling in place, as deletions do.
    std::memset(&P().pInputProgram[17], 0, sizeof(InputProg_st));
    P().pInputProgram[9] = InputProg_st{};
    // Slots 0 to 149 were taken, so after the two freed ones the next free slot is 150.
    ASSERT_EQ(TSP_GetUnusedInputProgIndexList(&list, S(), 3), 0u);
    EXPECT_EQ(Items(list), (std::vector<u16>{9, 17, 150}));
    // Whole-segment writes (a file restore) count too.
    auto seg = P().pInputProgram.SegmentMutable(0);
    // The write goes through the segment view and not through the array's own indexing. Slots 9
    // and 17 are still free, as nothing has filled them since the search, yet 5 has to come first.
    seg[5].u8Valid = 0;
    ASSERT_EQ(TSP_GetUnusedInputProgIndexList(&list, S(), 1), 0u);
    EXPECT_EQ(list.aru16Index[0], 5);
}

TEST_F(StoreTest, ArraysStopAt65535Slots)
{
    const TSInfoInitNum_st counts{0, 0, 65400, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(TSP_InitTSInfo(S(), &counts), 0u);
    Use(P().pInputPID, 0, 65400);
    IndexList_st list{};
    // The last step is cut at 65535.
    ASSERT_EQ(TSP_GetUnusedInputPIDIndexList(&list, S(), 135), 0u);
    EXPECT_EQ(P().u32InputPIDNumber, 65535u);
    EXPECT_EQ(list.aru16Index[0], 65400);
    EXPECT_EQ(list.aru16Index[134], 65534);
    // One more than can ever be free. The request fails as a whole, although 135 slots could be
    // given.
    EXPECT_EQ(TSP_GetUnusedInputPIDIndexList(&list, S(), 136), 2053u);
    // 0xFFFF is never handed out.
    Use(P().pInputPID, 65400, 65535);
    EXPECT_EQ(TSP_GetUnusedInputPIDIndexList(&list, S(), 1), 2053u);
    EXPECT_EQ(P().u32InputPIDNumber, 65535u);
}

TEST_F(StoreTest, SegmentsCoverTheArrayInIndexOrder)
{
    Use(P().pInputProgram, 0, 100);
    IndexList_st list{};
    // With 100 slots taken, 150 more need two steps of 100, which gives the three segments
    // expected below.
    ASSERT_EQ(TSP_GetUnusedInputProgIndexList(&list, S(), 150), 0u);
    ASSERT_EQ(P().u32InputProgramNumber, 300u);
    P().pInputProgram[250].u16ServiceID = 77;
    const auto &a = std::as_const(P().pInputProgram);
    ASSERT_EQ(a.SegmentCount(), 3u);
    u32 total = 0;
    for (u32 k = 0; k < a.SegmentCount(); ++k) total += static_cast<u32>(a.Segment(k).size());
    EXPECT_EQ(total, 300u);
    // Slot 250 is offset 50 of segment 2, as the two segments before it hold 200 slots. The equal
    // addresses show that a segment is a view of the records and not a copy.
    EXPECT_EQ(a.Segment(2)[50].u16ServiceID, 77);
    EXPECT_EQ(&a.Segment(2)[50], &a[250]);
}

// The writer touches only TS 1, so whatever the reader finds in TS 0 must be the same in each
// round. A difference would mean that growth disturbed records already in use.
TEST_F(StoreTest, WalkersSeeNoTornOrMovedRecordWhileArraysGrow)
{
    // TS 0 holds 50 programs with 2 ES PIDs each; TS 1 gets the growth.
    InProgs(0, Range(0, 50));
    for (u16 p = 0; p < 50; ++p) {
        InputProg_st &prog = P().pInputProgram[p];
        prog.u16ServiceID = static_cast<u16>(p + 1);
        prog.u16ESNumber = 2;
        // Program p owns PID slots 2p and 2p + 1, each with PID 0x100 plus its slot. Program 7,
        // for example, has slots 14 and 15 with PIDs 0x10E and 0x10F, so the reader can work out
        // each value from the index alone.
        prog.u16FirstESIndex = static_cast<u16>(2 * p);
        InPIDs({static_cast<u16>(2 * p), static_cast<u16>(2 * p + 1)}, PID_TYPE_ES, 0, p);
        for (u16 e : {u16(2 * p), u16(2 * p + 1)}) P().pInputPID[e].u16PID = static_cast<u16>(0x100 + e);
    }
    P().pInputTS[1].u8Valid = 1;
    P().pInputTS[1].u16FirstProgIndex = TSP_INDEX_NONE;
    std::vector<const InputProg_st *> where;
    for (u16 p = 0; p < 50; ++p) where.push_back(&std::as_const(P().pInputProgram)[p]);

    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    std::thread reader([&] {
        int rounds = 0;
        // Goes on for at least 50 rounds even if the writer finishes first, so the walk is always
        // exercised. Mismatches are only counted here and checked after the join.
        while (!done.load() || rounds < 50) {
            ++rounds;
            IndexList_st progs{}, es{};
            if (TSP_GetInTSProgIndexList(0, S(), &progs) != 0 || progs.u16IndexListNum != 50) ++faults;
            for (u32 k = 0; k < progs.u16IndexListNum; ++k) {
                const u16 p = progs.aru16Index[k];
                const InputProg_st &prog = std::as_const(P().pInputProgram)[p];
                if (&prog != where[p] || prog.u16ServiceID != p + 1) ++faults;
                if (TSP_GetInProgESPIDIndexList(p, S(), &es) != 0 || es.u16IndexListNum != 2) ++faults;
                for (u32 e = 0; e < es.u16IndexListNum; ++e)
                    if (std::as_const(P().pInputPID)[es.aru16Index[e]].u16PID != 0x100 + es.aru16Index[e]) ++faults;
            }
        }
    });
    // The writer: a scan adding programs and PIDs to TS 1, growing both arrays.
    u16 last = TSP_INDEX_NONE;
    for (int n = 0; n < 600; ++n) {
        IndexList_st list{};
        ASSERT_EQ(TSP_GetUnusedInputProgIndexList(&list, S(), 1), 0u);
        const u16 prog = list.aru16Index[0];
        // The record is filled before its index is linked into the list, so the list does not lead
        // to a slot that is still empty.
        TSP_InitInputProgram(1, prog, S());
        // The first program becomes the head of TS 1's list, each later one is hung on the program
        // before it.
        if (last == TSP_INDEX_NONE) P().pInputTS[1].u16FirstProgIndex = prog;
        else P().pInputProgram[last].u16NextIndex = prog;
        ++P().pInputTS[1].u16ProgramNum;
        last = prog;
        ASSERT_EQ(TSP_GetUnusedInputPIDIndexList(&list, S(), 3), 0u);
        for (u32 k = 0; k < 3; ++k) TSP_InitInputPID(PID_TYPE_OTHER, 1, list.aru16Index[k], S());
    }
    // Must come before the join, as the reader loops until it sees the flag.
    done = true;
    reader.join();
    EXPECT_EQ(faults.load(), 0);
    // 50 + 600 = 650 programs need 700 slots in steps of 100. The PIDs come to 100 + 1800 = 1900
    // and need 600 + 3 * 500 = 2100.
    EXPECT_EQ(P().u32InputProgramNumber, 700u);
    EXPECT_EQ(P().u32InputPIDNumber, 2100u);
    IndexList_st list{};
    EXPECT_EQ(TSP_GetInTSProgIndexList(1, S(), &list), 2051u);  // 600 programs: over the list limit
}

// One thread holds all three locks at once, which would hang if two of them shared one plain
// mutex. They are released in the reverse order.
TEST(TSModelLocks, LocksAreIndependentAndReusable)
{
    TSP_AutoScanMutexLock();
    TSP_MutexLock();
    Bitrate_MutexLock();
    Bitrate_MutexUnlock();
    TSP_MutexUnlock();
    TSP_AutoScanMutexUnlock();
    // A second thread can take the locks only if the first has really released them; otherwise the
    // join below would not return.
    std::thread other([] {
        TSP_MutexLock();
        TSP_MutexUnlock();
        std::lock_guard<std::mutex> g(Bitrate_GetMutex());
    });
    other.join();
    EXPECT_NE(TSP_GetTSParamHandle(), TSP_GetTempTSParamHandle());
    EXPECT_EQ(TSP_GetStructVersion(), 0u);
}

TEST_F(StoreTest, EveryIndexReachesItsOwnSlotUpToTheLimit)
{
    // Grown to 65535 by steps of 500 (input PIDs) and of 50 (output programs),
    // indexes and segments must agree slot by slot.
    auto check = [](auto &array, std::atomic<u32> &count, u32 step, auto field) {
        IndexList_st list{};
        while (count.load() < TSP_ARRAY_SLOTS_MAX) {
            // Fills the array completely, so the request for a single slot forces exactly one
            // growth step per round. The count is read again each time because the search raises
            // it.
            UseUpTo(array, count.load());
            ASSERT_EQ(TSP_FindFreeSlots(list, array, count, 1, step), 0u);
        }
        // Each slot is given its own index through the array. The largest is 65534, so the value
        // fits the 16-bit field without wrapping.
        for (u32 i = 0; i < TSP_ARRAY_SLOTS_MAX; ++i) array[i].*field = static_cast<u16>(i);
        const auto &view = std::as_const(array);
        u32 next = 0;
        // Reads the numbers back segment by segment. They must run on without a gap or repeat,
        // which fails if two indexes share a slot or a segment begins at the wrong place.
        for (u32 k = 0; k < view.SegmentCount(); ++k)
            for (const auto &rec : view.Segment(k)) ASSERT_EQ(rec.*field, next++);
        EXPECT_EQ(next, TSP_ARRAY_SLOTS_MAX);
    };
    // The first array has few large segments, the second many small ones, and both end with a step
    // cut short at the limit. The field is passed in because the two record types have different
    // ones to spare.
    check(P().pInputPID, P().u32InputPIDNumber, TSP_STEP_INPUT_PID, &InputPID_st::u16NewPID);
    check(P().pOutputProgram, P().u32OutputProgramNumber, TSP_STEP_OUTPUT_PROG, &OutputProg_st::u16ServiceID);
}

TEST_F(StoreTest, AnEmptyStoreRefusesEverything)
{
    // Built without TSP_InitTSInfo, so it has no slots at all. The codes differ by function: the
    // list functions report a bad argument, the descriptor search no room, and the TS lookup its
    // own 2055.
    TSParam_st empty;
    IndexList_st list{};
    u16 out = 0;
    EXPECT_EQ(TSP_GetUnusedInputProgIndexList(&list, &empty, 1), 2050u);
    EXPECT_EQ(TSP_GetUnusedInputDescIndex(&out, &empty), 2053u);
    EXPECT_EQ(TSP_GetInTSProgIndexList(0, &empty, &list), 2050u);
    EXPECT_EQ(TSP_GetInputTSIndex(0, &empty, &out), 2055u);
    // An array without storage compares like a null pointer, so code can test it as one.
    EXPECT_FALSE(static_cast<bool>(empty.pInputProgram));
    EXPECT_TRUE(empty.pInputProgram == nullptr);
    EXPECT_EQ(empty.pInputProgram.SegmentCount(), 0u);
}

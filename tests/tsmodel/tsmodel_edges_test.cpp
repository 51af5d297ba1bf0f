// Argument edges of the TS model's entry points, the apply of the output
// working copy past the table count and the EMM members of the TS dump.
#include "tsmodel/applymask.h"
#include "tsmodel/conflict.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/outstore.h"

#include "outhalves_fixture.h"
#include "tsm_fixture.h"

namespace {

using tsmtest::StoreTest;

// Slot n maps to bit n, for instance 17 to 1 << 17 = 0x20000. Slots 32 and 255 have no bit in a
// u32, and a shift that wide would be undefined in C++, so the expected mask stays 0.
TEST(ApplySlotMaskTest, EachSlotSetsItsOwnBitAndSlotsFrom32AreIgnored)
{
    const struct {
        u8 slot;
        u32 mask;
    } cases[] = {{0, 0x1u}, {1, 0x2u}, {5, 0x20u}, {17, 0x20000u}, {31, 0x80000000u}, {32, 0u}, {255, 0u}};
    for (const auto &c : cases) {
        // The mask is shared state outside the test, so each case starts from an empty one and the
        // last case is cleared away after the loop.
        TSP_ClearApplySlotMask();
        TSP_SetApplySlot(c.slot);
        // A value no case expects, so a getter that leaves its output alone fails.
        u32 mask = 0xDEADBEEF;
        ASSERT_EQ(TSP_GetApplySlotMask(&mask), 0u);
        EXPECT_EQ(mask, c.mask) << "slot " << int(c.slot);
    }
    TSP_ClearApplySlotMask();
}

class TSModelEdgesTest : public StoreTest {};

TEST_F(TSModelEdgesTest, ASwapWithANullStoreLeavesTheOtherAlone)
{
    const u32 ts = S()->u32OutputTSNumber.load();
    const u32 pids = S()->u32InputPIDNumber.load();
    ASSERT_GT(ts, 0u);
    // A marker inside a record: the counts alone would not show that the content moved or was
    // cleared.
    P().pOutputTS[0].u16Channel = 77;
    TSP_SwapTSInfo(S(), nullptr);
    TSP_SwapTSInfo(nullptr, S());
    // Swapping a store with itself must also leave counts and content as they were.
    TSP_SwapTSInfo(S(), S());
    EXPECT_EQ(S()->u32OutputTSNumber.load(), ts);
    EXPECT_EQ(S()->u32InputPIDNumber.load(), pids);
    // Reads through the const subscript, apart from the one used for writing.
    EXPECT_EQ(std::as_const(P().pOutputTS)[0].u16Channel, 77);
}

TEST_F(TSModelEdgesTest, AProgramOffsetAtTheProgramCountIsRefused)
{
    // Valid offsets run from 0 to n - 1, so n is the first one to refuse.
    const u32 n = S()->u32OutputProgramNumber.load();
    ASSERT_GT(n, 0u);
    // Output 0 is valid and owns a program, which leaves the offset as the argument at fault.
    OutProgs(0, {0});
    EXPECT_EQ(TSP_AddOutputProgramHandlePid(0, static_cast<u16>(n), S()), TSP_CONFLICT_ERR_INPUT);
    EXPECT_EQ(TSP_AddOutputProgramHandlePid(0, static_cast<u16>(n + 1), S()), TSP_CONFLICT_ERR_INPUT);
}

TEST_F(TSModelEdgesTest, APrevDescriptorAskedOutOfRangeOrWithoutAnOutputIsRefused)
{
    P().pOutputTS[0].u8Valid = 1;
    P().pOutputTS[0].u16DescriptorNum = 2;
    P().pOutputTS[0].u16FirstDescIndex = 2;
    // Builds the chain 2 to 5 to the end mark. Descriptor 5 does have a predecessor, so the calls
    // with a null pointer are refused for the pointer and not for lack of an answer.
    for (auto [d, next] : {std::pair<u16, u16>{2, 5}, {5, 0xFFFF}}) {
        P().pOutputDescriptor[d].u8Valid = 1;
        P().pOutputDescriptor[d].u16TSIndex = 0;
        P().pOutputDescriptor[d].u16NextIndex = next;
    }
    const u32 n = S()->u32OutputDescriptorNumber.load();
    // Index 5 must lie inside the table, or the two null cases could be refused for their range
    // instead.
    ASSERT_GT(n, 5u);
    // A marker that has to survive the refusals: a failed call writes nothing to the output.
    u16 prev = 0x5555;
    EXPECT_EQ(TSP_GetPrevOutputDescIndex(static_cast<u16>(n), S(), &prev), 2050u);
    EXPECT_EQ(TSP_GetPrevOutputDescIndex(5, S(), nullptr), 2050u);
    EXPECT_EQ(TSP_GetPrevOutputDescIndex(5, nullptr, &prev), 2050u);
    EXPECT_EQ(prev, 0x5555);
}

TEST_F(TSModelEdgesTest, ScopedModelLockTakesTheLockOnlyWhenNotHeld)
{
    // The test relies on starting without the lock, since the first guard has to be the one that
    // takes it.
    ASSERT_FALSE(TSP_MutexHeldByCaller());
    {
        TSP_ScopedModelLock hold;
        EXPECT_TRUE(TSP_MutexHeldByCaller());
    }
    EXPECT_FALSE(TSP_MutexHeldByCaller());
    // With the lock already held, the guard must neither take it again nor give it up at the end
    // of its scope. A guard that always unlocked would fail the check after the block.
    TSP_MutexLock();
    {
        TSP_ScopedModelLock nested;
        EXPECT_TRUE(TSP_MutexHeldByCaller());
    }
    EXPECT_TRUE(TSP_MutexHeldByCaller()) << "the outer hold is the caller's";
    TSP_MutexUnlock();
    EXPECT_FALSE(TSP_MutexHeldByCaller());
}

// The web's check of a PMT PID that the program itself holds: no element
// stands in its own way, while another program's PMT on that PID does; a
// PMT on 8191 stands in nobody's.
TEST_F(TSModelEdgesTest, AProgramsOwnPMTPIDIsNoConflictForIt)
{
    // The ops are shared by the process and put back at the end. The checks in between are all
    // EXPECT, which carry on after a failure; an ASSERT would return early and leave these ops
    // installed for later tests.
    const TSPConflictOps_st saved = TSP_GetConflictOps();
    // Installs the model's own list walkers, so the check follows the chains built below.
    TSP_SetConflictOps({TSP_GetOutTSProgIndexList, TSP_GetOutTSEMMPIDIndexList, TSP_GetOutTSOtherPIDIndexList,
                        TSP_GetOutPIDESECMPIDIndexList});
    OutputTS_st &t = P().pOutputTS[0];
    t = OutputTS_st{};
    t.u8Valid = 1;
    // With the EMM and other PID lists empty, the PIDs in play come from the two programs.
    t.u16FirstEMMPIDIndex = t.u16FirstOtherPIDIndex = TSP_INDEX_NONE;
    t.u16ProgramNum = 2;
    t.u16FirstProgIndex = 0;
    // Program 0 has channel 1, service 1 and PMT 0x100; program 1 has channel 2, service 2 and PMT
    // 0x101. They are linked 0 to 1 to the end mark, which agrees with the count of 2.
    for (u16 i : {0, 1}) {
        OutputProg_st &p = P().pOutputProgram[i];
        p = OutputProg_st{};
        p.u8Valid = 1;
        p.u8SourceSlotID = 2;
        p.u16SourceChannelID = static_cast<u16>(1 + i);
        p.u16TSIndex = 0;
        p.u16Index = i;
        p.u16NextIndex = i == 0 ? 1 : TSP_INDEX_NONE;
        p.u16FirstESIndex = p.u16FirstPSECMIndex = p.u16PCRIndex = TSP_INDEX_NONE;
        p.u16SrcPMTPID = p.u16PMTPID = static_cast<u16>(0x100 + i);
        p.u16SrcPCRPID = p.u16PCRPID = 8191;
        p.u16ServiceID = p.u16SrcServiceID = static_cast<u16>(1 + i);
    }
    // The return code is 0 with or without a conflict; only this output tells them apart. It is
    // left alone when nothing conflicts, so the marker 9 has to remain.
    u8 result = 9;
    EXPECT_EQ(TSP_CheckOutputPidConflict(0, PID_TYPE_PMT, 0, 0x100, S(), &result), 0u);
    EXPECT_EQ(result, 9) << "no conflict reported";
    EXPECT_EQ(std::as_const(P().pOutputProgram)[0].u16PMTPID, 0x100);
    // Program 1 now asks for 0x100, which program 0 holds: the result becomes 2 and program 1
    // keeps 0x101.
    result = 0;
    EXPECT_EQ(TSP_CheckOutputPidConflict(0, PID_TYPE_PMT, 1, 0x100, S(), &result), 0u);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(std::as_const(P().pOutputProgram)[1].u16PMTPID, 0x101);

    // A PMT left on 8191 holds no PID: program 0's PCR may be taken away to 8191.
    P().pOutputProgram[1].u16PMTPID = 8191;
    OutputPID_st &pcr = P().pOutputPID[0];
    pcr = OutputPID_st{};
    pcr.u8Valid = 1;
    pcr.u8PIDType = PID_TYPE_PCR;
    // Slot 2 and channel 1 are the source of program 0, so the PCR record and its program name the
    // same input.
    pcr.u8SrcSlot = 2;
    pcr.u16SrcChannel = 1;
    pcr.u16SrcPID = pcr.u16PID = 0x200;
    pcr.u32TSIndex = 0;
    pcr.u32ProgIndex = 0;
    pcr.u32Index = 0;
    pcr.u32NextIndex = TSP_INDEX32_NONE;
    pcr.u16FirstESECMIndex = TSP_INDEX_NONE;
    // The program side has to match the PID record: the same PID 0x200 here, and the index of that
    // record on the next line.
    P().pOutputProgram[0].u16SrcPCRPID = P().pOutputProgram[0].u16PCRPID = 0x200;
    P().pOutputProgram[0].u16PCRIndex = 0;
    result = 9;
    EXPECT_EQ(TSP_CheckOutputPidConflict(0, PID_TYPE_PCR, 0, 8191, S(), &result), 0u);
    EXPECT_EQ(result, 9) << "no conflict reported";
    // An accepted check also stores the new PID in the program; it is more than a query.
    EXPECT_EQ(std::as_const(P().pOutputProgram)[0].u16PCRPID, 8191);
    // Puts back the ops saved at the start.
    TSP_SetConflictOps(saved);
}

// The live and working output halves at factory capacities.
class OutputHalvesEdgesTest : public tsmtest::OutHalvesTest {
protected:
    // L() is the live store and T() the working copy. Tests edit T() and look for the result in
    // L() after an apply.
    static TSParam_st &L() { return *TSP_GetTSParam_CAM(); }
    static TSParam_st &T() { return *TSP_GetTempTSParam(); }
};

TEST_F(OutputHalvesEdgesTest, AnApplyCopiesEveryDescriptorNotOnlyAsManyAsTables)
{
    // The working copy is set up and filled before the test edits it; an edit made earlier could
    // be overwritten by these calls.
    ASSERT_EQ(TSP_InitOutputTempTSInfo(), 0u);
    ASSERT_EQ(TSP_CopyOutputTempTSInfo(), 0u);
    // Factory counts: 100 tables, 500 descriptors.
    ASSERT_EQ(T().u32OutputTableNumber.load(), 100u);
    // The two counts must differ, or a copy bounded by the wrong one would pass unnoticed.
    ASSERT_EQ(T().u32OutputDescriptorNumber.load(), 500u);
    // 99 is the last index below the table count, 100 the first past it and 499 the last
    // descriptor. A copy bounded by the tables would lose 100 and 499.
    for (u16 d : {0, 99, 100, 499}) {
        InputDesc_st &r = T().pOutputDescriptor[d];
        r.u8Valid = 1;
        r.u16TSIndex = 3;
        // The link differs in each record, 506 for 499 for example, so a copy landing in the wrong
        // slot shows.
        r.u16NextIndex = static_cast<u16>(d + 7);
    }
    ASSERT_EQ(TSP_CopyOutputTSInfo(), 0u);
    for (u16 d : {0, 99, 100, 499}) {
        const InputDesc_st &r = std::as_const(L().pOutputDescriptor)[d];
        EXPECT_EQ(r.u8Valid, 1) << d;
        EXPECT_EQ(r.u16TSIndex, 3) << d;
        EXPECT_EQ(r.u16NextIndex, d + 7) << d;
    }
}

TEST_F(OutputHalvesEdgesTest, TheDumpListsEachEMMOfTheTS)
{
    OutputTS_st &t = L().pOutputTS[0];
    t.u8Valid = 1;
    t.u16ProgramNum = 0;
    // Without programs, the TS owns nothing here but its EMM chain.
    t.u16FirstProgIndex = TSP_INDEX_NONE;
    t.u16EMMPIDNumber = 2;
    t.u16FirstEMMPIDIndex = 40;
    // The chain runs 40 to 41 and ends. Values are given in hex, while the dump prints decimal:
    // 0x101 is 257, 0x201 is 513 and 0x0B00 is 2816.
    const struct {
        u16 index, src, pid, cas;
        u32 next;
    } emms[] = {{40, 0x101, 0x201, 0x0B00, 41}, {41, 0x102, 0x202, 0x0500, TSP_INDEX32_NONE}};
    for (const auto &e : emms) {
        OutputPID_st &p = L().pOutputPID[e.index];
        p.u8Valid = 1;
        p.u8PIDType = PID_TYPE_EMM;
        p.u32Index = e.index;
        p.u32TSIndex = 0;
        // An EMM belongs to the TS and not to a program, so its program index is the end mark.
        p.u32ProgIndex = TSP_INDEX32_NONE;
        p.u16SrcPID = e.src;
        p.u16PID = e.pid;
        p.u16CASID = e.cas;
        p.u32NextIndex = e.next;
    }
    PrintOutputTS(0, &L());
    EXPECT_EQ(Count("INFO", "TSP", "start print EMM info:EMMNum[2]"), 1);
    EXPECT_EQ(Count("INFO", "TSP", "    SrcPID[257],PID[513],CASID[2816],Index[40]"), 1);
    EXPECT_EQ(Count("INFO", "TSP", "    SrcPID[258],PID[514],CASID[1280],Index[41]"), 1);
}

} // namespace

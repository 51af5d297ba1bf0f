// Input walkers, their 300-entry limit and count checks, append points,
// predecessors and the look-ups.
#include "tsm_fixture.h"

#include "tsmodel/classify.h"
#include "tsmodel/lists_in.h"

#include <functional>

using tsmtest::StoreTest;

namespace {

// Runs each test on a store set up again with larger counts, so chains at the 300-entry limit fit
// in the slots and are refused for their length, not for an index out of range.
class InListTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // Room for chains of 300 and more.
        const TSInfoInitNum_st counts{0, 400, 1000, 400, 400, 0, 0, 0, 0, 0};
        // The counts return in the tests as the first refused index: program 400 and PID 1000 give
        // 2050, and a table link of 400 ends a NIT chain. A failure here is fatal, so the test
        // body does not run on a half-made store.
        ASSERT_EQ(TSP_InitTSInfo(S(), &counts), 0u);
    }
};

} // namespace

TEST_F(InListTest, ProgramWalkerBoundaries)
{
    IndexList_st list{};
    // Range takes a first value and a count, so this chain is 0 to 298: 299 entries, the longest a
    // walker accepts.
    InProgs(0, Range(0, 299));
    ASSERT_EQ(TSP_GetInTSProgIndexList(0, S(), &list), 0u);
    EXPECT_EQ(Items(list), Range(0, 299));

    // One more entry, index 299. The stored count agrees with the chain, so only the limit can
    // refuse it, and it has its own code, 2051.
    InProgs(0, Range(0, 300));
    EXPECT_EQ(TSP_GetInTSProgIndexList(0, S(), &list), 2051u);
    EXPECT_EQ(Count("ERROR", "TSP", "Error:u16InTSIndex[0],Too many Prog"), 1);

    // A count longer than its chain, and a chain longer than its count.
    InProgs(1, {5, 6}, 3);
    // The message gives the walked number first and the stored one second: 2 entries found, 3
    // claimed.
    EXPECT_EQ(TSP_GetInTSProgIndexList(1, S(), &list), 2054u);
    EXPECT_EQ(Count("ERROR", "TSP", "u16IndexListNum[2] != u16ProgramNum[3]"), 1);
    // The walk must follow the links to their end. If it stopped after the 2 entries of the count,
    // index 7 would go unnoticed and the mismatch with it.
    InProgs(1, {5, 6, 7}, 2);
    EXPECT_EQ(TSP_GetInTSProgIndexList(1, S(), &list), 2054u);

    // A count of 0 with a garbage first index: empty, first not read.
    P().pInputTS[2].u16ProgramNum = 0;
    P().pInputTS[2].u16FirstProgIndex = 0x1234;
    // A leftover 9 shows that the walker itself writes the 0 and does not merely leave the list
    // alone.
    list.u16IndexListNum = 9;
    EXPECT_EQ(TSP_GetInTSProgIndexList(2, S(), &list), 0u);
    EXPECT_EQ(list.u16IndexListNum, 0);

    // A loop ends at the limit instead of hanging.
    InProgs(3, {10, 11, 12}, 3);
    // Closes the ring 10, 11, 12, 10. The count of 3 equals the distinct entries, yet the answer
    // is 2051 and not 2054, because the walk hits the limit before it can compare counts.
    P().pInputProgram[12].u16NextIndex = 10;
    EXPECT_EQ(TSP_GetInTSProgIndexList(3, S(), &list), 2051u);

    EXPECT_EQ(TSP_GetInTSProgIndexList(8, S(), &list), 2050u);
    EXPECT_EQ(TSP_GetInTSProgIndexList(0, S(), nullptr), 2050u);
}

TEST_F(InListTest, EveryPIDWalkerChecksItsCount)
{
    InputTS_st &ts = P().pInputTS[0];
    InputProg_st &prog = P().pInputProgram[1];
    InputPID_st &es = P().pInputPID[0];
    // One row per walker, with pointers to the count and first index inside the owner record in
    // the store. The loop sets up every case through them, so the records must stay where they are
    // while the loop runs.
    struct Walk {
        const char *name;
        u32 (*walker)(u16, TSParam_st *, IndexList_st *);
        u16 owner;
        u16 *count;
        u16 *first;
        const char *mismatch;
    } walks[] = {
        {"EMM", TSP_GetInTSEMMPIDIndexList, 0, &ts.u16EMMPIDNumber, &ts.u16FirstEMMPIDIndex, "EMMPID Number Not the same"},
        {"other", TSP_GetInTSOtherPIDIndexList, 0, &ts.u16OtherPIDNum, &ts.u16FirstOtherPIDIndex, "OtherPID Number Not the same"},
        {"ES", TSP_GetInProgESPIDIndexList, 1, &prog.u16ESNumber, &prog.u16FirstESIndex, "ESPID Number Not the same"},
        {"PS-ECM", TSP_GetInProgPSECMPIDIndexList, 1, &prog.u16PSECMPIDNumber, &prog.u16FirstPSECMIndex, "PSECMPID Number Not the same"},
        {"ES-ECM", TSP_GetInPIDESECMPIDIndexList, 0, &es.u16ESECMPIDNumber, &es.u16FirstESECMIndex, "ESECMPID Number Not the same"},
    };
    for (const Walk &w : walks) {
        // Every chain is built with PID_TYPE_OTHER, also for the EMM, ES and ECM walkers: they
        // follow head and links and do not filter by type. The indexes are 100 to 398.
        InPIDs(Range(100, 299), PID_TYPE_OTHER, 0, 1);
        *w.first = 100;
        *w.count = 299;
        IndexList_st list{};
        EXPECT_EQ(w.walker(w.owner, S(), &list), 0u) << w.name;
        EXPECT_EQ(list.u16IndexListNum, 299) << w.name;
        // Index 399 becomes the 300th entry. The head still holds 100 from above, so only the
        // chain and the count change.
        InPIDs(Range(100, 300), PID_TYPE_OTHER, 0, 1);
        *w.count = 300;
        EXPECT_EQ(w.walker(w.owner, S(), &list), 2051u) << w.name;
        InPIDs({100, 101}, PID_TYPE_OTHER, 0, 1);
        *w.count = 3;
        // Drops the lines logged so far, so that the expected single mismatch line is the one from
        // this walker's count of 3 against a chain of 2.
        Clear();
        EXPECT_EQ(w.walker(w.owner, S(), &list), 2054u) << w.name;
        EXPECT_EQ(Count("ERROR", "TSP", w.mismatch), 1) << w.name;
        *w.count = 0;
        *w.first = 0x4321;
        // 0x4321 is 17185, far beyond the 1000 PID slots. Success shows that the count of 0 is
        // tested before the first index is used.
        EXPECT_EQ(w.walker(w.owner, S(), &list), 0u) << w.name;
        EXPECT_EQ(list.u16IndexListNum, 0) << w.name;
    }
    // The ES-level ECM walker reports a bad index at "INFO".
    IndexList_st list{};
    Clear();
    EXPECT_EQ(TSP_GetInPIDESECMPIDIndexList(1000, S(), &list), 2050u);
    EXPECT_EQ(Count("INFO", "TSP", "u32InputPIDNumber[1000]"), 1);
}

TEST_F(InListTest, DescriptorAndNITChains)
{
    InputTS_st &ts = P().pInputTS[0];
    ts.u16DescriptorNum = 2;
    ts.u16FirstDescIndex = 4;
    P().pInputDescriptor[4].u8Valid = 1;
    P().pInputDescriptor[4].u16NextIndex = 6;
    P().pInputDescriptor[6].u8Valid = 0;  // free: the chain is broken
    IndexList_st list{};
    // The walk accepts 4, follows its link and stops at 6, the index named in the message. A free
    // record gives 2050, before the number of entries is compared with the count.
    EXPECT_EQ(TSP_GetInTSDescIndexList(0, S(), &list), 2050u);
    EXPECT_EQ(Count("ERROR", "TSP", "u16DescriptorIndex[6] Valid[0] error"), 1);
    P().pInputDescriptor[6].u8Valid = 1;
    P().pInputDescriptor[6].u16NextIndex = 0xFFFF;
    ASSERT_EQ(TSP_GetInTSDescIndexList(0, S(), &list), 0u);
    EXPECT_EQ(Items(list), (std::vector<u16>{4, 6}));

    // NIT: a chain without count.
    ts.u16NITIndex = 0xFFFF;
    // A TS without a NIT is a normal state: the call succeeds and leaves only an INFO line.
    EXPECT_EQ(TSP_GetInTSNITTableIndexList(0, S(), &list), 0u);
    EXPECT_EQ(Count("INFO", "TSP", "ts NIT index invalid"), 1);
    ts.u16NITIndex = 0;
    // Links tables 0 to 299 in a row, the last one pointing on to 300. From here the link of table
    // 2 alone switches between a chain of 3 and one that is too long.
    for (u16 i = 0; i < 300; ++i) P().pInputTable[i].u16NextIndex = static_cast<u16>(i + 1);
    P().pInputTable[2].u16NextIndex = 0xFFFF;
    ASSERT_EQ(TSP_GetInTSNITTableIndexList(0, S(), &list), 0u);
    EXPECT_EQ(Items(list), Range(0, 3));
    EXPECT_EQ(Count("INFO", "TSP", "intput nit Table num:3"), 1);
    // Joins the front part to the rest again, so the walk runs on to its 300th record and fails.
    P().pInputTable[2].u16NextIndex = 3;
    EXPECT_EQ(TSP_GetInTSNITTableIndexList(0, S(), &list), 2051u);
    // 299 records are a list; the 300th makes it too long.
    P().pInputTable[298].u16NextIndex = 0xFFFF;
    ASSERT_EQ(TSP_GetInTSNITTableIndexList(0, S(), &list), 0u);
    EXPECT_EQ(Items(list), Range(0, 299));
    // Now the chain ends properly at table 299, exactly 300 records, and is still refused.
    P().pInputTable[298].u16NextIndex = 299;
    P().pInputTable[299].u16NextIndex = 0xFFFF;
    EXPECT_EQ(TSP_GetInTSNITTableIndexList(0, S(), &list), 2051u);
    P().pInputTable[2].u16NextIndex = 400;  // beyond the table slots: end of chain
    EXPECT_EQ(TSP_GetInTSNITTableIndexList(0, S(), &list), 0u);
    EXPECT_EQ(list.u16IndexListNum, 3);
}

TEST_F(InListTest, LastIndexIsTheAppendPoint)
{
    u16 last = 0;
    P().pInputTS[0].u8Valid = 1;
    P().pInputTS[0].u16FirstProgIndex = 7;  // garbage behind a count of 0
    // The append point is the tail of the walked list. With a count of 0 there is no tail, so the
    // answer is 0xFFFF with success, not the stale 7.
    ASSERT_EQ(TSP_GetInTSLastProgIndex(0, S(), &last), 0u);
    EXPECT_EQ(last, 0xFFFF);
    InProgs(0, {3, 9, 2});
    ASSERT_EQ(TSP_GetInTSLastProgIndex(0, S(), &last), 0u);
    // Last means last in the chain, not the highest index: 3, 9, 2 gives 2.
    EXPECT_EQ(last, 2);
    InProgs(0, {3, 9}, 3);
    EXPECT_EQ(TSP_GetInTSLastProgIndex(0, S(), &last), 2054u);
    // The append point is found through the program walker, whose error is logged and passed on
    // unchanged: 0x806 is 2054.
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_GetInTSProgIndexList Error:enErrCode[00000806]"), 1);
    EXPECT_EQ(TSP_GetInTSLastProgIndex(0, S(), nullptr), 2050u);
    EXPECT_EQ(TSP_GetInProgLastESPIDIndex(400, S(), &last), 2050u);
    EXPECT_EQ(Count("ERROR", "TSP", "pu16LastIndex"), 2);
}

// Three answers are told apart: 0 with the predecessor, 2055 when there is none to give, and 2054
// when a record names an owner whose list does not hold it.
TEST_F(InListTest, PredecessorsOfTheInputSide)
{
    InProgs(0, {4, 8, 6});
    u16 prev = 0x5555;
    EXPECT_EQ(TSP_GetPrevProgIndex(4, S(), &prev), 2055u);  // first: the caller moves the TS's head
    EXPECT_EQ(prev, 0x5555);
    ASSERT_EQ(TSP_GetPrevProgIndex(6, S(), &prev), 0u);
    EXPECT_EQ(prev, 8);
    P().pInputProgram[20].u16TSIndex = 0;  // claims TS 0 but is not in its list
    // The search starts from the record's own u16TSIndex and walks that TS's chain 4, 8, 6, where
    // 20 never turns up.
    EXPECT_EQ(TSP_GetPrevProgIndex(20, S(), &prev), 2054u);

    // PIDs by role.
    InputProg_st &prog = P().pInputProgram[4];
    InPIDs({30, 31, 32}, PID_TYPE_ES, 0, 4);
    prog.u16ESNumber = 3;
    prog.u16FirstESIndex = 30;
    // The last argument names the owning ES, 31. An ECM of this type is searched in the list of
    // that PID record, not in one of program 4.
    InPIDs({40, 41}, PID_TYPE_ESECM, 0, 4, 31);
    P().pInputPID[31].u16ESECMPIDNumber = 2;
    P().pInputPID[31].u16FirstESECMIndex = 40;
    InPIDs({50}, PID_TYPE_PCR, 0, 4);
    EXPECT_EQ(TSP_GetPrevPIDIndex(30, S(), &prev), 2055u);
    ASSERT_EQ(TSP_GetPrevPIDIndex(32, S(), &prev), 0u);
    EXPECT_EQ(prev, 31);
    ASSERT_EQ(TSP_GetPrevPIDIndex(41, S(), &prev), 0u);
    EXPECT_EQ(prev, 40);
    EXPECT_EQ(TSP_GetPrevPIDIndex(50, S(), &prev), 2055u);  // a PCR is in no list
    // u8PIDType selects which list is searched, so a value outside the known types fails before
    // any walk.
    P().pInputPID[32].u8PIDType = 9;
    EXPECT_EQ(TSP_GetPrevPIDIndex(32, S(), &prev), 2054u);
    EXPECT_EQ(Count("ERROR", "TSP", "unknown pid type:u16InPIDIndex[32],u8PIDType[9]"), 1);
    P().pInputPID[32].u8PIDType = PID_TYPE_PSECM;  // its list is empty
    // PID 32 is still linked behind 31 in the ES list, but its changed type sends the search to
    // the program's ECM list, whose count is 0.
    EXPECT_EQ(TSP_GetPrevPIDIndex(32, S(), &prev), 2054u);
    EXPECT_EQ(Count("ERROR", "TSP", "There is no such type PID in prog[4]"), 1);
    EXPECT_EQ(TSP_GetPrevPIDIndex(1000, S(), &prev), 2050u);

    // Descriptors.
    P().pInputTS[0].u16DescriptorNum = 2;
    P().pInputTS[0].u16FirstDescIndex = 1;
    for (auto [d, next] : {std::pair<u16, u16>{1, 3}, {3, 0xFFFF}}) {
        // The valid flag is needed as well as the link, since the descriptor walk refuses a free
        // record.
        P().pInputDescriptor[d].u8Valid = 1;
        P().pInputDescriptor[d].u16TSIndex = 0;
        P().pInputDescriptor[d].u16NextIndex = next;
    }
    EXPECT_EQ(TSP_GetPrevDescIndex(1, S(), &prev), 2055u);
    ASSERT_EQ(TSP_GetPrevDescIndex(3, S(), &prev), 0u);
    EXPECT_EQ(prev, 1);
}

// The three input predecessors refuse a missing store or out and the first
// index past their slots (2050, out left alone); the last slot is found.
TEST_F(InListTest, PredecessorsOnBothSidesOfTheSlotCount)
{
    using Prev = u32 (*)(u16, TSParam_st *, u16 *);
    struct Row {
        const char *what;
        Prev fn;
        u32 slots;
    };
    const Row rows[] = {
        {"program", TSP_GetPrevProgIndex, S()->u32InputProgramNumber.load()},
        {"PID", TSP_GetPrevPIDIndex, S()->u32InputPIDNumber.load()},
        {"descriptor", TSP_GetPrevDescIndex, S()->u32InputDescriptorNumber.load()},
    };
    for (const Row &r : rows) {
        // More than 2 slots keeps the index before the last at 1 or higher. With 400 programs the
        // pair is 398 and 399.
        ASSERT_GT(r.slots, 2u) << r.what;
        const u16 last = static_cast<u16>(r.slots - 1), before = static_cast<u16>(r.slots - 2);
        // Each branch builds the same two-entry chain, before and then last, with the owner fields
        // that its function searches through.
        if (r.fn == TSP_GetPrevProgIndex) {
            InProgs(0, {before, last});
        } else if (r.fn == TSP_GetPrevPIDIndex) {
            // The PIDs need an owning program, so program 0 becomes the only entry of TS 0 and
            // carries the ES list.
            InProgs(0, {0});
            InPIDs({before, last}, PID_TYPE_ES, 0, 0);
            P().pInputProgram[0].u16FirstESIndex = before;
            P().pInputProgram[0].u16ESNumber = 2;
        } else {
            P().pInputTS[0].u8Valid = 1;
            P().pInputTS[0].u16DescriptorNum = 2;
            P().pInputTS[0].u16FirstDescIndex = before;
            for (auto [d, next] : {std::pair<u16, u16>{before, last}, {last, TSP_INDEX_NONE}}) {
                P().pInputDescriptor[d].u8Valid = 1;
                P().pInputDescriptor[d].u16TSIndex = 0;
                P().pInputDescriptor[d].u16NextIndex = next;
            }
        }
        u16 prev = 0x5555;
        ASSERT_EQ(r.fn(last, S(), &prev), 0u) << r.what << " the last slot";
        EXPECT_EQ(prev, before) << r.what;
        // Sets the marker again, because the successful call overwrote it and the refusal must be
        // seen to write nothing.
        prev = 0x5555;
        EXPECT_EQ(r.fn(static_cast<u16>(r.slots), S(), &prev), 2050u) << r.what << " past the last slot";
        EXPECT_EQ(prev, 0x5555) << r.what;
        EXPECT_EQ(r.fn(last, nullptr, &prev), 2050u) << r.what << " no store";
        EXPECT_EQ(r.fn(last, S(), nullptr), 2050u) << r.what << " no out";
    }
}

// The walkers, append points and look-ups read the last owner slot (an
// empty one: an empty list, no append point, nothing found) and refuse the
// slot count, a missing store and a missing answer with 2050.
TEST_F(InListTest, EveryEntryTakesTheLastOwnerSlotAndRefusesTheCount)
{
    // The values also index the slots array below, so both must keep the order TS, program, PID.
    enum Owner { TSOwner, ProgOwner, PIDOwner };
    using List = u32 (*)(u16, TSParam_st *, IndexList_st *);
    using Out = std::function<u32(u16, TSParam_st *, u16 *)>;
    // Exactly one of list and out is set in a row, and the loop takes its branch by which one is
    // null.
    struct Case {
        const char *name;
        Owner owner;
        List list;
        Out out;
        u32 lastAnswer;  // of an out entry at the empty last slot
    };
    // Append points answer 0 at an empty owner, look-ups 2055. The lambdas fix the search keys,
    // such as service 1 or PID 0x30, to give the look-ups the common three-argument shape.
    const Case cases[] = {
        {"programs", TSOwner, TSP_GetInTSProgIndexList, nullptr, 0},
        {"descriptors", TSOwner, TSP_GetInTSDescIndexList, nullptr, 0},
        {"EMM PIDs", TSOwner, TSP_GetInTSEMMPIDIndexList, nullptr, 0},
        {"other PIDs", TSOwner, TSP_GetInTSOtherPIDIndexList, nullptr, 0},
        {"NIT tables", TSOwner, TSP_GetInTSNITTableIndexList, nullptr, 0},
        {"ES PIDs", ProgOwner, TSP_GetInProgESPIDIndexList, nullptr, 0},
        {"program ECMs", ProgOwner, TSP_GetInProgPSECMPIDIndexList, nullptr, 0},
        {"ES ECMs", PIDOwner, TSP_GetInPIDESECMPIDIndexList, nullptr, 0},
        {"last program", TSOwner, nullptr, TSP_GetInTSLastProgIndex, 0},
        {"last descriptor", TSOwner, nullptr, TSP_GetInTSLastDescIndex, 0},
        {"last EMM PID", TSOwner, nullptr, TSP_GetInTSLastEMMPIDIndex, 0},
        {"last other PID", TSOwner, nullptr, TSP_GetInTSLastOtherPIDIndex, 0},
        {"last ES PID", ProgOwner, nullptr, TSP_GetInProgLastESPIDIndex, 0},
        {"last program ECM", ProgOwner, nullptr, TSP_GetInProgLastPSECMPIDIndex, 0},
        {"last ES ECM", PIDOwner, nullptr, TSP_GetInPIDLastESECMPIDIndex, 0},
        {"program by service", TSOwner, nullptr,
         [](u16 ts, TSParam_st *s, u16 *o) { return TSP_GetInputProgIndex(ts, 1, s, o); }, 2055},
        {"other PID by PID", TSOwner, nullptr,
         [](u16 ts, TSParam_st *s, u16 *o) { return TSP_GetInputOtherPIDIndex(ts, 0x30, s, o); }, 2055},
        {"EMM PID by CA system", TSOwner, nullptr,
         [](u16 ts, TSParam_st *s, u16 *o) { return TSP_GetInputEmmPIDIndex(ts, 1, 0x30, s, o); }, 2055},
        {"ES PID by service", TSOwner, nullptr,
         [](u16 ts, TSParam_st *s, u16 *o) { return TSP_GetInputESPIDIndex(ts, 1, 0x30, s, o); }, 2055},
        {"video PID", ProgOwner, nullptr, TSP_GetVideoPIDIndex, 2055},
    };
    const u16 slots[3] = {static_cast<u16>(S()->u32InputTSNumber.load()),
                          static_cast<u16>(S()->u32InputProgramNumber.load()),
                          static_cast<u16>(S()->u32InputPIDNumber.load())};
    InputTS_st &t = P().pInputTS[slots[TSOwner] - 1u];
    // The heads are set to none by hand. This matters for the NIT above all: its chain has no
    // count, so only the head can say it is empty.
    t.u16FirstProgIndex = t.u16FirstEMMPIDIndex = t.u16FirstOtherPIDIndex = TSP_INDEX_NONE;
    t.u16NITIndex = t.u16FirstDescIndex = TSP_INDEX_NONE;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const u16 last = static_cast<u16>(slots[c.owner] - 1);
        if (c.list != nullptr) {
            IndexList_st l{};
            l.u16IndexListNum = 5;
            EXPECT_EQ(c.list(last, S(), &l), 0u);
            EXPECT_EQ(l.u16IndexListNum, 0);
            EXPECT_EQ(c.list(slots[c.owner], S(), &l), 2050u);
            // Index 0 is a valid owner, so this refusal and the next can come only from the null
            // argument.
            EXPECT_EQ(c.list(0, nullptr, &l), 2050u);
            EXPECT_EQ(c.list(0, S(), nullptr), 2050u);
        } else {
            u16 o = 0x5555;
            EXPECT_EQ(c.out(last, S(), &o), c.lastAnswer);
            if (c.lastAnswer == 0) {
                // The marker 0x5555 was there before, so the none value must have been written by
                // the call.
                EXPECT_EQ(o, TSP_INDEX_NONE);
            }
            o = 0x5555;
            EXPECT_EQ(c.out(slots[c.owner], S(), &o), 2050u);
            EXPECT_EQ(c.out(0, nullptr, &o), 2050u);
            EXPECT_EQ(c.out(0, S(), nullptr), 2050u);
            if (c.lastAnswer != 0) {
                EXPECT_EQ(o, 0x5555);
            }
        }
    }
}

TEST_F(InListTest, LookUps)
{
    u16 out = 0;
    TSP_InitInputTS(5, 3, S());
    // Index 5 is set up before 2 with the same key 3, so an answer of 2 follows the index order
    // and not the order of set-up.
    TSP_InitInputTS(2, 3, S());
    ASSERT_EQ(TSP_GetInputTSIndex(3, S(), &out), 0u);
    EXPECT_EQ(out, 2);  // the lower index of two
    P().pInputTS[2] = InputTS_st{};
    P().pInputTS[5] = InputTS_st{};
    Clear();
    EXPECT_EQ(TSP_GetInputTSIndex(3, S(), &out), 2055u);
    EXPECT_EQ(Lines().size(), 0u);  // an input not scanned yet is no error
    EXPECT_EQ(TSP_GetInputTSIndex(3, nullptr, &out), 2050u);

    InProgs(1, {10, 11, 12});
    P().pInputProgram[10].u16ServiceID = 7;
    P().pInputProgram[11].u16ServiceID = 8;
    P().pInputProgram[12].u16ServiceID = 8;
    // Programs 11 and 12 both carry service 8, and the first one in the chain wins.
    ASSERT_EQ(TSP_GetInputProgIndex(1, 8, S(), &out), 0u);
    EXPECT_EQ(out, 11);
    EXPECT_EQ(TSP_GetInputProgIndex(1, 9, S(), &out), 2055u);
    EXPECT_EQ(Count("ERROR", "TSP", "ServiceID[9] not found in u16InTSIndex[1]"), 1);

    InPIDs({60, 61}, PID_TYPE_EMM, 1, 0xFFFF);
    P().pInputTS[1].u16EMMPIDNumber = 2;
    P().pInputTS[1].u16FirstEMMPIDIndex = 60;
    P().pInputPID[60].u16PID = 0x50;
    P().pInputPID[60].u16CASID = 1;
    P().pInputPID[61].u16PID = 0x50;
    P().pInputPID[61].u16CASID = 2;
    // Both EMM PIDs have PID 0x50, so the CA system must match too: 60 has 1, 61 has 2.
    ASSERT_EQ(TSP_GetInputEmmPIDIndex(1, 2, 0x50, S(), &out), 0u);
    EXPECT_EQ(out, 61);
    EXPECT_EQ(TSP_GetInputEmmPIDIndex(1, 3, 0x50, S(), &out), 2055u);

    InPIDs({70}, PID_TYPE_OTHER, 1, 0xFFFF);
    P().pInputTS[1].u16OtherPIDNum = 1;
    P().pInputTS[1].u16FirstOtherPIDIndex = 70;
    P().pInputPID[70].u16PID = 0x1FFE;
    ASSERT_EQ(TSP_GetInputOtherPIDIndex(1, 0x1FFE, S(), &out), 0u);
    EXPECT_EQ(out, 70);

    InPIDs({80, 81}, PID_TYPE_ES, 1, 11);
    P().pInputProgram[11].u16ESNumber = 2;
    P().pInputProgram[11].u16FirstESIndex = 80;
    P().pInputPID[81].u16PID = 0x123;
    // This look-up has two steps: service 8 leads to program 11, then the PID is searched in that
    // program's ES list. The two failures below break one step each, and both answer 2055.
    ASSERT_EQ(TSP_GetInputESPIDIndex(1, 8, 0x123, S(), &out), 0u);
    EXPECT_EQ(out, 81);
    EXPECT_EQ(TSP_GetInputESPIDIndex(1, 99, 0x123, S(), &out), 2055u);  // unknown service
    EXPECT_EQ(TSP_GetInputESPIDIndex(1, 8, 0x124, S(), &out), 2055u);
}

TEST_F(InListTest, VideoElseAudio)
{
    InProgs(0, {1});
    InputProg_st &prog = P().pInputProgram[1];
    // Rebuilds the ES list of program 1 from pairs of PID index and stream type. It must get at
    // least one pair, since the head is taken from front().
    auto es = [&](std::vector<std::pair<u16, u8>> streams) {
        std::vector<u16> idx;
        for (auto [i, st] : streams) idx.push_back(i);
        InPIDs(idx, PID_TYPE_ES, 0, 1);
        for (auto [i, st] : streams) {
            InputPID_st &p = P().pInputPID[i];
            p.u8StreamType = st;
            p.aru8ESInfo[0] = 0x56;  // teletext descriptor on every stream
            // Two bytes, a tag and a length, are the shortest descriptor possible.
            p.u16ESInfoLength = 2;
        }
        prog.u16ESNumber = static_cast<u16>(idx.size());
        prog.u16FirstESIndex = idx.front();
    };
    u16 out = 0;
    // Type 0x02 is MPEG-2 video, 0x03 is audio and 0x06 is private data. The video comes last, so
    // the search may not settle for the audio at 6 before it has seen the whole list.
    es({{5, 0x06}, {6, 0x03}, {7, 0x02}});
    ASSERT_EQ(TSP_GetVideoPIDIndex(1, S(), &out), 0u);
    EXPECT_EQ(out, 7);
    // With no video left the audio at 6 is taken, and the private stream at 5 is passed over
    // although it is first.
    es({{5, 0x06}, {6, 0x03}});
    ASSERT_EQ(TSP_GetVideoPIDIndex(1, S(), &out), 0u);
    EXPECT_EQ(out, 6);
    es({{5, 0x06}});
    Clear();
    EXPECT_EQ(TSP_GetVideoPIDIndex(1, S(), &out), 2055u);
    // The empty text matches any line, so a program with neither video nor audio logs no error at
    // all.
    EXPECT_EQ(Count("ERROR", "TSP", ""), 0);

    // The output rule works on an output program beyond the input program slots.
    const u16 outProg = 450;
    ASSERT_GT(P().u32OutputProgramNumber, outProg);
    OutProgs(0, {outProg});
    OutPIDs({20, 21}, PID_TYPE_ES, 0, outProg);
    P().pOutputProgram[outProg].u16ESNumber = 2;
    P().pOutputProgram[outProg].u16FirstESIndex = 20;
    P().pOutputPID[20].u8StreamType = 0x04;
    P().pOutputPID[21].u8StreamType = 0x1B;
    ASSERT_EQ(TSP_GetAvPIDIndex(outProg, S(), &out), 0u);
    // Audio 0x04 comes first and H.264 video 0x1B second, so video is preferred over chain order
    // here as well.
    EXPECT_EQ(out, 21);
    EXPECT_EQ(TSP_GetAvPIDIndex(500, S(), &out), 2050u);
}

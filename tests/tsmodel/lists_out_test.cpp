// Output walkers and table chains, the predecessor conventions that differ
// from the input side, the output look-ups per card type and the use maps.
#include "tsm_fixture.h"

#include "tsmodel/lists_in.h"
#include "tsmodel/lists_out.h"

#include <array>

using tsmtest::StoreTest;

namespace {

// Runs the output walkers against a store re-initialised with room for table chains of more than
// 300 records. Bat supplies those chains; programs and PIDs come from the inherited helpers.
class OutListTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // The 400 sizes the output tables. Bat needs up to 301 of them, and the table test uses
        // index 400 as the first one out of range.
        const TSInfoInitNum_st counts{0, 0, 0, 0, 0, 0, 0, 0, 400, 0};
        ASSERT_EQ(TSP_InitTSInfo(S(), &counts), 0u);
    }

    // Chains table records 0 to n-1 in slot order under the TS, with slot 0 as head. An n of 0
    // sets just the head to none. Records past n keep what an earlier call wrote, so a shorter
    // chain works because its last link ends it.
    void Bat(u16 ts, u16 n)
    {
        P().pOutputTS[ts].u16BATIndex = n == 0 ? TSP_INDEX_NONE : 0;
        for (u16 i = 0; i < n; ++i) {
            InputTable_st &t = P().pOutputTable[i];
            t.u8Valid = 1;
            t.u16Index = i;
            t.u16NextIndex = i + 1 < n ? static_cast<u16>(i + 1) : TSP_INDEX_NONE;
        }
    }
};

} // namespace

TEST_F(OutListTest, ProgramWalkerBoundaries)
{
    IndexList_st list{};
    P().pOutputTS[0].u16ProgramNum = 0;
    // The head is a deliberately odd value: with a program count of zero the walker answers an
    // empty list and does not report the head.
    P().pOutputTS[0].u16FirstProgIndex = 0x2222;
    EXPECT_EQ(TSP_GetOutTSProgIndexList(0, S(), &list), 0u);
    EXPECT_EQ(list.u16IndexListNum, 0);

    // The last argument is the count stored in the TS. Three chained programs against a stated 2
    // give the mismatch code 2054.
    OutProgs(0, {1, 2, 3}, 2);
    EXPECT_EQ(TSP_GetOutTSProgIndexList(0, S(), &list), 2054u);
    EXPECT_EQ(Count("ERROR", "TSP", "u16OutTSIndex[0],u16IndexListNum[3] != u16ProgramNum[2]"), 1);
    // 299 programs is the longest list accepted here; one more gives 2051 although count and chain
    // agree.
    OutProgs(0, Range(0, 299));
    ASSERT_EQ(TSP_GetOutTSProgIndexList(0, S(), &list), 0u);
    EXPECT_EQ(list.u16IndexListNum, 299);
    OutProgs(0, Range(0, 300));
    EXPECT_EQ(TSP_GetOutTSProgIndexList(0, S(), &list), 2051u);
    EXPECT_EQ(Count("ERROR", "TSP", "Error:u16OutTSIndex[0],Too many Prog"), 1);
    // A TS index out of range has its own code, 2050, distinct from the overlong list's 2051.
    EXPECT_EQ(TSP_GetOutTSProgIndexList(128, S(), &list), 2050u);

    u16 last = 0;
    P().pOutputTS[1].u16FirstProgIndex = 9;
    ASSERT_EQ(TSP_GetOutTSLastProgIndex(1, S(), &last), 0u);
    // An empty list is not an error: the return is 0 and the answer 0xFFFF, so a caller must test
    // the value as well as the code.
    EXPECT_EQ(last, 0xFFFF);

    // PIDs follow the low half of their u32 next index.
    OutPIDs({10, 11}, PID_TYPE_EMM, 1, TSP_INDEX32_NONE);
    P().pOutputPID[10].u32NextIndex = 0x0000000B;
    P().pOutputTS[1].u16EMMPIDNumber = 2;
    P().pOutputTS[1].u16FirstEMMPIDIndex = 10;
    ASSERT_EQ(TSP_GetOutTSLastEMMPIDIndex(1, S(), &last), 0u);
    EXPECT_EQ(last, 11);
}

TEST_F(OutListTest, TableChainsHoldUpTo300)
{
    IndexList_st list{};
    Bat(0, 300);
    ASSERT_EQ(TSP_GetOutTSBATTableIndexList(0, S(), &list), 0u);
    EXPECT_EQ(Items(list), Range(0, 300));  // one more than a record list may hold
    // The 301st record finds the list already full, which is why the log line reports 300 entries
    // and not 301.
    Bat(0, 301);
    EXPECT_EQ(TSP_GetOutTSBATTableIndexList(0, S(), &list), 2051u);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_GetOutTSBATTableIndexList TS[0] IndexListNum[300] out or range"), 1);

    // The entries are the records' own indexes.
    Bat(0, 2);
    // Slot 1 is still reached through the link in slot 0, but the list reports 77. A caller that
    // uses the entries as slots therefore depends on each record's own index matching its place.
    P().pOutputTable[1].u16Index = 77;
    ASSERT_EQ(TSP_GetOutTSBATTableIndexList(0, S(), &list), 0u);
    EXPECT_EQ(Items(list), (std::vector<u16>{0, 77}));

    // An invalid record in the chain gives 2050, the same code as a bad TS index; the log line
    // tells them apart.
    P().pOutputTable[1].u8Valid = 0;
    EXPECT_EQ(TSP_GetOutTSBATTableIndexList(0, S(), &list), 2050u);
    EXPECT_EQ(Count("ERROR", "TSP", "BATTableOffset[1] Valid[0] error"), 1);
    // 400 equals the number of table slots, so following this link would read past the array. It
    // is reported as 2051.
    P().pOutputTable[0].u16NextIndex = 400;
    EXPECT_EQ(TSP_GetOutTSBATTableIndexList(0, S(), &list), 2051u);
    EXPECT_EQ(Count("ERROR", "TSP", "BATTable out of range"), 1);

    P().pOutputTS[0].u16OtherNITIndex = TSP_INDEX_NONE;
    EXPECT_EQ(TSP_GetOutTSOtherNitTableIndexList(0, S(), &list), 0u);
    EXPECT_EQ(list.u16IndexListNum, 0);
    // Slot 0 is still valid from the BAT chain, and the same table array serves this head too, so
    // cutting its link makes a list of one.
    P().pOutputTS[0].u16OtherSDTIndex = 0;
    P().pOutputTable[0].u16NextIndex = TSP_INDEX_NONE;
    ASSERT_EQ(TSP_GetOutTSOtherSdtTableIndexList(0, S(), &list), 0u);
    EXPECT_EQ(list.u16IndexListNum, 1);
    EXPECT_EQ(TSP_GetOutTSOtherSdtTableIndexList(128, S(), &list), 2050u);
    EXPECT_EQ(Count("ERROR", "TSP", "input ERROR"), 1);
}

// Each role's list: a walk that fails is logged with the owner's index and
// its code passed up; a walk that succeeds logs nothing and gives the entry
// before.
TEST_F(OutListTest, PredecessorWalkOfEveryRole)
{
    // A role and the line its failing walk logs. The text differs per role because each list has
    // its own walker and owner.
    struct Row {
        u8 role;
        const char *failLine;  // with the owner index 65534
    };
    const Row rows[] = {
        {PID_TYPE_ES, "TSP_GetOutProgESPIDIndexList error:u16SrcProgIndex[65534]"},
        {PID_TYPE_EMM, "TSP_GetOutTSEMMPIDIndexList error:u16SrcTSIndex[65534]"},
        {PID_TYPE_PSECM, "TSP_GetOutProgPSECMPIDIndexList error:u16SrcProgIndex[65534]"},
        {PID_TYPE_ESECM, "TSP_GetOutPIDESECMPIDIndexList error:u16SrcPIDIndex[65534]"},
        {PID_TYPE_OTHER, "u16SrcTSIndex[65534]"},
    };
    // Slot 48 is the parent ES, and 49 and 50 are the neighbours under test, so the expected
    // predecessor of 50 is 49 for every role.
    constexpr u16 es = 48, first = 49, second = 50;
    for (const Row &r : rows) {
        // The store starts afresh for each role, so heads, counts and the broken owner index of
        // the previous pass cannot affect this one.
        const TSInfoInitNum_st counts{0, 0, 0, 0, 0, 0, 0, 0, 400, 0};
        ASSERT_EQ(TSP_InitTSInfo(S(), &counts), 0u);
        OutProgs(0, {4});
        OutputProg_st &prog = P().pOutputProgram[4];
        OutputTS_st &ts = P().pOutputTS[0];
        OutPIDs({es}, PID_TYPE_ES, 0, 4);
        // EMM and other PIDs belong to the TS and carry no program, while the remaining roles name
        // program 4.
        OutPIDs({first, second}, r.role, 0, r.role == PID_TYPE_EMM || r.role == PID_TYPE_OTHER ? TSP_INDEX32_NONE : 4u,
                es);
        switch (r.role) {
        // The parent is itself an ES, so it joins this list: 48 -> 49 -> 50, which makes the count
        // 3 where the other roles have 2.
        case PID_TYPE_ES:
            P().pOutputPID[es].u32NextIndex = first;
            prog.u16FirstESIndex = es;
            prog.u16ESNumber = 3;
            break;
        case PID_TYPE_EMM: ts.u16FirstEMMPIDIndex = first, ts.u16EMMPIDNumber = 2; break;
        case PID_TYPE_PSECM: prog.u16FirstPSECMIndex = first, prog.u16PSECMPIDNumber = 2; break;
        // This list hangs from the ES record, not from the program or the TS.
        case PID_TYPE_ESECM:
            P().pOutputPID[es].u16FirstESECMIndex = first;
            P().pOutputPID[es].u16ESECMPIDNumber = 2;
            break;
        default: ts.u16FirstOtherPIDIndex = first, ts.u16OtherPIDNum = 2; break;
        }
        Clear();
        u16 prev = 0x5555;
        ASSERT_EQ(TSP_GetPrevOutputPIDIndex(second, S(), &prev), 0u) << int{r.role};
        EXPECT_EQ(prev, first) << int{r.role};
        EXPECT_EQ(Count("ERROR", "TSP", "error:"), 0) << int{r.role} << " a good walk logs nothing";

        OutputPID_st &pid = P().pOutputPID[second];
        // Each role finds its list through a different owner field. Breaking just that field makes
        // the walk fail while the chain itself stays whole.
        if (r.role == PID_TYPE_ESECM)
            pid.u16ParentPIDIndex = 65534;
        else if (r.role == PID_TYPE_EMM || r.role == PID_TYPE_OTHER)
            pid.u32TSIndex = 65534;
        else
            pid.u32ProgIndex = 65534;
        Clear();
        prev = 0x5555;
        EXPECT_EQ(TSP_GetPrevOutputPIDIndex(second, S(), &prev), 2050u) << int{r.role} << " the walker's code";
        // On failure the answer keeps its 0x5555, so a caller must not read it without checking
        // the code.
        EXPECT_EQ(prev, 0x5555) << int{r.role};
        EXPECT_EQ(Count("ERROR", "TSP", r.failLine), 1) << int{r.role};
    }
}

TEST_F(OutListTest, PredecessorConventionsDifferPerList)
{
    // 0x5555 is neither a slot used here nor the 0xFFFF answer, so it shows whether a call wrote
    // its output.
    u16 prev = 0x5555;
    OutProgs(0, {4, 8});
    InProgs(0, {4, 8});
    // First of its list: output programs and PIDs answer 0xFFFF and 0, input
    // programs and output descriptors answer 2055 and leave out alone.
    ASSERT_EQ(TSP_GetPrevOutputProgIndex(4, S(), &prev), 0u);
    EXPECT_EQ(prev, 0xFFFF);
    prev = 0x5555;
    EXPECT_EQ(TSP_GetPrevProgIndex(4, S(), &prev), 2055u);
    EXPECT_EQ(prev, 0x5555);
    ASSERT_EQ(TSP_GetPrevOutputProgIndex(8, S(), &prev), 0u);
    EXPECT_EQ(prev, 4);
    // The last program slot is asked like any other, the count refused.
    const u16 progSlots = static_cast<u16>(S()->u32OutputProgramNumber.load());
    prev = 0x5555;
    EXPECT_EQ(TSP_GetPrevOutputProgIndex(progSlots, S(), &prev), 2050u);
    EXPECT_EQ(prev, 0x5555);
    // The last slot has to be in some TS's list before it can have a position. Alone under TS 1,
    // it is the first of its list.
    OutProgs(1, {static_cast<u16>(progSlots - 1)});
    ASSERT_EQ(TSP_GetPrevOutputProgIndex(static_cast<u16>(progSlots - 1), S(), &prev), 0u);
    EXPECT_EQ(prev, 0xFFFF);

    OutPIDs({20, 21}, PID_TYPE_ES, 0, 4);
    P().pOutputProgram[4].u16ESNumber = 2;
    P().pOutputProgram[4].u16FirstESIndex = 20;
    // ECMs 30 and 31 hang from ES 21, so the answer for 31 comes from the ES record's list and not
    // from program 4's.
    OutPIDs({30, 31}, PID_TYPE_ESECM, 0, 4, 21);
    P().pOutputPID[21].u16ESECMPIDNumber = 2;
    P().pOutputPID[21].u16FirstESECMIndex = 30;
    OutPIDs({40}, PID_TYPE_PCR, 0, 4);
    ASSERT_EQ(TSP_GetPrevOutputPIDIndex(20, S(), &prev), 0u);
    EXPECT_EQ(prev, 0xFFFF);
    ASSERT_EQ(TSP_GetPrevOutputPIDIndex(21, S(), &prev), 0u);
    EXPECT_EQ(prev, 20);
    ASSERT_EQ(TSP_GetPrevOutputPIDIndex(31, S(), &prev), 0u);
    EXPECT_EQ(prev, 30);
    prev = 0;
    ASSERT_EQ(TSP_GetPrevOutputPIDIndex(40, S(), &prev), 0u);  // PCR: in no list
    EXPECT_EQ(prev, 0xFFFF);
    // A PMT type is refused with 2054, whereas the PCR above, which is in no list either, is
    // answered with 0 and 0xFFFF.
    P().pOutputPID[21].u8PIDType = PID_TYPE_PMT;
    EXPECT_EQ(TSP_GetPrevOutputPIDIndex(21, S(), &prev), 2054u);
    EXPECT_EQ(Count("ERROR", "TSP", "unknown pid type:u16OutPIDIndex[21],u8PIDType[1]"), 1);
    // Now the type has a list, but the record is not on it. The code is 2054 again, and the log
    // line gives the list length, 0.
    P().pOutputPID[21].u8PIDType = PID_TYPE_EMM;  // the TS has no EMM
    EXPECT_EQ(TSP_GetPrevOutputPIDIndex(21, S(), &prev), 2054u);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_GetPrevOutputPIDIndex error:u16OutPIDIndex[21] u16IndexListNum[0]"), 1);

    P().pOutputTS[0].u16DescriptorNum = 2;
    P().pOutputTS[0].u16FirstDescIndex = 2;
    // Builds 2 -> 5 and ends it with 0xFFFF. The count of 2 set above has to agree with this
    // chain.
    for (auto [d, next] : {std::pair<u16, u16>{2, 5}, {5, 0xFFFF}}) {
        P().pOutputDescriptor[d].u8Valid = 1;
        P().pOutputDescriptor[d].u16TSIndex = 0;
        P().pOutputDescriptor[d].u16NextIndex = next;
    }
    prev = 0x5555;
    EXPECT_EQ(TSP_GetPrevOutputDescIndex(2, S(), &prev), 2055u);
    EXPECT_EQ(prev, 0x5555);
    ASSERT_EQ(TSP_GetPrevOutputDescIndex(5, S(), &prev), 0u);
    EXPECT_EQ(prev, 2);
    u16 last = 0;
    ASSERT_EQ(TSP_GetOutTSLastDescIndex(0, S(), &last), 0u);
    EXPECT_EQ(last, 5);
}

TEST_F(OutListTest, OutputTSLookUpsPerCardType)
{
    for (u16 i : {0, 1, 2, 3})
        P().pOutputTS[i].u8Valid = 1;
    P().pOutputTS[0].u16Channel = 1;
    P().pOutputTS[1].u16Channel = 65;
    P().pOutputTS[2].u16Channel = 65;
    P().pOutputTS[3].u16Channel = 2;
    u16 out = 0;

    Card(6);  // ABS-S CI: CAM n is channel 64 + n
    ASSERT_EQ(TSP_GetCamOutputTSIndex(1, S(), &out), 0u);
    EXPECT_EQ(out, 1);  // the lower of two
    // Channel 1 and CAM 1 are separate keys on this card: the plain look-up gives TS 0, the CAM
    // look-up TS 1.
    ASSERT_EQ(TSP_GetOutputTSIndex(1, S(), &out), 0u);
    EXPECT_EQ(out, 0);
    // CAM 3 would be channel 67, which no record has. This miss gives 2050, while a plain look-up
    // miss below gives 2055.
    EXPECT_EQ(TSP_GetCamOutputTSIndex(3, S(), &out), 2050u);

    Card(0);  // DVB-C: stored unchanged
    ASSERT_EQ(TSP_GetCamOutputTSIndex(1, S(), &out), 0u);
    EXPECT_EQ(out, 0);
    ASSERT_EQ(TSP_GetOutputTSIndex(2, S(), &out), 0u);
    EXPECT_EQ(out, 3);
    Clear();
    EXPECT_EQ(TSP_GetOutputTSIndex(7, S(), &out), 2055u);
    EXPECT_EQ(Count("ERROR", "TSP", ""), 0);
    // Channel 2 is still stored in record 3, but an invalid record does not match.
    P().pOutputTS[3].u8Valid = 0;
    EXPECT_EQ(TSP_GetOutputTSIndex(2, S(), &out), 2055u);
}

TEST_F(OutListTest, ProgramBySourceStopsOnALoop)
{
    OutProgs(0, {3, 4, 5});
    // The source program index is held in u16ProgramID, so output program 4 answers for source 17.
    P().pOutputProgram[4].u16ProgramID = 17;
    u16 out = 0;
    ASSERT_EQ(TSP_GetOutputProgIndexBySrcProgIndex(17, 0, S(), &out), 0u);
    EXPECT_EQ(out, 4);
    // A miss here overwrites the answer with 0xFFFF, unlike the predecessor look-ups that leave it
    // alone.
    EXPECT_EQ(TSP_GetOutputProgIndexBySrcProgIndex(18, 0, S(), &out), 2055u);
    EXPECT_EQ(out, 0xFFFF);
    EXPECT_EQ(TSP_GetOutputProgIndexBySrcProgIndex(100, 0, S(), &out), 2050u);  // beyond the input programs

    // A cyclic chain (from a file or a peer) ends instead of hanging the caller.
    P().pOutputProgram[5].u16NextIndex = 3;
    EXPECT_EQ(TSP_GetOutputProgIndexBySrcProgIndex(18, 0, S(), &out), 2054u);
    EXPECT_EQ(out, 0xFFFF);

    // The chain must end again before the look-up by service ID, whose match is the last record.
    P().pOutputProgram[5].u16NextIndex = 0xFFFF;
    P().pOutputProgram[5].u16ServiceID = 0x44;
    ASSERT_EQ(TSP_GetOutputProgIndex(0, 0x44, S(), &out), 0u);
    EXPECT_EQ(out, 5);
    EXPECT_EQ(TSP_GetOutputProgIndex(0, 0x45, S(), &out), 2055u);
}

// The map holds one bit per service ID: word ID / 32, bit ID % 32. ID 33 sets bit 1 of word 1,
// giving 2; ID 65535 sets bit 31 of word 2047, giving 0x80000000.
TEST_F(OutListTest, ServiceIDMap)
{
    OutProgs(0, {1, 2});
    P().pOutputProgram[1].u16ServiceID = 33;
    P().pOutputProgram[2].u16ServiceID = 65535;
    std::array<u32, TSP_SERVICE_ID_FLAG_WORDS> map{};
    map[0] = 1;  // set before: stays
    ASSERT_EQ(TSP_GetServiceIDUseflagOfOutputTS(0, S(), map.data()), 0u);
    EXPECT_EQ(map[0], 1u);
    EXPECT_EQ(map[1], 2u);
    EXPECT_EQ(map[2047], 0x80000000u);
    EXPECT_EQ(TSP_GetServiceIDUseflagOfOutputTS(0, S(), nullptr), 2050u);
    // Two programs are chained but 5 are stated, so the walker's mismatch code comes through to
    // the caller.
    OutProgs(0, {1, 2}, 5);
    EXPECT_EQ(TSP_GetServiceIDUseflagOfOutputTS(0, S(), map.data()), 2054u);
}

// The table is indexed by output PID, and an entry needs both its output and its source PID in
// range. Records sharing an output PID share one entry, and the later one wins.
TEST_F(OutListTest, PIDUseMap)
{
    OutProgs(0, {1});
    OutputProg_st &prog = P().pOutputProgram[1];
    prog.u16PMTPID = 0x100;
    prog.u16SrcPMTPID = 0x2000;  // beyond 8190: not entered
    prog.u16SourceChannelID = 3;
    prog.u16PCRPID = 8191;  // no PCR
    prog.u16SrcPCRPID = 8191;
    OutPIDs({10}, PID_TYPE_ES, 0, 1);
    OutPIDs({11}, PID_TYPE_ESECM, 0, 1, 10);
    prog.u16ESNumber = 1;
    prog.u16FirstESIndex = 10;
    P().pOutputPID[10].u16ESECMPIDNumber = 1;
    P().pOutputPID[10].u16FirstESECMIndex = 11;
    for (u16 i : {10, 11}) {
        P().pOutputPID[i].u16PID = 0x200;  // the ECM shares the ES's output PID
        // The source PIDs differ, 0x30A for the ES and 0x30B for its ECM, so the shared entry
        // shows which of the two was written last.
        P().pOutputPID[i].u16SrcPID = static_cast<u16>(0x300 + i);
        P().pOutputPID[i].u16SrcChannel = 4;
    }
    // Records with PIDs outside the table must not index it.
    OutPIDs({12, 13}, PID_TYPE_OTHER, 0, TSP_INDEX32_NONE);
    P().pOutputTS[0].u16OtherPIDNum = 2;
    P().pOutputTS[0].u16FirstOtherPIDIndex = 12;
    // One record has a bad output PID and the other a bad source PID, each with a valid other
    // half, so both checks are exercised separately.
    P().pOutputPID[12].u16PID = 0xFFFF;
    P().pOutputPID[12].u16SrcPID = 0x20;
    P().pOutputPID[13].u16PID = 0x21;
    P().pOutputPID[13].u16SrcPID = 0xFFFF;

    // make_unique value-initialises the array, so the use flags start at 0 and can be summed
    // below.
    auto table = std::make_unique<PIDUseInfo_st[]>(TSP_PID_USE_ENTRIES);
    ASSERT_EQ(TSP_GetPIDUseFlagOfOutputTS(0, S(), table.get()), 0u);
    EXPECT_EQ(table[0x100].u8UseFlag, 0);
    EXPECT_EQ(table[8191].u8UseFlag, 0);
    EXPECT_EQ(table[0x200].u8PIDType, PID_TYPE_ES);  // entered after its ECM
    EXPECT_EQ(table[0x200].u16SrcPID, 0x30A);
    EXPECT_EQ(table[0x200].u16SrcChannel, 4);
    EXPECT_EQ(table[0x200].u16OutPID, 0x200);
    EXPECT_EQ(table[0x21].u8UseFlag, 0);
    int used = 0;
    for (u32 i = 0; i < TSP_PID_USE_ENTRIES; ++i) used += table[i].u8UseFlag;
    EXPECT_EQ(used, 1);  // only the ES: the PMT's source PID is out of range too

    // With a source PID in range the PMT is entered, and its source channel comes from the
    // program's u16SourceChannelID.
    prog.u16SrcPMTPID = 0x101;
    ASSERT_EQ(TSP_GetPIDUseFlagOfOutputTS(0, S(), table.get()), 0u);
    EXPECT_EQ(table[0x100].u8PIDType, PID_TYPE_PMT);
    EXPECT_EQ(table[0x100].u16SrcPID, 0x101);
    EXPECT_EQ(table[0x100].u16SrcChannel, 3);

    // A broken ES list fails the walk; what was entered stays.
    prog.u16ESNumber = 2;
    auto fresh = std::make_unique<PIDUseInfo_st[]>(TSP_PID_USE_ENTRIES);
    EXPECT_EQ(TSP_GetPIDUseFlagOfOutputTS(0, S(), fresh.get()), 2054u);
    EXPECT_EQ(fresh[0x100].u8UseFlag, 1);
    // The code is logged in hexadecimal: 806 is the 2054 returned above.
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_GetOutProgESPIDIndexList Error:enErrCode[806],u16OutTSIndex[0],Prog[0][1]"), 1);
}

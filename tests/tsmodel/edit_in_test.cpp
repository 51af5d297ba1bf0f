// Input editing: appends, descriptor records, the deletion cascades with
// their destination withdrawals, the channel-level deletions and the manual
// other PIDs.
#include "tsm_fixture.h"

#include "board/status.h"
#include "section/sitable.h"
#include "tsmodel/edit_in.h"
#include "tsmodel/edit_out.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/tsconfig.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using tsmtest::StoreTest;

namespace {

// What the neighbouring operations were asked to do, and what they answer.
struct Neighbours {
    std::vector<std::string> calls;
    bool allDestEmpty = true;
    u32 destRc = 0, sendRc3 = 0, storeRc = 0, muxRc = 0;
    u32 mask = 0;
    std::vector<u8> sentTo;
};
Neighbours g_n;

bool Empty(const DestInfo *d)
{
    const DestInfo zero{};
    return d != nullptr && std::memcmp(d, &zero, sizeof(zero)) == 0;
}
u32 FakeTSDest(u16 i, const DestInfo *d, TSParam_st *)
{
    g_n.calls.push_back("ts" + std::to_string(i));
    g_n.allDestEmpty = g_n.allDestEmpty && Empty(d);
    return g_n.destRc;
}
u32 FakeProgDest(u16 i, const DestInfo *d, TSParam_st *)
{
    g_n.calls.push_back("prog" + std::to_string(i));
    g_n.allDestEmpty = g_n.allDestEmpty && Empty(d);
    return g_n.destRc;
}
u32 FakePIDDest(u16 i, const DestInfo *d, TSParam_st *)
{
    g_n.calls.push_back("pid" + std::to_string(i));
    g_n.allDestEmpty = g_n.allDestEmpty && Empty(d);
    return g_n.destRc;
}
u32 FakeFlags(TSParam_st *)
{
    g_n.calls.push_back("flags");
    return 0;
}
u32 FakeLUT(TSParam_st *)
{
    g_n.calls.push_back("lut");
    return 0;
}
u32 FakeEIT(TSParam_st *)
{
    g_n.calls.push_back("eit");
    return 0;
}
u32 FakeMux()
{
    g_n.calls.push_back("mux");
    return g_n.muxRc;
}
u32 FakeSend(u8 slot, u32 cmd)
{
    g_n.calls.push_back("send" + std::to_string(slot) + ":" + std::to_string(cmd));
    g_n.sentTo.push_back(slot);
    return slot == 3 ? g_n.sendRc3 : 0;
}
u32 FakeStore()
{
    // The channel-level deletions store while holding the lock or after it.
    g_n.calls.push_back("store");
    return g_n.storeRc;
}
u32 FakeMask(u32 *m)
{
    *m = g_n.mask;
    return 0;
}

template <typename T>
bool AllZero(const T &r)
{
    const T zero{};
    return std::memcmp(&r, &zero, sizeof(T)) == 0;
}

class EditInTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        g_n = Neighbours{};
        saved_ = TSP_GetEditInOps();
        TSP_SetEditInOps({FakeTSDest, FakeProgDest, FakePIDDest, FakeFlags, FakeLUT, FakeEIT, FakeMux, FakeSend,
                          FakeStore, FakeMask});
    }
    void TearDown() override
    {
        TSP_SetEditInOps(saved_);
        StoreTest::TearDown();
    }
    TSPEditInOps_st saved_{};

    const TSParam_st &C() { return *store_; }

    // Records made by the initialisers and linked by the operations under test.
    void Ts(TSParam_st *p, u16 ts, u16 channel) { TSP_InitInputTS(ts, channel, p); }
    void Prog(TSParam_st *p, u16 ts, u16 prog)
    {
        TSP_InitInputProgram(ts, prog, p);
        p->pInputProgram[prog].u16ServiceID = static_cast<u16>(100 + prog);
        ASSERT_EQ(TSP_AddProgToInputTS(ts, prog, p), 0u);
    }
    // Roles 3, 5 and 6 are appended here as the scan does.
    void Pid(TSParam_st *p, u16 idx, u8 role, u16 owner, u16 value = 0)
    {
        TSP_InitInputPID(role, owner, idx, p);
        p->pInputPID[idx].u16PID = value;
        const TSParam_st &c = *p;
        auto append = [&](u16 &first, u16 &count) {
            if (count == 0) {
                first = idx;
            } else {
                u16 i = first;
                while (c.pInputPID[i].u16NextIndex != TSP_INDEX_NONE) i = c.pInputPID[i].u16NextIndex;
                p->pInputPID[i].u16NextIndex = idx;
            }
            ++count;
        };
        switch (role) {
        case PID_TYPE_PCR:
            p->pInputProgram[owner].u16PCRIndex = idx;
            p->pInputProgram[owner].u16PCRPID = value;
            break;
        case PID_TYPE_ES:
            append(p->pInputProgram[owner].u16FirstESIndex, p->pInputProgram[owner].u16ESNumber);
            break;
        case PID_TYPE_PSECM:
            append(p->pInputProgram[owner].u16FirstPSECMIndex, p->pInputProgram[owner].u16PSECMPIDNumber);
            break;
        case PID_TYPE_ESECM:
            append(p->pInputPID[owner].u16FirstESECMIndex, p->pInputPID[owner].u16ESECMPIDNumber);
            break;
        case PID_TYPE_EMM: ASSERT_EQ(TSP_AddEMMPIDToInputTS(owner, idx, p), 0u); break;
        default: ASSERT_EQ(TSP_AddOhterPIDToInputTS(owner, idx, p), 0u);
        }
    }
    u16 LongLoop(TSParam_st *p, u16 prog, u16 len)
    {
        PMTInfo_st pmt{};
        pmt.u16ProgInfoLen = len;
        std::memset(pmt.aru8ProgInfo, 0x33, sizeof(pmt.aru8ProgInfo));
        EXPECT_EQ(TSP_AddOneInputDescriptor(prog, &pmt, p), 0u);
        return std::as_const(p->pInputProgram)[prog].u16ProgramInfoDescriptorIndex;
    }
    void Nit(TSParam_st *p, u16 ts, std::vector<u16> tables)
    {
        p->pInputTS[ts].u16NITIndex = tables.front();
        for (size_t k = 0; k < tables.size(); ++k) {
            TSP_InitInputTable(ts, tables[k], p);
            p->pInputTable[tables[k]].u16NextIndex = k + 1 < tables.size() ? tables[k + 1] : TSP_INDEX_NONE;
        }
    }

    std::vector<u16> List(u32 (*walker)(u16, TSParam_st *, IndexList_st *), u16 owner)
    {
        IndexList_st l{};
        EXPECT_EQ(walker(owner, S(), &l), 0u);
        return Items(l);
    }
};

TEST_F(EditInTest, AppendsLinkAtTheEndOfEachList)
{
    Ts(S(), 0, 1);
    Prog(S(), 0, 7);
    Prog(S(), 0, 3);
    EXPECT_EQ(List(TSP_GetInTSProgIndexList, 0), (std::vector<u16>{7, 3}));
    EXPECT_EQ(C().pInputTS[0].u16ProgramNum, 2);
    Pid(S(), 40, PID_TYPE_EMM, 0);
    Pid(S(), 41, PID_TYPE_EMM, 0);
    Pid(S(), 50, PID_TYPE_OTHER, 0);
    EXPECT_EQ(List(TSP_GetInTSEMMPIDIndexList, 0), (std::vector<u16>{40, 41}));
    EXPECT_EQ(List(TSP_GetInTSOtherPIDIndexList, 0), std::vector<u16>{50});

    EXPECT_EQ(TSP_AddProgToInputTS(0, 3, S()), 2054u);  // already last: would loop
    EXPECT_EQ(C().pInputProgram[3].u16NextIndex, 0xFFFF);
    EXPECT_EQ(TSP_AddProgToInputTS(8, 1, S()), 2050u);
    EXPECT_EQ(TSP_AddEMMPIDToInputTS(0, 600, S()), 2050u);
    EXPECT_EQ(TSP_AddOhterPIDToInputTS(0, 1, nullptr), 2050u);
    EXPECT_EQ(Count("ERROR", "TSP", "Input Error:pstParamTS[0x"), 2);
    EXPECT_EQ(Count("ERROR", "TSP", "u16EMMPIDIndex[600]"), 1);
    EXPECT_EQ(Count("ERROR", "TSP", "u16OtherPIDIndex[1]"), 1);
}

TEST_F(EditInTest, DescriptorRecordsOfLongLoops)
{
    Ts(S(), 0, 1);
    Prog(S(), 0, 1);
    Prog(S(), 0, 2);
    const u16 a = LongLoop(S(), 1, 300);
    const u16 b = LongLoop(S(), 2, 2000);  // clamped to the PMT's field
    EXPECT_EQ(List(TSP_GetInTSDescIndexList, 0), (std::vector<u16>{a, b}));
    EXPECT_EQ(C().pInputDescriptor[a].u32DescLength, 300u);
    EXPECT_EQ(C().pInputDescriptor[a].aru8Descriptor[299], 0x33);
    EXPECT_EQ(C().pInputProgram[1].u16ProgramInfoLength, 300);
    EXPECT_EQ(C().pInputProgram[2].u16ProgramInfoLength, 1023);
    EXPECT_EQ(Count("INFO", "TSP", "Desc Added, TS Index[0], Prog Index[1], Desc Index [0], Length[300]"), 1);
    EXPECT_EQ(TSP_AddOneInputDescriptor(1, nullptr, S()), 2050u);

    // The first of two: the TS's first index moves on.
    ASSERT_EQ(TSP_DelInputDescriptor(a, S()), 0u);
    EXPECT_EQ(C().pInputTS[0].u16FirstDescIndex, b);
    EXPECT_EQ(C().pInputProgram[1].u16ProgramInfoDescriptorIndex, 0xFFFF);
    EXPECT_EQ(C().pInputProgram[1].u16ProgramInfoLength, 0);
    EXPECT_TRUE(AllZero(C().pInputDescriptor[a]));
    // The only one: the list is empty.
    ASSERT_EQ(TSP_DelInputDescriptor(b, S()), 0u);
    EXPECT_EQ(C().pInputTS[0].u16DescriptorNum, 0);
    EXPECT_EQ(List(TSP_GetInTSDescIndexList, 0), std::vector<u16>{});
    EXPECT_EQ(TSP_DelInputDescriptor(50, S()), 2050u);
}

TEST_F(EditInTest, UnlinkingAnyMemberKeepsTheRestLinked)
{
    struct Case {
        const char *list;
        u8 role;
        u16 owner;
        u32 (*walker)(u16, TSParam_st *, IndexList_st *);
    };
    // Program 1 holds ES 20 (the ES-level ECM parent); ES lists then start with it.
    for (Case c : {Case{"ES", PID_TYPE_ES, 1, TSP_GetInProgESPIDIndexList},
                   Case{"EMM", PID_TYPE_EMM, 0, TSP_GetInTSEMMPIDIndexList},
                   Case{"PSECM", PID_TYPE_PSECM, 1, TSP_GetInProgPSECMPIDIndexList},
                   Case{"ESECM", PID_TYPE_ESECM, 20, TSP_GetInPIDESECMPIDIndexList},
                   Case{"other", PID_TYPE_OTHER, 0, TSP_GetInTSOtherPIDIndexList}}) {
        for (u16 victim : {10, 11, 12}) {
            const TSInfoInitNum_st defaults{};
            ASSERT_EQ(TSP_InitTSInfo(S(), &defaults), 0u);
            Ts(S(), 0, 1);
            Prog(S(), 0, 1);
            Pid(S(), 20, PID_TYPE_ES, 1);
            for (u16 i : {10, 11, 12}) Pid(S(), i, c.role, c.owner);
            ASSERT_EQ(TSP_DelInputPID(victim, S()), 0u) << c.list << victim;
            std::vector<u16> rest = {10, 11, 12};
            rest.erase(std::find(rest.begin(), rest.end(), victim));
            if (c.role == PID_TYPE_ES) rest.insert(rest.begin(), 20);
            EXPECT_EQ(List(c.walker, c.owner), rest) << c.list << victim;
            EXPECT_TRUE(AllZero(C().pInputPID[victim]));
        }
    }
    for (u16 victim : {10, 11, 12}) {
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(S(), &defaults), 0u);
        Ts(S(), 0, 1);
        for (u16 i : {10, 11, 12}) Prog(S(), 0, i);
        ASSERT_EQ(TSP_DelInputProg(victim, S()), 0u);
        std::vector<u16> rest = {10, 11, 12};
        rest.erase(std::find(rest.begin(), rest.end(), victim));
        EXPECT_EQ(List(TSP_GetInTSProgIndexList, 0), rest) << victim;
        EXPECT_EQ(C().pInputTS[0].u16ProgramNum, 2);
    }
    for (u16 victim : {0, 1, 2}) {
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(S(), &defaults), 0u);
        Ts(S(), 0, 1);
        for (u16 i : {10, 11, 12}) {
            Prog(S(), 0, i);
            EXPECT_EQ(LongLoop(S(), i, 200), i - 10);
        }
        ASSERT_EQ(TSP_DelInputDescriptor(victim, S()), 0u);
        std::vector<u16> rest = {0, 1, 2};
        rest.erase(std::find(rest.begin(), rest.end(), victim));
        EXPECT_EQ(List(TSP_GetInTSDescIndexList, 0), rest) << victim;
        EXPECT_EQ(C().pInputTS[0].u16DescriptorNum, 2);
        EXPECT_EQ(C().pInputProgram[victim + 10].u16ProgramInfoDescriptorIndex, 0xFFFF);
    }
}

TEST_F(EditInTest, PidDeletionsByRole)
{
    Ts(S(), 0, 1);
    Prog(S(), 0, 1);
    Pid(S(), 10, PID_TYPE_ES, 1, 0x100);
    Pid(S(), 11, PID_TYPE_ES, 1, 0x101);
    Pid(S(), 30, PID_TYPE_ESECM, 10);
    Pid(S(), 31, PID_TYPE_ESECM, 10);
    Pid(S(), 40, PID_TYPE_PCR, 1, 0x100);
    ASSERT_EQ(TSP_DelInputPID(10, S()), 0u);
    for (u16 i : {10, 30, 31}) EXPECT_TRUE(AllZero(C().pInputPID[i])) << i;
    EXPECT_EQ(C().pInputProgram[1].u16ESNumber, 1);
    EXPECT_EQ(C().pInputProgram[1].u16FirstESIndex, 11);

    ASSERT_EQ(TSP_DelInputPID(40, S()), 0u);
    EXPECT_EQ(C().pInputProgram[1].u16PCRIndex, 0xFFFF);
    EXPECT_EQ(C().pInputProgram[1].u16PCRPID, 0xFFFF);
    EXPECT_TRUE(AllZero(C().pInputPID[40]));
    EXPECT_EQ(g_n.calls.size(), 0u);  // destinations are not touched

    P().pInputPID[11].u8PIDType = 9;
    EXPECT_EQ(TSP_DelInputPID(11, S()), 2054u);
    EXPECT_EQ(Count("ERROR", "TSP", "unknown pid type:u16InPIDIndex[11],u8PIDType[9]"), 1);
    EXPECT_EQ(C().pInputPID[11].u8Valid, 1);
    P().pInputPID[11].u8PIDType = PID_TYPE_ES;
    P().pInputProgram[1].u16ESNumber = 3;  // longer than its chain
    EXPECT_EQ(TSP_DelInputPID(11, S()), 2054u);
    EXPECT_EQ(C().pInputPID[11].u8Valid, 1);
    EXPECT_EQ(TSP_DelInputPID(600, S()), 2050u);
}

// An owner list longer than its chain: the predecessor cannot be found, the
// failure is logged under the role's own name and nothing is deleted.
TEST_F(EditInTest, APidWhoseOwnerListIsBrokenIsKeptAndTheRoleNamed)
{
    struct Case {
        const char *name;
        u8 role;
        const char *line;
    };
    const Case cases[] = {
        {"ES", PID_TYPE_ES, "TSP_GetPrevPIDIndex Error:u16InPIDIndex[20]"},
        {"program ECM", PID_TYPE_PSECM, "TSP_GetPrevPSECMPIDIndex Error:u16InPIDIndex[20]"},
        {"ES ECM", PID_TYPE_ESECM, "TSP_GetPrevESECMPIDIndex Error:u16InPIDIndex[20]"},
        {"EMM", PID_TYPE_EMM, "TSP_GetPrevPIDIndex Error:u16InPIDIndex[20]"},
        {"other", PID_TYPE_OTHER, "TSP_GetPrevPIDIndex Error:u16InPIDIndex[20]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(S(), &defaults), 0u);
        Clear();
        Ts(S(), 0, 1);
        Prog(S(), 0, 1);
        Pid(S(), 10, PID_TYPE_ES, 1, 0x100);
        const u16 owner = c.role == PID_TYPE_ESECM ? 10 : c.role == PID_TYPE_EMM || c.role == PID_TYPE_OTHER ? 0 : 1;
        Pid(S(), 20, c.role, owner, 0x200);
        // One more member counted than chained.
        switch (c.role) {
        case PID_TYPE_ES: ++P().pInputProgram[1].u16ESNumber; break;
        case PID_TYPE_PSECM: ++P().pInputProgram[1].u16PSECMPIDNumber; break;
        case PID_TYPE_ESECM: ++P().pInputPID[10].u16ESECMPIDNumber; break;
        case PID_TYPE_EMM: ++P().pInputTS[0].u16EMMPIDNumber; break;
        default: ++P().pInputTS[0].u16OtherPIDNum; break;
        }
        EXPECT_EQ(TSP_DelInputPID(20, S()), 2054u);
        EXPECT_EQ(Count("ERROR", "TSP", c.line), 1);
        EXPECT_EQ(C().pInputPID[20].u8Valid, 1);
        EXPECT_EQ(C().pInputPID[20].u16PID, 0x200);
    }
}

TEST_F(EditInTest, ProgramDeletionWithdrawsDestinationsAndItsCamOutput)
{
    Card(6);  // ABS-S CI: CAM 0's output TS is channel 64
    Ts(S(), 0, 1);
    Prog(S(), 0, 1);
    Prog(S(), 0, 2);
    P().pInputProgram[1].u8CAMIndex = 0;
    Pid(S(), 9, PID_TYPE_PCR, 1, 0x20);
    Pid(S(), 10, PID_TYPE_ES, 1);
    Pid(S(), 11, PID_TYPE_ESECM, 10);
    Pid(S(), 12, PID_TYPE_PSECM, 1);
    // The last of each list goes too: a second ES with two ECMs, a second
    // program ECM.
    Pid(S(), 13, PID_TYPE_ES, 1);
    Pid(S(), 14, PID_TYPE_ESECM, 13);
    Pid(S(), 15, PID_TYPE_ESECM, 13);
    Pid(S(), 16, PID_TYPE_PSECM, 1);
    const u16 desc = LongLoop(S(), 1, 250);
    const u16 otherDesc = LongLoop(S(), 2, 189);
    // The CAM's output program made from input program 1.
    u16 camTS = 0;
    ASSERT_EQ(TSP_ConstructNullOutputTS(0, S(), &camTS), 0u);
    OutputProg_st &op = P().pOutputProgram[4];
    op.u8Valid = 1;
    op.u16TSIndex = camTS;
    op.u16ProgramID = 1;
    op.u16NextIndex = op.u16PCRIndex = op.u16FirstESIndex = op.u16FirstPSECMIndex = TSP_INDEX_NONE;
    op.u16ProgramInfoDescriptorIndex = TSP_INDEX_NONE;
    P().pOutputTS[camTS].u16FirstProgIndex = 4;
    P().pOutputTS[camTS].u16ProgramNum = 1;

    Clear();
    ASSERT_EQ(TSP_DelInputProg(1, S()), 0u);
    // Every step succeeded: not one error line.
    EXPECT_EQ(Count("ERROR", "TSP", ""), 0);
    EXPECT_EQ(g_n.calls, std::vector<std::string>{"prog1"});
    EXPECT_TRUE(g_n.allDestEmpty);
    EXPECT_TRUE(AllZero(C().pOutputProgram[4]));
    EXPECT_EQ(C().pOutputTS[camTS].u16ProgramNum, 0);
    for (u16 i : {9, 10, 11, 12, 13, 14, 15, 16}) EXPECT_TRUE(AllZero(C().pInputPID[i])) << i;
    EXPECT_TRUE(AllZero(C().pInputDescriptor[desc]));
    EXPECT_TRUE(AllZero(C().pInputProgram[1]));
    EXPECT_EQ(List(TSP_GetInTSDescIndexList, 0), std::vector<u16>{otherDesc});
    EXPECT_EQ(List(TSP_GetInTSProgIndexList, 0), std::vector<u16>{2});

    // A 100-byte loop is inline: the descriptor list is left alone, even
    // when the program still names a record.
    P().pInputProgram[2].u16ProgramInfoLength = 100;
    ASSERT_EQ(TSP_DelInputProg(2, S()), 0u);
    EXPECT_EQ(C().pInputDescriptor[otherDesc].u8Valid, 1);
    EXPECT_EQ(C().pInputTS[0].u16DescriptorNum, 1);

    // A refused withdrawal stops the deletion with nothing freed.
    Prog(S(), 0, 3);
    g_n.destRc = 0x80F;
    EXPECT_EQ(TSP_DelInputProg(3, S()), 0x80Fu);
    EXPECT_EQ(C().pInputProgram[3].u8Valid, 1);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_ProcessProgDest Error:u16InProgIndex[3],enErrCode[0000080F]"), 1);
}

TEST_F(EditInTest, TSDeletionFreesItsProgramsAndPIDsButNotItsNIT)
{
    Ts(S(), 0, 1);
    Ts(S(), 1, 2);
    Prog(S(), 0, 1);
    Prog(S(), 0, 2);
    Pid(S(), 10, PID_TYPE_ES, 1);
    Pid(S(), 11, PID_TYPE_ES, 2);
    Pid(S(), 12, PID_TYPE_EMM, 0);
    Pid(S(), 13, PID_TYPE_OTHER, 0);
    const u16 desc = LongLoop(S(), 1, 300);
    // A record on the list its program no longer names (left by an edit).
    const u16 orphan = LongLoop(S(), 2, 200);
    P().pInputProgram[2].u16ProgramInfoDescriptorIndex = TSP_INDEX_NONE;
    P().pInputProgram[2].u16ProgramInfoLength = 0;
    Nit(S(), 0, {3, 4});
    Nit(S(), 1, {7});
    Prog(S(), 1, 5);

    ASSERT_EQ(TSP_DelInputTS(0, S()), 0u);
    EXPECT_EQ(g_n.calls, (std::vector<std::string>{"ts0", "prog1", "prog2", "pid12", "pid13"}));
    EXPECT_TRUE(g_n.allDestEmpty);
    EXPECT_TRUE(AllZero(C().pInputTS[0]));
    for (u16 i : {1, 2}) EXPECT_TRUE(AllZero(C().pInputProgram[i]));
    for (u16 i : {10, 11, 12, 13}) EXPECT_TRUE(AllZero(C().pInputPID[i]));
    EXPECT_TRUE(AllZero(C().pInputDescriptor[desc]));
    // Only what a program names goes with it; NIT sections wait for
    // TSP_DelInputNitTable.
    EXPECT_EQ(C().pInputDescriptor[orphan].u8Valid, 1);
    for (u16 i : {3, 4, 7}) EXPECT_EQ(C().pInputTable[i].u8Valid, 1) << i;
    EXPECT_EQ(C().pInputProgram[5].u8Valid, 1);
    EXPECT_EQ(C().pInputTS[1].u16NITIndex, 7);

    ASSERT_EQ(TSP_DelInputNitTable(1, S()), 0u);
    EXPECT_EQ(C().pInputTS[1].u16NITIndex, 0xFFFF);
    EXPECT_TRUE(AllZero(C().pInputTable[7]));
    EXPECT_EQ(TSP_DelInputNitTable(1, S()), 0u);  // empty chain
    EXPECT_EQ(TSP_DelInputTS(8, S()), 2050u);
}

TEST_F(EditInTest, ManualOtherPIDs)
{
    Ts(S(), 0, 5);
    ASSERT_EQ(TSP_AddOneInputOtherPID(0, 0x123, S()), 0u);
    const u16 first = C().pInputTS[0].u16FirstOtherPIDIndex;
    EXPECT_EQ(C().pInputTS[0].u16OtherPIDNum, 1);
    const InputPID_st &p = C().pInputPID[first];
    EXPECT_EQ(p.u8PIDType, PID_TYPE_OTHER);
    EXPECT_EQ(p.u16PID, 0x123);
    EXPECT_EQ(p.u16NewPID, 0x123);
    EXPECT_EQ(p.u8ManualFlag, 1);
    ASSERT_EQ(TSP_AddOneInputOtherPID(0, 0x123, S()), 0u);  // twice: two records
    EXPECT_EQ(C().pInputTS[0].u16OtherPIDNum, 2);
    EXPECT_EQ(Count("INFO", "TSP", "manual add other pid[291],u16InTSIndex[0]"), 2);
    EXPECT_EQ(TSP_AddOneInputOtherPID(0, 0xFFFF, S()), 2050u);

    Pid(S(), 20, PID_TYPE_OTHER, 0, 0x200);  // found by scanning
    EXPECT_EQ(TSP_DelOneInputOtherPID(0, 0x200, S()), 2050u);
    EXPECT_EQ(Count("ERROR", "TSP", "PID 512 can not find in manual other pid in channel 5"), 1);
    EXPECT_EQ(C().pInputPID[20].u8Valid, 1);

    ASSERT_EQ(TSP_DelOneInputOtherPID(0, 0x123, S()), 0u);
    EXPECT_EQ(g_n.calls, std::vector<std::string>{"pid" + std::to_string(first)});
    EXPECT_TRUE(AllZero(C().pInputPID[first]));
    EXPECT_EQ(C().pInputTS[0].u16OtherPIDNum, 2);
    EXPECT_EQ(List(TSP_GetInTSOtherPIDIndexList, 0).back(), 20);

    // A count of 0 hides the list: nothing is found and nothing goes.
    Ts(S(), 1, 6);
    ASSERT_EQ(TSP_AddOneInputOtherPID(1, 0x77, S()), 0u);
    const u16 manual = C().pInputTS[1].u16FirstOtherPIDIndex;
    P().pInputTS[1].u16OtherPIDNum = 0;
    EXPECT_EQ(TSP_DelOneInputOtherPID(1, 0x77, S()), 2050u);
    EXPECT_EQ(C().pInputPID[manual].u8Valid, 1);
    EXPECT_EQ(TSP_DelOneInputOtherPID(8, 0x77, S()), 2050u);
}

class ChannelDeletionTest : public EditInTest {
protected:
    void SetUp() override
    {
        EditInTest::SetUp();
        live_ = TSP_GetTSParamHandle();
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(live_, &defaults), 0u);
        Ts(live_, 2, 3);
        Prog(live_, 2, 1);
    }
    void TearDown() override
    {
        const TSInfoInitNum_st defaults{};
        EXPECT_EQ(TSP_InitTSInfo(live_, &defaults), 0u);
        EditInTest::TearDown();
    }
    // The operations locked inside and released again.
    static bool LockIsFree()
    {
        TSP_MutexLock();
        TSP_MutexUnlock();
        return true;
    }
    TSParam_st *live_ = nullptr;
};

TEST_F(ChannelDeletionTest, NeverScannedChannelTouchesNothing)
{
    EXPECT_EQ(TSP_ClearInputTSByChannel(7), 0u);
    EXPECT_EQ(TSP_DelInputTSByChannel(7), 0u);
    EXPECT_TRUE(g_n.calls.empty());
    EXPECT_EQ(std::as_const(*live_).pInputTS[2].u8Valid, 1);
    EXPECT_TRUE(LockIsFree());
}

TEST_F(ChannelDeletionTest, DelByChannelRewritesAndStores)
{
    ASSERT_EQ(TSP_DelInputTSByChannel(3), 0u);
    EXPECT_EQ(g_n.calls, (std::vector<std::string>{"ts2", "prog1", "flags", "lut", "store"}));
    EXPECT_TRUE(AllZero(std::as_const(*live_).pInputTS[2]));
    EXPECT_TRUE(LockIsFree());

    Ts(live_, 2, 3);
    g_n = Neighbours{};
    g_n.storeRc = 0x123;
    EXPECT_EQ(TSP_DelInputTSByChannel(3), 0x123u);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_StoreTSConfiguration Error,enErrCode[00000123]"), 1);
    EXPECT_TRUE(LockIsFree());
}

// The real store runs under the lock the deletion holds: it must not take it
// again, or the card hangs.
TEST_F(ChannelDeletionTest, DelByChannelStoresWithTheRealStoreWithoutDeadlock)
{
    TSPEditInOps_st ops = TSP_GetEditInOps();
    ops.StoreTSConfiguration = TSP_StoreTSConfiguration;
    TSP_SetEditInOps(ops);
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto rc = std::make_shared<std::atomic<u32>>(0xFFFFFFFF);
    std::thread([done, rc] {
        rc->store(TSP_DelInputTSByChannel(3));
        done->store(true);
    }).detach();
    for (int i = 0; i < 200 && !done->load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(done->load()) << "the deletion did not return: it holds the model lock into the store";
    EXPECT_EQ(rc->load(), 0u);
    EXPECT_TRUE(std::filesystem::exists(Path_Resolve("/ombrix_data/ts.config")));
    EXPECT_TRUE(LockIsFree());
}

TEST_F(ChannelDeletionTest, ClearGoesOnPastAFailedSlotAndStores)
{
    const u8 own = Status_GetSlotID();
    ASSERT_NE(own, 3);
    ASSERT_NE(own, 5);
    g_n.mask = (1u << own) | (1u << 3) | (1u << 5) | (1u << 20);  // slot 20 does not exist
    g_n.sendRc3 = 1539;
    EXPECT_EQ(TSP_ClearInputTSByChannel(3), 1539u);
    EXPECT_EQ(g_n.sentTo, (std::vector<u8>{3, 5}));
    const auto has = [](const char *c) { return std::count(g_n.calls.begin(), g_n.calls.end(), c) == 1; };
    EXPECT_TRUE(has("mux"));
    EXPECT_TRUE(has("send5:271"));
    EXPECT_TRUE(has("flags") && has("lut") && has("eit") && has("store"));
    EXPECT_EQ(g_n.calls.back(), "store");
    EXPECT_EQ(Count("ERROR", "TSP", "IPComm_SendCmd2Slot error,enErrCode[1539]"), 1);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_MuxProcess Error"), 0);  // its own mux succeeded
    EXPECT_TRUE(AllZero(std::as_const(*live_).pInputTS[2]));
    EXPECT_TRUE(LockIsFree());

    // Without failures it is 0; a failing store alone is returned.
    Ts(live_, 2, 3);
    g_n = Neighbours{};
    g_n.storeRc = 0x55;
    EXPECT_EQ(TSP_ClearInputTSByChannel(3), 0x55u);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_StoreTSConfiguration return error"), 1);
    Ts(live_, 2, 3);
    g_n = Neighbours{};
    EXPECT_EQ(TSP_ClearInputTSByChannel(3), 0u);
}

} // namespace

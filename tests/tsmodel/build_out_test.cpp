// Local build of a CAM's output TS: the copy of a program with its PIDs, the
// service ID and PID choices against what the output TS carries, and the
// clean-up of a build that fails.
#include "tsm_fixture.h"

#include "tsmodel/build_out.h"
#include "tsmodel/edit_out.h"
#include "tsmodel/lists_out.h"

#include <cstring>
#include <string>
#include <vector>

using tsmtest::StoreTest;

namespace {

// Fixture that writes the input side of a store by hand and lets the builder under test fill the
// output side. Prog, ES, ESECM, PSECM and EMM each take the next free slot and link it by index
// into the list of its owner, so the order of calls in a test is the order in which the builder
// meets the elements. The remaining helpers read the output records back.
class BuildTest : public StoreTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first because Fresh initialises the store that S() and P() hand
        // out.
        StoreTest::SetUp();
        Fresh(0, 0);
    }

    // Fresh arrays (0 = default count), input TS 0 on channel 0 and 1 on
    // channel 1, an empty output TS.
    void Fresh(u32 inPids, u32 outPids)
    {
        const TSInfoInitNum_st counts{0, 0, inPids, 0, 0, 0, 0, outPids, 0, 0};
        ASSERT_EQ(TSP_InitTSInfo(S(), &counts), 0u);
        // The arrays start again here, so both slot counters must go back to 0 with them. A test
        // that calls Fresh a second time gets input program 0 and input PID 0 again.
        nextProg_ = nextPid_ = 0;
        for (u16 ts : {0, 1}) {
            InputTS_st &t = P().pInputTS[ts];
            t.u8Valid = 1;
            t.u16Channel = ts;
            t.u16Index = ts;
            // An empty list needs the explicit end marker: 0 is a valid slot index and would name
            // the first record.
            t.u16FirstProgIndex = t.u16FirstEMMPIDIndex = t.u16FirstOtherPIDIndex = TSP_INDEX_NONE;
        }
        ASSERT_EQ(TSP_ConstructNullOutputTS(0, S(), &out_), 0u);
    }

    // An input program of channel ts as the scan leaves it (new values = own).
    u16 Prog(u16 ts, u16 sid, u16 pmt, u16 pcr = 8191)
    {
        const u16 i = nextProg_++;
        InputProg_st &p = P().pInputProgram[i];
        // Clears the whole slot first, so every field not set below is zero, including the list
        // counts that Append relies on.
        p = InputProg_st{};
        p.u8Valid = 1;
        p.u16Channel = ts;
        p.u16Index = i;
        p.u16TSIndex = ts;
        p.u16NextIndex = p.u16FirstESIndex = p.u16FirstPSECMIndex = p.u16PCRIndex = TSP_INDEX_NONE;
        p.u16ProgramInfoDescriptorIndex = p.u16SDTInfoDescriptorIndex = TSP_INDEX_NONE;
        p.u16ServiceID = p.u16NewServiceID = sid;
        p.u16PMTPID = p.u16NewPMTPID = pmt;
        p.u16PCRPID = p.u16NewPCRPID = pcr;
        // The PCR gets a PID record of its own even when an ES with the same PID follows, so a
        // program with its PCR on the video has two input records for one PID. With 8191 or above
        // no record is made and the index keeps the end marker.
        if (pcr < 8191) P().pInputProgram[i].u16PCRIndex = NewPID(PID_TYPE_PCR, ts, i, pcr);
        return i;
    }
    u16 ES(u16 prog, u16 pid)
    {
        InputProg_st &p = P().pInputProgram[prog];
        const u16 i = NewPID(PID_TYPE_ES, p.u16Channel, prog, pid);
        // Count and head are passed by reference, so Append updates them in the program record
        // itself.
        Append(p.u16ESNumber, p.u16FirstESIndex, i);
        return i;
    }
    // An ECM of one stream hangs on the ES record, not on the program, and points back to it
    // through its parent index. The channel and program are taken from the ES, so the ES must
    // exist first.
    u16 ESECM(u16 es, u16 pid)
    {
        InputPID_st &e = P().pInputPID[es];
        const u16 i = NewPID(PID_TYPE_ESECM, e.u16Channel, e.u16ProgIndex, pid);
        P().pInputPID[i].u16ParentPIDIndex = es;
        Append(e.u16ESECMPIDNumber, e.u16FirstESECMIndex, i);
        return i;
    }
    u16 PSECM(u16 prog, u16 pid)
    {
        InputProg_st &p = P().pInputProgram[prog];
        const u16 i = NewPID(PID_TYPE_PSECM, p.u16Channel, prog, pid);
        Append(p.u16PSECMPIDNumber, p.u16FirstPSECMIndex, i);
        return i;
    }
    // An EMM belongs to no program: its program index is the end marker and it is chained on the
    // input TS, with the CA system kept in its own record.
    u16 EMM(u16 ts, u16 pid, u16 cas)
    {
        const u16 i = NewPID(PID_TYPE_EMM, ts, TSP_INDEX_NONE, pid);
        P().pInputPID[i].u16CASID = cas;
        InputTS_st &t = P().pInputTS[ts];
        Append(t.u16EMMPIDNumber, t.u16FirstEMMPIDIndex, i);
        return i;
    }

    const OutputTS_st &OutTS() { return std::as_const(P().pOutputTS)[out_]; }
    const OutputProg_st &OutProg(u16 inProg)
    {
        u16 op = TSP_INDEX_NONE;
        // Translates an input program index into the output slot made from it. EXPECT_EQ does not
        // stop the test, so when no slot is found the next line falls back to slot 0 to keep the
        // returned reference inside the array.
        EXPECT_EQ(TSP_GetOutputProgIndexBySrcProgIndex(inProg, out_, S(), &op), 0u);
        return std::as_const(P().pOutputProgram)[op == TSP_INDEX_NONE ? 0 : op];
    }
    const OutputPID_st &OutPID(u32 i) { return std::as_const(P().pOutputPID)[i]; }
    // Gives output PID indices in list order, not PID values; callers pass them to OutPID.
    std::vector<u16> OutES(const OutputProg_st &prog)
    {
        IndexList_st l{};
        EXPECT_EQ(TSP_GetOutProgESPIDIndexList(prog.u16Index, S(), &l), 0u);
        return Items(l);
    }
    template <typename T>
    static u32 Valid(const TSPArray<T> &a, u32 n)
    {
        u32 k = 0;
        for (u32 i = 0; i < n; ++i) k += a[i].u8Valid == 1 ? 1 : 0;
        return k;
    }
    // Programs, PIDs and descriptors in use on the output side. The output TS itself is not
    // counted, so a TS with nothing added gives 0, and equal totals before and after a call show
    // that no record was left over.
    u32 ValidOut()
    {
        const TSParam_st &c = P();
        return Valid(c.pOutputProgram, c.u32OutputProgramNumber) + Valid(c.pOutputPID, c.u32OutputPIDNumber) +
               Valid(c.pOutputDescriptor, c.u32OutputDescriptorNumber);
    }

    u16 out_ = 0;

private:
    u16 NewPID(u8 role, u16 channel, u16 prog, u16 pid)
    {
        const u16 i = nextPid_++;
        InputPID_st &r = P().pInputPID[i];
        r = InputPID_st{};
        r.u8Valid = 1;
        r.u8PIDType = role;
        r.u16Channel = channel;
        // Fresh gives input TS n the channel n, so the channel number also serves as the TS index.
        r.u16TSIndex = channel;
        r.u16Index = i;
        r.u16ProgIndex = prog;
        r.u16NextIndex = r.u16FirstESECMIndex = r.u16ParentPIDIndex = TSP_INDEX_NONE;
        // The new PID starts equal to the own PID; a test can tell a reassigned PID by the two
        // differing.
        r.u16PID = r.u16NewPID = pid;
        return i;
    }
    // Adds record i at the tail. The count decides whether the list is empty, so the head is not
    // read while it is 0. With 3 records the loop takes 2 steps from the head and stops on the
    // last one. The new record already ends the list, since NewPID set its next index to the end
    // marker.
    void Append(u16 &count, u16 &first, u16 i)
    {
        if (count == 0) {
            first = i;
        } else {
            u16 last = first;
            for (u16 k = 1; k < count; ++k) last = P().pInputPID[last].u16NextIndex;
            P().pInputPID[last].u16NextIndex = i;
        }
        ++count;
    }

    u16 nextProg_ = 0, nextPid_ = 0;
};

} // namespace

TEST_F(BuildTest, ProgramIsCopiedWithItsPIDs)
{
    // Sets up one program with every kind of element: PCR and video on 0x200, audio on 0x201 with
    // its ECM on 0x300, and a program-level ECM on 0x301. Nothing else is in the output TS, so all
    // PIDs and the service ID must come through unchanged.
    const u16 a = Prog(0, 7, 0x100, 0x200);
    InputProg_st &in = P().pInputProgram[a];
    std::memcpy(in.arServiceName, "News", 4);
    in.u8ServiceNameLen = 200;  // from a peer: longer than the field
    in.u8ServiceType = 1;
    in.u8RunningStatus = 4;
    in.u8FreeCAMode = 1;
    in.u8EITScheduleFlag = 1;
    in.u8EITPFFlag = 1;
    in.u16MajorChannel = 3;
    const u16 video = ES(a, 0x200);  // carries the PCR
    const u16 audio = ES(a, 0x201);
    P().pInputPID[audio].u16ESInfoLength = 300;
    const u16 ecm = ESECM(audio, 0x300);
    const u16 psecm = PSECM(a, 0x301);

    ASSERT_EQ(TSP_ConstructOutputTSByAddProg(a, out_, S()), 0u);
    EXPECT_EQ(OutTS().u16ProgramNum, 1);
    const OutputProg_st &o = OutProg(a);
    EXPECT_EQ(o.u16ServiceID, 7);
    EXPECT_EQ(o.u16PMTPID, 0x100);
    EXPECT_EQ(o.u16PCRPID, 0x200);
    EXPECT_EQ(o.u16ProgramID, a);
    EXPECT_EQ(o.u16TSIndex, out_);
    EXPECT_EQ(o.u16ChannelID, OutTS().u16Channel);
    // The claimed length of 200 is cut to 32 in the copy.
    EXPECT_EQ(o.u8ServiceNameLen, 32);
    EXPECT_EQ(std::memcmp(o.arServiceName, "News", 4), 0);
    EXPECT_EQ((std::vector<u8>{o.u8ServiceType, o.u8RunningStatus, o.u8FreeCAMode, o.u8EITScheduleFlag, o.u8EITPFFlag}),
              (std::vector<u8>{1, 4, 1, 1, 1}));
    EXPECT_EQ(o.u16MajorChannel, 3);
    // No descriptor record was given for either loop, so both output indices stay at the end
    // marker.
    EXPECT_EQ(o.u16SDTInfoDescriptorIndex, 0xFFFF);
    EXPECT_EQ(o.u16ProgramInfoDescriptorIndex, 0xFFFF);

    // The PCR on the video PID: one output PID for both.
    ASSERT_LT(o.u16PCRIndex, P().u32OutputPIDNumber);
    EXPECT_EQ(OutPID(o.u16PCRIndex).u8PIDType, PID_TYPE_PCR);
    EXPECT_EQ(OutPID(o.u16PCRIndex).u16PID, 0x200);
    const auto es = OutES(o);
    ASSERT_EQ(es.size(), 2u);
    EXPECT_EQ(OutPID(es[0]).u16PID, 0x200);
    // u16PIDID holds the index of the input record the output PID was made from, which ties the
    // copy to its source even when the PID changes.
    EXPECT_EQ(OutPID(es[0]).u16PIDID, video);
    // The claimed 300 bytes of ES info come out as 188.
    EXPECT_EQ(OutPID(es[1]).u16ESInfoLength, 188);
    ASSERT_EQ(OutPID(es[1]).u16ESECMPIDNumber, 1);
    const OutputPID_st &oecm = OutPID(OutPID(es[1]).u16FirstESECMIndex);
    EXPECT_EQ(oecm.u8PIDType, PID_TYPE_ESECM);
    EXPECT_EQ(oecm.u16ParentPIDIndex, es[1]);
    EXPECT_EQ(oecm.u16PID, 0x300);
    // Links in the copy must use output indices: the parent is the output ES and the program index
    // is the output slot.
    EXPECT_EQ(oecm.u32ProgIndex, o.u16Index);
    ASSERT_EQ(o.u16PSECMPIDNumber, 1);
    EXPECT_EQ(OutPID(o.u16FirstPSECMIndex).u16PIDID, psecm);
    EXPECT_EQ(P().pInputPID[ecm].u16NewPID, 0x300);

    // Adding it again changes nothing.
    const u32 before = ValidOut();
    // A repeated add returns 0 although it logs an error, so callers can't tell it from a first
    // add by the return code. The totals show that no second copy was made.
    ASSERT_EQ(TSP_ConstructOutputTSByAddProg(a, out_, S()), 0u);
    EXPECT_EQ(Count("ERROR", "TSP", "already exists"), 1);
    EXPECT_EQ(ValidOut(), before);
    EXPECT_EQ(OutTS().u16ProgramNum, 1);
}

TEST_F(BuildTest, ClashesWithAnotherChannelTakeNewValues)
{
    // Programs a and b come from different channels with the same service ID, PMT PID and video
    // PID, so everything in b has to move. The order of the three adds matters: the first keeps
    // its values and later ones give way.
    const u16 a = Prog(0, 1, 0x100);
    const u16 aes = ES(a, 0x200);
    const u16 b = Prog(1, 1, 0x100, 0x200);  // PCR on its video, which clashes with a's
    const u16 bes = ES(b, 0x200);
    const u16 c = Prog(1, 2, 0x100);  // same channel as b: shares b's PMT
    ASSERT_EQ(TSP_ConstructOutputTSByAddProg(a, out_, S()), 0u);
    ASSERT_EQ(TSP_ConstructOutputTSByAddProg(b, out_, S()), 0u);
    ASSERT_EQ(TSP_ConstructOutputTSByAddProg(c, out_, S()), 0u);

    EXPECT_EQ(OutProg(a).u16PMTPID, 0x100);
    EXPECT_EQ(OutPID(OutES(OutProg(a))[0]).u16PID, 0x200);
    const OutputProg_st &ob = OutProg(b);
    // Service ID 1 is held by a, so b gets 2, while u16SrcServiceID keeps the original 1.
    EXPECT_EQ(ob.u16ServiceID, 2);
    EXPECT_EQ(ob.u16SrcServiceID, 1);
    EXPECT_EQ(ob.u16PMTPID, 0x33);
    EXPECT_EQ(ob.u16SrcPMTPID, 0x100);
    // After the PMT took 0x33, the PCR on 0x200 gets 0x34. The video has the same source PID on
    // the same channel, so it follows to 0x34 instead of taking 0x35.
    EXPECT_EQ(ob.u16PCRPID, 0x34);
    EXPECT_EQ(OutPID(ob.u16PCRIndex).u16PID, 0x34);
    EXPECT_EQ(OutPID(OutES(ob)[0]).u16PID, 0x34);
    EXPECT_EQ(OutPID(OutES(ob)[0]).u16SrcPID, 0x200);
    // The choices are also written back to the input records of b, while those of a keep their own
    // PIDs.
    EXPECT_EQ(P().pInputProgram[b].u16NewPMTPID, 0x33);
    EXPECT_EQ(P().pInputPID[bes].u16NewPID, 0x34);
    EXPECT_EQ(P().pInputPID[aes].u16NewPID, 0x200);
    // c asks for service ID 2, which b has just taken, so it moves to 3. Its PMT PID 0x100 on
    // channel 1 is already mapped to 0x33 and is shared.
    EXPECT_EQ(OutProg(c).u16ServiceID, 3);
    EXPECT_EQ(OutProg(c).u16PMTPID, 0x33);
    EXPECT_EQ(OutTS().u16ProgramNum, 3);
}

// Every element of a program is checked against one table in a fixed order:
// PMT, PCR, each ES (its ECMs first, then itself), then every program-level
// ECM, the last one too.
TEST_F(BuildTest, EveryElementOfAClashingProgramTakesTheNextFreePIDInOrder)
{
    const u16 a = Prog(0, 1, 0x100);
    ESECM(ES(a, 0x200), 0x300);
    PSECM(a, 0x301);
    PSECM(a, 0x302);
    PSECM(a, 0x303);
    // Service ID 2 is free, so only the PIDs clash here.
    const u16 b = Prog(1, 2, 0x100);
    const u16 bes = ES(b, 0x200);
    const u16 becm = ESECM(bes, 0x300);
    const u16 b1 = PSECM(b, 0x301);
    const u16 b2 = PSECM(b, 0x302);
    const u16 b3 = PSECM(b, 0x303);
    const u16 b4 = PSECM(b, 0x304);  // no clash: keeps its PID
    ASSERT_EQ(TSP_ConstructOutputTSByAddProg(a, out_, S()), 0u);
    ASSERT_EQ(TSP_ConstructOutputTSByAddProg(b, out_, S()), 0u);

    EXPECT_EQ(P().pInputProgram[b].u16NewPMTPID, 0x33);
    struct Row {
        u16 in;
        u16 pid;
    };
    // With 0x33 gone to the PMT and no PCR, the ES's ECM takes 0x34 before the ES takes 0x35, and
    // the program-level ECMs follow from 0x36. Swapping any two checks in the builder would change
    // these numbers.
    for (const Row &r : {Row{becm, 0x34}, Row{bes, 0x35}, Row{b1, 0x36}, Row{b2, 0x37}, Row{b3, 0x38}, Row{b4, 0x304}})
        EXPECT_EQ(P().pInputPID[r.in].u16NewPID, r.pid) << "input PID " << r.in;
    const OutputProg_st &ob = OutProg(b);
    ASSERT_EQ(ob.u16PSECMPIDNumber, 4);
    std::vector<u16> ecms;
    // The walk ends at the first index that is no valid slot, which includes the end marker.
    for (u32 k = ob.u16FirstPSECMIndex; k < P().u32OutputPIDNumber; k = OutPID(k).u32NextIndex)
        ecms.push_back(OutPID(k).u16PID);
    EXPECT_EQ(ecms, (std::vector<u16>{0x36, 0x37, 0x38, 0x304}));
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_CheckPIDConflict Error"), 0) << "every choice succeeded";
}

TEST_F(BuildTest, ProgramWithoutPCRKeeps8191)
{
    // 0xFFFF is what an older PCR deletion left in a stored model.
    for (const u16 pcr : {u16{8191}, u16{0xFFFF}}) {
        Fresh(0, 0);
        const u16 a = Prog(0, 1, 0x100);
        // Only the PID fields are changed; the PCR index stays at the end marker, so the program
        // has no PCR record in either pass.
        P().pInputProgram[a].u16PCRPID = P().pInputProgram[a].u16NewPCRPID = pcr;
        ES(a, 0x200);
        ASSERT_EQ(TSP_ConstructOutputTSByAddProg(a, out_, S()), 0u) << pcr;
        const OutputProg_st &o = OutProg(a);
        EXPECT_EQ(o.u16PCRPID, 8191) << pcr;
        EXPECT_EQ(o.u16SrcPCRPID, 8191) << pcr;
        EXPECT_EQ(o.u16PCRIndex, 0xFFFF) << pcr;
        // The input record is normalised too: 0xFFFF becomes 8191 there as well as in the output.
        EXPECT_EQ(P().pInputProgram[a].u16NewPCRPID, 8191) << pcr;
    }
}

TEST_F(BuildTest, FullPIDSpaceGivesNoFreePID)
{
    // 0x33..8190 taken by channel 0: 28 programs, PMTs below 0x33.
    Fresh(8400, 8400);
    // The range 0x33 to 8190 holds 8140 PIDs. 27 programs with 291 streams each cover 7857 and the
    // 28th takes the remaining 283. The PMT PIDs run from 0x10 to 0x2B, so they use up none of the
    // range.
    u16 pid = 0x33;
    for (u16 k = 0; k < 28; ++k) {
        const u16 p = Prog(0, static_cast<u16>(k + 1), static_cast<u16>(0x10 + k));
        for (u16 e = 0; e < 291 && pid <= 8190; ++e) ES(p, pid++);
        ASSERT_EQ(TSP_ConstructOutputTSByAddProg(p, out_, S()), 0u);
    }
    // Guards the premise: if the loops left a PID over, the failure expected below would not
    // occur.
    ASSERT_EQ(pid, 8191);
    const u32 before = ValidOut();
    // Its PMT PID 0x10 is in use by the first program from channel 0, so a new PID is needed and
    // there is none.
    const u16 late = Prog(1, 100, 0x10);
    Clear();
    EXPECT_EQ(TSP_ConstructOutputTSByAddProg(late, out_, S()), 2054u);
    EXPECT_EQ(Count("ERROR", "TSP", "No free PID"), 1);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_CheckPIDConflict Error:enErrCode[806]"), 1) << "the PMT wrapper's line";
    EXPECT_EQ(OutTS().u16ProgramNum, 28);
    EXPECT_EQ(ValidOut(), before);

    // 0x40 is taken by a stream of channel 0, so the EMM from channel 1 needs a new PID too and
    // fails in the same way.
    const u16 emm = EMM(1, 0x40, 5);
    EXPECT_EQ(TSP_ConstructOutputTSByAddPID(PID_TYPE_EMM, emm, out_, S()), 2054u);
    EXPECT_EQ(OutTS().u16EMMPIDNumber, 0);
}

// 8190 is the last PID handed out on a clash.
TEST_F(BuildTest, TheLastPIDHandedOutIs8190)
{
    Fresh(8400, 8400);
    // Same filling as in the test above but one PID shorter, so that 8190 alone is free.
    u16 pid = 0x33;
    for (u16 k = 0; k < 28; ++k) {
        const u16 p = Prog(0, static_cast<u16>(k + 1), static_cast<u16>(0x10 + k));
        for (u16 e = 0; e < 291 && pid <= 8189; ++e) ES(p, pid++);
        ASSERT_EQ(TSP_ConstructOutputTSByAddProg(p, out_, S()), 0u);
    }
    ASSERT_EQ(pid, 8190);
    const u16 late = Prog(1, 100, 0x10);  // its PMT PID clashes
    ASSERT_EQ(TSP_ConstructOutputTSByAddProg(late, out_, S()), 0u);
    EXPECT_EQ(OutProg(late).u16PMTPID, 8190);
    EXPECT_EQ(OutProg(late).u16SrcPMTPID, 0x10);
}

TEST_F(BuildTest, EMMsShareOnlyTheirOwnStream)
{
    const u16 a = Prog(1, 1, 0x100);
    ES(a, 0x500);
    ASSERT_EQ(TSP_ConstructOutputTSByAddProg(a, out_, S()), 0u);
    const u16 e1 = EMM(0, 0x600, 0x100);
    ASSERT_EQ(TSP_ConstructOutputTSByAddPID(PID_TYPE_EMM, e1, out_, S()), 0u);
    // The same EMM PID under another CA system: accepted, left as it was.
    const u16 e2 = EMM(0, 0x600, 0x200);
    // A marker value that differs from the own PID, to show whether the builder writes this field.
    P().pInputPID[e2].u16NewPID = 0x777;
    ASSERT_EQ(TSP_ConstructOutputTSByAddPID(PID_TYPE_EMM, e2, out_, S()), 0u);
    EXPECT_EQ(P().pInputPID[e2].u16NewPID, 0x777);
    EXPECT_EQ(OutTS().u16EMMPIDNumber, 2);

    // e3 clashes with a's ES and moves to 0x33; e4's own PID is 0x33: a
    // different stream, so it must not join e3.
    const u16 e3 = EMM(0, 0x500, 0x300);
    ASSERT_EQ(TSP_ConstructOutputTSByAddPID(PID_TYPE_EMM, e3, out_, S()), 0u);
    EXPECT_EQ(P().pInputPID[e3].u16NewPID, 0x33);
    const u16 e4 = EMM(0, 0x33, 0x400);
    ASSERT_EQ(TSP_ConstructOutputTSByAddPID(PID_TYPE_EMM, e4, out_, S()), 0u);
    // 0x33 is occupied by the moved e3. Matching has to compare source PIDs, 0x500 against 0x33,
    // and not the PID now in use.
    EXPECT_EQ(P().pInputPID[e4].u16NewPID, 0x34);
    IndexList_st l{};
    ASSERT_EQ(TSP_GetOutTSEMMPIDIndexList(out_, S(), &l), 0u);
    ASSERT_EQ(l.u16IndexListNum, 4);
    EXPECT_EQ(OutPID(l.aru16Index[3]).u16PID, 0x34);
    // The field has 32 bits but holds the 16-bit end marker, so it is 0xFFFF and not 0xFFFFFFFF.
    EXPECT_EQ(OutPID(l.aru16Index[3]).u32ProgIndex, 0xFFFFu);
    EXPECT_EQ(OutPID(l.aru16Index[3]).u16ProgramID, 0xFFFF);
}

TEST_F(BuildTest, BadArgumentsAreRefused)
{
    const u16 a = Prog(0, 1, 0x100);
    const u16 es = ES(a, 0x200);
    struct Case {
        u32 got;
        const char *what;
    };
    // All calls run while the list is being built, before the first comparison, so the log count
    // after the loop covers every case.
    for (const Case &k : {Case{TSP_AddPID2OutputProg(PID_TYPE_EMM, es, 0, S()), "role 4 on a program"},
                          Case{TSP_AddPID2OutputTS(PID_TYPE_ES, es, out_, S()), "role 3 on a TS"},
                          Case{TSP_ConstructOutputTSByAddProg(a, 128, S()), "TS out of range"},
                          Case{TSP_ConstructOutputTSByAddProg(100, out_, S()), "program out of range"},
                          Case{TSP_ConstructOutputTSByAddPID(PID_TYPE_EMM, 600, out_, S()), "PID out of range"},
                          Case{TSP_CheckPIDConflict(PID_TYPE_ES, es, S(), nullptr), "no table"},
                          Case{TSP_CheckOtherPIDConflict(600, S(), nullptr), "other wrapper"}})
        EXPECT_EQ(k.got, 2050u) << k.what;
    EXPECT_EQ(Count("ERROR", "TSP", "u16InOhterPIDIndex[600]"), 1);
    EXPECT_EQ(ValidOut(), 0u);
}

// Every role wrapper refuses a missing store or table and an index past its
// slots with its own input-error line (2050); the last slot gets through to
// the conflict check.
TEST_F(BuildTest, RoleWrappersCheckTheirArguments)
{
    using Wrapper = u32 (*)(u16, TSParam_st *, PIDUseInfo_st *);
    struct Row {
        Wrapper fn;
        bool program;  // bounded by the input program slots, else the PID slots
        // The name as the log prints it in front of the bracketed index, for example
        // u16InESIndex[5]; it tells which wrapper wrote the line.
        const char *indexName;
    };
    const Row rows[] = {
        {TSP_CheckPMTPIDConflict, true, "u16InProgIndex"},   {TSP_CheckPCRPIDConflict, true, "u16InProgIndex"},
        {TSP_CheckESPIDConflict, false, "u16InESIndex"},     {TSP_CheckESECMPIDConflict, false, "u16InECMIndex"},
        {TSP_CheckPSECMPIDConflict, false, "u16InECMIndex"}, {TSP_CheckEMMPIDConflict, false, "u16InEMMIndex"},
        {TSP_CheckOtherPIDConflict, false, "u16InOhterPIDIndex"},
    };
    std::vector<PIDUseInfo_st> table(TSP_PID_USE_ENTRIES);
    for (const Row &r : rows) {
        const u32 slots = r.program ? S()->u32InputProgramNumber.load() : S()->u32InputPIDNumber.load();
        // With at least two slots the last index differs from the 0 used in the missing-store
        // case.
        ASSERT_GT(slots, 1u);
        const u16 last = static_cast<u16>(slots - 1);
        const std::string past = std::string(r.indexName) + "[" + std::to_string(slots) + "]";
        const std::string atLast = std::string(r.indexName) + "[" + std::to_string(last) + "]";
        Clear();
        EXPECT_EQ(r.fn(last, S(), nullptr), 2050u) << r.indexName << " no table";
        EXPECT_EQ(Count("ERROR", "TSP", atLast), 1) << r.indexName << " no table: the wrapper's own line";
        // The refusal must come from the wrapper itself, before it hands over to the common check,
        // whose failure would add this line.
        EXPECT_EQ(Count("ERROR", "TSP", "TSP_CheckPIDConflict Error"), 0) << r.indexName;
        Clear();
        EXPECT_EQ(r.fn(0, nullptr, table.data()), 2050u) << r.indexName << " no store";
        EXPECT_EQ(Count("ERROR", "TSP", std::string(r.indexName) + "[0]"), 1) << r.indexName << " no store";
        Clear();
        EXPECT_EQ(r.fn(static_cast<u16>(slots), S(), table.data()), 2050u) << r.indexName << " past the last slot";
        EXPECT_EQ(Count("ERROR", "TSP", past), 1) << r.indexName << " past the last slot";
        Clear();
        // The return value is left unchecked because no record was set up in that slot; what
        // counts is that the index passes the range check.
        r.fn(last, S(), table.data());
        EXPECT_EQ(Count("ERROR", "TSP", atLast), 0) << r.indexName << " the last slot is no input error";
    }
}

TEST_F(BuildTest, LongProgramInfoGoesToADescriptorRecord)
{
    const u16 a = Prog(0, 1, 0x100);
    InputDesc_st &d = P().pInputDescriptor[3];
    d.u8Valid = 1;
    d.u16Index = 3;
    d.u32DescLength = 300;
    // The bytes wrap at 256, so byte 299 is 43. Comparing it later shows that the copy reaches the
    // end of the 300 bytes.
    for (u32 i = 0; i < 300; ++i) d.aru8Descriptor[i] = static_cast<u8>(i);
    P().pInputProgram[a].u16ProgramInfoLength = 300;
    P().pInputProgram[a].u16ProgramInfoDescriptorIndex = 3;
    const u16 b = Prog(0, 2, 0x101);
    P().pInputProgram[b].u16ProgramInfoLength = 400;  // its record is missing

    ASSERT_EQ(TSP_ConstructOutputTSByAddProg(a, out_, S()), 0u);
    ASSERT_EQ(TSP_ConstructOutputTSByAddProg(b, out_, S()), 0u);
    const OutputProg_st &oa = OutProg(a);
    ASSERT_LT(oa.u16ProgramInfoDescriptorIndex, P().u32OutputDescriptorNumber);
    const InputDesc_st &od = std::as_const(P().pOutputDescriptor)[oa.u16ProgramInfoDescriptorIndex];
    EXPECT_EQ(od.u32DescLength, 300u);
    EXPECT_EQ(od.aru8Descriptor[299], static_cast<u8>(299));
    EXPECT_EQ(OutTS().u16DescriptorNum, 1);
    // The missing record costs b its program info but not its place: the error is logged once, the
    // index stays at the end marker and both programs are in the TS.
    EXPECT_EQ(OutProg(b).u16ProgramInfoDescriptorIndex, 0xFFFF);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_AddDesc2OutputTS Error"), 1);
    EXPECT_EQ(OutTS().u16ProgramNum, 2);
}

TEST_F(BuildTest, FailedCopyLeavesNoRecordBehind)
{
    // The program has a PCR, an ES with an ECM, a program-level ECM and a descriptor, so the
    // clean-up has records of each of these kinds to deal with.
    const u16 a = Prog(0, 1, 0x100, 0x200);
    ESECM(ES(a, 0x200), 0x300);
    PSECM(a, 0x301);
    InputDesc_st &d = P().pInputDescriptor[0];
    d.u8Valid = 1;
    d.u32DescLength = 200;
    P().pInputProgram[a].u16ProgramInfoLength = 200;
    P().pInputProgram[a].u16ProgramInfoDescriptorIndex = 0;
    // The TS's program list is broken: the append point cannot be found.
    P().pOutputTS[out_].u16ProgramNum = 1;

    EXPECT_EQ(TSP_AddProg2OutputTS(a, out_, S()), 2054u);
    EXPECT_EQ(ValidOut(), 0u);
    // Freeing the record is not enough: the TS must also show no descriptor, in its count and in
    // its list head.
    EXPECT_EQ(OutTS().u16DescriptorNum, 0);
    EXPECT_EQ(OutTS().u16FirstDescIndex, 0xFFFF);
}

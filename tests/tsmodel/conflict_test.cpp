// Output conflict resolution: service IDs, PID resolution with its order and
// same-source sharing, the web's PID check and the ATSC channel pairs.
#include "conflict_oracle.h"
#include "tsm_fixture.h"

#include "tsmodel/conflict.h"
#include "tsmodel/lists_out.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

using tsmtest::StoreTest;

namespace {

// Routing's walkers are not built yet; the output walkers of the model
// follow the same lists and stand in for them here.
const TSPConflictOps_st kModelWalkers{TSP_GetOutTSProgIndexList, TSP_GetOutTSEMMPIDIndexList,
                                      TSP_GetOutTSOtherPIDIndexList, TSP_GetOutPIDESECMPIDIndexList};

class ConflictTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        saved_ = TSP_GetConflictOps();
        TSP_SetConflictOps(kModelWalkers);
        TS(0);
    }
    void TearDown() override
    {
        TSP_SetConflictOps(saved_);
        StoreTest::TearDown();
    }
    TSPConflictOps_st saved_{};

    void Counts(u32 progs, u32 pids)
    {
        const TSInfoInitNum_st counts{0, 0, 0, 0, 0, 0, progs, pids, 0, 0};
        ASSERT_EQ(TSP_InitTSInfo(S(), &counts), 0u);
        nextProg_ = nextPid_ = 0;
        TS(0);
    }

    void TS(u16 ts)
    {
        OutputTS_st &t = P().pOutputTS[ts];
        t = OutputTS_st{};
        t.u8Valid = 1;
        t.u16FirstProgIndex = t.u16FirstEMMPIDIndex = t.u16FirstOtherPIDIndex = TSP_INDEX_NONE;
    }

    // A program from (slot 2, channel) appended to TS 0; PIDs keep their source value.
    u16 Prog(u16 channel, u16 pmt, u16 pcr = 8191, u16 sid = 1, u16 ts = 0)
    {
        const u16 i = nextProg_++;
        OutputProg_st &p = P().pOutputProgram[i];
        p = OutputProg_st{};
        p.u8Valid = 1;
        p.u8SourceSlotID = 2;
        p.u16SourceChannelID = channel;
        p.u16TSIndex = ts;
        p.u16Index = i;
        p.u16NextIndex = p.u16FirstESIndex = p.u16FirstPSECMIndex = p.u16PCRIndex = TSP_INDEX_NONE;
        p.u16SrcPMTPID = p.u16PMTPID = pmt;
        p.u16SrcPCRPID = p.u16PCRPID = pcr;
        p.u16ServiceID = p.u16SrcServiceID = sid;
        OutputTS_st &t = P().pOutputTS[ts];
        Append(t.u16ProgramNum, t.u16FirstProgIndex, i,
               [this](u16 k) -> u16 & { return P().pOutputProgram[k].u16NextIndex; });
        if (pcr != 8191) {
            const u16 r = NewPID(PID_TYPE_PCR, channel, pcr, ts, i);
            P().pOutputProgram[i].u16PCRIndex = r;
        }
        return i;
    }

    u16 ES(u16 prog, u16 pid)
    {
        OutputProg_st &p = P().pOutputProgram[prog];
        const u16 i = NewPID(PID_TYPE_ES, p.u16SourceChannelID, pid, p.u16TSIndex, prog);
        Append(p.u16ESNumber, p.u16FirstESIndex, i, Next());
        return i;
    }
    u16 ESECM(u16 es, u16 pid)
    {
        OutputPID_st &e = P().pOutputPID[es];
        const u16 i = NewPID(PID_TYPE_ESECM, e.u16SrcChannel, pid, static_cast<u16>(e.u32TSIndex),
                             static_cast<u16>(e.u32ProgIndex));
        P().pOutputPID[i].u16ParentPIDIndex = es;
        Append(e.u16ESECMPIDNumber, e.u16FirstESECMIndex, i, Next());
        return i;
    }
    u16 PSECM(u16 prog, u16 pid)
    {
        OutputProg_st &p = P().pOutputProgram[prog];
        const u16 i = NewPID(PID_TYPE_PSECM, p.u16SourceChannelID, pid, p.u16TSIndex, prog);
        Append(p.u16PSECMPIDNumber, p.u16FirstPSECMIndex, i, Next());
        return i;
    }
    u16 TsPID(u8 role, u16 channel, u16 pid, u16 ts = 0)
    {
        OutputTS_st &t = P().pOutputTS[ts];
        const u16 i = NewPID(role, channel, pid, ts, TSP_INDEX_NONE);
        if (role == PID_TYPE_EMM)
            Append(t.u16EMMPIDNumber, t.u16FirstEMMPIDIndex, i, Next());
        else
            Append(t.u16OtherPIDNum, t.u16FirstOtherPIDIndex, i, Next());
        return i;
    }

    u16 Pid(u16 i) { return P().pOutputPID[i].u16PID; }
    OutputProg_st &Pg(u16 i) { return P().pOutputProgram[i]; }

private:
    u16 NewPID(u8 role, u16 channel, u16 pid, u16 ts, u16 prog)
    {
        const u16 i = nextPid_++;
        OutputPID_st &r = P().pOutputPID[i];
        r = OutputPID_st{};
        r.u8Valid = 1;
        r.u8PIDType = role;
        r.u8SrcSlot = 2;
        r.u16SrcChannel = channel;
        r.u16SrcPID = r.u16PID = pid;
        r.u32TSIndex = ts;
        r.u32ProgIndex = prog;
        r.u32Index = i;
        r.u32NextIndex = TSP_INDEX32_NONE;
        r.u16FirstESECMIndex = TSP_INDEX_NONE;
        return i;
    }
    // PID lists link through the low half of u32NextIndex.
    struct PidNext {
        ConflictTest *t;
        u16 &operator()(u16 k) const { return *reinterpret_cast<u16 *>(&t->P().pOutputPID[k].u32NextIndex); }
    };
    PidNext Next() { return PidNext{this}; }
    template <typename F>
    void Append(u16 &count, u16 &first, u16 i, F next)
    {
        if (count == 0) {
            first = i;
        } else {
            u16 last = first;
            for (u16 k = 1; k < count; ++k) last = next(last);
            next(last) = i;
        }
        ++count;
    }

    u16 nextProg_ = 0, nextPid_ = 0;
};

} // namespace

TEST_F(ConflictTest, ServiceIDsKeepTheFirstAndGiveTheLowestFree)
{
    const std::vector<std::pair<std::vector<u16>, std::vector<u16>>> cases = {
        {{1, 5, 5}, {1, 5, 2}},
        {{0, 0}, {0, 1}},
        {{1, 1, 2}, {1, 2, 3}},
        {{7, 7, 7}, {7, 1, 2}},
        // Bits on either side of a 32-bit word of the map.
        {{32, 32}, {32, 1}},
        {{31, 32, 31, 32}, {31, 32, 1, 2}},
        {{33, 65}, {33, 65}},
        {{64, 96, 64}, {64, 96, 1}},
        {{65535, 65535}, {65535, 1}},
    };
    for (const auto &[in, want] : cases) {
        Counts(0, 0);
        std::vector<u16> progs;
        for (u16 sid : in) progs.push_back(Prog(1, 0x100, 8191, sid));
        ASSERT_EQ(TSP_AddOutputTSHandleServID(0, S()), 0u);
        for (size_t k = 0; k < progs.size(); ++k) {
            EXPECT_EQ(Pg(progs[k]).u16ServiceID, want[k]) << "case " << in.size() << " prog " << k;
            EXPECT_EQ(Pg(progs[k]).u16SrcServiceID, in[k]);
        }
    }
    EXPECT_EQ(TSP_AddOutputTSHandleServID(128, S()), 0xC0000u);
    EXPECT_EQ(TSP_AddOutputTSHandleServID(0, nullptr), 0xC0000u);
}

TEST_F(ConflictTest, PMTFromAnotherInputMovesOnlyThatProgram)
{
    const u16 a = Prog(1, 0x100);
    const u16 b = Prog(2, 0x100);
    const u16 c = Prog(2, 0x100);  // same source as b: shares b's PID
    const u16 d = Prog(1, 0x100);  // same source as a
    ASSERT_EQ(TSP_AddOutputTSHandlePid(0, S()), 0u);
    EXPECT_EQ(Pg(a).u16PMTPID, 0x100);
    EXPECT_EQ(Pg(b).u16PMTPID, 0x33);
    // A PMT move changes only its own program; c then clashes with a and
    // joins b, its own source.
    EXPECT_EQ(Pg(c).u16PMTPID, 0x33);
    EXPECT_EQ(Pg(d).u16PMTPID, 0x100);
    EXPECT_EQ(Pg(b).u16SrcPMTPID, 0x100);
}

TEST_F(ConflictTest, SameSourceStreamsShareTheirPID)
{
    const u16 a = Prog(1, 0x100, 0x200);
    const u16 aes = ES(a, 0x200);  // PCR rides on the video
    const u16 aecm = ESECM(aes, 0x300);
    const u16 b = Prog(1, 0x101, 0x200);
    const u16 bes = ES(b, 0x200);
    const u16 becm = ESECM(bes, 0x300);
    const u16 bps = PSECM(b, 0x301);
    const u16 aps = PSECM(a, 0x301);
    ASSERT_EQ(TSP_AddOutputTSHandlePid(0, S()), 0u);
    for (u16 i : {aes, bes}) EXPECT_EQ(Pid(i), 0x200);
    for (u16 i : {aecm, becm}) EXPECT_EQ(Pid(i), 0x300);
    for (u16 i : {aps, bps}) EXPECT_EQ(Pid(i), 0x301);
    EXPECT_EQ(Pg(a).u16PCRPID, 0x200);
    EXPECT_EQ(Pg(b).u16PCRPID, 0x200);
}

TEST_F(ConflictTest, MovingESDragsEverySameSourceESAndPCR)
{
    const u16 a = Prog(1, 0x100);
    const u16 aes = ES(a, 0x200);
    // b and c come from channel 2, whose 0x200 clashes with a's.
    const u16 b = Prog(2, 0x101, 0x200);
    const u16 bes = ES(b, 0x200);
    const u16 c = Prog(2, 0x102);
    const u16 ces = ES(c, 0x200);
    const u16 d = Prog(2, 0x103, 0x200);  // PCR only, from the same source
    ASSERT_EQ(TSP_AddOutputTSHandlePid(0, S()), 0u);
    EXPECT_EQ(Pid(aes), 0x200);
    for (u16 i : {bes, ces}) EXPECT_EQ(Pid(i), 0x33);
    for (u16 p : {b, d}) {
        EXPECT_EQ(Pg(p).u16PCRPID, 0x33);
        EXPECT_EQ(Pid(Pg(p).u16PCRIndex), 0x33);
        EXPECT_EQ(Pg(p).u16SrcPCRPID, 0x200);
    }
    EXPECT_EQ(P().pOutputPID[bes].u16SrcPID, 0x200);
    EXPECT_EQ(Pg(c).u16PCRPID, 8191);
}

TEST_F(ConflictTest, OrderDecidesWhoMoves)
{
    // Inside one program the element handled first gives way: the PMT to
    // its own ES of another source PID.
    const u16 a = Prog(1, 0x100);
    const u16 aes = ES(a, 0x150);
    P().pOutputPID[aes].u16PID = 0x100;
    // A PCR on the PID of an earlier program's ES from another input moves.
    const u16 b = Prog(2, 0x101, 0x100);
    const u16 bes = ES(b, 0x400);
    // An EMM gives way to program elements, an other PID to EMMs too.
    const u16 emm = TsPID(PID_TYPE_EMM, 3, 0x400);
    const u16 other = TsPID(PID_TYPE_OTHER, 4, 0x500);
    const u16 emm2 = TsPID(PID_TYPE_EMM, 5, 0x500);
    ASSERT_EQ(TSP_AddOutputTSHandlePid(0, S()), 0u);
    EXPECT_EQ(Pg(a).u16PMTPID, 0x33);
    EXPECT_EQ(Pid(aes), 0x100);
    EXPECT_EQ(Pg(b).u16PCRPID, 0x34);
    EXPECT_EQ(Pid(bes), 0x400);
    EXPECT_EQ(Pid(emm), 0x35);
    EXPECT_EQ(Pid(emm2), 0x500);
    EXPECT_EQ(Pid(other), 0x36);
}

TEST_F(ConflictTest, NoPCRAndOutOfRangeValuesNeverClash)
{
    const u16 a = Prog(1, 0x100);
    const u16 b = Prog(2, 0x101);
    // A PCR record deleted by an older build left 0xFFFF behind.
    const u16 c = Prog(3, 0x102);
    Pg(c).u16PCRPID = 0xFFFF;
    const u16 d = Prog(4, 0x103);
    const u16 des = ES(d, 0x200);
    P().pOutputPID[des].u16PID = 0xFFFF;
    ASSERT_EQ(TSP_AddOutputTSHandlePid(0, S()), 0u);
    EXPECT_EQ(Pg(a).u16PCRPID, 8191);
    EXPECT_EQ(Pg(b).u16PCRPID, 8191);
    EXPECT_EQ(Pg(c).u16PCRPID, 0xFFFF);
    EXPECT_EQ(Pid(des), 0xFFFF);
    EXPECT_GE(Count("ERROR", "TSP", "PCRPid[65535] error"), 1);
}

namespace {

// A program walker that lists one given index, inside the program array or past it.
u16 g_listedProgram = 0;
u32 ListOneProgram(u16, TSParam_st *, IndexList_st *list)
{
    *list = IndexList_st{};
    list->u16IndexListNum = 1;
    list->aru16Index[0] = g_listedProgram;
    return 0;
}

} // namespace

// A listed program index must be below the program count: the last slot is
// handled, the first index past the array refused before its record is read.
TEST_F(ConflictTest, ListedProgramIndexBelowTheProgramCount)
{
    Counts(2, 4);
    ASSERT_EQ(P().u32OutputProgramNumber.load(), 2u);
    Prog(1, 0x40, 8191, 5);
    Prog(1, 0x41, 8191, 5);
    TSPConflictOps_st ops = kModelWalkers;
    ops.GetOutTSProgIndexList = ListOneProgram;
    TSP_SetConflictOps(ops);
    g_listedProgram = 1;
    EXPECT_EQ(TSP_AddOutputTSHandlePid(0, S()), 0u);
    EXPECT_EQ(TSP_AddOutputTSHandleServID(0, S()), 0u);
    EXPECT_EQ(Pg(1).u16ServiceID, 5);
    g_listedProgram = 2;
    // The program's own list walk refuses the index first and its code passes up.
    EXPECT_EQ(TSP_AddOutputTSHandlePid(0, S()), 2050u);
    EXPECT_EQ(TSP_AddOutputTSHandleServID(0, S()), 0xC0000u);
}

TEST_F(ConflictTest, FullPIDRangeStopsTheRun)
{
    // 0x33..0x1FFE taken by one input's ES PIDs, 28 programs of 291.
    Counts(64, 8300);
    u16 pid = 0x33;
    for (u16 p = 0; p < 28; ++p) {
        const u16 prog = Prog(1, static_cast<u16>(0x10 + p));
        for (u16 e = 0; e < 291 && pid <= 0x1FFE; ++e) ES(prog, pid++);
    }
    ASSERT_EQ(pid, 0x1FFF);
    const u16 clash = TsPID(PID_TYPE_OTHER, 2, 0x100);
    const u16 after = TsPID(PID_TYPE_OTHER, 3, 0x101);
    EXPECT_EQ(TSP_AddOutputTSHandlePid(0, S()), 0xC0009u);
    EXPECT_EQ(Pid(clash), 0x100);
    EXPECT_EQ(Pid(after), 0x101);
    EXPECT_EQ(TSP_AddOutputPidHandlePid(0, PID_TYPE_OTHER, TSP_INDEX_NONE, clash, S()), 0xC0009u);
}

TEST_F(ConflictTest, UseTablesFlagWhatMayNotBeShared)
{
    const u16 a = Prog(1, 0x100, 0x200);
    ES(a, 0x200);
    const u16 b = Prog(1, 0x101);
    const u16 bes = ES(b, 0x200);  // same source as a's ES and PCR
    Prog(2, 0x102);                // after b: not in b's resolution table
    const u16 emm = TsPID(PID_TYPE_EMM, 1, 0x300);

    PidMuxInfo info{};
    ASSERT_EQ(TSP_GetPidMuxInfo(0, PID_TYPE_ES, bes, S(), &info), 0u);
    EXPECT_EQ(info.u16ProgramIndex, b);
    std::vector<u8> table(8192, 0);
    ASSERT_EQ(TSP_GetPidUseListByIndex(&info, 0, 8192, S(), table.data()), 0u);
    EXPECT_EQ(table[0x100], 1);
    EXPECT_EQ(table[0x101], 1);
    EXPECT_EQ(table[0x200], 0);  // same-source ES and PCR
    EXPECT_EQ(table[0x102], 0);
    EXPECT_EQ(table[0x300], 0);

    ASSERT_EQ(TSP_GetPidMuxInfo(0, PID_TYPE_EMM, emm, S(), &info), 0u);
    EXPECT_EQ(info.u16ProgramIndex, 0xFFFF);
    std::fill(table.begin(), table.end(), 0);
    ASSERT_EQ(TSP_GetPidUseListByIndex(&info, 0, 8192, S(), table.data()), 0u);
    EXPECT_EQ(table[0x102], 1);
    EXPECT_EQ(table[0x200], 1);  // an EMM shares no program's PCR
    EXPECT_EQ(table[0x300], 0);

    EXPECT_EQ(TSP_GetPidMuxInfo(0, PID_TYPE_OTHER, emm, S(), &info), 0xC0000u);
    EXPECT_EQ(Count("ERROR", "TSP", "PidType error"), 1);
    EXPECT_EQ(TSP_GetPidUseList(0, &info, 8190, S(), table.data()), 0xC0000u);
    EXPECT_EQ(TSP_CheckOutPidInfo(PID_TYPE_PMT, 500, S()), 0xC0000u);
    EXPECT_EQ(TSP_CheckOutPidInfo(PID_TYPE_ES, 999, S()), 0u);
}

TEST_F(ConflictTest, WebPidCheck)
{
    const u16 a = Prog(1, 0x100, 0x200);
    const u16 aes = ES(a, 0x200);  // the video carries the PCR
    const u16 b = Prog(1, 0x100);  // same source PMT as a
    const u16 bes = ES(b, 0x201);
    const u16 bes2 = ES(b, 0x200);  // same source as a's video
    const u16 other = TsPID(PID_TYPE_OTHER, 1, 0x400);

    struct Case {
        u32 type;
        u16 offset, newPid;
        u32 rc;
        u8 result;
    };
    for (const Case &k : {Case{PID_TYPE_PMT, b, 0x100, 0, 2}, Case{PID_TYPE_ES, bes, 0x200, 0, 2},
                          Case{PID_TYPE_ES, bes, 8191, 0xC0000, 0}, Case{PID_TYPE_OTHER, other, 0x201, 0, 2},
                          Case{PID_TYPE_PMT, a, 8192, 0xC0000, 0}, Case{PID_TYPE_PMT, b, 0x102, 0, 0}}) {
        u8 result = 0;
        EXPECT_EQ(TSP_CheckOutputPidConflict(0, k.type, k.offset, k.newPid, S(), &result), k.rc) << k.newPid;
        EXPECT_EQ(result, k.result) << k.newPid;
    }
    EXPECT_EQ(Pid(bes), 0x201);
    EXPECT_EQ(Pg(a).u16PMTPID, 0x100);
    EXPECT_EQ(Pg(b).u16PMTPID, 0x102);
    EXPECT_EQ(Count("ERROR", "TSP", "NewPid:8191 error"), 1);

    // Taking the PCR away leaves the video where it is.
    u8 result = 0;
    ASSERT_EQ(TSP_CheckOutputPidConflict(0, PID_TYPE_PCR, a, 8191, S(), &result), 0u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Pg(a).u16PCRPID, 8191);
    EXPECT_EQ(Pid(Pg(a).u16PCRIndex), 8191);
    EXPECT_EQ(Pid(aes), 0x200);
    EXPECT_EQ(Pid(bes2), 0x200);

    // A free PID moves every same-source ES with it, but brings no PCR back.
    ASSERT_EQ(TSP_CheckOutputPidConflict(0, PID_TYPE_ES, aes, 0x600, S(), &result), 0u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Pid(aes), 0x600);
    EXPECT_EQ(Pid(bes2), 0x600);
    EXPECT_EQ(Pid(bes), 0x201);
    EXPECT_EQ(Pg(a).u16PCRPID, 8191);
}

TEST_F(ConflictTest, AtscChannelPairs)
{
    using Pair = std::pair<u16, u16>;
    const std::vector<std::pair<std::vector<Pair>, std::vector<Pair>>> cases = {
        {{{2, 1}, {2, 1}, {0, 0}}, {{2, 1}, {0, 1}, {0, 0}}},
        {{{1024, 5}, {0, 0}}, {{0, 1}, {0, 0}}},
        {{{3, 1024}}, {{0, 0}}},
        {{{5, 5}, {5, 5}, {5, 5}}, {{5, 5}, {0, 1}, {0, 0}}},
        // 1023 is the highest channel number kept, as major and as minor.
        {{{1023, 1023}}, {{1023, 1023}}},
        {{{1023, 0}, {0, 1023}}, {{1023, 0}, {0, 1023}}},
    };
    for (const auto &[in, want] : cases) {
        Counts(0, 0);
        P().pOutputTS[0].u16TSID = 0x4321;
        std::vector<u16> progs;
        for (const auto &[major, minor] : in) {
            const u16 p = Prog(1, 0x100);
            Pg(p).u16MajorChannel = major;
            Pg(p).u16MinorChannel = minor;
            progs.push_back(p);
        }
        ASSERT_EQ(TSP_AddOutTSHandleChannelNum(0, S()), 0u);
        for (size_t k = 0; k < progs.size(); ++k) {
            EXPECT_EQ(Pair(Pg(progs[k]).u16MajorChannel, Pg(progs[k]).u16MinorChannel), want[k]) << k;
            EXPECT_EQ(Pg(progs[k]).u16ChannelTSID, 0x4321);
        }
    }
    EXPECT_EQ(TSP_AddOutProgHandleChannelNum(0, 500, S()), 0xC0000u);
    EXPECT_EQ(TSP_AddOutTSHandleChannelNum(128, S()), 0xC0000u);
}

// Every entry of the PID check refuses a missing argument and the first
// value past each bound with 0xC0000, and takes the last value inside it:
// the TS index below the TS count, a new PID below 8191 (8192 for a PCR),
// a kind from 1 to 7 and a use table of at least 8191 entries.
TEST_F(ConflictTest, EntriesRefuseWhatIsMissingAndTheFirstValuePastEachBound)
{
    const u16 a = Prog(1, 0x100, 0x101);
    const u16 other = TsPID(PID_TYPE_OTHER, 1, 0x300);
    const u16 last = static_cast<u16>(S()->u32OutputTSNumber.load() - 1);
    const u16 past = static_cast<u16>(last + 1);
    TS(last);
    PidMuxInfo pmt{}, pcr{};
    ASSERT_EQ(TSP_GetPidMuxInfo(0, PID_TYPE_PMT, a, S(), &pmt), 0u);
    ASSERT_EQ(TSP_GetPidMuxInfo(0, PID_TYPE_PCR, a, S(), &pcr), 0u);
    PidMuxInfo kind0 = pmt, kind7 = pmt, kind8 = pmt;
    kind0.ePidType = 0;
    kind7.ePidType = PID_TYPE_OTHER;
    kind8.ePidType = 8;
    std::array<u8, TSP_PID_USE_ENTRIES> table{};
    u8 flag = 0;
    TSParam_st *s = S();
    struct Case {
        const char *name;
        std::function<u32()> call;
        u32 want;
    };
    // Rewrites aimed at the last TS touch nothing: it holds no element.
    const Case cases[] = {
        {"rewrite, no description", [&] { return TSP_ModifyOutputTSNewPid(nullptr, 0, 0x40, s); }, 0xC0000},
        {"rewrite, no store", [&] { return TSP_ModifyOutputTSNewPid(&pmt, 0, 0x40, nullptr); }, 0xC0000},
        {"rewrite, kind 0", [&] { return TSP_ModifyOutputTSNewPid(&kind0, last, 0x40, s); }, 0xC0000},
        {"rewrite, kind 7", [&] { return TSP_ModifyOutputTSNewPid(&kind7, last, 0x40, s); }, 0},
        {"rewrite, kind 8", [&] { return TSP_ModifyOutputTSNewPid(&kind8, last, 0x40, s); }, 0xC0000},
        {"rewrite, PMT 8190", [&] { return TSP_ModifyOutputTSNewPid(&pmt, last, 8190, s); }, 0},
        {"rewrite, PMT 8191", [&] { return TSP_ModifyOutputTSNewPid(&pmt, last, 8191, s); }, 0xC0000},
        {"rewrite, PCR 8191", [&] { return TSP_ModifyOutputTSNewPid(&pcr, last, 8191, s); }, 0},
        {"rewrite, PCR 8192", [&] { return TSP_ModifyOutputTSNewPid(&pcr, last, 8192, s); }, 0xC0000},
        {"rewrite, TS past the count", [&] { return TSP_ModifyOutputTSNewPid(&pmt, past, 0x40, s); }, 0xC0000},
        {"broadcast, no description", [&] { return TSP_ModifyBroadcastPid(0, nullptr, 0x40, s); }, 0xC0000},
        {"broadcast, no store", [&] { return TSP_ModifyBroadcastPid(0, &pmt, 0x40, nullptr); }, 0xC0000},
        {"broadcast, last TS", [&] { return TSP_ModifyBroadcastPid(last, &pmt, 8190, s); }, 0},
        {"broadcast, TS past the count", [&] { return TSP_ModifyBroadcastPid(past, &pmt, 0x40, s); }, 0xC0000},
        {"broadcast, PMT 8191", [&] { return TSP_ModifyBroadcastPid(last, &pmt, 8191, s); }, 0xC0000},
        {"broadcast, PCR 8191", [&] { return TSP_ModifyBroadcastPid(last, &pcr, 8191, s); }, 0},
        {"broadcast, PCR 8192", [&] { return TSP_ModifyBroadcastPid(last, &pcr, 8192, s); }, 0xC0000},
        {"resolution table, no description",
         [&] { return TSP_GetPidUseListByIndex(nullptr, 0, 8191, s, table.data()); }, 0xC0000},
        {"resolution table, no table", [&] { return TSP_GetPidUseListByIndex(&pmt, 0, 8191, s, nullptr); }, 0xC0000},
        {"resolution table, 8190 entries",
         [&] { return TSP_GetPidUseListByIndex(&pmt, 0, 8190, s, table.data()); }, 0xC0000},
        {"resolution table, 8191 entries", [&] { return TSP_GetPidUseListByIndex(&pmt, 0, 8191, s, table.data()); }, 0},
        {"resolution table, no store",
         [&] { return TSP_GetPidUseListByIndex(&pmt, 0, 8191, nullptr, table.data()); }, 0xC0000},
        {"resolution table, TS past the count",
         [&] { return TSP_GetPidUseListByIndex(&pmt, past, 8191, s, table.data()); }, 0xC0000},
        {"web table, no description", [&] { return TSP_GetPidUseList(0, nullptr, 8191, s, table.data()); }, 0xC0000},
        {"web table, no table", [&] { return TSP_GetPidUseList(0, &pmt, 8191, s, nullptr); }, 0xC0000},
        {"web table, no store", [&] { return TSP_GetPidUseList(0, &pmt, 8191, nullptr, table.data()); }, 0xC0000},
        {"web table, 8190 entries", [&] { return TSP_GetPidUseList(0, &pmt, 8190, s, table.data()); }, 0xC0000},
        {"web table, 8191 entries", [&] { return TSP_GetPidUseList(0, &pmt, 8191, s, table.data()); }, 0},
        {"web table, last TS", [&] { return TSP_GetPidUseList(last, &pmt, 8191, s, table.data()); }, 0},
        {"web table, TS past the count", [&] { return TSP_GetPidUseList(past, &pmt, 8191, s, table.data()); }, 0xC0000},
        {"web table by TS, no description",
         [&] { return TSP_GetPidUseListByOutputTsIdex(nullptr, 0, 8191, s, table.data()); }, 0xC0000},
        {"web table by TS, no table",
         [&] { return TSP_GetPidUseListByOutputTsIdex(&pmt, 0, 8191, s, nullptr); }, 0xC0000},
        {"web table by TS, 8190 entries",
         [&] { return TSP_GetPidUseListByOutputTsIdex(&pmt, 0, 8190, s, table.data()); }, 0xC0000},
        {"web table by TS, no store",
         [&] { return TSP_GetPidUseListByOutputTsIdex(&pmt, 0, 8191, nullptr, table.data()); }, 0xC0000},
        {"web table by TS, TS past the count",
         [&] { return TSP_GetPidUseListByOutputTsIdex(&pmt, past, 8191, s, table.data()); }, 0xC0000},
        {"conflict, no flag", [&] { return TSP_CheckPidConflict(&pmt, 0, 0x40, s, nullptr); }, 0xC0000},
        {"conflict, no description", [&] { return TSP_CheckPidConflict(nullptr, 0, 0x40, s, &flag); }, 0xC0000},
        {"conflict, PID 8191", [&] { return TSP_CheckPidConflict(&pcr, 0, 8191, s, &flag); }, 0},
        {"conflict, PID 8192", [&] { return TSP_CheckPidConflict(&pcr, 0, 8192, s, &flag); }, 0xC0000},
        {"web check, no store", [&] { return TSP_CheckOutputPidConflict(0, PID_TYPE_OTHER, other, 0x40, nullptr, &flag); },
         0xC0000},
        {"web check, no result", [&] { return TSP_CheckOutputPidConflict(0, PID_TYPE_OTHER, other, 0x40, s, nullptr); },
         0xC0000},
        {"web check, other PID 8191",
         [&] { return TSP_CheckOutputPidConflict(0, PID_TYPE_OTHER, other, 8191, s, &flag); }, 0xC0000},
        {"web check, TS past the count",
         [&] { return TSP_CheckOutputPidConflict(past, PID_TYPE_OTHER, other, 0x40, s, &flag); }, 0xC0000},
    };
    for (const Case &c : cases) EXPECT_EQ(c.call(), c.want) << c.name;
    // Nothing refused or aimed at the empty TS moved an element of TS 0.
    EXPECT_EQ(Pg(a).u16PMTPID, 0x100);
    EXPECT_EQ(Pg(a).u16PCRPID, 0x101);
    EXPECT_EQ(Pid(other), 0x300);
    // The last PID below the bound is applied where the element lives.
    flag = 0;
    EXPECT_EQ(TSP_CheckOutputPidConflict(0, PID_TYPE_OTHER, other, 8190, s, &flag), 0u);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(Pid(other), 8190);
}

// An EMM or other PID that is not on its TS list: its walk never reaches it,
// so an EMM sees the whole EMM list and no other PID, an other PID both lists.
TEST_F(ConflictTest, AnElementMissingFromItsListSeesTheWholeListsBeforeIt)
{
    const u16 a = Prog(1, 0x100);
    ES(a, 0x200);
    TsPID(PID_TYPE_EMM, 1, 0x300);
    TsPID(PID_TYPE_OTHER, 1, 0x400);
    // Two records of TS 0 on no list, from another source channel.
    struct Case {
        const char *name;
        u8 role;
        u16 record;
        bool other;  // 0x400 flagged
    };
    const Case cases[] = {{"EMM", PID_TYPE_EMM, 40, false}, {"other PID", PID_TYPE_OTHER, 41, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OutputPID_st &r = P().pOutputPID[c.record];
        r = OutputPID_st{};
        r.u8Valid = 1;
        r.u8PIDType = c.role;
        r.u8SrcSlot = 2;
        r.u16SrcChannel = 9;
        r.u16SrcPID = r.u16PID = 0x500;
        r.u32TSIndex = 0;
        r.u32ProgIndex = TSP_INDEX32_NONE;
        r.u32Index = c.record;
        r.u32NextIndex = TSP_INDEX32_NONE;
        PidMuxInfo info{};
        ASSERT_EQ(TSP_GetPidMuxInfo(0, c.role, c.record, S(), &info), 0u);
        std::array<u8, TSP_PID_USE_ENTRIES> table{};
        ASSERT_EQ(TSP_GetPidUseListByIndex(&info, 0, TSP_PID_USE_ENTRIES, S(), table.data()), 0u);
        EXPECT_EQ(table[0x100], 1);
        EXPECT_EQ(table[0x200], 1);
        EXPECT_EQ(table[0x300], 1);
        EXPECT_EQ(table[0x400], c.other ? 1 : 0);
        EXPECT_EQ(table[0x500], 0);
    }
}

TEST_F(ConflictTest, BrokenListsEndTheRunWithTheirCode)
{
    const u16 a = Prog(1, 0x100);
    ES(a, 0x200);
    Pg(a).u16ESNumber = 2;  // one ES on the chain
    EXPECT_EQ(TSP_AddOutputTSHandlePid(0, S()), 2054u);
    PidMuxInfo info{};
    ASSERT_EQ(TSP_GetPidMuxInfo(0, PID_TYPE_PMT, a, S(), &info), 0u);
    EXPECT_EQ(TSP_ModifyOutputTSNewPid(&info, 0, 0x40, S()), 0xC0000u);
    EXPECT_EQ(TSP_ModifyOutputTSNewPid(&info, 128, 0x40, S()), 0xC0000u);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_ModifyOutputTSNewPid TsIndex:128 out of range"), 1);
}

namespace {

// A top-level program walker that lists the programs last to first and
// leaves out the middle one: the pass then meets programs out of the
// model's own order and one that is not listed at all.
u32 ReversedProgramsWithoutTheMiddle(u16 ts, TSParam_st *store, IndexList_st *list)
{
    const u32 rc = TSP_GetOutTSProgIndexList(ts, store, list);
    if (rc != 0) return rc;
    std::reverse(list->aru16Index, list->aru16Index + list->u16IndexListNum);
    if (list->u16IndexListNum > 2) {
        const u16 mid = list->u16IndexListNum / 2;
        std::copy(list->aru16Index + mid + 1, list->aru16Index + list->u16IndexListNum, list->aru16Index + mid);
        --list->u16IndexListNum;
    }
    return 0;
}

} // namespace

// The pass against its literal form on seeded random models: same result
// code, same PMT, PCR and PID values in every record. A third of the models
// are damaged (values out of range, a record met in two lists, a PCR record
// that is an ES of the lists); one in five is walked out of order.
TEST_F(ConflictTest, RandomModelsResolveAsTheLiteralPass)
{
    u32 moved = 0, modelsWithMoves = 0;
    const auto literal = std::make_unique<TSParam_st>();
    for (u32 seed = 1; seed <= 300; ++seed) {
        std::mt19937 pick(seed);
        const auto up = [&pick](u32 lo, u32 hi) { return std::uniform_int_distribution<u32>(lo, hi)(pick); };
        conflict_oracle::Shape shape{};
        shape.programs = static_cast<u16>(up(1, 40));
        shape.esMax = static_cast<u16>(up(0, 6));
        shape.ecmMax = static_cast<u16>(up(0, 2));
        shape.tsPidMax = static_cast<u16>(up(0, 6));
        shape.channels = static_cast<u16>(up(1, 4));
        shape.pidBase = static_cast<u16>(up(0x20, 0x40));
        shape.pidSpread = static_cast<u16>(up(4, 60));
        shape.damaged = seed % 3 == 0;
        TSPConflictOps_st ops = kModelWalkers;
        if (seed % 5 == 1) ops.GetOutTSProgIndexList = ReversedProgramsWithoutTheMiddle;
        TSP_SetConflictOps(ops);
        const auto [progSlots, pidSlots] = conflict_oracle::Slots(shape);
        // Only the output programs and PIDs matter: every other array at one slot.
        const TSInfoInitNum_st counts{1, 1, 1, 1, 1, 1, progSlots, pidSlots, 1, 1};
        ASSERT_EQ(TSP_InitTSInfo(literal.get(), &counts), 0u);
        ASSERT_EQ(TSP_InitTSInfo(S(), &counts), 0u);
        conflict_oracle::Model(*literal, shape, seed).Build();
        conflict_oracle::Model(P(), shape, seed).Build();
        std::vector<u16> before;
        for (u32 i = 0; i < pidSlots; ++i) before.push_back(std::as_const(P().pOutputPID)[i].u16PID);

        const u32 want = conflict_oracle::ResolveTS(0, literal.get());
        ASSERT_EQ(TSP_AddOutputTSHandlePid(0, S()), want) << "seed " << seed;
        const TSParam_st &got = P(), &lit = *literal;
        for (u32 i = 0; i < progSlots; ++i) {
            const OutputProg_st &g = got.pOutputProgram[i], &l = lit.pOutputProgram[i];
            ASSERT_EQ(g.u16PMTPID, l.u16PMTPID) << "seed " << seed << " prog " << i;
            ASSERT_EQ(g.u16PCRPID, l.u16PCRPID) << "seed " << seed << " prog " << i;
        }
        u32 changed = 0;
        for (u32 i = 0; i < pidSlots; ++i) {
            ASSERT_EQ(got.pOutputPID[i].u16PID, lit.pOutputPID[i].u16PID) << "seed " << seed << " pid " << i;
            changed += got.pOutputPID[i].u16PID != before[i];
        }
        moved += changed;
        modelsWithMoves += changed > 0;
    }
    // The models are meant to clash: most of them move something.
    EXPECT_GT(modelsWithMoves, 200u);
    EXPECT_GT(moved, 2000u);
}

// CA descriptors of the CI output programs, the EMM and other PIDs of the CI
// output TSs and the operator's EMM.
#include "desc_fixture.h"
#include "descramble/cadesc.h"
#include "tsmodel/lists_out.h"

#include <gtest/gtest.h>

using namespace desctest;

namespace {

class CaDescTest : public LiveModelTest {
protected:
    // Output program 0 of output TS 0 (CAM 0), ES 0 with the given ES info
    // and ES-level ECM records 1.. (CA system, source PID, output PID).
    void EsWithEcms(const Bytes &esInfo, const std::vector<std::array<u16, 3>> &ecms)
    {
        OutProgs(0, {0});
        P().pOutputTS[0].u16Channel = 0;
        OutPIDs({0}, PID_TYPE_ES, 0, 0);
        OutputProg_st &prog = P().pOutputProgram[0];
        prog.u16ESNumber = 1;
        prog.u16FirstESIndex = 0;
        prog.u16FirstPSECMIndex = TSP_INDEX_NONE;
        OutputPID_st &es = P().pOutputPID[0];
        es.u16ESInfoLength = static_cast<u16>(esInfo.size());
        std::copy(esInfo.begin(), esInfo.end(), es.aru8ESInfo);
        std::vector<u16> idx;
        for (size_t k = 0; k < ecms.size(); ++k) idx.push_back(static_cast<u16>(1 + k));
        es.u16ESECMPIDNumber = static_cast<u16>(idx.size());
        es.u16FirstESECMIndex = idx.empty() ? TSP_INDEX_NONE : idx.front();
        OutPIDs(idx, PID_TYPE_ESECM, 0, 0, 0);
        for (size_t k = 0; k < ecms.size(); ++k) {
            OutputPID_st &e = P().pOutputPID[idx[k]];
            e.u16CASID = ecms[k][0];
            e.u16SrcPID = ecms[k][1];
            e.u16PID = ecms[k][2];
        }
    }
    Bytes EsInfo() const
    {
        const OutputPID_st &e = std::as_const(store_->pOutputPID)[0];
        return Bytes(e.aru8ESInfo, e.aru8ESInfo + e.u16ESInfoLength);
    }
};

TEST_F(CaDescTest, RewriteAndRebuildOfEsDescriptors)
{
    const Bytes lang = {0x0A, 0x04, 0x65, 0x6E, 0x67, 0x00};
    const Bytes info = Cat({CaDesc(0x0100, 0x0200), lang, CaDesc(0x0500, 0x0201)});
    struct Case {
        const char *name;
        u32 rebuild;
        std::vector<std::array<u16, 3>> ecms;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {"rewrite: matching descriptor moved, others kept", 0, {{0x0100, 0x0200, 0x0300}},
         Cat({CaDesc(0x0100, 0x0300), lang, CaDesc(0x0500, 0x0201)})},
        {"rewrite: a later matching record wins", 0, {{0x0100, 0x0200, 0x0300}, {0x0100, 0x0200, 0x0301}},
         Cat({CaDesc(0x0100, 0x0301), lang, CaDesc(0x0500, 0x0201)})},
        {"rebuild: one descriptor per ECM record in list order", 1, {{0x1800, 0x0210, 0x0310}, {0x0100, 0x0200, 0x0300}},
         Cat({lang, CaDesc(0x1800, 0x0310), CaDesc(0x0100, 0x0300)})},
        {"rewrite without ECM records", 0, {}, info},
        {"rebuild without ECM records", 1, {}, info},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(S(), &defaults), 0u);
        CIparm.ReconstructCAdesc = c.rebuild;
        EsWithEcms(info, c.ecms);
        ASSERT_EQ(TSP_ChangeCADescriptorsOfOutProg(0, S()), 0u);
        EXPECT_EQ(EsInfo(), c.expected);
    }
    EXPECT_EQ(TSP_ChangeCADescriptorsOfOutProg(500, S()), 2050u);
}

TEST_F(CaDescTest, ProgramLevelEcmsRewriteTheProgramInfo)
{
    CIparm.ReconstructCAdesc = 1;
    EsWithEcms({}, {});
    OutputProg_st &prog = P().pOutputProgram[0];
    const Bytes info = CaDesc(0x0100, 0x0200);
    std::copy(info.begin(), info.end(), prog.aru8ProgramInfo);
    prog.u16ProgramInfoLength = 6;
    OutPIDs({5}, PID_TYPE_PSECM, 0, 0);
    prog.u16PSECMPIDNumber = 1;
    prog.u16FirstPSECMIndex = 5;
    P().pOutputPID[5].u16CASID = 0x0500;
    P().pOutputPID[5].u16PID = 0x0444;
    ASSERT_EQ(TSP_ChangeCADescriptorsOfOutProg(0, S()), 0u);
    EXPECT_EQ(Bytes(prog.aru8ProgramInfo, prog.aru8ProgramInfo + prog.u16ProgramInfoLength), CaDesc(0x0500, 0x0444));
}

// A program info above 188 bytes lives in the linked descriptor record and is
// edited there; once it fits in 188 bytes again the record's own buffer gets
// a copy. At 188 bytes the record's own buffer is the program info.
TEST_F(CaDescTest, LongProgramInfoIsEditedInItsDescriptorRecord)
{
    const auto filler = [](u32 bytes) {
        Bytes d = {0x80, static_cast<u8>(bytes - 2)};
        d.insert(d.end(), bytes - 2, 0x5A);
        return d;
    };
    struct Case {
        const char *name;
        u32 rebuild;
        Bytes info;
        Bytes record;    // the descriptor record's bytes afterwards
        Bytes own;       // the program record's own buffer afterwards
        u16 length;      // the program info length afterwards
    };
    const Bytes f194 = filler(194), f180 = filler(180), f176 = filler(176);
    const std::vector<Case> cases = {
        {"rewrite in the record", 0, Cat({CaDesc(0x0100, 0x0200), f194}), Cat({CaDesc(0x0100, 0x0300), f194}), {},
         200},
        {"rebuild still too long to copy: the descriptor is dropped", 1, Cat({CaDesc(0x0100, 0x0200), f194}), f194,
         {}, 194},
        {"rebuild that fits again is copied", 1, Cat({CaDesc(0x0100, 0x0200), CaDesc(0x0500, 0x0201), f180}),
         Cat({f180, CaDesc(0x0500, 0x0444)}), Cat({f180, CaDesc(0x0500, 0x0444)}), 186},
        {"188 bytes: the own buffer", 0, Cat({CaDesc(0x0500, 0x0201), CaDesc(0x0100, 0x0200), f176}), {},
         Cat({CaDesc(0x0500, 0x0201), CaDesc(0x0100, 0x0300), f176}), 188},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(S(), &defaults), 0u);
        CIparm.ReconstructCAdesc = c.rebuild;
        EsWithEcms({}, {});
        OutputProg_st &prog = P().pOutputProgram[0];
        InputDesc_st &d = P().pOutputDescriptor[3];
        d.u8Valid = 1;
        prog.u16ProgramInfoDescriptorIndex = 3;
        prog.u16ProgramInfoLength = static_cast<u16>(c.info.size());
        if (c.info.size() <= TSP_DESC_FIELD_LEN) {
            std::copy(c.info.begin(), c.info.end(), prog.aru8ProgramInfo);
        } else {
            std::copy(c.info.begin(), c.info.end(), d.aru8Descriptor);
            d.u32DescLength = static_cast<u32>(c.info.size());
        }
        const Bytes recordBefore(d.aru8Descriptor, d.aru8Descriptor + 200);
        OutPIDs({5}, PID_TYPE_PSECM, 0, 0);
        prog.u16PSECMPIDNumber = 1;
        prog.u16FirstPSECMIndex = 5;
        // Rewrite: moves 0x0100/0x0200 to 0x0300. Rebuild: one descriptor 0x0500/0x0444.
        OutputPID_st &ecm = P().pOutputPID[5];
        ecm.u16CASID = c.rebuild ? 0x0500 : 0x0100;
        ecm.u16SrcPID = 0x0200;
        ecm.u16PID = c.rebuild ? 0x0444 : 0x0300;
        ASSERT_EQ(TSP_ChangeCADescriptorsOfOutProg(0, S()), 0u);
        EXPECT_EQ(prog.u16ProgramInfoLength, c.length);
        if (!c.record.empty()) {
            EXPECT_EQ(d.u32DescLength, c.length);
            EXPECT_EQ(Bytes(d.aru8Descriptor, d.aru8Descriptor + c.record.size()), c.record);
        } else {
            EXPECT_EQ(Bytes(d.aru8Descriptor, d.aru8Descriptor + 200), recordBefore);
        }
        if (!c.own.empty()) {
            EXPECT_EQ(Bytes(prog.aru8ProgramInfo, prog.aru8ProgramInfo + c.own.size()), c.own);
        } else {
            EXPECT_EQ(prog.aru8ProgramInfo[0], 0);  // untouched
        }
    }
}

class EmmTest : public CaDescTest {
protected:
    // Input TS ts on channel ts: EMM PIDs and other PIDs (PID value, CA system or CAM index).
    void InputTS(u16 ts, const std::vector<std::pair<u16, u16>> &emms, const std::vector<std::pair<u16, u8>> &others,
                 u16 firstPid)
    {
        InputTS_st &t = P().pInputTS[ts];
        t.u8Valid = 1;
        t.u16Channel = ts;
        t.u16FirstProgIndex = TSP_INDEX_NONE;
        std::vector<u16> e, o;
        for (size_t k = 0; k < emms.size(); ++k) e.push_back(static_cast<u16>(firstPid + k));
        for (size_t k = 0; k < others.size(); ++k) o.push_back(static_cast<u16>(firstPid + emms.size() + k));
        InPIDs(e, PID_TYPE_EMM, ts, TSP_INDEX_NONE);
        InPIDs(o, PID_TYPE_OTHER, ts, TSP_INDEX_NONE);
        for (size_t k = 0; k < e.size(); ++k) {
            P().pInputPID[e[k]].u16PID = emms[k].first;
            P().pInputPID[e[k]].u16CASID = emms[k].second;
            P().pInputPID[e[k]].u16Channel = ts;
            P().pInputPID[e[k]].u8CAMIndex = 0xFF;
        }
        for (size_t k = 0; k < o.size(); ++k) {
            P().pInputPID[o[k]].u16PID = others[k].first;
            P().pInputPID[o[k]].u8CAMIndex = others[k].second;
            P().pInputPID[o[k]].u16Channel = ts;
        }
        t.u16EMMPIDNumber = static_cast<u16>(e.size());
        t.u16FirstEMMPIDIndex = e.empty() ? TSP_INDEX_NONE : e.front();
        t.u16OtherPIDNum = static_cast<u16>(o.size());
        t.u16FirstOtherPIDIndex = o.empty() ? TSP_INDEX_NONE : o.front();
    }
    void CiTS(u16 ts, u8 cam)
    {
        OutputTS_st &t = P().pOutputTS[ts];
        t = OutputTS_st{};
        t.u8Valid = 1;
        t.u16Channel = cam;
        t.u16FirstProgIndex = t.u16FirstEMMPIDIndex = t.u16FirstOtherPIDIndex = TSP_INDEX_NONE;
        t.u16EMMSelectIndex = TSP_INDEX_NONE;
    }
    std::vector<u16> Pids(u16 ts, bool emm)
    {
        IndexList_st l{};
        EXPECT_EQ(emm ? TSP_GetOutTSEMMPIDIndexList(ts, S(), &l) : TSP_GetOutTSOtherPIDIndexList(ts, S(), &l), 0u);
        std::vector<u16> v;
        for (u32 k = 0; k < l.u16IndexListNum; ++k) v.push_back(std::as_const(P().pOutputPID)[l.aru16Index[k]].u16PID);
        return v;
    }
    static IndexList_st List(std::initializer_list<u16> ts)
    {
        IndexList_st l{};
        for (u16 t : ts) l.aru16Index[l.u16IndexListNum++] = t;
        return l;
    }
};

TEST_F(EmmTest, EmmAndOtherPidsFollowTheCamsInputTSs)
{
    InputTS(0, {{0x0500, 0x0100}, {0x0501, 0x0500}}, {{0x0700, 1}, {0x0701, 0}}, 10);
    InputTS(1, {{0x0600, 0x0100}}, {{0x0710, 1}}, 20);
    CiTS(0, 0);
    CiTS(1, 1);
    IndexList_st lists[2] = {List({0, 1}), List({1})};
    ASSERT_EQ(TSP_AddEmmAndOtherPidAuto(lists, S()), 0u);
    EXPECT_EQ(Pids(0, true), (std::vector<u16>{0x0500, 0x0501, 0x0600}));
    EXPECT_EQ(Pids(0, false), (std::vector<u16>{0x0701}));
    EXPECT_EQ(Pids(1, true), (std::vector<u16>{0x0600}));
    // CAM 1 serves only channel 1: channel 0's other PID for CAM 1 stays out.
    EXPECT_EQ(Pids(1, false), (std::vector<u16>{0x0710}));
    EXPECT_EQ(P().pOutputTS[0].u8CATChangeFlag, 1);

    // The operator picks the second EMM of CAM 0; it follows its input PID.
    IndexList_st emm{};
    ASSERT_EQ(TSP_GetOutTSEMMPIDIndexList(0, S(), &emm), 0u);
    P().pOutputTS[0].u16EMMSelectIndex = emm.aru16Index[1];
    ASSERT_EQ(TSP_AddEmmAndOtherPidAuto(lists, S()), 0u);
    const u16 sel = P().pOutputTS[0].u16EMMSelectIndex;
    ASSERT_LT(sel, P().u32OutputPIDNumber.load());
    EXPECT_EQ(std::as_const(P().pOutputPID)[sel].u16PID, 0x0501);

    // Channel 0 leaves CAM 0: the selected EMM is gone, the first one takes its place.
    lists[0] = List({1});
    ASSERT_EQ(TSP_AddEmmAndOtherPidAuto(lists, S()), 0u);
    EXPECT_EQ(std::as_const(P().pOutputPID)[P().pOutputTS[0].u16EMMSelectIndex].u16PID, 0x0600);
    // No input TS left: no EMM, none selected.
    lists[0] = List({});
    ASSERT_EQ(TSP_AddEmmAndOtherPidAuto(lists, S()), 0u);
    EXPECT_TRUE(Pids(0, true).empty());
    EXPECT_EQ(P().pOutputTS[0].u16EMMSelectIndex, TSP_INDEX_NONE);

    // In bypass a CI output TS keeps neither EMM nor other PIDs.
    P().pOutputTS[1].u8BypassFlag = 1;
    ASSERT_EQ(TSP_AddEmmAndOtherPidAuto(lists, S()), 0u);
    EXPECT_TRUE(Pids(1, true).empty());
    EXPECT_TRUE(Pids(1, false).empty());
}

// On the CAM card every program of both CAMs' CI output TSs has its CA
// descriptors moved to the output ECM PIDs, the last program of CAM 1 as the
// first of CAM 0; a TS in bypass is left as it is.
TEST_F(EmmTest, CamCardRewritesEveryProgramOfBothCamOutputs)
{
    struct Prog {
        u16 ts, index, casId, srcPid, outPid;
    };
    const Prog progs[] = {{0, 0, 0x0100, 0x0200, 0x0300},
                          {0, 1, 0x0100, 0x0201, 0x0301},
                          {1, 2, 0x0500, 0x0210, 0x0310},
                          {1, 3, 0x0500, 0x0211, 0x0311}};
    for (const bool bypass : {false, true}) {
        SCOPED_TRACE(bypass ? "CAM 1 in bypass" : "no bypass");
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(S(), &defaults), 0u);
        CiTS(0, 0);
        CiTS(1, 1);
        OutProgs(0, {0, 1});
        OutProgs(1, {2, 3});
        P().pOutputTS[1].u8BypassFlag = bypass ? 1 : 0;
        for (const Prog &g : progs) {
            OutputProg_st &prog = P().pOutputProgram[g.index];
            prog.u16FirstESIndex = TSP_INDEX_NONE;
            prog.u16ProgramInfoDescriptorIndex = TSP_INDEX_NONE;
            const Bytes info = CaDesc(g.casId, g.srcPid);
            std::copy(info.begin(), info.end(), prog.aru8ProgramInfo);
            prog.u16ProgramInfoLength = static_cast<u16>(info.size());
            const u16 ecm = static_cast<u16>(10 + g.index);
            OutPIDs({ecm}, PID_TYPE_PSECM, g.ts, g.index);
            P().pOutputPID[ecm].u16CASID = g.casId;
            P().pOutputPID[ecm].u16SrcPID = g.srcPid;
            P().pOutputPID[ecm].u16PID = g.outPid;
            P().pOutputPID[ecm].u32NextIndex = TSP_INDEX32_NONE;
            prog.u16PSECMPIDNumber = 1;
            prog.u16FirstPSECMIndex = ecm;
        }
        ASSERT_EQ(TSP_ChangeCAMCADescriptorsOfOutProg(S()), 0u);
        for (const Prog &g : progs) {
            const OutputProg_st &prog = std::as_const(P().pOutputProgram)[g.index];
            const bool untouched = bypass && g.ts == 1;
            EXPECT_EQ(Bytes(prog.aru8ProgramInfo, prog.aru8ProgramInfo + prog.u16ProgramInfoLength),
                      CaDesc(g.casId, untouched ? g.srcPid : g.outPid))
                << "program " << g.index;
        }
        EXPECT_EQ(Count("ERROR", "TSP", "TSP_ChangeCADescriptorsOfOutProg Error"), 0);
    }
}

TEST_F(EmmTest, OperatorChoiceMustBeAnEmmOfThatTS)
{
    // On the live store, which the web's setter works on.
    TSParam_st &live = LP();
    auto ts = [&](u16 i, u8 cam) {
        OutputTS_st &t = live.pOutputTS[i];
        t.u8Valid = 1;
        t.u16Channel = cam;
        t.u16FirstProgIndex = t.u16FirstOtherPIDIndex = TSP_INDEX_NONE;
        t.u16EMMSelectIndex = TSP_INDEX_NONE;
    };
    ts(0, 0);
    ts(1, 1);
    for (u16 i : {3, 4}) {
        OutputPID_st &p = live.pOutputPID[i];
        p.u8Valid = 1;
        p.u8PIDType = PID_TYPE_EMM;
        p.u32Index = i;
        p.u32TSIndex = i == 3 ? 0 : 1;
        p.u32NextIndex = TSP_INDEX32_NONE;
    }
    live.pOutputTS[0].u16EMMPIDNumber = 1;
    live.pOutputTS[0].u16FirstEMMPIDIndex = 3;
    live.pOutputTS[1].u16EMMPIDNumber = 1;
    live.pOutputTS[1].u16FirstEMMPIDIndex = 4;
    TSP_SetCAMEmmPidSelectIndex(3, 3);  // 3 is CAM 0's EMM only
    EXPECT_EQ(live.pOutputTS[0].u16EMMSelectIndex, 3);
    EXPECT_EQ(live.pOutputTS[1].u16EMMSelectIndex, TSP_INDEX_NONE);
    EXPECT_EQ(Count("ERROR", "CI", "EmmSelectIndex[3] is no EMM of CAM2's TS, refused"), 1);
    TSP_SetCAMEmmPidSelectIndex(0xFFFF, 4);
    EXPECT_EQ(live.pOutputTS[0].u16EMMSelectIndex, TSP_INDEX_NONE);
    EXPECT_EQ(live.pOutputTS[1].u16EMMSelectIndex, 4);
}

}  // namespace

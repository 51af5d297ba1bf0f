#pragma once
// The live TS model at default capacities with builders of input programs,
// their CAM's CI output TS and its programs, for the descramble tests.
#include "core/log.h"
#include "descramble/capmt.h"
#include "descramble/ci_manager.h"
#include "descramble/ci_param.h"
#include "descramble/ci_phys.h"
#include "descramble/ci_session.h"
#include "descramble/ci_transport.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/tsm_fixture.h"

#include <array>
#include <cstring>
#include <vector>

namespace desctest {

using Bytes = std::vector<u8>;

struct Es {
    u8 streamType;
    u16 pid;
    Bytes esInfo;
    u8 cam = 0;  // CAM index of the source input PID
    u8 filter = 0;
};

inline Bytes CaDesc(u16 caSys, u16 caPid, u32 extra = 0)
{
    Bytes d = {0x09, static_cast<u8>(4 + extra), static_cast<u8>(caSys >> 8), static_cast<u8>(caSys),
               static_cast<u8>(0xE0 | caPid >> 8), static_cast<u8>(caPid)};
    d.insert(d.end(), extra, 0xAA);
    return d;
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class LiveModelTest : public tsmtest::StoreTest {
protected:
    void SetUp() override
    {
        tsmtest::StoreTest::SetUp();
        log_SetLevel("DEBUG", 1);
        log_SetModule("CI", 1);
        log_SetModule("TSP", 1);
        Card(0);
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(L(), &defaults), 0u);
        QXCI_ResetManagerState();
        QXCI_ResetCapmtState();
        CI_Init();  // no CA session left by an earlier test
        CIparm.CApmtVerUse = 1;
        CIparm.ReconstructCAdesc = 0;
        g_CopyCaDescriptor = 0;
        for (auto &h : g_CIMax_CIHandles) h.u32State = CIMAX_EMPTY;
        nextPid_ = 0;
    }
    void TearDown() override
    {
        for (auto &h : g_CIMax_CIHandles) h.u32State = CIMAX_EMPTY;
        QXCI_ResetCapmtState();
        QXCI_ResetManagerState();
        const TSInfoInitNum_st defaults{};
        TSP_InitTSInfo(L(), &defaults);
        tsmtest::StoreTest::TearDown();
    }

    static TSParam_st *L() { return TSP_GetTSParamHandle(); }
    static TSParam_st &LP() { return *TSP_GetTSParamHandle(); }

    // The module in the slot reports these CA systems (as its CA info does).
    static void ModuleWithCaSystems(u8 cam, const std::vector<u16> &ids)
    {
        CiSlot[cam].u16CaSystemCount = static_cast<u16>(ids.size());
        for (size_t i = 0; i < ids.size(); ++i) CiSlot[cam].au16CaSystemIds[i] = ids[i];
        const u8 ca[3] = {1, 3, cam};
        QXCI_GUIParseCIInfo(ca);
        g_CIMax_CIHandles[cam].u32State = CIMAX_READY;
    }

    // CAM cam's CI output TS (channel cam on this card) with the given output programs.
    static void CamTS(u16 ts, u8 cam, const std::vector<u16> &progs)
    {
        OutputTS_st &t = LP().pOutputTS[ts];
        t.u8Valid = 1;
        t.u16Channel = cam;
        t.u16EMMSelectIndex = TSP_INDEX_NONE;
        t.u16ProgramNum = static_cast<u16>(progs.size());
        t.u16FirstProgIndex = progs.empty() ? TSP_INDEX_NONE : progs.front();
        t.u16FirstEMMPIDIndex = TSP_INDEX_NONE;
        t.u16FirstOtherPIDIndex = TSP_INDEX_NONE;
        for (size_t k = 0; k < progs.size(); ++k) {
            OutputProg_st &p = LP().pOutputProgram[progs[k]];
            p.u8Valid = 1;
            p.u16Index = progs[k];
            p.u16TSIndex = ts;
            p.u16ChannelID = cam;
            p.u16PCRPID = 8191;
            p.u16PCRIndex = TSP_INDEX_NONE;
            p.u16FirstESIndex = TSP_INDEX_NONE;
            p.u16FirstPSECMIndex = TSP_INDEX_NONE;
            p.u16ProgramInfoDescriptorIndex = TSP_INDEX_NONE;
            p.u16NextIndex = k + 1 < progs.size() ? progs[k + 1] : TSP_INDEX_NONE;
        }
    }

    // Program info and ES of an output program; each ES's source input PID
    // has the same index and carries the ES's CAM index.
    std::vector<u16> Content(u16 prog, u16 sid, const Bytes &progInfo, const std::vector<Es> &es)
    {
        OutputProg_st &p = LP().pOutputProgram[prog];
        p.u16ServiceID = sid;
        p.u16SrcServiceID = sid;
        p.u16ProgramInfoLength = static_cast<u16>(progInfo.size());
        std::copy(progInfo.begin(), progInfo.begin() + std::min<size_t>(progInfo.size(), TSP_DESC_FIELD_LEN),
                  p.aru8ProgramInfo);
        std::vector<u16> idx;
        for (size_t k = 0; k < es.size(); ++k) {
            const u16 i = nextPid_++;
            idx.push_back(i);
            OutputPID_st &o = LP().pOutputPID[i];
            o = OutputPID_st{};
            o.u8Valid = 1;
            o.u8PIDType = PID_TYPE_ES;
            o.u32Index = i;
            o.u32TSIndex = p.u16TSIndex;
            o.u32ProgIndex = prog;
            o.u16PIDID = i;
            o.u8StreamType = es[k].streamType;
            o.u16SrcPID = o.u16PID = es[k].pid;
            o.u8FilterFlag = es[k].filter;
            o.u16ESInfoLength = static_cast<u16>(es[k].esInfo.size());
            std::copy(es[k].esInfo.begin(), es[k].esInfo.end(), o.aru8ESInfo);
            o.u16ESInfoDescriptorIndex = TSP_INDEX_NONE;
            o.u16FirstESECMIndex = TSP_INDEX_NONE;
            InputPID_st &in = LP().pInputPID[i];
            in.u8Valid = 1;
            in.u8CAMIndex = es[k].cam;
            in.u16PID = es[k].pid;
        }
        for (size_t k = 0; k < idx.size(); ++k)
            LP().pOutputPID[idx[k]].u32NextIndex = k + 1 < idx.size() ? idx[k + 1] : TSP_INDEX32_NONE;
        p.u16ESNumber = static_cast<u16>(idx.size());
        p.u16FirstESIndex = idx.empty() ? TSP_INDEX_NONE : idx.front();
        return idx;
    }

    u16 nextPid_ = 0;
};

}  // namespace desctest

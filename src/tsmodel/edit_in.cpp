#include "tsmodel/edit_in.h"

#include "board/status.h"
#include "chassis/ipclient.h"
#include "core/log.h"
#include "section/sitable.h"
#include "tsmodel/applymask.h"
#include "tsmodel/edit_out.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/tsconfig.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace {

#define TSP_ERR(fmt, ...) log_printf("ERROR", "TSP", fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

constexpr u8 TSP_CAM_NONE = 0xFF;
constexpr u32 TSP_CAM_OUTPUTS = 3;
constexpr u32 IPCOMM_CMD_MUX = 271;
constexpr u32 TSP_SLOT_COUNT = 17;  // slots 0..15 and the back board

// The first call of an operation nobody installed says so, once.
template <int N>
void NotInstalled(const char *name)
{
    static std::atomic<bool> s_bLogged{false};
    if (!s_bLogged.exchange(true)) log_printf("INFO", "TSP", "%s not installed\r\n", name);
}

// Routing's operations until start-up installs them; the chassis link, the
// store and the apply mask are the real ones.
constexpr TSPEditInOps_st kDefaultOps{
    [](u16, const DestInfo *, TSParam_st *) { NotInstalled<0>("ProcessTSDest"); return u32{0}; },
    [](u16, const DestInfo *, TSParam_st *) { NotInstalled<1>("ProcessProgDest"); return u32{0}; },
    [](u16, const DestInfo *, TSParam_st *) { NotInstalled<2>("ProcessPIDDest"); return u32{0}; },
    [](TSParam_st *) { NotInstalled<3>("SetBypassAndMUXFlag"); return u32{0}; },
    [](TSParam_st *) { NotInstalled<4>("SetInputLUT"); return u32{0}; },
    [](TSParam_st *) { NotInstalled<5>("SendInputTSNum2EITBoard"); return u32{0}; },
    [] { NotInstalled<6>("MuxProcess"); return u32{0}; },
    IPComm_SendCmd2Slot,
    TSP_StoreTSConfiguration,
    TSP_GetApplySlotMask};

TSPEditInOps_st &Ops()
{
    static TSPEditInOps_st s_stOps = kDefaultOps;
    return s_stOps;
}

const DestInfo &NoDest()
{
    static const DestInfo s_stNoDest{};
    return s_stNoDest;
}

template <typename T>
void Zero(T &r)
{
    r = T{};
}

class ModelLock {
public:
    ModelLock() { TSP_MutexLock(); }
    ~ModelLock() { Release(); }
    ModelLock(const ModelLock &) = delete;
    ModelLock &operator=(const ModelLock &) = delete;
    void Release()
    {
        if (m_held) TSP_MutexUnlock();
        m_held = false;
    }

private:
    bool m_held = true;
};

using LastFn = u32 (*)(u16, TSParam_st *, u16 *);

// One append to a TS list whose members link by u16NextIndex.
template <typename M>
u32 AppendToTS(const char *func, const char *inputFmt, const char *lastFmt, LastFn last, u16 tsIndex, u16 member,
               TSParam_st *p, TSPArray<M> TSParam_st::*array, std::atomic<u32> TSParam_st::*count,
               u16 InputTS_st::*first, u16 InputTS_st::*num)
{
    if (p == nullptr || tsIndex >= p->u32InputTSNumber || member >= (p->*count).load()) {
        log_printf("ERROR", "TSP", inputFmt, func, __LINE__, static_cast<void *>(p), tsIndex, member);
        return TSP_ERR_PARAM;
    }
    u16 tail = TSP_INDEX_NONE;
    const u32 rc = last(tsIndex, p, &tail);
    if (rc != 0) {
        log_printf("ERROR", "TSP", lastFmt, func, __LINE__, rc);
        return rc;
    }
    if (tail == member) {
        // Already the last member: linking it to itself would make a loop.
        log_printf("ERROR", "TSP", "[%s:%d]Error:u16InTSIndex[%u],member[%u] is already in the list\r\n", func,
                   __LINE__, tsIndex, member);
        return TSP_ERR_ABNORMAL;
    }
    InputTS_st &ts = p->pInputTS[tsIndex];
    if (tail == TSP_INDEX_NONE)
        ts.*first = member;
    else
        (p->*array)[tail].u16NextIndex = member;
    ++(ts.*num);
    return 0;
}

// A descriptor record or PCR record goes with its owner only when it names
// that owner: a stale index must not free another program's record.
bool OwnsDescriptor(const TSParam_st &c, u16 desc, u16 prog)
{
    if (desc >= c.u32InputDescriptorNumber) return false;
    const InputDesc_st &d = c.pInputDescriptor[desc];
    return d.u8Valid == 1 && d.u16ProgIndex == prog;
}

bool OwnsPCR(const TSParam_st &c, u16 pid, u16 prog)
{
    if (pid >= c.u32InputPIDNumber) return false;
    const InputPID_st &r = c.pInputPID[pid];
    return r.u8Valid == 1 && r.u8PIDType == PID_TYPE_PCR && r.u16ProgIndex == prog;
}

} // namespace

TSPEditInOps_st TSP_GetEditInOps() { return Ops(); }

void TSP_SetEditInOps(const TSPEditInOps_st &ops)
{
    TSPEditInOps_st &o = Ops();
    auto take = [](auto &dst, auto src) {
        if (src != nullptr) dst = src;
    };
    take(o.ProcessTSDest, ops.ProcessTSDest);
    take(o.ProcessProgDest, ops.ProcessProgDest);
    take(o.ProcessPIDDest, ops.ProcessPIDDest);
    take(o.SetBypassAndMUXFlag, ops.SetBypassAndMUXFlag);
    take(o.SetInputLUT, ops.SetInputLUT);
    take(o.SendInputTSNum2EITBoard, ops.SendInputTSNum2EITBoard);
    take(o.MuxProcess, ops.MuxProcess);
    take(o.SendCmd2Slot, ops.SendCmd2Slot);
    take(o.StoreTSConfiguration, ops.StoreTSConfiguration);
    take(o.GetApplySlotMask, ops.GetApplySlotMask);
}

void TSP_ResetEditInOps() { Ops() = kDefaultOps; }

u32 TSP_AddProgToInputTS(u16 u16InTSIndex, u16 u16ProgIndex, TSParam_st *pstParamTS)
{
    return AppendToTS(__func__, "[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u],u16ProgIndex[%u]\r\n",
                      "[%s:%d]TSP_GetInTSLastProgIndex Error:u32Ret[%08X]\r\n", TSP_GetInTSLastProgIndex, u16InTSIndex,
                      u16ProgIndex, pstParamTS, &TSParam_st::pInputProgram, &TSParam_st::u32InputProgramNumber,
                      &InputTS_st::u16FirstProgIndex, &InputTS_st::u16ProgramNum);
}

u32 TSP_AddEMMPIDToInputTS(u16 u16InTSIndex, u16 u16EMMPIDIndex, TSParam_st *pstParamTS)
{
    return AppendToTS(__func__, "[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u],u16EMMPIDIndex[%u]\r\n",
                      "[%s:%d]TSP_GetInTSLastEMMPIDIndex Error:enErrCode[%08X]\r\n", TSP_GetInTSLastEMMPIDIndex,
                      u16InTSIndex, u16EMMPIDIndex, pstParamTS, &TSParam_st::pInputPID, &TSParam_st::u32InputPIDNumber,
                      &InputTS_st::u16FirstEMMPIDIndex, &InputTS_st::u16EMMPIDNumber);
}

u32 TSP_AddOhterPIDToInputTS(u16 u16InTSIndex, u16 u16OtherPIDIndex, TSParam_st *pstParamTS)
{
    return AppendToTS(__func__, "[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u],u16OtherPIDIndex[%u]\r\n",
                      "[%s:%d]TSP_GetInTSLastOtherPIDIndex Error:enErrCode[%08X]\r\n", TSP_GetInTSLastOtherPIDIndex,
                      u16InTSIndex, u16OtherPIDIndex, pstParamTS, &TSParam_st::pInputPID,
                      &TSParam_st::u32InputPIDNumber, &InputTS_st::u16FirstOtherPIDIndex, &InputTS_st::u16OtherPIDNum);
}

u32 TSP_AddOneInputDescriptor(u16 u16ProgramIndex, const PMTInfo_st *pstPMTTable, TSParam_st *pstParamTS)
{
    if (pstPMTTable == nullptr || pstParamTS == nullptr || u16ProgramIndex >= pstParamTS->u32InputProgramNumber) {
        TSP_ERR("[%s:%d]Input Error,pstPMTTable[%p],pstParamTS[%p],u16ProgramIndex[%u]\r\n",
                static_cast<const void *>(pstPMTTable), static_cast<void *>(pstParamTS), u16ProgramIndex);
        return TSP_ERR_PARAM;
    }
    TSParam_st &p = *pstParamTS;
    u16 newIndex = 0;
    u32 rc = TSP_GetUnusedInputDescIndex(&newIndex, pstParamTS);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetUnusedInputDescriptorIndexList return error, enErrCode[%08X]\r\n", rc);
        return rc;
    }
    const u16 tsIndex = std::as_const(p.pInputProgram)[u16ProgramIndex].u16TSIndex;
    u16 last = TSP_INDEX_NONE;
    rc = TSP_GetInTSLastDescIndex(tsIndex, pstParamTS, &last);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetInTSLastDescIndex return error, enErrCode[%08X]\r\n", rc);
        return rc;
    }
    if (last == TSP_INDEX_NONE)
        p.pInputTS[tsIndex].u16FirstDescIndex = newIndex;
    else
        p.pInputDescriptor[last].u16NextIndex = newIndex;
    TSP_InitInputDescriptor(u16ProgramIndex, newIndex, pstParamTS);
    // The length comes from a parsed section: never past either buffer.
    const u16 len = std::min<u16>(pstPMTTable->u16ProgInfoLen, SIP_PROGRAM_INFO_MAX);
    InputDesc_st &d = p.pInputDescriptor[newIndex];
    std::memcpy(d.aru8Descriptor, pstPMTTable->aru8ProgInfo, len);
    d.u32DescLength = len;
    InputProg_st &prog = p.pInputProgram[u16ProgramIndex];
    prog.u16ProgramInfoDescriptorIndex = newIndex;
    prog.u16ProgramInfoLength = len;
    ++p.pInputTS[tsIndex].u16DescriptorNum;
    log_printf("INFO", "TSP", "[%s:%d] Desc Added, TS Index[%u], Prog Index[%u], Desc Index [%u], Length[%u]\r\n\n",
               __func__, __LINE__, tsIndex, u16ProgramIndex, newIndex, len);
    return 0;
}

u32 TSP_DelInputDescriptor(u16 u16InDescIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InDescIndex >= pstParamTS->u32InputDescriptorNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16InDescIndex[%u]\r\n", static_cast<void *>(pstParamTS),
                u16InDescIndex);
        return TSP_ERR_PARAM;
    }
    TSParam_st &p = *pstParamTS;
    const InputDesc_st &d = std::as_const(p.pInputDescriptor)[u16InDescIndex];
    const u16 progIndex = d.u16ProgIndex;
    if (progIndex >= p.u32InputProgramNumber) {
        TSP_ERR("[%s:%d]Error:u16InDescIndex[%u],u16ProgIndex[%u] out of range\r\n", u16InDescIndex, progIndex);
        return TSP_ERR_ABNORMAL;
    }
    const u16 tsIndex = std::as_const(p.pInputProgram)[progIndex].u16TSIndex;
    // The predecessor is found in the record's own TS list; it must be the program's.
    if (tsIndex >= p.u32InputTSNumber || tsIndex != d.u16TSIndex) {
        TSP_ERR("[%s:%d]Error:u16InDescIndex[%u],u16TSIndex[%u],program TS[%u]\r\n", u16InDescIndex, d.u16TSIndex,
                tsIndex);
        return TSP_ERR_ABNORMAL;
    }
    u16 prev = TSP_INDEX_NONE;
    const u32 rc = TSP_GetPrevDescIndex(u16InDescIndex, pstParamTS, &prev);
    if (rc == 0) {
        p.pInputDescriptor[prev].u16NextIndex = d.u16NextIndex;
    } else if (rc == TSP_ERR_NOT_EXIST) {
        p.pInputTS[tsIndex].u16FirstDescIndex = d.u16NextIndex;
    } else {
        TSP_ERR("[%s:%d]TSP_GetPrevDescIndex Error:u16InDescIndex[%u],enErrCode[%08X]\r\n", u16InDescIndex, rc);
        return rc;
    }
    Zero(p.pInputDescriptor[u16InDescIndex]);
    InputProg_st &prog = p.pInputProgram[progIndex];
    prog.u16ProgramInfoDescriptorIndex = TSP_INDEX_NONE;
    prog.u16ProgramInfoLength = 0;
    --p.pInputTS[tsIndex].u16DescriptorNum;
    return 0;
}

u32 TSP_DelInputPID(u16 u16InPIDIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InPIDIndex >= pstParamTS->u32InputPIDNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16InPIDIndex[%u]\r\n", static_cast<void *>(pstParamTS),
                u16InPIDIndex);
        return TSP_ERR_PARAM;
    }
    TSParam_st &p = *pstParamTS;
    const TSParam_st &c = p;
    const InputPID_st &pid = c.pInputPID[u16InPIDIndex];
    const u8 role = pid.u8PIDType;
    u32 rc = 0;
    if (role == PID_TYPE_PCR) {
        if (pid.u16ProgIndex < c.u32InputProgramNumber) {
            InputProg_st &prog = p.pInputProgram[pid.u16ProgIndex];
            prog.u16PCRIndex = TSP_INDEX_NONE;
            prog.u16PCRPID = TSP_INDEX_NONE;
        }
        Zero(p.pInputPID[u16InPIDIndex]);
        return 0;
    }
    if (role < PID_TYPE_ES || role > PID_TYPE_OTHER) {
        TSP_ERR("[%s:%d]Error,unknown pid type:u16InPIDIndex[%u],u8PIDType[%u]\r\n", u16InPIDIndex, role);
        return TSP_ERR_ABNORMAL;
    }
    if (role == PID_TYPE_ES) {
        IndexList_st ecms;
        rc = TSP_GetInPIDESECMPIDIndexList(u16InPIDIndex, pstParamTS, &ecms);
        if (rc != 0) {
            TSP_ERR("[%s:%d]TSP_GetInPIDESECMPIDIndexList Error:u16InPIDIndex[%u],enErrCode[%08X]\r\n", u16InPIDIndex,
                    rc);
            return rc;
        }
        for (u32 k = 0; k < ecms.u16IndexListNum; ++k) {
            const u16 e = ecms.aru16Index[k];
            // Only ES-level ECMs: an ES on its own ECM list would recurse.
            if (e == u16InPIDIndex || c.pInputPID[e].u8PIDType != PID_TYPE_ESECM) {
                rc = TSP_ERR_ABNORMAL;
            } else {
                rc = TSP_DelInputPID(e, pstParamTS);
            }
            if (rc != 0) {
                TSP_ERR("[%s:%d]TSP_DelInputPID Error:u16InPIDIndex[%u],ESECMPID[%u][%u],enErrCode[%08X]\r\n",
                        u16InPIDIndex, k, e, rc);
                return rc;
            }
        }
    }
    u16 prev = TSP_INDEX_NONE;
    rc = TSP_GetPrevPIDIndex(u16InPIDIndex, pstParamTS, &prev);
    if (rc != 0 && rc != TSP_ERR_NOT_EXIST) {
        if (role == PID_TYPE_PSECM)
            TSP_ERR("[%s:%d]TSP_GetPrevPSECMPIDIndex Error:u16InPIDIndex[%u],enErrCode[%08X]\r\n", u16InPIDIndex, rc);
        else if (role == PID_TYPE_ESECM)
            TSP_ERR("[%s:%d]TSP_GetPrevESECMPIDIndex Error:u16InPIDIndex[%u],enErrCode[%08X]\r\n", u16InPIDIndex, rc);
        else
            TSP_ERR("[%s:%d]TSP_GetPrevPIDIndex Error:u16InPIDIndex[%u],enErrCode[%08X]\r\n", u16InPIDIndex, rc);
        return rc;
    }
    const bool first = rc == TSP_ERR_NOT_EXIST;
    const u16 next = pid.u16NextIndex;
    // The walk behind the predecessor checked the owner.
    auto unlink = [&](u16 &firstIndex, u16 &count) {
        if (first)
            firstIndex = next;
        else
            p.pInputPID[prev].u16NextIndex = next;
        --count;
    };
    switch (role) {
    case PID_TYPE_ES: {
        InputProg_st &prog = p.pInputProgram[pid.u16ProgIndex];
        unlink(prog.u16FirstESIndex, prog.u16ESNumber);
        break;
    }
    case PID_TYPE_EMM: {
        InputTS_st &ts = p.pInputTS[pid.u16TSIndex];
        unlink(ts.u16FirstEMMPIDIndex, ts.u16EMMPIDNumber);
        break;
    }
    case PID_TYPE_PSECM: {
        InputProg_st &prog = p.pInputProgram[pid.u16ProgIndex];
        unlink(prog.u16FirstPSECMIndex, prog.u16PSECMPIDNumber);
        break;
    }
    case PID_TYPE_ESECM: {
        InputPID_st &es = p.pInputPID[pid.u16ParentPIDIndex];
        unlink(es.u16FirstESECMIndex, es.u16ESECMPIDNumber);
        break;
    }
    default: {
        InputTS_st &ts = p.pInputTS[pid.u16TSIndex];
        unlink(ts.u16FirstOtherPIDIndex, ts.u16OtherPIDNum);
        break;
    }
    }
    Zero(p.pInputPID[u16InPIDIndex]);
    return 0;
}

u32 TSP_DelInputProg(u16 u16InProgIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InProgIndex >= pstParamTS->u32InputProgramNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16InProgIndex[%u]\r\n", static_cast<void *>(pstParamTS),
                u16InProgIndex);
        return TSP_ERR_PARAM;
    }
    TSParam_st &p = *pstParamTS;
    const TSParam_st &c = p;
    u32 rc = Ops().ProcessProgDest(u16InProgIndex, &NoDest(), pstParamTS);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_ProcessProgDest Error:u16InProgIndex[%u],enErrCode[%08X]\r\n", u16InProgIndex, rc);
        return rc;
    }
    const u8 cam = c.pInputProgram[u16InProgIndex].u8CAMIndex;
    if (cam != TSP_CAM_NONE && cam < TSP_CAM_OUTPUTS) {
        u16 outTS = TSP_INDEX_NONE, outProg = TSP_INDEX_NONE;
        if (TSP_GetCamOutputTSIndex(cam, pstParamTS, &outTS) == 0 &&
            TSP_GetOutputProgIndexBySrcProgIndex(u16InProgIndex, outTS, pstParamTS, &outProg) == 0) {
            rc = TSP_DelOutputProg(outProg, pstParamTS);
            if (rc != 0)
                TSP_ERR("[%s:%d]TSP_DelOutputProg Error:enErrCode[%X],u16InProgInde[%u]\r\n", rc, u16InProgIndex);
        }
    }
    const u16 pcr = c.pInputProgram[u16InProgIndex].u16PCRIndex;
    if (pcr < c.u32InputPIDNumber) {
        if (OwnsPCR(c, pcr, u16InProgIndex)) {
            rc = TSP_DelInputPID(pcr, pstParamTS);
            if (rc != 0) {
                TSP_ERR("[%s:%d]TSP_DelInputPCRPID Error:u16Index[%u],enErrCode[%08X]\r\n", pcr, rc);
                return rc;
            }
        } else {
            TSP_ERR("[%s:%d]u16InProgIndex[%u],PCR record[%u] is not its own, kept\r\n", u16InProgIndex, pcr);
        }
    }
    IndexList_st list;
    rc = TSP_GetInProgESPIDIndexList(u16InProgIndex, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetInProgESPIDIndexList Error:u16InProgIndex[%u],enErrCode[%08X]\r\n", u16InProgIndex, rc);
        return rc;
    }
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        rc = TSP_DelInputPID(list.aru16Index[k], pstParamTS);
        if (rc != 0) {
            TSP_ERR("[%s:%d]TSP_DelInputPID Error:u16InProgIndex[%u],ES[%u][%u],enErrCode[%08X]\r\n", u16InProgIndex,
                    k, list.aru16Index[k], rc);
            return rc;
        }
    }
    rc = TSP_GetInProgPSECMPIDIndexList(u16InProgIndex, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetInProgPSECMPIDIndexList Error:u16InProgIndex[%u],enErrCode[%08X]\r\n", u16InProgIndex,
                rc);
        return rc;
    }
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        rc = TSP_DelInputPID(list.aru16Index[k], pstParamTS);
        if (rc != 0) {
            TSP_ERR("[%s:%d]TSP_DelInputPID Error:u16InProgIndex[%u],PSECM[%u][%u],enErrCode[%08X]\r\n",
                    u16InProgIndex, k, list.aru16Index[k], rc);
            return rc;
        }
    }
    {
        const InputProg_st &prog = c.pInputProgram[u16InProgIndex];
        const u16 desc = prog.u16ProgramInfoDescriptorIndex;
        if (desc != TSP_INDEX_NONE && prog.u16ProgramInfoLength > TSP_DESC_FIELD_LEN) {
            if (OwnsDescriptor(c, desc, u16InProgIndex)) {
                rc = TSP_DelInputDescriptor(desc, pstParamTS);
                if (rc != 0) {
                    TSP_ERR("[%s:%d]TSP_DelInputDescriptor Error:u16InDescIndex[%u],enErrCode[%08X]\r\n", desc, rc);
                    return rc;
                }
            } else {
                TSP_ERR("[%s:%d]u16InProgIndex[%u],descriptor record[%u] is not its own, kept\r\n", u16InProgIndex,
                        desc);
            }
        }
    }
    u16 prev = TSP_INDEX_NONE;
    rc = TSP_GetPrevProgIndex(u16InProgIndex, pstParamTS, &prev);
    if (rc != 0 && rc != TSP_ERR_NOT_EXIST) {
        TSP_ERR("[%s:%d]TSP_GetPrevProgIndex Error:u16InProgIndex[%u],enErrCode[%08X]\r\n", u16InProgIndex, rc);
        return rc;
    }
    const InputProg_st &prog = c.pInputProgram[u16InProgIndex];
    InputTS_st &ts = p.pInputTS[prog.u16TSIndex];
    if (rc == TSP_ERR_NOT_EXIST)
        ts.u16FirstProgIndex = prog.u16NextIndex;
    else
        p.pInputProgram[prev].u16NextIndex = prog.u16NextIndex;
    --ts.u16ProgramNum;
    Zero(p.pInputProgram[u16InProgIndex]);
    return 0;
}

u32 TSP_DelInputTS(u16 u16InTSIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InTSIndex >= pstParamTS->u32InputTSNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u]\r\n", static_cast<void *>(pstParamTS),
                u16InTSIndex);
        return TSP_ERR_PARAM;
    }
    u32 rc = Ops().ProcessTSDest(u16InTSIndex, &NoDest(), pstParamTS);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_ProcessTSDest Error:u16InTSIndex[%u],enErrCode[%08X]\r\n", u16InTSIndex, rc);
        return rc;
    }
    IndexList_st list;
    rc = TSP_GetInTSProgIndexList(u16InTSIndex, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetInTSProgIndexList Error:u16InTSIndex[%u],enErrCode[%08X]\r\n", u16InTSIndex, rc);
        return rc;
    }
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        rc = TSP_DelInputProg(list.aru16Index[k], pstParamTS);
        if (rc != 0) {
            TSP_ERR("[%s:%d]TSP_DelInputProg Error:u16InTSIndex[%u],ProgNum[%u],Prog[%u][%u],enErrCode[%08X]\r\n",
                    u16InTSIndex, list.u16IndexListNum, k, list.aru16Index[k], rc);
            return rc;
        }
    }
    rc = TSP_GetInTSEMMPIDIndexList(u16InTSIndex, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetInTSEMMPIDIndexList Error:enErrCode[%08X]\r\n", rc);
        return rc;
    }
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        const u16 e = list.aru16Index[k];
        rc = Ops().ProcessPIDDest(e, &NoDest(), pstParamTS);
        if (rc != 0) {
            TSP_ERR("[%s:%d]TSP_ProcessPIDDest Error:u16Index[%u],enErrCode[%08X]\r\n", e, rc);
            return rc;
        }
        rc = TSP_DelInputPID(e, pstParamTS);
        if (rc != 0) {
            TSP_ERR("[%s:%d]TSP_DelInputEMM Error:u16InTSIndex[%u],EMMNum[%u],EMM[%u][%u],enErrCode[%08X]\r\n",
                    u16InTSIndex, list.u16IndexListNum, k, e, rc);
            return rc;
        }
    }
    rc = TSP_GetInTSOtherPIDIndexList(u16InTSIndex, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetInTSOtherPIDIndexList Error:u16InTSIndex[%u],enErrCode[%08X]\r\n", u16InTSIndex, rc);
        return rc;
    }
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        const u16 o = list.aru16Index[k];
        rc = Ops().ProcessPIDDest(o, &NoDest(), pstParamTS);
        if (rc != 0) {
            TSP_ERR("[%s:%d]TSP_ProcessPIDDest Error:u16Index[%u],enErrCode[%08X]\r\n", o, rc);
            return rc;
        }
        rc = TSP_DelInputPID(o, pstParamTS);
        if (rc != 0) {
            TSP_ERR("[%s:%d]TSP_DelInputOtherPID Error:u16InTSIndex[%u],OtherPIDNum[%u],OtherPID[%u][%u],enErrCode[%08X]\r\n",
                    u16InTSIndex, list.u16IndexListNum, k, o, rc);
            return rc;
        }
    }
    // NIT sections stay: the scan frees them with TSP_DelInputNitTable before
    // it takes a new NIT.
    Zero(pstParamTS->pInputTS[u16InTSIndex]);
    return 0;
}

u32 TSP_DelInputNitTable(u16 u16InTSIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InTSIndex >= pstParamTS->u32InputTSNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u]\r\n", static_cast<void *>(pstParamTS),
                u16InTSIndex);
        return TSP_ERR_PARAM;
    }
    IndexList_st list;
    const u32 rc = TSP_GetInTSNITTableIndexList(u16InTSIndex, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetInTSTableIndexList error\r\n");
        return rc;
    }
    if (list.u16IndexListNum == 0) return 0;
    pstParamTS->pInputTS[u16InTSIndex].u16NITIndex = TSP_INDEX_NONE;
    const u32 slots = pstParamTS->u32InputTableNumber;
    for (u32 k = 0; k < list.u16IndexListNum; ++k)
        if (list.aru16Index[k] < slots) Zero(pstParamTS->pInputTable[list.aru16Index[k]]);
    return 0;
}

namespace {

// Steps 1 and 2 of both channel-level deletions, under the lock held by the caller.
// found: false when the channel was never scanned.
u32 DeleteChannelTS(const char *func, u16 u16Channel, TSParam_st *p, bool *found)
{
    *found = false;
    u16 ts = TSP_INDEX_NONE;
    u32 rc = TSP_GetInputTSIndex(u16Channel, p, &ts);
    if (rc == TSP_ERR_NOT_EXIST) return 0;
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetInputTSIndex Error,u16Channel[%u],enErrCode[%08X]\r\n", func,
                   __LINE__, u16Channel, rc);
        return rc;
    }
    *found = true;
    rc = TSP_DelInputTS(ts, p);
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_DelInputTS Error,u16Channel[%u],u16InTSIndex[%u],enErrCode[%08X]\r\n",
                   func, __LINE__, u16Channel, ts, rc);
        return rc;
    }
    return 0;
}

void RewriteFlagsAndLUT(const char *func, TSParam_st *p)
{
    u32 rc = Ops().SetBypassAndMUXFlag(p);
    if (rc != 0)
        log_printf("ERROR", "TSP", "[%s:%d]TSP_SetBypassAndMUXFlag Error,enErrCode[%08X]\r\n", func, __LINE__, rc);
    rc = Ops().SetInputLUT(p);
    if (rc != 0) log_printf("ERROR", "TSP", "[%s:%d]TSP_SetInputLUT Error,enErrCode[%08X]\r\n", func, __LINE__, rc);
}

} // namespace

u32 TSP_DelInputTSByChannel(u16 u16Channel)
{
    TSParam_st *p = TSP_GetTSParamHandle();
    ModelLock lock;
    bool found = false;
    u32 rc = DeleteChannelTS(__func__, u16Channel, p, &found);
    if (rc != 0 || !found) return rc;
    RewriteFlagsAndLUT(__func__, p);
    // Stored under the lock held here, so no other edit slips in between.
    rc = Ops().StoreTSConfiguration();
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_StoreTSConfiguration Error,enErrCode[%08X]\r\n", rc);
        return rc;
    }
    return 0;
}

u32 TSP_ClearInputTSByChannel(u16 u16Channel)
{
    TSParam_st *p = TSP_GetTSParamHandle();
    {
        ModelLock lock;
        bool found = false;
        const u32 rc = DeleteChannelTS(__func__, u16Channel, p, &found);
        if (rc != 0 || !found) return rc;
    }
    // One slot that cannot be reached must not keep the others from applying,
    // nor the deletion from being stored: the first error is returned at the end.
    u32 firstError = 0;
    auto note = [&firstError](u32 rc) {
        if (firstError == 0) firstError = rc;
    };
    u32 mask = 0;
    u32 rc = Ops().GetApplySlotMask(&mask);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetApplySlotMask Error,enErrCode[%08X]\r\n", rc);
        note(rc);
        mask = 0;
    }
    const u8 own = Status_GetSlotID();
    for (u32 slot = 0; slot < TSP_SLOT_COUNT; ++slot) {
        if ((mask & (1u << slot)) == 0) continue;
        if (slot == own) {
            rc = Ops().MuxProcess();
            if (rc != 0) {
                TSP_ERR("[%s:%d]TSP_MuxProcess Error,enErrCode[%08X]\r\n", rc);
                note(rc);
            }
            continue;
        }
        rc = Ops().SendCmd2Slot(static_cast<u8>(slot), IPCOMM_CMD_MUX);
        if (rc != 0) {
            TSP_ERR("[%s:%d]IPComm_SendCmd2Slot error,enErrCode[%u]\r\n", rc);
            note(rc);
        }
    }
    RewriteFlagsAndLUT(__func__, p);
    rc = Ops().SendInputTSNum2EITBoard(p);
    if (rc != 0) TSP_ERR("[%s:%d]TSP_SendInputTSNum2EITBoard Error,enErrCode[%08X]\r\n", rc);
    rc = Ops().StoreTSConfiguration();
    if (rc != 0) {
        TSP_ERR("[%s:%d] TSP_StoreTSConfiguration return error\r\n\n");
        note(rc);
    }
    return firstError;
}

u32 TSP_AddOneInputOtherPID(u16 u16InTSIndex, u16 u16PID, TSParam_st *pstParamTS)
{
    // A PID has 13 bits: a larger value would later index an 8,192-entry table.
    if (pstParamTS == nullptr || u16InTSIndex >= pstParamTS->u32InputTSNumber || u16PID > TSP_PID_MAX) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u],u16PID[%u]\r\n", static_cast<void *>(pstParamTS),
                u16InTSIndex, u16PID);
        return TSP_ERR_PARAM;
    }
    log_printf("INFO", "TSP", "[%s:%d]manual add other pid[%d],u16InTSIndex[%u]\r\n", __func__, __LINE__,
               static_cast<int>(u16PID), u16InTSIndex);
    TSParam_st &p = *pstParamTS;
    IndexList_st free;
    u32 rc = TSP_GetUnusedInputPIDIndexList(&free, pstParamTS, 1);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetUnusedInputPIDIndexList Error,enErrCode[%08X]\r\n", rc);
        return rc;
    }
    const u16 idx = free.aru16Index[0];
    u16 last = TSP_INDEX_NONE;
    rc = TSP_GetInTSLastOtherPIDIndex(u16InTSIndex, pstParamTS, &last);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetInTSLastOtherPIDIndex Error,enErrCode[%08X]\r\n", rc);
        return rc;
    }
    TSP_InitInputPID(PID_TYPE_OTHER, u16InTSIndex, idx, pstParamTS);
    InputPID_st &pid = p.pInputPID[idx];
    pid.u16PID = u16PID;
    pid.u16NewPID = u16PID;
    InputTS_st &ts = p.pInputTS[u16InTSIndex];
    if (last == TSP_INDEX_NONE) {
        ts.u16FirstOtherPIDIndex = idx;
        ts.u16OtherPIDNum = 1;
    } else {
        p.pInputPID[last].u16NextIndex = idx;
        ++ts.u16OtherPIDNum;
    }
    pid.u8ManualFlag = 1;
    return 0;
}

u32 TSP_DelOneInputOtherPID(u16 u16InTSIndex, u16 u16PID, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InTSIndex >= pstParamTS->u32InputTSNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u]\r\n", static_cast<void *>(pstParamTS),
                u16InTSIndex);
        return TSP_ERR_PARAM;
    }
    log_printf("INFO", "TSP", "[%s:%d]manual del other pid[%d],u16InTSIndex[%u]\r\n", __func__, __LINE__,
               static_cast<int>(u16PID), u16InTSIndex);
    TSParam_st &p = *pstParamTS;
    const TSParam_st &c = p;
    IndexList_st list;
    u32 rc = TSP_GetInTSOtherPIDIndexList(u16InTSIndex, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetInTSOtherPIDIndexList Error:enErrCode[%08X]\r\n", rc);
        return rc;
    }
    u32 pos = list.u16IndexListNum;
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        const InputPID_st &pid = c.pInputPID[list.aru16Index[k]];
        if (pid.u8ManualFlag != 0 && pid.u16PID == u16PID) {
            pos = k;
            break;
        }
    }
    if (pos == list.u16IndexListNum) {
        TSP_ERR("[%s:%d]PID %d can not find in manual other pid in channel %d\r\n", static_cast<int>(u16PID),
                static_cast<int>(c.pInputTS[u16InTSIndex].u16Channel));
        return TSP_ERR_PARAM;
    }
    const u16 idx = list.aru16Index[pos];
    rc = Ops().ProcessPIDDest(idx, &NoDest(), pstParamTS);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_ProcessPIDDest Error:enErrCode[%08X]\r\n", rc);
        return rc;
    }
    const u16 next = c.pInputPID[idx].u16NextIndex;
    InputTS_st &ts = p.pInputTS[u16InTSIndex];
    if (pos == 0)
        ts.u16FirstOtherPIDIndex = next;
    else
        p.pInputPID[list.aru16Index[pos - 1]].u16NextIndex = next;
    Zero(p.pInputPID[idx]);
    if (ts.u16OtherPIDNum == 0) {
        log_printf("ERROR", "TSP", "[%s:%d] TS input index[%u] OtherPIDNum smaller than 0 \r\n\n", __func__, __LINE__,
                   u16InTSIndex);
        return TSP_ERR_ABNORMAL;
    }
    --ts.u16OtherPIDNum;
    return 0;
}

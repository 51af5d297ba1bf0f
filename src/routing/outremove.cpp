#include "routing/outremove.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "board/status.h"
#include "chassis/ipclient.h"
#include "core/log.h"
#include "routing/eitlink.h"
#include "routing/mux.h"
#include "tsmodel/edit_out.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/outstore.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

#define RM_LOG(level, fmt, ...) log_printf(level, "TSP", "[%s:%d] " fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

TSParam_st &Live() { return *TSP_GetTSParam_CAM(); }
u16 Low(u32 v) { return static_cast<u16>(v & 0xFFFF); }

bool Empty(const OutputTS_st &t) { return t.u16ProgramNum == 0 && t.u16OtherPIDNum == 0 && t.u16EMMPIDNumber == 0; }

// Drops an output TS that carries nothing any more.
void DropEmptyTS(u16 ts, TSParam_st &p)
{
    TSP_KeepOutputTSSettings(ts);
    const u32 rc = TSP_DelOutputTsTable(ts, &p);
    if (rc != 0) RM_LOG("ERROR", "TSP_DelOutputTsTable return error[%08X]\r\n\n", rc);
    p.pOutputTS[ts] = OutputTS_st{};
    std::printf("delete ts index[%u]\r\n", ts);
}

// A TS record zeroed while other sources' PIDs or its section records are
// left: nothing would reach them any more, so they go with it.
void ReleaseTSContent(u16 ts, TSParam_st &p)
{
    IndexList_st l{};
    OutputTS_st &t = p.pOutputTS[ts];
    if (TSP_GetOutTSOtherPIDIndexList_CAM(ts, &p, &l) == 0)
        for (u32 k = 0; k < l.u16IndexListNum; ++k) p.pOutputPID[l.aru16Index[k]] = OutputPID_st{};
    if (TSP_GetOutTSEMMPIDIndexList_CAM(ts, &p, &l) == 0)
        for (u32 k = 0; k < l.u16IndexListNum; ++k) p.pOutputPID[l.aru16Index[k]] = OutputPID_st{};
    t.u16OtherPIDNum = t.u16EMMPIDNumber = 0;
    t.u16FirstOtherPIDIndex = t.u16FirstEMMPIDIndex = TSP_INDEX_NONE;
    const u32 rc = TSP_DelOutputTsTable(ts, &p);
    if (rc != 0) RM_LOG("ERROR", "TSP_DelOutputTsTable return error[%08X]\r\n\n", rc);
}

// Unlinks list entries k (in the list taken before) whose predecessor is the
// nearest earlier entry not removed yet.
template <typename Rec, typename NextGet, typename NextSet>
void Unlink(TSPArray<Rec> &arr, const IndexList_st &l, const bool *removed, u32 k, u16 &head, NextGet next,
            NextSet setNext)
{
    const u16 after = next(arr[l.aru16Index[k]]);
    for (u32 j = k; j-- > 0;) {
        if (!removed[j]) {
            setNext(arr[l.aru16Index[j]], after);
            return;
        }
    }
    head = after;
}

bool SameSource(const OutputPID_st &r, u8 slot, u16 src, u16 out)
{
    return r.u8Valid == 1 && r.u8SrcSlot == slot && r.u16SrcChannel == src && r.u16ChannelID == out;
}

// One TS-level PID list (other or EMM) with the source's members removed.
u32 SweepTSPIDs(u16 ts, u8 slot, u16 src, u16 out, bool emm)
{
    TSParam_st &p = Live();
    IndexList_st l{};
    const u32 rc = emm ? TSP_GetOutTSEMMPIDIndexList_CAM(ts, &p, &l) : TSP_GetOutTSOtherPIDIndexList_CAM(ts, &p, &l);
    if (rc != 0) {
        RM_LOG("ERROR", "%s return error\r\n\n", emm ? "TSP_GetOutTSEMMPIDIndexList" : "TSP_GetOutTSOtherPIDIndexList");
        return rc;
    }
    bool removed[TSP_INDEX_LIST_MAX] = {};
    for (u32 k = 0; k < l.u16IndexListNum; ++k) {
        const u16 i = l.aru16Index[k];
        if (i >= p.u32OutputPIDNumber.load() || !SameSource(std::as_const(p.pOutputPID)[i], slot, src, out)) continue;
        OutputTS_st &t = p.pOutputTS[ts];
        u16 &head = emm ? t.u16FirstEMMPIDIndex : t.u16FirstOtherPIDIndex;
        Unlink(p.pOutputPID, l, removed, k, head, [](const OutputPID_st &r) { return Low(r.u32NextIndex); },
               [](OutputPID_st &r, u16 n) { r.u32NextIndex = n; });
        p.pOutputPID[i] = OutputPID_st{};
        p.pOutputPID[i].u32Index = TSP_INDEX_NONE;
        removed[k] = true;
        u16 &count = emm ? t.u16EMMPIDNumber : t.u16OtherPIDNum;
        if (emm) t.u8CATChangeFlag = 1;
        if (count == 0) {
            RM_LOG("ERROR", "TS index[%u] %s smaller than 0 \r\n\n", ts, emm ? "EMMPIDNum" : "OtherPIDNum");
            return TSP_OUT_ERR_NOT_ENOUGH;
        }
        --count;
    }
    return 0;
}

u32 SweepNIT(u16 ts, u8 slot, u16 out)
{
    TSParam_st &p = Live();
    IndexList_st l{};
    const auto walk = TSP_GetEditOutOps().GetNITTableIndexList;
    const u32 rc = walk != nullptr ? walk(ts, &p, &l) : TSP_OUT_ERR_PARAM;
    if (rc != 0) {
        RM_LOG("ERROR", "TSP_GetOutTSNITTableIndexList return error[%08X]\r\n\n", rc);
        return rc;
    }
    bool removed[TSP_INDEX_LIST_MAX] = {};
    for (u32 k = 0; k < l.u16IndexListNum; ++k) {
        const u16 i = l.aru16Index[k];
        if (i >= p.u32OutputTableNumber.load()) continue;
        const InputTable_st &r = std::as_const(p.pOutputTable)[i];
        if (r.u8Valid != 1 || r.u8Slot != slot || r.u16Channel != out) continue;
        Unlink(p.pOutputTable, l, removed, k, p.pOutputTS[ts].u16NITIndex,
               [](const InputTable_st &r) { return r.u16NextIndex; },
               [](InputTable_st &r, u16 n) { r.u16NextIndex = n; });
        p.pOutputTable[i] = InputTable_st{};
        p.pOutputTable[i].u16Index = TSP_INDEX_NONE;
        removed[k] = true;
    }
    return 0;
}

u32 SweepPrograms(u16 ts, u8 slot, u16 src, u16 out)
{
    TSParam_st &p = Live();
    IndexList_st l{};
    u32 rc = TSP_GetOutTSProgIndexList_CAM(ts, &p, &l);
    if (rc != 0) {
        RM_LOG("ERROR", "TSP_GetOutTSProgIndexList return error\r\n\n");
        return rc;
    }
    bool removed[TSP_INDEX_LIST_MAX] = {};
    for (u32 k = 0; k < l.u16IndexListNum; ++k) {
        const u16 i = l.aru16Index[k];
        if (i >= p.u32OutputProgramNumber.load()) continue;
        const OutputProg_st &r = std::as_const(p.pOutputProgram)[i];
        if (r.u8Valid != 1 || r.u8SourceSlotID != slot || r.u16SourceChannelID != src || r.u16ChannelID != out) continue;
        rc = TSP_DelAllPIDsInOneProgram_CAM(i);
        if (rc != 0) {
            RM_LOG("ERROR", "TSP_DelAllPIDsInOneProgram return error\r\n\n");
            return rc;
        }
        // Its program-info descriptor goes with it, so no descriptor names a freed program.
        const u16 d = r.u16ProgramInfoDescriptorIndex;
        if (d < p.u32OutputDescriptorNumber.load()) {
            rc = TSP_DelOutputDescriptor_CAM(d, &p);
            if (rc != 0) {
                RM_LOG("ERROR", "TSP_DelOutputDescriptor_CAM Error, return enErrCode[%08x]\n", rc);
                return rc;
            }
        }
        OutputTS_st &t = p.pOutputTS[ts];
        Unlink(p.pOutputProgram, l, removed, k, t.u16FirstProgIndex,
               [](const OutputProg_st &r) { return r.u16NextIndex; },
               [](OutputProg_st &r, u16 n) { r.u16NextIndex = n; });
        p.pOutputProgram[i] = OutputProg_st{};
        p.pOutputProgram[i].u16Index = TSP_INDEX_NONE;
        removed[k] = true;
        t.u8PATChangeFlag = 1;
        t.u8SDTChangeFlag = 1;
        if (t.u16ProgramNum == 0) {
            RM_LOG("ERROR", "TS index[%u] ProgramNum smaller than 0 \r\n\n", ts);
            return TSP_OUT_ERR_NOT_ENOUGH;
        }
        --t.u16ProgramNum;
    }
    return 0;
}

// The list position of a PID; -1 when it is not in the list.
int Position(const IndexList_st &l, u16 i)
{
    for (u32 k = 0; k < l.u16IndexListNum; ++k)
        if (l.aru16Index[k] == i) return static_cast<int>(k);
    return -1;
}

u32 DelOneTSPID(const char *func, u16 ts, u16 pid, TSParam_st *p, bool emm)
{
    if (p == nullptr || ts >= p->u32OutputTSNumber.load() || pid >= p->u32OutputPIDNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d] input ERROR\r\n\n", func, __LINE__);
        return TSP_OUT_ERR_PARAM;
    }
    IndexList_st l{};
    const u32 rc = emm ? TSP_GetOutTSEMMPIDIndexList_CAM(ts, p, &l) : TSP_GetOutTSOtherPIDIndexList_CAM(ts, p, &l);
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] list walk error[%08X]\r\n\n", func, __LINE__, rc);
        return rc;
    }
    const int k = Position(l, pid);
    if (k < 0) {
        log_printf("ERROR", "TSP", "[%s:%d] the %s pid being deleted don't exist in ts\r\n\n", func, __LINE__,
                   emm ? "EMM" : "other");
        return TSP_OUT_ERR_NOT_IN_LIST;
    }
    OutputTS_st &t = p->pOutputTS[ts];
    u16 &count = emm ? t.u16EMMPIDNumber : t.u16OtherPIDNum;
    if (count == 0) {
        log_printf("ERROR", "TSP", "[%s:%d] TS index[%u] %s smaller than 0 \r\n\n", func, __LINE__, ts,
                   emm ? "EMMPIDNum" : "OtherPIDNum");
        return TSP_OUT_ERR_NOT_ENOUGH;
    }
    const u16 after = Low(p->pOutputPID[pid].u32NextIndex);
    u16 &head = emm ? t.u16FirstEMMPIDIndex : t.u16FirstOtherPIDIndex;
    if (k == 0)
        head = after;
    else
        p->pOutputPID[l.aru16Index[k - 1]].u32NextIndex = after;
    p->pOutputPID[pid] = OutputPID_st{};
    p->pOutputPID[pid].u32Index = TSP_INDEX_NONE;
    --count;
    if (emm) {
        t.u8CATChangeFlag = 1;
        if (Tuner_GetTunerType() == TUNER_TYPE_CAM2 && t.u16EMMSelectIndex == pid) t.u16EMMSelectIndex = head;
    }
    return 0;
}

// ES, ES-ECM and PS-ECM: unlinked from their parent's list.
u32 DelOneProgPID(const char *func, u16 pid, TSParam_st *p, u8 type)
{
    if (p == nullptr || pid >= p->u32OutputPIDNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d] input ERROR\r\n\n", func, __LINE__);
        return TSP_OUT_ERR_PARAM;
    }
    const OutputPID_st &r = std::as_const(p->pOutputPID)[pid];
    const u16 prog = Low(r.u32ProgIndex);
    const u16 parentES = r.u16ParentPIDIndex;
    const bool progOk = prog < p->u32OutputProgramNumber.load();
    if (!progOk || (type == PID_TYPE_ESECM && parentES >= p->u32OutputPIDNumber.load())) {
        log_printf("ERROR", "TSP", "[%s:%d] input ERROR\r\n\n", func, __LINE__);
        return TSP_OUT_ERR_PARAM;
    }
    u32 rc = 0;
    if (type == PID_TYPE_ES) {
        IndexList_st ecm{};
        rc = TSP_GetOutPIDESECMPIDIndexList(pid, p, &ecm);
        if (rc != 0) return rc;
        for (u32 k = 0; k < ecm.u16IndexListNum; ++k) {
            rc = TSP_DelOutputPID(ecm.aru16Index[k], p);
            if (rc != 0) {
                log_printf("ERROR", "TSP", "[%s:%d]TSP_DelOutputPID Error:enErrCode[%X],ESECM[%u][%u]\r\n", func,
                           __LINE__, rc, k, ecm.aru16Index[k]);
                return rc;
            }
        }
    }
    u16 prev = TSP_INDEX_NONE;
    rc = TSP_GetPrevOutputPIDIndex(pid, p, &prev);
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetPrevOutputPID Error:enErrCode[%X],u16OutPIDIndex[%u]\r\n", func,
                   __LINE__, rc, pid);
        return rc;
    }
    OutputProg_st &pr = p->pOutputProgram[prog];
    u16 *head = nullptr;
    u16 *count = nullptr;
    if (type == PID_TYPE_ES) {
        head = &pr.u16FirstESIndex;
        count = &pr.u16ESNumber;
    } else if (type == PID_TYPE_PSECM) {
        head = &pr.u16FirstPSECMIndex;
        count = &pr.u16PSECMPIDNumber;
    } else {
        OutputPID_st &es = p->pOutputPID[parentES];
        head = &es.u16FirstESECMIndex;
        count = &es.u16ESECMPIDNumber;
    }
    if (*count == 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16OutPIDIndex[%u] parent count smaller than 0\r\n\n", func, __LINE__, pid);
        return TSP_OUT_ERR_NOT_ENOUGH;
    }
    const u16 after = Low(r.u32NextIndex);
    if (prev == TSP_INDEX_NONE)
        *head = after;
    else
        p->pOutputPID[prev].u32NextIndex = after;
    --*count;
    pr.u8PMTChangeFlag = 1;
    const u16 destPID = r.u16PID;
    const u16 desc = r.u16ESInfoDescriptorIndex;
    if (type == PID_TYPE_ES && desc < p->u32OutputDescriptorNumber.load()) {
        rc = TSP_DelOutputEsDescriptor(desc, p);
        if (rc != 0) log_printf("ERROR", "TSP", "[%s:%d] TSP_DelOutputEsDescriptor error[%08X]\n", func, __LINE__, rc);
    }
    p->pOutputPID[pid] = OutputPID_st{};
    p->pOutputPID[pid].u32Index = TSP_INDEX_NONE;
    const char *what = type == PID_TYPE_ES ? "ES PID" : type == PID_TYPE_PSECM ? "PS_ECMPID" : "ES_ECMPID";
    log_printf("INFO", "TSP", "[%s:%d] %s Index[%u] Pid [%u] has been deleted \r\n\n", func, __LINE__, what, pid,
               destPID);
    return 0;
}

u32 FollowUps(bool cam)
{
    if (cam) {
        TSP_MuxProcess_CAM();
        IPComm_SendEITInfo();
    } else {
        TSP_MuxProcess();
    }
    TSP_UpdateResourceInfo();
    const u32 rc = TSP_StoreTSConfiguration();
    if (rc != 0) RM_LOG("ERROR", "TSP_StoreTSConfiguration return error\r\n\n");
    return rc;
}

u32 ClearSlot(u8 slot, bool cam)
{
    if (slot > 16) {
        RM_LOG("ERROR", "Input u8Slot %u error\r\n\n", slot);
        return TSP_OUT_ERR_PARAM;
    }
    RM_LOG("INFO", "u8Slot %u clear infomation\n\n", slot);
    TSParam_st &p = Live();
    for (u32 ts = 0; ts < p.u32OutputTSNumber.load(); ++ts) {
        if (std::as_const(p.pOutputTS)[ts].u8Valid != 1) continue;
        const u16 t = static_cast<u16>(ts);
        for (const bool emm : {false, true}) {
            IndexList_st l{};
            u32 rc = emm ? TSP_GetOutTSEMMPIDIndexList_CAM(t, &p, &l) : TSP_GetOutTSOtherPIDIndexList_CAM(t, &p, &l);
            if (rc != 0) {
                RM_LOG("ERROR", "%s return error\r\n\n",
                       emm ? "TSP_GetOutTSEMMPIDIndexList" : "TSP_GetOutTSOtherPIDIndexList");
                return rc;
            }
            for (u32 k = 0; k < l.u16IndexListNum; ++k) {
                const OutputPID_st r = std::as_const(p.pOutputPID)[l.aru16Index[k]];
                if (r.u8Valid != 1 || r.u8SrcSlot != slot) continue;
                rc = TSP_DelPIDInfoByInput_CAM(slot, r.u16SrcChannel, r.u16ChannelID, r.u16PIDID, r.u8FilterFlag);
                if (rc != 0) {
                    RM_LOG("ERROR", "TSP_DelPIDInfoByInput return error\r\n\n");
                    return rc;
                }
            }
        }
        if (std::as_const(p.pOutputTS)[ts].u8Valid == 1) {
            IndexList_st l{};
            u32 rc = TSP_GetOutTSProgIndexList_CAM(t, &p, &l);
            if (rc != 0) {
                RM_LOG("ERROR", "TSP_GetOutTSProgIndexList return error\r\n\n");
                return rc;
            }
            for (u32 k = 0; k < l.u16IndexListNum; ++k) {
                const OutputProg_st &r = std::as_const(p.pOutputProgram)[l.aru16Index[k]];
                if (r.u8Valid != 1 || r.u8SourceSlotID != slot) continue;
                rc = TSP_DelProgramInfoByInput_CAM(slot, r.u16SourceChannelID, r.u16ChannelID, r.u16ProgramID);
                if (rc != 0) {
                    RM_LOG("ERROR", "TSP_DelProgramInfoByInput return error\r\n\n");
                    return rc;
                }
            }
        }
        const OutputTS_st &tr = std::as_const(p.pOutputTS)[ts];
        if (!cam && tr.u8Valid == 1 && tr.u8BypassSrcSlot == slot && Empty(tr)) DropEmptyTS(t, p);
    }
    return FollowUps(cam);
}

}  // namespace

u32 TSP_DelAllPIDsInOneProgram_CAM(u16 u16OutProgIndex)
{
    TSParam_st &p = Live();
    if (u16OutProgIndex >= p.u32OutputProgramNumber.load()) {
        RM_LOG("ERROR", "Input error\r\n\n");
        return TSP_OUT_ERR_PARAM;
    }
    const OutputProg_st &pr = std::as_const(p.pOutputProgram)[u16OutProgIndex];
    const u32 pids = p.u32OutputPIDNumber.load();
    if (pr.u16PCRIndex == TSP_INDEX_NONE)
        RM_LOG("INFO", "u16ProgramIndex[%u] has no pcr\r\n\n", u16OutProgIndex);
    else if (pr.u16PCRIndex < pids)
        p.pOutputPID[pr.u16PCRIndex] = OutputPID_st{};
    IndexList_st ecm{};
    u32 rc = TSP_GetOutProgPSECMPIDIndexList_CAM(u16OutProgIndex, &p, &ecm);
    if (rc != 0) return rc;
    IndexList_st es{};
    rc = TSP_GetOutProgESPIDIndexList_CAM(u16OutProgIndex, &p, &es);
    if (rc != 0) return rc;
    for (u32 k = 0; k < ecm.u16IndexListNum; ++k) p.pOutputPID[ecm.aru16Index[k]] = OutputPID_st{};
    for (u32 k = 0; k < es.u16IndexListNum; ++k) {
        const u16 e = es.aru16Index[k];
        IndexList_st esEcm{};
        rc = TSP_GetOutESECMPIDIndexList_CAM(e, &p, &esEcm);
        if (rc != 0) return rc;
        for (u32 j = 0; j < esEcm.u16IndexListNum; ++j) p.pOutputPID[esEcm.aru16Index[j]] = OutputPID_st{};
        const u16 d = std::as_const(p.pOutputPID)[e].u16ESInfoDescriptorIndex;
        if (d < p.u32OutputDescriptorNumber.load()) {
            rc = TSP_DelOutputEsDescriptor(d, &p);
            if (rc != 0)
                RM_LOG("ERROR",
                       "TSP_DelOutputEsDescriptor Error: u16OutPIDIndex[%u],ES u16PidInfoDescriptorIndex[%u],enErrCode[%08X]\n",
                       e, d, rc);
        }
        p.pOutputPID[e] = OutputPID_st{};
    }
    return 0;
}

u32 TSP_GetPrevOutputDescIndex_CAM(u16 u16OutDescIndex, TSParam_st *p, u16 *out)
{
    if (p == nullptr || out == nullptr || u16OutDescIndex >= p->u32OutputDescriptorNumber.load()) {
        RM_LOG("ERROR", "Input Error:pstParamTS[%p],u16OutProgIndex[%u],pu16PrevProgIndex[%p]\r\n",
               static_cast<void *>(p), u16OutDescIndex, static_cast<void *>(out));
        return TSP_ERR_PARAM;
    }
    const u16 ts = std::as_const(p->pOutputDescriptor)[u16OutDescIndex].u16TSIndex;
    IndexList_st l{};
    const u32 rc = TSP_GetOutTSDescIndexList_CAM(ts, p, &l);
    if (rc != 0) {
        RM_LOG("ERROR", "TSP_GetOutTSDescIndexList Error:u16OutProgIndex[%u],u16OutTSIndex[%u],enErrCode[%08X]\r\n",
               u16OutDescIndex, ts, rc);
        return rc;
    }
    const int k = Position(l, u16OutDescIndex);
    if (k < 0) return TSP_ERR_ABNORMAL;
    *out = k == 0 ? TSP_INDEX_NONE : l.aru16Index[k - 1];
    return 0;
}

u32 TSP_DelOutputDescriptor_CAM(u16 u16OutDescIndex, TSParam_st *p)
{
    if (p == nullptr || u16OutDescIndex >= p->u32OutputDescriptorNumber.load()) {
        RM_LOG("ERROR", "Input Error:pstParamTS[%p],u16InDescIndex[%u]\r\n", static_cast<void *>(p), u16OutDescIndex);
        return TSP_ERR_PARAM;
    }
    const InputDesc_st &d = std::as_const(p->pOutputDescriptor)[u16OutDescIndex];
    const u16 prog = d.u16ProgIndex;
    const u16 ts = d.u16TSIndex;
    if (prog >= p->u32OutputProgramNumber.load() || ts >= p->u32OutputTSNumber.load()) {
        RM_LOG("ERROR", "Input Error:pstParamTS[%p],u16InDescIndex[%u]\r\n", static_cast<void *>(p), u16OutDescIndex);
        return TSP_ERR_PARAM;
    }
    u16 prev = TSP_INDEX_NONE;
    const u32 rc = TSP_GetPrevOutputDescIndex_CAM(u16OutDescIndex, p, &prev);
    if (rc != 0) {
        RM_LOG("ERROR", "TSP_GetPrevProgIndex Error:u16OutProgIndex[%u],enErrCode[%08X]\r\n", prog, rc);
        return rc;
    }
    const u16 after = d.u16NextIndex;
    OutputTS_st &t = p->pOutputTS[ts];
    if (prev == TSP_INDEX_NONE)
        t.u16FirstDescIndex = after;
    else
        p->pOutputDescriptor[prev].u16NextIndex = after;
    p->pOutputDescriptor[u16OutDescIndex] = InputDesc_st{};
    OutputProg_st &pr = p->pOutputProgram[prog];
    pr.u16ProgramInfoDescriptorIndex = TSP_INDEX_NONE;
    pr.u16ProgramInfoLength = 0;
    if (t.u16DescriptorNum > 0) --t.u16DescriptorNum;
    return 0;
}

u32 TSP_DelOneOutputOtherPID_CAM(u16 ts, u16 pid, TSParam_st *p) { return DelOneTSPID(__func__, ts, pid, p, false); }
u32 TSP_DelOneOutputEMMPID_CAM(u16 ts, u16 pid, TSParam_st *p) { return DelOneTSPID(__func__, ts, pid, p, true); }
u32 TSP_DelOneOutputESPID_CAM(u16 pid, TSParam_st *p) { return DelOneProgPID(__func__, pid, p, PID_TYPE_ES); }
u32 TSP_DelOneOutputESECMPID_CAM(u16 pid, TSParam_st *p) { return DelOneProgPID(__func__, pid, p, PID_TYPE_ESECM); }
u32 TSP_DelOneOutputPSECMPID_CAM(u16 pid, TSParam_st *p) { return DelOneProgPID(__func__, pid, p, PID_TYPE_PSECM); }

u32 TSP_DelTSInfoByInput_CAM(u8 u8SrcSlot, u16 u16SrcChannel, u16 u16OutChannel)
{
    if (u8SrcSlot > 16) {
        RM_LOG("ERROR", "Input error\r\n\n");
        return TSP_OUT_ERR_PARAM;
    }
    u16 ts = TSP_INDEX_NONE;
    TSP_GetOutputTSIndexByTS_CAM(u16OutChannel, &ts);
    if (ts == TSP_INDEX_NONE) {
        RM_LOG("ERROR", "del ts index[%u] is invalid!\r\n\n", ts);
        return TSP_OUT_ERR_PARAM;
    }
    u32 rc = SweepTSPIDs(ts, u8SrcSlot, u16SrcChannel, u16OutChannel, false);
    if (rc == 0) rc = SweepTSPIDs(ts, u8SrcSlot, u16SrcChannel, u16OutChannel, true);
    if (rc == 0) rc = SweepNIT(ts, u8SrcSlot, u16OutChannel);
    if (rc == 0) rc = SweepPrograms(ts, u8SrcSlot, u16SrcChannel, u16OutChannel);
    if (rc != 0) return rc;
    TSParam_st &p = Live();
    if (Empty(std::as_const(p.pOutputTS)[ts])) DropEmptyTS(ts, p);
    return 0;
}

namespace {
// Shared start of the program and descriptor removals: TS, program, list position.
u32 FindProgram(const char *func, u8 slot, u16 src, u16 out, u16 srcProg, u16 *ts, u16 *prog, bool *listed)
{
    if (slot > 16) {
        log_printf("ERROR", "TSP", "[%s:%d] Input error\r\n\n", func, __LINE__);
        return TSP_OUT_ERR_PARAM;
    }
    TSP_GetOutputTSIndexByTS_CAM(out, ts);
    if (*ts == TSP_INDEX_NONE) {
        log_printf("ERROR", "TSP", "[%s:%d] the program being deleted don't find ts index\r\n\n", func, __LINE__);
        return TSP_OUT_ERR_NOT_ENOUGH;
    }
    TSP_GetOutputProgramIndexByPID_CAM(slot, src, out, srcProg, prog);
    if (*prog == TSP_INDEX_NONE) {
        log_printf("ERROR", "TSP", "[%s:%d] the program being deleted don't exist in outputboard\r\n\n", func, __LINE__);
        return TSP_OUT_ERR_NOT_ENOUGH;
    }
    IndexList_st l{};
    const u32 rc = TSP_GetOutTSProgIndexList_CAM(*ts, &Live(), &l);
    if (rc != 0) return rc;
    *listed = Position(l, *prog) >= 0;
    return 0;
}
}  // namespace

u32 TSP_DelProgramInfoByInput_CAM(u8 u8SrcSlot, u16 u16SrcChannel, u16 u16OutChannel, u16 u16SrcProgIndex)
{
    u16 ts = 0, prog = 0;
    bool listed = false;
    u32 rc = FindProgram(__func__, u8SrcSlot, u16SrcChannel, u16OutChannel, u16SrcProgIndex, &ts, &prog, &listed);
    if (rc != 0 || !listed) return rc;
    TSParam_st &p = Live();
    rc = TSP_DelAllPIDsInOneProgram_CAM(prog);
    if (rc != 0) {
        RM_LOG("ERROR", "TSP_DelAllPIDsInOneProgram return error\r\n\n");
        return rc;
    }
    const u16 d = std::as_const(p.pOutputProgram)[prog].u16ProgramInfoDescriptorIndex;
    if (d != TSP_INDEX_NONE) {
        rc = TSP_DelOutputDescriptor_CAM(d, &p);
        if (rc != 0) {
            RM_LOG("ERROR", "TSP_DelOutputDescriptor_CAM Error, return enErrCode[%08x]\n", rc);
            return rc;
        }
        RM_LOG("INFO", "TSP_DelOutputDescriptor_CAM Desc[%u] deleted!\n", d);
    }
    u16 prev = TSP_INDEX_NONE;
    IndexList_st l{};
    TSP_GetOutTSProgIndexList_CAM(ts, &p, &l);
    const int k = Position(l, prog);
    if (k > 0) prev = l.aru16Index[k - 1];
    OutputTS_st &t = p.pOutputTS[ts];
    const u16 after = std::as_const(p.pOutputProgram)[prog].u16NextIndex;
    if (prev == TSP_INDEX_NONE)
        t.u16FirstProgIndex = after;
    else
        p.pOutputProgram[prev].u16NextIndex = after;
    p.pOutputProgram[prog] = OutputProg_st{};
    if (t.u16ProgramNum == 0) {
        RM_LOG("ERROR", "TS index[%u] ProgramNum smaller than 0 \r\n\n", ts);
        return TSP_OUT_ERR_NOT_ENOUGH;
    }
    --t.u16ProgramNum;
    t.u8PATChangeFlag = 1;
    t.u8SDTChangeFlag = 1;
    const Resource_st *src = Resource_GetHandle(u8SrcSlot);
    const bool pidMux = src != nullptr && src->u8PidRoutingSupport != 0;
    if (pidMux) {
        if (Empty(t)) DropEmptyTS(ts, p);
    } else if (t.u16ProgramNum == 0) {
        TSP_KeepOutputTSSettings(ts);
        ReleaseTSContent(ts, p);
        t = OutputTS_st{};
        std::printf("delete ts index[%u] by delete all programs\r\n", ts);
    }
    return 0;
}

u32 TSP_DelDescriptorInfoByInput(u8 u8SrcSlot, u16 u16SrcChannel, u16 u16OutChannel, u16 u16SrcProgIndex)
{
    u16 ts = 0, prog = 0;
    bool listed = false;
    u32 rc = FindProgram(__func__, u8SrcSlot, u16SrcChannel, u16OutChannel, u16SrcProgIndex, &ts, &prog, &listed);
    if (rc != 0 || !listed) return rc;
    TSParam_st &p = Live();
    const u16 d = std::as_const(p.pOutputProgram)[prog].u16ProgramInfoDescriptorIndex;
    if (d == TSP_INDEX_NONE) return 0;
    rc = TSP_DelOutputDescriptor(d, &p);
    if (rc != 0) {
        RM_LOG("ERROR", "TSP_DelOutputDescriptor Error, return enErrCode[%08x]\n", rc);
        return rc;
    }
    RM_LOG("INFO", "TSP_DelOutputDescriptor Desc[%u] deleted!\n", d);
    return 0;
}

u32 TSP_DelPIDInfoByInput_CAM(u8 u8SrcSlot, u16 u16SrcChannel, u16 u16OutChannel, u16 u16SrcPIDIndex, u8 u8Mode)
{
    if (u8SrcSlot > 16) {
        RM_LOG("ERROR", "Input error\r\n\n");
        return TSP_OUT_ERR_PARAM;
    }
    u16 ts = TSP_INDEX_NONE, pid = TSP_INDEX_NONE;
    TSP_GetOutputTSIndexByTS_CAM(u16OutChannel, &ts);
    if (ts == TSP_INDEX_NONE) {
        RM_LOG("ERROR", "the pid being deleted don't find ts index\r\n\n");
        return TSP_OUT_ERR_NOT_ENOUGH;
    }
    TSP_GetOutputPIDIndexByPID_CAM(u8SrcSlot, u16SrcChannel, u16OutChannel, u16SrcPIDIndex, &pid);
    if (pid == TSP_INDEX_NONE) {
        RM_LOG("ERROR", "the pid being deleted don't exist in outputboard\r\n\n");
        return TSP_OUT_ERR_NOT_ENOUGH;
    }
    TSParam_st &p = Live();
    OutputPID_st &r = p.pOutputPID[pid];
    const bool remove = u8Mode == 2;
    u32 rc = 0;
    const char *op = nullptr;
    switch (r.u8PIDType) {
    case PID_TYPE_OTHER:
        RM_LOG("INFO", "delete other pid from input board\r\n\n");
        // The record names its own TS; the channel's first TS may be another.
        rc = TSP_DelOneOutputOtherPID_CAM(Low(r.u32TSIndex), pid, &p);
        op = "TSP_DelOneOutputOtherPID_CAM";
        break;
    case PID_TYPE_EMM:
        RM_LOG("INFO", "delete EMM pid from input board\r\n\n");
        rc = TSP_DelOneOutputEMMPID_CAM(Low(r.u32TSIndex), pid, &p);
        op = "TSP_DelOneOutputEMMPID_CAM";
        break;
    case PID_TYPE_PCR:
        RM_LOG("INFO", "delete PCR pid from input board, u8PidType[%u]\r\n\n", r.u8PIDType);
        r.u8FilterFlag = u8Mode;
        break;
    case PID_TYPE_ES:
    case PID_TYPE_ESECM:
    case PID_TYPE_PSECM: {
        const u8 type = r.u8PIDType;
        RM_LOG("INFO", "delete %s pid from input board\r\n\n",
               type == PID_TYPE_ES ? "ES" : type == PID_TYPE_ESECM ? "ESECM" : "PSECM");
        if (!remove) {
            r.u8FilterFlag = u8Mode;
            break;
        }
        rc = type == PID_TYPE_ES      ? TSP_DelOneOutputESPID_CAM(pid, &p)
             : type == PID_TYPE_ESECM ? TSP_DelOneOutputESECMPID_CAM(pid, &p)
                                      : TSP_DelOneOutputPSECMPID_CAM(pid, &p);
        op = type == PID_TYPE_ES      ? "TSP_DelOneOutputESPID_CAM"
             : type == PID_TYPE_ESECM ? "TSP_DelOneOutputESECMPID_CAM"
                                      : "TSP_DelOneOutputPSECMPID_CAM";
        break;
    }
    default:
        RM_LOG("ERROR", "don't support delete the pid %d type %d so far\r\n\n", r.u16PID, r.u8PIDType);
        return 0;
    }
    if (rc != 0) {
        RM_LOG("ERROR", "%s return error\r\n\n", op);
        return rc;
    }
    if (std::as_const(p.pOutputTS)[ts].u8Valid == 1 && Empty(std::as_const(p.pOutputTS)[ts])) DropEmptyTS(ts, p);
    return 0;
}

u32 ClearOneSlotInfoFromInput_CAM(u8 u8Slot) { return ClearSlot(u8Slot, true); }
u32 ClearOneSlotInfoFromInput(u8 u8Slot) { return ClearSlot(u8Slot, false); }

u32 GetInputSlot(u8 *pu8Slot)
{
    if (pu8Slot == nullptr) {
        RM_LOG("ERROR", "pu8Slot is null\r\n\n");
        return TSP_OUT_ERR_PARAM;
    }
    TSParam_st &p = Live();
    auto mark = [&](u8 s) {
        if (s <= 16) pu8Slot[s] = 1;
    };
    for (u32 i = 0; i < p.u32OutputTSNumber.load(); ++i) {
        const OutputTS_st &t = std::as_const(p.pOutputTS)[i];
        if (t.u8Valid != 1) continue;
        if (t.u8BypassFlag != 0) mark(t.u8BypassSrcSlot);
        const u16 ts = static_cast<u16>(i);
        IndexList_st l{};
        if (const u32 rc = TSP_GetOutTSProgIndexList_CAM(ts, &p, &l); rc != 0) {
            RM_LOG("ERROR", "TSP_GetOutTSProgIndexList return error\r\n\n");
            return rc;
        }
        for (u32 k = 0; k < l.u16IndexListNum; ++k) mark(std::as_const(p.pOutputProgram)[l.aru16Index[k]].u8SourceSlotID);
        for (const bool emm : {true, false}) {
            const u32 rc = emm ? TSP_GetOutTSEMMPIDIndexList_CAM(ts, &p, &l) : TSP_GetOutTSOtherPIDIndexList_CAM(ts, &p, &l);
            if (rc != 0) {
                RM_LOG("ERROR", "%s return error\r\n\n",
                       emm ? "TSP_GetOutTSEMMPIDIndexList" : "TSP_GetOutTSOtherPIDIndexList");
                return rc;
            }
            for (u32 k = 0; k < l.u16IndexListNum; ++k) mark(std::as_const(p.pOutputPID)[l.aru16Index[k]].u8SrcSlot);
        }
    }
    return 0;
}

u32 TSP_SendClearCmd()
{
    std::array<u8, TSP_SLOT_SET_LEN> slots{};
    const u32 rc = GetInputSlot(slots.data());
    if (rc != 0) {
        RM_LOG("ERROR", "GetInputSlot return error\r\n\n");
        return rc;
    }
    const u8 own = Status_GetSlotID();
    for (u8 s = 0; s < TSP_SLOT_SET_LEN; ++s) {
        if (slots[s] == 0) continue;
        RM_LOG("INFO", "clear slot TS %u\n\n", s);
        if (s != own)
            IPComm_SendClearCmd2Slot(s);
        else if (Tuner_IsDVBS2FTA01() == 1 || Tuner_IsDVBS2CI01() == 1 || Tuner_IsABSCI() == 1)
            TSP_ProcessClearDestSlot(s, 0, nullptr, 0);
    }
    return 0;
}

#include "descramble/cadesc.h"

#include "core/log.h"
#include "descramble/ci_bitrate.h"
#include "tsmodel/build_out.h"
#include "tsmodel/ca_loop.h"
#include "tsmodel/edit_out.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include <algorithm>
#include <cstring>
#include <utility>

#define CAD_LOG(level, fmt, ...) log_printf(level, "TSP", fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

// One ECM list applied to one descriptor loop, by the ReconstructCAdesc setting.
void ApplyEcms(u8 *loop, u16 *length, TSParam_st *p, const IndexList_st &ecms)
{
    if (ecms.u16IndexListNum == 0) return;
    if (QXCI_getReconstructCAdescFlag() == 0) {
        TSP_ModifyCaDescriptors(loop, *length, p, &ecms);
        return;
    }
    TSP_DelAllCaDescriptors(loop, length);
    for (u32 k = 0; k < ecms.u16IndexListNum; ++k) {
        const u16 i = ecms.aru16Index[k];
        if (i >= p->u32OutputPIDNumber.load()) continue;
        const OutputPID_st &e = std::as_const(p->pOutputPID)[i];
        (void)TSP_AddCaDescriptor2ProgInfo(e.u16CASID, e.u16PID, loop, length);  // a full loop drops it
    }
}

}  // namespace

u32 TSP_ChangeCADescriptorsOfOutProg(u16 u16OutProgIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16OutProgIndex >= pstParamTS->u32OutputProgramNumber.load()) {
        CAD_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],u16OutProgIndex[%u]\r\n", static_cast<void *>(pstParamTS),
                u16OutProgIndex);
        return TSP_ERR_PARAM;
    }
    TSParam_st &p = *pstParamTS;
    IndexList_st es{};
    u32 rc = TSP_GetOutProgESPIDIndexList(u16OutProgIndex, pstParamTS, &es);
    if (rc != 0) {
        CAD_LOG("ERROR", "[%s:%d]TSP_GetOutProgESPIDIndexList Error,u16OutProgIndex[%u],enErrCode[%08X]\r\n",
                u16OutProgIndex, rc);
        return rc;
    }
    for (u32 k = 0; k < es.u16IndexListNum; ++k) {
        IndexList_st ecms{};
        if ((rc = TSP_GetOutPIDESECMPIDIndexList(es.aru16Index[k], pstParamTS, &ecms)) != 0) {
            CAD_LOG("ERROR", "[%s:%d]TSP_GetOutPIDESECMPIDIndexList Error,u16OutPIDIndex[%u],enErrCode[%08X]\r\n",
                    es.aru16Index[k], rc);
            return rc;
        }
        OutputPID_st &e = p.pOutputPID[es.aru16Index[k]];
        u16 len = std::min<u16>(e.u16ESInfoLength, TSP_DESC_FIELD_LEN);
        ApplyEcms(e.aru8ESInfo, &len, pstParamTS, ecms);
        if (ecms.u16IndexListNum != 0) e.u16ESInfoLength = len;
    }
    IndexList_st ecms{};
    if ((rc = TSP_GetOutProgPSECMPIDIndexList(u16OutProgIndex, pstParamTS, &ecms)) != 0) {
        CAD_LOG("ERROR", "[%s:%d]TSP_GetOutProgPSECMPIDIndexList Error,u16OutProgIndex[%u],enErrCode[%08X]\r\n",
                u16OutProgIndex, rc);
        return rc;
    }
    if (ecms.u16IndexListNum == 0) return 0;
    OutputProg_st &prog = p.pOutputProgram[u16OutProgIndex];
    const u16 descIndex = prog.u16ProgramInfoDescriptorIndex;
    if (prog.u16ProgramInfoLength <= TSP_DESC_FIELD_LEN || descIndex >= p.u32OutputDescriptorNumber.load()) {
        u16 len = std::min<u16>(prog.u16ProgramInfoLength, TSP_DESC_FIELD_LEN);
        ApplyEcms(prog.aru8ProgramInfo, &len, pstParamTS, ecms);
        prog.u16ProgramInfoLength = len;
        return 0;
    }
    InputDesc_st &d = p.pOutputDescriptor[descIndex];
    u16 len = std::min<u16>(prog.u16ProgramInfoLength, TSP_DESC_BLOCK_LEN);
    ApplyEcms(d.aru8Descriptor, &len, pstParamTS, ecms);
    prog.u16ProgramInfoLength = len;
    d.u32DescLength = len;
    // Readers take a loop of 188 bytes or less from the record itself.
    if (len <= TSP_DESC_FIELD_LEN) std::memcpy(prog.aru8ProgramInfo, d.aru8Descriptor, len);
    return 0;
}

u32 TSP_ChangeCAMCADescriptorsOfOutProg(TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr) {
        CAD_LOG("ERROR", "[%s:%d] Input Error:pstParamTS[%p]\n", static_cast<void *>(pstParamTS));
        return TSP_ERR_PARAM;
    }
    for (u8 cam = 0; cam < 2; ++cam) {
        u16 ts = TSP_INDEX_NONE;
        if (TSP_GetCamOutputTSIndex(cam, pstParamTS, &ts) != 0) continue;
        if (std::as_const(pstParamTS->pOutputTS)[ts].u8BypassFlag == 1) continue;
        IndexList_st progs{};
        const u32 rc = TSP_GetOutTSProgIndexList(ts, pstParamTS, &progs);
        if (rc != 0) {
            CAD_LOG("ERROR", "[%s:%d] TSP_GetOutTSProgIndexList Error:enErrCode[%X],u16OutTSIndex[%u]\n", rc, ts);
            continue;
        }
        for (u32 k = 0; k < progs.u16IndexListNum; ++k) {
            const u32 r = TSP_ChangeCADescriptorsOfOutProg(progs.aru16Index[k], pstParamTS);
            if (r != 0)
                CAD_LOG("ERROR", "[%s:%d] TSP_ChangeCADescriptorsOfOutProg Error:enErrCode[%X],u16OutProgIndex[%u]\n",
                        r, progs.aru16Index[k]);
        }
    }
    return 0;
}

u32 TSP_AddInputEmmPidToCiOutputTs(u16 u16InTSIndex, u16 u16OutTSIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16OutTSIndex >= pstParamTS->u32OutputTSNumber.load()) return TSP_ERR_PARAM;
    IndexList_st emm{};
    const u32 rc = TSP_GetInTSEMMPIDIndexList(u16InTSIndex, pstParamTS, &emm);
    if (rc != 0) {
        CAD_LOG("ERROR", "[%s:%d]TSP_GetInTSEMMPIDIndexList Error:enErrCode[%X],u16InTSIndex[%u]\r\n", rc,
                u16InTSIndex);
        return rc;
    }
    CAD_LOG("INFO", "[%s:%d]IntsIndex %d EMM number is %d\r\n", u16InTSIndex, emm.u16IndexListNum);
    for (u32 k = 0; k < emm.u16IndexListNum; ++k) {
        (void)TSP_ConstructOutputTSByAddPID(PID_TYPE_EMM, emm.aru16Index[k], u16OutTSIndex, pstParamTS);
        pstParamTS->pOutputTS[u16OutTSIndex].u8CATChangeFlag = 1;
    }
    return 0;
}

namespace {

u32 DelAllOfList(u16 ts, TSParam_st *p, bool emm)
{
    IndexList_st list{};
    const u32 rc = emm ? TSP_GetOutTSEMMPIDIndexList(ts, p, &list) : TSP_GetOutTSOtherPIDIndexList(ts, p, &list);
    if (rc != 0) {
        if (emm)
            CAD_LOG("ERROR", "[%s:%d]TSP_GetOutTSEMMPIDIndexList Error\r\n");
        else
            CAD_LOG("ERROR", "[%s:%d]TSP_GetOutTSOtherPIDIndexList Error\r\n");
        return rc;
    }
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        const u32 r = TSP_DelOutputPID(list.aru16Index[k], p);
        if (r != 0) {
            CAD_LOG("ERROR", "[%s:%d]TSP_DelOutputPID Error:enErrCode[%X],ES[%u][%u]\r\n", r, k, list.aru16Index[k]);
            return r;
        }
    }
    return 0;
}

}  // namespace

u32 TSP_DelAllEmmInCiOutputTs(u16 u16OutTSIndex, TSParam_st *pstParamTS) { return DelAllOfList(u16OutTSIndex, pstParamTS, true); }

u32 TSP_DelAllOthersPidInCiOutputTs(u16 u16OutTSIndex, TSParam_st *pstParamTS)
{
    return DelAllOfList(u16OutTSIndex, pstParamTS, false);
}

u32 TSP_AddEmmAndOtherPidAuto(const IndexList_st *lists, TSParam_st *pstParamTS)
{
    if (lists == nullptr || pstParamTS == nullptr) return TSP_ERR_PARAM;
    TSParam_st &p = *pstParamTS;
    for (u8 cam = 0; cam < 2; ++cam) {
        const IndexList_st &tsList = lists[cam];
        const u32 listed = std::min<u32>(tsList.u16IndexListNum, TSP_INDEX_LIST_MAX);
        CAD_LOG("INFO", "[%s:%d]CAM slot %d TS mux number is %d\r\n", cam, listed);
        u16 ts = TSP_INDEX_NONE;
        u32 rc = TSP_GetCamOutputTSIndex(cam, pstParamTS, &ts);
        if (rc == TSP_ERR_NOT_EXIST) continue;
        if (rc != 0) {
            CAD_LOG("ERROR", "[%s:%d]TSP_GetOutputTSIndex Error:enErrCode[%X],u8CAMIndex[%u]\r\n", rc, cam);
            return rc;
        }
        // The operator's EMM follows its input PID across the rebuild.
        u16 selectedSource = TSP_INDEX_NONE;
        const u16 sel = std::as_const(p.pOutputTS)[ts].u16EMMSelectIndex;
        if (sel < p.u32OutputPIDNumber.load()) {
            const OutputPID_st &e = std::as_const(p.pOutputPID)[sel];
            if (e.u8Valid == 1 && e.u8PIDType == PID_TYPE_EMM && e.u32TSIndex == ts) selectedSource = e.u16PIDID;
        }
        (void)TSP_DelAllEmmInCiOutputTs(ts, pstParamTS);
        (void)TSP_DelAllOthersPidInCiOutputTs(ts, pstParamTS);
        if (std::as_const(p.pOutputTS)[ts].u8BypassFlag == 1) {
            CAD_LOG("INFO", "[%s:%d]CAM slot %d set bypass\r\n", cam);
            p.pOutputTS[ts].u16EMMSelectIndex = TSP_INDEX_NONE;
            continue;
        }
        for (u32 k = 0; k < listed; ++k) {
            if ((rc = TSP_AddInputEmmPidToCiOutputTs(tsList.aru16Index[k], ts, pstParamTS)) != 0) {
                CAD_LOG("ERROR", "[%s:%d]TSP_AddInputEmmPidToCiOutputTs Error:enErrCode[%X],u8CAMIndex[%u]\r\n", rc,
                        cam);
                return rc;
            }
        }
        IndexList_st emm{};
        if ((rc = TSP_GetOutTSEMMPIDIndexList(ts, pstParamTS, &emm)) != 0) {
            CAD_LOG("ERROR", "[%s:%d]TSP_GetOutTSEMMPIDIndexList Error\r\n");
            return rc;
        }
        u16 chosen = emm.u16IndexListNum != 0 ? emm.aru16Index[0] : TSP_INDEX_NONE;
        for (u32 k = 0; k < emm.u16IndexListNum && selectedSource != TSP_INDEX_NONE; ++k) {
            if (std::as_const(p.pOutputPID)[emm.aru16Index[k]].u16PIDID == selectedSource) {
                chosen = emm.aru16Index[k];
                break;
            }
        }
        p.pOutputTS[ts].u16EMMSelectIndex = chosen;
        for (u32 k = 0; k < listed; ++k) {
            IndexList_st others{};
            const u16 in = tsList.aru16Index[k];
            if ((rc = TSP_GetInTSOtherPIDIndexList(in, pstParamTS, &others)) != 0) {
                CAD_LOG("ERROR", "[%s:%d]TSP_GetInTSOtherIDIndexList Error:enErrCode[%X],u16InTSIndex[%u]\r\n", rc, in);
                return rc;
            }
            for (u32 j = 0; j < others.u16IndexListNum; ++j) {
                if (std::as_const(p.pInputPID)[others.aru16Index[j]].u8CAMIndex != cam) continue;
                (void)TSP_ConstructOutputTSByAddPID(PID_TYPE_OTHER, others.aru16Index[j], ts, pstParamTS);
            }
        }
    }
    return 0;
}

void TSP_SetCAMEmmPidSelectIndex(u16 u16Cam0Index, u16 u16Cam1Index)
{
    TSParam_st *p = TSP_GetTSParamHandle();
    if (p == nullptr) {
        log_printf("ERROR", "CI", "web_GetTSPrama return null!");
        return;
    }
    const u16 wanted[2] = {u16Cam0Index, u16Cam1Index};
    for (u8 cam = 0; cam < 2; ++cam) {
        u16 ts = TSP_INDEX_NONE;
        const u32 rc = TSP_GetCamOutputTSIndex(cam, p, &ts);
        if (rc != 0) {
            log_printf("ERROR", "CI", "TSP_GetOutputTSIndex Error:enErrCode[%08X],u8Slot[%u]\r\n", rc, cam);
            continue;
        }
        // Only an EMM of this CI output TS may lead its CAT.
        bool ok = wanted[cam] == TSP_INDEX_NONE;
        IndexList_st emm{};
        if (!ok && TSP_GetOutTSEMMPIDIndexList(ts, p, &emm) == 0)
            ok = std::find(emm.aru16Index, emm.aru16Index + emm.u16IndexListNum, wanted[cam]) !=
                 emm.aru16Index + emm.u16IndexListNum;
        if (!ok) {
            log_printf("ERROR", "CI", "EmmSelectIndex[%u] is no EMM of CAM%d's TS, refused\r\n", wanted[cam], cam + 1);
            continue;
        }
        p->pOutputTS[ts].u16EMMSelectIndex = wanted[cam];
    }
    const u32 rc = TSP_StoreTSConfiguration();
    if (rc != 0) log_printf("ERROR", "CI", "TSP_StoreTSConfiguration Error:enErrCode[%08X]\r\n", rc);
}

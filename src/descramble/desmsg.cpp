#include "descramble/desmsg.h"

#include "board/streamid.h"
#include "core/log.h"
#include "devices/fpga.h"
#include "tsmodel/applymask.h"
#include "routing/dest.h"
#include "routing/streamsend.h"
#include "scan/stream_msg.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <memory>
#include <new>
#include <utility>
#include <vector>

#define DM_LOG(level, fmt, ...) log_printf(level, "TSP", fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

constexpr u8 SLOT_LAST = 16;  // the back board

bool IsCam(u8 c) { return c == 0 || c == 1; }

bool BadArgs(const char *func, int line, const IndexList_st *list, TSParam_st *store)
{
    if (list != nullptr && store != nullptr) return false;
    log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstProgList[%p],pstParamTS[%p]\r\n", func, line,
               static_cast<const void *>(list), static_cast<void *>(store));
    return true;
}

u32 SendMarks(bool set, const IndexList_st *list, u8 slot, TSParam_st *p)
{
    const u32 n = std::min<u32>(list->u16IndexListNum, TSP_INDEX_LIST_MAX);
    std::unique_ptr<OutputProg_st[]> recs(new (std::nothrow) OutputProg_st[n]());
    if (!recs) {
        DM_LOG("ERROR", "[%s:%d]calloc Error,u32BufLen[%u]\r\n", static_cast<u32>(1 + n * sizeof(OutputProg_st)));
        return TSP_ERR_NO_MEMORY;
    }
    for (u32 k = 0; k < n; ++k) {
        const u16 i = list->aru16Index[k];
        if (i >= p->u32InputProgramNumber.load()) return TSP_ERR_PARAM;
        TSP_InitOutputProg(&recs[k], &std::as_const(p->pInputProgram)[i]);
        recs[k].u16ProgramInfoDescriptorIndex = TSP_INDEX_NONE;
        recs[k].u8OutSlot = slot;
    }
    const u32 rc = TSP_SendRecords2Slot(slot, set ? IPCOMM_SEND_SET_SCR_MSG : IPCOMM_SEND_DEL_SCR_MSG, recs.get(), n);
    if (rc != 0) {
        if (set)
            DM_LOG("ERROR", "[%s:%d]IPComm_SendData2Slot error,enErrCode[%u]\r\n", rc);
        else
            DM_LOG("ERROR", "[%s:%d]SendData2Slot error,enErrCode[%u]\r\n", rc);
        return rc;
    }
    return 0;
}

}  // namespace

u32 TSP_SendReplaceInfoOfPID2DestSlot(u16 u16InProgIndex, u8 u8DestSlot, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InProgIndex >= pstParamTS->u32InputProgramNumber.load()) {
        DM_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],u16InProgIndex[%u]\r\n", static_cast<void *>(pstParamTS),
               u16InProgIndex);
        return TSP_ERR_PARAM;
    }
    TSParam_st &p = *pstParamTS;
    const InputProg_st &prog = std::as_const(p.pInputProgram)[u16InProgIndex];
    if (!IsCam(prog.u8CAMIndex)) return 0;
    const u16 camStream = TSP_CICamIndex2StreamID(prog.u8CAMIndex);
    std::vector<u16> pids;
    if (prog.u16PCRIndex < p.u32InputPIDNumber.load()) pids.push_back(prog.u16PCRIndex);
    IndexList_st es{};
    const u32 rc = TSP_GetInProgESPIDIndexList(u16InProgIndex, pstParamTS, &es);
    if (rc != 0) {
        DM_LOG("ERROR", "[%s:%d]TSP_GetInProgESPIDIndexList error\r\n");
        return rc;
    }
    pids.insert(pids.end(), es.aru16Index, es.aru16Index + es.u16IndexListNum);
    if (pids.empty()) return 0;
    std::unique_ptr<OutputPID_st[]> recs(new (std::nothrow) OutputPID_st[pids.size()]());
    if (!recs) {
        DM_LOG("ERROR", "[%s:%d]calloc Error,u32BufLen[%u],u16PIDNum[%u]\r\n",
               static_cast<u32>(1 + pids.size() * sizeof(OutputPID_st)), static_cast<u32>(pids.size()));
        return TSP_ERR_NO_MEMORY;
    }
    for (size_t k = 0; k < pids.size(); ++k) {
        const InputPID_st &in = std::as_const(p.pInputPID)[pids[k]];
        OutputPID_st &o = recs[k];
        TSP_InitOutputPID(&o, &in);
        o.u8OutSlot = u8DestSlot;
        o.u16CIStreamID = camStream;
        if (in.u8PIDType == PID_TYPE_ES) o.u16PIDID = pids[k];
    }
    const u32 sent = TSP_SendRecords2Slot(u8DestSlot, IPCOMM_SEND_SET_SCR_PID_MSG, recs.get(), static_cast<u32>(pids.size()));
    if (sent != 0) {
        DM_LOG("ERROR", "[%s:%d]IPComm_SendData2Slot error,enErrCode[%u]\r\n", sent);
        return sent;
    }
    return 0;
}

u32 TSP_SendSetDescrambledProg2DestSlot(const IndexList_st *pstProgList, u8 u8DestSlot, TSParam_st *pstParamTS)
{
    if (BadArgs(__func__, __LINE__, pstProgList, pstParamTS)) return TSP_ERR_PARAM;
    if (pstProgList->u16IndexListNum == 0) return 0;
    u32 rc = SendMarks(true, pstProgList, u8DestSlot, pstParamTS);
    if (rc != 0) return rc;
    for (u32 k = 0; k < pstProgList->u16IndexListNum && k < TSP_INDEX_LIST_MAX; ++k) {
        const u16 i = pstProgList->aru16Index[k];
        const InputProg_st &pr = std::as_const(pstParamTS->pInputProgram)[i];
        log_printf("INFO", "TSP", "InProg[%u][%u],Channel[%u],ServiceID[%u]\r\n", k, i, pr.u16Channel, pr.u16ServiceID);
        if ((rc = TSP_SendReplaceInfoOfPID2DestSlot(i, u8DestSlot, pstParamTS)) != 0) {
            DM_LOG("ERROR", "[%s:%d]TSP_SendReplaceInfoOfPID2DestSlot error,enErrCode[%u]\r\n", rc);
            return rc;
        }
    }
    TSP_SetApplySlot(u8DestSlot);
    return 0;
}

u32 TSP_SendUnsetDescrambledProg2DestSlot(const IndexList_st *pstProgList, u8 u8DestSlot, TSParam_st *pstParamTS)
{
    if (BadArgs(__func__, __LINE__, pstProgList, pstParamTS)) return TSP_ERR_PARAM;
    if (pstProgList->u16IndexListNum == 0) return 0;
    const u32 rc = SendMarks(false, pstProgList, u8DestSlot, pstParamTS);
    if (rc != 0) return rc;
    TSP_SetApplySlot(u8DestSlot);
    return 0;
}

u32 TSP_SendDescrambledProg2OutputBoard(u8 u8Mode, const IndexList_st *pstProgList, TSParam_st *pstParamTS)
{
    if (BadArgs(__func__, __LINE__, pstProgList, pstParamTS)) return TSP_ERR_PARAM;
    if (pstProgList->u16IndexListNum == 0) return 0;
    TSParam_st &p = *pstParamTS;
    for (u8 slot = 0; slot <= SLOT_LAST; ++slot) {
        auto mine = std::make_unique<IndexList_st>();
        for (u32 k = 0; k < pstProgList->u16IndexListNum && k < TSP_INDEX_LIST_MAX; ++k) {
            const u16 i = pstProgList->aru16Index[k];
            if (i >= p.u32InputProgramNumber.load()) continue;
            const u16 ts = std::as_const(p.pInputProgram)[i].u16TSIndex;
            if (TSP_IfInputProgOutputs2DestSlot(i, pstParamTS, slot) == 1 ||
                TSP_IfInputTSMuxes2DestSlot(ts, pstParamTS, slot) == 1)
                mine->aru16Index[mine->u16IndexListNum++] = i;
        }
        if (mine->u16IndexListNum == 0) continue;
        const u32 rc = u8Mode == 0 ? TSP_SendUnsetDescrambledProg2DestSlot(mine.get(), slot, pstParamTS)
                                   : TSP_SendSetDescrambledProg2DestSlot(mine.get(), slot, pstParamTS);
        if (rc != 0) {
            if (u8Mode == 0)
                DM_LOG("ERROR", "[%s:%d]TSP_SendUnsetDescrambledProg2DestSlot Error,u8DestSlot[%u],enErrCode[%08X]\r\n",
                       slot, rc);
            else
                DM_LOG("ERROR", "[%s:%d]TSP_SendSetDescrambledProg2DestSlot Error,u8DestSlot[%u],enErrCode[%08X]\r\n",
                       slot, rc);
            return rc;
        }
    }
    return 0;
}

u32 TSP_RefreshDescrambledProg2OutputBoard(TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr) return TSP_ERR_PARAM;
    TSParam_st &p = *pstParamTS;
    // Whole TSs that go to a CAM come from the input stream, the rest from the CAM's.
    for (const bool wholeTS : {true, false}) {
        auto batch = std::make_unique<IndexList_st>();
        auto flush = [&]() -> u32 {
            if (batch->u16IndexListNum == 0) return 0;
            const u32 rc = TSP_SendDescrambledProg2OutputBoard(wholeTS ? 0 : 1, batch.get(), pstParamTS);
            batch->u16IndexListNum = 0;
            if (rc != 0) DM_LOG("ERROR", "[%s:%d]TSP_SendDescrambledProg2OutputBoard set, Error:enErrCode[%X]\r\n", rc);
            return rc;
        };
        const u8 ports = FPGA_GetPortNumber();
        for (u16 ch = 0; ch < ports; ++ch) {
            u16 ts = TSP_INDEX_NONE;
            if (TSP_GetInputTSIndex(ch, pstParamTS, &ts) != 0) continue;
            if (IsCam(std::as_const(p.pInputTS)[ts].u8CAMIndex) != wholeTS) continue;
            IndexList_st progs{};
            const u32 rc = TSP_GetInTSProgIndexList(ts, pstParamTS, &progs);
            if (rc == TSP_ERR_NOT_EXIST) continue;
            if (rc != 0) {
                DM_LOG("ERROR", "[%s:%d]TSP_GetInTSProgIndexList Error:enErrCode[%X],u16InTSIndex[%u]\r\n", rc, ts);
                return rc;
            }
            for (u32 k = 0; k < progs.u16IndexListNum; ++k) {
                const u16 i = progs.aru16Index[k];
                if (!wholeTS && !IsCam(std::as_const(p.pInputProgram)[i].u8CAMIndex)) continue;
                if (batch->u16IndexListNum == TSP_INDEX_LIST_MAX) {
                    const u32 r = flush();
                    if (r != 0) return r;
                }
                batch->aru16Index[batch->u16IndexListNum++] = i;
            }
        }
        const u32 r = flush();
        if (r != 0) return r;
    }
    return 0;
}

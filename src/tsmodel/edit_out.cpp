#include "tsmodel/edit_out.h"

#include "board/cardtype.h"
#include "board/status.h"
#include "board/streamid.h"
#include "core/log.h"
#include "tsmodel/ca_loop.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/outstore.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

#define TSP_ERR(fmt, ...) log_printf("ERROR", "TSP", fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

constexpr TSPEditOutOps_st kDefaultOps{TSP_DelCaDescriptors_CAM, TSP_GetOutTSNITTableIndexList_CAM,
                                       TSP_GetOutTSTOTTableIndexList};

TSPEditOutOps_st &Ops()
{
    static TSPEditOutOps_st s_stOps = kDefaultOps;
    return s_stOps;
}

u16 Low16(u32 v) { return static_cast<u16>(v & 0xFFFF); }

template <typename T>
void Zero(T &r)
{
    r = T{};
}

// Free-slot search of the program and PID arrays (step 0: the TS array).
template <typename T>
u32 UnusedOutput(const char *func, IndexList_st *pstIndexList, TSParam_st *pstParamTS, u32 u32NeedNum,
                 TSPArray<T> TSParam_st::*array, std::atomic<u32> TSParam_st::*count, u32 step)
{
    if (pstIndexList == nullptr || pstParamTS == nullptr || u32NeedNum > TSP_INDEX_LIST_MAX) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstIndexList[%p],pstParamTS[%p],u32NeedNum[%u]\r\n", func,
                   __LINE__, static_cast<void *>(pstIndexList), static_cast<void *>(pstParamTS), u32NeedNum);
        return TSP_ERR_PARAM;
    }
    if (u32NeedNum == 0) return 0;
    if (!(pstParamTS->*array)) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error:store not initialised\r\n", func, __LINE__);
        return TSP_ERR_PARAM;
    }
    const u32 rc = TSP_FindFreeSlots(*pstIndexList, pstParamTS->*array, pstParamTS->*count, u32NeedNum, step);
    if (rc == 0) return 0;
    if (step == 0) {
        log_printf("ERROR", "TSP", "[%s:%d]Null TS not enough\r\n", func, __LINE__);
        return TSP_ERR_NO_RESOURCE;
    }
    log_printf("ERROR", "TSP", "[%s:%d]realloc() fail\r\n", func, __LINE__);
    return TSP_ERR_NO_MEMORY;
}

enum class DescOwner { Program, ESPID };

// Unlinks and frees one descriptor record; the owner loses its reference and,
// unless keepLength, its loop length (a loop moved back inline keeps it).
u32 DelDescriptor(const char *func, u16 idx, TSParam_st *p, DescOwner kind, bool keepLength)
{
    if (p == nullptr || idx >= p->u32OutputDescriptorNumber) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstParamTS[%p],u16InDescIndex[%u]\r\n", func, __LINE__,
                   static_cast<void *>(p), idx);
        return TSP_ERR_PARAM;
    }
    InputDesc_st &d = p->pOutputDescriptor[idx];
    u16 owner = 0, ts = 0;
    if (kind == DescOwner::Program) {
        owner = d.u16ProgIndex;
        if (owner >= p->u32OutputProgramNumber) {
            log_printf("ERROR", "TSP", "[%s:%d]Error:u16OutDescIndex[%u],u16ProgIndex[%u] out of range\r\n", func,
                       __LINE__, idx, owner);
            return TSP_ERR_ABNORMAL;
        }
        ts = std::as_const(p->pOutputProgram)[owner].u16TSIndex;
    } else {
        owner = d.u16OutPIDIndex;
        if (owner >= p->u32OutputPIDNumber) {
            log_printf("ERROR", "TSP", "[%s:%d]Error:u16OutDescIndex[%u],u16OutPIDIndex[%u] out of range\r\n", func,
                       __LINE__, idx, owner);
            return TSP_ERR_ABNORMAL;
        }
        ts = Low16(std::as_const(p->pOutputPID)[owner].u32TSIndex);
    }
    // The predecessor is looked up in the record's own TS list; it must be the owner's.
    if (ts >= p->u32OutputTSNumber || ts != d.u16TSIndex) {
        log_printf("ERROR", "TSP", "[%s:%d]Error:u16OutDescIndex[%u],u16TSIndex[%u],owner TS[%u]\r\n", func,
                   __LINE__, idx, d.u16TSIndex, ts);
        return TSP_ERR_ABNORMAL;
    }
    u16 prev = TSP_INDEX_NONE;
    const u32 rc = TSP_GetPrevOutputDescIndex(idx, p, &prev);
    if (rc == 0) {
        p->pOutputDescriptor[prev].u16NextIndex = d.u16NextIndex;
    } else if (rc == TSP_ERR_NOT_EXIST) {
        p->pOutputTS[ts].u16FirstDescIndex = d.u16NextIndex;
    } else {
        if (kind == DescOwner::Program)
            log_printf("ERROR", "TSP", "[%s:%d]TSP_GetPrevOutputDescIndex Error:u16OutProgIndex[%u],enErrCode[%08X]\r\n",
                       func, __LINE__, owner, rc);
        else
            log_printf("ERROR", "TSP", "[%s:%d]TSP_GetPrevOutputDescIndex Error:u16OutDescIndex[%u],enErrCode[%08X]\r\n",
                       func, __LINE__, idx, rc);
        return rc;
    }
    Zero(d);
    if (kind == DescOwner::Program) {
        OutputProg_st &prog = p->pOutputProgram[owner];
        prog.u16ProgramInfoDescriptorIndex = TSP_INDEX_NONE;
        if (!keepLength) prog.u16ProgramInfoLength = 0;
    } else {
        OutputPID_st &pid = p->pOutputPID[owner];
        pid.u16ESInfoDescriptorIndex = TSP_INDEX_NONE;
        if (!keepLength) pid.u16ESInfoLength = 0;
    }
    OutputTS_st &t = p->pOutputTS[ts];
    --t.u16DescriptorNum;
    return 0;
}

// A descriptor record is taken with its owner only when it names that owner:
// a stale index (0 in a record built without one) must not free another's loop.
bool OwnsDescriptor(const TSParam_st &c, u16 desc, DescOwner kind, u16 owner)
{
    if (desc >= c.u32OutputDescriptorNumber) return false;
    const InputDesc_st &d = c.pOutputDescriptor[desc];
    if (d.u8Valid != 1) return false;
    return kind == DescOwner::Program ? d.u16ProgIndex == owner : d.u16OutPIDIndex == owner;
}

// Removes the CA descriptors of one ECM from its owner's loop (inline or in a
// descriptor record); a loop that shrinks to the inline field moves back.
void RemoveCaFromProgram(u16 pidIndex, TSParam_st *p)
{
    const OutputPID_st &ecm = std::as_const(p->pOutputPID)[pidIndex];
    const u16 progIndex = Low16(ecm.u32ProgIndex);
    if (progIndex >= p->u32OutputProgramNumber) return;
    OutputProg_st &prog = p->pOutputProgram[progIndex];
    const auto del = Ops().DelCaDescriptors;
    if (prog.u16ProgramInfoLength <= TSP_DESC_FIELD_LEN) {
        const u32 rc = del(prog.aru8ProgramInfo, &prog.u16ProgramInfoLength, ecm.u16SrcPID);
        if (rc != 0)
            log_printf("ERROR", "TSP",
                       "[%s:%d] TSP_DelCaDescriptors Error: u16OutProgIndex[%u],PSECM[0x%x] u16OutPidIndex[%u],enErrCode[%08X]\n",
                       "TSP_DelOutputPID", __LINE__, progIndex, ecm.u16PID, pidIndex, rc);
        prog.u16ProgramInfoLength = std::min<u16>(prog.u16ProgramInfoLength, TSP_DESC_FIELD_LEN);
        return;
    }
    const u16 descIndex = prog.u16ProgramInfoDescriptorIndex;
    if (descIndex >= p->u32OutputDescriptorNumber) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_DelOutputPID OutProgIndex:%d u16ProInfoDescriptorIndex:%d out of range\n",
                   "TSP_DelOutputPID", __LINE__, progIndex, descIndex);
        return;
    }
    InputDesc_st &d = p->pOutputDescriptor[descIndex];
    u16 len = std::min<u16>(prog.u16ProgramInfoLength, TSP_DESC_BLOCK_LEN);
    const u32 rc = del(d.aru8Descriptor, &len, ecm.u16SrcPID);
    if (rc != 0)
        log_printf("ERROR", "TSP",
                   "[%s:%d] TSP_DelCaDescriptors Error: u16ProgramInfoDescriptorIndex[%u],PSECM[0x%x] u16OutPidIndex[%u],enErrCode[%08X]\n",
                   "TSP_DelOutputPID", __LINE__, descIndex, ecm.u16PID, pidIndex, rc);
    len = std::min<u16>(len, TSP_DESC_BLOCK_LEN);
    prog.u16ProgramInfoLength = len;
    d.u32DescLength = len;
    if (len > TSP_DESC_FIELD_LEN) return;
    std::memset(prog.aru8ProgramInfo, 0, sizeof(prog.aru8ProgramInfo));
    std::memcpy(prog.aru8ProgramInfo, d.aru8Descriptor, len);
    const u32 drc = DelDescriptor("TSP_DelOutputDescriptor", descIndex, p, DescOwner::Program, true);
    if (drc != 0)
        log_printf("ERROR", "TSP",
                   "[%s:%d] TSP_DelOutputDescriptor Error: u16OutProgIndex[%u],PSECM u16ProgramInfoDescriptorIndex[%u],enErrCode[%08X]\n",
                   "TSP_DelOutputPID", __LINE__, progIndex, descIndex, drc);
}

void RemoveCaFromES(u16 pidIndex, TSParam_st *p)
{
    const OutputPID_st &ecm = std::as_const(p->pOutputPID)[pidIndex];
    const u16 esIndex = ecm.u16ParentPIDIndex;
    if (esIndex >= p->u32OutputPIDNumber) return;
    OutputPID_st &es = p->pOutputPID[esIndex];
    const auto del = Ops().DelCaDescriptors;
    if (es.u16ESInfoLength <= TSP_DESC_FIELD_LEN) {
        const u32 rc = del(es.aru8ESInfo, &es.u16ESInfoLength, ecm.u16SrcPID);
        if (rc != 0)
            log_printf("ERROR", "TSP",
                       "[%s:%d] TSP_DelCaDescriptors Error: ESPID[0x%x] u16OutPidIndex[%u],ESECM[0x%x] u16OutPidIndex[%u],enErrCode[%08X]\n",
                       "TSP_DelOutputPID", __LINE__, es.u16PID, esIndex, ecm.u16PID, pidIndex, rc);
        es.u16ESInfoLength = std::min<u16>(es.u16ESInfoLength, TSP_DESC_FIELD_LEN);
        return;
    }
    const u16 descIndex = es.u16ESInfoDescriptorIndex;
    if (descIndex >= p->u32OutputDescriptorNumber) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_DelOutputPID OutPidIndex:%d u16PidInfoDescriptorIndex:%d out of range\n",
                   "TSP_DelOutputPID", __LINE__, esIndex, descIndex);
        return;
    }
    InputDesc_st &d = p->pOutputDescriptor[descIndex];
    u16 len = std::min<u16>(es.u16ESInfoLength, TSP_DESC_BLOCK_LEN);
    const u32 rc = del(d.aru8Descriptor, &len, ecm.u16SrcPID);
    if (rc != 0)
        log_printf("ERROR", "TSP",
                   "[%s:%d] TSP_DelCaDescriptors Error: u16PidInfoDescriptorIndex[%u],ESECM[0x%x] u16OutPidIndex[%u],enErrCode[%08X]\n",
                   "TSP_DelOutputPID", __LINE__, descIndex, ecm.u16PID, pidIndex, rc);
    len = std::min<u16>(len, TSP_DESC_BLOCK_LEN);
    es.u16ESInfoLength = len;
    d.u32DescLength = len;
    if (len > TSP_DESC_FIELD_LEN) return;
    std::memset(es.aru8ESInfo, 0, sizeof(es.aru8ESInfo));
    std::memcpy(es.aru8ESInfo, d.aru8Descriptor, len);
    const u32 drc = DelDescriptor("TSP_DelOutputEsDescriptor", descIndex, p, DescOwner::ESPID, true);
    if (drc != 0)
        log_printf("ERROR", "TSP",
                   "[%s:%d] TSP_DelOutputEsDescriptor Error: u16OutPidIndex[%u],PSECM u16PidInfoDescriptorIndex[%u],enErrCode[%08X]\n",
                   "TSP_DelOutputPID", __LINE__, esIndex, descIndex, drc);
}

using ChainWalker = u32 (*)(u16, TSParam_st *, IndexList_st *);

u32 DelTableChain(const char *func, const char *walkerName, ChainWalker walker, u16 OutputTS_st::*head,
                  u16 u16OutTSIndex, TSParam_st *p)
{
    if (p == nullptr || u16OutTSIndex >= p->u32OutputTSNumber) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,pstParamTS[%p],u16OutTSIndex[%u]\r\n", func, __LINE__,
                   static_cast<void *>(p), u16OutTSIndex);
        return TSP_ERR_PARAM;
    }
    IndexList_st list{};
    const u32 rc = walker(u16OutTSIndex, p, &list);
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]%s Error:enErrCode[%X],u16OutTSIndex[%u]\r\n", func, __LINE__, walkerName,
                   rc, u16OutTSIndex);
        return rc;
    }
    const u32 slots = p->u32OutputTableNumber;
    const u32 n = std::min<u32>(list.u16IndexListNum, TSP_INDEX_LIST_MAX);
    for (u32 k = 0; k < n; ++k) {
        // Entries are the records' own indexes: never trusted past the array.
        const u16 t = list.aru16Index[k];
        if (t >= slots) continue;
        InputTable_st &rec = p->pOutputTable[t];
        Zero(rec);
        rec.u16Index = TSP_INDEX_NONE;
    }
    p->pOutputTS[u16OutTSIndex].*head = TSP_INDEX_NONE;
    return 0;
}

u32 NitWalker(u16 ts, TSParam_st *p, IndexList_st *l) { return Ops().GetNITTableIndexList(ts, p, l); }
u32 TotWalker(u16 ts, TSParam_st *p, IndexList_st *l) { return Ops().GetTOTTableIndexList(ts, p, l); }

bool IsCICard() { return Tuner_IsDVBS2CI01() || Tuner_IsABSCI(); }

struct ModelLockGuard {
    ModelLockGuard() { TSP_MutexLock(); }
    ~ModelLockGuard() { TSP_MutexUnlock(); }
    ModelLockGuard(const ModelLockGuard &) = delete;
    ModelLockGuard &operator=(const ModelLockGuard &) = delete;
};

} // namespace

TSPEditOutOps_st TSP_GetEditOutOps() { return Ops(); }

void TSP_SetEditOutOps(const TSPEditOutOps_st &ops)
{
    TSPEditOutOps_st &o = Ops();
    if (ops.DelCaDescriptors != nullptr) o.DelCaDescriptors = ops.DelCaDescriptors;
    if (ops.GetNITTableIndexList != nullptr) o.GetNITTableIndexList = ops.GetNITTableIndexList;
    if (ops.GetTOTTableIndexList != nullptr) o.GetTOTTableIndexList = ops.GetTOTTableIndexList;
}

void TSP_ResetEditOutOps() { Ops() = kDefaultOps; }

u32 TSP_GetUnusedOutputTSIndexList(IndexList_st *pstIndexList, TSParam_st *pstParamTS, u32 u32NeedNum)
{
    return UnusedOutput(__func__, pstIndexList, pstParamTS, u32NeedNum, &TSParam_st::pOutputTS,
                        &TSParam_st::u32OutputTSNumber, 0);
}

u32 TSP_GetUnusedOutputProgIndexList(IndexList_st *pstIndexList, TSParam_st *pstParamTS, u32 u32NeedNum)
{
    return UnusedOutput(__func__, pstIndexList, pstParamTS, u32NeedNum, &TSParam_st::pOutputProgram,
                        &TSParam_st::u32OutputProgramNumber, TSP_STEP_OUTPUT_PROG);
}

u32 TSP_GetUnusedOutputPIDIndexList(IndexList_st *pstIndexList, TSParam_st *pstParamTS, u32 u32NeedNum)
{
    return UnusedOutput(__func__, pstIndexList, pstParamTS, u32NeedNum, &TSParam_st::pOutputPID,
                        &TSParam_st::u32OutputPIDNumber, TSP_STEP_OUTPUT_PID);
}

u32 TSP_GetUnusedOutputDescIndex(u16 *pu16DescIndex, TSParam_st *pstParamTS)
{
    if (pu16DescIndex == nullptr || pstParamTS == nullptr || !pstParamTS->pOutputDescriptor) {
        TSP_ERR("[%s:%d]Input Error:pu16DescIndex[%p],pstParamTS[%p]\r\n", static_cast<void *>(pu16DescIndex),
                static_cast<void *>(pstParamTS));
        return TSP_ERR_PARAM;
    }
    const u32 before = pstParamTS->u32OutputDescriptorNumber.load(std::memory_order_acquire);
    IndexList_st list;
    const u32 rc = TSP_FindFreeSlots(list, pstParamTS->pOutputDescriptor, pstParamTS->u32OutputDescriptorNumber, 1,
                                     TSP_STEP_OUTPUT_DESC);
    if (rc != 0) {
        TSP_ERR("[%s:%d] allocating memory: Get no invalid outputTS, but the memory is full\r\n\n");
        return TSP_ERR_NO_MEMORY;
    }
    *pu16DescIndex = list.aru16Index[0];
    const u32 after = pstParamTS->u32OutputDescriptorNumber.load(std::memory_order_acquire);
    if (after != before)
        log_printf("INFO", "TSP",
                   "[%s:%d] allocating new [%u] Descriptor memory, now total Descriptor number is [%u]\r\n\n",
                   __func__, __LINE__, after - before, after);
    return 0;
}

u32 TSP_ConstructNullOutputTS(u16 u16Channel, TSParam_st *pstParamTS, u16 *pu16OutTSIndex)
{
    if (pstParamTS == nullptr || pu16OutTSIndex == nullptr) {
        TSP_ERR("[%s:%d]Input Error,pstParamTS[%p],pu16OutTSIndex[%p]\r\n", static_cast<void *>(pstParamTS),
                static_cast<void *>(pu16OutTSIndex));
        return TSP_ERR_PARAM;
    }
    IndexList_st list;
    const u32 rc = TSP_GetUnusedOutputTSIndexList(&list, pstParamTS, 1);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetUnusedOutputTSIndexList Error:enErrCode[%X]\r\n", rc);
        return rc;
    }
    *pu16OutTSIndex = list.aru16Index[0];
    TSP_InitOutputTS(list.aru16Index[0], u16Channel, pstParamTS);
    return 0;
}

u32 TSP_AddDesc2OutputTS(u16 u16InDescIndex, u16 u16OutProgIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InDescIndex == TSP_INDEX_NONE ||
        u16InDescIndex >= pstParamTS->u32InputDescriptorNumber ||
        u16OutProgIndex >= pstParamTS->u32OutputProgramNumber) {
        TSP_ERR("[%s:%d]Input Error,pstParamTS[%p],u16InDescIndex[%u],u16OutProgIndex[%u]\r\n",
                static_cast<void *>(pstParamTS), u16InDescIndex, u16OutProgIndex);
        return TSP_ERR_PARAM;
    }
    TSParam_st &p = *pstParamTS;
    u16 newIndex = 0;
    u32 rc = TSP_GetUnusedOutputDescIndex(&newIndex, pstParamTS);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetUnusedOutputDescIndex Error:enErrCode[%08X]\r\n", rc);
        return rc;
    }
    const u16 ts = std::as_const(p.pOutputProgram)[u16OutProgIndex].u16TSIndex;
    u16 last = TSP_INDEX_NONE;
    rc = TSP_GetOutTSLastDescIndex(ts, pstParamTS, &last);
    if (rc != 0) {
        TSP_ERR("[%s:%d] TSP_GetOutTSLastDescIndex return error\r\n\n");
        return rc;
    }
    if (last == newIndex) {
        // A free slot on the TS's list: the list is broken, linking would loop.
        TSP_ERR("[%s:%d]Error:u16OutTSIndex[%u],free descriptor[%u] is on its list\r\n", ts, newIndex);
        return TSP_ERR_ABNORMAL;
    }
    if (last == TSP_INDEX_NONE)
        p.pOutputTS[ts].u16FirstDescIndex = newIndex;
    else
        p.pOutputDescriptor[last].u16NextIndex = newIndex;

    const InputDesc_st &in = std::as_const(p.pInputDescriptor)[u16InDescIndex];
    InputDesc_st &d = p.pOutputDescriptor[newIndex];
    Zero(d);
    d.u32Version = TSP_GetStructVersion();
    d.u8Valid = 1;
    d.u8SrcSlot = Status_GetSlotID();
    d.u8Slot = d.u8SrcSlot;
    d.u16SrcChannel = in.u16Channel;
    d.u16StreamID = TSP_InputChannel2StreamID(in.u16Channel);
    OutputProg_st &prog = p.pOutputProgram[u16OutProgIndex];
    d.u16Channel = prog.u16ChannelID;
    d.u16TSIndex = ts;
    d.u16ProgIndex = u16OutProgIndex;
    d.u16Index = newIndex;
    d.u16SrcIndex = in.u16Index;
    d.u16NextIndex = TSP_INDEX_NONE;
    const u32 len = std::min<u32>(in.u32DescLength, TSP_DESC_BLOCK_LEN);
    d.u32DescLength = len;
    std::memcpy(d.aru8Descriptor, in.aru8Descriptor, len);

    prog.u16ProgramInfoDescriptorIndex = newIndex;
    OutputTS_st &t = p.pOutputTS[ts];
    ++t.u16DescriptorNum;
    log_printf("INFO", "TSP", "[%s:%d]Desc Added, Prog Index[%u], Desc Index[%u], length[%u], Num[%u]", __func__,
               __LINE__, u16OutProgIndex, newIndex, prog.u16ProgramInfoLength, t.u16DescriptorNum);
    return 0;
}

u32 TSP_DelOutputDescriptor(u16 u16OutDescIndex, TSParam_st *pstParamTS)
{
    return DelDescriptor(__func__, u16OutDescIndex, pstParamTS, DescOwner::Program, false);
}

u32 TSP_DelOutputEsDescriptor(u16 u16OutDescIndex, TSParam_st *pstParamTS)
{
    return DelDescriptor(__func__, u16OutDescIndex, pstParamTS, DescOwner::ESPID, false);
}

u32 TSP_DelOutputPID(u16 u16OutPIDIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16OutPIDIndex >= pstParamTS->u32OutputPIDNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16OutPIDIndex[%u]\r\n", static_cast<void *>(pstParamTS),
                u16OutPIDIndex);
        return TSP_ERR_PARAM;
    }
    TSParam_st &p = *pstParamTS;
    const u8 role = std::as_const(p.pOutputPID)[u16OutPIDIndex].u8PIDType;
    u32 rc = 0;
    if (role == PID_TYPE_ES) {
        IndexList_st ecms;
        rc = TSP_GetOutPIDESECMPIDIndexList(u16OutPIDIndex, pstParamTS, &ecms);
        if (rc != 0) {
            TSP_ERR("[%s:%d]TSP_GetOutPIDESECMPIDIndexList Error:enErrCode[%X],u16OutPIDIndex[%u]\r\n", rc,
                    u16OutPIDIndex);
            return rc;
        }
        for (u32 k = 0; k < ecms.u16IndexListNum; ++k) {
            // An ES-level ECM list that names its own ES would recurse.
            if (ecms.aru16Index[k] == u16OutPIDIndex ||
                std::as_const(p.pOutputPID)[ecms.aru16Index[k]].u8PIDType != PID_TYPE_ESECM) {
                TSP_ERR("[%s:%d]Error:u16OutPIDIndex[%u],ESECM[%u][%u] is not an ES-level ECM\r\n", u16OutPIDIndex, k,
                        ecms.aru16Index[k]);
                return TSP_ERR_ABNORMAL;
            }
            rc = TSP_DelOutputPID(ecms.aru16Index[k], pstParamTS);
            if (rc != 0) {
                TSP_ERR("[%s:%d]TSP_DelOutputPID Error:enErrCode[%X],ESECM[%u][%u]\r\n", rc, k, ecms.aru16Index[k]);
                return rc;
            }
        }
    }
    u16 prev = TSP_INDEX_NONE;
    rc = TSP_GetPrevOutputPIDIndex(u16OutPIDIndex, pstParamTS, &prev);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetPrevOutputPID Error:enErrCode[%X],u16OutPIDIndex[%u]\r\n", rc, u16OutPIDIndex);
        return rc;
    }
    OutputPID_st &pid = p.pOutputPID[u16OutPIDIndex];
    const u16 progIndex = Low16(pid.u32ProgIndex);
    const u16 tsIndex = Low16(pid.u32TSIndex);
    // The walk behind the predecessor checked the owner of roles 3..7.
    auto unlink = [&](u16 &first, u16 &count) {
        if (prev == TSP_INDEX_NONE)
            first = Low16(pid.u32NextIndex);
        else
            p.pOutputPID[prev].u32NextIndex = pid.u32NextIndex;
        --count;
    };
    switch (role) {
    case PID_TYPE_PCR:
        if (progIndex < p.u32OutputProgramNumber) {
            OutputProg_st &prog = p.pOutputProgram[progIndex];
            prog.u16PCRIndex = TSP_INDEX_NONE;
            prog.u16PCRPID = TSP_PID_MAX;
        }
        break;
    case PID_TYPE_ES: {
        OutputProg_st &prog = p.pOutputProgram[progIndex];
        unlink(prog.u16FirstESIndex, prog.u16ESNumber);
        break;
    }
    case PID_TYPE_EMM: {
        OutputTS_st &ts = p.pOutputTS[tsIndex];
        unlink(ts.u16FirstEMMPIDIndex, ts.u16EMMPIDNumber);
        break;
    }
    case PID_TYPE_PSECM: {
        OutputProg_st &prog = p.pOutputProgram[progIndex];
        unlink(prog.u16FirstPSECMIndex, prog.u16PSECMPIDNumber);
        break;
    }
    case PID_TYPE_ESECM: {
        OutputPID_st &es = p.pOutputPID[pid.u16ParentPIDIndex];
        unlink(es.u16FirstESECMIndex, es.u16ESECMPIDNumber);
        break;
    }
    case PID_TYPE_OTHER: {
        OutputTS_st &ts = p.pOutputTS[tsIndex];
        unlink(ts.u16FirstOtherPIDIndex, ts.u16OtherPIDNum);
        break;
    }
    default: return TSP_ERR_ABNORMAL;  // the predecessor look-up refuses it first
    }

    if (role == PID_TYPE_ES) {
        const u16 desc = pid.u16ESInfoDescriptorIndex;
        if (desc != TSP_INDEX_NONE && desc < p.u32OutputDescriptorNumber) {
            if (OwnsDescriptor(p, desc, DescOwner::ESPID, u16OutPIDIndex)) {
                rc = TSP_DelOutputEsDescriptor(desc, pstParamTS);
                if (rc != 0)
                    log_printf("ERROR", "TSP",
                               "[%s:%d] TSP_DelOutputEsDescriptor Error: u16OutPIDIndex[%u],ES u16PidInfoDescriptorIndex[%u],enErrCode[%08X]\n",
                               __func__, __LINE__, u16OutPIDIndex, desc, rc);
            } else {
                TSP_ERR("[%s:%d]u16OutPIDIndex[%u],ES_info descriptor[%u] is not its own, kept\r\n", u16OutPIDIndex,
                        desc);
            }
        }
    } else if (role == PID_TYPE_PSECM) {
        RemoveCaFromProgram(u16OutPIDIndex, pstParamTS);
    } else if (role == PID_TYPE_ESECM) {
        RemoveCaFromES(u16OutPIDIndex, pstParamTS);
    }
    Zero(p.pOutputPID[u16OutPIDIndex]);
    return 0;
}

u32 TSP_DelOutputProg(u16 u16OutProgIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16OutProgIndex >= pstParamTS->u32OutputProgramNumber) {
        TSP_ERR("[%s:%d]Input Error,pstParamTS[%p],u16OutProgIndex[%u]\r\n", static_cast<void *>(pstParamTS),
                u16OutProgIndex);
        return TSP_ERR_PARAM;
    }
    TSParam_st &p = *pstParamTS;
    const TSParam_st &c = p;
    {
        const OutputProg_st &prog = c.pOutputProgram[u16OutProgIndex];
        log_printf("INFO", "TSP", "[%s:%d]Del output program Channel[%u] serviceid [%u]\r\n", __func__, __LINE__,
                   prog.u16SourceChannelID, prog.u16ServiceID);
    }
    const u16 pcr = c.pOutputProgram[u16OutProgIndex].u16PCRIndex;
    if (pcr < c.u32OutputPIDNumber) {
        const OutputPID_st &rec = c.pOutputPID[pcr];
        // Only the program's own PCR record goes here: a PCR riding on an ES
        // goes with the ES list, and a stale index must not take another's PID.
        if (rec.u8Valid == 1 && rec.u8PIDType == PID_TYPE_PCR && Low16(rec.u32ProgIndex) == u16OutProgIndex) {
            const u32 rc = TSP_DelOutputPID(pcr, pstParamTS);
            if (rc != 0) {
                TSP_ERR("[%s:%d]TSP_DelOutputPID PCR Error:enErrCode[%X],u16Index[%u]\r\n", rc, pcr);
                return rc;
            }
        }
        OutputProg_st &prog = p.pOutputProgram[u16OutProgIndex];
        prog.u16PCRIndex = TSP_INDEX_NONE;
        prog.u16PCRPID = TSP_PID_MAX;
    }
    IndexList_st list;
    u32 rc = TSP_GetOutProgESPIDIndexList(u16OutProgIndex, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetOutProgESPIDIndexList Error:enErrCode[%X],u16OutProgIndex[%u]\r\n", rc,
                u16OutProgIndex);
        return rc;
    }
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        rc = TSP_DelOutputPID(list.aru16Index[k], pstParamTS);
        if (rc != 0) {
            TSP_ERR("[%s:%d]TSP_DelOutputPID Error:enErrCode[%X],ES[%u][%u]\r\n", rc, k, list.aru16Index[k]);
            return rc;
        }
    }
    rc = TSP_GetOutProgPSECMPIDIndexList(u16OutProgIndex, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetOutProgPSECMPIDIndexList Error:enErrCode[%X],u16OutProgIndex[%u]\r\n", rc,
                u16OutProgIndex);
        return rc;
    }
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        rc = TSP_DelOutputPID(list.aru16Index[k], pstParamTS);
        if (rc != 0) {
            TSP_ERR("[%s:%d]TSP_DelOutputPID Error:enErrCode[%X],PSECM[%u][%u]\r\n", rc, k, list.aru16Index[k]);
            return rc;
        }
    }
    const OutputProg_st &prog = c.pOutputProgram[u16OutProgIndex];
    const u16 desc = prog.u16ProgramInfoDescriptorIndex;
    if (desc != TSP_INDEX_NONE && prog.u16ProgramInfoLength > TSP_DESC_FIELD_LEN) {
        if (OwnsDescriptor(c, desc, DescOwner::Program, u16OutProgIndex)) {
            rc = TSP_DelOutputDescriptor(desc, pstParamTS);
            if (rc != 0) {
                log_printf("ERROR", "TSP",
                           "[%s:%d] TSP_DelOutputDescriptor Error: u16OutProgIndex[%u],PSECM u16ProgramInfoDescriptorIndex[%u],enErrCode[%08X]\n",
                           __func__, __LINE__, u16OutProgIndex, desc, rc);
                return rc;
            }
        } else {
            TSP_ERR("[%s:%d]u16OutProgIndex[%u],program_info descriptor[%u] is not its own, kept\r\n", u16OutProgIndex,
                    desc);
        }
    }
    u16 prev = TSP_INDEX_NONE;
    rc = TSP_GetPrevOutputProgIndex(u16OutProgIndex, pstParamTS, &prev);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetPrevOutputProgIndex Error:enErrCode[%X],u16OutProgIndex[%u]\r\n", rc, u16OutProgIndex);
        return rc;
    }
    const u16 next = prog.u16NextIndex;
    OutputTS_st &ts = p.pOutputTS[prog.u16TSIndex];
    if (prev == TSP_INDEX_NONE)
        ts.u16FirstProgIndex = next;
    else
        p.pOutputProgram[prev].u16NextIndex = next;
    --ts.u16ProgramNum;
    Zero(p.pOutputProgram[u16OutProgIndex]);
    return 0;
}

u32 TSP_DelOutputNitTable(u16 u16OutTSIndex, TSParam_st *pstParamTS)
{
    return DelTableChain(__func__, "TSP_GetOutTSNITTableIndexList", NitWalker, &OutputTS_st::u16NITIndex,
                         u16OutTSIndex, pstParamTS);
}

u32 TSP_DelOutputBATTable(u16 u16OutTSIndex, TSParam_st *pstParamTS)
{
    return DelTableChain(__func__, "TSP_GetOutTSBATTableIndexList", TSP_GetOutTSBATTableIndexList,
                         &OutputTS_st::u16BATIndex, u16OutTSIndex, pstParamTS);
}

u32 TSP_DelOutputTOTTable(u16 u16OutTSIndex, TSParam_st *pstParamTS)
{
    return DelTableChain(__func__, "TSP_GetOutTSTOTTableIndexList", TotWalker, &OutputTS_st::u16TOTIndex,
                         u16OutTSIndex, pstParamTS);
}

u32 TSP_DelOutputOtherNitTable(u16 u16OutTSIndex, TSParam_st *pstParamTS)
{
    return DelTableChain(__func__, "TSP_GetOutTSOtherNitTableIndexList", TSP_GetOutTSOtherNitTableIndexList,
                         &OutputTS_st::u16OtherNITIndex, u16OutTSIndex, pstParamTS);
}

u32 TSP_DelOutputOtherSdtTable(u16 u16OutTSIndex, TSParam_st *pstParamTS)
{
    return DelTableChain(__func__, "TSP_GetOutTSOtherSdtTableIndexList", TSP_GetOutTSOtherSdtTableIndexList,
                         &OutputTS_st::u16OtherSDTIndex, u16OutTSIndex, pstParamTS);
}

u32 TSP_DelOutputTsTable(u16 u16OutTSIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16OutTSIndex >= pstParamTS->u32OutputTSNumber) {
        TSP_ERR("[%s:%d] Input error\r\n\n");
        return TSP_ERR_PARAM;
    }
    {
        const OutputTS_st &ts = std::as_const(pstParamTS->pOutputTS)[u16OutTSIndex];
        if (ts.u16ProgramNum != 0 || ts.u16OtherPIDNum != 0 || ts.u16EMMPIDNumber != 0) return 0;
    }
    struct Step {
        u32 (*del)(u16, TSParam_st *);
        const char *name;
    };
    static constexpr Step steps[] = {
        {TSP_DelOutputNitTable, "TSP_DelOutputNitTable"},
        {TSP_DelOutputBATTable, "TSP_DelOutputBATTable"},
        {TSP_DelOutputTOTTable, "TSP_DelOutputTOTTable"},
        {TSP_DelOutputOtherNitTable, "TSP_DelOutputOtherNitTable"},
        {TSP_DelOutputOtherSdtTable, "TSP_DelOutputOtherSdtTable"},
    };
    for (const Step &s : steps) {
        const u32 rc = s.del(u16OutTSIndex, pstParamTS);
        if (rc != 0) {
            log_printf("ERROR", "TSP", "[%s:%d]%s Error:enErrCode[%X],u16OutTSIndex[%u]\r\n", __func__, __LINE__,
                       s.name, rc, u16OutTSIndex);
            return rc;
        }
    }
    return 0;
}

u32 TSP_DelOutputTS(u16 u16OutTSIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16OutTSIndex >= pstParamTS->u32OutputTSNumber) {
        TSP_ERR("[%s:%d]Input Error,pstParamTS[%p],u16OutTSIndex[%u]\r\n", static_cast<void *>(pstParamTS),
                u16OutTSIndex);
        return TSP_ERR_PARAM;
    }
    IndexList_st list;
    u32 rc = TSP_GetOutTSEMMPIDIndexList(u16OutTSIndex, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetOutTSEMMPIDIndexList Error:enErrCode[%X],u16OutTSIndex[%u]\r\n", rc, u16OutTSIndex);
        return rc;
    }
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        rc = TSP_DelOutputPID(list.aru16Index[k], pstParamTS);
        if (rc != 0) {
            TSP_ERR("[%s:%d]TSP_DelOutputPID Error:enErrCode[%X],EMM PID[%u][%u]\r\n", rc, k, list.aru16Index[k]);
            return rc;
        }
    }
    rc = TSP_GetOutTSOtherPIDIndexList(u16OutTSIndex, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetOutTSOtherPIDIndexList Error:enErrCode[%X],u16OutTSIndex[%u]\r\n", rc, u16OutTSIndex);
        return rc;
    }
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        rc = TSP_DelOutputPID(list.aru16Index[k], pstParamTS);
        if (rc != 0) {
            TSP_ERR("[%s:%d]TSP_DelOutputPID Error:enErrCode[%X],Other PID[%u][%u]\r\n", rc, k, list.aru16Index[k]);
            return rc;
        }
    }
    rc = TSP_GetOutTSProgIndexList(u16OutTSIndex, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetOutTSProgIndexList Error:enErrCode[%X],u16OutTSIndex[%u]\r\n", rc, u16OutTSIndex);
        return rc;
    }
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        rc = TSP_DelOutputProg(list.aru16Index[k], pstParamTS);
        if (rc != 0) {
            TSP_ERR("[%s:%d]TSP_DelOutputProg Error:enErrCode[%X],Prog[%u][%u]\r\n", rc, k, list.aru16Index[k]);
            return rc;
        }
    }
    {
        const OutputTS_st &ts = std::as_const(pstParamTS->pOutputTS)[u16OutTSIndex];
        if (ts.u16ProgramNum != 0 || ts.u16OtherPIDNum != 0 || ts.u16EMMPIDNumber != 0) return 0;
    }
    (void)TSP_DelOutputTsTable(u16OutTSIndex, pstParamTS);
    // A descriptor record still on the list (its owner no longer names it)
    // would outlive the TS, be stored with the configuration and never be freed.
    if (TSP_GetOutTSDescIndexList(u16OutTSIndex, pstParamTS, &list) == 0) {
        for (u32 k = 0; k < list.u16IndexListNum; ++k) Zero(pstParamTS->pOutputDescriptor[list.aru16Index[k]]);
    }
    Zero(pstParamTS->pOutputTS[u16OutTSIndex]);
    std::printf("delete ts index[%u]\r\n", u16OutTSIndex);
    std::fflush(stdout);
    return 0;
}

u32 TSP_ClearOutputTSInfo()
{
    TSParam_st *p = TSP_GetTSParamHandle();
    const bool ci = IsCICard();
    const u32 slots = p->u32OutputTSNumber;
    for (u32 i = 0; i < slots; ++i) {
        const OutputTS_st &ts = std::as_const(p->pOutputTS)[i];
        if (ts.u8Valid != 1) continue;
        if (ci && (ts.u16Channel == 64 || ts.u16Channel == 65)) continue;
        (void)TSP_DelOutputTS(static_cast<u16>(i), p);
    }
    return 0;
}

void TSP_ClearAllOutputTSInfo(TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr) {
        TSP_ERR("[%s:%d]Input Error,pstParamTS[%p]\r\n", static_cast<void *>(pstParamTS));
        return;
    }
    TSParam_st &p = *pstParamTS;
    auto clear = [](auto &array, const std::atomic<u32> &count) {
        if (!array || count.load() == 0) return;
        for (u32 k = 0; k < array.SegmentCount(); ++k)
            for (auto &rec : array.SegmentMutable(k)) Zero(rec);
    };
    const ModelLockGuard guard;
    clear(p.pOutputTS, p.u32OutputTSNumber);
    clear(p.pOutputProgram, p.u32OutputProgramNumber);
    clear(p.pOutputPID, p.u32OutputPIDNumber);
    clear(p.pOutputTable, p.u32OutputTableNumber);
    clear(p.pOutputDescriptor, p.u32OutputDescriptorNumber);
}

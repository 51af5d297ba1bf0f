#include "tsmodel/lists_in.h"

#include "core/log.h"
#include "tsmodel/classify.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/walk_internal.h"

#include <utility>

namespace {

#define TSP_ERR(fmt, ...) log_printf("ERROR", "TSP", fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

u16 NextOf(const InputPID_st &r) { return r.u16NextIndex; }

// Ends of a walk shared by the walkers: the too-many and mismatch lines are
// their own, the codes the same.
u32 WalkResult(TSPWalkEnd end) {
    switch (end) {
    case TSPWalkEnd::Ok: return 0;
    case TSPWalkEnd::TooMany: return TSP_ERR_OUT_OF_RANGE;
    case TSPWalkEnd::Mismatch: return TSP_ERR_ABNORMAL;
    case TSPWalkEnd::Invalid: return TSP_ERR_PARAM;
    }
    return TSP_ERR_ABNORMAL;
}

bool BadTSOwner(const char *func, u16 ts, TSParam_st *p, IndexList_st *l)
{
    if (p != nullptr && l != nullptr && ts < p->u32InputTSNumber) return false;
    log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstIndexList[%p],pstParamTS[%p],u16InTSIndex[%u]\r\n", func,
               __LINE__, static_cast<void *>(l), static_cast<void *>(p), ts);
    return true;
}

bool BadProgOwner(const char *func, u16 prog, TSParam_st *p, IndexList_st *l)
{
    if (p != nullptr && l != nullptr && prog < p->u32InputProgramNumber) return false;
    log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstIndexList[%p],pstParamTS[%p],u16InProgIndex[%u]\r\n", func,
               __LINE__, static_cast<void *>(l), static_cast<void *>(p), prog);
    return true;
}

template <typename Walker>
u32 LastIndex(const char *func, const char *walkerName, Walker walker, u16 owner, TSParam_st *p, u16 *out, int line)
{
    IndexList_st list;
    const u32 rc = walker(owner, p, &list);
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]%s Error:enErrCode[%08X]\r\n", func, line, walkerName, rc);
        return rc;
    }
    *out = list.u16IndexListNum == 0 ? TSP_INDEX_NONE : list.aru16Index[list.u16IndexListNum - 1];
    return 0;
}

bool BadLast(const char *func, const char *ownerName, u16 owner, u32 slots, TSParam_st *p, u16 *out)
{
    if (p != nullptr && out != nullptr && owner < slots) return false;
    log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstParamTS[%p],pu16LastIndex[%p],%s[%u]\r\n", func, __LINE__,
               static_cast<void *>(p), static_cast<void *>(out), ownerName, owner);
    return true;
}

// Predecessor within a walked list; the list's own failures are the caller's.
u32 PrevInList(const IndexList_st &list, u16 index, u16 *out)
{
    if (list.u16IndexListNum == 0) return TSP_ERR_ABNORMAL;
    const int pos = TSP_ListPosition(list, index);
    if (pos < 0) return TSP_ERR_ABNORMAL;
    if (pos == 0) return TSP_ERR_NOT_EXIST;
    *out = list.aru16Index[pos - 1];
    return 0;
}

} // namespace

u32 TSP_GetInTSProgIndexList(u16 u16InTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    if (BadTSOwner(__func__, u16InTSIndex, pstParamTS, pstIndexList)) return TSP_ERR_PARAM;
    const TSParam_st &c = *pstParamTS;
    const InputTS_st &ts = c.pInputTS[u16InTSIndex];
    const auto end = TSP_WalkChain(*pstIndexList, ts.u16ProgramNum, ts.u16FirstProgIndex, c.pInputProgram,
                                   c.u32InputProgramNumber, [](const InputProg_st &r) { return r.u16NextIndex; });
    if (end == TSPWalkEnd::TooMany) TSP_ERR("[%s:%d]Error:u16InTSIndex[%u],Too many Prog\r\n", u16InTSIndex);
    if (end == TSPWalkEnd::Mismatch)
        TSP_ERR("[%s:%d]Error:u16InTSIndex[%u],u16IndexListNum[%u] != u16ProgramNum[%u]\r\n", u16InTSIndex,
                pstIndexList->u16IndexListNum, ts.u16ProgramNum);
    return WalkResult(end);
}

u32 TSP_GetInTSDescIndexList(u16 u16InTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    if (BadTSOwner(__func__, u16InTSIndex, pstParamTS, pstIndexList)) return TSP_ERR_PARAM;
    const TSParam_st &c = *pstParamTS;
    const InputTS_st &ts = c.pInputTS[u16InTSIndex];
    u32 bad = 0;
    const auto end = TSP_WalkChain(
        *pstIndexList, ts.u16DescriptorNum, ts.u16FirstDescIndex, c.pInputDescriptor, c.u32InputDescriptorNumber,
        [](const InputDesc_st &r) { return r.u16NextIndex; }, [](const InputDesc_st &r) { return r.u8Valid == 1; },
        &bad);
    if (end == TSPWalkEnd::Invalid)
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetInTSDescIndexList u16InTSIndex[%u] u16DescriptorIndex[%u] Valid[%u] error\n",
                   __func__, __LINE__, u16InTSIndex, bad, std::as_const(c.pInputDescriptor)[bad].u8Valid);
    if (end == TSPWalkEnd::TooMany) TSP_ERR("[%s:%d]Error:u16InTSIndex[%u],Too many Desc\r\n", u16InTSIndex);
    if (end == TSPWalkEnd::Mismatch)
        TSP_ERR("[%s:%d]Error:u16InTSIndex[%u],u16IndexListNum[%u] != u16DescriptorNum[%u]\r\n", u16InTSIndex,
                pstIndexList->u16IndexListNum, ts.u16DescriptorNum);
    return WalkResult(end);
}

u32 TSP_GetInTSEMMPIDIndexList(u16 u16InTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    if (BadTSOwner(__func__, u16InTSIndex, pstParamTS, pstIndexList)) return TSP_ERR_PARAM;
    const TSParam_st &c = *pstParamTS;
    const InputTS_st &ts = c.pInputTS[u16InTSIndex];
    const auto end = TSP_WalkChain(*pstIndexList, ts.u16EMMPIDNumber, ts.u16FirstEMMPIDIndex, c.pInputPID,
                                   c.u32InputPIDNumber, NextOf);
    if (end == TSPWalkEnd::TooMany) TSP_ERR("[%s:%d]Error:Too many EMMPID\r\n");
    if (end == TSPWalkEnd::Mismatch)
        TSP_ERR("[%s:%d]Error:EMMPID Number Not the same,u16IndexListNum[%u],u16EMMPIDNumber[%u]\r\n",
                pstIndexList->u16IndexListNum, ts.u16EMMPIDNumber);
    return WalkResult(end);
}

u32 TSP_GetInTSOtherPIDIndexList(u16 u16InTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    if (BadTSOwner(__func__, u16InTSIndex, pstParamTS, pstIndexList)) return TSP_ERR_PARAM;
    const TSParam_st &c = *pstParamTS;
    const InputTS_st &ts = c.pInputTS[u16InTSIndex];
    const auto end = TSP_WalkChain(*pstIndexList, ts.u16OtherPIDNum, ts.u16FirstOtherPIDIndex, c.pInputPID,
                                   c.u32InputPIDNumber, NextOf);
    if (end == TSPWalkEnd::TooMany) TSP_ERR("[%s:%d]Error:Too many OtherPID\r\n");
    if (end == TSPWalkEnd::Mismatch)
        TSP_ERR("[%s:%d]Error:OtherPID Number Not the same,u16IndexListNum[%u],u16OtherPIDNum[%u]\r\n",
                pstIndexList->u16IndexListNum, ts.u16OtherPIDNum);
    return WalkResult(end);
}

u32 TSP_GetInProgESPIDIndexList(u16 u16InProgIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    if (BadProgOwner(__func__, u16InProgIndex, pstParamTS, pstIndexList)) return TSP_ERR_PARAM;
    const TSParam_st &c = *pstParamTS;
    const InputProg_st &prog = c.pInputProgram[u16InProgIndex];
    const auto end = TSP_WalkChain(*pstIndexList, prog.u16ESNumber, prog.u16FirstESIndex, c.pInputPID,
                                   c.u32InputPIDNumber, NextOf);
    if (end == TSPWalkEnd::TooMany) TSP_ERR("[%s:%d]Error:Too many ESPID\r\n");
    if (end == TSPWalkEnd::Mismatch)
        TSP_ERR("[%s:%d]Error:ESPID Number Not the same,u16IndexListNum[%u],u16ESNumber[%u]\r\n",
                pstIndexList->u16IndexListNum, prog.u16ESNumber);
    return WalkResult(end);
}

u32 TSP_GetInProgPSECMPIDIndexList(u16 u16InProgIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    if (BadProgOwner(__func__, u16InProgIndex, pstParamTS, pstIndexList)) return TSP_ERR_PARAM;
    const TSParam_st &c = *pstParamTS;
    const InputProg_st &prog = c.pInputProgram[u16InProgIndex];
    const auto end = TSP_WalkChain(*pstIndexList, prog.u16PSECMPIDNumber, prog.u16FirstPSECMIndex, c.pInputPID,
                                   c.u32InputPIDNumber, NextOf);
    if (end == TSPWalkEnd::TooMany) TSP_ERR("[%s:%d]Error:Too many PSECMPID\r\n");
    if (end == TSPWalkEnd::Mismatch)
        TSP_ERR("[%s:%d]Error:PSECMPID Number Not the same,u16IndexListNum[%u],u16PSECMPIDNumber[%u]\r\n",
                pstIndexList->u16IndexListNum, prog.u16PSECMPIDNumber);
    return WalkResult(end);
}

u32 TSP_GetInPIDESECMPIDIndexList(u16 u16InPIDIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    if (pstParamTS == nullptr) {
        TSP_ERR("[%s:%d]pstParamTS is NULL\r\n");
        return TSP_ERR_PARAM;
    }
    if (pstIndexList == nullptr || u16InPIDIndex >= pstParamTS->u32InputPIDNumber) {
        log_printf("INFO", "TSP",
                   "[%s:%d]Input Error:pstIndexList[%p],pstParamTS[%p],u16InPIDIndex[%u],u32InputPIDNumber[%u]\r\n",
                   __func__, __LINE__, static_cast<void *>(pstIndexList), static_cast<void *>(pstParamTS),
                   u16InPIDIndex, pstParamTS->u32InputPIDNumber.load());
        return TSP_ERR_PARAM;
    }
    const TSParam_st &c = *pstParamTS;
    const InputPID_st &es = c.pInputPID[u16InPIDIndex];
    const auto end = TSP_WalkChain(*pstIndexList, es.u16ESECMPIDNumber, es.u16FirstESECMIndex, c.pInputPID,
                                   c.u32InputPIDNumber, NextOf);
    if (end == TSPWalkEnd::TooMany) TSP_ERR("[%s:%d]Error:Too many ESECMPID\r\n");
    if (end == TSPWalkEnd::Mismatch)
        TSP_ERR("[%s:%d]Error:ESECMPID Number Not the same,u16IndexListNum[%u],u16ESECMPIDNumber[%u]\r\n",
                pstIndexList->u16IndexListNum, es.u16ESECMPIDNumber);
    return WalkResult(end);
}

u32 TSP_GetInTSNITTableIndexList(u16 u16InTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    if (BadTSOwner(__func__, u16InTSIndex, pstParamTS, pstIndexList)) return TSP_ERR_PARAM;
    const TSParam_st &c = *pstParamTS;
    pstIndexList->u16IndexListNum = 0;
    const u16 head = c.pInputTS[u16InTSIndex].u16NITIndex;
    if (head == TSP_INDEX_NONE) {
        log_printf("INFO", "TSP", "ts NIT index invalid\n");
        return 0;
    }
    const u32 slots = c.u32InputTableNumber;
    for (u32 i = head; i < slots; i = std::as_const(c.pInputTable)[i].u16NextIndex) {
        pstIndexList->aru16Index[pstIndexList->u16IndexListNum++] = static_cast<u16>(i);
        if (pstIndexList->u16IndexListNum >= TSP_INDEX_LIST_MAX) {
            TSP_ERR("[%s:%d]Error:u16InTSIndex[%u],Too many NIT\r\n", u16InTSIndex);
            return TSP_ERR_OUT_OF_RANGE;
        }
    }
    log_printf("INFO", "TSP", "intput nit Table num:%d\n", pstIndexList->u16IndexListNum);
    return 0;
}

u32 TSP_GetInTSLastProgIndex(u16 u16InTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex)
{
    if (BadLast(__func__, "u16InTSIndex", u16InTSIndex, pstParamTS ? pstParamTS->u32InputTSNumber.load() : 0,
                pstParamTS, pu16LastIndex))
        return TSP_ERR_PARAM;
    return LastIndex(__func__, "TSP_GetInTSProgIndexList", TSP_GetInTSProgIndexList, u16InTSIndex, pstParamTS,
                     pu16LastIndex, __LINE__);
}

u32 TSP_GetInTSLastDescIndex(u16 u16InTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex)
{
    if (BadLast(__func__, "u16InTSIndex", u16InTSIndex, pstParamTS ? pstParamTS->u32InputTSNumber.load() : 0,
                pstParamTS, pu16LastIndex))
        return TSP_ERR_PARAM;
    return LastIndex(__func__, "TSP_GetInTSDescIndexList", TSP_GetInTSDescIndexList, u16InTSIndex, pstParamTS,
                     pu16LastIndex, __LINE__);
}

u32 TSP_GetInTSLastEMMPIDIndex(u16 u16InTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex)
{
    if (BadLast(__func__, "u16InTSIndex", u16InTSIndex, pstParamTS ? pstParamTS->u32InputTSNumber.load() : 0,
                pstParamTS, pu16LastIndex))
        return TSP_ERR_PARAM;
    return LastIndex(__func__, "TSP_GetInTSEMMPIDIndexList", TSP_GetInTSEMMPIDIndexList, u16InTSIndex, pstParamTS,
                     pu16LastIndex, __LINE__);
}

u32 TSP_GetInTSLastOtherPIDIndex(u16 u16InTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex)
{
    if (BadLast(__func__, "u16InTSIndex", u16InTSIndex, pstParamTS ? pstParamTS->u32InputTSNumber.load() : 0,
                pstParamTS, pu16LastIndex))
        return TSP_ERR_PARAM;
    return LastIndex(__func__, "TSP_GetInTSOtherPIDIndexList", TSP_GetInTSOtherPIDIndexList, u16InTSIndex, pstParamTS,
                     pu16LastIndex, __LINE__);
}

u32 TSP_GetInProgLastESPIDIndex(u16 u16InProgIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex)
{
    if (BadLast(__func__, "u16InProgIndex", u16InProgIndex,
                pstParamTS ? pstParamTS->u32InputProgramNumber.load() : 0, pstParamTS, pu16LastIndex))
        return TSP_ERR_PARAM;
    return LastIndex(__func__, "TSP_GetInProgESPIDIndexList", TSP_GetInProgESPIDIndexList, u16InProgIndex, pstParamTS,
                     pu16LastIndex, __LINE__);
}

u32 TSP_GetInProgLastPSECMPIDIndex(u16 u16InProgIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex)
{
    if (BadLast(__func__, "u16InProgIndex", u16InProgIndex,
                pstParamTS ? pstParamTS->u32InputProgramNumber.load() : 0, pstParamTS, pu16LastIndex))
        return TSP_ERR_PARAM;
    return LastIndex(__func__, "TSP_GetInProgPSECMPIDIndexList", TSP_GetInProgPSECMPIDIndexList, u16InProgIndex, pstParamTS,
                     pu16LastIndex, __LINE__);
}

u32 TSP_GetInPIDLastESECMPIDIndex(u16 u16InPIDIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex)
{
    if (BadLast(__func__, "u16InPIDIndex", u16InPIDIndex, pstParamTS ? pstParamTS->u32InputPIDNumber.load() : 0,
                pstParamTS, pu16LastIndex))
        return TSP_ERR_PARAM;
    return LastIndex(__func__, "TSP_GetInPIDESECMPIDIndexList", TSP_GetInPIDESECMPIDIndexList, u16InPIDIndex, pstParamTS,
                     pu16LastIndex, __LINE__);
}

u32 TSP_GetPrevProgIndex(u16 u16InProgIndex, TSParam_st *pstParamTS, u16 *pu16PrevProgIndex)
{
    if (pstParamTS == nullptr || pu16PrevProgIndex == nullptr || u16InProgIndex >= pstParamTS->u32InputProgramNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16InProgIndex[%u],pu16PrevProgIndex[%p]\r\n",
                static_cast<void *>(pstParamTS), u16InProgIndex, static_cast<void *>(pu16PrevProgIndex));
        return TSP_ERR_PARAM;
    }
    const u16 ts = std::as_const(pstParamTS->pInputProgram)[u16InProgIndex].u16TSIndex;
    IndexList_st list;
    const u32 rc = TSP_GetInTSProgIndexList(ts, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetInTSProgIndexList Error:u16InProgIndex[%u],u16InTSIndex[%u],enErrCode[%08X]\r\n",
                u16InProgIndex, ts, rc);
        return rc;
    }
    return PrevInList(list, u16InProgIndex, pu16PrevProgIndex);
}

u32 TSP_GetPrevDescIndex(u16 u16DescIndex, TSParam_st *pstParamTS, u16 *pu16PrevDescIndex)
{
    if (pstParamTS == nullptr || pu16PrevDescIndex == nullptr ||
        u16DescIndex >= pstParamTS->u32InputDescriptorNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16DescIndex[%u],pu16PrevDescIndex[%p]\r\n",
                static_cast<void *>(pstParamTS), u16DescIndex, static_cast<void *>(pu16PrevDescIndex));
        return TSP_ERR_PARAM;
    }
    const u16 ts = std::as_const(pstParamTS->pInputDescriptor)[u16DescIndex].u16TSIndex;
    IndexList_st list;
    const u32 rc = TSP_GetInTSDescIndexList(ts, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetInTSDescIndexList Error:u16DescIndex[%u],u16InTSIndex[%u],enErrCode[%08X]\r\n",
                u16DescIndex, ts, rc);
        return rc;
    }
    return PrevInList(list, u16DescIndex, pu16PrevDescIndex);
}

u32 TSP_GetPrevPIDIndex(u16 u16InPIDIndex, TSParam_st *pstParamTS, u16 *pu16PrevPIDIndex)
{
    if (pstParamTS == nullptr || pu16PrevPIDIndex == nullptr || u16InPIDIndex >= pstParamTS->u32InputPIDNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u32InputPIDNumber[%u],u16InPIDIndex[%u],pu16PrevPIDIndex[%p]\r\n",
                static_cast<void *>(pstParamTS), pstParamTS ? pstParamTS->u32InputPIDNumber.load() : 0u,
                u16InPIDIndex, static_cast<void *>(pu16PrevPIDIndex));
        return TSP_ERR_PARAM;
    }
    const InputPID_st &pid = std::as_const(pstParamTS->pInputPID)[u16InPIDIndex];
    IndexList_st list;
    u32 rc = 0;
    u16 owner = 0;
    switch (pid.u8PIDType) {
    case PID_TYPE_PCR: return TSP_ERR_NOT_EXIST;  // in no list
    case PID_TYPE_ES: owner = pid.u16ProgIndex; rc = TSP_GetInProgESPIDIndexList(owner, pstParamTS, &list); break;
    case PID_TYPE_EMM: owner = pid.u16TSIndex; rc = TSP_GetInTSEMMPIDIndexList(owner, pstParamTS, &list); break;
    case PID_TYPE_PSECM:
        owner = pid.u16ProgIndex;
        rc = TSP_GetInProgPSECMPIDIndexList(owner, pstParamTS, &list);
        break;
    case PID_TYPE_ESECM:
        owner = pid.u16ParentPIDIndex;
        rc = TSP_GetInPIDESECMPIDIndexList(owner, pstParamTS, &list);
        break;
    case PID_TYPE_OTHER: owner = pid.u16TSIndex; rc = TSP_GetInTSOtherPIDIndexList(owner, pstParamTS, &list); break;
    default:
        TSP_ERR("[%s:%d]Error,unknown pid type:u16InPIDIndex[%u],u8PIDType[%u]\r\n", u16InPIDIndex, pid.u8PIDType);
        return TSP_ERR_ABNORMAL;
    }
    if (rc != 0) {
        TSP_ERR("[%s:%d]list walk error:u16InPIDIndex[%u],owner[%u],u8PIDType[%u],enErrCode[%08X]\r\n", u16InPIDIndex,
                owner, pid.u8PIDType, rc);
        return rc;
    }
    if (list.u16IndexListNum == 0) {
        TSP_ERR("[%s:%d]Error, There is no such type PID in prog[%u]!\r\n", pid.u16ProgIndex);
        return TSP_ERR_ABNORMAL;
    }
    const int pos = TSP_ListPosition(list, u16InPIDIndex);
    if (pos < 0) {
        TSP_ERR("[%s:%d]Error, PID[%u] doesn't exist in prog[%u]!\r\n", u16InPIDIndex, pid.u16ProgIndex);
        return TSP_ERR_ABNORMAL;
    }
    if (pos == 0) return TSP_ERR_NOT_EXIST;
    *pu16PrevPIDIndex = list.aru16Index[pos - 1];
    return 0;
}

u32 TSP_GetInputTSIndex(u16 u16Channel, TSParam_st *pstParamTS, u16 *pu16InTSIndex)
{
    if (pstParamTS == nullptr || pu16InTSIndex == nullptr) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],pu16InTSIndex[%p]\r\n", static_cast<void *>(pstParamTS),
                static_cast<void *>(pu16InTSIndex));
        return TSP_ERR_PARAM;
    }
    const TSParam_st &c = *pstParamTS;
    const u32 slots = c.u32InputTSNumber;
    for (u32 i = 0; i < slots; ++i) {
        const InputTS_st &ts = c.pInputTS[i];
        if (ts.u8Valid == 1 && ts.u16Channel == u16Channel) {
            *pu16InTSIndex = static_cast<u16>(i);
            return 0;
        }
    }
    return TSP_ERR_NOT_EXIST;  // not scanned yet: an ordinary answer
}

u32 TSP_GetInputProgIndex(u16 u16InTSIndex, u16 u16ServiceID, TSParam_st *pstParamTS, u16 *pu16InProgIndex)
{
    if (pstParamTS == nullptr || pu16InProgIndex == nullptr || u16InTSIndex >= pstParamTS->u32InputTSNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u],pu16InTSIndex[%p]\r\n",
                static_cast<void *>(pstParamTS), u16InTSIndex, static_cast<void *>(pu16InProgIndex));
        return TSP_ERR_PARAM;
    }
    IndexList_st list;
    const u32 rc = TSP_GetInTSProgIndexList(u16InTSIndex, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetInTSProgIndexList Error:enErrCode[%08X]\r\n", rc);
        return rc;
    }
    const TSParam_st &c = *pstParamTS;
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        if (c.pInputProgram[list.aru16Index[k]].u16ServiceID == u16ServiceID) {
            *pu16InProgIndex = list.aru16Index[k];
            return 0;
        }
    }
    TSP_ERR("[%s:%d]Error:ServiceID[%u] not found in u16InTSIndex[%u]\r\n", u16ServiceID, u16InTSIndex);
    return TSP_ERR_NOT_EXIST;
}

u32 TSP_GetInputOtherPIDIndex(u16 u16InTSIndex, u16 u16PID, TSParam_st *pstParamTS, u16 *pu16InOtherPIDIndex)
{
    if (pstParamTS == nullptr || pu16InOtherPIDIndex == nullptr || u16InTSIndex >= pstParamTS->u32InputTSNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u],pu16InOtherPIDIndex[%p]\r\n",
                static_cast<void *>(pstParamTS), u16InTSIndex, static_cast<void *>(pu16InOtherPIDIndex));
        return TSP_ERR_PARAM;
    }
    IndexList_st list;
    const u32 rc = TSP_GetInTSOtherPIDIndexList(u16InTSIndex, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetInTSOtherPIDIndexList Error:enErrCode[%08X]\r\n", rc);
        return rc;
    }
    const TSParam_st &c = *pstParamTS;
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        const InputPID_st &pid = c.pInputPID[list.aru16Index[k]];
        if (pid.u16PID == u16PID && pid.u8PIDType == PID_TYPE_OTHER) {
            *pu16InOtherPIDIndex = list.aru16Index[k];
            return 0;
        }
    }
    TSP_ERR("[%s:%d]Error:u16PID[%u] not found in u16InTSIndex[%u]\r\n", u16PID, u16InTSIndex);
    return TSP_ERR_NOT_EXIST;
}

u32 TSP_GetInputEmmPIDIndex(u16 u16InTSIndex, u16 u16CASID, u16 u16PID, TSParam_st *pstParamTS,
                            u16 *pu16InEmmPIDIndex)
{
    if (pstParamTS == nullptr || pu16InEmmPIDIndex == nullptr || u16InTSIndex >= pstParamTS->u32InputTSNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u],pu16InEmmPIDIndex[%p]\r\n",
                static_cast<void *>(pstParamTS), u16InTSIndex, static_cast<void *>(pu16InEmmPIDIndex));
        return TSP_ERR_PARAM;
    }
    IndexList_st list;
    const u32 rc = TSP_GetInTSEMMPIDIndexList(u16InTSIndex, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetInTSEMMPIDIndexList Error:enErrCode[%08X]\r\n", rc);
        return rc;
    }
    const TSParam_st &c = *pstParamTS;
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        const InputPID_st &pid = c.pInputPID[list.aru16Index[k]];
        if (pid.u16PID == u16PID && pid.u16CASID == u16CASID && pid.u8PIDType == PID_TYPE_EMM) {
            *pu16InEmmPIDIndex = list.aru16Index[k];
            return 0;
        }
    }
    TSP_ERR("[%s:%d]Error:u16PID[%u] not found in u16InTSIndex[%u]\r\n", u16PID, u16InTSIndex);
    return TSP_ERR_NOT_EXIST;
}

u32 TSP_GetInputESPIDIndex(u16 u16InTSIndex, u16 u16ServiceID, u16 u16PID, TSParam_st *pstParamTS,
                           u16 *pu16InEsPidIndex)
{
    if (pstParamTS == nullptr || pu16InEsPidIndex == nullptr || u16InTSIndex >= pstParamTS->u32InputTSNumber) {
        TSP_ERR("[%s:%d] Input Error:pstParamTS[%p],u16InTSIndex[%u],pu16InEsPidIndex[%p]\n",
                static_cast<void *>(pstParamTS), u16InTSIndex, static_cast<void *>(pu16InEsPidIndex));
        return TSP_ERR_PARAM;
    }
    u16 prog = 0;
    u32 rc = TSP_GetInputProgIndex(u16InTSIndex, u16ServiceID, pstParamTS, &prog);
    if (rc != 0) {
        TSP_ERR("[%s:%d] TSP_GetInputProgIndex Error:enErrCode[%08X]\n", rc);
        return rc;
    }
    IndexList_st list;
    rc = TSP_GetInProgESPIDIndexList(prog, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d] TSP_GetInProgESPIDIndexList Error:enErrCode[%08X]\n", rc);
        return rc;
    }
    const TSParam_st &c = *pstParamTS;
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        const InputPID_st &pid = c.pInputPID[list.aru16Index[k]];
        if (pid.u16PID == u16PID && pid.u8PIDType == PID_TYPE_ES) {
            *pu16InEsPidIndex = list.aru16Index[k];
            return 0;
        }
    }
    TSP_ERR("[%s:%d] Error:u16PID[%u] not found in u16InProgIndex[%u]\n", u16PID, prog);
    return TSP_ERR_NOT_EXIST;
}

namespace {

// Two passes: the first video ES, else the first audio ES.
template <typename Classify>
u32 PickAv(const IndexList_st &list, Classify classify, u16 *out)
{
    for (u8 wanted : {u8{ES_TYPE_VIDEO}, u8{ES_TYPE_AUDIO}}) {
        for (u32 k = 0; k < list.u16IndexListNum; ++k) {
            if (classify(list.aru16Index[k]) == wanted) {
                *out = list.aru16Index[k];
                return 0;
            }
        }
    }
    return TSP_ERR_NOT_EXIST;
}

} // namespace

u32 TSP_GetVideoPIDIndex(u16 u16InProgIndex, TSParam_st *pstParamTS, u16 *pu16VideoPIDIndex)
{
    if (pstParamTS == nullptr || pu16VideoPIDIndex == nullptr || u16InProgIndex >= pstParamTS->u32InputProgramNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16InProgIndex[%u],pu16VideoPIDIndex[%p]\r\n",
                static_cast<void *>(pstParamTS), u16InProgIndex, static_cast<void *>(pu16VideoPIDIndex));
        return TSP_ERR_PARAM;
    }
    IndexList_st list;
    const u32 rc = TSP_GetInProgESPIDIndexList(u16InProgIndex, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetInProgESPIDIndexList Error:enErrCode[%08X]\r\n", rc);
        return rc;
    }
    return PickAv(list, [&](u16 i) { return TSP_GetInputPIDType(i, pstParamTS); }, pu16VideoPIDIndex);
}

u32 TSP_GetAvPIDIndex(u16 u16OutProgIndex, TSParam_st *pstParamTS, u16 *pu16AvPIDIndex)
{
    if (pstParamTS == nullptr || pu16AvPIDIndex == nullptr || u16OutProgIndex >= pstParamTS->u32OutputProgramNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16OutProgIndex[%u],pu16AvPIDIndex[%p]\r\n",
                static_cast<void *>(pstParamTS), u16OutProgIndex, static_cast<void *>(pu16AvPIDIndex));
        return TSP_ERR_PARAM;
    }
    IndexList_st list;
    const u32 rc = TSP_GetOutProgESPIDIndexList(u16OutProgIndex, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetOutProgESPIDIndexList Error:enErrCode[%08X]\r\n", rc);
        return rc;
    }
    return PickAv(list, [&](u16 i) { return TSP_GetOutputPIDType(i, pstParamTS); }, pu16AvPIDIndex);
}

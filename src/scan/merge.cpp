#include "scan/merge.h"

#include "core/log.h"
#include "devices/fpga.h"
#include "scan/monitor_ops.h"
#include "tsmodel/edit_in.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr u32 ERR_ARG = 2050;

// Records a copy is about to overwrite, so that a failed copy puts them back
// instead of leaving valid, unlinked records behind.
struct CopyUndo_st {
    TSParam_st *store = nullptr;
    std::vector<std::pair<u16, InputTS_st>> ts;
    std::vector<std::pair<u16, InputProg_st>> progs;
    std::vector<std::pair<u16, InputPID_st>> pids;
    std::vector<std::pair<u16, InputTable_st>> tables;
    std::vector<std::pair<u16, InputDesc_st>> descs;

    template <typename T>
    static void Restore(TSPArray<T> &a, std::vector<std::pair<u16, T>> &saved)
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) a[it->first] = it->second;
        saved.clear();
    }
    void RestoreAll()
    {
        Restore(store->pInputDescriptor, descs);
        Restore(store->pInputTable, tables);
        Restore(store->pInputPID, pids);
        Restore(store->pInputProgram, progs);
        Restore(store->pInputTS, ts);
    }
};

thread_local CopyUndo_st *t_undo = nullptr;

// The outermost copy owns the undo record; nested copies add to it.
class UndoScope {
public:
    explicit UndoScope(TSParam_st *store)
    {
        if (t_undo == nullptr) {
            m_own = std::make_unique<CopyUndo_st>();
            m_own->store = store;
            t_undo = m_own.get();
        }
    }
    ~UndoScope()
    {
        if (m_own != nullptr) t_undo = nullptr;
    }
    u32 Done(u32 rc)
    {
        if (m_own != nullptr && rc != 0) m_own->RestoreAll();
        return rc;
    }
    UndoScope(const UndoScope &) = delete;
    UndoScope &operator=(const UndoScope &) = delete;

private:
    std::unique_ptr<CopyUndo_st> m_own;
};

void SaveProg(TSParam_st *s, u16 i)
{
    if (t_undo != nullptr && t_undo->store == s) t_undo->progs.emplace_back(i, std::as_const(s->pInputProgram)[i]);
}
void SavePID(TSParam_st *s, u16 i)
{
    if (t_undo != nullptr && t_undo->store == s) t_undo->pids.emplace_back(i, std::as_const(s->pInputPID)[i]);
}
void SaveTable(TSParam_st *s, u16 i)
{
    if (t_undo != nullptr && t_undo->store == s) t_undo->tables.emplace_back(i, std::as_const(s->pInputTable)[i]);
}
void SaveDesc(TSParam_st *s, u16 i)
{
    if (t_undo != nullptr && t_undo->store == s)
        t_undo->descs.emplace_back(i, std::as_const(s->pInputDescriptor)[i]);
}
void SaveTS(TSParam_st *s, u16 i)
{
    if (t_undo != nullptr && t_undo->store == s) t_undo->ts.emplace_back(i, std::as_const(s->pInputTS)[i]);
}

bool TSOk(const TSParam_st *s, u16 i) { return s != nullptr && i < s->u32InputTSNumber.load(); }
bool ProgOk(const TSParam_st *s, u16 i) { return s != nullptr && i < s->u32InputProgramNumber.load(); }
bool PIDOk(const TSParam_st *s, u16 i) { return s != nullptr && i < s->u32InputPIDNumber.load(); }

void LogErr(const char *func, int line, const char *what, u32 rc)
{
    log_printf("ERROR", "TSP", "[%s:%d]%s Error,enErrCode[%08X]\r\n", func, line, what, rc);
}

// Copies a source list of PIDs into consecutive reserved indexes, linked.
u32 CopyPIDList(const IndexList_st &srcList, const IndexList_st &dstList, u16 dstTS, u16 dstProg, u16 dstParent,
                TSParam_st *dst, TSParam_st *src, u16 *first)
{
    for (u16 k = 0; k < srcList.u16IndexListNum; ++k) {
        const u16 d = dstList.aru16Index[k];
        const u32 rc = TSP_CopyInputPID(dstTS, dstProg, dstParent, d, dst, srcList.aru16Index[k], src);
        if (rc != 0) {
            LogErr(__func__, __LINE__, "TSP_CopyInputPID", rc);
            return rc;
        }
        dst->pInputPID[d].u16NextIndex = k + 1 < srcList.u16IndexListNum ? dstList.aru16Index[k + 1] : TSP_INDEX_NONE;
    }
    *first = srcList.u16IndexListNum > 0 ? dstList.aru16Index[0] : TSP_INDEX_NONE;
    return 0;
}

// A list of count entries out of a reserved list, from position at.
IndexList_st Slice(const IndexList_st &l, u16 at, u16 count)
{
    IndexList_st out{};
    for (u16 k = 0; k < count; ++k) out.aru16Index[k] = l.aru16Index[at + k];
    out.u16IndexListNum = count;
    return out;
}

bool SameText(const char *a, u8 alen, const char *b, u8 blen)
{
    const u8 la = std::min<u8>(alen, TSP_NAME_LEN), lb = std::min<u8>(blen, TSP_NAME_LEN);
    return la == lb && std::memcmp(a, b, la) == 0;
}

}  // namespace

u32 TSP_CopyInputPID(u16 dstTS, u16 dstProg, u16 dstParent, u16 dstPID, TSParam_st *dst, u16 srcPID,
                     TSParam_st *src)
{
    if (!TSOk(dst, dstTS) || !PIDOk(dst, dstPID) || !PIDOk(src, srcPID)) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,pstParamTS[%p],u16SrcTSIndex[%u],pstTempParamTS[%p],u16TempInPIDIndex[%u]\r\n",
                   __func__, __LINE__, static_cast<void *>(dst), dstTS, static_cast<void *>(src), srcPID);
        return ERR_ARG;
    }
    UndoScope undo(dst);
    SavePID(dst, dstPID);
    const InputPID_st source = std::as_const(src->pInputPID)[srcPID];
    InputPID_st &d = dst->pInputPID[dstPID];
    d = source;
    d.u8Valid = 1;
    d.u16Index = dstPID;
    d.u16TSIndex = dstTS;
    d.u16ProgIndex = dstProg;
    d.u16ParentPIDIndex = dstParent;
    if (source.u8PIDType != PID_TYPE_ES) return 0;

    auto srcList = std::make_unique<IndexList_st>();
    u32 rc = TSP_GetInPIDESECMPIDIndexList(srcPID, src, srcList.get());
    if (rc != 0) return undo.Done(rc);
    auto free = std::make_unique<IndexList_st>();
    if ((rc = TSP_GetUnusedInputPIDIndexList(free.get(), dst, srcList->u16IndexListNum)) != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetUnusedInputProgIndexList Error,enErrCode[%08X]\r\n", __func__,
                   __LINE__, rc);
        return undo.Done(rc);
    }
    u16 first = TSP_INDEX_NONE;
    if ((rc = CopyPIDList(*srcList, *free, dstTS, dstProg, dstPID, dst, src, &first)) != 0) return undo.Done(rc);
    dst->pInputPID[dstPID].u16FirstESECMIndex = first;
    dst->pInputPID[dstPID].u16ESECMPIDNumber = srcList->u16IndexListNum;
    return 0;
}

u32 TSP_CopyInputTable(u16 dstTS, u16 dstTable, TSParam_st *dst, u16 srcTable, TSParam_st *src)
{
    if (dst == nullptr || src == nullptr) {
        log_printf("ERROR", "TSP", "TSP_CopyInputTable input param error\n");
        return TSP_COPY_PARAM_ERROR;
    }
    SaveTable(dst, dstTable);
    InputTable_st &d = dst->pInputTable[dstTable];
    d = std::as_const(src->pInputTable)[srcTable];
    d.u16Index = dstTable;
    d.u16TSIndex = dstTS;
    d.u8TableType = 2;
    d.u8Valid = 1;
    return 0;
}

u32 TSP_CopyInputDescriptor(u16 dstTS, u16 dstDesc, TSParam_st *dst, u16 srcDesc, TSParam_st *src)
{
    if (dst == nullptr || src == nullptr) {
        log_printf("ERROR", "TSP", "TSP_CopyInputDescripotr input param error\n");
        return TSP_COPY_PARAM_ERROR;
    }
    SaveDesc(dst, dstDesc);
    InputDesc_st &d = dst->pInputDescriptor[dstDesc];
    d = std::as_const(src->pInputDescriptor)[srcDesc];
    d.u16Index = dstDesc;
    d.u16NextIndex = TSP_INDEX_NONE;
    d.u16TSIndex = dstTS;
    d.u8Valid = 1;
    return 0;
}

u32 TSP_CopyInputProg(u16 dstTS, u16 dstProg, TSParam_st *dst, u16 srcProg, TSParam_st *src)
{
    if (!TSOk(dst, dstTS) || !ProgOk(dst, dstProg) || !ProgOk(src, srcProg)) {
        log_printf("ERROR", "TSP",
                   "[%s:%d]Input Error,pstParamTS[%p],u16SrcTSIndex[%u],u16InProgIndex[%u],pstTempParamTS[%p],u16TempInProgIndex[%u]\r\n",
                   __func__, __LINE__, static_cast<void *>(dst), dstTS, dstProg, static_cast<void *>(src), srcProg);
        return ERR_ARG;
    }
    UndoScope undo(dst);
    SaveProg(dst, dstProg);
    const InputProg_st source = std::as_const(src->pInputProgram)[srcProg];
    {
        InputProg_st &d = dst->pInputProgram[dstProg];
        d = source;
        d.u16Index = dstProg;
        d.u16TSIndex = dstTS;
    }
    auto es = std::make_unique<IndexList_st>();
    auto ecm = std::make_unique<IndexList_st>();
    u32 rc = TSP_GetInProgESPIDIndexList(srcProg, src, es.get());
    if (rc == 0) rc = TSP_GetInProgPSECMPIDIndexList(srcProg, src, ecm.get());
    if (rc != 0) return undo.Done(rc);

    const u32 n = static_cast<u32>(es->u16IndexListNum) + ecm->u16IndexListNum + 1;
    auto free = std::make_unique<IndexList_st>();
    if ((rc = TSP_GetUnusedInputPIDIndexList(free.get(), dst, n)) != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetUnusedInputProgIndexList Error,enErrCode[%08X]\r\n", __func__,
                   __LINE__, rc);
        return undo.Done(rc);
    }
    // Held at once so that the nested copies cannot take them.
    for (u16 k = 0; k < free->u16IndexListNum; ++k) {
        SavePID(dst, free->aru16Index[k]);
        dst->pInputPID[free->aru16Index[k]].u8Valid = 1;
    }
    u16 at = 0;
    if (source.u16PCRIndex == TSP_INDEX_NONE || !PIDOk(src, source.u16PCRIndex)) {
        dst->pInputPID[free->aru16Index[free->u16IndexListNum - 1]].u8Valid = 0;
        dst->pInputProgram[dstProg].u16PCRIndex = TSP_INDEX_NONE;
    } else {
        const u16 d = free->aru16Index[at++];
        if ((rc = TSP_CopyInputPID(dstTS, dstProg, TSP_INDEX_NONE, d, dst, source.u16PCRIndex, src)) != 0) {
            LogErr(__func__, __LINE__, "TSP_CopyInputPID", rc);
            return undo.Done(rc);
        }
        dst->pInputPID[d].u16NextIndex = TSP_INDEX_NONE;
        dst->pInputProgram[dstProg].u16PCRIndex = d;
    }
    u16 first = TSP_INDEX_NONE;
    const IndexList_st esDst = Slice(*free, at, es->u16IndexListNum);
    if ((rc = CopyPIDList(*es, esDst, dstTS, dstProg, TSP_INDEX_NONE, dst, src, &first)) != 0) return undo.Done(rc);
    dst->pInputProgram[dstProg].u16FirstESIndex = first;
    dst->pInputProgram[dstProg].u16ESNumber = es->u16IndexListNum;
    at = static_cast<u16>(at + es->u16IndexListNum);
    const IndexList_st ecmDst = Slice(*free, at, ecm->u16IndexListNum);
    if ((rc = CopyPIDList(*ecm, ecmDst, dstTS, dstProg, TSP_INDEX_NONE, dst, src, &first)) != 0)
        return undo.Done(rc);
    dst->pInputProgram[dstProg].u16FirstPSECMIndex = first;
    dst->pInputProgram[dstProg].u16PSECMPIDNumber = ecm->u16IndexListNum;

    const u16 srcDesc = source.u16ProgramInfoDescriptorIndex;
    if (srcDesc != TSP_INDEX_NONE) {
        u16 desc = TSP_INDEX_NONE;
        if ((rc = TSP_GetUnusedInputDescIndex(&desc, dst)) != 0) {
            log_printf("ERROR", "TSP", "[%s:%d]TSP_GetUnusedInputDescIndex Error, enErrCode [%08X]\r\n", __func__,
                       __LINE__, rc);
            return undo.Done(rc);
        }
        u16 last = TSP_INDEX_NONE;
        const InputTS_st &t = std::as_const(dst->pInputTS)[dstTS];
        if (t.u16FirstDescIndex != TSP_INDEX_NONE && (rc = TSP_GetInTSLastDescIndex(dstTS, dst, &last)) != 0) {
            log_printf("ERROR", "TSP", "[%s:%d]TSP_GetInTSLastDescIndex Error, enErrCode [%08X]\r\n", __func__,
                       __LINE__, rc);
            return undo.Done(rc);
        }
        SaveTS(dst, dstTS);
        if (last == TSP_INDEX_NONE) {
            dst->pInputTS[dstTS].u16FirstDescIndex = desc;
        } else {
            SaveDesc(dst, last);
            dst->pInputDescriptor[last].u16NextIndex = desc;
        }
        TSP_CopyInputDescriptor(dstTS, desc, dst, srcDesc, src);
        InputDesc_st &dd = dst->pInputDescriptor[desc];
        dd.u16ProgIndex = dstProg;
        InputProg_st &p = dst->pInputProgram[dstProg];
        p.u16ProgramInfoDescriptorIndex = desc;
        p.u16ProgramInfoLength = static_cast<u16>(dd.u32DescLength);
        InputTS_st &tw = dst->pInputTS[dstTS];
        ++tw.u16DescriptorNum;
        log_printf("INFO", "TSP", "[%s:%d]In CopyInputProg, Desc Added, Prog Index[%u], Desc Index[%u], length[%u], Num[%u]",
                   __func__, __LINE__, dstProg, desc, static_cast<u32>(dd.u32DescLength), tw.u16DescriptorNum);
    }
    return 0;
}

u32 TSP_CopyInputTS(u16 dstTS, TSParam_st *dst, u16 srcTS, TSParam_st *src)
{
    if (!TSOk(dst, dstTS) || !TSOk(src, srcTS)) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,pstParamTS[%p],u16InTSIndex[%u],pstTempParamTS[%p],u16TempInTSIndex[%u]\r\n",
                   __func__, __LINE__, static_cast<void *>(dst), dstTS, static_cast<void *>(src), srcTS);
        return ERR_ARG;
    }
    UndoScope undo(dst);
    SaveTS(dst, dstTS);
    {
        InputTS_st &d = dst->pInputTS[dstTS];
        d = std::as_const(src->pInputTS)[srcTS];
        d.u16DescriptorNum = 0;
        d.u16FirstDescIndex = TSP_INDEX_NONE;
        d.u8Valid = 1;
        d.u16Index = dstTS;
    }
    auto srcList = std::make_unique<IndexList_st>();
    auto free = std::make_unique<IndexList_st>();
    u32 rc = TSP_GetInTSProgIndexList(srcTS, src, srcList.get());
    if (rc != 0) return undo.Done(rc);
    if ((rc = TSP_GetUnusedInputProgIndexList(free.get(), dst, srcList->u16IndexListNum)) != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetUnusedInputProgIndexList Error,enErrCode[%08X]\r\n", __func__,
                   __LINE__, rc);
        return undo.Done(rc);
    }
    for (u16 k = 0; k < srcList->u16IndexListNum; ++k) {
        const u16 d = free->aru16Index[k];
        if ((rc = TSP_CopyInputProg(dstTS, d, dst, srcList->aru16Index[k], src)) != 0) {
            LogErr(__func__, __LINE__, "TSP_CopyInputProg", rc);
            return undo.Done(rc);
        }
        dst->pInputProgram[d].u16NextIndex =
            k + 1 < srcList->u16IndexListNum ? free->aru16Index[k + 1] : TSP_INDEX_NONE;
    }
    dst->pInputTS[dstTS].u16FirstProgIndex = srcList->u16IndexListNum > 0 ? free->aru16Index[0] : TSP_INDEX_NONE;
    dst->pInputTS[dstTS].u16ProgramNum = srcList->u16IndexListNum;

    auto emm = std::make_unique<IndexList_st>();
    auto other = std::make_unique<IndexList_st>();
    rc = TSP_GetInTSEMMPIDIndexList(srcTS, src, emm.get());
    if (rc == 0) rc = TSP_GetInTSOtherPIDIndexList(srcTS, src, other.get());
    if (rc != 0) return undo.Done(rc);
    const u32 n = static_cast<u32>(emm->u16IndexListNum) + other->u16IndexListNum;
    if ((rc = TSP_GetUnusedInputPIDIndexList(free.get(), dst, n)) != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetUnusedInputPIDIndexList Error,enErrCode[%08X]\r\n", __func__,
                   __LINE__, rc);
        return undo.Done(rc);
    }
    u16 first = TSP_INDEX_NONE;
    if ((rc = CopyPIDList(*emm, Slice(*free, 0, emm->u16IndexListNum), dstTS, TSP_INDEX_NONE, TSP_INDEX_NONE, dst,
                          src, &first)) != 0)
        return undo.Done(rc);
    dst->pInputTS[dstTS].u16FirstEMMPIDIndex = first;
    dst->pInputTS[dstTS].u16EMMPIDNumber = emm->u16IndexListNum;
    if ((rc = CopyPIDList(*other, Slice(*free, emm->u16IndexListNum, other->u16IndexListNum), dstTS, TSP_INDEX_NONE,
                          TSP_INDEX_NONE, dst, src, &first)) != 0)
        return undo.Done(rc);
    dst->pInputTS[dstTS].u16FirstOtherPIDIndex = first;
    dst->pInputTS[dstTS].u16OtherPIDNum = other->u16IndexListNum;

    auto nit = std::make_unique<IndexList_st>();
    if ((rc = TSP_GetInTSNITTableIndexList(srcTS, src, nit.get())) != 0) {
        log_printf("ERROR", "TSP", "TSP_GetInTSNITTableIndexList\n");
        return undo.Done(rc);
    }
    if ((rc = TSP_GetUnusedInputTableIndexList(free.get(), dst, nit->u16IndexListNum)) != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetUnusedInputTableIndexList Error,enErrCode[%08X]\r\n", __func__,
                   __LINE__, rc);
        return undo.Done(rc);
    }
    for (u16 k = 0; k < nit->u16IndexListNum; ++k) {
        const u16 d = free->aru16Index[k];
        TSP_CopyInputTable(dstTS, d, dst, nit->aru16Index[k], src);
        dst->pInputTable[d].u16NextIndex = k + 1 < nit->u16IndexListNum ? free->aru16Index[k + 1] : TSP_INDEX_NONE;
    }
    dst->pInputTS[dstTS].u16NITIndex = nit->u16IndexListNum > 0 ? free->aru16Index[0] : TSP_INDEX_NONE;
    return 0;
}

u32 TSP_Compare(u16 channel, u16 liveTS, TSParam_st *live, u16 newTS, TSParam_st *scratch)
{
    log_printf("INFO", "TSP", "[%s:%d] In TS Scan Compare\r\n\n", __func__, __LINE__);
    const TSPMonitorOps_st &ops = TSP_MonitorOps();
    if (!TSOk(live, liveTS) || !TSOk(scratch, newTS)) return ERR_ARG;
    auto oldList = std::make_unique<IndexList_st>();
    auto newList = std::make_unique<IndexList_st>();
    u32 rc = TSP_GetInTSProgIndexList(liveTS, live, oldList.get());
    if (rc == 0) rc = TSP_GetInTSProgIndexList(newTS, scratch, newList.get());
    if (rc != 0) return rc;

    if (oldList->u16IndexListNum == 0) {
        log_printf("INFO", "TSP", "[%s:%d] Old TS doesn't have any program\n", __func__, __LINE__);
        if (newList->u16IndexListNum != 0 && (rc = ops.CopyTSKeepingDest(liveTS, live, newTS, scratch)) != 0)
            return rc;
        ops.InputApply();
        return 0;
    }
    if (newList->u16IndexListNum == 0) {
        log_printf("INFO", "TSP", "[%s:%d] Clear TS Scan Compare\n", __func__, __LINE__);
        if ((rc = ops.DelInputTSByChannel(channel)) != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] [%s:%d]TSP_CopyInputTS Error,enErrCode[%08X]\r\n\n", __func__,
                       __LINE__, __func__, __LINE__, rc);
            return rc;
        }
        ops.InputApply();
        return 0;
    }

    std::vector<bool> matched(newList->u16IndexListNum, false);
    u8 same = 0;
    for (u16 i = 0; i < oldList->u16IndexListNum; ++i) {
        const u16 o = oldList->aru16Index[i];
        const u16 sid = std::as_const(live->pInputProgram)[o].u16ServiceID;
        int found = -1;
        for (u16 k = 0; k < newList->u16IndexListNum && found < 0; ++k)
            if (std::as_const(scratch->pInputProgram)[newList->aru16Index[k]].u16ServiceID == sid) found = k;
        if (found < 0) {
            TSP_DelInputProg(o, live);
            log_printf("INFO", "TSP", "[%s:%d] Cant't find the %u program in new TS, del %u\n", __func__, __LINE__,
                       sid, sid);
            continue;
        }
        const InputProg_st &n = std::as_const(scratch->pInputProgram)[newList->aru16Index[found]];
        InputProg_st &p = live->pInputProgram[o];
        bool changed = false;
        if (!SameText(p.arProviderName, p.u8ProviderNameLen, n.arProviderName, n.u8ProviderNameLen)) {
            std::memcpy(p.arProviderName, n.arProviderName, TSP_NAME_LEN);
            p.u8ProviderNameLen = n.u8ProviderNameLen;
            changed = true;
        }
        if (!SameText(p.arServiceName, p.u8ServiceNameLen, n.arServiceName, n.u8ServiceNameLen)) {
            std::memcpy(p.arServiceName, n.arServiceName, TSP_NAME_LEN);
            p.u8ServiceNameLen = n.u8ServiceNameLen;
            changed = true;
        }
        log_printf("INFO", "TSP", "[%s:%d] Same Program  serviceID %u\n", __func__, __LINE__, sid);
        if (!matched[found]) ++same;
        matched[found] = true;
        if (changed) {
            log_printf("INFO", "TSP",
                       "[%s:%d] Program(serviceID=%u) service name or ServiceProvider changed, refresh dest board info\n",
                       __func__, __LINE__, sid);
            ops.ResendProgram(liveTS, o, live);
        }
    }

    u16 add = 0;
    for (u16 k = 0; k < newList->u16IndexListNum; ++k) add = static_cast<u16>(add + (matched[k] ? 0 : 1));
    log_printf("INFO", "TSP",
               "[%s:%d] There are [%u] program will add into the TSParam, old TSParam program Num [%u] ,new TS Program num [%u], same Program Num [%u]\n",
               __func__, __LINE__, add, oldList->u16IndexListNum, newList->u16IndexListNum, same);
    auto free = std::make_unique<IndexList_st>();
    if ((rc = TSP_GetUnusedInputProgIndexList(free.get(), live, add)) != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] [%s:%d]TSP_GetUnusedInputProgIndexList Error,enErrCode[%08X]\r\n\n",
                   __func__, __LINE__, __func__, __LINE__, rc);
        return rc;
    }
    u16 j = 0;
    for (u16 k = 0; k < newList->u16IndexListNum; ++k) {
        if (matched[k]) continue;
        const u16 d = free->aru16Index[j];
        if (j == 0) {
            if (std::as_const(live->pInputTS)[liveTS].u16FirstProgIndex == TSP_INDEX_NONE) {
                live->pInputTS[liveTS].u16FirstProgIndex = d;
            } else {
                u16 last = TSP_INDEX_NONE;
                if ((rc = TSP_GetInTSLastProgIndex(liveTS, live, &last)) != 0) {
                    log_printf("ERROR", "TSP", "[%s:%d] TSP_GetInTSLastProgIndex Error,enErrCode[%08X]\n", __func__,
                               __LINE__, rc);
                    return rc;
                }
                live->pInputProgram[last].u16NextIndex = d;
            }
        }
        scratch->pInputProgram[newList->aru16Index[k]].u8NewFlag = 1;
        if ((rc = TSP_CopyInputProg(liveTS, d, live, newList->aru16Index[k], scratch)) != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] [%s:%d]TSP_CopyInputProg Error,enErrCode[%08X]\r\n\n", __func__,
                       __LINE__, __func__, __LINE__, rc);
            // The link made for this copy points at nothing now.
            if (j == 0) {
                if (live->pInputTS[liveTS].u16FirstProgIndex == d)
                    live->pInputTS[liveTS].u16FirstProgIndex = TSP_INDEX_NONE;
                else {
                    u16 last = TSP_INDEX_NONE;
                    if (TSP_GetInTSLastProgIndex(liveTS, live, &last) == 0 && last != d)
                        live->pInputProgram[last].u16NextIndex = TSP_INDEX_NONE;
                }
            } else {
                live->pInputProgram[free->aru16Index[j - 1]].u16NextIndex = TSP_INDEX_NONE;
            }
            return rc;
        }
        ++j;
        live->pInputProgram[d].u16NextIndex = j < add ? free->aru16Index[j] : TSP_INDEX_NONE;
        ++live->pInputTS[liveTS].u16ProgramNum;
    }
    if ((rc = ops.ReapplyTSDest(liveTS, live)) != 0) return rc;
    ops.InputApply();
    return 0;
}

void TSP_ClearAllProgramNewFlag()
{
    TSParam_st *live = TSP_GetTSParamHandle();
    const u8 ports = FPGA_GetPortNumber();
    const TSPMonitorOps_st &ops = TSP_MonitorOps();
    auto progs = std::make_unique<IndexList_st>();
    for (u16 ch = 0; ch < ports; ++ch) {
        u16 ts = TSP_INDEX_NONE;
        if (TSP_GetInputTSIndex(ch, live, &ts) != 0) continue;
        if (TSP_GetInTSProgIndexList(ts, live, progs.get()) != 0) continue;
        for (u16 i = 0; i < progs->u16IndexListNum; ++i) {
            InputProg_st &p = live->pInputProgram[progs->aru16Index[i]];
            if (p.u8NewFlag == 1) ops.TakeBackMergedDest(progs->aru16Index[i], &p);
            p.u8NewFlag = 0;
        }
    }
}

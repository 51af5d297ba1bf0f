/*
 * Lists the chains of the output side and derives answers from them: append points, predecessors,
 * look-ups by channel, service or source program, and the service IDs and PIDs a TS occupies.
 * Counted chains go through forms and the shared walkers, while table chains have a walker of
 * their own because no count is kept for them. The use maps are built on top of the list
 * functions, going from the TS down to programs, ES PIDs and their ECMs. Positions are array slots
 * and stay meaningful only while the store is not edited.
 */
#include "tsmodel/lists_out.h"

#include "board/cardtype.h"
#include "board/status.h"
#include "core/log.h"
#include "tsmodel/walk_internal.h"

#include <utility>

namespace {

// Expands to the name and line of the function it stands in. Helpers that log for several callers
// therefore take the caller's name as a parameter and call log_printf directly.
#define TSP_ERR(fmt, ...) log_printf("ERROR", "TSP", fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// The link of an output PID is a 32-bit field of which only the low 16 bits are the slot:
// 0x00010007 leads to slot 7. Without the mask such a value would miss the PID array.
u16 NextOf(const OutputPID_st &r) { return static_cast<u16>(r.u32NextIndex & 0xFFFF); }

// Owner, count and first index, members, lines, append-point line.
template <typename Owner, typename Member>
using Form = TSPListForm<Owner, Member>;

// The names repeat those used for the input chains; the unnamed namespace keeps them local. The
// entries are positional, with the count member before the first-index member.
constexpr Form<OutputTS_st, OutputProg_st> TS_PROGS = {
    "u16OutTSIndex", &TSParam_st::u32OutputTSNumber, &TSParam_st::pOutputTS, &OutputTS_st::u16ProgramNum,
    &OutputTS_st::u16FirstProgIndex, &TSParam_st::pOutputProgram, &TSParam_st::u32OutputProgramNumber,
    [](const OutputProg_st &r) { return r.u16NextIndex; }, {"Prog", "u16ProgramNum", "u16OutTSIndex"},
    TSP_GetOutTSProgIndexList, "TSP_GetOutTSProgIndexList", false};
// The count line names the input side.
constexpr Form<OutputTS_st, InputDesc_st> TS_DESCS = {
    "u16OutTSIndex", &TSParam_st::u32OutputTSNumber, &TSParam_st::pOutputTS, &OutputTS_st::u16DescriptorNum,
    &OutputTS_st::u16FirstDescIndex, &TSParam_st::pOutputDescriptor, &TSParam_st::u32OutputDescriptorNumber,
    [](const InputDesc_st &r) { return r.u16NextIndex; }, {"Desc", "u16DescriptorNum", "u16OutTSIndex", "u16InTSIndex"},
    TSP_GetOutTSDescIndexList, "TSP_GetOutTSDescIndexList", false};
// EMM and other PIDs share the pOutputPID array and the link field with the ES and ECM lists, so a
// record must leave one list before it is linked into another.
constexpr Form<OutputTS_st, OutputPID_st> TS_EMMS = {
    "u16OutTSIndex", &TSParam_st::u32OutputTSNumber, &TSParam_st::pOutputTS, &OutputTS_st::u16EMMPIDNumber,
    &OutputTS_st::u16FirstEMMPIDIndex, &TSParam_st::pOutputPID, &TSParam_st::u32OutputPIDNumber, NextOf,
    {"EMMPID", "u16EMMPIDNumber"}, TSP_GetOutTSEMMPIDIndexList, "TSP_GetOutTSEMMPIDIndexList", false};
constexpr Form<OutputTS_st, OutputPID_st> TS_OTHERS = {
    "u16OutTSIndex", &TSParam_st::u32OutputTSNumber, &TSParam_st::pOutputTS, &OutputTS_st::u16OtherPIDNum,
    &OutputTS_st::u16FirstOtherPIDIndex, &TSParam_st::pOutputPID, &TSParam_st::u32OutputPIDNumber, NextOf,
    {"OtherPID", "u16OtherPIDNum"}, TSP_GetOutTSOtherPIDIndexList, "TSP_GetOutTSOtherPIDIndexList", false};
constexpr Form<OutputProg_st, OutputPID_st> PROG_ESS = {
    "u16OutProgIndex", &TSParam_st::u32OutputProgramNumber, &TSParam_st::pOutputProgram,
    &OutputProg_st::u16ESNumber, &OutputProg_st::u16FirstESIndex, &TSParam_st::pOutputPID,
    &TSParam_st::u32OutputPIDNumber, NextOf, {"ESPID", "u16ESNumber"}, TSP_GetOutProgESPIDIndexList,
    "TSP_GetOutProgESPIDIndexList", true};
constexpr Form<OutputProg_st, OutputPID_st> PROG_PSECMS = {
    "u16OutProgIndex", &TSParam_st::u32OutputProgramNumber, &TSParam_st::pOutputProgram,
    &OutputProg_st::u16PSECMPIDNumber, &OutputProg_st::u16FirstPSECMIndex, &TSParam_st::pOutputPID,
    &TSParam_st::u32OutputPIDNumber, NextOf, {"PSECMPID", "u16PSECMPIDNumber"}, TSP_GetOutProgPSECMPIDIndexList,
    "TSP_GetOutProgPSECMPIDIndexList", true};
// Parent and child are both output PID records: u16FirstESECMIndex leads down to the ECMs, and
// u32NextIndex leads sideways to the next member of the same list.
constexpr Form<OutputPID_st, OutputPID_st> PID_ESECMS = {
    "u16OutPIDIndex", &TSParam_st::u32OutputPIDNumber, &TSParam_st::pOutputPID, &OutputPID_st::u16ESECMPIDNumber,
    &OutputPID_st::u16FirstESECMIndex, &TSParam_st::pOutputPID, &TSParam_st::u32OutputPIDNumber, NextOf,
    {"ESECMPID", "u16ESECMPIDNumber"}, TSP_GetOutPIDESECMPIDIndexList, "TSP_GetOutPIDESECMPIDIndexList", false};

// Table chains: no count, the list may hold 300, each entry the record's own index.
u32 TableChain(const char *func, const char *headName, const char *offsetName, u16 u16OutTSIndex, TSParam_st *p,
               IndexList_st *l, u16 OutputTS_st::*head)
{
    // The slot test uses the TS array; the head found in that TS is tested separately in the loop,
    // as it indexes another array.
    if (p == nullptr || l == nullptr || u16OutTSIndex >= p->u32OutputTSNumber) {
        log_printf("ERROR", "TSP", "[%s:%d] input ERROR\r\n\n", func, __LINE__);
        return TSP_ERR_PARAM;
    }
    const TSParam_st &c = *p;
    // Reset before the walk, so a TS whose head is TSP_INDEX_NONE gives success and an empty list.
    // After an error the entries gathered so far remain in the list.
    l->u16IndexListNum = 0;
    const u32 slots = c.u32OutputTableNumber;
    // Only TSP_INDEX_NONE counts as a proper end. The loop has no step of its own; the last
    // statement of the body moves on to the next link.
    for (u32 i = c.pOutputTS[u16OutTSIndex].*head; i != TSP_INDEX_NONE;) {
        // An index past the table array is an error and not an end of chain, and it must be caught
        // before the record is read.
        if (i >= slots) {
            log_printf("ERROR", "TSP", "[%s:%d] %s TS[%u] %s out of range\n", func, __LINE__, func, u16OutTSIndex,
                       headName);
            return TSP_ERR_OUT_OF_RANGE;
        }
        const InputTable_st &t = c.pOutputTable[i];
        // A chain that runs into an unused record is refused as a whole; the caller gets an error
        // and not a shortened list reported as complete.
        if (t.u8Valid != 1) {
            log_printf("ERROR", "TSP", "[%s:%d] %s TS[%u] %s[%u] Valid[%u] error\n", func, __LINE__, func,
                       u16OutTSIndex, offsetName, i, t.u8Valid);
            return TSP_ERR_PARAM;
        }
        // Tested before storing, so 300 entries fit and the 301st is refused. As there is no count
        // to compare with, this is also what ends a chain that loops.
        if (l->u16IndexListNum >= TSP_INDEX_LIST_MAX) {
            log_printf("ERROR", "TSP", "[%s:%d] %s TS[%u] IndexListNum[%u] out or range\n", func, __LINE__, func,
                       u16OutTSIndex, l->u16IndexListNum);
            return TSP_ERR_OUT_OF_RANGE;
        }
        // The walk goes by slot i, but the list gets the index written in the record. The two
        // agree only as long as whoever fills a table record stores its own slot there.
        l->aru16Index[l->u16IndexListNum++] = t.u16Index;
        i = t.u16NextIndex;
    }
    return 0;
}

} // namespace

// The result holds slots of pOutputProgram in chain order; callers here use it only after a return
// of 0.
u32 TSP_GetOutTSProgIndexList(u16 u16OutTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    return TSP_WalkList(__func__, TS_PROGS, u16OutTSIndex, pstParamTS, pstIndexList);
}

u32 TSP_GetOutTSDescIndexList(u16 u16OutTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    return TSP_WalkList(__func__, TS_DESCS, u16OutTSIndex, pstParamTS, pstIndexList);
}

u32 TSP_GetOutTSEMMPIDIndexList(u16 u16OutTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    return TSP_WalkList(__func__, TS_EMMS, u16OutTSIndex, pstParamTS, pstIndexList);
}

u32 TSP_GetOutTSOtherPIDIndexList(u16 u16OutTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    return TSP_WalkList(__func__, TS_OTHERS, u16OutTSIndex, pstParamTS, pstIndexList);
}

u32 TSP_GetOutProgESPIDIndexList(u16 u16OutProgIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    return TSP_WalkList(__func__, PROG_ESS, u16OutProgIndex, pstParamTS, pstIndexList);
}

u32 TSP_GetOutProgPSECMPIDIndexList(u16 u16OutProgIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    return TSP_WalkList(__func__, PROG_PSECMS, u16OutProgIndex, pstParamTS, pstIndexList);
}

u32 TSP_GetOutPIDESECMPIDIndexList(u16 u16OutPIDIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    return TSP_WalkList(__func__, PID_ESECMS, u16OutPIDIndex, pstParamTS, pstIndexList);
}

// The two names passed along serve the log lines only. The member pointer selects the chain, so it
// alone decides which tables are listed.
u32 TSP_GetOutTSBATTableIndexList(u16 u16OutTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    return TableChain(__func__, "BATTable", "BATTableOffset", u16OutTSIndex, pstParamTS, pstIndexList,
                      &OutputTS_st::u16BATIndex);
}

// Follows u16OtherNITIndex and not the TS's own NIT, although the records come from the same table
// array as the BAT chain.
u32 TSP_GetOutTSOtherNitTableIndexList(u16 u16OutTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    return TableChain(__func__, "NitOtherTable", "u16TableListOffset", u16OutTSIndex, pstParamTS, pstIndexList,
                      &OutputTS_st::u16OtherNITIndex);
}

u32 TSP_GetOutTSOtherSdtTableIndexList(u16 u16OutTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    return TableChain(__func__, "SdtOtherTable", "u16TableListOffset", u16OutTSIndex, pstParamTS, pstIndexList,
                      &OutputTS_st::u16OtherSDTIndex);
}

// The slot an added program is linked behind. When the list is empty no link exists to extend, and
// the TS's u16FirstProgIndex is what an append has to set.
u32 TSP_GetOutTSLastProgIndex(u16 u16OutTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex)
{
    return TSP_LastIndex(__func__, TS_PROGS, u16OutTSIndex, pstParamTS, pu16LastIndex);
}

u32 TSP_GetOutTSLastEMMPIDIndex(u16 u16OutTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex)
{
    return TSP_LastIndex(__func__, TS_EMMS, u16OutTSIndex, pstParamTS, pu16LastIndex);
}

u32 TSP_GetOutTSLastOtherPIDIndex(u16 u16OutTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex)
{
    return TSP_LastIndex(__func__, TS_OTHERS, u16OutTSIndex, pstParamTS, pu16LastIndex);
}

// Its own input and walk lines.
u32 TSP_GetOutTSLastDescIndex(u16 u16OutTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex)
{
    if (pstParamTS == nullptr || pu16LastIndex == nullptr || u16OutTSIndex >= pstParamTS->u32OutputTSNumber) {
        TSP_ERR("[%s:%d] [TSP_GetOutTSDescLastIndex]input ERROR\n");
        return TSP_ERR_PARAM;
    }
    // Receives the walker as a function and the output pointer, so the list is walked anew on each
    // call; the last slot is not cached anywhere in the TS record.
    const u32 rc = TSP_LastOf(TSP_GetOutTSDescIndexList, u16OutTSIndex, pstParamTS, pu16LastIndex);
    if (rc != 0)
        TSP_ERR("[%s:%d] TSP_GetOutTSDescIndexList Error:u16OutTSIndex[%u],enErrCode[%08X]\n", u16OutTSIndex, rc);
    return rc;
}

// Takes an output program slot, since the ES count and head are kept in the program record.
u32 TSP_GetOutProgLastESPIDIndex(u16 u16OutProgIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex)
{
    return TSP_LastIndex(__func__, PROG_ESS, u16OutProgIndex, pstParamTS, pu16LastIndex);
}

u32 TSP_GetOutProgLastPSECMPIDIndex(u16 u16OutProgIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex)
{
    return TSP_LastIndex(__func__, PROG_PSECMS, u16OutProgIndex, pstParamTS, pu16LastIndex);
}

// Takes the slot of the parent ES. An ES without ECMs is the ordinary empty case, not an error of
// the caller.
u32 TSP_GetOutPIDLastESECMPIDIndex(u16 u16OutPIDIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex)
{
    return TSP_LastIndex(__func__, PID_ESECMS, u16OutPIDIndex, pstParamTS, pu16LastIndex);
}

// Finds the predecessor by walking the owning TS, as links point forwards only. The first program
// gives 0 with TSP_INDEX_NONE, so a caller must look at the value and not just at the return code
// to know that the head has to move.
u32 TSP_GetPrevOutputProgIndex(u16 u16OutProgIndex, TSParam_st *pstParamTS, u16 *pu16PrevProgIndex)
{
    if (pstParamTS == nullptr || pu16PrevProgIndex == nullptr ||
        u16OutProgIndex >= pstParamTS->u32OutputProgramNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16OutProgIndex[%u],pu16PrevProgIndex[%p]\r\n",
                static_cast<void *>(pstParamTS), u16OutProgIndex, static_cast<void *>(pu16PrevProgIndex));
        return TSP_ERR_PARAM;
    }
    // The search depends on this back index: if it names the wrong TS, the program is not in the
    // list walked and the result is TSP_ERR_ABNORMAL.
    const u16 ts = std::as_const(pstParamTS->pOutputProgram)[u16OutProgIndex].u16TSIndex;
    IndexList_st list;
    const u32 rc = TSP_GetOutTSProgIndexList(ts, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetOutTSProgIndexList Error:u16OutProgIndex[%u],u16OutTSIndex[%u],enErrCode[%08X]\r\n",
                u16OutProgIndex, ts, rc);
        return rc;
    }
    // An empty list contradicts the program's claim to belong to this TS. This and the next
    // failure return without a log line.
    if (list.u16IndexListNum == 0) return TSP_ERR_ABNORMAL;
    const int pos = TSP_ListPosition(list, u16OutProgIndex);
    if (pos < 0) return TSP_ERR_ABNORMAL;
    *pu16PrevProgIndex = pos == 0 ? TSP_INDEX_NONE : list.aru16Index[pos - 1];
    return 0;
}

// Picks the list from the PID type, then the owner from the matching back index: program, TS or
// parent PID. For the list 12, 4, 9 the answer is 4 for slot 9 and TSP_INDEX_NONE for slot 12.
u32 TSP_GetPrevOutputPIDIndex(u16 u16OutPIDIndex, TSParam_st *pstParamTS, u16 *pu16PrevPIDIndex)
{
    if (pstParamTS == nullptr || pu16PrevPIDIndex == nullptr || u16OutPIDIndex >= pstParamTS->u32OutputPIDNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16OutPIDIndex[%u],pu16PrevPIDIndex[%p]\r\n",
                static_cast<void *>(pstParamTS), u16OutPIDIndex, static_cast<void *>(pu16PrevPIDIndex));
        return TSP_ERR_PARAM;
    }
    const OutputPID_st &pid = std::as_const(pstParamTS->pOutputPID)[u16OutPIDIndex];
    // The program and TS back indexes are 32-bit fields here; only the low half is the slot, as
    // with the link. The parent index below is 16 bits wide and needs no mask.
    const u16 prog = static_cast<u16>(pid.u32ProgIndex & 0xFFFF);
    const u16 ts = static_cast<u16>(pid.u32TSIndex & 0xFFFF);
    IndexList_st list;
    u32 rc = 0;
    switch (pid.u8PIDType) {
    // Succeeds without a walk, so the answer looks like that for a first member. A caller must
    // know the type before it takes TSP_INDEX_NONE as a sign to change a list head.
    case PID_TYPE_PCR: *pu16PrevPIDIndex = TSP_INDEX_NONE; return 0;  // in no list
    case PID_TYPE_ES:
        rc = TSP_GetOutProgESPIDIndexList(prog, pstParamTS, &list);
        if (rc != 0) TSP_ERR("[%s:%d]TSP_GetOutProgESPIDIndexList error:u16SrcProgIndex[%u]\r\n", prog);
        break;
    case PID_TYPE_EMM:
        rc = TSP_GetOutTSEMMPIDIndexList(ts, pstParamTS, &list);
        if (rc != 0) TSP_ERR("[%s:%d]TSP_GetOutTSEMMPIDIndexList error:u16SrcTSIndex[%u]\r\n", ts);
        break;
    case PID_TYPE_PSECM:
        rc = TSP_GetOutProgPSECMPIDIndexList(prog, pstParamTS, &list);
        if (rc != 0) TSP_ERR("[%s:%d]TSP_GetOutProgPSECMPIDIndexList error:u16SrcProgIndex[%u]\r\n", prog);
        break;
    // ECMs of a single stream are listed under the ES record, so neither the program nor the TS
    // index would find them.
    case PID_TYPE_ESECM:
        rc = TSP_GetOutPIDESECMPIDIndexList(pid.u16ParentPIDIndex, pstParamTS, &list);
        if (rc != 0)
            TSP_ERR("[%s:%d]TSP_GetOutPIDESECMPIDIndexList error:u16SrcPIDIndex[%u]\r\n", pid.u16ParentPIDIndex);
        break;
    case PID_TYPE_OTHER:
        rc = TSP_GetOutTSOtherPIDIndexList(ts, pstParamTS, &list);
        if (rc != 0) TSP_ERR("[%s:%d]TSP_GetOutTSOtherPIDIndexList error:u16SrcTSIndex[%u]\r\n", ts);
        break;
    default:
        TSP_ERR("[%s:%d]Error,unknown pid type:u16OutPIDIndex[%u],u8PIDType[%u]\r\n", u16OutPIDIndex, pid.u8PIDType);
        return TSP_ERR_ABNORMAL;
    }
    // The failing case has already logged its owner, so the code is just handed on and the output
    // stays unwritten.
    if (rc != 0) return rc;
    if (list.u16IndexListNum == 0) {
        TSP_ERR("[%s:%d]TSP_GetPrevOutputPIDIndex error:u16OutPIDIndex[%u] u16IndexListNum[%u]\r\n", u16OutPIDIndex,
                list.u16IndexListNum);
        return TSP_ERR_ABNORMAL;
    }
    const int pos = TSP_ListPosition(list, u16OutPIDIndex);
    // The owner's list exists but does not contain this PID, so the chain and the record disagree
    // and no predecessor can be named.
    if (pos < 0) {
        TSP_ERR("[%s:%d]TSP_GetPrevOutputPIDIndex error:u16OutPIDIndex[%u] can't find in stIndexList\r\n",
                u16OutPIDIndex);
        return TSP_ERR_ABNORMAL;
    }
    *pu16PrevPIDIndex = pos == 0 ? TSP_INDEX_NONE : list.aru16Index[pos - 1];
    return 0;
}

u32 TSP_GetPrevOutputDescIndex(u16 u16OutDescIndex, TSParam_st *pstParamTS, u16 *pu16PrevDescIndex)
{
    if (pstParamTS == nullptr || pu16PrevDescIndex == nullptr ||
        u16OutDescIndex >= pstParamTS->u32OutputDescriptorNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16OutDescIndex[%u],pu16PrevDescIndex[%p]\r\n",
                static_cast<void *>(pstParamTS), u16OutDescIndex, static_cast<void *>(pu16PrevDescIndex));
        return TSP_ERR_PARAM;
    }
    // Output descriptors use the same record type as input ones, but u16TSIndex is an output TS
    // slot here, so the output walker has to be used.
    const InputDesc_st &d = std::as_const(pstParamTS->pOutputDescriptor)[u16OutDescIndex];
    IndexList_st list;
    const u32 rc = TSP_GetOutTSDescIndexList(d.u16TSIndex, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetOutTSDescIndexList Error:u16OutProgIndex[%u],u16OutTSIndex[%u],enErrCode[%08X]\r\n",
                d.u16ProgIndex, d.u16TSIndex, rc);
        return rc;
    }
    return TSP_PrevInList(list, u16OutDescIndex, pu16PrevDescIndex);  // first: the caller moves the TS's head
}

namespace {

// Compares with the channel as it is stored in the TS record; translating a card's numbering is
// the caller's part. The lowest valid slot wins, and the output is written only on a match.
u32 FindOutputTS(TSParam_st *p, u16 stored, u16 *out)
{
    const TSParam_st &c = *p;
    const u32 slots = c.u32OutputTSNumber;
    for (u32 i = 0; i < slots; ++i) {
        const OutputTS_st &ts = c.pOutputTS[i];
        if (ts.u8Valid == 1 && ts.u16Channel == stored) {
            *out = static_cast<u16>(i);
            return 0;
        }
    }
    return TSP_ERR_NOT_EXIST;  // not built yet: an ordinary answer
}

} // namespace

u32 TSP_GetOutputTSIndex(u16 u16Channel, TSParam_st *pstParamTS, u16 *pu16OutTSIndex)
{
    if (pstParamTS == nullptr || pu16OutTSIndex == nullptr) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],pu16OutTSIndex[%p]\r\n", static_cast<void *>(pstParamTS),
                static_cast<void *>(pu16OutTSIndex));
        return TSP_ERR_PARAM;
    }
    // The free-to-air card stores its own outputs as channel + 2.
    const u16 stored = static_cast<u16>(Tuner_IsDVBS2FTA01() ? u16Channel + 2 : u16Channel);
    // On the free-to-air card a request for channel 1 searches for stored channel 3; on the other
    // cards it searches for 1. The caller always passes the untranslated number.
    return FindOutputTS(pstParamTS, stored, pu16OutTSIndex);
}

u32 TSP_GetCamOutputTSIndex(u16 u16CamIndex, TSParam_st *pstParamTS, u16 *pu16OutTSIndex)
{
    // Accepts CAM indexes 0 to 2 and refuses 3 and above before any channel is computed from them.
    if (pstParamTS == nullptr || pu16OutTSIndex == nullptr || u16CamIndex >= 3) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],pu16OutTSIndex[%p]\r\n", static_cast<void *>(pstParamTS),
                static_cast<void *>(pu16OutTSIndex));
        return TSP_ERR_PARAM;
    }
    const bool camChannels = Tuner_IsDVBS2CI01() || Tuner_IsABSCI();
    // On the two CI card types CAM 1 becomes stored channel 65, elsewhere it stays 1. This goes
    // straight to the search, so the + 2 shift of TSP_GetOutputTSIndex is not applied.
    const u16 stored = static_cast<u16>(camChannels ? u16CamIndex + 64 : u16CamIndex);
    return FindOutputTS(pstParamTS, stored, pu16OutTSIndex);
}

u32 TSP_GetOutputProgIndexBySrcProgIndex(u16 u16SrcProgIndex, u16 u16OutTSIndex, TSParam_st *pstParamTS,
                                         u16 *pu16OutProgIndex)
{
    // The source slot is checked against the input program array and the TS slot against the
    // output one, because the two arguments refer to different sides of the store.
    if (pstParamTS == nullptr || pu16OutProgIndex == nullptr || u16OutTSIndex >= pstParamTS->u32OutputTSNumber ||
        u16SrcProgIndex >= pstParamTS->u32InputProgramNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16OutTSIndex[%u],pu16OutProgIndex[%p],u16SrcProgIndex[%u]\r\n",
                static_cast<void *>(pstParamTS), u16OutTSIndex, static_cast<void *>(pu16OutProgIndex),
                u16SrcProgIndex);
        return TSP_ERR_PARAM;
    }
    const TSParam_st &c = *pstParamTS;
    *pu16OutProgIndex = TSP_INDEX_NONE;
    // Also the end condition: an index at or above this count, TSP_INDEX_NONE included, finishes
    // the walk as not found.
    const u32 slots = c.u32OutputProgramNumber;
    // A chain from a file or a peer may loop; no list is longer than 299, and
    // the caller may hold the model lock, so the walk is bounded.
    u32 steps = 0;
    // Walks the links directly and needs neither the TS's program count nor an index list, so it
    // can stop at the first match.
    for (u32 i = c.pOutputTS[u16OutTSIndex].u16FirstProgIndex; i < slots; ++steps) {
        // Up to 300 records are examined. A loop such as 5 to 6 to 5 would otherwise never reach
        // an index outside the array.
        if (steps >= TSP_INDEX_LIST_MAX) {
            TSP_ERR("[%s:%d]Error:u16OutTSIndex[%u],program chain longer than [%u]\r\n", u16OutTSIndex,
                    TSP_INDEX_LIST_MAX);
            return TSP_ERR_ABNORMAL;
        }
        const OutputProg_st &prog = c.pOutputProgram[i];
        // The output program's u16ProgramID holds the slot of the input program it came from, so
        // this compares slots and not service IDs.
        if (prog.u16ProgramID == u16SrcProgIndex) {
            *pu16OutProgIndex = static_cast<u16>(i);
            return 0;
        }
        i = prog.u16NextIndex;
    }
    // An ordinary answer, not logged; the output then holds TSP_INDEX_NONE, set before the walk.
    return TSP_ERR_NOT_EXIST;
}

// Looks up by the output service ID, which need not be the way to find a program by its source;
// TSP_GetOutputProgIndexBySrcProgIndex does that. With duplicate IDs the first in chain order is
// returned.
u32 TSP_GetOutputProgIndex(u16 u16OutTSIndex, u16 u16ServiceID, TSParam_st *pstParamTS, u16 *pu16OutProgIndex)
{
    if (pstParamTS == nullptr || pu16OutProgIndex == nullptr || u16OutTSIndex >= pstParamTS->u32OutputTSNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u],pu16InTSIndex[%p]\r\n",
                static_cast<void *>(pstParamTS), u16OutTSIndex, static_cast<void *>(pu16OutProgIndex));
        return TSP_ERR_PARAM;
    }
    IndexList_st list;
    const u32 rc = TSP_GetOutTSProgIndexList(u16OutTSIndex, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetOutTSProgIndexList Error:enErrCode[%08X],u16OutTSIndex[%u]\r\n", rc, u16OutTSIndex);
        return rc;
    }
    const TSParam_st &c = *pstParamTS;
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        if (c.pOutputProgram[list.aru16Index[k]].u16ServiceID == u16ServiceID) {
            *pu16OutProgIndex = list.aru16Index[k];
            return 0;
        }
    }
    // A miss is logged as an error and the output is left as it was, unlike in the look-up by
    // source program.
    TSP_ERR("[%s:%d]Error:ServiceID[%u] not found in u16InTSIndex[%u]\r\n", u16ServiceID, u16OutTSIndex);
    return TSP_ERR_NOT_EXIST;
}

// Adds the service IDs of one TS to a bitmap supplied by the caller. Bits are set and never
// cleared, so the caller has to zero the map first unless it wants the union of several TSs.
u32 TSP_GetServiceIDUseflagOfOutputTS(u16 u16OutTSIndex, TSParam_st *pstParamTS, u32 *aru32ServiceIDUseFlag)
{
    if (aru32ServiceIDUseFlag == nullptr || pstParamTS == nullptr || u16OutTSIndex >= pstParamTS->u32OutputTSNumber) {
        TSP_ERR("[%s:%d]:Inpput error,aru32ServiceIDUseFlag[%p],pstParamTS[%p],u16OutTSIndex[%u]\r\n",
                static_cast<void *>(aru32ServiceIDUseFlag), static_cast<void *>(pstParamTS), u16OutTSIndex);
        return TSP_ERR_PARAM;
    }
    IndexList_st list;
    const u32 rc = TSP_GetOutTSProgIndexList(u16OutTSIndex, pstParamTS, &list);
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] [%s:%d]:TSP_GetOutTSProgIndexList error,enErrCode[%X],u16OutTSIndex[%u]\r\n\n",
                   __func__, __LINE__, __func__, __LINE__, rc, u16OutTSIndex);
        return rc;
    }
    const TSParam_st &c = *pstParamTS;
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        const u16 sid = c.pOutputProgram[list.aru16Index[k]].u16ServiceID;
        // Service ID 1000 sets bit 8 of word 31. IDs run up to 65535, which falls in word 2047, so
        // the map must have 2048 words.
        aru32ServiceIDUseFlag[sid / 32] |= 1u << (sid % 32);
    }
    return 0;
}

namespace {

// Bundles the caller's table with the slot number that goes into each entry, so the fill below
// need not pass them along every time.
struct PIDUseFill {
    PIDUseInfo_st *table;
    u8 slot;

    // PIDs from records are not trusted: 8191 (no PCR) and 0xFFFF never enter.
    void Enter(u16 outPID, u16 srcPID, u8 type, u16 srcChannel) const
    {
        // Both PIDs must be in range, or no entry is made at all. The highest index written is
        // 8190, so the table needs 8191 entries.
        if (outPID > 8190 || srcPID > 8190) return;
        // The output PID is the index, so entering the same PID again replaces the earlier type
        // and source.
        PIDUseInfo_st &e = table[outPID];
        e.u8UseFlag = 1;
        e.u8Slot = slot;
        e.u8PIDType = type;
        e.u16SrcChannel = srcChannel;
        e.u16SrcPID = srcPID;
        e.u16OutPID = outPID;
    }
    // For PID records the source channel comes from the record itself; the type is given by the
    // list being filled and not read from u8PIDType.
    void Enter(const OutputPID_st &pid, u8 type) const { Enter(pid.u16PID, pid.u16SrcPID, type, pid.u16SrcChannel); }
};

} // namespace

// Marks the PIDs a TS occupies by going through its programs and then its TS-wide lists. Untouched
// entries keep their content, so the caller prepares the table. An error part-way leaves the
// entries made so far in place.
u32 TSP_GetPIDUseFlagOfOutputTS(u16 u16OutTSIndex, TSParam_st *pstParamTS, PIDUseInfo_st *arstOutputTSPIDUseInfo)
{
    if (pstParamTS == nullptr || arstOutputTSPIDUseInfo == nullptr || u16OutTSIndex >= pstParamTS->u32OutputTSNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16OutTSIndex[%u],arstPIDUseInfo[%p]\r\n",
                static_cast<void *>(pstParamTS), u16OutTSIndex, static_cast<void *>(arstOutputTSPIDUseInfo));
        return TSP_ERR_PARAM;
    }
    const TSParam_st &c = *pstParamTS;
    const PIDUseFill fill{arstOutputTSPIDUseInfo, Status_GetSlotID()};
    IndexList_st progs;
    u32 rc = TSP_GetOutTSProgIndexList(u16OutTSIndex, pstParamTS, &progs);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetOutTSProgIndexList Error:enErrCode[%X],u16OutTSIndex[%u]\r\n", rc, u16OutTSIndex);
        return rc;
    }
    // The program list must survive the whole loop, which is why the inner walks below fill lists
    // of their own.
    for (u32 p = 0; p < progs.u16IndexListNum; ++p) {
        const u16 pi = progs.aru16Index[p];
        const OutputProg_st &prog = c.pOutputProgram[pi];
        // PMT and PCR have no PID record in these lists; their PIDs and source channel are taken
        // from the program record.
        fill.Enter(prog.u16PMTPID, prog.u16SrcPMTPID, PID_TYPE_PMT, prog.u16SourceChannelID);
        // Entered before the ES PIDs of the program on purpose of order: when PCR and video share
        // output PID 256, the later ES entry replaces this one and the PID ends up as ES.
        fill.Enter(prog.u16PCRPID, prog.u16SrcPCRPID, PID_TYPE_PCR, prog.u16SourceChannelID);
        IndexList_st es;
        rc = TSP_GetOutProgESPIDIndexList(pi, pstParamTS, &es);
        if (rc != 0) {
            TSP_ERR("[%s:%d]TSP_GetOutProgESPIDIndexList Error:enErrCode[%X],u16OutTSIndex[%u],Prog[%u][%u]\r\n", rc,
                    u16OutTSIndex, p, pi);
            return rc;
        }
        for (u32 e = 0; e < es.u16IndexListNum; ++e) {
            const u16 ei = es.aru16Index[e];
            IndexList_st ecm;
            // Called for each ES, including those without ECMs, where a count of 0 simply makes
            // the loop below do nothing.
            rc = TSP_GetOutPIDESECMPIDIndexList(ei, pstParamTS, &ecm);
            if (rc != 0) {
                TSP_ERR("[%s:%d]TSP_GetOutPIDESECMPIDIndexList Error:enErrCode[%X],u16OutTSIndex[%u],Prog[%u][%u],ES[%u][%u]\r\n",
                        rc, u16OutTSIndex, p, pi, e, ei);
                return rc;
            }
            for (u32 k = 0; k < ecm.u16IndexListNum; ++k) fill.Enter(c.pOutputPID[ecm.aru16Index[k]], PID_TYPE_ESECM);
            // Comes after the stream's own ECMs, so if an ECM had the same output PID, the entry
            // would end up as ES.
            fill.Enter(c.pOutputPID[ei], PID_TYPE_ES);
        }
        IndexList_st psecm;
        rc = TSP_GetOutProgPSECMPIDIndexList(pi, pstParamTS, &psecm);
        if (rc != 0) {
            TSP_ERR("[%s:%d]TSP_GetOutProgPSECMPIDIndexList Error:enErrCode[%X],u16OutTSIndex[%u],Prog[%u][%u]\r\n",
                    rc, u16OutTSIndex, p, pi);
            return rc;
        }
        // Program-wide ECMs are entered after the streams, so here the ECM type would win over an
        // ES with the same output PID.
        for (u32 k = 0; k < psecm.u16IndexListNum; ++k) fill.Enter(c.pOutputPID[psecm.aru16Index[k]], PID_TYPE_PSECM);
    }
    // One list serves both TS-wide walks, since the EMM entries are used up before the next call
    // refills it.
    IndexList_st list;
    rc = TSP_GetOutTSEMMPIDIndexList(u16OutTSIndex, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetOutTSEMMPIDIndexList Error:enErrCode[%X],u16OutTSIndex[%u]\r\n", rc, u16OutTSIndex);
        return rc;
    }
    for (u32 k = 0; k < list.u16IndexListNum; ++k) fill.Enter(c.pOutputPID[list.aru16Index[k]], PID_TYPE_EMM);
    rc = TSP_GetOutTSOtherPIDIndexList(u16OutTSIndex, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetOutTSOtherPIDIndexList Error:enErrCode[%X],u16OutTSIndex[%u]\r\n", rc, u16OutTSIndex);
        return rc;
    }
    // The last entries made: a PID that also appeared in a program or among the EMMs finishes with
    // type other and the source of this record.
    for (u32 k = 0; k < list.u16IndexListNum; ++k) fill.Enter(c.pOutputPID[list.aru16Index[k]], PID_TYPE_OTHER);
    return 0;
}

/*
 * Turns the index-linked chains of the input side into flat index lists and answers questions from
 * them: the last member, a record's predecessor, or the record that matches a channel, service ID
 * or PID. The constexpr forms say where a chain's owner, count, head and members live, so the
 * shared walkers can serve different chains. Look-ups below a TS check their arguments, collect a
 * list on the stack and scan it, handing a walk error on unchanged. Records are named by array
 * slot, so a result goes stale once the store is edited.
 */
#include "tsmodel/lists_in.h"

#include "core/log.h"
#include "tsmodel/classify.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/walk_internal.h"

#include <utility>

namespace {

// The format must begin with a %s and a %d, which the macro fills with the function name and line.
// __VA_OPT__ drops the comma when a message has no further arguments, as in the null-store line
// below.
#define TSP_ERR(fmt, ...) log_printf("ERROR", "TSP", fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// A PID record has this one sibling link whichever list it is in, so it can sit in only one of the
// EMM, other, ES, PSECM and ESECM lists at a time.
u16 NextOf(const InputPID_st &r) { return r.u16NextIndex; }

// Owner, count and first index, members, lines, append-point line.
template <typename Owner, typename Member>
using Form = TSPListForm<Owner, Member>;

// The entries are positional: the owner's count member comes before its first-index member, and
// the owner array before the member array. Exchanging two entries of the same type would still
// compile and make the walk read the wrong field.
constexpr Form<InputTS_st, InputProg_st> TS_PROGS = {
    "u16InTSIndex", &TSParam_st::u32InputTSNumber, &TSParam_st::pInputTS, &InputTS_st::u16ProgramNum,
    &InputTS_st::u16FirstProgIndex, &TSParam_st::pInputProgram, &TSParam_st::u32InputProgramNumber,
    [](const InputProg_st &r) { return r.u16NextIndex; }, {"Prog", "u16ProgramNum", "u16InTSIndex"},
    TSP_GetInTSProgIndexList, "TSP_GetInTSProgIndexList", false};
// The walker named here is the one that also checks the valid flag, so this form and
// TSP_GetInTSDescIndexList have to stay in step.
constexpr Form<InputTS_st, InputDesc_st> TS_DESCS = {
    "u16InTSIndex", &TSParam_st::u32InputTSNumber, &TSParam_st::pInputTS, &InputTS_st::u16DescriptorNum,
    &InputTS_st::u16FirstDescIndex, &TSParam_st::pInputDescriptor, &TSParam_st::u32InputDescriptorNumber,
    [](const InputDesc_st &r) { return r.u16NextIndex; }, {"Desc", "u16DescriptorNum", "u16InTSIndex"},
    TSP_GetInTSDescIndexList, "TSP_GetInTSDescIndexList", false};
// EMM PIDs and other PIDs both live in pInputPID. Only the count and first index in the TS record
// tell the two lists apart.
constexpr Form<InputTS_st, InputPID_st> TS_EMMS = {
    "u16InTSIndex", &TSParam_st::u32InputTSNumber, &TSParam_st::pInputTS, &InputTS_st::u16EMMPIDNumber,
    &InputTS_st::u16FirstEMMPIDIndex, &TSParam_st::pInputPID, &TSParam_st::u32InputPIDNumber, NextOf,
    {"EMMPID", "u16EMMPIDNumber"}, TSP_GetInTSEMMPIDIndexList, "TSP_GetInTSEMMPIDIndexList", false};
constexpr Form<InputTS_st, InputPID_st> TS_OTHERS = {
    "u16InTSIndex", &TSParam_st::u32InputTSNumber, &TSParam_st::pInputTS, &InputTS_st::u16OtherPIDNum,
    &InputTS_st::u16FirstOtherPIDIndex, &TSParam_st::pInputPID, &TSParam_st::u32InputPIDNumber, NextOf,
    {"OtherPID", "u16OtherPIDNum"}, TSP_GetInTSOtherPIDIndexList, "TSP_GetInTSOtherPIDIndexList", false};
// From here on the owner is no longer the TS: the index handed to these walks is a program slot,
// checked against the program array and not the TS array.
constexpr Form<InputProg_st, InputPID_st> PROG_ESS = {
    "u16InProgIndex", &TSParam_st::u32InputProgramNumber, &TSParam_st::pInputProgram, &InputProg_st::u16ESNumber,
    &InputProg_st::u16FirstESIndex, &TSParam_st::pInputPID, &TSParam_st::u32InputPIDNumber, NextOf,
    {"ESPID", "u16ESNumber"}, TSP_GetInProgESPIDIndexList, "TSP_GetInProgESPIDIndexList", false};
constexpr Form<InputProg_st, InputPID_st> PROG_PSECMS = {
    "u16InProgIndex", &TSParam_st::u32InputProgramNumber, &TSParam_st::pInputProgram,
    &InputProg_st::u16PSECMPIDNumber, &InputProg_st::u16FirstPSECMIndex, &TSParam_st::pInputPID,
    &TSParam_st::u32InputPIDNumber, NextOf, {"PSECMPID", "u16PSECMPIDNumber"}, TSP_GetInProgPSECMPIDIndexList,
    "TSP_GetInProgPSECMPIDIndexList", false};
// Owner and member are both PID records. The ES record leads to its children through
// u16FirstESECMIndex, while its own u16NextIndex goes on to the next ES of the program, so the two
// must not be mixed up.
constexpr Form<InputPID_st, InputPID_st> PID_ESECMS = {
    "u16InPIDIndex", &TSParam_st::u32InputPIDNumber, &TSParam_st::pInputPID, &InputPID_st::u16ESECMPIDNumber,
    &InputPID_st::u16FirstESECMIndex, &TSParam_st::pInputPID, &TSParam_st::u32InputPIDNumber, NextOf,
    {"ESECMPID", "u16ESECMPIDNumber"}, TSP_GetInPIDESECMPIDIndexList, "TSP_GetInPIDESECMPIDIndexList", false};

} // namespace

u32 TSP_GetInTSProgIndexList(u16 u16InTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    return TSP_WalkList(__func__, TS_PROGS, u16InTSIndex, pstParamTS, pstIndexList);
}

// The one walk that checks its members' valid flag.
u32 TSP_GetInTSDescIndexList(u16 u16InTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    // The owner check has to come first, because the lines after it dereference the store and
    // index pInputTS with the caller's value.
    if (TSP_BadOwner(__func__, TS_DESCS.ownerName, u16InTSIndex, TSP_Slots(TS_DESCS, pstParamTS), pstParamTS,
                     pstIndexList))
        return TSP_ERR_PARAM;
    const TSParam_st &c = *pstParamTS;
    const InputTS_st &ts = c.pInputTS[u16InTSIndex];
    // Receives the slot of the record that failed the valid test. It means something only when the
    // walk ends as Invalid.
    u32 bad = 0;
    // The same walk as for the other chains, but with a predicate that accepts a record only if
    // u8Valid is exactly 1; a value of 2 ends it just as 0 does.
    const auto end = TSP_WalkChain(
        *pstIndexList, ts.u16DescriptorNum, ts.u16FirstDescIndex, c.pInputDescriptor, c.u32InputDescriptorNumber,
        TS_DESCS.next, [](const InputDesc_st &r) { return r.u8Valid == 1; }, &bad);
    // Logged here because the offending slot and its flag are known only at this point; the shared
    // ending below is given just the two counts.
    if (end == TSPWalkEnd::Invalid)
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetInTSDescIndexList u16InTSIndex[%u] u16DescriptorIndex[%u] Valid[%u] error\n",
                   __func__, __LINE__, u16InTSIndex, bad, std::as_const(c.pInputDescriptor)[bad].u8Valid);
    // Passes on both the number of entries collected and the number the TS record claims, along
    // with the way the walk ended, to obtain the return code.
    return TSP_WalkEnded(__func__, end, TS_DESCS.lines, u16InTSIndex, pstIndexList->u16IndexListNum,
                         ts.u16DescriptorNum);
}

u32 TSP_GetInTSEMMPIDIndexList(u16 u16InTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    return TSP_WalkList(__func__, TS_EMMS, u16InTSIndex, pstParamTS, pstIndexList);
}

u32 TSP_GetInTSOtherPIDIndexList(u16 u16InTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    return TSP_WalkList(__func__, TS_OTHERS, u16InTSIndex, pstParamTS, pstIndexList);
}

u32 TSP_GetInProgESPIDIndexList(u16 u16InProgIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    return TSP_WalkList(__func__, PROG_ESS, u16InProgIndex, pstParamTS, pstIndexList);
}

u32 TSP_GetInProgPSECMPIDIndexList(u16 u16InProgIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    return TSP_WalkList(__func__, PROG_PSECMS, u16InProgIndex, pstParamTS, pstIndexList);
}

// Its own owner check: a null store and a bad index get lines of their own.
u32 TSP_GetInPIDESECMPIDIndexList(u16 u16InPIDIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    // A test of its own, since the next condition and its log line both read u32InputPIDNumber
    // through this pointer.
    if (pstParamTS == nullptr) {
        TSP_ERR("[%s:%d]pstParamTS is NULL\r\n");
        return TSP_ERR_PARAM;
    }
    if (pstIndexList == nullptr || u16InPIDIndex >= pstParamTS->u32InputPIDNumber) {
        // The slot counter is not a plain integer, so load() takes its value before it goes
        // through the variadic log call.
        log_printf("INFO", "TSP",
                   "[%s:%d]Input Error:pstIndexList[%p],pstParamTS[%p],u16InPIDIndex[%u],u32InputPIDNumber[%u]\r\n",
                   __func__, __LINE__, static_cast<void *>(pstIndexList), static_cast<void *>(pstParamTS),
                   u16InPIDIndex, pstParamTS->u32InputPIDNumber.load());
        return TSP_ERR_PARAM;
    }
    // Takes the store and the list by reference, so both pointers must have been proved non-null
    // above. The owner index has been checked by then as well.
    return TSP_WalkOwned(__func__, PID_ESECMS, u16InPIDIndex, *pstParamTS, *pstIndexList);
}

u32 TSP_GetInTSNITTableIndexList(u16 u16InTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    // The TS_PROGS form is borrowed for its owner name and its TS slot count only. The NIT chain
    // has no form, because the TS record keeps a head for it but no member count.
    if (TSP_BadOwner(__func__, TS_PROGS.ownerName, u16InTSIndex, TSP_Slots(TS_PROGS, pstParamTS), pstParamTS,
                     pstIndexList))
        return TSP_ERR_PARAM;
    const TSParam_st &c = *pstParamTS;
    // Cleared before the head is looked at, so a TS without a NIT yields success with an empty
    // list and not whatever the caller's list held before.
    pstIndexList->u16IndexListNum = 0;
    const u16 head = c.pInputTS[u16InTSIndex].u16NITIndex;
    if (head == TSP_INDEX_NONE) {
        log_printf("INFO", "TSP", "ts NIT index invalid\n");
        return 0;
    }
    const u32 slots = c.u32InputTableNumber;
    // With no count to go by, an index outside the table array ends the chain, and TSP_INDEX_NONE
    // does so too. With 10 slots, head 4 and links 4 to 7 to TSP_INDEX_NONE, the list becomes 4,
    // 7.
    for (u32 i = head; i < slots; i = std::as_const(c.pInputTable)[i].u16NextIndex) {
        pstIndexList->aru16Index[pstIndexList->u16IndexListNum++] = static_cast<u16>(i);
        // Tested after the entry is stored, so the call fails as soon as the list is full: 299
        // tables pass and the 300th is refused. The same limit stops a chain that loops back on
        // itself.
        if (pstIndexList->u16IndexListNum >= TSP_INDEX_LIST_MAX) {
            TSP_ERR("[%s:%d]Error:u16InTSIndex[%u],Too many NIT\r\n", u16InTSIndex);
            return TSP_ERR_OUT_OF_RANGE;
        }
    }
    log_printf("INFO", "TSP", "intput nit Table num:%d\n", pstIndexList->u16IndexListNum);
    return 0;
}

// Gives the slot behind which a new program is linked. For an empty list there is no such record,
// and an append has to set the TS's first index instead of a link.
u32 TSP_GetInTSLastProgIndex(u16 u16InTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex)
{
    return TSP_LastIndex(__func__, TS_PROGS, u16InTSIndex, pstParamTS, pu16LastIndex);
}

u32 TSP_GetInTSLastDescIndex(u16 u16InTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex)
{
    return TSP_LastIndex(__func__, TS_DESCS, u16InTSIndex, pstParamTS, pu16LastIndex);
}

u32 TSP_GetInTSLastEMMPIDIndex(u16 u16InTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex)
{
    return TSP_LastIndex(__func__, TS_EMMS, u16InTSIndex, pstParamTS, pu16LastIndex);
}

u32 TSP_GetInTSLastOtherPIDIndex(u16 u16InTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex)
{
    return TSP_LastIndex(__func__, TS_OTHERS, u16InTSIndex, pstParamTS, pu16LastIndex);
}

// For the lists of a program the first argument is a program slot; the head to set when the list
// is empty is in the program record.
u32 TSP_GetInProgLastESPIDIndex(u16 u16InProgIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex)
{
    return TSP_LastIndex(__func__, PROG_ESS, u16InProgIndex, pstParamTS, pu16LastIndex);
}

u32 TSP_GetInProgLastPSECMPIDIndex(u16 u16InProgIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex)
{
    return TSP_LastIndex(__func__, PROG_PSECMS, u16InProgIndex, pstParamTS, pu16LastIndex);
}

// Here the argument is the slot of the parent ES record, not that of an ECM in its list.
u32 TSP_GetInPIDLastESECMPIDIndex(u16 u16InPIDIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex)
{
    return TSP_LastIndex(__func__, PID_ESECMS, u16InPIDIndex, pstParamTS, pu16LastIndex);
}

// The chain is linked forwards only, so the predecessor is found by going up to the owning TS,
// listing its programs and looking one place to the left. With the list 3, 8, 5 the answer for 8
// is 3.
u32 TSP_GetPrevProgIndex(u16 u16InProgIndex, TSParam_st *pstParamTS, u16 *pu16PrevProgIndex)
{
    if (pstParamTS == nullptr || pu16PrevProgIndex == nullptr || u16InProgIndex >= pstParamTS->u32InputProgramNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16InProgIndex[%u],pu16PrevProgIndex[%p]\r\n",
                static_cast<void *>(pstParamTS), u16InProgIndex, static_cast<void *>(pu16PrevProgIndex));
        return TSP_ERR_PARAM;
    }
    // The owner comes from the record itself. It is not used as an array index here but handed to
    // the list walk, which is given the chance to refuse it.
    const u16 ts = std::as_const(pstParamTS->pInputProgram)[u16InProgIndex].u16TSIndex;
    IndexList_st list;
    const u32 rc = TSP_GetInTSProgIndexList(ts, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetInTSProgIndexList Error:u16InProgIndex[%u],u16InTSIndex[%u],enErrCode[%08X]\r\n",
                u16InProgIndex, ts, rc);
        return rc;
    }
    // For the first program there is no predecessor and the result is the 2055 code, which tells a
    // caller that unlinks the record to change the TS's first index.
    return TSP_PrevInList(list, u16InProgIndex, pu16PrevProgIndex);
}

u32 TSP_GetPrevDescIndex(u16 u16DescIndex, TSParam_st *pstParamTS, u16 *pu16PrevDescIndex)
{
    if (pstParamTS == nullptr || pu16PrevDescIndex == nullptr ||
        u16DescIndex >= pstParamTS->u32InputDescriptorNumber) {
        TSP_ERR("[%s:%d]Input Error:pstParamTS[%p],u16DescIndex[%u],pu16PrevDescIndex[%p]\r\n",
                static_cast<void *>(pstParamTS), u16DescIndex, static_cast<void *>(pu16PrevDescIndex));
        return TSP_ERR_PARAM;
    }
    // The descriptor's back index selects the TS to walk. Since that walk checks valid flags, one
    // invalid descriptor in the chain makes the search fail, even if it is not the one asked for.
    const u16 ts = std::as_const(pstParamTS->pInputDescriptor)[u16DescIndex].u16TSIndex;
    IndexList_st list;
    const u32 rc = TSP_GetInTSDescIndexList(ts, pstParamTS, &list);
    if (rc != 0) {
        TSP_ERR("[%s:%d]TSP_GetInTSDescIndexList Error:u16DescIndex[%u],u16InTSIndex[%u],enErrCode[%08X]\r\n",
                u16DescIndex, ts, rc);
        return rc;
    }
    return TSP_PrevInList(list, u16DescIndex, pu16PrevDescIndex);
}

// The PID type decides which record owns the list, so the type and the matching back index must
// both be right before this call. On any return other than 0 the output is left untouched.
u32 TSP_GetPrevPIDIndex(u16 u16InPIDIndex, TSParam_st *pstParamTS, u16 *pu16PrevPIDIndex)
{
    if (pstParamTS == nullptr || pu16PrevPIDIndex == nullptr || u16InPIDIndex >= pstParamTS->u32InputPIDNumber) {
        // The store may be the null argument being reported, hence the guarded read of its
        // counter.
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
    // Returns the same code as for the first member of a list, so the code alone does not tell a
    // caller which of the two cases it has.
    case PID_TYPE_PCR: return TSP_ERR_NOT_EXIST;  // in no list
    case PID_TYPE_ES: owner = pid.u16ProgIndex; rc = TSP_GetInProgESPIDIndexList(owner, pstParamTS, &list); break;
    case PID_TYPE_EMM: owner = pid.u16TSIndex; rc = TSP_GetInTSEMMPIDIndexList(owner, pstParamTS, &list); break;
    case PID_TYPE_PSECM:
        owner = pid.u16ProgIndex;
        rc = TSP_GetInProgPSECMPIDIndexList(owner, pstParamTS, &list);
        break;
    case PID_TYPE_ESECM:
        // An ESECM hangs from an ES record, so the parent PID slot is the owner here and not the
        // program index.
        owner = pid.u16ParentPIDIndex;
        rc = TSP_GetInPIDESECMPIDIndexList(owner, pstParamTS, &list);
        break;
    case PID_TYPE_OTHER: owner = pid.u16TSIndex; rc = TSP_GetInTSOtherPIDIndexList(owner, pstParamTS, &list); break;
    // A type outside the six cases has no owner to walk, so the search stops before the list is
    // read.
    default:
        TSP_ERR("[%s:%d]Error,unknown pid type:u16InPIDIndex[%u],u8PIDType[%u]\r\n", u16InPIDIndex, pid.u8PIDType);
        return TSP_ERR_ABNORMAL;
    }
    if (rc != 0) {
        TSP_ERR("[%s:%d]list walk error:u16InPIDIndex[%u],owner[%u],u8PIDType[%u],enErrCode[%08X]\r\n", u16InPIDIndex,
                owner, pid.u8PIDType, rc);
        return rc;
    }
    // The record names an owner that has no such PID at all: its back index and the chain
    // disagree, which is reported as abnormal and not as absent.
    if (list.u16IndexListNum == 0) {
        TSP_ERR("[%s:%d]Error, There is no such type PID in prog[%u]!\r\n", pid.u16ProgIndex);
        return TSP_ERR_ABNORMAL;
    }
    // A negative position means the owner's list has members but not this record, again a
    // disagreement between the back index and the chain.
    const int pos = TSP_ListPosition(list, u16InPIDIndex);
    if (pos < 0) {
        TSP_ERR("[%s:%d]Error, PID[%u] doesn't exist in prog[%u]!\r\n", u16InPIDIndex, pid.u16ProgIndex);
        return TSP_ERR_ABNORMAL;
    }
    // No predecessor exists, and the output is not written. The output side answers this case
    // differently, with 0 and TSP_INDEX_NONE.
    if (pos == 0) return TSP_ERR_NOT_EXIST;
    *pu16PrevPIDIndex = list.aru16Index[pos - 1];
    return 0;
}

// Scans the TS array from slot 0, so if two valid records carried the same channel the lower slot
// would win.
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
        // Both tests are needed: a slot that is not in use may still hold a channel number.
        if (ts.u8Valid == 1 && ts.u16Channel == u16Channel) {
            *pu16InTSIndex = static_cast<u16>(i);
            return 0;
        }
    }
    return TSP_ERR_NOT_EXIST;  // not scanned yet: an ordinary answer
}

// Searches the programs of one TS in chain order; the same service ID on another TS is not found.
// The first match wins.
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
    // Unlike a missing TS, a missing service is logged as an error, so probing for a service with
    // this call leaves a line for each miss.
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
        // The type is compared as well as the PID, so a record of another type in this chain is
        // passed over and not returned.
        if (pid.u16PID == u16PID && pid.u8PIDType == PID_TYPE_OTHER) {
            *pu16InOtherPIDIndex = list.aru16Index[k];
            return 0;
        }
    }
    TSP_ERR("[%s:%d]Error:u16PID[%u] not found in u16InTSIndex[%u]\r\n", u16PID, u16InTSIndex);
    return TSP_ERR_NOT_EXIST;
}

// Identifies an EMM PID by CA system and PID together. If PID 100 is listed under two CASIDs, the
// one asked for is returned, not the first record with that PID.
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

// Works in two steps, from service ID to program slot and from there to the ES list, because a PID
// is looked up within one program. A missing service and a missing PID both return
// TSP_ERR_NOT_EXIST; only the log tells them apart.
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
    // The order of the two types is the rule itself: the whole list is searched for video before
    // audio is considered. A list of audio, audio, video gives the third entry; without the video
    // it gives the first.
    for (u8 wanted : {u8{ES_TYPE_VIDEO}, u8{ES_TYPE_AUDIO}}) {
        for (u32 k = 0; k < list.u16IndexListNum; ++k) {
            if (classify(list.aru16Index[k]) == wanted) {
                *out = list.aru16Index[k];
                return 0;
            }
        }
    }
    // Reached for an empty list or one with neither type. Nothing is logged and the output keeps
    // its old value.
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
    // The classifier captures by reference, which is fine because PickAv calls it only before
    // returning. It receives PID slots, not PID numbers.
    return PickAv(list, [&](u16 i) { return TSP_GetInputPIDType(i, pstParamTS); }, pu16VideoPIDIndex);
}

// Works on the output side: the program slot, the ES walker and the classifier are all the output
// ones, and the result indexes pOutputPID. An input program slot passed here would address an
// unrelated record.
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

/*
 * Copies input programs and single PIDs into an output TS of the model and renumbers service IDs
 * and PIDs that clash there. The work has two phases: the check functions choose the output
 * numbers and leave them in the New fields of the input records, then the add functions copy those
 * fields into free output records and link these into lists by index. The checks must therefore
 * run first, and for the same output TS. Within one build a use table with an entry per PID
 * carries each choice to the next check. The functions return 0 or an error code.
 */
#include "tsmodel/build_out.h"

#include "board/numbering.h"
#include "board/status.h"
#include "core/log.h"
#include "tsmodel/edit_out.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

// Supplies the function name and line for the leading [%s:%d] of the format, so callers pass
// arguments from the third conversion on.
#define BUILD_ERR(fmt, ...) log_printf("ERROR", "TSP", fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

constexpr u16 PROGRAM_INFO_MAX = 1023;  // program_info_length has 10 bits

template <typename T>
void Zero(T &r)
{
    // Zeroing clears u8Valid, which is how a record is freed here. It also leaves index fields at
    // 0, a real index, so a record about to be filled needs its empty links set to TSP_INDEX_NONE
    // afterwards.
    std::memset(static_cast<void *>(&r), 0, sizeof(T));
}

u16 Low16(u32 v) { return static_cast<u16>(v & 0xFFFF); }

// 80 KiB: too large for the web server's worker stack.
std::unique_ptr<PIDUseInfo_st[]> NewUseTable()
{
    // The trailing parentheses zero the table, so each entry starts with u8UseFlag 0. A failed
    // allocation gives an empty pointer, which the callers turn into TSP_ERR_NO_MEMORY.
    return std::unique_ptr<PIDUseInfo_st[]>(new (std::nothrow) PIDUseInfo_st[TSP_PID_USE_ENTRIES]());
}

bool BadWrapper(TSParam_st *p, PIDUseInfo_st *table, u16 index, bool program)
{
    // The pointers are tested first because the limit is read through p.
    if (p == nullptr || table == nullptr) return true;
    return index >= (program ? p->u32InputProgramNumber.load() : p->u32InputPIDNumber.load());
}

// The entry's position is the output PID. Source channel and source PID are kept with it so that a
// later check can recognise the same stream even when it was moved to another number.
void EnterUse(PIDUseInfo_st &e, u8 role, u16 channel, u16 srcPID, u16 outPID)
{
    e.u8UseFlag = 1;
    e.u8Slot = Status_GetSlotID();
    e.u8PIDType = role;
    e.u16SrcChannel = channel;
    e.u16SrcPID = srcPID;
    e.u16OutPID = outPID;
}

// Frees a program record that failed before it entered its TS's list, with
// every PID record made for it (linked or not) and its program_info record.
void FreeUnlinkedProgram(TSParam_st *p, u16 outTS, u16 prog)
{
    TSParam_st &s = *p;
    const TSParam_st &c = s;
    const u16 desc = c.pOutputProgram[prog].u16ProgramInfoDescriptorIndex;
    // The descriptor must name this program as its owner before it is deleted; an index that is
    // unset or points at another program's descriptor is left alone.
    if (desc < c.u32OutputDescriptorNumber && c.pOutputDescriptor[desc].u8Valid == 1 &&
        c.pOutputDescriptor[desc].u16ProgIndex == prog) {
        // A failed deletion is only logged, so that the PID records and the program slot below are
        // still freed.
        const u32 rc = TSP_DelOutputDescriptor(desc, p);
        if (rc != 0) BUILD_ERR("[%s:%d]TSP_DelOutputDescriptor Error:enErrCode[%X],u16OutDescIndex[%u]\r\n", rc, desc);
    }
    // The program slot was free before this build, so every valid PID record
    // that names it as parent was made by this build.
    const u32 slots = c.u32OutputPIDNumber;
    for (u32 i = 0; i < slots; ++i) {
        // EMM and other PIDs belong to the TS and not to a program, so they are kept whatever
        // their parent field holds. The parent fields have 32 bits while the indexes passed in
        // have 16, hence the comparison of the low halves.
        const OutputPID_st &r = c.pOutputPID[i];
        if (r.u8Valid == 1 && Low16(r.u32ProgIndex) == prog && Low16(r.u32TSIndex) == outTS &&
            r.u8PIDType != PID_TYPE_EMM && r.u8PIDType != PID_TYPE_OTHER)
            Zero(s.pOutputPID[i]);
    }
    Zero(s.pOutputProgram[prog]);
}

// Common filling of a locally built output PID record.
void FillPID(OutputPID_st &o, u16 own, const InputPID_st &in, u16 inIndex, u8 role)
{
    // Wiping first leaves the list counts and whatever is not set below at 0, whatever the slot
    // held before. The callers then add channel, TS and parents and link the record.
    Zero(o);
    o.u32Version = TSP_GetStructVersion();
    o.u8Valid = 1;
    o.u8SrcSlot = Status_GetSlotID();
    o.u8OutSlot = o.u8SrcSlot;
    o.u16SrcChannel = in.u16Channel;
    o.u32Index = own;
    o.u16PIDID = inIndex;
    // The new record goes to the end of its list, so its next index already has to mark the end
    // when LinkPID hooks it in.
    o.u32NextIndex = TSP_INDEX32_NONE;
    o.u16FirstESECMIndex = TSP_INDEX_NONE;
    o.u8PIDType = role;
    o.u8StreamType = in.u8StreamType;
    o.u16CASID = in.u16CASID;
    // No descriptor record holds a longer ES_info here: keep the length to the field.
    o.u16ESInfoLength = std::min<u16>(in.u16ESInfoLength, TSP_DESC_FIELD_LEN);
    // The whole field is copied, not just the used length; the length set above tells how much of
    // it counts.
    std::memcpy(o.aru8ESInfo, in.aru8ESInfo, TSP_DESC_FIELD_LEN);
    o.u16SrcPID = in.u16PID;
    // u16NewPID is the number picked by the conflict check. Without a check for this output TS
    // beforehand, a number chosen for an earlier build would be copied.
    o.u16PID = in.u16NewPID;
    o.u16ESInfoDescriptorIndex = TSP_INDEX_NONE;
}

// Finds one free output PID record. The callers fill it straight away with FillPID, which sets
// u8Valid; on failure *out is not written.
u32 TakePIDSlot(TSParam_st *p, u16 *out)
{
    IndexList_st list;
    const u32 rc = TSP_GetUnusedOutputPIDIndexList(&list, p, 1);
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetUnusedOutputPIDIndexList Error:enErrCode[%X]\r\n",
                   "TSP_GetUnusedOutputPIDIndexList", __LINE__, rc);
        return rc;
    }
    *out = list.aru16Index[0];
    return 0;
}

// Appends a PID record found by last (0xFFFF: empty list) to a list.
u32 LinkPID(TSParam_st *p, u16 &count, u16 &first, u16 last, u16 index)
{
    if (last == index) return TSP_ERR_ABNORMAL;  // the free slot is on the list: it is broken
    // The count is set to 1 rather than raised, so an empty list starts correctly whatever its
    // count field held.
    if (last == TSP_INDEX_NONE) {
        first = index;
        count = 1;
    } else {
        // With last 7, index 9 and count 2, record 7 now points to 9 and the count becomes 3;
        // first stays as it is.
        p->pOutputPID[last].u32NextIndex = index;
        ++count;
    }
    return 0;
}

} // namespace

// Routes one input program to an output TS. A program that is already there counts as success and
// changes nothing, though a line is logged. When a check fails, no output record has been made
// yet, but some New fields of the input records may already have changed.
u32 TSP_ConstructOutputTSByAddProg(u16 u16InProgIndex, u16 u16OutTSIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InProgIndex >= pstParamTS->u32InputProgramNumber ||
        u16OutTSIndex >= pstParamTS->u32OutputTSNumber) {
        BUILD_ERR("[%s:%d]Input Error,pstParamTS[%p],u16InProgIndex[%u],u16OutTSIndex[%u]\r\n",
                  static_cast<void *>(pstParamTS), u16InProgIndex, u16OutTSIndex);
        return TSP_ERR_PARAM;
    }
    u16 outProg = TSP_INDEX_NONE;
    u32 rc = TSP_GetOutputProgIndexBySrcProgIndex(u16InProgIndex, u16OutTSIndex, pstParamTS, &outProg);
    if (rc == 0) {
        BUILD_ERR("[%s:%d]u16InProgIndex[%u] already exists u16OutTSIndex[%u],u16OutProgIndex[%u]\r\n",
                  u16InProgIndex, u16OutTSIndex, outProg);
        return 0;
    }
    // TSP_ERR_NOT_EXIST is the answer wanted here: the program is not in this TS yet. Other codes
    // mean that the lookup itself failed.
    if (rc != TSP_ERR_NOT_EXIST) {
        BUILD_ERR("[%s:%d]TSP_GetOutputProgIndexBySrcProgIndex Error:enErrCode[%X],u16InProgIndex[%u],u16OutTSIndex[%u]\r\n",
                  rc, u16InProgIndex, u16OutTSIndex);
        return rc;
    }
    // Both checks must come before TSP_AddProg2OutputTS, which copies u16NewServiceID,
    // u16NewPMTPID and u16NewPCRPID as they stand.
    if ((rc = TSP_CheckServiceIDConflict(u16InProgIndex, u16OutTSIndex, pstParamTS)) != 0) {
        BUILD_ERR("[%s:%d]TSP_CheckServiceIDConflict Error:enErrCode[%X],u16InProgIndex[%u],u16OutTSIndex[%u]\r\n",
                  rc, u16InProgIndex, u16OutTSIndex);
        return rc;
    }
    if ((rc = TSP_CheckPIDConflictOfProg(u16InProgIndex, u16OutTSIndex, pstParamTS)) != 0) {
        BUILD_ERR("[%s:%d]TSP_CheckPIDConflictOfProg Error:enErrCode[%X],u16InProgIndex[%u],u16OutTSIndex[%u]\r\n",
                  rc, u16InProgIndex, u16OutTSIndex);
        return rc;
    }
    if ((rc = TSP_AddProg2OutputTS(u16InProgIndex, u16OutTSIndex, pstParamTS)) != 0) {
        BUILD_ERR("[%s:%d]TSP_AddProg2OutputTS Error:enErrCode[%X],u16InProgIndex[%u],u16OutTSIndex[%u]\r\n", rc,
                  u16InProgIndex, u16OutTSIndex);
        return rc;
    }
    return 0;
}

// Sets the program's u16NewServiceID: its own ID if the output TS does not use it, otherwise the
// lowest free one counted from 1, so 0 is not handed out as a replacement. With 1, 2 and 5 in use,
// a program with ID 5 gets 3, while one with ID 8 keeps 8.
u32 TSP_CheckServiceIDConflict(u16 u16InProgIndex, u16 u16OutTSIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InProgIndex >= pstParamTS->u32InputProgramNumber ||
        u16OutTSIndex >= pstParamTS->u32OutputTSNumber) {
        BUILD_ERR("[%s:%d]:Inpput error,pstParamTS[%p],u16InProgIndex[%u],u16OutTSIndex[%u]\r\n",
                  static_cast<void *>(pstParamTS), u16InProgIndex, u16OutTSIndex);
        return TSP_ERR_PARAM;
    }
    std::array<u32, TSP_SERVICE_ID_FLAG_WORDS> used{};
    const u32 rc = TSP_GetServiceIDUseflagOfOutputTS(u16OutTSIndex, pstParamTS, used.data());
    if (rc != 0) {
        log_printf("ERROR", "TSP",
                   "[%s:%d] [%s:%d]:TSP_GetServiceIDUseflagOfOutputTS error,enErrCode[%X],u16OutTSIndex[%u]\r\n\n",
                   __func__, __LINE__, __func__, __LINE__, rc, u16OutTSIndex);
        return rc;
    }
    // One bit per service ID: ID 70 is bit 6 of word 2, since 70 / 32 is 2 and 70 % 32 is 6.
    const auto marked = [&used](u32 s) { return ((used[s / 32] >> (s % 32)) & 1u) != 0; };
    InputProg_st &prog = pstParamTS->pInputProgram[u16InProgIndex];
    if (!marked(prog.u16ServiceID)) {
        prog.u16NewServiceID = prog.u16ServiceID;
        return 0;
    }
    // An output TS lists at most 299 programs: a free ID always exists.
    u32 n = 1;
    while (n <= 0xFFFF && marked(n)) ++n;
    // n has 32 bits so that it can step past 0xFFFF and end the search; a u16 would wrap to 0 and
    // keep looping on a full map.
    if (n > 0xFFFF) return TSP_ERR_ABNORMAL;
    prog.u16NewServiceID = static_cast<u16>(n);
    return 0;
}

// Picks output PIDs for everything the program carries: PMT, PCR, each ES with its ECMs, then the
// program's own ECMs. All of them share one table, so a number given to one is taken for the next,
// and a source PID named twice, such as a PCR carried in a video ES, gets the same output PID both
// times. The choices stay in the input records; the table goes away on return.
u32 TSP_CheckPIDConflictOfProg(u16 u16InProgIndex, u16 u16OutTSIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InProgIndex >= pstParamTS->u32InputProgramNumber) {
        BUILD_ERR("[%s:%d]Input Error,pstParamTS[%p],u16InProgIndex[%u]\r\n", static_cast<void *>(pstParamTS),
                  u16InProgIndex);
        return TSP_ERR_PARAM;
    }
    const auto table = NewUseTable();
    if (!table) return TSP_ERR_NO_MEMORY;
    // The table starts with what the output TS already carries, so the checks below see old and
    // new PIDs alike.
    u32 rc = TSP_GetPIDUseFlagOfOutputTS(u16OutTSIndex, pstParamTS, table.get());
    if (rc != 0) {
        BUILD_ERR("[%s:%d]TSP_GetPIDUseFlagOfOutputTS Error:enErrCode[%X],u16OutTSIndex[%u]\r\n", rc, u16OutTSIndex);
        return rc;
    }
    // The order matters: a stream checked earlier gets first choice of a number that two streams
    // want.
    if ((rc = TSP_CheckPMTPIDConflict(u16InProgIndex, pstParamTS, table.get())) != 0) {
        BUILD_ERR("[%s:%d]TSP_CheckPMTPIDConflict Error:enErrCode[%X],u16InProgIndex[%u]\r\n", rc, u16InProgIndex);
        return rc;
    }
    if ((rc = TSP_CheckPCRPIDConflict(u16InProgIndex, pstParamTS, table.get())) != 0) {
        BUILD_ERR("[%s:%d]TSP_CheckPCRPIDConflict Error:enErrCode[%X],u16InProgIndex[%u]\r\n", rc, u16InProgIndex);
        return rc;
    }
    IndexList_st es;
    if ((rc = TSP_GetInProgESPIDIndexList(u16InProgIndex, pstParamTS, &es)) != 0) {
        BUILD_ERR("[%s:%d]TSP_GetInProgESPIDIndexList Error:enErrCode[%X],u16InProgIndex[%u]\r\n", rc, u16InProgIndex);
        return rc;
    }
    for (u32 e = 0; e < es.u16IndexListNum; ++e) {
        const u16 ei = es.aru16Index[e];
        IndexList_st ecm;
        if ((rc = TSP_GetInPIDESECMPIDIndexList(ei, pstParamTS, &ecm)) != 0) {
            BUILD_ERR("[%s:%d]TSP_GetInPIDESECMPIDIndexList Error:enErrCode[%X],u16InProgIndex[%u],ES[%u][%u]\r\n", rc,
                      u16InProgIndex, e, ei);
            return rc;
        }
        // The ECMs of an ES are checked before the ES itself.
        for (u32 k = 0; k < ecm.u16IndexListNum; ++k) {
            if ((rc = TSP_CheckESECMPIDConflict(ecm.aru16Index[k], pstParamTS, table.get())) != 0) {
                BUILD_ERR("[%s:%d]TSP_CheckESECMPIDConflict Error:enErrCode[%X],u16InProgIndex[%u],ES[%u][%u],ECM[%u][%u]\r\n",
                          rc, u16InProgIndex, e, ei, k, ecm.aru16Index[k]);
                return rc;
            }
        }
        if ((rc = TSP_CheckESPIDConflict(ei, pstParamTS, table.get())) != 0) {
            BUILD_ERR("[%s:%d]TSP_CheckESPIDConflict Error:enErrCode[%X],u16InProgIndex[%u],ES[%u][%u]\r\n", rc,
                      u16InProgIndex, e, ei);
            return rc;
        }
    }
    // These ECMs hang on the program and not on an ES, so the loop above does not reach them.
    IndexList_st psecm;
    if ((rc = TSP_GetInProgPSECMPIDIndexList(u16InProgIndex, pstParamTS, &psecm)) != 0) {
        BUILD_ERR("[%s:%d]TSP_GetInProgPSECMPIDIndexList Error:enErrCode[%X],u16InProgIndex[%u]\r\n", rc,
                  u16InProgIndex);
        return rc;
    }
    for (u32 k = 0; k < psecm.u16IndexListNum; ++k) {
        if ((rc = TSP_CheckPSECMPIDConflict(psecm.aru16Index[k], pstParamTS, table.get())) != 0) {
            BUILD_ERR("[%s:%d]TSP_CheckPSECMPIDConflict Error:enErrCode[%X],u16InProgIndex[%u],ECM[%u][%u]\r\n", rc,
                      u16InProgIndex, k, psecm.aru16Index[k]);
            return rc;
        }
    }
    return 0;
}

// Picks the output PID for one source PID and notes it in the table. The source number is kept if
// it is free or already held by the same stream; a stream moved earlier gets its earlier number
// again; otherwise the first free number of the build range is taken. For example, when PID 256 of
// channel 3 meets a 256 from channel 1, it moves to a free number, and the next reference to 256
// of channel 3 finds that entry by its source.
u32 TSP_CheckPIDConflict(u8 u8PIDType, u16 u16Index, TSParam_st *pstParamTS, PIDUseInfo_st *arstOutputTSPIDUseInfo)
{
    if (pstParamTS == nullptr || arstOutputTSPIDUseInfo == nullptr) {
        BUILD_ERR("[%s:%d]Input Error,pstParamTS[%p],arstOutputTSPIDUseInfo[%p]\r\n", static_cast<void *>(pstParamTS),
                  static_cast<void *>(arstOutputTSPIDUseInfo));
        return TSP_ERR_PARAM;
    }
    TSParam_st &p = *pstParamTS;
    u16 pid = 0;
    u16 channel = 0;
    u16 *result = nullptr;
    // The role decides what u16Index means: for PMT and PCR it names an input program, for the
    // other roles an input PID record. The place for the result follows from the same choice.
    if (u8PIDType == PID_TYPE_PMT || u8PIDType == PID_TYPE_PCR) {
        if (u16Index >= p.u32InputProgramNumber) {
            BUILD_ERR("[%s:%d]Input Error,u16Index[%u]\r\n", u16Index);
            return TSP_ERR_PARAM;
        }
        InputProg_st &prog = p.pInputProgram[u16Index];
        pid = u8PIDType == PID_TYPE_PMT ? prog.u16PMTPID : prog.u16PCRPID;
        result = u8PIDType == PID_TYPE_PMT ? &prog.u16NewPMTPID : &prog.u16NewPCRPID;
        channel = prog.u16Channel;
    } else {
        if (u16Index >= p.u32InputPIDNumber) {
            BUILD_ERR("[%s:%d]Input Error,u8PIDType[%u],u16Index[%u]\r\n", u8PIDType, u16Index);
            return TSP_ERR_PARAM;
        }
        InputPID_st &rec = p.pInputPID[u16Index];
        pid = rec.u16PID;
        result = &rec.u16NewPID;
        channel = rec.u16Channel;
    }
    // No PCR (8191, or what an older deletion left) is never entered or moved.
    if (u8PIDType == PID_TYPE_PCR && pid >= TSP_PID_MAX) {
        *result = TSP_PID_MAX;
        return 0;
    }
    // The PID is used as an index into the table below, so larger values have to stop here. A PCR
    // with such a value has already returned above.
    if (pid > TSP_PID_MAX) {
        BUILD_ERR("[%s:%d]Input Error,u8PIDType[%u],u16Index[%u],PID[%u]\r\n", u8PIDType, u16Index, pid);
        return TSP_ERR_PARAM;
    }
    const u8 slot = Status_GetSlotID();
    PIDUseInfo_st &e = arstOutputTSPIDUseInfo[pid];
    // The number is free in this TS, so the stream keeps it. Entering it at once makes the next
    // check see it as taken.
    if (e.u8UseFlag == 0) {
        *result = pid;
        EnterUse(e, u8PIDType, channel, pid, pid);
        return 0;
    }
    // EMMs of one channel under different CA systems share their PID, but
    // only when it is the same stream.
    if (u8PIDType == PID_TYPE_EMM && e.u8PIDType == PID_TYPE_EMM && e.u16SrcChannel == channel &&
        e.u16SrcPID == pid)
        return 0;
    // The number is in use, but by this very stream at its own number, for instance a PCR PID that
    // is checked again as an ES. It is shared instead of moved.
    if (e.u16OutPID == pid && e.u16SrcPID == pid && e.u8Slot == slot && e.u16SrcChannel == channel) {
        *result = pid;
        return 0;
    }
    // Looks for the stream under another number. If 256 of channel 3 was moved to 300, entry 300
    // holds source PID 256 and channel 3, so this reference becomes 300 too. Without this search
    // one stream would end up with two output PIDs.
    for (u32 i = 0; i <= TSP_BUILD_LAST_PID; ++i) {
        const PIDUseInfo_st &u = arstOutputTSPIDUseInfo[i];
        if (u.u8UseFlag != 0 && u.u16SrcPID == pid && u.u16SrcChannel == channel) {
            *result = static_cast<u16>(i);
            return 0;
        }
    }
    // Another stream owns the number, so the lowest free PID of the build range is taken. The
    // entry keeps the source PID, which is what lets the search above find it next time.
    for (u32 i = TSP_BUILD_FIRST_PID; i <= TSP_BUILD_LAST_PID; ++i) {
        PIDUseInfo_st &u = arstOutputTSPIDUseInfo[i];
        if (u.u8UseFlag == 0) {
            *result = static_cast<u16>(i);
            EnterUse(u, u8PIDType, channel, pid, static_cast<u16>(i));
            return 0;
        }
    }
    // The range is full. The New field is not written then and still holds its former value, so
    // callers must stop on this error.
    BUILD_ERR("[%s:%d]No free PID\r\n");
    return TSP_ERR_ABNORMAL;
}

namespace {

// The role wrappers: argument check, fixed role, one failure line.
u32 CheckRole(const char *func, const char *indexName, bool program, u8 role, u16 index, TSParam_st *p,
              PIDUseInfo_st *table)
{
    // program has to agree with role: true for PMT and PCR, whose index names an input program,
    // false for roles that index the input PIDs. It selects the count the index is tested against.
    // func and indexName make the log line name the wrapper that was called.
    if (BadWrapper(p, table, index, program)) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,pstParamTS[%p],%s[%u],arstOutputTSPIDUseInfo[%p]\r\n", func,
                   __LINE__, static_cast<void *>(p), indexName, index, static_cast<void *>(table));
        return TSP_ERR_PARAM;
    }
    const u32 rc = TSP_CheckPIDConflict(role, index, p, table);
    if (rc != 0)
        log_printf("ERROR", "TSP", "[%s:%d]TSP_CheckPIDConflict Error:enErrCode[%X]\r\n", func, __LINE__, rc);
    return rc;
}

} // namespace

// Leaves the chosen number in the program's u16NewPMTPID; a PMT has no input PID record to update.
u32 TSP_CheckPMTPIDConflict(u16 u16InProgIndex, TSParam_st *pstParamTS, PIDUseInfo_st *arstOutputTSPIDUseInfo)
{
    return CheckRole(__func__, "u16InProgIndex", true, PID_TYPE_PMT, u16InProgIndex, pstParamTS,
                     arstOutputTSPIDUseInfo);
}

// Besides the program's u16NewPCRPID, this updates the PID record that carries the PCR. The output
// program takes its PCR PID from the first and the output PCR record takes its PID from the
// second, so the two have to match.
u32 TSP_CheckPCRPIDConflict(u16 u16InProgIndex, TSParam_st *pstParamTS, PIDUseInfo_st *arstOutputTSPIDUseInfo)
{
    const u32 rc = CheckRole(__func__, "u16InProgIndex", true, PID_TYPE_PCR, u16InProgIndex, pstParamTS,
                             arstOutputTSPIDUseInfo);
    if (rc != 0) return rc;
    const InputProg_st &prog = std::as_const(pstParamTS->pInputProgram)[u16InProgIndex];
    // An index outside the table, such as TSP_INDEX_NONE, means there is no PID record to update.
    if (prog.u16PCRIndex < pstParamTS->u32InputPIDNumber)
        pstParamTS->pInputPID[prog.u16PCRIndex].u16NewPID = prog.u16NewPCRPID;
    return 0;
}

// The index names an input PID record, and the choice goes into its u16NewPID, from where FillPID
// copies it into the output record.
u32 TSP_CheckESPIDConflict(u16 u16InESIndex, TSParam_st *pstParamTS, PIDUseInfo_st *arstOutputTSPIDUseInfo)
{
    return CheckRole(__func__, "u16InESIndex", false, PID_TYPE_ES, u16InESIndex, pstParamTS, arstOutputTSPIDUseInfo);
}

// For ECMs that belong to one ES; TSP_CheckPIDConflictOfProg calls it for each of them before it
// checks the ES.
u32 TSP_CheckESECMPIDConflict(u16 u16InECMIndex, TSParam_st *pstParamTS, PIDUseInfo_st *arstOutputTSPIDUseInfo)
{
    return CheckRole(__func__, "u16InECMIndex", false, PID_TYPE_ESECM, u16InECMIndex, pstParamTS,
                     arstOutputTSPIDUseInfo);
}

// For ECMs that belong to the whole program.
u32 TSP_CheckPSECMPIDConflict(u16 u16InECMIndex, TSParam_st *pstParamTS, PIDUseInfo_st *arstOutputTSPIDUseInfo)
{
    return CheckRole(__func__, "u16InECMIndex", false, PID_TYPE_PSECM, u16InECMIndex, pstParamTS,
                     arstOutputTSPIDUseInfo);
}

// TSP_ConstructOutputTSByAddPID does not come through here: it calls TSP_CheckPIDConflict itself
// with the role it was given.
u32 TSP_CheckEMMPIDConflict(u16 u16InEMMIndex, TSParam_st *pstParamTS, PIDUseInfo_st *arstOutputTSPIDUseInfo)
{
    return CheckRole(__func__, "u16InEMMIndex", false, PID_TYPE_EMM, u16InEMMIndex, pstParamTS,
                     arstOutputTSPIDUseInfo);
}

u32 TSP_CheckOtherPIDConflict(u16 u16InOtherPIDIndex, TSParam_st *pstParamTS, PIDUseInfo_st *arstOutputTSPIDUseInfo)
{
    return CheckRole(__func__, "u16InOhterPIDIndex", false, PID_TYPE_OTHER, u16InOtherPIDIndex, pstParamTS,
                     arstOutputTSPIDUseInfo);
}

// Builds the output record of a program with all its PID records and links it to the TS as the
// last step. Until then no list of the TS leads to it, so a failure can be undone by freeing the
// records. The New fields of the input records must have been set by the checks for this TS.
u32 TSP_AddProg2OutputTS(u16 u16InProgIndex, u16 u16OutTSIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InProgIndex >= pstParamTS->u32InputProgramNumber ||
        u16OutTSIndex >= pstParamTS->u32OutputTSNumber) {
        BUILD_ERR("[%s:%d]Input Error,pstParamTS[%p],u16InProgIndex[%u],u16OutTSIndex[%u]\r\n",
                  static_cast<void *>(pstParamTS), u16InProgIndex, u16OutTSIndex);
        return TSP_ERR_PARAM;
    }
    TSParam_st &p = *pstParamTS;
    IndexList_st slot;
    u32 rc = TSP_GetUnusedOutputProgIndexList(&slot, pstParamTS, 1);
    if (rc != 0) {
        BUILD_ERR("[%s:%d]TSP_GetUnusedOutputProgIndexList Error:enErrCode[%X]\r\n", rc);
        return rc;
    }
    const u16 op = slot.aru16Index[0];
    const InputProg_st &in = std::as_const(p.pInputProgram)[u16InProgIndex];
    const OutputTS_st &ts = std::as_const(p.pOutputTS)[u16OutTSIndex];
    OutputProg_st &o = p.pOutputProgram[op];
    Zero(o);
    o.u32Version = TSP_GetStructVersion();
    o.u8Valid = 1;
    o.u8SourceSlotID = Status_GetSlotID();
    o.u8OutSlot = o.u8SourceSlotID;
    o.u16SourceChannelID = in.u16Channel;
    u32 port = 0, channelInPort = 0;
    // This lookup reports success with 1, unlike the functions here that return 0. If it fails,
    // both port and channel are stored as 0, so a half-set pair is not kept.
    if (_web_GetInPortAndChannelByRealChannel(in.u16Channel, &port, &channelInPort) != 1) port = channelInPort = 0;
    o.u8InPort = static_cast<u8>(port);
    o.u16InPortChannel = static_cast<u16>(channelInPort);
    o.u16ChannelID = ts.u16Channel;
    o.u16TSIndex = u16OutTSIndex;
    o.u16Index = op;
    o.u16ProgramID = u16InProgIndex;
    // Index 0 is a real record, so after the wipe the links must be set to TSP_INDEX_NONE;
    // otherwise an empty list would appear to start at record 0.
    o.u16NextIndex = o.u16FirstPSECMIndex = o.u16PCRIndex = o.u16FirstESIndex = TSP_INDEX_NONE;
    o.u16SrcServiceID = in.u16ServiceID;
    // What an older deletion left as the PCR is "no PCR" here.
    o.u16SrcPCRPID = std::min<u16>(in.u16PCRPID, TSP_PID_MAX);
    o.u16SrcPMTPID = in.u16PMTPID;
    // The Src fields keep the numbers of the input, and these take the ones picked by the checks.
    // Both are equal when nothing had to move.
    o.u16ServiceID = in.u16NewServiceID;
    o.u16PCRPID = std::min<u16>(in.u16NewPCRPID, TSP_PID_MAX);
    o.u16PMTPID = in.u16NewPMTPID;
    o.u8ServiceNameLen = std::min<u8>(in.u8ServiceNameLen, TSP_NAME_LEN);
    o.u8ProviderNameLen = std::min<u8>(in.u8ProviderNameLen, TSP_NAME_LEN);
    std::memcpy(o.arServiceName, in.arServiceName, TSP_NAME_LEN);
    std::memcpy(o.arProviderName, in.arProviderName, TSP_NAME_LEN);
    o.u8ServiceType = in.u8ServiceType;
    o.u8RunningStatus = in.u8RunningStatus;
    o.u8FreeCAMode = in.u8FreeCAMode;
    o.u8EITScheduleFlag = in.u8EITScheduleFlag;
    o.u8EITPFFlag = in.u8EITPFFlag;
    o.u8PMTVersion = in.u8PMTVersion;
    o.u8PMTChangeFlag = 0;
    // A longer value is cut to what the 10-bit field can express, so 1500 becomes 1023.
    o.u16ProgramInfoLength = std::min<u16>(in.u16ProgramInfoLength, PROGRAM_INFO_MAX);
    o.u16SDTInfoLength = std::min<u16>(in.u16SDTInfoLength, TSP_DESC_FIELD_LEN);
    std::memcpy(o.aru8SDTInfo, in.aru8SDTInfo, TSP_DESC_FIELD_LEN);
    o.u16ProgTSID = in.u16ProgTSID;
    o.u16ProgOrgNetworkID = in.u16ProgOrgNetworkID;
    o.u8VCTTableID = in.u8VCTTableID;
    o.u16MajorChannel = in.u16MajorChannel;
    o.u16MinorChannel = in.u16MinorChannel;
    o.u32CarrierFrequency = in.u32CarrierFrequency;
    o.u16ChannelTSID = in.u16ChannelTSID;
    o.u16SourceID = in.u16SourceID;
    o.u8ModulationMode = in.u8ModulationMode;
    o.u8VCTFlags = in.u8VCTFlags;
    o.u16SDTInfoDescriptorIndex = TSP_INDEX_NONE;
    o.u16ProgramInfoDescriptorIndex = TSP_INDEX_NONE;
    // Program info that fits the record's own field is copied in place. Anything longer lives in a
    // descriptor record, which is added further down once the PIDs are in.
    const bool longInfo = o.u16ProgramInfoLength > TSP_DESC_FIELD_LEN;
    const u16 inDesc = in.u16ProgramInfoDescriptorIndex;
    if (!longInfo) std::memcpy(o.aru8ProgramInfo, in.aru8ProgramInfo, TSP_DESC_FIELD_LEN);

    // The record has been valid since u8Valid was set, so the error exits from here on go through
    // fail. A plain return would leave the slot and its PID records taken with no list leading to
    // them.
    const auto fail = [&](u32 code) {
        FreeUnlinkedProgram(pstParamTS, u16OutTSIndex, op);
        return code;
    };
    // A program without a PCR record skips this, and its u16PCRIndex stays TSP_INDEX_NONE.
    if (in.u16PCRIndex < p.u32InputPIDNumber) {
        if ((rc = TSP_AddPID2OutputProg(PID_TYPE_PCR, in.u16PCRIndex, op, pstParamTS)) != 0) {
            BUILD_ERR("[%s:%d]TSP_AddPID2OutputProg Error:enErrCode[%X],PCR[%u],u16OutProgIndex[%u]\r\n", rc,
                      in.u16PCRIndex, op);
            return fail(rc);
        }
    }
    IndexList_st list;
    if ((rc = TSP_GetInProgESPIDIndexList(u16InProgIndex, pstParamTS, &list)) != 0) {
        BUILD_ERR("[%s:%d]TSP_GetInProgESPIDIndexList Error:enErrCode[%X],u16InProgIndex[%u]\r\n", rc, u16InProgIndex);
        return fail(rc);
    }
    // Each call appends at the end, so the output list keeps the order of the input list. The call
    // also adds the ECMs of the ES.
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        if ((rc = TSP_AddPID2OutputProg(PID_TYPE_ES, list.aru16Index[k], op, pstParamTS)) != 0) {
            BUILD_ERR("[%s:%d]TSP_AddPID2OutputProg Error:enErrCode[%X],ES[%u][%u],u16OutProgIndex[%u]\r\n", rc, k,
                      list.aru16Index[k], op);
            return fail(rc);
        }
    }
    // The same list is filled again; the ES indexes are no longer needed here.
    if ((rc = TSP_GetInProgPSECMPIDIndexList(u16InProgIndex, pstParamTS, &list)) != 0) {
        BUILD_ERR("[%s:%d]TSP_GetInProgPSECMPIDIndexList Error:enErrCode[%X],u16InProgIndex[%u]\r\n", rc,
                  u16InProgIndex);
        return fail(rc);
    }
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        if ((rc = TSP_AddPID2OutputProg(PID_TYPE_PSECM, list.aru16Index[k], op, pstParamTS)) != 0) {
            BUILD_ERR("[%s:%d]TSP_AddPID2OutputProg Error:enErrCode[%X],PSECM[%u][%u],u16OutProgIndex[%u]\r\n", rc, k,
                      list.aru16Index[k], op);
            return fail(rc);
        }
    }
    if (longInfo) {
        // A lost long loop does not stop the build; the program has none then.
        if ((rc = TSP_AddDesc2OutputTS(inDesc, op, pstParamTS)) != 0) {
            BUILD_ERR("[%s:%d]TSP_AddDesc2OutputTS Error:enErrCode[%x], u16InDescIndex[%u]\r\n", rc, inDesc);
            p.pOutputProgram[op].u16ProgramInfoDescriptorIndex = TSP_INDEX_NONE;
        }
    }
    u16 last = TSP_INDEX_NONE;
    if ((rc = TSP_GetOutTSLastProgIndex(u16OutTSIndex, pstParamTS, &last)) != 0) {
        BUILD_ERR("[%s:%d]TSP_GetOutTSLastProgIndex Error:enErrCode[%X],u16OutTSIndex[%u]\r\n", rc, u16OutTSIndex);
        return fail(rc);
    }
    // The new record is not linked yet, so finding it at the end means the list is broken. Linking
    // it would make the record point to itself, and a walk along the list would not end.
    if (last == op) {
        BUILD_ERR("[%s:%d]TSP_GetOutTSLastProgIndex Error:enErrCode[%X],u16OutTSIndex[%u]\r\n", TSP_ERR_ABNORMAL,
                  u16OutTSIndex);
        return fail(TSP_ERR_ABNORMAL);
    }
    // Linking comes last, so the list of the TS takes up the program once its records are
    // complete. An empty list sets the count to 1, otherwise the program goes behind the last one.
    OutputTS_st &t = p.pOutputTS[u16OutTSIndex];
    if (last == TSP_INDEX_NONE) {
        t.u16FirstProgIndex = op;
        t.u16ProgramNum = 1;
    } else {
        p.pOutputProgram[last].u16NextIndex = op;
        ++t.u16ProgramNum;
    }
    return 0;
}

// Makes the output record for one PID of a program: PCR, ES or program ECM. The program record
// must already hold its channel and TS index, because they are copied from there. If an ECM of an
// ES fails, the ES stays linked, and the caller has to free the whole program, as
// TSP_AddProg2OutputTS does.
u32 TSP_AddPID2OutputProg(u8 u8PIDType, u16 u16InPIDIndex, u16 u16OutProgIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InPIDIndex >= pstParamTS->u32InputPIDNumber ||
        u16OutProgIndex >= pstParamTS->u32OutputProgramNumber) {
        BUILD_ERR("[%s:%d]Input Error,pstParamTS[%p],u16InPIDIndex[%u],u16OutProgIndex[%u]\r\n",
                  static_cast<void *>(pstParamTS), u16InPIDIndex, u16OutProgIndex);
        return TSP_ERR_PARAM;
    }
    // ECMs of an ES go through TSP_AddPID2OutputPID, and EMM and other PIDs through
    // TSP_AddPID2OutputTS.
    if (u8PIDType != PID_TYPE_PCR && u8PIDType != PID_TYPE_ES && u8PIDType != PID_TYPE_PSECM) {
        BUILD_ERR("[%s:%d]Input Error,u8PIDType[%u]\r\n", u8PIDType);
        return TSP_ERR_PARAM;
    }
    TSParam_st &p = *pstParamTS;
    u16 np = 0;
    u32 rc = TakePIDSlot(pstParamTS, &np);
    if (rc != 0) return rc;
    const InputPID_st &in = std::as_const(p.pInputPID)[u16InPIDIndex];
    OutputProg_st &prog = p.pOutputProgram[u16OutProgIndex];
    OutputPID_st &o = p.pOutputPID[np];
    FillPID(o, np, in, u16InPIDIndex, u8PIDType);
    o.u16ChannelID = prog.u16ChannelID;
    // FreeUnlinkedProgram finds the records of a failed build by these two parent fields, so they
    // are set before anything below can fail.
    o.u32TSIndex = prog.u16TSIndex;
    o.u32ProgIndex = u16OutProgIndex;
    // This is the index of the input program, while u32ProgIndex above is that of the output
    // program.
    o.u16ProgramID = in.u16ProgIndex;
    o.u8FilterFlag = in.u8FilterFlag;

    // The PCR record is in neither list; the program refers to it by u16PCRIndex alone. That is
    // why it returns before the linking.
    if (u8PIDType == PID_TYPE_PCR) {
        prog.u16PCRIndex = np;
        return 0;
    }
    u16 last = TSP_INDEX_NONE;
    if (u8PIDType == PID_TYPE_ES) {
        rc = TSP_GetOutProgLastESPIDIndex(u16OutProgIndex, pstParamTS, &last);
        // LinkPID gets the count and the first index by reference and updates them in the program
        // record. It runs only if the end of the list was found.
        if (rc == 0) rc = LinkPID(pstParamTS, prog.u16ESNumber, prog.u16FirstESIndex, last, np);
        if (rc != 0)
            BUILD_ERR("[%s:%d]TSP_GetOutProgLastESPIDIndex Error:enErrCode[%X],u16OutProgIndex[%u]\r\n", rc,
                      u16OutProgIndex);
    } else {
        rc = TSP_GetOutProgLastPSECMPIDIndex(u16OutProgIndex, pstParamTS, &last);
        if (rc == 0) rc = LinkPID(pstParamTS, prog.u16PSECMPIDNumber, prog.u16FirstPSECMIndex, last, np);
        if (rc != 0)
            BUILD_ERR("[%s:%d]TSP_GetOutProgLastPSECMPIDIndex Error:enErrCode[%X],u16OutProgIndex[%u]\r\n", rc,
                      u16OutProgIndex);
    }
    if (rc != 0) {
        Zero(p.pOutputPID[np]);  // in no list: nobody else would free it
        return rc;
    }
    // Only an ES has ECMs of its own to bring along.
    if (u8PIDType != PID_TYPE_ES) return 0;
    IndexList_st ecm;
    // The ES is already linked here, and np serves as the parent of its ECMs.
    if ((rc = TSP_GetInPIDESECMPIDIndexList(u16InPIDIndex, pstParamTS, &ecm)) != 0) {
        BUILD_ERR("[%s:%d]TSP_GetInPIDESECMPIDIndexList Error:enErrCode[%X],u16InPIDIndex[%u]\r\n", rc,
                  u16InPIDIndex);
        return rc;
    }
    for (u32 k = 0; k < ecm.u16IndexListNum; ++k) {
        if ((rc = TSP_AddPID2OutputPID(ecm.aru16Index[k], np, pstParamTS)) != 0) {
            BUILD_ERR("[%s:%d]TSP_AddPID2OutputPID Error:enErrCode[%X],ES[%u][%u],u16OutPIDIndex[%u]\r\n", rc, k,
                      ecm.aru16Index[k], np);
            return rc;
        }
    }
    return 0;
}

// Adds one ECM below an output ES, in a list that starts in the ES record. Channel, TS and program
// are copied from the ES, which must therefore be filled first; they also let FreeUnlinkedProgram
// find the ECM.
u32 TSP_AddPID2OutputPID(u16 u16InPIDIndex, u16 u16OutPIDIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InPIDIndex >= pstParamTS->u32InputPIDNumber ||
        u16OutPIDIndex >= pstParamTS->u32OutputPIDNumber) {
        BUILD_ERR("[%s:%d]Input Error,pstParamTS[%p],u16InPIDIndex[%u],u16OutPIDIndex[%u]\r\n",
                  static_cast<void *>(pstParamTS), u16InPIDIndex, u16OutPIDIndex);
        return TSP_ERR_PARAM;
    }
    TSParam_st &p = *pstParamTS;
    u16 np = 0;
    u32 rc = TakePIDSlot(pstParamTS, &np);
    if (rc != 0) return rc;
    const InputPID_st &in = std::as_const(p.pInputPID)[u16InPIDIndex];
    OutputPID_st &es = p.pOutputPID[u16OutPIDIndex];
    OutputPID_st &o = p.pOutputPID[np];
    FillPID(o, np, in, u16InPIDIndex, PID_TYPE_ESECM);
    o.u16ChannelID = es.u16ChannelID;
    o.u32TSIndex = es.u32TSIndex;
    o.u32ProgIndex = es.u32ProgIndex;
    o.u16ProgramID = in.u16ProgIndex;
    // The way back from the ECM to its ES; the ES reaches it through u16FirstESECMIndex and the
    // next indexes.
    o.u16ParentPIDIndex = u16OutPIDIndex;
    u16 last = TSP_INDEX_NONE;
    rc = TSP_GetOutPIDLastESECMPIDIndex(u16OutPIDIndex, pstParamTS, &last);
    if (rc == 0) rc = LinkPID(pstParamTS, es.u16ESECMPIDNumber, es.u16FirstESECMIndex, last, np);
    if (rc != 0) {
        BUILD_ERR("[%s:%d]TSP_GetOutPIDLastESECMPIDIndex Error:enErrCode[%X],u16OutPIDIndex[%u]\r\n", rc,
                  u16OutPIDIndex);
        // The record did not get into the list, so it is given back before returning.
        Zero(p.pOutputPID[np]);
        return rc;
    }
    return 0;
}

// Adds an EMM or other PID directly to a TS, with no program as parent. u16NewPID must already be
// chosen, as TSP_ConstructOutputTSByAddPID does before calling this.
u32 TSP_AddPID2OutputTS(u8 u8PIDType, u16 u16InPIDIndex, u16 u16OutTSIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InPIDIndex >= pstParamTS->u32InputPIDNumber ||
        u16OutTSIndex >= pstParamTS->u32OutputTSNumber) {
        BUILD_ERR("[%s:%d]Input Error,pstParamTS[%p],u16InPIDIndex[%u],u16OutTSIndex[%u]\r\n",
                  static_cast<void *>(pstParamTS), u16InPIDIndex, u16OutTSIndex);
        return TSP_ERR_PARAM;
    }
    if (u8PIDType != PID_TYPE_EMM && u8PIDType != PID_TYPE_OTHER) {
        BUILD_ERR("[%s:%d]Input Error,u8PIDType[%u]\r\n", u8PIDType);
        return TSP_ERR_PARAM;
    }
    TSParam_st &p = *pstParamTS;
    u16 np = 0;
    u32 rc = TakePIDSlot(pstParamTS, &np);
    if (rc != 0) return rc;
    const InputPID_st &in = std::as_const(p.pInputPID)[u16InPIDIndex];
    OutputTS_st &ts = p.pOutputTS[u16OutTSIndex];
    OutputPID_st &o = p.pOutputPID[np];
    FillPID(o, np, in, u16InPIDIndex, u8PIDType);
    o.u16ChannelID = ts.u16Channel;
    o.u32TSIndex = u16OutTSIndex;
    // Both parent fields are set to none, since 0 would name a real program.
    o.u32ProgIndex = TSP_INDEX32_NONE;
    o.u16ProgramID = TSP_INDEX_NONE;
    u16 last = TSP_INDEX_NONE;
    // EMM and other PIDs have separate lists and counts in the TS record, so the role decides
    // which one is extended.
    if (u8PIDType == PID_TYPE_EMM) {
        rc = TSP_GetOutTSLastEMMPIDIndex(u16OutTSIndex, pstParamTS, &last);
        if (rc == 0) rc = LinkPID(pstParamTS, ts.u16EMMPIDNumber, ts.u16FirstEMMPIDIndex, last, np);
        if (rc != 0)
            BUILD_ERR("[%s:%d]TSP_GetOutTSLastEMMPIDIndex Error:enErrCode[%X],u16OutTSIndex[%u]\r\n", rc,
                      u16OutTSIndex);
    } else {
        rc = TSP_GetOutTSLastOtherPIDIndex(u16OutTSIndex, pstParamTS, &last);
        if (rc == 0) rc = LinkPID(pstParamTS, ts.u16OtherPIDNum, ts.u16FirstOtherPIDIndex, last, np);
        if (rc != 0)
            BUILD_ERR("[%s:%d]TSP_GetOutTSLastOtherPIDIndex Error:enErrCode[%X],u16OutTSIndex[%u]\r\n", rc,
                      u16OutTSIndex);
    }
    if (rc != 0) {
        // Frees the unlinked record, so a failed call leaves no slot taken.
        Zero(p.pOutputPID[np]);
        return rc;
    }
    return 0;
}

// Routes one PID that belongs to no program: collect the PIDs in use, pick a number, then add the
// record. If the last step fails, the TS keeps its former contents, though the input record keeps
// the number picked.
u32 TSP_ConstructOutputTSByAddPID(u8 u8PIDType, u16 u16InPIDIndex, u16 u16OutTSIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InPIDIndex >= pstParamTS->u32InputPIDNumber ||
        u16OutTSIndex >= pstParamTS->u32OutputTSNumber) {
        BUILD_ERR("[%s:%d]Input Error,pstParamTS[%p],u16InPIDIndex[%u],u16OutTSIndex[%u]\r\n",
                  static_cast<void *>(pstParamTS), u16InPIDIndex, u16OutTSIndex);
        return TSP_ERR_PARAM;
    }
    const auto table = NewUseTable();
    if (!table) return TSP_ERR_NO_MEMORY;
    u32 rc = TSP_GetPIDUseFlagOfOutputTS(u16OutTSIndex, pstParamTS, table.get());
    if (rc != 0) {
        BUILD_ERR("[%s:%d]TSP_GetPIDUseFlagOfOutputTS Error:enErrCode[%X],u16OutTSIndex[%u]\r\n", rc, u16OutTSIndex);
        return rc;
    }
    // The choice lands in the input record's u16NewPID, which the add step below copies, so the
    // two calls must stay in this order.
    if ((rc = TSP_CheckPIDConflict(u8PIDType, u16InPIDIndex, pstParamTS, table.get())) != 0) {
        BUILD_ERR("[%s:%d]TSP_CheckPIDConflict Error:enErrCode[%X],u8PIDType[%u],u16InPIDIndex[%u],u16OutTSIndex[%u]\r\n",
                  rc, u8PIDType, u16InPIDIndex, u16OutTSIndex);
        return rc;
    }
    if ((rc = TSP_AddPID2OutputTS(u8PIDType, u16InPIDIndex, u16OutTSIndex, pstParamTS)) != 0) {
        BUILD_ERR("[%s:%d]TSP_AddPID2OutputTS Error:enErrCode[%X],u8PIDType[%u],u16InPIDIndex[%u],u16OutTSIndex[%u]\r\n",
                  rc, u8PIDType, u16InPIDIndex, u16OutTSIndex);
        return rc;
    }
    return 0;
}

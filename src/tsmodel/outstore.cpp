/*
 * Owns the output side of the TS model: it sizes, fills, walks and copies the arrays of TS,
 * program, PID, table and descriptor records. Records are chained by index, with the head in the
 * parent record, and the walkers turn such a chain into an index list. Two stores exist, the live
 * one and a working copy: TSP_InitOutputTempTSInfo sizes and clears the copy,
 * TSP_CopyOutputTempTSInfo fills it from the live store, and TSP_CopyOutputTSInfo applies it back,
 * those three under the model lock. A separate map holds channel settings while a channel has no
 * TS record.
 */
#include "tsmodel/outstore.h"

#include "board/resource.h"
#include "core/log.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

namespace {

// fmt must be a string literal, because the prefix is joined to it by literal concatenation.
// __VA_OPT__ drops the comma when a call has no further arguments, so OUT_LOG("ERROR", "text")
// still compiles.
#define OUT_LOG(level, fmt, ...) log_printf(level, "TSP", "[%s:%d] " fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// PID records hold 32-bit indexes while lists hold 16-bit ones. The unset value 0xFFFFFFFF becomes
// 0xFFFF, but 0x10005 would become 5, which is why WalkPIDs can also test the full value.
u16 Low(u32 v) { return static_cast<u16>(v & 0xFFFF); }

// One walk of a program or PID list, in the receiver's rules: a PID list
// requires its type; own indexes above 0xFFFE are out of range.
struct WalkRule {
    // Word for the owner in log messages, such as "TS" or "Program"; it has no effect on the walk.
    const char *parent;
    u8 type;
    // When false, an own index above 0xFFFE is accepted and its low 16 bits are listed. Only the
    // PSECM list runs this way, so its readers can meet an entry that is no valid slot.
    bool ownIndexCheck;
};

// Follows u16NextIndex from head until a link falls outside the array. count decides only whether
// there is a list at all: a chain of 2 under a count of 3 gives 2 entries, an INFO line and return
// 0. An error return leaves the entries gathered so far in l, so callers must test the result
// before using the list.
u32 WalkPrograms(const char *func, u16 owner, u16 count, u16 head, TSParam_st *p, IndexList_st *l)
{
    l->u16IndexListNum = 0;
    if (count == 0) return 0;
    const u32 slots = p->u32OutputProgramNumber.load();
    // A non-zero count with a head outside the array is an error here, whereas WalkPIDs treats the
    // same state as an empty chain and only logs the difference in counts.
    if (head >= slots) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOutTSProgIndexList TS[%u] ProgramListOffset out of range\n", func,
                   __LINE__, owner);
        return TSP_OUT_ERR_RANGE;
    }
    const TSParam_st &c = *p;
    for (u32 i = head; i < slots;) {
        const OutputProg_st &r = c.pOutputProgram[i];
        if (r.u8Valid != 1) {
            log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOutTSProgIndexList TS[%u] ProgramOffset[%u] Valid[%u] error\n",
                       func, __LINE__, owner, i, r.u8Valid);
            return TSP_OUT_ERR_PARAM;
        }
        // This bound protects aru16Index and also ends a chain that loops back on itself, which
        // would otherwise never leave the array range.
        if (l->u16IndexListNum >= TSP_INDEX_LIST_MAX) {
            log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOutTSProgIndexList TS[%u] IndexListNum[%u] out or range\n",
                       func, __LINE__, owner, l->u16IndexListNum);
            return TSP_OUT_ERR_RANGE;
        }
        // The record's own u16Index is listed, not the slot i it was found in. The two agree only
        // when whoever filled the record set u16Index to its slot, so a reader should check the
        // range again before indexing with it.
        l->aru16Index[l->u16IndexListNum++] = r.u16Index;
        i = r.u16NextIndex;
    }
    if (l->u16IndexListNum != count)
        log_printf("INFO", "TSP", "[%s:%d] TSP_GetOutTSProgIndexList TS[%u] ProgramNum[%u] IndexListNum[%u] not the same\n",
                   func, __LINE__, owner, count, l->u16IndexListNum);
    return 0;
}

// Same walk for the PID array, shared by the ES, EMM, other, PSECM and ESECM lists. A record of
// another type ends it with an error, so a chain that strays into a different list is caught at
// its first foreign record.
u32 WalkPIDs(const char *func, const WalkRule &rule, u16 owner, u16 count, u16 head, TSParam_st *p, IndexList_st *l)
{
    l->u16IndexListNum = 0;
    if (count == 0) return 0;
    const u32 slots = p->u32OutputPIDNumber.load();
    const TSParam_st &c = *p;
    for (u32 i = head; i < slots;) {
        const OutputPID_st &r = c.pOutputPID[i];
        if (r.u8Valid != 1 || r.u8PIDType != rule.type) {
            log_printf("ERROR", "TSP", "[%s:%d] %s[%u] PIDOffset[%u] Valid[%u] PIDType[%u] error\n", func, __LINE__,
                       rule.parent, owner, i, r.u8Valid, r.u8PIDType);
            return TSP_OUT_ERR_PARAM;
        }
        if (l->u16IndexListNum >= TSP_INDEX_LIST_MAX) {
            log_printf("ERROR", "TSP", "[%s:%d] %s[%u] IndexListNum[%u] out or range\n", func, __LINE__, rule.parent,
                       owner, l->u16IndexListNum);
            return TSP_OUT_ERR_RANGE;
        }
        l->aru16Index[l->u16IndexListNum++] = Low(r.u32Index);
        // The entry has already been appended when this test fails, so the failing index is
        // counted in l. The error code is what tells the caller to drop the list.
        if (rule.ownIndexCheck && r.u32Index > 0xFFFE) {
            log_printf("ERROR", "TSP", "[%s:%d] %s[%u] PIDIndex[%u] out of range\n", func, __LINE__, rule.parent, owner,
                       r.u32Index);
            return TSP_OUT_ERR_RANGE;
        }
        // The end marker 0xFFFFFFFF turns into 0xFFFF here and ends the loop while the array has
        // no more than 0xFFFF slots.
        i = Low(r.u32NextIndex);
    }
    if (l->u16IndexListNum != count)
        log_printf("INFO", "TSP", "[%s:%d] %s[%u] PIDNum[%u] IndexListNum[%u] not the same\n", func, __LINE__,
                   rule.parent, owner, count, l->u16IndexListNum);
    return 0;
}

// True means the arguments were refused and logged. The slot count is worked out by the caller
// before this null test runs, which is why TSCount and its siblings must accept a null store.
bool BadArgs(const char *func, TSParam_st *p, u32 index, u32 slots, const void *out)
{
    if (p != nullptr && out != nullptr && index < slots) return false;
    log_printf("ERROR", "TSP", "[%s:%d] input ERROR\r\n\n", func, __LINE__);
    return true;
}

// A null store counts as having no slots, so an index test against the result refuses every index
// without touching the pointer.
u32 TSCount(TSParam_st *p) { return p != nullptr ? p->u32OutputTSNumber.load() : 0; }
u32 ProgCount(TSParam_st *p) { return p != nullptr ? p->u32OutputProgramNumber.load() : 0; }
u32 PIDCount(TSParam_st *p) { return p != nullptr ? p->u32OutputPIDNumber.load() : 0; }

using ListFn = u32 (*)(u16, TSParam_st *, IndexList_st *);

// Finds the append point of a chain by walking all of it and taking the last entry. An empty list
// is a success and gives TSP_INDEX_NONE, meaning the new record becomes the head. On an error *out
// keeps its old value. The cost grows with the chain length, since no tail index is stored.
u32 LastOf(const char *func, ListFn walk, u16 owner, u32 slots, TSParam_st *p, u16 *out, bool logWalkError)
{
    if (p == nullptr || out == nullptr || owner >= slots) {
        log_printf("ERROR", "TSP", "[%s:%d] [%s]input ERROR\n", func, __LINE__, func);
        return TSP_OUT_ERR_PARAM;
    }
    IndexList_st l{};
    const u32 rc = walk(owner, p, &l);
    if (rc != 0) {
        // The PID and program walkers log their own failures, so this second line is optional and
        // each wrapper chooses it through its last argument.
        if (logWalkError) log_printf("ERROR", "TSP", "[%s:%d] list walk error[%08X]\n", func, __LINE__, rc);
        return rc;
    }
    *out = l.u16IndexListNum == 0 ? TSP_INDEX_NONE : l.aru16Index[l.u16IndexListNum - 1];
    return 0;
}

// Translates the result of the free-slot search into this module's codes: running out of slots
// becomes TSP_OUT_ERR_NOT_ENOUGH, and any other failure is reported as a memory error.
u32 MapAllocError(u32 rc)
{
    if (rc == 0) return 0;
    return rc == TSP_ERR_NO_RESOURCE ? TSP_OUT_ERR_NOT_ENOUGH : TSP_OUT_ERR_MEMORY;
}

// Clears the raw bytes segment by segment, so T must be a plain record for which all-zero bytes
// are a proper state. Zero also leaves u8Valid at 0, which the walkers and look-ups treat as not
// in use.
template <typename T>
void ZeroArray(TSPArray<T> &a)
{
    for (u32 k = 0; k < a.SegmentCount(); ++k) {
        auto s = a.SegmentMutable(k);
        std::memset(static_cast<void *>(s.data()), 0, s.size_bytes());
    }
}

// With 10 source and 8 destination records, the first 8 are copied. With 8 and 10, the last 2
// destination records keep what they had, so a caller that needs an exact copy must make the sizes
// equal first.
template <typename T>
void CopyRecords(TSPArray<T> &dst, u32 dstCount, const TSPArray<T> &src, u32 srcCount)
{
    const u32 n = std::min(dstCount, srcCount);  // never beyond either array
    for (u32 i = 0; i < n; ++i) dst[i] = src[i];
}

// A fresh zeroed array of count records (0: none); false when memory fails.
template <typename T>
bool Fresh(TSPArray<T> &a, u32 count, u32 step)
{
    // A count of 0 is a success that leaves the array without storage, so callers must test the
    // count before indexing.
    if (count == 0) {
        a.Release();
        return true;
    }
    return a.Reset(count, step) == 0;
}

// A set of the five output arrays that no store uses yet. It lets a whole half be allocated first
// and exchanged afterwards, and it carries the replaced arrays away when it goes out of scope.
struct OutHalf {
    TSPArray<OutputTS_st> ts;
    TSPArray<OutputProg_st> prog;
    TSPArray<OutputPID_st> pid;
    TSPArray<InputTable_st> table;
    TSPArray<InputDesc_st> desc;
};

// Exchanges the arrays and then takes each count from the array now in place, so bound checks
// elsewhere match the storage. Afterwards h holds the store's former arrays.
void SwapIn(TSParam_st &p, OutHalf &h)
{
    p.pOutputTS.Swap(h.ts);
    p.pOutputProgram.Swap(h.prog);
    p.pOutputPID.Swap(h.pid);
    p.pOutputTable.Swap(h.table);
    p.pOutputDescriptor.Swap(h.desc);
    p.u32OutputTSNumber.store(p.pOutputTS.Capacity());
    p.u32OutputProgramNumber.store(p.pOutputProgram.Capacity());
    p.u32OutputPIDNumber.store(p.pOutputPID.Capacity());
    p.u32OutputTableNumber.store(p.pOutputTable.Capacity());
    p.u32OutputDescriptorNumber.store(p.pOutputDescriptor.Capacity());
}

// Stops at the first array that fails and may leave h partly built. That does no harm to a store,
// because nothing is attached before SwapIn.
bool FactoryHalf(OutHalf &h)
{
    return Fresh(h.ts, TSP_OUT_FACTORY_TS, TSP_OUT_STEP_TS) && Fresh(h.prog, TSP_OUT_FACTORY_PROG, TSP_OUT_STEP_PROG) &&
           Fresh(h.pid, TSP_OUT_FACTORY_PID, TSP_OUT_STEP_PID) &&
           Fresh(h.table, TSP_OUT_FACTORY_TABLE, TSP_OUT_FACTORY_TABLE) &&
           Fresh(h.desc, TSP_OUT_FACTORY_DESC, TSP_OUT_STEP_DESC);
}

// The counts go to 0 together with the arrays, since index checks throughout this code compare
// against the counts and not against the arrays.
void ReleaseHalf(TSParam_st &p)
{
    p.pOutputTS.Release();
    p.pOutputProgram.Release();
    p.pOutputPID.Release();
    p.pOutputTable.Release();
    p.pOutputDescriptor.Release();
    p.u32OutputTSNumber = 0;
    p.u32OutputProgramNumber = 0;
    p.u32OutputPIDNumber = 0;
    p.u32OutputTableNumber = 0;
    p.u32OutputDescriptorNumber = 0;
}

// Holds the model lock for a scope, so that early error returns release it too. Copying is deleted
// because a copy would unlock a second time.
struct ModelLockGuard {
    ModelLockGuard() { TSP_MutexLock(); }
    ~ModelLockGuard() { TSP_MutexUnlock(); }
    ModelLockGuard(const ModelLockGuard &) = delete;
    ModelLockGuard &operator=(const ModelLockGuard &) = delete;
};

// Resizes dst to count when they differ (into a fresh array first).
template <typename T>
bool Resize(TSPArray<T> &dst, std::atomic<u32> &dstCount, u32 count, u32 step)
{
    // Equal counts keep the array and its contents, while a real resize gives a zeroed array and
    // drops the old records. A caller that needs a cleared array in both cases must clear it
    // itself, as TSP_InitOutputTempTSInfo does. On failure dst and its count stay as they were.
    if (dstCount.load() == count) return true;
    TSPArray<T> fresh;
    if (!Fresh(fresh, count, step)) return false;
    dst.Swap(fresh);
    dstCount.store(count);
    return true;
}

// A live record's table versions and changed flags, before an apply
// replaces the record.
struct TableVersions_st {
    // Whether the record was live at the time of the snapshot; without it KeepVersions leaves the
    // new record's values alone.
    bool valid = false;
    // For a TS the order is PAT, SDT, CAT, and for a program only element 0 is used, for the PMT.
    // KeepVersions reads the elements by these positions, so both Take functions and KeepVersions
    // must change together.
    u8 version[3] = {};
    u8 changed[3] = {};
};

// Takes one entry per TS slot, free ones included, so that the position in the vector equals the
// slot index. It must run before the copy that overwrites the live records.
std::vector<TableVersions_st> TakeTSVersions(const TSParam_st &l)
{
    std::vector<TableVersions_st> v(l.u32OutputTSNumber.load());
    for (u32 i = 0; i < v.size(); ++i) {
        const OutputTS_st &r = std::as_const(l.pOutputTS)[i];
        v[i] = {r.u8Valid == 1, {r.u8PATVersion, r.u8SDTVersion, r.u8CATVersion},
                {r.u8PATChangeFlag, r.u8SDTChangeFlag, r.u8CATChangeFlag}};
    }
    return v;
}

std::vector<TableVersions_st> TakePMTVersions(const TSParam_st &l)
{
    std::vector<TableVersions_st> v(l.u32OutputProgramNumber.load());
    for (u32 i = 0; i < v.size(); ++i) {
        const OutputProg_st &r = std::as_const(l.pOutputProgram)[i];
        v[i] = {r.u8Valid == 1, {r.u8PMTVersion}, {r.u8PMTChangeFlag}};
    }
    return v;
}

// After an apply: a record live before and after keeps the version on air,
// and is marked changed when the working copy or the live model marked it.
// The working copy's marks are handed over: an editing cycle that goes on
// marks only what it changes from here.
void KeepVersions(TSParam_st &l, TSParam_st &t, const std::vector<TableVersions_st> &ts,
                  const std::vector<TableVersions_st> &pmt)
{
    // An apply can change the array sizes, so the loops stay within the arrays and the snapshot
    // test `i < ts.size()` covers slots added by the apply.
    const u32 nts = std::min<u32>(l.u32OutputTSNumber.load(), t.u32OutputTSNumber.load());
    for (u32 i = 0; i < nts; ++i) {
        OutputTS_st &r = l.pOutputTS[i];
        // Example: the live PAT version is 7 with flag 0, and the working copy holds version 5
        // with flag 1. After the copy the live record reads 5 and 1; this block makes it 7 and 1.
        // A slot that was free before the apply has no version to keep and stays with the working
        // copy's values.
        if (i < ts.size() && ts[i].valid && r.u8Valid == 1) {
            r.u8PATVersion = ts[i].version[0];
            r.u8SDTVersion = ts[i].version[1];
            r.u8CATVersion = ts[i].version[2];
            r.u8PATChangeFlag = (r.u8PATChangeFlag == 1 || ts[i].changed[0] == 1) ? 1 : 0;
            r.u8SDTChangeFlag = (r.u8SDTChangeFlag == 1 || ts[i].changed[1] == 1) ? 1 : 0;
            r.u8CATChangeFlag = (r.u8CATChangeFlag == 1 || ts[i].changed[2] == 1) ? 1 : 0;
        }
        // The flags are cleared in the working copy only after the live record has received them
        // through the copy. Without this, the next apply would mark the same tables as changed
        // again.
        OutputTS_st &w = t.pOutputTS[i];
        w.u8PATChangeFlag = w.u8SDTChangeFlag = w.u8CATChangeFlag = 0;
    }
    const u32 np = std::min<u32>(l.u32OutputProgramNumber.load(), t.u32OutputProgramNumber.load());
    for (u32 i = 0; i < np; ++i) {
        OutputProg_st &r = l.pOutputProgram[i];
        if (i < pmt.size() && pmt[i].valid && r.u8Valid == 1) {
            r.u8PMTVersion = pmt[i].version[0];
            r.u8PMTChangeFlag = (r.u8PMTChangeFlag == 1 || pmt[i].changed[0] == 1) ? 1 : 0;
        }
        t.pOutputProgram[i].u8PMTChangeFlag = 0;
    }
}

}  // namespace

TSParam_st *TSP_GetTSParam_CAM() { return TSP_GetTSParamHandle(); }
TSParam_st *TSP_GetTempTSParam() { return TSP_GetTempTSParamHandle(); }

namespace {
// Declared ahead because TSP_ReleaseOutputHalves needs it before the map type is defined. Both
// unnamed namespace blocks are the same namespace within one source file, so this names the
// definition further down.
void ForgetKeptSettings();
}  // namespace

std::atomic<u8> TSInfoModify_flag[8] = {};

// The kept channel settings go with the arrays. If they stayed, TSP_RestoreOutputTSSettings could
// bring back tables from the former configuration into a newly built store.
void TSP_ReleaseOutputHalves()
{
    ReleaseHalf(*TSP_GetTSParam_CAM());
    ReleaseHalf(*TSP_GetTempTSParam());
    ForgetKeptSettings();
}

// Builds both new halves before the old ones are released, so a shortage of memory leaves the two
// stores and the kept settings as they were. The price is that old and new arrays exist side by
// side for a moment.
u32 TSP_FactoryOutputHalves()
{
    OutHalf live, scratch;
    if (!FactoryHalf(live) || !FactoryHalf(scratch)) {
        OUT_LOG("ERROR", "allocating memory: factory output arrays, the memory is full\r\n\n");
        return TSP_OUT_ERR_MEMORY;
    }
    TSP_ReleaseOutputHalves();
    SwapIn(*TSP_GetTSParam_CAM(), live);
    SwapIn(*TSP_GetTempTSParam(), scratch);
    return 0;
}

// Gives the working copy the live store's sizes and clears it; it copies no records. Run it before
// TSP_CopyOutputTempTSInfo, which copies only as many records as both sides can hold.
u32 TSP_InitOutputTempTSInfo()
{
    ModelLockGuard lock;
    TSParam_st &l = *TSP_GetTSParam_CAM();
    TSParam_st &t = *TSP_GetTempTSParam();
    // Names the first array that could not be resized. Arrays handled before it keep their new
    // size, and each count still matches its own array, but the clearing below is skipped, so the
    // working copy must not be used as an empty one.
    const char *failed = nullptr;
    if (!Resize(t.pOutputTS, t.u32OutputTSNumber, l.u32OutputTSNumber.load(), TSP_OUT_STEP_TS))
        failed = "outputTS";
    else if (!Resize(t.pOutputProgram, t.u32OutputProgramNumber, l.u32OutputProgramNumber.load(), TSP_OUT_STEP_PROG))
        failed = "outputPro";
    else if (!Resize(t.pOutputPID, t.u32OutputPIDNumber, l.u32OutputPIDNumber.load(), TSP_OUT_STEP_PID))
        failed = "outputPID";
    else if (!Resize(t.pOutputTable, t.u32OutputTableNumber, l.u32OutputTableNumber.load(), TSP_OUT_FACTORY_TABLE))
        failed = "outputTable";
    else if (!Resize(t.pOutputDescriptor, t.u32OutputDescriptorNumber, l.u32OutputDescriptorNumber.load(),
                     TSP_OUT_STEP_DESC))
        failed = "outputDescriptor";
    if (failed != nullptr) {
        OUT_LOG("ERROR", "allocating memory: Get no invalid %s, but the memory is full\r\n\n", failed);
        return TSP_OUT_ERR_MEMORY;
    }
    // Needed even after the resizing, because an array whose size already matched was left with
    // its old records.
    ZeroArray(t.pOutputTS);
    ZeroArray(t.pOutputProgram);
    ZeroArray(t.pOutputPID);
    ZeroArray(t.pOutputTable);
    ZeroArray(t.pOutputDescriptor);
    return 0;
}

// Fills the working copy from the live store for editing. Versions and changed flags come along
// with the records, which is why the way back through TSP_CopyOutputTSInfo has to treat them
// apart.
u32 TSP_CopyOutputTempTSInfo()
{
    ModelLockGuard lock;
    TSParam_st &l = *TSP_GetTSParam_CAM();
    TSParam_st &t = *TSP_GetTempTSParam();
    CopyRecords(t.pOutputTS, t.u32OutputTSNumber.load(), l.pOutputTS, l.u32OutputTSNumber.load());
    CopyRecords(t.pOutputProgram, t.u32OutputProgramNumber.load(), l.pOutputProgram, l.u32OutputProgramNumber.load());
    CopyRecords(t.pOutputPID, t.u32OutputPIDNumber.load(), l.pOutputPID, l.u32OutputPIDNumber.load());
    CopyRecords(t.pOutputTable, t.u32OutputTableNumber.load(), l.pOutputTable, l.u32OutputTableNumber.load());
    CopyRecords(t.pOutputDescriptor, t.u32OutputDescriptorNumber.load(), l.pOutputDescriptor,
                l.u32OutputDescriptorNumber.load());
    return 0;
}

// Applies the working copy to the live store. The order matters: snapshot the versions, allocate,
// exchange arrays, copy the records, then repair versions and flags. Until the exchange nothing
// live has changed, so a memory error leaves the live store whole.
u32 TSP_CopyOutputTSInfo()
{
    // Declared first and therefore destroyed last: the replaced live arrays held by `fresh` are
    // destroyed while the lock is still held.
    ModelLockGuard lock;
    TSParam_st &l = *TSP_GetTSParam_CAM();
    TSParam_st &t = *TSP_GetTempTSParam();
    // The versions on air are the live ones: the working copy holds those of
    // its filling, which a mux pass since may have advanced.
    const std::vector<TableVersions_st> tsVersions = TakeTSVersions(l);
    const std::vector<TableVersions_st> pmtVersions = TakePMTVersions(l);
    // Every resized array is had before anything is copied back.
    OutHalf fresh;
    // Read once, so that the comparison, the allocation and the copy all use the same sizes.
    const u32 counts[5] = {t.u32OutputTSNumber.load(), t.u32OutputProgramNumber.load(), t.u32OutputPIDNumber.load(),
                           t.u32OutputTableNumber.load(), t.u32OutputDescriptorNumber.load()};
    const bool differs[5] = {counts[0] != l.u32OutputTSNumber.load(), counts[1] != l.u32OutputProgramNumber.load(),
                             counts[2] != l.u32OutputPIDNumber.load(), counts[3] != l.u32OutputTableNumber.load(),
                             counts[4] != l.u32OutputDescriptorNumber.load()};
    // An array whose size already fits is not allocated again; its records are simply overwritten
    // in place below.
    const bool ok = (!differs[0] || Fresh(fresh.ts, counts[0], TSP_OUT_STEP_TS)) &&
                    (!differs[1] || Fresh(fresh.prog, counts[1], TSP_OUT_STEP_PROG)) &&
                    (!differs[2] || Fresh(fresh.pid, counts[2], TSP_OUT_STEP_PID)) &&
                    (!differs[3] || Fresh(fresh.table, counts[3], TSP_OUT_FACTORY_TABLE)) &&
                    (!differs[4] || Fresh(fresh.desc, counts[4], TSP_OUT_STEP_DESC));
    if (!ok) {
        OUT_LOG("ERROR", "allocating memory: Get no invalid output array, but the memory is full\r\n\n");
        return TSP_OUT_ERR_MEMORY;
    }
    // The comma keeps the exchange and the new count under one condition. A count stored without
    // its array would let index checks pass beyond the storage.
    if (differs[0]) l.pOutputTS.Swap(fresh.ts), l.u32OutputTSNumber.store(counts[0]);
    if (differs[1]) l.pOutputProgram.Swap(fresh.prog), l.u32OutputProgramNumber.store(counts[1]);
    if (differs[2]) l.pOutputPID.Swap(fresh.pid), l.u32OutputPIDNumber.store(counts[2]);
    if (differs[3]) l.pOutputTable.Swap(fresh.table), l.u32OutputTableNumber.store(counts[3]);
    if (differs[4]) l.pOutputDescriptor.Swap(fresh.desc), l.u32OutputDescriptorNumber.store(counts[4]);
    // Both sides have equal counts by now, so all records are copied, free slots too. That is how
    // a record deleted in the working copy also becomes free in the live store.
    CopyRecords(l.pOutputTS, counts[0], t.pOutputTS, counts[0]);
    CopyRecords(l.pOutputProgram, counts[1], t.pOutputProgram, counts[1]);
    CopyRecords(l.pOutputPID, counts[2], t.pOutputPID, counts[2]);
    CopyRecords(l.pOutputTable, counts[3], t.pOutputTable, counts[3]);
    CopyRecords(l.pOutputDescriptor, counts[4], t.pOutputDescriptor, counts[4]);
    KeepVersions(l, t, tsVersions, pmtVersions);
    return 0;
}

// Turns a slot into a live TS with no programs, PIDs or tables. Slot, channel and the TS ids are
// not written, so they are the caller's to fill in, before or after this call.
u32 TSP_InitOneOutputTSStream_CAM(OutputTS_st *r)
{
    if (r == nullptr) {
        OUT_LOG("ERROR", "Input error\r\n\n");
        return TSP_OUT_ERR_PARAM;
    }
    r->u32Version = TSP_GetStructVersion();
    r->u8Valid = 1;
    r->u16ProgramNum = r->u16OtherPIDNum = r->u16EMMPIDNumber = 0;
    // The heads are set together with the zero counts, as index 0 is a real slot and would make an
    // empty list look like a chain starting there.
    r->u16FirstProgIndex = r->u16FirstOtherPIDIndex = r->u16FirstEMMPIDIndex = TSP_INDEX_NONE;
    r->u8PATVersion = r->u8PATChangeFlag = r->u8SDTVersion = r->u8SDTChangeFlag = 0;
    r->u8CATVersion = r->u8CATChangeFlag = 0;
    r->u16NITIndex = r->u16BATIndex = r->u16ReservedTableHead40 = TSP_INDEX_NONE;
    r->u16TOTIndex = r->u16OtherNITIndex = r->u16OtherSDTIndex = TSP_INDEX_NONE;
    r->u8PATGenerate = r->u8PMTGenerate = r->u8CATGenerate = r->u8SDTGenerate = 1;
    r->u8TDTGenerate = r->u8MGTGenerate = r->u8VCTGenerate = r->u8STTGenerate = 1;
    return 0;
}

// The source fields must be filled in first, because the service ID and the PCR and PMT PIDs of
// the output start as copies of them. The links are unset as well, so the caller sets the owner,
// own index and next link after this call, not before.
u32 TSP_InitOneOutputTSProgram_CAM(OutputProg_st *r)
{
    if (r == nullptr) {
        OUT_LOG("ERROR", "Input error\r\n\n");
        return TSP_OUT_ERR_PARAM;
    }
    r->u32Version = TSP_GetStructVersion();
    r->u8Valid = 1;
    r->u8PMTVersion = r->u8PMTChangeFlag = 0;
    r->u16TSIndex = r->u16Index = r->u16NextIndex = TSP_INDEX_NONE;
    r->u16PSECMPIDNumber = 0;
    r->u16FirstPSECMIndex = TSP_INDEX_NONE;
    r->u16ServiceID = r->u16SrcServiceID;
    r->u16PCRPID = r->u16SrcPCRPID;
    r->u16PMTPID = r->u16SrcPMTPID;
    r->u16ESNumber = 0;
    r->u16PCRIndex = r->u16FirstESIndex = TSP_INDEX_NONE;
    r->u16ProgramInfoDescriptorIndex = r->u16SDTInfoDescriptorIndex = TSP_INDEX_NONE;
    // 1023 is the largest value of a 10-bit channel number: 1023 is kept, while 1024 or an unset
    // 0xFFFF becomes 2.
    if (r->u16MajorChannel > 1023) r->u16MajorChannel = 2;
    if (r->u16MinorChannel > 1023) r->u16MinorChannel = 2;
    // In this SI mode the service type the caller filled in is replaced; in other modes it stays.
    if (Resource_GetSIMode() == 1) r->u8ServiceType = 2;
    return 0;
}

u32 TSP_InitOneOutputTSDescriptor_CAM(InputDesc_st *r)
{
    if (r == nullptr) {
        OUT_LOG("ERROR", "Input error\r\n\n");
        return TSP_OUT_ERR_PARAM;
    }
    r->u32Version = TSP_GetStructVersion();
    r->u8Valid = 1;
    r->u16TSIndex = r->u16ProgIndex = r->u16Index = r->u16NextIndex = TSP_INDEX_NONE;
    return 0;
}

// u16SrcPID must be set before the call, as the output PID starts as a copy of it. The type is not
// set here, and the PID walkers refuse a record whose type does not fit the list it is linked
// into.
u32 TSP_InitOneOutputTSPID_CAM(OutputPID_st *r)
{
    if (r == nullptr) {
        OUT_LOG("ERROR", "Input error\r\n\n");
        return TSP_OUT_ERR_PARAM;
    }
    r->u32Version = TSP_GetStructVersion();
    r->u8Valid = 1;
    // These indexes are 32 bits wide, unlike those of the other records, so their unset value is
    // 0xFFFFFFFF. WalkPIDs reports an own index left at this value as out of range, except in a
    // PSECM list.
    r->u32TSIndex = r->u32ProgIndex = r->u32Index = 0xFFFFFFFF;
    r->u32NextIndex = 0xFFFFFFFF;
    // A zero count is enough to make the ESECM list empty, since WalkPIDs returns before it looks
    // at the head. u16FirstESECMIndex therefore keeps what the caller put there, and
    // TSP_GetOutputPIDIndexByPID_CAM uses that field as a key for ESECM records.
    r->u16ESECMPIDNumber = 0;
    r->u16PID = r->u16SrcPID;
    r->u16ESInfoDescriptorIndex = TSP_INDEX_NONE;
    return 0;
}

u32 TSP_GetOutTSProgIndexList_CAM(u16 u16OutTSIndex, TSParam_st *p, IndexList_st *l)
{
    if (BadArgs(__func__, p, u16OutTSIndex, TSCount(p), l)) return TSP_OUT_ERR_PARAM;
    const OutputTS_st &t = std::as_const(p->pOutputTS)[u16OutTSIndex];
    return WalkPrograms(__func__, u16OutTSIndex, t.u16ProgramNum, t.u16FirstProgIndex, p, l);
}

u32 TSP_GetOutTSEMMPIDIndexList_CAM(u16 u16OutTSIndex, TSParam_st *p, IndexList_st *l)
{
    if (BadArgs(__func__, p, u16OutTSIndex, TSCount(p), l)) return TSP_OUT_ERR_PARAM;
    const OutputTS_st &t = std::as_const(p->pOutputTS)[u16OutTSIndex];
    return WalkPIDs(__func__, {"TS", PID_TYPE_EMM, true}, u16OutTSIndex, t.u16EMMPIDNumber,
                    t.u16FirstEMMPIDIndex, p, l);
}

u32 TSP_GetOutTSOtherPIDIndexList_CAM(u16 u16OutTSIndex, TSParam_st *p, IndexList_st *l)
{
    if (BadArgs(__func__, p, u16OutTSIndex, TSCount(p), l)) return TSP_OUT_ERR_PARAM;
    const OutputTS_st &t = std::as_const(p->pOutputTS)[u16OutTSIndex];
    return WalkPIDs(__func__, {"TS", PID_TYPE_OTHER, true}, u16OutTSIndex, t.u16OtherPIDNum,
                    t.u16FirstOtherPIDIndex, p, l);
}

u32 TSP_GetOutProgESPIDIndexList_CAM(u16 u16OutProgIndex, TSParam_st *p, IndexList_st *l)
{
    if (BadArgs(__func__, p, u16OutProgIndex, ProgCount(p), l)) return TSP_OUT_ERR_PARAM;
    const OutputProg_st &r = std::as_const(p->pOutputProgram)[u16OutProgIndex];
    return WalkPIDs(__func__, {"Program", PID_TYPE_ES, true}, u16OutProgIndex, r.u16ESNumber, r.u16FirstESIndex,
                    p, l);
}

// The own-index check is off for this list: a record with u32Index 0xFFFFFFFF is listed as 0xFFFF
// instead of failing the walk.
u32 TSP_GetOutProgPSECMPIDIndexList_CAM(u16 u16OutProgIndex, TSParam_st *p, IndexList_st *l)
{
    if (BadArgs(__func__, p, u16OutProgIndex, ProgCount(p), l)) return TSP_OUT_ERR_PARAM;
    const OutputProg_st &r = std::as_const(p->pOutputProgram)[u16OutProgIndex];
    return WalkPIDs(__func__, {"Program", PID_TYPE_PSECM, false}, u16OutProgIndex, r.u16PSECMPIDNumber,
                    r.u16FirstPSECMIndex, p, l);
}

// The owner is itself a PID record, so the index is checked against the PID count and the chain
// runs through the same array as its owner.
u32 TSP_GetOutESECMPIDIndexList_CAM(u16 u16OutESIndex, TSParam_st *p, IndexList_st *l)
{
    if (BadArgs(__func__, p, u16OutESIndex, PIDCount(p), l)) return TSP_OUT_ERR_PARAM;
    const OutputPID_st &r = std::as_const(p->pOutputPID)[u16OutESIndex];
    return WalkPIDs(__func__, {"ESIndex", PID_TYPE_ESECM, true}, u16OutESIndex, r.u16ESECMPIDNumber,
                    r.u16FirstESECMIndex, p, l);
}

// Stricter and looser than the other walks: a chain length that differs from u16DescriptorNum is
// an error and not just a log line, but the records' valid flag is not tested. Its error codes are
// the TSP_ERR_ ones, not TSP_OUT_ERR_.
u32 TSP_GetOutTSDescIndexList_CAM(u16 u16OutTSIndex, TSParam_st *p, IndexList_st *l)
{
    if (l == nullptr || p == nullptr || u16OutTSIndex >= TSCount(p)) {
        OUT_LOG("ERROR", "Input Error:pstIndexList[%p],pstParamTS[%p],u16OutTSIndex[%u]\r\n", static_cast<void *>(l),
                static_cast<void *>(p), u16OutTSIndex);
        return TSP_ERR_PARAM;
    }
    l->u16IndexListNum = 0;
    const TSParam_st &c = *p;
    const OutputTS_st &t = c.pOutputTS[u16OutTSIndex];
    if (t.u16DescriptorNum == 0) return 0;
    const u32 slots = p->u32OutputDescriptorNumber.load();
    for (u32 i = t.u16FirstDescIndex; i < slots; i = c.pOutputDescriptor[i].u16NextIndex) {
        // The slot number is listed here, not the record's own u16Index as in the program and PID
        // lists.
        l->aru16Index[l->u16IndexListNum++] = static_cast<u16>(i);
        // Tested after the append, so a chain that reaches TSP_INDEX_LIST_MAX entries is refused
        // and a successful list is always shorter than that. It also stops a chain that loops.
        if (l->u16IndexListNum >= TSP_INDEX_LIST_MAX) {
            OUT_LOG("ERROR", "Error:u16OutTSIndex[%u],Too many Desc\r\n", u16OutTSIndex);
            return TSP_ERR_OUT_OF_RANGE;
        }
    }
    if (l->u16IndexListNum != t.u16DescriptorNum) {
        OUT_LOG("ERROR", "Error:u16InTSIndex[%u],u16IndexListNum[%u] != u16DescriptorNum[%u]\r\n", u16OutTSIndex,
                l->u16IndexListNum, t.u16DescriptorNum);
        return TSP_ERR_ABNORMAL;
    }
    return 0;
}

u32 TSP_GetOutTSProgLastIndex_CAM(u16 i, TSParam_st *p, u16 *o)
{
    return LastOf("TSP_GetOutTSProgLastIndex", TSP_GetOutTSProgIndexList_CAM, i, TSCount(p), p, o, false);
}
u32 TSP_GetOutTSLastDescIndex_CAM(u16 i, TSParam_st *p, u16 *o)
{
    return LastOf("TSP_GetOutTSLastDescIndex", TSP_GetOutTSDescIndexList_CAM, i, TSCount(p), p, o, true);
}
u32 TSP_GetOutProgPIDListLastIndex_CAM(u16 i, TSParam_st *p, u16 *o)
{
    // Tested here first so that bad arguments return without a log line; LastOf would log the same
    // case.
    if (p == nullptr || o == nullptr || i >= ProgCount(p)) return TSP_OUT_ERR_PARAM;
    return LastOf(__func__, TSP_GetOutProgESPIDIndexList_CAM, i, ProgCount(p), p, o, false);
}
u32 TSP_GetOutESECMPIDLastIndex_CAM(u16 i, TSParam_st *p, u16 *o)
{
    return LastOf("TSP_GetOutESECMPIDLastIndex", TSP_GetOutESECMPIDIndexList_CAM, i, PIDCount(p), p, o, false);
}
u32 TSP_GetOutProgPSECMPIDLastIndex_CAM(u16 i, TSParam_st *p, u16 *o)
{
    return LastOf("TSP_GetOutProgPSECMPIDLastIndex", TSP_GetOutProgPSECMPIDIndexList_CAM, i, ProgCount(p), p, o, false);
}
u32 TSP_GetOutTSEMMPIDLastIndex_CAM(u16 i, TSParam_st *p, u16 *o)
{
    return LastOf("TSP_GetOutTSEMMPIDLastIndex", TSP_GetOutTSEMMPIDIndexList_CAM, i, TSCount(p), p, o, true);
}
u32 TSP_GetOutTSOtherPIDLastIndex_CAM(u16 i, TSParam_st *p, u16 *o)
{
    return LastOf("TSP_GetOutTSOtherPIDLastIndex", TSP_GetOutTSOtherPIDIndexList_CAM, i, TSCount(p), p, o, true);
}

// Gives the slot and channel of a live TS. The outputs are written only after all checks have
// passed, so on an error they keep the caller's values.
u32 TSP_GetDestInfoByOutTSIndex_CAM(u16 u16OutTSIndex, TSParam_st *p, u8 *pu8DestSlot, u16 *pu16OutChannel)
{
    if (p == nullptr || pu8DestSlot == nullptr || pu16OutChannel == nullptr || u16OutTSIndex >= TSCount(p)) {
        OUT_LOG("ERROR", "input ERROR\r\n\n");
        return TSP_OUT_ERR_PARAM;
    }
    const OutputTS_st &t = std::as_const(p->pOutputTS)[u16OutTSIndex];
    if (t.u8Valid != 1) {
        OUT_LOG("ERROR", "input OutTSIndex[%u] Invalid Flag\r\n\n", u16OutTSIndex);
        return TSP_OUT_ERR_PARAM;
    }
    // Slot numbers 0 to 16 are accepted, 16 included.
    if (t.u8Slot > 16) {
        OUT_LOG("ERROR", "input OutTSIndex[%u] DestSlot[%u] out of range\r\n\n", u16OutTSIndex, t.u8Slot);
        return TSP_OUT_ERR_PARAM;
    }
    *pu8DestSlot = t.u8Slot;
    *pu16OutChannel = t.u16Channel;
    return 0;
}

// Scans the live store and gives the lowest slot in use for the channel. Finding nothing is not an
// error: the return is 0 and the index is TSP_INDEX_NONE, so callers must test the index and not
// only the return value.
u32 TSP_GetOutputTSIndexByTS_CAM(u16 u16OutChannel, u16 *pu16OutTSIndex)
{
    if (pu16OutTSIndex == nullptr) {
        OUT_LOG("ERROR", "input ERROR\r\n\n");
        return TSP_OUT_ERR_PARAM;
    }
    const TSParam_st &p = *TSP_GetTSParam_CAM();
    *pu16OutTSIndex = TSP_INDEX_NONE;
    const u32 n = p.u32OutputTSNumber.load();
    for (u32 i = 0; i < n; ++i) {
        if (p.pOutputTS[i].u8Valid == 1 && p.pOutputTS[i].u16Channel == u16OutChannel) {
            *pu16OutTSIndex = static_cast<u16>(i);
            break;
        }
    }
    return 0;
}

u32 TSP_GetOutputTSIndexByProgram_CAM(u16 u16OutChannel, u16 *pu16OutTSIndex)
{
    return TSP_GetOutputTSIndexByTS_CAM(u16OutChannel, pu16OutTSIndex);
}

// Unlike its two siblings this look-up creates what it does not find: it takes a free slot of the
// live store and initialises it as an empty TS. A call can therefore enlarge the live TS array.
u32 TSP_GetOutputTSIndexByPID_CAM(u16 u16OutChannel, u16 *pu16OutTSIndex)
{
    u32 rc = TSP_GetOutputTSIndexByTS_CAM(u16OutChannel, pu16OutTSIndex);
    if (rc != 0 || *pu16OutTSIndex != TSP_INDEX_NONE) return rc;
    TSParam_st *p = TSP_GetTSParam_CAM();
    u16 t = 0;
    rc = TSP_GetUnusedOutputTSIndex_CAM(&t, p);
    if (rc != 0) {
        OUT_LOG("ERROR", "TSP_GetUnusedOutputTSIndex return error\r\n\n");
        return rc;
    }
    // The reference is taken after the free-slot search, since that search may enlarge the array.
    OutputTS_st &r = p->pOutputTS[t];
    rc = TSP_InitOneOutputTSStream_CAM(&r);
    if (rc != 0) {
        OUT_LOG("ERROR", "TSP_InitOneOutputTSStream return error\r\n\n");
        return rc;
    }
    r.u16Reserved8 = r.u16TSID = r.u16OrgNetworkID = 0;
    *pu16OutTSIndex = t;
    return 0;
}

// All four keys must match, as the same source program can be sent to several output channels.
// Like the TS look-up it returns 0 with TSP_INDEX_NONE when no record matches.
u32 TSP_GetOutputProgramIndexByPID_CAM(u8 u8SrcSlot, u16 u16SrcChannel, u16 u16OutChannel, u16 u16SrcProgIndex,
                                       u16 *pu16OutProgIndex)
{
    if (pu16OutProgIndex == nullptr) {
        OUT_LOG("ERROR", "input ERROR\r\n\n");
        return TSP_OUT_ERR_PARAM;
    }
    const TSParam_st &p = *TSP_GetTSParam_CAM();
    *pu16OutProgIndex = TSP_INDEX_NONE;
    const u32 n = p.u32OutputProgramNumber.load();
    for (u32 i = 0; i < n; ++i) {
        const OutputProg_st &r = p.pOutputProgram[i];
        if (r.u8Valid == 1 && r.u8SourceSlotID == u8SrcSlot && r.u16SourceChannelID == u16SrcChannel &&
            r.u16ChannelID == u16OutChannel && r.u16ProgramID == u16SrcProgIndex) {
            *pu16OutProgIndex = static_cast<u16>(i);
            break;
        }
    }
    return 0;
}

// Looks for the output record of one source PID on one output channel. Not found gives 0 and
// TSP_INDEX_NONE, as in the program look-up.
u32 TSP_GetOutputPIDIndexByPID_CAM(u8 u8SrcSlot, u16 u16SrcChannel, u16 u16OutChannel, u16 u16SrcPIDIndex,
                                   u16 *pu16OutPIDIndex)
{
    if (pu16OutPIDIndex == nullptr) return TSP_OUT_ERR_PARAM;
    const TSParam_st &p = *TSP_GetTSParam_CAM();
    *pu16OutPIDIndex = TSP_INDEX_NONE;
    const u32 n = p.u32OutputPIDNumber.load();
    for (u32 i = 0; i < n; ++i) {
        const OutputPID_st &r = p.pOutputPID[i];
        if (r.u8Valid != 1 || r.u8SrcSlot != u8SrcSlot || r.u16SrcChannel != u16SrcChannel ||
            r.u16ChannelID != u16OutChannel)
            continue;
        // An ESECM record carries its identity in u16FirstESECMIndex, while the other types use
        // u16PIDID. Whoever creates or edits ESECM records must keep that field, or they can no
        // longer be found here.
        const u16 key = r.u8PIDType == PID_TYPE_ESECM ? r.u16FirstESECMIndex : r.u16PIDID;
        if (key == u16SrcPIDIndex) {
            *pu16OutPIDIndex = static_cast<u16>(i);
            break;
        }
    }
    return 0;
}

// Gives a free slot but does not mark it as used; that happens when the caller sets u8Valid, for
// instance through TSP_InitOneOutputTSStream_CAM. The array must already exist, because a released
// one is refused as a bad argument.
u32 TSP_GetUnusedOutputTSIndex_CAM(u16 *pu16OutTSIndex, TSParam_st *p)
{
    if (pu16OutTSIndex == nullptr || p == nullptr || !p->pOutputTS) return TSP_OUT_ERR_PARAM;
    // The count is remembered because the search enlarges the array on its own; comparing the
    // count afterwards is how the growth gets noticed and logged.
    const u32 before = p->u32OutputTSNumber.load();
    IndexList_st l{};
    const u32 rc = TSP_FindFreeSlots(l, p->pOutputTS, p->u32OutputTSNumber, 1, TSP_OUT_STEP_TS);
    if (rc != 0) {
        OUT_LOG("ERROR", "allocating memory: Get no invalid outputTS, but the memory is full\r\n\n");
        return TSP_OUT_ERR_MEMORY;
    }
    if (p->u32OutputTSNumber.load() != before)
        OUT_LOG("INFO", "allocating new [%u] TS memory, now total TS number is [%u]\r\n\n", TSP_OUT_STEP_TS,
                p->u32OutputTSNumber.load());
    *pu16OutTSIndex = l.aru16Index[0];
    return 0;
}

u32 TSP_GetUnusedOutputDescIndex_CAM(u16 *pu16OutDescIndex, TSParam_st *p)
{
    if (pu16OutDescIndex == nullptr || p == nullptr || !p->pOutputDescriptor) return TSP_OUT_ERR_PARAM;
    const u32 before = p->u32OutputDescriptorNumber.load();
    IndexList_st l{};
    const u32 rc = TSP_FindFreeSlots(l, p->pOutputDescriptor, p->u32OutputDescriptorNumber, 1, TSP_OUT_STEP_DESC);
    if (rc != 0) {
        OUT_LOG("ERROR", "allocating memory: Get no invalid outputDescriptor, but the memory is full\r\n\n");
        return TSP_OUT_ERR_MEMORY;
    }
    if (p->u32OutputDescriptorNumber.load() != before)
        OUT_LOG("INFO", "allocating new [%u] Descriptor memory, now total Descriptor number is [%u]\r\n\n",
                TSP_OUT_STEP_DESC, p->u32OutputDescriptorNumber.load());
    *pu16OutDescIndex = l.aru16Index[0];
    return 0;
}

// Collects n free program slots in one go. A failure empties the list, so a partial result is
// never handed out. With n equal to 0 it returns success and leaves the list as the caller passed
// it, old count included.
u32 TSP_GetUnusedOutputProgList_CAM(IndexList_st *l, TSParam_st *p, u32 n)
{
    if (l == nullptr || p == nullptr || !p->pOutputProgram) return TSP_OUT_ERR_PARAM;
    if (n > TSP_INDEX_LIST_MAX) {
        // The message names the array's step; a list holds fewer.
        OUT_LOG("ERROR", "Need Program Number beyond [%d]\r\n\n", 500);
        return TSP_OUT_ERR_PARAM;
    }
    if (n == 0) return 0;
    const u32 before = p->u32OutputProgramNumber.load();
    const u32 rc = TSP_FindFreeSlots(*l, p->pOutputProgram, p->u32OutputProgramNumber, n, TSP_OUT_STEP_PROG);
    if (p->u32OutputProgramNumber.load() != before)
        OUT_LOG("INFO", "allocating new [%u] Pro memory, now total pro number is [%u]\r\n\n", TSP_OUT_STEP_PROG,
                p->u32OutputProgramNumber.load());
    // Two failures are told apart, too few free slots and no memory, and MapAllocError carries the
    // difference to the caller.
    if (rc == TSP_ERR_NO_RESOURCE) {
        l->u16IndexListNum = 0;
        OUT_LOG("ERROR", "TSP_GetUnusedOutputProgList didn't get enouth Unused progList\r\n\n");
    } else if (rc != 0) {
        l->u16IndexListNum = 0;
        OUT_LOG("ERROR", "allocating memory: Get no invalid outputProgram, but the memory is full\r\n\n");
    }
    return MapAllocError(rc);
}

// Works as the program version does, on the PID array: at most TSP_INDEX_LIST_MAX slots per call,
// and an empty list on failure. Larger needs have to be split, with the slots of one call marked
// as used before the next.
u32 TSP_GetUnusedOutputPIDIndex_CAM(IndexList_st *l, TSParam_st *p, u32 n)
{
    if (l == nullptr || p == nullptr || !p->pOutputPID) return TSP_OUT_ERR_PARAM;
    if (n > TSP_INDEX_LIST_MAX) {
        OUT_LOG("ERROR", "Need PID Number beyond [%d]\n", 1000);
        return TSP_OUT_ERR_PARAM;
    }
    if (n == 0) return 0;
    const u32 before = p->u32OutputPIDNumber.load();
    const u32 rc = TSP_FindFreeSlots(*l, p->pOutputPID, p->u32OutputPIDNumber, n, TSP_OUT_STEP_PID);
    if (p->u32OutputPIDNumber.load() != before)
        OUT_LOG("INFO", "allocating new [%u] PID memory, now total PID number is [%u]\r\n\n", TSP_OUT_STEP_PID,
                p->u32OutputPIDNumber.load());
    if (rc == TSP_ERR_NO_RESOURCE) {
        l->u16IndexListNum = 0;
        OUT_LOG("ERROR", "TSP_GetUnusedOutputPIDListList didn't get enouth Unused PIDList\r\n\n");
    } else if (rc != 0) {
        l->u16IndexListNum = 0;
        OUT_LOG("ERROR", "allocating memory: Get no invalid outputPID, but the memory is full\n");
    }
    return MapAllocError(rc);
}

// Logs one TS as a tree: programs with their ES and ECM PIDs, then the EMM and other PIDs. It is
// meant to cope with a damaged store, so a failed walk is printed as an empty list and the rest
// still follows.
void PrintOutputTS(u16 u16OutTSIndex, TSParam_st *p)
{
    if (p == nullptr || u16OutTSIndex >= TSCount(p)) {
        OUT_LOG("ERROR", "Input Error,pstParamTS[%p],u16OutTSIndex[%u]\r\n", static_cast<void *>(p), u16OutTSIndex);
        return;
    }
    log_printf("INFO", "TSP", "\n************statr print OutTS[%u]************\r\n", u16OutTSIndex);
    const TSParam_st &c = *p;
    const OutputTS_st &t = c.pOutputTS[u16OutTSIndex];
    if (t.u8Valid != 1) {
        std::printf("TS is invalid\r");
        return;
    }
    log_printf("INFO", "TSP", "Slot[%u],Ch[%u],Prog[%u][%u],EMM[%u][%u],Ohter[%u][%u],bypass[%u]\r\n", t.u8Slot,
               t.u16Channel, t.u16ProgramNum, t.u16FirstProgIndex, t.u16EMMPIDNumber, t.u16FirstEMMPIDIndex,
               t.u16OtherPIDNum, t.u16FirstOtherPIDIndex, t.u8BypassFlag);
    // `pids` serves the ES, EMM and other lists in turn. The ECM lists need their own buffer,
    // since they are read while the loop over the ES entries in `pids` is still running.
    IndexList_st progs{}, pids{}, ecms{};
    auto ecmLines = [&](const IndexList_st &l, const char *indent) {
        for (u32 e = 0; e < l.u16IndexListNum; ++e) {
            // Lists carry the records' own indexes, which the walk does not compare with the array
            // size, so each one is checked before it is used as a slot.
            if (l.aru16Index[e] >= PIDCount(p)) continue;
            const OutputPID_st &q = c.pOutputPID[l.aru16Index[e]];
            log_printf("INFO", "TSP", "%sSrcPID[%u],PID[%u],CASID[%u],Index[%u]\r\n", indent, q.u16SrcPID, q.u16PID,
                       q.u16CASID, q.u32Index);
        }
    };
    if (TSP_GetOutTSProgIndexList_CAM(u16OutTSIndex, p, &progs) != 0) progs.u16IndexListNum = 0;
    log_printf("INFO", "TSP", "    start print prog info:ProgNum[%u]\r\n", progs.u16IndexListNum);
    for (u32 k = 0; k < progs.u16IndexListNum; ++k) {
        const u16 pi = progs.aru16Index[k];
        if (pi >= ProgCount(p)) continue;
        const OutputProg_st &r = c.pOutputProgram[pi];
        // The precision limits both names to 32 characters, so the print stops there even when no
        // terminator comes earlier.
        log_printf("INFO", "TSP", "    Name[%.32s],Provider[%.32s],SrcSID[%u],SID[%u],PMT[%u],PCR[%u]\r\n",
                   r.arServiceName, r.arProviderName, r.u16SrcServiceID, r.u16ServiceID, r.u16PMTPID, r.u16PCRPID);
        log_printf("INFO", "TSP", "    TS[%u],Prog[%u],ProgramID[%u],PCRIndex[%u],PSECM[%u][%u],ES[%u][%u],Next[%u]\r\n",
                   r.u16TSIndex, r.u16Index, r.u16ProgramID, r.u16PCRIndex, r.u16PSECMPIDNumber, r.u16FirstPSECMIndex,
                   r.u16ESNumber, r.u16FirstESIndex, r.u16NextIndex);
        if (TSP_GetOutProgESPIDIndexList_CAM(pi, p, &pids) != 0) pids.u16IndexListNum = 0;
        log_printf("INFO", "TSP", "        start print ES info:ESNum[%u]\r\n", pids.u16IndexListNum);
        for (u32 e = 0; e < pids.u16IndexListNum; ++e) {
            if (pids.aru16Index[e] >= PIDCount(p)) continue;
            const OutputPID_st &q = c.pOutputPID[pids.aru16Index[e]];
            log_printf("INFO", "TSP", "        SrcPID[%u],PID[%u],StreamType[%u],Index[%u]\r\n", q.u16SrcPID, q.u16PID,
                       q.u8StreamType, q.u32Index);
            if (TSP_GetOutESECMPIDIndexList_CAM(pids.aru16Index[e], p, &ecms) != 0) ecms.u16IndexListNum = 0;
            log_printf("INFO", "TSP", "            start print ESECM info:ESECMNum[%u]\r\n", ecms.u16IndexListNum);
            ecmLines(ecms, "            ");
            log_printf("INFO", "TSP", "            end print ESECM info\r\n");
        }
        log_printf("INFO", "TSP", "        end print ES info\r\n");
        if (TSP_GetOutProgPSECMPIDIndexList_CAM(pi, p, &ecms) != 0) ecms.u16IndexListNum = 0;
        log_printf("INFO", "TSP", "        start print PSECM info:PSECMNum[%u]\r\n", ecms.u16IndexListNum);
        ecmLines(ecms, "        ");
        log_printf("INFO", "TSP", "        end print PSECM info\r\n");
    }
    log_printf("INFO", "TSP", "    end print prog info\r\n");
    if (TSP_GetOutTSEMMPIDIndexList_CAM(u16OutTSIndex, p, &pids) != 0) pids.u16IndexListNum = 0;
    log_printf("INFO", "TSP", "    start print EMM info:EMMNum[%u]\r\n", pids.u16IndexListNum);
    for (u32 e = 0; e < pids.u16IndexListNum; ++e) {
        if (pids.aru16Index[e] >= PIDCount(p)) continue;
        const OutputPID_st &q = c.pOutputPID[pids.aru16Index[e]];
        log_printf("INFO", "TSP", "    SrcPID[%u],PID[%u],CASID[%u],Index[%u]\r\n", q.u16SrcPID, q.u16PID, q.u16CASID,
                   q.u32Index);
    }
    log_printf("INFO", "TSP", "    end print EMM info\r\n");
    if (TSP_GetOutTSOtherPIDIndexList_CAM(u16OutTSIndex, p, &pids) != 0) pids.u16IndexListNum = 0;
    log_printf("INFO", "TSP", "    start print Other info:OtherNum[%u]\r\n", pids.u16IndexListNum);
    for (u32 e = 0; e < pids.u16IndexListNum; ++e) {
        if (pids.aru16Index[e] >= PIDCount(p)) continue;
        const OutputPID_st &q = c.pOutputPID[pids.aru16Index[e]];
        log_printf("INFO", "TSP", "    SrcPID[%u],PID[%u],Index[%u]\r\n", q.u16SrcPID, q.u16PID, q.u32Index);
    }
    log_printf("INFO", "TSP", "    end print Other info\r\n");
    log_printf("INFO", "TSP", "*************end print OutTS[%u]***************\r\n", u16OutTSIndex);
}

// Table chains have no count, so the head alone tells whether there is a list: TSP_INDEX_NONE
// means empty and gives success. Unlike in the PID walk, only TSP_INDEX_NONE ends the chain; any
// other link outside the array is an error.
u32 TSP_GetOutTSNITTableIndexList_CAM(u16 outTSIndex, TSParam_st *store, IndexList_st *list)
{
    if (store == nullptr || list == nullptr || outTSIndex >= store->u32OutputTSNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d] input ERROR\n", __func__, __LINE__);
        return TSP_OUT_ERR_PARAM;
    }
    list->u16IndexListNum = 0;
    const TSParam_st &p = *store;
    u16 i = p.pOutputTS[outTSIndex].u16NITIndex;
    if (i == TSP_INDEX_NONE) return 0;
    const u32 count = p.u32OutputTableNumber.load();
    if (i >= count) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOutTSNITTableIndexList TS[%u] NITTable out of range\n", __func__,
                   __LINE__, outTSIndex);
        return TSP_OUT_ERR_RANGE;
    }
    while (i != TSP_INDEX_NONE) {
        if (i >= count || p.pOutputTable[i].u8Valid != 1) {
            // The valid flag is read for the message only when the slot exists, because this
            // branch also handles a link beyond the array.
            log_printf("ERROR", "TSP", "[%s:%d] NITTableOffset[%u] Valid[%u] error\n", __func__, __LINE__, i,
                       i < count ? p.pOutputTable[i].u8Valid : 0);
            return TSP_OUT_ERR_PARAM;
        }
        if (list->u16IndexListNum >= TSP_INDEX_LIST_MAX) {
            log_printf("ERROR", "TSP", "[%s:%d] IndexListNum[%u] out or range\n", __func__, __LINE__,
                       list->u16IndexListNum);
            return TSP_OUT_ERR_RANGE;
        }
        // Lists the slot just visited, where the TOT walk lists the record's own index.
        list->aru16Index[list->u16IndexListNum++] = i;
        i = p.pOutputTable[i].u16NextIndex;
    }
    return 0;
}

// Same rules as the NIT walk, with two differences a caller can see: a link outside the array
// gives TSP_OUT_ERR_RANGE at any point of the chain, and the entries are the records' own indexes.
u32 TSP_GetOutTSTOTTableIndexList(u16 outTSIndex, TSParam_st *store, IndexList_st *list)
{
    if (store == nullptr || list == nullptr || outTSIndex >= store->u32OutputTSNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d] input ERROR\r\n\n", __func__, __LINE__);
        return TSP_OUT_ERR_PARAM;
    }
    list->u16IndexListNum = 0;
    u16 i = std::as_const(store->pOutputTS)[outTSIndex].u16TOTIndex;
    if (i == TSP_INDEX_NONE) return 0;
    const u32 tables = store->u32OutputTableNumber.load();
    if (i >= tables) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOutTSTOTTableIndexList TS[%u] TOTTable out of range\n", __func__,
                   __LINE__, outTSIndex);
        return TSP_OUT_ERR_RANGE;
    }
    while (i != TSP_INDEX_NONE) {
        if (i >= tables) {
            log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOutTSTOTTableIndexList TS[%u] TOTTable out of range\n",
                       __func__, __LINE__, outTSIndex);
            return TSP_OUT_ERR_RANGE;
        }
        const InputTable_st &r = std::as_const(store->pOutputTable)[i];
        if (r.u8Valid != 1) {
            log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOutTSTOTTableIndexList TS[%u] TOTTableOffset[%u] Valid[%u] error\n",
                       __func__, __LINE__, outTSIndex, i, r.u8Valid);
            return TSP_OUT_ERR_PARAM;
        }
        if (list->u16IndexListNum >= TSP_INDEX_LIST_MAX) {
            log_printf("ERROR", "TSP", "[%s:%d] TSP_GetOutTSTOTTableIndexList TS[%u] IndexListNum[%u] out or range\n",
                       __func__, __LINE__, outTSIndex, list->u16IndexListNum);
            return TSP_OUT_ERR_RANGE;
        }
        list->aru16Index[list->u16IndexListNum++] = r.u16Index;
        i = r.u16NextIndex;
    }
    return 0;
}

namespace {

// What the operator set for an output channel, held while the channel has
// no TS record: the TS ids, the tables it carries and its own table chains.
struct KeptSettings {
    OutputTS_st ts{};
    // Whole table records, copied by value in chain order. Their indexes refer to slots that may
    // be reused in the meantime, so only the order counts and the links are made anew on restore.
    // Element c belongs to kChains[c].
    std::vector<InputTable_st> chains[5];
};

// Pointers to the five chain heads of a TS record, so that keeping and restoring can loop over
// them. The number and order must agree with KeptSettings::chains.
constexpr u16 OutputTS_st::*kChains[5] = {&OutputTS_st::u16NITIndex, &OutputTS_st::u16BATIndex,
                                          &OutputTS_st::u16TOTIndex, &OutputTS_st::u16OtherNITIndex,
                                          &OutputTS_st::u16OtherSDTIndex};

std::map<u16, KeptSettings> &Kept()
{
    // Created on first use and never deleted, so the map remains usable while other static objects
    // are being destroyed at exit.
    static auto *kept = new std::map<u16, KeptSettings>();
    return *kept;
}

// The output model emptied: no channel keeps anything either.
void ForgetKeptSettings() { Kept().clear(); }

}  // namespace

// Saves the settings of a live TS under its channel number. Call it while the record is still
// valid and its table chains are intact, that is, before they are cleared. A second call for the
// same channel replaces the earlier entry.
void TSP_KeepOutputTSSettings(u16 outTSIndex)
{
    TSParam_st &p = *TSP_GetTSParam_CAM();
    if (outTSIndex >= TSCount(&p)) return;
    const OutputTS_st &t = std::as_const(p.pOutputTS)[outTSIndex];
    if (t.u8Valid != 1) return;
    KeptSettings k;
    k.ts = t;
    const u32 tables = p.u32OutputTableNumber.load();
    for (u32 c = 0; c < std::size(kChains); ++c) {
        u16 i = t.*kChains[c];
        // The guard ends a chain that loops. A damaged chain is cut at its first bad link, and the
        // records before it are still kept.
        for (u32 guard = 0; i < tables && guard < TSP_INDEX_LIST_MAX; ++guard) {
            const InputTable_st &r = std::as_const(p.pOutputTable)[i];
            if (r.u8Valid != 1) break;
            k.chains[c].push_back(r);
            i = r.u16NextIndex;
        }
    }
    // Stored even when all chains are empty, as the TS ids and the table switches are worth
    // restoring on their own.
    Kept()[t.u16Channel] = std::move(k);
}

// Gives a rebuilt TS its kept settings back and then drops the entry. The record must already be
// valid and carry its channel, as the channel is the key. With nothing kept it returns 0 and
// changes nothing; when slots run out the entry stays, so a later call can still use it.
u32 TSP_RestoreOutputTSSettings(u16 outTSIndex)
{
    TSParam_st &p = *TSP_GetTSParam_CAM();
    if (outTSIndex >= TSCount(&p)) return TSP_OUT_ERR_PARAM;
    OutputTS_st &t = p.pOutputTS[outTSIndex];
    const auto it = Kept().find(t.u16Channel);
    if (t.u8Valid != 1 || it == Kept().end()) return 0;
    const KeptSettings &k = it->second;
    // All the records first: a store that cannot take them leaves the TS as built.
    IndexList_st free[std::size(kChains)]{};
    // The searches below mark nothing as used, so each one finds the earlier slots again and has
    // to ask for those plus its own. Example: NIT needs 2 and gets slots 4 and 7; TOT needs 1,
    // asks for 3, gets 4, 7, 9 and keeps only 9 after the shift.
    u32 taken = 0;
    for (u32 c = 0; c < std::size(kChains); ++c) {
        const u32 need = static_cast<u32>(k.chains[c].size());
        if (need == 0) continue;
        // The total over all chains is what must fit, in the table array as well as in one index
        // list.
        if (TSP_FindFreeSlots(free[c], p.pOutputTable, p.u32OutputTableNumber, taken + need, TSP_OUT_FACTORY_TABLE) != 0) {
            OUT_LOG("ERROR", "channel[%u] kept tables not restored\r\n\n", t.u16Channel);
            return TSP_OUT_ERR_NOT_ENOUGH;
        }
        // The first `taken` free records went to the chains before.
        std::copy(free[c].aru16Index + taken, free[c].aru16Index + taken + need, free[c].aru16Index);
        free[c].u16IndexListNum = static_cast<u16>(need);
        taken += need;
    }
    // Only ids, table switches and the VCT type are taken over. Counts, list heads, versions and
    // the slot describe the newly built record and must not be replaced by those of the old one.
    t.u16TSID = k.ts.u16TSID;
    t.u16OrgNetworkID = k.ts.u16OrgNetworkID;
    t.u8PATGenerate = k.ts.u8PATGenerate;
    t.u8PMTGenerate = k.ts.u8PMTGenerate;
    t.u8CATGenerate = k.ts.u8CATGenerate;
    t.u8SDTGenerate = k.ts.u8SDTGenerate;
    t.u8BATGenerate = k.ts.u8BATGenerate;
    t.u8NITGenerate = k.ts.u8NITGenerate;
    t.u8TDTGenerate = k.ts.u8TDTGenerate;
    t.u8TOTGenerate = k.ts.u8TOTGenerate;
    t.u8EITGenerate = k.ts.u8EITGenerate;
    t.u8MGTGenerate = k.ts.u8MGTGenerate;
    t.u8VCTGenerate = k.ts.u8VCTGenerate;
    t.u8STTGenerate = k.ts.u8STTGenerate;
    t.u32VCTType = k.ts.u32VCTType;
    for (u32 c = 0; c < std::size(kChains); ++c) {
        const std::vector<InputTable_st> &chain = k.chains[c];
        // Overwrites the head in all five cases, with TSP_INDEX_NONE for an empty chain. Tables
        // linked to the TS before this call would lose their place, so restore first and add new
        // tables afterwards.
        t.*kChains[c] = chain.empty() ? TSP_INDEX_NONE : free[c].aru16Index[0];
        for (size_t n = 0; n < chain.size(); ++n) {
            InputTable_st r = chain[n];
            // Own index and link are rewritten for the new slots: a chain placed in slots 4 and 7
            // gets index 4 with next 7, then index 7 with next TSP_INDEX_NONE. The valid flag
            // needs no setting, because only records with u8Valid equal to 1 were kept.
            r.u16Index = free[c].aru16Index[n];
            r.u16NextIndex = n + 1 < chain.size() ? free[c].aru16Index[n + 1] : TSP_INDEX_NONE;
            r.u16TSIndex = outTSIndex;
            p.pOutputTable[r.u16Index] = r;
        }
    }
    // Erased only once everything is written, since k and the chains refer into this entry. A
    // second call for the channel then finds nothing and cannot add the tables twice.
    Kept().erase(it);
    return 0;
}

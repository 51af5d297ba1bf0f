#pragma once
// The TS model store: ten arrays of record images addressed by u16 index,
// their allocation and growth, the index list of every walk, the result codes
// and the subsystem's locks.
//
// The mux process, the SI builders and the monitors read the live store
// without the model lock, so an array never moves: it is kept in segments
// (the first of its initial size, then one per growth step) that stay where
// they are until the next TSP_InitTSInfo. Indexes are the same as in one
// contiguous array.
#include "core/types.h"
#include "devices/bitrate_lock.h"
#include "tsmodel/records.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <utility>

enum TSPErrCode_en : u32 {
    TSP_ERR_PARAM = 2050,          // 0x802 bad argument
    TSP_ERR_OUT_OF_RANGE = 2051,   // 0x803 list reached 300 entries
    TSP_ERR_NO_MEMORY = 2052,      // 0x804
    TSP_ERR_NO_RESOURCE = 2053,    // 0x805 no free record, cannot grow
    TSP_ERR_ABNORMAL = 2054,       // 0x806 inconsistent model
    TSP_ERR_NOT_EXIST = 2055,      // 0x807 not found / first of its list
    TSP_ERR_PSI_TIMEOUT = 2056,    // 0x808
    TSP_ERR_CRC = 2057,            // 0x809
    TSP_ERR_PROG_EXISTS = 2058,    // 0x80A
    TSP_ERR_NO_PID = 2060,         // 0x80C
};

constexpr u32 TSP_INDEX_LIST_MAX = 300;
constexpr u32 TSP_ARRAY_SLOTS_MAX = 0xFFFF;  // 0xFFFF stays "none"

struct IndexList_st {
    u16 aru16Index[TSP_INDEX_LIST_MAX];
    u16 u16IndexListNum;
};

// Requested slot counts, in the order of the store's counts; 0 = default.
struct TSInfoInitNum_st {
    u32 u32InputTSNumber;
    u32 u32InputProgramNumber;
    u32 u32InputPIDNumber;
    u32 u32InputTableNumber;
    u32 u32InputDescriptorNumber;
    u32 u32OutputTSNumber;
    u32 u32OutputProgramNumber;
    u32 u32OutputPIDNumber;
    u32 u32OutputTableNumber;
    u32 u32OutputDescriptorNumber;
};

// Default slot counts and growth steps (0: the array never grows here).
constexpr u32 TSP_DEF_INPUT_TS = 8, TSP_DEF_INPUT_PROG = 100, TSP_DEF_INPUT_PID = 600,
              TSP_DEF_INPUT_TABLE = 50, TSP_DEF_INPUT_DESC = 50, TSP_DEF_OUTPUT_TS = 128,
              TSP_DEF_OUTPUT_PROG = 500, TSP_DEF_OUTPUT_PID = 1000, TSP_DEF_OUTPUT_TABLE = 100,
              TSP_DEF_OUTPUT_DESC = 500;
constexpr u32 TSP_STEP_INPUT_PROG = 100, TSP_STEP_INPUT_PID = 500, TSP_STEP_INPUT_TABLE = 100,
              TSP_STEP_INPUT_DESC = 500, TSP_STEP_OUTPUT_PROG = 50, TSP_STEP_OUTPUT_PID = 500,
              TSP_STEP_OUTPUT_DESC = 500;

// One array of the store. Indexing reaches a record in place; records never
// move while the array grows. A mutable access may free the slot (zero-fill),
// so it lowers the free-slot hint: the free search always answers the lowest
// free slot however a record was freed.
template <typename T>
class TSPArray {
public:
    constexpr TSPArray() = default;
    TSPArray(const TSPArray &) = delete;
    TSPArray &operator=(const TSPArray &) = delete;
    ~TSPArray() { Release(); }

    T &operator[](u32 i)
    {
        NoteWrite(i);
        return *Slot(i);
    }
    const T &operator[](u32 i) const { return *Slot(i); }
    explicit operator bool() const { return m_segs != nullptr; }
    bool operator==(std::nullptr_t) const { return m_segs == nullptr; }

    // Slots reachable now (equals the store's count for this array).
    u32 Capacity() const { return m_capacity.load(std::memory_order_acquire); }
    // Contiguous runs in index order, for whole-array file and copy work.
    u32 SegmentCount() const
    {
        const u32 cap = Capacity();
        if (m_segs == nullptr || cap == 0) return 0;
        return cap <= m_first ? 1 : 1 + (cap - m_first + m_step - 1) / m_step;
    }
    std::span<const T> Segment(u32 k) const { return SegmentSpan(k); }
    std::span<T> SegmentMutable(u32 k)
    {
        auto s = SegmentSpan(k);
        if (!s.empty()) NoteWrite(SegmentStart(k));
        return {const_cast<T *>(s.data()), s.size()};
    }

    // Store internals (used by the store and its editing operations).
    u32 Reset(u32 count, u32 step);  // 0, 2052, or 2050 for a count outside 1..65535
    void Release();
    // Exchanges two arrays whole (a replacement is built before the old one goes).
    void Swap(TSPArray &other);
    u32 Grow(u32 add);               // 0, 2052, or 2053 once at 65535 slots
    u32 FreeHint() const { return m_hint.load(std::memory_order_relaxed); }
    void SetFreeHint(u32 i) { m_hint.store(i, std::memory_order_relaxed); }
    void NoteWrite(u32 i)
    {
        u32 cur = m_hint.load(std::memory_order_relaxed);
        while (i < cur && !m_hint.compare_exchange_weak(cur, i, std::memory_order_relaxed)) {
        }
    }
    T *Get(u32 i) { return i < Capacity() ? &(*this)[i] : nullptr; }
    const T *Get(u32 i) const { return i < Capacity() ? Slot(i) : nullptr; }

private:
    T *Slot(u32 i) const
    {
        if (i < m_first) return m_segs[0].load(std::memory_order_acquire) + i;
        // r / step by a multiply: exact for r and step below 2^16.
        const u32 r = i - m_first;
        const u32 q = static_cast<u32>((u64{r} * m_stepInverse) >> 32);
        return m_segs[1 + q].load(std::memory_order_acquire) + (r - q * m_step);
    }
    u32 SegmentStart(u32 k) const { return k == 0 ? 0 : m_first + (k - 1) * m_step; }
    std::span<const T> SegmentSpan(u32 k) const
    {
        if (k >= SegmentCount()) return {};
        const u32 start = SegmentStart(k);
        const u32 cap = Capacity();
        const u32 size = k == 0 ? std::min(cap, m_first) : std::min(cap - start, m_step);
        return {m_segs[k].load(std::memory_order_acquire), size};
    }

    std::unique_ptr<std::atomic<T *>[]> m_segs;
    u32 m_segCount = 0;  // entries of m_segs
    // Entries below it may hold a segment, none above: a release frees these
    // only, not thousands of empty entries (an array of step 8 has 8,192).
    u32 m_segUsed = 0;
    u32 m_first = 0;
    u32 m_step = 1;
    u64 m_stepInverse = 0;  // 2^32 / step + 1
    std::atomic<u32> m_capacity{0};
    std::atomic<u32> m_hint{0};
};

// The store. Counts are slots (used or free), never valid records; they are
// atomics because readers outside the model lock bound their walks by them.
struct TSParam_st {
    TSPArray<InputTS_st> pInputTS;
    TSPArray<InputProg_st> pInputProgram;
    TSPArray<InputPID_st> pInputPID;
    TSPArray<InputTable_st> pInputTable;
    TSPArray<InputDesc_st> pInputDescriptor;
    std::atomic<u32> u32InputTSNumber{0};
    std::atomic<u32> u32InputProgramNumber{0};
    std::atomic<u32> u32InputPIDNumber{0};
    std::atomic<u32> u32InputTableNumber{0};
    std::atomic<u32> u32InputDescriptorNumber{0};
    TSPArray<OutputTS_st> pOutputTS;
    TSPArray<OutputProg_st> pOutputProgram;
    TSPArray<OutputPID_st> pOutputPID;
    TSPArray<InputTable_st> pOutputTable;
    TSPArray<InputDesc_st> pOutputDescriptor;
    std::atomic<u32> u32OutputTSNumber{0};
    std::atomic<u32> u32OutputProgramNumber{0};
    std::atomic<u32> u32OutputPIDNumber{0};
    std::atomic<u32> u32OutputTableNumber{0};
    std::atomic<u32> u32OutputDescriptorNumber{0};
};

// The live store; its arrays are empty until start-up restores them.
TSParam_st *TSP_GetTSParamHandle();
// The web's scratch store (pending output edits).
TSParam_st *TSP_GetTempTSParamHandle();
u32 TSP_GetStructVersion();

u32 TSP_InitTSInfo(TSParam_st *pstParamTS, const TSInfoInitNum_st *pstTSInfoInitNum);
// Exchanges the arrays and counts of two stores, so that a model built aside
// replaces the live one whole. The caller holds the TS model lock, and no
// reader outside it may run (start-up only).
void TSP_SwapTSInfo(TSParam_st *pstA, TSParam_st *pstB);

u32 TSP_GetUnusedInputTSIndexList(IndexList_st *pstIndexList, TSParam_st *pstParamTS, u32 u32NeedNum);
u32 TSP_GetUnusedInputProgIndexList(IndexList_st *pstIndexList, TSParam_st *pstParamTS, u32 u32NeedNum);
u32 TSP_GetUnusedInputPIDIndexList(IndexList_st *pstIndexList, TSParam_st *pstParamTS, u32 u32NeedNum);
u32 TSP_GetUnusedInputTableIndexList(IndexList_st *pstIndexList, TSParam_st *pstParamTS, u32 u32NeedNum);
u32 TSP_GetUnusedInputDescIndex(u16 *pu16DescIndex, TSParam_st *pstParamTS);

// Free-slot search over one array, lowest free first, growing by step (0: no
// growth, 2053 when short). For the editing operations of both sides.
template <typename T>
u32 TSP_FindFreeSlots(IndexList_st &list, TSPArray<T> &array, std::atomic<u32> &count, u32 need, u32 step);

template <typename T>
u32 TSPArray<T>::Reset(u32 count, u32 step)
{
    Release();
    if (count == 0 || count > TSP_ARRAY_SLOTS_MAX || step == 0) return TSP_ERR_PARAM;
    const u32 segCount = 1 + (TSP_ARRAY_SLOTS_MAX - count + step - 1) / step;
    std::unique_ptr<std::atomic<T *>[]> segs(new (std::nothrow) std::atomic<T *>[segCount]());
    if (!segs) return TSP_ERR_NO_MEMORY;
    T *first = static_cast<T *>(std::calloc(count, sizeof(T)));
    if (first == nullptr) return TSP_ERR_NO_MEMORY;
    segs[0].store(first, std::memory_order_relaxed);
    m_segs = std::move(segs);
    m_segCount = segCount;
    m_segUsed = 1;
    m_first = count;
    m_step = step;
    m_stepInverse = (u64{1} << 32) / step + 1;
    m_hint.store(0, std::memory_order_relaxed);
    m_capacity.store(count, std::memory_order_release);
    return 0;
}

template <typename T>
void TSPArray<T>::Release()
{
    if (m_segs) {
        for (u32 k = 0; k < m_segUsed; ++k) std::free(m_segs[k].load(std::memory_order_relaxed));
    }
    m_segs.reset();
    m_segCount = 0;
    m_segUsed = 0;
    m_first = 0;
    m_step = 1;
    m_stepInverse = 0;
    m_capacity.store(0, std::memory_order_release);
    m_hint.store(0, std::memory_order_relaxed);
}

template <typename T>
void TSPArray<T>::Swap(TSPArray &other)
{
    std::swap(m_segs, other.m_segs);
    std::swap(m_segCount, other.m_segCount);
    std::swap(m_segUsed, other.m_segUsed);
    std::swap(m_first, other.m_first);
    std::swap(m_step, other.m_step);
    std::swap(m_stepInverse, other.m_stepInverse);
    const u32 cap = m_capacity.load(), hint = m_hint.load();
    m_capacity.store(other.m_capacity.load(), std::memory_order_release);
    m_hint.store(other.m_hint.load(), std::memory_order_relaxed);
    other.m_capacity.store(cap, std::memory_order_release);
    other.m_hint.store(hint, std::memory_order_relaxed);
}

template <typename T>
u32 TSPArray<T>::Grow(u32 add)
{
    if (!m_segs) return TSP_ERR_PARAM;
    const u32 cap = Capacity();
    if (cap >= TSP_ARRAY_SLOTS_MAX) return TSP_ERR_NO_RESOURCE;
    const u32 target = static_cast<u32>(std::min<u64>(u64{cap} + add, TSP_ARRAY_SLOTS_MAX));
    // Publish every missing segment before the capacity moves; a failure
    // leaves the capacity as it was (a published but unreachable segment is
    // simply used by the next growth).
    for (u32 start = m_first; start < target; start += m_step) {
        const u32 k = 1 + (start - m_first) / m_step;
        if (start + m_step <= cap || m_segs[k].load(std::memory_order_relaxed) != nullptr) continue;
        const u32 size = std::min(m_step, TSP_ARRAY_SLOTS_MAX - start);
        T *seg = static_cast<T *>(std::calloc(size, sizeof(T)));
        if (seg == nullptr) return TSP_ERR_NO_MEMORY;
        m_segs[k].store(seg, std::memory_order_release);
        m_segUsed = std::max(m_segUsed, k + 1);
    }
    // Slots beyond the old capacity are never reachable, but zero them anyway
    // in the segment that was already partly in use.
    for (u32 i = cap; i < target && i >= m_first && (i - m_first) % m_step != 0; ++i) *Slot(i) = T{};
    m_capacity.store(target, std::memory_order_release);
    return 0;
}

template <typename T>
u32 TSP_FindFreeSlots(IndexList_st &list, TSPArray<T> &array, std::atomic<u32> &count, u32 need, u32 step)
{
    list.u16IndexListNum = 0;
    if (need == 0) return 0;
    const TSPArray<T> &view = array;
    // Every slot below the hint is in use, so the answer is the same as a
    // scan from 0.
    u32 i = std::min(array.FreeHint(), count.load(std::memory_order_acquire));
    for (;;) {
        const u32 cap = count.load(std::memory_order_acquire);
        for (; i < cap && list.u16IndexListNum < need; ++i) {
            if (TSP_RecordValid(view[i]) != 1) list.aru16Index[list.u16IndexListNum++] = static_cast<u16>(i);
        }
        if (list.u16IndexListNum >= need) break;
        if (step == 0) return TSP_ERR_NO_RESOURCE;
        const u32 rc = array.Grow(step);
        if (rc != 0) return rc;
        count.store(array.Capacity(), std::memory_order_release);
    }
    array.SetFreeHint(list.aru16Index[0]);
    return 0;
}

// Locks. Non-recursive; nesting order: automatic-scan, TS model, then the
// SI and FPGA register locks. The bit-rate lock is taken alone.
void TSP_MutexLock();
// Takes the TS model lock unless another thread keeps it longer than the
// time-out; false then, and nothing is held.
bool TSP_MutexLockFor(u32 u32TimeoutMs);
void TSP_MutexUnlock();
// The lock when it is free at once (true), else false without waiting.
bool TSP_MutexTryLock();
// True when the calling thread holds the TS model lock.
bool TSP_MutexHeldByCaller();
// Holds the TS model lock for a scope unless the calling thread holds it.
class TSP_ScopedModelLock {
public:
    TSP_ScopedModelLock() : m_take(!TSP_MutexHeldByCaller()) { if (m_take) TSP_MutexLock(); }
    ~TSP_ScopedModelLock() { if (m_take) TSP_MutexUnlock(); }
    TSP_ScopedModelLock(const TSP_ScopedModelLock &) = delete;
    TSP_ScopedModelLock &operator=(const TSP_ScopedModelLock &) = delete;

private:
    bool m_take;
};
void TSP_AutoScanMutexLock();
void TSP_AutoScanMutexUnlock();

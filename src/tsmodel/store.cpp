/*
 * Owns the live and the scratch TS store of the process, hands out pointers to them, and provides
 * the locks around them. A store starts with empty arrays; TSP_InitTSInfo gives it zeroed arrays,
 * and after that the TSP_GetUnused functions look for free slots and grow an array when it is
 * full. The arrays carry their own capacity, and the store repeats it in an atomic count, so both
 * have to change together in a fixed order. The model lock is a plain non-recursive mutex paired
 * with a record of its holder, which lets code that runs with or without the lock decide whether
 * to take it.
 */
#include "tsmodel/store.h"

#include "core/log.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// Never destroyed: detached threads may still read the stores at exit.
TSParam_st &LiveStore()
{
    static TSParam_st &s_stTSParam = *new TSParam_st();
    return s_stTSParam;
}

// Lives until the process ends, like LiveStore. Its arrays are empty until TSP_InitTSInfo runs on
// it, and a free-slot search before that ends in TSP_ERR_PARAM, because TSPArray::Grow refuses an
// array without segments.
TSParam_st &TempStore()
{
    static TSParam_st &g_stTempTSParam = *new TSParam_st();
    return g_stTempTSParam;
}

// A timed mutex, because TSP_MutexLockFor needs a wait with a limit. It is not recursive: a thread
// that locks it twice has undefined behaviour, so code that may already hold it asks
// TSP_MutexHeldByCaller first.
std::timed_mutex &ModelLock()
{
    static std::timed_mutex lock;
    return lock;
}

// The thread holding the model lock, so an operation called both with and
// without it (the configuration store) knows which.
std::atomic<std::thread::id> &ModelLockHolder()
{
    // The default id stands for no thread and compares unequal to the id of any running thread, so
    // an unlocked model is held by nobody.
    static std::atomic<std::thread::id> holder{};
    return holder;
}

std::mutex &AutoScanLock()
{
    static std::mutex lock;
    return lock;
}

// Brings a store back to the empty state after a failed set-up. Release on an array that has no
// segments does nothing harmful, so it does not matter how many of the ten were built before the
// failure.
void ReleaseAll(TSParam_st &p)
{
    p.pInputTS.Release();
    p.pInputProgram.Release();
    p.pInputPID.Release();
    p.pInputTable.Release();
    p.pInputDescriptor.Release();
    p.pOutputTS.Release();
    p.pOutputProgram.Release();
    p.pOutputPID.Release();
    p.pOutputTable.Release();
    p.pOutputDescriptor.Release();
    for (auto *c : {&p.u32InputTSNumber, &p.u32InputProgramNumber, &p.u32InputPIDNumber, &p.u32InputTableNumber,
                    &p.u32InputDescriptorNumber, &p.u32OutputTSNumber, &p.u32OutputProgramNumber,
                    &p.u32OutputPIDNumber, &p.u32OutputTableNumber, &p.u32OutputDescriptorNumber})
        c->store(0, std::memory_order_release);
}

// One array of TSP_InitTSInfo: the old array goes, the new one is zero.
template <typename T>
bool InitArray(TSPArray<T> &array, std::atomic<u32> &count, u32 requested, u32 def, u32 step, const char *name,
               const char *sizeLabel, int line)
{
    // A request of 0 takes the default, so 0 input PIDs give 600 slots, while a request of 1100
    // gives exactly 1100 in the first segment.
    const u32 num = requested == 0 ? def : requested;
    // The count drops to 0 before Reset frees the old segments, so a walk that reads its bound
    // from now on finds nothing to visit. If Reset fails, the count stays 0 and matches the empty
    // array.
    count.store(0, std::memory_order_release);
    if (array.Reset(num, step) != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]calloc for %s fail,u32Num[%u],%s[%u]\r\n", "TSP_InitTSInfo", line, name,
                   num, sizeLabel, static_cast<u32>(sizeof(T)));
        return false;
    }
    // Published only once the zeroed array is in place; the release store pairs with the acquire
    // loads of those who bound a walk by this count.
    count.store(num, std::memory_order_release);
    return true;
}

} // namespace

// The pointer stays the same for the whole run. TSP_SwapTSInfo exchanges what the stores contain,
// not the stores, so a kept handle then shows the new model.
TSParam_st *TSP_GetTSParamHandle() { return &LiveStore(); }
TSParam_st *TSP_GetTempTSParamHandle() { return &TempStore(); }
u32 TSP_GetStructVersion() { return 0; }

// Rebuilds all ten arrays, all or nothing. Null pointers and counts above 65535 are refused before
// anything is touched, so the old model survives a TSP_ERR_PARAM; after TSP_ERR_NO_MEMORY the old
// model is gone and the store is empty.
u32 TSP_InitTSInfo(TSParam_st *pstParamTS, const TSInfoInitNum_st *pstTSInfoInitNum)
{
    if (pstParamTS == nullptr || pstTSInfoInitNum == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,pstParamTS[%p],pstTSInfoInitNum[%u]\r\n", __func__, __LINE__,
                   static_cast<void *>(pstParamTS), pstTSInfoInitNum == nullptr ? 0u : 1u);
        return TSP_ERR_PARAM;
    }
    const TSInfoInitNum_st &n = *pstTSInfoInitNum;
    // Counts come from files and peers too; 0xFFFF must stay "none".
    for (u32 c : {n.u32InputTSNumber, n.u32InputProgramNumber, n.u32InputPIDNumber, n.u32InputTableNumber,
                  n.u32InputDescriptorNumber, n.u32OutputTSNumber, n.u32OutputProgramNumber, n.u32OutputPIDNumber,
                  n.u32OutputTableNumber, n.u32OutputDescriptorNumber}) {
        if (c > TSP_ARRAY_SLOTS_MAX) {
            log_printf("ERROR", "TSP", "[%s:%d]Input Error,slot count[%u] over [%u]\r\n", __func__, __LINE__, c,
                       TSP_ARRAY_SLOTS_MAX);
            return TSP_ERR_PARAM;
        }
    }
    TSParam_st &p = *pstParamTS;
    const int line = __LINE__;
    // The chain stops at the first array that fails. Reset refuses a step of 0, so the two TS
    // arrays and the output table array, which have no growth step of their own, pass their
    // default count as the step.
    const bool ok =
        InitArray(p.pInputTS, p.u32InputTSNumber, n.u32InputTSNumber, TSP_DEF_INPUT_TS, TSP_DEF_INPUT_TS,
                  "pInputTS", "TSSize", line) &&
        InitArray(p.pInputProgram, p.u32InputProgramNumber, n.u32InputProgramNumber, TSP_DEF_INPUT_PROG,
                  TSP_STEP_INPUT_PROG, "pInputProgram", "ProgSize", line) &&
        InitArray(p.pInputPID, p.u32InputPIDNumber, n.u32InputPIDNumber, TSP_DEF_INPUT_PID, TSP_STEP_INPUT_PID,
                  "pInputPID", "PIDSize", line) &&
        InitArray(p.pInputTable, p.u32InputTableNumber, n.u32InputTableNumber, TSP_DEF_INPUT_TABLE,
                  TSP_STEP_INPUT_TABLE, "pInputTable", "TableSize", line) &&
        InitArray(p.pInputDescriptor, p.u32InputDescriptorNumber, n.u32InputDescriptorNumber, TSP_DEF_INPUT_DESC,
                  TSP_STEP_INPUT_DESC, "pInputDescriptor", "DescriptorSize", line) &&
        InitArray(p.pOutputTS, p.u32OutputTSNumber, n.u32OutputTSNumber, TSP_DEF_OUTPUT_TS, TSP_DEF_OUTPUT_TS,
                  "pOutputTS", "OutTSSize", line) &&
        InitArray(p.pOutputProgram, p.u32OutputProgramNumber, n.u32OutputProgramNumber, TSP_DEF_OUTPUT_PROG,
                  TSP_STEP_OUTPUT_PROG, "pOutputProgram", "OutProgSize", line) &&
        InitArray(p.pOutputPID, p.u32OutputPIDNumber, n.u32OutputPIDNumber, TSP_DEF_OUTPUT_PID,
                  TSP_STEP_OUTPUT_PID, "pOutputPID", "OutPIDSize", line) &&
        InitArray(p.pOutputTable, p.u32OutputTableNumber, n.u32OutputTableNumber, TSP_DEF_OUTPUT_TABLE,
                  TSP_DEF_OUTPUT_TABLE, "pOutputTable", "TSTableSize", line) &&
        InitArray(p.pOutputDescriptor, p.u32OutputDescriptorNumber, n.u32OutputDescriptorNumber,
                  TSP_DEF_OUTPUT_DESC, TSP_STEP_OUTPUT_DESC, "pOutputDescriptor", "TSDescriptorSize", line);
    // Arrays after the failing one still hold the old model at this point, and a mix of old and
    // new would be inconsistent, so everything goes.
    if (!ok) {
        ReleaseAll(p);
        return TSP_ERR_NO_MEMORY;
    }
    return 0;
}

void TSP_SwapTSInfo(TSParam_st *pstA, TSParam_st *pstB)
{
    if (pstA == nullptr || pstB == nullptr || pstA == pstB) return;
    TSParam_st &a = *pstA;
    TSParam_st &b = *pstB;
    a.pInputTS.Swap(b.pInputTS);
    a.pInputProgram.Swap(b.pInputProgram);
    a.pInputPID.Swap(b.pInputPID);
    a.pInputTable.Swap(b.pInputTable);
    a.pInputDescriptor.Swap(b.pInputDescriptor);
    a.pOutputTS.Swap(b.pOutputTS);
    a.pOutputProgram.Swap(b.pOutputProgram);
    a.pOutputPID.Swap(b.pOutputPID);
    a.pOutputTable.Swap(b.pOutputTable);
    a.pOutputDescriptor.Swap(b.pOutputDescriptor);
    // Atomics cannot be swapped as a unit. For a moment both counts have the same value, which is
    // why no reader outside the lock may run during the exchange.
    auto swapCount = [](std::atomic<u32> &x, std::atomic<u32> &y) {
        const u32 v = x.load(std::memory_order_acquire);
        x.store(y.load(std::memory_order_acquire), std::memory_order_release);
        y.store(v, std::memory_order_release);
    };
    swapCount(a.u32InputTSNumber, b.u32InputTSNumber);
    swapCount(a.u32InputProgramNumber, b.u32InputProgramNumber);
    swapCount(a.u32InputPIDNumber, b.u32InputPIDNumber);
    swapCount(a.u32InputTableNumber, b.u32InputTableNumber);
    swapCount(a.u32InputDescriptorNumber, b.u32InputDescriptorNumber);
    swapCount(a.u32OutputTSNumber, b.u32OutputTSNumber);
    swapCount(a.u32OutputProgramNumber, b.u32OutputProgramNumber);
    swapCount(a.u32OutputPIDNumber, b.u32OutputPIDNumber);
    swapCount(a.u32OutputTableNumber, b.u32OutputTableNumber);
    swapCount(a.u32OutputDescriptorNumber, b.u32OutputDescriptorNumber);
}

namespace {

// Common body of the index-list functions; the two member pointers select an array and the count
// that belongs to it, and they must name the same kind of record. The slots found are not
// reserved: until the caller fills them with valid records, a second search returns the same
// indexes.
template <typename T>
u32 UnusedList(const char *func, IndexList_st *pstIndexList, TSParam_st *pstParamTS, u32 u32NeedNum,
               TSPArray<T> TSParam_st::*array, std::atomic<u32> TSParam_st::*count, u32 step)
{
    // The list has room for 300 indexes, and the search itself does not check this bound.
    if (pstIndexList == nullptr || pstParamTS == nullptr || u32NeedNum > TSP_INDEX_LIST_MAX) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstIndexList[%p],pstParamTS[%p],u32NeedNum[%u]\r\n", func,
                   __LINE__, static_cast<void *>(pstIndexList), static_cast<void *>(pstParamTS), u32NeedNum);
        return TSP_ERR_PARAM;
    }
    // Returns before the search, so the caller's list keeps whatever count it had.
    if (u32NeedNum == 0) return 0;
    const u32 rc = TSP_FindFreeSlots(*pstIndexList, pstParamTS->*array, pstParamTS->*count, u32NeedNum, step);
    // The same code has two causes: with step 0 the fixed array has too few free slots, otherwise
    // the array has reached 65535 slots.
    if (rc == TSP_ERR_NO_RESOURCE && step == 0) {
        log_printf("ERROR", "TSP", "[%s:%d]Null TS not enough\r\n", func, __LINE__);
    } else if (rc == TSP_ERR_NO_RESOURCE) {
        log_printf("ERROR", "TSP", "[%s:%d]array full at [%u] slots\r\n", func, __LINE__, TSP_ARRAY_SLOTS_MAX);
    } else if (rc == TSP_ERR_PARAM) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error:store not initialised\r\n", func, __LINE__);
    } else if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]realloc() fail\r\n", func, __LINE__);
    }
    return rc;
}

} // namespace

// Step 0 means the search never grows this array, so with the default set-up a request fails once
// fewer than the needed number of the 8 slots are free.
u32 TSP_GetUnusedInputTSIndexList(IndexList_st *pstIndexList, TSParam_st *pstParamTS, u32 u32NeedNum)
{
    return UnusedList(__func__, pstIndexList, pstParamTS, u32NeedNum, &TSParam_st::pInputTS,
                      &TSParam_st::u32InputTSNumber, 0);
}

u32 TSP_GetUnusedInputProgIndexList(IndexList_st *pstIndexList, TSParam_st *pstParamTS, u32 u32NeedNum)
{
    return UnusedList(__func__, pstIndexList, pstParamTS, u32NeedNum, &TSParam_st::pInputProgram,
                      &TSParam_st::u32InputProgramNumber, TSP_STEP_INPUT_PROG);
}

// With the default set-up a full array of 600 slots grows to 1100, then 1600, and the indexes
// already handed out stay valid.
u32 TSP_GetUnusedInputPIDIndexList(IndexList_st *pstIndexList, TSParam_st *pstParamTS, u32 u32NeedNum)
{
    return UnusedList(__func__, pstIndexList, pstParamTS, u32NeedNum, &TSParam_st::pInputPID,
                      &TSParam_st::u32InputPIDNumber, TSP_STEP_INPUT_PID);
}

u32 TSP_GetUnusedInputTableIndexList(IndexList_st *pstIndexList, TSParam_st *pstParamTS, u32 u32NeedNum)
{
    return UnusedList(__func__, pstIndexList, pstParamTS, u32NeedNum, &TSParam_st::pInputTable,
                      &TSParam_st::u32InputTableNumber, TSP_STEP_INPUT_TABLE);
}

// Finds one free descriptor slot. A failed search gives TSP_ERR_NO_RESOURCE whatever its cause,
// out of memory included, and leaves the caller's index unwritten.
u32 TSP_GetUnusedInputDescIndex(u16 *pu16DescIndex, TSParam_st *pstParamTS)
{
    if (pu16DescIndex == nullptr || pstParamTS == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] [TSP_GetUnusedIntputDescIndex]input ERROR\r\n\n", __func__, __LINE__);
        return TSP_ERR_PARAM;
    }
    // Kept to tell afterwards whether the search had to grow the array; going from 50 to 550 slots
    // is logged as 500 new ones.
    const u32 before = pstParamTS->u32InputDescriptorNumber.load(std::memory_order_acquire);
    IndexList_st list;
    const u32 rc = TSP_FindFreeSlots(list, pstParamTS->pInputDescriptor, pstParamTS->u32InputDescriptorNumber, 1,
                                     TSP_STEP_INPUT_DESC);
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] allocating new Descriptor memory fail, total Descriptor number [%u]\r\n",
                   __func__, __LINE__, before);
        return TSP_ERR_NO_RESOURCE;
    }
    *pu16DescIndex = list.aru16Index[0];
    const u32 after = pstParamTS->u32InputDescriptorNumber.load(std::memory_order_acquire);
    if (after != before) {
        log_printf("INFO", "TSP",
                   "[%s:%d] allocating new [%u] Descriptor memory, now total Descriptor number is [%u]\r\n\n",
                   __func__, __LINE__, after - before, after);
    }
    return 0;
}

void TSP_MutexLock()
{
    ModelLock().lock();
    // Written only after the lock is taken. Relaxed order is enough, since a thread compares this
    // value with nothing but its own id.
    ModelLockHolder().store(std::this_thread::get_id(), std::memory_order_relaxed);
}

bool TSP_MutexLockFor(u32 u32TimeoutMs)
{
    // On a time-out the holder record must stay as it is, because it names another thread.
    if (!ModelLock().try_lock_for(std::chrono::milliseconds(u32TimeoutMs))) return false;
    ModelLockHolder().store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
}

void TSP_MutexUnlock()
{
    // Cleared while the lock is still held. After the unlock another thread may already have
    // written its id, and clearing then would erase it.
    ModelLockHolder().store(std::thread::id{}, std::memory_order_relaxed);
    ModelLock().unlock();
}

bool TSP_MutexTryLock()
{
    // The standard lets try_lock fail even when the mutex is free, so false does not prove that
    // another thread holds it.
    if (!ModelLock().try_lock()) return false;
    ModelLockHolder().store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
}

bool TSP_MutexHeldByCaller()
{
    // Only the holder writes its own id, so no other thread can read it.
    return ModelLockHolder().load(std::memory_order_relaxed) == std::this_thread::get_id();
}
// No holder is recorded for this lock, so TSP_MutexHeldByCaller says nothing about it.
void TSP_AutoScanMutexLock() { AutoScanLock().lock(); }
void TSP_AutoScanMutexUnlock() { AutoScanLock().unlock(); }

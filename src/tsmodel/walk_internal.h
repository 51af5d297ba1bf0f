#pragma once
// Shared by the input and output list modules only: one walk along a chain
// of records, bounded by the slot count and by the 300-entry list, and the
// counted lists walked, checked and appended to in one way.
#include "core/log.h"
#include "tsmodel/store.h"

#include <atomic>

enum class TSPWalkEnd { Ok, TooMany, Mismatch, Invalid };

// count: the owner's count (0: empty list, first not read). next: the member's
// next index. valid: whether a member may be taken (the descriptor lists check
// the valid flag). A cyclic chain ends at 300 entries, so a walk always ends.
template <typename M, typename Next, typename Valid>
TSPWalkEnd TSP_WalkChain(IndexList_st &list, u16 count, u16 first, const TSPArray<M> &array, u32 slots, Next next,
                         Valid valid, u32 *badIndex)
{
    list.u16IndexListNum = 0;
    if (count == 0) return TSPWalkEnd::Ok;
    for (u32 i = first; i < slots;) {
        const M &rec = array[i];
        if (!valid(rec)) {
            *badIndex = i;
            return TSPWalkEnd::Invalid;
        }
        list.aru16Index[list.u16IndexListNum++] = static_cast<u16>(i);
        if (list.u16IndexListNum >= TSP_INDEX_LIST_MAX) return TSPWalkEnd::TooMany;
        i = next(rec);
    }
    return list.u16IndexListNum != count ? TSPWalkEnd::Mismatch : TSPWalkEnd::Ok;
}

template <typename M, typename Next>
TSPWalkEnd TSP_WalkChain(IndexList_st &list, u16 count, u16 first, const TSPArray<M> &array, u32 slots, Next next)
{
    u32 unused = 0;
    return TSP_WalkChain(list, count, first, array, slots, next, [](const M &) { return true; }, &unused);
}

// Position of index in the list, or -1.
inline int TSP_ListPosition(const IndexList_st &list, u16 index)
{
    for (u32 k = 0; k < list.u16IndexListNum; ++k)
        if (list.aru16Index[k] == index) return static_cast<int>(k);
    return -1;
}

// Predecessor within a walked list: 2054 when the list is empty or lacks the
// index, 2055 when it is the first.
u32 TSP_PrevInList(const IndexList_st &list, u16 index, u16 *out);

// The owner and the list checked; false, or true after the input-error line.
bool TSP_BadOwner(const char *func, const char *name, u16 owner, u32 slots, const TSParam_st *p,
                  const IndexList_st *l);
// The same check of an append point.
bool TSP_BadLast(const char *func, const char *name, u16 owner, u32 slots, const TSParam_st *p, const u16 *out);

// The names a list's failure lines use. With owner the lines name the owner
// (programs, descriptors); without, only the list (the PID lists).
struct TSPWalkLines {
    const char *list;   // "Prog", "EMMPID"
    const char *count;  // the owner's count field
    const char *owner = nullptr;
    const char *mismatchOwner = nullptr;  // when the count line names another
};

// Logs a walk that ran to the limit or away from its count; the walk's code.
u32 TSP_WalkEnded(const char *func, TSPWalkEnd end, const TSPWalkLines &lines, u16 owner, u16 listed, u16 count);

using TSPWalker = u32 (*)(u16 owner, TSParam_st *p, IndexList_st *list);

// The last index of the walk (0xFFFF when empty); the walker's code.
u32 TSP_LastOf(TSPWalker walker, u16 owner, TSParam_st *p, u16 *out);

// One counted list: its owner, where the owner keeps count and first index,
// the records it chains, and the names its lines use.
template <typename Owner, typename Member>
struct TSPListForm {
    const char *ownerName;  // "u16InTSIndex"
    std::atomic<u32> TSParam_st::*ownerSlots;
    TSPArray<Owner> TSParam_st::*owners;
    u16 Owner::*count;
    u16 Owner::*first;
    TSPArray<Member> TSParam_st::*members;
    std::atomic<u32> TSParam_st::*memberSlots;
    u16 (*next)(const Member &);
    TSPWalkLines lines;
    // The append point's line when the walk fails: "<walkerName> Error:enErrCode[..]",
    // with namesOwner followed by the owner.
    TSPWalker walker;
    const char *walkerName;
    bool namesOwner;
};

template <typename Owner, typename Member>
u32 TSP_Slots(const TSPListForm<Owner, Member> &f, const TSParam_st *p)
{
    return p != nullptr ? (p->*f.ownerSlots).load() : 0;
}

// The walk of an owner already checked.
template <typename Owner, typename Member>
u32 TSP_WalkOwned(const char *func, const TSPListForm<Owner, Member> &f, u16 owner, const TSParam_st &c,
                  IndexList_st &list)
{
    const Owner &o = (c.*f.owners)[owner];
    const TSPWalkEnd end = TSP_WalkChain(list, o.*f.count, o.*f.first, c.*f.members, c.*f.memberSlots, f.next);
    return TSP_WalkEnded(func, end, f.lines, owner, list.u16IndexListNum, o.*f.count);
}

template <typename Owner, typename Member>
u32 TSP_WalkList(const char *func, const TSPListForm<Owner, Member> &f, u16 owner, TSParam_st *p, IndexList_st *list)
{
    if (TSP_BadOwner(func, f.ownerName, owner, TSP_Slots(f, p), p, list)) return TSP_ERR_PARAM;
    return TSP_WalkOwned(func, f, owner, *p, *list);
}

// The append point of a counted list.
template <typename Owner, typename Member>
u32 TSP_LastIndex(const char *func, const TSPListForm<Owner, Member> &f, u16 owner, TSParam_st *p, u16 *out)
{
    if (TSP_BadLast(func, f.ownerName, owner, TSP_Slots(f, p), p, out)) return TSP_ERR_PARAM;
    const u32 rc = TSP_LastOf(f.walker, owner, p, out);
    if (rc != 0) {
        if (f.namesOwner)
            log_printf("ERROR", "TSP", "[%s:%d]%s Error:enErrCode[%08X],%s[%u]\r\n", func, __LINE__, f.walkerName, rc,
                       f.ownerName, owner);
        else
            log_printf("ERROR", "TSP", "[%s:%d]%s Error:enErrCode[%08X]\r\n", func, __LINE__, f.walkerName, rc);
    }
    return rc;
}

#pragma once
// Shared by the input and output list modules only: one walk along a chain
// of records, bounded by the slot count and by the 300-entry list.
#include "tsmodel/store.h"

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

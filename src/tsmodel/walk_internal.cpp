// The parts of the list walks that need no record type.
#include "tsmodel/walk_internal.h"

#include "core/log.h"

u32 TSP_PrevInList(const IndexList_st &list, u16 index, u16 *out)
{
    if (list.u16IndexListNum == 0) return TSP_ERR_ABNORMAL;
    const int pos = TSP_ListPosition(list, index);
    if (pos < 0) return TSP_ERR_ABNORMAL;
    if (pos == 0) return TSP_ERR_NOT_EXIST;
    *out = list.aru16Index[pos - 1];
    return 0;
}

bool TSP_BadOwner(const char *func, const char *name, u16 owner, u32 slots, const TSParam_st *p,
                  const IndexList_st *l)
{
    if (p != nullptr && l != nullptr && owner < slots) return false;
    log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstIndexList[%p],pstParamTS[%p],%s[%u]\r\n", func, __LINE__,
               static_cast<const void *>(l), static_cast<const void *>(p), name, owner);
    return true;
}

bool TSP_BadLast(const char *func, const char *name, u16 owner, u32 slots, const TSParam_st *p, const u16 *out)
{
    if (p != nullptr && out != nullptr && owner < slots) return false;
    log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstParamTS[%p],pu16LastIndex[%p],%s[%u]\r\n", func, __LINE__,
               static_cast<const void *>(p), static_cast<const void *>(out), name, owner);
    return true;
}

u32 TSP_WalkEnded(const char *func, TSPWalkEnd end, const TSPWalkLines &lines, u16 owner, u16 listed, u16 count)
{
    switch (end) {
    case TSPWalkEnd::Ok: return 0;
    case TSPWalkEnd::TooMany:
        if (lines.owner != nullptr)
            log_printf("ERROR", "TSP", "[%s:%d]Error:%s[%u],Too many %s\r\n", func, __LINE__, lines.owner, owner,
                       lines.list);
        else
            log_printf("ERROR", "TSP", "[%s:%d]Error:Too many %s\r\n", func, __LINE__, lines.list);
        return TSP_ERR_OUT_OF_RANGE;
    case TSPWalkEnd::Mismatch:
        if (lines.owner != nullptr)
            log_printf("ERROR", "TSP", "[%s:%d]Error:%s[%u],u16IndexListNum[%u] != %s[%u]\r\n", func, __LINE__,
                       lines.mismatchOwner != nullptr ? lines.mismatchOwner : lines.owner, owner, listed, lines.count,
                       count);
        else
            log_printf("ERROR", "TSP", "[%s:%d]Error:%s Number Not the same,u16IndexListNum[%u],%s[%u]\r\n", func,
                       __LINE__, lines.list, listed, lines.count, count);
        return TSP_ERR_ABNORMAL;
    case TSPWalkEnd::Invalid: return TSP_ERR_PARAM;
    }
    return TSP_ERR_ABNORMAL;
}

u32 TSP_LastOf(TSPWalker walker, u16 owner, TSParam_st *p, u16 *out)
{
    IndexList_st list;
    const u32 rc = walker(owner, p, &list);
    if (rc != 0) return rc;
    *out = list.u16IndexListNum == 0 ? TSP_INDEX_NONE : list.aru16Index[list.u16IndexListNum - 1];
    return 0;
}

#pragma once
// Merging a scan result into the live store: whole-record copies of an input
// TS and its contents between stores, the program-by-program compare that
// keeps what the user set, and the new-program flag. Callers hold the TS
// model lock.
#include "core/types.h"

struct TSParam_st;

constexpr u32 TSP_COPY_PARAM_ERROR = 4;

// A copy that fails leaves the destination records it touched as they were.
u32 TSP_CopyInputTS(u16 dstTS, TSParam_st *dst, u16 srcTS, TSParam_st *src);
u32 TSP_CopyInputProg(u16 dstTS, u16 dstProg, TSParam_st *dst, u16 srcProg, TSParam_st *src);
u32 TSP_CopyInputPID(u16 dstTS, u16 dstProg, u16 dstParent, u16 dstPID, TSParam_st *dst, u16 srcPID,
                     TSParam_st *src);
u32 TSP_CopyInputTable(u16 dstTS, u16 dstTable, TSParam_st *dst, u16 srcTable, TSParam_st *src);
u32 TSP_CopyInputDescriptor(u16 dstTS, u16 dstDesc, TSParam_st *dst, u16 srcDesc, TSParam_st *src);

// Merges the scratch store's TS newTS into the live TS liveTS of the channel.
u32 TSP_Compare(u16 channel, u16 liveTS, TSParam_st *live, u16 newTS, TSParam_st *scratch);

// Clears every live input program's new-program flag, first taking back the
// channels it got through its TS's destinations.
void TSP_ClearAllProgramNewFlag();

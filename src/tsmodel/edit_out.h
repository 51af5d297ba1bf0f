#pragma once
// Editing of the output side of a store: free slots (with growth), an empty
// output TS, long program_info loops as descriptor records, and the deletions
// with everything that hangs from them. Only TSP_ClearAllOutputTSInfo takes
// the TS model lock; on the live store the caller of every other operation
// holds it around its whole edit.
#include "core/types.h"
#include "tsmodel/store.h"

u32 TSP_GetUnusedOutputTSIndexList(IndexList_st *pstIndexList, TSParam_st *pstParamTS, u32 u32NeedNum);
u32 TSP_GetUnusedOutputProgIndexList(IndexList_st *pstIndexList, TSParam_st *pstParamTS, u32 u32NeedNum);
u32 TSP_GetUnusedOutputPIDIndexList(IndexList_st *pstIndexList, TSParam_st *pstParamTS, u32 u32NeedNum);
u32 TSP_GetUnusedOutputDescIndex(u16 *pu16DescIndex, TSParam_st *pstParamTS);

// A valid, empty output TS for the channel (64 + channel on the CI cards).
u32 TSP_ConstructNullOutputTS(u16 u16Channel, TSParam_st *pstParamTS, u16 *pu16OutTSIndex);
// Stores an input descriptor record's loop as the output program's program_info record.
u32 TSP_AddDesc2OutputTS(u16 u16InDescIndex, u16 u16OutProgIndex, TSParam_st *pstParamTS);

u32 TSP_DelOutputDescriptor(u16 u16OutDescIndex, TSParam_st *pstParamTS);    // program_info record
u32 TSP_DelOutputEsDescriptor(u16 u16OutDescIndex, TSParam_st *pstParamTS);  // ES_info record
u32 TSP_DelOutputPID(u16 u16OutPIDIndex, TSParam_st *pstParamTS);
u32 TSP_DelOutputProg(u16 u16OutProgIndex, TSParam_st *pstParamTS);

u32 TSP_DelOutputNitTable(u16 u16OutTSIndex, TSParam_st *pstParamTS);
u32 TSP_DelOutputBATTable(u16 u16OutTSIndex, TSParam_st *pstParamTS);
u32 TSP_DelOutputTOTTable(u16 u16OutTSIndex, TSParam_st *pstParamTS);
u32 TSP_DelOutputOtherNitTable(u16 u16OutTSIndex, TSParam_st *pstParamTS);
u32 TSP_DelOutputOtherSdtTable(u16 u16OutTSIndex, TSParam_st *pstParamTS);
// The five table chains, only once the TS has no program, other PID or EMM PID left.
u32 TSP_DelOutputTsTable(u16 u16OutTSIndex, TSParam_st *pstParamTS);
u32 TSP_DelOutputTS(u16 u16OutTSIndex, TSParam_st *pstParamTS);

// Every output TS of the live store but the CI outputs (channels 64, 65) of
// the CI cards; no lock. Always 0.
u32 TSP_ClearOutputTSInfo();
// Zeroes the five output arrays under the TS model lock; call without it.
void TSP_ClearAllOutputTSInfo(TSParam_st *pstParamTS);

// The neighbouring operations the deletions call: the CA descriptor removal of
// routing and the NIT and TOT walkers of the SI tables. Start-up installs
// routing's removal (until then it removes nothing, logged once); the walkers
// start as the SI tables' own. A test may put others in their place (nullptr
// keeps one).
struct TSPEditOutOps_st {
    u32 (*DelCaDescriptors)(u8 *descriptors, u16 *length, u16 pid);
    u32 (*GetNITTableIndexList)(u16 outTSIndex, TSParam_st *store, IndexList_st *list);
    u32 (*GetTOTTableIndexList)(u16 outTSIndex, TSParam_st *store, IndexList_st *list);
};
TSPEditOutOps_st TSP_GetEditOutOps();
void TSP_SetEditOutOps(const TSPEditOutOps_st &ops);
void TSP_ResetEditOutOps();

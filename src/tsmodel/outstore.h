#pragma once
// The output half of the TS model as routing and SI work on it: the live and
// the web's scratch store, whole-half reset and copies, the defaults of a
// received record, list walks, look-ups by output channel and by source key,
// and allocation with growth in fixed steps. Only the scratch operations take
// the TS model lock; the callers of the others hold it on the live store.
#include "core/types.h"
#include "tsmodel/records.h"

#include <atomic>

struct TSParam_st;
struct IndexList_st;

// Result codes of the output model (no texts).
constexpr u32 TSP_OUT_ERR_PARAM = 0xC0000;
constexpr u32 TSP_OUT_ERR_NOT_IN_LIST = 0xC0002;
constexpr u32 TSP_OUT_ERR_SHORT = 0xC0006;
constexpr u32 TSP_OUT_ERR_RANGE = 0xC0008;
constexpr u32 TSP_OUT_ERR_MEMORY = 0xC0016;
constexpr u32 TSP_OUT_ERR_NOT_ENOUGH = 0xC0017;
constexpr u32 TSP_OUT_ERR_TYPE = 0xC001F;

// Factory capacities and the growth steps of the allocators.
constexpr u32 TSP_OUT_FACTORY_TS = 16, TSP_OUT_FACTORY_PROG = 500, TSP_OUT_FACTORY_PID = 1000,
              TSP_OUT_FACTORY_TABLE = 100, TSP_OUT_FACTORY_DESC = 500;
constexpr u32 TSP_OUT_STEP_TS = 16, TSP_OUT_STEP_PROG = 500, TSP_OUT_STEP_PID = 1000, TSP_OUT_STEP_DESC = 500;

TSParam_st *TSP_GetTSParam_CAM();
TSParam_st *TSP_GetTempTSParam();

// Records handled per CAM output channel (CAM cards): raised where output
// records are built, read by the CAM checks, cleared by the scan requests.
extern std::atomic<u8> TSInfoModify_flag[8];

// Both halves emptied (routing's output reset also empties the SI packets).
void TSP_ReleaseOutputHalves();
// Both halves at factory capacities. Every fresh array is had before the old
// ones go: 0xC0016 keeps them.
u32 TSP_FactoryOutputHalves();
u32 TSP_InitOutputTempTSInfo();
u32 TSP_CopyOutputTempTSInfo();
u32 TSP_CopyOutputTSInfo();

u32 TSP_InitOneOutputTSStream_CAM(OutputTS_st *pstOutTS);
u32 TSP_InitOneOutputTSProgram_CAM(OutputProg_st *pstOutProg);
u32 TSP_InitOneOutputTSDescriptor_CAM(InputDesc_st *pstOutDesc);
u32 TSP_InitOneOutputTSPID_CAM(OutputPID_st *pstOutPID);

u32 TSP_GetOutTSProgIndexList_CAM(u16 u16OutTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
u32 TSP_GetOutTSDescIndexList_CAM(u16 u16OutTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
u32 TSP_GetOutTSEMMPIDIndexList_CAM(u16 u16OutTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
u32 TSP_GetOutTSOtherPIDIndexList_CAM(u16 u16OutTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
u32 TSP_GetOutProgPSECMPIDIndexList_CAM(u16 u16OutProgIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
u32 TSP_GetOutProgESPIDIndexList_CAM(u16 u16OutProgIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
u32 TSP_GetOutESECMPIDIndexList_CAM(u16 u16OutESIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
// The own indexes of the NIT (actual) chain of an output TS.
u32 TSP_GetOutTSNITTableIndexList_CAM(u16 outTSIndex, TSParam_st *store, IndexList_st *list);
// The TOT chain of an output TS.
u32 TSP_GetOutTSTOTTableIndexList(u16 outTSIndex, TSParam_st *store, IndexList_st *list);

u32 TSP_GetOutTSProgLastIndex_CAM(u16 u16OutTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex);
u32 TSP_GetOutTSLastDescIndex_CAM(u16 u16OutTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex);
u32 TSP_GetOutProgPIDListLastIndex_CAM(u16 u16OutProgIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex);
u32 TSP_GetOutESECMPIDLastIndex_CAM(u16 u16OutESIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex);
u32 TSP_GetOutProgPSECMPIDLastIndex_CAM(u16 u16OutProgIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex);
u32 TSP_GetOutTSEMMPIDLastIndex_CAM(u16 u16OutTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex);
u32 TSP_GetOutTSOtherPIDLastIndex_CAM(u16 u16OutTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex);

u32 TSP_GetDestInfoByOutTSIndex_CAM(u16 u16OutTSIndex, TSParam_st *pstParamTS, u8 *pu8DestSlot, u16 *pu16OutChannel);
// Live store; 0xFFFF when the channel has none, result 0 either way.
u32 TSP_GetOutputTSIndexByTS_CAM(u16 u16OutChannel, u16 *pu16OutTSIndex);
u32 TSP_GetOutputTSIndexByProgram_CAM(u16 u16OutChannel, u16 *pu16OutTSIndex);
// Creates a fresh output TS when the channel has none.
u32 TSP_GetOutputTSIndexByPID_CAM(u16 u16OutChannel, u16 *pu16OutTSIndex);
// What the operator set for an output channel (TS ids, the tables it
// carries, its NIT, BAT, TOT and other-network chains) outlives the
// channel's TS record of the live store, which goes with its last program:
// kept before the record is dropped, given to the next record built for the
// channel (then forgotten). Not kept over a restart.
void TSP_KeepOutputTSSettings(u16 outTSIndex);
// 0 also when nothing is kept; 0xC0017 when the table records cannot be had
// (the record stays as built).
u32 TSP_RestoreOutputTSSettings(u16 outTSIndex);
u32 TSP_GetOutputProgramIndexByPID_CAM(u8 u8SrcSlot, u16 u16SrcChannel, u16 u16OutChannel, u16 u16SrcProgIndex,
                                       u16 *pu16OutProgIndex);
u32 TSP_GetOutputPIDIndexByPID_CAM(u8 u8SrcSlot, u16 u16SrcChannel, u16 u16OutChannel, u16 u16SrcPIDIndex,
                                   u16 *pu16OutPIDIndex);

// Allocators do not mark what they return. The lists take at most 300.
u32 TSP_GetUnusedOutputTSIndex_CAM(u16 *pu16OutTSIndex, TSParam_st *pstParamTS);
u32 TSP_GetUnusedOutputProgList_CAM(IndexList_st *pstIndexList, TSParam_st *pstParamTS, u32 u32NeedNum);
u32 TSP_GetUnusedOutputPIDIndex_CAM(IndexList_st *pstIndexList, TSParam_st *pstParamTS, u32 u32NeedNum);
u32 TSP_GetUnusedOutputDescIndex_CAM(u16 *pu16OutDescIndex, TSParam_st *pstParamTS);

void PrintOutputTS(u16 u16OutTSIndex, TSParam_st *pstParamTS);

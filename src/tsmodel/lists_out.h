#pragma once
// Walkers, append points, predecessors, look-ups and use maps of the output
// side. None takes a lock: on the live store the caller holds the TS model
// lock while it uses the indexes.
#include "tsmodel/store.h"

constexpr u32 TSP_SERVICE_ID_FLAG_WORDS = 2048;  // one bit per service ID
constexpr u32 TSP_PID_USE_ENTRIES = 8192;        // indexed by output PID

struct PIDUseInfo_st {
    u8 u8UseFlag;
    u8 u8Slot;
    u8 u8PIDType;
    u16 u16SrcChannel;
    u16 u16SrcPID;
    u16 u16OutPID;
};

u32 TSP_GetOutTSProgIndexList(u16 u16OutTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
u32 TSP_GetOutTSDescIndexList(u16 u16OutTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
u32 TSP_GetOutTSEMMPIDIndexList(u16 u16OutTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
u32 TSP_GetOutTSOtherPIDIndexList(u16 u16OutTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
u32 TSP_GetOutProgESPIDIndexList(u16 u16OutProgIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
u32 TSP_GetOutProgPSECMPIDIndexList(u16 u16OutProgIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
u32 TSP_GetOutPIDESECMPIDIndexList(u16 u16OutPIDIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);

// Table chains (no count): up to 300 entries, the records' own indexes.
u32 TSP_GetOutTSBATTableIndexList(u16 u16OutTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
u32 TSP_GetOutTSOtherNitTableIndexList(u16 u16OutTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
u32 TSP_GetOutTSOtherSdtTableIndexList(u16 u16OutTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);

u32 TSP_GetOutTSLastProgIndex(u16 u16OutTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex);
u32 TSP_GetOutTSLastEMMPIDIndex(u16 u16OutTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex);
u32 TSP_GetOutTSLastOtherPIDIndex(u16 u16OutTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex);
u32 TSP_GetOutTSLastDescIndex(u16 u16OutTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex);
u32 TSP_GetOutProgLastESPIDIndex(u16 u16OutProgIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex);
u32 TSP_GetOutProgLastPSECMPIDIndex(u16 u16OutProgIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex);
u32 TSP_GetOutPIDLastESECMPIDIndex(u16 u16OutPIDIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex);

// Programs and PIDs: the first of a list gives 0xFFFF and 0.
u32 TSP_GetPrevOutputProgIndex(u16 u16OutProgIndex, TSParam_st *pstParamTS, u16 *pu16PrevProgIndex);
u32 TSP_GetPrevOutputPIDIndex(u16 u16OutPIDIndex, TSParam_st *pstParamTS, u16 *pu16PrevPIDIndex);
// Descriptors: the first of a list gives 2055 and leaves out alone.
u32 TSP_GetPrevOutputDescIndex(u16 u16OutDescIndex, TSParam_st *pstParamTS, u16 *pu16PrevDescIndex);

u32 TSP_GetOutputTSIndex(u16 u16Channel, TSParam_st *pstParamTS, u16 *pu16OutTSIndex);
u32 TSP_GetCamOutputTSIndex(u16 u16CamIndex, TSParam_st *pstParamTS, u16 *pu16OutTSIndex);
u32 TSP_GetOutputProgIndexBySrcProgIndex(u16 u16SrcProgIndex, u16 u16OutTSIndex, TSParam_st *pstParamTS,
                                         u16 *pu16OutProgIndex);
u32 TSP_GetOutputProgIndex(u16 u16OutTSIndex, u16 u16ServiceID, TSParam_st *pstParamTS, u16 *pu16OutProgIndex);

// aru32ServiceIDUseFlag: TSP_SERVICE_ID_FLAG_WORDS words, owned and cleared by the caller.
u32 TSP_GetServiceIDUseflagOfOutputTS(u16 u16OutTSIndex, TSParam_st *pstParamTS, u32 *aru32ServiceIDUseFlag);
// arstOutputTSPIDUseInfo: TSP_PID_USE_ENTRIES entries, zeroed by the caller.
u32 TSP_GetPIDUseFlagOfOutputTS(u16 u16OutTSIndex, TSParam_st *pstParamTS, PIDUseInfo_st *arstOutputTSPIDUseInfo);

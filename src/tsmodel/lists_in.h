#pragma once
// Walkers, append points, predecessors and look-ups of the input side. None
// takes a lock: on the live store the caller holds the TS model lock while it
// uses the indexes.
#include "tsmodel/store.h"

u32 TSP_GetInTSProgIndexList(u16 u16InTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
u32 TSP_GetInTSDescIndexList(u16 u16InTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
u32 TSP_GetInTSEMMPIDIndexList(u16 u16InTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
u32 TSP_GetInTSOtherPIDIndexList(u16 u16InTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
u32 TSP_GetInProgESPIDIndexList(u16 u16InProgIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
u32 TSP_GetInProgPSECMPIDIndexList(u16 u16InProgIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
u32 TSP_GetInPIDESECMPIDIndexList(u16 u16InPIDIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);
u32 TSP_GetInTSNITTableIndexList(u16 u16InTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList);

// Last index of a list (0xFFFF when empty): the append point.
u32 TSP_GetInTSLastProgIndex(u16 u16InTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex);
u32 TSP_GetInTSLastDescIndex(u16 u16InTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex);
u32 TSP_GetInTSLastEMMPIDIndex(u16 u16InTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex);
u32 TSP_GetInTSLastOtherPIDIndex(u16 u16InTSIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex);
u32 TSP_GetInProgLastESPIDIndex(u16 u16InProgIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex);
u32 TSP_GetInProgLastPSECMPIDIndex(u16 u16InProgIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex);
u32 TSP_GetInPIDLastESECMPIDIndex(u16 u16InPIDIndex, TSParam_st *pstParamTS, u16 *pu16LastIndex);

// Predecessor in the record's list; 2055 when the record is the first.
u32 TSP_GetPrevProgIndex(u16 u16InProgIndex, TSParam_st *pstParamTS, u16 *pu16PrevProgIndex);
u32 TSP_GetPrevDescIndex(u16 u16DescIndex, TSParam_st *pstParamTS, u16 *pu16PrevDescIndex);
u32 TSP_GetPrevPIDIndex(u16 u16InPIDIndex, TSParam_st *pstParamTS, u16 *pu16PrevPIDIndex);

// Look-ups; 2055 when absent.
u32 TSP_GetInputTSIndex(u16 u16Channel, TSParam_st *pstParamTS, u16 *pu16InTSIndex);
u32 TSP_GetInputProgIndex(u16 u16InTSIndex, u16 u16ServiceID, TSParam_st *pstParamTS, u16 *pu16InProgIndex);
u32 TSP_GetInputOtherPIDIndex(u16 u16InTSIndex, u16 u16PID, TSParam_st *pstParamTS, u16 *pu16InOtherPIDIndex);
u32 TSP_GetInputEmmPIDIndex(u16 u16InTSIndex, u16 u16CASID, u16 u16PID, TSParam_st *pstParamTS,
                            u16 *pu16InEmmPIDIndex);
u32 TSP_GetInputESPIDIndex(u16 u16InTSIndex, u16 u16ServiceID, u16 u16PID, TSParam_st *pstParamTS,
                           u16 *pu16InEsPidIndex);
// First video ES of the program, else its first audio ES.
u32 TSP_GetVideoPIDIndex(u16 u16InProgIndex, TSParam_st *pstParamTS, u16 *pu16VideoPIDIndex);
// The same rule on an output program.
u32 TSP_GetAvPIDIndex(u16 u16OutProgIndex, TSParam_st *pstParamTS, u16 *pu16AvPIDIndex);

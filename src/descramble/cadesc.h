#pragma once
// Content of the CI output TSs: CA descriptors of their programs pointed at
// the PIDs the ECMs take in the CAM stream, their EMM and other PIDs rebuilt
// from the input TSs each CAM serves, and the operator's choice of EMM. The
// descriptor loop edits themselves are the TS model's (tsmodel/ca_loop.h).
#include "core/types.h"

struct TSParam_st;
struct IndexList_st;


u32 TSP_ChangeCADescriptorsOfOutProg(u16 u16OutProgIndex, TSParam_st *pstParamTS);
u32 TSP_ChangeCAMCADescriptorsOfOutProg(TSParam_st *pstParamTS);

// lists: two records, CAM 0 first, each naming every input TS with a program for that CAM.
u32 TSP_AddEmmAndOtherPidAuto(const IndexList_st *lists, TSParam_st *pstParamTS);
u32 TSP_AddInputEmmPidToCiOutputTs(u16 u16InTSIndex, u16 u16OutTSIndex, TSParam_st *pstParamTS);
u32 TSP_DelAllEmmInCiOutputTs(u16 u16OutTSIndex, TSParam_st *pstParamTS);
u32 TSP_DelAllOthersPidInCiOutputTs(u16 u16OutTSIndex, TSParam_st *pstParamTS);
// The EMM each CAM's CI output TS lists first in its CAT: an EMM PID record
// of that TS, or 0xFFFF for none; any other index is refused for that CAM.
void TSP_SetCAMEmmPidSelectIndex(u16 u16Cam0Index, u16 u16Cam1Index);

#pragma once
// Messages that tell the output cards which programs come out of a CAM:
// 269 marks programs descrambled, 268 gives their PIDs the CAM stream and
// CAM output PID, 270 takes the mark away.
#include "core/types.h"

struct TSParam_st;
struct IndexList_st;

u32 TSP_SendDescrambledProg2OutputBoard(u8 u8Mode, const IndexList_st *pstProgList, TSParam_st *pstParamTS);
u32 TSP_SendSetDescrambledProg2DestSlot(const IndexList_st *pstProgList, u8 u8DestSlot, TSParam_st *pstParamTS);
u32 TSP_SendUnsetDescrambledProg2DestSlot(const IndexList_st *pstProgList, u8 u8DestSlot, TSParam_st *pstParamTS);
u32 TSP_SendReplaceInfoOfPID2DestSlot(u16 u16InProgIndex, u8 u8DestSlot, TSParam_st *pstParamTS);
u32 TSP_RefreshDescrambledProg2OutputBoard(TSParam_st *pstParamTS);

#pragma once
// What an elementary stream is, from its stream_type and descriptor loop.
#include "core/types.h"

struct TSParam_st;

enum ESType_en : u8 {
    ES_TYPE_VIDEO = 0,
    ES_TYPE_AUDIO = 1,
    ES_TYPE_DATA = 17,
    ES_TYPE_AIT = 18,
    ES_TYPE_TELETEXT = 19,
    ES_TYPE_SUBTITLE = 20,
};

u8 TSP_CheckDescriptorTag(const u8 *pDesc, u32 u32Length, u8 u8Tag);
u8 TSP_CheckAC3Desc(const u8 *pDesc, u32 u32Length);
u8 TSP_CheckDRADesc(const u8 *pDesc, u32 u32Length);
u8 TSP_CheckTeletextDesc(const u8 *pDesc, u32 u32Length);
u8 TSP_CheckSubtitleDesc(const u8 *pDesc, u32 u32Length);
u8 TSP_CheckAITDesc(const u8 *pDesc, u32 u32Length);

u8 TSP_GetPIDType(u8 u8StreamType, const u8 *pDesc, u16 u16Length);
u8 TSP_GetInputPIDType(u16 u16PIDIndex, TSParam_st *pstParamTS);
u8 TSP_GetOutputPIDType(u16 u16PIDIndex, TSParam_st *pstParamTS);

// PID bit-rate counter: select the input channel once (waits 2 s when it
// changes), then read the PIDs of that channel. The caller holds no lock.
void TSP_SetStreamIDBeforeGetPIDBitrate(u16 u16Channel);
u32 TSP_GetPIDBitRate(u16 u16PID);

#pragma once
// Removal of output content by the source that contributed it: one source
// channel's content of an output TS, a program, its program-info descriptor,
// a PID, or everything of one source slot; and asking the source slots to
// stop sending to this card.
#include "core/types.h"

struct TSParam_st;

constexpr u32 TSP_SLOT_SET_LEN = 17;

u32 TSP_DelTSInfoByInput_CAM(u8 u8SrcSlot, u16 u16SrcChannel, u16 u16OutChannel);
u32 TSP_DelProgramInfoByInput_CAM(u8 u8SrcSlot, u16 u16SrcChannel, u16 u16OutChannel, u16 u16SrcProgIndex);
u32 TSP_DelDescriptorInfoByInput(u8 u8SrcSlot, u16 u16SrcChannel, u16 u16OutChannel, u16 u16SrcProgIndex);
// u8Mode: 0 passed, 1 filtered out, 2 gone.
u32 TSP_DelPIDInfoByInput_CAM(u8 u8SrcSlot, u16 u16SrcChannel, u16 u16OutChannel, u16 u16SrcPIDIndex, u8 u8Mode);

u32 TSP_DelOneOutputOtherPID_CAM(u16 u16OutTSIndex, u16 u16OutPIDIndex, TSParam_st *pstParamTS);
u32 TSP_DelOneOutputEMMPID_CAM(u16 u16OutTSIndex, u16 u16OutPIDIndex, TSParam_st *pstParamTS);
u32 TSP_DelOneOutputESPID_CAM(u16 u16OutPIDIndex, TSParam_st *pstParamTS);
u32 TSP_DelOneOutputESECMPID_CAM(u16 u16OutPIDIndex, TSParam_st *pstParamTS);
u32 TSP_DelOneOutputPSECMPID_CAM(u16 u16OutPIDIndex, TSParam_st *pstParamTS);
u32 TSP_DelAllPIDsInOneProgram_CAM(u16 u16OutProgIndex);
u32 TSP_DelOutputDescriptor_CAM(u16 u16OutDescIndex, TSParam_st *pstParamTS);
u32 TSP_GetPrevOutputDescIndex_CAM(u16 u16OutDescIndex, TSParam_st *pstParamTS, u16 *pu16PrevDescIndex);

u32 ClearOneSlotInfoFromInput_CAM(u8 u8Slot);
u32 ClearOneSlotInfoFromInput(u8 u8Slot);
// pu8Slot: TSP_SLOT_SET_LEN bytes, zeroed by the caller.
u32 GetInputSlot(u8 *pu8Slot);
u32 TSP_SendClearCmd();

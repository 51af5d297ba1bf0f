#pragma once
// Descramble selection: which CAM descrambles which input program, and
// everything that follows from a new choice (CI output TSs, messages to the
// output cards, their SI, the CI tables, CA PMTs and monitors).
#include "core/types.h"
#include "scan/srcmon.h"

struct TSParam_st;

constexpr u32 TSP_ERR_CAM1_CONFLICT = 2177;  // "CAM1 configuration conflict!"
constexpr u32 TSP_ERR_CAM2_CONFLICT = 2178;  // "CAM2 configuration conflict!"
constexpr u32 TSP_ERR_DESCRAMBLE_ENTRY = 4;  // "Parameter error!"

// Callers hold the TS model lock.
u32 TSP_ProcessDescramble(const DescrambleProgInfo *arstDescrambleProgInfoList, u16 u16DescrambleProgNum,
                          TSParam_st *pstParamTS);
// aru8WholeTSCam: 8 bytes filled with 0xFF; a channel's byte becomes the CAM
// its whole TS goes to. Every entry is checked before anything may change.
u32 TSP_CheckCAMConflict(const DescrambleProgInfo *arstDescrambleProgInfoList, u16 u16DescrambleProgNum,
                         u8 *aru8WholeTSCam, TSParam_st *pstParamTS);
u32 TSP_ReflashOutputProgCamIndex(const DescrambleProgInfo *arstDescrambleProgInfoList, u16 u16DescrambleProgNum,
                                  TSParam_st *pstParamTS);
u8 TSP_IsProgSet2BeDescrambled(u16 u16InProgIndex, TSParam_st *pstParamTS);

#pragma once
// What the input look-up table and the start-up restore ask of the
// descrambling side (defined there).
#include "core/types.h"
#include "routing/cilut.h"

struct TSParam_st;

// 1 when the program goes through a CAM on its own (its TS does not).
u8 TSP_IsProgSet2BeDescrambled(u16 u16InProgIndex, TSParam_st *pstParamTS);
// The CAM update of the start-up restore.
u32 QXCI_UpdateSetting(u8 u8Mode);
// 1 when CAM cam (0 or 1) reports the PID scrambled in its last list.
u8 QX_CIIsPIDScrambled(u8 cam, u16 pid);
// 1 when the last descrambling check found CAM cam failing.
u8 QX_CIIsDescramFailing(u8 cam);

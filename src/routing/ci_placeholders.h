#pragma once
// Placeholders of what the input look-up table asks of the descrambling side
// until it is built: each logs that it is not available yet and answers no.
// Weak, so the real definitions take their place when they land.
#include "core/types.h"

struct TSParam_st;

// 1 when the program goes through a CAM on its own (its TS does not).
u8 TSP_IsProgSet2BeDescrambled(u16 u16InProgIndex, TSParam_st *pstParamTS);
// The CI output side of the start-up restore: bypass of every TS to the CI
// outputs, the CI output table, the CI settings and the CAM PID monitors.
void TSP_BypassAllTS2CIOutput();
u32 TSP_SetCIOutputLUT(TSParam_st *pstParamTS);
u32 QXCI_UpdateSetting(u8 u8Mode);
void TSP_SetDescrambPidMonitor();
// 1 when CAM cam (0 or 1) reports the PID scrambled in its last list.
u8 QX_CIIsPIDScrambled(u8 cam, u16 pid);
// 1 when the last descrambling check found CAM cam failing.
u8 QX_CIIsDescramFailing(u8 cam);

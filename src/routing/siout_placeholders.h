#pragma once
// Placeholders of the output PSI builders and the SI packet store resets that
// the mux process calls, until the SI side provides them: each logs that it
// is not available yet and fails. Weak, so the real definitions take their
// place when they land.
#include "core/types.h"

u32 TSP_ConstructPAT_CAM(u16 outTSIndex);
u32 TSP_ConstructCAT_CAM(u16 outTSIndex);
u32 TSP_ConstructNIT_CAM(u16 outTSIndex);
u32 TSP_ConstructSDT_CAM(u16 outTSIndex);
u32 TSP_ConstructPMTs_CAM(u16 outTSIndex);
u32 TSP_ConstructPSIP_CAM(u16 outTSIndex);
u32 SSD_InitBroadcastSI();
u32 SSD_InitBroadcastSIWithoutCAM();
u32 SSD_MutexOutputAllSILock();
u32 SSD_MutexOutputAllSIUnlock();

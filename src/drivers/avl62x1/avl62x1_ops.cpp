// The AVL62X1 driver comes later: until then the port never locks and every
// read fails.
#include "drivers/avl62x1/avl62x1_ops.h"

#include "drivers/driver_placeholder.h"

u32 AVL_FE_DiseqcControl(u8, u32, u32) { DRIVER_NOT_AVAILABLE(); return 1; }
u32 AVL_FE_FreControl(u8, u32) { DRIVER_NOT_AVAILABLE(); return 1; }
u32 AVL_FE_Init(u8) { DRIVER_NOT_AVAILABLE(); return 1; }
u32 AVL_FE_LNBControl(u8, u32) { DRIVER_NOT_AVAILABLE(); return 1; }
u32 AVL_FE_LockChannel(u8, u32, u32, u32) { DRIVER_NOT_AVAILABLE(); return 1; }
s32 AVLX1_GetSignalStatus(u8, TunerStatus *) { DRIVER_NOT_AVAILABLE(); return -1; }
u8 AVLX1TunerGetTunerStatus(u8) { DRIVER_NOT_AVAILABLE(); return 0; }
u32 Manually_Define_DiseqcControl(u8, const u8 *, u8) { DRIVER_NOT_AVAILABLE(); return 1; }

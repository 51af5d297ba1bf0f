// The AVL6211 driver comes later: until then the port never locks and every
// read fails.
#include "drivers/avl6211/avl6211_ops.h"

#include "drivers/driver_placeholder.h"

s32 Avl6211_GetSignalStatus(u8, TunerStatus *) { DRIVER_NOT_AVAILABLE(); return -1; }
u8 AVLTunerGetI2CStatus(u8) { DRIVER_NOT_AVAILABLE(); return 0; }
u8 AVLTunerGetTunerStatus(u8) { DRIVER_NOT_AVAILABLE(); return 0; }
s32 AVLTunerInit(u8) { DRIVER_NOT_AVAILABLE(); return -1; }
s32 AVLTunerLockSignal(u8, const AVL6211_LockRequest_st *) { DRIVER_NOT_AVAILABLE(); return 1; }

// The AVL6381 driver comes later: until then the port never locks and every
// read fails.
#include "drivers/avl6381/avl6381_ops.h"

#include "drivers/driver_placeholder.h"

u8 AVL6381TunerChipIsR850(u8) { DRIVER_NOT_AVAILABLE(); return 0; }
s32 AVL6381TunerGetBER(u8, u32 *, u32 *) { DRIVER_NOT_AVAILABLE(); return -1; }
s32 AVL6381TunerGetFECCodeRate(u8, u8 *) { DRIVER_NOT_AVAILABLE(); return -1; }
u32 AVL6381TunerGetLockFrequency(u8) { DRIVER_NOT_AVAILABLE(); return 0; }
u8 AVL6381TunerGetLockStatus(u8) { DRIVER_NOT_AVAILABLE(); return 0; }
s32 AVL6381TunerGetPER(u8, float *) { DRIVER_NOT_AVAILABLE(); return -1; }
s32 AVL6381TunerGetSignalQuality(u8, u32 *) { DRIVER_NOT_AVAILABLE(); return -1; }
s32 AVL6381TunerGetTunerRFRssi(u8, u32, u8, s32 *) { DRIVER_NOT_AVAILABLE(); return -1; }
s32 AVL6381TunerGetTunFeqOffset(u8) { DRIVER_NOT_AVAILABLE(); return 0; }
s32 AVL6381TunerInit(u8, u8) { DRIVER_NOT_AVAILABLE(); return -1; }
s32 AVL6381TunerLockSignal(u8, const AVL6381_LockRequest_st *) { DRIVER_NOT_AVAILABLE(); return -1; }

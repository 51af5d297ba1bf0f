// The AVL67X2 driver comes later: until then the port never locks and every
// read fails.
#include "drivers/avl67x2/avl67x2_ops.h"

#include "drivers/driver_placeholder.h"

u32 AVL67X2_DVBTx_locksignal(u8, const AVL67X2_LockRequest_st *) { DRIVER_NOT_AVAILABLE(); return 1; }
void AVL67X2_GetPLP_Params(u8) { DRIVER_NOT_AVAILABLE(); }
u8 AVL67X2_GetTrueLockChannelStatus(u8) { DRIVER_NOT_AVAILABLE(); return 0; }
u32 AVL67X2_ScanChannel_Tx(u8, const AVL67X2_LockRequest_st *) { DRIVER_NOT_AVAILABLE(); return 1; }
s32 AVL67X2TunerGetChipId(u8, u32 *) { DRIVER_NOT_AVAILABLE(); return -1; }
u32 AVL67X2TunerGetLockFrequency(u8) { DRIVER_NOT_AVAILABLE(); return 0; }
u8 AVL67X2TunerGetLockStatus(u8) { DRIVER_NOT_AVAILABLE(); return 0; }
s32 AVL67X2TunerGetSignalQuality(u8, u32 *) { DRIVER_NOT_AVAILABLE(); return -1; }
s32 AVL67X2TunerGetBER(u8, u32 *, u32 *) { DRIVER_NOT_AVAILABLE(); return -1; }
s32 AVL67X2TunerGetPER(u8, float *) { DRIVER_NOT_AVAILABLE(); return -1; }
u8 AVL67X2TunerGetTunerMode(u8) { DRIVER_NOT_AVAILABLE(); return 0; }
s32 AVL67X2TunerGetTunerRFRssi(u8, u32, u8, s32 *) { DRIVER_NOT_AVAILABLE(); return -1; }
s32 AVL67X2TunerInit(u8, u8) { DRIVER_NOT_AVAILABLE(); return -1; }
s32 AVL67X2TunerLockSignal(u8, const AVL67X2_LockRequest_st *) { DRIVER_NOT_AVAILABLE(); return -1; }

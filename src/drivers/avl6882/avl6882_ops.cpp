// The AVL6882 driver comes later: until then the port never locks and every
// read fails.
#include "drivers/avl6882/avl6882_ops.h"

#include "drivers/driver_placeholder.h"

u16 AVL6882_GetPER(u32 *, u8) { DRIVER_NOT_AVAILABLE(); return 1; }
u16 AVL6882_GetSSI(u32 *, u8) { DRIVER_NOT_AVAILABLE(); return 1; }
u16 AVL6882_GetSNR(u32 *, u8) { DRIVER_NOT_AVAILABLE(); return 1; }
u16 AVL6882_GetSQI(u32 *, u8) { DRIVER_NOT_AVAILABLE(); return 1; }
u16 AVL6882_I2CBypassOn(u8) { DRIVER_NOT_AVAILABLE(); return 1; }
u16 AVL6882_I2CBypassOff(u8) { DRIVER_NOT_AVAILABLE(); return 1; }
s32 AVL6882TunerGetBER(u8, u32 *, u32 *) { DRIVER_NOT_AVAILABLE(); return -1; }
s32 AVL6882TunerGetPER(u8, float *) { DRIVER_NOT_AVAILABLE(); return -1; }
s32 AVL6882TunerGetSignalQuality(u8, u32 *) { DRIVER_NOT_AVAILABLE(); return -1; }
s32 AVL6882TunerInit(u8, u8) { DRIVER_NOT_AVAILABLE(); return -1; }

u32 AVL_Check_LockStatus(u8, u8 *lock)
{
    DRIVER_NOT_AVAILABLE();
    if (lock != nullptr) {
        *lock = 0;
    }
    return 1;
}

u32 AVL_Check_LockStatus_LessTimeout(u8, u8 *lock)
{
    DRIVER_NOT_AVAILABLE();
    if (lock != nullptr) {
        *lock = 0;
    }
    return 1;
}

u32 AVL_LockChannel_DVBC(u8, u32, u32) { DRIVER_NOT_AVAILABLE(); return 1; }
u32 AVL_LockChannel_ISDBT(u8, u32, u32) { DRIVER_NOT_AVAILABLE(); return 1; }
u32 AVL_ScanChannel_Tx(u8, const AVL6882_TxRequest_st *) { DRIVER_NOT_AVAILABLE(); return 1; }
u32 AVL_SetWorkMode(u8, u8) { DRIVER_NOT_AVAILABLE(); return 1; }
u32 DVB_Tx_locksignal_example(u8, const AVL6882_TxRequest_st *) { DRIVER_NOT_AVAILABLE(); return 1; }
void GetPLP_Params(u8) { DRIVER_NOT_AVAILABLE(); }
u8 GetTrueLockChannelStatus(u8) { DRIVER_NOT_AVAILABLE(); return 0; }

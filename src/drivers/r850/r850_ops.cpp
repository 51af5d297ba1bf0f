// The R850 driver comes later: until then no R850 answers its check, so the
// ports run their MxL608, and every other operation fails.
#include "drivers/r850/r850_ops.h"

#include "drivers/driver_placeholder.h"

u8 R850_IIC_CHECK(u8) { DRIVER_NOT_AVAILABLE(); return 0; }
u8 R850_Init(u8, u32) { DRIVER_NOT_AVAILABLE(); return 0; }
u8 R850_SetPllData(u8, R850_SetRequest) { DRIVER_NOT_AVAILABLE(); return 0; }
u8 R850_FEC_Lock_Set_Plusegain(u8, u8) { DRIVER_NOT_AVAILABLE(); return 0; }
void R850_UpdataLock(u8, u8) { DRIVER_NOT_AVAILABLE(); }
void R850_UpdataLastLock(u8, u8) { DRIVER_NOT_AVAILABLE(); }
u8 R850_AVL6381_GetTotalRssi(u8, u32, u32, s32 *) { DRIVER_NOT_AVAILABLE(); return 0; }

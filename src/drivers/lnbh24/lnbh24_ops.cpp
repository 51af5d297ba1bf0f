// The LNBH24 driver comes later: every setting fails until then.
#include "drivers/lnbh24/lnbh24_ops.h"

#include "drivers/driver_placeholder.h"

u32 LNBH24_SetLnb(u8, u8) { DRIVER_NOT_AVAILABLE(); return 1; }
u32 LNBH24_SetPolarization(u8, u8) { DRIVER_NOT_AVAILABLE(); return 1; }

// The MxL608 driver comes later: every read fails until then.
#include "drivers/mxl608/mxl608_ops.h"

#include "drivers/driver_placeholder.h"

u32 MxLWare608_API_ReqTunerRxPower(u8, u8, s16 *) { DRIVER_NOT_AVAILABLE(); return 1; }

#pragma once
// LNBH24 LNB supply and tone controller of the AVL6211 satellite ports.
#include "core/types.h"

// on 1 tone on, 0 off; 0 success.
u32 LNBH24_SetLnb(u8 port, u8 on);
// code 0 output on with voltage select 0, 1 with it 1, 2 output off.
u32 LNBH24_SetPolarization(u8 port, u8 code);

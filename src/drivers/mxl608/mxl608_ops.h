#pragma once
// MxL608 silicon tuner, reached through a demodulator's I2C repeater.
#include "core/types.h"

// Input power in 0.01 dBm; 0 success. Call with the repeater open and the
// tuner I2C semaphore held.
u32 MxLWare608_API_ReqTunerRxPower(u8 port, u8 address, s16 *power);

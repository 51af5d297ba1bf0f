#pragma once
// RF level, attenuator regulation and the tuner I2C semaphore.
#include "core/types.h"

// Creates the tuner I2C semaphore with value 1.
void Tuner_I2cSemInit();
// Starts the RF-level regulator thread; 0, or 1282.
u32 Tuner_MonitorInputRFlevel();

#pragma once
// The simulated card, started first thing by main on every platform.
#include "core/types.h"

// Does nothing on the card platform (0). On the simulated card: loads the
// profile, lays out the sysfs and procfs files and the card's folders under
// the root folder, and resets the device models (FPGA, I2C). 0 on success;
// 1 when the root folder is "/" (a simulated card never writes into this
// machine's own folders; nothing is laid out) or a file could not be made.
u32 Sim_Start();

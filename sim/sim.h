#pragma once
// The simulated card, started first thing by main on every platform.
#include "core/types.h"

// Does nothing on the card platform (0). On the simulated card: installs its
// device backends, loads the profile, lays out the sysfs and procfs files and
// the card's folders under the root folder, and resets the device models
// (FPGA, I2C). 0 on success; 1 when the root folder is "/" (a simulated card
// never writes into this machine's own folders; nothing is laid out or
// installed) or a file could not be made.
u32 Sim_Start();
// `receiver --check-profile <file>`: prints on stderr, one line each, what the
// card would refuse of the profile; 0 when it takes all of it, else 1.
// Nothing is started or written.
int Sim_CheckProfile(const char *path);

// The device backends of the selected platform: the simulated card's models
// when it is selected, else the card's own. A test that selects the platform
// itself (Platform_SetSim) calls it next.
void Sim_InstallBackends();

#pragma once
// A tuner port's reboot: reset, initialisation and the LNB settings again.
// The web's and SNMP's reset commands and the lock monitor's last resort.
#include "core/types.h"

// 0, or 1 when the reset or the initialisation fails.
u32 web_RebootTuner(u8 port);

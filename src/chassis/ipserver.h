#pragma once
// Chassis-link server: one thread serving TCP port 8000 on the card's address.
#include "core/types.h"

// 0, or 1282 when the thread cannot be created or detached.
u32 IPServer_Start();

// Flags of the CI host that other subsystems share.
#include "descramble/ci.h"

std::atomic<u8> g_subDescramState[2] = {0, 0};

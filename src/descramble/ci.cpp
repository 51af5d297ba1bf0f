// Flags of the CI host that other subsystems share.
#include "descramble/ci.h"

u8 g_CatSameSystemIdEn = 0;
std::atomic<u8> g_subDescramState[2] = {0, 0};

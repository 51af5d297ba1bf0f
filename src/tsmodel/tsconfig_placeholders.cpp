#include "tsmodel/tsconfig_placeholders.h"

#include "core/log.h"

// Weak, so that the owners' own definitions take their place when they land.
__attribute__((weak)) void Tuner_ClearLockFreqChangeFlag(u8)
{
    LOG_AT("ERROR", "TUNER", "Tuner_ClearLockFreqChangeFlag is not available yet\n");
}

__attribute__((weak)) void TSP_ClearApplySlotMask()
{
    LOG_AT("ERROR", "TSP", "TSP_ClearApplySlotMask is not available yet\n");
}

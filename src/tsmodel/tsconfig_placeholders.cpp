#include "tsmodel/tsconfig_placeholders.h"

#include "core/log.h"

// Weak, so that routing's own definition takes its place when it lands.
__attribute__((weak)) void TSP_ClearApplySlotMask()
{
    LOG_AT("ERROR", "TSP", "TSP_ClearApplySlotMask is not available yet\n");
}

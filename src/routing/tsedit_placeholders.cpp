#include "routing/tsedit_placeholders.h"

#include "core/log.h"

// Weak, so that routing's own definition takes its place when it lands.
__attribute__((weak)) u32 TSP_GetApplySlotMask(u32 *pu32SlotMask)
{
    if (pu32SlotMask != nullptr) *pu32SlotMask = 0;
    LOG_AT("ERROR", "TSP", "TSP_GetApplySlotMask is not available yet\n");
    return 0xC0000;
}

/*
 * Marks and clears slot bits with atomic operations on one word, so that marks made by several
 * threads at once all survive; slot numbers above 31 are ignored.
 */
#include "tsmodel/applymask.h"

#include <atomic>

MergeProgramDest_st mergePorgramDest{};
u8 s_u8ApplyFlag = 0;

namespace {
std::atomic<u32> &Mask()
{
    static std::atomic<u32> s_mask{0};
    return s_mask;
}
}  // namespace

u32 TSP_GetApplySlotMask(u32 *pu32SlotMask)
{
    if (pu32SlotMask == nullptr) return 0xC0000;
    *pu32SlotMask = Mask().load();
    return 0;
}

void TSP_SetApplySlot(u8 slot)
{
    if (slot < 32) Mask().fetch_or(1u << slot);
}

void TSP_ClearApplySlots(u32 mask) { Mask().fetch_and(~mask); }
void TSP_ClearApplySlotMask() { Mask().store(0); }

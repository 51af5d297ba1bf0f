#pragma once
// The apply mask: bit n = slot n was sent routing changes since the last
// apply. Set by the message senders, cleared by the apply and by the TS
// model's clearing of an input channel.
#include "core/types.h"

// 0, the mask in *pu32SlotMask; 0xC0000 without a place.
u32 TSP_GetApplySlotMask(u32 *pu32SlotMask);
void TSP_SetApplySlot(u8 slot);
// Clears the given bits only, so that a slot marked meanwhile stays marked.
void TSP_ClearApplySlots(u32 mask);
void TSP_ClearApplySlotMask();

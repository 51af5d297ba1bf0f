#pragma once
// Placeholder of routing's apply mask until routing is built: the read logs
// that it is not available yet and fails, leaving an empty mask.
#include "core/types.h"

// The slots (bit i = slot i) whose outputs routing edits touched since the
// last apply; 0 or a code.
u32 TSP_GetApplySlotMask(u32 *pu32SlotMask);

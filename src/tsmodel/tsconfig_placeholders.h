#pragma once
// Placeholder of what the TS configuration needs of routing until it is
// built: it logs that it is not available yet.
#include "core/types.h"

// Empties routing's apply mask (the slots whose outputs await an apply).
void TSP_ClearApplySlotMask();

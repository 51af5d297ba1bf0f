#pragma once
// Placeholders of what the TS configuration needs of the tuner dispatch and of
// routing until those are built: each logs that it is not available yet.
#include "core/types.h"

// Clears the port's lock-frequency-changed flag.
void Tuner_ClearLockFreqChangeFlag(u8 port);
// Empties routing's apply mask (the slots whose outputs await an apply).
void TSP_ClearApplySlotMask();

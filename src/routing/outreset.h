#pragma once
// Reset of the whole output side: both halves of the output model and the SI
// packets sent from them.
#include "core/types.h"

// Empties both halves and the SI packet store; SIP_Init's result.
u32 TSP_InitOutputTSInfo();
u32 TSP_FreeOutputTSInfo();
// Both halves at factory capacities, the SI packet store emptied. Every fresh
// array is had before the old ones go: 0xC0016 keeps them.
u32 TSP_FactoryOutputTSInfo();

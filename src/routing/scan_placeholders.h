#pragma once
// Placeholder of what the delete senders ask of input scanning until it is
// built: logs that it is not available yet and answers no. Weak, so the real
// definition takes its place when it lands.
#include "core/types.h"

// 1 when the input channel has a rescan pending; the request stays set.
u8 TSP_IsScanRequested(u16 u16Channel);

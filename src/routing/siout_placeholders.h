#pragma once
// Placeholder of the output NIT builder that the mux process calls, until the
// SI side provides it: it logs that it is not available yet and fails. Weak,
// so the real definition takes its place when it lands.
#include "core/types.h"

u32 TSP_ConstructNIT_CAM(u16 outTSIndex);

#pragma once
// Placeholder of the TS configuration store until the configuration file
// module is built: it logs that it is not available yet and fails.
#include "core/types.h"

// Writes the live store to "ts.config"; 0 or a code.
u32 TSP_StoreTSConfiguration();

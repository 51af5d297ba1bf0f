#pragma once
// Placeholder of the JSON parameter copy ("/ombrix_data/oid.json") until that
// module is built: each operation logs that it is not available yet and fails.
#include "core/types.h"

// Writes the copy from the live records; 0, or 1.
u32 DATA_Save();
// Applies the copy and rewrites the binary parameter files; 0, or 1 when the
// copy cannot be opened or is not JSON.
u32 DATA_Recovery();

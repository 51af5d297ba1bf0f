#pragma once
// Start-up of the TS model from "ts.config" or the factory configuration.
#include "core/types.h"

u32 TSP_Init();

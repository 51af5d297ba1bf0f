#pragma once
// What routing and the scan below it answer of the TS model's records, written
// once for the start-up and for the tests of the layers that link routing.
#include "core/types.h"
#include "tsmodel/edit_in.h"
#include "tsmodel/tsconfig.h"

// The look-up table's destination slots: a copy, and all freed (0xFF).
void TSP_GetLUTDestSlots(u8 *slots);
void TSP_FreeLUTDestSlots();
// Sets the routing and scan entries of the configuration record; the entries
// of the layers above routing stay as they are.
void Routing_FillTSConfigOps(TSConfigOps_st &config);
// The input editing record, every entry routing's.
TSPEditInOps_st Routing_EditInOps();

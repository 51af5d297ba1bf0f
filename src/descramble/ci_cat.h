#pragma once
// CAT watcher: the CAT of a CAM's output carries the EMM the operator chose;
// a new choice rebuilds the CAM outputs' SI, and with CAT auto update on the
// choice moves every period to the next EMM the module supports.
#include "core/types.h"

constexpr u32 QXCI_CAT_TICK_US = 100000;
constexpr u32 QXCI_CAT_TICKS_PER_MINUTE = 600;

// One 100 ms tick for both CAMs.
void QXCI_ChangeCATCycle();
// Tests: the watcher's state back to its start.
void QXCI_ResetCATState();

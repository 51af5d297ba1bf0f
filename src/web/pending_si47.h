#pragma once
// The editing cycle of the output working copy, built with the output
// service editing commands.
#include "core/types.h"

// Fills the working copy from the live output model unless a cycle is open;
// false when the working copy cannot be used.
bool web_OpenEditCycleIfNone();
// Ends the cycle: the next edit fills the working copy again.
void web_CloseEditCycle();

#pragma once
// Operations of the system page that the debug commands call, built beside them.
#include "core/types.h"

// Asks for the erase of the data partition at the next start.
void Web_EraseData();

#pragma once
// Tuner dispatch: the generic per-port operations that switch on the card type.
#include "core/types.h"

// Start-up bring-up of every input port.
void Tuner_init();

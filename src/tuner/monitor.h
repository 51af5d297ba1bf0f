#pragma once
// Tuner lock monitor thread.
#include "core/types.h"

// Thread body: relock, lock decisions, alarms, status block to the back board.
void *Tuner_process(void *arg);

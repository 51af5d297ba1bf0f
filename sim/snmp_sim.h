#pragma once
// The simulated card's SNMP agent settings.
#include "core/types.h"

struct SimProfile_st;

// Writes the agent's listening address (the card's own) and port from the
// profile; 0, or 1 when the file could not be written.
u32 SimSnmp_Create(const SimProfile_st &profile);

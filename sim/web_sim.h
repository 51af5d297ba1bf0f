#pragma once
// The simulated card's web server configuration and document root.
#include "core/types.h"

struct SimProfile_st;

// Writes the web configuration from the profile (its web port, the card's
// own address) and lays out the document root with the page of ours.
// 0, or 1 when a file could not be written.
u32 SimWeb_Create(const SimProfile_st &profile);

#pragma once
// Pseudo-terminal pairs for the simulated serial line (tests and the
// back-board peer): the card opens the follower side by its name.
#include "core/types.h"

#include <string>

struct SimPty_st {
    int leader;            // the peer's side, -1 when not open
    std::string follower;  // device name of the card's side
};

// 0, or 1 when no pair could be made. The leader is non-blocking.
u32 SimSerial_OpenPty(SimPty_st *pty);
void SimSerial_ClosePty(SimPty_st *pty);

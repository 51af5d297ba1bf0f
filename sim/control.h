#pragma once
// The running simulated card's control file "var/sim/control.json" under the
// root: swap or remove a port's feed, set the input bytes of registers 858
// and 859, set the CI and BISS monitor statuses. The feed look-up looks at it
// at most twice a second and applies it again when it changed; no thread.
//
//   {"feeds": {"0": "new.ts", "1": null, "2": {"file": "x.ts", "bitrate": 4000000}},
//    "input_bytes": {"858": 4660, "859": 0},
//    "ci_monitor": [{"address": 0, "status": 65536}],
//    "biss_monitor": [{"address": 3, "status": 16384}]}
//
// A relative feed path is taken under the root folder; a file without a
// bit-rate keeps the rate of the port's feed.
#include "core/types.h"

constexpr const char *SIM_CONTROL_FILE = "/var/sim/control.json";
constexpr u32 SIM_CONTROL_PERIOD_MS = 500;

// Called by the feed look-up with the simulated FPGA's lock held.
void SimControl_Poll();
// Tests: the next poll looks at once; times the file was applied.
void SimControl_Reset();
u32 SimControl_AppliedCount();

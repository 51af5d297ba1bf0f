#pragma once
// The PMT monitor fed by the table-parser section store: the live monitor's
// pass, with the PAT and PMTs read from the store instead of a scanner.
#include "core/types.h"

// 2050 for a channel not below the port count; 0 when the channel may not be
// monitored now; else the pass's result.
u32 TBP_MonitorPMT(u16 channel);
u32 TBP_ProcessMonitorPMT(u16 channel);

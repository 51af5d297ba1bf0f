#pragma once
// T2-MI PID search on the DVB-T/T2 card: the FPGA asks per input channel for
// the PID of the T2-MI stream it must unpack; a scanner finds it.
#include "core/types.h"

constexpr u32 T2MI_REG_SEARCH = 1072;
constexpr u32 T2MI_REG_PID = 1074;      // + channel
constexpr u32 T2MI_REG_REQUEST = 1078;  // + channel

// Searches and programs the channel's T2-MI PID when the FPGA asks; 0 when
// it does not ask, else the search's result.
u32 TSP_ScanT2MIPid(u16 channel, u8 siMode);
// The search the tuner lock monitor runs after a relock: it holds the
// automatic-scan lock for its whole duration, as every use of a scanner
// outside a scan does (a scan's own search runs under the lock it holds).
u32 TSP_ScanT2MIPidAfterRelock(u16 channel, u8 siMode);
// The PID of the first stream of the first program on the channel, read by
// the given scanner pointed at that channel's stream; 0, 2060 or a capture
// or parse code.
u32 TSP_GetT2MIPid(u8 siMode, u8 scanner, u16 channel, u16 *pid);

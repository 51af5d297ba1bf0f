#pragma once
// Register file of the simulated FPGA, behind the register-window operations.
// It keeps its own innermost lock, never sleeps, runs no thread and calls
// nothing back in the application. Area models (tables, scanners, counters,
// CI bus) claim register ranges through hooks that run under that lock.
#include "core/types.h"

constexpr u32 SIM_FPGA_REGS = 65536;

// Clears the register file and applies the profile's presets.
void SimFpga_Reset();
// 0, or 1 for a register number of SIM_FPGA_REGS or more (refused and logged).
u32 SimFpga_Read(u32 reg, u32 *value);
u32 SimFpga_Write(u32 reg, u32 value);

// A read hook returns true when it produced the value; a write hook sees the
// new and the previous stored value (the store itself is done by the file).
using SimFpgaReadHook = bool (*)(u32 reg, u32 *value);
using SimFpgaWriteHook = void (*)(u32 reg, u32 value, u32 previous);
void SimFpga_AddArea(u32 first, u32 last, SimFpgaReadHook onRead, SimFpgaWriteHook onWrite);

// Raw access for tests and area models: no hooks, no journal; safe to call
// from inside a hook.
u32 SimFpga_Peek(u32 reg);
void SimFpga_Poke(u32 reg, u32 value);

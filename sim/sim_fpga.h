#pragma once
// Register file of the simulated FPGA, behind the register-window operations.
// It keeps its own innermost lock, never sleeps, runs no thread and calls
// nothing back in the application. Area models (tables, scanners, counters,
// CI bus) claim register ranges through hooks that run under that lock.
#include "core/types.h"

#include <mutex>

constexpr u32 SIM_FPGA_REGS = 65536;

// Identity registers preset from the profile's "card" object.
constexpr u32 SIM_FPGA_REG_LOGIC_VERSION = 0;
constexpr u32 SIM_FPGA_REG_SLOT = 16;
constexpr u32 SIM_FPGA_REG_BOARD_VALUE = 18;
constexpr u32 SIM_FPGA_REG_PORT_COUNT = 19;
constexpr u32 SIM_FPGA_REG_CAM_CARD = 32;

// Clears the register file, the journal and every area model, applies the
// profile's presets and lets each area model claim its registers again.
void SimFpga_Reset();
// 0, or 1 for a register number of SIM_FPGA_REGS or more (refused and logged).
u32 SimFpga_Read(u32 reg, u32 *value);
u32 SimFpga_Write(u32 reg, u32 value);

// A read hook returns true when it produced the value; a write hook sees the
// new and the previous stored value (the store itself is done by the file).
// Hooks run under the file's lock; a strobe acts where previous == 0 and
// value != 0, which covers both the 0,1,0 and the 1,0 forms.
using SimFpgaReadHook = bool (*)(u32 reg, u32 *value);
using SimFpgaWriteHook = void (*)(u32 reg, u32 value, u32 previous);
// Areas are searched newest first, so a later claim overrides an earlier one;
// claiming the same range with the same hooks again makes it the newest.
// 0, or 1 when the area table is full or the range is bad.
u32 SimFpga_AddArea(u32 first, u32 last, SimFpgaReadHook onRead, SimFpgaWriteHook onWrite);

// Raw access for tests and area models: no hooks, no journal; safe to call
// from inside a hook.
u32 SimFpga_Peek(u32 reg);
void SimFpga_Poke(u32 reg, u32 value);

// The file's lock (recursive, so hooks may Peek/Poke). Tests and area models
// hold it while they read or change an area model's state from outside.
std::recursive_mutex &SimFpga_Mutex();

// Area models, called by SimFpga_Reset under the lock after the presets:
// each clears its state and claims its registers with SimFpga_AddArea.
void SimFpgaTables_Reset();    // sim/fpga_tables.cpp
void SimFpgaSi_Reset();        // sim/fpga_si.cpp
void SimFpgaScan_Reset();      // sim/fpga_scan.cpp: section scanners 512-555
void SimFpgaCounters_Reset();  // sim/fpga_counters.cpp: counters 576-585
void SimFpgaCam_Reset();       // sim/cam_sim.cpp: CI bus 769-779, 796
// Later area models (outputs) join the same way.

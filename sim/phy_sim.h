#pragma once
// Simulated Ethernet controller MDIO registers and the PHY behind them: one
// PHY at MDIO address 0 with the profile's chip identifier ("phy_id"; 0 or
// 0xFFFFFFFF for none), 32 registers per page and a page register (22, or
// 30 on the YT8521). Every MDIO cycle is journalled (memory and
// "/var/sim/mdio.jsonl").
#include "core/types.h"

#include <vector>

inline constexpr const char *SIM_PHY_JOURNAL_PATH = "/var/sim/mdio.jsonl";
constexpr u32 SIM_PHY_STUCK = 0xFFFFFFFF;

struct SimPhyCycle_st {
    bool write;
    u32 phyAddr;
    u32 reg;
    u32 page;   // page selected when the cycle ran
    u16 value;  // written or returned
};

void SimPhy_Reset();
void SimPhy_EnsureStarted();
void SimPhy_SetId(u32 id);
// Controller register access (byte offsets of the register block).
u32 SimPhy_CtrlRead(u32 offset);
void SimPhy_CtrlWrite(u32 offset, u32 value);
// The status shows busy for this many reads after each cycle (SIM_PHY_STUCK:
// for ever), and busy before any cycle when busyAtEntry.
void SimPhy_SetBusy(u32 reads, bool busyAtEntry = false);
u16 SimPhy_Reg(u32 page, u32 reg);
void SimPhy_SetReg(u32 page, u32 reg, u16 value);
std::vector<SimPhyCycle_st> SimPhy_Journal();
void SimPhy_ClearJournal();

// Simulated Ethernet controller MDIO registers and the PHY behind them.
#include "sim/phy_sim.h"

#include "core/platform.h"
#include "sim/profile.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace {

// Simulates the two controller registers through which a driver talks MDIO, and the paged
// registers of one PHY. A write to MAN is decoded as a frame, run against the selected page, left
// in the man field for the driver to read back, and journalled; reads of NWSR then count down the
// busy time. All state sits in one object under a recursive mutex, which lets the public functions
// call each other while holding it.
constexpr u32 NWSR = 0x08;
constexpr u32 MAN = 0x34;
constexpr size_t JOURNAL_MAX = 20000;

struct State {
    bool started = false;
    u32 id = 0;
    bool present = false;
    u32 pageReg = 22;
    u32 page = 0;
    std::map<u32, std::array<u16, 32>> pages;
    u32 man = 0;
    u32 busyReads = 0;
    u32 busyLeft = 0;
    std::vector<SimPhyCycle_st> journal;
};

std::recursive_mutex &Mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

State &St()
{
    static State state;
    return state;
}

// Pages come into being at first use with link-up defaults. References stay valid as more pages
// are added, since a std::map does not move its nodes.
std::array<u16, 32> &Page(u32 page)
{
    auto it = St().pages.find(page);
    if (it == St().pages.end()) {
        std::array<u16, 32> regs{};
        regs[0] = 0x1140;  // auto-negotiation on, full duplex
        regs[1] = 0x796D;  // link up, negotiation complete
        it = St().pages.emplace(page, regs).first;
    }
    return it->second;
}

void Record(const SimPhyCycle_st &c)
{
    State &s = St();
    if (s.journal.size() >= JOURNAL_MAX) {
        // Drops the oldest half at once, so the costly shift happens once in 10000 cycles; the
        // file on disk is not trimmed.
        s.journal.erase(s.journal.begin(), s.journal.begin() + JOURNAL_MAX / 2);
    }
    s.journal.push_back(c);
    std::filesystem::path path(Path_Resolve(SIM_PHY_JOURNAL_PATH));
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::app);
    if (out) {
        char line[128];
        std::snprintf(line, sizeof line, "{\"op\":\"%s\",\"phy\":%u,\"reg\":%u,\"page\":%u,\"value\":%u}",
                      c.write ? "write" : "read", c.phyAddr, c.reg, c.page, c.value);
        out << line << '\n';
    }
}

u16 ReadReg(u32 reg)
{
    State &s = St();
    // Tested before the page lookup, so the page register can be reached from every page.
    if (reg == s.pageReg) {
        return static_cast<u16>(s.page);
    }
    if (reg == 2) {
        return static_cast<u16>(s.id >> 16);
    }
    if (reg == 3) {
        return static_cast<u16>(s.id & 0xFFFF);
    }
    return Page(s.page)[reg];
}

void WriteReg(u32 reg, u16 value)
{
    State &s = St();
    if (reg == s.pageReg) {
        s.page = value;
    } else if (reg != 2 && reg != 3) {
        // The identifier registers 2 and 3 ignore writes.
        Page(s.page)[reg] = value;
    }
}

}  // namespace

void SimPhy_Reset()
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    State &s = St();
    s = State{};
    // Set after the state is replaced, or EnsureStarted would reset again on the next access.
    s.started = true;
    SimPhy_SetId(SimProfile_Get().phyId);
}

void SimPhy_EnsureStarted()
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    if (!St().started) {
        SimPhy_Reset();
    }
}

void SimPhy_SetId(u32 id)
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    State &s = St();
    s.id = id;
    s.present = id != 0 && id != 0xFFFFFFFF;
    s.pageReg = id == 0x0000011A ? 30 : 22;
    s.page = 0;
    // A new identifier means a new chip: every page falls back to its defaults.
    s.pages.clear();
}

u32 SimPhy_CtrlRead(u32 offset)
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    SimPhy_EnsureStarted();
    State &s = St();
    if (offset == NWSR) {
        // With busyReads at 2, two reads return 0 and the third returns 4, the idle bit. A stuck
        // count is not lowered.
        if (s.busyLeft > 0) {
            if (s.busyLeft != SIM_PHY_STUCK) {
                s.busyLeft--;
            }
            return 0;
        }
        return 1u << 2;
    }
    if (offset == MAN) {
        return s.man;
    }
    return 0;
}

void SimPhy_CtrlWrite(u32 offset, u32 value)
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    SimPhy_EnsureStarted();
    State &s = St();
    if (offset != MAN) {
        return;
    }
    s.busyLeft = s.busyReads;
    u32 op = (value >> 28) & 3;
    u32 phyAddr = (value >> 23) & 0x1F;
    u32 reg = (value >> 18) & 0x1F;
    // Only a frame with start bits 01 for PHY 0 reaches the chip. 0x600A0000 decodes to operation
    // 2, a read, of register 2.
    bool ours = s.present && phyAddr == 0 && (value >> 30) == 1;
    if (op == 1) {
        // Taken before the write, so a cycle that changes the page is journalled under the old
        // one.
        u32 page = s.page;
        if (ours) {
            WriteReg(reg, static_cast<u16>(value & 0xFFFF));
        }
        s.man = value;
        Record({true, phyAddr, reg, page, static_cast<u16>(value & 0xFFFF)});
    } else if (op == 2) {
        // Nobody answering reads as all ones, as on an MDIO line that is pulled up.
        u16 data = ours ? ReadReg(reg) : 0xFFFF;
        s.man = (value & 0xFFFF0000u) | data;
        Record({false, phyAddr, reg, s.page, data});
    }
}

void SimPhy_SetBusy(u32 reads, bool busyAtEntry)
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    SimPhy_EnsureStarted();
    St().busyReads = reads;
    St().busyLeft = busyAtEntry ? (reads == 0 ? 1 : reads) : 0;
}

u16 SimPhy_Reg(u32 page, u32 reg)
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    // The mask keeps the index inside the 32 registers; this view reads the page storage, not the
    // identifier or page register.
    return Page(page)[reg & 31];
}

void SimPhy_SetReg(u32 page, u32 reg, u16 value)
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    Page(page)[reg & 31] = value;
}

std::vector<SimPhyCycle_st> SimPhy_Journal()
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    return St().journal;
}

void SimPhy_ClearJournal()
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    St().journal.clear();
}

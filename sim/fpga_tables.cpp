// Tables written through an address register, data registers and a strobe.
// The strobe stores the entry in the shadow copy; the commit copies (never
// swaps) the shadow into the active copy. Tables whose strobe is also their
// commit put each entry in force at once.
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"

#include <memory>

namespace {

struct TableDesc_st {
    SimFpgaTable_en id;
    const char *name;
    u32 first, last;  // registers claimed
    u32 addrReg;
    u32 dataRegs[SIM_TABLE_WORDS];
    u32 dataCount;
    u32 entryStrobe;
    u32 commitStrobe;
    u32 readRegs[SIM_TABLE_WORDS];
    u32 readCount;
    u32 mask;         // of the address
    u32 clearReg;     // an edge here empties both copies (0: none)
    u32 statusMask;   // monitors: status bits reported beside the PID
};

constexpr TableDesc_st TABLES[SIM_TABLE_COUNT] = {
    {SIM_TABLE_INPUT, "input", 832, 838, 834, {835, 836, 0}, 2, 833, 832, {837, 838, 0}, 2, 0x7FF, 0, 0},
    {SIM_TABLE_OUTPUT_ADDR, "output-address", 288, 293, 289, {290, 291, 0}, 2, 288, 288, {292, 293, 0}, 2, 0x3FF, 0, 0},
    {SIM_TABLE_PACING, "pacing", 820, 822, 821, {822, 0, 0}, 1, 820, 820, {0, 0, 0}, 0, 0x1FF, 0, 0},
    {SIM_TABLE_VLAN, "vlan", 353, 356, 355, {356, 0, 0}, 1, 353, 353, {354, 0, 0}, 1, 0xFF, 0, 0},
    {SIM_TABLE_SHAPER, "shaper", 1076, 1078, 1077, {1078, 0, 0}, 1, 1076, 1076, {0, 0, 0}, 0, 0xFFF, 0, 0},
    {SIM_TABLE_OUTPUT_LUT, "output-lut", 1104, 1108, 1106, {1107, 1108, 0}, 2, 1105, 1104, {0, 0, 0}, 0, 0xFFF, 0, 0},
    {SIM_TABLE_CI, "ci", 1024, 1030, 1026, {1027, 1028, 0}, 2, 1025, 1024, {1029, 1030, 0}, 2, 0xFFF, 0, 0},
    {SIM_TABLE_BISS_KEY, "biss-key", 610, 613, 611, {612, 613, 0}, 2, 610, 610, {0, 0, 0}, 0, 0xFF, 0, 0},
    {SIM_TABLE_BISS_ENTRY, "biss-entry", 624, 627, 626, {627, 0, 0}, 1, 625, 624, {0, 0, 0}, 0, 0xFFF, 0, 0},
    {SIM_TABLE_CI_MONITOR, "ci-monitor", 786, 789, 787, {788, 0, 0}, 1, 786, 786, {789, 0, 0}, 1, 0xFF, 0, 0x10000},
    {SIM_TABLE_BISS_MONITOR, "biss-monitor", 630, 634, 632, {633, 0, 0}, 1, 631, 631, {634, 0, 0}, 1, 0x3FF, 630, 0x1C000},
};

struct TableState_st {
    std::array<SimFpgaTableEntry_st, SIM_TABLE_ENTRIES> shadow;
    std::array<SimFpgaTableEntry_st, SIM_TABLE_ENTRIES> active;
    std::array<u32, SIM_TABLE_ENTRIES> status;  // monitors only, set by tests
    u32 writes;
    u32 commits;
};

std::array<TableState_st, SIM_TABLE_COUNT> &Tables() {
    static auto *t = new std::array<TableState_st, SIM_TABLE_COUNT>();
    return *t;
}

bool Edge(u32 value, u32 previous) { return previous == 0 && value != 0; }

u32 Address(const TableDesc_st &d) { return SimFpga_Peek(d.addrReg) & d.mask; }

const TableDesc_st *TableOf(u32 reg) {
    // Several tables may sit in one claimed range: the first that names reg.
    for (const TableDesc_st &d : TABLES)
        if (reg >= d.first && reg <= d.last) return &d;
    return nullptr;
}

void OnWrite(u32 reg, u32 value, u32 previous) {
    const TableDesc_st *d = TableOf(reg);
    if (d == nullptr || !Edge(value, previous)) return;
    TableState_st &t = Tables()[d->id];
    if (reg == d->clearReg) {
        for (u32 i = 0; i < SIM_TABLE_ENTRIES; ++i) t.shadow[i] = t.active[i] = {};
        return;
    }
    if (reg == d->entryStrobe) {
        const u32 a = Address(*d);
        SimFpgaTableEntry_st e{};
        for (u32 k = 0; k < d->dataCount; ++k) e.words[k] = SimFpga_Peek(d->dataRegs[k]);
        t.shadow[a] = e;
        t.writes++;
        if (d->commitStrobe == d->entryStrobe) {
            t.active[a] = e;
            t.commits++;
        }
        return;
    }
    if (reg == d->commitStrobe) {
        t.active = t.shadow;
        t.commits++;
    }
}

bool OnRead(u32 reg, u32 *value) {
    const TableDesc_st *d = TableOf(reg);
    if (d == nullptr) return false;
    for (u32 k = 0; k < d->readCount; ++k) {
        if (reg != d->readRegs[k]) continue;
        const TableState_st &t = Tables()[d->id];
        const u32 a = Address(*d);
        if (d->statusMask != 0) {
            // A monitor reports the watched PID and, while armed, its state.
            const u32 word = t.active[a].words[0];
            *value = (word & 0x1FFF) | ((word & 0x2000) ? (t.status[a] & d->statusMask) : 0);
        } else {
            *value = t.shadow[a].words[k];
        }
        return true;
    }
    return false;
}

}  // namespace

void SimFpgaTables_Reset() {
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    for (TableState_st &t : Tables()) {
        t.shadow.fill({});
        t.active.fill({});
        t.status.fill(0);
        t.writes = 0;
        t.commits = 0;
    }
    for (const TableDesc_st &d : TABLES) SimFpga_AddArea(d.first, d.last, OnRead, OnWrite);
}

const char *SimFpgaTable_Name(SimFpgaTable_en table) {
    return table < SIM_TABLE_COUNT ? TABLES[table].name : "";
}

SimFpgaTableEntry_st SimFpgaTable_Shadow(SimFpgaTable_en table, u32 address) {
    if (table >= SIM_TABLE_COUNT) return {};
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    return Tables()[table].shadow[address & TABLES[table].mask];
}

SimFpgaTableEntry_st SimFpgaTable_Active(SimFpgaTable_en table, u32 address) {
    if (table >= SIM_TABLE_COUNT) return {};
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    return Tables()[table].active[address & TABLES[table].mask];
}

u32 SimFpgaTable_WriteCount(SimFpgaTable_en table) {
    if (table >= SIM_TABLE_COUNT) return 0;
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    return Tables()[table].writes;
}

u32 SimFpgaTable_CommitCount(SimFpgaTable_en table) {
    if (table >= SIM_TABLE_COUNT) return 0;
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    return Tables()[table].commits;
}

void SimFpgaTable_SetMonitorStatus(SimFpgaTable_en table, u32 address, u32 statusBits) {
    if (table >= SIM_TABLE_COUNT) return;
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    Tables()[table].status[address & TABLES[table].mask] = statusBits;
}

u32 SimFpgaTable_MonitorStatus(SimFpgaTable_en table, u32 address) {
    if (table >= SIM_TABLE_COUNT) return 0;
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    return Tables()[table].status[address & TABLES[table].mask];
}

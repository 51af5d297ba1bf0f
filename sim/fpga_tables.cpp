// Tables written through an address register, data registers and a strobe.
// The strobe stores the entry in the shadow copy; the commit copies (never
// swaps) the shadow into the active copy. Tables whose strobe is also their
// commit put each entry in force at once.
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"

#include "core/platform.h"
#include "sim/feeds.h"
#include "sim/profile.h"
#include "sim/sysfs.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

bool FilesWanted() { return Platform_IsSim() && Platform_Root() != "/"; }

std::string Hex(u32 v, int digits = 8)
{
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
}

void Field(SimFpgaDecoded_st &d, const char *name, u32 value) { d.fields.push_back({name, value, ""}); }
void Text(SimFpgaDecoded_st &d, const char *name, std::string text) { d.fields.push_back({name, 0, std::move(text)}); }

std::string Ip(u32 a)
{
    char b[20];
    std::snprintf(b, sizeof b, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    return b;
}

// Mux and CI output entries share one layout, as do bypass and CI bypass.
void DecodeOutput(SimFpgaDecoded_st &d, u32 address, const SimFpgaTableEntry_st &e)
{
    const u64 v = u64{e.words[0]} << 32 | e.words[1];
    if ((address & 0x800) != 0) {
        d.kind = "mux";
        const u32 count = static_cast<u32>(v >> 52) & 0x1FF;
        const u32 src = static_cast<u32>(v >> 23) & 0x1FFFFFFF;
        const u32 dst = static_cast<u32>(v) & 0x7FFFFF;
        Field(d, "index", address & 0x7FF);
        Field(d, "En", count >> 8);
        Field(d, "Num", count & 0xFF);
        Field(d, "SrcSlot", src >> 23);
        Field(d, "SrcSid", (src >> 13) & 0x3FF);
        Field(d, "SrcPid", src & 0x1FFF);
        Field(d, "DstSid", dst >> 13);
        Field(d, "DstPid", dst & 0x1FFF);
        return;
    }
    d.kind = "bypass";
    Field(d, "index", address & 0x7FF);
    Field(d, "En", static_cast<u32>(v >> 34) & 1);
    Field(d, "Num", static_cast<u32>(v >> 26) & 0xFF);
    Field(d, "SrcSlot", static_cast<u32>(v >> 20) & 0x3F);
    Field(d, "SrcSid", static_cast<u32>(v >> 10) & 0x3FF);
    Field(d, "DstSid", static_cast<u32>(v) & 0x3FF);
}

void DecodeInput(SimFpgaDecoded_st &d, u32 address, const SimFpgaTableEntry_st &e)
{
    const u32 w = e.words[0];
    if ((address & 0x400) != 0) {
        d.kind = "input";
        Field(d, "index", address & 0x3FF);
        Field(d, "valid", (w >> 23) & 1);
        Field(d, "stream", (w >> 13) & 0x3FF);
        Field(d, "pid", w & 0x1FFF);
        Field(d, "dest", e.words[1]);
        return;
    }
    d.kind = "flags";
    Field(d, "stream", address & 0x3FF);
    Field(d, "bypass", w & 1);
    Field(d, "muxAll", (w >> 1) & 1);
    Field(d, "dest", e.words[1] & 0xFF);
    Field(d, "tsip", e.words[1] >> 8);
}

void DecodeAddress(SimFpgaDecoded_st &d, u32 address, const SimFpgaTableEntry_st &e)
{
    Field(d, "index", address & 0xFF);
    if ((address & 0x300) == 0x300) {
        d.kind = "mac";
        const u32 a = e.words[0], b = e.words[1];
        char m[24];
        std::snprintf(m, sizeof m, "%02X:%02X:%02X:%02X:%02X:%02X", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF,
                      a & 0xFF, b >> 24, (b >> 16) & 0xFF);
        Text(d, "mac", m);
        Field(d, "port", b & 0xFFFF);
        return;
    }
    if ((address & 0x300) == 0x200) {
        d.kind = "ip";
        Field(d, "word", e.words[0]);
        Text(d, "ip", Ip(e.words[1]));
        return;
    }
    d.kind = "entry";
}

void WriteTableFile(const TableDesc_st &d, const TableState_st &t)
{
    if (!FilesWanted()) return;
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddStringToObject(root.get(), "table", d.name);
    cJSON_AddNumberToObject(root.get(), "commits", t.commits);
    cJSON *list = cJSON_AddArrayToObject(root.get(), "entries");
    for (u32 a = 0; a <= d.mask && a < SIM_TABLE_ENTRIES; ++a) {
        const SimFpgaTableEntry_st &e = t.active[a];
        if (e == SimFpgaTableEntry_st{}) continue;
        cJSON *o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "address", a);
        cJSON *raw = cJSON_AddArrayToObject(o, "raw");
        for (u32 k = 0; k < d.dataCount; ++k) cJSON_AddItemToArray(raw, cJSON_CreateString(Hex(e.words[k]).c_str()));
        const SimFpgaDecoded_st dec = SimFpgaTable_Decode(d.id, a, e);
        cJSON_AddStringToObject(o, "kind", dec.kind.c_str());
        for (const SimFpgaField_st &f : dec.fields) {
            if (f.text.empty()) cJSON_AddNumberToObject(o, f.name.c_str(), f.value);
            else cJSON_AddStringToObject(o, f.name.c_str(), f.text.c_str());
        }
        cJSON_AddItemToArray(list, o);
    }
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_Print(root.get()), cJSON_free);
    if (text) SimSysfs_WriteFile(SimFpgaTable_FilePath(d.id).c_str(), text.get());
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
            const bool changed = !(t.active[a] == e);
            t.active[a] = e;
            t.commits++;
            if (changed) WriteTableFile(*d, t);
        }
        return;
    }
    if (reg == d->commitStrobe) {
        const bool changed = t.active != t.shadow;
        t.active = t.shadow;
        t.commits++;
        if (changed) WriteTableFile(*d, t);
    }
}

// The profile's "biss" list: the control word each watched input PID needs.
struct BissExpect_st {
    u32 port;
    u16 pid;
    u32 cw[2];  // bytes 0-3, 4-7
};

std::vector<BissExpect_st> &BissExpected() {
    static auto *v = new std::vector<BissExpect_st>();
    return *v;
}

void LoadBissExpected() {
    BissExpected().clear();
    const cJSON *list = cJSON_GetObjectItemCaseSensitive(SimProfile_Root(), "biss");
    const cJSON *e = nullptr;
    cJSON_ArrayForEach(e, list) {
        const cJSON *port = cJSON_GetObjectItemCaseSensitive(e, "port");
        const cJSON *pid = cJSON_GetObjectItemCaseSensitive(e, "pid");
        const cJSON *cw = cJSON_GetObjectItemCaseSensitive(e, "cw");
        if (!cJSON_IsNumber(port) || !cJSON_IsNumber(pid) || !cJSON_IsString(cw) ||
            std::string(cw->valuestring).size() != 16)
            continue;
        const std::string text = cw->valuestring;
        BissExpected().push_back({static_cast<u32>(port->valuedouble), static_cast<u16>(static_cast<u32>(pid->valuedouble) & 0x1FFF),
                                  {static_cast<u32>(std::stoul(text.substr(0, 8), nullptr, 16)),
                                   static_cast<u32>(std::stoul(text.substr(8, 8), nullptr, 16))}});
    }
}

constexpr u32 BISS_DONE = 0x1C000;
constexpr u32 BISS_SLOTS_PER_INPUT = 64;

// A watched PID comes out clear when its feed is clear, or when it is
// scrambled and the input descrambles it with the control word the profile
// expects for it.
u32 BissMonitorStatus(u32 slot, u16 pid) {
    const u32 port = slot / BISS_SLOTS_PER_INPUT;
    std::shared_ptr<const SimFeed_st> feed = SimFeeds_Get(SimFeeds_StreamIdOfPort(port));
    if (feed == nullptr || feed->byPid[pid].empty()) return 0;
    bool scrambled = false;
    for (u32 n : feed->byPid[pid]) scrambled = scrambled || (feed->packets[n][3] & 0xC0) != 0;
    if (!scrambled) return BISS_DONE;
    if ((SimFpga_Peek(608) >> port & 1) != 0) return 0;  // the input passes without BISS
    const TableState_st &entries = Tables()[SIM_TABLE_BISS_ENTRY];
    for (u32 i = 0; i < 256; ++i) {
        const u32 w = entries.active[(port << 8 | i) & 0xFFF].words[0];
        if ((w >> 19 & 1) == 0 || (w >> 6 & 0x1FFF) != pid) continue;
        const SimFpgaTableEntry_st &key = Tables()[SIM_TABLE_BISS_KEY].active[w & 0x3F];
        for (const BissExpect_st &x : BissExpected())
            if (x.port == port && x.pid == pid && x.cw[0] == key.words[0] && x.cw[1] == key.words[1]) return BISS_DONE;
        return 0;
    }
    return 0;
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
            u32 status = t.status[a];
            // A status set by a test wins over the model.
            if (status == 0 && d->id == SIM_TABLE_BISS_MONITOR && (word & 0x2000) != 0)
                status = BissMonitorStatus(a, static_cast<u16>(word & 0x1FFF));
            *value = (word & 0x1FFF) | ((word & 0x2000) ? (status & d->statusMask) : 0);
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
    LoadBissExpected();
    for (const TableDesc_st &d : TABLES) {
        SimFpga_AddArea(d.first, d.last, OnRead, OnWrite);
        if (FilesWanted()) {
            std::error_code ec;
            std::filesystem::remove(Path_Resolve(SimFpgaTable_FilePath(d.id)), ec);
        }
    }
}

std::string SimFpgaTable_FilePath(SimFpgaTable_en table)
{
    return std::string("/var/sim/fpga/") + SimFpgaTable_Name(table) + ".json";
}

u32 SimFpgaDecoded_st::Get(const std::string &field) const
{
    for (const SimFpgaField_st &f : fields)
        if (f.name == field) return f.value;
    return 0xFFFFFFFF;
}

const std::string &SimFpgaDecoded_st::Text(const std::string &field) const
{
    static const std::string s_none;
    for (const SimFpgaField_st &f : fields)
        if (f.name == field) return f.text;
    return s_none;
}

SimFpgaDecoded_st SimFpgaTable_Decode(SimFpgaTable_en table, u32 address, const SimFpgaTableEntry_st &e)
{
    SimFpgaDecoded_st d;
    const u32 w = e.words[0];
    switch (table) {
    case SIM_TABLE_INPUT:
        DecodeInput(d, address, e);
        break;
    case SIM_TABLE_OUTPUT_ADDR:
        DecodeAddress(d, address, e);
        break;
    case SIM_TABLE_OUTPUT_LUT:
    case SIM_TABLE_CI:
        DecodeOutput(d, address, e);
        break;
    case SIM_TABLE_SHAPER: {
        // 0xC0000000 | T << 27 | trunc(40608 / C * 5 * T): C back in Mbit/s.
        d.kind = "rate";
        const u32 t = (w >> 27) & 0x7, n = w & 0x7FFFFFF;
        Field(d, "stream", address);
        Field(d, "T", t);
        Field(d, "count", n);
        Field(d, "mbps", n != 0 ? static_cast<u32>(40608.0 * 5 * t / n + 0.5) : 0);
        break;
    }
    case SIM_TABLE_BISS_KEY:
        // Register 612 holds control-word bytes 0-3, 613 bytes 4-7.
        d.kind = "cw";
        Field(d, "index", address);
        Text(d, "cw", Hex(e.words[0]) + Hex(e.words[1]));
        break;
    case SIM_TABLE_BISS_ENTRY:
        d.kind = "key-entry";
        Field(d, "input", address >> 8);
        Field(d, "entry", address & 0xFF);
        Field(d, "valid", (w >> 19) & 1);
        Field(d, "pid", (w >> 6) & 0x1FFF);
        Field(d, "key", w & 0x3F);
        break;
    case SIM_TABLE_CI_MONITOR:
    case SIM_TABLE_BISS_MONITOR:
        d.kind = "monitor";
        Field(d, "slot", address);
        Field(d, "watch", (w >> 13) & 1);
        Field(d, "pid", w & 0x1FFF);
        break;
    default:
        d.kind = "entry";
        break;
    }
    return d;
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

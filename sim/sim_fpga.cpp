// The simulated register file: words, lock, hooks and the access journal.
#include "sim/sim_fpga.h"

#include "core/log.h"
#include "sim/profile.h"
#include "sim/sim_fpga_test_api.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

constexpr u32 MAX_AREAS = 64;

// A claimed register range, both ends included. Either hook may be null; the plain stored word is
// then used for that direction.
struct Area_st {
    u32 first;
    u32 last;
    SimFpgaReadHook onRead;
    SimFpgaWriteHook onWrite;
};

struct SimFpgaState_st {
    // Recursive because hooks run while it is held and may call Peek or Poke, which take it again.
    std::recursive_mutex lock;
    std::array<u32, SIM_FPGA_REGS> regs{};
    std::array<Area_st, MAX_AREAS> areas{};
    u32 areaCount = 0;
    std::array<SimFpgaAccess_st, SIM_FPGA_JOURNAL_SIZE> journal{};
    u64 seq = 0;
    u64 clearedAt = 0;  // accesses up to here were dropped
};

// The state is never freed, so its lock and registers outlive static destructors at exit.
SimFpgaState_st &State() {
    // Large: kept off the stack and built on first use.
    static auto *s = new SimFpgaState_st();
    return *s;
}

u64 NowNs() {
    return static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
}

u64 ThreadTag() { return std::hash<std::thread::id>{}(std::this_thread::get_id()); }

// The caller holds the lock. Counting up before storing makes the first access number 1. The slot
// is seq modulo the ring size, so access 262145 lands in slot 1 and overwrites access 1.
void Journal(SimFpgaState_st &s, u32 reg, u32 value, u8 write) {
    s.seq++;
    SimFpgaAccess_st &a = s.journal[s.seq % SIM_FPGA_JOURNAL_SIZE];
    a = {s.seq, reg, value, write, ThreadTag(), NowNs()};
}

// Walks from the latest claim back. With 0-100 claimed first and 50-60 later, register 55 gets the
// later area. Only that one area is consulted: if it lacks the hook needed, the older area is not
// tried.
const Area_st *FindArea(const SimFpgaState_st &s, u32 reg) {
    for (u32 i = s.areaCount; i > 0; --i) {
        const Area_st &a = s.areas[i - 1];
        if (reg >= a.first && reg <= a.last) return &a;
    }
    return nullptr;
}

}  // namespace

std::recursive_mutex &SimFpga_Mutex() { return State().lock; }

// The lock is held throughout, so other threads never see a half-reset file. The sequence restarts
// at 0, so a journal mark taken before a reset must not be used after it.
void SimFpga_Reset() {
    SimFpgaState_st &s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.regs.fill(0);
    s.areaCount = 0;
    s.seq = 0;
    s.clearedAt = 0;
    // The presets come from the profile as loaded at this moment, so it has to be loaded before
    // the reset.
    const SimCard_st &card = SimProfile_Get().card;
    s.regs[SIM_FPGA_REG_LOGIC_VERSION] = card.logicVersion;
    s.regs[SIM_FPGA_REG_SLOT] = card.slot;
    s.regs[SIM_FPGA_REG_BOARD_VALUE] = card.boardValue;
    s.regs[SIM_FPGA_REG_PORT_COUNT] = card.portCount;
    s.regs[SIM_FPGA_REG_CAM_CARD] = card.camCard;
    // The CI ready lines are active low: no module is ready.
    s.regs[796] = 0xFFFFFFFF;
    // These come last because the area table must already be empty and the presets in place when
    // the models claim their ranges.
    SimFpgaTables_Reset();
    SimFpgaSi_Reset();
    SimFpgaScan_Reset();
    SimFpgaCounters_Reset();
    SimFpgaCam_Reset();
}

u32 SimFpga_Read(u32 reg, u32 *value) {
    if (reg >= SIM_FPGA_REGS) {
        LOG_AT("ERROR", "FPGA", "sim register %u out of range\n", reg);
        return 1;
    }
    SimFpgaState_st &s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    u32 v = s.regs[reg];
    const Area_st *area = FindArea(s, reg);
    // A value the hook produces is returned and journaled but not stored, so Peek still gives the
    // old word. When the hook returns false, the stored word stands.
    if (area != nullptr && area->onRead != nullptr) {
        u32 produced = 0;
        if (area->onRead(reg, &produced)) v = produced;
    }
    Journal(s, reg, v, 0);
    if (value != nullptr) *value = v;
    return 0;
}

u32 SimFpga_Write(u32 reg, u32 value) {
    if (reg >= SIM_FPGA_REGS) {
        LOG_AT("ERROR", "FPGA", "sim register %u out of range\n", reg);
        return 1;
    }
    SimFpgaState_st &s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    const u32 previous = s.regs[reg];
    // Stored before the hook runs, so a hook that peeks sees the new word and one that pokes has
    // the last say.
    s.regs[reg] = value;
    Journal(s, reg, value, 1);
    const Area_st *area = FindArea(s, reg);
    if (area != nullptr && area->onWrite != nullptr) area->onWrite(reg, value, previous);
    return 0;
}

u32 SimFpga_AddArea(u32 first, u32 last, SimFpgaReadHook onRead, SimFpgaWriteHook onWrite) {
    SimFpgaState_st &s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // A model that claims the same range again moves to the front, so
    // repeated installs never fill the table.
    for (u32 i = 0; i < s.areaCount; ++i) {
        const Area_st &a = s.areas[i];
        if (a.first == first && a.last == last && a.onRead == onRead && a.onWrite == onWrite) {
            // Closes the gap while keeping the order of the other areas, which decides who wins an
            // overlap. Removing first also lets a full table accept a repeated claim: 64 areas
            // drop to 63, then return to 64.
            for (u32 k = i; k + 1 < s.areaCount; ++k) s.areas[k] = s.areas[k + 1];
            s.areaCount--;
            break;
        }
    }
    if (first > last || last >= SIM_FPGA_REGS || s.areaCount >= MAX_AREAS) {
        LOG_AT("ERROR", "FPGA", "sim area %u-%u refused\n", first, last);
        return 1;
    }
    s.areas[s.areaCount++] = {first, last, onRead, onWrite};
    return 0;
}

u32 SimFpga_Peek(u32 reg) {
    // Out of range reads as 0 without a log entry, unlike SimFpga_Read.
    if (reg >= SIM_FPGA_REGS) return 0;
    SimFpgaState_st &s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    return s.regs[reg];
}

void SimFpga_Poke(u32 reg, u32 value) {
    if (reg >= SIM_FPGA_REGS) return;
    SimFpgaState_st &s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.regs[reg] = value;
}

// ---- Journal and plain view for tests ----

u64 SimFpga_JournalMark() {
    SimFpgaState_st &s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    return s.seq;
}

// Returns copies, so the result stays valid while the card goes on writing to the ring.
std::vector<SimFpgaAccess_st> SimFpga_JournalSince(u64 mark) {
    SimFpgaState_st &s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    std::vector<SimFpgaAccess_st> out;
    mark = std::max(mark, s.clearedAt);
    if (s.seq <= mark) return out;
    u64 first = mark + 1;
    // Skips accesses the ring has overwritten: with mark 0 and seq 262154, first becomes 11, since
    // 1 to 10 are gone.
    if (s.seq - mark > SIM_FPGA_JOURNAL_SIZE) first = s.seq - SIM_FPGA_JOURNAL_SIZE + 1;
    out.reserve(static_cast<size_t>(s.seq - first + 1));
    for (u64 q = first; q <= s.seq; ++q) out.push_back(s.journal[q % SIM_FPGA_JOURNAL_SIZE]);
    return out;
}

// The lock is released once the journal is copied, so the filtering does not hold up the card.
std::vector<SimFpgaWrite_st> SimFpga_WritesSince(u64 mark) {
    std::vector<SimFpgaWrite_st> out;
    for (const SimFpgaAccess_st &a : SimFpga_JournalSince(mark))
        if (a.write) out.push_back({a.reg, a.value});
    return out;
}

std::vector<u32> SimFpga_ReadsSince(u64 mark) {
    std::vector<u32> out;
    for (const SimFpgaAccess_st &a : SimFpga_JournalSince(mark))
        if (!a.write) out.push_back(a.reg);
    return out;
}

void SimFpga_JournalClear() {
    SimFpgaState_st &s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // Marks taken before stay valid: the sequence goes on.
    s.clearedAt = s.seq;
}

// Takes the stored words in one go under the lock, without running read hooks or adding to the
// journal.
SimFpgaPlainView_st SimFpga_GetPlainView() {
    SimFpgaState_st &s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    const auto &r = s.regs;
    SimFpgaPlainView_st v{};
    v.logicVersion = r[0];
    v.slot = r[16];
    v.boardValue = r[18];
    v.portCount = r[19];
    v.camCard = r[32];
    v.tunerResetLines = r[17];
    v.subBoardLed = r[20];
    v.channelNumber = {r[21], r[22]};
    v.lnbTone = {r[26], r[29]};
    v.phyReset = r[256];
    // Each register holds three bytes in its low 24 bits, highest first: 0x010203 and 0x040506
    // give 01 02 03 04 05 06.
    v.mac = {static_cast<u8>(r[265] >> 16), static_cast<u8>(r[265] >> 8), static_cast<u8>(r[265]),
             static_cast<u8>(r[266] >> 16), static_cast<u8>(r[266] >> 8), static_cast<u8>(r[266])};
    v.tsipAddress = r[267];
    v.ip0Filter = r[269];
    v.gateway = r[358];
    v.tsipMode = {r[305], r[308]};
    v.scramblingMode = r[560];
    v.srcIp = r[565];
    v.srcPort = r[566];
    v.counterMode = r[576];
    v.pidStream = r[577];
    v.clockReference = r[578];
    v.bissBypass = r[608];
    v.ciPower = r[770];
    v.ciReset = r[771];
    v.ciClock = {r[779], r[795]};
    v.camBypass = {r[780], r[781]};
    v.camStreamId = {r[782], r[783]};
    v.captureMacHigh = r[567];
    v.captureMacLow = r[568];
    v.captureGroup = r[569];
    v.capturePort = r[570];
    return v;
}

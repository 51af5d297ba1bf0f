// The data path into the two CAMs: 780/781 switch it (0 on), 782/783 name the
// stream that feeds it. An input stream goes in whole; the CI stream carries
// what the active CI output table copies. A CAM monitor slot reports a PID
// clear (bit 16) when the PID is in the CAM's stream and its feed packets are
// clear, or when the running module descrambles it (as its mode says); the
// status a test sets on the slot still counts. 801/802 show input and 803
// output activity (none under the no-output fault), each CAM in its 16-bit
// half; a value stored there by a test stays in force.
#include "sim/cam_sim.h"
#include "sim/feeds.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"

#include <algorithm>

namespace {

constexpr u32 REG_PATH = 780, REG_STREAM = 782, REG_MON_INDEX = 787, REG_MON_STATUS = 789;
constexpr u32 REG_IN_A = 801, REG_IN_B = 802, REG_OUT = 803;
constexpr u32 CI_LUT_FIRST = 0x800, CI_LUT_ENTRIES = 2048;
constexpr u32 CLEAR_BIT = 1u << 16;
constexpr u32 WATCH_BIT = 0x2000;

struct Source_st {
    u16 stream;
    u16 pid;
};

bool PathOn(u32 cam) { return SimFpga_Peek(REG_PATH + cam) == 0; }
u16 FeedingStream(u32 cam) { return static_cast<u16>(SimFpga_Peek(REG_STREAM + cam) & 0x3FF); }

// The CI output table's copies into one CAM stream.
std::vector<std::pair<Source_st, u16>> Copies(u16 camStream)
{
    std::vector<std::pair<Source_st, u16>> v;
    for (u32 i = 0; i < CI_LUT_ENTRIES; ++i) {
        const SimFpgaTableEntry_st e = SimFpgaTable_Active(SIM_TABLE_CI, CI_LUT_FIRST + i);
        if ((e.words[0] & 0x10000000u) == 0) continue;
        const u64 w = u64{e.words[0]} << 32 | e.words[1];
        const u16 dstStream = static_cast<u16>(w >> 13 & 0x3FF);
        if (dstStream != camStream) continue;
        v.push_back({{static_cast<u16>(w >> 36 & 0x3FF), static_cast<u16>(w >> 23 & 0x1FFF)},
                     static_cast<u16>(w & 0x1FFF)});
    }
    return v;
}

// Where a PID of the CAM's stream comes from; false when it is not there.
bool SourceOf(u32 cam, u16 pid, Source_st *src)
{
    const u16 stream = FeedingStream(cam);
    for (const auto &[s, dst] : Copies(stream))
        if (dst == pid) {
            *src = s;
            return true;
        }
    const auto feed = SimFeeds_Get(stream);
    if (feed == nullptr || feed->byPid[pid].empty()) return false;
    *src = {stream, pid};
    return true;
}

bool FeedClear(const Source_st &s)
{
    const auto feed = SimFeeds_Get(s.stream);
    if (feed == nullptr || feed->byPid[s.pid].empty()) return false;
    for (u32 n : feed->byPid[s.pid])
        if ((feed->packets[n][3] & 0xC0) != 0) return false;
    return true;
}

bool ModuleRunning(u32 cam)
{
    const SimCamState_st st = SimCam_State(static_cast<u8>(cam));
    return st.powered && st.connected;
}

u32 MonitorStatus()
{
    const u32 slot = SimFpga_Peek(REG_MON_INDEX) & 0xFF;
    const u32 word = SimFpgaTable_Active(SIM_TABLE_CI_MONITOR, slot).words[0];
    const u16 pid = static_cast<u16>(word & 0x1FFF);
    if ((word & WATCH_BIT) == 0) return pid;
    u32 status = SimFpgaTable_MonitorStatus(SIM_TABLE_CI_MONITOR, slot) & CLEAR_BIT;
    const u32 cam = slot >> 6;
    Source_st src{};
    if (cam < 2 && PathOn(cam) && SourceOf(cam, pid, &src)) {
        if (FeedClear(src) || SimCam_Descrambles(static_cast<u8>(cam), pid)) status |= CLEAR_BIT;
    }
    return pid | status;
}

// Packets that reach a CAM from its feeding stream (whole or copied), cut to 16 bits.
u32 InputPackets(u32 cam)
{
    if (!PathOn(cam)) return 0;
    const u16 stream = FeedingStream(cam);
    u64 n = 0;
    const auto copies = Copies(stream);
    if (!copies.empty()) {
        for (const auto &[s, dst] : copies)
            if (const auto feed = SimFeeds_Get(s.stream)) n += feed->byPid[s.pid].size();
    } else if (const auto feed = SimFeeds_Get(stream)) {
        n = feed->packets.size();
    }
    return static_cast<u32>(std::min<u64>(n, 0xFFFF));
}

bool OnRead(u32 reg, u32 *value)
{
    if (reg == REG_MON_STATUS) {
        *value = MonitorStatus();
        return true;
    }
    // A value a test stored stays in force beside the derived activity.
    u32 v = SimFpga_Peek(reg);
    for (u32 cam = 0; cam < 2; ++cam) {
        u32 half = InputPackets(cam);
        if (reg == REG_OUT && (!ModuleRunning(cam) || SimCam_NoOutput(static_cast<u8>(cam)))) half = 0;
        v |= half << (16 * cam);
    }
    *value = v;
    return true;
}

}  // namespace

void SimCamPath_Install()
{
    SimFpga_AddArea(REG_MON_STATUS, REG_MON_STATUS, OnRead, nullptr);
    SimFpga_AddArea(REG_IN_A, REG_OUT, OnRead, nullptr);
}

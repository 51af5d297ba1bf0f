// Bit-rate and continuity counters of the simulated FPGA (registers 576-585)
// and the output monitor's source rate (599-601), derived from the feeds.
// One count is one packet per second, so a feed of R bit/s reads R / 1504.
#include "sim/feeds.h"
#include "sim/sim_fpga.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace {

constexpr u32 BITS_PER_PACKET = SIM_TS_PACKET * 8;
constexpr u32 REG_FIRST = 576;
constexpr u32 REG_LAST = 585;
constexpr u32 REG_PID_STREAM = 577;
constexpr u32 REG_RESTART = 579;
constexpr u32 REG_PID_SELECT = 580;
constexpr u32 REG_PID_COUNT = 581;
constexpr u32 REG_PID_STATUS = 582;
constexpr u32 REG_SOURCE = 583;
constexpr u32 REG_TOTAL = 584;
constexpr u32 REG_EFFECTIVE = 585;
constexpr u32 REG_MON_FIRST = 599;
constexpr u32 REG_MON_SOURCE = 599;
constexpr u32 REG_MON_RATE = 600;
constexpr u32 REG_MON_LAST = 601;
constexpr u32 PRESENT_BIT = 0x80;
constexpr u32 CC_MASK = 0x7F;

struct CounterState_st {
    std::map<u32, std::pair<u32, u32>> sourceCounts;
    std::map<u32, u32> monitorRates;
    std::map<u64, std::pair<u32, u32>> pidCounts;
    // The feed each stream had when the counters were restarted: its
    // continuity errors count from 0 again.
    std::array<std::shared_ptr<const SimFeed_st>, SIM_STREAM_IDS> restartedFeed;
};

CounterState_st &State()
{
    static CounterState_st s_state;
    return s_state;
}

u64 PidKey(u32 stream, u16 pid)
{
    return static_cast<u64>(stream) << 16 | pid;
}

std::shared_ptr<const SimFeed_st> FeedOfSource(u32 source)
{
    return source < SIM_STREAM_IDS ? SimFeeds_Get(static_cast<u16>(source)) : nullptr;
}

u32 TotalCount(const SimFeed_st &feed)
{
    return feed.bitrate / BITS_PER_PACKET;
}

u32 Share(const SimFeed_st &feed, u64 packets)
{
    if (feed.packets.empty()) {
        return 0;
    }
    return static_cast<u32>(static_cast<u64>(TotalCount(feed)) * packets / feed.packets.size());
}

u32 SourceTotal(u32 source)
{
    const CounterState_st &st = State();
    auto it = st.sourceCounts.find(source);
    if (it != st.sourceCounts.end()) {
        return it->second.first;
    }
    std::shared_ptr<const SimFeed_st> feed = FeedOfSource(source);
    return feed != nullptr ? TotalCount(*feed) : 0;
}

u32 SourceEffective(u32 source)
{
    const CounterState_st &st = State();
    auto it = st.sourceCounts.find(source);
    if (it != st.sourceCounts.end()) {
        return it->second.second;
    }
    std::shared_ptr<const SimFeed_st> feed = FeedOfSource(source);
    return feed != nullptr ? Share(*feed, feed->packets.size() - feed->nullCount) : 0;
}

u32 PidCount(u32 stream, u16 pid)
{
    const CounterState_st &st = State();
    auto it = st.pidCounts.find(PidKey(stream, pid));
    if (it != st.pidCounts.end()) {
        return it->second.first;
    }
    std::shared_ptr<const SimFeed_st> feed = FeedOfSource(stream);
    return feed != nullptr ? Share(*feed, feed->byPid[pid].size()) : 0;
}

u32 PidStatus(u32 stream, u16 pid)
{
    const CounterState_st &st = State();
    auto it = st.pidCounts.find(PidKey(stream, pid));
    if (it != st.pidCounts.end()) {
        return it->second.second;
    }
    std::shared_ptr<const SimFeed_st> feed = FeedOfSource(stream);
    if (feed == nullptr || feed->byPid[pid].empty()) {
        return 0;
    }
    const bool restarted = stream < SIM_STREAM_IDS && st.restartedFeed[stream] == feed;
    const u32 errors = restarted ? 0 : feed->ccErrors[pid];
    return PRESENT_BIT | (errors > CC_MASK ? CC_MASK : errors);
}

bool CountRead(u32 reg, u32 *value)
{
    const u32 stream = SimFpga_Peek(REG_PID_STREAM) & 0xFFFF;
    const u16 pid = static_cast<u16>(SimFpga_Peek(REG_PID_SELECT) & 0x1FFF);
    const u32 source = SimFpga_Peek(REG_SOURCE);
    switch (reg) {
    case REG_PID_COUNT:
        *value = PidCount(stream, pid);
        return true;
    case REG_PID_STATUS:
        *value = PidStatus(stream, pid);
        return true;
    case REG_TOTAL:
        *value = SourceTotal(source);
        return true;
    case REG_EFFECTIVE:
        *value = SourceEffective(source);
        return true;
    default:
        return false;
    }
}

void CountWrite(u32 reg, u32 value, u32 previous)
{
    if (reg == REG_RESTART && previous == 0 && value != 0) {
        CounterState_st &st = State();
        for (u32 s = 0; s < SIM_STREAM_IDS; ++s) {
            st.restartedFeed[s] = SimFeeds_Get(static_cast<u16>(s));
        }
    }
}

bool MonitorRead(u32 reg, u32 *value)
{
    if (reg != REG_MON_RATE) {
        return false;
    }
    const u32 source = SimFpga_Peek(REG_MON_SOURCE);
    const CounterState_st &st = State();
    auto it = st.monitorRates.find(source);
    *value = it != st.monitorRates.end() ? it->second : SourceTotal(source);
    return true;
}

}  // namespace

void SimFpgaCounters_Reset()
{
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    State() = CounterState_st{};
    SimFpga_AddArea(REG_FIRST, REG_LAST, CountRead, CountWrite);
    SimFpga_AddArea(REG_MON_FIRST, REG_MON_LAST, MonitorRead, nullptr);
}

void SimCounters_SetSourceCounts(u32 source, u32 total, u32 effective)
{
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    State().sourceCounts[source] = {total, effective};
}

void SimCounters_SetMonitorRate(u32 source, u32 rate)
{
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    State().monitorRates[source] = rate;
}

void SimCounters_SetPidCounts(u32 stream, u16 pid, u32 count, u32 presenceWord)
{
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    State().pidCounts[PidKey(stream, pid & 0x1FFF)] = {count, presenceWord};
}

void SimCounters_ClearOverrides()
{
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    CounterState_st &st = State();
    st.sourceCounts.clear();
    st.monitorRates.clear();
    st.pidCounts.clear();
}

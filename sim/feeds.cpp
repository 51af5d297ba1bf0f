// Transport-stream feeds of the simulated FPGA and their one-time index.
#include "sim/feeds.h"

#include "sim/control.h"

#include "core/log.h"
#include "sim/profile.h"
#include "sim/rf_world.h"
#include "sim/sim_fpga.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

namespace {

constexpr u8 SYNC_BYTE = 0x47;
constexpr double PCR_CLOCK = 27000000.0;
constexpr u32 BITS_PER_PACKET = SIM_TS_PACKET * 8;

struct FeedState_st {
    std::array<std::shared_ptr<const SimFeed_st>, SIM_STREAM_IDS> feeds;
};

FeedState_st &State()
{
    static FeedState_st s_state;
    return s_state;
}

u16 PidOf(const SimTsPacket &p)
{
    return static_cast<u16>((p[1] & 0x1F) << 8 | p[2]);
}

// 27 MHz PCR of a packet, or -1 when it carries none.
s64 PcrOf(const SimTsPacket &p)
{
    const u8 afc = (p[3] >> 4) & 3;
    if ((afc & 2) == 0 || p[4] < 7 || (p[5] & 0x10) == 0) {
        return -1;
    }
    const u64 base = static_cast<u64>(p[6]) << 25 | static_cast<u64>(p[7]) << 17 |
                     static_cast<u64>(p[8]) << 9 | static_cast<u64>(p[9]) << 1 | (p[10] >> 7);
    const u64 ext = static_cast<u64>(p[10] & 1) << 8 | p[11];
    return static_cast<s64>(base * 300 + ext);
}

constexpr u64 PCR_WRAP = (u64{1} << 33) * 300;

void SetPcr(SimTsPacket &p, u64 pcr)
{
    const u64 base = pcr / 300;
    const u64 ext = pcr % 300;
    p[6] = static_cast<u8>(base >> 25);
    p[7] = static_cast<u8>(base >> 17);
    p[8] = static_cast<u8>(base >> 9);
    p[9] = static_cast<u8>(base >> 1);
    p[10] = static_cast<u8>((base & 1) << 7 | 0x7E | ext >> 8);
    p[11] = static_cast<u8>(ext);
}

// Bit-rate between the first and the last PCR of the first PID that has
// one; *lapPcr the ticks the whole feed lasts at that pace.
u32 RateFromPcr(const SimFeed_st &feed, u16 *pcrPid, u64 *lapPcr)
{
    *lapPcr = 0;
    *pcrPid = SIM_PIDS;
    s64 firstPcr = -1;
    s64 lastPcr = -1;
    u64 firstIndex = 0;
    u64 lastIndex = 0;
    for (u64 i = 0; i < feed.packets.size(); ++i) {
        const SimTsPacket &p = feed.packets[i];
        if (*pcrPid != SIM_PIDS && PidOf(p) != *pcrPid) {
            continue;
        }
        const s64 pcr = PcrOf(p);
        if (pcr < 0) {
            continue;
        }
        if (*pcrPid == SIM_PIDS) {
            *pcrPid = PidOf(p);
            firstPcr = pcr;
            firstIndex = i;
        }
        lastPcr = pcr;
        lastIndex = i;
    }
    if (firstPcr < 0 || lastPcr <= firstPcr || lastIndex <= firstIndex) {
        return 0;
    }
    const u64 span = static_cast<u64>(lastPcr - firstPcr);
    const u64 packets = lastIndex - firstIndex;
    *lapPcr = static_cast<u64>((static_cast<unsigned __int128>(span) * feed.packets.size() + packets / 2) / packets);
    const double bits = static_cast<double>(lastIndex - firstIndex) * BITS_PER_PACKET;
    const double seconds = static_cast<double>(lastPcr - firstPcr) / PCR_CLOCK;
    const double rate = bits / seconds;
    return rate >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<u32>(rate + 0.5);
}

// Packets of a file: runs of 188 bytes that start with the sync byte; a
// lost sync is searched for again.
std::vector<SimTsPacket> SplitPackets(const std::vector<u8> &bytes)
{
    std::vector<SimTsPacket> packets;
    size_t pos = 0;
    while (pos + SIM_TS_PACKET <= bytes.size()) {
        if (bytes[pos] != SYNC_BYTE) {
            ++pos;
            continue;
        }
        SimTsPacket p;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(pos), SIM_TS_PACKET, p.begin());
        packets.push_back(p);
        pos += SIM_TS_PACKET;
    }
    return packets;
}

u32 Install(u16 streamId, std::shared_ptr<SimFeed_st> feed)
{
    if (streamId >= SIM_STREAM_IDS) {
        LOG_AT("ERROR", "FPGA", "sim feed stream id %u out of range\n", static_cast<u32>(streamId));
        return SIM_FEED_BAD_STREAM;
    }
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    State().feeds[streamId] = std::move(feed);
    return SIM_FEED_OK;
}

}  // namespace

std::shared_ptr<SimFeed_st> SimFeeds_Index(std::vector<SimTsPacket> packets, u32 bitrate)
{
    auto feed = std::make_shared<SimFeed_st>();
    feed->packets = std::move(packets);
    feed->presence.fill(0);
    feed->ccErrors.fill(0);
    feed->nullCount = 0;
    feed->scrambledCount = 0;
    feed->ccErrorTotal = 0;
    feed->lapCc.fill(0);
    std::array<s32, SIM_PIDS> lastCc;
    lastCc.fill(-1);
    for (u32 i = 0; i < feed->packets.size(); ++i) {
        const SimTsPacket &p = feed->packets[i];
        const u16 pid = PidOf(p);
        feed->byPid[pid].push_back(i);
        feed->presence[pid / 32] |= 1u << (pid % 32);
        if (pid == SIM_NULL_PID) {
            feed->nullCount++;
            continue;
        }
        if ((p[3] & 0xC0) != 0) {
            feed->scrambledCount++;
        }
        // Only packets with payload advance the counter.
        if ((p[3] & 0x10) == 0) {
            continue;
        }
        feed->lapCc[pid] = static_cast<u8>((feed->lapCc[pid] + 1) & 0x0F);
        const s32 cc = p[3] & 0x0F;
        if (lastCc[pid] >= 0 && cc != ((lastCc[pid] + 1) & 0x0F)) {
            feed->ccErrors[pid]++;
            feed->ccErrorTotal++;
        }
        lastCc[pid] = cc;
    }
    u16 pcrPid = SIM_PIDS;
    const u32 measured = RateFromPcr(*feed, &pcrPid, &feed->lapPcr);
    feed->pcrPid = pcrPid;
    feed->bitrate = bitrate != 0 ? bitrate : measured;
    return feed;
}

void SimFeeds_ContinuePacket(SimTsPacket &p, const SimFeed_st &feed, u64 lap)
{
    if (lap == 0) {
        return;
    }
    const u16 pid = PidOf(p);
    if (pid == SIM_NULL_PID) {
        return;
    }
    p[3] = static_cast<u8>((p[3] & 0xF0) | ((p[3] + lap % 16 * feed.lapCc[pid]) & 0x0F));
    const s64 pcr = PcrOf(p);
    if (pcr >= 0 && feed.lapPcr != 0) {
        const auto shift = static_cast<unsigned __int128>(lap) * feed.lapPcr;
        SetPcr(p, static_cast<u64>((static_cast<unsigned __int128>(pcr) + shift) % PCR_WRAP));
    }
}

u16 SimFeeds_StreamIdOfPort(u32 port)
{
    const SimCard_st &card = SimProfile_Get().card;
    // The free-to-air card (board value 2, no CAM flag) numbers from 248.
    const bool fta = card.camCard != 1 && card.boardValue == 2;
    return static_cast<u16>(((fta ? 248u : 252u) + port) & (SIM_STREAM_IDS - 1));
}

u32 SimFeeds_LoadFile(u16 streamId, const std::string &path, u32 bitrate)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        LOG_AT("ERROR", "FPGA", "sim feed %s cannot be read\n", path.c_str());
        return SIM_FEED_UNREADABLE;
    }
    std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        LOG_AT("ERROR", "FPGA", "sim feed %s is empty\n", path.c_str());
        return SIM_FEED_UNREADABLE;
    }
    std::vector<SimTsPacket> packets = SplitPackets(bytes);
    if (packets.empty()) {
        LOG_AT("ERROR", "FPGA", "sim feed %s holds no TS packet\n", path.c_str());
        return SIM_FEED_NO_PACKETS;
    }
    auto feed = SimFeeds_Index(std::move(packets), bitrate);
    feed->source = path;
    LOG_AT("INFO", "FPGA", "sim feed stream %u: %s, %u packets, %u bit/s\n", static_cast<u32>(streamId),
           path.c_str(), static_cast<u32>(feed->packets.size()), feed->bitrate);
    return Install(streamId, std::move(feed));
}

u32 SimFeeds_SetPackets(u16 streamId, std::vector<SimTsPacket> packets, u32 bitrate)
{
    if (packets.empty()) {
        return SIM_FEED_NO_PACKETS;
    }
    return Install(streamId, SimFeeds_Index(std::move(packets), bitrate));
}

void SimFeeds_Remove(u16 streamId)
{
    if (streamId < SIM_STREAM_IDS) {
        Install(streamId, nullptr);
    }
}

void SimFeeds_Clear()
{
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    State().feeds.fill(nullptr);
}

std::shared_ptr<const SimFeed_st> SimFeeds_Get(u16 streamId)
{
    if (streamId >= SIM_STREAM_IDS) {
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    SimControl_Poll();
    // An input whose demodulator model is not locked carries no stream.
    for (u32 port = 0; port < SIM_RF_PORTS; ++port) {
        if (!SimRf_FeedOn(port) && SimFeeds_StreamIdOfPort(port) == streamId) {
            return nullptr;
        }
    }
    return State().feeds[streamId];
}

void SimFeeds_Install()
{
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    SimFeeds_Clear();
    const SimProfile_st &profile = SimProfile_Get();
    for (u32 i = 0; i < profile.inputCount && i < profile.inputs.size(); ++i) {
        const SimInput_st &input = profile.inputs[i];
        if (!input.feed.empty()) {
            SimFeeds_LoadFile(SimFeeds_StreamIdOfPort(input.port), input.feed, input.bitrate);
        }
    }
}

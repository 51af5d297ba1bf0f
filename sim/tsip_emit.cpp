#include "sim/tsip_emit.h"

#include "core/platform.h"
#include "core/timer.h"
#include "sim/feeds.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr u32 STREAMS = 256;
constexpr u32 REG_SPORT = 268, REG_PROTOCOL = 310, REG_TSPN = 312;
constexpr u32 MUX_FLAG = 0x800;
constexpr u32 LUT_ENTRIES = 2048;
constexpr u32 PCR_CLOCK = 4060800;
constexpr u64 SI_REPEAT_NS = 100'000'000;
constexpr u32 MAX_BURST = 64;
constexpr u32 LOOP_US = 2000;
constexpr u8 RTP_MP2T = 33;

struct Route_st {
    u16 srcPid;
    u16 destPid;
};

struct StreamState_st {
    u64 nextNs = 0;
    u64 cursor = 0;
    u16 rtpSeq = 0;
    std::map<u16, u64> siSentNs;  // PID → last time sent
};

struct EmitState_st {
    std::mutex lock;
    std::array<StreamState_st, STREAMS> streams;
    std::set<std::pair<u32, u32>> journalled;  // (stream, address)
    int fd = -1;
    u32 boundPort = 0;
    bool started = false;
};

EmitState_st &S()
{
    static EmitState_st s;
    return s;
}

// What one stream is to carry, read from the tables at once.
struct Plan_st {
    u32 address = 0;
    u16 port = 0;
    u64 bitrate = 0;  // bit/s
    // Routed feed packets by source stream (own card only), and whole-TS bypass.
    std::map<u16, std::vector<Route_st>> muxed;
    std::vector<u16> bypassed;
};

bool ReadPlan(u32 stream, Plan_st &plan)
{
    const SimFpgaTableEntry_st ip = SimFpgaTable_Shadow(SIM_TABLE_OUTPUT_ADDR, 0x200 + stream);
    const SimFpgaTableEntry_st mac = SimFpgaTable_Shadow(SIM_TABLE_OUTPUT_ADDR, 0x300 + stream);
    const SimFpgaTableEntry_st pace = SimFpgaTable_Shadow(SIM_TABLE_PACING, stream);
    const SimFpgaTableEntry_st pcr = SimFpgaTable_Shadow(SIM_TABLE_PACING, 0x100 + stream);
    if (ip.words[1] == 0 || (mac.words[0] == 0 && (mac.words[1] >> 16) == 0) || pace.words[0] == 0) return false;
    const u32 q = (pcr.words[0] >> 9) * 300 + (pcr.words[0] & 0x1FF);
    if (q == 0) return false;
    plan.address = ip.words[1];
    plan.port = static_cast<u16>(mac.words[1] & 0xFFFF);
    plan.bitrate = u64{PCR_CLOCK / q} * 10000;
    if (plan.bitrate == 0) return false;
    const u32 own = SimFpga_Peek(SIM_FPGA_REG_SLOT);
    for (u32 a = 0; a < LUT_ENTRIES; ++a) {
        const SimFpgaTableEntry_st m = SimFpgaTable_Active(SIM_TABLE_OUTPUT_LUT, MUX_FLAG + a);
        const u32 dest = m.words[1] & 0x7FFFFF;
        if (dest != 0 && (dest >> 13) == stream) {
            const u32 src = (m.words[0] & 0xFFFFF) << 9 | m.words[1] >> 23;
            if ((src >> 23) == own)
                plan.muxed[static_cast<u16>((src >> 13) & 0x3FF)].push_back(
                    {static_cast<u16>(src & 0x1FFF), static_cast<u16>(dest & 0x1FFF)});
        }
        const SimFpgaTableEntry_st b = SimFpgaTable_Active(SIM_TABLE_OUTPUT_LUT, a);
        const u32 word = b.words[1] & 0x3FFFFFF;
        if (word != 0 && (word & 0x3FF) == stream && (word >> 20) == own)
            plan.bypassed.push_back(static_cast<u16>((word >> 10) & 0x3FF));
    }
    return true;
}

void Journal(u32 stream, const Plan_st &plan)
{
    std::filesystem::path path(Path_Resolve(SIM_TSIP_JOURNAL_PATH));
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::app);
    char line[160];
    std::snprintf(line, sizeof line, "{\"stream\":%u,\"ip\":\"%u.%u.%u.%u\",\"port\":%u,\"sent\":false}", stream,
                  plan.address >> 24, (plan.address >> 16) & 0xFF, (plan.address >> 8) & 0xFF, plan.address & 0xFF,
                  static_cast<u32>(plan.port));
    if (out) out << line << '\n';
}

SimTsPacket NullPacket()
{
    SimTsPacket p{};
    p[0] = 0x47;
    p[1] = 0x1F;
    p[2] = 0xFF;
    p[3] = 0x10;
    std::fill(p.begin() + 4, p.end(), 0xFF);
    return p;
}

void SetPid(SimTsPacket &p, u16 pid)
{
    p[1] = static_cast<u8>((p[1] & 0xE0) | ((pid >> 8) & 0x1F));
    p[2] = static_cast<u8>(pid);
}

// One datagram's packets.
std::vector<SimTsPacket> Build(u32 stream, const Plan_st &plan, u32 tspn, StreamState_st &st, u64 nowNs,
                               const std::map<u16, SimTsPacket> &si)
{
    std::vector<SimTsPacket> out;
    // Feed packets that pass while one datagram is sent.
    auto take = [&](u16 feedStream, const std::vector<Route_st> *routes) {
        const auto feed = SimFeeds_Get(feedStream);
        if (!feed || feed->packets.empty()) return;
        const u64 span = std::max<u64>(1, feed->bitrate * u64{tspn} / plan.bitrate);
        for (u64 k = 0; k < span && out.size() < tspn; ++k) {
            const SimTsPacket &p = feed->packets[(st.cursor + k) % feed->packets.size()];
            const u16 pid = static_cast<u16>((p[1] & 0x1F) << 8 | p[2]);
            if (routes == nullptr) {
                if (pid != SIM_NULL_PID) out.push_back(p);
                continue;
            }
            for (const Route_st &r : *routes) {
                if (r.srcPid != pid) continue;
                SimTsPacket q = p;
                SetPid(q, r.destPid);
                out.push_back(q);
                break;
            }
        }
    };
    for (u16 b : plan.bypassed) take(b, nullptr);
    for (const auto &[feedStream, routes] : plan.muxed) take(feedStream, &routes);
    u64 span = 0;
    for (u16 b : plan.bypassed)
        if (const auto f = SimFeeds_Get(b); f) span = std::max<u64>(span, f->bitrate * u64{tspn} / plan.bitrate);
    for (const auto &m : plan.muxed)
        if (const auto f = SimFeeds_Get(m.first); f) span = std::max<u64>(span, f->bitrate * u64{tspn} / plan.bitrate);
    st.cursor += std::max<u64>(1, span);
    for (const auto &[pid, packet] : si) {
        if (out.size() >= tspn) break;
        u64 &last = st.siSentNs[pid];
        if (last != 0 && nowNs - last < SI_REPEAT_NS) continue;
        last = nowNs;
        out.push_back(packet);
    }
    (void)stream;
    while (out.size() < tspn) out.push_back(NullPacket());
    return out;
}

int Socket(EmitState_st &s, u32 sport)
{
    if (s.fd >= 0 && s.boundPort == sport) return s.fd;
    if (s.fd >= 0) close(s.fd);
    s.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    s.boundPort = sport;
    if (s.fd < 0) return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(SimProfile_CardAddress(SimProfile_Get().card.slot));
    sa.sin_port = htons(static_cast<u16>(sport));
    // A port in use leaves the kernel's choice: the datagrams still go.
    if (bind(s.fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        sa.sin_port = 0;
        bind(s.fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    }
    return s.fd;
}

}  // namespace

void SimTsip_Reset()
{
    EmitState_st &s = S();
    std::lock_guard lk(s.lock);
    s.streams = {};
    s.journalled.clear();
}

u32 SimTsip_Cycle(u64 nowNs)
{
    EmitState_st &s = S();
    std::lock_guard lk(s.lock);
    std::array<Plan_st, STREAMS> plans;
    std::array<bool, STREAMS> on{};
    u32 sport = 0, protocol = 0, tspn = 0;
    {
        std::lock_guard fpga(SimFpga_Mutex());
        sport = SimFpga_Peek(REG_SPORT) & 0xFFFF;
        protocol = SimFpga_Peek(REG_PROTOCOL);
        tspn = SimFpga_Peek(REG_TSPN);
        for (u32 st = 0; st < STREAMS; ++st) on[st] = ReadPlan(st, plans[st]);
    }
    if (tspn == 0 || tspn > 7) tspn = 7;
    // The SI of each stream: the latest packet of each of its PIDs.
    std::array<std::map<u16, SimTsPacket>, STREAMS> si;
    for (const SimSiImage_st &img : SimSi_ImagesSince(0))
        if (img.stream() < STREAMS && on[img.stream()]) si[img.stream()][img.pid()] = img.packet();
    u32 sent = 0;
    for (u32 st = 0; st < STREAMS; ++st) {
        if (!on[st]) continue;
        const Plan_st &plan = plans[st];
        if ((plan.address >> 24) != 127) {
            if (s.journalled.insert({st, plan.address}).second) Journal(st, plan);
            continue;
        }
        StreamState_st &state = s.streams[st];
        const u64 period = u64{tspn} * 188 * 8 * 1'000'000'000ull / plan.bitrate;
        if (state.nextNs == 0 || nowNs > state.nextNs + 1'000'000'000ull) state.nextNs = nowNs;
        const int fd = Socket(s, sport);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(plan.address);
        to.sin_port = htons(plan.port);
        for (u32 n = 0; n < MAX_BURST && state.nextNs <= nowNs; ++n, state.nextNs += std::max<u64>(period, 1)) {
            const auto packets = Build(st, plan, tspn, state, nowNs, si[st]);
            std::vector<u8> datagram;
            if (protocol == 1) {
                const u32 ts = static_cast<u32>(nowNs / 100000 * 9);  // 90 kHz
                const u8 rtp[12] = {0x80, RTP_MP2T, static_cast<u8>(state.rtpSeq >> 8), static_cast<u8>(state.rtpSeq),
                                    static_cast<u8>(ts >> 24), static_cast<u8>(ts >> 16), static_cast<u8>(ts >> 8),
                                    static_cast<u8>(ts), 0, 0, 0, static_cast<u8>(st)};
                ++state.rtpSeq;
                datagram.insert(datagram.end(), rtp, rtp + sizeof rtp);
            }
            for (const SimTsPacket &p : packets) datagram.insert(datagram.end(), p.begin(), p.end());
            if (fd >= 0 && sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&to),
                                  sizeof to) > 0)
                ++sent;
        }
    }
    return sent;
}

void SimTsip_Start()
{
    EmitState_st &s = S();
    {
        std::lock_guard lk(s.lock);
        if (s.started) return;
        s.started = true;
    }
    std::thread([] {
        for (;;) {
            const u64 now = static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 std::chrono::steady_clock::now().time_since_epoch())
                                                 .count());
            SimTsip_Cycle(now);
            Timer_usleep(LOOP_US);
        }
    }).detach();
}

#include "sim/tsip_emit.h"

#include "core/platform.h"
#include "sim/feeds.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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
constexpr u32 MAX_BURST = 64;
constexpr u16 NO_PID = 0xFFFF;
// What an output holds before it overflows: SI handed over and routed feed
// packets not yet sent. Beyond it the oldest go, as the FPGA's FIFO would.
constexpr size_t SI_QUEUE_MAX = 4096;
constexpr size_t PENDING_MAX = 256;
constexpr u64 MS = 1'000'000;
// With nothing to send the thread looks at the tables this often.
constexpr u64 IDLE_NS = 200 * MS;
// Streams due within this of each other go out in one wake-up.
constexpr u64 MIN_SLEEP_NS = 1 * MS;
constexpr u8 RTP_MP2T = 33;

// One source stream routed to an output: its whole TS (bypass) or the PIDs
// the mux table names, each to its destination PID.
struct Source_st {
    u16 stream = 0;
    bool bypass = false;
    std::vector<u16> dest;  // by source PID; NO_PID: not routed
    bool operator==(const Source_st &) const = default;
};

struct Plan_st {
    u32 address = 0;
    u16 port = 0;
    u64 bitrate = 0;  // bit/s
    std::vector<Source_st> sources;
};

// Where an output is in a source's feed: packets pass at the feed's rate.
struct Cursor_st {
    std::shared_ptr<const SimFeed_st> feed;
    u64 pos = 0;
    u64 acc = 0;  // bits × packets carried to the next datagram
};

struct StreamState_st {
    bool on = false;  // sent to a loopback receiver
    Plan_st plan;
    u64 nextNs = 0;
    u16 rtpSeq = 0;
    std::map<u16, Cursor_st> cursors;  // by source stream
    std::deque<SimTsPacket> si;        // handed over, not yet sent
    std::deque<SimTsPacket> pending;   // routed, waiting for room
};

// What the plans were read from; a change reads them again.
struct TablesKey_st {
    u32 addrWrites = 0, paceWrites = 0, lutCommits = 0, sport = 0, protocol = 0, tspn = 0, slot = 0;
    bool operator==(const TablesKey_st &) const = default;
};

// Where an output that went off was in its sources' feeds, and since when.
struct Parked_st {
    std::map<u16, Cursor_st> cursors;
    u64 sinceNs = 0;
};

struct EmitState_st {
    std::mutex lock;
    std::array<StreamState_st, STREAMS> streams;
    std::map<u32, Parked_st> parked;  // by stream
    bool planned = false;
    TablesKey_st key;
    u64 siSeq = 0;
    std::set<std::pair<u32, u32>> journalled;  // (stream, address)
    int fd = -1;
    u32 boundPort = 0;
    bool started = false;
    std::mutex sleepLock;
    std::condition_variable wake;
    bool poked = false;
};

EmitState_st &S()
{
    static auto *s = new EmitState_st();
    return *s;
}

u16 PidOf(const SimTsPacket &p) { return static_cast<u16>((p[1] & 0x1F) << 8 | p[2]); }

void SetPid(SimTsPacket &p, u16 pid)
{
    p[1] = static_cast<u8>((p[1] & 0xE0) | ((pid >> 8) & 0x1F));
    p[2] = static_cast<u8>(pid);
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

TablesKey_st ReadKey()
{
    TablesKey_st k;
    std::lock_guard fpga(SimFpga_Mutex());
    k.addrWrites = SimFpgaTable_WriteCount(SIM_TABLE_OUTPUT_ADDR);
    k.paceWrites = SimFpgaTable_WriteCount(SIM_TABLE_PACING);
    k.lutCommits = SimFpgaTable_CommitCount(SIM_TABLE_OUTPUT_LUT);
    k.sport = SimFpga_Peek(REG_SPORT) & 0xFFFF;
    k.protocol = SimFpga_Peek(REG_PROTOCOL);
    k.tspn = SimFpga_Peek(REG_TSPN);
    k.slot = SimFpga_Peek(SIM_FPGA_REG_SLOT);
    return k;
}

Source_st &SourceOf(Plan_st &plan, u16 stream, bool bypass)
{
    for (Source_st &s : plan.sources)
        if (s.stream == stream && s.bypass == bypass) return s;
    Source_st s;
    s.stream = stream;
    s.bypass = bypass;
    if (!bypass) s.dest.assign(SIM_PIDS, NO_PID);
    plan.sources.push_back(std::move(s));
    return plan.sources.back();
}

// Every stream's plan, from the tables as they are now.
void ReadPlans(std::array<Plan_st, STREAMS> &plans, std::array<bool, STREAMS> &set, u32 own)
{
    std::lock_guard fpga(SimFpga_Mutex());
    for (u32 st = 0; st < STREAMS; ++st) {
        const SimFpgaTableEntry_st ip = SimFpgaTable_Shadow(SIM_TABLE_OUTPUT_ADDR, 0x200 + st);
        const SimFpgaTableEntry_st mac = SimFpgaTable_Shadow(SIM_TABLE_OUTPUT_ADDR, 0x300 + st);
        const SimFpgaTableEntry_st pace = SimFpgaTable_Shadow(SIM_TABLE_PACING, st);
        const SimFpgaTableEntry_st pcr = SimFpgaTable_Shadow(SIM_TABLE_PACING, 0x100 + st);
        set[st] = false;
        if (ip.words[1] == 0 || (mac.words[0] == 0 && (mac.words[1] >> 16) == 0) || pace.words[0] == 0) continue;
        const u32 q = (pcr.words[0] >> 9) * 300 + (pcr.words[0] & 0x1FF);
        if (q == 0 || PCR_CLOCK / q == 0) continue;
        plans[st].address = ip.words[1];
        plans[st].port = static_cast<u16>(mac.words[1] & 0xFFFF);
        plans[st].bitrate = u64{PCR_CLOCK / q} * 10000;
        set[st] = true;
    }
    for (u32 a = 0; a < LUT_ENTRIES; ++a) {
        const SimFpgaTableEntry_st m = SimFpgaTable_Active(SIM_TABLE_OUTPUT_LUT, MUX_FLAG + a);
        const u32 dest = m.words[1] & 0x7FFFFF;
        if (dest != 0 && (dest >> 13) < STREAMS && set[dest >> 13]) {
            const u32 src = (m.words[0] & 0xFFFFF) << 9 | m.words[1] >> 23;
            if ((src >> 23) == own) {
                Source_st &s = SourceOf(plans[dest >> 13], static_cast<u16>((src >> 13) & 0x3FF), false);
                s.dest[src & 0x1FFF] = static_cast<u16>(dest & 0x1FFF);
            }
        }
        const SimFpgaTableEntry_st b = SimFpgaTable_Active(SIM_TABLE_OUTPUT_LUT, a);
        const u32 word = b.words[1] & 0x3FFFFFF;
        if (word != 0 && (word & 0x3FF) < STREAMS && set[word & 0x3FF] && (word >> 20) == own)
            SourceOf(plans[word & 0x3FF], static_cast<u16>((word >> 10) & 0x3FF), true);
    }
}

// Reads the plans again when the tables changed; an output whose plan
// changed forgets what it held for the old one, SI already handed over
// excepted.
// The inputs flowed while the output was off: each cursor goes on where
// its feed is now, never back to the start.
void Resume(StreamState_st &state, Parked_st &parked, u64 nowNs)
{
    const u64 elapsed = nowNs > parked.sinceNs ? nowNs - parked.sinceNs : 0;
    for (auto &[stream, cur] : parked.cursors) {
        if (!cur.feed || cur.feed->packets.empty()) continue;
        const u64 rate = cur.feed->bitrate != 0 ? cur.feed->bitrate : state.plan.bitrate;
        cur.pos += static_cast<u64>(static_cast<long double>(elapsed) * rate / (188.0L * 8 * 1e9L));
        cur.acc = 0;
    }
    state.cursors = std::move(parked.cursors);
}

void Refresh(EmitState_st &s, u64 nowNs)
{
    const TablesKey_st key = ReadKey();
    if (s.planned && key == s.key) return;
    s.planned = true;
    s.key = key;
    std::array<Plan_st, STREAMS> plans;
    std::array<bool, STREAMS> set{};
    ReadPlans(plans, set, key.slot);
    for (u32 st = 0; st < STREAMS; ++st) {
        StreamState_st &state = s.streams[st];
        bool on = set[st];
        if (on && (plans[st].address >> 24) != 127) {
            if (s.journalled.insert({st, plans[st].address}).second) Journal(st, plans[st]);
            on = false;
        }
        if (!on) {
            if (state.on) s.parked[st] = Parked_st{std::move(state.cursors), nowNs};
            state = StreamState_st{};
            continue;
        }
        const bool same = state.on && state.plan.address == plans[st].address && state.plan.port == plans[st].port &&
                          state.plan.bitrate == plans[st].bitrate;
        if (!same) state.nextNs = 0;
        if (same && state.plan.sources == plans[st].sources) continue;
        if (!state.on) {
            state.plan.bitrate = plans[st].bitrate;
            if (auto p = s.parked.find(st); p != s.parked.end()) {
                Resume(state, p->second, nowNs);
                s.parked.erase(p);
            }
        }
        state.on = true;
        state.plan = std::move(plans[st]);
        state.pending.clear();
        std::erase_if(state.cursors, [&](const auto &c) {
            return std::none_of(state.plan.sources.begin(), state.plan.sources.end(),
                                [&](const Source_st &src) { return src.stream == c.first; });
        });
    }
}

// The SI images handed over since the last look, each queued once on its stream.
void TakeSi(EmitState_st &s)
{
    const u64 last = SimSi_LastSeq();
    if (last < s.siSeq) s.siSeq = 0;  // the recorder was cleared
    if (last == s.siSeq) return;
    const bool any = std::any_of(s.streams.begin(), s.streams.end(), [](const StreamState_st &st) { return st.on; });
    if (!any) {
        s.siSeq = last;
        return;
    }
    for (const SimSiImage_st &img : SimSi_ImagesSince(s.siSeq)) {
        s.siSeq = std::max(s.siSeq, img.seq);
        if (img.stream() >= STREAMS) continue;
        StreamState_st &st = s.streams[img.stream()];
        if (!st.on) continue;
        st.si.push_back(img.packet());
        if (st.si.size() > SI_QUEUE_MAX) st.si.pop_front();
    }
}

// One datagram's packets: the SI handed over first, then the feed packets
// routed while the datagram lasts, nulls to fill.
void Build(StreamState_st &st, u32 tspn, std::vector<SimTsPacket> &out)
{
    out.clear();
    while (out.size() < tspn && !st.si.empty()) {
        out.push_back(st.si.front());
        st.si.pop_front();
    }
    for (const Source_st &src : st.plan.sources) {
        Cursor_st &cur = st.cursors[src.stream];
        auto feed = SimFeeds_Get(src.stream);
        if (!feed || feed->packets.empty()) {
            cur = Cursor_st{};
            continue;
        }
        if (cur.feed != feed) cur = Cursor_st{feed, 0, 0};
        const u64 rate = feed->bitrate != 0 ? feed->bitrate : st.plan.bitrate;
        cur.acc += rate * tspn;
        const u64 n = cur.acc / st.plan.bitrate;
        cur.acc %= st.plan.bitrate;
        for (u64 k = 0; k < n; ++k) {
            const u64 lap = cur.pos / feed->packets.size();
            const SimTsPacket &p = feed->packets[cur.pos % feed->packets.size()];
            ++cur.pos;
            const u16 pid = PidOf(p);
            if (pid == SIM_NULL_PID) continue;
            if (!src.bypass && src.dest[pid] == NO_PID) continue;
            st.pending.push_back(p);
            SimFeeds_ContinuePacket(st.pending.back(), *feed, lap);
            if (!src.bypass) SetPid(st.pending.back(), src.dest[pid]);
        }
    }
    while (out.size() < tspn && !st.pending.empty()) {
        out.push_back(st.pending.front());
        st.pending.pop_front();
    }
    while (st.pending.size() > PENDING_MAX) st.pending.pop_front();
    while (out.size() < tspn) out.push_back(NullPacket());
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

// Sends what is due; the time the next datagram is due, 0 with nothing to send.
u64 CycleLocked(EmitState_st &s, u64 nowNs, u32 *sent)
{
    Refresh(s, nowNs);
    TakeSi(s);
    const u32 tspn = s.key.tspn == 0 || s.key.tspn > 7 ? 7 : s.key.tspn;
    u64 next = 0;
    std::vector<SimTsPacket> packets;
    std::vector<u8> datagram;
    for (u32 n = 0; n < STREAMS; ++n) {
        StreamState_st &st = s.streams[n];
        if (!st.on) continue;
        const u64 period = std::max<u64>(1, u64{tspn} * 188 * 8 * 1'000'000'000ull / st.plan.bitrate);
        if (st.nextNs == 0 || nowNs > st.nextNs + 1'000'000'000ull) st.nextNs = nowNs;
        const int fd = Socket(s, s.key.sport);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(st.plan.address);
        to.sin_port = htons(st.plan.port);
        for (u32 k = 0; k < MAX_BURST && st.nextNs <= nowNs; ++k, st.nextNs += period) {
            Build(st, tspn, packets);
            datagram.clear();
            if (s.key.protocol == 1) {
                const u32 ts = static_cast<u32>(nowNs / 100000 * 9);  // 90 kHz
                const u8 rtp[12] = {0x80, RTP_MP2T, static_cast<u8>(st.rtpSeq >> 8), static_cast<u8>(st.rtpSeq),
                                    static_cast<u8>(ts >> 24), static_cast<u8>(ts >> 16), static_cast<u8>(ts >> 8),
                                    static_cast<u8>(ts), 0, 0, 0, static_cast<u8>(n)};
                ++st.rtpSeq;
                datagram.insert(datagram.end(), rtp, rtp + sizeof rtp);
            }
            for (const SimTsPacket &p : packets) datagram.insert(datagram.end(), p.begin(), p.end());
            if (fd >= 0 && sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&to),
                                  sizeof to) > 0)
                ++*sent;
        }
        next = next == 0 ? st.nextNs : std::min(next, st.nextNs);
    }
    return next;
}

u64 SteadyNs()
{
    return static_cast<u64>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

void SimTsip_Reset()
{
    EmitState_st &s = S();
    {
        std::lock_guard lk(s.lock);
        s.streams = {};
        s.parked.clear();
        s.planned = false;
        s.siSeq = 0;
        s.journalled.clear();
    }
    {
        std::lock_guard lk(s.sleepLock);
        s.poked = true;
    }
    s.wake.notify_all();
}

u32 SimTsip_Cycle(u64 nowNs)
{
    EmitState_st &s = S();
    std::lock_guard lk(s.lock);
    u32 sent = 0;
    CycleLocked(s, nowNs, &sent);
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
    std::thread([&s] {
        pthread_setname_np(pthread_self(), "tsip_emit");
        for (;;) {
            const u64 now = SteadyNs();
            u64 next = 0;
            {
                std::lock_guard lk(s.lock);
                u32 sent = 0;
                next = CycleLocked(s, now, &sent);
            }
            // Until the next datagram is due, or a while when none is.
            const u64 wait = next == 0 ? IDLE_NS : std::max(MIN_SLEEP_NS, next > now ? next - now : 0);
            std::unique_lock lk(s.sleepLock);
            s.wake.wait_for(lk, std::chrono::nanoseconds(wait), [&s] { return s.poked; });
            s.poked = false;
        }
    }).detach();
}

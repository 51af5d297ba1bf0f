// Whole process, as a user would check an output: the simulated ABS-S card
// scans its input, routes two programs to its own output 0, turns every DVB
// table of that output on and sends it as TS over IP to a loopback receiver.
// At least 10 s of the capture are decoded by the small PSI/SI reader below,
// the test's own: PAT, PMT, SDT, NIT, TDT and TOT well formed with valid
// CRCs, no continuity error on any PID, no PID that no table names, the
// TDT within 2 s of the card's clock (this machine's). The capture spans
// three loops of the input's feed at least, and the programs' PCR runs on
// across each as an analyser wants it: every step forward and within 100 ms,
// unless the packet says a discontinuity.
#include "common/http_client.h"
#include "system/abs_web.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "system/psi_reader.h"
#include "system/udp_receiver.h"

#include <gtest/gtest.h>

#include <cJSON.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace systest::psi;

constexpr unsigned kSlot = 4;
constexpr auto kLimit = std::chrono::seconds(120);
constexpr u64 kPcrWrap = (u64{1} << 33) * 300;
constexpr u64 kPcrStepMax = 27'000'000 / 10;  // 100 ms of the 27 MHz clock

// The PCR of a packet with one, -1 without; *discontinuity its flag.
s64 PacketPcr(const u8 *p, bool *discontinuity)
{
    if ((p[3] & 0x20) == 0 || p[4] == 0) return -1;
    *discontinuity = (p[5] & 0x80) != 0;
    if (p[4] < 7 || (p[5] & 0x10) == 0) return -1;
    const u64 base = u64{p[6]} << 25 | u64{p[7]} << 17 | u64{p[8]} << 9 | u64{p[9]} << 1 | p[10] >> 7;
    return static_cast<s64>(base * 300 + ((p[10] & 1u) << 8 | p[11]));
}

// A PCR PID as the receiver sees it: how far its clock went, and the steps
// back, of nothing or past 100 ms that no discontinuity flag announced.
struct PcrTrack {
    s64 last = -1;
    u64 span = 0;
    u32 steps = 0;
    u32 jumps = 0;
    void Take(s64 pcr, bool discontinuity)
    {
        if (last >= 0 && !discontinuity) {
            const u64 step = (static_cast<u64>(pcr) + kPcrWrap - static_cast<u64>(last)) % kPcrWrap;
            if (step == 0 || step > kPcrStepMax) {
                ++jumps;
            } else {
                span += step;
                ++steps;
            }
        }
        last = pcr;
    }
};

// The feed's length in its own PCR ticks: the packets at the pace of its
// first PCR PID, read from the file apart from the card.
u64 FeedLoopTicks(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<u8> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    s64 first = -1, lastPcr = -1;
    size_t firstAt = 0, lastAt = 0;
    int pid = -1;
    for (size_t k = 0; k + 188 <= d.size(); k += 188) {
        bool disc = false;
        const s64 pcr = PacketPcr(&d[k], &disc);
        if (pcr < 0 || (pid >= 0 && Pid(&d[k]) != pid)) continue;
        if (pid < 0) {
            pid = Pid(&d[k]);
            first = pcr;
            firstAt = k / 188;
        }
        lastPcr = pcr;
        lastAt = k / 188;
    }
    if (lastAt <= firstAt) return 0;
    return static_cast<u64>(lastPcr - first) * (d.size() / 188) / (lastAt - firstAt);
}
using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;

// ---- The card's side ----

double Num(const cJSON *o, const char *key)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsNumber(v) ? v->valuedouble : -1;
}

TEST(TsipCaptureCard, TenSecondsOfARoutedOutputDecodeClean)
{
    systest::CardProcess card("tsip_capture_card_test_");
    ASSERT_FALSE(card.root().empty());
    systest::PeerChassis chassis(card, 58);
    ASSERT_TRUE(chassis.opened());
    const std::string net = chassis.net();
    systest::UdpReceiver rx;
    ASSERT_NE(rx.port(), 0);
    const std::string feed = std::string(FIXTURES_DIR) + "/demo/port0.ts";
    const unsigned short web = testcommon::FreeLoopbackPort();
    systest::WriteAbsTsipProfile(card, chassis, kSlot, web, feed);
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;
    systest::AbsWeb site(web, kSlot);  // on the profile's card base
    auto post = [&](const char *command, const std::string &body) { return site.Post(command, body); };
    auto tail = [&] {
        const std::string log = card.DeviceLog();
        const std::string out = systest::ReadText(card.Output());
        return site.last() + "\n" + log.substr(log.size() > 20000 ? log.size() - 20000 : 0) + "\n" +
               out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    };
    const std::string token = systest::AbsWeb::kToken;
    ASSERT_NO_FATAL_FAILURE(systest::WaitAbsWeb(card, site, kLimit));

    // Locked, then scanned on the back board's request: the feed's four programs.
    ASSERT_NO_FATAL_FAILURE(systest::ScanAbsInput(card, chassis, kSlot, site, 4, tail, kLimit));

    // Programs 1 and 2 to output 0, a NIT and every DVB table of it on, then TS over IP.
    ASSERT_NO_FATAL_FAILURE(systest::RouteOneAndTwoToOwnOutput(site, tail));
    // A network name in the output's NIT, put on air by the output apply.
    Json reply = post("AddNITNetwork.w", R"({"token": "t", "port": 0, "channel": 0, "tag": "40", "data": "Sim Out"})");
    ASSERT_EQ(Num(reply.get(), "code"), 0) << tail();
    reply = post("ApplyAllParam.w", token);
    ASSERT_EQ(Num(reply.get(), "code"), 0) << tail();
    reply = post("SetSubboardPSIPChannel.w", R"({"token":"t","portlist":[{"port":0,"channellist":[
        {"channel":0,"enable":1,"flag":{"pat":1,"pmt":1,"cat":1,"sdt":1,"nit":1,"TDT":1,"TOT":1,"mgt":0,"vct":0,"stt":0,"vcttype":0}}]}]})");
    ASSERT_EQ(Num(reply.get(), "code"), 0) << tail();
    reply = post("SetIPOutputSetting.w", R"({"token": "t", "portlist": [{"port": 0, "channellist": [{"channel": 0,
        "enable": 1, "ip": 2130706433, "dport": )" + std::to_string(rx.port()) + R"(, "rate": 4}]}]})");
    ASSERT_EQ(Num(reply.get(), "code"), 0) << tail();

    // The first datagram, then 2 s for the last change to settle, then the
    // capture: at least 10 s, until a TDT and a TOT came (once in 15 s).
    size_t datagrams = 0;
    ASSERT_EQ(card.WaitFor(
                  [&] {
                      rx.Drain([&](const u8 *, size_t) { ++datagrams; });
                      return datagrams > 0;
                  },
                  kLimit, std::chrono::milliseconds(20)),
              systest::Wait::kFound)
        << tail();
    const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < settle) {
        rx.Drain([](const u8 *, size_t) {});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::set<u16> siPids = {0x0000, 0x0001, 0x0010, 0x0011, 0x0014};
    const u64 loop = FeedLoopTicks(feed);
    ASSERT_GT(loop, 27'000'000u) << "a feed of a second at least";
    std::map<u16, PcrTrack> pcrs;
    auto threeLoops = [&] {
        if (pcrs.size() < 2) return false;
        for (const auto &[pid, t] : pcrs)
            if (t.span < 3 * loop) return false;
        return true;
    };
    std::map<u16, PidReader> pids;
    std::set<u16> sectionPids = siPids;
    std::vector<Bytes> patSeen;
    size_t bad = 0;
    u64 packets = 0;
    const auto begin = std::chrono::steady_clock::now();
    auto timeTables = [&] {
        bool tdt = false, tot = false;
        for (const Section &s : pids[0x0014].sections) {
            tdt = tdt || s.bytes[0] == 0x70;
            tot = tot || s.bytes[0] == 0x73;
        }
        return tdt && tot;
    };
    const systest::Wait captured = card.WaitFor(
        [&] {
            rx.Drain([&](const u8 *d, size_t n) {
                const auto at = std::chrono::system_clock::now();
                if (n % 188 != 0) ++bad;
                for (size_t k = 0; k + 188 <= n; k += 188) {
                    const u8 *p = d + k;
                    if (p[0] != 0x47) {
                        ++bad;
                        continue;
                    }
                    ++packets;
                    const u16 pid = Pid(p);
                    if (pid == 0x1FFF) continue;
                    PidReader &r = pids[pid];
                    r.Take(p, at, sectionPids.count(pid) != 0);
                    bool discontinuity = false;
                    if (const s64 pcr = PacketPcr(p, &discontinuity); pcr >= 0) pcrs[pid].Take(pcr, discontinuity);
                    // PMT PIDs become section PIDs once a PAT names them.
                    if (pid == 0 && !r.sections.empty()) {
                        const Bytes &pat = r.sections.back().bytes;
                        if (pat[0] == 0x00 && CrcOk(pat))
                            for (size_t e = 8; e + 4 + 4 <= pat.size(); e += 4)
                                if (Word(pat, e) != 0) sectionPids.insert(Word(pat, e + 2) & 0x1FFF);
                    }
                }
            });
            return std::chrono::steady_clock::now() - begin >= std::chrono::seconds(10) && timeTables() &&
                   threeLoops();
        },
        std::chrono::seconds(40), std::chrono::milliseconds(20));
    ASSERT_EQ(captured, systest::Wait::kFound) << "no TDT and TOT, or not three loops of the feed, in 40 s" << tail();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(bad, 0u);
    // 4 Mbit/s in 188-byte packets.
    EXPECT_NEAR(static_cast<double>(packets) * 188 * 8 / seconds, 4'000'000.0, 600'000.0);

    // Every section with a CRC has a valid one; the tables as routed.
    std::map<u16, u16> pmtPids;  // program → PMT PID
    for (const Section &s : pids[0x0000].sections) {
        ASSERT_TRUE(CrcOk(s.bytes));
        ASSERT_EQ(s.bytes[0], 0x00);
        for (size_t e = 8; e + 4 + 4 <= s.bytes.size(); e += 4)
            if (Word(s.bytes, e) != 0) pmtPids[Word(s.bytes, e)] = Word(s.bytes, e + 2) & 0x1FFF;
    }
    ASSERT_EQ(pmtPids.size(), 2u) << "the two programs routed";
    EXPECT_EQ(pmtPids.count(1), 1u);
    EXPECT_EQ(pmtPids.count(2), 1u);
    std::set<u16> allowed = {0x0000, 0x0010, 0x0011, 0x0014};
    for (const auto &[program, pmtPid] : pmtPids) {
        SCOPED_TRACE(program);
        allowed.insert(pmtPid);
        const auto &secs = pids[pmtPid].sections;
        ASSERT_FALSE(secs.empty()) << "no PMT on " << pmtPid;
        for (const Section &s : secs) {
            ASSERT_TRUE(CrcOk(s.bytes));
            ASSERT_EQ(s.bytes[0], 0x02);
            EXPECT_EQ(Word(s.bytes, 3), program);
            allowed.insert(Word(s.bytes, 8) & 0x1FFF);  // PCR PID
            const size_t info = Word(s.bytes, 10) & 0x0FFF;
            size_t at = 12 + info;
            u32 streams = 0;
            while (at + 5 <= s.bytes.size() - 4) {
                allowed.insert(Word(s.bytes, at + 1) & 0x1FFF);
                at += 5 + (Word(s.bytes, at + 3) & 0x0FFF);
                ++streams;
            }
            EXPECT_EQ(streams, 2u) << "video and audio";
        }
    }
    std::set<std::string> names;
    ASSERT_FALSE(pids[0x0011].sections.empty()) << "no SDT";
    for (const Section &s : pids[0x0011].sections) {
        ASSERT_TRUE(CrcOk(s.bytes));
        if (s.bytes[0] != 0x42) continue;
        for (size_t at = 11; at + 5 <= s.bytes.size() - 4;) {
            const size_t loop = Word(s.bytes, at + 3) & 0x0FFF;
            for (size_t d = at + 5; d + 2 <= at + 5 + loop;) {
                if (s.bytes[d] == 0x48) {
                    const size_t provider = s.bytes[d + 3];
                    const size_t len = s.bytes[d + 4 + provider];
                    names.insert(std::string(s.bytes.begin() + static_cast<long>(d + 5 + provider),
                                             s.bytes.begin() + static_cast<long>(d + 5 + provider + len)));
                }
                d += 2u + s.bytes[d + 1];
            }
            at += 5 + loop;
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"Port 0 News", "Port 0 Sport"}));
    ASSERT_FALSE(pids[0x0010].sections.empty()) << "no NIT";
    for (const Section &s : pids[0x0010].sections) {
        EXPECT_TRUE(CrcOk(s.bytes));
        EXPECT_EQ(s.bytes[0], 0x40);
    }
    u32 tdts = 0, tots = 0;
    for (const Section &s : pids[0x0014].sections) {
        if (s.bytes[0] == 0x70) {
            ++tdts;
            ASSERT_EQ(s.bytes.size(), 8u) << "a TDT is 3 + 5 bytes";
            const double off = std::difftime(Utc(s.bytes.data() + 3), std::chrono::system_clock::to_time_t(s.at));
            EXPECT_LE(std::abs(off), 2.0) << "the TDT against the clock";
        } else {
            ++tots;
            EXPECT_EQ(s.bytes[0], 0x73);
            EXPECT_TRUE(CrcOk(s.bytes));
        }
    }
    EXPECT_GT(tdts, 0u);
    EXPECT_GT(tots, 0u);

    // No continuity error on any PID; nothing but the tables' PIDs and nulls.
    for (const auto &[pid, r] : pids) {
        SCOPED_TRACE(pid);
        EXPECT_EQ(r.ccErrors, 0u) << r.packets << " packets";
        EXPECT_EQ(allowed.count(pid), 1u) << "a PID no table names, " << r.packets << " packets";
    }
    // The two programs' PCR over three loops and more: not one jump.
    EXPECT_EQ(pcrs.size(), 2u);
    for (const auto &[pid, t] : pcrs) {
        SCOPED_TRACE(pid);
        EXPECT_EQ(t.jumps, 0u) << t.steps << " steps, " << t.span / 27'000'000.0 << " s of PCR";
        EXPECT_TRUE(allowed.count(pid) == 1u) << "a PCR on a PID no PMT names";
    }
}

}  // namespace

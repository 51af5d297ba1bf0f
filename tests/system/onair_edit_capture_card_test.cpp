// Whole process, as an operator edits an output on air: the simulated ABS-S
// card routes two programs to its own TS-over-IP output 0, sent to a loopback
// receiver that captures it without a break while the output services are
// edited: a PMT PID move in a fresh editing cycle, then in the same cycle a
// service rename and a second PMT PID move, then ten "ApplyAllParam.w" in a
// row with nothing changed. The capture is decoded by the test's own reader
// (psi_reader.h): every table whose bytes changed over a step carries the
// version after the one it had, every other keeps its version; no SI PID
// breaks its continuity, no ES PID either (the feed's own loop points
// aside), and no two datagrams lie further apart than 100 ms (scaled for a
// loaded machine).
#include "common/deadline.h"
#include "common/http_client.h"
#include "system/abs_web.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "system/psi_reader.h"
#include "system/udp_receiver.h"

#include <gtest/gtest.h>

#include <cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr unsigned kSlot = 4;
constexpr auto kLimit = std::chrono::seconds(120);
using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;
using Bytes = std::vector<u8>;

double Num(const cJSON *o, const char *key)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsNumber(v) ? v->valuedouble : -1;
}

// A table as it was last seen: its version and its bytes without the
// version bits and the CRC.
struct TableState {
    u8 version = 0;
    Bytes content;
    bool operator==(const TableState &) const = default;
};

TableState StateOf(const Bytes &s)
{
    TableState t;
    t.version = systest::psi::Version(s);
    t.content.assign(s.begin(), s.end() - 4);
    t.content[5] &= 0xC1;
    return t;
}

// For each ES PID of a feed file: the counter jumps its loop makes (last
// packet's counter → first packet's), which are no fault of the output.
std::map<u16, std::pair<int, int>> FeedLoopJumps(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<u16, std::pair<int, int>> firstLast;
    for (size_t k = 0; k + 188 <= data.size(); k += 188) {
        const u8 *p = data.data() + k;
        if (p[0] != 0x47 || ((p[3] >> 4) & 1) == 0) continue;
        const u16 pid = systest::psi::Pid(p);
        auto [it, fresh] = firstLast.try_emplace(pid, p[3] & 0x0F, p[3] & 0x0F);
        if (!fresh) it->second.second = p[3] & 0x0F;
    }
    return firstLast;
}

class Capture {
public:
    explicit Capture(systest::UdpReceiver &rx) : rx_(rx) {}

    // Everything waiting on the socket.
    void Pump()
    {
        rx_.DrainStamped([&](const u8 *d, size_t n, u64 at) {
            if (lastAt_ != 0 && at > lastAt_) maxGapNs_ = std::max(maxGapNs_, at - lastAt_);
            lastAt_ = at;
            ++datagrams_;
            if (n % 188 != 0) ++bad_;
            for (size_t k = 0; k + 188 <= n; k += 188) Packet(d + k, at);
        });
    }
    // The tables as last seen, by name: "PAT", "SDT", "NIT", "PMT <program>".
    const std::map<std::string, TableState> &tables() const { return tables_; }
    const std::map<u16, systest::psi::PidReader> &pids() const { return pids_; }
    const std::map<u16, u16> &pmtPids() const { return pmtPids_; }
    std::set<u16> siPids() const { return siPids_; }
    std::set<u16> esPids() const { return esPids_; }
    u64 maxGapNs() const { return maxGapNs_; }
    u64 datagrams() const { return datagrams_; }
    u64 bad() const { return bad_; }
    // Continuity errors of one PID that are not the given allowed jump.
    u32 EsErrors(u16 pid) const { return esErrors_.count(pid) != 0 ? esErrors_.at(pid) : 0; }
    void AllowJump(u16 pid, int from, int to) { loop_[pid] = {from, to}; }

private:
    void Packet(const u8 *p, u64 at)
    {
        if (p[0] != 0x47) {
            ++bad_;
            return;
        }
        const u16 pid = systest::psi::Pid(p);
        if (pid == 0x1FFF) return;
        if (esPids_.count(pid) != 0) Es(p, pid);
        systest::psi::PidReader &r = pids_[pid];
        const size_t before = r.sections.size();
        const std::chrono::system_clock::time_point when(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(at)));
        r.Take(p, when, siPids_.count(pid) != 0);
        for (size_t k = before; k < r.sections.size(); ++k) Section(r.sections[k].bytes);
        // Only the tables are kept, not every section.
        if (r.sections.size() > 64) r.sections.erase(r.sections.begin(), r.sections.end() - 8);
    }
    void Es(const u8 *p, u16 pid)
    {
        if (((p[3] >> 4) & 1) == 0) return;
        const int cc = p[3] & 0x0F;
        auto last = esLast_.find(pid);
        if (last != esLast_.end() && cc != ((last->second + 1) & 0x0F)) {
            const auto loop = loop_.find(pid);
            if (loop == loop_.end() || loop->second != std::make_pair(last->second, cc)) ++esErrors_[pid];
        }
        esLast_[pid] = cc;
    }
    void Section(const Bytes &s)
    {
        if (!systest::psi::CrcOk(s) || s.size() < 12) return;
        switch (s[0]) {
        case 0x00:
            tables_["PAT"] = StateOf(s);
            pmtPids_.clear();
            for (size_t e = 8; e + 4 + 4 <= s.size(); e += 4) {
                const u16 program = systest::psi::Word(s, e), pmt = systest::psi::Word(s, e + 2) & 0x1FFF;
                if (program == 0) continue;
                pmtPids_[program] = pmt;
                siPids_.insert(pmt);
            }
            break;
        case 0x02: {
            tables_["PMT " + std::to_string(systest::psi::Word(s, 3))] = StateOf(s);
            size_t at = 12 + (systest::psi::Word(s, 10) & 0x0FFF);
            while (at + 5 <= s.size() - 4) {
                esPids_.insert(systest::psi::Word(s, at + 1) & 0x1FFF);
                at += 5 + (systest::psi::Word(s, at + 3) & 0x0FFF);
            }
            break;
        }
        case 0x40: tables_["NIT"] = StateOf(s); break;
        case 0x42: tables_["SDT"] = StateOf(s); break;
        default: break;
        }
    }

    systest::UdpReceiver &rx_;
    std::map<u16, systest::psi::PidReader> pids_;
    std::set<u16> siPids_ = {0x0000, 0x0001, 0x0010, 0x0011, 0x0014};
    std::set<u16> esPids_;
    std::map<u16, u16> pmtPids_;
    std::map<std::string, TableState> tables_;
    std::map<u16, int> esLast_;
    std::map<u16, u32> esErrors_;
    std::map<u16, std::pair<int, int>> loop_;
    u64 lastAt_ = 0, maxGapNs_ = 0, datagrams_ = 0, bad_ = 0;
};

TEST(OnAirEditCaptureCard, VersionsMoveWhereTheBytesChangedAndAppliesKeepTheStream)
{
    systest::CardProcess card("onair_edit_capture_card_test_");
    ASSERT_FALSE(card.root().empty());
    systest::PeerChassis chassis(card, 59);
    ASSERT_TRUE(chassis.opened());
    systest::UdpReceiver rx;
    ASSERT_NE(rx.port(), 0);
    const std::string feed = std::string(FIXTURES_DIR) + "/demo/port0.ts";
    const unsigned short web = testcommon::FreeLoopbackPort();
    systest::WriteAbsTsipProfile(card, chassis, kSlot, web, feed);
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;
    systest::AbsWeb site(web, kSlot);
    auto post = [&](const char *command, const std::string &body) { return site.Post(command, body); };
    auto tail = [&] {
        const std::string log = card.DeviceLog();
        return site.last() + "\n" + log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
    };
    const std::string token = systest::AbsWeb::kToken;
    ASSERT_NO_FATAL_FAILURE(systest::WaitAbsWeb(card, site, kLimit));
    ASSERT_NO_FATAL_FAILURE(systest::ScanAbsInput(card, chassis, kSlot, site, 4, tail, kLimit));

    // Programs 1 and 2 to output 0 with a NIT and the DVB tables, then TS over IP.
    ASSERT_NO_FATAL_FAILURE(systest::RouteOneAndTwoToOwnOutput(site, tail));
    ASSERT_EQ(Num(post("AddNITNetwork.w", R"({"token": "t", "port": 0, "channel": 0, "tag": "40", "data": "Sim"})")
                      .get(),
                  "code"),
              0)
        << tail();
    ASSERT_EQ(Num(post("ApplyAllParam.w", token).get(), "code"), 0) << tail();
    ASSERT_EQ(Num(post("SetSubboardPSIPChannel.w", R"({"token":"t","portlist":[{"port":0,"channellist":[
        {"channel":0,"enable":1,"flag":{"pat":1,"pmt":1,"cat":1,"sdt":1,"nit":1,"TDT":1,"TOT":1,"mgt":0,"vct":0,"stt":0,"vcttype":0}}]}]})")
                      .get(),
                  "code"),
              0)
        << tail();
    ASSERT_EQ(Num(post("SetIPOutputSetting.w", R"({"token": "t", "portlist": [{"port": 0, "channellist": [{"channel": 0,
        "enable": 1, "ip": 2130706433, "dport": )" + std::to_string(rx.port()) + R"(, "rate": 4}]}]})")
                      .get(),
                  "code"),
              0)
        << tail();

    Capture cap(rx);
    for (const auto &[pid, jump] : FeedLoopJumps(feed))
        if (((jump.second - jump.first) & 0x0F) != 1) cap.AllowJump(pid, jump.first, jump.second);
    // Pumps until the condition holds, then 1.5 s more so that every table
    // has come again.
    auto settle = [&](const char *what, auto cond) {
        const systest::Wait w = card.WaitFor(
            [&] {
                cap.Pump();
                return cond();
            },
            kLimit, std::chrono::milliseconds(10));
        EXPECT_EQ(w, systest::Wait::kFound) << what << tail();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        card.WaitFor(
            [&] {
                cap.Pump();
                return std::chrono::steady_clock::now() >= end;
            },
            kLimit, std::chrono::milliseconds(10));
        return w == systest::Wait::kFound;
    };
    auto has = [&](const char *name) { return cap.tables().count(name) != 0; };
    ASSERT_TRUE(settle("the first tables",
                       [&] { return has("PAT") && has("SDT") && has("NIT") && has("PMT 1") && has("PMT 2"); }));
    const Capture &c = cap;
    std::map<std::string, TableState> before = c.tables();
    ASSERT_NE(c.pmtPids().at(1), 0x600);
    ASSERT_NE(c.pmtPids().at(2), 0x610);

    // Each step: the tables whose bytes changed moved by one, the others kept theirs.
    auto check = [&](const char *step, const std::set<std::string> &changed) {
        SCOPED_TRACE(step);
        const std::map<std::string, TableState> now = c.tables();
        ASSERT_EQ(now.size(), before.size());
        for (const auto &[name, was] : before) {
            SCOPED_TRACE(name);
            ASSERT_EQ(now.count(name), 1u);
            const TableState &is = now.at(name);
            const bool moved = is.content != was.content;
            EXPECT_EQ(moved, changed.count(name) != 0) << "the bytes on air";
            EXPECT_EQ(is.version, moved ? (was.version + 1) % 32 : was.version)
                << "version was " << int(was.version);
        }
        before = now;
    };
    auto pmtPidOf = [&](u16 program) { return c.pmtPids().count(program) != 0 ? c.pmtPids().at(program) : 0; };

    // A fresh cycle: program 1's PMT to 0x600.
    ASSERT_EQ(Num(post("GetSubboardIPOutputTSInfo.w", token).get(), "code"), 0) << tail();
    ASSERT_EQ(Num(post("SetProgramParam.w",
                       R"({"token": "t", "channel": 0, "oldserviceid": 1, "pids": {"pmt": 1536}})")
                      .get(),
                  "code"),
              0)
        << tail();
    ASSERT_EQ(Num(post("ApplyAllParam.w", token).get(), "code"), 0) << tail();
    ASSERT_TRUE(settle("program 1's PMT on 0x600", [&] { return pmtPidOf(1) == 0x600; }));
    check("PMT PID move in a fresh cycle", {"PAT"});

    // The same cycle goes on: program 2 renamed.
    ASSERT_EQ(Num(post("SetProgramParam.w", R"({"token": "t", "channel": 0, "oldserviceid": 2, "servicename": "Moved"})")
                      .get(),
                  "code"),
              0)
        << tail();
    ASSERT_EQ(Num(post("ApplyAllParam.w", token).get(), "code"), 0) << tail();
    auto named = [&](const std::string &name) {
        const auto it = c.tables().find("SDT");
        return it != c.tables().end() &&
               std::search(it->second.content.begin(), it->second.content.end(), name.begin(), name.end()) !=
                   it->second.content.end();
    };
    ASSERT_TRUE(settle("the new name in the SDT", [&] { return named("Moved"); }));
    check("service rename in a continued cycle", {"SDT"});

    // Still the same cycle: program 2's PMT to 0x610, a second change of the PAT.
    ASSERT_EQ(Num(post("SetProgramParam.w",
                       R"({"token": "t", "channel": 0, "oldserviceid": 2, "pids": {"pmt": 1552}})")
                      .get(),
                  "code"),
              0)
        << tail();
    ASSERT_EQ(Num(post("ApplyAllParam.w", token).get(), "code"), 0) << tail();
    ASSERT_TRUE(settle("program 2's PMT on 0x610", [&] { return pmtPidOf(2) == 0x610; }));
    check("second PMT PID move in the same cycle", {"PAT"});

    // Ten applies in a row with nothing changed.
    for (int k = 0; k < 10; ++k) {
        ASSERT_EQ(Num(post("ApplyAllParam.w", token).get(), "code"), 0) << k << tail();
        cap.Pump();
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    card.WaitFor(
        [&] {
            cap.Pump();
            return std::chrono::steady_clock::now() >= end;
        },
        kLimit, std::chrono::milliseconds(10));
    check("ten applies with nothing changed", {});

    // The stream through every step.
    std::printf("[ figures  ] longest pause %.1f ms over %llu datagrams\n", static_cast<double>(c.maxGapNs()) / 1e6,
                static_cast<unsigned long long>(c.datagrams()));
    EXPECT_EQ(c.bad(), 0u);
    EXPECT_GT(c.datagrams(), 1000u);
    EXPECT_LE(c.maxGapNs(), static_cast<u64>(testcommon::Scaled(std::chrono::milliseconds(100)).count()) * 1'000'000)
        << "the longest pause between two datagrams";
    for (const u16 pid : c.siPids()) {
        SCOPED_TRACE(pid);
        const auto r = c.pids().find(pid);
        if (r == c.pids().end()) continue;
        EXPECT_EQ(r->second.ccErrors, 0u) << r->second.packets << " packets";
    }
    ASSERT_FALSE(c.esPids().empty());
    for (const u16 pid : c.esPids()) {
        SCOPED_TRACE(pid);
        EXPECT_EQ(c.EsErrors(pid), 0u) << "the feed played on";
    }
}

}  // namespace

// Whole process, as an operator sees an output through a change of its
// source: the simulated ABS-S card routes programs 1 and 2 of input 0 to its
// own TS-over-IP output 0 with TS ids, a NIT and every DVB table set by the
// operator, sent to a loopback receiver whose capture the test's own reader
// decodes. A rename undone before the apply changes no version. Then the
// input's feed changes (programs 101 to 104), a rescan drops both routed
// programs and with them the output TS: its tables leave the output within
// an insertion cycle. Program 101 routed to the same output brings the
// operator's settings back (TS ids, NIT, TOT on, no ATSC tables) and the
// tables whose bytes changed go on air under the version after the one
// they had; TDT and TOT come at their period whenever the output has a TS.
#include "common/http_client.h"
#include "system/abs_web.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "system/psi_reader.h"
#include "system/table_capture.h"
#include "system/udp_receiver.h"

#include <gtest/gtest.h>

#include <cJSON.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr unsigned kSlot = 4;
constexpr auto kLimit = std::chrono::seconds(120);
// TDT and TOT go every 15 s; the margin is for a loaded machine.
constexpr auto kTimePeriod = std::chrono::seconds(15);
using Json = systest::AbsWeb::Json;
using systest::AbsWeb;
using systest::Capture;
using systest::psi::Word;

const cJSON *Path(const cJSON *o, std::initializer_list<const char *> keys)
{
    for (const char *k : keys) o = cJSON_GetObjectItemCaseSensitive(o, k);
    return o;
}

// The channels with an output TS in "GetSubboardIPOutputTSInfo.w".
int OutputTSCount(AbsWeb &site)
{
    const Json r = site.Post("GetSubboardIPOutputTSInfo.w", AbsWeb::kToken);
    const cJSON *port = cJSON_GetArrayItem(Path(r.get(), {"data", "portlist"}), 0);
    const cJSON *channels = cJSON_GetObjectItemCaseSensitive(port, "channellist");
    return cJSON_IsArray(channels) ? cJSON_GetArraySize(channels) : -1;
}

// Output 0's insertion flags in "GetSubboardPSIPChannel.w".
std::map<std::string, int> Flags(AbsWeb &site)
{
    const Json r = site.Post("GetSubboardPSIPChannel.w", AbsWeb::kToken);
    const cJSON *port = cJSON_GetArrayItem(Path(r.get(), {"data", "portlist"}), 0);
    std::map<std::string, int> out;
    const cJSON *e = nullptr;
    cJSON_ArrayForEach(e, cJSON_GetObjectItemCaseSensitive(port, "channellist"))
    {
        if (AbsWeb::Num(e, "channel") != 0) continue;
        const cJSON *f = nullptr;
        cJSON_ArrayForEach(f, cJSON_GetObjectItemCaseSensitive(e, "flag")) out[f->string] = f->valueint;
    }
    return out;
}

// The longest pause between two arrivals from `from` on, and from `from`
// to the first (ns); 0 when none came.
std::pair<u64, u64> Gaps(const std::vector<u64> &at, u64 from, u64 to)
{
    u64 longest = 0, first = 0, last = 0;
    for (const u64 t : at) {
        if (t < from || t > to) continue;
        if (last == 0) first = t - from;
        if (last != 0) longest = std::max(longest, t - last);
        last = t;
    }
    if (last != 0) longest = std::max(longest, to - last);
    return {longest, first};
}

template <typename Duration>
u64 Ns(Duration d)
{
    return static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

u64 NowNs()
{
    return static_cast<u64>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

TEST(OnAirRouteChangeCard, TablesFollowTheOutputThroughAFeedChangeARescanAndANewRoute)
{
    systest::CardProcess card("onair_route_change_card_test_");
    ASSERT_FALSE(card.root().empty());
    systest::PeerChassis chassis(card, 61);
    ASSERT_TRUE(chassis.opened());
    systest::UdpReceiver rx;
    ASSERT_NE(rx.port(), 0);
    const std::string feed = std::string(FIXTURES_DIR) + "/demo/port0.ts";
    const std::string changed = std::string(FIXTURES_DIR) + "/demo/port1.ts";
    const unsigned short web = testcommon::FreeLoopbackPort();
    systest::WriteAbsTsipProfile(card, chassis, kSlot, web, feed);
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;
    AbsWeb site(web, kSlot);
    auto post = [&](const char *command, const std::string &body) { return AbsWeb::Num(site.Post(command, body).get(), "code"); };
    auto tail = [&] {
        const std::string log = card.DeviceLog();
        return site.last() + "\n" + log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
    };
    const std::string token = AbsWeb::kToken;
    ASSERT_NO_FATAL_FAILURE(systest::WaitAbsWeb(card, site, kLimit));
    ASSERT_NO_FATAL_FAILURE(systest::ScanAbsInput(card, chassis, kSlot, site, 4, tail, kLimit));

    // The operator's output: programs 1 and 2, TS ids, a NIT, every DVB table on.
    ASSERT_NO_FATAL_FAILURE(systest::RouteOneAndTwoToOwnOutput(site, tail));
    ASSERT_EQ(post("SetTsParam.w", R"({"token": "t", "port": 0, "channel": 0, "tsid": 1, "originalnetworkid": 8481})"), 0)
        << tail();
    ASSERT_EQ(post("AddNITNetwork.w", R"({"token": "t", "port": 0, "channel": 0, "tag": "40", "data": "Sim Out"})"), 0)
        << tail();
    ASSERT_EQ(post("AddNITStream.w", R"({"token": "t", "port": 0, "channel": 0, "tsid": 1, "originalID": 8481})"), 0)
        << tail();
    ASSERT_EQ(post("ApplyAllParam.w", token), 0) << tail();
    ASSERT_EQ(post("SetSubboardPSIPChannel.w", R"({"token":"t","portlist":[{"port":0,"channellist":[
        {"channel":0,"enable":1,"flag":{"pat":1,"pmt":1,"cat":1,"sdt":1,"nit":1,"TDT":1,"TOT":1,"mgt":0,"vct":0,"stt":0,"vcttype":0}}]}]})"),
              0)
        << tail();
    ASSERT_EQ(post("SetIPOutputSetting.w", R"({"token": "t", "portlist": [{"port": 0, "channellist": [{"channel": 0,
        "enable": 1, "ip": 2130706433, "dport": )" + std::to_string(rx.port()) + R"(, "rate": 4}]}]})"),
              0)
        << tail();
    const std::map<std::string, int> flags = Flags(site);
    ASSERT_EQ(flags.count("tot"), 1u) << site.last();

    Capture cap(rx);
    const Capture &c = cap;
    auto pumpUntil = [&](auto cond, std::chrono::milliseconds limit) {
        return card.WaitFor(
                   [&] {
                       cap.Pump();
                       return cond();
                   },
                   limit, std::chrono::milliseconds(10)) == systest::Wait::kFound;
    };
    auto pumpFor = [&](std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        pumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, span + kLimit);
    };
    auto has = [&](const std::string &name) { return c.tables().count(name) != 0; };
    ASSERT_TRUE(pumpUntil([&] { return has("PAT") && has("SDT") && has("NIT") && has("PMT 1") && has("PMT 2"); },
                          kLimit))
        << tail();
    // The time tables come once in 15 s.
    ASSERT_TRUE(pumpUntil([&] { return !c.seen("TDT").empty() && !c.seen("TOT").empty(); }, kLimit)) << tail();
    pumpFor(std::chrono::milliseconds(1500));

    // A rename undone in the same cycle: the same bytes, the same versions.
    const std::map<std::string, systest::TableState> first = c.tables();
    ASSERT_EQ(post("GetSubboardIPOutputTSInfo.w", token), 0) << tail();
    ASSERT_EQ(post("SetProgramParam.w", R"({"token": "t", "channel": 0, "oldserviceid": 1, "servicename": "Gone"})"), 0)
        << tail();
    ASSERT_EQ(post("SetProgramParam.w", R"({"token": "t", "channel": 0, "oldserviceid": 1, "servicename": "Port 0 News"})"),
              0)
        << tail();
    ASSERT_EQ(post("ApplyAllParam.w", token), 0) << tail();
    pumpFor(std::chrono::milliseconds(2000));
    for (const auto &[name, was] : first) {
        SCOPED_TRACE(name);
        ASSERT_EQ(c.tables().count(name), 1u);
        EXPECT_EQ(c.tables().at(name), was) << "version " << int(c.tables().at(name).version) << " was "
                                            << int(was.version);
    }

    // A new feed, then a rescan: programs 1 and 2 are gone, so is the output TS.
    // The card takes the control file up at its next look: a scan asked
    // before the new feed is in reads the old feed's PIDs with the new PAT.
    const std::string loaded = ": " + changed + ",";
    auto loads = [&] {
        const std::string log = card.DeviceLogWithRotated();
        size_t n = 0;
        for (size_t at = log.find(loaded); at != std::string::npos; at = log.find(loaded, at + 1)) ++n;
        return n;
    };
    const size_t loadsBefore = loads();
    std::ofstream(card.root() / "var/sim/control.json") << "{\"feeds\": {\"0\": \"" << changed << "\"}}";
    ASSERT_TRUE(pumpUntil([&] { return loads() > loadsBefore; }, kLimit)) << "the new feed never loaded" << tail();
    constexpr u16 kCmdScanSlot = 265;
    ASSERT_EQ(backboard::Peer_Send(chassis.peer, static_cast<u8>(kSlot), kCmdScanSlot, {}), 0u);
    u64 droppedAt = 0, askedAt = 0;
    ASSERT_TRUE(pumpUntil(
        [&] {
            // The web at most four times a second: each look opens an editing cycle.
            if (NowNs() - askedAt < 250'000'000ull) return false;
            askedAt = NowNs();
            if (OutputTSCount(site) != 0) return false;
            droppedAt = NowNs();
            return true;
        },
        kLimit))
        << "the output TS still in the model" << tail();
    // What the output carries one insertion cycle (100 ms) after the web saw
    // the drop, with room for a loaded machine and the web's own round trip.
    const u64 settledAt = droppedAt + Ns(testcommon::Scaled(std::chrono::milliseconds(500)));
    pumpFor(std::chrono::milliseconds(3000));
    for (const auto &[name, was] : first) {
        SCOPED_TRACE(name);
        const std::vector<u64> &at = c.seen(name);
        const size_t late = static_cast<size_t>(std::count_if(at.begin(), at.end(), [&](u64 t) { return t > settledAt; }));
        EXPECT_EQ(late, 0u) << "sections of a dropped output TS still on air";
    }
    for (const char *time : {"TDT", "TOT"}) {
        SCOPED_TRACE(time);
        const u64 longest = Gaps(c.seen(time), 0, droppedAt).first;
        EXPECT_LE(longest, Ns(testcommon::Scaled(kTimePeriod + std::chrono::seconds(2))));
    }

    // Program 101 of the new feed to the same output.
    const Json boards = site.Post("GetOutputBoardInfo.w", token);
    double own = -1;
    const cJSON *b = nullptr;
    cJSON_ArrayForEach(b, Path(boards.get(), {"data", "boardlist"}))
    {
        if (AbsWeb::Num(b, "portnumber") == 1 && AbsWeb::Num(b, "channelnumber") > 0) own = AbsWeb::Num(b, "board");
    }
    ASSERT_GE(own, 0) << site.last();
    const auto route = [&](int program, int channelMask) {
        return post("SetProgramOutput.w", R"({"token": "t", "tsversion": 1, "destversion": 1, "programlist": [
        {"port": 0, "channel": 0, "serviceid": )" + std::to_string(program) +
                                              R"(, "destboardlist": [{"board": )" + std::to_string(static_cast<int>(own)) +
                                              R"(, "channellist": [)" + std::to_string(channelMask) + "]}]}]}");
    };
    // Output 1 first takes the TS record output 0 had: output 0's comes back
    // under another, and its tables' counters must go on all the same.
    // The rescan may still be reading the new feed: until it holds the TS,
    // a route answers 2055 and changes nothing.
    double routed = -1;
    u64 triedAt = 0;
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (NowNs() - triedAt < 250'000'000ull) return false;
            triedAt = NowNs();
            routed = route(102, 2);
            return routed != 2055;
        },
        kLimit))
        << tail();
    ASSERT_EQ(routed, 0) << tail();
    ASSERT_EQ(post("ApplyOutputSetting.w", token), 0) << tail();
    ASSERT_EQ(route(101, 1), 0) << tail();
    ASSERT_EQ(post("ApplyOutputSetting.w", token), 0) << tail();
    const u64 reroutedAt = NowNs();
    ASSERT_TRUE(pumpUntil([&] { return c.pmtPids().count(101) != 0 && has("PMT 101"); }, kLimit)) << tail();
    pumpFor(std::chrono::milliseconds(1500));

    // The operator's settings are back, in the model and on air.
    EXPECT_EQ(Flags(site), flags) << "the tables the output carries";
    const auto &now = c.tables();
    ASSERT_EQ(now.count("PAT"), 1u);
    ASSERT_EQ(now.count("SDT"), 1u);
    ASSERT_EQ(now.count("NIT"), 1u) << "the operator's NIT";
    EXPECT_EQ(Word(now.at("PAT").content, 3), 1) << "the operator's TS id";
    EXPECT_EQ(Word(now.at("SDT").content, 3), 1);
    EXPECT_EQ(Word(now.at("SDT").content, 8), 8481) << "the operator's original network id";
    EXPECT_EQ(c.pmtPids().size(), 1u);
    EXPECT_EQ(c.pmtPids().count(1), 0u);

    // New bytes: the version after the one on air; the NIT's bytes are the same.
    for (const char *name : {"PAT", "SDT"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(now.at(name).content, first.at(name).content);
        EXPECT_EQ(now.at(name).version, (first.at(name).version + 1) % 32) << "version on air before the change: "
                                                                         << int(first.at(name).version);
    }
    EXPECT_EQ(now.at("NIT"), first.at("NIT"));

    // The time tables from the new route on, at their period.
    ASSERT_TRUE(pumpUntil(
        [&] {
            return Gaps(c.seen("TDT"), reroutedAt, NowNs()).second != 0 && Gaps(c.seen("TOT"), reroutedAt, NowNs()).second != 0;
        },
        testcommon::Scaled(kTimePeriod + std::chrono::seconds(5))))
        << "no TDT and TOT after the new route" << tail();
    for (const char *time : {"TDT", "TOT"}) {
        SCOPED_TRACE(time);
        const auto [longest, firstAt] = Gaps(c.seen(time), reroutedAt, NowNs());
        EXPECT_LE(firstAt, Ns(testcommon::Scaled(kTimePeriod + std::chrono::seconds(2))));
        EXPECT_LE(longest, Ns(testcommon::Scaled(kTimePeriod + std::chrono::seconds(2))));
    }

    // No SI PID broke its continuity through all of it.
    for (const u16 pid : c.siPids()) {
        SCOPED_TRACE(pid);
        const auto r = c.pids().find(pid);
        if (r == c.pids().end()) continue;
        EXPECT_EQ(r->second.ccErrors, 0u) << r->second.packets << " packets";
    }
    EXPECT_EQ(c.bad(), 0u);
}

}  // namespace

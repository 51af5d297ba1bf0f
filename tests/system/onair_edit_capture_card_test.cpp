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
#include "system/table_capture.h"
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
using systest::Capture;
using systest::FeedLoopJumps;
using systest::TableState;

double Num(const cJSON *o, const char *key)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsNumber(v) ? v->valuedouble : -1;
}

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

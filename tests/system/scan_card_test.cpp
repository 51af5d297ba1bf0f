// Whole process: the simulated ABS-S card with both ports fed and locked
// scans both channels into "ts.config" as the fixture's manifest describes
// it when the back board sends command 265, and again at the next one.
#include "tools/backboard/peer.h"
#include "tsmodel/records.h"
#include "tsmodel/tsconfig.h"
#include "tuner/monitor.h"

#include "system/card_process.h"
#include "system/peer_chassis.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSlot = 4;
constexpr auto kLimit = std::chrono::seconds(120);
constexpr u16 kCmdClearSlot = 265;

// Service ID -> PMT PID of every input program of each channel in the file.
using ChannelPrograms = std::map<u16, std::map<u16, u16>>;

ChannelPrograms ReadTSConfig(const fs::path &file)
{
    ChannelPrograms out;
    std::ifstream in(file, std::ios::binary);
    const std::vector<u8> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < TSCONFIG_HEAD_LEN) return out;
    TSConfigHeader_st head;
    std::memcpy(&head, b.data(), sizeof head);
    const size_t progAt = TSCONFIG_HEAD_LEN + size_t{head.u32InTSNum} * sizeof(InputTS_st);
    if (b.size() < progAt + size_t{head.u32InProgNum} * sizeof(InputProg_st)) return out;
    std::vector<InputTS_st> ts(head.u32InTSNum);
    std::memcpy(ts.data(), b.data() + TSCONFIG_HEAD_LEN, ts.size() * sizeof(InputTS_st));
    for (u32 i = 0; i < head.u32InProgNum; ++i) {
        InputProg_st p;
        std::memcpy(&p, b.data() + progAt + i * sizeof p, sizeof p);
        if (p.u8Valid != 1 || p.u16TSIndex >= ts.size() || ts[p.u16TSIndex].u8Valid != 1) continue;
        out[ts[p.u16TSIndex].u16Channel][p.u16ServiceID] = p.u16PMTPID;
    }
    return out;
}

std::map<u16, u16> ManifestPrograms(const std::string &path)
{
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(text.c_str()), cJSON_Delete);
    std::map<u16, u16> out;
    const cJSON *programs = cJSON_GetObjectItemCaseSensitive(root.get(), "programs");
    for (const cJSON *p = programs != nullptr ? programs->child : nullptr; p != nullptr; p = p->next) {
        out[static_cast<u16>(cJSON_GetObjectItemCaseSensitive(p, "service_id")->valuedouble)] =
            static_cast<u16>(cJSON_GetObjectItemCaseSensitive(p, "pmt_pid")->valuedouble);
    }
    return out;
}

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ScanCard, Command265ScansBothChannelsIntoTheTSConfiguration)
{
    systest::CardProcess card("scan_card_test_");
    ASSERT_FALSE(card.root().empty());
    systest::PeerChassis chassis(card, 3);
    ASSERT_TRUE(chassis.opened());
    const std::string net = chassis.net();
    const std::string feed = std::string(FIXTURES_DIR) + "/scan/dvb_full.ts";
    const std::map<u16, u16> expected = ManifestPrograms(std::string(FIXTURES_DIR) + "/scan/dvb_full.json");
    ASSERT_FALSE(expected.empty());

    const unsigned web = 23000 + (static_cast<unsigned>(getpid()) * 2 + 7) % 20000;
    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": " << kSlot << ", \"board_value\": 6, \"port_count\": 2},\n"
                                  << " \"serial_tty\": \"" << chassis.serial.pty.follower << "\",\n"
                                  << " \"addresses\": {\"fallback_backboard\": \"" << net << "10\", "
                                  << "\"fallback_card_base\": \"" << net << "11\"},\n"
                                  << " \"web_port\": " << web << ", \"snmp_port\": " << web + 1 << ",\n"
                                  << " \"abs_signal\": [{\"port\": 0, \"frequency_khz\": 1310000, \"symbol_rate\": 27500},\n"
                                  << "                {\"port\": 1, \"frequency_khz\": 1310000, \"symbol_rate\": 27500}],\n"
                                  << " \"inputs\": [{\"port\": 0, \"feed\": \"" << feed << "\", \"bitrate\": 4000000},\n"
                                  << "            {\"port\": 1, \"feed\": \"" << feed << "\", \"bitrate\": 4000000}]}\n";
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;

    // Both ports locked with their feeds' rates in the status block.
    const systest::Wait locked = card.WaitFor(
        [&] {
            const auto b = systest::LatestBlock(chassis.peer);
            return b && b->astTunerStatus[0].u8Lock == 1 && b->astTunerStatus[1].u8Lock == 1 &&
                   b->astTunerStatus[0].u32TotalBitrate != 0 && b->astTunerStatus[1].u32TotalBitrate != 0;
        },
        kLimit, std::chrono::milliseconds(250));
    ASSERT_EQ(locked, systest::Wait::kFound) << card.DeviceLog();
    ASSERT_EQ(backboard::Peer_Send(chassis.peer, static_cast<u8>(kSlot), kCmdClearSlot, {}), 0u);

    const fs::path tsConfig = card.root() / "ombrix_data/ts.config";
    auto bothScanned = [&] {
        const ChannelPrograms c = ReadTSConfig(tsConfig);
        return c.count(0) == 1 && c.count(1) == 1 && c.at(0) == expected && c.at(1) == expected;
    };
    const systest::Wait w = card.WaitFor(bothScanned, kLimit, std::chrono::milliseconds(500));
    std::string log = card.DeviceLog();
    SCOPED_TRACE(log.substr(log.size() > 20000 ? log.size() - 20000 : 0));
    ASSERT_EQ(w, systest::Wait::kFound) << systest::ReadText(card.Output());
    EXPECT_EQ(Count(log, "TSP_ScanTS Error"), 0u);
    EXPECT_EQ(Count(log, "Create scan TS thread["), 2u) << "one thread per scanner of the two ports";

    const size_t scans = Count(card.DeviceLog(), "start Compare");
    ASSERT_EQ(backboard::Peer_Send(chassis.peer, static_cast<u8>(kSlot), kCmdClearSlot, {}), 0u);
    const systest::Wait again = card.WaitFor(
        [&] { return Count(card.DeviceLog(), "start Compare") >= scans + 2 && bothScanned(); }, kLimit,
        std::chrono::milliseconds(500));
    EXPECT_EQ(again, systest::Wait::kFound);
}

}  // namespace

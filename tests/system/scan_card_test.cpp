// Whole process: the simulated ABS-S card with both ports fed and locked
// scans both channels into "ts.config" as the fixture's manifest describes
// it when the back board sends command 265, and again at the next one.
#include "tools/backboard/peer.h"
#include "core/tools.h"
#include "tsmodel/records.h"
#include "tsmodel/tsconfig.h"
#include "tuner/monitor.h"

#include "common/http_client.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "system/shipped_profile.h"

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
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSlot = 4;
constexpr auto kLimit = std::chrono::seconds(120);
constexpr u16 kCmdClearSlot = 265;
// The ABS-S carrier at each input, where the default tuning (3840 MHz behind 5150 MHz) finds it.
constexpr const char *kAbsCarrier = R"({"frequency_khz": 1310000, "standard": "abss", "symbol_rate": 27500})";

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

// ES PIDs of the input program of a service on a channel in the file.
std::set<u16> StreamPids(const fs::path &file, u16 channel, u16 sid)
{
    std::set<u16> out;
    std::ifstream in(file, std::ios::binary);
    const std::vector<u8> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < TSCONFIG_HEAD_LEN) return out;
    TSConfigHeader_st head;
    std::memcpy(&head, b.data(), sizeof head);
    const size_t progAt = TSCONFIG_HEAD_LEN + size_t{head.u32InTSNum} * sizeof(InputTS_st);
    const size_t pidAt = progAt + size_t{head.u32InProgNum} * sizeof(InputProg_st);
    if (b.size() < pidAt + size_t{head.u32InPIDNum} * sizeof(InputPID_st)) return out;
    std::set<u16> progs;
    for (u32 i = 0; i < head.u32InProgNum; ++i) {
        InputProg_st p;
        std::memcpy(&p, b.data() + progAt + i * sizeof p, sizeof p);
        if (p.u8Valid == 1 && p.u16Channel == channel && p.u16ServiceID == sid) progs.insert(static_cast<u16>(i));
    }
    for (u32 i = 0; i < head.u32InPIDNum; ++i) {
        InputPID_st r;
        std::memcpy(&r, b.data() + pidAt + i * sizeof r, sizeof r);
        if (r.u8Valid == 1 && r.u8PIDType == PID_TYPE_ES && progs.count(r.u16ProgIndex) != 0) out.insert(r.u16PID);
    }
    return out;
}

// Routes the program of a service on a channel to output channel out of a
// slot in the file, and seals the file again.
bool RouteInFile(const fs::path &file, u16 channel, u16 sid, u8 slot, u16 out)
{
    std::vector<u8> b;
    {
        std::ifstream in(file, std::ios::binary);
        b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (b.size() < TSCONFIG_HEAD_LEN + 4) return false;
    TSConfigHeader_st head;
    std::memcpy(&head, b.data(), sizeof head);
    const size_t progAt = TSCONFIG_HEAD_LEN + size_t{head.u32InTSNum} * sizeof(InputTS_st);
    bool done = false;
    for (u32 i = 0; i < head.u32InProgNum && !done; ++i) {
        InputProg_st p;
        u8 *at = b.data() + progAt + i * sizeof p;
        std::memcpy(&p, at, sizeof p);
        if (p.u8Valid != 1 || p.u16Channel != channel || p.u16ServiceID != sid) continue;
        std::memset(p.aru8DestSlot, 0xFF, sizeof p.aru8DestSlot);
        std::memset(p.aru32DestChannel, 0, sizeof p.aru32DestChannel);
        p.aru8DestSlot[0] = slot;
        p.aru32DestChannel[0][out / 32] = 1u << (out % 32);
        std::memcpy(at, &p, sizeof p);
        done = true;
    }
    const u32 body = static_cast<u32>(b.size() - 4);
    const u32 crc = Common_CRCCalculate(b.data(), body, 0);
    for (int k = 0; k < 4; ++k) b[body + k] = static_cast<u8>(crc >> (24 - 8 * k));
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(b.data()),
                                                                 static_cast<std::streamsize>(b.size()));
    return done;
}

using OtherCard = systest::PeerCard;

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class ScanCard : public ::testing::Test {
protected:
    void StartCard(systest::CardProcess &card, systest::PeerChassis &chassis)
    {
        const std::string net = chassis.net();
        const std::string feed = std::string(FIXTURES_DIR) + "/scan/dvb_full.ts";
        const unsigned web = 23000 + (static_cast<unsigned>(getpid()) * 2 + 7) % 20000;
        std::ofstream(card.Profile())
            << "{\"card\": {\"slot\": " << kSlot << ", \"board_value\": 6, \"port_count\": 2},\n"
            << " \"serial_tty\": \"" << chassis.serial.pty.follower << "\",\n"
            << " \"addresses\": {\"fallback_backboard\": \"" << net << "10\", "
            << "\"fallback_card_base\": \"" << net << "11\"},\n"
            << " \"web_port\": " << web << ", \"snmp_port\": " << web + 1 << ",\n"
            << " \"rf_inputs\": [{\"port\": 0, \"carriers\": [" << kAbsCarrier << "]},\n"
            << "               {\"port\": 1, \"carriers\": [" << kAbsCarrier << "]}],\n"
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
    }
    // Command 265 from the back board, then both channels as the manifest says.
    void ScanBoth(systest::CardProcess &card, systest::PeerChassis &chassis)
    {
        const size_t scans = Count(card.DeviceLog(), "start Compare");
        ASSERT_EQ(backboard::Peer_Send(chassis.peer, static_cast<u8>(kSlot), kCmdClearSlot, {}), 0u);
        const fs::path tsConfig = card.root() / "ombrix_data/ts.config";
        const systest::Wait w = card.WaitFor(
            [&] {
                const ChannelPrograms c = ReadTSConfig(tsConfig);
                return Count(card.DeviceLog(), "start Compare") >= scans + 2 && c.count(0) == 1 && c.count(1) == 1 &&
                       c.at(0) == expected_ && c.at(1) == expected_;
            },
            kLimit, std::chrono::milliseconds(500));
        const std::string log = card.DeviceLog();
        ASSERT_EQ(w, systest::Wait::kFound) << log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
    }

    const std::map<u16, u16> expected_ = ManifestPrograms(std::string(FIXTURES_DIR) + "/scan/dvb_full.json");
};

TEST_F(ScanCard, Command265ScansBothChannelsIntoTheTSConfiguration)
{
    ASSERT_FALSE(expected_.empty());
    systest::CardProcess card("scan_card_test_");
    ASSERT_FALSE(card.root().empty());
    systest::PeerChassis chassis(card, 3);
    ASSERT_TRUE(chassis.opened());
    ASSERT_NO_FATAL_FAILURE(StartCard(card, chassis));
    ASSERT_NO_FATAL_FAILURE(ScanBoth(card, chassis));
    const std::string log = card.DeviceLog();
    EXPECT_EQ(Count(log, "TSP_ScanTS Error"), 0u);
    EXPECT_EQ(Count(log, "Create scan TS thread["), 2u) << "one thread per scanner of the two ports";
    ASSERT_NO_FATAL_FAILURE(ScanBoth(card, chassis));
}

TEST_F(ScanCard, AChangedPMTReachesTheCardItIsRoutedTo)
{
    constexpr u8 kOther = 5;
    constexpr u16 kOut = 3;
    systest::CardProcess card("scan_card_prop_");
    ASSERT_FALSE(card.root().empty());
    systest::PeerChassis chassis(card, 4);
    ASSERT_TRUE(chassis.opened());
    OtherCard other(card.root() / "slot5", chassis.net() + std::to_string(11 + kOther));
    ASSERT_TRUE(other.open);
    ASSERT_NO_FATAL_FAILURE(StartCard(card, chassis));
    ASSERT_NO_FATAL_FAILURE(ScanBoth(card, chassis));

    // Program 101 of channel 0 goes to output channel 3 of the card in slot 5.
    card.Stop();
    const fs::path tsConfig = card.root() / "ombrix_data/ts.config";
    ASSERT_TRUE(RouteInFile(tsConfig, 0, 101, kOther, kOut));
    ASSERT_NO_FATAL_FAILURE(StartCard(card, chassis));
    ASSERT_EQ(backboard::Peer_RunLine(chassis.peer, "record 5 ip=" + chassis.net() + "16 type=3 outputs=8"), 0u);
    // The restarted card takes the record once its chassis-link server listens.
    const systest::Wait known = card.WaitFor(
        [&] { return backboard::Peer_RunLine(chassis.peer, "send-record 5 to=" + std::to_string(kSlot)) == 0; },
        kLimit, std::chrono::milliseconds(250));
    ASSERT_EQ(known, systest::Wait::kFound);

    const std::string changed = std::string(FIXTURES_DIR) + "/scan/dvb_changed.ts";
    fs::create_directories(card.root() / "var/sim");
    std::ofstream(card.root() / "var/sim/control.json") << "{\"feeds\": {\"0\": \"" << changed << "\"}}";

    auto received = [&] {
        std::vector<backboard::Received_st> out;
        for (auto &r : backboard::Peer_Received(other.peer))
            if (r.error == 0) out.push_back(r);
        return out;
    };
    auto mux = [&] {
        for (const auto &r : received())
            if (r.cmd == 271) return true;
        return false;
    };
    const systest::Wait w = card.WaitFor(mux, kLimit, std::chrono::milliseconds(250));
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log.substr(log.size() > 20000 ? log.size() - 20000 : 0));
    ASSERT_EQ(w, systest::Wait::kFound);

    std::vector<u16> types;
    std::map<u16, std::vector<u8>> payload;
    for (const auto &r : received()) {
        if (r.cmd == 257 || r.cmd == 264) continue;
        if (!types.empty() && types.back() == r.cmd && r.cmd != 275) continue;
        types.push_back(r.cmd);
        payload[r.cmd] = r.payload;
    }
    const std::vector<u16> order{289, 288, 275, 274, 261, 271};
    EXPECT_EQ(types, order);
    auto u16at = [](const std::vector<u8> &b, size_t at) { return static_cast<u16>(b.at(at) | b.at(at + 1) << 8); };
    const std::vector<u8> &mon = payload[275];
    ASSERT_EQ(mon.size(), 208u);
    EXPECT_EQ(mon[0], PID_TYPE_ES);
    EXPECT_EQ(mon[1], 0x24);
    EXPECT_EQ(u16at(mon, 4), 0x101);
    EXPECT_EQ(u16at(mon, 10), kOut);
    const std::vector<u8> &del = payload[274];
    ASSERT_EQ(del.size(), 9u) << "the audio alone: its ECM goes with it on the receiver";
    EXPECT_EQ(del[0], 1);
    EXPECT_EQ(del[1 + 1], 2);
    EXPECT_EQ(u16at(del, 1 + 4), kOut);
    const std::vector<u8> &add = payload[261];
    ASSERT_EQ(add.size(), 1u + 372u);
    EXPECT_EQ(add[1 + 12], kOther);
    EXPECT_EQ(u16at(add, 1 + 14), kOut);
    EXPECT_EQ(u16at(add, 1 + 42), 0x103);
    EXPECT_EQ(payload[288].size(), 1169u);
    EXPECT_EQ(u16at(payload[288], 1 + 4), 300);

    // The source monitor stored the configuration with the change.
    const systest::Wait stored = card.WaitFor(
        [&] { return StreamPids(tsConfig, 0, 101) == std::set<u16>{0x101, 0x103}; }, kLimit,
        std::chrono::milliseconds(250));
    EXPECT_EQ(stored, systest::Wait::kFound);
}

// The web's view of every input channel of the card: lock, and the names of
// its programs.
struct WebInputs {
    std::vector<int> locks;
    std::vector<std::vector<std::string>> programs;
};

WebInputs ReadWebInputs(unsigned short web, const std::string &self)
{
    using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;
    WebInputs out;
    for (const char *command : {"/GetInputTSStatus.w", "/GetSubboardTSInfo.w"}) {
        const auto r = testcommon::HttpRaw(web, testcommon::PostText(command, R"({"token":"t"})"), "127.0.0.1",
                                           self.c_str());
        const Json reply(cJSON_Parse(r.body.c_str()), cJSON_Delete);
        const bool status = std::string(command) == "/GetInputTSStatus.w";
        const cJSON *port = nullptr;
        cJSON_ArrayForEach(port, cJSON_GetObjectItem(cJSON_GetObjectItem(reply.get(), "data"), "portlist"))
        {
            const cJSON *c = nullptr;
            cJSON_ArrayForEach(c, cJSON_GetObjectItem(port, "channellist"))
            {
                if (status) {
                    const cJSON *lock = cJSON_GetObjectItem(c, "lockstatus");
                    out.locks.push_back(cJSON_IsNumber(lock) ? lock->valueint : -1);
                    continue;
                }
                out.programs.emplace_back();
                const cJSON *prog = nullptr;
                cJSON_ArrayForEach(prog, cJSON_GetObjectItem(c, "programlist"))
                {
                    const cJSON *n = cJSON_GetObjectItem(prog, "servicename");
                    out.programs.back().push_back(cJSON_IsString(n) ? n->valuestring : "");
                }
            }
        }
    }
    return out;
}

// A fresh default card, asked for a scan by the back board the moment the web
// shows its last port locked: every port gets the four programs of its feed
// from that one request. Several rounds, each on a card of its own, so that
// the request meets the ports at different points of their locking.
TEST(ScanAtLastLock, EveryLockedPortGetsItsProgramsFromTheOneRequest)
{
    constexpr int kRounds = 3;
    constexpr size_t kPorts = 4;
    const char *const names[] = {"News", "Sport", "Music", "Movies"};
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        systest::CardProcess card("scan_at_lock_");
        ASSERT_FALSE(card.root().empty());
        systest::PeerChassis chassis(card, 58);
        ASSERT_TRUE(chassis.opened());
        const unsigned short web = testcommon::FreeLoopbackPort();
        ASSERT_TRUE(systest::WriteShippedProfile(card, chassis, "default", web, testcommon::FreeLoopbackPort()));
        card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
        ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;
        const std::string self = "127.0.0.14";  // the web serves on the card's own address, slot 3
        WebInputs seen;
        const systest::Wait locked = card.WaitFor(
            [&] {
                seen = ReadWebInputs(web, self);
                return seen.locks == std::vector<int>(kPorts, 1);
            },
            kLimit, std::chrono::milliseconds(20));
        ASSERT_EQ(locked, systest::Wait::kFound);
        ASSERT_EQ(backboard::Peer_Send(chassis.peer, 3, kCmdClearSlot, {}), 0u);
        const systest::Wait scanned = card.WaitFor(
            [&] {
                seen = ReadWebInputs(web, self);
                if (seen.programs.size() != kPorts) return false;
                for (size_t k = 0; k < kPorts; ++k) {
                    std::vector<std::string> want;
                    for (const char *n : names) want.push_back("Port " + std::to_string(k) + " " + n);
                    if (seen.programs[k] != want) return false;
                }
                return true;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(250));
        const std::string log = card.DeviceLog();
        ASSERT_EQ(scanned, systest::Wait::kFound) << log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
        EXPECT_EQ(Count(log, "start Compare"), kPorts) << "one scan per port, from the one request";
    }
}

}  // namespace

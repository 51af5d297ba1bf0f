// Whole process: the card of sim/profiles/default.json on a root laid out by
// scripts/layout-root, as scripts/run starts it: every port boots its front
// end from the images laid out, locks the carrier the profile puts at its
// input (lock at the back board, the level behind the attenuator there and in
// front of it on the web), and a scan asked for by the back
// board finds the four named programs of each port's feed.
#include "common/http_client.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"

#include <cJSON.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;
constexpr unsigned kSlot = 3;  // the profile's slot
constexpr u16 kCmdScanSlot = 265;
constexpr auto kLimit = std::chrono::seconds(120);
// The service names tests/fixtures/make_demo_feeds.py gives each port's feed.
const char *const kNames[] = {"News", "Sport", "Music", "Movies"};

Json Parse(const std::string &text) { return Json(cJSON_Parse(text.c_str()), cJSON_Delete); }

TEST(DefaultProfileCard, EveryPortLocksAtItsProfileLevelAndScansItsNamedPrograms)
{
    systest::CardProcess card("default_profile_card_test_");
    ASSERT_FALSE(card.root().empty());
    // As scripts/run lays the root out; an argument vector, no shell.
    const fs::path layoutOut = card.root() / "layout-root.out";
    systest::Process layout(std::string(SOURCE_DIR) + "/scripts/layout-root", {card.root().string()}, {}, layoutOut);
    ASSERT_TRUE(layout.started());
    ASSERT_EQ(layout.WaitForExit(), 0) << systest::ReadText(layoutOut);
    systest::PeerChassis chassis(card, 57);
    ASSERT_TRUE(chassis.opened());
    const std::string net = chassis.net();

    // The profile as scripts/run hands it to the card: its serial link, this
    // chassis's addresses, free ports and the feeds named from its folder.
    const fs::path profiles = fs::path(SOURCE_DIR) / "sim/profiles";
    Json profile = Parse(systest::ReadText(profiles / "default.json"));
    ASSERT_TRUE(profile);
    const unsigned short web = testcommon::FreeLoopbackPort();
    cJSON_AddStringToObject(profile.get(), "serial_tty", chassis.serial.pty.follower.c_str());
    cJSON_ReplaceItemInObject(profile.get(), "web_port", cJSON_CreateNumber(web));
    cJSON_ReplaceItemInObject(profile.get(), "snmp_port", cJSON_CreateNumber(testcommon::FreeLoopbackPort()));
    cJSON *addresses = cJSON_GetObjectItem(profile.get(), "addresses");
    cJSON_ReplaceItemInObject(addresses, "backboard", cJSON_CreateString((net + "10").c_str()));
    cJSON_ReplaceItemInObject(addresses, "card_base", cJSON_CreateString((net + "11").c_str()));
    cJSON_ReplaceItemInObject(addresses, "fallback_backboard", cJSON_CreateString((net + "10").c_str()));
    cJSON_ReplaceItemInObject(addresses, "fallback_card_base", cJSON_CreateString((net + "11").c_str()));
    const cJSON *input = nullptr;
    cJSON_ArrayForEach(input, cJSON_GetObjectItem(profile.get(), "inputs"))
    {
        cJSON *feed = cJSON_GetObjectItem(input, "feed");
        ASSERT_TRUE(cJSON_IsString(feed));
        cJSON_SetValuestring(feed, (profiles / feed->valuestring).lexically_normal().c_str());
    }
    // The level of the carrier at each port, as the profile says.
    std::map<unsigned, int> levels;
    const cJSON *port = nullptr;
    cJSON_ArrayForEach(port, cJSON_GetObjectItem(profile.get(), "rf_inputs"))
    {
        const cJSON *carrier = cJSON_GetArrayItem(cJSON_GetObjectItem(port, "carriers"), 0);
        levels[static_cast<unsigned>(cJSON_GetObjectItem(port, "port")->valueint)] =
            cJSON_GetObjectItem(carrier, "level_dbm")->valueint;
    }
    ASSERT_EQ(levels.size(), 4u) << "a carrier at every port";
    ASSERT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(profile.get(), "inputs")), 4) << "a feed on every port";
    char *text = cJSON_Print(profile.get());
    std::ofstream(card.Profile()) << text;
    cJSON_free(text);

    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;
    auto tail = [&] {
        const std::string log = card.DeviceLog();
        return log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
    };
    const systest::Wait locked = card.WaitFor(
        [&] {
            const auto b = systest::LatestBlock(chassis.peer);
            if (!b) return false;
            for (const auto &[p, level] : levels)
                if (b->astTunerStatus[p].u8Lock != 1) return false;
            return true;
        },
        kLimit, std::chrono::milliseconds(250));
    ASSERT_EQ(locked, systest::Wait::kFound) << tail() << systest::ReadText(card.Output());
    // The driver's bring-up and lock report on the console, not in the log.
    const std::string out = systest::ReadText(card.Output());
    EXPECT_NE(out.find("[AVLTunerLockSignal]  uRealFrequency: "), std::string::npos);
    EXPECT_EQ(out.find("IBase Initialization failed"), std::string::npos) << "every port booted";
    // The board's attenuator stays at 31 dB: the chips see each carrier
    // 31 - 15 = 16 dB lower, the level the block carries; the web adds the
    // 16 dB back and shows the profile's level.
    const auto block = *systest::LatestBlock(chassis.peer);
    for (const auto &[p, level] : levels) EXPECT_EQ(block.astTunerStatus[p].s32RFLevel, level - 16) << "port " << p;
    const std::string self = net + std::to_string(11 + kSlot);
    std::vector<int> shown;
    std::string body;
    const auto webLevels = [&] {
        const auto status = testcommon::HttpRaw(
            web, testcommon::PostText("/GetInputTSStatus.w", R"({"token":"t"})"), "127.0.0.1", self.c_str());
        body = status.body;
        const Json inputs = Parse(status.body);
        shown.clear();
        const cJSON *tuner = nullptr;
        cJSON_ArrayForEach(tuner, cJSON_GetObjectItem(cJSON_GetObjectItem(inputs.get(), "data"), "portlist"))
        {
            const cJSON *c = nullptr;
            cJSON_ArrayForEach(c, cJSON_GetObjectItem(tuner, "channellist"))
            {
                const cJSON *level = cJSON_GetObjectItem(c, "rflevel");
                shown.push_back(cJSON_IsNumber(level) ? level->valueint : 999);
            }
        }
        if (shown.size() != levels.size()) return false;
        for (const auto &[p, level] : levels)
            if (shown[p] != level) return false;
        return true;
    };
    EXPECT_EQ(card.WaitFor(webLevels, kLimit, std::chrono::milliseconds(250)), systest::Wait::kFound) << body;
    ASSERT_EQ(shown.size(), levels.size()) << body;
    for (const auto &[p, level] : levels) EXPECT_EQ(shown[p], level) << "web rflevel of port " << p;

    // The back board asks for a scan; each input channel then lists the four
    // programs of its port's feed with their names.
    ASSERT_EQ(backboard::Peer_Send(chassis.peer, static_cast<u8>(kSlot), kCmdScanSlot, {}), 0u);
    // One request: a locked channel whose rate is not measured yet keeps it.
    std::string last;
    const auto scanned = [&] {
        const auto r = testcommon::HttpRaw(web, testcommon::PostText("/GetSubboardTSInfo.w", R"({"token":"t"})"),
                                           "127.0.0.1", self.c_str());
        last = r.body;
        const Json info = Parse(r.body);
        std::vector<std::vector<std::string>> names;
        const cJSON *p = nullptr;
        cJSON_ArrayForEach(p, cJSON_GetObjectItem(cJSON_GetObjectItem(info.get(), "data"), "portlist"))
        {
            const cJSON *c = nullptr;
            cJSON_ArrayForEach(c, cJSON_GetObjectItem(p, "channellist"))
            {
                names.emplace_back();
                const cJSON *prog = nullptr;
                cJSON_ArrayForEach(prog, cJSON_GetObjectItem(c, "programlist"))
                {
                    const cJSON *n = cJSON_GetObjectItem(prog, "servicename");
                    names.back().push_back(cJSON_IsString(n) ? n->valuestring : "");
                }
            }
        }
        if (names.size() != 4) return false;
        for (size_t k = 0; k < names.size(); ++k) {
            std::vector<std::string> want;
            for (const char *n : kNames) want.push_back("Port " + std::to_string(k) + " " + n);
            if (names[k] != want) return false;
        }
        return true;
    };
    EXPECT_EQ(card.WaitFor(scanned, kLimit, std::chrono::milliseconds(500)), systest::Wait::kFound)
        << last << tail();
}

}  // namespace

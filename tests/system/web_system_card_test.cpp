// Whole process, from a browser's side with curl: on the simulated DVB-C card
// a package uploaded through "Upgrade.w" is checked and installed, and
// "Reboot.w" tells the back board and leaves the reboot in the command
// journal, with the card still running.
#include "tools/backboard/peer.h"

#include "common/http_client.h"
#include "common/journal.h"
#include "system/browser.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"

#include <gtest/gtest.h>

#include <cJSON.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The slot goes into the card's profile and also fixes the address the browser calls: 11 + 3 gives
// 127.0.0.14.
constexpr unsigned kSlot = 3;
constexpr auto kLimit = std::chrono::seconds(90);
constexpr u16 kRebootNotice = 3842;

double Num(const cJSON *o, const char *key)
{
    // cJSON hands back null for a missing key and also for a null object, so a reply without
    // "data" can be passed straight in. It then yields -1e300, which equals none of the values
    // expected below, and the check fails instead of crashing.
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsNumber(v) ? v->valuedouble : -1e300;
}

// The whole argument list must match, so {script} finds only a run without arguments, and a longer
// command that merely contains "reboot" does not count.
bool Ran(const fs::path &journal, const std::vector<std::string> &argv)
{
    const auto all = testcommon::ReadArgvs(journal);
    return std::find(all.begin(), all.end(), argv) != all.end();
}

TEST(WebSystemCard, UploadedPackageInstallsAndRebootIsOnlyRecorded)
{
    systest::CardProcess card("web_system_card_test_");
    ASSERT_FALSE(card.root().empty());
    systest::WriteAllLevelsOn(card.root());
    systest::PeerChassis chassis(card, 31);
    ASSERT_TRUE(chassis.opened());
    const std::string net = chassis.net();
    const unsigned short web = testcommon::FreeLoopbackPort();
    // The stream is a temporary, closed at the end of this statement, so the profile is complete
    // on disk before Start launches the card.
    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": " << kSlot << ", \"board_value\": 0, \"port_count\": 2},\n"
                                  << " \"serial_tty\": \"" << chassis.serial.pty.follower << "\",\n"
                                  << " \"addresses\": {\"fallback_backboard\": \"" << net << "10\", "
                                  << "\"fallback_card_base\": \"" << net << "11\"},\n"
                                  << " \"web_port\": " << web << ", \"snmp_port\": " << testcommon::FreeLoopbackPort()
                                  << "}\n";
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started());
    const systest::Browser browser("127.0.0." + std::to_string(11 + kSlot), web);
    ASSERT_EQ(card.WaitFor([&] { return browser.Serving(); }, kLimit, std::chrono::milliseconds(200)),
              systest::Wait::kFound)
        << systest::ReadText(card.Output());
    // The log text is taken once, here, so failures further down print the log as it stood when
    // the page was first served.
    SCOPED_TRACE(card.DeviceLog());

    // A package whose archive would leave its folder is refused before anything runs.
    const std::string script = (card.root() / "var/upgrade/run.sh").string();
    systest::Json refused = browser.Upload("Upgrade.w", std::string(FIXTURES_DIR) + "/upgrade_dotdot.bin");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(Num(refused.get(), "code"), 18);
    // This has to come before the good upload, which puts the same script path into the same
    // journal.
    EXPECT_FALSE(Ran(card.Journal(), {script}));

    systest::Json upgraded = browser.Upload("Upgrade.w", std::string(FIXTURES_DIR) + "/upgrade_ok.bin");
    ASSERT_NE(upgraded, nullptr);
    ASSERT_EQ(Num(upgraded.get(), "code"), 0);
    EXPECT_EQ(Num(cJSON_GetObjectItem(upgraded.get(), "data"), "upgradedelay"), 5);
    // There is no wait here: the script's run must already be in the journal when the reply
    // arrives.
    EXPECT_TRUE(Ran(card.Journal(), {script}));

    systest::Json rebooted = browser.Post("Reboot.w", R"({"token": "t"})");
    ASSERT_NE(rebooted, nullptr);
    ASSERT_EQ(Num(rebooted.get(), "code"), 0);
    EXPECT_EQ(Num(cJSON_GetObjectItem(rebooted.get(), "data"), "delay"), 120);
    EXPECT_TRUE(Ran(card.Journal(), {"reboot"}));
    // The peer's list is read once, after the reply, so the notice must have reached the back
    // board by then.
    const auto received = backboard::Peer_Received(chassis.peer);
    EXPECT_TRUE(std::any_of(received.begin(), received.end(),
                            [](const backboard::Received_st &r) { return r.cmd == kRebootNotice; }));
    // Nothing was rebooted: the card still answers.
    EXPECT_TRUE(card.Alive());
    // A parsed reply is enough here; its code is not looked at.
    EXPECT_NE(browser.Post("Beat.w", ""), nullptr);
}

}  // namespace

// Whole process: the simulated DVB-S2 CI card brings up the module in CAM
// slot 0 and shows it; the module taken out through the simulated card's
// control file raises the removal alarm at the back-board peer, and put back
// it clears it. "CI_param.json" holds its defaults and "ci.config" its settings.
#include "system/card_process.h"
#include "system/peer_chassis.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = std::chrono::seconds(90);
constexpr auto kEvery = std::chrono::milliseconds(100);

// Replaced whole, as an operator's editor would.
void WriteControl(const fs::path &root, const std::string &text)
{
    const fs::path file = root / "var/sim/cam_control.json";
    fs::create_directories(file.parent_path());
    std::ofstream(file.string() + ".new") << text;
    fs::rename(file.string() + ".new", file);
}

TEST(CamCard, ModuleShownRemovedThroughTheControlFileAndReinserted)
{
    systest::CardProcess card("cam_card_test_");
    ASSERT_FALSE(card.root().empty());
    // The CI transport dumps of DEBUG would roll the device log over.
    testcommon::WriteText(card.root() / "ombrix_data/logSetting.json",
                          "{\"LogLevel\": {\"ERROR\": 1, \"WARNING\": 1, \"INFO\": 1, \"DEBUG\": 0}}\n");
    // CAM bit-rate settings 5 and 2, little-endian.
    testcommon::WriteText(card.root() / "ombrix_data/ci.config", std::string("\x05\0\0\0\x02\0\0\0", 8));
    systest::PeerChassis chassis(card, 14);
    ASSERT_TRUE(chassis.opened());
    const std::string net = chassis.net();
    const unsigned web = 23000 + (static_cast<unsigned>(getpid()) * 2 + 11) % 20000;
    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": 5, \"board_value\": 1, \"port_count\": 2},\n"
                                  << " \"serial_tty\": \"" << chassis.serial.pty.follower << "\",\n"
                                  << " \"addresses\": {\"fallback_backboard\": \"" << net << "10\", "
                                  << "\"fallback_card_base\": \"" << net << "11\"},\n"
                                  << " \"web_port\": " << web << ", \"snmp_port\": " << web + 1 << ",\n"
                                  << " \"cams\": [{\"slot\": 0}]}\n";
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;

    ASSERT_EQ(card.WaitForLog("CI MODULE(0) CA OK", kLimit, kEvery), systest::Wait::kFound);
    const std::string log = card.DeviceLog();
    EXPECT_NE(log.find("CI MODULE(0) INSERTED"), std::string::npos);
    EXPECT_NE(log.find("CI MODULE(0) NAME(SimCam Module)"), std::string::npos);
    // The module's journal: the host answered the sessions it asked for.
    const std::string journal = testcommon::ReadText(card.root() / "var/sim/cam.jsonl");
    for (const char *resource : {"00010041", "00020041", "00030041", "00240041"})
        EXPECT_NE(journal.find(std::string("\"layer\":\"spdu\",\"bytes\":\"920700") + resource), std::string::npos)
            << resource;

    auto reports = [&] {
        std::string all;
        for (const auto &r : backboard::Peer_Received(chassis.peer))
            if (r.cmd == QXALM_CMD_REPORT) all += std::string(r.payload.begin(), r.payload.end()) + "\n";
        return all;
    };
    WriteControl(card.root(), R"({"cams": [{"slot": 0, "inserted": false}]})");
    // The removal may fall in the middle of a transfer: the host then resets
    // the slot first and the stack, not configured yet, reports nothing; the
    // alarm comes either way.
    EXPECT_EQ(card.WaitFor([&] { return systest::AlarmReported(chassis.peer, ALARM_CAM_REMOVE, true, {}); }, kLimit,
                           kEvery),
              systest::Wait::kFound)
        << reports();

    const size_t raised = backboard::Peer_Received(chassis.peer).size();
    WriteControl(card.root(), R"({"cams": [{"slot": 0, "inserted": true}]})");
    EXPECT_EQ(card.WaitFor([&] { return systest::AlarmReported(chassis.peer, ALARM_CAM_REMOVE, false, {}, raised); },
                           kLimit,
                           kEvery),
              systest::Wait::kFound);
    // Brought up again: a second "CA OK" (the system log keeps every line,
    // the device log merges repeats).
    const fs::path systemLog = card.root() / systest::kSystemLog;
    EXPECT_EQ(card.WaitFor(
                  [&] {
                      const std::string l = testcommon::ReadText(systemLog);
                      const size_t first = l.find("CI MODULE(0) CA OK");
                      return first != std::string::npos && l.find("CI MODULE(0) CA OK", first + 1) != std::string::npos;
                  },
                  kLimit, kEvery),
              systest::Wait::kFound);

    cJSON *params = cJSON_Parse(testcommon::ReadText(card.root() / "ombrix_data/CI_param.json").c_str());
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(cJSON_GetArraySize(params), 20);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(params, "SearchTime")->valuedouble, 1000);
    cJSON_Delete(params);
    // Applied at start-up and written back unchanged.
    EXPECT_NE(card.DeviceLog().find("Load bitrate:5"), std::string::npos);
    EXPECT_EQ(testcommon::ReadText(card.root() / "ombrix_data/ci.config"), std::string("\x05\0\0\0\x02\0\0\0", 8));
}

}  // namespace

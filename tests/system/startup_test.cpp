// Whole-process start-up on the simulated card: one run per card-type set,
// checked from the device log and the command journal.
#include "system/card_process.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using systest::ReadText;

// The sequence traces each step at "DEBUG", which the test's log settings
// switch on; after the last one the start-up thread parks.
constexpr const char *kLastStep = "start-up step 34: park\n";
// The 4 s CI wait, the 30 one-second web polls and the 21 resource announces
// to a back board that is not there take most of this.
constexpr auto kStartupLimit = std::chrono::seconds(120);

constexpr const char *kEeprom =
    "01020B53494D2D44564253324349030A53494D303030303030330403312E3005022A000600FF";

struct CardCase {
    const char *label;
    unsigned boardValue;
    unsigned camCard;
    bool eeprom;
    const char *typeText;  // as the card-type detection logs it
    bool cam;              // no tuner, CAM scrambling mode
    bool ciHost;           // CI setup and the three CI threads
    bool dvbs2;            // BISS keys loaded and the BISS thread
    bool ciCard;           // output status monitor
    bool attenuator;       // RF-level regulator
};

void PrintTo(const CardCase &c, std::ostream *os) { *os << c.label; }

// One receiver process in a root folder of its own.
constexpr const char *kOrphans[] = {".oid.json.tmp.Ab12cD", ".qx_biss.config.tmp.x9Y8z7", ".tuner_c.config.tmp.000abc",
                                    ".ts.config.tmp.QwErTy"};

class CardRun {
public:
    explicit CardRun(const CardCase &card) : card_("startup_test_")
    {
        if (card_.root().empty()) return;
        WriteProfile(card);
        // What power cuts during writes leave beside the parameter files.
        fs::create_directories(card_.root() / "ombrix_data");
        for (const char *name : kOrphans) std::ofstream(card_.root() / "ombrix_data" / name) << "cut short";
        card_.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    }

    bool started() const { return card_.started(); }
    const fs::path &root() const { return card_.root(); }
    fs::path DeviceLog() const { return card_.DeviceLogPath(); }
    fs::path SystemLog() const { return root() / systest::kSystemLog; }
    fs::path Journal() const { return card_.Journal(); }

    // Polls the device log until the last step has run, the process has
    // ended, or the limit has passed.
    bool WaitForLastStep()
    {
        return card_.WaitForLog(kLastStep, kStartupLimit, std::chrono::milliseconds(200)) == systest::Wait::kFound;
    }

    bool Alive() { return card_.Alive(); }
    pid_t pid() const { return card_.pid(); }

    std::string Output() const { return ReadText(card_.Output()); }

private:
    void WriteProfile(const CardCase &card)
    {
        systest::WriteAllLevelsOn(root());
        std::ofstream out(card_.Profile());
        out << "{\n  \"card\": {\"slot\": 5, \"board_value\": " << card.boardValue
            << ", \"cam_card\": " << card.camCard << ", \"port_count\": 4, \"logic_version\": 65536},\n";
        if (card.eeprom) out << "  \"eeprom\": \"" << kEeprom << "\",\n";
        // Ports of their own, so that runs in parallel never meet once the
        // web server and the agent listen.
        const unsigned spread = static_cast<unsigned>(getpid()) * 2 + card.boardValue * 2 + card.camCard * 10;
        const unsigned web = 20000 + spread % 20000;
        out << "  \"web_port\": " << web << ",\n  \"snmp_port\": " << web + 1 << "\n}\n";
    }

    systest::CardProcess card_;
};

// First position of a text in the log, npos when absent.
class LogView {
public:
    explicit LogView(std::string text) : text_(std::move(text)) {}
    size_t Pos(const std::string &needle) const { return text_.find(needle); }
    bool Has(const std::string &needle) const { return Pos(needle) != std::string::npos; }
    const std::string &text() const { return text_; }

private:
    std::string text_;
};

std::string Step(int number, const std::string &name)
{
    return "start-up step " + std::to_string(number) + ": " + name + "\n";
}

// argv vectors of the journal, in order.
std::vector<std::vector<std::string>> ReadJournal(const fs::path &path)
{
    std::vector<std::vector<std::string>> commands;
    for (const std::string &line : testcommon::ReadLines(path)) {
        cJSON *root = cJSON_Parse(line.c_str());
        if (root == nullptr) {
            ADD_FAILURE() << "journal line is not JSON: " << line;
            continue;
        }
        EXPECT_NE(cJSON_GetObjectItemCaseSensitive(root, "time"), nullptr) << line;
        EXPECT_NE(cJSON_GetObjectItemCaseSensitive(root, "result"), nullptr) << line;
        std::vector<std::string> argv = testcommon::ArgvOf(root);
        EXPECT_FALSE(argv.empty()) << line;
        commands.push_back(std::move(argv));
        cJSON_Delete(root);
    }
    return commands;
}

bool JournalHas(const std::vector<std::vector<std::string>> &journal, const std::string &program)
{
    for (const auto &argv : journal) {
        if (!argv.empty() && fs::path(argv[0]).filename() == program) return true;
    }
    return false;
}

class StartupTest : public ::testing::TestWithParam<CardCase> {};

TEST_P(StartupTest, RunsTheStepsOfItsCardTypeAndParks)
{
    const CardCase &card = GetParam();
    CardRun run(card);
    ASSERT_TRUE(run.started()) << "cannot start " << RECEIVER_BIN;
    ASSERT_TRUE(run.WaitForLastStep()) << "the last start-up step did not run; output:\n"
                                       << run.Output() << "\ndevice log:\n"
                                       << ReadText(run.DeviceLog());
    // The start-up thread now only sleeps; the process must go on.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(run.Alive()) << run.Output();

    EXPECT_TRUE(fs::exists(run.DeviceLog()));
    EXPECT_TRUE(fs::exists(run.SystemLog()));
    for (const char *name : kOrphans) EXPECT_FALSE(fs::exists(run.root() / "ombrix_data" / name)) << name;

    const LogView log(ReadText(run.DeviceLog()));
    SCOPED_TRACE(log.text());

    EXPECT_TRUE(log.Has(card.typeText)) << "card type not detected as expected";

    // Every step of the start-up thread, with the card-type set it needs.
    struct StepRow {
        int number;
        const char *name;
        bool runs;
    };
    const bool all = true;
    const StepRow steps[] = {
        {1, "Iperf3SoftwareInit", all},
        {2, "log_Init", all},
        {3, "LEDRed_TaskMonitoring", all},
        {4, "compileInfo", all},
        {5, "i2c_OpenBus", all},
        {6, "I2CSW_Init_All", all},
        {7, "FPGA_Init", all},
        {8, "UartComm_init", all},
        {9, "Phy_init", all},
        {10, "Status_Init", all},
        {11, "IP_setMac", all},
        {12, "Tuner_checkType", all},
        {13, "Resource_Init", all},
        {14, "FTP_UpgradeProfileInit", all},
        {15, "Tuner_init", !card.cam},
        {16, "UartComm requests", all},
        {17, "FPGA_setIP0Filter", all},
        {18, "QXCI_Setup", card.ciHost},
        {19, "Resource_Print", all},
        {20, "wait", all},
        {21, "FPGA_Init_Scrambing", card.cam},
        {22, "TSIP_RestoreParam", all},
        {22, "SIP_Init", all},
        {22, "TSP_Init", all},
        {22, "TSIP_InitializeParameter", all},
        {22, "TSIP_InitializeIPBypassParameter", all},
        {23, "Status_MonitorInit", card.ciCard},
        {24, "qx_bissInitial", card.dvbs2},
        {24, "qx_bissSetBissBypass", !card.dvbs2},
        {25, "web_Start", all},
        {25, "snmp_start", all},
        {25, "IPServer_Start", all},
        {25, "TSP_ScanTSStart", all},
        {26, "QXBISS_TaskProcess", card.dvbs2},
        {27, "QXCI_TaskMonitoring", card.ciHost},
        {27, "QXCI_TaskProcess", card.ciHost},
        {27, "QXCI_TaskChangeCAT", card.ciHost},
        {28, "Tuner_process", !card.cam},
        {29, "Tuner_MonitorInputRFlevel", card.attenuator},
        {30, "TSP_RestoreTSMUXInfo", all},
        {31, "Web_WaitServerWorking", all},
        {32, "IPComm_SendResToBackBoard", all},
        {33, "TSIP_UniCastARPRequest_Start", all},
        {33, "SIP_SendSIServer", all},
        {33, "TSP_SourceMonitoring", all},
        {33, "Bitrate_TaskMonitoring", all},
        {33, "Bitrate_TaskResetFlag", all},
        {33, "LED_TaskMonitoring", all},
        {33, "Dameon_ConfigDDRRate", all},
        {34, "park", all},
    };
    size_t previous = 0;
    std::string previousName = "start";
    for (const auto &row : steps) {
        const std::string step = Step(row.number, row.name);
        const size_t at = log.Pos(step);
        if (!row.runs) {
            EXPECT_EQ(at, std::string::npos) << "step must be skipped: " << step;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << "missing step: " << step;
        EXPECT_GT(at, previous) << step << " ran before " << previousName;
        previous = at;
        previousName = step;
    }

    // The CI host's own line sits inside its step.
    EXPECT_EQ(log.Has("CI Setup\n"), card.ciHost);
    if (card.ciHost) {
        EXPECT_GT(log.Pos("CI Setup\n"), log.Pos(Step(18, "QXCI_Setup")));
        EXPECT_LT(log.Pos("CI Setup\n"), log.Pos(Step(19, "Resource_Print")));
    }
    // The SNMP agent's thread started within its step.
    const size_t snmpStarted = log.Pos("Snmp thread create successfully");
    ASSERT_NE(snmpStarted, std::string::npos);
    EXPECT_GT(snmpStarted, log.Pos(Step(25, "snmp_start")));
    EXPECT_LT(snmpStarted, log.Pos(Step(25, "IPServer_Start")));
    // The source monitor's thread started and was detached within its step.
    const size_t sourceMonitor = log.Pos("Source_Monitor thread create successfully");
    ASSERT_NE(sourceMonitor, std::string::npos);
    EXPECT_GT(sourceMonitor, log.Pos(Step(33, "TSP_SourceMonitoring")));
    EXPECT_GT(log.Pos("Source_Monitor thread detach successfully"), sourceMonitor);
    EXPECT_FALSE(log.Has("Source_Monitor thread create error"));
    EXPECT_FALSE(log.Has("Source_Monitor thread detach error"));
    // The output status monitor thread: DVB-S2 CI card only.
    EXPECT_EQ(log.Has("Status Monitor pthread create successfully"), card.ciCard);

    // A serial-link table without the time or address request: none of the
    // four requests, one line for them all.
    const std::string notInit = "UartComm_GetTime or UartComm_GetIpAddr is not init";
    const bool serialSkipped = log.Has(notInit);
    if (serialSkipped) {
        EXPECT_EQ(log.text().find(notInit, log.Pos(notInit) + 1), std::string::npos);
        EXPECT_GT(log.Pos(notInit), log.Pos(Step(16, "UartComm requests")));
        EXPECT_LT(log.Pos(notInit), log.Pos(Step(17, "FPGA_setIP0Filter")));
    }

    // What would have run on this machine is only journalled: the serial
    // link never answered, so the clock was not set.
    ASSERT_TRUE(fs::exists(run.Journal()));
    const auto journal = ReadJournal(run.Journal());
    if (serialSkipped) {
        EXPECT_FALSE(JournalHas(journal, "date")) << "the clock was set without a time request";
    }
    // The slot is read before the MAC is set: the fallback address ends in it.
    bool macSet = false;
    for (const auto &argv : journal) {
        if (argv.size() == 5 && argv[0] == "ifconfig" && argv[2] == "hw" && argv[3] == "ether") {
            macSet = true;
            EXPECT_EQ(argv[4].substr(argv[4].size() - 3), ":05") << argv[4];
        }
    }
    EXPECT_TRUE(macSet) << "no MAC address was set";
    EXPECT_FALSE(JournalHas(journal, "reboot"));

    // The process started is the card, exec'd in place with glibc's thread
    // caches off: its setting is the last of the tunables it started with.
    const std::string envText = ReadText(fs::path("/proc") / std::to_string(run.pid()) / "environ");
    std::string tunables;
    for (size_t at = 0; at < envText.size();) {
        const size_t end = std::min(envText.find('\0', at), envText.size());
        const std::string var = envText.substr(at, end - at);
        if (var.starts_with("GLIBC_TUNABLES=")) tunables = var.substr(15);
        at = end + 1;
    }
    EXPECT_TRUE(tunables == "glibc.malloc.tcache_count=0" || tunables.ends_with(":glibc.malloc.tcache_count=0"))
        << tunables << ": the card runs with glibc's thread caches";
    EXPECT_EQ(ReadText(fs::path("/proc") / std::to_string(run.pid()) / "comm"), "receiver\n");
}

INSTANTIATE_TEST_SUITE_P(
    CardTypes, StartupTest,
    ::testing::Values(
        CardCase{"cam", 0, 1, true, "type CAM[0x9]", true, true, false, false, false},
        CardCase{"dvbs2_ci", 1, 0, true, "type DVBS2[0x1]", false, true, true, true, true},
        CardCase{"dvbs2_fta", 2, 0, true, "type DVBS2FTA[0x3]", false, false, true, false, true},
        CardCase{"atsc_8vsb", 4, 0, false, "type 8VSB[0x5]", false, false, false, false, false}),
    [](const ::testing::TestParamInfo<CardCase> &info) { return std::string(info.param.label); });

}  // namespace

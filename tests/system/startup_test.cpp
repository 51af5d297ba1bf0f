// Whole-process start-up on the simulated card: one run per card-type set,
// checked from the device log and the command journal.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

// The last start-up step logs this line; after it the start-up thread parks.
constexpr const char *kLastStep = "Dameon_ConfigDDRRate is not available yet";
// The 4 s CI wait and the 30 one-second web polls take most of this.
constexpr auto kStartupLimit = std::chrono::seconds(55);

constexpr const char *kEeprom =
    "01020B53494D2D44564253324349030A53494D303030303030330403312E3005022A000600FF";

std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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
class CardRun {
public:
    explicit CardRun(const CardCase &card)
    {
        char pattern[] = "/tmp/startup_test_XXXXXX";
        const char *made = mkdtemp(pattern);
        if (made == nullptr) return;
        root_ = made;
        WriteProfile(card);
        Start();
    }

    ~CardRun()
    {
        Stop();
        if (!root_.empty()) {
            std::error_code ec;
            fs::remove_all(root_, ec);
        }
    }

    bool started() const { return pid_ > 0; }
    const fs::path &root() const { return root_; }
    fs::path DeviceLog() const { return root_ / "ombrix_data/log/device.log"; }
    fs::path SystemLog() const { return root_ / "ombrix_data/log/receiver.log"; }
    fs::path Journal() const { return root_ / "var/sim/commands.jsonl"; }

    // Polls the device log until the last step has run, the process has
    // ended, or the limit has passed.
    bool WaitForLastStep()
    {
        const auto end = std::chrono::steady_clock::now() + kStartupLimit;
        while (std::chrono::steady_clock::now() < end) {
            if (ReadFile(DeviceLog()).find(kLastStep) != std::string::npos) return true;
            if (!Alive()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    bool Alive()
    {
        if (pid_ <= 0) return false;
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            return false;
        }
        return r == 0;
    }

    std::string Output() const { return ReadFile(root_ / "receiver.out"); }

private:
    void WriteProfile(const CardCase &card)
    {
        std::ofstream out(root_ / "profile.json");
        out << "{\n  \"card\": {\"slot\": 5, \"board_value\": " << card.boardValue
            << ", \"cam_card\": " << card.camCard << ", \"port_count\": 4, \"logic_version\": 65536},\n";
        if (card.eeprom) out << "  \"eeprom\": \"" << kEeprom << "\",\n";
        out << "  \"web_port\": 8080,\n  \"snmp_port\": 1161\n}\n";
    }

    void Start()
    {
        std::vector<std::string> env;
        for (char **e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "RECEIVER_ROOT=", 14) == 0 || std::strncmp(*e, "RECEIVER_SIM=", 13) == 0) continue;
            env.emplace_back(*e);
        }
        env.push_back("RECEIVER_ROOT=" + root_.string());
        env.push_back("RECEIVER_SIM=" + (root_ / "profile.json").string());
        std::vector<char *> envp;
        for (auto &e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        const std::string outPath = (root_ / "receiver.out").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::string bin = RECEIVER_BIN;
        char *argv[] = {bin.data(), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv, envp.data()) == 0) pid_ = pid;
        posix_spawn_file_actions_destroy(&actions);
    }

    void Stop()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    fs::path root_;
    pid_t pid_ = -1;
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

std::string NotAvailable(const std::string &name) { return name + " is not available yet"; }

// argv vectors of the journal, in order.
std::vector<std::vector<std::string>> ReadJournal(const fs::path &path)
{
    std::vector<std::vector<std::string>> commands;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        cJSON *root = cJSON_Parse(line.c_str());
        if (root == nullptr) {
            ADD_FAILURE() << "journal line is not JSON: " << line;
            continue;
        }
        EXPECT_NE(cJSON_GetObjectItemCaseSensitive(root, "time"), nullptr) << line;
        EXPECT_NE(cJSON_GetObjectItemCaseSensitive(root, "result"), nullptr) << line;
        std::vector<std::string> argv;
        const cJSON *args = cJSON_GetObjectItemCaseSensitive(root, "argv");
        const cJSON *arg = nullptr;
        cJSON_ArrayForEach(arg, args)
        {
            if (cJSON_IsString(arg)) argv.emplace_back(arg->valuestring);
        }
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
                                       << ReadFile(run.DeviceLog());
    // The start-up thread now only sleeps; the process must go on.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(run.Alive()) << run.Output();

    EXPECT_TRUE(fs::exists(run.DeviceLog()));
    EXPECT_TRUE(fs::exists(run.SystemLog()));

    const LogView log(ReadFile(run.DeviceLog()));
    SCOPED_TRACE(log.text());

    EXPECT_TRUE(log.Has(card.typeText)) << "card type not detected as expected";

    // Steps every card runs, in their order (threads log on their own, so
    // only steps of the start-up thread are ordered here).
    const std::vector<std::string> common = {
        NotAvailable("LEDRed_TaskMonitoring"),
        "Build:",
        NotAvailable("UartComm_GetUartComm"),
        "UartComm_init is not init",
        "Tuner_checkType",
        NotAvailable("Resource_Init"),
        NotAvailable("FTP_UpgradeProfileInit"),
        "UartComm_GetTime or UartComm_GetIpAddr is not init",
        NotAvailable("Resource_Print"),
        NotAvailable("TSIP_RestoreParam"),
        NotAvailable("SIP_Init"),
        NotAvailable("TSP_Init"),
        NotAvailable("TSIP_InitializeParameter"),
        NotAvailable("TSIP_InitializeIPBypassParameter"),
        NotAvailable("web_Start"),
        "Snmp thread create successfully",
        NotAvailable("IPServer_Start"),
        NotAvailable("TSP_ScanTSStart"),
        NotAvailable("TSP_RestoreTSMUXInfo"),
        NotAvailable("Web_WaitServerWorking"),
        NotAvailable("IPComm_SendResToBackBoard"),
        NotAvailable("TSIP_UniCastARPRequest_Start"),
        NotAvailable("SIP_SendSIServer"),
        NotAvailable("TSP_SourceMonitoring"),
        NotAvailable("Bitrate_TaskMonitoring"),
        NotAvailable("Bitrate_TaskResetFlag"),
        NotAvailable("LED_TaskMonitoring"),
        NotAvailable("Dameon_ConfigDDRRate"),
    };
    size_t previous = 0;
    std::string previousName = "start";
    for (const auto &step : common) {
        const size_t at = log.Pos(step);
        ASSERT_NE(at, std::string::npos) << "missing step: " << step;
        EXPECT_GT(at, previous) << step << " logged before " << previousName;
        previous = at;
        previousName = step;
    }
    // The serial requests are skipped as a whole: one line for the four.
    EXPECT_EQ(log.text().find("UartComm_GetTime or UartComm_GetIpAddr is not init",
                              log.Pos("UartComm_GetTime or UartComm_GetIpAddr is not init") + 1),
              std::string::npos);

    const size_t resourceInit = log.Pos(NotAvailable("Resource_Init"));
    const size_t resourcePrint = log.Pos(NotAvailable("Resource_Print"));
    const size_t tsipRestore = log.Pos(NotAvailable("TSIP_RestoreParam"));
    const size_t scanStart = log.Pos(NotAvailable("TSP_ScanTSStart"));
    const size_t snmpStarted = log.Pos("Snmp thread create successfully");
    const size_t muxRestore = log.Pos(NotAvailable("TSP_RestoreTSMUXInfo"));

    // Tuner bring-up between the resource record and the serial requests.
    EXPECT_EQ(log.Has(NotAvailable("Tuner_I2cSemInit")), !card.cam);
    EXPECT_EQ(log.Has(NotAvailable("Tuner_init")), !card.cam);
    if (!card.cam) {
        EXPECT_GT(log.Pos(NotAvailable("Tuner_I2cSemInit")), resourceInit);
        EXPECT_GT(log.Pos(NotAvailable("Tuner_init")), log.Pos(NotAvailable("Tuner_I2cSemInit")));
        EXPECT_LT(log.Pos(NotAvailable("Tuner_init")), resourcePrint);
    }
    EXPECT_EQ(log.Has(NotAvailable("Tuner_process")), !card.cam);

    // The CI host: set up before the resource record is printed, threads after the scan start.
    EXPECT_EQ(log.Has("CI Setup"), card.ciHost);
    EXPECT_EQ(log.Has(NotAvailable("QXCI_Setup")), card.ciHost);
    if (card.ciHost) {
        EXPECT_LT(log.Pos("CI Setup"), log.Pos(NotAvailable("QXCI_Setup")));
        EXPECT_LT(log.Pos(NotAvailable("QXCI_Setup")), resourcePrint);
    }
    for (const char *thread : {"QXCI_TaskMonitoring", "QXCI_TaskProcess", "QXCI_TaskChangeCAT"}) {
        EXPECT_EQ(log.Has(NotAvailable(thread)), card.ciHost) << thread;
        if (card.ciHost) EXPECT_GT(log.Pos(NotAvailable(thread)), scanStart) << thread;
    }

    // CAM scrambling mode after the wait and before the TS-over-IP restore.
    EXPECT_EQ(log.Has(NotAvailable("QXCI_SetTSBypass2CAMFlag")), card.cam);
    if (card.cam) {
        EXPECT_GT(log.Pos(NotAvailable("QXCI_SetTSBypass2CAMFlag")), resourcePrint);
        EXPECT_LT(log.Pos(NotAvailable("QXCI_SetTSBypass2CAMFlag")), tsipRestore);
    }

    // BISS: keys on DVB-S2 cards, switched off elsewhere.
    EXPECT_EQ(log.Has(NotAvailable("qx_bissInitial")), card.dvbs2);
    EXPECT_EQ(log.Has(NotAvailable("qx_bissSetBissBypass")), !card.dvbs2);
    EXPECT_EQ(log.Has(NotAvailable("QXBISS_TaskProcess")), card.dvbs2);
    const size_t biss = log.Pos(NotAvailable(card.dvbs2 ? "qx_bissInitial" : "qx_bissSetBissBypass"));
    EXPECT_GT(biss, log.Pos(NotAvailable("TSIP_InitializeIPBypassParameter")));
    EXPECT_LT(biss, log.Pos(NotAvailable("web_Start")));
    if (card.dvbs2) EXPECT_GT(log.Pos(NotAvailable("QXBISS_TaskProcess")), scanStart);

    // The RF-level regulator, between the tuner monitor and the mux restore.
    EXPECT_EQ(log.Has(NotAvailable("Tuner_MonitorInputRFlevel")), card.attenuator);
    if (card.attenuator) {
        EXPECT_GT(log.Pos(NotAvailable("Tuner_MonitorInputRFlevel")), scanStart);
        EXPECT_LT(log.Pos(NotAvailable("Tuner_MonitorInputRFlevel")), muxRestore);
    }
    EXPECT_LT(snmpStarted, scanStart);

    // The output status monitor: DVB-S2 CI card only, after the TS-over-IP set-up.
    const std::string monitor = "Status Monitor pthread create successfully";
    EXPECT_EQ(log.Has(monitor), card.ciCard);
    if (card.ciCard) {
        EXPECT_GT(log.Pos(monitor), log.Pos(NotAvailable("TSIP_InitializeIPBypassParameter")));
        EXPECT_LT(log.Pos(monitor), biss);
    }

    // What would have run on this machine is only journalled: the serial
    // link never answered, so the clock was not set.
    ASSERT_TRUE(fs::exists(run.Journal()));
    const auto journal = ReadJournal(run.Journal());
    EXPECT_FALSE(JournalHas(journal, "date")) << "the clock must not be set without the serial link";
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

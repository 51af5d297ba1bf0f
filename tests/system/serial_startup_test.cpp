// Whole-process start-up over the serial link: the card asks the back-board
// peer (in this test process, on a pseudo-terminal) for its time, slot map,
// chassis model and addresses; without a peer it falls back and goes on.
#include "tools/backboard/serial_peer.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSlot = 5;
constexpr const char *kAfterFilter = "start-up step 18: QXCI_Setup\n";  // the DVB-S2 CI card sets up its CI next
constexpr auto kLimit = std::chrono::seconds(60);

std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::vector<std::string>> ReadJournal(const fs::path &path)
{
    std::vector<std::vector<std::string>> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        cJSON *root = cJSON_Parse(line.c_str());
        std::vector<std::string> argv;
        const cJSON *arg = nullptr;
        cJSON_ArrayForEach(arg, cJSON_GetObjectItemCaseSensitive(root, "argv"))
        {
            if (cJSON_IsString(arg)) argv.emplace_back(arg->valuestring);
        }
        out.push_back(argv);
        cJSON_Delete(root);
    }
    return out;
}

bool Has(const std::vector<std::vector<std::string>> &journal, const std::vector<std::string> &argv)
{
    for (const auto &a : journal) {
        if (a == argv) return true;
    }
    return false;
}

// One card process in a root folder of its own, stopped at the end.
class SerialCard {
public:
    explicit SerialCard(const std::string &tty)
    {
        char pattern[] = "/tmp/serial_startup_test_XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        root_ = pattern;
        fs::create_directories(root_ / "ombrix_data");
        std::ofstream(root_ / "ombrix_data/logSetting.json")
            << "{\"LogLevel\": {\"ERROR\": 1, \"WARNING\": 1, \"INFO\": 1, \"DEBUG\": 1}}\n";
        const unsigned web = 20000 + (static_cast<unsigned>(getpid()) * 2 + (tty.empty() ? 0 : 7)) % 20000;
        std::ofstream profile(root_ / "profile.json");
        profile << "{\"card\": {\"slot\": " << kSlot << ", \"board_value\": 1, \"port_count\": 4},\n"
                << " \"addresses\": {\"fallback_backboard\": \"127.0.1.10\", \"fallback_card_base\": \"127.0.1.11\"},\n"
                << " \"web_port\": " << web << ", \"snmp_port\": " << web + 1;
        if (!tty.empty()) profile << ",\n \"serial_tty\": \"" << tty << "\"";
        profile << "}\n";
        profile.close();
        Start();
    }

    ~SerialCard()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }

    bool started() const { return pid_ > 0; }
    std::string DeviceLog() const { return ReadFile(root_ / "ombrix_data/log/device.log"); }
    fs::path Journal() const { return root_ / "var/sim/commands.jsonl"; }
    std::string Output() const { return ReadFile(root_ / "receiver.out"); }

    bool WaitFor(const std::string &text)
    {
        const auto end = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < end) {
            if (DeviceLog().find(text) != std::string::npos) return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

private:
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
        const std::string out = (root_ / "receiver.out").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::string bin = RECEIVER_BIN;
        char *argv[] = {bin.data(), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv, envp.data()) == 0) pid_ = pid;
        posix_spawn_file_actions_destroy(&actions);
    }

    fs::path root_;
    pid_t pid_ = -1;
};

TEST(SerialStartup, TakesTimeSlotMapModelAndAddressesFromThePeer)
{
    backboard::SerialPeer_st peer;
    ASSERT_EQ(backboard::SerialPeer_Open(peer), 0u);
    peer.config.time = 1593835520;
    peer.config.isRdk400 = 1;
    std::thread serve([&peer] { backboard::SerialPeer_ServeLoop(peer); });
    struct Stop {
        backboard::SerialPeer_st &p;
        std::thread &t;
        ~Stop()
        {
            p.stop = true;
            t.join();
            backboard::SerialPeer_Close(p);
        }
    } stop{peer, serve};

    SerialCard card(peer.pty.follower);
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;
    ASSERT_TRUE(card.WaitFor(kAfterFilter)) << card.Output() << "\n" << card.DeviceLog();
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log);

    // The four requests in order, the addresses acknowledged, all from slot 5.
    const auto requests = backboard::SerialPeer_Requests(peer);
    std::vector<u8> commands;
    for (const auto &r : requests) {
        commands.push_back(r.cmd);
        EXPECT_EQ(r.slot, kSlot);
    }
    EXPECT_EQ(commands, (std::vector<u8>{UARTCOMM_GET_TIME, UARTCOMM_GET_SLOTMAP, UARTCOMM_GET_RESOURCE,
                                         UARTCOMM_REQUEST_IP, UARTCOMM_IP_ACK}));

    // The clock command, as the card's local time gives it.
    char when[64];
    const time_t t = 1593835520;
    tm local{};
    localtime_r(&t, &local);
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    const auto journal = ReadJournal(card.Journal());
    EXPECT_TRUE(Has(journal, {"date", "-s", when}));
    // The slot map and the chassis model held.
    EXPECT_NE(log.find("GetSlotMap 0x0a 0x09 0x08 0x0c 0x0d 0x0b 0x0e 0x00"), std::string::npos);
    EXPECT_NE(log.find("GetUartResource isRdk400[1]"), std::string::npos);
    // The card's loopback address on the interface and in the FPGA filter
    // (the same call) before the filter step reloads it from the record.
    EXPECT_TRUE(Has(journal, {"ifconfig", "eth0", "127.0.0.16", "netmask", "255.255.255.0"}));
    const size_t self = log.find("self ip: 127.0.0.16");
    ASSERT_NE(self, std::string::npos);
    EXPECT_LT(self, log.find("start-up step 17: FPGA_setIP0Filter"));
    EXPECT_EQ(log.find("Uart Comm Error"), std::string::npos);
}

TEST(SerialStartup, WithoutThePeerFallsBackAndGoesOn)
{
    SerialCard card("");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;
    ASSERT_TRUE(card.WaitFor(kAfterFilter)) << card.Output() << "\n" << card.DeviceLog();
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log);
    EXPECT_NE(log.find("get time failed"), std::string::npos);
    EXPECT_NE(log.find("Uart Comm Error"), std::string::npos);
    const auto journal = ReadJournal(card.Journal());
    for (const auto &argv : journal) EXPECT_NE(argv.at(0), "date") << "the clock was set without a time";
    EXPECT_TRUE(Has(journal, {"ifconfig", "eth0", "127.0.1.16", "netmask", "255.255.255.0"}));
}

}  // namespace

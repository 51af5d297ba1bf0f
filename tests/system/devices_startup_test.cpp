// Whole-process run on the simulated card: the device steps of the start-up
// (I2C buses, bit-banged buses, PHY, slot, MAC address) checked from the
// journals the simulated card leaves under its root folder, and no device of
// this machine held open by the process.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

constexpr auto kStepLimit = std::chrono::seconds(40);

std::vector<cJSON *> ReadJournal(const fs::path &path)
{
    std::vector<cJSON *> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (cJSON *item = cJSON_Parse(line.c_str())) {
            out.push_back(item);
        }
    }
    return out;
}

void Free(std::vector<cJSON *> &items)
{
    for (cJSON *item : items) {
        cJSON_Delete(item);
    }
    items.clear();
}

std::vector<std::string> Argv(const cJSON *entry)
{
    std::vector<std::string> words;
    const cJSON *word = nullptr;
    cJSON_ArrayForEach(word, cJSON_GetObjectItemCaseSensitive(entry, "argv"))
    {
        if (cJSON_IsString(word)) {
            words.emplace_back(word->valuestring);
        }
    }
    return words;
}

class DevicesStartup : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/devices_startup_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        std::ofstream(root_ / "profile.json")
            << R"({"card": {"slot": 7, "board_value": 1, "port_count": 4}, "phy_id": "0x01410DD1"})";
        fs::create_directories(root_ / "ombrix_app/app");
        std::ofstream(root_ / "ombrix_app/app/phyconfig.json")
            << R"({"PhyConfig": {"88E1510": [{"phyAddr": 0, "addr": 22, "mask": "0000", "value": "0003"},
                                             {"phyAddr": 0, "addr": 16, "mask": "FF00", "value": "0044"}]}})";
        Start();
    }

    void TearDown() override
    {
        Stop();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    void Start()
    {
        std::vector<std::string> env;
        for (char **e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "RECEIVER_ROOT=", 14) != 0 && std::strncmp(*e, "RECEIVER_SIM=", 13) != 0) {
                env.emplace_back(*e);
            }
        }
        env.push_back("RECEIVER_ROOT=" + root_.string());
        env.push_back("RECEIVER_SIM=" + (root_ / "profile.json").string());
        std::vector<char *> envp;
        for (std::string &s : env) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);
        std::string out = (root_ / "receiver.out").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::string bin = RECEIVER_BIN;
        char *argv[] = {bin.data(), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv, envp.data()) == 0) {
            pid_ = pid;
        }
        posix_spawn_file_actions_destroy(&actions);
    }

    void Stop()
    {
        if (pid_ <= 0) {
            return;
        }
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // Waits (bounded) until the runner recorded "ifconfig eth0 up", the end of the MAC step.
    bool WaitForMacStep()
    {
        auto deadline = std::chrono::steady_clock::now() + kStepLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            std::vector<cJSON *> cmds = ReadJournal(root_ / "var/sim/commands.jsonl");
            bool up = false;
            for (cJSON *c : cmds) {
                up = up || Argv(c) == std::vector<std::string>{"ifconfig", "eth0", "up"};
            }
            Free(cmds);
            if (up) {
                return true;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    fs::path root_;
    pid_t pid_ = -1;
};

TEST_F(DevicesStartup, DeviceStepsOnTheSimulatedCard)
{
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(WaitForMacStep()) << "no MAC step; output in " << root_ / "receiver.out";

    // Only the root folder's files, the log and ordinary descriptors: no device of this machine.
    for (const fs::directory_entry &fd : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd")) {
        std::error_code ec;
        std::string target = fs::read_symlink(fd.path(), ec).string();
        if (ec) {
            continue;
        }
        bool device = target.rfind("/dev/", 0) == 0 && target != "/dev/null" && target != "/dev/urandom";
        EXPECT_FALSE(device) << target;
        EXPECT_NE(target.rfind("/sys/", 0), 0u) << target;
    }

    // Steps 5 and 6: buses 0 and 1 opened in that order; the bit-banged buses' pins exported.
    std::vector<cJSON *> i2c = ReadJournal(root_ / "var/sim/i2c.jsonl");
    std::vector<int> opened;
    for (cJSON *e : i2c) {
        const cJSON *event = cJSON_GetObjectItemCaseSensitive(e, "event");
        if (cJSON_IsString(event) && std::string(event->valuestring) == "open") {
            opened.push_back(cJSON_GetObjectItemCaseSensitive(e, "bus")->valueint);
        }
    }
    Free(i2c);
    EXPECT_EQ(opened, (std::vector<int>{0, 1}));
    for (int gpio : {968, 969, 970, 971}) {
        EXPECT_TRUE(fs::exists(root_ / ("sys/class/gpio/gpio" + std::to_string(gpio)) / "direction")) << gpio;
    }

    // Step 9: identification, then the settings file on the selected page.
    std::vector<cJSON *> mdio = ReadJournal(root_ / "var/sim/mdio.jsonl");
    ASSERT_GE(mdio.size(), 2u);
    auto field = [](const cJSON *e, const char *key) { return cJSON_GetObjectItemCaseSensitive(e, key)->valueint; };
    EXPECT_EQ(field(mdio[0], "reg"), 2);
    EXPECT_EQ(field(mdio[1], "reg"), 3);
    bool configured = false;
    for (cJSON *e : mdio) {
        const cJSON *op = cJSON_GetObjectItemCaseSensitive(e, "op");
        if (std::string(op->valuestring) == "write" && field(e, "reg") == 16) {
            configured = field(e, "page") == 3 && (field(e, "value") & 0xFF) == 0x44;
        }
    }
    Free(mdio);
    EXPECT_TRUE(configured);

    // Steps 10 and 11: the slot from the FPGA, the fallback MAC address of slot 7.
    std::vector<cJSON *> cmds = ReadJournal(root_ / "var/sim/commands.jsonl");
    std::vector<std::vector<std::string>> ifconfig;
    for (cJSON *c : cmds) {
        std::vector<std::string> argv = Argv(c);
        if (!argv.empty() && argv[0] == "ifconfig") {
            ifconfig.push_back(argv);
        }
    }
    Free(cmds);
    ASSERT_GE(ifconfig.size(), 3u);
    EXPECT_EQ(ifconfig[0], (std::vector<std::string>{"ifconfig", "eth0", "down"}));
    ASSERT_EQ(ifconfig[1].size(), 5u);
    EXPECT_EQ(ifconfig[1][3], "ether");
    EXPECT_EQ(ifconfig[1][4].substr(8), ":ff:ff:07");
    EXPECT_EQ(ifconfig[2], (std::vector<std::string>{"ifconfig", "eth0", "up"}));
}

}  // namespace

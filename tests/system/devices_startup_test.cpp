// Whole-process run on the simulated card: the device steps of the start-up
// (I2C buses, bit-banged buses, PHY, slot, MAC address) checked from the
// journals the simulated card leaves under its root folder, and no device of
// this machine held open by the process.
#include "system/card_process.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr auto kStepLimit = std::chrono::seconds(40);

std::vector<cJSON *> ReadJournal(const fs::path &path)
{
    std::vector<cJSON *> out;
    for (const std::string &line : testcommon::ReadLines(path)) {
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

std::vector<std::string> Argv(const cJSON *entry) { return testcommon::ArgvOf(entry); }

class DevicesStartup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(card_.root().empty());
        root_ = card_.root();
        std::ofstream(card_.Profile())
            << R"({"card": {"slot": 7, "board_value": 1, "port_count": 4}, "phy_id": "0x01410DD1"})";
        fs::create_directories(root_ / "ombrix_app/app");
        std::ofstream(root_ / "ombrix_app/app/phyconfig.json")
            << R"({"PhyConfig": {"88E1510": [{"phyAddr": 0, "addr": 22, "mask": "0000", "value": "0003"},
                                             {"phyAddr": 0, "addr": 16, "mask": "FF00", "value": "0044"}]}})";
        card_.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
        pid_ = card_.pid();
    }

    void TearDown() override { card_.Stop(); }

    // Waits (bounded) until the runner recorded "ifconfig eth0 up", the end of the MAC step.
    bool WaitForMacStep()
    {
        auto up = [&] {
            std::vector<cJSON *> cmds = ReadJournal(card_.Journal());
            bool found = false;
            for (cJSON *c : cmds) {
                found = found || Argv(c) == std::vector<std::string>{"ifconfig", "eth0", "up"};
            }
            Free(cmds);
            return found;
        };
        return card_.WaitFor(up, kStepLimit, std::chrono::milliseconds(100)) == systest::Wait::kFound;
    }

    systest::CardProcess card_{"devices_startup_"};
    fs::path root_;
    pid_t pid_ = -1;  // as started; the test reads the process's descriptors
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
    // Those two ports only: no third one is looked up or reported missing.
    const std::string log = card_.DeviceLog();
    EXPECT_EQ(log.find("i2c_OpenBus is not init"), std::string::npos);
    EXPECT_EQ(log.find("Params Error, port = "), std::string::npos);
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

// The simulated card's device backends: Sim_Start installs every one, and
// selecting the card platform afterwards puts every card form back.
#include "common/files.h"
#include "common/platform_select.h"
#include "common/sim_card.h"
#include "core/cmd.h"
#include "core/platform.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "devices/gpio.h"
#include "devices/i2c.h"
#include "devices/netif.h"
#include "devices/packetsock.h"
#include "devices/phy.h"
#include "devices/uart.h"
#include "sim/arp_sim.h"
#include "sim/profile.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr const char *kProfile = R"({
  "card": {"slot": 6, "board_value": 1, "port_count": 4},
  "addresses": {"fallback_backboard": "127.0.1.10", "fallback_card_base": "127.0.1.11"},
  "serial_tty": "/dev/pts/42",
  "scanner_table_parser": true,
  "commands": {"fw_printenv": {"result": 7, "output": "bootcount=3\n"}}
})";

class BackendsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = testcommon::MakeProcessRoot("backends_test");
        testcommon::WriteText(root_ / "profile.json", kProfile);
        // The image setting of the card would decide the table-parser answer.
        if (const char *setting = std::getenv("RECEIVER_TABLE_PARSER")) saved_ = setting;
        unsetenv("RECEIVER_TABLE_PARSER");
        // As the receiver's main: the selection, then the simulated card's start.
        Platform_SetSim((root_ / "profile.json").string());
        ASSERT_EQ(Sim_Start(), 0u);
    }

    void TearDown() override
    {
        if (saved_) setenv("RECEIVER_TABLE_PARSER", saved_->c_str(), 1);
        testcommon::SelectPlatform("");
        SimProfile_LoadDefaults();
    }

    fs::path root_;
    std::optional<std::string> saved_;
};

TEST_F(BackendsTest, SimulatedCardStartInstallsEveryBackend)
{
    // Register window: the simulated file, its slot preset from the profile.
    ASSERT_EQ(FPGA_REG_Map(), 0u);
    EXPECT_EQ(REG_GetRegParams()->base, nullptr);
    u32 slot = 0;
    EXPECT_EQ(FPGA_REG_Read(16, &slot), 0u);
    EXPECT_EQ(slot, 6u);
    EXPECT_TRUE(FPGA_HasTableParserImage());

    // I2C: a bus of the model opens; this machine has none to open.
    const s32 handle = i2c_OpenDevice(1);
    EXPECT_GE(handle, 0);
    i2c_CloseDevice(handle);
    I2cParams_st *bus = i2c_InitParams(1);
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->i2c_OpenBus(bus), 0);
    EXPECT_EQ(bus->i2c_CloseBus(bus), 0);

    // GPIO: the model makes the pin folder on export.
    GpioParams_st pin{};
    GPIO_InitGpioParams(&pin, 19);
    EXPECT_EQ(GPIO_SetGpio(&pin, 1), GPIO_OK);
    EXPECT_TRUE(fs::is_directory(root_ / "sys/class/gpio/gpio925"));

    // PHY: the controller model, no /dev/mem.
    PhyParams_st *phy = Phy_GetPhyParams();
    phy->fd = -1;
    EXPECT_EQ(Phy_Map(phy), 0u);
    EXPECT_EQ(phy->fd, -1);

    // Serial line, fallback addresses, ARP interface: the profile's.
    UartParams_st *port = uart_GetUart1Params();
    ASSERT_LT(port->fd, 0);
    ASSERT_NE(port->device, nullptr);
    EXPECT_STREQ(port->device, "/dev/pts/42");
    u32 backboard = 0, cardBase = 0;
    IPconfig_GetFallbackAddresses(&backboard, &cardBase);
    EXPECT_EQ(backboard, 0x7F00010Au);
    EXPECT_EQ(cardBase, 0x7F00010Bu);
    u8 mac[6] = {};
    u8 ip[4] = {};
    EXPECT_EQ(PacketSock_GetOps()->GetIfi("eth0", mac, sizeof mac, ip, sizeof ip), 1);
    EXPECT_EQ(ip[0], 127);

    // Command runner: the profile's result for a recorded command.
    std::string output;
    EXPECT_EQ(Cmd_Run({"/usr/sbin/fw_printenv", "bootcount"}, 1000, &output), 7);
    EXPECT_EQ(output, "bootcount=3\n");
}

TEST_F(BackendsTest, CardPlatformPutsTheCardFormsBack)
{
    testcommon::SelectPlatform("");

    // The card's window and PHY are never mapped off the card's own root.
    RegParams_st *reg = REG_GetRegParams();
    reg->mapped = 0;
    EXPECT_EQ(FPGA_REG_Map(), 2u);
    EXPECT_EQ(reg->mapped, 0);
    PhyParams_st *phy = Phy_GetPhyParams();
    phy->fd = -1;
    EXPECT_EQ(Phy_Map(phy), 2u);
    // The profile says table parser; the card's own setting is unset.
    EXPECT_FALSE(FPGA_HasTableParserImage());

    // GPIO: the card writes the export request and waits for a kernel that
    // is not there.
    GpioParams_st pin{};
    GPIO_InitGpioParams(&pin, 19);
    EXPECT_EQ(GPIO_SetGpio(&pin, 1), GPIO_ERR_EXPORT);
    EXPECT_EQ(testcommon::ReadText(root_ / "sys/class/gpio/export"), "925");
    EXPECT_FALSE(fs::exists(root_ / "sys/class/gpio/gpio925"));

    UartParams_st *port = uart_GetUart1Params();
    ASSERT_LT(port->fd, 0);
    ASSERT_NE(port->device, nullptr);
    EXPECT_STREQ(port->device, "/dev/ttyPS1");
    EXPECT_NE(PacketSock_GetOps()->GetIfi, &SimArp_GetIfi);
    // The card's defaults stay as the caller gave them.
    u32 backboard = 0x0A000001, cardBase = 0x0A000002;
    IPconfig_GetFallbackAddresses(&backboard, &cardBase);
    EXPECT_EQ(backboard, 0x0A000001u);
    EXPECT_EQ(cardBase, 0x0A000002u);
}

}  // namespace

#include "devices/netif.h"

#include "devices/eeprom.h"
#include "devices/fpga_reg.h"
#include "devices/phy.h"
#include "devices_fixture.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"

#include <array>
#include <string>
#include <vector>

namespace {

using devtest::RecordedCommands;
using devtest::WriteFile;
using Argv = std::vector<std::string>;

int g_inits = 0;
u32 CountInit(PhyParams_st *) { return ++g_inits, 0; }

class NetifTest : public devtest::PlatformCard {
protected:
    void SetUp() override
    {
        devtest::PlatformCard::SetUp();
        FPGA_REG_Map();
        u8 prefix[3] = {0x02, 0x4F, 0x4D};
        BMN_SetMacPrefix(prefix);
        Phy_GetPhyParams()->chipKind = PHY_KIND_YT8521;  // no link wait
    }
    void TearDown() override
    {
        Phy_GetPhyParams()->chipKind = PHY_KIND_NONE;
        devtest::PlatformCard::TearDown();
    }
    void StoreEepromMac(const std::array<u8, 6> &mac)
    {
        std::string image(EEPROM_SIZE, '\xFF');
        image.replace(506, 6, reinterpret_cast<const char *>(mac.data()), 6);
        WriteFile(root_ / "sys/devices/soc0/amba/e0005000.i2c/i2c-1/1-0050/eeprom", image);
    }
};

TEST_F(NetifTest, UsableMacAddresses)
{
    struct Case {
        std::array<u8, 6> mac;
        u8 usable;
    };
    for (const Case &c : {Case{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0}, Case{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, 1},
                          Case{{0, 0, 0, 0, 0, 0}, 0}, Case{{0, 0, 0, 0, 0, 1}, 1}}) {
        EXPECT_EQ(BMN_IsVaildMacAddress(c.mac.data()), c.usable);
    }
    EXPECT_EQ(BMN_InitDefaultMacAddress(3, nullptr), 1u);
}

TEST_F(NetifTest, MacAddressOfTheInterface)
{
    const u8 mac[6] = {0x02, 0x4F, 0x4D, 0xFF, 0xFF, 0x05};
    ASSERT_EQ(IPconfig_SetMac(mac), 0u);
    std::vector<Argv> cmds = RecordedCommands();
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[0], (Argv{"ifconfig", "eth0", "down"}));
    EXPECT_EQ(cmds[1], (Argv{"ifconfig", "eth0", "hw", "ether", "02:4f:4d:ff:ff:05"}));
    EXPECT_EQ(cmds[2], (Argv{"ifconfig", "eth0", "up"}));
    EXPECT_EQ(IPconfig_SetMac(nullptr), 1u);
    EXPECT_EQ(RecordedCommands().size(), 3u);
}

TEST_F(NetifTest, BoardMacFromTheEepromTail)
{
    u8 mac[6] = {1, 1, 1, 1, 1, 1};
    EXPECT_EQ(BMN_GetBoardMac(mac), 1u);  // no EEPROM on this card
    EXPECT_EQ(BMN_IsVaildMacAddress(mac), 0) << "all zero";
    StoreEepromMac({0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
    ASSERT_EQ(BMN_GetBoardMac(mac), 0u);
    EXPECT_EQ(std::vector<u8>(mac, mac + 6), (std::vector<u8>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
}

TEST_F(NetifTest, AddressChangesAreCheckedAndRunAsVectors)
{
    ASSERT_EQ(IPconfig_SetIP(0x7F00010A), 0u);
    ASSERT_EQ(IPconfig_SetLocalMask(0xFFFFFF00), 0u);
    ASSERT_EQ(IPconfig_SetDefaultGate(0x7F000101), 0u);
    std::vector<Argv> cmds = RecordedCommands();
    ASSERT_EQ(cmds.size(), 4u);
    EXPECT_EQ(cmds[0], (Argv{"ifconfig", "eth0", "127.0.1.10", "netmask", "255.255.255.0"}));
    EXPECT_EQ(cmds[1], (Argv{"ifconfig", "eth0", "netmask", "255.255.255.0"}));
    EXPECT_EQ(cmds[2], (Argv{"route", "del", "default"}));
    EXPECT_EQ(cmds[3], (Argv{"route", "add", "default", "gw", "127.0.1.1"}));
    EXPECT_EQ(SimFpga_Peek(269), 0x7F00010Au);
    EXPECT_EQ(SimFpga_Peek(358), 0x7F000101u);

    // The simulated card never takes an address outside 127.0.0.0/8.
    for (u32 bad : {0x00000000u, 0xFFFFFFFFu, 0xE0000001u, 0x7F0001FFu, 0x7F000100u, 0xF0000001u, 0x0A00000Bu,
                    0xC0A8010Au}) {
        EXPECT_EQ(IPconfig_SetIP(bad), 1u) << std::hex << bad;
    }
    for (u32 bad : {0x00000000u, 0xFFFFFFFFu, 0xE0000001u, 0x0A000001u}) {
        EXPECT_EQ(IPconfig_SetDefaultGate(bad), 1u) << std::hex << bad;
    }
    for (u32 bad : {0x00000000u, 0xFF00FF00u, 0x00FFFFFFu}) {
        EXPECT_EQ(IPconfig_SetLocalMask(bad), 1u) << std::hex << bad;
    }
    EXPECT_EQ(RecordedCommands().size(), 4u) << "a refused address runs nothing";
    EXPECT_EQ(SimFpga_Peek(269), 0x7F00010Au);
}

TEST_F(NetifTest, LinkStateAndLinkWait)
{
    ASSERT_EQ(SimSysfs_SetLinkUp(true), 0u);
    EXPECT_EQ(Net_PhyisLinkup("eth0"), 1);
    WriteFile(root_ / "sys/class/net/eth0/operstate", "UP\n");
    EXPECT_EQ(Net_PhyisLinkup("eth0"), 1);
    EXPECT_EQ(Net_PhyisLinkup("eth9"), 0);
    EXPECT_EQ(Net_PhyisLinkup(nullptr), 0);

    PhyParams_st phy = *Phy_GetPhyParams();
    phy.Phy_init = CountInit;
    g_inits = 0;
    PhyLinkState_st state{};
    EXPECT_EQ(phy_linkCheck(&phy, &state), PHY_LINK_UP);

    ASSERT_EQ(SimSysfs_SetLinkUp(false), 0u);
    int checks = 0;
    PhyLinkStep_en step;
    while ((step = phy_linkCheck(&phy, &state)) == PHY_LINK_WAIT && checks < 100) {
        checks++;
    }
    EXPECT_EQ(step, PHY_LINK_GIVE_UP);
    EXPECT_EQ(checks + 1, 44);  // four rounds of 11 checks
    EXPECT_EQ(g_inits, 4);
    EXPECT_EQ(Count("ERROR", "SYS", "Fpga Reset Phy Cnt Time out"), 1);

    state = {};
    EXPECT_EQ(phy_linkCheck(&phy, &state), PHY_LINK_WAIT);
    ASSERT_EQ(SimSysfs_SetLinkUp(true), 0u);
    EXPECT_EQ(phy_linkCheck(&phy, &state), PHY_LINK_UP);
}

// The fallback MAC: the prefix in force, FF FF, then the slot; the prefix
// read back as set; a null prefix changes nothing.
TEST_F(NetifTest, FallbackMacFromThePrefixAndTheSlot)
{
    struct Case {
        std::array<u8, 3> prefix;
        u8 slot;
    } cases[] = {{{0x02, 0x4F, 0x4D}, 0}, {{0x02, 0x4F, 0x4D}, 15}, {{0xAC, 0x12, 0x9E}, 16}, {{0x00, 0x01, 0x02}, 255}};
    for (const Case &c : cases) {
        BMN_SetMacPrefix(c.prefix.data());
        BMN_SetMacPrefix(nullptr);
        std::array<u8, 3> back{};
        BMN_GetMacPrefix(back.data());
        BMN_GetMacPrefix(nullptr);
        EXPECT_EQ(back, c.prefix);
        std::array<u8, 6> mac{};
        ASSERT_EQ(BMN_InitDefaultMacAddress(c.slot, mac.data()), 0u);
        EXPECT_EQ(mac, (std::array<u8, 6>{c.prefix[0], c.prefix[1], c.prefix[2], 0xFF, 0xFF, c.slot})) << int(c.slot);
        EXPECT_EQ(BMN_IsVaildMacAddress(mac.data()), 1);
    }
}

// Both sides of each address rule on the simulated card: 0.x and from 224
// up are no hosts, and only 127.0.0.0/8 is taken; the interface's own
// address also needs a host byte of 1 to 254; a netmask is ones then zeros.
TEST_F(NetifTest, AddressRulesOnBothSidesOfEachLimit)
{
    struct HostCase {
        u32 address;
        u8 usable;
    } hosts[] = {{0x00FFFFFF, 0}, {0x01000001, 0}, {0x7E000001, 0}, {0x7F000001, 1}, {0x7FFFFFFE, 1},
                 {0x80000001, 0}, {0xDF000001, 0}, {0xE0000001, 0}, {0xFFFFFFFF, 0}};
    for (const HostCase &c : hosts) EXPECT_EQ(IPconfig_IsUsableHostAddress(c.address), c.usable) << std::hex << c.address;

    struct SetCase {
        u32 address;
        u32 rc;
    } sets[] = {{0x7F000100, 1}, {0x7F000101, 0}, {0x7F0001FE, 0}, {0x7F0001FF, 1}};
    for (const SetCase &c : sets) {
        const size_t before = RecordedCommands().size();
        EXPECT_EQ(IPconfig_SetIP(c.address), c.rc) << std::hex << c.address;
        EXPECT_EQ(RecordedCommands().size(), before + (c.rc == 0 ? 1 : 0)) << std::hex << c.address;
        if (c.rc == 0) {
            EXPECT_EQ(SimFpga_Peek(269), c.address);
            EXPECT_EQ(SimFpga_Peek(267), c.address) << "the TS-over-IP source follows";
        }
    }
    struct MaskCase {
        u32 mask;
        u32 rc;
    } masks[] = {{0xFFFFFFFF, 0}, {0x80000000, 0}, {0xFFFFFFFE, 0}, {0xFFFF0000, 0}, {0x7FFFFFFF, 1},
                 {0xFFFFFF01, 1}, {0xFFFEFF00, 1}, {0x00000001, 1}};
    for (const MaskCase &c : masks) EXPECT_EQ(IPconfig_SetLocalMask(c.mask), c.rc) << std::hex << c.mask;
    for (const HostCase &c : hosts) {
        if (c.address == 0x7FFFFFFE) continue;
        EXPECT_EQ(IPconfig_SetDefaultGate(c.address), c.usable ? 0u : 1u) << std::hex << c.address;
        if (c.usable) {
            EXPECT_EQ(SimFpga_Peek(358), c.address);
        }
    }
}

u32 g_backboard = 0, g_cardBase = 0;
void Fallbacks(u32 *backboard, u32 *cardBase)
{
    if (backboard != nullptr) *backboard = g_backboard;
    if (cardBase != nullptr) *cardBase = g_cardBase;
}
const NetifBackend_st kFallbacks = {Fallbacks};

// Without a backend the caller's defaults stay; with one they are its.
TEST_F(NetifTest, FallbackAddressesFromTheBackendOnly)
{
    IPconfig_SetBackend(nullptr);
    u32 backboard = 0xC0A80101, cardBase = 0xC0A80110;
    IPconfig_GetFallbackAddresses(&backboard, &cardBase);
    EXPECT_EQ(backboard, 0xC0A80101u);
    EXPECT_EQ(cardBase, 0xC0A80110u);
    g_backboard = 0x7F00000A;
    g_cardBase = 0x7F00000B;
    IPconfig_SetBackend(&kFallbacks);
    IPconfig_GetFallbackAddresses(&backboard, &cardBase);
    IPconfig_SetBackend(nullptr);
    EXPECT_EQ(backboard, 0x7F00000Au);
    EXPECT_EQ(cardBase, 0x7F00000Bu);
}

}  // namespace

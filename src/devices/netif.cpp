// The network interface "eth0": MAC address, link wait and IPv4 settings.
#include "devices/netif.h"

#include "core/cmd.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/timer.h"
#include "core/tools.h"
#include "devices/eeprom.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "devices/phy.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr u32 REG_DEFAULT_GATEWAY = 358;

struct NetifState {
    std::mutex lock;  // serialises address changes from the serial and IP links
    // Locally administered, so a fallback address never collides with a maker's.
    std::array<u8, 3> prefix{{0x02, 0x4F, 0x4D}};
    std::atomic<const NetifBackend_st *> backend{nullptr};
};

NetifState &State()
{
    static NetifState state;
    return state;
}

std::string Dotted(u32 address)
{
    char text[COMMON_ADDR_TEXT_LEN];
    Common_AddrU32toString(text, sizeof text, address);
    return text;
}

std::string Joined(const std::vector<std::string> &argv)
{
    std::string text;
    for (const std::string &word : argv) {
        if (!text.empty()) {
            text += ' ';
        }
        text += word;
    }
    return text;
}

int RunLogged(const std::vector<std::string> &argv)
{
    std::string text = Joined(argv);
    LOG_AT("INFO", "SYS", "u8CMD: %s\n\n", text.c_str());
    return Cmd_Run(argv);
}

bool IsContiguousMask(u32 mask)
{
    u32 inverted = ~mask;
    return mask != 0 && (inverted & (inverted + 1)) == 0;
}

}  // namespace

u8 BMN_IsVaildMacAddress(const u8 *mac)
{
    if (mac == nullptr) {
        return 0;
    }
    bool allZero = true;
    bool allOnes = true;
    for (u32 i = 0; i < NETIF_MAC_LEN; ++i) {
        allZero = allZero && mac[i] == 0x00;
        allOnes = allOnes && mac[i] == 0xFF;
    }
    return (allZero || allOnes) ? 0 : 1;
}

u32 BMN_InitDefaultMacAddress(u8 slot, u8 *mac)
{
    if (mac == nullptr) {
        LOG_AT("ERROR", "SYS", "Input params is invalid\n\n");
        return 1;
    }
    std::lock_guard<std::mutex> hold(State().lock);
    mac[0] = State().prefix[0];
    mac[1] = State().prefix[1];
    mac[2] = State().prefix[2];
    mac[3] = 0xFF;
    mac[4] = 0xFF;
    mac[5] = slot;
    return 0;
}

void BMN_SetMacPrefix(const u8 *prefix)
{
    if (prefix == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> hold(State().lock);
    std::memcpy(State().prefix.data(), prefix, 3);
}

void BMN_GetMacPrefix(u8 *prefix)
{
    if (prefix == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> hold(State().lock);
    std::memcpy(prefix, State().prefix.data(), 3);
}

u32 BMN_GetBoardMac(u8 *mac)
{
    if (mac == nullptr) {
        return 1;
    }
    std::memset(mac, 0, NETIF_MAC_LEN);
    std::array<u8, EEPROM_SIZE> image{};
    if (EEPROM_Read(image.data(), EEPROM_SIZE) != 0) {
        return 1;
    }
    std::memcpy(mac, &image[NETIF_EEPROM_MAC_OFFSET], NETIF_MAC_LEN);
    return 0;
}

u32 IPconfig_SetMac(const u8 *mac)
{
    if (mac == nullptr) {
        LOG_AT("ERROR", "SYS", "Input params is invalid\n\n");
        return 1;
    }
    char text[24];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    std::lock_guard<std::mutex> hold(State().lock);
    Cmd_Run({"ifconfig", "eth0", "down"});
    Cmd_Run({"ifconfig", "eth0", "hw", "ether", text});
    Cmd_Run({"ifconfig", "eth0", "up"});
    return 0;
}

u8 Net_PhyisLinkup(const char *name)
{
    if (name == nullptr) {
        LOG_AT("ERROR", "SYS", "Input params is invalid\n\n");
        return 0;
    }
    char fixed[128];
    std::snprintf(fixed, sizeof fixed, "/sys/class/net/%s/operstate", name);
    std::string path = Path_Resolve(fixed);
    std::ifstream in(path);
    if (!in) {
        LOG_AT("ERROR", "SYS", "file %s can't open!\n\n", path.c_str());
        return 0;
    }
    char line[101] = {};
    in.getline(line, sizeof line);
    if (strncasecmp(line, "up", 2) == 0) {
        LOG_AT("DEBUG", "SYS", "netcard %s is up!\n\n", name);
        return 1;
    }
    LOG_AT("DEBUG", "SYS", "netcard %s is down!\n", name);
    return 0;
}

PhyLinkStep_en phy_linkCheck(PhyParams_st *phy, PhyLinkState_st *state)
{
    if (phy == nullptr || state == nullptr) {
        LOG_AT("ERROR", "SYS", "Params Error: pstPhyParams = %p\n", static_cast<void *>(phy));
        return PHY_LINK_GIVE_UP;
    }
    if (Net_PhyisLinkup("eth0")) {
        return PHY_LINK_UP;
    }
    state->waitCount++;
    if (state->waitCount > NETIF_LINK_WAIT_CHECKS) {
        LOG_AT("ERROR", "SYS", "eth0 can't link up: wait timeout!\n");
        state->reinitCount++;
        state->waitCount = 0;
        if (phy->Phy_init == nullptr) {
            LOG_AT("ERROR", "SYS", "Phy_init is not init\n");
        } else {
            phy->Phy_init(phy);
        }
        if (state->reinitCount > NETIF_LINK_REINIT_MAX) {
            LOG_AT("ERROR", "SYS", "eth0 can't link up: Fpga Reset Phy Cnt Time out\n");
            return PHY_LINK_GIVE_UP;
        }
    }
    if (state->waitCount % 3 == 0) {
        LOG_AT("DEBUG", "SYS", "eth0 can't link down!\n");
    }
    return PHY_LINK_WAIT;
}

void phy_link(PhyParams_st *phy)
{
    if (phy == nullptr) {
        LOG_AT("ERROR", "SYS", "Params Error: pstPhyParams = %p\n", static_cast<void *>(phy));
        return;
    }
    PhyLinkState_st state{};
    while (phy_linkCheck(phy, &state) == PHY_LINK_WAIT) {
        Timer_sleep(1);
    }
}

u8 IPconfig_IsUsableHostAddress(u32 address)
{
    u32 first = address >> 24;
    if (first == 0) {
        return 0;  // "this network", 0.0.0.0 included
    }
    if (first >= 224) {
        return 0;  // multicast, reserved and the broadcast address
    }
    // Whatever the back board, a peer or a file says, a simulated card keeps
    // all its traffic on this machine's loopback network.
    if (Platform_IsSim() && first != 127) {
        LOG_AT("ERROR", "SYS", "address %s outside 127.0.0.0/8 refused on the simulated card\n", Dotted(address).c_str());
        return 0;
    }
    return 1;
}

u32 IPconfig_SetIP(u32 address)
{
    std::lock_guard<std::mutex> hold(State().lock);
    u32 host = address & 0xFF;
    // The interface gets a /24, so its network and broadcast addresses are no hosts.
    if (!IPconfig_IsUsableHostAddress(address) || host == 0 || host == 0xFF) {
        LOG_AT("ERROR", "SYS", "refused address %s for eth0\n", Dotted(address).c_str());
        return 1;
    }
    FPGA_setIP0Filter(address);
    FPGA_setTsipAddr(&address);
    std::vector<std::string> argv = {"ifconfig", "eth0", Dotted(address), "netmask", "255.255.255.0"};
    std::printf("##debug## %s\r\n", Joined(argv).c_str());
    Cmd_Run(argv);
    return 0;
}

u32 IPconfig_SetLocalMask(u32 mask)
{
    std::lock_guard<std::mutex> hold(State().lock);
    if (!IsContiguousMask(mask)) {
        LOG_AT("ERROR", "SYS", "refused netmask %s for eth0\n", Dotted(mask).c_str());
        return 1;
    }
    return static_cast<u32>(RunLogged({"ifconfig", "eth0", "netmask", Dotted(mask)}));
}

u32 IPconfig_SetDefaultGate(u32 gateway)
{
    std::lock_guard<std::mutex> hold(State().lock);
    if (!IPconfig_IsUsableHostAddress(gateway)) {
        LOG_AT("ERROR", "SYS", "refused gateway %s for eth0\n", Dotted(gateway).c_str());
        return 1;
    }
    RunLogged({"route", "del", "default"});
    RunLogged({"route", "add", "default", "gw", Dotted(gateway)});
    FPGA_REG_Write(REG_DEFAULT_GATEWAY, gateway);
    return 0;
}

void IPconfig_SetBackend(const NetifBackend_st *backend)
{
    State().backend.store(backend);
}

void IPconfig_GetFallbackAddresses(u32 *backboard, u32 *cardBase)
{
    if (const NetifBackend_st *backend = State().backend.load()) {
        backend->FallbackAddresses(backboard, cardBase);
    }
}

#pragma once
// The network interface "eth0": MAC address, link wait with PHY
// re-initialisation, IPv4 address, netmask and default route. Shell tools
// run through Cmd_Run.
#include "core/types.h"

struct PhyParams_st;

constexpr u32 NETIF_MAC_LEN = 6;
// Where the board's own MAC address lies in the identity EEPROM: its last six
// bytes, after anything the identity image can reach.
constexpr u32 NETIF_EEPROM_MAC_OFFSET = 506;
constexpr u32 NETIF_LINK_WAIT_CHECKS = 10;  // failed checks before a PHY re-initialisation
constexpr u32 NETIF_LINK_REINIT_MAX = 3;

// 1 when usable: neither all zero nor all 0xFF.
u8 BMN_IsVaildMacAddress(const u8 *mac);
// prefix[0..2], 0xFF, 0xFF, slot; 0, or 1 for a null output.
u32 BMN_InitDefaultMacAddress(u8 slot, u8 *mac);
// The three-byte prefix of the fallback address (a setting).
void BMN_SetMacPrefix(const u8 *prefix);
void BMN_GetMacPrefix(u8 *prefix);
// The board's own MAC address, all zero when none is stored; 0 read, 1 not.
u32 BMN_GetBoardMac(u8 *mac);

// Gives "eth0" the MAC address: down, the address, up (serialised with the
// address changes). 0, or 1 for a null address (nothing run).
u32 IPconfig_SetMac(const u8 *mac);
// 1 when "/sys/class/net/<name>/operstate" reads up, else 0.
u8 Net_PhyisLinkup(const char *name);

// Link wait: checks until the link is up, re-initialising the PHY after every
// NETIF_LINK_WAIT_CHECKS + 1 failed checks, giving up after the fourth.
struct PhyLinkState_st {
    u32 waitCount;
    u32 reinitCount;
};
enum PhyLinkStep_en : u32 { PHY_LINK_UP = 0, PHY_LINK_WAIT = 1, PHY_LINK_GIVE_UP = 2 };
// One check of phy_link; the loop sleeps 1 s between checks.
PhyLinkStep_en phy_linkCheck(PhyParams_st *phy, PhyLinkState_st *state);
void phy_link(PhyParams_st *phy);

// Address changes are serialised and refused (1, logged, nothing run) for
// 0.0.0.0, a broadcast, multicast or reserved address, or for a netmask
// whose ones are not contiguous. 0 otherwise (SetLocalMask: the command's
// status).
u32 IPconfig_SetIP(u32 address);
u32 IPconfig_SetLocalMask(u32 mask);
u32 IPconfig_SetDefaultGate(u32 gateway);
// 1 when the address may be given to this card as its own or its gateway.
u8 IPconfig_IsUsableHostAddress(u32 address);

// The addresses the card falls back on when the back board does not answer:
// the given defaults on the card; an installed backend replaces them (the
// simulated card's profile, always on this machine's loopback).
void IPconfig_GetFallbackAddresses(u32 *backboard, u32 *cardBase);
struct NetifBackend_st {
    // Writes the platform's fallback addresses where the pointer is not null.
    void (*FallbackAddresses)(u32 *backboard, u32 *cardBase);
};
// Installs a platform's record (one that lives as long as the process), or
// the card's defaults again for null.
void IPconfig_SetBackend(const NetifBackend_st *backend);

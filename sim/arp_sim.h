#pragma once
// The simulated card's network interface "eth0" for ARP: the card's loopback
// address and MAC, and peers answering from the profile's "arp" list
// ({"ip", "mac", "answer"}; answer "reply", "silence", "other_host" or
// "wrong_operation"; an address not listed stays silent). A receive with
// nothing queued is a time-out at once: the model never sleeps. This
// machine's interfaces are never opened.
#include "core/types.h"

#include <string>
#include <vector>

s32 SimArp_Open(const char *ifname);
u32 SimArp_SetTimeout(s32 handle, u32 ms);
s32 SimArp_Send(s32 handle, const u8 *frame, u32 length);
s32 SimArp_Recv(s32 handle, u8 *buf, u32 size);
void SimArp_Close(s32 handle);
u8 SimArp_GetIfi(const char *ifname, u8 *mac, u32 macLength, u8 *ip, u32 ipLength);

// Tests: the peers, replacing the profile's list (answer as in the profile).
struct SimArpPeer_st {
    u32 address;  // host order
    u8 mac[6];
    std::string answer;
};
void SimArp_SetPeers(const std::vector<SimArpPeer_st> &peers);
// Forgets the test's peers: the profile's list holds again.
void SimArp_ResetPeers();
// Target addresses (host order) of the requests sent so far.
std::vector<u32> SimArp_Requests();

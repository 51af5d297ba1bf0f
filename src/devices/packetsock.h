#pragma once
// A raw packet socket for ARP frames on a network interface, and the
// interface's own hardware and IPv4 address: AF_PACKET and the interface
// ioctls on the card, another platform's operations when it installed them
// (the simulated card's ARP model).
#include "core/types.h"

struct PacketSockOps_st {
    // A socket for ARP frames bound to the interface; < 0 when refused.
    s32 (*Open)(const char *ifname);
    // Receive time-out; 0 set.
    u32 (*SetTimeout)(s32 handle, u32 ms);
    // Bytes sent, <= 0 on failure.
    s32 (*Send)(s32 handle, const u8 *frame, u32 length);
    // Bytes of one frame received, <= 0 on a failure or time-out.
    s32 (*Recv)(s32 handle, u8 *buf, u32 size);
    void (*Close)(s32 handle);
    // Hardware address (SIOCGIFHWADDR) and IPv4 address (SIOCGIFADDR, network
    // order) of the interface; 1 when both were read, else 0.
    u8 (*GetIfi)(const char *ifname, u8 *mac, u32 macLength, u8 *ip, u32 ipLength);
};

// The record, filled with the platform's operations on first use. Tests may
// replace its members.
PacketSockOps_st *PacketSock_GetOps();
// Puts back the platform's operations.
void PacketSock_ResetOps();
// Installs a platform's operations (a record that lives as long as the
// process), or the card's again for null, and puts them in the record.
void PacketSock_SetBackend(const PacketSockOps_st *ops);

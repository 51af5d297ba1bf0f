#pragma once
// Unicast ARP resolution of the TS-over-IP output channels: one request on
// "eth0" per waiting channel and pass, for the destination itself or, outside
// the card's subnet, for the default gateway; the learnt MAC completes the
// channel's programming.
#include "core/types.h"

constexpr u32 ARP_FRAME_LEN = 60;
constexpr u32 ARP_REPLY_MIN_LEN = 42;
constexpr u32 ARP_TRIES = 5;
constexpr u32 ARP_RECV_TIMEOUT_MS = 3000;
constexpr u8 ARP_FAILURES_PER_LINE = 50;

// The 60-byte request frame; ips in network order.
void ARP_BuildRequest(u8 *frame, const u8 *ownMac, const u8 *ownIp, const u8 *targetIp);
// 1 when the frame is an ARP reply of targetIp (network order); mac then holds its sender MAC.
u8 ARP_ParseReply(const u8 *frame, u32 length, const u8 *targetIp, u8 *mac);

u8 net_GetIfi(const char *ifname, u8 *mac, u32 macLength, u8 *ip, u32 ipLength);
// 1 when mac holds the MAC of the ARP target of the destination (network order).
u8 net_GetPeerMac(const u8 *destination, u8 *mac, u16 channel);

// One pass over the channels waiting for resolution.
void TSIP_UniCastARPRequest_Pass();
// Forgets the failure counts (tests).
void TSIP_UniCastARPRequest_ResetCounts();
void *TSIP_UniCastARPRequest_StartGet(void *);

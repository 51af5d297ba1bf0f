#pragma once
// Chassis IP-link client: every message this card sends to the back board or
// another card. Each packet goes on a TCP connection of its own and waits for
// one reply frame.
#include "core/types.h"

// Results: 0 success; 4 no socket module; 1538 no socket; 1539 no connection
// (or a frame-writer argument error); 1540 the command was still not sent after
// all tries; 1541 the last send of a data packet failed; 1286 or 5 the reply
// did not parse (1286 also when no whole reply came within the reply time-out);
// any other value is the reply's command (2 refused, or the server's code).
constexpr u32 IPCOMM_RESULT_NO_MODULE = 4;
constexpr u32 IPCOMM_RESULT_NO_SOCKET = 1538;
constexpr u32 IPCOMM_RESULT_NO_CONNECT = 1539;
constexpr u32 IPCOMM_RESULT_NOT_SENT = 1540;
constexpr u16 IPCOMM_REPLY_SUCCESS = 1;
constexpr u16 IPCOMM_REPLY_ERROR = 2;
constexpr u32 IPCOMM_SEND_TRIES = 6;
constexpr u32 IPCOMM_REPLY_TIMEOUT_MS = 20000;

u32 IPComm_SendCmd(u32 address, u32 command);
// Splits the data into packets of at most 1400 bytes, each acknowledged before
// the next; a length of 0 sends nothing and gives 0.
u32 IPComm_SendData(u32 address, u16 command, const u8 *data, u32 length);
// The same to the address the resource table holds for a slot (16 the back board).
u32 IPComm_SendCmd2Slot(u8 slot, u32 command);
u32 IPComm_SendData2Slot(u8 slot, u16 command, const u8 *data, u32 length);
// A bare command 257 frame (packet 0 of 0) on a connected socket.
u32 IPComm_SendResource(s32 fd);
// Command 266 to a slot; the result is dropped, 0.
u32 IPComm_SendClearCmd2Slot(u8 slot);
// The send-failed flag, 0 or 1.
u8 IPComm_SendFailToLed();

// One packet from an explicit local address and sender slot (the back-board
// peer sends as slot 16 from its own address; 0 leaves the source to the
// system), with the retries of a data packet. Result as above.
u32 IPComm_SendPacketFrom(u32 localAddress, u8 senderSlot, u32 address, u16 port, u32 command, const u8 *data,
                          u32 length, u32 packetIndex, u32 packetCount);

// Settings: the peers' port (8000) and the wait for a reply.
void IPComm_SetPeerPort(u16 port);
u16 IPComm_GetPeerPort();
void IPComm_SetReplyTimeout(u32 ms);
u32 IPComm_GetReplyTimeout();

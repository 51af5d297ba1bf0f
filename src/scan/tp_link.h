#pragma once
// The message link to the outside table-parser program: two POSIX queues
// (tables, subscriptions and heartbeats in; stream configurations and TS
// packets out), the FPGA's PID filter table, and the capture socket that
// takes the FPGA's filtered packets to the parser. Everything the parser
// sends is outside input and is checked before use.
#include "core/msgq.h"
#include "core/types.h"
#include "scan/tp_store.h"

#include <array>
#include <atomic>
#include <string>

constexpr u32 TBP_MSG_HEAD = 6;
constexpr u32 TBP_MSG_OVERHEAD = 7;  // head and trailer
constexpr u32 TBP_MSG_MAX = TBP_MSG_OVERHEAD + TBP_MSG_DATA_MAX;
constexpr u32 TBP_SEND_PRIORITY = 2;
constexpr u32 TBP_CONFIG_MSG_LEN = 16;
constexpr u32 TBP_PACKET_MSG_LEN = 195;
constexpr u32 TBP_ERR_MSG_LENGTH = 3072;
constexpr u32 TBP_ERR_THREAD = 1282;
constexpr u32 TBP_FILTER_ENTRIES = 1024;
constexpr u32 TRF_CAPTURE_RECORD = 196;
constexpr u32 TRF_DATAGRAM_MAX = 2000;
constexpr u32 TRF_DEFAULT_GROUP = 0xE3646464;  // 227.100.100.100
constexpr u16 TRF_DEFAULT_PORT = 10000;
// Messages each queue holds; the receive queue's messages are large.
constexpr long TBP_RECV_QUEUE_DEPTH = 2;
constexpr long TBP_SEND_QUEUE_DEPTH = 10;

// Channel notifications and the heartbeat, created by the table-parser
// threads; -1 until then (nothing is signalled before).
extern std::array<std::atomic<int>, TBP_CHANNELS> TSEventFd;
extern std::atomic<int> HeartbeatEventFd;

MsgQParams_st *TBP_InitParams();
MsgQParams_st *TBP_GetRecvMsgQParams();
MsgQParams_st *TRF_InitParams();
MsgQParams_st *TRF_GetSendMsgQParams();
// The queue names in force ("/TableProcess_MASTER", "/TableProcess_TBP",
// resolved for the root).
std::string TBP_RecvQueueName();
std::string TRF_SendQueueName();
// Closes both queue objects (tests; nothing on the card closes them).
void TBP_CloseQueues();
// Removes both queues of a card under `root`: a queue outlives its card and
// keeps its share of the user's queue memory until it is unlinked, and each
// simulated card under a root of its own names new ones.
void TBP_UnlinkQueuesUnder(const std::string &root);

u32 TBP_ServerStart(MsgQParams_st *recv);
u32 TRF_ServerStart();
void *TBP_MsgQServer(void *recv);
void *TRF_FilterPsiServer(void *);

u32 TRF_SendMsg(MsgQParams_st *send, const u8 *bytes, u32 length, u32 priority);
void TBF_SendStreamConfig(u16 streamId);
void TBF_SendTsPacket(u16 streamId, const u8 *packet);

u32 TBP_ParseMsg(const u8 *bytes, u32 length, TBPMsg_st *msg);
u32 TBP_Response(const TBPMsg_st *msg);
const char *TBP_OpToTableType(u8 op);

void TRF_SetPidFilterConfig();
void TRF_SetDstAddress(u32 group, u16 port);
u32 TRF_GetBufferPacketNumber(u16 scanner);
u32 TRF_FilterAndProcessPacket(u16 channel);
void TRF_MulticastRecvSocketInit(u32 group, u16 port, int *socketOut);
int TRF_GetInterfaceAddress(const char *name, u8 *out, u32 length);

// One received datagram: each whole capture record (at most ten) goes to the
// parser when packets are wanted now. Returns the records forwarded.
u32 TRF_HandleDatagram(const u8 *bytes, u32 length);
// One receive of the capture thread on the socket; false when it failed.
bool TRF_FilterPsiCycle(int socket);
// One receive of the receive thread into buf; false when the thread must end.
bool TBP_MsgQServerCycle(MsgQParams_st *recv, u8 *buf, u32 size, TBPMsg_st *msg);

// Capture socket settings: group (host order), port and the interface the
// group is joined on. A group outside 224.0.0.0/4 is bound without a join.
struct TRFCaptureSettings_st {
    u32 u32Group;
    u16 u16Port;
    std::string interfaceName;
};
TRFCaptureSettings_st TRF_GetCaptureSettings();
void TRF_SetCaptureSettings(const TRFCaptureSettings_st &settings);

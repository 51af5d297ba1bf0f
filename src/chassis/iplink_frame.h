#pragma once
// Frames of the chassis IP link: a 16-byte head, the payload padded with zero
// bytes to a multiple of 4 and a CRC over head and unpadded payload. Messages
// longer than one frame travel as packets and are put together again in the
// reassembly slots of the serving side. Used by the card and the back-board
// peer alike.
#include "core/types.h"

#include <atomic>
#include <cstddef>
#include <type_traits>

constexpr u32 IPCOMM_HEAD_LEN = 16;
constexpr u32 IPCOMM_MAX_PAYLOAD = 1400;
constexpr u32 IPCOMM_CRC_LEN = 4;
constexpr u32 IPCOMM_MIN_FRAME = IPCOMM_HEAD_LEN + IPCOMM_CRC_LEN;   // 20
constexpr u32 IPCOMM_MAX_FRAME = IPCOMM_MIN_FRAME + IPCOMM_MAX_PAYLOAD;  // 1420
constexpr u32 IPCOMM_RECV_BUF_LEN = 4096;
constexpr u32 IPCOMM_CRC_INIT = 0x04C11DB7;
constexpr u32 IPCOMM_SEND_TIMEOUT_MS = 2000;

constexpr u32 IPCOMM_TMP_SLOTS = 15;
constexpr u32 IPCOMM_TMP_DATA_LEN = 5120;
// Fair shares of the slots: one sender never holds more than this many, and
// the last free slot is kept for the back board.
constexpr u32 IPCOMM_TMP_PER_SENDER = 4;
constexpr u32 IPCOMM_TMP_KEPT_FOR_BACKBOARD = 1;
constexpr u8 IPCOMM_BACKBOARD_SLOT = 16;
// A partial message whose next packet does not come within this time gives
// its slot up, so that stuck senders cannot block reassembly for good.
constexpr u32 IPCOMM_TMP_AGE_MS = 60000;

// The commands of the link, as the back board and the cards send them.
enum IPCommCmd_en : u16 {
    IPCOMM_RESPONSE_SUCCESS = 1,
    IPCOMM_RESPONSE_ERROR = 2,
    IPCOMM_SEND_RESOURCE = 257,
    IPCOMM_SEND_DEBUG_DATA = 258,
    IPCOMM_SEND_ADD_TS = 259,
    IPCOMM_SEND_ADD_PROG = 260,
    IPCOMM_SEND_ADD_PID = 261,
    IPCOMM_SEND_DEL_TS = 262,
    IPCOMM_SEND_DEL_PROG = 263,
    IPCOMM_SEND_UPDATE_RESOURCE = 264,
    IPCOMM_SEND_CLEAR_SLOT = 265,
    IPCOMM_SEND_CLEAR_DEST = 266,
    IPCOMM_SEND_IGNORED_267 = 267,
    IPCOMM_SEND_SET_SCR_PID = 268,
    IPCOMM_SEND_SET_SCR = 269,
    IPCOMM_SEND_DEL_SCR = 270,
    IPCOMM_SEND_MUX = 271,
    IPCOMM_SEND_ADD_NIT = 273,
    IPCOMM_SEND_DEL_PID = 274,
    IPCOMM_SEND_MONITOR_PID = 275,
    IPCOMM_SEND_CLEAR_DEST_1 = 276,
    IPCOMM_SEND_CLEAR_DEST_2 = 277,
    IPCOMM_SEND_EIT_INFO = 278,
    IPCOMM_SEND_EIT_DONE = 279,
    IPCOMM_SEND_EIT_TSNUM = 281,
    IPCOMM_SEND_ADD_DESC = 288,
    IPCOMM_SEND_DEL_DESC = 289,
    IPCOMM_SEND_PLUG_STATUS = 513,
    IPCOMM_SEND_CHANGE_IP = 514,
    IPCOMM_SEND_LED_STATUS = 515,
    IPCOMM_SEND_IMPORT_PARAM = 516,
    IPCOMM_SEND_BACKUP_PARAM = 517,
    IPCOMM_SEND_SYSTEM_INFO = 518,
    IPCOMM_SEND_STATUS_ALARM = 519,
    IPCOMM_SEND_TUNER_STATUS = 520,
    IPCOMM_SEND_ALARM_REPORT = 521,
    IPCOMM_SEND_ALARM_CONFIG = 522,
    IPCOMM_SEND_DEL_DEST_CHANNEL = 2068,
    IPCOMM_SEND_UPGRADE = 3841,
    IPCOMM_SEND_REBOOT = 3842,
    IPCOMM_SEND_FTP_UPGRADE = 3843,
    IPCOMM_SEND_BACKUP_DONE = 3844,
    IPCOMM_SEND_ACK_3845 = 3845,
    IPCOMM_SEND_NETWORK_TEST = 3846,
    IPCOMM_SEND_UPGRADE_PROGRESS = 3847,
    IPCOMM_SEND_SET_TIME = 3849,
    IPCOMM_SEND_TEMPERATURE = 3850,
};

// Stream messages, 265 and 271 wait at most this long for the TS model lock
// (well under a sender's reply time-out); past it they are answered 2.
constexpr u32 IPSERVER_MODEL_LOCK_MS = 1000;

// Commands the parser never hands to the reassembly (their handlers collect them).
constexpr u16 IPCOMM_CMD_UPGRADE = 3841;
constexpr u16 IPCOMM_CMD_IMPORT_PARAM = 516;

// Result codes of the framing.
constexpr u32 IPCOMM_ERR_PARAM = 4;
constexpr u32 IPCOMM_ERR_CRC = 5;
constexpr u32 IPCOMM_ERR_RECV = 1286;      // size error, also nothing (or half a frame) received
constexpr u32 IPCOMM_ERR_TMP = 1287;       // no reassembly slot, or the packet does not fit
constexpr u32 IPCOMM_ERR_WRITE = 1539;     // bad argument, over-long payload, no memory
constexpr u32 IPCOMM_ERR_SEND = 1541;      // the send failed or did not finish in time

// Little-endian on the wire.
#pragma pack(push, 1)
struct IPCommHead_st {
    u8 u8SlotID;           // 0: sender slot, 0-15 cards, 16 the back board
    u8 u8Reserved;         // 1: always 0
    u16 u16CMD;            // 2: command; replies carry 1, 2 or a result code
    u32 u32curPacket;      // 4: index of this packet, from 0
    u32 u32TotalPacket;    // 8: packets of the message; 0 and 1 mean one
    u32 u32Length;         // 12: payload bytes in this frame, at most 1400
};
#pragma pack(pop)
static_assert(sizeof(IPCommHead_st) == IPCOMM_HEAD_LEN);
static_assert(std::is_trivially_copyable_v<IPCommHead_st>);
static_assert(offsetof(IPCommHead_st, u16CMD) == 2);
static_assert(offsetof(IPCommHead_st, u32curPacket) == 4);
static_assert(offsetof(IPCommHead_st, u32TotalPacket) == 8);
static_assert(offsetof(IPCommHead_st, u32Length) == 12);

// A frame in memory; the payload area beyond u32Length is zero.
struct IPCommData_st {
    IPCommHead_st stHead;
    u8 au8Data[IPCOMM_MAX_PAYLOAD];
    u32 u32CRC;
};
static_assert(std::is_trivially_copyable_v<IPCommData_st>);

// One reassembly slot.
struct IPCommTmpData_st {
    u8 u8OccupyFlag;       // 1 while a message is being put together
    u8 u8SlotID;           // sender slot of the message
    u16 u16CMD;
    u32 u32curPacket;      // index of the last packet appended
    u32 u32Length;         // bytes assembled so far
    u8 data[IPCOMM_TMP_DATA_LEN];
};
static_assert(std::is_trivially_copyable_v<IPCommTmpData_st>);

// The send-failed flag (0 or 1) that the status LED shows; every sender
// writes it, the last one wins.
extern std::atomic<u8> s_u8SendFailFlag;

// Frame size for a payload length: 20 + length + pad, 0 above 1400 bytes.
u32 IPComm_FrameSize(u32 length);

// Head fields (sender slot from the status record); reserved and length stay.
void IPComm_setStruct(IPCommHead_st *head, u32 command, u32 packetIndex, u32 packetCount);
// Serialises a record whose head and payload are filled (CRC included as held).
void IPComm_LoadData(const IPCommData_st *frame, u8 *out, u32 *outLength);
// Test routine: slot and command, "text" for command 257, and the CRC.
void IPComm_SetCommST(IPCommData_st *frame, u8 slot, u16 command);

// Builds one frame with an explicit sender slot into out (at least
// IPCOMM_MAX_FRAME bytes); 0, or 1539 for a bad argument or over-long payload.
u32 IPComm_BuildFrame(u8 senderSlot, u16 command, u32 packetIndex, u32 packetCount, const u8 *data,
                      u32 length, u8 *out, u32 outCapacity, u32 *frameLength);

// Checks and unpacks one received frame without touching the reassembly:
// 0 sound, 4 missing argument, 1286 size error, 5 CRC error. On 1286 for a
// receive under 20 bytes the record is left untouched.
u32 IPComm_ParseFrame(const u8 *bytes, s32 size, IPCommData_st *frame);
// IPComm_ParseFrame, and a packet of a multi-packet message (but commands
// 3841 and 516) offered to the reassembly; the result is the parse's.
u32 IPComm_ParseData(const u8 *bytes, s32 size, IPCommData_st *frame);
// The reassembly step of IPComm_ParseData alone, for a parsed frame (the
// server runs it only once the sender is accepted): 0 when nothing was to be
// stored, else the result of IPComm_CombinePack.
u32 IPComm_OfferToReassembly(const IPCommData_st *frame);

// Reassembly (server thread only). 0 stored, 1287 refused.
u32 IPComm_CombinePack(const IPCommData_st *frame);
// First occupied slot with the head's command and sender slot, or -1.
int IPComm_FindTmpData(const IPCommHead_st *head);
// After the dispatch of a frame: frees the slot that its last packet completed.
void IPComm_ClearTmpData(const IPCommHead_st *head);
// Frees one slot (index 0-14); others are ignored.
void IPComm_FreeTmpData(int index);
IPCommTmpData_st *IPComm_GetTmpData(int index);
// Frees every slot whose last packet is older than IPCOMM_TMP_AGE_MS; the
// number freed. CombinePack runs it before it looks for a slot.
u32 IPComm_AgeTmpData();
// All slots free (start of the process, tests, fuzzing).
void IPComm_ResetTmpData();
// Tests: the millisecond clock of the ageing (nullptr: the monotonic clock).
using IPCommClockFn = u64 (*)();
void IPComm_SetTmpDataClock(IPCommClockFn clock);

// Socket side, shared by client, server and the back-board peer.
// Writes all bytes within timeoutMs, without SIGPIPE: 0, or 1541.
u32 IPComm_WriteAll(s32 fd, const u8 *bytes, u32 length, u32 timeoutMs);
// Reads exactly one frame (the head, then what its length announces) within
// timeoutMs into buf (at least IPCOMM_MAX_FRAME bytes). *received holds the
// bytes read. 0 when a whole frame came; 1286 on close, time-out, error or a
// head announcing more than 1400 bytes (nothing more is read then).
u32 IPComm_ReadFrame(s32 fd, u8 *buf, u32 capacity, u32 timeoutMs, u32 *received);
// Writes one frame from this card (sender slot from the status record):
// 0, 1539 for a bad argument or over-long payload, 1541 when the send fails.
u32 IPComm_SendTo(s32 fd, u32 command, const u8 *data, u32 length, u32 packetIndex, u32 packetCount);
// The same with an explicit sender slot (the back-board peer writes 16).
u32 IPComm_SendFrom(s32 fd, u8 senderSlot, u32 command, const u8 *data, u32 length, u32 packetIndex,
                    u32 packetCount);

// How long a command waits for the TS model lock before it is not applied.
u32 IPServer_GetModelLockWait();
void IPServer_SetModelLockWait(u32 ms);

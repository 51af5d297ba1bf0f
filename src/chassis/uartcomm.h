#pragma once
// Serial link to the back board: request frames from the card, reply frames
// from the back board. Callers reach every operation through the one record
// and log "<operation> is not init" when an operation is missing.
//
// Frame on the line, little-endian: 47 47 47 47, slot, command, u16 length n,
// n data bytes, u32 CRC over slot..data (CRC-32 started at 0x04C11DB7).
#include "core/types.h"

#include <cstddef>
#include <type_traits>

struct UartParams_st;

constexpr u32 UARTCOMM_HEADER = 0x47474747;
constexpr u32 UARTCOMM_DATA_MAX = 560;
constexpr u32 UARTCOMM_HEAD_LEN = 8;      // header, slot, command, length
constexpr u32 UARTCOMM_FRAME_EXTRA = 12;  // head and CRC around the data
constexpr u32 UARTCOMM_FRAME_MAX = UARTCOMM_DATA_MAX + UARTCOMM_FRAME_EXTRA;
constexpr u32 UARTCOMM_CRC_INIT = 0x04C11DB7;
constexpr u32 UARTCOMM_IP_REPLY_LEN = 16;  // back board, card, netmask, gateway
constexpr u32 UARTCOMM_TIME_REPLY_LEN = 4;
constexpr u32 UARTCOMM_SLOTMAP_LEN = 17;

// Tries of the request sequences.
constexpr u32 UARTCOMM_TIME_TRIES = 601;
constexpr u32 UARTCOMM_TRIES = 71;
constexpr u32 UARTCOMM_REPLY_WAIT_US = 100000;  // between the two reads of a try
constexpr u32 UARTCOMM_IP_RETRY_US = 10000;     // after a failed address try

// Fallback addresses of the card (a setting): back board 192.168.1.10, the
// card in slot s 192.168.1.(11 + s).
constexpr u32 UARTCOMM_FALLBACK_BACKBOARD = 0xC0A8010A;
constexpr u32 UARTCOMM_FALLBACK_CARD_BASE = 0xC0A8010B;

enum UartCommCmd_en : u8 {
    UARTCOMM_IP_ACK = 1,
    UARTCOMM_REQUEST_IP = 2,
    UARTCOMM_IP_REPLY = 3,
    UARTCOMM_REQUEST_BREAK = 4,
    UARTCOMM_BREAK_REPLY = 5,
    UARTCOMM_GET_TIME = 6,
    UARTCOMM_TIME_REPLY = 7,
    UARTCOMM_ERROR_CODE = 8,
    UARTCOMM_ERROR_CODE_ACK = 9,
    UARTCOMM_GET_SLOTMAP = 10,
    UARTCOMM_SLOTMAP_REPLY = 11,
    UARTCOMM_GET_RESOURCE = 14,
    UARTCOMM_RESOURCE_REPLY = 15,
};

// In-memory frame record: the four head fields, the data area and the CRC.
struct UartCommFrame_st {
    u32 u32Header;
    u8 u8SlotID;
    u8 u8Cmd;
    u16 u16DataLen;
    u8 au8Data[UARTCOMM_DATA_MAX];
    u32 u32Crc;
};
static_assert(std::is_trivially_copyable_v<UartCommFrame_st>);

struct UartComm_st {
    u32 u32Netmask;  // network byte order, zero until IP settings arrive
    u32 u32Gateway;  // likewise
    u32 (*UartComm_init)();
    u32 (*UartComm_sendData)(u8 slot, u8 command, const u8 *data, u16 length);
    u32 (*UartComm_RequestBreak)(u8 slot);
    u32 (*UartComm_RequestIP)(u8 slot);
    u8 (*UartComm_HeaderCheck)(u32 header);
    u32 (*UartComm_ParseData)(const u8 *bytes, u32 size, u8 ownSlot, UartCommFrame_st *frame);
    u32 (*UartComm_RecvData)(u8 ownSlot, UartCommFrame_st *frame);
    u32 (*UartComm_GetIpAddr)(u8 slot);
    u32 (*UartComm_SendErrorCodeToBB)(u32 code);
    u32 (*UartComm_GetTime)();
    u32 (*UartComm_GetSlotMap)();
    u32 (*UartComm_GetResource)();
    void *(*UartComm_Service)(void *arg);
    u32 (*UartComm_Start)();
};
static_assert(offsetof(UartComm_st, u32Netmask) == 0);
static_assert(offsetof(UartComm_st, u32Gateway) == 4);

// The one record.
UartComm_st *UartComm_GetUartComm();

// Opens the back-board port; the port's result (0 done).
u32 UartComm_init();
// One frame in one write. 0, 4 for data beyond the data area, else the
// port's write result (1 not open or no write operation, 2 short write).
u32 UartComm_sendData(u8 slot, u8 command, const u8 *data, u16 length);
u32 UartComm_RequestBreak(u8 slot);
u32 UartComm_RequestIP(u8 slot);
u8 UartComm_HeaderCheck(u32 header);
// 0, 4 missing argument, 1283 short, wrongly sized or CRC-failed frame,
// 1284 wrong header, 1285 frame for another slot.
u32 UartComm_ParseData(const u8 *bytes, u32 size, u8 ownSlot, UartCommFrame_st *frame);
// Up to two reads; 0, the last parse error, or 1283 when nothing came.
// Offset of the first 0x47474747 head in bytes, size when there is none.
u32 UartComm_FindHeader(const u8 *bytes, u32 size);
u32 UartComm_RecvData(u8 ownSlot, UartCommFrame_st *frame);
// The request sequences: 0 when the expected reply came, else the last
// failure. GetTime returns the clock command's result once the time came.
u32 UartComm_GetIpAddr(u8 slot);
u32 UartComm_SendErrorCodeToBB(u32 code);
u32 UartComm_GetTime();
u32 UartComm_GetSlotMap();
u32 UartComm_GetResource();
// Service loop (started by nothing) and its thread starter (0 or 1282).
void *UartComm_Service(void *arg);
u32 UartComm_Start();
// One step of the service loop; 1 once the exchange is finished.
u32 UartComm_ServiceCycle();

// Builds a frame into out; its size, or 0 when the data exceed the data area,
// out is too small or data is missing for a length.
u32 UartComm_BuildFrame(u8 slot, u8 command, const u8 *data, u16 length, u8 *out, u32 outSize);

// Fallback addresses when the back board gives none: the back board's, and
// the card base (the card in slot s takes base + s). Until set, the card's
// defaults above; the simulated card takes its profile's.
void UartComm_SetFallbackAddresses(u32 backboard, u32 cardBase);
void UartComm_GetFallbackAddresses(u32 *backboard, u32 *cardBase);

// Tests: another port (nullptr: the back-board port), the wait between the
// reads of a try, and a clean start (record fields, settings, port).
void UartComm_SetPort(UartParams_st *port);
void UartComm_SetReplyWait(u32 usec);
void UartComm_Reset();

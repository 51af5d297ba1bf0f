#pragma once
// Serial link to the back board: request frames from the card, reply frames
// from the back board. Callers reach every operation through the one record
// and log "<operation> is not init" when an operation is missing.
#include "core/types.h"

#include <cstddef>
#include <type_traits>

constexpr u32 UARTCOMM_HEADER = 0x47474747;
constexpr u32 UARTCOMM_DATA_MAX = 560;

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

// The one record, or none.
UartComm_st *UartComm_GetUartComm();

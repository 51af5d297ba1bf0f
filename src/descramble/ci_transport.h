#pragma once
// CI link and transport layers: module bring-up and buffer-size negotiation,
// polling, link-layer reassembly, TPDU decode, and the per-slot transmit
// queue that every upper-layer sender fills.
#include "core/types.h"
#include "descramble/ci_phys.h"

#include <mutex>

constexpr u32 CI_TX_QUEUE = 120;
constexpr u32 CI_MAX_BUFFER = 768;
constexpr u32 CI_MIN_BUFFER = 16;
constexpr u32 CI_RX_BUFFER = 4096;
constexpr u32 CI_TPDU_BUFFER = 4095;
constexpr u32 CI_MAX_TPDU_DATA = 1019;  // SPDU bytes in one T_data_last
constexpr u32 CI_MAX_SESSIONS = 15;     // entry 0 is never given out
constexpr u32 CI_MAX_CA_SYSTEMS = 32;
constexpr u32 CI_APP_NAME_MAX = 30;
constexpr u8 CI_TCID = 1;

struct CIResource;
struct CiSlot_st;

struct CiSession_st {
    u8 u8InUse;
    u8 u8TcId;
    u16 u16Session;
    const CIResource *pResource;
};

struct CiSlot_st {
    CIMaxHandle_st *hSlotHandle;
    u8 u8Slot;
    u16 u16BufferSize;
    // Transmit queue: sent from entry 0, taken first-free, length 0 = free.
    u16 au16TxCaPmt[CI_TX_QUEUE];
    u8 au8TxData[CI_TX_QUEUE][CI_MAX_BUFFER];
    u16 au16TxLength[CI_TX_QUEUE];
    u8 au8RxBuffer[CI_RX_BUFFER];
    u8 au8LinkBuffer[CI_RX_BUFFER];
    s32 s32LinkLength;
    s32 s32TpduLength;
    u8 au8TpduBuffer[CI_RX_BUFFER];
    u8 u8ChainPending;
    u8 u8PollDue;
    u8 u8UnknownTpdu;
    u8 u8ResetRequested;
    CiSession_st astSessions[CI_MAX_SESSIONS];
    // Application resources.
    u16 u16AppInfoSession;
    char szAppName[CI_APP_NAME_MAX + 1];
    u8 u8AppNameLength;
    u32 u32CaSession;
    u16 au16CaSystemIds[CI_MAX_CA_SYSTEMS];
    u16 u16CaSystemCount;
    u32 u32DateTimeSession;
    u16 u16MmiSession;  // 0: none; at most one per slot
};

extern CiSlot_st CiSlot[CI_SLOT_COUNT];
extern std::mutex g_ci_mutex;

u32 QXCI_InitSemphore();
u32 QXCI_GetSemphore(u32 timeout);
void QXCI_ReleaseSemphore();

u32 CI_CheckConfig(CIMaxHandle_st *handle, const CISInfo_st *cisInfo, u8 slot);
u32 CI_CheckSlot(CIMaxHandle_st *handle, u8 slot);

void Send_T_CREATE(CiSlot_st *slotRecord, u8 id);
void Send_T_RCV(CiSlot_st *slotRecord, u8 id);
void Send_T_DataLast(CiSlot_st *slotRecord, u8 id, const u8 *data, u32 n);
// caPmt: the data is a CA PMT; the writer pauses after its last packet.
void Send_T_DataLong(CiSlot_st *slotRecord, u8 id, const u8 *data, u32 n, bool caPmt);
void SendTransportPacket(CiSlot_st *slotRecord, u8 id, const u8 *tpdu, u32 n, bool caPmt);
void CI_WriteData(CiSlot_st *slotRecord, u32 length, const u8 *lpdu, bool caPmt);
u32 CI_ReallyWriteData(CiSlot_st *slotRecord, u32 length, const u8 *data);
u32 Read_CI_T(CiSlot_st *slotRecord);
u32 Parse_CI_T_Packet(CiSlot_st *slotRecord, const u8 *packet, u32 size);
void Parse_TPDU(CiSlot_st *slotRecord, const u8 *data, u32 length);
// Bytes of the length field at p (1, 2 or 3, more for other long forms) and
// its value; 0 when the field, or a long form, does not fit in available.
u32 CI_DecodeLengthField(const u8 *p, u32 available, u32 *length);
u32 WriteBufferSize(const CIMaxHandle_st *handle, u16 size);
u32 WaitForCIBit(const CIMaxHandle_st *handle, u8 mask);
u32 JQZ_SkipWriteBuffSize(const CIMaxHandle_st *handle);
// 1 when a CA PMT builder's buffer ends in its four-byte mark ("GGGG").
u32 CI_IsProcessCAPMTPacket(const u8 *data, u32 length);

// Hands one message of the stack to the CAM manager.
void SendCIMessage(const CiSlot_st *slotRecord, const u8 *data, u32 length);
// Debug dump of bytes that may carry an MMI answer: its text is masked.
void CI_DumpBytes(const char *head, const char *perByte, u8 slot, const u8 *data, u32 n);
// Tests: counters of the transport layer back to their start values.
void CI_ResetTransportCounters();

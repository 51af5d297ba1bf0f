// CI link and transport layers. Everything the module sends is checked
// against the bytes actually present before it is used.
#include "descramble/ci_transport.h"

#include "core/log.h"
#include "core/timer.h"
#include "descramble/ci_session.h"

#include <cstdint>
#include <cstring>

CiSlot_st CiSlot[CI_SLOT_COUNT] = {};
std::mutex g_ci_mutex;

namespace {

constexpr u8 TPDU_SB = 0x80;
constexpr u8 TPDU_RCV = 0x81;
constexpr u8 TPDU_CREATE_TC = 0x82;
constexpr u8 TPDU_CTC_REPLY = 0x83;
constexpr u8 TPDU_DATA_LAST = 0xA0;
constexpr u8 TPDU_DATA_MORE = 0xA1;
constexpr u32 ZERO_STATUS_LIMIT = 10;
constexpr u32 BAD_STATUS_LIMIT = 19;
constexpr u32 NOT_FREE_LIMIT = 11;
constexpr u32 MAX_PASSES = 64;  // per monitor cycle

struct TransportCounters_st {
    u8 au8WriteReset[CI_SLOT_COUNT];
    u8 au8ZeroStatus[CI_SLOT_COUNT];
    u16 u16BadStatus;
};

TransportCounters_st &Counters()
{
    static TransportCounters_st s_counters{};
    return s_counters;
}

u32 Identity(const void *p)
{
    return static_cast<u32>(reinterpret_cast<uintptr_t>(p));
}

void ResetCam(u8 slot)
{
    CI_GetHostOps().resetCam(slot);
    log_printf("ERROR", "CI", "[CI_CheckSlot] QXCI_ResetCAM CamIndex = %d\r\n", slot);
}

}  // namespace

void CI_ResetTransportCounters()
{
    Counters() = {};
}

u32 QXCI_InitSemphore()
{
    return 0;  // the mutex is a static object, ready before main
}

u32 QXCI_GetSemphore(u32)
{
    g_ci_mutex.lock();
    return 0;
}

void QXCI_ReleaseSemphore()
{
    g_ci_mutex.unlock();
}

void SendCIMessage(const CiSlot_st *slotRecord, const u8 *data, u32 length)
{
    if (slotRecord == nullptr || data == nullptr) return;
    CI_GetHostOps().messageCallback(slotRecord->u8Slot, data, length);
}

void CI_DumpBytes(const char *head, const char *perByte, u8 slot, const u8 *data, u32 n)
{
    if (!log_IsLevelEnable("DEBUG") || data == nullptr) return;
    // An MMI answer (answ, 9F 88 08) may carry a PIN: its text is not shown.
    u32 maskFrom = n;
    for (u32 i = 0; i + 4 < n; ++i) {
        if (data[i] == 0x9F && data[i + 1] == 0x88 && data[i + 2] == 0x08) {
            u32 len = 0;
            const u32 lf = CI_DecodeLengthField(data + i + 3, n - i - 3, &len);
            maskFrom = i + 3 + (lf ? lf : 1) + 1;  // the answer id stays visible
            break;
        }
    }
    log_printf("DEBUG", "CI", head, slot);
    for (u32 i = 0; i < n; ++i) {
        if (i >= maskFrom) {
            log_printf("DEBUG", "CI", "slot[%d] ** ", slot);
        } else {
            log_printf("DEBUG", "CI", perByte, slot, data[i]);
        }
    }
    log_printf("DEBUG", "CI", "\r\n");
}

u32 CI_IsProcessCAPMTPacket(const u8 *data, u32 length)
{
    if (data == nullptr || length <= 3 + 4) return 0;  // longer than 3 bytes besides the mark
    return std::memcmp(data + length - 4, "GGGG", 4) == 0 ? 1 : 0;
}

u32 CI_DecodeLengthField(const u8 *p, u32 available, u32 *length)
{
    if (p == nullptr || length == nullptr || available == 0) return 0;
    if (!(p[0] & 0x80)) {
        *length = p[0];
        return 1;
    }
    if (p[0] == 0x81) {
        if (available < 2) return 0;
        *length = p[1];
        return 2;
    }
    if (available < 3) return 0;
    if (p[0] != 0x82) log_printf("ERROR", "CI", "[CI_DecodeLengthField] Invalid Length field %02X\r\n", p[0]);
    *length = static_cast<u32>(p[1]) * 256u + p[2];
    const u32 bytes = (p[0] & 0x7Fu) + 1u;
    return bytes <= available ? bytes : 0;
}

// ---- Sending ----

void CI_WriteData(CiSlot_st *r, u32 length, const u8 *lpdu, bool caPmt)
{
    if (r == nullptr || lpdu == nullptr) return;
    if (length > r->u16BufferSize || length > CI_MAX_BUFFER) {
        log_printf("ERROR", "CI", "[CI_WriteData] Packet too big %08X %08X %08X\r\n", Identity(r), length,
                   r->u16BufferSize);
        return;
    }
    for (u32 i = 0; i < CI_TX_QUEUE; ++i) {
        if (r->au16TxLength[i] != 0) continue;
        std::memcpy(r->au8TxData[i], lpdu, length);
        r->au16TxLength[i] = static_cast<u16>(length);
        r->au16TxCaPmt[i] = caPmt ? 1 : 0;
        return;
    }
    log_printf("ERROR", "CI", "[CI_WriteData] no free tx slot\r\n");
}

void SendTransportPacket(CiSlot_st *r, u8 id, const u8 *tpdu, u32 n, bool caPmt)
{
    if (r == nullptr || (tpdu == nullptr && n > 0)) return;
    const u32 size = r->u16BufferSize;
    if (size < CI_MIN_BUFFER) return;
    std::lock_guard<std::mutex> g(g_ci_mutex);
    u8 packet[CI_MAX_BUFFER];
    u32 at = 0;
    while (n - at > size - 2) {
        packet[0] = id;
        packet[1] = 0x80;
        std::memcpy(packet + 2, tpdu + at, size - 2);
        CI_WriteData(r, size, packet, false);
        at += size - 2;
    }
    packet[0] = id;
    packet[1] = 0x00;
    if (n > at) std::memcpy(packet + 2, tpdu + at, n - at);
    CI_WriteData(r, n - at + 2, packet, caPmt);
}

void Send_T_CREATE(CiSlot_st *r, u8 id)
{
    const u8 t[3] = {TPDU_CREATE_TC, 0x01, id};
    SendTransportPacket(r, id, t, 3, false);
}

void Send_T_RCV(CiSlot_st *r, u8 id)
{
    const u8 t[3] = {TPDU_RCV, 0x01, id};
    SendTransportPacket(r, id, t, 3, false);
}

void Send_T_DataLast(CiSlot_st *r, u8 id, const u8 *data, u32 n)
{
    if (r == nullptr) return;
    log_printf("DEBUG", "CI", "slot[%d] Send_T_DataLast\r\n", r->u8Slot);
    if (n > 126 || (data == nullptr && n > 0)) {
        log_printf("ERROR", "CI", "[%s:%d] error: memcpy out of range\n", "Send_T_DataLast", __LINE__);
        return;
    }
    if (n > 0) CI_DumpBytes("slot[%d] Send TPDU DataLast: ", "slot[%d] %02X ", r->u8Slot, data, n);
    u8 t[3 + 126];
    t[0] = TPDU_DATA_LAST;
    t[1] = static_cast<u8>(n + 1);
    t[2] = id;
    if (n > 0) std::memcpy(t + 3, data, n);
    SendTransportPacket(r, id, t, n + 3, false);
}

void Send_T_DataLong(CiSlot_st *r, u8 id, const u8 *data, u32 n, bool caPmt)
{
    if (r == nullptr || (data == nullptr && n > 0)) return;
    log_printf("DEBUG", "CI", "[Send_T_DataLong] slot[%d] Send_T_DataLong\r\n", r->u8Slot);
    if (n > 0)
        CI_DumpBytes("[Send_T_DataLong] slot[%d] Send TPDU DataMore: ", "slot[%d] %02X ", r->u8Slot, data, n);
    // The limits count the CA PMT mark as the builder's buffer carries it.
    const u32 withMark = n + (caPmt ? 4 : 0);
    u8 t[5 + CI_MAX_TPDU_DATA];
    u32 head = 0;
    if (withMark + 3 < 128) {
        t[0] = TPDU_DATA_LAST;
        t[1] = static_cast<u8>(n + 1);
        t[2] = id;
        head = 3;
    } else if (withMark < 1020) {
        t[0] = TPDU_DATA_LAST;
        t[1] = 0x82;
        t[2] = static_cast<u8>((n + 1) >> 8);
        t[3] = static_cast<u8>(n + 1);
        t[4] = id;
        head = 5;
    } else {
        log_printf("ERROR", "CI", "[%s:%d] error: memcpy out of range\n", "Send_T_DataLong", 306);
        return;
    }
    if (n > 0) std::memcpy(t + head, data, n);
    SendTransportPacket(r, id, t, head + n, caPmt);
}

u32 CI_ReallyWriteData(CiSlot_st *r, u32 length, const u8 *data)
{
    if (r == nullptr || data == nullptr) return 0;
    const CIMaxHandle_st *h = r->hSlotHandle;
    CI_DumpBytes("[CI_ReallyWriteData] cam%d CI TX: ", "slot[%d]%02X ", r->u8Slot, data, length);
    PCMCIA_WriteIOMem(h, CI_REG_COMMANDSTATUS, CI_CMD_HC);
    u8 status = PCMCIA_ReadIOMem(h, CI_REG_COMMANDSTATUS);
    u32 notFree = 0;
    while (!(status & CI_STATUS_FR)) {
        log_printf("ERROR", "CI", "[CI_ReallyWriteData] slot[%d] Status not free %X\r\n", r->u8Slot, status);
        if (++notFree >= NOT_FREE_LIMIT) return 0;
        Timer_usleep(20000);
        status = PCMCIA_ReadIOMem(h, CI_REG_COMMANDSTATUS);
        if (status & CI_STATUS_FR) break;
        PCMCIA_WriteIOMem(h, CI_REG_COMMANDSTATUS, 0);
        log_printf("ERROR", "CI",
                   "[CI_ReallyWriteData] slot[%d] CI_ReallyWriteData not \"free\" - Status Register %02X\r\n",
                   r->u8Slot, status);
        Timer_usleep(10000);
        PCMCIA_WriteIOMem(h, CI_REG_COMMANDSTATUS, CI_CMD_HC);
        Timer_usleep(10000);
        status = PCMCIA_ReadIOMem(h, CI_REG_COMMANDSTATUS);
    }
    PCMCIA_WriteIOMem(h, CI_REG_SIZE_LOW, static_cast<u8>(length));
    PCMCIA_WriteIOMem(h, CI_REG_SIZE_HIGH, static_cast<u8>(length >> 8));
    for (u32 i = 0; i < length; ++i) PCMCIA_WriteIOMem(h, CI_REG_DATA, data[i]);
    PCMCIA_WriteIOMem(h, CI_REG_COMMANDSTATUS, 0);
    return 1;
}

// ---- Receiving ----

void Parse_TPDU(CiSlot_st *r, const u8 *d, u32 length)
{
    if (r == nullptr || d == nullptr) return;
    CI_DumpBytes("[Parse_TPDU] slot[%d] RX   TPDU: ", "slot[%d]%02X ", r->u8Slot, d, length);
    u32 off = 0;
    while (off < length) {
        const u8 tag = d[off];
        if (tag != TPDU_SB && tag != TPDU_RCV && tag != TPDU_CTC_REPLY && tag != TPDU_DATA_LAST &&
            tag != TPDU_DATA_MORE) {
            log_printf("ERROR", "CI", "[Parse_TPDU] slot[%d] Unknown TPDU Code %02X\r\n", r->u8Slot, tag);
            if (length >= 4 && d[0] == 0x0A && d[1] == 0x0A && d[2] == 0x0A && d[3] == 0x0A) {
                r->u8UnknownTpdu = 3;
            } else if (r->u8UnknownTpdu < 0xFF) {
                r->u8UnknownTpdu++;
            }
            return;
        }
        if (off + 1 >= length) return;
        u32 lf = 1;
        u32 L = d[off + 1];
        if (L & 0x80) {
            const u32 k = L & 0x7F;
            if (k != 1 && k != 2) {
                log_printf("DEBUG", "CI", "[Parse_TPDU] slot[%d] Invalid TPDU Length (%d)\r\n", r->u8Slot, k);
                return;
            }
            if (off + 2 + k > length) return;
            L = k == 1 ? d[off + 2] : static_cast<u32>(d[off + 2]) * 256u + d[off + 3];
            lf = k + 1;
        }
        // Every TPDU carries its connection id: L = 0, or an L that runs past
        // what was read, ends the decoding.
        if (L == 0 || off + 1 + lf + L > length) {
            log_printf("ERROR", "CI", "[Parse_TPDU] slot[%d] Invalid TPDU Length (%d)\r\n", r->u8Slot, L);
            return;
        }
        const u8 id = d[off + 1 + lf];
        const u8 *body = d + off + 1 + lf + 1;
        const u32 bodyLen = L - 1;
        switch (tag) {
        case TPDU_SB:
            r->u8PollDue = 1;
            if (bodyLen >= 1 && (body[0] & 0x80)) Send_T_RCV(r, id);
            break;
        case TPDU_RCV:
            log_printf("DEBUG", "CI", "[Parse_TPDU] slot[%d] Rcv", r->u8Slot);
            break;
        case TPDU_CTC_REPLY:
            log_printf("DEBUG", "CI", "[Parse_TPDU] slot[%d] Create connection Reply\r\n", r->u8Slot);
            break;
        case TPDU_DATA_MORE:
            log_printf("DEBUG", "CI", "[Parse_TPDU] slot[%d] DataMore\r\n", r->u8Slot);
            if (static_cast<u32>(r->s32TpduLength) + bodyLen > CI_TPDU_BUFFER) {
                log_printf("ERROR", "CI", "[Parse_TPDU] slot[%d] DataMore chain too long, dropped\r\n", r->u8Slot);
                r->s32TpduLength = 0;
                return;
            }
            std::memcpy(r->au8TpduBuffer + r->s32TpduLength, body, bodyLen);
            r->s32TpduLength += static_cast<s32>(bodyLen);
            break;
        default:  // T_data_last
            log_printf("DEBUG", "CI", "Parse_TPDU: slot[%d] DataLast\r\n", r->u8Slot);
            if (r->s32TpduLength > 0) {
                if (static_cast<u32>(r->s32TpduLength) + bodyLen > CI_TPDU_BUFFER) {
                    log_printf("ERROR", "CI", "[Parse_TPDU] slot[%d] DataMore chain too long, dropped\r\n",
                               r->u8Slot);
                    r->s32TpduLength = 0;
                    return;
                }
                std::memcpy(r->au8TpduBuffer + r->s32TpduLength, body, bodyLen);
                r->s32TpduLength += static_cast<s32>(bodyLen);
                log_printf("DEBUG", "CI", "Parse_TPDU: slot[%d] DataLast Parse_SPDU 1:LEN[%d]\r\n", r->u8Slot,
                           r->s32TpduLength);
                const u32 total = static_cast<u32>(r->s32TpduLength);
                r->s32TpduLength = 0;
                Parse_SPDU(r, r->au8TpduBuffer, total);
            } else {
                log_printf("DEBUG", "CI", "Parse_TPDU: slot[%d] DataLast Parse_SPDU 2:LEN[%d]\r\n", r->u8Slot,
                           bodyLen);
                if (bodyLen > 0) Parse_SPDU(r, body, bodyLen);
            }
            break;
        }
        r->u8UnknownTpdu = 0;
        off += 1 + lf + L;
    }
}

u32 Parse_CI_T_Packet(CiSlot_st *r, const u8 *p, u32 size)
{
    if (r == nullptr || p == nullptr || size < 2) return 0;
    if (r->s32LinkLength < 0 || static_cast<u32>(r->s32LinkLength) + size > CI_RX_BUFFER) {
        r->s32LinkLength = 0;  // the chain is dropped
        return 0;
    }
    std::memcpy(r->au8LinkBuffer + r->s32LinkLength, p + 2, size - 2);
    r->s32LinkLength += static_cast<s32>(size - 2);
    if (p[1] & 0x80) return 1;
    Parse_TPDU(r, r->au8LinkBuffer, static_cast<u32>(r->s32LinkLength));
    if (r->u8UnknownTpdu > 2) {
        log_printf("DEBUG", "CI", "[Parse_CI_T_Packet] too many unknown tpdus - Modul Reset\r\n");
        r->u8ResetRequested = 1;
    }
    r->s32LinkLength = 0;
    return 0;
}

u32 Read_CI_T(CiSlot_st *r)
{
    if (r == nullptr) return 0;
    const CIMaxHandle_st *h = r->hSlotHandle;
    Timer_usleep(10000);
    if (PCMCIA_IsModuleStillPlugged(h) != 1) {
        log_printf("ERROR", "CI", "[Read_CI_T] cam%d is removed\r\n", r->u8Slot);
        return 0;
    }
    const u32 size = static_cast<u32>(PCMCIA_ReadIOMem(h, CI_REG_SIZE_HIGH)) * 256u + PCMCIA_ReadIOMem(h, CI_REG_SIZE_LOW);
    if (size < 3) {
        log_printf("ERROR", "CI", "[Read_CI_T] cam%d rev %d bytes data.return!\r\n", r->u8Slot, size);
        return 0;
    }
    const u32 stored = size < CI_RX_BUFFER ? size : CI_RX_BUFFER;
    for (u32 i = 0; i < stored; ++i) r->au8RxBuffer[i] = PCMCIA_ReadIOMem(h, CI_REG_DATA);
    if (size > CI_RX_BUFFER) {
        (void)PCMCIA_ReadIOMem(h, CI_REG_DATA);  // read, and kept nowhere
        log_printf("ERROR", "CI", "[Read_CI_T] ASSERT HERE!! ERROR!!!!\r\n");
        return 0;
    }
    CI_DumpBytes("[Read_CI_T]cam%d CI RX: ", "slot[%d]%02X ", r->u8Slot, r->au8RxBuffer, size);
    r->u8ChainPending = static_cast<u8>(Parse_CI_T_Packet(r, r->au8RxBuffer, size));
    return 1;
}

// ---- Bring-up and polling ----

u32 WaitForCIBit(const CIMaxHandle_st *h, u8 mask)
{
    for (u32 i = 0; i < 20; ++i) {
        const u8 status = PCMCIA_ReadIOMem(h, CI_REG_COMMANDSTATUS);
        if (status != 0xFF && (status & mask) != 0) return 1;
        Timer_usleep(100000);
    }
    return 0;
}

u32 WriteBufferSize(const CIMaxHandle_st *h, u16 size)
{
    PCMCIA_WriteIOMem(h, CI_REG_COMMANDSTATUS, CI_CMD_SW);
    for (u32 i = 0; i < 10; ++i) {
        const u8 status = PCMCIA_ReadIOMem(h, CI_REG_COMMANDSTATUS);
        if (status != 0xFF && (status & CI_STATUS_FR)) break;
        if (PCMCIA_IsModuleStillPlugged(h) != 1) return 0;
        Timer_usleep(10000);
    }
    PCMCIA_WriteIOMem(h, CI_REG_SIZE_LOW, 2);
    PCMCIA_WriteIOMem(h, CI_REG_SIZE_HIGH, 0);
    PCMCIA_WriteIOMem(h, CI_REG_DATA, static_cast<u8>(size >> 8));
    PCMCIA_WriteIOMem(h, CI_REG_DATA, static_cast<u8>(size));
    Timer_usleep(50000);
    PCMCIA_WriteIOMem(h, CI_REG_COMMANDSTATUS, 0);
    return 1;
}

u32 JQZ_SkipWriteBuffSize(const CIMaxHandle_st *h)
{
    if (h == nullptr) return 1;
    return std::strcmp(h->stCISInfo.szMaker, "DMT") == 0 ? 0 : 1;
}

u32 CI_CheckConfig(CIMaxHandle_st *h, const CISInfo_st *cis, u8 slot)
{
    if (h == nullptr || cis == nullptr || slot >= CI_SLOT_COUNT) return 0;
    CiSlot_st *r = &CiSlot[slot];
    r->hSlotHandle = h;
    const CISConfigEntry_st *entry = nullptr;
    const u32 count = cis->u8EntryCount < CI_MAX_CONFIG_ENTRIES ? cis->u8EntryCount : CI_MAX_CONFIG_ENTRIES;
    for (u32 i = 0; i < count && entry == nullptr; ++i)
        if (cis->astEntries[i].u8DvbFlags == 3) entry = &cis->astEntries[i];
    if (entry == nullptr) return 0;
    r->s32LinkLength = 0;
    PCMCIA_WriteAttribMem(h, cis->u32ConfigBase & 0xFFFF, entry->u8ConfigIndex);
    CI_ModuleInserted(h, slot);
    std::memset(r->au16TxLength, 0, sizeof(r->au16TxLength));

    TransportCounters_st &c = Counters();
    log_printf("INFO", "CI", "[CI_CheckConfig][line:%d] slot[%d] Status Read again: 0x%x \r\n", 522, slot,
               PCMCIA_ReadIOMem(h, CI_REG_COMMANDSTATUS));
    log_printf("INFO", "CI", "[CI_CheckConfig] slot[%d] Write Size Read\r\n", slot);
    PCMCIA_WriteIOMem(h, CI_REG_COMMANDSTATUS, CI_CMD_SR);
    if (!WaitForCIBit(h, CI_STATUS_DA)) {
        log_printf("ERROR", "CI", "[CI_CheckConfig][line:%d] slot[%d] SizeRead Status Read: 0x%x\r\n", 527, slot,
                   PCMCIA_ReadIOMem(h, CI_REG_COMMANDSTATUS));
        if (c.au8WriteReset[slot] == 0) {
            log_printf("ERROR", "CI", "[CI_CheckConfig] slot[%d] Write Reset\r\n", slot);
            c.au8WriteReset[slot] = 1;
        } else {
            log_printf("ERROR", "CI", "[CI_CheckConfig] slot[%d] FPGA Write Reset\r\n", slot);
            PCMCIA_ResetModule(h);
            c.au8WriteReset[slot] = 0;
        }
        PCMCIA_WriteIOMem(h, CI_REG_COMMANDSTATUS, CI_CMD_RS);
        if (!WaitForCIBit(h, CI_STATUS_FR))
            log_printf("ERROR", "CI", "[CI_CheckConfig] slot[%d] Read Reset Status error\r\n", slot);
        PCMCIA_WriteIOMem(h, CI_REG_COMMANDSTATUS, CI_CMD_SR);
        if (!WaitForCIBit(h, CI_STATUS_DA))
            log_printf("ERROR", "CI", "[CI_CheckConfig] slot[%d] Read SizeRead Status error\r\n", slot);
    }
    log_printf("INFO", "CI", "[CI_CheckConfig][line:%d] slot[%d] Status Read finally: 0x%x \r\n", 551, slot,
               PCMCIA_ReadIOMem(h, CI_REG_COMMANDSTATUS));
    const u32 datalen = static_cast<u32>(PCMCIA_ReadIOMem(h, CI_REG_SIZE_LOW)) * 256u + PCMCIA_ReadIOMem(h, CI_REG_SIZE_HIGH);
    log_printf("INFO", "CI", "[CI_CheckConfig] slot[%d] Datalen %04X \r\n", slot, datalen);
    if (datalen != 0x0200) {
        log_printf("ERROR", "CI",
                   "[CI_CheckConfig] slot[%d] CI Module returned an invalid buffer size(1). Initiating a reset.\r\n",
                   slot);
        PCMCIA_ResetModule(h);
        return 0;
    }
    const u32 hi = PCMCIA_ReadIOMem(h, CI_REG_DATA);
    const u32 lo = PCMCIA_ReadIOMem(h, CI_REG_DATA);
    u32 size = hi * 256u + lo;
    log_printf("INFO", "CI", "[CI_CheckConfig] slot[%d] Buflen %02X \r\n", slot, size);
    if (size < CI_MIN_BUFFER) {
        log_printf("ERROR", "CI",
                   "[CI_CheckConfig] slot[%d] CI Module returned an invalid buffer size(2). Initiating a reset.\r\n",
                   slot);
        PCMCIA_ResetModule(h);
        return 0;
    }
    PCMCIA_WriteIOMem(h, CI_REG_COMMANDSTATUS, 0);
    if (size > CI_MAX_BUFFER) size = CI_MAX_BUFFER;
    Timer_usleep(10000);
    if (JQZ_SkipWriteBuffSize(h) == 0) {
        PCMCIA_WriteIOMem(h, CI_REG_COMMANDSTATUS, CI_CMD_HC);
    } else {
        log_printf("DEBUG", "CI", "[CI_CheckConfig] slot[%d] WriteBuffersize %04X\r\n", slot, size);
        if (!WriteBufferSize(h, static_cast<u16>(size))) return 0;
    }
    r->u16BufferSize = static_cast<u16>(size);
    Timer_usleep(10000);
    log_printf("DEBUG", "CI", "[CI_CheckConfig] slot[%d] Sending T_Create\r\n", slot);
    Send_T_CREATE(r, CI_TCID);
    c.au8WriteReset[slot] = 0;
    return 1;
}

u32 CI_CheckSlot(CIMaxHandle_st *h, u8 slot)
{
    if (h == nullptr || slot >= CI_SLOT_COUNT) return 0;
    CiSlot_st *r = &CiSlot[slot];
    TransportCounters_st &c = Counters();
    const CiHostOps_st &ops = CI_GetHostOps();
    // A module that always has more to say must not hold the monitor thread.
    for (u32 pass = 0; pass < MAX_PASSES; ++pass) {
        const u8 status = PCMCIA_ReadIOMem(h, CI_REG_COMMANDSTATUS);
        if (status == 0) {
            if (++c.au8ZeroStatus[slot] > ZERO_STATUS_LIMIT) {
                c.au8ZeroStatus[slot] = 0;
                log_printf("ERROR", "CI", "[CI_CheckSlot] slot[%d] readback data error %02X\r\n", slot, status);
                ResetCam(slot);
                return 0;
            }
        } else {
            c.au8ZeroStatus[slot] = 0;
        }
        if ((status & CI_STATUS_RESERVED) || r->u8ResetRequested) {
            log_printf("ERROR", "CI", "[CI_CheckSlot] slot[%d] RESERVED BIT CHECK FAILED %02X\r\n", slot, status);
            ResetCam(slot);
            return 0;
        }
        log_printf("DEBUG", "CI", "[CI_CheckSlot] slot[%d] readback CI_PHYS_REG_COMMANDSTATUS %02X\r\n", slot, status);
        if (status & CI_STATUS_DA) {
            if (!Read_CI_T(r)) return 0;
            c.u16BadStatus = 0;
            Timer_usleep(20000);
            continue;
        }
        if (r->u8ChainPending) {
            log_printf("ERROR", "CI", "CI_CheckSlot slot[%d] bad status!\r\n", slot);
            c.u16BadStatus++;
            if (c.u16BadStatus > BAD_STATUS_LIMIT && ops.descramState(slot) == 1) {
                c.u16BadStatus = 0;
                log_printf("ERROR", "CI", "CI_CheckSlot slot[%d] restart cam!\r\n", slot);
                if (ops.autoResetFlag(slot)) ops.statusResetCam(slot, 2);
            }
            // Nothing is written; data that came meanwhile is read by another pass.
            if (PCMCIA_ReadIOMem(h, CI_REG_COMMANDSTATUS) & CI_STATUS_DA) continue;
            return 1;
        }
        c.u16BadStatus = 0;
        bool wrote = false;
        {
            std::lock_guard<std::mutex> g(g_ci_mutex);
            if (PCMCIA_ReadIOMem(h, CI_REG_COMMANDSTATUS) & CI_STATUS_DA) return 0;
            if (r->au16TxLength[0] != 0) {
                if (!CI_ReallyWriteData(r, r->au16TxLength[0], r->au8TxData[0])) {
                    log_printf("ERROR", "CI", "[CI_CheckSlot] slot[%d] CI_REALLYWRITEDATA FAILED!RESET CAM!\r\n",
                               slot);
                    ops.statusResetCam(slot, 2);
                    return 0;
                }
                const bool caPmt = r->au16TxCaPmt[0] != 0;
                std::memmove(r->au8TxData[0], r->au8TxData[1], sizeof(r->au8TxData[0]) * (CI_TX_QUEUE - 1));
                std::memmove(r->au16TxLength, r->au16TxLength + 1, sizeof(u16) * (CI_TX_QUEUE - 1));
                std::memmove(r->au16TxCaPmt, r->au16TxCaPmt + 1, sizeof(u16) * (CI_TX_QUEUE - 1));
                r->au16TxLength[CI_TX_QUEUE - 1] = 0;
                r->au16TxCaPmt[CI_TX_QUEUE - 1] = 0;
                r->u8PollDue = 0;
                if (caPmt) Timer_usleep(300000);
                Timer_usleep(20000);
                wrote = true;
            }
        }
        if (wrote) continue;
        if (r->au16TxLength[0] == 0 && r->u8PollDue) {
            Send_T_DataLast(r, CI_TCID, nullptr, 0);
            r->u8PollDue = 0;
        }
        if (PCMCIA_ReadIOMem(h, CI_REG_COMMANDSTATUS) & CI_STATUS_DA) continue;
        return 1;
    }
    return 1;
}

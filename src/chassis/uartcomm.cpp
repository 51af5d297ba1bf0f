// Serial link to the back board: the card asks, the back board answers.
// The port never blocks, so every try is two reads 100 ms apart and every
// request sequence is bounded by its tries.
#include "chassis/uartcomm.h"

#include "board/resource.h"
#include "board/status.h"
#include "board/sysinfo.h"
#include "core/err.h"
#include "core/log.h"
#include "core/timer.h"
#include "core/tools.h"
#include "devices/netif.h"
#include "devices/uart.h"

#include <arpa/inet.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

struct UartCommState {
    std::mutex lock;  // the fallback setting
    bool fallbackSet = false;
    u32 fallbackBackboard = UARTCOMM_FALLBACK_BACKBOARD;
    u32 fallbackCardBase = UARTCOMM_FALLBACK_CARD_BASE;
    std::atomic<UartParams_st *> port{nullptr};  // null: the back-board port
    std::atomic<u32> replyWaitUs{UARTCOMM_REPLY_WAIT_US};
    bool serviceOpened = false;  // the service loop's port
};

UartCommState &State()
{
    static UartCommState state;
    return state;
}

constexpr UartComm_st kOperations = {
    0,
    0,
    UartComm_init,
    UartComm_sendData,
    UartComm_RequestBreak,
    UartComm_RequestIP,
    UartComm_HeaderCheck,
    UartComm_ParseData,
    UartComm_RecvData,
    UartComm_GetIpAddr,
    UartComm_SendErrorCodeToBB,
    UartComm_GetTime,
    UartComm_GetSlotMap,
    UartComm_GetResource,
    UartComm_Service,
    UartComm_Start,
};

UartComm_st &Record()
{
    static UartComm_st record = kOperations;
    return record;
}

UartParams_st *Port()
{
    UartParams_st *port = State().port.load();
    return port != nullptr ? port : uart_GetUart1Params();
}

u32 Load32Le(const u8 *p)
{
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

void Store32Le(u8 *p, u32 v)
{
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}

int Octet(u32 address, int index) { return static_cast<int>((address >> (24 - 8 * index)) & 0xFF); }

void FlushPort()
{
    UartParams_st *port = Port();
    if (port == nullptr || port->uart_Flush == nullptr) {
        LOG_AT("ERROR", "COMM", "param err , uart_Flush is not init\n");
        return;
    }
    port->uart_Flush(port, 2);
}

// A port that never opened cannot bring a reply: the sequence fails at once
// instead of spending its tries on a dead line.
bool PortOpen(u8 command)
{
    UartParams_st *port = Port();
    if (port == nullptr || port->fd < 0) {
        LOG_AT("ERROR", "COMM", "serial port is not open, request 0x%x not sent\n", command);
        return false;
    }
    return true;
}

// One try: the request, then a reply of the expected command with at least
// minLength data bytes. 0, or why the try failed.
u32 TryOnce(u8 slot, u8 request, const u8 *data, u16 length, u8 reply, u32 minLength, UartCommFrame_st *frame)
{
    UartComm_st &rec = Record();
    if (rec.UartComm_sendData == nullptr) {
        LOG_AT("ERROR", "COMM", "UartComm_sendData is not init\n");
        return ERR_UART_LOSS;
    }
    if (rec.UartComm_RecvData == nullptr) {
        LOG_AT("ERROR", "COMM", "UartComm_RecvData is not init\n");
        return ERR_UART_LOSS;
    }
    rec.UartComm_sendData(slot, request, data, length);
    u32 result = rec.UartComm_RecvData(slot, frame);
    if (result != 0) {
        return result;
    }
    if (frame->u8Cmd != reply) {
        LOG_AT("ERROR", "COMM", "unexpected reply 0x%x to request 0x%x\n", frame->u8Cmd, request);
        return ERR_UART_LOSS;
    }
    if (frame->u16DataLen < minLength) {
        // Missing bytes would be taken as zeros: an address 0.0.0.0, an empty map.
        LOG_AT("ERROR", "COMM", "reply 0x%x too short, %d of %d bytes\n", reply, frame->u16DataLen,
               static_cast<int>(minLength));
        return ERR_UART_LOSS;
    }
    return 0;
}

// The request sequence: tries until the expected reply, flushing the port
// after every failed one. 0, or the last failure.
u32 Exchange(u8 request, const u8 *data, u16 length, u8 reply, u32 minLength, u32 tries, UartCommFrame_st *frame)
{
    if (!PortOpen(request)) {
        return ERR_UART_LOSS;
    }
    const u8 slot = Status_GetSlotID();
    u32 result = ERR_UART_LOSS;
    for (u32 i = 0; i < tries; ++i) {
        result = TryOnce(slot, request, data, length, reply, minLength, frame);
        if (result == 0) {
            return 0;
        }
        FlushPort();
    }
    return result;
}

void ApplyAddresses(u32 backboard, u32 self)
{
    Resource_setBackBoardIpAddr(backboard);
    IPconfig_SetIP(self);
    Resource_setSelfIpAddr(self);
}

}  // namespace

UartComm_st *UartComm_GetUartComm() { return &Record(); }

u32 UartComm_BuildFrame(u8 slot, u8 command, const u8 *data, u16 length, u8 *out, u32 outSize)
{
    if (out == nullptr || length > UARTCOMM_DATA_MAX || outSize < length + UARTCOMM_FRAME_EXTRA ||
        (data == nullptr && length > 0)) {
        return 0;
    }
    Store32Le(out, UARTCOMM_HEADER);
    out[4] = slot;
    out[5] = command;
    out[6] = static_cast<u8>(length);
    out[7] = static_cast<u8>(length >> 8);
    if (length > 0) {
        std::memcpy(out + UARTCOMM_HEAD_LEN, data, length);
    }
    const u32 crc = Common_CRCCalculate(out + 4, length + 4u, UARTCOMM_CRC_INIT);
    Store32Le(out + UARTCOMM_HEAD_LEN + length, crc);
    return length + UARTCOMM_FRAME_EXTRA;
}

u32 UartComm_init()
{
    UartParams_st *port = Port();
    u32 result = port == nullptr || port->uart_Init == nullptr ? 1 : port->uart_Init(port);
    if (result != 0) {
        LOG_AT("ERROR", "COMM", "uart_Init error\n");
    }
    return result;
}

u32 UartComm_sendData(u8 slot, u8 command, const u8 *data, u16 length)
{
    if (length > UARTCOMM_DATA_MAX) {
        LOG_AT("ERROR", "COMM", "param err , dataLen %d above %d, not sent\n", length,
               static_cast<int>(UARTCOMM_DATA_MAX));
        return ERR_PARAM;
    }
    std::array<u8, UARTCOMM_DATA_MAX> zeros{};
    if (data == nullptr && length > 0) {
        LOG_AT("ERROR", "COMM", "param err , dataLen > 0 while data point null\r\n\n");
        data = zeros.data();
    }
    std::array<u8, UARTCOMM_FRAME_MAX> frame{};
    const u32 size = UartComm_BuildFrame(slot, command, data, length, frame.data(), frame.size());
    UartParams_st *port = Port();
    if (port == nullptr || port->uart_Write == nullptr) {
        LOG_AT("ERROR", "COMM", "param err , uart_Write is not init\n");
        return 1;
    }
    return port->uart_Write(port, frame.data(), static_cast<int>(size));
}

u32 UartComm_RequestIP(u8 slot) { return UartComm_sendData(slot, UARTCOMM_REQUEST_IP, nullptr, 0); }

u32 UartComm_RequestBreak(u8 slot) { return UartComm_sendData(slot, UARTCOMM_REQUEST_BREAK, nullptr, 0); }

u8 UartComm_HeaderCheck(u32 header) { return header == UARTCOMM_HEADER ? 1 : 0; }

u32 UartComm_ParseData(const u8 *bytes, u32 size, u8 ownSlot, UartCommFrame_st *frame)
{
    if (bytes == nullptr || frame == nullptr) {
        LOG_AT("ERROR", "COMM", "Param NULL\n");
        return ERR_PARAM;
    }
    if (size < UARTCOMM_FRAME_EXTRA) {
        LOG_AT("ERROR", "COMM", "Receive serial data too less, %d\n", static_cast<int>(size));
        return ERR_UART_LOSS;
    }
    // Noise before a reply (a half frame of an earlier try, line glitches)
    // is dropped: the frame starts at its head.
    const u32 head = UartComm_FindHeader(bytes, size);
    if (head > 0 && head < size) {
        LOG_AT("ERROR", "COMM", "dropped %d bytes before the serial header\n", static_cast<int>(head));
        return UartComm_ParseData(bytes + head, size - head, ownSlot, frame);
    }
    std::memset(frame, 0, sizeof *frame);
    frame->u32Header = Load32Le(bytes);
    if (UartComm_HeaderCheck(frame->u32Header) == 0) {
        LOG_AT("ERROR", "COMM", "Receive serial header error, %x\n", frame->u32Header);
        return ERR_UART_HEADER;
    }
    frame->u8SlotID = bytes[4];
    if (frame->u8SlotID != ownSlot) {
        LOG_AT("ERROR", "COMM", "Receive serial slotID error [%d:%d]\n", frame->u8SlotID, ownSlot);
        return ERR_UART_SLOT;
    }
    frame->u8Cmd = bytes[5];
    frame->u16DataLen = static_cast<u16>(bytes[6] | bytes[7] << 8);
    const u32 length = frame->u16DataLen;
    // The data area bounds what a frame may carry, whatever the size says.
    if (size != length + UARTCOMM_FRAME_EXTRA || length > UARTCOMM_DATA_MAX) {
        LOG_AT("ERROR", "COMM", "Receive serial data len error, %d\n", static_cast<int>(size));
        return ERR_UART_LOSS;
    }
    const u32 received = Load32Le(bytes + UARTCOMM_HEAD_LEN + length);
    const u32 computed = Common_CRCCalculate(bytes + 4, length + 4, UARTCOMM_CRC_INIT);
    if (received != computed) {
        LOG_AT("ERROR", "COMM", "Receive serial data CRC error [%d:%d]\n", static_cast<int>(received),
               static_cast<int>(computed));
        return ERR_UART_LOSS;
    }
    frame->u32Crc = received;
    LOG_AT("INFO", "COMM", "Receive serial CMD : 0x%x\n", frame->u8Cmd);
    std::memcpy(frame->au8Data, bytes + UARTCOMM_HEAD_LEN, length);
    return 0;
}

u32 UartComm_FindHeader(const u8 *bytes, u32 size)
{
    if (bytes == nullptr) {
        return size;
    }
    for (u32 at = 0; at + 4 <= size; ++at) {
        if (UartComm_HeaderCheck(Load32Le(bytes + at)) != 0) {
            return at;
        }
    }
    return size;
}

namespace {

// The first frame of the buffer that parses. A refused head (damaged, a
// length that lies, a stray header) does not hide a good frame behind it:
// the scan goes on from the byte after it. *waiting: a head whose frame has
// not all arrived, from where a later read may complete it (have when none);
// such a head is parsed (and refused) only in the last read.
u32 ParseFirstGood(const u8 *bytes, u32 have, bool last, u8 ownSlot, UartCommFrame_st *frame, u32 *waiting)
{
    *waiting = have;
    u32 result = 0;
    bool tried = false;
    for (u32 from = 0; from < have;) {
        const u32 head = from + UartComm_FindHeader(bytes + from, have - from);
        if (head >= have) {
            break;
        }
        const u32 left = have - head;
        const u32 whole =
            left >= UARTCOMM_HEAD_LEN ? static_cast<u32>(bytes[head + 6] | bytes[head + 7] << 8) + UARTCOMM_FRAME_EXTRA
                                      : 0;
        tried = true;
        if (whole == 0 || whole > left) {
            *waiting = std::min(*waiting, head);
            result = last ? UartComm_ParseData(bytes + head, left, ownSlot, frame) : ERR_UART_LOSS;
        } else {
            // Bytes between the last refused head and this one are noise.
            result = UartComm_ParseData(bytes + from, head - from + whole, ownSlot, frame);
            if (result == 0) {
                return 0;
            }
        }
        from = head + 1;
    }
    return tried ? result : UartComm_ParseData(bytes, have, ownSlot, frame);
}

}  // namespace

u32 UartComm_RecvData(u8 ownSlot, UartCommFrame_st *frame)
{
    UartParams_st *port = Port();
    if (port == nullptr || port->uart_Read == nullptr) {
        LOG_AT("ERROR", "COMM", "param err , uart_Read is not init\n");
        return ERR_UART_LOSS;
    }
    // What both reads brought, so that a reply split between them is whole.
    std::array<u8, 2 * UART_READ_MAX> bytes{};
    u32 have = 0;
    u32 result = ERR_UART_LOSS;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::array<u8, UART_READ_MAX> buffer{};
        s32 length = 0;
        port->uart_Read(port, buffer.data(), &length);
        if (length > 0) {
            const u32 n = std::min<u32>(static_cast<u32>(length), UART_READ_MAX);
            std::memcpy(bytes.data() + have, buffer.data(), n);
            have += n;
            u32 waiting = have;
            result = ParseFirstGood(bytes.data(), have, attempt == 1, ownSlot, frame, &waiting);
            if (result == 0) {
                return 0;
            }
            // Only a frame still arriving is kept for the next read.
            std::memmove(bytes.data(), bytes.data() + waiting, have - waiting);
            have -= waiting;
        } else {
            result = ERR_UART_LOSS;
        }
        Timer_usleep(State().replyWaitUs.load());
    }
    return result;
}

u32 UartComm_GetTime()
{
    UartCommFrame_st frame{};
    u32 result = Exchange(UARTCOMM_GET_TIME, nullptr, 0, UARTCOMM_TIME_REPLY, UARTCOMM_TIME_REPLY_LEN,
                          UARTCOMM_TIME_TRIES, &frame);
    if (result != 0) {
        LOG_AT("ERROR", "COMM", "get time failed, time out cnt %d\r\n\n", static_cast<int>(UARTCOMM_TIME_TRIES));
        return result;
    }
    const u32 seconds = Load32Le(frame.au8Data);
    LOG_AT("INFO", "COMM", "Uart communication success .\r\n\n");
    LOG_AT("INFO", "COMM", "get time %d\r\n\n", static_cast<int>(seconds));
    const int set = Status_SetSystemTime(seconds);
    if (set != 0) {
        LOG_AT("ERROR", "COMM", "set time failed, result %d\n", set);
    }
    return static_cast<u32>(set);
}

u32 UartComm_GetSlotMap()
{
    UartCommFrame_st frame{};
    u32 result = Exchange(UARTCOMM_GET_SLOTMAP, nullptr, 0, UARTCOMM_SLOTMAP_REPLY, UARTCOMM_SLOTMAP_LEN,
                          UARTCOMM_TRIES, &frame);
    if (result != 0) {
        LOG_AT("ERROR", "COMM", "get SlotMap failed, time out cnt %d\r\n\n", static_cast<int>(UARTCOMM_TRIES));
        return result;
    }
    const u8 *m = frame.au8Data;
    LOG_AT("INFO", "COMM",
           "GetSlotMap 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x "
           "0x%02x 0x%02x 0x%02x 0x%02x 0x%02x\n",
           m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15],
           m[16]);
    QXSYS_SetSlotMap(m);
    QXSYS_SetSlotMapFromeBaseboard();
    return 0;
}

u32 UartComm_GetResource()
{
    UartCommFrame_st frame{};
    u32 result = Exchange(UARTCOMM_GET_RESOURCE, nullptr, 0, UARTCOMM_RESOURCE_REPLY, 0, UARTCOMM_TRIES, &frame);
    if (result != 0) {
        LOG_AT("ERROR", "COMM", "get resource failed, time out cnt %d\r\n\n", static_cast<int>(UARTCOMM_TRIES));
        return result;
    }
    const u8 flag = frame.u16DataLen > 0 ? frame.au8Data[0] : 0;
    LOG_AT("INFO", "COMM", "GetUartResource isRdk400[%d]\n", flag);
    QXSYS_SetIsRdk400(flag);
    return 0;
}

u32 UartComm_SendErrorCodeToBB(u32 code)
{
    std::array<u8, 4> data{};
    Store32Le(data.data(), code);
    UartCommFrame_st frame{};
    u32 result = Exchange(UARTCOMM_ERROR_CODE, data.data(), static_cast<u16>(data.size()), UARTCOMM_ERROR_CODE_ACK,
                          0, UARTCOMM_TRIES, &frame);
    if (result != 0) {
        LOG_AT("ERROR", "COMM", "Send err code failed, time out cnt %d\r\n\n", static_cast<int>(UARTCOMM_TRIES));
    }
    return result;
}

u32 UartComm_GetIpAddr(u8 slot)
{
    UartComm_st &rec = Record();
    u32 failed = 0;
    u32 result = 0;
    const bool open = Status_GetIPReqflag() != 0 || PortOpen(UARTCOMM_REQUEST_IP);
    while (open && Status_GetIPReqflag() == 0 && failed < UARTCOMM_TRIES) {
        UartCommFrame_st frame{};
        result = TryOnce(slot, UARTCOMM_REQUEST_IP, nullptr, 0, UARTCOMM_IP_REPLY, UARTCOMM_IP_REPLY_LEN, &frame);
        const u32 self = result == 0 ? Load32Le(frame.au8Data + 4) : 0;
        const u32 board = result == 0 ? Load32Le(frame.au8Data) : 0;
        if (result == 0 && IPconfig_IsUsableHostAddress(self) == 0) {
            LOG_AT("ERROR", "COMM", "refused self ip %d.%d.%d.%d\n", Octet(self, 0), Octet(self, 1), Octet(self, 2),
                   Octet(self, 3));
            result = ERR_UART_LOSS;
        } else if (result == 0 && IPconfig_IsUsableHostAddress(board) == 0) {
            // The card would connect there: a refused back-board address is a failed try too.
            LOG_AT("ERROR", "COMM", "refused BackBoard ip %d.%d.%d.%d\n", Octet(board, 0), Octet(board, 1),
                   Octet(board, 2), Octet(board, 3));
            result = ERR_UART_LOSS;
        }
        if (result != 0) {
            FlushPort();
            Timer_usleep(UARTCOMM_IP_RETRY_US);
            ++failed;
            continue;
        }
        if (rec.UartComm_sendData != nullptr) {
            rec.UartComm_sendData(slot, UARTCOMM_IP_ACK, nullptr, 0);
        }
        const u32 backboard = Load32Le(frame.au8Data);
        const u32 netmask = Load32Le(frame.au8Data + 8);
        const u32 gateway = Load32Le(frame.au8Data + 12);
        LOG_AT("INFO", "COMM", "BackBoard ip: %d.%d.%d.%d \r\n\n", Octet(backboard, 0), Octet(backboard, 1),
               Octet(backboard, 2), Octet(backboard, 3));
        Resource_setBackBoardIpAddr(backboard);
        LOG_AT("INFO", "COMM", "self ip: %d.%d.%d.%d \r\n\n", Octet(self, 0), Octet(self, 1), Octet(self, 2),
               Octet(self, 3));
        IPconfig_SetIP(self);
        Resource_setSelfIpAddr(self);
        IPconfig_SetLocalMask(netmask);
        rec.u32Netmask = htonl(netmask);
        IPconfig_SetDefaultGate(gateway);
        rec.u32Gateway = htonl(gateway);
        Status_SetIPReqflag(1);
    }
    if (Status_GetIPReqflag() != 0) {
        return 0;
    }
    log_printf("ERROR", "SYS", "[%s:%d] Uart Comm Error!\n", __func__, __LINE__);
    u32 backboard = 0;
    u32 base = 0;
    UartComm_GetFallbackAddresses(&backboard, &base);
    ApplyAddresses(backboard, base + slot);
    return result != 0 ? result : ERR_UART_LOSS;
}

u32 UartComm_ServiceCycle()
{
    UartCommState &state = State();
    UartParams_st *port = Port();
    if (!state.serviceOpened) {
        if (port == nullptr || port->uart_Init == nullptr) {
            LOG_AT("ERROR", "COMM", "param err , uart_Init is not init\n");
            return 1;
        }
        // A port the start-up sequence already opened is as good.
        if (port->fd < 0 && port->uart_Init(port) != 0) {
            LOG_AT("ERROR", "COMM", "uart_Init error\n");
            return 1;
        }
        state.serviceOpened = true;
    }
    const u8 slot = Status_GetSlotID();
    UartCommFrame_st frame{};
    if (Status_GetIPReqflag() == 0) {
        u32 result = TryOnce(slot, UARTCOMM_REQUEST_IP, nullptr, 0, UARTCOMM_IP_REPLY, 4, &frame);
        if (result == 0 && frame.u16DataLen == 4) {
            const u32 self = Load32Le(frame.au8Data);
            LOG_AT("INFO", "COMM", "BackBoard response ip : 0x%x\n", self);
            if (IPconfig_SetIP(self) == 0) {
                Status_SetIPReqflag(1);
                return 0;
            }
        }
        FlushPort();
        return 0;
    }
    if (Status_GetCommFinishflag() != 0) {
        return 1;
    }
    if (TryOnce(slot, UARTCOMM_REQUEST_BREAK, nullptr, 0, UARTCOMM_BREAK_REPLY, 0, &frame) == 0) {
        LOG_AT("INFO", "COMM", "Response break up!\n");
        Status_SetCommFinishflag(1);
        return 1;
    }
    FlushPort();
    return 0;
}

void *UartComm_Service(void *)
{
    while (UartComm_ServiceCycle() == 0) {
        Timer_usleep(UARTCOMM_IP_RETRY_US);
    }
    return nullptr;
}

u32 UartComm_Start()
{
    pthread_t thread{};
    int rc = pthread_create(&thread, nullptr, UartComm_Service, nullptr);
    if (rc != 0) {
        LOG_AT("ERROR", "COMM", "serial communication thread create error :%s(errno: %d)\n", std::strerror(rc), rc);
        return ERR_THREAD_CREATE;
    }
    LOG_AT("INFO", "COMM", "serial communication create successfully!\n");
    rc = pthread_detach(thread);
    if (rc != 0) {
        LOG_AT("ERROR", "COMM", "serial communication thread detach error :%s(errno: %d)\n", std::strerror(rc), rc);
        return ERR_THREAD_CREATE;
    }
    LOG_AT("INFO", "COMM", "serial communication pthread detach successfully!\n");
    return 0;
}

void UartComm_SetFallbackAddresses(u32 backboard, u32 cardBase)
{
    UartCommState &state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    state.fallbackBackboard = backboard;
    state.fallbackCardBase = cardBase;
    state.fallbackSet = true;
}

void UartComm_GetFallbackAddresses(u32 *backboard, u32 *cardBase)
{
    UartCommState &state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    u32 b = state.fallbackBackboard;
    u32 c = state.fallbackCardBase;
    if (!state.fallbackSet) {
        IPconfig_GetFallbackAddresses(&b, &c);
    }
    if (backboard != nullptr) {
        *backboard = b;
    }
    if (cardBase != nullptr) {
        *cardBase = c;
    }
}

void UartComm_SetPort(UartParams_st *port) { State().port.store(port); }

void UartComm_SetReplyWait(u32 usec) { State().replyWaitUs.store(usec); }

void UartComm_Reset()
{
    UartCommState &state = State();
    {
        std::lock_guard<std::mutex> hold(state.lock);
        state.fallbackSet = false;
        state.fallbackBackboard = UARTCOMM_FALLBACK_BACKBOARD;
        state.fallbackCardBase = UARTCOMM_FALLBACK_CARD_BASE;
    }
    state.port.store(nullptr);
    state.replyWaitUs.store(UARTCOMM_REPLY_WAIT_US);
    state.serviceOpened = false;
    Record() = kOperations;
}

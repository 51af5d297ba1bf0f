// Chassis IP-link frames: writer, parser, reassembly slots and the socket
// reads and writes with deadlines.
#include "chassis/iplink_frame.h"

#include "board/status.h"
#include "core/log.h"
#include "core/tools.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "frames are little-endian wire images");

std::atomic<u8> s_u8SendFailFlag{0};

namespace {

struct TmpState_st {
    std::array<IPCommTmpData_st, IPCOMM_TMP_SLOTS> slots{};
    std::array<u64, IPCOMM_TMP_SLOTS> lastMs{};  // time of the last packet appended
    IPCommClockFn clock = nullptr;
};

TmpState_st &Tmp()
{
    static TmpState_st state;
    return state;
}

u64 MonotonicMs()
{
    using namespace std::chrono;
    return static_cast<u64>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

u64 NowMs()
{
    IPCommClockFn clock = Tmp().clock;
    return clock != nullptr ? clock() : MonotonicMs();
}

u32 PadOf(u32 length)
{
    return (4 - length % 4) % 4;
}

u32 ReadLe32(const u8 *p)
{
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

void WriteLe32(u8 *p, u32 v)
{
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}

// CRC over the head and the unpadded payload, as the record holds them.
u32 FrameCrc(const IPCommData_st &frame)
{
    std::array<u8, IPCOMM_HEAD_LEN + IPCOMM_MAX_PAYLOAD> bytes{};
    const u32 length = frame.stHead.u32Length <= IPCOMM_MAX_PAYLOAD ? frame.stHead.u32Length : IPCOMM_MAX_PAYLOAD;
    std::memcpy(bytes.data(), &frame.stHead, IPCOMM_HEAD_LEN);
    std::memcpy(bytes.data() + IPCOMM_HEAD_LEN, frame.au8Data, length);
    return Common_CRCCalculate(bytes.data(), IPCOMM_HEAD_LEN + length, IPCOMM_CRC_INIT);
}

bool SameMessage(const IPCommTmpData_st &slot, u16 command, u8 senderSlot)
{
    return slot.u8OccupyFlag == 1 && slot.u16CMD == command && slot.u8SlotID == senderSlot;
}

// The slot a first packet takes: the sender's own slot of the same command
// (a new first packet restarts its message, so an abandoned start is never
// spliced into the next one), else a free one within the sender's share. A
// card holds at most IPCOMM_TMP_PER_SENDER slots and leaves the last free slot
// to the back board. -1 when there is none.
int PickFirstPacketSlot(const TmpState_st &st, u8 senderSlot, u16 command)
{
    u32 held = 0;
    u32 free = 0;
    int firstFree = -1;
    for (u32 i = 0; i < IPCOMM_TMP_SLOTS; ++i) {
        const IPCommTmpData_st &slot = st.slots[i];
        if (SameMessage(slot, command, senderSlot)) {
            return static_cast<int>(i);
        }
        if (slot.u8OccupyFlag == 1) {
            held += slot.u8SlotID == senderSlot ? 1 : 0;
            continue;
        }
        ++free;
        if (firstFree < 0) {
            firstFree = static_cast<int>(i);
        }
    }
    if (held >= IPCOMM_TMP_PER_SENDER) {
        return -1;
    }
    if (senderSlot != IPCOMM_BACKBOARD_SLOT && free <= IPCOMM_TMP_KEPT_FOR_BACKBOARD) {
        return -1;
    }
    return firstFree;
}

s64 RemainingMs(u64 deadline)
{
    const u64 now = MonotonicMs();
    return now >= deadline ? 0 : static_cast<s64>(deadline - now);
}

// Reads exactly length bytes before the deadline; false on close, error or time-out.
bool ReadExact(s32 fd, u8 *buf, u32 length, u64 deadline, u32 *got)
{
    while (*got < length) {
        const s64 left = RemainingMs(deadline);
        if (left <= 0) {
            return false;
        }
        pollfd pfd{fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (ready == 0) {
            return false;
        }
        const ssize_t n = recv(fd, buf + *got, length - *got, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return false;
        }
        *got += static_cast<u32>(n);
    }
    return true;
}

}  // namespace

u32 IPComm_FrameSize(u32 length)
{
    if (length > IPCOMM_MAX_PAYLOAD) {
        return 0;
    }
    return IPCOMM_MIN_FRAME + length + PadOf(length);
}

void IPComm_setStruct(IPCommHead_st *head, u32 command, u32 packetIndex, u32 packetCount)
{
    if (head == nullptr) {
        return;
    }
    head->u8SlotID = Status_GetSlotID();
    head->u16CMD = static_cast<u16>(command);
    head->u32curPacket = packetIndex;
    head->u32TotalPacket = packetCount;
}

void IPComm_LoadData(const IPCommData_st *frame, u8 *out, u32 *outLength)
{
    if (frame == nullptr || out == nullptr || outLength == nullptr) {
        log_printf("ERROR", "COMM", "[%s:%d] Param NULL\n", __func__, __LINE__);
        return;
    }
    const u32 length = frame->stHead.u32Length;
    if (length > IPCOMM_MAX_PAYLOAD) {
        log_printf("ERROR", "COMM", "[%s:%d] Param NULL\n", __func__, __LINE__);
        return;
    }
    const u32 padded = length + PadOf(length);
    std::memset(out, 0, IPCOMM_MIN_FRAME + padded);
    std::memcpy(out, &frame->stHead, IPCOMM_HEAD_LEN);
    // The record's payload area is zero beyond the length, so this copies the padding too.
    std::memcpy(out + IPCOMM_HEAD_LEN, frame->au8Data, padded);
    WriteLe32(out + IPCOMM_HEAD_LEN + padded, frame->u32CRC);
    *outLength = IPCOMM_MIN_FRAME + padded;
}

void IPComm_SetCommST(IPCommData_st *frame, u8 slot, u16 command)
{
    if (frame == nullptr) {
        return;
    }
    frame->stHead.u8SlotID = slot;
    frame->stHead.u16CMD = command;
    if (command == 257) {
        frame->stHead.u32Length = 5;
        std::memcpy(frame->au8Data, "text", 4);
    } else {
        frame->stHead.u32Length = 0;
    }
    frame->u32CRC = FrameCrc(*frame);
}

u32 IPComm_BuildFrame(u8 senderSlot, u16 command, u32 packetIndex, u32 packetCount, const u8 *data,
                      u32 length, u8 *out, u32 outCapacity, u32 *frameLength)
{
    if (out == nullptr || frameLength == nullptr || length > IPCOMM_MAX_PAYLOAD ||
        (length > 0 && data == nullptr) || outCapacity < IPComm_FrameSize(length)) {
        return IPCOMM_ERR_WRITE;
    }
    IPCommData_st frame{};
    frame.stHead.u8SlotID = senderSlot;
    frame.stHead.u16CMD = command;
    frame.stHead.u32curPacket = packetIndex;
    frame.stHead.u32TotalPacket = packetCount;
    frame.stHead.u32Length = length;
    if (length > 0) {
        std::memcpy(frame.au8Data, data, length);
    }
    frame.u32CRC = FrameCrc(frame);
    IPComm_LoadData(&frame, out, frameLength);
    return 0;
}

u32 IPComm_ParseFrame(const u8 *bytes, s32 size, IPCommData_st *frame)
{
    if (bytes == nullptr || frame == nullptr) {
        log_printf("ERROR", "COMM", "[%s:%d] Param NULL\n", __func__, __LINE__);
        return IPCOMM_ERR_PARAM;
    }
    if (size < static_cast<s32>(IPCOMM_MIN_FRAME)) {
        log_printf("ERROR", "COMM", "[%s:%d] Receive IP data too less, %d\n", __func__, __LINE__, size);
        return IPCOMM_ERR_RECV;
    }
    std::memset(frame, 0, sizeof(*frame));
    const u32 length = ReadLe32(bytes + 12);
    if (length > IPCOMM_MAX_PAYLOAD || static_cast<u32>(size) != IPComm_FrameSize(length)) {
        log_printf("ERROR", "COMM", "[%s:%d] Receive ip data len error, %d\n", __func__, __LINE__, size);
        return IPCOMM_ERR_RECV;
    }
    const u32 received = ReadLe32(bytes + size - IPCOMM_CRC_LEN);
    const u32 computed = Common_CRCCalculate(bytes, IPCOMM_HEAD_LEN + length, IPCOMM_CRC_INIT);
    if (received != computed) {
        log_printf("ERROR", "COMM", "[%s:%d] Receive IP data CRC error [%d:%d]\n", __func__, __LINE__,
                   static_cast<int>(received), static_cast<int>(computed));
        return IPCOMM_ERR_CRC;
    }
    frame->stHead.u8SlotID = bytes[0];
    frame->stHead.u16CMD = static_cast<u16>(bytes[2] | bytes[3] << 8);
    frame->stHead.u32curPacket = ReadLe32(bytes + 4);
    frame->stHead.u32TotalPacket = ReadLe32(bytes + 8);
    frame->stHead.u32Length = length;
    std::memcpy(frame->au8Data, bytes + IPCOMM_HEAD_LEN, length);
    frame->u32CRC = received;
    return 0;
}

u32 IPComm_OfferToReassembly(const IPCommData_st *frame)
{
    if (frame == nullptr) {
        return IPCOMM_ERR_PARAM;
    }
    const IPCommHead_st &head = frame->stHead;
    if (head.u32TotalPacket == 0 || head.u32TotalPacket == 1 || head.u16CMD == IPCOMM_CMD_UPGRADE ||
        head.u16CMD == IPCOMM_CMD_IMPORT_PARAM) {
        return 0;
    }
    log_printf("DEBUG", "COMM", "[%s:%d] u16CMD = %d \nu8SlotID = %d \nu32curPacket = %d \n\n", __func__, __LINE__,
               head.u16CMD, head.u8SlotID, static_cast<int>(head.u32curPacket));
    return IPComm_CombinePack(frame);
}

u32 IPComm_ParseData(const u8 *bytes, s32 size, IPCommData_st *frame)
{
    const u32 result = IPComm_ParseFrame(bytes, size, frame);
    if (result != 0) {
        return result;
    }
    IPComm_OfferToReassembly(frame);
    return 0;
}

u32 IPComm_CombinePack(const IPCommData_st *frame)
{
    if (frame == nullptr || frame->stHead.u32Length > IPCOMM_MAX_PAYLOAD) {
        return IPCOMM_ERR_TMP;
    }
    IPComm_AgeTmpData();
    TmpState_st &st = Tmp();
    const IPCommHead_st &head = frame->stHead;
    for (u32 i = 0; i < IPCOMM_TMP_SLOTS; ++i) {
        if (st.slots[i].u8OccupyFlag == 1) {
            log_printf("DEBUG", "COMM", "[%s:%d] Temp data cnt[%d] is occupied!\n", __func__, __LINE__,
                       static_cast<int>(i));
        }
    }
    if (head.u32curPacket == 0) {
        const int index = PickFirstPacketSlot(st, head.u8SlotID, head.u16CMD);
        if (index >= 0) {
            IPCommTmpData_st &slot = st.slots[static_cast<u32>(index)];
            std::memset(&slot, 0, sizeof(slot));
            slot.u8OccupyFlag = 1;
            slot.u32curPacket = 0;
            slot.u8SlotID = head.u8SlotID;
            slot.u16CMD = head.u16CMD;
            slot.u32Length = head.u32Length;
            std::memcpy(slot.data, frame->au8Data, head.u32Length);
            st.lastMs[static_cast<u32>(index)] = NowMs();
            log_printf("DEBUG", "COMM", "[%s:%d] Temp data combine %d success!\n", __func__, __LINE__, 0);
            log_printf("DEBUG", "COMM", "[%s:%d] Temp data len = %d\n", __func__, __LINE__,
                       static_cast<int>(slot.u32Length));
            log_printf("DEBUG", "COMM", "[%s:%d] cnt = %d\nu8OccupyFlag = %d \nu16CMD = %d \nu8SlotID = %d \nu32curPacket = %d \n\n",
                       __func__, __LINE__, index, slot.u8OccupyFlag, slot.u16CMD, slot.u8SlotID,
                       static_cast<int>(slot.u32curPacket));
            return 0;
        }
        log_printf("ERROR", "COMM", "[%s:%d] Temp data is full!\n", __func__, __LINE__);
        return IPCOMM_ERR_TMP;
    }
    for (u32 i = 0; i < IPCOMM_TMP_SLOTS; ++i) {
        IPCommTmpData_st &slot = st.slots[i];
        if (!SameMessage(slot, head.u16CMD, head.u8SlotID) || slot.u32curPacket + 1 != head.u32curPacket) {
            continue;
        }
        if (slot.u32Length + head.u32Length > IPCOMM_TMP_DATA_LEN) {
            log_printf("ERROR", "COMM", "[%s:%d] Temp data cnt[%d] would pass %d bytes, message dropped\n",
                       __func__, __LINE__, static_cast<int>(i), static_cast<int>(IPCOMM_TMP_DATA_LEN));
            IPComm_FreeTmpData(static_cast<int>(i));
            return IPCOMM_ERR_TMP;
        }
        std::memcpy(slot.data + slot.u32Length, frame->au8Data, head.u32Length);
        slot.u32Length += head.u32Length;
        slot.u32curPacket = head.u32curPacket;
        st.lastMs[i] = NowMs();
        log_printf("DEBUG", "COMM", "[%s:%d] Temp data combine %d success!\n", __func__, __LINE__,
                   static_cast<int>(head.u32curPacket));
        log_printf("DEBUG", "COMM", "[%s:%d] Temp data len = %d\n", __func__, __LINE__,
                   static_cast<int>(head.u32Length));
        return 0;
    }
    log_printf("ERROR", "COMM", "[%s:%d] Temp data is not exist!\n", __func__, __LINE__);
    return IPCOMM_ERR_TMP;
}

int IPComm_FindTmpData(const IPCommHead_st *head)
{
    if (head == nullptr) {
        return -1;
    }
    const TmpState_st &st = Tmp();
    for (u32 i = 0; i < IPCOMM_TMP_SLOTS; ++i) {
        if (SameMessage(st.slots[i], head->u16CMD, head->u8SlotID)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void IPComm_ClearTmpData(const IPCommHead_st *head)
{
    if (head == nullptr || head->u32TotalPacket < 2) {
        return;
    }
    TmpState_st &st = Tmp();
    for (u32 i = 0; i < IPCOMM_TMP_SLOTS; ++i) {
        const IPCommTmpData_st &slot = st.slots[i];
        if (SameMessage(slot, head->u16CMD, head->u8SlotID) && slot.u32curPacket == head->u32TotalPacket - 1) {
            log_printf("ERROR", "COMM", "[%s:%d] Clear temp data slot[%d] cmd[0x%x] cnt[%d]\n", __func__, __LINE__,
                       head->u8SlotID, head->u16CMD, static_cast<int>(i));
            IPComm_FreeTmpData(static_cast<int>(i));
            return;
        }
    }
}

void IPComm_FreeTmpData(int index)
{
    if (index < 0 || index >= static_cast<int>(IPCOMM_TMP_SLOTS)) {
        return;
    }
    TmpState_st &st = Tmp();
    st.slots[static_cast<u32>(index)].u8OccupyFlag = 0;
    st.slots[static_cast<u32>(index)].u32Length = 0;
    st.lastMs[static_cast<u32>(index)] = 0;
}

IPCommTmpData_st *IPComm_GetTmpData(int index)
{
    if (index < 0 || index >= static_cast<int>(IPCOMM_TMP_SLOTS)) {
        return nullptr;
    }
    return &Tmp().slots[static_cast<u32>(index)];
}

u32 IPComm_AgeTmpData()
{
    TmpState_st &st = Tmp();
    const u64 now = NowMs();
    u32 freed = 0;
    for (u32 i = 0; i < IPCOMM_TMP_SLOTS; ++i) {
        if (st.slots[i].u8OccupyFlag == 1 && now >= st.lastMs[i] && now - st.lastMs[i] >= IPCOMM_TMP_AGE_MS) {
            log_printf("ERROR", "COMM", "[%s:%d] Temp data cnt[%d] cmd[0x%x] slot[%d] timed out, freed\n",
                       __func__, __LINE__, static_cast<int>(i), st.slots[i].u16CMD, st.slots[i].u8SlotID);
            IPComm_FreeTmpData(static_cast<int>(i));
            ++freed;
        }
    }
    return freed;
}

void IPComm_ResetTmpData()
{
    TmpState_st &st = Tmp();
    for (u32 i = 0; i < IPCOMM_TMP_SLOTS; ++i) {
        std::memset(&st.slots[i], 0, sizeof(st.slots[i]));
        st.lastMs[i] = 0;
    }
}

void IPComm_SetTmpDataClock(IPCommClockFn clock)
{
    Tmp().clock = clock;
}

u32 IPComm_WriteAll(s32 fd, const u8 *bytes, u32 length, u32 timeoutMs)
{
    if (fd < 0 || (length > 0 && bytes == nullptr)) {
        return IPCOMM_ERR_SEND;
    }
    const u64 deadline = MonotonicMs() + timeoutMs;
    u32 sent = 0;
    while (sent < length) {
        const s64 left = RemainingMs(deadline);
        if (left <= 0) {
            errno = ETIMEDOUT;
            return IPCOMM_ERR_SEND;
        }
        pollfd pfd{fd, POLLOUT, 0};
        const int ready = poll(&pfd, 1, static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return IPCOMM_ERR_SEND;
        }
        if (ready == 0) {
            errno = ETIMEDOUT;
            return IPCOMM_ERR_SEND;
        }
        const ssize_t n = send(fd, bytes + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                continue;
            }
            return IPCOMM_ERR_SEND;
        }
        sent += static_cast<u32>(n);
    }
    return 0;
}

u32 IPComm_ReadFrame(s32 fd, u8 *buf, u32 capacity, u32 timeoutMs, u32 *received)
{
    if (buf == nullptr || received == nullptr || capacity < IPCOMM_MAX_FRAME) {
        return IPCOMM_ERR_PARAM;
    }
    *received = 0;
    const u64 deadline = MonotonicMs() + timeoutMs;
    if (!ReadExact(fd, buf, IPCOMM_HEAD_LEN, deadline, received)) {
        return IPCOMM_ERR_RECV;
    }
    const u32 total = IPComm_FrameSize(ReadLe32(buf + 12));
    if (total == 0) {
        return IPCOMM_ERR_RECV;
    }
    if (!ReadExact(fd, buf, total, deadline, received)) {
        log_printf("ERROR", "COMM", "[%s:%d] Receive IP frame incomplete, %d of %d bytes\n", __func__, __LINE__,
                   static_cast<int>(*received), static_cast<int>(total));
        return IPCOMM_ERR_RECV;
    }
    return 0;
}

u32 IPComm_SendFrom(s32 fd, u8 senderSlot, u32 command, const u8 *data, u32 length, u32 packetIndex,
                    u32 packetCount)
{
    if (length > IPCOMM_MAX_PAYLOAD) {
        s_u8SendFailFlag = 1;
        std::printf("*** over flow datalen > 1400\r");
        std::fflush(stdout);
        return IPCOMM_ERR_WRITE;
    }
    if (length > 0 && data == nullptr) {
        s_u8SendFailFlag = 1;
        log_printf("ERROR", "COMM", "[%s:%d] bad param, u32DataLen>0 while data point null\n\n", __func__, __LINE__);
        return IPCOMM_ERR_WRITE;
    }
    std::array<u8, IPCOMM_MAX_FRAME> out{};
    u32 frameLength = 0;
    if (IPComm_BuildFrame(senderSlot, static_cast<u16>(command), packetIndex, packetCount, data, length, out.data(),
                          static_cast<u32>(out.size()), &frameLength) != 0) {
        s_u8SendFailFlag = 1;
        return IPCOMM_ERR_WRITE;
    }
    if (IPComm_WriteAll(fd, out.data(), frameLength, IPCOMM_SEND_TIMEOUT_MS) != 0) {
        const int err = errno;
        s_u8SendFailFlag = 1;
        log_printf("ERROR", "COMM", "[%s:%d] send to client error: %s(errno: %d)\n\n", __func__, __LINE__,
                   std::strerror(err), err);
        return IPCOMM_ERR_SEND;
    }
    s_u8SendFailFlag = 0;
    return 0;
}

u32 IPComm_SendTo(s32 fd, u32 command, const u8 *data, u32 length, u32 packetIndex, u32 packetCount)
{
    return IPComm_SendFrom(fd, Status_GetSlotID(), command, data, length, packetIndex, packetCount);
}

namespace {
std::atomic<u32> g_modelLockMs{IPSERVER_MODEL_LOCK_MS};
}

u32 IPServer_GetModelLockWait()
{
    return g_modelLockMs.load();
}

void IPServer_SetModelLockWait(u32 ms)
{
    g_modelLockMs.store(ms);
}

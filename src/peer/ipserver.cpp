// Chassis-link server: accepts one connection at a time, reads one frame
// against a deadline, checks the sender, answers and dispatches.
#include "peer/ipserver.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "board/status.h"
#include "chassis/iplink_frame.h"
#include "chassis/uartcomm.h"
#include "core/log.h"
#include "core/socket.h"
#include "core/timer.h"
#include "descramble/ci.h"
#include "peer/ipservices.h"
#include "peer/upgrade.h"
#include "routing/eitlink.h"
#include "routing/mux.h"
#include "scan/scan.h"
#include "tsmodel/store.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

std::atomic<u8> g_isUpgrading{0};

namespace {

constexpr u32 CARD_TYPE_CAM = 8;
constexpr u8 UPGRADE_STATE_FAILED = 2;
constexpr u8 UPGRADE_LEVEL_CHECKED = 2;

struct Conn_st {
    s32 fd = -1;
    u32 peer = 0;
    u64 acceptedMs = 0;
    u32 got = 0;
    std::array<u8, IPCOMM_MAX_FRAME> buf{};
};

struct Job_st {
    IPServerJob_en kind;
    std::function<void()> run;
};
constexpr u32 JOB_KINDS = static_cast<u32>(IPServerJob_en::Count);

u64 NowMs()
{
    using namespace std::chrono;
    return static_cast<u64>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

struct ServerState_st {
    std::atomic<u16> port{SOCKET_PORT};
    std::atomic<u32> recvTimeoutMs{IPSERVER_RECV_TIMEOUT_MS};
    std::atomic<u32> rebootWaitSec{5};
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::array<u8, IPCOMM_RECV_BUF_LEN> recvBuf{};
    std::array<u8, IPSERVER_DEBUG_LEN> u8recData{};
    u32 debugLen = 0;
    // Upgrade image over the link.
    std::unique_ptr<u8[]> p_u8Data;
    u32 imageSize = 0;
    u32 u32RecLen = 0;
    u32 u32shouldRecPackIndex = 0;
    // Connections being read, each against its own deadlines.
    std::array<Conn_st, IPSERVER_CONNECTIONS> conns{};
    // The worker: one-cycle jobs, at most one of each kind queued or running.
    std::mutex jobLock;
    std::condition_variable jobReady;
    std::deque<Job_st> jobs;
    std::array<bool, JOB_KINDS> jobActive{};
    std::atomic<bool> workerRunning{false};
};

ServerState_st &State()
{
    static ServerState_st state;
    return state;
}

// Takes the kind for a job about to be queued; false while one of that kind
// is queued or running (the request is answered as busy).
bool ReserveJob(IPServerJob_en kind)
{
    ServerState_st &st = State();
    std::lock_guard lk(st.jobLock);
    bool &active = st.jobActive[static_cast<u32>(kind)];
    if (active) {
        return false;
    }
    active = true;
    return true;
}

void PushJob(IPServerJob_en kind, std::function<void()> run)
{
    ServerState_st &st = State();
    {
        std::lock_guard lk(st.jobLock);
        st.jobs.push_back(Job_st{kind, std::move(run)});
    }
    st.jobReady.notify_one();
}

void AnswerBusy(s32 fd, u16 command)
{
    log_printf("ERROR", "COMM", "[%s:%d] command %u refused: the same work is still running\n", __func__, __LINE__,
               static_cast<u32>(command));
    IPComm_ResponseError(fd);
}

// Long work leaves the server thread: reserve, answer, queue.
void ReplyFirstThenQueue(s32 fd, u16 command, IPServerJob_en kind, std::function<void()> run)
{
    if (!ReserveJob(kind)) {
        AnswerBusy(fd, command);
        return;
    }
    IPComm_ResponseSuccess(fd);
    PushJob(kind, std::move(run));
}


class FdGuard {
public:
    explicit FdGuard(s32 fd) : fd_(fd) {}
    ~FdGuard()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    FdGuard(const FdGuard &) = delete;
    FdGuard &operator=(const FdGuard &) = delete;

private:
    s32 fd_;
};

u16 ReadLe16(const u8 *p)
{
    return static_cast<u16>(p[0] | p[1] << 8);
}

u32 ReadLe32(const u8 *p)
{
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

u32 ReadBe32(const u8 *p)
{
    return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 |
           static_cast<u32>(p[3]);
}

// Commands that only the back board may give: they reboot the card, set its
// clock, change its addresses or its view of the chassis, import, export or
// install, or run the network test with the sender's own host and rate.
bool IsBackBoardOnly(u16 command)
{
    switch (command) {
    case IPCOMM_SEND_PLUG_STATUS:
    case IPCOMM_SEND_CHANGE_IP:
    case IPCOMM_SEND_IMPORT_PARAM:
    case IPCOMM_SEND_BACKUP_PARAM:
    case IPCOMM_SEND_UPGRADE:
    case IPCOMM_SEND_REBOOT:
    case IPCOMM_SEND_FTP_UPGRADE:
    case IPCOMM_SEND_NETWORK_TEST:
    case IPCOMM_SEND_SET_TIME:
        return true;
    default:
        return false;
    }
}

// The addresses a card of the chassis may use: the one the resource table
// holds for its slot, or while it holds none the slot's fallback address.
u32 CardAddressOf(u8 slot)
{
    const u32 table = Resource_getBoardIPAddress(slot);
    if (table != 0) {
        return table;
    }
    u32 backboard = 0;
    u32 base = 0;
    UartComm_GetFallbackAddresses(&backboard, &base);
    return base != 0 ? base + slot : 0;
}

// Payload bytes a command's handler reads; a shorter payload is refused.
u32 MinPayload(u16 command)
{
    switch (command) {
    case IPCOMM_SEND_RESOURCE:
        return sizeof(Resource_st);
    case IPCOMM_SEND_PLUG_STATUS:
        return 2;
    case IPCOMM_SEND_CHANGE_IP:
        return 16;
    case IPCOMM_SEND_DEL_DEST_CHANNEL:
    case IPCOMM_SEND_FTP_UPGRADE:
    case IPCOMM_SEND_SET_TIME:
        return 4;
    default:
        return 0;
    }
}

bool IsStreamConfigMessage(u16 command)
{
    switch (command) {
    case IPCOMM_SEND_ADD_TS:
    case IPCOMM_SEND_ADD_PROG:
    case IPCOMM_SEND_ADD_PID:
    case IPCOMM_SEND_DEL_TS:
    case IPCOMM_SEND_DEL_PROG:
    case IPCOMM_SEND_IGNORED_267:
    case IPCOMM_SEND_SET_SCR_PID:
    case IPCOMM_SEND_SET_SCR:
    case IPCOMM_SEND_DEL_SCR:
    case IPCOMM_SEND_ADD_NIT:
    case IPCOMM_SEND_DEL_PID:
    case IPCOMM_SEND_MONITOR_PID:
    case IPCOMM_SEND_ADD_DESC:
    case IPCOMM_SEND_DEL_DESC:
        return true;
    default:
        return false;
    }
}

// 266 is mode 0, 276 and 277 modes 1 and 2.
u8 ClearDestMode(u16 command)
{
    return command == IPCOMM_SEND_CLEAR_DEST ? 0 : static_cast<u8>(command - IPCOMM_SEND_CLEAR_DEST_1 + 1);
}

bool IsLastPacket(const IPCommHead_st &head)
{
    return head.u32curPacket + 1 == head.u32TotalPacket;
}

// Every writer of the output model holds the TS model lock. Here it is taken
// with a deadline: a card that sends to us while keeping it (or two cards
// sending to each other under their own locks) gets 2 instead of a hang.
class ModelLockFor {
public:
    explicit ModelLockFor(u16 command) : held_(TSP_MutexLockFor(IPServer_GetModelLockWait()))
    {
        if (!held_) {
            log_printf("ERROR", "COMM", "[%s:%d] command %u not applied: the TS model stayed locked for %u ms\n",
                       __func__, __LINE__, static_cast<u32>(command), IPServer_GetModelLockWait());
        }
    }
    ~ModelLockFor() { Release(); }
    ModelLockFor(const ModelLockFor &) = delete;
    ModelLockFor &operator=(const ModelLockFor &) = delete;
    bool held() const { return held_; }
    void Release()
    {
        if (held_) TSP_MutexUnlock();
        held_ = false;
    }

private:
    bool held_;
};

// A message is applied under the lock, and only when each of its records
// names the slot the sender check verified. 0, 2 when refused or not applied,
// else the receiver's result.
u32 ApplyStreamMessage(u8 sender, const u8 *payload, u16 command, u32 length)
{
    ModelLockFor lock(command);
    if (!lock.held()) return IPCOMM_RESPONSE_ERROR;
    if (TSP_CheckMessageSlot(payload, command, static_cast<u16>(length), sender) != 0) return IPCOMM_RESPONSE_ERROR;
    return TSP_ConstructOutputTS_CAM(payload, command, static_cast<u16>(length));
}

void StreamConfigMessage(s32 fd, const IPCommData_st &frame)
{
    const IPCommHead_st &head = frame.stHead;
    if (head.u32TotalPacket == 0) {
        return;
    }
    if (head.u32TotalPacket == 1) {
        // A message the builder took only in part is refused as a multi-packet
        // one is, so that the sender learns its route is partial.
        const u32 rc = ApplyStreamMessage(head.u8SlotID, frame.au8Data, head.u16CMD, head.u32Length);
        if (rc == IPCOMM_RESPONSE_ERROR) {
            IPComm_ResponseError(fd);
            return;
        }
        if (rc != 0) {
            IPComm_ResponseErrorCode(fd, IPSERVER_ERR_BUILD);
            return;
        }
        IPComm_ResponseSuccess(fd);
        log_printf("INFO", "COMM", "[%s:%d] u32Length : %d\r\n\n", __func__, __LINE__,
                   static_cast<int>(head.u32Length));
        return;
    }
    const int index = IPComm_FindTmpData(&head);
    if (index < 0) {
        IPComm_ResponseErrorCode(fd, IPSERVER_ERR_NO_TMP);
        return;
    }
    const IPCommTmpData_st *slot = IPComm_GetTmpData(index);
    if (slot->u32curPacket != head.u32curPacket) {
        IPComm_ResponseErrorCode(fd, IPSERVER_ERR_ORDER);
        IPComm_FreeTmpData(index);
        return;
    }
    if (!IsLastPacket(head)) {
        IPComm_ResponseSuccess(fd);
        return;
    }
    const u32 length = slot->u32Length;
    const u32 rc = ApplyStreamMessage(head.u8SlotID, slot->data, head.u16CMD, length);
    if (rc == IPCOMM_RESPONSE_ERROR) {
        IPComm_ResponseError(fd);
    } else if (rc != 0) {
        IPComm_ResponseErrorCode(fd, IPSERVER_ERR_BUILD);
    } else {
        IPComm_ResponseSuccess(fd);
        log_printf("INFO", "COMM", "[%s:%d] u32Length : %d\n", __func__, __LINE__, static_cast<int>(length));
    }
    IPComm_FreeTmpData(index);
}

void DebugData(s32 fd, const IPCommData_st &frame)
{
    ServerState_st &st = State();
    const IPCommHead_st &head = frame.stHead;
    if (head.u32curPacket == 0) {
        st.debugLen = 0;
    }
    const u32 room = IPSERVER_DEBUG_LEN - st.debugLen;
    const u32 copied = std::min(room, head.u32Length);
    std::memcpy(st.u8recData.data() + st.debugLen, frame.au8Data, copied);
    IPComm_ResponseSuccess(fd);
    st.debugLen += copied;
    if (copied < head.u32Length) {
        log_printf("ERROR", "COMM", "[%s:%d] debug data beyond %d bytes dropped\n", __func__, __LINE__,
                   static_cast<int>(IPSERVER_DEBUG_LEN));
    }
    if (IsLastPacket(head)) {
        debgPrint();
        st.debugLen = 0;
    }
}

void DropImage(ServerState_st &st)
{
    st.p_u8Data.reset();
    st.imageSize = 0;
}

void UpgradeImagePacket(s32 fd, const IPCommData_st &frame)
{
    ServerState_st &st = State();
    const IPCommHead_st &head = frame.stHead;
    if (head.u32curPacket == 0) {
        g_isUpgrading = 1;
        std::printf("#####receive upgrade total packet %d\r\n", static_cast<int>(head.u32TotalPacket));
        st.u32RecLen = 0;
        // A new image starts here, also after an abandoned one.
        st.u32shouldRecPackIndex = 0;
        DropImage(st);
        const u64 size = static_cast<u64>(head.u32TotalPacket) * IPCOMM_MAX_PAYLOAD;
        if (size > 0 && size <= IPSERVER_UPGRADE_MAX) {
            st.p_u8Data.reset(new (std::nothrow) u8[size]);
        }
        if (st.p_u8Data == nullptr) {
            std::printf("***IPCOMM UPGRADE CMD malloc fail\r");
        } else {
            st.imageSize = static_cast<u32>(size);
        }
    }
    if (st.p_u8Data != nullptr) {
        if (static_cast<u64>(st.u32RecLen) + head.u32Length <= st.imageSize) {
            std::memcpy(st.p_u8Data.get() + st.u32RecLen, frame.au8Data, head.u32Length);
        } else {
            log_printf("ERROR", "UPGRADE", "[%s:%d] upgrade packet %d passes the image of %d bytes\n", __func__,
                       __LINE__, static_cast<int>(head.u32curPacket), static_cast<int>(st.imageSize));
            g_isUpgrading = 0;
            DropImage(st);
        }
    }
    if (st.u32RecLen <= IPSERVER_UPGRADE_MAX) {
        st.u32RecLen += head.u32Length;
    }
    if (head.u32curPacket != st.u32shouldRecPackIndex) {
        g_isUpgrading = 0;
        std::printf("##debug## IPCOMM_SEND_UPGRADE receive packet index error sould rec %d, rec %d\r\n",
                    static_cast<int>(st.u32shouldRecPackIndex), static_cast<int>(head.u32curPacket));
        DropImage(st);
    }
    ++st.u32shouldRecPackIndex;
    IPComm_ResponseSuccess(fd);
    if (IsLastPacket(head)) {
        g_isUpgrading = 0;
        std::printf("###receive upgrade file finish\r");
        if (st.p_u8Data != nullptr) {
            if (!ReserveJob(IPServerJob_en::Install)) {
                log_printf("ERROR", "UPGRADE", "[%s:%d] an installation is still running, image dropped\n", __func__,
                           __LINE__);
            } else if (upgrade_RecieveFile(st.p_u8Data.get(), st.u32RecLen) == 0) {
                PushJob(IPServerJob_en::Install, [] { upgrade_UpgradeSystem(IPSERVER_UPGRADE_FILE, 0); });
            } else {
                std::lock_guard lk(st.jobLock);
                st.jobActive[static_cast<u32>(IPServerJob_en::Install)] = false;
            }
        }
        DropImage(st);
        st.u32shouldRecPackIndex = 0;
    }
    std::fflush(stdout);
}

void FtpUpgrade(s32 fd, const IPCommData_st &frame)
{
    const u32 size = ReadBe32(frame.au8Data);
    log_printf("INFO", "UPGRADE", "[%s:%d] Upgrade file size: %d\n", __func__, __LINE__, static_cast<int>(size));
    ReplyFirstThenQueue(fd, IPCOMM_SEND_FTP_UPGRADE, IPServerJob_en::Install, [] {
        upgrade_FTPUpgradeMode();
        SubUpgrade_TimeoutStart();
        const Resource_st *self = Resource_getSelfHandle();
        const bool downloadFailed = upgrade_GetProgressState() == UPGRADE_STATE_FAILED && self != nullptr &&
                                    self->u8UpgradeLevel >= UPGRADE_LEVEL_CHECKED;
        if (!downloadFailed) {
            upgrade_UpgradeSystem(IPSERVER_UPGRADE_FILE, 0);
        }
        g_isFtpUpgrading = 0;
    });
}

// The test runs on the worker: the answer says it was taken, not how it went.
void NetworkTest(s32 fd, const IPCommData_st &frame)
{
    log_printf("DEBUG", "COMM", "[%s:%d] start to test the network quality\n", __func__, __LINE__);
    std::string text(reinterpret_cast<const char *>(frame.au8Data),
                     strnlen(reinterpret_cast<const char *>(frame.au8Data), frame.stHead.u32Length));
    ReplyFirstThenQueue(fd, IPCOMM_SEND_NETWORK_TEST, IPServerJob_en::NetworkTest,
                        [text] { NetWorkQualityTest(text.c_str()); });
}

u32 OwnAddress()
{
    const Resource_st *self = Resource_getSelfHandle();
    return self != nullptr ? self->u32IPAddr : 0;
}

}  // namespace

u32 IPComm_ResponseSuccess(s32 fd)
{
    return IPComm_SendTo(fd, IPCOMM_RESPONSE_SUCCESS, nullptr, 0, 0, 1);
}

u32 IPComm_ResponseError(s32 fd)
{
    return IPComm_SendTo(fd, IPCOMM_RESPONSE_ERROR, nullptr, 0, 0, 1);
}

u32 IPComm_ResponseErrorCode(s32 fd, u32 code)
{
    return IPComm_SendTo(fd, code & 0xFFFF, nullptr, 0, 0, 1);
}

u8 IPComm_IsBackBoardAddress(u32 address)
{
    if (address == 0) {
        return 0;
    }
    u32 fallback = 0;
    u32 base = 0;
    UartComm_GetFallbackAddresses(&fallback, &base);
    return address == Resource_getBoardIPAddress(RESOURCE_BACKBOARD_SLOT) || address == fallback ? 1 : 0;
}

u8 IPComm_IsChassisAddress(u32 address)
{
    if (IPComm_IsBackBoardAddress(address) != 0) {
        return 1;
    }
    u32 fallback = 0;
    u32 base = 0;
    UartComm_GetFallbackAddresses(&fallback, &base);
    for (u8 slot = 0; slot < RESOURCE_BACKBOARD_SLOT; ++slot) {
        const u32 table = Resource_getBoardIPAddress(slot);
        if (address != 0 && (address == table || (base != 0 && address == base + slot))) {
            return 1;
        }
    }
    return 0;
}

u32 IPComm_CheckSender(const IPCommData_st *frame, u32 peerAddress)
{
    if (frame == nullptr) {
        return IPCOMM_RESPONSE_ERROR;
    }
    const IPCommHead_st &head = frame->stHead;
    const u8 slot = head.u8SlotID;
    bool allowed = false;
    if (slot == RESOURCE_BACKBOARD_SLOT) {
        allowed = IPComm_IsBackBoardAddress(peerAddress) != 0;
    } else if (slot < RESOURCE_BACKBOARD_SLOT && !IsBackBoardOnly(head.u16CMD)) {
        if (head.u16CMD == IPCOMM_SEND_RESOURCE) {
            // A card describes only itself: its own slot at the address it
            // speaks from, whatever the table held for it before.
            Resource_st record{};
            if (head.u32Length >= sizeof(record)) {
                std::memcpy(&record, frame->au8Data, sizeof(record));
                allowed = record.u8SlotID == slot && record.u32IPAddr == peerAddress && peerAddress != 0;
            }
        } else {
            const u32 expected = CardAddressOf(slot);
            allowed = expected != 0 && expected == peerAddress;
        }
    }
    if (allowed) {
        return 0;
    }
    log_printf("ERROR", "COMM", "[%s:%d] command %u naming slot %u refused from %u.%u.%u.%u\n", __func__, __LINE__,
               static_cast<u32>(head.u16CMD), static_cast<u32>(slot), (peerAddress >> 24) & 0xFF,
               (peerAddress >> 16) & 0xFF, (peerAddress >> 8) & 0xFF, peerAddress & 0xFF);
    return IPCOMM_RESPONSE_ERROR;
}

void IPComm_Response(s32 fd, const IPCommData_st *frame)
{
    if (frame == nullptr) {
        log_printf("ERROR", "COMM", "[%s:%d] Param NULL\n", __func__, __LINE__);
        return;
    }
    const IPCommHead_st &head = frame->stHead;
    const u8 sender = head.u8SlotID;
    const u8 *payload = frame->au8Data;
    const u16 command = head.u16CMD;
    if (head.u32Length < MinPayload(command)) {
        log_printf("ERROR", "COMM", "[%s:%d] command %u with %u payload bytes refused\n", __func__, __LINE__,
                   static_cast<u32>(command), head.u32Length);
        IPComm_ResponseError(fd);
        IPComm_ClearTmpData(&head);
        return;
    }
    if (IsStreamConfigMessage(command)) {
        StreamConfigMessage(fd, *frame);
        IPComm_ClearTmpData(&head);
        return;
    }
    switch (command) {
    case IPCOMM_SEND_RESOURCE:
        Resource_setSlotResource(sender, payload);
        IPComm_ResponseSuccess(fd);
        break;
    case IPCOMM_SEND_DEBUG_DATA:
        DebugData(fd, *frame);
        break;
    case IPCOMM_SEND_UPDATE_RESOURCE:
        TSP_UpdateResourceInfo();
        IPComm_ResponseSuccess(fd);
        break;
    case IPCOMM_SEND_CLEAR_SLOT: {
        // Its follow-ups store ts.config, which sees that this thread holds the lock.
        ModelLockFor lock(command);
        if (!lock.held()) {
            IPComm_ResponseError(fd);
            break;
        }
        ClearOneSlotInfoFromInput_CAM(sender);
        lock.Release();
        IPComm_ResponseSuccess(fd);
        if (Tuner_GetTunerType() == CARD_TYPE_CAM) {
            TSP_SetScrambPidMonitor();
        }
        TSP_SetScanFlag();
        break;
    }
    case IPCOMM_SEND_CLEAR_DEST:
    case IPCOMM_SEND_CLEAR_DEST_1:
    case IPCOMM_SEND_CLEAR_DEST_2:
        IPComm_ResponseSuccess(fd);
        TSP_ProcessClearDestSlot(sender, ClearDestMode(command), payload, head.u32Length);
        break;
    case IPCOMM_SEND_MUX: {
        // The mux process reads and edits the live model.
        ModelLockFor lock(command);
        if (!lock.held()) {
            IPComm_ResponseError(fd);
            break;
        }
        TSP_MuxProcess_CAM();
        lock.Release();
        IPComm_ResponseSuccess(fd);
        TSP_NoteMuxFromSlot(sender);
        if (Tuner_GetTunerType() == CARD_TYPE_CAM) {
            TSP_SetScrambPidMonitor();
        }
        TSScan_flag1 = 1;
        IPComm_SendEITInfo();
        break;
    }
    case IPCOMM_SEND_EIT_INFO:
        IPComm_SendEITInfo();
        IPComm_ResponseSuccess(fd);
        break;
    case IPCOMM_SEND_PLUG_STATUS: {
        const u16 mask = ReadLe16(payload);
        log_printf("INFO", "COMM", "[%s:%d] Get subplugflag %x\n", __func__, __LINE__, static_cast<u32>(mask));
        Status_SetSubBoardPlugStatus(mask);
        Resource_Refresh();
        IPComm_ResponseSuccess(fd);
        break;
    }
    case IPCOMM_SEND_CHANGE_IP: {
        // Refused addresses are answered 2 before anything changes.
        if (IPComm_CheckChangeIP(payload) != 0) {
            IPComm_ResponseError(fd);
            break;
        }
        std::array<u8, 16> order{};
        std::memcpy(order.data(), payload, order.size());
        ReplyFirstThenQueue(fd, command, IPServerJob_en::ChangeIp,
                            [sender, order] { IPComm_ChangeIP(sender, order.data()); });
        break;
    }
    case IPCOMM_SEND_IMPORT_PARAM:
        log_printf("INFO", "COMM", "[%s:%d] start to import the conf file\n", __func__, __LINE__);
        ReplyFirstThenQueue(fd, command, IPServerJob_en::Parameters, [] { IPComm_GetAndSetParam(); });
        break;
    case IPCOMM_SEND_BACKUP_PARAM:
        ReplyFirstThenQueue(fd, command, IPServerJob_en::Parameters, [] { FTP_SendBackUpPara(); });
        break;
    case IPCOMM_SEND_TUNER_STATUS:
    case IPCOMM_SEND_ACK_3845:
        IPComm_ResponseSuccess(fd);
        break;
    case IPCOMM_SEND_DEL_DEST_CHANNEL:
        IPComm_ResponseSuccess(fd);
        TSP_ProcessDelDestChannel(sender, ReadLe32(payload));
        break;
    case IPCOMM_SEND_UPGRADE:
        UpgradeImagePacket(fd, *frame);
        break;
    case IPCOMM_SEND_REBOOT:
        ReplyFirstThenQueue(fd, command, IPServerJob_en::Reboot, [] {
            Timer_sleep(State().rebootWaitSec.load());
            IPComm_RecycleBeforeReboot();
            IPComm_RebootSubboard();
        });
        break;
    case IPCOMM_SEND_FTP_UPGRADE:
        FtpUpgrade(fd, *frame);
        break;
    case IPCOMM_SEND_NETWORK_TEST:
        NetworkTest(fd, *frame);
        break;
    case IPCOMM_SEND_SET_TIME:
        IPComm_ResponseSuccess(fd);
        Status_SetSystemTime(ReadBe32(payload));
        break;
    default:
        IPComm_ResponseError(fd);
        break;
    }
    IPComm_ClearTmpData(&head);
}

void IPComm_ServeFrame(s32 fd, u32 peerAddress, const u8 *bytes, u32 size)
{
    IPCommData_st frame{};
    if (IPComm_ParseFrame(bytes, static_cast<s32>(size), &frame) != 0) {
        IPComm_ResponseError(fd);
        return;
    }
    // Checked before the reassembly, so a stranger cannot occupy its slots.
    const u32 refused = IPComm_CheckSender(&frame, peerAddress);
    if (refused != 0) {
        IPComm_ResponseErrorCode(fd, refused);
        return;
    }
    IPComm_OfferToReassembly(&frame);
    IPComm_Response(fd, &frame);
}

void IPComm_ServeConnection(s32 fd, u32 peerAddress)
{
    ServerState_st &st = State();
    u32 received = 0;
    IPComm_ReadFrame(fd, st.recvBuf.data(), static_cast<u32>(st.recvBuf.size()), st.recvTimeoutMs.load(), &received);
    IPComm_ServeFrame(fd, peerAddress, st.recvBuf.data(), received);
}

u32 IPServer_Open(u32 address, u16 port)
{
    SocketModule_st *module = GetSocketModuleHandler();
    if (module == nullptr) {
        log_printf("ERROR", "SYS", "[%s:%d] GetSocketModuleHandler() failed\n", __func__, __LINE__);
        return IPSERVER_NOT_OPEN;
    }
    u32 result = module->socketS_open();
    if (result == SOCKET_OK) {
        result = module->socketS_bind(module, address, port);
    }
    if (result == SOCKET_OK) {
        result = module->socketS_listen(module);
    }
    if (result != SOCKET_OK && module->socketSfd > 0) {
        close(module->socketSfd);
        module->socketSfd = 0;
    }
    return result;
}

namespace {

std::string DottedText(u32 a)
{
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
           "." + std::to_string(a & 0xFF);
}

void CloseConn(Conn_st &c)
{
    if (c.fd >= 0) {
        close(c.fd);
    }
    c.fd = -1;
    c.got = 0;
    c.peer = 0;
}

// Bytes of the frame this connection still owes: its head first, then what
// the head announces; 0 when the head announces more than a frame carries.
u32 Wanted(const Conn_st &c)
{
    if (c.got < IPCOMM_HEAD_LEN) {
        return IPCOMM_HEAD_LEN;
    }
    const u32 length = static_cast<u32>(c.buf[12]) | static_cast<u32>(c.buf[13]) << 8 |
                       static_cast<u32>(c.buf[14]) << 16 | static_cast<u32>(c.buf[15]) << 24;
    return IPComm_FrameSize(length);
}

// Serves what the connection holds (a short or broken frame is answered 2) and closes it.
void FinishConn(Conn_st &c)
{
    IPComm_ServeFrame(c.fd, c.peer, c.buf.data(), c.got);
    CloseConn(c);
}

// Accepts one waiting connection. A stranger, a sender past its share or a
// full set is closed at once; true when a connection was ended here.
bool AcceptOne(s32 listenFd)
{
    sockaddr_in peer{};
    socklen_t peerLen = sizeof(peer);
    const int fd = accept4(listenFd, reinterpret_cast<sockaddr *>(&peer), &peerLen, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        if (err != EAGAIN && err != EWOULDBLOCK) {
            log_printf("ERROR", "COMM", "[%s:%d] accept socket error: %s(errno: %d)\n\n", __func__, __LINE__,
                       std::strerror(err), err);
        }
        return false;
    }
    const u32 address = peer.sin_family == AF_INET ? ntohl(peer.sin_addr.s_addr) : 0;
    const bool board = IPComm_IsBackBoardAddress(address) != 0;
    const char *why = nullptr;
    ServerState_st &st = State();
    u32 same = 0;
    u32 used = 0;
    Conn_st *free = nullptr;
    for (Conn_st &c : st.conns) {
        if (c.fd < 0) {
            free = free == nullptr ? &c : free;
            continue;
        }
        ++used;
        same += c.peer == address ? 1 : 0;
    }
    if (!board && IPComm_IsChassisAddress(address) == 0) {
        why = "not of the chassis";
    } else if (same >= IPSERVER_PER_ADDRESS) {
        why = "past its share of connections";
    } else if (free == nullptr || (!board && used + IPSERVER_KEPT_FOR_BACKBOARD >= IPSERVER_CONNECTIONS)) {
        why = "past the connections the server keeps";
    }
    if (why != nullptr) {
        log_printf("ERROR", "COMM", "[%s:%d] connection from %s closed: %s\n", __func__, __LINE__,
                   DottedText(address).c_str(), why);
        close(fd);
        return true;
    }
    free->fd = fd;
    free->peer = address;
    free->got = 0;
    free->acceptedMs = NowMs();
    return false;
}

// Reads what a ready connection has; true when it was ended (served or closed).
bool ReadConn(Conn_st &c)
{
    for (;;) {
        const u32 want = Wanted(c);
        if (want == 0) {
            FinishConn(c);
            return true;
        }
        if (c.got >= want) {
            FinishConn(c);
            return true;
        }
        const ssize_t n = recv(c.fd, c.buf.data() + c.got, want - c.got, MSG_DONTWAIT);
        if (n > 0) {
            c.got += static_cast<u32>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return false;
        }
        FinishConn(c);  // closed or failed before a whole frame
        return true;
    }
}

// The moment the connection must have sent its first byte, or its whole frame.
u64 DeadlineOf(const Conn_st &c, u32 frameMs)
{
    const u32 firstMs = std::min(frameMs, IPSERVER_FIRST_BYTE_MS);
    return c.acceptedMs + (c.got == 0 ? firstMs : frameMs);
}

}  // namespace

u32 IPComm_Server_Cycle(u32 waitMs)
{
    SocketModule_st *module = GetSocketModuleHandler();
    if (module == nullptr || module->socketSfd <= 0) {
        return IPSERVER_NOT_OPEN;
    }
    ServerState_st &st = State();
    const u64 end = NowMs() + waitMs;
    u32 ended = 0;
    for (;;) {
        const u32 frameMs = st.recvTimeoutMs.load();
        u64 now = NowMs();
        for (Conn_st &c : st.conns) {
            if (c.fd >= 0 && now >= DeadlineOf(c, frameMs)) {
                FinishConn(c);
                ++ended;
            }
        }
        if (ended > 0) {
            return IPSERVER_SERVED;
        }
        if (now >= end) {
            return IPSERVER_IDLE;
        }
        std::array<pollfd, IPSERVER_CONNECTIONS + 1> fds{};
        std::array<Conn_st *, IPSERVER_CONNECTIONS + 1> owner{};
        u32 n = 0;
        fds[n++] = pollfd{module->socketSfd, POLLIN, 0};
        u64 wake = end;
        for (Conn_st &c : st.conns) {
            if (c.fd < 0) {
                continue;
            }
            wake = std::min(wake, DeadlineOf(c, frameMs));
            owner[n] = &c;
            fds[n++] = pollfd{c.fd, POLLIN, 0};
        }
        const int ready = poll(fds.data(), n, static_cast<int>(wake > now ? wake - now : 0));
        if (ready <= 0) {
            continue;
        }
        for (u32 i = 1; i < n; ++i) {
            if (fds[i].revents != 0 && owner[i]->fd >= 0 && ReadConn(*owner[i])) {
                ++ended;
            }
        }
        if ((fds[0].revents & POLLIN) != 0 && AcceptOne(module->socketSfd)) {
            ++ended;
        }
    }
}

void IPServer_DropConnections()
{
    for (Conn_st &c : State().conns) {
        CloseConn(c);
    }
}

u32 IPServer_WorkerCycle()
{
    ServerState_st &st = State();
    Job_st job{};
    {
        std::lock_guard lk(st.jobLock);
        if (st.jobs.empty()) {
            return 0;
        }
        job = std::move(st.jobs.front());
        st.jobs.pop_front();
    }
    if (job.run) {
        job.run();
    }
    std::lock_guard lk(st.jobLock);
    st.jobActive[static_cast<u32>(job.kind)] = false;
    return 1;
}

u8 IPServer_IsJobActive(IPServerJob_en kind)
{
    ServerState_st &st = State();
    std::lock_guard lk(st.jobLock);
    return st.jobActive[static_cast<u32>(kind)] ? 1 : 0;
}

void *IPServer_Worker_Service(void *)
{
    ServerState_st &st = State();
    for (;;) {
        {
            std::unique_lock lk(st.jobLock);
            st.jobReady.wait_for(lk, std::chrono::seconds(1), [&st] { return !st.jobs.empty() || st.stop.load(); });
        }
        while (IPServer_WorkerCycle() != 0) {
        }
        // Decided under the job lock, so that a start racing this end either
        // keeps this worker or starts a new one, never neither.
        std::lock_guard lk(st.jobLock);
        if (st.stop.load()) {
            st.workerRunning.store(false);
            return nullptr;
        }
    }
}

void *IPComm_Server_Service(void *)
{
    if (GetSocketModuleHandler() == nullptr) {
        log_printf("ERROR", "SYS", "[%s:%d] GetSocketModuleHandler() failed\n", __func__, __LINE__);
        return nullptr;
    }
    ServerState_st &st = State();
    st.running.store(true);
    u32 bound = 0;
    bool waitLogged = false;
    while (!st.stop.load()) {
        // Listen on this card's own address only, so that several cards and the
        // back board share one machine; follow it when it changes.
        const u32 own = OwnAddress();
        if (own == 0) {
            if (!waitLogged) {
                log_printf("INFO", "COMM", "[%s:%d] waiting for this card's address\n", __func__, __LINE__);
                waitLogged = true;
            }
            Timer_sleep(1);
            continue;
        }
        if (own != bound) {
            if (IPServer_Open(own, st.port.load()) != SOCKET_OK) {
                bound = 0;
                Timer_sleep(1);
                continue;
            }
            bound = own;
        }
        IPComm_Server_Cycle(IPSERVER_ACCEPT_WAIT_MS);
    }
    IPServer_Close();
    st.running.store(false);
    return nullptr;
}

u32 IPServer_Start()
{
    State().stop.store(false);
    State().running.store(true);
    pthread_t thread;
    int rc = pthread_create(&thread, nullptr, IPComm_Server_Service, nullptr);
    if (rc != 0) {
        State().running.store(false);
        log_printf("ERROR", "COMM", "[%s:%d] IP communication thread create error :%s(errno: %d)\n", __func__,
                   __LINE__, std::strerror(rc), rc);
        return 1282;
    }
    log_printf("INFO", "COMM", "[%s:%d] IP communication create successfully!\n", __func__, __LINE__);
    rc = pthread_detach(thread);
    if (rc != 0) {
        log_printf("ERROR", "COMM", "[%s:%d] IP communication thread detach error :%s(errno: %d)\n", __func__,
                   __LINE__, std::strerror(rc), rc);
        return 1282;
    }
    log_printf("INFO", "COMM", "[%s:%d] IP communication pthread detach successfully!\n", __func__, __LINE__);
    bool startWorker = false;
    {
        std::lock_guard lk(State().jobLock);
        startWorker = !State().workerRunning.exchange(true);
    }
    if (startWorker) {
        pthread_t worker;
        rc = pthread_create(&worker, nullptr, IPServer_Worker_Service, nullptr);
        if (rc != 0 || pthread_detach(worker) != 0) {
            State().workerRunning.store(false);
            log_printf("ERROR", "COMM", "[%s:%d] IP communication worker create error :%s(errno: %d)\n", __func__,
                       __LINE__, std::strerror(rc), rc);
            return 1282;
        }
    }
    return 0;
}

void IPServer_Stop()
{
    ServerState_st &st = State();
    {
        std::lock_guard lk(st.jobLock);
        st.stop.store(true);
    }
    st.jobReady.notify_all();
}

u8 IPServer_IsRunning()
{
    return State().running.load() ? 1 : 0;
}

u8 IPServer_IsWorkerRunning()
{
    return State().workerRunning.load() ? 1 : 0;
}

void IPServer_Close()
{
    IPServer_DropConnections();
    SocketModule_st *module = GetSocketModuleHandler();
    if (module != nullptr && module->socketSfd > 0) {
        close(module->socketSfd);
        module->socketSfd = 0;
    }
}

void IPServer_SetPort(u16 port)
{
    State().port.store(port);
}

u16 IPServer_GetPort()
{
    return State().port.load();
}

void IPServer_SetRecvTimeout(u32 ms)
{
    State().recvTimeoutMs.store(ms);
}

void IPServer_SetRebootWait(u32 sec)
{
    State().rebootWaitSec.store(sec);
}

const u8 *IPComm_GetDebugBuffer(u32 *length)
{
    if (length != nullptr) {
        *length = State().debugLen;
    }
    return State().u8recData.data();
}

void IPServer_Reset()
{
    ServerState_st &st = State();
    st.u8recData.fill(0);
    st.debugLen = 0;
    DropImage(st);
    st.u32RecLen = 0;
    st.u32shouldRecPackIndex = 0;
    g_isUpgrading = 0;
    std::lock_guard lk(st.jobLock);
    st.jobs.clear();
    st.jobActive.fill(false);
}

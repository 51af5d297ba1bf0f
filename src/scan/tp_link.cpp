#include "scan/tp_link.h"

#include "board/resource.h"
#include "board/status.h"
#include "board/streamid.h"
#include "core/event.h"
#include "core/log.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "scan/scan.h"
#include "scan/scanner.h"
#include "scan/scanreq.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

std::array<std::atomic<int>, TBP_CHANNELS> TSEventFd{-1, -1, -1, -1, -1, -1, -1, -1};
std::atomic<int> HeartbeatEventFd{-1};

namespace {

constexpr u32 REG_FILTER_WRITE = 544;
constexpr u32 REG_FILTER_ADDR = 545;
constexpr u32 REG_FILTER_ENTRY = 546;
constexpr u32 REG_FILTER_COMMIT = 547;
constexpr u32 REG_WAITING = 548;
constexpr u32 REG_DST_MAC_HIGH = 567;
constexpr u32 REG_DST_MAC_LOW = 568;
constexpr u32 REG_DST_IP = 569;
constexpr u32 REG_DST_PORT = 570;
constexpr u32 DST_MAC_HIGH = 0x1005E;
constexpr u32 POLL_TRIES = 60;
constexpr u32 POLL_SLEEP_US = 10;
constexpr u8 SYNC = 0x47;

struct LinkState_st {
    std::mutex sendLock;  // the send object: capture and heartbeat threads share it
    MsgQParams_st recv{};
    MsgQParams_st send{};
    std::string recvName;
    std::string sendName;
    std::mutex settingsLock;
    TRFCaptureSettings_st capture{TRF_DEFAULT_GROUP, TRF_DEFAULT_PORT, "eth0"};
};

LinkState_st &State()
{
    static LinkState_st s;
    return s;
}

void Pulse(u32 reg)
{
    FPGA_REG_Write(reg, 0);
    FPGA_REG_Write(reg, 1);
    FPGA_REG_Write(reg, 0);
}

constexpr const char *kRecvQueue = "/TableProcess_MASTER";
constexpr const char *kSendQueue = "/TableProcess_TBP";

void FillQueue(MsgQParams_st *q, std::string &name, const char *fixed, long depth, long size)
{
    name = MsgQ_ResolveName(fixed);
    MsgQ_ParamsInit(q, name.c_str(), O_RDWR, MSGQ_MODE);
    q->attr.mq_maxmsg = depth;
    q->attr.mq_msgsize = size;
}

void Signal(const std::atomic<int> &fd)
{
    const int f = fd.load();
    if (f >= 0) Event_Write(f);
}

// Builds and sends one message: tag 0, op, stream id, N, data, trailer 0.
void SendMessage(u8 op, u16 streamId, const u8 *data, u16 size)
{
    std::array<u8, TBP_PACKET_MSG_LEN> buf{};
    const u32 length = TBP_MSG_OVERHEAD + size;
    if (length > buf.size()) return;
    buf[1] = op;
    buf[2] = static_cast<u8>(streamId >> 8);
    buf[3] = static_cast<u8>(streamId);
    buf[4] = static_cast<u8>(size >> 8);
    buf[5] = static_cast<u8>(size);
    std::memcpy(buf.data() + TBP_MSG_HEAD, data, size);
    MsgQParams_st *send = TRF_GetSendMsgQParams();
    if (send == nullptr) {
        log_printf("ERROR", "COMM", "[%s:%d] Params error: pstSendMsgQ = %p\n", __func__, __LINE__,
                   static_cast<void *>(send));
        return;
    }
    const u32 rc = TRF_SendMsg(send, buf.data(), length, TBP_SEND_PRIORITY);
    if (rc != 0) log_printf("ERROR", "COMM", "[%s:%d] TRF_SendMsg error:0x%x\n", __func__, __LINE__, rc);
}

bool PacketsWanted()
{
    if (TSP_GetAutoScanFlag() != 0) return true;
    // The test that consumes nothing: the scan request belongs to the update.
    const u8 ports = std::min<u8>(FPGA_GetPortNumber(), static_cast<u8>(TBP_CHANNELS));
    for (u16 c = 0; c < ports; ++c)
        if (TSP_IfNeedToScanTS(c) != 0) return true;
    return false;
}

u32 StartThread(void *(*entry)(void *), void *arg)
{
    pthread_t thread;
    int rc = pthread_create(&thread, nullptr, entry, arg);
    if (rc != 0) {
        log_printf("ERROR", "COMM", "[%s:%d] MsgQ thread create error :%s(errno: %d)\n", __func__, __LINE__,
                   std::strerror(rc), rc);
        return TBP_ERR_THREAD;
    }
    log_printf("INFO", "COMM", "[%s:%d] MsgQ create successfully!\n", __func__, __LINE__);
    rc = pthread_detach(thread);
    if (rc != 0) {
        log_printf("ERROR", "COMM", "[%s:%d] MsgQ thread detach error :%s(errno: %d)\n", __func__, __LINE__,
                   std::strerror(rc), rc);
        return TBP_ERR_THREAD;
    }
    log_printf("INFO", "COMM", "[%s:%d] MsgQ pthread detach successfully!\n", __func__, __LINE__);
    return 0;
}

bool IsMulticast(u32 group) { return (group >> 28) == 0xE; }

}  // namespace

MsgQParams_st *TBP_InitParams()
{
    LinkState_st &s = State();
    FillQueue(&s.recv, s.recvName, kRecvQueue, TBP_RECV_QUEUE_DEPTH, TBP_MSG_MAX);
    return &s.recv;
}
MsgQParams_st *TBP_GetRecvMsgQParams() { return &State().recv; }

MsgQParams_st *TRF_InitParams()
{
    LinkState_st &s = State();
    std::lock_guard lk(s.sendLock);
    // This direction carries nothing above a TS packet message.
    FillQueue(&s.send, s.sendName, kSendQueue, TBP_SEND_QUEUE_DEPTH, TBP_PACKET_MSG_LEN);
    return &s.send;
}
MsgQParams_st *TRF_GetSendMsgQParams() { return &State().send; }

std::string TBP_RecvQueueName() { return MsgQ_ResolveName(kRecvQueue); }
std::string TRF_SendQueueName() { return MsgQ_ResolveName(kSendQueue); }

void TBP_UnlinkQueuesUnder(const std::string &root)
{
    for (const char *name : {kRecvQueue, kSendQueue})
        mq_unlink(MsgQ_NameUnderRoot(root, name).c_str());
}

void TBP_CloseQueues()
{
    LinkState_st &s = State();
    std::lock_guard lk(s.sendLock);
    for (MsgQParams_st *q : {&s.recv, &s.send})
        if (q->u32OpenFlag == 1 && q->MsgQ_Close != nullptr) q->MsgQ_Close(q);
}

u32 TRF_SendMsg(MsgQParams_st *q, const u8 *bytes, u32 length, u32 priority)
{
    if (q == nullptr) {
        log_printf("ERROR", "MSGQ", "[%s:%d] Params Error: pstSendMsgQ = %p\n", __func__, __LINE__,
                   static_cast<void *>(q));
        return 1;
    }
    std::lock_guard lk(State().sendLock);
    if (q->MsgQ_Open == nullptr) {
        log_printf("ERROR", "MSGQ", "[%s:%d] Params Error: MsgQ_Open = %p\n", __func__, __LINE__, nullptr);
        return 1;
    }
    q->MsgQ_Open(q);
    if (q->mqd == static_cast<mqd_t>(-1)) {
        const int err = errno;
        log_printf("ERROR", "MSGQ", "[%s:%d] MsgQ_Open errno:%d %s\n", __func__, __LINE__, err, std::strerror(err));
        return 1;
    }
    if (q->MsgQ_Getattr == nullptr || q->MsgQ_Setattr == nullptr) {
        if (q->MsgQ_Getattr == nullptr)
            log_printf("ERROR", "MSGQ", "[%s:%d] Params Error: MsgQ_Getattr = %p\n", __func__, __LINE__, nullptr);
        else
            log_printf("ERROR", "MSGQ", "[%s:%d] Params Error: MsgQ_Setattr = %p\n", __func__, __LINE__, nullptr);
        return 1;
    }
    if ((q->attr.mq_flags & O_NONBLOCK) == 0) {
        q->MsgQ_Getattr(q);
        q->attr.mq_flags = O_NONBLOCK;
        q->MsgQ_Setattr(q);
    }
    if (q->MsgQ_Send == nullptr) {
        log_printf("ERROR", "MSGQ", "[%s:%d] Params Error: MsgQ_Send = %p\n", __func__, __LINE__, nullptr);
        return 1;
    }
    // A full queue refuses the message: the capture never waits on the parser.
    q->MsgQ_Send(q, reinterpret_cast<const char *>(bytes), length, priority, nullptr);
    return 0;
}

void TBF_SendStreamConfig(u16 streamId)
{
    std::array<u8, 9> data{5, 5, 5, 0, 0, 0, 0, 0, 0};
    if (Resource_GetSIMode() == 0) {
        data[3] = data[4] = 5;
    } else {
        data[6] = data[7] = data[8] = 5;
    }
    log_printf("INFO", "COMM", "[%s:%d] send stream[0x%x] config to tableparser\n", __func__, __LINE__, streamId);
    SendMessage(TBP_OP_STREAM_CONFIG, streamId, data.data(), static_cast<u16>(data.size()));
}

void TBF_SendTsPacket(u16 streamId, const u8 *packet)
{
    if (packet == nullptr) {
        log_printf("ERROR", "COMM", "[%s:%d] Params Error: pu8TsPacket = %p\n", __func__, __LINE__,
                   static_cast<const void *>(packet));
        return;
    }
    SendMessage(TBP_OP_TS_PACKET, streamId, packet, TSP_TS_PACKET_LEN);
}

u32 TBP_ParseMsg(const u8 *bytes, u32 length, TBPMsg_st *msg)
{
    if (bytes == nullptr || msg == nullptr) {
        log_printf("ERROR", "MSGQ", "[%s:%d] Params Error: pu8Buf = %p pstMsg = %p\n", __func__, __LINE__,
                   static_cast<const void *>(bytes), static_cast<void *>(msg));
        return TBP_ERR_PARAM;
    }
    if (length <= 5) {
        log_printf("ERROR", "COMM", "[%s:%d] Receive IP data too less, %d\n", __func__, __LINE__, length);
        return TBP_ERR_MSG_LENGTH;
    }
    const u16 n = static_cast<u16>(bytes[4] << 8 | bytes[5]);
    if (length != n + TBP_MSG_OVERHEAD) {
        log_printf("ERROR", "MSGQ", "[%s:%d] Receive MSGQ data len error, u32Length:%d vs u16DataSize:%d\n", __func__,
                   __LINE__, length, n);
        return TBP_ERR_MSG_LENGTH;
    }
    msg->u8Tag = bytes[0];
    msg->u8Op = bytes[1];
    msg->u16StreamId = static_cast<u16>(bytes[2] << 8 | bytes[3]);
    msg->u16DataSize = n;
    std::memcpy(msg->aru8Data, bytes + TBP_MSG_HEAD, n);
    return 0;
}

const char *TBP_OpToTableType(u8 op)
{
    switch (op) {
    case TBP_OP_PAT: return "PAT";
    case TBP_OP_PMT: return "PMT";
    case TBP_OP_CAT: return "CAT";
    case TBP_OP_SDT: return "SDT";
    case TBP_OP_NIT_ACTUAL: return "NIT_ACTUAL";
    case TBP_OP_NIT_OTHER: return "NIT_OTHER";
    case TBP_OP_MGT: return "MGT";
    case TBP_OP_TVCT: return "TVCT";
    case TBP_OP_CVCT: return "CVCT";
    default: return " ";
    }
}

u32 TBP_Response(const TBPMsg_st *msg)
{
    if (msg == nullptr) {
        log_printf("ERROR", "MSGQ", "[%s:%d] Params Error: pstMsg = %p\n", __func__, __LINE__,
                   static_cast<const void *>(msg));
        return TBP_ERR_PARAM;
    }
    const u16 channel = TSP_StreamID2InputChannel(msg->u16StreamId);
    const u8 op = msg->u8Op;
    if (op < TBP_OP_HEARTBEAT || op > TBP_OP_CVCT) return 0;
    if (op == TBP_OP_HEARTBEAT) {
        Signal(HeartbeatEventFd);
        return 0;
    }
    if (op == TBP_OP_PID_SUBSCRIBE) {
        TBPPidList_st list{};
        list.u8Valid = 1;
        list.u8Slot = Status_GetSlotID();
        list.u16StreamId = msg->u16StreamId;
        u32 count = msg->u16DataSize / 2u;
        if (count > TBP_SUBSCRIBE_PID_MAX) {
            log_printf("ERROR", "MSGQ", "[%s:%d] PID_SUBSCRIBE of %u PIDs, the first %u kept\n", __func__, __LINE__,
                       count, TBP_SUBSCRIBE_PID_MAX);
            count = TBP_SUBSCRIBE_PID_MAX;
        }
        list.u16PidNum = static_cast<u16>(count);
        for (u32 i = 0; i < count; ++i) {
            list.aru16Pid[i] = static_cast<u16>(msg->aru8Data[2 * i] << 8 | msg->aru8Data[2 * i + 1]);
            log_printf("INFO", "MSGQ", "[%s:%d] PID_SUBSCRIBE INFO u16Pid[%d] = 0x%x\n", __func__, __LINE__, i,
                       list.aru16Pid[i]);
        }
        if (channel < TBP_CHANNELS && channel != msg->u16StreamId) TBP_ClearPidExistFlag(channel);
        TBP_SortPidList(&list);
        TBP_UpdateAllPidList(list);
        TRF_SetPidFilterConfig();
        return 0;
    }
    if (op <= TBP_OP_CAT) {
        if (channel < TBP_CHANNELS && channel != msg->u16StreamId) Signal(TSEventFd[channel]);
        log_printf("INFO", "MSGQ", "[%s:%d] u16Channel[%d] tableType [%s] DataSize[%d]\n\n", __func__, __LINE__,
                   channel, TBP_OpToTableType(op), msg->u16DataSize);
        log_printfArray("INFO", "MSGQ", msg->aru8Data, msg->u16DataSize);
    } else {
        log_printf("INFO", "MSGQ", "[%s:%d] u16Channel[%d] tableType [%s] DataSize[%d]\n\n", __func__, __LINE__,
                   channel, TBP_OpToTableType(op), msg->u16DataSize);
    }
    TBP_ParseSection(msg);
    return 0;
}

void TRF_SetPidFilterConfig()
{
    auto all = std::make_unique<TBPAllPidList_st>();
    TBP_CopyAllPidList(all.get());
    u32 i = 0;
    const u32 lists = std::min<u32>(all->u16ListNum, TBP_PID_LIST_MAX);
    for (u32 k = 0; k < lists; ++k) {
        const TBPPidList_st &l = all->arstPidList[k];
        if (l.u8Valid != 1) continue;
        const u16 stream = l.u16StreamId & 0xFF;
        const u16 channel = TSP_StreamID2InputChannel(stream);
        if (TSP_IsReadyToScanTS(channel) == 0) continue;
        for (u32 p = 0; p < std::min<u32>(l.u16PidNum, TBP_SUBSCRIBE_PID_MAX); ++p) {
            if (i >= TBP_FILTER_ENTRIES) {
                log_printf("ERROR", "FPGA", "[%s:%d] pidNumber[%d] >= MAX_PID_FILTER_NUMBER[%d]\n", __func__, __LINE__,
                           i, TBP_FILTER_ENTRIES);
                Pulse(REG_FILTER_COMMIT);
                return;
            }
            const u16 pid = l.aru16Pid[p];
            const u32 value = 1u << 27 | (l.u8Slot & 0x3Fu) << 21 | static_cast<u32>(stream) << 13 | (pid & 0x1FFFu);
            log_printf("INFO", "FPGA", "[%s:%d] u16Addr = %d u32Value = 0x%x u8Slot = %d u16StreamId = %d u16Pid = %d\n\n",
                       __func__, __LINE__, i, value, l.u8Slot, stream, pid);
            FPGA_REG_Write(REG_FILTER_ADDR, i);
            FPGA_REG_Write(REG_FILTER_ENTRY, value);
            Pulse(REG_FILTER_WRITE);
            ++i;
        }
    }
    for (; i < TBP_FILTER_ENTRIES; ++i) {
        FPGA_REG_Write(REG_FILTER_ADDR, i);
        FPGA_REG_Write(REG_FILTER_ENTRY, 0);
        Pulse(REG_FILTER_WRITE);
    }
    Pulse(REG_FILTER_COMMIT);
}

void TRF_SetDstAddress(u32 group, u16 port)
{
    FPGA_REG_Write(REG_DST_MAC_HIGH, DST_MAC_HIGH);
    FPGA_REG_Write(REG_DST_MAC_LOW, group & 0xFFFFFF);
    FPGA_REG_Write(REG_DST_IP, group);
    FPGA_REG_Write(REG_DST_PORT, port);
}

u32 TRF_GetBufferPacketNumber(u16 scanner)
{
    if (scanner > 3) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error,u16Channel[%u]\n", __func__, __LINE__, scanner);
        return 0;
    }
    u32 v = 0;
    FPGA_REG_Read(REG_WAITING + scanner, &v);
    return v;
}

u32 TRF_FilterAndProcessPacket(u16 channel)
{
    // The channel's scanner: 548 + channel would be another register above 3.
    const u16 scanner = channel & 3u;
    u32 waiting = 0;
    for (u32 t = 0; t < POLL_TRIES; ++t) {
        waiting = TRF_GetBufferPacketNumber(scanner);
        if (waiting != 0) break;
        Timer_usleep(POLL_SLEEP_US);
    }
    std::array<u8, TRF_CAPTURE_RECORD> image{};
    for (u32 i = 0; i < (waiting = TRF_GetBufferPacketNumber(scanner)); ++i) {
        TSP_GetTSPacket(static_cast<u8>(scanner), image.data(), TRF_CAPTURE_RECORD);
        if (image[TSP_PACKET_IMAGE_HEAD] == SYNC) {
            TBF_SendTsPacket(TSP_InputChannel2StreamID(channel), image.data() + TSP_PACKET_IMAGE_HEAD);
        } else {
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] Packet Sync byte loss.\n", __func__, __LINE__, channel);
            Timer_usleep(POLL_SLEEP_US);
        }
    }
    return waiting;
}

int TRF_GetInterfaceAddress(const char *name, u8 *out, u32 length)
{
    if (name == nullptr || out == nullptr) return 0;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return 0;
    ifreq req{};
    std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    int ok = 0;
    if (::ioctl(fd, SIOCGIFADDR, &req) == 0) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&req.ifr_addr);
        std::memcpy(out, &in->sin_addr, std::min<u32>(length, sizeof in->sin_addr));
        ok = 1;
    }
    ::close(fd);
    return ok;
}

void TRF_MulticastRecvSocketInit(u32 group, u16 port, int *socketOut)
{
    if (socketOut == nullptr) {
        log_printf("ERROR", "INIT", "[%s:%d] Params error! pSocket = %p\n", __func__, __LINE__,
                   static_cast<void *>(socketOut));
        return;
    }
    const std::string ifname = TRF_GetCaptureSettings().interfaceName;
    in_addr host{};
    const bool haveHost = TRF_GetInterfaceAddress(ifname.c_str(), reinterpret_cast<u8 *>(&host), sizeof host) == 1;
    char text[INET_ADDRSTRLEN] = "0.0.0.0";
    if (haveHost) inet_ntop(AF_INET, &host, text, sizeof text);
    log_printf("INFO", "INIT", "[%s:%d] The ###### host IP is: %s\n", __func__, __LINE__, text);
    char groupText[20];
    std::snprintf(groupText, sizeof groupText, "%d.%d.%d.%d", group >> 24, group >> 16 & 0xFF, group >> 8 & 0xFF,
                  group & 0xFF);
    log_printf("INFO", "INIT", "[%s:%d] MulticastIP %s, port %d\n", __func__, __LINE__, groupText, port);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log_printf("ERROR", "INIT", "[%s:%d] socket error\r\n\n", __func__, __LINE__);
        return;
    }
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        log_printf("ERROR", "INIT", "[%s:%d] Reusing ADDR failed\r\n\n", __func__, __LINE__);
        ::close(fd);
        return;
    }
    // Bound to the group itself: datagrams sent to other addresses of the
    // card never reach the parser.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(group);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        log_printf("ERROR", "INIT", "[%s:%d] bind error\r\n\n", __func__, __LINE__);
        ::close(fd);
        return;
    }
    if (IsMulticast(group)) {
        ip_mreq join{};
        join.imr_multiaddr.s_addr = htonl(group);
        join.imr_interface = host;
        if (!haveHost || ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
            log_printf("ERROR", "INIT", "[%s:%d] setsockopt error\r\n\n", __func__, __LINE__);
            ::close(fd);
            return;
        }
    }
    *socketOut = fd;
}

u32 TRF_HandleDatagram(const u8 *bytes, u32 length)
{
    if (bytes == nullptr) return 0;
    length = std::min(length, TRF_DATAGRAM_MAX);
    const u32 records = length / TRF_CAPTURE_RECORD;
    // Asked once per datagram: the answer does not change within it.
    const bool wanted = PacketsWanted();
    u32 sent = 0;
    for (u32 r = 0; r < records; ++r) {
        const u8 *rec = bytes + r * TRF_CAPTURE_RECORD;
        const u16 stream = rec[1];
        if (rec[TSP_PACKET_IMAGE_HEAD] != SYNC) {
            log_printf("ERROR", "TSP", "[%s:%d] u16StreamId[0x%x] Packet Sync byte loss.\n", __func__, __LINE__, stream);
            continue;
        }
        if (!wanted) continue;
        TBF_SendTsPacket(stream, rec + TSP_PACKET_IMAGE_HEAD);
        ++sent;
    }
    return sent;
}

bool TRF_FilterPsiCycle(int socket)
{
    std::array<u8, TRF_DATAGRAM_MAX> buf{};
    const ssize_t n = ::recvfrom(socket, buf.data(), buf.size(), 0, nullptr, nullptr);
    if (n < 0) {
        log_printf("ERROR", "INIT", "[%s:%d] Error: call recvfrom: %d\n", __func__, __LINE__, static_cast<int>(n));
        return false;
    }
    TRF_HandleDatagram(buf.data(), static_cast<u32>(n));
    return true;
}

void *TRF_FilterPsiServer(void *)
{
    const TRFCaptureSettings_st c = TRF_GetCaptureSettings();
    TRF_SetDstAddress(c.u32Group, c.u16Port);
    int fd = -1;
    TRF_MulticastRecvSocketInit(c.u32Group, c.u16Port, &fd);
    if (fd < 0) {
        // Nothing to receive without the socket.
        log_printf("ERROR", "INIT", "[%s:%d] capture socket not set up, no packets reach the table parser\n", __func__,
                   __LINE__);
        return nullptr;
    }
    for (;;) {
        if (!TRF_FilterPsiCycle(fd) && errno != EINTR) Timer_usleep(1000);
    }
}

bool TBP_MsgQServerCycle(MsgQParams_st *q, u8 *buf, u32 size, TBPMsg_st *msg)
{
    if (q->MsgQ_Receive == nullptr) {
        log_printf("ERROR", "MSGQ", "[%s:%d] Params Error: MsgQ_Receive = %p\n", __func__, __LINE__, nullptr);
        return false;
    }
    const ssize_t n = q->MsgQ_Receive(q, reinterpret_cast<char *>(buf), size, nullptr, nullptr);
    if (n < 0) {
        const int err = errno;
        if (err == EINTR) return true;  // a signal, not a broken queue
        log_printf("ERROR", "MSGQ", "[%s:%d] MsgQ_Receive error:%d %s\n", __func__, __LINE__, err, std::strerror(err));
        q->MsgQ_Getattr(q);
        log_printf("ERROR", "MSGQ",
                   "[%s:%d] u32Rcvlen = %d  mq_flags = %ld mq_maxmsg = %ld mq_msgsize = %ld mq_curmsgs = %ld\n",
                   __func__, __LINE__, static_cast<int>(n), q->attr.mq_flags, q->attr.mq_maxmsg, q->attr.mq_msgsize,
                   q->attr.mq_curmsgs);
        return false;
    }
    msg->u8Tag = msg->u8Op = 0;
    msg->u16StreamId = msg->u16DataSize = 0;
    const u32 rc = TBP_ParseMsg(buf, static_cast<u32>(n), msg);
    if (rc != 0) {
        log_printf("ERROR", "MSGQ", "[%s:%d] TBP_ParseMsg error:0x%x\n", __func__, __LINE__, rc);
        return true;
    }
    TBP_Response(msg);
    return true;
}

void *TBP_MsgQServer(void *arg)
{
    auto *q = static_cast<MsgQParams_st *>(arg);
    if (q == nullptr) {
        log_printf("ERROR", "MSGQ", "[%s:%d] Params Error: pstRecvMsgQ = %p\n", __func__, __LINE__, arg);
        return nullptr;
    }
    if (q->MsgQ_Open == nullptr) {
        log_printf("ERROR", "MSGQ", "[%s:%d] Params Error: MsgQ_Open = %p\n", __func__, __LINE__, nullptr);
        return nullptr;
    }
    q->MsgQ_Open(q);
    if (q->mqd == static_cast<mqd_t>(-1)) {
        const int err = errno;
        log_printf("ERROR", "MSGQ", "[%s:%d] MsgQ_Open errno:%d %s\n", __func__, __LINE__, err, std::strerror(err));
        return nullptr;
    }
    if (q->MsgQ_Getattr == nullptr) {
        log_printf("ERROR", "MSGQ", "[%s:%d] Params Error: MsgQ_Getattr = %p\n", __func__, __LINE__, nullptr);
        return nullptr;
    }
    q->MsgQ_Getattr(q);
    const u32 size = q->attr.mq_msgsize > 0 ? static_cast<u32>(q->attr.mq_msgsize) : 0;
    std::unique_ptr<u8[]> buf(new (std::nothrow) u8[size == 0 ? 1 : size]);
    std::unique_ptr<TBPMsg_st> msg(new (std::nothrow) TBPMsg_st);
    if (!buf || !msg || size == 0) {
        log_printf("ERROR", "MSGQ", "[%s:%d] malloc error!\n", __func__, __LINE__);
        return nullptr;
    }
    while (TBP_MsgQServerCycle(q, buf.get(), size, msg.get())) {
    }
    return nullptr;
}

u32 TBP_ServerStart(MsgQParams_st *recv)
{
    if (recv == nullptr) {
        log_printf("ERROR", "MSGQ", "[%s:%d] Params Error: pstRecvMsgQ = %p\n", __func__, __LINE__,
                   static_cast<void *>(recv));
        return 1;
    }
    return StartThread(TBP_MsgQServer, recv);
}

u32 TRF_ServerStart() { return StartThread(TRF_FilterPsiServer, nullptr); }

TRFCaptureSettings_st TRF_GetCaptureSettings()
{
    LinkState_st &s = State();
    std::lock_guard lk(s.settingsLock);
    return s.capture;
}

void TRF_SetCaptureSettings(const TRFCaptureSettings_st &settings)
{
    LinkState_st &s = State();
    std::lock_guard lk(s.settingsLock);
    s.capture = settings;
}

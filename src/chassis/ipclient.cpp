// Chassis IP-link client: one TCP connection per packet, one reply per packet.
#include "chassis/ipclient.h"

#include "board/resource.h"
#include "board/status.h"
#include "chassis/iplink_frame.h"
#include "core/log.h"
#include "core/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

constexpr u16 CMD_RESOURCE = 257;
constexpr u16 CMD_CLEAR_DEST = 266;

struct ClientSettings_st {
    std::atomic<u16> port{SOCKET_PORT};
    std::atomic<u32> replyTimeoutMs{IPCOMM_REPLY_TIMEOUT_MS};
};

ClientSettings_st &Settings()
{
    static ClientSettings_st settings;
    return settings;
}

class SocketGuard {
public:
    explicit SocketGuard(s32 fd) : fd_(fd) {}
    ~SocketGuard()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    SocketGuard(const SocketGuard &) = delete;
    SocketGuard &operator=(const SocketGuard &) = delete;

private:
    s32 fd_;
};

enum class PacketKind { Command, Data };

// The peers check that a sender's connection comes from the address the
// resource table holds for its slot, so the source must be this card's own
// address even where several addresses share one interface.
void BindLocal(s32 fd, u32 localAddress)
{
    if (localAddress == 0) {
        return;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = 0;
    sa.sin_addr.s_addr = htonl(localAddress);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof(sa)) < 0) {
        const int err = errno;
        log_printf("INFO", "COMM", "[%s:%d] bind local address error: %s(errno: %d)\n", __func__, __LINE__,
                   std::strerror(err), err);
    }
}

u32 OwnAddress()
{
    const Resource_st *self = Resource_getSelfHandle();
    return self != nullptr ? self->u32IPAddr : 0;
}

u32 SendPacket(PacketKind kind, u32 localAddress, u8 senderSlot, u32 address, u16 port, u32 command,
               const u8 *data, u32 length, u32 packetIndex, u32 packetCount)
{
    SocketModule_st *module = GetSocketModuleHandler();
    if (module == nullptr) {
        log_printf("ERROR", "SYS", "[%s:%d] GetSocketModuleHandler() failed\n", __func__, __LINE__);
        return IPCOMM_RESULT_NO_MODULE;
    }
    const bool isData = kind == PacketKind::Data;
    for (u32 attempt = 0;; ++attempt) {
        s32 fd = -1;
        if (module->socketC_open(&fd) != SOCKET_OK) {
            if (isData) {
                s_u8SendFailFlag = 1;
            }
            log_printf("ERROR", "COMM", "[%s:%d] IP communication socket open failed!\n", __func__, __LINE__);
            return IPCOMM_RESULT_NO_SOCKET;
        }
        SocketGuard guard(fd);
        BindLocal(fd, localAddress);
        // Address 0 is a slot the table does not know yet; it would reach this machine.
        if (address == 0 || module->socketC_connect(fd, address, port) != SOCKET_OK) {
            if (isData) {
                s_u8SendFailFlag = 1;
            }
            log_printf(isData ? "ERROR" : "INFO", "COMM", "[%s:%d] IP communication socket connect failed!\n",
                       __func__, __LINE__);
            return IPCOMM_RESULT_NO_CONNECT;
        }
        const u32 written = IPComm_SendFrom(fd, senderSlot, command, data, length, packetIndex, packetCount);
        if (written != 0) {
            if (written != IPCOMM_ERR_WRITE && attempt + 1 < IPCOMM_SEND_TRIES) {
                continue;
            }
            s_u8SendFailFlag = 1;
            log_printf("ERROR", "COMM", "[%s:%d] send failed time out error code 0x%x!\n", __func__, __LINE__,
                       written);
            return isData || written == IPCOMM_ERR_WRITE ? written : IPCOMM_RESULT_NOT_SENT;
        }
        std::array<u8, IPCOMM_RECV_BUF_LEN> buf{};
        u32 received = 0;
        IPComm_ReadFrame(fd, buf.data(), static_cast<u32>(buf.size()), Settings().replyTimeoutMs.load(),
                         &received);
        IPCommData_st reply{};
        // A reply is never reassembled: the slots belong to the server thread.
        const u32 parsed = IPComm_ParseFrame(buf.data(), static_cast<s32>(received), &reply);
        if (parsed != 0) {
            log_printf("ERROR", "COMM", "[%s:%d] IPComm_ParseData error[0x%x]\n", __func__, __LINE__, parsed);
            s_u8SendFailFlag = 1;
            return parsed;
        }
        if (reply.stHead.u16CMD != IPCOMM_REPLY_SUCCESS) {
            log_printf("ERROR", "COMM", "[%s:%d] IP recv error cmd[0x%x]\n", __func__, __LINE__,
                       reply.stHead.u16CMD);
            return reply.stHead.u16CMD;
        }
        return 0;
    }
}

void LogSlotAddress(const char *func, int line, u32 address, u32 command)
{
    log_printf("INFO", "COMM", "[%s:%d]u32IpAddr[%u.%u.%u.%u],u32cmd[%08X]\r\n", func, line, (address >> 24) & 0xFF,
               (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF, command);
}

// The resource table's address of a slot; 0 for a slot outside it.
u32 SlotAddress(u8 slot)
{
    return slot < RESOURCE_SLOT_COUNT ? Resource_getBoardIPAddress(slot) : 0;
}

}  // namespace

u32 IPComm_SendPacketFrom(u32 localAddress, u8 senderSlot, u32 address, u16 port, u32 command, const u8 *data,
                          u32 length, u32 packetIndex, u32 packetCount)
{
    return SendPacket(PacketKind::Data, localAddress, senderSlot, address, port, command, data, length, packetIndex,
                      packetCount);
}

u32 IPComm_SendCmd(u32 address, u32 command)
{
    return SendPacket(PacketKind::Command, OwnAddress(), Status_GetSlotID(), address, Settings().port.load(), command,
                      nullptr, 0, 0, 1);
}

u32 IPComm_SendData(u32 address, u16 command, const u8 *data, u32 length)
{
    if (GetSocketModuleHandler() == nullptr) {
        log_printf("ERROR", "SYS", "[%s:%d] GetSocketModuleHandler() failed\n", __func__, __LINE__);
        return IPCOMM_RESULT_NO_MODULE;
    }
    if (length == 0) {
        s_u8SendFailFlag = 0;
        return 0;
    }
    const u32 packets = (length + IPCOMM_MAX_PAYLOAD - 1) / IPCOMM_MAX_PAYLOAD;
    const u32 local = OwnAddress();
    const u8 sender = Status_GetSlotID();
    const u16 port = Settings().port.load();
    u32 offset = 0;
    for (u32 i = 0; i < packets; ++i) {
        const u32 size = std::min(IPCOMM_MAX_PAYLOAD, length - offset);
        const u32 result = SendPacket(PacketKind::Data, local, sender, address, port, command,
                                      data != nullptr ? data + offset : nullptr, size, i, packets);
        if (result != 0) {
            return result;
        }
        offset += size;
    }
    s_u8SendFailFlag = 0;
    return 0;
}

u32 IPComm_SendCmd2Slot(u8 slot, u32 command)
{
    const u32 address = SlotAddress(slot);
    LogSlotAddress(__func__, __LINE__, address, command);
    return IPComm_SendCmd(address, command);
}

u32 IPComm_SendData2Slot(u8 slot, u16 command, const u8 *data, u32 length)
{
    return IPComm_SendData(SlotAddress(slot), command, data, length);
}

u32 IPComm_SendResource(s32 fd)
{
    return IPComm_SendTo(fd, CMD_RESOURCE, nullptr, 0, 0, 0);
}

u32 IPComm_SendClearCmd2Slot(u8 slot)
{
    IPComm_SendCmd2Slot(slot, CMD_CLEAR_DEST);
    return 0;
}

u8 IPComm_SendFailToLed()
{
    return s_u8SendFailFlag.load();
}

void IPComm_SetPeerPort(u16 port)
{
    Settings().port.store(port);
}

u16 IPComm_GetPeerPort()
{
    return Settings().port.load();
}

void IPComm_SetReplyTimeout(u32 ms)
{
    Settings().replyTimeoutMs.store(ms);
}

u32 IPComm_GetReplyTimeout()
{
    return Settings().replyTimeoutMs.load();
}

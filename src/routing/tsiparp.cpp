#include "routing/tsiparp.h"

#include "board/resource.h"
#include "chassis/uartcomm.h"
#include "core/log.h"
#include "core/thread.h"
#include "core/timer.h"
#include "devices/packetsock.h"
#include "routing/tsip.h"
#include "routing/tsip_params.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

#define ARP_LOG(level, module, fmt, ...) \
    log_printf(level, module, fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

constexpr const char *ARP_IFNAME = "eth0";
constexpr u32 RETRY_WAIT_US = 1000;
constexpr u32 PASS_PERIOD_S = 1;

std::array<u8, TSIP_CHANNELS> &FailureCounts()
{
    static std::array<u8, TSIP_CHANNELS> s_counts{};
    return s_counts;
}

u16 Be16(const u8 *p) { return static_cast<u16>(p[0] << 8 | p[1]); }

bool Waiting(const TsipOutputParams &p, u32 c)
{
    return p.enable[c] == 1 && p.ENMac[c] == 0 && p.aru8AddrType[c] == TSIP_ADDR_UNICAST &&
           p.aru8MacResolved[c] == 0;
}

std::string Dotted(const u8 *ip)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
    return text;
}

}  // namespace

void ARP_BuildRequest(u8 *frame, const u8 *ownMac, const u8 *ownIp, const u8 *targetIp)
{
    std::memset(frame, 0, ARP_FRAME_LEN);
    std::memset(frame, 0xFF, 6);
    std::memcpy(frame + 6, ownMac, 6);
    const u8 body[] = {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01};
    std::memcpy(frame + 12, body, sizeof(body));
    std::memcpy(frame + 22, ownMac, 6);
    std::memcpy(frame + 28, ownIp, 4);
    std::memcpy(frame + 38, targetIp, 4);
}

u8 ARP_ParseReply(const u8 *frame, u32 length, const u8 *targetIp, u8 *mac)
{
    if (frame == nullptr || targetIp == nullptr || length < ARP_REPLY_MIN_LEN) return 0;
    if (Be16(frame + 12) != 0x0806 || Be16(frame + 14) != 1 || Be16(frame + 16) != 0x0800) return 0;
    if (frame[18] != 6 || frame[19] != 4 || Be16(frame + 20) != 2) return 0;
    if (std::memcmp(frame + 28, targetIp, 4) != 0) return 0;
    if (mac != nullptr) std::memcpy(mac, frame + 22, 6);
    return 1;
}

u8 net_GetIfi(const char *ifname, u8 *mac, u32 macLength, u8 *ip, u32 ipLength)
{
    if (ifname == nullptr || mac == nullptr || ip == nullptr) return 0;
    return PacketSock_GetOps()->GetIfi(ifname, mac, macLength, ip, ipLength);
}

u8 net_GetPeerMac(const u8 *destination, u8 *mac, u16 channel)
{
    if (destination == nullptr || mac == nullptr) {
        ARP_LOG("ERROR", "TSP", "[%s:%d] The %d channel NULL Pointer\n", static_cast<int>(channel));
        return 0;
    }
    u32 netmask = 0, gateway = 0;
    if (const UartComm_st *uart = UartComm_GetUartComm(); uart != nullptr) {
        netmask = uart->u32Netmask;
        gateway = uart->u32Gateway;
    } else {
        ARP_LOG("ERROR", "TSP", "[%s:%d] UartComm_GetUartComm error\n");
    }
    const PacketSockOps_st *ops = PacketSock_GetOps();
    const s32 fd = ops->Open(ARP_IFNAME);
    if (fd < 0) {
        std::printf("Socket error: %s\n", std::strerror(errno));
        return 0;
    }
    struct Closer {
        const PacketSockOps_st *ops;
        s32 fd;
        ~Closer() { ops->Close(fd); }
    } closer{ops, fd};
    if (ops->SetTimeout(fd, ARP_RECV_TIMEOUT_MS) != 0) {
        ARP_LOG("ERROR", "TSP", "[%s:%d] Channel:%d set time out fail\n", static_cast<int>(channel));
        return 0;
    }
    u8 ownMac[6] = {}, ifIp[4] = {};
    if (net_GetIfi(ARP_IFNAME, ownMac, sizeof(ownMac), ifIp, sizeof(ifIp)) != 1) {
        ARP_LOG("ERROR", "TSP", "[%s:%d] The %d channel get host's information failed\n", static_cast<int>(channel));
        return 0;
    }
    const Resource_st *self = Resource_getSelfHandle();
    const u32 own = self != nullptr ? self->u32IPAddr : 0;
    const u8 ownIp[4] = {static_cast<u8>(own >> 24), static_cast<u8>(own >> 16), static_cast<u8>(own >> 8),
                         static_cast<u8>(own)};
    std::array<u8, 4> mask{}, gw{};
    std::memcpy(mask.data(), &netmask, 4);  // both already in network order
    std::memcpy(gw.data(), &gateway, 4);
    bool local = true;
    for (int i = 0; i < 4; ++i) local = local && ((destination[i] ^ ownIp[i]) & mask[i]) == 0;
    u8 target[4];
    std::memcpy(target, local ? destination : gw.data(), 4);
    u8 frame[ARP_FRAME_LEN];
    ARP_BuildRequest(frame, ownMac, ifIp, target);
    if (ops->Send(fd, frame, sizeof(frame)) <= 0) {
        ARP_LOG("ERROR", "TSP", "[%s:%d] The %d channel sendto error!\n", static_cast<int>(channel));
        return 0;
    }
    for (u32 t = 0; t < ARP_TRIES; ++t) {
        u8 in[ARP_FRAME_LEN] = {};
        const s32 n = ops->Recv(fd, in, sizeof(in));
        if (n <= 0) {
            ARP_LOG("ERROR", "TSP", "[%s:%d] The %d channel sendto error!\n", static_cast<int>(channel));
            Timer_usleep(RETRY_WAIT_US);
            continue;
        }
        u8 peer[6];
        if (ARP_ParseReply(in, static_cast<u32>(n), target, peer) != 1) {
            Timer_usleep(RETRY_WAIT_US);
            continue;
        }
        const std::string from = Dotted(target);
        ARP_LOG("INFO", "TSP", "[%s:%d] The ###%d### channel response from %s, %d bytes received\n",
                static_cast<int>(channel), from.c_str(), static_cast<int>(n));
        ARP_LOG("INFO", "TSP", "[%s:%d] The ###%d### channel peer IP is: %s\n", static_cast<int>(channel),
                from.c_str());
        std::memcpy(mac, peer, 6);
        ARP_LOG("INFO", "TSP", "[%s:%d] The ###%d### channel peer MAC is: %02x:%02x:%02x:%02x:%02x:%02x\n",
                static_cast<int>(channel), mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
        return 1;
    }
    return 0;
}

void TSIP_UniCastARPRequest_Pass()
{
    struct Job {
        u16 channel;
        u32 ip;
        u32 generation;
    };
    std::vector<Job> jobs;
    {
        std::lock_guard<std::recursive_mutex> hold(TSIP_GetBlockLock());
        if (g_isSetTsipParameter.load() != 0) return;
        const TsipOutputParams &p = *Parameter_GetTsipParamsHandle();
        const u32 count = TSIP_ChannelCount();
        for (u32 c = 0; c < count; ++c)
            if (Waiting(p, c)) jobs.push_back({static_cast<u16>(c), p.ip[c], TSIP_GetChannelGeneration(static_cast<u16>(c))});
    }
    // The exchange may take seconds: it runs without the block lock.
    for (const Job &j : jobs) {
        const u8 dest[4] = {static_cast<u8>(j.ip >> 24), static_cast<u8>(j.ip >> 16), static_cast<u8>(j.ip >> 8),
                            static_cast<u8>(j.ip)};
        u8 mac[6] = {};
        if (net_GetPeerMac(dest, mac, j.channel) != 1) {
            u8 &failures = FailureCounts()[j.channel];
            if (++failures >= ARP_FAILURES_PER_LINE) {
                ARP_LOG("ERROR", "TSP", "[%s:%d] Channel:%d get destination MAC failed!\n", static_cast<int>(j.channel));
                failures = 0;
            }
            continue;
        }
        std::lock_guard<std::recursive_mutex> hold(TSIP_GetBlockLock());
        TsipOutputParams &p = *Parameter_GetTsipParamsHandle();
        // Programmed again meanwhile: the answer may be for an old address.
        if (g_isSetTsipParameter.load() != 0 || TSIP_GetChannelGeneration(j.channel) != j.generation ||
            !Waiting(p, j.channel) || p.ip[j.channel] != j.ip)
            continue;
        ARP_LOG("INFO", "TSP", "[%s:%d] ####### Channel:%d get destination MAC Sucess!\n", static_cast<int>(j.channel));
        p.aru8MacResolved[j.channel] = 1;
        const u32 w1 = u32{mac[0]} << 24 | u32{mac[1]} << 16 | u32{mac[2]} << 8 | mac[3];
        const u32 w2 = u32{mac[4]} << 8 | mac[5];
        const u8 stream = TSIP_StreamOfChannel(j.channel);
        const u32 vlan = TSIP_VlanWord(p.dataport[j.channel]);
        TSIP_SetOutputIpAddr(vlan, j.ip, stream);
        TSIP_SetOutputMac(w1, w2, p.dport[j.channel], stream);
        TSIP_SetOutputVlanIpAddr(j.ip, stream);
        TSIP_SetOutputVlanTag(vlan, stream);
        p.mac1[j.channel] = w1;
        p.mac2[j.channel] = w2;
        *Parameter_GetTsipParamsHandle_Web() = p;
        TSIP_StoreParam();
    }
}

void TSIP_UniCastARPRequest_ResetCounts() { FailureCounts().fill(0); }

void *TSIP_UniCastARPRequest_StartGet(void *)
{
    for (;;) {
        TSIP_UniCastARPRequest_Pass();
        Timer_sleep(PASS_PERIOD_S);
    }
    return nullptr;
}

u32 TSIP_UniCastARPRequest_Start()
{
    pthread_t handle{};
    if (OS_ThreadCreate(&handle, TSIP_UniCastARPRequest_StartGet) != 0) {
        log_printf("ERROR", "COMM", "[%s:%d] unicast ARP thread create or detach failed\n", __func__, __LINE__);
        return TSIP_ERR_THREAD;
    }
    log_printf("INFO", "COMM", "[%s:%d] unicast ARP thread created and detached\n", __func__, __LINE__);
    return 0;
}

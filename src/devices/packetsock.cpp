#include "devices/packetsock.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

s32 CardOpen(const char *ifname)
{
    const s32 fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ARP));
    if (fd < 0) return -1;
    sockaddr_ll sa{};
    sa.sll_family = AF_PACKET;
    sa.sll_protocol = htons(ETH_P_ARP);
    sa.sll_ifindex = static_cast<int>(if_nametoindex(ifname));
    if (sa.sll_ifindex == 0 || bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

u32 CardSetTimeout(s32 handle, u32 ms)
{
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) == 0 ? 0 : 1;
}

s32 CardSend(s32 handle, const u8 *frame, u32 length)
{
    return static_cast<s32>(send(handle, frame, length, 0));
}

s32 CardRecv(s32 handle, u8 *buf, u32 size)
{
    return static_cast<s32>(recv(handle, buf, size, 0));
}

void CardClose(s32 handle) { close(handle); }

u8 CardGetIfi(const char *ifname, u8 *mac, u32 macLength, u8 *ip, u32 ipLength)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    ifreq req{};
    std::strncpy(req.ifr_name, ifname, IFNAMSIZ - 1);
    u8 ok = 0;
    if (ioctl(fd, SIOCGIFHWADDR, &req) == 0) {
        std::memcpy(mac, req.ifr_hwaddr.sa_data, std::min<u32>(macLength, sizeof(req.ifr_hwaddr.sa_data)));
        if (ioctl(fd, SIOCGIFADDR, &req) == 0) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(&req.ifr_addr);
            std::memcpy(ip, &in->sin_addr, std::min<u32>(ipLength, sizeof(in->sin_addr)));
            ok = 1;
        }
    }
    close(fd);
    return ok;
}

const PacketSockOps_st kCardOps = {CardOpen, CardSetTimeout, CardSend, CardRecv, CardClose, CardGetIfi};

struct Holder_st {
    bool filled = false;
    const PacketSockOps_st *platform = &kCardOps;
    PacketSockOps_st ops{};
};

Holder_st &H()
{
    static Holder_st h;
    return h;
}

}  // namespace

PacketSockOps_st *PacketSock_GetOps()
{
    Holder_st &h = H();
    if (!h.filled) {
        h.ops = *h.platform;
        h.filled = true;
    }
    return &h.ops;
}

void PacketSock_ResetOps()
{
    H().ops = *H().platform;
    H().filled = true;
}

void PacketSock_SetBackend(const PacketSockOps_st *ops)
{
    H().platform = ops != nullptr ? ops : &kCardOps;
    PacketSock_ResetOps();
}

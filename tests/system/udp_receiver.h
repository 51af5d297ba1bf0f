#pragma once
// A UDP receiver on 127.0.0.1 with a port of its own, for the tests that send
// a card's TS-over-IP output to it, and the profile of the ABS-S card with CI
// that several of them start.
#include "common/http_client.h"
#include "core/types.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

namespace systest {

class UdpReceiver {
public:
    UdpReceiver()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(0x7F000001);
        // Room for a few seconds of output while a test reads the web.
        int big = 4 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        if (bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) return;
        socklen_t len = sizeof sa;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&sa), &len);
        port_ = ntohs(sa.sin_port);
    }
    ~UdpReceiver() { close(fd_); }
    UdpReceiver(const UdpReceiver &) = delete;
    UdpReceiver &operator=(const UdpReceiver &) = delete;

    // 0 when the socket could not be bound.
    u16 port() const { return port_; }

    // Hands each datagram waiting to each(bytes, length), without waiting.
    template <typename F>
    void Drain(F each)
    {
        for (;;) {
            u8 buf[2048];
            const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) return;
            each(static_cast<const u8 *>(buf), static_cast<size_t>(n));
        }
    }

    // The same, with each datagram's arrival time as the kernel stamped it
    // (ns, wall clock): gaps are measured where the datagrams came, not where
    // a busy test got round to reading them.
    template <typename F>
    void DrainStamped(F each)
    {
        if (!stamped_) {
            int on = 1;
            setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
            stamped_ = true;
        }
        for (;;) {
            u8 buf[2048];
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
            iovec iov{buf, sizeof buf};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(fd_, &msg, MSG_DONTWAIT);
            if (n <= 0) return;
            timespec at{};
            clock_gettime(CLOCK_REALTIME, &at);
            for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS)
                    std::memcpy(&at, CMSG_DATA(c), sizeof at);
            each(static_cast<const u8 *>(buf), static_cast<size_t>(n),
                 static_cast<u64>(at.tv_sec) * 1'000'000'000ull + static_cast<u64>(at.tv_nsec));
        }
    }

private:
    int fd_ = -1;
    bool stamped_ = false;
    u16 port_ = 0;
};

// The ABS-S card with CI in the slot, on the chassis' addresses and serial
// link, with its TS-over-IP emitter, one ARP peer at 127.0.0.1 and one ABS-S
// carrier at input 0 playing the feed at 4 Mbit/s.
inline void WriteAbsTsipProfile(CardProcess &card, PeerChassis &chassis, unsigned slot, unsigned short web,
                                const std::string &feed)
{
    const std::string net = chassis.net();
    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": " << slot << ", \"board_value\": 6, \"port_count\": 2},\n"
                                  << " \"serial_tty\": \"" << chassis.serial.pty.follower << "\",\n"
                                  << " \"addresses\": {\"fallback_backboard\": \"" << net << "10\", "
                                  << "\"fallback_card_base\": \"" << net << "11\"},\n"
                                  << " \"web_port\": " << web << ", \"snmp_port\": " << testcommon::FreeLoopbackPort()
                                  << ",\n \"tsip_emit\": true,\n"
                                  << " \"arp\": [{\"ip\": \"127.0.0.1\", \"mac\": \"02:00:00:00:00:01\"}],\n"
                                  << " \"rf_inputs\": [{\"port\": 0, \"carriers\": [{\"frequency_khz\": 1310000, "
                                  << "\"standard\": \"abss\", \"symbol_rate\": 27500}]}],\n"
                                  << " \"inputs\": [{\"port\": 0, \"feed\": \"" << feed << "\", \"bitrate\": 4000000}]}\n";
}

}  // namespace systest

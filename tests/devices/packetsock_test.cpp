// The packet socket's operations record: filled from the platform on first
// use, kept as a caller changed it, put back on reset.
#include "devices/packetsock.h"

#include <gtest/gtest.h>

#include <array>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

s32 OpenA(const char *) { return 11; }
s32 OpenB(const char *) { return 22; }
u8 NoIfi(const char *, u8 *, u32, u8 *, u32) { return 0; }

const PacketSockOps_st kPlatformA = {OpenA, nullptr, nullptr, nullptr, nullptr, NoIfi};

TEST(PacketSockOps, FilledFromThePlatformAndKeptAsTheCallerChangedIt)
{
    ASSERT_NE(PacketSock_GetOps(), nullptr);
    EXPECT_NE(PacketSock_GetOps()->Open, nullptr) << "the card's operations on first use";
    PacketSock_SetBackend(&kPlatformA);
    EXPECT_EQ(PacketSock_GetOps()->Open("eth1"), 11);
    PacketSock_GetOps()->Open = OpenB;
    EXPECT_EQ(PacketSock_GetOps()->Open("eth1"), 22) << "a replaced member stays";
    EXPECT_EQ(PacketSock_GetOps()->GetIfi, &NoIfi);
    PacketSock_ResetOps();
    EXPECT_EQ(PacketSock_GetOps()->Open("eth1"), 11);
    PacketSock_SetBackend(nullptr);
    EXPECT_NE(PacketSock_GetOps()->Open, &OpenA);
    EXPECT_NE(PacketSock_GetOps()->Open, nullptr);
}

// The card's receive time-out lands on the socket as seconds and
// microseconds (values the kernel's tick keeps exactly); a handle that is no
// socket is a failure, not 0.
TEST(PacketSockOps, CardTimeoutSetOnASocketAndRefusedOnABadHandle)
{
    PacketSock_SetBackend(nullptr);
    PacketSockOps_st *ops = PacketSock_GetOps();
    ASSERT_NE(ops->SetTimeout, nullptr);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    struct Case {
        u32 ms;
        long sec, usec;
    } cases[] = {{1500, 1, 500000}, {1000, 1, 0}, {2000, 2, 0}, {2500, 2, 500000}};
    for (const Case &c : cases) {
        EXPECT_EQ(ops->SetTimeout(fd, c.ms), 0u) << c.ms;
        timeval tv{};
        socklen_t len = sizeof tv;
        ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
        EXPECT_EQ(tv.tv_sec, c.sec) << c.ms;
        EXPECT_EQ(tv.tv_usec, c.usec) << c.ms;
    }
    close(fd);
    EXPECT_NE(ops->SetTimeout(-1, 100), 0u);
    PacketSock_ResetOps();
}

// The card's interface query on the loopback: its address 127.0.0.1, its
// hardware address all zero, each copy cut at the caller's length; an
// interface that does not exist gives 0. Descriptor 0 is a socket like any
// other: with standard input closed the query still answers.
TEST(PacketSockOps, CardInterfaceQueryOnTheLoopback)
{
    PacketSock_SetBackend(nullptr);
    PacketSockOps_st *ops = PacketSock_GetOps();
    ASSERT_NE(ops->GetIfi, nullptr);
    const auto query = [ops](const char *name, u32 macLength, u32 ipLength, std::array<u8, 8> *mac,
                             std::array<u8, 8> *ip) {
        mac->fill(0xEE);
        ip->fill(0xEE);
        return ops->GetIfi(name, mac->data(), macLength, ip->data(), ipLength);
    };
    std::array<u8, 8> mac{}, ip{};
    EXPECT_EQ(query("lo", 6, 4, &mac, &ip), 1);
    EXPECT_EQ(mac, (std::array<u8, 8>{0, 0, 0, 0, 0, 0, 0xEE, 0xEE}));
    EXPECT_EQ(ip, (std::array<u8, 8>{127, 0, 0, 1, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(query("lo", 2, 2, &mac, &ip), 1);
    EXPECT_EQ(mac, (std::array<u8, 8>{0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(ip, (std::array<u8, 8>{127, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(query("nosuchif9", 6, 4, &mac, &ip), 0);

    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0);
    const u8 rc = query("lo", 6, 4, &mac, &ip);
    dup2(saved, 0);
    close(saved);
    EXPECT_EQ(rc, 1) << "a socket on descriptor 0";
    EXPECT_EQ(ip, (std::array<u8, 8>{127, 0, 0, 1, 0xEE, 0xEE, 0xEE, 0xEE}));
    PacketSock_ResetOps();
}

// The card's ARP socket on the loopback: a descriptor closed on exec when
// this process may open packet sockets, -1 when it may not; an interface
// that does not exist is -1 either way.
TEST(PacketSockOps, CardArpSocketIsClosedOnExec)
{
    PacketSock_SetBackend(nullptr);
    PacketSockOps_st *ops = PacketSock_GetOps();
    const int probe = socket(AF_PACKET, SOCK_RAW, 0);
    const bool allowed = probe >= 0;
    if (probe >= 0) close(probe);
    const s32 fd = ops->Open("lo");
    if (allowed) {
        ASSERT_GE(fd, 0);
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        int type = 0;
        socklen_t len = sizeof type;
        ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len), 0);
        EXPECT_EQ(type, SOCK_RAW);
        ops->Close(fd);
        // Descriptor 0 is a socket like any other.
        const int saved = dup(0);
        ASSERT_GE(saved, 0);
        close(0);
        const s32 zero = ops->Open("lo");
        if (zero >= 0 && zero != 0) ops->Close(zero);
        dup2(saved, 0);
        close(saved);
        EXPECT_EQ(zero, 0) << "the socket took descriptor 0";
    } else {
        EXPECT_EQ(fd, -1);
    }
    EXPECT_EQ(ops->Open("nosuchif9"), -1);
    PacketSock_ResetOps();
}

}  // namespace

#include "core/socket.h"

#include "common/log_capture.h"
#include "common/platform_select.h"
#include "core/platform.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr u32 Loopback(u8 last) { return 0x7F000000u | last; }

// A socket that is closed when the test ends.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    // The source is left at -1 so that just one of the two destructors closes the descriptor. A
    // vector of Fd relies on this move, since copying is deleted.
    Fd(Fd &&o) noexcept : fd(o.fd) { o.fd = -1; }
    ~Fd()
    {
        if (fd >= 0) close(fd);
    }
};

sockaddr_in Addr(u32 address, u16 port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    return sa;
}

// After a bind to port 0 this yields the port the kernel chose, still in network byte order. If
// getsockname fails, the zeroed structure is returned, so the port reads as 0.
sockaddr_in LocalName(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    return sa;
}

// A record of our own, as a second card in the same process would have.
SocketModule_st OwnRecord(int fd)
{
    // The copy brings the operation pointers along, and changing its descriptor leaves the shared
    // record as it was. The record does not own the descriptor, so callers also hold it in an Fd.
    SocketModule_st m = *GetSocketModuleHandler();
    m.socketSfd = fd;
    return m;
}

// The backlog the kernel keeps for a listening socket, read through the
// socket-diagnostics netlink interface (what "ss -lt" shows as Send-Q);
// -1 when no listener on that address and port was reported.
long ListenBacklog(u32 address, u16 port)
{
    Fd nl(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (nl.fd < 0) return -1;
    struct {
        nlmsghdr nh;
        inet_diag_req_v2 req;
    } msg{};
    msg.nh.nlmsg_len = sizeof msg;
    msg.nh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // NLM_F_DUMP asks for every socket that fits the request. Address and port stay zero in it,
    // and the loop below picks out the wanted listener.
    msg.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    msg.req.sdiag_family = AF_INET;
    msg.req.sdiag_protocol = IPPROTO_TCP;
    // The field is a bit mask indexed by TCP state: TCP_LISTEN is 10, so the mask is 0x400 and
    // established connections on the same port are not reported.
    msg.req.idiag_states = 1u << TCP_LISTEN;
    if (send(nl.fd, &msg, sizeof msg, 0) != static_cast<ssize_t>(sizeof msg)) return -1;
    long found = -1;
    // The buffer is read through nlmsghdr pointers, so it needs that type's alignment and not just
    // that of char.
    alignas(nlmsghdr) char buf[16384];
    // A dump can span several datagrams, each with several messages. Reading therefore goes on
    // after a match until the kernel sends its end or error message.
    for (;;) {
        const ssize_t n = recv(nl.fd, buf, sizeof buf, 0);
        if (n <= 0) return found;
        int len = static_cast<int>(n);
        for (auto *h = reinterpret_cast<nlmsghdr *>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) return found;
            const auto *d = static_cast<const inet_diag_msg *>(NLMSG_DATA(h));
            // Port and address arrive in network byte order. For a listening socket idiag_wqueue
            // holds the backlog limit, not a number of queued bytes.
            if (ntohs(d->id.idiag_sport) == port && ntohl(d->id.idiag_src[0]) == address)
                found = static_cast<long>(d->idiag_wqueue);
        }
    }
}

class SocketTest : public testlog::LogCapture {
protected:
    void TearDown() override
    {
        // The connect time-out is shared by the whole process, so the 300 ms that one test sets
        // must not carry over into the next.
        Socket_SetConnectTimeout(SOCKET_CONNECT_TIMEOUT_MS);
        LogCapture::TearDown();
    }
};

TEST_F(SocketTest, RecordCarriesEveryOperation)
{
    SocketModule_st *m = GetSocketModuleHandler();
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->socketS_open, nullptr);
    EXPECT_NE(m->socketS_bind, nullptr);
    EXPECT_NE(m->socketS_listen, nullptr);
    EXPECT_NE(m->socketC_open, nullptr);
    EXPECT_NE(m->socketC_connect, nullptr);
}

TEST_F(SocketTest, ServerListensOnTheGivenAddressAndClientConnects)
{
    // Results as numbers: 0 done.
    SocketModule_st *m = GetSocketModuleHandler();
    ASSERT_EQ(m->socketS_open(), 0u);
    EXPECT_GT(m->socketSfd, 0);
    EXPECT_EQ(Count("INFO", "SOCKET", "socketSfd open Success"), 1);
    // With close-on-exec set, a program started through exec does not inherit the socket and keep
    // its port held.
    EXPECT_NE(fcntl(m->socketSfd, F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_EQ(m->socketS_bind(m, Loopback(31), 0), 0u);
    ASSERT_EQ(m->socketS_listen(m), 0u);
    const sockaddr_in bound = LocalName(m->socketSfd);
    EXPECT_EQ(ntohl(bound.sin_addr.s_addr), Loopback(31));  // not any address

    s32 client = -1;
    ASSERT_EQ(m->socketC_open(&client), 0u);
    Fd clientFd(client);
    EXPECT_NE(fcntl(client, F_GETFD) & FD_CLOEXEC, 0);
    // The kernel completes the handshake from the listen queue, so one thread can connect first
    // and call accept afterwards without blocking itself.
    ASSERT_EQ(m->socketC_connect(client, Loopback(31), ntohs(bound.sin_port)), 0u);
    Fd accepted(accept(m->socketSfd, nullptr, nullptr));
    EXPECT_GE(accepted.fd, 0);
}

// The server socket listens with a backlog of 16 connections.
TEST_F(SocketTest, ServerListensWithABacklogOf16)
{
    SocketModule_st m = OwnRecord(socket(AF_INET, SOCK_STREAM, 0));
    Fd fm(m.socketSfd);
    ASSERT_EQ(socketS_bind(&m, Loopback(39), 0), SOCKET_OK);
    ASSERT_EQ(socketS_listen(&m), SOCKET_OK);
    EXPECT_EQ(ListenBacklog(Loopback(39), ntohs(LocalName(m.socketSfd).sin_port)), 16);
}

TEST_F(SocketTest, TwoCardsShareAPortOnTheirOwnAddresses)
{
    SocketModule_st a = OwnRecord(socket(AF_INET, SOCK_STREAM, 0));
    Fd fa(a.socketSfd);
    ASSERT_EQ(socketS_bind(&a, Loopback(32), 0), SOCKET_OK);
    ASSERT_EQ(socketS_listen(&a), SOCKET_OK);
    const u16 port = ntohs(LocalName(a.socketSfd).sin_port);

    SocketModule_st b = OwnRecord(socket(AF_INET, SOCK_STREAM, 0));
    Fd fb(b.socketSfd);
    EXPECT_EQ(socketS_bind(&b, Loopback(33), port), SOCKET_OK);
    EXPECT_EQ(socketS_listen(&b), SOCKET_OK);
}

TEST_F(SocketTest, BindToAHeldPortFails)
{
    Fd holder(socket(AF_INET, SOCK_STREAM, 0));
    const int on = 1;
    // On Linux a listening socket keeps its address and port even when both sides set
    // SO_REUSEADDR, so the bind below must fail whether or not the code under test sets that
    // option.
    setsockopt(holder.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa = Addr(Loopback(34), 0);
    ASSERT_EQ(bind(holder.fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(holder.fd, 1), 0);
    const u16 port = ntohs(LocalName(holder.fd).sin_port);

    SocketModule_st m = OwnRecord(socket(AF_INET, SOCK_STREAM, 0));
    Fd fm(m.socketSfd);
    EXPECT_EQ(socketS_bind(&m, Loopback(34), port), 4u);
    EXPECT_EQ(Count("ERROR", "SOCKET", "bind socket error: Address already in use"), 1);
}

TEST_F(SocketTest, MissingRecordOrSocket)
{
    // 1 null argument, 2 no socket.
    EXPECT_EQ(socketS_bind(nullptr, Loopback(35)), 1u);
    EXPECT_EQ(socketS_listen(nullptr), 1u);
    EXPECT_EQ(Count("ERROR", "SYS", "pSocketModule is null"), 2);

    SocketModule_st closed = OwnRecord(0);
    EXPECT_EQ(socketS_bind(&closed, Loopback(35)), 2u);
    EXPECT_EQ(socketS_listen(&closed), 2u);
    EXPECT_EQ(Count("ERROR", "SOCKET", "socketSfd open error"), 2);

    EXPECT_EQ(socketC_open(nullptr), 1u);
    EXPECT_EQ(Count("ERROR", "COMM", "Param NULL"), 1);
    EXPECT_EQ(socketC_connect(-1, Loopback(35)), 2u);
    // 0 is the record's "not open"; any other descriptor is tried, and one
    // that is no socket (standard output) fails as a connect.
    EXPECT_EQ(socketC_connect(0, Loopback(35)), 2u);
    EXPECT_EQ(socketC_connect(1, Loopback(35)), 4u);
    // The two lines come from -1 and 0. Descriptor 1 gets past that check and fails later, which
    // is why its result is 4 and not 2.
    EXPECT_EQ(Count("ERROR", "SOCKET", "socketCfd open error"), 2);
}

TEST_F(SocketTest, ListenOnAConnectedSocketFails)
{
    Fd server(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in sa = Addr(Loopback(36), 0);
    ASSERT_EQ(bind(server.fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(server.fd, 1), 0);
    s32 client = -1;
    ASSERT_EQ(socketC_open(&client), SOCKET_OK);
    Fd clientFd(client);
    ASSERT_EQ(socketC_connect(client, Loopback(36), ntohs(LocalName(server.fd).sin_port)),
              SOCKET_OK);
    // The kernel refuses to listen on a connected socket, which makes the listen step fail with a
    // valid descriptor. The record only borrows it; clientFd still closes it.
    SocketModule_st m = OwnRecord(client);
    EXPECT_EQ(socketS_listen(&m), SOCKET_ERR_LISTEN);
    EXPECT_EQ(Count("ERROR", "SOCKET", "listen socket error"), 1);
}

TEST_F(SocketTest, ConnectRefused)
{
    u16 port = 0;
    {
        // Binding without listening finds a port that is free on this address. No connection was
        // ever made on it, so closing the probe releases the port at once.
        Fd probe(socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in sa = Addr(Loopback(37), 0);
        ASSERT_EQ(bind(probe.fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
        port = ntohs(LocalName(probe.fd).sin_port);
    }  // closed: nothing listens there now
    s32 client = -1;
    ASSERT_EQ(socketC_open(&client), SOCKET_OK);
    Fd clientFd(client);
    EXPECT_EQ(socketC_connect(client, Loopback(37), port), SOCKET_ERR_CONNECT);
    EXPECT_EQ(Count("ERROR", "SOCKET", "connect server error: Connection refused"), 1);
    // A refusal is answered immediately, so it must be reported as an error of its own and not as
    // an expired wait.
    EXPECT_EQ(Count("ERROR", "SOCKET", "Connect timeout"), 0);
}

TEST_F(SocketTest, SimulatedCardNeverConnectsOutsideLoopback)
{
    testcommon::SelectPlatform("/nonexistent/profile.json");
    s32 client = -1;
    ASSERT_EQ(socketC_open(&client), SOCKET_OK);
    Fd clientFd(client);
    for (u32 outside : {0x0A00000Au, 0xC0A8010Au, 0x08080808u}) {
        EXPECT_EQ(socketC_connect(client, outside, 8000), SOCKET_ERR_CONNECT) << std::hex << outside;
    }
    EXPECT_EQ(Count("ERROR", "SOCKET", "connect to 10.0.0.10 refused: the simulated card stays on 127.0.0.0/8"), 1);
    EXPECT_EQ(Count("ERROR", "SOCKET", "stays on 127.0.0.0/8"), 3);
    // The socket never left the closed state: no handshake was started.
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    EXPECT_NE(getpeername(client, reinterpret_cast<sockaddr *>(&peer), &len), 0);
    // Starting a handshake gives an unbound socket a local port, so port 0 shows that none is
    // under way.
    EXPECT_EQ(LocalName(client).sin_port, 0);
    // The fixture's teardown resets only the connect time-out, so the platform choice is put back
    // here.
    testcommon::SelectPlatform("");
}

TEST_F(SocketTest, ConnectToAFullListenerTimesOut)
{
    // With a backlog of 0 and its queue taken, further handshakes are dropped.
    Fd server(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in sa = Addr(Loopback(38), 0);
    ASSERT_EQ(bind(server.fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(server.fd, 0), 0);
    const u16 port = ntohs(LocalName(server.fd).sin_port);
    std::vector<Fd> fillers;
    fillers.reserve(2);
    // Linux queues one connection more than the backlog, so a backlog of 0 still takes one, and
    // the second filler makes sure the queue is full. The fillers are non-blocking because a
    // connect whose handshake is dropped would otherwise stall the test. Their results do not
    // matter.
    for (int i = 0; i < 2; ++i) {
        fillers.emplace_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        sockaddr_in to = Addr(Loopback(38), port);
        connect(fillers.back().fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }

    Socket_SetConnectTimeout(300);
    EXPECT_EQ(Socket_GetConnectTimeout(), 300u);
    s32 client = -1;
    ASSERT_EQ(socketC_open(&client), SOCKET_OK);
    Fd clientFd(client);
    EXPECT_EQ(GetSocketModuleHandler()->socketC_connect(client, Loopback(38), port),
              SOCKET_ERR_CONNECT);
    EXPECT_EQ(Count("ERROR", "SOCKET", "Connect timeout"), 1);
}

// A client connect bounds itself with a 10 s send time-out on the socket.
TEST_F(SocketTest, ConnectSetsATenSecondSendTimeOut)
{
    SocketModule_st *m = GetSocketModuleHandler();
    s32 listener = -1;
    // The client open serves for the listener too, as it yields a plain TCP socket that can be
    // bound and set listening directly.
    ASSERT_EQ(m->socketC_open(&listener), SOCKET_OK);
    Fd listenerFd(listener);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(Loopback(32));
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    const sockaddr_in bound = LocalName(listener);
    s32 client = -1;
    ASSERT_EQ(m->socketC_open(&client), SOCKET_OK);
    Fd clientFd(client);
    ASSERT_EQ(m->socketC_connect(client, Loopback(32), ntohs(bound.sin_port)), SOCKET_OK);
    // The option is read after the connect because that call sets it; a fresh socket reports 0,
    // which means no time-out.
    timeval tv{};
    socklen_t len = sizeof tv;
    ASSERT_EQ(getsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &tv, &len), 0);
    EXPECT_EQ(tv.tv_sec, 10);
    EXPECT_EQ(tv.tv_usec, 0);
}

}  // namespace

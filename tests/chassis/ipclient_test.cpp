// Chassis IP-link client against a scripted peer on loopback: packet split,
// replies and their codes, the reply deadline, the slot addresses and the
// source address that the peers check.
#include "chassis/ipclient.h"
#include "chassis/iplink_fixture.h"
#include "core/socket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

using namespace iplinktest;

class IPClientTest : public IPLinkCard {
protected:
    void SetUp() override
    {
        IPLinkCard::SetUp();
        // The silent peers below hold a connection for up to 5 s (100 polls of 50 ms), so this 300
        // ms deadline is what ends the client's wait.
        IPComm_SetReplyTimeout(300);
    }
    void TearDown() override
    {
        // The deadline and the port outlive the fixture object, so both are put back for whichever
        // test runs next.
        IPComm_SetReplyTimeout(IPCOMM_REPLY_TIMEOUT_MS);
        IPComm_SetPeerPort(SOCKET_PORT);
        IPLinkCard::TearDown();
    }
};

// Builds a script of plain replies. The peer uses one step per connection and the client opens one
// connection per packet, so a message of four packets needs four codes.
std::vector<Step> Replies(std::initializer_list<u16> codes)
{
    std::vector<Step> steps;
    for (u16 c : codes) {
        steps.push_back({Act::Reply, c});
    }
    return steps;
}

TEST_F(IPClientTest, DataIsSplitIntoAcknowledgedPacketsFromThisCardsAddress)
{
    struct Case {
        u32 length;
        std::vector<u32> packets;
    };
    // A packet carries at most 1400 bytes: 1401 leaves one byte for a second packet, 2800 fills
    // two with no empty third, and 4300 is 3 * 1400 + 100.
    const std::vector<Case> cases = {{1, {1}}, {1400, {1400}}, {1401, {1400, 1}}, {2800, {1400, 1400}}, {4300, {1400, 1400, 1400, 100}}};
    for (const Case &c : cases) {
        // Four replies cover the longest case. Shorter ones leave steps unused, and the peer's
        // destructor ends the wait for them.
        ScriptedPeer peer(BACKBOARD_ADDR, Replies({1, 1, 1, 1}));
        IPComm_SetPeerPort(peer.Port());
        std::vector<u8> data(c.length);
        for (u32 i = 0; i < c.length; ++i) {
            // The pattern repeats every 256 bytes, and 1400 is no multiple of that: byte 1400 is
            // 72 where byte 0 is 0. A second packet cut from the start of the data would therefore
            // not compare equal.
            data[i] = static_cast<u8>(i * 7);
        }
        // Raised beforehand, so that the 0 read after the send shows that the send lowered it.
        s_u8SendFailFlag = 1;
        EXPECT_EQ(IPComm_SendData2Slot(16, 259, data.data(), c.length), 0u) << c.length;
        EXPECT_EQ(IPComm_SendFailToLed(), 0);
        const std::vector<Received> got = peer.Frames();
        ASSERT_EQ(got.size(), c.packets.size()) << c.length;
        u32 offset = 0;
        for (u32 i = 0; i < got.size(); ++i) {
            const IPCommHead_st &h = got[i].frame.stHead;
            EXPECT_EQ(got[i].parse, 0u);
            EXPECT_EQ(h.u8SlotID, OWN_SLOT);
            EXPECT_EQ(h.u16CMD, 259);
            EXPECT_EQ(h.u32curPacket, i);
            EXPECT_EQ(h.u32TotalPacket, c.packets.size());
            EXPECT_EQ(h.u32Length, c.packets[i]);
            EXPECT_EQ(std::memcmp(got[i].frame.au8Data, data.data() + offset, h.u32Length), 0);
            EXPECT_EQ(got[i].source, SlotAddr(OWN_SLOT));
            offset += h.u32Length;
        }
    }
}

TEST_F(IPClientTest, NothingToSendSendsNothing)
{
    ScriptedPeer peer(BACKBOARD_ADDR, Replies({1}));
    IPComm_SetPeerPort(peer.Port());
    EXPECT_EQ(IPComm_SendData(BACKBOARD_ADDR, 259, nullptr, 0), 0u);
    EXPECT_TRUE(peer.Frames().empty());
}

// The peer's reply code comes back as the result, except that success (1) becomes 0. A connection
// that yields no whole reply gives the receive error, however it fails.
TEST_F(IPClientTest, RepliesAndFailuresGiveTheirCodes)
{
    struct Case {
        Step step;
        u32 cmdResult;
        u32 dataResult;
    };
    const std::vector<Case> cases = {
        {{Act::Reply, 1}, 0, 0},
        {{Act::Reply, 2}, 2, 2},
        {{Act::Reply, 1287}, 1287, 1287},
        {{Act::Close}, IPCOMM_ERR_RECV, IPCOMM_ERR_RECV},
        {{Act::Silence}, IPCOMM_ERR_RECV, IPCOMM_ERR_RECV},    // past the reply deadline
        {{Act::HalfReply}, IPCOMM_ERR_RECV, IPCOMM_ERR_RECV},  // half a frame, then nothing
    };
    for (const Case &c : cases) {
        // The same step twice: the command and the data message each use one connection.
        ScriptedPeer peer(BACKBOARD_ADDR, {c.step, c.step});
        IPComm_SetPeerPort(peer.Port());
        EXPECT_EQ(IPComm_SendCmd(BACKBOARD_ADDR, 3842), c.cmdResult) << static_cast<int>(c.step.act) << "/" << c.step.code;
        const u8 b = 1;
        s_u8SendFailFlag = 0;
        EXPECT_EQ(IPComm_SendData(BACKBOARD_ADDR, 515, &b, 1), c.dataResult);
        if (c.dataResult == IPCOMM_ERR_RECV) {
            EXPECT_EQ(IPComm_SendFailToLed(), 1);
        }
        // The peer stores a frame before it acts on its step, so both are present even when it
        // closed without an answer.
        ASSERT_EQ(peer.Frames().size(), 2u);
        EXPECT_EQ(peer.Frames()[0].frame.stHead.u32TotalPacket, 1u);
    }
}

// Every socket opens and "connects", but no frame can be written on it.
u32 g_opens = 0;
u32 OpenUnwritable(s32 *fd)
{
    ++g_opens;
    *fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);  // never connected: a send fails
    return *fd >= 0 ? SOCKET_OK : 1;
}
// Reports success without touching the descriptor, so that the failure arises in the write and not
// in the connect.
u32 ConnectNothing(s32, u32, u16) { return SOCKET_OK; }

TEST_F(IPClientTest, AFrameThatCannotBeWrittenIsTriedSixTimes)
{
    SocketModule_st *module = GetSocketModuleHandler();
    // The handler table is shared by the process. It is restored before the first expectation, and
    // the results are kept in locals until then.
    const SocketModule_st saved = *module;
    module->socketC_open = OpenUnwritable;
    module->socketC_connect = ConnectNothing;
    g_opens = 0;
    const u32 cmd = IPComm_SendCmd(BACKBOARD_ADDR, 3842);
    const u32 cmdOpens = g_opens;
    g_opens = 0;
    const u8 b = 1;
    const u32 data = IPComm_SendData(BACKBOARD_ADDR, 515, &b, 1);
    const u32 dataOpens = g_opens;
    *module = saved;
    EXPECT_EQ(cmd, 1540u);
    // Six opens for one message: each try takes a new socket instead of reusing the one that
    // failed. Commands and data end with different codes, 1540 and 1541.
    EXPECT_EQ(cmdOpens, 6u);
    EXPECT_EQ(data, 1541u);
    EXPECT_EQ(dataOpens, 6u);
}

TEST_F(IPClientTest, RefusedConnectionOrUnknownSlotFailsAtOnce)
{
    u16 port = 0;
    const s32 fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(BACKBOARD_ADDR);
    // The bound socket keeps the port taken, so nothing else can start listening there while the
    // refusals are tested.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)), 0);
    socklen_t len = sizeof(sa);
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    port = ntohs(sa.sin_port);
    IPComm_SetPeerPort(port);  // bound, not listening: refused
    const u8 b = 1;
    EXPECT_EQ(IPComm_SendCmd(BACKBOARD_ADDR, 3842), IPCOMM_RESULT_NO_CONNECT);
    EXPECT_EQ(IPComm_SendData(BACKBOARD_ADDR, 515, &b, 1), IPCOMM_RESULT_NO_CONNECT);
    EXPECT_EQ(IPComm_SendFailToLed(), 1);
    EXPECT_EQ(Count("ERROR", "COMM", "IP communication socket connect failed"), 1);
    close(fd);
    // A slot the table holds no address for is never sent to.
    Resource_GetHandle(7)->u32IPAddr = 0;
    EXPECT_EQ(IPComm_SendData2Slot(7, 259, &b, 1), IPCOMM_RESULT_NO_CONNECT);
    EXPECT_EQ(IPComm_SendCmd2Slot(40, 264), IPCOMM_RESULT_NO_CONNECT);
}

TEST_F(IPClientTest, RefusedSecondPacketStopsTheMessage)
{
    ScriptedPeer peer(BACKBOARD_ADDR, Replies({1, 1288, 1}));
    IPComm_SetPeerPort(peer.Port());
    const std::vector<u8> data(3000, 5);
    // 3000 bytes make packets of 1400, 1400 and 200. The second is answered with 1288, which
    // becomes the result, and the third is not sent although the script still has a reply for it.
    EXPECT_EQ(IPComm_SendData(BACKBOARD_ADDR, 260, data.data(), 3000), 1288u);
    const std::vector<Received> got = peer.Frames();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].frame.stHead.u32curPacket, 1u);
}

TEST_F(IPClientTest, SlotCommandsGoToTheAddressOfTheResourceTable)
{
    ScriptedPeer board(BACKBOARD_ADDR, Replies({1}));
    IPComm_SetPeerPort(board.Port());
    EXPECT_EQ(IPComm_SendCmd2Slot(16, 3844), 0u);
    ASSERT_EQ(board.Frames().size(), 1u);
    EXPECT_EQ(board.Frames()[0].frame.stHead.u16CMD, 3844);
    // The command is logged as eight hexadecimal digits: 3844 is 0xF04.
    EXPECT_EQ(Count("INFO", "COMM", "u32IpAddr[127.0.0.10],u32cmd[00000F04]"), 1);
    // Every octet its own value, so that each must be shown in its place.
    Resource_GetHandle(6)->u32IPAddr = 0x7F010214;  // 127.1.2.20
    ScriptedPeer other(0x7F010214, Replies({1}));
    IPComm_SetPeerPort(other.Port());
    EXPECT_EQ(IPComm_SendCmd2Slot(6, 264), 0u);
    EXPECT_EQ(Count("INFO", "COMM", "u32IpAddr[127.1.2.20],u32cmd[00000108]"), 1);

    ScriptedPeer card(SlotAddr(5), Replies({2}));
    IPComm_SetPeerPort(card.Port());
    EXPECT_EQ(IPComm_SendClearCmd2Slot(5), 0u);  // its refusal is dropped
    ASSERT_EQ(card.Frames().size(), 1u);
    EXPECT_EQ(card.Frames()[0].frame.stHead.u16CMD, 266);
}

TEST_F(IPClientTest, SendResourceWritesABare257)
{
    int sv[2];
    // A local socket pair takes the place of the TCP connection, so the function is tested without
    // a peer thread.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    EXPECT_EQ(IPComm_SendResource(sv[0]), 0u);
    std::array<u8, IPCOMM_MAX_FRAME> buf{};
    u32 got = 0;
    ASSERT_EQ(IPComm_ReadFrame(sv[1], buf.data(), static_cast<u32>(buf.size()), 1000, &got), 0u);
    IPCommData_st rec{};
    ASSERT_EQ(IPComm_ParseFrame(buf.data(), static_cast<s32>(got), &rec), 0u);
    EXPECT_EQ(rec.stHead.u16CMD, 257);
    // The total is 0, not the 1 of an ordinary single-packet message. With no payload the frame is
    // just the 16-byte head and the CRC.
    EXPECT_EQ(rec.stHead.u32TotalPacket, 0u);
    EXPECT_EQ(rec.stHead.u32Length, 0u);
    close(sv[0]);
    close(sv[1]);
}

}  // namespace

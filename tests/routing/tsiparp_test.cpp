/*
 * Checks how the MAC of a unicast output channel is learnt by ARP and then written to the channel.
 * Frame building and parsing are tested on plain byte arrays, while the fixture's tests run whole
 * passes over a scripted packet interface that records requests and hands out prepared frames. A
 * test programs a channel so that it waits for a MAC, queues frames, runs a pass, then reads the
 * live block, the journal of FPGA writes, the log or the stored file. The script is reached
 * through a global pointer, so it must be set before a pass and outlive it. The last test uses the
 * simulated interface instead.
 */
#include "routing/tsiparp.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "board/status.h"
#include "chassis/uartcomm.h"
#include "core/platform.h"
#include "devices/packetsock.h"
#include "routing/tsip.h"
#include "routing/tsip_params.h"
#include "sim/arp_sim.h"
#include "sim/sim_fpga_test_api.h"

#include "routing_fixture.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace {

constexpr u8 OWN_SLOT = 2;
constexpr u32 OWN_IP = 0x7F00000D;
constexpr u32 GATEWAY = 0x7F00000A;
const u8 PEER_MAC[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
// Differs from PEER_MAC in its second byte, so the first two bytes learnt (0x0210 or 0x02AA) tell
// who answered.
const u8 GW_MAC[6] = {0x02, 0x10, 0x20, 0x30, 0x40, 0x50};

std::array<u8, 4> Net(u32 host) { return {u8(host >> 24), u8(host >> 16), u8(host >> 8), u8(host)}; }

// A reply frame of sender to the card.
std::array<u8, 60> Reply(u32 sender, const u8 *mac, u16 op = 2)
{
    // The destination and source MAC of the Ethernet header and the ARP target fields stay zero;
    // the parser is expected to accept the frame all the same.
    std::array<u8, 60> f{};
    // Fills bytes 12 to 21: the ARP ethertype, Ethernet and IPv4 as address types, their lengths 6
    // and 4, and the operation. The sender's MAC follows at 22 and its IP at 28.
    const u8 head[] = {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 6, 4, u8(op >> 8), u8(op)};
    std::memcpy(f.data() + 12, head, sizeof(head));
    std::memcpy(f.data() + 22, mac, 6);
    const auto ip = Net(sender);
    std::memcpy(f.data() + 28, ip.data(), 4);
    return f;
}

// A scripted interface: the frames each receive returns (empty: a time-out).
struct Script {
    // An empty entry stands for one time-out; once the queue has run out, every further receive
    // times out too.
    std::deque<std::vector<u8>> frames;
    int recvs = 0;
    std::vector<std::array<u8, 60>> sent;
    // Runs inside a receive before its frame is handed out, which lets a test change state between
    // the request and its answer.
    std::function<void()> onRecv;
};
// The lambdas below capture nothing, so this pointer is their only way to the script of the
// running test.
Script *g_script = nullptr;

PacketSockOps_st ScriptOps()
{
    // Only "eth0" opens, and the operation after it returns 0 for 3000 ms alone, so another
    // interface name or time is reported as a failure.
    return {[](const char *name) -> s32 { return std::strcmp(name, "eth0") == 0 ? 3 : -1; },
            [](s32, u32 ms) -> u32 { return ms == 3000 ? 0 : 1; },
            [](s32, const u8 *f, u32 n) -> s32 {
                // Kept at a fixed 60 bytes: a shorter frame is padded with zeros and a longer one
                // cut, though the full length is reported as sent.
                std::array<u8, 60> a{};
                std::memcpy(a.data(), f, std::min<u32>(n, 60));
                g_script->sent.push_back(a);
                return static_cast<s32>(n);
            },
            [](s32, u8 *buf, u32 size) -> s32 {
                // Time-outs count as well, so this is the number of tries and not of frames
                // received.
                ++g_script->recvs;
                if (g_script->onRecv) g_script->onRecv();
                // A scripted time-out is used up here, so that the next receive goes on to the
                // entry behind it.
                if (g_script->frames.empty() || g_script->frames.front().empty()) {
                    if (!g_script->frames.empty()) g_script->frames.pop_front();
                    return -1;
                }
                // Copied before the pop, which destroys the queue's element.
                const auto f = g_script->frames.front();
                g_script->frames.pop_front();
                const u32 n = std::min<u32>(size, static_cast<u32>(f.size()));
                std::memcpy(buf, f.data(), n);
                return static_cast<s32>(n);
            },
            [](s32) {},
            [](const char *, u8 *mac, u32, u8 *ip, u32) -> u8 {
                const u8 own[6] = {0x02, 0, 0, 0xFF, 0xFF, OWN_SLOT};
                std::memcpy(mac, own, 6);
                const auto a = Net(OWN_IP);
                std::memcpy(ip, a.data(), 4);
                return 1;
            }};
}

TEST(ArpFrames, RequestImage)
{
    const u8 mac[6] = {0x02, 0x01, 0x02, 0x03, 0x04, 0x05};
    const u8 own[4] = {127, 0, 0, 13}, target[4] = {127, 0, 0, 1};
    u8 f[ARP_FRAME_LEN];
    // The filler shows that the builder writes the whole frame itself: the 18 padding bytes after
    // byte 41 must come out as zero, not 0xAB.
    std::memset(f, 0xAB, sizeof(f));
    ARP_BuildRequest(f, mac, own, target);
    const std::vector<u8> want = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x01, 0x02, 0x03, 0x04, 0x05,
                                  0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01,
                                  0x02, 0x01, 0x02, 0x03, 0x04, 0x05, 127,  0,    0,    13,
                                  0,    0,    0,    0,    0,    0,    127,  0,    0,    1};
    EXPECT_EQ(std::vector<u8>(f, f + 42), want);
    EXPECT_EQ(std::vector<u8>(f + 42, f + 60), std::vector<u8>(18, 0));
}

// Each case starts from a good reply and changes one byte or the length, so a refusal can be put
// down to that one field.
TEST(ArpFrames, OnlyAFullReplyOfTheTargetIsTheAnswer)
{
    const auto target = Net(0x7F000001);
    struct Case {
        const char *name;
        int at;  // byte changed, -1 none
        u8 value;
        u32 length;
        u8 want;
    };
    // The offsets count from the start of the Ethernet header: 14 bytes of it and 28 of ARP make
    // the 42 needed. Setting byte 20 to 1 turns operation 0x0002 into 0x0102, which a check of the
    // low byte alone would let through; byte 31 set to 9 makes the sender 127.0.0.9.
    const Case cases[] = {
        {"a reply of the target", -1, 0, 60, 1},
        {"42 bytes are enough", -1, 0, 42, 1},
        {"41 bytes are not", -1, 0, 41, 0},
        {"another ethertype", 13, 0x00, 60, 0},
        {"hardware type 6", 15, 6, 60, 0},
        {"protocol type other than IPv4", 16, 0x86, 60, 0},
        {"hardware length 8", 18, 8, 60, 0},
        {"protocol length 16", 19, 16, 60, 0},
        {"a request", 21, 1, 60, 0},
        {"operation 0x0102", 20, 1, 60, 0},
        {"from another host", 31, 9, 60, 0},
    };
    for (const Case &c : cases) {
        auto f = Reply(0x7F000001, PEER_MAC);
        if (c.at >= 0) f[c.at] = c.value;
        u8 mac[6] = {};
        EXPECT_EQ(ARP_ParseReply(f.data(), c.length, target.data(), mac), c.want) << c.name;
        if (c.want == 1) {
            EXPECT_EQ(std::memcmp(mac, PEER_MAC, 6), 0) << c.name;
        }
    }
    EXPECT_EQ(ARP_ParseReply(nullptr, 60, target.data(), nullptr), 0);
}

// Sets up a card with two output channels, no netmask and the scripted interface, and puts the
// shared state back afterwards.
class TsipArpTest : public routingtest::LiveTest {
protected:
    void SetUp() override
    {
        routingtest::LiveTest::SetUp();
        std::filesystem::create_directories(Path_Resolve("/ombrix_app/app"));
        std::ofstream(Path_Resolve(RESOURCE_PACKAGE_FILE)) << R"({"BoardName": "JN-DVBS2FTA-01"})";
        Card(2);
        Resource_Reset();
        Status_SetSlotID(OWN_SLOT);
        ASSERT_EQ(Tuner_IsDVBS2FTA01(), 1);
        ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
        Resource_st *self = Resource_GetHandle(OWN_SLOT);
        // Passes cover this many channels, so a test may use channels 0 and 1.
        self->u16OutputChannelNum = 2;
        self->u32IPAddr = OWN_IP;
        // With a netmask of 0 every destination counts as local, so a request asks for the
        // destination itself unless a test sets a mask.
        UartComm_GetUartComm()->u32Netmask = 0;
        UartComm_GetUartComm()->u32Gateway = 0;
        TSIP_ParamInit();
        // Failures are counted across passes; a count left by an earlier test would shift the pass
        // on which the error line appears.
        TSIP_UniCastARPRequest_ResetCounts();
        g_script = &script_;
        *PacketSock_GetOps() = ScriptOps();
    }
    void TearDown() override
    {
        // The scripted operations go before the pointer they dereference is cleared.
        PacketSock_ResetOps();
        SimArp_ResetPeers();
        g_script = nullptr;
        UartComm_GetUartComm()->u32Netmask = 0;
        UartComm_GetUartComm()->u32Gateway = 0;
        // Left at 1, it would keep later passes from asking for any MAC.
        g_isSetTsipParameter = 0;
        TSIP_ParamInit();
        routingtest::LiveTest::TearDown();
    }
    static TsipOutputParams &Live() { return *Parameter_GetTsipParamsHandle(); }
    // Channel 0 unicast to the address, programmed and waiting.
    static void Unicast(u32 ip, u16 channel = 0)
    {
        Live().enable[channel] = 1;
        Live().ip[channel] = ip;
        Live().dport[channel] = 5000;
        // Programming the channel sets its address kind and clears the resolved flag, and that is
        // what makes the next pass ask. A failed ASSERT below leaves only this helper, not the
        // calling test.
        TSIP_SetOutputChannel(channel);
        ASSERT_EQ(Live().aru8AddrType[channel], TSIP_ADDR_UNICAST);
        ASSERT_EQ(Live().aru8MacResolved[channel], 0);
    }
    // Bytes 38 to 41 of a request hold the IP address asked for.
    static u32 Target(const std::array<u8, 60> &f) { return u32{f[38]} << 24 | u32{f[39]} << 16 | u32{f[40]} << 8 | f[41]; }
    Script script_;
};

TEST_F(TsipArpTest, ResolvedChannelIsProgrammedInOrderAndStored)
{
    Unicast(0x7F000001);
    const auto r = Reply(0x7F000001, PEER_MAC);
    script_.frames.push_back({r.begin(), r.end()});
    // Taken after Unicast(), whose own writes to the same entries would otherwise be counted.
    const u64 mark = SimFpga_JournalMark();
    TSIP_UniCastARPRequest_Pass();
    ASSERT_EQ(script_.sent.size(), 1u);
    EXPECT_EQ(Target(script_.sent[0]), 0x7F000001u);
    EXPECT_EQ(Live().aru8MacResolved[0], 1);
    // The MAC is split 4 + 2: 02:aa:bb:cc goes to mac1 and dd:ee to mac2.
    EXPECT_EQ(Live().mac1[0], 0x02AABBCCu);
    EXPECT_EQ(Live().mac2[0], 0xDDEEu);
    EXPECT_EQ(testlog::Count("INFO", "TSP", "The ###0### channel peer IP is: 127.0.0.1"), 1);
    EXPECT_EQ(testlog::Count("INFO", "TSP", "The ###0### channel peer MAC is: 02:aa:bb:cc:dd:ee"), 1);
    // Output address entry, MAC entry, VLAN address entry, VLAN tag entry (stream 2).
    std::vector<std::pair<u32, u32>> entries;
    // Registers 289 and 355 select the table entry, so their values alone give the order of the
    // writes. For stream 2 these are 0x200 + 2, 0x300 + 2, then 0x100 + 2 * 2 and the entry after
    // it.
    for (const auto &w : SimFpga_WritesSince(mark))
        if (w.reg == 289 || w.reg == 355) entries.push_back({w.reg, w.value});
    EXPECT_EQ(entries, (std::vector<std::pair<u32, u32>>{{289, 0x202}, {289, 0x302}, {355, 0x104}, {355, 0x105}}));
    std::ifstream in(Path_Resolve(TSIP_PARAM_FILE), std::ios::binary);
    const std::vector<u8> file{std::istreambuf_iterator<char>(in), {}};
    // Must hold before the copy below, which reads a whole block out of the file's bytes.
    ASSERT_EQ(file.size(), 3548u);
    TsipOutputParams stored{};
    std::memcpy(&stored, file.data(), sizeof(stored));
    EXPECT_EQ(stored.mac1[0], 0x02AABBCCu);
    EXPECT_EQ(stored.aru8MacResolved[0], 1);
    EXPECT_EQ(Parameter_GetTsipParamsHandle_Web()->mac2[0], 0xDDEEu);
    // Resolved: the next pass asks nothing.
    TSIP_UniCastARPRequest_Pass();
    EXPECT_EQ(script_.sent.size(), 1u);
}

TEST_F(TsipArpTest, TargetIsTheDestinationInTheSubnetElseTheGateway)
{
    struct Case {
        const char *name;
        u32 netmask;  // host order; 0 as without a serial-link record
        u32 dest;
        u32 target;
        u32 own = OWN_IP;
    };
    // The card's own address with four different bytes, so that each byte
    // of it is compared under its own mask byte.
    constexpr u32 SPREAD = 0x7F12340D;  // 127.18.52.13
    const Case cases[] = {
        {"inside the subnet", 0xFFFFFF00, 0x7F000001, 0x7F000001},
        {"outside it: the gateway", 0xFFFFFF00, 0x7F000105, GATEWAY},
        {"no netmask: all local", 0, 0x7F000105, 0x7F000105},
        {"/24, the last byte differs", 0xFFFFFF00, 0x7F123401, 0x7F123401, SPREAD},
        {"/24, the third byte differs", 0xFFFFFF00, 0x7F123501, GATEWAY, SPREAD},
        {"/16, the third byte differs", 0xFFFF0000, 0x7F123501, 0x7F123501, SPREAD},
        {"/16, the second byte differs", 0xFFFF0000, 0x7F13340D, GATEWAY, SPREAD},
        {"/8, the second byte differs", 0xFF000000, 0x7F13340D, 0x7F13340D, SPREAD},
        {"/8, the first byte differs", 0xFF000000, 0x7E12340D, GATEWAY, SPREAD},
        {"/32, the card's own address", 0xFFFFFFFF, SPREAD, SPREAD, SPREAD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new script and block for each case, as the single request expected below must be this
        // case's own.
        script_ = Script{};
        TSIP_ParamInit();
        // The scripted interface goes on reporting OWN_IP, so the SPREAD cases come out right only
        // if the subnet is judged by this address.
        Resource_GetHandle(OWN_SLOT)->u32IPAddr = c.own;
        // The serial-link record holds netmask and gateway in network order, unlike the resource's
        // address.
        UartComm_GetUartComm()->u32Netmask = htonl(c.netmask);
        UartComm_GetUartComm()->u32Gateway = htonl(GATEWAY);
        Unicast(c.dest);
        // The reply comes from the host that should be asked; had the pass asked another one, the
        // sender would not match and the channel would stay unresolved.
        const auto r = Reply(c.target, c.target == GATEWAY ? GW_MAC : PEER_MAC);
        script_.frames.push_back({r.begin(), r.end()});
        TSIP_UniCastARPRequest_Pass();
        ASSERT_EQ(script_.sent.size(), 1u);
        EXPECT_EQ(Target(script_.sent[0]), c.target);
        EXPECT_EQ(Live().aru8MacResolved[0], 1);
        EXPECT_EQ(Live().mac1[0] >> 16, c.target == GATEWAY ? 0x0210u : 0x02AAu);
    }
}

TEST_F(TsipArpTest, ForeignFramesAndTimeOutsUseTheFiveTries)
{
    const auto good = Reply(0x7F000001, PEER_MAC);
    // One frame has the wrong sender, the other below the right sender but the wrong operation;
    // each must cost a try without ending the exchange.
    const auto other = Reply(0x7F000009, GW_MAC);
    const auto request = Reply(0x7F000001, PEER_MAC, 1);
    struct Case {
        const char *name;
        std::deque<std::vector<u8>> frames;
        int recvs;
        u8 resolved;
    };
    const std::vector<u8> g(good.begin(), good.end()), o(other.begin(), other.end()), q(request.begin(), request.end());
    // In the first case two foreign frames, a time-out and another foreign frame use four tries
    // and the answer comes on the fifth. In the second the answer is sixth in the queue and is
    // never fetched.
    const Case cases[] = {
        {"four others, then the answer", {o, q, {}, o, g}, 5, 1},
        {"five others", {o, q, {}, o, q, g}, 5, 0},
        {"five time-outs", {}, 5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        script_ = Script{};
        script_.frames = c.frames;
        TSIP_ParamInit();
        Unicast(0x7F000001);
        TSIP_UniCastARPRequest_Pass();
        EXPECT_EQ(script_.recvs, c.recvs);
        EXPECT_EQ(Live().aru8MacResolved[0], c.resolved);
    }
}

TEST_F(TsipArpTest, OneFailureLinePerFiftyPasses)
{
    Unicast(0x7F000001);
    // Nothing is queued, so every pass fails; the line comes on the 50th and, as the count starts
    // again, next on the 100th.
    for (int pass = 0; pass < 49; ++pass) TSIP_UniCastARPRequest_Pass();
    EXPECT_EQ(Count("ERROR", "TSP", "Channel:0 get destination MAC failed"), 0);
    TSIP_UniCastARPRequest_Pass();
    EXPECT_EQ(Count("ERROR", "TSP", "Channel:0 get destination MAC failed"), 1);
    for (int pass = 0; pass < 50; ++pass) TSIP_UniCastARPRequest_Pass();
    EXPECT_EQ(Count("ERROR", "TSP", "Channel:0 get destination MAC failed"), 2);
    // One request for each of the 100 passes: the tries within a pass only receive again and do
    // not send again.
    EXPECT_EQ(script_.sent.size(), 100u);
    EXPECT_EQ(Live().aru8MacResolved[0], 0);
}

TEST_F(TsipArpTest, ChannelsThatWaitForNothingAreNotAsked)
{
    Live().enable[0] = 1;
    Live().ip[0] = 0xEF010203;  // multicast
    TSIP_SetOutputChannel(0);
    Live().enable[1] = 1;
    Live().ip[1] = 0x7F000001;
    Live().ENMac[1] = 1;  // hand-set
    TSIP_SetOutputChannel(1);
    TSIP_UniCastARPRequest_Pass();
    EXPECT_TRUE(script_.sent.empty());
    // While a block is being applied nothing is asked either.
    TSIP_ParamInit();
    // This channel does wait for a MAC, so only the flag set next can hold the request back.
    Unicast(0x7F000001);
    g_isSetTsipParameter = 1;
    TSIP_UniCastARPRequest_Pass();
    EXPECT_TRUE(script_.sent.empty());
}

TEST_F(TsipArpTest, AnswerForAChannelProgrammedMeanwhileIsDropped)
{
    Unicast(0x7F000001);
    const auto r = Reply(0x7F000001, PEER_MAC);
    script_.frames.push_back({r.begin(), r.end()});
    // The web applies the channel again while the exchange runs.
    script_.onRecv = [] { TSIP_SetOutputChannel(0); };
    const u64 mark = SimFpga_JournalMark();
    TSIP_UniCastARPRequest_Pass();
    // The flag is 0 both before and after the channel is programmed again, so its value alone
    // cannot show that the answer is out of date.
    EXPECT_EQ(Live().aru8MacResolved[0], 0);
    EXPECT_EQ(Live().mac1[0], 0u);
    // Only the web's programming reached the MAC entry: it stays off.
    u32 entry = 0;
    // Register 289 selects the entry that a later write to 290 fills, so the last selection is
    // remembered. An answer let through would show up as 0x02AABBCC in entry 0x302.
    for (const auto &w : SimFpga_WritesSince(mark)) {
        if (w.reg == 289) entry = w.value;
        if (w.reg == 290 && entry == 0x302) {
            EXPECT_EQ(w.value, 0u);
        }
    }
}

TEST_F(TsipArpTest, SimulatedInterfaceAnswersFromItsPeerList)
{
    // Replaces the script installed by SetUp with the platform's own operations, which answer from
    // the peer list set below.
    PacketSock_ResetOps();
    ASSERT_TRUE(Platform_IsSim());
    SimArpPeer_st reply{0x7F000001, {0x02, 1, 2, 3, 4, 5}, "reply"};
    SimArpPeer_st other{0x7F000002, {0x02, 9, 9, 9, 9, 9}, "other_host"};
    SimArpPeer_st wrong{0x7F000003, {0x02, 8, 8, 8, 8, 8}, "wrong_operation"};
    SimArpPeer_st silent{0x7F000004, {0x02, 7, 7, 7, 7, 7}, "silence"};
    SimArp_SetPeers({reply, other, wrong, silent});
    for (u32 ip = 0x7F000001; ip <= 0x7F000005; ++ip) {
        const auto d = Net(ip);
        u8 mac[6] = {};
        EXPECT_EQ(net_GetPeerMac(d.data(), mac, 0), ip == 0x7F000001 ? 1 : 0) << std::hex << ip;
        if (ip == 0x7F000001) {
            EXPECT_EQ(mac[5], 5);
        }
    }
    // Requests are recorded whether or not they are answered, one for each lookup.
    EXPECT_EQ(SimArp_Requests(), (std::vector<u32>{0x7F000001, 0x7F000002, 0x7F000003, 0x7F000004, 0x7F000005}));
    EXPECT_EQ(PacketSock_GetOps()->Open("eth1"), -1);
}

}  // namespace

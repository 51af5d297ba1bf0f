// The TS-over-IP emitter of the simulated FPGA: what it sends, where, and how often.
#include "sim/tsip_emit.h"

#include "common/files.h"
#include "common/sim_card.h"
#include "core/platform.h"
#include "devices/fpga_reg.h"
#include "sim/feeds.h"
#include "sim/profile.h"
#include "sim/rf_world.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr u32 STREAM = 3;
constexpr u16 FEED_STREAM = 252;
constexpr u64 MS = 1'000'000;

SimTsPacket Packet(u16 pid, u8 fill)
{
    SimTsPacket p{};
    p[0] = 0x47;
    p[1] = static_cast<u8>(pid >> 8);
    p[2] = static_cast<u8>(pid);
    p[3] = 0x10;
    std::fill(p.begin() + 4, p.end(), fill);
    return p;
}

class TsipEmitTest : public ::testing::Test {
protected:
    fs::path root;
    int rx = -1;
    u16 port = 0;

    void SetUp() override
    {
        root = testcommon::MakeProcessRoot("tsip_emit_test");
        testcommon::UseDefaultProfile();
        // No demodulator model left by an earlier test keeps the feeds off.
        SimRf_ResetModels();
        SimFpga_Reset();
        FPGA_REG_Map();
        SimTsip_Reset();
        rx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(0x7F000001);
        ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
        socklen_t len = sizeof sa;
        getsockname(rx, reinterpret_cast<sockaddr *>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    void TearDown() override
    {
        close(rx);
        SimFeeds_Clear();
        fs::remove_all(root);
    }
    static void Strobe(u32 reg)
    {
        FPGA_REG_Write(reg, 0);
        FPGA_REG_Write(reg, 1);
        FPGA_REG_Write(reg, 0);
    }
    static void Entry(u32 addrReg, u32 address, std::vector<std::pair<u32, u32>> data, u32 strobe)
    {
        FPGA_REG_Write(addrReg, address);
        for (auto [r, v] : data) FPGA_REG_Write(r, v);
        Strobe(strobe);
    }
    // Stream 3 to the address at 25 Mbit/s; the feed's PID 0x100 muxed there as 0x300.
    void Program(u32 address, u32 protocol = 0)
    {
        FPGA_REG_Write(268, 4000);
        FPGA_REG_Write(310, protocol);
        FPGA_REG_Write(312, 7);
        Entry(289, 0x200 + STREAM, {{290, 0x81000002}, {291, address}}, 288);
        Entry(289, 0x300 + STREAM, {{290, 0x02112233}, {291, 0x4455u << 16 | port}}, 288);
        Entry(821, STREAM, {{822, 0xB800DE13}}, 820);
        Entry(821, 0x100 + STREAM, {{822, 0xA7C}}, 820);
        const u32 slot = SimProfile_Get().card.slot;
        const u32 src = slot << 23 | u32{FEED_STREAM} << 13 | 0x100;
        const u32 dest = STREAM << 13 | 0x300;
        Entry(1106, 0x800, {{1107, 1u << 20 | src >> 9}, {1108, src << 23 | dest}}, 1105);
        Strobe(1104);
        std::vector<SimTsPacket> feed;
        for (int k = 0; k < 40; ++k) feed.push_back(Packet(k % 2 == 0 ? 0x100 : 0x200, static_cast<u8>(k)));
        ASSERT_EQ(SimFeeds_SetPackets(FEED_STREAM, feed, 25'000'000), SIM_FEED_OK);
    }
    // One SI packet image handed to the output through packet RAM 0, as the
    // insertion thread does: header words, then the TS packet, then the commit.
    static void HandOver(u32 stream, u16 pid, u8 cc, u8 tableId)
    {
        std::array<u8, 196> bytes{};
        const u32 slot = SimProfile_Get().card.slot;
        const u32 head = slot << 26 | ((stream >> 14) & 3u) << 24 | (stream & 0xFFu) << 16 | 1u << 8;
        for (int k = 0; k < 4; ++k) bytes[k] = static_cast<u8>(head >> (24 - 8 * k));
        SimTsPacket p = Packet(pid, 0xFF);
        p[1] |= 0x40;
        p[3] = static_cast<u8>(0x10 | cc);
        p[4] = 0;
        p[5] = tableId;
        std::copy(p.begin(), p.end(), bytes.begin() + 8);
        for (u32 w = 0; w < SIM_SI_WORDS; ++w) {
            const u32 word = u32{bytes[4 * w]} << 24 | u32{bytes[4 * w + 1]} << 16 | u32{bytes[4 * w + 2]} << 8 |
                             bytes[4 * w + 3];
            FPGA_REG_Write(1043, w);
            FPGA_REG_Write(1044, word);
            FPGA_REG_Write(1042, 1);
            FPGA_REG_Write(1042, 0);
        }
        FPGA_REG_Write(1041, 1);
        FPGA_REG_Write(1041, 0);
    }
    // The packets received, with the nulls left out.
    std::vector<SimTsPacket> ReceivedPackets()
    {
        std::vector<SimTsPacket> out;
        for (const auto &d : Received())
            for (size_t k = 0; k + 188 <= d.size(); k += 188) {
                SimTsPacket p;
                std::copy(d.begin() + static_cast<long>(k), d.begin() + static_cast<long>(k) + 188, p.begin());
                if (((p[1] & 0x1F) << 8 | p[2]) != 0x1FFF) out.push_back(p);
            }
        return out;
    }
    std::vector<std::vector<u8>> Received()
    {
        std::vector<std::vector<u8>> out;
        for (;;) {
            std::vector<u8> buf(2048);
            const ssize_t n = recv(rx, buf.data(), buf.size(), MSG_DONTWAIT);
            if (n <= 0) break;
            buf.resize(static_cast<size_t>(n));
            out.push_back(buf);
        }
        return out;
    }
};

TEST_F(TsipEmitTest, SendsTheRoutedPidsRemappedAtThePacedRate)
{
    Program(0x7F000001);
    EXPECT_EQ(SimTsip_Cycle(1000 * MS), 1u);
    // 7 × 188 bytes at 25 Mbit/s: one datagram every 421 us, 23 more in 10 ms.
    EXPECT_EQ(SimTsip_Cycle(1010 * MS), 23u);
    const auto got = Received();
    ASSERT_EQ(got.size(), 24u);
    u32 routed = 0;
    for (const auto &d : got) {
        ASSERT_EQ(d.size(), 7u * 188);
        for (size_t k = 0; k < d.size(); k += 188) {
            EXPECT_EQ(d[k], 0x47);
            const u16 pid = static_cast<u16>((d[k + 1] & 0x1F) << 8 | d[k + 2]);
            EXPECT_TRUE(pid == 0x300 || pid == 0x1FFF) << std::hex << pid;
            routed += pid == 0x300 ? 1 : 0;
        }
    }
    // The feed runs at the output rate: half its packets are the routed PID.
    EXPECT_GE(routed, 24u * 3);
}

TEST_F(TsipEmitTest, RtpHeaderWhenTheProtocolIsOne)
{
    Program(0x7F000001, 1);
    EXPECT_EQ(SimTsip_Cycle(1000 * MS), 1u);
    EXPECT_EQ(SimTsip_Cycle(1000 * MS + 500'000), 1u);
    const auto got = Received();
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got[0].size(), 12u + 7 * 188);
    EXPECT_EQ(got[0][0], 0x80);
    EXPECT_EQ(got[0][1], 33);
    EXPECT_EQ((got[1][2] << 8 | got[1][3]) - (got[0][2] << 8 | got[0][3]), 1);
    EXPECT_EQ(got[0][12], 0x47);
}

TEST_F(TsipEmitTest, OtherDestinationsAreJournalledOnceAndNeverSent)
{
    Program(0xEF010203);  // 239.1.2.3
    EXPECT_EQ(SimTsip_Cycle(1000 * MS), 0u);
    EXPECT_EQ(SimTsip_Cycle(1010 * MS), 0u);
    const auto lines = testcommon::ReadLines(Path_Resolve(SIM_TSIP_JOURNAL_PATH));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"ip\":\"239.1.2.3\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"sent\":false"), std::string::npos) << lines[0];
}

TEST_F(TsipEmitTest, AStreamWithoutItsMacOrPacingSendsNothing)
{
    Program(0x7F000001);
    Entry(289, 0x300 + STREAM, {{290, 0}, {291, 0}}, 288);
    EXPECT_EQ(SimTsip_Cycle(1000 * MS), 0u);
    Program(0x7F000001);
    Entry(821, STREAM, {{822, 0}}, 820);
    EXPECT_EQ(SimTsip_Cycle(1000 * MS), 0u);
    EXPECT_TRUE(Received().empty());
}

// Each image goes out once, in the order handed over, with the counter it
// was handed with: two tables on one PID both, nothing repeated later.
TEST_F(TsipEmitTest, EachHandedOverSiImageGoesOutOnceAsHandedOver)
{
    Program(0x7F000001);
    ASSERT_EQ(SimFeeds_SetPackets(FEED_STREAM, {Packet(0x200, 0)}, 25'000'000), SIM_FEED_OK);  // nothing routed
    HandOver(STREAM, 0x0000, 5, 0x00);
    HandOver(STREAM, 0x0014, 9, 0x70);
    HandOver(STREAM, 0x0014, 10, 0x73);
    HandOver(STREAM + 1, 0x0011, 0, 0x42);  // a stream with no address: not sent anywhere
    EXPECT_EQ(SimTsip_Cycle(1000 * MS), 1u);
    HandOver(STREAM, 0x0000, 6, 0x00);
    EXPECT_EQ(SimTsip_Cycle(1001 * MS), 2u);
    EXPECT_EQ(SimTsip_Cycle(1200 * MS), 64u);
    const auto got = ReceivedPackets();
    ASSERT_EQ(got.size(), 4u);
    const std::vector<std::array<u32, 3>> want = {{0x0000, 5, 0x00}, {0x0014, 9, 0x70}, {0x0014, 10, 0x73}, {0x0000, 6, 0x00}};
    for (size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ((got[k][1] & 0x1F) << 8 | got[k][2], want[k][0]);
        EXPECT_EQ(got[k][3] & 0x0F, want[k][1]);
        EXPECT_EQ(got[k][5], want[k][2]);
    }
}

// What was handed over for a stream the tables stop sending is gone: it is
// not sent when the stream comes back.
TEST_F(TsipEmitTest, SiOfAStreamTheTablesDropIsNotKept)
{
    Program(0x7F000001);
    ASSERT_EQ(SimFeeds_SetPackets(FEED_STREAM, {Packet(0x200, 0)}, 25'000'000), SIM_FEED_OK);
    HandOver(STREAM, 0x0100, 1, 0x02);
    EXPECT_EQ(SimTsip_Cycle(1000 * MS), 1u);
    HandOver(STREAM, 0x0100, 2, 0x02);
    Entry(821, STREAM, {{822, 0}}, 820);
    EXPECT_EQ(SimTsip_Cycle(1001 * MS), 0u);
    Entry(821, STREAM, {{822, 0xB800DE13}}, 820);
    EXPECT_GT(SimTsip_Cycle(1010 * MS), 0u);
    const auto got = ReceivedPackets();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][3] & 0x0F, 1);
}

// A feed at half the output's rate: every routed packet once, in feed order,
// half of what passes being the routed PID.
TEST_F(TsipEmitTest, RoutedPacketsFollowTheFeedOnceEachAtItsRate)
{
    Program(0x7F000001);
    std::vector<SimTsPacket> feed;
    for (int k = 0; k < 200; ++k) feed.push_back(Packet(k % 2 == 0 ? 0x100 : 0x200, static_cast<u8>(k)));
    ASSERT_EQ(SimFeeds_SetPackets(FEED_STREAM, feed, 12'500'000), SIM_FEED_OK);
    EXPECT_EQ(SimTsip_Cycle(1000 * MS), 1u);
    EXPECT_EQ(SimTsip_Cycle(1010 * MS), 23u);
    const auto got = ReceivedPackets();
    // 24 datagrams of 7 packets: 84 feed packets pass, 42 of them routed.
    ASSERT_EQ(got.size(), 42u);
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ((got[k][1] & 0x1F) << 8 | got[k][2], 0x300);
        EXPECT_EQ(got[k][4], static_cast<u8>(2 * k)) << k;
    }
}

// An output the tables turn off and on again goes on where its input is by
// then, as the FPGA's: the input flowed meanwhile, nothing starts again from
// the start of the feed.
TEST_F(TsipEmitTest, AnOutputTurnedOffAndOnGoesOnWhereItsFeedIs)
{
    Program(0x7F000001);
    std::vector<SimTsPacket> feed;
    for (int k = 0; k < 200; ++k) feed.push_back(Packet(k % 2 == 0 ? 0x100 : 0x200, static_cast<u8>(k)));
    ASSERT_EQ(SimFeeds_SetPackets(FEED_STREAM, feed, 12'500'000), SIM_FEED_OK);
    EXPECT_EQ(SimTsip_Cycle(1000 * MS), 1u);
    EXPECT_EQ(SimTsip_Cycle(1010 * MS), 23u);
    auto before = ReceivedPackets();
    ASSERT_EQ(before.size(), 42u);
    EXPECT_EQ(before.back()[4], 82);
    // Off for 10 ms: its MAC entry cleared, then written again.
    Entry(289, 0x300 + STREAM, {{290, 0}, {291, 0}}, 288);
    EXPECT_EQ(SimTsip_Cycle(1015 * MS), 0u);
    Entry(289, 0x300 + STREAM, {{290, 0x02112233}, {291, 0x4455u << 16 | port}}, 288);
    EXPECT_GT(SimTsip_Cycle(1025 * MS), 0u);
    EXPECT_GT(SimTsip_Cycle(1030 * MS), 0u);
    const auto after = ReceivedPackets();
    ASSERT_GE(after.size(), 4u);
    // 10 ms of the feed at 12.5 Mbit/s went by unsent: 83 packets.
    const int first = after.front()[4];
    EXPECT_GE(first, 84 + 83 - 2) << "where the feed is now, not where it was";
    EXPECT_LE(first, 84 + 83 + 4);
    for (size_t k = 1; k < after.size(); ++k)
        EXPECT_EQ(after[k][4], static_cast<u8>((after[k - 1][4] + 2) % 200)) << k;
}

// The 27 MHz PCR of a packet with one, as the header carries it (33-bit
// base × 300 + 9-bit extension), -1 without.
s64 Pcr(const SimTsPacket &p)
{
    if ((p[3] & 0x20) == 0 || p[4] < 7 || (p[5] & 0x10) == 0) return -1;
    const u64 base = u64{p[6]} << 25 | u64{p[7]} << 17 | u64{p[8]} << 9 | u64{p[9]} << 1 | p[10] >> 7;
    return static_cast<s64>(base * 300 + ((p[10] & 1u) << 8 | p[11]));
}

// A feed packet with an adaptation field holding the PCR.
SimTsPacket PcrPacket(u16 pid, u8 cc, u64 pcr)
{
    SimTsPacket p = Packet(pid, 0);
    p[3] = static_cast<u8>(0x30 | cc);
    p[4] = 7;
    p[5] = 0x10;
    const u64 base = pcr / 300, ext = pcr % 300;
    const u8 bytes[6] = {static_cast<u8>(base >> 25), static_cast<u8>(base >> 17), static_cast<u8>(base >> 9),
                         static_cast<u8>(base >> 1), static_cast<u8>((base & 1) << 7 | 0x7E | ext >> 8),
                         static_cast<u8>(ext)};
    std::copy(bytes, bytes + 6, p.begin() + 6);
    return p;
}

// A feed played round more than four times goes out as one input that goes
// on: its PCR keeps its pace across each start of the file, wrapping at
// 2^33 × 300 as the clock does, and its continuity counter runs on.
TEST_F(TsipEmitTest, ALoopedFeedKeepsItsPcrAndCountersRunningOn)
{
    Program(0x7F000001);
    const u64 wrap = (u64{1} << 33) * 300;
    // 40 packets, the routed PID every other one with a PCR 1000 ticks per
    // packet on: one pass lasts 40000 ticks and its PID counts 20 packets.
    const u64 start = wrap - 60000;
    std::vector<SimTsPacket> feed;
    for (int k = 0; k < 40; ++k)
        feed.push_back(k % 2 == 0 ? PcrPacket(0x100, static_cast<u8>((k / 2) % 16), start + 1000u * k)
                                  : Packet(0x200, static_cast<u8>(k)));
    ASSERT_EQ(SimFeeds_SetPackets(FEED_STREAM, feed, 25'000'000), SIM_FEED_OK);
    EXPECT_EQ(SimTsip_Cycle(1000 * MS), 1u);
    EXPECT_GE(SimTsip_Cycle(1010 * MS), 20u);
    const auto got = ReceivedPackets();
    ASSERT_GE(got.size(), 80u) << "four passes of 20 routed packets";
    for (size_t j = 0; j < got.size(); ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(got[j][3] & 0x0F, j % 16);
        EXPECT_EQ(Pcr(got[j]), static_cast<s64>((start + 2000 * j) % wrap));
    }
}

}  // namespace

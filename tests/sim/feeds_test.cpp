// Feeds of the simulated FPGA: the fixture's index, PID detection and packet
// capture through the scanner registers, and the counters derived from it.
#include "common/platform_select.h"
#include "common/sim_card.h"
#include "core/platform.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "sim/feeds.h"
#include "sim/profile.h"
#include "sim/rf_world.h"
#include "sim/sim_fpga.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char *FIXTURE = FIXTURES_DIR "/small.ts";
// The stream number of port 0 on the card with board value 1, which is Load()'s default; another
// board value moves it.
constexpr u16 INPUT0 = 252;
// What tests/fixtures/make_small_ts.py writes.
constexpr u32 FIXTURE_PACKETS = 250;
constexpr u32 FIXTURE_RATE = 3760000;  // 2,500 packets/s

// The helpers work on the scanner registers directly. For scanner n, 512+n selects the stream,
// 524+n starts a detection, 528+n and 532+n are its word index and word, 548+n tells that a packet
// is ready, 544+n and 552+n are the capture's word index and word, and 540+n releases it.
class FeedsTest : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override
    {
        root = testcommon::MakeProcessRoot("feeds_test");
        Load(R"("inputs": [{"port": 0, "feed": ")" + std::string(FIXTURE) + R"("}])");
    }
    void TearDown() override { fs::remove_all(root); }

    // Takes the profile's members without the outer braces and starts the card again from them. A
    // test may call it a second time; scanner settings made before that have to be written again.
    void Load(const std::string &body, u32 boardValue = 1)
    {
        const fs::path profile = root / "profile.json";
        std::ofstream(profile) << "{\"card\": {\"board_value\": " << boardValue << "}, " << body << "}";
        testcommon::SelectPlatform(profile.string());
        ASSERT_EQ(SimProfile_Load(profile.string()), SIM_PROFILE_OK);
        // No demodulator model left by an earlier test keeps the feeds off.
        SimRf_ResetModels();
        SimFpga_Reset();
        FPGA_REG_Map();
    }

    static std::vector<SimTsPacket> FilePackets()
    {
        std::ifstream in(FIXTURE, std::ios::binary);
        std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The division drops an incomplete packet at the end; packets are cut from byte 0 without
        // a search for the sync byte.
        std::vector<SimTsPacket> packets(bytes.size() / SIM_TS_PACKET);
        for (size_t i = 0; i < packets.size(); ++i) {
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i * SIM_TS_PACKET), SIM_TS_PACKET,
                        packets[i].begin());
        }
        return packets;
    }

    static u32 Rd(u32 reg)
    {
        u32 v = 0;
        FPGA_REG_Read(reg, &v);
        return v;
    }
    static void Strobe(u32 reg)
    {
        // Writing 0 first gives a rising edge whatever the register held, and the last 0 leaves it
        // ready for the next strobe.
        FPGA_REG_Write(reg, 0);
        FPGA_REG_Write(reg, 1);
        FPGA_REG_Write(reg, 0);
    }

    // The software's PID detection: select the stream, strobe, read 256 words.
    static std::vector<u16> DetectPids(u32 scanner, u16 stream)
    {
        FPGA_REG_Write(512 + scanner, stream);
        Strobe(524 + scanner);
        std::vector<u16> pids;
        // 256 words of 32 bits cover the 8192 possible PIDs. PID 0x0101 (257) is word 8, bit 1.
        // Walking words and bits upwards returns the PIDs sorted, which the comparisons with
        // ordered lists rely on.
        for (u32 w = 0; w < 256; ++w) {
            FPGA_REG_Write(528 + scanner, w);
            const u32 word = Rd(532 + scanner);
            for (u32 b = 0; b < 32; ++b) {
                if ((word >> b) & 1) {
                    pids.push_back(static_cast<u16>(w * 32 + b));
                }
            }
        }
        return pids;
    }

    // One captured image: 49 words, most significant byte first, then release.
    static std::array<u8, 196> Capture(u32 scanner)
    {
        std::array<u8, 196> image{};
        // 49 words are 196 bytes: 8 bytes in front and the 188 of the packet.
        for (u32 i = 0; i < 49; ++i) {
            FPGA_REG_Write(544 + scanner, i);
            const u32 w = Rd(552 + scanner);
            for (u32 k = 0; k < 4; ++k) {
                image[4 * i + k] = static_cast<u8>(w >> (24 - 8 * k));
            }
        }
        // The release moves the scanner on to the next matching packet, so it has to follow the
        // last word read. Two calls in a row return two successive packets.
        Strobe(540 + scanner);
        return image;
    }

    static SimTsPacket PacketOf(const std::array<u8, 196> &image)
    {
        SimTsPacket p;
        std::copy(image.begin() + 8, image.end(), p.begin());
        return p;
    }
};

TEST_F(FeedsTest, TheFixtureIsIndexedOnce)
{
    std::shared_ptr<const SimFeed_st> feed = SimFeeds_Get(INPUT0);
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(feed->packets.size(), FIXTURE_PACKETS);
    // The four PIDs counted here and the 10 null packets make up the file: 10 + 10 + 110 + 110 +
    // 10 = 250.
    EXPECT_EQ(feed->byPid[0x0000].size(), 10u);
    EXPECT_EQ(feed->byPid[0x0100].size(), 10u);
    EXPECT_EQ(feed->byPid[0x0101].size(), 110u);
    EXPECT_EQ(feed->byPid[0x0102].size(), 110u);
    EXPECT_EQ(feed->nullCount, 10u);
    EXPECT_EQ(feed->scrambledCount, 2u);
    EXPECT_EQ(feed->ccErrors[0x0102], 1u);
    EXPECT_EQ(feed->ccErrorTotal, 1u);
    EXPECT_EQ(feed->pcrPid, 0x0101);
    // The profile names no bitrate, so this one is worked out from the PCR.
    EXPECT_EQ(feed->bitrate, FIXTURE_RATE);
    // Nothing on the other inputs: no signal.
    EXPECT_EQ(SimFeeds_Get(INPUT0 + 1), nullptr);
}

TEST_F(FeedsTest, PidDetectionReportsThePresentPids)
{
    // Null packets count as present, so 0x1FFF is in the list.
    EXPECT_EQ(DetectPids(2, INPUT0), (std::vector<u16>{0x0000, 0x0100, 0x0101, 0x0102, 0x1FFF}));
    EXPECT_TRUE(DetectPids(1, INPUT0 + 1).empty());
}

TEST_F(FeedsTest, AnArmedFilterHandsOutThePatPacketsCyclically)
{
    const std::vector<SimTsPacket> file = FilePackets();
    FPGA_REG_Write(512, INPUT0);
    // The stream is selected before the filter is armed; from here on register 548 reports a
    // packet.
    FPGA_FilterPID(0, 0x0000, 0x00, 0);
    ASSERT_EQ(Rd(548), 1u);
    const std::array<u8, 196> first = Capture(0);
    EXPECT_EQ(first[1], INPUT0 & 0xFF);
    const SimTsPacket pat = PacketOf(first);
    EXPECT_EQ(pat, file[0]);
    // The PAT section names program 1 on PMT PID 0x100.
    EXPECT_EQ(pat[5], 0x00);                              // table_id
    // The section starts at byte 5, after the 4-byte packet header and the pointer field. Its
    // 8-byte header and the program number put the PID in bytes 15 and 16, where the top three
    // bits are reserved and masked off.
    EXPECT_EQ((pat[15] & 0x1F) << 8 | pat[16], 0x0100);  // program_map_PID
    // File order: the next PAT is packet 25, with the next counter.
    EXPECT_EQ(PacketOf(Capture(0)), file[25]);
    // Two PAT packets are already taken. These eight use up the file's ten, so the capture after
    // them wraps round to the first.
    for (u32 i = 2; i < 10; ++i) {
        Capture(0);
    }
    EXPECT_EQ(PacketOf(Capture(0)), file[0]);
}

TEST_F(FeedsTest, APidWithoutPacketsNeverDelivers)
{
    FPGA_REG_Write(513, INPUT0);
    FPGA_FilterPID(1, 0x0011, 0x42, 0);
    EXPECT_EQ(Rd(549), 0u);
    // Releasing a scanner that holds nothing must not make it look ready.
    Strobe(541);
    EXPECT_EQ(Rd(549), 0u);
    // An unarmed scanner has nothing either.
    EXPECT_EQ(Rd(550), 0u);
}

TEST_F(FeedsTest, SwappedAndRemovedFeeds)
{
    FPGA_REG_Write(512, INPUT0);
    // The filter is armed once for the whole test: it goes quiet when the feed is removed and
    // delivers again from the new feed without being set again.
    FPGA_FilterPID(0, 0x0100, 0x02, 0);
    ASSERT_EQ(Rd(548), 1u);

    SimFeeds_Remove(INPUT0);
    EXPECT_EQ(Rd(548), 0u);
    EXPECT_TRUE(DetectPids(0, INPUT0).empty());
    // Starting from 1 shows that the zeros below were written by the call.
    u32 total = 1;
    u32 effective = 1;
    FPGA_getTunerBitRate(0, &total, &effective);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(effective, 0u);

    // A test vector of PMT packets only, at 1504 bit/s per packet/s.
    SimTsPacket p{};
    p[0] = 0x47;
    // Payload start flag and PID 0x0100 over two bytes; the 0x10 after them means payload only,
    // with continuity counter 0.
    p[1] = 0x41;
    p[2] = 0x00;
    p[3] = 0x10;
    ASSERT_EQ(SimFeeds_SetPackets(INPUT0, {p, p}, 1504 * 100), SIM_FEED_OK);
    EXPECT_EQ(Rd(548), 1u);
    EXPECT_EQ(PacketOf(Capture(0)), p);
    EXPECT_EQ(DetectPids(0, INPUT0), (std::vector<u16>{0x0100}));
    FPGA_getTunerBitRate(0, &total, &effective);
    EXPECT_EQ(total, 100u * 1504);
    EXPECT_EQ(SimFeeds_Get(INPUT0)->ccErrors[0x0100], 1u);  // a repeated counter
}

TEST_F(FeedsTest, CountersFollowTheFeed)
{
    u32 total = 0;
    u32 effective = 0;
    FPGA_getTunerBitRate(0, &total, &effective);
    EXPECT_EQ(total, FIXTURE_RATE);
    EXPECT_EQ(effective, 2400u * 1504);  // 240 of 250 packets are not null

    FPGA_REG_Write(577, INPUT0);
    const struct {
        u16 pid;
        u32 count;
        u32 status;
    } pids[] = {{0x0000, 100, 0x80}, {0x0102, 1100, 0x81}, {0x0011, 0, 0}};
    // Counts are per second: the 110 packets of 0x0102 in 0.1 s read as 1100. The status is 0x80
    // for a PID that is present, plus its continuity errors, here one, and 0 for a PID that is
    // absent.
    for (const auto &c : pids) {
        FPGA_REG_Write(580, c.pid);
        EXPECT_EQ(Rd(581), c.count) << c.pid;
        EXPECT_EQ(Rd(582), c.status) << c.pid;
    }
    // The restart strobe clears the continuity counts.
    Strobe(579);
    // The loop left 0x0011 selected, so the PID is chosen again before its status is read.
    FPGA_REG_Write(580, 0x0102);
    EXPECT_EQ(Rd(582), 0x80u);
}

TEST_F(FeedsTest, TestsCanOverrideEveryCounter)
{
    // Overrides are in packets per second; the driver turns them into bits, so 10 reads as 15,040
    // bit/s.
    SimCounters_SetSourceCounts(INPUT0, 10, 5);
    SimCounters_SetPidCounts(INPUT0, 0x0102, 7, 0x83);
    SimCounters_SetMonitorRate(3, 42);
    u32 total = 0;
    u32 effective = 0;
    FPGA_getTunerBitRate(0, &total, &effective);
    EXPECT_EQ(total, 10u * 1504);
    EXPECT_EQ(effective, 5u * 1504);
    FPGA_REG_Write(577, INPUT0);
    FPGA_REG_Write(580, 0x0102);
    EXPECT_EQ(Rd(581), 7u);
    EXPECT_EQ(Rd(582), 0x83u);
    FPGA_REG_Write(599, 3);
    EXPECT_EQ(Rd(600), 42u);
    FPGA_REG_Write(599, INPUT0);
    EXPECT_EQ(Rd(600), 10u);  // the monitor source reads like register 584

    // The overrides lie over the feed's own figures, which come back without loading the feed
    // again.
    SimCounters_ClearOverrides();
    FPGA_getTunerBitRate(0, &total, &effective);
    EXPECT_EQ(total, FIXTURE_RATE);
}

TEST_F(FeedsTest, ProfileRatePortsAndOptions)
{
    // The free-to-air card numbers its inputs from 248; a rate in the
    // profile wins over the PCR.
    Load(R"("inputs": [{"port": 1, "feed": ")" + std::string(FIXTURE) + R"(", "bitrate": 1504000}])", 2);
    EXPECT_EQ(SimFeeds_StreamIdOfPort(1), 249);
    ASSERT_NE(SimFeeds_Get(249), nullptr);
    EXPECT_EQ(SimFeeds_Get(249)->bitrate, 1504000u);
    // 253 would be port 1 on the card whose inputs start at 252; here that number carries nothing.
    EXPECT_EQ(SimFeeds_Get(253), nullptr);

    // With the table-parser meaning of 544-547 the capture words come in order.
    Load(R"("inputs": [{"port": 0, "feed": ")" + std::string(FIXTURE) + R"("}], "scanner_table_parser": true)");
    FPGA_REG_Write(512, INPUT0);
    FPGA_FilterPID(0, 0x0000, 0x00, 0);
    std::array<u8, 196> image{};
    for (u32 i = 0; i < 49; ++i) {
        // No index is written: each read of 552 steps to the next word, so one extra read would
        // shift the rest of the image.
        const u32 w = Rd(552);
        for (u32 k = 0; k < 4; ++k) {
            image[4 * i + k] = static_cast<u8>(w >> (24 - 8 * k));
        }
    }
    EXPECT_EQ(PacketOf(image), FilePackets()[0]);
}

TEST_F(FeedsTest, BadFeedsAreRefused)
{
    const fs::path junk = root / "junk.ts";
    // 500 bytes would hold two whole packets, but none of them is the sync byte 0x47, so the
    // content is what gets refused.
    std::ofstream(junk) << std::string(500, 'x');
    EXPECT_EQ(SimFeeds_LoadFile(300, junk.string()), SIM_FEED_NO_PACKETS);
    EXPECT_EQ(SimFeeds_LoadFile(300, (root / "none.ts").string()), SIM_FEED_UNREADABLE);
    // The fixture itself loads, so it is the stream number 1024 that is refused.
    EXPECT_EQ(SimFeeds_LoadFile(1024, FIXTURE), SIM_FEED_BAD_STREAM);
    // A failed load leaves the stream without a feed.
    EXPECT_EQ(SimFeeds_Get(300), nullptr);
}

}  // namespace

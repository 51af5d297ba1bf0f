// The SI packet writers against the simulated FPGA's journal: every word of
// the packet goes through its RAM's index, word and strobe registers, then
// one commit strobe.
#include "common/sim_card.h"
#include "core/log.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

namespace {

using W = SimFpgaWrite_st;

class FpgaSiPacketTest : public ::testing::Test {
protected:
    std::filesystem::path root;

    void SetUp() override {
        root = testcommon::MakeProcessRoot("fpga_si_packet_test");
        testcommon::UseDefaultProfile();
        SimFpga_Reset();
        ASSERT_EQ(FPGA_REG_Map(), 0u);
    }
    void TearDown() override { std::filesystem::remove_all(root); }
};

struct RamCase {
    const char *name;
    void (*send)(const u32 *, u32);
    u32 commit, strobe, index, word;
};

// Written out by hand from the register plan of each RAM.
std::vector<W> Expected(const RamCase &c, const u32 *words, u32 count) {
    std::vector<W> out;
    for (u32 i = 0; i < count; ++i) {
        out.push_back({c.index, i});
        out.push_back({c.word, words[i]});
        out.push_back({c.strobe, 0});
        out.push_back({c.strobe, 1});
        out.push_back({c.strobe, 0});
    }
    out.push_back({c.commit, 0});
    out.push_back({c.commit, 1});
    out.push_back({c.commit, 0});
    return out;
}

TEST_F(FpgaSiPacketTest, EveryWordThroughItsRamsRegistersThenOneCommit) {
    const RamCase cases[] = {
        {"RAM 0", FPGA_SendSIPacket2Logic, 1041, 1042, 1043, 1044},
        {"RAM 1", FPGA_SendSIPacket2Logic1, 1137, 1138, 1139, 1140},
    };
    std::array<u32, 49> words{};
    for (u32 i = 0; i < words.size(); ++i) words[i] = 0xA5000000u + i * 0x10101u;
    for (const RamCase &c : cases) {
        for (u32 count : {1u, 2u, 49u}) {
            u64 mark = SimFpga_JournalMark();
            c.send(words.data(), count);
            const std::vector<W> writes = SimFpga_WritesSince(mark);
            EXPECT_EQ(writes.size(), 5u * count + 3u) << c.name << " " << count;
            EXPECT_EQ(writes, Expected(c, words.data(), count)) << c.name << " " << count;
        }
        u64 mark = SimFpga_JournalMark();
        c.send(nullptr, 49);
        EXPECT_TRUE(SimFpga_WritesSince(mark).empty()) << c.name;
    }
}

}  // namespace

// Accessors against the simulated FPGA's journal, with the card type the
// test installs.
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

class FpgaAccessTest : public ::testing::Test {
protected:
    std::filesystem::path root;

    void SetUp() override {
        root = testcommon::MakeProcessRoot("fpga_si_packet_test");
        testcommon::UseDefaultProfile();
        SimFpga_Reset();
        ASSERT_EQ(FPGA_REG_Map(), 0u);
    }
    void TearDown() override {
        FPGA_SetCardType(nullptr);
        std::filesystem::remove_all(root);
    }
};

u8 Yes() { return 1; }
u8 No() { return 0; }
const FpgaCardType_st kCamCard = {No, Yes, No, No, No, No};
const FpgaCardType_st kOtherCard = {No, No, No, No, No, No};

// Every word of an SI packet goes through its RAM's index, word and strobe
// registers, then one commit strobe.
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

TEST_F(FpgaAccessTest, EveryWordThroughItsRamsRegistersThenOneCommit) {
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

// Only the CAM cards also put the address into entry 0 of the TS-over-IP
// output table.
TEST_F(FpgaAccessTest, TsipAddressReachesTheOutputTableOnlyOnTheCamCards) {
    const u32 address = 0x7F000105;
    FPGA_SetCardType(&kOtherCard);
    u64 mark = SimFpga_JournalMark();
    FPGA_setTsipAddr(&address);
    EXPECT_EQ(SimFpga_WritesSince(mark), (std::vector<W>{{267, address}}));
    FPGA_SetCardType(&kCamCard);
    mark = SimFpga_JournalMark();
    FPGA_setTsipAddr(&address);
    EXPECT_EQ(SimFpga_WritesSince(mark), (std::vector<W>{{267, address}, {305, 1}, {308, 7}, {289, 0}, {290, 1234},
                                                         {291, address}, {288, 0}, {288, 1}, {288, 0}}));
    mark = SimFpga_JournalMark();
    FPGA_setTsipAddr(nullptr);
    EXPECT_TRUE(SimFpga_WritesSince(mark).empty());
}

// The ready lines are active low, one bit per slot; slots past 1 read nothing.
u32 g_reg796 = 0;
std::vector<u32> g_reads;
u32 ReadReady(RegParams_st *, u32 index, u32 *value) {
    g_reads.push_back(index);
    *value = index == 796 ? g_reg796 : 0;
    return 0;
}

TEST_F(FpgaAccessTest, CiReadyPerSlotAndNoReadPastTheSecondSlot) {
    struct Case {
        u32 reg796;
        u8 slot, ready;
    } cases[] = {
        {0xFFFFFFFE, 0, 1}, {0xFFFFFFFE, 1, 0}, {0xFFFFFFFD, 0, 0}, {0xFFFFFFFD, 1, 1},
        {0x00000000, 1, 1}, {0x00000000, 2, 0}, {0x00000000, 255, 0},
    };
    RegParams_st *reg = REG_GetRegParams();
    const auto saved = reg->REG_Read;
    reg->REG_Read = ReadReady;
    for (const Case &c : cases) {
        g_reg796 = c.reg796;
        g_reads.clear();
        EXPECT_EQ(FPGA_isCiReady(c.slot), c.ready) << std::hex << c.reg796 << " slot " << int(c.slot);
        EXPECT_EQ(g_reads, c.slot > 1 ? std::vector<u32>{} : std::vector<u32>{796}) << int(c.slot);
    }
    reg->REG_Read = saved;
}

}  // namespace

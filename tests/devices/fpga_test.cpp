// Accessors against the simulated FPGA's journal, with the card type the
// test installs.
#include "common/sim_card.h"
#include "core/log.h"
#include "core/timer.h"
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

// Only the two write types open a CI write cycle; their neighbours do nothing.
TEST_F(FpgaAccessTest, CiWriteCycleOpensForIoAndAttributeWritesOnly) {
    struct Case {
        u8 command;
        bool opens;
    } cases[] = {{0, false}, {4, false}, {5, true}, {6, false}, {7, true}, {8, false}, {255, false}};
    for (const Case &c : cases) {
        u64 mark = SimFpga_JournalMark();
        FPGA_CiWriteEnable(c.command);
        const std::vector<W> expected = c.opens ? std::vector<W>{{773, c.command}, {775, 1}} : std::vector<W>{};
        EXPECT_EQ(SimFpga_WritesSince(mark), expected) << int(c.command);
    }
    u64 mark = SimFpga_JournalMark();
    FPGA_CiWriteDisable();
    EXPECT_EQ(SimFpga_WritesSince(mark), (std::vector<W>{{773, 0}, {775, 0}}));
}

// Input in bits 8 up, entry in bits 0-7; valid bit 19, PID bits 6-18, key
// index bits 0-5; then a 1, 0 pulse on 625.
TEST_F(FpgaAccessTest, BissKeyEntryPacksInputEntryValidPidAndKey) {
    struct Case {
        u8 input;
        u32 entry;
        u8 valid;
        u16 pid;
        u8 key;
        u32 reg626, reg627;
    } cases[] = {
        {1, 5, 1, 0x100, 3, 0x105, 0x84003},
        {0, 0, 0, 0, 0, 0x000, 0x00000},
        {0, 255, 1, 0x1FFF, 63, 0x0FF, 0xFFFFF},
        {3, 0, 0, 0x0001, 1, 0x300, 0x00041},
        {3, 254, 1, 0x0011, 62, 0x3FE, 0x8047E},
        {2, 1, 0, 0x1000, 32, 0x201, 0x40020},
    };
    for (const Case &c : cases) {
        u64 mark = SimFpga_JournalMark();
        FPGA_setBissKeyEntry(c.input, c.entry, c.valid, c.pid, c.key);
        EXPECT_EQ(SimFpga_WritesSince(mark), (std::vector<W>{{626, c.reg626}, {627, c.reg627}, {625, 1}, {625, 0}}))
            << int(c.input) << " " << c.entry;
    }
}

// Each port's reset bit: on the free-to-air card ports 0-3 count down from
// 0x08 and ports 4-7 from 0x80; elsewhere bit n is port n. High, low for
// 500 ms, high again, the other bits as read.
std::vector<u64> g_sleeps;
void RecordSleep(u64 usec) { g_sleeps.push_back(usec); }

TEST_F(FpgaAccessTest, TunerResetPulsesOnlyThePortsBitLow) {
    const FpgaCardType_st kFtaCard = {Yes, No, No, No, No, No};
    struct Case {
        const FpgaCardType_st *card;
        u8 port;
        u32 bit;
    } cases[] = {
        {&kFtaCard, 0, 0x08}, {&kFtaCard, 3, 0x01}, {&kFtaCard, 4, 0x80}, {&kFtaCard, 5, 0x40},
        {&kFtaCard, 7, 0x10}, {&kOtherCard, 0, 0x01}, {&kOtherCard, 5, 0x20}, {&kOtherCard, 31, 0x80000000},
    };
    Timer_SetSleepRecorder(RecordSleep);
    for (const Case &c : cases) {
        FPGA_SetCardType(c.card);
        const u32 v = 0x00A50F00u ^ c.bit;  // some other bits set, the port's own as it happens
        FPGA_REG_Write(17, v);
        g_sleeps.clear();
        u64 mark = SimFpga_JournalMark();
        FPGA_SetTunerReset(c.port);
        EXPECT_EQ(SimFpga_WritesSince(mark), (std::vector<W>{{17, v | c.bit}, {17, v & ~c.bit}, {17, v | c.bit}}))
            << int(c.port) << " bit " << std::hex << c.bit;
        EXPECT_EQ(g_sleeps, (std::vector<u64>{200000, 500000})) << int(c.port);
    }
    Timer_SetSleepRecorder(nullptr);
}

// 1078 carries the top bits and trunc(40608 / rate x 35); rate 0 is refused
// before anything is written.
TEST_F(FpgaAccessTest, DdrRateWordPerRateAndZeroRefused) {
    struct Case {
        u16 stream;
        u32 rate, word;
    } cases[] = {
        {0, 1, 0xF815AFE0}, {1, 45, 0xF8007B60}, {7, 46, 0xF80078B1},
        {300, 100, 0xF8003784}, {2, 131, 0xF8002A61}, {65535, 132, 0xF8002A0F},
    };
    for (const Case &c : cases) {
        u64 mark = SimFpga_JournalMark();
        EXPECT_EQ(FPGA_SetDDrRate(c.stream, c.rate), 0u) << c.rate;
        EXPECT_EQ(SimFpga_WritesSince(mark),
                  (std::vector<W>{{1077, c.stream}, {1078, c.word}, {1076, 0}, {1076, 1}, {1076, 0}}))
            << c.rate;
    }
    u64 mark = SimFpga_JournalMark();
    EXPECT_NE(FPGA_SetDDrRate(3, 0), 0u);
    EXPECT_TRUE(SimFpga_WritesSince(mark).empty());
}

// Slot 0's clock divider is 779, every other slot's 795, both ways.
TEST_F(FpgaAccessTest, CiClockOfSlotZeroAndOfEveryOtherSlot) {
    struct Case {
        u8 slot;
        u32 reg, value;
    } cases[] = {{0, 779, 8}, {1, 795, 23}, {2, 795, 12}, {255, 795, 9}};
    for (const Case &c : cases) {
        u64 mark = SimFpga_JournalMark();
        FPGA_setCiClk(c.slot, c.value);
        EXPECT_EQ(SimFpga_WritesSince(mark), (std::vector<W>{{c.reg, c.value}})) << int(c.slot);
        mark = SimFpga_JournalMark();
        u32 out = 0;
        FPGA_getCiClk(c.slot, &out);
        EXPECT_EQ(SimFpga_ReadsSince(mark), (std::vector<u32>{c.reg})) << int(c.slot);
        EXPECT_EQ(out, c.value) << int(c.slot);
    }
}

}  // namespace

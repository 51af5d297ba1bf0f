// AVL6381 register framing and mailbox on a sparse chip memory at 0x15
// (port 0, bus 1): bytes on the bus, chunking with advancing addresses, the
// mailbox waits, the repeater and the tuner-side I2C master, the 64-bit
// helpers.
#include "drivers/avl6381/avl6381_chip.h"

#include "drivers/avl6381/avl6381_ops.h"
#include "drivers/avl6381/avl6381_regs.h"
#include "drivers/drivers_fixture.h"
#include "sim/i2c_avlmem.h"

#include <memory>
#include <numeric>

namespace {

constexpr u8 kPort = 0;
constexpr u8 kAddress = 0x15;

// A firmware that takes a command and clears the mailbox, or never does.
struct MailboxChip : SimI2cAvlMemory {
    // When true, a command stays in the mailbox: tests use this to read the word back or to make
    // the mailbox look busy.
    bool stuck = false;
    // Holds the top byte of each command word, in order of arrival.
    std::vector<u8> commands;
    // Bytes arrive one at a time, high byte first, so the word at 0x204 is complete only when
    // 0x207 is written. The base class has to store the byte before the command is looked at, and
    // the command is recorded before the word is cleared. Writing 0x02000000 therefore records 2
    // and leaves 0.
    void OnWrite(u32 address, u8 value) override
    {
        SimI2cAvlMemory::OnWrite(address, value);
        if (address == 0x207) {
            commands.push_back(Peek(0x204));
            if (!stuck) Poke32(0x204, 0);
        }
    }
};

class Avl6381ChipTest : public drvtest::BusCard {
protected:
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        chip = std::make_shared<MailboxChip>();
        ASSERT_EQ(SimI2c_Attach(1, kAddress, chip), 0u);
        SimI2c_ClearJournal();
    }
    std::shared_ptr<MailboxChip> chip;
};

TEST_F(Avl6381ChipTest, TypedWritesPutTheAddressAndTheBigEndianValueOnTheBus)
{
    chip->stuck = true;  // the word stays to be read back
    EXPECT_EQ(I2C_Write32_6381(kPort, kAddress, 0x204, 0x02000000), 0);
    EXPECT_EQ(I2C_Write16_6381(kPort, kAddress, 0x11801C, 0x0107), 0);
    EXPECT_EQ(I2C_Write8_6381(kPort, kAddress, 0x000A0, 0x5A), 0);
    // Each frame is three address bytes, high byte first, then the value: 0x11801C with 0x0107
    // gives 11 80 1C 01 07. The check comes before the reads below, since their address phase is a
    // bus write too.
    EXPECT_EQ(Writes(1, kAddress), (std::vector<std::vector<u8>>{{0x00, 0x02, 0x04, 0x02, 0x00, 0x00, 0x00},
                                                                 {0x11, 0x80, 0x1C, 0x01, 0x07},
                                                                 {0x00, 0x00, 0xA0, 0x5A}}));
    u32 word = 0;
    EXPECT_EQ(I2C_Read32_6381(kPort, kAddress, 0x204, &word), 0);
    EXPECT_EQ(word, 0x02000000u);
    u16 half = 0;
    EXPECT_EQ(I2C_Read16_6381(kPort, kAddress, 0x11801C, &half), 0);
    EXPECT_EQ(half, 0x0107);
}

TEST_F(Avl6381ChipTest, LongWritesAndReadsChunkWithAdvancingAddresses)
{
    // Three address bytes (0x1000) and 150 data bytes. In chunks of 60 the data goes out as 60 +
    // 60 + 30, with addresses 0x1000, 0x103C and 0x1078, so the first frame has 63 bytes and the
    // last 33.
    std::vector<u8> frame(3 + 150);
    frame[0] = 0x00;
    frame[1] = 0x10;
    frame[2] = 0x00;
    std::iota(frame.begin() + 3, frame.end(), 1);
    // Each later chunk needs an address in front of its data; building it inside the caller's
    // buffer would overwrite data bytes, which this copy would reveal.
    const std::vector<u8> copy = frame;
    EXPECT_EQ(I2C_Write_6381(kPort, kAddress, frame.data(), static_cast<u16>(frame.size())), 0);
    EXPECT_EQ(frame, copy) << "the caller's frame is unchanged";
    const auto writes = Writes(1, kAddress);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(std::vector<u8>(writes[0].begin(), writes[0].begin() + 3), (std::vector<u8>{0x00, 0x10, 0x00}));
    EXPECT_EQ(std::vector<u8>(writes[1].begin(), writes[1].begin() + 3), (std::vector<u8>{0x00, 0x10, 0x3C}));
    EXPECT_EQ(std::vector<u8>(writes[2].begin(), writes[2].begin() + 3), (std::vector<u8>{0x00, 0x10, 0x78}));
    EXPECT_EQ(writes[0].size(), 63u);
    EXPECT_EQ(writes[2].size(), 33u);
    // Data byte i holds i + 1, so the last one, at offset 149, is 150.
    EXPECT_EQ(chip->Peek(0x1000 + 149), 150);

    SimI2c_ClearJournal();
    // Two bytes cannot hold the three-byte address, so the call has to fail before it touches the
    // bus.
    const u8 shortFrame[2] = {0, 0};
    EXPECT_EQ(I2C_Write_6381(kPort, kAddress, shortFrame, 2), avl6381::EC_GENERAL_FAIL);
    EXPECT_TRUE(SimI2c_Journal(1).empty());

    std::vector<u8> out(200);
    EXPECT_EQ(I2C_Read_6381(kPort, kAddress, 0x1000, out.data(), 200), 0);
    // Unlike a long write, a long read sends its address once and lets the chip's pointer run on:
    // 200 = 3 x 64 + 8.
    EXPECT_EQ(Shape(1), (std::vector<int>{3, -64, -64, -64, -8}));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[149], 150);
    // Offset 150 is the first address that was not written, and the sparse memory reads as 0
    // there.
    EXPECT_EQ(out[150], 0);
}

TEST_F(Avl6381ChipTest, AFailedAddressWriteReadsNothingAndLeavesTheOutput)
{
    SimI2c_SetFault(1, kAddress, SIM_I2C_FAULT_NACK);
    u32 word = 0x1234;
    EXPECT_EQ(I2C_Read32_6381(kPort, kAddress, 0x204, &word), avl6381::EC_I2C_FAIL);
    EXPECT_EQ(word, 0x1234u);
    EXPECT_EQ(Shape(1), (std::vector<int>{0}));
}

TEST_F(Avl6381ChipTest, TheMailboxTakesACommandAndWaitsForItToClear)
{
    EXPECT_EQ(SendRxOP_6381(avl6381::CMD_ACQUIRE, kPort), 0);
    EXPECT_EQ(chip->commands, (std::vector<u8>{2}));
    EXPECT_EQ(Timer_TestClockUs(), 0u) << "a free mailbox is not waited for";
    EXPECT_EQ(GetRxOP_Status_6381(kPort), 0);
}

TEST_F(Avl6381ChipTest, ABusyMailboxRunsOutWithoutTheCommand)
{
    chip->stuck = true;
    // Any non-zero word in the mailbox counts as a command still in progress.
    chip->Poke32(0x204, 0x03000000);
    SimI2c_ClearJournal();
    EXPECT_EQ(SendRxOP_6381(avl6381::CMD_ACQUIRE, kPort), avl6381::EC_RUNNING);
    EXPECT_TRUE(chip->commands.empty()) << "no command written";
    EXPECT_EQ(Timer_TestClockUs(), 420000u) << "two waits of 21 x 10 ms";
    u32 reads = 0;
    // Every poll also journals an address write, so only the read entries are counted. 44 reads
    // against 42 pauses means each wait polls once more than it sleeps.
    for (const auto &e : SimI2c_Journal(1)) reads += e.read ? 1 : 0;
    EXPECT_EQ(reads, 44u) << "22 reads per wait";
    EXPECT_EQ(GetRxOP_Status_6381(kPort), avl6381::EC_RUNNING);
}

TEST_F(Avl6381ChipTest, ReadinessRepeaterAndTunerI2cMaster)
{
    EXPECT_EQ(CheckChipReady_6381(kPort), avl6381::EC_GENERAL_FAIL);
    // Readiness needs two things at once: this word at 0xA0 and zero at 0x110840. The next check
    // has the first without the second.
    chip->Poke32(0xA0, 0x5AA57FF7);
    chip->Poke32(0x110840, 1);
    EXPECT_EQ(CheckChipReady_6381(kPort), avl6381::EC_GENERAL_FAIL) << "still held";
    chip->Poke32(0x110840, 0);
    EXPECT_EQ(CheckChipReady_6381(kPort), 0);

    SimI2c_ClearJournal();
    EXPECT_EQ(AVL6381_I2CBypassOn(kPort), 0);
    // Bit 0 is what differs between the repeater being on (7) and off (6).
    EXPECT_EQ(chip->Peek32(0x11801C), 7u);
    EXPECT_EQ(Writes(1, kAddress).size(), 3u);
    EXPECT_EQ(AVL6381_I2CBypassOff(kPort), 0);
    EXPECT_EQ(chip->Peek32(0x11801C), 6u);

    struct Case {
        u32 clock;
        u32 divider;
    };
    for (const Case c : {Case{300000000, 52}, Case{220000000, 38}}) {
        AVL6381_Chip(kPort)->demodClockHz = c.clock;
        // Each round starts from values that differ from the expected ones, so results left by the
        // previous round cannot pass. 0xFF turning into 0xFE shows that only bit 0 is cleared.
        chip->Poke32(0x118004, 0xFF);
        chip->Poke32(0x118000, 1);
        EXPECT_EQ(TunerI2C_Initialize_6381(kPort), 0);
        EXPECT_EQ(chip->Peek32(0x118018), c.divider);
        EXPECT_EQ(chip->Peek32(0x118004), 0xFEu);
        EXPECT_EQ(chip->Peek32(0x118000), 0u);
        EXPECT_EQ(chip->Peek32(0x11801C), 6u);
    }
    SimI2c_Detach(1, kAddress);
    EXPECT_EQ(AVL6381_I2CBypassOn(kPort), avl6381::EC_I2C_FAIL);
    EXPECT_EQ(AVL6381_Chip(4), nullptr);
    EXPECT_EQ(AVL6381_Chip(1)->i2cAddress, 0x14);
}

TEST(Avl6381Arithmetic, SixtyFourBitHelpersAndSdramClocks)
{
    // The divisor comes first and each pair is {high, low}, so this is 1000 / 10.
    EXPECT_EQ(QXDivide64({0, 10}, {0, 1000}), 100u);
    // The quotient would be 2^32, which does not fit in 32 bits; the result is then 0, as it is
    // for a zero divisor on the next line.
    EXPECT_EQ(QXDivide64({0, 10}, {10, 0}), 0u);
    EXPECT_EQ(QXDivide64({0, 0}, {0, 1000}), 0u);
    EXPECT_EQ(QXDivide64({0, 1000}, {9, 0}), static_cast<u32>((9ULL << 32) / 1000));
    EXPECT_EQ(QXDivide64({1, 0}, {5, 0}), 5u);
    AVL6381_uint64 v{0, 0xFFFFFFFF};
    QXAdd32To64(&v, 1);
    // The carry out of the low word must reach the high word.
    EXPECT_EQ(v.high, 1u);
    EXPECT_EQ(v.low, 0u);
    AVL6381_uint64 p{};
    QXMultiply32(&p, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ((static_cast<u64>(p.high) << 32) | p.low, 0xFFFFFFFEULL << 32 | 1);
    Multiply32By16(&p, 100000, 300);
    EXPECT_EQ((static_cast<u64>(p.high) << 32) | p.low, 30000000ULL);
    AVL6381_uint64 a{1, 0};
    // 2^32 - 1 has to borrow from the high word.
    Subtract64(&a, {0, 1});
    EXPECT_EQ(a.high, 0u);
    EXPECT_EQ(a.low, 0xFFFFFFFFu);
    EXPECT_EQ(GreaterThanOrEqual64({1, 0}, {0, 0xFFFFFFFF}), 1u);
    EXPECT_EQ(GreaterThanOrEqual64({0, 5}, {0, 6}), 0u);
    // The clock count is rounded up: 81.6 MHz x 63 ns = 5.14 gives 6, and 21 ns = 1.71 gives 2.
    EXPECT_EQ(ConvertNsToSDRAM_Clocks(81600000, 63), 6u);
    EXPECT_EQ(ConvertNsToSDRAM_Clocks(81600000, 21), 2u);
}

}  // namespace

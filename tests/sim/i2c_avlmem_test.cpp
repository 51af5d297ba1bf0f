// The sparse 24-bit memory of the Availink models on a simulated bus: the
// 3-byte address phase, auto-increment across transfers and pages, the
// wrap at 2^24, and pages made only by written bytes.
#include "sim/i2c_avlmem.h"

#include "devices/devices_fixture.h"

#include <memory>
#include <vector>

namespace {

// Drives one memory model through transfers on bus 1 and checks it from behind with Peek and Poke
// calls, so what the bus did and what was stored are compared separately. SetUp attaches a fresh
// model for each test. Address and data go out in one write, and a later read carries on from the
// position left behind.
constexpr u8 kAddress = 0x15;

class SimAvlMemoryTest : public devtest::SimCard {
protected:
    void SetUp() override
    {
        devtest::SimCard::SetUp();
        memory = std::make_shared<SimI2cAvlMemory>();
        ASSERT_EQ(SimI2c_Attach(1, kAddress, memory), 0u);
    }
    u32 WriteBytes(std::vector<u8> bytes)
    {
        SimI2cMsg_st msg{kAddress, false, bytes.data(), static_cast<u32>(bytes.size())};
        return SimI2c_Transfer(1, &msg, 1);
    }
    std::vector<u8> ReadBytes(u32 n)
    {
        std::vector<u8> out(n);
        SimI2cMsg_st msg{kAddress, true, out.data(), n};
        EXPECT_EQ(SimI2c_Transfer(1, &msg, 1), 0u);
        return out;
    }
    std::shared_ptr<SimI2cAvlMemory> memory;
};

TEST_F(SimAvlMemoryTest, AWordWriteIsABigEndianAddressThenItsBytes)
{
    // The first three bytes give address 0x000204; the four left are data, highest byte first,
    // hence 0x02000000.
    ASSERT_EQ(WriteBytes({0x00, 0x02, 0x04, 0x02, 0x00, 0x00, 0x00}), 0u);
    EXPECT_EQ(memory->Peek32(0x204), 0x02000000u);
    // A write of just the address stores nothing and sets where the next read starts.
    ASSERT_EQ(WriteBytes({0x10, 0x80, 0x04}), 0u);
    memory->Poke32(0x108004, 6);
    EXPECT_EQ(ReadBytes(4), (std::vector<u8>{0, 0, 0, 6}));
    EXPECT_EQ(ReadBytes(2), (std::vector<u8>{0, 0})) << "reads run on from where the last one ended";
}

TEST_F(SimAvlMemoryTest, AutoIncrementCrossesPagesAndWrapsAt24Bits)
{
    // Four bytes from 0x0FFE reach 0x1001, so they touch two pages.
    std::vector<u8> bytes = {0x00, 0x0F, 0xFE};
    for (u8 i = 1; i <= 4; ++i) bytes.push_back(i);
    ASSERT_EQ(WriteBytes(bytes), 0u);
    EXPECT_EQ(memory->Peek32(0x0FFE), 0x01020304u);
    EXPECT_EQ(memory->PageCount(), 2u);
    ASSERT_EQ(WriteBytes({0xFF, 0xFF, 0xFF, 0xAA, 0xBB}), 0u);
    EXPECT_EQ(memory->Peek(0xFFFFFF), 0xAA);
    EXPECT_EQ(memory->Peek(0x000000), 0xBB);
    ASSERT_EQ(WriteBytes({0x00, 0x0F, 0xFE}), 0u);
    EXPECT_EQ(ReadBytes(4), (std::vector<u8>{1, 2, 3, 4}));
}

TEST_F(SimAvlMemoryTest, UnwrittenBytesReadZeroWithoutMakingPages)
{
    ASSERT_EQ(WriteBytes({0x12, 0x34, 0x56}), 0u);
    EXPECT_EQ(ReadBytes(8), std::vector<u8>(8, 0));
    // Two zero bytes are written here at 0x200000, yet the page count stays 0.
    ASSERT_EQ(WriteBytes({0x20, 0x00, 0x00, 0x00, 0x00}), 0u);
    EXPECT_EQ(memory->PageCount(), 0u);
    EXPECT_EQ(memory->Peek16(0x123456), 0u);
}

}  // namespace

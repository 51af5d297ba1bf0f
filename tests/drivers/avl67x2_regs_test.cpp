// AVL67X2 board layer, register framing, command interface, identity reads
// and the 64-bit helpers, against a chip memory at 0x15 (port 0, bus 1).
#include "drivers/avl67x2/avl67x2_regs.h"

#include "drivers/avl67x2/avl67x2_chip.h"

#include "drivers/drivers_fixture.h"
#include "sim/i2c_avlmem.h"

#include <memory>
#include <numeric>

namespace {

// Tests the low-level layers from the bottom up: bus routing, framing, the command register,
// identity reads and 64-bit arithmetic. A chip with the same address sits on each of the two
// buses, so a transfer sent to the wrong one is answered and shows up in the wrong journal instead
// of failing. The journal gives the shape of the traffic, with writes as positive lengths and
// reads as negative ones. The test clock gives the time spent waiting, so the timeout tests can
// check exact delays.
constexpr u8 kAddress = 0x15;

// Takes a command at 0x200 and clears it, keeping it in 0x202; or stays busy.
struct CommandChip : SimI2cAvlMemory {
    // When set, the command stays in 0x200 and 0x201, which the driver sees as still running.
    bool stuck = false;
    std::vector<u8> commands;
    void OnWrite(u32 address, u8 value) override
    {
        SimI2cAvlMemory::OnWrite(address, value);
        // The command register is 16 bits wide, so the write to its second byte, 0x201, completes
        // a command. The copy goes to 0x203, the low byte of the word at 0x202, from which the
        // last command is read back.
        if (address == 0x201) {
            commands.push_back(value);
            Poke(0x203, value);
            if (!stuck) {
                Poke(0x200, 0);
                Poke(0x201, 0);
            }
        }
    }
};

class Avl67x2RegsTest : public drvtest::BusCard {
protected:
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        for (u32 bus = 0; bus <= 1; ++bus) {
            chips[bus] = std::make_shared<CommandChip>();
            ASSERT_EQ(SimI2c_Attach(bus, kAddress, chips[bus]), 0u);
        }
        chip.usI2CAddr = kAddress;
        // The calls that take the chip data share its semaphore, so it must exist before the first
        // of them; TearDown destroys it.
        ASSERT_EQ(AVL67X2_InitSemaphore(&chip), 0);
        SimI2c_ClearJournal();
    }
    void TearDown() override
    {
        sem_destroy(&chip.semRx);
        drvtest::BusCard::TearDown();
    }
    std::shared_ptr<CommandChip> chips[2];
    AVL67X2_ChipData chip{};
};

TEST_F(Avl67x2RegsTest, BoardLayerRoutesPortsToBusesAndNamesFailures)
{
    struct Case {
        u8 port;
        u32 bus;
    };
    // Ports 0 and 1 go to bus 1. The others go to bus 0, including 9, which the board layer does
    // not refuse even though the card has no such port.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 0}, Case{3, 0}, Case{9, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.port));
        SimI2c_ClearJournal();
        const u8 bytes[4] = {0, 0x10, 0, c.port};
        const u16 n = 4;
        EXPECT_EQ(AVL67X2_IBSP_I2C_Write(c.port, kAddress, bytes, &n), 0);
        EXPECT_EQ(Shape(c.bus), (std::vector<int>{4}));
        EXPECT_TRUE(Shape(1 - c.bus).empty());
    }
    SimI2c_SetFault(0, kAddress, SIM_I2C_FAULT_NACK);
    const u8 bytes[3] = {};
    u8 out[2] = {};
    const u16 n = 2;
    EXPECT_EQ(AVL67X2_IBSP_I2C_Write(3, kAddress, bytes, &n), AVL67X2_EC_I2C_FAIL);
    EXPECT_EQ(AVL67X2_IBSP_I2C_Read(2, kAddress, out, &n), AVL67X2_EC_I2C_FAIL);
    // The write and the read log different texts for the same failure, so each has to be matched
    // by its own string.
    EXPECT_EQ(Count("ERROR", "TUNER", "[port:3]AVL6381_EC_I2C_FAIL"), 1);
    EXPECT_EQ(Count("ERROR", "TUNER", "[port:2]I2C_FAIL"), 1);

    // No bus record moved nothing: a failure, not a success.
    I2cParams_st *bus = i2c_GetParamsbyPort(1);
    // Ports 0 and 1 share this bus record, so closing it through port 1 also makes the write on
    // port 0 fail.
    bus->i2c_CloseBus(bus);
    EXPECT_EQ(AVL67X2_IBSP_I2C_Write(0, kAddress, bytes, &n), AVL67X2_EC_I2C_FAIL);
    EXPECT_EQ(AVL67X2_IBSP_I2C_Read(1, kAddress, out, &n), AVL67X2_EC_I2C_FAIL);
    ASSERT_EQ(bus->i2c_OpenBus(bus), 0);

    const u64 before = Timer_TestClockUs();
    EXPECT_EQ(AVL67X2_IBSP_Delay(15), 0);
    EXPECT_EQ(Timer_TestClockUs() - before, 15000u);
}

TEST_F(Avl67x2RegsTest, FramingOnTheBus)
{
    EXPECT_EQ(AVL67X2_I2CWrite8(0, kAddress, 0x209, 2), 0);
    EXPECT_EQ(AVL67X2_I2CWrite16(0, kAddress, 0x100120, 0x03FF), 0);
    EXPECT_EQ(AVL67X2_I2CWrite32(0, kAddress, 0x224, 0x01020304), 0);
    EXPECT_EQ(Writes(1, kAddress), (std::vector<std::vector<u8>>{{0x00, 0x02, 0x09, 0x02},
                                                                 {0x10, 0x01, 0x20, 0x03, 0xFF},
                                                                 {0x00, 0x02, 0x24, 1, 2, 3, 4}}));
    u32 word = 0;
    u16 half = 0;
    u8 byte = 0;
    EXPECT_EQ(AVL67X2_I2CRead32(0, kAddress, 0x224, &word), 0);
    EXPECT_EQ(AVL67X2_I2CRead16(0, kAddress, 0x100120, &half), 0);
    EXPECT_EQ(AVL67X2_I2CRead8(0, kAddress, 0x209, &byte), 0);
    EXPECT_EQ(word, 0x01020304u);
    EXPECT_EQ(half, 0x03FF);
    EXPECT_EQ(byte, 2);

    struct Case {
        u16 payload;
        std::vector<int> shape;
    };
    // A write frame is at most 63 bytes: three of address and 60 of data. 61 data bytes therefore
    // need a second frame, which carries its own address, 0x2000 + 60 = 0x203C, and the one byte
    // left over. 120 fills two frames exactly with no empty third, and 0 still sends the address.
    for (const Case &c : {Case{61, {63, 4}}, Case{60, {63}}, Case{120, {63, 63}}, Case{0, {3}}}) {
        SCOPED_TRACE(c.payload);
        std::vector<u8> frame(3 + c.payload);
        AVL67X2_ChunkAddr(0x2000, frame.data());
        std::iota(frame.begin() + 3, frame.end(), 1);
        const std::vector<u8> copy = frame;
        SimI2c_ClearJournal();
        EXPECT_EQ(AVL67X2_I2CWrite(0, kAddress, frame.data(), static_cast<u16>(frame.size())), 0);
        EXPECT_EQ(Shape(1), c.shape);
        EXPECT_EQ(frame, copy) << "the caller's buffer is left as it was";
        if (c.payload == 61) {
            EXPECT_EQ(SimI2c_Journal(1)[1].bytes, (std::vector<u8>{0x00, 0x20, 0x3C, 61}));
            EXPECT_EQ(chips[1]->Peek(0x2000 + 59), 60);
        }
    }
    // Two bytes cannot hold the three-byte address, so the frame is refused.
    const u8 shortFrame[2] = {0, 0};
    EXPECT_EQ(AVL67X2_I2CWrite(0, kAddress, shortFrame, 2), AVL67X2_EC_GENERAL_FAIL);

    struct ReadCase {
        u16 length;
        std::vector<int> shape;
    };
    // A read sends its address once and then fetches up to 64 bytes at a time: 65 bytes take a
    // read of 64 and a read of 1, with no second address in between.
    for (const ReadCase &c : {ReadCase{65, {3, -64, -1}}, ReadCase{64, {3, -64}}, ReadCase{0, {3}}}) {
        SCOPED_TRACE(c.length);
        // One spare byte, so that the buffer is not empty when the length is 0.
        std::vector<u8> out(c.length + 1);
        SimI2c_ClearJournal();
        EXPECT_EQ(AVL67X2_I2CRead(0, kAddress, 0x2000, out.data(), c.length), 0);
        EXPECT_EQ(Shape(1), c.shape);
    }
}

TEST_F(Avl67x2RegsTest, FirmwareBlocksGoInFramesOfSixtyFour)
{
    std::vector<u8> data(123);
    std::iota(data.begin(), data.end(), 0);
    EXPECT_EQ(AVL67X2_I2CWriteFW(0, kAddress, 0x3000, data.data(), 123), 0);
    // Firmware frames carry 61 data bytes, one more than ordinary writes: 123 = 61 + 61 + 1. The
    // last frame starts at 0x3000 + 122 = 0x307A.
    EXPECT_EQ(Shape(1), (std::vector<int>{64, 64, 4}));
    EXPECT_EQ(SimI2c_Journal(1)[2].bytes, (std::vector<u8>{0x00, 0x30, 0x7A, 122}));
    EXPECT_EQ(chips[1]->Peek(0x3000 + 61), 61);
}

TEST_F(Avl67x2RegsTest, AFailedReadLeavesItsOutputAndSkipsTheDataPhase)
{
    SimI2c_SetFault(1, kAddress, SIM_I2C_FAULT_NACK);
    u32 word = 0xCAFEF00D;
    EXPECT_EQ(AVL67X2_I2CRead32(0, kAddress, 0x224, &word), AVL67X2_EC_I2C_FAIL);
    EXPECT_EQ(word, 0xCAFEF00Du);
    // The refused address write is logged with length 0, and no read follows it.
    EXPECT_EQ(Shape(1), (std::vector<int>{0}));
}

TEST_F(Avl67x2RegsTest, ACommandIsWrittenOnceAndWaitedFor)
{
    EXPECT_EQ(AVL67X2_IBaseSendRxOPWait(0, RxCmdHalt, &chip), 0);
    EXPECT_EQ(chips[1]->commands, (std::vector<u8>{3}));
    EXPECT_EQ(Timer_TestClockUs(), 10000u) << "one completion delay";
    u8 last = 0;
    EXPECT_EQ(AVL67X2_IBaseGetLastCommand(0, &last, &chip), 0);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(AVL67X2_IBaseGetRxOPStatus(0, &chip), 0);
}

TEST_F(Avl67x2RegsTest, AStuckCommandRegisterTimesOutWithoutASecondWrite)
{
    chips[1]->stuck = true;
    EXPECT_EQ(AVL67X2_IBaseSendRxOPWait(0, RxCmdAcquire, &chip), AVL67X2_EC_RUNNING) << "sent, never completed";
    // 201 waits of 10 ms, about two seconds, before the call gives up.
    EXPECT_EQ(Timer_TestClockUs(), 201 * 10000u);
    EXPECT_EQ(AVL67X2_IBaseGetRxOPStatus(0, &chip), AVL67X2_EC_RUNNING);
    Timer_SetTestClock(true);
    EXPECT_EQ(AVL67X2_IBaseSendRxOPWait(0, RxCmdHalt, &chip), AVL67X2_EC_RUNNING);
    // The list still holds just the earlier acquire, 2; the halt, 3, never reached the chip.
    EXPECT_EQ(chips[1]->commands, (std::vector<u8>{2})) << "nothing is sent to a busy register";
    EXPECT_EQ(Timer_TestClockUs(), 2 * 201 * 10000u) << "201 delays before and 201 after";

    // A chip that does not answer counts as busy.
    chips[1]->stuck = false;
    // Removes the acquire left behind by the stuck phase. The register is now idle, so the busy
    // result below can come from nothing but the missing answer.
    chips[1]->Poke(0x201, 0);
    SimI2c_SetFault(1, kAddress, SIM_I2C_FAULT_NACK);
    EXPECT_EQ(AVL67X2_IBaseSendRxOPWait(0, RxCmdHalt, &chip), AVL67X2_EC_RUNNING);
}

TEST_F(Avl67x2RegsTest, IdentityReadsTheFamilyAndTheChipId)
{
    chips[1]->Poke32(0x40000, 0x67820000);
    chips[1]->Poke32(0x100120, 1023);
    u32 id = 7;
    const std::string out = devtest::StdoutOf([&] { EXPECT_EQ(AVL67X2_GetChipID(0, &id, &chip), 0); });
    EXPECT_EQ(id, 1023u);
    EXPECT_NE(out.find("<<AVL67X2>><0x15>: Family ID is 0x67820000 !!!"), std::string::npos) << out;
    EXPECT_EQ(Shape(1), (std::vector<int>{3, -4, 3, -4}));
    EXPECT_EQ(AVL67X2_GetChipID(4, &id, &chip), AVL67X2_EC_GENERAL_FAIL);

    SimI2c_SetFault(1, kAddress, SIM_I2C_FAULT_NACK);
    id = 7;
    EXPECT_EQ(AVL67X2_GetChipID(1, &id, &chip), AVL67X2_EC_I2C_FAIL);
    // A failed identity read zeroes the caller's value, unlike AVL67X2_I2CRead32, which leaves it
    // as it was.
    EXPECT_EQ(id, 0u);
}

// The version: family from 0x40000, firmware bytes of 0xA8 (major, minor,
// then a 16-bit build), API 1.2 build 1; ports 0-3 answer, port 4 is refused
// with 2 and nothing is written.
TEST_F(Avl67x2RegsTest, VersionOnEveryPortAndRefusedPastTheLast)
{
    // Ports 0 to 3 span both buses, so both chips need the same identity. The word 0x0203A1B2
    // splits into major 2, minor 3 and build 0xA1B2.
    for (auto &c : chips) {
        c->Poke32(0x40000, 0x67820000);
        c->Poke32(0xA8, 0x0203A1B2);
    }
    for (u8 port = 0; port <= 3; ++port) {
        SCOPED_TRACE(static_cast<int>(port));
        AVL67X2_VersionInfo v{};
        devtest::StdoutOf([&] { EXPECT_EQ(AVL67X2_GetVersion(port, &v, &chip), 0); });
        EXPECT_EQ(v.familyId, 0x67820000u);
        EXPECT_EQ(v.fwMajor, 2);
        EXPECT_EQ(v.fwMinor, 3);
        EXPECT_EQ(v.fwBuild, 0xA1 * 256 + 0xB2);
        EXPECT_EQ(v.apiMajor, 1);
        EXPECT_EQ(v.apiMinor, 2);
        EXPECT_EQ(v.apiBuild, 1);
    }
    AVL67X2_VersionInfo untouched{};
    untouched.fwMajor = 9;
    SimI2c_ClearJournal();
    EXPECT_EQ(AVL67X2_GetVersion(4, &untouched, &chip), 2);
    EXPECT_EQ(untouched.fwMajor, 9);
    EXPECT_EQ(untouched.familyId, 0u);
    EXPECT_TRUE(SimI2c_Journal(0).empty());
    EXPECT_TRUE(SimI2c_Journal(1).empty());
}

TEST(Avl67x2Arithmetic, ProductsSumsAndQuotients)
{
    AVL67X2_U64 p{};
    // The largest product, (2^32 - 1)^2 = 2^64 - 2^33 + 1, needs the carries between the partial
    // products to be right.
    AVL67X2_Multiply32(&p, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(p.uiHighWord, 0xFFFFFFFEu);
    EXPECT_EQ(p.uiLowWord, 1u);
    AVL67X2_Multiply32(&p, 0x12345678, 0x9ABCDEF0);
    EXPECT_EQ(static_cast<u64>(p.uiHighWord) << 32 | p.uiLowWord, 0x12345678ull * 0x9ABCDEF0ull);

    AVL67X2_U64 v{0, 0xFFFFFFFF};
    AVL67X2_Add32To64(&v, 1);
    EXPECT_EQ(v.uiHighWord, 1u);
    EXPECT_EQ(v.uiLowWord, 0u);
    // The value is added shifted up by 16 bits: 0x00030001 becomes 3 in the high word and
    // 0x00010000 in the low one. The high word already held 1 from the carry before, hence 4.
    AVL67X2_AddScaled32To64(&v, 0x00030001);
    EXPECT_EQ(v.uiHighWord, 4u);
    EXPECT_EQ(v.uiLowWord, 0x00010000u);

    struct Case {
        // y is the divisor and x the dividend, both written high word first. The quotient is cut
        // to a whole number, as in 100 / 7 = 14, and is 0 for a zero divisor or when it would need
        // more than 32 bits, as in 2^33 / 2.
        AVL67X2_U64 y;
        AVL67X2_U64 x;
        u32 quotient;
    };
    const Case cases[] = {
        {{0, 0}, {0, 100}, 0},
        {{0, 7}, {0, 100}, 14},
        {{0, 2}, {2, 0}, 0},                   // the quotient would not fit
        {{0, 3}, {2, 0}, 0xAAAAAAAA},          // 2^33 / 3
        {{1, 0}, {0xFFFFFFFF, 0}, 0xFFFFFFFF},  // high word only: no division by zero
        {{1, 0}, {5, 0}, 5},
        {{2, 0x80000000}, {0x7FFFFFFF, 0xFFFFFFFF}, 0x33333333},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quotient);
        EXPECT_EQ(AVL67X2_Divide64(c.y, c.x), c.quotient);
    }
}

}  // namespace

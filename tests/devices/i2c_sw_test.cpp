#include "devices/i2c_sw.h"

#include "devices_fixture.h"

#include <filesystem>
#include <functional>
#include <utility>
#include <memory>
#include <vector>

namespace {

using devtest::StdoutOf;

// Counts the bytes the master asked for, to see where it stopped acknowledging.
struct CountingDevice : SimI2cRegDevice {
    u8 OnRead(u8 reg) override
    {
        reads++;
        return SimI2cRegDevice::OnRead(reg);
    }
    int reads = 0;
};

class I2cSwTest : public devtest::PlatformCard {
protected:
    void SetUp() override
    {
        devtest::PlatformCard::SetUp();
        dev_ = std::make_shared<CountingDevice>();
        SimI2c_Attach(SIM_I2C_SW_BUS_BASE, 0x60, dev_);
        I2CSW_Init_All();
        bus_ = I2CSW_GetSimulateI2cParams(0);
        ASSERT_NE(bus_, nullptr);
        SimI2c_ClearJournal();
    }
    std::shared_ptr<CountingDevice> dev_;
    SimulateI2cParams_st *bus_ = nullptr;
};

TEST_F(I2cSwTest, RecordsAndPins)
{
    EXPECT_EQ(I2CSW_GetSimulateI2cParams(2), nullptr);
    EXPECT_EQ(Count("ERROR", "IIC", "Params Error, i2cIndex = 2"), 1);
    SimulateI2cParams_st *bus1 = I2CSW_GetSimulateI2cParams(1);
    EXPECT_EQ(bus_->SCL.pin, 62u);
    EXPECT_EQ(bus_->SDA.pin, 63u);
    EXPECT_EQ(bus1->SCL.pin, 64u);
    EXPECT_EQ(bus1->SDA.pin, 65u);
    EXPECT_GE(bus_->SDA.valFd, 0);
    EXPECT_EQ(bus_->SCL.valFd, -1);  // SCL is only driven
    EXPECT_TRUE(std::filesystem::exists(root_ / "sys/class/gpio/gpio968/direction"));
    EXPECT_TRUE(std::filesystem::exists(root_ / "sys/class/gpio/gpio969/value"));
}

TEST_F(I2cSwTest, WriteAndReadRegisterOnTheLineSlave)
{
    ASSERT_EQ(bus_->I2CSW_WriteReg(bus_, 0x60, 0x10, 0x5A), 0);
    EXPECT_EQ(dev_->regs[0x10], 0x5A);
    u8 value = 0;
    ASSERT_EQ(bus_->I2CSW_ReadReg(bus_, 0x60, 0x10, &value), 0);
    EXPECT_EQ(value, 0x5A);
    // 0xC0, 0x10, then 0xC1 after the repeated start.
    std::vector<SimI2cJournal_st> j = SimI2c_Journal(SIM_I2C_SW_BUS_BASE);
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[0].bytes, (std::vector<u8>{0x10, 0x5A}));
    EXPECT_EQ(j[1].address, 0x60);
    EXPECT_FALSE(j[1].read);
    EXPECT_EQ(j[1].bytes, (std::vector<u8>{0x10}));
    EXPECT_TRUE(j[2].read);
    EXPECT_EQ(j[2].bytes, (std::vector<u8>{0x5A}));
    EXPECT_EQ(SimGpio_Level(62), 1u);
    EXPECT_EQ(SimGpio_Level(63), 1u);
}

TEST_F(I2cSwTest, BuffersAndAcknowledgeOfTheLastByte)
{
    const u8 data[3] = {0xA1, 0xB2, 0xC3};
    ASSERT_EQ(bus_->I2CSW_WriteBuf(bus_, 0x60, 0x20, data, 3), 0);
    u8 back[3] = {};
    ASSERT_EQ(bus_->I2CSW_ReadBuf(bus_, 0x60, 0x20, back, 3), 0);
    EXPECT_EQ(std::vector<u8>(back, back + 3), (std::vector<u8>{0xA1, 0xB2, 0xC3})) << "in order, most significant bit first";
    // Three wanted: ACK, ACK, NACK, so the slave was asked for exactly three.
    dev_->reads = 0;
    ASSERT_EQ(bus_->I2CSW_ReadSeq(bus_, 0x60, back, 3), 0);
    EXPECT_EQ(dev_->reads, 3);
    dev_->reads = 0;
    ASSERT_EQ(bus_->I2CSW_ReadSeq(bus_, 0x60, back, 1), 0);
    EXPECT_EQ(dev_->reads, 1);
    const u8 seq[2] = {0x30, 0x77};
    ASSERT_EQ(bus_->I2CSW_WriteSeq(bus_, 0x60, seq, 2), 0);
    EXPECT_EQ(dev_->regs[0x30], 0x77);
}

TEST_F(I2cSwTest, NonStandardReadSendsTheRegisterAfterTheReadAddress)
{
    SimI2c_SetNonStdRead(SIM_I2C_SW_BUS_BASE, 0x60, true);
    dev_->regs[0x44] = 0x99;
    dev_->regs[0x45] = 0x98;
    u8 value = 0;
    ASSERT_EQ(bus_->I2CSW_ReadRegNonStd(bus_, 0x60, 0x44, &value), 0);
    EXPECT_EQ(value, 0x99);
    std::vector<SimI2cJournal_st> j = SimI2c_Journal(SIM_I2C_SW_BUS_BASE);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_TRUE(j[0].read);
    EXPECT_EQ(j[0].bytes, (std::vector<u8>{0x44, 0x99}));
    u8 two[2] = {};
    ASSERT_EQ(bus_->I2CSW_ReadBufNonStd(bus_, 0x60, 0x44, two, 2), 0);
    EXPECT_EQ(two[0], 0x99);
    EXPECT_EQ(two[1], 0x98);
}

TEST_F(I2cSwTest, AbsentSlaveFailsWithStopOnEveryPath)
{
    const u8 data[2] = {1, 2};
    std::string out = StdoutOf([&] { EXPECT_EQ(bus_->I2CSW_WriteSeq(bus_, 0x33, data, 2), I2CSW_NACK); });
    EXPECT_NE(out.find("***** error1, i2c I2CSW_ReadAck0 , ret -2"), std::string::npos);
    EXPECT_EQ(SimGpio_Level(62), 1u);
    EXPECT_EQ(SimGpio_Level(63), 1u);

    out = StdoutOf([&] {
        u8 buffer[2];
        EXPECT_EQ(bus_->I2CSW_ReadSeq(bus_, 0x33, buffer, 2), I2CSW_NACK);
    });
    EXPECT_NE(out.find("***** error3"), std::string::npos);

    // The buffer write also ends with the stop: both lines high, the slave free.
    EXPECT_EQ(bus_->I2CSW_WriteBuf(bus_, 0x33, 0, data, 2), I2CSW_NACK);
    EXPECT_EQ(SimGpio_Level(62), 1u);
    EXPECT_EQ(SimGpio_Level(63), 1u);
    SimI2c_SetFault(SIM_I2C_SW_BUS_BASE, 0x60, SIM_I2C_FAULT_NACK);
    EXPECT_EQ(bus_->I2CSW_WriteBuf(bus_, 0x60, 0, data, 2), I2CSW_NACK);
    EXPECT_EQ(SimGpio_Level(62), 1u);
    EXPECT_EQ(SimGpio_Level(63), 1u);
    SimI2c_SetFault(SIM_I2C_SW_BUS_BASE, 0x60, SIM_I2C_FAULT_NONE);
    EXPECT_EQ(bus_->I2CSW_WriteReg(bus_, 0x60, 1, 0x42), 0);
    EXPECT_EQ(dev_->regs[1], 0x42);
}

TEST_F(I2cSwTest, BadArguments)
{
    u8 b = 0;
    EXPECT_EQ(I2CSW_WriteReg(nullptr, 0x60, 0, 0), -1);
    EXPECT_EQ(Count("ERROR", "IIC", "Params Error: pstSimulateI2cParams"), 1);
    EXPECT_EQ(bus_->I2CSW_ReadReg(bus_, 0x60, 0, nullptr), -1);
    EXPECT_EQ(bus_->I2CSW_WriteSeq(bus_, 0x60, &b, 0), -1);
    EXPECT_EQ(bus_->I2CSW_WriteBuf(bus_, 0x60, 0, nullptr, 1), -1);
    EXPECT_EQ(bus_->I2CSW_ReadSeq(bus_, 0x60, &b, 0), -1);
    EXPECT_EQ(bus_->I2CSW_ReadBuf(bus_, 0x60, 0, nullptr, 1), -1);
    EXPECT_TRUE(SimI2c_Journal(SIM_I2C_SW_BUS_BASE).empty());
}

// Null buffers and zero lengths are refused with -1 before the bus moves; a
// length of one is the first one taken (the non-standard read's accepted
// side is its own test above).
TEST_F(I2cSwTest, ZeroLengthAndNullBufferRefusedOneByteTaken)
{
    using BufFn = s32 (*)(SimulateI2cParams_st *, u8, u8, u8 *, u8);
    struct Case {
        const char *name;
        BufFn fn;
        bool tryOne;
    } cases[] = {{"ReadBuf", I2CSW_ReadBuf, true}, {"ReadBufNonStd", I2CSW_ReadBufNonStd, false}};
    for (const Case &c : cases) {
        u8 b[1] = {0};
        SimI2c_ClearJournal();
        EXPECT_EQ(c.fn(bus_, 0x60, 0x20, b, 0), -1) << c.name;
        EXPECT_EQ(c.fn(bus_, 0x60, 0x20, nullptr, 1), -1) << c.name;
        EXPECT_EQ(c.fn(bus_, 0x60, 0x20, nullptr, 0), -1) << c.name;
        EXPECT_TRUE(SimI2c_Journal(SIM_I2C_SW_BUS_BASE).empty()) << c.name;
        if (!c.tryOne) continue;
        dev_->regs[0x20] = 0x3C;
        EXPECT_EQ(c.fn(bus_, 0x60, 0x20, b, 1), 0) << c.name;
        EXPECT_EQ(b[0], 0x3C) << c.name;
    }
    u8 one = 0x11;
    SimI2c_ClearJournal();
    EXPECT_EQ(bus_->I2CSW_WriteBuf(bus_, 0x60, 0x21, &one, 0), -1);
    EXPECT_EQ(bus_->I2CSW_ReadSeq(bus_, 0x60, nullptr, 1), -1);
    EXPECT_EQ(bus_->I2CSW_WriteSeq(bus_, 0x60, nullptr, 1), -1);
    EXPECT_EQ(bus_->I2CSW_ReadRegNonStd(bus_, 0x60, 0x20, nullptr), -1);
    EXPECT_TRUE(SimI2c_Journal(SIM_I2C_SW_BUS_BASE).empty());
    EXPECT_EQ(bus_->I2CSW_WriteBuf(bus_, 0x60, 0x21, &one, 1), 0);
    EXPECT_EQ(dev_->regs[0x21], 0x11);
}

// Every operation refuses a null record with -1 and one log line, before any
// argument is looked at.
TEST_F(I2cSwTest, EveryOperationRefusesANullRecord)
{
    u8 b[2] = {1, 2};
    const std::pair<const char *, std::function<s32()>> cases[] = {
        {"WriteReg", [] { return I2CSW_WriteReg(nullptr, 0x60, 0, 0); }},
        {"ReadReg", [&] { return I2CSW_ReadReg(nullptr, 0x60, 0, b); }},
        {"WriteSeq", [&] { return I2CSW_WriteSeq(nullptr, 0x60, b, 2); }},
        {"WriteBuf", [&] { return I2CSW_WriteBuf(nullptr, 0x60, 0, b, 2); }},
        {"ReadSeq", [&] { return I2CSW_ReadSeq(nullptr, 0x60, b, 2); }},
        {"ReadBuf", [&] { return I2CSW_ReadBuf(nullptr, 0x60, 0, b, 2); }},
        {"ReadRegNonStd", [&] { return I2CSW_ReadRegNonStd(nullptr, 0x60, 0, b); }},
        {"ReadBufNonStd", [&] { return I2CSW_ReadBufNonStd(nullptr, 0x60, 0, b, 2); }},
    };
    int logged = Count("ERROR", "IIC", "Params Error: pstSimulateI2cParams");
    for (const auto &[name, call] : cases) {
        EXPECT_EQ(call(), -1) << name;
        EXPECT_EQ(Count("ERROR", "IIC", "Params Error: pstSimulateI2cParams"), ++logged) << name;
    }
    EXPECT_TRUE(SimI2c_Journal(SIM_I2C_SW_BUS_BASE).empty());
}

// A bus whose line files were never opened drives nothing and samples ones:
// every transfer is not acknowledged, and each line it could not move is
// logged.
TEST_F(I2cSwTest, ABusWithoutItsLineFilesIsNeverAcknowledged)
{
    I2CSW_InitSimulateI2cParams(1);
    SimulateI2cParams_st *bus = I2CSW_GetSimulateI2cParams(1);
    ASSERT_NE(bus, nullptr);
    ASSERT_LT(bus->SDA.dirFd, 0);
    Clear();
    u8 value = 0x77;
    EXPECT_EQ(bus->I2CSW_WriteReg(bus, 0x60, 1, 2), I2CSW_NACK);
    EXPECT_EQ(bus->I2CSW_ReadReg(bus, 0x60, 1, &value), I2CSW_NACK);
    EXPECT_EQ(value, 0x77);
    EXPECT_GT(Count("ERROR", "IIC", "Params Error: i2c_idx[1] fd is not init"), 0);
    EXPECT_TRUE(SimI2c_Journal(SIM_I2C_SW_BUS_BASE + 1).empty());
    I2CSW_Init_All();
}

}  // namespace

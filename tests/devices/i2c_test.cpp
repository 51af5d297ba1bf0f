#include "devices/i2c.h"

#include "devices_fixture.h"

#include <array>
#include <memory>

namespace {

using devtest::StdoutOf;

class I2cTest : public devtest::PlatformCard {
protected:
    void SetUp() override
    {
        devtest::PlatformCard::SetUp();
        regs_ = std::make_shared<SimI2cRegDevice>();
        SimI2c_Attach(0, 0x40, regs_);
        bus_ = i2c_InitParams(0);
        ASSERT_NE(bus_, nullptr);
        ASSERT_EQ(bus_->i2c_OpenBus(bus_), 0);
        SimI2c_ClearJournal();
    }
    void TearDown() override
    {
        if (bus_->fd >= 0) {
            bus_->i2c_CloseBus(bus_);
        }
        devtest::PlatformCard::TearDown();
    }
    std::shared_ptr<SimI2cRegDevice> regs_;
    I2cParams_st *bus_ = nullptr;
};

TEST_F(I2cTest, PortRangeAndRecordFill)
{
    EXPECT_EQ(i2c_GetParamsbyPort(4), nullptr);
    EXPECT_EQ(Count("ERROR", "IIC", "Params Error, port = 4"), 1);
    I2cParams_st *bus = i2c_InitParams(1);
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->port, 1u);
    EXPECT_EQ(bus->fd, -1);
    EXPECT_STREQ(bus->device, "/dev/i2c-1");
    EXPECT_NE(bus->i2c_write_register, nullptr);
    EXPECT_STREQ(i2c_InitParams(3)->device, "/dev/i2c-2");
}

TEST_F(I2cTest, SmbusByteRegisterAccess)
{
    ASSERT_EQ(bus_->i2c_set_addr(bus_, 0x40), 0);
    ASSERT_EQ(bus_->i2c_write(bus_, 5, 0xAB), 0);
    u8 value = 0;
    ASSERT_EQ(bus_->i2c_read(bus_, 5, &value), 0);
    EXPECT_EQ(value, 0xAB);
    std::vector<SimI2cJournal_st> j = SimI2c_Journal(0);
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[0].bytes, (std::vector<u8>{5, 0xAB}));
    EXPECT_FALSE(j[1].read);
    EXPECT_EQ(j[1].bytes, (std::vector<u8>{5}));
    EXPECT_TRUE(j[2].read);
    EXPECT_EQ(j[2].bytes, (std::vector<u8>{0xAB}));
}

TEST_F(I2cTest, BlockRegistersUpToThirtyTwoBytes)
{
    std::array<u8, 33> data{};
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<u8>(i + 1);
    }
    ASSERT_EQ(bus_->i2c_write_register(bus_, 0x40, 0x10, data.data(), 32), 0);
    std::array<u8, 33> back{};
    ASSERT_EQ(bus_->i2c_read_register(bus_, 0x40, 0x10, back.data(), 32), 0);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 32, data.begin()));
    EXPECT_EQ(regs_->regs[0x10 + 31], 32);

    SimI2c_ClearJournal();
    std::string out = StdoutOf([&] {
        EXPECT_EQ(bus_->i2c_read_register(bus_, 0x40, 0, back.data(), 33), -1);
        EXPECT_EQ(bus_->i2c_write_register(bus_, 0x40, 0, data.data(), 33), -1);
        EXPECT_EQ(bus_->i2c_read_register(bus_, 0x40, 0, back.data(), 0), -1);
    });
    EXPECT_TRUE(SimI2c_Journal(0).empty()) << "no transfer for a refused length";
}

TEST_F(I2cTest, RawMessagesAndLengthLimits)
{
    const u8 bytes[3] = {0x02, 0x11, 0x22};
    ASSERT_EQ(bus_->i2c_write_msg(bus_, 0x40, bytes, 3), 0);
    EXPECT_EQ(regs_->regs[2], 0x11);
    EXPECT_EQ(regs_->regs[3], 0x22);
    u8 in[2] = {};
    ASSERT_EQ(bus_->i2c_write_msg(bus_, 0x40, bytes, 1), 0);  // the pointer alone
    ASSERT_EQ(bus_->i2c_receive_msg(bus_, 0x40, in, 2), 0);
    EXPECT_EQ(in[0], 0x11);
    EXPECT_EQ(in[1], 0x22);
    SimI2c_ClearJournal();
    EXPECT_EQ(bus_->i2c_receive_msg(bus_, 0x40, in, 0), -1);
    EXPECT_EQ(bus_->i2c_write_msg(bus_, 0x40, bytes, 0), -1);
    EXPECT_EQ(bus_->i2c_write_msg_no_ack(bus_, 0x40, bytes, 0), 0);
    EXPECT_TRUE(SimI2c_Journal(0).empty());
}

TEST_F(I2cTest, NotAcknowledgedAndShortRead)
{
    const u8 bytes[1] = {0};
    std::string out = StdoutOf([&] { EXPECT_EQ(bus_->i2c_write_msg(bus_, 0x55, bytes, 1), -1); });
    EXPECT_NE(out.find("i2c0_write_msg: error"), std::string::npos);
    EXPECT_EQ(bus_->i2c_write_msg_no_ack(bus_, 0x55, bytes, 1), 0);

    SimI2c_SetFault(0, 0x40, SIM_I2C_FAULT_NACK);
    out = StdoutOf([&] {
        EXPECT_EQ(bus_->i2c_set_addr(bus_, 0x40), 0);
        EXPECT_EQ(bus_->i2c_write(bus_, 1, 1), -1);
    });
    EXPECT_NE(out.find("i2c0_write:write offset 1 error"), std::string::npos);

    SimI2c_SetFault(0, 0x40, SIM_I2C_FAULT_SHORT_READ, 2);
    u8 in[4] = {};
    out = StdoutOf([&] { EXPECT_EQ(bus_->i2c_receive_msg(bus_, 0x40, in, 4), -1); });
    EXPECT_NE(out.find("i2c0_read_msg: error"), std::string::npos);
    out = StdoutOf([&] { EXPECT_EQ(bus_->i2c_read_register(bus_, 0x40, 0, in, 4), -1); });
    EXPECT_NE(out.find("standard_i2c_read ioctl(I2C_SMBUS) Failed"), std::string::npos);
}

TEST_F(I2cTest, ClosedBusIsNeverUsedAgain)
{
    ASSERT_EQ(bus_->i2c_CloseBus(bus_), 0);
    EXPECT_EQ(bus_->fd, -1);
    Clear();
    u8 value = 0;
    const u8 bytes[1] = {0};
    EXPECT_EQ(bus_->i2c_set_addr(bus_, 0x40), -1);
    EXPECT_EQ(bus_->i2c_read(bus_, 0, &value), -1);
    EXPECT_EQ(bus_->i2c_write_msg(bus_, 0x40, bytes, 1), -1);
    EXPECT_EQ(bus_->i2c_write_msg_no_ack(bus_, 0x40, bytes, 1), -1);
    EXPECT_EQ(bus_->i2c_CloseBus(bus_), -1);
    EXPECT_EQ(Count("ERROR", "IIC", "Params Error, index = 0 fd = -1"), 5);
    EXPECT_EQ(bus_->i2c_write(nullptr, 0, 0), -1);
    EXPECT_EQ(Count("ERROR", "IIC", "Params Error, pstI2cParams"), 1);
}

}  // namespace

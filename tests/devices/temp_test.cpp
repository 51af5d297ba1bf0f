#include "devices/temp.h"

#include "devices/i2c.h"
#include "devices_fixture.h"

#include <memory>

namespace {

class TempTest : public devtest::PlatformCard {
protected:
    void SetUp() override
    {
        devtest::PlatformCard::SetUp();
        sensor_ = ADT7410_InitParams();
        ASSERT_EQ(ADT7410_OpenBus(sensor_), 0u);
    }
    void TearDown() override
    {
        ADT7410_CloseBus(sensor_);
        devtest::PlatformCard::TearDown();
    }
    I2cParams_st *sensor_ = nullptr;
};

TEST_F(TempTest, RawToDegrees)
{
    struct Case {
        u32 raw;
        s32 degrees;
    };
    for (const Case &c : {Case{0x1FF0, -1}, Case{0x0190, 25}, Case{0x1000, -256}, Case{0x0008, 0},
                          Case{0x1FF8, 0}, Case{0x1E70, -25}}) {
        EXPECT_EQ(ADT7410_RawToDegrees(c.raw), c.degrees) << std::hex << c.raw;
    }
}

TEST_F(TempTest, OwnRecordDetectAndRead)
{
    EXPECT_EQ(sensor_->port, 1u);
    EXPECT_STREQ(sensor_->device, "/dev/i2c-1");
    EXPECT_NE(sensor_->i2c_write_msg_no_ack, nullptr);
    EXPECT_EQ(sensor_->i2c_read_register, nullptr);
    EXPECT_EQ(sensor_->i2c_write_register, nullptr);
    EXPECT_NE(sensor_, i2c_GetParamsbyPort(1));

    ASSERT_EQ(ADT7410_Detect(sensor_), 1u);
    EXPECT_EQ(Count("INFO", "TEMP", "I2C device exist"), 1);
    auto model = std::static_pointer_cast<SimI2cTempSensor>(SimI2c_Device(1, ADT7410_ADDRESS));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->regs[4], 0x28);
    EXPECT_EQ(model->regs[5], 0x00);
    EXPECT_EQ(model->regs[6], 0x85);
    EXPECT_EQ(model->regs[7], 0x00);
    s32 degrees = 0;
    ASSERT_EQ(ADT7410_GetTemperature(sensor_, &degrees), 0u);
    EXPECT_EQ(degrees, 45);
    model->mdeg = -12500;
    ASSERT_EQ(ADT7410_GetTemperature(sensor_, &degrees), 0u);
    EXPECT_EQ(degrees, -12);
    EXPECT_EQ(ADT7410_GetTemperature(nullptr, &degrees), 1u);
}

TEST_F(TempTest, AbsentOrForeignDevice)
{
    SimI2c_Detach(1, ADT7410_ADDRESS);
    Clear();
    EXPECT_EQ(ADT7410_Detect(sensor_), 0u);
    EXPECT_EQ(Count("ERROR", "TEMP", "no exist"), 0);  // a failed read says nothing
    SimI2c_Attach(1, ADT7410_ADDRESS, std::make_shared<SimI2cRegDevice>(16));
    EXPECT_EQ(ADT7410_Detect(sensor_), 0u);
    EXPECT_EQ(Count("ERROR", "TEMP", "I2C device  no exist"), 1);
}

}  // namespace

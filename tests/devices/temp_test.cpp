#include "devices/temp.h"

#include "devices/i2c.h"
#include "devices_fixture.h"

#include <memory>
#include <string>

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

// The identification register names the sensor by its top five bits: the
// revision bits below them do not matter, any other top bit does.
TEST_F(TempTest, IdentityByTheTopFiveBits)
{
    struct Case {
        u8 id;
        u32 found;
    } cases[] = {{0xC8, 1}, {0xCF, 1}, {0xC9, 1}, {0xC0, 0}, {0xD0, 0}, {0x48, 0}, {0xE8, 0}};
    for (const Case &c : cases) {
        auto plain = std::make_shared<SimI2cRegDevice>(16);
        plain->regs[11] = c.id;  // the identification register
        SimI2c_Detach(1, ADT7410_ADDRESS);
        SimI2c_Attach(1, ADT7410_ADDRESS, plain);
        EXPECT_EQ(ADT7410_Detect(sensor_), c.found) << std::hex << int(c.id);
        EXPECT_EQ(plain->regs[6], c.found ? 0x85 : 0) << "limits written on a found sensor only";
    }
}

// Registers 0 and 1 hold 13 bits left-aligned: high << 5 | low >> 3, the
// three low bits of register 1 are flags. A failed read counts as 0.
TEST_F(TempTest, TemperatureFromBothRegisters)
{
    struct Case {
        u8 high, low;
        s32 degrees;
    } cases[] = {{0x0C, 0x80, 25}, {0x0C, 0x87, 25}, {0xFF, 0x80, -1}, {0x80, 0x00, -256},
                 {0x7F, 0xF8, 255}, {0x00, 0x78, 0}, {0x00, 0x80, 1}, {0x01, 0x00, 2}};
    auto plain = std::make_shared<SimI2cRegDevice>(16);
    SimI2c_Detach(1, ADT7410_ADDRESS);
    SimI2c_Attach(1, ADT7410_ADDRESS, plain);
    for (const Case &c : cases) {
        plain->regs[0] = c.high;
        plain->regs[1] = c.low;
        s32 degrees = 999;
        ASSERT_EQ(ADT7410_GetTemperature(sensor_, &degrees), 0u);
        EXPECT_EQ(degrees, c.degrees) << std::hex << int(c.high) << " " << int(c.low);
    }
    SimI2c_Detach(1, ADT7410_ADDRESS);
    s32 degrees = 999;
    EXPECT_EQ(ADT7410_GetTemperature(sensor_, &degrees), 0u);
    EXPECT_EQ(degrees, 0);
    EXPECT_EQ(ADT7410_GetTemperature(sensor_, nullptr), 1u);
    EXPECT_EQ(ADT7410_Init(nullptr), 1u);
    EXPECT_EQ(ADT7410_Detect(nullptr), 0u);
    EXPECT_EQ(ADT7410_OpenBus(nullptr), 1u);
    EXPECT_EQ(ADT7410_CloseBus(nullptr), 1u);
}

// A record without one of the operations it needs says which and does
// nothing; a bus that will not open or close is code 1.
TEST_F(TempTest, MissingOperationsAndFailingBuses)
{
    EXPECT_EQ(ADT7410_GetParams(), sensor_);
    struct Case {
        const char *missing;
        void (*spoil)(I2cParams_st &);
        u32 (*call)(I2cParams_st *);
        u32 rc;
        int lines;  // the limit set-up tries each of its four registers
    } cases[] = {
        {"i2c_set_addr", [](I2cParams_st &r) { r.i2c_set_addr = nullptr; }, ADT7410_Detect, 0, 1},
        {"i2c_read", [](I2cParams_st &r) { r.i2c_read = nullptr; }, ADT7410_Detect, 0, 1},
        {"i2c_set_addr", [](I2cParams_st &r) { r.i2c_set_addr = nullptr; }, ADT7410_Init, 1, 4},
        {"i2c_write", [](I2cParams_st &r) { r.i2c_write = nullptr; }, ADT7410_Init, 1, 4},
        {"i2c_OpenBus", [](I2cParams_st &r) { r.i2c_OpenBus = nullptr; }, ADT7410_OpenBus, 1, 1},
        {"i2c_CloseBus", [](I2cParams_st &r) { r.i2c_CloseBus = nullptr; }, ADT7410_CloseBus, 1, 1},
    };
    auto model = std::static_pointer_cast<SimI2cTempSensor>(SimI2c_Device(1, ADT7410_ADDRESS));
    ASSERT_NE(model, nullptr);
    for (const Case &c : cases) {
        I2cParams_st rec{};
        rec.port = 1;
        rec.fd = sensor_->fd;
        rec.device = sensor_->device;
        i2c_InstallOps(&rec, 8);
        c.spoil(rec);
        model->regs[4] = 0x5A;
        Clear();
        EXPECT_EQ(c.call(&rec), c.rc) << c.missing;
        EXPECT_EQ(Count("ERROR", "SYS", std::string("Params Error: ") + c.missing + " is not init"), c.lines) << c.missing;
        EXPECT_EQ(model->regs[4], 0x5A) << c.missing << ": nothing written";
    }
    SimI2c_Detach(1, ADT7410_ADDRESS);
    devtest::StdoutOf([&] { EXPECT_EQ(ADT7410_Init(sensor_), 1u) << "no sensor answers the address"; });
    I2cParams_st closed{};
    closed.port = 1;
    closed.fd = -1;
    closed.device = "/dev/i2c-1";
    i2c_InstallOps(&closed, 8);
    Clear();
    EXPECT_EQ(ADT7410_CloseBus(&closed), 1u);
    EXPECT_EQ(Count("ERROR", "TEMP", "close the sensor's bus 1 failed"), 1);
    closed.device = nullptr;
    EXPECT_EQ(ADT7410_OpenBus(&closed), 1u);
    EXPECT_EQ(Count("ERROR", "TEMP", "open the sensor's bus 1 failed"), 1);
}

}  // namespace

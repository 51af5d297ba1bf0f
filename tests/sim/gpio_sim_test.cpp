#include "sim/gpio_sim.h"

#include "devices/devices_fixture.h"
#include "devices/gpio.h"

#include <filesystem>

namespace {

using devtest::ReadFile;

class SimGpioTest : public devtest::SimCard {};

TEST_F(SimGpioTest, ExportMakesThePinFiles)
{
    ASSERT_EQ(SimGpio_Export(950), 0u);
    EXPECT_EQ(ReadFile(root_ / "sys/class/gpio/gpio950/direction"), "in\n");
    EXPECT_EQ(ReadFile(root_ / "sys/class/gpio/gpio950/value"), "1\n");  // released to its pull-up
    SimGpio_SetExternal(44, 0);
    SimGpio_RefreshValue(950);
    EXPECT_EQ(ReadFile(root_ / "sys/class/gpio/gpio950/value"), "0\n");
}

TEST_F(SimGpioTest, LevelHistoryPerPin)
{
    GpioParams_st pin{};
    GPIO_InitGpioParams(&pin, 30);
    ASSERT_EQ(pin.GPIO_SetGpio(&pin, 1), GPIO_OK);
    ASSERT_EQ(pin.GPIO_SetGpio(&pin, 1), GPIO_OK);
    ASSERT_EQ(pin.GPIO_SetGpio(&pin, 0), GPIO_OK);
    // Export (pull-up), "out" (low), "1", "out" (low) "1", "out", "0": each change once.
    EXPECT_EQ(SimGpio_History(30), (std::vector<u8>{1, 0, 1, 0, 1, 0}));
    SimGpio_ClearHistory();
    EXPECT_TRUE(SimGpio_History(30).empty());
    EXPECT_TRUE(SimGpio_History(31).empty());
}

// The bit-banged buses drive their lines through the kept files: the levels
// live in the model and the files show what the kernel's would ("in" or
// "out", the line's level) whenever they are read.
TEST_F(SimGpioTest, KeptFilesShowTheModeAndLevel)
{
    GpioParams_st pin{};
    GPIO_InitGpioParams(&pin, 62);
    ASSERT_EQ(pin.GPIO_InitPinMode(&pin), GPIO_OK);
    ASSERT_EQ(pin.GPIO_InitPinValue(&pin), GPIO_OK);
    const auto direction = root_ / "sys/class/gpio/gpio968/direction";
    const auto value = root_ / "sys/class/gpio/gpio968/value";
    struct Step {
        u32 mode;
        const char *direction;
        u32 level;
    };
    for (const Step &step : {Step{GPIO_MODE_LOW, "out\n", 0}, Step{GPIO_MODE_HIGH, "out\n", 1},
                             Step{GPIO_MODE_LOW, "out\n", 0}, Step{GPIO_MODE_IN, "in\n", 1},
                             Step{GPIO_MODE_OUT, "out\n", 0}}) {
        SCOPED_TRACE(step.mode);
        ASSERT_EQ(pin.GPIO_SetGpioMode(&pin, step.mode), GPIO_OK);
        EXPECT_EQ(ReadFile(direction), step.direction);
        u32 level = 9;
        EXPECT_EQ(pin.GPIO_GetGpioVal(&pin, &level), GPIO_OK);
        EXPECT_EQ(level, step.level);
        EXPECT_EQ(ReadFile(value), step.level != 0 ? "1\n" : "0\n");
    }
    // A slave pulling the released line low shows in the file at the next read.
    ASSERT_EQ(pin.GPIO_SetGpioMode(&pin, GPIO_MODE_IN), GPIO_OK);
    SimGpio_SetExternal(62, 0);
    u32 level = 9;
    EXPECT_EQ(pin.GPIO_GetGpioVal(&pin, &level), GPIO_OK);
    EXPECT_EQ(level, 0u);
    EXPECT_EQ(ReadFile(value), "0\n");
}

// Inside a transfer the data line's file may keep its word; a stop made by
// releasing the line puts "in" there.
TEST_F(SimGpioTest, DataLineDirectionFileShowsTheReleaseAfterTheStop)
{
    GpioParams_st scl{};
    GpioParams_st sda{};
    GPIO_InitGpioParams(&scl, 62);
    GPIO_InitGpioParams(&sda, 63);
    ASSERT_EQ(scl.GPIO_InitPinMode(&scl), GPIO_OK);
    ASSERT_EQ(sda.GPIO_InitPinMode(&sda), GPIO_OK);
    ASSERT_EQ(sda.GPIO_InitPinValue(&sda), GPIO_OK);
    const auto direction = root_ / "sys/class/gpio/gpio969/direction";
    ASSERT_EQ(scl.GPIO_SetGpioMode(&scl, GPIO_MODE_HIGH), GPIO_OK);
    ASSERT_EQ(sda.GPIO_SetGpioMode(&sda, GPIO_MODE_HIGH), GPIO_OK);
    EXPECT_EQ(ReadFile(direction), "out\n");
    ASSERT_EQ(sda.GPIO_SetGpioMode(&sda, GPIO_MODE_LOW), GPIO_OK);  // start
    ASSERT_EQ(sda.GPIO_SetGpioMode(&sda, GPIO_MODE_IN), GPIO_OK);   // stop: released to its pull-up
    EXPECT_EQ(SimGpio_Level(63), 1u);
    EXPECT_EQ(ReadFile(direction), "in\n");
    ASSERT_EQ(sda.GPIO_SetGpioMode(&sda, GPIO_MODE_LOW), GPIO_OK);  // start again
    ASSERT_EQ(scl.GPIO_SetGpioMode(&scl, GPIO_MODE_LOW), GPIO_OK);
    ASSERT_EQ(scl.GPIO_SetGpioMode(&scl, GPIO_MODE_HIGH), GPIO_OK);
    ASSERT_EQ(sda.GPIO_SetGpioMode(&sda, GPIO_MODE_HIGH), GPIO_OK);  // stop, driven
    EXPECT_EQ(ReadFile(direction), "out\n");
    // Outside a transfer every turn shows at once.
    ASSERT_EQ(sda.GPIO_SetGpioMode(&sda, GPIO_MODE_IN), GPIO_OK);
    EXPECT_EQ(ReadFile(direction), "in\n");
}

TEST_F(SimGpioTest, LineSlaveAcknowledgesOnlyItsAddress)
{
    auto dev = std::make_shared<SimI2cRegDevice>();
    SimI2c_Attach(SIM_I2C_SW_BUS_BASE, 0x10, dev);
    // Drive the bus by hand: start, then the address byte 0x20 (0x10 + write).
    auto scl = [](int level) { SimGpio_DirectionWritten(968, level ? 2 : 3); };
    auto sda = [](int level) { SimGpio_DirectionWritten(969, level < 0 ? 1 : (level ? 2 : 3)); };
    auto address = [&](u8 byte) {
        scl(1);
        sda(1);
        sda(0);
        scl(0);
        for (int i = 7; i >= 0; --i) {
            sda((byte >> i) & 1);
            scl(1);
            scl(0);
        }
        sda(-1);
        scl(1);
        u32 ack = SimGpio_Level(63);
        scl(0);
        sda(0);
        scl(1);
        sda(1);  // stop
        return ack;
    };
    EXPECT_EQ(address(0x20), 0u);
    EXPECT_EQ(address(0x22), 1u);
    std::vector<SimI2cJournal_st> j = SimI2c_Journal(SIM_I2C_SW_BUS_BASE);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_TRUE(j[0].acked);
    EXPECT_FALSE(j[1].acked);
}

}  // namespace

#include "devices/gpio.h"

#include "common/platform_select.h"
#include "devices/fpga_reg.h"
#include "devices/i2c.h"
#include "devices_fixture.h"

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

using devtest::ReadFile;
using devtest::WriteFile;

class GpioTest : public devtest::PlatformCard {
protected:
    // A line's record with one of its files kept open: the value file
    // (GPIO_InitPinValue) or the direction file (GPIO_InitPinMode).
    static void OpenKept(GpioParams_st &pin, u32 line, GpioInitFn GpioParams_st::*open)
    {
        GPIO_InitGpioParams(&pin, line);
        ASSERT_EQ((pin.*open)(&pin), GPIO_OK) << "line " << line;
    }
};

// The card's own sysfs code, no simulated backend, on a hand-made tree under
// the test root; the simulated platform again after the test.
class GpioCardTest : public GpioTest {
protected:
    void SetUp() override
    {
        GpioTest::SetUp();
        testcommon::SelectPlatform("");
    }
    void TearDown() override
    {
        testcommon::SelectPlatform((root_ / "profile.json").string());
        GpioTest::TearDown();
    }
    // The folder of an exported line as it stands before the card touches it:
    // an input reading 0.
    std::filesystem::path Exported(u32 gpio) const
    {
        const std::filesystem::path folder = root_ / "sys/class/gpio" / ("gpio" + std::to_string(gpio));
        WriteFile(folder / "direction", "in\n");
        WriteFile(folder / "value", "0\n");
        return folder;
    }
};

TEST_F(GpioTest, PinRangeAndNumbering)
{
    GpioParams_st pin{};
    GPIO_InitGpioParams(&pin, 118);
    u32 value = 0;
    EXPECT_EQ(pin.GPIO_SetGpio(&pin, 1), GPIO_ERR_PIN);
    EXPECT_EQ(pin.GPIO_GetGpio(&pin, &value), GPIO_ERR_PIN);
    EXPECT_EQ(pin.GPIO_InitPinMode(&pin), GPIO_ERR_PIN);
    EXPECT_EQ(pin.GPIO_InitPinValue(&pin), GPIO_ERR_PIN);
    EXPECT_EQ(pin.GPIO_SetGpioMode(&pin, GPIO_MODE_IN), GPIO_ERR_ARG);  // nothing kept open

    GPIO_InitGpioParams(&pin, 19);
    EXPECT_EQ(pin.GPIO_SetGpio(&pin, 5), GPIO_OK);
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "sys/class/gpio/gpio925"));
    EXPECT_EQ(SimGpio_Level(19), 1u);
    EXPECT_EQ(ReadFile(root_ / "sys/class/gpio/gpio925/value"), "1\n");
    EXPECT_EQ(pin.GPIO_SetGpio(&pin, 0), GPIO_OK);
    EXPECT_EQ(SimGpio_Level(19), 0u);
    EXPECT_EQ(Count("INFO", "GPIO", "Command: [echo 925 > /sys/class/gpio/export]"), 1);

    // The last board pin, 117, is Linux GPIO 1023; pin 0 is 906.
    for (const auto &[board, linux] : {std::pair<u32, u32>{117, 1023}, std::pair<u32, u32>{0, 906}}) {
        GPIO_InitGpioParams(&pin, board);
        EXPECT_EQ(pin.GPIO_SetGpio(&pin, 1), GPIO_OK) << board;
        EXPECT_TRUE(std::filesystem::is_directory(root_ / "sys/class/gpio" / ("gpio" + std::to_string(linux)))) << board;
        EXPECT_EQ(pin.GPIO_InitPinMode(&pin), GPIO_OK) << board;
    }
}

TEST_F(GpioTest, ReadsGiveTheDigitsValue)
{
    GpioParams_st pin{};
    ASSERT_NO_FATAL_FAILURE(OpenKept(pin, 40, &GpioParams_st::GPIO_InitPinValue));
    const struct {
        const char *what;
        GpioGetFn read;
    } readers[] = {{"GPIO_GetGpio", pin.GPIO_GetGpio}, {"GPIO_GetGpioVal", pin.GPIO_GetGpioVal}};
    for (int level : {0, 1, 0}) {
        SimGpio_SetExternal(40, level);
        for (const auto &r : readers) {
            u32 value = 7;
            EXPECT_EQ(r.read(&pin, &value), GPIO_OK) << r.what;
            EXPECT_EQ(value, static_cast<u32>(level)) << r.what;
        }
    }
}

// The card's own sysfs code on a hand-made tree under the test root: the
// value file holds exactly what the test wrote.
TEST_F(GpioCardTest, CardValueFileForms)
{
    const std::filesystem::path folder = Exported(946);
    GpioParams_st pin{};
    ASSERT_NO_FATAL_FAILURE(OpenKept(pin, 40, &GpioParams_st::GPIO_InitPinValue));
    struct Case {
        const char *text;
        u32 result;
        u32 value;
    };
    for (const Case &c : {Case{"0\n", GPIO_OK, 0}, Case{"1\n", GPIO_OK, 1}, Case{"1\n\n", GPIO_ERR_VAL_READ, 1},
                          Case{"1", GPIO_ERR_VAL_READ, 1}, Case{"7x", GPIO_ERR_VAL_READ, 7}, Case{"x\n", GPIO_ERR_VAL_READ, 9},
                          Case{"", GPIO_ERR_VAL_READ, 9}}) {
        WriteFile(folder / "value", c.text);
        u32 value = 9;
        EXPECT_EQ(pin.GPIO_GetGpioVal(&pin, &value), c.result) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        value = 9;
        WriteFile(folder / "value", c.text);
        EXPECT_EQ(pin.GPIO_GetGpio(&pin, &value), c.result) << c.text;
    }
}

TEST_F(GpioTest, KeptDirectionFile)
{
    GpioParams_st pin{};
    ASSERT_NO_FATAL_FAILURE(OpenKept(pin, 62, &GpioParams_st::GPIO_InitPinMode));
    ASSERT_GE(pin.dirFd, 0);
    EXPECT_EQ(pin.GPIO_SetGpioMode(&pin, GPIO_MODE_LOW), GPIO_OK);
    EXPECT_EQ(SimGpio_Level(62), 0u);
    std::string before = ReadFile(root_ / "sys/class/gpio/gpio968/direction");
    EXPECT_EQ(pin.GPIO_SetGpioMode(&pin, 4), GPIO_ERR_ARG);
    EXPECT_EQ(ReadFile(root_ / "sys/class/gpio/gpio968/direction"), before);
    EXPECT_EQ(pin.GPIO_SetGpioMode(&pin, GPIO_MODE_IN), GPIO_OK);
    EXPECT_EQ(SimGpio_Level(62), 1u);  // released to its pull-up
    EXPECT_EQ(SimGpio_History(62), (std::vector<u8>{1, 0, 1}));
}

// The card's own kept direction file: each word goes out with its
// terminating zero and nothing past it.
TEST_F(GpioCardTest, CardKeptDirectionWordsCarryTheirZero)
{
    const std::filesystem::path direction = Exported(968) / "direction";
    GpioParams_st pin{};
    ASSERT_NO_FATAL_FAILURE(OpenKept(pin, 62, &GpioParams_st::GPIO_InitPinMode));
    struct Case {
        u32 mode;
        std::string bytes;
    };
    for (const Case &c : {Case{GPIO_MODE_OUT, std::string("out\0", 4)}, Case{GPIO_MODE_IN, std::string("in\0", 3)},
                          Case{GPIO_MODE_HIGH, std::string("high\0", 5)}, Case{GPIO_MODE_LOW, std::string("low\0", 4)}}) {
        std::filesystem::resize_file(direction, 0);
        EXPECT_EQ(pin.GPIO_SetGpioMode(&pin, c.mode), GPIO_OK) << c.mode;
        EXPECT_EQ(ReadFile(direction), c.bytes) << c.mode;
    }
    std::filesystem::resize_file(direction, 0);
    EXPECT_EQ(pin.GPIO_SetGpioMode(&pin, 4), GPIO_ERR_ARG);
    EXPECT_EQ(ReadFile(direction), "");
}

// A card process started without standard input gets descriptor 0 for the
// first file it opens, and that is a good descriptor.
TEST_F(GpioCardTest, CardDescriptorZeroIsAnOpenFile)
{
    const std::filesystem::path folder = Exported(925);
    GpioParams_st pin{};
    GPIO_InitGpioParams(&pin, 19);
    const int input = dup(0);
    ASSERT_GE(input, 0);
    close(0);
    const u32 result = pin.GPIO_SetGpio(&pin, 1);
    dup2(input, 0);
    close(input);
    EXPECT_EQ(result, GPIO_OK);
    EXPECT_EQ(ReadFile(folder / "value").substr(0, 1), "1");
    EXPECT_EQ(ReadFile(folder / "direction").substr(0, 4), std::string("out\0", 4));

    // A read and a kept value file on descriptor 0 alike.
    const std::filesystem::path other = Exported(926);
    WriteFile(other / "value", "1\n");
    GpioParams_st in{};
    GPIO_InitGpioParams(&in, 20);
    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0);
    u32 level = 9;
    const u32 read = in.GPIO_GetGpio(&in, &level);
    const u32 kept = in.GPIO_InitPinValue(&in);
    const s32 keptFd = in.valFd;
    u32 keptLevel = 9;
    const u32 keptRead = in.GPIO_GetGpioVal(&in, &keptLevel);
    dup2(saved, 0);
    close(saved);
    EXPECT_EQ(read, GPIO_OK);
    EXPECT_EQ(level, 1u);
    EXPECT_EQ(kept, GPIO_OK);
    EXPECT_EQ(keptFd, 0);
    EXPECT_EQ(keptRead, GPIO_OK);
    EXPECT_EQ(keptLevel, 1u);
}

// The result codes are numbers the callers log and compare; each as it is.
TEST_F(GpioCardTest, CardFailuresGiveTheirNumbers)
{
    const std::filesystem::path gpio = root_ / "sys/class/gpio";
    WriteFile(gpio / "gpio946/direction", "in\n");
    WriteFile(gpio / "gpio946/value", "1\n\n");
    std::filesystem::create_directories(gpio / "gpio947");  // no files in it
    // Files that take no byte: the writes to them fail.
    WriteFile(gpio / "gpio949/direction", "in\n");
    std::filesystem::create_symlink("/dev/full", gpio / "gpio949/value");
    std::filesystem::create_directories(gpio / "gpio950");
    std::filesystem::create_symlink("/dev/full", gpio / "gpio950/direction");
    WriteFile(gpio / "gpio950/value", "0\n");
    struct Case {
        const char *what;
        u32 pin;
        u32 (*call)(GpioParams_st *);
        u32 code;
    } cases[] = {
        {"value file opened", 40, [](GpioParams_st *p) { return p->GPIO_InitPinValue(p); }, 0},
        {"pin 118", 118, [](GpioParams_st *p) { return p->GPIO_SetGpio(p, 1); }, 1},
        {"null record", 40, [](GpioParams_st *) { return GPIO_SetGpioMode(nullptr, 0); }, 4},
        {"direction not open", 40, [](GpioParams_st *p) { return p->GPIO_SetGpioMode(p, 0); }, 4},
        {"no out", 40, [](GpioParams_st *p) { return p->GPIO_GetGpioVal(p, nullptr); }, 4},
        {"no direction file", 41, [](GpioParams_st *p) { return p->GPIO_SetGpio(p, 1); }, 5},
        {"no value file", 41, [](GpioParams_st *p) { return p->GPIO_InitPinValue(p); }, 6},
        {"value not one digit", 40, [](GpioParams_st *p) { u32 v = 0; return p->GPIO_GetGpio(p, &v); }, 8},
        {"export fails", 42, [](GpioParams_st *p) { return p->GPIO_InitPinMode(p); }, 9},
        {"value not written", 43, [](GpioParams_st *p) { return p->GPIO_SetGpio(p, 1); }, 7},
        {"direction not written, set", 44, [](GpioParams_st *p) { return p->GPIO_SetGpio(p, 1); }, 5},
        {"direction not written, get", 44, [](GpioParams_st *p) { u32 v = 0; return p->GPIO_GetGpio(p, &v); }, 5},
        {"kept direction not written", 44,
         [](GpioParams_st *p) { return p->GPIO_InitPinMode(p) == 0 ? p->GPIO_SetGpioMode(p, GPIO_MODE_HIGH) : 99u; }, 3},
        {"direction refused for a mode past low", 40,
         [](GpioParams_st *p) { return p->GPIO_InitPinMode(p) == 0 ? p->GPIO_SetGpioMode(p, 4) : 99u; }, 4},
    };
    for (const Case &c : cases) {
        GpioParams_st pin{};
        GPIO_InitGpioParams(&pin, c.pin);
        EXPECT_EQ(c.call(&pin), c.code) << c.what;
    }
}

class ExpanderTest : public devtest::ExpanderCard {
protected:
    void SetUp() override
    {
        devtest::ExpanderCard::SetUp();
        SimI2c_ClearJournal();
    }
};

TEST_F(ExpanderTest, ConfiguredOncePerProcess)
{
    nca9555_init();
    for (u32 bus : {0u, 1u}) {
        std::vector<SimI2cJournal_st> j = SimI2c_Journal(bus);
        ASSERT_EQ(j.size(), 2u) << bus;
        EXPECT_EQ(j[0].bytes, (std::vector<u8>{6, 0x40}));
        EXPECT_EQ(j[1].bytes, (std::vector<u8>{7, 0x40}));
    }
    SimI2c_ClearJournal();
    nca9555_init();
    EXPECT_TRUE(SimI2c_Journal(0).empty());
    EXPECT_TRUE(SimI2c_Journal(1).empty());
}

TEST_F(ExpanderTest, OutputsKeptAsWrittenNotReadFromInputs)
{
    nca9555_init();
    SimI2cExpander &e = Expander(1);  // expander 0 sits on bus 1
    e.external[0] = 0x00;             // the input lines (pin 10 = bit 6) read low
    ASSERT_EQ(nca9555_set_value(0, 4, 0), 0u);
    EXPECT_EQ(e.regs[2], 0xFE);
    ASSERT_EQ(nca9555_set_value(0, 5, 0), 0u);
    EXPECT_EQ(e.regs[2], 0xFC) << "bit 6 must stay as written, whatever the input register says";
    ASSERT_EQ(nca9555_set_value(0, 10, 1), 0u);
    EXPECT_EQ(e.regs[2], 0xFC);
    ASSERT_EQ(nca9555_set_value(0, 4, 1), 0u);
    EXPECT_EQ(e.regs[2], 0xFD);
    EXPECT_EQ(nca9555_get_value(0, 4), 1u);
    EXPECT_EQ(nca9555_get_value(0, 5), 0u);
    EXPECT_EQ(nca9555_get_value(0, 10), 0u);  // the input line's own level

    SimI2cExpander &e1 = Expander(0);
    ASSERT_EQ(nca9555_set_value(1, 13, 0), 0u);
    EXPECT_EQ(e1.regs[3], 0xFE);
    EXPECT_EQ(e.regs[3], 0xFF);
    EXPECT_EQ(nca9555_set_value(2, 4, 0), 1u);
}

TEST_F(ExpanderTest, AbsentExpanderFails)
{
    SimI2c_Detach(1, NCA9555_ADDRESS);
    EXPECT_EQ(nca9555_set_value(0, 4, 1), 1u);
    EXPECT_EQ(nca9555_get_value(0, 4), 0u);
}

}  // namespace

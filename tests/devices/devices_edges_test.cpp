// Edges of the device layer the layers above meet: the serial port's queue
// selectors on both sides, a read of the full 140 bytes in the log, the
// temperature sensor's limit set-up result, the MDIO codes, a PHY
// configuration read again, the expander's input bits and its missing bus
// operation, a bus without a device, and the table-parser image setting.
#include "common/deadline.h"
#include "common/platform_select.h"
#include "devices/eeprom.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "devices/gpio.h"
#include "devices/i2c.h"
#include "devices/phy.h"
#include "devices/temp.h"
#include "devices/uart.h"
#include "devices_fixture.h"
#include "sim/serial_sim.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each test gets its own pseudo-terminal: the UART code opens the follower end by its path, while
// the test plays the remote device on the leader end. The base set-up has to come first, since it
// resets the simulated models and starts the log capture that the tests count lines in.
class UartEdges : public devtest::PlatformCard {
protected:
    void SetUp() override
    {
        devtest::PlatformCard::SetUp();
        ASSERT_EQ(SimSerial_OpenPty(&pty_), 0u);
        uart_InitParams(&uart_, pty_.follower.c_str());
        ASSERT_EQ(uart_.uart_Init(&uart_), 0u);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when an assertion in SetUp failed, so a negative
        // descriptor is skipped here. The port's own descriptor is closed before the
        // pseudo-terminal.
        if (uart_.fd >= 0) close(uart_.fd);
        SimSerial_ClosePty(&pty_);
        devtest::PlatformCard::TearDown();
    }
    SimPty_st pty_{};
    UartParams_st uart_{};
};

// 0, 1 and 2 are the Linux values of TCIFLUSH, TCOFLUSH and TCIOFLUSH. The refused values -1 and 3
// lie directly on either side of that range, and the log has to name the value that was refused.
TEST_F(UartEdges, QueueSelectorsZeroToTwoOnly)
{
    for (int queue : {0, 1, 2}) {
        Clear();
        EXPECT_EQ(uart_.uart_Flush(&uart_, queue), 0) << queue;
        EXPECT_EQ(Count("ERROR", "UART", "Param error!"), 0) << queue;
    }
    for (int queue : {-1, 3, 255}) {
        Clear();
        EXPECT_EQ(uart_.uart_Flush(&uart_, queue), -1) << queue;
        EXPECT_EQ(Count("ERROR", "UART", "queue_selector = " + std::to_string(queue)), 1) << queue;
    }
    Clear();
    EXPECT_EQ(uart_Flush(nullptr, 0), -1);
    EXPECT_EQ(Count("ERROR", "UART", "Param error!"), 1);
}

TEST_F(UartEdges, AFullReadIsLoggedWhole)
{
    std::string sent(140, 'x');
    // The letters run from A to Z and start again, so byte 139 is 'J' (139 % 26 = 9). A lost or
    // shifted byte changes the text, which a row of equal characters would hide.
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>('A' + i % 26);
    ASSERT_EQ(write(pty_.leader, sent.data(), sent.size()), 140);
    const auto until = std::chrono::steady_clock::now() + testcommon::Scaled(std::chrono::seconds(2));
    int waiting = 0;
    // Bytes written to the leader need not be readable on the follower at once. The loop waits
    // until all 140 are queued, because a read started earlier could return only part of them; the
    // deadline keeps a failure from hanging the test.
    while (ioctl(uart_.fd, FIONREAD, &waiting) == 0 && waiting < 140 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_EQ(waiting, 140);
    std::vector<u8> buffer(150, 0);
    s32 length = 0;
    Clear();
    ASSERT_EQ(uart_.uart_Read(&uart_, buffer.data(), &length), 0u);
    ASSERT_EQ(length, 140);
    EXPECT_EQ(Count("INFO", "UART", "uart read len 140"), 1);
    EXPECT_EQ(Count("ERROR", "UART", "uart_Lock error"), 0) << "the read took the port's lock";
    int whole = 0;
    // The line must end with the sent text and its closing bracket. A log buffer that cut the text
    // short, or added a byte after the 140th, would fail this match even though the length line
    // counted above is right.
    for (const auto &l : testlog::Lines())
        whole += l.module == "UART" && l.text.starts_with("[uart_Read:") && l.text.ends_with("] [" + sent + "]") ? 1 : 0;
    EXPECT_EQ(whole, 1) << "the text between brackets, all 140 bytes and nothing after";
}

class TempEdges : public devtest::PlatformCard {};

// The set-up must report a failed write instead of hiding it: 0 while the sensor answers on the
// bus, 1 once it has been detached.
TEST_F(TempEdges, LimitSetUpSaysWhetherItWasWritten)
{
    I2cParams_st *sensor = ADT7410_InitParams();
    ASSERT_EQ(ADT7410_OpenBus(sensor), 0u);
    auto model = std::static_pointer_cast<SimI2cTempSensor>(SimI2c_Device(1, ADT7410_ADDRESS));
    ASSERT_NE(model, nullptr);
    // The four registers start at 0x5A, a value the set-up does not leave in any of them. The
    // zeros expected in registers 5 and 7 therefore prove that they were written.
    for (u8 r : {4, 5, 6, 7}) model->regs[r] = 0x5A;
    EXPECT_EQ(ADT7410_Init(sensor), 0u);
    EXPECT_EQ(model->regs[4], 0x28);
    EXPECT_EQ(model->regs[5], 0x00);
    EXPECT_EQ(model->regs[6], 0x85);
    EXPECT_EQ(model->regs[7], 0x00);
    SimI2c_Detach(1, ADT7410_ADDRESS);
    EXPECT_EQ(ADT7410_Init(sensor), 1u);
    ADT7410_CloseBus(sensor);
}

// phy_ points to a record obtained from the device layer, not to one the fixture owns. The chip
// kind a test leads it to is therefore set back to PHY_KIND_NONE before the card is taken down.
class PhyEdges : public devtest::PlatformCard {
protected:
    void SetUp() override
    {
        devtest::PlatformCard::SetUp();
        phy_ = Phy_GetPhyParams();
        ASSERT_EQ(phy_->Phy_Map(phy_), 0u);
    }
    void TearDown() override
    {
        phy_->chipKind = PHY_KIND_NONE;
        devtest::PlatformCard::TearDown();
    }
    void Config(const std::string &json) { devtest::WriteFile(root_ / "ombrix_app/app/phyconfig.json", json); }
    PhyParams_st *phy_ = nullptr;
};

// A busy link gives 1004 for writes and reads alike, and a null record gives 1. A link that stays
// stuck must give some other non-zero code, whose exact value the test leaves open, so that
// callers can tell the three failures apart.
TEST_F(PhyEdges, MdioCodesAsTheLinkSeesThem)
{
    SimPhy_SetBusy(0, true);
    u32 out = 0;
    EXPECT_EQ(XEmacPs_PhyWrite(phy_, 0, 4, 1), 1004u);
    SimPhy_SetBusy(0, true);
    EXPECT_EQ(XEmacPs_PhyRead(phy_, 0, 2, &out), 1004u);
    SimPhy_SetBusy(SIM_PHY_STUCK);
    const u32 stuck = XEmacPs_PhyWrite(phy_, 0, 4, 1);
    EXPECT_NE(stuck, 0u);
    EXPECT_NE(stuck, 1u);
    EXPECT_NE(stuck, 1004u);
    // The stuck state is ended here, so that the result of the null call below cannot come from
    // the link.
    SimPhy_SetBusy(0);
    Clear();
    EXPECT_EQ(Phy_Read(nullptr, 0, 2, &out), 1u);
    EXPECT_EQ(Count("ERROR", "INIT", "Params Error: pstPhyParams"), 1);
}

TEST_F(PhyEdges, AConfigurationReadAgainReplacesTheEntries)
{
    SimPhy_SetId(0x01410DD1);
    Config(R"({"PhyConfig": {"88E1510": [{"phyAddr": 0, "addr": 16, "mask": "0000", "value": "0001"},
                                         {"phyAddr": 0, "addr": 17, "mask": "0000", "value": "0002"}]}})");
    // Phy_init reports success with 1, whereas Phy_ReadPhyConfig below reports it with 0.
    ASSERT_EQ(phy_->Phy_init(phy_), 1u);
    EXPECT_EQ(phy_->entryCount, 2);
    Config(R"({"PhyConfig": {"88E1510": []}})");
    // The count has to fall from 2 to 0. A reader that appended to the list, or returned early on
    // an empty one, would leave the two old entries in place.
    EXPECT_EQ(Phy_ReadPhyConfig(phy_), 0u);
    EXPECT_EQ(phy_->entryCount, 0);
    // A file read whole that holds no list for this chip leaves no entry of
    // the earlier one.
    for (const char *text : {R"({"Other": {}})", R"({"PhyConfig": {"YT8521": []}})", R"({"PhyConfig": []})"}) {
        SCOPED_TRACE(text);
        // Each round first loads one entry and checks that it is there. The final 0 then shows
        // that this text emptied the list, and not that the list was still empty from the round
        // before.
        Config(R"({"PhyConfig": {"88E1510": [{"phyAddr": 0, "addr": 16, "mask": "0000", "value": "0001"}]}})");
        ASSERT_EQ(Phy_ReadPhyConfig(phy_), 0u);
        ASSERT_EQ(phy_->entryCount, 1);
        Config(text);
        EXPECT_EQ(Phy_ReadPhyConfig(phy_), 0u);
        EXPECT_EQ(phy_->entryCount, 0);
    }
}

// Mask and value are hexadecimal in either case.
TEST_F(PhyEdges, HexDigitsOfEitherCase)
{
    for (const char *value : {"00af", "00AF"}) {
        SCOPED_TRACE(value);
        SimPhy_SetId(0x01410DD1);
        // The register goes back to 0 in both rounds, so the 0x00AF read at the end of the second
        // cannot be left over from the first.
        SimPhy_SetReg(0, 17, 0x0000);
        Config(std::string(R"({"PhyConfig": {"88E1510": [{"phyAddr": 0, "addr": 17, "mask": "0000", "value": ")") +
               value + R"("}]}})");
        ASSERT_EQ(phy_->Phy_init(phy_), 1u);
        EXPECT_EQ(SimPhy_Reg(0, 17), 0x00AF);
    }
}

using ExpanderEdges = devtest::ExpanderCard;

// The input pins (10 and 19 on each expander, bit 6 of either port) read the
// level of their own line, whatever the other lines say.
TEST_F(ExpanderEdges, InputPinsReadTheirOwnLine)
{
    nca9555_init();
    for (u8 expander : {0, 1}) {
        // Expander numbers and bus numbers run in opposite order: expander 0 sits on bus 1 and
        // expander 1 on bus 0.
        SimI2cExpander &e = Expander(1u - expander);
        for (u8 port : {0, 1}) {
            const u8 pin = port == 0 ? 10 : 19;
            SCOPED_TRACE(testing::Message() << "expander " << int(expander) << " pin " << int(pin));
            // Both pins map to bit 6 (10 - 4 and 19 - 13). 0x40 raises that line alone and 0xBF
            // raises all the others, so code that tests the wrong bit, or the whole port for
            // non-zero, fails one of the two checks.
            e.external[port] = 0x40;
            EXPECT_EQ(nca9555_get_value(expander, pin), 1u);
            e.external[port] = 0xBF;
            EXPECT_EQ(nca9555_get_value(expander, pin), 0u);
        }
    }
}

// Every output pin reads back the level written to it.
TEST_F(ExpanderEdges, EveryOutputPinReadsBackItsLevel)
{
    nca9555_init();
    for (u8 expander : {0, 1}) {
        // Pins 10 and 19 are left out because they are inputs, and 12 because it has no bit.
        // Checking both levels rules out a read that returns a constant.
        for (u8 pin : {4, 5, 6, 7, 8, 9, 11, 13, 14, 15, 16, 17, 18, 20}) {
            SCOPED_TRACE(testing::Message() << "expander " << int(expander) << " pin " << int(pin));
            ASSERT_EQ(nca9555_set_value(expander, pin, 1), 0u);
            EXPECT_EQ(nca9555_get_value(expander, pin), 1u);
            ASSERT_EQ(nca9555_set_value(expander, pin, 0), 0u);
            EXPECT_EQ(nca9555_get_value(expander, pin), 0u);
        }
    }
}

// Port 0 holds pins 4-11 (bit = pin - 4), port 1 pins 13-20 (bit = pin - 13);
// a pin next to them has no bit: its write leaves the port as it was and it
// reads 0 whatever its port's lines say.
TEST_F(ExpanderEdges, PinsOnBothSidesOfEachPort)
{
    nca9555_init();
    SimI2cExpander &e = Expander(1);
    // All input lines are held high, so a pin without a bit that reads 0 further down cannot owe
    // it to a low line.
    e.external[0] = e.external[1] = 0xFF;
    // The cases build on each other, as the registers are not reset between them. Pin 4 clears bit
    // 0 of port 0 (0xFF to 0xFE), pin 11 clears bit 7 (0x7E), and pins 13 and 20 do the same to
    // port 1. A reordered or added case changes the values expected after it.
    struct Case {
        u8 pin;
        u8 reg2, reg3;  // output registers after writing the pin low
    } cases[] = {{4, 0xFE, 0xFF}, {11, 0x7E, 0xFF}, {12, 0x7E, 0xFF}, {13, 0x7E, 0xFE},
                 {20, 0x7E, 0x7E}, {21, 0x7E, 0x7E}, {3, 0x7E, 0x7E}, {255, 0x7E, 0x7E}};
    for (const Case &c : cases) {
        // The write returns 0 for pins 3, 12, 21 and 255 as well, so only the registers show that
        // nothing was changed.
        ASSERT_EQ(nca9555_set_value(0, c.pin, 0), 0u) << int(c.pin);
        EXPECT_EQ(e.regs[2], c.reg2) << int(c.pin);
        EXPECT_EQ(e.regs[3], c.reg3) << int(c.pin);
    }
    // Raising the four edge pins undoes exactly the bits cleared above, which brings both
    // registers back to 0xFF.
    for (u8 pin : {4, 11, 13, 20}) {
        ASSERT_EQ(nca9555_set_value(0, pin, 1), 0u);
        EXPECT_EQ(nca9555_get_value(0, pin), 1u) << int(pin);
    }
    EXPECT_EQ(e.regs[2], 0xFF);
    EXPECT_EQ(e.regs[3], 0xFF);
    for (u8 pin : {3, 12, 21, 255}) EXPECT_EQ(nca9555_get_value(0, pin), 0u) << int(pin) << ": every line reads high";
    EXPECT_EQ(nca9555_get_value(2, 4), 0u) << "no third expander";
}

TEST_F(ExpanderEdges, AMissingWriteOperationIsRefused)
{
    nca9555_init();
    I2cParams_st *bus = i2c_GetParamsbyPort(1);
    // The operation is taken out of the bus record that expander 0 uses, so it has to be put back.
    // The last write then shows that the refusal had no lasting effect.
    const auto saved = bus->i2c_write_register;
    bus->i2c_write_register = nullptr;
    Clear();
    EXPECT_EQ(nca9555_set_value(0, 4, 1), 1u);
    EXPECT_EQ(Count("ERROR", "SYS", "i2c_write_register is not init"), 1);
    bus->i2c_write_register = saved;
    EXPECT_EQ(nca9555_set_value(0, 4, 1), 0u);
}

class BusEdges : public devtest::PlatformCard {};

// A window mapped shorter than the register numbers: a register past its
// end is refused and nothing is written.
TEST_F(BusEdges, ARegisterPastAShortWindowIsRefused)
{
    // The vector holds 100 registers plus four spare words. The spare words keep the check of
    // register 100 inside the vector, and would show a write that ran past the window.
    std::vector<u32> words(100 * FPGA_REG_STRIDE / 4 + 4, 0);
    RegParams_st rec{};
    rec.base = words.data();
    rec.lock = PTHREAD_MUTEX_INITIALIZER;
    rec.mapped = 1;
    rec.length = 100 * FPGA_REG_STRIDE;
    rec.REG_Lock_Init = REG_Lock_Init;
    rec.REG_Lock = REG_Lock;
    rec.REG_UnLock = REG_UnLock;
    // Register 99 is the last one that fits: it starts one stride before the end of the window,
    // while register 100 starts exactly at the end.
    EXPECT_EQ(REG_Write(&rec, 99, 7), 0u);
    EXPECT_EQ(words[99 * FPGA_REG_STRIDE / 4], 7u);
    EXPECT_NE(REG_Write(&rec, 100, 9), 0u);
    EXPECT_EQ(words[100 * FPGA_REG_STRIDE / 4], 0u);
    // The marker shows that a refused read leaves the caller's variable alone.
    u32 v = 0x55;
    EXPECT_NE(REG_Read(&rec, 100, &v), 0u);
    EXPECT_EQ(v, 0x55u);
}

TEST_F(BusEdges, ABusWithoutADeviceDoesNotOpen)
{
    I2cParams_st *bus = i2c_InitParams(0);
    const char *device = bus->device;
    // The device name is removed from the bus record itself and restored afterwards. The checks in
    // between are EXPECTs, which do not leave the test, so the restore is reached even when one
    // fails.
    bus->device = nullptr;
    Clear();
    EXPECT_EQ(bus->i2c_OpenBus(bus), -1);
    EXPECT_EQ(Count("ERROR", "IIC", "dev_name = "), 1);
    bus->device = device;
    EXPECT_EQ(bus->i2c_OpenBus(nullptr), -1);
}

class EepromEdges : public devtest::PlatformCard {};

// A driver file shorter than the read ends the read at its end.
TEST_F(EepromEdges, AReadStopsAtTheEndOfAShortFile)
{
    const std::filesystem::path file = Path_Resolve(EEPROM_FILE_PATH);
    // The default profile names no EEPROM, so the test creates the driver file and its folders
    // itself.
    std::filesystem::create_directories(file.parent_path());
    devtest::WriteFile(file, std::string("\x11\x22\x33", 3));
    // The 0xEE filling marks what the read did not touch: three bytes arrive, byte 3 keeps the
    // filling, and the call still returns 0 although fewer bytes came than were asked for.
    std::vector<u8> buffer(EEPROM_SIZE, 0xEE);
    EXPECT_EQ(EEPROM_Read(buffer.data(), EEPROM_SIZE), 0u);
    EXPECT_EQ(buffer[0], 0x11);
    EXPECT_EQ(buffer[2], 0x33);
    EXPECT_EQ(buffer[3], 0xEE);
}

// On the card the table-parser image is chosen by RECEIVER_TABLE_PARSER=1.
TEST(FpgaImage, TheTableParserImageIsChosenByOneOnly)
{
    testcommon::SelectPlatform("");
    const char *was = std::getenv("RECEIVER_TABLE_PARSER");
    // The value is copied because setenv may invalidate the pointer getenv returned. Whether the
    // variable existed is kept separately in was, so that an unset variable ends up unset again
    // and not empty.
    const std::string saved = was != nullptr ? was : "";
    const struct {
        const char *value;
        bool chosen;
    } cases[] = {{"1", true}, {"0", false}, {"2", false}, {"11", false}, {"", false}, {nullptr, false}};
    // "11" rules out a comparison of the first character only, and "2" a test for any non-zero
    // number.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        if (c.value != nullptr) ::setenv("RECEIVER_TABLE_PARSER", c.value, 1);
        else ::unsetenv("RECEIVER_TABLE_PARSER");
        EXPECT_EQ(FPGA_HasTableParserImage(), c.chosen);
    }
    if (was != nullptr) ::setenv("RECEIVER_TABLE_PARSER", saved.c_str(), 1);
    else ::unsetenv("RECEIVER_TABLE_PARSER");
}

}  // namespace

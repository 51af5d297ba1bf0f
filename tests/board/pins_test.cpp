// The board's own pins: version straps, LNB supply, the RF attenuator and
// its presence.
#include "board/pins.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "board/resource.h"
#include "board/status.h"
#include "common/file_watch.h"
#include "core/platform.h"
#include "board/card_switch.h"
#include "devices/devices_fixture.h"
#include "devices/eeprom.h"
#include "devices/fpga_reg.h"
#include "sim/gpio_sim.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class PinsTest : public devtest::PlatformCard {
protected:
    std::string Profile() const override
    {
        return R"({"card": {"slot": 5, "board_value": 3, "port_count": 4}, "eeprom": "00 01 02 03"})";
    }

    void SetUp() override
    {
        devtest::PlatformCard::SetUp();
        FPGA_REG_Map();
        Status_SetSlotID(5);
        Resource_Reset();
        Detect();
        PIN_ResetState();
    }

    void TearDown() override
    {
        PIN_ResetState();
        Resource_Reset();
        Tuner_ResetTypeState();
        devtest::PlatformCard::TearDown();
    }

    void UseCard(u32 boardValue) { devtest::UseBoardValue(root_, boardValue); }

    static void Detect() { devtest::DetectCardType(); }
};

TEST_F(PinsTest, VersionPinsAndLnbSupply)
{
    for (u32 version = 0; version < 8; ++version) {
        SimGpio_SetExternal(24, version & 1);
        SimGpio_SetExternal(25, (version >> 1) & 1);
        SimGpio_SetExternal(26, (version >> 2) & 1);
        EXPECT_EQ(PIN_GetHWVerSion(), version);
    }

    const struct {
        u8 input;
        u32 mode;
        u32 enablePin, selectPin, enable, select;
    } lnb[] = {
        {0, 1, 37, 50, 1, 1}, {0, 2, 37, 50, 1, 0},
        {0, 0, 37, 50, 0, 0}, {1, 1, 49, 33, 1, 1},
        {1, 7, 49, 33, 1, 1},  // other modes change nothing
        {1, 2, 49, 33, 1, 0},
    };
    for (const auto &l : lnb) {
        PIN_SetLNBVoltage(l.input, l.mode);
        EXPECT_EQ(SimGpio_Level(l.enablePin), l.enable) << int(l.input) << "/" << l.mode;
        EXPECT_EQ(SimGpio_Level(l.selectPin), l.select) << int(l.input) << "/" << l.mode;
    }
}

// Five attenuator pins, bits 0 to 4 on pins 28, 37, 34, 20 and 36; at most 31 dB.
TEST_F(PinsTest, AttenuatorPinsAndItsLimit)
{
    EXPECT_EQ(GetAttenuatorLevel(), 31u);
    const struct {
        s32 asked;
        u32 level;
        std::array<u32, 5> pins;  // 28, 37, 34, 20, 36
    } steps[] = {
        {40, 31, {1, 1, 1, 1, 1}}, {30, 30, {0, 1, 1, 1, 1}}, {21, 21, {1, 0, 1, 0, 1}},
        {32, 31, {1, 1, 1, 1, 1}}, {16, 16, {0, 0, 0, 0, 1}}, {15, 15, {1, 1, 1, 1, 0}},
        {0, 0, {0, 0, 0, 0, 0}},   {31, 31, {1, 1, 1, 1, 1}},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.asked);
        ASSERT_EQ(PIN_SetAttenuator(s.asked), 0u);
        EXPECT_EQ(GetAttenuatorLevel(), s.level);
        const std::array<u32, 5> pins = {SimGpio_Level(28), SimGpio_Level(37), SimGpio_Level(34), SimGpio_Level(20),
                                         SimGpio_Level(36)};
        EXPECT_EQ(pins, s.pins);
    }
}

// The line logged for each level names it and its bits from 4 down to 0; the
// same level asked again sets no pin and says it skipped.
TEST_F(PinsTest, AttenuatorLineShowsEveryBitAndARepeatIsSkipped)
{
    log_SetLevel("DEBUG", 1);
    const struct {
        s32 asked;
        const char *line;
    } steps[] = {
        {40, "Attenuation:31 ,GPIO:11111"}, {10, "Attenuation:10 ,GPIO:01010"},
        {21, "Attenuation:21 ,GPIO:10101"}, {27, "Attenuation:27 ,GPIO:11011"},
        {4, "Attenuation:4 ,GPIO:00100"},   {16, "Attenuation:16 ,GPIO:10000"},
        {15, "Attenuation:15 ,GPIO:01111"}, {0, "Attenuation:0 ,GPIO:00000"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.asked);
        Clear();
        ASSERT_EQ(PIN_SetAttenuator(s.asked), 0u);
        EXPECT_EQ(Count("DEBUG", "GPIO", s.line), 1);
        EXPECT_EQ(Count("DEBUG", "GPIO", "Attenuation:"), 1);
        EXPECT_EQ(Count("DEBUG", "GPIO", "(GPIO)Avoid RFlevel jumping"), 0);
    }

    SimGpio_ClearHistory();
    Clear();
    ASSERT_EQ(PIN_SetAttenuator(0), 0u);
    EXPECT_EQ(Count("DEBUG", "GPIO", "(GPIO)Avoid RFlevel jumping"), 1);
    EXPECT_EQ(Count("DEBUG", "GPIO", "Attenuation:"), 0);
    for (u32 pin : {28u, 37u, 34u, 20u, 36u}) {
        EXPECT_TRUE(SimGpio_History(pin).empty()) << pin;
    }
}

TEST_F(PinsTest, AttenuatorPresenceIsReadOnceAtDetectionAndStatusReadsLeaveTheEepromAlone)
{
    const std::string eeprom = Path_Resolve(EEPROM_FILE_PATH);
    testcommon::FileOpenCounter opens(eeprom);
    ASSERT_TRUE(opens.Watching());
    Detect();  // the start-up detection of the card
    EXPECT_EQ(opens.Take(), 1) << "the detection reads the EEPROM once";
    EXPECT_EQ(SimGpio_Level(19), 1u) << "and protects it";

    // What the status, web and SNMP paths ask, many times over.
    SimGpio_ClearHistory();
    for (s32 i = 0; i < 200; ++i) {
        ASSERT_EQ(IsSupportAttenuator(), 1u);
        ASSERT_EQ(PIN_SetAttenuator(i % 32), 0u);
    }
    EXPECT_EQ(opens.Take(), 0) << "no EEPROM transfer for the attenuator";
    EXPECT_TRUE(SimGpio_History(19).empty());

    // The identity commands still read and write the EEPROM itself; the
    // protection is released for the write alone.
    EEPROMInfo_st info{};
    ASSERT_EQ(EEPROM_GetHardAuthorization(&info), 0u);
    EXPECT_EQ(opens.Take(), 1);
    std::memcpy(info.SerialNum, "SN42", 4);
    ASSERT_EQ(EEPROM_SetHardAuthorization(&info), 0u);
    EXPECT_EQ(opens.Take(), 1);
    EXPECT_EQ(SimGpio_History(19), (std::vector<u8>{0, 1}));
    EEPROMInfo_st back{};
    ASSERT_EQ(EEPROM_GetHardAuthorization(&back), 0u);
    EXPECT_EQ(std::string(back.SerialNum, 4), "SN42");
    opens.Take();

    // A fact of the board: an EEPROM that stops answering later changes
    // nothing until the next start.
    std::filesystem::remove(eeprom);
    EXPECT_EQ(IsSupportAttenuator(), 1u);
    Detect();
    EXPECT_EQ(IsSupportAttenuator(), 0u) << "a board without the EEPROM has no attenuator";
    EXPECT_EQ(PIN_SetAttenuator(3), 1u);

    // CAM and ABS-S cards have none whatever the EEPROM says.
    UseCard(6);
    EXPECT_EQ(IsSupportAttenuator(), 0u);
    UseCard(3);
    EXPECT_EQ(IsSupportAttenuator(), 1u);
}

}  // namespace

// RF level, compensation, spike filter and the attenuator regulator on a
// simulated card, with the chip reads replaced by a double whose level falls
// by the attenuation the simulated attenuator pins carry.
#include "board/cardtype.h"
#include "board/param.h"
#include "board/card_switch.h"
#include "devices/devices_fixture.h"
#include "devices/fpga_reg.h"
#include "board/pins.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"
#include "tuner/rflevel.h"

#include <array>
#include <string>
#include <vector>

namespace {

// The chip double: per port the level at the antenna (dBm) or a failed read.
struct ChipDouble {
    std::array<s32, RFLEVEL_PORTS> antenna{};
    std::array<bool, RFLEVEL_PORTS> fails{};
    std::array<u32, RFLEVEL_PORTS> lockFrequency{};
    u32 bypassOpen = 0;   // repeaters left open
    u32 r850Frequency = 0;
    u8 r850Mode = 0;
};
ChipDouble g_chip;

u32 PinAttenuation()
{
    const u32 pins[] = {PIN_ATTEN_BIT0, PIN_ATTEN_BIT1, PIN_ATTEN_BIT2, PIN_ATTEN_BIT3, PIN_ATTEN_BIT4};
    u32 value = 0;
    for (u32 bit = 0; bit < 5; ++bit) {
        value |= SimGpio_Level(pins[bit]) << bit;
    }
    return value;
}

u32 BypassOn(u8) { ++g_chip.bypassOpen; return 0; }
u32 BypassOff(u8) { --g_chip.bypassOpen; return 0; }

u32 MxlPower(u8 port, u8 address, s16 *power)
{
    if (address != RFLEVEL_MXL608_ADDRESS || g_chip.fails[port] || g_chip.bypassOpen != 1) {
        return 1;
    }
    *power = static_cast<s16>((g_chip.antenna[port] - static_cast<s32>(PinAttenuation())) * 100);
    return 0;
}

s32 R850Rssi(u8 port, u32 frequency, u8 mode, s32 *dBm)
{
    g_chip.r850Frequency = frequency;
    g_chip.r850Mode = mode;
    if (g_chip.fails[port]) {
        return -1;
    }
    *dBm = g_chip.antenna[port];
    return 0;
}

u32 LockFrequency(u8) { return 474; }
u8 TunerMode(u8) { return 1; }

u32 LockParam(u8 port, u32 *kHz)
{
    if (g_chip.lockFrequency[port] == 0) {
        return 1;
    }
    *kHz = g_chip.lockFrequency[port];
    return 0;
}

constexpr TunerRfChipOps_st DOUBLE_OPS = {
    R850Rssi, LockFrequency, TunerMode, R850Rssi, LockFrequency, BypassOn,
    BypassOff, BypassOn,     BypassOff, MxlPower, LockParam,
};

class RfLevelTest : public devtest::SimCard {
protected:
    std::string Profile() const override
    {
        // A DVB-T/T2 card with an identity EEPROM: it has the attenuator.
        return R"({"card": {"slot": 5, "board_value": 3, "port_count": 4}, "eeprom": "00 01 02 03"})";
    }

    void SetUp() override
    {
        devtest::SimCard::SetUp();
        FPGA_REG_Map();
        g_chip = ChipDouble{};
        // 500 MHz lies in no band of the DVB-T/T2 table: -2 dB.
        g_chip.lockFrequency.fill(500000);
        Detect();
        PIN_ResetState();
        Tuner_ResetRfLevelState();
        Tuner_SetRfChipOps(&DOUBLE_OPS);
    }

    void TearDown() override
    {
        Tuner_SetRfChipOps(nullptr);
        Tuner_ResetRfLevelState();
        PIN_ResetState();
        Tuner_ResetTypeState();
        devtest::SimCard::TearDown();
    }

    // Switches the simulated card to another board value and detects it.
    void UseCard(u32 boardValue, bool eeprom) { devtest::UseBoardValue(root_, boardValue, eeprom); }

    static void Detect() { devtest::DetectCardType(); }

    // The level the regulator works on is the measured level plus the
    // compensation (-2 dB at 500 MHz on this card).
    static void Antenna(u8 port, s32 effectiveAtZeroAtten) { g_chip.antenna[port] = effectiveAtZeroAtten + 2; }
    static void FailAll(bool fail) { g_chip.fails.fill(fail); }
};

TEST_F(RfLevelTest, RegulatorDrivesTheAttenuatorPinsTowardTheTarget)
{
    struct Case {
        const char *what;
        s32 antenna;  // effective level at attenuation 0
        s32 start;
        std::vector<u32> after;  // attenuation after each second
    } cases[] = {
        {"-20 dBm at 20 dB: two seconds, then 20 + 13 held to 31", 0, 20, {20, 31, 31, 31}},
        {"-60 dBm at 5 dB: 5 - 27 held to 0", -55, 5, {5, 0, 0, 0}},
        {"-23 dBm at 10 dB: the whole error at once, then in the band", -13, 10, {10, 20, 20, 20, 20}},
        {"-30 dBm: error +3 is in the dead band", -20, 10, {10, 10, 10}},
        {"-36 dBm: error -3 is in the dead band", -26, 10, {10, 10, 10}},
        {"-29 dBm: error +4 is past it", -19, 10, {10, 14, 14, 14}},
        {"-37 dBm: error -4 is past it", -27, 10, {10, 6, 6, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Tuner_ResetRfLevelState();
        FailAll(true);
        Antenna(0, c.antenna);
        g_chip.fails[0] = false;
        ASSERT_EQ(PIN_SetAttenuator(c.start), 0u);
        ASSERT_EQ(PinAttenuation(), static_cast<u32>(c.start));
        for (size_t second = 0; second < c.after.size(); ++second) {
            Tuner_RFlevelAdaptiveCycle();
            EXPECT_EQ(GetAttenuatorLevel(), c.after[second]) << "second " << second + 1;
            EXPECT_EQ(PinAttenuation(), c.after[second]) << "second " << second + 1;
        }
        EXPECT_EQ(g_chip.bypassOpen, 0u);
    }
}

// The regulator's lines give the level in dBuV as well: dBm + 108.
TEST_F(RfLevelTest, RegulatorLinesCarryTheLevelInDbuv)
{
    log_SetLevel("DEBUG", 1);
    FailAll(true);
    Antenna(0, -19);
    g_chip.fails[0] = false;
    ASSERT_EQ(PIN_SetAttenuator(10), 0u);
    Clear();
    Tuner_RFlevelAdaptiveCycle();
    EXPECT_EQ(Count("DEBUG", "TUNER",
                    "AUTO raw Ch[0] rssi:-27 dBm(81 dBuV), gain:-2, compensated:-29 dBm, filtered:-29 dBm(79 dBuV)"),
              1);
    EXPECT_EQ(Count("DEBUG", "TUNER", "Effective:-29 dBm(79 dBuV), Error:4, confirm 1/2, Atten:10"), 1);
    Tuner_RFlevelAdaptiveCycle();
    EXPECT_EQ(Count("DEBUG", "TUNER", "Target:-33 dBm, Error:4, Atten:10->14 (confirmed)"), 1);
    // The median of -29, -29 and -33 is still -29; a second -33 ends it.
    Tuner_RFlevelAdaptiveCycle();
    EXPECT_EQ(Count("DEBUG", "TUNER", "Effective:-29 dBm(79 dBuV), Error:4, confirm 1/2, Atten:14"), 1);
    Tuner_RFlevelAdaptiveCycle();
    EXPECT_EQ(Count("DEBUG", "TUNER", "Effective:-33 dBm(75 dBuV), in deadband, Atten:14"), 1);
}

TEST_F(RfLevelTest, OnlyTwoSecondsOnTheSameSideWithAReadingCorrect)
{
    PIN_SetAttenuator(10);
    // Port 0 reads -29 (error +4) and port 1 -37 (error -4) on alternate
    // seconds, the other port failing: the sign changes every second.
    Antenna(0, -19);
    Antenna(1, -27);
    FailAll(true);
    for (int second = 0; second < 6; ++second) {
        g_chip.fails[0] = second % 2 != 0;
        g_chip.fails[1] = second % 2 == 0;
        Tuner_RFlevelAdaptiveCycle();
        EXPECT_EQ(GetAttenuatorLevel(), 10u) << second;
    }

    // A second without any reading restarts the confirmation.
    Tuner_ResetRfLevelState();
    FailAll(true);
    Antenna(0, 0);
    PIN_SetAttenuator(20);
    g_chip.fails[0] = false;
    Tuner_RFlevelAdaptiveCycle();
    FailAll(true);
    Tuner_RFlevelAdaptiveCycle();
    g_chip.fails[0] = false;
    Tuner_RFlevelAdaptiveCycle();
    EXPECT_EQ(GetAttenuatorLevel(), 20u);
    Tuner_RFlevelAdaptiveCycle();
    EXPECT_EQ(GetAttenuatorLevel(), 31u);
}

TEST_F(RfLevelTest, FailedReadsAreSkippedNotTakenAsZeroDbm)
{
    PIN_SetAttenuator(10);
    FailAll(true);
    for (int second = 0; second < 3; ++second) {
        Tuner_RFlevelAdaptiveCycle();
    }
    EXPECT_EQ(GetAttenuatorLevel(), 10u);
    EXPECT_EQ(Count("DEBUG", "TUNER", "AUTO raw Ch[3] GetSignalStrength fail"), 3);

    // Without drivers every read fails as well.
    Tuner_SetRfChipOps(nullptr);
    for (int second = 0; second < 3; ++second) {
        Tuner_RFlevelAdaptiveCycle();
    }
    EXPECT_EQ(GetAttenuatorLevel(), 10u);
    EXPECT_EQ(PinAttenuation(), 10u);
}

TEST_F(RfLevelTest, ManualLevelIsHeldToTheAttenuatorRange)
{
    const struct {
        s32 level;
        u32 attenuation;
    } cases[] = {{5, 10}, {15, 0}, {20, 0}, {-16, 31}, {-40, 31}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        Tuner_SetLevelControlFlag(1, c.level);
        EXPECT_EQ(GetAttenuatorLevel(), c.attenuation);
        EXPECT_EQ(PinAttenuation(), c.attenuation);
        EXPECT_EQ(Tuner_GetRFlevelControl(), 15 - static_cast<s32>(c.attenuation));
    }
    EXPECT_EQ(Tuner_GetLevelControlFlag(), 1u);

    // Manual mode reports one port a second and regulates nothing.
    Tuner_SetLevelControlFlag(1, 5);
    Antenna(0, 0);
    Antenna(1, 0);
    Clear();
    for (int second = 0; second < 5; ++second) {
        Tuner_RFlevelAdaptiveCycle();
    }
    EXPECT_EQ(GetAttenuatorLevel(), 10u);
    EXPECT_EQ(Count("DEBUG", "TUNER", "MANUAL==>OutputRFleve[0]: -10 dBm, Attenuation :10"), 2);
    EXPECT_EQ(Count("DEBUG", "TUNER", "MANUAL==>OutputRFleve[3]"), 1);

    Tuner_SetLevelControlFlag(0, 99);
    EXPECT_EQ(GetAttenuatorLevel(), 10u);  // automatic again, nothing applied
}

TEST_F(RfLevelTest, AttenuatorPinsOnlyOnCardsThatHaveTheAttenuator)
{
    EXPECT_EQ(PIN_SetAttenuator(40), 0u);
    EXPECT_EQ(GetAttenuatorLevel(), 31u);
    EXPECT_EQ(PinAttenuation(), 31u);
    Clear();
    EXPECT_EQ(PIN_SetAttenuator(31), 0u);
    EXPECT_EQ(Count("DEBUG", "GPIO", "(GPIO)Avoid RFlevel jumping"), 1);

    // Pin 37 is the LNB enable of input 0 on the ABS-S card; no EEPROM, no
    // attenuator either.
    for (const auto &card : {std::pair<u32, bool>{6, true}, std::pair<u32, bool>{3, false}}) {
        SCOPED_TRACE(card.first);
        UseCard(card.first, card.second);
        PIN_ResetState();
        SimGpio_ClearHistory();
        EXPECT_EQ(IsSupportAttenuator(), 0u);
        EXPECT_EQ(PIN_SetAttenuator(2), 1u);
        Tuner_AttenuatorLevelInit();
        Tuner_SetLevelControlFlag(1, 0);
        EXPECT_TRUE(SimGpio_History(PIN_ATTEN_BIT1).empty());
        EXPECT_TRUE(SimGpio_History(PIN_ATTEN_BIT0).empty());
    }
}

TEST_F(RfLevelTest, SpikeFilterRejectsOneStepAndConfirmsARepeat)
{
    s32 out = 0;
    EXPECT_EQ(Tuner_FilterPortRfLevel(2, -40, &out), 1u);
    EXPECT_EQ(out, -40);
    EXPECT_EQ(Tuner_FilterPortRfLevel(2, -38, &out), 1u);
    EXPECT_EQ(out, -38);  // median of two: the larger
    EXPECT_EQ(Tuner_FilterPortRfLevel(2, -39, &out), 1u);
    EXPECT_EQ(out, -39);
    // A 6 dB jump is rejected: the previous median stands.
    EXPECT_EQ(Tuner_FilterPortRfLevel(2, -33, &out), 1u);
    EXPECT_EQ(out, -39);
    // Within 3 dB of the rejected value: confirmed, history refilled.
    EXPECT_EQ(Tuner_FilterPortRfLevel(2, -31, &out), 1u);
    EXPECT_EQ(out, -31);
    EXPECT_EQ(Tuner_FilterPortRfLevel(2, -33, &out), 1u);
    EXPECT_EQ(out, -31);  // {-31, -31, -33}
    // A jump away from a pending value that is not repeated closely stays out.
    EXPECT_EQ(Tuner_FilterPortRfLevel(2, -50, &out), 1u);
    EXPECT_EQ(Tuner_FilterPortRfLevel(2, -20, &out), 1u);
    EXPECT_EQ(out, -31);

    EXPECT_EQ(Tuner_FilterPortRfLevel(8, -40, &out), 0u);
    EXPECT_EQ(Tuner_FilterPortRfLevel(0, -40, nullptr), 0u);

    const struct {
        std::vector<s32> history;
        u8 count;
        s32 median;
    } medians[] = {{{}, 0, 0}, {{-7}, 1, -7}, {{-9, -3}, 2, -3}, {{-1, -9, -5}, 3, -5}, {{-1, -9, -5}, 7, -5}};
    for (const auto &m : medians) {
        EXPECT_EQ(Tuner_MedianRfLevel(m.history.data(), m.count), m.median);
    }
}

TEST_F(RfLevelTest, CompensationTablesAtTheirEdges)
{
    const struct {
        u32 type;
        u32 kHz;
        s32 db;
    } cases[] = {
        // Each band edge of each table, and one kHz either side.
        {TUNER_TYPE_DVBC, 59999, 0}, {TUNER_TYPE_DVBC, 60000, -8}, {TUNER_TYPE_DVBC, 60001, -8},
        {TUNER_TYPE_DVBC, 379999, -8}, {TUNER_TYPE_DVBC, 380000, -8}, {TUNER_TYPE_DVBC, 380001, 0},
        {TUNER_TYPE_DVBC, 799999, 0}, {TUNER_TYPE_DVBC, 800000, 2}, {TUNER_TYPE_DVBC, 800001, 2},
        {TUNER_TYPE_DVBC, 861999, 2}, {TUNER_TYPE_DVBC, 862000, 2}, {TUNER_TYPE_DVBC, 862001, 0},
        {TUNER_TYPE_DTMB, 59999, 0}, {TUNER_TYPE_DTMB, 60000, -8}, {TUNER_TYPE_DTMB, 60001, -8},
        {TUNER_TYPE_DTMB, 379999, -8}, {TUNER_TYPE_DTMB, 380000, -8}, {TUNER_TYPE_DTMB, 380001, 0},
        {TUNER_TYPE_DTMB, 799999, 0}, {TUNER_TYPE_DTMB, 800000, 2}, {TUNER_TYPE_DTMB, 800001, 2},
        {TUNER_TYPE_DTMB, 861999, 2}, {TUNER_TYPE_DTMB, 862000, 2}, {TUNER_TYPE_DTMB, 862001, 0},
        {TUNER_TYPE_DVBTX, 46999, -2}, {TUNER_TYPE_DVBTX, 47000, -8}, {TUNER_TYPE_DVBTX, 47001, -8},
        {TUNER_TYPE_DVBTX, 379999, -8}, {TUNER_TYPE_DVBTX, 380000, -8}, {TUNER_TYPE_DVBTX, 380001, -2},
        {TUNER_TYPE_DVBTX, 799999, -2}, {TUNER_TYPE_DVBTX, 800000, 2}, {TUNER_TYPE_DVBTX, 800001, 2},
        {TUNER_TYPE_DVBTX, 861999, 2}, {TUNER_TYPE_DVBTX, 862000, 2}, {TUNER_TYPE_DVBTX, 862001, -2},
        {TUNER_TYPE_ANNEXB, 46999, -14}, {TUNER_TYPE_ANNEXB, 47000, -14}, {TUNER_TYPE_ANNEXB, 47001, -14},
        {TUNER_TYPE_ANNEXB, 49999, -14}, {TUNER_TYPE_ANNEXB, 50000, -14}, {TUNER_TYPE_ANNEXB, 50001, -15},
        {TUNER_TYPE_ANNEXB, 59999, -15}, {TUNER_TYPE_ANNEXB, 60000, -15}, {TUNER_TYPE_ANNEXB, 60001, -16},
        {TUNER_TYPE_ANNEXB, 79999, -16}, {TUNER_TYPE_ANNEXB, 80000, -16}, {TUNER_TYPE_ANNEXB, 80001, -18},
        {TUNER_TYPE_ANNEXB, 199999, -18}, {TUNER_TYPE_ANNEXB, 200000, -18}, {TUNER_TYPE_ANNEXB, 200001, -16},
        {TUNER_TYPE_ANNEXB, 359999, -16}, {TUNER_TYPE_ANNEXB, 360000, -16}, {TUNER_TYPE_ANNEXB, 360001, -14},
        {TUNER_TYPE_ANNEXB, 499999, -14}, {TUNER_TYPE_ANNEXB, 500000, -14}, {TUNER_TYPE_ANNEXB, 500001, -12},
        {TUNER_TYPE_ANNEXB, 749999, -12}, {TUNER_TYPE_ANNEXB, 750000, -12}, {TUNER_TYPE_ANNEXB, 750001, -10},
        {TUNER_TYPE_ANNEXB, 799999, -10}, {TUNER_TYPE_ANNEXB, 800000, -10}, {TUNER_TYPE_ANNEXB, 800001, -6},
        {TUNER_TYPE_ANNEXB, 861999, -6}, {TUNER_TYPE_ANNEXB, 862000, -6}, {TUNER_TYPE_ANNEXB, 862001, -14},
        {TUNER_TYPE_ISDBT, 46999, -14}, {TUNER_TYPE_ISDBT, 47000, -15}, {TUNER_TYPE_ISDBT, 47001, -15},
        {TUNER_TYPE_ISDBT, 49999, -15}, {TUNER_TYPE_ISDBT, 50000, -15}, {TUNER_TYPE_ISDBT, 50001, -16},
        {TUNER_TYPE_ISDBT, 59999, -16}, {TUNER_TYPE_ISDBT, 60000, -16}, {TUNER_TYPE_ISDBT, 60001, -17},
        {TUNER_TYPE_ISDBT, 79999, -17}, {TUNER_TYPE_ISDBT, 80000, -17}, {TUNER_TYPE_ISDBT, 80001, -18},
        {TUNER_TYPE_ISDBT, 199999, -18}, {TUNER_TYPE_ISDBT, 200000, -18}, {TUNER_TYPE_ISDBT, 200001, -16},
        {TUNER_TYPE_ISDBT, 359999, -16}, {TUNER_TYPE_ISDBT, 360000, -16}, {TUNER_TYPE_ISDBT, 360001, -14},
        {TUNER_TYPE_ISDBT, 499999, -14}, {TUNER_TYPE_ISDBT, 500000, -14}, {TUNER_TYPE_ISDBT, 500001, -12},
        {TUNER_TYPE_ISDBT, 749999, -12}, {TUNER_TYPE_ISDBT, 750000, -12}, {TUNER_TYPE_ISDBT, 750001, -10},
        {TUNER_TYPE_ISDBT, 829999, -10}, {TUNER_TYPE_ISDBT, 830000, -10}, {TUNER_TYPE_ISDBT, 830001, -8},
        {TUNER_TYPE_ISDBT, 861999, -8}, {TUNER_TYPE_ISDBT, 862000, -8}, {TUNER_TYPE_ISDBT, 862001, -14},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " at " + std::to_string(c.kHz));
        s32 db = 99;
        EXPECT_EQ(Tuner_LevelCompensationAt(c.type, c.kHz, &db), 0u);
        EXPECT_EQ(db, c.db);
    }
    s32 untouched = 99;
    EXPECT_EQ(Tuner_LevelCompensationAt(TUNER_TYPE_DVBS2, 500000, &untouched), RFLEVEL_BAD_PORT);
    EXPECT_EQ(untouched, 99);

    // On the card: the port's lock frequency; an R850 port gets none; a port
    // whose lock parameters cannot be read gets nothing written.
    s32 db = 99;
    EXPECT_EQ(Tuner_GetLevelCompensation(0, &db), 0u);
    EXPECT_EQ(db, -2);
    Tuner_SetR850InitFlag(0, 1);
    EXPECT_EQ(Tuner_GetLevelCompensation(0, &db), 0u);
    EXPECT_EQ(db, 0);
    g_chip.lockFrequency[1] = 0;
    db = 99;
    EXPECT_EQ(Tuner_GetLevelCompensation(1, &db), RFLEVEL_BAD_PORT);
    EXPECT_EQ(db, 99);
}

TEST_F(RfLevelTest, SignalStrengthPathsByTunerChip)
{
    s32 level = 0;
    // MxL608: 0.01 dBm truncated towards zero, repeater closed again.
    PIN_SetAttenuator(0);
    g_chip.antenna[0] = -33;
    EXPECT_EQ(Tuner_GetSignalStrength(0, &level), 0u);
    EXPECT_EQ(level, -33);
    EXPECT_EQ(g_chip.bypassOpen, 0u);
    g_chip.fails[0] = true;
    EXPECT_EQ(Tuner_GetSignalStrength(0, &level), RFLEVEL_READ_FAILED);
    EXPECT_EQ(g_chip.bypassOpen, 0u);
    // The semaphore was given back on both paths.
    Tuner_I2cLock();
    Tuner_I2cUnLock();

    // R850 through the AVL67X2 with the lock frequency and tuner mode.
    Tuner_SetR850InitFlag(1, 1);
    g_chip.antenna[1] = -47;
    EXPECT_EQ(Tuner_GetSignalStrength(1, &level), 0u);
    EXPECT_EQ(level, -47);
    EXPECT_EQ(g_chip.r850Frequency, 474u);
    EXPECT_EQ(g_chip.r850Mode, 1u);

    EXPECT_EQ(Tuner_GetSignalStrength(4, &level), RFLEVEL_BAD_PORT);
    EXPECT_EQ(Tuner_GetR850InitFlag(8), 0u);

    // A satellite card has no level source: 0 with nothing written.
    UseCard(1, true);
    level = 12345;
    EXPECT_EQ(Tuner_GetSignalStrength(0, &level), 0u);
    EXPECT_EQ(level, 12345);
}

TEST_F(RfLevelTest, PortNumbersShownToUsers)
{
    const struct {
        u32 boardValue;
        u8 port;
        u32 tuner, channel;
    } cases[] = {
        {1, 0, 1, 1}, {1, 1, 1, 2}, {1, 2, 2, 1}, {1, 3, 2, 2},  // DVB-S/S2 CI
        {2, 5, 6, 1}, {4, 2, 3, 1}, {6, 1, 2, 1},                // free-to-air, 8VSB, ABS-S
        {3, 3, 1, 4}, {0, 0, 1, 1},                              // the others
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.boardValue) + "/" + std::to_string(c.port));
        UseCard(c.boardValue, true);
        u32 pair[2] = {0, 0};
        EXPECT_EQ(Tuner_GetWebDisplayChannel(pair, c.port), pair);
        EXPECT_EQ(pair[0], c.tuner);
        EXPECT_EQ(pair[1], c.channel);
    }
}

// A change of 5 dB is taken, 6 dB waits; a repeat 4 dB from the waiting
// value is no confirmation, 3 dB is.
TEST_F(RfLevelTest, SpikeFilterBoundariesFiveAndThreeDb)
{
    s32 out = 0;
    const struct {
        s32 raw, out;
    } steps[] = {{-40, -40}, {-35, -35}, {-29, -35}, {-25, -35}, {-22, -22}};
    for (const auto &st : steps) {
        EXPECT_EQ(Tuner_FilterPortRfLevel(3, st.raw, &out), 1u) << st.raw;
        EXPECT_EQ(out, st.out) << st.raw;
    }
}

}  // namespace

// The result codes callers see, by number: 0 done, 1 read failed, 4 port at
// or above the port count or no compensation to give.
TEST_F(RfLevelTest, ResultCodesByNumberOnBothSidesOfThePortCount)
{
    s32 level = 12345;
    EXPECT_EQ(Tuner_GetSignalStrength(3, &level), 0u);   // last port of four
    EXPECT_NE(level, 12345);
    level = 12345;
    EXPECT_EQ(Tuner_GetSignalStrength(4, &level), 4u);   // first port past them
    EXPECT_EQ(level, 12345);
    g_chip.fails[3] = true;
    EXPECT_EQ(Tuner_GetSignalStrength(3, &level), 1u);

    s32 db = 99;
    EXPECT_EQ(Tuner_GetLevelCompensation(3, &db), 0u);
    EXPECT_EQ(db, -2);
    g_chip.lockFrequency[3] = 0;
    db = 99;
    EXPECT_EQ(Tuner_GetLevelCompensation(3, &db), 4u);
    EXPECT_EQ(db, 99);
    EXPECT_EQ(Tuner_LevelCompensationAt(TUNER_TYPE_DVBS2, 500000, &db), 4u);
    EXPECT_EQ(db, 99);
}

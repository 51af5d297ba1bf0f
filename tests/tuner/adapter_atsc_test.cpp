// ATSC adapter: record and file, change test, tuning through the front-end
// record, channel plans, calibrated level, attenuator and regulator.
#include "tuner/adapter_atsc.h"
#include "tuner/tuner_fixture.h"

#include "core/log.h"
#include "devices/gpio.h"
#include "devices/i2c.h"
#include "sim/gpio_sim.h"
#include "sim/i2c_sim.h"
#include "sim/sim.h"

#include <cerrno>
#include <fstream>
#include <string>

using namespace tunertest;

namespace {

// Tests the ATSC adapter on both front ends, with a fake driver in place of the CXD682x level
// reading and sleep, and the fixture's double taking the tune requests. AtscCard sets the hardware
// straps, resets the adapter, installs the fakes and loads the parameters, so it has to run before
// a test touches a port. A level then passes from the fake reading through rounding and the plan's
// calibration to the status and the regulator, which sets the attenuation. The regulator thread is
// kept from starting, so tests step it by hand.
constexpr u32 BOARD_8VSB = 4;

struct FakeDriver {
    s32 reading = -30000;  // 10^-3 dBm
    bool fail = false;
    u32 sleeps = 0;
};

// The driver record holds plain function pointers, which carry no state, so the fakes share this
// one object. It outlives a test; AtscCard puts it back to -30000, no failure and no sleeps.
FakeDriver &Fake()
{
    static FakeDriver s_fake;
    return s_fake;
}

u32 FakeSleep(u8)
{
    ++Fake().sleeps;
    return 0;
}

// On failure the output is left unwritten, as the test of a failed level read expects its own
// value to survive.
u32 FakeRead(u8, s32 *milliDbm)
{
    if (Fake().fail) {
        return 1;
    }
    *milliDbm = Fake().reading;
    return 0;
}

// Stands in for pthread_create and fails, so no regulator runs in the background and the
// attenuation moves only when a test calls for a step. Bring-up still succeeds without the thread.
int NoThread(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *)
{
    return EAGAIN;
}

constexpr AtscDriverOps_st FAKE_DRIVER = {FakeSleep, FakeRead, nullptr};

class AtscAdapter : public TunerCard {
protected:
    void TearDown() override
    {
        // The hooks belong to the adapter, not to the fixture object, so they would otherwise stay
        // in place for later tests.
        Tuner_atsc_SetDriverOps(nullptr);
        Tuner_atsc_SetThreadCreate(nullptr);
        TunerCard::TearDown();
    }

    // An ATSC card; cxd chooses the CXD682x front end (hardware version 2).
    void AtscCard(bool cxd)
    {
        Card(BOARD_8VSB);
        ASSERT_EQ(Tuner_GetTunerType(), TUNER_TYPE_8VSB);
        ASSERT_EQ(Sim_Start(), 0u);
        SimI2c_Reset();
        // Hardware-version straps: 2 and above is the CXD682x front end.
        SimGpio_SetExternal(24, 0);
        SimGpio_SetExternal(25, cxd ? 1 : 0);
        SimGpio_SetExternal(26, 0);
        nca9555_Reset();  // the simulated expanders start unconfigured
        Tuner_atsc_ResetState();
        Fake() = {};
        Tuner_atsc_SetDriverOps(&FAKE_DRIVER);
        Tuner_atsc_SetThreadCreate(NoThread);
        const std::filesystem::path app = Path_Resolve("/ombrix_app/app");
        std::filesystem::create_directories(app);
        // Overwriting matters because some tests call AtscCard several times, and copy_file would
        // otherwise fail on a file that is still there.
        std::filesystem::copy_file(std::filesystem::path(SOURCE_DIR) / "data" / "atsc_calibration.json",
                                   app / "atsc_calibration.json",
                                   std::filesystem::copy_options::overwrite_existing);
        Tuner_atsc_ParamInit();
        Clear();
    }

    static s32 Level(u32 frequencyKHz, u32 plan)
    {
        // 12345 is no plausible level, so a call that answers 0 without writing its result is
        // noticed.
        s32 level = 12345;
        EXPECT_EQ(Cxd682xGetVsbInputRfLevel(0, frequencyKHz, plan, &level), 0u);
        return level;
    }
};

TEST_F(AtscAdapter, DefaultsRoundTripAndAFileOfAnotherSizeFallsBackToDefaults)
{
    AtscCard(false);
    for (u8 p = 0; p < 4; ++p) {
        ATSCTunerParam v{};
        ASSERT_EQ(Tuner_atsc_GetLockParam(p, &v), 0u);
        EXPECT_EQ(v.u32FrequencyKHz, 57000u);
        EXPECT_EQ(v.u32ChannelStandard, 0u);
    }
    ATSCTunerParam set{};
    set.u32FrequencyKHz = 473000;
    set.u32Reserved = 7;
    set.u32ChannelStandard = 3;
    ASSERT_EQ(Tuner_atsc_SetLockParam(2, &set), 0u);
    EXPECT_EQ(std::filesystem::file_size(Path_Resolve(TUNER_ATSC_FILE)), 624u);

    Tuner_atsc_ResetState();
    ASSERT_EQ(Tuner_atsc_RestoreParam(), 0u);
    ATSCTunerParam got{};
    ASSERT_EQ(Tuner_atsc_GetLockParam(2, &got), 0u);
    EXPECT_EQ(got.u32FrequencyKHz, 473000u);
    EXPECT_EQ(got.u32Reserved, 7u);
    EXPECT_EQ(got.u32ChannelStandard, 3u);
    EXPECT_EQ(Count("INFO", "TUNER", "C_Tuner[2]:u32FrequencyKHz[473000]"), 1);

    // A file of 156 bytes instead of 624 must be dropped. Its bytes would read as frequency
    // 0x01010101, so 57000 can only be the default. RestoreParam still answers 0, and the log line
    // tells of the fallback.
    const std::vector<u8> other(156, 1);
    ASSERT_EQ(PARAM_WriteFile(TUNER_ATSC_FILE, other.data(), static_cast<u32>(other.size())), PARAM_OK);
    Clear();
    ASSERT_EQ(Tuner_atsc_RestoreParam(), 0u);
    EXPECT_EQ(Count("ERROR", "TUNER", "Get c tuner configuration error, set to default"), 1);
    ASSERT_EQ(Tuner_atsc_GetLockParam(2, &got), 0u);
    EXPECT_EQ(got.u32FrequencyKHz, 57000u);

    EXPECT_EQ(Tuner_atsc_GetLockParam(4, &got), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_atsc_SetLockParam(4, &set), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_atsc_GetLockParam(0, nullptr), TUNER_BAD_PORT);
}

TEST_F(AtscAdapter, OnlyAFrequencyChangeRelocks)
{
    struct Case {
        const char *what;
        u32 frequencyKHz;
        u32 reserved;
        u32 plan;
        u8 changed;
    };
    const Case cases[] = {
        {"frequency", 63000, 0, 0, 1},
        {"channel plan only", 57000, 0, 2, 0},
        {"reserved word only", 57000, 9, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AtscCard(false);
        // This poll also takes over the current values, so the next one reports only what
        // SetLockParam changes.
        ASSERT_EQ(Tuner_atsc_IsLockParamChange(1), 1) << "the copies start at 0: the first poll locks";
        ATSCTunerParam v{c.frequencyKHz, c.reserved, c.plan, {}};
        ASSERT_EQ(Tuner_atsc_SetLockParam(1, &v), 0u);
        EXPECT_EQ(Tuner_atsc_IsLockParamChange(1), c.changed);
        EXPECT_EQ(Tuner_atsc_IsLockParamChange(1), 0);
    }
    EXPECT_EQ(Tuner_atsc_IsLockParamChange(9), 0);
}

TEST_F(AtscAdapter, BothFrontEndsTuneThePortThroughItsRecord)
{
    for (const bool cxd : {false, true}) {
        SCOPED_TRACE(cxd ? "CXD682x" : "STV0373");
        AtscCard(cxd);
        ASSERT_EQ(Tuner_atsc_initial(1), 0u);
        EXPECT_EQ(Tuner_atsc_GetFrontEnd(), cxd ? 1u : 0u);
        EXPECT_EQ(Double().Port(1).initCount, 1u);
        // The pointer leads to the live record, so the next lock uses 479000 kHz without a
        // SetLockParam call.
        Tuner_atsc_getParams(1)->u32FrequencyKHz = 479000;
        Double().SetSignal(1, 479000, 0);
        EXPECT_EQ(Tuner_atsc_lockSignal(1), 0u);
        const DoublePort p = Double().Port(1);
        ASSERT_EQ(p.requests.size(), 1u);
        EXPECT_EQ(p.requests[0].u32FrequencyKHz, 479000u);
        EXPECT_EQ(Fake().sleeps, cxd ? 1u : 0u) << "the CXD682x sleeps before each tune";
        TunerStatus s{};
        ASSERT_EQ(Tuner_atsc_getStatus(1, &s), 0u);
        EXPECT_EQ(s.u8Lock, 1);
        EXPECT_EQ(Tuner_atsc_GetLockStatus(1), 1);
        u8 lock = 0;
        EXPECT_EQ(Tuner_atsc_CheckLockStatus(1, &lock), 0u);
        EXPECT_EQ(lock, 1);
        EXPECT_EQ(Tuner_atsc_lockSignal(4), TUNER_BAD_PORT);
        EXPECT_EQ(Tuner_atsc_getStatus(1, nullptr), TUNER_BAD_PORT);
    }
    // AtscCard empties the log in each round, so this count covers the CXD682x round alone, the
    // last one.
    EXPECT_EQ(Count("ERROR", "TUNER", "pthread_create Tuner_atsc_Cxd682xMonitorInputRFLevelThread failed"), 1);
}

TEST_F(AtscAdapter, AFailedCxd682xPortIsNeverTunedNorRead)
{
    AtscCard(true);
    Tuner_SetChipOps(2, nullptr);  // the built-in record: no driver yet
    EXPECT_EQ(Tuner_atsc_initial(2), 1u);
    EXPECT_EQ(Count("ERROR", "TUNER", "port:2 Cxd682xInitialize error"), 1);
    Tuner_atsc_lockSignal(2);
    EXPECT_EQ(Fake().sleeps, 0u);
    TunerStatus s{};
    // 77 shows that getStatus leaves the record of a failed port untouched. CheckLockStatus
    // behaves differently: it overwrites the 9 below with 0.
    s.u32SignalQuality = 77;
    ASSERT_EQ(Tuner_atsc_getStatus(2, &s), 0u);
    EXPECT_EQ(s.u32SignalQuality, 77u) << "the caller's record is left alone";
    EXPECT_EQ(s.u8Lock, 0);
    EXPECT_EQ(Tuner_isChannelLock(2), 0u) << "a port that never came up is not locked";
    u8 lock = 9;
    ASSERT_EQ(Tuner_atsc_CheckLockStatus(2, &lock), 0u);
    EXPECT_EQ(lock, 0);
}

TEST_F(AtscAdapter, ChannelOfAFrequencyOnEachPlan)
{
    struct Case {
        u32 frequencyKHz;
        u32 planValue;
        u16 channel;
        bool outOfRange;
    };
    // A frequency without a channel ends on the plan's last number and logs the range error: 82
    // for broadcast, 158 for cable. That is not only for high frequencies: 79250 kHz is channel 5
    // on plan value 2, but falls in a gap of plan value 1 and gives 158.
    const Case cases[] = {
        {57000, 0, 2, false},  {47000, 0, 1, false},   {473000, 0, 14, false}, {803000, 0, 69, false},
        {809000, 0, 82, true}, {79250, 2, 5, false},   {79250, 1, 158, true},  {55750, 3, 2, false},
        {651000, 1, 100, false}, {999000, 3, 158, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frequencyKHz);
        Clear();
        const u8 code = Cxd682xMapChannelPlan(c.planValue);
        EXPECT_EQ(Cxd682xGetChannelByFrequency(c.frequencyKHz, code, Cxd682xPlanTable(code)), c.channel);
        EXPECT_EQ(Count("ERROR", "TUNER", "was out of range high"), c.outOfRange ? 1 : 0);
    }
    // Plan values and codes do not run in parallel: 2 becomes 4 while 3 stays 3, and 4 becomes 0,
    // the code without a correction. Lookups and calibration take the code, records hold the
    // value.
    const std::pair<u32, u8> codes[] = {{0, 1}, {1, 2}, {2, 4}, {3, 3}, {4, 0}};
    for (const auto &[value, code] : codes) {
        EXPECT_EQ(Cxd682xMapChannelPlan(value), code);
    }
}

TEST_F(AtscAdapter, ShippedCalibrationHoldsTheKnownValues)
{
    AtscCard(true);
    ASSERT_EQ(Tuner_atsc_LoadCalibration(TUNER_ATSC_CALIBRATION_FILE), 0u);
    struct Point {
        u8 code;
        u16 channel;
        s32 db;
    };
    // The first number is the code, not the plan value. Channels past a row's end, such as 70 on
    // code 1 or 159 on code 4, read as 0.
    const Point points[] = {
        {1, 2, -20}, {1, 4, -21}, {1, 7, -19}, {1, 69, -14}, {1, 70, 0},  {2, 2, -18}, {2, 4, -21},
        {2, 158, -14}, {3, 5, -31}, {3, 6, -33}, {3, 158, -14}, {4, 7, -18}, {4, 158, -14}, {4, 159, 0},
        {0, 50, 0},  {2, 1, 0},
    };
    for (const Point &p : points) {
        EXPECT_EQ(Tuner_atsc_Calibration(p.code, p.channel), p.db) << int(p.code) << "/" << p.channel;
    }
    for (u8 code = 1; code <= 4; ++code) {
        const u16 last = code == 1 ? 69 : 158;
        for (u16 ch = 2; ch <= last; ++ch) {
            const s32 v = Tuner_atsc_Calibration(code, ch);
            // A missing entry reads as 0, which is above -11, so these bounds also catch holes in
            // a row.
            EXPECT_GE(v, -33);
            EXPECT_LE(v, -11);
        }
    }
    // A failed load also drops the table loaded before: channel 2 goes from -20 to 0.
    EXPECT_EQ(Tuner_atsc_LoadCalibration("/ombrix_app/app/none.json"), 1u);
    EXPECT_EQ(Tuner_atsc_Calibration(1, 2), 0) << "no table: no correction";
}

// A calibration file is taken whole or not at all: each plan's row must be
// there, an array no longer than its plan's channels, of numbers in -64..64.
TEST_F(AtscAdapter, ACalibrationFileWithABadRowIsRefusedWhole)
{
    AtscCard(true);
    // Entries are indexed by channel number from 0, so 70 of them reach channel 69, and the three
    // of the shorter rows reach channel 2.
    auto row = [](size_t n, const std::string &value = "-10") {
        std::string out = "[";
        for (size_t i = 0; i < n; ++i) out += (i != 0 ? ", " : "") + value;
        return out + "]";
    };
    auto file = [&](const std::string &broadcast, const std::string &irc, bool withHrc = true) {
        return "{\"broadcast\": " + broadcast + ", \"cable_std\": " + row(159) +
               (withHrc ? ", \"cable_hrc\": " + row(159) : std::string()) + ", \"cable_irc\": " + irc + "}";
    };
    struct Case {
        const char *what;
        std::string text;
        u32 rc;
        s32 broadcast2;  // the broadcast correction of channel 2 afterwards
    };
    const Case cases[] = {
        {"every row full", file(row(70), row(159)), 0, -10},
        {"shorter rows", file(row(3), row(3)), 0, -10},
        {"values at both ends", file(row(70, "64"), row(159, "-64")), 0, 64},
        {"a broadcast row past channel 69", file(row(71), row(159)), 1, 0},
        {"a cable row past channel 158", file(row(70), row(160)), 1, 0},
        {"a plan's row missing", file(row(70), row(159), false), 1, 0},
        {"a row that is no array", file("{\"2\": -20}", row(159)), 1, 0},
        {"a value above 64", file(row(70, "64.5"), row(159)), 1, 0},
        {"a value below -64", file(row(70), row(159, "-64.5")), 1, 0},
        {"a value that is no number", file(row(70, "\"x\""), row(159)), 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The inner block closes the stream, so the text is in the file before the load reads
            // it.
            std::ofstream out(Path_Resolve("/ombrix_app/app/cal_case.json"));
            out << c.text;
        }
        EXPECT_EQ(Tuner_atsc_LoadCalibration("/ombrix_app/app/cal_case.json"), c.rc);
        // A bad cable row must also void a good broadcast row: with 160 entries in the IRC row,
        // channel 2 gives 0 and not -10.
        EXPECT_EQ(Tuner_atsc_Calibration(1, 2), c.broadcast2);
        EXPECT_EQ(Tuner_atsc_Calibration(1, 1), 0) << "channel 1 is never corrected";
    }
}

TEST_F(AtscAdapter, CalibratedLevelByPlanAndChannel)
{
    AtscCard(true);
    ASSERT_EQ(Tuner_atsc_LoadCalibration(TUNER_ATSC_CALIBRATION_FILE), 0u);
    struct Case {
        const char *what;
        s32 reading;
        u32 frequencyKHz;
        u32 plan;
        s32 dbm;
    };
    // The reading becomes whole dBm as (reading - 500) / 1000, truncated: -50400 gives -50.9 and
    // so -50, -50600 gives -51.1 and so -51. The plan's correction is then added: 85750 kHz on
    // plan value 3 is channel 6, so -30 - 33 = -63. Plan value 9 has no correction, and 809000 kHz
    // gives channel 82, past the end of the broadcast row, so -30 stays.
    const Case cases[] = {
        {"truncated toward zero", -50400, 57000, 9, -50},
        {"rounded down past the half", -50600, 57000, 9, -51},
        {"default record: channel 2", -30000, 57000, 0, -30 - 20},
        {"channel 69", -30000, 803000, 0, -30 - 14},
        {"channel 70 is beyond the search", -30000, 809000, 0, -30},
        {"no STD channel: 158", -30000, 79250, 1, -30 - 14},
        {"HRC channel 6", -30000, 85750, 3, -30 - 33},
        {"STD channel 2", -30000, 57000, 1, -30 - 18},
        {"IRC channel 5", -30000, 79250, 2, -30 - 20},
        {"IRC channel 7", -30000, 177000, 2, -30 - 18},
        {"IRC channel 158", -30000, 999000, 2, -30 - 14},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fake().reading = c.reading;
        EXPECT_EQ(Level(c.frequencyKHz, c.plan), c.dbm);
    }
    Fake().fail = true;
    s32 level = 7;
    Clear();
    EXPECT_EQ(Cxd682xGetVsbInputRfLevel(0, 57000, 0, &level), 1u);
    EXPECT_EQ(level, 7);
    EXPECT_EQ(Count("ERROR", "TUNER", "get RF dBm"), 1);
}

TEST_F(AtscAdapter, RegulatorSteps)
{
    AtscCard(true);
    log_SetLevel("DEBUG", 1);
    struct Case {
        u32 before;
        s32 level;
        u32 after;
        const char *log;  // nullptr: none
    };
    // Above -27 dBm the attenuation rises by the excess plus 1: -20 is 7 over, so 10 + 8 = 18.
    // From -27 to -34 it holds. From -35 to -67 it falls by 2, and below -67 by the shortfall plus
    // 1: -70 is 3 under, so 10 - 4 = 6. Results are held to 0..31, and at the end of the range no
    // further step is logged.
    const Case cases[] = {
        {10, -20, 18, "too high (delta 7) -> attenuator 18"},
        {10, -26, 12, "too high (delta 1)"},
        {10, -70, 6, "too low (delta 3) -> attenuator 6"},
        {10, -50, 8, nullptr},
        {10, -30, 10, nullptr},
        {31, -10, 31, nullptr},
        {0, -80, 0, nullptr},
        {1, -40, 0, nullptr},
        {30, -5, 31, "too high"},
        {40, -30, 31, nullptr},  // held to the attenuator's range
        {3, -90, 0, "too low"},
        // The edges of the three levels.
        {10, -27, 10, nullptr},
        {31, -26, 31, nullptr},
        {10, -34, 10, nullptr},
        {10, -35, 8, nullptr},
        {10, -67, 8, nullptr},
        {10, -68, 8, "too low (delta 1) -> attenuator 8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " at " << c.level);
        Clear();
        u32 a = c.before;
        Cxd682xMonitorInputRFLevel(0, c.level, &a);
        EXPECT_EQ(a, c.after);
        // Rows without a text look for the regulator's general message instead and expect none.
        EXPECT_EQ(Count("DEBUG", "TUNER", c.log != nullptr ? c.log : "MonitorInputLevel"), c.log != nullptr ? 1 : 0);
    }
    Cxd682xMonitorInputRFLevel(0, -20, nullptr);
    u32 a = 10;
    Cxd682xMonitorInputRFLevel(4, -20, &a);
    EXPECT_EQ(a, 10u) << "ports outside 0..3 are left alone";
}

TEST_F(AtscAdapter, AttenuatorDrivesTheExpanderPinsOfThePort)
{
    AtscCard(true);
    for (u32 bus : {0u, 1u}) {
        I2cParams_st *params = i2c_InitParams(bus);
        ASSERT_EQ(params->i2c_OpenBus(params), 0);
    }
    nca9555_init();
    // Output registers of the expander models: expander 0 sits on bus 1.
    auto out = [](u32 bus, u8 reg) {
        // Registers 2 and 3 are the two output bytes. Pins 4 to 8 are bits 0 to 4 of register 2,
        // and pins 13 to 17 are bits 0 to 4 of register 3.
        return std::static_pointer_cast<SimI2cExpander>(SimI2c_Device(bus, 0x21))->regs[reg];
    };
    Cxd682xSetInputRFAttenuator(1, 21);
    // 21 is 16 + 4 + 1, binary 10101, so the lines alternate in the order 8, 4, 5, 6, 7. Pin 8
    // comes first in that order but is bit 4 of the register, whose low five bits therefore read
    // 11010.
    const std::pair<u8, u32> odd[] = {{8, 1}, {4, 0}, {5, 1}, {6, 0}, {7, 1}};
    for (const auto &[pin, level] : odd) {
        EXPECT_EQ((out(1, 2) >> (pin - 4)) & 1U, level) << int(pin);
    }
    Cxd682xSetInputRFAttenuator(2, 40);  // held to 31: every line high
    for (const u8 pin : {17, 13, 14, 15, 16}) {
        EXPECT_EQ((out(0, 3) >> (pin - 13)) & 1U, 1u) << int(pin);
    }
    // Going from 31 to 0 shows that lines are also driven low again, not just raised.
    Cxd682xSetInputRFAttenuator(2, 0);
    EXPECT_EQ(out(0, 3) & 0x1FU, 0u);
    // The last port drives the odd lines of the second expander; a fifth
    // port is no port: nothing is asked of any expander.
    Cxd682xSetInputRFAttenuator(3, 21);
    for (const auto &[pin, level] : odd) {
        EXPECT_EQ((out(0, 2) >> (pin - 4)) & 1U, level) << int(pin);
    }
    // Emptying the journal leaves just the traffic of the port 4 call to be checked.
    SimI2c_ClearJournal();
    Cxd682xSetInputRFAttenuator(4, 21);
    EXPECT_TRUE(SimI2c_Journal(0).empty() && SimI2c_Journal(1).empty());
    EXPECT_EQ(Count("ERROR", "SYS", "Params Error: expander"), 0);
    for (u32 bus : {0u, 1u}) {
        I2cParams_st *params = i2c_GetParamsbyPort(bus);
        params->i2c_CloseBus(params);
    }
}

TEST_F(AtscAdapter, RegulatorCycleStepsReadyPortsAndSkipsAFailedRead)
{
    AtscCard(true);
    ASSERT_EQ(Tuner_atsc_initial(0), 0u);
    ASSERT_EQ(Tuner_atsc_initial(1), 0u);
    Tuner_atsc_getParams(0)->u32ChannelStandard = 9;  // no correction
    Tuner_atsc_getParams(1)->u32ChannelStandard = 9;
    // (-21600 - 500) / 1000 truncates to -22, which is 5 dB above -27, so one cycle raises the
    // attenuation from 0 to 5 + 1 = 6.
    Fake().reading = -21600;  // -22 dBm
    Tuner_atsc_RegulatorCycle();
    EXPECT_EQ(Tuner_atsc_GetAttenuation(0), 6u);
    EXPECT_EQ(Tuner_atsc_GetAttenuation(1), 6u);
    EXPECT_EQ(Tuner_atsc_GetAttenuation(2), 0u) << "not brought up";

    Fake().fail = true;
    Tuner_atsc_RegulatorCycle();
    EXPECT_EQ(Tuner_atsc_GetAttenuation(0), 6u) << "no measured level: no step";

    // The web shows the level in front of the attenuator.
    Fake().fail = false;
    // No cycle runs after this reading, so the attenuation is still 6. getStatus gives the level
    // behind the attenuator, -45, and the web call adds the 6 dB back: -45 + 6 = -39.
    Fake().reading = -44600;  // -45 dBm
    TunerStatus s{};
    ASSERT_EQ(Tuner_atsc_getStatus(0, &s), 0u);
    EXPECT_EQ(s.s32RFLevel, -45);
    TunerStatus web{};
    ASSERT_EQ(Tuner_atsc_getStatusWeb(0, &web), 0u);
    EXPECT_EQ(web.s32RFLevel, -39);
    EXPECT_EQ(Tuner_atsc_getStatusWeb(0, nullptr), TUNER_BAD_PORT);
}

}  // namespace

// Status LED colours, the LED and trap thread's cycles against a double of what
// it watches, and the temperature alarms from the simulated sensor.
#include "board/cardtype.h"
#include "board/param.h"
#include "board/resource.h"
#include "board/status.h"
#include "chassis/alarm.h"
#include "chassis/ipclient.h"
#include "chassis/iplink_fixture.h"
#include "common/deadline.h"
#include "common/file_watch.h"
#include "core/platform.h"
#include "core/timer.h"
#include "board/card_switch.h"
#include "devices/devices_fixture.h"
#include "devices/eeprom.h"
#include "devices/fpga_reg.h"
#include "gather/led.h"
#include "routing/tsip_params.h"
#include "scan/bitrate.h"
#include "sim/gpio_sim.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"
#include "snmp/snmpd.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// One alarm call cut down to the five arguments the tests compare; the double below drops the
// other four. The defaulted comparison lets a whole vector be checked at once, so the order and
// number of calls matter as much as their contents.
struct Event {
    u32 id, active, location, port, channel;
    bool operator==(const Event &) const = default;
};
struct TrapSent {
    u32 event, channel;
    bool operator==(const TrapSent &) const = default;
};

// What the LED thread watches, as a test sets it.
struct CardState {
    // The double indexes these arrays directly with the channel or port it is given, so a card
    // used with it must have no more than 8 ports.
    std::array<u8, 8> dest{};
    std::array<u8, 8> locked{};
    std::array<TSBitrate_st, 8> rate{};
    std::array<LedOutputView_st, 128> view{};
    std::array<u8, 2> ciError{};
    // Starts at 1 so that the back board poll in Start() succeeds at its first call; a test that
    // wants the waiting phase sets it to 0.
    u8 applied = 1;
    std::vector<Event> alarms;
    std::vector<TrapSent> traps;
};
// Global because the lambdas below capture nothing and have no other way to reach a test's state.
// SetUp assigns a fresh CardState, so alarms and traps recorded by one test are not seen by the
// next.
CardState g_card;

// The entries are matched to the members of LedSources_st by position, so a member added or moved
// there needs the same change here. Readers answer from g_card at each call, which lets a test
// change an input between two cycles; the last two entries only record what was sent.
const LedSources_st DOUBLE_SOURCES = {
    [](u16 ch) -> u8 { return g_card.dest[ch]; },
    [](u8 ch, TSBitrate_st *out) -> u32 {
        *out = g_card.rate[ch];
        return 0;
    },
    [](u8 port) -> u32 { return g_card.locked[port]; },
    [](u16 ch, LedOutputView_st *view) -> u32 {
        *view = g_card.view[ch];
        return 0;
    },
    [](u8 slot) -> u8 { return g_card.ciError[slot]; },
    []() -> u8 { return g_card.applied; },
    [](u32 id, u32 active, u32 location, u32, u32 port, u32 channel, u32, u32, const char *) -> u32 {
        g_card.alarms.push_back({id, active, location, port, channel});
        return 0;
    },
    [](u32 event, u32 channel) -> u32 {
        g_card.traps.push_back({event, channel});
        return 0;
    },
};

// Runs the LED code on a simulated card with DOUBLE_SOURCES in place of the real inputs. A test
// edits g_card, calls one cycle on its own thread, then reads the pins, the recorded traps and
// alarms, and the log. No refresh thread runs, so one call is exactly one cycle.
class LedTest : public devtest::SimCard {
protected:
    std::string Profile() const override
    {
        // The slot is the one SetUp passes to Status_SetSlotID. Board value 3 is a type whose red
        // and green pins are not swapped, which Colour() relies on.
        return R"({"card": {"slot": 5, "board_value": 3, "port_count": 4}, "eeprom": "00 01 02 03"})";
    }

    void SetUp() override
    {
        devtest::SimCard::SetUp();
        FPGA_REG_Map();
        Status_SetSlotID(5);
        Resource_Reset();
        Detect();
        LED_ResetState();
        g_card = CardState{};
        LED_SetSources(&DOUBLE_SOURCES);
    }

    // The sources, link sender, card type and TS over IP parameters outlive the fixture object, so
    // each is put back here before the base class takes the simulated card down. A null source
    // table ends the use of the double.
    void TearDown() override
    {
        LED_SetSources(nullptr);
        Status_SetLinkSender(nullptr);
        LED_ResetState();
        Resource_Reset();
        Tuner_ResetTypeState();
        *Parameter_GetTsipParamsHandle() = TsipOutputParams{};
        devtest::SimCard::TearDown();
    }

    void UseCard(u32 boardValue) { devtest::UseBoardValue(root_, boardValue); }

    static void Detect() { devtest::DetectCardType(); }

    // The simulated sensor takes thousandths of a degree, so 70 is written as 70000.
    static void Temperature(s32 degrees) { SimSysfs_SetTemperature(degrees * 1000); }

    // Every port with a destination, locked and carrying bit-rate.
    static void AllGood(u32 ports)
    {
        // Ports from the given count upwards keep the zeros of a fresh CardState, which means no
        // destination and no lock. Both rate figures are non-zero so that no port logs a bit-rate
        // loss.
        for (u32 p = 0; p < ports; ++p) {
            g_card.dest[p] = 1;
            g_card.locked[p] = 1;
            g_card.rate[p] = {20000000, 18000000};
        }
    }

    // Goes through the opening steps in the order the cycles need: start, back board ready, first
    // report. The first report already sends traps for the state it finds, so a test must set
    // g_card before this call and clear the traps if it wants to see changes only.
    static void Start()
    {
        LED_RefreshStart();
        ASSERT_EQ(LED_WaitBackBoardPoll(), 1u);
        LED_FirstReport();
    }

    // LED colour as the pins show it on a card other than type 1.
    static const char *Colour()
    {
        // The pins are active low: the one at 0 is lit, and both at 1 is dark. Both at 0 matches
        // no colour and yields "?", which fails whatever colour a test expects.
        const u32 a = SimGpio_Level(PIN_LED_A), b = SimGpio_Level(PIN_LED_B);
        return a == 1 && b == 0 ? "green" : a == 0 && b == 1 ? "red" : a == 1 && b == 1 ? "off" : "?";
    }
};

// Red pulls pin A low on board 3 but pin B low on board 1, and green does the opposite. Checking
// PIN_LEDOut after each colour also returns both pins to 1, so no case can pass on levels left by
// the one before.
TEST_F(LedTest, ColourPins)
{
    struct Case {
        u32 boardValue;
        u32 (*colour)();
        u32 pinA, pinB;
    } cases[] = {
        {1, PIN_LEDRedLight, 1, 0}, {1, PIN_LEDGreenLight, 0, 1},  // DVB-S/S2 CI: roles swapped
        {3, PIN_LEDRedLight, 0, 1}, {3, PIN_LEDGreenLight, 1, 0},
    };
    for (const Case &c : cases) {
        UseCard(c.boardValue);
        EXPECT_EQ(c.colour(), 0u);
        EXPECT_EQ(SimGpio_Level(PIN_LED_A), c.pinA);
        EXPECT_EQ(SimGpio_Level(PIN_LED_B), c.pinB);
        PIN_LEDOut();
        EXPECT_EQ(SimGpio_Level(PIN_LED_A), 1u);
        EXPECT_EQ(SimGpio_Level(PIN_LED_B), 1u);
    }
}

std::vector<std::string> g_sleeps;  // the LED's colour and each sleep's length

// One blink: the colour for half a second, then dark for half a second.
TEST_F(LedTest, BlinkIsHalfASecondLitAndHalfASecondDark)
{
    for (const u8 green : {0, 1}) {
        g_sleeps.clear();
        // The recorder is called for each sleep and reads the pins at that moment, so every entry
        // ties a colour to the time it is held. A colour set after its sleep instead of before it
        // would show up as a wrong string.
        Timer_SetSleepRecorder(
            [](u64 usec) { g_sleeps.push_back(std::string(Colour()) + " " + std::to_string(usec)); });
        PIN_LEDBlinkCycle(green);
        Timer_SetSleepRecorder(nullptr);
        EXPECT_EQ(g_sleeps, (std::vector<std::string>{green ? "green 500000" : "red 500000", "off 500000"}));
    }
}

// Atomic because the blink thread counts while the test thread polls.
std::atomic<int> g_litSleeps{0};    // sleeps of the blink thread with the LED lit
std::atomic<int> g_greenSleeps{0};  // of them, those with the LED green

// Each starter sets the blink flag before its thread runs; the thread blinks
// its colour until the flag is cleared and then ends with its line.
TEST_F(LedTest, BlinkThreadsBlinkTheirColourUntilStopped)
{
    struct Case {
        u32 (*start)();
        bool green;
        const char *closing;
    };
    const Case cases[] = {{LEDRed_TaskMonitoring, false, "Stop Red light fresh"},
                          {LEDGreen_TaskMonitoring, true, "Stop Green light fresh and Keep light green"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.closing);
        g_litSleeps = 0;
        g_greenSleeps = 0;
        Timer_SetSleepRecorder([](u64) {
            const std::string colour = Colour();
            if (colour != "off") ++g_litSleeps;
            if (colour == "green") ++g_greenSleeps;
        });
        // Taken before the start, so a closing line logged earlier cannot be taken for this
        // thread's end.
        const int before = Count("INFO", "SYS", c.closing);
        ASSERT_EQ(c.start(), 0u);
        EXPECT_EQ(PIN_IsLEDBlinking(), 1);
        // Polls until the condition holds or the scaled five seconds are over. The condition is
        // evaluated once more on return, so one that becomes true right at the deadline still
        // counts.
        const auto wait = [](auto done) {
            const auto deadline = std::chrono::steady_clock::now() + testcommon::Scaled(std::chrono::seconds(5));
            while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            return done();
        };
        EXPECT_TRUE(wait([] { return g_litSleeps.load() >= 2; })) << "two blinks";
        PIN_LEDfresh_Stop();
        EXPECT_EQ(PIN_IsLEDBlinking(), 0);
        // The closing line shows that the thread has left its loop. Only then are the two counters
        // final, and only then can they be compared and the recorder removed.
        EXPECT_TRUE(wait([&] { return Count("INFO", "SYS", c.closing) == before + 1; }));
        Timer_SetSleepRecorder(nullptr);
        // For green every lit sleep must have been green, for red none; a single blink in the
        // wrong colour breaks the equality.
        EXPECT_EQ(g_greenSleeps.load(), c.green ? g_litSleeps.load() : 0);
    }
}

TEST_F(LedTest, InputLockSetsTheLedAndSendsOneTrapPerChange)
{
    AllGood(2);  // ports 2 and 3 have no destination and no lock
    Start();
    // The first report covers only ports with a destination, one trap each in port order; ports 2
    // and 3 send nothing.
    EXPECT_EQ(g_card.traps, (std::vector<TrapSent>{{SNMP_EVENT_INPUT_LOCK, 0}, {SNMP_EVENT_INPUT_LOCK, 1}}));
    g_card.traps.clear();

    LED_RefreshCycle();
    EXPECT_STREQ(Colour(), "green");
    EXPECT_EQ(LED_GetShownStatus(), LED_STATUS_GOOD);

    // One unlocked port out of two is enough for red, although port 0 stays locked.
    g_card.locked[1] = 0;
    LED_RefreshCycle();
    EXPECT_STREQ(Colour(), "red");
    EXPECT_EQ(Count("DEBUG", "GPIO", "Set Status LED Red"), 1);
    // A second cycle in the same state must add no trap, which is why the list is compared only
    // after it.
    LED_RefreshCycle();
    EXPECT_STREQ(Colour(), "red");
    EXPECT_EQ(g_card.traps, (std::vector<TrapSent>{{SNMP_EVENT_INPUT_UNLOCK, 1}}));

    g_card.locked[1] = 1;
    LED_RefreshCycle();
    EXPECT_STREQ(Colour(), "green");
    EXPECT_EQ(g_card.traps, (std::vector<TrapSent>{{SNMP_EVENT_INPUT_UNLOCK, 1}, {SNMP_EVENT_INPUT_LOCK, 1}}));

    // Losing bit-rate on a locked port is logged only.
    g_card.rate[0] = {};
    LED_RefreshCycle();
    EXPECT_STREQ(Colour(), "green");
    EXPECT_EQ(Count("ERROR", "GPIO", "Channel:0 input totalBitrate[0] or effectiveBitrate[0] loss"), 1);
    EXPECT_EQ(g_card.traps.size(), 2u);
}

// A run of six cycles is needed in either direction. Error cycles 1 to 5 stay green and the sixth
// turns red; good cycles 1 to 5 stay red and the sixth turns green. All four ports are good
// throughout, so the slot alone decides the colour.
TEST_F(LedTest, CamSlotInErrorSixCyclesTurnsRedUntilBothSlotsGoodSix)
{
    AllGood(4);
    Start();
    g_card.ciError[0] = 1;
    for (int cycle = 1; cycle <= 6; ++cycle) {
        LED_RefreshCycle();
        EXPECT_STREQ(Colour(), cycle < 6 ? "green" : "red") << "error cycle " << cycle;
    }
    g_card.ciError[0] = 0;
    for (int cycle = 1; cycle <= 6; ++cycle) {
        LED_RefreshCycle();
        EXPECT_STREQ(Colour(), cycle < 6 ? "red" : "green") << "good cycle " << cycle;
    }

    // Card types without a Common Interface host never look at the slots.
    UseCard(2);  // DVB-S/S2 free-to-air
    // Starts the second half without the first half's cycle counts. Eight cycles are more than the
    // six that would turn the LED red if the slots were read.
    LED_ResetState();
    Start();
    g_card.ciError = {1, 1};
    for (int cycle = 0; cycle < 8; ++cycle) {
        LED_RefreshCycle();
    }
    EXPECT_STREQ(Colour(), "green");
}

TEST_F(LedTest, OutputChannelsOfTheOutputCardVariants)
{
    devtest::WriteFile(Path_Resolve(RESOURCE_PACKAGE_FILE), R"({"BoardName": "JN-DVBS2CI-01"})");
    UseCard(1);
    ASSERT_EQ(Tuner_IsDVBS2CI01(), 1u);
    // Three channels exist but only 0 and 1 are enabled below. Channel 2 has its overflow flag
    // set, so reading it would show up as an extra trap or alarm.
    Resource_getSelfHandle()->u16OutputChannelNum = 3;
    TsipOutputParams *tsip = Parameter_GetTsipParamsHandle();
    tsip->enable[0] = 1;
    tsip->enable[1] = 1;
    g_card.view[0] = {1, 0, 999, 0};   // exactly 999 bit/s: not locked
    g_card.view[1] = {0, 2, 1000, 0};  // other PIDs only, 1000 bit/s: locked
    g_card.view[2] = {1, 0, 0, 1};     // TS over IP off: ignored
    Start();
    // Each enabled channel reports twice, first its lock and then its rate, in channel order. Rate
    // normal means no overflow, so channel 0 is normal even while unlocked.
    EXPECT_EQ(g_card.traps, (std::vector<TrapSent>{{SNMP_EVENT_OUTPUT_UNLOCK, 0},
                                                   {SNMP_EVENT_BITRATE_NORMAL, 0},
                                                   {SNMP_EVENT_OUTPUT_LOCK, 1},
                                                   {SNMP_EVENT_BITRATE_NORMAL, 1}}));
    g_card.traps.clear();
    LED_RefreshCycle();
    EXPECT_EQ(LED_GetStatus(), LED_STATUS_FAULT);  // channel 0 carries nothing
    EXPECT_TRUE(g_card.traps.empty());

    // Channel 0 moves from 999 to 1000 and becomes locked, while channel 1 starts to overflow. The
    // status stays at fault because overflow alone is enough for it.
    g_card.view[0].u32EffectiveBitrate = 1000;
    g_card.view[1].u8OverflowFlag = 1;
    LED_RefreshCycle();
    EXPECT_EQ(LED_GetStatus(), LED_STATUS_FAULT);
    EXPECT_EQ(g_card.traps,
              (std::vector<TrapSent>{{SNMP_EVENT_OUTPUT_LOCK, 0}, {SNMP_EVENT_BITRATE_OVERFLOW, 1}}));
    // The alarm numbers channels from 1 and the traps from 0, so index 1 appears here as channel
    // 2.
    EXPECT_EQ(g_card.alarms, (std::vector<Event>{{ALARM_OUTPUT_BUFFER_OVERFLOW, 1, ALARM_LOC_OUTPUT_TSIP, 1, 2}}));

    g_card.view[1].u8OverflowFlag = 0;
    LED_RefreshCycle();
    EXPECT_EQ(LED_GetStatus(), LED_STATUS_GOOD);
    EXPECT_EQ(g_card.traps.back(), (TrapSent{SNMP_EVENT_BITRATE_NORMAL, 1}));
    EXPECT_EQ(g_card.alarms.back(), (Event{ALARM_OUTPUT_BUFFER_OVERFLOW, 0, ALARM_LOC_OUTPUT_TSIP, 1, 2}));

    // A locked channel falling back to 999 bit/s sends one unlock trap; the
    // next cycle at the same rate sends none; the neighbour at 1000 stays.
    g_card.traps.clear();
    g_card.view[0].u32EffectiveBitrate = 999;
    LED_RefreshCycle();
    EXPECT_EQ(LED_GetStatus(), LED_STATUS_FAULT);
    EXPECT_EQ(g_card.traps, (std::vector<TrapSent>{{SNMP_EVENT_OUTPUT_UNLOCK, 0}}));
    LED_RefreshCycle();
    EXPECT_EQ(g_card.traps, (std::vector<TrapSent>{{SNMP_EVENT_OUTPUT_UNLOCK, 0}}));
}

// The steps depend on their order, since each reading is judged against the level left by the one
// before. A change of level first clears the old alarm and then raises the new one, as 75 does
// after 73. From level 0, 80 goes straight to overheated without passing through the high alarm.
TEST_F(LedTest, TemperatureAlarmsRiseAndClearAtTheirThresholds)
{
    const Event high{ALARM_MODULE_TEMP_HIGH, 1, ALARM_LOC_CHASSIS, QXALM_NONE, QXALM_NONE};
    const Event highClear{ALARM_MODULE_TEMP_HIGH, 0, ALARM_LOC_CHASSIS, QXALM_NONE, QXALM_NONE};
    const Event hot{ALARM_MODULE_OVERHEATED, 1, ALARM_LOC_CHASSIS, QXALM_NONE, QXALM_NONE};
    const Event hotClear{ALARM_MODULE_OVERHEATED, 0, ALARM_LOC_CHASSIS, QXALM_NONE, QXALM_NONE};
    const struct {
        s32 degrees;
        u32 level;
        std::vector<Event> events;
    } steps[] = {
        {69, 0, {}},
        {70, 1, {high}},
        {73, 1, {}},
        {75, 2, {highClear, hot}},
        {74, 2, {}},  // a second reading over 74 raises nothing more
        {72, 1, {hotClear, high}},
        {65, 0, {highClear}},
        {0, 0, {}},  // a failed read counts as cool
        {80, 2, {hot}},
        {10, 0, {hotClear}},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.degrees);
        // Emptied at each step so that the comparison sees only the calls this reading caused.
        g_card.alarms.clear();
        Temperature(s.degrees);
        PIN_ZynqTempertureMonitor();
        EXPECT_EQ(PIN_GetTemperature(), static_cast<u32>(s.degrees));
        EXPECT_EQ(PIN_GetTemperatureFlag(), s.level);
        EXPECT_EQ(g_card.alarms, s.events);
    }
}

// Both polls read 76 degrees but only the first raises the alarm, as the level is already 2 at the
// second. The poll returns 0 until the board counts as applied.
TEST_F(LedTest, TemperatureIsWatchedWhileWaitingForTheBackBoard)
{
    g_card.applied = 0;
    LED_RefreshStart();
    Temperature(76);
    EXPECT_EQ(LED_WaitBackBoardPoll(), 0u);
    EXPECT_EQ(LED_WaitBackBoardPoll(), 0u);
    EXPECT_EQ(g_card.alarms, (std::vector<Event>{{ALARM_MODULE_OVERHEATED, 1, ALARM_LOC_CHASSIS, QXALM_NONE,
                                                  QXALM_NONE}}));
    g_card.applied = 1;
    EXPECT_EQ(LED_WaitBackBoardPoll(), 1u);
}

TEST_F(LedTest, NothingGoesToTheBackBoardBeforeItsAddressIsKnown)
{
    // Three replies for the three sends expected once the address is known; the calls before that
    // must not reach the peer.
    iplinktest::ScriptedPeer peer(iplinktest::Loopback(1),
                                  {{iplinktest::Act::Reply}, {iplinktest::Act::Reply}, {iplinktest::Act::Reply}});
    IPComm_SetPeerPort(peer.Port());
    Status_SetLinkSender(IPComm_SendData);  // as the start-up installs it
    Status_SetIPReqflag(1);
    Temperature(50);
    ASSERT_EQ(Resource_getBoardIPAddress(RESOURCE_BACKBOARD_SLOT), 0u);
    // A report that cannot be sent yet is not an error: the call still returns 0. Between this
    // half and the next only the address changes, so it alone decides whether frames go out.
    EXPECT_EQ(PIN_LEDRedLight(), 0u);
    EXPECT_EQ(PIN_ZynqTempertureMonitor(), 0u);
    EXPECT_TRUE(peer.Frames().empty());

    // Red reports 2 and green 1 with command 515; the temperature goes with 3850.
    Resource_setBackBoardIpAddr(iplinktest::Loopback(1));
    EXPECT_EQ(PIN_LEDRedLight(), 0u);
    EXPECT_EQ(PIN_LEDGreenLight(), 0u);
    EXPECT_EQ(PIN_ZynqTempertureMonitor(), 0u);
    const auto frames = peer.Frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].frame.stHead.u16CMD, 515u);
    EXPECT_EQ(frames[0].frame.stHead.u32Length, 1u);
    EXPECT_EQ(frames[0].frame.au8Data[0], 2u);
    EXPECT_EQ(frames[1].frame.stHead.u16CMD, 515u);
    EXPECT_EQ(frames[1].frame.au8Data[0], 1u);
    EXPECT_EQ(frames[2].frame.stHead.u16CMD, 3850u);
    EXPECT_EQ(frames[2].frame.au8Data[0], 50u);
    // The fixture's TearDown does not restore the request flag or the peer port, so the test does
    // it itself.
    Status_SetIPReqflag(0);
    IPComm_SetPeerPort(8000);
}

}  // namespace

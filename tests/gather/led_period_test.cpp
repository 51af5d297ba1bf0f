// The LED threads' periods through the sleep recorder: the 1 s poll while the
// back board's record is awaited, the 2 s cycle and the dormant status
// thread's 1 s.
#include "board/resource.h"
#include "board/status.h"
#include "core/timer.h"
#include "devices/devices_fixture.h"
#include "devices/fpga_reg.h"
#include "gather/led.h"
#include "routing/tsip_params.h"
#include "board/param.h"
#include "sim/gpio_sim.h"
#include "sim/sysfs.h"
#include "board/cardtype.h"
#include "board/card_switch.h"
#include "scan/bitrate.h"

#include <atomic>
#include <string>
#include <vector>

namespace {

struct Periods {
    std::vector<u64> sleeps;
    u32 pollsBeforeApplied = 0;
    u32 stopAfter = 0;
    std::atomic<u32> applied{0};
    u8 ciError = 0;
};
Periods *g_p = nullptr;

struct StopThread {};

const LedSources_st QUIET_SOURCES = {
    [](u16) -> u8 { return 0; },
    [](u8, TSBitrate_st *out) -> u32 {
        *out = {20000000, 18000000};
        return 0;
    },
    [](u8) -> u32 { return 1; },
    [](u16, LedOutputView_st *view) -> u32 {
        *view = {};
        return 0;
    },
    [](u8) -> u8 { return g_p->ciError; },
    []() -> u8 { return static_cast<u8>(g_p->applied.load()); },
    [](u32, u32, u32, u32, u32, u32, u32, u32, const char *) -> u32 { return 0; },
    [](u32, u32) -> u32 { return 0; },
};

// Records each sleep; the back board's record counts as applied after the
// given number of polls; the thread is ended by an exception after stopAfter sleeps.
void Record(u64 usec)
{
    g_p->sleeps.push_back(usec);
    if (g_p->sleeps.size() == g_p->pollsBeforeApplied) g_p->applied = 1;
    if (g_p->sleeps.size() == g_p->stopAfter) throw StopThread{};
}

class LedPeriodTest : public devtest::SimCard {
protected:
    std::string Profile() const override
    {
        return R"({"card": {"slot": 5, "board_value": 3, "port_count": 4}, "eeprom": "00 01 02 03"})";
    }

    void SetUp() override
    {
        devtest::SimCard::SetUp();
        FPGA_REG_Map();
        Status_SetSlotID(5);
        Resource_Reset();
        devtest::DetectCardType();
        LED_ResetState();
        g_p = &periods_;
        LED_SetSources(&QUIET_SOURCES);
        SimSysfs_SetTemperature(40000);
    }

    void TearDown() override
    {
        Timer_SetSleepRecorder(nullptr);
        LED_SetSources(nullptr);
        LED_ResetState();
        Resource_Reset();
        Tuner_ResetTypeState();
        *Parameter_GetTsipParamsHandle() = TsipOutputParams{};
        g_p = nullptr;
        devtest::SimCard::TearDown();
    }

    Periods periods_;
};

TEST_F(LedPeriodTest, PollsEverySecondThenCyclesEveryTwoSeconds)
{
    periods_.pollsBeforeApplied = 3;
    periods_.stopAfter = 6;
    Timer_SetSleepRecorder(Record);
    EXPECT_THROW(LED_CtrlParamsRefresh(nullptr), StopThread);
    Timer_SetSleepRecorder(nullptr);
    // Three polls find nothing applied (1 s each), the fourth goes on; then
    // one cycle every 2 s.
    EXPECT_EQ(periods_.sleeps, (std::vector<u64>{1000000, 1000000, 1000000, 2000000, 2000000, 2000000}));
    EXPECT_EQ(LED_GetShownStatus(), LED_STATUS_GOOD);
}

TEST_F(LedPeriodTest, StatusThreadCyclesEverySecond)
{
    periods_.stopAfter = 1000;
    Timer_SetSleepRecorder(Record);
    PIN_LEDStatusCycle();  // nothing shown yet: off, then 1 s
    LED_RefreshCycle();    // status good: green
    periods_.sleeps.clear();
    PIN_LEDStatusCycle();
    PIN_LEDStatusCycle();
    Timer_SetSleepRecorder(nullptr);
    EXPECT_EQ(periods_.sleeps, (std::vector<u64>{1000000, 1000000}));
}

// Card types with a Common Interface host watch their CAM slots: a slot in
// error for six cycles turns the LED red; the other types never look.
TEST_F(LedPeriodTest, CamSlotsAreWatchedOnEveryCardTypeWithACiHost)
{
    Timer_SetSleepRecorder([](u64) {});
    const CardTypeState_st saved = Tuner_GetTypeState();
    for (u32 type = 0; type <= 14; ++type) {
        SCOPED_TRACE(type);
        const bool ci = type == 0 || type == 1 || type == 2 || type == 4 || type == 6 || type == 7 || type == 8 ||
                        type == 9 || type == 12;
        CardTypeState_st st = saved;
        st.s_u32TunerType = type;
        Tuner_SetTypeState(st);
        LED_ResetState();
        periods_.applied = 1;
        periods_.ciError = 0;
        LED_RefreshStart();
        ASSERT_EQ(LED_WaitBackBoardPoll(), 1u);
        LED_FirstReport();
        LED_RefreshCycle();
        ASSERT_EQ(LED_GetShownStatus(), LED_STATUS_GOOD);
        periods_.ciError = 1;
        for (int cycle = 0; cycle < 6; ++cycle) LED_RefreshCycle();
        EXPECT_EQ(LED_GetShownStatus(), ci ? LED_STATUS_FAULT : LED_STATUS_GOOD);
    }
    Tuner_SetTypeState(saved);
    Timer_SetSleepRecorder(nullptr);
}

}  // namespace

// Status LED, the temperature watch and the LED and trap thread.
#include "gather/led.h"

#include "board/cardtype.h"
#include "board/event.h"
#include "board/resource.h"
#include "board/status.h"
#include "chassis/alarm.h"
#include "chassis/ipclient.h"
#include "core/log.h"
#include "core/timer.h"
#include "descramble/ci.h"
#include "devices/fpga.h"
#include "gather/outview.h"
#include "routing/mux.h"
#include "routing/tsip_params.h"
#include "scan/bitrate.h"
#include "tsmodel/store.h"
#include "tuner/tuner.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace {

constexpr u32 BLINK_HALF_US = 500000;
constexpr u32 REFRESH_PERIOD_S = 2;
constexpr u32 WAIT_POLL_S = 1;
constexpr u32 STATUS_PERIOD_S = 1;

// The LED and trap thread's state; the thread is its only writer.
struct LedState_st {
    std::atomic<u32> status{0};
    std::atomic<u32> shown{0};
    u32 inputState = 0;
    u32 ciState = 0;
    u32 outputState = 0;
    u32 overflowState = 0;
    std::atomic<u8> loadFail{0};
    std::atomic<u8> blink{0};
    u32 portCount = 0;
    u32 outputCount = 0;
    const TsipOutputParams *tsip = nullptr;
    std::array<u8, LED_MAX_INPUTS> inputGood{};
    std::array<u8, LED_MAX_INPUTS> locked{};
    std::array<u8, LED_MAX_OUTPUTS> outputLocked{};
    std::array<u8, LED_MAX_OUTPUTS> overflow{};
    std::array<u32, LED_CAM_SLOTS> camGood{};
    std::array<u32, LED_CAM_SLOTS> camError{};

    LedState_st() { ResetFlags(); }
    void ResetFlags()
    {
        inputGood.fill(1);
        locked.fill(1);
        outputLocked.fill(0);
        overflow.fill(0);
        camGood.fill(0);
        camError.fill(0);
    }
};

LedState_st &Led()
{
    static LedState_st s_led;
    return s_led;
}

// The web's TS view of the live model; its rates are kbit/s, the LED's bit/s.
u32 DefaultGetOutputView(u16 channel, LedOutputView_st *view)
{
    *view = LedOutputView_st{};
    auto info = std::make_unique<TSWebInfo_st>();
    const u32 rc = TSP_SendTSInfoToWeb(channel, info.get(), TSP_GetTSParamHandle());
    if (rc != 0) return rc;
    view->u16ProgramCount = info->u16ProgramCount;
    view->u16OtherPIDCount = info->u16OtherPIDCount;
    view->u32EffectiveBitrate =
        static_cast<u32>(std::min<u64>(u64{info->u32EffectiveBitrate} * 1000, 0xFFFFFFFFu));
    view->u8OverflowFlag = info->u8OverflowFlag;
    return 0;
}

u8 DefaultBackBoardApplied() { return Resource_IsBackBoardSettingApplied(); }

constexpr LedSources_st DEFAULT_SOURCES = {
    TSP_IfThisChannelExistDestInfo, Bitrate_GetInputBitrateInfo, Tuner_isChannelLock,
    DefaultGetOutputView,           QXCI_IfThisCiSlotStatusError, DefaultBackBoardApplied,
    QXALM_Trigger,                  Event_Report,
};

LedSources_st &Sources()
{
    static LedSources_st s_sources = DEFAULT_SOURCES;
    return s_sources;
}

bool BackBoardAddressKnown()
{
    return Resource_getBoardIPAddress(RESOURCE_BACKBOARD_SLOT) != 0;
}

u32 ReportColour(u8 colour)
{
    // Before the back board's address is known the report would go to 0.0.0.0.
    if (!BackBoardAddressKnown()) {
        return 0;
    }
    return IPComm_SendData2Slot(RESOURCE_BACKBOARD_SLOT, LED_CMD_COLOUR, &colour, 1);
}

bool IsCamCard()
{
    const u32 type = Tuner_GetTunerType();
    return type == TUNER_TYPE_CAM || type == TUNER_TYPE_CAM2;
}

bool HasCiHost()
{
    switch (Tuner_GetTunerType()) {
    case 0: case 1: case 2: case 4: case 6: case 7: case 8: case 9: case 12:
        return true;
    default:
        return false;
    }
}

bool IsOutputCard()
{
    return Tuner_IsDVBS2FTA01() != 0 || Tuner_IsDVBS2CI01() != 0 || Tuner_IsABSCI() != 0;
}

void TempAlarm(u32 id, u32 active)
{
    Sources().Trigger(id, active, ALARM_LOC_CHASSIS, Status_GetSlotID(), QXALM_NONE, QXALM_NONE, 0, 0, nullptr);
}

void OverflowAlarm(u32 channel, u32 active)
{
    Sources().Trigger(ALARM_OUTPUT_BUFFER_OVERFLOW, active, ALARM_LOC_OUTPUT_TSIP, Status_GetSlotID(), 1, channel + 1,
                  0, 0, nullptr);
}

void Trap(u32 event, u32 channel) { Sources().SendTrap(event, channel); }

bool TsipEnabled(const LedState_st &s, u32 channel)
{
    return s.tsip != nullptr && s.tsip->enable[channel] == 1;
}

u32 StartThread(void *(*entry)(void *), const char *createOk, const char *detachOk, const char *createErr,
                const char *detachErr)
{
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, entry, nullptr) != 0) {
        log_printf("ERROR", "GPIO", createErr, __func__, __LINE__);
        return LED_THREAD_FAILED;
    }
    log_printf("INFO", "GPIO", createOk, __func__, __LINE__);
    if (pthread_detach(thread) != 0) {
        log_printf("ERROR", "GPIO", detachErr, __func__, __LINE__);
        return LED_THREAD_FAILED;
    }
    log_printf("INFO", "GPIO", detachOk, __func__, __LINE__);
    return 0;
}

#define LED_CONTROL_LINES                                                                      \
    "[%s:%d] LED control create successfully!\n\n", "[%s:%d] LED control pthread detach successfully!\n\n", \
        "[%s:%d] LED control thread create error\n\n", "[%s:%d] LED control thread detach error \n\n"

}  // namespace

// ---- LED ----

u32 PIN_LEDRedLight()
{
    const bool ci = Tuner_GetTunerType() == TUNER_TYPE_DVBS2;
    PIN_SetPin(PIN_LED_A, ci ? 1 : 0);
    PIN_SetPin(PIN_LED_B, ci ? 0 : 1);
    return ReportColour(LED_REPORT_RED);
}

u32 PIN_LEDGreenLight()
{
    const bool ci = Tuner_GetTunerType() == TUNER_TYPE_DVBS2;
    PIN_SetPin(PIN_LED_A, ci ? 0 : 1);
    PIN_SetPin(PIN_LED_B, ci ? 1 : 0);
    return ReportColour(LED_REPORT_GREEN);
}

void PIN_LEDOut()
{
    PIN_SetPin(PIN_LED_A, 1);
    PIN_SetPin(PIN_LED_B, 1);
}

// ---- Temperature ----

u32 PIN_ZynqTempertureMonitor()
{
    const u32 t = PIN_ReadTemperature();
    const u32 level = PIN_GetTemperatureFlag();
    if (t >= TEMP_LEVEL_OVERHEAT_C) {
        LOG_AT("DEBUG", "GPIO", "Temperature is over 74 degree (%d)\n\n", static_cast<int>(t));
        if (level == 1) {
            TempAlarm(ALARM_MODULE_TEMP_HIGH, 0);
        }
        if (level != 2) {
            PIN_SetTemperatureFlag(2);
            TempAlarm(ALARM_MODULE_OVERHEATED, 1);
        }
    } else if (t >= TEMP_LEVEL_HIGH_C) {
        LOG_AT("DEBUG", "GPIO", "Temperature is over 70 degree (%d)\n\n", static_cast<int>(t));
        if (level == 2) {
            TempAlarm(ALARM_MODULE_OVERHEATED, 0);
        }
        if (level != 1) {
            PIN_SetTemperatureFlag(1);
            TempAlarm(ALARM_MODULE_TEMP_HIGH, 1);
        }
    } else {
        if (level == 1) {
            TempAlarm(ALARM_MODULE_TEMP_HIGH, 0);
        } else if (level == 2) {
            TempAlarm(ALARM_MODULE_OVERHEATED, 0);
        }
        PIN_SetTemperatureFlag(0);
    }
    if (!BackBoardAddressKnown()) {
        return 0;
    }
    return Status_SendTemperature(static_cast<u8>(std::min<u32>(t, 255)));
}

// ---- Blink threads ----

void PIN_LEDBlinkCycle(u8 green)
{
    if (green != 0) {
        PIN_LEDGreenLight();
    } else {
        PIN_LEDRedLight();
    }
    Timer_usleep(BLINK_HALF_US);
    PIN_LEDOut();
    Timer_usleep(BLINK_HALF_US);
}

u8 PIN_IsLEDBlinking() { return Led().blink.load(); }

void *PIN_LEDRedfresh(void *)
{
    while (Led().blink.load() != 0) {
        PIN_LEDBlinkCycle(0);
    }
    LOG_AT("INFO", "SYS", "Stop Red light fresh\n");
    return nullptr;
}

void *PIN_LEDGreenfresh(void *)
{
    while (Led().blink.load() != 0) {
        PIN_LEDBlinkCycle(1);
    }
    LOG_AT("INFO", "SYS", "Web thread create! Stop Green light fresh and Keep light green\n");
    return nullptr;
}

void PIN_LEDfresh_Stop() { Led().blink.store(0); }

// The flag is set before the thread runs, so that a stop that comes first is
// not undone by the thread's start.
u32 LEDRed_TaskMonitoring()
{
    Led().blink.store(1);
    const u32 rc = StartThread(PIN_LEDRedfresh, LED_CONTROL_LINES);
    if (rc != 0) {
        Led().blink.store(0);
    }
    return rc;
}

u32 LEDGreen_TaskMonitoring()
{
    Led().blink.store(1);
    const u32 rc = StartThread(PIN_LEDGreenfresh, LED_CONTROL_LINES);
    if (rc != 0) {
        Led().blink.store(0);
    }
    return rc;
}

// ---- LED and trap thread ----

u32 LED_GetStatus() { return Led().status.load(); }

u32 LED_GetShownStatus() { return Led().shown.load(); }

void LED_RefreshStart()
{
    LedState_st &s = Led();
    s.portCount = std::min<u32>(FPGA_GetPortNumber(), LED_MAX_INPUTS);
    s.tsip = Parameter_GetTsipParamsHandle();
    const Resource_st *self = Resource_getSelfHandle();
    s.outputCount = self != nullptr ? std::min<u32>(self->u16OutputChannelNum, LED_MAX_OUTPUTS) : 0;
    s.loadFail.store(IPComm_SendFailToLed());
    PIN_LEDfresh_Stop();
    s.status.store(LED_STATUS_STARTING);
    s.shown.store(0);
    s.ciState = 1;
}

u32 LED_WaitBackBoardPoll()
{
    if (Sources().IsBackBoardApplied() != 0) {
        return 1;
    }
    // The temperature alarms must not wait for the back board.
    PIN_ZynqTempertureMonitor();
    return 0;
}

void LED_FirstReport()
{
    LedState_st &s = Led();
    const LedSources_st &src = Sources();
    for (u32 j = 0; j < s.portCount; ++j) {
        const int jj = static_cast<int>(j);
        if (src.HasDestination(static_cast<u16>(j)) == 0) {
            s.inputGood[j] = 1;
            s.locked[j] = 1;
            continue;
        }
        if (IsCamCard()) {
            TSBitrate_st rate{};
            src.GetInputBitrate(static_cast<u8>(j), &rate);
            if (rate.u32TotalBitrate == 0) {
                s.inputGood[j] = 0;
                LOG_AT("ERROR", "GPIO", "first send trap NolockFlag[%d]\n\n", jj);
                Trap(SNMP_EVENT_INPUT_UNLOCK, j);
            } else {
                s.inputGood[j] = 1;
                LOG_AT("INFO", "GPIO", "first send tarp lockFlag[%d]\n\n", jj);
                Trap(SNMP_EVENT_INPUT_LOCK, j);
            }
        } else if (src.IsChannelLock(static_cast<u8>(j)) != 1) {
            LOG_AT("ERROR", "GPIO", "first send trap NolockFlag[%d]\n\n", jj);
            Trap(SNMP_EVENT_INPUT_UNLOCK, j);
            s.locked[j] = 0;
        } else {
            LOG_AT("INFO", "GPIO", "first send trap lockFlag[%d]\n\n", jj);
            Trap(SNMP_EVENT_INPUT_LOCK, j);
            s.locked[j] = 1;
        }
    }
    if (!IsOutputCard()) {
        return;
    }
    for (u32 i = 0; i < s.outputCount; ++i) {
        const int ii = static_cast<int>(i);
        LedOutputView_st view{};
        src.GetOutputView(static_cast<u16>(i), &view);
        if (!TsipEnabled(s, i)) {
            s.outputLocked[i] = 1;
            s.overflow[i] = 0;
            continue;
        }
        if (view.u16ProgramCount != 0 || view.u16OtherPIDCount != 0) {
            if (view.u32EffectiveBitrate > LED_OUTPUT_LOCK_BITRATE) {
                s.outputLocked[i] = 1;
                LOG_AT("INFO", "GPIO", "first send trap Output lockFlag[%d]\n\n", ii);
                Trap(SNMP_EVENT_OUTPUT_LOCK, i);
            } else {
                s.outputLocked[i] = 0;
                LOG_AT("ERROR", "GPIO", "first send trap Output NolockFlag[%d]\n\n", ii);
                Trap(SNMP_EVENT_OUTPUT_UNLOCK, i);
            }
        }
        if (view.u8OverflowFlag != 0) {
            s.overflow[i] = 1;
            LOG_AT("ERROR", "GPIO", "first send trap Rate Over Flow[%d]\n\n", ii);
            Trap(SNMP_EVENT_BITRATE_OVERFLOW, i);
        } else {
            s.overflow[i] = 0;
            LOG_AT("INFO", "GPIO", "first send trap Rate Normal[%d]\n\n", ii);
            Trap(SNMP_EVENT_BITRATE_NORMAL, i);
        }
    }
}

namespace {

void RefreshInputs(LedState_st &s, const LedSources_st &src)
{
    const bool cam = IsCamCard();
    for (u32 j = 0; j < s.portCount; ++j) {
        const int jj = static_cast<int>(j);
        if (src.HasDestination(static_cast<u16>(j)) == 0) {
            s.inputGood[j] = 1;
            s.locked[j] = 1;
            continue;
        }
        TSBitrate_st rate{};
        if (cam) {
            src.GetInputBitrate(static_cast<u8>(j), &rate);
            if (rate.u32TotalBitrate == 0) {
                s.inputState = LED_STATUS_FAULT;
                LOG_AT("DEBUG", "GPIO", "NolockFlag[%d]\n\n", jj);
                if (s.inputGood[j] == 1) {
                    s.inputGood[j] = 0;
                    LOG_AT("ERROR", "GPIO", "send trap NolockFlag[%d]\n\n", jj);
                    Trap(SNMP_EVENT_INPUT_UNLOCK, j);
                }
            } else if (s.inputGood[j] == 0) {
                s.inputGood[j] = 1;
                LOG_AT("INFO", "GPIO", "send tarp lockFlag[%d]\n\n", jj);
                Trap(SNMP_EVENT_INPUT_LOCK, j);
            }
            continue;
        }
        const u8 lockedNow = src.IsChannelLock(static_cast<u8>(j)) == 1 ? 1 : 0;
        if (lockedNow == 1 && s.locked[j] == 0) {
            LOG_AT("INFO", "GPIO", "send trap lockFlag[%d]\n\n", jj);
            Trap(SNMP_EVENT_INPUT_LOCK, j);
        }
        if (lockedNow == 0) {
            s.inputState = LED_STATUS_FAULT;
            LOG_AT("DEBUG", "GPIO", "NolockFlag[%d]\n\n", jj);
            if (s.locked[j] == 1) {
                LOG_AT("ERROR", "GPIO", "send trap NolockFlag[%d]\n\n", jj);
                Trap(SNMP_EVENT_INPUT_UNLOCK, j);
            }
        }
        s.locked[j] = lockedNow;
        src.GetInputBitrate(static_cast<u8>(j), &rate);
        if (rate.u32TotalBitrate != 0 && rate.u32EffectiveBitrate != 0) {
            if (s.inputGood[j] == 0) {
                LOG_AT("INFO", "GPIO", "Channel:%d input totalBitrate[%d] or effectiveBitrate[%d] recover!\n", jj,
                       static_cast<int>(rate.u32TotalBitrate), static_cast<int>(rate.u32EffectiveBitrate));
                s.inputGood[j] = 1;
            }
        } else if (s.inputGood[j] == 1) {
            LOG_AT("ERROR", "GPIO", "Channel:%d input totalBitrate[%d] or effectiveBitrate[%d] loss!\n", jj,
                   static_cast<int>(rate.u32TotalBitrate), static_cast<int>(rate.u32EffectiveBitrate));
            s.inputGood[j] = 0;
        }
    }
}

void RefreshOutputs(LedState_st &s, const LedSources_st &src)
{
    if (!IsOutputCard()) {
        return;
    }
    for (u32 i = 0; i < s.outputCount; ++i) {
        const int ii = static_cast<int>(i);
        LedOutputView_st view{};
        src.GetOutputView(static_cast<u16>(i), &view);
        if (!TsipEnabled(s, i)) {
            s.outputLocked[i] = 1;
            s.overflow[i] = 0;
            continue;
        }
        if (view.u16ProgramCount != 0 || view.u16OtherPIDCount != 0) {
            if (view.u32EffectiveBitrate <= LED_OUTPUT_LOCK_BITRATE) {
                s.outputState = LED_STATUS_FAULT;
                LOG_AT("DEBUG", "GPIO", "Output NolockFlag[%d]\n\n", ii);
                if (s.outputLocked[i] == 1) {
                    s.outputLocked[i] = 0;
                    LOG_AT("ERROR", "GPIO", "send trap Output NolockFlag[%d]\n\n", ii);
                    Trap(SNMP_EVENT_OUTPUT_UNLOCK, i);
                }
            } else if (s.outputLocked[i] == 0) {
                s.outputLocked[i] = 1;
                LOG_AT("INFO", "GPIO", "send trap Output lockFlag[%d]\n\n", ii);
                Trap(SNMP_EVENT_OUTPUT_LOCK, i);
            }
        }
        if (view.u8OverflowFlag != 0) {
            s.overflowState = LED_STATUS_FAULT;
            LOG_AT("DEBUG", "GPIO", "Rate Over Flow[%d]\n\n", ii);
            if (s.overflow[i] == 0) {
                s.overflow[i] = 1;
                LOG_AT("ERROR", "GPIO", "send trap Rate Over Flow[%d]\n\n", ii);
                Trap(SNMP_EVENT_BITRATE_OVERFLOW, i);
                OverflowAlarm(i, 1);
            }
        } else if (s.overflow[i] == 1) {
            s.overflow[i] = 0;
            LOG_AT("INFO", "GPIO", "send trap Rate Normal[%d]\n\n", ii);
            Trap(SNMP_EVENT_BITRATE_NORMAL, i);
            OverflowAlarm(i, 0);
        }
    }
}

void RefreshCamSlots(LedState_st &s, const LedSources_st &src)
{
    if (!HasCiHost()) {
        return;
    }
    for (u32 slot = 0; slot < LED_CAM_SLOTS; ++slot) {
        if (src.IsCiSlotError(static_cast<u8>(slot)) != 0) {
            s.camGood[slot] = 0;
            ++s.camError[slot];
            if (s.camError[slot] > LED_CAM_GOOD_CYCLES) {
                s.camError[slot] = 0;
                s.ciState = LED_STATUS_FAULT;
            }
        } else {
            s.camError[slot] = 0;
            if (s.camGood[slot] <= LED_CAM_GOOD_CYCLES) {
                ++s.camGood[slot];
            }
        }
    }
    if (s.camGood[0] > LED_CAM_GOOD_CYCLES && s.camGood[1] > LED_CAM_GOOD_CYCLES) {
        s.ciState = 1;
    }
}

}  // namespace

void LED_RefreshCycle()
{
    LedState_st &s = Led();
    const LedSources_st &src = Sources();
    s.inputState = 1;
    s.outputState = 1;
    s.overflowState = 1;
    s.shown.store(s.status.load());
    RefreshInputs(s, src);
    PIN_ZynqTempertureMonitor();
    RefreshOutputs(s, src);
    RefreshCamSlots(s, src);
    const bool fault = s.inputState == LED_STATUS_FAULT || s.ciState == LED_STATUS_FAULT ||
                       s.outputState == LED_STATUS_FAULT || s.overflowState == LED_STATUS_FAULT;
    s.status.store(fault ? LED_STATUS_FAULT : LED_STATUS_GOOD);
    if (s.status.load() == LED_STATUS_GOOD && s.shown.load() != LED_STATUS_GOOD) {
        s.shown.store(LED_STATUS_GOOD);
        PIN_LEDGreenLight();
    } else if (s.status.load() == LED_STATUS_FAULT && s.shown.load() != LED_STATUS_FAULT) {
        s.shown.store(LED_STATUS_FAULT);
        PIN_LEDRedLight();
        LOG_AT("DEBUG", "GPIO", "Set Status LED Red\n");
    }
}

void *LED_CtrlParamsRefresh(void *)
{
    LED_RefreshStart();
    while (LED_WaitBackBoardPoll() == 0) {
        Timer_sleep(WAIT_POLL_S);
    }
    LED_FirstReport();
    for (;;) {
        LED_RefreshCycle();
        Timer_sleep(REFRESH_PERIOD_S);
    }
    return nullptr;
}

u32 LED_TaskMonitoring()
{
    return StartThread(LED_CtrlParamsRefresh, LED_CONTROL_LINES);
}

// ---- Dormant status LED thread ----

void PIN_LEDStatusCycle()
{
    LedState_st &s = Led();
    const u32 status = s.status.load();
    const u32 shown = s.shown.load();
    if (status == LED_STATUS_BLINK_GREEN) {
        PIN_LEDBlinkCycle(1);
        return;
    }
    if (s.loadFail.load() != 0 && shown != LED_STATUS_FAULT) {
        s.shown.store(LED_STATUS_FAULT);
        PIN_LEDRedLight();
        LOG_AT("ERROR", "GPIO", "Load Fail Value: %d\n\n", static_cast<int>(s.loadFail.load()));
    } else if (status == LED_STATUS_GOOD && shown != LED_STATUS_GOOD) {
        s.shown.store(LED_STATUS_GOOD);
        PIN_LEDGreenLight();
        LOG_AT("DEBUG", "GPIO", "Set Status LED Green\n");
    } else if (status == LED_STATUS_FAULT && shown != LED_STATUS_FAULT) {
        s.shown.store(LED_STATUS_FAULT);
        PIN_LEDRedLight();
        LOG_AT("DEBUG", "GPIO", "Set Status LED Red\n");
    } else if (status != LED_STATUS_GOOD && status != LED_STATUS_FAULT && shown != 0) {
        s.shown.store(0);
        PIN_LEDOut();
        LOG_AT("DEBUG", "GPIO", "Close Status LED\n");
    }
    Timer_sleep(STATUS_PERIOD_S);
}

void *PIN_LEDStatusCtrl(void *)
{
    for (;;) {
        PIN_LEDStatusCycle();
    }
    return nullptr;
}

u32 PIN_LEDCtrl_Start()
{
    Led().status.store(LED_STATUS_BLINK_GREEN);
    return StartThread(PIN_LEDStatusCtrl, "[%s:%d] LEDGreenfresh create successfully!\n",
                       "[%s:%d] LEDGreenfresh thread detach successfully!\n",
                       "[%s:%d] LEDGreenfresh thread create error\n", "[%s:%d] LEDGreenfresh thread detach error\n");
}

// ---- Seams and tests ----

void LED_SetSources(const LedSources_st *sources)
{
    Sources() = sources != nullptr ? *sources : DEFAULT_SOURCES;
}

void LED_ResetState()
{
    LedState_st &s = Led();
    s.status.store(0);
    s.shown.store(0);
    s.inputState = s.ciState = s.outputState = s.overflowState = 0;
    s.loadFail.store(0);
    s.blink.store(0);
    s.portCount = s.outputCount = 0;
    s.tsip = nullptr;
    s.ResetFlags();
    PIN_ResetState();
}

// Status LEDs and board pins: not built yet. Each operation says so in the
// log and reports failure (thread starters their thread failure code); only
// the attenuator test, a rule over the card type and the EEPROM, is real.
#include "board/led.h"

#include "core/log.h"
#include "devices/eeprom.h"
#include "tuner/cardtype.h"

namespace {
constexpr u32 LED_THREAD_FAILED = 1537;
}

#define LED_NOT_AVAILABLE(name) LOG_AT("ERROR", "GPIO", "%s is not available yet\n", name)

u32 PIN_LEDRedLight()
{
    LED_NOT_AVAILABLE("PIN_LEDRedLight");
    return 1;
}

u32 PIN_LEDGreenLight()
{
    LED_NOT_AVAILABLE("PIN_LEDGreenLight");
    return 1;
}

void PIN_LEDOut() { LED_NOT_AVAILABLE("PIN_LEDOut"); }

u32 PIN_GetHWVerSion()
{
    LED_NOT_AVAILABLE("PIN_GetHWVerSion");
    return 0;
}

void PIN_SetAttenuator(u32) { LED_NOT_AVAILABLE("PIN_SetAttenuator"); }

u32 GetAttenuatorLevel()
{
    LED_NOT_AVAILABLE("GetAttenuatorLevel");
    return 31;
}

// CAM and ABS-S cards have no RF attenuator; the others have one when their
// identity EEPROM can be read.
u32 IsSupportAttenuator()
{
    switch (Tuner_GetTunerType()) {
    case TUNER_TYPE_CAM:
    case TUNER_TYPE_CAM2:
    case TUNER_TYPE_ABS:
        return 0;
    default:
        return IsSupportEEPROM();
    }
}

void PIN_SetEEPROMProtect(u32) { LED_NOT_AVAILABLE("PIN_SetEEPROMProtect"); }
void PIN_SetFlashProtect(u32) { LED_NOT_AVAILABLE("PIN_SetFlashProtect"); }
void PIN_SetLNBVoltage(u8, u32) { LED_NOT_AVAILABLE("PIN_SetLNBVoltage"); }

u32 PIN_GetTemperature()
{
    LED_NOT_AVAILABLE("PIN_GetTemperature");
    return 0;
}

u32 PIN_GetTemperatureFlag()
{
    LED_NOT_AVAILABLE("PIN_GetTemperatureFlag");
    return 0;
}

u32 PIN_ZynqTempertureMonitor()
{
    LED_NOT_AVAILABLE("PIN_ZynqTempertureMonitor");
    return 1;
}

u32 LEDRed_TaskMonitoring()
{
    LED_NOT_AVAILABLE("LEDRed_TaskMonitoring");
    return LED_THREAD_FAILED;
}

void PIN_LEDfresh_Stop() { LED_NOT_AVAILABLE("PIN_LEDfresh_Stop"); }

u32 LED_TaskMonitoring()
{
    LED_NOT_AVAILABLE("LED_TaskMonitoring");
    return LED_THREAD_FAILED;
}

u32 LEDGreen_TaskMonitoring()
{
    LED_NOT_AVAILABLE("LEDGreen_TaskMonitoring");
    return LED_THREAD_FAILED;
}

u32 PIN_LEDCtrl_Start()
{
    LED_NOT_AVAILABLE("PIN_LEDCtrl_Start");
    return LED_THREAD_FAILED;
}

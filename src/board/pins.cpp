// The board's own pins and the board temperature as last read.
#include "board/pins.h"

#include "board/cardtype.h"
#include "board/status.h"
#include "core/log.h"
#include "devices/eeprom.h"
#include "devices/gpio.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

namespace {

// Pin records, one per board pin, made on first use.
struct PinTable_st {
    std::mutex lock;
    std::array<GpioParams_st, GPIO_PIN_COUNT> gpio{};
    std::array<u8, GPIO_PIN_COUNT> ready{};
};

PinTable_st &Pins()
{
    static PinTable_st s_pins;
    return s_pins;
}

GpioParams_st &PinRecord(PinTable_st &t, u32 pin)
{
    if (t.ready[pin] == 0) {
        GPIO_InitGpioParams(&t.gpio[pin], pin);
        t.ready[pin] = 1;
    }
    return t.gpio[pin];
}

}  // namespace

void PIN_SetPin(u32 pin, u32 value)
{
    PinTable_st &t = Pins();
    std::lock_guard hold(t.lock);
    GpioParams_st &g = PinRecord(t, pin);
    g.GPIO_SetGpio(&g, value);
}

u32 PIN_GetPin(u32 pin)
{
    PinTable_st &t = Pins();
    std::lock_guard hold(t.lock);
    GpioParams_st &g = PinRecord(t, pin);
    u32 value = 0;
    return g.GPIO_GetGpio(&g, &value) == GPIO_OK ? value : 0;
}

namespace {

constexpr int PRESENCE_UNDECIDED = -1;

struct AttenState_st {
    std::mutex lock;  // one writer of the attenuator pins at a time
    std::atomic<u32> level{ATTENUATOR_MAX_DB};
    std::atomic<u8> force{1};
    // Whether the identity EEPROM answered when the card was detected: the
    // board revision with an attenuator. A fact of the hardware, so the
    // status paths never go to the EEPROM bus for it.
    std::atomic<int> eepromPresent{PRESENCE_UNDECIDED};
};

AttenState_st &Atten()
{
    static AttenState_st s_atten;
    return s_atten;
}

struct TempState_st {
    std::atomic<u32> temperature{0};
    std::atomic<u32> level{0};
};

TempState_st &Temp()
{
    static TempState_st s_temp;
    return s_temp;
}

}  // namespace

u32 PIN_GetHWVerSion()
{
    u32 version = 0;
    if (PIN_GetPin(PIN_HWVER_BIT0) == 1) version |= 1;
    if (PIN_GetPin(PIN_HWVER_BIT1) == 1) version |= 2;
    if (PIN_GetPin(PIN_HWVER_BIT2) == 1) version |= 4;
    return version;
}

u32 PIN_DetectAttenuator()
{
    const u32 present = IsSupportEEPROM();
    Atten().eepromPresent.store(static_cast<int>(present));
    return present;
}

// CAM and ABS-S cards have no RF attenuator; the others have one when their
// identity EEPROM could be read at detection.
u32 IsSupportAttenuator()
{
    switch (Tuner_GetTunerType()) {
    case TUNER_TYPE_CAM:
    case TUNER_TYPE_CAM2:
    case TUNER_TYPE_ABS:
        return 0;
    default:
        break;
    }
    const int present = Atten().eepromPresent.load();
    return present == PRESENCE_UNDECIDED ? PIN_DetectAttenuator() : static_cast<u32>(present);
}

u32 PIN_SetAttenuator(s32 attenuationDb)
{
    // Pin 37 is the LNB enable of input 0 on the cards without an attenuator.
    if (IsSupportAttenuator() != 1) {
        return 1;
    }
    const u32 level = static_cast<u32>(std::clamp<s32>(attenuationDb, 0, ATTENUATOR_MAX_DB));
    AttenState_st &a = Atten();
    std::lock_guard hold(a.lock);
    if (level == a.level.load() && a.force.load() == 0) {
        LOG_AT("DEBUG", "GPIO", "(GPIO)Avoid RFlevel jumping\n\n");
        return 0;
    }
    PIN_SetPin(PIN_ATTEN_BIT0, level & 1);
    PIN_SetPin(PIN_ATTEN_BIT1, (level >> 1) & 1);
    PIN_SetPin(PIN_ATTEN_BIT2, (level >> 2) & 1);
    PIN_SetPin(PIN_ATTEN_BIT3, (level >> 3) & 1);
    PIN_SetPin(PIN_ATTEN_BIT4, (level >> 4) & 1);
    LOG_AT("DEBUG", "GPIO", "Attenuation:%d ,GPIO:%d%d%d%d%d\n", static_cast<int>(level),
           static_cast<int>((level >> 4) & 1), static_cast<int>((level >> 3) & 1), static_cast<int>((level >> 2) & 1),
           static_cast<int>((level >> 1) & 1), static_cast<int>(level & 1));
    a.level.store(level);
    a.force.store(0);
    return 0;
}

u32 GetAttenuatorLevel() { return Atten().level.load(); }

void PIN_SetFlashProtect(u32 level) { PIN_SetPin(PIN_FLASH_PROTECT, level); }

void PIN_SetLNBVoltage(u8 input, u32 mode)
{
    const u32 enable = input == 0 ? PIN_LNB0_ENABLE : PIN_LNB1_ENABLE;
    const u32 select = input == 0 ? PIN_LNB0_SELECT : PIN_LNB1_SELECT;
    switch (mode) {
    case 0: PIN_SetPin(enable, 0); PIN_SetPin(select, 0); break;
    case 1: PIN_SetPin(enable, 1); PIN_SetPin(select, 1); break;
    case 2: PIN_SetPin(enable, 1); PIN_SetPin(select, 0); break;
    default: break;
    }
}

// ---- Temperature ----

u32 PIN_GetTemperature() { return Temp().temperature.load(); }

u32 PIN_GetTemperatureFlag() { return Temp().level.load(); }

u32 PIN_ReadTemperature()
{
    const u32 t = Status_GetZynqTemperatureByXADC();
    Temp().temperature.store(t);
    return t;
}

void PIN_SetTemperatureFlag(u32 level) { Temp().level.store(level); }

void PIN_ResetState()
{
    {
        AttenState_st &a = Atten();
        std::lock_guard hold(a.lock);
        a.level.store(ATTENUATOR_MAX_DB);
        a.force.store(1);
        a.eepromPresent.store(PRESENCE_UNDECIDED);
    }
    Temp().temperature.store(0);
    Temp().level.store(0);
    {
        PinTable_st &t = Pins();
        std::lock_guard hold(t.lock);
        t.ready.fill(0);
    }
}

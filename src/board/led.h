#pragma once
// Status LED, board pins (hardware version, RF attenuator, write protection,
// LNB supply), board temperature and the LED and trap thread.
#include "core/types.h"

u32 PIN_LEDRedLight();
u32 PIN_LEDGreenLight();
void PIN_LEDOut();
// Hardware version 0-7 from the strap pins.
u32 PIN_GetHWVerSion();
void PIN_SetAttenuator(u32 attenuationDb);
u32 GetAttenuatorLevel();
// 1 when the card has an RF input attenuator.
u32 IsSupportAttenuator();
void PIN_SetEEPROMProtect(u32 level);
void PIN_SetFlashProtect(u32 level);
void PIN_SetLNBVoltage(u8 input, u32 mode);
u32 PIN_GetTemperature();
u32 PIN_GetTemperatureFlag();
u32 PIN_ZynqTempertureMonitor();

// Thread starters: 0, or 1537 when the thread cannot be created or detached.
u32 LEDRed_TaskMonitoring();
void PIN_LEDfresh_Stop();
u32 LED_TaskMonitoring();
u32 LEDGreen_TaskMonitoring();
u32 PIN_LEDCtrl_Start();

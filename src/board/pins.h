#pragma once
// The board's own pins: hardware version straps, RF attenuator, flash write
// protection, LNB supply, and the board temperature as last read.
#include "core/types.h"

// Board pins.
constexpr u32 PIN_LED_A = 29;
constexpr u32 PIN_LED_B = 30;
constexpr u32 PIN_HWVER_BIT0 = 24;
constexpr u32 PIN_HWVER_BIT1 = 25;
constexpr u32 PIN_HWVER_BIT2 = 26;
constexpr u32 PIN_ATTEN_BIT0 = 28;
constexpr u32 PIN_ATTEN_BIT1 = 37;  // also the LNB enable of input 0
constexpr u32 PIN_ATTEN_BIT2 = 34;
constexpr u32 PIN_ATTEN_BIT3 = 20;
constexpr u32 PIN_ATTEN_BIT4 = 36;
constexpr u32 PIN_FLASH_PROTECT = 18;
constexpr u32 PIN_LNB0_ENABLE = 37;
constexpr u32 PIN_LNB0_SELECT = 50;
constexpr u32 PIN_LNB1_ENABLE = 49;
constexpr u32 PIN_LNB1_SELECT = 33;

constexpr u32 ATTENUATOR_MAX_DB = 31;
constexpr u32 TEMP_LEVEL_HIGH_C = 70;
constexpr u32 TEMP_LEVEL_OVERHEAT_C = 74;

// A board pin by number, through its pin record (made on first use).
void PIN_SetPin(u32 pin, u32 value);
u32 PIN_GetPin(u32 pin);
// Hardware version 0-7 from the strap pins.
u32 PIN_GetHWVerSion();
// Sets the attenuator (held to 0..31) on cards that have one; 0, or 1 when the
// card has none (nothing is driven).
u32 PIN_SetAttenuator(s32 attenuationDb);
u32 GetAttenuatorLevel();
// Reads the identity EEPROM once (IsSupportEEPROM) and keeps whether it
// answered as the card's attenuator presence; called when the card type is
// detected at start-up. Returns what it found.
u32 PIN_DetectAttenuator();
// 1 when the card has an RF input attenuator: from the card type and what
// PIN_DetectAttenuator found (detected on first use when it has not run).
u32 IsSupportAttenuator();
void PIN_SetFlashProtect(u32 level);
// Mode 0 supply off, 1 enable and select, 2 enable only; others nothing.
void PIN_SetLNBVoltage(u8 input, u32 mode);
u32 PIN_GetTemperature();
// 0 below 70 degrees, 1 from 70, 2 from 74.
u32 PIN_GetTemperatureFlag();
// Reads the board temperature and keeps it for PIN_GetTemperature.
u32 PIN_ReadTemperature();
// The alarm level the temperature watch last set (PIN_GetTemperatureFlag).
void PIN_SetTemperatureFlag(u32 level);

// Tests: attenuator (presence undecided), temperature and pin records as at
// start.
void PIN_ResetState();

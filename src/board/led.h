#pragma once
// Status LED, board pins (hardware version, RF attenuator, write protection,
// LNB supply), board temperature and the LED and trap thread.
#include "core/types.h"

struct TSBitrate_st;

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
constexpr u16 LED_CMD_COLOUR = 515;
constexpr u8 LED_REPORT_GREEN = 1;
constexpr u8 LED_REPORT_RED = 2;

// LED status values.
constexpr u32 LED_STATUS_GOOD = 1;
constexpr u32 LED_STATUS_STARTING = 2;
constexpr u32 LED_STATUS_FAULT = 3;
constexpr u32 LED_STATUS_BLINK_GREEN = 4;

constexpr u32 TEMP_LEVEL_HIGH_C = 70;
constexpr u32 TEMP_LEVEL_OVERHEAT_C = 74;
constexpr u32 LED_MAX_INPUTS = 8;
constexpr u32 LED_MAX_OUTPUTS = 128;
constexpr u32 LED_CAM_SLOTS = 2;
constexpr u32 LED_CAM_GOOD_CYCLES = 5;  // more than this many in a row
constexpr u32 LED_OUTPUT_LOCK_BITRATE = 999;  // bit/s; above it an output is locked
constexpr u32 LED_THREAD_FAILED = 1537;

// The LED's colours; red and green also report to the back board (command
// 515) once its address is known. The result is the send's.
u32 PIN_LEDRedLight();
u32 PIN_LEDGreenLight();
void PIN_LEDOut();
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
// One temperature check with its alarms and report; the report's result.
u32 PIN_ZynqTempertureMonitor();

// Thread starters: 0, or 1537 when the thread cannot be created or detached.
u32 LEDRed_TaskMonitoring();
void PIN_LEDfresh_Stop();
u32 LED_TaskMonitoring();
u32 LEDGreen_TaskMonitoring();
u32 PIN_LEDCtrl_Start();

// Thread bodies and their cycles (tests call the cycles).
void *PIN_LEDRedfresh(void *arg);
void *PIN_LEDGreenfresh(void *arg);
void *LED_CtrlParamsRefresh(void *arg);
void *PIN_LEDStatusCtrl(void *arg);
// One blink period (colour, 500 ms, off, 500 ms).
void PIN_LEDBlinkCycle(u8 green);
u8 PIN_IsLEDBlinking();
// The LED and trap thread: its start, one poll of the wait for the back board
// (1 when its record has been applied; the temperature is checked meanwhile),
// the first reports, and one 2 s cycle.
void LED_RefreshStart();
u32 LED_WaitBackBoardPoll();
void LED_FirstReport();
void LED_RefreshCycle();
void PIN_LEDStatusCycle();
u32 LED_GetStatus();
u32 LED_GetShownStatus();

// What the LED thread watches. An output channel's view: the fields of the
// web's TS view that it reads.
struct LedOutputView_st {
    u16 u16ProgramCount;
    u16 u16OtherPIDCount;
    u32 u32EffectiveBitrate;  // bit/s
    u8 u8OverflowFlag;
};
struct LedSources_st {
    u8 (*HasDestination)(u16 inputChannel);
    u32 (*GetInputBitrate)(u8 channel, TSBitrate_st *out);
    // 1 locked; anything else not.
    u32 (*IsChannelLock)(u8 port);
    u32 (*GetOutputView)(u16 outputChannel, LedOutputView_st *view);
    u8 (*IsCiSlotError)(u8 slot);
    u8 (*IsBackBoardApplied)();
    // Where alarms and traps go.
    u32 (*Trigger)(u32 id, u32 active, u32 location, u32 slot, u32 port, u32 channel, u32 extLen, u32 extType,
                   const char *extData);
    u32 (*SendTrap)(u32 event, u32 channel);
};
// nullptr restores the built-in sources.
void LED_SetSources(const LedSources_st *sources);

// Tests: LED, attenuator (presence undecided), temperature and thread state
// as at start.
void LED_ResetState();

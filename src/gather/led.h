#pragma once
// Status LED, the temperature watch and the LED and trap thread.
#include "board/pins.h"
#include "core/types.h"

struct TSBitrate_st;

constexpr u16 LED_CMD_COLOUR = 515;
constexpr u8 LED_REPORT_GREEN = 1;
constexpr u8 LED_REPORT_RED = 2;

// LED status values.
constexpr u32 LED_STATUS_GOOD = 1;
constexpr u32 LED_STATUS_STARTING = 2;
constexpr u32 LED_STATUS_FAULT = 3;
constexpr u32 LED_STATUS_BLINK_GREEN = 4;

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

// Tests: LED and thread state as at start, and the pins' (PIN_ResetState).
void LED_ResetState();

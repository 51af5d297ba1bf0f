#pragma once
// Card events for the managers (the SNMP agent's traps). The layers that see
// an event report it here; the agent installs the sender at start-up, so
// nothing below it includes the agent.
#include "core/types.h"

// Event codes, as the traps carry them.
constexpr u32 SNMP_EVENT_INPUT_LOCK = 16;
constexpr u32 SNMP_EVENT_INPUT_UNLOCK = 17;
constexpr u32 SNMP_EVENT_CAM_DESCRAMBLE_OK = 19;
constexpr u32 SNMP_EVENT_CAM_DESCRAMBLE_FAIL = 20;
constexpr u32 SNMP_EVENT_OUTPUT_LOCK = 32;
constexpr u32 SNMP_EVENT_OUTPUT_UNLOCK = 33;
constexpr u32 SNMP_EVENT_BITRATE_NORMAL = 34;
constexpr u32 SNMP_EVENT_BITRATE_OVERFLOW = 35;
// An index with this bit set sends nothing.
constexpr u32 SNMP_EVENT_INDEX_FLAG = 0x80;

// The sender's answer: 0 when queued (or no receiver enabled), 1 when it
// cannot send.
using EventReportFn = u32 (*)(u32 event, u32 channel);
// nullptr takes the sender away again (tests).
void Event_SetReporter(EventReportFn fn);
// Hands the event to the installed sender; without one the event is dropped,
// logged at DEBUG, and 1 is answered.
u32 Event_Report(u32 event, u32 channel);

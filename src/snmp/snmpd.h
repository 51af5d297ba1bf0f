#pragma once
// SNMP agent: its thread entry and trap sending.
#include "core/types.h"

// Trap events.
constexpr u32 SNMP_EVENT_INPUT_LOCK = 16;
constexpr u32 SNMP_EVENT_INPUT_UNLOCK = 17;
constexpr u32 SNMP_EVENT_CAM_DESCRAMBLE_OK = 19;
constexpr u32 SNMP_EVENT_CAM_DESCRAMBLE_FAIL = 20;
constexpr u32 SNMP_EVENT_OUTPUT_LOCK = 32;
constexpr u32 SNMP_EVENT_OUTPUT_UNLOCK = 33;
constexpr u32 SNMP_EVENT_BITRATE_NORMAL = 34;
constexpr u32 SNMP_EVENT_BITRATE_OVERFLOW = 35;

u32 SNMP_SendReportEventInfo(u32 event, u32 channel);
// Tests: every event goes to the hook instead of the managers; nullptr
// restores the sending.
using SnmpReportEventFn = u32 (*)(u32 event, u32 channel);
void SNMP_SetReportEventHook(SnmpReportEventFn fn);
// Thread entry: the agent's main loop.
void *Snmpd_Server(void *arg);

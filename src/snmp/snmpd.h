#pragma once
// SNMP agent: its thread entry and trap sending.
#include "board/event.h"
#include "core/types.h"

#include <cstddef>

constexpr u32 SNMP_TRAP_RECEIVER_COUNT = 2;
constexpr size_t SNMP_ADDR_TEXT_LEN = 32;

// Queues one trap per enabled receiver for the agent thread and returns at
// once: 0 when queued (or no receiver enabled), 1 when the trap interface
// has no address, the event has no text or the agent is not running.
u32 SNMP_SendReportEventInfo(u32 event, u32 channel);
// Tests: every event goes to the hook instead of the managers; nullptr
// restores the sending.
using SnmpReportEventFn = u32 (*)(u32 event, u32 channel);
void SNMP_SetReportEventHook(SnmpReportEventFn fn);
// Each start of the agent thread: the first trap dropped afterwards because
// the agent is not running is logged at ERROR (every one at DEBUG).
void SNMP_NoteAgentStart();

// The event's text; 1 for an unknown code or a flagged index.
u32 ALARM_GetInfo(u32 event, u32 index, char *out, size_t size);
// The interface's IPv4 address as dotted text (out: SNMP_ADDR_TEXT_LEN bytes); 1 on failure.
u32 SNMP_getIpAddr(const char *ifname, char *out);
u32 SNMP_GetMaxSnmpNum();
// The back board's enable field of receiver 0 or 1; 0 for another number.
u32 SNMP_GetIfTrapEnable(u32 receiver);
// The receiver's address as dotted text (out: SNMP_ADDR_TEXT_LEN bytes); 1 for another number or no buffer.
u32 SNMP_GetTrapAddr(u32 receiver, char *out);

// Thread entry: the agent's main loop.
void *Snmpd_Server(void *arg);

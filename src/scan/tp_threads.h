#pragma once
// The table-parser threads: the monitor thread, which updates a channel from
// the section store once the parser has gone quiet about it for 5 seconds,
// and the heartbeat thread, which starts the parser program and restarts it
// when its heartbeat has been missing for 30 seconds. Also the one function
// that brings the whole table-parser path up.
#include "core/types.h"

constexpr u32 TBP_MONITOR_QUIET_MS = 5000;
constexpr u32 TBP_HEARTBEAT_TIMEOUT_MS = 30000;
constexpr u32 TBP_PARSER_SETTLE_S = 2;
constexpr u32 TBP_ERR_NO_PID = 2060;
constexpr const char *TBP_PARSER_PROGRAM = "/ombrix_app/app/tableparser";

u32 TBP_MonitorServerStart();
void *TBP_MonitorServer(void *);
u32 TBP_UpdateTsInfo(u16 channel);
u32 TBP_ParseSI(u16 channel);
u32 TBP_CompareTsInfo(u16 channel);
u32 TBP_Copy2TsInfo(u16 channel);
u32 TBP_HeartbeatCheck_Start();
void *TBP_HeartbeatCheck_Service(void *);

// Creates the channel and heartbeat event handles that do not exist yet;
// 0, or 1537 when one cannot be made.
u32 TBP_CreateEvents();
// One wait of the monitor thread, at most timeoutMs: notified channels are
// marked pending; a wait that ends without any runs the pending updates.
// Returns the number of updates run.
u32 TBP_MonitorCycle(u32 timeoutMs);
// One wait of the monitor thread as it runs (5 s of quiet).
u32 TBP_MonitorWait();
// Forgets the pending channels (the monitor thread's start).
void TBP_ClearPending();
// Kills the kept parser, starts it again, lets it settle and sends every
// input's stream configuration.
void TBP_StartParser();
// One wait of the heartbeat thread, at most timeoutMs; true when the wait
// timed out and the parser was restarted.
bool TBP_HeartbeatCycle(u32 timeoutMs);
// One wait of the heartbeat thread as it runs (30 s of silence).
bool TBP_HeartbeatWait();
// Stops the kept parser (tests; the card never stops it).
void TBP_StopParser();

// Brings the table-parser path up: the store, the queue objects, the event
// handles, the monitor and heartbeat threads, then the receive and capture
// threads. 0, or the first failing step's code.
u32 TBP_LinkBringUp();

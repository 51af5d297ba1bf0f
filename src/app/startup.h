#pragma once
// The start-up sequence of the card's one process.
#include "core/types.h"

constexpr const char *STARTUP_LOG_FILE = "/ombrix_data/log/receiver.log";
constexpr u32 STARTUP_CI_WAIT_US = 4000000;
constexpr u32 STARTUP_WEB_WAIT_POLLS = 30;
constexpr u32 STARTUP_PARK_SECONDS = 5;

constexpr u32 STARTUP_MMAP_THRESHOLD = 32 * 1024;
constexpr u32 STARTUP_ARENA_MAX = 2;

// The allocator's settings, before any thread of the card starts.
void Startup_SetAllocator();
// glibc reads the setting of its per-thread caches only when a program
// starts: the entry routine calls this first, and the process execs itself
// once with the setting in its environment, through the path it was started
// by (so that it keeps its name), unless its environment already holds the
// setting. It returns with the setting in force and the environment as it
// was given (what the card runs inherits none of it), or, when the exec
// fails, with glibc's caches (said on stderr).
constexpr const char *STARTUP_TUNABLES = "glibc.malloc.tcache_count=0";
void Startup_ExecWithAllocatorTunables(char **argv);
// The entry routine's first check, after Platform_Init: the card platform
// runs the card's tools and opens its devices, so pointed at a folder of its
// own it would do so on this machine. false (the reason printed) when the
// process must not start.
bool Startup_PlatformMayStart();
// Brings every service up in its fixed order. No step aborts the sequence:
// each logs its own failure and the next one runs.
void Startup_Run();
// The pause that lets the CI host settle before the TS model is restored.
void Startup_WaitForCi();
// Waits for the web server, one poll a second; 1 working, 0 given up.
u32 Startup_WaitForWeb();
// One period of the parked start-up thread.
void Startup_ParkCycle();
// The last step: sleeps for ever.
[[noreturn]] void Startup_Park();

// Logs the build banner.
void compileInfo();
// Starts the detached SNMP agent thread; 0, or 1.
u32 snmp_start();

// Card-type sets that steer the sequence.
bool Startup_IsCamCard(u32 cardType);
bool Startup_IsDvbS2Card(u32 cardType);
bool Startup_HasCiHost(u32 cardType);

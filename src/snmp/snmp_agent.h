#pragma once
// The SNMP agent thread: the library set up under the root folder, its main
// loop, and the road by which other threads hand it work.
#include "core/types.h"

#include <functional>
#include <string>

// The library's own configuration (snmpd.conf, snmp.conf) is shipped here.
constexpr const char *SNMP_CONFIG_DIR = "/ombrix_app/app/snmp";
constexpr const char *SNMP_PERSISTENT_DIR = "/ombrix_data/snmp";
// Our settings of the agent: listening address and port, enterprise number.
constexpr const char *SNMP_AGENT_SETTINGS_FILE = "/ombrix_app/app/snmp/snmp_agent.json";
constexpr u16 SNMP_AGENT_PORT_DEFAULT = 161;
constexpr const char *SNMP_TRAP_COMMUNITY_DEFAULT = "vordex";
// The simulated card sends to an unprivileged port and gates on loopback.
constexpr u16 SNMP_TRAP_PORT_DEFAULT = 162;
constexpr u16 SNMP_TRAP_PORT_SIM_DEFAULT = 1162;
constexpr const char *SNMP_TRAP_INTERFACE_DEFAULT = "eth0";
constexpr const char *SNMP_TRAP_INTERFACE_SIM_DEFAULT = "lo";

struct SnmpAgentSettings {
    std::string address;  // empty: every address of the card
    u16 port;
    u32 enterprise;
    std::string trapCommunity;
    u16 trapPort;
    std::string trapInterface;  // no IPv4 address on it: no traps
};

// The defaults when the file is missing; 0, or 1 when the file is present
// but malformed (the defaults stay).
u32 Snmp_ReadAgentSettings(SnmpAgentSettings *settings);
// The settings the running agent started with (read-only once it runs).
const SnmpAgentSettings &Snmp_GetAgentSettings();

// Runs the job on the agent thread and waits for it; 0, or 1 when the agent
// is not running or the job did not run within the limit. A job that misses
// the limit may still run later: capture by value.
u32 Snmp_RunOnAgent(std::function<void()> job, u32 timeoutMs = 5000);
// Queues the job for the agent thread without waiting; 1 when the agent is
// not running.
u32 Snmp_PostToAgent(std::function<void()> job);
// True once the agent listens.
bool Snmp_IsAgentRunning();
// Ends the main loop (tests; the card's agent runs for the life of the process).
void Snmp_StopAgent();

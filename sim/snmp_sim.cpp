// The simulated card's SNMP agent settings: its own loopback address, the
// profile's port and the port its traps go to.
#include "sim/snmp_sim.h"

#include "core/log.h"
#include "core/platform.h"
#include "sim/profile.h"
#include "snmp/snmp_agent.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

u32 SimSnmp_Create(const SimProfile_st &profile)
{
    const u32 a = SimProfile_CardAddress(profile.card.slot);
    char text[128];
    std::snprintf(text, sizeof text, "{\n  \"address\": \"%u.%u.%u.%u\",\n  \"port\": %u,\n  \"trap_port\": %u\n}\n",
                  a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF, profile.snmpPort, profile.trapPort);
    const std::string path = Path_Resolve(SNMP_AGENT_SETTINGS_FILE);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        LOG_AT("ERROR", "SYS", "file %s not written\n", path.c_str());
        return 1;
    }
    return 0;
}

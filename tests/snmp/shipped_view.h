#pragma once
// The agent in a child process of its own on the shipped configuration,
// for the tests of what its views let "public" read.
#include "common/deadline.h"
#include "common/snmp_agent_fixture.h"
#include "snmp/snmp_agent.h"
#include "snmp/snmpd.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testsnmp {

inline std::vector<oid> Under(u32 enterprise, std::initializer_list<oid> below)
{
    std::vector<oid> o = {1, 3, 6, 1, 4, 1, enterprise};
    o.insert(o.end(), below);
    return o;
}

// The shipped snmpd.conf, the agent on a free loopback port under the
// enterprise number; the port.
inline u16 WriteShippedConfig(u32 enterprise)
{
    namespace fs = std::filesystem;
    const u16 port = FreeUdpPort();
    fs::create_directories(Path_Resolve(SNMP_CONFIG_DIR));
    fs::copy_file(fs::path(SOURCE_DIR) / "data/snmp/snmpd.conf", Path_Resolve(SNMP_CONFIG_DIR) + "/snmpd.conf",
                  fs::copy_options::overwrite_existing);
    std::ofstream(Path_Resolve(SNMP_AGENT_SETTINGS_FILE))
        << "{\"address\": \"127.0.0.1\", \"port\": " << port << ", \"enterprise\": " << enterprise << "}\n";
    return port;
}

inline bool AgentRunning()
{
    const auto end = std::chrono::steady_clock::now() + testcommon::Scaled(std::chrono::seconds(20));
    while (!Snmp_IsAgentRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Snmp_IsAgentRunning();
}

// In a child process (the agent library keeps process-wide state): what
// `problems` finds wrong goes to stderr, and the child must find nothing.
inline void ExpectNoProblemsInAChild(const std::function<std::string()> &problems)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string found = problems();
            std::fputs(found.c_str(), stderr);
            std::fflush(stderr);
            _exit(found.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace testsnmp

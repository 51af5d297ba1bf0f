// The shipped agent configuration hides the BISS key columns from v1/v2c
// managers under the enterprise number the card is set to, whichever it is.
// Before the agent library's headers: its syslog names must win.
#include "web/tuner_card.h"
#include "common/snmp_agent_fixture.h"
#include "snmp/snmp_agent.h"
#include "snmp/snmpd.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testsnmp::Reply;

std::vector<oid> Under(u32 enterprise, std::initializer_list<oid> below)
{
    std::vector<oid> o = {1, 3, 6, 1, 4, 1, enterprise};
    o.insert(o.end(), below);
    return o;
}

// Runs in a process of its own (the agent library keeps process-wide state):
// what is wrong, empty when nothing.
std::string ViewProblems(u32 enterprise)
{
    const u16 port = testsnmp::FreeUdpPort();
    fs::create_directories(Path_Resolve(SNMP_CONFIG_DIR));
    fs::copy_file(fs::path(SOURCE_DIR) / "data/snmp/snmpd.conf", Path_Resolve(SNMP_CONFIG_DIR) + "/snmpd.conf",
                  fs::copy_options::overwrite_existing);
    std::ofstream(Path_Resolve(SNMP_AGENT_SETTINGS_FILE))
        << "{\"address\": \"127.0.0.1\", \"port\": " << port << ", \"enterprise\": " << enterprise << "}\n";
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, Snmpd_Server, nullptr) != 0) return "no agent thread";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Snmp_IsAgentRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!Snmp_IsAgentRunning()) return "agent did not start";
    std::ostringstream problems;
    const std::string peer = testsnmp::Peer(port);
    const Reply mode = testsnmp::Ask(peer, SNMP_MSG_GET, {{Under(enterprise, {8, 2, 1, 1, 2, 1}), ASN_NULL, 0, ""}},
                                     "public");
    if (!mode.answered || mode.vbs.size() != 1 || mode.vbs[0].type != ASN_INTEGER)
        problems << "the BISS mode column is not readable\n";
    for (oid column : {3, 4, 5}) {
        const Reply key = testsnmp::Ask(
            peer, SNMP_MSG_GET, {{Under(enterprise, {8, 2, 1, 1, column, 1}), ASN_NULL, 0, ""}}, "public");
        if (!key.answered || key.vbs.size() != 1 || key.vbs[0].type != SNMP_NOSUCHOBJECT)
            problems << "BISS column " << column << " is not hidden\n";
    }
    // A walk of the table shows the index and mode columns only.
    Reply last;
    for (const testsnmp::Vb &v : testsnmp::Walk(peer, Under(enterprise, {8, 2, 1}), "public", &last))
        if (v.name.size() > 11 && v.name[11] > 2) problems << "the walk shows column " << v.name[11] << "\n";
    testsnmp::StopAgent(thread);
    return problems.str();
}

class SnmpView : public webtest::TunerCard {};

TEST_F(SnmpView, BissKeyColumnsAreHiddenUnderAnyEnterpriseNumber)
{
    for (u32 enterprise : {32473u, 40000u}) {
        SCOPED_TRACE(enterprise);
        ASSERT_NO_FATAL_FAILURE(Card(1, 0, 6));
        ASSERT_NO_FATAL_FAILURE(Counts(2, 4, 0));
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                const std::string problems = ViewProblems(enterprise);
                std::fputs(problems.c_str(), stderr);
                std::fflush(stderr);
                _exit(problems.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace

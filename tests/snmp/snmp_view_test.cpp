// The shipped agent configuration hides the BISS key columns from v1/v2c
// managers under the enterprise number the card is set to, whichever it is.
// Before the agent library's headers: its syslog names must win.
#include "web/tuner_card.h"
#include "common/snmp_agent_fixture.h"
#include "snmp/snmp_agent.h"
#include "snmp/snmpd.h"
#include "snmp/shipped_view.h"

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

using testsnmp::Under;

// Runs in a process of its own (the agent library keeps process-wide state):
// what is wrong, empty when nothing.
std::string ViewProblems(u32 enterprise)
{
    const u16 port = testsnmp::WriteShippedConfig(enterprise);
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, Snmpd_Server, nullptr) != 0) return "no agent thread";
    if (!testsnmp::AgentRunning()) return "agent did not start";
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
        testsnmp::ExpectNoProblemsInAChild([&] { return ViewProblems(enterprise); });
    }
}

}  // namespace

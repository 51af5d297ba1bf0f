// When the agent cannot write the BISS view file it starts with a view that
// leaves the whole BISS key table out, never with one that shows the keys.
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

// What "public" can read of the BISS table and beside it; empty when all is
// as it must be.
std::string Problems(const std::string &peer, u32 enterprise)
{
    std::ostringstream problems;
    for (oid column : {1, 2, 3, 4, 5}) {
        const Reply r = testsnmp::Ask(peer, SNMP_MSG_GET,
                                      {{Under(enterprise, {8, 2, 1, 1, column, 1}), ASN_NULL, 0, ""}}, "public");
        if (!r.answered || r.vbs.size() != 1 || r.vbs[0].type != SNMP_NOSUCHOBJECT)
            problems << "BISS column " << column << " is readable\n";
    }
    Reply last;
    const auto walked = testsnmp::Walk(peer, Under(enterprise, {8, 2, 1}), "public", &last);
    if (!walked.empty()) problems << "a walk of the BISS table shows " << walked.size() << " values\n";
    // The rest of the card stays readable: the first tuner row's status.
    const Reply other = testsnmp::Ask(peer, SNMP_MSG_GETNEXT, {{Under(enterprise, {8, 1}), ASN_NULL, 0, ""}}, "public");
    if (!other.answered || other.vbs.size() != 1 || other.vbs[0].type == SNMP_ENDOFMIBVIEW ||
        other.vbs[0].name.size() < 9 || other.vbs[0].name[8] != 1)
        problems << "the rest of the tree is not readable\n";
    return problems.str();
}

// In a process of its own (the agent library keeps process-wide state).
std::string ClosedViewProblems(u32 enterprise)
{
    const u16 port = testsnmp::WriteShippedConfig(enterprise);
    // A folder in place of the file: no write replaces it, not even root's.
    const fs::path view = Path_Resolve(SNMP_BISS_VIEW_FILE);
    fs::remove(view);
    fs::create_directories(view / "x");
    std::ostringstream problems;
    const std::string peer = testsnmp::Peer(port);
    // Twice: a second start of the agent reads its configuration again.
    for (int start = 0; start < 2; ++start) {
        pthread_t thread{};
        if (pthread_create(&thread, nullptr, Snmpd_Server, nullptr) != 0) return "no agent thread";
        if (!testsnmp::AgentRunning()) return "agent did not start";
        const std::string p = Problems(peer, enterprise);
        if (!p.empty()) problems << "start " << start << ":\n" << p;
        testsnmp::StopAgent(thread);
    }
    return problems.str();
}

class SnmpViewClosed : public webtest::TunerCard {};

TEST_F(SnmpViewClosed, AnUnwritableViewFileLeavesTheWholeBissTableOut)
{
    for (u32 enterprise : {32473u, 40000u}) {
        SCOPED_TRACE(enterprise);
        ASSERT_NO_FATAL_FAILURE(Card(1, 0, 6));
        ASSERT_NO_FATAL_FAILURE(Counts(2, 4, 0));
        testsnmp::ExpectNoProblemsInAChild([&] { return ClosedViewProblems(enterprise); });
    }
}

}  // namespace

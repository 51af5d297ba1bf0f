// Whatever stands where an earlier start wrote the BISS view file (a folder,
// a link to a device that swallows writes, nothing), "public" never reads the
// key columns: the agent gives their exclusions to the library itself.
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
// as it must be: the mode and index columns readable, the key columns not.
std::string Problems(const std::string &peer, u32 enterprise)
{
    std::ostringstream problems;
    for (oid column : {1, 2, 3, 4, 5}) {
        const Reply r = testsnmp::Ask(peer, SNMP_MSG_GET,
                                      {{Under(enterprise, {8, 2, 1, 1, column, 1}), ASN_NULL, 0, ""}}, "public");
        const bool readable = r.answered && r.vbs.size() == 1 && r.status == SNMP_ERR_NOERROR &&
                              r.vbs[0].type != SNMP_NOSUCHOBJECT && r.vbs[0].type != SNMP_NOSUCHINSTANCE;
        if (column >= 3 && (!r.answered || readable)) problems << "BISS column " << column << " is readable\n";
        if (column < 3 && !readable) problems << "BISS column " << column << " is not readable\n";
    }
    Reply last;
    const auto walked = testsnmp::Walk(peer, Under(enterprise, {8, 2, 1}), "public", &last);
    for (const auto &v : walked)
        if (v.name.size() > 11 && v.name[11] >= 3) {
            problems << "a walk of the BISS table shows column " << v.name[11] << "\n";
            break;
        }
    if (walked.empty()) problems << "a walk of the BISS table shows nothing\n";
    return problems.str();
}

enum class ViewFile { kFolder, kDevice, kNone };

// In a process of its own (the agent library keeps process-wide state).
std::string ViewProblems(u32 enterprise, ViewFile kind)
{
    const u16 port = testsnmp::WriteShippedConfig(enterprise);
    const fs::path view = Path_Resolve("/ombrix_app/app/snmp/biss_view.conf");
    fs::remove_all(view);
    if (kind == ViewFile::kFolder) fs::create_directories(view / "x");
    if (kind == ViewFile::kDevice) fs::create_symlink("/dev/null", view);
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
    // Nothing written through the link, nor in place of what stood there.
    if (kind == ViewFile::kDevice && !fs::is_symlink(view)) problems << "the link was replaced\n";
    if (kind == ViewFile::kNone && fs::exists(fs::symlink_status(view))) problems << "a view file was written\n";
    return problems.str();
}

class SnmpViewClosed : public webtest::TunerCard {};

TEST_F(SnmpViewClosed, TheKeyColumnsStayOutOfReadsWhateverTheViewFileIs)
{
    for (u32 enterprise : {32473u, 40000u}) {
        for (ViewFile kind : {ViewFile::kFolder, ViewFile::kDevice, ViewFile::kNone}) {
            SCOPED_TRACE(testing::Message() << enterprise << " view file kind " << static_cast<int>(kind));
            ASSERT_NO_FATAL_FAILURE(Card(1, 0, 6));
            ASSERT_NO_FATAL_FAILURE(Counts(2, 4, 0));
            testsnmp::ExpectNoProblemsInAChild([&] { return ViewProblems(enterprise, kind); });
        }
    }
}

}  // namespace

// A manager's walk of the whole tree on every card type: the cells a card
// does not have are passed over, so the walk reaches every object of the
// card and ends with endOfMibView, by get-next and by get-bulk alike.
// Before the agent library's headers: its syslog names must win.
#include "web/tuner_card.h"
#include "common/snmp_agent_fixture.h"
#include "snmp/snmp_agent.h"
#include "tuner/chip_double.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsnmp::Oid;
using testsnmp::Reply;
using testsnmp::Vb;

// Starts an SNMP agent for one simulated card type at a time, walks its tree over the network and
// checks which objects appear. A table of cards drives the walk test: the fixture sets up the
// card, then a child process starts the agent, walks it by get-next and by get-bulk, and turns its
// findings into an exit code. Names are compared with the enterprise prefix cut off, so the table
// holds only the arcs below it. Two further tests ask for single cells at the edges of the base
// table. The card must be prepared before the agent starts.
struct CardCase {
    const char *name;
    // Passed to Card() in this order. They work together: board value 5 is J.83B with dvbc01 6 but
    // ISDB-T with 7, and board value 0 becomes DTMB when select is 2.
    u32 boardValue, select, dvbc01;
    // Tells apart cards whose three values are equal: DVB-S2 CI and CI01 both use 1, 0, 6.
    const char *boardName;
    // The first instance of each object the card must show, below the enterprise arc.
    std::vector<std::vector<oid>> shown;
    // Objects it must not show.
    std::vector<std::vector<oid>> absent;
};

// Scalars end in instance 0; table cells end in column, then row, so {8, 1, 1, 1, 15, 1} is column
// 15 of row 1.
const std::vector<oid> kCam = {8, 5, 1, 0}, kAutoReset2 = {8, 5, 3, 0}, kCam1 = {8, 5, 5, 0};
const std::vector<oid> kReboot = {8, 10, 1, 0};
const std::vector<oid> kBase = {8, 1, 1, 1, 1, 1}, kBaseRates = {8, 1, 1, 1, 15, 1};
const std::vector<oid> kBiss = {8, 2, 1, 1, 1, 1}, kIpStatus = {8, 4, 1, 1, 1, 1}, kIpSettings = {8, 4, 2, 1, 1, 1};
// The arc picks the tuner table under 8.3; the result is column 1, row 1 of it.
std::vector<oid> Tuner(oid arc) { return {8, 3, arc, 1, 1, 1}; }

// Tests also pick cards by position: index 0 must stay the cable card and index 7 the CI01 card,
// so add new rows at the end. Where a table's size matters, its last row is listed as shown and
// the next one as absent, such as 60 and 61.
const CardCase kCards[] = {
    {"DVB-C", 0, 0, 6, "", {kCam, kAutoReset2, kCam1, kReboot, kBase, kBaseRates, Tuner(1)}, {kBiss}},
    {"DTMB", 0, 2, 6, "", {kCam, kCam1, kReboot, kBase, kBaseRates, Tuner(3)}, {Tuner(1)}},
    {"DVB-T", 3, 0, 6, "", {kCam, kCam1, kReboot, kBase, kBaseRates, Tuner(5)}, {}},
    {"ATSC", 4, 0, 6, "", {kReboot, kBase, kBaseRates, Tuner(6)}, {kCam}},
    {"J.83B", 5, 0, 6, "", {kCam, kCam1, kReboot, kBase, kBaseRates, Tuner(7)}, {}},
    {"ISDB-T", 5, 0, 7, "", {kCam, kCam1, kReboot, kBase, kBaseRates, Tuner(8)}, {}},
    {"DVB-S2 CI", 1, 0, 6, "", {kCam, kCam1, kReboot, kBase, kBaseRates, kBiss, Tuner(2), {8, 3, 2, 1, 8, 4}},
     {kIpStatus, kIpSettings}},
    // The IP output tables: 60 rows on the CI01 and ABS-S cards, 64 on the others; 64 BISS keys.
    {"DVB-S2 CI01", 1, 0, 6, "JN-DVBS2CI-01",
     {kCam, kCam1, kReboot, kBase, kBaseRates, kBiss, Tuner(2), kIpStatus, kIpSettings, {8, 4, 1, 1, 1, 60},
      {8, 4, 2, 1, 1, 60}, {8, 2, 1, 1, 1, 64}},
     {{8, 4, 1, 1, 1, 61}, {8, 4, 2, 1, 1, 61}, {8, 2, 1, 1, 1, 65}}},
    {"DVB-S2 FTA", 2, 0, 6, "", {kReboot, kBase, kBaseRates, kBiss, Tuner(4), kIpSettings, {8, 4, 2, 1, 1, 64}},
     {kCam, kIpStatus, {8, 4, 2, 1, 1, 65}}},
    {"DVB-S2 FTA01", 2, 0, 6, "JN-DVBS2FTA-01",
     {kReboot, kBase, kBaseRates, kBiss, Tuner(9), kIpStatus, kIpSettings, {8, 4, 1, 1, 1, 64}, {8, 4, 2, 1, 1, 64}},
     {kCam, {8, 4, 1, 1, 1, 65}, {8, 4, 2, 1, 1, 65}}},
    {"ABS-S", 6, 0, 6, "",
     {kCam, kCam1, kReboot, kBase, kBaseRates, Tuner(2), kIpStatus, kIpSettings, {8, 4, 1, 1, 1, 60},
      {8, 4, 2, 1, 1, 60}},
     {kBiss, {8, 4, 1, 1, 1, 61}, {8, 4, 2, 1, 1, 61}}},
    {"CAM", 7, 0, 6, "", {kReboot, kBase, kBaseRates}, {kCam}},
};

// Keeps the order of the walk, so two results are equal only if both walks met the same cells in
// the same sequence.
std::vector<std::vector<oid>> Private(const std::vector<Vb> &walk)
{
    const std::vector<oid> root = Oid({});
    std::vector<std::vector<oid>> names;
    // The size test comes first because std::equal would otherwise read past the end of a name
    // shorter than the root.
    for (const Vb &v : walk)
        if (v.name.size() > root.size() && std::equal(root.begin(), root.end(), v.name.begin()))
            names.emplace_back(v.name.begin() + static_cast<long>(root.size()), v.name.end());
    return names;
}

// Matches the whole name; a longer name that merely starts with it does not count.
bool Has(const std::vector<std::vector<oid>> &names, const std::vector<oid> &name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// {8, 5, 1, 0} becomes ".8.5.1.0"; an empty name gives an empty string.
std::string Text(const std::vector<oid> &name)
{
    std::string t;
    for (oid o : name) t += "." + std::to_string(o);
    return t;
}

// The agent library keeps process-wide state, so each card's agent runs in a
// process of its own; what is wrong with its walks, empty when nothing.
std::string WalkProblems(const CardCase &c)
{
    std::ostringstream problems;
    pthread_t thread{};
    u16 port = 0;
    if (!testsnmp::StartAgent(&thread, &port)) return "agent did not start";
    const std::string peer = testsnmp::Peer(port);
    Reply last;
    // Starting at arc 1 takes in objects outside the enterprise arc too; Private() drops them
    // later.
    const std::vector<Vb> walk = testsnmp::Walk(peer, {1}, "public", &last, 20000);
    // endOfMibView is a value inside a reply without error, so status and type are both checked. A
    // walk cut short by noAccess shows up here as a nonzero status.
    if (!last.answered || last.status != SNMP_ERR_NOERROR || last.vbs.size() != 1 ||
        last.vbs[0].type != SNMP_ENDOFMIBVIEW)
        problems << "get-next walk ended with status " << last.status << " after "
                 << (walk.empty() ? std::string("nothing") : Text(walk.back().name)) << "\n";
    // Names must rise strictly, so a repeated name is reported as well. Arcs compare as numbers:
    // column 14 comes after column 6. Starting at 1 leaves an empty walk with nothing to compare.
    for (size_t i = 1; i < walk.size(); ++i)
        if (!std::lexicographical_compare(walk[i - 1].name.begin(), walk[i - 1].name.end(), walk[i].name.begin(),
                                          walk[i].name.end()))
            problems << "the walk went back at " << Text(walk[i].name) << "\n";
    const std::vector<std::vector<oid>> names = Private(walk);
    for (const auto &o : c.shown)
        if (!Has(names, o)) problems << "missing " << Text(o) << "\n";
    for (const auto &o : c.absent)
        if (Has(names, o)) problems << "present " << Text(o) << "\n";

    Reply bulkLast;
    // A get-bulk reply can carry ordinary cells ahead of the end marker, so the last binding is
    // checked instead of requiring exactly one.
    const std::vector<Vb> bulk = testsnmp::BulkWalk(peer, {1}, "public", &bulkLast, 25, 20000);
    if (!bulkLast.answered || bulkLast.status != SNMP_ERR_NOERROR || bulkLast.vbs.empty() ||
        bulkLast.vbs.back().type != SNMP_ENDOFMIBVIEW)
        problems << "get-bulk walk ended with status " << bulkLast.status << "\n";
    // Compares names only, not the values read.
    if (Private(bulk) != names) problems << "get-bulk walked other cells than get-next\n";
    testsnmp::StopAgent(thread);
    return problems.str();
}

class SnmpWalk : public webtest::TunerCard {
protected:
    // Undoes Prepare() in reverse: the chip double goes before the card beneath it.
    void TearDown() override
    {
        tunertest::ChipDouble::Get().Uninstall();
        TunerCard::TearDown();
    }

    // A failed assertion returns only from this method, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void Prepare(const CardCase &c)
    {
        ASSERT_NO_FATAL_FAILURE(Card(c.boardValue, c.select, c.dvbc01, "", c.boardName));
        // Needs Card() first, since the port number is read from the card just set up. It is
        // capped at 4: 8 ports would give 4, 2 stay 2.
        ASSERT_NO_FATAL_FAILURE(Counts(2, std::min<u16>(FPGA_GetPortNumber(), 4), 4));
        tunertest::ChipDouble::Get().Install();
    }
};

class SnmpWalkEveryCard : public SnmpWalk, public ::testing::WithParamInterface<size_t> {};

TEST_P(SnmpWalkEveryCard, WholeTreeWalkEndsWithEndOfMibViewAndReachesEveryObject)
{
    const CardCase &c = kCards[GetParam()];
    ASSERT_NO_FATAL_FAILURE(Prepare(c));
    // In this style the child starts the test program afresh and runs this test from its top, so
    // Prepare() takes effect in the child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Problems go to stderr, which a failed expectation prints; the empty pattern accepts any
    // text. _exit skips static destructors and exit handlers in the child.
    EXPECT_EXIT(
        {
            const std::string problems = WalkProblems(c);
            std::fputs(problems.c_str(), stderr);
            std::fflush(stderr);
            _exit(problems.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
}

// A plain get of a cell the card does not have still answers noAccess; the
// get-next from just before it lands on the next cell that has a value.
TEST_F(SnmpWalk, PlainGetOfACellTheCardDoesNotHaveKeepsNoAccess)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(kCards[0]));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 2 means the agent did not start, 1 that a check failed. The expected next cell is
    // row 1 because a walk finishes a column before moving to the next.
    EXPECT_EXIT(
        {
            std::ostringstream problems;
            pthread_t thread{};
            u16 port = 0;
            if (!testsnmp::StartAgent(&thread, &port)) _exit(2);
            const std::string peer = testsnmp::Peer(port);
            const Reply get =
                testsnmp::Ask(peer, SNMP_MSG_GET, {{Oid({8, 1, 1, 1, 7, 1}), ASN_NULL, 0, ""}}, "public");
            if (!get.answered || get.status != SNMP_ERR_NOACCESS)
                problems << "a cable card's C/N text answered status " << get.status << "\n";
            // After column 6 of rows 1 to 4 come 7 (noAccess), 8 to 10 (no
            // value) and 11 to 13 (noAccess): column 14 is next.
            const Reply next =
                testsnmp::Ask(peer, SNMP_MSG_GETNEXT, {{Oid({8, 1, 1, 1, 6, 4}), ASN_NULL, 0, ""}}, "public");
            if (!next.answered || next.status != SNMP_ERR_NOERROR || next.vbs.size() != 1 ||
                next.vbs[0].name != Oid({8, 1, 1, 1, 14, 1}) || next.vbs[0].type != ASN_INTEGER)
                problems << "get-next from column 6 row 4: status " << next.status << " at "
                         << (next.vbs.empty() ? std::string() : Text(next.vbs[0].name)) << "\n";
            testsnmp::StopAgent(thread);
            std::fputs(problems.str().c_str(), stderr);
            std::fflush(stderr);
            _exit(problems.str().empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The range excludes its end, so the indexes follow the table as it grows.
INSTANTIATE_TEST_SUITE_P(Cards, SnmpWalkEveryCard, ::testing::Range<size_t>(0, std::size(kCards)),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             // Test names may not hold dashes, dots or spaces: "DVB-S2 CI01"
                             // becomes "DVBS2CI01". Card names must still differ after this.
                             std::string name;
                             for (const char *p = kCards[info.param].name; *p != 0; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

}  // namespace

namespace {

// The base information table ends at column 18.
TEST_F(SnmpWalk, BaseInformationEndsAtColumnEighteen)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(kCards[7]));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both columns go in one request: noSuchObject marks a single binding, so column 18 still gets
    // its value beside the missing 19.
    EXPECT_EXIT(
        {
            std::ostringstream problems;
            pthread_t thread{};
            u16 port = 0;
            if (!testsnmp::StartAgent(&thread, &port)) _exit(2);
            const Reply r = testsnmp::Ask(testsnmp::Peer(port), SNMP_MSG_GET,
                                          {{Oid({8, 1, 1, 1, 18, 1}), ASN_NULL, 0, ""},
                                           {Oid({8, 1, 1, 1, 19, 1}), ASN_NULL, 0, ""}},
                                          "public");
            if (!r.answered || r.vbs.size() != 2) problems << "no answer\n";
            else {
                if (r.vbs[0].type != ASN_INTEGER) problems << "column 18 type " << int(r.vbs[0].type) << "\n";
                if (r.vbs[1].type != SNMP_NOSUCHOBJECT) problems << "column 19 type " << int(r.vbs[1].type) << "\n";
            }
            testsnmp::StopAgent(thread);
            std::fputs(problems.str().c_str(), stderr);
            std::fflush(stderr);
            _exit(problems.str().empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

// The whole agent on its thread, asked over UDP on 127.0.0.1 with the
// library's own client sessions: the base information table of a locked
// cable card, and sets judged whole before anything is applied.
#include "snmp/snmp_agent.h"

#include "board/pins.h"
#include "snmp/snmp_baseinfo.h"
#include "snmp/snmp_cable.h"
#include "snmp/snmp_mib.h"
#include "snmp/snmpd.h"
#include "common/deadline.h"
#include "common/snmp_agent_fixture.h"
#include "snmp/locked_port.h"
#include "tuner/chip_double.h"
#include "tuner/rflevel.h"
#include "tuner/tuner.h"
#include "web/input_model.h"
#include "web/web_input.h"
#include "web/tuner_card.h"
#include "web/web_tuner.h"

#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using tunertest::ChipDouble;

// The tests build their names with this arc too, so registration and requests stay together when
// it changes.
constexpr long kTestArc = 99;  // a test table beside the module's own

// The test table: two rows, column 2 an INTEGER 0..10, column 3 a text of at
// most 8, column 4 an INTEGER that may not exceed column 2 (judged with the
// value the same PDU sets); values above 9 in column 2 fail when applied.
// Column 5 has a value in row 2 only.
struct TestRow {
    // Rows 1 and 2, as built by StartAgent; the tests look a row up by this number.
    long index;
    // oldLevel holds the value from before the latest apply, one step back and no further, which
    // is what TestUndo needs.
    long level, oldLevel;
    // Room for the eight characters the column allows and one more. The text is not terminated, so
    // its length always comes from nameLen.
    char name[9];
    size_t nameLen;
    long limit, oldLimit;
    TestRow *next;
};
// While the agent runs, its thread owns this list: the tests reach it through Snmp_RunOnAgent, and
// TearDown frees it once that thread has stopped.
TestRow *g_testHead = nullptr;
// Filled on the agent thread as well. It outlives a test and its agent, so a test that looks at it
// starts with ResetTestTable.
std::vector<std::string> g_applied;  // what the "setters" received, in order

// Entry n - 1 describes column n by type, access and longest text. TestCheck accepts whatever text
// it is given, so the refusal of nine characters for column 3 comes from the 8 here, as wrong
// types and writes to columns 1 and 5 are also refused without it.
const SnmpColumnDef kTestColumns[] = {
    {ASN_INTEGER, SNMP_COL_RO, 0}, {ASN_INTEGER, SNMP_COL_RW, 0}, {ASN_OCTET_STR, SNMP_COL_RW, 8},
    {ASN_INTEGER, SNMP_COL_RW, 0}, {ASN_INTEGER, SNMP_COL_RO, 0}};

// Answers one cell, or leaves the request without an answer where the cell has no value. Both
// cases return SNMP_ROW_NEXT, and the missing answer is what sends a get-next on to the following
// cell.
int TestGet(void *data, u32 column, netsnmp_request_info *request)
{
    auto *row = static_cast<TestRow *>(data);
    if (column == 5) {
        // For row 1 nothing is answered, which makes cell 5.1 the gap that the walk and get-next
        // tests step over.
        if (row->index == 2) Snmp_AnswerInteger(request, 55);
        return SNMP_ROW_NEXT;
    }
    // What is left for the last branch is column 4, as column 5 has returned already.
    if (column == 3) Snmp_AnswerText(request, row->name, row->nameLen);
    else Snmp_AnswerInteger(request, column == 1 ? row->index : column == 2 ? row->level : row->limit);
    return SNMP_ROW_NEXT;
}

// Judges one varbind before anything of its PDU is stored, and must not change the row. It lets a
// level of 10 through although TestApply fails on it; this gap is how a test gets a failure in the
// action phase.
int TestCheck(void *data, u32 column, const netsnmp_variable_list *v, const SnmpPendingSet &pending)
{
    auto *row = static_cast<TestRow *>(data);
    if (column == 2) return *v->val.integer >= 0 && *v->val.integer <= 10 ? 0 : SNMP_ERR_WRONGVALUE;
    if (column == 4) {
        // Null means that the PDU does not set the level of this row, and the stored one counts.
        // With a stored level of 0, a limit of 3 alone is refused because 3 > 0; beside a level of
        // 2 it is still refused because 3 > 2.
        const netsnmp_variable_list *level = Snmp_PendingValue(pending, row, 2);
        const long bound = level != nullptr ? *level->val.integer : row->level;
        return *v->val.integer <= bound ? 0 : SNMP_ERR_WRONGVALUE;
    }
    return 0;
}

// Stores one varbind in the row and records it in g_applied, which stands for the device receiving
// the setting. The old value is saved before the new one goes in, or TestUndo would have nothing
// to return to.
int TestApply(void *data, u32 column, const netsnmp_variable_list *v)
{
    auto *row = static_cast<TestRow *>(data);
    const std::string who = "row" + std::to_string(row->index) + ".col" + std::to_string(column) + "=";
    if (column == 2) {
        row->oldLevel = row->level;
        row->level = *v->val.integer;
        // Fails after the row has changed but before the value is recorded. So the row needs the
        // undo, while g_applied shows that the setting never got through.
        if (row->level > 9) return SNMP_ERR_GENERR;
        g_applied.push_back(who + std::to_string(row->level));
    } else if (column == 3) {
        row->nameLen = v->val_len;
        // The column definition has limited the length to 8 by now, so the copy fits into the 9
        // bytes of name.
        std::memcpy(row->name, v->val.string, v->val_len);
        g_applied.push_back(who + std::string(row->name, row->nameLen));
    } else {
        row->oldLimit = row->limit;
        row->limit = *v->val.integer;
        g_applied.push_back(who + std::to_string(row->limit));
    }
    return 0;
}

// Puts back the level or limit that TestApply saved. g_applied is left as it is, like a setting
// that a device has already taken.
void TestUndo(void *data, u32 column)
{
    auto *row = static_cast<TestRow *>(data);
    if (column == 2) row->level = row->oldLevel;
    if (column == 4) row->limit = row->oldLimit;
}

// The members are filled by position. The 5 is the number of entries in kTestColumns and has to
// change with it; the functions stand in the order get, check, apply, undo, and the row helpers
// follow.
const SnmpTableDef kTestTable = {"testTable",
                                 kTestColumns,
                                 5,
                                 TestGet,
                                 TestCheck,
                                 TestApply,
                                 TestUndo,
                                 Snmp_FirstRow<TestRow, &g_testHead>,
                                 Snmp_NextRow<TestRow>,
                                 Snmp_RowIndex<TestRow>};

// Begins an iteration by pointing the loop context at the head of the list, then takes the same
// step as TestNext. The context thus names the row to be handed out next.
netsnmp_variable_list *TestFirst(void **loop, void **data, netsnmp_variable_list *index, netsnmp_iterator_info *)
{
    *loop = g_testHead;
    return Snmp_RowNext<TestRow>(loop, data, index);
}

netsnmp_variable_list *TestNext(void **loop, void **data, netsnmp_variable_list *index, netsnmp_iterator_info *)
{
    return Snmp_RowNext<TestRow>(loop, data, index);
}

// Net-SNMP calls a handler with fixed arguments, none of which is a SnmpTableDef, so this small
// function ties kTestTable to the shared table handler.
int TestHandler(netsnmp_mib_handler *, netsnmp_handler_registration *reginfo, netsnmp_agent_request_info *reqinfo,
                netsnmp_request_info *requests)
{
    return Snmp_TableHandle(kTestTable, reginfo, reqinfo, requests);
}

using testsnmp::Reply;
using testsnmp::Oid;
using testsnmp::Vb;

// Runs a fresh agent for every test, over a cable card whose port 0 is already locked. Requests go
// over UDP from the test's thread, while rows and results are looked at by jobs run on the agent's
// thread, so that the two do not touch the same data at once.
class SnmpAgent : public webtest::TunerCard {
protected:
    // Also the mark of a running agent: 0 means there is none to stop. It is static because the
    // static request helpers need it.
    static inline u16 port_ = 0;
    static inline pthread_t thread_{};

    // Card, chip double and lock come before the agent, so the first request already finds a
    // locked port.
    void SetUp() override
    {
        TunerCard::SetUp();
        // A DVB-C card whose port 0 is locked at -60 dBm; the others are not.
        ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
        ASSERT_NO_FATAL_FAILURE(Counts(4, 4, 0));
        webtest::FreshLiveStore();
        ChipDouble::Get().Install();
        ASSERT_NO_FATAL_FAILURE(testsnmp::LockCablePortZero());
        if (port_ == 0) StartAgent();
        ASSERT_TRUE(Snmp_IsAgentRunning());
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so there may be no agent
        // to stop.
        if (port_ != 0) {
            testsnmp::StopAgent(thread_);
            // The agent thread walks these rows while it answers, so they may go only after it has
            // stopped.
            Snmp_RowsFree(&g_testHead);
            port_ = 0;
        }
        // Follows the end of the agent, whose answers draw on the state of the simulated tuner.
        ChipDouble::Get().Uninstall();
        TunerCard::TearDown();
    }

    // Rows and registration are made by a job on the agent thread, the one that later serves
    // requests from them. The rows are built first, so the table is never registered without them.
    void StartAgent()
    {
        ASSERT_TRUE(testsnmp::StartAgent(&thread_, &port_));
        ASSERT_EQ(Snmp_RunOnAgent([] {
                      Snmp_RowsBuild(&g_testHead, 2);
                      Snmp_RegisterTable(kTestTable, {8, kTestArc, 1}, TestHandler, TestFirst, TestNext, true);
                  }),
                  0u);
    }

    // One request; community "private" for sets.
    static Reply Ask(int command, const std::vector<Vb> &vbs, const char *community = "public")
    {
        return testsnmp::Ask(testsnmp::Peer(port_), command, vbs, community);
    }

    // Puts all names into one request, so the answers come back in the same order and a test can
    // address them by position. A get carries no values, hence ASN_NULL.
    static Reply Get(std::initializer_list<std::vector<oid>> names)
    {
        std::vector<Vb> vbs;
        for (const auto &n : names) vbs.push_back({n, ASN_NULL, 0, ""});
        return Ask(SNMP_MSG_GET, vbs);
    }

    static Reply Set(const std::vector<Vb> &vbs) { return Ask(SNMP_MSG_SET, vbs, "private"); }

    // The test table's row, read on the agent thread.
    static TestRow Row(long index)
    {
        // Stays all zeros when no row has the index, so a test that expects zeros should ask for a
        // row that exists, 1 or 2.
        TestRow copy{};
        Snmp_RunOnAgent([&copy, index] {
            // The copy takes the next pointer along. Off the agent thread only the values may be
            // used, as the pointer leads back into the live list.
            for (TestRow *r = g_testHead; r != nullptr; r = r->next)
                if (r->index == index) copy = *r;
        });
        return copy;
    }
    static std::vector<std::string> Applied()
    {
        std::vector<std::string> copy;
        // Copied in a job on the agent thread, which is the thread that appends to the vector.
        Snmp_RunOnAgent([&copy] { copy = g_applied; });
        return copy;
    }
    // Brings both rows back to zeros and empties the record of applied values. The rows are new
    // with every agent, but g_applied still holds what an earlier test left.
    static void ResetTestTable()
    {
        Snmp_RunOnAgent([] {
            for (TestRow *r = g_testHead; r != nullptr; r = r->next) {
                // Index and link are saved before the row is overwritten. Without that the list
                // would end after its first row and the rows would lose their numbers.
                const long index = r->index;
                TestRow *next = r->next;
                *r = TestRow{};
                r->index = index;
                r->next = next;
            }
            g_applied.clear();
        });
    }
};

TEST_F(SnmpAgent, GetOfTheLockedChannel)
{
    // A name ends in column and row, and row 1 is port 0. The last two names therefore ask for the
    // lock state and level of port 1, which has no signal.
    const Reply r = Get({Oid({8, 1, 1, 1, 1, 1}), Oid({8, 1, 1, 1, 3, 1}), Oid({8, 1, 1, 1, 6, 1}),
                         Oid({8, 1, 1, 1, 2, 1}), Oid({8, 1, 1, 1, 3, 2}), Oid({8, 1, 1, 1, 6, 2})});
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, SNMP_ERR_NOERROR);
    ASSERT_EQ(r.vbs.size(), 6u);
    EXPECT_EQ(r.vbs[0].integer, 1);
    EXPECT_EQ(r.vbs[1].integer, 1) << "locked";
    EXPECT_EQ(r.vbs[2].integer, 49) << "-60 dBm + 109.25, truncated";
    EXPECT_EQ(r.vbs[3].type, ASN_OCTET_STR);
    // The bit rates in the middle of the text are not fixed by the test, so only its beginning and
    // end are compared.
    EXPECT_TRUE(r.vbs[3].text.starts_with("lockstate:lock | total bitrate:")) << r.vbs[3].text;
    EXPECT_TRUE(r.vbs[3].text.ends_with(" | rflevel:49 dBuV")) << r.vbs[3].text;
    EXPECT_EQ(r.vbs[4].integer, 0) << "port 1 is not locked";
    EXPECT_EQ(r.vbs[5].integer, 0);
}

// Every answered column of a row is kept in the row's cache as it was answered.
TEST_F(SnmpAgent, EveryAnsweredColumnIsKeptInTheRowsCache)
{
    // Column 1 is left out because it is the row's index; the others listed are the ones that have
    // a value on a cable card.
    const oid columns[] = {2, 3, 4, 5, 6, 14, 15};
    std::vector<std::vector<oid>> names;
    for (const oid c : columns) names.push_back(Oid({8, 1, 1, 1, c, 1}));
    std::vector<Vb> vbs;
    for (const auto &n : names) vbs.push_back({n, ASN_NULL, 0, ""});
    // Everything is asked in one request, so the cache read afterwards belongs to these very
    // answers. Bit rates may differ from one request to the next.
    const Reply r = Ask(SNMP_MSG_GET, vbs);
    ASSERT_TRUE(r.answered);
    ASSERT_EQ(r.vbs.size(), std::size(columns));
    baseInfoTable_entry row{};
    // The row is copied on the agent thread, which writes the cache. After this the comparisons
    // run on the test's own copy.
    ASSERT_EQ(Snmp_RunOnAgent([&row] {
                  for (const baseInfoTable_entry *e = baseInfoTable_head; e != nullptr; e = e->next)
                      if (e->index == 1) row = *e;
              }),
              0u);
    // Cached texts carry a length, and the string is built from it without relying on a
    // terminator.
    EXPECT_EQ(std::string(row.summary, row.summary_len), r.vbs[0].text);
    EXPECT_EQ(row.lock, r.vbs[1].integer);
    EXPECT_EQ(row.lock, 1);
    EXPECT_EQ(std::string(row.totalText, row.totalText_len), r.vbs[2].text);
    EXPECT_EQ(std::string(row.effectiveText, row.effectiveText_len), r.vbs[3].text);
    EXPECT_EQ(row.rfLevel, 49);
    EXPECT_EQ(row.totalBitrate, r.vbs[5].integer);
    EXPECT_EQ(row.effectiveBitrate, r.vbs[6].integer);
    EXPECT_EQ(row.totalText_len, r.vbs[2].text.size());
}

// A row below index 1 stands for no channel: such a row is never built, and
// one made by hand is refused by every table rather than read as a port.
template <typename Row>
void WithRowZero(Row **head, Row *(*create)(long), void (*remove)(Row *), const std::function<void()> &body)
{
    // Made by hand through the table's own create function, as the regular rows begin at 1.
    ASSERT_EQ(Snmp_RunOnAgent([create] { create(0); }), 0u);
    // The body runs here and not in a job: it sends requests and waits for answers, which the
    // agent could not give while busy running it.
    body();
    ASSERT_EQ(Snmp_RunOnAgent([head, remove] {
                  for (Row *e = *head; e != nullptr; e = e->next)
                      if (e->index == 0) {
                          // The loop must end right after this, since the removed row may no
                          // longer be asked for its next pointer.
                          remove(e);
                          break;
                      }
              }),
              0u);
}

TEST_F(SnmpAgent, ARowBelowIndexOneIsRefused)
{
    WithRowZero(&baseInfoTable_head, baseInfoTable_createEntry, baseInfoTable_removeEntry, [] {
        const Reply r = Get({Oid({8, 1, 1, 1, 3, 0})});
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(r.status, 1) << "the base information table ends with status 1";
    });
    // All four ports are noted. Row 1 is port 0, so row 0 less 1 would wrap round in an unsigned
    // number, and a careless cut or clamp could land on a real port.
    CTunerParam before[4]{};
    for (u32 p = 0; p < 4; ++p) ASSERT_EQ(web_GetCTunerParam(p, &before[p]), 0u);
    WithRowZero(&dvbcsettingTable_head, dvbcsettingTable_createEntry, dvbcsettingTable_removeEntry, [] {
        const Reply get = Get({Oid({8, 3, 1, 1, 2, 0})});
        ASSERT_TRUE(get.answered);
        EXPECT_NE(get.status, SNMP_ERR_NOERROR);
        // A frequency unlike the stored ones would show in the comparison below if the set had
        // reached a port.
        const Reply set = Set({{Oid({8, 3, 1, 1, 2, 0}), ASN_INTEGER, 602000, ""}});
        ASSERT_TRUE(set.answered);
        EXPECT_NE(set.status, SNMP_ERR_NOERROR);
    });
    for (u32 p = 0; p < 4; ++p) {
        CTunerParam after{};
        ASSERT_EQ(web_GetCTunerParam(p, &after), 0u);
        EXPECT_EQ(after.u32FrequencyKHz, before[p].u32FrequencyKHz) << "no port was set, port " << p;
    }
}

TEST_F(SnmpAgent, MissingRowsAndColumnsAndTheCableCardsNoAccessColumns)
{
    // Row 5 is one past the four channels, and column 19 is one past the last column of the table.
    Reply r = Get({Oid({8, 1, 1, 1, 3, 5}), Oid({8, 1, 1, 1, 19, 1})});
    ASSERT_TRUE(r.answered);
    ASSERT_EQ(r.vbs.size(), 2u);
    EXPECT_EQ(r.vbs[0].type, SNMP_NOSUCHINSTANCE);
    EXPECT_NE(r.vbs[1].type, ASN_INTEGER);
    // These columns end the whole request with an error. The good varbind in front shows that the
    // error index counts from 1 and points at the refused one, giving 2.
    for (oid column : {7, 11, 16}) {
        r = Get({Oid({8, 1, 1, 1, 3, 1}), Oid({8, 1, 1, 1, column, 1})});
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(r.status, SNMP_ERR_NOACCESS) << column;
        EXPECT_EQ(r.index, 2) << column;
    }
    // Column 8 behaves differently from the three above: it is not checked for an error, just for
    // having no integer value.
    r = Get({Oid({8, 1, 1, 1, 8, 1})});
    ASSERT_TRUE(r.answered);
    ASSERT_EQ(r.vbs.size(), 1u);
    EXPECT_NE(r.vbs[0].type, ASN_INTEGER) << "no value for the link margin";
}

TEST_F(SnmpAgent, WalkRunsColumnByColumnOverRowsOneToFourPastTheColumnsACableCardDoesNotHave)
{
    // Starts above the first cell, so the first get-next has to find column 1 of row 1 by itself.
    std::vector<oid> at = Oid({8, 1, 1});
    std::vector<std::vector<oid>> seen;
    Reply r;
    // The bound is well above the 32 cells expected and ends the loop if an agent keeps answering
    // the same name.
    for (int i = 0; i < 100; ++i) {
        r = Ask(SNMP_MSG_GETNEXT, {{at, ASN_NULL, 0, ""}});
        ASSERT_TRUE(r.answered);
        if (r.status != SNMP_ERR_NOERROR || r.vbs.empty()) break;
        at = r.vbs[0].name;
        // A cell's name has 13 numbers: seven up to the enterprise, then 8, the table, 1, 1, the
        // column and the row. Position 8 is the table, so another number there means that the walk
        // has moved on.
        if (at.size() != 13 || at[8] != 1) break;  // out of the table
        seen.push_back(at);
    }
    EXPECT_EQ(r.status, SNMP_ERR_NOERROR) << "columns 7, 11 to 13 and 16 to 18 of a cable card are passed over";
    // Columns 1 to 6, then the two bit-rate columns 14 and 15.
    const oid columns[] = {1, 2, 3, 4, 5, 6, 14, 15};
    ASSERT_EQ(seen.size(), 32u) << "8 columns of rows 1 to 4";
    for (size_t i = 0; i < seen.size(); ++i) {
        // Four rows to a column: cell 5 gives 5 / 4 = 1, the second column, and 5 % 4 + 1 = 2, the
        // second row.
        EXPECT_EQ(seen[i][11], columns[i / 4]) << i;
        EXPECT_EQ(seen[i][12], i % 4 + 1) << i;
    }
}

TEST_F(SnmpAgent, BaseInformationIsReadOnly)
{
    // Column 1 is the index and column 3 an ordinary value; both are asked with the write
    // community, so it is the column that refuses.
    for (oid column : {1, 3}) {
        const Reply r = Set({{Oid({8, 1, 1, 1, column, 1}), ASN_INTEGER, 0, ""}});
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(r.status, SNMP_ERR_NOTWRITABLE) << column;
    }
    const Reply r = Ask(SNMP_MSG_SET, {{Oid({8, 1, 1, 1, 3, 1}), ASN_INTEGER, 0, ""}}, "public");
    // Silence and an error both count as a refusal, because an agent may drop a request whose
    // community has no write access.
    EXPECT_FALSE(r.answered && r.status == SNMP_ERR_NOERROR) << "no write access with the read community";
}

TEST_F(SnmpAgent, ARefusedVarbindLeavesTheWholePduUnapplied)
{
    ResetTestTable();
    const auto col = [](oid column, oid row) { return Oid({8, kTestArc, 1, 1, column, row}); };
    // In the cases with an expected index of 2 the first varbind is a good one. It would be found
    // in g_applied if the agent applied varbinds as it went along instead of judging the whole PDU
    // first.
    const struct {
        std::vector<Vb> vbs;
        long status, index;
    } refused[] = {
        {{{col(2, 1), ASN_INTEGER, 5, ""}, {col(2, 2), ASN_INTEGER, 11, ""}}, SNMP_ERR_WRONGVALUE, 2},
        {{{col(3, 1), ASN_OCTET_STR, 0, "ok"}, {col(3, 2), ASN_OCTET_STR, 0, "ninechars"}}, SNMP_ERR_WRONGLENGTH, 2},
        {{{col(2, 1), ASN_OCTET_STR, 0, "5"}}, SNMP_ERR_WRONGTYPE, 1},
        {{{col(2, 1), ASN_INTEGER, 5, ""}, {col(1, 1), ASN_INTEGER, 1, ""}}, SNMP_ERR_NOTWRITABLE, 2},
        {{{col(4, 1), ASN_INTEGER, 3, ""}}, SNMP_ERR_WRONGVALUE, 1},  // above the stored level 0
        {{{col(2, 1), ASN_INTEGER, 2, ""}, {col(4, 1), ASN_INTEGER, 3, ""}}, SNMP_ERR_WRONGVALUE, 2},
    };
    for (const auto &c : refused) {
        const Reply r = Set(c.vbs);
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.index, c.index);
    }
    // Looked at once after all six sets, as none of them may leave a trace.
    EXPECT_TRUE(Applied().empty()) << "nothing of a refused PDU applied";
    EXPECT_EQ(Row(1).level, 0);
    EXPECT_EQ(Row(1).nameLen, 0u);
}

// Rows are never made by a set: one past the last row is refused whole and
// nothing of its PDU is applied.
TEST_F(SnmpAgent, ASetOfARowPastTheLastIsRefusedWhole)
{
    ResetTestTable();
    const auto col = [](oid column, oid row) { return Oid({8, kTestArc, 1, 1, column, row}); };
    // The good varbind for row 2 comes first, so the refusal of row 3 has to hold it back.
    const Reply r = Set({{col(2, 2), ASN_INTEGER, 5, ""}, {col(2, 3), ASN_INTEGER, 5, ""}});
    ASSERT_TRUE(r.answered);
    // Which error it is stays open here; what counts is that the set fails and names the second
    // varbind.
    EXPECT_NE(r.status, SNMP_ERR_NOERROR);
    EXPECT_EQ(r.index, 2);
    EXPECT_TRUE(Applied().empty());
    EXPECT_EQ(Row(2).level, 0);
}

TEST_F(SnmpAgent, AnAcceptedPduAppliesEveryVarbindInOrderJudgedWithItsOwnValues)
{
    ResetTestTable();
    const auto col = [](oid column, oid row) { return Oid({8, kTestArc, 1, 1, column, row}); };
    // The limit of 7 is judged against the level of 8 the same PDU sets.
    const Reply r = Set({{col(4, 1), ASN_INTEGER, 7, ""}, {col(2, 1), ASN_INTEGER, 8, ""},
                         {col(3, 2), ASN_OCTET_STR, 0, "port2"}});
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, SNMP_ERR_NOERROR);
    // The values go in by their order in the PDU. The limit of 7 is therefore stored while the
    // level is still 0, which works because the judging was finished beforehand with the level of
    // 8 in view.
    EXPECT_EQ(Applied(), (std::vector<std::string>{"row1.col4=7", "row1.col2=8", "row2.col3=port2"}));
    const Reply g = Get({col(2, 1), col(4, 1), col(3, 2)});
    ASSERT_EQ(g.vbs.size(), 3u);
    EXPECT_EQ(g.vbs[0].integer, 8);
    EXPECT_EQ(g.vbs[1].integer, 7);
    EXPECT_EQ(g.vbs[2].text, "port2");
}

TEST_F(SnmpAgent, AFailedActionUndoesTheRowCachesButNotWhatWasApplied)
{
    ResetTestTable();
    const auto col = [](oid column, oid row) { return Oid({8, kTestArc, 1, 1, column, row}); };
    // A first level of 4 makes the undo visible: going back to 4 differs both from keeping 6 and
    // from starting over at 0.
    ASSERT_EQ(Set({{col(2, 1), ASN_INTEGER, 4, ""}}).status, SNMP_ERR_NOERROR);
    // Row 2's level of 10 passes the check and fails when applied.
    const Reply r = Set({{col(2, 1), ASN_INTEGER, 6, ""}, {col(2, 2), ASN_INTEGER, 10, ""}});
    ASSERT_TRUE(r.answered);
    EXPECT_NE(r.status, SNMP_ERR_NOERROR);
    // The 6 for row 1 stays recorded because it was applied before row 2 failed. Row 2 has no
    // entry, since TestApply returns before recording a level above 9.
    EXPECT_EQ(Applied(), (std::vector<std::string>{"row1.col2=4", "row1.col2=6"}));
    EXPECT_EQ(Row(1).level, 4) << "the cache is back";
    EXPECT_EQ(Row(2).level, 0);
}

TEST_F(SnmpAgent, AWalkGoesPastCellsWithoutAValue)
{
    ResetTestTable();
    testsnmp::Reply last;
    const std::vector<Vb> walk =
        testsnmp::Walk("udp:127.0.0.1:" + std::to_string(port_), Oid({8, kTestArc}), "public", &last);
    std::vector<std::vector<oid>> names;
    // Cuts the eleven numbers in front of the column, which leaves column and row.
    for (const Vb &v : walk) names.push_back(std::vector<oid>(v.name.begin() + 11, v.name.end()));
    // Five columns of two rows would be ten cells. Nine are expected, as 5.1 has no value.
    const std::vector<std::vector<oid>> expected = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1},
                                                    {3, 2}, {4, 1}, {4, 2}, {5, 2}};
    EXPECT_EQ(names, expected);
    ASSERT_EQ(walk.size(), expected.size());
    EXPECT_EQ(walk.back().integer, 55);
    // From the last cell with a value, the walk leaves the table.
    const Reply r = Ask(SNMP_MSG_GETNEXT, {{Oid({8, kTestArc, 1, 1, 4, 2}), ASN_NULL, 0, ""}});
    ASSERT_EQ(r.vbs.size(), 1u);
    // After 4.2 the next cell in order is 5.1, which has no value, so the answer has to name 5.2.
    EXPECT_EQ(r.vbs[0].name, Oid({8, kTestArc, 1, 1, 5, 2}));
    // A plain get must not move on as a get-next does: the empty cell itself is reported as
    // missing.
    const Reply get = Get({Oid({8, kTestArc, 1, 1, 5, 1})});
    ASSERT_EQ(get.vbs.size(), 1u);
    EXPECT_EQ(get.vbs[0].type, SNMP_NOSUCHINSTANCE);
}

// A get-next of several varbinds: the one that goes on past a cell without a
// value does not end the request; the varbinds after it are answered too.
TEST_F(SnmpAgent, AGetNextOfSeveralVarbindsAnswersEachPastACellWithoutAValue)
{
    ResetTestTable();
    const auto col = [](oid column, oid row) { return Oid({8, kTestArc, 1, 1, column, row}); };
    // The varbind that meets the gap stands first on purpose. If handling it ended the request,
    // the two after it would be left unanswered.
    const Reply r = Ask(SNMP_MSG_GETNEXT, {{col(4, 2), ASN_NULL, 0, ""}, {col(1, 1), ASN_NULL, 0, ""},
                                           {col(2, 1), ASN_NULL, 0, ""}});
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, SNMP_ERR_NOERROR);
    ASSERT_EQ(r.vbs.size(), 3u);
    EXPECT_EQ(r.vbs[0].name, col(5, 2)) << "row 1 of column 5 has no value";
    EXPECT_EQ(r.vbs[0].integer, 55);
    EXPECT_EQ(r.vbs[1].name, col(1, 2));
    // Column 1 answers the row's index, so cell 1.2 holds 2.
    EXPECT_EQ(r.vbs[1].integer, 2);
    EXPECT_EQ(r.vbs[2].name, col(2, 2));
    EXPECT_EQ(r.vbs[2].integer, 0);
}

// The library's own lines reach the device log at their level: errors (and
// worse) as ERROR, warnings as WARNING, notices at neither.
TEST_F(SnmpAgent, LibraryLinesKeepTheirLevelInTheDeviceLog)
{
    const struct {
        int priority;
        const char *text;
        const char *level;  // nullptr: neither ERROR nor WARNING
    } cases[] = {
        {LOG_CRIT, "library line crit", "ERROR"},     {LOG_ERR, "library line err", "ERROR"},
        {LOG_WARNING, "library line warning", "WARNING"}, {LOG_NOTICE, "library line notice", nullptr},
    };
    for (const auto &c : cases) {
        // The text goes in as an argument to a fixed format, and the line break closes the line
        // for the library's log.
        ASSERT_EQ(Snmp_RunOnAgent([&c] { snmp_log(c.priority, "%s\n", c.text); }), 0u);
        int seen = 0;
        std::string level;
        for (const testlog::LogLine &l : Lines()) {
            if (l.module == "WEB" && l.text.find(c.text) != std::string::npos) {
                // Counting the matches also catches a line that reaches the device log twice.
                ++seen;
                level = l.level;
            }
        }
        if (c.level != nullptr) {
            EXPECT_EQ(seen, 1) << c.text;
            EXPECT_EQ(level, c.level) << c.text;
        } else {
            // A notice may or may not be logged at some lower level; the test leaves that open.
            EXPECT_EQ(Count("ERROR", "WEB", c.text) + Count("WARNING", "WEB", c.text), 0) << c.text;
        }
    }
}

TEST_F(SnmpAgent, OtherThreadsHandWorkThroughTheQueue)
{
    // A default id belongs to no thread, so the second comparison below proves that the job ran at
    // all.
    std::thread::id ran;
    ASSERT_EQ(Snmp_RunOnAgent([&ran] { ran = std::this_thread::get_id(); }), 0u);
    EXPECT_NE(ran, std::this_thread::get_id());
    EXPECT_NE(ran, std::thread::id());

    // A job posted without waiting runs on the agent thread too.
    auto posted = std::make_shared<std::atomic<bool>>(false);
    ASSERT_EQ(Snmp_PostToAgent([posted] { posted->store(true); }), 0u);
    const auto end = std::chrono::steady_clock::now() + testcommon::Scaled(std::chrono::seconds(10));
    while (!posted->load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(posted->load());

    // A job that cannot end within the limit is reported as not run in time.
    EXPECT_EQ(Snmp_RunOnAgent([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }, 20), 1u);
}

// The agent listens on the address of its settings alone: the same port on
// another loopback address is free.
TEST_F(SnmpAgent, ListensOnTheAddressOfItsSettingsAlone)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in other{};
    other.sin_family = AF_INET;
    other.sin_addr.s_addr = htonl(0x7F000002);  // 127.0.0.2
    other.sin_port = htons(port_);
    // Had the agent bound the wildcard address, this bind to the same port would fail with the
    // address in use.
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr *>(&other), sizeof other), 0) << std::strerror(errno);
    close(fd);
    EXPECT_EQ(Get({Oid({8, 1, 1, 1, 1, 1})}).vbs.size(), 1u) << "while 127.0.0.1 answers";
}

// A second agent thread while one runs says so and leaves the first alone.
TEST_F(SnmpAgent, ASecondAgentThreadEndsAtOnce)
{
    // Called directly, the server function would hold the test's thread for as long as it served.
    // Returning at all shows that it gave up.
    EXPECT_EQ(Snmpd_Server(nullptr), nullptr);
    EXPECT_EQ(Count("ERROR", "WEB", "SNMP agent already started"), 1);
    EXPECT_TRUE(Snmp_IsAgentRunning());
    EXPECT_EQ(Get({Oid({8, 1, 1, 1, 1, 1})}).vbs.size(), 1u) << "the first still answers";
}

// A DVB-S2 card of the CI01 variant, port 0 not locked: every column of the
// base information table answers, and the row keeps what it answered.
class SnmpAgentS2 : public webtest::TunerCard {
protected:
    // Set once StartAgent has succeeded in giving a port; 0 tells TearDown that no thread needs
    // stopping.
    u16 port_ = 0;
    pthread_t thread_{};

    void SetUp() override
    {
        TunerCard::SetUp();
        ASSERT_NO_FATAL_FAILURE(Card(1, 0, 6, "", "JN-DVBS2CI-01"));
        ASSERT_NO_FATAL_FAILURE(Counts(2, 4, 0));
        ChipDouble::Get().Install();
        ASSERT_TRUE(testsnmp::StartAgent(&thread_, &port_));
    }
    void TearDown() override
    {
        if (port_ != 0) testsnmp::StopAgent(thread_);
        port_ = 0;
        ChipDouble::Get().Uninstall();
        TunerCard::TearDown();
    }
};

TEST_F(SnmpAgentS2, EveryColumnOfAnUnlockedPortIsKeptInTheRowsCache)
{
    std::vector<Vb> vbs;
    // Asks for everything from column 2 to the last one in a single request. On this card none of
    // them may end it with an error, unlike columns 7, 11 and 16 of a cable card.
    for (oid c = 2; c <= BASEINFO_LAST_COLUMN; ++c) vbs.push_back({Oid({8, 1, 1, 1, c, 1}), ASN_NULL, 0, ""});
    const Reply r = testsnmp::Ask(testsnmp::Peer(port_), SNMP_MSG_GET, vbs, "public");
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, SNMP_ERR_NOERROR);
    ASSERT_EQ(r.vbs.size(), vbs.size());
    // The request began at column 2, so column c is at position c - 2; column 9, for example, is
    // varbind 7.
    const auto at = [&r](oid column) { return r.vbs[column - 2]; };
    // Not locked: the fixed figures of an unlocked satellite port.
    EXPECT_EQ(at(3).integer, 0);
    EXPECT_EQ(at(9).text, "1/2");
    EXPECT_EQ(at(10).text, "none");
    EXPECT_EQ(at(11).integer, 2);
    EXPECT_EQ(at(12).integer, 2);
    // Copied on the agent thread after the answer, so it holds what the request just left in the
    // cache.
    baseInfoTable_entry row{};
    ASSERT_EQ(Snmp_RunOnAgent([&row] {
                  for (const baseInfoTable_entry *e = baseInfoTable_head; e != nullptr; e = e->next)
                      if (e->index == 1) row = *e;
              }),
              0u);
    EXPECT_EQ(std::string(row.summary, row.summary_len), at(2).text);
    EXPECT_EQ(std::string(row.totalText, row.totalText_len), at(4).text);
    EXPECT_EQ(std::string(row.effectiveText, row.effectiveText_len), at(5).text);
    EXPECT_EQ(std::string(row.fecText, row.fecText_len), "1/2");
    EXPECT_EQ(std::string(row.modulationText, row.modulationText_len), "none");
    EXPECT_EQ(row.isiLock, 2);
    EXPECT_EQ(row.streamStatus, 2);
    // Pairs each integer column with the cache field it must match. Checking the type first keeps
    // a column without a value from passing just because both sides are 0.
    const struct {
        oid column;
        long cached;
    } integers[] = {{3, row.lock},         {6, row.rfLevel},           {8, row.linkMargin},
                    {13, row.per},          {14, row.totalBitrate},     {15, row.effectiveBitrate},
                    {17, row.fecCode},      {18, row.modulationCode}};
    for (const auto &c : integers) {
        EXPECT_EQ(at(c.column).type, ASN_INTEGER) << c.column;
        EXPECT_EQ(c.cached, at(c.column).integer) << c.column;
    }
    // No C/N read on an unlocked port: neither C/N column has a value, nor a cache.
    EXPECT_NE(at(7).type, ASN_OCTET_STR);
    EXPECT_NE(at(16).type, ASN_INTEGER);
    EXPECT_EQ(row.cnText_len, 0u);
}

// A DVB-C card with an RF attenuator, port 0 locked at -60 dBm behind 20 dB
// of attenuation at 850 MHz: both levels move by the attenuation less 15, the
// level column alone by the port's compensation too.
class SnmpAgentAttenuator : public webtest::TunerCard {
protected:
    u16 port_ = 0;
    pthread_t thread_{};

    void SetUp() override
    {
        TunerCard::SetUp();
        ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6, "", "", R"(, "eeprom": "00 01 02 03")"));
        ASSERT_NO_FATAL_FAILURE(Counts(4, 4, 0));
        webtest::FreshLiveStore();
        ChipDouble::Get().Install();
        // Static, because the tuner code is handed a pointer to this table and uses it after SetUp
        // has returned. It reports 850 MHz for every port, which fixes the correction the test
        // works with.
        static constexpr TunerRfChipOps_st kAt850 = [] {
            TunerRfChipOps_st ops{};
            ops.GetLockParamFrequency = [](u8, u32 *khz) -> u32 {
                *khz = 850000;
                return 0;
            };
            return ops;
        }();
        Tuner_SetRfChipOps(&kAt850);
        // The chip operations are in place before this lock, so that the poll and the later
        // requests see the same 850 MHz.
        ASSERT_NO_FATAL_FAILURE(testsnmp::LockCablePortZero());
        ASSERT_EQ(PIN_SetAttenuator(20), 0u);
        ASSERT_TRUE(testsnmp::StartAgent(&thread_, &port_));
    }
    void TearDown() override
    {
        if (port_ != 0) testsnmp::StopAgent(thread_);
        port_ = 0;
        ChipDouble::Get().Uninstall();
        // The operations, the level state and the pin state outlive the fixture, so they are put
        // back here; otherwise the next test would inherit the 850 MHz and the 20 dB.
        Tuner_SetRfChipOps(nullptr);
        Tuner_ResetRfLevelState();
        PIN_ResetState();
        TunerCard::TearDown();
    }
};

TEST_F(SnmpAgentAttenuator, BothLevelsMoveByTheAttenuationAndTheColumnByTheCompensation)
{
    // The checks up to the compensation confirm the ground for the expected figures. If one of
    // them fails, the setup is at fault and not the SNMP answer.
    ASSERT_EQ(Web_IsSupportAttenuator(), 1u);
    ASSERT_EQ(GetAttenuatorLevel(), 20u);
    s32 compensation = 0;
    ASSERT_EQ(Web_GetLevelCompensation(0, &compensation), 0u);
    ASSERT_EQ(compensation, 2) << "the cable correction at 850 MHz";
    const Reply r = testsnmp::Ask(testsnmp::Peer(port_), SNMP_MSG_GET,
                                  {{Oid({8, 1, 1, 1, 6, 1}), ASN_NULL, 0, ""}, {Oid({8, 1, 1, 1, 2, 1}), ASN_NULL, 0, ""}},
                                  "public");
    ASSERT_EQ(r.vbs.size(), 2u);
    // -60 + (20 - 15) + 2 = -53 dBm: 56.25, shown 56; the summary without the 2: 54.25, shown 54.
    EXPECT_EQ(r.vbs[0].integer, 56);
    EXPECT_TRUE(r.vbs[1].text.ends_with(" | rflevel:54 dBuV")) << r.vbs[1].text;
}

// A DVB-C card without a running agent: the tests start one themselves, or
// read the agent's settings file alone.
class SnmpCardWithoutAgent : public webtest::TunerCard {
protected:
    void SetUp() override
    {
        TunerCard::SetUp();
        ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
        // An output stream does not create folders, and Write does not check for errors, so
        // without this the settings would be lost silently.
        std::filesystem::create_directories(Path_Resolve(SNMP_CONFIG_DIR));
    }
    // Opening the stream empties the file first, so nothing of an earlier case stays behind a
    // shorter text.
    static void Write(const std::string &text) { std::ofstream(Path_Resolve(SNMP_AGENT_SETTINGS_FILE)) << text; }
};

struct Expected {
    std::string address;
    u16 port;
    u32 enterprise;
    std::string community;
    u16 trapPort;
    std::string interface;
};

// Compares field by field without stopping at the first difference; why carries the JSON of the
// case into the message, as the callers loop over many.
void ExpectSettings(const SnmpAgentSettings &s, const Expected &e, const std::string &why)
{
    EXPECT_EQ(s.address, e.address) << why;
    EXPECT_EQ(s.port, e.port) << why;
    EXPECT_EQ(s.enterprise, e.enterprise) << why;
    EXPECT_EQ(s.trapCommunity, e.community) << why;
    EXPECT_EQ(s.trapPort, e.trapPort) << why;
    EXPECT_EQ(s.trapInterface, e.interface) << why;
}

// The simulated card's defaults: port 161, enterprise 32473, every address,
// community "vordex", traps to port 1162 from "lo".
const Expected kDefaults = {"", 161, 32473, "vordex", 1162, "lo"};

// The agent writes the library's client file when there is none (no system
// MIB loaded), keeps one that is there, and makes its persistent folder.
TEST_F(SnmpCardWithoutAgent, TheLibrarysFileIsWrittenWhenMissingAndKeptWhenThere)
{
    const std::string conf = Path_Resolve(SNMP_CONFIG_DIR) + "/snmp.conf";
    // Opens the file anew at each call, so it shows what is on disk after the agent has run.
    const auto text = [&conf] {
        std::ifstream in(conf);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // The round without a file comes first. The second round then replaces the file the agent has
    // written with one that has a comment line, which makes keeping it distinguishable from
    // writing it again.
    for (const bool there : {false, true}) {
        SCOPED_TRACE(there);
        if (there) std::ofstream(conf) << "# the operator's\nmibs :\n";
        else std::filesystem::remove(conf);
        pthread_t thread{};
        u16 port = 0;
        ASSERT_TRUE(testsnmp::StartAgent(&thread, &port));
        // The agent is stopped before the file is read, so it can no longer change it.
        testsnmp::StopAgent(thread);
        EXPECT_EQ(text(), there ? "# the operator's\nmibs :\n" : "mibs :\n");
        EXPECT_TRUE(std::filesystem::is_directory(Path_Resolve(SNMP_PERSISTENT_DIR)));
    }
}

// A card whose record has no input channel: its per-channel tables have no
// row, while the card's other objects answer.
TEST_F(SnmpCardWithoutAgent, NoInputChannelsLeaveThePerChannelTablesEmpty)
{
    // The second count is the number of input channels, here 0.
    ASSERT_NO_FATAL_FAILURE(Counts(4, 0, 0));
    pthread_t thread{};
    u16 port = 0;
    ASSERT_TRUE(testsnmp::StartAgent(&thread, &port));
    // Stops the agent from its destructor, so that a fatal assertion further down, which returns
    // early, does not leave the thread running into the next test.
    struct Stop {
        pthread_t thread;
        ~Stop() { testsnmp::StopAgent(thread); }
    } stop{thread};
    Reply last;
    EXPECT_TRUE(testsnmp::Walk(testsnmp::Peer(port), Oid({8, 1}), "public", &last).empty()) << "base information";
    EXPECT_TRUE(testsnmp::Walk(testsnmp::Peer(port), Oid({8, 3}), "public", &last).empty()) << "DVB-C settings";
    // The closing 0 is the instance of a scalar, which exists whether or not there are channels.
    const Reply r = testsnmp::Ask(testsnmp::Peer(port), SNMP_MSG_GET, {{Oid({8, 10, 1, 0}), ASN_NULL, 0, ""}}, "public");
    ASSERT_EQ(r.vbs.size(), 1u);
    EXPECT_EQ(r.vbs[0].type, ASN_INTEGER) << "the reboot scalar";
}

// An agent whose address is taken says so and ends; the next start listens.
TEST_F(SnmpCardWithoutAgent, AnAgentWhoseAddressIsTakenSaysSoAndEnds)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, so the system picks a free one; getsockname then tells which. The
    // socket stays open to keep that port taken while the agent tries it.
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr *>(&own), sizeof own), 0);
    socklen_t length = sizeof own;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&own), &length), 0);
    const u16 taken = ntohs(own.sin_port);
    std::ofstream(Path_Resolve(SNMP_AGENT_SETTINGS_FILE))
        << "{\"address\": \"127.0.0.1\", \"port\": " << taken << ", \"enterprise\": 32473}\n";
    std::ofstream(Path_Resolve(SNMP_CONFIG_DIR) + "/snmpd.conf") << testsnmp::kReadWriteConf;
    pthread_t thread{};
    // The server function is started as a thread of its own and joined, as this agent is expected
    // to end by itself. The join returns only after that, so the state and log below are final.
    ASSERT_EQ(pthread_create(&thread, nullptr, Snmpd_Server, nullptr), 0);
    pthread_join(thread, nullptr);
    // Closed after the join, so the agent had no chance to get the port.
    close(fd);
    EXPECT_FALSE(Snmp_IsAgentRunning());
    EXPECT_EQ(Count("ERROR", "WEB", "SNMP agent cannot listen on udp:127.0.0.1:" + std::to_string(taken)), 1);
    u16 port = 0;
    ASSERT_TRUE(testsnmp::StartAgent(&thread, &port));
    const Reply r = testsnmp::Ask(testsnmp::Peer(port), SNMP_MSG_GET, {{Oid({8, 10, 1, 0}), ASN_NULL, 0, ""}}, "public");
    // Stopped before the fatal assertion, which could otherwise return with the agent still
    // running.
    testsnmp::StopAgent(thread);
    ASSERT_EQ(r.vbs.size(), 1u);
    EXPECT_EQ(r.vbs[0].type, ASN_INTEGER);
}

// Without a running agent no job is queued: the caller hears so at once.
TEST_F(SnmpCardWithoutAgent, WithoutAnAgentNoJobIsTaken)
{
    // Makes sure that no agent of an earlier test is left, or the refusals below would prove
    // nothing.
    ASSERT_FALSE(Snmp_IsAgentRunning());
    bool ran = false;
    EXPECT_EQ(Snmp_RunOnAgent([&ran] { ran = true; }), 1u);
    // Capturing a local by reference suits this post only because the job is refused and never
    // kept.
    EXPECT_EQ(Snmp_PostToAgent([&ran] { ran = true; }), 1u);
    EXPECT_FALSE(ran);
}

// The settings file: each key on both sides of its limits. One key refused
// refuses the whole file; the defaults stay.
TEST_F(SnmpCardWithoutAgent, EachKeyIsKeptUpToItsLimitsAndRefusedPastThem)
{
    // One text at the limit and one just past it for each: 255 and 256 characters for the
    // community, 15 and 16 for the interface name.
    const std::string c255(255, 'c'), c256(256, 'c');
    const std::string if15(15, 'i'), if16(16, 'i');
    const struct {
        std::string json;
        Expected kept;
    } kept[] = {
        {"{}", kDefaults},
        {"{\"port\": 1}", {"", 1, 32473, "vordex", 1162, "lo"}},
        {"{\"port\": 65535}", {"", 65535, 32473, "vordex", 1162, "lo"}},
        {"{\"enterprise\": 1}", {"", 161, 1, "vordex", 1162, "lo"}},
        {"{\"enterprise\": 4294967295}", {"", 161, 4294967295u, "vordex", 1162, "lo"}},
        {"{\"address\": \"\"}", kDefaults},
        {"{\"address\": \"127.0.0.2\"}", {"127.0.0.2", 161, 32473, "vordex", 1162, "lo"}},
        {"{\"trap_port\": 1}", {"", 161, 32473, "vordex", 1, "lo"}},
        {"{\"trap_port\": 65535}", {"", 161, 32473, "vordex", 65535, "lo"}},
        {"{\"trap_community\": \"c\"}", {"", 161, 32473, "c", 1162, "lo"}},
        {"{\"trap_community\": \"" + c255 + "\"}", {"", 161, 32473, c255, 1162, "lo"}},
        {"{\"trap_interface\": \"i\"}", {"", 161, 32473, "vordex", 1162, "i"}},
        {"{\"trap_interface\": \"" + if15 + "\"}", {"", 161, 32473, "vordex", 1162, if15}},
        {"{\"address\": \"127.0.0.9\", \"port\": 1161, \"enterprise\": 9, \"trap_port\": 162, "
         "\"trap_community\": \"ops\", \"trap_interface\": \"eth1\"}",
         {"127.0.0.9", 1161, 9, "ops", 162, "eth1"}},
    };
    for (const auto &c : kept) {
        Write(c.json);
        // Zeroed anew for each case, so the defaults that are compared must come from
        // Snmp_ReadAgentSettings and not from the structure or the case before.
        SnmpAgentSettings s{};
        EXPECT_EQ(Snmp_ReadAgentSettings(&s), 0u) << c.json;
        ExpectSettings(s, c.kept, c.json);
    }
    const std::string refused[] = {
        "{\"port\": 0}",
        "{\"port\": 65536}",
        "{\"port\": \"161\"}",
        "{\"enterprise\": 0}",
        "{\"enterprise\": 4294967296}",
        "{\"enterprise\": \"32473\"}",
        "{\"address\": \"127.0.0.256\"}",
        "{\"address\": \"localhost\"}",
        "{\"address\": 2130706433}",
        "{\"trap_port\": 0}",
        "{\"trap_port\": 65536}",
        "{\"trap_port\": \"162\"}",
        "{\"trap_community\": \"\"}",
        "{\"trap_community\": \"" + c256 + "\"}",
        "{\"trap_community\": 7}",
        "{\"trap_interface\": \"\"}",
        "{\"trap_interface\": \"" + if16 + "\"}",
        "{\"trap_interface\": 5}",
        // A good key beside a refused one is not taken either.
        "{\"port\": 1161, \"trap_port\": 0}",
        "{\"enterprise\": 9, \"address\": \"1.2.3\"}",
        // No JSON object at all.
        "[1]",
        "{\"port\": ",
        "",
    };
    for (const std::string &text : refused) {
        Write(text);
        SnmpAgentSettings s{};
        EXPECT_EQ(Snmp_ReadAgentSettings(&s), 1u) << text;
        // A refusal still fills in the settings: the caller gets the complete defaults beside the
        // 1, even where one key of the file was good.
        ExpectSettings(s, kDefaults, text);
    }
    // The loop ended with an empty file, which is refused with 1. A missing file gives the same
    // defaults but answers 0, so the two cases must be kept apart.
    std::filesystem::remove(Path_Resolve(SNMP_AGENT_SETTINGS_FILE));
    SnmpAgentSettings s{};
    EXPECT_EQ(Snmp_ReadAgentSettings(&s), 0u) << "no file: the defaults";
    ExpectSettings(s, kDefaults, "no file");
}

}  // namespace

// BISS keys, TS-over-IP outputs and the scalars through the whole agent on
// its thread, asked over UDP on 127.0.0.1: every set judged whole before
// anything is applied, the copies applied once per PDU.
#include "snmp/snmp_output.h"

#include "board/resource.h"
#include "chassis/frame_listener.h"
#include "chassis/ipclient.h"
#include "common/journal.h"
#include "common/snmp_agent_fixture.h"
#include "core/cmd.h"
#include "core/timer.h"
#include "descramble/biss.h"
#include "descramble/ci_bitrate.h"
#include "peer/ipservices.h"
#include "routing/eitlink.h"
#include "routing/inlut.h"
#include "routing/muxlut.h"
#include "routing/tsip.h"
#include "routing/tsip_params.h"
#include "scan/bitrate.h"
#include "scan/scanreq.h"
#include "sim/feeds.h"
#include "sim/sim_fpga_test_api.h"
#include "snmp/snmp_agent.h"
#include "tsmodel/store.h"
#include "web/input_model.h"
#include "web/output_model.h"
#include "web/tuner_card.h"
#include "web/web_ci.h"
#include "web/web_tsip.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsnmp::Oid;
using testsnmp::Reply;
using testsnmp::Vb;

// 8.2.1 is bissSettingTable, the next 1 its entry, then column and row. Rows count from 1 while
// the key table counts from 0, so row 3 is entry 2.
std::vector<oid> Biss(oid column, oid row) { return Oid({8, 2, 1, 1, column, row}); }
std::vector<oid> Status(oid row) { return Oid({8, 4, 1, 1, 2, row}); }
std::vector<oid> Out(oid column, oid row) { return Oid({8, 4, 2, 1, column, row}); }
// A scalar is asked for by its single instance, 0: Scalar(5, 2) is autoreset1 as 8.5.2.0.
std::vector<oid> Scalar(oid group, oid item) { return Oid({8, group, item, 0}); }

// A Vb carries its value either as an integer or as text; the type says which, and the other field
// stays empty.
Vb Int(const std::vector<oid> &name, long value) { return {name, ASN_INTEGER, value, ""}; }
Vb Text(const std::vector<oid> &name, const std::string &text) { return {name, ASN_OCTET_STR, 0, text}; }
Vb Ip(const std::vector<oid> &name, u8 a, u8 b, u8 c, u8 d)
{
    return {name, ASN_IPADDRESS, 0, std::string{char(a), char(b), char(c), char(d)}};
}

// The editing copy of the TS-over-IP block, read under its lock.
std::unique_ptr<TsipOutputParams> Copy()
{
    auto p = std::make_unique<TsipOutputParams>();
    web_GetTsipOutputParams(p.get());
    return p;
}

// The block the outputs run from, as opposed to the editing copy. It is copied whole under the
// block lock, so the fields compared later belong together.
std::unique_ptr<TsipOutputParams> Live()
{
    auto p = std::make_unique<TsipOutputParams>();
    std::lock_guard<std::recursive_mutex> hold(TSIP_GetBlockLock());
    *p = *Parameter_GetTsipParamsHandle();
    return p;
}

// A snapshot of the live key table, compared by the tests with an earlier snapshot to prove that a
// refused set changed nothing.
std::vector<BissKeyEntry> Working()
{
    std::vector<BissKeyEntry> table;
    for (u32 n = 0; n < BISS_KEY_ENTRIES; ++n) table.push_back(*getBissParamHandle(static_cast<u8>(n)));
    return table;
}

// Counts the writes to register 611 recorded since the mark. Applying the table once shows as one
// write per entry, and a refused set as none.
size_t KeyWrites(u64 mark)
{
    const auto writes = SimFpga_WritesSince(mark);
    return static_cast<size_t>(std::count_if(writes.begin(), writes.end(), [](const SimFpgaWrite_st &w) {
        return w.reg == 611;
    }));
}

// Installed as the sleep recorder so that code which waits returns at once.
void NoSleep(u64) {}

// boardValue 1 with the CI01 name: BISS, the satellite table and both IP output tables.
class SnmpOutputCard : public webtest::TunerCard {
protected:
    // Port 0 means that no agent is running. TearDown sets it back to 0, so each test starts an
    // agent of its own.
    static inline u16 port_ = 0;
    static inline pthread_t thread_{};

    // Virtual so that a derived fixture can choose another card. SetUp calls it before the agent
    // starts, because the tables on offer depend on the card type.
    virtual void MakeCard() { ASSERT_NO_FATAL_FAILURE(Card(1, 0, 6, "", "JN-DVBS2CI-01")); }

    void SetUp() override
    {
        TunerCard::SetUp();
        ASSERT_NO_FATAL_FAILURE(MakeCard());
        webtest::FreshLiveStore();
        {
            // The editing entries are blanked first and then handed over in one call, all under
            // the copy's lock.
            std::lock_guard<std::recursive_mutex> hold(Web_BissCopyLock());
            for (u32 n = 0; n < BISS_KEY_ENTRIES; ++n) *getWebBissParamHandle(static_cast<u8>(n)) = {};
            qx_bissSetBissKey();
        }
        {
            // The edit lock is taken before the block lock, and both are held while the two blocks
            // are cleared, so the copy and the live block start out equal.
            auto edit = web_LockTsipEdit();
            std::lock_guard<std::recursive_mutex> hold(TSIP_GetBlockLock());
            *Parameter_GetTsipParamsHandle_Web() = {};
            *Parameter_GetTsipParamsHandle() = {};
        }
        if (port_ == 0) {
            // An assertion here ends SetUp and the test body is not run; TearDown still is, which
            // is why it looks at the port before stopping the agent.
            ASSERT_TRUE(testsnmp::StartAgent(&thread_, &port_));
        }
        ASSERT_TRUE(Snmp_IsAgentRunning());
        // Comes last, so that messages logged while the card was being set up do not enter the
        // counts the tests make.
        Clear();
    }
    void TearDown() override
    {
        // The agent's thread is stopped before the base class takes down the card that its
        // handlers read.
        if (port_ != 0) testsnmp::StopAgent(thread_);
        port_ = 0;
        TunerCard::TearDown();
    }

    static Reply Ask(int command, const std::vector<Vb> &vbs, const char *community = "public")
    {
        return testsnmp::Ask(testsnmp::Peer(port_), command, vbs, community);
    }
    // Sets go out with the community "private", while Ask uses "public" by default for reading.
    static Reply Set(const std::vector<Vb> &vbs) { return Ask(SNMP_MSG_SET, vbs, "private"); }
    static Reply Get(const std::vector<std::vector<oid>> &names)
    {
        std::vector<Vb> vbs;
        // A request for a value carries a null in the value's place.
        for (const auto &n : names) vbs.push_back({n, ASN_NULL, 0, ""});
        return Ask(SNMP_MSG_GET, vbs);
    }
    static Vb GetOne(const std::vector<oid> &name)
    {
        const Reply r = Get({name});
        // The function returns a value, so it can use EXPECT but not ASSERT. Without an answer the
        // caller gets an empty Vb and its own comparison fails too.
        EXPECT_TRUE(r.answered);
        EXPECT_EQ(r.vbs.size(), 1u);
        return r.vbs.empty() ? Vb{} : r.vbs[0];
    }
    static std::vector<Vb> WalkOf(const std::vector<oid> &root)
    {
        Reply last;
        return testsnmp::Walk(testsnmp::Peer(port_), root, "public", &last);
    }
    // Counts applies by their log message, which has to match the logged text letter for letter.
    int Applies() { return Count("INFO", "TSP", "######## Modfied the tsip output parameters"); }
};

using SnmpOutput = SnmpOutputCard;

TEST_F(SnmpOutput, ModeAndSessionWordInOnePduAreStoredAndAppliedOnce)
{
    // The mark is taken before the set, so only register writes made from here on are counted.
    const u64 mark = SimFpga_JournalMark();
    // The session word before its mode: judged by the mode the PDU sets.
    Reply r = Set({Text(Biss(3, 3), "A1b2C3d4E5f6"), Int(Biss(2, 3), 1)});
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, SNMP_ERR_NOERROR);
    EXPECT_EQ(KeyWrites(mark), BISS_KEY_ENTRIES) << "the key table is applied once";
    // Row 3 of the table is entry 2 of the array.
    const BissKeyEntry e = *getBissParamHandle(2);
    EXPECT_EQ(e.u8Mode, BISS_MODE_1);
    const u8 word[6] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
    EXPECT_EQ(std::memcmp(e.au8SessionWord, word, sizeof word), 0);
    r = Get({Biss(2, 3), Biss(3, 3), Biss(4, 3), Biss(5, 3)});
    ASSERT_EQ(r.vbs.size(), 4u);
    EXPECT_EQ(r.vbs[0].integer, 1);
    // The key was sent in mixed case and comes back in lower case, because it is stored as bytes
    // and written out anew.
    EXPECT_EQ(r.vbs[1].text, "a1b2c3d4e5f6");
    // Two hex digits stand for each byte: 16 zeros are the unset 8-byte encrypted word, and 14 the
    // 7-byte identifier.
    EXPECT_EQ(r.vbs[2].text, std::string(16, '0'));
    EXPECT_EQ(r.vbs[3].text, std::string(14, '0'));

    // A later set of the stored BISS-1 entry alone is judged by the stored mode.
    r = Set({Text(Biss(3, 3), "001122334455")});
    EXPECT_EQ(r.status, SNMP_ERR_NOERROR);
    // No mode came with this PDU, so acceptance shows that the stored mode 1 was used; 0x55 is the
    // last of the six bytes sent.
    EXPECT_EQ(getBissParamHandle(2)->au8SessionWord[5], 0x55);
    // So is an entry the web made BISS-1 that the agent never read.
    {
        // The block ends before the next set, so this thread does not hold the copy's lock while
        // it waits for the agent's answer.
        std::lock_guard<std::recursive_mutex> hold(Web_BissCopyLock());
        getWebBissParamHandle(8)->u8Mode = BISS_MODE_1;
        web_setBisskey();
    }
    EXPECT_EQ(Set({Text(Biss(3, 9), "0000000000ab")}).status, SNMP_ERR_NOERROR);
    EXPECT_EQ(getBissParamHandle(8)->au8SessionWord[5], 0xAB);
}

TEST_F(SnmpOutput, BissKeysThatCannotBeStoredAnswerGenErr)
{
    // A directory in the place of the key file makes writing it fail whatever rights the test runs
    // with, which removing write permission would not do for root.
    const std::filesystem::path keys = Path_Resolve(BISS_CONFIG_FILE);
    std::filesystem::remove(keys);
    std::filesystem::create_directories(keys);
    const Reply r = Set({Int(Biss(2, 7), 1), Text(Biss(3, 7), "00112233aabb")});
    // Removed before the first assertion, so that a failure below does not leave the directory in
    // the way of other tests.
    std::filesystem::remove(keys);
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, SNMP_ERR_GENERR);
    EXPECT_EQ(Count("ERROR", "WEB", "qx_bissSetBissKey error"), 1);
    // Refused: neither the live table nor the copy kept the entry.
    EXPECT_EQ(getBissParamHandle(6)->u8Mode, BISS_MODE_OFF);
    // The copy must be restored as well: were it to keep mode 1, a later store of the copy would
    // bring the refused entry to life.
    EXPECT_EQ(getWebBissParamHandle(6)->u8Mode, BISS_MODE_OFF);
    // Stored again once the file can be written.
    EXPECT_EQ(Set({Int(Biss(2, 7), 1), Text(Biss(3, 7), "00112233aabc")}).status, SNMP_ERR_NOERROR);
    EXPECT_EQ(getBissParamHandle(6)->u8Mode, BISS_MODE_1);
    EXPECT_TRUE(std::filesystem::is_regular_file(keys));
}

// The rows keep what they last answered or took; when the keys of a PDU
// cannot be stored, the BISS and IP output rows of that PDU take their values
// back, while what was applied stays.
TEST_F(SnmpOutput, RowCachesTakeTheirValuesBackWhenTheKeysCannotBeStored)
{
    // Plain copies of the row fields, so that the test can look at them after the agent's thread
    // has moved on.
    struct Cached {
        long mode, oldMode;
        std::string session;
        size_t oldSessionLength;
        long destPort, enable;
    };
    // The rows belong to the agent's thread, so they are read there. The lambda writes to c by
    // reference and the result is used right after the call, so this relies on the call returning
    // after the function has run.
    const auto cached = [] {
        Cached c{};
        EXPECT_EQ(Snmp_RunOnAgent([&c] {
                      for (const bissSettingTable_entry *r = bissSettingTable_head; r != nullptr; r = r->next) {
                          if (r->index != 7) continue;
                          c.mode = r->mode;
                          c.oldMode = r->old_mode;
                          // The length comes from the row, so the text is taken without counting
                          // on a terminating zero.
                          c.session.assign(r->sessionWord, r->sessionWord_len);
                          c.oldSessionLength = r->old_sessionWord_len;
                      }
                      for (const ipOutputSettingsTable_entry *r = ipOutputSettingsTable_head; r != nullptr;
                           r = r->next) {
                          if (r->index != 3) continue;
                          c.destPort = r->destPort;
                          c.enable = r->enable;
                      }
                  }),
                  0u);
        return c;
    };
    // This get fills the rows with known values, against which the values taken back are compared
    // later.
    const Reply before = Get({Biss(2, 7), Biss(3, 7), Out(5, 3), Out(2, 3)});
    ASSERT_EQ(before.vbs.size(), 4u);
    Cached c = cached();
    EXPECT_EQ(c.mode, 0);
    EXPECT_EQ(c.session, "000000000000") << "a get leaves what it answered";

    const std::filesystem::path keys = Path_Resolve(BISS_CONFIG_FILE);
    std::filesystem::remove(keys);
    std::filesystem::create_directories(keys);
    // The PDU mixes both tables, with the keys that cannot be stored next to output values that
    // can be applied.
    const Reply r = Set({Int(Biss(2, 7), 1), Text(Biss(3, 7), "00112233aabb"), Int(Out(5, 3), 4321),
                         Int(Out(2, 3), 1)});
    std::filesystem::remove(keys);
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, SNMP_ERR_GENERR);
    c = cached();
    EXPECT_EQ(c.mode, 0) << "taken back";
    EXPECT_EQ(c.oldMode, 0);
    EXPECT_EQ(c.session, "000000000000") << "taken back";
    EXPECT_EQ(c.oldSessionLength, 0u);
    EXPECT_EQ(c.destPort, 0) << "taken back";
    EXPECT_EQ(c.enable, 0) << "taken back";
    // Row and block part ways here: the cached port of row 3 is back at 0, while the editing copy
    // keeps 4321 at index 2.
    EXPECT_EQ(Copy()->dport[2], 4321) << "applied before the failure, not taken back";

    ASSERT_EQ(Set({Int(Biss(2, 7), 1), Text(Biss(3, 7), "00112233aabc")}).status, SNMP_ERR_NOERROR);
    c = cached();
    EXPECT_EQ(c.mode, 1);
    // The old fields hold the value from before the set: the mode went from 0 to 1, so old_mode is
    // 0.
    EXPECT_EQ(c.oldMode, 0);
    EXPECT_EQ(c.session, "00112233aabc");
}

// Modes 0 and 2, the ends of the mode's range, are kept; each set says on
// the console which entry (counted from 0) took its mode.
TEST_F(SnmpOutput, BissModeEndsAreKept)
{
    // Mode 2 goes first so that the set to 0 is a real change and not a repeat of the initial
    // state.
    for (const long mode : {2L, 0L}) {
        testing::internal::CaptureStdout();
        const Reply r = Set({Int(Biss(2, 64), mode)});
        // The agent is a thread of this process, so its console output is captured too. The
        // capture ends before the assertion, which would otherwise leave stdout redirected.
        const std::string console = testing::internal::GetCapturedStdout();
        ASSERT_EQ(r.status, SNMP_ERR_NOERROR) << mode;
        EXPECT_NE(console.find("====biss_mode index=63======\n"), std::string::npos) << console;
        EXPECT_EQ(getBissParamHandle(63)->u8Mode, mode);
        EXPECT_EQ(GetOne(Biss(2, 64)).integer, mode);
    }
}

// Row 5 is entry 4. The 16 digits give bytes 0x01 to 0xEF and the 14 digits end in 0x32; on
// reading, a BISS-E entry answers twelve zeros for the session word.
TEST_F(SnmpOutput, BissEEntryShowsItsWordsAndHidesTheSessionWord)
{
    ASSERT_EQ(Set({Int(Biss(2, 5), 2), Text(Biss(4, 5), "0123456789ABCDEF"), Text(Biss(5, 5), "fedcba98765432")})
                  .status,
              SNMP_ERR_NOERROR);
    const BissKeyEntry e = *getBissParamHandle(4);
    EXPECT_EQ(e.u8Mode, BISS_MODE_E);
    EXPECT_EQ(e.au8EncryptedWord[0], 0x01);
    EXPECT_EQ(e.au8EncryptedWord[7], 0xEF);
    EXPECT_EQ(e.au8InjectedId[6], 0x32);
    const Reply r = Get({Biss(3, 5), Biss(4, 5), Biss(5, 5)});
    ASSERT_EQ(r.vbs.size(), 3u);
    EXPECT_EQ(r.vbs[0].text, std::string(12, '0'));
    EXPECT_EQ(r.vbs[1].text, "0123456789abcdef");
    EXPECT_EQ(r.vbs[2].text, "fedcba98765432");
}

TEST_F(SnmpOutput, BissRefusalsAnswerWrongValueAndApplyNothing)
{
    // Entry 5 stored as BISS-E, entry 6 off.
    ASSERT_EQ(Set({Int(Biss(2, 5), 2)}).status, SNMP_ERR_NOERROR);
    // The index counts varbinds from 1. In the case with mode 1 and an encrypted word it is 2: the
    // mode itself is good, but it makes the entry BISS-1, which takes no encrypted word.
    const struct {
        const char *what;
        std::vector<Vb> vbs;
        long index;  // of the refused varbind
    } cases[] = {
        {"session word on an entry that is off", {Text(Biss(3, 6), "a1b2c3d4e5f6")}, 1},
        {"session word on a BISS-E entry", {Text(Biss(3, 5), "a1b2c3d4e5f6")}, 1},
        {"mode 3", {Int(Biss(2, 6), 3)}, 1},
        {"mode -1", {Int(Biss(2, 6), -1)}, 1},
        {"short encrypted word", {Text(Biss(4, 5), "0123456789abcde")}, 1},
        {"short identifier", {Text(Biss(5, 5), "0123456789abc")}, 1},
        {"no hex digit", {Text(Biss(4, 5), "0123456789abcdeg")}, 1},
        {"mode 1 set with an encrypted word",
         {Int(Biss(2, 5), 1), Text(Biss(4, 5), "0123456789abcdef")}, 2},
        {"good mode, then a refused word", {Int(Biss(2, 6), 1), Text(Biss(3, 6), "a1b2c3d4e5")}, 2},
    };
    // Taken once, after entry 5 was stored. It serves for all the cases, since none of them may
    // change anything.
    const std::vector<BissKeyEntry> before = Working();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const u64 mark = SimFpga_JournalMark();
        const Reply r = Set(c.vbs);
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(r.status, SNMP_ERR_WRONGVALUE);
        EXPECT_EQ(r.index, c.index);
        EXPECT_EQ(KeyWrites(mark), 0u);
        const std::vector<BissKeyEntry> after = Working();
        EXPECT_EQ(std::memcmp(after.data(), before.data(), before.size() * sizeof(BissKeyEntry)), 0);
        // The editing copy is compared too, as a refused value left there would go live with the
        // next apply. The lock is released at the end of each round, before the next set is sent.
        std::lock_guard<std::recursive_mutex> hold(Web_BissCopyLock());
        for (u32 n = 0; n < BISS_KEY_ENTRIES; ++n)
            EXPECT_EQ(std::memcmp(getWebBissParamHandle(static_cast<u8>(n)), &before[n], sizeof(BissKeyEntry)), 0)
                << "copy entry " << n;
    }
    EXPECT_EQ(Set({Text(Biss(2, 6), "1")}).status, SNMP_ERR_WRONGTYPE);
    // Too long and too short are answered differently: 14 characters for a 12-digit word give
    // wrongLength, while the 10 characters in the table above give wrongValue.
    EXPECT_EQ(Set({Text(Biss(3, 6), std::string(14, 'a'))}).status, SNMP_ERR_WRONGLENGTH);
    // Column 1 is the row's index, which cannot be written even with its own value.
    EXPECT_EQ(Set({Int(Biss(1, 6), 6)}).status, SNMP_ERR_NOTWRITABLE);
}

TEST_F(SnmpOutput, OutOfRangeOutputValueRefusesTheWholePdu)
{
    // The address is good and comes first; 391 is one above the highest rate. This shows that
    // nothing is applied until the whole PDU has been judged.
    Reply r = Set({Ip(Out(4, 1), 10, 1, 2, 3), Int(Out(8, 1), 391)});
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, SNMP_ERR_WRONGVALUE);
    EXPECT_EQ(r.index, 2);
    EXPECT_EQ(Copy()->ip[0], 0u) << "the address of the same PDU is not applied";
    EXPECT_EQ(Applies(), 0);

    // The cases run in order on output 2 and accepted values stay, so the checks after the loop
    // see the last accepted one of each column: 390 for the rate and 1 for column 7.
    const struct {
        oid column;
        long value;
        bool accepted;
    } cases[] = {{3, -1, false}, {3, 65536, false}, {3, 65535, true}, {5, 65536, false}, {5, -1, false},
                 {7, 0, false},  {7, 8, false},     {7, 7, true},     {7, 1, true},      {8, 0, false},
                 {8, 391, false}, {8, 1, true},     {8, 390, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + "=" + std::to_string(c.value));
        r = Set({Int(Out(c.column, 2), c.value)});
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(r.status, c.accepted ? SNMP_ERR_NOERROR : SNMP_ERR_WRONGVALUE);
    }
    // The column is stored times 100: 390 becomes 39000, and reading it divides again.
    EXPECT_EQ(Copy()->rate[1], 39000);
    EXPECT_EQ(Live()->rate[1], 39000) << "applied";
    EXPECT_EQ(GetOne(Out(8, 2)).integer, 390);
    // Set through row 2 but seen at index 0, because this field is card-wide.
    EXPECT_EQ(Copy()->TSPN[0], 1);

    Clear();
    // Three columns in one PDU still give one apply. 120 is stored as 12000, and the enable value
    // 7 as 1.
    r = Set({Ip(Out(4, 1), 10, 1, 2, 3), Int(Out(8, 1), 120), Int(Out(2, 1), 7)});
    EXPECT_EQ(r.status, SNMP_ERR_NOERROR);
    EXPECT_EQ(Applies(), 1) << "one apply per PDU";
    const auto live = Live();
    EXPECT_EQ(live->ip[0], 0x0A010203u);
    EXPECT_EQ(live->rate[0], 12000);
    EXPECT_EQ(live->enable[0], 1);
}

// The ends of the port ranges are kept, on an output of its own address so
// that port 0 is no other output's; the flags take any value but 0 as 1.
TEST_F(SnmpOutput, PortEndsAreKeptAndFlagsTakeEveryValueButZeroAsOne)
{
    ASSERT_EQ(Set({Ip(Out(4, 6), 10, 0, 0, 6)}).status, SNMP_ERR_NOERROR);
    // Column 3 is the source port and column 5 the destination port. Each is taken to both ends of
    // 0 to 65535.
    const struct {
        oid column;
        long value;
    } ports[] = {{3, 0}, {5, 0}, {5, 65535}, {3, 65535}};
    for (const auto &c : ports) {
        SCOPED_TRACE(std::to_string(c.column) + "=" + std::to_string(c.value));
        ASSERT_EQ(Set({Int(Out(c.column, 6), c.value)}).status, SNMP_ERR_NOERROR);
        const auto p = Copy();
        EXPECT_EQ(c.column == 3 ? p->sport[5] : p->dport[5], c.value);
        EXPECT_EQ(GetOne(Out(c.column, 6)).integer, c.value);
    }
    // The 0 comes last, after the flags were set, so it shows that they can be cleared again.
    for (const long value : {-1L, 2L, 0L}) {
        SCOPED_TRACE(value);
        ASSERT_EQ(Set({Int(Out(2, 6), value), Int(Out(6, 6), value), Int(Out(9, 6), value)}).status,
                  SNMP_ERR_NOERROR);
        const u8 flag = value != 0 ? 1 : 0;
        const auto p = Copy();
        EXPECT_EQ(p->enable[5], flag);
        EXPECT_EQ(p->protocol[5], flag);
        EXPECT_EQ(p->protocol[63], flag) << "the protocol is card-wide";
        EXPECT_EQ(p->ENMac[5], flag);
        const Reply r = Get({Out(2, 6), Out(6, 6), Out(9, 6)});
        ASSERT_EQ(r.vbs.size(), 3u);
        for (const Vb &v : r.vbs) EXPECT_EQ(v.integer, flag);
    }
}

// Every scalar on both sides of its range: the ends are kept, one past each
// refused with wrongValue and nothing changed.
TEST_F(SnmpOutput, EveryScalarKeepsTheEndsOfItsRangeAndRefusesOnePast)
{
    // Both CAMs are read each time, so a set meant for one of them that disturbs the other is
    // noticed.
    const auto cams = [] { return std::pair<u32, u32>{web_GetCAMBitrate(0), web_GetCAMBitrate(1)}; };
    const auto resets = [] {
        u8 flags[2] = {};
        web_GetAutoResetFlag(flags);
        return std::pair<u32, u32>{flags[0], flags[1]};
    };
    // The expected pairs build on the cases before them. Item 1 sets both CAMs to 6, so item 4 set
    // to 0 then leaves {0, 6}; a refused case repeats the pair of the case before it.
    const struct {
        oid item;
        long value;
        bool kept;
        std::pair<u32, u32> cam;    // CAM codes after the set
        std::pair<u32, u32> reset;  // auto-reset flags after the set
    } cases[] = {
        {1, 0, true, {0, 0}, {0, 0}},   {1, 6, true, {6, 6}, {0, 0}},   {1, 7, false, {6, 6}, {0, 0}},
        {1, -1, false, {6, 6}, {0, 0}}, {4, 0, true, {0, 6}, {0, 0}},   {4, -1, false, {0, 6}, {0, 0}},
        {4, 6, true, {6, 6}, {0, 0}},   {4, 7, false, {6, 6}, {0, 0}},  {5, 0, true, {6, 0}, {0, 0}},
        {5, -1, false, {6, 0}, {0, 0}}, {5, 6, true, {6, 6}, {0, 0}},   {5, 7, false, {6, 6}, {0, 0}},
        {2, 1, true, {6, 6}, {1, 0}},   {2, 2, false, {6, 6}, {1, 0}},  {2, 0, true, {6, 6}, {0, 0}},
        {2, -1, false, {6, 6}, {0, 0}}, {3, 1, true, {6, 6}, {0, 1}},   {3, 2, false, {6, 6}, {0, 1}},
        {3, 0, true, {6, 6}, {0, 0}},   {3, -1, false, {6, 6}, {0, 0}},
    };
    // The first case expects both flags off, so they are cleared here and do not depend on an
    // earlier test.
    QXCI_CIparmSetAutoReset(0, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.item) + "=" + std::to_string(c.value));
        const Reply r = Set({Int(Scalar(5, c.item), c.value)});
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(r.status, c.kept ? SNMP_ERR_NOERROR : SNMP_ERR_WRONGVALUE);
        EXPECT_EQ(cams(), c.cam);
        EXPECT_EQ(resets(), c.reset);
        if (c.kept) {
            EXPECT_EQ(GetOne(Scalar(5, c.item)).integer, c.value);
        }
    }
    // The reboot takes 0 only: -1 is refused before anything reboots.
    EXPECT_EQ(Set({Int(Scalar(10, 1), -1)}).status, SNMP_ERR_WRONGVALUE);
    // The refused value changes what is read: the scalar answers 1 after a failed attempt, where
    // it starts out as 0.
    EXPECT_EQ(GetOne(Scalar(10, 1)).integer, 1);
    // Commands are recorded in a journal instead of being run, so a reboot would show up there as
    // its first argument.
    for (const auto &argv : testcommon::ReadArgvs(Cmd_SimJournalPath()))
        EXPECT_NE(argv.empty() ? "" : argv[0], "reboot");
}

// Rows past either end of what a table stands for (never built; made here by
// hand): BISS entries 0 and 65, outputs 0 and 129 of the 128 channels. Each
// is refused, read or set, and nothing changes.
TEST_F(SnmpOutput, RowsPastTheEndsOfTheirTableAreRefused)
{
    // Rows are created and removed on the agent's thread, which owns the lists, but the body runs
    // on this one. The body waits for answers from the agent, which could not come while the
    // agent's own thread was busy running it.
    const auto withRows = [](auto **head, auto create, auto remove, std::initializer_list<long> indexes,
                             const std::function<void()> &body) {
        ASSERT_EQ(Snmp_RunOnAgent([&] {
                      for (long i : indexes) create(i);
                  }),
                  0u);
        body();
        ASSERT_EQ(Snmp_RunOnAgent([&] {
                      for (long i : indexes)
                          for (auto *e = *head; e != nullptr; e = e->next)
                              if (e->index == i) {
                                  // The loop is left right after the removal, because stepping on
                                  // would read next from a row that is gone.
                                  remove(e);
                                  break;
                              }
                  }),
                  0u);
    };
    const std::vector<BissKeyEntry> keys = Working();
    withRows(&bissSettingTable_head, bissSettingTable_createEntry, bissSettingTable_removeEntry, {0, 65}, [] {
        for (oid row : {0, 65}) {
            SCOPED_TRACE(row);
            const Reply get = Get({Biss(2, row)});
            ASSERT_TRUE(get.answered);
            // Only the lack of success is required, as the test does not fix which error such a
            // row answers.
            EXPECT_NE(get.status, SNMP_ERR_NOERROR);
            EXPECT_NE(Set({Int(Biss(2, row), 1)}).status, SNMP_ERR_NOERROR);
        }
    });
    const std::vector<BissKeyEntry> after = Working();
    EXPECT_EQ(std::memcmp(after.data(), keys.data(), keys.size() * sizeof(BissKeyEntry)), 0);
    withRows(&ipOutputSettingsTable_head, ipOutputSettingsTable_createEntry, ipOutputSettingsTable_removeEntry,
             {0, 129}, [] {
                 for (oid row : {0, 129}) {
                     SCOPED_TRACE(row);
                     const Reply get = Get({Out(3, row)});
                     ASSERT_TRUE(get.answered);
                     EXPECT_NE(get.status, SNMP_ERR_NOERROR);
                     EXPECT_NE(Set({Int(Out(3, row), 4000)}).status, SNMP_ERR_NOERROR);
                 }
             });
    // The source port is shared by outputs 0 to 63, so a wrongly accepted set through either row
    // would be likely to show at index 0.
    EXPECT_EQ(Copy()->sport[0], 0) << "no source port set";
    withRows(&ipOutputStatusTable_head, ipOutputStatusTable_createEntry, ipOutputStatusTable_removeEntry, {0, 129},
             [] {
                 for (oid row : {0, 129}) {
                     const Reply get = Get({Status(row)});
                     ASSERT_TRUE(get.answered);
                     EXPECT_NE(get.status, SNMP_ERR_NOERROR) << row;
                 }
             });
}

// Source port, protocol and column 7 set through row 5 reach 64 outputs at once, while enable
// stays with index 4, the row's own output. The protocol value 9 is stored as 1.
TEST_F(SnmpOutput, CardWideFieldsGoToOutputs0To63)
{
    ASSERT_EQ(Set({Int(Out(3, 5), 4000), Int(Out(6, 5), 9), Int(Out(7, 5), 3), Int(Out(2, 5), 1)}).status,
              SNMP_ERR_NOERROR);
    const auto p = Copy();
    for (u32 k = 0; k < 64; ++k) {
        EXPECT_EQ(p->sport[k], 4000) << k;
        EXPECT_EQ(p->protocol[k], 1) << k;
        EXPECT_EQ(p->TSPN[k], 3) << k;
        EXPECT_EQ(p->enable[k], k == 4 ? 1 : 0) << k;
    }
    // Index 64 is the first output outside the shared range and must keep its cleared values.
    EXPECT_EQ(p->sport[64], 0);
    EXPECT_EQ(p->TSPN[64], 0);
    EXPECT_EQ(Live()->sport[63], 4000);
    // Row 1 was not set itself, yet answers 4000 from the shared port.
    EXPECT_EQ(GetOne(Out(3, 1)).integer, 4000);
}

TEST_F(SnmpOutput, TwoOutputsToOneAddressCannotShareAPort)
{
    ASSERT_EQ(Set({Ip(Out(4, 1), 239, 1, 1, 1), Int(Out(5, 1), 1234), Ip(Out(4, 2), 239, 1, 1, 1),
                   Int(Out(5, 2), 1235)})
                  .status,
              SNMP_ERR_NOERROR);
    // Each case ends in two outputs with equal address and port. In the second the port comes
    // before the address, and in the third neither output had the address before, so the check has
    // to look at the state the whole PDU would leave.
    const struct {
        const char *what;
        std::vector<Vb> vbs;
    } refused[] = {
        {"the second output's port", {Int(Out(5, 2), 1234)}},
        {"an address and port the first has, in one PDU", {Int(Out(5, 3), 1234), Ip(Out(4, 3), 239, 1, 1, 1)}},
        {"two new outputs alike in one PDU",
         {Ip(Out(4, 4), 239, 2, 2, 2), Int(Out(5, 4), 77), Ip(Out(4, 5), 239, 2, 2, 2), Int(Out(5, 5), 77)}},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Set(c.vbs).status, SNMP_ERR_WRONGVALUE);
    }
    const auto p = Copy();
    // The refused PDUs left nothing behind: output 2 keeps port 1235, and outputs 3 and 4 still
    // have no address.
    EXPECT_EQ(p->dport[1], 1235);
    EXPECT_EQ(p->ip[2], 0u);
    EXPECT_EQ(p->ip[3], 0u);
    EXPECT_EQ(Set({Int(Out(5, 2), 1236)}).status, SNMP_ERR_NOERROR);
    EXPECT_EQ(Set({Int(Out(5, 1), 1234)}).status, SNMP_ERR_NOERROR) << "its own port again";
    // The same port is fine on another address; only the pair must be unique.
    EXPECT_EQ(Set({Ip(Out(4, 3), 239, 1, 1, 2), Int(Out(5, 3), 1234)}).status, SNMP_ERR_NOERROR);
    EXPECT_EQ(Copy()->dport[2], 1234);

    // The address column alone, across requests: output 3 has port 1234 and
    // may not move onto the address output 1 sends to with that port.
    EXPECT_EQ(Set({Ip(Out(4, 3), 239, 1, 1, 1)}).status, SNMP_ERR_WRONGVALUE);
    EXPECT_EQ(Copy()->ip[2], 0xEF010102u);
    EXPECT_EQ(Set({Ip(Out(4, 3), 239, 1, 1, 1), Int(Out(5, 3), 1237)}).status, SNMP_ERR_NOERROR)
        << "with another port in the same PDU";
    // The clash is judged after the whole PDU: the same move that was refused alone passes once
    // port 1237 comes with it.
    EXPECT_EQ(Copy()->ip[2], 0xEF010101u);
}

TEST_F(SnmpOutput, AddressMacAndStatusText)
{
    Reply r = Set({Ip(Out(4, 3), 192, 168, 7, 9), Int(Out(5, 3), 5000)});
    ASSERT_EQ(r.status, SNMP_ERR_NOERROR);
    EXPECT_EQ(Copy()->ip[2], 0xC0A80709u);
    Vb v = GetOne(Out(4, 3));
    EXPECT_EQ(v.type, ASN_IPADDRESS);
    // The length is given explicitly, so the comparison covers exactly the four address bytes.
    EXPECT_EQ(v.text, std::string("\xC0\xA8\x07\x09", 4));

    EXPECT_EQ(GetOne(Status(3)).text,
              "Total Bitrate:0.000Mbps | Effective Bitrate:0.000Mbps | Bitrate:Normal | IP Address:Port : 0.0.0.0:0");
    ASSERT_EQ(Set({Int(Out(2, 3), 1)}).status, SNMP_ERR_NOERROR);
    EXPECT_EQ(GetOne(Status(3)).text, "Total Bitrate:0.000Mbps | Effective Bitrate:0.000Mbps | Bitrate:Normal | "
                                      "IP Address:Port : 192.168.7.9:5000");

    // A MAC needs the flag of column 9, either stored or set in the same PDU. Several cases send a
    // good flag with a bad MAC; the flag has to stay 0 afterwards, or later cases would start from
    // a different state.
    const struct {
        const char *what;
        std::vector<Vb> vbs;
    } refused[] = {
        {"MAC without the fixed flag", {Text(Out(10, 3), "00:11:22:33:44:55")}},
        {"flag cleared in the same PDU", {Int(Out(9, 3), 0), Text(Out(10, 3), "00:11:22:33:44:55")}},
        {"short MAC", {Int(Out(9, 3), 1), Text(Out(10, 3), "00:11:22:33:44")}},
        {"one digit short", {Int(Out(9, 3), 1), Text(Out(10, 3), "00:11:22:33:44:5")}},
        {"one character more", {Int(Out(9, 3), 1), Text(Out(10, 3), "00:11:22:33:44:55:")}},
        {"not hex", {Int(Out(9, 3), 1), Text(Out(10, 3), "00:11:22:33:44:5G")}},
        {"signed byte", {Int(Out(9, 3), 1), Text(Out(10, 3), "00:11:22:33:44:-5")}},
        {"other separator", {Int(Out(9, 3), 1), Text(Out(10, 3), "00-11-22-33-44-55")}},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Set(c.vbs).status, SNMP_ERR_WRONGVALUE);
        EXPECT_EQ(Copy()->ENMac[2], 0);
    }
    // Any flag other than 0 counts as 1, and mixed case is accepted and read back in upper case.
    ASSERT_EQ(Set({Int(Out(9, 3), 4), Text(Out(10, 3), "0a:1B:2c:3D:4e:5F")}).status, SNMP_ERR_NOERROR);
    const auto p = Copy();
    EXPECT_EQ(p->ENMac[2], 1);
    // mac1 holds the first four bytes and the low 16 bits of mac2 the last two: 0A:1B:2C:3D and
    // 4E:5F.
    EXPECT_EQ(p->mac1[2], 0x0A1B2C3Du);
    EXPECT_EQ(p->mac2[2] & 0xFFFF, 0x4E5Fu);
    EXPECT_EQ(GetOne(Out(10, 3)).text, "0A:1B:2C:3D:4E:5F");
    EXPECT_EQ(GetOne(Out(9, 3)).integer, 1);
    // This PDU carries no flag; the one stored by the set before is enough.
    EXPECT_EQ(Set({Text(Out(10, 3), "00:00:00:00:00:01")}).status, SNMP_ERR_NOERROR) << "stored flag";
    EXPECT_EQ(Copy()->mac2[2] & 0xFFFF, 0x0001u);
}

TEST_F(SnmpOutput, StatusTextShowsTheMeasuredRatesAndOverflow)
{
    ASSERT_NO_FATAL_FAILURE(Counts(1, 4, 8));
    webtest::OutputModel model(TSP_GetTSParamHandle());
    model.TS(0, 1);
    model.Program(0, 1, "A", 0x100, 0x101);
    {
        // Enable and rate go into both blocks, but address and port into the copy alone, so the
        // address in the status text can only have come from the copy.
        std::lock_guard<std::recursive_mutex> hold(TSIP_GetBlockLock());
        TsipOutputParams *live = Parameter_GetTsipParamsHandle();
        TsipOutputParams *copy = Parameter_GetTsipParamsHandle_Web();
        live->enable[1] = copy->enable[1] = 1;
        live->rate[1] = copy->rate[1] = 2500;
        copy->ip[1] = 0xEF010203;
        copy->dport[1] = 1234;
    }
    // 24600 kbit/s measured against 25 Mbit/s configured (the total a CI card shows).
    Timer_SetSleepRecorder(NoSleep);
    SimCounters_SetSourceCounts(1, 16357, 16357);
    Bitrate_ResetMonitorInputFlag();
    Bitrate_SetMonitorOutputFlag();
    // One cycle is run by hand, with the sleeps replaced, so the measurement is finished before
    // the status is read.
    Bitrate_RefreshCycle();
    Timer_SetSleepRecorder(nullptr);
    // The stored 2500 is shown as 25.000Mbps. Overflow already shows at 24.600, below the
    // configured rate.
    EXPECT_EQ(GetOne(Status(2)).text, "Total Bitrate:25.000Mbps | Effective Bitrate:24.600Mbps | Bitrate:Overflow | "
                                      "IP Address:Port : 239.1.2.3:1234");
    // The monitor flag outlives the test, so it is cleared for the ones that follow.
    Bitrate_ResetMonitorOutputFlag();
}

TEST_F(SnmpOutput, RowsAndReadOnlyStatus)
{
    // Walking one column gives one value per row, so the size is the number of rows: 60 outputs in
    // each IP table on this card and 64 BISS entries.
    EXPECT_EQ(WalkOf(Oid({8, 4, 1, 1, 1})).size(), 60u);
    EXPECT_EQ(WalkOf(Oid({8, 4, 2, 1, 1})).size(), 60u);
    EXPECT_EQ(WalkOf(Oid({8, 2, 1, 1, 1})).size(), 64u);
    // Row 61 is the first one past the end. A get of it still succeeds as a request and says in
    // the value that there is no such instance.
    EXPECT_EQ(GetOne(Out(2, 61)).type, SNMP_NOSUCHINSTANCE);
    const Reply r = Set({Text(Status(1), "x")});
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, SNMP_ERR_NOTWRITABLE);
}

// First a refused value, which must be remembered and leave the journal without a reboot, then 0
// with a listener standing in for the back board, which must send one frame and record one reboot.
TEST_F(SnmpOutput, RebootRefusedValueIsRememberedAndZeroReboots)
{
    EXPECT_EQ(GetOne(Scalar(10, 1)).integer, 0);
    Reply r = Set({Int(Scalar(10, 1), 1)});
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, SNMP_ERR_WRONGVALUE);
    EXPECT_EQ(GetOne(Scalar(10, 1)).integer, 1);
    EXPECT_EQ(Set({Text(Scalar(10, 1), "0")}).status, SNMP_ERR_WRONGTYPE);
    for (const auto &argv : testcommon::ReadArgvs(Cmd_SimJournalPath()))
        EXPECT_NE(argv.empty() ? "" : argv[0], "reboot");

    chassistest::FrameListener backBoard(0x7F0000FD);
    ASSERT_NE(backBoard.Port(), 0);
    // The peer port is kept so that it can be restored; for the length of the reboot, frames go to
    // the listener's own port on 127.0.0.253.
    const u16 oldPort = IPComm_GetPeerPort();
    IPComm_SetPeerPort(backBoard.Port());
    Resource_setBackBoardIpAddr(0x7F0000FD);
    // The reboot over the chassis link, with the real calls of the layers below.
    static constexpr ResourceOps_st kRebootOps = {
        TSP_UpdateInputLUTInfo,
        [] { return TSP_SetInputLUT(TSP_GetTSParamHandle()); },
        IPComm_SendEITInfo,
        TSP_MuxProcess_CAM,
        [] { return TSP_SendInputTSNum2EITBoard(TSP_GetTSParamHandle()); },
        IPComm_SendCmd2Slot,
        IPComm_RecycleBeforeReboot,
        IPComm_RebootSubboard,
        TSP_GetScanStandard,
    };
    // The destructor takes the operations back on every way out of the test, including an
    // assertion that returns early.
    struct BoardOps {
        BoardOps() { Resource_SetOps(&kRebootOps); }
        ~BoardOps() { Resource_SetOps(nullptr); }
    } boardOps;
    Timer_SetSleepRecorder(NoSleep);
    r = Set({Int(Scalar(10, 1), 0)});
    // The recorder and the port are restored before anything is asserted, so a failure below does
    // not carry over into other tests.
    Timer_SetSleepRecorder(nullptr);
    IPComm_SetPeerPort(oldPort);
    testlog::StartCustomOnly();  // the reboot ended the log
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, SNMP_ERR_NOERROR);
    ASSERT_EQ(backBoard.Frames().size(), 1u);
    int reboots = 0;
    for (const auto &argv : testcommon::ReadArgvs(Cmd_SimJournalPath()))
        reboots += argv == std::vector<std::string>{"reboot"} ? 1 : 0;
    EXPECT_EQ(reboots, 1) << "recorded, never run";
}

// With no chassis link to ask the back board, the reboot fails: wrongValue,
// remembered, and nothing reboots.
TEST_F(SnmpOutput, ARebootThatFailsAnswersWrongValueAndIsRemembered)
{
    EXPECT_EQ(GetOne(Scalar(10, 1)).integer, 0);
    // 0 is the accepted value, so the refusal comes from the reboot itself failing and not from
    // the range check.
    const Reply r = Set({Int(Scalar(10, 1), 0)});
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, SNMP_ERR_WRONGVALUE);
    EXPECT_EQ(GetOne(Scalar(10, 1)).integer, 1);
    for (const auto &argv : testcommon::ReadArgvs(Cmd_SimJournalPath()))
        EXPECT_NE(argv.empty() ? "" : argv[0], "reboot");
}

// Starts by setting both CAMs to 2 through item 1. That value is inside the range and not the
// default, so a refused set that reset or clamped a code would show.
TEST_F(SnmpOutput, CamScalarsRefuseOutOfRangeCodesAndChangeNothing)
{
    ASSERT_EQ(Set({Int(Scalar(5, 1), 2)}).status, SNMP_ERR_NOERROR);
    EXPECT_EQ(web_GetCAMBitrate(0), 2u);
    EXPECT_EQ(web_GetCAMBitrate(1), 2u);
    const struct {
        oid item;
        long value;
    } refused[] = {{1, 7}, {1, -1}, {4, 7}, {5, 7}, {2, 2}, {3, -1}};
    for (const auto &c : refused) {
        SCOPED_TRACE(std::to_string(c.item) + "=" + std::to_string(c.value));
        EXPECT_EQ(Set({Int(Scalar(5, c.item), c.value)}).status, SNMP_ERR_WRONGVALUE);
        EXPECT_EQ(web_GetCAMBitrate(0), 2u);
        EXPECT_EQ(web_GetCAMBitrate(1), 2u);
    }
    EXPECT_EQ(Set({Text(Scalar(5, 1), "3")}).status, SNMP_ERR_WRONGTYPE);

    // Items 4 and 5 set one CAM each, with different codes, so that a mix-up of the two would
    // show.
    ASSERT_EQ(Set({Int(Scalar(5, 4), 5)}).status, SNMP_ERR_NOERROR);
    ASSERT_EQ(Set({Int(Scalar(5, 5), 6)}).status, SNMP_ERR_NOERROR);
    EXPECT_EQ(web_GetCAMBitrate(0), 5u);
    EXPECT_EQ(web_GetCAMBitrate(1), 6u);
    Reply r = Get({Scalar(5, 1), Scalar(5, 4), Scalar(5, 5)});
    ASSERT_EQ(r.vbs.size(), 3u);
    EXPECT_EQ(r.vbs[0].integer, 5) << "CAM 1's code";
    EXPECT_EQ(r.vbs[1].integer, 5);
    EXPECT_EQ(r.vbs[2].integer, 6);

    // The second flag is on before the first is set, which shows that setting one flag keeps the
    // other; the set of item 3 checks the same the other way round.
    QXCI_CIparmSetAutoReset(0, 1);
    ASSERT_EQ(Set({Int(Scalar(5, 2), 1)}).status, SNMP_ERR_NOERROR);
    u8 flags[2] = {};
    web_GetAutoResetFlag(flags);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 1);
    ASSERT_EQ(Set({Int(Scalar(5, 3), 0)}).status, SNMP_ERR_NOERROR);
    web_GetAutoResetFlag(flags);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0);
    r = Get({Scalar(5, 2), Scalar(5, 3)});
    ASSERT_EQ(r.vbs.size(), 2u);
    EXPECT_EQ(r.vbs[0].integer, 1);
    EXPECT_EQ(r.vbs[1].integer, 0);
}

// The free-to-air card that is not the FTA01 variant: 64 settings rows, no status table.
class SnmpOutputFta : public SnmpOutputCard {
protected:
    // Gives the base fixture another card; set-up, the agent's start and the helpers stay the
    // same.
    void MakeCard() override { ASSERT_NO_FATAL_FAILURE(Card(2, 0, 6)); }
};

TEST_F(SnmpOutputFta, SettingsWithoutStatusAndNoCamScalars)
{
    EXPECT_EQ(WalkOf(Oid({8, 4, 2, 1, 1})).size(), 64u);
    // The status table is not registered for this card, so the walk finds nothing below its arc.
    EXPECT_TRUE(WalkOf(Oid({8, 4, 1})).empty());
    EXPECT_EQ(WalkOf(Oid({8, 2, 1, 1, 1})).size(), 64u);
    // Any answer but an integer will do: the scalar is absent here, and the test does not say how
    // that is reported.
    EXPECT_NE(GetOne(Scalar(5, 1)).type, ASN_INTEGER);
    // Row 64 is the last one and still within the shared range, so its source port is visible at
    // index 0.
    ASSERT_EQ(Set({Int(Out(3, 64), 7)}).status, SNMP_ERR_NOERROR);
    EXPECT_EQ(Copy()->sport[0], 7);
}

}  // namespace

namespace {

// Every byte of a MAC goes out and back in its place, odd values included.
TEST_F(SnmpOutput, EveryMacByteRoundTrips)
{
    // The three texts cover differing bytes, all bits set and high bytes in falling order, so a
    // swapped, masked or sign-extended byte changes what is read back.
    for (const std::string mac : {"01:23:45:67:89:AB", "FF:FF:FF:FF:FF:FF", "FE:DC:BA:98:76:55"}) {
        SCOPED_TRACE(mac);
        ASSERT_EQ(Set({Int(Out(9, 4), 1), Text(Out(10, 4), mac)}).status, SNMP_ERR_NOERROR);
        EXPECT_EQ(GetOne(Out(10, 4)).text, mac);
    }
    // Row 4 is index 3 and holds the last text of the loop, split into FE:DC:BA:98 and 76:55. The
    // mask limits the check to the 16 bits of mac2 that carry address bytes.
    EXPECT_EQ(Copy()->mac1[3], 0xFEDCBA98u);
    EXPECT_EQ(Copy()->mac2[3] & 0xFFFF, 0x7655u);
}

}  // namespace

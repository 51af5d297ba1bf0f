// Satellite setting tables through the whole agent over UDP on 127.0.0.1:
// values judged before anything is applied, the stored records read back
// through the web's getters, the paired ports, the DiSEqC rules of each table.
#include "snmp/snmp_sat.h"

#include "board/cardtype.h"
#include "common/deadline.h"
#include "common/snmp_agent_fixture.h"
#include "descramble/biss.h"
#include "snmp/snmp_adapters.h"
#include "snmp/snmp_agent.h"
#include "tuner/adapter_abs.h"
#include "tuner/adapter_s2.h"
#include "tuner/chip_double.h"
#include "web/tuner_card.h"
#include "web/web_tuner.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsnmp::Oid;
using testsnmp::Reply;
using testsnmp::Vb;

// These are the third arc of the names Col builds. Column 4, row 1 of the DVB-S2 table is {8, 3,
// 2, 1, 4, 1}.
constexpr oid kS2Arc = 2;  // also the ABS-S table
constexpr oid kFtaArc = 4;
constexpr oid kFta01Arc = 9;

// Writes two digits per byte, high half first, so 0xE0 gives "E0". The count comes from a stored
// record and is capped at the array's size, so a wrong length cannot read past the array.
std::string Hex(const u8 *bytes, u8 count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (u8 i = 0; i < count && i < TUNER_S2_DISEQC_BYTES; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

// Each value stands for one set of Card arguments in Start and for the table arc that goes with
// it.
enum class Board { S2Ci01, S2Ci, Abs, Fta, Fta01 };

// Runs a whole agent on its own thread and talks to it over UDP, then checks the outcome in the
// stored records through the web getters. A test calls Start once before any Get or Set, since
// port_ and arc_ are filled there. Rows count from 1 and channels from 0, so row 1 is channel 0.
class SnmpSat : public webtest::TunerCard {
protected:
    // 0 means no agent is running. Tests that stop the agent themselves set it back to 0, so
    // TearDown does not stop the same thread twice.
    u16 port_ = 0;
    pthread_t thread_{};
    oid arc_ = kS2Arc;

    void TearDown() override
    {
        // The agent goes first, so its thread is no longer answering requests when the chip double
        // and the card are taken away.
        if (port_ != 0) testsnmp::StopAgent(thread_);
        port_ = 0;
        tunertest::ChipDouble::Get().Uninstall();
        TunerCard::TearDown();
    }

    // The card and the agent built for it.
    void Start(Board board)
    {
        // A failed ASSERT in a helper leaves that helper alone, so each call is wrapped to end
        // Start as well. Tests wrap Start for the same reason.
        switch (board) {
        case Board::S2Ci01: ASSERT_NO_FATAL_FAILURE(Card(1, 0, 6, "", "JN-DVBS2CI-01")); break;
        case Board::S2Ci: ASSERT_NO_FATAL_FAILURE(Card(1, 0, 6)); break;
        case Board::Abs: ASSERT_NO_FATAL_FAILURE(Card(6, 0, 6)); break;
        case Board::Fta: ASSERT_NO_FATAL_FAILURE(Card(2, 0, 6)); break;
        case Board::Fta01: ASSERT_NO_FATAL_FAILURE(Card(2, 0, 6, "", "JN-DVBS2FTA-01")); break;
        }
        // The ABS-S card falls to the default arc together with both DVB-S2 CI boards, so the arc
        // alone does not tell these cards apart.
        arc_ = board == Board::Fta ? kFtaArc : board == Board::Fta01 ? kFta01Arc : kS2Arc;
        // One input channel per tuner port: 2 on the ABS-S card, else at least 4.
        const u16 inputs = std::min<u16>(FPGA_GetPortNumber(), 4);
        // Pins the row count the tests rely on: rows 3 and 4 exist on every board here except the
        // ABS-S card.
        ASSERT_EQ(inputs, board == Board::Abs ? 2 : 4);
        ASSERT_NO_FATAL_FAILURE(Counts(2, inputs, 0));
        // Front ends that come up, so a tuner reset runs to its end.
        tunertest::ChipDouble::Get().Install();
        ASSERT_TRUE(testsnmp::StartAgent(&thread_, &port_));
    }

    std::vector<oid> Col(oid column, oid row) const { return Oid({8, 3, arc_, 1, column, row}); }

    Reply Get(const std::vector<std::vector<oid>> &names) const
    {
        std::vector<Vb> vbs;
        for (const auto &n : names) vbs.push_back({n, ASN_NULL, 0, ""});
        return testsnmp::Ask(testsnmp::Peer(port_), SNMP_MSG_GET, vbs, "public");
    }
    // One column's value; the reply's status must be success.
    Vb GetOne(oid column, oid row) const
    {
        const Reply r = Get({Col(column, row)});
        EXPECT_TRUE(r.answered);
        EXPECT_EQ(r.status, SNMP_ERR_NOERROR) << column << "." << row;
        // A reply without exactly one value gives an empty Vb, so the caller's comparison fails
        // instead of reading past the vector.
        return r.vbs.size() == 1 ? r.vbs[0] : Vb{};
    }
    Reply Set(const std::vector<Vb> &vbs) const
    {
        // Sets go out with the community "private", while Get uses "public".
        return testsnmp::Ask(testsnmp::Peer(port_), SNMP_MSG_SET, vbs, "private");
    }
    Vb Int(oid column, oid row, long value) const { return {Col(column, row), ASN_INTEGER, value, ""}; }
    Vb Text(oid column, oid row, const std::string &value) const { return {Col(column, row), ASN_OCTET_STR, 0, value}; }

    static S2TunerParam S2(u32 channel)
    {
        // Starts from zeros, so if the getter fails the test reports that and then compares zeros
        // rather than leftover memory.
        S2TunerParam r{};
        EXPECT_EQ(web_GetS2TunerParam(channel, &r), 0u);
        return r;
    }
    static AbsTunerParam Abs(u32 channel)
    {
        AbsTunerParam r{};
        EXPECT_EQ(web_GetABSTunerParam(channel, &r), 0u);
        return r;
    }

    // The DiSEqC fields of a port's stored record, whichever card this is.
    struct Diseqc {
        u32 mode, port;
        std::string bytes;  // count bytes as upper-case hex
    };
    Diseqc Stored(u32 channel) const
    {
        // Both card families answer at arc 2 but keep different record types, so the tuner type
        // decides which getter is asked.
        if (arc_ == kS2Arc && Tuner_GetTunerType() == TUNER_TYPE_ABS) {
            const AbsTunerParam a = Abs(channel);
            return {a.u32DisEqcMode, a.u32DisEqcPort, Hex(a.aru8DisEqcByte, a.u8DisEqcByte_len)};
        }
        const S2TunerParam s = S2(channel);
        return {s.u32DisEqcMode, s.u32DisEqcPort, Hex(s.aru8DisEqcByte, s.u8DisEqcByte_len)};
    }

    struct PortCase {
        long mode, port;
        bool accepted;
    };
    // Each switch port set alone after its mode, then with its mode in one PDU.
    void PortRules(oid modeColumn, oid portColumn, const std::vector<PortCase> &cases)
    {
        for (const PortCase &c : cases) {
            SCOPED_TRACE("mode " + std::to_string(c.mode) + " port " + std::to_string(c.port));
            // Puts port and mode back to 0 before each case, so a port accepted earlier cannot
            // pass for this case's result and a refusal must show 0.
            ASSERT_EQ(Set({Int(portColumn, 1, 0), Int(modeColumn, 1, 0)}).status, SNMP_ERR_NOERROR);
            ASSERT_EQ(Set({Int(modeColumn, 1, c.mode)}).status, SNMP_ERR_NOERROR);
            const long expected = c.accepted ? SNMP_ERR_NOERROR : SNMP_ERR_WRONGVALUE;
            EXPECT_EQ(Set({Int(portColumn, 1, c.port)}).status, expected);
            EXPECT_EQ(Stored(0).port, c.accepted ? static_cast<u32>(c.port) : 0u);
            ASSERT_EQ(Set({Int(modeColumn, 1, 0)}).status, SNMP_ERR_NOERROR);
            // The port stands before the mode in the PDU while the stored mode is 0. On the ABS-S
            // card, mode 2 with port 15 passes, although mode 0 stops at port 3, so the check has
            // to look at the whole PDU and not at the stored mode or the order of values.
            EXPECT_EQ(Set({Int(portColumn, 1, c.port), Int(modeColumn, 1, c.mode)}).status, expected)
                << "judged with the mode the same PDU sets";
            // A refused port takes its mode down with it: mode 4 is accepted alone, but sent
            // together with port 0 it leaves the stored mode at 0.
            EXPECT_EQ(Stored(0).mode, c.accepted ? static_cast<u32>(c.mode) : 0u);
        }
    }

    // Command texts in the raw mode: refused ones leave the stored bytes.
    void CommandTexts(oid modeColumn, oid textColumn)
    {
        // Mode 1 is not the raw mode, so even a well-formed text is refused and the record keeps
        // its starting bytes, six times FF. Mode 4 is the raw mode.
        ASSERT_EQ(Set({Int(modeColumn, 1, 1)}).status, SNMP_ERR_NOERROR);
        EXPECT_EQ(Set({Text(textColumn, 1, "E0103800")}).status, SNMP_ERR_WRONGVALUE) << "not the raw mode";
        EXPECT_EQ(Stored(0).bytes, "FFFFFFFFFFFF");
        EXPECT_EQ(Set({Int(modeColumn, 1, 4), Text(textColumn, 1, "e0103800")}).status, SNMP_ERR_NOERROR)
            << "the raw mode set by the same PDU";
        // The rows build on each other: stored is what the record holds after that row, so moving
        // a row changes the expected values below it. Texts of 6, 8 and 12 digits pass; 4, 7 and
        // 13 digits are a wrong value, and 14 a wrong length. The text with a zero byte is written
        // as two literals because "\038" would be read as the escape \03 followed by 8, and its
        // length is given so the text does not end at the zero.
        const struct {
            std::string text;
            long status;
            std::string stored;
        } cases[] = {
            {"e0103800", SNMP_ERR_NOERROR, "E0103800"},
            {"E01038", SNMP_ERR_NOERROR, "E01038"},
            {"e0103800aAbB", SNMP_ERR_NOERROR, "E0103800AABB"},
            {"E010", SNMP_ERR_WRONGVALUE, "E0103800AABB"},
            {"E010380", SNMP_ERR_WRONGVALUE, "E0103800AABB"},
            {"E0103G", SNMP_ERR_WRONGVALUE, "E0103800AABB"},
            {"E0 038", SNMP_ERR_WRONGVALUE, "E0103800AABB"},
            {"", SNMP_ERR_WRONGVALUE, "E0103800AABB"},
            {"E0103800AABBC", SNMP_ERR_WRONGVALUE, "E0103800AABB"},
            {"E0103800AABBCC", SNMP_ERR_WRONGLENGTH, "E0103800AABB"},
            {std::string("E01\0""38", 6), SNMP_ERR_WRONGVALUE, "E0103800AABB"},
            {"e10038", SNMP_ERR_NOERROR, "E10038"},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(Set({Text(textColumn, 1, c.text)}).status, c.status);
            // Checked after refused texts too, where the bytes of the last accepted row must still
            // be there.
            EXPECT_EQ(Stored(0).bytes, c.stored);
            const Vb v = GetOne(textColumn, 1);
            EXPECT_EQ(v.type, ASN_OCTET_STR);
            EXPECT_EQ(v.text, c.stored) << "read back in upper case";
        }
    }

    // A reset of the port runs once per set of 1; the column reads 0.
    void RebootColumn(oid column)
    {
        // Row 2 is channel 1, which is why the log lines below name Channel[1]. The refused values
        // and the accepted 0 come before the 1, so a reset started by any of them would raise the
        // counts.
        for (long refused : {2L, -1L, 255L}) EXPECT_EQ(Set({Int(column, 2, refused)}).status, SNMP_ERR_WRONGVALUE);
        EXPECT_EQ(Set({Int(column, 2, 0)}).status, SNMP_ERR_NOERROR);
        EXPECT_EQ(Set({Int(column, 2, 1)}).status, SNMP_ERR_NOERROR);
        // The reply to the set does not show that the reset has run, so the log is polled until a
        // scaled deadline. If the line does not come, the count below fails instead of the test
        // hanging.
        const auto end = std::chrono::steady_clock::now() + testcommon::Scaled(std::chrono::seconds(10));
        while (Count("INFO", "WEB", "Channel[1] reboot tuner") == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(Count("INFO", "WEB", "Channel[1] reboot tuner"), 1);
        // The shorter text also matches a reset of another channel, so this count catches one that
        // the count above would miss.
        EXPECT_EQ(Count("INFO", "WEB", "reboot tuner"), 1) << "only the port asked for, and not for a 0";
        EXPECT_EQ(GetOne(column, 2).integer, 0);
    }
};

// ABS-S card: the table at the DVB-S2 OID, frequency in MHz, no port pairs.

TEST_F(SnmpSat, AbsCardAnswersItsRecordAtTheS2Oid)
{
    ASSERT_NO_FATAL_FAILURE(Start(Board::Abs));
    // Asks for one column more than the table has, so that the end of the table is checked in the
    // same request.
    const Reply r = Get({Col(1, 2), Col(2, 2), Col(3, 2), Col(4, 2), Col(5, 2), Col(6, 2), Col(7, 2), Col(8, 2),
                         Col(9, 2), Col(10, 2), Col(11, 2), Col(12, 2)});
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, SNMP_ERR_NOERROR);
    ASSERT_EQ(r.vbs.size(), 12u);
    // Columns 1 to 10 of row 2: the row's own index, enabled, 3840 MHz, 27500, and an LO of 5150,
    // which gives an intermediate frequency of 5150 - 3840 = 1310. Columns 11 and 12 are not
    // integers and are checked separately below.
    const long expected[] = {2, 1, 3840, 27500, 5150, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(r.vbs[i].type, ASN_INTEGER) << i + 1;
        EXPECT_EQ(r.vbs[i].integer, expected[i]) << "column " << i + 1;
    }
    EXPECT_EQ(r.vbs[10].type, ASN_OCTET_STR);
    EXPECT_EQ(r.vbs[10].text, "FFFFFFFFFFFF");
    EXPECT_EQ(r.vbs[11].type, SNMP_NOSUCHOBJECT) << "11 columns";
}

TEST_F(SnmpSat, AbsSetsAreJudgedAgainstTheStoredRecordAndApplied)
{
    ASSERT_NO_FATAL_FAILURE(Start(Board::Abs));
    // The five numbers are the record after the row's PDU, and each row starts from what the one
    // before left, so the order matters. The intermediate frequency (IF) is the distance between
    // frequency and LO: 11720 alone is 6570 away from 5150, and 10600 alone is 6600 away from
    // 4000, but sent together they are 1120 apart and pass. An LO of 13551 is 1831 from 11720,
    // inside the window, so its own range is what refuses it.
    const struct {
        const char *what;
        std::vector<Vb> vbs;
        long status;
        u32 freq, lo, symbolRate, lnb, tone;
    } cases[] = {
        {"frequency, IF 1150", {Int(3, 1, 4000)}, SNMP_ERR_NOERROR, 4000, 5150, 27500, 0, 0},
        {"frequency, IF 650", {Int(3, 1, 4500)}, SNMP_ERR_WRONGVALUE, 4000, 5150, 27500, 0, 0},
        {"Ku band alone: IF against LO 5150", {Int(3, 1, 11720)}, SNMP_ERR_WRONGVALUE, 4000, 5150, 27500, 0, 0},
        {"LO alone: IF against 4000", {Int(5, 1, 10600)}, SNMP_ERR_WRONGVALUE, 4000, 5150, 27500, 0, 0},
        {"Ku band with its LO", {Int(5, 1, 10600), Int(3, 1, 11720)}, SNMP_ERR_NOERROR, 11720, 10600, 27500, 0, 0},
        {"frequency below the band", {Int(5, 1, 0), Int(3, 1, 949)}, SNMP_ERR_WRONGVALUE, 11720, 10600, 27500, 0, 0},
        {"LO above 13550", {Int(5, 1, 13551)}, SNMP_ERR_WRONGVALUE, 11720, 10600, 27500, 0, 0},
        {"symbol rate 999", {Int(4, 1, 999)}, SNMP_ERR_WRONGVALUE, 11720, 10600, 27500, 0, 0},
        {"symbol rate 45000", {Int(4, 1, 45000)}, SNMP_ERR_NOERROR, 11720, 10600, 45000, 0, 0},
        {"LNB 2, tone on", {Int(6, 1, 2), Int(7, 1, 1)}, SNMP_ERR_NOERROR, 11720, 10600, 45000, 2, 1},
        {"LNB 3 with a good symbol rate", {Int(4, 1, 1000), Int(6, 1, 3)}, SNMP_ERR_WRONGVALUE, 11720, 10600,
         45000, 2, 1},
        {"tone 2", {Int(7, 1, 2)}, SNMP_ERR_WRONGVALUE, 11720, 10600, 45000, 2, 1},
        {"enable 2", {Int(2, 1, 2)}, SNMP_ERR_WRONGVALUE, 11720, 10600, 45000, 2, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = Set(c.vbs);
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(r.status, c.status);
        // Read after refusals as well. In the row with LNB 3 the symbol rate of 1000 is good, yet
        // 45000 must stay because the PDU is refused as a whole.
        const AbsTunerParam a = Abs(0);
        EXPECT_EQ(a.u32FreMHz, c.freq);
        EXPECT_EQ(a.u32LNBFre, c.lo);
        EXPECT_EQ(a.u32SymRate, c.symbolRate);
        EXPECT_EQ(a.u32LNBVoltage, c.lnb);
        EXPECT_EQ(a.u32LNB22k, c.tone);
    }
    EXPECT_EQ(GetOne(3, 1).integer, 11720);
    EXPECT_EQ(Abs(1).u32FreMHz, 3840u) << "the other ports untouched";
}

TEST_F(SnmpSat, AbsDiseqcSwitchPortsAndCommandTexts)
{
    ASSERT_NO_FATAL_FAILURE(Start(Board::Abs));
    // On this table modes 0 and 1 take ports up to 3, modes 2 and 3 up to 15, and the raw mode 4
    // takes none, not even 0.
    ASSERT_NO_FATAL_FAILURE(PortRules(9, 10, {{0, 3, true}, {0, 4, false}, {1, 3, true}, {1, 4, false},
                                              {2, 15, true}, {2, 16, false}, {3, 15, true}, {3, -1, false},
                                              {4, 0, false}}));
    EXPECT_EQ(Set({Int(9, 1, 5)}).status, SNMP_ERR_WRONGVALUE);
    EXPECT_EQ(Set({Int(9, 2, 3)}).status, SNMP_ERR_NOERROR) << "no port pairs on this card";
    EXPECT_EQ(Stored(1).mode, 3u);
    ASSERT_NO_FATAL_FAILURE(CommandTexts(9, 11));
    ASSERT_NO_FATAL_FAILURE(RebootColumn(8));
}

// DVB-S2 card with CI, CI01 variant: every column, port pairs.

TEST_F(SnmpSat, S2FrequencyIsStoredInKilohertzAndJudgedWithTheStoredLo)
{
    ASSERT_NO_FATAL_FAILURE(Start(Board::S2Ci01));
    // Ports start at 3840, so another value is stored first. Otherwise the 3840 set next would
    // prove nothing, since it would already be there.
    ASSERT_EQ(Set({Int(3, 1, 4000)}).status, SNMP_ERR_NOERROR);
    EXPECT_EQ(S2(0).u32FreKHz, 4000000u);
    ASSERT_EQ(Set({Int(3, 1, 3840)}).status, SNMP_ERR_NOERROR) << "IF 1310 with LO 5150";
    EXPECT_EQ(S2(0).u32FreKHz, 3840000u);
    EXPECT_EQ(S2(0).u32FreMHz, 3840u);
    // The good symbol rate comes first and the bad frequency second, so the error index must be 2
    // and the 30000 must not have been stored.
    const Reply r = Set({Int(4, 1, 30000), Int(3, 1, 4500)});
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, SNMP_ERR_WRONGVALUE) << "IF 650";
    EXPECT_EQ(r.index, 2);
    EXPECT_EQ(S2(0).u32FreKHz, 3840000u);
    EXPECT_EQ(S2(0).u32SymRate, 27500u) << "nothing of the refused PDU applied";
    // Neither value would pass against the stored partner, but the pair is 1120 MHz apart. Both
    // are judged with the values the PDU itself brings.
    ASSERT_EQ(Set({Int(3, 2, 11720), Int(5, 2, 10600)}).status, SNMP_ERR_NOERROR);
    EXPECT_EQ(S2(1).u32FreKHz, 11720000u);
    EXPECT_EQ(S2(1).u32LNBFre, 10600u);
    EXPECT_EQ(GetOne(3, 2).integer, 11720) << "kHz / 1000";
    EXPECT_EQ(Set({Int(5, 2, 13551)}).status, SNMP_ERR_WRONGVALUE);
    EXPECT_EQ(Set({Int(3, 1, 14501)}).status, SNMP_ERR_WRONGVALUE);
    // Column 1 is the row's index and can be read but not set.
    EXPECT_EQ(Set({Int(1, 1, 1)}).status, SNMP_ERR_NOTWRITABLE);
}

TEST_F(SnmpSat, S2ColumnsReadAndStoreTheirFields)
{
    ASSERT_NO_FATAL_FAILURE(Start(Board::S2Ci01));
    // Each row names its record member by a pointer to member, in field for u32 members or in byte
    // for u8 ones; the other is null. The good value is set first and the bad one after it, so a
    // refusal is seen to keep the good value.
    const struct {
        oid column;
        long good, bad;
        u32 S2TunerParam::*field;
        u8 S2TunerParam::*byte;
    } cases[] = {
        {4, 1000, 45001, &S2TunerParam::u32SymRate, nullptr},
        {4, 45000, 999, &S2TunerParam::u32SymRate, nullptr},
        {6, 2, 3, &S2TunerParam::u32LNBVoltage, nullptr},
        {6, 0, -1, &S2TunerParam::u32LNBVoltage, nullptr},
        {7, 1, 2, &S2TunerParam::u32LNB22k, nullptr},
        {7, 0, -1, &S2TunerParam::u32LNB22k, nullptr},
        {9, 4, 5, &S2TunerParam::u32DisEqcMode, nullptr},
        {12, 0, 2, &S2TunerParam::u32PLSMode, nullptr},
        {13, 255, 256, nullptr, &S2TunerParam::u8ISI},
        {13, 0, -1, nullptr, &S2TunerParam::u8ISI},
        {14, 1, 0, nullptr, &S2TunerParam::u8CarrierSearchRange},
        {14, 3, 6, nullptr, &S2TunerParam::u8CarrierSearchRange},
        {14, 5, 6, nullptr, &S2TunerParam::u8CarrierSearchRange},
        {12, 1, -1, &S2TunerParam::u32PLSMode, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.column));
        // The record is fetched anew on each call. Row 3 is channel 2, an even port, so the LNB,
        // tone and DiSEqC columns can be set here; an odd port would refuse them.
        const auto stored = [&c] {
            const S2TunerParam s = S2(2);
            return c.field != nullptr ? static_cast<long>(s.*c.field) : static_cast<long>(s.*c.byte);
        };
        EXPECT_EQ(Set({Int(c.column, 3, c.good)}).status, SNMP_ERR_NOERROR);
        EXPECT_EQ(stored(), c.good);
        EXPECT_EQ(GetOne(c.column, 3).integer, c.good);
        EXPECT_EQ(Set({Int(c.column, 3, c.bad)}).status, SNMP_ERR_WRONGVALUE);
        EXPECT_EQ(stored(), c.good);
    }
    // A 0 is accepted without an error, yet the column still reads 1. A 2 is refused as out of
    // range.
    EXPECT_EQ(Set({Int(2, 3, 0)}).status, SNMP_ERR_NOERROR);
    EXPECT_EQ(GetOne(2, 3).integer, 1) << "the DVB-S2 ports stay enabled";
    EXPECT_EQ(Set({Int(2, 3, 2)}).status, SNMP_ERR_WRONGVALUE);
    EXPECT_EQ(S2(3).u32SymRate, 27500u) << "row 3 is port 2 alone";
}

// A row keeps what it last answered or took, and the value that replaced;
// when another table of the same PDU fails (the BISS keys cannot be stored),
// the row takes its values back, while the record keeps what was applied.
TEST_F(SnmpSat, S2RowKeepsItsLastValuesAndTakesThemBackOnAFailedPdu)
{
    ASSERT_NO_FATAL_FAILURE(Start(Board::S2Ci01));
    // Read on the agent thread, which owns the rows.
    const auto cache = [] {
        SnmpSatCache c{};
        // The callback writes to the local c by reference, so this depends on Snmp_RunOnAgent
        // coming back after the callback has run. The copy lets the test look at the values
        // without touching the agent's rows.
        EXPECT_EQ(Snmp_RunOnAgent([&c] {
                      for (const s2settingTable_entry *r = s2settingTable_head; r != nullptr; r = r->next)
                          if (r->index == 1) c = r->cache;
                  }),
                  0u);
        return c;
    };
    ASSERT_EQ(GetOne(4, 1).integer, 27500);
    EXPECT_EQ(cache().value[4], 27500) << "a get leaves what it answered";
    // The text needs the raw mode, which the same PDU sets. Afterwards value[4] holds the new
    // symbol rate and oldValue[4] the 27500 it replaced.
    ASSERT_EQ(Set({Int(4, 1, 30000), Int(9, 1, 4), Text(11, 1, "E01038")}).status, SNMP_ERR_NOERROR);
    EXPECT_EQ(cache().value[4], 30000);
    EXPECT_EQ(cache().oldValue[4], 27500);
    EXPECT_EQ(std::string(cache().diseqcText, cache().diseqcText_len), "E01038");

    const std::filesystem::path keys = Path_Resolve(BISS_CONFIG_FILE);
    std::filesystem::remove(keys);
    // A directory now stands where the key file belongs, so writing the keys there fails. That
    // makes the BISS part of the next PDU fail after its values were found good.
    std::filesystem::create_directories(keys);
    const Reply r = Set({{Oid({8, 2, 1, 1, 2, 7}), ASN_INTEGER, 1, ""},
                         {Oid({8, 2, 1, 1, 3, 7}), ASN_OCTET_STR, 0, "00112233aabb"}, Int(4, 1, 31000),
                         Text(11, 1, "E01039")});
    // The directory is removed before the first ASSERT, so a failing check cannot leave it behind
    // for later tests.
    std::filesystem::remove(keys);
    ASSERT_TRUE(r.answered);
    EXPECT_NE(r.status, SNMP_ERR_NOERROR);
    EXPECT_EQ(cache().value[4], 30000) << "taken back";
    // Taking back restores the current value, 30000, but leaves the old value at 0 rather than at
    // the 27500 it held before this PDU.
    EXPECT_EQ(cache().oldValue[4], 0);
    EXPECT_EQ(std::string(cache().diseqcText, cache().diseqcText_len), "E01038") << "taken back";
    EXPECT_EQ(cache().oldDiseqcText_len, 0u);
    EXPECT_EQ(S2(0).u32SymRate, 31000u) << "applied before the failure, not taken back";
}

// A row below index 1 (never built; made here by hand) is refused, read or
// set, and changes no port.
TEST_F(SnmpSat, ARowBelowIndexOneIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(Start(Board::S2Ci01));
    // The row is made on the agent's thread because that thread owns the list. Row n stands for
    // port n - 1, so row 0 has no port behind it.
    ASSERT_EQ(Snmp_RunOnAgent([] { s2settingTable_createEntry(0); }), 0u);
    const Reply get = Get({Col(4, 0)});
    const Reply set = Set({Int(4, 0, 30000)});
    // The row is removed before the replies are checked, so a failing ASSERT cannot leave it in
    // the table.
    ASSERT_EQ(Snmp_RunOnAgent([] {
                  for (s2settingTable_entry *e = s2settingTable_head; e != nullptr; e = e->next)
                      if (e->index == 0) {
                          s2settingTable_removeEntry(e);
                          // The loop has to end here, because going on would read e->next from an
                          // entry that was just removed.
                          break;
                      }
              }),
              0u);
    ASSERT_TRUE(get.answered);
    EXPECT_NE(get.status, SNMP_ERR_NOERROR);
    ASSERT_TRUE(set.answered);
    EXPECT_NE(set.status, SNMP_ERR_NOERROR);
    for (u32 port = 0; port < 4; ++port) EXPECT_EQ(S2(port).u32SymRate, 27500u) << port;
}

TEST_F(SnmpSat, S2OddPortShowsTheEvenPortsLnbToneAndDiseqcAndRefusesThem)
{
    ASSERT_NO_FATAL_FAILURE(Start(Board::S2Ci01));
    // Two PDUs, because the text needs mode 4 and port 9 needs mode 2. The text stays stored when
    // the mode changes, so row 2 can show all three further down.
    ASSERT_EQ(Set({Int(6, 1, 2), Int(7, 1, 1), Int(9, 1, 4), Text(11, 1, "E01038")}).status, SNMP_ERR_NOERROR);
    ASSERT_EQ(Set({Int(9, 1, 2), Int(10, 1, 9)}).status, SNMP_ERR_NOERROR);
    for (oid row : {2, 4}) {
        SCOPED_TRACE("row " + std::to_string(row));
        // Rows 2 and 4 are ports 1 and 3. The last PDU pairs a good symbol rate with a column the
        // odd port does not own, and 27500 must stay because nothing of a refused PDU is applied.
        const std::vector<Vb> refused[] = {{Int(6, row, 1)}, {Int(7, row, 0)}, {Int(9, row, 0)},
                                           {Int(10, row, 1)}, {Text(11, row, "E01039")},
                                           {Int(4, row, 30000), Int(6, row, 1)}};
        for (const auto &vbs : refused) EXPECT_EQ(Set(vbs).status, SNMP_ERR_WRONGVALUE);
        // The odd port's own record keeps 0 volts setting; the even port's value shows in the
        // table's answer alone, not in this record.
        EXPECT_EQ(S2(row - 1).u32LNBVoltage, 0u);
        EXPECT_EQ(S2(row - 1).u32SymRate, 27500u);
    }
    // Rows 2 and 4 follow different ports: row 2 shows port 0's LNB setting of 2, while row 4
    // shows port 2's, still 0.
    const Reply r = Get({Col(6, 2), Col(7, 2), Col(9, 2), Col(10, 2), Col(11, 2), Col(6, 4)});
    ASSERT_EQ(r.vbs.size(), 6u);
    EXPECT_EQ(r.vbs[0].integer, 2) << "port 0's LNB voltage";
    EXPECT_EQ(r.vbs[1].integer, 1);
    EXPECT_EQ(r.vbs[2].integer, 2);
    EXPECT_EQ(r.vbs[3].integer, 9);
    EXPECT_EQ(r.vbs[4].text, "E01038");
    EXPECT_EQ(r.vbs[5].integer, 0) << "port 2's";
    EXPECT_EQ(Set({Int(4, 2, 30000)}).status, SNMP_ERR_NOERROR) << "the odd port's own columns";
    EXPECT_EQ(S2(1).u32SymRate, 30000u);
}

TEST_F(SnmpSat, S2DiseqcSwitchPortsAndCommandTexts)
{
    ASSERT_NO_FATAL_FAILURE(Start(Board::S2Ci01));
    // The same limits as on the ABS-S table: modes 0 and 1 go up to port 3, modes 2 and 3 up to
    // 15, and mode 4 takes no port.
    ASSERT_NO_FATAL_FAILURE(PortRules(9, 10, {{0, 3, true}, {1, 3, true}, {1, 4, false}, {2, 15, true},
                                              {2, 16, false}, {3, 15, true}, {4, 0, false}}));
    ASSERT_NO_FATAL_FAILURE(CommandTexts(9, 11));
    ASSERT_NO_FATAL_FAILURE(RebootColumn(8));
}

TEST_F(SnmpSat, S2CardOtherThanCi01HidesItsDiseqcAndStreamColumns)
{
    ASSERT_NO_FATAL_FAILURE(Start(Board::S2Ci));
    Reply last;
    const std::vector<Vb> walk = testsnmp::Walk(testsnmp::Peer(port_), Oid({8, 3, kS2Arc}), "public", &last);
    // Visits 32 values. The last one must be column 8 of row 4, which shows that the walk goes
    // column by column and returns nothing from the hidden ones.
    EXPECT_EQ(walk.size(), 8u * 4u) << "columns 1 to 8 of four rows";
    ASSERT_FALSE(walk.empty());
    EXPECT_EQ(walk.back().name, Col(8, 4));
    EXPECT_EQ(last.status, SNMP_ERR_NOERROR) << "the walk passes over columns 9 to 14 and leaves the table";
    // The two hidden groups answer differently: columns 9 to 11 fail the request with no access,
    // while columns 12 to 14 give a reply whose value is not an integer.
    for (oid column : {9, 10, 11}) EXPECT_EQ(Get({Col(column, 1)}).status, SNMP_ERR_NOACCESS) << column;
    for (oid column : {12, 13, 14}) {
        const Reply r = Get({Col(column, 1)});
        ASSERT_EQ(r.vbs.size(), 1u);
        EXPECT_NE(r.vbs[0].type, ASN_INTEGER) << column << " answers no value";
    }
    // Its front end has no DiSEqC path: a DiSEqC setting is refused whole.
    const Diseqc before = Stored(0);
    ASSERT_EQ(before.mode, 0u);
    // Each PDU asks for a DiSEqC mode other than 0. The first also carries a good stream number,
    // 7, which must not be stored, as the check for 0 below shows.
    for (const std::vector<Vb> &vbs : {std::vector<Vb>{Int(13, 1, 7), Int(9, 1, 2), Int(10, 1, 12)},
                                       std::vector<Vb>{Int(9, 1, 3)},
                                       std::vector<Vb>{Int(9, 1, 4), Text(11, 1, "E01038F0")}}) {
        const Reply r = Set(vbs);
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(r.status, SNMP_ERR_WRONGVALUE);
    }
    EXPECT_EQ(S2(0).u8ISI, 0u);
    EXPECT_EQ(Stored(0).mode, before.mode);
    EXPECT_EQ(Stored(0).port, before.port);
    EXPECT_EQ(Stored(0).bytes, before.bytes);
    // With mode 0 the same kind of PDU passes, and both the stream number and the switch port are
    // stored, although the card hides those columns from a get.
    EXPECT_EQ(Set({Int(13, 1, 7), Int(9, 1, 0), Int(10, 1, 3)}).status, SNMP_ERR_NOERROR) << "no DiSEqC asked";
    EXPECT_EQ(S2(0).u8ISI, 7u);
    EXPECT_EQ(Stored(0).port, 3u);
}

// The free-to-air cards: LO judged against the stored frequency.

TEST_F(SnmpSat, FtaLoIsJudgedAgainstTheStoredFrequencyRightAfterStart)
{
    ASSERT_NO_FATAL_FAILURE(Start(Board::Fta));
    // 5000 - 3840 = 1160 is inside the window right after the start, so the check must use the
    // stored frequency. Measured from 0, an LO of 5000 would be far outside.
    EXPECT_EQ(Set({Int(4, 1, 5000)}).status, SNMP_ERR_NOERROR) << "IF 1160 from the stored 3840";
    EXPECT_EQ(S2(0).u32LNBFre, 5000u);
    EXPECT_EQ(Set({Int(4, 1, 4500)}).status, SNMP_ERR_WRONGVALUE) << "IF 660";
    EXPECT_EQ(Set({Int(4, 1, -5000)}).status, SNMP_ERR_WRONGVALUE);
    EXPECT_EQ(S2(0).u32LNBFre, 5000u);
    // 11720 is 6720 away from the stored LO of 5000 and still passes, because this table checks
    // the window when the LO is set and not when the frequency is.
    EXPECT_EQ(Set({Int(2, 1, 11720)}).status, SNMP_ERR_NOERROR) << "a frequency by its range alone";
    EXPECT_EQ(S2(0).u32FreKHz, 11720000u);
    EXPECT_EQ(Set({Int(4, 1, 10600)}).status, SNMP_ERR_NOERROR) << "judged with the stored 11720";
    EXPECT_EQ(Set({Int(2, 2, 12000), Int(4, 2, 10600)}).status, SNMP_ERR_NOERROR);
    // The LO comes first in the PDU. Against the stored 12000 it would be 6850 away, but against
    // the 3840 sent with it the distance is 1310, so the new frequency counts whatever the order.
    EXPECT_EQ(Set({Int(4, 2, 5150), Int(2, 2, 3840), Int(3, 2, 1000)}).status, SNMP_ERR_NOERROR);
    EXPECT_EQ(S2(1).u32FreKHz, 3840000u);
    EXPECT_EQ(S2(1).u32SymRate, 1000u);
    for (const auto &vbs : std::vector<std::vector<Vb>>{
             {Int(2, 1, 949)}, {Int(2, 1, 14501)}, {Int(3, 1, 45001)}, {Int(5, 1, 3)}, {Int(6, 1, 2)}}) {
        EXPECT_EQ(Set(vbs).status, SNMP_ERR_WRONGVALUE);
    }
    EXPECT_EQ(Get({Col(8, 1)}).vbs.at(0).type, SNMP_NOSUCHOBJECT) << "7 columns";
}

TEST_F(SnmpSat, FtaOddPortShowsTheEvenPortsLnbAndTone)
{
    ASSERT_NO_FATAL_FAILURE(Start(Board::Fta));
    // Row 1 is port 0, whose settings row 2 shows. Row 3 is port 2, an even port with its own
    // values, so its LNB column must still read 0.
    ASSERT_EQ(Set({Int(5, 1, 1), Int(6, 1, 1)}).status, SNMP_ERR_NOERROR);
    EXPECT_EQ(S2(0).u32LNBVoltage, 1u);
    EXPECT_EQ(Set({Int(5, 2, 2)}).status, SNMP_ERR_WRONGVALUE);
    EXPECT_EQ(Set({Int(6, 4, 0)}).status, SNMP_ERR_WRONGVALUE);
    EXPECT_EQ(S2(1).u32LNBVoltage, 0u);
    const Reply r = Get({Col(5, 2), Col(6, 2), Col(5, 3)});
    ASSERT_EQ(r.vbs.size(), 3u);
    EXPECT_EQ(r.vbs[0].integer, 1);
    EXPECT_EQ(r.vbs[1].integer, 1);
    EXPECT_EQ(r.vbs[2].integer, 0);
    ASSERT_NO_FATAL_FAILURE(RebootColumn(7));
}

TEST_F(SnmpSat, Fta01LoDiseqcAndStreamColumns)
{
    ASSERT_NO_FATAL_FAILURE(Start(Board::Fta01));
    EXPECT_EQ(Set({Int(4, 2, 5000)}).status, SNMP_ERR_NOERROR) << "the stored 3840, not 0";
    EXPECT_EQ(S2(1).u32LNBFre, 5000u);
    EXPECT_EQ(Set({Int(4, 2, 4500)}).status, SNMP_ERR_WRONGVALUE);
    // Row 2 is an odd port, and its LNB and tone are accepted here, unlike on the other
    // free-to-air table.
    ASSERT_EQ(Set({Int(5, 2, 2), Int(6, 2, 1), Int(11, 2, 0), Int(12, 2, 9), Int(13, 2, 2)}).status,
              SNMP_ERR_NOERROR) << "no port pairs";
    const S2TunerParam s = S2(1);
    EXPECT_EQ(s.u32LNBVoltage, 2u);
    EXPECT_EQ(s.u32LNB22k, 1u);
    EXPECT_EQ(s.u32PLSMode, 0u);
    EXPECT_EQ(s.u8ISI, 9u);
    EXPECT_EQ(s.u8CarrierSearchRange, 2u);
    for (const auto &vbs : std::vector<std::vector<Vb>>{{Int(11, 1, 2)}, {Int(12, 1, 256)}, {Int(13, 1, 6)},
                                                        {Int(7, 1, 5)}, {Int(5, 1, 3)}}) {
        EXPECT_EQ(Set(vbs).status, SNMP_ERR_WRONGVALUE);
    }
    // The limits sit on other modes than in the DVB-S2 and ABS-S tables: here modes 0 and 2 stop
    // at port 3, while modes 1 and 3 go up to 15.
    ASSERT_NO_FATAL_FAILURE(PortRules(7, 8, {{0, 3, true}, {0, 4, false}, {1, 15, true}, {1, 16, false},
                                             {2, 3, true}, {2, 4, false}, {3, 15, true}, {4, 0, false}}));
    ASSERT_NO_FATAL_FAILURE(CommandTexts(7, 9));
    ASSERT_NO_FATAL_FAILURE(RebootColumn(10));
}

}  // namespace

namespace {

// Both ends of the LO's own range, each where the intermediate frequency
// window would let the value pass: 0 kept and -1 refused beside a frequency of
// 950 MHz, and on the tables that judge the frequency by the LO, 13550 kept
// and 13551 refused beside 11720 MHz.
TEST_F(SnmpSat, LoRangeEndsOfEveryVariant)
{
    struct Variant {
        Board board;
        oid freqColumn, loColumn;
        bool upperEnd;
    };
    for (const Variant v : {Variant{Board::Abs, 3, 5, true}, Variant{Board::S2Ci01, 3, 5, true},
                            Variant{Board::Fta, 2, 4, false}, Variant{Board::Fta01, 2, 4, false}}) {
        SCOPED_TRACE(static_cast<int>(v.board));
        ASSERT_NO_FATAL_FAILURE(Start(v.board));
        // The ABS-S card has its own record type, so the LO is read through a different getter
        // there.
        const auto lo = [&v] { return v.board == Board::Abs ? Abs(0).u32LNBFre : S2(0).u32LNBFre; };
        if (v.upperEnd) {
            // Sets up 11720 MHz first. 13550 is 1830 away and 13551 is 1831 away, both inside the
            // window, so the LO's own upper limit is what separates them.
            ASSERT_EQ(Set({Int(v.loColumn, 1, 10600), Int(v.freqColumn, 1, 11720)}).status, SNMP_ERR_NOERROR);
            EXPECT_EQ(Set({Int(v.loColumn, 1, 13550)}).status, SNMP_ERR_NOERROR);
            EXPECT_EQ(lo(), 13550u);
            EXPECT_EQ(Set({Int(v.loColumn, 1, 13551)}).status, SNMP_ERR_WRONGVALUE);
            EXPECT_EQ(lo(), 13550u);
        }
        // 950 MHz is 950 from an LO of 0 and 951 from -1. Both are inside the window, so -1 can be
        // refused only for being below the LO's range.
        EXPECT_EQ(Set({Int(v.loColumn, 1, 0), Int(v.freqColumn, 1, 950)}).status, SNMP_ERR_NOERROR);
        EXPECT_EQ(lo(), 0u);
        EXPECT_EQ(Set({Int(v.loColumn, 1, -1)}).status, SNMP_ERR_WRONGVALUE);
        EXPECT_EQ(lo(), 0u);
        // One test runs four boards, so the fixture's teardown is done by hand in the same order,
        // and SetUp readies the next round. After the last round, that SetUp is what the fixture's
        // own TearDown takes down.
        testsnmp::StopAgent(thread_);
        port_ = 0;
        tunertest::ChipDouble::Get().Uninstall();
        TunerCard::TearDown();
        TunerCard::SetUp();
    }
}

// Both sides of every edge of the intermediate frequency window (950..2150
// MHz between frequency and LO, below and above the LO) and of the
// frequency range, on each satellite table.
TEST_F(SnmpSat, FrequencyAndLoWindowEdgesOfEveryVariant)
{
    // The column here is a plain choice between frequency and LO, not an OID arc. The variant
    // turns it into the table's real column, so one list of steps serves two tables.
    struct Step {
        oid column;  // 0: the frequency column, 1: the LO column of the table
        long value;
        bool accepted;
    };
    // From the stored 3840 MHz behind a 5150 MHz LO.
    const Step freqAgainstLo[] = {
        {0, 4200, true}, {0, 4201, false}, {0, 3000, true}, {0, 2999, false},
        {0, 6100, true}, {0, 6099, false}, {0, 7300, true}, {0, 7301, false},
        // LO against the stored 7300 MHz.
        {1, 6350, true}, {1, 6351, false}, {1, 5150, true}, {1, 5149, false},
        {1, 8250, true}, {1, 8249, false}, {1, 9450, true}, {1, 9451, false},
    };
    // Tables whose frequency has its range alone: the LO against the stored 3840 MHz.
    const Step loOnly[] = {
        {1, 4790, true},  {1, 4789, false}, {1, 5990, true},  {1, 5991, false}, {1, 2890, true},
        {1, 2891, false}, {1, 1690, true},  {1, 1689, false}, {0, 950, true},   {0, 949, false},
        {0, 14500, true}, {0, 14501, false},
    };
    struct Variant {
        Board board;
        oid freqColumn, loColumn;
        bool windowOnFrequency;
    };
    for (const Variant v : {Variant{Board::Abs, 3, 5, true}, Variant{Board::S2Ci01, 3, 5, true},
                            Variant{Board::Fta, 2, 4, false}, Variant{Board::Fta01, 2, 4, false}}) {
        SCOPED_TRACE(static_cast<int>(v.board));
        ASSERT_NO_FATAL_FAILURE(Start(v.board));
        // Brings both record types to MHz: the DVB-S2 record keeps the frequency in kHz, so
        // 3840000 becomes 3840.
        const auto stored = [&v]() -> std::pair<long, long> {
            if (v.board == Board::Abs) return {Abs(0).u32FreMHz, Abs(0).u32LNBFre};
            return {S2(0).u32FreKHz / 1000, S2(0).u32LNBFre};
        };
        ASSERT_EQ(stored(), (std::pair<long, long>{3840, 5150}));
        std::pair<long, long> expect = stored();
        // Steps run in order from the last accepted values. With the LO at 5150, 4200 is 950 away
        // and passes, 4201 is 949 away and fails; 3000 is 2150 away and passes, 2999 is 2151 away
        // and fails. In loOnly the LO ends at 1690, so a frequency of 950 is just 740 away and
        // still passes, since that table checks the frequency by its range alone.
        const Step *steps = v.windowOnFrequency ? freqAgainstLo : loOnly;
        const size_t n = v.windowOnFrequency ? std::size(freqAgainstLo) : std::size(loOnly);
        for (size_t i = 0; i < n; ++i) {
            const Step &s = steps[i];
            SCOPED_TRACE((s.column == 0 ? "frequency " : "LO ") + std::to_string(s.value));
            const Reply r = Set({Int(s.column == 0 ? v.freqColumn : v.loColumn, 1, s.value)});
            ASSERT_TRUE(r.answered);
            EXPECT_EQ(r.status == SNMP_ERR_NOERROR, s.accepted) << r.status;
            // The conditional picks which half of the pair to assign, so expect follows accepted
            // steps and stays put on refused ones. Comparing the whole pair also catches a set
            // that changes the other column.
            if (s.accepted) (s.column == 0 ? expect.first : expect.second) = s.value;
            EXPECT_EQ(stored(), expect);
        }
        // Same hand-made teardown as in the range test above: port_ goes to 0 so the stopped agent
        // is not stopped again.
        testsnmp::StopAgent(thread_);
        port_ = 0;
        tunertest::ChipDouble::Get().Uninstall();
        TunerCard::TearDown();
        TunerCard::SetUp();
    }
}

}  // namespace

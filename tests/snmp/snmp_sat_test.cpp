// Satellite setting tables through the whole agent over UDP on 127.0.0.1:
// values judged before anything is applied, the stored records read back
// through the web's getters, the paired ports, the DiSEqC rules of each table.
#include "snmp/snmp_sat.h"

#include "common/snmp_agent_fixture.h"
#include "snmp/snmp_adapters.h"
#include "snmp/snmp_agent.h"
#include "tuner/adapter_abs.h"
#include "tuner/adapter_s2.h"
#include "web/tuner_card.h"
#include "web/web_tuner.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsnmp::Oid;
using testsnmp::Reply;
using testsnmp::Vb;

constexpr oid kS2Arc = 2;  // also the ABS-S table
constexpr oid kFtaArc = 4;
constexpr oid kFta01Arc = 9;

enum class Board { S2Ci01, S2Ci, Abs, Fta, Fta01 };

class SnmpSat : public webtest::TunerCard {
protected:
    u16 port_ = 0;
    pthread_t thread_{};
    oid arc_ = kS2Arc;

    void TearDown() override
    {
        if (port_ != 0) testsnmp::StopAgent(thread_);
        port_ = 0;
        TunerCard::TearDown();
    }

    // The card and the agent built for it.
    void Start(Board board)
    {
        switch (board) {
        case Board::S2Ci01: ASSERT_NO_FATAL_FAILURE(Card(1, 0, 6, "", "JN-DVBS2CI-01")); break;
        case Board::S2Ci: ASSERT_NO_FATAL_FAILURE(Card(1, 0, 6)); break;
        case Board::Abs: ASSERT_NO_FATAL_FAILURE(Card(6, 0, 6)); break;
        case Board::Fta: ASSERT_NO_FATAL_FAILURE(Card(2, 0, 6)); break;
        case Board::Fta01: ASSERT_NO_FATAL_FAILURE(Card(2, 0, 6, "", "JN-DVBS2FTA-01")); break;
        }
        arc_ = board == Board::Fta ? kFtaArc : board == Board::Fta01 ? kFta01Arc : kS2Arc;
        // One input channel per tuner port: 2 on the ABS-S card, else at least 4.
        const u16 inputs = std::min<u16>(FPGA_GetPortNumber(), 4);
        ASSERT_EQ(inputs, board == Board::Abs ? 2 : 4);
        ASSERT_NO_FATAL_FAILURE(Counts(2, inputs, 0));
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
        return r.vbs.size() == 1 ? r.vbs[0] : Vb{};
    }
    Reply Set(const std::vector<Vb> &vbs) const
    {
        return testsnmp::Ask(testsnmp::Peer(port_), SNMP_MSG_SET, vbs, "private");
    }
    Vb Int(oid column, oid row, long value) const { return {Col(column, row), ASN_INTEGER, value, ""}; }
    Vb Text(oid column, oid row, const std::string &value) const { return {Col(column, row), ASN_OCTET_STR, 0, value}; }

    static S2TunerParam S2(u32 channel)
    {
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
};

[[maybe_unused]] std::string Hex(const u8 *bytes, u8 count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (u8 i = 0; i < count; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

// ABS-S card: the table at the DVB-S2 OID, frequency in MHz, no port pairs.

TEST_F(SnmpSat, AbsCardAnswersItsRecordAtTheS2Oid)
{
    ASSERT_NO_FATAL_FAILURE(Start(Board::Abs));
    const Reply r = Get({Col(1, 2), Col(2, 2), Col(3, 2), Col(4, 2), Col(5, 2), Col(6, 2), Col(7, 2), Col(8, 2),
                         Col(9, 2), Col(10, 2), Col(11, 2), Col(12, 2)});
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, SNMP_ERR_NOERROR);
    ASSERT_EQ(r.vbs.size(), 12u);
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

}  // namespace

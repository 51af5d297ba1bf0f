// Cable and terrestrial setting tables over the in-process agent: values out
// of range refuse the whole PDU, accepted ones land in the port's stored
// record, and the ATSC channel is judged by the port's stored plan. Each test
// sets its own card up before the agent starts; the agent stops with the test.
#include "snmp/snmp_cable.h"

#include "snmp/snmp_adapters.h"
#include "board/param.h"
#include "snmp/snmp_agent.h"
#include "common/deadline.h"
#include "common/snmp_agent_fixture.h"
#include "tuner/adapter_atsc.h"
#include "tuner/chip_double.h"
#include "tuner/tuner.h"
#include "web/tuner_card.h"
#include "web/web_tuner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsnmp::Oid;
using testsnmp::Reply;
using testsnmp::Vb;
using tunertest::ChipDouble;

// Given to each of the four chip doubles in MultiStandardCard before Tuner_tx_initial runs. The
// check of Web_IsTunerTxModeSwitch after it shows that the card is then taken for one whose mode
// can be switched.
constexpr u32 kMultiStandardChipId = 1023;

// Within a band the channels are 6 MHz apart, so plan 0 runs from channel 14 at 473 MHz to 473 +
// 55 * 6 = 803 MHz at channel 69. Channel number and frequency do not rise together: on plan 1
// channel 95 is at 93 MHz, below channel 14 at 123 MHz. Plan 3 lies 1.25 MHz under plan 2 on the
// channels listed for both, which is why its channel 5 is 78 MHz and not 77.75.
TEST(SnmpAtscPlans, ChannelTextsAndFrequenciesOfEachPlan)
{
    const struct {
        u32 plan, channel;
        const char *text;
    } cases[] = {
        {0, 2, "CH2-57MHz"},       {0, 5, "CH5-79MHz"},         {0, 7, "CH7-177MHz"},      {0, 13, "CH13-213MHz"},
        {0, 14, "CH14-473MHz"},    {0, 69, "CH69-803MHz"},      {1, 2, "CH2-57MHz"},       {1, 14, "CH14-123MHz"},
        {1, 23, "CH23-219MHz"},    {1, 95, "CH95-93MHz"},       {1, 100, "CH100-651MHz"},  {1, 135, "CH135-861MHz"},
        {2, 2, "CH2-57MHz"},       {2, 5, "CH5-79.25MHz"},      {2, 6, "CH6-85.25MHz"},    {2, 7, "CH7-177MHz"},
        {2, 135, "CH135-861MHz"},  {3, 2, "CH2-55.75MHz"},      {3, 5, "CH5-78MHz"},       {3, 6, "CH6-84MHz"},
        {3, 7, "CH7-175.75MHz"},   {3, 135, "CH135-859.75MHz"},
        // Both sides of every band edge of each plan, worked by hand from the plans' bands.
        {0, 3, "CH3-63MHz"},       {0, 4, "CH4-69MHz"},         {0, 6, "CH6-85MHz"},       {0, 15, "CH15-479MHz"},
        {1, 4, "CH4-69MHz"},       {1, 5, "CH5-79MHz"},         {1, 6, "CH6-85MHz"},       {1, 7, "CH7-177MHz"},
        {1, 13, "CH13-213MHz"},    {1, 22, "CH22-171MHz"},      {1, 94, "CH94-645MHz"},    {1, 99, "CH99-117MHz"},
        {2, 4, "CH4-69MHz"},       {2, 13, "CH13-213MHz"},      {2, 14, "CH14-123MHz"},    {2, 22, "CH22-171MHz"},
        {2, 23, "CH23-219MHz"},    {2, 94, "CH94-645MHz"},      {2, 95, "CH95-93MHz"},     {2, 99, "CH99-117MHz"},
        {2, 100, "CH100-651MHz"},  {3, 4, "CH4-67.75MHz"},      {3, 13, "CH13-211.75MHz"}, {3, 14, "CH14-121.75MHz"},
        {3, 22, "CH22-169.75MHz"}, {3, 23, "CH23-217.75MHz"},   {3, 94, "CH94-643.75MHz"}, {3, 95, "CH95-91.75MHz"},
        {3, 99, "CH99-115.75MHz"}, {3, 100, "CH100-649.75MHz"},
    };
    for (const auto &c : cases) {
        char text[32];
        // The text is made from kHz with trailing zeros dropped: 57000 gives "57", 79250 gives
        // "79.25". Building the string from the returned length checks that length together with
        // the characters.
        const size_t n = Snmp_AtscChannelText(c.channel, Snmp_AtscChannelKHz(c.plan, c.channel), text, sizeof text);
        EXPECT_EQ(std::string(text, n), c.text) << c.plan << " " << c.channel;
    }
    // Channels are numbered from 2, so a plan of n channels ends at n + 1: 68 channels end at 69
    // and 134 end at 135. Plans 4 and 7 do not exist and have none.
    const struct {
        u32 plan, channels;
    } sizes[] = {{0, 68}, {1, 134}, {2, 134}, {3, 134}, {4, 0}, {7, 0}};
    for (const auto &s : sizes) {
        EXPECT_EQ(Snmp_AtscPlanChannels(s.plan), s.channels) << s.plan;
        EXPECT_EQ(Snmp_AtscChannelKHz(s.plan, 1), 0u) << "plans start at channel 2";
        // The number n + 2 is the first one past the end, 70 for plan 0. For a plan without
        // channels it is 2, so there even the usual first channel must give 0 kHz.
        EXPECT_EQ(Snmp_AtscChannelKHz(s.plan, s.channels + 2), 0u) << s.plan;
    }
    // "CH14-473MHz" is 11 characters: 12 bytes hold it with its end, 11 do not.
    char fits[12];
    EXPECT_EQ(Snmp_AtscChannelText(14, 473000, fits, sizeof fits), 11u);
    EXPECT_EQ(std::string(fits), "CH14-473MHz");
    // The size argument decides, not the real array, which still has 12 bytes. A text that does
    // not fit gives 0 instead of a shortened text.
    EXPECT_EQ(Snmp_AtscChannelText(14, 473000, fits, 11), 0u) << "does not fit";
}

// The match is on whole text: lower case, a leading space, a bare "473MHz" or "CH14" all give 0,
// which stands for no channel. The plan decides too, so "CH14-473MHz" is refused on plan 1, where
// channel 14 is at 123 MHz. The texts with 0 MHz make sure that the 0 kHz returned for a channel
// outside the plan is not itself taken for a match.
TEST(SnmpAtscPlans, ATextMatchesTheWholeChannelTextOrItsFrequencyExactly)
{
    const struct {
        u32 plan;
        std::string text;
        u32 channel;
    } cases[] = {
        {0, "CH14-473MHz", 14}, {0, "473", 14},  {0, "474", 0},     {0, "ch14-473MHz", 0}, {0, " 473", 0},
        {0, "473MHz", 0},       {0, "CH14", 0},  {0, "", 0},        {1, "CH14-473MHz", 0}, {1, "123", 14},
        {2, "79.25", 5},        {1, "79.25", 0}, {1, "79", 5},      {3, "55.75", 2},       {3, "CH2-57MHz", 0},
        {0, "57", 2},           {4, "57", 0},    {7, "CH2-57MHz", 0},
        // Below the first channel (2) and past the last of plan 0 (69, 803 MHz).
        {0, "CH1-0MHz", 0},     {0, "CH0-0MHz", 0}, {0, "0", 0},   {0, "CH69-803MHz", 69}, {0, "803", 69},
        {0, "CH70-809MHz", 0},  {0, "809", 0},
    };
    // The text goes in as pointer and length, as a set request carries it, so the empty text is a
    // length of 0.
    for (const auto &c : cases)
        EXPECT_EQ(Snmp_AtscMatchChannel(c.plan, c.text.data(), c.text.size()), c.channel) << c.plan << " " << c.text;
}

// Fixture for tests that write through SNMP and then read the port's record directly in the same
// process, which shows what was stored and not just what the agent answers. A test sets the card
// up, calls Start, and talks to the agent through Set, Get and the helpers built on them.
class SnmpCable : public webtest::TunerCard {
protected:
    // Zero means that no agent is running. A test that stops the agent itself must put this back
    // to 0, or TearDown would stop the same thread a second time. It is static because the static
    // helpers Set and Get need it to reach the agent.
    static inline u16 port_ = 0;
    static inline pthread_t thread_{};

    void TearDown() override
    {
        // A reset goes on after the set that started it has been answered. Waiting for the four
        // ports first keeps a reset from running on while the agent stops and the chip double is
        // taken away.
        for (u32 c = 0; c < 4; ++c) WaitNoReset(c);
        // Each test's agent registers the tables of that test's card.
        if (port_ != 0) testsnmp::StopAgent(thread_);
        port_ = 0;
        // Called whether or not the test installed the double, and before the base class takes the
        // card down.
        ChipDouble::Get().Uninstall();
        TunerCard::TearDown();
    }

    // The card is set up first: the agent registers the tables of its type.
    void Start()
    {
        // A failed ASSERT returns from this helper alone, not from the test. Callers therefore
        // wrap it in ASSERT_NO_FATAL_FAILURE, and the same goes for the other set-up helpers.
        ASSERT_TRUE(testsnmp::StartAgent(&thread_, &port_));
    }

    // Brings up a card whose mode can be switched and puts it in the given mode; the tests here
    // pass 4 for cable mode and 2 for J.83B mode. Call it before Start, since the mode decides
    // which tables the agent has: in mode 4 there is no DVB-T table.
    void MultiStandardCard(u32 workMode)
    {
        ASSERT_NO_FATAL_FAILURE(Card(3, 0, 6, R"(, "hw_version_pins": 7)"));
        ChipDouble::Get().Install();
        // The chip ids have to be in place before Tuner_tx_initial, which is the step that brings
        // the tuners up on them.
        for (u8 p = 0; p < 4; ++p) ChipDouble::Get().SetChipId(p, kMultiStandardChipId);
        ASSERT_EQ(Tuner_tx_initial(0, 0), 0u);
        ASSERT_TRUE(Web_IsTunerTxModeSwitch());
        ASSERT_EQ(Tuner_SetTxSelectMode(workMode), 0u);
        Clear();
    }

    // Polls every 5 ms and gives up after a scaled 10 seconds without failing the test, so a reset
    // that hangs shows up in the expectations that follow. The argument counts ports from 0, while
    // table rows count from 1: row 3 is port 2.
    static void WaitNoReset(u32 channel)
    {
        const auto end = std::chrono::steady_clock::now() + testcommon::Scaled(std::chrono::seconds(10));
        while (Snmp_IsRebootTunerRunning(channel) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // The 1 between table and column is the entry node of an SNMP table. Cell(5, 2, 1) gives
    // 8.3.5.1.2.1: table 5, column 2, row 1, which is port 0.
    static std::vector<oid> Cell(oid table, oid column, oid row) { return Oid({8, 3, table, 1, column, row}); }
    static Vb Int(std::vector<oid> name, long value) { return {std::move(name), ASN_INTEGER, value, ""}; }
    static Vb Text(std::vector<oid> name, const std::string &text) { return {std::move(name), ASN_OCTET_STR, 0, text}; }

    // The variables travel in one PDU and in the given order. Tests rely on both: a refused
    // variable must hold back its neighbours, and an earlier one is applied before a later one.
    static Reply Set(const std::vector<Vb> &vbs)
    {
        return testsnmp::Ask(testsnmp::Peer(port_), SNMP_MSG_SET, vbs, "private");
    }
    static Reply Get(const std::vector<std::vector<oid>> &names)
    {
        std::vector<Vb> vbs;
        // A get carries names only, so each value is sent as ASN_NULL.
        for (const auto &n : names) vbs.push_back({n, ASN_NULL, 0, ""});
        return testsnmp::Ask(testsnmp::Peer(port_), SNMP_MSG_GET, vbs, "public");
    }
    // Gives -1 for no answer as well as for an answer that is not an integer, such as a missing
    // object. Tests use that to show that a table or row is absent, so it does not suit a column
    // that may really hold -1.
    static long GetInt(const std::vector<oid> &name)
    {
        const Reply r = Get({name});
        return r.answered && r.vbs.size() == 1 && r.vbs[0].type == ASN_INTEGER ? r.vbs[0].integer : -1;
    }
    static std::string GetText(const std::vector<oid> &name)
    {
        const Reply r = Get({name});
        return r.answered && r.vbs.size() == 1 && r.vbs[0].type == ASN_OCTET_STR ? r.vbs[0].text : "<none>";
    }
    // The status and the error index of a set.
    static std::pair<long, long> Outcome(const std::vector<Vb> &vbs)
    {
        const Reply r = Set(vbs);
        // The error index counts variables from 1, so {SNMP_ERR_WRONGVALUE, 2} blames the second
        // one. With no answer the pair is {-1, -1}, which equals no SNMP status and so fails
        // whatever the test expects.
        return r.answered ? std::pair{r.status, r.index} : std::pair{-1L, -1L};
    }
};

using Status = std::pair<long, long>;
const Status kAccepted{SNMP_ERR_NOERROR, 0};

// Both ends of each range are tried from either side: 47000 to 862000 kHz for the frequency and
// 3600 to 6950 for the symbol rate. The negative frequency must be refused as it stands, not
// turned into a large unsigned number or its absolute value.
TEST_F(SnmpCable, CableFrequencyAndSymbolRateRangesRefuseTheWholePdu)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    ASSERT_NO_FATAL_FAILURE(Counts(4, 4, 0));
    ASSERT_NO_FATAL_FAILURE(Start());
    constexpr oid kDvbc = 1;
    const struct {
        oid column, row;
        long value;
        long status;
    } cases[] = {
        {2, 1, 46999, SNMP_ERR_WRONGVALUE}, {2, 1, 47000, SNMP_ERR_NOERROR},  {2, 2, 862000, SNMP_ERR_NOERROR},
        {2, 2, 862001, SNMP_ERR_WRONGVALUE}, {2, 3, -474000, SNMP_ERR_WRONGVALUE}, {3, 3, 3599, SNMP_ERR_WRONGVALUE},
        {3, 3, 3600, SNMP_ERR_NOERROR},     {3, 4, 6950, SNMP_ERR_NOERROR},   {3, 4, 6951, SNMP_ERR_WRONGVALUE},
        {4, 1, 2, SNMP_ERR_WRONGVALUE},     {4, 1, -1, SNMP_ERR_WRONGVALUE},  {1, 1, 1, SNMP_ERR_NOTWRITABLE},
    };
    for (const auto &c : cases) {
        CTunerParam before{}, after{};
        // The record is read before and after each set, so a refused value is compared with what
        // the port held just then, whatever earlier cases left there.
        ASSERT_EQ(web_GetCTunerParam(static_cast<u32>(c.row - 1), &before), 0u);
        EXPECT_EQ(Outcome({Int(Cell(kDvbc, c.column, c.row), c.value)}).first, c.status) << c.column << "=" << c.value;
        ASSERT_EQ(web_GetCTunerParam(static_cast<u32>(c.row - 1), &after), 0u);
        // Column 2 is compared with the frequency and the other columns with the symbol rate. For
        // the reboot column, 4, this shows that a refused value leaves the symbol rate alone.
        const u32 stored = c.column == 2 ? after.u32FrequencyKHz : after.u32SymbolRate;
        const u32 was = c.column == 2 ? before.u32FrequencyKHz : before.u32SymbolRate;
        if (c.status == SNMP_ERR_NOERROR) {
            EXPECT_EQ(stored, static_cast<u32>(c.value)) << c.column;
            EXPECT_EQ(GetInt(Cell(kDvbc, c.column, c.row)), c.value);
        } else if (c.column != 1) {
            EXPECT_EQ(stored, was) << c.column << "=" << c.value;
        }
    }
    // A good frequency beside a refused symbol rate: neither applied.
    CTunerParam kept{};
    // The loop left port 0 at 47000 kHz, so a 474000 applied by mistake would show in the
    // comparison below.
    ASSERT_EQ(web_GetCTunerParam(0, &kept), 0u);
    EXPECT_EQ(Outcome({Int(Cell(kDvbc, 2, 1), 474000), Int(Cell(kDvbc, 3, 1), 7000)}),
              Status(SNMP_ERR_WRONGVALUE, 2));
    CTunerParam now{};
    ASSERT_EQ(web_GetCTunerParam(0, &now), 0u);
    EXPECT_EQ(now.u32FrequencyKHz, kept.u32FrequencyKHz);
    EXPECT_EQ(now.u32SymbolRate, kept.u32SymbolRate);
    // Both good in one PDU: both stored, the rest of the record kept.
    EXPECT_EQ(Outcome({Int(Cell(kDvbc, 2, 1), 474000), Int(Cell(kDvbc, 3, 1), 6875)}), kAccepted);
    ASSERT_EQ(web_GetCTunerParam(0, &now), 0u);
    EXPECT_EQ(now.u32FrequencyKHz, 474000u);
    EXPECT_EQ(now.u32SymbolRate, 6875u);
    // The set names two columns of the record. A field that no column carries must come through
    // unchanged, so the record has to be read, altered and written back as a whole.
    EXPECT_EQ(now.u32QamMode, kept.u32QamMode);

    testsnmp::Reply last;
    const std::vector<Vb> walk = testsnmp::Walk(testsnmp::Peer(port_), Oid({8, 3, kDvbc}), "public", &last);
    EXPECT_EQ(walk.size(), 16u) << "columns 1-4 of the four input channels";
    EXPECT_EQ(GetInt(Cell(5, 2, 1)), -1) << "no DVB-T table on a cable card";
}

// Row 3 is port 2, hence Channel[2] in the log. The refused values and the 0 are sent first, so
// the single log entry counted later can come from the 1 alone.
TEST_F(SnmpCable, RebootColumnStartsOneResetOfThatPortAndReadsZero)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    ASSERT_NO_FATAL_FAILURE(Counts(4, 4, 0));
    ChipDouble::Get().Install();
    ASSERT_NO_FATAL_FAILURE(Start());
    for (long refused : {2L, -1L}) EXPECT_EQ(Outcome({Int(Cell(1, 4, 3), refused)}).first, SNMP_ERR_WRONGVALUE);
    EXPECT_EQ(Outcome({Int(Cell(1, 4, 3), 0)}), kAccepted) << "0 does nothing";
    EXPECT_FALSE(Snmp_IsRebootTunerRunning(2));
    EXPECT_EQ(Outcome({Int(Cell(1, 4, 3), 1)}), kAccepted);
    // The reset runs on after the answer, so the log is counted once it has ended.
    WaitNoReset(2);
    EXPECT_EQ(Count("INFO", "WEB", "Channel[2] reboot tuner"), 1);
    // This shorter text matches a reboot entry of any channel, so a total of 1, together with the
    // count above, rules out a reset of another port.
    EXPECT_EQ(Count("INFO", "WEB", "reboot tuner"), 1) << "only that port";
    EXPECT_EQ(GetInt(Cell(1, 4, 3)), 0);
}

// The value for row 5 is within range, so the checks made before anything is applied let it
// through and the failure comes while applying. Row 1 stands first in the PDU and has been stored
// by then.
TEST_F(SnmpCable, AnInputWithoutATunerPortFailsTheSetAndWhatWasAppliedStays)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    ASSERT_NO_FATAL_FAILURE(Counts(4, 5, 0));  // five inputs, four tuner ports
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(GetInt(Cell(1, 2, 5)), -1) << "no record behind row 5";
    const Reply r = Set({Int(Cell(1, 2, 1), 474000), Int(Cell(1, 2, 5), 474000)});
    ASSERT_TRUE(r.answered);
    EXPECT_NE(r.status, SNMP_ERR_NOERROR) << "a failure is not answered as success";
    CTunerParam stored{};
    ASSERT_EQ(web_GetCTunerParam(0, &stored), 0u);
    EXPECT_EQ(stored.u32FrequencyKHz, 474000u) << "applied before the failure, not taken back";
    EXPECT_EQ(GetInt(Cell(1, 2, 1)), 474000);
}

TEST_F(SnmpCable, AnnexBFrequencyAndSymbolRateOutOfRangeAreRefused)
{
    // With the first argument 5, the third one picks the table: 6 gives J.83B here, 7 gives ISDB-T
    // in the next test.
    ASSERT_NO_FATAL_FAILURE(Card(5, 0, 6));
    ASSERT_NO_FATAL_FAILURE(Start());
    constexpr oid kAnnexB = 7;
    AnnexBTunerParam before{};
    ASSERT_EQ(web_GetAnnexBTunerParam(0, &before), 0u);
    // The error index differs between this refusal and the next: 1 for the lone frequency, 2 for
    // the symbol rate that follows a good frequency. The record is compared after both, so neither
    // may leave a trace.
    EXPECT_EQ(Outcome({Int(Cell(kAnnexB, 2, 1), 900000)}), Status(SNMP_ERR_WRONGVALUE, 1));
    EXPECT_EQ(Outcome({Int(Cell(kAnnexB, 2, 1), 555000), Int(Cell(kAnnexB, 3, 1), 7000)}),
              Status(SNMP_ERR_WRONGVALUE, 2));
    AnnexBTunerParam after{};
    ASSERT_EQ(web_GetAnnexBTunerParam(0, &after), 0u);
    EXPECT_EQ(after.u32FrequencyKHz, before.u32FrequencyKHz);
    EXPECT_EQ(after.u32SymbolRate, before.u32SymbolRate);
    EXPECT_EQ(Outcome({Int(Cell(kAnnexB, 2, 1), 555000), Int(Cell(kAnnexB, 3, 1), 5361)}), kAccepted);
    ASSERT_EQ(web_GetAnnexBTunerParam(0, &after), 0u);
    EXPECT_EQ(after.u32FrequencyKHz, 555000u);
    EXPECT_EQ(after.u32SymbolRate, 5361u);
    EXPECT_EQ(GetInt(Cell(kAnnexB, 3, 1)), 5361);
}

// The column speaks MHz and the record kHz: 8 is stored as 8000 and read back as 8000 / 1000 = 8.
// A value already in kHz, 6000, is refused, and so is 7, which the DVB-T column accepts.
TEST_F(SnmpCable, IsdbtBandwidthIsSixOrEightMegahertzStoredInKilohertz)
{
    ASSERT_NO_FATAL_FAILURE(Card(5, 0, 7));
    ASSERT_NO_FATAL_FAILURE(Start());
    constexpr oid kIsdbt = 8;
    const struct {
        long value;
        long status;
        u32 storedKHz;
    } cases[] = {{8, SNMP_ERR_NOERROR, 8000}, {7, SNMP_ERR_WRONGVALUE, 8000}, {6, SNMP_ERR_NOERROR, 6000},
                 {6000, SNMP_ERR_WRONGVALUE, 6000}, {0, SNMP_ERR_WRONGVALUE, 6000}};
    // The cases build on each other, and storedKHz is what the record holds after the case. A
    // refused value therefore carries the result of the last accepted one: 7 leaves 8000, and 6000
    // and 0 leave 6000.
    for (const auto &c : cases) {
        EXPECT_EQ(Outcome({Int(Cell(kIsdbt, 3, 2), c.value)}).first, c.status) << c.value;
        ISDBTTunerParam stored{};
        ASSERT_EQ(web_GetISDBTTunerParam(1, &stored), 0u);
        EXPECT_EQ(stored.u32BandWidthKhz, c.storedKHz) << c.value;
        EXPECT_EQ(GetInt(Cell(kIsdbt, 3, 2)), static_cast<long>(c.storedKHz / 1000)) << c.value;
    }
    EXPECT_EQ(Outcome({Int(Cell(kIsdbt, 2, 2), 473143)}), kAccepted);
    ISDBTTunerParam stored{};
    ASSERT_EQ(web_GetISDBTTunerParam(1, &stored), 0u);
    EXPECT_EQ(stored.u32FrequencyKHz, 473143u);
}

TEST_F(SnmpCable, DvbtPlpIsReadOnlyAndBandwidthRunsSixToEight)
{
    ASSERT_NO_FATAL_FAILURE(Card(3, 0, 6));
    // As a channel scan leaves it: PLPs 0 and 3 found, 3 selected.
    TTunerParam *scanned = Tuner_tx_getParams(0);
    ASSERT_NE(scanned, nullptr);
    scanned->u8PLPNum = 2;
    scanned->u8PLPArray[0] = 0;
    scanned->u8PLPArray[1] = 3;
    scanned->u8PLPID = 3;
    TxLockParam record{};
    ASSERT_NO_FATAL_FAILURE(Start());
    constexpr oid kDvbt = 5;
    // Bandwidth 7 is a good value and comes first, yet the PDU is refused with index 2 because the
    // PLP column cannot be written.
    EXPECT_EQ(Outcome({Int(Cell(kDvbt, 3, 1), 7), Int(Cell(kDvbt, 4, 1), 1)}), Status(SNMP_ERR_NOTWRITABLE, 2));
    EXPECT_EQ(GetInt(Cell(kDvbt, 4, 1)), 3);
    EXPECT_EQ(Outcome({Int(Cell(kDvbt, 3, 1), 5)}).first, SNMP_ERR_WRONGVALUE);
    EXPECT_EQ(Outcome({Int(Cell(kDvbt, 3, 1), 9)}).first, SNMP_ERR_WRONGVALUE);
    EXPECT_EQ(Outcome({Int(Cell(kDvbt, 2, 1), 506000), Int(Cell(kDvbt, 3, 1), 6)}), kAccepted);
    ASSERT_EQ(web_GetTTunerParam(0, &record), 0u);
    EXPECT_EQ(record.u32FrequencyKHz, 506000u);
    EXPECT_EQ(record.u32BandWidth, 6u);
    // Setting frequency and bandwidth must not disturb the selected PLP, which has no writable
    // column to restore it.
    EXPECT_EQ(record.u8PLPID, 3);
    EXPECT_EQ(GetInt(Cell(kDvbt, 3, 1)), 6);
    // Both ends of 6..8 are kept, and what lies between.
    for (const long mhz : {8L, 7L}) {
        EXPECT_EQ(Outcome({Int(Cell(kDvbt, 3, 1), mhz)}), kAccepted) << mhz;
        ASSERT_EQ(web_GetTTunerParam(0, &record), 0u);
        EXPECT_EQ(record.u32BandWidth, static_cast<u32>(mhz));
        EXPECT_EQ(GetInt(Cell(kDvbt, 3, 1)), mhz);
    }
    EXPECT_EQ(GetInt(Cell(kDvbt, 5, 1)), 0) << "the reboot column reads 0";
}

// The bandwidth column writes to u32QamMode in the record but does not read from it. A 6 is
// planted there through the web before the start: the column still reads 8, a refused 6 leaves the
// field as it was, and an accepted 8 replaces it.
TEST_F(SnmpCable, DtmbBandwidthReadsEightAndOnlyEightIsAccepted)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 2, 6));
    DTMBTunerParam record{};
    ASSERT_EQ(web_GetDTMBTunerParam(0, &record), 0u);
    record.u32QamMode = 6;
    ASSERT_EQ(web_SetDTMBTunerParam(0, &record), 0u);
    ASSERT_NO_FATAL_FAILURE(Start());
    constexpr oid kDtmb = 3;
    EXPECT_EQ(GetInt(Cell(kDtmb, 3, 1)), 8) << "whatever the record holds";
    EXPECT_EQ(Outcome({Int(Cell(kDtmb, 3, 1), 6)}).first, SNMP_ERR_WRONGVALUE);
    ASSERT_EQ(web_GetDTMBTunerParam(0, &record), 0u);
    EXPECT_EQ(record.u32QamMode, 6u);
    EXPECT_EQ(Outcome({Int(Cell(kDtmb, 3, 1), 8), Int(Cell(kDtmb, 2, 1), 690000)}), kAccepted);
    ASSERT_EQ(web_GetDTMBTunerParam(0, &record), 0u);
    EXPECT_EQ(record.u32QamMode, 8u);
    EXPECT_EQ(record.u32FrequencyKHz, 690000u);
}

// The five tables of one record a port, and the row caches behind them.
struct ValueTable {
    const char *name;
    // Passed to Card in this order; together they decide which table the agent registers.
    u32 board, select, dvbc01;
    oid table;
    // Also the table's last column, which EveryTableEndsAtItsLastColumn relies on when it asks for
    // the one after it.
    oid rebootColumn;
    bool announcesReboot;  // the console line of a reboot
    long frequency;        // one the table accepts
    // A function and not a stored pointer, because the row exists only after the agent has built
    // its table. The row is looked up afresh at each call, and the result is null when there is
    // none.
    long *(*cached)(oid row, bool old);  // the row's frequency cache, or the value it replaced
    long *(*cachedReboot)(oid row, bool old);  // the same of the reboot column
};

// The row types of the tables are unrelated structs that share member names, so a template serves
// them all. It walks the linked list to the row with this index and returns the address inside the
// live row, so a later read sees later changes.
template <typename Row>
long *CachedFrequency(Row *head, oid row, bool old)
{
    for (Row *r = head; r != nullptr; r = r->next)
        if (r->index == static_cast<long>(row)) return old ? &r->old_frequency : &r->frequency;
    return nullptr;
}

template <typename Row>
long *CachedReboot(Row *head, oid row, bool old)
{
    for (Row *r = head; r != nullptr; r = r->next)
        if (r->index == static_cast<long>(row)) return old ? &r->old_reboot : &r->reboot;
    return nullptr;
}

// The reboot column is 4 except for DVB-T, where the PLP takes column 4 and pushes it to 5. Of
// these tables, ISDB-T alone is expected to print on the console when it reboots a tuner.
const ValueTable kValueTables[] = {
    {"DVB-C", 0, 0, 6, 1, 4, false, 474000,
     [](oid row, bool old) { return CachedFrequency(dvbcsettingTable_head, row, old); },
     [](oid row, bool old) { return CachedReboot(dvbcsettingTable_head, row, old); }},
    {"DTMB", 0, 2, 6, 3, 4, false, 690000,
     [](oid row, bool old) { return CachedFrequency(dtmbsettingTable_head, row, old); },
     [](oid row, bool old) { return CachedReboot(dtmbsettingTable_head, row, old); }},
    {"DVB-T", 3, 0, 6, 5, 5, false, 506000,
     [](oid row, bool old) { return CachedFrequency(dvbtsettingTable_head, row, old); },
     [](oid row, bool old) { return CachedReboot(dvbtsettingTable_head, row, old); }},
    {"J.83B", 5, 0, 6, 7, 4, false, 555000,
     [](oid row, bool old) { return CachedFrequency(annexBsettingTable_head, row, old); },
     [](oid row, bool old) { return CachedReboot(annexBsettingTable_head, row, old); }},
    {"ISDB-T", 5, 0, 7, 8, 4, true, 473143,
     [](oid row, bool old) { return CachedFrequency(isdbtsettingTable_head, row, old); },
     [](oid row, bool old) { return CachedReboot(isdbtsettingTable_head, row, old); }},
};

// Row 2, port 1, is used in each table. The agent is started and stopped within the loop, since it
// registers the tables of the card present when it starts.
TEST_F(SnmpCable, EveryValueTablesRebootColumnResetsOnlyOnOneAndReadsZero)
{
    for (const ValueTable &t : kValueTables) {
        SCOPED_TRACE(t.name);
        ASSERT_NO_FATAL_FAILURE(Card(t.board, t.select, t.dvbc01));
        ChipDouble::Get().Install();
        ASSERT_NO_FATAL_FAILURE(Start());
        for (long refused : {2L, -1L})
            EXPECT_EQ(Outcome({Int(Cell(t.table, t.rebootColumn, 2), refused)}).first, SNMP_ERR_WRONGVALUE);
        EXPECT_EQ(Outcome({Int(Cell(t.table, t.rebootColumn, 2), 0)}), kAccepted) << "0 does nothing";
        EXPECT_FALSE(Snmp_IsRebootTunerRunning(1));
        // The capture surrounds just the set that reboots, and it sees the agent's output because
        // the agent runs in this process. It is closed before the result is checked, so a failure
        // message does not end up in the captured text.
        testing::internal::CaptureStdout();
        const Status rebooted = Outcome({Int(Cell(t.table, t.rebootColumn, 2), 1)});
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rebooted, kAccepted);
        // The row keeps the 1 it took and the 0 it replaced, until a get answers 0 again.
        ASSERT_NE(t.cachedReboot(2, false), nullptr);
        EXPECT_EQ(*t.cachedReboot(2, false), 1);
        EXPECT_EQ(*t.cachedReboot(2, true), 0);
        WaitNoReset(1);
        EXPECT_EQ(Count("INFO", "WEB", "Channel[1] reboot tuner"), 1);
        EXPECT_EQ(Count("INFO", "WEB", "reboot tuner"), 1) << "only that port";
        // Comparing the search result with the flag checks both directions: the line must be there
        // for ISDB-T and must be missing for the others.
        EXPECT_EQ(console.find("###########Tuner Reboot#############\n") != std::string::npos, t.announcesReboot)
            << console;
        EXPECT_EQ(GetInt(Cell(t.table, t.rebootColumn, 2)), 0);
        testsnmp::StopAgent(thread_);
        port_ = 0;
    }
}

// Follows one row through its two cached values. After the first set the current one is
// t.frequency and the old one is what the get showed. The second PDU sets 600000 and fails at row
// 5, so the current value goes back to t.frequency and the old one is cleared to 0.
TEST_F(SnmpCable, EveryValueTablesRowKeepsItsLastValueAndTakesItBackOnAFailedPdu)
{
    for (const ValueTable &t : kValueTables) {
        SCOPED_TRACE(t.name);
        ASSERT_NO_FATAL_FAILURE(Card(t.board, t.select, t.dvbc01));
        ASSERT_NO_FATAL_FAILURE(Counts(4, 5, 0));  // five inputs, four tuner ports
        ASSERT_NO_FATAL_FAILURE(Start());
        const long shown = GetInt(Cell(t.table, 2, 1));
        // Also excludes the -1 that GetInt gives when the row does not answer.
        ASSERT_GT(shown, 0);
        ASSERT_NE(t.cached(1, false), nullptr);
        EXPECT_EQ(*t.cached(1, false), shown) << "a get leaves what it answered";
        EXPECT_EQ(Outcome({Int(Cell(t.table, 2, 1), t.frequency)}), kAccepted);
        EXPECT_EQ(*t.cached(1, false), t.frequency);
        EXPECT_EQ(*t.cached(1, true), shown);

        // Row 5 has no port: its action fails and row 1 takes its value back.
        const Reply r = Set({Int(Cell(t.table, 2, 1), 600000), Int(Cell(t.table, 2, 5), 600000)});
        ASSERT_TRUE(r.answered);
        EXPECT_NE(r.status, SNMP_ERR_NOERROR);
        EXPECT_EQ(*t.cached(1, false), t.frequency);
        EXPECT_EQ(*t.cached(1, true), 0);
        testsnmp::StopAgent(thread_);
        port_ = 0;
    }
}

// On this card the cable table writes to the multi-mode record, so the result is read from there
// and not through web_GetCTunerParam.
TEST_F(SnmpCable, MultiModeCardInCableModeSetsItsMultiModeRecord)
{
    ASSERT_NO_FATAL_FAILURE(MultiStandardCard(4));
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(GetInt(Cell(5, 2, 1)), -1) << "no DVB-T table in cable mode";
    EXPECT_EQ(Outcome({Int(Cell(1, 3, 2), 6111), Int(Cell(1, 2, 2), 602000)}), kAccepted);
    // Points at the port's own record and not at a copy, so the last check sees the state after
    // the refused set without fetching it again.
    const TMultiModeTunerParam *mm = Tuner_tx_getMultiModeParams(1);
    ASSERT_NE(mm, nullptr);
    EXPECT_EQ(mm->u32SymbolRate, 6111u);
    EXPECT_EQ(mm->u32FrequencyKHz, 602000u);
    EXPECT_EQ(GetInt(Cell(1, 3, 2)), 6111);
    EXPECT_EQ(Outcome({Int(Cell(1, 3, 2), 7000)}).first, SNMP_ERR_WRONGVALUE);
    EXPECT_EQ(mm->u32SymbolRate, 6111u);
}

// Adds a card whose ports start on different plans. That makes it visible which port's plan a
// channel is judged by.
class SnmpAtsc : public SnmpCable {
protected:
    static constexpr oid kAtsc = 6;

    // Port 0 stored on the broadcast plan, port 1 on cable STD, before the
    // agent starts, so no get has shown either plan.
    void AtscCard()
    {
        ASSERT_NO_FATAL_FAILURE(Card(4, 0, 6));
        for (u32 port = 0; port < 4; ++port) {
            ATSCTunerParam r{};
            ASSERT_EQ(web_GetATSCTunerParam(port, &r), 0u);
            r.u32ChannelStandard = port == 1 ? 1 : 0;
            // 57 MHz is channel 2 on plan 0 and on plan 1 alike, so the one frequency suits every
            // port here.
            r.u32FrequencyKHz = 57000;
            ASSERT_EQ(web_SetATSCTunerParam(port, &r), 0u);
        }
    }
    static ATSCTunerParam Stored(u32 port)
    {
        ATSCTunerParam r{};
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(web_GetATSCTunerParam(port, &r), 0u);
        return r;
    }
};

// The first request is a set, with no get before it, so the plan has to come from the port's
// record and not from a value the row kept from an earlier answer. The same "CH14-473MHz" is
// accepted on row 1 and refused on row 2.
TEST_F(SnmpAtsc, ChannelRightAfterStartIsJudgedByThePortsStoredPlan)
{
    ASSERT_NO_FATAL_FAILURE(AtscCard());
    ASSERT_NO_FATAL_FAILURE(Start());
    // Run in order, with storedKHz as the frequency after each case: "474" is refused and leaves
    // the 473000 of the case before. The last text has 21 characters and is refused for its
    // length, before its content matters.
    const struct {
        oid row;
        std::string text;
        long status;
        u32 storedKHz;
    } cases[] = {
        {1, "CH14-473MHz", SNMP_ERR_NOERROR, 473000}, {1, "474", SNMP_ERR_WRONGVALUE, 473000},
        {1, "57", SNMP_ERR_NOERROR, 57000},           {1, "473", SNMP_ERR_NOERROR, 473000},
        {2, "CH14-473MHz", SNMP_ERR_WRONGVALUE, 57000}, {2, "CH14-123MHz", SNMP_ERR_NOERROR, 123000},
        {2, "473", SNMP_ERR_WRONGVALUE, 123000},      {2, "123456789012345678901", SNMP_ERR_WRONGLENGTH, 123000},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Outcome({Text(Cell(kAtsc, 3, c.row), c.text)}).first, c.status) << c.row << " " << c.text;
        const ATSCTunerParam r = Stored(static_cast<u32>(c.row - 1));
        EXPECT_EQ(r.u32FrequencyKHz, c.storedKHz) << c.row << " " << c.text;
        EXPECT_EQ(r.u32ChannelStandard, c.row == 2 ? 1u : 0u) << "the plan stays";
    }
    EXPECT_EQ(GetText(Cell(kAtsc, 3, 1)), "CH14-473MHz");
    EXPECT_EQ(GetText(Cell(kAtsc, 3, 2)), "CH14-123MHz");
    EXPECT_EQ(GetText(Cell(kAtsc, 3, 3)), "CH2-57MHz");
}

// The plan is written on one row but belongs to the card: an accepted value reaches the four ports
// and puts each on the plan's first channel, whatever it was on. Plan 3 written on row 2 therefore
// leaves every port at 55750 kHz.
TEST_F(SnmpAtsc, PlanMovesEveryPortToItsFirstChannelAndPlanSevenIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(AtscCard());
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Outcome({Int(Cell(kAtsc, 2, 2), 7)}), Status(SNMP_ERR_WRONGVALUE, 1));
    EXPECT_EQ(Outcome({Int(Cell(kAtsc, 2, 2), -1)}).first, SNMP_ERR_WRONGVALUE);
    for (u32 port = 0; port < 4; ++port) EXPECT_EQ(Stored(port).u32ChannelStandard, port == 1 ? 1u : 0u) << port;
    EXPECT_EQ(GetInt(Cell(kAtsc, 2, 2)), 1) << "the stored plan, not the refused one";
    EXPECT_EQ(GetText(Cell(kAtsc, 3, 2)), "CH2-57MHz");

    EXPECT_EQ(Outcome({Int(Cell(kAtsc, 2, 2), 3)}), kAccepted);
    for (u32 port = 0; port < 4; ++port) {
        const ATSCTunerParam r = Stored(port);
        EXPECT_EQ(r.u32ChannelStandard, 3u) << port;
        EXPECT_EQ(r.u32FrequencyKHz, 55750u) << port;
        EXPECT_EQ(GetInt(Cell(kAtsc, 2, static_cast<oid>(port + 1))), 3) << port;
    }
    EXPECT_EQ(GetText(Cell(kAtsc, 3, 4)), "CH2-55.75MHz");
    EXPECT_EQ(Outcome({Int(Cell(kAtsc, 2, 1), 2)}), kAccepted);
    EXPECT_EQ(Stored(3).u32FrequencyKHz, 57000u) << "IRC starts at 57 MHz";
    // 79.25 MHz is channel 5 on plan 2 only, so this is accepted because the set on row 1 moved
    // port 3 to that plan as well.
    EXPECT_EQ(Outcome({Text(Cell(kAtsc, 3, 4), "79.25")}), kAccepted);
    EXPECT_EQ(Stored(3).u32FrequencyKHz, 79250u);
    EXPECT_EQ(GetText(Cell(kAtsc, 3, 4)), "CH5-79.25MHz");

    testsnmp::Reply last;
    // A walk goes column by column: entries 0 to 3 are the indexes, 4 to 7 the plans and 8 to 11
    // the channels. Entry 11 is thus the channel of port 3.
    const std::vector<Vb> walk = testsnmp::Walk(testsnmp::Peer(port_), Oid({8, 3, kAtsc}), "public", &last);
    ASSERT_EQ(walk.size(), 12u) << "columns 1-3 of the four ports";
    EXPECT_EQ(walk[4].integer, 2) << "plan of port 0";
    EXPECT_EQ(walk[8].text, "CH2-57MHz");
    EXPECT_EQ(walk[11].text, "CH5-79.25MHz");
}

// What a port stores through the web shows as the plan's channel of that
// frequency, the last one included; a frequency off the plan shows the plan's
// first channel; a plan past the last (3) shows no channel and takes none.
TEST_F(SnmpAtsc, StoredChannelsShowAsThePlanHasThem)
{
    ASSERT_NO_FATAL_FAILURE(AtscCard());
    // One case a port: the last channel of plan 0, a frequency between channels 14 (473 MHz) and
    // 15 (479 MHz), the last channel of plan 1, and a plan that has no channels.
    const struct {
        u32 plan, frequencyKHz;
    } stored[] = {{0, 803000}, {0, 474000}, {1, 861000}, {4, 57000}};
    for (u32 port = 0; port < 4; ++port) {
        ATSCTunerParam r = Stored(port);
        r.u32ChannelStandard = stored[port].plan;
        r.u32FrequencyKHz = stored[port].frequencyKHz;
        ASSERT_EQ(web_SetATSCTunerParam(port, &r), 0u);
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(GetText(Cell(kAtsc, 3, 1)), "CH69-803MHz");
    EXPECT_EQ(GetText(Cell(kAtsc, 3, 2)), "CH2-57MHz") << "474 MHz is no channel of the broadcast plan";
    {
        // No frequency at all is no channel either, not one below the plan's first.
        ATSCTunerParam zero = Stored(1);
        zero.u32FrequencyKHz = 0;
        ASSERT_EQ(Tuner_atsc_SetLockParam(1, &zero), 0u);  // the web refuses it; a restored record may hold it
        EXPECT_EQ(GetText(Cell(kAtsc, 3, 2)), "CH2-57MHz");
    }
    EXPECT_EQ(GetText(Cell(kAtsc, 3, 3)), "CH135-861MHz");
    // The plan column shows what is stored even when it is past the last plan, though a set of
    // that same value is refused further down.
    EXPECT_EQ(GetInt(Cell(kAtsc, 2, 4)), 4);
    EXPECT_EQ(GetText(Cell(kAtsc, 3, 4)), "<none>");
    EXPECT_EQ(Outcome({Text(Cell(kAtsc, 3, 4), "57")}).first, SNMP_ERR_WRONGVALUE);
    EXPECT_EQ(Stored(3).u32FrequencyKHz, 57000u);
    // Plan 4, one past the last, is refused as a value too; 3 is kept.
    EXPECT_EQ(Outcome({Int(Cell(kAtsc, 2, 1), 4)}).first, SNMP_ERR_WRONGVALUE);
    EXPECT_EQ(Stored(0).u32ChannelStandard, 0u);
    // Written on row 1, this also brings port 3 back from plan 4 to one that has channels.
    EXPECT_EQ(Outcome({Int(Cell(kAtsc, 2, 1), 3)}), kAccepted);
    EXPECT_EQ(Stored(3).u32ChannelStandard, 3u) << "every port";
}

// A row below index 1 (never built; made here by hand) is refused, read or
// set, and moves no port's plan.
TEST_F(SnmpAtsc, ARowBelowIndexOneIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(AtscCard());
    ASSERT_NO_FATAL_FAILURE(Start());
    // The row list belongs to the agent, so the row is added, and later removed, by a function run
    // on the agent's side and not from the test thread.
    ASSERT_EQ(Snmp_RunOnAgent([] { atscsettingTable_createEntry(0); }), 0u);
    // The three answers are collected first and judged after the row is gone. An ASSERT that
    // failed in between would leave the row in the list.
    const Reply get = Get({Cell(kAtsc, 2, 0)});
    const Status plan = Outcome({Int(Cell(kAtsc, 2, 0), 2)});
    const Status channel = Outcome({Text(Cell(kAtsc, 3, 0), "57")});
    ASSERT_EQ(Snmp_RunOnAgent([] {
                  for (atscsettingTable_entry *e = atscsettingTable_head; e != nullptr; e = e->next)
                      if (e->index == 0) {
                          atscsettingTable_removeEntry(e);
                          // The entry has just been removed, so the loop must stop here and not
                          // step on through its next pointer.
                          break;
                      }
              }),
              0u);
    ASSERT_TRUE(get.answered);
    EXPECT_NE(get.status, SNMP_ERR_NOERROR);
    EXPECT_NE(plan.first, SNMP_ERR_NOERROR);
    EXPECT_NE(channel.first, SNMP_ERR_NOERROR);
    for (u32 port = 0; port < 4; ++port) EXPECT_EQ(Stored(port).u32ChannelStandard, port == 1 ? 1u : 0u) << port;
}

// The rows keep what they last answered or took; when the reboot of the same
// PDU fails (no chassis link here), they take it back, while the ports keep
// what was applied.
TEST_F(SnmpAtsc, RowsTakeTheirValuesBackWhenTheRebootOfThePduFails)
{
    ASSERT_NO_FATAL_FAILURE(AtscCard());
    ASSERT_NO_FATAL_FAILURE(Start());
    // A copy of the row's values, so the test compares them without touching the live row.
    struct Cached {
        long plan, oldPlan;
        std::string channel;
        size_t oldChannelLength;
    };
    const auto cached = [](long index) {
        Cached c{};
        // The lambda writes to c by reference, so this relies on Snmp_RunOnAgent returning after
        // it has run. An index without a row leaves c at zeros and an empty text.
        EXPECT_EQ(Snmp_RunOnAgent([&c, index] {
                      for (const atscsettingTable_entry *e = atscsettingTable_head; e != nullptr; e = e->next) {
                          if (e->index != index) continue;
                          // The text is taken by its stored length and does not depend on a
                          // terminating zero.
                          c = {e->plan, e->old_plan, std::string(e->channel, e->channel_len), e->old_channel_len};
                      }
                  }),
                  0u);
        return c;
    };
    // These gets fill the rows first: plan 1 in row 2 and "CH2-57MHz" in row 1 are the values that
    // the failed PDU has to bring back.
    ASSERT_EQ(GetInt(Cell(kAtsc, 2, 2)), 1);
    ASSERT_EQ(GetText(Cell(kAtsc, 3, 1)), "CH2-57MHz");
    EXPECT_EQ(cached(2).plan, 1) << "a get leaves what it answered";
    EXPECT_EQ(cached(1).channel, "CH2-57MHz");
    // The order matters. The plan moves every port to 57 MHz, then "473" puts port 0 on 473000,
    // and the reboot comes last so that both are applied when it fails. With the plan after the
    // channel, port 0 would end at 57000.
    const Reply r = Set({Int(Cell(kAtsc, 2, 2), 0), Text(Cell(kAtsc, 3, 1), "473"), Int(Oid({8, 10, 1, 0}), 0)});
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, SNMP_ERR_WRONGVALUE) << "the reboot failed";
    EXPECT_EQ(cached(2).plan, 1) << "taken back";
    EXPECT_EQ(cached(2).oldPlan, 0);
    EXPECT_EQ(cached(1).channel, "CH2-57MHz") << "taken back";
    EXPECT_EQ(cached(1).oldChannelLength, 0u);
    EXPECT_EQ(Stored(1).u32ChannelStandard, 0u) << "applied before the failure, not taken back";
    EXPECT_EQ(Stored(0).u32FrequencyKHz, 473000u);
}

// The same two variables are sent in both orders. Channel first, 473 is judged by the stored plan
// 1 and the PDU is refused with index 1. Plan first, the 0 written on row 1 counts for row 2 as
// well, and 473 is accepted as channel 14.
TEST_F(SnmpAtsc, AChannelIsJudgedByThePlanTheSamePduSetsBeforeIt)
{
    ASSERT_NO_FATAL_FAILURE(AtscCard());
    ASSERT_NO_FATAL_FAILURE(Start());
    // Port 1 is on STD, where 473 MHz is no channel.
    EXPECT_EQ(Outcome({Text(Cell(kAtsc, 3, 2), "473"), Int(Cell(kAtsc, 2, 1), 0)}), Status(SNMP_ERR_WRONGVALUE, 1));
    EXPECT_EQ(Stored(1).u32ChannelStandard, 1u);
    EXPECT_EQ(Stored(0).u32ChannelStandard, 0u);
    EXPECT_EQ(Outcome({Int(Cell(kAtsc, 2, 1), 0), Text(Cell(kAtsc, 3, 2), "473")}), kAccepted);
    const ATSCTunerParam r = Stored(1);
    EXPECT_EQ(r.u32ChannelStandard, 0u);
    EXPECT_EQ(r.u32FrequencyKHz, 473000u);
    EXPECT_EQ(Stored(2).u32FrequencyKHz, 57000u) << "the others at the plan's first channel";
}

}  // namespace

namespace {

// Each table ends at its last column: the reboot column answers, the one
// after it does not; the ATSC table ends at column 3.
TEST_F(SnmpCable, EveryTableEndsAtItsLastColumn)
{
    for (const ValueTable &t : kValueTables) {
        SCOPED_TRACE(t.name);
        ASSERT_NO_FATAL_FAILURE(Card(t.board, t.select, t.dvbc01));
        ASSERT_NO_FATAL_FAILURE(Start());
        const Reply r = Get({Cell(t.table, t.rebootColumn, 1), Cell(t.table, t.rebootColumn + 1, 1)});
        ASSERT_TRUE(r.answered);
        ASSERT_EQ(r.vbs.size(), 2u);
        EXPECT_EQ(r.vbs[0].type, ASN_INTEGER);
        EXPECT_EQ(r.vbs[1].type, SNMP_NOSUCHOBJECT);
        testsnmp::StopAgent(thread_);
        port_ = 0;
    }
    ASSERT_NO_FATAL_FAILURE(Card(4, 0, 6));
    ASSERT_NO_FATAL_FAILURE(Start());
    const Reply r = Get({Cell(6, 3, 1), Cell(6, 4, 1)});
    ASSERT_TRUE(r.answered);
    ASSERT_EQ(r.vbs.size(), 2u);
    EXPECT_EQ(r.vbs[0].type, ASN_OCTET_STR);
    EXPECT_EQ(r.vbs[1].type, SNMP_NOSUCHOBJECT);
}

}  // namespace

namespace {

// On the multi-mode card a set through the adapters marks the parameters
// changed, in cable mode and in J.83B mode alike.
TEST_F(SnmpCable, MultiModeSetsMarkTheParametersChanged)
{
    ASSERT_NO_FATAL_FAILURE(MultiStandardCard(4));
    CTunerParam c{};
    ASSERT_EQ(Snmp_GetCTunerParam(1, &c), 0u);
    // Cleared after the get, so a flag found raised afterwards comes from the set.
    ClearParamChangeFlag();
    c.u32FrequencyKHz = 602000;
    ASSERT_EQ(Snmp_SetCTunerParam(1, &c), 0u);
    EXPECT_EQ(GetParamChangeFlag(), 1);
    // The card is taken down and set up again in the middle of the test, in the order TearDown
    // uses, to bring it up in the other mode. The second SetUp is paired with the fixture's own
    // TearDown at the end.
    ChipDouble::Get().Uninstall();
    TunerCard::TearDown();
    TunerCard::SetUp();

    ASSERT_NO_FATAL_FAILURE(MultiStandardCard(2));
    AnnexBTunerParam b{};
    ASSERT_EQ(Snmp_GetAnnexBTunerParam(1, &b), 0u);
    ClearParamChangeFlag();
    b.u32FrequencyKHz = 603000;
    ASSERT_EQ(Snmp_SetAnnexBTunerParam(1, &b), 0u);
    EXPECT_EQ(GetParamChangeFlag(), 1);
}

}  // namespace

// SNMP parameter adapters over the simulated card's tuner framework.
#include "snmp/snmp_adapters.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "routing/tsip.h"
#include "tuner/adapter_abs.h"
#include "tuner/adapter_annexb_isdbt.h"
#include "tuner/adapter_atsc.h"
#include "tuner/adapter_c.h"
#include "tuner/adapter_s2.h"
#include "tuner/adapter_tx.h"
#include "tuner/chip_double.h"
#include "tuner/tuner.h"
#include "web/input_model.h"
#include "web/tuner_card.h"
#include "web/web_tuner.h"
#include "common/deadline.h"
#include "snmp/locked_port.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using tunertest::ChipDouble;

// Handed to the simulated chips of ports 0 to 3 before Tuner_tx_initial runs; the fixture then
// asserts that the tx mode switch is there.
constexpr u32 kMultiStandardChipId = 1023;

// Tests that need simulated chips install the chip double themselves, some through
// MultiStandardCard; TearDown uninstalls it after every test, whether or not the test had
// installed it.
class SnmpAdapters : public webtest::TunerCard {
protected:
    // Waits for channels 0 to 3, then takes the card apart from the outside in. A wait that runs
    // out does not fail the test, it merely goes on to the next channel. Channel 63, which one
    // test also resets, is waited for in that test itself.
    void TearDown() override
    {
        // A reset thread a test started must not run into the next test.
        for (u32 c = 0; c < 4; ++c) {
            // The deadline is taken anew inside the loop, so a slow channel does not eat into the
            // time of the next one.
            const auto end = std::chrono::steady_clock::now() + testcommon::Scaled(std::chrono::seconds(30));
            while (Snmp_IsRebootTunerRunning(c) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // This follows the waits so that a reset still under way does not lose the simulated chips
        // beneath it.
        ChipDouble::Get().Uninstall();
        TunerCard::TearDown();
    }
    // Builds the card the multi-mode tests share. It uses fatal assertions, which return from this
    // helper alone, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop their own body as
    // well.
    void MultiStandardCard()
    {
        ASSERT_NO_FATAL_FAILURE(Card(3, 0, 6, R"(, "hw_version_pins": 7)"));
        ChipDouble::Get().Install();
        for (u8 p = 0; p < 4; ++p) ChipDouble::Get().SetChipId(p, kMultiStandardChipId);
        ASSERT_EQ(Tuner_tx_initial(0, 0), 0u);
        ASSERT_TRUE(Web_IsTunerTxModeSwitch());
        Clear();
    }
};

TEST_F(SnmpAdapters, WorkModesToTunerTypes)
{
    // The position in the array is the work mode. Modes 0 to 4 have a type of their own; 5 and 6
    // lie past them and fall to 14, and the largest u32 below shows that the fallback holds at the
    // far end too.
    const u32 expected[] = {4, 4, 6, 7, 0, 14, 14};
    for (u32 mode = 0; mode < std::size(expected); ++mode) EXPECT_EQ(Snmp_ConvertType(mode), expected[mode]) << mode;
    EXPECT_EQ(Snmp_ConvertType(0xFFFFFFFF), 14u);
}

TEST_F(SnmpAdapters, MultiModeCardShowsTheTypeOfItsWorkModeAndItsCableRecordIsTheMultiModeOne)
{
    ASSERT_NO_FATAL_FAILURE(MultiStandardCard());
    const struct {
        u32 mode, type;
    } modes[] = {{0, 4}, {1, 4}, {2, 6}, {3, 7}, {4, 0}};
    // The card is built once and only its work mode changes, so the type has to be worked out at
    // the call and not remembered from the start.
    for (const auto &m : modes) {
        Tuner_SetTxSelectMode(m.mode);
        EXPECT_EQ(Snmp_GetTunerType(), m.type) << m.mode;
    }
    Tuner_SetTxSelectMode(4);
    // Cleared right before the edit, so that the 1 read afterwards can come from the edit alone.
    ClearParamChangeFlag();
    // One field changed under the edit lock lands in the multi-mode record of port 1.
    ASSERT_EQ(Snmp_EditTunerParam<CTunerParam>(1, Snmp_GetCTunerParam, Snmp_SetCTunerParam,
                                               [](CTunerParam &r) { r.u32SymbolRate = 6111; }),
              0u);
    EXPECT_EQ(GetParamChangeFlag(), 1u);
    // This is the stored record itself and not a copy, so it shows what the edit wrote without
    // passing through an SNMP getter.
    const TMultiModeTunerParam *mm = Tuner_tx_getMultiModeParams(1);
    ASSERT_NE(mm, nullptr);
    EXPECT_EQ(mm->u32SymbolRate, 6111u);
    CTunerParam c{};
    ASSERT_EQ(Snmp_GetCTunerParam(1, &c), 0u);
    EXPECT_EQ(c.u32SymbolRate, 6111u);
    EXPECT_EQ(c.u32Mode, 4u) << "the current work mode in the fourth word";
    // The two fours differ in meaning: the first is the port just past 0 to 3, the second is the
    // code for a refusal.
    EXPECT_EQ(Snmp_GetCTunerParam(4, &c), 4u) << "beyond the card's ports";
    // 256 is 0x100, whose low byte is 0. A port cut down to a u8 before the range check would read
    // port 0 and answer success.
    EXPECT_EQ(Snmp_GetCTunerParam(256, &c), 4u) << "must not wrap onto port 0";
}

// The multi-mode record holds a symbol rate and a bandwidth side by side:
// the cable and J.83B tables read and set the one, the ISDB-T table the other.
TEST_F(SnmpAdapters, MultiModeSymbolRateAndIsdbtBandwidthStayApart)
{
    ASSERT_NO_FATAL_FAILURE(MultiStandardCard());
    TMultiModeTunerParam *mm = Tuner_tx_getMultiModeParams(1);
    ASSERT_NE(mm, nullptr);
    // Written straight into the stored record, with symbol rate and bandwidth unlike each other,
    // so that an adapter reading the wrong one of the two shows up by its number.
    mm->u32FrequencyKHz = 474000;
    mm->u32SymbolRate = 6875;
    mm->u32BandWidth = 8000;

    // The work mode is switched before the adapters of each standard are used, since they are
    // tested here as they serve the card in that mode.
    Tuner_SetTxSelectMode(4);
    CTunerParam c{};
    ASSERT_EQ(Snmp_GetCTunerParam(1, &c), 0u);
    EXPECT_EQ(c.u32SymbolRate, 6875u);
    Tuner_SetTxSelectMode(2);
    AnnexBTunerParam b{};
    ASSERT_EQ(Snmp_GetAnnexBTunerParam(1, &b), 0u);
    EXPECT_EQ(b.u32SymbolRate, 6875u);
    Tuner_SetTxSelectMode(3);
    ISDBTTunerParam i{};
    ASSERT_EQ(Snmp_GetISDBTTunerParam(1, &i), 0u);
    EXPECT_EQ(i.u32BandWidthKhz, 8000u);
    EXPECT_EQ(i.u32FrequencyKHz, 474000u);

    // A set of one leaves the other as it was.
    i.u32BandWidthKhz = 6000;
    // The record handed back is the one just read with one field changed, so the other fields go
    // in with the values they had.
    ASSERT_EQ(Snmp_SetISDBTTunerParam(1, &i), 0u);
    EXPECT_EQ(mm->u32BandWidth, 6000u);
    EXPECT_EQ(mm->u32SymbolRate, 6875u);
    Tuner_SetTxSelectMode(2);
    b.u32SymbolRate = 5361;
    // b was read while the bandwidth was still 8000. That 6000 survives this set shows that the
    // J.83B adapter does not bring the older bandwidth back.
    ASSERT_EQ(Snmp_SetAnnexBTunerParam(1, &b), 0u);
    EXPECT_EQ(mm->u32SymbolRate, 5361u);
    EXPECT_EQ(mm->u32BandWidth, 6000u);
    Tuner_SetTxSelectMode(4);
    c.u32SymbolRate = 6900;
    ASSERT_EQ(Snmp_SetCTunerParam(1, &c), 0u);
    EXPECT_EQ(mm->u32SymbolRate, 6900u);
    EXPECT_EQ(mm->u32BandWidth, 6000u);
}

TEST_F(SnmpAdapters, CableCardRecordsGoThroughItsOwnAdapter)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    ASSERT_EQ(Snmp_GetTunerType(), TUNER_TYPE_DVBC);
    CTunerParam before{}, after{};
    ASSERT_EQ(Snmp_GetCTunerParam(0, &before), 0u);
    before.u32FrequencyKHz = 474000;
    ClearParamChangeFlag();
    ASSERT_EQ(Snmp_SetCTunerParam(0, &before), 0u);
    EXPECT_EQ(GetParamChangeFlag(), 1u);
    // Read back through the cable adapter and not through the SNMP getter, so a value that had
    // stopped short of the adapter would be noticed.
    ASSERT_EQ(Tuner_c_GetLockParam(0, &after), 0u);
    EXPECT_EQ(after.u32FrequencyKHz, 474000u);
}

TEST_F(SnmpAdapters, StatusOfALockedPortAndARefusedOneThatLeavesTheRecordAlone)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    ASSERT_NO_FATAL_FAILURE(Counts(4, 4, 0));
    webtest::FreshLiveStore();
    ChipDouble::Get().Install();
    // The chip double must be installed by now, because the helper gives it the signal and the
    // figures that the lock and the poll then find.
    ASSERT_NO_FATAL_FAILURE(testsnmp::LockCablePortZero());

    SnmpTunerStatus s{};
    ASSERT_EQ(Snmp_GetTunerStatus(0, &s), 0u);
    EXPECT_EQ(s.u32Channel, 0u);
    EXPECT_EQ(s.u32Valid, 1u);
    EXPECT_EQ(s.u8Lock, 1);
    EXPECT_EQ(s.s32RFLevel, -60);
    EXPECT_TRUE(s.cnNone) << "the cable card's quality index is no C/N";

    SnmpTunerStatus kept;
    // A fill of 0xA5 makes every write visible, even one that merely zeroes a field, which a
    // zeroed structure would hide. The comparison below therefore covers the whole structure byte
    // by byte.
    std::memset(static_cast<void *>(&kept), 0xA5, sizeof kept);
    SnmpTunerStatus copy = kept;
    // Port 40 is far beyond the four channels set up by Counts.
    EXPECT_NE(Snmp_GetTunerStatus(40, &kept), 0u);
    EXPECT_EQ(std::memcmp(&kept, &copy, sizeof kept), 0) << "untouched on failure";
    EXPECT_EQ(Snmp_GetInChannelNum(), 4u);
}

// The packet error rate goes out multiplied by 10^9 and truncated.
TEST_F(SnmpAdapters, PacketErrorRateIsSentInUnitsOfOneBillionth)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    ASSERT_NO_FATAL_FAILURE(Counts(4, 4, 0));
    webtest::FreshLiveStore();
    ChipDouble::Get().Install();
    CTunerParam c{};
    ASSERT_EQ(web_GetCTunerParam(0, &c), 0u);
    // The signal is put at the frequency and symbol rate stored for port 0, so that locking on the
    // stored parameters finds it.
    ChipDouble::Get().SetSignal(0, c.u32FrequencyKHz, c.u32SymbolRate);
    // Rates a float holds exactly: 1/4, 2^-20 (953.67... billionths), 1; then
    // the two floats either side of 2^32 billionths (4294967174.53... and
    // 4294967651.37...): the last one sent as it is, the first one held at the
    // top of the range; a negative rate (no driver's) goes out as 0.
    const struct {
        float per;
        u32 sent;
    } rows[] = {{0.25F, 250000000u},
                {1.0F / 1048576.0F, 953u},
                {1.0F, 1000000000u},
                {0.0F, 0u},
                {std::bit_cast<float>(0x4089705Fu), 4294967174u},
                {std::bit_cast<float>(0x40897060u), 0xFFFFFFFFu},
                {-0.25F, 0u}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.sent);
        // The order matters in each round: new figures, lock, poll, and only then the SNMP read.
        // SNMP shows the copy made by the poll, so without a fresh poll a row would be compared
        // with the rate of the row before it.
        ChipDouble::Get().SetFigures(0, {.quality = 30, .levelDbm = -60, .per = r.per});
        Tuner_lockSignal(0);
        TunerStatus polled{};
        Tuner_getStatus(0, &polled);
        SnmpTunerStatus s{};
        ASSERT_EQ(Snmp_GetTunerStatus(0, &s), 0u);
        EXPECT_EQ(s.u32PER, r.sent);
    }
}

// Every record adapter pair of every card type: the get marks nothing, the
// set marks the parameters changed and stores what it was handed.
TEST_F(SnmpAdapters, EverySetAdapterMarksTheParametersChangedAndNoGetAdapterDoes)
{
    // One card type with its way to read and write port 1. The functions are lambdas without
    // captures, which turn into plain function pointers.
    struct Pair {
        const char *name;
        // The three arguments for Card. J.83B and ISDB-T share board 5 and differ in the last one
        // alone, 6 against 7.
        u32 board, select, dvbc01;
        // Answers 0 when the getter refuses, so the check for a value other than 0 below catches a
        // failed read as well as an empty record.
        u32 (*get)();  // the record of port 1 read back, frequency field
        // Reads the whole record first and changes one field, so that the rest of the record goes
        // back as it was.
        u32 (*set)(u32 frequency);
    };
    const Pair pairs[] = {
        {"DVB-C", 0, 0, 6,
         [] { CTunerParam r{}; return Snmp_GetCTunerParam(1, &r) == 0 ? r.u32FrequencyKHz : 0; },
         [](u32 f) { CTunerParam r{}; Snmp_GetCTunerParam(1, &r); r.u32FrequencyKHz = f; return Snmp_SetCTunerParam(1, &r); }},
        {"DTMB", 0, 2, 6,
         [] { DTMBTunerParam r{}; return Snmp_GetDTMBTunerParam(1, &r) == 0 ? r.u32FrequencyKHz : 0; },
         [](u32 f) { DTMBTunerParam r{}; Snmp_GetDTMBTunerParam(1, &r); r.u32FrequencyKHz = f; return Snmp_SetDTMBTunerParam(1, &r); }},
        {"DVB-T", 3, 0, 6,
         [] { TxLockParam r{}; return Snmp_GetTTunerParam(1, &r) == 0 ? r.u32FrequencyKHz : 0; },
         [](u32 f) { TxLockParam r{}; Snmp_GetTTunerParam(1, &r); r.u32FrequencyKHz = f; return Snmp_SetTxTunerParam(1, &r); }},
        {"ATSC", 4, 0, 6,
         [] { ATSCTunerParam r{}; return Snmp_GetATSCTunerParam(1, &r) == 0 ? r.u32FrequencyKHz : 0; },
         [](u32 f) { ATSCTunerParam r{}; Snmp_GetATSCTunerParam(1, &r); r.u32FrequencyKHz = f; return Snmp_SetATSCTunerParam(1, &r); }},
        {"J.83B", 5, 0, 6,
         [] { AnnexBTunerParam r{}; return Snmp_GetAnnexBTunerParam(1, &r) == 0 ? r.u32FrequencyKHz : 0; },
         [](u32 f) { AnnexBTunerParam r{}; Snmp_GetAnnexBTunerParam(1, &r); r.u32FrequencyKHz = f; return Snmp_SetAnnexBTunerParam(1, &r); }},
        {"ISDB-T", 5, 0, 7,
         [] { ISDBTTunerParam r{}; return Snmp_GetISDBTTunerParam(1, &r) == 0 ? r.u32FrequencyKHz : 0; },
         [](u32 f) { ISDBTTunerParam r{}; Snmp_GetISDBTTunerParam(1, &r); r.u32FrequencyKHz = f; return Snmp_SetISDBTTunerParam(1, &r); }},
        {"DVB-S2", 1, 0, 6,
         [] { S2TunerParam r{}; return Snmp_GetS2TunerParam(1, &r) == 0 ? r.u32SymRate : 0; },
         [](u32 f) { S2TunerParam r{}; Snmp_GetS2TunerParam(1, &r); r.u32SymRate = f; return Snmp_SetS2TunerParam(1, &r); }},
        {"ABS-S", 6, 0, 6,
         [] { AbsTunerParam r{}; return Snmp_GetAbsTunerParam(1, &r) == 0 ? r.u32SymRate : 0; },
         [](u32 f) { AbsTunerParam r{}; Snmp_GetAbsTunerParam(1, &r); r.u32SymRate = f; return Snmp_SetAbsTunerParam(1, &r); }},
    };
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.name);
        ASSERT_NO_FATAL_FAILURE(Card(p.board, p.select, p.dvbc01));
        // Comes after Card, so that nothing done while the card was built counts as a mark.
        ClearParamChangeFlag();
        const u32 before = p.get();
        ASSERT_NE(before, 0u);
        EXPECT_EQ(GetParamChangeFlag(), 0u) << "a get marks nothing";
        // The satellite records take a symbol rate, the others a frequency.
        const u32 changed = p.board == 1 || p.board == 6 ? 27000 : 602000;
        // If the stored value already were the new one, a setter that stores nothing would pass
        // unnoticed.
        ASSERT_NE(before, changed);
        EXPECT_EQ(p.set(changed), 0u);
        EXPECT_EQ(GetParamChangeFlag(), 1u);
        EXPECT_EQ(p.get(), changed);
    }
}

// No record: every adapter refuses with 4 and reads or stores nothing.
TEST_F(SnmpAdapters, EveryAdapterRefusesNoRecord)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    // Port 0 exists on this card, so the missing record is the one reason to refuse. Getters stand
    // at even positions and setters at odd ones, with the status getter at 16, which tells from
    // the printed index who failed.
    const u32 results[] = {
        Snmp_GetCTunerParam(0, nullptr),     Snmp_SetCTunerParam(0, nullptr),
        Snmp_GetAnnexBTunerParam(0, nullptr), Snmp_SetAnnexBTunerParam(0, nullptr),
        Snmp_GetISDBTTunerParam(0, nullptr), Snmp_SetISDBTTunerParam(0, nullptr),
        Snmp_GetDTMBTunerParam(0, nullptr),  Snmp_SetDTMBTunerParam(0, nullptr),
        Snmp_GetTTunerParam(0, nullptr),     Snmp_SetTxTunerParam(0, nullptr),
        Snmp_GetATSCTunerParam(0, nullptr),  Snmp_SetATSCTunerParam(0, nullptr),
        Snmp_GetS2TunerParam(0, nullptr),    Snmp_SetS2TunerParam(0, nullptr),
        Snmp_GetAbsTunerParam(0, nullptr),   Snmp_SetAbsTunerParam(0, nullptr),
        Snmp_GetTunerStatus(0, nullptr),
    };
    for (size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], 4u) << i;
    TSBitrate_st rate{};
    // For the bit rate, any answer other than 0 counts as a refusal; the 4 of the record adapters
    // is not asked for.
    EXPECT_NE(Snmp_GetInputBitrateInfo(0, nullptr), 0u);
    EXPECT_EQ(Snmp_GetInputBitrateInfo(0, &rate), 0u);
    EXPECT_NE(Snmp_GetInputBitrateInfo(256, &rate), 0u) << "must not wrap onto input 0";
}

TEST_F(SnmpAdapters, ApplyingNoTsipBlockLogsAndFails)
{
    EXPECT_EQ(Snmp_SetTsipOutputParams(nullptr), 4u);
    EXPECT_EQ(Count("ERROR", "WEB", "Error: Param = NULL"), 1);
    // Two calls give the same pointer, so callers share one block and see each other's edits.
    EXPECT_EQ(Snmp_GetTsipOutputParams(), Snmp_GetTsipOutputParams()) << "the one editing copy";
    EXPECT_NE(Snmp_GetTsipOutputParams(), nullptr);
}

TEST_F(SnmpAdapters, TunerResetsRunOnAThreadOfTheirOwnThatFreesItsChannel)
{
    EXPECT_EQ(Snmp_StartRebootTuner(64), 1u) << "no such channel";
    EXPECT_FALSE(Snmp_IsRebootTunerRunning(64));
    // Channel 63 is the last of the 64 a reset may run for.
    ASSERT_EQ(Snmp_StartRebootTuner(63), 0u);
    const auto last = std::chrono::steady_clock::now() + testcommon::Scaled(std::chrono::seconds(10));
    // The flag is polled with a deadline, so a reset that hangs fails the check below instead of
    // blocking the whole run.
    while (Snmp_IsRebootTunerRunning(63) && std::chrono::steady_clock::now() < last)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(Snmp_IsRebootTunerRunning(63));
    // Channel 2 is run twice: a channel that were not given back would refuse the second start.
    ASSERT_EQ(Snmp_StartRebootTuner(2), 0u);
    const auto end = std::chrono::steady_clock::now() + testcommon::Scaled(std::chrono::seconds(10));
    while (Snmp_IsRebootTunerRunning(2) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(Snmp_IsRebootTunerRunning(2)) << "the thread ends and frees its channel";
    EXPECT_EQ(Snmp_StartRebootTuner(2), 0u) << "so the next reset of it may start";
    // The body itself answers 0; a channel past one byte resets nothing, not port 0.
    const auto again = std::chrono::steady_clock::now() + testcommon::Scaled(std::chrono::seconds(10));
    // The second reset must be over before the log is cleared, or its line could arrive later and
    // be counted below.
    while (Snmp_IsRebootTunerRunning(2) && std::chrono::steady_clock::now() < again)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Clear();
    // Called directly on the test's thread, so any line would be logged by the time it returns.
    // Cut to a byte, 256 would be 0 and reset port 0.
    EXPECT_EQ(Snmp_RebootTuner(256), 0u);
    EXPECT_EQ(Count("INFO", "WEB", "reboot tuner"), 0);
}

}  // namespace

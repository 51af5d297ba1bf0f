// ABS-S adapter: records and file, the change test, the LNB settings from
// web or SNMP, and the lock request the front end receives (the chip double).
#include "tuner/adapter_abs.h"
#include "tuner/tuner_fixture.h"

#include <algorithm>
#include <cstring>
#include <fstream>

using namespace tunertest;

namespace {

// Values written to register 26 of the simulated FPGA, in order. It sits at file scope because the
// hook that fills it captures nothing, so every set-up has to clear it.
std::vector<u32> g_toneWrites;

// Sets up a simulated ABS card with two ports and a recorder for tone writes. AbsCard may be
// called several times in one test to start over.
class AbsAdapter : public TunerCard {
protected:
    void AbsCard()
    {
        Card(BOARD_ABS);
        // The tests use ports 0 and 1 as valid and port 2 as the first bad one, so this count has
        // to hold.
        ASSERT_EQ(FPGA_GetPortNumber(), 2);
        // The adapter's records live outside the fixture and would carry over from an earlier test
        // or case.
        Tuner_abs_ResetState();
        g_toneWrites.clear();
        // Covers register 26 alone and only its writes.
        ASSERT_EQ(SimFpga_AddArea(26, 26, nullptr, [](u32, u32 value, u32) { g_toneWrites.push_back(value); }), 0u);
        // Comes last, so that the log counts see nothing from the set-up.
        Clear();
    }
    void TearDown() override
    {
        // The adapter lets go of its state before the base takes the card down.
        Tuner_abs_ResetState();
        TunerCard::TearDown();
    }
    static AbsTunerParam Param(u8 port)
    {
        AbsTunerParam p{};
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(Tuner_abs_GetParameter(port, &p), 0u);
        return p;
    }
    static std::filesystem::path File() { return Path_Resolve(TUNER_ABS_CONFIG_FILE); }
};

TEST_F(AbsAdapter, DefaultsRoundTripAndAFileOfAnotherSizeFallsBackToDefaults)
{
    AbsCard();
    ASSERT_EQ(Tuner_abs_Default(), 0u);
    const AbsTunerParam d = Param(1);
    EXPECT_EQ(d.u32FreMHz, 3840u);
    EXPECT_EQ(d.u32SymRate, 27500u);
    EXPECT_EQ(d.u32LNBFre, 5150u);
    EXPECT_EQ(d.u32LNBVoltage, 0u);
    EXPECT_EQ(d.u32LNB22k, 0u);
    EXPECT_EQ(d.u32Enable, 1u);
    EXPECT_EQ(d.u8DisEqcByte_len, 6);
    for (u8 b : d.aru8DisEqcByte) EXPECT_EQ(b, 0xFF);
    AbsTunerParam none{};
    EXPECT_EQ(Tuner_abs_GetParameter(2, &none), TUNER_BAD_PORT) << "the card has two ports";
    // Eight records of 40 bytes, though the card has only two ports.
    EXPECT_EQ(std::filesystem::file_size(File()), 320u);
    EXPECT_EQ(Tuner_abs_IsLockParamChange(0), 0) << "the defaults count as applied";

    AbsTunerParam set = d;
    set.u32FreMHz = 11700;
    set.u32LNBFre = 10750;
    set.u32SymRate = 30000;
    set.u32LNBVoltage = 1;
    set.u32LNB22k = 1;
    ASSERT_EQ(Tuner_abs_SetParameter(1, &set), 0u);
    // Forgets the records in memory, so the values read back below can only come from the file.
    Tuner_abs_ResetState();
    ASSERT_EQ(Tuner_abs_RestoreParam(), 0u);
    const AbsTunerParam back = Param(1);
    EXPECT_EQ(back.u32FreMHz, 11700u);
    EXPECT_EQ(back.u32LNBFre, 10750u);
    EXPECT_EQ(back.u32SymRate, 30000u);
    EXPECT_EQ(back.u32LNB22k, 1u);
    // Setting port 1 has left the stored record of port 0 at its default.
    EXPECT_EQ(Param(0).u32FreMHz, 3840u);
    EXPECT_EQ(Count("INFO", "TUNER", "ABS_Tuner[1]:Enable[1],Fre[11700],SymRate[30000],LNBFre[10750],LNBVoltage[1],LNB22k[1]"), 1);
    // Records 2..7 exist in the file and stay zero.
    std::vector<char> raw(320);
    std::ifstream(File(), std::ios::binary).read(raw.data(), 320);
    // The first 80 bytes are the records of ports 0 and 1, 40 bytes each.
    EXPECT_TRUE(std::all_of(raw.begin() + 80, raw.end(), [](char c) { return c == 0; }));

    // One byte short and one byte too many: the size has to match exactly. On the first pass the
    // 11700 of port 1 still lies intact in bytes 40 to 79, so getting 3840 back shows that the
    // size alone decides.
    for (u32 size : {319u, 321u}) {
        SCOPED_TRACE(size);
        std::filesystem::resize_file(File(), size);
        Clear();
        ASSERT_EQ(Tuner_abs_RestoreParam(), 0u);
        EXPECT_EQ(Param(1).u32FreMHz, 3840u) << "defaults";
        EXPECT_EQ(Count("ERROR", "TUNER", "Get abs tuner configuration error, set to default"), 1);
        EXPECT_EQ(std::filesystem::file_size(File()), 320u) << "the defaults stored while the JSON copy cannot recover";
    }
}

TEST_F(AbsAdapter, ChangeTestSeesFrequencySymbolRateAndOscillatorOnly)
{
    struct Case {
        const char *what;
        void (*change)(AbsTunerParam &);
        // The answer expected from the first query after the change.
        u8 changed;
    };
    const Case cases[] = {
        {"frequency", [](AbsTunerParam &p) { p.u32FreMHz = 3900; }, 1},
        {"symbol rate", [](AbsTunerParam &p) { p.u32SymRate = 28800; }, 1},
        {"oscillator", [](AbsTunerParam &p) { p.u32LNBFre = 5750; }, 1},
        {"LNB supply", [](AbsTunerParam &p) { p.u32LNBVoltage = 2; }, 0},
        {"tone", [](AbsTunerParam &p) { p.u32LNB22k = 1; }, 0},
        {"DiSEqC", [](AbsTunerParam &p) { p.u32DisEqcMode = 1; p.aru8DisEqcByte[0] = 0xE0; p.u32DisEqcPort = 2; }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh card and fresh defaults for each case; otherwise a change from the case before
        // would count as well.
        AbsCard();
        ASSERT_EQ(Tuner_abs_Default(), 0u);
        AbsTunerParam p = Param(0);
        c.change(p);
        ASSERT_EQ(Tuner_abs_SetParameter(0, &p), 0u);
        // Asking uses up the answer: the first query reports the change and marks it as applied,
        // so a caller has to act on it right away.
        EXPECT_EQ(Tuner_abs_IsLockParamChange(0), c.changed);
        EXPECT_EQ(Tuner_abs_IsLockParamChange(0), 0) << "reported once";
        EXPECT_EQ(Tuner_abs_IsLockParamChange(1), 0) << "the other port";
    }

    // After a start the frequencies are not applied yet: every port relocks once.
    AbsCard();
    // The start sequence in its order: a file has to exist, then it is read, then its values are
    // set.
    ASSERT_EQ(Tuner_abs_Default(), 0u);
    ASSERT_EQ(Tuner_abs_RestoreParam(), 0u);
    ASSERT_EQ(Tuner_abs_SetParamAfterInit(), 0u);
    EXPECT_EQ(Tuner_abs_IsLockParamChange(0), 1);
    EXPECT_EQ(Tuner_abs_IsLockParamChange(1), 1);
    EXPECT_EQ(Tuner_abs_IsLockParamChange(1), 0);
    // The function returns a flag and no error code, so a bad port simply reads as unchanged.
    EXPECT_EQ(Tuner_abs_IsLockParamChange(5), 0) << "a port beyond the count";
}

TEST_F(AbsAdapter, SupplyAndToneAreAppliedOnlyWhenTheyChange)
{
    AbsCard();
    ASSERT_EQ(Tuner_abs_Default(), 0u);
    AbsTunerParam p = Param(0);
    // Neither value is stored as given: Enable becomes 1, also in the caller's own struct, and a
    // length of 200 is cut to the 6 bytes of the array.
    p.u32Enable = 0;
    p.u8DisEqcByte_len = 200;
    ASSERT_EQ(Tuner_abs_SetParameter(0, &p), 0u);
    EXPECT_TRUE(g_toneWrites.empty()) << "same supply and tone: nothing applied";
    EXPECT_EQ(p.u32Enable, 1u) << "handed back";
    EXPECT_EQ(Param(0).u32Enable, 1u);
    EXPECT_EQ(Param(0).u8DisEqcByte_len, 6) << "the count held to the array";

    // The tone goes from 0 to 1, which gives one register write.
    p.u32LNB22k = 1;
    ASSERT_EQ(Tuner_abs_SetParameter(0, &p), 0u);
    EXPECT_EQ(g_toneWrites, (std::vector<u32>{1}));
    // Only the supply changes, from 0 to 2, yet the tone is written again with its old value 1.
    p.u32LNBVoltage = 2;
    ASSERT_EQ(Tuner_abs_SetParameter(0, &p), 0u);
    EXPECT_EQ(g_toneWrites, (std::vector<u32>{1, 1})) << "a new supply re-applies the tone";
    // The same values a second time add no write.
    ASSERT_EQ(Tuner_abs_SetParameter(0, &p), 0u);
    EXPECT_EQ(g_toneWrites.size(), 2u);
    EXPECT_EQ(Tuner_abs_SetParameter(0, nullptr), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_abs_SetParameter(2, &p), TUNER_BAD_PORT);
}

TEST_F(AbsAdapter, LockRequestCarriesTheIntermediateFrequency)
{
    struct Case {
        const char *what;
        u32 freq, lnb, symbolRate;
        // The distance between frequency and oscillator, turned from MHz into kHz: 5150 - 3840 =
        // 1310 gives 1310000, and 11700 - 10750 = 950 gives 950000. The larger value may be on
        // either side, so a plain unsigned subtraction would wrap in one of the two cases.
        u32 wantKHz;
    };
    const Case cases[] = {
        {"defaults, C band", 3840, 5150, 27500, 1310000},
        {"frequency above the oscillator", 11700, 10750, 30000, 950000},
        {"equal values", 10750, 10750, 27500, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AbsCard();
        ASSERT_EQ(Tuner_abs_Default(), 0u);
        AbsTunerParam p = Param(1);
        p.u32FreMHz = c.freq;
        p.u32LNBFre = c.lnb;
        p.u32SymRate = c.symbolRate;
        ASSERT_EQ(Tuner_abs_SetParameter(1, &p), 0u);
        Double().SetSignal(1, c.wantKHz, c.symbolRate);
        ASSERT_EQ(Tuner_abs_LockSignal(1), 0u);
        const DoublePort port = Double().Port(1);
        // Fatal, because the lines below index the first request.
        ASSERT_EQ(port.requests.size(), 1u);
        EXPECT_EQ(port.requests[0].u32FrequencyKHz, c.wantKHz);
        EXPECT_EQ(port.requests[0].u32SymbolRate, c.symbolRate);
        // The oscillator goes along unchanged, in the MHz of the record and not in kHz.
        EXPECT_EQ(port.requests[0].u32Third, c.lnb);
        // Locking port 1 sends nothing to port 0.
        EXPECT_EQ(Double().Requests(0), 0u);
    }

    // The relock tunes twice to the same values; the status is read each time.
    AbsCard();
    ASSERT_EQ(Tuner_abs_Default(), 0u);
    // 1310000 kHz is what the defaults 3840 and 5150 work out to, so the relock finds a signal
    // there.
    Double().SetSignal(0, 1310000, 27500);
    Double().SetFigures(0, {.quality = 93, .levelDbm = -41, .fec = 3, .lockFrequencyMHz = 1310000});
    // Half a second must pass on the test clock during the relock, no more and no less.
    EXPECT_EQ(OnTestClockUs([] { EXPECT_EQ(Tuner_abs_RelockSignal(0), 0u); }), 500000u);
    const DoublePort port = Double().Port(0);
    ASSERT_EQ(port.requests.size(), 2u);
    // Compares the raw bytes, so each field of the two requests has to agree.
    EXPECT_EQ(std::memcmp(&port.requests[0], &port.requests[1], sizeof(TunerLockRequest_st)), 0);
    TunerStatus s{};
    ASSERT_EQ(Tuner_abs_GetStatus(0, &s), 0u);
    EXPECT_EQ(s.u8Lock, 1);
    EXPECT_EQ(s.u32SignalQuality, 93u);
    EXPECT_EQ(s.u32LockFrequency, 1310000u);
    u8 lock = 0;
    ASSERT_EQ(Tuner_abs_CheckLockStatus(0, &lock), 0u);
    EXPECT_EQ(lock, 1);

    // Unlocked: the reception fields stay as the caller passed them.
    Double().DropSignal(0);
    TunerStatus kept{};
    // A marker: without lock only the lock flag is written, so a caller must look at it before
    // using the quality.
    kept.u32SignalQuality = 7;
    ASSERT_EQ(Tuner_abs_GetStatus(0, &kept), 0u);
    EXPECT_EQ(kept.u8Lock, 0);
    EXPECT_EQ(kept.u32SignalQuality, 7u);
    EXPECT_EQ(Tuner_abs_GetStatus(0, nullptr), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_abs_CheckLockStatus(0, nullptr), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_abs_LockSignal(2), TUNER_BAD_PORT);
    // The bad port is turned away before a request reaches the chip double.
    EXPECT_EQ(Double().Requests(2), 0u);
}

}  // namespace

// J.83B and ISDB-T adapters: records and files, change tests, lock requests
// and the status fill.
#include "tuner/adapter_annexb_isdbt.h"

#include "tuner/tuner_fixture.h"

using namespace tunertest;

namespace {

// Runs the J.83B and ISDB-T adapters against the fixture's double front end, which records the
// lock requests and work modes it is given. A test calls Terrestrial to select a standard and put
// back both sets of defaults, stores records through the per-standard calls, and then checks the
// shared Tuner_ calls, the files or the log. Each standard has its own four-word record and its
// own file; the selected tuner type decides which record the shared calls use.
constexpr u32 BOARD_ANNEXB_ISDBT = 5;

class AnnexBIsdbtAdapter : public TunerCard {
protected:
    // The board comes up as J.83B, so only ISDB-T needs an explicit selection. Both standards get
    // their defaults either way, and the log is emptied last so that later counts leave out the
    // setup. A failed ASSERT ends just this helper, not the calling test.
    void Terrestrial(bool isdbt)
    {
        Card(BOARD_ANNEXB_ISDBT);
        if (isdbt) {
            ASSERT_EQ(Tuner_SetTunerSelectType(TUNER_TYPE_ISDBT), 0u);
        }
        ASSERT_EQ(Tuner_GetTunerType(), isdbt ? TUNER_TYPE_ISDBT : TUNER_TYPE_ANNEXB);
        Tuner_AnnexB_Default();
        Tuner_ISDBT_Default();
        Clear();
    }
};

TEST_F(AnnexBIsdbtAdapter, DefaultsFileSizesAndRoundTrip)
{
    Terrestrial(false);
    AnnexBTunerParam b{};
    ISDBTTunerParam i{};
    ASSERT_EQ(Tuner_AnnexB_GetLockParam(0, &b), 0u);
    ASSERT_EQ(Tuner_ISDBT_GetLockParam(3, &i), 0u);
    EXPECT_EQ(b.u32FrequencyKHz, 474000u);
    EXPECT_EQ(b.u32SymbolRate, 5056u);
    EXPECT_EQ(b.u32QamMode, 2u);
    EXPECT_EQ(i.u32FrequencyKHz, 474000u);
    EXPECT_EQ(i.u32BandWidthKhz, 6000u);
    EXPECT_EQ(std::filesystem::file_size(Path_Resolve(TUNER_ANNEXB_FILE)), PARAM_SIZE_TUNER_ANNEXB);
    EXPECT_EQ(std::filesystem::file_size(Path_Resolve(TUNER_ISDBT_FILE)), PARAM_SIZE_TUNER_ISDBT);

    const AnnexBTunerParam bset{555000, 5361, 3, 0};
    const ISDBTTunerParam iset{563143, 8000, 2, 1};
    ASSERT_EQ(Tuner_AnnexB_SetLockParam(1, &bset), 0u);
    ASSERT_EQ(Tuner_ISDBT_SetLockParam(2, &iset), 0u);
    Tuner_AnnexB_ResetState();
    Tuner_AnnexB_RestoreParam();
    Tuner_ISDBT_RestoreParam();
    ASSERT_EQ(Tuner_AnnexB_GetLockParam(1, &b), 0u);
    // Comparing raw bytes works because the record is four 32-bit words without padding, and it
    // covers the fourth word too.
    EXPECT_EQ(std::memcmp(&b, &bset, sizeof(b)), 0);
    ASSERT_EQ(Tuner_ISDBT_GetLockParam(2, &i), 0u);
    EXPECT_EQ(std::memcmp(&i, &iset, sizeof(i)), 0);
    EXPECT_EQ(Count("INFO", "TUNER", "C_Tuner[2]:u32FrequencyKHz[563143],u32BandWidthKhz[8000],u32QamMode[2]"), 1);
}

TEST_F(AnnexBIsdbtAdapter, AWrongSizedFileGivesTheDefaultsAndAFailedStoreIsLogged)
{
    Terrestrial(true);
    // Read as a record, these bytes would give a bandwidth of 0x22222222, so the 6000 kHz below
    // shows that the defaults were taken.
    const std::vector<u8> junk(64, 0x22);
    ASSERT_EQ(PARAM_WriteFile(TUNER_ISDBT_FILE, junk.data(), static_cast<u32>(junk.size())), PARAM_OK);
    Tuner_ISDBT_RestoreParam();
    EXPECT_EQ(Count("ERROR", "TUNER", "Get c tuner configuration error, set to default,enErrCode[0000000F]"), 1);
    ISDBTTunerParam i{};
    ASSERT_EQ(Tuner_ISDBT_GetLockParam(0, &i), 0u);
    EXPECT_EQ(i.u32BandWidthKhz, 6000u);

    // A folder in the file's place makes the store fail.
    std::filesystem::remove(Path_Resolve(TUNER_ANNEXB_FILE));
    // The file has to be removed first: create_directories cannot put a folder where a regular
    // file stands.
    std::filesystem::create_directories(Path_Resolve(TUNER_ANNEXB_FILE));
    Clear();
    // The store answers 0 even when the write fails, so the failure shows in the log and not in
    // the result.
    EXPECT_EQ(Tuner_AnnexB_StoreParam(), 0u);
    EXPECT_EQ(Count("ERROR", "TSP", "PARAM_WriteFile error,enErrCode["), 1);
}

TEST_F(AnnexBIsdbtAdapter, ChangeTestsCompareTheirOwnFields)
{
    // Each case changes one word of the default record. Frequency asks for a relock on both
    // standards, as do symbol rate for J.83B and bandwidth for ISDB-T; QAM and mode can change
    // without one.
    const struct {
        const char *what;
        bool isdbt;
        u32 field;  // word index in the 16-byte record
        u32 value;
        u8 relock;
    } cases[] = {
        {"J.83B frequency", false, 0, 483000, 1},
        {"J.83B symbol rate", false, 1, 5361, 1},
        {"J.83B QAM only", false, 2, 3, 0},
        {"ISDB-T frequency", true, 0, 483000, 1},
        {"ISDB-T bandwidth only", true, 1, 8000, 1},
        {"ISDB-T QAM only", true, 2, 3, 0},
        {"ISDB-T mode only", true, 3, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Going back to the defaults in each round keeps one case's change out of the next. The
        // rows expecting 0 also need the compared copies to match those defaults by now.
        Terrestrial(c.isdbt);
        std::array<u32, 4> words{};
        if (c.isdbt) {
            ISDBTTunerParam i{};
            Tuner_ISDBT_GetLockParam(0, &i);
            std::memcpy(words.data(), &i, sizeof(i));
            words[c.field] = c.value;
            std::memcpy(&i, words.data(), sizeof(i));
            ASSERT_EQ(Tuner_ISDBT_SetLockParam(0, &i), 0u);
        } else {
            AnnexBTunerParam b{};
            Tuner_AnnexB_GetLockParam(0, &b);
            std::memcpy(words.data(), &b, sizeof(b));
            words[c.field] = c.value;
            std::memcpy(&b, words.data(), sizeof(b));
            ASSERT_EQ(Tuner_AnnexB_SetLockParam(0, &b), 0u);
        }
        // The first call reports the difference and takes over the new values, so the second must
        // answer 0.
        EXPECT_EQ(Tuner_IslockParamChange(0), c.relock);
        EXPECT_EQ(Tuner_IslockParamChange(0), 0);
    }
}

TEST_F(AnnexBIsdbtAdapter, LockRequestsCarryEachStandardsFields)
{
    const struct {
        const char *what;
        bool isdbt;
        u8 initMode;
        u8 workMode;
        TunerLockRequest_st lock;
    } cases[] = {
        {"J.83B: frequency and symbol rate", false, 3, 0, {483000, 5361, 0, 0, 0, 0, 0}},
        {"ISDB-T: frequency and bandwidth", true, 2, 3, {483000, 0, 8000, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Terrestrial(c.isdbt);
        if (c.isdbt) {
            const ISDBTTunerParam i{483000, 8000, 2, 0};
            Tuner_ISDBT_SetLockParam(0, &i);
        } else {
            const AnnexBTunerParam b{483000, 5361, 2, 0};
            Tuner_AnnexB_SetLockParam(0, &b);
        }
        EXPECT_EQ(Tuner_initial(0), 0u);
        EXPECT_EQ(Double().Port(0).workModes, std::vector<u8>{c.workMode});
        EXPECT_EQ(Tuner_lockSignal(0), 0u);
        // The time is in microseconds, so 500000 is the 500 ms wait. With the lockSignal before
        // it, the relock makes three requests: index 0 the plain lock, 1 the detune to 40000 kHz,
        // 2 the lock again.
        EXPECT_EQ(OnTestClockUs([] { EXPECT_EQ(Tuner_lockReLockSignal(0), 0u); }), 500000u)
            << "the detuned lock, 500 ms, the lock";
        const DoublePort p = Double().Port(0);
        ASSERT_EQ(p.requests.size(), 3u);
        for (size_t n : {size_t{0}, size_t{2}}) {
            EXPECT_EQ(p.requests[n].u32FrequencyKHz, c.lock.u32FrequencyKHz);
            EXPECT_EQ(p.requests[n].u32SymbolRate, c.lock.u32SymbolRate);
            EXPECT_EQ(p.requests[n].u32Third, c.lock.u32Third);
        }
        EXPECT_EQ(p.requests[1].u32FrequencyKHz, 40000u);
        EXPECT_EQ(p.requests[1].u32Third, c.lock.u32Third) << "the detune keeps the real bandwidth";
    }
}

TEST_F(AnnexBIsdbtAdapter, StatusCarriesSignalFieldsOnlyWhenLocked)
{
    Terrestrial(false);
    const AnnexBTunerParam b{483000, 5361, 2, 0};
    Tuner_AnnexB_SetLockParam(1, &b);
    // The signal matches port 1's record, yet the first status must stay empty because no lock has
    // been requested.
    Double().SetSignal(1, 483000, 5361);
    // The code rate and lock frequency are nonzero here so that the zeros expected in the status
    // prove they are not copied.
    Double().SetFigures(1, {.quality = 66, .levelDbm = -50, .berMantissa = 2, .berExponent = 7, .per = 0.25F,
                            .fec = 3, .lockFrequencyMHz = 483});
    TunerStatus s{};
    EXPECT_EQ(Tuner_AnnexB_getStatus(1, &s), 0u);
    TunerStatus unlocked{};
    EXPECT_EQ(std::memcmp(&s, &unlocked, sizeof(s)), 0) << "not locked: nothing but the lock state";

    Tuner_AnnexB_lockSignal(1);
    EXPECT_EQ(Tuner_isChannelLock(1), 1u);
    EXPECT_EQ(Tuner_AnnexB_getStatus(1, &s), 0u);
    EXPECT_EQ(s.u8Lock, 1);
    EXPECT_EQ(s.u32SignalQuality, 66u);
    EXPECT_EQ(s.s32RFLevel, -50);
    EXPECT_EQ(s.u32BERMantissa, 2u);
    EXPECT_EQ(s.u32BERExponent, 7u);
    EXPECT_FLOAT_EQ(s.fPER, 0.25F);
    EXPECT_EQ(s.u8FECCodeRate, 0) << "not written on this front end";
    EXPECT_EQ(s.u32LockFrequency, 0u);
    EXPECT_EQ(Tuner_AnnexB_getStatus(1, nullptr), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_ISDBT_CheckLockStatus(1, nullptr), TUNER_BAD_PORT);
}

TEST_F(AnnexBIsdbtAdapter, PortsAtOrAboveThePortCountAreRefused)
{
    Terrestrial(true);
    AnnexBTunerParam b{};
    ISDBTTunerParam i{};
    EXPECT_EQ(Tuner_AnnexB_GetLockParam(4, &b), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_AnnexB_SetLockParam(8, &b), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_ISDBT_SetLockParam(255, &i), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_ISDBT_GetLockParam(4, nullptr), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_ISDBT_lockSignal(4), TUNER_BAD_PORT);
    // A bad port gives 0 here, not TUNER_BAD_PORT: the result is a flag, and a nonzero code would
    // read as a change.
    EXPECT_EQ(Tuner_ISDBT_IsLockParamChange(8), 0);
    // The refused lock on port 4 must not wrap round and tune port 0.
    EXPECT_EQ(Double().Requests(0), 0u);
}

}  // namespace

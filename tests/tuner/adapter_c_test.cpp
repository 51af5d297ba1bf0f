// DVB-C and DTMB adapters: records and files, change tests, lock requests
// and the status fill.
#include "tuner/adapter_c.h"
#include "tuner/adapter_param.h"

#include "tuner/tuner_fixture.h"

using namespace tunertest;

namespace {

class CableAdapter : public TunerCard {
protected:
    void Cable(bool dtmb)
    {
        Card(BOARD_DVBC, dtmb);
        ASSERT_EQ(Tuner_GetTunerType(), dtmb ? TUNER_TYPE_DTMB : TUNER_TYPE_DVBC);
        Tuner_c_Default();
        Tuner_dtmb_Default();
        Clear();
    }
    static std::vector<u8> File(const char *path)
    {
        std::vector<u8> bytes(std::filesystem::file_size(Path_Resolve(path)));
        PARAM_ReadFile(path, bytes.data(), static_cast<u32>(bytes.size()));
        return bytes;
    }
};

TEST_F(CableAdapter, DefaultsFileSizesAndRoundTrip)
{
    Cable(false);
    CTunerParam c{};
    DTMBTunerParam d{};
    ASSERT_EQ(Tuner_c_GetLockParam(3, &c), 0u);
    ASSERT_EQ(Tuner_dtmb_GetLockParam(3, &d), 0u);
    EXPECT_EQ(c.u32FrequencyKHz, 208000u);
    EXPECT_EQ(c.u32SymbolRate, 6875u);
    EXPECT_EQ(c.u32QamMode, 2u);
    EXPECT_EQ(c.u32Mode, 0u);
    EXPECT_EQ(d.u32FrequencyKHz, 690000u);
    EXPECT_EQ(d.u32QamMode, 8u);
    EXPECT_EQ(File(TUNER_C_FILE).size(), PARAM_SIZE_TUNER_C);
    EXPECT_EQ(File(TUNER_DTMB_FILE).size(), PARAM_SIZE_TUNER_DTMB);

    const CTunerParam set{474000, 6900, 4, 1};
    ASSERT_EQ(Tuner_c_SetLockParam(1, &set), 0u);
    const std::vector<u8> image = File(TUNER_C_FILE);
    EXPECT_EQ(std::vector<u8>(image.begin() + 16, image.begin() + 20), (std::vector<u8>{0x90, 0x3B, 0x07, 0x00}))
        << "little-endian, port 1 at offset 16";
    const DTMBTunerParam dset{706000, 0, 9, 0};
    ASSERT_EQ(Tuner_dtmb_SetLockParam(2, &dset), 0u);
    Tuner_c_ResetState();
    Tuner_c_RestoreParam();
    Tuner_dtmb_RestoreParam();
    ASSERT_EQ(Tuner_c_GetLockParam(1, &c), 0u);
    EXPECT_EQ(std::memcmp(&c, &set, sizeof(c)), 0);
    ASSERT_EQ(Tuner_dtmb_GetLockParam(2, &d), 0u);
    EXPECT_EQ(std::memcmp(&d, &dset, sizeof(d)), 0);
    EXPECT_EQ(Count("INFO", "TUNER", "C_Tuner[1]:u32FrequencyKHz[474000],u32SymbolRate[6900],u32QamMode[4],u32Mode[1]"),
              1);
    EXPECT_EQ(Tuner_c_IsLockParamChange(1), 1) << "the restore leaves nothing applied";
}

TEST_F(CableAdapter, WithoutFilesBothLogTheCableLineAndTakeTheirDefaults)
{
    Cable(true);
    std::filesystem::remove(Path_Resolve(TUNER_C_FILE));
    std::filesystem::remove(Path_Resolve(TUNER_DTMB_FILE));
    Tuner_c_RestoreParam();
    Tuner_dtmb_RestoreParam();
    EXPECT_EQ(Count("ERROR", "TUNER", "Get c tuner configuration error, set to default,enErrCode[00000001]"), 2);
    DTMBTunerParam d{};
    ASSERT_EQ(Tuner_dtmb_GetLockParam(0, &d), 0u);
    EXPECT_EQ(d.u32FrequencyKHz, 690000u);
    EXPECT_EQ(d.u32QamMode, 8u);
}

TEST_F(CableAdapter, ChangeTestsCompareTheirOwnFields)
{
    const struct {
        const char *what;
        bool dtmb;
        void (*change)(CTunerParam &);
        u8 relock;
    } cases[] = {
        {"DVB-C frequency", false, [](CTunerParam &p) { p.u32FrequencyKHz = 474000; }, 1},
        {"DVB-C symbol rate", false, [](CTunerParam &p) { p.u32SymbolRate = 6900; }, 1},
        {"DVB-C QAM only", false, [](CTunerParam &p) { p.u32QamMode = 4; }, 0},
        {"DVB-C mode only", false, [](CTunerParam &p) { p.u32Mode = 1; }, 0},
        {"DTMB frequency", true, [](CTunerParam &p) { p.u32FrequencyKHz = 474000; }, 1},
        {"DTMB QAM only", true, [](CTunerParam &p) { p.u32QamMode = 4; }, 1},
        {"DTMB symbol rate only", true, [](CTunerParam &p) { p.u32SymbolRate = 6900; }, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Cable(c.dtmb);
        CTunerParam p{};
        if (c.dtmb) {
            DTMBTunerParam d{};
            Tuner_dtmb_GetLockParam(0, &d);
            std::memcpy(&p, &d, sizeof(p));
            c.change(p);
            std::memcpy(&d, &p, sizeof(p));
            ASSERT_EQ(Tuner_dtmb_SetLockParam(0, &d), 0u);
        } else {
            Tuner_c_GetLockParam(0, &p);
            c.change(p);
            ASSERT_EQ(Tuner_c_SetLockParam(0, &p), 0u);
        }
        EXPECT_EQ(Tuner_IslockParamChange(0), c.relock);
        EXPECT_EQ(Tuner_IslockParamChange(0), 0);
    }
}

TEST_F(CableAdapter, LockRequestsCarryEachStandardsFields)
{
    const struct {
        const char *what;
        bool dtmb;
        TunerLockRequest_st lock;
    } cases[] = {
        {"DVB-C: frequency and symbol rate", false, {474000, 6875, 0, 0, 0, 0, 0}},
        {"DTMB: frequency and the QAM code", true, {474000, 0, 8, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Cable(c.dtmb);
        const CTunerParam set{474000, 6875, c.dtmb ? 8u : 2u, 0};
        if (c.dtmb) {
            DTMBTunerParam d{};
            std::memcpy(&d, &set, sizeof(d));
            Tuner_dtmb_SetLockParam(0, &d);
        } else {
            Tuner_c_SetLockParam(0, &set);
        }
        EXPECT_EQ(Tuner_initial(0), 0u);
        EXPECT_EQ(Tuner_lockSignal(0), 0u);
        EXPECT_EQ(OnTestClockUs([] { EXPECT_EQ(Tuner_lockReLockSignal(0), 0u); }), 500000u)
            << "the detuned lock, 500 ms, the lock";
        const DoublePort p = Double().Port(0);
        ASSERT_EQ(p.requests.size(), 3u);
        for (size_t i : {size_t{0}, size_t{2}}) {
            EXPECT_EQ(p.requests[i].u32FrequencyKHz, c.lock.u32FrequencyKHz);
            EXPECT_EQ(p.requests[i].u32SymbolRate, c.lock.u32SymbolRate);
            EXPECT_EQ(p.requests[i].u32Third, c.lock.u32Third);
        }
        EXPECT_EQ(p.requests[1].u32FrequencyKHz, 40000u) << "relock detunes the frequency";
        EXPECT_EQ(p.requests[1].u32SymbolRate, c.lock.u32SymbolRate);
    }
}

TEST_F(CableAdapter, DvbcLocksOnItsSignalAndFillsTheStatus)
{
    Cable(false);
    const CTunerParam set{474000, 6875, 2, 0};
    Tuner_c_SetLockParam(2, &set);
    Double().SetSignal(2, 474000, 6875);
    Double().SetFigures(2, {.quality = 70, .levelDbm = -45, .berMantissa = 3, .berExponent = 6, .per = 0.0F,
                            .fec = 4, .lockFrequencyMHz = 474});
    TunerStatus before{};
    EXPECT_EQ(Tuner_c_getStatus(2, &before), 0u);
    EXPECT_EQ(before.u8Lock, 0);
    EXPECT_EQ(before.u32SignalQuality, 0u);
    EXPECT_EQ(Tuner_c_lockSignal(2), 0u) << "the driver's result: locked";
    u8 lock = 0;
    EXPECT_EQ(Tuner_c_CheckLockStatus(2, &lock), 0u);
    EXPECT_EQ(lock, 1);
    TunerStatus s{};
    EXPECT_EQ(Tuner_c_getStatus(2, &s), 0u);
    EXPECT_EQ(s.u8Lock, 1);
    EXPECT_EQ(s.u32SignalQuality, 70u);
    EXPECT_EQ(s.s32RFLevel, -45);
    EXPECT_EQ(s.u32BERExponent, 6u);
    EXPECT_EQ(s.u32LockFrequency, 474u);
    EXPECT_EQ(Tuner_c_CheckLockStatus(2, nullptr), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_c_getStatus(2, nullptr), TUNER_BAD_PORT);
}

TEST_F(CableAdapter, PortsAtOrAboveThePortCountAreRefused)
{
    Cable(false);
    ASSERT_EQ(FPGA_GetPortNumber(), 4);
    CTunerParam c{474000, 6875, 2, 0};
    DTMBTunerParam d{};
    EXPECT_EQ(Tuner_c_GetLockParam(4, &c), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_c_SetLockParam(4, &c), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_c_SetLockParam(255, &c), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_dtmb_GetLockParam(9, &d), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_c_lockSignal(4), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_c_IsLockParamChange(200), 0);
    u8 lock = 1;
    EXPECT_EQ(Tuner_c_CheckLockStatus(4, &lock), 0u);
    EXPECT_EQ(lock, 0);
    EXPECT_EQ(Double().Requests(0), 0u);
}

TEST_F(CableAdapter, DtmbReadsItsSignalFieldsEvenWhenUnlocked)
{
    Cable(true);
    static const TunerChipOps_st unlocked = [] {
        TunerChipOps_st ops = Tuner_DefaultChipOps();
        ops.LockState = [](u8) -> u8 { return 0; };
        ops.Signal = [](u8, TunerStatus *s) -> u32 {
            s->u32SignalQuality = 12;
            s->s32RFLevel = -80;
            s->u32BERMantissa = 5;
            s->u32BERExponent = 2;
            s->fPER = 0.5F;
            return 0;
        };
        return ops;
    }();
    for (bool dtmb : {true, false}) {
        SCOPED_TRACE(dtmb ? "DTMB" : "DVB-C");
        Tuner_SetChipOps(1, &unlocked);
        TunerStatus s{};
        EXPECT_EQ(dtmb ? Tuner_dtmb_getStatus(1, &s) : Tuner_c_getStatus(1, &s), 0u);
        EXPECT_EQ(s.u8Lock, 0);
        EXPECT_EQ(s.u32SignalQuality, dtmb ? 12u : 0u);
        EXPECT_EQ(s.s32RFLevel, dtmb ? -80 : 0);
        EXPECT_EQ(s.u32BERExponent, dtmb ? 2u : 0u);
    }
}

// Both standards carry the input's bit-rates, locked or not.
u8 g_lockState = 0;

TEST_F(CableAdapter, BothStandardsCarryTheBitratesLockedOrNot)
{
    static const TunerChipOps_st chip = [] {
        TunerChipOps_st ops = Tuner_DefaultChipOps();
        ops.LockState = [](u8) -> u8 { return g_lockState; };
        ops.Signal = [](u8, TunerStatus *s) -> u32 {
            s->u32SignalQuality = 12;
            return 0;
        };
        return ops;
    }();
    Tuner_SetInputBitrateReader([](u8, u32 *total, u32 *effective) -> u32 {
        *total = 38000000;
        *effective = 31500000;
        return 0;
    });
    for (bool dtmb : {true, false}) {
        SCOPED_TRACE(dtmb ? "DTMB" : "DVB-C");
        Cable(dtmb);
        Tuner_SetChipOps(2, &chip);
        for (u8 locked : {0, 1}) {
            SCOPED_TRACE(static_cast<int>(locked));
            g_lockState = locked;
            TunerStatus s{};
            EXPECT_EQ(dtmb ? Tuner_dtmb_getStatus(2, &s) : Tuner_c_getStatus(2, &s), 0u);
            EXPECT_EQ(s.u8Lock, locked);
            EXPECT_EQ(s.u32SignalQuality, dtmb || locked ? 12u : 0u);
            EXPECT_EQ(s.u32TotalBitrate, 38000000u);
            EXPECT_EQ(s.u32EffectiveBitrate, 31500000u);
        }
    }
    Tuner_SetInputBitrateReader(nullptr);
}

TEST_F(CableAdapter, EachDvbcStatusReadLogsTheDemodulatorReadsThatFailed)
{
    Cable(false);
    TunerStatus s{};
    Tuner_c_getStatus(0, &s);
    // Without a driver every read fails.
    for (const char *what : {"port[0]Get PER error", "port[0]Get SSI error", "port[0]Get SNR error",
                             "port[0]Get SQI error"}) {
        EXPECT_EQ(Count("ERROR", "TUNER", what), 1) << what;
    }
    Tuner_dtmb_getStatus(0, &s);
    EXPECT_EQ(Count("ERROR", "TUNER", "Get PER error"), 1) << "DTMB has no debug log";
}

}  // namespace

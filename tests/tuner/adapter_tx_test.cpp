// DVB-T/T2 adapter: records and files, change test, lock requests, PLP
// selection and the multi-PLP registers.
#include "tuner/adapter_tx.h"
#include "tuner/adapter_param.h"
#include "tuner/channelparams.h"
#include "tuner/tuner_fixture.h"

#include <cstring>
#include <functional>

using namespace tunertest;

namespace {

// Fixture for the DVB-T/T2 adapter. Its tests edit the adapter's live records through the pointers
// of Tuner_tx_getParams and Tuner_tx_getMultiModeParams, so TxCard has to bring the records back
// to a known state first.
class TxAdapter : public TunerCard {
protected:
    void TearDown() override
    {
        // Repeated here although the test that installs a reader clears it, because a failed
        // ASSERT leaves that test early.
        Tuner_SetInputBitrateReader(nullptr);
        TunerCard::TearDown();
    }
    // A DVB-T/T2 card in a work mode; chip type from the chip id port 0 reads.
    void TxCard(bool multi, u32 workMode = 0)
    {
        Card(BOARD_DVBTX, false, workMode);
        Tuner_tx_ResetState();
        for (u8 p = 0; p < 4; ++p) {
            // The ids are set before Tuner_tx_initial, which derives the chip type from them. The
            // value 1023 gives the multi-standard chip, 0 the single-standard one.
            Double().SetChipId(p, multi ? AVL67X2_CHIP_ID_VALUE : 0);
        }
        // An ASSERT that fails in this helper ends the helper and not the calling test, which then
        // goes on with a half-prepared card.
        ASSERT_EQ(Tuner_tx_initial(0, 0), 0u);
        ASSERT_EQ(Tuner_tx_get_chip_type(), multi ? 1u : 0u);
        Tuner_tx_ParamInit();
        Clear();
    }
    static constexpr u32 AVL67X2_CHIP_ID_VALUE = 1023;

    // Reads a register back from the FPGA. A failed read is reported and leaves the start value 0.
    static u32 Reg(u32 index)
    {
        u32 v = 0;
        EXPECT_EQ(FPGA_REG_Read(index, &v), 0u);
        return v;
    }
};

// Takes both record files through defaults, a changed round trip and a wrong size. The restore is
// also checked for its side effect of programming the FPGA.
TEST_F(TxAdapter, DefaultsRoundTripAndAFileOfAnotherSizeFallsBackToDefaults)
{
    TxCard(false);
    // References into the adapter's own tables, not copies.
    const TTunerParam &t = *Tuner_tx_getParams(3);
    EXPECT_EQ(t.u32FrequencyKHz, 690000u);
    EXPECT_EQ(t.u32SymbolRate, 6875u);
    EXPECT_EQ(t.u32BandWidth, 8000u);
    EXPECT_EQ(t.u8PLPNum, 1);
    const TMultiModeTunerParam &m = *Tuner_tx_getMultiModeParams(3);
    EXPECT_EQ(m.u32FrequencyKHz, 690000u);
    EXPECT_EQ(m.u32QamMode, 2u);
    EXPECT_EQ(m.u32SymbolRate, 6875u);
    // The card has four ports, the table has room for eight. Ports 4 to 7 have a record that stays
    // zero, and from 8 on the pointer is null, so a null check alone does not prove that a port
    // exists.
    EXPECT_EQ(Tuner_tx_getParams(4)->u32FrequencyKHz, 0u) << "ports beyond the count keep zero";
    EXPECT_EQ(Tuner_tx_getParams(8), nullptr);

    // Edited in place and then stored with one call, which writes both files.
    Tuner_tx_getParams(1)->u32FrequencyKHz = 474000;
    Tuner_tx_getParams(1)->aru8PLPEnable[2] = 1;
    Tuner_tx_getParams(1)->aru8PLPId[2] = 7;
    Tuner_tx_getMultiModeParams(2)->u32SymbolRate = 5217;
    ASSERT_EQ(Tuner_tx_StoreParam(), 0u);
    EXPECT_EQ(std::filesystem::file_size(Path_Resolve(TUNER_TX_FILE)), 2272u);
    EXPECT_EQ(std::filesystem::file_size(Path_Resolve(TUNER_TX_MULTIMODE_FILE)), 2304u);

    // Clears the tables so that the edited values can come back from the files alone.
    Tuner_tx_ResetState();
    ASSERT_EQ(Tuner_tx_RestoreParam(), 0u);
    EXPECT_EQ(Tuner_tx_getParams(1)->u32FrequencyKHz, 474000u);
    EXPECT_EQ(Tuner_tx_getMultiModeParams(2)->u32SymbolRate, 5217u);
    EXPECT_EQ(Count("ERROR", "TUNER", "configuration error"), 0);
    EXPECT_EQ(Count("ERROR", "TUNER", "PARAM_ReadFile"), 0) << "both files were read";
    // Worked through for port 1 with slot 2 enabled and id 7: bit 1 in the port mask, bit 2 in the
    // port's enable register, and the id in the third byte of the id register, 7 << 16.
    EXPECT_EQ(Reg(1073), 1u << 1) << "restore writes the multi-PLP registers";
    EXPECT_EQ(Reg(1078 + 1), 1u << 2);
    EXPECT_EQ(Reg(1082 + 1), 7u << 16);

    std::vector<u8> shortFile(100, 0xAA);
    ASSERT_EQ(PARAM_WriteFile(TUNER_TX_FILE, shortFile.data(), 100), PARAM_OK);
    ASSERT_EQ(PARAM_WriteFile(TUNER_TX_MULTIMODE_FILE, shortFile.data(), 100), PARAM_OK);
    Clear();
    // A bad file is not an error for the caller: the restore returns 0, logs one line per file and
    // loads defaults for that file.
    ASSERT_EQ(Tuner_tx_RestoreParam(), 0u);
    EXPECT_EQ(Count("ERROR", "TUNER", "Get t2 tuner configuration error, set to default"), 1);
    EXPECT_EQ(Count("ERROR", "TUNER", "Get t2 multimode configuration error, set to default"), 1);
    EXPECT_EQ(Tuner_tx_getParams(1)->u32FrequencyKHz, 690000u);
    EXPECT_EQ(Tuner_tx_getMultiModeParams(2)->u32SymbolRate, 6875u);
}

// A restore logs the record of every port, the last one too, in the form of
// the chip.
TEST_F(TxAdapter, RestoreLogsEveryPortsRecord)
{
    for (bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "AVL67X2" : "AVL6882");
        TxCard(multi);
        Clear();
        ASSERT_EQ(Tuner_tx_RestoreParam(), 0u);
        const std::string form = multi ? "T_Tuner[" : "C_Tuner[";
        // Goes one port past the count of four, to show that the log stops with the last real
        // port.
        for (u32 port = 0; port < 5; ++port) {
            EXPECT_EQ(Count("INFO", "TUNER", form + std::to_string(port) + "]:"), port < 4 ? 1 : 0) << port;
        }
    }
}

// A multi-standard file of the right size is read only when every port's
// work mode (0 to 4) and frequency (40 to 1002 MHz) can be.
TEST_F(TxAdapter, AMultiStandardFileOfTheRightSizeIsCheckedFieldByField)
{
    TxCard(false);
    // The frequency limits are included: 40000 and 1002000 kHz pass, 39999 and 1002001 are
    // refused. A bad value on a middle, first or last port is enough to refuse the file.
    const struct {
        u32 port, mode, kHz;
        bool refused;
    } cases[] = {{0, 4, 40000, false}, {3, 0, 1002000, false}, {1, 5, 474000, true}, {0, 5, 474000, true},
                 {3, 5, 474000, true},  {3, 4, 474000, false},  {2, 0, 39999, true},   {0, 0, 39999, true},
                 {3, 0, 1002001, true}};
    for (const auto &c : cases) {
        // Packs the case into one number for the failure message: port 1, mode 5 and 474000 kHz
        // give 15474000.
        SCOPED_TRACE(c.port * 10000000 + c.mode * 1000000 + c.kHz);
        // Puts the four records back to defaults, so the field edited next is the only thing that
        // can get the file refused.
        for (u8 p = 0; p < 4; ++p) Tuner_tx_SetDefaultMultiModeParam(p);
        Tuner_tx_getMultiModeParams(c.port)->u32FrequencyKHz = c.kHz;
        // A marker that is valid in itself. After the restore, 5217 means the file was read and
        // 6875 means the defaults were loaded.
        Tuner_tx_getMultiModeParams(c.port)->u32SymbolRate = 5217;
        Tuner_tx_getMultiModeParams(c.port)->u32Mode = c.mode;
        // Storing does not check the values, so an out-of-range record reaches the file. The check
        // happens when the file is read.
        ASSERT_EQ(Tuner_tx_StoreParam(), 0u);
        Clear();
        Tuner_tx_ResetState();
        ASSERT_EQ(Tuner_tx_RestoreParam(), 0u);
        EXPECT_EQ(Count("ERROR", "SYS", "tuner_tx_multimode.config] refused"),
                  c.refused ? 1 : 0);
        EXPECT_EQ(Count("ERROR", "TUNER", "Get t2 multimode configuration error, set to default"), c.refused ? 1 : 0);
        EXPECT_EQ(Tuner_tx_getMultiModeParams(c.port)->u32SymbolRate, c.refused ? 6875u : 5217u);
    }
    // A file of zeros has the right size and a valid work mode 0, but its frequency of 0 is below
    // 40000 kHz.
    std::vector<u8> zeroed(2304, 0);
    ASSERT_EQ(PARAM_WriteFile(TUNER_TX_MULTIMODE_FILE, zeroed.data(), zeroed.size()), PARAM_OK);
    Clear();
    ASSERT_EQ(Tuner_tx_RestoreParam(), 0u);
    EXPECT_EQ(Count("ERROR", "TUNER", "Get t2 multimode configuration error, set to default"), 1);
    EXPECT_EQ(Tuner_tx_getMultiModeParams(0)->u32FrequencyKHz, 690000u);
}

TEST_F(TxAdapter, RestoreCopiesTheWorkModeAndLeavesOnlyTheAvl6882CopyToRelock)
{
    // Work mode 3 belongs to the card. The restore puts it into the records, which is what the
    // mode check below reads.
    TxCard(true, 3);
    ASSERT_EQ(Tuner_tx_RestoreParam(), 0u);
    EXPECT_EQ(Tuner_tx_getMultiModeParams(0)->u32Mode, 3u);
    EXPECT_EQ(Tuner_tx_IsLockParamChange(0), 0) << "multi-standard copies equal the records";

    // The same steps on the single-standard chip, where the first change test after a restore must
    // ask for a lock.
    TxCard(false);
    ASSERT_EQ(Tuner_tx_RestoreParam(), 0u);
    EXPECT_EQ(Tuner_tx_IsLockParamChange(0), 1) << "the AVL6882 copy starts at zero";
    EXPECT_EQ(Tuner_tx_IsLockParamChange(0), 0) << "and then takes the record";
}

// Which fields count depends on the chip, and on the multi-standard chip also on the work mode.
// Symbol rate, for instance, counts in modes 2 and 4 but not in 0.
TEST_F(TxAdapter, ChangeTestComparesTheFieldsOfTheChipAndWorkMode)
{
    using Edit = std::function<void(TTunerParam &, TMultiModeTunerParam &)>;
    struct Case {
        const char *what;
        bool multi;
        u32 workMode;
        Edit edit;
        u8 changed;
    };
    // On the AVL6882 the PLP list is compared up to the PLP count. The default count is 1, so a
    // change in entry 0 is seen and one in entry 1 is not. The slot enables are compared in full,
    // as the edit of slot 3 shows.
    const Case cases[] = {
        {"6882 frequency", false, 0, [](TTunerParam &t, TMultiModeTunerParam &) { t.u32FrequencyKHz = 1; }, 1},
        {"6882 bandwidth", false, 0, [](TTunerParam &t, TMultiModeTunerParam &) { t.u32BandWidth = 7000; }, 1},
        {"6882 PLP count", false, 0, [](TTunerParam &t, TMultiModeTunerParam &) { t.u8PLPNum = 3; }, 1},
        {"6882 PLP list within the count", false, 0,
         [](TTunerParam &t, TMultiModeTunerParam &) { t.u8PLPArray[0] = 5; }, 1},
        {"6882 PLP list beyond the count", false, 0,
         [](TTunerParam &t, TMultiModeTunerParam &) { t.u8PLPArray[1] = 5; }, 0},
        {"6882 PLP slot enable", false, 0, [](TTunerParam &t, TMultiModeTunerParam &) { t.aru8PLPEnable[3] = 1; }, 1},
        {"6882 symbol rate", false, 0, [](TTunerParam &t, TMultiModeTunerParam &) { t.u32SymbolRate = 1; }, 0},
        {"67X2 frequency", true, 1, [](TTunerParam &, TMultiModeTunerParam &m) { m.u32FrequencyKHz = 1; }, 1},
        {"67X2 selected PLP", true, 1, [](TTunerParam &, TMultiModeTunerParam &m) { m.u8PLPID = 2; }, 1},
        {"67X2 PLP slot id", true, 1, [](TTunerParam &, TMultiModeTunerParam &m) { m.aru8PLPId[0] = 2; }, 1},
        {"67X2 PLP list is not counted", true, 1,
         [](TTunerParam &, TMultiModeTunerParam &m) {
             m.u8PLPNum = 2;
             m.u8PLPArray[1] = 9;
         },
         0},
        {"67X2 DVB-T symbol rate", true, 0, [](TTunerParam &, TMultiModeTunerParam &m) { m.u32SymbolRate = 1; }, 0},
        {"67X2 DVB-T QAM", true, 0, [](TTunerParam &, TMultiModeTunerParam &m) { m.u32QamMode = 4; }, 0},
        {"67X2 J.83B symbol rate", true, 2, [](TTunerParam &, TMultiModeTunerParam &m) { m.u32SymbolRate = 5361; }, 1},
        {"67X2 ISDB-T QAM", true, 3, [](TTunerParam &, TMultiModeTunerParam &m) { m.u32QamMode = 4; }, 1},
        {"67X2 DVB-C QAM", true, 4, [](TTunerParam &, TMultiModeTunerParam &m) { m.u32QamMode = 4; }, 1},
        {"67X2 DVB-C symbol rate", true, 4, [](TTunerParam &, TMultiModeTunerParam &m) { m.u32SymbolRate = 6900; }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TxCard(c.multi, c.workMode);
        // Makes records and last-applied copy equal. The assertion after it confirms this, so that
        // the edit is the one possible cause of a change.
        Tuner_tx_Default();
        ASSERT_EQ(Tuner_tx_IsLockParamChange(1), 0);
        // The edit gets both records, but each row changes the one its chip uses. No setter is
        // called: the change test compares the live record with its copy.
        c.edit(*Tuner_tx_getParams(1), *Tuner_tx_getMultiModeParams(1));
        EXPECT_EQ(Tuner_tx_IsLockParamChange(1), c.changed);
        EXPECT_EQ(Tuner_tx_IsLockParamChange(1), 0) << "the copy took the change";
    }
    EXPECT_EQ(Tuner_tx_IsLockParamChange(4), 0) << "port beyond the count";
}

// The same request structure is filled differently per chip. The AVL6882 puts the bandwidth in kHz
// into the third value and leaves the symbol rate 0; the AVL67X2 puts the QAM code there and sends
// the bandwidth as a code.
TEST_F(TxAdapter, LockRequestsCarryTheRecordOfTheChipAndLockOnTheDouble)
{
    struct Case {
        const char *what;
        bool multi;
        u32 workMode;
        // Positional: frequency, symbol rate, third value, bandwidth code, work mode. In the
        // DVB-T2 row 7000 kHz becomes code 1, in the DVB-C row 8000 kHz becomes code 2.
        TunerLockRequest_st expected;
    };
    const Case cases[] = {
        {"AVL6882", false, 0, {602000, 0, 7000, 0, 0, 0, 0}},
        {"AVL67X2 DVB-T2", true, 1, {602000, 6875, 2, 1, 1, 0, 0}},
        {"AVL67X2 DVB-C: symbol rate and QAM reach the lock", true, 4, {602000, 6900, 4, 2, 4, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TxCard(c.multi, c.workMode);
        // Both records get the same frequency and bandwidth, so the test need not know which one
        // the chip under test reads.
        TTunerParam &t = *Tuner_tx_getParams(1);
        TMultiModeTunerParam &m = *Tuner_tx_getMultiModeParams(1);
        t.u32FrequencyKHz = 602000;
        t.u32BandWidth = 7000;
        m.u32FrequencyKHz = 602000;
        m.u32BandWidth = 7000;
        if (c.workMode == 4) {
            m.u32SymbolRate = 6900;
            m.u32QamMode = 4;
            m.u32BandWidth = 8000;
        }
        // The signal is placed at the expected request. A request with another frequency or symbol
        // rate would not match it, and the lock checks below would fail.
        Double().SetSignal(1, c.expected.u32FrequencyKHz, c.expected.u32SymbolRate);
        EXPECT_EQ(Tuner_tx_lockSignal(1), 0u);
        const DoublePort p = Double().Port(1);
        ASSERT_EQ(p.requests.size(), 1u);
        const TunerLockRequest_st &r = p.requests[0];
        EXPECT_EQ(r.u32FrequencyKHz, c.expected.u32FrequencyKHz);
        EXPECT_EQ(r.u32SymbolRate, c.expected.u32SymbolRate);
        EXPECT_EQ(r.u32Third, c.expected.u32Third);
        EXPECT_EQ(r.u8Bandwidth, c.expected.u8Bandwidth);
        EXPECT_EQ(r.u8WorkMode, c.expected.u8WorkMode);
        EXPECT_EQ(r.u8ScanFlag, 0);
        TunerStatus s{};
        ASSERT_EQ(Tuner_tx_getStatus(1, &s), 0u);
        EXPECT_EQ(s.u8Lock, 1);
        u8 lock = 0;
        EXPECT_EQ(Tuner_tx_CheckLockStatus(1, &lock), 0u);
        EXPECT_EQ(lock, 1);
    }
    // A port past the count and a null result pointer are answered with the same code.
    EXPECT_EQ(Tuner_tx_lockSignal(4), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_tx_CheckLockStatus(0, nullptr), TUNER_BAD_PORT);
}

// A relock makes two requests with half a second of test clock between start and end. The detune
// request has to come first, as it takes the chip off the signal it is to find again.
TEST_F(TxAdapter, RelockDetunesTo40MHzThenLocksTheRecord)
{
    TxCard(true, 2);
    Tuner_tx_getMultiModeParams(0)->u32FrequencyKHz = 570000;
    Double().SetSignal(0, 570000, 6875);
    EXPECT_EQ(OnTestClockUs([] { EXPECT_EQ(Tuner_tx_RelockSignal(0), 0u); }), 500000u);
    const DoublePort p = Double().Port(0);
    ASSERT_EQ(p.requests.size(), 2u);
    EXPECT_EQ(p.requests[0].u32FrequencyKHz, 40000u);
    EXPECT_EQ(p.requests[1].u32FrequencyKHz, 570000u);
}

// The detune of a relock scans in the DVB-T/T2 work modes (flag 1, PLP 0)
// and locks the record's PLP in the others.
TEST_F(TxAdapter, RelockDetuneScansOnlyInTheTxWorkModes)
{
    for (u32 mode : {0u, 1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(mode);
        TxCard(true, mode);
        Tuner_tx_getMultiModeParams(1)->u32FrequencyKHz = 570000;
        // PLP 5 is a marker: it appears in the detune request in modes 2 to 4, while the scanning
        // modes 0 and 1 send PLP 0 in its place.
        Tuner_tx_getMultiModeParams(1)->u8PLPID = 5;
        Double().SetSignal(1, 570000, 6875);
        OnTestClockUs([] { Tuner_tx_RelockSignal(1); });
        const DoublePort p = Double().Port(1);
        // Guards the access to the first request below, which is the detune.
        ASSERT_GE(p.requests.size(), 2u);
        EXPECT_EQ(p.requests[0].u32FrequencyKHz, 40000u);
        EXPECT_EQ(p.requests[0].u8ScanFlag, mode <= 1 ? 1 : 0);
        EXPECT_EQ(p.requests[0].u8PLPID, mode <= 1 ? 0 : 5);
        EXPECT_EQ(p.requests[0].u8WorkMode, mode);
    }
}

// Each port's PLP registers come from its own record, the first port and
// the last as any other.
TEST_F(TxAdapter, MultiPlpRegistersOfEveryPort)
{
    TxCard(false);
    for (u8 port = 0; port < 4; ++port) {
        SCOPED_TRACE(static_cast<int>(port));
        // Writes the records of all four ports in every pass, so the slot enabled for the previous
        // port is cleared again.
        for (u8 q = 0; q < 4; ++q) {
            TxLockParam v{};
            ASSERT_EQ(Tuner_tx_GetLockParam(q, &v), 0u);
            const u8 on = q == port ? 1 : 0;
            const u8 enable[4] = {0, on, 0, 0};
            // The id depends on the port, so registers filled from a neighbour's record would
            // show. Port 2 uses 0x12 in slot 1, which reads back as 0x1200; the other ports get 0.
            const u8 ids[4] = {0, static_cast<u8>(on * (0x10 + q)), 0, 0};
            std::memcpy(v.aru8PLPEnable, enable, 4);
            std::memcpy(v.aru8PLPId, ids, 4);
            ASSERT_EQ(Tuner_tx_SetLockParam(q, &v), 0u);
        }
        // Read after all four sets, so a set that disturbed another port's registers would be
        // noticed.
        for (u8 q = 0; q < 4; ++q) {
            EXPECT_EQ(Reg(1078 + q), q == port ? 0x2u : 0u) << static_cast<int>(q);
            EXPECT_EQ(Reg(1082 + q), q == port ? (0x10u + q) << 8 : 0u) << static_cast<int>(q);
        }
        EXPECT_EQ(Reg(1073), 1u << port);
    }
}

// The web status must not touch the chip. It returns what the last Tuner_tx_getStatus saw and adds
// the input's bit-rates while that copy says locked.
TEST_F(TxAdapter, WebStatusIsTheMonitorsCopyWithBitratesOnlyWhileLocked)
{
    TxCard(false);
    Tuner_tx_getParams(0)->u32FrequencyKHz = 650000;
    Double().SetSignal(0, 650000, 0);
    Double().SetFigures(0, {.quality = 80, .levelDbm = -40});
    Tuner_tx_lockSignal(0);
    TunerStatus s{};
    ASSERT_EQ(Tuner_tx_getStatus(0, &s), 0u);
    // Changed after the monitor's read. A web status that asked the chip would return 70 and -41
    // in place of 80 and -40.
    Double().SetFigures(0, {.quality = 70, .levelDbm = -41});
    Tuner_SetInputBitrateReader([](u8, u32 *total, u32 *effective) -> u32 {
        *total = 38000000;
        *effective = 31500000;
        return 0;
    });
    // The double counts the calls made to it. The count must be the same after the web read.
    const u64 calls = Double().Calls();
    TunerStatus web{};
    ASSERT_EQ(Tuner_tx_getStatusWeb(0, &web), 0u);
    EXPECT_EQ(web.u8Lock, 1);
    EXPECT_EQ(web.u32SignalQuality, 80u) << "the figures of the monitor's read";
    EXPECT_EQ(web.s32RFLevel, -40);
    EXPECT_EQ(web.u32TotalBitrate, 38000000u) << "the input's bit-rates while locked";
    EXPECT_EQ(web.u32EffectiveBitrate, 31500000u);
    EXPECT_EQ(Double().Calls(), calls) << "no chip access";

    Double().DropSignal(0);
    // The web copy learns of the lost signal through this read; dropping the signal alone does not
    // change it.
    ASSERT_EQ(Tuner_tx_getStatus(0, &s), 0u);
    // A leftover value that the call has to overwrite with 0.
    web.u32TotalBitrate = 5;
    ASSERT_EQ(Tuner_tx_getStatusWeb(0, &web), 0u);
    EXPECT_EQ(web.u8Lock, 0);
    EXPECT_EQ(web.u32TotalBitrate, 0u) << "none without a lock, whatever the input counts";
    EXPECT_EQ(web.u32EffectiveBitrate, 0u);
    Tuner_SetInputBitrateReader(nullptr);
    EXPECT_EQ(Tuner_tx_getStatusWeb(0, nullptr), TUNER_BAD_PORT);
}

TEST_F(TxAdapter, BandwidthCodes)
{
    // The last two rows show the fallback: a bandwidth without a code of its own, 0 included, gets
    // the code of 8000 kHz.
    const std::pair<u32, u8> cases[] = {{6000, 0}, {7000, 1}, {8000, 2}, {5000, 2}, {0, 2}};
    for (const auto &[khz, code] : cases) {
        EXPECT_EQ(Tuner_tx_BandwidthCode(khz), code) << khz;
    }
}

// The setter does four things in one call: convert the view into the record, check the chosen PLP
// against the scanned list, program the FPGA and store the file.
TEST_F(TxAdapter, SetLockParamChecksThePlpAndProgramsTheFpga)
{
    TxCard(false);
    TTunerParam &t = *Tuner_tx_getParams(1);
    // The scanned list is 0, 4, 9. The setter accepts a PLP id that is among the first u8PLPNum
    // entries.
    t.u8PLPNum = 3;
    t.u8PLPArray[0] = 0;
    t.u8PLPArray[1] = 4;
    t.u8PLPArray[2] = 9;

    TxLockParam v{};
    ASSERT_EQ(Tuner_tx_GetLockParam(1, &v), 0u);
    EXPECT_EQ(v.u32BandWidth, 8u) << "the view is in MHz";
    v.u32FrequencyKHz = 514000;
    // The view holds MHz and the record kHz, so 7 is stored as 7000.
    v.u32BandWidth = 7;
    v.u8PLPID = 9;
    v.aru8PLPEnable[0] = 1;
    v.aru8PLPEnable[3] = 1;
    v.aru8PLPId[0] = 4;
    v.aru8PLPId[3] = 9;
    ASSERT_EQ(Tuner_tx_SetLockParam(1, &v), 0u);
    EXPECT_EQ(t.u32BandWidth, 7000u);
    EXPECT_EQ(t.u8PLPID, 9);
    EXPECT_EQ(t.u8PLPNum, 3);
    EXPECT_EQ(Reg(1073), 1u << 1);
    // Slots 0 and 3 are enabled, giving bits 0 and 3, which is 0x9. Their ids 4 and 9 land in the
    // lowest and the highest byte of the id register.
    EXPECT_EQ(Reg(1078 + 1), 0x9u);
    EXPECT_EQ(Reg(1082 + 1), 0x09000004u);
    EXPECT_EQ(Reg(1078 + 0), 0u);

    v.u8PLPID = 5;  // not in the scanned list
    // A PLP outside the list is not an error. The call returns 0 and the record falls back to PLP
    // 0 with a list of one entry.
    ASSERT_EQ(Tuner_tx_SetLockParam(1, &v), 0u);
    EXPECT_EQ(t.u8PLPID, 0);
    EXPECT_EQ(t.u8PLPNum, 1);
    EXPECT_EQ(t.u8PLPArray[0], 0);

    TxLockParam stored{};
    // Memory is cleared and reloaded, so the frequency below shows that the setter wrote the file
    // without a separate store call.
    Tuner_tx_ResetState();
    Tuner_tx_RestoreParam();
    ASSERT_EQ(Tuner_tx_GetLockParam(1, &stored), 0u);
    EXPECT_EQ(stored.u32FrequencyKHz, 514000u) << "the setter stores the file";

    EXPECT_EQ(Tuner_tx_SetLockParam(4, &v), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_tx_GetLockParam(200, &v), TUNER_BAD_PORT);
}

// Register 1078 + port takes bit 0 of each slot's enable byte, 1082 + port
// the four ids little-endian, 1073 a bit per port with a slot enabled.
TEST_F(TxAdapter, MultiPlpRegistersFromEveryEnableAndIdSlot)
{
    // One set of slot bytes for port 2 with the register values it must give.
    struct Case {
        u8 enable[4];
        u8 ids[4];
        u32 enableBits;
        u32 packedIds;
        u32 portMask;
    };
    // Just bit 0 of an enable byte counts: 2, 3, 0xFE, 0x81 have it in slots 1 and 3, which gives
    // 0xA. With 2, 0, 0, 0 no slot is enabled and the port's mask bit stays clear, yet the ids are
    // still packed into their register.
    const Case cases[] = {
        {{1, 0, 0, 0}, {1, 2, 3, 4}, 0x1, 0x04030201, 1u << 2},
        {{0, 1, 0, 0}, {0xFF, 0x81, 0, 7}, 0x2, 0x070081FF, 1u << 2},
        {{0, 0, 1, 1}, {1, 1, 1, 1}, 0xC, 0x01010101, 1u << 2},
        {{2, 3, 0xFE, 0x81}, {5, 6, 7, 8}, 0xA, 0x08070605, 1u << 2},
        {{2, 0, 0, 0}, {1, 0, 0, 0}, 0x0, 0x00000001, 0},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, 0x0, 0x00000000, 0},
    };
    TxCard(false);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "ids 0x" << std::hex << c.packedIds);
        TxLockParam v{};
        ASSERT_EQ(Tuner_tx_GetLockParam(2, &v), 0u);
        std::memcpy(v.aru8PLPEnable, c.enable, 4);
        std::memcpy(v.aru8PLPId, c.ids, 4);
        ASSERT_EQ(Tuner_tx_SetLockParam(2, &v), 0u);
        EXPECT_EQ(Reg(1078 + 2), c.enableBits);
        EXPECT_EQ(Reg(1082 + 2), c.packedIds);
        EXPECT_EQ(Reg(1073), c.portMask);
        EXPECT_EQ(Reg(1078 + 1), 0u) << "the other ports stay empty";
        EXPECT_EQ(Reg(1078 + 3), 0u);
    }
}

// In work modes 0 and 1 the port's PLPs reach the FPGA. In mode 4 the registers stay 0, although
// the record still takes the PLP.
TEST_F(TxAdapter, MultiStandardPortsOutsideDvbTxContributeNoPlps)
{
    struct Case {
        u32 workMode;
        u32 portMask;
        u32 ids;
    };
    const Case cases[] = {{0, 1u << 2, 3u << 8}, {1, 1u << 2, 3u << 8}, {4, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.workMode);
        TxCard(true, c.workMode);
        TxLockParam v{};
        ASSERT_EQ(Tuner_tx_GetLockParam(2, &v), 0u);
        v.u32BandWidth = c.workMode == 4 ? 3 : 7;  // MHz in DVB-T/T2, else the QAM code
        v.aru8PLPEnable[1] = 1;
        v.aru8PLPId[1] = 3;
        // PLP 3 is entered in the scanned list within its count, since the setter would otherwise
        // replace the selected PLP with 0.
        v.u8PLPNum = 2;
        v.u8PLPArray[1] = 3;
        v.u8PLPID = 3;
        ASSERT_EQ(Tuner_tx_SetLockParam(2, &v), 0u);
        EXPECT_EQ(Reg(1073), c.portMask);
        EXPECT_EQ(Reg(1082 + 2), c.ids);
        const TMultiModeTunerParam &m = *Tuner_tx_getMultiModeParams(2);
        EXPECT_EQ(m.u8PLPID, 3);
        EXPECT_EQ(m.u32Mode, c.workMode);
        if (c.workMode == 4) {
            // In mode 4 the view's bandwidth field arrived as the QAM code. The record's bandwidth
            // was not touched and keeps the default 8000 kHz.
            EXPECT_EQ(m.u32QamMode, 3u);
            EXPECT_EQ(m.u32BandWidth, 8000u);
        } else {
            EXPECT_EQ(m.u32BandWidth, 7000u) << "the view's MHz in kHz";
            EXPECT_EQ(m.u32QamMode, 2u) << "the QAM code stays";
        }
    }
}

TEST_F(TxAdapter, OthersLockParamForSnmp)
{
    TxCard(true, 3);
    // The arguments after the port are work mode, frequency, symbol rate, QAM code and bandwidth
    // in kHz. A symbol rate of 1 is passed in on purpose and must not come back for ISDB-T.
    EXPECT_EQ(Tuner_tx_SetOthersLockParam(0, 3, 533000, 1, 2, 6000), 0u);
    u32 f = 0, sr = 0, qam = 0, mode = 0, bw = 0;
    EXPECT_EQ(Tuner_tx_GetOthersLockParam(0, 3, &f, &sr, &qam, &mode, &bw), 0u);
    EXPECT_EQ(f, 533000u);
    EXPECT_EQ(bw, 6000u);
    EXPECT_EQ(qam, 2u);
    EXPECT_EQ(mode, 3u);
    EXPECT_EQ(sr, 0u) << "ISDB-T carries no symbol rate";
    EXPECT_EQ(Tuner_tx_GetOthersLockParam(0, 2, &f, nullptr, &qam, &mode, &bw), TUNER_BAD_PORT);
    // Work modes 0 and 1 are refused by this pair, here by the getter and below by the setter.
    EXPECT_EQ(Tuner_tx_GetOthersLockParam(0, 1, &f, &sr, &qam, &mode, &bw), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_tx_SetOthersLockParam(0, 0, 533000, 1, 2, 6000), TUNER_BAD_PORT);
    EXPECT_EQ(Tuner_tx_SetOthersLockParam(4, 3, 533000, 1, 2, 6000), TUNER_BAD_PORT);
}

// The tuner type the web shows: on the multi-standard card the work mode's
// (2 J.83B 6, 3 ISDB-T 7, 4 DVB-C 0, any other DVB-T/T2 4), else the card's.
TEST_F(TxAdapter, TheWebsTunerTypeFollowsTheWorkModeOnTheMultiStandardCardOnly)
{
    // Mode 5 lies outside the named modes and shows the fallback to type 4.
    const std::pair<u32, u32> modes[] = {{0, 4}, {1, 4}, {2, 6}, {3, 7}, {4, 0}, {5, 4}};
    for (const auto &[workMode, type] : modes) {
        SCOPED_TRACE(workMode);
        TxCard(true, workMode);
        // A value that none of the rows expects, so a call that left the result untouched would be
        // noticed.
        u32 t = 99;
        EXPECT_EQ(Web_getTunerType(&t), 0u);
        EXPECT_EQ(t, type);
        // The same work mode on the single-standard card, where it must not influence the type.
        TxCard(false, workMode);
        t = 99;
        EXPECT_EQ(Web_getTunerType(&t), 0u);
        EXPECT_EQ(t, 4u) << "the single-standard card: its own type";
    }
    // A null pointer is accepted and answered with 0, unlike in the adapter's own getters, which
    // return TUNER_BAD_PORT.
    EXPECT_EQ(Web_getTunerType(nullptr), 0u);
}

// On the multi-standard card the cable, J.83B and ISDB-T settings of the web
// and the JSON copy live in the DVB-T/T2 records of the work mode.
TEST_F(TxAdapter, CableJ83bAndIsdbtSettingsOfTheMultiStandardCardAreItsTxRecords)
{
    for (const u32 workMode : {2u, 3u, 4u}) {
        SCOPED_TRACE(workMode);
        TxCard(true, workMode);
        ASSERT_TRUE(Web_IsTunerTxModeSwitch());
        // The reference stays on the live record, so it also shows what the three web setters
        // below write.
        TMultiModeTunerParam &m = *Tuner_tx_getMultiModeParams(1);
        m.u32FrequencyKHz = 474000;
        m.u32SymbolRate = 5361;
        m.u32QamMode = 3;
        m.u32BandWidth = 6000;

        // The cable, J.83B and ISDB-T getters are called one after the other in every work mode
        // and must show the same record, each with the fields its structure has.
        CTunerParam c{};
        ASSERT_EQ(web_GetCTunerParam(1, &c), 0u);
        EXPECT_EQ(c.u32FrequencyKHz, 474000u);
        EXPECT_EQ(c.u32SymbolRate, 5361u);
        EXPECT_EQ(c.u32QamMode, 3u) << "the QAM code of the cable work modes";
        EXPECT_EQ(c.u32Mode, workMode);
        AnnexBTunerParam b{};
        ASSERT_EQ(web_GetAnnexBTunerParam(1, &b), 0u);
        EXPECT_EQ(b.u32FrequencyKHz, 474000u);
        EXPECT_EQ(b.u32SymbolRate, 5361u);
        EXPECT_EQ(b.u32QamMode, 3u);
        EXPECT_EQ(b.u32Mode, workMode);
        ISDBTTunerParam i{};
        ASSERT_EQ(web_GetISDBTTunerParam(1, &i), 0u);
        EXPECT_EQ(i.u32FrequencyKHz, 474000u);
        EXPECT_EQ(i.u32BandWidthKhz, 6000u);
        EXPECT_EQ(i.u32QamMode, 3u);
        EXPECT_EQ(i.u32Mode, workMode);

        // Positional: frequency, symbol rate, QAM code, mode. Each setter uses values that differ
        // from those before it, so a setter that wrote nothing would leave the old ones and fail.
        const CTunerParam setC{506000, 6875, 4, 0};
        ASSERT_EQ(web_SetCTunerParam(1, &setC), 0u);
        EXPECT_EQ(m.u32FrequencyKHz, 506000u);
        EXPECT_EQ(m.u32SymbolRate, 6875u);
        EXPECT_EQ(m.u32QamMode, 4u);
        const AnnexBTunerParam setB{570000, 5057, 2, 0};
        ASSERT_EQ(web_SetAnnexBTunerParam(1, &setB), 0u);
        EXPECT_EQ(m.u32FrequencyKHz, 570000u);
        EXPECT_EQ(m.u32SymbolRate, 5057u);
        EXPECT_EQ(m.u32QamMode, 2u);
        // This structure has the bandwidth in second place, where the other two have the symbol
        // rate.
        const ISDBTTunerParam setI{473143, 8000, 0, 0};
        ASSERT_EQ(web_SetISDBTTunerParam(1, &setI), 0u);
        EXPECT_EQ(m.u32FrequencyKHz, 473143u);
        EXPECT_EQ(m.u32BandWidth, 8000u);

        // The card has ports 0 to 3. For port 4 the three getters return 4 and not 0.
        EXPECT_EQ(web_GetCTunerParam(4, &c), 4u);
        EXPECT_EQ(web_GetAnnexBTunerParam(4, &b), 4u);
        EXPECT_EQ(web_GetISDBTTunerParam(4, &i), 4u);
    }
}

}  // namespace

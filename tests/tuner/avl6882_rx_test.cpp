// AVL6882 receivers and the DVB-T/T2 scan on the chip models: the channel
// table by hierarchy, PLPs and FEF, the lock of the configured PLP, the
// figures' tables, the counter latches and the DVB-S/S2 and DiSEqC limits.
#include "drivers/avl6882_fixture.h"
#include "drivers/nordig_pref.h"

#include "tuner/adapter_s2.h"
#include "tuner/adapter_tx.h"
#include "tuner/chipops.h"

#include <string>
#include <vector>

namespace {

using avl6882test::Avl6882Card;

// Runs the DVB-T/T2 path of the AVL6882 as the framework does: Carrier puts a signal on port 0 and
// Lock scans it, hands the PLPs to the framework's record and locks one entry. Tests then compare
// the channel table with the model's registers, or poke those registers to reach figures no
// carrier was loaded for. The parameter table must be registered before a lock, because the PLP
// choice and the PLP list pass through the framework's record.
class Avl6882TxTest : public Avl6882Card {
protected:
    Avl6882TxTest() : Avl6882Card(3) {}
    void SetUp() override
    {
        Avl6882Card::SetUp();
        Tuner_tx_ParamInit();
        static constexpr TunerParamOps_st PARAMS{Tuner_s2GetParameter, Tuner_tx_getParams,
                                                 Tuner_tx_getMultiModeParams};
        Fe_SetParamOps(&PARAMS);
    }
    void TearDown() override
    {
        Fe_SetParamOps(nullptr);
        Avl6882Card::TearDown();
    }
    void Carrier(const std::string &fields)
    {
        // The fields are pasted in after the frequency and bandwidth, so they must be JSON members
        // without braces. Loading replaces the earlier world, which lets a test change the signal
        // without a new bring-up.
        ASSERT_EQ(SimRf_LoadText(R"([{"port": 0, "carriers": [{"frequency_khz": 514000, "bandwidth_khz": 8000, )" +
                                 fields + "}]}]"),
                  0u);
    }
    // Scan, PLP hand-over and lock, as the framework's lock runs them.
    void Lock(u8 plp)
    {
        // The order matters: the scan fills the channel table, GetPLP_Params copies its ids into
        // the framework's record, and the lock looks for u8PLPID in the table, falling back to the
        // last entry. Return values are dropped, so each test checks the state afterwards.
        Tuner_tx_getParams(0)->u8PLPID = plp;
        const TxTuneRequest r{514000, 8000};
        AVL_ScanChannel_Tx(0, &r);
        GetPLP_Params(0);
        DVB_Tx_locksignal_example(0, &r);
    }
    static std::vector<std::vector<u32>> Table()
    {
        // Each row is standard (0 DVB-T, 1 DVB-T2), layer (1 high priority), PLP and profile (1
        // lite), so a whole table can be compared with one literal.
        std::vector<std::vector<u32>> out;
        for (u32 i = 0; i < AVL6882_TxChannelCount(0); ++i) {
            const TxChannelEntry *e = AVL6882_TxChannel(0, i);
            out.push_back({e->u32Standard, e->u8Layer, e->u8DataPLPID, e->u32ChannelProfile});
        }
        return out;
    }
};

TEST_F(Avl6882TxTest, DvbtEntriesFollowTheHierarchy)
{
    Bring(0, 2);
    struct Case {
        u32 hierarchy;
        std::vector<std::vector<u32>> table;
        u8 lockedLayer;
    } cases[] = {
        {0, {{0, 1, 0, 0}}, 1},
        {1, {{0, 1, 0, 0}, {0, 0, 0, 0}}, 0},
        {2, {{0, 1, 0, 0}}, 1},
        {3, {{0, 1, 0, 0}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hierarchy);
        Carrier(R"("standard": "dvbt", "modulation": "qam64", "code_rate": "2/3", "snr_db": 25, "hierarchy": )" +
                std::to_string(c.hierarchy));
        // PLP 7 is in none of these tables, so the last entry decides. Only hierarchy 1 adds a low
        // priority entry, and there the locked layer becomes 0.
        Lock(7);
        EXPECT_EQ(Table(), c.table);
        EXPECT_EQ(GetTrueLockChannelStatus(0), 1);
        EXPECT_EQ(Model(0)->Peek(0xA00 + 106), c.lockedLayer) << "the last entry stays locked";
        EXPECT_EQ(Model(0)->locked, true);
        EXPECT_EQ(Tuner_tx_getParams(0)->u8PLPNum, c.table.size());
    }
}

TEST_F(Avl6882TxTest, Dvbt2LocksTheConfiguredPlpOrTheLastEntry)
{
    Bring(0, 2);
    Carrier(R"("standard": "dvbt2", "modulation": "qam256", "code_rate": "3/4", "snr_db": 28,
               "plps": [{"id": 0, "type": 1}, {"id": 1, "type": 2}, {"id": 9, "type": 0}])");
    // The FEF message goes to standard output and not to the log, so the whole lock runs inside
    // the capture.
    std::string out = devtest::StdoutOf([&] { Lock(1); });
    EXPECT_EQ(Table(), (std::vector<std::vector<u32>>{{1, 0, 0, 0}, {1, 0, 1, 0}})) << "the common PLP is no entry";
    EXPECT_NE(out.find("[port:0]No FEF \n"), std::string::npos);
    EXPECT_EQ(Model(0)->Peek(0xA00 + 87), 1) << "PLP 1 locked";
    EXPECT_TRUE(Model(0)->locked);
    const TTunerParam *p = Tuner_tx_getParams(0);
    EXPECT_EQ(p->u8PLPNum, 2);
    EXPECT_EQ(p->u8PLPArray[1], 1);

    Lock(5);
    EXPECT_EQ(Model(0)->Peek(0xA00 + 87), 1) << "a missing PLP locks the last entry";
    EXPECT_TRUE(Model(0)->locked);
}

TEST_F(Avl6882TxTest, FefAppendsTheOtherProfilesEntries)
{
    Bring(0, 2);
    Carrier(R"("standard": "dvbt2", "modulation": "qam64", "snr_db": 28, "fef": true,
               "plps": [{"id": 0, "type": 1}, {"id": 3, "type": 1, "profile": "lite"}, {"id": 4, "type": 2, "profile": "lite"}])");
    Lock(4);
    EXPECT_EQ(Table(), (std::vector<std::vector<u32>>{{1, 0, 0, 0}, {1, 0, 3, 1}, {1, 0, 4, 1}}));
    // The register holds 3 for the lite profile where the table's column has 1; the two do not
    // share a coding.
    EXPECT_EQ(Model(0)->Peek(0xA00 + 107), 3) << "PLP 4 locked in the lite profile";
    EXPECT_TRUE(Model(0)->locked);
}

TEST_F(Avl6882TxTest, TwoFullProfilesFitTheTable)
{
    std::string plps;
    // Base and lite PLPs alternate in the carrier, but the table lists all base entries before the
    // lite ones. That puts lite PLP 199 at index 399.
    for (int i = 0; i < 200; ++i) {
        plps += std::string(i ? ", " : "") + "{\"id\": " + std::to_string(i) + "}, {\"id\": " + std::to_string(i) +
                ", \"profile\": \"lite\"}";
    }
    Carrier(R"("standard": "dvbt2", "modulation": "qam64", "snr_db": 28, "fef": true, "plps": [)" + plps + "]");
    Bring(0, 2);
    Lock(199);
    ASSERT_EQ(AVL6882_TxChannelCount(0), 400u) << "200 base entries, then 200 lite ones";
    EXPECT_EQ(AVL6882_TxChannel(0, 399)->u32ChannelProfile, 1u);
    EXPECT_EQ(AVL6882_TxChannel(0, 399)->u8DataPLPID, 199);
    EXPECT_EQ(Tuner_tx_getParams(0)->u8PLPNum, 255) << "the framework's record holds 255 ids";
}

TEST_F(Avl6882TxTest, TheFrontEndRecordCarriesTheBandwidth)
{
    Carrier(R"("standard": "dvbt", "modulation": "qam64", "snr_db": 25)");
    Bring(0, 2);
    TunerLockRequest_st r{};
    r.u32FrequencyKHz = 514000;
    // This field carries the bandwidth in kHz. The carrier is 8 MHz wide, so 7000 can only have
    // come from the request; the test checks the sample rate and the tuned frequency, not a lock.
    r.u32Third = 7000;
    Tuner_DefaultChipOps().Lock(0, &r);
    EXPECT_EQ(Model(0)->Peek32(0xA04), 8000000u) << "7 MHz sample rate, not the 8 MHz default";
    EXPECT_EQ(Model(0)->tuner->TunedKHz(), 514000u);
}

TEST_F(Avl6882TxTest, NoSignalLeavesOnePlpZero)
{
    Bring(0, 2);
    TTunerParam *p = Tuner_tx_getParams(0);
    // A leftover far behind the one PLP that remains: it shows that the whole array of 256 ids is
    // cleared, not just its start.
    p->u8PLPArray[200] = 7;
    Lock(0);
    EXPECT_EQ(AVL6882_TxChannelCount(0), 0u);
    EXPECT_EQ(GetTrueLockChannelStatus(0), 0);
    EXPECT_EQ(p->u8PLPNum, 1);
    EXPECT_EQ(std::count(std::begin(p->u8PLPArray), std::end(p->u8PLPArray), 0), 256);
    const TxTuneRequest r{514000, 8000};
    EXPECT_EQ(AVL_ScanChannel_Tx(4, &r), 2u);
}

TEST_F(Avl6882TxTest, ScanOutsideDvbtxRecordsNothing)
{
    // Brings the port up in a mode other than the 2 the DVB-T/T2 tests use, so the scan has to
    // refuse before it touches the table.
    Bring(0, 3);
    const TxTuneRequest r{514000, 8000};
    EXPECT_EQ(AVL_ScanChannel_Tx(0, &r), 2u);
    EXPECT_EQ(AVL6882_TxChannelCount(0), 0u);
    EXPECT_EQ(Count("INFO", "TUNER", "[port:0][AVL_LockChannel_T] demod mode is not DVB-Tx,Err"), 1);
}

TEST_F(Avl6882TxTest, CommonOnlyPlpListCountsNoDataPlp)
{
    Carrier(R"("standard": "dvbt2", "modulation": "qam64", "snr_db": 28, "plps": [{"id": 0, "type": 0}, {"id": 2, "type": 0}])");
    Bring(0, 2);
    const TxTuneRequest r{514000, 8000};
    DVB_Tx_tuner_Lock(0, &r);
    ASSERT_EQ(AVL6882_DVBTxChannelScan(4, 5, 0), 0);
    u8 ids[4] = {};
    // Starts at 9 so that the 0 must have been written. Both PLPs are of type 0: the call succeeds
    // with an empty list, and only commonPlpPresent tells of them.
    u8 n = 9;
    EXPECT_EQ(AVL6882_DVBT2GetPLPList(ids, 4, &n, 0), 0);
    EXPECT_EQ(n, 0);
    DVBTxModulationInfo6882 m{};
    EXPECT_EQ(AVL6882_DVBTxGetModulationInfo(&m, 0), 0);
    EXPECT_EQ(m.dataPlpCount, 0);
    EXPECT_EQ(m.commonPlpPresent, 1);
}

TEST_F(Avl6882TxTest, PlpListFillsAtMostTheCallersArray)
{
    Carrier(R"("standard": "dvbt2", "modulation": "qam64", "snr_db": 28,
               "plps": [{"id": 1}, {"id": 2}, {"id": 3}, {"id": 4}])");
    Bring(0, 2);
    const TxTuneRequest r{514000, 8000};
    DVB_Tx_tuner_Lock(0, &r);
    ASSERT_EQ(AVL6882_DVBTxChannelScan(4, 5, 0), 0);
    // One element more than the capacity passed below; the third is a guard that must stay 0. The
    // count returned is the number filled, 2, not the 4 PLPs on the air.
    u8 ids[3] = {};
    u8 n = 0;
    EXPECT_EQ(AVL6882_DVBT2GetPLPList(ids, 2, &n, 0), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(ids[2], 0) << "nothing past the capacity";
}

TEST_F(Avl6882TxTest, LockLostBeforeTheScanInformationRecordsNothing)
{
    Carrier(R"("standard": "dvbt", "modulation": "qam64", "snr_db": 25)");
    Bring(0, 2);
    // The scan's lock wait reads detection and lock once each; the lock goes
    // on the scan information's first read.
    SimI2c_SetFault(1, 0x15, SIM_I2C_FAULT_LOCK_LOST, 2);
    const TxTuneRequest r{514000, 8000};
    // Two reads pass, so the scan believes in its lock, and the third finds it gone. The table
    // must stay empty, since the scan information no longer belongs to a locked signal.
    AVL_ScanChannel_Tx(0, &r);
    SimI2c_SetFault(1, 0x15, SIM_I2C_FAULT_NONE);
    EXPECT_EQ(AVL6882_TxChannelCount(0), 0u);
    EXPECT_EQ(GetTrueLockChannelStatus(0), 0) << "the framework locks the port again";
    Lock(0);
    EXPECT_EQ(AVL6882_TxChannelCount(0), 1u) << "without the fault the scan records its entry";
    EXPECT_EQ(GetTrueLockChannelStatus(0), 1);
}

TEST_F(Avl6882TxTest, SqiAndSsiOfALockedSignal)
{
    Carrier(R"("standard": "dvbt", "modulation": "qam64", "code_rate": "2/3", "snr_db": 25, "level_dbm": -60)");
    Bring(0, 2);
    Lock(0);
    u32 q = 0;
    EXPECT_EQ(AVL6882TunerGetSignalQuality(0, &q), 0);
    // In hundredths of a dB the margin is about 2500 + 100 - 1870 = 730, well past the 300 where
    // the quality reaches 100.
    EXPECT_EQ(q, 100u) << "25 dB against 18.7 dB required, no errors";
    u8 ssi = 0;
    EXPECT_EQ(AVL6882_DVBTxGetNorDigSSI(&ssi, -60, 0), 0);
    // The reference is -80 dBm, so Prel is -60 + 80 = 20, which is 90 in the SSI cases further
    // down.
    EXPECT_EQ(ssi, 90) << "Prel 20 dB above the 64-QAM 2/3 reference";
}

TEST_F(Avl6882TxTest, Dvbt2QualityAgainstTheRequiredCarrierToNoise)
{
    // 64-QAM 3/4 at 18.85 dB: the SNR reading r = 1740 gives C/N r + r / 12 = 1885.
    Carrier(R"("standard": "dvbt2", "modulation": "qam64", "code_rate": "3/4", "snr_db": 18.85,
               "plps": [{"id": 0, "type": 1}])");
    Bring(0, 2);
    Lock(0);
    struct Case {
        u8 fft;
        u8 pilot;  // PP1 .. PP8 as 0 .. 7
        s32 sqi;
    };
    // Required C/N = raw 1510 + 10 + pilot + 200 + extra 15; without errors
    // the quality is (delta + 300) / 6: pilot 34 gives 1769, delta 116, 69;
    // pilot 37 gives 1772, 113, 68; pilot 49 gives 1784, 101, 66.
    for (const Case &c : {Case{0, 0, 69}, Case{3, 7, 68}, Case{4, 5, 66}}) {
        SCOPED_TRACE(testing::Message() << int(c.fft) << "/" << int(c.pilot));
        // Only the FFT and pilot cells change; the SNR reading stays at 1740, so the quality moves
        // through the required C/N alone. The division by 6 drops the remainder: 413 / 6 gives 68.
        Model(0)->Poke(0x800 + 7, c.fft);
        Model(0)->Poke(0x808 + 20, c.pilot);
        s32 sqi = -1;
        EXPECT_EQ(IRx_GetSQI_DVBT2(&sqi, 0), 0);
        EXPECT_EQ(sqi, c.sqi);
    }
}

// The reference tables, written out by hand, for the sweeps below: the
// SNR reading walks across the required C/N so that a table value one off
// moves a step of the quality.
namespace tables {
// Indexed by constellation (QPSK, 16-QAM, 64-QAM) and code rate, in hundredths of a dB: 1870 is
// the 18.7 dB of 64-QAM 2/3.
const s32 kNonHier[3][5] = {{510, 690, 790, 890, 970}, {1080, 1310, 1460, 1560, 1600}, {1650, 1870, 2020, 2160, 2250}};
// [16-QAM, 64-QAM][hierarchy 1..3][code rate] {HP, LP}
const s32 kHier[2][3][5][2] = {
    {{{910, 1250}, {1200, 1430}, {1360, 1530}, {1500, 1630}, {1660, 1690}},
     {{680, 1500}, {910, 1720}, {1040, 1840}, {1190, 1910}, {1270, 2010}},
     {{580, 1950}, {790, 2140}, {910, 2250}, {1030, 2370}, {1210, 2470}}},
    {{{1090, 1670}, {1410, 1910}, {1570, 2090}, {1940, 2250}, {2060, 2370}},
     {{850, 1850}, {1100, 2120}, {1280, 2360}, {1500, 2470}, {1600, 2590}},
     {{800, 2190}, {930, 2420}, {1160, 2560}, {1300, 2690}, {1290, 2780}}},
};
// [modulation][code rate 1/2 3/5 2/3 3/4 4/5 5/6 1/3 2/5]
const s32 kT2Raw[4][8] = {{100, 220, 310, 410, 470, 520, -120, -24},
                          {620, 760, 890, 1000, 1080, 1130, 370, 490},
                          {1050, 1230, 1360, 1510, 1610, 1670, 760, 920},
                          {1440, 1670, 1810, 2000, 2130, 2200, 1110, 1290}};
// Added on top of kT2Raw, with the same modulation and code rate order: 64-QAM 3/4 gets 15.
const s32 kT2Extra[4][8] = {{5, 5, 5, 5, 5, 5, 5, 5},
                            {5, 5, 5, 5, 5, 5, 5, 5},
                            {5, 5, 15, 15, 15, 25, 15, 15},
                            {15, 25, 25, 45, 55, 65, 25, 25}};
// Indexed by FFT cell and pilot pattern, PP1 first. A cell of 0 adds nothing but still gives a
// figure, and the sweep below checks those cells like the others.
const s32 kT2Pilot[6][8] = {{34, 32, 44, 42, 48, 0, 29, 0},  {35, 33, 43, 42, 47, 0, 29, 0},
                            {39, 37, 47, 45, 51, 0, 34, 0},  {41, 39, 49, 48, 53, 0, 37, 37},
                            {41, 38, 49, 47, 52, 49, 33, 35}, {0, 37, 48, 45, 0, 48, 33, 35}};
// Quality of an error-free signal (BER quality 100).
s32 DvbtSqi(s32 reading, s32 required)
{
    // Reading 1800 against 1870: 1800 + 150 + 100 - 1870 = 180, and (180 - 300) / 10 + 100 = 88.
    // The scale has no jump at its ends: -700 gives exactly 0 and 300 exactly 100. The numerator
    // is negative in between and C++ cuts towards zero, so a part step rounds the quality up.
    const s32 delta = reading + reading / 12 + 100 - required;
    if (delta < -700) return 0;
    if (delta >= 300) return 100;
    return (delta - 300) / 10 + 100;
}
s32 Dvbt2Sqi(s32 reading, s32 required)
{
    // Differs from the DVB-T formula: no 100 is added to the margin, the scale runs from -300 to
    // 300, and the quality steps every 6 instead of every 10.
    const s32 delta = reading + reading / 12 - required;
    if (delta < -300) return 0;
    if (delta > 300) return 100;
    return (delta + 300) / 6;
}
}  // namespace tables

TEST_F(Avl6882TxTest, DvbtQualityOfEveryRowOfBothCarrierToNoiseTables)
{
    Carrier(R"("standard": "dvbt", "modulation": "qam64", "code_rate": "2/3", "snr_db": 25)");
    Bring(0, 2);
    Lock(0);
    // Sets one table row through the model's registers, without a new lock. The ASSERTs inside
    // return from the lambda only, so a wrong row ends its own sweep and the next rows still run.
    auto sweep = [&](u8 constellation, u8 hierarchy, u8 rate, u8 priority, s32 required) {
        SCOPED_TRACE(testing::Message() << "constellation " << int(constellation) << " hierarchy " << int(hierarchy)
                                        << " rate " << int(rate) << " priority " << int(priority));
        Model(0)->Poke(0x8F0 + 1, constellation);
        Model(0)->Poke(0x8F0 + 2, hierarchy);
        Model(0)->Poke(0x8F0 + 3, rate);
        Model(0)->Poke(0xA00 + 106, priority);
        // Readings around the required C/N, where the quality steps every 10.
        const s32 centre = (required - 100) * 12 / 13;
        for (s32 r = centre - 12; r <= centre + 12; ++r) {
            // The reading is 16 bits with the high byte at the lower address, so both bytes have
            // to be written before it is read back.
            Model(0)->Poke(0x800 + 214, static_cast<u8>(r >> 8));
            Model(0)->Poke(0x800 + 215, static_cast<u8>(r));
            s32 sqi = -1;
            ASSERT_EQ(IRx_GetSQI_DVBT(&sqi, 0), 0);
            ASSERT_EQ(sqi, tables::DvbtSqi(r, required)) << "reading " << r << ", required " << required;
        }
    };
    for (u8 c = 0; c < 3; ++c) {
        for (u8 rate = 0; rate < 5; ++rate) sweep(c, 0, rate, 1, tables::kNonHier[c][rate]);
    }
    // The hierarchical table starts at 16-QAM and hierarchy 1, hence both indices less 1. Priority
    // 1 takes the first column of a pair, the high priority, and priority 0 the second.
    for (u8 c = 1; c <= 2; ++c) {
        for (u8 h = 1; h <= 3; ++h) {
            for (u8 rate = 0; rate < 5; ++rate) {
                sweep(c, h, rate, 1, tables::kHier[c - 1][h - 1][rate][0]);
                sweep(c, h, rate, 0, tables::kHier[c - 1][h - 1][rate][1]);
            }
        }
    }
    // QPSK has no hierarchical row.
    Model(0)->Poke(0x8F0 + 1, 0);
    Model(0)->Poke(0x8F0 + 2, 1);
    // A combination without a row returns 0x80 and leaves the output alone, so the -1 must still
    // be there.
    s32 sqi = -1;
    EXPECT_EQ(IRx_GetSQI_DVBT(&sqi, 0), 0x80);
    EXPECT_EQ(sqi, -1);
}

TEST_F(Avl6882TxTest, Dvbt2QualityOfEveryModulationCodeRateAndPilotCell)
{
    Carrier(R"("standard": "dvbt2", "modulation": "qam64", "code_rate": "3/4", "snr_db": 20,
               "plps": [{"id": 0, "type": 1}])");
    Bring(0, 2);
    Lock(0);
    auto sweep = [&](u8 mod, u8 rate, u8 fft, u8 pilot) {
        SCOPED_TRACE(testing::Message() << "modulation " << int(mod) << " rate " << int(rate) << " cell " << int(fft)
                                        << "/" << int(pilot));
        // The sum the driver has to reproduce, with every term in hundredths of a dB. It is built
        // from the tables above and not from the driver's, so a slip in either one shows.
        const s32 required = tables::kT2Raw[mod][rate] + 10 + tables::kT2Pilot[fft][pilot] + 200 +
                             tables::kT2Extra[mod][rate];
        Model(0)->Poke(0x868 + 8, mod);
        Model(0)->Poke(0x868 + 7, rate);
        Model(0)->Poke(0x800 + 7, fft);
        Model(0)->Poke(0x808 + 20, pilot);
        // There is no extra 100 in this margin: 1769 gives 1632, and 1632 + 136 is 1 short of it.
        // Seven readings to each side move the margin by about 15, past two steps of 6.
        const s32 centre = required * 12 / 13;
        for (s32 r = centre - 7; r <= centre + 7; ++r) {
            Model(0)->Poke(0x800 + 214, static_cast<u8>(r >> 8));
            Model(0)->Poke(0x800 + 215, static_cast<u8>(r));
            s32 sqi = -1;
            ASSERT_EQ(IRx_GetSQI_DVBT2(&sqi, 0), 0);
            ASSERT_EQ(sqi, tables::Dvbt2Sqi(r, required)) << "reading " << r << ", required " << required;
        }
    };
    // The terms are simply added, so the two tables can be swept apart: 32 modulation and code
    // rate pairs on cell 0/0, then 48 cells at one pair, instead of all 1536 combinations. The
    // fixed pair 3/3 needs 2000 + 10 + 200 + 45 = 2255 plus the pilot term.
    for (u8 mod = 0; mod < 4; ++mod) {
        for (u8 rate = 0; rate < 8; ++rate) sweep(mod, rate, 0, 0);
    }
    for (u8 fft = 0; fft < 6; ++fft) {
        for (u8 pilot = 0; pilot < 8; ++pilot) sweep(3, 3, fft, pilot);
    }
}

// Pref of every row of both tables: an RF level 10 dB above it is SSI 50,
// 9 dB above it 46, so a Pref one off shows.
TEST_F(Avl6882TxTest, StrengthAgainstEveryPrefOfBothTables)
{
    auto check = [&](s32 pref) {
        for (const auto &[above, expected] : nordig::kAbovePref) {
            // Filled with a value that is no percentage, so a call that returned 0 without writing
            // the figure would fail.
            u8 ssi = 0xEE;
            ASSERT_EQ(AVL6882_DVBTxGetNorDigSSI(&ssi, pref + above, 0), 0);
            ASSERT_EQ(ssi, expected) << "Pref " << pref << ", level " << pref + above;
        }
    };
    Carrier(R"("standard": "dvbt", "modulation": "qam64", "code_rate": "2/3", "snr_db": 25)");
    Bring(0, 2);
    Lock(0);
    for (u8 c = 0; c < 3; ++c) {
        for (u8 rate = 0; rate < 5; ++rate) {
            SCOPED_TRACE(testing::Message() << "DVB-T constellation " << int(c) << " rate " << int(rate));
            Model(0)->Poke(0x8F0 + 1, c);
            Model(0)->Poke(0x8F0 + 3, rate);
            check(nordig::kDvbtPref[c][rate]);
        }
    }
    // One past the five DVB-T code rates, with the constellation left at 2 by the loop: the lookup
    // must refuse it and not read beyond the row.
    Model(0)->Poke(0x8F0 + 3, 5);
    u8 ssi = 0xEE;
    EXPECT_EQ(AVL6882_DVBTxGetNorDigSSI(&ssi, -60, 0), 0x80) << "code rate 5 has no row";

    Carrier(R"("standard": "dvbt2", "modulation": "qam64", "code_rate": "3/4", "snr_db": 20,
               "plps": [{"id": 0, "type": 1}])");
    // The port is brought up and locked again for DVB-T2, because the figure follows the standard
    // of the current lock; its modulation and code rate come from other registers, at 0x868.
    Bring(0, 2);
    Lock(0);
    for (u8 mod = 0; mod < 4; ++mod) {
        for (u8 rate = 0; rate < 8; ++rate) {
            SCOPED_TRACE(testing::Message() << "DVB-T2 modulation " << int(mod) << " rate " << int(rate));
            Model(0)->Poke(0x868 + 8, mod);
            Model(0)->Poke(0x868 + 7, rate);
            check(nordig::kDvbt2Pref[mod][rate]);
        }
    }
    Model(0)->Poke(0x868 + 8, 4);
    EXPECT_EQ(AVL6882_DVBTxGetNorDigSSI(&ssi, -60, 0), 0x80) << "modulation 4 has no row";
}

TEST_F(Avl6882TxTest, AllPacketsInErrorGiveNoQuality)
{
    Carrier(R"("standard": "dvbt", "modulation": "qam64", "code_rate": "2/3", "snr_db": 25)");
    Bring(0, 2);
    Lock(0);
    SimRf_LoadText("[]");
    for (int i = 0; i < 3; ++i) {
        // The return value is not checked, only the figure: a call that left it at -1 would fail.
        // Three calls show that the 0 stays and is not just the first answer after the loss.
        s32 sqi = -1;
        IRx_GetSQI_DVBT(&sqi, 0);
        EXPECT_EQ(sqi, 0) << "call " << i;
    }
}

TEST(Avl6882Tables, BerQuality)
{
    struct Case {
        u32 ber;
        s32 quality;
    } cases[] = {
        // Both sides of every threshold t (1/BER = 10^9 / BER against t), by hand from the table.
        {0, 100},        {100, 100},      {101, 95},       {177, 95},       {178, 90},       {316, 90},
        {317, 85},       {562, 85},       {563, 80},       {1000, 80},      {1001, 75},      {1778, 75},
        {1779, 70},      {3162, 70},      {3163, 65},      {5623, 65},      {5624, 60},      {10000, 60},
        {10001, 55},     {17782, 55},     {17783, 50},     {31622, 50},     {31623, 45},     {56233, 45},
        {56234, 40},     {100000, 40},    {100001, 35},    {177841, 35},    {177842, 30},    {316255, 30},
        {316256, 25},    {562429, 25},    {562430, 20},    {1000000, 20},   {1000001, 15},   {1000000000, 15}};
    // The BER counts in units of 10^-9. At 1000 the inverse is 10^9 / 1000 = 10^6, which still
    // meets its threshold and gives 80; 1001 falls just short and gives 75. BER 0 has no inverse
    // and is 100 by itself, and even a BER of 1 keeps 15.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ber);
        EXPECT_EQ(AVL6882_BERQuality(c.ber), c.quality);
    }
}

TEST(Avl6882Tables, SsiFromPrel)
{
    struct Case {
        s32 prel, ssi;
    } cases[] = {{-16, 0}, {-15, 0}, {-1, 9}, {0, 10}, {19, 86}, {20, 90}, {34, 99}, {35, 100}};
    // The cases fit three slopes: 2/3 per dB from -15 to 0, 4 per dB from 0 to 20, as in 10 + 4 x
    // 19 = 86, and 2/3 per dB again up to 100 at 35. Fractions are dropped: -1 gives 9 and 34
    // gives 99.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prel);
        EXPECT_EQ(AVL6882_SSIFromPrel(c.prel), c.ssi);
    }
}

TEST(Avl6882Tables, IsdbtCn)
{
    struct Case {
        u32 reading;
        bool qam64;
        s32 cn;
    } cases[] = {{3311, true, 42}, {3312, true, 42}, {3311, false, 41}, {3312, false, 41}, {1800, true, 18},
                 {1903, true, 20}, {600, false, 7},  {600, true, 18},   {2079, true, 22}};
    // The flag chooses the curve, so the same reading gives different figures: 600 is 7 without it
    // and 18 with it. With the flag set, 600 and 1800 both end at 18, the lowest figure of that
    // curve here.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reading);
        EXPECT_EQ(ISDBT_CNFromReading(c.reading, c.qam64), c.cn);
    }
}

// Registers no parameter table, unlike Avl6882TxTest, so its tests call the receivers directly or
// poke the model instead of going through the framework's records.
class Avl6882RxTest : public Avl6882Card {};

TEST_F(Avl6882RxTest, IsdbtCodeRateOutsideTheTableHasNoFigure)
{
    ASSERT_EQ(SimRf_LoadText(R"([{"port": 0, "carriers": [{"frequency_khz": 557000, "standard": "isdbt",
        "modulation": "qam64", "code_rate": "3/4", "snr_db": 22}]}])"),
              0u);
    Bring(0, 3);
    ASSERT_EQ(AVL_LockChannel_ISDBT(0, 557000, 6000), 0u);
    s32 q = -1;
    EXPECT_EQ(ISDBT_GetSQI(&q, 0), 0);
    // For ISDB-T this figure is a C/N in dB and not a percentage, so a good signal reads 22 here.
    EXPECT_EQ(q, 22) << "the carrier's C/N: the model reads 2079, the 64-QAM point of 22 dB";
    Model(0)->Poke(SIM_AVL6882_TMCC + 29, 5);
    q = -1;
    EXPECT_EQ(ISDBT_GetSQI(&q, 0), AVL_EC_NOT_SUPPORTED);
    EXPECT_EQ(q, -1);
}

TEST_F(Avl6882RxTest, BitCounterLatchesAboveTheSignBit)
{
    ASSERT_EQ(SimRf_LoadText(R"([{"port": 0, "carriers": [{"frequency_khz": 474000, "standard": "j83b",
        "modulation": "qam256", "snr_db": 30, "ber": 0.0}]}])"),
              0u);
    Bring(0, 0);
    ASSERT_EQ(AVL_LockChannel_DVBC(0, 474000, 5057), 0u);
    ChipInternal6882 *c = AVL6882_Chip(0);
    auto m = Model(0);
    struct Case {
        u32 bytes;
        u32 type;
        u32 totalBits;
    } cases[] = {{0x10000000, 4, 0}, {0x10000001, 4, 0x80000008}, {0x10000001, 7, 0x80000008 * 2u}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.bytes);
        m->Poke32(0x132050 + 12, k.bytes);
        m->Poke32(0x132050 + 8, 8);
        u32 ber = 0;
        EXPECT_EQ(GetBER6882(&ber, k.type, 0), 0);
        EXPECT_EQ(c->berBitTotal.uiLowWord, k.totalBits);
    }
    u32 per = 0;
    // The packet counter follows the same rule without the factor of 8: exactly 0x80000000 is left
    // out, one more is taken over.
    m->Poke32(0x132050 + 20, 0x80000000);
    m->Poke32(0x132050 + 16, 0);
    EXPECT_EQ(AVL6882_GetPER(&per, 0), 0);
    EXPECT_EQ(c->perPktTotal.uiLowWord, 0u) << "0x80000000 packets: not latched";
    m->Poke32(0x132050 + 20, 0x80000001);
    EXPECT_EQ(AVL6882_GetPER(&per, 0), 0);
    EXPECT_EQ(c->perPktTotal.uiLowWord, 0x80000001u);

    SimRf_LoadText("[]");
    u32 ber = 0;
    // Without a lock both figures become 10^9, an error rate of 1, but only the BER read reports a
    // failure. The PER read returns 0, so a caller has to look at the value.
    EXPECT_NE(GetBER6882(&ber, 4, 0), 0) << "unlocked";
    EXPECT_EQ(ber, 1000000000u);
    EXPECT_EQ(AVL6882_GetPER(&per, 0), 0);
    EXPECT_EQ(per, 1000000000u);
    EXPECT_EQ(c->statsInvalid, 1);
}

TEST_F(Avl6882RxTest, DvbsxAndDiseqcLimits)
{
    ASSERT_EQ(AVL6882TunerInit(0, 3), 0);
    ASSERT_EQ(AVL6882TunerInit(2, 3), 0);
    const u8 nine[9] = {0xE0, 0x10, 0x38, 0xF0, 0, 0, 0, 0, 0};
    // Three calls, three results: 9 bytes are refused with 1, port 2 is refused with 2, and 4
    // bytes on port 0 are sent. The last check on the tone shows that none of the earlier calls
    // kept the DiSEqC lock.
    EXPECT_EQ(AVL_Demod_DVBSx_Diseqc_SendModulationData(nine, 9, 0), 1);
    EXPECT_EQ(AVL_Demod_DVBSx_Diseqc_SendModulationData(nine, 4, 2), 2);
    EXPECT_EQ(AVL_Demod_DVBSx_Diseqc_SendModulationData(nine, 4, 0), 0);
    EXPECT_EQ(AVL6882_Chip(0)->diseqcState, 4u);
    EXPECT_EQ(Model(0)->Peek32(0x16C080), 0xF0u) << "one FIFO word per byte, the last one kept";
    EXPECT_EQ(AVL_Demod_DVBSx_Diseqc_SendTone(0, 2, 0), 0) << "the lock was released";
    EXPECT_EQ(AVL_Demod_DVBSxAutoLock(27500000, 2), AVL_EC_NOT_SUPPORTED) << "ports 2 and 3 count as blind scan";
    struct Case {
        u32 reg;
        u32 snr;
        u16 sqi;
    } cases[] = {{2500, 2500, 100}, {1250, 1250, 50}, {10001, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reg);
        Model(0)->Poke32(0xC20, c.reg);
        u16 sqi = 999;
        EXPECT_EQ(DVBSx_GetSignalQuality_Demod(&sqi, 0), 0);
        EXPECT_EQ(sqi, c.sqi);
    }
}

// A blind-scan start writes the window and the rate limits, then halts and
// starts the scan; out of blind-scan mode or with a start not below the stop
// it writes none of them.
TEST_F(Avl6882RxTest, ABlindScanStartWritesItsWindowAndRates)
{
    ASSERT_EQ(AVL6882TunerInit(0, 3), 0);
    // Start, stop, lowest rate, highest rate, and the value that lands at 0x1026. The registers
    // follow from it: (9500 + 21500) / 2 = 15500, 1001 - 200 = 801 and 45000 + 200 = 45200.
    const DVBSxBlindScanRange range{9500, 21500, 1001, 45000, 3};
    EXPECT_EQ(AVL_Demod_DVBSx_BlindScan_Start(&range, 0x55, 0), AVL_EC_GENERAL_FAIL) << "not in blind-scan mode";
    ASSERT_EQ(AVL_Demod_DVBSx_SetFunctionalMode(1, 0), 0);
    auto m = Model(0);
    // Empties the command list after the mode change, so the size check below counts only commands
    // of the scan start. Its last two must be 3, the halt, and then 9, the start.
    m->commands.clear();
    ASSERT_EQ(AVL_Demod_DVBSx_BlindScan_Start(&range, 0x55, 0), 0);
    EXPECT_EQ(m->Peek16(0xFC6), 0x55);
    EXPECT_EQ(m->Peek16(0x1026), 3);
    EXPECT_EQ(m->Peek16(0xFC0), 15500) << "the window's centre";
    EXPECT_EQ(m->Peek16(0xFD0), 801) << "the lowest rate less 200";
    EXPECT_EQ(m->Peek16(0xFD6), 45200);
    EXPECT_EQ(m->Peek16(0xFCC), 9500);
    EXPECT_EQ(m->Peek16(0xFD2), 21500);
    EXPECT_EQ(m->Peek16(0xCB6), 0);
    ASSERT_GE(m->commands.size(), 2u);
    EXPECT_EQ(std::vector<u8>(m->commands.end() - 2, m->commands.end()), (std::vector<u8>{3, 9}));

    // The lowest rate is picked for the edge: 1000 - 200 is exactly 800.
    const DVBSxBlindScanRange slow{9500, 9600, 1000, 2000, 0};
    ASSERT_EQ(AVL_Demod_DVBSx_BlindScan_Start(&slow, 0, 0), 0);
    EXPECT_EQ(m->Peek16(0xFD0), 800) << "never below 800";
    EXPECT_EQ(m->Peek16(0xFC0), 9550);
    // The call before left 9550 here. Both bytes are set to 0 first, so a later 0 proves that the
    // refused call, whose start equals its stop, did not write the centre.
    m->Poke(0xFC0, 0);
    m->Poke(0xFC1, 0);
    const DVBSxBlindScanRange empty{9600, 9600, 2000, 3000, 0};
    EXPECT_NE(AVL_Demod_DVBSx_BlindScan_Start(&empty, 0, 0), 0);
    EXPECT_EQ(m->Peek16(0xFC0), 0) << "nothing written";
}

TEST_F(Avl6882RxTest, SuppliedPatchMustPassTheChecker)
{
    // Sixteen bytes with zeros after the first four: long enough to be read as a header, but no
    // patch image. The refusal must also leave fwSupplied at 0, so that a boot does not take these
    // bytes.
    const u8 junk[16] = {0x10, 0, 0, 1};
    EXPECT_EQ(DVBC_SetFwData_Demod(junk, sizeof(junk), 0), AVL_EC_GENERAL_FAIL);
    EXPECT_EQ(AVL6882_Chip(0)->fwSupplied, 0);
}

}  // namespace

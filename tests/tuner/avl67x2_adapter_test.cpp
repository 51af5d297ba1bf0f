// The AVL67X2 port adapter on the multi-mode DVB-T/T2 card's chip models (an
// R850 behind each repeater), booted from the synthetic patch images: the
// standard switch's skip rules, bring-up in each work mode, the direct
// locks, the lock wait's ends, the RSSI readers, and the DVB-T/T2 scan with
// its table lock.
#include "drivers/avl67x2/avl67x2_ops.h"

#include "drivers/avl67x2/avl67x2_chip.h"
#include "drivers/avl67x2/avl67x2_rx.h"
#include "drivers/drivers_fixture.h"
#include "drivers/r850/r850_ops.h"
#include "sim/i2c_avl67x2.h"
#include "sim/rf_world.h"
#include "tuner/adapter_s2.h"
#include "tuner/adapter_tx.h"
#include "tuner/rflevel.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <string>

namespace fs = std::filesystem;

namespace {

// Gives each test a freshly reset card with four demodulator models, two per bus. A test calls the
// adapter by port number, then checks the outcome from the other side: the models' registers and
// command lists, the I2C journal and counters, and the captured log. The adapter, the R850 driver
// and the framework's parameter records keep their state outside the fixture, so SetUp has to
// reset them; without that, one test's locks or PLP lists could reach the next.
class Avl67x2AdapterTest : public drvtest::BusCard {
protected:
    std::string Profile() const override
    {
        // The 1023 here comes back as the chip ID in ChipIdIsReadAt0x14OnThePortsBus, so the two
        // have to change together.
        return R"({"card": {"slot": 5, "board_value": 3, "port_count": 4, "tx_chip_id": 1023}})";
    }
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        testcommon::InstallFirmwareImages(root_);
        AVL67X2_ResetAdapterState();
        R850_ResetState();
        Tuner_tx_ResetState();
        Tuner_tx_ParamInit();
        // Static because Fe_SetParamOps is given its address: a plain local would be gone once
        // SetUp returns, while the test body still has to run on the table. TearDown takes the
        // table out again with a null pointer.
        static constexpr TunerParamOps_st PARAMS{Tuner_s2GetParameter, Tuner_tx_getParams,
                                                 Tuner_tx_getMultiModeParams};
        Fe_SetParamOps(&PARAMS);
        for (u8 p = 0; p < 4; ++p) ASSERT_EQ(SimI2cAvl67x2_AttachPort(p), 0u);
        // Cleared last, so that the gate and collision counts a test checks leave out the traffic
        // of attaching the models.
        SimI2c_ClearCounters();
    }
    void TearDown() override
    {
        SimRf_LoadText("[]");
        Fe_SetParamOps(nullptr);
        drvtest::BusCard::TearDown();
    }
    static void Carriers(const std::string &port0)
    {
        // The argument is the inside of the carriers array: JSON objects joined by commas, without
        // the brackets. A failed ASSERT returns from this helper only, so the test body would
        // still go on.
        ASSERT_EQ(SimRf_LoadText(R"([{"port": 0, "carriers": [)" + port0 + "]}]"), 0u);
    }
    static std::shared_ptr<SimI2cAvl67x2> Demod(u8 port) { return SimI2cAvl67x2_Demod(port); }
    static void ExpectGatesClosed()
    {
        // Both buses are checked whichever port the test used. A repeater left open on one port
        // would leave its tuner reachable beside that of the other port on the bus.
        for (u32 bus = 0; bus <= 1; ++bus) {
            const SimI2cCounters_st c = SimI2c_Counters(bus);
            EXPECT_EQ(c.collisions, 0u) << bus;
            EXPECT_EQ(c.openGates, 0u) << bus;
        }
    }
    // Register writes (more than the 3 address bytes of a read).
    static u32 RegisterWrites(u32 bus)
    {
        // Counts from the last SimI2c_ClearJournal, so the caller clears the journal first. An
        // entry of exactly 3 bytes only sets the address of a read and is left out; 4 bytes, an
        // address and one data byte, count as a write.
        u32 n = 0;
        for (const SimI2cJournal_st &e : SimI2c_Journal(bus)) n += !e.read && e.bytes.size() > 3 ? 1 : 0;
        return n;
    }
    static AVL67X2_LockRequest_st Request(u32 f, u8 mode, u8 bw = 2, u8 plp = 0)
    {
        // The order is that of the struct's fields: frequency in kHz, 6875, the bandwidth code,
        // the work mode, the scan mark and the PLP. The mark is 0 here and 1 in the requests given
        // to AVL67X2_ScanChannel_Tx. Bandwidth code 2 gives 8000 kHz in the channel table.
        return {f, 6875, bw, mode, 0, plp};
    }
};

TEST_F(Avl67x2AdapterTest, ChipIdIsReadAt0x14OnThePortsBus)
{
    // Ports 0 and 3 cover one port of each bus: ports 0 and 1 are on bus 1, ports 2 and 3 on bus
    // 0. The journal must not be empty, or the address loop would pass without having compared
    // anything.
    for (u8 port : {0, 3}) {
        u32 id = 0;
        SimI2c_ClearJournal();
        EXPECT_EQ(AVL67X2TunerGetChipId(port, &id), 0);
        EXPECT_EQ(id, 1023u);
        const auto journal = SimI2c_Journal(port <= 1 ? 1 : 0);
        ASSERT_FALSE(journal.empty());
        for (const SimI2cJournal_st &e : journal) EXPECT_EQ(e.address, 0x14);
    }
    // The 7 is a marker. Port 4 is the first one out of range, and the refused call must leave the
    // caller's value alone.
    u32 id = 7;
    EXPECT_EQ(AVL67X2TunerGetChipId(4, &id), -1);
    EXPECT_EQ(id, 7u);
}

TEST_F(Avl67x2AdapterTest, BringUpSetsTheStandardOfEachWorkMode)
{
    struct Case {
        u8 workMode;
        u32 running;
        u8 r850;
    };
    // The cases run one after another on port 1 without a new SetUp, so each also checks the
    // change from the standard before it. Work modes 0 and 1 both run standard 2 and differ only
    // in the R850 standard, 18 against 21; in the same way 2 and 4 both run 0, with 25 and 23.
    const Case cases[] = {{0, 2, 18}, {1, 2, 21}, {2, 0, 25}, {3, 3, 26}, {4, 0, 23}, {7, 3, 26}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.workMode));
        ASSERT_EQ(AVL67X2TunerInit(1, c.workMode), 0);
        EXPECT_EQ(Demod(1)->Running(), c.running);
        EXPECT_EQ(AVL67X2TunerGetTunerMode(1), c.r850);
        EXPECT_EQ(Tuner_GetR850InitFlag(1), 1);
        EXPECT_EQ(Demod(1)->Peek32(0x118018), 42u) << "core 300 MHz";
        EXPECT_EQ(Demod(1)->Peek32(0x11801C), 6u) << "repeater closed";
    }
    ExpectGatesClosed();
}

TEST_F(Avl67x2AdapterTest, StandardSwitchSkipsWhatIsAlreadyRunning)
{
    ASSERT_EQ(AVL67X2TunerInit(0, 0), 0);
    AVL67X2_ChipData *c0 = AVL67X2_GetChipData(0);
    SimI2c_ClearJournal();
    EXPECT_EQ(AVL67X2_SetMode(0, 2, c0), 0);
    EXPECT_EQ(RegisterWrites(1), 0u) << "0x224 reads 2: nothing written";

    struct Case {
        u8 port;
        u32 boots;
    };
    // Remembered annex: ports 0 and 1 none, ports 2 and 3 Annex A.
    const Case cases[] = {{0, 1}, {1, 1}, {2, 0}, {3, 0}};
    // Standard 0 is already running after work mode 4, so the annex decides. On ports 0 and 1 the
    // first switch boots the chip once and the second finds nothing to change; on ports 2 and 3
    // the remembered annex already fits and neither call boots.
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.port));
        ASSERT_EQ(AVL67X2TunerInit(c.port, 4), 0);
        // Bring-up has booted the chip already, so only the difference from this count belongs to
        // the switches.
        const u32 before = Demod(c.port)->boots;
        EXPECT_EQ(AVL67X2_SetMode(c.port, 0, AVL67X2_GetChipData(c.port)), 0);
        EXPECT_EQ(Demod(c.port)->boots - before, c.boots);
        EXPECT_EQ(AVL67X2_SetMode(c.port, 0, AVL67X2_GetChipData(c.port)), 0);
        EXPECT_EQ(Demod(c.port)->boots - before, c.boots) << "the second switch is skipped";
    }

    Carriers(R"({"frequency_khz": 474000, "standard": "dvbc", "modulation": "qam64", "snr_db": 30})");
    const AVL67X2_LockRequest_st dvbc = Request(474000, 4);
    ASSERT_EQ(AVL67X2TunerLockSignal(0, &dvbc), 0);
    // The command list keeps growing through the test. Its length before the switch marks where
    // the switch's own commands begin, so the lock's commands are not mistaken for them.
    const size_t seen = Demod(0)->commands.size();
    EXPECT_EQ(AVL67X2_SetMode(0, 2, c0), 0);
    const std::vector<u8> after(Demod(0)->commands.begin() + static_cast<long>(seen), Demod(0)->commands.end());
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[0], 3) << "halt after the acquire";
    EXPECT_EQ(after[1], 3) << "and the halt of the switch";
    EXPECT_EQ(Demod(0)->Running(), 2u);
}

TEST_F(Avl67x2AdapterTest, CableAndIsdbtPortsLockAndReport)
{
    ASSERT_EQ(SimRf_LoadText(R"([
        {"port": 0, "carriers": [{"frequency_khz": 474000, "standard": "dvbc", "modulation": "qam64", "snr_db": 25,
                                  "level_dbm": -50}]},
        {"port": 1, "carriers": [{"frequency_khz": 573000, "standard": "j83b", "modulation": "qam256", "snr_db": 29}]},
        {"port": 2, "carriers": [{"frequency_khz": 599143, "standard": "isdbt", "modulation": "qam16", "code_rate": "1/2",
                                  "snr_db": 10}]}])"),
              0u);
    // Levels by hand for fixed R850 readings (LNA 14, RF 7, mixer 8, filter
    // 9, detector 30): gain sum 466 at 474 MHz, 468 at 573 MHz and 472 at
    // 599.143 MHz (LNA 213, 215, 219 in band 2; 58 + 58 + 137); 100 x (20 -
    // sum) - 9300 = -53900, -54100, -54500 give -54, -54, -55; corrections -6
    // (DVB-C), -5 (J.83B), -11 (ISDB-T); then the board's 16, 20 and 15 dB.
    struct Case {
        u8 port;
        u8 workMode;
        u32 f;
        u32 sqi;
        s32 raw;    // dBm, the tuner's estimate
        s32 level;  // dBm at the input
    };
    // Port 1 traced: the estimate of -54 with the J.83B correction of -5 gives -59, and the
    // board's 20 dB make it -39. On port 2, -55 - 11 = -66, and 15 dB more give -51.
    const Case cases[] = {{0, 4, 474000, 100, -60, -44}, {1, 2, 573000, 63, -59, -39}, {2, 3, 599143, 81, -66, -51}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.port));
        ASSERT_EQ(AVL67X2TunerInit(c.port, c.workMode), 0);
        const AVL67X2_LockRequest_st r = Request(c.f, c.workMode);
        EXPECT_EQ(AVL67X2TunerLockSignal(c.port, &r), 0);
        // Pinned after the lock, so the tune itself runs on the model's own readings while the
        // level reads below see the fixed ones the table was worked out for.
        Demod(c.port)->r850->pinned = SimI2cR850::Readings{14, 7, 8, 9, 30};
        EXPECT_EQ(AVL67X2TunerGetLockStatus(c.port), 1);
        EXPECT_EQ(AVL67X2_GetTrueLockChannelStatus(c.port), 1);
        u32 sqi = 0;
        EXPECT_EQ(AVL67X2TunerGetSignalQuality(c.port, &sqi), 0);
        EXPECT_EQ(sqi, c.sqi);
        u32 mantissa = 0;
        u32 exponent = 0;
        EXPECT_EQ(AVL67X2TunerGetBER(c.port, &mantissa, &exponent), 0);
        // An error-free signal is reported as mantissa 1 with exponent 9, not as a mantissa of 0,
        // so a caller cannot test for zero to find it.
        EXPECT_EQ(mantissa, 1u);
        EXPECT_EQ(exponent, 9u) << "BER 0";
        EXPECT_EQ(AVL67X2TunerGetLockFrequency(c.port), c.f) << "kHz";
        s32 raw = 0;
        EXPECT_EQ(AVL67X2TunerGetTunerRssi(c.port, c.f, AVL67X2TunerGetTunerMode(c.port), &raw), 0);
        EXPECT_EQ(raw, c.raw);
        s32 level = 0;
        EXPECT_EQ(AVL67X2TunerGetTunerRFRssi(c.port, c.f, AVL67X2TunerGetTunerMode(c.port), &level), 0);
        EXPECT_EQ(level, c.level);
        // Set back to 0, because the framework's read must give the same figure as the call before
        // it and a read that wrote nothing would otherwise pass.
        level = 0;
        EXPECT_EQ(Tuner_GetSignalStrength(c.port, &level), 0u) << "the framework's level read, in kHz";
        EXPECT_EQ(level, c.level);
    }
    // The request carried the same 6875 as the DVB-C one, yet the chip data holds 5361000: in work
    // mode 2 the rate of J.83B applies, not the caller's.
    EXPECT_EQ(AVL67X2_GetChipData(1)->dvbcStandard, 1u);
    EXPECT_EQ(AVL67X2_GetChipData(1)->dvbcSymbolRate, 5361000u);
    SimRf_LoadText("[]");
    EXPECT_EQ(AVL67X2TunerGetLockStatus(0), 0) << "a dropped carrier unlocks";
    ExpectGatesClosed();
}

TEST_F(Avl67x2AdapterTest, LockWaitEndsOnMismatchAndOnNoSignal)
{
    Carriers(R"({"frequency_khz": 474000, "standard": "dvbt2", "modulation": "qam64", "code_rate": "2/3"})");
    ASSERT_EQ(AVL67X2TunerInit(0, 0), 0);
    const AVL67X2_LockRequest_st t = Request(474000, 0);
    // The receiver does lock, but as rx_mode 1 against the configured 0. Each poll counts as a
    // mismatch, so std_mis and cnt reach 200 together and the call returns 1. The true-lock mark
    // is set all the same, which is why the status read below has to be checked separately: it
    // still gives 0.
    EXPECT_EQ(AVL67X2TunerLockSignal(0, &t), 1) << "the wait never confirms DVB-T";
    EXPECT_EQ(AVL67X2_GetTrueLockChannelStatus(0), 1) << "the auto lock started";
    EXPECT_EQ(Count("INFO", "TUNER", "reason=std_mismatch lock=1 nosig=1 rx_mode=1 cfg=0 std_mis=200 cnt=200"), 1);
    EXPECT_EQ(AVL67X2TunerGetLockStatus(0), 0);

    // No carrier lies at 40000 kHz. Without a signal the wait gives up at count 80 instead of 200,
    // and rx_mode stays at 255 because no standard was detected.
    const AVL67X2_LockRequest_st none = Request(40000, 0);
    EXPECT_EQ(AVL67X2TunerLockSignal(0, &none), 1);
    EXPECT_EQ(Count("INFO", "TUNER", "reason=nosignal lock=0 nosig=0 rx_mode=255 cfg=0 std_mis=0 cnt=80"), 1);
    ExpectGatesClosed();
}

// Each R850 standard's board correction on one estimate: the DVB-C tune's
// readings (LNA 14, RF 7, mixer 8, filter 9, detector 30) give -54 before
// the correction of the standard's table (by hand as above).
TEST_F(Avl67x2AdapterTest, TheInputLevelAddsTheBoardCorrectionOfTheStandard)
{
    Carriers(R"({"frequency_khz": 474000, "standard": "dvbc", "modulation": "qam64", "snr_db": 30})");
    ASSERT_EQ(AVL67X2TunerInit(0, 4), 0);
    const AVL67X2_LockRequest_st r = Request(474000, 4);
    ASSERT_EQ(AVL67X2TunerLockSignal(0, &r), 0);
    Demod(0)->r850->pinned = SimI2cR850::Readings{14, 7, 8, 9, 30};
    struct Case {
        u32 standard;
        s32 raw;    // -54 and the table's correction at 474000
        s32 level;  // and the board's
    };
    // Only the standard argument changes; the tuner stays on its DVB-C tune. Standard 23 gives -54
    // - 6 = -60 and with 16 dB -44. Standard 26 is corrected by -10 here but by -11 at 599143 kHz
    // in the test above, so the table depends on the frequency too.
    const Case cases[] = {{16, -58, -49}, {17, -61, -52}, {18, -49, -49}, {19, -58, -49}, {20, -61, -52},
                          {21, -49, -49}, {23, -60, -44}, {25, -61, -41}, {26, -64, -49}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.standard);
        s32 raw = 0;
        EXPECT_EQ(AVL67X2TunerGetTunerRssi(0, 474000, c.standard, &raw), 0);
        EXPECT_EQ(raw, c.raw);
        s32 level = 0;
        EXPECT_EQ(AVL67X2TunerGetTunerRFRssi(0, 474000, static_cast<u8>(c.standard), &level), 0);
        EXPECT_EQ(level, c.level);
    }
    // These standards have no board correction, so the read fails even though the tuner is tuned
    // and the estimate itself can be made.
    for (u8 other : {22, 24, 27}) {
        s32 level = 0;
        EXPECT_EQ(AVL67X2TunerGetTunerRFRssi(0, 474000, other, &level), -1) << int(other);
    }
    s32 level = 0;
    // The estimate is written before the failure is returned: -54 + 8 = -46. A caller has to go by
    // the return value, since the changed level alone looks like a good reading.
    EXPECT_EQ(AVL67X2TunerGetTunerRFRssi(0, 474000, 27, &level), -1);
    EXPECT_EQ(level, -46) << "left with the uncorrected estimate: -54 and DTMB's 8";
    ExpectGatesClosed();
}

TEST_F(Avl67x2AdapterTest, RssiReadersNeedATunedTuner)
{
    ASSERT_EQ(AVL67X2TunerInit(2, 4), 0);
    s32 level = 123;
    EXPECT_EQ(AVL67X2TunerGetTunerRFRssi(2, 474000, 23, &level), -1);
    // Unlike the read above, this one returns 0 on an untuned port and writes nothing. A caller
    // that does not preset its variable could not tell this from a level.
    EXPECT_EQ(AVL67X2TunerGetTunerRssi(2, 474000, 23, &level), 0);
    EXPECT_EQ(level, 123) << "never tuned: left alone";
    EXPECT_EQ(AVL67X2TunerGetTunerRFRssi(4, 474000, 23, &level), -1);
    ExpectGatesClosed();
}

TEST_F(Avl67x2AdapterTest, ScanAndLockOfDvbtAndDvbt2Channels)
{
    TMultiModeTunerParam *p = Tuner_tx_getMultiModeParams(0);
    ASSERT_NE(p, nullptr);
    struct Case {
        const char *what;
        std::string carrier;
        u8 workMode;
        u8 plp;
        std::vector<std::array<u32, 4>> table;  // standard, layer, PLP, profile
        // Holds the layer for work mode 0 and the PLP for work mode 1; the last check of the loop
        // picks the register by the same rule, 0x66A or 0x657.
        u32 lockedPlpOrLayer;
    };
    const Case cases[] = {
        {"plain DVB-T", R"({"frequency_khz": 474000, "standard": "dvbt", "modulation": "qam64", "code_rate": "2/3"})",
         0, 0, {{0, 1, 0, 0}}, 1},
        {"hierarchical DVB-T ends on the low priority",
         R"({"frequency_khz": 474000, "standard": "dvbt", "modulation": "qam64", "hierarchy": 1})", 0, 0,
         {{0, 1, 0, 0}, {0, 0, 0, 0}}, 0},
        {"configured PLP 1", R"({"frequency_khz": 474000, "standard": "dvbt2", "plps": [{"id": 0, "type": 1}, {"id": 1, "type": 1}]})",
         1, 1, {{1, 0, 0, 0}, {1, 0, 1, 0}}, 1},
        {"missing PLP locks the last entry",
         R"({"frequency_khz": 474000, "standard": "dvbt2", "plps": [{"id": 3, "type": 1}, {"id": 4, "type": 2}, {"id": 9, "type": 0}]})",
         1, 5, {{1, 0, 3, 0}, {1, 0, 4, 0}}, 4},
        {"FEF after profile 0 appends the lite PLPs",
         R"({"frequency_khz": 474000, "standard": "dvbt2", "fef": true,
             "plps": [{"id": 1, "type": 1}, {"id": 2, "type": 1}, {"id": 7, "type": 1, "profile": "lite"}]})",
         1, 7, {{1, 0, 1, 0}, {1, 0, 2, 0}, {1, 0, 7, 1}}, 7},
    };
    // Brought up once, in work mode 0. The DVB-T2 cases depend on the mode in their requests, not
    // on a new bring-up.
    ASSERT_EQ(AVL67X2TunerInit(0, 0), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Carriers(c.carrier);
        const AVL67X2_LockRequest_st scan = {474000, 0, 2, c.workMode, 1, 0};
        EXPECT_EQ(AVL67X2_ScanChannel_Tx(0, &scan), 0u);
        u32 count = 0;
        const TxChannelEntry *table = AVL67X2_ChannelTable(0, &count);
        // An ASSERT, because the loop below indexes both tables by this count. PLPs of type 0 get
        // no entry: in the missing-PLP case id 9 is left out, so the last entry, the one that gets
        // locked, is PLP 4.
        ASSERT_EQ(count, c.table.size());
        for (u32 i = 0; i < count; ++i) {
            EXPECT_EQ(table[i].u32FrequencyKHz, 474000u);
            EXPECT_EQ(table[i].u32BandWidthKHz, 8000u);
            EXPECT_EQ((std::array<u32, 4>{table[i].u32Standard, table[i].u8Layer, table[i].u8DataPLPID,
                                          table[i].u32ChannelProfile}),
                      c.table[i])
                << i;
        }
        // Hands the scan's table over to the framework's record, so it has to follow the scan. The
        // wanted PLP is then set in the record as well as in the lock request.
        AVL67X2_GetPLP_Params(0);
        EXPECT_EQ(p->u8PLPNum, c.table.size());
        p->u8PLPID = c.plp;
        const AVL67X2_LockRequest_st lock = {474000, 0, 2, c.workMode, 0, c.plp};
        EXPECT_EQ(AVL67X2_DVBTx_locksignal(0, &lock), 0u);
        EXPECT_EQ(AVL67X2_GetTrueLockChannelStatus(0), 1);
        EXPECT_EQ(AVL67X2TunerGetLockStatus(0), 1);
        EXPECT_EQ(Demod(0)->Peek(c.workMode == 0 ? 0x66A : 0x657), c.lockedPlpOrLayer);
    }
    ExpectGatesClosed();
}

TEST_F(Avl67x2AdapterTest, ScanWithoutSignalLeavesOnePlpZero)
{
    ASSERT_EQ(AVL67X2TunerInit(0, 1), 0);
    TMultiModeTunerParam *p = Tuner_tx_getMultiModeParams(0);
    // Leftovers of an earlier scan: the hand-over must clear the whole id array and not just lower
    // the count, or the 9 would survive at index 1.
    p->u8PLPNum = 3;
    p->u8PLPArray[1] = 9;
    const AVL67X2_LockRequest_st scan = {474000, 0, 2, 1, 1, 0};
    AVL67X2_ScanChannel_Tx(0, &scan);
    u32 count = 9;
    AVL67X2_ChannelTable(0, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(AVL67X2_GetTrueLockChannelStatus(0), 0);
    AVL67X2_GetPLP_Params(0);
    EXPECT_EQ(p->u8PLPNum, 1);
    EXPECT_EQ(std::count(std::begin(p->u8PLPArray), std::end(p->u8PLPArray), 0), 256);
    const AVL67X2_LockRequest_st lock = {474000, 0, 2, 1, 0, 0};
    // An empty table does not end the call early. It falls back to an auto lock on PLP 0, which
    // fails here because there is no carrier.
    EXPECT_EQ(AVL67X2_DVBTx_locksignal(0, &lock), 1u);
    EXPECT_EQ(Count("INFO", "TUNER", "no scan channel, fallback AutoLock PLP=0 mode=1"), 1);

    // Port 3 has a table even though it was not scanned; only a port out of range, like 4, gives a
    // null pointer.
    const TxChannelEntry *before = AVL67X2_ChannelTable(3, &count);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(AVL67X2_ScanChannel_Tx(4, &scan), 2u);
    EXPECT_EQ(AVL67X2_ChannelTable(4, &count), nullptr);
}

TEST_F(Avl67x2AdapterTest, ChannelTableStopsAt255Entries)
{
    std::string plps;
    // The ids wrap after 255, so the 300 PLPs repeat ids 0 to 43. The first 200 are base and the
    // other 100 lite; of those, 55 still fit and 45 are dropped, which makes entry 254 the lite
    // PLP with id 254.
    for (u32 i = 0; i < 300; ++i) {
        plps += (i == 0 ? "" : ",") + std::string(R"({"id": )") + std::to_string(i % 256) + R"(, "type": 1, "profile": ")" +
                (i < 200 ? "base" : "lite") + R"("})";
    }
    Carriers(R"({"frequency_khz": 474000, "standard": "dvbt2", "fef": true, "plps": [)" + plps + "]}");
    ASSERT_EQ(AVL67X2TunerInit(0, 1), 0);
    const AVL67X2_LockRequest_st scan = {474000, 0, 2, 1, 1, 0};
    EXPECT_EQ(AVL67X2_ScanChannel_Tx(0, &scan), 0u);
    u32 count = 0;
    const TxChannelEntry *table = AVL67X2_ChannelTable(0, &count);
    EXPECT_EQ(count, 255u);
    EXPECT_EQ(table[199].u32ChannelProfile, 0u);
    EXPECT_EQ(table[200].u32ChannelProfile, 1u);
    EXPECT_EQ(table[254].u8DataPLPID, 254);
    AVL67X2_GetPLP_Params(0);
    EXPECT_EQ(Tuner_tx_getMultiModeParams(0)->u8PLPNum, 255);
}

}  // namespace

namespace {

TEST_F(Avl67x2AdapterTest, AScanAloneIsNoTrueLock)
{
    Carriers(R"({"frequency_khz": 474000, "standard": "dvbt", "modulation": "qam64"})");
    ASSERT_EQ(AVL67X2TunerInit(0, 0), 0);
    const AVL67X2_LockRequest_st scan = {474000, 0, 2, 0, 1, 0};
    EXPECT_EQ(AVL67X2_ScanChannel_Tx(0, &scan), 0u);
    EXPECT_EQ(Demod(0)->Peek(0x4D2), 1) << "the receiver is locked by the scan";
    EXPECT_EQ(AVL67X2TunerGetLockStatus(0), 0);
    EXPECT_EQ(Count("DEBUG", "TUNER", "FEC locked but not true locked, report unlock"), 1);
    // The same channel with the scan mark at 0. Only this lock sets the true-lock mark that
    // AVL67X2TunerGetLockStatus wants besides the receiver's own lock.
    const AVL67X2_LockRequest_st lock = {474000, 0, 2, 0, 0, 0};
    EXPECT_EQ(AVL67X2_DVBTx_locksignal(0, &lock), 0u);
    EXPECT_EQ(AVL67X2TunerGetLockStatus(0), 1);
}

TEST_F(Avl67x2AdapterTest, PortsOnBothBusesFromSeveralThreadsNeverShareTheTunerAddress)
{
    std::string world = "[";
    for (int p = 0; p < 4; ++p) {
        world += std::string(p ? "," : "") + R"({"port": )" + std::to_string(p) +
                 R"(, "carriers": [{"frequency_khz": 474000, "standard": "dvbc", "modulation": "qam64", "snr_db": 30}]})";
    }
    ASSERT_EQ(SimRf_LoadText(world + "]"), 0u);
    for (u8 p = 0; p < 4; ++p) ASSERT_EQ(AVL67X2TunerInit(p, 4), 0);
    // Cleared after the bring-ups, so the counts cover only the traffic of the eight threads.
    SimI2c_ClearCounters();
    std::vector<std::thread> threads;
    std::atomic<u32> locked{0};
    for (u8 p = 0; p < 4; ++p) {
        // One thread locks and polls a port, one reads its figures and level.
        threads.emplace_back([p, &locked] {
            const AVL67X2_LockRequest_st r = {474000, 6875, 2, 4, 0, 0};
            if (AVL67X2TunerLockSignal(p, &r) == 0) ++locked;
            for (int i = 0; i < 10; ++i) AVL67X2TunerGetLockStatus(p);
        });
        threads.emplace_back([p] {
            for (int i = 0; i < 10; ++i) {
                s32 level = 0;
                u32 q = 0;
                AVL67X2TunerGetTunerRFRssi(p, 474000, 23, &level);
                AVL67X2TunerGetSignalQuality(p, &q);
            }
        });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(locked.load(), 4u);
    for (u32 bus = 0; bus <= 1; ++bus) {
        const SimI2cCounters_st c = SimI2c_Counters(bus);
        EXPECT_EQ(c.collisions, 0u) << bus;
        EXPECT_EQ(c.openGates, 0u) << bus;
        // Exactly 1: gates were opened during the run, so the check is not empty, and no two were
        // open on a bus at once.
        EXPECT_EQ(c.maxOpenGates, 1u) << bus;
    }
}

}  // namespace

namespace {

std::vector<u8> ReadImage(const char *name)
{
    // A file that cannot be opened gives an empty vector and no error, so the caller has to check
    // the size before using the bytes.
    std::ifstream in(fs::path(SOURCE_DIR) / "data/firmware" / name, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(Avl67x2AdapterTest, OnlyCheckedPatchImagesBootTheChip)
{
    AVL67X2_ChipData *chip = AVL67X2_GetChipData(0);
    std::vector<u8> image = ReadImage("AVL67X2_Patch_DVBCFw");
    ASSERT_GT(image.size(), 12u);
    std::vector<u8> spoilt = image;
    // Cutting off the last 4 bytes leaves a plausible start but a shortened image, which the check
    // must refuse with 2.
    spoilt.resize(spoilt.size() - 4);
    EXPECT_EQ(AVL67X2_DVBCSetFwData(spoilt.data(), static_cast<u32>(spoilt.size()), chip), 2);
    EXPECT_EQ(AVL67X2_DVBTxSetFwData(nullptr, 0, chip), 2);
    EXPECT_EQ(chip->fwSupplied, 0) << "nothing kept";
    EXPECT_EQ(AVL67X2_DVBCSetFwData(image.data(), static_cast<u32>(image.size()), chip), 0);
    EXPECT_EQ(chip->fwSupplied, 1);
    // The chip data keeps the caller's pointer and does not copy the bytes, so a supplied image
    // has to outlive every boot that uses it. Here that is the local vector, and the mark is
    // cleared again further down.
    EXPECT_EQ(chip->dvbcFw.data, image.data());

    const AVL67X2_InitFn before = chip->initialize;
    EXPECT_EQ(AVL67X2_SetInternalFunc(1, chip), 2) << "standard 1 is not this chip's";
    EXPECT_EQ(chip->initialize, before);

    chip->fwSupplied = 0;
    // Removes the installed copy under root_, not the source image. Work mode 3 needs exactly this
    // one, so the bring-up of port 2 must fail and leave standard 3 not running.
    fs::remove(root_ / "ombrix_app/app/firmware/AVL67X2_Patch_ISDBTFw");
    EXPECT_EQ(AVL67X2TunerInit(2, 3), -1);
    EXPECT_EQ(Count("ERROR", "TUNER", "[port:2] no checked patch image AVL67X2_Patch_ISDBTFw, the chip is not booted"), 1);
    EXPECT_NE(Demod(2)->Running(), 3u);
    ExpectGatesClosed();
}

}  // namespace

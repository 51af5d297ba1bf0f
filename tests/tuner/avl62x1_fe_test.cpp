// AVL62X1 front-end layer on the free-to-air card's chip models: bring-up
// from the patch file, lock with the tuner behind the shared gate, streams of
// a multi-stream carrier, LNB supply, tone and DiSEqC, and the status fields.
#include "drivers/avl62x1/avl62x1_ops.h"

#include "drivers/avl62x1/avl62x1.h"
#include "drivers/avl62x1/avl62x1_diseqc.h"
#include "drivers/avl62x1/avl62x1_ibsp.h"
#include "drivers/avl62x1/avl62x1_tuner.h"
#include "drivers/drivers_fixture.h"
#include "sim/i2c_avl62x1.h"
#include "sim/i2c_rda5815m.h"
#include "tuner/adapter_s2.h"
#include "tuner/adapter_tx.h"

#include <algorithm>
#include "tuner/tuner.h"

#include <filesystem>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

const TunerS2LnbOps_st NO_LNB = {
    [](u8, u8) -> u32 { return 0; },        [](u8, u8) -> u32 { return 0; },
    [](u8, u32) -> u32 { return 0; },       [](u8, u32) -> u32 { return 0; },
    [](u8, u32, u32) -> u32 { return 0; },  [](u8, const u8 *, u8) -> u32 { return 0; },
};

SimAvl62x1Carrier_st Carrier(u32 ifMHz, u32 ksps)
{
    SimAvl62x1Carrier_st c{};
    c.ifMHz = ifMHz;
    c.symbolRate = ksps;
    c.standard = 1;
    c.modulation = 3;
    c.codeRate = 6;
    c.snr = 1250;
    c.agc = 5000;
    c.packets = 1000000;
    c.packetErrors = 10;
    c.tone = -1;
    c.lockDelay = 3;
    return c;
}

class Avl62x1FeTest : public drivertest::DriverCard {
protected:
    Avl62x1FeTest() : DriverCard(2) {}

    void SetUp() override
    {
        DriverCard::SetUp();
        AVL62X1_ResetChipObjects();
        AVL62X1_ResetTunerObjects();
        AVL_FE_ResetState();
        Tuner_s2_ResetState();
        static constexpr TunerParamOps_st PARAMS{Tuner_s2GetParameter, Tuner_tx_getParams,
                                                 Tuner_tx_getMultiModeParams};
        Fe_SetParamOps(&PARAMS);
        Tuner_s2_SetLnbOps(&NO_LNB);
        AVL_IBSP_SetDelayHook([](u32) {});
        SimI2cAvl62x1_AttachCard(false, 4);
        const std::filesystem::path patch = Path_Resolve(AVL62X1_PATCH_FILE);
        std::filesystem::create_directories(patch.parent_path());
        std::filesystem::copy_file(std::string(FIXTURES_DIR) + "/avl62x1_patch_ok.bin", patch,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void TearDown() override
    {
        AVL_IBSP_SetDelayHook(nullptr);
        Tuner_s2_SetLnbOps(nullptr);
        Fe_SetParamOps(nullptr);
        Tuner_s2_ResetState();
        AVL62X1_ResetChipObjects();
        AVL_FE_ResetState();
        DriverCard::TearDown();
    }

    static std::shared_ptr<SimI2cAvl62x1> Chip(u8 port) { return SimI2cAvl62x1_Model(port, false); }

    static void Set(u8 port, void (*change)(S2TunerParam &))
    {
        S2TunerParam p{};
        ASSERT_EQ(Tuner_s2GetParameter(port, &p), 0u);
        change(p);
        ASSERT_EQ(Tuner_s2SetParameter(port, &p), 0u);
    }

    static void Up(u8 port) { ASSERT_EQ(AVL_FE_Init(port), 0u) << static_cast<int>(port); }
};

TEST_F(Avl62x1FeTest, BringUpLoadsThePatchFileAndInitialisesDiseqcAndTuner)
{
    for (u8 port = 0; port < 4; ++port) {
        Up(port);
        auto chip = Chip(port);
        EXPECT_TRUE(chip->Running());
        EXPECT_FALSE(chip->GateOpen());
        EXPECT_EQ(chip->tuner->initialisations, 1u);
        EXPECT_EQ(AVL62X1_ChipObject(port)->uiDiseqcState, AVL62X1_DOS_INIT);
        EXPECT_EQ(chip->Word32(0x16C004), 44u);
    }
    EXPECT_EQ(SimI2cAvl62x1_TunerBus(0, false)->collisions, 0u);

    // No patch file: the bring-up fails and names the file.
    std::filesystem::remove(Path_Resolve(AVL62X1_PATCH_FILE));
    const std::string out = devtest::StdoutOf([] { EXPECT_EQ(AVL_FE_Init(1), 1u); });
    EXPECT_NE(out.find("AVL62X1_Initialize port1 failed !\n"), std::string::npos);
    EXPECT_EQ(Count("ERROR", "TUNER", "firmware patch"), 1);
    EXPECT_EQ(Count("ERROR", "TUNER", "avl62x1_patch.bin cannot be read"), 1);

    EXPECT_EQ(AVL_FE_Init(8), 1u);
    EXPECT_EQ(AVL_FE_LockChannel(8, 3840000, 27500, 5150), 1u);
    EXPECT_EQ(AVL_FE_LNBControl(8, 1), 1u);
    EXPECT_EQ(AVL_FE_FreControl(8, 1), 1u);
    EXPECT_EQ(AVL_FE_DiseqcControl(8, 1, 0), 1u);
    EXPECT_EQ(Manually_Define_DiseqcControl(8, Bytes(6).data(), 6), 1u);
    EXPECT_EQ(AVL_FE_SetCarrierSearchRange(8), 1u);
    TunerStatus s{};
    EXPECT_EQ(AVLX1_GetSignalStatus(8, &s), 1);
}

TEST_F(Avl62x1FeTest, LockProgramsTunerAndChipFromTheAdaptersUnits)
{
    Up(2);
    auto chip = Chip(2);
    chip->carriers = {Carrier(1310, 27500)};
    ASSERT_EQ(AVL_FE_LockChannel(2, 3840000, 27500, 5150), 0u);
    EXPECT_EQ(chip->tuner->TunedMHz(), 1310u);
    EXPECT_EQ(chip->tuner->regs[0x0B], 0x5B) << "27,500 kS/s: a 27 MHz filter";
    EXPECT_EQ(AVL62X1_TunerObject(2)->uiRFFrequencyHz, 1310000000u);
    EXPECT_EQ(AVL62X1_TunerObject(2)->uiLPFHz, 27500000u);
    EXPECT_EQ(chip->Word32(0x804), 27500000u);
    EXPECT_EQ(chip->Word32(0x878), 10000000u) << "search range 5 x 2 MHz";
    EXPECT_EQ(chip->Word32(0x85C), 0x800000u) << "PLS detected automatically";
    EXPECT_EQ(chip->Byte(0xA00604), 1) << "T2-MI raw output";
    EXPECT_EQ(AVLX1TunerGetTunerStatus(2), 1);
    EXPECT_FALSE(chip->GateOpen());

    // The other side of the oscillator, and a carrier that is not there.
    chip->carriers = {Carrier(1997, 30000)};
    ASSERT_EQ(AVL_FE_LockChannel(2, 11747000, 30000, 9750), 0u);
    EXPECT_EQ(chip->tuner->TunedMHz(), 1997u);
    const std::string out = devtest::StdoutOf([] { EXPECT_EQ(AVL_FE_LockChannel(2, 11000000, 30000, 9750), 1u); });
    EXPECT_NE(out.find("Lock channel[2] timed out\n"), std::string::npos);
    EXPECT_EQ(AVLX1TunerGetTunerStatus(2), 0);

    // A carrier behind a supply the port does not give never locks.
    chip->carriers = {Carrier(1310, 27500)};
    chip->carriers[0].supply = 2;
    EXPECT_EQ(AVL_FE_LockChannel(2, 3840000, 27500, 5150), 1u);
    ASSERT_EQ(AVL_FE_LNBControl(2, 2), 0u);
    EXPECT_EQ(AVL_FE_LockChannel(2, 3840000, 27500, 5150), 0u);

    // A tuner that does not answer stops the lock before the chip is started.
    const u32 before = chip->acquisitions;
    SimI2c_SetFault(1, 0x0C, SIM_I2C_FAULT_NACK);
    const std::string t = devtest::StdoutOf([] { EXPECT_EQ(AVL_FE_LockChannel(2, 3840000, 27500, 5150), 1u); });
    EXPECT_NE(t.find("Tuner lock failed !"), std::string::npos);
    EXPECT_EQ(chip->acquisitions, before);
}

TEST_F(Avl62x1FeTest, AMultiStreamCarrierLocksOnTheConfiguredIsiAndStaysSwitched)
{
    Up(0);
    auto chip = Chip(0);
    chip->carriers = {Carrier(1310, 27500)};
    chip->carriers[0].isis = {3, 5, 7};
    Set(0, [](S2TunerParam &p) { p.u8ISI = 5; });
    ASSERT_EQ(AVL_FE_LockChannel(0, 3840000, 27500, 5150), 0u);
    EXPECT_EQ(AVL_FE_IsiLock(0), 1);
    EXPECT_EQ(chip->Byte(0xA0060A), 5);
    const u32 switches = chip->streamSwitches;
    TunerStatus s{};
    ASSERT_EQ(AVLX1_GetSignalStatus(0, &s), 0);
    ASSERT_EQ(AVLX1_GetSignalStatus(0, &s), 0);
    EXPECT_EQ(chip->streamSwitches, switches) << "a selected, locked stream is not switched again";
    EXPECT_EQ(s.u8MisFlag, 1);
    EXPECT_EQ(s.u8ISI, 5);
    EXPECT_EQ(s.u8ISILockStatus, 1);
    EXPECT_EQ(s.u32StreamStatus, 0u) << "multiple streams";

    // The configured stream changes: the next poll switches.
    Set(0, [](S2TunerParam &p) { p.u8ISI = 7; });
    ASSERT_EQ(AVLX1_GetSignalStatus(0, &s), 0);
    EXPECT_EQ(chip->streamSwitches, switches + 1);
    EXPECT_EQ(chip->Byte(0xA0060A), 7);

    // No stream with the ISI: the lock still reports 0, the stream is not locked.
    Set(0, [](S2TunerParam &p) { p.u8ISI = 9; });
    ASSERT_EQ(AVL_FE_LockChannel(0, 3840000, 27500, 5150), 0u);
    EXPECT_EQ(AVL_FE_IsiLock(0), 0);
}

TEST_F(Avl62x1FeTest, StatusFieldsAndTheLinkMargin)
{
    struct Case {
        const char *what;
        u32 standard;
        u32 modulation;
        u32 codeRate;
        s16 snr;
        u32 quality;
        u32 margin;
    } cases[] = {
        {"8PSK 3/4", 1, 3, 6, 1250, 125, 4},
        // 12.99 dB counts as 12 whole dB: 12 - 6.7 = 5.3 and 12 - 10.45 = 1.55.
        {"8PSK 2/3, a fraction", 1, 3, 5, 1299, 129, 5},
        {"16APSK 3/4, a fraction", 1, 4, 6, 1299, 129, 1},
        {"QPSK 9/10 below threshold: no margin", 1, 2, 10, 500, 50, 0},
        // Both sides of 8PSK 3/4's 8.0 dB: 9 dB leaves 1, 8 dB none, and 7 dB
        // is below it: no margin, not the magnitude 1.
        {"8PSK 3/4, 1 dB above", 1, 3, 6, 900, 90, 1},
        {"8PSK 3/4, at the threshold", 1, 3, 6, 800, 80, 0},
        {"8PSK 3/4, 1 dB below", 1, 3, 6, 700, 70, 0},
        {"SNR above the scale", 1, 2, 3, 2800, 340, 33},
        {"DVB-S 1/2", 0, 2, 0, 800, 80, 5},
        {"no SNR", 1, 3, 6, -20, 50, 0},
    };
    Up(1);
    auto chip = Chip(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        chip->carriers = {Carrier(1310, 27500)};
        chip->carriers[0].standard = c.standard;
        chip->carriers[0].modulation = c.modulation;
        chip->carriers[0].codeRate = c.codeRate;
        chip->carriers[0].snr = c.snr;
        ASSERT_EQ(AVL_FE_LockChannel(1, 3840000, 27500, 5150), 0u);
        TunerStatus s{};
        AVLX1_GetSignalStatus(1, &s);
        EXPECT_EQ(s.u32SignalQuality, c.quality);
        EXPECT_FLOAT_EQ(s.fSNR, c.snr / 100.0F);
        EXPECT_EQ(s.u32Link_Margin, c.margin);
        EXPECT_EQ(s.u32SignalType, c.standard);
        EXPECT_EQ(s.u8FECCodeRate, c.codeRate);
        EXPECT_EQ(s.s32RFLevel, -5) << "AGC 5,000: strength 103";
        EXPECT_FLOAT_EQ(s.fPER, 1e-5F);
        EXPECT_EQ(s.u32StreamStatus, 1u);
    }

    // An invalid modulation shows this port's last valid one, not another port's.
    TunerStatus s{};
    chip->memory[0x44A] = 9;
    AVLX1_GetSignalStatus(1, &s);
    EXPECT_EQ(s.u32Modulation, 3u);
    Up(3);
    auto other = Chip(3);
    other->carriers = {Carrier(1310, 27500)};
    other->carriers[0].modulation = 0;
    ASSERT_EQ(AVL_FE_LockChannel(3, 3840000, 27500, 5150), 0u);
    AVLX1_GetSignalStatus(3, &s);
    EXPECT_EQ(s.u32Modulation, 0u);

    float db = 0;
    EXPECT_TRUE(AVL_FE_RequiredCN(1, 4, 6, &db));
    EXPECT_FLOAT_EQ(db, 10.45F);
    EXPECT_FALSE(AVL_FE_RequiredCN(1, 3, 7, &db)) << "8PSK has no 4/5 row";
    EXPECT_FALSE(AVL_FE_RequiredCN(2, 2, 3, &db));
}

// Every row of the five link-margin lists, and the code rates each list
// lacks.
TEST(Avl62x1Margins, EveryRowOfTheFiveLists)
{
    struct List {
        u32 standard, modulation;
        std::vector<std::pair<u32, float>> rows;
    };
    const List lists[] = {
        {0, 2, {{0, 2.1F}, {1, 3.9F}, {2, 4.9F}, {3, 6.0F}, {4, 6.7F}}},
        {1, 2, {{3, 1.0F}, {4, 2.3F}, {5, 3.1F}, {6, 4.1F}, {7, 4.7F}, {8, 5.2F}, {9, 6.3F}, {10, 6.5F}}},
        {1, 3, {{4, 5.7F}, {5, 6.7F}, {6, 8.0F}, {8, 9.5F}, {9, 10.9F}, {10, 11.2F}}},
        {1, 4, {{5, 9.2F}, {6, 10.45F}, {7, 11.3F}, {8, 11.8F}, {9, 13.2F}, {10, 13.35F}}},
        {1, 5, {{6, 13.1F}, {7, 14.0F}, {8, 14.5F}, {9, 16.1F}, {10, 16.3F}}},
    };
    for (const List &l : lists) {
        for (u32 code = 0; code <= 40; ++code) {
            SCOPED_TRACE(testing::Message() << "standard " << l.standard << " modulation " << l.modulation << " code "
                                            << code);
            const auto row = std::find_if(l.rows.begin(), l.rows.end(), [&](const auto &r) { return r.first == code; });
            float db = -1;
            ASSERT_EQ(AVL_FE_RequiredCN(l.standard, l.modulation, code, &db), row != l.rows.end());
            if (row != l.rows.end()) {
                EXPECT_FLOAT_EQ(db, row->second);
            }
        }
    }
    // DVB-S takes its one list whatever the modulation; DVB-S2 outside 2..5 has none.
    float db = -1;
    EXPECT_TRUE(AVL_FE_RequiredCN(0, 7, 3, &db));
    EXPECT_FLOAT_EQ(db, 6.0F);
    for (const u32 modulation : {0u, 1u, 6u, 7u, 8u}) EXPECT_FALSE(AVL_FE_RequiredCN(1, modulation, 6, &db)) << modulation;
}

// A chip that stops answering gives no level, not the -108 dBm of a
// strength of 0.
TEST_F(Avl62x1FeTest, AChipThatStopsAnsweringGivesNoLevel)
{
    Up(1);
    auto chip = Chip(1);
    chip->carriers = {Carrier(1310, 27500)};
    ASSERT_EQ(AVL_FE_LockChannel(1, 3840000, 27500, 5150), 0u);
    TunerStatus s{};
    ASSERT_EQ(AVLX1_GetSignalStatus(1, &s), 0);
    EXPECT_EQ(s.s32RFLevel, -5);
    u32 bus = 0;
    u8 address = 0;
    SimI2cAvl62x1_Place(1, false, &bus, &address);
    SimI2c_SetFault(bus, address, SIM_I2C_FAULT_NACK);
    EXPECT_NE(AVLX1_GetSignalStatus(1, &s), 0);
    EXPECT_EQ(s.s32RFLevel, TUNER_RF_LEVEL_NONE);
    SimI2c_SetFault(bus, address, SIM_I2C_FAULT_NONE);
    ASSERT_EQ(AVLX1_GetSignalStatus(1, &s), 0);
    EXPECT_EQ(s.s32RFLevel, -5);
}

TEST_F(Avl62x1FeTest, LnbSupplyToneAndDiseqc)
{
    Up(0);
    auto chip = Chip(0);
    const struct {
        u32 code;
        u32 gpio3;
        u32 gpio4;
    } supplies[] = {{0, 0, 0}, {1, 1, 2}, {2, 1, 0}, {3, 0, 0}};
    for (const auto &c : supplies) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(AVL_FE_LNBControl(0, c.code), 0u);
        EXPECT_EQ(chip->Word32(0x12000C), c.gpio3);
        EXPECT_EQ(chip->Word32(0x120008), c.gpio4);
    }
    ASSERT_EQ(AVL_FE_FreControl(0, 1), 0u);
    EXPECT_TRUE(chip->ToneOn());
    EXPECT_EQ(AVL_FE_FreControl(0, 2), 0u);
    EXPECT_TRUE(chip->ToneOn()) << "another flag changes nothing";
    ASSERT_EQ(AVL_FE_FreControl(0, 0), 0u);
    EXPECT_FALSE(chip->ToneOn());

    struct Diseqc {
        const char *what;
        u32 version;
        u32 port;
        u32 supply;
        u32 tone;
        u32 rc;
        std::vector<Bytes> messages;
    } cases[] = {
        {"committed, port 3, tone on", 2, 3, 2, 1, 0, {{0xE0, 0x10, 0x38, 0xFD}}},
        {"committed, port 0, code 1", 2, 0, 1, 0, 0, {{0xE0, 0x10, 0x38, 0xF2}}},
        {"unpowered: nothing committed", 2, 1, 0, 0, 0, {}},
        {"uncommitted, port 5", 3, 5, 2, 0, 0, {{0xE0, 0x10, 0x39, 0xF5}}},
        {"committed beyond 4 ports", 2, 4, 2, 0, 1, {}},
        {"both, port 1", 1, 1, 2, 0, 0, {{0xE0, 0x10, 0x38, 0xF4}, {0xE0, 0x10, 0x39, 0xF1}}},
        // Ports 4 to 15 of version 1: the committed byte wraps in 8 bits and
        // goes out unless it is 0. Code 2: 4 x port + tone - 16; code 1: - 14.
        {"both, port 4, code 2: wraps to 0, only the uncommitted", 1, 4, 2, 0, 0, {{0xE0, 0x10, 0x39, 0xF4}}},
        {"both, port 4, code 1: 16 - 14 = 2", 1, 4, 1, 0, 0, {{0xE0, 0x10, 0x38, 0x02}, {0xE0, 0x10, 0x39, 0xF4}}},
        {"both, port 5, code 2: 20 - 16 = 4", 1, 5, 2, 0, 0, {{0xE0, 0x10, 0x38, 0x04}, {0xE0, 0x10, 0x39, 0xF5}}},
        {"both, port 15, code 1, tone: 61 - 14 = 47", 1, 15, 1, 1, 0,
         {{0xE0, 0x10, 0x38, 0x2F}, {0xE0, 0x10, 0x39, 0xFF}}},
        {"both, port 3, the last unwrapped: 12 - 16 = 0xFC", 1, 3, 2, 0, 0,
         {{0xE0, 0x10, 0x38, 0xFC}, {0xE0, 0x10, 0x39, 0xF3}}},
        {"port 16", 3, 16, 2, 0, 1, {}},
    };
    for (const Diseqc &c : cases) {
        SCOPED_TRACE(c.what);
        static u32 s_supply;
        static u32 s_tone;
        s_supply = c.supply;
        s_tone = c.tone;
        Set(0, [](S2TunerParam &p) {
            p.u32LNBVoltage = s_supply;
            p.u32LNB22k = s_tone;
        });
        chip->diseqcMessages.clear();
        EXPECT_EQ(AVL_FE_DiseqcControl(0, c.version, c.port), c.rc);
        EXPECT_EQ(chip->diseqcMessages, c.messages);
        if (c.rc == 0) {
            EXPECT_EQ(chip->ToneOn(), c.tone == 1) << "the tone is restored when configured on";
        }
    }
    EXPECT_EQ(AVL_FE_DiseqcControl(0, 0, 0), 0u);

    const Bytes user = {0xE0, 0x10, 0x38, 0xF0, 0x11, 0x22, 0x33};
    chip->diseqcMessages.clear();
    EXPECT_EQ(Manually_Define_DiseqcControl(0, user.data(), 7), 4u) << "the record holds six bytes";
    EXPECT_TRUE(chip->diseqcMessages.empty());
    ASSERT_EQ(Manually_Define_DiseqcControl(0, user.data(), 4), 0u);
    EXPECT_EQ(chip->diseqcMessages, (std::vector<Bytes>{Bytes(user.begin(), user.begin() + 4)}));

    // A block that was never set up sends nothing.
    AVL62X1_ChipObject(0)->uiDiseqcState = AVL62X1_DOS_UNINIT;
    chip->diseqcMessages.clear();
    EXPECT_NE(AVL_FE_DiseqcControl(0, 3, 2), 0u);
    EXPECT_TRUE(chip->diseqcMessages.empty());
}

TEST_F(Avl62x1FeTest, TwoPortsOfOneBusNeverOpenTheirGatesTogether)
{
    Up(0);
    Up(1);
    Chip(0)->carriers = {Carrier(1310, 27500)};
    Chip(1)->carriers = {Carrier(1310, 27500)};
    auto tune = [](u8 port) {
        for (int i = 0; i < 20; ++i) {
            AVL_FE_LockChannel(port, 3840000, 27500, 5150);
        }
    };
    std::thread a(tune, 0);
    std::thread b(tune, 1);
    a.join();
    b.join();
    EXPECT_EQ(SimI2cAvl62x1_TunerBus(0, false)->collisions, 0u);
    EXPECT_EQ(AVLX1TunerGetTunerStatus(0), 1);
    EXPECT_EQ(AVLX1TunerGetTunerStatus(1), 1);
}

}  // namespace

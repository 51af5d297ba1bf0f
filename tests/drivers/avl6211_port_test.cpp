// AVL6211 port wrapper: the calibration tables, bring-up from the firmware
// file, a lock through the repeater to the tuner model with the reported
// figures, and the I2C fault flag of the lock-status reads.
#include "tests/drivers/avl6211_fixture.h"
#include "core/timer.h"

#include "core/timer.h"
#include "drivers/lnbh24/lnbh24.h"
#include "sim/i2c_rda5815m.h"
#include "tuner/tuner.h"

#include <functional>
#include <vector>

namespace {

using avl6211test::Avl6211Card;
using avl6211test::Fixture;

TEST(Avl6211Calibration, SnrCorrectionLevelAndMargins)
{
    struct Snr {
        u32 reading;
        u32 quality;  // 0.1 dB
    };
    for (const Snr &s : std::vector<Snr>{{1000, 100}, {2000, 214}, {2700, 520}, {0, 0}, {500, 43}, {2520, 306}}) {
        SCOPED_TRACE(s.reading);
        EXPECT_EQ(Avl6211_CorrectSNR(s.reading) / 10, s.quality);
    }
    struct Level {
        u16 reading;
        bool found;
        s32 dbm;
        bool weak;
    };
    for (const Level &l : std::vector<Level>{{4000, true, -94, true},
                                             {4525, true, -92, false},
                                             {5000, true, -91, false},
                                             {53799, true, -1, false},
                                             {53800, false, 0, false}}) {
        SCOPED_TRACE(l.reading);
        s32 dbm = 0;
        bool weak = false;
        EXPECT_EQ(Avl6211_LevelOfReading(l.reading, &dbm, &weak), l.found);
        if (l.found) {
            EXPECT_EQ(dbm, l.dbm);
            EXPECT_EQ(weak, l.weak);
        }
    }
    EXPECT_EQ(Avl6211_LinkMargin(100, 1.2F), 8u);
    EXPECT_EQ(Avl6211_LinkMargin(100, 7.9F), 2u);
    // Below the required C/N: no margin, not its magnitude.
    EXPECT_EQ(Avl6211_LinkMargin(50, 7.9F), 0u);
    struct If {
        u32 kHz;
        u32 lo;
        u32 mhz;
    };
    for (const If &f : std::vector<If>{{3840000, 5150, 1310}, {11750000, 10600, 1150}, {3840500, 5150, 1309}}) {
        EXPECT_EQ(Avl6211_IntermediateMHz(f.kHz, f.lo), f.mhz);
    }
    struct Wait {
        u32 rate;
        u32 ms;
    };
    for (const Wait &w : std::vector<Wait>{{900, 10000}, {4999, 10000}, {5000, 1200}, {9999, 1200}, {10000, 500}}) {
        EXPECT_EQ(Avl6211_LockWaitMs(w.rate), w.ms) << w.rate;
    }
    u32 digit = 0;
    u32 exponent = 0;
    AVLTunerSplitErrorRate(3000, &digit, &exponent);
    EXPECT_EQ(digit, 3u);
    EXPECT_EQ(exponent, 6u);
    AVLTunerSplitErrorRate(0, &digit, &exponent);
    EXPECT_EQ(digit, 1u);
    EXPECT_EQ(exponent, 9u);
}

// Every row of the SNR correction at both of its edges, and every point of
// the RF level table with the step after it, from the tables written out by hand.
TEST(Avl6211Calibration, EveryRowOfTheSnrCorrectionAndEveryLevelPoint)
{
    using F = std::function<u32(u32)>;
    auto plus = [](s32 d) -> F { return [d](u32 r) { return static_cast<u32>(static_cast<s32>(r) + d); }; };
    const std::vector<std::pair<u32, F>> rows = {
        {469, plus(0)},    {569, plus(-70)},  {609, plus(-50)},  {639, plus(-40)},  {769, plus(-20)},
        {1249, plus(0)},   {1399, plus(20)},  {1499, plus(30)},  {1599, plus(40)},  {1699, plus(50)},
        {1799, plus(60)},  {1879, plus(70)},  {1949, plus(80)},  {1999, plus(120)}, {2099, plus(140)},
        {2149, plus(170)}, {2219, plus(205)}, {2279, plus(245)}, {2319, plus(290)}, {2379, plus(340)},
        {2419, plus(395)}, {2459, plus(455)}, {2499, plus(515)},
        {2530, [](u32 r) { return (r * 100 - 250000) / 30 + 3000; }},
        {2540, [](u32 r) { return (r * 100 - 253000) / 10 + 3100; }},
        {2560, [](u32 r) { return (r * 100 - 254000) / 20 + 3200; }},
        {2590, [](u32 r) { return (r * 700 - 1792000) / 30 + 3300; }},
        {2610, [](u32 r) { return (r * 500 - 1295000) / 20 + 4000; }},
        {2630, [](u32 r) { return (r * 500 - 1305000) / 20 + 4500; }},
    };
    u32 low = 0;
    for (const auto &[bound, f] : rows) {
        for (const u32 r : {low, bound}) EXPECT_EQ(Avl6211_CorrectSNR(r), f(r)) << "reading " << r;
        low = bound + 1;
    }
    for (const u32 r : {2631u, 5000u, 10000u}) EXPECT_EQ(Avl6211_CorrectSNR(r), 5200u) << r;

    const std::vector<std::pair<u16, s32>> points = {
        {4525, -92},  {5217, -90},  {6147, -88},  {7194, -86},  {8377, -84},  {9824, -82},  {10893, -80},
        {12273, -78}, {13567, -76}, {14759, -74}, {15898, -72}, {17010, -70}, {18068, -68}, {18973, -66},
        {19863, -64}, {21583, -62}, {22930, -60}, {24185, -58}, {25256, -56}, {26087, -54}, {26966, -52},
        {27932, -50}, {28936, -48}, {29922, -46}, {31028, -44}, {32234, -42}, {33282, -40}, {34503, -38},
        {35715, -36}, {37717, -34}, {39126, -32}, {40157, -30}, {41059, -28}, {41720, -26}, {42756, -24},
        {43020, -22}, {43696, -20}, {44293, -18}, {45051, -16}, {46077, -14}, {47504, -12}, {48922, -10},
        {50182, -8},  {51380, -6},  {52613, -4},  {53438, -2},  {53799, -1},
    };
    for (size_t i = 0; i < points.size(); ++i) {
        const auto [reading, dbm] = points[i];
        s32 got = 0;
        bool weak = true;
        ASSERT_TRUE(Avl6211_LevelOfReading(reading, &got, &weak)) << reading;
        EXPECT_EQ(got, dbm) << reading;
        EXPECT_FALSE(weak);
        if (i == 0) continue;
        // One above the previous point: its level, plus the integer share of the step.
        const auto [r0, d0] = points[i - 1];
        const u16 next = static_cast<u16>(r0 + 1);
        ASSERT_TRUE(Avl6211_LevelOfReading(next, &got, &weak)) << next;
        EXPECT_EQ(got, d0 + (next - r0) * (dbm - d0) / (reading - r0)) << next;
    }
}

class Avl6211PortFta : public Avl6211Card {
protected:
    Avl6211PortFta() : Avl6211Card(2) {}
    // The image at the card's firmware path under the root folder.
    void Install(const std::string &name)
    {
        const std::filesystem::path to = root_ / std::string(AVL6211_FIRMWARE_FILE).substr(1);
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(Fixture(name), to, std::filesystem::copy_options::overwrite_existing);
        AVL6211_SetFirmwareFile(nullptr);
    }
    void SetUp() override
    {
        Avl6211Card::SetUp();
        Install("avl6211_fw_ok.bin");
    }
};

TEST_F(Avl6211PortFta, APortBootsLocksThroughTheRepeaterAndReportsItsFigures)
{
    auto model = Model(1);
    ASSERT_TRUE(model);
    // A DVB-S2 QPSK 1/2 carrier that needs the lower supply voltage of the
    // port pair's LNB controller (on port 0).
    model->carriers.push_back({1308800, 27500, 9, 0, 1, 0, -50, 1000, 1000000, 3, 2, -1, 3});
    ASSERT_EQ(AVLTunerInit(1), 0);
    EXPECT_TRUE(model->Running());
    EXPECT_EQ(model->repeaterInits, 1u);
    EXPECT_EQ(model->Peek32(0x700004), 44u);  // DiSEqC tone 22 kHz x 2
    const AVL6211_LockRequest_st request = {3840000, 27500, 5150};
    // The supply is off: no lock.
    model->ops.clear();
    LNBH24_SetPolarization(0, 2);
    model->carriers[0].lockDelay = 0;
    // Lock-wait polls at 27.5 MS/s: 0.5 s.
    EXPECT_EQ(AVLTunerLockSignal(1, &request), 1);
    EXPECT_EQ(model->tuner->TunedMHz(), 1310u);
    EXPECT_EQ(model->ops, (std::vector<u8>{AVL_OP_HALT, AVL_OP_ACQUIRE}));
    // Supply code 2 (LNBH24 code 0): it locks, 12 x 100 kHz below the request.
    ASSERT_EQ(LNBH24_SetPolarization(0, 0), 0u);
    model->carriers[0].lockDelay = 3;
    EXPECT_EQ(AVLTunerLockSignal(1, &request), 0);
    EXPECT_EQ(static_cast<s16>(model->Peek16(0x07D2)), -12);
    EXPECT_EQ(AVLTunerGetLockFrequency(1), 3838800);
    EXPECT_EQ(AVLTunerGetTunerStatus(1), 1);

    TunerStatus status{};
    EXPECT_EQ(Avl6211_GetSignalStatus(1, &status), 0);
    EXPECT_EQ(status.s32RFLevel, -50);
    EXPECT_EQ(status.u32SignalQuality, 100u);
    EXPECT_EQ(status.u8FECCodeRate, 3);  // DVB-S2 key 3 = 1/2
    EXPECT_EQ(status.u32SignalType, 1u);
    EXPECT_EQ(status.u32Modulation, 2u);  // QPSK + 2
    EXPECT_EQ(status.u32Link_Margin, 8u);  // |10 - 1.2|
    EXPECT_FLOAT_EQ(status.fPER, 3e-6F);
    u32 index = 0;
    EXPECT_EQ(AVLTunerGetFECCodeRate(1, &index), 0);
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(AVL6211_GetDemodState(1), 2u);

    // DVB-S 7/8 (code 5) reports byte 4 and the 7.9 dB row; 16APSK keeps 5.
    struct Row {
        u32 code;
        u32 modulation;
        u8 byte;
        u32 standard;
        u32 margin;
    };
    for (const Row &r : std::vector<Row>{{5, 0, 4, 0, 2}, {12, 2, 6, 1, 5}, {8, 1, 2, 1, 5}}) {
        SCOPED_TRACE(r.code);
        model->Poke32(0x0698, r.code);
        model->Poke32(0x069C, r.modulation);
        TunerStatus s{};
        Avl6211_GetSignalStatus(1, &s);
        EXPECT_EQ(s.u8FECCodeRate, r.byte);
        EXPECT_EQ(s.u32SignalType, r.standard);
        EXPECT_EQ(s.u32Link_Margin, r.margin);
    }

    // Every row of the three margin lists, at 10 dB and at 21.4 dB: the whole
    // dB of the quality less the row's required C/N (none below it).
    struct Need {
        u32 code;  // as the chip reports it
        u32 modulation;
        float cn;
    };
    const std::vector<Need> needs = {
        {0, 0, 3.4F},  {1, 0, 5.2F},  {2, 0, 6.2F},  {3, 0, 7.2F},  {4, 0, 7.9F},  {5, 0, 7.9F},
        {9, 0, 1.2F},  {10, 0, 2.5F}, {11, 0, 3.3F}, {12, 0, 4.2F}, {13, 0, 4.8F}, {14, 0, 5.3F},
        {15, 0, 6.3F}, {16, 0, 6.6F}, {10, 1, 5.8F}, {11, 1, 6.8F}, {12, 1, 8.2F}, {14, 1, 9.6F},
        {15, 1, 10.9F}, {16, 1, 11.2F},
    };
    for (const auto &[snr, wholeDb] : {std::pair<u32, s32>{1000, 10}, {2000, 21}}) {
        model->Poke32(0x06D0, snr);
        for (const Need &n : needs) {
            SCOPED_TRACE(testing::Message() << "code " << n.code << " modulation " << n.modulation << " SNR " << snr);
            model->Poke32(0x0698, n.code);
            model->Poke32(0x069C, n.modulation);
            TunerStatus s{};
            Avl6211_GetSignalStatus(1, &s);
            const float margin = static_cast<float>(wholeDb) - n.cn;
            EXPECT_EQ(s.u32Link_Margin, margin > 0 ? static_cast<u32>(margin) : 0u);
        }
        // Codes without a row in their list keep the default 5.
        for (const auto &[code, modulation] : {std::pair<u32, u32>{6, 0}, {7, 0}, {8, 0}, {9, 1}, {13, 1}}) {
            model->Poke32(0x0698, code);
            model->Poke32(0x069C, modulation);
            TunerStatus s{};
            Avl6211_GetSignalStatus(1, &s);
            EXPECT_EQ(s.u32Link_Margin, 5u) << code << "/" << modulation;
        }
    }
}

TEST_F(Avl6211PortFta, AMissingFirmwareFileFailsTheBringUp)
{
    AVL6211_SetFirmwareFile("/ombrix_app/app/no_such_firmware.bin");
    const std::string out = devtest::StdoutOf([] { EXPECT_EQ(AVLTunerInit(0), -1); });
    EXPECT_NE(out.find("\r\n IBase Initialization failed! Err = 1 \r\n"), std::string::npos) << out;
    EXPECT_EQ(Count("ERROR", "TUNER", "no_such_firmware.bin"), 1);
    EXPECT_FALSE(Model(0)->Running());
    // An image the chip does not run fails at the boot check.
    Install("avl6211_fw_unsigned.bin");
    const std::string boot = devtest::StdoutOf([] { EXPECT_EQ(AVLTunerInit(0), -1); });
    EXPECT_NE(boot.find("\r\n Booted failed! Err = 1 \r\n"), std::string::npos) << boot;
}

TEST_F(Avl6211PortFta, EveryMissedLockReadIsFollowedBy20Ms)
{
    auto model = Model(2);
    struct Case {
        u16 lock;
        u8 status;
        u64 waitedUs;
    };
    // Unlocked: three reads, each followed by 20 ms; locked: one read, no wait.
    for (const Case c : {Case{0, 0, 60000}, Case{1, 1, 0}}) {
        model->Poke16(0x07F4, c.lock);
        Timer_SetTestClock(true);
        EXPECT_EQ(AVLTunerGetTunerStatus(2), c.status);
        const u64 waited = Timer_TestClockUs();
        Timer_SetTestClock(false);
        EXPECT_EQ(waited, c.waitedUs) << c.lock;
    }
}

TEST_F(Avl6211PortFta, FiveFailedLockReadsRaiseTheI2CFaultAndOneGoodReadClearsIt)
{
    auto model = Model(2);
    model->Poke16(0x07F4, 0);
    SimI2c_SetFault(1, 0x0C, SIM_I2C_FAULT_NACK);
    EXPECT_EQ(AVLTunerGetTunerStatus(2), 0);  // three failed reads
    EXPECT_EQ(AVLTunerGetI2CStatus(2), 0);
    EXPECT_EQ(AVLTunerGetTunerStatus(2), 0);  // the fifth sets it
    EXPECT_EQ(AVLTunerGetI2CStatus(2), 1);
    SimI2c_SetFault(1, 0x0C, SIM_I2C_FAULT_NONE);
    model->Poke16(0x07F4, 1);
    EXPECT_EQ(AVLTunerGetTunerStatus(2), 1);
    EXPECT_EQ(AVLTunerGetI2CStatus(2), 0);
    EXPECT_EQ(AVLTunerGetI2CStatus(8), 0);
    EXPECT_EQ(Count("ERROR", "TUNER", "ePortIndex(8) error"), 1);
}

// The flag as it stands at each 20 ms retry pause of the lock reads.
std::vector<u8> &FlagAtPauses()
{
    static std::vector<u8> v;
    return v;
}

// The fault flag rises on the fifth failed read in a row, not the fourth or
// the sixth: read at the pause that follows each missed read.
TEST_F(Avl6211PortFta, I2CFaultFlagRisesExactlyOnTheFifthFailedRead)
{
    Model(2)->Poke16(0x07F4, 0);
    SimI2c_SetFault(1, 0x0C, SIM_I2C_FAULT_NACK);
    Timer_SetSleepRecorder([](u64 usec) {
        if (usec == 20000) FlagAtPauses().push_back(AVLTunerGetI2CStatus(2));
    });
    FlagAtPauses().clear();
    EXPECT_EQ(AVLTunerGetTunerStatus(2), 0);  // reads 1 to 3
    const std::vector<u8> first = FlagAtPauses();
    FlagAtPauses().clear();
    EXPECT_EQ(AVLTunerGetTunerStatus(2), 0);  // reads 4 to 6
    const std::vector<u8> second = FlagAtPauses();
    Timer_SetSleepRecorder(nullptr);
    SimI2c_SetFault(1, 0x0C, SIM_I2C_FAULT_NONE);
    ASSERT_GE(first.size(), 2u);
    for (u8 f : first) EXPECT_EQ(f, 0);
    ASSERT_GE(second.size(), 2u);
    EXPECT_EQ(second[0], 0) << "after the fourth read";
    EXPECT_EQ(second[1], 1) << "after the fifth read";
    EXPECT_EQ(AVLTunerGetI2CStatus(2), 1);
}

}  // namespace

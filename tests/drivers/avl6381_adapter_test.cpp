// The AVL6381 port adapter on the DVB-C/DTMB card's chip models (MxL608
// behind each repeater): bring-up, lock on the RF world, the lock wait's
// no-signal end, the status getters, the BER split, and a bad port that
// touches nothing.
#include "drivers/avl6381/avl6381_ops.h"

#include "drivers/avl6381/avl6381_chip.h"
#include "drivers/avl6381/avl6381_fw.h"
#include "drivers/avl6381/avl6381_rx.h"
#include "drivers/drivers_fixture.h"
#include "sim/i2c_avl6381.h"
#include "sim/rf_world.h"
#include "tuner/rflevel.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Boots real driver code against four simulated ports. Firmware images, output settings and the RF
// world are process-wide, so they are set afresh for each test.
class Avl6381AdapterTest : public drvtest::BusCard {
protected:
    std::string Profile() const override
    {
        return R"({"card": {"slot": 5, "board_value": 0, "port_count": 4, "hw_version_pins": 1}})";
    }
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        testcommon::InstallFirmwareImages(root_);
        // Makes the driver load the images again from this test's own directory and not use what
        // an earlier test left loaded.
        AVL6381_ForgetFirmware();
        AVL6381_ResetOutputSettings();
        for (u8 p = 0; p < 4; ++p) ASSERT_EQ(SimI2cAvl6381_AttachPort(p), 0u);
        // Port 0 has a DVB-C carrier and port 1 a DTMB one, both at 474 MHz. Ports 2 and 3 are
        // left out on purpose: the no-signal tests use them.
        ASSERT_EQ(SimRf_LoadText(R"([
            {"port": 0, "carriers": [{"frequency_khz": 474000, "standard": "dvbc", "modulation": "qam64", "snr_db": 24.5,
                                      "level_dbm": -45}]},
            {"port": 1, "carriers": [{"frequency_khz": 474000, "standard": "dtmb", "snr_db": 20}]}])"),
                  0u);
        // Attaching and loading are over, so the collision and gate counts start with the test
        // body.
        SimI2c_ClearCounters();
    }
    void TearDown() override
    {
        // An empty world, so that no carrier reaches the next test.
        SimRf_LoadText("[]");
        AVL6381_ForgetFirmware();
        drvtest::BusCard::TearDown();
    }
};

// The board configuration each hardware version boots with: version 0 takes
// the 16 MHz DVB-C entry whatever mode is asked, a later version the 30 MHz
// entry in the mode asked.
class Avl6381AdapterVersion0Test : public Avl6381AdapterTest {
protected:
    std::string Profile() const override
    {
        return R"({"card": {"slot": 5, "board_value": 0, "port_count": 4, "hw_version_pins": 0}})";
    }
};

// Checks the chip record after a boot. Mode 0 is DTMB and 1 DVB-C; crystal index 0 stands for the
// 30 MHz entry and 1 for the 16 MHz one. The remaining figures are the same for both hardware
// versions.
void ExpectBoardConfig(u8 port, u8 mode, u32 crystal)
{
    const AVL6381_Chip_st *c = AVL6381_Chip(port);
    EXPECT_EQ(c->configuredMode, mode);
    EXPECT_EQ(c->currentMode, mode);
    EXPECT_EQ(c->crystalIndex, crystal);
    EXPECT_EQ(c->dtmbAdcInput, 0u);
    EXPECT_EQ(c->dvbcAdcInput, 0u);
    EXPECT_EQ(c->dtmbIfHz, 5000000u);
    EXPECT_EQ(c->dvbcIfHz, 5000000u);
    EXPECT_EQ(c->dtmbSymbolRateSps, 7560000u);
    EXPECT_EQ(c->dvbcSymbolRateSps, 6875000u);
    EXPECT_EQ(c->mpegSerial, 1u);
    EXPECT_EQ(c->mpegClockPolarity, 1u);
    EXPECT_EQ(c->mpegContinuousOff, 1u);
}

TEST_F(Avl6381AdapterTest, ALaterBoardBootsTheThirtyMegahertzEntryInTheModeAsked)
{
    // Both modes run on the same port without a reset between them, so the second boot must
    // replace what the first one stored.
    for (const u8 mode : {0, 1}) {
        SCOPED_TRACE(int(mode));
        ASSERT_EQ(AVL6381TunerInit(0, mode), 0);
        ExpectBoardConfig(0, mode, 0);
    }
}

TEST_F(Avl6381AdapterVersion0Test, ABoardOfVersion0BootsTheSixteenMegahertzDvbcEntry)
{
    for (const u8 mode : {0, 1}) {
        SCOPED_TRACE(int(mode));
        ASSERT_EQ(AVL6381TunerInit(1, mode), 0);
        // The expected mode is a fixed 1: asking for mode 0 also ends in DVB-C on this board.
        ExpectBoardConfig(1, 1, 1);
    }
}

TEST_F(Avl6381AdapterTest, ADvbcPortBootsLocksAndReports)
{
    ASSERT_EQ(AVL6381TunerInit(0, 1), 0);
    EXPECT_EQ(AVL6381TunerChipIsR850(0), 0) << "no R850 answers: the MxL608 runs";
    EXPECT_EQ(SimI2cAvl6381_Demod(0)->tuner->Reg(0, 0x01), 0x1C) << "the plain MxL608 bring-up";
    const AVL6381_LockRequest_st request{474000, 6875, 0};
    EXPECT_EQ(AVL6381TunerLockSignal(0, &request), 0);
    EXPECT_EQ(AVL6381TunerGetLockStatus(0), 1);
    // The request gives the symbol rate in thousands, the chip takes it in symbols per second:
    // 6875 becomes 6875000.
    EXPECT_EQ(SimI2cAvl6381_Demod(0)->Peek32(0x558), 6875000u);
    u32 quality = 0;
    EXPECT_EQ(AVL6381TunerGetSignalQuality(0, &quality), 0);
    EXPECT_EQ(quality, 83u) << "24.5 dB on 64 QAM (23 dB needed)";
    u32 mantissa = 0;
    u32 exponent = 0;
    EXPECT_EQ(AVL6381TunerGetBER(0, &mantissa, &exponent), 0);
    // An error count of zero is reported as 1 and 9, read as 1e-9, and not as a zero mantissa.
    EXPECT_EQ(mantissa, 1u);
    EXPECT_EQ(exponent, 9u) << "no errors";
    EXPECT_EQ(AVL6381TunerGetLockFrequency(0), 474000u) << "kHz";
    const SimI2cCounters_st c = SimI2c_Counters(1);
    EXPECT_EQ(c.collisions, 0u);
    EXPECT_EQ(c.openGates, 0u);
    // Each tuner sits behind its demodulator's repeater. With more than one gate open, tuners with
    // the same address would answer together, so at most one may be open at a time, and none once
    // the calls have returned.
    EXPECT_EQ(c.maxOpenGates, 1u);
}

TEST_F(Avl6381AdapterTest, WithoutSignalTheDvbcLockWaitEndsAtPoll89)
{
    ASSERT_EQ(AVL6381TunerInit(2, 1), 0);
    const AVL6381_LockRequest_st request{40000, 6875, 0};
    EXPECT_EQ(AVL6381TunerLockSignal(2, &request), 2);
    // A streak of 40 that ends at poll 89 began at poll 50, so the earlier polls did not count
    // towards it. The wait thus gives up well before its limit of about 300.
    EXPECT_EQ(Count("INFO", "TUNER", "[port:2] WaitDemodLock fail reason=nosignal lock=0 nosig_streak=40 cnt=89/~300"), 1);
    EXPECT_EQ(AVL6381TunerGetLockStatus(2), 0);
}

TEST_F(Avl6381AdapterTest, ADtmbPortLocksOnItsStandardOnly)
{
    ASSERT_EQ(AVL6381TunerInit(1, 0), 0);
    // The symbol rate is left at 0, and the DTMB port still locks.
    const AVL6381_LockRequest_st request{474000, 0, 0};
    EXPECT_EQ(AVL6381TunerLockSignal(1, &request), 0);
    EXPECT_EQ(AVL6381TunerGetLockStatus(1), 1);
    ASSERT_EQ(AVL6381TunerInit(3, 0), 0);
    EXPECT_EQ(AVL6381TunerLockSignal(3, &request), 2) << "port 3 has no carrier";
    // DTMB is given longer: its streak of 60 ends at poll 159, so it began at poll 100.
    EXPECT_EQ(Count("INFO", "TUNER", "[port:3] WaitDemodLock fail reason=nosignal lock=0 nosig_streak=60 cnt=159/~600"),
              1);
}

TEST_F(Avl6381AdapterTest, ABadPortTouchesNothing)
{
    SimI2c_ClearJournal();
    const AVL6381_LockRequest_st request{474000, 6875, 0};
    // Port 4 is the first one outside the card. The two entry points refuse it with different
    // codes, -1 from the lock and 2 from the bring-up, so callers cannot share one test for
    // failure.
    EXPECT_EQ(AVL6381TunerLockSignal(4, &request), -1);
    EXPECT_EQ(AVL6381TunerInit(4, 1), 2);
    EXPECT_EQ(Count("ERROR", "TUNER", "ePortIndex(4), error"), 1);
    EXPECT_TRUE(SimI2c_Journal(0).empty());
    EXPECT_TRUE(SimI2c_Journal(1).empty());
}

// The figure getters of a locked DTMB port, then with its chip gone: each
// answers 0, then -1.
TEST_F(Avl6381AdapterTest, EachFigureGetterAnswersMinusOneWhenItsReadFails)
{
    ASSERT_EQ(AVL6381TunerInit(1, 0), 0);
    const AVL6381_LockRequest_st request{474000, 0, 0};
    ASSERT_EQ(AVL6381TunerLockSignal(1, &request), 0);
    // The start values lie outside what a working getter gives. A getter that answered 0 without
    // writing would leave 9 here and fail the range check below.
    u8 rate = 9;
    float per = -1;
    u32 mantissa = 0, exponent = 0, quality = 999;
    s32 level = 12345;
    EXPECT_EQ(AVL6381TunerGetFECCodeRate(1, &rate), 0);
    EXPECT_LE(rate, 2) << "an index of 2/5, 3/5, 4/5";
    EXPECT_EQ(AVL6381TunerGetPER(1, &per), 0);
    EXPECT_EQ(AVL6381TunerGetBER(1, &mantissa, &exponent), 0);
    EXPECT_EQ(AVL6381TunerGetSignalQuality(1, &quality), 0);
    EXPECT_EQ(AVL6381TunerGetSignalStrength(1, &level), 0);

    // Both chip addresses are cut off on both buses, so the test does not depend on which of them
    // port 1 uses.
    SimI2c_SetFault(1, 0x14, SIM_I2C_FAULT_NACK);
    SimI2c_SetFault(0, 0x14, SIM_I2C_FAULT_NACK);
    SimI2c_SetFault(1, 0x15, SIM_I2C_FAULT_NACK);
    SimI2c_SetFault(0, 0x15, SIM_I2C_FAULT_NACK);
    // Set back to the marker values, so that what is seen after the failures was not left by the
    // successful calls.
    rate = 9;
    per = -1;
    quality = 999;
    level = 12345;
    EXPECT_EQ(AVL6381TunerGetFECCodeRate(1, &rate), -1);
    EXPECT_EQ(AVL6381TunerGetPER(1, &per), -1);
    EXPECT_EQ(per, -1) << "output untouched";
    EXPECT_EQ(AVL6381TunerGetBER(1, &mantissa, &exponent), -1);
    EXPECT_EQ(AVL6381TunerGetSignalQuality(1, &quality), -1);
    EXPECT_EQ(AVL6381TunerGetSignalStrength(1, &level), -1);
    EXPECT_EQ(AVL6381TunerGetFECCodeRate(4, &rate), -1) << "port 4";
    EXPECT_EQ(AVL6381TunerGetFECCodeRate(1, nullptr), -1);
}

TEST(Avl6381Split, BerMantissaAndExponent)
{
    struct Case {
        u32 value, mantissa, exponent;
    };
    // The value counts errors in 1e-9. The mantissa is its leading digit, cut and not rounded, and
    // the exponent is 9 less the digits that follow: 12345 has four, giving 1 and 5, and 999999999
    // has eight, giving 9 and 1. A ten-digit value reaches exponent 0, and 0 itself is given as 1
    // and 9.
    for (const Case c : {Case{0, 1, 9}, Case{12345, 1, 5}, Case{999999999, 9, 1}, Case{4294967295u, 4, 0},
                         Case{7, 7, 9}}) {
        u32 m = 0;
        u32 e = 0;
        AVL6381_SplitMantissaExponent(c.value, &m, &e);
        EXPECT_EQ(m, c.mantissa) << c.value;
        EXPECT_EQ(e, c.exponent) << c.value;
    }
}

}  // namespace

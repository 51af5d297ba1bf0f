// The AVL6381 port adapter with R850 tuners behind the repeaters: the R850
// wins the presence check, DVB-C and DTMB ports lock on the RF world, the
// level read goes through the R850, and a failed tune closes the gate.
#include "drivers/avl6381/avl6381_ops.h"

#include "drivers/avl6381/avl6381_fw.h"
#include "drivers/avl6381/avl6381_rx.h"
#include "drivers/drivers_fixture.h"
#include "drivers/r850/r850_ops.h"
#include "sim/i2c_avl6381.h"
#include "sim/rf_world.h"
#include "tuner/rflevel.h"

#include <filesystem>
#include <future>

namespace fs = std::filesystem;

namespace {

// Puts the port adapter on a simulated card where ports 0 and 1 share bus 1 and have R850s behind
// their demodulators, while port 2 sits on the other bus. SetUp clears the driver state that
// outlives a test and loads one carrier each for ports 0 and 1. A test then initialises a port,
// asks for a lock and reads status or level, in that order. Return codes are checked along with
// what the call leaves behind: repeater gates, the tuner semaphore and the caller's output value.
class Avl6381R850Test : public drvtest::BusCard {
protected:
    std::string Profile() const override
    {
        return R"({"card": {"slot": 5, "board_value": 0, "port_count": 4, "hw_version_pins": 1}})";
    }
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        testcommon::InstallFirmwareImages(root_);
        AVL6381_ForgetFirmware();
        AVL6381_ResetOutputSettings();
        R850_ResetState();
        // Ports 0 and 1 (bus 1) with R850s, port 2 with an MxL608 on the
        // other bus.
        ASSERT_EQ(SimI2cAvl6381_AttachPort(0, SIM_AVL6381_CHIP_ID, true), 0u);
        ASSERT_EQ(SimI2cAvl6381_AttachPort(1, SIM_AVL6381_CHIP_ID, true), 0u);
        ASSERT_EQ(SimI2cAvl6381_AttachPort(2), 0u);
        ASSERT_EQ(SimRf_LoadText(R"([
            {"port": 0, "carriers": [{"frequency_khz": 474000, "standard": "dvbc", "modulation": "qam64", "snr_db": 30,
                                      "level_dbm": -45}]},
            {"port": 1, "carriers": [{"frequency_khz": 602000, "standard": "dtmb", "snr_db": 20, "level_dbm": -50}]}])"),
                  0u);
        // Cleared last, so the gate and collision counts checked by the tests leave out whatever
        // the setup itself put on the bus.
        SimI2c_ClearCounters();
    }
    void TearDown() override
    {
        SimRf_LoadText("[]");
        AVL6381_ForgetFirmware();
        R850_ResetState();
        for (u8 p = 0; p < 4; ++p) Tuner_SetR850InitFlag(p, 0);
        drvtest::BusCard::TearDown();
    }
    // The tuner semaphore is free: another thread can take it.
    static bool SemaphoreFree()
    {
        // std::launch::async forces a second thread. A deferred task would not start by itself,
        // and wait_for would report deferred instead of ready.
        auto taken = std::async(std::launch::async, [] {
            Tuner_I2cLock();
            Tuner_I2cUnLock();
            return true;
        });
        return taken.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    }
};

TEST_F(Avl6381R850Test, ADvbcAndADtmbPortLockThroughTheirR850s)
{
    ASSERT_EQ(AVL6381TunerInit(0, 1), 0);
    ASSERT_EQ(AVL6381TunerInit(1, 0), 0);
    ASSERT_EQ(AVL6381TunerInit(2, 1), 0);
    EXPECT_EQ(AVL6381TunerChipIsR850(0), 1);
    EXPECT_EQ(AVL6381TunerChipIsR850(1), 1);
    EXPECT_EQ(AVL6381TunerChipIsR850(2), 0) << "no R850 answers there: the MxL608 runs";

    const AVL6381_LockRequest_st dvbc{474000, 6875, 0};
    EXPECT_EQ(AVL6381TunerLockSignal(0, &dvbc), 0);
    EXPECT_EQ(AVL6381TunerGetLockStatus(0), 1);
    EXPECT_EQ(SimI2cAvl6381_Demod(0)->r850->TunedKHz(), 474000u);
    const AVL6381_LockRequest_st dtmb{602000, 0, 0};
    EXPECT_EQ(AVL6381TunerLockSignal(1, &dtmb), 0);
    EXPECT_EQ(AVL6381TunerGetLockStatus(1), 1);

    s32 strong = 0;
    EXPECT_EQ(AVL6381TunerGetTunerRFRssi(0, 474000, 1, &strong), 0);
    // The carrier was loaded at -45 dBm. The reading is held between -79 and -1 rather than to one
    // exact figure.
    EXPECT_GT(strong, -80);
    EXPECT_LT(strong, 0);

    // No carrier is loaded at 40000 kHz, so the status must drop from the 1 read above to 0; the
    // old lock at 474000 must not linger.
    const AVL6381_LockRequest_st detune{40000, 6875, 0};
    EXPECT_NE(AVL6381TunerLockSignal(0, &detune), 0) << "the relock detune never locks";
    EXPECT_EQ(AVL6381TunerGetLockStatus(0), 0);

    // Ports 0 and 1 both run on bus 1, so these counters cover both tuners. A maximum of 1 with 0
    // still open means that a gate did open, no two were open together, and none was left open.
    const SimI2cCounters_st c = SimI2c_Counters(1);
    EXPECT_EQ(c.collisions, 0u);
    EXPECT_EQ(c.openGates, 0u);
    EXPECT_EQ(c.maxOpenGates, 1u) << "the two R850s at 0x7C never answer together";
}

TEST_F(Avl6381R850Test, AFailedTuneGives65535WithTheGateClosedAndTheSemaphoreFree)
{
    ASSERT_EQ(AVL6381TunerInit(0, 1), 0);
    ASSERT_EQ(AVL6381TunerChipIsR850(0), 1);
    const AVL6381_LockRequest_st tooLow{39999, 6875, 0};
    EXPECT_EQ(AVL6381TunerLockSignal(0, &tooLow), 65535);
    EXPECT_FALSE(SimI2cAvl6381_Demod(0)->GateOpen());
    EXPECT_EQ(SimI2c_Counters(1).openGates, 0u);
    EXPECT_TRUE(SemaphoreFree());
}

TEST_F(Avl6381R850Test, ALevelTheR850CannotReadIsAFailedRead)
{
    ASSERT_EQ(AVL6381TunerInit(0, 1), 0);
    const AVL6381_LockRequest_st dvbc{474000, 6875, 0};
    ASSERT_EQ(AVL6381TunerLockSignal(0, &dvbc), 0);
    // This has to follow the lock, which needs a tuner that answers. The demodulator itself stays
    // attached, so the failure comes from behind the repeater.
    SimI2cAvl6381_Demod(0)->sub[SIM_R850_ADDRESS] = nullptr;  // the tuner stops answering
    s32 level = 77;
    EXPECT_EQ(AVL6381TunerGetTunerRFRssi(0, 474000, 1, &level), -1);
    EXPECT_EQ(level, 77);
    EXPECT_FALSE(SimI2cAvl6381_Demod(0)->GateOpen());
    EXPECT_TRUE(SemaphoreFree());
}

}  // namespace

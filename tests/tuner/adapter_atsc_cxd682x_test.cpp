// The ATSC adapter over the real CXD682x driver and the chip models of the
// 8VSB card of hardware version 2: bring-up, lock, status with the
// calibrated level, and the monitor, regulator and web paths running at once
// on both buses without two repeaters ever open on one bus.
#include "drivers/cxd682x/sony_integ.h"
#include "tuner/adapter_atsc.h"
#include "tuner/chipops.h"
#include "tuner/tuner_fixture.h"

#include "core/timer.h"
#include "devices/gpio.h"
#include "devices/i2c.h"
#include "sim/gpio_sim.h"
#include "sim/i2c_cxd682x.h"
#include "sim/i2c_sim.h"
#include "sim/rf_world.h"
#include "sim/sim.h"

#include <cerrno>
#include <filesystem>
#include <thread>

using namespace tunertest;

namespace {

constexpr u32 BOARD_8VSB = 4;

int NoThread(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *)
{
    return EAGAIN;
}

class AtscCxd682x : public TunerCard {
protected:
    void SetUp() override
    {
        TunerCard::SetUp();
        Card(BOARD_8VSB);
        ASSERT_EQ(Sim_Start(), 0u);
        SimI2c_Reset();
        SimGpio_SetExternal(24, 0);
        SimGpio_SetExternal(25, 1);
        SimGpio_SetExternal(26, 0);
        nca9555_Reset();
        // The attenuators' expanders: lines never written read 31 dB.
        for (u32 bus : {0u, 1u}) {
            I2cParams_st *params = i2c_InitParams(bus);
            ASSERT_EQ(params->i2c_OpenBus(params), 0);
        }
        Tuner_atsc_ResetState();
        Tuner_atsc_SetThreadCreate(NoThread);
        for (u8 p = 0; p < TUNER_MAX_PORTS; ++p) Tuner_SetChipOps(p, nullptr);
        for (u8 p = 0; p < 4; ++p) ASSERT_EQ(SimI2cCxd682x_AttachPort(p), 0u);
        ASSERT_EQ(SimRf_LoadText(R"([{"port": 0, "carriers": [{"frequency_khz": 57000, "standard": "atsc", "level_dbm": -30, "snr_db": 25}]},
            {"port": 1, "carriers": [{"frequency_khz": 57000, "standard": "atsc", "level_dbm": 5, "snr_db": 25}]},
            {"port": 2, "carriers": [{"frequency_khz": 57000, "standard": "atsc", "level_dbm": -50, "snr_db": 25}]},
            {"port": 3, "carriers": [{"frequency_khz": 57000, "standard": "atsc", "level_dbm": -35, "snr_db": 25}]}])"),
                  0u);
        const std::filesystem::path app = Path_Resolve("/ombrix_app/app");
        std::filesystem::create_directories(app);
        std::filesystem::copy_file(std::filesystem::path(SOURCE_DIR) / "data" / "atsc_calibration.json",
                                   app / "atsc_calibration.json", std::filesystem::copy_options::overwrite_existing);
        Tuner_atsc_ParamInit();
        Timer_SetTestClock(true);
        Clear();
    }
    void TearDown() override
    {
        Timer_SetTestClock(false);
        SimRf_LoadText("[]");
        Tuner_atsc_SetThreadCreate(nullptr);
        TunerCard::TearDown();
    }
    void BringUpAll()
    {
        testing::internal::CaptureStdout();
        for (u8 p = 0; p < 4; ++p) {
            ASSERT_EQ(Tuner_atsc_initial(p), 0u) << int(p);
        }
        testing::internal::GetCapturedStdout();
    }
};

// The bring-up of a port: the four ports of the card answer 0, port 4 and
// beyond 1 without reaching a front end.
u32 g_fifthPortInits = 0;

TEST_F(AtscCxd682x, BringUpAnswersOnPortsZeroToThreeOnly)
{
    g_fifthPortInits = 0;
    TunerChipOps_st counting = Tuner_GetChipOps(4);
    counting.Init = [](u8, u8) -> u32 {
        ++g_fifthPortInits;
        return 0;
    };
    Tuner_SetChipOps(4, &counting);
    testing::internal::CaptureStdout();
    for (u8 p = 0; p < 4; ++p) EXPECT_EQ(Cxd682xInitialize(p, 0), 0u) << int(p);
    EXPECT_EQ(Cxd682xInitialize(4, 0), 1u);
    EXPECT_EQ(Cxd682xInitialize(255, 0), 1u);
    testing::internal::GetCapturedStdout();
    Tuner_SetChipOps(4, nullptr);
    EXPECT_EQ(g_fifthPortInits, 0u);
}

TEST_F(AtscCxd682x, BringsUpLocksAndReportsEachPort)
{
    BringUpAll();
    EXPECT_EQ(Tuner_atsc_GetFrontEnd(), 1u);
    EXPECT_EQ(Count("INFO", "TUNER", "Cxd682xInitialize success! chipid 19c"), 4);
    testing::internal::CaptureStdout();
    for (u8 p = 0; p < 4; ++p) ASSERT_EQ(Tuner_atsc_lockSignal(p), 0u);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Count("ERROR", "TUNER", "sony_integ_atsc_Tune"), 0);
    size_t successes = 0;
    for (size_t at = out.find("[ATSC_Tune] SUCCESS"); at != std::string::npos; at = out.find("[ATSC_Tune] SUCCESS", at + 1)) {
        ++successes;
    }
    EXPECT_EQ(successes, 4u);
    for (u8 p = 0; p < 4; ++p) {
        TunerStatus s{};
        ASSERT_EQ(Tuner_atsc_getStatus(p, &s), 0u);
        EXPECT_EQ(s.u8Lock, 1) << int(p);
        u8 lock = 0;
        ASSERT_EQ(Tuner_atsc_CheckLockStatus(p, &lock), 0u);
        EXPECT_EQ(lock, 1);
        // The framework's front-end record reads the same lock.
        TunerStatus viaOps{};
        EXPECT_EQ(Tuner_DefaultChipOps().Signal(p, &viaOps), 0u) << int(p);
        EXPECT_EQ(viaOps.u8Lock, 1) << int(p);
        // The carriers' 25 dB: the chip's word 34818 has a log10 of 455
        // hundredths (log2 1509), so 70418 - 45500 = 24918 thousandths of a dB.
        EXPECT_FLOAT_EQ(viaOps.fSNR, 24.918F) << int(p);
    }
    // Fixed AGC codes at 57 MHz (channel 2 of the broadcast plan, -20 dB):
    // the driver reads -70280 and 12510 thousandths of a dBm for A1 60 and
    // 255; (reading - 500) / 1000 truncated gives -70 and 12 dBm.
    SimI2cCxd682x_Chip(2)->tuner->agcScripted = 60;
    SimI2cCxd682x_Chip(1)->tuner->agcScripted = 255;
    TunerStatus weak{};
    TunerStatus strong{};
    ASSERT_EQ(Tuner_atsc_getStatus(2, &weak), 0u);
    ASSERT_EQ(Tuner_atsc_getStatus(1, &strong), 0u);
    EXPECT_EQ(weak.s32RFLevel, -90);
    EXPECT_EQ(strong.s32RFLevel, -8);

    // -8 dBm is 19 dB over the upper level: 20 dB of attenuation; -90 dBm with none left to take off stays at 0.
    Tuner_atsc_RegulatorCycle();
    EXPECT_EQ(Tuner_atsc_GetAttenuation(1), 20u);
    EXPECT_EQ(Tuner_atsc_GetAttenuation(2), 0u);
    SimI2cCxd682x_Chip(2)->tuner->agcScripted = -1;
    SimI2cCxd682x_Chip(1)->tuner->agcScripted = -1;

    // A sleep before the relock clears the lock; the relock finds it again.
    ASSERT_EQ(Tuner_atsc_RelockSignal(0), 0u);
    EXPECT_EQ(Tuner_atsc_GetLockStatus(0), 1) << "from the cache";
    u8 lock = 0;
    ASSERT_EQ(Tuner_atsc_CheckLockStatus(0, &lock), 0u);
    EXPECT_EQ(lock, 1);
}

TEST_F(AtscCxd682x, MonitorRegulatorAndWebOnBothBusesNeverOpenTwoGatesOfABus)
{
    BringUpAll();
    testing::internal::CaptureStdout();
    for (u8 p = 0; p < 4; ++p) ASSERT_EQ(Tuner_atsc_lockSignal(p), 0u);
    SimI2c_ClearCounters();
    std::thread monitor([] {
        for (int i = 0; i < 20; ++i) {
            for (u8 p = 0; p < 4; ++p) {
                TunerStatus s{};
                Tuner_atsc_getStatus(p, &s);
            }
        }
    });
    std::thread regulator([] {
        for (int i = 0; i < 20; ++i) Tuner_atsc_RegulatorCycle();
    });
    std::thread web([] {
        for (int i = 0; i < 5; ++i) {
            for (u8 p = 0; p < 4; ++p) {
                Tuner_atsc_lockSignal(p);
                TunerStatus s{};
                Tuner_atsc_getStatusWeb(p, &s);
            }
        }
    });
    monitor.join();
    regulator.join();
    web.join();
    testing::internal::GetCapturedStdout();
    for (u32 bus = 0; bus <= 1; ++bus) {
        const SimI2cCounters_st c = SimI2c_Counters(bus);
        EXPECT_EQ(c.collisions, 0u) << bus;
        EXPECT_EQ(c.refused, 0u) << bus;
        EXPECT_EQ(c.openGates, 0u) << bus;
        EXPECT_EQ(c.maxOpenGates, 1u) << bus;
    }
    for (u8 p = 0; p < 4; ++p) {
        EXPECT_FALSE(SimI2cCxd682x_Chip(p)->GateOpen()) << int(p);
    }
}

}  // namespace

// The STV0373 ports under the tuner framework's front-end record: the
// bring-up's probes, the lock, and the status a dead tuner leaves.
#include "drivers/stv0373_fixture.h"

#include "tuner/chipops.h"
#include "tuner/tuner.h"

namespace {

using stv0373test::Stv0373PortTest;
using stv0373test::Stv0373RegisterTest;

TEST_F(Stv0373RegisterTest, TheFrontEndProbesThirtyOneResetsThenBringsThePortUp)
{
    const TunerChipOps_st &ops = Tuner_DefaultChipOps();
    Clear();
    // Port 2's chip (bus 0) is absent: every probe fails, and the bring-up
    // that follows answers the bus error instead of success.
    EXPECT_EQ(ops.Init(2, 2), 4u);
    EXPECT_EQ(Count("INFO", "TUNER", "tuner port 2 resset"), 31);
    EXPECT_EQ(Count("ERROR", "TUNER", "port:2 demod_STV0373_I2cCheck error! count= 31"), 1);
    EXPECT_EQ(Count("ERROR", "TUNER", "[port:2]STV0373 took no register, bring-up failed"), 1);
    Clear();
    EXPECT_EQ(ops.Init(0, 2), 0u) << "port 0's chip answers at once";
    EXPECT_EQ(Count("INFO", "TUNER", "resset"), 0);
}

TEST_F(Stv0373PortTest, TheFrontEndRecordCarriesLockQualityLevelAndBerExponent)
{
    const TunerChipOps_st &ops = Tuner_DefaultChipOps();
    ASSERT_EQ(ops.Init(1, 2), 0u);
    TunerLockRequest_st request{};
    request.u32FrequencyKHz = 600000;
    EXPECT_EQ(ops.Lock(1, &request), 0u);
    EXPECT_EQ(ops.LockState(1), 1);
    TunerStatus status{};
    EXPECT_EQ(ops.Signal(1, &status), 0u);
    EXPECT_EQ(status.u32SignalQuality, 25u);
    EXPECT_EQ(status.s32RFLevel, -29);
    EXPECT_EQ(status.u32BERExponent, 7u);
    request.u32FrequencyKHz = 40000;
    EXPECT_NE(ops.Lock(1, &request), 0u) << "the detune never locks";
    EXPECT_EQ(ops.LockState(1), 0);
}

TEST_F(Stv0373PortTest, ADeadTunerGivesNoLevelAndTheFiguresStillCount)
{
    ASSERT_EQ(demod_STV0373_Init(1, 2), 0);
    ASSERT_EQ(stv0373_search(1, 600000), 0);
    // The MxL608s behind the bus-1 gates stop answering.
    SimI2c_SetFault(1, 0x60, SIM_I2C_FAULT_NACK);
    AtscSignalReport report{9, 9, -55};
    EXPECT_EQ(stv0373_status(1, &report), 13);
    EXPECT_EQ(report.s32RfLevel, -55) << "not the -20 of a power of 0";
    EXPECT_EQ(report.u32CnValue, 25u);
    EXPECT_EQ(report.u32BerWord, 7u);
    EXPECT_EQ(Count("ERROR", "TUNER", "[port:1]demod_STV0373_GetInfo Error(0xd)"), 1);

    // The front-end record takes the figures and no level (not the record's
    // old one, nor the 0 dBm of a zeroed record); the read is a failure.
    const TunerChipOps_st &ops = Tuner_DefaultChipOps();
    TunerStatus status{};
    status.s32RFLevel = -61;
    EXPECT_EQ(ops.Signal(1, &status), 1u);
    EXPECT_EQ(status.s32RFLevel, TUNER_RF_LEVEL_NONE);
    EXPECT_EQ(status.u32SignalQuality, 25u);
    EXPECT_EQ(status.u32BERExponent, 7u);

    SimI2c_SetFault(1, 0x60, SIM_I2C_FAULT_NONE);
    EXPECT_EQ(ops.Signal(1, &status), 0u);
    EXPECT_EQ(status.s32RFLevel, -29);
}

}  // namespace

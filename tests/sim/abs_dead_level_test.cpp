// The ABS-S port whose demodulator stops answering while locked: the field
// strength is not read, so the status carries no level, not the 0 dBm a
// strength of 0 would make; the chip answering again gives the level back.
#include "sim/i2c_abs.h"
#include "sim/abs_bus_fixture.h"

#include "devices/devices_fixture.h"
#include "devices/i2c.h"
#include "drivers/abs/abs_driver.h"
#include "drivers/frontend/fe_status.h"
#include "sim/i2c_sim.h"

#include <string>

namespace {

class AbsDeadLevel : public simtest::AbsBusCard {
protected:
    std::string Profile() const override
    {
        return R"({"card": {"slot": 5, "board_value": 6, "port_count": 2},
                   "rf_inputs": [{"port": 0, "carriers": [{"frequency_khz": 1310000, "standard": "abss",
                                                           "symbol_rate": 27500, "level_dbm": -38}]}]})";
    }
    void TearDown() override
    {
        SimI2c_SetFault(SimI2cAbs_Bus(0), SIM_ABS_DEMOD_ADDRESS, SIM_I2C_FAULT_NONE);
        SimI2c_SetFault(SimI2cAbs_Bus(0), SIM_ABS_TUNER_ADDRESS, SIM_I2C_FAULT_NONE);
        simtest::AbsBusCard::TearDown();
    }
};

TEST_F(AbsDeadLevel, AStrengthThatWasNotReadIsNoLevel)
{
    ASSERT_EQ(HDIC2501_Init(0), 0u);
    ASSERT_EQ(HDIC2501_LockChannel(0, 1310, 27500), 0u);
    TunerStatus s{};
    ASSERT_EQ(HDIC2501_GetStatus(0, &s), 0u);
    EXPECT_EQ(s.s32RFLevel, 70) << "-38 dBm: 70 dBuV";

    SimI2c_SetFault(SimI2cAbs_Bus(0), SIM_ABS_DEMOD_ADDRESS, SIM_I2C_FAULT_NACK);
    u32 strength = 99;
    EXPECT_NE(HDIC2501_GetFieldStrength(0, &strength), 0u);
    EXPECT_EQ(HDIC2501_GetStatus(0, &s), 0u) << "the status read itself goes on";
    EXPECT_EQ(s.s32RFLevel, TUNER_RF_LEVEL_NONE);

    SimI2c_SetFault(SimI2cAbs_Bus(0), SIM_ABS_DEMOD_ADDRESS, SIM_I2C_FAULT_NONE);
    ASSERT_EQ(HDIC2501_GetStatus(0, &s), 0u);
    EXPECT_EQ(s.s32RFLevel, 70);
}

// The tuner behind the gate stops answering: the demodulator keeps the lock
// of the earlier tuning and its strength reads, but the port's tuning is
// flagged as not taken, for that port only, until a tuning the tuner takes.
TEST_F(AbsDeadLevel, ATuningTheSilentTunerDidNotTakeIsFlaggedUntilOneItTakes)
{
    ASSERT_EQ(HDIC2501_Init(0), 0u);
    ASSERT_EQ(HDIC2501_LockChannel(0, 1310, 27500), 0u);
    EXPECT_EQ(HDIC2501_TunerFault(0), 0) << "a tuning the tuner took";

    SimI2c_SetFault(SimI2cAbs_Bus(0), SIM_ABS_TUNER_ADDRESS, SIM_I2C_FAULT_NACK);
    ASSERT_EQ(HDIC2501_LockChannel(0, 1310, 27500), 0u) << "the sequence goes on";
    EXPECT_EQ(HDIC2501_TunerFault(0), 1);
    EXPECT_EQ(HDIC2501_TunerFault(1), 0) << "port 1's tuner has its own bus";
    u8 lock = 0;
    u8 raw = 0;
    ASSERT_EQ(HDIC2501_IsDemodLocked(0, &lock, &raw), 0u);
    EXPECT_EQ(lock, 1) << "the demodulator reacquires on the frequency the tuner kept";
    TunerStatus s{};
    ASSERT_EQ(HDIC2501_GetStatus(0, &s), 0u);
    EXPECT_EQ(s.s32RFLevel, 70) << "the demodulator's own figure is read; the tuner layer judges it";

    ASSERT_EQ(HDIC2501_SetTuner(0, 1310, 27500), 0u);
    EXPECT_EQ(HDIC2501_TunerFault(0), 1) << "a tuner setting alone is a tuning too";

    SimI2c_SetFault(SimI2cAbs_Bus(0), SIM_ABS_TUNER_ADDRESS, SIM_I2C_FAULT_NONE);
    EXPECT_EQ(HDIC2501_TunerFault(0), 1) << "kept until the next tuning";
    ASSERT_EQ(HDIC2501_LockChannel(0, 1310, 27500), 0u);
    EXPECT_EQ(HDIC2501_TunerFault(0), 0);
}

}  // namespace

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

}  // namespace

#pragma once
// The simulated card with its ABS-S front-end models attached and both I2C
// buses open, driven by the real driver from a fresh state.
#include "sim/i2c_abs.h"

#include "devices/devices_fixture.h"
#include "devices/i2c.h"
#include "drivers/abs/abs_driver.h"

#include <gtest/gtest.h>

namespace simtest {

class AbsBusCard : public devtest::SimCard {
protected:
    void SetUp() override
    {
        devtest::SimCard::SetUp();
        // The fixture's reset dropped the card's models; attach them as the start does.
        SimI2cAbs_Attach();
        for (u32 bus = 0; bus <= 1; ++bus) {
            I2cParams_st *b = i2c_InitParams(bus);
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(b->i2c_OpenBus(b), 0);
        }
        HDIC2501_ResetState();
    }
    void TearDown() override
    {
        for (u32 bus = 0; bus <= 1; ++bus) {
            I2cParams_st *b = i2c_GetParamsbyPort(bus);
            b->i2c_CloseBus(b);
        }
        devtest::SimCard::TearDown();
    }
};

}  // namespace simtest

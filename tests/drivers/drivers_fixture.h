#pragma once
// A simulated card whose hardware buses 0 and 1 are open, with the card type
// detected from the profile, the test clock on and the I2C journal and
// counters cleared.
#include "core/timer.h"
#include "devices/devices_fixture.h"
#include "devices/fpga_reg.h"
#include "devices/i2c.h"
#include "sim/i2c_sim.h"
#include "tuner/cardtype.h"

#include <vector>

namespace drvtest {

class BusCard : public devtest::SimCard {
protected:
    std::string Profile() const override
    {
        return R"({"card": {"slot": 5, "board_value": 4, "port_count": 4, "hw_version_pins": 1}})";
    }

    void SetUp() override
    {
        devtest::SimCard::SetUp();
        Timer_SetTestClock(true);
        FPGA_REG_Map();
        Tuner_ResetTypeState();
        Tuner_checkType();
        for (u32 bus = 0; bus <= 1; ++bus) {
            I2cParams_st *b = i2c_InitParams(bus);
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(b->i2c_OpenBus(b), 0);
        }
        Timer_SetTestClock(true);  // from 0 again
        SimI2c_ClearJournal();
        SimI2c_ClearCounters();
    }

    void TearDown() override
    {
        Timer_SetTestClock(false);
        for (u32 bus = 0; bus <= 1; ++bus) {
            I2cParams_st *b = i2c_GetParamsbyPort(bus);
            b->i2c_CloseBus(b);
        }
        Tuner_ResetTypeState();
        devtest::SimCard::TearDown();
    }

    // Lengths of the journal's transfers on a bus, reads negative.
    static std::vector<int> Shape(u32 bus)
    {
        std::vector<int> out;
        for (const SimI2cJournal_st &e : SimI2c_Journal(bus)) {
            const int n = static_cast<int>(e.bytes.size());
            out.push_back(e.read ? -n : n);
        }
        return out;
    }

    static std::vector<std::vector<u8>> Writes(u32 bus, u8 address)
    {
        std::vector<std::vector<u8>> out;
        for (const SimI2cJournal_st &e : SimI2c_Journal(bus)) {
            if (!e.read && e.address == address) {
                out.push_back(e.bytes);
            }
        }
        return out;
    }
};

}  // namespace drvtest

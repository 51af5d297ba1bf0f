// The control file's I2C faults: a chip at a bus address stops answering
// ("nack") and answers again ("none"); entries that name no bus, address or
// known fault change nothing.
#include "sim/control.h"

#include "common/platform_select.h"
#include "common/sim_card.h"
#include "core/platform.h"
#include "sim/feeds.h"
#include "sim/i2c_sim.h"
#include "sim/profile.h"
#include "sim/rf_world.h"
#include "sim/sim_fpga.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class SimControlI2cFault : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override
    {
        root = testcommon::MakeProcessRoot("sim_control_i2c_fault_test");
        const fs::path profile = root / "profile.json";
        std::ofstream(profile) << R"({"card": {"board_value": 1}})";
        testcommon::SelectPlatform(profile.string());
        ASSERT_EQ(SimProfile_Load(profile.string()), SIM_PROFILE_OK);
        SimRf_ResetModels();
        SimFpga_Reset();
        SimI2c_Reset();
        fs::create_directories(Path_Resolve("/var/sim"));
        SimControl_Reset();
    }
    void TearDown() override
    {
        fs::remove(Path_Resolve(SIM_CONTROL_FILE));
        SimControl_Reset();
        SimI2c_Reset();
        fs::remove_all(root);
    }
    static void Control(const std::string &json)
    {
        std::ofstream(Path_Resolve(SIM_CONTROL_FILE)) << json;
        SimControl_Reset();
        SimControl_Poll();
    }
};

TEST_F(SimControlI2cFault, AChipStopsAnsweringAndAnswersAgain)
{
    Control(R"({"i2c_faults": [{"bus": 1, "address": 96, "fault": "nack"}, {"bus": 0, "address": 124, "fault": "nack"}]})");
    EXPECT_EQ(SimI2c_Fault(1, 0x60), SIM_I2C_FAULT_NACK);
    EXPECT_EQ(SimI2c_Fault(0, 0x7C), SIM_I2C_FAULT_NACK);
    EXPECT_EQ(SimI2c_Fault(0, 0x60), SIM_I2C_FAULT_NONE) << "only the bus named";
    Control(R"({"i2c_faults": [{"bus": 1, "address": 96, "fault": "none"}]})");
    EXPECT_EQ(SimI2c_Fault(1, 0x60), SIM_I2C_FAULT_NONE);
    EXPECT_EQ(SimI2c_Fault(0, 0x7C), SIM_I2C_FAULT_NACK) << "what the file no longer names stays";
}

TEST_F(SimControlI2cFault, BrokenEntriesChangeNothing)
{
    Control(R"({"i2c_faults": [{"bus": 1, "address": 128, "fault": "nack"}, {"bus": 1, "fault": "nack"},
                               {"bus": 1, "address": 96, "fault": "short"}, {"bus": 1, "address": 96},
                               {"bus": -1, "address": 96, "fault": "nack"}]})");
    for (u32 bus : {0u, 1u})
        for (u8 a : {u8{0x60}, u8{0x00}}) EXPECT_EQ(SimI2c_Fault(bus, a), SIM_I2C_FAULT_NONE) << bus << " " << int{a};
}

}  // namespace

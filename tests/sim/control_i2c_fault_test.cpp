// The control file's I2C faults: a chip at a bus address stops answering
// ("nack") and answers again ("none"); entries that name no bus, address or
// known fault change nothing.
#include "sim/control.h"

#include "common/platform_select.h"
#include "common/sim_card.h"
#include "core/platform.h"
#include "sim/feeds.h"
#include "sim/i2c_avl6211.h"
#include "sim/i2c_rda5815m.h"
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

// The tuner inside an AVL6211 model has no bus address of its own: the file
// names it behind its demodulator's repeater. While it is silent a repeater
// write to it stays pending (0x0417 set) and never reaches it; once it
// answers, the pending transfer is given up and the next one goes through.
TEST_F(SimControlI2cFault, ATunerBehindTheRepeaterStopsAnsweringAndAnswersAgain)
{
    SimI2cAvl6211_AttachCard(true, 4);
    const auto chip = SimI2cAvl6211_Model(0, true);
    ASSERT_TRUE(chip);
    // Port 0 of the card with CI: bus 1, address 0x0D.
    auto writeToTuner = [&] {
        // Pad, register 0x12, value 0x34, count 2, address 0x18, write: the
        // command ends at 0x0417.
        const u8 start[] = {0x00, 0x04, 0x12, 0x00, 0x12, 0x34, 0x02, 0x18, 0x02};
        SimI2cMsg_st msg{0x0D, false, const_cast<u8 *>(start), sizeof start};
        EXPECT_EQ(SimI2c_Transfer(1, &msg, 1), 0u);
    };
    auto statusByte = [&] {
        u8 at[] = {0x00, 0x04, 0x17};
        u8 value = 0xEE;
        SimI2cMsg_st msgs[] = {{0x0D, false, at, 3}, {0x0D, true, &value, 1}};
        EXPECT_EQ(SimI2c_Transfer(1, msgs, 2), 0u);
        return value;
    };
    Control(R"({"i2c_faults": [{"bus": 1, "address": 13, "behind_repeater": 12, "fault": "nack"}]})");
    EXPECT_EQ(SimI2c_Fault(1, 0x0D), SIM_I2C_FAULT_NONE) << "the demodulator still answers";
    writeToTuner();
    EXPECT_EQ(statusByte(), 0x02) << "pending";
    EXPECT_EQ(statusByte(), 0x02) << "still pending";
    EXPECT_EQ(chip->tuner->regs[0x12], 0x00) << "never reached the tuner";

    Control(R"({"i2c_faults": [{"bus": 1, "address": 13, "behind_repeater": 12, "fault": "none"}]})");
    EXPECT_EQ(statusByte(), 0x00) << "given up";
    writeToTuner();
    EXPECT_EQ(statusByte(), 0x00);
    EXPECT_EQ(chip->tuner->regs[0x12], 0x34);

    // No chip there behind the repeater, or no repeater: nothing changes.
    Control(R"({"i2c_faults": [{"bus": 1, "address": 13, "behind_repeater": 96, "fault": "nack"},
                               {"bus": 1, "address": 33, "behind_repeater": 12, "fault": "nack"}]})");
    writeToTuner();
    EXPECT_EQ(statusByte(), 0x00);
}

}  // namespace

// The AVL6211 port whose chip stops answering while locked: its status
// carries no level (not the strong 0 dBm of an unread level), and the level
// comes back with the chip.
#include "drivers/avl6211_fixture.h"
#include "drivers/frontend/fe_status.h"
#include "drivers/lnbh24/lnbh24.h"

#include <filesystem>

namespace {

using avl6211test::Avl6211Card;
using avl6211test::Fixture;

class Avl6211DeadLevel : public Avl6211Card {
protected:
    Avl6211DeadLevel() : Avl6211Card(2) {}
    void SetUp() override
    {
        Avl6211Card::SetUp();
        const std::filesystem::path to = root_ / std::string(AVL6211_FIRMWARE_FILE).substr(1);
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(Fixture("avl6211_fw_ok.bin"), to,
                                   std::filesystem::copy_options::overwrite_existing);
        AVL6211_SetFirmwareFile(nullptr);
    }
};

TEST_F(Avl6211DeadLevel, AFailedLevelReadIsNoLevel)
{
    auto model = Model(1);
    ASSERT_TRUE(model);
    model->carriers.push_back({1308800, 27500, 9, 0, 1, 0, -50, 1000, 1000000, 3, 2, -1, 3});
    ASSERT_EQ(AVLTunerInit(1), 0);
    ASSERT_EQ(LNBH24_SetPolarization(0, 0), 0u);
    const AVL6211_LockRequest_st request = {3840000, 27500, 5150};
    ASSERT_EQ(AVLTunerLockSignal(1, &request), 0);
    TunerStatus status{};
    ASSERT_EQ(Avl6211_GetSignalStatus(1, &status), 0);
    EXPECT_EQ(status.s32RFLevel, -50);

    u32 bus = 0;
    u8 address = 0;
    SimI2cAvl6211_Place(1, false, &bus, &address);
    SimI2c_SetFault(bus, address, SIM_I2C_FAULT_NACK);
    EXPECT_NE(Avl6211_GetSignalStatus(1, &status), 0);
    EXPECT_EQ(status.s32RFLevel, TUNER_RF_LEVEL_NONE);
    SimI2c_SetFault(bus, address, SIM_I2C_FAULT_NONE);
    ASSERT_EQ(Avl6211_GetSignalStatus(1, &status), 0);
    EXPECT_EQ(status.s32RFLevel, -50);
    // A good port without a record to fill is refused like a bad port.
    EXPECT_EQ(Avl6211_GetSignalStatus(1, nullptr), 1);
    EXPECT_EQ(Avl6211_GetSignalStatus(255, &status), 1);
}

}  // namespace

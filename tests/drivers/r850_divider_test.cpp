// R850 output divider across its band edges: for an LO with V <= LO x D < 2V
// (V = 2,200,000 kHz on this chip) the first such D of 2, 4, ... 64 is taken,
// with its settings in registers 46, 45, 32 and 17; the tuner model divides
// by what those settings select, so a wrong setting mistunes the channel.
// DVB-C (standard 23) puts the LO 5 MHz below the RF.
#include "drivers/r850/r850_ops.h"
#include "drivers/r850/r850_regs.h"

#include "drivers/drivers_fixture.h"
#include "sim/i2c_r850.h"
#include "sim/rf_world.h"

#include <cstdlib>
#include <memory>

namespace {

constexpr u8 kTuner = 0;

class R850Divider : public drvtest::BusCard {
protected:
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        R850_ResetState();
        model = std::make_shared<SimI2cR850>(kTuner);
        ASSERT_EQ(SimI2c_Attach(1, SIM_R850_ADDRESS, model), 0u);
        ASSERT_EQ(SimRf_LoadText("[]"), 0u);
    }
    void TearDown() override
    {
        R850_ResetState();
        drvtest::BusCard::TearDown();
    }
    std::shared_ptr<SimI2cR850> model;
};

TEST_F(R850Divider, EachSideOfEveryBandEdgeTakesItsDividerAndTunes)
{
    struct Row {
        u32 rfKHz;
        u32 divider;
        u8 r46, r45, r32, r17;  // what the driver writes for that divider
    };
    // LO edges 550,000 (D 4 above, 8 below), 275,000 (8 / 16), 137,500
    // (16 / 32) and 68,750 (32 / 64); the edge itself belongs to the band
    // above it (V <= LO x D). The 1,100,000 edge lies above the RF limit.
    const Row rows[] = {
        {1002000, 4, 1, 0, 0, 0}, {555000, 4, 1, 0, 0, 0}, {554999, 8, 2, 1, 1, 1},
        {280000, 8, 2, 1, 1, 1},  {279999, 16, 2, 2, 1, 0}, {142500, 16, 2, 2, 1, 0},
        {142499, 32, 2, 3, 1, 0}, {73750, 32, 2, 3, 1, 0},  {73749, 64, 2, 3, 1, 0},
        {40000, 64, 2, 3, 1, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.rfKHz);
        ASSERT_EQ(R850_SetPllData(kTuner, {r.rfKHz, 23, 1, 1}), 1);
        EXPECT_EQ(2u << ((R850_GetShadow(kTuner, 30) >> 2) & 7), r.divider);
        EXPECT_EQ(R850_GetShadow(kTuner, 46) & 3, r.r46);
        EXPECT_EQ((R850_GetShadow(kTuner, 45) >> 2) & 3, r.r45);
        EXPECT_EQ(R850_GetShadow(kTuner, 32) & 3, r.r32);
        EXPECT_EQ(R850_GetShadow(kTuner, 17) >> 7, r.r17);
        EXPECT_EQ(model->OutputDivider(), r.divider);
        // The PLL's fractional rule moves the VCO by at most R / 128 (R up
        // to the 16 MHz crystal): 125 kHz, divided by D at the LO.
        EXPECT_LE(std::abs(static_cast<int>(model->TunedKHz()) - static_cast<int>(r.rfKHz)), 125.0 / r.divider + 1)
            << model->TunedKHz();
    }
}

// The model itself: settings that disagree with the divider field mistune,
// settings of no divider tune nothing.
TEST_F(R850Divider, TheModelDividesByWhatTheSettingsSelect)
{
    ASSERT_EQ(R850_SetPllData(kTuner, {600000, 23, 1, 1}), 1);
    ASSERT_EQ(model->OutputDivider(), 4u);
    const u32 right = model->TunedKHz();
    EXPECT_EQ(right, 600000u);
    // Divider 8's settings under divider 4's field: the LO halves.
    model->regs[46] = static_cast<u8>((model->regs[46] & ~3) | 2);
    model->regs[45] = static_cast<u8>((model->regs[45] & ~0x0C) | 1 << 2);
    model->regs[32] = static_cast<u8>((model->regs[32] & ~3) | 1);
    model->regs[17] = static_cast<u8>(model->regs[17] | 0x80);
    EXPECT_EQ(model->OutputDivider(), 8u);
    EXPECT_EQ(model->TunedKHz(), (right - SIM_R850_IF_KHZ) / 2 + SIM_R850_IF_KHZ);
    // Register 46 bits 1..0 of 0 name no divider.
    model->regs[46] = static_cast<u8>(model->regs[46] & ~3);
    EXPECT_EQ(model->OutputDivider(), 0u);
    EXPECT_EQ(model->TunedKHz(), 0u);
}

}  // namespace

#pragma once
// A card with AVL6882 models (an MxL608 behind each) on ports 0-3, the
// shipped patch images in the firmware folder and the test clock on.
#include "drivers/avl6882/avl6882_api.h"
#include "drivers/avl6882/avl6882_chip.h"
#include "drivers/avl6882/avl6882_ops.h"
#include "drivers/avl6882/avl6882_patch.h"
#include "drivers/avl6882/avl6882_rx.h"
#include "drivers/drivers_fixture.h"
#include "sim/i2c_avl6882.h"
#include "sim/rf_world.h"

#include <filesystem>
#include <string>

namespace avl6882test {

class Avl6882Card : public drvtest::BusCard {
protected:
    // Board value 5 is the J.83B card, 3 the DVB-T/T2 card.
    explicit Avl6882Card(u32 boardValue = 5, u32 chipId = SIM_AVL6882_CHIP_ID) : board_(boardValue), chipId_(chipId) {}

    std::string Profile() const override
    {
        return R"({"card": {"slot": 5, "board_value": )" + std::to_string(board_) +
               R"(, "port_count": 4, "hw_version_pins": 1}})";
    }

    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        log_SetLevel("INFO", 1);
        testcommon::InstallFirmwareImages(root_);
        AVL6882_ForgetPatchImages();
        AVL6882_ResetChipObjects();  // error totals and options of an earlier test
        AVL6882_ResetLogThrottles();
        for (u8 p = 0; p < 4; ++p) {
            ASSERT_EQ(SimI2cAvl6882_AttachPort(p, chipId_), 0u);
            ChipInternal6882 *c = AVL6882_Chip(p);
            c->fwSupplied = 0;
            c->sleeping = 0;
        }
        SimI2c_ClearJournal();
        SimI2c_ClearCounters();
    }

    void TearDown() override
    {
        SimRf_LoadText("[]");
        AVL6882_ForgetPatchImages();
        drvtest::BusCard::TearDown();
    }

    static std::shared_ptr<SimI2cAvl6882> Model(u8 port) { return SimI2cAvl6882_Demod(port); }

    // Boots the port and switches it to a standard (0 J.83B, 2 DVB-T/T2, 3 ISDB-T).
    static void Bring(u8 port, u8 standard)
    {
        const u8 tunerMode = standard == 0 ? 3 : standard == 3 ? 2 : 0;
        ASSERT_EQ(AVL6882TunerInit(port, tunerMode), 0);
        ASSERT_EQ(AVL_SetWorkMode(port, standard), 0u);
        ASSERT_EQ(Model(port)->RunningStandard(), standard);
    }

    u32 board_;
    u32 chipId_;
};

}  // namespace avl6882test

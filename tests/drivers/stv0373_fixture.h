#pragma once
// The STV0373 test cards: a scripted register file at 0x0C (port 0, bus 1),
// and the four ports on the chip models with their MxL608s, the defaults
// table and an RF world.
#include "drivers/stv0373/stv0373.h"

#include "drivers/drivers_fixture.h"
#include "sim/i2c_stv0373.h"
#include "sim/rf_world.h"

#include <filesystem>
#include <memory>

namespace stv0373test {

constexpr u8 kPort = 0;
constexpr u8 kAddress = 0x0C;

// Register 0x64 reads its first-stage lock from a given poll on.
struct ScriptedChip : SimI2cRegDevice {
    u32 lockFromPoll = 0;  // 0: never
    u32 polls = 0;
    u8 OnRead(u8 reg) override
    {
        if (reg == 0x64) {
            ++polls;
            return lockFromPoll != 0 && polls >= lockFromPoll ? 0x0B : 0x00;
        }
        return regs[reg];
    }
};

class Stv0373RegisterTest : public drvtest::BusCard {
protected:
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        chip = std::make_shared<ScriptedChip>();
        ASSERT_EQ(SimI2c_Attach(1, kAddress, chip), 0u);
        SimI2c_ClearJournal();
    }
    std::shared_ptr<ScriptedChip> chip;
    STV0373ChipHandle handle{kAddress, kPort, 0, nullptr, 0, 0};
};

class Stv0373PortTest : public drvtest::BusCard {
protected:
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        for (u8 p = 0; p < 4; ++p) {
            ASSERT_EQ(SimI2cStv0373_AttachPort(p), 0u);
            // These tests feed the driver's maps any figure and power.
            SimI2cStv0373_Demod(p)->rawFigures = true;
            SimI2cStv0373_Demod(p)->tuner->boardPath = nullptr;
        }
        const std::filesystem::path app = root_ / "ombrix_app/app";
        std::filesystem::create_directories(app);
        std::filesystem::copy_file(std::filesystem::path(SOURCE_DIR) / "data/stv0373_defaults.json",
                                   app / "stv0373_defaults.json", std::filesystem::copy_options::overwrite_existing);
        D0373_ForgetDefaults();
        ASSERT_EQ(SimRf_LoadText(R"([
            {"port": 0, "carriers": [{"frequency_khz": 474000, "standard": "atsc", "level_dbm": -45.5, "snr_db": 30}]},
            {"port": 1, "carriers": [{"frequency_khz": 599900, "standard": "atsc", "level_dbm": -30, "snr_db": 5}]},
            {"port": 2, "carriers": [{"frequency_khz": 474000, "standard": "dvbc", "level_dbm": -40}]}])"),
                  0u);
        SimI2c_ClearJournal();
        SimI2c_ClearCounters();
    }
    void TearDown() override
    {
        SimRf_LoadText("[]");
        D0373_ForgetDefaults();
        drvtest::BusCard::TearDown();
    }
};

}  // namespace stv0373test

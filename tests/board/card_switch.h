#pragma once
// Switching the simulated card to another board value inside a test, and
// detecting its type again as the start-up does.
#include "board/cardtype.h"
#include "board/param.h"
#include "devices/devices_fixture.h"
#include "devices/fpga_reg.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace devtest {

// Detection over selection files as a card that holds the J.83B (6) and CAM
// (9) choices would have them, the others zero.
inline void DetectCardType()
{
    Tuner_ResetTypeState();
    for (const char *file : {TUNER_SELECT_FILE, TUNER_SELECT_TX_FILE}) {
        u32 zero = 0;
        PARAM_WriteFile(file, &zero, sizeof zero);
    }
    u32 annexb = 6, cam = 9;
    PARAM_WriteFile(TUNER_SELECT_DVBC01_FILE, &annexb, sizeof annexb);
    PARAM_WriteFile(TUNER_SELECT_CAM_FILE, &cam, sizeof cam);
    Tuner_checkType();
}

// A four-port card of the board value in slot 5, with an identity EEPROM when
// asked; the register window mapped again and the type detected.
inline void UseBoardValue(const std::filesystem::path &root, u32 boardValue, bool eeprom = true)
{
    const std::string profile = R"({"card": {"slot": 5, "board_value": )" + std::to_string(boardValue) +
                                R"(, "port_count": 4})" + (eeprom ? R"(, "eeprom": "00 01"})" : "}");
    WriteFile(root / "profile.json", profile);
    ASSERT_EQ(SimProfile_Load((root / "profile.json").string()), SIM_PROFILE_OK);
    SimSysfs_Create(SimProfile_Get());
    SimFpga_Reset();
    FPGA_REG_Map();
    DetectCardType();
}

}  // namespace devtest

#pragma once
// The simulated card of the scan tests: a root of the test's own, a card type
// and port count read by detection from the simulated FPGA, captured logs and
// instant sleeps.
#include "board/cardtype.h"
#include "board/param.h"
#include "common/log_capture.h"
#include "common/sim_card.h"
#include "core/platform.h"
#include "core/timer.h"
#include "scan/bitrate.h"
#include "scan/clearts.h"
#include "scan/scanreq.h"
#include "tsmodel/outstore.h"
#include "tuner/tuner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include <filesystem>
#include <fstream>

namespace scantest {

// Board values of the detection: 0 DVB-C (4 ports), 2 DVB-S2 free-to-air
// (8 ports with a port register below 4), 3 DVB-T/T2 (4 ports).
constexpr u32 kBoardDvbc = 0;
constexpr u32 kBoardFta = 2;
constexpr u32 kBoardDvbt = 3;
constexpr u32 kBoardAtsc = 4;
constexpr u32 kBoardCam = 7;  // 8 or 9 by the CAM select file

class CardTest : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        testlog::LogCapture::SetUp();
        Timer_SetTestClock(true);
        // Scan requests and rates of an earlier test must not reach this one.
        Bitrate_ResetState();
        for (u8 c = 0; c < 8; ++c) {
            TSP_SetClearTSFlag(c, 0);
            Tuner_ClearLockFreqChangeFlag(c);
        }
        for (u32 c = 0; c < SCAN_CHANNELS; ++c) {
            TSScan_flag[c].store(0);
            TSScan_flag2[c].store(0);
            TSInfoModify_flag[c].store(0);
        }
        std::atomic_ref<u8>(TSScan_flag1).store(0);
    }
    void TearDown() override
    {
        Timer_SetTestClock(false);
        Tuner_ResetTypeState();
        testlog::LogCapture::TearDown();
    }

    // The ERROR lines logged so far: a path that worked logs none.
    static std::vector<std::string> ErrorLines()
    {
        std::vector<std::string> out;
        for (const testlog::LogLine &l : testlog::Lines())
            if (l.level == "ERROR") out.push_back(l.module + ": " + l.text);
        return out;
    }

    void Card(u32 boardValue, u32 portRegister = 4, u32 camSelect = 9)
    {
        std::filesystem::create_directories(Path_Resolve("/ombrix_data"));
        Tuner_ResetTypeState();
        for (auto [file, value] : {std::pair{TUNER_SELECT_FILE, 0u}, std::pair{TUNER_SELECT_TX_FILE, 0u},
                                   std::pair{TUNER_SELECT_DVBC01_FILE, 6u}, std::pair{TUNER_SELECT_CAM_FILE, camSelect}})
            ASSERT_EQ(PARAM_WriteFile(file, &value, sizeof(value)), PARAM_OK);
        const auto profile = root_ / "profile.json";
        std::ofstream(profile) << "{\"card\": {\"slot\": 2, \"board_value\": " << boardValue
                               << ", \"port_count\": " << portRegister << ", \"cam_card\": 0, \"hw_version_pins\": 0}}";
        ASSERT_NO_FATAL_FAILURE(testcommon::LoadSimCard(profile));
        Tuner_checkType();
    }
};

}  // namespace scantest

#pragma once
// Quiet set-up of the fuzz targets: a root folder of their own and the log
// block initialised with every level off, so that parsing is all that runs.
#include "core/log.h"
#include "core/platform.h"
#include "devices/fpga_reg.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"
#include "tests/common/platform_select.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// The fuzz target's root folder, removed at exit.
inline std::filesystem::path &FuzzRootHolder()
{
    static std::filesystem::path root;
    return root;
}

// Root "<temp>/<name>-<pid>" and the log block quiet; for the first call of
// a target.
inline bool FuzzQuietInit(const std::string &name)
{
    const std::filesystem::path &root = FuzzRootHolder() =
        std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(FuzzRootHolder(), ec);
    });
    Platform_SetRoot(root.string());
    testcommon::SelectPlatform("");
    Log_LogCrtlInit();
    log_Init("/ombrix_data/log/receiver.log");
    log_InitCtrlTable();
    LogCtrlParams_st *c = Log_GetLogCtrlParams();
    for (int i = 0; i < 4; ++i) {
        c->rows[LOG_LEVEL_ROW + i].u8Enable = 0;
        c->rows[LOG_OUTPUT_ROW + i].u8Enable = 0;
    }
    return true;
}

inline bool IPLinkFuzzInit() { return FuzzQuietInit("iplink-fuzz"); }

// FuzzQuietInit and the simulated card on that root, so that whatever the
// code under test would run or write is only recorded.
inline bool FuzzSimCardInit(const std::string &name)
{
    FuzzQuietInit(name);
    const std::string profile = (FuzzRootHolder() / "profile.json").string();
    {
        std::ofstream out(profile);
        out << "{\"card\": {\"slot\": 2, \"board_value\": 1}}";
    }
    testcommon::SelectPlatform(profile);
    SimProfile_Load(profile);
    SimSysfs_Create(SimProfile_Get());
    SimFpga_Reset();
    FPGA_REG_Map();
    return true;
}

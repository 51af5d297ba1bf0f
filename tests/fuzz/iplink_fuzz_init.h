#pragma once
// Quiet set-up of the fuzz targets: a root folder of their own and the log
// block initialised with every level off, so that parsing is all that runs.
#include "core/log.h"
#include "core/platform.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::filesystem::path &IPLinkFuzzRoot()
{
    static std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("iplink-fuzz-" + std::to_string(getpid()));
    return root;
}

inline bool IPLinkFuzzInit()
{
    const std::filesystem::path &root = IPLinkFuzzRoot();
    std::filesystem::create_directories(root);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(IPLinkFuzzRoot(), ec);
    });
    Platform_SetRoot(root.string());
    Platform_SetSim("");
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

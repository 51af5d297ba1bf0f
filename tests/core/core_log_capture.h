#pragma once
// Captures what the core modules log, through the log block's custom output,
// with the file and system-log outputs off so that tests leave nothing behind.
#include "core/log.h"
#include "core/platform.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace coretest {

struct LogLine {
    std::string level, module, text;
};

inline std::mutex &CaptureLock()
{
    static std::mutex m;
    return m;
}

inline std::vector<LogLine> &Captured()
{
    static std::vector<LogLine> lines;
    return lines;
}

inline void CaptureOutput(const char *level, const char *module, const char *text)
{
    std::lock_guard lk(CaptureLock());
    Captured().push_back({level, module, text});
}

// A temporary root of the test process, the log block with the custom output
// captured, and the captured lines.
class LogCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = std::filesystem::temp_directory_path() /
                ("coretools-" + std::to_string(getpid()));
        std::filesystem::create_directories(root_);
        Platform_SetRoot(root_.string());
        Log_LogCrtlInit();
        log_InitCtrlTable();
        log_Init("/ombrix_data/log/receiver.log");
        log_InitCtrlTable();  // settings of an earlier run must not filter lines
        LogCtrlParams_st *c = Log_GetLogCtrlParams();
        for (int i = 0; i < 4; ++i) {
            std::string_view name = c->rows[LOG_OUTPUT_ROW + i].name;
            c->rows[LOG_OUTPUT_ROW + i].u8Enable = name == "CUSTOM" ? 1 : 0;
        }
        c->log_CustomOutput = CaptureOutput;
        Clear();
    }

    void TearDown() override
    {
        Log_GetLogCtrlParams()->log_CustomOutput = log_CustomOutput;
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    static void Clear()
    {
        std::lock_guard lk(CaptureLock());
        Captured().clear();
    }

    // Number of captured lines of the level and module that contain text.
    static int Count(std::string_view level, std::string_view module, std::string_view text)
    {
        std::lock_guard lk(CaptureLock());
        int n = 0;
        for (const LogLine &l : Captured()) {
            if (l.level == level && l.module == module &&
                l.text.find(text) != std::string::npos) {
                ++n;
            }
        }
        return n;
    }

    static std::vector<LogLine> Lines()
    {
        std::lock_guard lk(CaptureLock());
        return Captured();
    }

    std::filesystem::path root_;
};

}  // namespace coretest

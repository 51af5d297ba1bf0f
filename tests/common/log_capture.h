#pragma once
// The log block's custom output captured in memory, with the file and
// system-log outputs off so that tests leave nothing behind.
#include "core/log.h"
#include "core/platform.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace testlog {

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

// Starts the log block with only the custom output on, sent to output.
inline void StartCustomOnly(LogOutputFn output = CaptureOutput)
{
    // Without a root of the test's own the settings file and the log folder
    // would land in this machine's own data folder.
    if (Path_Resolve("/ombrix_data") == "/ombrix_data") {
        ADD_FAILURE() << "the log is started without a root folder of the test's own (Platform_SetRoot first)";
        return;
    }
    auto customOnly = [output] {
        LogCtrlParams_st *c = Log_GetLogCtrlParams();
        for (int i = 0; i < 4; ++i) {
            std::string_view name = c->rows[LOG_OUTPUT_ROW + i].name;
            c->rows[LOG_OUTPUT_ROW + i].u8Enable = name == "CUSTOM" ? 1 : 0;
        }
        c->log_CustomOutput = output;
    };
    Log_LogCrtlInit();
    log_InitCtrlTable();
    customOnly();
    // log_Init restores the settings file before it logs: with this one what it
    // logs stays out of the root's files and out of the machine's system log.
    std::error_code ec;
    std::filesystem::create_directories(Path_Resolve("/ombrix_data"), ec);
    if (FILE *f = std::fopen(Path_Resolve("/ombrix_data/logSetting.json").c_str(), "w")) {
        std::fputs("{\"LogLevel\": {}, \"LogModule\": {}, \"LogOutputMode\": {\"CONSOLE\": 0, \"SYSLOG\": 0, \"UNIQLOG\": 0, \"CUSTOM\": 1}}\n", f);
        std::fclose(f);
    }
    log_Init("/ombrix_data/log/receiver.log");
    log_InitCtrlTable();  // settings of an earlier run must not filter lines
    customOnly();
}

// Gives the custom output back to the log block's own.
inline void RestoreCustomOutput() { Log_GetLogCtrlParams()->log_CustomOutput = log_CustomOutput; }

inline void Clear()
{
    std::lock_guard lk(CaptureLock());
    Captured().clear();
}

// Number of captured lines of the level and module that contain text.
inline int Count(std::string_view level, std::string_view module, std::string_view text)
{
    std::lock_guard lk(CaptureLock());
    int n = 0;
    for (const LogLine &l : Captured()) {
        if (l.level == level && l.module == module && l.text.find(text) != std::string::npos) {
            ++n;
        }
    }
    return n;
}

inline std::vector<LogLine> Lines()
{
    std::lock_guard lk(CaptureLock());
    return Captured();
}

// The texts captured so far, which are then forgotten.
inline std::vector<std::string> TakeTexts()
{
    std::lock_guard lk(CaptureLock());
    std::vector<std::string> texts;
    for (LogLine &l : Captured()) texts.push_back(std::move(l.text));
    Captured().clear();
    return texts;
}

// A temporary root of the test, the log block with the custom output
// captured, and the captured lines.
class LogCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A root of each test's own: a file an earlier test's threads or log
        // output leave behind cannot reach it.
        // Made by mkdtemp: a folder of that name left by a killed process of
        // the same pid (perhaps another user's) is never taken over.
        static unsigned serial = 0;
        std::string pattern = (std::filesystem::temp_directory_path() /
                               ("coretools-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + "-XXXXXX"))
                                  .string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
        root_ = pattern;
        Platform_SetRoot(root_.string());
        StartCustomOnly();
        Clear();
    }

    void TearDown() override
    {
        RestoreCustomOutput();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    static void Clear() { testlog::Clear(); }

    // Number of captured lines of the level and module that contain text.
    static int Count(std::string_view level, std::string_view module, std::string_view text)
    {
        return testlog::Count(level, module, text);
    }

    static std::vector<LogLine> Lines() { return testlog::Lines(); }

    std::filesystem::path root_;
};

}  // namespace testlog

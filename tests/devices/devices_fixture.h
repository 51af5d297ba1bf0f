#pragma once
// A simulated card of the test process's own: a root folder under /tmp, a
// profile written there, the simulated device models reset, and the log
// lines captured through the custom output.
#include "core/cmd.h"
#include "core/log.h"
#include "core/platform.h"
#include "sim/gpio_sim.h"
#include "sim/i2c_sim.h"
#include "sim/phy_sim.h"
#include "sim/profile.h"
#include "sim/sim.h"

#include <cJSON.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace devtest {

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

inline void WriteFile(const std::filesystem::path &path, std::string_view text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string ReadFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The argument vectors the command runner recorded, in order.
inline std::vector<std::vector<std::string>> RecordedCommands()
{
    std::vector<std::vector<std::string>> out;
    std::ifstream in(Cmd_SimJournalPath());
    std::string line;
    while (std::getline(in, line)) {
        cJSON *root = cJSON_Parse(line.c_str());
        const cJSON *argv = cJSON_GetObjectItemCaseSensitive(root, "argv");
        std::vector<std::string> words;
        const cJSON *word = nullptr;
        cJSON_ArrayForEach(word, argv)
        {
            if (cJSON_IsString(word)) {
                words.emplace_back(word->valuestring);
            }
        }
        out.push_back(words);
        cJSON_Delete(root);
    }
    return out;
}

class SimCard : public ::testing::Test {
protected:
    // The profile of the test; the default card sits in slot 5.
    virtual std::string Profile() const
    {
        return R"({"card": {"slot": 5, "board_value": 1, "port_count": 4}, "temperature_mdeg": 45000,
                   "phy_id": "0x0000011A"})";
    }

    void SetUp() override
    {
        static int counter = 0;
        root_ = std::filesystem::path("/tmp") /
                ("devices-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        WriteFile(root_ / "profile.json", Profile());
        Platform_SetRoot(root_.string());
        Platform_SetSim((root_ / "profile.json").string());
        Log_LogCrtlInit();
        log_InitCtrlTable();
        log_Init("/ombrix_data/log/receiver.log");
        log_InitCtrlTable();
        LogCtrlParams_st *c = Log_GetLogCtrlParams();
        for (int i = 0; i < 4; ++i) {
            std::string_view name = c->rows[LOG_OUTPUT_ROW + i].name;
            c->rows[LOG_OUTPUT_ROW + i].u8Enable = name == "CUSTOM" ? 1 : 0;
        }
        c->log_CustomOutput = CaptureOutput;
        log_SetLevel("DEBUG", 1);
        ASSERT_EQ(Sim_Start(), 0u);
        SimI2c_Reset();
        SimGpio_Reset();
        SimPhy_Reset();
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

    // Captured lines of the level and module that contain the text.
    static int Count(std::string_view level, std::string_view module, std::string_view text)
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

    std::filesystem::path root_;
};

// Standard output of a call (the device code prints some failures there).
template <class F>
std::string StdoutOf(F &&call)
{
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    call();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace devtest

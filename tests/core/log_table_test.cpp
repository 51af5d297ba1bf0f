// Every row of the log control table as the card fills it, and the settings
// file the web and the factory reset read back: names, order and defaults.
#include "common/platform_select.h"
#include "core/log.h"
#include "core/platform.h"

#include <gtest/gtest.h>

#include <cJSON.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Row {
    int row;
    const char *name;
    int enable;
};

// Rows 0-3 the levels, 4-7 the outputs, 8-26 the module tags; 27-39 empty.
const std::vector<Row> kRows = {
    {0, "ERROR", 1},   {1, "WARNING", 1}, {2, "INFO", 1},    {3, "DEBUG", 0},    {4, "CONSOLE", 0},
    {5, "SYSLOG", 1},  {6, "UNIQLOG", 1}, {7, "CUSTOM", 1},  {8, "SYS", 1},      {9, "INIT", 1},
    {10, "FPGA", 1},   {11, "GPIO", 1},   {12, "IIC", 1},    {13, "CI", 1},      {14, "TEMP", 1},
    {15, "WEB", 1},    {16, "USER", 1},   {17, "UART", 1},   {18, "COMM", 1},    {19, "SOCKET", 1},
    {20, "TSP", 1},    {21, "SIP", 1},    {22, "TUNER", 1},  {23, "PARAM", 1},   {24, "BISS", 1},
    {25, "UPGRADE", 1}, {26, "MSGQ", 1},
};

class LogTable : public ::testing::Test {
protected:
    fs::path root;
    void SetUp() override
    {
        static std::atomic<int> n{0};
        root = fs::path("/tmp") / ("log_table_test_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        fs::remove_all(root);
        fs::create_directories(root);
        Platform_SetRoot(root.string());
        testcommon::SelectPlatform(SOURCE_DIR "/tests/fixtures/profiles/plain_card.json");
        Log_LogCrtlInit();
        log_DeInit();
    }
    void TearDown() override
    {
        log_DeInit();
        Log_LogCrtlInit();
        log_InitCtrlTable();
        fs::remove_all(root);
    }
};

TEST_F(LogTable, EveryRowHasItsNameAndDefault)
{
    LogCtrlParams_st *c = Log_GetLogCtrlParams();
    for (LogCtrlRow_st &r : c->rows) {
        r.u8Enable = 7;
        std::snprintf(r.name, sizeof r.name, "junk");
    }
    c->log_InitCtrlTable();
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(c->rows[r.row].name, r.name);
        EXPECT_EQ(c->rows[r.row].u8Enable, r.enable);
    }
    for (int row = 27; row < 40; ++row) {
        SCOPED_TRACE(row);
        EXPECT_STREQ(c->rows[row].name, "") << "an empty row";
        EXPECT_EQ(c->rows[row].u8Enable, 0);
    }
    EXPECT_EQ(QXLog_GetLevelNumber(), 4);
    EXPECT_EQ(QXLog_GetOutputModeNumber(), 4);
    EXPECT_EQ(QXLog_GetModuleNumber(), 19);
}

// Each name is found in its own part only: the set and query operations of
// levels, outputs and modules reach every row and none of another part.
TEST_F(LogTable, EachPartAnswersForItsOwnNames)
{
    LogCtrlParams_st *c = Log_GetLogCtrlParams();
    c->log_InitCtrlTable();
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.name);
        const bool level = r.row < 4, output = r.row >= 4 && r.row < 8, module = r.row >= 8;
        EXPECT_EQ(c->log_IsLevelEnable(r.name), level ? r.enable : 0);
        EXPECT_EQ(c->log_IsOutputEnable(r.name), output ? r.enable : 0);
        EXPECT_EQ(c->log_IsModuleEnable(r.name), module ? r.enable : 0);
        const u8 flipped = r.enable != 0 ? 0 : 1;
        c->log_SetLevel(r.name, flipped);
        c->log_SetModule(r.name, flipped);
        EXPECT_EQ(c->rows[r.row].u8Enable, output ? r.enable : flipped);
    }
}

TEST_F(LogTable, LevelIndexOfTheWebRing)
{
    const struct {
        const char *name;
        int index;
    } cases[] = {{"DEBUG", 0}, {"INFO", 1}, {"WARNING", 2}, {"ERROR", 3}, {"SYS", 1}, {"debug", 1}, {"", 1}, {nullptr, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        EXPECT_EQ(Log_GetLogCtrlParams()->log_GetLevelIndex(c.name), c.index);
    }
}

// A missing settings file is written with the defaults: one member per named
// row of each part, and nothing else.
TEST_F(LogTable, TheDefaultSettingsFileHoldsEveryNamedRow)
{
    log_Init("/ombrix_data/log/receiver.log");
    std::ifstream in(root / "ombrix_data/logSetting.json");
    std::stringstream text;
    text << in.rdbuf();
    cJSON *json = cJSON_Parse(text.str().c_str());
    ASSERT_NE(json, nullptr) << text.str();
    const char *parts[3] = {"LogLevel", "LogOutputMode", "LogModule"};
    int members[3] = {0, 0, 0};
    for (int p = 0; p < 3; ++p) {
        const cJSON *obj = cJSON_GetObjectItemCaseSensitive(json, parts[p]);
        ASSERT_TRUE(cJSON_IsObject(obj)) << parts[p];
        members[p] = cJSON_GetArraySize(obj);
    }
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.name);
        const char *part = parts[r.row < 4 ? 0 : r.row < 8 ? 1 : 2];
        const cJSON *v = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(json, part), r.name);
        ASSERT_TRUE(cJSON_IsNumber(v));
        EXPECT_EQ(v->valueint, r.enable);
    }
    EXPECT_EQ(members[0], 4);
    EXPECT_EQ(members[1], 4);
    EXPECT_EQ(members[2], 19);
    cJSON_Delete(json);
}

}  // namespace

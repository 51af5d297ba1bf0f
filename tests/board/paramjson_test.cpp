// Flat JSON settings files.
#include "board/paramjson.h"

#include "board/param.h"
#include "common/log_capture.h"
#include "core/platform.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class ParamJsonTest : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        testlog::LogCapture::SetUp();
        fs::create_directories(Path_Resolve("/ombrix_data"));
    }
    // Opening the stream for output truncates the file, so a shorter text leaves nothing of a
    // longer one behind.
    static void Write(const char *fixedPath, const std::string &text)
    {
        std::ofstream(Path_Resolve(fixedPath), std::ios::binary) << text;
    }
};

TEST_F(ParamJsonTest, FlatJsonSettingsReplaceTheFileAndReadItWhole)
{
    const char *path = "/ombrix_data/CI_param.json";
    // An older, longer file, and a key beyond its first kilobyte.
    Write(path, "{\"SearchTime\": 7, \"Enable\": false, \"pad\": \"" + std::string(1200, 'p') +
                    "\", \"Late\": 42}");
    u32 search = 0, late = 0;
    // Starts at 1 so that the false in the file is a visible change.
    u8 enable = 1;
    // The target's width has to suit its kind: a number goes into a u32, a boolean into a u8.
    ParamJsonItem_st items[] = {
        {"SearchTime", PARAM_JSON_NUMBER, &search},
        {"Enable", PARAM_JSON_BOOL, &enable},
        {"Late", PARAM_JSON_NUMBER, &late},
    };
    ASSERT_EQ(PARAM_restoreFromJson(path, items, 3), 0u);
    EXPECT_EQ(search, 7u);
    EXPECT_EQ(enable, 0);
    EXPECT_EQ(late, 42u);

    search = 3000;
    enable = 1;
    // The count 2 leaves "Late" out, and the saved object must then have two keys: the old "pad"
    // and "Late" are gone, not merged in.
    ASSERT_EQ(PARAM_saveToJson(path, items, 2), 0u);
    cJSON *root = cJSON_Parse(ReadAll(Path_Resolve(path)).c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(cJSON_GetArraySize(root), 2);
    cJSON_Delete(root);

    // Zeroed first, so that 3000 and 1 can have come from the file alone; "Late", no longer
    // stored, stays 0 and is logged without failing the call.
    search = late = 0;
    enable = 0;
    Clear();
    ASSERT_EQ(PARAM_restoreFromJson(path, items, 3), 0u);
    EXPECT_EQ(search, 3000u);
    EXPECT_EQ(enable, 1);
    EXPECT_EQ(late, 0u);  // missing: kept
    EXPECT_EQ(Count("ERROR", "SYS", "parameter Late not exit"), 1);

    Write(path, "{\"SearchTime\": -5, \"Enable\": 1}");
    // A mark that the file does not hold, so a value taken from -5 would show.
    search = 9;
    ASSERT_EQ(PARAM_restoreFromJson(path, items, 2), 0u);
    EXPECT_EQ(search, 9u);  // out of 32 bits: kept
    EXPECT_EQ(enable, 1);   // a number is no boolean: kept
    EXPECT_EQ(PARAM_restoreFromJson("/ombrix_data/none.json", items, 1), PARAM_ERR_MISSING);
    // Damaged, or JSON that is no object: refused, the settings kept, the
    // file named.
    for (const char *bad : {"not json", "[1, 2]", "\x01\x02\x03"}) {
        Write(path, bad);
        search = 9;
        EXPECT_EQ(PARAM_restoreFromJson(path, items, 1), 4u) << bad;
        EXPECT_EQ(search, 9u) << bad;
    }
    // One line for each of the three bad texts; the missing file before the loop adds none to this
    // count.
    EXPECT_EQ(Count("ERROR", "SYS", "refused: not a JSON object"), 3);
}

}  // namespace

// Whole-process runs on the simulated card: the CI parameter file written
// with its defaults on a fresh root, and a stored scan time out of range
// taken into its range at the next start.
#include "system/card_process.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <chrono>
#include <fstream>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = std::chrono::seconds(60);

// Members of the file when it is whole JSON, else -1.
int MemberCount(const fs::path &file)
{
    cJSON *root = cJSON_Parse(testcommon::ReadText(file).c_str());
    if (root == nullptr) return -1;
    const int n = cJSON_GetArraySize(root);
    cJSON_Delete(root);
    return n;
}

TEST(CIParamCard, AFreshCardWritesTheDefaultsAndARestartClampsTheScanTime)
{
    systest::CardProcess card("ciparam");
    ASSERT_FALSE(card.root().empty());
    std::ofstream(card.Profile()) << R"({"card": {"slot": 5, "board_value": 0, "port_count": 4}})";
    systest::WriteAllLevelsOn(card.root());
    const fs::path file = card.root() / "ombrix_data/CI_param.json";

    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started());
    ASSERT_EQ(card.WaitFor([&] { return MemberCount(file) == 20; }, kLimit, std::chrono::milliseconds(100)),
              systest::Wait::kFound);
    card.Stop();
    cJSON *root = cJSON_Parse(testcommon::ReadText(file).c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(root, "SearchTime")->valuedouble, 1000);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(root, "SiTableSearchTime")->valuedouble, 5000);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(root, "CApmtVerUse")->valuedouble, 1);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(root, "CatAutoUpdateTime1")->valuedouble, 720);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(root, "IsAutoSearch")));
    cJSON_ReplaceItemInObjectCaseSensitive(root, "SearchTime", cJSON_CreateNumber(500));
    char *text = cJSON_Print(root);
    cJSON_Delete(root);
    testcommon::WriteText(file, text);
    cJSON_free(text);

    card.Start(systest::Streams::kNullInputOneOutput, "receiver2.out");
    ASSERT_TRUE(card.started());
    EXPECT_EQ(card.WaitForLog("SearchTime 500 out of range, 1000 used", kLimit, std::chrono::milliseconds(100)),
              systest::Wait::kFound);
    card.Stop();
}

}  // namespace

// The CI parameter file: the key table, defaults, round trip and the ranges
// of values read back.
#include "descramble/ci_param.h"

#include "board/param.h"
#include "common/files.h"
#include "common/log_capture.h"
#include "core/platform.h"
#include "descramble/ci.h"
#include "routing/dest.h"
#include "scan/scanreq.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace {

class CIParamTest : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        testlog::LogCapture::SetUp();
        // The rates have a file of their own: the defaults do not set them.
        u32MaxBitrate[0] = u32MaxBitrate[1] = CAM_MAX_BITRATE_DEFAULT;
        std::filesystem::create_directories(Path_Resolve("/ombrix_data"));
        std::filesystem::remove(File());
        // Not reset by the defaults, and set by other tests of the process.
        u32MaxBitrate[0] = u32MaxBitrate[1] = 3;
    }
    static std::filesystem::path File() { return Path_Resolve(CI_PARAM_FILE); }
    static void Write(const std::string &text) { testcommon::WriteText(File(), text); }
};

const char *const kKeys[] = {
    "ReconstructCAdesc", "CApmtVerUse", "AutoReset0", "AutoReset1", "SearchTime", "MaxBitrate", "IsAutoSearch",
    "IsCIEITEnable", "CopyCaDescriptor", "CatSameSystemIdEn", "SiTableSearchTime", "ScanStardard", "SearchType",
    "CatAutoUpdateTime0", "CatAutoUpdateTime1", "CATAutoUpdate0", "CATAutoUpdate1", "MaxResetNumber0",
    "MaxResetNumber1", "MaxBitrate1"};

TEST_F(CIParamTest, AMissingFileIsWrittenWithTheDefaultsInTableOrder)
{
    TSP_SetScanTime(9000);
    g_u16MaxResetNumber[1] = 9;
    IsAutoScanFlag = 0;
    IsCIEITEnableFlag.store(1);
    std::filesystem::remove(File());
    ASSERT_EQ(QXCI_restoreCIparam(), 0u);
    const std::string text = testcommon::ReadText(File());
    cJSON *root = cJSON_Parse(text.c_str());
    ASSERT_NE(root, nullptr) << text;
    std::vector<std::string> keys;
    for (const cJSON *m = root->child; m != nullptr; m = m->next) keys.emplace_back(m->string);
    ASSERT_EQ(keys.size(), 20u);
    ASSERT_EQ(std::size(kKeys), 20u);
    for (u32 i = 0; i < 20; ++i) {
        EXPECT_EQ(keys[i], kKeys[i]);
        EXPECT_STREQ(caJasonParam[i].key, kKeys[i]);
    }
    struct Num {
        const char *key;
        double value;
    };
    for (const Num &n : {Num{"CApmtVerUse", 1}, Num{"SearchTime", 1000}, Num{"SiTableSearchTime", 5000},
                         Num{"SearchType", 0}, Num{"CatAutoUpdateTime0", 720}, Num{"CatAutoUpdateTime1", 720},
                         Num{"CATAutoUpdate0", 0}, Num{"MaxResetNumber0", 1}, Num{"MaxResetNumber1", 1},
                         Num{"MaxBitrate", 3}, Num{"MaxBitrate1", 3}}) {
        const cJSON *m = cJSON_GetObjectItemCaseSensitive(root, n.key);
        ASSERT_TRUE(cJSON_IsNumber(m)) << n.key;
        EXPECT_EQ(m->valuedouble, n.value) << n.key;
    }
    for (const char *key : {"ReconstructCAdesc", "AutoReset0", "AutoReset1", "CopyCaDescriptor", "CatSameSystemIdEn",
                            "IsAutoSearch", "ScanStardard"})
        EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItemCaseSensitive(root, key))) << key;
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(root, "IsCIEITEnable")));
    cJSON_Delete(root);
    EXPECT_EQ(TSP_GetScanTime(), 1000u);
    EXPECT_EQ(IsAutoScanFlag, 0);
    IsAutoScanFlag = 1;
}

TEST_F(CIParamTest, RoundTrip)
{
    CIparm = {1, 0};
    g_autoResetCiFlag[1] = 1;
    g_u16CatAutoUpdateTime[0] = 30;
    g_u8CatAutoUpdateFlag[1] = 1;
    u32MaxBitrate[1] = 7;
    g_u8Standard = 1;
    TSP_SetSearchType(1);
    TSP_SetSiTableScanTime(8000);
    ASSERT_EQ(QXCI_saveCIparam(), 0u);
    ASSERT_EQ(QXCI_parameterInit(), 0u);
    EXPECT_EQ(TSP_GetSearchType(), 0u);
    EXPECT_EQ(u32MaxBitrate[1], 7u);  // kept by the defaults, and in the file now
    u32MaxBitrate[1] = 3;
    g_u8Standard = 0;
    Write(R"({"ReconstructCAdesc": true, "CApmtVerUse": 0, "AutoReset1": true, "CatAutoUpdateTime0": 30,
              "CATAutoUpdate1": 1, "MaxBitrate1": 7, "ScanStardard": true, "SearchType": 1,
              "SiTableSearchTime": 8000})");
    ASSERT_EQ(QXCI_restoreCIparam(), 0u);
    EXPECT_EQ(CIparm.ReconstructCAdesc, 1u);
    EXPECT_EQ(CIparm.CApmtVerUse, 0u);
    EXPECT_EQ(g_autoResetCiFlag[1], 1);
    EXPECT_EQ(g_u16CatAutoUpdateTime[0], 30);
    EXPECT_EQ(g_u8CatAutoUpdateFlag[1], 1);
    EXPECT_EQ(u32MaxBitrate[1], 7u);
    EXPECT_EQ(g_u8Standard, 1);
    EXPECT_EQ(TSP_GetSearchType(), 1u);
    EXPECT_EQ(TSP_GetSiTableScanTime(), 8000u);

    // What is saved is read back the same.
    ASSERT_EQ(QXCI_saveCIparam(), 0u);
    const std::string saved = testcommon::ReadText(File());
    ASSERT_EQ(QXCI_parameterInit(), 0u);
    testcommon::WriteText(File(), saved);
    ASSERT_EQ(QXCI_restoreCIparam(), 0u);
    EXPECT_EQ(CIparm.ReconstructCAdesc, 1u);
    EXPECT_EQ(g_u16CatAutoUpdateTime[0], 30);
    EXPECT_EQ(TSP_GetSiTableScanTime(), 8000u);
    QXCI_parameterInit();
    g_u8Standard = 0;
    u32MaxBitrate[1] = 3;
}

// Each key of the file is read into its own setting and written from it,
// and touches no other.
TEST_F(CIParamTest, EachKeyHasItsOwnSetting)
{
    struct Key {
        const char *key;
        u32 (*read)();
        void (*write)(u32);
        u32 other;  // a value the defaults do not give it
    };
    const Key keys[] = {
        {"ReconstructCAdesc", [] { return CIparm.ReconstructCAdesc; }, [](u32 v) { CIparm.ReconstructCAdesc = v; }, 1},
        {"CApmtVerUse", [] { return CIparm.CApmtVerUse; }, [](u32 v) { CIparm.CApmtVerUse = v; }, 0},
        {"AutoReset0", [] { return u32{g_autoResetCiFlag[0]}; }, [](u32 v) { g_autoResetCiFlag[0] = u8(v); }, 1},
        {"AutoReset1", [] { return u32{g_autoResetCiFlag[1]}; }, [](u32 v) { g_autoResetCiFlag[1] = u8(v); }, 1},
        {"SearchTime", [] { return u32ScanTime; }, [](u32 v) { u32ScanTime = v; }, 2000},
        {"MaxBitrate", [] { return u32MaxBitrate[0]; }, [](u32 v) { u32MaxBitrate[0] = v; }, 5},
        {"IsAutoSearch", [] { return u32{IsAutoScanFlag}; }, [](u32 v) { IsAutoScanFlag = u8(v); }, 1},
        {"IsCIEITEnable", [] { return u32{IsCIEITEnableFlag.load()}; }, [](u32 v) { IsCIEITEnableFlag.store(u8(v)); },
         0},
        {"CopyCaDescriptor", [] { return u32{g_CopyCaDescriptor}; }, [](u32 v) { g_CopyCaDescriptor = u8(v); }, 1},
        {"CatSameSystemIdEn", [] { return u32{g_CatSameSystemIdEn}; }, [](u32 v) { g_CatSameSystemIdEn = u8(v); }, 1},
        {"SiTableSearchTime", [] { return u32SiTableScanTime; }, [](u32 v) { u32SiTableScanTime = v; }, 6000},
        {"ScanStardard", [] { return u32{g_u8Standard}; }, [](u32 v) { g_u8Standard = u8(v); }, 1},
        {"SearchType", [] { return g_u32SearchType; }, [](u32 v) { g_u32SearchType = v; }, 1},
        {"CatAutoUpdateTime0", [] { return u32{g_u16CatAutoUpdateTime[0]}; },
         [](u32 v) { g_u16CatAutoUpdateTime[0] = u16(v); }, 30},
        {"CatAutoUpdateTime1", [] { return u32{g_u16CatAutoUpdateTime[1]}; },
         [](u32 v) { g_u16CatAutoUpdateTime[1] = u16(v); }, 40},
        {"CATAutoUpdate0", [] { return u32{g_u8CatAutoUpdateFlag[0]}; }, [](u32 v) { g_u8CatAutoUpdateFlag[0] = u8(v); },
         1},
        {"CATAutoUpdate1", [] { return u32{g_u8CatAutoUpdateFlag[1]}; }, [](u32 v) { g_u8CatAutoUpdateFlag[1] = u8(v); },
         1},
        {"MaxResetNumber0", [] { return u32{g_u16MaxResetNumber[0]}; },
         [](u32 v) { g_u16MaxResetNumber[0] = u16(v); }, 4},
        {"MaxResetNumber1", [] { return u32{g_u16MaxResetNumber[1]}; },
         [](u32 v) { g_u16MaxResetNumber[1] = u16(v); }, 5},
        {"MaxBitrate1", [] { return u32MaxBitrate[1]; }, [](u32 v) { u32MaxBitrate[1] = v; }, 6},
    };
    ASSERT_EQ(std::size(keys), std::size(kKeys));
    const auto settings = [&] {
        std::vector<u32> v;
        for (const Key &k : keys) v.push_back(k.read());
        return v;
    };
    const auto fileValues = [&] {
        std::vector<double> v;
        cJSON *root = cJSON_Parse(testcommon::ReadText(File()).c_str());
        EXPECT_NE(root, nullptr);
        for (const Key &k : keys) {
            const cJSON *m = cJSON_GetObjectItemCaseSensitive(root, k.key);
            v.push_back(m == nullptr ? -1 : cJSON_IsBool(m) ? (cJSON_IsTrue(m) ? 1 : 0) : m->valuedouble);
        }
        cJSON_Delete(root);
        return v;
    };
    // Two settings the defaults leave as they are.
    const u8 autoSearch = IsAutoScanFlag, eit = IsCIEITEnableFlag.load();
    IsAutoScanFlag = 0;
    IsCIEITEnableFlag.store(1);
    ASSERT_EQ(QXCI_parameterInit(), 0u);
    ASSERT_EQ(QXCI_saveCIparam(), 0u);
    const std::vector<u32> defaults = settings();
    const std::vector<double> defaultFile = fileValues();
    for (size_t i = 0; i < std::size(keys); ++i) {
        SCOPED_TRACE(keys[i].key);
        ASSERT_NE(defaults[i], keys[i].other);
        // Written from its setting alone.
        for (size_t j = 0; j < std::size(keys); ++j) keys[j].write(defaults[j]);
        keys[i].write(keys[i].other);
        ASSERT_EQ(QXCI_saveCIparam(), 0u);
        std::vector<double> wantFile = defaultFile;
        wantFile[i] = keys[i].other;
        EXPECT_EQ(fileValues(), wantFile);
        // Read into its setting alone.
        const std::string text = testcommon::ReadText(File());
        keys[i].write(defaults[i]);
        Write(text);
        ASSERT_EQ(QXCI_restoreCIparam(), 0u);
        std::vector<u32> want = defaults;
        want[i] = keys[i].other;
        EXPECT_EQ(settings(), want);
    }
    QXCI_parameterInit();
    u32MaxBitrate[0] = u32MaxBitrate[1] = 3;
    IsAutoScanFlag = autoSearch;
    IsCIEITEnableFlag.store(eit);
}

TEST_F(CIParamTest, StoredValuesAreCutAndClampedOnLoad)
{
    struct Case {
        const char *text;
        u32 (*read)();
        u32 expected;
    };
    const Case cases[] = {
        {R"({"SearchTime": 500})", [] { return TSP_GetScanTime(); }, 1000},
        {R"({"SearchTime": 200000})", [] { return TSP_GetScanTime(); }, 120000},
        {R"({"SiTableSearchTime": 10})", [] { return TSP_GetSiTableScanTime(); }, 5000},
        {R"({"SiTableSearchTime": 999999})", [] { return TSP_GetSiTableScanTime(); }, 120000},
        // Restored at the setting's u16 width: the low-byte rule is the setter's.
        {R"({"MaxResetNumber0": 300})", [] { return u32{g_u16MaxResetNumber[0]}; }, 300},
        {R"({"MaxResetNumber1": 65836})", [] { return u32{g_u16MaxResetNumber[1]}; }, 300},
        {R"({"CatAutoUpdateTime0": 47186640})", [] { return u32{g_u16CatAutoUpdateTime[0]}; }, 720},
        {R"({"CATAutoUpdate1": 257})", [] { return u32{g_u8CatAutoUpdateFlag[1]}; }, 1},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(QXCI_parameterInit(), 0u);
        Write(c.text);
        EXPECT_EQ(QXCI_restoreCIparam(), 0u) << c.text;
        EXPECT_EQ(c.read(), c.expected) << c.text;
    }
    ASSERT_EQ(QXCI_parameterInit(), 0u);
}

TEST_F(CIParamTest, TextThatIsNotJsonChangesNothing)
{
    ASSERT_EQ(QXCI_parameterInit(), 0u);
    TSP_SetScanTime(6000);
    Write("{\"SearchTime\": 2000");
    EXPECT_EQ(QXCI_restoreCIparam(), 4u);
    EXPECT_EQ(TSP_GetScanTime(), 6000u);
    // The refused file is written again from the settings kept.
    {
        cJSON *root = cJSON_Parse(testcommon::ReadText(File()).c_str());
        const cJSON *kept = cJSON_GetObjectItemCaseSensitive(root, "SearchTime");
        EXPECT_TRUE(cJSON_IsNumber(kept) && kept->valuedouble == 6000) << testcommon::ReadText(File());
        cJSON_Delete(root);
    }
    Write("{\"SearchTime\": true, \"IsAutoSearch\": 5}");  // the other kind is ignored
    EXPECT_EQ(QXCI_restoreCIparam(), 0u);
    EXPECT_EQ(TSP_GetScanTime(), 6000u);
    EXPECT_EQ(IsAutoScanFlag, 1);
    ASSERT_EQ(QXCI_parameterInit(), 0u);
}

}  // namespace

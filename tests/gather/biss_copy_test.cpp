// The BISS key file lost or cut short: the keys come back from the JSON copy,
// are written to the key table and stored again.
#include "board/paramcopy.h"
#include "board/resource.h"
#include "descramble/biss.h"
#include "devices/fpga_reg.h"
#include "gather/jsoncopy.h"
#include "scan/scan_fixture.h"
#include "sim/sim_fpga_test_api.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr ParamCopyOps_st JSON_COPY{DATA_Save, DATA_Recovery, nullptr};

class BissCardTest : public scantest::CardTest {
protected:
    void SetUp() override
    {
        scantest::CardTest::SetUp();
        ParamCopy_SetOps(&JSON_COPY);
        ASSERT_NO_FATAL_FAILURE(Card(scantest::kBoardFta));
        FPGA_REG_Map();
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
        Resource_getSelfHandle()->u16InputChannelNum = 4;
        Biss_param_default();
        ASSERT_EQ(qx_bissSetBissKey(), 0u);  // both tables zero: nothing to apply
    }
    void TearDown() override
    {
        ParamCopy_SetOps(nullptr);
        scantest::CardTest::TearDown();
    }
    static std::array<u32, 2> Key(u32 n)
    {
        const SimFpgaTableEntry_st e = SimFpgaTable_Active(SIM_TABLE_BISS_KEY, n);
        return {e.words[0], e.words[1]};
    }
    // No captured line holds any of the texts, in either case of hex digits.
    static void ExpectNoneLogged(const std::vector<std::string> &secrets)
    {
        for (const testlog::LogLine &l : testlog::Lines()) {
            std::string upper = l.text;
            for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            for (const std::string &s : secrets) EXPECT_EQ(upper.find(s), std::string::npos) << l.text;
        }
    }
};

TEST_F(BissCardTest, ShortKeyFileComesBackFromTheJsonCopy)
{
    fs::create_directories(Path_Resolve("/ombrix_data"));
    std::ofstream(Path_Resolve(BISS_CONFIG_FILE), std::ios::binary) << std::string(1407, '\x01');
    std::ofstream(Path_Resolve("/ombrix_data/oid.json"))
        << R"({"BissParams":{"list":[{"id":2,"bissmode":1,"bisskey":"123456ABCDEF"},)"
        << R"({"id":5,"bissmode":2,"bisskey":"7D05EAE8C944B6CA","injectedid":"11223344556677"}]}})";
    ASSERT_EQ(qx_bissInitial(), 0u);
    EXPECT_EQ(Count("ERROR", "PARAM", "Get biss configuration error, set to default"), 1);
    EXPECT_EQ(Key(1), (std::array<u32, 2>{0x1234569C, 0xABCDEF67}));
    EXPECT_EQ(Key(4), (std::array<u32, 2>{0x1234569C, 0xABCDEF67}));
    EXPECT_EQ(Key(0), (std::array<u32, 2>{0, 0}));
    const fs::path file = Path_Resolve(BISS_CONFIG_FILE);
    ASSERT_EQ(fs::file_size(file), 1408u);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(static_cast<u8>(bytes[22]), BISS_MODE_1);
    EXPECT_EQ(static_cast<u8>(bytes[4 * 22]), BISS_MODE_E);
    // The edit table starts as the working one.
    EXPECT_EQ(std::memcmp(getWebBissParamHandle(4), getBissParamHandle(4), sizeof(BissKeyEntry)), 0);
    ExpectNoneLogged({"123456ABCDEF", "1234569C", "7D05EAE8C944B6CA", "11223344556677"});
}

}  // namespace

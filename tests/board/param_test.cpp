// Parameter files: partial reads, argument checks and the atomic replacement
// that keeps the old file whenever the new one could not be written whole.
#include "board/param.h"
#include "common/log_capture.h"
#include "core/platform.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

class ParamTest : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        testlog::LogCapture::SetUp();
        fs::create_directories(Path_Resolve("/ombrix_data"));
    }

    static std::vector<u8> Bytes(size_t n, u8 seed)
    {
        std::vector<u8> v(n);
        for (size_t i = 0; i < n; ++i) {
            v[i] = static_cast<u8>(seed + i * 7);
        }
        return v;
    }

    static std::vector<u8> FileBytes(const char *fixed)
    {
        std::ifstream in(Path_Resolve(fixed), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Temporaries are hidden files beside the target; none may be left.
    static size_t TempsIn(const char *fixedFolder)
    {
        size_t n = 0;
        for (const auto &e : fs::directory_iterator(Path_Resolve(fixedFolder))) {
            n += e.path().filename().string().starts_with(".") ? 1 : 0;
        }
        return n;
    }
};

TEST_F(ParamTest, ReadTakesAtMostTheBufferAndLeavesTheRestAlone)
{
    const std::vector<u8> hundred = Bytes(100, 1);
    ASSERT_EQ(PARAM_WriteFile("/ombrix_data/a.config", hundred.data(), 100), PARAM_OK);
    std::array<u8, 128> buf;
    buf.fill(0xEE);
    EXPECT_EQ(PARAM_ReadFile("/ombrix_data/a.config", buf.data(), buf.size()), PARAM_OK);
    EXPECT_TRUE(std::equal(hundred.begin(), hundred.end(), buf.begin()));
    for (size_t i = 100; i < buf.size(); ++i) {
        EXPECT_EQ(buf[i], 0xEE) << i;
    }

    const std::vector<u8> big = Bytes(200, 9);
    ASSERT_EQ(PARAM_WriteFile("/ombrix_data/a.config", big.data(), 200), PARAM_OK);
    std::array<u8, 129> longer;
    longer.fill(0xEE);
    EXPECT_EQ(PARAM_ReadFile("/ombrix_data/a.config", longer.data(), 128), PARAM_OK);
    EXPECT_TRUE(std::equal(big.begin(), big.begin() + 128, longer.begin()));
    EXPECT_EQ(longer[128], 0xEE);
    EXPECT_EQ(FileBytes("/ombrix_data/a.config"), big);
}

TEST_F(ParamTest, BadArgumentsAndMissingFiles)
{
    u8 b = 0;
    EXPECT_EQ(PARAM_ReadFile("/ombrix_data/none.config", &b, 1), PARAM_ERR_MISSING);
    EXPECT_EQ(Count("ERROR", "PARAM", "dont exists"), 1);
    EXPECT_EQ(PARAM_ReadFile("/ombrix_data/none.config", nullptr, 1), PARAM_ERR_NULL);
    EXPECT_EQ(PARAM_ReadFile(nullptr, &b, 1), PARAM_ERR_NULL);
    EXPECT_EQ(PARAM_WriteFile(nullptr, &b, 1), PARAM_ERR_NULL);
    EXPECT_EQ(PARAM_WriteFile("/ombrix_data/x.config", nullptr, 1), PARAM_ERR_NULL);
    EXPECT_EQ(Count("ERROR", "PARAM", "Input Error"), 4);
    // A folder that does not exist cannot take the temporary.
    EXPECT_EQ(PARAM_WriteFile("/ombrix_data/no/such/x.config", &b, 1), PARAM_ERR_OPEN_WRITE);
    EXPECT_FALSE(fs::exists(Path_Resolve("/ombrix_data/x.config")));
}

TEST_F(ParamTest, PathsResolveUnderTheRoot)
{
    const std::vector<u8> v = Bytes(4, 3);
    ASSERT_EQ(PARAM_WriteFile("/ombrix_data/../ombrix_data/r.config", v.data(), 4), PARAM_OK);
    EXPECT_TRUE(fs::exists(root_ / "ombrix_data/r.config"));
    EXPECT_EQ(TempsIn("/ombrix_data"), 0u);
}

TEST_F(ParamTest, AShortWriteKeepsTheOldFile)
{
    const std::vector<u8> old = Bytes(64, 5);
    ASSERT_EQ(PARAM_WriteFile("/ombrix_data/t.config", old.data(), old.size()), PARAM_OK);

    // The file-size limit makes the medium refuse bytes past 4096, as a full
    // flash would, whoever runs the test.
    const std::vector<u8> large = Bytes(10000, 6);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const u32 rc = PARAM_WriteFile("/ombrix_data/t.config", large.data(), large.size());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(rc, PARAM_ERR_WRITE);
    EXPECT_EQ(FileBytes("/ombrix_data/t.config"), old);
    EXPECT_EQ(TempsIn("/ombrix_data"), 0u);
    EXPECT_EQ(Count("ERROR", "PARAM", "short"), 1);
}

TEST_F(ParamTest, AFailedReplaceKeepsWhatWasThere)
{
    // A folder in the file's place cannot be replaced by the rename.
    fs::create_directories(Path_Resolve("/ombrix_data/d.config"));
    const std::vector<u8> v = Bytes(8, 1);
    EXPECT_EQ(PARAM_WriteFile("/ombrix_data/d.config", v.data(), v.size()), PARAM_ERR_SYNC);
    EXPECT_TRUE(fs::is_directory(Path_Resolve("/ombrix_data/d.config")));
    EXPECT_EQ(TempsIn("/ombrix_data"), 0u);
}

TEST_F(ParamTest, EmptyFileRoundTrip)
{
    u8 dummy = 0;
    ASSERT_EQ(PARAM_WriteFile("/ombrix_data/e.config", &dummy, 0), PARAM_OK);
    EXPECT_EQ(fs::file_size(Path_Resolve("/ombrix_data/e.config")), 0u);
    u8 b = 0x5A;
    EXPECT_EQ(PARAM_ReadFile("/ombrix_data/e.config", &b, 1), PARAM_OK);
    EXPECT_EQ(b, 0x5A);
}

}  // namespace

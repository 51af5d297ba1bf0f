// Every atomic write of ours writes the same temporary name first, and the
// start-up sweeps know that name and the names earlier writers used.
#include "board/param.h"
#include "common/log_capture.h"
#include "core/platform.h"
#include "core/tools.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class ParamTempName : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        testlog::LogCapture::SetUp();
        fs::create_directories(Path_Resolve("/ombrix_data"));
    }
    static void Put(const std::string &fixed) { std::ofstream(Path_Resolve(fixed)) << "half\n"; }
    static bool Exists(const std::string &fixed) { return fs::exists(Path_Resolve(fixed)); }
};

TEST_F(ParamTempName, TheTemporaryLiesBesideTheFileUnderADottedName)
{
    EXPECT_EQ(Common_AtomicTempPattern("/a/b/auth.user"), "/a/b/.auth.user.tmp.XXXXXX");
    EXPECT_EQ(Common_AtomicTempPattern("/logSetting.json"), "/.logSetting.json.tmp.XXXXXX");
}

TEST_F(ParamTempName, WhatTheWriterLeavesTheStartUpSweepRemoves)
{
    // An orphan made from the writer's own pattern, for each file it writes.
    for (const char *file : {"/ombrix_data/auth.user", "/ombrix_data/logSetting.json", "/ombrix_data/oid.json"}) {
        std::string name = Common_AtomicTempPattern(Path_Resolve(file));
        const int fd = mkstemp(name.data());
        ASSERT_GE(fd, 0) << file;
        close(fd);
        EXPECT_EQ(PARAM_RemoveAllStaleTemps("/ombrix_data"), 1u) << name;
        EXPECT_FALSE(fs::exists(name)) << name;
    }
}

TEST_F(ParamTempName, TheWriteReplacesTheFileWholeAndLeavesNoTemporary)
{
    // A folder of its own, so that only the file is there.
    fs::create_directories(Path_Resolve("/ombrix_data/w"));
    const std::string path = Path_Resolve("/ombrix_data/w/auth.user");
    ASSERT_TRUE(Common_WriteFileAtomic(path, "admin:x\n", 0600));
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "admin:x\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator{}), 1);
    // A folder in its place: refused, the folder kept, no temporary left.
    fs::remove(path);
    fs::create_directories(path + "/x");
    EXPECT_FALSE(Common_WriteFileAtomic(path, "admin:y\n", 0600));
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator{}), 1);
}

// Once renamed, the file is written: a folder sync that fails afterwards is
// told to the caller, and both writers answer "written" alike.
TEST_F(ParamTempName, AFolderSyncFailingAfterTheRenameLeavesTheFileWritten)
{
    fs::create_directories(Path_Resolve("/ombrix_data/s"));
    const std::string path = Path_Resolve("/ombrix_data/s/qx_biss.config");
    Common_SetFolderSyncCheck([](const std::string &) { return false; });
    bool synced = true;
    EXPECT_EQ(Common_ReplaceFile(path, "new", 3, 0600, true, &synced), COMMON_WRITE_OK);
    EXPECT_FALSE(synced);
    EXPECT_EQ(PARAM_WriteFile("/ombrix_data/s/qx_biss.config", "newer", 5), PARAM_OK);
    EXPECT_TRUE(Common_WriteFileAtomic(path, "newest", 0600));
    Common_SetFolderSyncCheck(nullptr);
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "newest");
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator{}), 1);
    EXPECT_EQ(Common_ReplaceFile(path, "last", 4, 0600, true, &synced), COMMON_WRITE_OK);
    EXPECT_TRUE(synced);
}

TEST_F(ParamTempName, LegacyTemporariesOfAFileAreRemoved)
{
    const char *legacy[] = {"/ombrix_data/auth.user.Ab12Cd", "/ombrix_data/auth.user.000000"};
    const char *kept[] = {"/ombrix_data/auth.user", "/ombrix_data/auth.user.old", "/ombrix_data/auth.user.Ab-2Cd",
                          "/ombrix_data/auth.user.Ab12Cde", "/ombrix_data/logSetting.json.Ab12Cd"};
    for (const char *p : legacy) Put(p);
    for (const char *p : kept) Put(p);
    EXPECT_EQ(PARAM_RemoveLegacyTemps("/ombrix_data/auth.user"), 2u);
    for (const char *p : legacy) EXPECT_FALSE(Exists(p)) << p;
    for (const char *p : kept) EXPECT_TRUE(Exists(p)) << p;
    EXPECT_EQ(PARAM_RemoveLegacyTemps(nullptr), 0u);
}

}  // namespace

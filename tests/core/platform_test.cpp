/*
 * Checks how a fixed absolute path is placed under a configurable root, and how that root and the
 * simulation profile are chosen. These settings belong to the whole process, so the tests set
 * their own root or environment and the fixture puts back "/" and no profile afterwards. A test of
 * the environment sets the variables first and then calls Platform_Reset, because values once read
 * are kept until then.
 */
#include "core/platform.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct ResolveCase {
    const char *root;
    const char *fixed;
    const char *expected;
};

class PlatformTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        unsetenv("RECEIVER_ROOT");
        unsetenv("RECEIVER_SIM");
        Platform_SetRoot("/");
        Platform_SetSim("");
    }
};

TEST_F(PlatformTest, ResolvesFixedPathsUnderTheRootAndNeverAbove)
{
    // Extra ".." steps stop at the root: "/a/b/../../../../r2/x" drops b and a, ignores the two
    // steps left over and gives "/tmp/r/r2/x". A relative or empty path comes back unchanged. The
    // trailing slash of a longer path is kept, while a bare "/" gives the root without one.
    const ResolveCase cases[] = {
        {"/tmp/r", "/ombrix_data/ts.config", "/tmp/r/ombrix_data/ts.config"},
        {"/tmp/r", "/", "/tmp/r"},
        {"/tmp/r", "//sys//class/./gpio/", "/tmp/r/sys/class/gpio/"},
        {"/tmp/r", "/ombrix_data/../tmp/x", "/tmp/r/tmp/x"},
        {"/tmp/r", "/..", "/tmp/r"},
        {"/tmp/r", "/../../etc/passwd", "/tmp/r/etc/passwd"},
        {"/tmp/r", "/a/b/../../../../r2/x", "/tmp/r/r2/x"},
        {"/tmp/r", "/a/..", "/tmp/r"},
        {"/tmp/r", "relative/../x", "relative/../x"},
        {"/tmp/r", "", ""},
        {"/tmp/r/", "/x", "/tmp/r/x"},
        {"/tmp/q/../r", "/x", "/tmp/r/x"},
        {"/", "/ombrix_app/app/../upgrade.json", "/ombrix_app/upgrade.json"},
        {"/", "/../proc/uptime", "/proc/uptime"},
        {"", "/x", "/x"},
    };
    for (const ResolveCase &c : cases) {
        Platform_SetRoot(c.root);
        EXPECT_EQ(Path_Resolve(c.fixed), c.expected) << "root " << c.root << " path " << c.fixed;
    }
}

TEST_F(PlatformTest, NoCombinationOfDotDotLeavesTheRoot)
{
    Platform_SetRoot("/tmp/root-a");
    const char *parts[] = {"..", ".", "root-a", "x", "", "..."};
    // Every path of up to four parts from the set above.
    for (int n = 0; n < 6 * 6 * 6 * 6; ++n) {
        std::string path;
        for (int k = 0, v = n; k < 4; ++k, v /= 6) {
            path += "/";
            path += parts[v % 6];
        }
        std::string resolved = Path_Resolve(path);
        // The slash in the second prefix matters: without it a sibling such as "/tmp/root-ab"
        // would pass as being inside the root.
        EXPECT_TRUE(resolved == "/tmp/root-a" || resolved.rfind("/tmp/root-a/", 0) == 0) << path << " -> " << resolved;
        EXPECT_EQ(resolved.find("/../"), std::string::npos) << path;
    }
}

TEST_F(PlatformTest, RelativeRootIsMadeAbsolute)
{
    Platform_SetRoot("some/where");
    std::string expected = (std::filesystem::current_path() / "some/where").lexically_normal().string();
    EXPECT_EQ(Platform_Root(), expected);
    EXPECT_EQ(Path_Resolve("/tmp/a"), expected + "/tmp/a");
}

TEST_F(PlatformTest, EnvironmentIsReadOnceAndSettersWin)
{
    std::string tmp = "/tmp/platform-env-" + std::to_string(getpid());
    setenv("RECEIVER_ROOT", tmp.c_str(), 1);
    setenv("RECEIVER_SIM", "profiles/card.json", 1);
    Platform_Reset();
    Platform_Init();
    EXPECT_EQ(Platform_Root(), tmp);
    EXPECT_TRUE(Platform_IsSim());
    // Relative to where the process started, so a later chdir changes nothing.
    EXPECT_EQ(Platform_SimProfilePath(), (std::filesystem::current_path() / "profiles/card.json").string());

    // The environment now differs from what was read, and a second Init without a Reset must not
    // pick it up.
    setenv("RECEIVER_ROOT", "/elsewhere", 1);
    Platform_Init();
    EXPECT_EQ(Platform_Root(), tmp);

    Platform_SetRoot("/tmp/set");
    Platform_Init();
    EXPECT_EQ(Platform_Root(), "/tmp/set");
    EXPECT_TRUE(Platform_IsSim());
    Platform_SetSim("");
    EXPECT_FALSE(Platform_IsSim());
}

TEST_F(PlatformTest, WithoutEnvironmentTheCardPlatformAtSlash)
{
    unsetenv("RECEIVER_ROOT");
    unsetenv("RECEIVER_SIM");
    Platform_Reset();
    EXPECT_EQ(Platform_Root(), "/");  // readers initialise on their own
    EXPECT_FALSE(Platform_IsSim());
    EXPECT_EQ(Platform_SimProfilePath(), "");
    EXPECT_EQ(Path_Resolve("/proc/stat"), "/proc/stat");

    // Variables that are set but empty must give the same result as unset ones.
    setenv("RECEIVER_ROOT", "", 1);
    setenv("RECEIVER_SIM", "", 1);
    Platform_Reset();
    EXPECT_EQ(Platform_Root(), "/");
    EXPECT_FALSE(Platform_IsSim());
}

}  // namespace

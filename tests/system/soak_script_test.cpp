// scripts/soak on a build that exists: RECEIVER_SOAK_NO_BUILD=1 runs its
// programs without the set-up or a build, and refuses, in one line, a
// folder that does not hold them.
#include "system/card_process.h"
#include "system/run_script.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Each test gets a new temporary folder with a build folder of links inside, runs the script
// through Soak, then judges it by exit status, the two captured output files and what was left on
// disk. SetUp has to succeed first, since every path used is built from dir_.
class SoakScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/soak_script_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The build folder holds the two programs only: a set-up or a build
        // would have to configure it first.
        fs::create_directories(dir_ / "build");
        // Links rather than copies, so a test can remove one without touching the real program
        // beside RECEIVER_BIN.
        for (const char *program : {"receiver", "backboard"})
            fs::create_symlink(fs::path(RECEIVER_BIN).parent_path() / program, dir_ / "build" / program);
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload reports a failed removal in ec instead of throwing, and links
        // are removed without following them.
        fs::remove_all(dir_, ec);
    }

    int Soak(const std::vector<std::string> &args, const fs::path &build)
    {
        std::vector<std::string> argv{std::string(SOURCE_DIR) + "/scripts/soak"};
        argv.insert(argv.end(), args.begin(), args.end());
        return systest::RunToEnd("/bin/bash", argv, {"RECEIVER_SOAK_NO_BUILD=1", "RECEIVER_SOAK_BUILD=" + build.string()},
                                 {}, dir_ / "out", dir_ / "err", std::chrono::seconds(120));
    }
    std::string Out() const { return systest::ReadText(dir_ / "out"); }
    std::string Err() const { return systest::ReadText(dir_ / "err"); }

    fs::path dir_;
};

TEST_F(SoakScript, WithoutABuildRunsTheProgramsTheFolderHolds)
{
    // A named local, so the lease lasts until the test ends, past the script's run.
    const systest::ChassisLease lease(3);  // the default profile's slot
    const unsigned chassis = lease.number();
    ASSERT_NE(chassis, 0u);
    const int status = Soak({"--minutes", "0", "--warmup", "0", "--chassis", std::to_string(chassis), "--root",
                             (dir_ / "root").string()},
                            dir_ / "build");
    EXPECT_EQ(status, 0) << Out() << Err();
    EXPECT_NE(Out().find("soak: 1 card(s) running for 0 min"), std::string::npos) << Out() << Err();
    EXPECT_NE(Out().find("soak: largest RSS slope after minute 0: "), std::string::npos) << Out();
    EXPECT_FALSE(fs::exists(dir_ / "build/CMakeCache.txt")) << "the folder was configured for a build";
    // The card folder is expected as card0 whatever chassis number was leased.
    EXPECT_TRUE(fs::exists(dir_ / "root/card0/var/sim/receiver.out"));
}

TEST_F(SoakScript, WithoutABuildAFolderWithoutTheProgramsIsRefusedInOneLine)
{
    fs::remove(dir_ / "build/backboard");
    const int status = Soak({"--root", (dir_ / "root").string()}, dir_ / "build");
    EXPECT_EQ(status, 2);
    // Comparing the whole text, not searching in it, proves that nothing else was written to
    // stderr.
    EXPECT_EQ(Err(), "soak: RECEIVER_SOAK_NO_BUILD=1 but " + (dir_ / "build/backboard").string() + " is not built\n");
    EXPECT_FALSE(fs::exists(dir_ / "root")) << "nothing is laid out";
    EXPECT_FALSE(fs::exists(dir_ / "build/CMakeCache.txt"));
}

}  // namespace

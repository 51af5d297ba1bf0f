// scripts/mutate run on a checkout of a few lines: each kind of result told
// apart (a mutant that cannot compile, one whose object code is unchanged, a
// caught one with the test that caught it, a survivor), and a folder with
// uncommitted changes refused.
#include "system/card_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string text;
};

// A program found on PATH, run without a shell in `folder`: its output
// (standard output, then error) and exit status.
Outcome RunProgram(const std::vector<std::string> &argv, const fs::path &folder)
{
    Outcome o;
    char pattern[] = "/tmp/mutate_script_out_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return o;
    const fs::path dir = pattern;
    o.status = systest::RunToEnd("/usr/bin/env", argv, {}, {}, dir / "out", dir / "err", std::chrono::minutes(15),
                                 folder);
    o.text = systest::ReadText(dir / "out") + systest::ReadText(dir / "err");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return o;
}

void Write(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

const char *const kLimit = R"(#include "lim/lim.h"

#define UNUSED_LIMIT 4

static_assert(sizeof(int) == 4, "int is 32 bits here");

int Clamp(int v)
{
    if (v > 10) return 10;
    return v;
}
)";

class MutateScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        top_ = fs::temp_directory_path() / ("mutate_script_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        work_ = top_.string() + "_work";
        fs::remove_all(top_);
        fs::remove_all(work_);
        Write(top_ / "CMakeLists.txt", R"(cmake_minimum_required(VERSION 3.16)
project(lim CXX)
find_package(GTest REQUIRED)
add_library(lim src/lim/lim.cpp)
target_include_directories(lim PUBLIC src)
add_executable(test_lim tests/lim/lim_test.cpp)
target_link_libraries(test_lim PRIVATE lim GTest::gtest GTest::gtest_main)
)");
        Write(top_ / "src/lim/lim.h", "#pragma once\nint Clamp(int v);\n");
        Write(top_ / "src/lim/lim.cpp", kLimit);
        // Clamp(10) is never asked: the limit's kept side is left open.
        Write(top_ / "tests/lim/lim_test.cpp", R"(#include "lim/lim.h"
#include <gtest/gtest.h>
TEST(Lim, ClampCutsLarge) { EXPECT_EQ(Clamp(11), 10); }
TEST(Lim, ClampKeepsSmall) { EXPECT_EQ(Clamp(5), 5); }
)");
        ASSERT_EQ(Git({"init", "-q"}) + Git({"add", "-A"}) + Git({"commit", "-q", "-m", "start"}), 0);
    }
    void TearDown() override
    {
        fs::remove_all(top_);
        fs::remove_all(work_);
    }

    int Git(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{"git", "-C", top_.string(), "-c", "user.name=t", "-c", "user.email=t@t"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, top_).status;
    }

    Outcome Mutate(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{"python3", SOURCE_DIR "/scripts/mutate", "lim", "--workdir", work_.string(),
                                      "--cmake-flags=-DCMAKE_BUILD_TYPE=Debug"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, top_);
    }

    // Mutant ids by their mutated line, from the script's own list.
    std::map<std::string, std::string> Ids()
    {
        std::map<std::string, std::string> ids;
        std::istringstream in(Mutate({"--list"}).text);
        std::string line;
        while (std::getline(in, line)) {
            const auto sp = line.find(' '), colon = line.find(": ");
            if (sp == std::string::npos || colon == std::string::npos || line.rfind("src/", 0) != 0) continue;
            ids[line.substr(colon + 2)] = line.substr(0, sp);
        }
        return ids;
    }

    fs::path top_, work_;
};

TEST_F(MutateScript, TellsEachResultApartAndNamesTheCatchingTest)
{
    auto ids = Ids();
    const std::string lines[] = {
        "static_assert(sizeof(int) != 4, \"int is 32 bits here\");",  // does not compile
        "#define UNUSED_LIMIT 5",                                     // nothing uses it
        "if (v > 0) return 10;",                                      // Clamp(5) gives 10
        "if (v > 10) return 11;",                                     // Clamp(11) gives 11
        "if (v >= 10) return 10;",                                    // Clamp(10) is never asked
    };
    std::string list;
    for (const auto &l : lines) {
        ASSERT_EQ(ids.count(l), 1u) << l;
        list += (list.empty() ? "" : ",") + ids[l];
    }
    const Outcome o = Mutate({"--ids", list});
    ASSERT_EQ(o.status, 0) << o.text;
    // Two caught of the three built that differ: 67 %.
    EXPECT_NE(o.text.find("tried 5 not-built 1 built 4 equivalent 1 caught 2 survived 1 caught-share 67%"),
              std::string::npos)
        << o.text;
    EXPECT_NE(o.text.find("if (v > 0) return 10;   <- test_lim Lim.ClampKeepsSmall"), std::string::npos) << o.text;
    EXPECT_NE(o.text.find("if (v > 10) return 11;   <- test_lim Lim.ClampCutsLarge"), std::string::npos) << o.text;
    const auto eq = o.text.find("equivalent (the same object code");
    const auto surv = o.text.find("survivors:");
    ASSERT_NE(eq, std::string::npos) << o.text;
    ASSERT_NE(surv, std::string::npos) << o.text;
    EXPECT_NE(o.text.find("#define UNUSED_LIMIT 5", eq), std::string::npos);
    EXPECT_LT(o.text.find("#define UNUSED_LIMIT 5", eq), surv);
    EXPECT_NE(o.text.find("if (v >= 10) return 10;", surv), std::string::npos);
    // The slot's sources are the unmutated ones again.
    std::ifstream in(work_ / "slot-0/tree/src/lim/lim.cpp");
    std::ostringstream back;
    back << in.rdbuf();
    EXPECT_EQ(back.str(), kLimit);
}

TEST_F(MutateScript, RefusesAFolderWithUncommittedChangesUnlessTold)
{
    auto ids = Ids();
    const std::string id = ids.at("if (v > 10) return 11;");
    Write(top_ / "src/lim/lim.cpp", std::string(kLimit) + "int Unused() { return 1; }\n");
    const Outcome refused = Mutate({"--ids", id});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.text.find("uncommitted changes (src/lim/lim.cpp)"), std::string::npos) << refused.text;
    EXPECT_FALSE(fs::exists(work_ / "slot-0/tree")) << "nothing is copied or built";
    // A change outside the folder and its tests is not the baseline's concern.
    ASSERT_EQ(Git({"commit", "-q", "-a", "-m", "more"}), 0);
    Write(top_ / "notes.txt", "elsewhere\n");
    const Outcome elsewhere = Mutate({"--ids", id});
    EXPECT_EQ(elsewhere.status, 0) << elsewhere.text;
    EXPECT_EQ(elsewhere.text.find("uncommitted"), std::string::npos) << elsewhere.text;
    // A test of the folder changed, and taken in on purpose: said loudly.
    Write(top_ / "tests/lim/lim_test.cpp", "#include <gtest/gtest.h>\nTEST(Lim, Nothing) {}\n");
    const Outcome told = Mutate({"--dirty", "--ids", id});
    EXPECT_EQ(told.status, 0) << told.text;
    EXPECT_NE(told.text.find("WARNING: the baseline takes uncommitted changes: tests/lim/lim_test.cpp"),
              std::string::npos)
        << told.text;
    EXPECT_NE(told.text.find("survived 1"), std::string::npos) << told.text;
}

}  // namespace

// The spawn helpers of the whole-process tests: a child dies with the test
// process that started it, even when that process is killed outright.
#include "system/card_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// How the stand-in of a test process starts its child.
enum class Helper { kProcess, kRunToEnd };

struct OrphanCase {
    const char *name;
    Helper helper;
};

// Waits, bounded and scaled, for fd to be readable or closed at the far end.
bool Readable(int fd, std::chrono::milliseconds limit)
{
    pollfd p{fd, POLLIN, 0};
    int n = 0;
    do {
        n = poll(&p, 1, static_cast<int>(testcommon::Scaled(limit).count()));
    } while (n < 0 && errno == EINTR);
    return n == 1;
}

class CardProcessOrphans : public ::testing::TestWithParam<OrphanCase> {};

TEST_P(CardProcessOrphans, AChildDiesWhenItsTestProcessIsKilled)
{
    char pattern[] = "/tmp/card_process_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    // The child holds the write end of `alive` (not closed on exec): the read
    // end sees end-of-file only once the child has ended.
    int alive[2];
    ASSERT_EQ(pipe(alive), 0);
    const std::vector<std::string> args{"-c", "echo up && exec sleep 600"};
    fflush(nullptr);
    const pid_t standIn = fork();
    ASSERT_GE(standIn, 0);
    if (standIn == 0) {
        ::close(alive[0]);
        if (GetParam().helper == Helper::kProcess) {
            systest::Process child("/bin/sh", args, {}, dir / "out.txt");
            ::close(alive[1]);
            if (child.started()) pause();
        } else {
            systest::RunToEnd("/bin/sh", args, {}, {}, dir / "out.txt", dir / "err.txt", std::chrono::minutes(10));
        }
        _exit(1);
    }
    ::close(alive[1]);
    // The stand-in goes whatever this test asserts.
    struct Reaper {
        pid_t pid;
        ~Reaper()
        {
            if (pid <= 0) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reaper{standIn};
    ASSERT_TRUE(systest::WaitUntil([&] { return systest::ReadText(dir / "out.txt") == "up\n"; },
                                   std::chrono::seconds(20), std::chrono::milliseconds(20)));
    EXPECT_FALSE(Readable(alive[0], std::chrono::milliseconds(0))) << "the child ended by itself";
    ASSERT_EQ(kill(standIn, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(standIn, &status, 0), standIn);
    reaper.pid = -1;
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(Readable(alive[0], std::chrono::seconds(10))) << "the child outlived its test process";
    char byte = 0;
    EXPECT_EQ(read(alive[0], &byte, 1), 0);
    ::close(alive[0]);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(Helpers, CardProcessOrphans,
                         ::testing::Values(OrphanCase{"Process", Helper::kProcess},
                                           OrphanCase{"RunToEnd", Helper::kRunToEnd}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

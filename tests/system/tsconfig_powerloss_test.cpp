// A process that stores the TS configuration over and over is killed with
// SIGKILL at random moments; after every kill the file on disk must be the
// last whole file or a newer one, never a mixture or a torn write.
#include "board/param.h"
#include "common/child.h"
#include "common/log_capture.h"
#include "core/platform.h"
#include "core/tools.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <string>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char *kFile = "/ombrix_data/ts.config";
constexpr int kKills = 200;
// Offset of the first input TS record and of the last output descriptor.
constexpr size_t kFirstRecord = 256;
constexpr size_t kLastRecord = TSCONFIG_DEFAULT_FILE_LEN - 4 - 1168;

// The whole file in one read.
std::vector<u8> ReadFile(const std::string &path)
{
    std::vector<u8> b;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return b;
    b.resize(TSCONFIG_DEFAULT_FILE_LEN + 1);
    b.resize(std::fread(b.data(), 1, b.size(), f));
    std::fclose(f);
    return b;
}

u32 Le32(const std::vector<u8> &b, size_t at)
{
    u32 v = 0;
    std::memcpy(&v, &b[at], 4);
    return v;
}

// The child: the live store with the version k in two records at both ends
// of the image, stored again and again with rising k; a byte on done after
// each whole store. Never returns.
[[noreturn]] void StoreForever(u32 k, int done)
{
    TSParam_st &s = *TSP_GetTSParamHandle();
    for (;; ++k) {
        TSP_MutexLock();
        s.pInputTS[0].u8Valid = 1;
        s.pInputTS[0].u32Version = k;
        s.pOutputDescriptor[499].u32Version = k;
        TSP_MutexUnlock();
        TSP_StoreTSConfiguration();
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(done, &byte, 1);
    }
}

class TSConfigPowerLoss : public testlog::LogCapture {};

TEST_F(TSConfigPowerLoss, EveryKillLeavesTheOldOrTheNewFile)
{
    fs::create_directories(Path_Resolve("/ombrix_data"));
    const TSInfoInitNum_st defaults{};
    ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
    TSP_GetTSParamHandle()->pInputTS[0].u8Valid = 1;
    ASSERT_EQ(TSP_StoreTSConfiguration(), 0u);

    // One store's duration bounds the kill moments, so that they fall all over it.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(TSP_StoreTSConfiguration(), 0u);
    const auto storeUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    const long maxDelayUs = std::clamp<long>(static_cast<long>(storeUs) * 3 / 2, 2000, 150000);

    std::mt19937 rng(12345);
    std::uniform_int_distribution<long> delay(200, maxDelayUs);
    u32 last = 0;
    int advanced = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        fflush(nullptr);
        int done[2];
        ASSERT_EQ(pipe2(done, O_NONBLOCK), 0);
        const pid_t parent = getpid();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!testcommon::TieToParent(parent)) _exit(127);
            StoreForever(last + 1, done[1]);
        }
        ::close(done[1]);
        // Every tenth kill waits for a whole store first, so that some kills
        // fall after one however slow the machine is.
        if (kill % 10 == 0) {
            pollfd p{done[0], POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, -1), 1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "kill " << kill;
        ::close(done[0]);

        // What start-up does first: the cut write's temporary goes.
        PARAM_RemoveStaleTemps(kFile);
        for (const auto &e : fs::directory_iterator(Path_Resolve("/ombrix_data")))
            ASSERT_FALSE(e.path().filename().string().starts_with(".ts.config")) << e.path();

        const std::vector<u8> b = ReadFile(Path_Resolve(kFile));
        ASSERT_EQ(b.size(), TSCONFIG_DEFAULT_FILE_LEN) << "kill " << kill;
        ASSERT_EQ(Common_CRCCalculate(b.data(), static_cast<u32>(b.size()), 0), 0u) << "kill " << kill;
        const u32 k = Le32(b, kFirstRecord);
        ASSERT_EQ(Le32(b, kLastRecord), k) << "kill " << kill;
        ASSERT_GE(k, last) << "kill " << kill;
        advanced += k > last ? 1 : 0;
        last = k;
    }
    // The kills fell during stores, not only before the first one.
    EXPECT_GE(advanced, kKills / 10);
    EXPECT_EQ(PARAMS_VerifyTSPConfigFiles(), PARAM_VERIFY_OK);
}

}  // namespace

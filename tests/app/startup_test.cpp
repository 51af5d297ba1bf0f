// Card-type sets that decide which start-up steps run.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "core/timer.h"

#include <malloc.h>

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TypeSets {
    u32 type;
    bool cam;
    bool dvbs2;
    bool ciHost;
};

// Every code the detection can give, the named-only ones and the value
// before detection.
constexpr TypeSets kTypes[] = {
    {0, false, false, true},  {1, false, true, true},   {2, false, false, true},
    {3, false, true, false},  {4, false, false, true},  {5, false, false, false},
    {6, false, false, true},  {7, false, false, true},  {8, true, false, true},
    {9, true, false, true},   {10, false, false, false}, {11, false, false, false},
    {12, false, false, true}, {13, false, false, false}, {14, false, false, false},
};

TEST(StartupSets, EachCardTypeBelongsToItsSets)
{
    for (const auto &t : kTypes) {
        SCOPED_TRACE(t.type);
        EXPECT_EQ(Startup_IsCamCard(t.type), t.cam);
        EXPECT_EQ(Startup_IsDvbS2Card(t.type), t.dvbs2);
        EXPECT_EQ(Startup_HasCiHost(t.type), t.ciHost);
    }
}

std::vector<u64> g_sleeps;

// The parked start-up thread wakes every 5 s.
TEST(StartupPark, EachCycleSleepsFiveSeconds)
{
    g_sleeps.clear();
    Timer_SetSleepRecorder([](u64 usec) { g_sleeps.push_back(usec); });
    Startup_ParkCycle();
    Startup_ParkCycle();
    Timer_SetSleepRecorder(nullptr);
    EXPECT_EQ(g_sleeps, (std::vector<u64>{5000000, 5000000}));
}

// Before the TS model is restored the start-up waits 4 s for the CI host.
TEST(StartupWaits, CiHostGetsFourSeconds)
{
    g_sleeps.clear();
    Timer_SetSleepRecorder([](u64 usec) { g_sleeps.push_back(usec); });
    Startup_WaitForCi();
    Timer_SetSleepRecorder(nullptr);
    EXPECT_EQ(g_sleeps, (std::vector<u64>{4000000}));
}

// With no web server running the wait polls once a second, 30 times, and
// gives up.
TEST(StartupWaits, WebServerWaitGivesUpAfterThirtyPolls)
{
    g_sleeps.clear();
    Timer_SetSleepRecorder([](u64 usec) { g_sleeps.push_back(usec); });
    const u32 working = Startup_WaitForWeb();
    Timer_SetSleepRecorder(nullptr);
    EXPECT_EQ(working, 0u);
    EXPECT_EQ(g_sleeps, std::vector<u64>(30, 1000000));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define STARTUP_TEST_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define STARTUP_TEST_OWN_ALLOCATOR 1
#endif
#endif

#ifndef STARTUP_TEST_OWN_ALLOCATOR
// The arenas glibc lists in malloc_info.
size_t ArenaCount()
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    if (f == nullptr) return 0;
    malloc_info(0, f);
    std::fclose(f);
    const std::string xml(buf, len);
    std::free(buf);
    size_t n = 0;
    for (size_t at = xml.find("<heap nr="); at != std::string::npos; at = xml.find("<heap nr=", at + 1)) ++n;
    return n;
}
#endif

// Threads that allocate side by side share the few arenas start-up allows
// instead of taking one each and keeping its high-water mark.
TEST(StartupAllocator, ThreadsShareFewArenas)
{
#ifdef STARTUP_TEST_OWN_ALLOCATOR
    GTEST_SKIP() << "the sanitizer's allocator replaces glibc's arenas";
#else
    Startup_SetAllocator();
    const size_t before = ArenaCount();
    ASSERT_GE(before, 1u);
    constexpr int kThreads = 12;
    // Every thread holds its block until all have one: none can hand its
    // arena on to the next.
    std::barrier all(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&all] {
            void *p = std::malloc(4096);
            all.arrive_and_wait();
            std::free(p);
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_LE(ArenaCount(), std::max<size_t>(before, STARTUP_ARENA_MAX));
#endif
}

}  // namespace


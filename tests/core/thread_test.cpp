/*
 * Checks that OS_ThreadCreate runs the given body once and returns 1 when the handle or the body
 * is missing. A detached thread cannot be joined, so the test polls an atomic counter that the
 * body raises, for at most 60 s.
 */
#include "core/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<int> g_ran{0};

void *Body(void *)
{
    g_ran.fetch_add(1);
    return nullptr;
}

TEST(ThreadTest, CreatesADetachedThreadThatRuns)
{
    g_ran.store(0);  // a repeated run starts from nothing
    pthread_t handle{};
    ASSERT_EQ(OS_ThreadCreate(&handle, Body), 0u);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g_ran.load() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(g_ran.load(), 1);
}

TEST(ThreadTest, MissingArgumentsFail)
{
    pthread_t handle{};
    EXPECT_EQ(OS_ThreadCreate(&handle, nullptr), 1u);
    EXPECT_EQ(OS_ThreadCreate(nullptr, Body), 1u);
}

}  // namespace

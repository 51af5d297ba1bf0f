// Card-type sets that decide which start-up steps run.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "core/platform.h"
#include "core/timer.h"

#include <string>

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

// The process runs the card only on the card's own root or on a simulated
// card; the card platform pointed at another folder is refused and says why.
TEST(StartupPlatform, TheCardPlatformStartsOnlyOnTheRootOfItsOwnFileSystem)
{
    const std::string root = Platform_Root();
    const std::string sim = Platform_SimProfilePath();
    struct Case {
        const char *name;
        const char *sim;
        const char *root;
        bool starts;
    };
    const Case cases[] = {
        {"card platform on /", "", "/", true},
        {"card platform on another folder", "", "/tmp/card-root", false},
        {"simulated card on another folder", "/tmp/card.json", "/tmp/card-root", true},
        {"simulated card on /", "/tmp/card.json", "/", true},
    };
    for (const Case &c : cases) {
        Platform_SetSim(c.sim);
        Platform_SetRoot(c.root);
        testing::internal::CaptureStderr();
        const bool starts = Startup_PlatformMayStart();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(starts, c.starts) << c.name;
        EXPECT_EQ(said.empty(), c.starts) << c.name;
        if (!c.starts) {
            EXPECT_NE(said.find(c.root), std::string::npos) << c.name << ": " << said;
        }
    }
    Platform_SetSim(sim);
    Platform_SetRoot(root);
}

}  // namespace


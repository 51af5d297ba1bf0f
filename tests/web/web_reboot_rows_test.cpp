// The reboot command answers success exactly when the back board took the
// order and the reboot ran, and failure when either step fails.
#include "board/resource.h"
#include "web/tuner_card.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using webtest::Code;
using webtest::Command;

// The entries of kOps capture nothing, so the results they return and the count they keep live in
// globals.
std::atomic<u32> g_sendResult{0};
std::atomic<u32> g_rebootResult{0};
std::atomic<int> g_reboots{0};

// Filled by position: the sixth entry returns the send result, the eighth counts and answers the
// reboot; the rest are fillers.
constexpr ResourceOps_st kOps = {
    [](u8, u32, const u8 *) -> u32 { return 0; },
    []() -> u32 { return 0; },
    [] {},
    []() -> u32 { return 0; },
    []() -> u32 { return 0; },
    [](u8, u32) -> u32 { return g_sendResult.load(); },
    [] {},
    []() -> u32 {
        ++g_reboots;
        return g_rebootResult.load();
    },
    []() -> u8 { return 0; },
};

class WebRebootRows : public webtest::TunerCard {
protected:
    void TearDown() override
    {
        // Unhooks kOps before the base class shuts the card down.
        Resource_SetOps(nullptr);
        TunerCard::TearDown();
    }
};

TEST_F(WebRebootRows, SuccessOnlyWhenBothStepsSucceed)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    Resource_SetOps(&kOps);
    // Columns are send result, reboot result, expected code and expected reboots. A failed send (1
    // or 1539) is answered with plain 1 and no reboot runs; {0, 1} does run it, once, and still
    // answers 1.
    const struct {
        u32 send, reboot;
        int code;
        int reboots;
    } cases[] = {{0, 0, 0, 1}, {1, 0, 1, 0}, {1539, 0, 1, 0}, {0, 1, 1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.send) + "/" + std::to_string(c.reboot));
        g_sendResult = c.send;
        g_rebootResult = c.reboot;
        g_reboots = 0;
        EXPECT_EQ(Code(Command("Reboot.w", R"({"token": "t"})")), c.code);
        EXPECT_EQ(g_reboots.load(), c.reboots);
    }
}

}  // namespace

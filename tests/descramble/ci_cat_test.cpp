// CAT watcher: the selected EMM of a CAM's output TS, rebuilt on a change
// and rotated through the EMMs the module supports.
#include "board/cardtype.h"
#include "desc_fixture.h"
#include "descramble/ci_cat.h"
#include "descramble/ci_param.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace desctest;

namespace {

constexpr u16 SUPPORTED_A = 0x0100, SUPPORTED_B = 0x0500, UNSUPPORTED = 0x1800;

class CatTest : public LiveModelTest {
protected:
    void SetUp() override
    {
        LiveModelTest::SetUp();
        QXCI_ResetCATState();
        for (u8 cam = 0; cam < 2; ++cam) {
            g_u8CatAutoUpdateFlag[cam] = 0;
            g_u16CatAutoUpdateTime[cam] = 0;
        }
    }
    void TearDown() override
    {
        QXCI_ResetCATState();
        LiveModelTest::TearDown();
    }

    // CAM 0's output TS 0 with EMM PIDs 10, 11, ... of the given CA systems,
    // the one at position selected chosen.
    void EmmTS(const std::vector<u16> &caSystems, u16 selected)
    {
        CamTS(0, 0, {});
        std::vector<u16> idx;
        for (size_t k = 0; k < caSystems.size(); ++k) idx.push_back(static_cast<u16>(10 + k));
        for (size_t k = 0; k < idx.size(); ++k) {
            OutputPID_st &e = LP().pOutputPID[idx[k]];
            e = OutputPID_st{};
            e.u8Valid = 1;
            e.u8PIDType = PID_TYPE_EMM;
            e.u32Index = idx[k];
            e.u32TSIndex = 0;
            e.u32ProgIndex = TSP_INDEX32_NONE;
            e.u32NextIndex = k + 1 < idx.size() ? idx[k + 1] : TSP_INDEX32_NONE;
            e.u16CASID = caSystems[k];
            e.u16PID = static_cast<u16>(0x1F00 + k);
        }
        OutputTS_st &t = LP().pOutputTS[0];
        t.u16EMMPIDNumber = static_cast<u16>(idx.size());
        t.u16FirstEMMPIDIndex = idx.front();
        t.u16EMMSelectIndex = static_cast<u16>(10 + selected);
        t.u8CATChangeFlag = 0;
    }
    u16 Selected() { return std::as_const(LP().pOutputTS)[0].u16EMMSelectIndex; }
    static void Ticks(u32 n)
    {
        for (u32 i = 0; i < n; ++i) QXCI_ChangeCATCycle();
    }
    static void AutoUpdate(u16 minutes)
    {
        g_u8CatAutoUpdateFlag[0] = 1;
        g_u16CatAutoUpdateTime[0] = minutes;
    }
    static int Changes() { return Count("INFO", "CI", "Auto Change CAT!"); }
    // Ticks of one auto-update turn of a period of one minute: 601 counted, then the turn.
    static constexpr u32 TURN = 602;
};

TEST_F(CatTest, WebSelectionRebuildsOnTheNextTick)
{
    ModuleWithCaSystems(0, {SUPPORTED_A});
    EmmTS({SUPPORTED_A, UNSUPPORTED}, 0);
    Ticks(3);
    EXPECT_EQ(Changes(), 0);
    // The web may choose an EMM the module does not support.
    const u8 version = LP().pOutputTS[0].u8CATVersion;
    LP().pOutputTS[0].u16EMMSelectIndex = 11;
    Ticks(1);
    EXPECT_EQ(Count("INFO", "CI", "***[CAM0][TS0]Auto Change CAT!(0, 11, 10)***"), 1);
    // The rebuilt CAT has a new version (the change flag is spent by it).
    EXPECT_EQ(LP().pOutputTS[0].u8CATVersion, static_cast<u8>((version + 1) & 0x1F));
    EXPECT_EQ(LP().pOutputTS[0].u8CATChangeFlag, 0);
    Ticks(5);
    EXPECT_EQ(Changes(), 1);
    EXPECT_EQ(Selected(), 11);
}

TEST_F(CatTest, RotationThroughSupportedEmms)
{
    struct Case {
        const char *name;
        u16 period;
        std::vector<u16> caSystems;
        u16 selected;
        std::vector<u16> after;  // selection after each of three turns
    };
    const std::vector<Case> cases = {
        {"period 0 never rotates", 0, {SUPPORTED_A, SUPPORTED_A, SUPPORTED_A}, 1, {11, 11, 11}},
        {"one match stays", 1, {UNSUPPORTED, SUPPORTED_B, UNSUPPORTED}, 1, {11, 11, 11}},
        {"A, B, C with B selected: C, then A", 1, {SUPPORTED_A, SUPPORTED_B, SUPPORTED_A}, 1, {12, 10, 11}},
        {"an unsupported EMM is skipped", 1, {SUPPORTED_A, SUPPORTED_B, UNSUPPORTED, SUPPORTED_A}, 1, {13, 10, 11}},
        {"a selection the module does not support moves on", 1, {SUPPORTED_A, UNSUPPORTED, SUPPORTED_B}, 1,
         {12, 10, 12}},
        {"no match leaves the selection", 1, {UNSUPPORTED, UNSUPPORTED}, 0, {10, 10, 10}},
    };
    ModuleWithCaSystems(0, {SUPPORTED_A, SUPPORTED_B});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QXCI_ResetCATState();
        testlog::Clear();
        EmmTS(c.caSystems, c.selected);
        AutoUpdate(c.period);
        Ticks(TURN - 1);
        EXPECT_EQ(Selected(), 10 + c.selected);  // not before the period is over
        int changes = 0;
        for (u16 want : c.after) {
            const u16 before = Selected();
            Ticks(1);
            EXPECT_EQ(Selected(), want);
            if (want != before) ++changes;
            Ticks(TURN - 1);
        }
        EXPECT_EQ(Changes(), changes);  // each new selection is seen on the next tick
    }
}

TEST_F(CatTest, TwoMinutePeriodTurnsOnTick1202)
{
    ModuleWithCaSystems(0, {SUPPORTED_A, SUPPORTED_B});
    EmmTS({SUPPORTED_A, SUPPORTED_B, SUPPORTED_A}, 1);
    AutoUpdate(2);
    Ticks(1201);  // 600 x 2 + 1 ticks counted
    EXPECT_EQ(Selected(), 11);
    Ticks(1);
    EXPECT_EQ(Selected(), 12);
}

TEST_F(CatTest, NothingOnTheCamCardOrWithoutTheModule)
{
    // Module not initialised: the tick counter stands still.
    EmmTS({SUPPORTED_A, SUPPORTED_A}, 0);
    AutoUpdate(1);
    Ticks(TURN + 10);
    LP().pOutputTS[0].u16EMMSelectIndex = 11;
    Ticks(3);
    EXPECT_EQ(Changes(), 0);
    ModuleWithCaSystems(0, {SUPPORTED_A});
    LP().pOutputTS[0].u16EMMSelectIndex = 10;
    Ticks(TURN - 1);
    EXPECT_EQ(Selected(), 10);
    EXPECT_EQ(Changes(), 0);
    Ticks(1);
    EXPECT_EQ(Selected(), 11);

    Card(7, TUNER_TYPE_CAM);
    ASSERT_EQ(Tuner_GetTunerType(), TUNER_TYPE_CAM);
    QXCI_ResetCATState();
    testlog::Clear();
    EmmTS({SUPPORTED_A, SUPPORTED_A}, 0);
    ModuleWithCaSystems(0, {SUPPORTED_A});
    Ticks(2);
    LP().pOutputTS[0].u16EMMSelectIndex = 11;
    Ticks(TURN * 2);
    EXPECT_EQ(Changes(), 0);
    EXPECT_EQ(Selected(), 11);
}

}  // namespace

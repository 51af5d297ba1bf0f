// A port's reboot: reset and bring-up again, 0 when both went through and 1
// when either failed or the port is not on the card.
#include "tuner/reboot.h"
#include "tuner/tuner_fixture.h"

#include <vector>

namespace {

using tunertest::ChipDouble;

// Reboots ports through web_RebootTuner and checks the answer against what reached the chip layer:
// the init count per port, a replaced Init that fails, or a recorder in place of the LNB
// controller.
class TunerReboot : public tunertest::TunerCard {};

u32 FailingInit(u8, u8) { return 1; }

TEST_F(TunerReboot, AnswersZeroOnEveryPortOfTheCardAndOneJustPastThem)
{
    ASSERT_NO_FATAL_FAILURE(Card(tunertest::BOARD_DVBC));
    ASSERT_EQ(FPGA_GetPortNumber(), 4u);
    struct Case {
        u8 port;
        u32 result;
    };
    // Port 4 is the first one past this card, 7 and 8 lie on both sides of the end of the port
    // table, and 255 is the largest u8.
    const Case cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {7, 1}, {8, 1}, {255, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.port));
        u32 before[4];
        for (u8 p = 0; p < 4; ++p) before[p] = ChipDouble::Get().Port(p).initCount;
        EXPECT_EQ(web_RebootTuner(c.port), c.result);
        for (u8 p = 0; p < 4; ++p) {
            // Expects one more init on the rebooted port and none elsewhere; a refused port leaves
            // all four counts unchanged.
            EXPECT_EQ(ChipDouble::Get().Port(p).initCount, before[p] + (p == c.port && c.result == 0 ? 1u : 0u)) << +p;
        }
    }
    EXPECT_EQ(Count("INFO", "WEB", "Channel[3] reboot tuner, then lock signal"), 1);
    EXPECT_EQ(Count("INFO", "WEB", "Channel[4] reboot tuner"), 0);
}

TEST_F(TunerReboot, AFailedBringUpAnswersOne)
{
    ASSERT_NO_FATAL_FAILURE(Card(tunertest::BOARD_DVBC));
    // Copies the port's operations and replaces Init alone, so the bring-up is the step that
    // fails.
    TunerChipOps_st failing = Tuner_GetChipOps(2);
    failing.Init = FailingInit;
    Tuner_SetChipOps(2, &failing);
    EXPECT_EQ(web_RebootTuner(2), 1u);
    EXPECT_EQ(Count("INFO", "WEB", "Channel[2] reboot tuner"), 0);
    EXPECT_EQ(web_RebootTuner(1), 0u);
}

struct LnbCall {
    bool supply;  // else the tone
    u8 port;
    u32 value;
};
// Global because the operations are plain function pointers and carry no context.
std::vector<LnbCall> g_lnb;
u32 Supply(u8 port, u8 code)
{
    g_lnb.push_back({true, port, code});
    return 0;
}
u32 Tone(u8 port, u8 on)
{
    g_lnb.push_back({false, port, on});
    return 0;
}
u32 FeLnb(u8, u32) { return 0; }
u32 FeTone(u8, u32) { return 0; }
u32 FeDiseqc(u8, u32, u32) { return 0; }
u32 FeManual(u8, const u8 *, u8) { return 0; }
constexpr TunerS2LnbOps_st RECORDING_LNB = {Supply, Tone, FeLnb, FeTone, FeDiseqc, FeManual};

// The satellite card with the older front end takes the port's supply and
// tone again through its LNB controller, once each, after the bring-up.
TEST_F(TunerReboot, TheOlderSatelliteCardReappliesSupplyAndToneThroughItsController)
{
    ASSERT_NO_FATAL_FAILURE(Card(tunertest::BOARD_DVBS2));
    ASSERT_EQ(Tuner_IsDVBS2CI01(), 0);
    ASSERT_EQ(Tuner_IsDVBS2FTA01(), 0);
    for (u32 tone : {0u, 1u}) {
        SCOPED_TRACE(tone);
        S2TunerParam p{};
        ASSERT_EQ(Tuner_s2GetParameter(1, &p), 0u);
        p.u32LNB22k = tone;
        ASSERT_EQ(Tuner_s2SetParameter(1, &p), 0u);
        // Installed after the parameter write, so calls made by that write are not recorded.
        Tuner_s2_SetLnbOps(&RECORDING_LNB);
        g_lnb.clear();
        EXPECT_EQ(web_RebootTuner(1), 0u);
        // Removed before the ASSERT below, which would leave the test early and keep the recorder
        // installed.
        Tuner_s2_SetLnbOps(nullptr);
        // Exactly two calls, supply before tone.
        ASSERT_EQ(g_lnb.size(), 2u);
        EXPECT_TRUE(g_lnb[0].supply);
        EXPECT_EQ(g_lnb[0].port, 1);
        EXPECT_FALSE(g_lnb[1].supply);
        EXPECT_EQ(g_lnb[1].port, 1);
        EXPECT_EQ(g_lnb[1].value, tone);
    }
}

}  // namespace

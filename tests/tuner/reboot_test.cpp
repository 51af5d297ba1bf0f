// A port's reboot: reset and bring-up again, 0 when both went through and 1
// when either failed or the port is not on the card.
#include "tuner/reboot.h"
#include "tuner/tuner_fixture.h"

namespace {

using tunertest::ChipDouble;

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
    const Case cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {7, 1}, {8, 1}, {255, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.port));
        u32 before[4];
        for (u8 p = 0; p < 4; ++p) before[p] = ChipDouble::Get().Port(p).initCount;
        EXPECT_EQ(web_RebootTuner(c.port), c.result);
        for (u8 p = 0; p < 4; ++p) {
            EXPECT_EQ(ChipDouble::Get().Port(p).initCount, before[p] + (p == c.port && c.result == 0 ? 1u : 0u)) << +p;
        }
    }
    EXPECT_EQ(Count("INFO", "WEB", "Channel[3] reboot tuner, then lock signal"), 1);
    EXPECT_EQ(Count("INFO", "WEB", "Channel[4] reboot tuner"), 0);
}

TEST_F(TunerReboot, AFailedBringUpAnswersOne)
{
    ASSERT_NO_FATAL_FAILURE(Card(tunertest::BOARD_DVBC));
    TunerChipOps_st failing = Tuner_GetChipOps(2);
    failing.Init = FailingInit;
    Tuner_SetChipOps(2, &failing);
    EXPECT_EQ(web_RebootTuner(2), 1u);
    EXPECT_EQ(Count("INFO", "WEB", "Channel[2] reboot tuner"), 0);
    EXPECT_EQ(web_RebootTuner(1), 0u);
}

}  // namespace

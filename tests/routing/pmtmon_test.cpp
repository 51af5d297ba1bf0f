// The PMT monitor's destination matrix against routing's own route tests.
#include "routing/dest.h"
#include "scan/monitor_fixture.h"
#include "scan/pmtmon.h"

namespace {

constexpr u16 kSid = 0x65;
constexpr u16 kPmtPid = 0x100;

class PMTMonitorTest : public scantest::MonitorTest {
protected:
    void SetUp() override
    {
        scantest::MonitorTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardDvbc));
    }
    u16 ts_ = 0, prog_ = 0;
};

TEST_F(PMTMonitorTest, TheMatrixFromTheMasksIsTheOneTheRouteTestsGive)
{
    ts_ = TS(0);
    prog_ = Prog(ts_, kSid, kPmtPid, 0x101);
    InputTS_st &t = L().pInputTS[ts_];
    InputProg_st &p = L().pInputProgram[prog_];
    Route(t, 3, {0, 31, 32, 255});
    Route(t, 16, {7});
    Route(p, 3, {1, 128});
    Route(p, 0, {64, 200});
    // A later entry of a slot already named is not the one routing reads.
    p.aru8DestSlot[2] = 0;
    p.aru32DestChannel[2][1] = 0xFFFFFFFF;
    TSPDestMatrix_st m;
    TSP_GetProgDestMatrix(&L(), ts_, prog_, &m);
    u32 flagged = 0;
    for (u8 slot = 0; slot < 17; ++slot) {
        bool any = false;
        for (u16 ch = 0; ch < 256; ++ch) {
            const bool routed = TSP_IfInputTSOutputs2DestChannel(ts_, slot, ch, &L()) == 1 ||
                                TSP_IfInputProgOutputs2DestChannel(prog_, slot, ch, &L()) == 1;
            EXPECT_EQ(m.channels[slot].test(ch), routed) << int{slot} << "/" << ch;
            any = any || routed;
            flagged += routed ? 1 : 0;
        }
        EXPECT_EQ(m.slots[slot], any ? 1 : 0) << int{slot};
    }
    EXPECT_EQ(flagged, 9u);
}

}  // namespace

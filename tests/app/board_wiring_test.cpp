// What the start-up wires below the tuners: a port's status takes its two
// bit-rates from the input bit-rate cache kept above them.
#include "app/board_ops.h"
#include "board/streamid.h"
#include "drivers/frontend/fe_status.h"
#include "scan/bitrate.h"
#include "scan/scan_fixture.h"
#include "sim/feeds.h"
#include "tuner/adapter_param.h"

#include <gtest/gtest.h>

namespace {

class BoardWiring : public scantest::CardTest {
protected:
    void SetUp() override
    {
        scantest::CardTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Card(scantest::kBoardDvbc));
        SimCounters_ClearOverrides();
        Startup_InstallBoardOps();
    }
    void TearDown() override
    {
        Startup_RemoveBoardOps();
        SimCounters_ClearOverrides();
        Bitrate_ResetState();
        scantest::CardTest::TearDown();
    }
};

// 188-byte packets counted per second: 2500 of them are 3,760,000 bit/s,
// 2000 effective ones 3,008,000. A channel the cache does not hold (the
// DVB-C card has ports 0 to 3) leaves the status as it was.
TEST_F(BoardWiring, PortStatusTakesTheCachedInputBitrates)
{
    SimCounters_SetSourceCounts(TSP_InputChannel2StreamID(1), 2500, 2000);
    Bitrate_RefreshCycle();

    TunerStatus status{};
    status.u32TotalBitrate = 5;
    status.u32EffectiveBitrate = 6;
    Tuner_FillBitrates(1, &status);
    EXPECT_EQ(status.u32TotalBitrate, 3760000u);
    EXPECT_EQ(status.u32EffectiveBitrate, 3008000u);

    status.u32TotalBitrate = 5;
    status.u32EffectiveBitrate = 6;
    Tuner_FillBitrates(4, &status);
    EXPECT_EQ(status.u32TotalBitrate, 5u);
    EXPECT_EQ(status.u32EffectiveBitrate, 6u);
}

}  // namespace

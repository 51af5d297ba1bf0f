// The AVL6882 ports under the tuner framework: the monitor's level reads and
// the web thread's locks share both I2C buses without opening two gates.
#include "drivers/avl6882_fixture.h"

#include "tuner/rflevel.h"

#include <thread>

namespace {

using avl6882test::Avl6882Card;

class Avl6882BusShareTest : public Avl6882Card {};

TEST_F(Avl6882BusShareTest, MonitorAndWebThreadsOnBothBusesNeverOpenTwoGates)
{
    ASSERT_EQ(SimRf_LoadText(R"([
        {"port": 0, "carriers": [{"frequency_khz": 474000, "standard": "j83b", "modulation": "qam256", "snr_db": 30}]},
        {"port": 2, "carriers": [{"frequency_khz": 474000, "standard": "j83b", "modulation": "qam256", "snr_db": 30}]}])"),
              0u);
    for (u8 p = 0; p < 4; ++p) {
        Bring(p, 0);
    }
    ASSERT_EQ(AVL_LockChannel_DVBC(0, 474000, 5057), 0u);
    ASSERT_EQ(AVL_LockChannel_DVBC(2, 474000, 5057), 0u);
    SimI2c_ClearCounters();
    // The monitor reads levels and quality, the web thread tunes: both
    // buses carry a repeater stretch of each thread.
    std::thread monitor([] {
        for (int i = 0; i < 40; ++i) {
            const u8 port = i % 2 == 0 ? 0 : 2;
            s32 level = 0;
            Tuner_GetSignalStrength(port, &level);
            u32 q = 0;
            AVL6882TunerGetSignalQuality(port, &q);
        }
    });
    std::thread web([] {
        for (int i = 0; i < 40; ++i) {
            DVB_C_tuner_Lock(i % 2 == 0 ? 1 : 3, 474000 + 8000 * (i % 3), 5057);
        }
    });
    monitor.join();
    web.join();
    for (u32 bus = 0; bus <= 1; ++bus) {
        SCOPED_TRACE(bus);
        const SimI2cCounters_st c = SimI2c_Counters(bus);
        EXPECT_EQ(c.collisions, 0u);
        EXPECT_EQ(c.maxOpenGates, 1u);
        EXPECT_EQ(c.openGates, 0u) << "every gate closed again";
        EXPECT_EQ(c.refused, 0u);
    }
}

}  // namespace

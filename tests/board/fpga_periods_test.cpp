// The pulses of the FPGA accessors with their waits, through the sleep
// recorder: each register write and each wait in its order.
#include "board/cardtype.h"
#include "common/log_capture.h"
#include "common/sim_card.h"
#include "core/log.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

u64 g_mark = 0;
std::vector<std::string> g_events;

void Flush()
{
    for (const SimFpgaWrite_st &w : SimFpga_WritesSince(g_mark))
        g_events.push_back(std::to_string(w.reg) + "<-" + std::to_string(w.value));
    g_mark = SimFpga_JournalMark();
}

void Record(u64 usec)
{
    Flush();
    g_events.push_back("wait " + std::to_string(usec));
}

class FpgaPeriods : public ::testing::Test {
protected:
    fs::path root;
    void SetUp() override
    {
        root = testcommon::MakeProcessRoot("fpga_periods_test");
        testcommon::UseDefaultProfile();
        fs::create_directories(root / "ombrix_data");
        for (const auto &[name, value] : {std::pair{"tuner_type.config", 0u}, std::pair{"tuner_type_tx.config", 0u},
                                          std::pair{"tuner_type_dvbc01.config", 6u},
                                          std::pair{"tuner_type_cam.config", 9u}}) {
            std::ofstream f(root / "ombrix_data" / name, std::ios::binary);
            f.write(reinterpret_cast<const char *>(&value), 4);
        }
        SimFpga_Reset();
        FPGA_REG_Map();
        Tuner_ResetTypeState();
        Tuner_checkType();
    }
    void TearDown() override
    {
        Timer_SetSleepRecorder(nullptr);
        Tuner_ResetTypeState();
        fs::remove_all(root);
    }
    static void FreeToAir()
    {
        const u32 keep18 = SimFpga_Peek(18);
        SimFpga_Poke(18, 2);
        Tuner_ResetTypeState();
        Tuner_checkType();
        SimFpga_Poke(18, keep18);
        ASSERT_EQ(Tuner_GetTunerType(), TUNER_TYPE_DVBS2FTA);
    }
    template <typename F>
    static std::vector<std::string> Run(F call)
    {
        g_events.clear();
        g_mark = SimFpga_JournalMark();
        Timer_SetSleepRecorder(Record);
        call();
        Timer_SetSleepRecorder(nullptr);
        Flush();
        return g_events;
    }
    using Events = std::vector<std::string>;
};

TEST_F(FpgaPeriods, CiResetPulsesFiftyThenTwentyMicroseconds)
{
    SimFpga_Poke(771, 0x2);
    EXPECT_EQ(Run([] { FPGA_CiReset(0); }), (Events{"771<-3", "wait 50", "771<-2", "wait 20"}));
    SimFpga_Poke(771, 0x1);
    EXPECT_EQ(Run([] { FPGA_CiReset(1); }), (Events{"771<-3", "wait 50", "771<-1", "wait 20"}));
    EXPECT_EQ(Run([] { FPGA_CiReset(2); }), Events{});
}

TEST_F(FpgaPeriods, PhyResetHoldsEachLevelTwoHundredMilliseconds)
{
    EXPECT_EQ(Run([] { FPGA_PhyReset(); }),
              (Events{"256<-1", "wait 200000", "256<-0", "wait 200000", "256<-1", "wait 200000"}));
}

// 200 ms high, 500 ms in reset (the line is active low), then high again.
TEST_F(FpgaPeriods, TunerResetHoldsTheLineFiveHundredMilliseconds)
{
    ASSERT_EQ(Tuner_GetTunerType(), TUNER_TYPE_DVBS2);
    SimFpga_Poke(17, 0x100);
    EXPECT_EQ(Run([] { FPGA_SetTunerReset(5); }),
              (Events{"17<-288", "wait 200000", "17<-256", "wait 500000", "17<-288"}));
    ASSERT_NO_FATAL_FAILURE(FreeToAir());
    SimFpga_Poke(17, 0);
    EXPECT_EQ(Run([] { FPGA_SetTunerReset(5); }), (Events{"17<-64", "wait 200000", "17<-0", "wait 500000", "17<-64"}));
    SimFpga_Poke(17, 0);
    EXPECT_EQ(Run([] { FPGA_SetTunerReset(0); }), (Events{"17<-8", "wait 200000", "17<-0", "wait 500000", "17<-8"}));
}

}  // namespace

// The source monitor: one pass per posted count, the flagged slots served
// (local mux, command 271 elsewhere), the descramble list set up anew, and
// alarm 270 from the per-channel input bytes.
#include "scan/srcmon.h"

#include "chassis/alarm.h"
#include "core/event.h"
#include "devices/fpga.h"
#include "tuner/rflevel.h"
#include "monitor_fixture.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"

#include <poll.h>

#include <algorithm>

namespace {

// The FPGA's input byte words: channels 0..3 in 858, 4..7 in 859.
constexpr u32 kReg858 = 858;
constexpr u32 kReg859 = 859;

using scantest::Rec;

class SourceMonitorTest : public scantest::MonitorTest {
protected:
    void SetUp() override
    {
        scantest::MonitorTest::SetUp();
        QXALM_Reset();
    }
    // Raised alarms 270 of the card's input at the user-visible tuner and channel.
    static u32 Alarms270(const u32 display[2])
    {
        std::vector<AlarmEvent_st> list(QXALM_REALTIME_MAX);
        const u32 n = QXALM_RealTimeCopy(list.data(), QXALM_REALTIME_MAX);
        return static_cast<u32>(std::count_if(list.begin(), list.begin() + n, [&](const AlarmEvent_st &e) {
            return e.u32Id == 270 && e.u32Active == 1 && e.u32Location == 6 && e.u32Slot == Status_GetSlotID() &&
                   e.u32Port == display[0] && e.u32Channel == display[1];
        }));
    }
};

TEST_F(SourceMonitorTest, EveryPostedCountGivesOnePassAndNoneIsLost)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardDvbc));
    ASSERT_EQ(TSP_CreateMonitorEvent(), 0u);
    const int fd = s32MonitorEventFd.load();
    ASSERT_GE(fd, 0);
    // Two monitor passes post before the thread ever runs.
    ASSERT_EQ(Event_Write(fd), 0);
    ASSERT_EQ(Event_Write(fd), 0);
    EXPECT_EQ(TSP_SourceMonitorCycle(), 0);
    EXPECT_EQ(TSP_SourceMonitorCycle(), 0);
    EXPECT_EQ(Rec().stores, 2u);
    EXPECT_EQ(Rec().inputLut, 2u);
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "both counts taken, none left";
    EXPECT_EQ(TSP_CreateMonitorEvent(), 0u);
    EXPECT_EQ(s32MonitorEventFd.load(), fd) << "the event is made once";
}

// Counts posted before a reset belong to the state it drops: none of them
// is left to start a pass, and a count posted after it is.
TEST_F(SourceMonitorTest, AResetDropsEveryCountPostedBeforeIt)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardDvbc));
    ASSERT_EQ(TSP_CreateMonitorEvent(), 0u);
    const int fd = s32MonitorEventFd.load();
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Event_Write(fd), 0);
    TSP_ResetSourceMonitorState();
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
    ASSERT_EQ(Event_Write(fd), 0);
    p.revents = 0;
    EXPECT_EQ(poll(&p, 1, 0), 1);
    TSP_ResetSourceMonitorState();
}

TEST_F(SourceMonitorTest, FlaggedSlotsRunTheLocalMuxAndCommand271Elsewhere)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardDvbc));
    const u8 own = Status_GetSlotID();
    ASSERT_NE(own, 5);
    s_destSlotFlag[own].store(1);
    s_destSlotFlag[5].store(1);
    TSP_SourceMonitorPass();
    EXPECT_EQ(Rec().mux, 1u);
    ASSERT_EQ(Rec().commands.size(), 1u);
    EXPECT_EQ(Rec().commands[0], (std::pair<u8, u32>{5, 271}));
    for (const auto &f : s_destSlotFlag) EXPECT_EQ(f.load(), 0);
    // Nothing marked for descrambling: the selection is left alone.
    EXPECT_TRUE(Rec().descramble.empty());
    EXPECT_TRUE(Logged("No Program Set Des. u16CAMCount = 0"));
    EXPECT_EQ(Rec().inputLut, 1u);
    EXPECT_EQ(Rec().stores, 1u);

    // A failed command is logged once and not repeated.
    s_destSlotFlag[5].store(1);
    Rec().commandResult = 1539;
    TSP_SourceMonitorPass();
    TSP_SourceMonitorPass();
    EXPECT_EQ(Rec().commands.size(), 2u);
    EXPECT_TRUE(Logged("IPComm_SendCmd2Slot error,enErrCode[1539]"));
}

// A program list that cannot be read ends the pass before the slots are
// served: their flags stay for the next pass, which serves them.
TEST_F(SourceMonitorTest, AnUnreadableProgramListEndsThePassAndKeepsTheSlotFlags)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardDvbc));
    const u16 t0 = TS(0);
    Prog(t0, 101, 0x100, 0x101, 0, 0);
    // The TS counts two programs, its chain holds one.
    TSP_GetTSParamHandle()->pInputTS[t0].u16ProgramNum = 2;
    const u8 own = Status_GetSlotID();
    ASSERT_NE(own, 5);
    s_destSlotFlag[own].store(1);
    s_destSlotFlag[5].store(1);
    TSP_SourceMonitorPass();
    EXPECT_TRUE(Logged("TSP_GetPromDesInfo Error"));
    EXPECT_EQ(Rec().mux, 0u);
    EXPECT_TRUE(Rec().commands.empty());
    EXPECT_TRUE(Rec().descramble.empty());
    EXPECT_EQ(Rec().inputLut, 0u);
    EXPECT_EQ(Rec().stores, 0u);
    EXPECT_EQ(s_destSlotFlag[own].load(), 1);
    EXPECT_EQ(s_destSlotFlag[5].load(), 1);

    TSP_GetTSParamHandle()->pInputTS[t0].u16ProgramNum = 1;
    TSP_SourceMonitorPass();
    EXPECT_EQ(Rec().mux, 1u);
    EXPECT_EQ(Rec().commands.size(), 1u);
    EXPECT_EQ(s_destSlotFlag[5].load(), 0);
}

TEST_F(SourceMonitorTest, DescrambledProgramsAreCancelledThenSetAgain)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardDvbc));
    const u16 t0 = TS(0), t1 = TS(1);
    Prog(t0, 101, 0x100, 0x101, 0, 0);
    Prog(t0, 102, 0x200, 0x201, 0, 0xFF);
    Prog(t1, 201, 0x300, 0x301, 0, 1);
    TSP_SourceMonitorPass();
    ASSERT_EQ(Rec().descramble.size(), 2u);
    EXPECT_TRUE(Rec().descramble[0].empty()) << "first every program released";
    const auto &set = Rec().descramble[1];
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0].u16ServiceID, 101);
    EXPECT_EQ(set[0].u16InChannel, 0);
    EXPECT_EQ(set[0].u8CAMIndex, 0);
    EXPECT_EQ(set[1].u16ServiceID, 201);
    EXPECT_EQ(set[1].u16InChannel, 1);
    EXPECT_EQ(set[1].u8CAMIndex, 1);
}

TEST_F(SourceMonitorTest, DescrambleListHoldsAHundredAndSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardDvbc));
    TSInfoInitNum_st sizes{};
    sizes.u32InputProgramNumber = 200;
    ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &sizes), 0u);
    const u16 t0 = TS(0);
    for (u16 k = 0; k < 103; ++k) Prog(t0, static_cast<u16>(1 + k), static_cast<u16>(0x100 + k), 0x1FFF, 0, 0);
    CamPromInfo_st list{};
    EXPECT_EQ(TSP_GetPromDesInfo(&list), 0u);
    EXPECT_EQ(list.u16CAMCount, 100);
    EXPECT_EQ(list.arstDescrambleProgInfoList[99].u16ServiceID, 100);
    EXPECT_TRUE(Logged("Descramble program list full, 3 programs left out"));
}

TEST_F(SourceMonitorTest, DescrambleListBeforeAnyScanIsEmpty)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardDvbc));
    CamPromInfo_st list{};
    list.u16CAMCount = 7;
    EXPECT_EQ(TSP_GetPromDesInfo(&list), 0u);
    EXPECT_EQ(list.u16CAMCount, 0);
    EXPECT_EQ(CountLogged("TSP_GetInputTSIndex Error"), static_cast<size_t>(FPGA_GetPortNumber()));
    EXPECT_EQ(TSP_GetPromDesInfo(nullptr), 2050u);
}

TEST_F(SourceMonitorTest, InputByteChangeRaisesAlarm270AndTheNextSameByteClearsIt)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardFta, 0));
    ASSERT_EQ(Tuner_GetTunerType(), TUNER_TYPE_DVBS2FTA);
    ASSERT_EQ(FPGA_GetPortNumber(), 8);
    u32 display[2] = {0, 0};
    Tuner_GetWebDisplayChannel(display, 5);
    u32 display3[2] = {0, 0};
    Tuner_GetWebDisplayChannel(display3, 3);
    struct Look {
        u32 reg859;
        u8 alarm;
        u32 raised;
    };
    // Channel 5 lives in bits 8..15 of register 859.
    const Look looks[] = {
        {0x00001200, 1, 1},  // first look at a non-zero byte
        {0x00001200, 0, 0},  // unchanged: cleared
        {0x00000000, 0, 0},  // a word of 0 changes nothing
        {0x00003400, 1, 1},  // changed again
        {0x00000000, 1, 1},  // a word of 0 leaves the raised alarm
        {0x00003400, 0, 0},
    };
    for (const Look &l : looks) {
        SimFpga_Poke(kReg858, 0);
        SimFpga_Poke(kReg859, l.reg859);
        TSP_SourceMonitorPass();
        EXPECT_EQ(TSP_GetInputSourceAlarm(5), l.alarm) << std::hex << l.reg859;
        EXPECT_EQ(Alarms270(display), l.raised) << std::hex << l.reg859;
        for (u8 c : {0, 4, 6}) EXPECT_EQ(TSP_GetInputSourceAlarm(c), 0) << int{c};
    }
    // Channel 3 is the top byte of register 858.
    SimFpga_Poke(kReg859, 0);
    SimFpga_Poke(kReg858, 0x56000000);
    TSP_SourceMonitorPass();
    EXPECT_EQ(TSP_GetInputSourceAlarm(3), 1);
    EXPECT_EQ(Alarms270(display3), 1u);
    for (u8 c : {0, 1, 2}) EXPECT_EQ(TSP_GetInputSourceAlarm(c), 0) << int{c};
    // Channel 4 is the low byte of 859 and channel 7 its top byte; channel 5
    // keeps its byte and 6 its 0.
    SimFpga_Poke(kReg858, 0);
    SimFpga_Poke(kReg859, 0x780034AB);
    TSP_SourceMonitorPass();
    EXPECT_EQ(TSP_GetInputSourceAlarm(4), 1);
    EXPECT_EQ(TSP_GetInputSourceAlarm(7), 1);
    EXPECT_EQ(TSP_GetInputSourceAlarm(5), 0);
    EXPECT_EQ(TSP_GetInputSourceAlarm(6), 0);
    EXPECT_EQ(TSP_GetInputSourceAlarm(3), 1);  // a word of 0 leaves channel 3 as it was
}

TEST_F(SourceMonitorTest, OtherCardTypesNeverReadTheInputBytes)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardDvbc));
    SimFpga_Poke(kReg858, 0x11223344);
    const u64 mark = SimFpga_JournalMark();
    TSP_SourceMonitorPass();
    const auto reads = SimFpga_ReadsSince(mark);
    EXPECT_EQ(std::count(reads.begin(), reads.end(), kReg858), 0);
    EXPECT_EQ(std::count(reads.begin(), reads.end(), kReg859), 0);
    for (u8 c = 0; c < 4; ++c) EXPECT_EQ(TSP_GetInputSourceAlarm(c), 0);
}

}  // namespace

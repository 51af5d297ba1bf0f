// The CI and BISS descramble monitors on the simulated FPGA: slots programmed
// from the live store, read back into records, BISS states and alarm 273.
#include "scan/descmon.h"

#include "chassis/alarm.h"
#include "scan_fixture.h"
#include "sim/sim_fpga_test_api.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"
#include "tuner/rflevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

class DescMonTest : public scantest::CardTest {
protected:
    void SetUp() override
    {
        scantest::CardTest::SetUp();
        TSP_ResetBissAlarms();  // an earlier test may have left an alarm raised
        ASSERT_NO_FATAL_FAILURE(Card(scantest::kBoardDvbc));
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
        nextPid_ = 0;
        nextProg_ = 0;
    }
    static TSParam_st &L() { return *TSP_GetTSParamHandle(); }

    void TS(u16 ts, u16 channel)
    {
        InputTS_st &t = L().pInputTS[ts];
        t = InputTS_st{};
        t.u8Valid = 1;
        t.u16Index = ts;
        t.u16Channel = channel;
        t.u16FirstProgIndex = t.u16FirstEMMPIDIndex = t.u16FirstOtherPIDIndex = TSP_INDEX_NONE;
        t.u8CAMIndex = 0xFF;
    }
    struct Es {
        u8 streamType;
        u16 newPid;
        u8 cam = 0;
    };
    // Appends a program to the TS; its streams in order.
    u16 Prog(u16 ts, u16 sid, u8 cam, const std::vector<Es> &streams)
    {
        const u16 p = nextProg_++;
        InputProg_st &r = L().pInputProgram[p];
        r = InputProg_st{};
        r.u8Valid = 1;
        r.u16Index = p;
        r.u16TSIndex = ts;
        r.u16NextIndex = TSP_INDEX_NONE;
        r.u16ServiceID = sid;
        r.u8CAMIndex = cam;
        r.u16PCRIndex = r.u16FirstPSECMIndex = r.u16FirstESIndex = TSP_INDEX_NONE;
        std::memcpy(r.arServiceName, "Svc", 3);
        r.u8ServiceNameLen = 3;
        u16 prev = TSP_INDEX_NONE;
        for (const Es &e : streams) {
            const u16 i = nextPid_++;
            InputPID_st &d = L().pInputPID[i];
            d = InputPID_st{};
            d.u8Valid = 1;
            d.u16Index = i;
            d.u16TSIndex = ts;
            d.u16ProgIndex = p;
            d.u16NextIndex = d.u16FirstESECMIndex = TSP_INDEX_NONE;
            d.u8PIDType = PID_TYPE_ES;
            d.u8StreamType = e.streamType;
            d.u16PID = static_cast<u16>(e.newPid + 0x1000);
            d.u16NewPID = e.newPid;
            d.u8CAMIndex = e.cam;
            if (prev == TSP_INDEX_NONE)
                L().pInputProgram[p].u16FirstESIndex = i;
            else
                L().pInputPID[prev].u16NextIndex = i;
            prev = i;
            ++L().pInputProgram[p].u16ESNumber;
        }
        InputTS_st &t = L().pInputTS[ts];
        if (t.u16FirstProgIndex == TSP_INDEX_NONE) {
            t.u16FirstProgIndex = p;
        } else {
            u16 last = t.u16FirstProgIndex;
            while (L().pInputProgram[last].u16NextIndex != TSP_INDEX_NONE) last = L().pInputProgram[last].u16NextIndex;
            L().pInputProgram[last].u16NextIndex = p;
        }
        ++t.u16ProgramNum;
        return p;
    }
    // The CAM's output TS with an output program made from each source program.
    static void CamOutput(u8 cam, const std::vector<u16> &sources)
    {
        OutputTS_st &t = L().pOutputTS[0];
        t.u8Valid = 1;
        t.u16Channel = cam;
        t.u16ProgramNum = static_cast<u16>(sources.size());
        t.u16FirstProgIndex = sources.empty() ? TSP_INDEX_NONE : 0;
        for (u16 k = 0; k < sources.size(); ++k) {
            OutputProg_st &p = L().pOutputProgram[k];
            p.u8Valid = 1;
            p.u16Index = k;
            p.u16TSIndex = 0;
            p.u16ProgramID = sources[k];
            p.u8PMTChangeFlag = static_cast<u8>(k & 1);
            p.u16NextIndex = k + 1u < sources.size() ? static_cast<u16>(k + 1) : TSP_INDEX_NONE;
        }
    }
    static u32 Slot(u8 cam, u32 i) { return SimFpgaTable_Shadow(SIM_TABLE_CI_MONITOR, cam * 64u + i).words[0]; }

    u16 nextPid_ = 0;
    u16 nextProg_ = 0;
};

constexpr u8 kVideo = 0x02, kAudio = 0x03;

TEST_F(DescMonTest, SharedPIDTakesOneSlotAndIsListedPerStream)
{
    TS(0, 0);
    const u16 a = Prog(0, 1, 0, {{kVideo, 0x200}, {kAudio, 0x201}});
    const u16 b = Prog(0, 2, 0, {{kVideo, 0x200}});
    Prog(0, 3, 0, {{kVideo, 0x300, 0xFF}});          // streams not sent to a CAM
    const u16 off = Prog(0, 4, 0, {{kVideo, 0x400}});  // no output program on the CAM path
    Prog(0, 5, 1, {{kVideo, 0x500}});                  // the other CAM
    CamOutput(0, {a, b});
    ASSERT_EQ(TSP_SetCIMonitorPID(&L()), 0u);
    EXPECT_EQ(Slot(0, 0), 0x2200u);
    EXPECT_EQ(Slot(0, 1), 0x2201u);
    EXPECT_EQ(Slot(0, 2), 0x2400u);
    for (u32 i = 3; i < 64; ++i) ASSERT_EQ(Slot(0, i), 0u) << i;
    EXPECT_EQ(Slot(1, 0), 0x2500u);
    EXPECT_EQ(testlog::Count("INFO", "TSP", "CAM0 addr[3] is disable"), 1);

    SimFpgaTable_SetMonitorStatus(SIM_TABLE_CI_MONITOR, 0, 1u << 16);
    CIPIDInfo_st info[64]{};
    u8 n = 0xEE;
    ASSERT_EQ(TSP_GetCIPIDInfo(0, info, &n, &L()), 0u);
    ASSERT_EQ(n, 3u);
    struct Want {
        u16 sid, newPid;
        u8 state, type, changed;
    };
    const Want want[] = {{1, 0x200, 1, 0, 0}, {1, 0x201, 0, 1, 0}, {2, 0x200, 1, 0, 1}};
    for (u8 k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(info[k].u16ServiceID, want[k].sid);
        EXPECT_EQ(info[k].u16NewPID, want[k].newPid);
        EXPECT_EQ(info[k].u16PID, want[k].newPid + 0x1000);
        EXPECT_EQ(info[k].u8PIDState, want[k].state);
        EXPECT_EQ(info[k].u8PIDType, want[k].type);
        EXPECT_EQ(info[k].u8ProgChangeFlag, want[k].changed);
    }
    (void)off;
    // Each argument is checked on its own: one missing is a refusal.
    EXPECT_EQ(TSP_GetCIPIDInfo(2, info, &n, &L()), 2050u);
    EXPECT_EQ(TSP_GetCIPIDInfo(0, nullptr, &n, &L()), 2050u);
    EXPECT_EQ(TSP_GetCIPIDInfo(0, info, nullptr, &L()), 2050u);
    EXPECT_EQ(TSP_GetCIPIDInfo(0, info, &n, nullptr), 2050u);
    EXPECT_EQ(TSP_SetCIMonitorPID(nullptr), 2050u);
}

TEST_F(DescMonTest, FortyProgramsOfTwoStreamsFillAllSlots)
{
    TS(0, 1);
    for (u16 k = 0; k < 40; ++k)
        Prog(0, static_cast<u16>(k + 1), 1, {{kVideo, static_cast<u16>(0x100 + 2 * k)}, {kAudio, static_cast<u16>(0x101 + 2 * k)}});
    ASSERT_EQ(TSP_SetCIMonitorPID(&L()), 0u);
    for (u32 i = 0; i < 64; ++i) ASSERT_EQ(Slot(1, i), 0x2000u | (0x100u + i)) << i;
    EXPECT_EQ(testlog::Count("INFO", "TSP", "CAM1 addr["), 64);
    EXPECT_EQ(testlog::Count("INFO", "TSP", "] is disable"), 64) << "all of CAM 0, none of CAM 1";

    // The records stop at 64 streams too; the last slot's status reaches the 64th.
    std::vector<u16> sources;
    for (u16 k = 0; k < 40; ++k) sources.push_back(k);
    CamOutput(1, sources);
    SimFpgaTable_SetMonitorStatus(SIM_TABLE_CI_MONITOR, 64 + 63, 1u << 16);
    CIPIDInfo_st info[64]{};
    u8 n = 0;
    ASSERT_EQ(TSP_GetCIPIDInfo(1, info, &n, &L()), 0u);
    ASSERT_EQ(n, 64u);
    EXPECT_EQ(info[63].u16NewPID, 0x13Fu);
    EXPECT_EQ(info[63].u16ServiceID, 32u);
    EXPECT_EQ(info[63].u8PIDState, 1);
    EXPECT_EQ(info[62].u8PIDState, 0);
    EXPECT_EQ(info[0].u16NewPID, 0x100u);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(DescMonTest, BissStateAndAlarmFollowTheTVProgramAfterARadioOne)
{
    TS(0, 0);
    const u16 radio = Prog(0, 1, 0xFF, {{kAudio, 0x110}});
    const u16 tv = Prog(0, 2, 0xFF, {{kVideo, 0x120}, {kAudio, 0x121}});
    L().pInputProgram[tv].u8BissId = 3;
    constexpr u32 b14 = 1u << 14, b15 = 1u << 15, b16 = 1u << 16;
    struct Pass {
        const char *name;
        u8 key;
        u32 status;
        u32 descrambled;
        u8 alarm;
    };
    const Pass passes[] = {
        {"14 and 15 without 16: not descrambled, raised", 3, b14 | b15, 0, 1},
        {"key removed, still failing: cleared", 0, b14 | b15, 0, 0},
        {"key again: raised", 3, 0, 0, 1},
        {"15 and 16 without 14: still failing", 3, b15 | b16, 0, 1},
        {"14 and 16 without 15: still failing", 3, b14 | b16, 0, 1},
        {"descrambled without a key: cleared", 0, b14 | b15 | b16, 1, 0},
        {"descrambled with a key: stays clear", 3, b14 | b15 | b16, 1, 0},
    };
    // Standing alarms 273 at input location 6 of the channel's tuner.
    u32 display[2] = {0, 0};
    Tuner_GetWebDisplayChannel(display, 0);
    auto raised = [&] {
        std::vector<AlarmEvent_st> events(QXALM_REALTIME_MAX);
        const u32 n = QXALM_RealTimeCopy(events.data(), QXALM_REALTIME_MAX);
        return std::count_if(events.begin(), events.begin() + n, [&](const AlarmEvent_st &e) {
            return e.u32Id == 273 && e.u32Active == 1 && e.u32Location == 6 && e.u32Port == display[0] &&
                   e.u32Channel == display[1];
        });
    };
    QXALM_Reset();
    for (const Pass &p : passes) {
        SCOPED_TRACE(p.name);
        L().pInputProgram[tv].u8BissId = p.key;
        SimFpgaTable_SetMonitorStatus(SIM_TABLE_BISS_MONITOR, 0, p.status);
        const u64 before = Timer_TestClockUs();
        TSP_BissDescrambStatusMonitor();
        EXPECT_EQ(Timer_TestClockUs() - before, 2'000'000u) << "one channel with an input TS";
        EXPECT_EQ(SimFpgaTable_Shadow(SIM_TABLE_BISS_MONITOR, 0).words[0], 0x2120u);
        EXPECT_EQ(L().pInputProgram[tv].u32BissDescrambleFlag, p.descrambled);
        EXPECT_EQ(TSP_GetBissAlarmFlag(0, 0), p.alarm);
        EXPECT_EQ(raised(), p.alarm);
    }
    EXPECT_EQ(L().pInputProgram[radio].u32BissDescrambleFlag, 0u);
    EXPECT_EQ(SimFpgaTable_Shadow(SIM_TABLE_BISS_MONITOR, 1).words[0], 0u) << "the radio service takes no slot";
}

// Only programs with a video stream take a slot: a channel of radio
// services programs no slot and leaves their BISS state and alarm alone,
// while the next channel's TV program takes that channel's first slot.
TEST_F(DescMonTest, ARadioOnlyChannelTakesNoSlotWhileTheNextChannelTakesItsFirst)
{
    TS(0, 0);
    const u16 radio = Prog(0, 1, 0xFF, {{kAudio, 0x110}});
    L().pInputProgram[radio].u8BissId = 3;
    L().pInputProgram[radio].u32BissDescrambleFlag = 1;
    TS(1, 1);
    const u16 tv = Prog(1, 2, 0xFF, {{kVideo, 0x130}});
    constexpr u32 done = 1u << 14 | 1u << 15 | 1u << 16;
    SimFpgaTable_SetMonitorStatus(SIM_TABLE_BISS_MONITOR, 64, done);
    TSP_BissDescrambStatusMonitor();
    EXPECT_EQ(SimFpgaTable_Shadow(SIM_TABLE_BISS_MONITOR, 0).words[0], 0u);
    EXPECT_EQ(L().pInputProgram[radio].u32BissDescrambleFlag, 1u);
    EXPECT_EQ(TSP_GetBissAlarmFlag(0, 0), 0u);
    EXPECT_EQ(SimFpgaTable_Shadow(SIM_TABLE_BISS_MONITOR, 64).words[0], 0x2130u);
    EXPECT_EQ(SimFpgaTable_Shadow(SIM_TABLE_BISS_MONITOR, 65).words[0], 0u);
    EXPECT_EQ(L().pInputProgram[tv].u32BissDescrambleFlag, 1u);
}

TEST_F(DescMonTest, BissMonitorsSixtyFourProgramsOfAChannel)
{
    TS(0, 0);
    for (u16 sid = 1; sid <= 65; ++sid) Prog(0, sid, 0xFF, {{kVideo, static_cast<u16>(0x100 + sid)}});
    TSP_BissDescrambStatusMonitor();
    EXPECT_EQ(SimFpgaTable_Shadow(SIM_TABLE_BISS_MONITOR, 0).words[0], 0x2101u);
    EXPECT_EQ(SimFpgaTable_Shadow(SIM_TABLE_BISS_MONITOR, 63).words[0], 0x2140u);
    EXPECT_EQ(SimFpgaTable_Shadow(SIM_TABLE_BISS_MONITOR, 64).words[0], 0u) << "the 65th takes no slot";
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// A program replaced during the 2 s wait does not take the status read for
// the slot built from the old one.
u16 g_swapProg = TSP_INDEX_NONE;
void SwapDuringWait(u64)
{
    if (g_swapProg != TSP_INDEX_NONE) TSP_GetTSParamHandle()->pInputProgram[g_swapProg].u16ServiceID = 99;
}

TEST_F(DescMonTest, StatusIsNotAppliedToAProgramThatChangedDuringTheWait)
{
    TS(0, 0);
    const u16 tv = Prog(0, 2, 0xFF, {{kVideo, 0x120}});
    L().pInputProgram[tv].u8BissId = 3;
    SimFpgaTable_SetMonitorStatus(SIM_TABLE_BISS_MONITOR, 0, 0);
    g_swapProg = tv;
    Timer_SetSleepRecorder(SwapDuringWait);
    TSP_BissDescrambStatusMonitor();
    Timer_SetSleepRecorder(nullptr);
    g_swapProg = TSP_INDEX_NONE;
    EXPECT_EQ(TSP_GetBissAlarmFlag(0, 0), 0u) << "no alarm for a slot whose program is gone";
}

}  // namespace

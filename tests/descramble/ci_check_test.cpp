// Descrambling and scrambling checks run check by check against recorded
// CAM operations and a recorder of the SNMP events.
#include "board/cardtype.h"
#include "board/event.h"
#include "core/platform.h"
#include "desc_fixture.h"
#include "descramble/ci.h"
#include "descramble/ci_check.h"
#include "descramble/ci_manager.h"
#include "descramble/ci_param.h"
#include "routing/cilut.h"
#include "routing/inlut.h"
#include "routing/outbuild.h"
#include "scan/bitrate.h"
#include "scan/scanreq.h"
#include "sim/sim_fpga_test_api.h"
#include "tsmodel/outstore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

using namespace desctest;

namespace {

struct World {
    u8 inited[2] = {1, 1};
    u8 output[2] = {1, 1};
    std::map<u16, u32> effective;  // per input channel; missing: no answer
    u32 check = 0;                 // number of the check running
    std::vector<std::pair<u8, u32>> resends, resets;  // CAM, check number
    std::vector<std::pair<u32, u32>> events;          // event, index
    std::vector<u32> eventChecks;
    u32 lutWrites = 0, flagWrites = 0;
    u32 flagResult = 0, lutResult = 0;
};

World &W()
{
    static World w;
    return w;
}

const DescramCheckOps_st kOps = {
    [](u8 cam) -> u8 { return W().inited[cam]; },
    [](u8 cam) -> u32 {
        W().resends.push_back({cam, W().check});
        return 0;
    },
    [](u8 channel, TSBitrate_st *out) -> u32 {
        const auto it = W().effective.find(channel);
        if (it == W().effective.end()) return 1;
        *out = TSBitrate_st{it->second + 1000, it->second};
        return 0;
    },
    [](u8 cam) -> u8 { return W().output[cam]; },
    [](u8 cam) -> u32 {
        W().resets.push_back({cam, W().check});
        return 0;
    },
    [](TSParam_st *) -> u32 {
        ++W().flagWrites;
        return W().flagResult;
    },
    [](TSParam_st *) -> u32 {
        ++W().lutWrites;
        return W().lutResult;
    },
};

u32 RecordEvent(u32 event, u32 index)
{
    W().events.push_back({event, index});
    W().eventChecks.push_back(W().check);
    return 0;
}

// A PID status: one entry per state, the input channels given (else 0).
CIPidStatus_st Status(const std::vector<u8> &states, const std::vector<u16> &channels = {})
{
    CIPidStatus_st s{};
    s.u32PIDNum = static_cast<u32>(states.size());
    for (size_t i = 0; i < states.size(); ++i) {
        s.astPIDInfo[i].u8PIDState = states[i];
        s.astPIDInfo[i].u16PID = static_cast<u16>(0x100 + i);
        s.astPIDInfo[i].u16Channel = i < channels.size() ? channels[i] : 0;
    }
    return s;
}

std::vector<u32> Checks(const std::vector<std::pair<u8, u32>> &v, u8 cam = 0)
{
    std::vector<u32> out;
    for (const auto &e : v)
        if (e.first == cam) out.push_back(e.second);
    return out;
}

class ChecksTest : public LiveModelTest {
protected:
    void SetUp() override
    {
        LiveModelTest::SetUp();
        W() = World{};
        W().effective = {{0, 5000}, {1, 5000}};
        QXCI_ResetCheckState();
        QXCI_SetDescramCheckOps(&kOps);
        Event_SetReporter(RecordEvent);
        for (u8 cam = 0; cam < 2; ++cam) {
            g_autoResetCiFlag[cam] = 0;
            g_u16MaxResetNumber[cam] = 0;
            g_u16ResetCount[cam] = 0;
        }
        std::atomic_ref<u8>(TSScan_flag1).store(0);
        for (u32 ch = 0; ch < SCAN_CHANNELS; ++ch) {
            TSScan_flag2[ch].store(0);
            TSInfoModify_flag[ch].store(0);
        }
    }
    void TearDown() override
    {
        Event_SetReporter(nullptr);
        QXCI_SetDescramCheckOps(nullptr);
        QXCI_ResetCheckState();
        LiveModelTest::TearDown();
    }

    // n descrambling checks with the CAM's status held.
    static void Run(u32 n, u8 cam = 0, const CIPidStatus_st *status = nullptr)
    {
        for (u32 i = 0; i < n; ++i) {
            if (status != nullptr) QXCI_SetCIPidStatus(cam, *status);
            ++W().check;
            ASSERT_EQ(QXCI_CheckCI_DescramStatus(), 0u);
        }
    }
    static void RunScramb(u32 n, const CIPidStatus_st &status)
    {
        for (u32 i = 0; i < n; ++i) {
            QXCI_SetCIPidStatus(0, status);
            ++W().check;
            ASSERT_EQ(QXCI_CheckCI_ScrambStatus(), 0u);
        }
    }
    // Check numbers of the CAM's events of one kind.
    static std::vector<u32> EventsOf(u32 event, u32 cam = 0)
    {
        std::vector<u32> v;
        for (size_t i = 0; i < W().events.size(); ++i)
            if (W().events[i].first == event && W().events[i].second == cam) v.push_back(W().eventChecks[i]);
        return v;
    }
};

TEST_F(ChecksTest, PidStatusCopiesAndTheirErrors)
{
    CIPidStatus_st out{};
    EXPECT_EQ(QXCI_GetCIPidStatus(2, &out), 1u);
    EXPECT_EQ(QXCI_GetOldCIPidStatus(0, nullptr), 1u);
    EXPECT_EQ(Count("ERROR", "CI", "] Slot[2]"), 1);
    QXCI_SetCIPidStatus(1, Status({1, 0}));
    QXCI_SetCIPidStatus(1, Status({1, 1, 1}));
    ASSERT_EQ(QXCI_GetCIPidStatus(1, &out), 0u);
    EXPECT_EQ(out.u32PIDNum, 3u);
    ASSERT_EQ(QXCI_GetOldCIPidStatus(1, &out), 0u);
    EXPECT_EQ(out.u32PIDNum, 2u);
    EXPECT_EQ(out.astPIDInfo[1].u8PIDState, 0);
    // The LED and the web read the same table.
    EXPECT_EQ(QXCI_IfThisCiSlotStatusError(1), 0);
    QXCI_SetCIPidStatus(1, Status({1, 0}));
    EXPECT_EQ(QXCI_IfThisCiSlotStatusError(1), 1);
    CIStatus_st ci{};
    ASSERT_EQ(QXCI_GetCIStatus(1, &ci, L()), 0u);
    EXPECT_EQ(ci.u8PIDNum, 2);
    EXPECT_EQ(ci.astPID[1].u16PID, 0x101);
}

TEST_F(ChecksTest, NoMonitoredPidsPassesEveryCheck)
{
    Run(30);
    EXPECT_TRUE(W().events.empty());
    EXPECT_TRUE(W().resends.empty());
    EXPECT_EQ(QX_CIIsDescramFailing(0), 0);
    // A CAM reported failing is reported working after 11 checks without PIDs.
    const CIPidStatus_st bad = Status({0});
    Run(11, 0, &bad);
    ASSERT_EQ(EventsOf(SNMP_EVENT_CAM_DESCRAMBLE_FAIL).size(), 1u);
    const CIPidStatus_st none = Status({});
    Run(10, 0, &none);
    EXPECT_TRUE(EventsOf(SNMP_EVENT_CAM_DESCRAMBLE_OK).empty());
    Run(1, 0, &none);
    EXPECT_EQ(EventsOf(SNMP_EVENT_CAM_DESCRAMBLE_OK), std::vector<u32>{52});
}

TEST_F(ChecksTest, ScrambledPidsResendReportAndReset)
{
    struct Case {
        const char *name;
        u8 autoReset;
        u16 limit;
        std::vector<u32> resets;  // check numbers within 44 failing checks
    };
    const std::vector<Case> cases = {
        {"auto reset off: reported only", 0, 0, {}},
        {"no limit: a reset at every 11th check", 1, 0, {11, 22, 33, 44}},
        {"limit 1: one reset until a recovery", 1, 1, {11}},
        {"limit 2", 1, 2, {11, 22}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QXCI_ResetCheckState();
        W().resends.clear();
        W().resets.clear();
        W().events.clear();
        W().eventChecks.clear();
        W().check = 0;
        g_autoResetCiFlag[0] = c.autoReset;
        g_u16MaxResetNumber[0] = c.limit;
        g_u16ResetCount[0] = 0;
        testlog::Clear();
        const CIPidStatus_st bad = Status({1, 0, 1}, {0, 1, 0});
        Run(44, 0, &bad);
        EXPECT_EQ(QX_CIIsDescramFailing(0), 1);
        EXPECT_EQ(Checks(W().resends), std::vector<u32>{5});  // once per run of failures
        EXPECT_EQ(EventsOf(SNMP_EVENT_CAM_DESCRAMBLE_FAIL), std::vector<u32>{11});
        EXPECT_EQ(W().events.front().second, 0u);
        EXPECT_EQ(Checks(W().resets), c.resets);
        EXPECT_EQ(g_u16ResetCount[0], c.resets.size());
        EXPECT_EQ(Count("INFO", "CI", "CAM[0]:Des failed! Start Resend capmt"), 1);
        EXPECT_EQ(Count("INFO", "CI", "CAM[0]:Des failed! End Resend capmt"), 1);
        EXPECT_EQ(Count("ERROR", "CI", "CAM[0]:Des failed more than [10] times,active alarm"), 1);
        EXPECT_EQ(Count("ERROR", "CI", "[CAM0]Auto Reset CAM!(0, 10)"), static_cast<int>(c.resets.size()));
        // Recovery: 11 good checks report working once and clear the reset count.
        const CIPidStatus_st good = Status({1, 1, 1});
        Run(11, 0, &good);
        EXPECT_EQ(EventsOf(SNMP_EVENT_CAM_DESCRAMBLE_OK), std::vector<u32>{55});
        EXPECT_EQ(g_u16ResetCount[0], 0);
        EXPECT_EQ(Count("INFO", "CI", "Des normal more than 10 times,relieve alarm"), 1);
        Run(11, 0, &good);
        EXPECT_EQ(EventsOf(SNMP_EVENT_CAM_DESCRAMBLE_OK).size(), 1u);
        // A new run of failures resends, reports and resets again.
        Run(11, 0, &bad);
        EXPECT_EQ(Checks(W().resends), (std::vector<u32>{5, 71}));
        EXPECT_EQ(EventsOf(SNMP_EVENT_CAM_DESCRAMBLE_FAIL), (std::vector<u32>{11, 77}));
        if (c.autoReset != 0) {
            EXPECT_EQ(Checks(W().resets).back(), 77u);
        }
    }
    // CAM 1 was never checked into anything.
    EXPECT_TRUE(Checks(W().resends, 1).empty());
}

TEST_F(ChecksTest, AnInputWithoutDataBlocksTheReset)
{
    g_autoResetCiFlag[0] = 1;
    W().effective[1] = 0;
    const CIPidStatus_st bad = Status({0, 0, 0}, {0, 1, 1});
    Run(33, 0, &bad);
    EXPECT_TRUE(W().resets.empty());
    EXPECT_EQ(Count("ERROR", "CI", "[CAM0] channel[1] has no effective bitrate, skip Auto Reset"), 1);
    // Another channel blocking is logged; an input that gives no answer counts as no data.
    W().effective.erase(0);
    Run(11, 0, &bad);
    EXPECT_EQ(Count("ERROR", "CI", "[CAM0] channel[0] has no effective bitrate, skip Auto Reset"), 1);
    EXPECT_TRUE(W().resets.empty());
    // Data everywhere: the next 11th check resets.
    W().effective = {{0, 100}, {1, 100}};
    Run(11, 0, &bad);
    EXPECT_EQ(Checks(W().resets), std::vector<u32>{55});
    EXPECT_EQ(EventsOf(SNMP_EVENT_CAM_DESCRAMBLE_FAIL).size(), 1u);
}

TEST_F(ChecksTest, NeverReportedMeansNoRecoveryEvent)
{
    const CIPidStatus_st bad = Status({0});
    const CIPidStatus_st good = Status({1});
    Run(10, 0, &bad);  // ten failures: not yet reported
    Run(30, 0, &good);
    EXPECT_TRUE(W().events.empty());
    EXPECT_EQ(Checks(W().resends), std::vector<u32>{5});
}

TEST_F(ChecksTest, MissingCamOutputResetsWithoutLimit)
{
    g_u16MaxResetNumber[1] = 1;
    W().output[1] = 0;
    const CIPidStatus_st good = Status({1, 1});
    Run(22, 1, &good);
    EXPECT_TRUE(W().resets.empty());  // auto reset off
    g_autoResetCiFlag[1] = 1;
    W().check = 0;
    Run(33, 1, &good);
    EXPECT_EQ(Checks(W().resets, 1), (std::vector<u32>{11, 22, 33}));
    EXPECT_EQ(g_u16ResetCount[1], 0);
    EXPECT_EQ(Count("ERROR", "CI", "[CAM1]Auto Reset CAM! Cam output is 0"), 3);
    EXPECT_TRUE(W().events.empty());
    // Output back: the count starts again.
    W().output[1] = 1;
    Run(5, 1, &good);
    W().output[1] = 0;
    Run(10, 1, &good);
    EXPECT_EQ(Checks(W().resets, 1).size(), 3u);
}

TEST_F(ChecksTest, ModuleNotInitialisedKeepsItsCounters)
{
    const CIPidStatus_st bad = Status({0});
    Run(4, 0, &bad);
    W().inited[0] = 0;
    Run(20, 0, &bad);
    EXPECT_TRUE(W().resends.empty());
    W().inited[0] = 1;
    Run(1, 0, &bad);
    EXPECT_EQ(Checks(W().resends), std::vector<u32>{25});
}

TEST_F(ChecksTest, MarkerFileFreezesTheStatus)
{
    const CIPidStatus_st bad = Status({0});
    QXCI_SetCIPidStatus(0, bad);
    const std::filesystem::path marker = Path_Resolve(CI_DEBUG_MARKER_FILE);
    std::filesystem::create_directories(marker.parent_path());
    std::ofstream(marker) << "";
    for (int i = 0; i < 11; ++i) {
        QXCI_ProcessCycle();
        ++W().check;
        ASSERT_EQ(QXCI_CheckCI_DescramStatus(), 0u);
    }
    EXPECT_EQ(EventsOf(SNMP_EVENT_CAM_DESCRAMBLE_FAIL), std::vector<u32>{11});
    std::filesystem::remove(marker);
    // Refreshed from the model (no monitored PIDs): the CAM passes.
    QXCI_ProcessCycle();
    CIPidStatus_st now{};
    ASSERT_EQ(QXCI_GetCIPidStatus(0, &now), 0u);
    EXPECT_EQ(now.u32PIDNum, 0u);
    ASSERT_EQ(QXCI_GetOldCIPidStatus(0, &now), 0u);
    EXPECT_EQ(now.u32PIDNum, 1u);
    Run(1);
    EXPECT_EQ(QX_CIIsDescramFailing(0), 0);
}

TEST_F(ChecksTest, CamCardScramblingReportsBothWays)
{
    Card(7, TUNER_TYPE_CAM);
    ASSERT_EQ(Tuner_GetTunerType(), TUNER_TYPE_CAM);
    const CIPidStatus_st clear = Status({1, 0});  // one PID leaves the CAM in the clear
    const CIPidStatus_st scrambled = Status({1, 1});
    RunScramb(1, clear);
    EXPECT_EQ(W().lutWrites, 1u);  // the first status differs from the empty one
    EXPECT_EQ(W().flagWrites, 1u);
    EXPECT_EQ(QX_CIIsDescramFailing(0), 1);
    RunScramb(3, clear);
    EXPECT_EQ(EventsOf(SNMP_EVENT_CAM_DESCRAMBLE_FAIL), std::vector<u32>{4});
    EXPECT_EQ(W().lutWrites, 1u);
    RunScramb(8, clear);
    EXPECT_EQ(EventsOf(SNMP_EVENT_CAM_DESCRAMBLE_FAIL).size(), 1u);
    // The change rewrites the table at once, and four good checks report working.
    RunScramb(1, scrambled);
    EXPECT_EQ(W().lutWrites, 2u);
    EXPECT_EQ(QX_CIIsDescramFailing(0), 0);
    EXPECT_EQ(Count("INFO", "CI", "[CAM0]:Scramb Change. Reflash InputLut"), 2);
    RunScramb(3, scrambled);
    EXPECT_EQ(EventsOf(SNMP_EVENT_CAM_DESCRAMBLE_OK), std::vector<u32>{16});
    RunScramb(8, scrambled);
    EXPECT_EQ(EventsOf(SNMP_EVENT_CAM_DESCRAMBLE_OK).size(), 1u);
    EXPECT_EQ(W().lutWrites, 2u);
    // Failing again reports again.
    RunScramb(4, clear);
    EXPECT_EQ(EventsOf(SNMP_EVENT_CAM_DESCRAMBLE_FAIL), (std::vector<u32>{4, 28}));
    EXPECT_EQ(TSScan_flag2[0].load(), 0);  // the TS was never marked modified
    // CAM 1 without PIDs: reported working on its own edge, once.
    EXPECT_EQ(EventsOf(SNMP_EVENT_CAM_DESCRAMBLE_OK, 1), std::vector<u32>{4});
}

// A failed flag or table write is logged with its code and the rewrite goes
// on; a write that gives 0 logs nothing.
TEST_F(ChecksTest, CamCardInputTableWriteErrorsAreLogged)
{
    Card(7, TUNER_TYPE_CAM);
    struct Case {
        u32 flagResult, lutResult;
        int flagLines, lutLines;
    };
    const Case cases[] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {0x803, 0x804, 1, 1}};
    u8 state = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.flagResult << " " << c.lutResult);
        W().flagResult = c.flagResult;
        W().lutResult = c.lutResult;
        const u32 writes = W().lutWrites;
        Clear();
        state ^= 1;  // every case changes the state: the table is rewritten
        RunScramb(1, Status({1, state}));
        EXPECT_EQ(W().lutWrites, writes + 1);
        char flagLine[64], lutLine[64];
        std::snprintf(flagLine, sizeof flagLine, "TSP_SetBypassAndMUXFlag Error:enErrCode[%08X]", c.flagResult);
        std::snprintf(lutLine, sizeof lutLine, "TSP_SetInputLUT Error:enErrCode[%08X]", c.lutResult);
        EXPECT_EQ(Count("ERROR", "TSP", flagLine), c.flagLines);
        EXPECT_EQ(Count("ERROR", "TSP", lutLine), c.lutLines);
        EXPECT_EQ(Count("ERROR", "TSP", "Error:enErrCode"), c.flagLines + c.lutLines);
    }
}

TEST_F(ChecksTest, CamCardAsksForRescanAfterModifiedTS)
{
    Card(7, TUNER_TYPE_CAM);
    const CIPidStatus_st scrambled = Status({1});
    TSInfoModify_flag[0].store(1);
    RunScramb(15, scrambled);
    EXPECT_EQ(TSScan_flag2[0].load(), 0);
    RunScramb(1, scrambled);  // the fourth run of four good checks
    EXPECT_EQ(TSScan_flag2[0].load(), 1);
    EXPECT_EQ(TSScan_flag2[1].load(), 0);
    EXPECT_EQ(Count("INFO", "CI", "[CAM0]:Send auto scan flag"), 1);
}

TEST_F(ChecksTest, CamCardTwoRescanWhileMuxedAndModified)
{
    Card(7);
    EXPECT_EQ(QX_Check_ScanStatus(), 0u);
    TSInfoModify_flag[1].store(1);
    EXPECT_EQ(QX_Check_ScanStatus(), 0u);
    EXPECT_EQ(TSScan_flag2[1].load(), 0);  // no mux command yet
    std::atomic_ref<u8>(TSScan_flag1).store(1);
    EXPECT_EQ(QX_Check_ScanStatus(), 0u);
    EXPECT_EQ(TSScan_flag2[1].load(), 1);
    EXPECT_EQ(TSScan_flag2[0].load(), 0);
    EXPECT_EQ(QX_Check_ScanStatus(), 0u);
    EXPECT_EQ(Count("INFO", "CI", "[CAM1]:Send auto scan flag"), 2);
}

// The refresh on the CAM card: one A/V PID per program of the CAM's output
// TS, scrambled while its monitor slot does not report it clear.
TEST_F(ChecksTest, CamCardRefreshFeedsTheScrambledPidList)
{
    Card(7, TUNER_TYPE_CAM);
    CamTS(0, 0, {0, 1});
    Content(0, 0x11, {}, {{0x02, 0x401, {}}});
    Content(1, 0x12, {}, {{0x02, 0x402, {}}});
    TSP_SetScrambPidMonitor();
    SimFpgaTable_SetMonitorStatus(SIM_TABLE_CI_MONITOR, 0, 0x10000);
    QXCI_MonitorCIPidStatus();
    CIPidStatus_st now{};
    ASSERT_EQ(QXCI_GetCIPidStatus(0, &now), 0u);
    ASSERT_EQ(now.u32PIDNum, 2u);
    EXPECT_EQ(now.astPIDInfo[0].u16PID, 0x401);
    EXPECT_EQ(now.astPIDInfo[0].u8PIDState, 0);
    EXPECT_EQ(now.astPIDInfo[1].u8PIDState, 1);
    EXPECT_EQ(QX_CIIsPIDScrambled(0, 0x401), 0);
    EXPECT_EQ(QX_CIIsPIDScrambled(0, 0x402), 1);
    ASSERT_EQ(QXCI_CheckCI_ScrambStatus(), 0u);
    EXPECT_EQ(QX_CIIsDescramFailing(0), 1);  // a PID leaves the CAM in the clear
    SimFpgaTable_SetMonitorStatus(SIM_TABLE_CI_MONITOR, 0, 0);
    QXCI_MonitorCIPidStatus();
    EXPECT_EQ(QX_CIIsPIDScrambled(0, 0x401), 1);
    ASSERT_EQ(QXCI_CheckCI_ScrambStatus(), 0u);
    EXPECT_EQ(QX_CIIsDescramFailing(0), 0);
    EXPECT_EQ(W().lutWrites, 2u);
}

TEST_F(ChecksTest, ScrambledPidListForTheInputTable)
{
    CIPIDInfo_st list[QXCI_CHECK_PIDS]{};
    list[0].u16PID = 0x100;
    list[0].u8PIDState = 1;
    list[1].u16PID = 0x101;
    list[1].u8PIDState = 0;
    list[2].u16PID = 0x102;  // beyond the count
    list[2].u8PIDState = 1;
    QX_CISaveScrambPIDInfo(1, 2, list);
    EXPECT_EQ(QX_CIIsPIDScrambled(1, 0x100), 1);
    EXPECT_EQ(QX_CIIsPIDScrambled(1, 0x101), 0);
    EXPECT_EQ(QX_CIIsPIDScrambled(1, 0x102), 0);
    EXPECT_EQ(QX_CIIsPIDScrambled(0, 0x100), 0);
    EXPECT_EQ(QX_CIIsPIDScrambled(2, 0x100), 0);
}

}  // namespace

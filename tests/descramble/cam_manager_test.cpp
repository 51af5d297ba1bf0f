// The CAM manager against the simulated CAM: insertion, removal, bring-up
// failures and resets, the stack's notifications and the MMI dialogue.
#include "chassis/alarm.h"
#include "ci_fixture.h"
#include "common/files.h"
#include "descramble/capmt.h"
#include "descramble/ci.h"
#include "descramble/ci_bitrate.h"
#include "descramble/ci_check.h"
#include "descramble/ci_manager.h"
#include "descramble/ci_mmi.h"
#include "descramble/ci_param.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>

namespace {

using citest::CiTest;
using Bytes = std::vector<u8>;

bool AlarmActive(u32 id, u32 channel)
{
    AlarmEvent_st ev[64];
    const u32 n = QXALM_RealTimeCopy(ev, 64);
    for (u32 i = 0; i < n; ++i)
        if (ev[i].u32Id == id && ev[i].u32Channel == channel) return true;
    return false;
}

size_t SleepsOf(u64 usec)
{
    const auto &s = citest::Host().sleeps;
    return static_cast<size_t>(std::count(s.begin(), s.end(), usec));
}

// What the process starts with, before any file is read or any test runs:
// the CI settings' defaults, no slot marked as reset by the operator (so no
// alarm 275 is cleared for a module never reset), no CAM failing, an answer
// of 4 characters and no enquiry pending. Looked at once, before the first test.
class ProcessStartState : public ::testing::Environment {
public:
    void SetUp() override
    {
        static bool looked = false;
        if (looked) return;
        looked = true;
        EXPECT_EQ(CIparm.ReconstructCAdesc, 0u);
        EXPECT_EQ(CIparm.CApmtVerUse, 1u);
        EXPECT_EQ(g_CopyCaDescriptor, 0);
        for (int cam = 0; cam < 2; ++cam) {
            SCOPED_TRACE(cam);
            EXPECT_EQ(g_CamResetByOperator[cam], 0);
            EXPECT_EQ(g_autoResetCiFlag[cam], 0);
            EXPECT_EQ(g_u16MaxResetNumber[cam], 1);
            EXPECT_EQ(g_u16ResetCount[cam], 0);
            EXPECT_EQ(g_u8CatAutoUpdateFlag[cam], 0);
            EXPECT_EQ(g_u16CatAutoUpdateTime[cam], 720);
            EXPECT_EQ(u32MaxBitrate[cam], 3u);
            EXPECT_EQ(g_subDescramState[cam].load(), 0);
        }
        EXPECT_EQ(g_u8MMI_AnswerTextLen, 4);
        EXPECT_EQ(bIsInputPINOperate, 0);
    }
};
::testing::Environment *const kProcessStart = ::testing::AddGlobalTestEnvironment(new ProcessStartState);

class CamManagerTest : public CiTest {
public:
    void SetUp() override
    {
        CiTest::SetUp();
        CI_SetHostOps(nullptr);  // the manager's own operations
        QXALM_RealTimeClear();
        QXCI_ResetManagerState();
        QXCI_Setup();
        log_SetLevel("DEBUG", 0);  // the transport dumps would crowd out the capture
        testlog::Clear();
    }

    void TearDown() override
    {
        QXCI_ResetManagerState();
        CiTest::TearDown();
    }

    static void Cycles(int n)
    {
        for (int i = 0; i < n; ++i) QXCI_MonitorCycle();
    }

    // Cycles until the slot has reported its CA systems.
    static bool RunUntilInited(u8 cam, int max = 60)
    {
        for (int i = 0; i < max && !QXCI_IsModuleInited(cam); ++i) QXCI_MonitorCycle();
        return QXCI_IsModuleInited(cam) != 0;
    }

    static std::string Text(u8 cam, u32 which) { return QXCI_GetStatusCopy().text[cam][which]; }

    static bool HostSent(u8 slot, const Bytes &apdu)
    {
        for (const auto &j : SimCam_State(slot).journal)
            if (j.dir == "host" && j.layer == "apdu" && j.bytes == apdu) return true;
        return false;
    }
};

// Set-up leaves both slots "EMPTY" with no second text, nothing inserted or
// initialised and no CA system, whatever the record held before.
TEST_F(CamManagerTest, SetUpShowsBothSlotsEmpty)
{
    SimCam_Configure(1, SimCamConfig_st{});
    ASSERT_TRUE(RunUntilInited(0));
    ASSERT_TRUE(RunUntilInited(1));
    QXCI_Setup();
    const QXCIStatus_st s = QXCI_GetStatusCopy();
    for (u8 cam = 0; cam < 2; ++cam) {
        SCOPED_TRACE(int(cam));
        EXPECT_STREQ(s.text[cam][0], "EMPTY");
        EXPECT_STREQ(s.text[cam][1], "");
        EXPECT_EQ(s.inserted[cam], 0);
        EXPECT_EQ(s.initialised[cam], 0);
        EXPECT_EQ(s.caSysIdNum[cam], 0);
        EXPECT_EQ(s.caSysId[cam][0], 0);
        EXPECT_EQ(QXCI_IsModuleInserted(cam), 0);
    }
}

TEST_F(CamManagerTest, InsertedModuleIsBroughtUpAndShown)
{
    Cycles(1);
    EXPECT_EQ(g_CIMax_CIHandles[0].u32State, CIMAX_READY);
    EXPECT_EQ(g_CIMax_CIHandles[1].u32State, CIMAX_EMPTY);
    EXPECT_TRUE(Logged("CI MODULE(0) INSERTED"));
    EXPECT_EQ(Text(0, 0), "Initializing...");
    ASSERT_TRUE(RunUntilInited(0));
    const QXCIStatus_st s = QXCI_GetStatusCopy();
    EXPECT_EQ(Text(0, 0), "SimCam Module");
    EXPECT_EQ(Text(0, 1), "SIMCAM");
    EXPECT_EQ(s.caSysIdNum[0], 2);
    EXPECT_EQ(s.caSysId[0][0], 0x0100);
    EXPECT_EQ(s.caSysId[0][1], 0x0500);
    EXPECT_EQ(Text(1, 0), "EMPTY");
    EXPECT_TRUE(Logged("CI MODULE(0) NAME(SimCam Module)"));
    EXPECT_TRUE(Logged("CI MODULE(0) CA OK"));
    EXPECT_TRUE(Logged("[CIMax_CheckSlot] slot[0] CI_READY ok"));

    CIStatus_st rec;
    int store = 0;
    ASSERT_EQ(QXCI_GetCIStatus(0, &rec, &store), 0u);
    EXPECT_EQ(rec.u8Inserted, 1);
    EXPECT_EQ(rec.u8Initialised, 1);
    EXPECT_EQ(rec.u8CaSysIdNum, 2);
    EXPECT_STREQ(rec.szText, "SimCam Module");
    EXPECT_EQ(QXCI_GetCIStatus(2, &rec, &store), 4u);
    EXPECT_EQ(QXCI_GetCIStatus(0, nullptr, &store), 4u);
    EXPECT_EQ(QXCI_GetCIStatus(0, &rec, nullptr), 4u);
}

TEST_F(CamManagerTest, RemovalAndReinsertion)
{
    ASSERT_TRUE(RunUntilInited(0));
    SimCam_Remove(0);
    testlog::Clear();
    Cycles(1);
    EXPECT_TRUE(Logged("[CI_ModuleRemoved]"));
    EXPECT_TRUE(Logged("CI MODULE(0) EMPTY"));
    EXPECT_EQ(g_CIMax_CIHandles[0].u32State, CIMAX_EMPTY);
    EXPECT_EQ(Text(0, 0), "EMPTY");
    EXPECT_EQ(Text(0, 1), "");
    EXPECT_EQ(QXCI_IsModuleInited(0), 0);
    EXPECT_EQ(CiSlot[0].hSlotHandle, nullptr);
    EXPECT_TRUE(AlarmActive(ALARM_CAM_REMOVE, 1));
    EXPECT_EQ(g_u8MMI_CurrentMenuLevel[0], MMI_LEVEL_CLOSED);

    SimCam_Insert(0);
    Cycles(1);
    EXPECT_FALSE(AlarmActive(ALARM_CAM_REMOVE, 1));
    EXPECT_TRUE(RunUntilInited(0));
}

// An insertion event for an occupied slot, and a removal before the module
// was configured.
TEST_F(CamManagerTest, RepeatedInsertionAndEarlyRemoval)
{
    ASSERT_TRUE(RunUntilInited(0));
    const u32 pulses = SimCam_State(0).resetPulses;
    QXCI_InsertCAM(0);
    EXPECT_EQ(g_CIMax_CIHandles[0].u32State, CIMAX_INSERTED);
    EXPECT_EQ(Text(0, 0), "Inserted...");
    EXPECT_GT(SimCam_State(0).resetPulses, pulses);

    testlog::Clear();
    QXCI_RemoveCAM(0);
    EXPECT_FALSE(Logged("[CI_ModuleRemoved]"));
    EXPECT_EQ(Text(0, 0), "EMPTY");
    EXPECT_EQ(Text(0, 1), "");
    EXPECT_FALSE(SimCam_State(0).powered);

    QXCI_InsertCAM(2);
    EXPECT_TRUE(Logged("[QXCI_InsertCAM] BAD PARAMS"));
}

TEST_F(CamManagerTest, OperatorResets)
{
    EXPECT_EQ(QXCI_ResetCAMbyWeb(1), 197u);
    EXPECT_FALSE(AlarmActive(ALARM_CAM_RESET_BY_OPERATOR, 2));
    EXPECT_EQ(QXCI_ResetCAMbyWeb(2), 193u);

    ASSERT_TRUE(RunUntilInited(0));
    EXPECT_EQ(QXCI_ResetCAMbyWeb(0), 0u);
    EXPECT_TRUE(AlarmActive(ALARM_CAM_RESET_BY_OPERATOR, 1));
    EXPECT_EQ(g_CamResetByOperator[0], 1);
    EXPECT_EQ(QXCI_IsModuleInited(0), 0);
    EXPECT_EQ(Text(0, 0), "Inserted...");
    ASSERT_TRUE(RunUntilInited(0));
    Cycles(1);
    EXPECT_FALSE(AlarmActive(ALARM_CAM_RESET_BY_OPERATOR, 1));
    EXPECT_EQ(g_CamResetByOperator[0], 0);
}

// Slot 1 is the last slot that resets; each slot counts its own three
// reasons, and a reason outside them resets without a count.
TEST_F(CamManagerTest, ResetsCountedByReasonPerSlot)
{
    QXCI_ResetManagerState();
    struct Case {
        u8 cam, reason;
        u32 rc;
        u16 pes, init, comm;  // the slot's counts afterwards
        const char *line;
    };
    const Case cases[] = {
        {0, 0, 0, 1, 0, 0, "slot0 reset for 0,Pes count:1,Init count:0,communication count:0"},
        {0, 2, 0, 1, 0, 1, "slot0 reset for 2,Pes count:1,Init count:0,communication count:1"},
        {0, 2, 0, 1, 0, 2, "slot0 reset for 2,Pes count:1,Init count:0,communication count:2"},
        {0, 3, 0, 1, 0, 2, "slot0 reset for 3,Pes count:1,Init count:0,communication count:2"},
        {1, 1, 0, 0, 1, 0, "slot1 reset for 1,Pes count:0,Init count:1,communication count:0"},
        {1, 0, 0, 1, 1, 0, "slot1 reset for 0,Pes count:1,Init count:1,communication count:0"},
        {1, 2, 0, 1, 1, 1, "slot1 reset for 2,Pes count:1,Init count:1,communication count:1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        testlog::Clear();
        EXPECT_EQ(STATUS_ResetCAM(c.cam, c.reason), c.rc);
        EXPECT_EQ(QXCI_GetResetCount(c.cam, 0), c.pes);
        EXPECT_EQ(QXCI_GetResetCount(c.cam, 1), c.init);
        EXPECT_EQ(QXCI_GetResetCount(c.cam, 2), c.comm);
        EXPECT_TRUE(Logged(std::string("[STATUS_ResetCAM] ") + c.line));
    }
    // Slot 1's resets left slot 0's counts alone; no fourth count is read.
    EXPECT_EQ(QXCI_GetResetCount(0, 0), 1);
    EXPECT_EQ(QXCI_GetResetCount(0, 1), 0);
    EXPECT_EQ(QXCI_GetResetCount(0, 2), 2);
    EXPECT_EQ(QXCI_GetResetCount(0, 3), 0);
    EXPECT_EQ(QXCI_GetResetCount(2, 0), 0);
    testlog::Clear();
    EXPECT_EQ(STATUS_ResetCAM(2, 0), 193u);
    EXPECT_FALSE(Logged("[STATUS_ResetCAM]"));
}

struct BringUpCase {
    const char *name;
    u32 readyAfterReads;
    SimCamCis cis;
    u64 sleepUs;           // the sleep counted
    size_t sleeps;         // how often it happened in the first cycle (with the event's 100 ms)
    u32 stateAfter;        // after the first cycle
    u16 initResets;        // after the first cycle
};

TEST_F(CamManagerTest, BringUpLimits)
{
    const BringUpCase cases[] = {
        {"ready after 7 polls", 7, SimCamCis::NORMAL, 100000, 8, CIMAX_READY, 0},
        {"never ready", 100000, SimCamCis::NORMAL, 100000, 51, CIMAX_READY, 0},
        {"unreadable card information", 0, SimCamCis::ALL_FF, 2000000, 16, CIMAX_INSERTED, 1},
        {"configured at the first attempt, 30 ms after it", 0, SimCamCis::NORMAL, 30000, 1, CIMAX_READY, 0},
        {"configuration refused", 0, SimCamCis::DVB_HOST_ONLY, 20000, 15, CIMAX_CISREAD, 0},
    };
    for (const BringUpCase &c : cases) {
        SCOPED_TRACE(c.name);
        SimCam_Remove(0);
        Cycles(1);
        SimCamConfig_st cfg;
        cfg.readyAfterReads = c.readyAfterReads;
        cfg.cis = c.cis;
        SimCam_Configure(0, cfg);
        SimCam_Insert(0);
        QXCI_ResetManagerState();
        citest::Host().sleeps.clear();
        testlog::Clear();
        Cycles(1);
        EXPECT_EQ(SleepsOf(c.sleepUs), c.sleeps);
        EXPECT_EQ(g_CIMax_CIHandles[0].u32State, c.stateAfter);
        EXPECT_EQ(QXCI_GetResetCount(0, 1), c.initResets);
    }
    EXPECT_EQ(testlog::Count("ERROR", "CI", "CHECK CONFIG FAILURE"), 15);
    // Two more cycles wait in state 4; the third resets the module.
    Cycles(2);
    EXPECT_EQ(g_CIMax_CIHandles[0].u32State, CIMAX_CISREAD);
    EXPECT_EQ(QXCI_GetCisRetryCount(0), 2u);
    Cycles(1);
    EXPECT_EQ(QXCI_GetResetCount(0, 1), 1);
    EXPECT_EQ(QXCI_GetCisRetryCount(0), 0u);
    EXPECT_EQ(g_CIMax_CIHandles[0].u32State, CIMAX_INSERTED);
}

// ---- Notifications ----

class CiNotifyTest : public CamManagerTest {
protected:
    void SetUp() override
    {
        CamManagerTest::SetUp();
        // The MMI record is the process's: a menu of an earlier test stays in it.
        std::lock_guard lk(QXCI_StatusLock());
        g_stMMIInfo = MMIInfo_st{};
    }
};

Bytes MenuMsg(u8 type, const std::vector<std::string> &texts)
{
    Bytes m = {type, 0, 0, 5, static_cast<u8>(texts.size()), static_cast<u8>(texts.size())};
    for (const auto &t : texts) {
        m.insert(m.end(), t.begin(), t.end());
        m.push_back(0);
    }
    m.push_back(0);
    return m;
}

TEST_F(CiNotifyTest, MessageBoxLineIsCutTo42Characters)
{
    struct Case {
        std::string text, shown;
    };
    const std::string a42(42, 'a');
    const Case cases[] = {
        {a42, a42 + " \r\n"},
        {a42 + "b", a42 + " \r\n"},
        {std::string(41, 'c'), std::string(41, 'c') + " \r\n"},
        {"two\rlines", "two \r\n"},
        {"end\nhere", "end \r\n"},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStdout();
        const u32 rc = QXCI_GUIMessageBox(c.text.c_str());
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.shown);
        EXPECT_EQ(rc, 0u);
    }
    EXPECT_EQ(QXCI_GUIMessageBox(nullptr), 193u);
}

// A list of six bytes carries no text: nothing is read behind it (the
// message sits in a buffer of its own size) and the record shows no text.
TEST_F(CiNotifyTest, AMessageWithoutTextsShowsNone)
{
    g_u8MMI_CurrentMenuLevel[0] = MMI_LEVEL_OPEN;
    for (u8 type : {u8{2}, u8{3}}) {
        SCOPED_TRACE(int(type));
        const std::unique_ptr<u8[]> msg(new u8[6]{type, 0, 0, 5, 0, 3});
        ASSERT_EQ(QXCI_GUIParseMessage(0, msg.get(), 6), 0);
        const MMIInfo_st m = QXCI_MMI_GetMenuInfo();
        EXPECT_EQ(m.u8ItemNum, 0);
        EXPECT_STREQ(m.acText, "");
        for (u32 i = 1; i < MMI_TEXT_COUNT; ++i) EXPECT_EQ(m.au16Offset[i], 0) << i;
    }
}

TEST_F(CiNotifyTest, MenuOnlyShownWhileTheOperatorIsInIt)
{
    const Bytes menu = MenuMsg(2, {"Title", "Sub", "Bottom", "One", "Two"});
    g_u8MMI_CurrentMenuLevel[0] = MMI_LEVEL_CLOSED;
    EXPECT_EQ(QXCI_MessageCallback(0, menu.data(), static_cast<u32>(menu.size())), 0);
    EXPECT_EQ(QXCI_MMI_GetMenuInfo().u8NewFlag, 0);
    EXPECT_TRUE(Logged("Slot:0, no user operate mmi, force close"));

    g_u8MMI_CurrentMenuLevel[0] = MMI_LEVEL_OPEN;
    QXCI_MessageCallback(0, menu.data(), static_cast<u32>(menu.size()));
    MMIInfo_st m = QXCI_MMI_GetMenuInfo();
    EXPECT_EQ(m.u8NewFlag, 1);
    EXPECT_EQ(m.u8ItemNum, 2);
    EXPECT_STREQ(m.acText, "Title");
    EXPECT_STREQ(m.acText + m.au16Offset[1], "Sub");
    EXPECT_STREQ(m.acText + m.au16Offset[2], "Bottom");
    EXPECT_STREQ(m.acText + m.au16Offset[4], "Two");

    // A list is shown whatever the level.
    g_u8MMI_CurrentMenuLevel[0] = MMI_LEVEL_CLOSED;
    const Bytes list = MenuMsg(3, {"L", "", "", "PIN OK"});
    QXCI_MessageCallback(0, list.data(), static_cast<u32>(list.size()));
    m = QXCI_MMI_GetMenuInfo();
    EXPECT_EQ(m.u8NewFlag, 1);
    EXPECT_EQ(m.u8MsgType, 3);

    // The module closing its MMI closes the level.
    g_u8MMI_CurrentMenuLevel[0] = MMI_LEVEL_OPEN;
    const Bytes close = {9, 0, 0, 5};
    QXCI_MessageCallback(0, close.data(), 4);
    EXPECT_EQ(g_u8MMI_CurrentMenuLevel[0], MMI_LEVEL_CLOSED);
}

TEST_F(CiNotifyTest, OversizedMenuKeepsWholeTexts)
{
    g_u8MMI_CurrentMenuLevel[0] = MMI_LEVEL_OPEN;
    std::vector<std::string> texts = {"T", "S", "B"};
    for (int i = 0; i < 30; ++i) texts.push_back("choice" + std::to_string(i));
    Bytes many = MenuMsg(2, texts);
    QXCI_MessageCallback(0, many.data(), static_cast<u32>(many.size()));
    MMIInfo_st m = QXCI_MMI_GetMenuInfo();
    EXPECT_EQ(m.u8ItemNum, 17);
    EXPECT_STREQ(m.acText + m.au16Offset[19], "choice16");

    const std::string big(300, 'x');
    Bytes large = MenuMsg(2, {big, big, big, big, big});
    QXCI_MessageCallback(0, large.data(), static_cast<u32>(large.size()));
    m = QXCI_MMI_GetMenuInfo();
    EXPECT_EQ(m.acText[MMI_TEXT_AREA - 1], '\0');
    EXPECT_EQ(std::strlen(m.acText + m.au16Offset[2]), 300u);
    EXPECT_EQ(std::strlen(m.acText + m.au16Offset[3]), 0u);  // the fourth did not fit whole
    EXPECT_EQ(m.u8ItemNum, 0);
}

TEST_F(CiNotifyTest, EnquiryAndCiInformation)
{
    Bytes enq = {5, 0, 0, 5, 0x01, 4};
    for (char c : std::string("Enter PIN")) enq.push_back(static_cast<u8>(c));
    enq.push_back(0);
    QXCI_MessageCallback(0, enq.data(), static_cast<u32>(enq.size()));
    MMIInfo_st m = QXCI_MMI_GetMenuInfo();
    EXPECT_EQ(m.u8Blind, 1);
    EXPECT_EQ(m.u8AnswerLen, 4);
    EXPECT_EQ(g_u8MMI_AnswerTextLen, 4);
    EXPECT_EQ(bIsInputPINOperate, 1);
    EXPECT_STREQ(m.acText, "Enter PIN");
    EXPECT_STREQ(m.acText + m.au16Offset[1], "");
    EXPECT_STREQ(m.acText + m.au16Offset[2], "");

    std::snprintf(CiSlot[1].szAppName, sizeof(CiSlot[1].szAppName), "%s", "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const Bytes name = {1, 2, 1};
    EXPECT_EQ(QXCI_MessageCallback(1, name.data(), 3), 0);
    EXPECT_EQ(Text(1, 0), "ABCDEFGHIJKLMNOPQRS");

    CiSlot[1].u16CaSystemCount = 3;
    CiSlot[1].au16CaSystemIds[0] = 0x0B00;
    CiSlot[1].au16CaSystemIds[1] = 0x0100;
    CiSlot[1].au16CaSystemIds[2] = 0x1800;
    const Bytes ca = {1, 3, 1};
    testlog::Clear();
    QXCI_MessageCallback(1, ca.data(), 3);
    QXCIStatus_st s = QXCI_GetStatusCopy();
    EXPECT_EQ(s.initialised[1], 1);
    EXPECT_EQ(s.caSysIdNum[1], 3);
    EXPECT_EQ(s.caSysId[1][0], 0x0B00);
    EXPECT_EQ(s.caSysId[1][1], 0x0100);
    EXPECT_EQ(s.caSysId[1][2], 0x1800);
    EXPECT_TRUE(Logged("slot[1] CA Systems ID num 3"));
    EXPECT_TRUE(Logged("CI MODULE(1) CA OK"));
    EXPECT_TRUE(Logged("QXCI_UpdateSetting"));  // the CA PMTs are asked for on this card

    const Bytes gone = {1, 0, 1};
    QXCI_MessageCallback(1, gone.data(), 3);
    EXPECT_EQ(Text(1, 0), "EMPTY");
    EXPECT_EQ(Text(1, 1), "NULL ");
    EXPECT_EQ(QXCI_GetStatusCopy().caSysIdNum[1], 0);
    EXPECT_EQ(QXCI_IsModuleInited(1), 0);

    const Bytes bad = {1, 1, 2};
    EXPECT_EQ(QXCI_GUIParseCIInfo(bad.data()), 193u);
    EXPECT_EQ(QXCI_GUIParseMessage(2, ca.data(), 3), 193);
    EXPECT_EQ(QXCI_MessageCallback(0, nullptr, 3), -1);
    EXPECT_EQ(QXCI_MessageCallback(0, ca.data(), 0), -1);
}

// ---- MMI dialogue ----

Bytes TextLast(const std::string &t)
{
    Bytes b = {0x9F, 0x88, 0x03, static_cast<u8>(t.size())};
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

Bytes MenuLast(u32 tag3, const std::vector<std::string> &texts, u8 choices)
{
    Bytes body = {choices};
    for (const auto &t : texts) {
        const Bytes o = TextLast(t);
        body.insert(body.end(), o.begin(), o.end());
    }
    Bytes a = {0x9F, 0x88, static_cast<u8>(tag3), static_cast<u8>(body.size())};
    a.insert(a.end(), body.begin(), body.end());
    return a;
}

class MmiDialogueTest : public CamManagerTest {
public:
    void SetUp() override
    {
        CamManagerTest::SetUp();
        SimCamConfig_st cfg;
        cfg.mmi = false;  // the test plays the module's side
        cfg.openResources.push_back(0x00400041);
        SimCam_Configure(0, cfg);
        ASSERT_TRUE(RunUntilInited(0));
        for (int i = 0; i < 20 && CiSlot[0].u16MmiSession == 0; ++i) Cycles(1);
        ASSERT_NE(CiSlot[0].u16MmiSession, 0);
    }

    // Runs the web's command while the monitor cycles until it returns; the
    // module answers once the host's APDU for the command has reached it.
    static u8 Command(u8 command, const char *text, const Bytes &sent, const std::function<void()> &camSide)
    {
        auto f = std::async(std::launch::async, [=] { return QXCI_MMI_CommandProcess(0, command, text, 256, 5000); });
        bool answered = false;
        while (f.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            QXCI_MonitorCycle();
            if (!answered && HostSent(0, sent)) {
                camSide();
                answered = true;
            }
        }
        return f.get();
    }
};

TEST_F(MmiDialogueTest, MenuEnquiryAndPin)
{
    const Bytes menu = MenuLast(0x09, {"Main", "Sub", "Press", "Smart card", "PIN"}, 2);
    const u8 r0 = Command(0, "", {0x9F, 0x80, 0x22, 0x00}, [&] { SimCam_SendApdu(0, 0x00400041, menu); });
    EXPECT_TRUE(HostSent(0, {0x9F, 0x80, 0x22, 0x00}));
    ASSERT_EQ(r0, 0);
    MMIInfo_st m = QXCI_MMI_GetMenuInfo();
    EXPECT_EQ(m.u8Status, 0);
    EXPECT_EQ(m.u8ItemNum, 2);
    EXPECT_STREQ(m.acText, "Main");
    EXPECT_STREQ(m.acText + m.au16Offset[4], "PIN");

    const Bytes enq = {0x9F, 0x88, 0x07, 0x08, 0x01, 0x04, 'P', 'I', 'N', 0x86, '?', 0x87};
    ASSERT_EQ(Command(3, "", {0x9F, 0x88, 0x0B, 0x01, 0x01}, [&] { SimCam_SendApdu(0, 0x00400041, enq); }), 0);  // mmiIndex 2
    EXPECT_TRUE(HostSent(0, {0x9F, 0x88, 0x0B, 0x01, 0x01}));
    m = QXCI_MMI_GetMenuInfo();
    EXPECT_EQ(m.u8Blind, 1);
    EXPECT_EQ(m.u8AnswerLen, 4);
    EXPECT_STREQ(m.acText, "PIN ? ");

    const Bytes ok = MenuLast(0x0C, {"", "", "", "PIN OK"}, 1);
    // While the enquiry is pending, any command is the answer.
    ASSERT_EQ(Command(7, "1234", {0x9F, 0x88, 0x08, 0x05, 0x01, '1', '2', '3', '4'}, [&] { SimCam_SendApdu(0, 0x00400041, ok); }), 0);
    EXPECT_TRUE(HostSent(0, {0x9F, 0x88, 0x08, 0x05, 0x01, '1', '2', '3', '4'}));
    EXPECT_EQ(bIsInputPINOperate, 0);
    EXPECT_EQ(g_u8MMI_PINCode[0], 0);
    m = QXCI_MMI_GetMenuInfo();
    EXPECT_STREQ(m.acText + m.au16Offset[3], "PIN OK");
    EXPECT_FALSE(Logged("1234"));
}

TEST_F(MmiDialogueTest, StatusCodes)
{
    EXPECT_EQ(QXCI_MMI_CommandProcess(2, 0, "", 256, 5000), 0xC1);
    // Slots 0 and 1 are slots; 2 and above are refused before anything is looked at.
    EXPECT_EQ(QXCI_MMI_UpdateInfo(2, 0), 0xC1);
    EXPECT_EQ(QXCI_MMI_UpdateInfo(255, 0), 0xC1);
    EXPECT_EQ(QXCI_MMI_UpdateInfo(1, 0), 0xC5) << "no module in slot 1";
    // Menu closed: escape is not sent and the answer is 0xC9.
    EXPECT_EQ(QXCI_MMI_CommandProcess(0, 1, "", 256, 5000), 0xC9);
    // Open, but the module says nothing within the wait.
    EXPECT_EQ(QXCI_MMI_CommandProcess(0, 0, "", 256, 0), 0xC6);
    // A menu the module shows on its own while the level is 1 is closed at once.
    g_u8MMI_CurrentMenuLevel[0] = MMI_LEVEL_CLOSED;
    SimCam_SendApdu(0, 0x00400041, MenuLast(0x09, {"Own", "", "", "x"}, 1));
    Cycles(3);
    EXPECT_TRUE(HostSent(0, {0x9F, 0x88, 0x00, 0x00}));
    EXPECT_EQ(QXCI_MMI_GetMenuInfo().u8NewFlag, 0);
    // display_control is answered with the high-level reply.
    SimCam_SendApdu(0, 0x00400041, {0x9F, 0x88, 0x01, 0x02, 0x01, 0x01});
    Cycles(3);
    int replies = 0;
    for (const auto &j : SimCam_State(0).journal)
        if (j.dir == "host" && j.layer == "apdu" && j.bytes == Bytes{0x9F, 0x88, 0x02, 0x02, 0x01, 0x01}) ++replies;
    EXPECT_EQ(replies, 1);

    QXCI_ResetCAM(0);
    QXCI_SetCIPidStatus(0, CIPidStatus_st{});
    EXPECT_EQ(QXCI_MMI_UpdateInfo(0, 0), 0xC4);  // reset: no CA information yet
    SimCam_Remove(0);
    Cycles(1);
    EXPECT_EQ(QXCI_MMI_CommandProcess(0, 0, "", 256, 0), 0xC5);
}

// The web's MMI commands by number, with the menu open and closed: the APDU
// each queues on the MMI session, its line, and the menu level after it.
TEST_F(MmiDialogueTest, EveryCommandByNumber)
{
    const Bytes answ0 = {0x9F, 0x88, 0x0B, 0x01, 0x00}, close = {0x9F, 0x88, 0x00, 0x00};
    struct Case {
        u8 command;
        bool open;
        Bytes apdu;        // empty: nothing queued
        const char *line;  // nullptr: no command line
        bool openAfter;
    };
    const Case cases[] = {
        {0, false, {0x9F, 0x80, 0x22, 0x00}, "QXCI_MMI_CTRL_ENTER_MENU Enter Menu", true},
        {0, true, close, "QXCI_MMI_CTRL_ENTER_MENU Exit Menu", false},
        {1, true, answ0, "QXCI_MMI_CTRL_ESCAPE", true},
        {1, false, {}, "QXCI_MMI_CTRL_ESCAPE", false},
        {2, true, answ0, "QXCI_MMI_CTRL_0_CANCELED_PREV_MENU", true},
        {2, false, {}, "QXCI_MMI_CTRL_0_CANCELED_PREV_MENU", false},
        {3, true, {0x9F, 0x88, 0x0B, 0x01, 0x01}, "Anser Menu 1", true},
        {3, false, {}, nullptr, false},
        {31, true, {0x9F, 0x88, 0x0B, 0x01, 29}, "Anser Menu 29", true},
        {33, true, {}, nullptr, true},
        {34, true, {}, "QXCI_MMI_CTRL_ARROW_LEFT", true},
        {37, true, {}, "QXCI_MMI_CTRL_ARROW_LEFT", true},
        {38, true, answ0, "QXCI_MMI_CTRL_CANCEL_ACTION", true},
        {38, false, {}, "QXCI_MMI_CTRL_CANCEL_ACTION", false},
        {39, true, {}, "QXCI_MMI_CTRL_DEFAULT_ACTION", true},
        {40, true, {}, nullptr, true},
        {48, true, close, "QXCI_MMI_CLOSE", false},
        {48, false, {}, nullptr, false},
    };
    CiSlot_st &r = CiSlot[0];
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.command) << (c.open ? " open" : " closed"));
        std::fill(std::begin(r.au16TxLength), std::end(r.au16TxLength), 0);
        g_u8MMI_CurrentMenuLevel[0] = c.open ? MMI_LEVEL_OPEN : MMI_LEVEL_CLOSED;
        testlog::Clear();
        QXCI_MMI_CommandProcess(0, c.command, "", 256, 0);
        std::vector<Bytes> apdus;
        for (Bytes &spdu : TakeSpdus(&r))
            if (spdu.size() > 4 && spdu[0] == 0x90) apdus.emplace_back(spdu.begin() + 4, spdu.end());
        EXPECT_EQ(apdus, c.apdu.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{c.apdu});
        EXPECT_EQ(g_u8MMI_CurrentMenuLevel[0], c.openAfter ? MMI_LEVEL_OPEN : MMI_LEVEL_CLOSED);
        // The slot-and-command line comes first; then the command's own line.
        const auto lines = testlog::Lines();
        int own = 0;
        for (const auto &l : lines)
            if (l.level == "INFO" && l.text.rfind("[MMI] ", 0) == 0 && l.text.find("=========") == std::string::npos)
                ++own;
        if (c.line == nullptr) {
            EXPECT_EQ(own, 0);
        } else {
            EXPECT_EQ(own, 1);
            EXPECT_EQ(testlog::Count("INFO", "CI", std::string("[MMI] ") + c.line), 1);
        }
    }
}

// ---- The simulated module's own menu ----

class SimCamMenuTest : public CamManagerTest {
public:
    void Start(const SimCamConfig_st &cfg)
    {
        SimCam_Configure(0, cfg);
        ASSERT_TRUE(RunUntilInited(0));
    }

    // Runs the web's command while the monitor cycles; the module answers on its own.
    static u8 Command(u8 command, const char *text, u32 waitMs = 5000)
    {
        auto f = std::async(std::launch::async, [=] { return QXCI_MMI_CommandProcess(0, command, text, 256, waitMs); });
        while (f.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) QXCI_MonitorCycle();
        return f.get();
    }

    static std::vector<std::string> Items(const MMIInfo_st &m)
    {
        std::vector<std::string> out;
        for (u32 i = 0; i < 3u + m.u8ItemNum && i < MMI_TEXT_COUNT; ++i) out.emplace_back(m.acText + m.au16Offset[i]);
        return out;
    }
};

TEST_F(SimCamMenuTest, EnterMenuPinDialogue)
{
    Start(SimCamConfig_st{});
    ASSERT_EQ(Command(0, ""), 0);
    SimCamState_st st = SimCam_State(0);
    EXPECT_TRUE(st.displayReplyOk);  // the host acknowledged the high-level mode
    MMIInfo_st m = QXCI_MMI_GetMenuInfo();
    EXPECT_EQ(m.u8Status, 0);
    EXPECT_EQ(m.u8ItemNum, 3);
    EXPECT_EQ(Items(m), (std::vector<std::string>{"SimCam Main Menu", "Slot 0", "Select and press OK",
                                                  "Smart card information", "Enter PIN", "Close menu"}));

    // Choice 2 (the PIN) is mmiIndex 3; the module asks blind for four digits.
    ASSERT_EQ(Command(4, ""), 0);
    EXPECT_TRUE(HostSent(0, {0x9F, 0x88, 0x0B, 0x01, 0x02}));
    m = QXCI_MMI_GetMenuInfo();
    EXPECT_EQ(m.u8Blind, 1);
    EXPECT_EQ(m.u8AnswerLen, 4);
    EXPECT_STREQ(m.acText, "Enter PIN");

    ASSERT_EQ(Command(7, "1234"), 0);
    EXPECT_TRUE(HostSent(0, {0x9F, 0x88, 0x08, 0x05, 0x01, '1', '2', '3', '4'}));
    m = QXCI_MMI_GetMenuInfo();
    EXPECT_EQ(Items(m).back(), "PIN OK");
    EXPECT_EQ(SimCam_State(0).pinOk, 1u);

    // Back to the menu, the PIN again, wrong this time.
    ASSERT_EQ(Command(2, ""), 0);
    ASSERT_EQ(Command(4, ""), 0);
    ASSERT_EQ(Command(7, "9999"), 0);
    EXPECT_EQ(Items(QXCI_MMI_GetMenuInfo()).back(), "Wrong PIN");
    st = SimCam_State(0);
    EXPECT_EQ(st.pinWrong, 1u);
    EXPECT_FALSE(Logged("9999"));
}

// An enquiry of answer length 0xFF takes a text of up to 256 bytes; a fixed
// length takes the text's first bytes.
TEST_F(SimCamMenuTest, AnswerLengthOfTheEnquiry)
{
    struct Case {
        u8 enquiryLength;
        std::string typed;
        u32 sent;
        Bytes lengthField;
    };
    const Case cases[] = {
        {0xFF, std::string(300, '5'), 256, {0x82, 0x01, 0x01}},
        {0xFF, std::string(255, '5'), 255, {0x82, 0x01, 0x00}},
        {6, "12345678", 6, {0x07}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sent);
        SimCamConfig_st cfg;
        cfg.enquiryLength = c.enquiryLength;
        Start(cfg);
        ASSERT_EQ(Command(0, ""), 0);
        ASSERT_EQ(Command(4, ""), 0);
        ASSERT_EQ(QXCI_MMI_GetMenuInfo().u8AnswerLen, c.enquiryLength);
        Command(7, c.typed.c_str());
        Bytes answ = {0x9F, 0x88, 0x08};
        answ.insert(answ.end(), c.lengthField.begin(), c.lengthField.end());
        answ.push_back(0x01);
        answ.insert(answ.end(), c.typed.begin(), c.typed.begin() + c.sent);
        EXPECT_TRUE(HostSent(0, answ));
        SimCam_Remove(0);
        Cycles(1);
    }
}

TEST_F(SimCamMenuTest, MenuClosedBothWays)
{
    Start(SimCamConfig_st{});
    ASSERT_EQ(Command(0, ""), 0);
    // "Close menu": the module sends close_mmi, the host closes the session.
    Command(5, "", 200);
    for (int i = 0; i < 20 && CiSlot[0].u16MmiSession != 0; ++i) Cycles(1);
    EXPECT_EQ(CiSlot[0].u16MmiSession, 0);
    EXPECT_EQ(SimCam_State(0).mmiClosedByModule, 1u);

    // Entered again and left from the host's side: the module closes the session.
    ASSERT_EQ(Command(0, ""), 0);
    ASSERT_NE(CiSlot[0].u16MmiSession, 0);
    Command(0, "", 200);  // enter on an open menu leaves it
    for (int i = 0; i < 20 && CiSlot[0].u16MmiSession != 0; ++i) Cycles(1);
    EXPECT_EQ(SimCam_State(0).mmiClosedByHost, 1u);
    EXPECT_EQ(CiSlot[0].u16MmiSession, 0);
    bool moduleSessionGone = true;
    for (const auto &[res, nr] : SimCam_State(0).sessions) moduleSessionGone = moduleSessionGone && res != SIMCAM_RES_MMI;
    EXPECT_TRUE(moduleSessionGone);
}

// The text variants the host must cope with: control codes dropped, the record
// cut after its last whole text, more than 17 choices, menus split in two.
struct MenuCase {
    SimCamMenu menu;
    const char *first;
    u32 minTexts;
};

class SimCamMenuVariantTest : public SimCamMenuTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(SimCamMenuVariantTest, HostKeepsWholeTexts)
{
    const MenuCase &c = GetParam();
    SimCamConfig_st cfg;
    cfg.menu = c.menu;
    Start(cfg);
    ASSERT_EQ(Command(0, ""), 0);
    const MMIInfo_st m = QXCI_MMI_GetMenuInfo();
    const std::vector<std::string> items = Items(m);
    ASSERT_GE(items.size(), c.minTexts);
    if (*c.first != 0) {
        EXPECT_EQ(items[0], c.first);
    }
    EXPECT_EQ(m.acText[sizeof(m.acText) - 1], '\0');
    for (const std::string &t : items) EXPECT_EQ(t.find('\x86'), std::string::npos);
    if (c.menu == SimCamMenu::MORE) {
        // The _more half is not shown; the _last half is.
        bool more = false;
        for (const auto &j : SimCam_State(0).journal)
            more = more || (j.dir == "cam" && j.layer == "apdu" && j.bytes.size() > 3 && j.bytes[2] == 0x0A);
        EXPECT_TRUE(more);
        EXPECT_NE(std::find(items.begin(), items.end(), "Close menu"), items.end());
        EXPECT_EQ(std::find(items.begin(), items.end(), "SimCam Main Menu"), items.end());
    }
    if (c.menu == SimCamMenu::LARGE) {
        size_t chars = 0;
        for (const std::string &t : items) chars += t.size() + 1;
        EXPECT_LE(chars, sizeof(m.acText));
        EXPECT_LT(items.size(), 14u);  // eight 150-byte packages cannot all fit
    }
    if (c.menu == SimCamMenu::MANY_CHOICES) {
        EXPECT_EQ(m.u8ItemNum, 17);
    }
}

INSTANTIATE_TEST_SUITE_P(Menus, SimCamMenuVariantTest,
                         ::testing::Values(MenuCase{SimCamMenu::CONTROL_CODES, "SimCam Main Menu", 6},
                                           MenuCase{SimCamMenu::LARGE, "SimCam Main Menu", 6},
                                           MenuCase{SimCamMenu::MANY_CHOICES, "SimCam Main Menu", 20},
                                           MenuCase{SimCamMenu::MORE, "", 1}));

// Insertion, removal and faults from the control file under the root, read
// when the card-detect register is next read.
TEST_F(CamManagerTest, ControlFileRemovesAndReinsertsTheModule)
{
    ASSERT_TRUE(RunUntilInited(0));
    testcommon::WriteText(root / "var/sim/cam_control.json", R"({"cams": [{"slot": 0, "inserted": false}]})");
    testlog::Clear();
    Cycles(1);
    EXPECT_EQ(SimCam_ControlAppliedCount(), 1u);
    EXPECT_TRUE(Logged("CI MODULE(0) EMPTY"));
    EXPECT_EQ(Text(0, 0), "EMPTY");
    Cycles(2);
    EXPECT_EQ(SimCam_ControlAppliedCount(), 1u);  // unchanged: not applied again

    testcommon::WriteText(root / "var/sim/cam_control.json",
                          R"({"cams": [{"slot": 0, "inserted": true, "ready_after_reads": 2}, {"slot": 7}]})");
    testlog::Clear();
    ASSERT_TRUE(RunUntilInited(0));
    EXPECT_EQ(SimCam_ControlAppliedCount(), 2u);
    EXPECT_TRUE(Logged("CI MODULE(0) INSERTED"));
    EXPECT_TRUE(Logged("CI MODULE(0) CA OK"));

    // Half-written files are left for the next change.
    testcommon::WriteText(root / "var/sim/cam_control.json", R"({"cams": [{"slot": 0, "inser)");
    Cycles(1);
    EXPECT_EQ(SimCam_ControlAppliedCount(), 2u);
    EXPECT_EQ(QXCI_IsModuleInited(0), 1);
}

// Without an MMI session the host commands send nothing.
TEST_F(CamManagerTest, MmiCommandsNeedTheSession)
{
    ASSERT_TRUE(RunUntilInited(0));
    ASSERT_EQ(CiSlot[0].u16MmiSession, 0);
    const size_t before = SimCam_State(0).journal.size();
    CI_MMI_Close(0);
    CI_MMI_AnswerMenu(0, 1);
    const u8 pin[4] = {'1', '2', '3', '4'};
    CI_MMI_AnswerInput(0, pin, 4);
    Cycles(3);
    const SimCamState_st st = SimCam_State(0);
    for (size_t i = before; i < st.journal.size(); ++i) {
        const auto &j = st.journal[i];
        if (j.dir == "host" && j.layer == "apdu") {
            EXPECT_NE(j.bytes[1], 0x88);
        }
    }
}

// The MMI senders take slot 1 and refuse 2 before anything else, their own
// lines included.
TEST_F(CamManagerTest, MmiSendersTakeSlotOneAndRefuseTwo)
{
    log_SetLevel("DEBUG", 1);
    const u8 pin[4] = {'1', '2', '3', '4'};
    for (u8 slot : {u8{1}, u8{2}}) {
        SCOPED_TRACE(int(slot));
        testlog::Clear();
        CI_MMI_EnterMenu(slot);
        CI_MMI_AnswerMenu(slot, 1);
        CI_MMI_AnswerInput(slot, pin, 4);
        CI_MMI_Close(slot);
        const bool taken = slot == 1;
        EXPECT_EQ(Logged("[CI_EnterMenu] slot index: 1"), taken);
        EXPECT_EQ(Logged("[CI_MMI_AnswerMenu] slot index: 1,choice: 1"), taken);
        EXPECT_EQ(Logged("[CI_MMI_AnswerInput] entry"), taken);
        EXPECT_EQ(Logged("[CI_MMI_Close] slot index: 1"), taken);
        EXPECT_FALSE(Logged("slot index: 2"));
    }
    log_SetLevel("DEBUG", 0);
}

// ---- CAM index ----

// Every operation takes CAM index 1, the last one, and refuses 2, the first
// past it, without touching slot 1.
TEST_F(CamManagerTest, EveryOperationTakesCamOneAndRefusesTwo)
{
    SimCam_Configure(1, SimCamConfig_st{});
    ASSERT_TRUE(RunUntilInited(0));
    ASSERT_TRUE(RunUntilInited(1));
    for (int i = 0; i < 20 && CiSlot[1].u32CaSession == 0; ++i) Cycles(1);
    ASSERT_NE(CiSlot[1].u32CaSession, 0u);
    const int store = 0;  // only its presence is checked
    CIStatus_st rec{};
    CIPidStatus_st oneFailing{};
    oneFailing.u32PIDNum = 1;
    oneFailing.astPIDInfo[0].u16PID = 0x0100;  // state 0: not descrambled
    std::vector<CIPIDInfo_st> scrambled(QXCI_CHECK_PIDS);  // the list is taken whole
    scrambled[0].u16PID = 0x0200;
    scrambled[0].u8PIDState = 1;
    const u8 pmt[4] = {0x9F, 0x80, 0x32, 0x00};
    const u8 three[3] = {1, 2, 3};
    struct Row {
        const char *name;
        std::function<long(u8)> run;
        long atOne, atTwo;
    };
    const std::vector<Row> rows = {
        {"inserted", [](u8 c) { return long{QXCI_IsModuleInserted(c)}; }, 1, 0},
        {"initialised", [](u8 c) { return long{QXCI_IsModuleInited(c)}; }, 1, 0},
        {"status", [&](u8 c) { return long(QXCI_GetCIStatus(c, &rec, &store)) * 10 + rec.u8Initialised; }, 1, 40},
        {"CA system listed", [](u8 c) { return long{QXCI_IsCASysIdInList(c, 0x0500)}; }, 1, 0},
        {"CA PMT sent", [&](u8 c) { return long{CI_SendCAPMT2CAM(c, pmt, 4)}; }, 0, -1},
        {"debug CA PMT", [](u8 c) { return long{QXCI_DebugSetCapmt(c, "9F 80 32 00")}; }, 1, 0},
        {"slot store",
         [&](u8 c) {
             QXCI_ClearSlotCapmt(c);  // whatever an update stored
             QXCI_AddSlotCapmt(c, three, 3);
             const long kept = long(QXCI_CopySlotCapmt(c).size());
             QXCI_ClearSlotCapmt(c);
             return kept * 10 + long(QXCI_CopySlotCapmt(c).size());
         },
         10, 0},
        {"PID status",
         [&](u8 c) {
             QXCI_SetCIPidStatus(c, oneFailing);
             CIPidStatus_st now{}, old{};
             const long rc = long(QXCI_GetCIPidStatus(c, &now)) * 2 + long(QXCI_GetOldCIPidStatus(c, &old));
             return rc * 100 + long(now.u32PIDNum) * 10 + QXCI_IfThisCiSlotStatusError(c);
         },
         11, 300},
        {"scrambled PIDs",
         [&](u8 c) {
             QX_CISaveScrambPIDInfo(c, 1, scrambled.data());
             return long{QX_CIIsPIDScrambled(c, 0x0200)};
         },
         1, 0},
        {"bit-rate limit", [](u8 c) { return long(TSMUX_CI_SetMaxBitrate(c, 3)); }, 0, 4},
        {"module plugged", [](u8 c) { return long(QXCI_SYSIsModuleStillPlugged(c)); }, 1, 0},
        {"counted reset",
         [](u8 c) { return long(STATUS_ResetCAM(c, 0)) * 10 + QXCI_GetResetCount(c, 0); }, 1, 1930},
        {"waiting bring-up",
         [](u8 c) {
             auto h = std::make_unique<CIMaxHandle_st>();
             h->u32State = CIMAX_CISREAD;
             testlog::Clear();
             CIMax_CheckSlot(h.get(), c);
             return long{Logged("CIMAX_CISREAD (retry times")} * 10 + long(QXCI_GetCisRetryCount(c));
         },
         11, 0},
        {"reset", [](u8 c) { return long(QXCI_ResetCAM(c)); }, 0, 193},
    };
    for (u8 cam : {u8{2}, u8{1}}) {
        for (const Row &r : rows) {
            SCOPED_TRACE(testing::Message() << r.name << " CAM index " << int(cam));
            rec = CIStatus_st{};
            EXPECT_EQ(r.run(cam), cam == 1 ? r.atOne : r.atTwo);
        }
    }
    // The insertion and removal of an index past the slots are only logged.
    testlog::Clear();
    QXCI_InsertCAM(2);
    QXCI_RemoveCAM(2);
    EXPECT_TRUE(Logged("[QXCI_InsertCAM] BAD PARAMS"));
    EXPECT_TRUE(Logged("[QXCI_RemoveCAM] BAD PARAMS"));
    EXPECT_FALSE(Logged("inserted"));
    EXPECT_FALSE(Logged("removed"));
    QXCI_RemoveCAM(1);
    EXPECT_TRUE(Logged("[QXCI_RemoveCAM] CAM1 removed"));
    EXPECT_EQ(Text(1, 0), "EMPTY");
}

}  // namespace

// Figures of the web commands that a user sees: how long "DeleteTSConfig.w"
// waits for the input cards, and the live service ID shown as "oldserviceid"
// of the working copy.
#include "board/resource.h"
#include "chassis/frame_listener.h"
#include "chassis/ipclient.h"
#include "common/files.h"
#include "core/platform.h"
#include "core/timer.h"
#include "routing/cleardest.h"
#include "routing/tsip_params.h"
#include "tsmodel/outstore.h"
#include "web/input_model.h"
#include "web/output_model.h"
#include "web/tuner_card.h"
#include "web/user.h"
#include "web/web_outedit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

using webtest::Code;
using webtest::Command;
using webtest::Data;
using webtest::Number;

constexpr u32 kBackBoardAddr = 0x7F000005;

// Sleeps of the handler; on the given one the back board's mux command
// arrives (0: never).
std::atomic<int> g_seconds{0};
std::atomic<int> g_answerOn{0};

class WebPins : public webtest::TunerCard {
protected:
    void SetUp() override
    {
        TunerCard::SetUp();
        g_seconds = 0;
        g_answerOn = 0;
        Timer_SetSleepRecorder([](u64 usec) {
            if (usec != 1000000) return;
            if (++g_seconds == g_answerOn.load()) TSP_NoteMuxFromSlot(16);
        });
        std::memset(Parameter_GetTsipParamsHandle(), 0, sizeof(TsipOutputParams));
        Web_CloseEditCycle();
        g_DelDestChannelNum = 0;
        ASSERT_NO_FATAL_FAILURE(Card(6, 0, 6));
        ASSERT_NO_FATAL_FAILURE(Counts(1, 4, 4));
        live_ = webtest::FreshLiveStore();
        ASSERT_EQ(TSP_InitOutputTempTSInfo(), 0u);
        Resource_GetHandle(16)->u32IPAddr = kBackBoardAddr;
        oldPort_ = IPComm_GetPeerPort();
        IPComm_SetPeerPort(peer_.Port());
    }
    void TearDown() override
    {
        IPComm_SetPeerPort(oldPort_);
        g_DelDestChannelNum = 0;
        Web_CloseEditCycle();
        Timer_SetSleepRecorder(nullptr);
        TunerCard::TearDown();
    }
    // Output TS on channel 0 with programs 1 and 2, both from the back board.
    void TwoPrograms()
    {
        webtest::OutputModel m(live_);
        m.TS(0, 0, 0x10, 0x20);
        const u16 a = m.Program(0, 1, "Alpha", 0x100, 0x101, 16, 1);
        m.ES(a, 0x501, 0x101, 0x02);
        const u16 b = m.Program(0, 2, "Beta", 0x110, 0x111, 16, 1);
        m.ES(b, 0x611, 0x111, 0x02);
    }
    TSParam_st *live_ = nullptr;
    u16 oldPort_ = 0;
    chassistest::FrameListener peer_{kBackBoardAddr};
};

// Without an answer the handler polls 24 times, one second apart, then
// gives up waiting; an answer on the fifth poll ends the wait there.
TEST_F(WebPins, DeleteTSConfigWaitsTwentyFourPolls)
{
    TwoPrograms();
    testlog::Clear();
    EXPECT_EQ(Code(Command("DeleteTSConfig.w", R"({"token": "t", "channel": 0})")), 0);
    EXPECT_EQ(g_seconds.load(), 24);
    EXPECT_EQ(testlog::Count("INFO", "WEB", "Ready time out"), 1);
    EXPECT_EQ(g_DelDestChannelNum.load(), 0);
    EXPECT_NE(live_->pOutputTS[0].u8Valid, 1) << "the output TS is deleted after the wait";

    TwoPrograms();
    g_seconds = 0;
    g_answerOn = 5;
    testlog::Clear();
    EXPECT_EQ(Code(Command("DeleteTSConfig.w", R"({"token": "t", "channel": 0})")), 0);
    EXPECT_EQ(g_seconds.load(), 5);
    EXPECT_EQ(testlog::Count("INFO", "WEB", "Ready time out"), 0);
}

// "oldserviceid" of the working copy is the live service ID, not the one
// just edited.
TEST_F(WebPins, TempViewOldServiceIDIsTheLiveOne)
{
    TwoPrograms();
    ASSERT_EQ(Code(Command("GetSubboardIPOutputTSInfo.w", R"({"token": "t"})")), 0);
    ASSERT_EQ(Code(Command("SetProgramParam.w", R"({"token": "t", "channel": 0, "oldserviceid": 1, "serviceid": 7})")),
              0);
    auto reply = Command("GetTempTSInfo.w", R"({"token": "t", "channel": 0})");
    ASSERT_EQ(Code(reply), 0);
    const cJSON *list = cJSON_GetObjectItem(Data(reply), "programlist");
    ASSERT_EQ(cJSON_GetArraySize(list), 2);
    EXPECT_EQ(Number(cJSON_GetArrayItem(list, 0), "serviceid"), 7);
    EXPECT_EQ(Number(cJSON_GetArrayItem(list, 0), "oldserviceid"), 1);
    EXPECT_EQ(Number(cJSON_GetArrayItem(list, 1), "serviceid"), 2);
    EXPECT_EQ(Number(cJSON_GetArrayItem(list, 1), "oldserviceid"), 2);
    EXPECT_EQ(live_->pOutputProgram[0].u16ServiceID, 1) << "not applied yet";
}

// Names and passwords of 2 to 20 characters are taken, 1 and 21 refused.
TEST_F(WebPins, UserNameAndPasswordLengthsTwoToTwenty)
{
    testcommon::WriteText(Path_Resolve(USER_FILE), "admin:secret\n");
    const std::string n20(20, 'n'), p20(20, 'p');
    EXPECT_EQ(user_AddUser("ab", "pw"), 0u);
    EXPECT_EQ(user_AddUser(n20.c_str(), p20.c_str()), 0u);
    EXPECT_EQ(user_CheckUser("ab", "pw"), 0u);
    EXPECT_EQ(user_CheckUser(n20.c_str(), p20.c_str()), 0u);
    EXPECT_EQ(user_AddUser("c", "secret"), 1026u);
    EXPECT_EQ(user_AddUser("cd", "s"), 1026u);
    EXPECT_EQ(user_AddUser(std::string(21, 'n').c_str(), "secret"), 1026u);
    EXPECT_EQ(user_AddUser("ef", std::string(21, 'p').c_str()), 1026u);
    EXPECT_EQ(user_CheckUser(n20.c_str(), std::string(21, 'p').c_str()), 1026u);
}

}  // namespace

// CI parameter commands: the settings of both CAMs, the EMM choice, resets,
// the slot details and the CI EIT path.
#include "web/web_ci.h"

#include "descramble/ci_bitrate.h"
#include "descramble/ci_check.h"
#include "descramble/ci_manager.h"
#include "descramble/ci_param.h"
#include "devices/fpga.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/records.h"
#include "web/web_tuner.h"
#include "web/input_model.h"
#include "web/tuner_card.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using webtest::Code;
using webtest::Command;
using webtest::Data;
using webtest::Keys;
using webtest::Number;

u32 CiClk(u8 cam)
{
    u32 v = 0;
    FPGA_getCiClk(cam, &v);
    return v;
}

class WebCi : public webtest::TunerCard {
protected:
    void SetUp() override
    {
        TunerCard::SetUp();
        ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
        store_ = webtest::FreshLiveStore();
        QXCI_ResetManagerState();
        QXCI_parameterInit();
        Clear();
    }
    void TearDown() override
    {
        QXCI_ResetManagerState();
        webtest::FreshLiveStore();
        TunerCard::TearDown();
    }

    // CAM cam's output TS at index ts with EMM PID records at the indexes given.
    void CamTS(u16 ts, u8 cam, std::initializer_list<u16> emms)
    {
        OutputTS_st &t = store_->pOutputTS[ts];
        t.u8Valid = 1;
        t.u16Channel = cam;
        t.u16FirstProgIndex = t.u16FirstOtherPIDIndex = TSP_INDEX_NONE;
        t.u16EMMSelectIndex = TSP_INDEX_NONE;
        t.u16EMMPIDNumber = static_cast<u16>(emms.size());
        t.u16FirstEMMPIDIndex = emms.size() == 0 ? TSP_INDEX_NONE : *emms.begin();
        const u16 *it = emms.begin();
        for (; it != emms.end(); ++it) {
            OutputPID_st &p = store_->pOutputPID[*it];
            p.u8Valid = 1;
            p.u8PIDType = PID_TYPE_EMM;
            p.u32Index = *it;
            p.u32TSIndex = ts;
            p.u16SrcChannel = 1;
            p.u16SrcPID = static_cast<u16>(0x500 + *it);
            p.u16PID = static_cast<u16>(0x600 + *it);
            p.u16CASID = 0x0B00;
            p.u32NextIndex = it + 1 != emms.end() ? *(it + 1) : TSP_INDEX32_NONE;
        }
        u16 found = TSP_INDEX_NONE;
        ASSERT_EQ(TSP_GetCamOutputTSIndex(cam, store_, &found), 0u);
        ASSERT_EQ(found, ts);
    }

    TSParam_st *store_ = nullptr;
};

TEST_F(WebCi, GetCIParamWithoutCamOutputs)
{
    auto reply = Command("GetCIParam.w", R"({"token":"t"})");
    ASSERT_EQ(Code(reply), 0);
    const cJSON *d = Data(reply);
    EXPECT_EQ(Keys(d), (std::vector<std::string>{
                           "EmmList0", "validFlag0", "bypassFlag0", "EmmSelectIndex0", "EmmList1", "validFlag1",
                           "bypassFlag1", "EmmSelectIndex1", "cambitrate0", "cambitrate1", "autoreset0",
                           "autoreset1", "maxResetNumber0", "maxResetNumber1", "ResetCount0", "ResetCount1",
                           "autoUpdateCAT0", "autoUpdateCAT1", "autoUpdateTime0", "autoUpdateTime1"}));
    for (const char *cam : {"0", "1"}) {
        const std::string c(cam);
        EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(d, ("EmmList" + c).c_str())), 0);
        EXPECT_EQ(Number(d, ("validFlag" + c).c_str()), 0);
        EXPECT_EQ(Number(d, ("bypassFlag" + c).c_str()), 1);
        EXPECT_EQ(Number(d, ("EmmSelectIndex" + c).c_str()), 0);
        EXPECT_EQ(Number(d, ("maxResetNumber" + c).c_str()), 1);
        EXPECT_EQ(Number(d, ("autoUpdateTime" + c).c_str()), 720);
    }
    EXPECT_EQ(Code(Command("GetCIParam.w", R"({})")), 774);
}

TEST_F(WebCi, GetCIParamListsTheEmmsOfACamOutput)
{
    ASSERT_NO_FATAL_FAILURE(CamTS(2, 0, {7, 9}));
    store_->pOutputTS[2].u8BypassFlag = 0;
    store_->pOutputTS[2].u16EMMSelectIndex = 9;
    auto reply = Command("GetCIParam.w", R"({"token":"t"})");
    const cJSON *d = Data(reply);
    const cJSON *list = cJSON_GetObjectItem(d, "EmmList0");
    ASSERT_EQ(cJSON_GetArraySize(list), 2);
    const cJSON *e = cJSON_GetArrayItem(list, 1);
    EXPECT_EQ(Keys(e), (std::vector<std::string>{"index", "port", "channel", "emmpid", "caSystemId"}));
    EXPECT_EQ(Number(e, "index"), 9);
    EXPECT_EQ(Number(e, "emmpid"), 0x509) << "the source PID";
    EXPECT_EQ(Number(e, "caSystemId"), 0x0B00);
    u32 port = 99, channel = 99;
    ASSERT_EQ(_web_GetInPortAndChannelByRealChannel(1, &port, &channel), 1u);
    EXPECT_EQ(Number(e, "port"), port);
    EXPECT_EQ(Number(e, "channel"), channel);
    EXPECT_EQ(Number(d, "validFlag0"), 1);
    EXPECT_EQ(Number(d, "bypassFlag0"), 0);
    EXPECT_EQ(Number(d, "EmmSelectIndex0"), 9);
    EXPECT_EQ(Number(d, "bypassFlag1"), 1);
}

TEST_F(WebCi, SetCIParamWritesDefaultsForAbsentKeys)
{
    QXCI_CIparmSetAutoReset(1, 1);
    QXCI_CIparmSetMaxResetNumber(5, 6);
    QXCI_SetCatAutoUpdate(1, 1);
    QXCI_SetCatAutoUpdateTime(30, 40);
    ASSERT_EQ(Code(Command("SetCIParam.w", R"({"token":"x","cambitrate0":5})")), 0);
    for (u8 cam = 0; cam < 2; ++cam) {
        EXPECT_EQ(QXCI_GetAutoResetFlag(cam), 0) << int(cam);
        EXPECT_EQ(QXCI_CIparmGetMaxResetNumber(cam), 1) << int(cam);
        EXPECT_EQ(QXCI_GetCatAutoUpdate(cam), 0) << int(cam);
        EXPECT_EQ(QXCI_GetCatAutoUpdateTime(cam), 0) << int(cam);
    }
    EXPECT_EQ(TSMUX_CI_GetMaxBitrate(0), 5u);
    EXPECT_EQ(CiClk(0), 11u);
    EXPECT_EQ(TSMUX_CI_GetMaxBitrate(1), CAM_MAX_BITRATE_DEFAULT) << "absent: untouched";
    auto reply = Command("GetCIParam.w", R"({"token":"t"})");
    EXPECT_EQ(Number(Data(reply), "cambitrate0"), 5);
}

TEST_F(WebCi, SetCIParamWidthsAndTheEmmChoice)
{
    ASSERT_NO_FATAL_FAILURE(CamTS(0, 0, {300, 301}));
    ASSERT_EQ(Code(Command("SetCIParam.w", R"({"token":"x","maxResetNumber0":255,"maxResetNumber1":2,
        "EmmSelectIndex0":300,"autoUpdateTime1":65535,"autoUpdateCAT1":255})")),
              0);
    EXPECT_EQ(QXCI_CIparmGetMaxResetNumber(0), 255);
    EXPECT_EQ(QXCI_CIparmGetMaxResetNumber(1), 2);
    EXPECT_EQ(store_->pOutputTS[0].u16EMMSelectIndex, 300);
    EXPECT_EQ(QXCI_GetCatAutoUpdateTime(1), 65535);
    EXPECT_EQ(QXCI_GetCatAutoUpdate(1), 255);
    auto reply = Command("GetCIParam.w", R"({"token":"t"})");
    EXPECT_EQ(Number(Data(reply), "EmmSelectIndex0"), 300);
    // One past each width: the whole request is refused, nothing kept.
    EXPECT_EQ(Code(Command("SetCIParam.w", R"({"token":"x","maxResetNumber1":3,"maxResetNumber0":256})")), 774);
    EXPECT_EQ(QXCI_CIparmGetMaxResetNumber(1), 2);
    EXPECT_EQ(QXCI_CIparmGetMaxResetNumber(0), 255);
    EXPECT_EQ(Code(Command("SetCIParam.w", R"({"token":"x","autoUpdateTime1":65536})")), 774);
    EXPECT_EQ(QXCI_GetCatAutoUpdateTime(1), 65535);
    // An index that is no EMM of the CAM's TS is refused by the CAM manager.
    ASSERT_EQ(Code(Command("SetCIParam.w", R"({"token":"x","EmmSelectIndex0":5})")), 0);
    EXPECT_EQ(store_->pOutputTS[0].u16EMMSelectIndex, 300);
}

TEST_F(WebCi, AutoResetChangeClearsTheCountOnlyOnChange)
{
    g_u16ResetCount[0] = 3;
    g_u16ResetCount[1] = 4;
    ASSERT_EQ(Code(Command("SetCIParam.w", R"({"token":"x","autoreset0":1})")), 0);
    EXPECT_EQ(QXCI_CIparmGetResetCount(0), 0);
    EXPECT_EQ(QXCI_CIparmGetResetCount(1), 4);
    g_u16ResetCount[0] = 2;
    ASSERT_EQ(Code(Command("SetCIParam.w", R"({"token":"x","autoreset0":1})")), 0);
    EXPECT_EQ(QXCI_CIparmGetResetCount(0), 2);
    auto reply = Command("GetCIParam.w", R"({"token":"t"})");
    EXPECT_EQ(Number(Data(reply), "ResetCount0"), 2);
    EXPECT_EQ(Number(Data(reply), "autoreset0"), 1);
}

TEST_F(WebCi, UnknownDividerReadsThree)
{
    TSMUX_CI_SetMaxBitrate(1, 7);
    FPGA_setCiClk(1, 13);
    auto reply = Command("GetCIParam.w", R"({"token":"t"})");
    EXPECT_EQ(Number(Data(reply), "cambitrate1"), 3);
    EXPECT_EQ(CiClk(1), 15u) << "the CAM is set to code 3";
}

TEST_F(WebCi, ResetCIParamResults)
{
    struct Case {
        const char *body;
        double code;
    } cases[] = {
        {R"({"token":"t","ciflag":2})", 193},
        {R"({"token":"t","ciflag":256})", 193},
        {R"({"token":"t","ciflag":0})", 197},
        {R"({"token":"t"})", 0},
        {R"({"token":"t","ciflag":"0"})", 0},
    };
    for (const auto &c : cases) {
        auto reply = Command("ResetCIParam.w", c.body);
        EXPECT_EQ(Code(reply), c.code) << c.body;
        EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(reply.get(), "description"))) << c.body;
    }
}

TEST_F(WebCi, SubBoardCIDetailAlwaysTwoSlots)
{
    CIPidStatus_st st{};
    st.u32PIDNum = 1;
    CIPIDInfo_st &p = st.astPIDInfo[0];
    p.u16Channel = 1;
    p.u16ServiceID = 0x101;
    p.u16PID = 0x200;
    p.u8PIDType = PID_TYPE_ES;
    p.u8PIDState = 1;
    std::strcpy(p.acServiceName, "News");
    p.u8ProgChangeFlag = 1;
    QXCI_SetCIPidStatus(1, st);
    auto reply = Command("GetSubBoardCIDetail.w", R"({"token":"t"})");
    ASSERT_EQ(Code(reply), 0);
    const cJSON *d = Data(reply);
    ASSERT_TRUE(cJSON_IsArray(d));
    ASSERT_EQ(cJSON_GetArraySize(d), 2);
    EXPECT_EQ(Number(cJSON_GetArrayItem(d, 0), "index"), 0);
    const cJSON *s1 = cJSON_GetArrayItem(d, 1);
    EXPECT_EQ(Keys(s1), (std::vector<std::string>{"index", "insertstatus", "initstatus", "manufacturer", "camname",
                                                  "casystemidlist", "programlist"}));
    EXPECT_EQ(Number(s1, "index"), 1);
    EXPECT_EQ(Number(s1, "insertstatus"), 0);
    const cJSON *prog = cJSON_GetArrayItem(cJSON_GetObjectItem(s1, "programlist"), 0);
    EXPECT_EQ(Keys(prog), (std::vector<std::string>{"pid", "type", "port", "channel", "serviceid", "status",
                                                    "servicename", "isdescramble"}));
    EXPECT_EQ(Number(prog, "pid"), 0x200);
    EXPECT_EQ(Number(prog, "serviceid"), 0x101);
    EXPECT_STREQ(cJSON_GetObjectItem(prog, "servicename")->valuestring, "News");
    EXPECT_EQ(Number(prog, "isdescramble"), 1);
}

TEST_F(WebCi, SetCIPIDInfo)
{
    CIPidStatus_st st{};
    st.u32PIDNum = 1;
    st.astPIDInfo[0].u16Channel = 1;
    st.astPIDInfo[0].u16ServiceID = 7;
    QXCI_SetCIPidStatus(0, st);
    EXPECT_EQ(Code(Command("SetCIPIDInfo.w",
                           R"({"token":"t","camindex":0,"programlist":[{"port":1,"serviceid":7,"isdescramble":1},3]})")),
              0);
    CIPidStatus_st now{};
    ASSERT_EQ(QXCI_GetCIPidStatus(0, &now), 0u);
    EXPECT_EQ(now.astPIDInfo[0].u8ProgChangeFlag, 0) << "the apply step changes nothing";
    EXPECT_EQ(Code(Command("SetCIPIDInfo.w", R"({"token":"t","camindex":2})")), 4);
    EXPECT_EQ(Code(Command("SetCIPIDInfo.w", R"({"token":"t","camindex":258})")), 4) << "no wrap onto CAM 0";
    EXPECT_EQ(Code(Command("SetCIPIDInfo.w", R"({"token":"t"})")), 774);
}

TEST_F(WebCi, CIEITEnableWithoutEitBoard)
{
    EXPECT_EQ(Web_SetCIEITEnableFlag(0), 0);
    auto reply = Command("SetCIEITEnable.w", R"({"token":"t","CIEITEnableFlag":1})");
    ASSERT_EQ(Code(reply), 0);
    EXPECT_EQ(Number(Data(reply), "EITEnablefeedback"), 2);
    EXPECT_EQ(Number(Data(reply), "SlotIndex"), 255);
    EXPECT_EQ(Number(Data(Command("SetCIEITEnable.w", R"({"token":"t","CIEITEnableFlag":true})")),
                     "EITEnablefeedback"),
              2);
    EXPECT_EQ(Number(Data(Command("GetCIEITEnable.w", R"({"token":"t"})")), "CIEITEnableFlag"), 0);
    EXPECT_EQ(Number(Data(Command("SetCIEITEnable.w", R"({"token":"t","CIEITEnableFlag":"on"})")),
                     "EITEnablefeedback"),
              0);
    EXPECT_EQ(Code(Command("SetCIEITEnable.w", R"({"token":"t"})")), 774);
}

}  // namespace

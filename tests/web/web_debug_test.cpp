// Debug page commands: the numbered operations, the FPGA read-backs, the
// all-CI-output test mode and the tuner monitor's relock policy.
#include "web/web_debug.h"

#include "common/files.h"
#include "common/journal.h"
#include "core/cmd.h"
#include "core/platform.h"
#include "core/timer.h"
#include "descramble/ci.h"
#include "descramble/ci_fixture.h"
#include "descramble/ci_manager.h"
#include "descramble/ci_param.h"
#include "routing/debugview.h"
#include "tuner/monitor.h"
#include "web/web_ci.h"
#include "web/web_input.h"
#include "web/json_text.h"
#include "web/tuner_card.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using webtest::Code;
using webtest::Command;
using webtest::Data;
using webtest::Keys;
using webtest::Number;
using webtest::Reprinted;

std::vector<double> Numbers(const cJSON *array)
{
    std::vector<double> out;
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, array) out.push_back(cJSON_IsNumber(item) ? item->valuedouble : -1e300);
    return out;
}

std::vector<double> DebugData(const std::string &body)
{
    auto reply = Command("Debug.w", body);
    EXPECT_EQ(Code(reply), 0) << body;
    return Numbers(Data(reply));
}

std::vector<double> Zeros() { return std::vector<double>(16, 0); }

// The reply text of a command from a trusted peer.
std::string ReplyText(const std::string &name, const std::string &body)
{
    const u32 trusted[] = {webtest::kTrustedPeer};
    web_AccessConfigure(trusted, 1, 900);
    const std::string head = "POST /" + name + " HTTP/1.1\r\nHost: card\r\n";
    WebRequest_st request{head, "", body, webtest::kTrustedPeer};
    std::string text;
    web_ProcessData(&text, &request);
    return text;
}


std::vector<double> First(std::initializer_list<double> head)
{
    std::vector<double> v = Zeros();
    std::copy(head.begin(), head.end(), v.begin());
    return v;
}

std::vector<u64> &Sleeps()
{
    static std::vector<u64> s;
    return s;
}

class WebDebug : public webtest::TunerCard {
protected:
    void SetUp() override
    {
        TunerCard::SetUp();
        ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
        ASSERT_NO_FATAL_FAILURE(Counts(4, 4, 0));
        QXCI_parameterInit();
        Debug_ResetAllCIOutputParams();
        Web_SetLevelControlFlag(0, 0);
        Sleeps().clear();
        Timer_SetSleepRecorder([](u64 us) { Sleeps().push_back(us); });
        Clear();
    }
    void TearDown() override
    {
        Timer_SetSleepRecorder(nullptr);
        std::filesystem::remove_all(Path_Resolve("/proc"));
        Debug_ResetAllCIOutputParams();
        TunerCard::TearDown();
    }
};

TEST_F(WebDebug, CaPmtOptions)
{
    EXPECT_EQ(DebugData(R"({"token":"t","type":2,"params":[1,0]})"), Zeros());
    auto reply = Command("GetDebug.w", R"({"token":"t"})");
    EXPECT_EQ(Keys(Data(reply)), (std::vector<std::string>{"capmt", "capmtype"}));
    EXPECT_EQ(Number(Data(reply), "capmt"), 1);
    EXPECT_EQ(Number(Data(reply), "capmtype"), 0);
    EXPECT_EQ(CIparm.ReconstructCAdesc, 1u);

    DebugData(R"({"token":"t","type":17,"params":[1]})");
    EXPECT_EQ(DebugData(R"({"token":"t","type":16})"), First({1}));
    DebugData(R"({"token":"t","type":23,"params":[1]})");
    EXPECT_EQ(DebugData(R"({"token":"t","type":22})"), First({1}));
    DebugData(R"({"token":"t","type":23,"params":[0]})");
    EXPECT_EQ(DebugData(R"({"token":"t","type":22})"), Zeros());
}

TEST_F(WebDebug, SshServiceIsRecordedAndItsStateRead)
{
    DebugData(R"({"token":"t","type":14,"params":[1]})");
    DebugData(R"({"token":"t","type":14,"params":[257]})");
    const auto argvs = testcommon::ReadArgvs(Cmd_SimJournalPath());
    ASSERT_GE(argvs.size(), 2u);
    EXPECT_EQ(argvs[argvs.size() - 2], (std::vector<std::string>{"/etc/init.d/dropbear", "start"}));
    EXPECT_EQ(argvs.back(), (std::vector<std::string>{"/etc/init.d/dropbear", "stop"})) << "257 is not 1";

    const std::filesystem::path proc = Path_Resolve("/proc");
    std::filesystem::create_directories(proc / "4242");
    std::ofstream(proc / "4242" / "comm") << "dropbear\n";
    EXPECT_EQ(DebugData(R"({"token":"t","type":15})"), First({1}));
    std::filesystem::remove_all(proc);
    EXPECT_EQ(DebugData(R"({"token":"t","type":15})"), Zeros());
}

TEST_F(WebDebug, UnknownTypeChangesNothing)
{
    const auto before = testcommon::ReadArgvs(Cmd_SimJournalPath());
    for (const char *body : {R"({"token":"t","type":7,"params":[1,1,1]})", R"({"token":"t","type":1})"}) {
        auto reply = Command("Debug.w", body);
        EXPECT_EQ(Code(reply), 0) << body;
        EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(reply.get(), "description")));
        EXPECT_EQ(Numbers(Data(reply)), Zeros()) << body;
    }
    // A type beyond its byte is no type (263 would be type 7, 257 type 1).
    for (const char *body : {R"({"token":"t","type":263})", R"({"token":"t","type":257})"})
        EXPECT_EQ(Code(Command("Debug.w", body)), 774) << body;
    EXPECT_EQ(testcommon::ReadArgvs(Cmd_SimJournalPath()), before);
    EXPECT_EQ(Code(Command("Debug.w", R"({"token":"t"})")), 774);
    EXPECT_EQ(Code(Command("Debug.w", R"({"token":"t","type":"15"})")), 774);
    EXPECT_EQ(Code(Command("Debug.w", R"({"type":15})")), 774);
}

TEST_F(WebDebug, LevelControl)
{
    DebugData(R"({"token":"t","type":27,"params":[2,0]})");
    EXPECT_EQ(DebugData(R"({"token":"t","type":26})")[0], 0) << "refused: still automatic";
    DebugData(R"({"token":"t","type":27,"params":[1,16]})");
    EXPECT_EQ(DebugData(R"({"token":"t","type":26})")[0], 0) << "level above 15 refused";
    // Items past the 16 parameter slots are ignored.
    DebugData(R"({"token":"t","type":27,"params":[1,-16,0,0,0,0,0,0,0,0,0,0,0,0,0,0,9,9,9]})");
    const auto d = DebugData(R"({"token":"t","type":26})");
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(d[1], -16) << "attenuation 31";
    EXPECT_EQ(d[2], Web_IsSupportAttenuator());
    s32 level = 0;
    Web_GetLevelControl(&level);
    EXPECT_EQ(level, -16);
}

TEST_F(WebDebug, FpgaMonitorMarker)
{
    DebugData(R"({"token":"t","type":21,"params":[1]})");
    EXPECT_TRUE(std::filesystem::exists(Path_Resolve(WEB_FPGA_DEBUG_FILE)));
    EXPECT_EQ(DebugData(R"({"token":"t","type":20})"), First({1}));
    DebugData(R"({"token":"t","type":21,"params":[256]})");
    EXPECT_FALSE(std::filesystem::exists(Path_Resolve(WEB_FPGA_DEBUG_FILE))) << "8 bits: 256 is 0";
    EXPECT_EQ(DebugData(R"({"token":"t","type":20})"), Zeros());
    EXPECT_EQ(Count("ERROR", "FPGA", "Delete file"), 0) << "it was deleted";
    // A marker that cannot be removed (a folder with a file in it) says so.
    testcommon::WriteText(std::filesystem::path(Path_Resolve(WEB_FPGA_DEBUG_FILE)) / "held", "x\n");
    DebugData(R"({"token":"t","type":21,"params":[0]})");
    EXPECT_EQ(Count("ERROR", "FPGA", "Delete file"), 1);
    std::filesystem::remove_all(Path_Resolve(WEB_FPGA_DEBUG_FILE));
}

TEST_F(WebDebug, EraseWithoutItsScriptCreatesNoFlag)
{
    std::filesystem::remove(Path_Resolve("/ombrix_app/app/EraseDataMtd.sh"));
    EXPECT_EQ(DebugData(R"({"token":"t","type":24})"), Zeros());
    EXPECT_FALSE(std::filesystem::exists(Path_Resolve("/ombrix_data/EraseDataMtd.flag")));
}

TEST_F(WebDebug, InputLutReadBack)
{
    auto reply = Command("GetDebugInputLut.w", R"({"token":"t"})");
    ASSERT_EQ(Code(reply), 0);
    const cJSON *bypass = cJSON_GetObjectItem(Data(reply), "bypass");
    const cJSON *mux = cJSON_GetObjectItem(Data(reply), "mux");
    ASSERT_EQ(cJSON_GetArraySize(bypass), 1024);
    ASSERT_EQ(cJSON_GetArraySize(mux), 1024);
    EXPECT_EQ(Keys(cJSON_GetArrayItem(bypass, 0)), (std::vector<std::string>{"enable", "address", "bypass", "dest"}));
    EXPECT_EQ(Keys(cJSON_GetArrayItem(mux, 0)),
              (std::vector<std::string>{"enable", "address", "dest", "sourceid", "sourcepid"}));
    EXPECT_EQ(Number(cJSON_GetArrayItem(bypass, 1023), "address"), 1023);
    EXPECT_EQ(Number(cJSON_GetArrayItem(mux, 0), "address"), 0x100);
    // The mux read-back stops at the first disabled entry.
    EXPECT_EQ(Number(cJSON_GetArrayItem(mux, 1), "address"), 0);
    EXPECT_EQ(Number(cJSON_GetArrayItem(mux, 1023), "enable"), 0);
    EXPECT_FALSE(Sleeps().empty());
    for (u64 us : Sleeps()) EXPECT_EQ(us, 10u);
    EXPECT_EQ(Code(Command("GetDebugInputLut.w", "{}")), 774);
}

TEST_F(WebDebug, OutputLutIpAndCamReadBacks)
{
    auto reply = Command("GetDebugOutputLut.w", R"({"token":"t"})");
    ASSERT_EQ(Code(reply), 0);
    const cJSON *bypass = cJSON_GetObjectItem(Data(reply), "bypass");
    const cJSON *mux = cJSON_GetObjectItem(Data(reply), "mux");
    ASSERT_EQ(cJSON_GetArraySize(bypass), 2048);
    ASSERT_EQ(cJSON_GetArraySize(mux), 2048);
    EXPECT_EQ(Keys(cJSON_GetArrayItem(bypass, 2047)),
              (std::vector<std::string>{"enable", "address", "dest", "srcslot", "srcstreamid", "deststreamid"}));
    EXPECT_EQ(Keys(cJSON_GetArrayItem(mux, 0)), (std::vector<std::string>{"enable", "address", "dest", "srcslot",
                                                                         "srcstreamid", "srcpid", "deststreamid",
                                                                         "destpid"}));
    EXPECT_EQ(Number(cJSON_GetArrayItem(mux, 0), "address"), 0x800);

    reply = Command("GetDebugOutputIpInfo.w", R"({"token":"t"})");
    const cJSON *channels = cJSON_GetObjectItem(Data(reply), "channellist");
    ASSERT_EQ(cJSON_GetArraySize(channels), 4);
    const cJSON *c3 = cJSON_GetArrayItem(channels, 3);
    EXPECT_EQ(Keys(c3), (std::vector<std::string>{"channel", "ip", "mac", "port"}));
    EXPECT_EQ(Number(c3, "channel"), 3);
    EXPECT_EQ(std::string(cJSON_GetObjectItem(c3, "mac")->valuestring).size(), 17u);

    reply = Command("GetDebugCamInfo.w", R"({"token":"t"})");
    const cJSON *cams = cJSON_GetObjectItem(Data(reply), "camlist");
    ASSERT_EQ(cJSON_GetArraySize(cams), 2);
    EXPECT_EQ(Keys(cJSON_GetArrayItem(cams, 1)), (std::vector<std::string>{"index", "streamid", "bypass"}));
    EXPECT_EQ(Number(cJSON_GetArrayItem(cams, 1), "index"), 1);
}

TEST_F(WebDebug, LookUpTableRepliesAreIndentedAsEveryOther)
{
    for (const char *command : {"GetDebugInputLut.w", "GetDebugOutputLut.w"}) {
        SCOPED_TRACE(command);
        const std::string text = ReplyText(command, R"({"token":"t"})");
        ASSERT_EQ(text.compare(0, 2, "{\n"), 0) << text.substr(0, 80);
        EXPECT_TRUE(text == Reprinted(text)) << text.substr(0, 400);
    }
}

TEST_F(WebDebug, AllCiOutputTestMode)
{
    auto reply = Command("GetDebugAllCiInfo.w", R"({"token":"t"})");
    ASSERT_EQ(Code(reply), 0);
    const cJSON *d = Data(reply);
    std::vector<std::string> keys = {"tunertype"};
    if (Tuner_GetTunerType() == TUNER_TYPE_DVBS2FTA) keys.push_back("s2ftatype");
    if (Tuner_GetTunerType() == TUNER_TYPE_DVBS2) keys.push_back("s2citype");
    keys.insert(keys.end(), {"enable", "camlist"});
    EXPECT_EQ(Keys(d), keys);
    EXPECT_EQ(Number(d, "enable"), 0);
    const cJSON *cam1 = cJSON_GetArrayItem(cJSON_GetObjectItem(d, "camlist"), 1);
    EXPECT_EQ(Keys(cam1), (std::vector<std::string>{"enable", "cambypass", "streamid", "ipaddress", "port"}));
    EXPECT_EQ(Number(cam1, "streamid"), 251);
    EXPECT_EQ(Number(cam1, "port"), 1235);
    EXPECT_EQ(Number(cam1, "ipaddress"), 0xE3424242);

    ASSERT_EQ(Code(Command("SetDebugAllCiInfo.w", R"({"token":"t","enable":1,"camlist":[
        {"enable":0,"cambypass":0,"streamid":65535,"ipaddress":3758096385,"port":5000},{"enable":0},{"enable":1}]})")),
              0);
    EXPECT_EQ(Count("INFO", "WEB", "WEB: IP Output > click Apply button!(web_SetTsipOutputParams)"), 1);
    const DebugAllCIOutputParams *p = Web_GetDebugAllCIOutputParams();
    EXPECT_EQ(p->enable, 1);
    EXPECT_EQ(p->cam[0].streamid, 65535);
    EXPECT_EQ(p->cam[0].ipaddress, 3758096385u);
    EXPECT_EQ(p->cam[0].port, 5000);
    EXPECT_EQ(p->cam[1].enable, 0) << "a third item is ignored";
    EXPECT_EQ(p->cam[1].streamid, 0) << "absent keys are 0";

    ASSERT_EQ(Code(Command("SetDebugAllCiInfo.w", R"({"token":"t","camlist":[]})")), 0);
    EXPECT_EQ(Web_GetDebugAllCIOutputParams()->enable, 0);
    EXPECT_EQ(Code(Command("SetDebugAllCiInfo.w", R"({"token":"t","enable":1})")), 4);
    EXPECT_EQ(Count("ERROR", "WEB", "get port list error"), 1);
    EXPECT_EQ(Web_SetDebugAllCIOutput(nullptr), 4u);
}

TEST_F(WebDebug, TunerMonitorPolicy)
{
    for (u8 port = 0; port < 4; ++port) {
        Tuner_SetTunerMonitorLevel(port, 1);
        Tuner_SetTunerMonitorProcessCnt(port, 0);
        Tuner_SetTunerMonitorMaxProcessCnt(port, 3);
    }
    ASSERT_EQ(Code(Command("SetDebugTunerMonitorInfo.w", R"({"token":"t","tunerlist":[
        {"channel":3,"level":2,"processCnt":5,"maxCnt":9},{"level":3,"maxCnt":"7"}]})")),
              0);
    auto reply = Command("GetDebugTunerMonitorInfo.w", R"({"token":"t"})");
    const cJSON *list = cJSON_GetObjectItem(Data(reply), "tunerlist");
    ASSERT_EQ(cJSON_GetArraySize(list), 4);
    const cJSON *t0 = cJSON_GetArrayItem(list, 0);
    EXPECT_EQ(Keys(t0), (std::vector<std::string>{"channel", "level", "processCnt", "maxCnt"}));
    EXPECT_EQ(Number(t0, "level"), 2);
    EXPECT_EQ(Number(t0, "processCnt"), 5);
    EXPECT_EQ(Number(t0, "maxCnt"), 9);
    const cJSON *t1 = cJSON_GetArrayItem(list, 1);
    EXPECT_EQ(Number(t1, "level"), 3);
    EXPECT_EQ(Number(t1, "maxCnt"), 3) << "a text is no number";
    for (int i = 2; i < 4; ++i) {
        EXPECT_EQ(Number(cJSON_GetArrayItem(list, i), "level"), 1) << i;
        EXPECT_EQ(Number(cJSON_GetArrayItem(list, i), "maxCnt"), 3) << i;
    }
    EXPECT_EQ(Code(Command("SetDebugTunerMonitorInfo.w", R"({"token":"t"})")), 4);
}

// CA PMT tools against an inserted simulated CAM.
class WebDebugCam : public citest::CiTest {
public:
    void SetUp() override
    {
        CiTest::SetUp();
        CI_SetHostOps(nullptr);
        QXCI_ResetManagerState();
        QXCI_Setup();
        for (int i = 0; i < 60 && !QXCI_IsModuleInited(0); ++i) QXCI_MonitorCycle();
        ASSERT_TRUE(QXCI_IsModuleInited(0));
        log_SetModule("WEB", 1);
        testlog::Clear();
    }
    void TearDown() override
    {
        QXCI_ResetManagerState();
        CiTest::TearDown();
    }
};

TEST_F(WebDebugCam, SetCapmtText)
{
    EXPECT_EQ(DebugData(R"({"token":"t","type":19,"params":[0,"9F 80 32 02 03 01"]})"), Zeros());
    EXPECT_TRUE(Logged("Debug Set Capmt to CAM1"));
    const std::vector<u8> capmt = {0x9F, 0x80, 0x32, 0x02, 0x03, 0x01};
    const auto sent = [&] {
        for (const auto &j : SimCam_State(0).journal)
            if (j.dir == "host" && j.layer == "apdu" && j.bytes == capmt) return true;
        return false;
    };
    for (int i = 0; i < 10 && !sent(); ++i) QXCI_MonitorCycle();
    EXPECT_TRUE(sent()) << "the six bytes reach the module";
    testlog::Clear();
    DebugData(R"({"token":"t","type":19,"params":[0,"9F 80 32 0"]})");
    EXPECT_FALSE(Logged("Debug Set Capmt")) << "odd digit count";
    DebugData(R"({"token":"t","type":19,"params":[0,7]})");
    EXPECT_TRUE(Logged("set CA PMT: no text"));
    DebugData(R"({"token":"t","type":19,"params":[256,"9F 80 32 02 03 01"]})");
    EXPECT_FALSE(Logged("Debug Set Capmt")) << "slot 256 is not slot 0";
    EXPECT_TRUE(Logged("CI slot 256 does not exist"));
    const std::string longText(1026, 'A');
    DebugData(R"({"token":"t","type":19,"params":[0,")" + longText + R"("]})");
    EXPECT_FALSE(Logged("Debug Set Capmt"));
    EXPECT_TRUE(Logged("text above 1024 characters refused"));
    DebugData(R"({"token":"t","type":18,"params":[2]})");
    EXPECT_TRUE(Logged("CI slot 2 does not exist"));
}

}  // namespace

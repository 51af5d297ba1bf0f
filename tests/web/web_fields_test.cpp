// The request reader: every wired command's fields just inside and just
// outside their ranges, a wrong type and a text that is not UTF-8, through
// the dispatcher on a simulated ABS-S card with 60 output channels. A refused
// request changes nothing: no live value, file or FPGA register.
#include "web/web_fields.h"

#include "core/log.h"
#include "core/platform.h"
#include "descramble/biss.h"
#include "routing/tsip.h"
#include "routing/tsip_params.h"
#include "sim/sim_fpga_test_api.h"
#include "tsmodel/outstore.h"
#include "tsmodel/store.h"
#include "web/input_model.h"
#include "web/tuner_card.h"
#include "web/web_outedit.h"
#include "web/web_server.h"

#include <gtest/gtest.h>

#include <cJSON.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using webtest::Code;
using webtest::Json;

constexpr u32 kOutputs = 60;
const std::string kBad = "\xFF\xFE\xC0\xAF";  // no UTF-8 sequence

TEST(WebFieldsText, Utf8IsJudgedBySequence)
{
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9", true},                  // U+00E9
        {"\xE2\x82\xAC", true},              // U+20AC
        {"\xF0\x9F\x98\x80", true},          // U+1F600
        {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF, the last code point
        {"\xF4\x90\x80\x80", false},         // U+110000, the first beyond
        {"\xED\x9F\xBF", true},              // U+D7FF, just below the surrogates
        {"\xED\xA0\x80", false},             // U+D800, a surrogate
        {"\xC0\xAF", false},                 // overlong "/"
        {"\xC2\x80", true},                  // U+0080, the shortest two-byte form
        {"\xE0\x9F\xBF", false},             // overlong U+07FF
        {"\xC3", false},                     // cut short
        {"\x80", false},                     // a continuation alone
        {kBad, false},
        {"ok" + kBad, false},
    };
    for (const auto &c : cases) EXPECT_EQ(web_IsUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(WebFieldsText, RepliesReplaceEveryByteThatIsNoUtf8)
{
    EXPECT_EQ(web_JsonUtf8("a\xC3\xA9z"), "a\xC3\xA9z");
    EXPECT_EQ(web_JsonUtf8("x" + kBad + "y"), "x\\ufffd\\ufffd\\ufffd\\ufffdy");
    // The reply writer: a stored text of any bytes still gives valid JSON.
    cJSON *root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "name", ("Net" + kBad).c_str());
    std::string reply;
    web_WriteJsonResponse(root, &reply);
    EXPECT_TRUE(web_IsUtf8(reply)) << reply;
    const Json parsed(cJSON_Parse(reply.c_str()), cJSON_Delete);
    ASSERT_NE(parsed, nullptr) << reply;
    EXPECT_STREQ(cJSON_GetObjectItem(parsed.get(), "name")->valuestring,
                 "Net\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(WebFieldsText, QueryNumbersAreWholeDecimals)
{
    const WebField_st fields[] = {{"tableid", WEB_FIELD_INTEGER, 0, 255}, {}};
    const struct {
        const char *query;
        bool ok;
    } cases[] = {{"tableid=64", true},  {"tableid=255", true}, {"tableid=256", false}, {"tableid=64abc", false},
                 {"tableid=-1", false}, {"tableid=", false},   {"tableid", false},     {"tableid=6+4", false},
                 {"other=x", true},     {"a=1&tableid=0", true}, {"xtableid=1e2", false}};
    for (const auto &c : cases) {
        WebFieldFault_st fault;
        EXPECT_EQ(web_CheckQuery(c.query, fields, &fault), c.ok) << c.query << ": " << fault.why;
    }
}

TEST(WebFieldsText, BooleansAreTrueFalseOrTheNumbersZeroAndOne)
{
    const WebField_st fields[] = {{"flag", WEB_FIELD_BOOLEAN, 0, 1, true, WEB_RANGE_FIXED, 1, nullptr, nullptr, 9}, {}};
    const struct {
        const char *body;
        bool ok;
    } cases[] = {{R"({"flag":true})", true}, {R"({"flag":false})", true}, {R"({"flag":0})", true},
                 {R"({"flag":1})", true},    {R"({"flag":2})", false},    {R"({"flag":-1})", false},
                 {R"({"flag":0.5})", false}, {R"({"flag":"1"})", false},  {R"({"flag":null})", false},
                 {R"({"flag":[1]})", false}, {R"({})", false}};
    for (const auto &c : cases) {
        std::unique_ptr<cJSON, void (*)(cJSON *)> root(cJSON_Parse(c.body), cJSON_Delete);
        WebFieldFault_st fault;
        EXPECT_EQ(web_CheckFields(root.get(), fields, &fault), c.ok) << c.body << ": " << fault.why;
        EXPECT_EQ(fault.code, c.ok ? 0u : 9u) << c.body << ": a refusal answers the field's own code";
    }
}

// Everything a refused request must leave alone.
struct State_st {
    std::map<std::string, std::string> files;
    std::vector<u8> tsipLive, tsipEdit, bissWork, bissWeb, outLive, outTemp;
    std::vector<int> levels;
    bool operator==(const State_st &) const = default;
};

template <typename T>
void Bytes(const T &record, std::vector<u8> *out)
{
    const auto *p = reinterpret_cast<const u8 *>(&record);
    out->insert(out->end(), p, p + sizeof record);
}

template <typename T>
void ArrayBytes(const TSPArray<T> &array, std::vector<u8> *out)
{
    for (u32 k = 0; k < array.SegmentCount(); ++k)
        for (const T &r : array.Segment(k)) Bytes(r, out);
}

void OutputBytes(const TSParam_st &s, std::vector<u8> *out)
{
    ArrayBytes(s.pOutputTS, out);
    ArrayBytes(s.pOutputProgram, out);
    ArrayBytes(s.pOutputPID, out);
    ArrayBytes(s.pOutputTable, out);
    ArrayBytes(s.pOutputDescriptor, out);
}

struct Case {
    const char *command;
    std::string body;
    bool refused;
    double code = 0;  // the refusal's code where it is not the command's usual one
};

class WebFields : public webtest::TunerCard {
protected:
    u32 board_ = 6;  // the ABS-S card: outputs of its own, no BISS

    void SetUp() override
    {
        TunerCard::SetUp();
        ASSERT_NO_FATAL_FAILURE(Card(board_, 0, 6));
        ASSERT_NO_FATAL_FAILURE(Counts(1, 4, kOutputs));
        TSParam_st *live = webtest::FreshLiveStore();
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTempTSParamHandle(), &defaults), 0u);
        OutputTS_st &ts = live->pOutputTS[0];
        ts = OutputTS_st{};
        ASSERT_EQ(TSP_InitOneOutputTSStream_CAM(&ts), 0u);
        ts.u16Channel = 0;
        ts.u8Slot = webtest::OWN_SLOT;
        ts.u16TSID = 0x100;
        ts.u16EMMSelectIndex = TSP_INDEX_NONE;
        Web_CloseEditCycle();
        TSIP_ParamInit();
        *Parameter_GetTsipParamsHandle_Web() = *Parameter_GetTsipParamsHandle();
        Biss_param_default();
        // Files in place for the commands that write them.
        ASSERT_EQ(TSIP_StoreParam(), 0u);
        ASSERT_EQ(Code(webtest::Command("SetModulesAndlevel.w",
                                        R"({"token":"t","error":1,"warning":1,"info":1,"debug":0})")),
                  0);
        ASSERT_EQ(Code(webtest::Command("SetBissList.w", R"({"token":"t","list":[{"id":5,"bissmode":1,
                                        "bisskey":"111111111111"}]})")),
                  Biss_CardHasBiss() ? 0 : 1);
        ASSERT_EQ(Code(webtest::Command("AddNITNetwork.w", R"({"token":"t","port":0,"channel":0,"tag":"40",
                                        "data":"Net"})")),
                  0);
        Clear();
    }
    void TearDown() override
    {
        Web_CloseEditCycle();
        g_arcUpgradeFiledir[0] = '\0';
        TSIP_ParamInit();
        *Parameter_GetTsipParamsHandle_Web() = *Parameter_GetTsipParamsHandle();
        Biss_param_default();
        TunerCard::TearDown();
    }

    void RunCases(const std::vector<Case> &all);

    State_st Snapshot() const
    {
        State_st s;
        std::error_code ec;
        for (const auto &e : fs::recursive_directory_iterator(root_, ec)) {
            if (!e.is_regular_file() || e.path().string().find("/log") != std::string::npos) continue;
            std::ifstream in(e.path(), std::ios::binary);
            s.files[e.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        Bytes(*Parameter_GetTsipParamsHandle(), &s.tsipLive);
        Bytes(*Parameter_GetTsipParamsHandle_Web(), &s.tsipEdit);
        for (u8 n = 0; n < BISS_KEY_ENTRIES; ++n) {
            Bytes(*getBissParamHandle(n), &s.bissWork);
            Bytes(*getWebBissParamHandle(n), &s.bissWeb);
        }
        OutputBytes(*TSP_GetTSParamHandle(), &s.outLive);
        OutputBytes(*TSP_GetTempTSParamHandle(), &s.outTemp);
        for (const char *level : {"ERROR", "WARNING", "INFO", "DEBUG"})
            s.levels.push_back(Log_GetLogCtrlParams()->log_IsLevelEnable(level));
        return s;
    }
};

std::string Out(const std::string &more) { return R"({"token":"t","port":0,"channel":0)" + more + "}"; }
std::string Tsip(const std::string &channel, const std::string &top = "")
{
    return R"({"token":"t")" + top + R"(,"portlist":[{"port":0,"channellist":[)" + channel + "]}]}";
}

std::string Tune(const std::string &channel, const std::string &port = "0")
{
    return R"({"token":"t","portlist":[{"port":)" + port + R"(,"channellist":[)" + channel + "]}]}";
}
std::string Route(const std::string &more, const std::string &channel = "3")
{
    return R"({"token":"t","tsversion":1,"destversion":1,"port":0,"channel":)" + channel + more + "}";
}
std::string Dest(const std::string &element) { return R"(,"destboardlist":[)" + element + "]"; }
std::string Programs(const std::string &element, const std::string &more = "")
{
    return R"({"token":"t","tsversion":1,"destversion":1,"programlist":[)" + element + "]" + more + "}";
}
std::string Kept(const std::string &more) { return R"({"token":"t","port":0,"channel":3)" + more + "}"; }

// The fields bounded by their record field's width alone: 0 and the top of
// the width kept, one above it refused.
std::vector<Case> WithWidths(std::vector<Case> cases)
{
    using Body = std::string (*)(const std::string &);
    const Body tune = [](const std::string &kv) { return Tune(R"({"channel":0,)" + kv + "}"); };
    const Body ci = [](const std::string &kv) { return R"({"token":"t",)" + kv + "}"; };
    const Body tsip = [](const std::string &kv) { return Tsip(R"({"channel":0,)" + kv + "}"); };
    const Body tsipTop = [](const std::string &kv) { return Tsip(R"({"channel":0})", "," + kv); };
    const struct {
        const char *command;
        Body body;
        const char *field;
        u64 top;
    } widths[] = {
        {"SetSubboardParam.w", tune, "qammode", 0xFFFFFFFF},
        {"SetSubboardParam.w", tune, "channelstandard", 0xFFFFFFFF},
        {"SetSubboardParam.w", tune, "eqcenable", 0xFFFFFFFF},
        {"SetSubboardParam.w", tune, "eqcport", 0xFFFFFFFF},
        {"SetSubboardParam.w", tune, "plsmode", 0xFFFFFFFF},
        {"SetSubboardParam.w", tune, "plp1", 0xFF},
        {"SetSubboardParam.w", tune, "plp2", 0xFF},
        {"SetSubboardParam.w", tune, "plp3", 0xFF},
        {"SetSubboardParam.w", tune, "plpenable2", 0xFF},
        {"SetSubboardParam.w", tune, "plpenable3", 0xFF},
        {"SetSubboardParam.w", tune, "plpenable4", 0xFF},
        {"SetCIParam.w", ci, "maxResetNumber0", 0xFF},
        {"SetCIParam.w", ci, "autoUpdateCAT1", 0xFF},
        {"SetIPOutputSetting.w", tsip, "ENMac", 0xFF},
        {"SetIPOutputSetting.w", tsip, "mac2", 0xFFFFFFFF},
        {"SetIPOutputSetting.w", tsipTop, "delpackage", 0xFF},
    };
    for (const auto &w : widths) {
        const std::string key = std::string("\"") + w.field + "\":";
        cases.push_back({w.command, w.body(key + "0"), false});
        cases.push_back({w.command, w.body(key + std::to_string(w.top)), false});
        cases.push_back({w.command, w.body(key + std::to_string(w.top + 1)), true});
    }
    // Fields whose top is judged elsewhere in the table: their bottom, 0, is kept.
    const struct {
        const char *command;
        Body body;
        std::vector<const char *> fields;
    } zeros[] = {
        {"SetSubboardParam.w", tune,
         {"frequency", "symbolrate", "bandwidth", "satellitefrequency", "lnbfrequency", "carriersearchrange",
          "lnbpowersupport", "lnb22khz", "enable", "isinum", "plp4", "plpenable1", "plpid"}},
        {"SetIPOutputSetting.w", tsipTop, {"ipaddress", "netmask", "gateway", "interval", "networkenable"}},
        {"SetIPOutputSetting.w", tsip, {"enable", "sport", "dport", "protocol", "dataport", "mac1"}},
        {"SetCIParam.w", ci,
         {"cambitrate0", "cambitrate1", "autoreset0", "autoreset1", "maxResetNumber1", "autoUpdateCAT0",
          "autoUpdateTime0", "autoUpdateTime1", "EmmSelectIndex0", "EmmSelectIndex1"}},
    };
    for (const auto &z : zeros)
        for (const char *field : z.fields) cases.push_back({z.command, z.body(std::string("\"") + field + "\":0"), false});
    return cases;
}

// Each command's fields: the last value kept and the first refused on each
// side, a wrong type and a text that is no UTF-8.
const std::vector<Case> &Cases()
{
    static const std::vector<Case> cases = WithWidths({
        {"ReadReg.w", R"({"token":"t","address":65535})", false},
        {"ReadReg.w", R"({"token":"t","address":65536})", true},
        {"ReadReg.w", R"({"token":"t","address":-1})", true},
        {"ReadReg.w", R"({"token":"t","address":"16"})", true},
        {"WriteReg.w", R"({"token":"t","address":300,"value":4294967295})", false},
        {"WriteReg.w", R"({"token":"t","address":300,"value":0})", false},
        {"WriteReg.w", R"({"token":"t","address":300,"value":4294967296})", true},
        {"WriteReg.w", R"({"token":"t","address":300,"value":-1})", true},
        {"WriteReg.w", R"({"token":"t","address":300,"value":1.5})", true},
        {"WriteReg.w", R"({"token":"t","address":300,"value":"1"})", true},
        {"WriteReg.w", R"({"token":"t","address":65536,"value":1})", true},
        {"SetModulesAndlevel.w", R"({"token":"t","error":0,"warning":1,"info":1,"debug":1})", false},
        {"SetModulesAndlevel.w", R"({"token":"t","error":2,"warning":1,"info":1,"debug":1})", true},
        {"SetModulesAndlevel.w", R"({"token":"t","error":-1,"warning":1,"info":1,"debug":1})", true},
        {"SetModulesAndlevel.w", R"({"token":"t","error":0.5,"warning":1,"info":1,"debug":1})", true},
        {"SetModulesAndlevel.w", R"({"token":"t","error":true,"warning":1,"info":1,"debug":1})", true},
        {"SetModulesAndlevel.w",
         R"({"token":"t","modulelist":[{"id":0,"name":"WEB","value":1}],"error":1,"warning":1,"info":1,"debug":0})",
         false},
        {"SetModulesAndlevel.w",
         R"({"token":"t","modulelist":[{"id":0,"name":"WEB","value":256}],"error":1,"warning":1,"info":1,"debug":0})",
         true},
        {"SetModulesAndlevel.w",
         R"({"token":"t","modulelist":[{"id":0,"name":")" + kBad + R"(","value":0}],"error":1,"warning":1,"info":1,"debug":0})",
         true},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":0,"dport":65535})"), false},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":0,"dport":65536})"), true},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":0,"dport":70000})"), true},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":0,"dport":-1})"), true},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":0,"dport":"1234"})"), true},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":1,"ip":4294967295})"), false},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":1,"ip":4294967296})"), true},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":1,"ip":4294967297})"), true},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":1,"ip":-1})"), true},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":1,"ip":"239.1.1.1"})"), false},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":1,"ip":"239.1.1.256"})"), true},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":2,"rate":655.35})"), false},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":2,"rate":655.36})"), true},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":2,"rate":0})"), false},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":2,"rate":-0.01})"), true},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":2,"rate":-1})"), true},
        // What the output file's check at start takes: enable 0 or 1, 1 to 7 packets.
        {"SetIPOutputSetting.w", Tsip(R"({"channel":3,"enable":1})"), false},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":3,"enable":2})"), true},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":3,"TSPN":7})"), false},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":3,"TSPN":8})"), true},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":3,"TSPN":1})"), false},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":3,"TSPN":0})"), true},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":3,"protocol":256})"), true},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":3,"dataport":256})"), true},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":3,"mac1":4294967296})"), true},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":59,"sport":65535})"), false},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":60,"sport":1})"), true},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":128,"sport":1})"), true},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":-1,"sport":1})"), true},
        {"SetIPOutputSetting.w", Tsip(R"({"channel":0.5,"sport":1})"), true},
        {"SetIPOutputSetting.w", R"({"token":"t","portlist":[{"port":1,"channellist":[{"channel":0}]}]})", true},
        {"SetIPOutputSetting.w", R"({"token":"t","portlist":[{"port":-1,"channellist":[{"channel":0}]}]})", true},
        {"SetIPOutputSetting.w", Tsip("", R"(,"interval":65535)"), false},
        {"SetIPOutputSetting.w", Tsip("", R"(,"interval":65536)"), true},
        {"SetIPOutputSetting.w", Tsip("", R"(,"networkenable":1)"), false},
        {"SetIPOutputSetting.w", Tsip("", R"(,"networkenable":2)"), true},
        {"SetIPOutputSetting.w", Tsip("", R"(,"ipaddress":4294967295)"), false},
        {"SetIPOutputSetting.w", Tsip("", R"(,"ipaddress":4294967296)"), true},
        {"SetIPOutputSetting.w", Tsip("", R"(,"gateway":-1)"), true},
        {"SetIPOutputSetting.w", Tsip("", R"(,"netmask":1.5)"), true},
        {"SetIPOutputSetting.w", R"({"token":"t","interval":40,"portlist":{}})", true},
        {"SetTsParam.w", R"({"token":"t","channel":59,"tsid":1})", false},
        {"SetTsParam.w", R"({"token":"t","channel":60,"tsid":1})", true},
        {"SetTsParam.w", R"({"token":"t","channel":65536,"tsid":1})", true},
        {"SetTsParam.w", R"({"token":"t","port":-1,"channel":60,"tsid":1})", true},
        {"SetTsParam.w", R"({"token":"t","port":1,"channel":0,"tsid":1})", true},
        {"SetTsParam.w", R"({"token":"t","channel":0,"tsid":65535})", false},
        {"SetTsParam.w", R"({"token":"t","channel":0,"tsid":65536})", true},
        {"SetTsParam.w", R"({"token":"t","channel":0,"tsid":0})", false},
        {"SetTsParam.w", R"({"token":"t","channel":0,"tsid":-1})", true},
        {"SetTsParam.w", R"({"token":"t","channel":0,"originalnetworkid":0})", false},
        {"SetTsParam.w", R"({"token":"t","channel":0,"originalnetworkid":65535})", false},
        {"SetTsParam.w", R"({"token":"t","channel":0,"originalnetworkid":65536})", true},
        {"SetTsParam.w", R"({"token":"t","channel":0,"originalnetworkid":-1})", true},
        {"SetTsParam.w", R"({"token":"t","channel":0,"programlist":[{"serviceid":65536}]})", true},
        {"SetTsParam.w", R"({"token":"t","channel":0,"programlist":[{"servicename":5}]})", true},
        {"SetTsParam.w", R"({"token":"t","channel":0,"programlist":[{"servicename":")" + kBad + R"("}]})", true},
        {"SetTsParam.w", R"({"token":"t","channel":0,"otherpidlist":[{"oldpid":8191,"newvalue":8191}]})", false},
        {"SetTsParam.w", R"({"token":"t","channel":0,"otherpidlist":[{"oldpid":8191,"newvalue":8192}]})", true},
        {"SetProgramParam.w", R"({"token":"t","channel":0,"oldserviceid":65536})", true},
        {"SetProgramParam.w", R"({"token":"t","channel":0,"oldserviceid":1,"pids":{"pmt":8192}})", true},
        {"SetProgramParam.w", R"({"token":"t","channel":0,"oldserviceid":1,"servicetype":256})", true},
        {"GetTempTSInfo.w", R"({"token":"t","channel":59})", false},
        {"GetTempTSInfo.w", R"({"token":"t","channel":60})", true},
        {"ExportSiTable.w", R"({"token":"t","tableid":64,"port":0,"channel":59})", false},
        {"ExportSiTable.w", R"({"token":"t","tableid":64,"port":0,"channel":60})", true},
        {"ExportSiTable.w", R"({"token":"t","tableid":256,"port":0,"channel":0})", true},
        {"ExportSiTable.w", R"({"token":"t","tableid":64,"port":-1,"channel":0})", true},
        {"ExportSiTable.w", R"({"token":"t","port":0,"channel":0})", true},
        {"AddNITNetwork.w", Out(R"(,"tag":"40","data":"Sim")"), false},
        {"AddNITNetwork.w", Out(R"(,"tag":"4","data":"Sim")"), true},
        {"AddNITNetwork.w", Out(R"(,"tag":"400","data":"Sim")"), true},
        {"AddNITNetwork.w", Out(R"(,"tag":"40","data":")" + kBad + R"(")"), true},
        {"AddNITNetwork.w", Out(R"(,"tag":"40","data":5)"), true},
        {"AddNITNetwork.w", R"({"token":"t","port":0,"channel":60,"tag":"40","data":"Sim"})", true},
        {"AddNITStream.w", Out(R"(,"originalID":65535,"tsid":65535)"), false},
        {"AddNITStream.w", Out(R"(,"originalID":65535,"tsid":65536)"), true},
        {"AddNITStream.w", Out(R"(,"originalID":-1,"tsid":1)"), true},
        {"SetNitVersionNum.w", Out(R"(,"networkid":65535)"), false},
        {"SetNitVersionNum.w", Out(R"(,"networkid":65536)"), true},
        {"DeleteNITNetwork.w", Out(R"(,"NIT":65536)"), true},
        {"DeleteNITStream.w", Out(R"(,"NIT":-1)"), true},
        {"DeleteLCN.w", Out(R"(,"NIT":0,"descriptor":-1)"), true},
        {"SetLCN.w", Out(R"(,"NIT":0,"tagId":131,"data":[255],"editFlag":false)"), false},
        {"SetLCN.w", Out(R"(,"NIT":0,"tagId":131,"data":[256],"editFlag":false)"), true},
        {"SetLCN.w", Out(R"(,"NIT":0,"tagId":256,"data":[1],"editFlag":false)"), true},
        {"SetLCN.w", Out(R"(,"NIT":0,"tagId":0,"data":[1],"tagId2":131,"data2":[1],"editFlag":false)"), false},
        {"SetLCN.w", Out(R"(,"NIT":0,"tagId":-1,"data":[1],"editFlag":false)"), true},
        {"SetLCN.w", Out(R"(,"NIT":0,"tagId":131,"data":[1],"tagId2":0,"data2":[1],"editFlag":false)"), false},
        {"SetLCN.w", Out(R"(,"NIT":0,"tagId2":255,"data2":[255],"editFlag":false)"), false},
        {"SetLCN.w", Out(R"(,"NIT":0,"tagId2":256,"data2":[1],"editFlag":false)"), true},
        {"SetLCN.w", Out(R"(,"NIT":0,"tagId2":-1,"data2":[1],"editFlag":false)"), true},
        {"SetLCN.w", Out(R"(,"NIT":0,"tagId2":131,"data2":[256],"editFlag":false)"), true},
        {"SetLCN.w", Out(R"(,"NIT":0,"tagId2":131,"data2":[0,-1],"editFlag":false)"), true},
        {"AddDescriptor.w", Out(R"(,"NIT":0,"tableindex":0,"tagId":255,"tableid":64,"data":[1],"editFlag":false)"),
         false},
        {"AddDescriptor.w", Out(R"(,"NIT":0,"tableindex":0,"tagId":256,"tableid":64,"data":[1],"editFlag":false)"),
         true},
        {"AddDescriptor.w", Out(R"(,"NIT":0,"tableindex":0,"tagId":0,"tableid":64,"data":[1],"editFlag":false)"),
         false},
        {"AddDescriptor.w", Out(R"(,"NIT":0,"tableindex":0,"tagId":-1,"tableid":64,"data":[1],"editFlag":false)"),
         true},
        {"AddDescriptor.w", Out(R"(,"NIT":0,"tableindex":0,"tagId":1,"tableid":256,"data":[1],"editFlag":false)"),
         true},
        {"AddDescriptor.w", Out(R"(,"NIT":0,"tableindex":0,"tagId":1,"tableid":64,"data":[-1],"editFlag":false)"),
         true},
        {"SetTOTLocaltimeoffsetDescriptor.w",
         Out(R"(,"streamList":[{"CountryCode":[255,0,0],"CountryRegID":255,"LocalTimeOffsetPol":0,)"
             R"("LocalTimeOffset":"01:00","TimeOfChange":"2026-01-01 00:00:00","NextTimeOffset":"02:00"}])"),
         false},
        {"SetTOTLocaltimeoffsetDescriptor.w",
         Out(R"(,"streamList":[{"CountryCode":[256,0,0],"CountryRegID":0,"LocalTimeOffsetPol":0,)"
             R"("LocalTimeOffset":"01:00","TimeOfChange":"2026-01-01 00:00:00","NextTimeOffset":"02:00"}])"),
         true},
        {"SetTOTLocaltimeoffsetDescriptor.w",
         Out(R"(,"streamList":[{"CountryCode":[68,69,85],"CountryRegID":256,"LocalTimeOffsetPol":0,)"
             R"("LocalTimeOffset":"01:00","TimeOfChange":"2026-01-01 00:00:00","NextTimeOffset":"02:00"}])"),
         true},
        {"GetTOTLocaltimeoffsetDescriptor.w", R"({"token":"t","port":0,"channel":60})", true},
        {"SetSystemParam.w", R"({"token":"t","unicastip":4294967295})", false},
        {"SetSystemParam.w", R"({"token":"t","unicastip":4294967296})", true},
        {"SetSystemParam.w", R"({"token":"t","unicastip":-1})", true},
        {"SetSubboardPSIPChannel.w",
         R"({"token":"t","portlist":[{"port":0,"channellist":[{"channel":0,"enable":1,"flag":{"nit":256}}]}]})", true},
        {"GetSubboardPSIPChannel.w", R"({"token":"t"})", false},
        {"SetSubboardPSIPChannel.w",
         R"({"token":"t","portlist":[{"port":0,"channellist":[{"channel":59,"enable":255,"flag":{"pat":255,"pmt":0,)"
         R"("cat":1,"sdt":255,"nit":255,"TDT":0,"TOT":255,"mgt":0,"vct":255,"stt":0,"vcttype":255}}]}]})",
         false},
        {"SetSubboardPSIPChannel.w", R"({"token":"t","portlist":[{"port":0,"channellist":[{"channel":60}]}]})", true},
        {"SetSubboardPSIPChannel.w", R"({"token":"t","portlist":{}})", true, 4},
        {"SetBissProgramList.w",
         R"({"token":"t","portlist":[{"port":0,"channellist":[{"channel":3,"program":0,"bissid":64}]}]})", false},
        {"SetBissProgramList.w",
         R"({"token":"t","portlist":[{"port":0,"channellist":[{"channel":3,"program":0,"bissid":65}]}]})", true},
        {"SetBissProgramList.w",
         R"({"token":"t","portlist":[{"port":0,"channellist":[{"channel":4,"program":0,"bissid":1}]}]})", true},
        {"SetBissProgramList.w", R"({"token":"t","portlist":{}})", true, 775},
        {"resetSingleChannel.w", R"({"token":"t","port":0,"channel":4})", true, 1},
        {"resetSingleChannel.w", R"({"token":"t","port":1,"channel":0})", true, 1},
        {"addOtherPID.w", R"({"token":"t","port":0,"channel":3,"value":8191})", false},
        {"addOtherPID.w", R"({"token":"t","port":0,"channel":3,"value":8192})", true},
        {"addOtherPID.w", R"({"token":"t","port":0,"channel":4,"value":100})", true},
        {"deleteOtherPID.w", R"({"token":"t","port":1,"channel":0,"value":100})", true},
        {"deleteOtherPID.w", R"({"token":"t","port":0,"channel":0,"value":-1})", true},
        {"ClearOneInputTS.w", R"({"token":"t","port":0,"channel":4})", true},
        {"ClearOneInputTS.w", R"({"token":"t","port":0,"channel":65536})", true},
        {"DeleteTSConfig.w", R"({"token":"t","channel":65536})", true},
        {"DeleteTSConfig.w", R"({"token":"t","channel":-1})", true},
        {"Login.w", R"({"username":")" + kBad + R"(","password":"x"})", true},
        {"Login.w", R"({"username":"admin","password":5})", true},
        {"GetNIT.w", Out(""), false},
        {"GetNIT.w", R"({"token":"t","port":0,"channel":60})", true},
        // Tuning: each record field's own width; a channel beyond the tuners
        // answers 4 before any channel is set.
        {"SetSubboardParam.w", Tune(R"({"channel":0,"satellitefrequency":4294967295})"), false},
        {"SetSubboardParam.w", Tune(R"({"channel":0,"satellitefrequency":4294967296})"), true},
        {"SetSubboardParam.w", Tune(R"({"channel":0,"satellitefrequency":-1})"), true},
        {"SetSubboardParam.w", Tune(R"({"channel":0,"satellitefrequency":1.5})"), true},
        {"SetSubboardParam.w", Tune(R"({"channel":0,"symbolrate":4294967296})"), true},
        {"SetSubboardParam.w", Tune(R"({"channel":0,"frequency":4294967296})"), true},
        {"SetSubboardParam.w", Tune(R"({"channel":0,"lnbpowersupport":-1})"), true},
        {"SetSubboardParam.w", Tune(R"({"channel":0,"carriersearchrange":255})"), false},
        {"SetSubboardParam.w", Tune(R"({"channel":0,"carriersearchrange":256})"), true},
        {"SetSubboardParam.w", Tune(R"({"channel":0,"isinum":256})"), true},
        {"SetSubboardParam.w", Tune(R"({"channel":0,"plp4":256})"), true},
        {"SetSubboardParam.w", Tune(R"({"channel":0,"plpenable1":-1})"), true},
        {"SetSubboardParam.w", Tune(R"({"channel":0,"plpid":256})"), true},
        {"SetSubboardParam.w", Tune(R"({"channel":0,"bandwidth":4294967})"), false},
        {"SetSubboardParam.w", Tune(R"({"channel":0,"bandwidth":4294968})"), true},
        {"SetSubboardParam.w", Tune(R"({"channel":0,"eqcbyte":")" + kBad + R"("})"), true},
        {"SetSubboardParam.w", Tune(R"({"channel":0,"lnbfrequency":"5150"})"), false},
        {"SetSubboardParam.w", Tune(R"({"channel":3,"lnb22khz":1})"), false},
        {"SetSubboardParam.w", Tune(R"({"channel":3,"lnb22khz":1},{"channel":4,"lnb22khz":1})"), true, 4},
        {"SetSubboardParam.w", Tune(R"({"channel":-1})"), true, 4},
        {"SetSubboardParam.w", Tune(R"({"channel":0})", "1"), true, 4},
        {"SetSubboardParam.w", Tune(R"({"channel":0})", "-1"), true, 4},
        {"SetSubboardParam.w", Tune(R"({"channel":0,"symbolrate":1})", R"("0")"), false},
        {"SetSubboardParam.w", R"({"token":"t","portlist":{}})", true},
        {"SetSubboardParam.w", R"({"token":"t"})", true},
        {"SetSubboardTunertype.w", R"({"token":"t","tunertype":2.5})", true, 4},
        {"SetSubboardTunertype.w", R"({"token":"t","tunertype":0.5})", true, 4},
        {"SetSubboardTxMode.w", R"({"token":"t","txmode":0.5})", true, 4},
        {"SetSubboardTxMode.w", R"({"token":"t","txmode":4.5})", true, 4},
        // Routing: slots are bytes, channel masks 32-bit words, PIDs 13 bits.
        {"SetTsOutput.w", Route(Dest(R"({"board":255,"channellist":[4294967295],"bypasslist":[0]})")), false},
        {"SetTsOutput.w", Route(Dest(R"({"board":256,"channellist":[1]})")), true},
        {"SetTsOutput.w", Route(Dest(R"({"board":5,"channellist":[4294967296]})")), true},
        {"SetTsOutput.w", Route(Dest(R"({"board":5,"channellist":[-1]})")), true},
        {"SetTsOutput.w", Route(Dest(R"({"board":5,"bypasslist":[1.5]})")), true},
        {"SetTsOutput.w", Route(Dest(R"({"board":5,"channellist":["x",1]})")), false},
        {"SetTsOutput.w", Route(Dest(R"({"board":5,"channellist":[1]})"), "4"), true},
        {"SetTsOutput.w", Route("", "65536"), true},
        {"SetTsOutput.w", R"({"token":"t","tsversion":1,"destversion":1,"port":1,"channel":0})", true},
        {"SetPIDOutput.w", Route(R"(,"value":8191,"type":7)"), false},
        {"SetPIDOutput.w", Route(R"(,"value":8192,"type":7)"), true},
        {"SetPIDOutput.w", Route(R"(,"value":100,"type":3)"), true},
        {"SetPIDOutput.w", Route(R"(,"value":100,"type":8)"), true},
        {"SetPIDOutput.w", Route(R"(,"value":100,"type":4,"casystemid":65536)"), true},
        {"SetPIDOutput.w", Route(R"(,"value":100,"type":7)" + Dest(R"({"board":256})")), true},
        {"SetPIDOutput.w", Route(R"(,"value":100,"type":7)", "4"), true},
        {"SetProgramOutput.w", Programs(R"({"port":0,"channel":3,"serviceid":65535,"type":1,"descramble":255})"), false},
        {"SetProgramOutput.w", Programs(R"({"port":0,"channel":3,"serviceid":65536,"type":1,"descramble":255})"), true},
        {"SetProgramOutput.w", Programs(R"({"port":0,"channel":3,"serviceid":1,"type":256,"descramble":0})"), true},
        {"SetProgramOutput.w", Programs(R"({"port":0,"channel":3,"serviceid":1,"type":1,"descramble":256})"), true},
        {"SetProgramOutput.w", Programs(R"({"port":0,"channel":4,"serviceid":1})"), true},
        {"SetProgramOutput.w", Programs(R"({"port":1,"channel":0,"serviceid":1})"), true},
        {"SetProgramOutput.w", Programs(R"({"port":0,"channel":3,"serviceid":1,"pidlist":[{"value":8192}]})"), true},
        {"SetProgramOutput.w", Programs(R"({"port":0,"channel":3,"serviceid":1,"destboardlist":[{"board":256}]})"),
         true},
        {"SetProgramOutput.w", Programs("", R"(,"pidlist":[{"port":0,"channel":0,"value":8192,"type":7}])"), true},
        {"SetProgramOutput.w", Programs("", R"(,"pidlist":[{"port":0,"channel":4,"value":1,"type":7}])"), true},
        {"SetProgramOutput.w", Programs(R"({"port":0,"channel":3,"serviceid":"x"})"), false},
        {"SetProgramOutput.w", R"({"token":"t","tsversion":1,"destversion":1})", true},
        {"SetProgramPid.w", Kept(R"(,"serviceid":65535,"pidlist":[{"pid":8191},{"pid":"x"}])"), false},
        {"SetProgramPid.w", Kept(R"(,"serviceid":65535,"pidlist":[{"pid":8192}])"), true},
        {"SetProgramPid.w", Kept(R"(,"serviceid":65536,"pidlist":[])"), true},
        {"SetProgramPid.w", Kept(R"(,"serviceid":1)"), true},
        {"SetProgramPid.w", R"({"token":"t","port":0,"channel":4,"serviceid":1,"pidlist":[]})", true},
        // The CAM settings and menus.
        {"SetCIParam.w", R"({"token":"t","cambitrate0":4294967295,"autoreset1":255,"autoUpdateTime0":65535})", false},
        {"SetCIParam.w", R"({"token":"t","cambitrate0":4294967296})", true},
        {"SetCIParam.w", R"({"token":"t","cambitrate1":-1})", true},
        {"SetCIParam.w", R"({"token":"t","autoreset0":256})", true},
        {"SetCIParam.w", R"({"token":"t","maxResetNumber1":256})", true},
        {"SetCIParam.w", R"({"token":"t","autoUpdateCAT0":256})", true},
        {"SetCIParam.w", R"({"token":"t","autoUpdateTime1":65536})", true},
        {"SetCIParam.w", R"({"token":"t","EmmSelectIndex0":65535})", false},
        {"SetCIParam.w", R"({"token":"t","EmmSelectIndex0":65536})", true},
        {"SetCIParam.w", R"({"token":"t","EmmSelectIndex1":0.5})", true},
        {"ResetCIParam.w", R"({"token":"t","ciflag":1})", false},
        {"ResetCIParam.w", R"({"token":"t","ciflag":2})", true, 193},
        {"ResetCIParam.w", R"({"token":"t","ciflag":-1})", true, 193},
        {"ResetCIParam.w", R"({"token":"t","ciflag":0.5})", true, 193},
        {"ResetCIParam.w", R"({"token":"t","ciflag":"0"})", false},
        {"SetCIPIDInfo.w", R"({"token":"t","camindex":2})", true, 4},
        {"SetCIPIDInfo.w", R"({"token":"t","camindex":-1})", true, 4},
        {"SetCIPIDInfo.w", R"({"token":"t","camindex":0.5})", true, 4},
        {"SetCIPIDInfo.w", R"({"token":"t","camindex":1,"programlist":[{"port":0,"serviceid":65536,"isdescramble":1}]})",
         true},
        {"SetCIPIDInfo.w", R"({"token":"t","camindex":1,"programlist":[{"port":0,"serviceid":1,"isdescramble":256}]})",
         true},
        {"SetCIPIDInfo.w", R"({"token":"t","camindex":1,"programlist":[{"port":-1,"serviceid":1,"isdescramble":1}]})",
         true},
        {"SetCIEITEnable.w", R"({"token":"t","CIEITEnableFlag":256})", true},
        {"SetCIEITEnable.w", R"({"token":"t","CIEITEnableFlag":257})", true},
        {"SetCIEITEnable.w", R"({"token":"t","CIEITEnableFlag":-1})", true},
        {"SetCIEITEnable.w", R"({"token":"t","CIEITEnableFlag":1.5})", true},
        {"SetCIEITEnable.w", R"({"token":"t","CIEITEnableFlag":false})", false},
        {"SetCamInfo.w", R"({"camIndex":-1,"mmiIndex":0,"ping":""})", true},
        {"SetCamInfo.w", R"({"camIndex":4294967296,"mmiIndex":0,"ping":""})", true},
        {"SetCamInfo.w", R"({"camIndex":0,"mmiIndex":0,"ping":")" + kBad + R"("})", true},
        // Debugging and the EEPROM.
        {"Debug.w", R"({"token":"t","type":256})", true},
        {"Debug.w", R"({"token":"t","type":-1})", true},
        {"Debug.w", R"({"token":"t","type":0.5})", true},
        {"SetDebugAllCiInfo.w", R"({"token":"t","enable":256,"camlist":[]})", true},
        {"SetDebugAllCiInfo.w", R"({"token":"t","camlist":[{"streamid":65536}]})", true},
        {"SetDebugAllCiInfo.w", R"({"token":"t","camlist":[{"port":65536}]})", true},
        {"SetDebugAllCiInfo.w", R"({"token":"t","camlist":[{"ipaddress":4294967296}]})", true},
        {"SetDebugAllCiInfo.w", R"({"token":"t","camlist":[{"cambypass":-1}]})", true},
        {"SetDebugTunerMonitorInfo.w", R"({"token":"t","tunerlist":[{"level":1,"maxCnt":4294967295}]})", false},
        {"SetDebugTunerMonitorInfo.w", R"({"token":"t","tunerlist":[{"level":1,"maxCnt":4294967296}]})", true},
        {"SetDebugTunerMonitorInfo.w", R"({"token":"t","tunerlist":[{"level":-1}]})", true},
        {"SetDebugTunerMonitorInfo.w", R"({"token":"t","tunerlist":[{"processCnt":1.5}]})", true},
        {"SetEEPROMInfo.w", R"({"Assembly":65536})", true, 781},
        {"SetEEPROMInfo.w", R"({"Assembly":65535.9})", false},
        {"SetEEPROMInfo.w", R"({"Assembly":-0.5})", false},
        {"SetEEPROMInfo.w", R"({"Assembly":-1})", true, 781},
        {"SetEEPROMInfo.w", R"({"BoardID":")" + kBad + R"("})", true},
        {"SetSerialNum.w", R"({"SerialNum":")" + kBad + R"("})", true},
        // A command without fields still takes only UTF-8 texts.
        {"GetIPOutputSettings.w", R"({"token":")" + kBad + R"("})", true},
    });
    return cases;
}

// The key rows, on a card that has BISS.
const std::vector<Case> &BissCases()
{
    static const std::vector<Case> cases = {
        {"SetBissList.w", R"({"token":"t","list":[{"id":1,"bissmode":2,"bisskey":"0123456789ABCDEF"}]})", false},
        {"SetBissList.w", R"({"token":"t","list":[{"id":64,"bissmode":0}]})", false},
        {"SetBissList.w", R"({"token":"t","list":[{"id":65,"bissmode":1}]})", true},
        {"SetBissList.w", R"({"token":"t","list":[{"id":0,"bissmode":1}]})", true},
        {"SetBissList.w", R"({"token":"t","list":[{"id":1,"bissmode":3}]})", true},
        {"SetBissList.w", R"({"token":"t","list":[{"id":1,"bissmode":9}]})", true},
        {"SetBissList.w", R"({"token":"t","list":[{"id":1,"bissmode":257}]})", true},
        {"SetBissList.w", R"({"token":"t","list":[{"id":1,"bissmode":-1}]})", true},
        {"SetBissList.w", R"({"token":"t","list":[{"id":1,"bissmode":1,"bisskey":111111111111}]})", true},
        {"SetBissList.w", R"({"token":"t","list":[{"id":1,"bissmode":1,"bisskey":"11111)" + kBad + R"(1111"}]})",
         true},
        {"SetBissList.w", R"({"token":"t","list":{"id":1}})", true},
    };
    return cases;
}

class WebFieldsBiss : public WebFields {
protected:
    WebFieldsBiss() { board_ = 1; }
};

TEST_F(WebFields, EveryFieldJustInsideIsReadAndJustOutsideRefusesTheWholeRequest) { RunCases(Cases()); }

TEST_F(WebFieldsBiss, EveryKeyFieldJustInsideIsReadAndJustOutsideRefusesTheWholeRequest) { RunCases(BissCases()); }

// A card without BISS takes no key, however well formed, and keeps its files.
TEST_F(WebFields, KeysOnACardWithoutBissAreRefusedWithNothingChanged)
{
    ASSERT_FALSE(Biss_CardHasBiss());
    const State_st before = Snapshot();
    const u64 mark = SimFpga_JournalMark();
    EXPECT_EQ(Code(webtest::Command("SetBissList.w", R"({"token":"t","list":[{"id":1,"bissmode":2,"bisskey":"0123456789ABCDEF"}]})")), 1);
    EXPECT_TRUE(SimFpga_WritesSince(mark).empty());
    EXPECT_TRUE(Snapshot() == before);
}

void WebFields::RunCases(const std::vector<Case> &all)
{
    for (const Case &c : all) {
        SCOPED_TRACE(std::string(c.command) + " " + c.body);
        Clear();
        const State_st before = Snapshot();
        const u64 mark = SimFpga_JournalMark();
        const Json reply = webtest::Command(c.command, c.body);
        ASSERT_NE(reply, nullptr) << "every reply is JSON";
        EXPECT_EQ(Count("WARNING", "WEB", std::string(c.command) + " refused"), c.refused ? 1 : 0);
        if (!c.refused) continue;
        const double expected = c.code != 0 ? c.code : std::string(c.command) == "SetIPOutputSetting.w" ? 4 : 774;
        EXPECT_EQ(Code(reply), expected);
        EXPECT_TRUE(SimFpga_WritesSince(mark).empty()) << "no register written";
        EXPECT_TRUE(Snapshot() == before) << "nothing changed";
    }
}

// Every command that takes a body asks for its "token" first, whoever sends
// it; the ten that do not are told apart by name.
TEST_F(WebFields, EveryCommandButTheTenWithoutTokenCheckRefusesABodyWithoutToken)
{
    const std::set<std::string> exempt = {"Beat.w",      "GetEEPROMInfo.w", "SetEEPROMInfo.w", "SetSerialNum.w",
                                          "GetMMIList.w", "SetCamInfo.w",    "GetBissList.w",   "GetModules",
                                          "ImportSiTable.w", "Upgrade.w"};
    const std::string token = R"("token":"t")";
    std::set<std::string> seen;
    for (const Case &c : Cases()) {
        const size_t at = c.body.find(token);
        if (c.refused || at == std::string::npos || exempt.count(c.command) != 0) continue;
        SCOPED_TRACE(std::string(c.command) + " " + c.body);
        std::string bare = c.body;
        bare.erase(at, token.size() + (c.body[at + token.size()] == ',' ? 1 : 0));
        const State_st before = Snapshot();
        EXPECT_EQ(Code(webtest::Command(c.command, bare)), 774);
        EXPECT_TRUE(Snapshot() == before) << "nothing changed";
        // A row the handler answers 774 for anyway tells nothing.
        if (Code(webtest::Command(c.command, c.body)) != 774) seen.insert(c.command);
    }
    for (const char *command :
         {"AddNITNetwork.w", "AddNITStream.w", "ExportSiTable.w", "GetNIT.w", "ReadReg.w", "ResetCIParam.w",
          "SetBissProgramList.w", "SetCIEITEnable.w", "SetCIParam.w", "SetDebugTunerMonitorInfo.w",
          "SetIPOutputSetting.w", "SetModulesAndlevel.w", "SetNitVersionNum.w", "SetPIDOutput.w", "SetProgramOutput.w",
          "SetProgramPid.w", "SetSubboardParam.w", "SetSystemParam.w", "SetTOTLocaltimeoffsetDescriptor.w",
          "SetTsOutput.w", "SetTsParam.w", "WriteReg.w", "addOtherPID.w", "SetSubboardPSIPChannel.w",
          "GetSubboardPSIPChannel.w"})
        EXPECT_EQ(seen.count(command), 1u) << command << " is told apart by its row";
    // The ten answer without asking (those that take a body and change nothing).
    for (const char *command : {"Beat.w", "GetEEPROMInfo.w", "GetModules", "GetMMIList.w"}) {
        SCOPED_TRACE(command);
        EXPECT_NE(Code(webtest::Command(command, "{}")), 774);
    }
}

// The import's numbers come from its query: whole decimals within the outputs.
TEST_F(WebFields, ImportQueryOutsideTheOutputsIsRefusedBeforeTheFileIsRead)
{
    const struct {
        const char *query;
        bool refused;
    } cases[] = {{"port=0&channel=59&tableid=64", false},   {"port=0&channel=60&tableid=64", true},
                 {"port=0&channel=65536&tableid=64", true}, {"port=1&channel=0&tableid=64", true},
                 {"port=0&channel=0&tableid=64abc", true},  {"port=0&channel=0&tableid=256", true},
                 {"port=0&channel=0x1&tableid=64", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        Clear();
        const State_st before = Snapshot();
        const std::string head = std::string("POST /ImportSiTable.w?") + c.query + " HTTP/1.1\r\nHost: card\r\n";
        WebRequest_st request{head, c.query, "", webtest::kTrustedPeer};
        std::string text;
        web_ProcessData(&text, &request);
        const Json reply(cJSON_Parse(text.c_str()), cJSON_Delete);
        ASSERT_NE(reply, nullptr) << text;
        EXPECT_EQ(Count("WARNING", "WEB", "ImportSiTable.w refused"), c.refused ? 1 : 0);
        if (!c.refused) continue;
        EXPECT_EQ(Code(reply), 774);
        EXPECT_EQ(Count("INFO", "WEB", "click Upload button"), 0);
        EXPECT_TRUE(Snapshot() == before);
    }
}

// The TS-over-IP settings on a card without IP outputs: refused, no file.
TEST_F(WebFields, IpOutputSettingsOfACardWithoutOutputsAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(Counts(1, 4, 0));
    fs::remove(Path_Resolve(TSIP_PARAM_FILE));
    const State_st before = Snapshot();
    EXPECT_EQ(Code(webtest::Command("SetIPOutputSetting.w", R"({"token":"t","portlist":[]})")), 4);
    EXPECT_EQ(Code(webtest::Command("SetIPOutputSetting.w", Tsip(R"({"channel":0,"dport":5000})"))), 4);
    EXPECT_FALSE(fs::exists(Path_Resolve(TSIP_PARAM_FILE)));
    EXPECT_TRUE(Snapshot() == before);
}

}  // namespace

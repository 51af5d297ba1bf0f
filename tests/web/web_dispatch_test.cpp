// The command table, its dispatch and the access rules, called in-process.
#include "web/web_dispatch.h"

#include "board/sysinfo.h"
#include "common/files.h"
#include "common/log_capture.h"
#include "core/platform.h"
#include "web/user.h"
#include "web/web_access.h"
#include "web/web_logring.h"

#include <gtest/gtest.h>

#include <cJSON.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr u32 kCard = 0x7F000001;       // 127.0.0.1, trusted
constexpr u32 kStranger = 0x7F000063;   // 127.0.0.99

struct Reply {
    u32 rc = 0;
    std::string text;
    std::unique_ptr<cJSON, void (*)(cJSON *)> json{nullptr, cJSON_Delete};
    double Code() const { return cJSON_GetObjectItem(json.get(), "code")->valuedouble; }
    const cJSON *Description() const { return cJSON_GetObjectItem(json.get(), "description"); }
};

Reply Post(const std::string &path, const std::string &body, u32 peer = kCard, const std::string &headers = "")
{
    const std::string head = "POST " + path + " HTTP/1.1\r\nHost: card\r\n" + headers;
    WebRequest_st request{head, "", body, peer};
    Reply r;
    r.rc = web_ProcessData(&r.text, &request);
    r.json.reset(cJSON_Parse(r.text.c_str()));
    return r;
}

class WebDispatch : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        const u32 trusted[] = {kCard};
        web_AccessConfigure(trusted, 1, 900);
        QXSYS_Reset();
        _web_realTimeLogHook();
        _web_realTimeLogClear();  // lines an earlier test left in the ring
    }
    void TearDown() override
    {
        Log_GetLogCtrlParams()->log_CustomClear = log_CustomClear;
        LogCapture::TearDown();
    }
};

TEST_F(WebDispatch, EachRowsOwnNameSelectsThatRow)
{
    ASSERT_EQ(web_CommandCount(), 99u);
    EXPECT_STREQ(arstWEBComm[0].pcName, "Beat.w");
    EXPECT_STREQ(arstWEBComm[96].pcName, "Upgrade.w");
    EXPECT_STREQ(arstWEBComm[97].pcName, "Login.w");
    EXPECT_STREQ(arstWEBComm[98].pcName, "Logout.w");
    for (u32 i = 0; i < web_CommandCount(); ++i) {
        const std::string name = arstWEBComm[i].pcName;
        EXPECT_EQ(web_FindCommand("POST /" + name + " HTTP/1.1\r\n"), static_cast<int>(i)) << name;
        EXPECT_EQ(web_FindCommand("POST /7/proxy/" + name + "?x=1 HTTP/1.1\r\n"), static_cast<int>(i)) << name;
    }
}

TEST_F(WebDispatch, TheRequestPathAloneNamesTheCommand)
{
    struct Case {
        const char *head;
        const char *row;  // null: none
    } cases[] = {
        {"POST /GetDebug.w HTTP/1.1\r\n", "GetDebug.w"},
        {"POST /Debug.w HTTP/1.1\r\n", "Debug.w"},
        {"POST /ResetCIParam.w HTTP/1.1\r\n", "ResetCIParam.w"},
        {"POST /GetModules.w HTTP/1.1\r\n", "GetModules"},
        // Names elsewhere in the head choose nothing.
        {"POST /GetLog.w HTTP/1.1\r\nReferer: http://card/Beat.w\r\n", "GetLog.w"},
        {"POST /GetInputTSStatus.w HTTP/1.1\r\nX-Note: ReadReg.w\r\n", "GetInputTSStatus.w"},
        {"POST /GetInputTSStatus.w?cmd=Reboot.w HTTP/1.1\r\n", "GetInputTSStatus.w"},
        {"POST /index.html HTTP/1.1\r\nReferer: http://card/Default.w\r\n", nullptr},
        {"POST /index.html?Upgrade.w HTTP/1.1\r\n", nullptr},
        {"POST /3/proxy/Beat.w HTTP/1.1\r\n", "Beat.w"},
        {"POST /3/proxy/2/proxy/Beat.w HTTP/1.1\r\n", "Beat.w"},
        {"POST /beat.w HTTP/1.1\r\n", nullptr},
        {"POST /index.html HTTP/1.1\r\n", nullptr},
        // The name must be the whole last segment, behind slot folders only.
        {"POST /XReboot.w HTTP/1.1\r\n", nullptr},
        {"POST /Reboot.w.html HTTP/1.1\r\n", nullptr},
        {"POST /web/Reboot.w HTTP/1.1\r\n", nullptr},
        {"POST /3/Reboot.w HTTP/1.1\r\n", nullptr},
        {"POST /GetModules.x HTTP/1.1\r\n", nullptr},
        {"POST Reboot.w HTTP/1.1\r\n", nullptr},
    };
    for (const Case &c : cases) {
        const int i = web_FindCommand(c.head);
        if (c.row == nullptr) {
            EXPECT_EQ(i, -1) << c.head;
        } else {
            ASSERT_GE(i, 0) << c.head;
            EXPECT_STREQ(arstWEBComm[i].pcName, c.row) << c.head;
        }
    }
    EXPECT_EQ(Post("/index.html", "{}").rc, 770u);
    EXPECT_TRUE(Post("/index.html", "{}").text.empty());
}

TEST_F(WebDispatch, NestingDepthCountsOnlyTheFirstValuesBrackets)
{
    struct Case {
        const char *body;
        u32 depth;
    } cases[] = {
        {R"({"token":"t"})", 1},
        {R"({"a":[[1],[2,[3]]]})", 4},
        {R"([[[)", 3},
        {R"({"s":"[[[[{{{{"})", 1},          // brackets in a string do not nest
        {R"({"s":"\"[[[[","x":[[)", 3},     // nor after an escaped quote
        {R"({} [[[[[[)", 1},                 // text after the first value is not parsed
        {"", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(web_BodyNestingDepth(c.body, 64), c.depth) << c.body;
    EXPECT_EQ(web_BodyNestingDepth(std::string(64, '['), 64), 64u);
    EXPECT_EQ(web_BodyNestingDepth(std::string(100000, '['), 64), 65u);  // stops one past the limit
}

TEST_F(WebDispatch, DeeplyNestedBodiesAreRefusedBeforeTheyAreParsed)
{
    testcommon::WriteText(Path_Resolve(USER_FILE), "admin:secret\n");
    Log_GetLogCtrlParams()->log_CustomOutput = testlog::CaptureOutput;
    const std::string arrays = R"({"token":"t","x":)" + std::string(10000, '[') + std::string(10000, ']') + "}";
    std::string objects = R"({"token":"t","x":)";
    for (int i = 0; i < 10000; ++i) objects += R"({"a":)";
    objects += "1" + std::string(10000, '}') + "}";
    // Exactly at the limit a body is still taken.
    const std::string atLimit = R"({"token":"t","prelasttime":0,"x":)" + std::string(63, '[') + std::string(63, ']') + "}";
    EXPECT_EQ(Post("/GetLog.w", atLimit).Code(), 0);
    for (const std::string *body : std::initializer_list<const std::string *>{&arrays, &objects}) {
        Clear();
        Reply r = Post("/Login.w", *body, kStranger);
        EXPECT_EQ(r.Code(), 774);
        EXPECT_EQ(Count("WARNING", "WEB", "Login.w: body nested deeper than 64 levels refused"), 1);
        for (u32 i = 0; i < web_CommandCount(); ++i) {
            const std::string name = arstWEBComm[i].pcName;
            r = Post("/" + name, *body);
            EXPECT_EQ(r.Code(), 774) << name;
        }
        EXPECT_EQ(Count("WARNING", "WEB", "body nested deeper than 64 levels refused"),
                  static_cast<int>(web_CommandCount()) + 1);
    }
    EXPECT_EQ(Post("/Beat.w", "").Code(), 0);
}

TEST_F(WebDispatch, BodyBufferCapacity)
{
    EXPECT_EQ(web_RevDataCapacity(0), 2048u);
    EXPECT_EQ(web_RevDataCapacity(2047), 2048u);
    EXPECT_EQ(web_RevDataCapacity(2048), 4096u);
    // A 2048-byte body reaches the handler whole, and is freed after it.
    std::string body = R"({"token":"t","prelasttime":1,"pad":")";
    body += std::string(2048 - body.size() - 2, 'p') + "\"}";
    ASSERT_EQ(body.size(), 2048u);
    const Reply r = Post("/GetLog.w", body);
    EXPECT_EQ(r.Code(), 0);
    EXPECT_EQ(g_ps8RevData, nullptr);
}

TEST_F(WebDispatch, TokenAndBodyRules)
{
    struct Case {
        const char *label;
        const char *body;
        double code;
        const char *description;  // null: JSON null
    } cases[] = {
        {"empty body", "", 774, "Web sent wrong parameters!"},
        {"not JSON", "token=x", 774, "Web sent wrong parameters!"},
        {"number token", R"({"token":5})", 774, "Web sent wrong parameters!"},
        {"no token", R"({"prelasttime":1})", 774, "Web sent wrong parameters!"},
        {"empty token", R"({"token":""})", 0, nullptr},
        {"key case ignored", R"({"Token":"x"})", 0, nullptr},
        {"trailing text ignored", R"({"token":"x"} garbage)", 0, nullptr},
    };
    for (const Case &c : cases) {
        const Reply r = Post("/ClearLogs.w", c.body);
        ASSERT_EQ(r.rc, 0u) << c.label;
        ASSERT_NE(r.json, nullptr) << c.label;
        EXPECT_EQ(r.Code(), c.code) << c.label;
        if (c.description == nullptr) EXPECT_TRUE(cJSON_IsNull(r.Description())) << c.label;
        else EXPECT_STREQ(r.Description()->valuestring, c.description) << c.label;
    }
    Post("/ClearLogs.w", R"({"token":"x","chassistype":385})");
    EXPECT_EQ(QXSYS_GetTqvType(), 129) << "the low 8 bits";
    Post("/ClearLogs.w", R"({"token":"x","chassistype":257})");
    EXPECT_EQ(QXSYS_GetTqvType(), 1);
    // A code the error table has no text for.
    std::string out;
    ASSERT_EQ(web_processErr(&out, 781, "SetEEPROMInfo.w"), 0u);
    std::unique_ptr<cJSON, void (*)(cJSON *)> err(cJSON_Parse(out.c_str()), cJSON_Delete);
    EXPECT_EQ(cJSON_GetObjectItem(err.get(), "code")->valuedouble, 781);
    EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(err.get(), "description")));
    EXPECT_EQ(web_processErr(nullptr, 781, "x"), 775u);
}

// Every command that reads a JSON body answers 774 for one that is no JSON,
// before it reads or changes anything; the same for a JSON body that is no
// object or holds no token, where the row has no field list to judge it first.
TEST_F(WebDispatch, EveryJsonCommandRefusesABodyThatIsNoJsonOrHoldsNoToken)
{
    // The commands without the token check; the first four never read the body.
    const std::set<std::string> bodyUnread = {"Beat.w", "GetEEPROMInfo.w", "GetModules", "Upgrade.w"};
    const std::set<std::string> noToken = {"SetEEPROMInfo.w", "SetSerialNum.w", "GetMMIList.w", "SetCamInfo.w",
                                           "GetBissList.w", "ImportSiTable.w", "Login.w"};
    int judged = 0;
    for (u32 i = 0; i < web_CommandCount(); ++i) {
        const WEBComm_st &row = arstWEBComm[i];
        const std::string name = row.pcName;
        if (row.bUpload || bodyUnread.contains(name)) continue;
        std::vector<std::string> bodies = {"token=x", "{\"token\":"};
        if (row.pstFields == nullptr && !noToken.contains(name)) bodies.insert(bodies.end(), {"[1]", "{\"token\":5}"});
        ++judged;
        for (const std::string &body : bodies) {
            const Reply r = Post("/" + name, body);
            ASSERT_NE(r.json, nullptr) << name << " " << body;
            EXPECT_EQ(r.Code(), 774) << name << " " << body;
        }
    }
    EXPECT_EQ(judged, 94) << "99 rows less the two uploads and three that read no body";
}

TEST_F(WebDispatch, NumbersAreTakenAsTheirIntegerPartOrRefused)
{
    std::unique_ptr<cJSON, void (*)(cJSON *)> o(
        cJSON_Parse(R"({"a":3.9,"b":-2.5,"c":1e300,"d":"7","e":4294967296})"), cJSON_Delete);
    s64 v = 0;
    EXPECT_TRUE(web_GetInteger(o.get(), "A", &v));
    EXPECT_EQ(v, 3);
    EXPECT_TRUE(web_GetInteger(o.get(), "b", &v));
    EXPECT_EQ(v, -2);
    EXPECT_FALSE(web_GetInteger(o.get(), "c", &v));
    EXPECT_FALSE(web_GetInteger(o.get(), "d", &v));
    EXPECT_FALSE(web_GetInteger(o.get(), "missing", &v));
    EXPECT_TRUE(web_GetInteger(o.get(), "e", &v));
    EXPECT_EQ(v, 4294967296);
}

TEST_F(WebDispatch, StrangersLogInAndShowTheirToken)
{
    testcommon::WriteText(Path_Resolve(USER_FILE), "admin:secret\n");
    // Not logged in: refused before the command runs, the ring stays.
    log_printf("INFO", "WEB", "kept\n");
    Reply r = Post("/GetLog.w", R"({"token":"x","prelasttime":0})", kStranger);
    EXPECT_EQ(r.Code(), 1027);
    EXPECT_STREQ(r.Description()->valuestring, "Please Login");
    EXPECT_EQ(Post("/Upgrade.w", "", kStranger).Code(), 1027);
    EXPECT_EQ(Post("/GetModules", "", kStranger).Code(), 1027);
    // Unknown name and wrong password answer alike.
    EXPECT_EQ(Post("/Login.w", R"({"username":"admin","password":"wrong"})", kStranger).Code(), 1031);
    EXPECT_EQ(Post("/Login.w", R"({"username":"nobody","password":"secret"})", kStranger).Code(), 1031);
    r = Post("/Login.w", R"({"username":"admin","password":"secret"})", kStranger);
    ASSERT_EQ(r.Code(), 0);
    const std::string token = cJSON_GetObjectItem(cJSON_GetObjectItem(r.json.get(), "data"), "token")->valuestring;
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(Count("ERROR", "USER", "secret"), 0);
    r = Post("/GetLog.w", R"({"token":")" + token + R"(","prelasttime":0})", kStranger);
    ASSERT_EQ(r.Code(), 0);
    const cJSON *content = cJSON_GetObjectItem(cJSON_GetObjectItem(r.json.get(), "data"), "log_content");
    ASSERT_GE(cJSON_GetArraySize(content), 1);
    EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetArrayItem(content, 0), "log")->valuestring, "kept");
    // A token of another length or a changed digit is no token.
    std::string forged = token;
    forged[0] = forged[0] == 'a' ? 'b' : 'a';
    EXPECT_EQ(Post("/ClearLogs.w", R"({"token":")" + forged + R"("})", kStranger).Code(), 1027);
    EXPECT_EQ(Post("/ClearLogs.w", R"({"token":")" + token + R"(0"})", kStranger).Code(), 1027);
    EXPECT_EQ(Post("/Logout.w", R"({"token":")" + token + R"("})", kStranger).Code(), 0);
    EXPECT_EQ(Post("/ClearLogs.w", R"({"token":")" + token + R"("})", kStranger).Code(), 1027);
    // The card itself needs no login (the command then wants its address);
    // the heartbeat is open to anybody.
    EXPECT_EQ(Post("/ReadReg.w", R"({"token":"x"})").Code(), 774);
    EXPECT_EQ(Post("/Beat.w", "", kStranger).Code(), 0);
}

// Each address of the trusted list is trusted, wherever it stands in it.
TEST(WebAccess, EveryListedPeerIsTrustedWhereverItStands)
{
    const u32 trusted[] = {0x7F000001, 0x7F000002, 0x0A000001, 0x7F000010, 0xC0A80101, 0x7F000020, 0x7F000030,
                           0x7F000040};
    web_AccessConfigure(trusted, static_cast<u32>(std::size(trusted)), 900);
    for (u32 a : trusted) EXPECT_TRUE(web_IsTrustedPeer(a)) << std::hex << a;
    for (u32 a : {0x7F000003u, 0x0A000002u, 0x7F000041u, 0xC0A80102u, 0u}) EXPECT_FALSE(web_IsTrustedPeer(a)) << std::hex << a;
    web_AccessConfigure(trusted + 1, 2, 900);
    EXPECT_FALSE(web_IsTrustedPeer(trusted[0])) << "a list set again replaces the one before";
    EXPECT_TRUE(web_IsTrustedPeer(trusted[2]));
    web_AccessConfigure(nullptr, 0, 900);
    EXPECT_FALSE(web_IsTrustedPeer(trusted[1]));
}

}  // namespace

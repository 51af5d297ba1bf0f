// The web log ring as the log module's custom output.
#include "web/web_logring.h"

#include "common/log_capture.h"
#include "web/json_text.h"
#include "core/log.h"
#include "web/web_dispatch.h"
#include "web/web_log.h"

#include <gtest/gtest.h>

#include <cJSON.h>

#include <array>
#include <memory>
#include <string>

namespace {

using webtest::Reprinted;

class WebLogRing : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        _web_realTimeLogHook();
        _web_realTimeLogClear();
    }
    void TearDown() override
    {
        Log_GetLogCtrlParams()->log_CustomClear = log_CustomClear;
        LogCapture::TearDown();
    }
    u32 Read() { return Web_RealTimeLogRead(lines_->data()); }
    std::unique_ptr<std::array<WebLogEntry_st, WEB_LOG_RING_LINES>> lines_ =
        std::make_unique<std::array<WebLogEntry_st, WEB_LOG_RING_LINES>>();
};

TEST_F(WebLogRing, KeepsTheLast200LinesOldestFirstAndEmptiesOnRead)
{
    for (int i = 1; i <= 201; ++i) log_printf("WARNING", "WEB", "line %d\n", i);
    ASSERT_EQ(Read(), 200u);
    EXPECT_STREQ((*lines_)[0].acText, "line 2");
    EXPECT_STREQ((*lines_)[199].acText, "line 201");
    EXPECT_EQ((*lines_)[0].s32Level, 2);
    EXPECT_GT((*lines_)[0].s64Time, 1600000000);
    // The second read holds only what came in between.
    log_printf("ERROR", "SYS", "between\n");
    ASSERT_EQ(Read(), 1u);
    EXPECT_STREQ((*lines_)[0].acText, "between");
    EXPECT_EQ((*lines_)[0].s32Level, 3);
    EXPECT_EQ(Read(), 0u);
}

TEST_F(WebLogRing, CutsLongTextsAndTakesLevelsByName)
{
    const std::string text(300, 'x');
    _web_realTimeLogWrite("DEBUG", "WEB", text.c_str());
    _web_realTimeLogWrite("NOTICE", "WEB", "other level");
    ASSERT_EQ(Read(), 2u);
    EXPECT_EQ(std::string((*lines_)[0].acText), std::string(255, 'x'));
    EXPECT_EQ((*lines_)[0].s32Level, 0);
    EXPECT_EQ((*lines_)[1].s32Level, 1);
    EXPECT_EQ(Web_RealTimeLogRead(nullptr), 0u);
}

TEST_F(WebLogRing, ClearingAllLogsEmptiesTheRing)
{
    log_printf("INFO", "WEB", "one\n");
    Log_GetLogCtrlParams()->log_CustomClear();
    EXPECT_EQ(Read(), 0u);
    // Wrapped many times over, the order still holds.
    for (int i = 0; i < 650; ++i) log_printf("INFO", "WEB", "n%d\n", i);
    ASSERT_EQ(Read(), 200u);
    EXPECT_STREQ((*lines_)[0].acText, "n450");
    EXPECT_STREQ((*lines_)[199].acText, "n649");
}

}  // namespace

namespace {

// The command reads its body where the dispatcher put it.
u32 GetLog(std::string *response)
{
    std::string body = R"({"token":"x","prelasttime":0})";
    g_ps8RevData = body.data();
    const u32 rc = web_GetLogCmd(response);
    g_ps8RevData = nullptr;
    return rc;
}


TEST_F(WebLogRing, TheLogReplyCarriesEveryLineAndCharacterAsWritten)
{
    const std::string odd = std::string("quote \" back \\ tab \t bell \x01 end ") + "\xC3\xA9";
    _web_realTimeLogWrite("ERROR", "WEB", odd.c_str());
    for (int i = 0; i < 250; ++i) _web_realTimeLogWrite("INFO", "WEB", ("line " + std::to_string(i)).c_str());
    std::string response;
    ASSERT_EQ(GetLog(&response), 0u);
    std::unique_ptr<cJSON, void (*)(cJSON *)> reply(cJSON_Parse(response.c_str()), cJSON_Delete);
    ASSERT_NE(reply, nullptr) << response.substr(0, 400);
    EXPECT_EQ(response, Reprinted(response)) << "indented as every other reply";
    const cJSON *content = cJSON_GetObjectItem(cJSON_GetObjectItem(reply.get(), "data"), "log_content");
    ASSERT_EQ(cJSON_GetArraySize(content), 200);
    const cJSON *last = cJSON_GetArrayItem(content, 199);
    EXPECT_STREQ(cJSON_GetObjectItem(last, "log")->valuestring, "line 249");
    EXPECT_EQ(cJSON_GetObjectItem(last, "level")->valuedouble, 1);
    EXPECT_GT(cJSON_GetObjectItem(last, "time")->valuedouble, 1600000000);

    _web_realTimeLogWrite("ERROR", "WEB", odd.c_str());
    ASSERT_EQ(GetLog(&response), 0u);
    reply.reset(cJSON_Parse(response.c_str()));
    ASSERT_NE(reply, nullptr) << response.substr(0, 400);
    EXPECT_EQ(response, Reprinted(response));
    content = cJSON_GetObjectItem(cJSON_GetObjectItem(reply.get(), "data"), "log_content");
    ASSERT_EQ(cJSON_GetArraySize(content), 1);
    EXPECT_EQ(std::string(cJSON_GetObjectItem(cJSON_GetArrayItem(content, 0), "log")->valuestring), odd);
    EXPECT_EQ(cJSON_GetObjectItem(cJSON_GetArrayItem(content, 0), "level")->valuedouble, 3);
    // An empty ring gives an empty list.
    ASSERT_EQ(GetLog(&response), 0u);
    reply.reset(cJSON_Parse(response.c_str()));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(response, Reprinted(response));
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(cJSON_GetObjectItem(reply.get(), "data"), "log_content")), 0);
}

}  // namespace

// The web log ring as the log module's custom output.
#include "web/web_logring.h"

#include "common/log_capture.h"
#include "core/log.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace {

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

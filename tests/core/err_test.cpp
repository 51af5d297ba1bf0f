#include "core/err.h"

#include "common/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

class ErrTest : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        g_enLanguage.store(1);
    }
    void TearDown() override
    {
        g_enLanguage.store(1);
        LogCapture::TearDown();
    }
};

size_t RowCount()
{
    size_t n = 0;
    while (g_stErrArray[n].u32ErrCode != ERR_CODE_END) ++n;
    return n;
}

// Well-formed UTF-8 with at least one character outside ASCII.
bool IsChineseUtf8(const char *s)
{
    bool wide = false;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p;) {
        int extra = *p < 0x80 ? 0 : (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2
                                   : (*p & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0) return false;
        wide = wide || extra > 0;
        ++p;
        for (int i = 0; i < extra; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) return false;
        }
    }
    return wide;
}

TEST_F(ErrTest, TableHasEveryRowOnceInOrderWithBothTexts)
{
    // The table's own row order; lookups scan from the first row.
    const u32 order[] = {
        0x000, 0x001, 0x002, 0x003, 0x004, 0x005, 0x006, 0x007, 0x008, 0x009, 0x00A, 0x00B,
        0x00C, 0x00D, 0x00E, 0x00F, 0x010, 0x011, 0x012, 0x202, 0x203, 0x204, 0x205, 0x306,
        0x307, 0x30B, 0x30C, 0x303, 0x304, 0x305, 0x308, 0x309, 0x30A, 0x33D, 0x33E, 0x402,
        0x403, 0x404, 0x405, 0x406, 0x407, 0x502, 0x503, 0x504, 0x505, 0x506, 0x507, 0x508,
        0x602, 0x603, 0x604, 0x605, 0x800, 0x881, 0x882, 0x802, 0x803, 0x804, 0x805, 0x806,
        0x807, 0x808, 0x809, 0x80A, 0x80E, 0x80B, 0x80D, 0x80F, 0x810, 0x812, 0x813, 0x814,
        0x902, 0x903, 0x904, 0x905, 0x906, 0xA07, 0xA08};
    ASSERT_EQ(RowCount(), std::size(order));
    std::set<u32> seen;
    for (size_t i = 0; i < std::size(order); ++i) {
        const ErrCodeText_st &row = g_stErrArray[i];
        SCOPED_TRACE(row.u32ErrCode);
        EXPECT_EQ(row.u32ErrCode, order[i]);
        EXPECT_TRUE(seen.insert(row.u32ErrCode).second);
        EXPECT_GT(strnlen(row.enText, ERR_TEXT_LEN), 0u);
        EXPECT_LT(strnlen(row.cnText, ERR_TEXT_LEN), size_t{ERR_TEXT_LEN});
        EXPECT_TRUE(IsChineseUtf8(row.cnText)) << row.cnText;
    }
    const ErrCodeText_st &end = g_stErrArray[std::size(order)];
    EXPECT_EQ(end.enText[0], '\0');
    EXPECT_EQ(end.cnText[0], '\0');
}

TEST_F(ErrTest, EnglishTextsOfTheTable)
{
    struct Case {
        u32 code;
        const char *text;
    };
    const Case cases[] = {
        {ERR_SUCCESS, "Success!"},
        {0x010, "Hardware version  does not match"},  // two blanks, as shipped
        {ERR_THREAD_CREATE, "Thread creation failed"},
        {0x604, "IP communication connect time out!"},
        {ERR_TSP_PID_MUX, "PID Mux fail!"},
        {0x809, "CRC error"},
        {0x902, "Parameter input error"},
        {0xA07, "Subboard upgade time out"},
        {0xA08, "You can only upgrade to software later than "},
    };
    for (const Case &c : cases) {
        const char *text = err_GetErrCodeString(c.code);
        ASSERT_NE(text, nullptr) << c.code;
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(ErrTest, CodesWithoutRowGiveNoText)
{
    for (u32 code : {u32{ERR_THREAD_START}, 0x013u, 0x801u, 0x10000u, 0x20803u, ERR_CODE_END}) {
        EXPECT_EQ(err_GetErrCodeString(code), nullptr) << code;
    }
}

TEST_F(ErrTest, LanguageSelection)
{
    EXPECT_EQ(g_enLanguage.load(), 1u);
    EXPECT_EQ(err_SetLanguage(0), 0);
    const char *cn = err_GetErrCodeString(ERR_TSP_PID_MUX);
    ASSERT_NE(cn, nullptr);
    EXPECT_NE(std::string(cn).find("PID"), std::string::npos);
    EXPECT_STRNE(cn, "PID Mux fail!");
    // The Chinese texts say more: power the card off and on; the output card cannot mux PIDs.
    EXPECT_NE(std::string(err_GetErrCodeString(0x33D)).find("断电"), std::string::npos);
    EXPECT_NE(std::string(cn).find("不支持"), std::string::npos);

    EXPECT_EQ(err_SetLanguage(6), -1);
    EXPECT_EQ(g_enLanguage.load(), 0u);  // refused, the selection stays
    EXPECT_STREQ(err_GetErrCodeString(ERR_SUCCESS), "成功！");

    for (u32 lang = 1; lang <= ERR_LANG_MAX; ++lang) {
        EXPECT_EQ(err_SetLanguage(lang), 0);
        EXPECT_STREQ(err_GetErrCodeString(ERR_TSP_PID_MUX), "PID Mux fail!");
    }
}

TEST_F(ErrTest, UnsupportedLanguageLogsAndGivesNoText)
{
    g_enLanguage.store(9);
    EXPECT_EQ(err_GetErrCodeString(ERR_SUCCESS), nullptr);
    EXPECT_EQ(Count("ERROR", "SYS", "Can't support this lanuage [9]"), 1);
}

}  // namespace

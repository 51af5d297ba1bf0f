// PID class and stream type texts.
#include "gather/pidtype.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Pid(u32 cls, u32 st)
{
    char text[WEB_TYPE_TEXT_LEN];
    std::memset(text, 'x', sizeof text);
    web_GetPIDTypeDesc(cls, st, text);
    return text;
}

TEST(WebPidType, ClassTexts)
{
    const struct {
        u32 cls, st;
        const char *text;
    } cases[] = {
        {0, 0, "Video"}, {1, 0, "Audio"}, {0, 36, "Video(H265)"}, {1, 6, "Audio(AC3/EAC3/DRA)"},
        {0, 0x100 + 27, "Video(H264)"},  // low 8 bits of the stream type
        {2, 27, "PCR"}, {3, 0, "EMM"}, {4, 0, "PSECM"}, {5, 0, "ESECM"}, {6, 0, "Other"}, {7, 0, "PAT"},
        {8, 0, "PMT"}, {9, 0, "SDT/BAT"}, {10, 0, "CAT"}, {11, 0, "SDT/BAT"}, {12, 0, "NIT"}, {13, 0, "TOT/TDT"},
        {14, 0, "TOT/TDT"}, {15, 0, "EIT"}, {16, 0, "MGT"}, {17, 2, "PrivateData"}, {18, 0, "AIT"},
        {19, 27, "Teletext"}, {20, 0, "Subtitle"}, {21, 0, "Unknown"}, {255, 1, "Unknown"},
        {0x100, 0, "Video"},  // low 8 bits of the class
    };
    for (const auto &c : cases) EXPECT_EQ(Pid(c.cls, c.st), c.text) << c.cls << "/" << c.st;
}

TEST(WebPidType, StreamTypeTexts)
{
    const struct {
        u32 st;
        const char *text;
    } cases[] = {{1, "Video(MPEG2)"}, {2, "Video(MPEG2)"}, {3, "Audio"}, {4, "Audio"}, {5, "Private Data"},
                 {6, "Audio(AC3/EAC3/DRA)"}, {129, "Audio(AC3/EAC3/DRA)"}, {15, "Audio(MPEG2_AAC)"},
                 {16, "Video(MPEG4)"}, {17, "Audio(MPEG4_AAC)"}, {27, "Video(H264)"}, {36, "Video(H265)"},
                 {66, "Video(AVS)"}, {128, "Video(Digicipher2)"}, {0, "User Private"}, {130, "User Private"}};
    for (const auto &c : cases) {
        char text[WEB_TYPE_TEXT_LEN] = {};
        web_GetStreamTypeDesc(c.st, text);
        EXPECT_STREQ(text, c.text) << c.st;
    }
}

TEST(WebPidType, CombinedTextsAndNoBuffer)
{
    char text[WEB_TYPE_TEXT_LEN] = {};
    web_GetStreamTypeAndDesc(1, 3, text);
    EXPECT_STREQ(text, "StreamType:3-Audio");
    web_GetStreamTypeAndDesc(0, 27, text);
    EXPECT_STREQ(text, "StreamType:27-Video(H264)");
    web_GetStreamTypeAndDesc(0, 0, text);
    EXPECT_STREQ(text, "StreamType:0-User Private");
    web_GetStreamTypeAndDesc(2, 27, text);
    EXPECT_STREQ(text, "PCR");
    web_GetStreamTypeAndDesc(19, 6, text);
    EXPECT_STREQ(text, "Teletext");
    EXPECT_EQ(web_GetStreamTypeDesc(77, nullptr), 77u);
    EXPECT_EQ(web_GetPIDTypeDesc(19, 6, nullptr), 19u);
    EXPECT_EQ(web_GetStreamTypeAndDesc(5, 6, nullptr), 5u);
}

}  // namespace

// PID class and stream type texts of the web views.
#include "gather/pidtype.h"

#include <cstdio>
#include <iterator>

namespace {

constexpr const char *kClassText[] = {
    "Video", "Audio", "PCR", "EMM", "PSECM", "ESECM", "Other", "PAT", "PMT", "SDT/BAT", "CAT",
    "SDT/BAT", "NIT", "TOT/TDT", "TOT/TDT", "EIT", "MGT", "PrivateData", "AIT", "Teletext", "Subtitle",
};

const char *StreamTypeText(u8 streamType)
{
    switch (streamType) {
    case 1: case 2: return "Video(MPEG2)";
    case 3: case 4: return "Audio";
    case 5: return "Private Data";
    case 6: case 129: return "Audio(AC3/EAC3/DRA)";
    case 15: return "Audio(MPEG2_AAC)";
    case 16: return "Video(MPEG4)";
    case 17: return "Audio(MPEG4_AAC)";
    case 27: return "Video(H264)";
    case 36: return "Video(H265)";
    case 66: return "Video(AVS)";
    case 128: return "Video(Digicipher2)";
    default: return "User Private";
    }
}

void Put(char *text, const char *value) { std::snprintf(text, WEB_TYPE_TEXT_LEN, "%s", value); }

bool IsElementary(u8 pidClass) { return pidClass == WEB_PID_VIDEO || pidClass == WEB_PID_AUDIO; }

}  // namespace

u32 web_GetStreamTypeDesc(u32 streamType, char *text)
{
    if (text == nullptr) return streamType;
    Put(text, StreamTypeText(static_cast<u8>(streamType)));
    return 0;
}

u32 web_GetPIDTypeDesc(u32 pidClass, u32 streamType, char *text)
{
    if (text == nullptr) return pidClass;
    const u8 c = static_cast<u8>(pidClass);
    const u8 s = static_cast<u8>(streamType);
    if (IsElementary(c) && s != 0) return web_GetStreamTypeDesc(s, text);
    Put(text, c < std::size(kClassText) ? kClassText[c] : "Unknown");
    return 0;
}

u32 web_GetStreamTypeAndDesc(u32 pidClass, u32 streamType, char *text)
{
    if (text == nullptr) return pidClass;
    const u8 c = static_cast<u8>(pidClass);
    if (!IsElementary(c)) return web_GetPIDTypeDesc(pidClass, streamType, text);
    const u8 s = static_cast<u8>(streamType);
    std::snprintf(text, WEB_TYPE_TEXT_LEN, "StreamType:%d-%s", static_cast<int>(s), StreamTypeText(s));
    return 0;
}

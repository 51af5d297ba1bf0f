// Every stream_type through the class table, with no descriptors and with a
// loop that names AC-3, teletext and AIT: the eight video and eight audio
// types, 0x05 and 0x06 by their checks, every other value data.
#include "tsmodel/classify.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(ClassifyTable, EveryStreamType)
{
    const std::set<u32> video = {0x01, 0x02, 0x10, 0x1B, 0x1E, 0x24, 0x42, 0x80};
    const std::set<u32> audio = {0x03, 0x04, 0x0F, 0x11, 0x81, 0x83, 0x84, 0xA1};
    const u8 ac3[] = {0x6A, 1, 0};
    const u8 teletext[] = {0x56, 1, 0};
    const u8 ait[] = {0x6F, 1, 0};
    for (u32 t = 0; t <= 0xFF; ++t) {
        SCOPED_TRACE(t);
        const u8 type = static_cast<u8>(t);
        u8 bare = ES_TYPE_DATA;
        if (video.count(t) != 0) bare = ES_TYPE_VIDEO;
        if (audio.count(t) != 0) bare = ES_TYPE_AUDIO;
        EXPECT_EQ(TSP_GetPIDType(type, nullptr, 0), bare);
        // The descriptor checks count for 0x05 and 0x06 only.
        EXPECT_EQ(TSP_GetPIDType(type, ac3, sizeof ac3), t == 0x06 ? static_cast<u8>(ES_TYPE_AUDIO) : bare);
        EXPECT_EQ(TSP_GetPIDType(type, teletext, sizeof teletext), t == 0x06 ? static_cast<u8>(ES_TYPE_TELETEXT) : bare);
        EXPECT_EQ(TSP_GetPIDType(type, ait, sizeof ait), t == 0x05 ? static_cast<u8>(ES_TYPE_AIT) : bare);
    }
}

}  // namespace

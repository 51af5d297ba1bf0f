// Stream classes from stream_type and descriptor loops, and the PID bit-rate
// stream selector.
#include "tsm_fixture.h"

#include "sim/sim_fpga_test_api.h"
#include "core/timer.h"
#include "tsmodel/classify.h"

#include <cstring>
#include <string>
#include <vector>

using tsmtest::StoreTest;

namespace {

using Bytes = std::vector<u8>;

// A registration descriptor: tag 0x05, length 4, then the first four characters of id. Reg("DRA1")
// gives 05 04 and the bytes of D, R, A and 1; the string's terminator is left out.
Bytes Reg(const char *id) { return {0x05, 4, u8(id[0]), u8(id[1]), u8(id[2]), u8(id[3])}; }
// A descriptor with a filler payload, 2 + len bytes in all: Tag(0x59) gives 59 02 11 11. The
// filler is not zero, so it cannot be taken for empty descriptors.
Bytes Tag(u8 tag, u8 len = 2)
{
    Bytes b{tag, len};
    b.resize(2 + len, 0x11);
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One row of the table. An empty loop reaches the classifier as a null pointer with length 0.
struct Case {
    const char *name;
    u8 streamType;
    Bytes loop;
    u8 expect;
};

} // namespace

TEST(Classify, StreamTypeAndDescriptorTable)
{
    // Eight zero bytes read as four descriptors of tag 0 and length 0; the row with six zero bytes
    // holds three.
    const Bytes empty4 = {0, 0, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"EAC3 registration and subtitle", 0x06, Cat({Reg("EAC3"), Tag(0x59)}), ES_TYPE_AUDIO},
        {"AC-3 registration", 0x06, Reg("AC-3"), ES_TYPE_AUDIO},
        {"AC-3 tag before teletext", 0x06, Cat({Tag(0x56), Tag(0x6A)}), ES_TYPE_AUDIO},
        {"enhanced AC-3 tag", 0x06, Tag(0x7A), ES_TYPE_AUDIO},
        {"DRA tag", 0x06, Tag(0xA0), ES_TYPE_AUDIO},
        {"DRA registration", 0x06, Reg("DRA1"), ES_TYPE_AUDIO},
        {"registration of length 3", 0x06, Bytes{0x05, 3, 'A', 'C', '-', 0x56, 0}, ES_TYPE_TELETEXT},
        {"four empty descriptors end the walk", 0x06, Cat({empty4, Tag(0x56)}), ES_TYPE_DATA},
        {"three empty descriptors do not", 0x06, Cat({Bytes{0, 0, 0, 0, 0, 0}, Tag(0x56)}), ES_TYPE_TELETEXT},
        {"teletext only", 0x06, Tag(0x56), ES_TYPE_TELETEXT},
        {"subtitle only", 0x06, Tag(0x59), ES_TYPE_SUBTITLE},
        {"private data without descriptors", 0x06, {}, ES_TYPE_DATA},
        {"unknown descriptor", 0x06, Tag(0x52), ES_TYPE_DATA},
        {"truncated registration", 0x06, Bytes{0x05, 8, 'E', 'A'}, ES_TYPE_DATA},
        {"AIT", 0x05, Tag(0x6F), ES_TYPE_AIT},
        {"sections without descriptors", 0x05, {}, ES_TYPE_DATA},
        {"H.264 with teletext", 0x1B, Tag(0x56), ES_TYPE_VIDEO},
        {"HEVC", 0x24, {}, ES_TYPE_VIDEO},
        {"MPEG audio", 0x03, {}, ES_TYPE_AUDIO},
        {"AAC", 0x0F, {}, ES_TYPE_AUDIO},
        {"unknown 0x87", 0x87, Tag(0x7A), ES_TYPE_DATA},
    };
    for (const Case &c : cases) {
        // Exact-size heap copies, so that a read past the loop is caught.
        std::unique_ptr<u8[]> loop(c.loop.empty() ? nullptr : new u8[c.loop.size()]);
        // A row without descriptors keeps the null pointer, so there is no buffer to copy into.
        if (loop) std::memcpy(loop.get(), c.loop.data(), c.loop.size());
        EXPECT_EQ(TSP_GetPIDType(c.streamType, loop.get(), static_cast<u16>(c.loop.size())), c.expect) << c.name;
    }
}

TEST_F(StoreTest, CheckTagLogsBadInputAndRecordsUseAtMost188Bytes)
{
    // A null loop and a loop of length 0 each return 0 and log one line, which makes the count of
    // 2 below.
    EXPECT_EQ(TSP_CheckDescriptorTag(nullptr, 4, 0x56), 0);
    const u8 one[2] = {0x56, 0};
    EXPECT_EQ(TSP_CheckDescriptorTag(one, 0, 0x56), 0);
    EXPECT_EQ(Count("ERROR", "TSP", "Input Error:pDesc"), 2);

    // A loop of 186 bytes of one descriptor, then teletext just past the field.
    InputPID_st &pid = P().pInputPID[3];
    pid.u8StreamType = 0x06;
    pid.aru8ESInfo[0] = 0x52;
    // This descriptor takes 2 + 184 = 186 bytes, so the next one starts at 186 and its two header
    // bytes end the 188-byte field.
    pid.aru8ESInfo[1] = 184;
    pid.aru8ESInfo[186] = 0x59;  // subtitle at 186: inside the field
    pid.aru8ESInfo[187] = 0;
    // The stored length exceeds the field. The class must come out as it does for a walk limited
    // to 188 bytes, which the second check below compares directly.
    pid.u16ESInfoLength = 300;
    EXPECT_EQ(TSP_GetInputPIDType(3, S()), ES_TYPE_SUBTITLE);
    EXPECT_EQ(TSP_GetInputPIDType(3, S()), TSP_GetPIDType(0x06, pid.aru8ESInfo, 188));

    OutputPID_st &out = P().pOutputPID[5];
    out.u8StreamType = 0x06;
    std::memcpy(out.aru8ESInfo, pid.aru8ESInfo, 188);
    out.u16ESInfoLength = 300;
    EXPECT_EQ(TSP_GetOutputPIDType(5, S()), ES_TYPE_SUBTITLE);
    // Only the loop's own length is read: a subtitle descriptor behind a
    // loop of length 0 is not looked at.
    out.u16ESInfoLength = 0;
    EXPECT_EQ(TSP_GetOutputPIDType(5, S()), TSP_GetPIDType(0x06, out.aru8ESInfo, 0));
    EXPECT_NE(TSP_GetOutputPIDType(5, S()), ES_TYPE_SUBTITLE);
    Clear();
    EXPECT_EQ(TSP_GetOutputPIDType(1000, S()), ES_TYPE_DATA);  // the slot count itself
    EXPECT_EQ(TSP_GetInputPIDType(600, S()), ES_TYPE_DATA);
    // One line for each of the two refused indexes; both are classed as data.
    EXPECT_EQ(Count("ERROR", "TSP", "Input Error:pstParamTS"), 2);
}

// Kept at namespace scope so that the recorder lambda needs no capture. The test empties it before
// each call it measures.
std::vector<u64> g_sleeps;
// The destructor takes the recorder out again, so it does not outlive the test even when an ASSERT
// returns early.
struct RecordSleeps {
    RecordSleeps() { Timer_SetSleepRecorder([](u64 usec) { g_sleeps.push_back(usec); }); }
    ~RecordSleeps() { Timer_SetSleepRecorder(nullptr); }
};

TEST_F(StoreTest, PIDBitRateSelectorWritesOnlyOnAChange)
{
    Card(0);  // DVB-C: stream identifier = channel + 252
    g_sleeps.clear();
    const RecordSleeps record;
    // Only journal entries after this mark are compared, which keeps the setup's own register
    // traffic out of the count.
    u64 mark = SimFpga_JournalMark();
    TSP_SetStreamIDBeforeGetPIDBitrate(1);
    auto writes = SimFpga_WritesSince(mark);
    // Must stop the test on a wrong count, since the next check indexes the first write.
    ASSERT_EQ(writes.size(), 1u);
    // Channel 1 gives stream identifier 1 + 252 = 253, written to register 577.
    EXPECT_EQ(writes[0], (SimFpgaWrite_st{577, 253}));
    // The counter gets 2 s to measure the new stream.
    EXPECT_EQ(g_sleeps, std::vector<u64>{2000000});

    // Already selected: one read of 577, no write, no wait.
    g_sleeps.clear();
    // A fresh mark leaves out the first call's write, so an empty list here means that the second
    // call wrote nothing.
    mark = SimFpga_JournalMark();
    TSP_SetStreamIDBeforeGetPIDBitrate(1);
    EXPECT_TRUE(SimFpga_WritesSince(mark).empty());
    EXPECT_EQ(SimFpga_ReadsSince(mark), std::vector<u32>{577});
    EXPECT_TRUE(g_sleeps.empty());
}

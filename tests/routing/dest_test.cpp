#include "board/streamid.h"
#include "routing/dest.h"

#include "board/resource.h"
#include "board/status.h"
#include "tsmodel/tsm_fixture.h"

#include <cstring>
#include <functional>

namespace {

using Mask = u32[TSP_DEST_MASK_WORDS];

class DestTest : public tsmtest::StoreTest {
protected:
    void SetUp() override
    {
        tsmtest::StoreTest::SetUp();
        Card(0);
        Resource_Reset();
        IsCIEITEnableFlag = 1;
    }
    void TearDown() override
    {
        IsCIEITEnableFlag = 1;
        Resource_Reset();
        tsmtest::StoreTest::TearDown();
    }
    static void OutputCard(u8 slot, const char *name)
    {
        Resource_st *r = Resource_GetHandle(slot);
        ASSERT_NE(r, nullptr);
        r->u8BoardClass = 3;
        std::memset(r->u8BoardDescriptor, 0, sizeof(r->u8BoardDescriptor));
        std::memcpy(r->u8BoardDescriptor, name, std::strlen(name));
    }
    u8 slots_[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    Mask dest_[4] = {};
    Mask bypass_[4] = {};
};

TEST_F(DestTest, LookupsTreatEveryMarkAboveSixteenAsFree)
{
    u8 slots[4] = {17, 3, 255, 0xFF};
    u8 at = 9;
    EXPECT_EQ(TSP_GetUnusedDestIndex(slots, &at), 0u);
    EXPECT_EQ(at, 0);
    slots[0] = 5;
    EXPECT_EQ(TSP_GetUnusedDestIndex(slots, &at), 0u);
    EXPECT_EQ(at, 2);
    EXPECT_EQ(TSP_GetDestIndex(3, slots, &at), 0u);
    EXPECT_EQ(at, 1);
    EXPECT_EQ(TSP_GetDestIndex(7, slots, &at), 2055u);
    EXPECT_EQ(at, 4);
    EXPECT_EQ(TSP_GetDestIndex(7, nullptr, &at), 2050u);
    const u8 full[4] = {1, 2, 3, 4};
    EXPECT_EQ(TSP_GetUnusedDestIndex(full, &at), 2068u);

    DestInfo d{};
    d.u8DestNum = 2;
    d.arstDest[0].u8DestSlot = 4;
    d.arstDest[1].u8DestSlot = 9;
    d.arstDest[2].u8DestSlot = 11;  // behind u8DestNum: not looked at
    EXPECT_EQ(TSP_GetDestSlotInfoIndex(9, &d, &at), 0u);
    EXPECT_EQ(at, 1);
    EXPECT_EQ(TSP_GetDestSlotInfoIndex(11, &d, &at), 2055u);
    EXPECT_EQ(at, 17);
    EXPECT_EQ(TSP_IsLegalSlot(16), 1);
    EXPECT_EQ(TSP_IsLegalSlot(17), 0);
}

TEST_F(DestTest, CICardKeepsTheFourthIndexForTheEITBoardWhileTheFlagIsSet)
{
    const u8 three[4] = {1, 2, 3, 0xFF};
    u8 at = 0;
    EXPECT_EQ(TSP_GetUnusedDestIndex(three, &at), 0u);  // DVB-C: four
    EXPECT_EQ(at, 3);
    Card(6);  // ABS-S CI
    EXPECT_EQ(TSP_GetUnusedDestIndex(three, &at), 2068u);
    EXPECT_EQ(TSP_AddDestChannel(4, 0, 0, slots_, dest_, nullptr), 0u);
    EXPECT_EQ(TSP_AddDestChannel(5, 0, 0, slots_, dest_, nullptr), 0u);
    EXPECT_EQ(TSP_AddDestChannel(6, 0, 0, slots_, dest_, nullptr), 0u);
    EXPECT_EQ(TSP_AddDestChannel(7, 0, 0, slots_, dest_, nullptr), 2068u);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_GetUnuseDestIndex Error:enErrCode[00000814]"), 1);
    IsCIEITEnableFlag = 0;
    EXPECT_EQ(TSP_AddDestChannel(7, 0, 0, slots_, dest_, nullptr), 0u);
    EXPECT_EQ(slots_[3], 7);
}

TEST_F(DestTest, ChannelEditsKeepMasksAndFreeTheEntryWithItsLastChannel)
{
    ASSERT_EQ(TSP_AddDestChannel(5, 40, 1, slots_, dest_, bypass_), 0u);
    ASSERT_EQ(TSP_AddDestChannel(5, 255, 0, slots_, dest_, bypass_), 0u);
    EXPECT_EQ(slots_[0], 5);
    EXPECT_EQ(dest_[0][1], 1u << 8);
    EXPECT_EQ(dest_[0][7], 1u << 31);
    EXPECT_EQ(bypass_[0][1], 1u << 8);
    // The same channel again with flag 0 clears its bypass bit.
    ASSERT_EQ(TSP_AddDestChannel(5, 40, 0, slots_, dest_, bypass_), 0u);
    EXPECT_EQ(bypass_[0][1], 0u);
    ASSERT_EQ(TSP_AddDestChannel(5, 40, 1, slots_, dest_, bypass_), 0u);
    // Channels beyond the mask reach nothing.
    EXPECT_EQ(TSP_AddDestChannel(5, 256, 0, slots_, dest_, bypass_), 2050u);
    EXPECT_EQ(TSP_DelDestChannel(5, 300, slots_, dest_, bypass_), 2050u);
    EXPECT_EQ(TSP_IfInputTSOutputs2DestChannel(0, 5, 256, S()), 0);

    // A channel that was not set: unchanged, success.
    EXPECT_EQ(TSP_DelDestChannel(5, 3, slots_, dest_, bypass_), 0u);
    EXPECT_EQ(slots_[0], 5);
    EXPECT_EQ(TSP_DelDestChannel(5, 255, slots_, dest_, bypass_), 0u);
    EXPECT_EQ(slots_[0], 5);
    EXPECT_EQ(TSP_DelDestChannel(5, 40, slots_, dest_, bypass_), 0u);
    EXPECT_EQ(slots_[0], 17);
    EXPECT_EQ(bypass_[0][1], 0u);
    EXPECT_EQ(TSP_DelDestChannel(5, 40, slots_, dest_, bypass_), 2055u);
    EXPECT_EQ(Count("ERROR", "TSP", "DestSlot(u8Slot[5]) not found"), 1);

    DestEntry_st e{};
    e.u8DestSlot = 9;
    e.aru32DestChannel[2] = 0x30;
    e.aru32BypassChannel[2] = 0x10;
    ASSERT_EQ(TSP_AddDestSlot(&e, slots_, dest_, bypass_), 0u);
    EXPECT_EQ(slots_[0], 9);  // the lowest free index, 17 included
    EXPECT_EQ(dest_[0][2], 0x30u);
    EXPECT_EQ(bypass_[0][2], 0x10u);
    EXPECT_EQ(TSP_DelDestSlot(9, slots_, dest_, bypass_), 0u);
    EXPECT_EQ(slots_[0], 17);
    EXPECT_EQ(dest_[0][2], 0u);
    EXPECT_EQ(bypass_[0][2], 0u);
}

TEST_F(DestTest, ExpansionPacksOutputCardEntriesThatHaveChannels)
{
    OutputCard(3, "OUT-A");
    OutputCard(8, "OUT-B");
    const u8 slots[4] = {3, 5, 17, 8};  // 5 is no output card
    Mask dest[4] = {};
    Mask bypass[4] = {};
    dest[0][0] = 1;
    dest[1][0] = 2;
    dest[3][4] = 0x80;
    bypass[3][4] = 0x80;
    DestInfo d{};
    ASSERT_EQ(TSP_GetDestInfo(slots, dest, bypass, &d), 0u);
    ASSERT_EQ(d.u8DestNum, 2);
    EXPECT_EQ(d.arstDest[0].u8DestSlot, 3);
    EXPECT_STREQ(d.arstDest[0].acBoardName, "OUT-A");
    EXPECT_EQ(d.arstDest[1].u8DestSlot, 8);
    EXPECT_EQ(d.arstDest[1].aru32DestChannel[4], 0x80u);
    EXPECT_EQ(d.arstDest[1].aru32BypassChannel[4], 0x80u);

    // An output card entry with no channel is skipped and its name not read.
    dest[0][0] = 0;
    ASSERT_EQ(TSP_GetDestInfo(slots, dest, nullptr, &d), 0u);
    ASSERT_EQ(d.u8DestNum, 1);
    EXPECT_EQ(d.arstDest[0].u8DestSlot, 8);
    EXPECT_STREQ(d.arstDest[0].acBoardName, "OUT-B");
    EXPECT_EQ(d.arstDest[0].aru32BypassChannel[4], 0u);
    // Output, slots and channels are each needed; the bypass masks may be absent.
    EXPECT_EQ(TSP_GetDestInfo(nullptr, dest, nullptr, &d), 2050u);
    EXPECT_EQ(TSP_GetDestInfo(slots, nullptr, nullptr, &d), 2050u);
    EXPECT_EQ(TSP_GetDestInfo(slots, dest, nullptr, nullptr), 2050u);

    EXPECT_EQ(TSP_GetTSDestInfo(static_cast<u16>(S()->u32InputTSNumber.load()), S(), &d), 2050u);
    EXPECT_EQ(Count("ERROR", "TSP", "Input Error:pstParamTS"), 1);
    InputTS_st &ts = P().pInputTS[1];
    std::memcpy(ts.aru8DestSlot, slots, 4);
    ts.aru32DestChannel[3][0] = 1;
    ts.aru32BypassChannel[3][0] = 1;
    ASSERT_EQ(TSP_GetTSDestInfo(1, S(), &d), 0u);
    ASSERT_EQ(d.u8DestNum, 1);
    EXPECT_EQ(d.arstDest[0].aru32BypassChannel[0], 1u);

    char shortName[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(TSP_GetBoardName(3, shortName, 3), 0u);
    EXPECT_EQ(std::string(shortName, 4), "OUTx");
    EXPECT_EQ(TSP_GetBoardName(17, shortName, 4), 4u);
    EXPECT_EQ(std::string(shortName, 4), std::string(4, '\0'));
}

TEST_F(DestTest, PredicatesAnswerFromTheRecordFields)
{
    InputTS_st &ts = P().pInputTS[0];
    ts.u8Valid = 1;
    std::memset(ts.aru8DestSlot, 0xFF, 4);
    ts.aru8DestSlot[2] = 6;
    ts.aru32DestChannel[2][0] = 0b11;  // channel 0 bypassed, 1 muxed
    ts.aru32BypassChannel[2][0] = 0b01;
    EXPECT_EQ(TSP_IfInputTSOutputs2DestChannel(0, 6, 1, S()), 1);
    EXPECT_EQ(TSP_IfInputTSOutputs2DestChannel(0, 6, 2, S()), 0);
    EXPECT_EQ(TSP_IfInputTSOutputs2DestChannel(0, 7, 1, S()), 0);
    EXPECT_EQ(TSP_IfInputTSBypasses2DestSlot(0, S(), 6), 1);
    EXPECT_EQ(TSP_IfInputTSMuxes2DestSlot(0, S(), 6), 1);
    ts.aru32BypassChannel[2][0] = 0b11;
    EXPECT_EQ(TSP_IfInputTSMuxes2DestSlot(0, S(), 6), 0);
    ts.aru32BypassChannel[2][0] = 0;
    EXPECT_EQ(TSP_IfInputTSBypasses2DestSlot(0, S(), 6), 0);
    EXPECT_EQ(TSP_IfInputTSOutputs2DestSlot(0, S(), 6), 1);
    EXPECT_EQ(TSP_IfInputTSMuxes2DestSlot(0, S(), 17), 0);
    EXPECT_EQ(TSP_IfInputProgOutputs2DestSlot(static_cast<u16>(S()->u32InputProgramNumber.load()), S(), 6), 0);
    EXPECT_EQ(TSP_IfInputPIDOutputs2DestChannel(0, 6, 0, nullptr), 0);

    InputPID_st &pid = P().pInputPID[4];
    pid.aru8DestSlot[0] = 6;
    pid.aru32DestChannel[0][3] = 1u << 5;  // channel 101
    EXPECT_EQ(TSP_IfInputPIDOutputs2DestChannel(4, 6, 101, S()), 1);
    EXPECT_EQ(TSP_IfInputPIDOutputs2DestSlot(4, S(), 6), 1);
}

// The channel predicates of TS, program and PID records take slot 16 and
// channel 255, the last of each, and refuse slot 17 and channel 256; the
// record index is bounded by its record count the same way.
TEST_F(DestTest, ChannelPredicatesOnBothSidesOfSlotChannelAndIndex)
{
    using Pred = u8 (*)(u16, u8, u16, TSParam_st *);
    struct Row {
        const char *name;
        Pred pred;
        u32 count;
        std::function<void(u16, const u8 (&)[4], const Mask (&)[4])> route;
    };
    const Row rows[] = {
        {"TS", TSP_IfInputTSOutputs2DestChannel, S()->u32InputTSNumber.load(),
         [this](u16 i, const u8(&sl)[4], const Mask(&d)[4]) {
             std::memcpy(P().pInputTS[i].aru8DestSlot, sl, sizeof(sl));
             std::memcpy(P().pInputTS[i].aru32DestChannel, d, sizeof(d));
         }},
        {"program", TSP_IfInputProgOutputs2DestChannel, S()->u32InputProgramNumber.load(),
         [this](u16 i, const u8(&sl)[4], const Mask(&d)[4]) {
             std::memcpy(P().pInputProgram[i].aru8DestSlot, sl, sizeof(sl));
             std::memcpy(P().pInputProgram[i].aru32DestChannel, d, sizeof(d));
         }},
        {"PID", TSP_IfInputPIDOutputs2DestChannel, S()->u32InputPIDNumber.load(),
         [this](u16 i, const u8(&sl)[4], const Mask(&d)[4]) {
             std::memcpy(P().pInputPID[i].aru8DestSlot, sl, sizeof(sl));
             std::memcpy(P().pInputPID[i].aru32DestChannel, d, sizeof(d));
         }},
    };
    // Slot 16 on channel 255 at entry 0; entry 1 (slot 3) on channel 0, the
    // bit a channel 256 of entry 0 would run into.
    const u8 sl[4] = {16, 3, 0xFF, 0xFF};
    Mask d[4] = {};
    d[0][7] = 1u << 31;
    d[1][0] = 1u;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_GT(r.count, 1u);
        const u16 last = static_cast<u16>(r.count - 1);
        r.route(0, sl, d);
        r.route(last, sl, d);
        EXPECT_EQ(r.pred(0, 16, 255, S()), 1);
        EXPECT_EQ(r.pred(0, 16, 254, S()), 0);
        EXPECT_EQ(r.pred(0, 16, 256, S()), 0);
        EXPECT_EQ(r.pred(0, 3, 0, S()), 1);
        EXPECT_EQ(r.pred(0, 17, 255, S()), 0);
        EXPECT_EQ(r.pred(last, 16, 255, S()), 1);
        EXPECT_EQ(r.pred(static_cast<u16>(r.count), 16, 255, S()), 0);
        EXPECT_EQ(r.pred(0, 16, 255, nullptr), 0);
    }
}

TEST_F(DestTest, SlotWideTestLooksAtTSProgramsEMMAndOtherPIDsOnly)
{
    InProgs(0, {3});
    InputTS_st &ts = P().pInputTS[0];
    ts.u16Channel = 1;
    std::memset(ts.aru8DestSlot, 0xFF, 4);
    std::memset(P().pInputProgram[3].aru8DestSlot, 0xFF, 4);
    ts.u16EMMPIDNumber = 1;
    ts.u16FirstEMMPIDIndex = 10;
    InPIDs({10}, PID_TYPE_EMM, 0, TSP_INDEX_NONE);
    InPIDs({11}, PID_TYPE_ES, 0, 3);
    for (u16 p : {10, 11}) std::memset(P().pInputPID[p].aru8DestSlot, 0xFF, 4);
    P().pInputPID[11].aru8DestSlot[0] = 9;  // ES only: not counted
    EXPECT_EQ(TSP_IsThereAnyPIDThatOutputs2DestSlot(9, S()), 0);
    P().pInputPID[10].aru8DestSlot[1] = 9;
    EXPECT_EQ(TSP_IsThereAnyPIDThatOutputs2DestSlot(9, S()), 1);
    P().pInputPID[10].aru8DestSlot[1] = 0xFF;
    P().pInputProgram[3].aru8DestSlot[3] = 9;
    EXPECT_EQ(TSP_IsThereAnyPIDThatOutputs2DestSlot(9, S()), 1);
    EXPECT_EQ(TSP_IsThereAnyPIDThatOutputs2DestSlot(17, S()), 0);
}

struct StreamCase {
    u32 boardValue;
    u32 camSelect;
    u16 in0, s253ToChannel, s100, cam0, out64, out65, out3;
};

TEST_F(DestTest, StreamNumbersFollowTheCardType)
{
    const StreamCase cases[] = {
        {0, 9, 252, 1, 100, 250, 64, 65, 3},              // DVB-C
        {2, 9, 248, 5, 100, 250, 64, 65, 3},              // DVB-S2 free-to-air
        {6, 9, 252, 1, 100, 250, 250, 251, 3},            // ABS-S CI
        {7, TUNER_TYPE_CAM, 252, 1, 100, 252, 64, 65, 3}, // CAM card
    };
    for (const StreamCase &c : cases) {
        SCOPED_TRACE(c.boardValue);
        Card(c.boardValue, c.camSelect);
        EXPECT_EQ(TSP_InputChannel2StreamID(0), c.in0);
        EXPECT_EQ(TSP_StreamID2InputChannel(253), c.s253ToChannel);
        EXPECT_EQ(TSP_StreamID2InputChannel(100), c.s100);
        EXPECT_EQ(TSP_StreamID2InputChannel(TSP_InputChannel2StreamID(3)), 3);
        EXPECT_EQ(TSP_CICamIndex2StreamID(0), c.cam0);
        EXPECT_EQ(TSP_OutputChannel2StreamID(64), c.out64);
        EXPECT_EQ(TSP_OutputChannel2StreamID(65), c.out65);
        EXPECT_EQ(TSP_OutputChannel2StreamID(3), c.out3);
    }
}

}  // namespace

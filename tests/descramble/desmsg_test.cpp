// Messages that tell the output cards which programs come descrambled from a
// CAM: what each slot receives, in which order, and the apply mask.
#include "descramble/desmsg.h"
#include "routing/send_fixture.h"
#include "scan/stream_msg.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace sendtest;

namespace {

class DesMsgTest : public StreamSendTest {
protected:
    static void RouteProg(InputProg_st &p, u8 slot, u16 channel)
    {
        p.aru8DestSlot[0] = slot;
        p.aru32DestChannel[0][channel / 32] |= 1u << (channel % 32);
    }
    static IndexList_st List(std::initializer_list<u16> v)
    {
        IndexList_st l{};
        for (u16 i : v) l.aru16Index[l.u16IndexListNum++] = i;
        return l;
    }
    template <typename R>
    static R Rec(const Msg &m, u32 i)
    {
        R r{};
        std::memcpy(&r, m.payload.data() + 1 + i * sizeof(R), sizeof(R));
        return r;
    }
};

TEST_F(DesMsgTest, SetGoesToEachSlotAsMarksThenPids)
{
    InTS(0, 1);
    InProgs(0, 0, 2, 0);
    InputProg_st &p = P().pInputProgram[0];
    p.u8CAMIndex = 1;
    // Routed to the remote slot (channel 3) and to this card (channel 0).
    p.aru8DestSlot[0] = REMOTE;
    p.aru32DestChannel[0][0] = 1u << 3;
    p.aru8DestSlot[1] = OWN_SLOT;
    p.aru32DestChannel[1][0] = 1;
    P().pInputPID[0].u16NewPID = 0x901;  // the PCR's PID in the CAM stream
    // This card outputs the program too: its own output records take the marks.
    LiveProgs(7, {3}, 2);
    Prog(3).u8Valid = 1;
    Prog(3).u8SourceSlotID = OWN_SLOT;
    Prog(3).u16SourceChannelID = 1;
    Prog(3).u16SrcServiceID = 100;
    LivePIDs({40}, PID_TYPE_PCR, 7, 3);
    PID(40).u8SrcSlot = OWN_SLOT;
    PID(40).u16SrcChannel = 1;
    PID(40).u16SrcPID = 0x100;

    const IndexList_st list = List({0});
    ASSERT_EQ(TSP_SendDescrambledProg2OutputBoard(1, &list, S()), 0u);
    const auto msgs = Messages(peer_.Frames());
    EXPECT_EQ(Shape(msgs), (std::vector<std::pair<u16, u32>>{{269, 1}, {268, 2}}));
    const auto prog = Rec<OutputProg_st>(msgs[0], 0);
    EXPECT_EQ(prog.u16SrcServiceID, 100);
    EXPECT_EQ(prog.u8OutSlot, REMOTE);
    EXPECT_EQ(prog.u8DescrambleFlag, 1);
    const auto pcr = Rec<OutputPID_st>(msgs[1], 0);
    const auto es = Rec<OutputPID_st>(msgs[1], 1);
    EXPECT_EQ(pcr.u16SrcPID, 0x100);
    EXPECT_EQ(pcr.u16CIPID, 0x901);
    EXPECT_EQ(pcr.u16CIStreamID, 251);
    EXPECT_EQ(es.u16SrcPID, 0x200);
    EXPECT_EQ(es.u16PIDID, 1);  // ES records name their input PID
    EXPECT_EQ(Mask(), (1u << REMOTE) | (1u << OWN_SLOT));
    // The own slot's records reached the receiver here.
    EXPECT_EQ(Prog(3).u8DescrambleFlag, 1);
    EXPECT_EQ(PID(40).u16CIStreamID, 251);
    EXPECT_EQ(PID(40).u16CIPID, 0x901);

    // Unset: only the marks, 270.
    peer_.Clear();
    ASSERT_EQ(TSP_SendDescrambledProg2OutputBoard(0, &list, S()), 0u);
    EXPECT_EQ(Shape(Messages(peer_.Frames())), (std::vector<std::pair<u16, u32>>{{270, 1}}));
    EXPECT_EQ(Prog(3).u8DescrambleFlag, 0);
}

TEST_F(DesMsgTest, WhatEachSlotIsSentDependsOnHowTheProgramReachesIt)
{
    InTS(0, 1);
    InProgs(0, 0, 3, 0);
    // The TS is bypassed (not muxed) to the remote slot; no program is routed there.
    InputTS_st &t = P().pInputTS[0];
    t.aru8DestSlot[0] = REMOTE;
    t.aru32DestChannel[0][0] = 1;
    t.aru32BypassChannel[0][0] = 1;
    const IndexList_st all = List({0, 1, 2});
    ASSERT_EQ(TSP_SendDescrambledProg2OutputBoard(1, &all, S()), 0u);
    EXPECT_TRUE(peer_.Frames().empty());
    EXPECT_EQ(Mask(), 0u);

    // Muxed to it: every program is sent; CAM index 0xFF gives no 268.
    t.aru32BypassChannel[0][0] = 0;
    P().pInputProgram[1].u8CAMIndex = 0;
    // Program 1 without PCR record and with three ES.
    P().pInputProgram[1].u16PCRIndex = TSP_INDEX_NONE;
    InPID(20, 0x300, 3, 0, 1);
    InPID(21, 0x301, 3, 0, 1);
    P().pInputPID[3].u16NextIndex = 20;
    P().pInputPID[20].u16NextIndex = 21;
    P().pInputProgram[1].u16ESNumber = 3;
    ASSERT_EQ(TSP_SendDescrambledProg2OutputBoard(1, &all, S()), 0u);
    const auto msgs = Messages(peer_.Frames());
    EXPECT_EQ(Shape(msgs), (std::vector<std::pair<u16, u32>>{{269, 3}, {268, 3}}));
    EXPECT_EQ(Rec<OutputProg_st>(msgs[0], 0).u8DescrambleFlag, 0);
    EXPECT_EQ(Rec<OutputProg_st>(msgs[0], 1).u8DescrambleFlag, 1);
    EXPECT_EQ(Rec<OutputPID_st>(msgs[1], 2).u16SrcPID, 0x301);
    EXPECT_EQ(Rec<OutputPID_st>(msgs[1], 0).u16CIStreamID, 250);
    EXPECT_EQ(Mask(), 1u << REMOTE);
}

// Slot 16, the last one looked at, receives its programs like any other.
TEST_F(DesMsgTest, SlotSixteenIsSentToo)
{
    constexpr u32 kSlot16Addr = 0x7F000010;
    chassistest::FrameListener board(kSlot16Addr, peer_.Port());
    OutputCard(16, kSlot16Addr);
    InTS(0, 1);
    InProgs(0, 0, 1, 0);
    P().pInputProgram[0].u8CAMIndex = 1;
    RouteProg(P().pInputProgram[0], 16, 0);
    const IndexList_st list = List({0});
    ASSERT_EQ(TSP_SendDescrambledProg2OutputBoard(1, &list, S()), 0u);
    const auto msgs = Messages(board.Frames());
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(Shape(msgs).front(), (std::pair<u16, u32>{269, 1}));
    EXPECT_EQ(Mask(), 1u << 16);
}

TEST_F(DesMsgTest, MessagesToAnotherCardAreCut)
{
    InTS(0, 1);
    InProgs(0, 0, 12, 0);
    IndexList_st list{};
    for (u16 k = 0; k < 12; ++k) {
        RouteProg(P().pInputProgram[k], REMOTE, 1);
        list.aru16Index[list.u16IndexListNum++] = k;
    }
    ASSERT_EQ(TSP_SendUnsetDescrambledProg2DestSlot(&list, REMOTE, S()), 0u);
    EXPECT_EQ(Shape(Messages(peer_.Frames())), (std::vector<std::pair<u16, u32>>{{270, 5}, {270, 5}, {270, 2}}));
    const IndexList_st none{};
    EXPECT_EQ(TSP_SendSetDescrambledProg2DestSlot(&none, REMOTE, S()), 0u);
    EXPECT_EQ(TSP_SendSetDescrambledProg2DestSlot(nullptr, REMOTE, S()), 2050u);
    EXPECT_EQ(TSP_SendReplaceInfoOfPID2DestSlot(2000, REMOTE, S()), 2050u);
}

TEST_F(DesMsgTest, RefreshReportsWholeTSsUnsetAndMuxedProgramsSet)
{
    InTS(0, 0);
    InProgs(0, 0, 2, 0);
    InTS(1, 1);
    InProgs(1, 2, 2, 10);
    P().pInputTS[0].u8CAMIndex = 0;  // whole TS to CAM 0
    P().pInputProgram[0].u8CAMIndex = 0;
    P().pInputProgram[3].u8CAMIndex = 1;  // a program of channel 1 through CAM 1's muxed TS
    for (u16 k = 0; k < 4; ++k) RouteProg(P().pInputProgram[k], REMOTE, 1);
    ASSERT_EQ(TSP_RefreshDescrambledProg2OutputBoard(S()), 0u);
    const auto msgs = Messages(peer_.Frames());
    ASSERT_EQ(Shape(msgs), (std::vector<std::pair<u16, u32>>{{270, 2}, {269, 1}, {268, 2}}));
    EXPECT_EQ(Rec<OutputProg_st>(msgs[0], 1).u16SrcServiceID, 101);
    EXPECT_EQ(Rec<OutputProg_st>(msgs[1], 0).u16SrcServiceID, 103);
}

}  // namespace

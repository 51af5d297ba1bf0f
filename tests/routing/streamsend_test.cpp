/*
 * Fills an input store, sends parts of it towards output slots and checks what arrives. For a
 * remote slot the path runs from the store through the send or delete function to the simulated
 * peer, whose frames are decoded into messages and reduced to pairs of message type and record
 * count. A payload starts with a one-byte count followed by packed records, which the tests copy
 * out to look at fields. For the card's own slot no frame leaves, and the local output store is
 * examined instead. Frames and the apply slot mask build up over calls, so steps that need a fresh
 * view clear them first.
 */
#include "routing/streamsend.h"

#include "scan/stream_msg.h"

#include "send_fixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using namespace sendtest;

// Channel 40 is also in the last list given to Dest, which makes it a bypassed output: its TS
// record has the bypass flag set and names the source slot and channel. Its programs and PIDs are
// still sent like those of channel 3.
TEST_F(StreamSendTest, TSToTwoRemoteChannelsSendsEachChannelsContentInOrderThenOne264)
{
    Clear();
    InTS(0, 1);
    InProgs(0, 0, 2, 0);
    InPID(10, 0x1500, 4, 0, TSP_INDEX_NONE);  // EMM
    P().pInputTS[0].u16EMMPIDNumber = 1;
    P().pInputTS[0].u16FirstEMMPIDIndex = 10;
    const DestInfo d = Dest(REMOTE, {3, 40}, {40});
    ASSERT_EQ(TSP_AddTSToOutputBoard(0, S(), &d), 0u);
    const auto msgs = Messages(peer_.Frames());
    // For one channel: a 260 with both programs, a 261 per program holding its PCR and ES records,
    // and a 261 with the single EMM record.
    const std::vector<std::pair<u16, u32>> perChannel = {{260, 2}, {261, 2}, {261, 2}, {261, 1}};
    std::vector<std::pair<u16, u32>> want = {{259, 2}};
    for (int k = 0; k < 2; ++k) want.insert(want.end(), perChannel.begin(), perChannel.end());
    // The 264 closes the work for the whole card, so it comes once after both channels and not
    // once per channel.
    want.push_back({264, 0});
    EXPECT_EQ(Shape(msgs), want);
    ASSERT_EQ(msgs[0].payload.size(), 1 + 2 * sizeof(OutputTS_st));
    OutputTS_st ts[2];
    std::memcpy(ts, msgs[0].payload.data() + 1, sizeof(ts));
    EXPECT_EQ(ts[0].u16Channel, 3);
    EXPECT_EQ(ts[0].u8BypassFlag, 0);
    EXPECT_EQ(ts[1].u16Channel, 40);
    EXPECT_EQ(ts[1].u8BypassFlag, 1);
    EXPECT_EQ(ts[1].u8BypassSrcSlot, OWN_SLOT);
    EXPECT_EQ(ts[1].u16BypassSrcChannel, 1);
    EXPECT_EQ(ts[1].u16TSID, 0x77);
    EXPECT_EQ(ts[1].u8Slot, REMOTE);
    // The second channel's PID records name channel 40.
    OutputPID_st pid{};
    // Message 0 is the 259 and messages 1 to 4 belong to channel 3, so channel 40 starts at 5 with
    // its 260. Message 6 is the 261 of program 0 and message 7 that of program 1.
    std::memcpy(&pid, msgs[7].payload.data() + 1, sizeof(pid));
    EXPECT_EQ(pid.u16ChannelID, 40);
    EXPECT_EQ(pid.u8OutSlot, REMOTE);
    EXPECT_EQ(pid.u16PIDID, 2);  // the PCR record of program 1
    EXPECT_EQ(Mask(), 1u << REMOTE);
    EXPECT_EQ(Count("ERROR", "TSP", ""), 0) << "an error line on a path that succeeds";
}

// A remote 260 takes at most five program records, so 11 programs go out as 5, 5 and 1. The full
// batch of exactly five must not be followed by an empty message.
TEST_F(StreamSendTest, BatchesAreCutToWhatTheReceiverReassembles)
{
    struct Case {
        const char *name;
        u16 progs;
        std::vector<std::pair<u16, u32>> head;  // the messages up to the first 261
    };
    const Case cases[] = {
        {"six programs: five and one", 6, {{259, 1}, {260, 5}, {260, 1}}},
        {"five programs: one message", 5, {{259, 1}, {260, 5}}},
        {"eleven: two messages", 11, {{259, 1}, {260, 5}, {260, 5}, {260, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer_.Clear();
        InTS(0, 0);
        InProgs(0, 0, c.progs, 0);
        const DestInfo d = Dest(REMOTE, {0});
        ASSERT_EQ(TSP_AddTSToOutputBoard(0, S(), &d), 0u);
        const auto msgs = Messages(peer_.Frames());
        auto shape = Shape(msgs);
        // The shape must be longer than the expected head, otherwise the iterator range built on
        // the next line would run past its end.
        ASSERT_GT(shape.size(), c.head.size());
        EXPECT_EQ(std::vector(shape.begin(), shape.begin() + static_cast<long>(c.head.size())), c.head);
        // Only program records are batched together here; each program still has a 261 of its own
        // with a PCR and an ES record.
        EXPECT_EQ(std::count(shape.begin(), shape.end(), std::pair<u16, u32>{261, 2}), c.progs);
        // No payload, count byte included, may exceed 5120 bytes.
        for (const auto &m : msgs) EXPECT_LE(m.payload.size(), 5120u) << m.type;
        // The records reach the peer in list order across the cut.
        std::vector<u16> order;
        for (const auto &m : msgs) {
            if (m.type != 260) continue;
            for (u32 k = 0; k < m.payload[0]; ++k) {
                OutputProg_st p{};
                std::memcpy(&p, m.payload.data() + 1 + k * sizeof(p), sizeof(p));
                order.push_back(p.u16ProgramID);
            }
        }
        // InProgs numbers the programs from 0, so the joined records of all 260 messages must read
        // 0, 1, 2 and so on, with nothing lost or repeated where a batch was cut.
        std::vector<u16> want(c.progs);
        for (u16 k = 0; k < c.progs; ++k) want[k] = k;
        EXPECT_EQ(order, want);
    }
    // The limit depends on the message type and on the slot. Where the record size does not lower
    // it, the one-byte count caps it at 255, and the own slot gets 255 even for type 260, which is
    // cut at five for a remote card.
    EXPECT_EQ(TSP_MaxRecordsPerMessage(259, REMOTE), 11u);
    EXPECT_EQ(TSP_MaxRecordsPerMessage(261, REMOTE), 13u);
    EXPECT_EQ(TSP_MaxRecordsPerMessage(273, REMOTE), 4u);
    EXPECT_EQ(TSP_MaxRecordsPerMessage(288, REMOTE), 4u);
    EXPECT_EQ(TSP_MaxRecordsPerMessage(274, REMOTE), 255u);
    EXPECT_EQ(TSP_MaxRecordsPerMessage(260, OWN_SLOT), 255u);
}

// A program or PID sent by itself is batched across channels: one message holds a record per
// destination channel. Sending a whole TS instead groups the program records channel by channel.
TEST_F(StreamSendTest, ProgramAndPIDBatchesAndTheirEdgeCases)
{
    InTS(0, 1);
    InProgs(0, 0, 1, 0);
    // A PCR index past the store's PID count sends no PCR record.
    P().pInputProgram[0].u16PCRIndex = 0xFFF0;
    // A long program info without a descriptor record sends no 288.
    P().pInputProgram[0].u16ProgramInfoLength = 300;
    const DestInfo d = Dest(REMOTE, {7, 8});
    ASSERT_EQ(TSP_AddProgToOutputBoard(0, S(), &d), 0u);
    // One program to two channels gives a 260 with two records, then one 261 per channel. Each 261
    // holds just the ES, because the PCR index is out of range.
    EXPECT_EQ(Shape(Messages(peer_.Frames())),
              (std::vector<std::pair<u16, u32>>{{260, 2}, {261, 1}, {261, 1}, {264, 0}}));

    peer_.Clear();
    InPID(20, 0x300, 5, 0, 0).u8FilterFlag = 1;
    const DestInfo three = Dest(REMOTE, {1, 2, 3});
    ASSERT_EQ(TSP_AddPIDToOutputBoard(20, S(), &three), 0u);
    EXPECT_EQ(Shape(Messages(peer_.Frames())), (std::vector<std::pair<u16, u32>>{{261, 3}, {264, 0}}));

    // An entry without channels sends nothing and marks nothing.
    peer_.Clear();
    // The sends above have already marked the remote slot, so the mask is emptied here; otherwise
    // the check for 0 below could not show that an empty destination marks nothing.
    TSP_ClearApplySlotMask();
    const DestInfo none = Dest(REMOTE, {});
    EXPECT_EQ(TSP_AddTSToOutputBoard(0, S(), &none), 0u);
    EXPECT_EQ(TSP_DelOutputBoardProg(0, S(), &none), 0u);
    EXPECT_TRUE(peer_.Frames().empty());
    EXPECT_EQ(Mask(), 0u);
    // Bad arguments.
    EXPECT_EQ(TSP_AddPIDToOutputBoard(static_cast<u16>(P().u32InputPIDNumber.load()), S(), &three), 2050u);
    // A null store and a null destination are refused with the same code as an index equal to the
    // record count.
    EXPECT_EQ(TSP_AddTSToOutputBoard(0, nullptr, &three), 2050u);
    EXPECT_EQ(TSP_DelOutputBoardTS(0, S(), nullptr), 2050u);
}

// A program's descriptor record goes out alone in a 288 naming the program
// and the output channel; a program index past the store is refused.
TEST_F(StreamSendTest, AProgramsDescriptorRecordGoesOutInOne288)
{
    InTS(0, 1);
    InProgs(0, 0, 2, 0);
    // Only program 1 refers to a descriptor record, which lets program 0 serve as the case with
    // nothing to send.
    P().pInputProgram[1].u16ProgramInfoDescriptorIndex = 5;
    P().pInputDescriptor[5].u8Valid = 1;
    P().pInputDescriptor[5].u32DescLength = 3;
    EXPECT_EQ(TSP_SendInputProgDescToOutputBoard(0, S(), REMOTE, 7), 0u);  // no record: nothing sent
    EXPECT_TRUE(peer_.Frames().empty());
    ASSERT_EQ(TSP_SendInputProgDescToOutputBoard(1, S(), REMOTE, 7), 0u);
    const auto msgs = Messages(peer_.Frames());
    ASSERT_EQ(Shape(msgs), (std::vector<std::pair<u16, u32>>{{288, 1}}));
    ASSERT_EQ(msgs[0].payload.size(), 1 + sizeof(InputDesc_st));
    InputDesc_st rec{};
    std::memcpy(&rec, msgs[0].payload.data() + 1, sizeof(rec));
    // The test stored only a valid flag and a length in the descriptor. The program index, slot
    // and channel are expected to match the arguments of the call, while the length is carried
    // over from the store.
    EXPECT_EQ(rec.u16ProgIndex, 1);
    EXPECT_EQ(rec.u8Slot, REMOTE);
    EXPECT_EQ(rec.u16Channel, 7);
    EXPECT_EQ(rec.u32DescLength, 3u);
    peer_.Clear();
    EXPECT_EQ(TSP_SendInputProgDescToOutputBoard(static_cast<u16>(P().u32InputProgramNumber.load()), S(), REMOTE, 7),
              2050u);
    EXPECT_EQ(TSP_SendInputProgDescToOutputBoard(1, nullptr, REMOTE, 7), 2050u);
    EXPECT_TRUE(peer_.Frames().empty());
}

// A TS's programs: one 260 with both, each program's 261, then a 288 for
// each program whose info loop lives in a descriptor record (above 188
// bytes); a program of 188 bytes sends none.
TEST_F(StreamSendTest, ATSSendsTheDescriptorRecordOfEachProgramWithALongLoop)
{
    InTS(0, 1);
    InProgs(0, 0, 3, 0);
    // The lengths sit on both sides of the limit: 188 is the last that needs no 288 and 189 the
    // first that does. All three programs have a valid descriptor record, so the length alone
    // decides.
    const u16 lengths[3] = {200, 188, 189};
    for (u16 k = 0; k < 3; ++k) {
        InputProg_st &p = P().pInputProgram[k];
        p.u16ProgramInfoLength = lengths[k];
        p.u16ProgramInfoDescriptorIndex = static_cast<u16>(5 + k);
        InputDesc_st &d = P().pInputDescriptor[5 + k];
        d.u8Valid = 1;
        d.u32DescLength = lengths[k];
    }
    Clear();
    ASSERT_EQ(TSP_SendInputTSProgToOutputBoard(0, S(), REMOTE, 7), 0u);
    const auto msgs = Messages(peer_.Frames());
    ASSERT_EQ(Shape(msgs), (std::vector<std::pair<u16, u32>>{{260, 3}, {261, 2}, {261, 2}, {261, 2}, {288, 1}, {288, 1}}));
    std::vector<u16> described;
    // The 260 and the three 261 messages take indexes 0 to 3, so the descriptor messages start at
    // 4.
    for (size_t k = 4; k < msgs.size(); ++k) {
        InputDesc_st rec{};
        std::memcpy(&rec, msgs[k].payload.data() + 1, sizeof(rec));
        described.push_back(rec.u16ProgIndex);
    }
    EXPECT_EQ(described, (std::vector<u16>{0, 2}));
    EXPECT_EQ(Count("ERROR", "TSP", ""), 0);
}

// One 261 message carries all of a program's PIDs: its PCR, each ES, each
// ES's ES-level ECMs and every program-level ECM.
// Records in their order: the PCR, the ES PIDs, the program's ECMs, then
// each ES's own ECMs, ES by ES; two ES so that every ES loop runs past its first.
TEST_F(StreamSendTest, AProgramsPidMessageHoldsEveryEcmOfBothLevels)
{
    InTS(0, 1);
    InProgs(0, 0, 1, 0);  // PCR 0x100 at index 0, ES 0x200 at index 1
    InputProg_st &p = P().pInputProgram[0];
    // ES records form a chain through u16NextIndex, and the ES count of the program has to agree
    // with it: index 1 leads to index 2, so the count is raised to 2.
    P().pInputPID[1].u16NextIndex = 2;
    // The filter flag is set on this ES and on the ECM at index 14 only, so a flag copied from the
    // wrong record shows up in the comparison.
    InPID(2, 0x201, PID_TYPE_ES, 0, 0).u8FilterFlag = 1;
    p.u16ESNumber = 2;
    InputPID_st &es = P().pInputPID[1];
    es.u16ESECMPIDNumber = 2;
    es.u16FirstESECMIndex = 10;
    InPID(10, 0x0E00, PID_TYPE_ESECM, 0, 0).u16NextIndex = 11;
    InPID(11, 0x0E01, PID_TYPE_ESECM, 0, 0);
    P().pInputPID[2].u16ESECMPIDNumber = 1;
    P().pInputPID[2].u16FirstESECMIndex = 14;
    InPID(14, 0x0E02, PID_TYPE_ESECM, 0, 0).u8FilterFlag = 1;
    p.u16PSECMPIDNumber = 2;
    p.u16FirstPSECMIndex = 12;
    InPID(12, 0x0E10, PID_TYPE_PSECM, 0, 0).u16NextIndex = 13;
    InPID(13, 0x0E11, PID_TYPE_PSECM, 0, 0);
    ASSERT_EQ(TSP_SendInputProgPIDToOutputBoard(0, S(), REMOTE, 7), 0u);
    const auto msgs = Messages(peer_.Frames());
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].type, 261);
    ASSERT_FALSE(msgs[0].payload.empty());
    const u32 n = msgs[0].payload[0];
    // The size has to match the count before the loop copies records out, since the loop trusts
    // the count for its reads.
    ASSERT_EQ(msgs[0].payload.size(), 1 + n * sizeof(OutputPID_st));
    struct Rec {
        u16 pid, index, ecmIndex;
        u8 filter;
    };
    std::vector<Rec> got;
    for (u32 k = 0; k < n; ++k) {
        OutputPID_st r{};
        std::memcpy(&r, msgs[0].payload.data() + 1 + k * sizeof(OutputPID_st), sizeof r);
        // An ES-level ECM is sent with the index of its ES in u16PIDID and its own index in
        // u16FirstESECMIndex. The ECM at index 11 belongs to ES 1 and so arrives as 1 and 11. For
        // other PID types the second field is not compared and is recorded as 0.
        got.push_back({r.u16SrcPID, r.u16PIDID, r.u8PIDType == PID_TYPE_ESECM ? r.u16FirstESECMIndex : u16{0},
                       r.u8FilterFlag});
    }
    const std::vector<Rec> want{{0x100, 0, 0, 0},   {0x200, 1, 0, 0},   {0x201, 2, 0, 1},  {0x0E10, 12, 0, 0},
                                {0x0E11, 13, 0, 0}, {0x0E00, 1, 10, 0}, {0x0E01, 1, 11, 0}, {0x0E02, 2, 14, 1}};
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got[k].pid, want[k].pid) << k;
        EXPECT_EQ(got[k].index, want[k].index) << k;
        EXPECT_EQ(got[k].ecmIndex, want[k].ecmIndex) << k;
        EXPECT_EQ(got[k].filter, want[k].filter) << k;
    }
}

// A delete sends one record per output channel and normally ends with a 264. With
// g_isDelDestChannel set, the 264 is left out, yet the slot is still marked in the mask.
TEST_F(StreamSendTest, DeleteBatches)
{
    InTS(0, 1);
    InProgs(0, 0, 1, 0);
    InPID(20, 0x300, 5, 0, 0).u8FilterFlag = 1;
    struct Case {
        const char *name;
        bool removal;
        std::vector<std::pair<u16, u32>> want;
    };
    for (const Case &c : {Case{"routing change", false, {{274, 3}, {264, 0}}},
                          Case{"channel removal from the output card", true, {{274, 3}}}}) {
        SCOPED_TRACE(c.name);
        peer_.Clear();
        TSP_ClearApplySlotMask();
        g_isDelDestChannel = c.removal ? 1 : 0;
        const DestInfo d = Dest(REMOTE, {1, 2, 33});
        ASSERT_EQ(TSP_DelOutputBoardPID(20, S(), &d), 0u);
        const auto msgs = Messages(peer_.Frames());
        EXPECT_EQ(Shape(msgs), c.want);
        // The count byte plus three records of eight bytes makes 25.
        ASSERT_EQ(msgs[0].payload.size(), 25u);
        TSDelRecord r[3];
        std::memcpy(r, msgs[0].payload.data() + 1, sizeof(r));
        EXPECT_EQ(r[0].u8SrcSlot, OWN_SLOT);
        EXPECT_EQ(r[0].u8Mode, 1);
        EXPECT_EQ(r[0].u16Word2, 1);
        // In a PID delete u16Word4 is the output channel and u16Word6 the PID index. The 262
        // checked further down uses the same words differently: source channel, then output
        // channel.
        EXPECT_EQ(r[2].u16Word4, 33);
        EXPECT_EQ(r[2].u16Word6, 20);
        EXPECT_EQ(Mask(), 1u << REMOTE);
    }
    // 256 channels: the one-byte count cuts the batch at 255.
    peer_.Clear();
    // The loop leaves this global at 1, which would suppress the 264 expected below.
    g_isDelDestChannel = 0;
    DestInfo all = Dest(REMOTE, {});
    // Destination channels are a bit array, so setting every bit selects channels 0 to 255. They
    // are sent in ascending order, which leaves channel 255 alone in the second message.
    std::fill(std::begin(all.arstDest[0].aru32DestChannel), std::end(all.arstDest[0].aru32DestChannel), ~0u);
    ASSERT_EQ(TSP_DelOutputBoardTS(0, S(), &all), 0u);
    const auto msgs = Messages(peer_.Frames());
    EXPECT_EQ(Shape(msgs), (std::vector<std::pair<u16, u32>>{{262, 255}, {262, 1}, {264, 0}}));
    TSDelRecord last{};
    std::memcpy(&last, msgs[1].payload.data() + 1, sizeof(last));
    EXPECT_EQ(last.u16Word4, 1);   // the source channel
    EXPECT_EQ(last.u16Word6, 255); // the last output channel

    // The PID index is bounded by the record count: the last record is
    // sent for, the count itself refused without a message.
    const u32 pids = S()->u32InputPIDNumber.load();
    InPID(static_cast<u16>(pids - 1), 0x301, 5, 0, 0);
    const DestInfo one = Dest(REMOTE, {1});
    peer_.Clear();
    EXPECT_EQ(TSP_DelOutputBoardPID(static_cast<u16>(pids - 1), S(), &one), 0u);
    EXPECT_FALSE(Messages(peer_.Frames()).empty());
    peer_.Clear();
    EXPECT_EQ(TSP_DelOutputBoardPID(static_cast<u16>(pids), S(), &one), 2050u);
    EXPECT_EQ(Count("ERROR", "TSP", "u16InPIDIndex[" + std::to_string(pids) + "]"), 1);
    EXPECT_TRUE(Messages(peer_.Frames()).empty());
}

// A send that reaches its card is not logged as failed; one to a card
// whose address the table does not know yet is, once, and ends the batch.
TEST_F(StreamSendTest, OnlyAFailedSendIsLoggedAndItsCodeReturned)
{
    constexpr u8 UNKNOWN = 7;
    const std::string line = "IPComm_SendData2Slot error,enErrCode[";
    InTS(0, 1);
    InProgs(0, 0, 1, 0);
    const DestInfo reachable = Dest(REMOTE, {1});
    ASSERT_EQ(TSP_AddProgToOutputBoard(0, S(), &reachable), 0u);
    EXPECT_FALSE(Messages(peer_.Frames()).empty());
    EXPECT_EQ(Count("ERROR", "TSP", line), 0);
    OutputCard(UNKNOWN, 0);
    peer_.Clear();
    const DestInfo unknown = Dest(UNKNOWN, {1});
    EXPECT_NE(TSP_AddProgToOutputBoard(0, S(), &unknown), 0u);
    // One program normally takes a 260, a 261 and a 264. A batch that went on after the first
    // failure would log this line more than once.
    EXPECT_EQ(Count("ERROR", "TSP", line), 1);
    // The shift binds tighter than the mask operation, so this tests the single bit of the unknown
    // slot. A slot whose send failed must stay unmarked.
    EXPECT_EQ(Mask() & 1u << UNKNOWN, 0u);
    EXPECT_TRUE(Messages(peer_.Frames()).empty());
}

// A route to the card's own slot goes straight to the receiving code. Channel 5 becomes 7 on the
// free-to-air card, a shift of two, and stays 5 on the ABS-S CI card.
TEST_F(StreamSendTest, OwnSlotRoutesReachTheReceiverWithTheCardsChannelNumbers)
{
    struct Case {
        const char *name;
        u32 board;
        bool fta;
        u16 channel;
    };
    for (const Case &c : {Case{"free-to-air", 2, true, 7}, Case{"ABS-S CI", 6, false, 5}}) {
        SCOPED_TRACE(c.name);
        if (c.fta) {
            std::filesystem::create_directories(Path_Resolve("/ombrix_app/app"));
            std::ofstream(Path_Resolve(RESOURCE_PACKAGE_FILE)) << R"({"BoardName": "JN-DVBS2FTA-01"})";
        } else {
            // The board name written for the first case must not be present when the second card's
            // type is determined.
            std::filesystem::remove(Path_Resolve(RESOURCE_PACKAGE_FILE));
        }
        Card(c.board);
        Status_SetSlotID(OWN_SLOT);
        // Each case builds its own output store and frees it at the end, so the scan below can
        // expect exactly one valid TS.
        ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
        InTS(0, 1);
        InProgs(0, 0, 1, 0);
        peer_.Clear();
        const DestInfo d = Dest(OWN_SLOT, {5});
        ASSERT_EQ(TSP_AddProgToOutputBoard(0, S(), &d), 0u);
        EXPECT_TRUE(peer_.Frames().empty());
        u32 found = 0;
        for (u32 i = 0; i < LP().u32OutputTSNumber.load(); ++i) {
            if (TS(i).u8Valid != 1) continue;
            EXPECT_EQ(TS(i).u16Channel, c.channel);
            ++found;
        }
        EXPECT_EQ(found, 1u);
        EXPECT_NE(Mask() & 1u << OWN_SLOT, 0u);
        EXPECT_EQ(Count("ERROR", "TSP", "TSP_ConstructOutputTS error"), 0);
        // A descriptor record of a program the outputs do not hold: the
        // receiver refuses it and the sender says so.
        InProgs(0, 1, 1, 10);
        P().pInputProgram[1].u16ProgramInfoDescriptorIndex = 5;
        P().pInputDescriptor[5].u8Valid = 1;
        P().pInputDescriptor[5].u32DescLength = 3;
        EXPECT_NE(TSP_SendInputProgDescToOutputBoard(1, S(), OWN_SLOT, 5), 0u);
        EXPECT_EQ(Count("ERROR", "TSP", "TSP_ConstructOutputTS error"), 1);
        // The next case expects no such error line, so the one provoked here has to be dropped
        // first.
        Clear();
        TSP_FreeOutputTSInfo();
    }
}

}  // namespace

// The change store of one program and its senders: the record images byte by
// byte, one message per destination and kind, local delivery, batches, and
// the destination-slot checks.
#include "scan/pmtchange.h"

#include "board/streamid.h"
#include "monitor_fixture.h"
#include "tsmodel/edit_in.h"

#include <memory>

namespace {

using scantest::Bytes;
using scantest::Rec;
using scantest::SentMsg;

constexpr u32 kBoardAbsCi = 6;
constexpr u8 kRemote = 5;

class PMTChangeTest : public scantest::MonitorTest {
protected:
    void Model()
    {
        ts_ = TS(0);
        prog_ = Prog(ts_, 0x65, 0x100, 0x101, 3, 0);
        video_ = Es(prog_, 0x102, 0x02);
        audio_ = Es(prog_, 0x103, 0x04);
        ecm_ = Pid(PID_TYPE_ESECM, prog_, video_, 0x140, 0, 0x0B00);
        psEcm_ = Pid(PID_TYPE_PSECM, prog_, TSP_INDEX_NONE, 0x150, 0, 0x0100);
        pmt_ = std::make_unique<PMTInfo_st>();
        pmt_->u16ServiceId = 0x65;
        pmt_->u16PCRPID = 0x201;
        pmt_->u8EsNum = 2;
        pmt_->arstEs[0] = PMTESInfo_st{};
        pmt_->arstEs[0].u8Type = 0x1B;
        pmt_->arstEs[0].u16Pid = 0x202;
        pmt_->arstEs[0].u16ESInfoLen = 3;
        pmt_->arstEs[0].aru8ESInfo[0] = 0x52;
        pmt_->arstEs[0].aru8ESInfo[1] = 1;
        pmt_->arstEs[0].aru8ESInfo[2] = 7;
        pmt_->arstEs[0].u8CaSysNum = 1;
        pmt_->arstEs[0].arstCaSys[0] = {0x0B01, 0x141};
        pmt_->u8CaSysNum = 1;
        pmt_->arstCaSys[0] = {0x0101, 0x151};
    }
    // Three records of three kinds.
    void ThreeRecords(PMTChangePidInfo_st &s)
    {
        ASSERT_EQ(TSP_AddModifyPIDToTemp(&s, &L(), prog_, prog_, PID_TYPE_PMT, 0x110, 0, 0, pmt_.get()), 0u);
        ASSERT_EQ(TSP_AddModifyPIDToTemp(&s, &L(), prog_, video_, PID_TYPE_ES, 0, 0, 0, pmt_.get()), 0u);
        ASSERT_EQ(TSP_AddModifyPIDToTemp(&s, &L(), prog_, psEcm_, PID_TYPE_PSECM, 0, 0, 0, pmt_.get()), 0u);
    }
    static u32 SendAll(PMTChangePidInfo_st &s, u16 slot, u16 channel)
    {
        for (auto fn : {TSP_SendDelDescriptorToOutputBoard, TSP_SendAddDescriptorToOutputBoard,
                        TSP_SendMonitorPIDToOutputBoard, TSP_SendDelPIDToOutputBoard, TSP_SendAddPIDToOutputBoard}) {
            const u32 rc = fn(&s, slot, channel);
            if (rc != 0) return rc;
        }
        return 0;
    }

    u16 ts_ = 0, prog_ = 0, video_ = 0, audio_ = 0, ecm_ = 0, psEcm_ = 0;
    std::unique_ptr<PMTInfo_st> pmt_;
};

TEST_F(PMTChangeTest, AnEmptyStoreSendsNothing)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardDvbc));
    PMTChangePidInfo_st s;
    EXPECT_TRUE(TSP_IsPMTChangeStoreEmpty(&s));
    EXPECT_EQ(SendAll(s, kRemote, 3), 0u);
    EXPECT_EQ(SendAll(s, Status_GetSlotID(), 3), 0u);
    EXPECT_TRUE(Rec().sent.empty());
    EXPECT_EQ(TSP_SendMonitorPIDToOutputBoard(nullptr, kRemote, 3), 2050u);
}

TEST_F(PMTChangeTest, ThreeRecordsToTwoChannelsGiveSixMessagesEachWithItsChannel)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardDvbc));
    Model();
    PMTChangePidInfo_st s;
    ASSERT_NO_FATAL_FAILURE(ThreeRecords(s));
    ASSERT_EQ(SendAll(s, kRemote, 7), 0u);
    ASSERT_EQ(SendAll(s, kRemote, 200), 0u);
    const auto msgs = OfType(IPCOMM_SEND_MONITOR_PID_MSG);
    ASSERT_EQ(msgs.size(), 6u);
    ASSERT_EQ(Rec().sent.size(), 6u);
    const u8 kinds[] = {PID_TYPE_PMT, PID_TYPE_ES, PID_TYPE_PSECM};
    for (size_t i = 0; i < 6; ++i) {
        const SentMsg &m = msgs[i];
        EXPECT_FALSE(m.local);
        EXPECT_EQ(m.slot, kRemote);
        ASSERT_EQ(m.bytes.size(), 208u);
        EXPECT_EQ(m.bytes[0], kinds[i % 3]);
        EXPECT_EQ(U16(m.bytes, 10), i < 3 ? 7 : 200);
        EXPECT_EQ(m.bytes[6], Status_GetSlotID());
        EXPECT_EQ(U16(m.bytes, 8), 0);
    }
    // Kind 1: old and new PMT PID, the program index.
    EXPECT_EQ(U16(msgs[0].bytes, 2), 0x100);
    EXPECT_EQ(U16(msgs[0].bytes, 4), 0x110);
    EXPECT_EQ(U16(msgs[0].bytes, 12), prog_);
    // Kind 3: stream type, PIDs, the record index and its ES info.
    EXPECT_EQ(msgs[1].bytes[1], 0x1B);
    EXPECT_EQ(U16(msgs[1].bytes, 2), 0x102);
    EXPECT_EQ(U16(msgs[1].bytes, 4), 0x202);
    EXPECT_EQ(U16(msgs[1].bytes, 12), video_);
    EXPECT_EQ(U16(msgs[1].bytes, 204), 3);
    EXPECT_EQ(Bytes(msgs[1].bytes.begin() + 16, msgs[1].bytes.begin() + 19), (Bytes{0x52, 1, 7}));
    // Kind 5: the CA PID and system ID of the entry.
    EXPECT_EQ(U16(msgs[2].bytes, 2), 0x150);
    EXPECT_EQ(U16(msgs[2].bytes, 4), 0x151);
    EXPECT_EQ(U16(msgs[2].bytes, 14), 0x0101);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(PMTChangeTest, ALocalDestinationUsesNoLinkAndWritesChannelPlusTwo)
{
    struct Case {
        u32 board;
        u16 expected;
    };
    for (const Case c : {Case{scantest::kBoardDvbc, 9}, Case{kBoardAbsCi, 7}}) {
        ASSERT_NO_FATAL_FAILURE(SetUpCard(c.board));
        Model();
        PMTChangePidInfo_st s;
        ASSERT_NO_FATAL_FAILURE(ThreeRecords(s));
        ASSERT_EQ(TSP_AddDelPIDToTemp(&s, &L(), prog_, audio_), 0u);
        ASSERT_EQ(TSP_AddPIDToTemp(&s, &L(), audio_), 0u);
        ASSERT_EQ(SendAll(s, Status_GetSlotID(), 7), 0u);
        ASSERT_EQ(Rec().sent.size(), 5u) << c.board;
        for (const SentMsg &m : Rec().sent) EXPECT_TRUE(m.local) << c.board;
        for (const SentMsg &m : OfType(IPCOMM_SEND_MONITOR_PID_MSG)) EXPECT_EQ(U16(m.bytes, 10), c.expected);
        const Bytes del = OfType(IPCOMM_SEND_DEL_PID_MSG).at(0).bytes;
        EXPECT_EQ(U16(del, 1 + 4), c.expected);
        const Bytes add = OfType(IPCOMM_SEND_ADD_PID_MSG).at(0).bytes;
        EXPECT_EQ(add[1 + 12], Status_GetSlotID());
        EXPECT_EQ(U16(add, 1 + 14), c.expected);
        TearDown();
        SetUp();
    }
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(PMTChangeTest, LongProgramInfoTravelsAsADescriptorImage)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardDvbc));
    Model();
    const Bytes info = scantest::Descriptors(300);
    pmt_->u16ProgInfoLen = 300;
    std::copy(info.begin(), info.end(), pmt_->aru8ProgInfo);
    ASSERT_EQ(TSP_AddOneInputDescriptor(prog_, pmt_.get(), &L()), 0u);
    const u16 desc = L().pInputProgram[prog_].u16ProgramInfoDescriptorIndex;
    PMTChangePidInfo_st s;
    ASSERT_EQ(TSP_AddModifyPIDToTemp(&s, &L(), prog_, prog_, PID_TYPE_PMT, 0x100, 0, 0, pmt_.get()), 0u);
    ASSERT_EQ(TSP_AddDelDescriptorToTemp(&s, &L(), prog_), 0u);
    ASSERT_EQ(TSP_AddDescriptorToTemp(&s, &L(), prog_), 0u);
    ASSERT_EQ(SendAll(s, kRemote, 4), 0u);
    ASSERT_EQ(Rec().sent.size(), 3u);
    // In sender order: delete descriptor, add descriptor, monitor record.
    const Bytes &del = Rec().sent[0].bytes;
    EXPECT_EQ(Rec().sent[0].type, IPCOMM_SEND_DEL_DESC_MSG);
    EXPECT_EQ(del, (Bytes{1, Status_GetSlotID(), 0, 0, 0, 4, 0, static_cast<u8>(prog_), 0}));
    const Bytes &img = Rec().sent[1].bytes;
    EXPECT_EQ(Rec().sent[1].type, IPCOMM_SEND_ADD_DESC_MSG);
    ASSERT_EQ(img.size(), 1169u);
    EXPECT_EQ(img[0], 1);
    EXPECT_EQ(U16(img, 1 + 4), 300);
    EXPECT_EQ(img[1 + 8], 1);
    EXPECT_EQ(img[1 + 9], kRemote);
    EXPECT_EQ(U16(img, 1 + 10), 4);
    EXPECT_EQ(U16(img, 1 + 12), prog_);
    EXPECT_EQ(Bytes(img.begin() + 17, img.begin() + 17 + 300), info);
    EXPECT_EQ(U16(img, 1 + 1040), 0xFFFF);
    EXPECT_EQ(U16(img, 1 + 1042), desc);
    EXPECT_EQ(U16(img, 1 + 1044), 0xFFFF);
    EXPECT_EQ(U16(img, 1 + 1046), 0xFFFF);
    EXPECT_EQ(U16(img, 1 + 1048), TSP_InputChannel2StreamID(0));
    EXPECT_EQ(img[1 + 1052], Status_GetSlotID());
    const Bytes &rec = Rec().sent[2].bytes;
    EXPECT_EQ(U16(rec, 204), 300) << "the length travels, the bytes do not";
    EXPECT_EQ(Bytes(rec.begin() + 16, rec.begin() + 204), Bytes(188, 0));
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// The entry indexes name a PMT's ES (200 of them) and CA entries (20): the
// last of each is taken, one past it refused with nothing stored.
TEST_F(PMTChangeTest, EntryIndexesStopAtThePmtsLastESAndCAEntry)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardDvbc));
    Model();
    struct Row {
        u8 kind;
        u8 entry, caEntry;
        u32 result;
    } rows[] = {
        {PID_TYPE_ES, 199, 0, 0},     {PID_TYPE_ES, 200, 0, 2050},
        {PID_TYPE_PSECM, 19, 0, 0},   {PID_TYPE_PSECM, 20, 0, 2050},
        {PID_TYPE_ESECM, 199, 19, 0}, {PID_TYPE_ESECM, 200, 19, 2050},
        {PID_TYPE_ESECM, 199, 20, 2050},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << int{r.kind} << " entry " << int{r.entry} << " ca "
                                        << int{r.caEntry});
        PMTChangePidInfo_st s;
        EXPECT_EQ(TSP_AddModifyPIDToTemp(&s, &L(), prog_, video_, r.kind, 0, r.entry, r.caEntry, pmt_.get()),
                  r.result);
        EXPECT_EQ(s.vMonitor.size(), r.result == 0 ? 1u : 0u);
    }
}

TEST_F(PMTChangeTest, LongESInfoTravelsAsTheWholeDescriptorsThatFit)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardDvbc));
    Model();
    // Descriptors of 102, 102 and 96 bytes: only the first fits 188 bytes whole.
    const Bytes info = scantest::Descriptors(300);
    pmt_->arstEs[0].u16ESInfoLen = 300;
    std::copy(info.begin(), info.end(), pmt_->arstEs[0].aru8ESInfo);
    PMTChangePidInfo_st s;
    ASSERT_EQ(TSP_AddModifyPIDToTemp(&s, &L(), prog_, video_, PID_TYPE_ES, 0, 0, 0, pmt_.get()), 0u);
    ASSERT_EQ(s.vMonitor.size(), 1u);
    const MonitorPID_st &r = s.vMonitor[0];
    EXPECT_EQ(r.u16InfoLength, 102);
    EXPECT_EQ(Bytes(r.aru8Info, r.aru8Info + 102), Bytes(info.begin(), info.begin() + 102));
    EXPECT_EQ(Bytes(r.aru8Info + 102, r.aru8Info + 188), Bytes(86, 0));
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(PMTChangeTest, OutputPIDImagesNameTheParentOfAnESLevelECM)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardDvbc));
    Model();
    L().pInputPID[ecm_].u8FilterFlag = 1;
    const u16 orphan = Pid(PID_TYPE_ES, prog_, TSP_INDEX_NONE, 0x160, 0x06);
    L().pInputPID[orphan].u16ProgIndex = TSP_INDEX_NONE;
    PMTChangePidInfo_st s;
    for (u16 r : {video_, ecm_, psEcm_, orphan}) ASSERT_EQ(TSP_AddPIDToTemp(&s, &L(), r), 0u);
    EXPECT_TRUE(Logged("get u16ProgramIndex[65535] error"));
    ASSERT_EQ(TSP_SendAddPIDToOutputBoard(&s, kRemote, 12), 0u);
    ASSERT_EQ(Rec().sent.size(), 1u);
    const Bytes &b = Rec().sent[0].bytes;
    ASSERT_EQ(b.size(), 1u + 4 * 372);
    EXPECT_EQ(b[0], 4);
    struct Want {
        u16 at30, at38;
        u8 type, filter;
        u16 pid, cam;
    };
    const u16 cam0 = TSP_CICamIndex2StreamID(0);
    const Want want[] = {{video_, 0, PID_TYPE_ES, 0, 0x102, cam0},
                         {video_, ecm_, PID_TYPE_ESECM, 1, 0x140, cam0},
                         {psEcm_, 0, PID_TYPE_PSECM, 0, 0x150, cam0},
                         {orphan, 0, PID_TYPE_ES, 0, 0x160, 0}};
    for (u32 i = 0; i < 4; ++i) {
        const size_t o = 1 + 372 * i;
        EXPECT_EQ(b[o + 9], Status_GetSlotID()) << i;
        EXPECT_EQ(b[o + 12], kRemote) << i;
        EXPECT_EQ(b[o + 13], want[i].filter) << i;
        EXPECT_EQ(U16(b, o + 14), 12) << i;
        EXPECT_EQ(U16(b, o + 30), want[i].at30) << i;
        EXPECT_EQ(U16(b, o + 38), want[i].at38) << i;
        EXPECT_EQ(b[o + 40], want[i].type) << i;
        EXPECT_EQ(U16(b, o + 42), want[i].pid) << i;
        EXPECT_EQ(U16(b, o + 44), want[i].pid) << i;
        EXPECT_EQ(U16(b, o + 50), TSP_InputChannel2StreamID(0)) << i;
        EXPECT_EQ(U16(b, o + 242), want[i].pid) << i;
        EXPECT_EQ(U16(b, o + 244), want[i].cam) << i;
    }
}

TEST_F(PMTChangeTest, OnlyCamIndexesZeroAndOneNameACamStream)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardDvbc));
    Model();
    ASSERT_NE(TSP_CICamIndex2StreamID(1), 0u);
    struct Case {
        u8 cam;
        u16 stream;
    };
    for (const Case &c : {Case{1, TSP_CICamIndex2StreamID(1)}, Case{2, 0}, Case{0xFF, 0}}) {
        SCOPED_TRACE(int{c.cam});
        L().pInputProgram[prog_].u8CAMIndex = c.cam;
        Rec().sent.clear();
        PMTChangePidInfo_st s;
        ASSERT_EQ(TSP_AddPIDToTemp(&s, &L(), video_), 0u);
        ASSERT_EQ(TSP_SendAddPIDToOutputBoard(&s, kRemote, 12), 0u);
        ASSERT_EQ(Rec().sent.size(), 1u);
        EXPECT_EQ(U16(Rec().sent[0].bytes, 1 + 244), c.stream);
    }
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(PMTChangeTest, TheStoreGrowsPastFiftyAndBatchesFitTheLink)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardDvbc));
    // Routing's answer for the link: (5120 - 1) / 372 = 13 PID images a message.
    TSPMonitorOps_st ops = TSP_GetMonitorOps();
    ops.MaxRecordsPerMessage = [](u16 type, u8 slot) -> u32 {
        EXPECT_EQ(slot, kRemote);
        return type == IPCOMM_SEND_ADD_PID_MSG ? 13u : TSP_MSG_MAX_RECORDS;
    };
    TSP_SetMonitorOps(ops);
    Model();
    PMTChangePidInfo_st s;
    for (u32 k = 0; k < 60; ++k) {
        ASSERT_EQ(TSP_AddModifyPIDToTemp(&s, &L(), prog_, video_, PID_TYPE_ES, 0, 0, 0, pmt_.get()), 0u) << k;
        ASSERT_EQ(TSP_AddDelPIDToTemp(&s, &L(), prog_, audio_), 0u) << k;
        ASSERT_EQ(TSP_AddPIDToTemp(&s, &L(), audio_), 0u) << k;
    }
    ASSERT_EQ(SendAll(s, kRemote, 1), 0u);
    EXPECT_EQ(OfType(IPCOMM_SEND_MONITOR_PID_MSG).size(), 60u);
    u32 images = 0, deletes = 0;
    for (const SentMsg &m : OfType(IPCOMM_SEND_ADD_PID_MSG)) {
        EXPECT_LE(m.bytes.size(), 5120u);
        EXPECT_EQ(m.bytes.size(), 1u + 372u * m.bytes[0]);
        images += m.bytes[0];
    }
    for (const SentMsg &m : OfType(IPCOMM_SEND_DEL_PID_MSG)) {
        EXPECT_EQ(m.bytes.size(), 1u + 8u * m.bytes[0]);
        for (u32 r = 0; r < m.bytes[0]; ++r) EXPECT_EQ(m.bytes[1 + 8 * r + 1], TSP_PID_DELETE_MODE_REMOVE);
        deletes += m.bytes[0];
    }
    EXPECT_EQ(images, 60u);
    EXPECT_EQ(deletes, 60u);
    EXPECT_EQ(OfType(IPCOMM_SEND_ADD_PID_MSG).size(), 5u) << "13 images fit one link message";
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});

    // A batch that fails ends the images: the later batches are not sent.
    Rec() = scantest::Recorder{};
    Rec().failAt = 2;
    EXPECT_EQ(TSP_SendAddPIDToOutputBoard(&s, kRemote, 1), 1541u);
    EXPECT_EQ(OfType(IPCOMM_SEND_ADD_PID_MSG).size(), 1u) << "the first batch went, the second failed";
    EXPECT_EQ(Rec().deliveries, 2u);
}

TEST_F(PMTChangeTest, AFailedMonitorRecordStopsThatDestination)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardDvbc));
    Model();
    PMTChangePidInfo_st s;
    ASSERT_NO_FATAL_FAILURE(ThreeRecords(s));
    Rec().failAt = 2;
    EXPECT_EQ(TSP_SendMonitorPIDToOutputBoard(&s, kRemote, 1), 1541u);
    EXPECT_EQ(Rec().sent.size(), 1u) << "the third record is not sent after the second failed";
    EXPECT_TRUE(Logged("IPComm_SendData2Slot error,enErrCode[1541]"));
}

TEST_F(PMTChangeTest, BuildersRefuseBadArgumentsAndLeaveTheStore)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardDvbc));
    Model();
    PMTChangePidInfo_st s;
    EXPECT_EQ(TSP_AddModifyPIDToTemp(&s, &L(), prog_, video_, 4, 0, 0, 0, pmt_.get()), 2050u);
    EXPECT_EQ(TSP_AddModifyPIDToTemp(&s, &L(), prog_, video_, PID_TYPE_ES, 0, 0, 0, nullptr), 2050u);
    EXPECT_EQ(TSP_AddModifyPIDToTemp(&s, &L(), 9999, video_, PID_TYPE_ES, 0, 0, 0, pmt_.get()), 2050u);
    EXPECT_EQ(TSP_AddDelPIDToTemp(&s, &L(), prog_, 9999), 2050u);
    EXPECT_EQ(TSP_AddPIDToTemp(&s, &L(), 9999), 2050u);
    EXPECT_EQ(TSP_AddDescriptorToTemp(&s, &L(), prog_), 2050u) << "no long-info record";
    EXPECT_EQ(TSP_AddDelDescriptorToTemp(nullptr, &L(), prog_), 2050u);
    EXPECT_TRUE(TSP_IsPMTChangeStoreEmpty(&s));
}

TEST_F(PMTChangeTest, DestinationSlotChecks)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardDvbc));
    u8 flags[17] = {};
    EXPECT_EQ(TSP_IsDestSlotEmpty(flags), 1);
    EXPECT_EQ(TSP_IsDestSlotExist(flags), 1);
    flags[5] = 1;
    flags[9] = 1;
    EXPECT_EQ(TSP_IsDestSlotEmpty(flags), 0);
    Board(5);
    EXPECT_EQ(TSP_IsDestSlotExist(flags), 0) << "slot 9 holds no board";
    Board(9);
    EXPECT_EQ(TSP_IsDestSlotExist(flags), 1);
}

}  // namespace

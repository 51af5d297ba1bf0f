// The table-parser message link: message framing both ways, the dispatch of
// subscriptions into the FPGA's PID filter table, the capture records and
// the receive loop on a real queue.
#include "core/event.h"
#include "scan/scanreq.h"
#include "scan/tp_link.h"
#include "sim/sim_fpga_test_api.h"
#include "tp_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>

namespace scantest {
namespace {

class TpLinkTest : public TableParserTest {
protected:
    void SetUp() override
    {
        TableParserTest::SetUp();
        Unlink();
        TBP_InitParams();
        TRF_InitParams();
        saved_ = IsAutoScanFlag;
        IsAutoScanFlag = 1;
        for (auto &f : TSScan_flag) f.store(0);
        for (auto &f : TSScan_flag2) f.store(0);
        for (auto &c : ScanCount) c.store(0);
    }
    void TearDown() override
    {
        IsAutoScanFlag = saved_;
        Unlink();
        for (auto &fd : TSEventFd) {
            if (fd.load() >= 0) ::close(fd.exchange(-1));
        }
        if (HeartbeatEventFd.load() >= 0) ::close(HeartbeatEventFd.exchange(-1));
        TableParserTest::TearDown();
    }
    static void Unlink()
    {
        TBP_CloseQueues();
        mq_unlink(TBP_RecvQueueName().c_str());
        mq_unlink(TRF_SendQueueName().c_str());
    }
    // Everything the card sent to the parser so far.
    static std::vector<Bytes> Sent()
    {
        std::vector<Bytes> out;
        const mqd_t q = mq_open(TRF_SendQueueName().c_str(), O_RDONLY | O_NONBLOCK);
        if (q == static_cast<mqd_t>(-1)) return out;
        Bytes buf(TBP_PACKET_MSG_LEN);
        unsigned prio = 0;
        for (ssize_t n; (n = mq_receive(q, reinterpret_cast<char *>(buf.data()), buf.size(), &prio)) >= 0;) {
            EXPECT_EQ(prio, 2u);
            out.emplace_back(buf.begin(), buf.begin() + n);
        }
        mq_close(q);
        return out;
    }
    static Bytes Wire(u8 op, u16 stream, const Bytes &data)
    {
        Bytes m{0, op, static_cast<u8>(stream >> 8), static_cast<u8>(stream), static_cast<u8>(data.size() >> 8),
                static_cast<u8>(data.size())};
        m.insert(m.end(), data.begin(), data.end());
        m.push_back(0);
        return m;
    }
    // The PID filter table as the writes since the mark left it, and the commits.
    static std::map<u32, u32> FilterTable(u64 mark, u32 *commits)
    {
        std::map<u32, u32> table;
        u32 addr = 0, entry = 0, last544 = 0, last547 = 0;
        *commits = 0;
        for (const SimFpgaWrite_st &w : SimFpga_WritesSince(mark)) {
            if (w.reg == 545) addr = w.value;
            if (w.reg == 546) entry = w.value;
            if (w.reg == 544 && w.value == 1 && last544 == 0) table[addr] = entry;
            if (w.reg == 547 && w.value == 1 && last547 == 0) ++*commits;
            if (w.reg == 544) last544 = w.value;
            if (w.reg == 547) last547 = w.value;
        }
        return table;
    }
    u8 saved_ = 0;
};

TEST_F(TpLinkTest, MessagesOfTheWrongLengthAreRefused)
{
    auto msg = std::make_unique<TBPMsg_st>();
    const Bytes good = Wire(TBP_OP_PAT, 252, Bytes(10, 0xAA));
    struct Case {
        Bytes bytes;
        const char *line;
    };
    Bytes shortOne = good;
    shortOne.pop_back();
    Bytes longOne = good;
    longOne.push_back(0);
    const std::vector<Case> cases{{shortOne, "u32Length:16 vs u16DataSize:10"},
                                  {longOne, "u32Length:18 vs u16DataSize:10"},
                                  {Bytes(5, 0), "Receive IP data too less, 5"}};
    for (const Case &c : cases) {
        Clear();
        EXPECT_EQ(TBP_ParseMsg(c.bytes.data(), static_cast<u32>(c.bytes.size()), msg.get()), 3072u);
        EXPECT_EQ(CountLogged(c.line), 1u) << c.line;
    }
    EXPECT_EQ(TBP_ParseMsg(nullptr, 3, msg.get()), 4u);
    ASSERT_EQ(TBP_ParseMsg(good.data(), static_cast<u32>(good.size()), msg.get()), 0u);
    EXPECT_EQ(msg->u8Op, TBP_OP_PAT);
    EXPECT_EQ(msg->u16StreamId, 252u);
    EXPECT_EQ(msg->u16DataSize, 10u);
    EXPECT_EQ(msg->aru8Data[9], 0xAA);
    // Kept on the other side of each limit: the shortest message (no data,
    // 7 bytes) and one whose data size needs both of its bytes.
    for (size_t size : {size_t{0}, size_t{300}}) {
        SCOPED_TRACE(size);
        Bytes data(size, 0x5C);
        if (size > 0) data.back() = 0xC5;
        const Bytes wire = Wire(TBP_OP_PMT, 253, data);
        ASSERT_EQ(TBP_ParseMsg(wire.data(), static_cast<u32>(wire.size()), msg.get()), 0u);
        EXPECT_EQ(msg->u16DataSize, size);
        EXPECT_EQ(msg->u16StreamId, 253u);
        if (size > 0) {
            EXPECT_EQ(msg->aru8Data[size - 1], 0xC5);
        }
    }
    EXPECT_STREQ(TBP_OpToTableType(22), "NIT_ACTUAL");
    EXPECT_STREQ(TBP_OpToTableType(17), " ");
}

// A queue record of stand-in operations: what the sender asked of it.
struct QueueCalls {
    int opens = 0, getattrs = 0, setattrs = 0, sends = 0, receives = 0;
    size_t receiveSize = 0;
    std::vector<Bytes> incoming;  // one per receive; an empty one fails with errno
    std::vector<int> errnos;
    long flagsAtSet = -1;
    Bytes sent;
    u32 priority = 0;
};
QueueCalls &Calls()
{
    static QueueCalls c;
    return c;
}
MsgQParams_st StandInQueue()
{
    MsgQParams_st q{};
    q.mqd = static_cast<mqd_t>(-1);
    q.MsgQ_Open = [](MsgQParams_st *p) {
        ++Calls().opens;
        p->mqd = static_cast<mqd_t>(5);
        return 0;
    };
    q.MsgQ_Getattr = [](MsgQParams_st *p) {
        p->attr.mq_msgsize = TBP_PACKET_MSG_LEN;
        return ++Calls().getattrs, 0;
    };
    q.MsgQ_Receive = [](MsgQParams_st *, char *buf, size_t size, u32 *, const timespec *) -> ssize_t {
        QueueCalls &c = Calls();
        const size_t k = static_cast<size_t>(c.receives++);
        c.receiveSize = size;
        if (k >= c.incoming.size() || c.incoming[k].empty()) {
            errno = k < c.errnos.size() ? c.errnos[k] : EBADF;
            return -1;
        }
        std::copy(c.incoming[k].begin(), c.incoming[k].end(), buf);
        return static_cast<ssize_t>(c.incoming[k].size());
    };
    q.MsgQ_Setattr = [](MsgQParams_st *p) {
        Calls().flagsAtSet = p->attr.mq_flags;
        return ++Calls().setattrs, 0;
    };
    q.MsgQ_Send = [](MsgQParams_st *, const char *m, size_t n, u32 prio, const timespec *) {
        Calls().sent.assign(m, m + n);
        Calls().priority = prio;
        return ++Calls().sends, -1;  // a full queue: the sender does not look
    };
    return q;
}

// Each missing operation or a failed open gives 1 and sends nothing; a
// complete record makes the queue non-blocking, offers the bytes and gives 0.
TEST_F(TpLinkTest, SendingNeedsEveryQueueOperationAndAnOpenQueue)
{
    struct Case {
        const char *name;
        void (*spoil)(MsgQParams_st &);
        u32 result;
        const char *line;
    };
    const Case cases[] = {
        {"complete", [](MsgQParams_st &) {}, 0, nullptr},
        {"no open", [](MsgQParams_st &q) { q.MsgQ_Open = nullptr; }, 1, "Params Error: MsgQ_Open = "},
        {"open fails",
         [](MsgQParams_st &q) {
             q.MsgQ_Open = [](MsgQParams_st *p) {
                 ++Calls().opens;
                 p->mqd = static_cast<mqd_t>(-1);
                 return -1;
             };
         },
         1, "MsgQ_Open errno:"},
        {"no getattr", [](MsgQParams_st &q) { q.MsgQ_Getattr = nullptr; }, 1, "Params Error: MsgQ_Getattr = "},
        {"no setattr", [](MsgQParams_st &q) { q.MsgQ_Setattr = nullptr; }, 1, "Params Error: MsgQ_Setattr = "},
        {"no send", [](MsgQParams_st &q) { q.MsgQ_Send = nullptr; }, 1, "Params Error: MsgQ_Send = "},
    };
    const Bytes msg{0, 19, 0x01, 0x00, 0x00, 0x01, 0xAA, 0x00};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Calls() = QueueCalls{};
        Clear();
        MsgQParams_st q = StandInQueue();
        c.spoil(q);
        EXPECT_EQ(TRF_SendMsg(&q, msg.data(), static_cast<u32>(msg.size()), 2), c.result);
        EXPECT_EQ(Calls().sends, c.result == 0 ? 1 : 0);
        if (c.line != nullptr) {
            EXPECT_EQ(Count("ERROR", "MSGQ", c.line), 1);
        }
    }
    Calls() = QueueCalls{};
    MsgQParams_st q = StandInQueue();
    ASSERT_EQ(TRF_SendMsg(&q, msg.data(), static_cast<u32>(msg.size()), 2), 0u);
    EXPECT_EQ(Calls().getattrs, 1);
    EXPECT_EQ(Calls().flagsAtSet, 2048);
    EXPECT_EQ(Calls().sent, msg);
    EXPECT_EQ(Calls().priority, 2u);
    EXPECT_EQ(TRF_SendMsg(nullptr, msg.data(), static_cast<u32>(msg.size()), 2), 1u);
    EXPECT_EQ(Count("ERROR", "MSGQ", "Params Error: pstSendMsgQ = "), 1);
}

// The receive loop ends on a missing operation, a failed open or a message
// size of 0 before it receives; a signal is no error, any other failed
// receive ends it. A good message in between is dispatched.
TEST_F(TpLinkTest, TheReceiveLoopStopsOnAMissingOperationOrAFailedReceive)
{
    struct Case {
        const char *name;
        void (*spoil)(MsgQParams_st &);
        int receives;
        const char *line;
    };
    const Case cases[] = {
        {"no open", [](MsgQParams_st &q) { q.MsgQ_Open = nullptr; }, 0, "Params Error: MsgQ_Open = "},
        {"open fails",
         [](MsgQParams_st &q) {
             q.MsgQ_Open = [](MsgQParams_st *p) {
                 p->mqd = static_cast<mqd_t>(-1);
                 return -1;
             };
         },
         0, "MsgQ_Open errno:"},
        {"no getattr", [](MsgQParams_st &q) { q.MsgQ_Getattr = nullptr; }, 0, "Params Error: MsgQ_Getattr = "},
        {"size 0", [](MsgQParams_st &q) { q.MsgQ_Getattr = [](MsgQParams_st *p) { return p->attr.mq_msgsize = 0, 0; }; },
         0, "malloc error"},
        {"no receive", [](MsgQParams_st &q) { q.MsgQ_Receive = nullptr; }, 0, "Params Error: MsgQ_Receive = "},
        {"receive fails", [](MsgQParams_st &) {}, 3, "MsgQ_Receive error:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Calls() = QueueCalls{};
        Calls().incoming = {Wire(TBP_OP_PAT, TSP_InputChannel2StreamID(1), TableData({Pat(4, {{3, 0x30}})})), {}, {}};
        Calls().errnos = {0, EINTR, EBADF};
        Clear();
        MsgQParams_st q = StandInQueue();
        c.spoil(q);
        EXPECT_EQ(TBP_MsgQServer(&q), nullptr);
        EXPECT_EQ(Calls().receives, c.receives);
        EXPECT_EQ(Count("ERROR", "MSGQ", c.line), 1);
        u16 at = 0;
        EXPECT_EQ(TBP_GetPatIndex(1, &S(), &at), c.receives == 0 ? 2055u : 0u);
        if (c.receives != 0) {
            EXPECT_EQ(Calls().receiveSize, TBP_PACKET_MSG_LEN);
            EXPECT_EQ(Calls().getattrs, 2) << "the failed receive reads the attributes again";
        }
    }
    Clear();
    EXPECT_EQ(TBP_MsgQServer(nullptr), nullptr);
    EXPECT_EQ(Count("ERROR", "MSGQ", "Params Error: pstRecvMsgQ = "), 1);
}

TEST_F(TpLinkTest, EachTableOpHasItsNameForTheLog)
{
    const std::pair<u8, const char *> names[] = {{18, "PAT"},        {19, "PMT"}, {20, "CAT"},  {21, "SDT"},
                                                 {22, "NIT_ACTUAL"}, {23, "NIT_OTHER"}, {24, "MGT"}, {25, "TVCT"},
                                                 {26, "CVCT"},       {17, " "},   {27, " "},    {0, " "}};
    for (auto [op, name] : names) EXPECT_STREQ(TBP_OpToTableType(op), name) << int(op);
}

TEST_F(TpLinkTest, StreamConfigurationsFollowTheSiModeAndPacketsTravelWhole)
{
    TBF_SendStreamConfig(252);
    Packet p = Raw(0x100, true, 3, {1, 2, 3});
    TBF_SendTsPacket(252, p.data());
    std::vector<Bytes> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Bytes{0x00, 0x00, 0x00, 0xFC, 0x00, 0x09, 5, 5, 5, 5, 5, 0, 0, 0, 0, 0x00}));
    ASSERT_EQ(sent[1].size(), 195u);
    EXPECT_EQ(Bytes(sent[1].begin(), sent[1].begin() + 6), (Bytes{0x00, 0x01, 0x00, 0xFC, 0x00, 0xBC}));
    EXPECT_EQ(Bytes(sent[1].begin() + 6, sent[1].end() - 1), Bytes(p.begin(), p.end()));
    EXPECT_EQ(sent[1].back(), 0);

    TBP_CloseQueues();
    ASSERT_NO_FATAL_FAILURE(SetUpCard(kBoardAtsc));
    TBF_SendStreamConfig(252);
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Bytes(sent[0].begin() + 6, sent[0].end() - 1), (Bytes{5, 5, 5, 0, 0, 0, 5, 5, 5}));
}

TEST_F(TpLinkTest, ASubscriptionIsSortedStoredAndWrittenToTheFilterTable)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(kBoardCam, 4, 9));  // ready without lock or rate
    // The same card with the table-parser image: 544-547 are the filter table.
    const auto profile = root_ / "tp_profile.json";
    std::ofstream(profile) << "{\"card\": {\"slot\": 2, \"board_value\": 7, \"port_count\": 4, \"cam_card\": 0}, "
                              "\"scanner_table_parser\": true}";
    ASSERT_NO_FATAL_FAILURE(testcommon::LoadSimCard(profile));
    Status_SetSlotID(3);
    const u64 mark = SimFpga_JournalMark();
    auto msg = Msg(TBP_OP_PID_SUBSCRIBE, 253, {0x01, 0x00, 0x00, 0x20, 0x00, 0x11});
    ASSERT_EQ(TBP_Response(msg.get()), 0u);
    auto sub = Msg(TBP_OP_PID_SUBSCRIBE, 252, {0x00, 0x11});
    ASSERT_EQ(TBP_Response(sub.get()), 0u);
    TBPAllPidList_st all{};
    TBP_CopyAllPidList(&all);
    ASSERT_EQ(all.u16ListNum, 2u);
    EXPECT_EQ(all.arstPidList[1].u16StreamId, 253u);
    EXPECT_EQ(std::vector<u16>(all.arstPidList[1].aru16Pid, all.arstPidList[1].aru16Pid + 3),
              (std::vector<u16>{0x11, 0x20, 0x100}));

    // The table of the second message: stream 252 first, then 253's three.
    u32 commits = 0;
    const u64 second = mark;
    std::map<u32, u32> table = FilterTable(second, &commits);
    EXPECT_EQ(commits, 2u);
    ASSERT_EQ(table.size(), 1024u);
    EXPECT_EQ(table[0], 0x087F8011u);
    EXPECT_EQ(table[1], 0x08000000u | 3u << 21 | 253u << 13 | 0x11u);
    EXPECT_EQ(table[3], 0x08000000u | 3u << 21 | 253u << 13 | 0x100u);
    EXPECT_EQ(table[4], 0u);
    EXPECT_EQ(table[1023], 0u);
    EXPECT_EQ(SimFpga_PidFilterCommits(), 2u);
    EXPECT_EQ(SimFpga_PidFilterActive(0), 0x087F8011u);
    EXPECT_EQ(SimFpga_PidFilterActive(4), 0u);
    // The subscription restarted the PID detection of its scanner.
    const auto writes = SimFpga_WritesSince(mark);
    EXPECT_NE(std::find(writes.begin(), writes.end(), SimFpgaWrite_st{513, 253}), writes.end());
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// The FPGA filter table holds 1024 entries: subscriptions of 1024 PIDs fill
// it, the 1025th is refused with its line and the table is committed as is.
TEST_F(TpLinkTest, TheFilterTableTakes1024EntriesAndRefusesTheNext)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(kBoardCam, 4, 9));  // ready without lock or rate
    const auto profile = root_ / "tp_profile.json";
    std::ofstream(profile) << "{\"card\": {\"slot\": 2, \"board_value\": 7, \"port_count\": 4, \"cam_card\": 0}, "
                              "\"scanner_table_parser\": true}";
    ASSERT_NO_FATAL_FAILURE(testcommon::LoadSimCard(profile));
    for (u32 total : {1024u, 1025u}) {
        SCOPED_TRACE(total);
        *TBP_GetAllPidList() = TBPAllPidList_st{};
        u32 left = total;
        for (u8 slot = 1; left > 0; ++slot) {
            TBPPidList_st l{};
            l.u8Valid = 1;
            l.u8Slot = slot;
            l.u16StreamId = 252;
            l.u16PidNum = static_cast<u16>(std::min<u32>(left, 100));
            for (u16 p = 0; p < l.u16PidNum; ++p) l.aru16Pid[p] = static_cast<u16>(0x100 + p);
            left -= l.u16PidNum;
            TBP_UpdateAllPidList(l);
        }
        // A list past the count is never read.
        TBPAllPidList_st &all = *TBP_GetAllPidList();
        all.arstPidList[all.u16ListNum] = all.arstPidList[0];
        all.arstPidList[all.u16ListNum].u8Slot = 40;
        Clear();
        const u64 mark = SimFpga_JournalMark();
        TRF_SetPidFilterConfig();
        u32 commits = 0;
        std::map<u32, u32> table = FilterTable(mark, &commits);
        EXPECT_EQ(commits, 1u);
        ASSERT_EQ(table.size(), 1024u);
        EXPECT_EQ(table[0], 0x08000000u | 1u << 21 | 252u << 13 | 0x100u);
        // Entry 1023 is the 24th PID of the eleventh slot.
        EXPECT_EQ(table[1023], 0x08000000u | 11u << 21 | 252u << 13 | 0x117u);
        EXPECT_EQ(Count("ERROR", "FPGA", "pidNumber[1024] >= MAX_PID_FILTER_NUMBER[1024]"), total > 1024 ? 1 : 0);
    }
    // Below the table's size the rest is cleared, and the stale list stays out.
    *TBP_GetAllPidList() = TBPAllPidList_st{};
    TBPPidList_st one{};
    one.u8Valid = 1;
    one.u8Slot = 1;
    one.u16StreamId = 252;
    one.u16PidNum = 2;
    one.aru16Pid[0] = 0x20;
    one.aru16Pid[1] = 0x21;
    TBP_UpdateAllPidList(one);
    TBPAllPidList_st &all = *TBP_GetAllPidList();
    all.arstPidList[1] = all.arstPidList[0];
    all.arstPidList[1].u8Slot = 40;
    const u64 mark = SimFpga_JournalMark();
    TRF_SetPidFilterConfig();
    u32 commits = 0;
    std::map<u32, u32> table = FilterTable(mark, &commits);
    EXPECT_EQ(table[1], 0x08000000u | 1u << 21 | 252u << 13 | 0x21u);
    EXPECT_EQ(table[2], 0u);
    *TBP_GetAllPidList() = TBPAllPidList_st{};
}

TEST_F(TpLinkTest, MoreThanAHundredPidsKeepTheFirstHundred)
{
    for (u16 sent : {100, 101, 120}) {
        SCOPED_TRACE(sent);
        testlog::Clear();
        Bytes data;
        for (u16 pid = 0; pid < sent; ++pid) data.insert(data.end(), {static_cast<u8>(pid >> 8), static_cast<u8>(pid)});
        data.push_back(0x55);  // an odd byte is no PID
        auto msg = Msg(TBP_OP_PID_SUBSCRIBE, 252, data);
        ASSERT_EQ(TBP_Response(msg.get()), 0u);
        TBPAllPidList_st all{};
        TBP_CopyAllPidList(&all);
        ASSERT_EQ(all.u16ListNum, 1u);
        EXPECT_EQ(all.arstPidList[0].u16PidNum, 100u);
        EXPECT_EQ(all.arstPidList[0].aru16Pid[99], 99u);
        EXPECT_EQ(Count("ERROR", "MSGQ", "PID_SUBSCRIBE of"), sent > 100 ? 1 : 0);
    }
}

TEST_F(TpLinkTest, DatagramRecordsGoToTheParserOnlyWhenPacketsAreWanted)
{
    Bytes dgram(1000, 0);
    for (u32 r = 0; r < 5; ++r) {
        dgram[r * 196 + 1] = 0xFC;
        dgram[r * 196 + 8] = r == 2 ? 0x00 : 0x47;
        dgram[r * 196 + 9] = static_cast<u8>(r);
    }
    EXPECT_EQ(TRF_HandleDatagram(dgram.data(), 1000), 4u);
    EXPECT_EQ(Count("ERROR", "TSP", "u16StreamId[0xfc] Packet Sync byte loss"), 1);
    std::vector<Bytes> sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[2][7], 3) << "the records after the bad one still go";

    IsAutoScanFlag = 0;
    EXPECT_EQ(TRF_HandleDatagram(dgram.data(), 1000), 0u);
    EXPECT_TRUE(Sent().empty());
    // A pending scan lets packets through and stays pending for the update.
    TSScan_flag[1].store(1);
    EXPECT_EQ(TRF_HandleDatagram(dgram.data(), 1000), 4u);
    EXPECT_EQ(TSP_IfNeedToScanTS(1), 1);
}

TEST_F(TpLinkTest, AnEmptyScannerIsPolledSixtyTimesTenMicrosecondsApart)
{
    SimFeeds_Clear();
    Timer_SetTestClock(true);
    const u64 mark = SimFpga_JournalMark();
    EXPECT_EQ(TRF_FilterAndProcessPacket(1), 0u);
    const auto reads = SimFpga_ReadsSince(mark);
    EXPECT_EQ(std::count(reads.begin(), reads.end(), 549u), 61) << "60 polls and the count of the take";
    EXPECT_EQ(Timer_TestClockUs(), 600u);
}

TEST_F(TpLinkTest, TablesOfNoInputChannelSignalNothing)
{
    for (auto &fd : TSEventFd) fd.store(Event_CreateFd());
    auto pat = Msg(TBP_OP_PAT, 252 + 9, TableData({Pat(1, {{1, 0x100}})}));
    ASSERT_EQ(TBP_Response(pat.get()), 0u);
    EXPECT_EQ(Count("ERROR", "MSGQ", "stream id[0x105] error"), 1);
    for (auto &fd : TSEventFd) {
        pollfd p{fd.load(), POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0);
    }
    auto ok = Msg(TBP_OP_PAT, 252 + 1, TableData({Pat(1, {{1, 0x100}})}));
    ASSERT_EQ(TBP_Response(ok.get()), 0u);
    pollfd p{TSEventFd[1].load(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 1);
}

// Only the PAT, PMT and CAT wake the channel's monitor; every table op is
// parsed, and ops outside 16..26 are ignored whole.
TEST_F(TpLinkTest, OnlyPatPmtAndCatSignalTheirChannelAndOtherOpsAreIgnored)
{
    for (auto &fd : TSEventFd) fd.store(Event_CreateFd());
    auto signalled = [] {
        pollfd p{TSEventFd[2].load(), POLLIN, 0};
        const bool s = ::poll(&p, 1, 0) == 1;
        if (s) Event_Read(TSEventFd[2].load());
        return s;
    };
    const Bytes pat = TableData({Pat(1, {{1, 0x100}})});
    for (u8 op = 18; op <= 26; ++op) {
        auto m = Msg(op, TSP_InputChannel2StreamID(2), op == TBP_OP_SDT ? TableData({Sdt(1, 0, 0, 1)}) : pat);
        ASSERT_EQ(TBP_Response(m.get()), 0u);
        EXPECT_EQ(signalled(), op <= 20) << int{op};
    }
    EXPECT_EQ(TBP_CountSdt(2), 1u) << "the SDT was parsed";
    u16 at = 0;
    ASSERT_EQ(TBP_GetPatIndex(2, &S(), &at), 0u);
    for (u8 op : {15, 27, 255}) {
        auto m = Msg(op, TSP_InputChannel2StreamID(3), pat);
        EXPECT_EQ(TBP_Response(m.get()), 0u) << int{op};
        EXPECT_EQ(TBP_ParseSection(m.get()), 0u) << int{op};
    }
    EXPECT_EQ(TBP_GetPatIndex(3, &S(), &at), 2055u);
    pollfd p{TSEventFd[3].load(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    // The heartbeat wakes its own handle and no channel's.
    HeartbeatEventFd.store(Event_CreateFd());
    auto beat = Msg(TBP_OP_HEARTBEAT, TSP_InputChannel2StreamID(2), {});
    EXPECT_EQ(TBP_Response(beat.get()), 0u);
    pollfd h{HeartbeatEventFd.load(), POLLIN, 0};
    EXPECT_EQ(::poll(&h, 1, 0), 1);
    EXPECT_FALSE(signalled());
    auto table = Msg(TBP_OP_PAT, TSP_InputChannel2StreamID(2), pat);
    Event_Read(HeartbeatEventFd.load());
    ASSERT_EQ(TBP_Response(table.get()), 0u);
    EXPECT_EQ(::poll(&h, 1, 0), 0) << "a table is no heartbeat";
}

TEST_F(TpLinkTest, TheReceiveLoopTakesMessagesFromTheQueue)
{
    HeartbeatEventFd.store(Event_CreateFd());
    MsgQParams_st *q = TBP_GetRecvMsgQParams();
    ASSERT_EQ(q->MsgQ_Open(q), 0);
    ASSERT_EQ(q->MsgQ_Getattr(q), 0);
    // The whole table size, or what a system with a lower cap granted (logged).
    if (q->attr.mq_msgsize != 7 + 262144) {
        EXPECT_EQ(Count("WARNING", "MSGQ", "message size 262151 refused"), 1);
    }
    EXPECT_EQ(q->attr.mq_maxmsg, TBP_RECV_QUEUE_DEPTH);
    // The parser's side: a heartbeat and a message of a wrong length.
    const mqd_t parser = mq_open(TBP_RecvQueueName().c_str(), O_WRONLY);
    ASSERT_NE(parser, static_cast<mqd_t>(-1));
    const Bytes beat = Wire(TBP_OP_HEARTBEAT, 252, {});
    Bytes bad = Wire(TBP_OP_PAT, 252, {1, 2});
    bad.pop_back();
    ASSERT_EQ(mq_send(parser, reinterpret_cast<const char *>(bad.data()), bad.size(), 2), 0);
    ASSERT_EQ(mq_send(parser, reinterpret_cast<const char *>(beat.data()), beat.size(), 2), 0);
    mq_close(parser);
    std::vector<u8> buf(static_cast<size_t>(q->attr.mq_msgsize));
    auto msg = std::make_unique<TBPMsg_st>();
    EXPECT_TRUE(TBP_MsgQServerCycle(q, buf.data(), static_cast<u32>(buf.size()), msg.get()));
    EXPECT_EQ(Count("ERROR", "MSGQ", "TBP_ParseMsg error:0xc00"), 1);
    EXPECT_TRUE(TBP_MsgQServerCycle(q, buf.data(), static_cast<u32>(buf.size()), msg.get()));
    pollfd p{HeartbeatEventFd.load(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 1);
}

// A card's queues outlive it; its root's owner removes both, and only them.
TEST_F(TpLinkTest, TheQueuesOfOneRootAreRemovedWhole)
{
    const std::string root = Platform_Root();
    const std::string recv = TBP_RecvQueueName(), send = TRF_SendQueueName();
    MsgQParams_st *in = TBP_GetRecvMsgQParams();
    MsgQParams_st *out = TRF_GetSendMsgQParams();
    ASSERT_EQ(in->MsgQ_Open(in), 0);
    ASSERT_EQ(out->MsgQ_Open(out), 0);
    TBP_CloseQueues();
    // Another card's queue, of the same name under another root.
    const std::string other = MsgQ_NameUnderRoot(root + "/other", "/TableProcess_TBP");
    ASSERT_NE(other, send);
    mq_attr attr{};
    attr.mq_maxmsg = 1;
    attr.mq_msgsize = 16;
    const mqd_t kept = mq_open(other.c_str(), O_RDWR | O_CREAT, 0600, &attr);
    ASSERT_NE(kept, static_cast<mqd_t>(-1));
    mq_close(kept);

    TBP_UnlinkQueuesUnder(root);
    for (const std::string &name : {recv, send}) {
        EXPECT_EQ(mq_open(name.c_str(), O_RDONLY), static_cast<mqd_t>(-1)) << name;
        EXPECT_EQ(errno, ENOENT) << name;
    }
    EXPECT_EQ(mq_unlink(other.c_str()), 0) << "another root's queue was removed";
}

TEST_F(TpLinkTest, TheCaptureSocketTakesOnlyDatagramsSentToTheGroup)
{
    const u16 port = static_cast<u16>(20000 + getpid() % 20000);
    int fd = -1;
    TRF_SetCaptureSettings({0x7F000001, port, "lo"});
    TRF_MulticastRecvSocketInit(0x7F000001, port, &fd);
    ASSERT_GE(fd, 0);
    const int out = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(out, 0);
    Bytes dgram(196, 0);
    dgram[1] = 0xFD;
    dgram[8] = 0x47;
    auto sendTo = [&](u32 addr) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(addr);
        return ::sendto(out, dgram.data(), dgram.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    };
    ASSERT_EQ(sendTo(0x7F000002), 196);  // another address of this machine
    ASSERT_EQ(sendTo(0x7F000001), 196);
    ASSERT_TRUE(TRF_FilterPsiCycle(fd));
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 50), 0) << "only the datagram sent to the group arrived";
    const std::vector<Bytes> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][3], 0xFD);
    ::close(out);
    ::close(fd);
    EXPECT_EQ(Count("INFO", "INIT", "MulticastIP 127.0.0.1, port " + std::to_string(port)), 1);
    // The group is logged most significant byte first, each byte whole.
    int other = -1;
    TRF_MulticastRecvSocketInit(0x7F01FE03, port, &other);
    if (other >= 0) ::close(other);
    EXPECT_EQ(Count("INFO", "INIT", "MulticastIP 127.1.254.3, port " + std::to_string(port)), 1);
    TRF_SetCaptureSettings({TRF_DEFAULT_GROUP, TRF_DEFAULT_PORT, "eth0"});

    const u64 mark = SimFpga_JournalMark();
    TRF_SetDstAddress(TRF_DEFAULT_GROUP, TRF_DEFAULT_PORT);
    EXPECT_EQ(SimFpga_WritesSince(mark), (std::vector<SimFpgaWrite_st>{
                                             {567, 0x1005E}, {568, 0x646464}, {569, 0xE3646464}, {570, 10000}}));
    const SimFpgaPlainView_st v = SimFpga_GetPlainView();
    EXPECT_EQ(v.captureGroup, 0xE3646464u);
    EXPECT_EQ(v.capturePort, 10000u);
}

}  // namespace
}  // namespace scantest

// The table-parser threads: when the monitor thread updates a channel, what
// a rescan from the store puts into the model, and the heartbeat's restarts
// of the parser program.
#include "scan/tp_threads.h"

#include "common/journal.h"
#include "core/cmd.h"
#include "core/event.h"
#include "scan/scanner.h"
#include "scan/scanreq.h"
#include "scan/tp_link.h"
#include "tp_fixture.h"
#include "tsmodel/edit_in.h"
#include "tsmodel/lists_in.h"

#include <mqueue.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace scantest {
namespace {

class TpThreadsTest : public TableParserTest {
protected:
    void SetUp() override
    {
        TableParserTest::SetUp();
        ASSERT_EQ(TSP_InitTempTSInfo(), 0u);
        ASSERT_EQ(TBP_CreateEvents(), 0u);
        TBP_ClearPending();
        TBP_CloseQueues();
        mq_unlink(TRF_SendQueueName().c_str());
        TRF_InitParams();
        saved_ = IsAutoScanFlag;
        IsAutoScanFlag = 0;
        for (auto &f : TSScan_flag) f.store(0);
        for (auto &f : TSScan_flag2) f.store(0);
        for (auto &c : ScanCount) c.store(0);
    }
    void TearDown() override
    {
        IsAutoScanFlag = saved_;
        TBP_StopParser();
        TBP_CloseQueues();
        TBP_UnlinkQueuesUnder(Platform_Root());
        for (auto &fd : TSEventFd)
            if (fd.load() >= 0) ::close(fd.exchange(-1));
        if (HeartbeatEventFd.load() >= 0) ::close(HeartbeatEventFd.exchange(-1));
        TableParserTest::TearDown();
    }
    static void Notify(u16 channel) { ASSERT_EQ(Event_Write(TSEventFd[channel].load()), 0); }
    static u32 Configs()
    {
        u32 n = 0;
        const mqd_t q = mq_open(TRF_SendQueueName().c_str(), O_RDONLY | O_NONBLOCK);
        if (q == static_cast<mqd_t>(-1)) return 0;
        char buf[TBP_PACKET_MSG_LEN];
        while (mq_receive(q, buf, sizeof buf, nullptr) == static_cast<ssize_t>(TBP_CONFIG_MSG_LEN) && buf[1] == 0) ++n;
        mq_close(q);
        return n;
    }
    // Channel 0 carries these PIDs; the store holds a PAT of two services
    // with their PMTs.
    static void Tables()
    {
        std::vector<SimTsPacket> packets;
        for (u16 pid : {0x0, 0x11, 0x100, 0x101, 0x102, 0x200, 0x201, 0x300, 0x1FFF}) packets.push_back(Raw(pid, false, 0, {}));
        ASSERT_EQ(SimFeeds_SetPackets(TSP_InputChannel2StreamID(0), packets, 20000000), SIM_FEED_OK);
        ASSERT_EQ(Deliver(TBP_OP_PAT, 0, {Pat(1, {{10, 0x100}, {20, 0x200}})}), 0u);
        ASSERT_EQ(Deliver(TBP_OP_PMT, 0, {Pmt(10, 0x101, 0, {}, {{2, 0x102, {}, {}}}), Pmt(20, 0x201, 0, {}, {})}), 0u);
    }
    static std::vector<std::string> Actions()
    {
        std::vector<std::string> out;
        for (const std::string &line : testcommon::ReadLines(Cmd_SimJournalPath())) {
            cJSON *e = cJSON_Parse(line.c_str());
            const cJSON *a = cJSON_GetObjectItemCaseSensitive(e, "action");
            const auto argv = testcommon::ArgvOf(e);
            out.push_back(std::string(cJSON_IsString(a) ? a->valuestring : "") + " " + (argv.empty() ? "" : argv[0]));
            cJSON_Delete(e);
        }
        return out;
    }
    u8 saved_ = 0;
};

// Every channel, 0 to 7, gets a notification handle of its own.
TEST_F(TpThreadsTest, EveryChannelGetsItsEventHandle)
{
    std::vector<int> fds;
    for (const auto &fd : TSEventFd) fds.push_back(fd.load());
    for (size_t c = 0; c < fds.size(); ++c) EXPECT_GE(fds[c], 0) << c;
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ(std::unique(fds.begin(), fds.end()), fds.end()) << "eight handles";
    EXPECT_GE(HeartbeatEventFd.load(), 0);
}

TEST_F(TpThreadsTest, NotificationsPostponeEveryUpdateUntilTheParserIsQuiet)
{
    Notify(0);
    EXPECT_EQ(TBP_MonitorCycle(1000), 0u);
    Notify(2);
    Notify(0);
    Notify(0);
    // Channel 0's two counts take two wake-ups; channel 2's goes with the first.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(TBP_MonitorCycle(1000), 0u) << "a wake-up runs no update";
    EXPECT_EQ(Rec().biss, 0u);
    EXPECT_EQ(TBP_MonitorCycle(0), 2u) << "one update for each notified channel";
    EXPECT_EQ(Rec().biss, 2u);
    EXPECT_EQ(TBP_MonitorCycle(0), 0u);
}

TEST_F(TpThreadsTest, WithoutScanningOrARescanOnlyTheBissCheckRuns)
{
    ASSERT_NO_FATAL_FAILURE(Tables());
    EXPECT_EQ(TBP_UpdateTsInfo(0), 0u);
    EXPECT_EQ(Rec().biss, 1u);
    EXPECT_EQ(Rec().stores, 0u);
    u16 ts = 0;
    EXPECT_EQ(TSP_GetInputTSIndex(0, &L(), &ts), 2055u);
    EXPECT_FALSE(Logged("is not Enable"));
    IsAutoScanFlag = 1;
    EXPECT_EQ(TBP_UpdateTsInfo(0), 0u);
    EXPECT_TRUE(Logged("u16Channel[0] is not Enable")) << "the store-fed monitor was asked";
}

TEST_F(TpThreadsTest, ARescanBuildsTheChannelFromTheStoreAndMergesIt)
{
    ASSERT_NO_FATAL_FAILURE(Tables());
    TSScan_flag[0].store(1);
    EXPECT_EQ(TBP_UpdateTsInfo(0), 0u);
    EXPECT_EQ(Rec().stores, 1u);
    EXPECT_EQ(TSP_IfNeedToScanTS(0), 0);
    u16 ts = 0;
    ASSERT_EQ(TSP_GetInputTSIndex(0, &L(), &ts), 0u);
    IndexList_st progs{};
    ASSERT_EQ(TSP_GetInTSProgIndexList(ts, &L(), &progs), 0u);
    ASSERT_EQ(progs.u16IndexListNum, 2u);
    EXPECT_EQ(L().pInputProgram[progs.aru16Index[0]].u16ServiceID, 10u);
    // 0x300 is on the channel and in no table: a pass-through PID. 0x1FFF is not.
    IndexList_st others{};
    ASSERT_EQ(TSP_GetInTSOtherPIDIndexList(ts, &L(), &others), 0u);
    ASSERT_EQ(others.u16IndexListNum, 1u);
    EXPECT_EQ(L().pInputPID[others.aru16Index[0]].u16PID, 0x300u);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// A program with a PCR, one stream and two program ECMs reaches the model
// whole: every one of its records is copied.
TEST_F(TpThreadsTest, ARescannedProgramReachesTheModelWithItsProgramEcms)
{
    std::vector<SimTsPacket> packets;
    for (u16 pid : {0x0, 0x100, 0x101, 0x102, 0x150, 0x151}) packets.push_back(Raw(pid, false, 0, {}));
    ASSERT_EQ(SimFeeds_SetPackets(TSP_InputChannel2StreamID(0), packets, 20000000), SIM_FEED_OK);
    ASSERT_EQ(Deliver(TBP_OP_PAT, 0, {Pat(1, {{10, 0x100}})}), 0u);
    ASSERT_EQ(Deliver(TBP_OP_PMT, 0, {Pmt(10, 0x101, 0, {}, {{2, 0x102, {}, {}}}, {{0x0100, 0x150}, {0x0200, 0x151}})}),
              0u);
    TSScan_flag[0].store(1);
    EXPECT_EQ(TBP_UpdateTsInfo(0), 0u);
    u16 ts = 0;
    ASSERT_EQ(TSP_GetInputTSIndex(0, &L(), &ts), 0u);
    IndexList_st progs{};
    ASSERT_EQ(TSP_GetInTSProgIndexList(ts, &L(), &progs), 0u);
    ASSERT_EQ(progs.u16IndexListNum, 1u);
    const u16 p = progs.aru16Index[0];
    auto pids = [&](u32 (*list)(u16, TSParam_st *, IndexList_st *)) {
        IndexList_st l{};
        EXPECT_EQ(list(p, &L(), &l), 0u);
        std::vector<u16> out;
        for (u16 n = 0; n < l.u16IndexListNum; ++n) out.push_back(L().pInputPID[l.aru16Index[n]].u16PID);
        return out;
    };
    EXPECT_EQ(pids(TSP_GetInProgESPIDIndexList), (std::vector<u16>{0x102}));
    EXPECT_EQ(pids(TSP_GetInProgPSECMPIDIndexList), (std::vector<u16>{0x150, 0x151}));
    const InputProg_st &prog = std::as_const(L().pInputProgram)[p];
    // Lists the TS and the stream do not have stay empty.
    EXPECT_EQ(std::as_const(L().pInputTS)[ts].u16FirstEMMPIDIndex, TSP_INDEX_NONE);
    EXPECT_EQ(std::as_const(L().pInputTS)[ts].u16FirstOtherPIDIndex, TSP_INDEX_NONE);
    EXPECT_EQ(std::as_const(L().pInputPID)[prog.u16FirstESIndex].u16FirstESECMIndex, TSP_INDEX_NONE);
    ASSERT_NE(prog.u16PCRIndex, TSP_INDEX_NONE);
    EXPECT_EQ(std::as_const(L().pInputPID)[prog.u16PCRIndex].u16PID, 0x101u);
    // Four records in all, each its own.
    std::vector<u16> records{prog.u16PCRIndex};
    IndexList_st l{};
    ASSERT_EQ(TSP_GetInProgESPIDIndexList(p, &L(), &l), 0u);
    records.push_back(l.aru16Index[0]);
    ASSERT_EQ(TSP_GetInProgPSECMPIDIndexList(p, &L(), &l), 0u);
    records.insert(records.end(), l.aru16Index, l.aru16Index + l.u16IndexListNum);
    std::sort(records.begin(), records.end());
    EXPECT_EQ(std::unique(records.begin(), records.end()), records.end());
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// Entries past the counts of the stored CAT and PMT name no table PID: each
// count is the last entry read, so 0x300 stays a pass-through PID.
TEST_F(TpThreadsTest, StoredEntriesPastTheirCountsNameNoTablePid)
{
    ASSERT_NO_FATAL_FAILURE(Tables());
    auto cat = std::make_unique<CATInfo_st>();
    cat->u16CaSysNum = 1;
    cat->arstCaSys[0] = {0x0B00, 0x0201, 4, {}};
    cat->arstCaSys[1] = {0x0B00, 0x0300, 4, {}};
    ASSERT_EQ(TBP_UpdateCatInfo(0, cat.get()), 0u);
    auto pmt = std::make_unique<PMTInfo_st>();
    ASSERT_EQ(TBP_CopyPmt(0, 10, pmt.get()), 0u);
    ASSERT_EQ(pmt->u8EsNum, 1u);
    pmt->arstEs[1] = pmt->arstEs[0];
    pmt->arstEs[1].u16Pid = 0x300;                       // a stream past the count
    pmt->arstEs[0].arstCaSys[0] = {0x0B00, 0x300};       // a stream ECM past its count
    pmt->arstCaSys[0] = {0x0B00, 0x300};                 // a program ECM past its count
    ASSERT_EQ(TBP_UpdatePmtInfo(0, pmt.get()), 0u);
    ASSERT_EQ(TBP_ParseSI(0), 0u);
    TSParam_st &s = *TSP_GetTempTSInfo(0);
    u16 ts = 0;
    ASSERT_EQ(TSP_GetInputTSIndex(0, &s, &ts), 0u);
    IndexList_st others{};
    ASSERT_EQ(TSP_GetInTSOtherPIDIndexList(ts, &s, &others), 0u);
    ASSERT_EQ(others.u16IndexListNum, 1u);
    EXPECT_EQ(s.pInputPID[others.aru16Index[0]].u16PID, 0x300u);
}

// The second rescan finds the channel's TS live and merges into it: the
// same TS record, the new service added beside the two it had.
TEST_F(TpThreadsTest, ASecondRescanMergesIntoTheChannelsLiveTS)
{
    ASSERT_NO_FATAL_FAILURE(Tables());
    TSScan_flag[0].store(1);
    ASSERT_EQ(TBP_UpdateTsInfo(0), 0u);
    u16 first = 0;
    ASSERT_EQ(TSP_GetInputTSIndex(0, &L(), &first), 0u);

    ASSERT_EQ(Deliver(TBP_OP_PAT, 0, {Pat(2, {{10, 0x100}, {20, 0x200}, {30, 0x300}})}), 0u);
    ASSERT_EQ(Deliver(TBP_OP_PMT, 0, {Pmt(30, 0x301, 0, {}, {})}), 0u);
    TSScan_flag[0].store(1);
    ASSERT_EQ(TBP_UpdateTsInfo(0), 0u);
    EXPECT_EQ(Rec().stores, 2u);
    u16 second = 0;
    ASSERT_EQ(TSP_GetInputTSIndex(0, &L(), &second), 0u);
    EXPECT_EQ(second, first);
    IndexList_st progs{};
    ASSERT_EQ(TSP_GetInTSProgIndexList(second, &L(), &progs), 0u);
    std::vector<u16> services;
    for (u32 k = 0; k < progs.u16IndexListNum; ++k) services.push_back(L().pInputProgram[progs.aru16Index[k]].u16ServiceID);
    std::sort(services.begin(), services.end());
    EXPECT_EQ(services, (std::vector<u16>{10, 20, 30}));
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(TpThreadsTest, ARescanRecordsAtMostFiftyPassThroughPids)
{
    for (u16 extra : {50, 51}) {
        SCOPED_TRACE(extra);
        testlog::Clear();
        std::vector<SimTsPacket> packets;
        for (u16 pid : {0x0, 0x100, 0x101}) packets.push_back(Raw(pid, false, 0, {}));
        for (u16 pid = 0x400; pid < 0x400 + extra; ++pid) packets.push_back(Raw(pid, false, 0, {}));
        ASSERT_EQ(SimFeeds_SetPackets(TSP_InputChannel2StreamID(0), packets, 20000000), SIM_FEED_OK);
        ASSERT_EQ(Deliver(TBP_OP_PAT, 0, {Pat(1, {{10, 0x100}})}), 0u);
        ASSERT_EQ(Deliver(TBP_OP_PMT, 0, {Pmt(10, 0x101, 0, {}, {})}), 0u);
        TSScan_flag[0].store(1);
        ASSERT_EQ(TBP_UpdateTsInfo(0), 0u);
        u16 ts = 0;
        ASSERT_EQ(TSP_GetInputTSIndex(0, &L(), &ts), 0u);
        IndexList_st others{};
        ASSERT_EQ(TSP_GetInTSOtherPIDIndexList(ts, &L(), &others), 0u);
        ASSERT_EQ(others.u16IndexListNum, 50u);
        EXPECT_EQ(L().pInputPID[others.aru16Index[49]].u16PID, 0x400u + 49);
        EXPECT_EQ(Count("ERROR", "TSP", "Scan TS otherPID number bigger than 50"), extra == 51 ? 1 : 0);
    }
}

TEST_F(TpThreadsTest, UpTo499PresentPidsAreLoggedOneByOne)
{
    struct DebugOn {
        u8 was = static_cast<u8>(log_IsLevelEnable("DEBUG"));
        DebugOn() { log_SetLevel("DEBUG", 1); }
        ~DebugOn() { log_SetLevel("DEBUG", was); }
    } debug;
    for (u16 present : {499, 500}) {
        SCOPED_TRACE(present);
        testlog::Clear();
        std::vector<SimTsPacket> packets;
        for (u16 pid : {0x0, 0x100, 0x101}) packets.push_back(Raw(pid, false, 0, {}));
        for (u16 pid = 0x400; pid < 0x400 + present - 3; ++pid) packets.push_back(Raw(pid, false, 0, {}));
        ASSERT_EQ(SimFeeds_SetPackets(TSP_InputChannel2StreamID(0), packets, 20000000), SIM_FEED_OK);
        ASSERT_EQ(Deliver(TBP_OP_PAT, 0, {Pat(1, {{10, 0x100}})}), 0u);
        ASSERT_EQ(Deliver(TBP_OP_PMT, 0, {Pmt(10, 0x101, 0, {}, {})}), 0u);
        TSScan_flag[0].store(1);
        ASSERT_EQ(TBP_UpdateTsInfo(0), 0u);
        EXPECT_EQ(Count("DEBUG", "TSP", "u16Channel[0] aru16PIDList["), present <= 499 ? present : 0);
        EXPECT_EQ(Count("DEBUG", "TSP", "u16Channel[0] too many pids[500]"), present == 500 ? 1 : 0);
    }
}

TEST_F(TpThreadsTest, AFailedRescanIsNotMergedAndItsRequestsEnd)
{
    ASSERT_NO_FATAL_FAILURE(Tables());
    TSScan_flag[0].store(1);
    ASSERT_EQ(TBP_UpdateTsInfo(0), 0u);
    ASSERT_EQ(Rec().stores, 1u);
    // The parser reports the PAT gone: the rescan fails, the model keeps the channel.
    auto empty = Msg(TBP_OP_PAT, TSP_InputChannel2StreamID(0), {});
    TBP_ParseSection(empty.get());
    TSScan_flag[0].store(1);
    ASSERT_EQ(TBP_UpdateTsInfo(0), 0u);
    EXPECT_TRUE(Logged("u16Channel[0] TBP_ParseSI error[0x807]"));
    EXPECT_EQ(Rec().stores, 1u);
    u16 ts = 0;
    ASSERT_EQ(TSP_GetInputTSIndex(0, &L(), &ts), 0u);
    IndexList_st progs{};
    ASSERT_EQ(TSP_GetInTSProgIndexList(ts, &L(), &progs), 0u);
    EXPECT_EQ(progs.u16IndexListNum, 2u);
    EXPECT_EQ(TSP_IfNeedToScanTS(0), 0);
}

// The CAT's EMM PIDs become the TS's EMM records and known PIDs, and the
// rescan goes on to the programs after it.
TEST_F(TpThreadsTest, ARescanTakesTheCatsEmmPidsAndGoesOnToThePrograms)
{
    ASSERT_NO_FATAL_FAILURE(Tables());
    Bytes body = CaDescriptor(0x0B00, 0x300);
    ASSERT_EQ(Deliver(TBP_OP_CAT, 0, {Section(0x01, 0xFFFF, 0, 0, body)}), 0u);
    TSScan_flag[0].store(1);
    ASSERT_EQ(TBP_UpdateTsInfo(0), 0u);
    EXPECT_EQ(Rec().stores, 1u);
    u16 ts = 0;
    ASSERT_EQ(TSP_GetInputTSIndex(0, &L(), &ts), 0u);
    IndexList_st emm{};
    ASSERT_EQ(TSP_GetInTSEMMPIDIndexList(ts, &L(), &emm), 0u);
    ASSERT_EQ(emm.u16IndexListNum, 1u);
    EXPECT_EQ(L().pInputPID[emm.aru16Index[0]].u16PID, 0x300u);
    EXPECT_EQ(L().pInputPID[emm.aru16Index[0]].u16CASID, 0x0B00u);
    IndexList_st progs{};
    ASSERT_EQ(TSP_GetInTSProgIndexList(ts, &L(), &progs), 0u);
    ASSERT_EQ(progs.u16IndexListNum, 2u);
    // Program 10 is filled from its PMT: its one ES.
    IndexList_st es{};
    ASSERT_EQ(TSP_GetInProgESPIDIndexList(progs.aru16Index[0], &L(), &es), 0u);
    ASSERT_EQ(es.u16IndexListNum, 1u);
    EXPECT_EQ(L().pInputPID[es.aru16Index[0]].u16PID, 0x102u);
    // 0x300 is the EMM now, so no pass-through PID is left.
    IndexList_st others{};
    ASSERT_EQ(TSP_GetInTSOtherPIDIndexList(ts, &L(), &others), 0u);
    EXPECT_EQ(others.u16IndexListNum, 0u);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// No PID on the channel ends the rescan with 2060; one PID is enough to go on.
TEST_F(TpThreadsTest, ARescanNeedsOnePresentPid)
{
    ASSERT_NO_FATAL_FAILURE(Tables());
    ASSERT_EQ(SimFeeds_SetPackets(TSP_InputChannel2StreamID(0), {Raw(0x0, false, 0, {})}, 20000000), SIM_FEED_OK);
    EXPECT_EQ(TBP_ParseSI(0), 0u);
    EXPECT_FALSE(Logged("u16Channel[0]No PID"));
    SimFeeds_Clear();
    EXPECT_EQ(TBP_ParseSI(0), 2060u);
    EXPECT_TRUE(Logged("u16Channel[0]No PID"));
}

TEST_F(TpThreadsTest, SdtSectionsAreTakenInOrderUpToTheFirstGap)
{
    ASSERT_NO_FATAL_FAILURE(Tables());
    auto sdt = std::make_unique<SDTInfo_st>();
    ASSERT_EQ(SIP_ParseSDT(Sdt(1, 0, 2, 10).data(), 1024, sdt.get()), 0u);
    ASSERT_EQ(TBP_UpdateSdtInfo(0, 0, sdt.get()), 0u);
    ASSERT_EQ(SIP_ParseSDT(Sdt(1, 2, 2, 20).data(), 1024, sdt.get()), 0u);
    ASSERT_EQ(TBP_UpdateSdtInfo(0, 2, sdt.get()), 0u);
    ASSERT_EQ(TBP_ParseSI(0), 0u);
    EXPECT_TRUE(Logged("u16Channel[0] u8SectionNum[1] TBP_GetSdtIndex error"));
    TSParam_st &s = *TSP_GetTempTSInfo(0);
    u16 ts = 0;
    ASSERT_EQ(TSP_GetInputTSIndex(0, &s, &ts), 0u);
    IndexList_st progs{};
    ASSERT_EQ(TSP_GetInTSProgIndexList(ts, &s, &progs), 0u);
    ASSERT_EQ(progs.u16IndexListNum, 2u);
    EXPECT_NE(s.pInputProgram[progs.aru16Index[0]].u8ServiceNameLen, 0u) << "section 0 applied";
    EXPECT_EQ(s.pInputProgram[progs.aru16Index[1]].u8ServiceNameLen, 0u) << "section 2 not reached";
}

// The stored NIT sections are chained into the rescanned TS in number order,
// each marked with the TS; a missing number ends the chain before it.
TEST_F(TpThreadsTest, NitSectionsAreChainedInOrderUpToTheFirstGap)
{
    ASSERT_NO_FATAL_FAILURE(Tables());
    struct Case {
        const char *name;
        std::vector<u16> stored;
        u16 chained;
    };
    const Case cases[] = {{"three", {0, 1, 2}, 3}, {"gap at 1", {0, 2}, 1}, {"none", {}, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (u16 i = 0; i < S().u16NitNum; ++i) S().pstNitInfo[i].u8Valid = 0;
        for (u16 n : c.stored) {
            Bytes raw = Nit(7, static_cast<u8>(n), 2);
            raw.resize(TBP_SECTION_MAX, 0);
            ASSERT_EQ(TBP_UpdateNitInfo(0, n, raw.data()), 0u);
        }
        ASSERT_EQ(TBP_CountNit(0), c.stored.size());
        Clear();
        ASSERT_EQ(TBP_ParseSI(0), 0u);
        EXPECT_EQ(Logged("u16Channel[0] u8SectionNum[1] TBP_GetNitIndex error"), c.chained == 1);
        TSParam_st &s = *TSP_GetTempTSInfo(0);
        u16 ts = 0;
        ASSERT_EQ(TSP_GetInputTSIndex(0, &s, &ts), 0u);
        u16 t = s.pInputTS[ts].u16NITIndex;
        for (u16 j = 0; j < c.chained; ++j) {
            ASSERT_NE(t, TSP_INDEX_NONE);
            EXPECT_EQ(s.pInputTable[t].aru8Section[0], 0x40);
            EXPECT_EQ(s.pInputTable[t].aru8Section[6], j);
            EXPECT_EQ(s.pInputTable[t].u16TSIndex, ts);
            t = s.pInputTable[t].u16NextIndex;
        }
        // After a gap the last section taken still names the next record.
        EXPECT_EQ(t == TSP_INDEX_NONE, c.chained == c.stored.size());
    }
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// On an ATSC card the rescan takes every TVCT section, then the CVCT, instead
// of the SDT and NIT: a program both list ends with the cable table's channel, and
// the PSIP PID 0x1FFB is a table PID where the SDT's 0x11 is passed through.
TEST_F(TpThreadsTest, AnAtscRescanTakesTheTvctThenTheCvct)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(kBoardAtsc));
    ASSERT_EQ(Resource_GetSIMode(), 1u);
    ASSERT_NO_FATAL_FAILURE(Tables());
    std::vector<SimTsPacket> packets;
    for (u16 pid : {0x0, 0x11, 0x100, 0x101, 0x102, 0x200, 0x201, 0x300, 0x1FFB})
        packets.push_back(Raw(pid, false, 0, {}));
    ASSERT_EQ(SimFeeds_SetPackets(TSP_InputChannel2StreamID(0), packets, 20000000), SIM_FEED_OK);
    Deliver(TBP_OP_TVCT, 0, {Vct(0xC8, 1, 0, 1, {{"T10", 5, 1, 10}}), Vct(0xC8, 1, 1, 1, {{"T20", 5, 2, 20}})});
    Deliver(TBP_OP_CVCT, 0, {Vct(0xC9, 1, 0, 0, {{"C10", 6, 1, 10}})});
    ASSERT_EQ(TBP_CountTvct(0), 2u);
    ASSERT_EQ(TBP_CountCvct(0), 1u);
    Clear();  // the deliveries found no live TS to fill
    ASSERT_EQ(TBP_ParseSI(0), 0u);
    TSParam_st &s = *TSP_GetTempTSInfo(0);
    u16 ts = 0;
    ASSERT_EQ(TSP_GetInputTSIndex(0, &s, &ts), 0u);
    IndexList_st progs{};
    ASSERT_EQ(TSP_GetInTSProgIndexList(ts, &s, &progs), 0u);
    ASSERT_EQ(progs.u16IndexListNum, 2u);
    const InputProg_st &p10 = std::as_const(s.pInputProgram)[progs.aru16Index[0]];
    const InputProg_st &p20 = std::as_const(s.pInputProgram)[progs.aru16Index[1]];
    ASSERT_EQ(p10.u16ServiceID, 10u);
    EXPECT_EQ(p10.u8VCTTableID, 0xC9) << "the cable table comes last";
    EXPECT_EQ(p10.u16MajorChannel, 6u);
    EXPECT_EQ(std::string_view(p10.arServiceName, p10.u8ServiceNameLen), "C10");
    EXPECT_EQ(p20.u8VCTTableID, 0xC8) << "from the terrestrial table's second section";
    EXPECT_EQ(p20.u16MajorChannel, 5u);
    EXPECT_EQ(p20.u16MinorChannel, 2u);
    EXPECT_EQ(std::string_view(p20.arServiceName, p20.u8ServiceNameLen), "T20");
    IndexList_st others{};
    ASSERT_EQ(TSP_GetInTSOtherPIDIndexList(ts, &s, &others), 0u);
    std::vector<u16> pids;
    for (u16 k = 0; k < others.u16IndexListNum; ++k) pids.push_back(s.pInputPID[others.aru16Index[k]].u16PID);
    EXPECT_EQ(pids, (std::vector<u16>{0x11, 0x300}));
    EXPECT_EQ(s.pInputTS[ts].u16NITIndex, TSP_INDEX_NONE);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// A stored TVCT or CVCT without its section 0 ends that table's step only.
TEST_F(TpThreadsTest, AVctWithoutItsFirstSectionIsSkippedWithItsOwnLine)
{
    ASSERT_NO_FATAL_FAILURE(SetUpCard(kBoardAtsc));
    ASSERT_NO_FATAL_FAILURE(Tables());
    struct Row {
        const char *name;
        u8 op;
        u8 tableId;
        const char *line;
    };
    const Row rows[] = {{"TVCT", TBP_OP_TVCT, 0xC8, "u16Channel[0] u8SectionNum[0] TBP_GetTvctIndex error"},
                        {"CVCT", TBP_OP_CVCT, 0xC9, "u16Channel[0] u8SectionNum[0] TBP_GetCvctIndex error"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        TBP_DelInValidTvctInfo(0, 0);
        TBP_DelInValidCvctInfo(0, 0);
        auto vct = std::make_unique<VCTInfo_st>();
        const Bytes sec = Vct(r.tableId, 1, 1, 1, {{"X", 3, 3, 10}});
        ASSERT_EQ(SIP_ParseVCT(sec.data(), 1024, r.tableId, vct.get()), 0u);
        ASSERT_EQ(r.tableId == 0xC8 ? TBP_UpdateTvctInfo(0, 1, vct.get()) : TBP_UpdateCvctInfo(0, 1, vct.get()), 0u);
        Clear();
        ASSERT_EQ(TBP_ParseSI(0), 0u);
        EXPECT_TRUE(Logged(r.line));
        TSParam_st &s = *TSP_GetTempTSInfo(0);
        u16 ts = 0;
        ASSERT_EQ(TSP_GetInputTSIndex(0, &s, &ts), 0u);
        IndexList_st progs{};
        ASSERT_EQ(TSP_GetInTSProgIndexList(ts, &s, &progs), 0u);
        ASSERT_EQ(progs.u16IndexListNum, 2u);
        EXPECT_EQ(std::as_const(s.pInputProgram)[progs.aru16Index[0]].u8VCTTableID, 0) << "section 1 not applied";
    }
}

// The copy takes the rescanned TS whole into a model without one for the
// channel and stores the configuration; a channel the model has already, or
// one the rescan did not build, is left alone.
TEST_F(TpThreadsTest, TheRescanIsCopiedOnlyIntoAModelWithoutTheChannel)
{
    ASSERT_NO_FATAL_FAILURE(Tables());
    for (u8 n = 0; n < 2; ++n) {
        Bytes raw = Nit(7, n, 1);
        raw.resize(TBP_SECTION_MAX, 0);
        ASSERT_EQ(TBP_UpdateNitInfo(0, n, raw.data()), 0u);
    }
    ASSERT_EQ(TBP_ParseSI(0), 0u);
    EXPECT_EQ(TBP_Copy2TsInfo(1), 2055u) << "no rescanned TS for channel 1";
    EXPECT_EQ(Rec().stores, 0u);
    ASSERT_EQ(TBP_Copy2TsInfo(0), 0u);
    EXPECT_EQ(Rec().stores, 1u);
    u16 ts = 0;
    ASSERT_EQ(TSP_GetInputTSIndex(0, &L(), &ts), 0u);
    IndexList_st progs{};
    ASSERT_EQ(TSP_GetInTSProgIndexList(ts, &L(), &progs), 0u);
    ASSERT_EQ(progs.u16IndexListNum, 2u);
    EXPECT_EQ(L().pInputProgram[progs.aru16Index[1]].u16ServiceID, 20u);
    // The NIT's two sections are chained in the copy as in the rescan.
    u16 t = L().pInputTS[ts].u16NITIndex;
    for (u8 n = 0; n < 2; ++n) {
        ASSERT_NE(t, TSP_INDEX_NONE);
        EXPECT_EQ(L().pInputTable[t].aru8Section[6], n);
        EXPECT_EQ(L().pInputTable[t].u16TSIndex, ts);
        t = L().pInputTable[t].u16NextIndex;
    }
    EXPECT_EQ(t, TSP_INDEX_NONE);
    EXPECT_EQ(TBP_Copy2TsInfo(0), 0u);
    EXPECT_EQ(Rec().stores, 1u) << "the model's own TS stays, nothing stored";
    u16 again = 0;
    ASSERT_EQ(TSP_GetInputTSIndex(0, &L(), &again), 0u);
    EXPECT_EQ(again, ts);
}

// A configuration that cannot be stored fails the merge and the copy with
// its own code; the model lock is given back, so the next merge runs.
TEST_F(TpThreadsTest, AFailedStoreOfTheConfigurationFailsTheMergeAndTheCopy)
{
    ASSERT_NO_FATAL_FAILURE(Tables());
    ASSERT_EQ(TBP_ParseSI(0), 0u);
    TSPMonitorOps_st ops = TSP_GetMonitorOps();
    const TSPMonitorOps_st good = ops;
    ops.StoreTSConfiguration = [] { return ++Rec().stores, 0x1234u; };
    TSP_SetMonitorOps(ops);
    EXPECT_EQ(TBP_Copy2TsInfo(0), 0x1234u);
    u16 ts = 0;
    ASSERT_EQ(TSP_GetInputTSIndex(0, &L(), &ts), 0u);
    TSP_DelInputTS(ts, &L());
    EXPECT_EQ(TBP_CompareTsInfo(0), 0x1234u);
    EXPECT_TRUE(Logged("u16Channel[0] TSP_StoreTSConfiguration Error,enErrCode[00001234]"));
    // The channel update logs the failed merge with its code, and goes on.
    ASSERT_EQ(TSP_GetInputTSIndex(0, &L(), &ts), 0u);
    TSP_DelInputTS(ts, &L());
    TSScan_flag[0].store(1);
    EXPECT_EQ(TBP_UpdateTsInfo(0), 0u);
    EXPECT_EQ(Count("ERROR", "TSP", "u16Channel[0] TBP_CompareTsInfo error[0x1234]"), 1);
    EXPECT_EQ(Rec().biss, 1u);
    TSP_SetMonitorOps(good);
    EXPECT_EQ(TBP_CompareTsInfo(0), 0u);
    EXPECT_EQ(Rec().stores, 4u);
    Clear();
    TSScan_flag[0].store(1);
    EXPECT_EQ(TBP_UpdateTsInfo(0), 0u);
    EXPECT_EQ(Rec().stores, 5u);
    EXPECT_EQ(Count("ERROR", "TSP", "TBP_CompareTsInfo error"), 0) << "a merge that took logs no error";
}

TEST_F(TpThreadsTest, AHeartbeatBeforeEveryWaitKeepsTheParserAndSilenceRestartsIt)
{
    TBP_StartParser();
    EXPECT_EQ(Configs(), 4u) << "one stream configuration per input";
    EXPECT_EQ(Actions(), (std::vector<std::string>{"start " + Path_Resolve(TBP_PARSER_PROGRAM)}));
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(Event_Write(HeartbeatEventFd.load()), 0);
        EXPECT_FALSE(TBP_HeartbeatCycle(TBP_HEARTBEAT_TIMEOUT_MS));
    }
    EXPECT_EQ(Actions().size(), 1u);
    EXPECT_TRUE(TBP_HeartbeatCycle(0));
    EXPECT_EQ(Count("ERROR", "TSP", "Heartbeat timeout"), 1);
    const std::string parser = Path_Resolve(TBP_PARSER_PROGRAM);
    EXPECT_EQ(Actions(), (std::vector<std::string>{"start " + parser, "stop " + parser, "start " + parser}));
    EXPECT_EQ(Configs(), 4u) << "every configuration sent again";
}

// The monitor thread waits 5 s of quiet, the heartbeat thread 30 s of
// silence, and a started parser is given 2 s before its configurations:
// each wait as the threads run it, on the test clock.
TEST_F(TpThreadsTest, QuietHeartbeatAndSettleTimesAreTheCardsOwn)
{
    u64 before = Timer_TestClockUs();
    TBP_StartParser();
    EXPECT_EQ(Timer_TestClockUs() - before, 2000000u);
    EXPECT_EQ(Configs(), 4u);

    ASSERT_NO_FATAL_FAILURE(Tables());
    ASSERT_NO_FATAL_FAILURE(Notify(0));
    before = Timer_TestClockUs();
    EXPECT_EQ(TBP_MonitorWait(), 0u) << "a notification only postpones";
    EXPECT_EQ(Timer_TestClockUs() - before, 0u);
    EXPECT_EQ(TBP_MonitorWait(), 1u) << "the quiet wait runs the update";
    EXPECT_EQ(Timer_TestClockUs() - before, 5000000u);
    EXPECT_EQ(TBP_MonitorWait(), 0u);
    EXPECT_EQ(Timer_TestClockUs() - before, 10000000u);

    const std::string parser = Path_Resolve(TBP_PARSER_PROGRAM);
    ASSERT_EQ(Event_Write(HeartbeatEventFd.load()), 0);
    before = Timer_TestClockUs();
    EXPECT_FALSE(TBP_HeartbeatWait());
    EXPECT_EQ(Timer_TestClockUs() - before, 0u);
    EXPECT_EQ(Actions(), (std::vector<std::string>{"start " + parser}));
    // 30 s without a heartbeat, then the restart with its 2 s to settle.
    EXPECT_TRUE(TBP_HeartbeatWait());
    EXPECT_EQ(Timer_TestClockUs() - before, 32000000u);
    EXPECT_EQ(Actions(), (std::vector<std::string>{"start " + parser, "stop " + parser, "start " + parser}));
    EXPECT_EQ(Configs(), 4u);
}

}  // namespace
}  // namespace scantest

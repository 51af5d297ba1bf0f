// The PMT change monitor over the simulated scanners: a PAT and PMTs in the
// channel's feed against a hand-built input model, what changes in the
// model, what goes to each routed destination and when the source monitor
// is woken.
#include "scan/pmtmon.h"

#include "core/event.h"
#include "monitor_fixture.h"
#include "scan/bitrate.h"
#include "scan/scanreq.h"
#include "scan/stream_msg.h"
#include "sim/sim_fpga_test_api.h"
#include "tsmodel/edit_in.h"
#include "tsmodel/lists_in.h"

#include <poll.h>
#include <unistd.h>

#include <map>
#include <memory>

namespace {

using scantest::Bytes;
using scantest::EsDef;
using scantest::Rec;

constexpr u8 kRemote = 5;
constexpr u16 kSid = 0x65;
constexpr u16 kPmtPid = 0x100;

class PMTMonitorTest : public scantest::MonitorTest {
protected:
    void SetUp() override
    {
        scantest::MonitorTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(SetUpCard(scantest::kBoardDvbc));
        ASSERT_EQ(TSP_CreateMonitorEvent(), 0u);
        DrainEvents();
    }
    static u32 DrainEvents()
    {
        u32 n = 0;
        pollfd p{s32MonitorEventFd.load(), POLLIN, 0};
        while (poll(&p, 1, 0) == 1) {
            Event_Read(s32MonitorEventFd.load());
            ++n;
        }
        return n;
    }
    // The channel carries these sections, each on its PID, in turn.
    static void Feed(u16 channel, const std::vector<std::pair<u16, Bytes>> &sections)
    {
        std::vector<SimTsPacket> packets;
        for (const auto &[pid, s] : sections)
            for (const auto &p : scantest::Packetize(pid, s)) packets.push_back(p);
        ASSERT_EQ(SimFeeds_SetPackets(TSP_InputChannel2StreamID(channel), std::move(packets), 20000000), SIM_FEED_OK);
    }
    static u32 CrcOf(const Bytes &section)
    {
        auto pmt = std::make_unique<PMTInfo_st>();
        EXPECT_EQ(SIP_ParsePMT(section.data(), static_cast<u16>(section.size()), pmt.get()), 0u);
        return pmt->u32CRC;
    }
    static Bytes BasePmt(u8 version = 0)
    {
        return scantest::Pmt(kSid, 0x101, version, {},
                             {EsDef{0x02, 0x101, {}, {{0x0B00, 0x140}}}, EsDef{0x04, 0x102, {}, {}}});
    }
    // The model as a scan of BasePmt leaves it; the stored CRC is the given one.
    void BaseModel(u32 crc)
    {
        ts_ = TS(0);
        prog_ = Prog(ts_, kSid, kPmtPid, 0x101, 0);
        video_ = Es(prog_, 0x101, 0x02);
        const Bytes ca = scantest::CaDescriptor(0x0B00, 0x140);
        std::copy(ca.begin(), ca.end(), L().pInputPID[video_].aru8ESInfo);
        L().pInputPID[video_].u16ESInfoLength = static_cast<u16>(ca.size());
        ecm_ = Pid(PID_TYPE_ESECM, prog_, video_, 0x140, 0, 0x0B00);
        audio_ = Es(prog_, 0x102, 0x04);
        L().pInputProgram[prog_].u32PMTCRC = crc;
    }
    void RouteToRemote()
    {
        Board(kRemote);
        Route(L().pInputProgram[prog_], kRemote, {3, 40});
    }
    u32 Pass() { return TSP_ProcessMonitorPMT(0); }

    u16 ts_ = 0, prog_ = 0, video_ = 0, ecm_ = 0, audio_ = 0;
};

TEST_F(PMTMonitorTest, AnUnchangedPMTSendsNothingAndWakesNobody)
{
    const Bytes pmt = BasePmt();
    Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})}, {kPmtPid, pmt}});
    BaseModel(CrcOf(pmt));
    RouteToRemote();
    EXPECT_EQ(Pass(), 0u);
    EXPECT_TRUE(Rec().sent.empty());
    EXPECT_EQ(DrainEvents(), 0u);
    for (const auto &f : s_destSlotFlag) EXPECT_EQ(f.load(), 0);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(PMTMonitorTest, APMTMovedWithAnIdenticalSectionIsOnlyLogged)
{
    const Bytes pmt = BasePmt();
    Feed(0, {{0, scantest::Pat(1, {{kSid, 0x120}})}, {0x120, pmt}});
    BaseModel(CrcOf(pmt));
    RouteToRemote();
    EXPECT_EQ(Pass(), 0u);
    EXPECT_TRUE(Logged("PMTPID Changed: old PMTPID[256], new PMTPID[288]"));
    EXPECT_EQ(L().pInputProgram[prog_].u16PMTPID, kPmtPid);
    EXPECT_TRUE(Rec().sent.empty());
    EXPECT_EQ(DrainEvents(), 0u);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(PMTMonitorTest, AVersionChangeAloneServesEveryRoutedPairAndWakesOnce)
{
    const Bytes pmt = BasePmt(4);
    Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})}, {kPmtPid, pmt}});
    BaseModel(CrcOf(BasePmt()));
    RouteToRemote();
    const u8 own = Status_GetSlotID();
    Board(own);
    Route(L().pInputTS[ts_], own, {1});
    EXPECT_EQ(Pass(), 0u);
    EXPECT_EQ(L().pInputProgram[prog_].u8PMTVersion, 4);
    EXPECT_EQ(L().pInputProgram[prog_].u32PMTCRC, CrcOf(pmt));
    EXPECT_TRUE(Rec().sent.empty()) << "nothing but the version changed";
    EXPECT_EQ(s_destSlotFlag[kRemote].load(), 1);
    EXPECT_EQ(s_destSlotFlag[own].load(), 1);
    EXPECT_EQ(CountLogged("need Event_Write to u16DestSlot"), 2u);
    EXPECT_EQ(DrainEvents(), 1u);
    // The next pass finds the CRC stored.
    EXPECT_EQ(Pass(), 0u);
    EXPECT_EQ(DrainEvents(), 0u);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// Two changed programs routed to one slot: each program's propagation flags
// the slot and says so once, and the monitor is woken once for the pass.
TEST_F(PMTMonitorTest, ASlotServedForTwoProgramsIsFlaggedByEach)
{
    const Bytes other = scantest::Pmt(0x66, 0x111, 1, {}, {});
    Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}, {0x66, 0x110}})}, {kPmtPid, BasePmt(2)}, {0x110, other}});
    BaseModel(CrcOf(BasePmt()));
    const u16 second = Prog(ts_, 0x66, 0x110, 0x111, 0);
    RouteToRemote();
    Route(L().pInputProgram[second], kRemote, {7});
    EXPECT_EQ(Pass(), 0u);
    EXPECT_EQ(L().pInputProgram[prog_].u8PMTVersion, 2);
    EXPECT_EQ(L().pInputProgram[second].u8PMTVersion, 1);
    EXPECT_EQ(s_destSlotFlag[kRemote].load(), 1);
    EXPECT_EQ(CountLogged("need Event_Write to u16DestSlot[5]"), 2u);
    EXPECT_EQ(DrainEvents(), 1u);
}

TEST_F(PMTMonitorTest, ASlotWithoutABoardSkipsTheProgramAtEveryPass)
{
    const Bytes pmt = BasePmt(4);
    Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})}, {kPmtPid, pmt}});
    BaseModel(CrcOf(BasePmt()));
    Route(L().pInputProgram[prog_], kRemote, {3});
    for (int pass = 1; pass <= 2; ++pass) {
        EXPECT_EQ(Pass(), 0u);
        EXPECT_EQ(CountLogged("'s DestSlot is not exist"), static_cast<size_t>(pass));
        EXPECT_EQ(L().pInputProgram[prog_].u8PMTVersion, 0);
        EXPECT_EQ(L().pInputProgram[prog_].u32PMTCRC, CrcOf(BasePmt()));
    }
    EXPECT_TRUE(Rec().sent.empty());
    EXPECT_EQ(DrainEvents(), 0u);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(PMTMonitorTest, AProgramRoutedNowhereIsUpdatedSilently)
{
    const Bytes pmt = scantest::Pmt(kSid, 0x1FFF, 2, {}, {EsDef{0x02, 0x101, {}, {{0x0B00, 0x140}}}});
    Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})}, {kPmtPid, pmt}});
    BaseModel(CrcOf(BasePmt()));
    EXPECT_EQ(Pass(), 0u);
    const InputProg_st &p = L().pInputProgram[prog_];
    EXPECT_EQ(p.u16PCRPID, 0x1FFF);
    EXPECT_EQ(p.u16ESNumber, 1);
    EXPECT_EQ(L().pInputPID[audio_].u8Valid, 0);
    EXPECT_EQ(p.u32PMTCRC, CrcOf(pmt));
    EXPECT_TRUE(Rec().sent.empty());
    EXPECT_EQ(DrainEvents(), 0u);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(PMTMonitorTest, AGoneESIsDeletedWithItsECMsButOnlyItsRecordIsSent)
{
    const Bytes pmt = scantest::Pmt(kSid, 0x101, 1, {}, {EsDef{0x04, 0x102, {}, {}}});
    Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})}, {kPmtPid, pmt}});
    BaseModel(CrcOf(BasePmt()));
    RouteToRemote();
    EXPECT_EQ(Pass(), 0u);
    EXPECT_EQ(L().pInputPID[video_].u8Valid, 0);
    EXPECT_EQ(L().pInputPID[ecm_].u8Valid, 0);
    EXPECT_EQ(L().pInputProgram[prog_].u16ESNumber, 1);
    const auto del = OfType(IPCOMM_SEND_DEL_PID_MSG);
    ASSERT_EQ(del.size(), 2u) << "one per routed channel";
    for (const auto &m : del) {
        ASSERT_EQ(m.bytes.size(), 9u);
        EXPECT_EQ(m.bytes[0], 1);
        EXPECT_EQ(U16(m.bytes, 1 + 6), video_);
    }
    EXPECT_EQ(U16(del[0].bytes, 1 + 4), 3);
    EXPECT_EQ(U16(del[1].bytes, 1 + 4), 40);
    EXPECT_TRUE(OfType(IPCOMM_SEND_ADD_PID_MSG).empty());
    EXPECT_EQ(DrainEvents(), 1u);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(PMTMonitorTest, TheSamePIDWithANewStreamTypeIsModifiedNotAdded)
{
    const Bytes pmt = scantest::Pmt(kSid, 0x101, 1, {},
                                    {EsDef{0x02, 0x101, {}, {{0x0B00, 0x140}}}, EsDef{0x0F, 0x102, {}, {}}});
    Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})}, {kPmtPid, pmt}});
    BaseModel(CrcOf(BasePmt()));
    RouteToRemote();
    EXPECT_EQ(Pass(), 0u);
    EXPECT_EQ(L().pInputPID[audio_].u8StreamType, 0x0F);
    const auto mon = OfType(IPCOMM_SEND_MONITOR_PID_MSG);
    ASSERT_EQ(mon.size(), 2u);
    EXPECT_EQ(mon[0].bytes[0], PID_TYPE_ES);
    EXPECT_EQ(mon[0].bytes[1], 0x0F);
    EXPECT_EQ(U16(mon[0].bytes, 12), audio_);
    EXPECT_TRUE(OfType(IPCOMM_SEND_ADD_PID_MSG).empty());
    EXPECT_TRUE(OfType(IPCOMM_SEND_DEL_PID_MSG).empty());
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// A modified ES keeps an ES info of up to 188 bytes whole; a longer one keeps
// the whole descriptors that fit and zeros after them.
TEST_F(PMTMonitorTest, AModifiedEsKeepsItsInfoWithinTheRecordsField)
{
    struct Case {
        size_t length;
        u16 kept;  // 102 + 86 bytes of descriptors, or the first 102 of 102 + 98
    };
    for (const Case c : {Case{188, 188}, Case{200, 102}}) {
        SCOPED_TRACE(c.length);
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
        Rec() = scantest::Recorder{};
        const Bytes info = scantest::Descriptors(c.length);
        const Bytes pmt = scantest::Pmt(kSid, 0x101, 1, {},
                                        {EsDef{0x02, 0x101, {}, {{0x0B00, 0x140}}}, EsDef{0x0F, 0x102, info, {}}});
        Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})}, {kPmtPid, pmt}});
        BaseModel(CrcOf(BasePmt()));
        RouteToRemote();
        EXPECT_EQ(Pass(), 0u);
        const InputPID_st &r = L().pInputPID[audio_];
        EXPECT_EQ(r.u8StreamType, 0x0F);
        EXPECT_EQ(r.u16ESInfoLength, c.kept);
        EXPECT_EQ(Bytes(r.aru8ESInfo, r.aru8ESInfo + c.kept), Bytes(info.begin(), info.begin() + c.kept));
        EXPECT_EQ(Bytes(r.aru8ESInfo + c.kept, r.aru8ESInfo + 188), Bytes(188 - c.kept, 0));
        EXPECT_EQ(Count("ERROR", "TSP", "out of range"), c.length > 188 ? 1 : 0);
    }
}

// A program-level ECM keeps its PID with a new CA system: the record is
// modified in place and the pass goes on to add the program's new ECM.
TEST_F(PMTMonitorTest, AProgramEcmWithANewCaSystemOnTheSamePidIsModified)
{
    const Bytes pmt = scantest::Pmt(kSid, 0x101, 1, {},
                                    {EsDef{0x02, 0x101, {}, {{0x0B00, 0x140}}}, EsDef{0x04, 0x102, {}, {}}},
                                    {{0x0200, 0x150}, {0x0300, 0x151}});
    Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})}, {kPmtPid, pmt}});
    BaseModel(CrcOf(BasePmt()));
    const u16 psEcm = Pid(PID_TYPE_PSECM, prog_, TSP_INDEX_NONE, 0x150, 0, 0x0100);
    RouteToRemote();
    EXPECT_EQ(Pass(), 0u);
    EXPECT_EQ(L().pInputPID[psEcm].u16PID, 0x150);
    EXPECT_EQ(L().pInputPID[psEcm].u16CASID, 0x0200);
    EXPECT_EQ(L().pInputProgram[prog_].u16PSECMPIDNumber, 2);
    // One change record per output channel naming the ECM and its new CA
    // system (beside those of the program info, which holds the CA descriptors).
    std::vector<Bytes> ecmChanges;
    for (const auto &m : OfType(IPCOMM_SEND_MONITOR_PID_MSG))
        if (m.bytes[0] == PID_TYPE_PSECM) ecmChanges.push_back(m.bytes);
    ASSERT_EQ(ecmChanges.size(), 2u);
    for (const Bytes &b : ecmChanges) {
        EXPECT_EQ(U16(b, 4), 0x150);
        EXPECT_EQ(U16(b, 12), psEcm);
        EXPECT_EQ(U16(b, 14), 0x0200);
    }
    const auto add = OfType(IPCOMM_SEND_ADD_PID_MSG);
    ASSERT_FALSE(add.empty());
    EXPECT_EQ(add[0].bytes[0], 1);
    EXPECT_EQ(add[0].bytes[1 + 40], PID_TYPE_PSECM);
    EXPECT_EQ(U16(add[0].bytes, 1 + 42), 0x151);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// A new PCR PID goes into the program and into its PCR record, and each
// routed channel is told of the PCR.
TEST_F(PMTMonitorTest, ANewPcrPidReachesTheProgramAndItsPcrRecord)
{
    const Bytes pmt = scantest::Pmt(kSid, 0x1FF0, 1, {},
                                    {EsDef{0x02, 0x101, {}, {{0x0B00, 0x140}}}, EsDef{0x04, 0x102, {}, {}}});
    Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})}, {kPmtPid, pmt}});
    BaseModel(CrcOf(BasePmt()));
    const u16 pcr = Pid(PID_TYPE_PCR, prog_, TSP_INDEX_NONE, 0x101);
    L().pInputProgram[prog_].u16PCRIndex = pcr;
    RouteToRemote();
    EXPECT_EQ(Pass(), 0u);
    const InputProg_st &p = L().pInputProgram[prog_];
    EXPECT_EQ(p.u16PCRPID, 0x1FF0);
    EXPECT_EQ(p.u16NewPCRPID, 0x1FF0);
    EXPECT_EQ(L().pInputPID[pcr].u16NewPID, 0x1FF0);
    EXPECT_TRUE(Logged("modify input: new PCRPID 0x1ff0, old PCRPID 0x101"));
    size_t told = 0;
    for (const auto &m : OfType(IPCOMM_SEND_MONITOR_PID_MSG)) told += m.bytes[0] == PID_TYPE_PCR ? 1 : 0;
    EXPECT_EQ(told, 2u) << "one per routed channel";
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// A live program the PAT no longer lists is left as it is by the pass.
TEST_F(PMTMonitorTest, AProgramTheCurrentPatDoesNotListIsLeftAlone)
{
    TSP_SetSearchType(0);
    const Bytes pmt = BasePmt(1);
    Feed(0, {{0, scantest::Pat(1, {{0x66, kPmtPid}})}, {kPmtPid, pmt}});
    BaseModel(CrcOf(BasePmt()));
    RouteToRemote();
    EXPECT_EQ(Pass(), 0u);
    EXPECT_TRUE(Logged("not found in PATTable, u16PMTPID[256], u16ServiceID[101]"));
    EXPECT_TRUE(Logged("New Program found in PATTable"));
    EXPECT_EQ(L().pInputProgram[prog_].u8PMTVersion, 0) << "the program's PMT was not taken";
    EXPECT_EQ(L().pInputProgram[prog_].u8Valid, 1);
    EXPECT_TRUE(Rec().sent.empty());
    // The SDT-based search does not report the program missing.
    TSP_SetSearchType(1);
    Clear();
    EXPECT_EQ(Pass(), 0u);
    TSP_SetSearchType(0);
    EXPECT_FALSE(Logged("not found in PATTable"));
    EXPECT_EQ(L().pInputProgram[prog_].u8PMTVersion, 0);
}

// A new PMT that keeps every stored stream, ES ECM and program ECM, two of
// each, adds none of them again and deletes none.
TEST_F(PMTMonitorTest, EveryStoredEntryTheNewPmtKeepsStaysOnce)
{
    const Bytes pmt = scantest::Pmt(kSid, 0x101, 3, {},
                                    {EsDef{0x02, 0x101, {}, {{0x0B00, 0x140}, {0x0B00, 0x141}}}, EsDef{0x04, 0x102, {}, {}}},
                                    {{0x0100, 0x150}, {0x0100, 0x151}});
    Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})}, {kPmtPid, pmt}});
    BaseModel(CrcOf(BasePmt()));
    Pid(PID_TYPE_ESECM, prog_, video_, 0x141, 0, 0x0B00);
    L().pInputPID[video_].u16ESECMPIDNumber = 2;
    Pid(PID_TYPE_PSECM, prog_, TSP_INDEX_NONE, 0x150, 0, 0x0100);
    Pid(PID_TYPE_PSECM, prog_, TSP_INDEX_NONE, 0x151, 0, 0x0100);
    RouteToRemote();
    EXPECT_EQ(Pass(), 0u);
    auto pids = [&](u32 (*list)(u16, TSParam_st *, IndexList_st *), u16 parent) {
        IndexList_st l{};
        EXPECT_EQ(list(parent, &L(), &l), 0u);
        std::vector<u16> out;
        for (u16 n = 0; n < l.u16IndexListNum; ++n) out.push_back(L().pInputPID[l.aru16Index[n]].u16PID);
        return out;
    };
    EXPECT_EQ(pids(TSP_GetInProgESPIDIndexList, prog_), (std::vector<u16>{0x101, 0x102}));
    EXPECT_EQ(pids(TSP_GetInPIDESECMPIDIndexList, video_), (std::vector<u16>{0x140, 0x141}));
    EXPECT_EQ(pids(TSP_GetInProgPSECMPIDIndexList, prog_), (std::vector<u16>{0x150, 0x151}));
    EXPECT_EQ(L().pInputProgram[prog_].u8PMTVersion, 3);
    EXPECT_TRUE(OfType(IPCOMM_SEND_ADD_PID_MSG).empty());
    EXPECT_TRUE(OfType(IPCOMM_SEND_DEL_PID_MSG).empty());
    EXPECT_FALSE(Logged("need to delete"));
}

// The ES-level twin: the stored ES ECM keeps its record and PID and takes
// the new CA system, and each routed channel is told.
TEST_F(PMTMonitorTest, AnEsEcmWithANewCaSystemOnTheSamePidIsModified)
{
    const Bytes pmt = scantest::Pmt(kSid, 0x101, 0, {},
                                    {EsDef{0x02, 0x101, {}, {{0x0C00, 0x140}}}, EsDef{0x04, 0x102, {}, {}}});
    Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})}, {kPmtPid, pmt}});
    BaseModel(CrcOf(BasePmt()));
    RouteToRemote();
    EXPECT_EQ(Pass(), 0u);
    EXPECT_EQ(L().pInputPID[ecm_].u8Valid, 1);
    EXPECT_EQ(L().pInputPID[ecm_].u16PID, 0x140);
    EXPECT_EQ(L().pInputPID[ecm_].u16NewPID, 0x140);
    EXPECT_EQ(L().pInputPID[ecm_].u16CASID, 0x0C00);
    EXPECT_EQ(L().pInputPID[video_].u16ESECMPIDNumber, 1);
    std::vector<Bytes> ecmChanges;
    for (const auto &m : OfType(IPCOMM_SEND_MONITOR_PID_MSG))
        if (m.bytes[0] == PID_TYPE_ESECM) ecmChanges.push_back(m.bytes);
    ASSERT_EQ(ecmChanges.size(), 2u) << "one per routed channel";
    for (const Bytes &b : ecmChanges) {
        EXPECT_EQ(U16(b, 4), 0x140);
        EXPECT_EQ(U16(b, 12), ecm_);
        EXPECT_EQ(U16(b, 14), 0x0C00);
    }
    EXPECT_FALSE(Logged("need to delete ESECM"));
    // Only the ECM and its stream's info (which holds its CA descriptor)
    // changed: no record of the PMT PID, the PCR or the program info goes
    // out, and the version stays.
    std::map<u8, size_t> kinds;
    for (const auto &m : OfType(IPCOMM_SEND_MONITOR_PID_MSG)) ++kinds[m.bytes[0]];
    EXPECT_EQ(kinds, (std::map<u8, size_t>{{PID_TYPE_ES, 2}, {PID_TYPE_ESECM, 2}}));
    EXPECT_TRUE(OfType(IPCOMM_SEND_ADD_DESC_MSG).empty());
    EXPECT_TRUE(OfType(IPCOMM_SEND_DEL_DESC_MSG).empty());
    EXPECT_TRUE(OfType(IPCOMM_SEND_ADD_PID_MSG).empty());
    EXPECT_TRUE(OfType(IPCOMM_SEND_DEL_PID_MSG).empty());
    EXPECT_FALSE(Logged("modify input: new version"));
    EXPECT_FALSE(Logged("modify input: new PCRPID"));
    EXPECT_FALSE(Logged("modify input: new PMTPID"));
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// A PAT that drops the program after one that listed it second: the entry
// the shorter PAT no longer has is not read, and the program is left alone.
TEST_F(PMTMonitorTest, AProgramDroppedFromTheEndOfThePatIsNoLongerMonitored)
{
    TSP_SetSearchType(0);
    Feed(0, {{0, scantest::Pat(1, {{0x66, 0x120}, {kSid, kPmtPid}})}, {kPmtPid, BasePmt(1)}});
    BaseModel(CrcOf(BasePmt()));
    EXPECT_EQ(Pass(), 0u);
    ASSERT_EQ(L().pInputProgram[prog_].u8PMTVersion, 1);
    Feed(0, {{0, scantest::Pat(1, {{0x66, 0x120}})}, {kPmtPid, BasePmt(2)}});
    EXPECT_EQ(Pass(), 0u);
    EXPECT_EQ(L().pInputProgram[prog_].u8PMTVersion, 1);
    EXPECT_TRUE(Logged("not found in PATTable"));
}

// The first and the last of a slot's 256 output channels are both told.
TEST_F(PMTMonitorTest, OutputChannelsZeroAnd255AreBothServed)
{
    const Bytes pmt = scantest::Pmt(kSid, 0x101, 1, {},
                                    {EsDef{0x02, 0x101, {}, {{0x0C00, 0x140}}}, EsDef{0x04, 0x102, {}, {}}});
    Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})}, {kPmtPid, pmt}});
    BaseModel(CrcOf(BasePmt()));
    Board(kRemote);
    Route(L().pInputProgram[prog_], kRemote, {0, 255});
    EXPECT_EQ(Pass(), 0u);
    size_t told = 0;
    for (const auto &m : OfType(IPCOMM_SEND_MONITOR_PID_MSG)) told += m.bytes[0] == PID_TYPE_ESECM ? 1 : 0;
    EXPECT_EQ(told, 2u);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// An ES ECM the new PMT no longer names goes; the one it names instead is
// added under the same stream.
TEST_F(PMTMonitorTest, AnEsEcmOnAnotherPidReplacesTheStoredOne)
{
    const Bytes pmt = scantest::Pmt(kSid, 0x101, 1, {},
                                    {EsDef{0x02, 0x101, {}, {{0x0B00, 0x145}}}, EsDef{0x04, 0x102, {}, {}}});
    Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})}, {kPmtPid, pmt}});
    BaseModel(CrcOf(BasePmt()));
    RouteToRemote();
    EXPECT_EQ(Pass(), 0u);
    EXPECT_TRUE(Logged("need to delete ESECM"));
    IndexList_st l{};
    ASSERT_EQ(TSP_GetInPIDESECMPIDIndexList(video_, &L(), &l), 0u);
    ASSERT_EQ(l.u16IndexListNum, 1u);
    EXPECT_EQ(L().pInputPID[l.aru16Index[0]].u16PID, 0x145);
    EXPECT_EQ(L().pInputPID[l.aru16Index[0]].u16CASID, 0x0B00);
    bool deleted = false;
    for (const auto &m : OfType(IPCOMM_SEND_DEL_PID_MSG)) deleted = deleted || U16(m.bytes, 1 + 6) == ecm_;
    EXPECT_TRUE(deleted) << "the gone ECM's record is sent as deleted";
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// A PMT on a new PID whose section changed: the program takes the new PMT
// PID and the routed channels are told of it.
TEST_F(PMTMonitorTest, AMovedAndChangedPmtGivesTheProgramItsNewPid)
{
    const Bytes pmt = BasePmt(1);
    Feed(0, {{0, scantest::Pat(1, {{kSid, 0x120}})}, {0x120, pmt}});
    BaseModel(CrcOf(BasePmt()));
    RouteToRemote();
    EXPECT_EQ(Pass(), 0u);
    EXPECT_EQ(L().pInputProgram[prog_].u16PMTPID, 0x120);
    EXPECT_EQ(L().pInputProgram[prog_].u8PMTVersion, 1);
    EXPECT_TRUE(Logged("modify input: new PMTPID 0x120, old PMTPID 0x100"));
    std::vector<Bytes> pmtChanges;
    for (const auto &m : OfType(IPCOMM_SEND_MONITOR_PID_MSG))
        if (m.bytes[0] == PID_TYPE_PMT) pmtChanges.push_back(m.bytes);
    ASSERT_EQ(pmtChanges.size(), 2u) << "one per routed channel";
    for (const Bytes &b : pmtChanges) EXPECT_EQ(U16(b, 4), 0x120);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// A PMT with the full twenty program-level CA entries, none on the stored
// ECM's PID: the stored ECM goes and all twenty are added.
TEST_F(PMTMonitorTest, TwentyProgramEcmsReplaceAStoredOneOnAnotherPid)
{
    std::vector<std::pair<u16, u16>> ca;
    for (u16 k = 0; k < 20; ++k) ca.push_back({0x0100, static_cast<u16>(0x160 + k)});
    const Bytes pmt = scantest::Pmt(kSid, 0x101, 1, {},
                                    {EsDef{0x02, 0x101, {}, {{0x0B00, 0x140}}}, EsDef{0x04, 0x102, {}, {}}}, ca);
    Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})}, {kPmtPid, pmt}});
    BaseModel(CrcOf(BasePmt()));
    Pid(PID_TYPE_PSECM, prog_, TSP_INDEX_NONE, 0x150, 0, 0x0100);
    EXPECT_EQ(Pass(), 0u);
    IndexList_st l{};
    ASSERT_EQ(TSP_GetInProgPSECMPIDIndexList(prog_, &L(), &l), 0u);
    std::vector<u16> pids;
    for (u16 n = 0; n < l.u16IndexListNum; ++n) pids.push_back(L().pInputPID[l.aru16Index[n]].u16PID);
    std::vector<u16> want;
    for (const auto &[system, pid] : ca) want.push_back(pid);
    EXPECT_EQ(pids, want);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(PMTMonitorTest, NewStreamsAndECMsAreAddedWithTheirImages)
{
    const Bytes pmt = scantest::Pmt(
        kSid, 0x101, 1, {},
        {EsDef{0x02, 0x101, {}, {{0x0B00, 0x140}, {0x0500, 0x141}}}, EsDef{0x04, 0x102, {}, {}},
         EsDef{0x06, 0x103, {0x56, 0}, {{0x0B00, 0x142}}}},
        {{0x0100, 0x150}});
    Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})}, {kPmtPid, pmt}});
    BaseModel(CrcOf(BasePmt()));
    RouteToRemote();
    EXPECT_EQ(Pass(), 0u);
    const auto add = OfType(IPCOMM_SEND_ADD_PID_MSG);
    ASSERT_EQ(add.size(), 2u);
    const Bytes &b = add[0].bytes;
    ASSERT_EQ(b[0], 4) << "ES ECM, new ES, its ECM, program ECM";
    struct Want {
        u8 type;
        u16 pid;
    };
    const Want want[] = {{PID_TYPE_ESECM, 0x141}, {PID_TYPE_ES, 0x103}, {PID_TYPE_ESECM, 0x142}, {PID_TYPE_PSECM, 0x150}};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(b[1 + 372 * i + 40], want[i].type) << i;
        EXPECT_EQ(U16(b, 1 + 372 * i + 42), want[i].pid) << i;
    }
    EXPECT_EQ(U16(b, 1 + 30), video_) << "an ES-level ECM names its parent";
    const InputProg_st &p = L().pInputProgram[prog_];
    EXPECT_EQ(p.u16ESNumber, 3);
    EXPECT_EQ(p.u16PSECMPIDNumber, 1);
    EXPECT_EQ(L().pInputPID[video_].u16ESECMPIDNumber, 2);
    // Every image and record went in: no error line says otherwise.
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_AddPIDToTemp error"), 0);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_AddDelPIDToTemp error"), 0);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(PMTMonitorTest, LongProgramInfoIsDeletedAndAddedAtEveryChange)
{
    const Bytes info = scantest::Descriptors(300);
    const Bytes first = scantest::Pmt(kSid, 0x101, 1, info, {EsDef{0x04, 0x102, {}, {}}});
    const Bytes second = scantest::Pmt(kSid, 0x101, 2, info, {EsDef{0x04, 0x102, {}, {}}});
    Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})}, {kPmtPid, first}});
    ts_ = TS(0);
    prog_ = Prog(ts_, kSid, kPmtPid, 0x101, 0);
    audio_ = Es(prog_, 0x102, 0x04);
    RouteToRemote();
    EXPECT_EQ(Pass(), 0u);
    const u16 firstDesc = L().pInputProgram[prog_].u16ProgramInfoDescriptorIndex;
    ASSERT_NE(firstDesc, TSP_INDEX_NONE);
    EXPECT_EQ(L().pInputProgram[prog_].u16ProgramInfoLength, 300);
    EXPECT_TRUE(OfType(IPCOMM_SEND_DEL_DESC_MSG).empty()) << "there was no long info before";
    EXPECT_EQ(OfType(IPCOMM_SEND_ADD_DESC_MSG).size(), 2u);
    Rec().sent.clear();

    Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})}, {kPmtPid, second}});
    EXPECT_EQ(Pass(), 0u);
    EXPECT_EQ(OfType(IPCOMM_SEND_DEL_DESC_MSG).size(), 2u);
    const auto add = OfType(IPCOMM_SEND_ADD_DESC_MSG);
    ASSERT_EQ(add.size(), 2u);
    EXPECT_EQ(U16(add[0].bytes, 1 + 4), 300);
    EXPECT_EQ(Bytes(add[0].bytes.begin() + 17, add[0].bytes.begin() + 317), info);
    IndexList_st descs{};
    ASSERT_EQ(TSP_GetInTSDescIndexList(ts_, &L(), &descs), 0u);
    EXPECT_EQ(descs.u16IndexListNum, 1) << "the old record went";
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// 188 bytes of program info are the most the program record holds: they stay
// there, 189 go to a descriptor record, and back at 188 that record goes.
TEST_F(PMTMonitorTest, ProgramInfoOf188BytesStaysInTheRecordAnd189TakeADescriptor)
{
    ts_ = TS(0);
    prog_ = Prog(ts_, kSid, kPmtPid, 0x101, 0);
    audio_ = Es(prog_, 0x102, 0x04);
    RouteToRemote();
    const auto pass = [this](u8 version, size_t length) {
        const Bytes info = scantest::Descriptors(length);
        EXPECT_EQ(info.size(), length);
        Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})},
                 {kPmtPid, scantest::Pmt(kSid, 0x101, version, info, {EsDef{0x04, 0x102, {}, {}}})}});
        Rec().sent.clear();
        EXPECT_EQ(Pass(), 0u);
        return info;
    };
    IndexList_st descs{};

    const Bytes kept = pass(1, 188);
    EXPECT_EQ(L().pInputProgram[prog_].u16ProgramInfoLength, 188);
    EXPECT_EQ(L().pInputProgram[prog_].u16ProgramInfoDescriptorIndex, TSP_INDEX_NONE);
    EXPECT_EQ(Bytes(L().pInputProgram[prog_].aru8ProgramInfo, L().pInputProgram[prog_].aru8ProgramInfo + 188), kept);
    EXPECT_TRUE(OfType(IPCOMM_SEND_ADD_DESC_MSG).empty());
    ASSERT_EQ(TSP_GetInTSDescIndexList(ts_, &L(), &descs), 0u);
    EXPECT_EQ(descs.u16IndexListNum, 0);

    pass(2, 189);
    EXPECT_EQ(L().pInputProgram[prog_].u16ProgramInfoLength, 189);
    EXPECT_NE(L().pInputProgram[prog_].u16ProgramInfoDescriptorIndex, TSP_INDEX_NONE);
    EXPECT_TRUE(OfType(IPCOMM_SEND_DEL_DESC_MSG).empty()) << "188 bytes had no record to delete";
    EXPECT_EQ(OfType(IPCOMM_SEND_ADD_DESC_MSG).size(), 2u);
    ASSERT_EQ(TSP_GetInTSDescIndexList(ts_, &L(), &descs), 0u);
    EXPECT_EQ(descs.u16IndexListNum, 1);

    pass(3, 188);
    EXPECT_EQ(L().pInputProgram[prog_].u16ProgramInfoLength, 188);
    EXPECT_EQ(OfType(IPCOMM_SEND_DEL_DESC_MSG).size(), 2u);
    EXPECT_TRUE(OfType(IPCOMM_SEND_ADD_DESC_MSG).empty());
    ASSERT_EQ(TSP_GetInTSDescIndexList(ts_, &L(), &descs), 0u);
    EXPECT_EQ(descs.u16IndexListNum, 0) << "the record went";
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// A long info length whose descriptor record is missing has nothing to delete:
// the new info is taken and no deletion is sent.
TEST_F(PMTMonitorTest, ALongInfoLengthWithoutItsRecordDeletesNothing)
{
    ts_ = TS(0);
    prog_ = Prog(ts_, kSid, kPmtPid, 0x101, 0);
    audio_ = Es(prog_, 0x102, 0x04);
    RouteToRemote();
    ASSERT_EQ(L().pInputProgram[prog_].u16ProgramInfoDescriptorIndex, TSP_INDEX_NONE);
    L().pInputProgram[prog_].u16ProgramInfoLength = 300;
    const Bytes info = scantest::Descriptors(100);
    Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})},
             {kPmtPid, scantest::Pmt(kSid, 0x101, 1, info, {EsDef{0x04, 0x102, {}, {}}})}});
    Rec().sent.clear();
    EXPECT_EQ(Pass(), 0u);
    EXPECT_TRUE(OfType(IPCOMM_SEND_DEL_DESC_MSG).empty());
    EXPECT_EQ(L().pInputProgram[prog_].u16ProgramInfoLength, 100);
    EXPECT_EQ(Bytes(L().pInputProgram[prog_].aru8ProgramInfo, L().pInputProgram[prog_].aru8ProgramInfo + 100), info);
}

TEST_F(PMTMonitorTest, WithMoreThanFourProgramsEntryIIsReadFromFilterIAnd3)
{
    std::vector<std::pair<u16, Bytes>> feed;
    std::vector<std::pair<u16, u16>> pat;
    ts_ = TS(0);
    std::vector<u16> progs;
    for (u16 k = 0; k < 6; ++k) {
        const u16 sid = static_cast<u16>(10 + k), pid = static_cast<u16>(0x200 + k);
        pat.emplace_back(sid, pid);
        feed.emplace_back(pid, scantest::Pmt(sid, 0x1FFF, 5, {}, {}));
        progs.push_back(Prog(ts_, sid, pid, 0x1FFF, 0));
    }
    feed.insert(feed.begin(), {0, scantest::Pat(1, pat)});
    Feed(0, feed);
    const u64 mark = SimFpga_JournalMark();
    EXPECT_EQ(Pass(), 0u);
    std::vector<SimFpgaWrite_st> armed;
    for (const auto &w : SimFpga_WritesSince(mark))
        if (w.reg >= 516 && w.reg <= 519) armed.push_back(w);
    const std::vector<SimFpgaWrite_st> expected{{516, 0x000}, {516, 0x200}, {517, 0x201}, {518, 0x202}, {519, 0x203},
                                                {516, 0x204}, {517, 0x205}};
    EXPECT_EQ(armed, expected);
    for (u16 p : progs) EXPECT_EQ(L().pInputProgram[p].u8PMTVersion, 5) << p;
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(PMTMonitorTest, AMissingOrBrokenPMTSkipsOnlyItsProgram)
{
    Bytes broken = scantest::Pmt(12, 0x1FFF, 5, {}, {});
    broken.back() ^= 0xFF;
    Feed(0, {{0, scantest::Pat(1, {{10, 0x200}, {11, 0x201}, {12, 0x202}})},
             {0x200, scantest::Pmt(10, 0x1FFF, 5, {}, {})},
             {0x202, broken}});
    ts_ = TS(0);
    const u16 a = Prog(ts_, 10, 0x200, 0x1FFF, 0);
    const u16 b = Prog(ts_, 11, 0x201, 0x1FFF, 0);
    const u16 c = Prog(ts_, 12, 0x202, 0x1FFF, 0);
    EXPECT_EQ(Pass(), 2057u) << "the last program's capture failed its CRC";
    EXPECT_EQ(L().pInputProgram[a].u8PMTVersion, 5);
    EXPECT_EQ(L().pInputProgram[b].u8PMTVersion, 0);
    EXPECT_EQ(L().pInputProgram[c].u8PMTVersion, 0);
    EXPECT_TRUE(Logged("TSP_FastGetPMTInfo Error:enErrCode[00000808], u16InProIndex[1]"));
    EXPECT_TRUE(Logged("TSP_FastGetPMTInfo Error:enErrCode[00000809], u16InProIndex[2]"));
}

TEST_F(PMTMonitorTest, AFailedSendIsSentAgainFirstAndThenTheCRCIsStored)
{
    const Bytes pmt = scantest::Pmt(kSid, 0x1FF0, 1, {}, {EsDef{0x02, 0x101, {}, {{0x0B00, 0x140}}}, EsDef{0x04, 0x102, {}, {}}});
    Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})}, {kPmtPid, pmt}});
    BaseModel(CrcOf(BasePmt()));
    RouteToRemote();
    Rec().failAt = 2;  // the record for the second channel
    EXPECT_EQ(Pass(), 1541u);
    EXPECT_EQ(L().pInputProgram[prog_].u16PCRPID, 0x1FF0) << "the model took the change";
    EXPECT_NE(L().pInputProgram[prog_].u32PMTCRC, CrcOf(pmt));
    EXPECT_EQ(TSP_GetPendingPMTChangeCount(0), 1u);
    EXPECT_EQ(DrainEvents(), 0u);
    EXPECT_EQ(s_destSlotFlag[kRemote].load(), 1) << "the served channel flags its slot";
    ASSERT_EQ(OfType(IPCOMM_SEND_MONITOR_PID_MSG).size(), 1u);

    Rec().sent.clear();
    EXPECT_EQ(Pass(), 0u);
    const auto again = OfType(IPCOMM_SEND_MONITOR_PID_MSG);
    ASSERT_EQ(again.size(), 1u) << "only the channel that missed it";
    EXPECT_EQ(U16(again[0].bytes, 10), 40);
    EXPECT_EQ(U16(again[0].bytes, 4), 0x1FF0);
    EXPECT_EQ(L().pInputProgram[prog_].u32PMTCRC, CrcOf(pmt));
    EXPECT_EQ(TSP_GetPendingPMTChangeCount(0), 0u);
    EXPECT_EQ(DrainEvents(), 1u);
}

TEST_F(PMTMonitorTest, UnsentChangesOfADeletedProgramAreDropped)
{
    const Bytes pmt = scantest::Pmt(kSid, 0x1FF0, 1, {}, {EsDef{0x02, 0x101, {}, {{0x0B00, 0x140}}}, EsDef{0x04, 0x102, {}, {}}});
    Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})}, {kPmtPid, pmt}});
    BaseModel(CrcOf(BasePmt()));
    RouteToRemote();
    Rec().failAt = 1;
    EXPECT_EQ(Pass(), 1541u);
    ASSERT_EQ(TSP_GetPendingPMTChangeCount(0), 1u);
    L().pInputProgram[prog_].u8Valid = 0;
    L().pInputTS[ts_].u16FirstProgIndex = TSP_INDEX_NONE;
    L().pInputTS[ts_].u16ProgramNum = 0;
    Rec().sent.clear();
    EXPECT_EQ(Pass(), 0u);
    EXPECT_EQ(TSP_GetPendingPMTChangeCount(0), 0u);
    EXPECT_TRUE(Rec().sent.empty());
}

// Monitoring needs both words of the channel's bit-rate, and the lock
// except on the CAM card types.
TEST_F(PMTMonitorTest, MonitoringNeedsBothBitRateWordsAndTheLockUnlessACamCard)
{
    struct Case {
        const char *name;
        u32 board, camSelect;
        u32 total, effective;
        u8 lock;
        u8 held;
    };
    const Case cases[] = {
        {"both words, locked", scantest::kBoardDvbc, 9, 2500, 2000, 1, 0},
        {"no effective rate", scantest::kBoardDvbc, 9, 2500, 0, 1, 1},
        {"no total rate", scantest::kBoardDvbc, 9, 0, 2000, 1, 1},
        {"unlocked", scantest::kBoardDvbc, 9, 2500, 2000, 0, 1},
        {"CAM card 8, unlocked", scantest::kBoardCam, 8, 2500, 2000, 0, 0},
        {"CAM card 9, unlocked", scantest::kBoardCam, 9, 2500, 2000, 0, 0},
        {"CAM card 9, no effective rate", scantest::kBoardCam, 9, 2500, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(SetUpCard(c.board, 4, c.camSelect));
        SimCounters_ClearOverrides();
        SimCounters_SetSourceCounts(TSP_InputChannel2StreamID(1), c.total, c.effective);
        Bitrate_SetMonitorInputFlag();
        Bitrate_RefreshCycle();
        Bitrate_ResetMonitorInputFlag();
        Rec().lock = c.lock;
        EXPECT_EQ(TSP_CheckChannelEnable(1), c.held);
    }
    SimCounters_ClearOverrides();
}

TEST_F(PMTMonitorTest, ARescanPendingAnywhereHoldsMonitoringEverywhere)
{
    Feed(0, {{0, scantest::Pat(1, {})}});
    Feed(2, {{0, scantest::Pat(1, {})}});
    Bitrate_SetMonitorInputFlag();
    Bitrate_RefreshCycle();
    TSBitrate_st rate{};
    ASSERT_EQ(Bitrate_GetInputBitrateInfo(0, &rate), 0u);
    ASSERT_NE(rate.u32EffectiveBitrate, 0u);
    ASSERT_NE(rate.u32TotalBitrate, 0u);
    EXPECT_EQ(TSP_CheckChannelEnable(0), 0);
    TSScan_flag[2].store(1);
    EXPECT_EQ(TSP_CheckChannelEnable(0), 1);
    EXPECT_EQ(TSP_MonitorPMT(0), 0u);
    TSScan_flag[2].store(0);
    Rec().lock = 0;
    EXPECT_EQ(TSP_CheckChannelEnable(0), 1) << "unlocked";
    EXPECT_EQ(TSP_MonitorPMT(7), 2050u);
    // Four ports: 3 is the last one monitored, 4 is refused.
    Clear();
    EXPECT_EQ(TSP_MonitorPMT(4), 2050u);
    EXPECT_TRUE(Logged("Input Error,u16Channel[4]"));
    EXPECT_EQ(TSP_MonitorPMT(3), 0u);
    EXPECT_FALSE(Logged("Input Error,u16Channel[3]"));
}

}  // namespace

namespace {

TEST_F(PMTMonitorTest, APassBeforeTheSourceMonitorStartsKeepsItsCount)
{
    const Bytes pmt = BasePmt(4);
    Feed(0, {{0, scantest::Pat(1, {{kSid, kPmtPid}})}, {kPmtPid, pmt}});
    BaseModel(CrcOf(BasePmt()));
    RouteToRemote();
    s32MonitorEventFd.store(-1);  // as before the source monitor's start
    EXPECT_EQ(Pass(), 0u);
    const int fd = s32MonitorEventFd.load();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(TSP_CreateMonitorEvent(), 0u);
    EXPECT_EQ(s32MonitorEventFd.load(), fd) << "the source monitor's start keeps the event the pass made";
    EXPECT_EQ(DrainEvents(), 1u) << "the count waits for the source monitor";
}

}  // namespace

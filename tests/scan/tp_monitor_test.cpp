// The PMT monitor fed by the table-parser store: the live monitor's pass
// with the PAT and PMTs the parser delivered, less the destination-slot
// check, the version comparison and the per-slot lines.
#include "scan/tp_monitor.h"

#include "core/event.h"
#include "scan/scanreq.h"
#include "scan/stream_msg.h"
#include "tp_fixture.h"
#include "tsmodel/lists_in.h"

#include <poll.h>

namespace scantest {
namespace {

constexpr u8 kRemote = 5;
constexpr u16 kSid = 0x65;
constexpr u16 kPmtPid = 0x100;

class TpMonitorTest : public TableParserTest {
protected:
    void SetUp() override
    {
        TableParserTest::SetUp();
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
    static u32 CrcOf(const Bytes &section)
    {
        auto pmt = std::make_unique<PMTInfo_st>();
        EXPECT_EQ(SIP_ParsePMT(section.data(), static_cast<u16>(section.size()), pmt.get()), 0u);
        return pmt->u32CRC;
    }
    static Bytes BasePmt(u8 version = 0, u16 audio = 0x102, const Bytes &info = {})
    {
        return Pmt(kSid, 0x101, version, info, {EsDef{0x02, 0x101, {}, {}}, EsDef{0x04, audio, {}, {}}});
    }
    // The store holds the PAT and this PMT of channel 0.
    static void Store(const Bytes &pmt, u16 pmtPid = kPmtPid)
    {
        ASSERT_EQ(Deliver(TBP_OP_PAT, 0, {Pat(1, {{kSid, pmtPid}})}), 0u);
        ASSERT_EQ(Deliver(TBP_OP_PMT, 0, {pmt}), 0u);
    }
    void BaseModel(u32 crc)
    {
        ts_ = TS(0);
        prog_ = Prog(ts_, kSid, kPmtPid, 0x101, 0);
        Es(prog_, 0x101, 0x02);
        Es(prog_, 0x102, 0x04);
        L().pInputProgram[prog_].u32PMTCRC = crc;
        Board(kRemote);
        Route(L().pInputProgram[prog_], kRemote, {3, 40});
    }
    static u32 Pass() { return TBP_ProcessMonitorPMT(0); }
    u16 ts_ = 0, prog_ = 0;
};

TEST_F(TpMonitorTest, AnUnchangedCrcIsIgnoredEvenUnderANewPmtPid)
{
    const Bytes pmt = BasePmt();
    ASSERT_NO_FATAL_FAILURE(Store(pmt, 0x120));
    BaseModel(CrcOf(pmt));
    EXPECT_EQ(Pass(), 0u);
    EXPECT_TRUE(Logged("PMTPID Changed: old PMTPID[256], new PMTPID[288]"));
    EXPECT_EQ(L().pInputProgram[prog_].u16PMTPID, kPmtPid);
    EXPECT_TRUE(Rec().sent.empty());
    EXPECT_EQ(DrainEvents(), 0u);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(TpMonitorTest, AChangedEsPidIsADeleteAndAnAdd)
{
    ASSERT_NO_FATAL_FAILURE(Store(BasePmt(0, 0x103)));
    BaseModel(CrcOf(BasePmt()));
    EXPECT_EQ(Pass(), 0u);
    EXPECT_EQ(OfType(IPCOMM_SEND_DEL_PID_MSG).size(), 2u);  // one per routed channel
    EXPECT_EQ(OfType(IPCOMM_SEND_ADD_PID_MSG).size(), 2u);
    IndexList_st es{};
    ASSERT_EQ(TSP_GetInProgESPIDIndexList(prog_, &L(), &es), 0u);
    ASSERT_EQ(es.u16IndexListNum, 2u);
    EXPECT_EQ(L().pInputPID[es.aru16Index[1]].u16PID, 0x103u);
    EXPECT_EQ(s_destSlotFlag[kRemote].load(), 1);
    EXPECT_EQ(CountLogged("need Event_Write to u16DestSlot"), 0u);
    EXPECT_EQ(DrainEvents(), 1u);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(TpMonitorTest, ProgramInfoCrossing188BytesMovesBetweenRecordAndDescriptor)
{
    ASSERT_NO_FATAL_FAILURE(Store(BasePmt(1, 0x102, Descriptors(189))));
    BaseModel(CrcOf(BasePmt()));
    EXPECT_EQ(Pass(), 0u);
    EXPECT_NE(L().pInputProgram[prog_].u16ProgramInfoDescriptorIndex, TSP_INDEX_NONE);
    EXPECT_EQ(OfType(IPCOMM_SEND_ADD_DESC_MSG).size(), 2u);
    EXPECT_TRUE(OfType(IPCOMM_SEND_DEL_DESC_MSG).empty());
    Rec().sent.clear();

    ASSERT_NO_FATAL_FAILURE(Store(BasePmt(2, 0x102, Descriptors(188))));
    EXPECT_EQ(Pass(), 0u);
    EXPECT_EQ(OfType(IPCOMM_SEND_DEL_DESC_MSG).size(), 2u);
    EXPECT_EQ(OfType(IPCOMM_SEND_MONITOR_PID_MSG).size(), 2u);
    EXPECT_EQ(L().pInputProgram[prog_].u16ProgramInfoLength, 188u);
    EXPECT_EQ(L().pInputProgram[prog_].u16ProgramInfoDescriptorIndex, TSP_INDEX_NONE);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(TpMonitorTest, AVersionAloneServesEveryRoutedPairWithOneEventAndKeepsTheVersion)
{
    const Bytes pmt = BasePmt(4);
    ASSERT_NO_FATAL_FAILURE(Store(pmt));
    BaseModel(CrcOf(BasePmt()));
    // A second changed program of the pass: still one event.
    const u16 other = Prog(ts_, 0x66, 0x200, 0x201, 0);
    Route(L().pInputProgram[other], kRemote, {7});
    ASSERT_EQ(Deliver(TBP_OP_PAT, 0, {Pat(1, {{kSid, kPmtPid}, {0x66, 0x200}})}), 0u);
    ASSERT_EQ(Deliver(TBP_OP_PMT, 0, {Pmt(0x66, 0x201, 0, {}, {})}), 0u);
    EXPECT_EQ(Pass(), 0u);
    EXPECT_EQ(L().pInputProgram[prog_].u8PMTVersion, 0) << "the version is not copied";
    EXPECT_EQ(L().pInputProgram[prog_].u32PMTCRC, CrcOf(pmt));
    EXPECT_EQ(s_destSlotFlag[kRemote].load(), 1);
    EXPECT_EQ(DrainEvents(), 1u);
    EXPECT_EQ(Pass(), 0u);
    EXPECT_EQ(DrainEvents(), 0u);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(TpMonitorTest, GatesAndMissingTablesEndThePassWithTheirCodes)
{
    EXPECT_EQ(TBP_MonitorPMT(4), 2050u);
    const u8 saved = IsAutoScanFlag;
    IsAutoScanFlag = 0;
    EXPECT_EQ(TBP_MonitorPMT(0), 0u);
    EXPECT_EQ(Count("ERROR", "TSP", "AutoScanFlag is not Enable"), 1);
    IsAutoScanFlag = saved;
    EXPECT_EQ(Pass(), 2055u);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_GetInputTSIndex Error"), 1);
    BaseModel(0);
    EXPECT_EQ(Pass(), 2055u);
    EXPECT_EQ(Count("ERROR", "TSP", "TBP_GetPatIndex Error"), 1);
    // A program whose PMT the store lacks is skipped; the code is the pass's.
    ASSERT_EQ(Deliver(TBP_OP_PAT, 0, {Pat(1, {{kSid, kPmtPid}})}), 0u);
    EXPECT_EQ(Pass(), 2055u);
    EXPECT_EQ(Count("ERROR", "TSP", "TBP_GetPmtIndex error"), 1);
    EXPECT_TRUE(Rec().sent.empty());
}

}  // namespace
}  // namespace scantest

// The CI output look-up table, the CI bypass table and the CAM PID monitors,
// checked in the simulated FPGA's tables and journal.
#include "board/status.h"
#include "devices/fpga.h"
#include "routing/cilut.h"
#include "routing_fixture.h"
#include "scan/descmon.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using routingtest::LiveTest;

struct Decoded {
    u32 num, slot, srcStream, srcPid, destStream, destPid;
    bool operator==(const Decoded &) const = default;
};

// The entry as the FPGA reads its 64 bits.
Decoded Decode(const SimFpgaTableEntry_st &e)
{
    const u64 v = u64{e.words[0]} << 32 | e.words[1];
    return {static_cast<u32>(v >> 52 & 0xFF), static_cast<u32>(v >> 46 & 0x3F), static_cast<u32>(v >> 36 & 0x3FF),
            static_cast<u32>(v >> 23 & 0x1FFF), static_cast<u32>(v >> 13 & 0x3FF), static_cast<u32>(v & 0x1FFF)};
}

class CiLutTest : public LiveTest {
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        Status_SetSlotID(5);
    }
    void TearDown() override
    {
        Status_SetSlotID(0);
        LiveTest::TearDown();
    }
    // PID record i of output TS ts: source channel and PID, output PID.
    static void Pid(u16 i, u8 type, u16 ts, u32 prog, u16 channel, u16 src, u16 out)
    {
        LivePIDs({i}, type, ts, prog);
        PID(i).u16SrcChannel = channel;
        PID(i).u16SrcPID = src;
        PID(i).u16PID = out;
    }
    static void Chain(u16 ts, bool emm, const std::vector<u16> &pids)
    {
        for (size_t k = 0; k < pids.size(); ++k)
            PID(pids[k]).u32NextIndex = k + 1 < pids.size() ? pids[k + 1] : TSP_INDEX32_NONE;
        (emm ? TS(ts).u16EMMPIDNumber : TS(ts).u16OtherPIDNum) = static_cast<u16>(pids.size());
        (emm ? TS(ts).u16FirstEMMPIDIndex : TS(ts).u16FirstOtherPIDIndex) = pids.empty() ? TSP_INDEX_NONE : pids[0];
    }
    static std::vector<Decoded> Table(u32 n)
    {
        std::vector<Decoded> v;
        for (u32 i = 0; i < n; ++i) v.push_back(Decode(SimFpgaTable_Active(SIM_TABLE_CI, 0x800 + i)));
        return v;
    }
    static bool RestIsZero(u32 from)
    {
        for (u32 i = from; i < TSP_CI_LUT_ENTRIES; ++i)
            if (SimFpgaTable_Active(SIM_TABLE_CI, 0x800 + i) != SimFpgaTableEntry_st{}) return false;
        return true;
    }
};

TEST_F(CiLutTest, NothingMuxedWritesAnEmptyTable)
{
    // CAM 0's CI output TS in bypass, CAM 1 without one.
    LiveProgs(0, {0}, 0);
    TS(0).u8BypassFlag = 1;
    const u32 commits = SimFpgaTable_CommitCount(SIM_TABLE_CI);
    ASSERT_EQ(TSP_SetCIOutputLUT(L()), 0u);
    EXPECT_EQ(SimFpgaTable_WriteCount(SIM_TABLE_CI), 2048u);
    EXPECT_EQ(SimFpgaTable_CommitCount(SIM_TABLE_CI), commits + 1);
    EXPECT_TRUE(RestIsZero(0));
    EXPECT_EQ(TSP_SetCIOutputLUT(nullptr), 2050u);
}

TEST_F(CiLutTest, EntriesSortedWithRunsAndOneCopyPerEmmSource)
{
    // CAM 0: program 0 from channel 0 with PCR, one ES with an ES-level ECM,
    // a program-level ECM; EMMs with one source PID twice and PID 0; one other PID.
    LiveProgs(0, {0}, 0);
    Prog(0).u16PCRPID = 0x100;
    Prog(0).u16PCRIndex = 10;
    Pid(10, PID_TYPE_PCR, 0, 0, 0, 0x100, 0x100);
    Pid(11, PID_TYPE_ES, 0, 0, 0, 0x101, 0x201);
    Prog(0).u16ESNumber = 1;
    Prog(0).u16FirstESIndex = 11;
    Pid(12, PID_TYPE_ESECM, 0, 0, 0, 0x600, 0x600);
    PID(11).u16ESECMPIDNumber = 1;
    PID(11).u16FirstESECMIndex = 12;
    Pid(13, PID_TYPE_PSECM, 0, 0, 0, 0x601, 0x601);
    Prog(0).u16PSECMPIDNumber = 1;
    Prog(0).u16FirstPSECMIndex = 13;
    Pid(14, PID_TYPE_EMM, 0, TSP_INDEX_NONE, 0, 0x500, 0x500);
    Pid(15, PID_TYPE_EMM, 0, TSP_INDEX_NONE, 0, 0x500, 0x500);
    Pid(16, PID_TYPE_EMM, 0, TSP_INDEX_NONE, 0, 0, 0);
    Chain(0, true, {16, 14, 15});
    Pid(17, PID_TYPE_OTHER, 0, TSP_INDEX_NONE, 0, 0x20, 0x20);
    Chain(0, false, {17});
    // CAM 1: the same ES and EMM of channel 0, and a program of channel 1 without PCR.
    LiveProgs(1, {1, 2}, 1);
    Pid(20, PID_TYPE_ES, 1, 1, 0, 0x101, 0x101);
    Prog(1).u16ESNumber = 1;
    Prog(1).u16FirstESIndex = 20;
    Prog(2).u16PCRPID = 0x1FFF;
    Prog(2).u16PCRIndex = 22;
    Pid(22, PID_TYPE_PCR, 1, 2, 1, 0x1FFF, 0x1FFF);
    Pid(21, PID_TYPE_EMM, 1, TSP_INDEX_NONE, 0, 0x500, 0x500);
    Chain(1, true, {21});

    ASSERT_EQ(TSP_SetCIOutputLUT(L()), 0u);
    const std::vector<Decoded> expected = {
        {0, 5, 252, 0x020, 250, 0x020}, {0, 5, 252, 0x100, 250, 0x100}, {1, 5, 252, 0x101, 250, 0x201},
        {1, 5, 252, 0x101, 251, 0x101}, {1, 5, 252, 0x500, 250, 0x500}, {1, 5, 252, 0x500, 251, 0x500},
        {0, 5, 252, 0x600, 250, 0x600}, {0, 5, 252, 0x601, 250, 0x601},
    };
    EXPECT_EQ(Table(8), expected);
    EXPECT_TRUE(RestIsZero(8));
    // Words as written: bit 28 marks a used entry.
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_CI, 0x800).words[0], 0x10014FC0u);
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_CI, 0x800).words[1], 0x101F4020u);
    EXPECT_EQ(Count("INFO", "TSP", "CAM[0] EMM entry number is 1"), 1);
    // One line per entry, from the first to the eighth.
    EXPECT_EQ(Count("INFO", "TSP", "Entry[   0],"), 1);
    EXPECT_EQ(Count("INFO", "TSP", "Entry[   7],"), 1);
    EXPECT_EQ(Count("INFO", "TSP", "Entry[   8],"), 0);
    // Each CAM's programs are logged numbered from 1 with their service IDs.
    Prog(0).u16ServiceID = 0x31;
    Prog(1).u16ServiceID = 0x32;
    Prog(2).u16ServiceID = 0x33;
    testlog::Clear();
    ASSERT_EQ(TSP_SetCIOutputLUT(L()), 0u);
    EXPECT_EQ(Count("INFO", "TSP", "]1 serviceId 49,"), 1);
    EXPECT_EQ(Count("INFO", "TSP", "]1 serviceId 50,"), 1);
    EXPECT_EQ(Count("INFO", "TSP", "]2 serviceId 51,"), 1);
    EXPECT_EQ(Count("INFO", "TSP", "]0 serviceId"), 0);
}

TEST_F(CiLutTest, SortIsStableAndRunsAreCounted)
{
    std::vector<CIOutputLUTEntry> e = {
        {0, 2, 253, 0x10, 250, 1}, {0, 2, 252, 0x30, 250, 2}, {0, 2, 253, 0x10, 251, 3}, {0, 2, 252, 0x30, 251, 4},
        {0, 2, 253, 0x10, 250, 5},
    };
    TSP_SortCIOutputLUTEntry(e.data(), static_cast<u16>(e.size()));
    TSP_SumTheSameCIOutputLUTEntry(e.data(), static_cast<u16>(e.size()));
    std::vector<std::pair<u16, u8>> order;
    for (const auto &x : e) order.emplace_back(x.u16DestPID, x.u8Num);
    EXPECT_EQ(order, (std::vector<std::pair<u16, u8>>{{2, 1}, {4, 1}, {1, 2}, {3, 2}, {5, 2}}));
    EXPECT_EQ(TSP_IsCIOutputLUTEntryAlreadyExist(&e[0], e.data(), 5), 1);
    const CIOutputLUTEntry other{2, 2, 252, 0x30, 250, 9};
    EXPECT_EQ(TSP_IsCIOutputLUTEntryAlreadyExist(&other, e.data(), 5), 0);
    EXPECT_EQ(TSP_IsCIOutputLUTEntryAlreadyExist(&e[0], e.data(), 2049), 0);
}

TEST_F(CiLutTest, BypassTableOfEveryPort)
{
    const u32 ports = FPGA_GetPortNumber();
    ASSERT_GE(ports, 2u);
    TSP_BypassAllTS2CIOutput();
    // Slot 5: each input stream passed to itself.
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_CI, 1).words[0], 0x00000004u);
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_CI, 1).words[1], 0x0053F4FDu);
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_CI, 0).words[1], 0x0053F0FCu);
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_CI, ports), SimFpgaTableEntry_st{});
    EXPECT_EQ(SimFpgaTable_WriteCount(SIM_TABLE_CI), 256u);
    EXPECT_EQ(Count("INFO", "TSP", "write bypass out lut reg  u32TempLUTDataH 0x4, u32TempLUTDataL 0x53f4fd"), 1);
}

bool BadReadBack(u32 reg, u32 *value)
{
    *value = reg == 1029 ? 5 : 0;
    return true;
}

TEST_F(CiLutTest, BypassEntryThatNeverReadsBackIsLeftAfterElevenWrites)
{
    SimFpga_AddArea(1029, 1030, BadReadBack, nullptr);
    Clear();
    TSP_BypassAllTS2CIOutput();
    // Eleven writes per port, one error line each, then the empty entries.
    const u32 ports = FPGA_GetPortNumber();
    EXPECT_EQ(SimFpgaTable_WriteCount(SIM_TABLE_CI), ports * 11 + (256 - ports));
    EXPECT_EQ(Count("ERROR", "TSP", "write bypass out lut reg error u32TempLUTDataH 0x5, u32TempLUTDataL 0x0"),
              static_cast<int>(ports));
    EXPECT_EQ(SimFpgaTable_CommitCount(SIM_TABLE_CI), 1u);
}

// Port 0's read-back is wrong the first g_badReads times, then it is what was written.
int g_badReads = 0;
bool LateReadBack(u32 reg, u32 *value)
{
    if (reg == 1029 && g_badReads > 0) {
        --g_badReads;
        *value = 5;
    } else {
        *value = SimFpga_Peek(reg == 1029 ? 1027 : 1028);
    }
    return true;
}

TEST_F(CiLutTest, EveryEighthFailedBypassWriteIsLogged)
{
    struct Case {
        int failures, errorLines;
    };
    SimFpga_AddArea(1029, 1030, LateReadBack, nullptr);
    for (const Case c : {Case{7, 0}, Case{8, 1}}) {
        Clear();
        g_badReads = c.failures;
        const u32 before = SimFpgaTable_WriteCount(SIM_TABLE_CI);
        TSP_BypassAllTS2CIOutput();
        // One write per entry, and one more for each failure of port 0.
        EXPECT_EQ(SimFpgaTable_WriteCount(SIM_TABLE_CI) - before, 256u + c.failures) << c.failures;
        EXPECT_EQ(Count("ERROR", "TSP", "write bypass out lut reg error"), c.errorLines) << c.failures;
        EXPECT_EQ(Count("INFO", "TSP", "write bypass out lut reg  u32TempLUTDataH 0x4, u32TempLUTDataL 0x53f0fc"), 1)
            << c.failures;
    }
}

std::vector<u32> MonitorSlots(u32 from, u32 n)
{
    std::vector<u32> v;
    for (u32 i = from; i < from + n; ++i) v.push_back(SimFpgaTable_Active(SIM_TABLE_CI_MONITOR, i).words[0]);
    return v;
}

TEST_F(CiLutTest, ScramblingCardWatchesOneAvPidPerProgram)
{
    Card(7, TUNER_TYPE_CAM);
    // CAM 0's TS: 70 programs, the first without video or audio.
    std::vector<u16> progs;
    for (u16 k = 0; k < 70; ++k) progs.push_back(k);
    LiveProgs(0, progs, 0);
    for (u16 k = 0; k < 70; ++k) {
        const u16 pid = static_cast<u16>(100 + k);
        LivePIDs({pid}, PID_TYPE_ES, 0, k);
        PID(pid).u8StreamType = k == 0 ? 0x06 : 0x02;
        PID(pid).u16PID = static_cast<u16>(0x400 + k);
        Prog(k).u16ESNumber = 1;
        Prog(k).u16FirstESIndex = pid;
    }
    FPGA_SetCIMonitorPID(64 + 5, 0x2000 | 0x77);  // CAM 1 slot left alone
    TSP_SetScrambPidMonitor();
    const auto s = MonitorSlots(0, 64);
    EXPECT_EQ(s[0], 0u);
    EXPECT_EQ(s[1], 0x2000u | 0x401);
    EXPECT_EQ(s[63], 0x2000u | 0x43F);
    EXPECT_EQ(MonitorSlots(69, 1)[0], 0x2077u);
    EXPECT_EQ(Count("ERROR", "TSP", "CAM0 addr[0] is disable"), 1);

    // Read back: slot p belongs to the program at position p; bit 16 set is clear.
    SimFpgaTable_SetMonitorStatus(SIM_TABLE_CI_MONITOR, 1, 0x10000);
    CIPIDInfo_st info[64];
    u8 n = 0;
    ASSERT_EQ(TSP_GetOutputPIDInfo_Scramble(0, info, &n, L()), 0u);
    ASSERT_EQ(n, 63);
    EXPECT_EQ(info[0].u16PID, 0x401);
    EXPECT_EQ(info[0].u8PIDState, 0);  // slot 1 reports it clear: not scrambled
    EXPECT_EQ(info[1].u16PID, 0x402);
    EXPECT_EQ(info[1].u8PIDState, 1);
    EXPECT_EQ(TSP_GetOutputPIDInfo_Scramble(2, info, &n, L()), 2050u);
}

TEST_F(CiLutTest, DescramblingCardWatchesEachCamOutputPidOnce)
{
    Card(7);
    TSParam_st &p = LP();
    const TSInfoInitNum_st defaults{};
    ASSERT_EQ(TSP_InitTSInfo(L(), &defaults), 0u);
    // Input TS of channel 0: two descrambled programs sharing PID 0x300, one not descrambled.
    InputTS_st &t = p.pInputTS[0];
    t.u8Valid = 1;
    t.u16Channel = 0;
    t.u16ProgramNum = 3;
    t.u16FirstProgIndex = 0;
    const u8 cams[3] = {0, 0, 0xFF};
    const u16 pids[3][2] = {{0x300, 0x301}, {0x300, 0x302}, {0x310, 0x311}};
    for (u16 k = 0; k < 3; ++k) {
        InputProg_st &pr = p.pInputProgram[k];
        pr.u8Valid = 1;
        pr.u16Index = k;
        pr.u16TSIndex = 0;
        pr.u16ServiceID = static_cast<u16>(10 + k);
        pr.u8CAMIndex = cams[k];
        pr.u16NextIndex = k < 2 ? k + 1 : TSP_INDEX_NONE;
        pr.u16ESNumber = 2;
        pr.u16FirstESIndex = static_cast<u16>(2 * k);
        for (u16 j = 0; j < 2; ++j) {
            InputPID_st &e = p.pInputPID[2 * k + j];
            e.u8Valid = 1;
            e.u8PIDType = PID_TYPE_ES;
            e.u16Index = static_cast<u16>(2 * k + j);
            e.u16ProgIndex = k;
            // Program 2 has no CAM index; its ES PIDs still carry one and
            // must not be watched for it.
            e.u8CAMIndex = 0;
            e.u16PID = e.u16NewPID = pids[k][j];
            e.u16NextIndex = j == 0 ? static_cast<u16>(2 * k + 1) : TSP_INDEX_NONE;
        }
    }
    // Input TS of channel 1: one program descrambled by CAM 1, whose slots start at 64.
    InputTS_st &t1 = p.pInputTS[1];
    t1.u8Valid = 1;
    t1.u16Channel = 1;
    t1.u16ProgramNum = 1;
    t1.u16FirstProgIndex = 3;
    InputProg_st &q = p.pInputProgram[3];
    q.u8Valid = 1;
    q.u16Index = 3;
    q.u16TSIndex = 1;
    q.u16ServiceID = 20;
    q.u8CAMIndex = 1;
    q.u16NextIndex = TSP_INDEX_NONE;
    q.u16ESNumber = 1;
    q.u16FirstESIndex = 6;
    InputPID_st &e = p.pInputPID[6];
    e.u8Valid = 1;
    e.u8PIDType = PID_TYPE_ES;
    e.u16Index = 6;
    e.u16ProgIndex = 3;
    e.u8CAMIndex = 1;
    e.u16PID = e.u16NewPID = 0x500;
    e.u16NextIndex = TSP_INDEX_NONE;
    TSP_SetDescrambPidMonitor();
    EXPECT_EQ(MonitorSlots(0, 4), (std::vector<u32>{0x2300, 0x2301, 0x2302, 0}));
    EXPECT_EQ(MonitorSlots(64, 2), (std::vector<u32>{0x2500, 0}));
    SimFpgaTable_SetMonitorStatus(SIM_TABLE_CI_MONITOR, 1, 0x10000);
    CIPIDInfo_st info[64];
    u8 n = 0;
    ASSERT_EQ(TSP_GetInputPIDInfo_Descramble(0, info, &n, L()), 0u);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(info[0].u16PID, 0x300);
    EXPECT_EQ(info[0].u8PIDState, 0);
    EXPECT_EQ(info[1].u16PID, 0x301);
    EXPECT_EQ(info[1].u8PIDState, 1);
    EXPECT_EQ(info[2].u16ServiceID, 11);
}

// A CAM's descrambled PIDs beyond 64 give neither a record nor a monitor slot.
TEST_F(CiLutTest, DescramblingCardListsAtMost64PidsPerCam)
{
    Card(7);
    TSParam_st &p = LP();
    const TSInfoInitNum_st defaults{};
    ASSERT_EQ(TSP_InitTSInfo(L(), &defaults), 0u);
    constexpr u16 kPids = 70;
    ASSERT_GE(p.u32InputPIDNumber.load(), kPids);
    InputTS_st &t = p.pInputTS[0];
    t.u8Valid = 1;
    t.u16Channel = 0;
    t.u16ProgramNum = 1;
    t.u16FirstProgIndex = 0;
    InputProg_st &pr = p.pInputProgram[0];
    pr.u8Valid = 1;
    pr.u16Index = 0;
    pr.u16TSIndex = 0;
    pr.u16ServiceID = 10;
    pr.u8CAMIndex = 0;
    pr.u16NextIndex = TSP_INDEX_NONE;
    pr.u16ESNumber = kPids;
    pr.u16FirstESIndex = 0;
    for (u16 j = 0; j < kPids; ++j) {
        InputPID_st &e = p.pInputPID[j];
        e.u8Valid = 1;
        e.u8PIDType = PID_TYPE_ES;
        e.u16Index = j;
        e.u16ProgIndex = 0;
        e.u8CAMIndex = 0;
        e.u16PID = e.u16NewPID = static_cast<u16>(0x300 + j);
        e.u16NextIndex = j + 1 < kPids ? static_cast<u16>(j + 1) : TSP_INDEX_NONE;
    }
    TSP_SetDescrambPidMonitor();
    const std::vector<u32> slots = MonitorSlots(0, 64);
    EXPECT_EQ(slots.front(), 0x2300u);
    EXPECT_EQ(slots.back(), 0x2300u + 63);
    // The caller's list holds 64 records; what follows it must stay untouched.
    CIPIDInfo_st info[kPids];
    for (CIPIDInfo_st &r : info) r.u16PID = 0xBEEF;
    u8 n = 0;
    ASSERT_EQ(TSP_GetInputPIDInfo_Descramble(0, info, &n, L()), 0u);
    EXPECT_EQ(n, 64);
    EXPECT_EQ(info[63].u16PID, 0x300 + 63);
    for (u32 k = 64; k < kPids; ++k) EXPECT_EQ(info[k].u16PID, 0xBEEF) << k;

    // Each argument is needed on its own; CAM 1 is the last index taken.
    EXPECT_EQ(TSP_GetInputPIDInfo_Descramble(0, info, nullptr, L()), 2050u);
    EXPECT_EQ(TSP_GetInputPIDInfo_Descramble(0, nullptr, &n, L()), 2050u);
    EXPECT_EQ(TSP_GetInputPIDInfo_Descramble(0, info, &n, nullptr), 2050u);
    EXPECT_EQ(TSP_GetInputPIDInfo_Descramble(2, info, &n, L()), 2050u);
    EXPECT_EQ(TSP_GetInputPIDInfo_Descramble(1, info, &n, L()), 0u);
}

}  // namespace

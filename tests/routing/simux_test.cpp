// The SI pass of the mux on hand-built output models, read back through the
// SI insertion recorder over several ticks of the insertion service.
#include "si/outmodel_fixture.h"
#include "core/timer.h"
#include "routing/muxlut.h"
#include "si/siinsert.h"

#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace {

// Rank of a PID in the order the pass builds an output TS's tables.
int Rank(u16 pid)
{
    switch (pid) {
    case 0x0000: return 0;  // PAT
    case 0x0001: return 1;  // CAT
    case 0x0010: return 2;  // NIT
    case 0x0011: return 3;  // SDT
    case 0x1FFB: return 5;  // PSIP
    default: return 4;      // PMTs
    }
}

class SiMuxTest : public sitest::OutModelTest {
protected:
    void SetUp() override
    {
        sitest::OutModelTest::SetUp();
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
        Timer_SetTimeCnt(0);
    }
    void TearDown() override
    {
        Timer_SetTimeCnt(0);
        sitest::OutModelTest::TearDown();
    }
    // An output TS with one program, its ES and an EMM PID.
    void Stream(u16 index, u16 channel, u16 sid)
    {
        UseTS(index, channel);
        ts_->u16TOTIndex = ts_->u16NITIndex = TSP_INDEX_NONE;
        const u16 prog = Prog(sid, static_cast<u16>(0x100 + sid));
        Es(prog, 0x02, static_cast<u16>(0x200 + sid));
        Emm(static_cast<u16>(0x300 + sid), 0x0B00);
    }
    u32 Pass(bool cam = false)
    {
        TSP_MutexLock();
        const u32 rc = cam ? TSP_MuxOutputAllSI_CAM() : TSP_MuxOutputAllSI();
        TSP_MutexUnlock();
        return rc;
    }
    // The insertion service's sends over n ticks.
    std::vector<SimSiImage_st> Ticks(u32 n)
    {
        const u64 mark = SimSi_LastSeq();
        SIPacketState_st st{};
        for (u32 t = 1; t <= n; ++t) {
            Timer_SetTimeCnt(t);
            EXPECT_EQ(SIPacket_Cycle(&st), 1u);
        }
        return SimSi_ImagesSince(mark);
    }
    static std::map<u16, std::vector<SimSiImage_st>> ByStream(const std::vector<SimSiImage_st> &imgs)
    {
        std::map<u16, std::vector<SimSiImage_st>> out;
        for (const auto &i : imgs)
            if (i.pid() != 0x0014) out[i.stream()].push_back(i);
        return out;
    }
};

TEST_F(SiMuxTest, TablesGoOutInMuxOrderPerStreamAndAFailingBuilderEndsOnlyItsStream)
{
    Stream(0, 3, 1);
    ts_->u8Slot = 17;  // no such destination slot: the PAT builder fails
    Stream(1, 4, 2);
    Stream(2, 5, 3);
    ts_->u8BypassFlag = 1;  // passed through: no SI of its own
    EXPECT_EQ(Pass(), 0u);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_ConstructPAT_CAM OutTSIndex:0  fail"), 1);
    const auto streams = ByStream(Ticks(3));
    ASSERT_EQ(streams.size(), 1u) << "only output TS 1 has SI";
    const auto &imgs = streams.begin()->second;
    // One tick's packets, in the order sent.
    ASSERT_EQ(imgs.size() % 3, 0u);
    const size_t perTick = imgs.size() / 3;
    ASSERT_GE(perTick, 2u);
    EXPECT_EQ(imgs[0].pid(), 0x0000) << "PAT first";
    EXPECT_EQ(imgs[1].pid(), 0x0001) << "then the CAT";
    for (size_t k = 1; k < perTick; ++k) EXPECT_LE(Rank(imgs[k - 1].pid()), Rank(imgs[k].pid())) << k;
    // The same packets every tick, counters continuous per PID.
    std::map<u16, std::vector<SimSiImage_st>> byPid;
    for (size_t k = 0; k < imgs.size(); ++k) {
        EXPECT_EQ(imgs[k].pid(), imgs[k % perTick].pid());
        byPid[imgs[k].pid()].push_back(imgs[k]);
    }
    for (const auto &[pid, list] : byPid) {
        EXPECT_EQ(SimSi_CountCCErrors(list), 0u) << pid;
        for (const auto &s : SimSi_Sections(list)) EXPECT_TRUE(s.crcOk) << pid;
    }
    // The PAT names the program.
    const auto pat = SimSi_Sections({byPid[0x0000][0]});
    ASSERT_EQ(pat.size(), 1u);
    EXPECT_EQ(pat[0].bytes[8], 0x00);
    EXPECT_EQ(pat[0].bytes[9], 0x02);
}

TEST_F(SiMuxTest, ARefusedTableLeavesTheOtherTablesOfItsStream)
{
    // Output TS 0: 301 EMM PIDs, more than a list walk takes, so its CAT is
    // refused. Output TS 1: the same stream with one EMM PID.
    // Both carry a NIT: an empty one of network 1 in an output table record.
    auto nit = [this](u16 table) {
        static const u8 kEmptyNit[] = {0x40, 0xF0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00,
                                       0xF0, 0x00, 0xF0, 0x00, 0x3B, 0x85, 0x84, 0x02};
        InputTable_st &t = L().pOutputTable[table];
        t = InputTable_st{};
        t.u8Valid = 1;
        t.u16Index = table;
        t.u16TSIndex = tsIndex_;
        t.u8TableType = 2;
        t.u16NextIndex = TSP_INDEX_NONE;
        std::memcpy(t.aru8Section, kEmptyNit, sizeof kEmptyNit);
        ts_->u16NITIndex = table;
        ts_->u8NITGenerate = 1;
    };
    Stream(0, 3, 1);
    for (u16 k = 1; k < 301; ++k) Emm(static_cast<u16>(0x400 + k), 0x0B00);
    ASSERT_EQ(ts_->u16EMMPIDNumber, 301u);
    nit(0);
    Stream(1, 4, 2);
    nit(1);
    EXPECT_EQ(Pass(), 0u);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_GetOutTSEMMPIDIndexList fail"), 1);
    EXPECT_EQ(Count("ERROR", "TSP", "OutTSIndex:0  fail"), 0);
    auto pids = [](const std::vector<SimSiImage_st> &imgs) {
        std::set<u16> v;
        for (const auto &i : imgs) v.insert(i.pid());
        return v;
    };
    auto streams = ByStream(Ticks(1));
    ASSERT_EQ(streams.size(), 2u);
    const std::set<u16> full = pids(streams.rbegin()->second);
    const std::set<u16> refused = pids(streams.begin()->second);
    EXPECT_EQ(full, (std::set<u16>{0x0000, 0x0001, 0x0010, 0x0011, 0x0102}));
    EXPECT_EQ(refused, (std::set<u16>{0x0000, 0x0010, 0x0011, 0x0101})) << "PAT, NIT, SDT and PMT without the CAT";
}

TEST_F(SiMuxTest, CountersRunOnAcrossTenAppliesInARow)
{
    Stream(0, 3, 1);
    Stream(1, 4, 2);
    // A PMT of several packets: its counter moves by more than one per tick.
    for (u16 k = 0; k < 60; ++k) Es(0, 0x04, static_cast<u16>(0x600 + k), sitest::Bytes(6, 0x0A));
    const u64 mark = SimSi_LastSeq();
    for (u32 apply = 0; apply < 10; ++apply) {
        EXPECT_EQ(Pass(), 0u);
        Ticks(1 + apply % 3);
    }
    std::map<std::pair<u16, u16>, std::vector<SimSiImage_st>> byPid;
    for (const auto &img : SimSi_ImagesSince(mark)) byPid[{img.stream(), img.pid()}].push_back(img);
    ASSERT_EQ(byPid.size(), 8u) << "PAT, CAT, SDT and PMT of two streams";
    for (const auto &[key, imgs] : byPid) {
        EXPECT_GE(imgs.size(), 19u) << "one table a tick, 19 ticks";
        EXPECT_EQ(SimSi_CountCCErrors(imgs), 0u) << "stream " << key.first << " PID " << key.second;
    }
}

// Each of the two CAM output channels.
class SiMuxCamTest : public SiMuxTest, public ::testing::WithParamInterface<u16> {};

TEST_P(SiMuxCamTest, CamStreamsOfACISlotCardKeepTheirSI)
{
    ASSERT_NO_FATAL_FAILURE(Card(6));  // ABS-S CI: CAM outputs are channels 64 and 65
    Stream(0, 3, 1);
    Stream(1, GetParam(), 2);
    // The CAM path's own SI of that channel.
    const sitest::Bytes marker = {0x42, 0xF0, 0x09, 0x00, 0x07, 0xC1, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78};
    ASSERT_EQ(SSD_AddBroadcastSI(marker.data(), static_cast<u16>(marker.size()), 1, 0x0011), 0u);
    EXPECT_EQ(Pass(), 0u);
    auto streams = ByStream(Ticks(2));
    ASSERT_EQ(streams.size(), 2u);
    for (const auto &[stream, imgs] : streams) {
        if (imgs[0].pid() == 0x0011) {
            EXPECT_EQ(imgs.size(), 2u) << "the CAM stream keeps its SI and gets nothing else";
            EXPECT_EQ(imgs[0].packet()[5], 0x42);
        } else {
            EXPECT_EQ(imgs[0].pid(), 0x0000);
        }
    }
    // The CAM card's pass clears everything and rebuilds every stream.
    EXPECT_EQ(Pass(true), 0u);
    streams = ByStream(Ticks(1));
    ASSERT_EQ(streams.size(), 2u);
    for (const auto &[stream, imgs] : streams) EXPECT_EQ(imgs[0].pid(), 0x0000) << stream;
}

INSTANTIATE_TEST_SUITE_P(CamChannels, SiMuxCamTest, ::testing::Values(u16{64}, u16{65}));

// Both clears empty the SI packet store, and always answer 0.
TEST_F(SiMuxTest, ClearingTheSIStoreLeavesNothingToSend)
{
    const sitest::Bytes marker = {0x42, 0xF0, 0x09, 0x00, 0x07, 0xC1, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78};
    for (bool cam : {false, true}) {
        SCOPED_TRACE(cam ? "CAM card's clear" : "clear");
        ASSERT_EQ(SSD_AddBroadcastSI(marker.data(), static_cast<u16>(marker.size()), 1, 0x0011), 0u);
        ASSERT_FALSE(ByStream(Ticks(2)).empty());
        EXPECT_EQ(cam ? TSP_ClearAllSIInfo_CAM() : TSP_ClearAllSIInfo(), 0u);
        EXPECT_TRUE(ByStream(Ticks(2)).empty());
    }
}

TEST_F(SiMuxTest, OneStreamRebuildRefusesAnIndexBeyondTheStore)
{
    EXPECT_EQ(TSP_MuxTsSIProc_CAM(static_cast<u16>(L().u32OutputTSNumber.load())), 0xC0000u);
    EXPECT_EQ(Count("ERROR", "TSP", "input err"), 1);
}

}  // namespace

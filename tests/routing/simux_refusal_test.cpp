// A table whose getter refuses its content is left out of the mux's SI pass
// and the output TS's other tables still go out: the NIT and the VCT, as the
// PAT, CAT, SDT and PMT already.
#include "si/outmodel_fixture.h"
#include "core/timer.h"
#include "routing/muxlut.h"
#include "si/siinsert.h"

#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace {

class SiMuxRefusalTest : public sitest::OutModelTest {
protected:
    void SetUp() override
    {
        sitest::OutModelTest::SetUp();
        Timer_SetTimeCnt(0);
    }
    void TearDown() override
    {
        Timer_SetTimeCnt(0);
        sitest::OutModelTest::TearDown();
    }
    // An output TS with one program and its ES.
    void Stream(u16 index, u16 channel, u16 sid)
    {
        UseTS(index, channel);
        ts_->u16TOTIndex = ts_->u16NITIndex = TSP_INDEX_NONE;
        const u16 prog = Prog(sid, static_cast<u16>(0x100 + sid));
        Es(prog, 0x02, static_cast<u16>(0x200 + sid));
    }
    // A one-section NIT of the output TS in output table record table.
    void Nit(u16 table, const sitest::Bytes &section, u8 tableType = 2)
    {
        InputTable_st &t = L().pOutputTable[table];
        t = InputTable_st{};
        t.u8Valid = 1;
        t.u16Index = table;
        t.u16TSIndex = tsIndex_;
        t.u8TableType = tableType;
        t.u16NextIndex = TSP_INDEX_NONE;
        std::memcpy(t.aru8Section, section.data(), section.size());
        ts_->u16NITIndex = table;
        ts_->u8NITGenerate = 1;
    }
    u32 Pass()
    {
        TSP_MutexLock();
        const u32 rc = TSP_MuxOutputAllSI();
        TSP_MutexUnlock();
        return rc;
    }
    // The PIDs each output stream sends in one tick.
    std::map<u16, std::set<u16>> OneTick()
    {
        const u64 mark = SimSi_LastSeq();
        SIPacketState_st st{};
        Timer_SetTimeCnt(1);
        EXPECT_EQ(SIPacket_Cycle(&st), 1u);
        std::map<u16, std::set<u16>> out;
        for (const auto &img : SimSi_ImagesSince(mark))
            if (img.pid() != 0x0014) out[img.stream()].insert(img.pid());
        return out;
    }
};

const sitest::Bytes kEmptyNit = {0x40, 0xF0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00,
                                 0xF0, 0x00, 0xF0, 0x00, 0x3B, 0x85, 0x84, 0x02};

TEST_F(SiMuxRefusalTest, ARefusedNITLeavesTheSDTAndThePMTsOfItsStream)
{
    // Refusals of the NIT's getter: a section longer than a record holds,
    // and a record of the chain that is not a NIT.
    sitest::Bytes tooLong = kEmptyNit;
    tooLong[1] = 0xF7;
    tooLong[2] = 0xFF;
    struct Case {
        const char *what;
        sitest::Bytes section;
        u8 tableType;
    } cases[] = {{"section past its record", tooLong, 2}, {"not a NIT record", kEmptyNit, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SSD_InitBroadcastSI();
        SimSi_Clear();
        testlog::Clear();
        nextPid_ = nextProg_ = 0;
        Stream(0, 3, 1);
        Nit(0, c.section, c.tableType);
        Stream(1, 4, 2);
        Nit(1, kEmptyNit);
        EXPECT_EQ(Pass(), 0u);
        EXPECT_EQ(Count("ERROR", "TSP", "TSP_GetOutputNITTable return error"), 1);
        EXPECT_EQ(Count("ERROR", "TSP", "OutTSIndex:0  fail"), 0);
        const auto streams = OneTick();
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams.rbegin()->second, (std::set<u16>{0x0000, 0x0010, 0x0011, 0x0102}));
        EXPECT_EQ(streams.begin()->second, (std::set<u16>{0x0000, 0x0011, 0x0101})) << "all but the NIT";
        EXPECT_EQ(TSP_MuxTsSIProc_CAM(0), 0u);
    }
}

TEST_F(SiMuxRefusalTest, ARefusedVCTDoesNotFailItsStream)
{
    ASSERT_NO_FATAL_FAILURE(Card(4));  // 8VSB: ATSC SI
    // 101 programs: one more than a VCT takes.
    Stream(0, 3, 1);
    for (u16 k = 2; k <= 101; ++k) Prog(k, static_cast<u16>(0x100 + k));
    ASSERT_EQ(ts_->u16ProgramNum, 101u);
    Stream(1, 4, 200);
    EXPECT_EQ(Pass(), 0u);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_GetOutputVCTTable return error"), 1);
    EXPECT_EQ(Count("ERROR", "TSP", "OutTSIndex:0  fail"), 0);
    const auto streams = OneTick();
    ASSERT_EQ(streams.size(), 2u);
    const std::set<u16> &refused = streams.begin()->second;
    EXPECT_EQ(refused.count(0x0000), 1u);
    EXPECT_EQ(refused.count(0x0101), 1u);
    EXPECT_EQ(refused.count(0x0100 + 101), 1u) << "every PMT";
    EXPECT_EQ(refused.count(0x1FFB), 0u) << "no MGT announcing a VCT that is not there";
    EXPECT_EQ(streams.rbegin()->second, (std::set<u16>{0x0000, 0x01C8, 0x1FFB}));
    EXPECT_EQ(TSP_MuxTsSIProc_CAM(0), 0u);
}

}  // namespace

// PSI of the CAM output streams, built into the SI packet store and read
// back through the simulated FPGA's insertion recorder.
#include "section/sitable.h"
#include "si/campsi.h"
#include "si/outmodel_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using sitest::Bytes;

class CamPsiTest : public sitest::OutModelTest {
protected:
    // The other output TS of the card: channel 5, index 2, one program.
    void OtherOutput()
    {
        UseTS(2, 5);
        Prog(900, 0x900);
        ASSERT_EQ(TSP_ConstructPAT_CAM(2), 0u);
    }
};

TEST_F(CamPsiTest, BothStreamsWithTheirOwnContent)
{
    OtherOutput();
    // CAM 0: output TS 0 on channel 0; CAM 1 has no stream.
    UseTS(0, 0);
    const u16 p = Prog(101, 0x100);
    const Bytes ca = {0x09, 4, 0x0B, 0x00, 0xE5, 0x00};
    const u16 es = Es(p, 0x1B, 0x101, ca);
    L().pOutputPID[es].u8FilterFlag = 1;  // kept on a CAM stream
    EsEcm(es, 0x150, 0x0B00, 0x500);
    ProgEcm(p, 0x160, 0x0100, 0x600);
    L().pOutputProgram[p].u8PMTVersion = 6;
    L().pOutputProgram[p].u8PMTChangeFlag = 1;
    L().pOutputProgram[p].u8FreeCAMode = 1;
    L().pOutputProgram[p].u8CAMIndex = 0;
    Emm(0x30, 0x0B00);
    const u16 chosen = Emm(0x31, 0x0B01, {7, 8});
    ts_->u16EMMSelectIndex = chosen;

    ASSERT_EQ(TSP_ConstructSITableOfCIOutput(&L()), 0u);
    EXPECT_EQ(Count("INFO", "TSP", "u8CamIndex[1]"), 1) << "CAM 1 without stream is only logged";
    auto air = OnAir();
    ASSERT_EQ(air[0x0000].size(), 2u) << "the other output's PAT stays, the CAM stream gets its own";

    ASSERT_EQ(air[0x0001].size(), 1u);
    CATInfo_st cat{};
    ASSERT_EQ(SIP_ParseCAT(air[1][0].data(), static_cast<u16>(air[1][0].size()), &cat), 0u);
    ASSERT_EQ(cat.u16CaSysNum, 2);
    EXPECT_EQ(cat.arstCaSys[0].u16EmmPid, 0x31);
    EXPECT_EQ(cat.arstCaSys[0].u8DesLength, 6);

    ASSERT_EQ(air[0x0011].size(), 1u);
    auto sdt = std::make_unique<SDTInfo_st>();
    ASSERT_EQ(SIP_ParseSDT(air[0x11][0].data(), static_cast<u16>(air[0x11][0].size()), sdt.get()), 0u);
    EXPECT_EQ(sdt->arstService[0].u8FreeCAMode, 1) << "the program's own flag on a CAM stream";

    ASSERT_EQ(air[0x100].size(), 1u);
    auto pmt = std::make_unique<PMTInfo_st>();
    ASSERT_EQ(SIP_ParsePMT(air[0x100][0].data(), static_cast<u16>(air[0x100][0].size()), pmt.get()), 0u);
    EXPECT_EQ(pmt->u8VersionNum, 6) << "not advanced here";
    ASSERT_EQ(pmt->u8EsNum, 1) << "the filtered ES stays";
    ASSERT_EQ(pmt->arstEs[0].u8CaSysNum, 1);
    EXPECT_EQ(pmt->arstEs[0].arstCaSys[0].u16EcmPid, 0x150);
    EXPECT_EQ(pmt->u8CaSysNum, 0) << "the program info carries no CA descriptor";
    EXPECT_EQ(L().pOutputProgram[p].u8PMTChangeFlag, 1);
}

TEST_F(CamPsiTest, BypassAndMissingStreams)
{
    UseTS(0, 0);
    Prog(1, 0x100);
    ts_->u8BypassFlag = 1;
    UseTS(1, 1);
    Prog(2, 0x200);
    ASSERT_EQ(TSP_ConstructSITableOfCIOutput(&L()), 0u);
    EXPECT_EQ(Count("INFO", "TSP", "CAM(0) bypass"), 1);
    auto air = OnAir();
    EXPECT_EQ(air.count(0x100), 0u);
    EXPECT_EQ(air.count(0x200), 1u);
    EXPECT_EQ(air.count(0x0001), 0u) << "no EMM PIDs: no CAT";
    EXPECT_EQ(TSP_ConstructSITableOfCIOutput(nullptr), TSP_CAM_PSI_ERR_PARAM);
}

TEST_F(CamPsiTest, LoopsLongerThanTheStoredBytesAreCutToWholeDescriptors)
{
    UseTS(0, 0);
    const u16 p = Prog(1, 0x100);
    // 30 descriptors of 8 bytes: 240 bytes declared, 188 stored, 23 whole (184).
    Bytes loop;
    for (int i = 0; i < 30; ++i) loop.insert(loop.end(), {0x5F, 6, 1, 2, 3, 4, 5, static_cast<u8>(i)});
    const u16 es = Es(p, 0x06, 0x101, Bytes(loop.begin(), loop.begin() + 188));
    L().pOutputPID[es].u16ESInfoLength = 240;
    L().pOutputProgram[p].u16SDTInfoLength = 240;
    std::memcpy(L().pOutputProgram[p].aru8SDTInfo, loop.data(), 188);
    auto pmt = std::make_unique<PMTInfo_st>();
    ASSERT_EQ(TSP_GetOutputPMTTable(p, &L(), pmt.get()), 0u);
    EXPECT_EQ(pmt->arstEs[0].u16ESInfoLen, 184);
    auto sdt = std::make_unique<SDTInfo_st>();
    ASSERT_EQ(TSP_GetOutputSDTTable(0, &L(), sdt.get()), 0u);
    EXPECT_EQ(sdt->arstService[0].u16OtherInfoLen, 184);
    // An SDT loop beyond 256 bytes is refused: no SDT, the rest is built.
    L().pOutputProgram[p].u16SDTInfoLength = 257;
    ASSERT_EQ(TSP_ConstructSITableOfCIOutput(&L()), 0u);
    auto air = OnAir();
    EXPECT_EQ(air.count(0x0011), 0u);
    EXPECT_EQ(air.count(0x0000), 1u);
    EXPECT_EQ(air.count(0x0100), 1u) << "a refused table does not end the stream's build";
}

// A program info loop above 188 bytes comes from the descriptor record it
// names: the last record is read, an index at the count refused.
TEST_F(CamPsiTest, LongProgramInfoNamesADescriptorRecordBelowTheCount)
{
    UseTS(0, 0);
    const u16 p = Prog(1, 0x100);
    const u32 count = L().u32InputDescriptorNumber.load();
    ASSERT_GT(count, 0u);
    InputDesc_st &d = L().pInputDescriptor[count - 1];
    for (u32 k = 0; k < 200; ++k) d.aru8Descriptor[k] = static_cast<u8>(k);
    L().pOutputProgram[p].u16ProgramInfoLength = 200;
    for (const u32 index : {count - 1, count}) {
        SCOPED_TRACE(index);
        L().pOutputProgram[p].u16ProgramInfoDescriptorIndex = static_cast<u16>(index);
        auto pmt = std::make_unique<PMTInfo_st>();
        const u32 rc = TSP_GetOutputPMTTable(p, &L(), pmt.get());
        if (index == count) {
            EXPECT_EQ(rc, TSP_CAM_PSI_ERR_LIMIT);
            continue;
        }
        ASSERT_EQ(rc, 0u);
        EXPECT_EQ(pmt->u16ProgInfoLen, 200);
        EXPECT_EQ(pmt->aru8ProgInfo[199], 199);
    }
    d = InputDesc_st{};
}

TEST_F(CamPsiTest, ARefusedTableLeavesTheRestAndTheOtherCamStream)
{
    // CAM 0's stream has 301 EMM PIDs, more than a list walk takes: its CAT
    // is refused. CAM 1's stream is ordinary.
    UseTS(0, 0);
    Es(Prog(1, 0x100), 0x02, 0x101);
    for (u16 k = 0; k < 301; ++k) Emm(static_cast<u16>(0x400 + k), 0x0B00);
    UseTS(1, 1);
    Es(Prog(2, 0x200), 0x02, 0x201);
    Emm(0x30, 0x0B00);

    ASSERT_EQ(TSP_ConstructSITableOfCIOutput(&L()), 0u);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_GetOutTSEMMPIDIndexList Error:u16OutTSIndex[0]"), 1);
    auto air = OnAir();
    EXPECT_EQ(air[0x0000].size(), 2u) << "both streams' PATs";
    EXPECT_EQ(air[0x0011].size(), 2u) << "both streams' SDTs";
    EXPECT_EQ(air.count(0x0100), 1u);
    EXPECT_EQ(air.count(0x0200), 1u) << "the second CAM stream is built";
    ASSERT_EQ(air[0x0001].size(), 1u) << "only the second stream's CAT";
    CATInfo_st cat{};
    ASSERT_EQ(SIP_ParseCAT(air[1][0].data(), static_cast<u16>(air[1][0].size()), &cat), 0u);
    ASSERT_EQ(cat.u16CaSysNum, 1);
    EXPECT_EQ(cat.arstCaSys[0].u16EmmPid, 0x30);
}

}  // namespace

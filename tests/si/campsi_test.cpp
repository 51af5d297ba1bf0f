// PSI of the CAM output streams, built into the SI packet store and read
// back through the simulated FPGA's insertion recorder.
#include "section/sitable.h"
#include "si/campsi.h"
#include "si/outmodel_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using sitest::Bytes;

// The tests write records of output TS, programs, ES and EMMs into the live store L() through the
// fixture's helpers, then take one of two paths. Either they build everything with
// TSP_ConstructSITableOfCIOutput and parse what OnAir() returns per PID, or they call one
// TSP_GetOutput...Table function and read the table record directly. The second path shows limits
// and lengths before any section is made. Helpers such as Prog and Emm act on the output TS last
// chosen with UseTS, so the order of those calls matters.
class CamPsiTest : public sitest::OutModelTest {
protected:
    // The other output TS of the card: channel 5, index 2, one program.
    void OtherOutput()
    {
        UseTS(2, 5);
        Prog(900, 0x900);
        // The PAT is built here, before the CAM streams, so it is already on PID 0 when their
        // build runs. A fatal assertion in a helper ends the helper alone, and the calling test
        // goes on.
        ASSERT_EQ(TSP_ConstructPAT_CAM(2), 0u);
    }
};

// One CAM stream is built beside an ordinary output, with two EMMs, an ES ECM and a program ECM,
// and each table on the air is parsed to see which record fields reached it. CAM 1 has no stream,
// yet the build still returns 0.
TEST_F(CamPsiTest, BothStreamsWithTheirOwnContent)
{
    OtherOutput();
    // CAM 0: output TS 0 on channel 0; CAM 1 has no stream.
    UseTS(0, 0);
    const u16 p = Prog(101, 0x100);
    // A CA descriptor for system 0x0B00 whose PID bytes E5 00 give 0x0500 once the three reserved
    // bits are masked off. The ECM record added below names the same 0x500 but has PID 0x150, and
    // the parsed PMT must show 0x150.
    const Bytes ca = {0x09, 4, 0x0B, 0x00, 0xE5, 0x00};
    const u16 es = Es(p, 0x1B, 0x101, ca);
    L().pOutputPID[es].u8FilterFlag = 1;  // kept on a CAM stream
    EsEcm(es, 0x150, 0x0B00, 0x500);
    ProgEcm(p, 0x160, 0x0100, 0x600);
    // Version 6 goes in together with a raised change flag. The checks at the end want version 6
    // in the section and the flag still 1, so this build neither advances the version nor consumes
    // the flag.
    L().pOutputProgram[p].u8PMTVersion = 6;
    L().pOutputProgram[p].u8PMTChangeFlag = 1;
    L().pOutputProgram[p].u8FreeCAMode = 1;
    L().pOutputProgram[p].u8CAMIndex = 0;
    Emm(0x30, 0x0B00);
    // The second EMM is the chosen one, so it must overtake 0x30 and come first in the CAT. Its
    // two private bytes make the descriptor length 4 + 2 = 6.
    const u16 chosen = Emm(0x31, 0x0B01, {7, 8});
    ts_->u16EMMSelectIndex = chosen;

    ASSERT_EQ(TSP_ConstructSITableOfCIOutput(&L()), 0u);
    EXPECT_EQ(Count("INFO", "TSP", "u8CamIndex[1]"), 1) << "CAM 1 without stream is only logged";
    auto air = OnAir();
    // The map is keyed by PID and holds one entry per section. PID 0 therefore has two: the PAT
    // built in OtherOutput and the one of CAM 0's stream.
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
    // The program ECM added above is absent from the section. TSP_GetOutputPMTTable does count
    // program ECMs in its record, as the limit cases further down show, so the record and the
    // section differ on this point.
    EXPECT_EQ(pmt->u8CaSysNum, 0) << "the program info carries no CA descriptor";
    EXPECT_EQ(L().pOutputProgram[p].u8PMTChangeFlag, 1);
}

// A bypassed CAM stream is skipped with a log line while the stream of the other CAM is still
// built, and the call returns 0 for the pair. A null store is the case that returns an error.
TEST_F(CamPsiTest, BypassAndMissingStreams)
{
    UseTS(0, 0);
    Prog(1, 0x100);
    // The flag must be set before the next UseTS, because ts_ then refers to the other stream.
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

// The declared loop length can exceed what the record stores. The table functions then copy whole
// descriptors from the stored part and report the shortened length, here for an ES loop and for an
// SDT loop.
TEST_F(CamPsiTest, LoopsLongerThanTheStoredBytesAreCutToWholeDescriptors)
{
    UseTS(0, 0);
    const u16 p = Prog(1, 0x100);
    // 30 descriptors of 8 bytes: 240 bytes declared, 188 stored, 23 whole (184).
    Bytes loop;
    // Each descriptor is a tag, a length of 6 and six payload bytes, of which the last is its
    // number. Since 188 / 8 is 23.5, the 24th descriptor is stored by half and has to be dropped.
    for (int i = 0; i < 30; ++i) loop.insert(loop.end(), {0x5F, 6, 1, 2, 3, 4, 5, static_cast<u8>(i)});
    const u16 es = Es(p, 0x06, 0x101, Bytes(loop.begin(), loop.begin() + 188));
    // Es received 188 bytes, so the declared length is raised afterwards to claim more than the
    // record holds.
    L().pOutputPID[es].u16ESInfoLength = 240;
    L().pOutputProgram[p].u16SDTInfoLength = 240;
    std::memcpy(L().pOutputProgram[p].aru8SDTInfo, loop.data(), 188);
    auto pmt = std::make_unique<PMTInfo_st>();
    ASSERT_EQ(TSP_GetOutputPMTTable(p, &L(), pmt.get()), 0u);
    EXPECT_EQ(pmt->arstEs[0].u16ESInfoLen, 184);
    // The SDT function takes the index of the output TS, whereas the PMT function above takes a
    // program index.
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
    // Each byte equals its own position, so finding 199 at position 199 proves that the copy
    // reached the last of the 200 bytes from the right record.
    for (u32 k = 0; k < 200; ++k) d.aru8Descriptor[k] = static_cast<u8>(k);
    L().pOutputProgram[p].u16ProgramInfoLength = 200;
    // The same program is read twice, first naming the last descriptor record and then the index
    // equal to the count, which must give the limit error instead of a read past the records.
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
    // The borrowed descriptor record is put back to its default value, since it was filled by hand
    // and not through a fixture helper.
    d = InputDesc_st{};
}

TEST_F(CamPsiTest, ARefusedTableLeavesTheRestAndTheOtherCamStream)
{
    // CAM 0's stream has 301 EMM PIDs, more than a list walk takes: its CAT
    // is refused. CAM 1's stream is ordinary.
    UseTS(0, 0);
    Es(Prog(1, 0x100), 0x02, 0x101);
    // The PIDs run from 0x400 to 0x52C, 301 in all, which is one more than the index list accepts.
    for (u16 k = 0; k < 301; ++k) Emm(static_cast<u16>(0x400 + k), 0x0B00);
    UseTS(1, 1);
    Es(Prog(2, 0x200), 0x02, 0x201);
    Emm(0x30, 0x0B00);

    // The refused CAT does not surface in the return value. The log line checked next and the
    // absent section are the signs of it.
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

// The CAM streams' table records on both sides of each limit: 200 programs
// in a PAT, 100 services and 256 descriptor bytes each in an SDT, 64 CAT
// entries (the chosen EMM first) of at most 99 private bytes, 200 ES, 1,023
// bytes of program info, 300 of ES info and 20 ECMs a level in a PMT; the
// output TS and program indexes below their counts.
TEST_F(CamPsiTest, TableRecordsOnBothSidesOfEachLimit)
{
    // The four counts sit on both sides of two limits at once: 100 and 101 for the SDT, 200 and
    // 201 for the PAT. With 101 programs the PAT succeeds while the SDT is refused.
    for (const u16 programs : {u16{100}, u16{101}, u16{200}, u16{201}}) {
        SCOPED_TRACE(programs);
        UseTS(0, 0);
        // Program records are filled again from the first one on each pass. Otherwise the four
        // passes would use up 602 of them.
        nextProg_ = 0;
        for (u16 k = 0; k < programs; ++k) Prog(static_cast<u16>(1000 + k), static_cast<u16>(0x100 + k));
        PATInfo_st pat{};
        // A recognisable filler goes into each entry first, so that a write beyond the last
        // program shows. The check below is left out at 200 programs, where no entry within the
        // limit follows the last one.
        for (auto &e : pat.arstProgram) e = {0xEEEE, 0xEEEE};
        EXPECT_EQ(TSP_GetOutputPATTable(0, &L(), &pat), programs <= 200 ? 0u : TSP_CAM_PSI_ERR_LIMIT);
        if (programs <= 200) {
            ASSERT_EQ(pat.u16ProgramNum, programs);
            if (programs < 200) {
                EXPECT_EQ(pat.arstProgram[programs].u16ProgramNumber, 0xEEEE) << "nothing past the programs";
            }
            EXPECT_EQ(pat.u16TransportStreamId, 0x0457);
            EXPECT_EQ(pat.arstProgram[programs - 1].u16ProgramNumber, 1000 + programs - 1);
            EXPECT_EQ(pat.arstProgram[programs - 1].u16PMTPID, 0x100 + programs - 1);
        }
        auto sdt = std::make_unique<SDTInfo_st>();
        EXPECT_EQ(TSP_GetOutputSDTTable(0, &L(), sdt.get()), programs <= 100 ? 0u : TSP_CAM_PSI_ERR_LIMIT);
    }

    UseTS(0, 0);
    nextProg_ = 0;
    const u16 a = Prog(7, 0x100);
    L().pOutputProgram[a].u8RunningStatus = 4;
    L().pOutputProgram[a].u16SDTInfoLength = 256;
    auto sdt = std::make_unique<SDTInfo_st>();
    ASSERT_EQ(TSP_GetOutputSDTTable(0, &L(), sdt.get()), 0u);
    EXPECT_EQ(sdt->u16ServiceNum, 1);
    EXPECT_EQ(sdt->u16TransportStreamId, 0x0457);
    EXPECT_EQ(sdt->u16OriginalNetworkId, 0x2001);
    EXPECT_EQ(sdt->arstService[0].u16ServiceId, 7);
    EXPECT_EQ(sdt->arstService[0].u8RunningStatus, 4);
    L().pOutputProgram[a].u16SDTInfoLength = 257;
    EXPECT_EQ(TSP_GetOutputSDTTable(0, &L(), sdt.get()), TSP_CAM_PSI_ERR_LIMIT);
    L().pOutputProgram[a].u16SDTInfoLength = 0;

    // Seventy EMMs get PIDs 0x40 to 0x85. Index 2 is the third, 0x42, which moves to the front, so
    // entries 1 and 2 are 0x40 and 0x41 and from entry 3 on the PID is again 0x40 plus the
    // position. The last six do not fit and are left out without an error.
    for (u16 k = 0; k < 70; ++k) Emm(static_cast<u16>(0x40 + k), static_cast<u16>(0x100 + k));
    ts_->u16EMMSelectIndex = 2;
    CATInfo_st cat{};
    ASSERT_EQ(TSP_GetOutputCATTable(0, &L(), &cat), 0u);
    ASSERT_EQ(cat.u16CaSysNum, 64);
    EXPECT_EQ(cat.arstCaSys[0].u16EmmPid, 0x42) << "the chosen one first";
    EXPECT_EQ(cat.arstCaSys[1].u16EmmPid, 0x40);
    EXPECT_EQ(cat.arstCaSys[2].u16EmmPid, 0x41);
    EXPECT_EQ(cat.arstCaSys[3].u16EmmPid, 0x43);
    EXPECT_EQ(cat.arstCaSys[63].u16EmmPid, 0x40 + 63);
    for (const u16 priv : {u16{99}, u16{100}}) {
        UseTS(0, 0);
        Prog(7, 0x100);
        const u16 emm = Emm(0x31, 0x0B00);
        // An EMM record keeps the length of its private bytes in the ES info length. With 99 the
        // descriptor length is 4 + 99 = 103; with 100 the entry is left out, yet the call still
        // returns 0.
        L().pOutputPID[emm].u16ESInfoLength = priv;
        CATInfo_st one{};
        ASSERT_EQ(TSP_GetOutputCATTable(0, &L(), &one), 0u);
        EXPECT_EQ(one.u16CaSysNum, priv == 99 ? 1 : 0) << priv;
        if (priv == 99) {
            EXPECT_EQ(one.arstCaSys[0].u8DesLength, 103);
        }
    }

    // Each row pushes one quantity to its limit or one past it and leaves the others small. rc is
    // the expected result; the record's content is checked for rows that expect 0.
    struct PmtCase {
        const char *what;
        u16 es, esEcms, progEcms, progInfo, esInfo;
        u32 rc;
    } pmts[] = {
        {"200 ES", 200, 0, 0, 0, 0, 0},
        {"201 ES", 201, 0, 0, 0, 0, TSP_CAM_PSI_ERR_LIMIT},
        {"20 ES ECMs", 1, 20, 0, 0, 0, 0},
        {"21 ES ECMs", 1, 21, 0, 0, 0, TSP_CAM_PSI_ERR_LIMIT},
        {"20 program ECMs", 1, 0, 20, 0, 0, 0},
        {"21 program ECMs", 1, 0, 21, 0, 0, TSP_CAM_PSI_ERR_LIMIT},
        {"1,024 bytes of program info", 1, 0, 0, 1024, 0, TSP_CAM_PSI_ERR_LIMIT},
        {"300 bytes of ES info", 1, 0, 0, 0, 300, 0},
        {"301 bytes of ES info", 1, 0, 0, 0, 301, TSP_CAM_PSI_ERR_LIMIT},
    };
    for (const PmtCase &c : pmts) {
        SCOPED_TRACE(c.what);
        UseTS(0, 0);
        nextProg_ = 0;
        nextPid_ = 0;
        const u16 p = Prog(11, 0x100);
        L().pOutputProgram[p].u16PCRPID = 0x0123;
        L().pOutputProgram[p].u8PMTVersion = 9;
        L().pOutputProgram[p].u16ProgramInfoLength = c.progInfo;
        u16 first = 0;
        for (u16 k = 0; k < c.es; ++k) {
            const u16 es = Es(p, 0x1B, static_cast<u16>(0x200 + k));
            // The ECMs and the ES info length of a row all go on the first ES. Each row has at
            // least one ES, so this index is always set before it is used.
            if (k == 0) first = es;
        }
        L().pOutputPID[first].u16ESInfoLength = c.esInfo;
        // These ECMs share one CA system and differ by PID, while the program ECMs below differ in
        // both, so the last entry can be checked by PID and, for the program level, by system as
        // well.
        for (u16 k = 0; k < c.esEcms; ++k) EsEcm(first, static_cast<u16>(0x1000 + k), 0x0B00, 0x500);
        for (u16 k = 0; k < c.progEcms; ++k) ProgEcm(p, static_cast<u16>(0x1100 + k), static_cast<u16>(0x0100 + k), 0x600);
        auto pmt = std::make_unique<PMTInfo_st>();
        EXPECT_EQ(TSP_GetOutputPMTTable(p, &L(), pmt.get()), c.rc);
        if (c.rc != 0) continue;
        EXPECT_EQ(pmt->u16ServiceId, 11);
        EXPECT_EQ(pmt->u16PCRPID, 0x0123);
        EXPECT_EQ(pmt->u8VersionNum, 9);
        EXPECT_EQ(pmt->u8LastSectionNum, 0);
        ASSERT_EQ(pmt->u8EsNum, c.es);
        EXPECT_EQ(pmt->arstEs[c.es - 1].u16Pid, 0x200 + c.es - 1);
        EXPECT_EQ(pmt->arstEs[0].u8Type, 0x1B);
        EXPECT_EQ(pmt->arstEs[0].u8CaSysNum, c.esEcms);
        if (c.esEcms > 0) {
            EXPECT_EQ(pmt->arstEs[0].arstCaSys[c.esEcms - 1].u16EcmPid, 0x1000 + c.esEcms - 1);
        }
        EXPECT_EQ(pmt->u8CaSysNum, c.progEcms);
        if (c.progEcms > 0) {
            EXPECT_EQ(pmt->arstCaSys[c.progEcms - 1].u16EcmPid, 0x1100 + c.progEcms - 1);
            EXPECT_EQ(pmt->arstCaSys[c.progEcms - 1].u16CaSysID, 0x0100 + c.progEcms - 1);
        }
    }
    // An index equal to the count is the first one refused. The PAT call with the count less one
    // shows that the last output TS is still accepted.
    const u16 tsCount = static_cast<u16>(L().u32OutputTSNumber.load());
    PATInfo_st pat{};
    CATInfo_st cat2{};
    EXPECT_EQ(TSP_GetOutputPATTable(tsCount, &L(), &pat), TSP_CAM_PSI_ERR_PARAM);
    EXPECT_EQ(TSP_GetOutputCATTable(tsCount, &L(), &cat2), TSP_CAM_PSI_ERR_PARAM);
    EXPECT_EQ(TSP_GetOutputSDTTable(tsCount, &L(), sdt.get()), TSP_CAM_PSI_ERR_PARAM);
    EXPECT_EQ(TSP_GetOutputPATTable(static_cast<u16>(tsCount - 1), &L(), &pat), 0u);
    auto pmt = std::make_unique<PMTInfo_st>();
    EXPECT_EQ(TSP_GetOutputPMTTable(static_cast<u16>(L().u32OutputProgramNumber.load()), &L(), pmt.get()),
              TSP_CAM_PSI_ERR_PARAM);
    EXPECT_EQ(TSP_ConstructPAT(tsCount, &L()), TSP_CAM_PSI_ERR_PARAM);
    EXPECT_EQ(TSP_ConstructSITable(tsCount, &L()), TSP_CAM_PSI_ERR_PARAM);
}

}  // namespace

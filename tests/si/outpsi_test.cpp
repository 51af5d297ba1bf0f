// Output PSI generation on hand-built output models, read back through the
// SI packet store and the simulated FPGA's insertion recorder: sections
// reassembled, CRC good, parsed with our parsers.
#include "section/psi_fill.h"
#include "section/sitable.h"
#include "si/outmodel_fixture.h"
#include "si/outpsi.h"
#include "si/sistore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using OutPsiTest = sitest::OutModelTest;
using sitest::Bytes;

// Two programs cover the paths that meet in one build: the first has an ES with its own CA
// descriptor and ECM plus a filtered ES, the second a program ECM and a CAM. The tables are then
// parsed back from the sections sent on their PIDs.
TEST_F(OutPsiTest, TablesOfAnOutputTS)
{
    const u16 p1 = Prog(101, 0x100);
    const u16 p2 = Prog(102, 0x200);
    const Bytes caSrc = {0x09, 4, 0x0B, 0x00, 0xE5, 0x00};  // CA system 0x0B00 on source PID 0x500
    const u16 video = Es(p1, 0x1B, 0x101);
    Es(p1, 0x03, 0x102, caSrc);
    const u16 filtered = Es(p1, 0x06, 0x103);
    L().pOutputPID[filtered].u8FilterFlag = 1;
    // Es hands out PID slots in call order, so video + 1 is the slot of the 0x03 stream. CA system
    // and source PID match those in caSrc, whose PID 0x500 has to come out as output PID 0x150.
    EsEcm(static_cast<u16>(video + 1), 0x150, 0x0B00, 0x500);
    ProgEcm(p2, 0x250, 0x0100, 0x600);
    Es(p2, 0x02, 0x201);
    L().pOutputProgram[p2].u8CAMIndex = 0;
    // The scrambled flag is set on purpose: with CAM index 0 instead of Prog's 255 the SDT must
    // still show the service as free, so a plain copy of the flag would fail below.
    L().pOutputProgram[p2].u8FreeCAMode = 1;
    Emm(0x30, 0x0B00, {1, 2, 3});
    Build();
    auto air = OnAir();

    ASSERT_EQ(air[0x0000].size(), 1u);
    PATInfo_st pat{};
    ASSERT_EQ(SIP_ParsePAT(air[0][0].data(), static_cast<u16>(air[0][0].size()), &pat), 0u);
    EXPECT_EQ(pat.u16TransportStreamId, 0x0457);
    ASSERT_EQ(pat.u16ProgramNum, 2);
    EXPECT_EQ(pat.arstProgram[1].u16ProgramNumber, 102);
    EXPECT_EQ(pat.arstProgram[1].u16PMTPID, 0x200);

    ASSERT_EQ(air[0x0001].size(), 1u);
    CATInfo_st cat{};
    ASSERT_EQ(SIP_ParseCAT(air[1][0].data(), static_cast<u16>(air[1][0].size()), &cat), 0u);
    ASSERT_EQ(cat.u16CaSysNum, 1);
    EXPECT_EQ(cat.arstCaSys[0].u16EmmPid, 0x30);
    // Two bytes of CA system, two of PID and the three private bytes make 7.
    EXPECT_EQ(cat.arstCaSys[0].u8DesLength, 7);

    ASSERT_EQ(air[0x0011].size(), 1u);
    auto sdt = std::make_unique<SDTInfo_st>();
    ASSERT_EQ(SIP_ParseSDT(air[0x11][0].data(), static_cast<u16>(air[0x11][0].size()), sdt.get()), 0u);
    ASSERT_EQ(sdt->u16ServiceNum, 2);
    EXPECT_EQ(sdt->arstService[1].u8FreeCAMode, 0) << "descrambled by CAM 0";
    EXPECT_EQ(sdt->u16OriginalNetworkId, 0x2001);

    ASSERT_EQ(air[0x100].size(), 1u);
    auto pmt = std::make_unique<PMTInfo_st>();
    ASSERT_EQ(SIP_ParsePMT(air[0x100][0].data(), static_cast<u16>(air[0x100][0].size()), pmt.get()), 0u);
    ASSERT_EQ(pmt->u8EsNum, 2) << "the filtered ES is left out";
    EXPECT_EQ(pmt->arstEs[1].u16Pid, 0x102);
    // The CA descriptor names the ECM's output PID now.
    ASSERT_EQ(pmt->arstEs[1].u8CaSysNum, 1);
    EXPECT_EQ(pmt->arstEs[1].arstCaSys[0].u16EcmPid, 0x150);

    ASSERT_EQ(air[0x200].size(), 1u);
    EXPECT_TRUE(air.find(0x1FFB) == air.end()) << "no PSIP in DVB SI mode";
}

// The PMT record carries one CA entry per passed ECM in list order, up to 20
// ECMs at program and at ES level; a 21st refuses the record.
TEST_F(OutPsiTest, PmtRecordCarriesEveryPassedEcmUpToTwenty)
{
    for (const bool esLevel : {false, true}) {
        for (const u16 ecms : {u16{20}, u16{21}}) {
            SCOPED_TRACE(std::string(esLevel ? "ES" : "program") + " level, " + std::to_string(ecms) + " ECMs");
            const TSInfoInitNum_st defaults{};
            ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
            // Each run starts from an emptied store, so the slot counters go back to 0 with it;
            // Prog and Pid would otherwise go on from the slots of the last run.
            nextPid_ = nextProg_ = 0;
            UseTS(0, 3);
            const u16 p = Prog(101, 0x100);
            const u16 es = Es(p, 0x1B, 0x101);
            std::vector<u16> added;
            for (u16 k = 0; k < ecms; ++k) {
                const u16 pid = static_cast<u16>(0x300 + k), cas = static_cast<u16>(0x0B00 + k),
                          src = static_cast<u16>(0x600 + k);
                added.push_back(esLevel ? EsEcm(es, pid, cas, src) : ProgEcm(p, pid, cas, src));
            }
            // The limit counts chained ECMs, not entries: with this one filtered, 20 ECMs give 19
            // entries, while 21 are refused although only 20 would pass.
            L().pOutputPID[added[1]].u8FilterFlag = 1;  // a filtered ECM gives no entry
            auto pmt = std::make_unique<PMTInfo_st>();
            const u32 rc = TSP_GetOutputPMTTable_CAM(p, &L(), pmt.get());
            if (ecms == 21) {
                EXPECT_EQ(rc, 0xC0008u);
                continue;
            }
            ASSERT_EQ(rc, 0u);
            const u8 n = esLevel ? pmt->arstEs[0].u8CaSysNum : pmt->u8CaSysNum;
            const SIPCaSys_st *ca = esLevel ? pmt->arstEs[0].arstCaSys : pmt->arstCaSys;
            ASSERT_EQ(n, 19);
            EXPECT_EQ(esLevel ? pmt->u8CaSysNum : pmt->arstEs[0].u8CaSysNum, 0) << "the other level has none";
            // at counts entries and k counts ECMs. They part at the filtered one, so k = 2 is
            // expected in entry 1 as CA system 0x0B02 on PID 0x302.
            for (u16 k = 0, at = 0; k < ecms; ++k) {
                if (k == 1) continue;
                EXPECT_EQ(ca[at].u16CaSysID, 0x0B00 + k) << "entry " << at;
                EXPECT_EQ(ca[at].u16EcmPid, 0x300 + k) << "entry " << at;
                ++at;
            }
        }
    }
}

// Each argument of the PMT record refused on its own; the last program
// record is still read.
TEST_F(OutPsiTest, PmtRecordRefusesEachBadArgument)
{
    const u32 count = L().u32OutputProgramNumber.load();
    ASSERT_GT(count, 1u);
    const u16 last = static_cast<u16>(count - 1);
    // The record is filled in place because Prog gives out slots from 0. It hangs on no output TS,
    // which the getter does not need, as it takes the program index directly.
    OutputProg_st &r = L().pOutputProgram[last];
    r = OutputProg_st{};
    r.u8Valid = 1;
    r.u16Index = last;
    r.u16ServiceID = 77;
    r.u16FirstESIndex = r.u16FirstPSECMIndex = TSP_INDEX_NONE;
    auto pmt = std::make_unique<PMTInfo_st>();
    EXPECT_EQ(TSP_GetOutputPMTTable_CAM(0, nullptr, pmt.get()), TSP_PSI_ERR_PARAM) << "no store";
    EXPECT_EQ(TSP_GetOutputPMTTable_CAM(last, &L(), nullptr), TSP_PSI_ERR_PARAM) << "no record";
    EXPECT_EQ(TSP_GetOutputPMTTable_CAM(static_cast<u16>(count), &L(), pmt.get()), TSP_PSI_ERR_PARAM) << "past the last";
    ASSERT_EQ(TSP_GetOutputPMTTable_CAM(last, &L(), pmt.get()), 0u) << "the last program";
    EXPECT_EQ(pmt->u16ServiceId, 77);
    EXPECT_EQ(pmt->u8EsNum, 0);
    r = OutputProg_st{};
}

// The TS-level getters check the index first and leave a refused caller's
// record as it was; the last output TS record is still read.
TEST_F(OutPsiTest, TsRecordsRefuseBeforeTheyClear)
{
    const u32 count = L().u32OutputTSNumber.load();
    ASSERT_GT(count, 1u);
    const u16 last = static_cast<u16>(count - 1);
    // The helpers are pointed at the highest valid index and give it one program and one EMM PID,
    // so a correct read of any of the three tables counts exactly 1.
    UseTS(last, 9);
    Prog(55, 0x300);
    Emm(0x44, 0x0B00);
    // Neither 0, which clearing would leave, nor 1, which a successful read gives, so the outcomes
    // can be told apart.
    constexpr u16 untouched = 7;
    struct Row {
        const char *table;
        // Lambdas without captures convert to this plain function pointer, so one table of rows
        // can drive three getters with different record types.
        u32 (*get)(u16, TSParam_st *, bool, u16 *);  // record given or not; its entry count out
    };
    const Row rows[] = {
        {"PAT",
         [](u16 i, TSParam_st *p, bool rec, u16 *n) {
             auto r = std::make_unique<PATInfo_st>();
             r->u16ProgramNum = untouched;
             const u32 rc = TSP_GetOutputPATTable_CAM(i, p, rec ? r.get() : nullptr);
             *n = r->u16ProgramNum;
             return rc;
         }},
        {"CAT",
         [](u16 i, TSParam_st *p, bool rec, u16 *n) {
             auto r = std::make_unique<CATInfo_st>();
             r->u16CaSysNum = untouched;
             const u32 rc = TSP_GetOutputCATTable_CAM(i, p, rec ? r.get() : nullptr);
             *n = r->u16CaSysNum;
             return rc;
         }},
        {"SDT",
         [](u16 i, TSParam_st *p, bool rec, u16 *n) {
             auto r = std::make_unique<SDTInfo_st>();
             r->u16ServiceNum = untouched;
             const u32 rc = TSP_GetOutputSDTTable_CAM(i, p, rec ? r.get() : nullptr);
             *n = r->u16ServiceNum;
             return rc;
         }},
    };
    for (const Row &r : rows) {
        u16 n = 0;
        EXPECT_EQ(r.get(0, nullptr, true, &n), 0xC0000u) << r.table << " no store";
        EXPECT_EQ(n, untouched) << r.table << " no store";
        // With no record passed the getter can't reach the local one, so n would prove nothing and
        // is not checked.
        EXPECT_EQ(r.get(last, &L(), false, &n), 0xC0000u) << r.table << " no record";
        EXPECT_EQ(r.get(static_cast<u16>(count), &L(), true, &n), 0xC0000u) << r.table << " past the last";
        EXPECT_EQ(n, untouched) << r.table << " past the last: record left as it was";
        EXPECT_EQ(r.get(last, &L(), true, &n), 0u) << r.table << " the last output TS";
        EXPECT_EQ(n, 1) << r.table << " one program or EMM PID";
    }
}

TEST_F(OutPsiTest, NothingToCarryGivesNoTable)
{
    Build();
    EXPECT_EQ(SSD_GetSIPacketParamHandle()->u16SIInfoNum, 0) << "no programs: no PAT, SDT or PMT";
    // A lone program ECM on the PMT PID: no PMT.
    const u16 p = Prog(1, 0x100);
    // The ECM takes the same PID as the PMT and is the program's only one, which suppresses the
    // generated PMT; the PAT still lists the program.
    ProgEcm(p, 0x100, 0x0500, 0x700);
    Build();
    auto air = OnAir();
    EXPECT_EQ(air.count(0x0000), 1u);
    EXPECT_EQ(air.count(0x0100), 0u);
    EXPECT_EQ(air.count(0x0001), 0u) << "no EMM PIDs: no CAT";
}

// The PIDs of the PAT, the SDT and the program's PMT are all chained as other PIDs. The
// constructors then leave out their own PAT and PMT, but on the card chosen by SetUp the SDT is
// still generated.
TEST_F(OutPsiTest, PassedThroughTables)
{
    Prog(1, 0x100);
    Other(0x0000);
    Other(0x0011);
    Other(0x0100);
    EXPECT_EQ(IsPSITableInOtherPID(0, 0x0000), 1);
    EXPECT_EQ(IsPSITableInOtherPID(0, 0x0012), 0);
    Build();
    auto air = OnAir();
    EXPECT_EQ(air.count(0x0000), 0u);
    EXPECT_EQ(air.count(0x0100), 0u);
    EXPECT_EQ(air.count(0x0011), 1u) << "the SDT is passed through on CAM cards only";
    EXPECT_EQ(IsPSITableInOtherPID(200, 0x0000), 0) << "a failed walk answers 0";
}

TEST_F(OutPsiTest, CatOrderAndLimit)
{
    Prog(1, 0x100);
    // EMM PIDs 0x40 to 0x85 in chain order, six more than the 64 that are kept; the surplus is
    // dropped without an error.
    for (u16 i = 0; i < 70; ++i) Emm(static_cast<u16>(0x40 + i), static_cast<u16>(0x100 + i));
    // Slot 2 and third place in the chain coincide here, since the EMMs took their PID slots from
    // 0. PID 0x42 moves to the front and is not repeated in its old place: 0x42, 0x40, 0x41, 0x43.
    ts_->u16EMMSelectIndex = 2;  // the third EMM PID goes first
    Build();
    auto air = OnAir();
    ASSERT_EQ(air[1].size(), 1u);
    CATInfo_st cat{};
    ASSERT_EQ(SIP_ParseCAT(air[1][0].data(), static_cast<u16>(air[1][0].size()), &cat), 0u);
    ASSERT_EQ(cat.u16CaSysNum, 64);
    EXPECT_EQ(cat.arstCaSys[0].u16EmmPid, 0x42);
    EXPECT_EQ(cat.arstCaSys[1].u16EmmPid, 0x40);
    EXPECT_EQ(cat.arstCaSys[2].u16EmmPid, 0x41);
    EXPECT_EQ(cat.arstCaSys[3].u16EmmPid, 0x43);
    // An EMM with more private data than a CAT entry holds is left out.
    SSD_InitBroadcastSI();
    const u16 big = Emm(0x99, 0x0B00);
    L().pOutputPID[big].u16ESInfoLength = 120;
    CATInfo_st again{};
    ASSERT_EQ(TSP_GetOutputCATTable_CAM(0, &L(), &again), 0u);
    EXPECT_EQ(again.u16CaSysNum, 64);
    for (u32 i = 0; i < again.u16CaSysNum; ++i) EXPECT_NE(again.arstCaSys[i].u16EmmPid, 0x99);
}

// The table records on both sides of each limit: 200 programs in a PAT,
// 100 services and 256 descriptor bytes each in an SDT, 99 private bytes in
// a CAT entry; every field of an SDT service and head as the model holds it,
// the names cut at 32 bytes.
TEST_F(OutPsiTest, TableRecordsOnBothSidesOfEachLimit)
{
    // 100 and 101 straddle the SDT limit, 200 and 201 the PAT limit, so one loop checks both
    // getters on each side.
    for (const u16 programs : {u16{100}, u16{101}, u16{200}, u16{201}}) {
        SCOPED_TRACE(programs);
        UseTS(0, 3);
        // UseTS dropped the chain but not the slot counter. Going back to 0 reuses the program
        // slots, where the four rounds would otherwise take 602 of them.
        nextProg_ = 0;
        for (u16 k = 0; k < programs; ++k) Prog(static_cast<u16>(1000 + k), static_cast<u16>(0x100 + k));
        PATInfo_st pat{};
        // A filler that no program uses: numbers run from 1000 to at most 1200 and PMT PIDs from
        // 0x100 to 0x1C8, so an entry written past the count would be seen.
        for (auto &e : pat.arstProgram) e = {0xEEEE, 0xEEEE};
        EXPECT_EQ(TSP_GetOutputPATTable_CAM(0, &L(), &pat), programs <= 200 ? 0u : TSP_PSI_ERR_LIMIT);
        if (programs <= 200) {
            ASSERT_EQ(pat.u16ProgramNum, programs);
            if (programs < 200) {
                EXPECT_EQ(pat.arstProgram[programs].u16ProgramNumber, 0xEEEE) << "nothing past the programs";
            }
            EXPECT_EQ(pat.arstProgram[programs - 1].u16ProgramNumber, 1000 + programs - 1);
            EXPECT_EQ(pat.arstProgram[programs - 1].u16PMTPID, 0x100 + programs - 1);
        }
        auto sdt = std::make_unique<SDTInfo_st>();
        EXPECT_EQ(TSP_GetOutputSDTTable_CAM(0, &L(), sdt.get()), programs <= 100 ? 0u : TSP_PSI_ERR_LIMIT);
        if (programs <= 100) {
            EXPECT_EQ(sdt->u16ServiceNum, programs);
        }
    }

    UseTS(0, 3);
    nextProg_ = 0;
    ts_->u16TSID = 0x1234;
    ts_->u16OrgNetworkID = 0x5678;
    const u16 a = Prog(7, 0x100);
    const u16 b = Prog(8, 0x200);
    OutputProg_st &pa = L().pOutputProgram[a];
    pa.u8ServiceType = 0x19;
    pa.u8RunningStatus = 4;
    pa.u8EITScheduleFlag = 1;
    pa.u8EITPFFlag = 0;
    std::memcpy(pa.arProviderName, "Provider", 8);
    pa.u8ProviderNameLen = 8;
    std::memset(pa.arServiceName, 'N', sizeof pa.arServiceName);
    // Claims more than the 32 bytes that a service name may have in the record; the other
    // program's provider name length of exactly 32 must pass unchanged.
    pa.u8ServiceNameLen = 40;
    // 188 bytes is the longest loop taken from the program record itself, and byte k holds k, so
    // entry 187 proves that the last one was copied.
    pa.u16SDTInfoLength = 188;
    for (u32 k = 0; k < 188; ++k) pa.aru8SDTInfo[k] = static_cast<u8>(k);
    OutputProg_st &pb = L().pOutputProgram[b];
    pb.u8ServiceType = 2;
    pb.u8RunningStatus = 1;
    pb.u8EITScheduleFlag = 0;
    pb.u8EITPFFlag = 1;
    pb.u8ProviderNameLen = 32;
    auto sdt = std::make_unique<SDTInfo_st>();
    ASSERT_EQ(TSP_GetOutputSDTTable_CAM(0, &L(), sdt.get()), 0u);
    EXPECT_EQ(sdt->u16TransportStreamId, 0x1234);
    EXPECT_EQ(sdt->u16OriginalNetworkId, 0x5678);
    EXPECT_EQ(sdt->u8LastSectionNum, 0);
    ASSERT_EQ(sdt->u16ServiceNum, 2);
    const SDTServiceInfo_st &sa = sdt->arstService[0], &sb = sdt->arstService[1];
    EXPECT_EQ(sa.u16ServiceId, 7);
    EXPECT_EQ(sa.u8ServiceType, 0x19);
    EXPECT_EQ(sa.u8RunningStatus, 4);
    EXPECT_EQ(sa.u8EITScheduleFlag, 1);
    EXPECT_EQ(sa.u8EITPresentFollowingFlag, 0);
    EXPECT_EQ(sa.u8ProviderNameLength, 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(sa.s8ProviderName), 8), "Provider");
    EXPECT_EQ(sa.u8ServiceNameLength, 32) << "cut at 32";
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(sa.s8ServiceName), 32), std::string(32, 'N'));
    EXPECT_EQ(sa.u16OtherInfoLen, 188);
    EXPECT_EQ(sa.aru8OtherInfo[187], 187);
    EXPECT_EQ(sb.u16ServiceId, 8);
    EXPECT_EQ(sb.u8ServiceType, 2);
    EXPECT_EQ(sb.u8RunningStatus, 1);
    EXPECT_EQ(sb.u8EITScheduleFlag, 0);
    EXPECT_EQ(sb.u8EITPresentFollowingFlag, 1);
    EXPECT_EQ(sb.u8ProviderNameLength, 32);
    // Above 188 the loop is taken from a descriptor record instead, so only the length is checked
    // here; LongLoopsFromTheirDescriptorRecordAndWholeDescriptors checks the bytes.
    pa.u16SDTInfoLength = 256;
    ASSERT_EQ(TSP_GetOutputSDTTable_CAM(0, &L(), sdt.get()), 0u);
    EXPECT_EQ(sdt->arstService[0].u16OtherInfoLen, 256);
    pa.u16SDTInfoLength = 257;
    EXPECT_EQ(TSP_GetOutputSDTTable_CAM(0, &L(), sdt.get()), TSP_PSI_ERR_LIMIT) << "257 descriptor bytes";

    for (const u16 priv : {u16{99}, u16{100}}) {
        SCOPED_TRACE(priv);
        UseTS(0, 3);
        const u16 emm = Emm(0x31, 0x0B00);
        L().pOutputPID[emm].u16ESInfoLength = priv;
        for (u32 k = 0; k < priv; ++k) L().pOutputPID[emm].aru8ESInfo[k] = static_cast<u8>(k + 1);
        CATInfo_st cat{};
        ASSERT_EQ(TSP_GetOutputCATTable_CAM(0, &L(), &cat), 0u);
        // An oversized EMM is no error: with 99 private bytes it gives an entry, with 100 it is
        // left out and the call still returns 0.
        ASSERT_EQ(cat.u16CaSysNum, priv == 99 ? 1 : 0);
        if (priv != 99) continue;
        EXPECT_EQ(cat.arstCaSys[0].u16CaSysID, 0x0B00);
        EXPECT_EQ(cat.arstCaSys[0].u16EmmPid, 0x31);
        // 99 private bytes after two of CA system and two of PID.
        EXPECT_EQ(cat.arstCaSys[0].u8DesLength, 103);
        EXPECT_EQ(cat.arstCaSys[0].aru8PrivateData[98], 99);
    }
    EXPECT_EQ(TSP_GetOutputPATTable_CAM(static_cast<u16>(L().u32OutputTSNumber.load()), &L(), nullptr),
              TSP_PSI_ERR_PARAM);
}

// Each constructor takes the output TS indexes below the model's count; the
// first index past it builds nothing and is no failure.
TEST_F(OutPsiTest, ConstructorsStopAtTheOutputTSCount)
{
    const u16 count = static_cast<u16>(L().u32OutputTSNumber.load());
    // Output TS 0 has a program while the indexes tried below have none, so a constructor that
    // fell back to TS 0 would queue a table and break the last check.
    Prog(1, 0x100);
    using Build = u32 (*)(u16);
    const std::pair<const char *, Build> builders[] = {{"PAT", TSP_ConstructPAT_CAM}, {"CAT", TSP_ConstructCAT_CAM},
                                                       {"SDT", TSP_ConstructSDT_CAM}, {"PMTs", TSP_ConstructPMTs_CAM},
                                                       {"PSIP", TSP_ConstructPSIP_CAM}};
    for (const auto &[name, build] : builders) {
        EXPECT_EQ(build(count), 0u) << name;
        EXPECT_EQ(build(static_cast<u16>(count - 1)), 0u) << name << ": the last, empty";
    }
    EXPECT_EQ(SSD_GetSIPacketParamHandle()->u16SIInfoNum, 0) << "nothing queued";
}

// A loop of up to 188 bytes comes from the record itself, a longer one from
// the output descriptor record it names (an index past the records gives
// zeros and a log line); a loop cut to its stored bytes keeps the whole
// descriptors that end on or before the last of them.
TEST_F(OutPsiTest, LongLoopsFromTheirDescriptorRecordAndWholeDescriptors)
{
    const u16 p = Prog(7, 0x100);
    OutputProg_st &prog = L().pOutputProgram[p];
    // The two sources hold different patterns: byte k is k + 1 here and 0xA0 ^ k in the descriptor
    // record, so byte 0 is 1 or 0xA0 and byte 187 is 188 or 0x1B.
    for (u32 k = 0; k < 188; ++k) prog.aru8SDTInfo[k] = static_cast<u8>(k + 1);
    const u32 count = L().u32OutputDescriptorNumber.load();
    ASSERT_GT(count, 1u);
    auto &last = L().pOutputDescriptor[count - 1];
    for (u32 k = 0; k < 200; ++k) last.aru8Descriptor[k] = static_cast<u8>(0xA0 ^ k);
    // The length alone picks the source: at 188 the index is ignored, at 189 it is followed. An
    // index equal to the count still gives a loop of 189 bytes, only zeroed, and one log line.
    struct Case {
        u16 length, index;
        u8 first, at187;
        bool logged;
    } cases[] = {
        {188, static_cast<u16>(count - 1), 1, 188, false},
        {189, static_cast<u16>(count - 1), 0xA0, 0xA0 ^ 187, false},
        {189, static_cast<u16>(count), 0, 0, true},
    };
    for (const Case &c : cases) {
        prog.u16SDTInfoLength = c.length;
        prog.u16SDTInfoDescriptorIndex = c.index;
        auto sdt = std::make_unique<SDTInfo_st>();
        Clear();
        ASSERT_EQ(TSP_GetOutputSDTTable_CAM(0, &L(), sdt.get()), 0u) << c.length << " " << c.index;
        const SDTServiceInfo_st &sv = sdt->arstService[0];
        EXPECT_EQ(sv.u16OtherInfoLen, c.length);
        EXPECT_EQ(sv.aru8OtherInfo[0], c.first) << c.length << " " << c.index;
        EXPECT_EQ(sv.aru8OtherInfo[187], c.at187) << c.length << " " << c.index;
        EXPECT_EQ(Count("ERROR", "TSP", "u16SDTInfoDescriptorIndex:" + std::to_string(count) + " out of range"),
                  c.logged ? 1 : 0);
    }

    Bytes loop = {0x48, 90};  // 92 + 96 = 188 bytes of two descriptors
    loop.resize(92, 0x11);
    loop.push_back(0x49);
    loop.push_back(94);
    loop.resize(188, 0x22);
    // resize fills only the added bytes, so each call above wrote one descriptor body. These 12
    // bytes lie past the end of the second descriptor and must not be counted.
    loop.resize(200, 0x55);
    EXPECT_EQ(TSP_WholeDescriptorBytes(loop.data(), 188), 188) << "the second ends on the last stored byte";
    // One stored byte short, the second descriptor would end at 188, past 187, so it is dropped
    // whole and the cut falls back to 92.
    EXPECT_EQ(TSP_WholeDescriptorBytes(loop.data(), 187), 92);
    EXPECT_EQ(TSP_WholeDescriptorBytes(loop.data(), 92), 92);
    EXPECT_EQ(TSP_WholeDescriptorBytes(loop.data(), 91), 0);
    // A descriptor without a body still takes its tag and length bytes: 2 stored bytes keep it, 1
    // cuts its header and keeps nothing.
    const Bytes empty = {0x48, 0};
    EXPECT_EQ(TSP_WholeDescriptorBytes(empty.data(), 2), 2);
    EXPECT_EQ(TSP_WholeDescriptorBytes(empty.data(), 1), 0);
}

TEST_F(OutPsiTest, VersionsAdvanceOncePerChange)
{
    Prog(1, 0x100);
    // The version field has 5 bits, so 31 plus one wraps to 0.
    ts_->u8PATVersion = 31;
    ts_->u8PATChangeFlag = 1;
    PATInfo_st pat{};
    ASSERT_EQ(TSP_GetOutputPATTable_CAM(0, &L(), &pat), 0u);
    EXPECT_EQ(pat.u8VersionNum, 0);
    // The first read must also have cleared the change flag, or this one would advance to 1.
    ASSERT_EQ(TSP_GetOutputPATTable_CAM(0, &L(), &pat), 0u);
    EXPECT_EQ(pat.u8VersionNum, 0) << "no change, no advance";
    L().pOutputProgram[0].u8PMTVersion = 4;
    L().pOutputProgram[0].u8PMTChangeFlag = 1;
    // The PMT version is advanced here by a call of its own, which works on the program record and
    // clears its flag.
    EXPECT_EQ(TSP_IncreasePMTVersionNum_CAM(0, &L()), 0u);
    EXPECT_EQ(L().pOutputProgram[0].u8PMTVersion, 5);
    EXPECT_EQ(L().pOutputProgram[0].u8PMTChangeFlag, 0);
    EXPECT_EQ(TSP_IncreasePATVersionNum_CAM(60000, &L()), TSP_PSI_ERR_PARAM);
}

TEST_F(OutPsiTest, RefusedContentQueuesNothing)
{
    const u16 p = Prog(1, 0x100);
    // One byte over the 256 that an SDT service takes, so the getter refuses it; the constructor
    // turns this into a log line and a return of 0.
    L().pOutputProgram[p].u16SDTInfoLength = 257;
    EXPECT_EQ(TSP_ConstructSDT_CAM(0), 0u) << "logged and left out; the mux goes on";
    EXPECT_EQ(Count("ERROR", "TSP", "SDTInfoLength:257 out of rang"), 1);
    L().pOutputProgram[p].u16SDTInfoLength = 0;
    // A chain of 21 is one above the PMT record's 20. The PMT constructor still returns 0, so only
    // the empty queue shows that the program was refused.
    for (int i = 0; i < 21; ++i) ProgEcm(p, static_cast<u16>(0x300 + i), 0x0100, 0x400);
    EXPECT_EQ(TSP_ConstructPMTs_CAM(0), 0u);  // the PMT loop goes on past a refused program
    EXPECT_EQ(SSD_GetSIPacketParamHandle()->u16SIInfoNum, 0);
}

TEST_F(OutPsiTest, AtscChannelsAndMgt)
{
    // Replaces the DVB card chosen by SetUp; on this one TSP_ConstructPSIP_CAM yields tables and
    // the SDT is left out.
    ASSERT_NO_FATAL_FAILURE(Card(4));  // 8VSB: ATSC SI
    Build();
    auto air = OnAir();
    ASSERT_EQ(air[0x1FFB].size(), 1u) << "an MGT without tables and no VCT";
    auto mgt = std::make_unique<MGTInfo_st>();
    ASSERT_EQ(SIP_ParseMGT(air[0x1FFB][0].data(), static_cast<u16>(air[0x1FFB][0].size()), mgt.get()), 0u);
    EXPECT_EQ(mgt->u16TablesDefined, 0);

    // Drops the MGT queued by the first Build, so that the next OnAir returns only what the second
    // one queues.
    SSD_InitBroadcastSI();
    const u16 p1 = Prog(11, 0x100);
    Es(p1, 0x02, 0x101);
    Es(p1, 0x81, 0x102);
    L().pOutputProgram[p1].u8ServiceType = 0;
    L().pOutputProgram[p1].u16MajorChannel = 7;
    L().pOutputProgram[p1].u16MinorChannel = 1;
    const u16 p2 = Prog(12, 0x200);
    // One ES more than the 41 a service location descriptor is written for, so this channel has to
    // come out without one.
    for (u16 i = 0; i < 42; ++i) Es(p2, 0x02, static_cast<u16>(0x210 + i));
    Build();
    air = OnAir();
    ASSERT_EQ(air[0x1FFB].size(), 2u) << "MGT and TVCT on the base PID";
    ASSERT_EQ(SIP_ParseMGT(air[0x1FFB][0].data(), static_cast<u16>(air[0x1FFB][0].size()), mgt.get()), 0u);
    ASSERT_EQ(mgt->u16TablesDefined, 1);
    // The MGT states the VCT's size as the whole section, header and CRC included, so it must
    // equal the reassembled byte count.
    EXPECT_EQ(mgt->arstTable[0].u32NumberBytes, air[0x1FFB][1].size());
    auto vct = std::make_unique<VCTInfo_st>();
    ASSERT_EQ(SIP_ParseVCT(air[0x1FFB][1].data(), static_cast<u16>(air[0x1FFB][1].size()), 0xC8, vct.get()), 0u);
    ASSERT_EQ(vct->u8ChannelsNum, 2);
    const VCTChannelInfo_st &c = vct->arstChannel[0];
    EXPECT_EQ(c.u8ServiceType, 2);
    EXPECT_EQ(c.u16MajorChannelNumber, 7);
    EXPECT_EQ(c.u8ModulationMode, 2);
    // Five bytes of tag, length, PCR PID and count, then 6 per ES: 5 + 2 * 6 = 17, and the length
    // byte reads 15. The PIDs have three set reserved bits above them, so 0x1FFF reads FF FF and
    // 0x101 reads E1 01.
    ASSERT_EQ(c.u16DescriptorLength, 17);
    EXPECT_EQ(Bytes(c.aru8Descriptor, c.aru8Descriptor + 17),
              (Bytes{0xA1, 15, 0xFF, 0xFF, 2, 0x02, 0xE1, 0x01, 0, 0, 0, 0x81, 0xE1, 0x02, 'e', 'n', 'g'}));
    EXPECT_EQ(Bytes(c.aru16ShortName, c.aru16ShortName + 6), (Bytes{0, 'O', 0, 'n', 0, 'e'}));
    EXPECT_EQ(vct->arstChannel[1].u16DescriptorLength, 0) << "42 ES: no service location descriptor";
    EXPECT_TRUE(air.find(0x0011) == air.end()) << "no SDT in ATSC SI mode";
}

// Every field of a virtual channel: the first 7 name bytes widened, the
// channel numbers and TSID of the program, carrier 0, program number and
// source id the service id, modulation 2, the flags 0, service type 0 shown
// as 2 and any other kept; a service location descriptor for 1 to 41 ES
// with "eng" on exactly the stream types 0x03, 0x04, 0x06 and 0x81.
TEST_F(OutPsiTest, AtscChannelFieldsOnBothSidesOfEachRule)
{
    ASSERT_NO_FATAL_FAILURE(Card(4));
    const u16 p1 = Prog(21, 0x100);
    OutputProg_st &a = L().pOutputProgram[p1];
    std::memcpy(a.arServiceName, "ChannelName9", 12);
    a.u8ServiceNameLen = 12;
    a.u8ServiceType = 0;
    // 1023 is the largest value a 10-bit channel number holds, so a lost high bit would show.
    a.u16MajorChannel = 1023;
    a.u16MinorChannel = 5;
    a.u16ChannelTSID = 0x1234;
    a.u16PCRPID = 0x0123;
    // The four types marked as audio have neighbours outside the set, so a range test in place of
    // the exact list would fail.
    const u8 types[] = {0x03, 0x04, 0x05, 0x06, 0x07, 0x80, 0x81, 0x82};
    for (u16 i = 0; i < 8; ++i) Es(p1, types[i], static_cast<u16>(0x301 + i));
    const u16 p2 = Prog(22, 0x200);
    L().pOutputProgram[p2].u8ServiceType = 3;
    for (u16 i = 0; i < 41; ++i) Es(p2, 0x02, static_cast<u16>(0x400 + i));
    const u16 p3 = Prog(23, 0x210);
    L().pOutputProgram[p3].u8ServiceType = 1;
    Build();
    auto air = OnAir();
    ASSERT_EQ(air[0x1FFB].size(), 2u);
    auto vct = std::make_unique<VCTInfo_st>();
    ASSERT_EQ(SIP_ParseVCT(air[0x1FFB][1].data(), static_cast<u16>(air[0x1FFB][1].size()), 0xC8, vct.get()), 0u);
    ASSERT_EQ(vct->u8ChannelsNum, 3);
    const VCTChannelInfo_st &c = vct->arstChannel[0];
    EXPECT_EQ(Bytes(c.aru16ShortName, c.aru16ShortName + 14),
              (Bytes{0, 'C', 0, 'h', 0, 'a', 0, 'n', 0, 'n', 0, 'e', 0, 'l'}));
    EXPECT_EQ(c.u16MajorChannelNumber, 1023);
    EXPECT_EQ(c.u16MinorChannelNumber, 5);
    EXPECT_EQ(c.u32CarrierFrequency, 0u);
    EXPECT_EQ(c.u16ChannelTSID, 0x1234);
    EXPECT_EQ(c.u16ProgramNumber, 21);
    EXPECT_EQ(c.u16SourceId, 21);
    EXPECT_EQ(c.u8ModulationMode, 2);
    EXPECT_EQ(c.u8ServiceType, 2) << "type 0 listed as 2";
    EXPECT_EQ(vct->arstChannel[1].u8ServiceType, 3);
    EXPECT_EQ(vct->arstChannel[2].u8ServiceType, 1);
    for (u32 k = 0; k < 3; ++k) {
        const VCTChannelInfo_st &ch = vct->arstChannel[k];
        // Unsigned fields can't cancel each other out, so one sum of 0 proves that each of the six
        // is 0.
        EXPECT_EQ(ch.u8ETMLocation + ch.u8AccessControlled + ch.u8Hidden + ch.u8HideGuide + ch.u8PathSelect +
                      ch.u8OutOfBand,
                  0)
            << k;
        EXPECT_EQ(ch.u32CarrierFrequency, 0u) << k;
        EXPECT_EQ(ch.u16ProgramNumber, 21 + k);
        EXPECT_EQ(ch.u16SourceId, 21 + k);
    }
    // 5 + 8 * 6 = 53 bytes; the length byte counts what follows it, so it reads 51.
    ASSERT_EQ(c.u16DescriptorLength, 53);
    const Bytes eng{'e', 'n', 'g'}, none{0, 0, 0};
    Bytes expected{0xA1, 51, 0xE1, 0x23, 8};
    for (u16 i = 0; i < 8; ++i) {
        const u8 t = types[i];
        expected.insert(expected.end(), {t, 0xE3, static_cast<u8>(0x01 + i)});
        const bool audio = t == 0x03 || t == 0x04 || t == 0x06 || t == 0x81;
        // Both names are const Bytes lvalues, so the conditional gives the vector itself, and
        // begin and end belong to the same one; with temporary copies the pair would not match.
        expected.insert(expected.end(), (audio ? eng : none).begin(), (audio ? eng : none).end());
    }
    EXPECT_EQ(Bytes(c.aru8Descriptor, c.aru8Descriptor + 53), expected);
    const VCTChannelInfo_st &c41 = vct->arstChannel[1];
    ASSERT_EQ(c41.u16DescriptorLength, 6 * 41 + 5) << "41 ES still fit one descriptor";
    EXPECT_EQ(Bytes(c41.aru8Descriptor, c41.aru8Descriptor + 5), (Bytes{0xA1, 249, 0xFF, 0xFF, 41}));
    // The last of the 41 entries starts at 5 + 6 * 40 = 245 and names PID 0x400 + 40 = 0x428.
    EXPECT_EQ(Bytes(c41.aru8Descriptor + 5 + 6 * 40, c41.aru8Descriptor + 5 + 6 * 41),
              (Bytes{0x02, 0xE4, 0x28, 0, 0, 0}));
    EXPECT_EQ(vct->arstChannel[2].u16DescriptorLength, 0) << "no ES: no descriptor";
}

// Only a program with exactly one program ECM, and that one on the PMT PID,
// goes without a PMT of ours.
TEST_F(OutPsiTest, PMTSkippedOnlyForALoneECMOnThePMTPID)
{
    // The first program meets both conditions for going without a PMT. The others each miss one,
    // through a second ECM, an ECM on another PID or no ECM, and must get theirs.
    const u16 lone = Prog(1, 0x100);
    ProgEcm(lone, 0x100, 0x0500, 0x700);
    const u16 two = Prog(2, 0x200);
    ProgEcm(two, 0x200, 0x0500, 0x701);
    ProgEcm(two, 0x210, 0x0500, 0x702);
    const u16 elsewhere = Prog(3, 0x300);
    ProgEcm(elsewhere, 0x310, 0x0500, 0x703);
    Prog(4, 0x400);  // no ECM at all
    Build();
    auto air = OnAir();
    EXPECT_EQ(air.count(0x0100), 0u);
    EXPECT_EQ(air.count(0x0200), 1u) << "two program ECMs: the PMT is ours";
    EXPECT_EQ(air.count(0x0300), 1u) << "the ECM is on another PID";
    EXPECT_EQ(air.count(0x0400), 1u);
}

// Section bytes checked against hand-assembled sections (ISO/IEC 13818-1
// layouts), their CRC-32/MPEG-2 computed by a bitwise loop in Python.
TEST_F(OutPsiTest, PATAndPMTBytesAsAssembledByHand)
{
    const u16 p1 = Prog(101, 0x100);
    Es(p1, 0x1B, 0x101);
    Prog(102, 0x200);
    Build();
    auto air = OnAir();
    // The section length counts from after its own field: 5 header bytes, 4 per program and 4 of
    // CRC give 5 + 2 * 4 + 4 = 17.
    ASSERT_EQ(air[0x0000].size(), 1u);
    // table 0, length 17, TS 0x0457, version 0 current, 101 -> 0x100, 102 -> 0x200
    EXPECT_EQ(air[0x0000][0], (Bytes{0x00, 0xB0, 0x11, 0x04, 0x57, 0xC1, 0x00, 0x00, 0x00, 0x65, 0xE1, 0x00, 0x00,
                                     0x66, 0xE2, 0x00, 0x2F, 0x16, 0xC8, 0x2E}));
    // Here it is 9 fixed bytes, 5 for the one ES and 4 of CRC, which makes 18.
    ASSERT_EQ(air[0x0100].size(), 1u);
    // table 2, length 18, program 101, version 0, no PCR (0x1FFF), no program
    // info, stream type 0x1B on 0x101 without descriptors
    EXPECT_EQ(air[0x0100][0], (Bytes{0x02, 0xB0, 0x12, 0x00, 0x65, 0xC1, 0x00, 0x00, 0xFF, 0xFF, 0xF0, 0x00, 0x1B,
                                     0xE1, 0x01, 0xF0, 0x00, 0xD4, 0xAA, 0x34, 0xAF}));
}

// Every channel is terrestrial with modulation 2; either output missing is
// refused and the other left as it was.
TEST(OutPsiVct, KindAndModulationAndMissingOutputs)
{
    // 9 is neither expected result, so it shows both that a good call writes the two outputs and
    // that a refused one leaves the remaining output alone.
    u8 kind = 9, modulation = 9;
    ASSERT_EQ(TSP_GetVctTypeAndModulation(&kind, &modulation), 0u);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(modulation, 2);
    kind = modulation = 9;
    EXPECT_NE(TSP_GetVctTypeAndModulation(nullptr, &modulation), 0u);
    EXPECT_EQ(modulation, 9);
    EXPECT_NE(TSP_GetVctTypeAndModulation(&kind, nullptr), 0u);
    EXPECT_EQ(kind, 9);
    EXPECT_NE(TSP_GetVctTypeAndModulation(nullptr, nullptr), 0u);
}

}  // namespace

// The table-parser section store: entries by key, growth, clean-up of stale
// entries, the dispatcher's refusals and its live-model writes, the
// subscriptions and the PID census.
#include "scan/scanner.h"
#include "sim/sim_fpga_test_api.h"
#include "tp_fixture.h"
#include "tsmodel/lists_in.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scantest {
namespace {

class TpStoreTest : public TableParserTest {};

TEST_F(TpStoreTest, APatWithoutAServiceClearsOnlyThatServicesPmtOnThatChannel)
{
    ASSERT_EQ(Deliver(TBP_OP_PAT, 0, {Pat(1, {{10, 0x100}, {11, 0x110}})}), 0u);
    ASSERT_EQ(Deliver(TBP_OP_PMT, 0, {Pmt(10, 0x101, 0, {}, {{2, 0x102, {}, {}}}), Pmt(11, 0x111, 0, {}, {})}), 0u);
    ASSERT_EQ(Deliver(TBP_OP_PAT, 1, {Pat(2, {{10, 0x100}})}), 0u);
    ASSERT_EQ(Deliver(TBP_OP_PMT, 1, {Pmt(10, 0x101, 0, {}, {})}), 0u);

    u16 i = 0;
    // Channel 1's PAT lists only 10: channel 0's 11 stays.
    EXPECT_EQ(TBP_GetPmtIndex(0, &S(), 11, &i), 0u);
    ASSERT_EQ(Deliver(TBP_OP_PAT, 0, {Pat(1, {{10, 0x100}})}), 0u);
    EXPECT_EQ(TBP_GetPmtIndex(0, &S(), 11, &i), 2055u);
    EXPECT_EQ(TBP_GetPmtIndex(0, &S(), 10, &i), 0u);
    EXPECT_EQ(TBP_GetPmtIndex(1, &S(), 10, &i), 0u);
    PATInfo_st pat{};
    ASSERT_EQ(TBP_CopyPat(0, &pat), 0u);
    EXPECT_EQ(pat.u16ProgramNum, 1u);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(TpStoreTest, ASecondPmtOfAServiceKeepsItsIndexAndTheNewContent)
{
    ASSERT_EQ(Deliver(TBP_OP_PMT, 2, {Pmt(5, 0x101, 0, {}, {}), Pmt(6, 0x201, 0, {}, {})}), 0u);
    u16 before = 0, after = 0;
    ASSERT_EQ(TBP_GetPmtIndex(2, &S(), 6, &before), 0u);
    ASSERT_EQ(Deliver(TBP_OP_PMT, 2, {Pmt(6, 0x333, 1, {}, {})}), 0u);
    ASSERT_EQ(TBP_GetPmtIndex(2, &S(), 6, &after), 0u);
    EXPECT_EQ(after, before);
    EXPECT_EQ(S().pstPmtInfo[after].stPmt.u16PCRPID, 0x333u);
    IndexList_st list{};
    ASSERT_EQ(TBP_GetPmtIndexList(2, &S(), &list), 0u);
    EXPECT_EQ(list.u16IndexListNum, 2u);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// Each SDT section stored also fills the live TS of its channel: the
// original network id and the names of the services it lists.
TEST_F(TpStoreTest, AnSdtSectionFillsTheLiveTSOfItsChannel)
{
    const u16 ts = TS(2);
    const u16 listed = Prog(ts, 8, 0x100, 0x101);
    const u16 other = Prog(ts, 9, 0x200, 0x201);
    ASSERT_EQ(L().pInputTS[ts].u16OrgNetworkID, 0u);
    ASSERT_EQ(Deliver(TBP_OP_SDT, 2, {Sdt(1, 0, 0, 8)}), 0u);
    EXPECT_EQ(TBP_CountSdt(2), 1u);
    EXPECT_EQ(L().pInputTS[ts].u16OrgNetworkID, 1u);
    const InputProg_st &p = std::as_const(L().pInputProgram)[listed];
    ASSERT_EQ(p.u8ServiceNameLen, 1u);
    EXPECT_EQ(p.arServiceName[0], 'N');
    EXPECT_EQ(std::as_const(L().pInputProgram)[other].u8ServiceNameLen, 0u);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(TpStoreTest, AShorterSdtDropsTheSectionsAboveItsLast)
{
    const u16 ts = TS(0);
    ASSERT_EQ(Deliver(TBP_OP_SDT, 0, {Sdt(1, 0, 3, 1), Sdt(1, 1, 3, 2), Sdt(1, 2, 3, 3), Sdt(1, 3, 3, 4)}), 0u);
    EXPECT_EQ(TBP_CountSdt(0), 4u);
    ASSERT_EQ(Deliver(TBP_OP_SDT, 0, {Sdt(1, 0, 1, 7), Sdt(1, 1, 1, 8)}), 0u);
    EXPECT_EQ(TBP_CountSdt(0), 2u);
    SDTInfo_st sdt{};
    ASSERT_EQ(TBP_CopySdt(0, 1, &sdt), 0u);
    EXPECT_EQ(sdt.arstService[0].u16ServiceId, 8u);
    EXPECT_EQ(TBP_CopySdt(0, 2, &sdt), 2055u);
    (void)ts;
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(TpStoreTest, ThreeNitSectionsAreStoredRawAndLinkedInTheLiveModel)
{
    const u16 ts = TS(1);
    ASSERT_EQ(Deliver(TBP_OP_NIT_ACTUAL, 1, {Nit(7, 0, 2), Nit(7, 1, 2), Nit(7, 2, 2)}), 0u);
    EXPECT_EQ(TBP_CountNit(1), 3u);
    for (u16 j = 0; j < 3; ++j) {
        u8 raw[TBP_SECTION_MAX] = {};
        ASSERT_EQ(TBP_CopyNit(1, j, raw, sizeof raw), 0u);
        EXPECT_EQ(raw[0], 0x40);
        EXPECT_EQ(raw[6], j);
    }
    u16 t = L().pInputTS[ts].u16NITIndex;
    for (u16 j = 0; j < 3; ++j) {
        ASSERT_NE(t, TSP_INDEX_NONE);
        EXPECT_EQ(L().pInputTable[t].aru8Section[6], j);
        t = L().pInputTable[t].u16NextIndex;
    }
    EXPECT_EQ(t, TSP_INDEX_NONE);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// TVCT and CVCT messages: sections stored by number on their own table,
// the channels they list written into the programs of the live TS, the
// sections above the message's last dropped, a section that fails to parse
// leaving the entry of its number as it was.
TEST_F(TpStoreTest, VctSectionsAreStoredByNumberAndFillTheLiveTS)
{
    struct Row {
        const char *name;
        u8 op;
        u8 tableId;
        u16 (*count)(u16);
        u16 (*otherCount)(u16);
        u32 (*copy)(u16, u16, VCTInfo_st *);
        u32 (*index)(u16, const TBPTableInfo_st *, u16, u16 *);
        u32 (*list)(u16, const TBPTableInfo_st *, IndexList_st *);
        u8 flags;  // hidden (0x10), the path bits (a TVCT's fixed 0x0C), bit 0
        const char *parseError;
        const char *noTs;
    };
    const Row rows[] = {
        {"TVCT", TBP_OP_TVCT, 0xC8, TBP_CountTvct, TBP_CountCvct, TBP_CopyTvct, TBP_GetTvctIndex, TBP_GetTvctIndexList,
         0x1D, "u16Channel[0] SIP_ParseVCT TVCT_TID error", "u16Channel[1] TSP_GetInputTSIndex Error. parse TVCT error"},
        {"CVCT", TBP_OP_CVCT, 0xC9, TBP_CountCvct, TBP_CountTvct, TBP_CopyCvct, TBP_GetCvctIndex, TBP_GetCvctIndexList,
         0x19, "u16Channel[0] SIP_ParseVCT CVCT_TID error", "u16Channel[1] TSP_GetInputTSIndex Error. parse CVCT error"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(TSP_InitTSInfo(&L(), &*std::make_unique<TSInfoInitNum_st>()), 0u);
        for (u16 i = 0; i < S().u16TvctNum; ++i) S().pstTvctInfo[i].u8Valid = 0;
        for (u16 i = 0; i < S().u16CvctNum; ++i) S().pstCvctInfo[i].u8Valid = 0;
        nextPid_ = nextProg_ = nextTs_ = 0;
        const u16 ts = TS(0);
        const u16 p1 = Prog(ts, 1, 0x100, 0x101);
        const u16 p2 = Prog(ts, 2, 0x200, 0x201);
        const u16 p3 = Prog(ts, 3, 0x300, 0x301);
        Clear();
        Deliver(r.op, 0,
                {Vct(r.tableId, 5, 0, 2, {{"AB", 7, 1, 1, 0x31}}), Vct(r.tableId, 5, 1, 2, {{"CDE", 7, 2, 2}}),
                 Vct(r.tableId, 5, 2, 2, {{"F", 1000, 1023, 3}})});
        EXPECT_EQ(r.count(0), 3u);
        EXPECT_EQ(r.otherCount(0), 0u);
        EXPECT_EQ(r.count(1), 0u);
        IndexList_st list{};
        ASSERT_EQ(r.list(0, &S(), &list), 0u);
        EXPECT_EQ(list.u16IndexListNum, 3u);
        u16 at = 0;
        EXPECT_EQ(r.index(0, &S(), 2, &at), 0u);
        EXPECT_EQ(r.index(0, &S(), 3, &at), 2055u);
        auto vct = std::make_unique<VCTInfo_st>();
        ASSERT_EQ(r.copy(0, 1, vct.get()), 0u);
        ASSERT_EQ(vct->u8ChannelsNum, 1u);
        EXPECT_EQ(vct->arstChannel[0].u16ProgramNumber, 2u);
        EXPECT_EQ(vct->u16TransportStreamId, 5u);

        const InputProg_st &a = std::as_const(L().pInputProgram)[p1];
        EXPECT_EQ(a.u8VCTTableID, r.tableId);
        EXPECT_EQ(a.u16MajorChannel, 7u);
        EXPECT_EQ(a.u16MinorChannel, 1u);
        EXPECT_EQ(a.u16SourceID, 0x31u);
        EXPECT_EQ(a.u8VCTFlags, r.flags);
        EXPECT_EQ(std::string_view(a.arServiceName, a.u8ServiceNameLen), "AB");
        const InputProg_st &b = std::as_const(L().pInputProgram)[p2];
        EXPECT_EQ(std::string_view(b.arServiceName, b.u8ServiceNameLen), "CDE");
        EXPECT_EQ(b.u16MinorChannel, 2u);
        const InputProg_st &c = std::as_const(L().pInputProgram)[p3];
        EXPECT_EQ(c.u16MajorChannel, 1000u);
        EXPECT_EQ(c.u16MinorChannel, 1023u);
        EXPECT_FALSE(Logged("SIP_ParseVCT"));

        // Section 1 arrives broken: its stored entry stays, the others change.
        Bytes broken = Vct(r.tableId, 5, 1, 2, {{"XY", 9, 9, 2}});
        broken[9] = 2;  // two channels announced, one present
        Deliver(r.op, 0,
                {Vct(r.tableId, 5, 0, 2, {{"GH", 8, 1, 1}}), broken, Vct(r.tableId, 5, 2, 2, {{"I", 8, 3, 3}})});
        EXPECT_TRUE(Logged(r.parseError));
        EXPECT_EQ(r.count(0), 3u);
        ASSERT_EQ(r.copy(0, 1, vct.get()), 0u);
        EXPECT_EQ(vct->arstChannel[0].u16MajorChannelNumber, 7u);
        ASSERT_EQ(r.copy(0, 0, vct.get()), 0u);
        EXPECT_EQ(vct->arstChannel[0].u16MajorChannelNumber, 8u);
        EXPECT_EQ(std::string_view(a.arServiceName, a.u8ServiceNameLen), "GH");

        // A message whose last section is 0 keeps only section 0.
        Deliver(r.op, 0, {Vct(r.tableId, 5, 0, 0, {{"J", 4, 4, 1}})});
        EXPECT_EQ(r.count(0), 1u);
        EXPECT_EQ(r.copy(0, 1, vct.get()), 2055u);
        EXPECT_EQ(r.copy(0, 2, vct.get()), 2055u);
        ASSERT_EQ(r.copy(0, 0, vct.get()), 0u);
        EXPECT_EQ(vct->arstChannel[0].u16MajorChannelNumber, 4u);

        // Channel 1 has no live TS: the section is stored all the same.
        Deliver(r.op, 1, {Vct(r.tableId, 6, 0, 0, {{"K", 2, 2, 1}})});
        EXPECT_TRUE(Logged(r.noTs));
        EXPECT_EQ(r.count(1), 1u);
        EXPECT_EQ(r.count(0), 1u);
    }
}

TEST_F(TpStoreTest, AnEmptyPatClearsThePatAndEveryPmtOfTheChannel)
{
    ASSERT_EQ(Deliver(TBP_OP_PAT, 0, {Pat(1, {{10, 0x100}, {11, 0x110}})}), 0u);
    ASSERT_EQ(Deliver(TBP_OP_PMT, 0, {Pmt(10, 0x101, 0, {}, {}), Pmt(11, 0x111, 0, {}, {})}), 0u);
    auto empty = Msg(TBP_OP_PAT, TSP_InputChannel2StreamID(0), {});
    EXPECT_EQ(TBP_ParseSection(empty.get()), 2055u);
    u16 i = 0;
    EXPECT_EQ(TBP_GetPatIndex(0, &S(), &i), 2055u);
    IndexList_st list{};
    ASSERT_EQ(TBP_GetPmtIndexList(0, &S(), &list), 0u);
    EXPECT_EQ(list.u16IndexListNum, 0u);
    EXPECT_EQ(Count("WARNING", "TSP", "dataSize is 0"), 1);
}

// A PAT entry past the record's count lists no service: its PMT goes.
TEST_F(TpStoreTest, APatEntryPastTheCountKeepsNoPmt)
{
    ASSERT_EQ(Deliver(TBP_OP_PMT, 0, {Pmt(10, 0x101, 0, {}, {}), Pmt(11, 0x111, 0, {}, {})}), 0u);
    auto pat = std::make_unique<PATInfo_st>();
    pat->u16ProgramNum = 1;
    pat->arstProgram[0] = {10, 0x100};
    pat->arstProgram[1] = {11, 0x110};
    ASSERT_EQ(TBP_UpdatePatInfo(0, pat.get()), 0u);
    ASSERT_EQ(TBP_DelInValidPmtInfo(0), 0u);
    u16 i = 0;
    EXPECT_EQ(TBP_GetPmtIndex(0, &S(), 10, &i), 0u);
    EXPECT_EQ(TBP_GetPmtIndex(0, &S(), 11, &i), 2055u);
}

// An empty message clears only a PAT: an empty SDT keeps the channel's SDT.
TEST_F(TpStoreTest, AnEmptyMessageOfAnotherTableClearsNothing)
{
    ASSERT_EQ(Deliver(TBP_OP_PAT, 0, {Pat(1, {{10, 0x100}})}), 0u);
    ASSERT_EQ(Deliver(TBP_OP_PMT, 0, {Pmt(10, 0x101, 0, {}, {})}), 0u);
    TS(0);
    ASSERT_EQ(Deliver(TBP_OP_SDT, 0, {Sdt(1, 0, 0, 10)}), 0u);
    for (u8 op : {TBP_OP_PMT, TBP_OP_SDT, TBP_OP_CAT}) {
        auto empty = Msg(op, TSP_InputChannel2StreamID(0), {});
        EXPECT_EQ(TBP_ParseSection(empty.get()), 2055u) << int{op};
    }
    u16 i = 0;
    EXPECT_EQ(TBP_GetPatIndex(0, &S(), &i), 0u);
    EXPECT_EQ(TBP_GetPmtIndex(0, &S(), 10, &i), 0u);
    EXPECT_EQ(TBP_CountSdt(0), 1u);
    EXPECT_EQ(Count("WARNING", "TSP", "dataSize is 0"), 3);
}

// A channel's index list holds 300 entries: the 301st PMT is stored but
// left out of the list.
TEST_F(TpStoreTest, AChannelListKeepsItsFirst300Entries)
{
    auto pmt = std::make_unique<PMTInfo_st>();
    for (u16 sid = 1; sid <= 301; ++sid) {
        pmt->u16ServiceId = sid;
        ASSERT_EQ(TBP_UpdatePmtInfo(1, pmt.get()), 0u);
        if (sid == 300) {
            IndexList_st list{};
            ASSERT_EQ(TBP_GetPmtIndexList(1, &S(), &list), 0u);
            EXPECT_EQ(list.u16IndexListNum, 300u);
        }
    }
    IndexList_st list{};
    ASSERT_EQ(TBP_GetPmtIndexList(1, &S(), &list), 0u);
    ASSERT_EQ(list.u16IndexListNum, 300u);
    EXPECT_EQ(S().pstPmtInfo[list.aru16Index[299]].stPmt.u16ServiceId, 300u);
    u16 i = 0;
    EXPECT_EQ(TBP_GetPmtIndex(1, &S(), 301, &i), 0u);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// The clear and rescan flags are kept per channel, 0 to 7, each on its own.
TEST_F(TpStoreTest, ClearAndRescanFlagsAreKeptPerChannel)
{
    for (u16 c = 0; c < 8; ++c) {
        TBP_SetClearTSFlag(c, 0);
        TBP_SetReScanTSFlag(c, 0);
    }
    TBP_SetClearTSFlag(7, 3);
    TBP_SetReScanTSFlag(0, 5);
    TBP_SetClearTSFlag(8, 1);
    TBP_SetReScanTSFlag(8, 1);
    for (u16 c = 0; c <= 8; ++c) {
        EXPECT_EQ(TBP_GetClearTSFlag(c), c == 7 ? 3 : 0) << c;
        EXPECT_EQ(TBP_GetReScanTSFlag(c), c == 0 ? 5 : 0) << c;
    }
    TBP_SetClearTSFlag(7, 0);
    TBP_SetReScanTSFlag(0, 0);
}

TEST_F(TpStoreTest, The201stPmtGrowsTheArrayBy100AndKeepsIndexes)
{
    auto pmt = std::make_unique<PMTInfo_st>();
    for (u16 sid = 1; sid <= 200; ++sid) {
        pmt->u16ServiceId = sid;
        ASSERT_EQ(TBP_UpdatePmtInfo(3, pmt.get()), 0u);
    }
    EXPECT_EQ(S().u16PmtNum, 200u);
    u16 at = 0;
    ASSERT_EQ(TBP_GetPmtIndex(3, &S(), 150, &at), 0u);
    pmt->u16ServiceId = 201;
    ASSERT_EQ(TBP_UpdatePmtInfo(3, pmt.get()), 0u);
    EXPECT_EQ(S().u16PmtNum, 300u);
    u16 again = 0;
    ASSERT_EQ(TBP_GetPmtIndex(3, &S(), 150, &again), 0u);
    EXPECT_EQ(again, at);
    ASSERT_EQ(TBP_GetPmtIndex(3, &S(), 201, &again), 0u);
    EXPECT_EQ(again, 200u);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(TpStoreTest, ArraysStartAtTheirDefaultSizesAndSdtGrowsBy100)
{
    EXPECT_EQ(S().u16PatNum, 8u);
    EXPECT_EQ(S().u16PmtNum, 200u);
    EXPECT_EQ(S().u16CatNum, 8u);
    EXPECT_EQ(S().u16SdtNum, 256u);
    EXPECT_EQ(S().u16NitNum, 256u);
    EXPECT_EQ(S().u16TvctNum, 256u);
    EXPECT_EQ(S().u16CvctNum, 256u);
    auto sdt = std::make_unique<SDTInfo_st>();
    for (u16 section = 0; section < 256; ++section) ASSERT_EQ(TBP_UpdateSdtInfo(0, section, sdt.get()), 0u);
    EXPECT_EQ(S().u16SdtNum, 256u);
    ASSERT_EQ(TBP_UpdateSdtInfo(1, 0, sdt.get()), 0u);
    EXPECT_EQ(S().u16SdtNum, 356u);
}

// Each sectioned table holds 256 sections at first: the 256th still fits,
// the 257th grows the array by 100.
TEST_F(TpStoreTest, EverySectionedTableGrowsBy100AfterIts256th)
{
    auto sdt = std::make_unique<SDTInfo_st>();
    auto vct = std::make_unique<VCTInfo_st>();
    const std::vector<u8> raw(TBP_SECTION_MAX, 0);
    struct Row {
        const char *name;
        std::function<u32(u8, u16)> update;
        u16 TBPTableInfo_st::*num;
    };
    const Row rows[] = {
        {"SDT", [&](u8 c, u16 n) { return TBP_UpdateSdtInfo(c, n, sdt.get()); }, &TBPTableInfo_st::u16SdtNum},
        {"NIT", [&](u8 c, u16 n) { return TBP_UpdateNitInfo(c, n, raw.data()); }, &TBPTableInfo_st::u16NitNum},
        {"TVCT", [&](u8 c, u16 n) { return TBP_UpdateTvctInfo(c, n, vct.get()); }, &TBPTableInfo_st::u16TvctNum},
        {"CVCT", [&](u8 c, u16 n) { return TBP_UpdateCvctInfo(c, n, vct.get()); }, &TBPTableInfo_st::u16CvctNum},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        for (u16 section = 0; section < 256; ++section) ASSERT_EQ(r.update(0, section), 0u);
        EXPECT_EQ(S().*r.num, 256u);
        ASSERT_EQ(r.update(1, 0), 0u);
        EXPECT_EQ(S().*r.num, 356u);
    }
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

TEST_F(TpStoreTest, FreeIndexRequestsOutsideTheRangeAndBadArguments)
{
    IndexList_st list{};
    list.u16IndexListNum = 7;
    EXPECT_EQ(TBP_GetUnusedPmtTableIndexList(&list, &S(), 0), 0u);
    EXPECT_EQ(list.u16IndexListNum, 7u);
    EXPECT_EQ(TBP_GetUnusedPmtTableIndexList(&list, &S(), 301), 2050u);
    EXPECT_EQ(TBP_UpdatePatInfo(8, &*std::make_unique<PATInfo_st>()), 4u);
    EXPECT_EQ(TBP_UpdateSdtInfo(0, 0, nullptr), 4u);
    EXPECT_EQ(TBP_DelInValidSdtInfo(8, 0), 4u);
    u16 i = 0;
    EXPECT_EQ(TBP_GetPatIndex(0, nullptr, &i), 2050u);
    EXPECT_EQ(TBP_DelInValidPmtInfo(0), 2055u);
}

TEST_F(TpStoreTest, MessagesOfOtherStreamsOrWithoutTablesAreRefusedOrIgnored)
{
    // 252 + 9 maps to channel 9; 5 is no input stream at all.
    for (u16 stream : {static_cast<u16>(252 + 9), static_cast<u16>(5)}) {
        auto m = Msg(TBP_OP_PAT, stream, TableData({Pat(1, {{1, 0x100}})}));
        EXPECT_EQ(TBP_ParseSection(m.get()), 4u);
    }
    EXPECT_EQ(Count("ERROR", "MSGQ", "stream id[0x105] error"), 1);
    EXPECT_EQ(Deliver(TBP_OP_NIT_OTHER, 0, {Nit(1, 0, 0)}), 0u);
    EXPECT_EQ(Deliver(TBP_OP_MGT, 0, {Nit(1, 0, 0)}), 0u);
    EXPECT_EQ(TBP_CountNit(0), 0u);
}

TEST_F(TpStoreTest, SectionsThatDoNotFitTheMessageAreRefusedAndTheWalkStops)
{
    TS(0);
    struct Case {
        const char *name;
        Bytes data;
        u16 stored;
    };
    const Bytes s0 = Sdt(1, 0, 2, 1), s1 = Sdt(1, 1, 2, 2);
    Bytes oversize = TableData({s0});
    oversize[0] = 1;
    oversize.insert(oversize.end(), {0x04, 0x01});  // 1025 bytes announced
    oversize.resize(oversize.size() + 1025, 0);
    Bytes past = TableData({s0, s1});
    past.resize(past.size() - 3);  // the second section runs past the data
    Bytes fewer = TableData({s0}, 2);  // last number 2, one section present
    const std::vector<Case> cases{{"oversize", oversize, 1}, {"past the data", past, 1}, {"fewer", fewer, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TBP_DelInValidSdtInfo(0, 0);
        TBP_UpdateSdtInfo(0, 0, &*std::make_unique<SDTInfo_st>());
        Clear();
        auto m = Msg(TBP_OP_SDT, TSP_InputChannel2StreamID(0), c.data);
        TBP_ParseSection(m.get());
        EXPECT_EQ(TBP_CountSdt(0), c.stored);
        SDTInfo_st sdt{};
        ASSERT_EQ(TBP_CopySdt(0, 0, &sdt), 0u);
        EXPECT_EQ(sdt.arstService[0].u16ServiceId, 1u);
        EXPECT_EQ(Count("ERROR", "MSGQ", "section[1]"), 1);
    }
}

TEST_F(TpStoreTest, TheSubscriptionListHolds256)
{
    for (u16 stream = 0; stream < 257; ++stream) {
        TBPPidList_st e{1, 2, stream, 1, {0x100}};
        TBP_UpdateAllPidList(e);
    }
    auto l = std::make_unique<TBPAllPidList_st>();
    TBP_CopyAllPidList(l.get());
    ASSERT_EQ(l->u16ListNum, 256u);
    EXPECT_EQ(l->arstPidList[255].u16StreamId, 255u);
    EXPECT_EQ(Count("ERROR", "COMM", "subscription list full, u16StreamId[0x100] not kept"), 1);
}

// Clearing a channel's PID census points scanner channel & 3 at the
// channel's stream (register 512 + s) and strobes its detection (524 + s).
TEST_F(TpStoreTest, ClearingThePidCensusStrobesTheChannelsOwnScanner)
{
    for (u16 channel : {u16{0}, u16{3}, u16{5}}) {
        SCOPED_TRACE(channel);
        const u32 s = channel & 3u;
        const u64 mark = SimFpga_JournalMark();
        TBP_ClearPidExistFlag(channel);
        std::vector<std::pair<u32, u32>> writes;
        for (const SimFpgaWrite_st &w : SimFpga_WritesSince(mark)) writes.push_back({w.reg, w.value});
        const std::vector<std::pair<u32, u32>> want = {
            {512 + s, TSP_InputChannel2StreamID(channel)}, {524 + s, 0}, {524 + s, 1}, {524 + s, 0}};
        EXPECT_EQ(writes, want);
    }
    TBP_CopyAllPidList(nullptr);  // no list to fill: nothing happens
}

TEST_F(TpStoreTest, SubscriptionsAreOrderedBySlotAndStreamAndReplacedInPlace)
{
    for (u16 stream : {254, 252, 253}) {
        TBPPidList_st e{1, 2, stream, 1, {static_cast<u16>(stream)}};
        TBP_UpdateAllPidList(e);
    }
    TBPPidList_st again{1, 2, 253, 2, {0x20, 0x30}};
    TBP_UpdateAllPidList(again);
    TBPAllPidList_st l{};
    TBP_CopyAllPidList(&l);
    ASSERT_EQ(l.u16ListNum, 3u);
    EXPECT_EQ(l.arstPidList[0].u16StreamId, 252u);
    EXPECT_EQ(l.arstPidList[1].u16StreamId, 253u);
    EXPECT_EQ(l.arstPidList[1].u16PidNum, 2u);
    EXPECT_EQ(l.arstPidList[2].u16StreamId, 254u);
    TBP_ClearPidList(252);
    TBP_CopyAllPidList(&l);
    ASSERT_EQ(l.u16ListNum, 2u);
    EXPECT_EQ(l.arstPidList[0].u16StreamId, 253u);
    EXPECT_EQ(l.arstPidList[2].u8Valid, 0u);

    TBPPidList_st pids{1, 2, 252, 3, {0x100, 0x20, 0x11}};
    TBP_SortPidList(&pids);
    EXPECT_EQ(std::vector<u16>(pids.aru16Pid, pids.aru16Pid + 3), (std::vector<u16>{0x11, 0x20, 0x100}));
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// Clearing a stream id takes only its first subscription, whatever the slot.
TEST_F(TpStoreTest, ClearingAStreamRemovesOnlyItsFirstSubscription)
{
    for (auto [slot, stream] : {std::pair<u8, u16>{3, 252}, {2, 253}, {2, 252}}) {
        TBPPidList_st e{1, slot, stream, 1, {0x100}};
        TBP_UpdateAllPidList(e);
    }
    auto l = std::make_unique<TBPAllPidList_st>();
    TBP_CopyAllPidList(l.get());
    ASSERT_EQ(l->u16ListNum, 3u);
    TBP_ClearPidList(252);
    TBP_CopyAllPidList(l.get());
    ASSERT_EQ(l->u16ListNum, 2u);
    EXPECT_EQ(l->arstPidList[0].u8Slot, 2u);
    EXPECT_EQ(l->arstPidList[0].u16StreamId, 253u);
    EXPECT_EQ(l->arstPidList[1].u8Slot, 3u);
    EXPECT_EQ(l->arstPidList[1].u16StreamId, 252u);
    EXPECT_EQ(l->arstPidList[2].u8Valid, 0u);
    TBP_ClearPidList(0x77);  // no such stream: nothing changes
    TBP_CopyAllPidList(l.get());
    EXPECT_EQ(l->u16ListNum, 2u);
}

TEST_F(TpStoreTest, TheCensusListsThePresentPidsInOrder)
{
    SimFeeds_Clear();
    std::vector<Packet> packets;
    for (u16 pid : {0x1FFF, 0x11, 0x0}) packets.push_back(Raw(pid, false, 0, {}));
    SimFeeds_SetPackets(TSP_InputChannel2StreamID(1), packets);
    auto census = std::make_unique<ChannelPIDInfo_st>();
    ASSERT_EQ(TBP_GetAllPIDInChannel(1, census.get()), 0u);
    ASSERT_EQ(census->u16PIDNum, 3u);
    EXPECT_EQ(census->aru16PIDList[0], 0u);
    EXPECT_EQ(census->aru16PIDList[1], 0x11u);
    EXPECT_EQ(census->aru16PIDList[2], 0x1FFFu);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// The PMT log names every program CA entry up to the 20th and every stream up
// to the 200th; one more of either is an error line.
TEST_F(TpStoreTest, ThePmtLogListsEachCaEntryAndStreamUpToTheirLimits)
{
    struct Case {
        u16 progCa, streams;
        int caLines, esLines;
        bool caError, esError;
    };
    const Case cases[] = {
        {20, 2, 20, 2, false, false},
        {21, 2, 20, 2, true, false},
        {0, 200, 0, 200, false, false},
        {0, 201, 0, 200, false, true},
    };
    auto countInfo = [](std::string_view a, std::string_view b) {
        int n = 0;
        for (const testlog::LogLine &l : Lines())
            n += l.level == "INFO" && l.text.find(a) != std::string::npos && l.text.find(b) != std::string::npos;
        return n;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.progCa << " CA entries, " << c.streams << " streams");
        testlog::Clear();
        auto pmt = std::make_unique<PMTInfo_st>();
        pmt->u16ServiceId = 0x12;
        pmt->u16PCRPID = 0x101;
        pmt->u8CaSysNum = static_cast<u8>(c.progCa);
        for (u16 k = 0; k < std::min<u16>(c.progCa, 20); ++k) pmt->arstCaSys[k] = {0x0B00, static_cast<u16>(0x600 + k)};
        pmt->u16ProgInfoLen = 2;
        pmt->aru8ProgInfo[0] = 0xAB;
        pmt->aru8ProgInfo[1] = 0xCD;
        pmt->u8EsNum = static_cast<u8>(c.streams);
        for (u16 e = 0; e < std::min<u16>(c.streams, 200); ++e) {
            pmt->arstEs[e].u8Type = 0x1B;
            pmt->arstEs[e].u16Pid = static_cast<u16>(0x200 + e);
        }
        // The second stream carries ES info and two CA entries.
        pmt->arstEs[1].u16ESInfoLen = 3;
        pmt->arstEs[1].aru8ESInfo[0] = 0x0A;
        pmt->arstEs[1].aru8ESInfo[1] = 0x01;
        pmt->arstEs[1].aru8ESInfo[2] = 0x65;
        pmt->arstEs[1].u8CaSysNum = 2;
        pmt->arstEs[1].arstCaSys[0] = {0x0100, 0x700};
        pmt->arstEs[1].arstCaSys[1] = {0x0500, 0x701};
        pmt->u32CRC = 0x11223344;
        TBP_PrintPMTInfo("INFO", 3, pmt.get());

        EXPECT_EQ(countInfo("] Print u8Channel[3] PMT Info", ""), 1);
        EXPECT_EQ(countInfo("] u8Channel[3] u16ServiceId[0x12] u16PCRPID[0x101] u8VersionNum[0] u8CaSysNum[" +
                                std::to_string(c.progCa) + "]",
                            ""),
                  1);
        EXPECT_EQ(countInfo("u16CaSysID[0xb00]", "u16EcmPid[0x6"), c.caLines);
        if (c.caLines != 0) {
            EXPECT_EQ(countInfo("] u8Channel[3] i[19] u16CaSysID[0xb00] u16EcmPid[0x613]", ""), 1);
        }
        EXPECT_EQ(Count("ERROR", "TSP",
                        "] u8Channel[3] u8CaSysNum[" + std::to_string(c.progCa) + "] > MAX_CASYS_NUM_IN_PMT"),
                  c.caError ? 1 : 0);
        EXPECT_EQ(countInfo("] u8Channel[3] u16ProgInfoLen[2]", ""), 1);
        EXPECT_EQ(countInfo("AB CD", ""), 1);
        EXPECT_EQ(countInfo("] u8Channel[3] u8LastSectionNum[0] u8EsNum[" + std::to_string(c.streams) +
                                "] u32CRC[0x11223344]",
                            ""),
                  1);
        EXPECT_EQ(countInfo("u8Type[27]", "u16ESInfoLen["), c.esLines);
        EXPECT_EQ(countInfo("] u8Channel[3] i[1] u8Type[27] u16Pid[0x201] u8CaSysNum[2] u16ESInfoLen[3]", ""), 1);
        EXPECT_EQ(countInfo("] u8Channel[3] i[1] u16ESInfoLen[3]", ""), 1);
        EXPECT_EQ(countInfo("0A 01 65", ""), 1);
        EXPECT_EQ(countInfo("] u8Channel[3] i[1] j[0] u16CaSysID[0x100] u16EcmPid[0x700]", ""), 1);
        EXPECT_EQ(countInfo("] u8Channel[3] i[1] j[1] u16CaSysID[0x500] u16EcmPid[0x701]", ""), 1);
        const std::string lastEs = "] u8Channel[3] i[" + std::to_string(std::min<u16>(c.streams, 200) - 1) +
                                   "] u8Type[27] u16Pid[0x" + (c.streams >= 200 ? std::string("2c7") : "201") + "]";
        EXPECT_EQ(countInfo(lastEs, ""), 1);
        EXPECT_EQ(Count("ERROR", "TSP",
                        "] u8Channel[3] u8EsNum[" + std::to_string(c.streams) + "] > MAX_ES_NUM_IN_PMT"),
                  c.esError ? 1 : 0);
    }
}

}  // namespace
}  // namespace scantest

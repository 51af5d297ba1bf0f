// Descramble selection on the live model: CAM indexes, the CI output TSs in
// their two forms, the messages to an output card, and refused lists that
// leave the model as it was.
#include "descramble/descramble.h"
#include "routing/cilut.h"
#include "routing/send_fixture.h"
#include "sim/sim_fpga_test_api.h"
#include "tsmodel/lists_out.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace sendtest;

namespace {

template <typename T>
void Append(std::vector<u8> &out, const TSPArray<T> &a)
{
    for (u32 k = 0; k < a.SegmentCount(); ++k) {
        const auto s = a.Segment(k);
        const u8 *b = reinterpret_cast<const u8 *>(s.data());
        out.insert(out.end(), b, b + s.size_bytes());
    }
}

std::vector<u8> Image(const TSParam_st &p)
{
    std::vector<u8> v;
    Append(v, p.pInputTS);
    Append(v, p.pInputProgram);
    Append(v, p.pInputPID);
    Append(v, p.pOutputTS);
    Append(v, p.pOutputProgram);
    Append(v, p.pOutputPID);
    Append(v, p.pOutputDescriptor);
    return v;
}

class SelectionTest : public StreamSendTest {
protected:
    // Channel 0: programs 0, 1 (service 100, 101); channel 1: programs 2, 3
    // (102, 103); each TS with one EMM; every program routed to the remote card.
    void SetUp() override
    {
        StreamSendTest::SetUp();
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(S(), &defaults), 0u);
        for (u16 ts = 0; ts < 2; ++ts) {
            InTS(ts, ts).u16TSID = static_cast<u16>(0x70 + ts);
            InProgs(ts, static_cast<u16>(2 * ts), 2, static_cast<u16>(10 * ts));
            const u16 emm = static_cast<u16>(30 + ts);
            InPID(emm, static_cast<u16>(0x1500 + ts), PID_TYPE_EMM, ts, TSP_INDEX_NONE).u16CASID = 0x0100;
            P().pInputTS[ts].u16EMMPIDNumber = 1;
            P().pInputTS[ts].u16FirstEMMPIDIndex = emm;
        }
        for (u16 k = 0; k < 4; ++k) {
            P().pInputProgram[k].aru8DestSlot[0] = REMOTE;
            P().pInputProgram[k].aru32DestChannel[0][0] = 1u << 4;
            // The ES of each program also carries its CAM assignment.
            P().pInputPID[P().pInputProgram[k].u16FirstESIndex].u8StreamType = 0x02;
        }
        TSP_SwapTSInfo(TSP_GetTSParamHandle(), S());
    }
    static u32 Run(std::initializer_list<DescrambleProgInfo> entries)
    {
        std::vector<DescrambleProgInfo> v(entries);
        return TSP_ProcessDescramble(v.data(), static_cast<u16>(v.size()), L());
    }
    static DescrambleProgInfo E(u16 channel, u16 sid, u8 cam) { return {sid, channel, cam, 0}; }
    // The CI output TS of a CAM: bypass flag, its programs' service IDs, its EMM PIDs.
    struct CamView {
        bool exists = false;
        u8 bypass = 0;
        u16 source = 0;
        u8 patChange = 0, sdtChange = 0, patVersion = 0, sdtVersion = 0;
        std::vector<u16> services, emms;
    };
    static CamView Cam(u8 cam)
    {
        CamView v;
        u16 ts = TSP_INDEX_NONE;
        if (TSP_GetCamOutputTSIndex(cam, L(), &ts) != 0) return v;
        v.exists = true;
        v.bypass = TS(ts).u8BypassFlag;
        v.source = TS(ts).u16BypassSrcChannel;
        v.patChange = TS(ts).u8PATChangeFlag;
        v.sdtChange = TS(ts).u8SDTChangeFlag;
        v.patVersion = TS(ts).u8PATVersion;
        v.sdtVersion = TS(ts).u8SDTVersion;
        IndexList_st l{};
        EXPECT_EQ(TSP_GetOutTSProgIndexList(ts, L(), &l), 0u);
        for (u32 k = 0; k < l.u16IndexListNum; ++k) v.services.push_back(Prog(l.aru16Index[k]).u16SrcServiceID);
        l = {};
        EXPECT_EQ(TSP_GetOutTSEMMPIDIndexList(ts, L(), &l), 0u);
        for (u32 k = 0; k < l.u16IndexListNum; ++k) v.emms.push_back(PID(l.aru16Index[k]).u16PID);
        return v;
    }
    static std::vector<u8> CamIndexes()
    {
        std::vector<u8> v = {LP().pInputTS[0].u8CAMIndex, LP().pInputTS[1].u8CAMIndex};
        for (u16 k = 0; k < 4; ++k) v.push_back(LP().pInputProgram[k].u8CAMIndex);
        return v;
    }
    std::vector<std::pair<u16, u32>> Sent()
    {
        const auto s = Shape(Messages(peer_.Frames()));
        peer_.Clear();
        return s;
    }
};

TEST_F(SelectionTest, RefusedListsLeaveTheModelAsItWas)
{
    struct Case {
        const char *name;
        std::vector<DescrambleProgInfo> list;
        bool passTS0Whole;
        u32 code;
    };
    const std::vector<Case> cases = {
        {"CAM index 2", {E(0, 100, 0), E(0, 101, 2)}, false, 4},
        {"channel without input TS", {E(0, 100, 0), E(5, 100, 0)}, false, 2055},
        {"service not in its channel's TS, after a good entry", {E(0, 100, 1), E(1, 999, 0)}, false, 2055},
        {"TS passed whole with programs for both CAMs", {E(0, 100, 0), E(0, 101, 1)}, true, 2178},
        {"two TSs for CAM 0, one passed whole", {E(1, 102, 0), E(0, 100, 0)}, true, 2177},
        {"two TSs for CAM 1, one passed whole", {E(0, 100, 1), E(1, 103, 1)}, true, 2178},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LP().pInputTS[0].aru8DestSlot[0] = c.passTS0Whole ? REMOTE : 0xFF;
        LP().pInputTS[0].aru32BypassChannel[0][0] = c.passTS0Whole ? 1 : 0;
        const std::vector<u8> before = Image(LP());
        EXPECT_EQ(TSP_ProcessDescramble(c.list.data(), static_cast<u16>(c.list.size()), L()), c.code);
        EXPECT_TRUE(Image(LP()) == before);
        EXPECT_TRUE(peer_.Frames().empty());
    }
    EXPECT_EQ(TSP_ProcessDescramble(nullptr, 1, L()), 2050u);
}

TEST_F(SelectionTest, OnlyTSForACamGoesWholeToIt)
{
    ASSERT_EQ(Run({E(0, 100, 0)}), 0u);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_SetCIOutputMuxLUT Error"), 0);  // the CI table was written
    EXPECT_EQ(CamIndexes(), (std::vector<u8>{0, 0xFF, 0, 0xFF, 0xFF, 0xFF}));
    const CamView c0 = Cam(0);
    ASSERT_TRUE(c0.exists);
    EXPECT_EQ(c0.bypass, 1);
    EXPECT_EQ(c0.source, 0);
    EXPECT_EQ(c0.services, (std::vector<u16>{100}));
    EXPECT_TRUE(c0.emms.empty());
    EXPECT_FALSE(Cam(1).exists);
    EXPECT_EQ(TSP_IsProgSet2BeDescrambled(0, L()), 0);
    // Its programs are reported as not coming from a CAM stream.
    EXPECT_EQ(Sent(), (std::vector<std::pair<u16, u32>>{{270, 2}}));
    // No CI output table entries for a TS in bypass; every input passed through the CI unit.
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_CI, 0x800), SimFpgaTableEntry_st{});
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_CI, 0).words[0], 4u);

    // A TS passed whole keeps the input's PAT and SDT: no change is marked,
    // and the same list again gives them no new version.
    EXPECT_EQ(c0.patChange, 0);
    EXPECT_EQ(c0.sdtChange, 0);
    EXPECT_EQ(c0.patVersion, 0);
    EXPECT_EQ(c0.sdtVersion, 0);
    ASSERT_EQ(Run({E(0, 100, 0)}), 0u);
    const CamView again = Cam(0);
    EXPECT_EQ(again.patChange, 0);
    EXPECT_EQ(again.sdtChange, 0);
    EXPECT_EQ(again.patVersion, c0.patVersion);
    EXPECT_EQ(again.sdtVersion, c0.sdtVersion);
}

TEST_F(SelectionTest, ProgramsOfTwoTSsAreMuxedForOneCam)
{
    ASSERT_EQ(Run({E(0, 100, 0), E(1, 103, 0)}), 0u);
    EXPECT_EQ(CamIndexes(), (std::vector<u8>{0xFF, 0xFF, 0, 0xFF, 0xFF, 0}));
    const CamView c0 = Cam(0);
    EXPECT_EQ(c0.bypass, 0);
    EXPECT_EQ(c0.services, (std::vector<u16>{100, 103}));
    EXPECT_EQ(c0.emms, (std::vector<u16>{0x1500, 0x1501}));
    EXPECT_EQ(TSP_IsProgSet2BeDescrambled(0, L()), 1);
    EXPECT_EQ(TSP_IsProgSet2BeDescrambled(1, L()), 0);
    EXPECT_EQ(Sent(), (std::vector<std::pair<u16, u32>>{{269, 2}, {268, 2}, {268, 2}}));
    // The CI output table copies the programs' PIDs and both EMMs into CAM 0's stream.
    u32 used = 0;
    while (SimFpgaTable_Active(SIM_TABLE_CI, 0x800 + used) != SimFpgaTableEntry_st{}) ++used;
    EXPECT_EQ(used, 6u);
    // CAM 0's monitors watch the two ES.
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_CI_MONITOR, 0).words[0], 0x2000u | 0x200);
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_CI_MONITOR, 1).words[0], 0x2000u | 0x203);

    // The same list again moves nothing and tells the output card the whole state again.
    const auto before = CamIndexes();
    const CamView first = Cam(0);
    ASSERT_EQ(Run({E(0, 100, 0), E(1, 103, 0)}), 0u);
    EXPECT_EQ(CamIndexes(), before);
    const CamView again = Cam(0);
    EXPECT_EQ(again.services, (std::vector<u16>{100, 103}));
    // The muxed TS was made with version 0; the programs set into it marked
    // its PAT and SDT changed and the rebuild gave them version 1. A list
    // that keeps every program where it is sets nothing and changes no version.
    EXPECT_EQ(first.patVersion, 1);
    EXPECT_EQ(first.sdtVersion, 1);
    EXPECT_EQ(again.patVersion, 1);
    EXPECT_EQ(again.sdtVersion, 1);
    EXPECT_EQ(again.patChange, 0);
    EXPECT_EQ(again.sdtChange, 0);
    EXPECT_EQ(Sent(), (std::vector<std::pair<u16, u32>>{{269, 2}, {268, 2}, {268, 2}}));
}

TEST_F(SelectionTest, ProgramMovesBetweenCamsAndEmptyListTakesAllOff)
{
    ASSERT_EQ(Run({E(0, 100, 0), E(1, 102, 0), E(0, 101, 1), E(1, 103, 1)}), 0u);
    EXPECT_EQ(Cam(0).services, (std::vector<u16>{100, 102}));
    EXPECT_EQ(Cam(1).services, (std::vector<u16>{101, 103}));
    u16 ts0 = 0;
    ASSERT_EQ(TSP_GetCamOutputTSIndex(0, L(), &ts0), 0u);
    const u8 pat = TS(ts0).u8PATVersion, sdt = TS(ts0).u8SDTVersion;
    Sent();

    ASSERT_EQ(Run({E(0, 100, 1), E(1, 102, 0), E(0, 101, 1), E(1, 103, 1)}), 0u);
    EXPECT_EQ(Cam(0).services, (std::vector<u16>{102}));
    EXPECT_EQ(Cam(1).services, (std::vector<u16>{101, 103, 100}));
    EXPECT_EQ(LP().pInputProgram[0].u8CAMIndex, 1);
    // Leaving CAM 0's TS gave its PAT and SDT new versions.
    EXPECT_EQ(TS(ts0).u8PATVersion, (pat + 1) % 32);
    EXPECT_EQ(TS(ts0).u8SDTVersion, (sdt + 1) % 32);
    // Unset for the program taken off CAM 0, then the whole state.
    const auto s = Sent();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.front(), (std::pair<u16, u32>{270, 1}));

    ASSERT_EQ(Run({}), 0u);
    EXPECT_EQ(CamIndexes(), (std::vector<u8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(Cam(0).exists);
    EXPECT_TRUE(Cam(0).services.empty());
    EXPECT_TRUE(Cam(1).services.empty());
    EXPECT_TRUE(Cam(1).emms.empty());
    EXPECT_EQ(Sent(), (std::vector<std::pair<u16, u32>>{{270, 4}}));
    EXPECT_EQ(SimFpgaTable_Active(SIM_TABLE_CI, 0x800), SimFpgaTableEntry_st{});
}

TEST_F(SelectionTest, OneProgramOfEachTSForEachCamGoesWhole)
{
    ASSERT_EQ(Run({E(0, 101, 0), E(1, 102, 1)}), 0u);
    EXPECT_EQ(CamIndexes(), (std::vector<u8>{0, 1, 0xFF, 0, 1, 0xFF}));
    EXPECT_EQ(Cam(0).bypass, 1);
    EXPECT_EQ(Cam(1).bypass, 1);
    EXPECT_EQ(Cam(1).source, 1);
    // Both for CAM 0: the two TSs leave their bypass and are muxed.
    ASSERT_EQ(Run({E(0, 101, 0), E(1, 102, 0)}), 0u);
    EXPECT_EQ(CamIndexes(), (std::vector<u8>{0xFF, 0xFF, 0xFF, 0, 0, 0xFF}));
    EXPECT_EQ(Cam(0).bypass, 0);
    EXPECT_EQ(Cam(1).services, std::vector<u16>{});
}

// On the CI cards the CI output TS of CAM k is output channel k + 64.
TEST_F(SelectionTest, CiCardsCamOutputsAreChannels64And65)
{
    Card(6);  // the ABS-S CI card
    ASSERT_EQ(Tuner_IsABSCI(), 1);
    ASSERT_EQ(Run({E(0, 100, 0), E(1, 102, 1)}), 0u);
    u16 first[2] = {};
    for (u8 cam = 0; cam < 2; ++cam) {
        ASSERT_EQ(TSP_GetCamOutputTSIndex(cam, L(), &first[cam]), 0u);
        EXPECT_EQ(TS(first[cam]).u16Channel, 64 + cam);
    }
    // The next selection finds them again instead of making new ones.
    const auto valid = [] {
        u32 n = 0;
        for (u32 k = 0; k < LP().u32OutputTSNumber.load(); ++k) n += TS(static_cast<u16>(k)).u8Valid;
        return n;
    };
    const u32 before = valid();
    ASSERT_EQ(Run({E(0, 101, 1), E(1, 103, 0)}), 0u);
    EXPECT_EQ(valid(), before);
    for (u8 cam = 0; cam < 2; ++cam) {
        u16 ts = TSP_INDEX_NONE;
        ASSERT_EQ(TSP_GetCamOutputTSIndex(cam, L(), &ts), 0u);
        EXPECT_EQ(ts, first[cam]);
    }
    EXPECT_EQ(Cam(0).services, (std::vector<u16>{103}));
    EXPECT_EQ(Cam(1).services, (std::vector<u16>{101}));
}

// A TS passed whole to one CAM moves whole to the other when the list names it.
TEST_F(SelectionTest, WholeTSMovesToTheOtherCam)
{
    ASSERT_EQ(Run({E(0, 100, 0)}), 0u);
    ASSERT_EQ(Cam(0).bypass, 1);
    Sent();
    ASSERT_EQ(Run({E(0, 100, 1)}), 0u);
    EXPECT_EQ(CamIndexes(), (std::vector<u8>{1, 0xFF, 1, 0xFF, 0xFF, 0xFF}));
    const CamView c1 = Cam(1);
    ASSERT_TRUE(c1.exists);
    EXPECT_EQ(c1.bypass, 1);
    EXPECT_EQ(c1.source, 0);
    EXPECT_EQ(c1.services, (std::vector<u16>{100}));
    const CamView c0 = Cam(0);
    EXPECT_EQ(c0.bypass, 0);
    EXPECT_TRUE(c0.services.empty());
}

// CAM card: each program of CAM k's CI output TS takes the CAM index of the
// first entry of channel k with its service ID, else none.
TEST_F(SelectionTest, OutputProgramsTakeTheFirstMatchingEntrysCam)
{
    ASSERT_EQ(Run({E(0, 100, 0), E(0, 101, 0), E(1, 102, 1), E(1, 103, 1)}), 0u);
    const auto camOf = [] {
        std::vector<std::pair<u16, u8>> v;
        for (u8 cam = 0; cam < 2; ++cam) {
            u16 ts = TSP_INDEX_NONE;
            EXPECT_EQ(TSP_GetCamOutputTSIndex(cam, L(), &ts), 0u);
            IndexList_st l{};
            EXPECT_EQ(TSP_GetOutTSProgIndexList(ts, L(), &l), 0u);
            for (u32 k = 0; k < l.u16IndexListNum; ++k)
                v.emplace_back(Prog(l.aru16Index[k]).u16ServiceID, Prog(l.aru16Index[k]).u8CAMIndex);
        }
        return v;
    };
    using Got = std::vector<std::pair<u16, u8>>;
    struct Case {
        const char *name;
        std::vector<DescrambleProgInfo> list;
        Got expected;
    };
    const std::vector<Case> cases = {
        {"empty list", {}, {{100, 0xFF}, {101, 0xFF}, {102, 0xFF}, {103, 0xFF}}},
        {"one entry, the first", {E(0, 100, 1)}, {{100, 1}, {101, 0xFF}, {102, 0xFF}, {103, 0xFF}}},
        {"the first of two entries for one program wins", {E(0, 101, 1), E(0, 101, 0)},
         {{100, 0xFF}, {101, 1}, {102, 0xFF}, {103, 0xFF}}},
        {"the last entry", {E(0, 100, 0), E(1, 102, 0), E(1, 103, 1)}, {{100, 0}, {101, 0xFF}, {102, 0}, {103, 1}}},
        {"service of another channel", {E(1, 100, 0), E(0, 102, 1)},
         {{100, 0xFF}, {101, 0xFF}, {102, 0xFF}, {103, 0xFF}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(TSP_ReflashOutputProgCamIndex(c.list.data(), static_cast<u16>(c.list.size()), L()), 0u);
        EXPECT_EQ(camOf(), c.expected);
    }
    EXPECT_EQ(TSP_ReflashOutputProgCamIndex(nullptr, 1, L()), 2050u);
    EXPECT_EQ(TSP_ReflashOutputProgCamIndex(nullptr, 0, nullptr), 2050u);
}

}  // namespace

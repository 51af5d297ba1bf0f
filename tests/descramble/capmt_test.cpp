// CA PMT objects built from a CAM's CI output TS, compared with objects
// written out by hand; the update of both CAMs and the slot store.
#include "board/cardtype.h"
#include "desc_fixture.h"
#include "descramble/ci_resources.h"
#include "descramble/ci_transport.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"

#include <gtest/gtest.h>

#include <string>

using namespace desctest;

namespace {

const Bytes kMarker = {0x47, 0x47, 0x47, 0x47};

class CapmtTest : public LiveModelTest {
protected:
    void SetUp() override
    {
        LiveModelTest::SetUp();
        ModuleWithCaSystems(0, {0x0100, 0x0500});
        Clear();
    }
    static Bytes Stored(u8 cam, size_t i = 0)
    {
        const auto s = QXCI_CopySlotCapmt(cam);
        return i < s.size() ? s[i].bytes : Bytes{};
    }
};

struct BytesCase {
    const char *name;
    u32 verUse;
    u8 copy;
    u8 pmtVersion;
    Bytes progInfo;
    std::vector<Es> es;
    Bytes expected;
};

TEST_F(CapmtTest, ObjectBytes)
{
    const Bytes video = CaDesc(0x0100, 0x0110);
    const std::vector<BytesCase> cases = {
        {"filtered program and ES descriptors, streams not for a CAM left out", 1, 0, 0,
         Cat({CaDesc(0x0100, 0x0100), CaDesc(0x0B00, 0x0101)}),
         {{0x02, 0x100, video}, {0x04, 0x101, {}}, {0x04, 0x102, {}, 0xFF}},
         Cat({{0x9F, 0x80, 0x32, 0x1E, 0x03, 0x01, 0x02, 0x01, 0xF0, 0x07, 0x01}, CaDesc(0x0100, 0x0100),
              {0x02, 0xE1, 0x00, 0xF0, 0x07, 0x01}, video, {0x04, 0xE1, 0x01, 0xF0, 0x00}, kMarker})},
        {"CA systems the module did not report give 0xF000", 1, 0, 0, CaDesc(0x0B00, 0x0101),
         {{0x02, 0x100, CaDesc(0x1800, 0x0111)}},
         Cat({{0x9F, 0x80, 0x32, 0x0B, 0x03, 0x01, 0x02, 0x01, 0xF0, 0x00, 0x02, 0xE1, 0x00, 0xF0, 0x00}, kMarker})},
        {"copy to the audio entry, not to the data stream", 1, 1, 0, {},
         {{0x02, 0x100, video}, {0x04, 0x101, {}}, {0x06, 0x102, {}}},
         Cat({{0x9F, 0x80, 0x32, 0x23, 0x03, 0x01, 0x02, 0x01, 0xF0, 0x00, 0x02, 0xE1, 0x00, 0xF0, 0x07, 0x01}, video,
              {0x04, 0xE1, 0x01, 0xF0, 0x07, 0x01}, video, {0x06, 0xE1, 0x02, 0xF0, 0x00}, kMarker})},
        {"copy leaves a filtered PID alone", 1, 1, 0, {},
         {{0x02, 0x100, video}, {0x04, 0x101, {}, 0, 1}},
         Cat({{0x9F, 0x80, 0x32, 0x17, 0x03, 0x01, 0x02, 0x01, 0xF0, 0x00, 0x02, 0xE1, 0x00, 0xF0, 0x07, 0x01}, video,
              {0x04, 0xE1, 0x01, 0xF0, 0x00}, kMarker})},
        {"PMT version 5 in the version byte", 0, 0, 5, {}, {},
         Cat({{0x9F, 0x80, 0x32, 0x06, 0x03, 0x01, 0x02, 0x0B, 0xF0, 0x00}, kMarker})},
        {"version setting 1 ignores the PMT version", 1, 0, 5, {}, {},
         Cat({{0x9F, 0x80, 0x32, 0x06, 0x03, 0x01, 0x02, 0x01, 0xF0, 0x00}, kMarker})},
    };
    for (const BytesCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(L(), &defaults), 0u);
        nextPid_ = 0;
        CIparm.CApmtVerUse = c.verUse;
        g_CopyCaDescriptor = c.copy;
        CamTS(0, 0, {0});
        Content(0, 0x0102, c.progInfo, c.es);
        LP().pOutputProgram[0].u8PMTVersion = c.pmtVersion;
        ASSERT_EQ(QXCI_GenerateCAPMT(0, 0, L(), CAPMT_LIST_ONLY), 0u);
        EXPECT_EQ(Stored(0), c.expected);
    }
    EXPECT_GE(Count("DEBUG", "CI", "pid[0x102] is PRIVATE_DATA_PID"), 1);
    EXPECT_GE(Count("DEBUG", "CI", "Discarding CA Descriptor due to CASysId Filtering (ES CA SYSTEM ID: 0x1800)"), 1);
}

// Body sizes after the length field: 9 + descriptor length + 5 per stream.
TEST_F(CapmtTest, LengthFieldFormsAndMarker)
{
    struct Case {
        u32 descLen, streams;
        Bytes head;  // length field
        u32 total;
        bool marker;
    };
    const std::vector<Case> cases = {
        {118, 0, {0x7F}, 131, true},
        {119, 0, {0x81, 0x80}, 133, true},
        {141, 10, {0x81, 0xC8}, 205, true},
        {140, 21, {0x81, 0xFE}, 259, true},
        {141, 21, {0x82, 0x00, 0xFF}, 261, true},
        {141, 30, {0x82, 0x01, 0x2C}, 306, true},
        {139, 173, {0x82, 0x03, 0xF5}, 1019, true},
        {140, 173, {0x82, 0x03, 0xF6}, 1020, false},
        // The last stream starts when the object holds exactly 1018 bytes.
        {5, 201, {0x82, 0x03, 0xFB}, 1025, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.total);
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(L(), &defaults), 0u);
        nextPid_ = 0;
        CamTS(0, 0, {0});
        std::vector<Es> es;
        for (u32 k = 0; k < c.streams; ++k) es.push_back({0x02, static_cast<u16>(0x200 + k), {}});
        Content(0, 0x0102, CaDesc(0x0100, 0x0100, c.descLen - 4), es);
        ASSERT_EQ(QXCI_GenerateCAPMT(0, 0, L(), CAPMT_LIST_ONLY), 0u);
        const Bytes b = Stored(0);
        ASSERT_EQ(b.size(), c.total + (c.marker ? 4 : 0));
        EXPECT_EQ(Bytes(b.begin() + 3, b.begin() + 3 + c.head.size()), c.head);
        EXPECT_EQ(b[3 + c.head.size()], CAPMT_LIST_ONLY);
        EXPECT_EQ(CI_IsProcessCAPMTPacket(b.data(), static_cast<u32>(b.size())), c.marker ? 1u : 0u);
        // The last stream entry ends the object (before the marker).
        if (c.streams > 0) {
            const size_t last = c.total - 5;
            EXPECT_EQ(b[last + 1], 0xE0 | ((0x200 + c.streams - 1) >> 8));
            EXPECT_EQ(b[last + 2], static_cast<u8>(0x200 + c.streams - 1));
        }
    }
}

TEST_F(CapmtTest, ObjectsThatDoNotFitAreRefused)
{
    CamTS(0, 0, {0});
    std::vector<Es> es;
    for (u32 k = 0; k < 210; ++k) es.push_back({0x02, static_cast<u16>(0x200 + k), {}});
    Content(0, 0x0102, {}, es);
    EXPECT_EQ(QXCI_GenerateCAPMT(0, 0, L(), CAPMT_LIST_ONLY), 200u);
    EXPECT_TRUE(QXCI_CopySlotCapmt(0).empty());
    // 1019 bytes held before the 201st stream: refused.
    const TSInfoInitNum_st defaults{};
    ASSERT_EQ(TSP_InitTSInfo(L(), &defaults), 0u);
    nextPid_ = 0;
    CamTS(0, 0, {0});
    es.resize(201);
    Content(0, 0x0102, CaDesc(0x0100, 0x0100, 2), es);
    EXPECT_EQ(QXCI_GenerateCAPMT(0, 0, L(), CAPMT_LIST_ONLY), 200u);
    EXPECT_TRUE(QXCI_CopySlotCapmt(0).empty());
    EXPECT_EQ(QXCI_GenerateCAPMT(0, 500, L(), CAPMT_LIST_ONLY), 193u);
    EXPECT_EQ(QXCI_GenerateCAPMT(2, 0, L(), CAPMT_LIST_ONLY), 193u);
    EXPECT_EQ(QXCI_GenerateCAPMT(0, 0, nullptr, CAPMT_LIST_ONLY), 193u);
}

// A CA descriptor is copied only with its two CA system ID bytes and a
// system the module reported, at program and at ES level alike.
TEST_F(CapmtTest, CaDescriptorsNeedTheirSystemId)
{
    const Bytes loop = {0x09, 0x00, 0x09, 0x01, 0x01, 0x09, 0x02, 0x01, 0x00, 0x09, 0x02, 0x0B, 0x00};
    struct Case {
        const char *name;
        Bytes progInfo, esInfo, expected;
    };
    const Case cases[] = {
        {"program level", loop, {},
         Cat({{0x9F, 0x80, 0x32, 0x10, 0x03, 0x01, 0x02, 0x01, 0xF0, 0x05, 0x01, 0x09, 0x02, 0x01, 0x00, 0x02, 0xE1,
               0x00, 0xF0, 0x00},
              kMarker})},
        {"ES level", {}, loop,
         Cat({{0x9F, 0x80, 0x32, 0x10, 0x03, 0x01, 0x02, 0x01, 0xF0, 0x00, 0x02, 0xE1, 0x00, 0xF0, 0x05, 0x01, 0x09,
               0x02, 0x01, 0x00},
              kMarker})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(L(), &defaults), 0u);
        nextPid_ = 0;
        CamTS(0, 0, {0});
        Content(0, 0x0102, c.progInfo, {{0x02, 0x100, c.esInfo}});
        ASSERT_EQ(QXCI_GenerateCAPMT(0, 0, L(), CAPMT_LIST_ONLY), 0u);
        EXPECT_EQ(Stored(0), c.expected);
    }
}

// A program info above 188 bytes is read from the program's descriptor
// record; up to 188 bytes, or without a record, from the program record.
TEST_F(CapmtTest, LongProgramInfoComesFromTheDescriptorRecord)
{
    const auto filler = [](u32 bytes) {
        Bytes d = {0x80, static_cast<u8>(bytes - 2)};
        d.insert(d.end(), bytes - 2, 0x5A);
        return d;
    };
    const Bytes own = Cat({filler(182), CaDesc(0x0100, 0x0110)});     // 188 bytes
    const Bytes record = Cat({filler(194), CaDesc(0x0500, 0x0120)});  // 200 bytes
    struct Case {
        const char *name;
        u16 length;
        bool linked;
        Bytes kept;
    };
    const Case cases[] = {
        {"200 bytes in the record", 200, true, CaDesc(0x0500, 0x0120)},
        {"188 bytes: the record's own", 188, true, CaDesc(0x0100, 0x0110)},
        {"200 bytes without a record: the own 188", 200, false, CaDesc(0x0100, 0x0110)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(L(), &defaults), 0u);
        nextPid_ = 0;
        CamTS(0, 0, {0});
        Content(0, 0x0102, own, {});
        OutputProg_st &prog = LP().pOutputProgram[0];
        prog.u16ProgramInfoLength = c.length;
        InputDesc_st &d = LP().pOutputDescriptor[2];
        d.u8Valid = 1;
        d.u32DescLength = static_cast<u32>(record.size());
        std::copy(record.begin(), record.end(), d.aru8Descriptor);
        prog.u16ProgramInfoDescriptorIndex = c.linked ? 2 : TSP_INDEX_NONE;
        ASSERT_EQ(QXCI_GenerateCAPMT(0, 0, L(), CAPMT_LIST_ONLY), 0u);
        EXPECT_EQ(Stored(0), Cat({{0x9F, 0x80, 0x32, 0x0D, 0x03, 0x01, 0x02, 0x01, 0xF0, 0x07, 0x01}, c.kept, kMarker}));
    }
}

// 165 plain streams, then one whose CA descriptors end the object at 1023
// bytes, or would end it at 1024.
TEST_F(CapmtTest, EsDescriptorsMayFillTheObjectTo1023Bytes)
{
    for (u32 extra : {176u, 177u}) {
        SCOPED_TRACE(extra);
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(L(), &defaults), 0u);
        nextPid_ = 0;
        CamTS(0, 0, {0});
        std::vector<Es> es;
        for (u32 k = 0; k < 165; ++k) es.push_back({0x02, static_cast<u16>(0x200 + k), {}});
        es.push_back({0x02, 0x400, CaDesc(0x0100, 0x0110, extra)});
        Content(0, 0x0102, {}, es);
        if (extra == 177) {
            EXPECT_EQ(QXCI_GenerateCAPMT(0, 0, L(), CAPMT_LIST_ONLY), 200u);
            EXPECT_TRUE(QXCI_CopySlotCapmt(0).empty());
            continue;
        }
        ASSERT_EQ(QXCI_GenerateCAPMT(0, 0, L(), CAPMT_LIST_ONLY), 0u);
        const Bytes b = Stored(0);
        ASSERT_EQ(b.size(), 1025u);  // 1023 and the two bytes of the long length field, no marker
        EXPECT_EQ(Bytes(b.begin() + 3, b.begin() + 6), (Bytes{0x82, 0x03, 0xFB}));
    }
}

TEST_F(CapmtTest, UpdateSendsOnlyFirstMoreLastAndCancel)
{
    CamTS(0, 0, {4, 7, 2});
    Content(4, 0x11, {}, {{0x02, 0x100, {}}});
    Content(7, 0x12, {}, {{0x02, 0x101, {}}});
    Content(2, 0x13, {}, {{0x02, 0x102, {}}});
    const u64 mark = SimFpga_JournalMark();
    ASSERT_EQ(QXCI_UpdateSetting(0), 0u);
    auto s = QXCI_CopySlotCapmt(0);
    ASSERT_EQ(s.size(), 3u);
    const u8 lm[3] = {CAPMT_LIST_FIRST, CAPMT_LIST_MORE, CAPMT_LIST_LAST};
    const u16 sid[3] = {0x11, 0x12, 0x13};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s[i].bytes[4], lm[i]);
        EXPECT_EQ(s[i].bytes[5] << 8 | s[i].bytes[6], sid[i]);
        EXPECT_EQ(s[i].u8Sent, 0);  // no CA session in the slot: discarded
    }
    EXPECT_EQ(QXCI_GetLastDescrProgIndex(0), 2);
    // Path into CAM 0 on, fed by CAM 0's CI stream.
    const auto w = SimFpga_WritesSince(mark);
    EXPECT_NE(std::find(w.begin(), w.end(), SimFpgaWrite_st{780, 0}), w.end());
    EXPECT_NE(std::find(w.begin(), w.end(), SimFpgaWrite_st{782, 250}), w.end());

    // One program left: one "only" object replaces the store.
    CamTS(0, 0, {7});
    ASSERT_EQ(QXCI_UpdateSetting(2), 0u);
    s = QXCI_CopySlotCapmt(0);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].bytes[4], CAPMT_LIST_ONLY);

    // Nothing left: the fixed cancel object, and the path switched off.
    CamTS(0, 0, {});
    const u64 mark2 = SimFpga_JournalMark();
    ASSERT_EQ(QXCI_UpdateSetting(0), 0u);
    s = QXCI_CopySlotCapmt(0);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].bytes, (Bytes{0x9F, 0x80, 0x32, 0x06, 0x03, 0x00, 0x00, 0x01, 0xF0, 0x00, 0x47, 0x47, 0x47, 0x47}));
    const auto w2 = SimFpga_WritesSince(mark2);
    EXPECT_NE(std::find(w2.begin(), w2.end(), SimFpgaWrite_st{780, 1}), w2.end());
    // CAM 1 has no module: nothing is stored for it.
    EXPECT_TRUE(QXCI_CopySlotCapmt(1).empty());
}

TEST_F(CapmtTest, BypassedTSFeedsTheCamFromItsInputStream)
{
    CamTS(0, 0, {0});
    Content(0, 0x11, {}, {{0x02, 0x100, {}}});
    LP().pOutputTS[0].u8BypassFlag = 1;
    LP().pOutputTS[0].u16BypassSrcChannel = 1;
    const u64 mark = SimFpga_JournalMark();
    ASSERT_EQ(QXCI_UpdateSetting(0), 0u);
    const auto w = SimFpga_WritesSince(mark);
    EXPECT_NE(std::find(w.begin(), w.end(), SimFpgaWrite_st{782, 253}), w.end());
}

// CAM-card start-up: the scrambling mode of the card type first, then both
// paths on and fed with input channels 0 and 1 (streams 252 and 253).
TEST_F(CapmtTest, ScramblingStartByCardType)
{
    using W = SimFpgaWrite_st;
    const std::vector<W> paths = {{780, 0}, {781, 0}, {782, 252}, {783, 253}};
    struct Case {
        u32 type;  // TUNER_TYPE_DVBC: the fixture's card
        std::vector<W> mode;
    };
    for (const Case &c : {Case{TUNER_TYPE_CAM, {{560, 1}}}, Case{TUNER_TYPE_CAM2, {{560, 2}}},
                          Case{TUNER_TYPE_DVBC, {}}}) {
        SCOPED_TRACE(c.type);
        if (c.type != TUNER_TYPE_DVBC) {
            SimFpga_Poke(32, 1);  // the CAM board
            ASSERT_EQ(Tuner_SetTunerSelectType(c.type), 0u);
            SimFpga_Poke(32, 0);
        }
        ASSERT_EQ(Tuner_GetTunerType(), c.type);
        const u64 mark = SimFpga_JournalMark();
        FPGA_Init_Scrambing();
        std::vector<W> expected = c.mode;
        expected.insert(expected.end(), paths.begin(), paths.end());
        EXPECT_EQ(SimFpga_WritesSince(mark), expected);
        Card(0);
    }
}

TEST_F(CapmtTest, DebugCommandAndPrintedStore)
{
    u8 out[8] = {};
    EXPECT_EQ(QXCI_ParseHexString("9F 80 32 00", out, sizeof(out)), 4u);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x9F, 0x80, 0x32, 0x00}));
    EXPECT_EQ(QXCI_ParseHexString("9F 80 3", out, sizeof(out)), 0u);
    EXPECT_EQ(QXCI_ParseHexString("1g zz", out, sizeof(out)), 2u);
    EXPECT_EQ(out[0], 0x01);
    EXPECT_EQ(out[1], 0x00);
    EXPECT_EQ(QXCI_DebugSetCapmt(0, "9F 80 32 00"), 1);
    EXPECT_EQ(Count("INFO", "CI", "Debug Set Capmt to CAM1"), 1);
    EXPECT_TRUE(QXCI_CopySlotCapmt(0).empty());  // debug objects are not stored
    EXPECT_EQ(QXCI_DebugSetCapmt(0, "9F8"), 0);
    EXPECT_EQ(QXCI_DebugSetCapmt(1, "9F 80 32 00"), 0);  // no module in slot 1
    const std::string tooLong(1100, 'A');
    EXPECT_EQ(QXCI_DebugSetCapmt(0, tooLong.c_str()), 0);

    // Each stored object is one line, in the order sent.
    CamTS(0, 0, {0, 1});
    Content(0, 0x0102, {}, {});
    Content(1, 0x0103, {}, {});
    ASSERT_EQ(QXCI_GenerateCAPMT(0, 0, L(), CAPMT_LIST_FIRST), 0u);
    ASSERT_EQ(QXCI_GenerateCAPMT(0, 1, L(), CAPMT_LIST_LAST), 0u);
    Clear();
    QXCI_PrintSlotCapmt(0);
    EXPECT_EQ(Count("INFO", "CI", "Slot[0], index[0] CAPMT = [9f80320601010201f00047474747]"), 1);
    EXPECT_EQ(Count("INFO", "CI", "Slot[0], index[1] CAPMT = [9f80320602010301f00047474747]"), 1);
    EXPECT_EQ(Count("INFO", "CI", "Slot[0], index[1] not sent(0)"), 1);
}

// The CAM card finds each output stream among the input programs of its
// service on its channel: the first ES with its PID and a CAM index 0 or 1.
TEST_F(CapmtTest, CamCardLooksUpEachStreamByServiceAndPid)
{
    SimFpga_Poke(32, 1);  // the CAM board
    ASSERT_EQ(Tuner_SetTunerSelectType(TUNER_TYPE_CAM2), 0u);
    SimFpga_Poke(32, 0);
    InputTS_st &t = LP().pInputTS[0];
    t.u8Valid = 1;
    t.u16Channel = 1;
    t.u16ProgramNum = 3;
    t.u16FirstProgIndex = 0;
    struct In {
        u16 sid;
        std::vector<std::pair<u16, u8>> es;  // PID, CAM index
    };
    const In ins[3] = {{0x10, {{0x101, 0xFF}, {0x102, 1}, {0x103, 2}, {0x105, 0}}},
                       {0x11, {{0x101, 0}, {0x104, 0}}},
                       {0x10, {{0x101, 0}, {0x103, 0xFF}}}};
    u16 pid = 20;
    for (u16 k = 0; k < 3; ++k) {
        InputProg_st &pr = LP().pInputProgram[k];
        pr.u8Valid = 1;
        pr.u16Index = k;
        pr.u16TSIndex = 0;
        pr.u16ServiceID = ins[k].sid;
        pr.u16NextIndex = k + 1 < 3 ? static_cast<u16>(k + 1) : TSP_INDEX_NONE;
        pr.u16ESNumber = static_cast<u16>(ins[k].es.size());
        pr.u16FirstESIndex = pid;
        for (size_t e = 0; e < ins[k].es.size(); ++e, ++pid) {
            InputPID_st &in = LP().pInputPID[pid];
            in.u8Valid = 1;
            in.u8PIDType = PID_TYPE_ES;
            in.u16Index = pid;
            in.u16TSIndex = 0;
            in.u16ProgIndex = k;
            in.u16PID = ins[k].es[e].first;
            in.u8CAMIndex = ins[k].es[e].second;
            in.u16NextIndex = e + 1 < ins[k].es.size() ? static_cast<u16>(pid + 1) : TSP_INDEX_NONE;
        }
    }
    OutputProg_st &out = LP().pOutputProgram[5];
    out.u8Valid = 1;
    out.u16ServiceID = 0x10;
    struct Case {
        u16 channel, pid;
        u8 expected;
    };
    const Case cases[] = {
        {1, 0x101, 1},  // the service's second program has it with a CAM
        {1, 0x102, 1},  // CAM index 1, in the first program
        {1, 0x103, 0},  // CAM index 2, then no CAM
        {1, 0x105, 1},  // the last ES of the program
        {1, 0x104, 0},  // only in a program of another service
        {0, 0x102, 0},  // no input TS on that channel
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.channel << " " << std::hex << c.pid);
        OutputPID_st &o = LP().pOutputPID[40];
        o = OutputPID_st{};
        o.u8Valid = 1;
        o.u8PIDType = PID_TYPE_ES;
        o.u16SrcChannel = c.channel;
        o.u16PID = c.pid;
        o.u16PIDID = 0;  // names no input PID on this card
        EXPECT_EQ(QXCI_CheckOutputPidIsDescramble(5, 40, L()), c.expected);
    }
    Card(0);
}

// The CAM card's update leaves out the programs without a CAM index; the
// others keep their order and list management.
TEST_F(CapmtTest, CamCardUpdateSkipsProgramsWithoutACam)
{
    SimFpga_Poke(32, 1);  // the CAM board
    ASSERT_EQ(Tuner_SetTunerSelectType(TUNER_TYPE_CAM2), 0u);
    SimFpga_Poke(32, 0);
    CamTS(0, 0, {4, 7, 2, 9});
    const u16 sid[4] = {0x11, 0x12, 0x13, 0x14};
    const u8 cam[4] = {0, 0xFF, 1, 0xFF};
    const u16 prog[4] = {4, 7, 2, 9};
    for (int i = 0; i < 4; ++i) {
        Content(prog[i], sid[i], {}, {});
        LP().pOutputProgram[prog[i]].u8CAMIndex = cam[i];
    }
    ASSERT_EQ(QXCI_UpdateSetting(0), 0u);
    const auto s = QXCI_CopySlotCapmt(0);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].bytes[4], CAPMT_LIST_FIRST);
    EXPECT_EQ(s[0].bytes[5] << 8 | s[0].bytes[6], 0x11);
    EXPECT_EQ(s[1].bytes[4], CAPMT_LIST_LAST);
    EXPECT_EQ(s[1].bytes[5] << 8 | s[1].bytes[6], 0x13);
    Card(0);
}

TEST_F(CapmtTest, MarkerNeedsFourBytes)
{
    const u8 three[3] = {0x47, 0x47, 0x47};
    EXPECT_EQ(CI_IsProcessCAPMTPacket(three, 3), 0u);
    EXPECT_EQ(QXCI_IsStreamTypeInList(0x17), 0);
    EXPECT_EQ(QXCI_IsStreamTypeInList(0x1B), 1);
    EXPECT_EQ(QXCI_IsCASysIdInList(0, 0x0500), 1);
    EXPECT_EQ(QXCI_IsCASysIdInList(0, 0x0B00), 0);
    EXPECT_EQ(QXCI_IsCASysIdInList(2, 0x0100), 0);
}

}  // namespace

#include "routing/tsip.h"
#include "routing/mux.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "board/resource.h"
#include "board/status.h"
#include "board/sysinfo.h"
#include "core/platform.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "board/paramcopy.h"
#include "routing/tsip_params.h"
#include "sim/sim_fpga_test_api.h"

#include "routing_fixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

namespace {

using W = SimFpgaWrite_st;
constexpr u8 OWN_SLOT = 2;

// The JSON copy, which gathers from above routing: a saved image of the live
// block, put back whole when asked to recover.
struct JsonCopyDouble {
    static inline std::optional<TsipOutputParams> image;
    static inline int saves = 0;
    static inline int recoveries = 0;
    static void Reset()
    {
        image.reset();
        saves = recoveries = 0;
    }
    static u32 Save()
    {
        ++saves;
        image = *Parameter_GetTsipParamsHandle();
        return 0;
    }
    static u32 Recovery()
    {
        ++recoveries;
        if (!image) return 1;  // as for a copy that cannot be opened
        *Parameter_GetTsipParamsHandle() = *image;
        return 0;
    }
};
constexpr ParamCopyOps_st JSON_COPY{JsonCopyDouble::Save, JsonCopyDouble::Recovery, nullptr};

class TsipTest : public routingtest::LiveTest {
protected:
    void SetUp() override
    {
        routingtest::LiveTest::SetUp();
        // The block is copied to and rebuilt from the JSON copy.
        JsonCopyDouble::Reset();
        ParamCopy_SetOps(&JSON_COPY);
        Resource_Reset();
        Status_SetSlotID(OWN_SLOT);
        QXSYS_SetIsRdk400(0);
        TSIP_ParamInit();
    }
    void TearDown() override
    {
        QXSYS_SetIsRdk400(0);
        TSIP_ParamInit();
        ParamCopy_SetOps(nullptr);
        routingtest::LiveTest::TearDown();
    }
    void FTA01(u16 outputs = 4)
    {
        std::filesystem::create_directories(Path_Resolve("/ombrix_app/app"));
        std::ofstream(Path_Resolve(RESOURCE_PACKAGE_FILE)) << R"({"BoardName": "JN-DVBS2FTA-01"})";
        Card(2);
        Status_SetSlotID(OWN_SLOT);
        ASSERT_EQ(Tuner_IsDVBS2FTA01(), 1);
        Resource_GetHandle(OWN_SLOT)->u16OutputChannelNum = outputs;
        ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
    }
    static TsipOutputParams &Live() { return *Parameter_GetTsipParamsHandle(); }
    // Writes of one table after the mark, as (address, data...) per entry.
    static std::vector<std::vector<u32>> Entries(u64 mark, u32 strobe, u32 addr, std::vector<u32> data)
    {
        std::vector<std::vector<u32>> out;
        std::vector<u32> e;
        for (const W &w : SimFpga_WritesSince(mark)) {
            if (w.reg == addr) e = {w.value};
            for (u32 d : data)
                if (w.reg == d && !e.empty()) e.push_back(w.value);
            if (w.reg == strobe && w.value == 1 && !e.empty()) out.push_back(e);
        }
        return out;
    }
    static std::vector<std::vector<u32>> Out(u64 m) { return Entries(m, 288, 289, {290, 291}); }
    static std::vector<std::vector<u32>> Pace(u64 m) { return Entries(m, 820, 821, {822}); }
    static std::vector<std::vector<u32>> Vlan(u64 m) { return Entries(m, 353, 355, {356}); }
    static std::vector<u8> FileBytes()
    {
        std::ifstream in(Path_Resolve(TSIP_PARAM_FILE), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST(TsipWords, RulesOfTheTableWords)
{
    EXPECT_EQ(TSIP_VlanWord(0), 0x81000002u);
    EXPECT_EQ(TSIP_VlanWord(5), 0x81000007u);
    EXPECT_EQ(TSIP_PacingWord(7, 0, 2500), 0xB800DE13u);
    // Rates whose quotient is even: bit 0 comes from the quotient alone.
    EXPECT_EQ(TSIP_PacingWord(7, 0, 2000), 0xB8011598u);
    EXPECT_EQ(TSIP_PacingWord(1, 0, 3000), 0x88001A70u);
    EXPECT_EQ(TSIP_PcrRateWord(2500), 0xA7Cu);
    EXPECT_EQ(TSIP_PacingWord(7, 1, 2500), 0xF8001ED8u);
    struct Case {
        u32 group, w1, w2;
    };
    for (const Case &c : {Case{0xEF010203, 0x01005E01, 0x0203}, Case{0xE0800001, 0x01005E00, 0x0001},
                          Case{0xE3FFFFFF, 0x01005E7F, 0xFFFF}}) {
        u32 w1 = 0, w2 = 0;
        TSIP_MulticastMac(c.group, &w1, &w2);
        EXPECT_EQ(w1, c.w1) << std::hex << c.group;
        EXPECT_EQ(w2, c.w2) << std::hex << c.group;
    }
}

// The channels the loops handle: 8 on a card without TS-over-IP outputs; on
// an IP-output card its own output channel count, read as 8 bits, never
// above 128.
TEST_F(TsipTest, ChannelCountOnBothSidesOfTheHundredAndTwentyEight)
{
    Card(0);
    EXPECT_EQ(TSIP_ChannelCount(), 8u);
    const struct {
        u16 outputs;
        u32 count;
    } cases[] = {{0, 0}, {1, 1}, {127, 127}, {128, 128}, {129, 128}, {255, 128}, {256 + 5, 5}};
    for (const auto &c : cases) {
        FTA01(c.outputs);
        EXPECT_EQ(TSIP_ChannelCount(), c.count) << c.outputs;
    }
}

// Multicast is 224.0.0.0 to 239.255.255.255, both ends included.
TEST_F(TsipTest, MulticastIsTheWholeClassDRangeAndNothingAroundIt)
{
    const struct {
        u32 address;
        u8 multicast;
    } cases[] = {{0xDFFFFFFF, 0}, {0xE0000000, 1}, {0xE9000001, 1}, {0xEFFFFFFF, 1}, {0xF0000000, 0}, {0, 0}};
    for (const auto &c : cases) EXPECT_EQ(IsMulticastAddress(c.address), c.multicast) << std::hex << c.address;
}

TEST_F(TsipTest, ProgrammingAChannelByItsDestination)
{
    FTA01();
    // Output TS of channel 1 (stream 3) in bypass: the fixed-rate pacing.
    TS(0).u8Valid = 1;
    TS(0).u16Channel = 3;
    TS(0).u8BypassFlag = 1;
    TsipOutputParams &p = Live();
    p.enable[0] = 0;
    p.enable[1] = 1;
    p.ip[1] = 0xEF010203;  // 239.1.2.3
    p.dport[1] = 5000;
    p.dataport[1] = 0;
    p.enable[2] = 1;
    p.ip[2] = 0x7F000001;
    p.aru8MacResolved[2] = 1;
    p.enable[3] = 1;
    p.ip[3] = 0x7F000002;
    p.ENMac[3] = 1;
    p.mac1[3] = 0x02112233;
    p.mac2[3] = 0x4455;
    p.dport[3] = 6000;
    p.dataport[3] = 4;

    u64 m = SimFpga_JournalMark();
    TSIP_SetOutputChannel(0);
    EXPECT_EQ(Out(m), (std::vector<std::vector<u32>>{{0x202, 0, 0}, {0x302, 0, 0}}));
    EXPECT_EQ(Pace(m), (std::vector<std::vector<u32>>{{2, 0}, {0x102, 0}}));

    m = SimFpga_JournalMark();
    TSIP_SetOutputChannel(1);
    EXPECT_EQ(Pace(m), (std::vector<std::vector<u32>>{{3, 0xF8001ED8}, {0x103, 0xA7C}}));
    EXPECT_EQ(Out(m), (std::vector<std::vector<u32>>{{0x203, 0x81000002, 0xEF010203}, {0x303, 0x01005E01, 0x0203u << 16 | 5000}}));
    EXPECT_EQ(Vlan(m), (std::vector<std::vector<u32>>{{0x106, 0xEF010203}, {0x107, 0x81000002}}));
    EXPECT_EQ(p.aru8AddrType[1], TSIP_ADDR_MULTICAST);
    EXPECT_EQ(p.mac1[1], 0x01005E01u);
    EXPECT_EQ(Count("INFO", "TSP", "The ###1### channel destination MAC: 0x1-0x0-0x5e-0x1-0x2-0x3"), 1);
    // Only the low 23 bits of the group go into the MAC: 239.129.254.171.
    p.enable[4] = 1;
    p.ip[4] = 0xEF81FEAB;
    TSIP_SetOutputChannel(4);
    EXPECT_EQ(p.mac1[4], 0x01005E01u);
    EXPECT_EQ(p.mac2[4], 0xFEABu);
    EXPECT_EQ(Count("INFO", "TSP", "The ###4### channel destination MAC: 0x1-0x0-0x5e-0x1-0xfe-0xab"), 1);

    // Unicast: programmed, then off until the ARP thread learns the MAC; no output TS, no pacing.
    m = SimFpga_JournalMark();
    TSIP_SetOutputChannel(2);
    EXPECT_TRUE(Pace(m).empty());
    EXPECT_EQ(Out(m), (std::vector<std::vector<u32>>{{0x204, 0x81000002, 0x7F000001}, {0x204, 0, 0}, {0x304, 0, 0}}));
    EXPECT_EQ(p.aru8AddrType[2], TSIP_ADDR_UNICAST);
    EXPECT_EQ(p.aru8MacResolved[2], 0);

    // A hand-set MAC is written as given, with the channel's VLAN.
    m = SimFpga_JournalMark();
    TSIP_SetOutputChannel(3);
    EXPECT_EQ(Out(m), (std::vector<std::vector<u32>>{{0x205, 0x81000006, 0x7F000002}, {0x305, 0x02112233, 0x4455u << 16 | 6000}}));
    EXPECT_EQ(p.aru8AddrType[3], 0);
    // The editing copy follows every programmed channel.
    EXPECT_EQ(std::memcmp(Parameter_GetTsipParamsHandle_Web(), &p, sizeof(p)), 0);
}

// What the FPGA's output-channel counters are read against: the output TS's
// bypass flag, the packet dropping and the configured rate of the web's copy.
TEST_F(TsipTest, ChannelRouteOfTheRateCounters)
{
    struct Case {
        u16 channel;
        u32 result;
        FpgaChannelRoute_st route;
    };
    const auto check = [](const std::vector<Case> &cases) {
        for (const Case &c : cases) {
            FpgaChannelRoute_st r{9, 9, 9, 9};
            EXPECT_EQ(TSIP_GetChannelRoute(c.channel, &r), c.result) << c.channel;
            if (c.result != 0) continue;
            EXPECT_EQ(r.bypass, c.route.bypass) << c.channel;
            EXPECT_EQ(r.dropPackets, c.route.dropPackets) << c.channel;
            EXPECT_EQ(r.hasRateEntry, c.route.hasRateEntry) << c.channel;
            EXPECT_EQ(r.rate, c.route.rate) << c.channel;
        }
    };
    const auto outputs = [] {
        for (const auto &[i, channel, bypass] : {std::tuple{0, 3, 0}, std::tuple{1, 5, 1}, std::tuple{2, 1, 0},
                                                 std::tuple{3, 128, 0}}) {
            TS(i).u8Valid = 1;
            TS(i).u16Channel = static_cast<u16>(channel);
            TS(i).u8BypassFlag = static_cast<u8>(bypass);
        }
        TsipOutputParams &web = *Parameter_GetTsipParamsHandle_Web();
        web.rate[1] = 1100;
        web.rate[3] = 1300;
        web.rate[5] = 1500;
        web.rate[126] = 1260;
        web.delpackage = 0;
    };
    outputs();
    check({{4, 1, {}}, {3, 0, {0, 0, 1, 1300}}, {5, 0, {1, 0, 1, 1500}}, {1, 0, {0, 0, 1, 1100}},
           {128, 0, {0, 0, 0, 0}}});
    Parameter_GetTsipParamsHandle_Web()->delpackage = 1;
    check({{3, 0, {0, 1, 1, 1300}}});
    EXPECT_EQ(TSIP_GetChannelRoute(3, nullptr), 1u);

    // The free-to-air card keeps its channels 2 above their rate entry.
    FTA01();
    outputs();
    check({{3, 0, {0, 0, 1, 1100}}, {5, 0, {1, 0, 1, 1300}}, {1, 0, {0, 0, 0, 0}}, {128, 0, {0, 0, 1, 1260}}});
}

TEST_F(TsipTest, ApplyMendsZeroIntervalAndRateAndStoresTheBlock)
{
    FTA01(2);
    auto block = std::make_unique<TsipOutputParams>(Live());
    block->interval = 0;
    // Both ends of the channel range are mended; a rate of 1 is kept.
    constexpr u32 LAST = TSIP_CHANNELS - 1;
    block->rate[0] = 0;
    block->rate[1] = 0;
    block->rate[2] = 1;
    block->rate[LAST] = 0;
    block->enable[1] = 1;
    block->ip[1] = 0xEF000001;
    block->sport[0] = 4321;
    block->protocol[0] = 1;
    block->TSPN[0] = 5;
    TS(0).u8Valid = 1;
    TS(0).u16Channel = 3;
    const u64 m = SimFpga_JournalMark();
    TSIP_ModfiyOutputParameter(block.get());
    EXPECT_EQ(Live().interval, 100);
    EXPECT_EQ(Live().rate[1], 2500);
    EXPECT_EQ(Count("WARNING", "TSP", "u16PSIInterval is 0, set to default 100ms"), 1);
    EXPECT_EQ(Count("WARNING", "TSP", "rate of channel 1 is 0, set to default 2500"), 1);
    EXPECT_EQ(Live().rate[0], 2500);
    EXPECT_EQ(Live().rate[2], 1);
    EXPECT_EQ(Live().rate[LAST], 2500);
    EXPECT_EQ(Count("WARNING", "TSP", "rate of channel 0 is 0, set to default 2500"), 1);
    EXPECT_EQ(Count("WARNING", "TSP", "rate of channel 2 is 0"), 0);
    EXPECT_EQ(Count("WARNING", "TSP", "rate of channel " + std::to_string(LAST) + " is 0, set to default 2500"), 1);
    EXPECT_EQ(g_isSetTsipParameter.load(), 0);
    // The global registers, then the channel's rate-form pacing with channel 0's TSPN.
    const auto writes = SimFpga_WritesSince(m);
    const std::vector<W> globals = {{309, 0}, {268, 4321}, {310, 1}, {312, 5}};
    EXPECT_TRUE(std::search(writes.begin(), writes.end(), globals.begin(), globals.end()) != writes.end());
    EXPECT_EQ(Pace(m), (std::vector<std::vector<u32>>{{2, 0}, {0x102, 0},
                                                      {3, TSIP_PacingWord(5, 0, 2500)}, {0x103, 0xA7C}}));
    const auto file = FileBytes();
    ASSERT_EQ(file.size(), 3548u);
    EXPECT_EQ(std::memcmp(file.data(), &Live(), file.size()), 0);
    EXPECT_EQ(file[2944] | file[2945] << 8, 100);
    // The SI timer ticks every interval, in microseconds.
    EXPECT_EQ(Timer_GetPeriod(), 100000u);
}

TEST_F(TsipTest, OnTheRdk400EveryChannelEndsUpDisabled)
{
    FTA01(2);
    QXSYS_SetIsRdk400(1);
    auto block = std::make_unique<TsipOutputParams>(Live());
    block->enable[0] = block->enable[1] = 1;
    const u64 m = SimFpga_JournalMark();
    TSIP_ModfiyOutputParameter(block.get());
    EXPECT_EQ(Out(m), (std::vector<std::vector<u32>>{{0x202, 0, 0}, {0x302, 0, 0}, {0x203, 0, 0}, {0x303, 0, 0}}));
    const auto file = FileBytes();
    ASSERT_EQ(file.size(), 3548u);
    EXPECT_EQ(file[0], 0);
    EXPECT_EQ(file[1], 0);
}

TEST_F(TsipTest, RestoreTakesTheFileOrTheDefaultsThenTheJsonCopy)
{
    FTA01();
    // A good file is read as it is, a zero interval mended.
    Live().interval = 0;
    Live().rate[0] = 0;
    Live().dport[5] = 777;
    ASSERT_EQ(PARAM_WriteFile(TSIP_PARAM_FILE, &Live(), sizeof(TsipOutputParams)), PARAM_OK);
    TSIP_ParamInit();
    EXPECT_EQ(TSIP_RestoreParam(), 0u);
    EXPECT_EQ(Live().dport[5], 777);
    EXPECT_EQ(Live().interval, 100);
    EXPECT_EQ(Live().rate[0], 2500);
    EXPECT_EQ(Count("WARNING", "PARAM", "rate of channel 0 is 0, set to default 2500"), 1);
    EXPECT_EQ(Parameter_GetTsipParamsHandle_Web()->dport[5], 777);

    // A file of another size: the defaults, then what "oid.json" holds.
    Live().dport[3] = 999;
    Live().ip[3] = 0x7F000003;
    ASSERT_EQ(ParamCopy_Save(), 0u);
    const int recoveriesBefore = JsonCopyDouble::recoveries;
    std::ofstream(Path_Resolve(TSIP_PARAM_FILE), std::ios::binary) << std::string(100, 'x');
    TSIP_ParamInit();
    EXPECT_EQ(TSIP_RestoreParam(), 0u);
    EXPECT_EQ(Count("ERROR", "PARAM", "Get tsip configuration error, set to default"), 1);
    EXPECT_EQ(Live().dport[3], 999);
    EXPECT_EQ(Live().ip[3], 0x7F000003u);
    EXPECT_EQ(Live().sport[3], 1000);
    EXPECT_EQ(JsonCopyDouble::recoveries - recoveriesBefore, 1);

    // No file and no JSON copy: the defaults.
    std::filesystem::remove(Path_Resolve(TSIP_PARAM_FILE));
    JsonCopyDouble::image.reset();
    EXPECT_EQ(TSIP_RestoreParam(), 0u);
    EXPECT_EQ(Live().ip[3], 0xE30A1E01u + 3);
    EXPECT_EQ(Live().dport[3], 1234);
    EXPECT_EQ(Live().TSPN[3], 7);
    EXPECT_EQ(Live().rate[3], 2500);
    EXPECT_EQ(Live().interval, 100);
}

// Each field the file check bounds, at the last value kept and the first
// refused; channel 127 is the last one checked.
TEST_F(TsipTest, RestoreKeepsEachFieldsLastValueAndRefusesTheNext)
{
    FTA01();
    struct Case {
        const char *what;
        void (*set)(TsipOutputParams &, bool over);
    };
    const Case cases[] = {
        {"TSPN of channel 0", [](TsipOutputParams &b, bool over) { b.TSPN[0] = over ? 0 : 1; }},
        {"TSPN of channel 3", [](TsipOutputParams &b, bool over) { b.TSPN[3] = over ? 8 : 7; }},
        {"TSPN of channel 127", [](TsipOutputParams &b, bool over) { b.TSPN[127] = over ? 8 : 7; }},
        {"enable", [](TsipOutputParams &b, bool over) { b.enable[127] = over ? 2 : 1; }},
        {"address kind", [](TsipOutputParams &b, bool over) { b.aru8AddrType[9] = over ? 3 : 2; }},
        {"MAC resolved", [](TsipOutputParams &b, bool over) { b.aru8MacResolved[9] = over ? 2 : 1; }},
        {"networkenable", [](TsipOutputParams &b, bool over) { b.networkenable = over ? 2 : 1; }},
        {"reserved byte 3203", [](TsipOutputParams &b, bool over) { b.reserved3203 = over ? 1 : 0; }},
        {"reserved bytes 3216, the first", [](TsipOutputParams &b, bool over) { b.reserved3216[0] = over ? 1 : 0; }},
        {"reserved bytes 3216, the last", [](TsipOutputParams &b, bool over) { b.reserved3216[3] = over ? 0x80 : 0; }},
        {"reserved bytes 3477, the first", [](TsipOutputParams &b, bool over) { b.reserved3477[0] = over ? 1 : 0; }},
        {"reserved bytes 3477, the last", [](TsipOutputParams &b, bool over) { b.reserved3477[70] = over ? 1 : 0; }},
    };
    for (const Case &c : cases) {
        for (const bool over : {false, true}) {
            Clear();
            JsonCopyDouble::Reset();
            TSIP_ParamInit();
            Live().dport[5] = 777;  // tells the file's block from the defaults
            c.set(Live(), over);
            ASSERT_EQ(PARAM_WriteFile(TSIP_PARAM_FILE, &Live(), sizeof(TsipOutputParams)), PARAM_OK);
            TSIP_ParamInit();
            EXPECT_EQ(TSIP_RestoreParam(), 0u);
            EXPECT_EQ(Count("ERROR", "PARAM", "Get tsip configuration error, set to default"), over ? 1 : 0)
                << c.what << (over ? " over" : " at") << " its limit";
            EXPECT_EQ(Live().dport[5], over ? 1234 : 777) << c.what << (over ? " over" : " at") << " its limit";
        }
    }
}

TEST_F(TsipTest, StoreReportsTheWritesResult)
{
    EXPECT_EQ(TSIP_StoreParam(), 0u);
    // A folder where the file should be: the write fails and says so.
    std::filesystem::remove(Path_Resolve(TSIP_PARAM_FILE));
    std::filesystem::create_directories(Path_Resolve(TSIP_PARAM_FILE));
    EXPECT_NE(TSIP_StoreParam(), 0u);
    EXPECT_EQ(Count("INFO", "TUNER", "PARAM_WriteFile error"), 1);
    std::filesystem::remove_all(Path_Resolve(TSIP_PARAM_FILE));
}

TEST_F(TsipTest, StartUpPacingEntriesByCard)
{
    FTA01();
    u64 m = SimFpga_JournalMark();
    TSIP_InitializeParameter();
    std::vector<std::vector<u32>> want;
    for (u32 e = 112; e <= 127; ++e) want.push_back({e, 0xF80006F0});
    EXPECT_EQ(Pace(m), want);
    auto writes = SimFpga_WritesSince(m);
    EXPECT_EQ(writes.back(), (W{818, 2}));
    const std::vector<W> globals = {{309, 0}, {268, 1000}, {310, 0}, {312, 7}};
    EXPECT_TRUE(std::search(writes.begin(), writes.end(), globals.begin(), globals.end()) != writes.end());

    // A card of another type with 2 ports: entries 0 to 3, 7 and 8 to 11.
    Card(0);
    m = SimFpga_JournalMark();
    TSIP_InitializeParameter();
    want.clear();
    for (u32 e : {0u, 1u, 2u, 3u, 7u}) want.push_back({e, 0xF8000DE1});
    for (u32 e = 8; e <= 11; ++e) want.push_back({e, 0xF8001ED8});
    EXPECT_EQ(Pace(m), want);
    writes = SimFpga_WritesSince(m);
    EXPECT_EQ(std::count_if(writes.begin(), writes.end(), [](const W &w) { return w.reg == 818 || w.reg == 268; }), 0);
}

TEST_F(TsipTest, StartUpOnTheCICardAndStreamNumbersOfOtherCards)
{
    // The CI card: 64 and 4 output channels, pacing entries 60 to 63.
    std::filesystem::create_directories(Path_Resolve("/ombrix_app/app"));
    std::ofstream(Path_Resolve(RESOURCE_PACKAGE_FILE)) << R"({"BoardName": "JN-DVBS2CI-01"})";
    Card(1);
    ASSERT_EQ(Tuner_IsDVBS2CI01(), 1);
    u64 m = SimFpga_JournalMark();
    TSIP_InitializeParameter();
    std::vector<std::vector<u32>> want;
    for (u32 e = 60; e <= 63; ++e) want.push_back({e, 0xF80006F0});
    EXPECT_EQ(Pace(m), want);
    auto writes = SimFpga_WritesSince(m);
    const std::vector<W> channels = {{21, 64}, {22, 4}};
    EXPECT_TRUE(std::search(writes.begin(), writes.end(), channels.begin(), channels.end()) != writes.end());
    EXPECT_EQ(writes.back(), (W{818, 2}));

    // Any other card: eight channels on streams 8 to 15.
    Card(0);
    m = SimFpga_JournalMark();
    TSIP_InitializeIPBypassParameter();
    want.clear();
    for (u32 s = 8; s <= 15; ++s) {
        want.push_back({0x200 + s, 0, 0});
        want.push_back({0x300 + s, 0, 0});
    }
    EXPECT_EQ(Out(m), want);
}

// Streams from 128 on share the VLAN entries of stream - 128.
TEST_F(TsipTest, VlanEntriesWrapAt128Streams)
{
    FTA01(128);
    TsipOutputParams &p = Live();
    p.enable[126] = 1;  // stream 128
    p.ip[126] = 0xEF010203;
    const u64 m = SimFpga_JournalMark();
    TSIP_SetOutputChannel(126);
    EXPECT_EQ(Vlan(m), (std::vector<std::vector<u32>>{{0x100, 0xEF010203}, {0x101, 0x81000002}}));
}

// The end of every mux pass programs the channels again from a block that has
// not changed: a unicast channel whose MAC the ARP thread learnt keeps it and
// stays on; start-up (and a new block) programs it afresh, off until learnt.
TEST_F(TsipTest, AMuxPassKeepsALearntUnicastChannelOn)
{
    FTA01();
    TsipOutputParams &p = Live();
    for (u32 c = 0; c < 4; ++c) p.enable[c] = 0;
    p.enable[2] = 1;
    p.ip[2] = 0x7F000001;
    p.dport[2] = 5000;
    p.dataport[2] = 0;
    TSIP_SetOutputChannel(2);
    ASSERT_EQ(p.aru8MacResolved[2], 0);
    // What the ARP thread leaves once it has learnt 02:00:00:00:00:01.
    p.aru8MacResolved[2] = 1;
    p.mac1[2] = 0x02000000;
    p.mac2[2] = 0x0001;

    for (int pass = 0; pass < 3; ++pass) {
        const u64 m = SimFpga_JournalMark();
        TSIP_RefreshIPBypassParameter();
        const auto out = Out(m);
        EXPECT_EQ(std::count(out.begin(), out.end(), std::vector<u32>{0x304, 0x02000000, 0x0001u << 16 | 5000}), 1)
            << pass;
        EXPECT_EQ(std::count(out.begin(), out.end(), std::vector<u32>{0x304, 0, 0}), 0) << "never off, pass " << pass;
        EXPECT_EQ(p.aru8MacResolved[2], 1);
        EXPECT_EQ(p.mac1[2], 0x02000000u);
    }
    EXPECT_EQ(std::memcmp(Parameter_GetTsipParamsHandle_Web(), &p, sizeof(p)), 0);

    // Start-up programs it afresh: off until the MAC is learnt again.
    const u64 m = SimFpga_JournalMark();
    TSIP_InitializeIPBypassParameter();
    const auto out = Out(m);
    EXPECT_EQ(std::count(out.begin(), out.end(), std::vector<u32>{0x304, 0, 0}), 1);
    EXPECT_EQ(p.aru8MacResolved[2], 0);
}

}  // namespace

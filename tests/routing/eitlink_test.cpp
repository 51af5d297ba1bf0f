#include "routing/eitlink.h"

#include "board/resource.h"
#include "board/status.h"
#include "board/sysinfo.h"
#include "core/platform.h"
#include "descramble/ci_param.h"
#include "devices/netif.h"
#include "sim/sim_fpga_test_api.h"

#include "live_input_fixture.h"

#include <filesystem>
#include <fstream>

namespace {

using namespace livetest;

// The CI settings saves the flag asked for.
int saves = 0;
u32 CountSave()
{
    ++saves;
    return 0;
}

class EitLinkTest : public LiveInputTest {
protected:
    void TearDown() override
    {
        TSP_SetCIEITFlagSaver(nullptr);
        LiveInputTest::TearDown();
    }
    void CIcard()
    {
        Card(6);  // ABS-S CI
        Status_SetSlotID(OWN_SLOT);
        ASSERT_EQ(Tuner_IsABSCI(), 1);
    }
    // The 281 payloads the peer received, in order.
    std::vector<std::vector<u8>> Counts()
    {
        std::vector<std::vector<u8>> out;
        for (const auto &m : sendtest::Messages(peer_.Frames()))
            if (m.type == 281) out.push_back(m.payload);
        return out;
    }
    // The output address entries written after the mark, as (entry, word 1, word 2).
    static std::vector<std::array<u32, 3>> AddressEntries(u64 mark)
    {
        std::vector<std::array<u32, 3>> out;
        std::array<u32, 3> e{};
        for (const auto &w : SimFpga_WritesSince(mark)) {
            if (w.reg == 289) e = {w.value, 0, 0};
            if (w.reg == 290) e[1] = w.value;
            if (w.reg == 291) {
                e[2] = w.value;
                out.push_back(e);
            }
        }
        return out;
    }
};

TEST_F(EitLinkTest, CountSentToTheEitBoardCountsOnlyMuxedInputTSWithEit)
{
    struct Case {
        const char *name;
        int channels;      // input TS on channels 0 .. channels - 1, each carrying EIT
        bool eitPid;       // the other PID 0x12 present
        int route;         // 0 nowhere, 1 a program routed, 2 the TS muxed, 3 the TS bypassed only
        u8 want;
    };
    const Case cases[] = {
        {"no input TS at all: 0 still sent", 0, true, 0, 0},
        {"a program routed", 1, true, 1, 1},
        {"the TS muxed", 2, true, 2, 2},
        {"bypassed whole to its only destination", 1, true, 3, 0},
        {"routed nowhere", 1, true, 0, 0},
        {"muxed but without EIT", 1, false, 2, 0},
    };
    EitBoard(REMOTE, REMOTE_ADDR);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
        aru8LUTDestSlot[0] = 7;
        for (int ch = 0; ch < c.channels; ++ch) {
            const u16 ts = static_cast<u16>(ch);
            InputTS_st &t = LTS(ts, static_cast<u16>(ch));
            InputProg_st &p = LProg(ts, static_cast<u16>(ch), static_cast<u16>(10 * ch));
            if (c.eitPid) LOthers(ts, {{static_cast<u16>(10 * ch + 5), 0x11}, {static_cast<u16>(10 * ch + 6), 0x12}});
            if (c.route == 1) Route(p, 7, {4});
            if (c.route == 2) Route(t, 7, {4});
            if (c.route == 3) Route(t, 7, {4}, {4});
        }
        peer_.Clear();
        testlog::Clear();
        EXPECT_EQ(TSP_SendInputTSNum2EITBoard(TSP_GetTSParamHandle()), 0u);
        EXPECT_EQ(Counts(), (std::vector<std::vector<u8>>{{c.want, 0, 0, 0}}));
        EXPECT_EQ(Count("INFO", "TSP", "InputEitTSMuxNum [" + std::to_string(c.want) + "]"), 1);
        u8 n = 0xFF;
        EXPECT_EQ(TSP_GetValidInEitTSNum(&n), 0u);
        EXPECT_EQ(n, c.want);
    }
}

TEST_F(EitLinkTest, NoEitBoardSendsNothingAndNoStoreIsRefused)
{
    Resource_GetHandle(REMOTE)->u8BoardType = RESOURCE_BOARD_TYPE_EIT;  // the EIT flag is off
    EXPECT_EQ(TSP_IsEitBoardExist(), 0);
    EXPECT_EQ(TSP_SendInputTSNum2EITBoard(TSP_GetTSParamHandle()), 0u);
    EXPECT_TRUE(Counts().empty());
    EXPECT_EQ(TSP_SendInputTSNum2EITBoard(nullptr), 2050u);
    u8 valid = 0;
    EXPECT_EQ(TSP_IfValidInputMux(0, nullptr), 2050u);
    EXPECT_EQ(TSP_IfValidInputMux(0, &valid), 0u);
    EXPECT_EQ(valid, 0);
}

TEST_F(EitLinkTest, DestinationEntryCarriesThePortOfThisSlotAndTheIndexOfTheCard)
{
    struct Case {
        const char *name;
        u32 board;  // 0 an ordinary card, 6 the ABS-S CI card
        u8 own;
        u32 entry;  // output address entry 0x200 + stream of the EIT index
        u16 port;
    };
    const Case cases[] = {
        {"slot 5, index 7", 0, 5, 0x207, 1239},
        {"slot 2, index 7", 0, 2, 0x207, 1236},
        {"CI card slot 5, index 3 of streams 60..63", 6, 5, 0x200 + 63, 1239},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Card(c.board);
        Status_SetSlotID(c.own);
        EitBoard(9, 0x7F000009);
        const u64 mark = SimFpga_JournalMark();
        EXPECT_EQ(TSP_SetEitBoardInputLUTIPInfo(), 0u);
        const auto e = AddressEntries(mark);
        ASSERT_EQ(e.size(), 2u);
        EXPECT_EQ(e[0], (std::array<u32, 3>{c.entry, 0x81000002, 0x7F000009}));
        EXPECT_EQ(e[1], (std::array<u32, 3>{c.entry + 0x100, 0x00112233, 0x44090000u | c.port}));
    }
}

TEST_F(EitLinkTest, EitBoardWithoutValidMacGetsItsSlotsFallbackMac)
{
    EitBoard(9, 0x7F000009);
    std::memset(Resource_GetHandle(9)->au8MacAddr, 0, 6);
    u8 fallback[6] = {};
    BMN_InitDefaultMacAddress(9, fallback);
    const u64 mark = SimFpga_JournalMark();
    EXPECT_EQ(TSP_SetEitBoardInputLUTIPInfo(), 0u);
    const auto e = AddressEntries(mark);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1][1], u32{fallback[0]} << 24 | u32{fallback[1]} << 16 | u32{fallback[2]} << 8 | fallback[3]);
}

TEST_F(EitLinkTest, SwitchingTheCIEitFlag)
{
    CIcard();
    saves = 0;
    TSP_SetCIEITFlagSaver(CountSave);
    // Without an EIT board switching on is refused and nothing changes.
    IsCIEITEnableFlag = 0;
    EXPECT_EQ(TSP_SetCIEITEnableFlag(1), 2u);
    EXPECT_EQ(TSP_GetCIEITEnableFlag(), 0);
    EitBoard(9, 0x7F000009);
    // Index 3 held by a card: refused, and the user is told its slot.
    aru8LUTDestSlot[3] = 4;
    EXPECT_EQ(TSP_isDestSlotForEIT_Unused(), 0);
    EXPECT_EQ(TSP_isEnableEIT_CI01(), 0);
    EXPECT_EQ(Count("INFO", "TSP", "EitBoard muxchannel is used"), 1);
    EXPECT_EQ(TSP_SetCIEITEnableFlag(1), 3u);
    EXPECT_EQ(TSP_DestSlotNeedClearForEIT(), QXSYS_HWSlot2UISlot(QXSYS_GetTqvType(), 4) + 1);
    EXPECT_EQ(TSP_GetCIEITEnableFlag(), 0);
    EXPECT_EQ(saves, 0);
    // Index 3 free: on, the EIT entry written, the settings saved.
    aru8LUTDestSlot[3] = 0xFF;
    EXPECT_EQ(TSP_isEnableEIT_CI01(), 1);
    u64 mark = SimFpga_JournalMark();
    EXPECT_EQ(TSP_SetCIEITEnableFlag(1), 1u);
    EXPECT_EQ(TSP_GetCIEITEnableFlag(), 1);
    EXPECT_EQ(saves, 1);
    auto e = AddressEntries(mark);
    EXPECT_NE(std::find_if(e.begin(), e.end(), [](const auto &x) { return x[0] == 0x200 + 63 && x[2] == 0x7F000009; }),
              e.end());
    // On while on: 1, nothing saved or written.
    mark = SimFpga_JournalMark();
    EXPECT_EQ(TSP_SetCIEITEnableFlag(1), 1u);
    EXPECT_TRUE(SimFpga_WritesSince(mark).empty());
    EXPECT_EQ(saves, 1);
    // Off from on: the input table rewritten at once, index 3 written as an ordinary destination.
    mark = SimFpga_JournalMark();
    EXPECT_EQ(TSP_SetCIEITEnableFlag(7), 0u);
    EXPECT_EQ(TSP_GetCIEITEnableFlag(), 0);
    EXPECT_EQ(saves, 2);
    e = AddressEntries(mark);
    EXPECT_NE(std::find_if(e.begin(), e.end(), [](const auto &x) { return x[0] == 0x200 + 63 && x[2] == 0; }),
              e.end());
    // Off while off: 0, nothing rewritten.
    mark = SimFpga_JournalMark();
    EXPECT_EQ(TSP_SetCIEITEnableFlag(0), 0u);
    EXPECT_TRUE(SimFpga_WritesSince(mark).empty());
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(Count("INFO", "TSP", "Set CI EITEnable flag success"), 3);
}

}  // namespace

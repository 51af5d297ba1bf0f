#include "routing/eitlink.h"

#include "board/resource.h"
#include "board/status.h"
#include "board/sysinfo.h"
#include "chassis/ipclient.h"
#include "chassis/iplink_fixture.h"
#include "core/platform.h"
#include "devices/netif.h"
#include "sim/sim_fpga_test_api.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include "live_input_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace livetest;
using iplinktest::Act;
using iplinktest::Loopback;
using iplinktest::ScriptedPeer;
using iplinktest::Step;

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
    // The back board's slot 16 is never an EIT board; a card slot up to 15 is.
    EitBoard(16, 0x7F000010);
    EXPECT_EQ(TSP_IsEitBoardExist(), 0);
    EitBoard(15, 0x7F00000F);
    EXPECT_EQ(TSP_IsEitBoardExist(), 1);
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

// Writing the input table programs the EIT board's address on an ordinary
// card always, on a CI card only while CI EIT is on and index 3 is free.
TEST_F(EitLinkTest, InputTableWritesTheEitBoardsAddressOnlyWhereItMay)
{
    struct Case {
        const char *name;
        u32 board;
        u8 flag;
        u8 index3;
        bool written;
        u32 entry;
    };
    const Case cases[] = {
        {"ordinary card", 0, 0, 0xFF, true, 0x207},
        {"CI card, EIT on", 6, 1, 0xFF, true, 0x200 + 63},
        {"CI card, EIT off", 6, 0, 0xFF, false, 0x200 + 63},
        {"CI card, EIT on, index 3 held", 6, 1, 4, false, 0x200 + 63},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Card(c.board);
        Status_SetSlotID(OWN_SLOT);
        EitBoard(9, 0x7F000009);
        std::fill(std::begin(aru8LUTDestSlot), std::end(aru8LUTDestSlot), 0xFF);
        aru8LUTDestSlot[3] = c.index3;
        IsCIEITEnableFlag = c.flag;
        const u64 mark = SimFpga_JournalMark();
        ASSERT_EQ(TSP_SetInputLUT(S()), 0u);
        // What the entry holds in the end: the EIT board's address, or not.
        const auto e = AddressEntries(mark);
        const auto last = std::find_if(e.rbegin(), e.rend(), [&](const auto &x) { return x[0] == c.entry; });
        EXPECT_EQ(last != e.rend() && (*last)[2] == 0x7F000009, c.written);
    }
    IsCIEITEnableFlag = 1;
    std::fill(std::begin(aru8LUTDestSlot), std::end(aru8LUTDestSlot), 0xFF);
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
    // The input table took every rewrite: no error line claims otherwise.
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_SetInputLUT Error"), 0);
}

// The slot the user must clear, in the numbers the user sees: counted from 1
// below 16, the back board's as it is.
TEST_F(EitLinkTest, SlotToClearIsShownOneUpBelowSixteen)
{
    QXSYS_Reset();
    QXSYS_SetTqvType(0);  // no slot map: the user's numbers are the card's
    struct Case {
        u8 slot, shown;
    };
    for (const Case c : {Case{0, 1}, Case{4, 5}, Case{15, 16}, Case{16, 16}}) {
        aru8LUTDestSlot[3] = c.slot;
        EXPECT_EQ(TSP_DestSlotNeedClearForEIT(), c.shown) << int{c.slot};
        EXPECT_EQ(TSP_isDestSlotForEIT_Unused(), 0) << int{c.slot};  // the back board's 16 holds it too
    }
    for (const u8 freeMark : {17, 255}) {
        aru8LUTDestSlot[3] = freeMark;
        EXPECT_EQ(TSP_isDestSlotForEIT_Unused(), 1) << int{freeMark};
    }
    aru8LUTDestSlot[3] = 0xFF;
    QXSYS_Reset();
}

// The program list to the EIT board, against a scripted peer.
class EitInfoTest : public iplinktest::IPLinkCard {
protected:
    void SetUp() override
    {
        IPLinkCard::SetUp();
        oldPort_ = IPComm_GetPeerPort();
    }
    void TearDown() override
    {
        IPComm_SetPeerPort(oldPort_);
        IPComm_SetEITTSLookup(nullptr);
        IPLinkCard::TearDown();
    }
    // TS 0: one program; TS 1: 299 (the longest list); TS 2: the third size.
    static void Model(u16 third)
    {
        TSParam_st *store = TSP_GetTSParamHandle();
        TSInfoInitNum_st counts{};
        counts.u32OutputTSNumber = 4;
        counts.u32OutputProgramNumber = 600;
        ASSERT_EQ(TSP_InitTSInfo(store, &counts), 0u);
        const u16 sizes[3] = {1, 299, third};
        u16 next = 0;
        for (u16 t = 0; t < 3; ++t) {
            OutputTS_st &ts = store->pOutputTS[t];
            ts.u8Valid = 1;
            ts.u16TSID = static_cast<u16>(0x100 + t);
            ts.u16OrgNetworkID = 0x2000;
            ts.u8SDTVersion = 31;
            ts.u16ProgramNum = sizes[t];
            ts.u16FirstProgIndex = next;
            for (u16 i = 0; i < sizes[t]; ++i) {
                OutputProg_st &p = store->pOutputProgram[next];
                p.u8Valid = 1;
                p.u16TSIndex = t;
                p.u16Index = next;
                p.u8SourceSlotID = 5;
                p.u16SourceChannelID = 3;
                p.u16ChannelID = t;
                p.u16ServiceID = static_cast<u16>(1000 + next);
                p.u16SrcServiceID = static_cast<u16>(2000 + next);
                p.u16ProgramID = 77;
                p.u8ServiceNameLen = 4;
                std::memcpy(p.arServiceName, "News", 4);
                p.u16NextIndex = i + 1 < sizes[t] ? static_cast<u16>(next + 1) : 0xFFFF;
                ++next;
            }
        }
        Resource_getSelfHandle()->u16OutputChannelNum = 4;
        IPComm_SetEITTSLookup([](u16 channel, u16 *index) -> u32 {
            *index = channel < 3 ? channel : 0xFFFF;
            return 0;
        });
    }
    u16 oldPort_ = 0;
};

TEST_F(EitInfoTest, EitListStopsBeforeATSThatWouldPassFiveHundred)
{
    // TS 2's 201 programs would pass 500.
    Model(201);

    // No EIT board: nothing is sent, 279 neither.
    IPComm_SendEITInfo();
    EXPECT_EQ(Count("ERROR", "COMM", "EIT board is not exist"), 1);
    EXPECT_EQ(Count("ERROR", "COMM", "out of range[500]"), 1);

    Resource_st *eit = Resource_GetHandle(7);
    eit->u8BoardType = RESOURCE_BOARD_TYPE_EIT;
    eit->u8EITEnable = 1;
    std::vector<Step> steps(60, Step{Act::Reply});
    ScriptedPeer peer(Loopback(18), steps);
    IPComm_SetPeerPort(peer.Port());
    IPComm_SendEITInfo();
    std::string payload;
    std::vector<u16> commands;
    for (const auto &r : peer.Frames()) {
        commands.push_back(r.frame.stHead.u16CMD);
        if (r.frame.stHead.u16CMD == 278) {
            payload.append(reinterpret_cast<const char *>(r.frame.au8Data), r.frame.stHead.u32Length);
        }
    }
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), 279);
    ASSERT_EQ(payload.size(), 4u + 300 * IPCOMM_EIT_ENTRY_LEN);
    const auto *b = reinterpret_cast<const u8 *>(payload.data());
    EXPECT_EQ(b[0] | (b[1] << 8), 300);
    const u8 *first = b + 4;
    EXPECT_EQ(first[0], 1);
    EXPECT_EQ(first[2], 5);
    EXPECT_EQ(first[6], 3);
    EXPECT_EQ(first[24] | (first[25] << 8), 1000);
    EXPECT_EQ(first[22] | (first[23] << 8), 2000);
    EXPECT_EQ(first[26] | (first[27] << 8), 0x100);
    EXPECT_EQ(first[30], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(first + 32), 4), "News");
    EXPECT_EQ(first[96], 0);  // (31 + 1) mod 32
    const u8 *last = b + 4 + 299 * IPCOMM_EIT_ENTRY_LEN;
    EXPECT_EQ(last[16] | (last[17] << 8), 299);
    EXPECT_EQ(last[14], 1);

    TSInfoInitNum_st none{};
    TSP_InitTSInfo(TSP_GetTSParamHandle(), &none);
}

TEST_F(EitInfoTest, AListOfExactlyFiveHundredGoesOutWhole)
{
    Model(200);
    Resource_st *eit = Resource_GetHandle(7);
    eit->u8BoardType = RESOURCE_BOARD_TYPE_EIT;
    eit->u8EITEnable = 1;
    std::vector<Step> steps(100, Step{Act::Reply});
    ScriptedPeer peer(Loopback(18), steps);
    IPComm_SetPeerPort(peer.Port());
    IPComm_SendEITInfo();
    std::string payload;
    for (const auto &r : peer.Frames())
        if (r.frame.stHead.u16CMD == 278)
            payload.append(reinterpret_cast<const char *>(r.frame.au8Data), r.frame.stHead.u32Length);
    ASSERT_EQ(payload.size(), 4u + 500 * 180);
    EXPECT_EQ(static_cast<u8>(payload[0]) | static_cast<u8>(payload[1]) << 8, 500);
    EXPECT_EQ(Count("ERROR", "COMM", "out of range"), 0);
    TSInfoInitNum_st none{};
    TSP_InitTSInfo(TSP_GetTSParamHandle(), &none);
}

}  // namespace

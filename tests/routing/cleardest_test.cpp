#include "routing/cleardest.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "board/status.h"
#include "chassis/iplink_frame.h"
#include "common/deadline.h"
#include "routing/mux.h"
#include "routing/outremove.h"
#include "sim/sim_fpga_test_api.h"

#include "live_input_fixture.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using namespace livetest;

// The clear payload: a 4-byte mask flag and eight mask words, 36 bytes.
std::vector<u8> MaskPayload(u32 flag, const std::vector<u16> &channels, size_t length = 36)
{
    std::vector<u8> p(36, 0);
    p[0] = static_cast<u8>(flag);
    for (u16 c : channels) p[4 + 4 * (c / 32) + (c % 32) / 8] |= static_cast<u8>(1u << (c % 8));
    p.resize(length);
    return p;
}

bool WroteInputTable(u64 mark)
{
    for (const auto &w : SimFpga_WritesSince(mark))
        if (w.reg == 834) return true;
    return false;
}

class ClearDestTest : public LiveInputTest {
protected:
    void SetUp() override
    {
        LiveInputTest::SetUp();
        g_DelDestChannelNum = 0;
        // Two ports of one channel each, as the resource record tells.
        Resource_st *self = Resource_GetHandle(OWN_SLOT);
        self->u8PortNum = 2;
        self->u16InputChannelNum = 2;
    }
    void TearDown() override
    {
        g_DelDestChannelNum = 0;
        IPServer_SetModelLockWait(IPSERVER_MODEL_LOCK_MS);
        LiveInputTest::TearDown();
    }
    // TS 0 on channel 0 routed to channels 0 and 3 of the remote slot; its
    // program 0 to channel 3 alone, its other PID 20 to channel 0 alone.
    void Routed()
    {
        Route(LTS(0, 0), REMOTE, {0, 3});
        Route(LProg(0, 0, 10), REMOTE, {3});
        LOthers(0, {{20, 0x30}});
        Route(Live().pInputPID[20], REMOTE, {0});
        aru8LUTDestSlot[1] = REMOTE;
    }
};

TEST_F(ClearDestTest, ClearOfASlotByMode)
{
    using Ch = std::vector<u16>;
    struct Case {
        const char *name;
        u8 mode;
        std::vector<u8> payload;
        Ch ts, prog, pid;
    };
    const Case cases[] = {
        {"266 drops the slot everywhere", 0, {}, {}, {}, {}},
        {"an unknown mode acts as 266", 9, MaskPayload(1, {3}), {}, {}, {}},
        {"276 without mask keeps channel 0", 1, {}, {0}, {}, {0}},
        {"276 with the flag clear keeps channel 0", 1, MaskPayload(0, {3}), {0}, {}, {0}},
        {"277 without mask drops channel 0", 2, {}, {3}, {3}, {}},
        {"276 with mask keeps the mask", 1, MaskPayload(1, {3}), {3}, {3}, {}},
        {"277 with mask keeps the mask", 2, MaskPayload(1, {3}), {3}, {3}, {}},
        {"a mask shorter than 36 bytes is no mask", 1, MaskPayload(1, {3}, 35), {0}, {}, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
        Routed();
        const u64 mark = SimFpga_JournalMark();
        EXPECT_EQ(TSP_ProcessClearDestSlot(REMOTE, c.mode, c.payload.empty() ? nullptr : c.payload.data(),
                                           static_cast<u32>(c.payload.size())),
                  0u);
        EXPECT_EQ(Channels(Live().pInputTS[0], REMOTE), c.ts);
        EXPECT_EQ(Channels(Live().pInputProgram[0], REMOTE), c.prog);
        EXPECT_EQ(Channels(Live().pInputPID[20], REMOTE), c.pid);
        const bool anything = !c.ts.empty() || !c.prog.empty() || !c.pid.empty();
        // A freed entry is marked 255, and the LUT index goes with the last route.
        if (c.ts.empty()) {
            EXPECT_EQ(Live().pInputTS[0].aru8DestSlot[0], 255);
        }
        EXPECT_EQ(aru8LUTDestSlot[1], anything ? REMOTE : 255);
        EXPECT_TRUE(WroteInputTable(mark));
    }
}

// A program's clear goes on to its PCR and ES records; a deleted channel
// leaves every program of the TS, the first one too.
TEST_F(ClearDestTest, ClearAndChannelDeletionReachEveryProgramAndItsPids)
{
    Clear();
    auto routedTwice = [this] {
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
        LTS(0, 0);
        for (auto [prog, base] : {std::pair<u16, u16>{0, 10}, std::pair<u16, u16>{1, 12}}) {
            Route(LProg(0, prog, base), REMOTE, {3, 5});
            Route(Live().pInputPID[base], REMOTE, {3, 5});
            Route(Live().pInputPID[base + 1], REMOTE, {3, 5});
        }
        aru8LUTDestSlot[1] = REMOTE;
    };
    ASSERT_NO_FATAL_FAILURE(routedTwice());
    EXPECT_EQ(TSP_ProcessClearDestSlot(REMOTE, 0, nullptr, 0), 0u);
    for (u16 prog : {0, 1}) EXPECT_TRUE(Channels(Live().pInputProgram[prog], REMOTE).empty()) << prog;
    for (u16 pid : {10, 11, 12, 13}) EXPECT_TRUE(Channels(Live().pInputPID[pid], REMOTE).empty()) << pid;

    ASSERT_NO_FATAL_FAILURE(routedTwice());
    EXPECT_EQ(TSP_ProcessDelDestChannel(REMOTE, 3), 0u);
    for (u16 prog : {0, 1})
        EXPECT_EQ(Channels(Live().pInputProgram[prog], REMOTE), (std::vector<u16>{5})) << prog;
    EXPECT_EQ(Count("ERROR", "TSP", ""), 0) << "an error line on a path that succeeds";
}

// A deleted channel goes from the TS's other PIDs too, not from its TS and
// program alone.
TEST_F(ClearDestTest, DeletingAChannelReachesTheOtherPidsOfTheTS)
{
    Clear();
    Routed();
    EXPECT_EQ(TSP_ProcessDelDestChannel(REMOTE, 0), 0u);
    EXPECT_TRUE(Channels(Live().pInputPID[20], REMOTE).empty());
    EXPECT_EQ(Channels(Live().pInputTS[0], REMOTE), (std::vector<u16>{3}));
    EXPECT_EQ(Channels(Live().pInputProgram[0], REMOTE), (std::vector<u16>{3}));
    EXPECT_EQ(Count("ERROR", "TSP", ""), 0) << "an error line on a path that succeeds";
}

TEST_F(ClearDestTest, SlotWithoutRoutesOnlyFreesItsLUTIndex)
{
    Route(LTS(0, 0), 4, {1});
    u64 mark = SimFpga_JournalMark();
    // Not in the LUT table: nothing is rewritten.
    EXPECT_EQ(TSP_ProcessClearDestSlot(REMOTE, 0, nullptr, 0), 0u);
    EXPECT_TRUE(SimFpga_WritesSince(mark).empty());
    EXPECT_EQ(Channels(Live().pInputTS[0], 4), (std::vector<u16>{1}));
    aru8LUTDestSlot[2] = REMOTE;
    mark = SimFpga_JournalMark();
    EXPECT_EQ(TSP_ProcessClearDestSlot(REMOTE, 0, nullptr, 0), 0u);
    EXPECT_EQ(aru8LUTDestSlot[2], 255);
    EXPECT_TRUE(WroteInputTable(mark));
    EXPECT_EQ(Channels(Live().pInputTS[0], 4), (std::vector<u16>{1}));
}

TEST_F(ClearDestTest, RefusedSlotAndALockHeldPastTheDeadlineChangeNothing)
{
    Routed();
    EXPECT_EQ(TSP_ProcessClearDestSlot(17, 0, nullptr, 0), 2050u);
    EXPECT_EQ(Count("ERROR", "TSP", "Input Error,u8DestSlot[17]"), 1);
    // Another thread holds the model lock longer than the dispatcher waits.
    std::mutex m;
    std::condition_variable cv;
    bool locked = false, done = false;
    std::thread holder([&] {
        TSP_MutexLock();
        std::unique_lock lk(m);
        locked = true;
        cv.notify_all();
        // Released by the test, or at the latest after a deadline of its
        // own: a dispatcher that never gives up fails the test, not ctest.
        cv.wait_for(lk, testcommon::Scaled(std::chrono::seconds(10)), [&] { return done; });
        TSP_MutexUnlock();
    });
    {
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return locked; });
    }
    IPServer_SetModelLockWait(20);
    EXPECT_EQ(TSP_ProcessClearDestSlot(REMOTE, 0, nullptr, 0), 0xC0000u);
    EXPECT_EQ(TSP_ProcessDelDestChannel(REMOTE, 3), 0xC0000u);
    {
        std::lock_guard lk(m);
        done = true;
    }
    cv.notify_all();
    holder.join();
    EXPECT_EQ(Channels(Live().pInputTS[0], REMOTE), (std::vector<u16>{0, 3}));
    // A caller holding the lock (the local paths) runs straight through.
    TSP_MutexLock();
    EXPECT_EQ(TSP_ProcessClearDestSlot(REMOTE, 0, nullptr, 0), 0u);
    TSP_MutexUnlock();
    EXPECT_TRUE(Channels(Live().pInputTS[0], REMOTE).empty());
}

TEST_F(ClearDestTest, DeletingTheLastChannelOfASlotRemovesTheSlotAndTellsItToMux)
{
    Clear();
    Route(LTS(0, 0), REMOTE, {3});
    aru8LUTDestSlot[0] = REMOTE;
    EXPECT_EQ(TSP_ProcessDelDestChannel(REMOTE, 3), 0u);
    EXPECT_TRUE(Channels(Live().pInputTS[0], REMOTE).empty());
    EXPECT_EQ(g_isDelDestChannel.load(), 0);
    const auto types = sendtest::Shape(sendtest::Messages(peer_.Frames()));
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front().first, 262);  // the TS deleted at the output card
    EXPECT_EQ(types.back().first, 271);   // then the mux command of the apply
    for (const auto &t : types) EXPECT_NE(t.first, 264);
    EXPECT_EQ(Count("ERROR", "TSP", ""), 0) << "an error line on a path that succeeds";
}

TEST_F(ClearDestTest, DeletingOneOfTwoChannelsKeepsTheOther)
{
    Clear();
    Route(LTS(0, 0), REMOTE, {3, 7});
    aru8LUTDestSlot[0] = REMOTE;
    EXPECT_EQ(TSP_ProcessDelDestChannel(REMOTE, 3), 0u);
    EXPECT_EQ(Channels(Live().pInputTS[0], REMOTE), (std::vector<u16>{7}));
    EXPECT_EQ(Count("ERROR", "TSP", ""), 0) << "an error line on a path that succeeds";
}

// The slot's entry leaves a full or nearly full set of destinations: the
// entries after it move down and the other slots keep their channels.
TEST_F(ClearDestTest, DeletingASlotsLastChannelAmongThreeOrFourSlotsKeepsTheOthers)
{
    for (u8 slots : {3, 4}) {
        for (u8 at = 0; at < slots; ++at) {
            SCOPED_TRACE(::testing::Message() << int{slots} << " slots, the sender's at " << int{at});
            const TSInfoInitNum_st defaults{};
            ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
            InputTS_st &t = LTS(0, 0);
            std::vector<u8> others;
            for (u8 k = 0, other = 7; k < slots; ++k) {
                if (k == at) {
                    Route(t, REMOTE, {3}, {}, k);
                } else {
                    OutputCard(other, 0x7F000000u + other);
                    Route(t, other, {1, other}, {}, k);
                    others.push_back(other++);
                }
            }
            aru8LUTDestSlot[0] = REMOTE;
            EXPECT_EQ(TSP_ProcessDelDestChannel(REMOTE, 3), 0u);
            const InputTS_st &after = Live().pInputTS[0];
            EXPECT_TRUE(Channels(after, REMOTE).empty());
            for (u8 o : others) EXPECT_EQ(Channels(after, o), (std::vector<u16>{1, o})) << int{o};
        }
    }
}

// The scan compare's deletion of a channel's input TS takes the TS and its
// routing away and rewrites the input look-up table; no TS is no error.
TEST_F(ClearDestTest, TheScanComparesDeletionOfAnInputTSRewritesTheInputTable)
{
    u64 mark = SimFpga_JournalMark();
    EXPECT_EQ(TSP_DelInputTSByChannelInCompare(1), 0u);
    EXPECT_EQ(Count("INFO", "TSP", "QX_ERR_TSP_NOT_EXIST"), 1);
    EXPECT_FALSE(WroteInputTable(mark));
    Route(LTS(0, 1), REMOTE, {3});
    aru8LUTDestSlot[0] = REMOTE;
    mark = SimFpga_JournalMark();
    EXPECT_EQ(TSP_DelInputTSByChannelInCompare(1), 0u);
    EXPECT_NE(Live().pInputTS[0].u8Valid, 1);
    u16 ts = 0;
    EXPECT_NE(TSP_GetInputTSIndex(1, TSP_GetTSParamHandle(), &ts), 0u);
    EXPECT_TRUE(WroteInputTable(mark));
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_DelInputTS Error"), 0);
}

TEST_F(ClearDestTest, ChannelAbove255IsRefusedAndNothingChanges)
{
    Route(LTS(0, 0), REMOTE, {3, 255});
    aru8LUTDestSlot[0] = REMOTE;
    EXPECT_EQ(TSP_ProcessDelDestChannel(REMOTE, 256 + 3), 2050u);
    EXPECT_EQ(Count("ERROR", "TSP", "u32Channel[259]"), 1);
    EXPECT_EQ(Channels(Live().pInputTS[0], REMOTE), (std::vector<u16>{3, 255}));
    EXPECT_TRUE(peer_.Frames().empty());
    // 255, the last channel of the masks, is deleted like any other.
    EXPECT_EQ(TSP_ProcessDelDestChannel(REMOTE, 255), 0u);
    EXPECT_EQ(Channels(Live().pInputTS[0], REMOTE), (std::vector<u16>{3}));
}

TEST_F(ClearDestTest, AnnouncingAClearedChannel)
{
    struct Case {
        const char *name;
        u8 source;      // the program's source slot
        bool plugged;
        u8 wantCount;   // g_DelDestChannelNum after the announcement
        bool wantSent;  // a 2068 reached the peer
    };
    const Case cases[] = {
        {"fed only by this card", OWN_SLOT, false, 0, false},
        {"fed by a plugged card", REMOTE, true, 1, true},
        {"fed by the back board, never in the plug mask", 16, false, 1, true},
        {"fed by a pulled card", REMOTE, false, 0, false},
    };
    Resource_GetHandle(16)->u32IPAddr = REMOTE_ADDR;  // the peer stands in for the back board
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
        LiveProgs(0, {0}, 6);
        Prog(0).u8SourceSlotID = c.source;
        Status_SetSubBoardPlugStatus(c.plugged ? static_cast<u16>(1u << REMOTE) : 0);
        peer_.Clear();
        testlog::Clear();
        EXPECT_EQ(TSP_SendDelDestChannelNumToInputBoard(6), 0u);
        EXPECT_EQ(g_DelDestChannelNum.load(), c.wantCount);
        const auto msgs = sendtest::Messages(peer_.Frames());
        ASSERT_EQ(msgs.size(), c.wantSent ? 1u : 0u);
        if (c.wantSent) {
            EXPECT_EQ(msgs[0].type, 2068);
            EXPECT_EQ(msgs[0].payload, (std::vector<u8>{6, 0, 0, 0}));
        }
        const bool pulled = c.source == REMOTE && !c.plugged;
        EXPECT_EQ(Count("INFO", "TSP", "is not exist, So clear this slot all configure"), pulled ? 1 : 0);
        if (pulled) {
            EXPECT_NE(TS(0).u8Valid, 1);  // the slot's content is gone from the output
        }
    }
    // The told slot's mux command lowers the count once; others change nothing.
    TSP_NoteMuxFromSlot(7);
    EXPECT_EQ(g_DelDestChannelNum.load(), 0);
    ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
    LiveProgs(0, {0}, 6);
    Prog(0).u8SourceSlotID = REMOTE;
    Status_SetSubBoardPlugStatus(static_cast<u16>(1u << REMOTE));
    EXPECT_EQ(TSP_SendDelDestChannelNumToInputBoard(6), 0u);
    EXPECT_EQ(g_DelDestChannelNum.load(), 1);
    TSP_NoteMuxFromSlot(7);
    EXPECT_EQ(g_DelDestChannelNum.load(), 1);
    TSP_NoteMuxFromSlot(REMOTE);
    EXPECT_EQ(g_DelDestChannelNum.load(), 0);
    TSP_NoteMuxFromSlot(REMOTE);
    EXPECT_EQ(g_DelDestChannelNum.load(), 0);
    // No output TS on the channel: the lookup's error.
    EXPECT_NE(TSP_SendDelDestChannelNumToInputBoard(9), 0u);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_GetOutputTSIndexByTS return error"), 1);
}

TEST_F(ClearDestTest, ChannelExistsOnlyForRoutesToSlotsOfTheLUTTable)
{
    EXPECT_EQ(TSP_IfThisChannelExistDestInfo(0), 0);  // no input TS
    LTS(0, 0);
    Route(LProg(0, 0, 10), REMOTE, {3});
    EXPECT_EQ(TSP_IfThisChannelExistDestInfo(0), 0);  // the slot holds no LUT index
    aru8LUTDestSlot[2] = REMOTE;
    EXPECT_EQ(TSP_IfThisChannelExistDestInfo(0), 1);
    EXPECT_EQ(TSP_IfThisChannelExistDestInfo(1), 0);
}

// Every source slot 0 to 16 of a valid output TS is asked to drop this card;
// the back board's slot 16 too, a slot above it never.
TEST_F(ClearDestTest, SourceSlotsUpToTheBackBoardAreAskedToDropThisCard)
{
    LiveTest::TS(0).u8Valid = 1;
    LiveTest::TS(0).u8BypassFlag = 1;
    LiveTest::TS(0).u8BypassSrcSlot = 16;
    LiveTest::TS(1).u8Valid = 1;
    LiveTest::TS(1).u8BypassFlag = 1;
    LiveTest::TS(1).u8BypassSrcSlot = 17;
    Resource_GetHandle(16)->u32IPAddr = REMOTE_ADDR;  // the peer stands in for the back board
    EXPECT_EQ(TSP_SendClearCmd(), 0u);
    EXPECT_EQ(Count("INFO", "TSP", "clear slot TS 16"), 1);
    EXPECT_EQ(Count("INFO", "TSP", "clear slot TS 17"), 0);
    const auto types = sendtest::Shape(sendtest::Messages(peer_.Frames()));
    EXPECT_EQ(types, (std::vector<std::pair<u16, u32>>{{266, 0}}));
}

// Where this card feeds its own outputs, the card types with outputs of their
// own (free-to-air 01, CI 01, ABS-S CI) drop those routes at once; on every
// other type nothing is done for the own slot, and no card is sent 266.
TEST_F(ClearDestTest, OwnSlotIsClearedLocallyOnlyOnCardsWithOutputsOfTheirOwn)
{
    struct Case {
        const char *what;
        u32 boardValue;
        const char *boardName;
        bool local;
    };
    const Case cases[] = {
        {"DVB-C", 0, "", false},
        {"DVB-S2 CI", 1, "", false},
        {"DVB-S2 CI 01", 1, "JN-DVBS2CI-01", true},
        {"DVB-S2 free-to-air", 2, "", false},
        {"DVB-S2 free-to-air 01", 2, "JN-DVBS2FTA-01", true},
        {"DVB-T/T2", 3, "", false},
        {"ABS-S CI", 6, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto package = Path_Resolve(RESOURCE_PACKAGE_FILE);
        std::filesystem::create_directories(std::filesystem::path(package).parent_path());
        std::ofstream(package) << "{\"BoardName\": \"" << c.boardName << "\"}";
        Card(c.boardValue);
        ASSERT_EQ(Tuner_IsDVBS2FTA01() + Tuner_IsDVBS2CI01() + Tuner_IsABSCI(), c.local ? 1 : 0);
        Status_SetSlotID(OWN_SLOT);
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
        ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
        Route(LTS(0, 0), OWN_SLOT, {1});
        aru8LUTDestSlot[0] = OWN_SLOT;
        LiveTest::TS(0).u8Valid = 1;
        LiveTest::TS(0).u8BypassFlag = 1;
        LiveTest::TS(0).u8BypassSrcSlot = OWN_SLOT;
        peer_.Clear();
        testlog::Clear();
        EXPECT_EQ(TSP_SendClearCmd(), 0u);
        EXPECT_EQ(Count("INFO", "TSP", "clear slot TS 2"), 1);
        EXPECT_EQ(Channels(Live().pInputTS[0], OWN_SLOT), c.local ? std::vector<u16>{} : std::vector<u16>{1});
        EXPECT_EQ(aru8LUTDestSlot[0], c.local ? 255 : OWN_SLOT);
        EXPECT_TRUE(sendtest::Messages(peer_.Frames()).empty());
    }
}

}  // namespace

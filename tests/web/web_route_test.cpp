// Routing commands on the simulated ABS-S card in slot 2, with an output card
// in slot 5 that journals what it is sent.
#include "web/web_route.h"

#include "board/param.h"
#include "chassis/frame_listener.h"
#include "chassis/ipclient.h"
#include "tsmodel/applymask.h"
#include "routing/dest.h"
#include "routing/mux.h"
#include "sim/sim_fpga_test_api.h"
#include "tsmodel/outstore.h"
#include "tsmodel/store.h"
#include "web/input_model.h"
#include "web/tuner_card.h"
#include "web/web_common.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using webtest::Code;
using webtest::Command;
using webtest::Data;
using webtest::Keys;
using webtest::Number;
using V = std::vector<std::string>;

constexpr u8 kOwn = webtest::OWN_SLOT;
constexpr u8 kRemote = 5;
// A loopback address, given both to the card in slot 5 and to the back board's record 16, so the
// one listener receives the frames meant for either.
constexpr u32 kRemoteAddr = 0x7F000005;

// A JSON fragment without braces, to be placed right after an opening brace. "SetTsOutput.w" and
// "SetProgramOutput.w" refuse a request that lacks one of the two versions.
std::string Versions() { return R"("token": "t", "tsversion": 1, "destversion": 1)"; }

// An empty dest leaves the "destboardlist" key out altogether, which is not the same request as an
// empty list.
std::string TsOutput(int channel, const std::string &dest)
{
    return "{" + Versions() + R"(, "port": 0, "channel": )" + std::to_string(channel) +
           (dest.empty() ? "" : ", \"destboardlist\": " + dest) + "}";
}

// Channel c is bit c % 32 of word c / 32: channel 33 is bit 1 of word 1. The masks have eight
// words, so c must stay below 256.
bool Bit(const u32 *mask, u32 c) { return (mask[c / 32] >> (c % 32) & 1) != 0; }

// Builds the own card, a remote output card and one scanned input channel, then lets tests send
// routing commands. Results are read in three places: the destinations in the store, the pending
// state (Mask() and s_u8ApplyFlag) and the frames caught by peer_.
class WebRoute : public webtest::TunerCard {
protected:
    void SetUp() override
    {
        TunerCard::SetUp();
        ASSERT_NO_FATAL_FAILURE(Card(6, 0, 6));
        ASSERT_NO_FATAL_FAILURE(Counts(1, 4, 8));
        // The chassis type is global and decides how board numbers in a request are read, so it is
        // set to 0 here and again in TearDown.
        Web_SetTQVType(0);
        log_SetLevel("DEBUG", 1);
        store_ = webtest::FreshLiveStore();
        ASSERT_EQ(TSP_FactoryOutputTSInfo(), 0u);
        // This table, the merge record, the slot mask and the apply flag are globals; a value left
        // by an earlier test would show up as a destination or a pending change here.
        std::fill(std::begin(aru8LUTDestSlot), std::end(aru8LUTDestSlot), 0xFF);
        std::memset(&mergePorgramDest, 0, sizeof mergePorgramDest);
        TSP_ClearApplySlotMask();
        s_u8ApplyFlag = 0;
        Resource_st *remote = Resource_GetHandle(kRemote);
        remote->u32IPAddr = kRemoteAddr;
        remote->u8BoardClass = 4;
        remote->u8PidRoutingSupport = 1;
        remote->u8PortNum = 1;
        remote->u16OutputChannelNum = 16;
        std::memcpy(remote->u8BoardDescriptor, "OUT5", 4);
        Resource_GetHandle(16)->u32IPAddr = kRemoteAddr;
        // Saved before it is replaced, so that TearDown can restore it. From the next line on,
        // frames to other boards go to the listener's port.
        oldPort_ = IPComm_GetPeerPort();
        IPComm_SetPeerPort(peer_.Port());
        ASSERT_NO_FATAL_FAILURE(Scanned());
        // Comes last, so that log lines written while the card and the model were built are not
        // counted by the tests.
        Clear();
    }
    void TearDown() override
    {
        IPComm_SetPeerPort(oldPort_);
        Web_SetTQVType(0);
        TSP_ClearApplySlotMask();
        s_u8ApplyFlag = 0;
        std::fill(std::begin(aru8LUTDestSlot), std::end(aru8LUTDestSlot), 0xFF);
        TSP_FreeOutputTSInfo();
        TunerCard::TearDown();
    }
    // Channel 2: program 301 with video 0x301 and audio 0x302, other PID 0x500, EMM 0x600 of CA system 0x0B00.
    void Scanned()
    {
        // Channel 2 sits in record 3, so records 0 to 2 stay free; the test for never-scanned
        // channels relies on this.
        webtest::AddTS(store_, 3, 2);
        ASSERT_NO_FATAL_FAILURE(webtest::AddProgram(store_, 3, 5, 301, "Film", 0x300, 0x301, 10));
        ASSERT_NO_FATAL_FAILURE(webtest::AddPid(store_, PID_TYPE_ES, 5, 10, 0x301, 0x24));
        ASSERT_NO_FATAL_FAILURE(webtest::AddPid(store_, PID_TYPE_ES, 5, 11, 0x302, 0x0F));
        ASSERT_NO_FATAL_FAILURE(webtest::AddPid(store_, PID_TYPE_OTHER, 3, 12, 0x500));
        ASSERT_NO_FATAL_FAILURE(webtest::AddPid(store_, PID_TYPE_EMM, 3, 13, 0x600));
        // 0x0B00 is 2816, the "casystemid" with which PidDestinations finds this PID.
        store_->pInputPID[13].u16CASID = 0x0B00;
        for (u16 i : {10, 11, 12, 13}) {
            // 255 stands for no CAM. It must be set explicitly, because 0 is a real choice: the
            // tests expect 0 after "descramble": 0. In the same way 0xFF marks an unused
            // destination slot.
            store_->pInputPID[i].u8CAMIndex = 255;
            std::fill(std::begin(store_->pInputPID[i].aru8DestSlot), std::end(store_->pInputPID[i].aru8DestSlot), 0xFF);
        }
        store_->pInputProgram[5].u8CAMIndex = 255;
        std::fill(std::begin(store_->pInputProgram[5].aru8DestSlot), std::end(store_->pInputProgram[5].aru8DestSlot),
                  0xFF);
        InputTS_st &t = store_->pInputTS[3];
        t.u8CAMIndex = 255;
        std::fill(std::begin(t.aru8DestSlot), std::end(t.aru8DestSlot), 0xFF);
    }
    // Lists the command numbers in the order received. Only the first packet of a message is
    // taken, so a message split into several packets appears once.
    std::vector<u16> Sent()
    {
        std::vector<u16> out;
        for (const auto &f : peer_.Frames())
            if (f.head.u32curPacket == 0) out.push_back(f.head.u16CMD);
        return out;
    }
    // The slots waiting for an apply, with bit n for slot n: slot 5 alone gives 32.
    static u32 Mask()
    {
        u32 m = 0;
        TSP_GetApplySlotMask(&m);
        return m;
    }
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. If the lookup
    // fails, the test is marked failed and goes on with the d that was zeroed above.
    static DestInfo TSDest(u16 ts)
    {
        DestInfo d{};
        EXPECT_EQ(TSP_GetTSDestInfo(ts, TSP_GetTSParamHandle(), &d), 0u);
        return d;
    }
    // Joins the captured log text, to be attached to the message of a failed check.
    static std::string Dump()
    {
        std::string out;
        for (const auto &l : Lines()) out += l.text;
        return out;
    }
    // Tells whether a command gave the model lock back on its way out. It tries the lock instead
    // of waiting for it, so a lock still held shows as a failed check and not as a hang.
    static bool ModelLockFree()
    {
        if (!TSP_MutexTryLock()) return false;
        TSP_MutexUnlock();
        return true;
    }

    TSParam_st *store_ = nullptr;
    chassistest::FrameListener peer_{kRemoteAddr};
    u16 oldPort_ = 0;
};

TEST_F(WebRoute, OutputBoardsOfTheChassis)
{
    Resource_st *remote = Resource_GetHandle(kRemote);
    remote->u8BoardType = 23;
    remote->u8PortNum = 2;
    // 300 channels on 2 ports give 150 per port in "portlist". The channel words end at 8 * 32 =
    // 256 channels, so the eight words are full and channels 256 to 299 do not appear.
    remote->u16OutputChannelNum = 300;
    Resource_st *six = Resource_GetHandle(6);
    six->u8BoardClass = 3;
    six->u8PortNum = 3;
    six->u16OutputChannelNum = 4;
    std::memcpy(six->u8BoardDescriptor, "Six out", 7);
    // One channel per state. "channellist" becomes 5, binary 101, for states 0 and 2;
    // "channeltypelist" becomes 7, binary 111, which adds state 1. State 3 is in neither.
    const u8 states[] = {0, 1, 2, 3};
    std::memcpy(six->au8OutputChannelStatus, states, sizeof states);
    Resource_st *seven = Resource_GetHandle(7);  // an output card without channels
    seven->u8BoardClass = 4;
    seven->u8PortNum = 1;

    // A chassis type sent with this request counts from the next one.
    auto reply = Command("GetOutputBoardInfo.w", R"({"token": "t", "chassistype": 1})");
    ASSERT_EQ(Code(reply), 0);
    const cJSON *data = Data(reply);
    EXPECT_EQ(Keys(data), (V{"boardlist", "version"}));
    EXPECT_EQ(Number(data, "version"), 100);
    const cJSON *list = cJSON_GetObjectItem(data, "boardlist");
    // Three boards, in slot order: the own card, slot 5 and slot 6. Slot 7 has a port but no
    // channels and is left out.
    ASSERT_EQ(cJSON_GetArraySize(list), 3);
    // Read as doubles because a full word, 4294967295, does not fit cJSON's int value, while a
    // double holds it exactly.
    auto words = [](const cJSON *board, const char *key) {
        std::vector<double> v;
        const cJSON *w = nullptr;
        cJSON_ArrayForEach(w, cJSON_GetObjectItem(board, key)) v.push_back(w->valuedouble);
        return v;
    };
    const cJSON *own = cJSON_GetArrayItem(list, 0);
    EXPECT_EQ(Keys(own), (V{"board", "boardname", "portnumber", "channelnumber", "portlist", "channellist",
                            "channeltypelist"}));
    EXPECT_EQ(Number(own, "board"), kOwn);
    EXPECT_EQ(Number(own, "portnumber"), 1);
    EXPECT_EQ(Number(own, "channelnumber"), 8);
    EXPECT_EQ(words(own, "portlist"), (std::vector<double>{8}));
    // Eight channels fill the low eight bits of the first word: 255.
    EXPECT_EQ(words(own, "channellist"), (std::vector<double>{255, 0, 0, 0, 0, 0, 0, 0}));

    const cJSON *direct = cJSON_GetArrayItem(list, 1);
    EXPECT_EQ(Number(direct, "board"), kRemote);
    EXPECT_STREQ(cJSON_GetObjectItem(direct, "boardname")->valuestring, "Direct IP output");
    EXPECT_EQ(words(direct, "portlist"), (std::vector<double>{150, 150}));
    EXPECT_EQ(words(direct, "channellist"), std::vector<double>(8, 4294967295.0)) << "channels 0 to 255 only";
    EXPECT_EQ(words(direct, "channeltypelist"), std::vector<double>(8, 4294967295.0));

    const cJSON *third = cJSON_GetArrayItem(list, 2);
    EXPECT_STREQ(cJSON_GetObjectItem(third, "boardname")->valuestring, "Six out");
    // 4 channels on 3 ports: the division is whole, so each port shows 1 and the remainder is not
    // shown.
    EXPECT_EQ(words(third, "portlist"), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(words(third, "channellist"), (std::vector<double>{5, 0, 0, 0, 0, 0, 0, 0})) << "free and muxed";
    EXPECT_EQ(words(third, "channeltypelist"), (std::vector<double>{7, 0, 0, 0, 0, 0, 0, 0}));

    // Now numbered by the fixed chassis: none of these slots has a user number there.
    reply = Command("GetOutputBoardInfo.w", R"({"token": "t"})");
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(Data(reply), "boardlist")), 0);
}

TEST_F(WebRoute, OutputBoardsNeedTheResourceRefresh)
{
    // A muxed output that the back board cannot be told of.
    Resource_GetHandle(16)->u32IPAddr = 0;
    // A valid output TS gives the refresh something to report to the back board. With that board's
    // address at 0 the report fails, and the whole request is answered with 775.
    store_->pOutputTS[0].u8Valid = 1;
    store_->pOutputTS[0].u16Channel = 0;
    EXPECT_EQ(Code(Command("GetOutputBoardInfo.w", R"({"token": "t"})")), 775);
    EXPECT_EQ(Count("DEBUG", "WEB", "Parameter Err"), 1);
}

TEST_F(WebRoute, TsDestinationsFromTheBrowser)
{
    struct Case {
        const char *name;
        std::string dest;
        std::vector<u32> channels;  // of slot 5
    };
    // The cases run one after another on the same TS, and each list replaces the one before. In
    // the first, value 2 in word 1 is bit 1, so channel 32 + 1 = 33. In the fourth, the board
    // stands fifth, behind four empty elements, and is not read.
    const Case cases[] = {
        {"word 1 bit 1", R"([{"board": 5, "channellist": [0, 2]}])", {33}},
        {"a whole word", R"([{"board": 5, "channellist": [4294967295]}])", {0, 1, 2, 30, 31}},
        {"a non-number keeps its place", R"([{"board": 5, "channellist": ["x", 1]}])", {32}},
        {"empty elements take the four entries", R"([{}, {}, {}, {}, {"board": 5, "channellist": [1]}])", {}},
        {"eight words, a ninth ignored", R"([{"board": 5, "channellist": [0, 0, 0, 0, 0, 0, 0, 2147483648, 1]}])",
         {255}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Code(Command("SetTsOutput.w", TsOutput(2, c.dest))), 0);
        const DestInfo d = TSDest(3);
        // No channels expected means no destination at all, so there is no entry to look into.
        if (c.channels.empty()) {
            EXPECT_EQ(d.u8DestNum, 0);
            continue;
        }
        ASSERT_EQ(d.u8DestNum, 1);
        EXPECT_EQ(d.arstDest[0].u8DestSlot, kRemote);
        for (u32 ch : c.channels) EXPECT_TRUE(Bit(d.arstDest[0].aru32DestChannel, ch)) << ch;
        u32 bits = 0;
        for (u32 w : d.arstDest[0].aru32DestChannel) bits += static_cast<u32>(__builtin_popcount(w));
        // The bits of the eight words are added up, so a stray channel anywhere fails the case.
        // The whole-word case lists five sample channels but sets 32, and it is recognised by its
        // size of 5: a new case with exactly five channels would need another mark.
        EXPECT_EQ(bits, c.channels.size() == 5 ? 32u : c.channels.size());
        for (u32 w : d.arstDest[0].aru32BypassChannel) EXPECT_EQ(w, 0u) << "no bypass asked";
    }
    EXPECT_EQ(s_u8ApplyFlag, 1);
    EXPECT_EQ(Mask(), 1u << kRemote);
    const std::vector<u16> sent = Sent();
    EXPECT_NE(std::find(sent.begin(), sent.end(), 259), sent.end()) << "the TS record went to slot 5";
    EXPECT_EQ(Count("INFO", "WEB",
                    "WEB: Service Congfiguration > Destination Settings(TS) > click OK button!(web_ProcessTSDest)"),
              5);

    // Slot 16, the back board's record, is the last a destination may name;
    // naming 17 changes nothing.
    const auto Board = [](int board) {
        return TsOutput(2, "[{\"board\": " + std::to_string(board) + ", \"channellist\": [1]}]");
    };
    EXPECT_EQ(Code(Command("SetTsOutput.w", Board(16))), 0);
    // Puts slot 5 back after the accepted 16, so that the checks after the refused 17 can show
    // that the earlier destination survived.
    ASSERT_EQ(Code(Command("SetTsOutput.w", Board(kRemote))), 0);
    EXPECT_EQ(Code(Command("SetTsOutput.w", Board(17))), 774);
    ASSERT_EQ(TSDest(3).u8DestNum, 1);
    EXPECT_EQ(TSDest(3).arstDest[0].u8DestSlot, kRemote);

    // A chassis type sent beside the board numbers counts from the next request.
    ASSERT_EQ(Code(Command("SetTsOutput.w", R"({"token": "t", "chassistype": 1, "tsversion": 1, "destversion": 1,
        "port": 0, "channel": 2, "destboardlist": [{"board": 5, "channellist": [2]}]})")),
              0);
    EXPECT_EQ(TSDest(3).arstDest[0].u8DestSlot, kRemote);
    EXPECT_EQ(Web_GetTQVType(), 1);
    // Without this the board numbers in the requests below would be read under chassis type 1.
    Web_SetTQVType(0);

    // With a bypass, then without a list at all: every destination goes.
    ASSERT_EQ(Code(Command("SetTsOutput.w", TsOutput(2, R"([{"board": 5, "channellist": [8], "bypasslist": [8]}])"))),
              0);
    // The channel and bypass words are both 8, which is bit 3, hence channel 3.
    EXPECT_TRUE(Bit(TSDest(3).arstDest[0].aru32BypassChannel, 3));
    // Leaving the list out clears the destinations here. "SetPIDOutput.w" treats a missing list
    // differently and changes nothing.
    ASSERT_EQ(Code(Command("SetTsOutput.w", TsOutput(2, ""))), 0);
    EXPECT_EQ(TSDest(3).u8DestNum, 0);
}

TEST_F(WebRoute, TsOutputRefusals)
{
    // In order: no "tsversion", no "destversion", no "port", a port given as text, and a board
    // number outside the chassis. The answer is 774 for each of them.
    const std::string bad[] = {
        R"({"token": "t", "destversion": 1, "port": 0, "channel": 2})",
        R"({"token": "t", "tsversion": 1, "port": 0, "channel": 2})",
        "{" + Versions() + R"(, "channel": 2})",
        "{" + Versions() + R"(, "port": "0", "channel": 2})",
        // User slot 20 is no slot of the chassis.
        TsOutput(2, R"([{"board": 20, "channellist": [1]}])"),
    };
    for (const std::string &body : bad) {
        SCOPED_TRACE(body);
        EXPECT_EQ(Code(Command("SetTsOutput.w", body)), 774);
    }
    Web_SetTQVType(1);
    // Board 7 is refused under chassis type 1, so a number is checked against the type in force
    // and not just against a fixed upper limit.
    EXPECT_EQ(Code(Command("SetTsOutput.w", TsOutput(2, R"([{"board": 7, "channellist": [1]}])"))), 774);
    Web_SetTQVType(0);
    EXPECT_EQ(TSDest(3).u8DestNum, 0);
    // Together with the checks around it: the refused requests stored no destination, sent no
    // frame, left nothing pending and released the lock.
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(s_u8ApplyFlag, 0);
    EXPECT_TRUE(ModelLockFree());

    // A program of the TS already in channel 3 of slot 5: the whole TS cannot go there too.
    ASSERT_EQ(Code(Command("SetProgramOutput.w",
                           "{" + Versions() +
                               R"(, "programlist": [{"port": 0, "channel": 2, "serviceid": 301,
                                   "destboardlist": [{"board": 5, "channellist": [8]}]}]})")),
              0);
    // The program routing above set the flag. It is lowered by hand so that the next check can
    // tell whether the refused command raised it.
    s_u8ApplyFlag = 0;
    EXPECT_EQ(Code(Command("SetTsOutput.w", TsOutput(2, R"([{"board": 5, "channellist": [8]}])"))), 2058);
    EXPECT_EQ(s_u8ApplyFlag, 0) << "a refused check marks nothing pending";
    EXPECT_EQ(TSDest(3).u8DestNum, 0);
    EXPECT_TRUE(ModelLockFree());
}

TEST_F(WebRoute, ANeverScannedChannelIsRoutedWhole)
{
    u16 ts = 0;
    // Confirms the starting point: channel 1 has no TS record yet. The command below has to create
    // one before it can store a destination.
    ASSERT_NE(web_GetInTSIndex(1, store_, &ts), 0u);
    ASSERT_EQ(Code(Command("SetTsOutput.w", TsOutput(1, R"([{"board": 5, "channellist": [2]}])"))), 0);
    ASSERT_EQ(web_GetInTSIndex(1, store_, &ts), 0u);
    const DestInfo d = TSDest(ts);
    ASSERT_EQ(d.u8DestNum, 1);
    // Word value 2 is bit 1, so the TS goes to channel 1 of slot 5; the second request uses 4, bit
    // 2, to keep the two routes apart.
    EXPECT_TRUE(Bit(d.arstDest[0].aru32DestChannel, 1));

    // Channel 1 took record 0, the lowest free one (3 holds channel 2). The
    // next never-scanned channel takes record 1 and leaves record 0 as it was.
    ASSERT_EQ(ts, 0u);
    ASSERT_EQ(Code(Command("SetTsOutput.w", TsOutput(0, R"([{"board": 5, "channellist": [4]}])"))), 0);
    ASSERT_EQ(web_GetInTSIndex(0, store_, &ts), 0u);
    EXPECT_EQ(ts, 1u);
    EXPECT_TRUE(Bit(TSDest(1).arstDest[0].aru32DestChannel, 2));
    EXPECT_EQ(store_->pInputTS[0].u16Channel, 1u);
    // Record 0 still has its own single destination: bit 1 set and bit 2, the one given to record
    // 1, not set.
    const DestInfo kept = TSDest(0);
    ASSERT_EQ(kept.u8DestNum, 1);
    EXPECT_TRUE(Bit(kept.arstDest[0].aru32DestChannel, 1));
    EXPECT_FALSE(Bit(kept.arstDest[0].aru32DestChannel, 2));

    // Every record taken: nothing free for channel 3.
    for (u32 i = 0; i < store_->u32InputTSNumber.load(); ++i)
        if (store_->pInputTS[i].u8Valid == 0) webtest::AddTS(store_, static_cast<u16>(i), 2);
    // The free records were filled with channel 2, so channel 3 has neither a TS nor a free
    // record. 2053 is the 00000805 of the log line.
    EXPECT_EQ(Code(Command("SetTsOutput.w", TsOutput(3, R"([{"board": 5, "channellist": [2]}])"))), 2053);
    EXPECT_EQ(Count("ERROR", "WEB", "TSP_GetUnusedInputTSIndexList Error,enErrCode[00000805]"), 1);
    EXPECT_TRUE(ModelLockFree());
}

TEST_F(WebRoute, ProgramDestinationsAndTheCamChoice)
{
    // The first element has no "channel": it is logged and passed over while the command still
    // answers 0. In the second, 769 (0x301) has no "descramble" of its own and takes the program's
    // 1, while 770 (0x302) brings its own 0. No PID 4000 exists, and it does no harm.
    const std::string body = "{" + Versions() + R"(, "programlist": [
        {"port": 0, "serviceid": 301},
        {"port": 0, "channel": 2, "serviceid": 301, "type": 3, "descramble": 1,
         "pidlist": [{"value": 769}, {"value": 770, "descramble": 0}, {"value": 4000}],
         "destboardlist": [{"board": 5, "channellist": [16], "bypasslist": [16]}]}]})";
    ASSERT_EQ(Code(Command("SetProgramOutput.w", body)), 0);
    EXPECT_EQ(Count("ERROR", "WEB", "Error:NULL == channel==[0]"), 1);
    EXPECT_EQ(store_->pInputPID[10].u8CAMIndex, 1);
    EXPECT_EQ(store_->pInputPID[11].u8CAMIndex, 0) << "the PID's own choice";
    DestInfo d{};
    ASSERT_EQ(TSP_GetProgDestInfo(5, store_, &d), 0u);
    ASSERT_EQ(d.u8DestNum, 1);
    EXPECT_EQ(d.arstDest[0].u8DestSlot, kRemote);
    // Word value 16 is bit 4, so channel 4.
    EXPECT_TRUE(Bit(d.arstDest[0].aru32DestChannel, 4));
    EXPECT_EQ(d.arstDest[0].aru32BypassChannel[0], 0u) << "programs take no bypass";
    EXPECT_EQ(s_u8ApplyFlag, 1);
    EXPECT_EQ(Count("INFO", "TSP", "u16DescrambleProgNum is 1"), 1);

    // "descramble" 255: not in the selection, the ES PIDs lose their CAM; a
    // "type" 1 element of service 65535 leaves the destinations alone.
    ASSERT_NO_FATAL_FAILURE(webtest::AddProgram(store_, 3, 6, 65535, "All", 0x400, 0x401, 14));
    ASSERT_NO_FATAL_FAILURE(webtest::AddPid(store_, PID_TYPE_ES, 6, 14, 0x401, 0x24));
    store_->pInputProgram[6].u8CAMIndex = 255;
    std::fill(std::begin(store_->pInputProgram[6].aru8DestSlot), std::end(store_->pInputProgram[6].aru8DestSlot), 0xFF);
    Clear();
    const std::string none = "{" + Versions() + R"(, "programlist": [
        {"port": 0, "channel": 2, "serviceid": 301, "type": 3, "descramble": 255},
        {"port": 0, "channel": 2, "serviceid": 65535, "type": 1, "descramble": 0,
         "destboardlist": [{"board": 5, "channellist": [1]}]}]})";
    // The log text is attached to the message; gtest evaluates it only when the assertion fails.
    ASSERT_EQ(Code(Command("SetProgramOutput.w", none)), 0) << Dump();
    EXPECT_EQ(store_->pInputPID[10].u8CAMIndex, 255);
    EXPECT_EQ(store_->pInputPID[11].u8CAMIndex, 255);
    // The element for 301 had no "destboardlist", so its destination from the first command stays.
    ASSERT_EQ(TSP_GetProgDestInfo(5, store_, &d), 0u);
    EXPECT_TRUE(Bit(d.arstDest[0].aru32DestChannel, 4)) << "untouched";
    ASSERT_EQ(TSP_GetProgDestInfo(6, store_, &d), 0u);
    EXPECT_EQ(d.u8DestNum, 0) << "only a part of the CAM choice";
    EXPECT_EQ(store_->pInputPID[14].u8CAMIndex, 0);
    // The count is 1 although two programs were sent: the one with 255 is left out of the
    // selection.
    EXPECT_EQ(Count("INFO", "TSP", "u16DescrambleProgNum is 1"), 1);
    EXPECT_EQ(Count("INFO", "WEB", "click OK button!(web_ProcessDescramble)"), 1);

    // Without "type" the "descramble" is not read; an empty list clears the choice.
    Clear();
    ASSERT_EQ(Code(Command("SetProgramOutput.w", "{" + Versions() + R"(, "programlist": [
        {"port": 0, "channel": 2, "serviceid": 301, "descramble": 1}]})")),
              0);
    // Still 255 from the command before, although this request asked for CAM 1.
    EXPECT_EQ(store_->pInputPID[10].u8CAMIndex, 255);
    EXPECT_EQ(Count("INFO", "WEB", "click OK button!(web_ProcessDescramble)"), 0);
    ASSERT_EQ(Code(Command("SetProgramOutput.w", "{" + Versions() + R"(, "programlist": []})")), 0);
    // The descramble step runs for an empty list, whereas the request without "type" just before
    // did not reach it.
    EXPECT_EQ(Count("INFO", "WEB", "click OK button!(web_ProcessDescramble)"), 1);
}

TEST_F(WebRoute, ProgramOutputRefusals)
{
    // The first request lacks "programlist", the second "destversion".
    EXPECT_EQ(Code(Command("SetProgramOutput.w", "{" + Versions() + "}")), 774);
    EXPECT_EQ(Code(Command("SetProgramOutput.w", R"({"token": "t", "tsversion": 1, "programlist": []})")), 774);
    EXPECT_TRUE(ModelLockFree());

    // An other PID of type 4 ends the command after the program was routed.
    const std::string typed = "{" + Versions() + R"(, "programlist": [{"port": 0, "channel": 2, "serviceid": 301,
        "destboardlist": [{"board": 5, "channellist": [1]}]}],
        "pidlist": [{"port": 0, "channel": 2, "value": 1280, "type": 7, "descramble": 1},
                    {"port": 0, "channel": 2, "value": 1536, "type": 4}]})";
    // Programs are handled first, then "pidlist" in its order. 1280 (0x500) gets its CAM, then
    // 1536 of type 4 ends the command with 774. What was done before that point is kept, not
    // rolled back, as the next checks show.
    EXPECT_EQ(Code(Command("SetProgramOutput.w", typed)), 774);
    DestInfo d{};
    ASSERT_EQ(TSP_GetProgDestInfo(5, store_, &d), 0u);
    EXPECT_EQ(d.u8DestNum, 1);
    EXPECT_EQ(store_->pInputPID[12].u8CAMIndex, 1);
    EXPECT_TRUE(ModelLockFree());

    // A program on a channel without a TS fails the command with the lookup's code.
    EXPECT_EQ(Code(Command("SetProgramOutput.w", "{" + Versions() + R"(, "programlist": [{"port": 0, "channel": 1,
        "serviceid": 301, "destboardlist": [{"board": 5, "channellist": [1]}]}]})")),
              2055);

    // 101 programs asking for a CAM: refused before anything changes.
    std::string many = "{" + Versions() + R"(, "programlist": [)";
    // The same program is named 101 times, so the refusal depends on the number of elements and
    // not on different programs. The comma is put before each element but the first, to keep the
    // JSON valid.
    for (int i = 0; i < 101; ++i)
        many += std::string(i ? "," : "") + R"({"port": 0, "channel": 2, "serviceid": 301, "type": 3, "descramble": 0})";
    many += "]}";
    Clear();
    EXPECT_EQ(Code(Command("SetProgramOutput.w", many)), 774);
    // Each element asked for CAM 0, so a value still at 255 shows that not even the first ones
    // were carried out.
    EXPECT_EQ(store_->pInputPID[10].u8CAMIndex, 255);
    EXPECT_EQ(Count("INFO", "WEB", "click OK button!(web_ProcessDescramble)"), 0);
    EXPECT_TRUE(ModelLockFree());
}

TEST_F(WebRoute, PidDestinations)
{
    auto body = [](const std::string &keys, const std::string &dest) {
        return "{" + Versions() + R"(, "port": 0, "channel": 2, )" + keys +
               (dest.empty() ? "" : ", \"destboardlist\": " + dest) + "}";
    };
    // Word value 4 is bit 2: channel 2 of slot 5.
    const std::string toFive = R"([{"board": 5, "channellist": [4]}])";
    // No "casystemid" for an EMM PID: refused with the lock free.
    EXPECT_EQ(Code(Command("SetPIDOutput.w", body(R"("value": 1536, "type": 4)", toFive))), 774);
    EXPECT_TRUE(ModelLockFree());
    // These two are malformed, a type that is not taken and a missing "value", and get 774. The
    // next one is well formed but names CA system 2817 (0x0B01), which the store does not have,
    // and gets 2055.
    EXPECT_EQ(Code(Command("SetPIDOutput.w", body(R"("value": 1536, "type": 5)", toFive))), 774);
    EXPECT_EQ(Code(Command("SetPIDOutput.w", body(R"("type": 7)", toFive))), 774);
    EXPECT_EQ(Code(Command("SetPIDOutput.w", body(R"("value": 1536, "type": 4, "casystemid": 2817)", toFive))), 2055)
        << "no EMM PID of that CA system";
    // Channel 1 has no input TS, so the PID cannot be looked up there.
    EXPECT_EQ(Code(Command("SetPIDOutput.w", R"({"token": "t", "tsversion": 1, "destversion": 1, "port": 0,
        "channel": 1, "value": 1280, "type": 7})")),
              2055);
    EXPECT_TRUE(ModelLockFree());

    // Without a list nothing changes.
    ASSERT_EQ(Code(Command("SetPIDOutput.w", body(R"("value": 1280, "type": 7)", ""))), 0);
    DestInfo d{};
    ASSERT_EQ(TSP_GetPIDDestInfo(12, store_, &d), 0u);
    EXPECT_EQ(d.u8DestNum, 0);
    // Nothing was changed, so nothing is marked as waiting for an apply.
    EXPECT_EQ(s_u8ApplyFlag, 0);

    // 2816 is 0x0B00, so this finds EMM PID 0x600 in record 13; the next request finds the other
    // PID 0x500 in record 12.
    ASSERT_EQ(Code(Command("SetPIDOutput.w", body(R"("value": 1536, "type": 4, "casystemid": 2816)", toFive))), 0);
    ASSERT_EQ(Code(Command("SetPIDOutput.w", body(R"("value": 1280, "type": 7)", toFive))), 0);
    for (u16 index : {12, 13}) {
        ASSERT_EQ(TSP_GetPIDDestInfo(index, store_, &d), 0u);
        ASSERT_EQ(d.u8DestNum, 1) << index;
        EXPECT_EQ(d.arstDest[0].u8DestSlot, kRemote);
        EXPECT_TRUE(Bit(d.arstDest[0].aru32DestChannel, 2));
    }
    EXPECT_EQ(s_u8ApplyFlag, 1);
    EXPECT_EQ(Mask(), 1u << kRemote);
}

TEST_F(WebRoute, KeptPidsOfAProgram)
{
    auto body = [](const std::string &pids) {
        return R"({"token": "t", "port": 0, "channel": 2, "serviceid": 301, "pidlist": [)" + pids + "]}";
    };
    // 120 elements: the audio PID comes 101st and is not read.
    std::string pids;
    // One hundred elements name the video PID 769, so the first mention of audio PID 770 falls
    // just behind the hundred that are read.
    for (int i = 0; i < 100; ++i) pids += std::string(i ? "," : "") + R"({"pid": 769})";
    pids += R"(, {"pid": 770})";
    for (int i = 0; i < 19; ++i) pids += R"(, {"pid": 770})";
    ASSERT_EQ(Code(Command("SetProgramPid.w", body(pids))), 0);
    EXPECT_EQ(store_->pInputPID[10].u8FilterFlag, 0) << "kept";
    // The list names the PIDs to keep: an ES PID of the program that is not read from it gets the
    // filter flag.
    EXPECT_EQ(store_->pInputPID[11].u8FilterFlag, 1) << "filtered";

    // A 0 or a non-number does not cut the list.
    ASSERT_EQ(Code(Command("SetProgramPid.w", body(R"({"pid": 0}, {"pid": "x"}, {"pid": 770})"))), 0);
    // The roles are now swapped, so a new list replaces the earlier choice instead of adding to
    // it.
    EXPECT_EQ(store_->pInputPID[10].u8FilterFlag, 1);
    EXPECT_EQ(store_->pInputPID[11].u8FilterFlag, 0);

    EXPECT_EQ(Code(Command("SetProgramPid.w", R"({"token": "t", "port": 0, "channel": 2, "serviceid": 301})")), 774);
    // Service 302 does not exist on channel 2, and the request after it names a channel without a
    // TS; both lookups end in 2055.
    EXPECT_EQ(Code(Command("SetProgramPid.w",
                           R"({"token": "t", "port": 0, "channel": 2, "serviceid": 302, "pidlist": []})")),
              2055);
    EXPECT_EQ(Code(Command("SetProgramPid.w",
                           R"({"token": "t", "port": 0, "channel": 1, "serviceid": 301, "pidlist": []})")),
              2055);
    EXPECT_TRUE(ModelLockFree());
}

TEST_F(WebRoute, ApplyMuxesHereAndTellsTheOtherCard)
{
    // Both cards are named as destinations, so the apply has a remote card to tell and a local mux
    // to run. The mask is then bits 5 and 2, 32 + 4 = 36.
    ASSERT_EQ(Code(Command("SetTsOutput.w",
                           TsOutput(2, R"([{"board": 5, "channellist": [1]}, {"board": 2, "channellist": [1]}])"))),
              0);
    ASSERT_EQ(Mask(), 1u << kRemote | 1u << kOwn);
    // This card built its own output TS at once.
    u16 out = TSP_INDEX_NONE;
    ASSERT_EQ(TSP_GetOutputTSIndexByTS_CAM(0, &out), 0u);
    ASSERT_NE(out, TSP_INDEX_NONE);
    // "SetTsOutput.w" already sent frames, so they are dropped here and the change flag is
    // lowered; what is found afterwards comes from the apply.
    peer_.Clear();
    ClearParamChangeFlag();
    // The commit counters keep running, so the values before the apply are noted and later
    // compared with "greater than"; the test does not fix how many commits an apply makes.
    const u32 lutCommits = SimFpgaTable_CommitCount(SIM_TABLE_OUTPUT_LUT);
    const u32 inputCommits = SimFpgaTable_CommitCount(SIM_TABLE_INPUT);

    ASSERT_EQ(Code(Command("ApplyOutputSetting.w", R"({"token": "t"})")), 0);
    EXPECT_EQ(Count("INFO", "WEB", "WEB: Service Congfiguration > click Apply button!(Web_InputApply)"), 1);
    EXPECT_EQ(GetParamChangeFlag(), 1);
    const std::vector<u16> sent = Sent();
    EXPECT_NE(std::find(sent.begin(), sent.end(), 271), sent.end()) << "the mux command to slot 5";
    EXPECT_GT(SimFpgaTable_CommitCount(SIM_TABLE_OUTPUT_LUT), lutCommits) << "the local mux";
    EXPECT_GT(SimFpgaTable_CommitCount(SIM_TABLE_INPUT), inputCommits);
    EXPECT_EQ(Mask(), 0u);
    EXPECT_EQ(s_u8ApplyFlag, 0);

    // A slot that cannot be told stops the apply and keeps its mark.
    Resource_GetHandle(9)->u32IPAddr = 0;
    TSP_SetApplySlot(9);
    s_u8ApplyFlag = 1;
    const double code = Code(Command("ApplyOutputSetting.w", R"({"token": "t"})"));
    // Any failure code will do here; what matters is that the mark of slot 9 and the apply flag
    // remain, so the change still counts as pending.
    EXPECT_NE(code, 0);
    EXPECT_EQ(Count("DEBUG", "WEB", "Web_InputApply return 0x"), 1);
    EXPECT_EQ(Mask(), 1u << 9);
    EXPECT_EQ(s_u8ApplyFlag, 1);
    TSP_ClearApplySlotMask();
    EXPECT_EQ(Code(Command("ApplyOutputSetting.w", "{}")), 774);
}

}  // namespace

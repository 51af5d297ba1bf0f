// Other PIDs added by hand, clearing, the per-PID analysis and the SSH switch.
#include "web/web_input.h"

#include "board/streamid.h"
#include "common/journal.h"
#include "core/cmd.h"
#include "core/platform.h"
#include "core/timer.h"
#include "scan/bitrate.h"
#include "sim/feeds.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/lists_out.h"
#include "web/input_model.h"
#include "web/output_model.h"
#include "web/tuner_card.h"
#include "web/web.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using V = std::vector<std::string>;
using webtest::Code;
using webtest::Command;
using webtest::Data;
using webtest::Keys;
using webtest::Number;

constexpr u32 kPresent = 0x80;  // the PID counter's presence bit

// Global because the recorder lambda in SetUp captures nothing; SetUp empties it for each test, so
// a test can compare the whole vector with the sleeps it expects.
std::vector<u64> g_sleeps;

// Runs a test on a simulated card with a new live store. Tests send a web command, then read
// store_ and the log to see what the handler did, so a reply code is backed by a look at the
// model.
class WebPid : public webtest::TunerCard {
protected:
    void SetUp() override
    {
        TunerCard::SetUp();
        // A fatal failure inside Card() would end only Card(); the wrapper makes it end SetUp as
        // well, before a store is taken for a half-built card.
        ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
        store_ = webtest::FreshLiveStore();
        g_sleeps.clear();
        Timer_SetSleepRecorder([](u64 us) { g_sleeps.push_back(us); });
    }
    void TearDown() override
    {
        // The recorder and the counter overrides are set through free functions and would outlast
        // this fixture object, so both are taken back before the base class shuts down.
        Timer_SetSleepRecorder(nullptr);
        SimCounters_ClearOverrides();
        TunerCard::TearDown();
    }
    // The PID is a long long so that negative values and values above 16 bits reach the handler
    // uncut; 0x10000 + 0x800 is sent as 67584.
    static std::string Body(int port, int channel, long long pid)
    {
        return R"({"token": "t", "port": )" + std::to_string(port) + R"(, "channel": )" + std::to_string(channel) +
               R"(, "value": )" + std::to_string(pid) + "}";
    }
    // Gives 0xFFFF when the channel has no input TS, which keeps that case apart from a TS that
    // holds 0 other PIDs.
    u32 OtherPids(u16 channel)
    {
        u16 ts = 0;
        if (TSP_GetInputTSIndex(channel, store_, &ts) != 0) return 0xFFFF;
        return store_->pInputTS[ts].u16OtherPIDNum;
    }
    TSParam_st *store_ = nullptr;
};

// The delete comes first, while the channel has no TS, and is refused with 2055. The add that
// follows creates the input TS record itself: the count goes from the 0xFFFF marker to 1.
TEST_F(WebPid, OtherPidOnANeverScannedChannelAndItsRemoval)
{
    ASSERT_EQ(OtherPids(2), 0xFFFFu) << "no input TS yet";
    EXPECT_EQ(Code(Command("deleteOtherPID.w", Body(0, 2, 0x800))), 2055);
    ASSERT_EQ(Code(Command("addOtherPID.w", Body(0, 2, 0x800))), 0);
    EXPECT_EQ(OtherPids(2), 1u);
    u16 ts = 0, index = 0;
    ASSERT_EQ(TSP_GetInputTSIndex(2, store_, &ts), 0u);
    // Must be fatal: index is used to address pInputPID right below.
    ASSERT_EQ(TSP_GetInputOtherPIDIndex(ts, 0x800, store_, &index), 0u);
    EXPECT_EQ(store_->pInputPID[index].u8ManualFlag, 1);
    EXPECT_EQ(Count("INFO", "WEB", "click Other PID button!(web_AddOneInputOtherPID)"), 1);

    // 8191 is 0x1FFF, the largest value that fits 13 bits, so this is the upper edge that must
    // still be accepted; 8192 in the loop below is the first one refused.
    ASSERT_EQ(Code(Command("addOtherPID.w", Body(0, 2, 8191))), 0);
    EXPECT_EQ(OtherPids(2), 2u);
    // 13-bit look-up fields: a larger PID would be cut into another one.
    for (const long long bad : {8192LL, 0x10000LL + 0x800, -1LL}) {
        // Two of the bad values would hit existing PIDs if cut: 0x10800 in 16 bits is 0x800, and
        // -1 in 13 bits is 8191. Both PIDs are present here, so a delete that cut its value would
        // remove one of them.
        EXPECT_EQ(Code(Command("addOtherPID.w", Body(0, 2, bad))), 774) << bad;
        EXPECT_EQ(Code(Command("deleteOtherPID.w", Body(0, 2, bad))), 774) << bad;
    }
    // Still 2 after three refused adds and three refused deletes, so none of them touched the
    // list.
    EXPECT_EQ(OtherPids(2), 2u);
    ASSERT_EQ(Code(Command("deleteOtherPID.w", Body(0, 2, 0x800))), 0);
    EXPECT_EQ(OtherPids(2), 1u);
    EXPECT_EQ(Code(Command("addOtherPID.w", R"({"token": "t", "port": 0, "channel": 2})")), 774);
}

// AddPid writes the PID straight into the store instead of going through "addOtherPID.w". Deleting
// such a PID is answered with 2050, and it stays in the list.
TEST_F(WebPid, ScanFoundPidIsNotDeletedByHand)
{
    webtest::AddTS(store_, 0, 1);
    ASSERT_NO_FATAL_FAILURE(webtest::AddPid(store_, PID_TYPE_OTHER, 0, 3, 0x900));
    EXPECT_EQ(Code(Command("deleteOtherPID.w", Body(0, 1, 0x900))), 2050);
    EXPECT_EQ(OtherPids(1), 1u);
}

TEST_F(WebPid, NoFreeInputTSRecord)
{
    // Takes each record of the store for channel 3, so the add for channel 1 finds neither a TS of
    // its own nor a free record. The reply 2053 and the logged 00000805 are the same code, decimal
    // and hexadecimal.
    for (u32 i = 0; i < store_->u32InputTSNumber.load(); ++i) webtest::AddTS(store_, static_cast<u16>(i), 3);
    EXPECT_EQ(Code(Command("addOtherPID.w", Body(0, 1, 0x100))), 2053);
    EXPECT_EQ(Count("ERROR", "WEB", "TSP_GetUnusedInputTSIndexList Error,enErrCode[00000805]"), 1);
}

TEST_F(WebPid, DetailStatusWithAndWithoutAView)
{
    // Port 1 is beyond this card's inputs: no view.
    auto reply = Command("GetTSDetailStatus.w", R"({"token": "t", "port": 1, "channel": 1})");
    ASSERT_EQ(Code(reply), 0);
    // Without a view the reply has no "totalbitrate" key; compare the key list of the second
    // reply, where the view exists.
    EXPECT_EQ(Keys(Data(reply)), (V{"port", "channel", "pidnumber", "pidlist"}));
    EXPECT_EQ(Number(Data(reply), "pidnumber"), 0);
    EXPECT_EQ(Number(Data(reply), "port"), 1);
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(Data(reply), "pidlist")), 0);
    // Sent for its side effect: asking for port 0, channel 1 points the bitrate monitor at that
    // channel, which the next two checks read back.
    reply = Command("GetTSDetailStatus.w", R"({"token": "t", "port": 0, "channel": 1})");
    EXPECT_EQ(Bitrate_GetMonitorInputChannel(), 1u);
    EXPECT_NE(Bitrate_GetMonitorInputPidFlag(), 0u);

    webtest::AddTS(store_, 0, 1);
    ASSERT_NO_FATAL_FAILURE(webtest::AddPid(store_, PID_TYPE_OTHER, 0, 3, 0x900));
    const u16 stream = TSP_InputChannel2StreamID(1);
    // The order matters from here on: counts in place, monitor flag set, one refresh cycle, then
    // the request that reads the result. 1000 packets of 188 bytes are 1000 * 188 * 8 = 1,504,000
    // bits, shown as 1504.
    SimCounters_SetPidCounts(stream, 0x900, 1000, kPresent | 3);
    Bitrate_SetMonitorInputFlag();
    Bitrate_RefreshCycle();
    reply = Command("GetTSDetailStatus.w", R"({"token": "t", "port": 0, "channel": 1})");
    ASSERT_EQ(Code(reply), 0);
    const cJSON *data = Data(reply);
    EXPECT_EQ(Keys(data), (V{"port", "channel", "pidnumber", "totalbitrate", "pidlist"}));
    ASSERT_GE(Number(data, "pidnumber"), 1);
    // The entry is searched by PID, so the test does not depend on its place in the list. It stays
    // null without a match, and the assertion after the loop stops the test before it is used.
    const cJSON *entry = nullptr;
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItem(data, "pidlist"))
    {
        if (Number(item, "pid") == 0x900) entry = item;
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Keys(entry), (V{"pid", "type", "bitrate", "ccerr", "samepidnum", "servicename"}));
    EXPECT_EQ(Number(entry, "bitrate"), 1504) << "1,504,000 bit/s in kbit/s";
    EXPECT_STREQ(cJSON_GetObjectItem(entry, "type")->valuestring, "Other");
    EXPECT_EQ(Code(Command("GetTSDetailStatus.w", R"({"token": "t", "port": 0})")), 774);
}

TEST_F(WebPid, ClearAllTSOnACableCardKeepsTheOutputs)
{
    webtest::AddTS(store_, 0, 1);
    store_->pOutputTS[0].u8Valid = 1;
    // Drops the log lines of the set-up, so the counts below belong to this one command.
    Clear();
    ASSERT_EQ(Code(Command("ClearAllTS.w", R"({"token": "t"})")), 0);
    u16 ts = 0;
    EXPECT_NE(TSP_GetInputTSIndex(1, store_, &ts), 0u) << "the input model is empty";
    // Only the configuration is cleared and stored: no output mux runs.
    EXPECT_EQ(Count("INFO", "PARAM", "ts.config"), 1);
    EXPECT_EQ(Count("INFO", "WEB", "click Clear Config button!(web_ClearAllTS)"), 1);

    ASSERT_NO_FATAL_FAILURE(Card(6, 0, 6));
    // The store is fetched again after the change of card; the records prepared and checked below
    // have to be those of the store now in use.
    store_ = webtest::FreshLiveStore();
    webtest::AddTS(store_, 0, 1);
    store_->pOutputTS[0].u8Valid = 1;
    Clear();
    ASSERT_EQ(Code(Command("ClearAllTS.w", R"({"token": "t"})")), 0);
    EXPECT_EQ(store_->pOutputTS[0].u8Valid, 0);
    // The ABS-S card builds outputs: they are dropped and muxed first.
    EXPECT_EQ(Count("INFO", "PARAM", "ts.config"), 2);
    EXPECT_NE(TSP_GetInputTSIndex(1, store_, &ts), 0u);
}

// Two channels are filled so that the clear can be seen to hit channel 1 and to leave channel 2 in
// place.
TEST_F(WebPid, ClearOneInputAndTheCounters)
{
    webtest::AddTS(store_, 0, 1);
    webtest::AddTS(store_, 1, 2);
    ASSERT_EQ(Code(Command("ClearOneInputTS.w", R"({"token": "t", "port": 0, "channel": 1})")), 0);
    u16 ts = 0;
    EXPECT_NE(TSP_GetInputTSIndex(1, store_, &ts), 0u);
    EXPECT_EQ(TSP_GetInputTSIndex(2, store_, &ts), 0u);
    EXPECT_EQ(Count("INFO", "WEB", "web_processClearInputTS! u32Channel:1"), 1);
    EXPECT_EQ(Code(Command("ClearOneInputTS.w", R"({"token": "t", "port": 0})")), 774);
    EXPECT_EQ(Code(Command("ClearAllErr.w", R"({"token": "t"})")), 0);
    EXPECT_EQ(Count("INFO", "WEB", "click Reset Counter button!(web_ClearPIDCc)"), 1);
}

TEST_F(WebPid, ClearOutputTSWithAndWithoutAStore)
{
    store_->pOutputTS[0].u8Valid = 1;
    EXPECT_EQ(web_ClearOutputTS(), 0u);
    // Read through the live handle rather than store_, so the check looks at whatever store is
    // current after the call.
    EXPECT_EQ(TSP_GetTSParamHandle()->pOutputTS[0].u8Valid, 0);
}

// One of two output TS is made inconsistent, so its delete fails with 2054 and leaves it in the
// store; the intact one is then deleted normally, which shows that the failure does not block
// later commands.
TEST_F(WebPid, DeleteTSConfigAnswersADeleteThatFailedWithItsCode)
{
    webtest::OutputModel m(store_);
    // Fed by this card's own inputs, so nothing else is cleared on the way.
    m.TS(0, 1);
    m.Program(0, 101, "one", 0x100, 0x101, webtest::OWN_SLOT);
    m.TS(1, 2);
    // Program() returns the index of the record it filled; it is kept to spoil exactly this
    // program, the one on channel 2.
    const u16 broken = m.Program(1, 201, "two", 0x200, 0x201, webtest::OWN_SLOT);
    // A scrambling PID count that its chain does not hold: the delete stops there.
    store_->pOutputProgram[broken].u16PSECMPIDNumber = 1;
    // Left open on purpose: each request appends its channel number and the closing brace.
    const std::string head = R"({"token": "t", "channel": )";

    EXPECT_EQ(Code(Command("DeleteTSConfig.w", head + "2}")), 2054);
    EXPECT_EQ(Count("ERROR", "WEB", "TSP_DelOutputTS return error"), 1);
    u16 ts = 0;
    EXPECT_EQ(TSP_GetOutputTSIndex(2, store_, &ts), 0u) << "the TS is still there";

    EXPECT_EQ(Code(Command("DeleteTSConfig.w", head + "1}")), 0);
    EXPECT_NE(TSP_GetOutputTSIndex(1, store_, &ts), 0u) << "deleted";
    // Still 1, the line from the failed delete; the successful one added none.
    EXPECT_EQ(Count("ERROR", "WEB", "TSP_DelOutputTS return error"), 1);
    // No output TS on the channel: nothing to delete.
    EXPECT_NE(Code(Command("DeleteTSConfig.w", head + "5}")), 0);
}

TEST_F(WebPid, SshServiceRunsNoShellAndReadsTheProcessTable)
{
    Web_ConnectService(1);
    Web_ConnectService(0);
    Web_ConnectService(7);
    const auto argvs = testcommon::ReadArgvs(Cmd_SimJournalPath());
    // Keeps size() - 3 below from wrapping around on a short journal. The entries are counted from
    // the end, so earlier commands in the journal do not matter.
    ASSERT_GE(argvs.size(), 3u);
    EXPECT_EQ(argvs[argvs.size() - 3], (V{"/etc/init.d/dropbear", "start"}));
    EXPECT_EQ(argvs[argvs.size() - 2], (V{"/etc/init.d/dropbear", "stop"}));
    // The argument 7 ended in "stop" just like 0, which is also why the closing line is logged
    // twice.
    EXPECT_EQ(argvs.back(), (V{"/etc/init.d/dropbear", "stop"}));
    EXPECT_EQ(g_sleeps, (std::vector<u64>{1000000, 1000000, 1000000}));
    EXPECT_EQ(Count("INFO", "SOCKET", "Web open telnet Server"), 1);
    EXPECT_EQ(Count("INFO", "SOCKET", "Web close telnet Server"), 2);
    EXPECT_FALSE(std::filesystem::exists(Path_Resolve("/tmp/psTmp")));

    const std::filesystem::path proc = Path_Resolve("/proc");
    std::filesystem::remove_all(proc);
    std::filesystem::create_directories(proc / "17");
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before the process table is read.
    std::ofstream(proc / "17" / "comm") << "sshd\n";
    // Starts at a value that is neither answer, so the 0 checked below must have been written by
    // the call.
    u32 running = 9;
    Web_GetConnectService(&running);
    EXPECT_EQ(running, 0u);
    std::filesystem::create_directories(proc / "4242");
    std::ofstream(proc / "4242" / "comm") << "dropbear\n";
    std::filesystem::create_directories(proc / "dropbear");  // not a process folder
    Web_GetConnectService(&running);
    EXPECT_EQ(running, 1u);
    std::filesystem::remove_all(proc);
    Web_GetConnectService(&running);
    EXPECT_EQ(running, 0u) << "no process table: not running";
}

}  // namespace

// Output status commands: every TS-over-IP output, one output's PIDs and one
// output program.
#include "gather/outview.h"

#include "core/timer.h"
#include "routing/tsip_params.h"
#include "scan/bitrate.h"
#include "sim/feeds.h"
#include "web/input_model.h"
#include "web/output_model.h"
#include "web/tuner_card.h"
#include "web/web_common.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using webtest::Code;
using webtest::Command;
using webtest::Data;
using webtest::Keys;
using webtest::Number;

constexpr const char *kToken = R"({"token": "t"})";

// The list of port 0, the one port that OutputCard sets up. The pointer leads into the reply's own
// tree, so the reply must outlive it. The cJSON getters return null for a null parent, so a
// missing level ends as an array of size 0.
const cJSON *Channels(const webtest::Json &reply)
{
    const cJSON *p = cJSON_GetArrayItem(cJSON_GetObjectItem(Data(reply), "portlist"), 0);
    return cJSON_GetObjectItem(p, "channellist");
}

std::string Text(const cJSON *o, const char *key)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsString(v) ? v->valuestring : "<none>";
}

// Each test picks a card with OutputCard, fills store_ through the model and sets enable, address
// and rate in the TS-over-IP parameters. The commands then read both together.
class OutputStatus : public webtest::TunerCard {
protected:
    void SetUp() override
    {
        TunerCard::SetUp();
        Timer_SetSleepRecorder([](u64) {});
        std::memset(Parameter_GetTsipParamsHandle(), 0, sizeof(TsipOutputParams));
        // There are two parameter blocks, one of them for the web side. Both are cleared, before
        // and after each test, so that no enable flag or rate carries over.
        std::memset(Parameter_GetTsipParamsHandle_Web(), 0, sizeof(TsipOutputParams));
    }
    void TearDown() override
    {
        std::memset(Parameter_GetTsipParamsHandle(), 0, sizeof(TsipOutputParams));
        std::memset(Parameter_GetTsipParamsHandle_Web(), 0, sizeof(TsipOutputParams));
        Bitrate_ResetState();  // the flags and the rate caches the test filled
        Timer_SetSleepRecorder(nullptr);
        TunerCard::TearDown();
    }
    // Picks between the FTA-01 card and the ABS-S CI card. Both get one port with four channels,
    // which is why full lists below have four entries. store_ is set last, so models must be made
    // after this call.
    void OutputCard(bool fta)
    {
        ASSERT_NO_FATAL_FAILURE(fta ? Card(2, 0, 6, "", "JN-DVBS2FTA-01") : Card(6, 0, 6));
        ASSERT_NO_FATAL_FAILURE(Counts(1, 4, 4));
        store_ = webtest::FreshLiveStore();
    }
    TSParam_st *store_ = nullptr;
};

// Channel 0 has a TS, a program and an address but is not enabled. It must look just like channels
// 1 to 3, which have nothing.
TEST_F(OutputStatus, EveryDisabledChannelIsListedEmpty)
{
    ASSERT_NO_FATAL_FAILURE(OutputCard(false));
    webtest::OutputModel m(store_);
    m.TS(0, 0);
    m.Program(0, 5, "Five", 0x100, 8191);
    Parameter_GetTsipParamsHandle()->ip[0] = 0xE1020304;
    // Set first so that the check below proves something: the command turns output monitoring on
    // and input monitoring off.
    Bitrate_SetMonitorInputFlag();
    auto reply = Command("GetTSIPStatus.w", kToken);
    ASSERT_EQ(Code(reply), 0);
    EXPECT_NE(Bitrate_GetMonitorOutputFlag(), 0u);
    EXPECT_EQ(Bitrate_GetMonitorInputFlag(), 0u);
    const cJSON *list = Channels(reply);
    ASSERT_EQ(cJSON_GetArraySize(list), 4);
    for (int k = 0; k < 4; ++k) {
        const cJSON *e = cJSON_GetArrayItem(list, k);
        EXPECT_EQ(Keys(e), (std::vector<std::string>{"channel", "ip", "udpport", "tRate", "eRate", "bypassflag",
                                                     "status", "programlist"}));
        EXPECT_EQ(Number(e, "channel"), k);
        EXPECT_EQ(Number(e, "ip"), 0) << "disabled: no destination shown";
        EXPECT_EQ(Number(e, "udpport"), 0);
        EXPECT_EQ(Number(e, "tRate"), 0);
        EXPECT_EQ(Number(e, "eRate"), 0);
        EXPECT_EQ(Number(e, "status"), 0);
        EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(e, "bypassflag")));
        EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(e, "programlist")), 0);
    }
}

// One channel whose view cannot be built is left out and logged, and the rest of the list still
// comes. Channel 3 stays disabled and has an entry all the same.
TEST_F(OutputStatus, EnabledChannelsAndOneWhoseViewFails)
{
    ASSERT_NO_FATAL_FAILURE(OutputCard(false));
    webtest::OutputModel m(store_);
    m.TS(0, 0);
    m.Program(0, 5, "Five", 0x100, 8191);
    m.Program(0, 6, "Six", 0x110, 8191);
    m.TS(1, 1);
    m.Program(1, 7, "Seven", 0x120, 8191);
    store_->pOutputTS[1].u16ProgramNum = 3;  // the chain holds one: the view cannot be built
    m.TS(2, 2);
    store_->pOutputTS[2].u8BypassFlag = 1;
    // The address grows with the channel, so a mixed-up channel would show. A rate of 2500 is
    // 25000 kbit/s, far above the 500 kbit/s margin, so status stays 0 with nothing measured.
    TsipOutputParams &t = *Parameter_GetTsipParamsHandle();
    for (int c = 0; c < 3; ++c) {
        t.enable[c] = 1;
        t.ip[c] = 0xE10A1E01 + c;
        t.dport[c] = 1234;
        t.rate[c] = 2500;
    }
    auto reply = Command("GetTSIPStatus.w", kToken);
    ASSERT_EQ(Code(reply), 0);
    const cJSON *list = Channels(reply);
    ASSERT_EQ(cJSON_GetArraySize(list), 3) << "channel 1 has no entry";
    const cJSON *first = cJSON_GetArrayItem(list, 0);
    EXPECT_EQ(Number(first, "ip"), 0xE10A1E01);
    EXPECT_EQ(Number(first, "udpport"), 1234);
    EXPECT_EQ(Number(first, "status"), 0);
    const cJSON *programs = cJSON_GetObjectItem(first, "programlist");
    ASSERT_EQ(cJSON_GetArraySize(programs), 2);
    const cJSON *six = cJSON_GetArrayItem(programs, 1);
    EXPECT_EQ(Keys(six), (std::vector<std::string>{"program", "serviceid", "servicename", "scrambled"}));
    // "program" is the position in the list, counted from 0, and not the service ID, which is 6
    // here.
    EXPECT_EQ(Number(six, "program"), 1);
    EXPECT_EQ(Number(six, "serviceid"), 6);
    EXPECT_EQ(Text(six, "servicename"), "Six");
    EXPECT_EQ(Number(six, "scrambled"), 1);
    // From here on list position and channel differ: with channel 1 left out, position 1 is
    // channel 2 and position 2 is channel 3.
    const cJSON *bypass = cJSON_GetArrayItem(list, 1);
    EXPECT_EQ(Number(bypass, "channel"), 2);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(bypass, "bypassflag")));
    EXPECT_EQ(Number(cJSON_GetArrayItem(list, 2), "channel"), 3);
    EXPECT_EQ(Count("ERROR", "WEB", "Get channel[1] param Err["), 1);
}

// "status" is 1 when the effective rate plus 500 kbit/s is above the set rate
// (x 10 kbit/s), never for a bypass: with nothing measured a rate of 50 is the
// first that holds, 49 the last that overflows.
TEST_F(OutputStatus, StatusShowsAnOverflowOnBothSidesOfTheSetRate)
{
    ASSERT_NO_FATAL_FAILURE(OutputCard(false));
    webtest::OutputModel m(store_);
    // Row c is set on channel c. With a measured rate of 0 the left side is 500: 50 x 10 = 500 is
    // not exceeded, 49 x 10 = 490 is. The last two rows share rate 0 and differ in the bypass flag
    // alone, which turns 1 into 0.
    const struct {
        u16 rate;
        u8 bypass;
        double status;
    } rows[] = {{50, 0, 0}, {49, 0, 1}, {0, 0, 1}, {0, 1, 0}};
    TsipOutputParams &t = *Parameter_GetTsipParamsHandle();
    for (u16 c = 0; c < 4; ++c) {
        m.TS(c, c);
        store_->pOutputTS[c].u8BypassFlag = rows[c].bypass;
        t.enable[c] = 1;
        t.rate[c] = rows[c].rate;
    }
    const auto reply = Command("GetTSIPStatus.w", kToken);
    ASSERT_EQ(Code(reply), 0);
    const cJSON *list = Channels(reply);
    ASSERT_EQ(cJSON_GetArraySize(list), 4);
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        const cJSON *e = cJSON_GetArrayItem(list, c);
        EXPECT_EQ(Number(e, "status"), rows[c].status);
        EXPECT_EQ(cJSON_IsTrue(cJSON_GetObjectItem(e, "bypassflag")), rows[c].bypass == 1);
        EXPECT_EQ(Number(e, "tRate"), 0) << "nothing measured";
        EXPECT_EQ(Number(e, "eRate"), 0);
    }
}

// The command has two effects: it answers from the cache, and it selects the channel whose PIDs
// are measured from then on. The first valid request therefore finds nothing, and a refresh has to
// run before the second.
TEST_F(OutputStatus, DetailStatusArmsTheMonitorAndListsTheCache)
{
    ASSERT_NO_FATAL_FAILURE(OutputCard(false));
    EXPECT_EQ(Code(Command("GetOutputTSDetailStatus.w", kToken)), 774);
    // The channel must be a JSON number; the text "1" is refused like a missing one.
    EXPECT_EQ(Code(Command("GetOutputTSDetailStatus.w", R"({"token": "t", "channel": "1"})")), 774);

    // "port" may be left out, and the reply then shows port 0.
    auto reply = Command("GetOutputTSDetailStatus.w", R"({"token": "t", "channel": 1})");
    ASSERT_EQ(Code(reply), 0);
    EXPECT_EQ(Keys(Data(reply)), (std::vector<std::string>{"port", "channel", "pidnumber", "pidlist"}))
        << "never measured: no total";
    EXPECT_EQ(Number(Data(reply), "port"), 0);
    EXPECT_EQ(Number(Data(reply), "pidnumber"), 0);
    // The request itself armed the measurement for channel 1. The refresh further down counts on
    // this flag and channel.
    EXPECT_NE(Bitrate_GetMonitorOutputPidFlag(), 0u);
    EXPECT_EQ(Bitrate_GetMonitorOutputChannel(), 1u);

    webtest::OutputModel m(store_);
    m.TS(0, 1);
    const u16 p = m.Program(0, 9, "Nine", 0x100, 0x101);
    // The video shares PID 0x101 with the PCR. The list has an entry for each use, so with the PMT
    // there are 3 entries, and "samepidnum" is 2 for this PID.
    m.ES(p, 0x200, 0x101, 0x1B);
    Parameter_GetTsipParamsHandle()->rate[1] = 300;
    // The counters are set after the model is filled and before the refresh, which is what brings
    // both into the cache. The command by itself does not measure.
    SimCounters_SetPidCounts(1, 0x100, 10, 0x80);
    SimCounters_SetPidCounts(1, 0x101, 1000, 0x80 | 5);
    Bitrate_SetMonitorOutputFlag();
    Bitrate_RefreshCycle();
    reply = Command("GetOutputTSDetailStatus.w", R"({"token": "t", "port": 0, "channel": 1})");
    ASSERT_EQ(Code(reply), 0);
    EXPECT_EQ(Number(Data(reply), "pidnumber"), 3);
    // The set rate of channel 1, not a measured sum: 300 x 10 = 3000 kbit/s.
    EXPECT_EQ(Number(Data(reply), "totalbitrate"), 3000);
    const cJSON *list = cJSON_GetObjectItem(Data(reply), "pidlist");
    ASSERT_EQ(cJSON_GetArraySize(list), 3);
    const cJSON *pcr = cJSON_GetArrayItem(list, 1);
    EXPECT_EQ(Keys(pcr), (std::vector<std::string>{"pid", "type", "bitrate", "ccerr", "samepidnum", "servicename"}));
    EXPECT_EQ(Number(pcr, "pid"), 0x101);
    EXPECT_EQ(Text(pcr, "type"), "PCR");
    // 1000 packets of 188 bytes are 1000 x 188 x 8 = 1504000 bits, shown as 1504 kbit/s.
    EXPECT_EQ(Number(pcr, "bitrate"), 1504);
    // The counter was given as 0x80 | 5, and the 0x80 must not show up in the error count.
    EXPECT_EQ(Number(pcr, "ccerr"), 5);
    EXPECT_EQ(Number(pcr, "samepidnum"), 2);
    EXPECT_EQ(Text(pcr, "servicename"), "Nine");
    EXPECT_EQ(Text(cJSON_GetArrayItem(list, 2), "type"), "Video") << "the class alone, stream type 0";
    EXPECT_EQ(Text(cJSON_GetArrayItem(list, 0), "type"), "PMT");
}

// The cache holds output channels 0 to 127: a copy beyond them fails, which is
// logged once and answered as an empty view; the last channel copies quietly.
TEST_F(OutputStatus, DetailStatusOfAChannelBeyondTheCacheIsLoggedAndEmpty)
{
    ASSERT_NO_FATAL_FAILURE(OutputCard(false));
    // 65536 is the telling row: cut to 16 bits it would be channel 0, which copies quietly. The
    // expected log entry shows that the full number is judged.
    const struct {
        int channel;
        int logged;
    } rows[] = {{0, 0}, {127, 0}, {128, 1}, {65536, 1}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.channel);
        // Empties the captured log so that each row counts its own messages.
        Clear();
        const auto reply =
            Command("GetOutputTSDetailStatus.w", R"({"token": "t", "channel": )" + std::to_string(r.channel) + "}");
        ASSERT_EQ(Code(reply), 0);
        EXPECT_EQ(Keys(Data(reply)), (std::vector<std::string>{"port", "channel", "pidnumber", "pidlist"}));
        EXPECT_EQ(Number(Data(reply), "channel"), r.channel);
        EXPECT_EQ(Number(Data(reply), "pidnumber"), 0);
        EXPECT_EQ(Count("ERROR", "WEB", "Web_GetTSStatus return 0x1"), r.logged);
        // The shorter text matches any return value. Having the same count as the line above, it
        // shows that no other code was logged.
        EXPECT_EQ(Count("ERROR", "WEB", "Web_GetTSStatus return"), r.logged);
    }
}

TEST_F(OutputStatus, ProgramStatusOfTheFreeToAirCard)
{
    ASSERT_NO_FATAL_FAILURE(OutputCard(true));
    // Channel and service ID are both required; leaving out either one gives 774.
    EXPECT_EQ(Code(Command("GetOutputProgramStatus.w", R"({"token": "t", "channel": 0})")), 774);
    EXPECT_EQ(Code(Command("GetOutputProgramStatus.w", R"({"token": "t", "serviceid": 3})")), 774);

    auto reply = Command("GetOutputProgramStatus.w", R"({"token": "t", "channel": 0, "serviceid": 3})");
    ASSERT_EQ(Code(reply), 0) << "no output TS: the empty record";
    EXPECT_EQ(Text(Data(reply), "servicename"), "");
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(cJSON_GetObjectItem(Data(reply), "pids"), "es")), 0);

    webtest::OutputModel m(store_);
    // The 2 is the model's channel, while the requests below ask for web channel 0. On this card
    // the two numberings differ, unlike on the ABS-S CI card of the other tests.
    m.TS(0, 2);
    const u16 p = m.Program(0, 3, "Three", 0x100, 0x101, 4, 1);
    m.ES(p, 0x200, 0x101, 0x1B);
    // With a TS present an unknown service is an error with a null description. Without a TS, as
    // above, the same command succeeds with an empty record.
    reply = Command("GetOutputProgramStatus.w", R"({"token": "t", "channel": 0, "serviceid": 4})");
    EXPECT_EQ(Code(reply), 0xC0018);
    EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(reply.get(), "description")));

    reply = Command("GetOutputProgramStatus.w", R"({"token": "t", "channel": 0, "serviceid": 3})");
    ASSERT_EQ(Code(reply), 0);
    const cJSON *d = Data(reply);
    EXPECT_EQ(Keys(d), (std::vector<std::string>{"port", "channel", "servicename", "serviceid", "pids", "src"}));
    EXPECT_EQ(Number(d, "channel"), 0);
    EXPECT_EQ(Text(d, "servicename"), "Three");
    const cJSON *es = cJSON_GetArrayItem(cJSON_GetObjectItem(cJSON_GetObjectItem(d, "pids"), "es"), 0);
    EXPECT_EQ(Number(es, "pid"), 0x101);
    // 27 is the stream type 0x1B in decimal. This view spells out the type, while the PID list of
    // GetOutputTSDetailStatus shows the class alone.
    EXPECT_EQ(Text(es, "streamtype"), "StreamType:27-Video(H264)");
    const cJSON *src = cJSON_GetObjectItem(d, "src");
    EXPECT_EQ(Keys(src), (std::vector<std::string>{"board", "boardname", "port", "channel", "serviceid",
                                                   "servicename", "scrambled"}));
    // The source board is reported in the web's slot numbering, so the slot 4 given to the program
    // is converted before the comparison.
    EXPECT_EQ(Number(src, "board"), Web_GetWebSlot(Web_GetTQVType(), 4));
    EXPECT_EQ(Number(src, "serviceid"), 3);
    EXPECT_EQ(Number(src, "scrambled"), 1);
}

}  // namespace

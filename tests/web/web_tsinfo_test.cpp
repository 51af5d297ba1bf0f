// Input TS views and channel search.
#include "web/web_input.h"

#include "scan/clearts.h"
#include "scan/scanreq.h"
#include "web/input_model.h"
#include "web/tuner_card.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using V = std::vector<std::string>;
using webtest::Code;
using webtest::Command;
using webtest::Data;
using webtest::Keys;
using webtest::Number;

// Runs the two input TS commands against a live store filled by hand and compares the JSON
// replies, first for the whole card and then for one channel. The fixture gives each test a card,
// a fresh store and cleared scan counters; a test adds the TS, program and PID records it needs,
// sends a command and reads the reply. The last test covers the other use of the channel command,
// where searchflag 0 stores scan settings and asks for a rescan instead of returning data.
constexpr const char *kToken = R"({"token": "t"})";

// Gives null when the key is missing or the index is past the end, since cJSON passes null through
// both lookups, so nested calls need no checks between them.
const cJSON *Item(const cJSON *o, const char *key, int i) { return cJSON_GetArrayItem(cJSON_GetObjectItem(o, key), i); }

class WebTSInfo : public webtest::TunerCard {
protected:
    void SetUp() override
    {
        TunerCard::SetUp();
        ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
        store_ = webtest::FreshLiveStore();
        // Scan counters and clear flags live outside the store, so a fresh store does not reset
        // them; SearchStoresTheSettingsAndRaisesTheRescan counts from zero.
        for (u8 c = 0; c < SCAN_CHANNELS; ++c) {
            ScanCount[c] = 0;
            TSP_SetClearTSFlag(c, 0);
        }
    }
    // Channel 2: one program with video and audio, a hand-added other PID and an EMM PID.
    void ScannedChannel()
    {
        // TS record 3 carries channel 2, so a lookup that mixed up record index and channel number
        // would show.
        webtest::AddTS(store_, 3, 2);
        ASSERT_NO_FATAL_FAILURE(webtest::AddProgram(store_, 3, 5, 301, "Film", 0x300, 0x301, 10));
        store_->pInputProgram[5].u8NewFlag = 1;
        // The program and its video PID get different CAM indexes, 255 and 1, so the test can tell
        // that a PID's descramble comes from its own record.
        store_->pInputProgram[5].u8CAMIndex = 255;
        ASSERT_NO_FATAL_FAILURE(webtest::AddPid(store_, PID_TYPE_ES, 5, 10, 0x301, 36));
        ASSERT_NO_FATAL_FAILURE(webtest::AddPid(store_, PID_TYPE_ES, 5, 11, 0x302, 15));
        store_->pInputPID[10].u8CAMIndex = 1;
        ASSERT_NO_FATAL_FAILURE(webtest::AddPid(store_, PID_TYPE_OTHER, 3, 12, 0x500));
        store_->pInputPID[12].u8ManualFlag = 1;
        ASSERT_NO_FATAL_FAILURE(webtest::AddPid(store_, PID_TYPE_EMM, 3, 13, 0x600));
        store_->pInputPID[13].u16CASID = 0x0B00;
    }
    TSParam_st *store_ = nullptr;
};

TEST_F(WebTSInfo, NothingScannedGivesEmptyChannelObjects)
{
    Web_SetScanTime(2000);
    auto reply = Command("GetSubboardTSInfo.w", kToken);
    ASSERT_EQ(Code(reply), 0);
    const cJSON *data = Data(reply);
    // Vectors compare in order, so this fixes the order of the keys in the reply as well as their
    // presence.
    EXPECT_EQ(Keys(data), (V{"searchlist", "portlist", "version", "scantime", "sitablescantime", "searchType",
                             "isconfigsaved"}));
    EXPECT_EQ(Number(data, "version"), 100);
    EXPECT_EQ(Number(data, "scantime"), 2000);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(data, "isconfigsaved")));
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(Item(data, "searchlist", 0), "channellist")), 4);
    const cJSON *channel = Item(Item(data, "portlist", 0), "channellist", 3);
    EXPECT_EQ(Keys(channel), (V{"channel", "destboardnumber", "destboardlist", "programnumber", "programlist",
                                "pidnumber", "pidlist"}));
    EXPECT_EQ(Number(channel, "channel"), 3);

    // The CAM card leaves channels without a TS out.
    ASSERT_NO_FATAL_FAILURE(Card(7, 0, 6));
    ASSERT_NO_FATAL_FAILURE(Counts(1, 1, 0));
    reply = Command("GetSubboardTSInfo.w", kToken);
    // One input and no TS: portlist drops the channel while searchlist still lists it.
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(Item(Data(reply), "portlist", 0), "channellist")), 0);
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(Item(Data(reply), "searchlist", 0), "channellist")), 1);
}

TEST_F(WebTSInfo, ScannedChannelInBothViews)
{
    ASSERT_NO_FATAL_FAILURE(ScannedChannel());
    auto reply = Command("GetSubboardTSInfo.w", kToken);
    ASSERT_EQ(Code(reply), 0);
    const cJSON *channel = Item(Item(Data(reply), "portlist", 0), "channellist", 2);
    EXPECT_EQ(Keys(channel), (V{"channel", "descramble", "destboardnumber", "destboardlist", "programnumber",
                                "programlist", "pidnumber", "pidlist"}));
    EXPECT_EQ(Number(channel, "programnumber"), 1);
    const cJSON *program = Item(channel, "programlist", 0);
    EXPECT_EQ(Keys(program), (V{"program", "newflag", "servicename", "serviceid", "pidnumber", "pidlist",
                                "descramble", "destboardnumber", "destboardlist"}));
    EXPECT_EQ(Number(program, "newflag"), 1);
    EXPECT_STREQ(cJSON_GetObjectItem(program, "servicename")->valuestring, "Film");
    EXPECT_EQ(Number(program, "pidnumber"), 2);
    const cJSON *video = Item(program, "pidlist", 0);
    EXPECT_EQ(Keys(video), (V{"pid", "type", "ismanualadd", "name", "value", "descramble", "destboardnumber",
                              "destboardlist"}));
    EXPECT_EQ(Number(video, "type"), 0);
    // The name follows from the stream type given to AddPid: 36 reads as H265 video and 15 as
    // MPEG2 AAC audio.
    EXPECT_STREQ(cJSON_GetObjectItem(video, "name")->valuestring, "Video(H265)");
    EXPECT_EQ(Number(video, "value"), 0x301);
    EXPECT_EQ(Number(video, "descramble"), 1);
    EXPECT_EQ(Number(Item(program, "pidlist", 1), "pid"), 1);
    EXPECT_STREQ(cJSON_GetObjectItem(Item(program, "pidlist", 1), "name")->valuestring, "Audio(MPEG2_AAC)");

    EXPECT_EQ(Number(channel, "pidnumber"), 2);
    const cJSON *other = Item(channel, "pidlist", 0);
    EXPECT_EQ(Number(other, "type"), 7);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(other, "ismanualadd")));
    EXPECT_STREQ(cJSON_GetObjectItem(other, "name")->valuestring, "Other PID");
    const cJSON *emm = Item(channel, "pidlist", 1);
    EXPECT_EQ(Keys(emm), (V{"pid", "casystemid", "type", "ismanualadd", "name", "value", "descramble",
                            "destboardnumber", "destboardlist"}));
    // The pid key is the position in the list, not the PID value or the record index: record 13
    // with value 0x600 shows as 1.
    EXPECT_EQ(Number(emm, "pid"), 1);
    EXPECT_EQ(Number(emm, "casystemid"), 0x0B00);
    EXPECT_EQ(Number(emm, "descramble"), 255);
    EXPECT_STREQ(cJSON_GetObjectItem(emm, "name")->valuestring, "Emm PID");

    reply = Command("GetChannelSearchInfo.w", R"({"token": "t", "port": 0, "channel": 2, "searchflag": 1})");
    ASSERT_EQ(Code(reply), 0);
    const cJSON *data = Data(reply);
    EXPECT_EQ(Keys(data), (V{"port", "channel", "destboardnumber", "destboardlist", "programnumber",
                             "programlist", "pidnumber", "pidlist", "version"}));
    // The single-channel view leaves descramble out of this EMM entry, which has it in the card
    // view above; cJSON gives null for an absent key.
    EXPECT_EQ(cJSON_GetObjectItem(Item(data, "pidlist", 1), "descramble"), nullptr);
    EXPECT_EQ(Number(Item(data, "programlist", 0), "serviceid"), 301);

    reply = Command("GetChannelSearchInfo.w", R"({"token": "t", "port": 0, "channel": 1, "searchflag": 1})");
    // A channel without a TS loses pidnumber and pidlist in this view, while the card view keeps
    // both for an empty channel.
    EXPECT_EQ(Keys(Data(reply)),
              (V{"port", "channel", "destboardnumber", "destboardlist", "programnumber", "programlist", "version"}));
}

// On the CAM card "bypass" is 1 only where that channel's CI output TS exists
// with its bypass flag set; CAM indexes run 0 to 2, so channel 3 has none.
TEST_F(WebTSInfo, CamCardShowsEachChannelsBypassFromItsCiOutput)
{
    ASSERT_NO_FATAL_FAILURE(Card(7, 0, 6));
    ASSERT_NO_FATAL_FAILURE(Counts(1, 4, 0));
    struct Output {
        u8 valid;  // a CI output TS whose channel is the CAM index
        u8 flag;   // its bypass flag
    };
    // Entry c of outputs and of bypass belongs to channel c. In the first round channel 1 reads 0
    // because its output is not valid, channel 2 reads 1 although its flag is 2, and channel 3
    // reads 0 in spite of a valid output with the flag set.
    struct Round {
        Output outputs[4];
        double bypass[4];
    } rounds[] = {
        {{{1, 1}, {0, 1}, {1, 2}, {1, 1}}, {1, 0, 1, 0}},
        {{{1, 0}, {1, 1}, {1, 0}, {1, 1}}, {0, 1, 0, 0}},
    };
    // This card lists a channel only when it has a TS, so each of the four needs one for the array
    // size check below to hold.
    for (u16 c = 0; c < 4; ++c) webtest::AddTS(store_, c, c);
    for (const Round &round : rounds) {
        for (u16 c = 0; c < 4; ++c) {
            OutputTS_st &t = store_->pOutputTS[10 + c];
            t.u8Valid = round.outputs[c].valid;
            t.u16Channel = c;
            t.u8BypassFlag = round.outputs[c].flag;
            // These heads mark the three lists as empty; a 0 would be an ordinary array index.
            t.u16FirstProgIndex = t.u16FirstOtherPIDIndex = t.u16FirstEMMPIDIndex = TSP_INDEX_NONE;
        }
        const auto all = Command("GetSubboardTSInfo.w", kToken);
        ASSERT_EQ(Code(all), 0);
        const cJSON *channels = cJSON_GetObjectItem(Item(Data(all), "portlist", 0), "channellist");
        ASSERT_EQ(cJSON_GetArraySize(channels), 4);
        for (u16 c = 0; c < 4; ++c) {
            SCOPED_TRACE(c);
            const cJSON *channel = cJSON_GetArrayItem(channels, c);
            EXPECT_EQ(Number(channel, "channel"), c);
            EXPECT_EQ(Number(channel, "bypass"), round.bypass[c]);
            const auto one = Command("GetChannelSearchInfo.w", R"({"token": "t", "port": 0, "channel": )" +
                                                                  std::to_string(c) + R"(, "searchflag": 1})");
            ASSERT_EQ(Code(one), 0);
            EXPECT_EQ(Keys(Data(one))[2], "bypass");
            EXPECT_EQ(Number(Data(one), "bypass"), round.bypass[c]);
        }
    }
}

TEST_F(WebTSInfo, SearchStoresTheSettingsAndRaisesTheRescan)
{
    // Values other than the defaults go in first, so the checks prove that a search without these
    // keys resets them to 1000, 5000 and 0 rather than leaving them.
    Web_SetScanTime(4000);
    Web_SetSiTableScanTime(9000);
    Web_SetSearchType(1);
    auto reply = Command("GetChannelSearchInfo.w", R"({"token": "t", "port": 0, "channel": 2, "searchflag": 0})");
    ASSERT_EQ(Code(reply), 0);
    EXPECT_EQ(cJSON_GetObjectItem(reply.get(), "data"), nullptr);
    EXPECT_EQ(Web_GetScanTime(), 1000u);
    EXPECT_EQ(Web_GetSiTableScanTime(), 5000u);
    EXPECT_EQ(Web_GetSearchType(), 0u);
    EXPECT_EQ(ScanCount[2].load(), 1u);
    EXPECT_EQ(TSP_IsClearTS(2), 1);
    EXPECT_EQ(Count("INFO", "WEB", "click Channel Scan button"), 1);

    reply = Command("GetChannelSearchInfo.w", R"({"token": "t", "port": 1, "channel": 1, "searchflag": 0,
                                                   "scantime": 7000, "sitablescantime": 8000, "searchType": 1})");
    ASSERT_EQ(Code(reply), 0);
    EXPECT_EQ(Web_GetScanTime(), 7000u);
    EXPECT_EQ(Web_GetSiTableScanTime(), 8000u);
    EXPECT_EQ(Web_GetSearchType(), 1u);
    // Port 1 channel 1 becomes card channel 5 at four inputs per port, 1 * 4 + 1. The settings are
    // still stored and the reply is still 0.
    EXPECT_EQ(TSP_IsClearTS(5), 0) << "channel 5 is beyond the card's inputs: no rescan";
    Web_SetSearchType(0);
    // searchflag has no default: without it the request is refused with 774.
    EXPECT_EQ(Code(Command("GetChannelSearchInfo.w", R"({"token": "t", "port": 0, "channel": 2})")), 774);
}

}  // namespace

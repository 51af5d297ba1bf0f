// Output service editing: the editing cycle, the edit commands, the modify
// operations with their conflict checks, restores and SI change marks.
#include "web/web_outedit.h"

#include "core/timer.h"
#include "routing/tsip_params.h"
#include "tsmodel/outstore.h"
#include "web/input_model.h"
#include "web/output_model.h"
#include "web/tuner_card.h"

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

// The smallest valid request body. Commands that need arguments get the same token with further
// members, which Edit puts together.
constexpr const char *kToken = R"({"token": "t"})";

std::string Text(const cJSON *o, const char *key)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsString(v) ? v->valuestring : "<none>";
}

// Each test starts with the editing cycle closed and calls Build itself. From then on live_ is the
// store the outputs run from and T() the working copy that the commands edit; most checks compare
// the two to show where a change has landed.
class OutputEditing : public webtest::TunerCard {
protected:
    void SetUp() override
    {
        TunerCard::SetUp();
        Timer_SetSleepRecorder([](u64) {});
        // The parameters are reached through a handle and are not owned by the fixture, so values
        // left by an earlier test would still be there.
        std::memset(Parameter_GetTsipParamsHandle(), 0, sizeof(TsipOutputParams));
        // A cycle left open would make the first command of the test work on an old working copy
        // instead of copying the new live store.
        Web_CloseEditCycle();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the cycle and the sleep recorder go first, while
        // the card of the base fixture still exists.
        Web_CloseEditCycle();
        Timer_SetSleepRecorder(nullptr);
        TunerCard::TearDown();
    }
    // An ABS-S CI card (web channel = model channel) with one output TS on
    // channel 0: A (1, PMT 0x100, PCR on video 0x101, audio 0x102) and
    // B (2, PMT 0x110, PCR 0x111 on video, audio 0x112), other PID 0x300.
    void Build(u32 boardValue = 6)
    {
        // An ASSERT inside Card ends just that helper. The wrapper makes Build stop too, and
        // callers wrap Build in the same way for the same reason.
        ASSERT_NO_FATAL_FAILURE(Card(boardValue, 0, 6));
        ASSERT_NO_FATAL_FAILURE(Counts(1, 4, 4));
        // Each Build takes a new live store, so pointers and indexes from an earlier Build in the
        // same test no longer count. live_ and the index members are therefore set again here.
        live_ = webtest::FreshLiveStore();
        // Runs before the model below is filled, so the working copy holds none of its records
        // yet. They get there when a cycle opens, which ApplyNeedsAnOpenCycle relies on.
        ASSERT_EQ(TSP_InitOutputTempTSInfo(), 0u);
        webtest::OutputModel m(live_);
        m.TS(0, 0, 0x10, 0x20);
        a_ = m.Program(0, 1, "Alpha", 0x100, 0x101, 3, 1);
        // Source and output PIDs differ on purpose: 0x501 comes back as "oldpid" of the first ES
        // in the output list, while 0x101 is the PID on the output. A mix-up of the two would show
        // at once.
        aVideo_ = m.ES(a_, 0x501, 0x101, 0x02);
        aAudio_ = m.ES(a_, 0x502, 0x102, 0x04);
        b_ = m.Program(0, 2, "Beta", 0x110, 0x111, 3, 1);
        // The source PIDs of B differ from its output PIDs 0x110 and 0x111, so the tests can tell
        // which of the two a view reports.
        live_->pOutputProgram[b_].u16SrcPMTPID = 0x610;
        live_->pOutputProgram[b_].u16SrcPCRPID = 0x611;
        m.ES(b_, 0x611, 0x111, 0x02);
        m.ES(b_, 0x612, 0x112, 0x04);
        other_ = m.Other(0, 0x300);
        live_->pOutputPID[other_].u16SrcPID = 0x700;
    }
    // Fetches the working copy anew on each use, so no test holds a pointer to it across a close,
    // a Build or a reopening.
    static TSParam_st &T() { return *TSP_GetTempTSParam(); }
    // The working copy's output records equal the live model's.
    bool TempEqualsLive() const
    {
        // memcmp covers whole records, change flags included, so a mark left behind by a refused
        // edit also makes this false. The bounds are the first 4 output TS and the first 8
        // programs and PIDs; a model that fills higher indexes needs larger ones.
        for (u32 i = 0; i < 4; ++i)
            if (std::memcmp(&T().pOutputTS[i], &live_->pOutputTS[i], sizeof(OutputTS_st)) != 0) return false;
        for (u32 i = 0; i < 8; ++i) {
            if (std::memcmp(&T().pOutputProgram[i], &live_->pOutputProgram[i], sizeof(OutputProg_st)) != 0)
                return false;
            if (std::memcmp(&T().pOutputPID[i], &live_->pOutputPID[i], sizeof(OutputPID_st)) != 0) return false;
        }
        return true;
    }
    // Takes the JSON members without the outer braces and returns the reply code alone.
    // Edit("SetTsParam.w", R"("tsid": 5)") sends {"token": "t", "tsid": 5}. The command opens the
    // cycle itself if none is open, so most tests do not open one first.
    static double Edit(const char *command, const std::string &keys)
    {
        return Code(Command(command, std::string(R"({"token": "t", )") + keys + "}"));
    }
    TSParam_st *live_ = nullptr;
    // These are indexes into pOutputProgram (a_, b_) and pOutputPID (the others), not service IDs
    // or PIDs. They hold for the live store and the working copy alike, because opening a cycle
    // copies record by record to the same index.
    u16 a_ = 0, b_ = 0, aVideo_ = 0, aAudio_ = 0, other_ = 0;
};

// Walks through the whole cycle: apply is refused while closed, a read opens the cycle and fills
// the working copy, and ClearAllParam closes it so that apply is refused again.
TEST_F(OutputEditing, ApplyNeedsAnOpenCycle)
{
    ASSERT_NO_FATAL_FAILURE(Build());
    EXPECT_FALSE(Web_IsEditCycleOpen());
    EXPECT_EQ(Code(Command("ApplyAllParam.w", kToken)), 774) << "the empty working copy would replace the outputs";
    // The refusal must come before anything is copied, so the TS and program A are still there
    // afterwards.
    EXPECT_EQ(live_->pOutputTS[0].u8Valid, 1);
    EXPECT_EQ(live_->pOutputProgram[a_].u16ServiceID, 1);

    auto reply = Command("GetSubboardIPOutputTSInfo.w", kToken);
    ASSERT_EQ(Code(reply), 0);
    EXPECT_TRUE(Web_IsEditCycleOpen());
    EXPECT_TRUE(TempEqualsLive());
    // Keys gives the member names in order, so these comparisons fail on a missing, an extra or a
    // moved key.
    EXPECT_EQ(Keys(Data(reply)), (std::vector<std::string>{"portlist", "isEmptyTsConfig"}));
    const cJSON *channels =
        cJSON_GetObjectItem(cJSON_GetArrayItem(cJSON_GetObjectItem(Data(reply), "portlist"), 0), "channellist");
    ASSERT_EQ(cJSON_GetArraySize(channels), 1) << "only the channel with an output TS";
    const cJSON *ts = cJSON_GetArrayItem(channels, 0);
    EXPECT_EQ(Keys(ts), (std::vector<std::string>{"channel", "bypassflag", "tsid", "originalnetworkid", "bypasssrc",
                                                  "programnumber", "programlist", "otherpidlist", "otherpidnumber"}));
    EXPECT_EQ(Number(ts, "tsid"), 0x10);
    EXPECT_EQ(Number(ts, "otherpidnumber"), 1);
    const cJSON *prog = cJSON_GetArrayItem(cJSON_GetObjectItem(ts, "programlist"), 0);
    EXPECT_EQ(Keys(prog), (std::vector<std::string>{"program", "serviceid", "servicename", "providername",
                                                    "majorchannel", "minorchannel", "servicetype", "src", "pids"}));
    EXPECT_EQ(Keys(cJSON_GetObjectItem(prog, "src")),
              (std::vector<std::string>{"board", "boardname", "port", "channel", "serviceid", "oldserviceid"}));
    const cJSON *pids = cJSON_GetObjectItem(prog, "pids");
    EXPECT_EQ(Keys(pids), (std::vector<std::string>{"pcr", "oldpcr", "pmt", "oldpmt", "es"}));
    const cJSON *es = cJSON_GetArrayItem(cJSON_GetObjectItem(pids, "es"), 0);
    EXPECT_EQ(Number(es, "oldpid"), 0x501) << "the source PID";
    // The text belongs to stream type 0x02, which Build gives to the video ES of A.
    EXPECT_EQ(Text(es, "streamtype"), "Video(MPEG2)");

    EXPECT_EQ(Code(Command("ClearAllParam.w", kToken)), 0);
    EXPECT_FALSE(Web_IsEditCycleOpen());
    EXPECT_EQ(Code(Command("ApplyAllParam.w", kToken)), 774);
}

// Nothing has been edited yet, so each value must equal its "old" partner. The partner is the
// value before the edit, except for an ES, where it is the source PID.
TEST_F(OutputEditing, TempViewRightAfterOpeningShowsTheLiveValues)
{
    ASSERT_NO_FATAL_FAILURE(Build());
    EXPECT_EQ(Code(Command("GetTempTSInfo.w", kToken)), 774) << "no channel";
    auto reply = Command("GetTempTSInfo.w", R"({"token": "t", "channel": 0})");
    ASSERT_EQ(Code(reply), 0);
    EXPECT_TRUE(Web_IsEditCycleOpen()) << "reading the working copy opens a cycle";
    EXPECT_EQ(Keys(Data(reply)),
              (std::vector<std::string>{"port", "channel", "bypassflag", "tsid", "originalnetworkid", "bypasssrc",
                                        "programnumber", "programlist", "otherpidlist", "otherpidnumber"}));
    const cJSON *list = cJSON_GetObjectItem(Data(reply), "programlist");
    ASSERT_EQ(cJSON_GetArraySize(list), 2);
    const cJSON *prog = nullptr;
    cJSON_ArrayForEach(prog, list)
    {
        EXPECT_EQ(Keys(prog), (std::vector<std::string>{"program", "serviceid", "oldserviceid", "servicename",
                                                        "providername", "servicetype", "majorchannel",
                                                        "minorchannel", "src", "pids"}));
        EXPECT_EQ(Number(prog, "serviceid"), Number(prog, "oldserviceid"));
        const cJSON *pids = cJSON_GetObjectItem(prog, "pids");
        EXPECT_EQ(Number(pids, "pcr"), Number(pids, "oldpcr"));
        // B has source PMT PID 0x610 and output PMT PID 0x110. Equality here therefore shows that
        // "oldpmt" in this view is the output value before editing, not the source PID.
        EXPECT_EQ(Number(pids, "pmt"), Number(pids, "oldpmt"));
    }
    // Entry 1 of the list is B and entry 1 of its ES list the audio, which Build created with
    // source PID 0x612 and output PID 0x112.
    const cJSON *audio =
        cJSON_GetArrayItem(cJSON_GetObjectItem(cJSON_GetObjectItem(cJSON_GetArrayItem(list, 1), "pids"), "es"), 1);
    EXPECT_EQ(Number(audio, "oldpid"), 0x612);
    EXPECT_EQ(Number(audio, "pid"), 0x112);
    EXPECT_EQ(Code(Command("GetTempTSInfo.w", R"({"token": "t", "channel": 3})")), 774) << "no output TS";
}

// Shows which SI tables each kind of edit marks as changed. A name or the original network ID
// touches the SDT, the TS ID both PAT and SDT, and a service ID also the PMT of its own program.
TEST_F(OutputEditing, TSEditMarksPerField)
{
    // pat and sdt are the expected flags of the output TS, pmtA that of program A. Entries of
    // "programlist" carry no ID: they go by position, so a list with one entry edits A and leaves
    // B alone. The values differ from those of Build, for example tsid 17 against 0x10 (16), so
    // each row is a real change.
    struct Case {
        const char *keys;
        u8 pat, sdt, pmtA;
    } cases[] = {
        {R"("programlist": [{"servicename": "Gamma"}])", 0, 1, 0},
        {R"("tsid": 17)", 1, 1, 0},
        {R"("originalnetworkid": 99)", 0, 1, 0},
        {R"("programlist": [{"serviceid": 9}])", 1, 1, 1},
        {R"("programlist": [{"providername": "Prov"}])", 0, 1, 0},
    };
    for (const Case &c : cases) {
        // Rows must not inherit marks. The TS ID row sets the PAT flag and the next row expects it
        // at 0, so live store and working copy are built anew before the cycle is opened.
        ASSERT_NO_FATAL_FAILURE(Build());
        ASSERT_EQ(Web_OpenEditCycle(), 0u);
        ASSERT_EQ(Edit("SetTsParam.w", std::string(R"("channel": 0, )") + c.keys), 0) << c.keys;
        EXPECT_EQ(T().pOutputTS[0].u8PATChangeFlag, c.pat) << c.keys;
        EXPECT_EQ(T().pOutputTS[0].u8SDTChangeFlag, c.sdt) << c.keys;
        EXPECT_EQ(T().pOutputProgram[a_].u8PMTChangeFlag, c.pmtA) << c.keys;
        EXPECT_EQ(T().pOutputProgram[b_].u8PMTChangeFlag, 0) << c.keys;
        EXPECT_EQ(live_->pOutputTS[0].u8SDTChangeFlag, 0) << "the live model is untouched";
    }
    // The working copy still holds the edit of the last row, so the stored provider name and its
    // length can be checked after the loop.
    EXPECT_EQ(T().pOutputProgram[a_].u8ProviderNameLen, 4);
    EXPECT_EQ(std::string(T().pOutputProgram[a_].arProviderName), "Prov");
}

// Covers refused requests, names that are too long and other PIDs. A clash found by SetTsParam
// costs the edits of the whole cycle, unlike one in SetProgramParam, which takes back its own
// request alone.
TEST_F(OutputEditing, TSEditConflictsAndNames)
{
    ASSERT_NO_FATAL_FAILURE(Build());
    EXPECT_EQ(Edit("SetTsParam.w", R"("tsid": 5)"), 774) << "no channel";
    EXPECT_EQ(Edit("SetTsParam.w", R"("channel": 2, "tsid": 5)"), 774) << "no output TS on channel 2";
    // Both entries ask for service ID 2. The tsid of 5 in the same request is valid by itself but
    // must not be stored either.
    ASSERT_EQ(Edit("SetTsParam.w", R"("channel": 0, "tsid": 5, "programlist": [{"serviceid": 2}, {"serviceid": 2}])"),
              2061);
    EXPECT_TRUE(TempEqualsLive()) << "nothing of the request changed";

    const std::string forty(40, 'x');
    // Forty characters are cut to the 32 that fit and the command still succeeds. The next checks
    // give the length explicitly, since a full name leaves no room to count on a terminator.
    ASSERT_EQ(Edit("SetTsParam.w", R"("channel": 0, "programlist": [{"servicename": ")" + forty + R"("}])"), 0);
    EXPECT_EQ(T().pOutputProgram[a_].u8ServiceNameLen, 32);
    EXPECT_EQ(std::string(T().pOutputProgram[a_].arServiceName, 32), std::string(32, 'x'));

    ASSERT_EQ(Edit("SetTsParam.w", R"("channel": 0, "otherpidlist": [{"oldpid": 4660, "newvalue": 4661}])"), 0)
        << "an unknown other PID changes nothing";
    EXPECT_EQ(T().pOutputPID[other_].u16PID, 0x300);
    // 768 is 0x300, so "oldpid" names the output PID in the working copy and not the source PID
    // 0x700. After this edit the same record has to be addressed as 801, as the next request does.
    ASSERT_EQ(Edit("SetTsParam.w", R"("channel": 0, "otherpidlist": [{"oldpid": 768, "newvalue": 801}])"), 0);
    EXPECT_EQ(T().pOutputPID[other_].u16PID, 801);

    // Onto the PMT PID of B: every pending edit of the cycle goes.
    EXPECT_EQ(Edit("SetTsParam.w", R"("channel": 0, "otherpidlist": [{"oldpid": 801, "newvalue": 272}])"), 2059);
    // 272 is 0x110, the PMT PID of B. The clash also drops the accepted edits before it: the other
    // PID is 0x300 again and the name of A is back to the five letters of "Alpha".
    EXPECT_TRUE(TempEqualsLive());
    EXPECT_EQ(T().pOutputProgram[a_].u8ServiceNameLen, 5);
}

// Each other PID of the TS is judged, the last as the first: onto a PMT PID
// of the TS it ends the cycle's edits, onto a free PID it is taken.
TEST_F(OutputEditing, EveryOtherPidOfTheTSIsJudgedForAConflict)
{
    ASSERT_NO_FATAL_FAILURE(Build());
    // Adds to the store that Build filled. No cycle is open yet, so the first edit below copies
    // the two new PIDs along with the rest.
    webtest::OutputModel m(live_);
    const u16 second = m.Other(0, 0x301);
    const u16 third = m.Other(0, 0x302);
    // The decimal PIDs 768, 769 and 770 are 0x300, 0x301 and 0x302, whose expected values are
    // first, second and third. 272 is the PMT PID of B, 257 the video PID 0x101 of A. In the last
    // row the move of 769 to 804 is fine by itself, yet second stays 0x301 because the entry after
    // it clashes.
    const struct {
        const char *edit;
        double code;
        u16 first, second, third;
    } rows[] = {
        {R"({"oldpid": 770, "newvalue": 272})", 2059, 0x300, 0x301, 0x302},
        {R"({"oldpid": 769, "newvalue": 272})", 2059, 0x300, 0x301, 0x302},
        {R"({"oldpid": 768, "newvalue": 272})", 2059, 0x300, 0x301, 0x302},
        {R"({"oldpid": 770, "newvalue": 803})", 0, 0x300, 0x301, 0x323},
        {R"({"oldpid": 769, "newvalue": 804}, {"oldpid": 770, "newvalue": 257})", 2059, 0x300, 0x301, 0x302},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.edit);
        // The accepted row leaves 770 moved to 803. Closing the cycle makes the next edit copy the
        // live store again, so that 770 can be found in the last row.
        Web_CloseEditCycle();
        EXPECT_EQ(Edit("SetTsParam.w", std::string(R"("channel": 0, "otherpidlist": [)") + r.edit + "]"), r.code);
        EXPECT_EQ(T().pOutputPID[other_].u16PID, r.first);
        EXPECT_EQ(T().pOutputPID[second].u16PID, r.second);
        EXPECT_EQ(T().pOutputPID[third].u16PID, r.third);
    }
}

// The request has to be judged by its result. Taken one by one, giving A the ID 2 would clash with
// B, which still holds it; after both changes the IDs are 2 and 1 and no two are equal.
TEST_F(OutputEditing, TwoProgramsMayExchangeTheirServiceIDs)
{
    ASSERT_NO_FATAL_FAILURE(Build());
    ASSERT_EQ(Edit("SetTsParam.w", R"("channel": 0, "programlist": [{"serviceid": 2}, {"serviceid": 1}])"), 0);
    EXPECT_EQ(T().pOutputProgram[a_].u16ServiceID, 2);
    EXPECT_EQ(T().pOutputProgram[b_].u16ServiceID, 1);
}

TEST_F(OutputEditing, ProgramEditPidsRestoresAndMarks)
{
    ASSERT_NO_FATAL_FAILURE(Build());
    // Three different answers: 774 when the service to edit is not named, 0xC0018 when the TS has
    // no such service, and 2050 when the channel has no TS at all.
    EXPECT_EQ(Edit("SetProgramParam.w", R"("channel": 0)"), 774);
    EXPECT_EQ(Edit("SetProgramParam.w", R"("channel": 0, "oldserviceid": 7)"), 0xC0018);
    EXPECT_EQ(Edit("SetProgramParam.w", R"("channel": 3, "oldserviceid": 1)"), 2050) << "no output TS: empty record";
    EXPECT_EQ(Edit("SetProgramParam.w", R"("channel": 0, "oldserviceid": 1, "serviceid": 2)"), 2061);

    // An earlier edit of the cycle that the clash below must leave alone.
    ASSERT_EQ(Edit("SetProgramParam.w", R"("channel": 0, "oldserviceid": 2, "servicename": "Bee")"), 0);
    EXPECT_EQ(T().pOutputTS[0].u8SDTChangeFlag, 1);
    EXPECT_EQ(T().pOutputProgram[b_].u8PMTChangeFlag, 0) << "a name marks the SDT alone";

    // Only the audio ES given; then onto B's PMT PID.
    ASSERT_EQ(Edit("SetProgramParam.w", R"("channel": 0, "oldserviceid": 1, "pids": {"es": [{"pid": 257}, {"pid": 515}]})"),
              0);
    // ES entries go by position, video first and audio second. 257 is the 0x101 that the video has
    // already, so the audio alone moves, from 0x102 to 515.
    EXPECT_EQ(T().pOutputPID[aAudio_].u16PID, 515);
    EXPECT_EQ(T().pOutputPID[aVideo_].u16PID, 0x101);
    EXPECT_EQ(T().pOutputProgram[a_].u8PMTChangeFlag, 1);
    EXPECT_EQ(T().pOutputTS[0].u8PATChangeFlag, 0) << "an ES PID marks the PMT alone";
    // PMT PID 336 and video PID 258 are both free, the latter since the audio left 0x102. Audio
    // PID 272 is the PMT PID of B, and this one clash must undo the other two changes as well.
    EXPECT_EQ(Edit("SetProgramParam.w",
                   R"("channel": 0, "oldserviceid": 1, "pids": {"pmt": 336, "es": [{"pid": 258}, {"pid": 272}]})"),
              2059);
    EXPECT_EQ(T().pOutputProgram[a_].u16PMTPID, 0x100) << "back to before the request";
    EXPECT_EQ(T().pOutputPID[aVideo_].u16PID, 0x101);
    // 515 comes from the earlier accepted request, not from the live store, which still has 0x102.
    // The restore goes back to the state before this request.
    EXPECT_EQ(T().pOutputPID[aAudio_].u16PID, 515);
    EXPECT_EQ(std::string(T().pOutputProgram[b_].arServiceName), "Bee") << "earlier edits stay";

    // 8191 (0x1FFF) is the null packet PID. It cannot carry a PMT, but as a PCR PID it has a
    // meaning of its own.
    EXPECT_EQ(Edit("SetProgramParam.w", R"("channel": 0, "oldserviceid": 1, "pids": {"pmt": 8191})"), 0xC0000);
    ASSERT_EQ(Edit("SetProgramParam.w", R"("channel": 0, "oldserviceid": 1, "pids": {"pcr": 8191})"), 0)
        << "a program without PCR";
    EXPECT_EQ(T().pOutputProgram[a_].u16PCRPID, 8191);
    ASSERT_EQ(Edit("SetProgramParam.w", R"("channel": 0, "oldserviceid": 1, "pids": {"pmt": 352}, "servicetype": 2)"),
              0);
    EXPECT_EQ(T().pOutputProgram[a_].u16PMTPID, 352);
    // The PAT lists the PMT PID of each program, so moving it marks the PAT, which the ES edit
    // above did not.
    EXPECT_EQ(T().pOutputTS[0].u8PATChangeFlag, 1);
    EXPECT_EQ(T().pOutputProgram[a_].u8ServiceType, 2);
    EXPECT_EQ(live_->pOutputProgram[a_].u16PMTPID, 0x100);
}

TEST_F(OutputEditing, FilteredESIsNotMovedByItsEmptyEntry)
{
    ASSERT_NO_FATAL_FAILURE(Build());
    // Set on the live record before any cycle is open, so the working copy takes the flag over.
    // The request names no PIDs at all; the filtered audio must keep 0x102 and the PMT must stay
    // unmarked.
    live_->pOutputPID[aAudio_].u8FilterFlag = 1;
    ASSERT_EQ(Edit("SetProgramParam.w", R"("channel": 0, "oldserviceid": 1, "servicename": "A2")"), 0);
    EXPECT_EQ(T().pOutputPID[aAudio_].u16PID, 0x102);
    EXPECT_EQ(T().pOutputProgram[a_].u8PMTChangeFlag, 0);
}

TEST_F(OutputEditing, ChannelNumbersOnlyOnATSCCards)
{
    ASSERT_NO_FATAL_FAILURE(Build(4));
    // B gets channel 5.1 so that the second request below has something to clash with. It is
    // written to the live store before the first edit copies it.
    live_->pOutputProgram[b_].u16MajorChannel = 5;
    live_->pOutputProgram[b_].u16MinorChannel = 1;
    // A number out of range and a major and minor pair already in use give the same code. 6.2 is
    // free and is taken.
    EXPECT_EQ(Edit("SetProgramParam.w", R"("channel": 0, "oldserviceid": 1, "majorchannel": 1024)"), 2066);
    EXPECT_EQ(Edit("SetProgramParam.w", R"("channel": 0, "oldserviceid": 1, "majorchannel": 5, "minorchannel": 1)"),
              2066);
    ASSERT_EQ(Edit("SetProgramParam.w", R"("channel": 0, "oldserviceid": 1, "majorchannel": 6, "minorchannel": 2)"), 0);
    EXPECT_EQ(T().pOutputProgram[a_].u16MajorChannel, 6);
    EXPECT_EQ(T().pOutputTS[0].u8PATChangeFlag, 1);

    ASSERT_NO_FATAL_FAILURE(Build(6));
    // The cycle of the ATSC part is still open here. Without closing it the next edit would not
    // start from the store of the new card.
    Web_CloseEditCycle();
    ASSERT_EQ(Edit("SetProgramParam.w", R"("channel": 0, "oldserviceid": 1, "majorchannel": 1024)"), 0);
    EXPECT_EQ(T().pOutputProgram[a_].u16MajorChannel, 0) << "ignored on a DVB card";
}

TEST_F(OutputEditing, ModifyOperationArgumentsAndRestore)
{
    ASSERT_NO_FATAL_FAILURE(Build());
    ASSERT_EQ(Web_OpenEditCycle(), 0u);
    // Starts at a value that is no flag, so the 1 checked below must have been written by the
    // call.
    u8 conflict = 9;
    EXPECT_EQ(TSP_ModifyTSInfoByWeb(nullptr, &conflict), 0xC0000u);
    EXPECT_EQ(TSP_ModifyProgramInfoByWeb(0, nullptr, &conflict), 0xC0000u);
    auto view = std::make_unique<TSWebInfo_st>();
    ASSERT_EQ(Web_GetTempTSWebInfo(0, view.get()), 0u);
    view->u16OtherPIDCount = 101;
    EXPECT_EQ(TSP_ModifyTSInfoByWeb(view.get(), &conflict), 0xC0000u);
    // The count must match the TS in the working copy, which has one other PID: 0 is refused with
    // its own code, 101 already as a bad argument, and 1 passes on to the conflict check.
    view->u16OtherPIDCount = 0;
    EXPECT_EQ(TSP_ModifyTSInfoByWeb(view.get(), &conflict), 0xC0020u);
    view->u16OtherPIDCount = 1;
    // Gives B the service ID of A, so ID 1 now stands twice in the view while 2 and 3 are not used
    // at all.
    view->arstProgram[1].u16ServiceID = 1;
    EXPECT_EQ(TSP_ModifyTSInfoByWeb(view.get(), &conflict), 2061u);
    EXPECT_EQ(conflict, 1);
    EXPECT_EQ(TSP_IsEditSeviceIdConflict(0, 1, view.get()), 1u);
    EXPECT_EQ(TSP_IsEditSeviceIdConflict(2, 3, view.get()), 0u);

    // The arrays run in parallel: pids[i] is written to the PID record idx[i]. Each refused call
    // has a single bad argument: the program index, a null array or the count.
    const u16 pids[] = {0x201, 0x202};
    const u16 idx[] = {aVideo_, aAudio_};
    EXPECT_EQ(TSP_RebackTempInfo(9999, 1, 2, pids, idx, 2), 0xC0000u);
    EXPECT_EQ(TSP_RebackTempInfo(a_, 1, 2, nullptr, idx, 2), 0xC0000u);
    // The arrays have two elements, so a count of 101 has to be refused before they are read.
    EXPECT_EQ(TSP_RebackTempInfo(a_, 1, 2, pids, idx, 101), 0xC0000u);
    ASSERT_EQ(TSP_RebackTempInfo(a_, 0x77, 0x78, pids, idx, 2), 0u);
    EXPECT_EQ(T().pOutputProgram[a_].u16PCRPID, 0x77);
    EXPECT_EQ(T().pOutputPID[aAudio_].u16PID, 0x202);
    // A direct call refuses a name length of 33, whereas SetTsParam cuts a long name to 32 before
    // storing it.
    EXPECT_EQ(TSP_ModifyOutServiceName(0, a_, 33, "x"), 0xC0000u);
    EXPECT_EQ(TSP_ModifyOutTSID(500, 1), 0xC0000u);
}

// Edits from two different commands gather in one cycle and go live with a single apply.
TEST_F(OutputEditing, ApplyPutsTheEditsLive)
{
    ASSERT_NO_FATAL_FAILURE(Build());
    ASSERT_EQ(Code(Command("GetSubboardIPOutputTSInfo.w", kToken)), 0);
    ASSERT_EQ(Edit("SetTsParam.w", R"("channel": 0, "tsid": 77, "programlist": [{"servicename": "Renamed"}])"), 0);
    ASSERT_EQ(Edit("SetProgramParam.w", R"("channel": 0, "oldserviceid": 2, "pids": {"pmt": 4000})"), 0);
    ASSERT_EQ(Code(Command("ApplyAllParam.w", kToken)), 0);
    EXPECT_EQ(live_->pOutputTS[0].u16TSID, 77);
    EXPECT_EQ(std::string(live_->pOutputProgram[a_].arServiceName), "Renamed");
    EXPECT_EQ(live_->pOutputProgram[b_].u16PMTPID, 4000);
    EXPECT_TRUE(Web_IsEditCycleOpen()) << "further edits continue from the working copy";
}

}  // namespace

// CAM menu commands against the simulated CAM, and the BISS key and program
// commands.
#include "web/web_ci.h"

#include "board/resource.h"
#include "chassis/alarm.h"
#include "core/platform.h"
#include "descramble/biss.h"
#include "descramble/ci.h"
#include "descramble/ci_fixture.h"
#include "descramble/ci_manager.h"
#include "descramble/ci_mmi.h"
#include "web/input_model.h"
#include "web/tuner_card.h"
#include "web/web.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;
using webtest::Code;
using webtest::Command;
using webtest::Data;
using webtest::Keys;
using webtest::Number;

// Checks the CAM menu, BISS key and BISS program commands by their replies, by what reached the
// simulated module and by the stored tables. WebMmi brings up the module in slot 0 and moves the
// CI host on by calling QXCI_MonitorCycle itself. "SetCamInfo.w" waits for the host, so a helper
// sends it from a second thread while the test's thread keeps cycling. WebBiss works on a card
// that keeps keys, and resets the key table and the live store before and after each test. Both
// fixtures clear the log at the end of their set-up, so counts cover the tested commands only.
std::vector<std::string> Strings(const cJSON *array)
{
    std::vector<std::string> out;
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, array) out.emplace_back(cJSON_IsString(item) ? item->valuestring : "?");
    return out;
}

// The marker tells an absent field from an empty one: "pin_code" is expected to be present and
// empty.
std::string Text(const cJSON *object, const char *key)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsString(item) ? item->valuestring : "<none>";
}


class WebMmi : public citest::CiTest {
public:
    void SetUp() override
    {
        CiTest::SetUp();
        CI_SetHostOps(nullptr);
        QXALM_RealTimeClear();
        // Slot and menu state outlives a test, so it is cleared before the manager is set up
        // again.
        QXCI_ResetManagerState();
        QXCI_Setup();
        SimCamConfig_st cfg;
        // The PIN the module will accept; the menu test sends the same digits.
        cfg.pin = "4711";
        SimCam_Configure(0, cfg);
        // The module comes up over several cycles. The limit of 60 turns a module that never gets
        // ready into a failed assertion instead of an endless loop.
        for (int i = 0; i < 60 && !QXCI_IsModuleInited(0); ++i) QXCI_MonitorCycle();
        ASSERT_TRUE(QXCI_IsModuleInited(0));
        // The refusal texts are logged at DEBUG, so the level has to be raised for the tests to
        // count them.
        log_SetLevel("DEBUG", 1);
        log_SetModule("WEB", 1);
        testlog::Clear();
    }
    void TearDown() override
    {
        QXCI_ResetManagerState();
        CiTest::TearDown();
    }

    // Searches the whole journal of slot 0 for an APDU with exactly these bytes. One sent earlier
    // counts as well, so a test that waits for several needs different bytes for each.
    static bool HostSent(const Bytes &apdu)
    {
        for (const auto &j : SimCam_State(0).journal)
            if (j.dir == "host" && j.layer == "apdu" && j.bytes == apdu) return true;
        return false;
    }

    // "SetCamInfo.w" while the CI host cycles; the module answers once the
    // host's APDU has reached it.
    static double SetCamInfo(const std::string &body, const Bytes &sent, const std::function<void()> &camSide)
    {
        // The command blocks until the host has dealt with it, and the host only moves in the loop
        // below: called on this thread, it would wait for cycles that nobody runs.
        auto f = std::async(std::launch::async, [body] { return Code(Command("SetCamInfo.w", body)); });
        bool answered = false;
        while (f.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            QXCI_MonitorCycle();
            // camSide runs once, on the test's thread, in the first turn that finds the APDU in
            // the journal. The callers here pass an empty one because the simulated module answers
            // by itself.
            if (!answered && HostSent(sent)) {
                camSide();
                answered = true;
            }
        }
        return f.get();
    }

    static webtest::Json MmiList() { return Command("GetMMIList.w", "{}"); }
};

TEST_F(WebMmi, MenuChoiceEnquiryAndPin)
{
    // The simulated module shows its own menu and checks the PIN.
    const Bytes enter = {0x9F, 0x80, 0x22, 0x00};
    // Position 0 with no menu open asks the module for its menu: the tag 9F 80 22 with length 0.
    // On an open menu the same position closes it, as the end of this test shows.
    ASSERT_EQ(SetCamInfo(R"({"camIndex":0,"mmiIndex":0,"ping":""})", enter, [] {}), 0);
    EXPECT_TRUE(HostSent(enter));
    auto list = MmiList();
    ASSERT_EQ(Code(list), 0);
    EXPECT_EQ(Text(list.get(), "description"), "SUCCESS");
    const cJSON *d = Data(list);
    EXPECT_EQ(Keys(d), (std::vector<std::string>{"cam_index", "mmi_list", "title", "sub_title", "pin_code"}));
    EXPECT_EQ(Number(d, "cam_index"), 0);
    // "MENU" and "ESC" stand ahead of the module's own items, so the first of those has list
    // position 2.
    EXPECT_EQ(Strings(cJSON_GetObjectItem(d, "mmi_list")),
              (std::vector<std::string>{"MENU", "ESC", "Smart card information", "Enter PIN", "Close menu"}));
    EXPECT_EQ(Text(d, "title"), "SimCam Main Menu");
    EXPECT_EQ(Text(d, "sub_title"), "Slot 0");
    EXPECT_EQ(Text(d, "pin_code"), "");

    // List position 3 answers the second item, the PIN enquiry.
    const Bytes choice2 = {0x9F, 0x88, 0x0B, 0x01, 0x02};
    // Position 3 less the two fixed entries is the second item, and the module counts from 1: the
    // APDU carries length 1 and choice 2.
    ASSERT_EQ(SetCamInfo(R"({"camIndex":0,"mmiIndex":3,"ping":""})", choice2, [] {}), 0);
    EXPECT_TRUE(HostSent(choice2));
    // The module asks for input that is not to be shown as it is typed.
    EXPECT_EQ(QXCI_MMI_GetMenuInfo().u8Blind, 1);

    // The enquiry is answered with the PIN whatever the position sent.
    const Bytes answer = {0x9F, 0x88, 0x08, 0x05, 0x01, '4', '7', '1', '1'};
    // The length 5 covers the answer byte 01 and the four digits. Position 4 would name "Close
    // menu" in the previous list, but an open enquiry takes the PIN instead.
    ASSERT_EQ(SetCamInfo(R"({"camIndex":0,"mmiIndex":4,"ping":"4711"})", answer, [] {}), 0);
    EXPECT_TRUE(HostSent(answer));
    EXPECT_EQ(g_aru8MMIPIN[0], '\0') << "cleared once handed over";
    EXPECT_EQ(SimCam_State(0).pinOk, 1u);
    EXPECT_EQ(Strings(cJSON_GetObjectItem(Data(MmiList()), "mmi_list")),
              (std::vector<std::string>{"MENU", "ESC", "PIN OK"}));

    // Position 0 on an open menu closes it.
    const Bytes close = {0x9F, 0x88, 0x00, 0x00};
    ASSERT_EQ(SetCamInfo(R"({"camIndex":0,"mmiIndex":0,"ping":""})", close, [] {}), 0);
    // The command may return before the close has gone out, so the host gets up to five more
    // cycles to send it.
    for (int i = 0; i < 5 && !HostSent(close); ++i) QXCI_MonitorCycle();
    EXPECT_TRUE(HostSent(close));
    EXPECT_EQ(Text(Data(MmiList()), "title"), "Exited from MMI ...");
    // The set-up raised the log to DEBUG, so this covers the most detailed lines too.
    EXPECT_FALSE(Logged("4711"));
}

TEST_F(WebMmi, EmptySlotAndStatusTexts)
{
    // Slot 1 has no module. The command answers success with no host cycle run, and the trouble
    // shows only as the title of the list.
    ASSERT_EQ(Code(Command("SetCamInfo.w", R"({"camIndex":1,"mmiIndex":0,"ping":""})")), 0);
    auto list = MmiList();
    const cJSON *d = Data(list);
    EXPECT_EQ(Number(d, "cam_index"), 1);
    EXPECT_EQ(Text(d, "title"), "Module has not been inserted...");
    EXPECT_EQ(Strings(cJSON_GetObjectItem(d, "mmi_list")), (std::vector<std::string>{"MENU", "ESC"}));

    struct Case {
        u8 status;
        const char *title;
    } cases[] = {{198, "Timeout, please try again..."},
                 {196, "Module is not ready..."},
                 {201, "Exited from MMI ..."},
                 {193, "Busy, please try again..."}};
    for (const auto &c : cases) {
        {
            // The block ends the lock before MmiList runs, so the command is not called with the
            // status lock held.
            std::lock_guard lk(QXCI_StatusLock());
            g_stMMIInfo.u8Status = c.status;
            // Two module items plus the two fixed entries make the four entries expected below.
            g_stMMIInfo.u8ItemNum = 2;
        }
        auto reply = MmiList();
        EXPECT_EQ(Text(Data(reply), "title"), c.title) << int(c.status);
        // The items of a failed menu are listed empty.
        EXPECT_EQ(Strings(cJSON_GetObjectItem(Data(reply), "mmi_list")),
                  (std::vector<std::string>{"MENU", "ESC", "", ""}));
    }
    EXPECT_EQ(Code(Command("GetMMIList.w", "not json")), 774);
}

TEST_F(WebMmi, SetCamInfoRefusals)
{
    // What the host sends once the module is up (a CA PMT, by what earlier
    // tests left in the model) goes first: then only the refusals are judged.
    for (int quiet = 0, i = 0; quiet < 5 && i < 100; ++i) {
        const size_t n = SimCam_State(0).journal.size();
        QXCI_MonitorCycle();
        // Counts cycles in a row that add nothing to the journal; any new entry starts it again
        // from 0. Five quiet cycles end the loop, and 100 in all are the limit.
        quiet = SimCam_State(0).journal.size() == n ? quiet + 1 : 0;
    }
    const size_t before = SimCam_State(0).journal.size();
    const std::string longPin(257, '1');
    // Each body lacks one field or has one bad value. All get the same 774, so the log text is
    // what shows which check refused it.
    struct Case {
        std::string body;
        const char *log;
    } cases[] = {
        {R"({"mmiIndex":0,"ping":""})", "] index get fail"},
        {R"({"camIndex":0,"ping":""})", "mmi_index get fail"},
        {R"({"camIndex":0,"mmiIndex":0})", "pin_code get fail"},
        {R"({"camIndex":0,"mmiIndex":0,"ping":")" + longPin + R"("})", "pin_code too long"},
        {R"({"camIndex":0,"mmiIndex":30,"ping":""})", "names no menu entry"},
        {R"({"camIndex":0,"mmiIndex":-1,"ping":""})", "names no menu entry"},
    };
    for (const auto &c : cases) {
        testlog::Clear();
        EXPECT_EQ(Code(Command("SetCamInfo.w", c.body)), 774) << c.body;
        EXPECT_EQ(testlog::Count("DEBUG", "WEB", c.log), 1) << c.body;
    }
    // A refused command might only have queued something; these cycles give the host the chance to
    // send it.
    for (int i = 0; i < 3; ++i) QXCI_MonitorCycle();
    const SimCamState_st st = SimCam_State(0);
    // Looks only at entries added since the mark. Lower-layer traffic may go on meanwhile, so only
    // APDUs from the host count as a failure.
    for (size_t i = before; i < st.journal.size(); ++i)
        EXPECT_FALSE(st.journal[i].dir == "host" && st.journal[i].layer == "apdu") << "nothing sent";
    // The first 20 digits are enough to find the PIN even in a line that was cut short.
    EXPECT_FALSE(Logged(longPin.substr(0, 20)));
}

// ---- BISS ----

class WebBiss : public webtest::TunerCard {
protected:
    void SetUp() override
    {
        TunerCard::SetUp();
        // A DVB-S2 card: the only kind that keeps BISS keys.
        ASSERT_NO_FATAL_FAILURE(Card(1, 0, 6));
        ASSERT_NO_FATAL_FAILURE(Counts(2, 4, 0));
        store_ = webtest::FreshLiveStore();
        Biss_param_default();
        Clear();
    }
    void TearDown() override
    {
        // The key table and the live store belong to the process and not to the fixture, so they
        // are left at their defaults for the next test.
        Biss_param_default();
        webtest::FreshLiveStore();
        TunerCard::TearDown();
    }
    static std::filesystem::path KeyFile() { return Path_Resolve(BISS_CONFIG_FILE); }
    // Copies n bytes, whatever the name says: the callers pass 6 for a session word, 7 for an
    // injected id and 8 for an encrypted word.
    static std::vector<u8> Bytes6(const u8 *b, size_t n) { return std::vector<u8>(b, b + n); }

    TSParam_st *store_ = nullptr;
};

TEST_F(WebBiss, KeyTextsBecomeBytes)
{
    // The entry index is the id less 1. Mode 1 takes 12 hex digits into the 6-byte session word,
    // mode 2 takes 16 into the 8-byte encrypted word. A key text of the wrong length still
    // switches the entry on but leaves its word zero.
    ASSERT_EQ(Code(Command("SetBissList.w", R"({"token":"t","list":[
        {"id":1,"bissmode":1,"bisskey":"0a1b2c3d4e5f","injectedid":"00112233445566"},
        {"id":2,"bissmode":2,"bisskey":"0123456789ABCDEF"},
        {"id":3,"bissmode":1,"bisskey":"0123456789"},
        {"id":4,"bissmode":1,"bisskey":"1G2345678900"},
        {"bissmode":1,"bisskey":"222222222222"}]})")),
              0);
    const BissKeyEntry *e = getBissParamHandle(0);
    EXPECT_EQ(e->u8Mode, 1);
    EXPECT_EQ(Bytes6(e->au8SessionWord, 6), (std::vector<u8>{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}));
    EXPECT_EQ(Bytes6(e->au8InjectedId, 7), (std::vector<u8>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    EXPECT_EQ(getBissParamHandle(1)->u8Mode, 2);
    EXPECT_EQ(Bytes6(getBissParamHandle(1)->au8EncryptedWord, 8),
              (std::vector<u8>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(getBissParamHandle(2)->u8Mode, 1);
    EXPECT_EQ(Bytes6(getBissParamHandle(2)->au8SessionWord, 6), std::vector<u8>(6, 0)) << "10 characters";
    // The value also shows that the element without an id was skipped: had it landed on the entry
    // before it, this byte would be 0x22.
    EXPECT_EQ(getBissParamHandle(3)->au8SessionWord[0], 0x1F) << "a non-hex digit counts as F";
    for (u8 n = 4; n < BISS_KEY_ENTRIES; ++n) EXPECT_EQ(getBissParamHandle(n)->u8Mode, 0) << int(n);

    // No token needed to read; upper-case digits, off entries left out.
    auto reply = Command("GetBissList.w", "{}");
    ASSERT_EQ(Code(reply), 0);
    EXPECT_EQ(Text(reply.get(), "description"), "SUCCESS");
    const cJSON *list = cJSON_GetObjectItem(Data(reply), "list");
    // Entry 3 is listed although its key is all zero: the mode decides whether an entry is on, not
    // the key.
    ASSERT_EQ(cJSON_GetArraySize(list), 4);
    const cJSON *first = cJSON_GetArrayItem(list, 0);
    EXPECT_EQ(Keys(first), (std::vector<std::string>{"id", "bissmode", "bisskey", "injectedid"}));
    EXPECT_EQ(Number(first, "id"), 1);
    EXPECT_EQ(Text(first, "bisskey"), "0A1B2C3D4E5F");
    EXPECT_EQ(Text(first, "injectedid"), "00112233445566");
    EXPECT_EQ(Text(cJSON_GetArrayItem(list, 1), "bisskey"), "0123456789ABCDEF");
    // An injected id that was never given reads as seven zero bytes, 14 digits.
    EXPECT_EQ(Text(cJSON_GetArrayItem(list, 1), "injectedid"), "00000000000000");
    EXPECT_EQ(Number(cJSON_GetArrayItem(list, 3), "id"), 4);
    EXPECT_EQ(Count("INFO", "WEB", "WEB: Biss > click Apply button!(web_setBisskey)"), 1);
    // The key came in with lower-case digits and went out with upper-case ones, so both spellings
    // are looked for.
    for (const auto &l : Lines()) {
        EXPECT_EQ(l.text.find("0A1B2C"), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find("0a1b2c"), std::string::npos) << l.text;
    }
}

TEST_F(WebBiss, AnEmptyListClearsEveryKeyAndAnUnchangedTableWritesNothing)
{
    ASSERT_EQ(Code(Command("SetBissList.w", R"({"token":"t","list":[{"id":5,"bissmode":1,"bisskey":"111111111111"}]})")),
              0);
    ASSERT_EQ(getBissParamHandle(4)->u8Mode, 1);
    ASSERT_TRUE(std::filesystem::exists(KeyFile()));
    // With the file gone, its existence after the next command tells whether that command wrote.
    std::filesystem::remove(KeyFile());
    ASSERT_EQ(Code(Command("SetBissList.w", R"({"token":"t","list":[{"id":5,"bissmode":1,"bisskey":"111111111111"}]})")),
              0);
    EXPECT_FALSE(std::filesystem::exists(KeyFile())) << "equal tables: nothing written";
    // No list at all is refused: it must not erase the keys.
    EXPECT_EQ(Code(Command("SetBissList.w", R"({"token":"t"})")), 774);
    EXPECT_EQ(Code(Command("SetBissList.w", R"({"token":"t","lst":[]})")), 774);
    EXPECT_EQ(getBissParamHandle(4)->u8Mode, 1);
    // The table behind the web commands must be as untouched as the live one, or the next
    // comparison of the two would go wrong.
    EXPECT_EQ(getWebBissParamHandle(4)->u8Mode, 1);
    EXPECT_FALSE(std::filesystem::exists(KeyFile()));
    // An empty list is a valid request, unlike a missing one: it turns every key off, and as the
    // table changes, the file is written again.
    ASSERT_EQ(Code(Command("SetBissList.w", R"({"token":"t","list":[]})")), 0);
    EXPECT_EQ(getBissParamHandle(4)->u8Mode, 0);
    EXPECT_TRUE(std::filesystem::exists(KeyFile()));
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(Data(Command("GetBissList.w", "{}")), "list")), 0);
    EXPECT_EQ(Code(Command("SetBissList.w", R"({"list":[]})")), 774);
}

TEST_F(WebBiss, KeysThatCannotBeStoredAreNotAnsweredAsSuccess)
{
    // A key file that cannot be written.
    std::filesystem::remove(KeyFile());
    // A directory at the key file's path makes the write fail even for root, whom permission bits
    // would not stop.
    std::filesystem::create_directories(KeyFile());
    const auto reply =
        Command("SetBissList.w", R"({"token":"t","list":[{"id":5,"bissmode":1,"bisskey":"111111111111"}]})");
    EXPECT_NE(Code(reply), 0);
    EXPECT_NE(Code(reply), -1) << "an error reply";
    EXPECT_EQ(Count("ERROR", "WEB", "qx_bissSetBissKey error"), 1);
    // Once the file can be written, another key is stored and answered as success.
    std::filesystem::remove(KeyFile());
    // The key differs from the refused one, so the tables differ and a write is due.
    EXPECT_EQ(Code(Command("SetBissList.w", R"({"token":"t","list":[{"id":5,"bissmode":1,"bisskey":"222222222222"}]})")),
              0);
    EXPECT_TRUE(std::filesystem::is_regular_file(KeyFile()));
}

TEST_F(WebBiss, KeysAreOnlyShownToTrustedPeersAndSessions)
{
    web_AccessConfigure(nullptr, 0, 900);
    const std::string head = "POST /GetBissList.w HTTP/1.1\r\nHost: card\r\n";
    // Built by hand instead of through Command, so that the request has a peer address of its own
    // and a head without any session.
    WebRequest_st request{head, "", "{}", 0x7F000063};
    std::string text;
    web_ProcessData(&text, &request);
    webtest::Json reply(cJSON_Parse(text.c_str()), cJSON_Delete);
    EXPECT_EQ(Code(reply), 1027);
    // The refusal carries no data at all, not even an empty list.
    EXPECT_EQ(Data(reply), nullptr);
}

TEST_F(WebBiss, ProgramListShowsAndSetsKeyNumbers)
{
    // Port 0 channel 1 is card-wide channel 1; port 1 channel 0 is channel 2.
    webtest::AddTS(store_, 0, 1);
    // Each port has two channels, so the card-wide number is port * 2 + channel. The programs go
    // into the store in the order added: "One" is 0, "Two" is 1 and "Three" is 2.
    ASSERT_NO_FATAL_FAILURE(webtest::AddProgram(store_, 0, 0, 0x11, "One", 0x100, 8191, TSP_INDEX_NONE));
    ASSERT_NO_FATAL_FAILURE(webtest::AddProgram(store_, 0, 1, 0x12, "Two", 0x110, 8191, TSP_INDEX_NONE));
    webtest::AddTS(store_, 1, 2);
    ASSERT_NO_FATAL_FAILURE(webtest::AddProgram(store_, 1, 2, 0x21, "Three", 0x200, 8191, TSP_INDEX_NONE));
    // This flag is what the list reports as "status".
    store_->pInputProgram[1].u32BissDescrambleFlag = 1;

    // A field left out keeps the value of the element before it. Key 7 goes to "Two", then 8
    // replaces it since program 1 still holds. Program 2 and channel 0 have no program and change
    // nothing, but program is now 0. The next element has no port, stays on port 0 and gives "One"
    // key 64. The last still uses program 0 and gives "Three" key 5.
    ASSERT_EQ(Code(Command("SetBissProgramList.w", R"({"token":"t","portlist":[
        {"port":0,"channellist":[{"channel":1,"program":1,"bissid":7},{"channel":1,"bissid":8},
                                 {"channel":1,"program":2,"bissid":9},{"channel":0,"program":0,"bissid":3}]},
        {"channellist":[{"channel":1,"program":0,"bissid":64}]},
        {"port":1,"channellist":[{"channel":0,"bissid":5}]}]})")),
              0);
    EXPECT_EQ(store_->pInputProgram[1].u8BissId, 8) << "program carried over from the previous element";
    EXPECT_EQ(store_->pInputProgram[0].u8BissId, 64) << "port carried over";
    EXPECT_EQ(store_->pInputProgram[2].u8BissId, 5) << "program 0 carried over to the next port";
    auto reply = Command("GetBissProgramList.w", R"({"token":"t"})");
    ASSERT_EQ(Code(reply), 0);
    EXPECT_EQ(Text(reply.get(), "description"), "SUCCESS");
    const cJSON *ports = cJSON_GetObjectItem(Data(reply), "portlist");
    ASSERT_EQ(cJSON_GetArraySize(ports), 2);
    const cJSON *p0 = cJSON_GetArrayItem(ports, 0);
    EXPECT_EQ(Keys(p0), (std::vector<std::string>{"port", "channellist"}));
    const cJSON *list0 = cJSON_GetObjectItem(p0, "channellist");
    // Channel 0 has no programs and adds no rows: both entries are from channel 1.
    ASSERT_EQ(cJSON_GetArraySize(list0), 2);
    const cJSON *two = cJSON_GetArrayItem(list0, 1);
    EXPECT_EQ(Keys(two),
              (std::vector<std::string>{"channel", "program", "serviceid", "servicename", "bissid", "status"}));
    EXPECT_EQ(Number(two, "channel"), 1);
    EXPECT_EQ(Number(two, "program"), 1);
    EXPECT_EQ(Number(two, "serviceid"), 0x12);
    EXPECT_EQ(Text(two, "servicename"), "Two");
    EXPECT_EQ(Number(two, "bissid"), 8);
    EXPECT_EQ(Number(two, "status"), 1);
    const cJSON *list1 = cJSON_GetObjectItem(cJSON_GetArrayItem(ports, 1), "channellist");
    ASSERT_EQ(cJSON_GetArraySize(list1), 1);
    EXPECT_EQ(Number(cJSON_GetArrayItem(list1, 0), "serviceid"), 0x21);

    // A key number beyond the 64 keys, or a port or channel beyond the inputs:
    // refused whole, no program changed.
    for (const char *element : {R"({"port":0,"channellist":[{"channel":1,"program":0,"bissid":65}]})",
                                R"({"port":0,"channellist":[{"channel":1,"program":0,"bissid":-1}]})",
                                R"({"port":2,"channellist":[{"channel":0,"program":0,"bissid":6}]})",
                                R"({"port":0,"channellist":[{"channel":2,"program":0,"bissid":6}]})"}) {
        SCOPED_TRACE(element);
        // A valid element that would give "Two" key 1 comes first. That the program still has 8
        // afterwards shows that the whole list is checked before anything is set.
        const std::string body = std::string(R"({"token":"t","portlist":[{"port":0,"channellist":[)"
                                             R"({"channel":1,"program":1,"bissid":1}]},)") +
                                 element + "]}";
        EXPECT_EQ(Code(Command("SetBissProgramList.w", body)), 774);
        EXPECT_EQ(store_->pInputProgram[1].u8BissId, 8);
        EXPECT_EQ(store_->pInputProgram[0].u8BissId, 64);
    }
    // A port list of the wrong type counts as a missing one, and both get 775; a missing token
    // gets 774.
    EXPECT_EQ(Code(Command("SetBissProgramList.w", R"({"token":"t","portlist":{}})")), 775);
    EXPECT_EQ(Code(Command("SetBissProgramList.w", R"({"token":"t"})")), 775);
    // Unlike the key list, the program list needs a token even to be read.
    EXPECT_EQ(Code(Command("GetBissProgramList.w", R"({})")), 774);
}

}  // namespace

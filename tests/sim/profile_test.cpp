/*
 * Loads small JSON profiles from a temporary folder and checks both the values stored and the
 * ERROR lines logged. The fixture routes log output to Capture, which gathers errors in one shared
 * list; a test empties it with Errors, loads a profile, then calls Errors again to see what that
 * load logged. The loaded profile is shared by the whole process and read through SimProfile_Get.
 * Two kinds of failure are told apart: an unusable file brings back the defaults, while an unknown
 * key is reported and the known ones beside it still count.
 */
#include "sim/profile.h"

#include "common/log_capture.h"
#include "core/log.h"
#include "core/platform.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Guards g_errors, which Capture fills from inside the logging code and the tests empty through
// Errors. Hold it for any use of the list.
std::mutex g_lock;
std::vector<std::string> g_errors;

// Lines of other levels are dropped, so a test that expects an empty list is not upset by them.
// The text is copied into a string and the caller's pointer is not kept.
void Capture(const char *level, const char *, const char *text)
{
    if (std::string_view(level) == "ERROR") {
        std::lock_guard<std::mutex> guard(g_lock);
        g_errors.emplace_back(text);
    }
}

// Gives each test an empty root with a profiles folder, captured logging and helpers to write
// profiles and count errors. Tests start with no captured errors, but not with a freshly loaded
// profile, so a test that depends on the earlier profile loads one first.
class ProfileTest : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's folder.
        // Ids come round again, so leftovers of an earlier run are removed before the folder is
        // made.
        root = fs::path("/tmp") / ("profile_test_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "profiles");
        Platform_SetRoot(root.string());
        testlog::StartCustomOnly(Capture);
        // Throws away what an earlier test may have left in the list.
        Errors();
    }

    void TearDown() override
    {
        testlog::RestoreCustomOutput();
        log_DeInit();
        // The profile outlives the fixture, so the defaults go back in for whichever test runs
        // next in this process.
        SimProfile_LoadDefaults();
        fs::remove_all(root);
    }

    // Returns the full path, ready for SimProfile_Load. The name is relative to root, and a second
    // call with the same name replaces the file.
    std::string Write(const std::string &text, const char *name = "profiles/p.json")
    {
        fs::path path = root / name;
        // Binary mode writes the text byte for byte. The stream is a temporary, closed at the end
        // of this statement, so the file is complete before the path is handed out.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // Takes the ERROR lines logged so far.
    static std::vector<std::string> Errors()
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // The exchange hands over the list and leaves an empty one under the same lock, so no line
        // is lost or returned twice.
        return std::exchange(g_errors, {});
    }

    // Counts lines, not occurrences: a line that has the word twice adds one. Callers put the
    // quotes into the word when they look for a key, so that "port" does not also match
    // "web_port".
    static int ErrorsNaming(const std::vector<std::string> &errors, const std::string &word)
    {
        int n = 0;
        for (const std::string &e : errors) {
            n += e.find(word) != std::string::npos;
        }
        return n;
    }

    // Spells out the built-in values that must hold when a profile gives nothing usable. A change
    // to a default has to be made here too, and in the tests that compare with 8080 directly.
    static void ExpectDefaults(const SimProfile_st &p)
    {
        EXPECT_EQ(p.card.slot, 3u);
        EXPECT_EQ(p.card.boardValue, 1u);
        EXPECT_EQ(p.card.portCount, 4u);
        EXPECT_EQ(p.card.camCard, 0u);
        EXPECT_EQ(p.inputCount, 0u);
        EXPECT_FALSE(p.camPresent);
        EXPECT_FALSE(p.eepromPresent);
        EXPECT_EQ(p.temperatureMdeg, 45000);
        EXPECT_EQ(p.webPort, 8080);
        EXPECT_EQ(p.snmpPort, 1161);
        EXPECT_EQ(p.trapAddress, 0x7F000001u);
        EXPECT_EQ(p.trapPort, 1162);
        EXPECT_EQ(p.addresses.backboard, 0x7F00000Au);
        EXPECT_EQ(p.addresses.cardBase, 0x7F00000Bu);
        // For the fallback addresses just the first octet is pinned: they must be loopback, and
        // their exact values may change.
        EXPECT_EQ(p.addresses.fallbackBackboard >> 24, 127u);
        EXPECT_EQ(p.addresses.fallbackCardBase >> 24, 127u);
        EXPECT_EQ(p.serialTty, "");
        EXPECT_FALSE(p.scannerTableParser);
        EXPECT_EQ(p.phyId, 0x0000011Au);
        EXPECT_EQ(p.commandCount, 0u);
    }
};

TEST_F(ProfileTest, UnusableFilesGiveTheDefaultsAndAClearError)
{
    // The name also serves as the file name, and file is false where nothing is written. The last
    // case passes its length because the text holds a zero: 18 characters of valid JSON, the zero
    // and a brace make 20. Reading up to the zero alone would wrongly accept it.
    struct Case {
        const char *name;
        bool file;
        std::string text;
        const char *word;  // in the error line
    } cases[] = {
        {"missing", false, "", "cannot be read"},
        {"empty", true, "", "empty"},
        {"blank", true, " \n\t\n", "empty"},
        {"cut", true, R"({"card": {"slot": 4)", "not a JSON object"},
        {"array", true, "[1, 2]", "not a JSON object"},
        {"trailing", true, R"({"web_port": 9000} {"web_port": 9001})", "not a JSON object"},
        {"zero byte", true, std::string("{\"web_port\": 9000}\0{", 20), "not a JSON object"},
    };
    for (const Case &c : cases) {
        // A good profile first, so that the defaults must really come back.
        ASSERT_EQ(SimProfile_Load(Write(R"({"web_port": 9000, "card": {"slot": 5}})", "good.json")), SIM_PROFILE_OK);
        std::string path = (root / "profiles" / c.name).string();
        if (c.file) {
            std::ofstream(path, std::ios::binary) << c.text;
        }
        // Drops anything logged before the load under test, so the counts below belong to that
        // load.
        Errors();
        EXPECT_EQ(SimProfile_Load(path), SIM_PROFILE_UNREADABLE) << c.name;
        std::vector<std::string> errors = Errors();
        EXPECT_EQ(ErrorsNaming(errors, c.word), 1) << c.name;
        EXPECT_EQ(ErrorsNaming(errors, path), 1) << c.name;
        ExpectDefaults(SimProfile_Get());
        // After a failed load there is no JSON tree, so a module that reads its own section must
        // expect a null root.
        EXPECT_EQ(SimProfile_Root(), nullptr);
    }
}

// The check reads a file as the card would and lists, one line each naming
// the file, what the card would refuse, a feed that cannot be read among
// them; it logs nothing and leaves the loaded profile as it was. A feed that
// is there and the last slot kept pass.
TEST_F(ProfileTest, TheCheckListsWhatTheCardWouldRefuseAndChangesNothing)
{
    ASSERT_EQ(SimProfile_Load(Write(R"({"web_port": 9000})", "good.json")), SIM_PROFILE_OK);
    std::ofstream(root / "profiles" / "there.ts") << std::string(188, 'G');
    // A folder with a feed's name exists but cannot be read as one, so the check must do more than
    // test for existence.
    fs::create_directories(root / "profiles" / "folder.ts");
    const std::string dir = (root / "profiles").string();
    struct Case {
        const char *name, *text;
        // Each entry brings its own separator, a space for a fault of the whole file and a colon
        // for a fault in a key. In the cut case the text ends after nine bytes, which is the
        // position reported.
        std::vector<std::string> lines;  // after "profile <file>"
    } cases[] = {
        {"ok.json", R"({"card": {"slot": 15}, "inputs": [{"port": 0, "feed": "there.ts"}]})", {}},
        {"empty.json", "", {" is empty"}},
        {"cut.json", R"({"card": )", {" is not a JSON object (near byte 9)"}},
        {"typo.json", R"({"web_prot": 1})", {": unknown key \"web_prot\" in the top level"}},
        {"slot.json", R"({"card": {"slot": 16}})", {": key \"slot\" is out of range"}},
        {"two.json", R"({"card": {"slot": "three"}, "snmp_port": 0})",
         {": key \"slot\" is not a number", ": key \"snmp_port\" is port 0"}},
        {"feeds.json", R"({"inputs": [{"port": 0, "feed": "none.ts"}, {"port": 1, "feed": "folder.ts"}]})",
         {": key \"feed\" names " + dir + "/none.ts, which cannot be read",
          ": key \"feed\" names " + dir + "/folder.ts, which cannot be read"}},
    };
    for (const Case &c : cases) {
        const std::string path = Write(c.text, (std::string("profiles/") + c.name).c_str());
        std::vector<std::string> expected;
        for (const std::string &l : c.lines) expected.push_back("profile " + path + l);
        Errors();
        // Whole lists are compared, so the order counts as well: the slot fault comes before the
        // snmp_port one, as in the file.
        EXPECT_EQ(SimProfile_Check(path), expected) << c.name;
        EXPECT_TRUE(Errors().empty()) << c.name;
        // 9000 comes from the good profile loaded at the start; a check that stored anything would
        // change it to a default or to its own value.
        EXPECT_EQ(SimProfile_Get().webPort, 9000) << c.name;
    }
    const std::string folder = (root / "profiles" / "folder.ts").string();
    EXPECT_EQ(SimProfile_Check(folder), std::vector<std::string>{"profile " + folder + " is a folder, not a file"});
}

TEST_F(ProfileTest, EveryKeyIsRead)
{
    std::string path = Write(R"({
      "card": {"slot": 7, "board_value": 4, "port_count": 2, "cam_card": 1,
               "logic_version": "0x20240517", "hw_version_pins": 5},
      "inputs": [{"port": 0, "feed": "../fixtures/a.ts", "bitrate": 38000000},
                 {"port": 3, "feed": "/data/b.ts"},
                 {"port": 1}],
      "cam_present": true,
      "eeprom": "01 02 01 58 ff",
      "temperature_mdeg": -5500,
      "web_port": 18080, "snmp_port": 11161, "trap_receiver": "127.0.0.2:11162",
      "addresses": {"backboard": "127.0.2.10", "card_base": "127.0.2.11",
                    "fallback_backboard": "127.0.3.10", "fallback_card_base": "127.0.3.11"},
      "serial_tty": "/dev/pts/7",
      "scanner_table_parser": true,
      "phy_id": 21040593,
      "commands": {"ifconfig": {"result": 1, "output": "eth0"}, "top": {"output": "Mem"}},
      "extra_section_for_a_model": 1
    })");
    Errors();
    // Refused does not mean thrown away: the checks below find the known keys stored although the
    // result is not OK.
    EXPECT_EQ(SimProfile_Load(path), SIM_PROFILE_REFUSED);  // the one unknown key at the end
    std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("\"extra_section_for_a_model\""), std::string::npos);

    const SimProfile_st &p = SimProfile_Get();
    EXPECT_EQ(p.card.slot, 7u);
    EXPECT_EQ(p.card.boardValue, 4u);
    EXPECT_EQ(p.card.portCount, 2u);
    EXPECT_EQ(p.card.camCard, 1u);
    // The register form is accepted here, a number written as hexadecimal text. The ports do not
    // take text.
    EXPECT_EQ(p.card.logicVersion, 0x20240517u);
    EXPECT_EQ(p.card.hwVersionPins, 5u);
    ASSERT_EQ(p.inputCount, 3u);
    EXPECT_EQ(p.inputs[0].port, 0u);
    // The relative path starts at the folder of the profile, so "../fixtures/a.ts" from
    // root/profiles becomes root/fixtures/a.ts with the dots resolved.
    EXPECT_EQ(p.inputs[0].feed, (root / "fixtures/a.ts").string());  // beside the profile's folder
    EXPECT_EQ(p.inputs[0].bitrate, 38000000u);
    EXPECT_EQ(p.inputs[1].port, 3u);
    EXPECT_EQ(p.inputs[1].feed, "/data/b.ts");
    EXPECT_EQ(p.inputs[1].bitrate, 0u);
    // An input with neither feed nor bitrate still counts as an entry; its feed is empty, as a
    // missing bitrate is 0.
    EXPECT_EQ(p.inputs[2].feed, "");
    EXPECT_TRUE(p.camPresent);
    EXPECT_TRUE(p.eepromPresent);
    EXPECT_EQ(p.eeprom[0], 0x01);
    EXPECT_EQ(p.eeprom[3], 0x58);
    EXPECT_EQ(p.eeprom[4], 0xFF);
    EXPECT_EQ(p.eeprom[5], 0xFF);  // unwritten bytes read as erased
    EXPECT_EQ(p.eeprom[511], 0xFF);
    EXPECT_EQ(p.temperatureMdeg, -5500);
    EXPECT_EQ(p.webPort, 18080);
    EXPECT_EQ(p.snmpPort, 11161);
    EXPECT_EQ(p.trapAddress, 0x7F000002u);
    EXPECT_EQ(p.trapPort, 11162);
    EXPECT_EQ(p.addresses.backboard, 0x7F00020Au);
    EXPECT_EQ(p.addresses.cardBase, 0x7F00020Bu);
    EXPECT_EQ(SimProfile_CardAddress(4), 0x7F00020Fu);
    EXPECT_EQ(p.addresses.fallbackBackboard, 0x7F00030Au);
    EXPECT_EQ(p.addresses.fallbackCardBase, 0x7F00030Bu);
    EXPECT_EQ(p.serialTty, "/dev/pts/7");
    EXPECT_TRUE(p.scannerTableParser);
    EXPECT_EQ(p.phyId, 21040593u);
    ASSERT_EQ(p.commandCount, 2u);
    // Starts at a value found nowhere in the profile, so the 1 below must have been written by the
    // lookup.
    int result = -9;
    std::string output;
    // The profile lists "ifconfig" without a folder, and a call by full path finds it.
    EXPECT_TRUE(SimProfile_FindCommand("/sbin/ifconfig", &result, &output));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(output, "eth0");
    EXPECT_TRUE(SimProfile_FindCommand("top", &result, &output));
    // "top" gives no result, and the lookup must write 0 over the 1 left from the command before.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(output, "Mem");
    EXPECT_FALSE(SimProfile_FindCommand("route", &result, &output));
    EXPECT_EQ(SimProfile_Folder(), (root / "profiles").string());

    // A module with a section of its own reads it from the raw root.
    const cJSON *card = cJSON_GetObjectItemCaseSensitive(SimProfile_Root(), "card");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(card, "slot")->valueint, 7);
}

TEST_F(ProfileTest, UnknownKeysAreReportedByNameAtEveryLevel)
{
    std::string path = Write(R"({
      "Web_port": 1, "colour": "red",
      "card": {"slot": 2, "slots": 3},
      "inputs": [{"port": 1, "feeds": "x.ts"}],
      "addresses": {"backboard": "127.0.0.20", "gateway": "127.0.0.1"},
      "commands": {"date": {"result": 0, "stdout": "x"}}
    })");
    Errors();
    EXPECT_EQ(SimProfile_Load(path), SIM_PROFILE_REFUSED);
    std::vector<std::string> errors = Errors();
    // The quotes keep "slots" and "feeds" apart from the valid keys "slot" and "feed".
    for (const char *key : {"\"Web_port\"", "\"colour\"", "\"slots\"", "\"feeds\"", "\"gateway\"", "\"stdout\""}) {
        EXPECT_EQ(ErrorsNaming(errors, key), 1) << key;
    }
    // Six unknown keys and six lines, so no known key was reported along with them.
    EXPECT_EQ(errors.size(), 6u);
    // Known keys beside them still count; keys are case-sensitive.
    const SimProfile_st &p = SimProfile_Get();
    EXPECT_EQ(p.card.slot, 2u);
    EXPECT_EQ(p.inputCount, 1u);
    EXPECT_EQ(p.addresses.backboard, 0x7F000014u);
    // "Web_port" with a capital is a different key, so the port stays at its default.
    EXPECT_EQ(p.webPort, 8080);
}

TEST_F(ProfileTest, AddressesOutsideLoopbackAndBadValuesAreRefused)
{
    struct Case {
        const char *json;
        const char *key;
    } cases[] = {
        {R"({"addresses": {"backboard": "192.168.1.10"}})", "backboard"},
        {R"({"addresses": {"card_base": "10.0.0.11"}})", "card_base"},
        {R"({"addresses": {"card_base": "127.255.255.250"}})", "card_base"},  // slot 15 would leave the net
        {R"({"addresses": {"fallback_backboard": "0.0.0.0"}})", "fallback_backboard"},
        {R"({"addresses": {"fallback_card_base": "128.0.0.1"}})", "fallback_card_base"},
        {R"({"addresses": {"backboard": "localhost"}})", "backboard"},
        {R"({"addresses": "127.0.0.1"})", "addresses"},
        {R"({"trap_receiver": "10.1.1.1:162"})", "trap_receiver"},
        {R"({"trap_receiver": "127.0.0.1"})", "trap_receiver"},
        {R"({"trap_receiver": "127.0.0.1:0"})", "trap_receiver"},
        {R"({"trap_receiver": "127.0.0.1:65536"})", "trap_receiver"},
        {R"({"web_port": 0})", "web_port"},
        {R"({"snmp_port": 70000})", "snmp_port"},
        {R"({"web_port": "80"})", "web_port"},  // text that is a number is a register form only
        {R"({"card": {"slot": 16}})", "slot"},
        {R"({"card": {"cam_card": 2}})", "cam_card"},
        {R"({"card": {"port_count": -1}})", "port_count"},
        {R"({"card": {"board_value": 1.5}})", "board_value"},
        {R"({"inputs": [{"port": 8}]})", "port"},
        {R"({"inputs": [{"port": 1}, {"port": 1}]})", "port"},
        {R"({"inputs": {"port": 1}})", "inputs"},
        {R"({"eeprom": "0G"})", "eeprom"},
        {R"({"eeprom": "012"})", "eeprom"},
        {R"({"cam_present": "yes"})", "cam_present"},
        {R"({"temperature_mdeg": 45.5})", "temperature_mdeg"},
        {R"({"commands": {"date": {"result": "ok"}}})", "result"},
        {R"({"files": {"/etc/passwd": {"text": "x"}}})", "files"},
        {R"({"files": {"/ombrix_data/../../etc/x": {"text": "x"}}})", "files"},
        {R"({"files": {"/ombrix_data/a": {"hex": "0G"}}})", "files"},
        {R"({"files": {"/ombrix_data/a": {"hex": "012"}}})", "files"},
        {R"({"files": {"/ombrix_data/a": "text"}})", "files"},
        {R"({"files": {"/ombrix_data/a": {"text": "x", "hex": "00"}}})", "files"},
    };
    for (const Case &c : cases) {
        Errors();
        EXPECT_EQ(SimProfile_Load(Write(c.json)), SIM_PROFILE_REFUSED) << c.json;
        std::vector<std::string> errors = Errors();
        // Exactly one line may name the key, so a fault that is reported twice fails as well.
        EXPECT_EQ(ErrorsNaming(errors, std::string("\"") + c.key + "\""), 1) << c.json;
        const SimProfile_st &p = SimProfile_Get();
        if (std::string_view(c.key) == "web_port") {
            EXPECT_EQ(p.webPort, 8080);
        } else if (std::string_view(c.key) != "port" && std::string_view(c.key) != "inputs") {
            ExpectDefaults(p);
        }
    }
    // A profile that holds more EEPROM bytes than the chip has.
    EXPECT_EQ(SimProfile_Load(Write("{\"eeprom\": \"" + std::string(1026, 'A') + "\"}")), SIM_PROFILE_REFUSED);
    EXPECT_FALSE(SimProfile_Get().eepromPresent);
}

TEST_F(ProfileTest, ShippedDefaultProfileIsCleanAndADvbS2CiCardInSlot3)
{
    Errors();
    // SOURCE_DIR is joined to the path at compile time, so the test finds the shipped file from
    // any working directory.
    EXPECT_EQ(SimProfile_Load(SOURCE_DIR "/sim/profiles/default.json"), SIM_PROFILE_OK);
    EXPECT_TRUE(Errors().empty());
    const SimProfile_st &p = SimProfile_Get();
    EXPECT_EQ(p.card.slot, 3u);
    EXPECT_EQ(p.card.boardValue, 1u);
    EXPECT_EQ(p.card.camCard, 0u);
    EXPECT_EQ(p.card.portCount, 4u);
    EXPECT_TRUE(p.eepromPresent);
    EXPECT_EQ(p.eeprom[0], 0x01);
    EXPECT_EQ(SimProfile_CardAddress(3), 0x7F00000Eu);
    // A feed that is there on every port.
    ASSERT_EQ(p.inputCount, 4u);
    for (u32 i = 0; i < p.inputCount; ++i) {
        // The entries must be in port order, one for each of the four ports.
        EXPECT_EQ(p.inputs[i].port, i);
        // The feed must exist in the source tree as a plain file; moving or renaming one means
        // changing the default profile too.
        EXPECT_TRUE(std::filesystem::is_regular_file(p.inputs[i].feed)) << p.inputs[i].feed;
    }
}

}  // namespace

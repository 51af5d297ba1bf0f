// Board identity commands on the simulated EEPROM, and the upgrade of an
// uploaded package.
#include "web/web_board.h"

#include "board/resource.h"
#include "common/files.h"
#include "common/journal.h"
#include "core/cmd.h"
#include "devices/eeprom.h"
#include "devices/phy.h"
#include "peer/upgrade.h"
#include "web/tuner_card.h"
#include "web/web_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using webtest::Code;
using webtest::Command;
using webtest::Data;
using webtest::Number;

// Drives the web commands that show and change the board identity record, and the one that
// installs an uploaded package. WebBoard stores a known record in the file behind the simulated
// EEPROM; its tests send a command and compare the reply code, the stored bytes and the log.
// WebUpgrade adds a fixed board type and versions, and leaves an upload at the path in
// g_arcUpgradeFiledir, which has to be set before "Upgrade.w" is sent. Its teardown waits for the
// upgrade reporter to end before it puts the shared board and PHY state back.
EEPROMInfo_st Info(const char *board, const char *serial, const char *rev, u16 assembly, const char *bcs)
{
    EEPROMInfo_st info{};
    // strncpy fills the rest of the given length with zeros, which Same relies on, and adds no
    // terminator when the text has EEPROM_TEXT_LEN characters or more.
    std::strncpy(info.BoardID, board, EEPROM_TEXT_LEN);
    std::strncpy(info.SerialNum, serial, EEPROM_TEXT_LEN);
    std::strncpy(info.Rev, rev, EEPROM_TEXT_LEN);
    info.Assembly = assembly;
    std::strncpy(info.BCS, bcs, EEPROM_TEXT_LEN);
    return info;
}

// A failed read is recorded as a test failure but does not stop the caller, which still gets a
// record to compare.
EEPROMInfo_st Stored()
{
    EEPROMInfo_st info{};
    EXPECT_EQ(EEPROM_GetHardAuthorization(&info), 0u);
    return info;
}

// Compares all bytes, also those behind a terminator: the tail of a longer old text left in a
// field counts as a difference. Both records therefore have to start zeroed.
bool Same(const EEPROMInfo_st &a, const EEPROMInfo_st &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The marker keeps an absent or non-string field apart from an empty string, which is a valid
// value in these replies.
std::string Text(const cJSON *data, const char *key)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(data, key);
    return cJSON_IsString(item) ? item->valuestring : "<missing>";
}

class WebBoard : public webtest::TunerCard {
protected:
    void SetUp() override
    {
        TunerCard::SetUp();
        // A fatal failure inside a helper only leaves that helper; the macro makes the set-up stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6, "", "", R"(, "eeprom": "FF")"));
        original_ = Info("JN-DVBC", "SN0001", "A1", 1234, "bcs");
        ASSERT_EQ(EEPROM_SetHardAuthorization(&original_), 0u);
        // Drops the log lines of the set-up, so that the counts in the tests start from zero.
        Clear();
    }
    std::string EepromFile() const { return Path_Resolve(EEPROM_FILE_PATH); }
    // The record SetUp stores, and the one each case of the set test starts from again.
    EEPROMInfo_st original_{};
};

TEST_F(WebBoard, GetShowsTheRecord)
{
    // The command takes no input, so a body that does not parse does not matter.
    const auto reply = Command("GetEEPROMInfo.w", "not even JSON");
    ASSERT_EQ(Code(reply), 0);
    const cJSON *data = Data(reply);
    EXPECT_EQ(webtest::Keys(data), (std::vector<std::string>{"BoardID", "SerialNum", "Rev", "Assembly", "BCS"}));
    EXPECT_EQ(Text(data, "BoardID"), "JN-DVBC");
    EXPECT_EQ(Text(data, "SerialNum"), "SN0001");
    EXPECT_EQ(Text(data, "Rev"), "A1");
    EXPECT_EQ(Number(data, "Assembly"), 1234);
    EXPECT_EQ(Text(data, "BCS"), "bcs");

    // No readable EEPROM: success with empty fields.
    fs::remove(EepromFile());
    const auto empty = Command("GetEEPROMInfo.w", "");
    ASSERT_EQ(Code(empty), 0);
    for (const char *key : {"BoardID", "SerialNum", "Rev", "BCS"}) EXPECT_EQ(Text(Data(empty), key), "") << key;
    EXPECT_EQ(Number(Data(empty), "Assembly"), 0);
    // Two reads were made but only the second failed, hence one line.
    EXPECT_EQ(Count("INFO", "WEB", "EEPROM_Read Error"), 1);
}

TEST_F(WebBoard, SetTakesEachFieldWithinItsSize)
{
    const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    // Fields a body does not name keep their stored value. 7.9 is cut to 7, a number given for a
    // text field is ignored, and an empty string clears the field. Keys match in either case and
    // the first match wins: with "rev" ahead of "Rev", "lower" is stored.
    const struct {
        std::string body;
        EEPROMInfo_st expected;
    } cases[] = {
        {R"({"BoardID":")" + twenty + R"("})", Info(twenty.c_str(), "SN0001", "A1", 1234, "bcs")},
        {R"({"Rev":"B2","BCS":"new"})", Info("JN-DVBC", "SN0001", "B2", 1234, "new")},
        {R"({"Assembly":65535})", Info("JN-DVBC", "SN0001", "A1", 65535, "bcs")},
        {R"({"Assembly":7.9})", Info("JN-DVBC", "SN0001", "A1", 7, "bcs")},
        {R"({"Assembly":0})", Info("JN-DVBC", "SN0001", "A1", 0, "bcs")},
        {R"({"Rev":5})", Info("JN-DVBC", "SN0001", "A1", 1234, "bcs")},
        {R"({"rev":"lower","Rev":"upper"})", Info("JN-DVBC", "SN0001", "lower", 1234, "bcs")},
        {R"({"BoardID":""})", Info("", "SN0001", "A1", 1234, "bcs")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        // A set merges into the stored record, so each case needs a fresh start: otherwise "B2"
        // from the second case would still be there in the third.
        ASSERT_EQ(EEPROM_SetHardAuthorization(&original_), 0u);
        const auto reply = Command("SetEEPROMInfo.w", c.body);
        ASSERT_EQ(Code(reply), 0);
        EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(reply.get(), "description")));
        EXPECT_TRUE(Same(Stored(), c.expected));
    }
    // Twenty characters come back as twenty, not run on into the serial number.
    ASSERT_EQ(Code(Command("SetEEPROMInfo.w", R"({"BoardID":")" + twenty + R"("})")), 0);
    EXPECT_EQ(Text(Data(Command("GetEEPROMInfo.w", "")), "BoardID"), twenty);
    EXPECT_EQ(Text(Data(Command("GetEEPROMInfo.w", "")), "SerialNum"), "SN0001");
}

TEST_F(WebBoard, AnOversizedFieldWritesNothing)
{
    const std::string before = testcommon::ReadText(EepromFile());
    // The first body has a valid Rev ahead of a BoardID of 21 characters: the Rev must not be
    // stored either, so all fields are checked before the write. 65536 and -1 lie just outside the
    // range 0 to 65535 of a u16.
    for (const char *body : {R"({"Rev":"ok","BoardID":"ABCDEFGHIJKLMNOPQRSTU"})", R"({"Assembly":65536})",
                             R"({"Assembly":-1})", R"({"BCS":"ABCDEFGHIJKLMNOPQRSTU"})",
                             R"({"Rev":"ABCDEFGHIJKLMNOPQRSTU"})"}) {
        SCOPED_TRACE(body);
        const auto reply = Command("SetEEPROMInfo.w", body);
        EXPECT_EQ(Code(reply), 781);
        EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(reply.get(), "description")));
        EXPECT_EQ(testcommon::ReadText(EepromFile()), before);
    }
    const auto serial = Command("SetSerialNum.w", R"({"SerialNum":"ABCDEFGHIJKLMNOPQRSTU"})");
    EXPECT_EQ(Code(serial), 781);
    EXPECT_EQ(testcommon::ReadText(EepromFile()), before);
    // A body that does not parse has a code of its own, 774, apart from the 781 of an oversized
    // field.
    EXPECT_EQ(Code(Command("SetEEPROMInfo.w", "not JSON")), 774);
    EXPECT_EQ(Code(Command("SetSerialNum.w", "")), 774);
    EXPECT_EQ(testcommon::ReadText(EepromFile()), before);
}

TEST_F(WebBoard, SerialNumberAloneChanges)
{
    // This command takes the serial number only: the BoardID in the same body leaves "JN-DVBC" in
    // place.
    ASSERT_EQ(Code(Command("SetSerialNum.w", R"({"SerialNum":"SN0002","BoardID":"ignored"})")), 0);
    EXPECT_TRUE(Same(Stored(), Info("JN-DVBC", "SN0002", "A1", 1234, "bcs")));
    EXPECT_EQ(Count("INFO", "WEB", "SerialNum = SN0002"), 1);
    EXPECT_EQ(Count("INFO", "WEB", "WEB: web_processSetSerialNum2EEPROM"), 1);
}

TEST_F(WebBoard, AnUnreadableRecordIsNotOverwritten)
{
    // A read that fails: the fields not named would be written empty.
    fs::remove(EepromFile());
    // A directory at the file's path exists but cannot be read as a file, which gives a read error
    // rather than a missing file.
    fs::create_directories(EepromFile());
    for (const char *command : {"SetSerialNum.w", "SetEEPROMInfo.w"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(Code(Command(command, R"({"SerialNum":"SN9","BoardID":"X"})")), 3);
    }
    EXPECT_EQ(Count("INFO", "WEB", "EEPROM_Read Error"), 2);
    // The command gives up at the read; a write is not even tried.
    EXPECT_EQ(Count("INFO", "WEB", "Set Web_SetEEPROMHardAuthorization Error"), 0);
    fs::remove(EepromFile());
    // With no file at all the set is refused too, and must not create a record that holds nothing
    // but the serial number. The get command, by contrast, answers this state with success and
    // empty fields.
    EXPECT_EQ(Code(Command("SetSerialNum.w", R"({"SerialNum":"SN9"})")), 3);
    EXPECT_FALSE(fs::exists(EepromFile()));
}

TEST_F(WebBoard, AFailedWriteIsAnsweredWithItsCode)
{
    // An EEPROM that reads (all zero) but takes no write.
    fs::remove(EepromFile());
    fs::create_symlink("/dev/full", EepromFile());
    for (const char *command : {"SetSerialNum.w", "SetEEPROMInfo.w"}) {
        SCOPED_TRACE(command);
        const auto reply = Command(command, R"({"SerialNum":"SN9","BoardID":"X"})");
        EXPECT_EQ(Code(reply), 3);
        // A failed write comes with a text, while the size refusals (781) have a null description.
        EXPECT_FALSE(cJSON_IsNull(cJSON_GetObjectItem(reply.get(), "description")));
    }
    EXPECT_EQ(Count("INFO", "WEB", "Set Web_SetEEPROMHardAuthorization Error"), 2);
    // The lines that name a completed set must not appear after a failed one.
    EXPECT_EQ(Count("INFO", "WEB", "WEB: web_processSetEEPROMInfo"), 0);
    EXPECT_EQ(Count("INFO", "WEB", "WEB: web_processSetSerialNum2EEPROM"), 0);
}

// A missing file gives an empty vector and no error, which is why the install test asserts that
// the package is not empty.
std::vector<u8> Fixture(const std::string &name)
{
    std::ifstream in(std::string(FIXTURES_DIR) + "/" + name, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

class WebUpgrade : public WebBoard {
protected:
    void SetUp() override
    {
        WebBoard::SetUp();
        for (const char *dir : {"/ombrix_app/app", "/var/volatile", "/var/tmp", "/tmp"})
            fs::create_directories(Path_Resolve(dir));
        Resource_st *self = Resource_getSelfHandle();
        ASSERT_NE(self, nullptr);
        savedSelf_ = *self;  // the board type decides more than the upgrade: the next test gets it back
        self->u8BoardType = 17;
        self->u32SoftVersion = 0x010614;
        self->u32LogicVersion = 0x10000;
        // The PHY parameters are shared by the whole process; the old chip kind is kept for
        // TearDown.
        savedPhy_ = Phy_GetPhyParams()->chipKind;
        Phy_GetPhyParams()->chipKind = PHY_KIND_NONE;
        upgrade_Reset();
        upgrade_SetWaitsEnabled(false);
        FTP_UpgradeProfileInit();
        Cmd_ClearSimResults();
        Clear();
    }
    void TearDown() override
    {
        // Waits at most 500 * 20 ms = 10 s for the reporter to end, since the reset and the
        // restored state below must not change under it while it runs.
        for (int i = 0; i < 500 && upgrade_IsReporterRunning() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        upgrade_Reset();
        Phy_GetPhyParams()->chipKind = savedPhy_;
        if (Resource_st *self = Resource_getSelfHandle(); self != nullptr) *self = savedSelf_;
        // An empty path means that no upload is waiting, so a later test does not pick up this
        // one.
        g_arcUpgradeFiledir[0] = '\0';
        WebBoard::TearDown();
    }
    // The upload as the server keeps it: the browser's body, at a real path.
    void Upload(const std::string &body)
    {
        const std::string path = Path_Resolve("/var/tmp/lighttpd-upload-test");
        testcommon::WriteText(path, body);
        std::snprintf(g_arcUpgradeFiledir, sizeof g_arcUpgradeFiledir, "%s", path.c_str());
    }
    // Wraps the package as a browser's form upload: a boundary line, the part headers, a blank
    // line, the raw bytes and the closing boundary with its two extra dashes. Building the string
    // from iterators keeps zero bytes in the package.
    static std::string FormPart(const std::vector<u8> &package)
    {
        return "------b7\r\nContent-Disposition: form-data; name=\"file\"; filename=\"pkg.bin\"\r\n"
               "Content-Type: application/octet-stream\r\n\r\n" +
               std::string(package.begin(), package.end()) + "\r\n------b7--\r\n";
    }
    // Looks in the journal of simulated commands for a call that is exactly the script's path with
    // no arguments. The journal is the evidence of an install here.
    static bool ScriptRan()
    {
        const std::string script = Path_Resolve(UPGRADE_WORK_LINK) + "/run.sh";
        for (const auto &argv : testcommon::ReadArgvs(Cmd_SimJournalPath()))
            if (argv == std::vector<std::string>{script}) return true;
        return false;
    }
    u32 savedPhy_ = 0;
    Resource_st savedSelf_{};
};

TEST_F(WebUpgrade, AnUploadedPackageIsInstalled)
{
    const std::vector<u8> package = Fixture("upgrade_ok.bin");
    ASSERT_FALSE(package.empty()) << "run tests/fixtures/make_upgrade_pkg.py";
    Upload(FormPart(package));
    const auto reply = Command("Upgrade.w", "");
    ASSERT_EQ(Code(reply), 0);
    EXPECT_EQ(Number(Data(reply), "upgradedelay"), 5);
    EXPECT_TRUE(ScriptRan());
    EXPECT_EQ(upgrade_GetProgressState(), UPGRADE_PRO_INSTALLED);
    // The upload is deleted once it has been installed.
    EXPECT_FALSE(fs::exists(g_arcUpgradeFiledir));
    EXPECT_EQ(Count("INFO", "WEB", "click Upload button!(Web_Upgrade)"), 1);
}

TEST_F(WebUpgrade, RefusedUploadsInstallNothing)
{
    // The bare run of x has no form headers around it, so it fails ahead of any look at a package.
    // The other three are proper uploads with a faulty package, and each has its own code and
    // text.
    const struct {
        const char *name;
        std::string body;
        double code;
        const char *text;
    } cases[] = {
        {"not a form part", std::string(256, 'x'), 10, "Check network synchronization failed"},
        {"bad CRC", FormPart(Fixture("upgrade_bad_crc.bin")), 5, "CRC error!"},
        {"bad magic", FormPart(Fixture("upgrade_bad_magic.bin")), 9, "Check upgrade file header failed"},
        {"path leaves the folder", FormPart(Fixture("upgrade_dotdot.bin")), 18, "Unzip upgrade file failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Upload(c.body);
        const auto reply = Command("Upgrade.w", "");
        EXPECT_EQ(Code(reply), c.code);
        const cJSON *text = cJSON_GetObjectItem(reply.get(), "description");
        ASSERT_TRUE(cJSON_IsString(text));
        EXPECT_STREQ(text->valuestring, c.text);
        // Checked after each case, so that a script run by a refused package is blamed on the
        // right one.
        EXPECT_FALSE(ScriptRan());
    }
    g_arcUpgradeFiledir[0] = '\0';
    EXPECT_EQ(Code(Command("Upgrade.w", "")), 4);
}

}  // namespace

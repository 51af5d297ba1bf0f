// Upgrade: packages made by tests/fixtures/make_upgrade_pkg.py installed on the
// simulated card, each refusal with nothing installed, the FTP road with its
// progress reports to a loopback back board, and the time-out.
#include "peer/upgrade.h"

#include "board/resource.h"
#include "board/status.h"
#include "chassis/frame_listener.h"
#include "chassis/ipclient.h"
#include "chassis/iplink_frame.h"
#include "common/log_capture.h"
#include "common/platform_select.h"
#include "core/cmd.h"
#include "core/platform.h"
#include "devices/phy.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What the back board reads in the progress record, as written down for it.
constexpr u8 STATE_FAILED = 2;
constexpr u8 STATE_DOWNLOADING = 3;
constexpr u8 STATE_INSTALLED = 10;
constexpr u16 PROGRESS_CMD = 3847;
constexpr u32 PROGRESS_LEN = 40;
constexpr u32 ERR_DOWNLOAD = 2565;

constexpr u32 BACK_BOARD_ADDR = 0x7F00001E;  // 127.0.0.30
constexpr u8 OWN_SLOT = 3;
constexpr u32 BOARD_TYPE = 17;

struct Report {
    u16 command;
    std::vector<u8> payload;
};

// A back board on loopback: keeps every frame and answers 1.
class BackBoard : public chassistest::FrameListener {
public:
    BackBoard() : FrameListener(BACK_BOARD_ADDR) {}
    std::vector<Report> Reports()
    {
        std::vector<Report> reports;
        for (const chassistest::Frame &f : Frames()) {
            reports.push_back({f.head.u16CMD, f.payload});
        }
        return reports;
    }
};

std::vector<u8> Fixture(const std::string &name)
{
    std::ifstream in(std::string(FIXTURES_DIR) + "/" + name, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

UpgradeHeader_st HeaderOf(const std::vector<u8> &package)
{
    UpgradeHeader_st h{};
    UpgradeHeader_Parse(package.data(), &h);
    return h;
}

// The process's file-creation mask, read without setting it.
fs::perms Umask()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<fs::perms>(std::stoul(line.substr(6), nullptr, 8));
    }
    ADD_FAILURE() << "no Umask line in /proc/self/status";
    return fs::perms::none;
}

class UpgradeTest : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        testlog::LogCapture::SetUp();
        for (const char *dir : {"/ombrix_data", "/ombrix_app/app", "/var/volatile", "/tmp"}) {
            fs::create_directories(Path_Resolve(dir));
        }
        const fs::path profile = root_ / "profile.json";
        std::ofstream(profile) << "{\"card\": {\"slot\": " << static_cast<int>(OWN_SLOT) << "}}";
        testcommon::SelectPlatform(profile.string());
        Cmd_ClearSimResults();
        savedSlot_ = Status_GetSlotID();
        Status_SetSlotID(OWN_SLOT);
        Resource_Reset();
        Resource_st *self = Resource_GetHandle(OWN_SLOT);
        self->u8SlotID = OWN_SLOT;
        self->u8BoardType = BOARD_TYPE;
        self->u32SoftVersion = 0x010614;
        self->u32LogicVersion = 0x10000;
        Resource_setBackBoardIpAddr(BACK_BOARD_ADDR);
        ASSERT_NE(backBoard_.Port(), 0);
        IPComm_SetPeerPort(backBoard_.Port());
        savedPhy_ = Phy_GetPhyParams()->chipKind;
        Phy_GetPhyParams()->chipKind = PHY_KIND_NONE;
        upgrade_Reset();
        upgrade_SetWaitsEnabled(false);
        FTP_UpgradeProfileInit();
        Clear();
    }

    void TearDown() override
    {
        for (int i = 0; i < 500 && upgrade_IsReporterRunning() != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        upgrade_Reset();
        Phy_GetPhyParams()->chipKind = savedPhy_;
        IPComm_SetPeerPort(8000);
        Resource_Reset();
        Status_SetSlotID(savedSlot_);
        Cmd_ClearSimResults();
        testcommon::SelectPlatform("");
        testlog::LogCapture::TearDown();
    }

    static void Place(const std::vector<u8> &package)
    {
        ASSERT_EQ(upgrade_RecieveFile(package.data(), static_cast<u32>(package.size())), 0u);
    }

    // The good package with another version text in its 28 bytes at offset 60.
    static void PlaceWithVersion(const std::string &text)
    {
        std::vector<u8> package = Fixture("upgrade_ok.bin");
        ASSERT_GT(package.size(), 256u) << "run tests/fixtures/make_upgrade_pkg.py";
        std::fill(package.begin() + 60, package.begin() + 88, 0);
        std::copy(text.begin(), text.end(), package.begin() + 60);
        Place(package);
    }

    static std::vector<std::vector<std::string>> Journal()
    {
        std::vector<std::vector<std::string>> out;
        std::ifstream in(Cmd_SimJournalPath());
        std::string line;
        while (std::getline(in, line)) {
            cJSON *root = cJSON_Parse(line.c_str());
            std::vector<std::string> argv;
            const cJSON *arg = nullptr;
            cJSON_ArrayForEach(arg, cJSON_GetObjectItemCaseSensitive(root, "argv"))
            {
                argv.emplace_back(arg->valuestring);
            }
            cJSON_Delete(root);
            out.push_back(argv);
        }
        return out;
    }

    static bool ScriptRan()
    {
        const std::string script = Path_Resolve(UPGRADE_WORK_LINK) + "/run.sh";
        for (const auto &argv : Journal()) {
            if (argv == std::vector<std::string>{script}) {
                return true;
            }
        }
        return false;
    }

    static std::string ReadText(const std::string &fixedPath)
    {
        std::ifstream in(Path_Resolve(fixedPath));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The snapshot is marked for the new software: the store's own trace.
    static bool SnapshotMarked()
    {
        return Count("ERROR", "PARAM", "OID_ModifyVersionNumber") > 0 ||
               fs::exists(Path_Resolve("/ombrix_data/oiddata.conf"));
    }

    std::vector<u8> States()
    {
        std::vector<u8> states;
        for (const Report &r : backBoard_.Reports()) {
            EXPECT_EQ(r.command, PROGRESS_CMD);
            EXPECT_EQ(r.payload.size(), PROGRESS_LEN);
            if (r.payload.size() == PROGRESS_LEN) {
                EXPECT_EQ(r.payload[0], OWN_SLOT);
                EXPECT_EQ(r.payload[12] | r.payload[13] << 8, PROGRESS_CMD);
                EXPECT_EQ(r.payload[36], BOARD_TYPE);
                states.push_back(r.payload[14]);
            }
        }
        return states;
    }

    static u32 ErrorCodeOf(const Report &r)
    {
        return r.payload[8] | r.payload[9] << 8 | r.payload[10] << 16 | static_cast<u32>(r.payload[11]) << 24;
    }

    BackBoard backBoard_;
    u8 savedSlot_ = 0;
    u32 savedPhy_ = 0;
};

TEST_F(UpgradeTest, PacketRoadInstallsThePackageAndRecordsItsVersion)
{
    const std::vector<u8> package = Fixture("upgrade_ok.bin");
    ASSERT_FALSE(package.empty()) << "run tests/fixtures/make_upgrade_pkg.py";
    Place(package);

    EXPECT_EQ(upgrade_UpgradeSystem(UPGRADE_FILE, 0), 0u);

    EXPECT_TRUE(ScriptRan());
    EXPECT_EQ(upgrade_GetProgressState(), STATE_INSTALLED);
    EXPECT_EQ(upgrade_GetProgress().u32ErrCode, 0u);
    // run.sh, zz.zz, app/ and app/readme.txt.
    EXPECT_EQ(Count("INFO", "SYS", "] upgrade package unpacked, 4 members"), 1);
    cJSON *v = cJSON_Parse(ReadText(UPGRADE_VERSION_FILE).c_str());
    ASSERT_NE(v, nullptr);
    // Members in the order the resource record's reader and the back board expect.
    const char *keys[] = {"MachineType", "BoardType", "BigVerNum", "MidVerNum", "MinVerNum", "Tag"};
    const cJSON *item = v->child;
    for (const char *key : keys) {
        ASSERT_NE(item, nullptr);
        EXPECT_STREQ(item->string, key);
        item = item->next;
    }
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(v, "MachineType")->valueint, 26);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(v, "BoardType")->valueint, 17);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(v, "BigVerNum")->valueint, 1);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(v, "MidVerNum")->valueint, 6);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(v, "MinVerNum")->valueint, 20);
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(v, "Tag")->valuestring, "test");
    cJSON_Delete(v);

    // The version took: nothing goes to the second partition.
    EXPECT_FALSE(fs::exists(Path_Resolve("/tmp/jffs2/upgradeVersion.json")));
    EXPECT_GT(Count("INFO", "UPGRADE", "SoftVersion has been changed successfully"), 0);
    // Working folders and the upgrade file are gone; no report on this road.
    EXPECT_FALSE(fs::exists(Path_Resolve(UPGRADE_WORK_DIR)));
    EXPECT_FALSE(fs::is_symlink(Path_Resolve(UPGRADE_WORK_LINK)));
    EXPECT_FALSE(fs::exists(Path_Resolve(UPGRADE_FILE)));
    EXPECT_TRUE(backBoard_.Reports().empty());
    EXPECT_TRUE(SnapshotMarked());
}

// The version text's tag holds up to 19 characters, all of them recorded.
TEST_F(UpgradeTest, ATagOfNineteenCharactersIsRecordedWhole)
{
    std::vector<u8> package = Fixture("upgrade_ok.bin");
    ASSERT_FALSE(package.empty()) << "run tests/fixtures/make_upgrade_pkg.py";
    const std::string text = "V1.6.20.ABCDEFGHIJKLMNOPQRS";  // 27 bytes and its 0 fill the 28 at offset 60
    std::fill(package.begin() + 60, package.begin() + 88, 0);
    std::copy(text.begin(), text.end(), package.begin() + 60);
    Place(package);
    EXPECT_EQ(upgrade_UpgradeSystem(UPGRADE_FILE, 0), 0u);
    cJSON *v = cJSON_Parse(ReadText(UPGRADE_VERSION_FILE).c_str());
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(v, "Tag")->valuestring, "ABCDEFGHIJKLMNOPQRS");
    cJSON_Delete(v);
    EXPECT_GT(Count("INFO", "UPGRADE", "SoftVersion has been changed successfully"), 0);
}

// Every decimal digit reads as itself in each of the three numbers.
TEST_F(UpgradeTest, VersionNumbersOfEveryDigitAreRecorded)
{
    struct Row {
        const char *text;
        int big, mid, min;
    };
    const Row rows[] = {
        {"V1.6.29.t", 1, 6, 29}, {"V1.9.0.t", 1, 9, 0}, {"V9.8.7.t", 9, 8, 7}, {"V3.45.255.t", 3, 45, 255},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        upgrade_Reset();
        upgrade_SetWaitsEnabled(false);
        ASSERT_NO_FATAL_FAILURE(PlaceWithVersion(r.text));
        ASSERT_EQ(upgrade_UpgradeSystem(UPGRADE_FILE, 0), 0u);
        cJSON *v = cJSON_Parse(ReadText(UPGRADE_VERSION_FILE).c_str());
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(v, "BigVerNum")->valueint, r.big);
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(v, "MidVerNum")->valueint, r.mid);
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(v, "MinVerNum")->valueint, r.min);
        cJSON_Delete(v);
    }
}

// Each of the three numbers must be there and fit its byte of the version
// number: 255 is the last kept, 256 and a missing number refuse the header.
TEST_F(UpgradeTest, VersionTextWithoutANumberOrAboveAByteIsARefusedHeader)
{
    struct Row {
        const char *text;
        u32 result;
    };
    const Row rows[] = {
        {"V255.255.255.t", 0},
        {"V256.6.20.t", 9},
        {"V1.256.20.t", 9},
        {"V1.6.256.t", 9},
        {"V.6.20.t", 9},
        {"V1..20.t", 9},
        {"V1.6..t", 9},
        {"V1.6", 9},
        {"1.6.20.t", 9},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        upgrade_Reset();
        upgrade_SetWaitsEnabled(false);
        fs::remove(Path_Resolve(UPGRADE_VERSION_FILE));
        ASSERT_NO_FATAL_FAILURE(PlaceWithVersion(r.text));
        EXPECT_EQ(upgrade_UpgradeSystem(UPGRADE_FILE, 0), r.result);
        EXPECT_EQ(fs::exists(Path_Resolve(UPGRADE_VERSION_FILE)), r.result == 0);
    }
}

// The header's fields at their offsets, little-endian, the version text as
// it stands; the encoder writes only the 256 bytes given to it.
TEST(UpgradeHeader, EncodedFieldsSitAtTheirOffsets)
{
    UpgradeHeader_st h{};
    h.u32Magic = 0x99999999;
    h.u32BoardType = 0x11223344;
    h.u32DataLen = 0x01020304;
    h.u32Crc = 0xA1B2C3D4;
    h.u32MachineType = 26;
    std::memcpy(h.acVersion, "V1.6.20.test", 12);
    std::array<u8, 16 + 256 + 16> bytes{};
    bytes.fill(0xEE);
    UpgradeHeader_Encode(h, bytes.data() + 16);
    const u8 *b = bytes.data() + 16;
    struct Field {
        size_t at;
        std::array<u8, 4> le;
    };
    const Field fields[] = {{0, {0x99, 0x99, 0x99, 0x99}},
                            {12, {0x44, 0x33, 0x22, 0x11}},
                            {24, {0x04, 0x03, 0x02, 0x01}},
                            {32, {0xD4, 0xC3, 0xB2, 0xA1}},
                            {88, {26, 0, 0, 0}}};
    for (const Field &f : fields) {
        SCOPED_TRACE(f.at);
        EXPECT_EQ(std::vector<u8>(b + f.at, b + f.at + 4), std::vector<u8>(f.le.begin(), f.le.end()));
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b + 60), 12), "V1.6.20.test");
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(bytes[i], 0xEE) << "before the header, byte " << i;
        EXPECT_EQ(bytes[16 + 256 + i], 0xEE) << "after the header, byte " << i;
    }
    UpgradeHeader_st back{};
    UpgradeHeader_Parse(b, &back);
    EXPECT_EQ(back.u32BoardType, 0x11223344u);
    EXPECT_EQ(back.u32DataLen, 0x01020304u);
}

// A null path ends the upgrade under way: the FTP-transfer flag cleared,
// state 2, result 4.
TEST_F(UpgradeTest, NullPathFailsAndClearsTheTransferFlag)
{
    Place(Fixture("upgrade_ok.bin"));
    ASSERT_EQ(upgrade_FTPUpgradeMode(), 0u);
    ASSERT_EQ(g_isFtpUpgrading, 1);
    EXPECT_EQ(upgrade_UpgradeSystem(nullptr, 0), 4u);
    EXPECT_EQ(g_isFtpUpgrading, 0);
    EXPECT_EQ(upgrade_GetProgressState(), STATE_FAILED);
}

// The part header starts at a line holding "filename=": a form part without
// one, whose data holds the word, has no part header to end (10), and the
// file stays as it was.
TEST_F(UpgradeTest, FileNameOnlyInTheDataIsNoPartHeader)
{
    const std::string boundary = "------WebKitFormBoundaryq7Zt";
    const std::string body = boundary + "\r\n" + "Content-Disposition: form-data; name=\"file\"\r\n" + "\r\n" +
                             "filename=x\r\n" + "data\r\n" + boundary + "--\r\n";
    Place(std::vector<u8>(body.begin(), body.end()));
    EXPECT_EQ(upgrade_DelNetHeader(UPGRADE_FILE), 10u);
    EXPECT_EQ(ReadText(UPGRADE_FILE), body);
}

TEST_F(UpgradeTest, FtpRoadFetchesFromTheBackBoardAndReportsStatesInOrder)
{
    // The transfer's result on the simulated card: the file where ftpget puts it.
    Place(Fixture("upgrade_ok.bin"));
    EXPECT_EQ(upgrade_FTPUpgradeMode(), 0u);
    const auto journal = Journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.front(),
              (std::vector<std::string>{"ftpget", "127.0.0.30", Path_Resolve(UPGRADE_FILE), "upgradefile"}));
    EXPECT_EQ(upgrade_GetProgressState(), STATE_DOWNLOADING);
    EXPECT_EQ(g_isFtpUpgrading, 1);

    upgrade_ReporterBegin();
    EXPECT_TRUE(upgrade_ReporterCycle(0));
    EXPECT_TRUE(upgrade_ReporterCycle(1));  // unchanged: not sent again
    EXPECT_EQ(upgrade_UpgradeSystem(UPGRADE_FILE, 0), 0u);
    EXPECT_FALSE(upgrade_ReporterCycle(2));

    EXPECT_EQ(States(), (std::vector<u8>{STATE_DOWNLOADING, STATE_INSTALLED}));
    EXPECT_TRUE(ScriptRan());
    EXPECT_EQ(g_isFtpUpgrading, 0);
    // From the download's 3 each installation step adds one: 4 to 9.
    for (int n = 4; n <= 9; ++n) {
        const std::string line =
            std::to_string(n) + "upgrade_CheckUpgrade_u8CurUpgradeProFlag = [" + std::to_string(n) + "]";
        EXPECT_EQ(Count("INFO", "SYS", line), 1) << line;
    }
}

// The cache drop of the installation writes the number 3 into the kernel's
// control file.
TEST_F(UpgradeTest, InstallationDropsTheCachesWithThree)
{
    const fs::path drop = Path_Resolve("/proc/sys/vm/drop_caches");
    fs::create_directories(drop.parent_path());
    std::ofstream(drop).put('0');
    Place(Fixture("upgrade_ok.bin"));
    ASSERT_EQ(upgrade_UpgradeSystem(UPGRADE_FILE, 0), 0u);
    const std::string text = ReadText("/proc/sys/vm/drop_caches");
    EXPECT_TRUE(text == "3" || text == "3\n") << "[" << text << "] " << text.size();
}

TEST_F(UpgradeTest, FileThatNeverArrivesIsFetchedSevenTimesThenReportedAsFailed)
{
    Cmd_SetSimResult("ftpget", 1);
    EXPECT_EQ(upgrade_FTPUpgradeMode(), 0u);
    u32 tries = 0;
    for (const auto &argv : Journal()) {
        tries += !argv.empty() && argv[0] == "ftpget" ? 1 : 0;
    }
    EXPECT_EQ(tries, 7u);
    EXPECT_EQ(upgrade_GetProgressState(), STATE_FAILED);

    // The reporter thread sends the final state once and ends.
    ASSERT_EQ(SubUpgrade_TimeoutStart(), 0u);
    for (int i = 0; i < 500 && upgrade_IsReporterRunning() != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(upgrade_IsReporterRunning(), 0);
    const auto reports = backBoard_.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].payload[14], STATE_FAILED);
    EXPECT_EQ(ErrorCodeOf(reports[0]), ERR_DOWNLOAD);
    EXPECT_FALSE(ScriptRan());
}

struct Refusal {
    const char *file;
    u32 code;
    u32 phyKind;
};

class UpgradeRefusalTest : public UpgradeTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(UpgradeRefusalTest, RefusedPackageInstallsNothing)
{
    const Refusal &c = GetParam();
    Phy_GetPhyParams()->chipKind = c.phyKind;
    Place(Fixture(c.file));

    EXPECT_EQ(upgrade_UpgradeSystem(UPGRADE_FILE, 0), c.code) << c.file;

    EXPECT_EQ(upgrade_GetProgressState(), STATE_FAILED);
    EXPECT_EQ(upgrade_GetProgress().u32ErrCode, c.code);
    EXPECT_FALSE(ScriptRan());
    EXPECT_FALSE(fs::exists(Path_Resolve(UPGRADE_VERSION_FILE)));
    EXPECT_FALSE(fs::exists(Path_Resolve(UPGRADE_WORK_DIR)));
    EXPECT_FALSE(fs::exists(Path_Resolve(UPGRADE_FILE)));
    // Nothing of the package reached the disk, inside or outside the root.
    for (const auto &e : fs::recursive_directory_iterator(root_)) {
        EXPECT_NE(e.path().filename(), "evil.txt") << e.path();
        EXPECT_NE(e.path().filename(), "readme.txt") << e.path();
    }
    EXPECT_FALSE(fs::exists("/tmp/evil.txt") && fs::file_size("/tmp/evil.txt") == 2);
    // The snapshot is left as it was.
    EXPECT_FALSE(SnapshotMarked());
}

INSTANTIATE_TEST_SUITE_P(
    Packages, UpgradeRefusalTest,
    ::testing::Values(Refusal{"upgrade_bad_magic.bin", 9, PHY_KIND_NONE},
                      Refusal{"upgrade_bad_board.bin", 9, PHY_KIND_NONE},
                      Refusal{"upgrade_bad_machine.bin", 9, PHY_KIND_NONE},
                      Refusal{"upgrade_no_terminator.bin", 9, PHY_KIND_NONE},
                      Refusal{"upgrade_bad_length.bin", 7, PHY_KIND_NONE},
                      Refusal{"upgrade_bad_crc.bin", 5, PHY_KIND_NONE},
                      Refusal{"upgrade_old_version.bin", 2568, PHY_KIND_YT8521},
                      Refusal{"upgrade_dotdot.bin", 18, PHY_KIND_NONE},
                      Refusal{"upgrade_absolute.bin", 18, PHY_KIND_NONE},
                      Refusal{"upgrade_symlink.bin", 18, PHY_KIND_NONE},
                      Refusal{"upgrade_hardlink.bin", 18, PHY_KIND_NONE},
                      Refusal{"upgrade_link_absolute.bin", 18, PHY_KIND_NONE}),
    [](const auto &info) {
        std::string name = info.param.file;
        name = name.substr(8, name.size() - 12);  // between "upgrade_" and ".bin"
        return name;
    });

TEST_F(UpgradeTest, LinksInsideThePackageAndAScriptWithoutItsExecuteBitInstall)
{
    Place(Fixture("upgrade_inner_link.bin"));
    EXPECT_EQ(upgrade_UpgradeSystem(UPGRADE_FILE, 0), 0u);
    EXPECT_TRUE(ScriptRan());
    EXPECT_EQ(upgrade_GetProgressState(), STATE_INSTALLED);
}

TEST_F(UpgradeTest, LinkLeavingThroughAnEarlierLinkEndsWith18)
{
    // Inside by its name, outside once an earlier link is followed on disk.
    Place(Fixture("upgrade_link_through_link.bin"));
    EXPECT_EQ(upgrade_UpgradeSystem(UPGRADE_FILE, 0), 18u);
    EXPECT_FALSE(ScriptRan());
    EXPECT_FALSE(fs::exists(Path_Resolve(UPGRADE_WORK_DIR)));
    EXPECT_FALSE(fs::exists(Path_Resolve(UPGRADE_VERSION_FILE)));
}

TEST_F(UpgradeTest, ArchiveWithoutMarkerEndsWith18AfterUnpackingAndCleansUp)
{
    Place(Fixture("upgrade_no_marker.bin"));
    EXPECT_EQ(upgrade_UpgradeSystem(UPGRADE_FILE, 0), 18u);
    EXPECT_FALSE(ScriptRan());
    EXPECT_FALSE(fs::exists(Path_Resolve(UPGRADE_WORK_DIR)));
    EXPECT_FALSE(fs::is_symlink(Path_Resolve(UPGRADE_WORK_LINK)));
    EXPECT_FALSE(fs::exists(Path_Resolve(UPGRADE_VERSION_FILE)));
    // The package passed its member checks but did not unpack: the snapshot is untouched.
    EXPECT_FALSE(SnapshotMarked());
}

// A member that cannot be written (a file stands where its folder must go)
// fails the unpack after others were written: nothing of it stays, through
// the upgrade and through the unpack alone.
TEST_F(UpgradeTest, MemberThatCannotBeWrittenLeavesNothingUnpacked)
{
    const std::vector<u8> package = Fixture("upgrade_file_then_folder.bin");
    ASSERT_GT(package.size(), 256u) << "run tests/fixtures/make_upgrade_pkg.py";
    Place(package);
    EXPECT_EQ(upgrade_UpgradeSystem(UPGRADE_FILE, 0), 18u);
    EXPECT_FALSE(ScriptRan());
    EXPECT_FALSE(fs::exists(Path_Resolve(UPGRADE_WORK_DIR)));
    const fs::path folder = Path_Resolve("/var/unpack");
    fs::create_directories(folder);
    EXPECT_EQ(upgrade_UnpackPackageMembers(package.data() + 256, static_cast<u32>(package.size() - 256), "/var/unpack"),
              9u);
    EXPECT_TRUE(fs::is_empty(folder));
}

// The unpack alone refuses the same archives as the upgrade, with 9 and
// nothing written, as the fuzz target expects of it.
TEST_F(UpgradeTest, UnpackAloneRefusesAnArchiveThatLeavesItsFolder)
{
    const fs::path folder = Path_Resolve("/var/unpack");
    for (const char *file : {"upgrade_dotdot.bin", "upgrade_absolute.bin", "upgrade_symlink.bin",
                             "upgrade_hardlink.bin", "upgrade_link_absolute.bin"}) {
        SCOPED_TRACE(file);
        const std::vector<u8> package = Fixture(file);
        ASSERT_GT(package.size(), 256u) << "run tests/fixtures/make_upgrade_pkg.py";
        fs::remove_all(folder);
        fs::create_directories(folder);
        EXPECT_EQ(upgrade_UnpackPackageMembers(package.data() + 256, static_cast<u32>(package.size() - 256),
                                               "/var/unpack"),
                  9u);
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

// Members land with the mode the archive gives them, as "tar xvf" leaves
// them: the install script and its helpers executable, data files not.
TEST_F(UpgradeTest, UnpackedMembersKeepTheirExecuteBits)
{
    const std::vector<u8> package = Fixture("upgrade_ok.bin");
    ASSERT_GT(package.size(), 256u) << "run tests/fixtures/make_upgrade_pkg.py";
    const fs::path folder = Path_Resolve("/var/unpack");
    fs::remove_all(folder);
    fs::create_directories(folder);
    ASSERT_EQ(upgrade_UnpackPackageMembers(package.data() + 256, static_cast<u32>(package.size() - 256), "/var/unpack"),
              0u);
    struct Member {
        const char *name;
        bool executable;  // 0755 in the archive, else 0644
    };
    const Member members[] = {{"run.sh", true}, {"zz.zz", false}, {"app/readme.txt", false}};
    constexpr fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    for (const Member &m : members) {
        SCOPED_TRACE(m.name);
        const fs::perms p = fs::status(folder / m.name).permissions();
        EXPECT_NE(p & fs::perms::owner_read, fs::perms::none);
        EXPECT_NE(p & fs::perms::owner_write, fs::perms::none);
        EXPECT_EQ(p & exec, m.executable ? exec & ~Umask() : fs::perms::none);
    }
    fs::remove_all(folder);
}

// A reporter thread that cannot be created (no room for its stack) is not
// running, and the start gives 1282 with the reason logged.
TEST_F(UpgradeTest, ReporterThatCannotBeCreatedIsNotRunningAndGives1282)
{
    pthread_attr_t saved;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    pthread_attr_t huge;
    ASSERT_EQ(pthread_attr_init(&huge), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t{1} << 46), 0);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    upgrade_FTPUpgradeMode();
    const u32 rc = SubUpgrade_TimeoutStart();
    EXPECT_EQ(pthread_setattr_default_np(&saved), 0);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);
    EXPECT_EQ(rc, 1282u);
    EXPECT_EQ(upgrade_IsReporterRunning(), 0);
    EXPECT_EQ(Count("ERROR", "SYS", "SubUpgrade timeout process thread create error :"), 1);
    EXPECT_EQ(Count("INFO", "SYS", "SubUpgrade timeout process create successfully!"), 0);
    if (rc == 0) {
        upgradeCheckSubTimeout(241);  // a thread that did start ends at its next cycle
    }
}

TEST_F(UpgradeTest, FailingInstallScriptIsAFailedUpgrade)
{
    Cmd_SetSimResult("run.sh", 3);
    Place(Fixture("upgrade_ok.bin"));
    const u32 rc = upgrade_UpgradeSystem(UPGRADE_FILE, 0);
    EXPECT_NE(rc, 0u);
    EXPECT_TRUE(ScriptRan());
    EXPECT_EQ(upgrade_GetProgressState(), STATE_FAILED);
    EXPECT_EQ(upgrade_GetProgress().u32ErrCode, rc);
    EXPECT_FALSE(fs::exists(Path_Resolve(UPGRADE_VERSION_FILE)));
    EXPECT_FALSE(fs::exists(Path_Resolve(UPGRADE_WORK_DIR)));
    EXPECT_FALSE(SnapshotMarked());
}

TEST_F(UpgradeTest, TimeOutEndsTheUpgradeUnderWayAndStaysUntilRestart)
{
    Place(Fixture("upgrade_ok.bin"));
    upgrade_FTPUpgradeMode();
    upgrade_ReporterBegin();
    EXPECT_TRUE(upgrade_ReporterCycle(240));  // not yet: more than 240 s is needed
    EXPECT_EQ(upgrade_GetProgressState(), STATE_DOWNLOADING);
    EXPECT_TRUE(upgrade_ReporterCycle(241));
    EXPECT_EQ(upgrade_GetProgressState(), STATE_FAILED);
    EXPECT_EQ(upgrade_IsUpgradeTimeOut(), 1);
    EXPECT_FALSE(upgrade_ReporterCycle(242));
    EXPECT_EQ(States(), (std::vector<u8>{STATE_DOWNLOADING, STATE_FAILED}));
    EXPECT_EQ(ErrorCodeOf(backBoard_.Reports().back()), 2567u);

    // The installation under way sees the time-out once it accepted the payload.
    EXPECT_EQ(upgrade_CheckUpgrade(UPGRADE_FILE), 2567u);
    EXPECT_FALSE(ScriptRan());

    // Any later upgrade, by any road, ends the same way until the card restarts.
    for (const bool ftp : {false, true}) {
        Place(Fixture("upgrade_ok.bin"));
        if (ftp) {
            upgrade_FTPUpgradeMode();
        }
        EXPECT_EQ(upgrade_UpgradeSystem(UPGRADE_FILE, 0), 2567u) << ftp;
        EXPECT_EQ(upgrade_IsUpgradeTimeOut(), 1);
        EXPECT_EQ(upgrade_GetProgressState(), STATE_FAILED);
        EXPECT_EQ(upgrade_GetProgress().u32ErrCode, 2567u);
        EXPECT_FALSE(ScriptRan());
        EXPECT_FALSE(fs::exists(Path_Resolve(UPGRADE_VERSION_FILE)));
    }
    upgrade_Reset();  // what a restart does
    upgrade_SetWaitsEnabled(false);
    Place(Fixture("upgrade_ok.bin"));
    EXPECT_EQ(upgrade_UpgradeSystem(UPGRADE_FILE, 0), 0u);
    EXPECT_TRUE(ScriptRan());
}

TEST_F(UpgradeTest, HardwareMinimumsFollowThePhyAndTheNandMaker)
{
    constexpr u32 v1_4_40 = 0x010428, v1_4_41 = 0x010429, v1_6_11 = 0x01060B, v1_6_12 = 0x01060C;
    const std::string nand = Path_Resolve(UPGRADE_NAND_ID_FILE);
    struct Case {
        u32 phy;
        const char *nandText;  // nullptr: no file
        u32 version;
        u32 result;
        u32 minimum;
    } cases[] = {
        {PHY_KIND_YT8521, nullptr, v1_4_40, 2568, v1_4_41},
        {PHY_KIND_YT8521, nullptr, v1_4_41, 0, 0},
        {PHY_KIND_88E1510, nullptr, v1_4_40, 0, 0},
        {PHY_KIND_NONE, "0x2C\n", v1_4_40, 0, 0},
        {PHY_KIND_NONE, "0x01\n", v1_6_11, 2568, v1_6_12},
        {PHY_KIND_NONE, "0x01\n", v1_6_12, 0, 0},
        {PHY_KIND_NONE, "garbage", v1_4_40, 0, 0},
        // "0x%x" reads no id from a prefix without digits: no minimum.
        {PHY_KIND_NONE, "0x\n", v1_6_11, 0, 0},
        {PHY_KIND_NONE, "0xZZ\n", v1_6_11, 0, 0},
        {PHY_KIND_YT8521, "0x01\n", v1_4_40, 2568, v1_4_41},  // the PHY rule first
    };
    for (const Case &c : cases) {
        upgrade_Reset();
        Phy_GetPhyParams()->chipKind = c.phy;
        fs::remove(nand);
        if (c.nandText != nullptr) {
            std::ofstream(nand) << c.nandText;
        }
        EXPECT_EQ(upgrade_CheckCompatibility(17, c.version), c.result) << c.phy << " " << c.version;
        EXPECT_EQ(upgrade_GetProgress().u32MinVersion, c.minimum) << c.phy << " " << c.version;
    }
    Phy_GetPhyParams()->chipKind = PHY_KIND_YT8521;
    EXPECT_EQ(upgrade_CheckCompatibility(22, 0x010000), 0u);  // no minimum on this board
}

TEST_F(UpgradeTest, ProgressRecordIsFilledFromTheOwnResourceRecord)
{
    Status_SetSlotID(5);
    Resource_st *r = Resource_GetHandle(5);
    r->u8SlotID = 5;
    r->u8BoardType = 21;
    r->u32SoftVersion = 0x01060C;
    r->u32LogicVersion = 0x20001;
    FTP_UpgradeProfileInit();
    std::array<u8, PROGRESS_LEN> bytes{};
    UpgradeProFlag_Encode(upgrade_GetProgress(), bytes.data());
    const std::array<u8, PROGRESS_LEN> want{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x07, 0x0F, 0, 10,
                                                    1, 1, 0, 0, 0x0C, 0x06, 0x01, 0, 0x01, 0, 0x02, 0, 0, 0,
                                                    0, 0, 0, 0, 0, 0, 21, 0, 0, 0};
    EXPECT_EQ(bytes, want);
}

TEST_F(UpgradeTest, WebUploadIsUnwrappedBeforeTheChecks)
{
    const std::vector<u8> package = Fixture("upgrade_ok.bin");
    const std::string boundary = "------WebKitFormBoundaryq7Zt";
    auto wrap = [&](int extraHeadLines) {
        std::string body = boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"file\"; filename=\"upgrade.bin\"\r\n";
        for (int i = 0; i < extraHeadLines; ++i) {
            body += "X-Filler: " + std::to_string(i) + "\r\n";
        }
        body += "Content-Type: application/octet-stream\r\n\r\n";
        body.append(package.begin(), package.end());
        body += "\r\n" + boundary + "--\r\n";
        return std::vector<u8>(body.begin(), body.end());
    };
    Place(wrap(0));
    EXPECT_EQ(upgrade_UpgradeSystem(UPGRADE_FILE, 1), 0u);
    EXPECT_TRUE(ScriptRan());

    Place(wrap(60));
    EXPECT_EQ(upgrade_DelNetHeader(UPGRADE_FILE), 10u);
    std::vector<u8> noTail = wrap(0);
    noTail.resize(noTail.size() - boundary.size() - 6);
    Place(noTail);
    EXPECT_EQ(upgrade_DelNetHeader(UPGRADE_FILE), 10u);

    // The tail line needs its "\r\n" after the file: a boundary at the
    // file's first byte or its second is no tail; right after "\r\n" it
    // ends an empty file.
    const std::string head = boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"u.bin\"\r\n\r\n";
    struct Tail {
        const char *before;
        u32 result;
    } tails[] = {{"", 10}, {"\r", 10}, {"\r\n", 0}};
    for (const Tail &t : tails) {
        SCOPED_TRACE(testing::Message() << "bytes before the tail: " << std::strlen(t.before));
        const std::string body = head + t.before + boundary + "--\r\n";
        Place(std::vector<u8>(body.begin(), body.end()));
        EXPECT_EQ(upgrade_DelNetHeader(UPGRADE_FILE), t.result);
        if (t.result == 0) {
            EXPECT_EQ(fs::file_size(Path_Resolve(UPGRADE_FILE)), 0u);
        }
    }
}

TEST_F(UpgradeTest, VersionFileThatDidNotTakeIsWrittenToTheSecondPartition)
{
    const std::vector<u8> package = Fixture("upgrade_ok.bin");
    const UpgradeHeader_st header = HeaderOf(package);
    ASSERT_EQ(storeVersionFromHeader(header), 0u);
    UpgradeHeader_st other = header;
    std::memset(other.acVersion, 0, sizeof(other.acVersion));
    std::strcpy(other.acVersion, "V1.6.20.other");

    upgrade_CheckSoftVersionModify(other);

    const std::string copy = ReadText("/tmp/jffs2/upgradeVersion.json");
    EXPECT_NE(copy.find("\"other\""), std::string::npos) << copy;
    bool mounted = false;
    for (const auto &argv : Journal()) {
        mounted = mounted || (argv.size() == 5 && argv[0] == "mount" && argv[2] == "jffs2" &&
                              argv[4] == Path_Resolve("/tmp/jffs2"));
    }
    EXPECT_TRUE(mounted);
}

// A version file that cannot be read (empty) and one that is read but is no
// JSON (one byte): each logs its own reason, and both count as not taken.
TEST_F(UpgradeTest, UnreadableAndUnparsableVersionFilesAreToldApart)
{
    const UpgradeHeader_st header = HeaderOf(Fixture("upgrade_ok.bin"));
    struct Row {
        const char *text;
        const char *reason;
    };
    const Row rows[] = {{"", "read error"}, {"{", "upgradeVersion.json is empty"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.reason);
        Clear();
        std::ofstream(Path_Resolve(UPGRADE_VERSION_FILE), std::ios::trunc) << r.text;
        upgrade_CheckSoftVersionModify(header);
        EXPECT_EQ(Count("ERROR", "SYS", r.reason), 1);
        EXPECT_EQ(Count("ERROR", "SYS", "read error"), std::string(r.reason) == "read error" ? 1 : 0);
        EXPECT_NE(ReadText("/tmp/jffs2/upgradeVersion.json").find("\"test\""), std::string::npos);
    }
}

}  // namespace

namespace {

// The web part header: 50 lines are looked at (the boundary line the first),
// each of at most 199 characters, so a longer one counts twice.
TEST_F(UpgradeTest, WebHeaderOfFiftyLinesOfAtMost199Characters)
{
    const std::vector<u8> package = Fixture("upgrade_ok.bin");
    const std::string boundary = "------WebKitFormBoundaryq7Zt";
    auto wrap = [&](int fillers, size_t longLine) {
        std::string body = boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"file\"; filename=\"upgrade.bin\"\r\n";
        for (int i = 0; i < fillers; ++i) {
            std::string line = "X-Filler: " + std::to_string(i);
            if (i == 0 && longLine > 0) line.resize(longLine - 2, 'f');
            body += line + "\r\n";
        }
        body += "Content-Type: application/octet-stream\r\n\r\n";
        body.append(package.begin(), package.end());
        body += "\r\n" + boundary + "--\r\n";
        return std::vector<u8>(body.begin(), body.end());
    };
    const struct {
        int fillers;
        size_t longLine;  // length of the first filler with its line end; 0: short
        u32 result;
    } cases[] = {{46, 0, 0}, {47, 0, 10}, {46, 199, 0}, {46, 200, 10}, {45, 200, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.fillers) + "/" + std::to_string(c.longLine));
        Place(wrap(c.fillers, c.longLine));
        EXPECT_EQ(upgrade_DelNetHeader(UPGRADE_FILE), c.result);
    }
}

}  // namespace

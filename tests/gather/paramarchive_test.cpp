#include "gather/paramarchive.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "board/resource.h"
#include "board/status.h"
#include "chassis/ipclient.h"
#include "chassis/iplink_fixture.h"
#include "common/platform_select.h"
#include "core/cmd.h"
#include "core/core_log_capture.h"
#include "core/platform.h"
#include "core/tools.h"
#include "descramble/ci_param.h"
#include "devices/fpga_reg.h"
#include "scan/monitor_ops.h"
#include "scan/scanreq.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"

#include <archive.h>
#include <archive_entry.h>
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The older image's layout as the back board keeps it.
constexpr u32 IMAGE_LEN = 2570240;
constexpr u32 IMAGE_BISS_FLAG = 2459648;
constexpr u32 IMAGE_BISS = 2459649;
constexpr u32 IMAGE_SCAN_TIME = 2559991;

namespace fs = std::filesystem;

constexpr u8 kSlot = 3;

struct TarEntry {
    std::string name;
    std::string data;
    unsigned type = AE_IFREG;
    std::string link;  // symlink target or hard-link source
};

TarEntry File(std::string name, std::string data)
{
    return {std::move(name), std::move(data), AE_IFREG, ""};
}
TarEntry Symlink(std::string name, std::string target)
{
    return {std::move(name), "", AE_IFLNK, std::move(target)};
}
TarEntry HardLink(std::string name, std::string source)
{
    return {std::move(name), "", AE_IFREG, std::move(source)};
}
TarEntry Folder(std::string name)
{
    return {std::move(name), "", AE_IFDIR, ""};
}

// A gzip tar at a real path, as a hostile or a friendly back board may send it.
void MakeArchive(const std::string &real, const std::vector<TarEntry> &entries)
{
    struct archive *a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    ASSERT_EQ(archive_write_open_filename(a, real.c_str()), ARCHIVE_OK);
    for (const TarEntry &t : entries) {
        struct archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, t.name.c_str());
        if (t.type == AE_IFLNK) {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, t.link.c_str());
            archive_entry_set_size(e, 0);
        } else if (!t.link.empty()) {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_hardlink(e, t.link.c_str());
            archive_entry_set_size(e, 0);
        } else {
            archive_entry_set_filetype(e, t.type);
            archive_entry_set_size(e, t.type == AE_IFREG ? static_cast<la_int64_t>(t.data.size()) : 0);
        }
        archive_entry_set_perm(e, 0644);
        archive_write_header(a, e);
        if (t.type == AE_IFREG && t.link.empty() && !t.data.empty()) {
            archive_write_data(a, t.data.data(), t.data.size());
        }
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

std::string ReadAll(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void PutLe32(std::string &s, size_t at, u32 v)
{
    for (int i = 0; i < 4; ++i) {
        s[at + i] = static_cast<char>(v >> (8 * i));
    }
}

// A "ts.config" image with the given head counts and its trailing CRC.
// A "ts.config" with the given input and output TS counts and one slot of
// every other array.
std::string TsConfig(u32 inTS, u32 outTS)
{
    static constexpr std::array<u32, 8> kOtherSizes = {1044, 920, 492, 372, 1184, 1184, 1168, 1168};
    u32 len = 260 + inTS * 708 + outTS * 448;
    for (u32 size : kOtherSizes) len += size;
    std::string s(len, '\x5A');
    std::fill(s.begin(), s.begin() + 256, '\0');
    PutLe32(s, 4, inTS);
    PutLe32(s, 8, outTS);
    for (u32 i = 0; i < kOtherSizes.size(); ++i) PutLe32(s, 12 + 4 * i, 1);
    const u32 crc = Common_CRCCalculate(reinterpret_cast<const u8 *>(s.data()), len - 4, 0);
    for (int i = 0; i < 4; ++i) {
        s[len - 4 + i] = static_cast<char>(crc >> (24 - 8 * i));
    }
    return s;
}

std::vector<std::vector<std::string>> JournalWords()
{
    std::vector<std::vector<std::string>> out;
    std::ifstream in(Cmd_SimJournalPath());
    std::string line;
    while (std::getline(in, line)) {
        cJSON *root = cJSON_Parse(line.c_str());
        std::vector<std::string> words;
        const cJSON *w = nullptr;
        cJSON_ArrayForEach(w, cJSON_GetObjectItemCaseSensitive(root, "argv"))
        {
            words.emplace_back(cJSON_IsString(w) ? w->valuestring : "");
        }
        out.push_back(words);
        cJSON_Delete(root);
    }
    return out;
}

class ParamArchiveTest : public coretest::LogCapture {
protected:
    void SetUp() override
    {
        coretest::LogCapture::SetUp();
        const fs::path profile = root_ / "profile.json";
        std::ofstream(profile) << "{\"card\": {\"slot\": " << unsigned(kSlot) << ", \"board_value\": 1}}";
        testcommon::SelectPlatform(profile.string());
        ASSERT_EQ(SimProfile_Load(profile.string()), SIM_PROFILE_OK);
        SimSysfs_Create(SimProfile_Get());
        SimFpga_Reset();
        FPGA_REG_Map();
        Status_SetSlotID(kSlot);
        Tuner_ResetTypeState();
        Tuner_checkType();
        Resource_Reset();
        Resource_getSelfHandle()->u8BoardType = 0x21;
        for (const char *d : {"/ombrix_data", "/var/volatile"}) {
            fs::create_directories(Path_Resolve(d));
        }
        Cmd_ClearSimResults();
        fs::remove(Cmd_SimJournalPath());
        // A scan time taken from an image is saved with the CI parameters.
        savedMonitorOps_ = TSP_GetMonitorOps();
        TSPMonitorOps_st monitor{};
        monitor.SaveScanSettings = QXCI_saveCIparam;
        TSP_SetMonitorOps(monitor);
        Clear();
    }
    void TearDown() override
    {
        TSP_SetMonitorOps(savedMonitorOps_);
        Cmd_ClearSimResults();
        Resource_Reset();
        Tuner_ResetTypeState();
        testcommon::SelectPlatform("");
        SimProfile_LoadDefaults();
        coretest::LogCapture::TearDown();
    }
    static void Write(const char *fixedPath, const std::string &text)
    {
        std::ofstream(Path_Resolve(fixedPath), std::ios::binary) << text;
    }
    static fs::path Volatile(const std::string &name) { return Path_Resolve(std::string("/var/volatile/") + name); }

private:
    TSPMonitorOps_st savedMonitorOps_{};
};

TEST_F(ParamArchiveTest, ExportHeadsThreeFilesAndRoundTripsThroughTheArchive)
{
    Write(PARAM_OID_JSON_FILE, std::string(100, 'o'));
    Write(PARAM_CI_JSON_FILE, std::string(200, 'c'));
    Write(PARAM_OID_DATA_FILE, std::string(300, 'd'));
    ParamFileHeader_st h{};
    ASSERT_EQ(PARAM_InitConfigPara(&h), 0u);
    EXPECT_EQ(h.u32DataLen, 600u);
    EXPECT_EQ(h.u32OidJsonLen, 100u);
    EXPECT_EQ(h.u32CIParamLen, 200u);
    EXPECT_EQ(h.u32OidDataLen, 300u);
    EXPECT_EQ(h.u8BoardType, 0x21);
    ASSERT_EQ(PARAM_CompressConfigFile(&h), 0u);
    EXPECT_TRUE(fs::exists(Volatile("3conf.tar")));
    EXPECT_FALSE(fs::exists(Volatile("param_new.conf")));
    // It carries oid.json with the BISS keys: the owner's alone, packed and unpacked.
    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(fs::status(Volatile("3conf.tar")).permissions() & fs::perms::all, ownerOnly);

    u32 found = 0;
    ASSERT_EQ(PARAM_UnpackArchive(PARAM_ArchivePath(kSlot).c_str(), "/var/volatile/", &found), 0u);
    EXPECT_EQ(found, 2u);
    EXPECT_EQ(fs::status(Volatile("param_new.conf")).permissions() & fs::perms::all, ownerOnly);
    {
        // The member's own mode in the archive.
        struct archive *a = archive_read_new();
        archive_read_support_filter_gzip(a);
        archive_read_support_format_tar(a);
        ASSERT_EQ(archive_read_open_filename(a, Volatile("3conf.tar").c_str(), 16384), ARCHIVE_OK);
        struct archive_entry *e = nullptr;
        ASSERT_EQ(archive_read_next_header(a, &e), ARCHIVE_OK);
        EXPECT_EQ(archive_entry_perm(e), 0600u);
        archive_read_free(a);
    }
    const std::string file = ReadAll(Volatile("param_new.conf"));
    ASSERT_EQ(file.size(), 728u);
    const auto *b = reinterpret_cast<const u8 *>(file.data());
    EXPECT_EQ(std::string(file.data(), 4), "ARAP");
    EXPECT_EQ(std::string(file.data() + 124, 4), "DNET");
    EXPECT_EQ(b[4], 0x21);
    EXPECT_EQ(b[12], 100);
    EXPECT_EQ(b[16], 200);
    EXPECT_EQ(b[20] | (b[21] << 8), 300);
    ParamFileHeader_st back{};
    ParamFileHeader_Decode(b, &back);
    // CRC-32 (0x04C11DB7, MSB first, no reflection or final XOR) of 100 'o',
    // 200 'c' and 300 'd' from the register 0x04C11DB7, by a bitwise loop in
    // Python.
    EXPECT_EQ(back.u32CRC, 0x1575A92Fu);
    EXPECT_EQ(file.substr(228, 200), std::string(200, 'c'));
    EXPECT_EQ(file.substr(128, 100), std::string(100, 'o'));
    EXPECT_EQ(file.substr(428), std::string(300, 'd'));
}

// Every field of the 128-byte head at its offset, little-endian, each byte
// of a field distinct so that a field read one byte off is seen; encoding
// the decoded head gives the same bytes, reserved ones 0.
TEST(ParamFileHeader, FieldsAtTheirOffsetsLittleEndian)
{
    u8 bytes[128] = {};
    const auto put = [&bytes](u32 at, std::initializer_list<u8> v) { std::copy(v.begin(), v.end(), bytes + at); };
    put(0, {0x41, 0x52, 0x41, 0x50});
    put(4, {0x21});
    put(8, {0x11, 0x12, 0x13, 0x14});
    put(12, {0x21, 0x22, 0x23, 0x24});
    put(16, {0x31, 0x32, 0x33, 0x34});
    put(20, {0x41, 0x42, 0x43, 0x44});
    put(120, {0x51, 0x52, 0x53, 0x54});
    put(124, {0x44, 0x4E, 0x45, 0x54});
    ParamFileHeader_st h{};
    ParamFileHeader_Decode(bytes, &h);
    EXPECT_EQ(h.u32Magic, 0x50415241u);
    EXPECT_EQ(h.u8BoardType, 0x21);
    EXPECT_EQ(h.u32DataLen, 0x14131211u);
    EXPECT_EQ(h.u32OidJsonLen, 0x24232221u);
    EXPECT_EQ(h.u32CIParamLen, 0x34333231u);
    EXPECT_EQ(h.u32OidDataLen, 0x44434241u);
    EXPECT_EQ(h.u32CRC, 0x54535251u);
    EXPECT_EQ(h.u32EndMagic, 0x54454E44u);
    u8 again[128];
    std::memset(again, 0xEE, sizeof(again));
    ParamFileHeader_Encode(h, again);
    EXPECT_EQ(std::vector<u8>(again, again + 128), std::vector<u8>(bytes, bytes + 128));
}

TEST_F(ParamArchiveTest, ExportFailsWithoutTheSnapshotFile)
{
    Write(PARAM_OID_JSON_FILE, "{}");
    Write(PARAM_CI_JSON_FILE, "{}");
    ParamFileHeader_st h{};
    EXPECT_EQ(PARAM_InitConfigPara(&h), PARAM_ERR_MISSING);
    EXPECT_EQ(Count("ERROR", "SYS", "OID_FILE len error:6"), 1);
}

TEST_F(ParamArchiveTest, TsConfigLengthFromItsHead)
{
    std::array<u8, 256> head{};
    EXPECT_EQ(PARAM_ParseTSIndex(head.data()), 260u);
    head[4] = 1;
    head[8] = 1;
    EXPECT_EQ(PARAM_ParseTSIndex(head.data()), 1416u);
    std::fill(head.begin() + 4, head.begin() + 44, 0xFF);
    EXPECT_EQ(PARAM_ParseTSIndex(head.data()), 0xFFFFFFFFu);
}

TEST_F(ParamArchiveTest, OlderImageRoundTripAndItsChecks)
{
    // The image takes as much of "ts.config" as the live model's counts
    // give (an empty model here: its head alone).
    Write("/ombrix_data/ts.config", TsConfig(1, 1));
    Write("/ombrix_data/tuner_s2.config", std::string(448, 's'));
    Write("/ombrix_data/qx_biss.config", std::string(1408, 'b'));
    Write("/ombrix_data/tuner_s2_tsip.config", std::string(3548, 'i'));
    Write("/ombrix_data/ci.config", "CICI");
    std::vector<u8> image(IMAGE_LEN, 0);
    ASSERT_EQ(PARAM_BackUpPara(image.data()), 0u);
    EXPECT_EQ(image[IMAGE_BISS_FLAG], 1);
    ASSERT_EQ(PARAM_CompressBackUpPara(image.data()), 0u);
    EXPECT_FALSE(fs::exists(Volatile("param.conf")));
    u32 found = 0;
    ASSERT_EQ(PARAM_UnpackArchive(PARAM_ArchivePath(kSlot).c_str(), "/var/volatile/", &found), 0u);
    EXPECT_EQ(found, 1u);
    std::string packed = ReadAll(Volatile("param.conf"));
    ASSERT_EQ(packed.size(), IMAGE_LEN);
    EXPECT_EQ(packed.substr(0, 16), TsConfig(1, 1).substr(0, 16));
    // A model the next start-up takes: every count set, the CRC sound.
    const std::string ts = TsConfig(1, 1);
    packed.replace(0, ts.size(), ts);

    // Lose the files, then apply the image: they come back.
    for (const char *f : {"/ombrix_data/ts.config", "/ombrix_data/tuner_s2.config", "/ombrix_data/qx_biss.config",
                          "/ombrix_data/tuner_s2_tsip.config", "/ombrix_data/ci.config"}) {
        fs::remove(Path_Resolve(f));
    }
    ASSERT_EQ(PARAM_WriteParaFile(reinterpret_cast<const u8 *>(packed.data())), 0u);
    EXPECT_EQ(ReadAll(Path_Resolve("/ombrix_data/ts.config")), ts);
    EXPECT_EQ(ReadAll(Path_Resolve("/ombrix_data/tuner_s2.config")), std::string(448, 's'));
    EXPECT_EQ(ReadAll(Path_Resolve("/ombrix_data/qx_biss.config")), std::string(1408, 'b'));
    EXPECT_EQ(ReadAll(Path_Resolve("/ombrix_data/tuner_s2_tsip.config")), std::string(3548, 'i'));
    EXPECT_EQ(ReadAll(Path_Resolve("/ombrix_data/ci.config")), "CICI");
    // The key file, readable by its owner alone.
    EXPECT_EQ(fs::status(Path_Resolve("/ombrix_data/qx_biss.config")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // BISS flag 0 leaves the key file alone.
    std::vector<u8> noBiss(packed.begin(), packed.end());
    noBiss[IMAGE_BISS_FLAG] = 0;
    noBiss[IMAGE_BISS] = 'X';
    Write("/ombrix_data/qx_biss.config", "keep");
    ASSERT_EQ(PARAM_WriteParaFile(noBiss.data()), 0u);
    EXPECT_EQ(ReadAll(Path_Resolve("/ombrix_data/qx_biss.config")), "keep");
    EXPECT_EQ(Count("ERROR", "PARAM", "write"), 0);

    // A key file that cannot be written fails the whole apply, logged, and
    // the files after it are still written.
    fs::remove(Path_Resolve("/ombrix_data/qx_biss.config"));
    fs::create_directory(Path_Resolve("/ombrix_data/qx_biss.config"));
    fs::remove(Path_Resolve("/ombrix_data/ci.config"));
    EXPECT_NE(PARAM_WriteParaFile(reinterpret_cast<const u8 *>(packed.data())), 0u);
    EXPECT_EQ(Count("ERROR", "PARAM", "qx_biss.config error"), 1);
    EXPECT_EQ(ReadAll(Path_Resolve("/ombrix_data/ci.config")), "CICI");
    fs::remove(Path_Resolve("/ombrix_data/qx_biss.config"));
}

TEST_F(ParamArchiveTest, OlderImageWithABadTsConfigWritesNothing)
{
    struct Case {
        const char *what;
        void (*spoil)(std::vector<u8> &);
    };
    const Case cases[] = {
        {"length past its region", [](std::vector<u8> &im) { im[4] = 0xFF; im[5] = 0x0F; }},
        {"CRC", [](std::vector<u8> &im) { im[100] ^= 1; }},
        // A sound CRC over a head the next start-up would refuse.
        {"zero count", [](std::vector<u8> &im) {
             const std::string zero = TsConfig(1, 0);
             std::copy(zero.begin(), zero.end(), im.begin());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> image(IMAGE_LEN, 0);
        const std::string ts = TsConfig(1, 1);
        std::copy(ts.begin(), ts.end(), image.begin());
        image[IMAGE_BISS_FLAG] = 1;
        c.spoil(image);
        Write("/ombrix_data/ts.config", "old");
        fs::remove(Path_Resolve("/ombrix_data/qx_biss.config"));
        EXPECT_EQ(PARAM_WriteParaFile(image.data()), 4u);
        EXPECT_EQ(ReadAll(Path_Resolve("/ombrix_data/ts.config")), "old");
        EXPECT_FALSE(fs::exists(Path_Resolve("/ombrix_data/qx_biss.config")));
    }
}

TEST_F(ParamArchiveTest, HostileArchivesAreRefusedWithNothingWritten)
{
    const std::string good(64, 'g');
    struct Case {
        const char *what;
        std::vector<TarEntry> entries;
    };
    const std::vector<Case> cases = {
        {"absolute path", {File("/tmp/param.conf", good)}},
        {"dot-dot", {File("../param.conf", good)}},
        {"dot-dot inside", {File("x/../../param_new.conf", good)}},
        {"symlink out", {Symlink("param.conf", "/etc/passwd")}},
        {"hard link", {File("param_new.conf", good), HardLink("param.conf", "param_new.conf")}},
        {"unexpected member", {File("param_new.conf", good), File("run.sh", "#!/bin/sh\n")}},
        {"folder", {Folder("param.conf")}},
        {"repeated member", {File("param_new.conf", good), File("./param_new.conf", good)}},
    };
    const std::string archive = PARAM_ArchivePath(kSlot);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Path_Resolve("/var/volatile"));
        fs::create_directories(Path_Resolve("/var/volatile"));
        MakeArchive(Path_Resolve(archive), c.entries);
        Clear();
        u32 found = 7;
        EXPECT_EQ(PARAM_UnpackArchive(archive.c_str(), "/var/volatile/", &found), 4u);
        EXPECT_EQ(found, 0u);
        EXPECT_EQ(Count("ERROR", "SYS", "refused"), 1);
        std::vector<std::string> left;
        for (const auto &e : fs::recursive_directory_iterator(Path_Resolve("/var/volatile"))) {
            left.push_back(e.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"3conf.tar"});
        EXPECT_FALSE(fs::exists(root_.parent_path() / "param.conf"));
    }
}

TEST_F(ParamArchiveTest, ANewArchiveDropsTheOtherMemberOfAnOldOne)
{
    Write("/var/volatile/param.conf", "stale image of an earlier import");
    const std::string archive = PARAM_ArchivePath(kSlot);
    MakeArchive(Path_Resolve(archive), {File("./param_new.conf", "fresh")});
    u32 found = 0;
    ASSERT_EQ(PARAM_UnpackArchive(archive.c_str(), "/var/volatile/", &found), 0u);
    EXPECT_EQ(found, 2u);
    EXPECT_FALSE(fs::exists(Volatile("param.conf")));
    EXPECT_EQ(ReadAll(Volatile("param_new.conf")), "fresh");
}

TEST_F(ParamArchiveTest, QuietTimeBackupPutsTheImageAndTellsTheBackBoard)
{
    Resource_GetHandle(RESOURCE_BACKBOARD_SLOT)->u32IPAddr = iplinktest::BACKBOARD_ADDR;
    Write("/ombrix_data/ts.config", TsConfig(0, 0));

    // No change since the last backup: nothing happens.
    ClearParamChangeFlag();
    BackupParamToBB_Once(kSlot);
    EXPECT_TRUE(JournalWords().empty());

    // A transfer that fails is not reported as a backup.
    SetParamChangeFlag(1);
    Cmd_SetSimResult("ftpput", 1);
    BackupParamToBB_Once(kSlot);
    EXPECT_EQ(GetParamChangeFlag(), 0);
    ASSERT_EQ(JournalWords().size(), 1u);

    const std::string temp = Volatile("3tempconf.tar").string();
    EXPECT_FALSE(fs::exists(temp)) << "not kept after a failed transfer";

    Cmd_ClearSimResults();
    // The back board's side of the transfer, while it runs: a copy of what is sent.
    const std::string sentCopy = Volatile("sent.tar").string();
    fs::perms mode = fs::perms::unknown;
    Cmd_SetSimAction("ftpput", [&](const std::vector<std::string> &argv) {
        ASSERT_EQ(argv.size(), 4u);
        mode = fs::status(argv[3]).permissions() & fs::perms::all;
        fs::copy_file(argv[3], sentCopy, fs::copy_options::overwrite_existing);
    });
    iplinktest::ScriptedPeer peer(iplinktest::BACKBOARD_ADDR, {{iplinktest::Act::Reply}});
    const u16 oldPort = IPComm_GetPeerPort();
    IPComm_SetPeerPort(peer.Port());
    SetParamChangeFlag(1);
    BackupParamToBB_Once(kSlot);
    IPComm_SetPeerPort(oldPort);
    Cmd_ClearSimResults();
    const auto journal = JournalWords();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[1], (std::vector<std::string>{"ftpput", "127.0.0.10", "3tempconf.tar", temp}));
    EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(temp)) << "removed once transferred";
    EXPECT_FALSE(fs::exists(Volatile("3conf.tar")));
    u32 found = 0;
    EXPECT_EQ(PARAM_UnpackArchive("/var/volatile/sent.tar", "/var/volatile/", &found), 0u);
    EXPECT_EQ(found, 1u);
    const auto frames = peer.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame.stHead.u16CMD, 3844);
}

// An older image's scan time is kept from 1000 to 5000 ms; 999 and 5001
// become 1000.
TEST_F(ParamArchiveTest, OlderImageScanTimeKeptFrom1000To5000)
{
    const std::string ts = TsConfig(1, 1);
    std::vector<u8> image(IMAGE_LEN, 0);
    std::copy(ts.begin(), ts.end(), image.begin());
    struct Case {
        u32 stored, applied;
    };
    for (const Case c : {Case{999, 1000}, Case{1000, 1000}, Case{1001, 1001}, Case{4999, 4999}, Case{5000, 5000},
                         Case{5001, 1000}}) {
        for (u32 k = 0; k < 4; ++k) image[IMAGE_SCAN_TIME + k] = static_cast<u8>(c.stored >> (8 * k));
        TSP_SetScanTime(3000);
        ASSERT_EQ(PARAM_WriteParaFile(image.data()), 0u) << c.stored;
        EXPECT_EQ(TSP_GetScanTime(), c.applied) << c.stored;
    }
}

}  // namespace

namespace {

// The older image's fields at their offsets, each file where the layout puts
// it and the room between them zero.
TEST_F(ParamArchiveTest, OlderImagePutsEveryFileAtItsOffset)
{
    Write("/ombrix_data/ts.config", TsConfig(1, 1));
    Write("/ombrix_data/tuner_s2.config", std::string(448, 's'));
    Write("/ombrix_data/qx_biss.config", std::string(1408, 'b'));
    Write("/ombrix_data/tuner_s2_tsip.config", std::string(3548, 'i'));
    Write("/ombrix_data/ci.config", "CICI");
    std::vector<u8> image(2570240, 0);
    ASSERT_EQ(PARAM_BackUpPara(image.data()), 0u);
    struct Field {
        u32 offset, length;
        char fill;
        u8 before, after;  // the bytes just outside the field
    };
    const Field fields[] = {
        {2457600, 448, 's', 0, 0},
        {2459649, 1408, 'b', 1, 0},  // behind the BISS flag
        {2560000, 3548, 'i', 0, 0},
    };
    for (const Field &f : fields) {
        SCOPED_TRACE(f.offset);
        EXPECT_EQ(image[f.offset - 1], f.before);
        for (u32 i = 0; i < f.length; ++i) ASSERT_EQ(image[f.offset + i], f.fill) << i;
        EXPECT_EQ(image[f.offset + f.length], f.after);
    }
    EXPECT_EQ(image[2459648], 1) << "the BISS flag";
    EXPECT_EQ(std::string(image.begin() + 2559995, image.begin() + 2559999), "CICI");
    // Nothing beyond the tuner file up to the BISS flag, nor after the keys
    // up to the scan time.
    for (u32 i = 2457600 + 448; i < 2459648; ++i) ASSERT_EQ(image[i], 0) << i;
    for (u32 i = 2459649 + 1408; i < 2559991; ++i) ASSERT_EQ(image[i], 0) << i;

    // Read back from the same offsets.
    std::vector<u8> other(2570240, 0);
    const std::string ts = TsConfig(1, 1);
    std::copy(ts.begin(), ts.end(), other.begin());
    std::fill_n(other.begin() + 2457600, 448, 'S');
    std::fill_n(other.begin() + 2560000, 3548, 'I');
    std::copy_n("cici", 4, other.begin() + 2559995);
    ASSERT_EQ(PARAM_WriteParaFile(other.data()), 0u);
    EXPECT_EQ(ReadAll(Path_Resolve("/ombrix_data/tuner_s2.config")), std::string(448, 'S'));
    EXPECT_EQ(ReadAll(Path_Resolve("/ombrix_data/tuner_s2_tsip.config")), std::string(3548, 'I'));
    EXPECT_EQ(ReadAll(Path_Resolve("/ombrix_data/ci.config")), "cici");
}

}  // namespace

namespace {

// A packed image that cannot be moved to its transfer name is not sent.
TEST_F(ParamArchiveTest, QuietTimeBackupSendsNothingWhenTheImageCannotBeMoved)
{
    Resource_GetHandle(RESOURCE_BACKBOARD_SLOT)->u32IPAddr = iplinktest::BACKBOARD_ADDR;
    Write("/ombrix_data/ts.config", TsConfig(0, 0));
    const fs::path blocked = Volatile("3tempconf.tar");
    fs::create_directories(blocked / "inside");
    SetParamChangeFlag(1);
    BackupParamToBB_Once(kSlot);
    EXPECT_EQ(GetParamChangeFlag(), 0);
    for (const auto &words : JournalWords()) EXPECT_NE(words.at(0), "ftpput");
    EXPECT_EQ(Count("ERROR", "SYS", "tempconf.tar failed"), 1);
    fs::remove_all(blocked);
}

}  // namespace

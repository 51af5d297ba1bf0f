#include "peer/ipservices.h"

#include "board/param.h"
#include "chassis/ipclient.h"
#include "chassis/iplink_fixture.h"
#include "chassis/uartcomm.h"
#include "common/deadline.h"
#include "common/platform_select.h"
#include "core/cmd.h"
#include "core/timer.h"
#include "core/tools.h"
#include "gather/jsoncopy.h"
#include "gather/paramarchive.h"
#include "peer/ipserver.h"
#include "peer/upgrade.h"
#include "tools/backboard/peer.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <archive.h>
#include <archive_entry.h>
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using iplinktest::Act;
using iplinktest::BACKBOARD_ADDR;
using iplinktest::Loopback;
using iplinktest::OWN_SLOT;
using iplinktest::ScriptedPeer;
using iplinktest::Step;

using Words = std::vector<std::string>;

std::vector<Words> Journal()
{
    std::vector<Words> out;
    std::ifstream in(Cmd_SimJournalPath());
    std::string line;
    while (std::getline(in, line)) {
        cJSON *root = cJSON_Parse(line.c_str());
        Words words;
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

std::string ReadAll(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct TarEntry {
    std::string name;
    std::string data;
    unsigned type;
    std::string link;
};
TarEntry File(std::string name, std::string data = "x")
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

void MakeTar(const std::string &real, const std::vector<TarEntry> &entries, bool gzip)
{
    fs::create_directories(fs::path(real).parent_path());
    struct archive *a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    if (gzip) {
        archive_write_add_filter_gzip(a);
    }
    ASSERT_EQ(archive_write_open_filename(a, real.c_str()), ARCHIVE_OK);
    for (const TarEntry &t : entries) {
        struct archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, t.name.c_str());
        archive_entry_set_filetype(e, t.type);
        archive_entry_set_perm(e, 0755);
        const bool body = t.type == AE_IFREG && t.link.empty();
        archive_entry_set_size(e, body ? static_cast<la_int64_t>(t.data.size()) : 0);
        if (t.type == AE_IFLNK) {
            archive_entry_set_symlink(e, t.link.c_str());
        } else if (!t.link.empty()) {
            archive_entry_set_hardlink(e, t.link.c_str());
        }
        archive_write_header(a, e);
        if (body && !t.data.empty()) {
            archive_write_data(a, t.data.data(), t.data.size());
        }
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

std::vector<u8> ChangeIpPayload(u32 backboard, u32 own, u32 mask, u32 gateway)
{
    std::vector<u8> p(16);
    const u32 v[4] = {backboard, own, mask, gateway};
    for (int i = 0; i < 16; ++i) {
        p[i] = static_cast<u8>(v[i / 4] >> (8 * (i % 4)));
    }
    return p;
}

class IPServicesTest : public iplinktest::IPLinkCard {
protected:
    void SetUp() override
    {
        IPLinkCard::SetUp();
        for (const char *d : {"/ombrix_data", "/var/volatile", "/ombrix_app/app"}) {
            fs::create_directories(Path_Resolve(d));
        }
        Resource_getSelfHandle()->u8BoardType = 0x21;
        Cmd_ClearSimResults();
        fs::remove(Cmd_SimJournalPath());
        oldPort_ = IPComm_GetPeerPort();
        // The scripted back board answers at once; a reply that does not
        // come fails the send within seconds, not after the card's 20 s.
        IPComm_SetReplyTimeout(static_cast<u32>(testcommon::Scaled(std::chrono::milliseconds(1000)).count()));
        Clear();
    }
    void TearDown() override
    {
        Timer_SetSleepRecorder(nullptr);
        IPComm_SetReplyTimeout(IPCOMM_REPLY_TIMEOUT_MS);
        IPComm_SetPeerPort(oldPort_);
        Cmd_ClearSimResults();
        testcommon::SelectPlatform("");
        IPLinkCard::TearDown();
    }
    static void Write(const std::string &fixedPath, const std::string &text)
    {
        fs::create_directories(fs::path(Path_Resolve(fixedPath)).parent_path());
        std::ofstream(Path_Resolve(fixedPath), std::ios::binary) << text;
    }
    static std::string Read(const std::string &fixedPath) { return ReadAll(Path_Resolve(fixedPath)); }
    fs::path PeerFolder() const { return backboard::Peer_FtpFolder(root_ / "peer"); }
    static std::string LocalArchive() { return Path_Resolve("/var/volatile/2conf.tar"); }

    // A "param_new.conf" for this card, spoiled by the caller, packed where
    // the back board's transfer would leave it.
    static std::string Export(const std::string &oid, const std::string &ci, const std::string &snap)
    {
        const std::string data = oid + ci + snap;
        ParamFileHeader_st h{};
        h.u32Magic = PARAM_HEADER_MAGIC;
        h.u8BoardType = 0x21;
        h.u32DataLen = static_cast<u32>(data.size());
        h.u32OidJsonLen = static_cast<u32>(oid.size());
        h.u32CIParamLen = static_cast<u32>(ci.size());
        h.u32OidDataLen = static_cast<u32>(snap.size());
        h.u32CRC = Common_CRCCalculate(reinterpret_cast<const u8 *>(data.data()), h.u32DataLen,
                                       PARAM_EXPORT_CRC_INIT);
        h.u32EndMagic = PARAM_HEADER_END_MAGIC;
        std::string file(PARAM_HEADER_LEN, '\0');
        ParamFileHeader_Encode(h, reinterpret_cast<u8 *>(file.data()));
        return file + data;
    }

    u16 oldPort_ = 0;
};

TEST_F(IPServicesTest, BackupAndImportRoundTripThroughThePeersFolder)
{
    // The card's own JSON copy: the import applies it and writes it again.
    ASSERT_EQ(DATA_Save(), 0u);
    const std::string oid = Read(PARAM_OID_JSON_FILE);
    ASSERT_FALSE(oid.empty());
    Write(PARAM_CI_JSON_FILE, "{\"SearchTime\": 1000}");
    Write(PARAM_OID_DATA_FILE, std::string(333, '\x07'));

    // A transfer that fails is reported, and its snapshot is not left for
    // the next start-up either.
    Cmd_SetSimResult("ftpput", 1);
    EXPECT_EQ(FTP_SendBackUpPara(), 1u);
    EXPECT_FALSE(fs::exists(Path_Resolve(PARAM_OID_DATA_FILE)));
    EXPECT_EQ(Journal().back(), Words{"sync"});

    EXPECT_FALSE(fs::exists(LocalArchive())) << "not kept after a failed transfer either";

    Cmd_ClearSimResults();
    fs::remove(Cmd_SimJournalPath());
    // The peer's side of the ftpput, while it runs: the archive is the
    // owner's alone.
    fs::perms mode = fs::perms::unknown;
    Cmd_SetSimAction("ftpput", [&](const std::vector<std::string> &argv) {
        ASSERT_EQ(argv.size(), 4u);
        mode = fs::status(argv[3]).permissions() & fs::perms::all;
        ASSERT_EQ(backboard::Peer_FtpServePut(PeerFolder(), argv[2], argv[3]), backboard::PEER_OK);
    });
    ASSERT_EQ(FTP_SendBackUpPara(), 0u);
    const auto sent = Journal();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Words{"ftpput", "127.0.0.10", "2conf.tar", LocalArchive()}));
    EXPECT_EQ(sent[1], Words{"sync"});
    EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(LocalArchive())) << "removed once transferred";
    EXPECT_FALSE(fs::exists(Path_Resolve(PARAM_OID_DATA_FILE)));
    // The backup saved the CI settings first: that is the copy that travels.
    const std::string ci = Read(PARAM_CI_JSON_FILE);
    EXPECT_NE(ci.find("\"SearchTime\":\t1000"), std::string::npos);
    Cmd_ClearSimResults();

    // A replacement card: other settings, no archive of its own.
    Write(PARAM_OID_JSON_FILE, "{}");
    Write(PARAM_CI_JSON_FILE, "{}");
    fs::remove(LocalArchive());
    fs::remove(Cmd_SimJournalPath());
    ASSERT_EQ(backboard::Peer_FtpServeGet(PeerFolder(), "2conf.tar", LocalArchive()), backboard::PEER_OK);
    EXPECT_EQ(IPComm_GetAndSetParam(), 0u);
    EXPECT_EQ(Journal().at(0), (Words{"ftpget", "127.0.0.10", LocalArchive(), "2conf.tar"}));
    EXPECT_EQ(Read(PARAM_OID_JSON_FILE), oid);
    EXPECT_EQ(Read(PARAM_CI_JSON_FILE), ci);
    // The backup's own snapshot came back, marked as an export.
    const std::string snapshot = Read(PARAM_OID_DATA_FILE);
    ASSERT_GT(snapshot.size(), 2u);
    EXPECT_EQ(snapshot.substr(0, 2), "\xFF\xFF");
    // Applied: neither the archive nor what it held stays behind.
    for (const char *f : {"/var/volatile/2conf.tar", "/var/volatile/param_new.conf", "/var/volatile/param.conf"})
        EXPECT_FALSE(fs::exists(Path_Resolve(f))) << f;
}

TEST_F(IPServicesTest, ImportAppliesOnlyACheckedExport)
{
    const std::string good = Export("{\"a\":1}", "{\"b\":2}", "snap");
    struct Case {
        const char *what;
        std::string file;
        const char *message;
    };
    std::string otherBoard = good;
    otherBoard[4] = 0x22;
    std::string badCrc = good;
    badCrc.back() ^= 1;
    std::string badSum = good;
    badSum[12] = static_cast<char>(badSum[12] + 1);  // oid.json one longer, CI_param.json as it was
    const std::vector<Case> cases = {
        {"another board type", otherBoard, "BoardType not same"},
        {"one byte longer", good + "x", "file length error"},
        {"short", good.substr(0, 100), "too less"},
        {"lengths do not add up", badSum, "do not make the data length"},
        {"CRC", badCrc, "CRC fail"},
        // A sound CRC over contents the start-up would refuse.
        {"oid.json no JSON", Export("not json", "{\"b\":2}", "snap"), "exported oid.json is no JSON object"},
        {"oid.json an array", Export("[1]", "{\"b\":2}", "snap"), "exported oid.json is no JSON object"},
        {"CI_param.json no JSON", Export("{\"a\":1}", "{\"b\":", "snap"), "exported CI_param.json is no JSON object"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Write(PARAM_OID_JSON_FILE, "mine");
        MakeTar(LocalArchive(), {File("param_new.conf", c.file)}, true);
        Clear();
        EXPECT_EQ(IPComm_GetAndSetParam(), 1u);
        EXPECT_EQ(Count("ERROR", "COMM", c.message), 1);
        EXPECT_EQ(Count("ERROR", "COMM", "[IPComm_GetTheConfParam] return error"), 1);
        EXPECT_EQ(Read(PARAM_OID_JSON_FILE), "mine");
        EXPECT_FALSE(fs::exists(Path_Resolve(PARAM_CI_JSON_FILE)));
        EXPECT_FALSE(fs::exists(Path_Resolve("/var/volatile/param_new.conf")));
    }

    // A failed transfer does not apply the archive an earlier import left.
    MakeTar(LocalArchive(), {File("param_new.conf", good)}, true);
    Cmd_SetSimResult("ftpget", 1);
    EXPECT_EQ(IPComm_GetAndSetParam(), 1u);
    EXPECT_EQ(Count("ERROR", "COMM", "ftpget error"), 1);
    EXPECT_EQ(Read(PARAM_OID_JSON_FILE), "mine");

    // An archive with neither file imports nothing.
    Cmd_ClearSimResults();
    MakeTar(LocalArchive(), {}, true);
    EXPECT_EQ(IPComm_GetAndSetParam(), 0u);
    EXPECT_EQ(Read(PARAM_OID_JSON_FILE), "mine");

    MakeTar(LocalArchive(), {File("./param_new.conf", good)}, true);
    EXPECT_EQ(IPComm_GetAndSetParam(), 0u);
    EXPECT_EQ(Read(PARAM_OID_JSON_FILE), "{\"a\":1}");
    EXPECT_EQ(Read(PARAM_CI_JSON_FILE), "{\"b\":2}");
    EXPECT_EQ(Read(PARAM_OID_DATA_FILE), "snap");
}

TEST_F(IPServicesTest, ImportRefusesAHostileArchiveWithNothingWritten)
{
    const std::string good = Export("{\"a\":1}", "{}", "s");
    const std::vector<std::vector<TarEntry>> archives = {
        {File("/var/volatile/param_new.conf", good)},
        {File("../param_new.conf", good)},
        {Symlink("param_new.conf", "/ombrix_data/oid.json")},
        {File("param.conf", good), HardLink("param_new.conf", "param.conf")},
        {File("param_new.conf", good), File("evil.sh", "reboot")},
    };
    for (const auto &entries : archives) {
        SCOPED_TRACE(entries.back().name);
        fs::remove_all(Path_Resolve("/var/volatile"));
        Write(PARAM_OID_JSON_FILE, "mine");
        MakeTar(LocalArchive(), entries, true);
        EXPECT_EQ(IPComm_GetAndSetParam(), 1u);
        EXPECT_EQ(Read(PARAM_OID_JSON_FILE), "mine");
        u32 files = 0;
        for (const auto &e : fs::recursive_directory_iterator(Path_Resolve("/var/volatile"))) {
            files += e.path().filename() != "2conf.tar" ? 1 : 0;
        }
        EXPECT_EQ(files, 0u);
    }
}

TEST_F(IPServicesTest, OlderImageIsImportedAndItsLengthIsChecked)
{
    std::vector<u8> image(PARAM_BACKUP_LEN, 0);
    // A head with one slot of every array, then the records and the CRC.
    auto tsConfig = [](u32 inputTS) {
        static constexpr std::array<u32, 10> kSizes = {708, 448, 1044, 920, 492, 372, 1184, 1184, 1168, 1168};
        u32 len = 260;
        std::string ts(260, '\0');
        for (u32 i = 0; i < kSizes.size(); ++i) {
            const u32 count = i == 0 ? inputTS : 1;
            ts[4 + 4 * i] = static_cast<char>(count);
            len += count * kSizes[i];
        }
        ts.resize(len, '\x5A');
        const u32 crc = Common_CRCCalculate(reinterpret_cast<const u8 *>(ts.data()), len - 4, 0);
        for (int i = 0; i < 4; ++i) {
            ts[len - 4 + i] = static_cast<char>(crc >> (24 - 8 * i));
        }
        return ts;
    };
    // A zero count with a sound CRC: the next start-up would refuse it, so the
    // import does, and the card keeps its configuration.
    const std::string zero = tsConfig(0);
    std::copy(zero.begin(), zero.end(), image.begin());
    Write("/ombrix_data/ts.config", "mine");
    MakeTar(LocalArchive(), {File("param.conf", std::string(image.begin(), image.end()))}, true);
    EXPECT_EQ(IPComm_GetAndSetParam(), 1u);
    EXPECT_EQ(Read("/ombrix_data/ts.config"), "mine");

    const std::string ts = tsConfig(1);
    std::copy(ts.begin(), ts.end(), image.begin());
    MakeTar(LocalArchive(), {File("param.conf", std::string(image.begin(), image.end()))}, true);
    EXPECT_EQ(IPComm_GetAndSetParam(), 0u);
    EXPECT_EQ(Read("/ombrix_data/ts.config"), ts);
    EXPECT_FALSE(fs::exists(Path_Resolve("/var/volatile/param.conf"))) << "removed once applied";
    EXPECT_FALSE(fs::exists(LocalArchive()));

    // Longer than 2,570,240 bytes: the first 2,570,240 are taken; shorter: refused.
    ASSERT_EQ(image.size(), 2570240u);
    std::string longer(image.begin(), image.end());
    longer += "trailing bytes";
    Write("/ombrix_data/ts.config", "old");
    MakeTar(LocalArchive(), {File("param.conf", longer)}, true);
    EXPECT_EQ(IPComm_GetAndSetParam(), 0u);
    EXPECT_EQ(Read("/ombrix_data/ts.config"), ts);
    Write("/ombrix_data/ts.config", "old");
    MakeTar(LocalArchive(), {File("param.conf", std::string(image.begin(), image.end() - 1))}, true);
    EXPECT_EQ(IPComm_GetAndSetParam(), 1u);
    EXPECT_EQ(Read("/ombrix_data/ts.config"), "old");

    EXPECT_EQ(IPComm_WriteParaFile(image.data(), 2570239), 4u);
    EXPECT_EQ(IPComm_WriteParaFile(nullptr, 2570240), 4u);
    Write("/ombrix_data/ts.config", "old");
    EXPECT_EQ(IPComm_WriteParaFile(image.data(), 2570240), 0u) << "the image's own length is enough";
    EXPECT_EQ(Read("/ombrix_data/ts.config"), ts);
    image[4] = 0xFF;  // thousands of input TS slots: past the region
    Write("/ombrix_data/ts.config", "old");
    EXPECT_EQ(IPComm_WriteParaFile(image.data(), PARAM_BACKUP_LEN), 4u);
    EXPECT_EQ(Read("/ombrix_data/ts.config"), "old");
}

TEST_F(IPServicesTest, AddressChangeRefusesBadOrdersAndAppliesAGoodOne)
{
    const u32 mask = 0xFFFFFF00;
    const u32 own = Loopback(20);
    struct Case {
        const char *what;
        u8 sender;
        std::vector<u8> payload;
    };
    const std::vector<Case> cases = {
        {"from a card", 3, ChangeIpPayload(BACKBOARD_ADDR, own, mask, Loopback(1))},
        {"own 0.0.0.0", 16, ChangeIpPayload(BACKBOARD_ADDR, 0, mask, Loopback(1))},
        {"own broadcast", 16, ChangeIpPayload(BACKBOARD_ADDR, 0xFFFFFFFF, mask, Loopback(1))},
        {"own multicast", 16, ChangeIpPayload(BACKBOARD_ADDR, 0xE0000001, mask, Loopback(1))},
        {"own network address", 16, ChangeIpPayload(BACKBOARD_ADDR, Loopback(0), mask, Loopback(1))},
        {"back board 0.0.0.0", 16, ChangeIpPayload(0, own, mask, Loopback(1))},
        {"back board multicast", 16, ChangeIpPayload(0xEF000001, own, mask, Loopback(1))},
        {"netmask with holes", 16, ChangeIpPayload(BACKBOARD_ADDR, own, 0x01010101, Loopback(1))},
    };
    const u32 before = Resource_getSelfHandle()->u32IPAddr;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IPComm_ChangeIP(c.sender, c.payload.data()), 4u);
        EXPECT_EQ(Resource_getSelfHandle()->u32IPAddr, before);
        EXPECT_EQ(Resource_getBoardIPAddress(RESOURCE_BACKBOARD_SLOT), BACKBOARD_ADDR);
    }
    EXPECT_EQ(IPComm_ChangeIP(16, nullptr), 4u);
    EXPECT_TRUE(Journal().empty());

    ScriptedPeer peer(BACKBOARD_ADDR, {{Act::Reply}});
    IPComm_SetPeerPort(peer.Port());
    const auto good = ChangeIpPayload(BACKBOARD_ADDR, own, mask, Loopback(1));
    ASSERT_EQ(IPComm_ChangeIP(16, good.data()), 0u);
    EXPECT_EQ(Resource_getSelfHandle()->u32IPAddr, own);
    const auto journal = Journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal[0], (Words{"ifconfig", "eth0", "127.0.0.20", "netmask", "255.255.255.0"}));
    EXPECT_EQ(UartComm_GetUartComm()->u32Netmask, htonl(mask));
    EXPECT_EQ(UartComm_GetUartComm()->u32Gateway, htonl(Loopback(1)));
    // Announced again on its new address.
    const auto frames = peer.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame.stHead.u16CMD, 257);
    EXPECT_EQ(frames[0].frame.stHead.u32Length, sizeof(Resource_st));
}

TEST_F(IPServicesTest, RebootSequenceIsRecordedInOrderAndRunsNothingHere)
{
    ASSERT_TRUE(Platform_IsSim());
    IPComm_RecycleBeforeReboot();
    EXPECT_EQ(IPComm_RebootSubboard(), 0u);
    const std::vector<Words> expected = {
        {"killall", "-9", "syslogd"}, {"sync"}, {"sync"}, {"umount", Path_Resolve("/ombrix_data")},
        {"ubidetach", "-m", "9"},     {"reboot"},
    };
    EXPECT_EQ(Journal(), expected);
}

TEST_F(IPServicesTest, NetworkTestToolIsUnpackedSafely)
{
    const std::string archive = Path_Resolve("/ombrix_app//app/iperf3.tar");
    EXPECT_EQ(Iperf3SoftwareInit(), 1u);
    EXPECT_EQ(Count("ERROR", "COMM", "iperf3 software no exist"), 1);

    const fs::path outside = root_.string() + "-outside";
    fs::create_directories(outside);
    struct Case {
        const char *what;
        std::vector<TarEntry> entries;
    };
    const std::vector<Case> hostile = {
        {"absolute", {File("/usr/bin/iperf3")}},
        {"dot-dot", {File("usr/../../iperf3")}},
        // A ".." is refused even where the name would come back to the tool's place.
        {"dot-dot inside", {File("usr/bin/../bin/iperf3")}},
        {"dot-dot first", {File("../usr/bin/iperf3")}},
        {"link out", {File("usr/bin/iperf3"), Symlink("usr/lib/libiperf.so.0", "/etc/passwd")}},
        {"link up", {File("usr/bin/iperf3"), Symlink("usr/lib/libiperf.so.0", "..")}},
        {"link named as the tool", {Symlink("usr/bin/iperf3", "/bin/sh")}},
        {"hard link", {File("usr/bin/iperf3"), HardLink("usr/lib/libiperf.so", "/etc/shadow")}},
        {"unexpected member", {File("usr/bin/iperf3"), File("etc/profile", "reboot")}},
        {"folder linked out", {File("out/bin/iperf3")}},
    };
    fs::create_directory_symlink(outside, root_ / "out");
    for (const Case &c : hostile) {
        SCOPED_TRACE(c.what);
        MakeTar(archive, c.entries, false);
        EXPECT_EQ(Iperf3SoftwareInit(), 1u);
        EXPECT_FALSE(fs::exists(root_ / "usr"));
        EXPECT_TRUE(fs::is_empty(outside));
    }
    fs::remove(root_ / "out");
    fs::remove_all(outside);

    MakeTar(archive,
            {Folder("./usr/"), File("./usr/bin/iperf3", "\x7f" "ELF"), File("./usr/lib/libiperf.so.0.0.0", "lib"),
             Symlink("./usr/lib/libiperf.so.0", "libiperf.so.0.0.0")},
            false);
    ASSERT_EQ(Iperf3SoftwareInit(), 0u);
    EXPECT_EQ(ReadAll(root_ / "usr/bin/iperf3"), "\x7f" "ELF");
    EXPECT_EQ(fs::read_symlink(root_ / "usr/lib/libiperf.so.0"), "libiperf.so.0.0.0");
    EXPECT_EQ(IPComm_GetIperf3Path(), "/usr/bin/iperf3");
}

TEST_F(IPServicesTest, NetworkTestRunsOnlyTheToolWithItsClientOptions)
{
    MakeTar(Path_Resolve("/ombrix_app//app/iperf3.tar"), {File("usr/bin/iperf3")}, false);
    ASSERT_EQ(Iperf3SoftwareInit(), 0u);
    const std::string tool = Path_Resolve("/usr/bin/iperf3");
    fs::remove(Cmd_SimJournalPath());

    for (const char *line : {"", "sh -c reboot", "/bin/busybox iperf3 -c 127.0.0.10", "iperf -c 127.0.0.10",
                             "iperf3 -c 127.0.0.10 --logfile /ombrix_data/oid.json", "iperf3 -s",
                             "iperf3 -c 127.0.0.10;reboot", "iperf3 -c $(reboot)", "iperf3 -c 127.0.0.10 -t",
                             "iperf3 -c 127.0.0.10 -t 10;reboot", "iperf3 -c 127.0.0.10 -F /etc/shadow",
                             "iperf3 --client=127.0.0.10 --pidfile=/tmp/p", "reboot/ -c 127.0.0.10",
                             "/sbin/reboot// -c 127.0.0.10"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(NetWorkQualityTest(line), 4u);
    }
    EXPECT_EQ(NetWorkQualityTest(nullptr), 4u);
    EXPECT_TRUE(Journal().empty());

    Clear();
    ASSERT_EQ(NetWorkQualityTest("/usr/local/bin/iperf3 -c 127.0.0.10 -t 5  -i 1 --bitrate=100M"), 0u);
    const Words base = {tool, "-c", "127.0.0.10", "-t", "5", "-i", "1", "--bitrate", "100M"};
    auto with = [&base](Words extra) {
        Words w = base;
        w.insert(w.end(), extra.begin(), extra.end());
        return w;
    };
    EXPECT_EQ(Journal(), (std::vector<Words>{with({"-R"}), with({"-u"}), with({"-u", "-R"})}));
    EXPECT_EQ(Count("INFO", "COMM", "TCP Uplink test command:" + tool + " -c 127.0.0.10"), 1);
    EXPECT_EQ(Count("INFO", "COMM", "UDP Downlink test command:"), 1);
    EXPECT_EQ(Count("INFO", "COMM", "UDP Uplink test command:"), 1);
}

// The debug buffer (all 2800 bytes, zero after a reset) on the console: " 0 "
// per byte, "\r" after every 20 values and one more at the end.
TEST_F(IPServicesTest, DebugPrintShowsTwentyValuesALine)
{
    IPServer_Reset();
    std::string want;
    for (int line = 0; line < 140; ++line) {
        for (int v = 0; v < 20; ++v) want += " 0 ";
        want += "\r";
    }
    want += "\r";
    ::testing::internal::CaptureStdout();
    debgPrint();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), want);
}

u32 g_retrySleeps = 0;

TEST_F(IPServicesTest, ProgressIsReportedOnlyWhenItsStateChanges)
{
    ScriptedPeer peer(BACKBOARD_ADDR, {{Act::Reply}});
    IPComm_SetPeerPort(peer.Port());
    // A send the peer does not expect is refused and retried: counted here
    // instead of slept, so that a failure shows at once.
    g_retrySleeps = 0;
    Timer_SetSleepRecorder([](u64) { ++g_retrySleeps; });
    UpgradeProFlag record{};
    record.u16Cmd = 3847;
    record.u8CurUpgradeProFlag = 3;
    record.u8SendOk = 1;
    u8 last = 3;
    EXPECT_EQ(IPComm_SendUpProFlagToBackBoard(&record, &last), 0u);
    EXPECT_TRUE(peer.Frames().empty());
    last = 1;
    EXPECT_EQ(IPComm_SendUpProFlagToBackBoard(&record, &last), 0u);
    Timer_SetSleepRecorder(nullptr);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(g_retrySleeps, 0u);
    const auto frames = peer.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame.stHead.u16CMD, 3847);
    ASSERT_EQ(frames[0].frame.stHead.u32Length, 40u);
    EXPECT_EQ(frames[0].frame.au8Data[14], 3);
    EXPECT_EQ(record.u8SendOk, 1);
}

u32 g_reportedCode = 0;
u32 RecordErrorCode(u32 code)
{
    g_reportedCode = code;
    return 0;
}

// Takes the 21 tries a second apart: about 20 s.
TEST_F(IPServicesTest, ResourceAnnounceGivesUpAfterItsTriesAndReportsTheFailure)
{
    // A back board that refuses every record, and counts them.
    ScriptedPeer peer(BACKBOARD_ADDR, std::vector<Step>(25, Step{Act::Reply, 2}));
    IPComm_SetPeerPort(peer.Port());
    UartComm_st *uart = UartComm_GetUartComm();
    const auto saved = uart->UartComm_SendErrorCodeToBB;
    uart->UartComm_SendErrorCodeToBB = RecordErrorCode;
    g_reportedCode = 0;
    const u32 result = IPComm_SendResToBackBoard();
    uart->UartComm_SendErrorCodeToBB = saved;
    EXPECT_EQ(result, 2u);
    EXPECT_EQ(peer.Frames().size(), 21u);
    EXPECT_EQ(g_reportedCode, 2u);
    EXPECT_EQ(Count("ERROR", "COMM", "Send Resource To BackBoard:0x7f00000a Fail"), 1);
}

u32 g_secondSleeps = 0;

// Without a back-board address every one of the 21 tries fails as a
// connection that could not be made (1539), a second apart.
TEST_F(IPServicesTest, ResourceAnnounceWithoutABackBoardAddressFailsAsNoConnection)
{
    Resource_GetHandle(RESOURCE_BACKBOARD_SLOT)->u32IPAddr = 0;
    ASSERT_EQ(Resource_getBoardIPAddress(RESOURCE_BACKBOARD_SLOT), 0u);
    UartComm_st *uart = UartComm_GetUartComm();
    const auto saved = uart->UartComm_SendErrorCodeToBB;
    uart->UartComm_SendErrorCodeToBB = RecordErrorCode;
    g_reportedCode = 0;
    g_secondSleeps = 0;
    Timer_SetSleepRecorder([](u64 usec) { g_secondSleeps += usec == 1000000 ? 1 : 0; });
    const u32 result = IPComm_SendResToBackBoard();
    Timer_SetSleepRecorder(nullptr);
    uart->UartComm_SendErrorCodeToBB = saved;
    EXPECT_EQ(result, 1539u);
    EXPECT_EQ(g_reportedCode, 1539u);
    EXPECT_EQ(g_secondSleeps, 20u);
}

}  // namespace

namespace {

// The address change's log lines name every octet in its place.
TEST_F(IPServicesTest, AddressChangeLinesShowEachOctet)
{
    const u32 own = 0x7F030414;      // 127.3.4.20
    const u32 gateway = 0x7F030401;  // 127.3.4.1
    ScriptedPeer peer(BACKBOARD_ADDR, {{Act::Reply}});
    IPComm_SetPeerPort(peer.Port());
    const auto payload = ChangeIpPayload(BACKBOARD_ADDR, own, 0xFFFF0000, gateway);
    ASSERT_EQ(IPComm_ChangeIP(16, payload.data()), 0u);
    EXPECT_EQ(Count("INFO", "COMM", "Change the host Gateway: 127.3.4.1"), 1);
    EXPECT_EQ(Count("INFO", "COMM", "u32SelfIPAddr[127.3.4.20]"), 1);
}

// The card gives its new address a second before it announces itself on it;
// with a back board that answers at once that second is the only wait.
TEST_F(IPServicesTest, AddressChangeWaitsASecondBeforeTheAnnounce)
{
    ScriptedPeer peer(BACKBOARD_ADDR, {{Act::Reply}});
    IPComm_SetPeerPort(peer.Port());
    const auto payload = ChangeIpPayload(BACKBOARD_ADDR, Loopback(20), 0xFFFFFF00, Loopback(1));
    g_secondSleeps = 0;
    Timer_SetSleepRecorder([](u64 usec) { g_secondSleeps += usec == 1000000 ? 1 : 0; });
    const u32 result = IPComm_ChangeIP(16, payload.data());
    Timer_SetSleepRecorder(nullptr);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(g_secondSleeps, 1u);
    ASSERT_EQ(peer.Frames().size(), 1u);
    EXPECT_EQ(peer.Frames()[0].frame.stHead.u16CMD, 257);
}

}  // namespace

namespace {

// An option value of the network test holds at most 32 characters.
TEST_F(IPServicesTest, NetworkTestOptionValuesOfAtMost32Characters)
{
    MakeTar(Path_Resolve("/ombrix_app//app/iperf3.tar"), {File("usr/bin/iperf3")}, false);
    ASSERT_EQ(Iperf3SoftwareInit(), 0u);
    fs::remove(Cmd_SimJournalPath());
    const std::string line = "iperf3 -c 127.0.0.10 -t 5 -C ";
    EXPECT_EQ(NetWorkQualityTest((line + std::string(33, 'c')).c_str()), 4u);
    EXPECT_TRUE(Journal().empty());
    EXPECT_EQ(NetWorkQualityTest((line + std::string(32, 'c')).c_str()), 0u);
    EXPECT_EQ(Journal().size(), 3u);
}

}  // namespace

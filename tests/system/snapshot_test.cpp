// The parameter snapshot seen from outside: a card started with a snapshot
// of the export applies it and drops it, one with its own version keeps it,
// a backup asked by the back-board peer carries a fresh export snapshot, and
// a process killed while it saves leaves the old or the new file whole.
#include "system/card_process.h"

#include "board/param.h"
#include "common/child.h"
#include "common/log_capture.h"
#include "core/platform.h"
#include "gather/paramarchive.h"
#include "snapshot/oiddata.h"
#include "tsmodel/store.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <signal.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using systest::ReadText;

constexpr auto kStartLimit = std::chrono::seconds(90);
constexpr auto kEvery = std::chrono::milliseconds(200);
constexpr const char *kApplied = "OIDDATA_Recovery and then TSP_MuxProcess";
constexpr unsigned kSlot = 3;

std::vector<u8> Bytes(const fs::path &path)
{
    const std::string t = ReadText(path);
    return {t.begin(), t.end()};
}

u16 Le16(const std::vector<u8> &b, size_t at) { return static_cast<u16>(b[at] | b[at + 1] << 8); }
u32 Le32(const std::vector<u8> &b, size_t at) { return Le16(b, at) | static_cast<u32>(Le16(b, at + 2)) << 16; }

// Records of a snapshot image walked to its end: the number of records, or
// -1 when one runs past the end.
int RecordCount(const std::vector<u8> &b, size_t from, size_t end)
{
    int n = 0;
    size_t at = from + 2;
    while (at < end) {
        if (at + 8 > end) return -1;
        at += 8 + size_t{Le16(b, at + 4)} * Le16(b, at + 6);
        ++n;
    }
    return at == end ? n : -1;
}

class SnapshotCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        card_ = std::make_unique<systest::CardProcess>("snapshot_test_");
        ASSERT_FALSE(card_->root().empty());
        net_ = "127.0." + std::to_string(20 + (getpid() + 97) % 200) + ".";
        systest::WriteAllLevelsOn(card_->root());
        const unsigned port = 30000 + static_cast<unsigned>(getpid() % 4000) * 2;
        std::ofstream(card_->Profile())
            << "{\"card\": {\"slot\": " << kSlot << ", \"board_value\": 1, \"port_count\": 4}, \"web_port\": "
            << port << ", \"snmp_port\": " << port + 1 << ", \"addresses\": {\"backboard\": \"" << net_
            << "10\", \"card_base\": \"" << net_ << "11\", \"fallback_backboard\": \"" << net_
            << "10\", \"fallback_card_base\": \"" << net_ << "11\"}}";
    }

    void TearDown() override
    {
        card_.reset();
        peer_.reset();
        std::error_code ec;
        if (!peerRoot_.empty()) fs::remove_all(peerRoot_, ec);
    }

    fs::path Data(const std::string &name) const { return card_->root() / "ombrix_data" / name; }

    void PutFixture(const char *name)
    {
        fs::create_directories(card_->root() / "ombrix_data");
        fs::copy_file(fs::path(FIXTURES_DIR) / name, Data("oiddata.conf"), fs::copy_options::overwrite_existing);
    }

    std::unique_ptr<systest::CardProcess> card_;
    std::unique_ptr<systest::Process> peer_;
    fs::path peerRoot_;
    std::string net_;
};

// "ts.config" written after the snapshot holds its model: the head's counts
// and the first input TS of the script's file.
TEST_F(SnapshotCard, StartWithAnExportSnapshotAppliesAndDeletesIt)
{
    PutFixture("oiddata_ffff.conf");
    card_->Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_EQ(card_->WaitForLog(kApplied, kStartLimit, kEvery), systest::Wait::kFound) << card_->DeviceLog();
    EXPECT_FALSE(fs::exists(Data("oiddata.conf")));
    const std::vector<u8> ts = Bytes(Data("ts.config"));
    ASSERT_GE(ts.size(), 256u + 708u);
    // Head: input TS, output TS, input programs, output programs, input PIDs, output PIDs.
    EXPECT_EQ(Le32(ts, 4), 2u);
    EXPECT_EQ(Le32(ts, 8), 4u);
    EXPECT_EQ(Le32(ts, 12), 10u);
    EXPECT_EQ(Le32(ts, 16), 10u);
    EXPECT_EQ(Le32(ts, 20), 20u);
    EXPECT_EQ(Le32(ts, 24), 20u);
    EXPECT_EQ(ts[256 + 4], 1);                // input TS 0 valid
    EXPECT_EQ(Le16(ts, 256 + 12), 0x1234);    // its TS ID
    EXPECT_EQ(Le16(ts, 256 + 708 + 12), 0x0567);
    const std::string log = card_->DeviceLog();
    EXPECT_NE(log.find("[FlashData] oid version = 65535"), std::string::npos);
}

TEST_F(SnapshotCard, StartWithItsOwnVersionKeepsTheFile)
{
    PutFixture("oiddata_v7.conf");
    const std::vector<u8> before = Bytes(Data("oiddata.conf"));
    card_->Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_EQ(card_->WaitForLog("[FlashData] oid version = 7", kStartLimit, kEvery), systest::Wait::kFound)
        << card_->DeviceLog();
    // Past the model's start-up.
    ASSERT_EQ(card_->WaitForLog("start-up step 22: TSIP_InitializeParameter", kStartLimit, kEvery),
              systest::Wait::kFound);
    EXPECT_EQ(Bytes(Data("oiddata.conf")), before);
    EXPECT_EQ(card_->DeviceLog().find(kApplied), std::string::npos);
}

// The peer asks for a backup once the card announced itself; the packed
// export holds a snapshot of version 0xFFFF that walks to its end, and the
// local snapshot is gone once the archive was put.
TEST_F(SnapshotCard, BackupAskedByThePeerCarriesAnExportSnapshot)
{
    char pattern[] = "/tmp/snapshot_peer_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    peerRoot_ = pattern;
    // The CI settings are one of the export's three files.
    testcommon::WriteText(Data("CI_param.json"), "{}");
    // The peer asks for the backup once the card has announced itself, and
    // again through its control FIFO while no transfer is seen: a card still
    // starting answers the first request with a refusal.
    const fs::path fifo = peerRoot_ / "backboard.ctl";
    const std::string ask = "raw 517 to=" + std::to_string(kSlot) + "\n";
    peer_ = std::make_unique<systest::Process>(
        BACKBOARD_BIN,
        std::vector<std::string>{"--root", peerRoot_.string(), "--address", net_ + "10", "--card-base", net_ + "11",
                                 "--control", fifo.string(), "--run",
                                 "wait-record " + std::to_string(kSlot) + " ms=" +
                                     std::to_string(testcommon::Scaled(std::chrono::milliseconds(90000)).count()),
                                 "--run", "raw 517 to=" + std::to_string(kSlot)},
        std::vector<std::string>{}, peerRoot_ / "stdout.txt");
    card_->Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    const std::string archive = "var/volatile/" + std::to_string(kSlot) + "conf.tar";
    auto lastAsk = std::chrono::steady_clock::now();
    auto put = [&] {
        for (const auto &argv : testcommon::ReadArgvs(card_->Journal()))
            if (!argv.empty() && argv[0] == "ftpput") return true;
        if (std::chrono::steady_clock::now() - lastAsk > std::chrono::seconds(5)) {
            lastAsk = std::chrono::steady_clock::now();
            if (const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
                (void)!write(fd, ask.data(), ask.size());
                close(fd);
            }
        }
        return false;
    };
    ASSERT_EQ(card_->WaitFor(put, std::chrono::seconds(150), kEvery), systest::Wait::kFound) << card_->DeviceLog();
    EXPECT_TRUE(systest::WaitUntil([&] { return !fs::exists(Data("oiddata.conf")); }, std::chrono::seconds(10)));

    // Not kept once sent (it holds the keys); the simulated transfer's copy
    // is unpacked as the import would, under the card's root.
    EXPECT_TRUE(systest::WaitUntil([&] { return !fs::exists(card_->root() / archive); }, std::chrono::seconds(10)));
    const std::string sent = "var/sim/ftpput/" + std::to_string(kSlot) + "conf.tar";
    ASSERT_TRUE(fs::exists(card_->root() / sent));
    EXPECT_EQ(fs::status(card_->root() / sent).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The root first: the log's start writes its settings file under it.
    Platform_SetRoot(card_->root().string());
    testlog::StartCustomOnly();
    u32 found = 0;
    fs::create_directories(card_->root() / "tmp/unpacked");
    ASSERT_EQ(PARAM_UnpackArchive(("/" + sent).c_str(), "/tmp/unpacked", &found), 0u);
    EXPECT_EQ(found & 2u, 2u);
    const std::vector<u8> exp = Bytes(card_->root() / "tmp/unpacked/param_new.conf");
    ASSERT_GE(exp.size(), PARAM_HEADER_LEN);
    ParamFileHeader_st head{};
    ParamFileHeader_Decode(exp.data(), &head);
    ASSERT_EQ(exp.size(), PARAM_HEADER_LEN + size_t{head.u32DataLen});
    const size_t snap = PARAM_HEADER_LEN + size_t{head.u32OidJsonLen} + head.u32CIParamLen;
    ASSERT_GT(head.u32OidDataLen, 2u);
    EXPECT_EQ(Le16(exp, snap), 0xFFFF);
    EXPECT_EQ(RecordCount(exp, snap, snap + head.u32OidDataLen), 307);
}

// A process that saves the snapshot again and again is killed at random
// moments; the file on disk is always a whole snapshot, the last one or a
// newer one.
constexpr int kKills = 60;

// Tells the parent through savedFd once its first save is whole.
[[noreturn]] void SaveForever(u16 k, int savedFd)
{
    TSParam_st &s = *TSP_GetTSParamHandle();
    for (bool told = false;; ++k) {
        TSP_MutexLock();
        s.pInputTS[0].u16TSID = k;
        s.pOutputDescriptor[499].u16StreamID = k;
        TSP_MutexUnlock();
        OIDDATA_Save();
        if (!told) {
            const char one = 1;
            told = ::write(savedFd, &one, 1) == 1;
        }
    }
}

// Element 0 of tag 234 (input TS ID) and element 499 of tag 386 (descriptor
// stream ID) in a whole snapshot; false when the file is not whole.
bool Values(const std::vector<u8> &b, u16 *first, u16 *last)
{
    if (RecordCount(b, 0, b.size()) != 307) return false;
    bool a = false, z = false;
    for (size_t at = 2; at < b.size();) {
        const u32 oid = Le32(b, at);
        const u16 n = Le16(b, at + 4), len = Le16(b, at + 6);
        if (oid == 234 && n > 0) *first = Le16(b, at + 8), a = true;
        if (oid == 386 && n > 499) *last = Le16(b, at + 8 + 499 * size_t{len}), z = true;
        at += 8 + size_t{n} * len;
    }
    return a && z;
}

class SnapshotPowerLoss : public testlog::LogCapture {};

TEST_F(SnapshotPowerLoss, EveryKillLeavesTheOldOrTheNewFile)
{
    fs::create_directories(Path_Resolve("/ombrix_data"));
    const TSInfoInitNum_st defaults{};
    ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(OIDDATA_Save(), 0u);
    const auto saveUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    const long maxDelayUs = std::clamp<long>(static_cast<long>(saveUs) * 3 / 2, 2000, 300000);
    const std::string file = Path_Resolve("/ombrix_data/oiddata.conf");

    std::mt19937 rng(34);
    std::uniform_int_distribution<long> delay(200, maxDelayUs);
    u16 last = 0;
    int advanced = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        int saved[2];
        ASSERT_EQ(::pipe(saved), 0);
        fflush(nullptr);
        const pid_t parent = getpid();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!testcommon::TieToParent(parent)) _exit(127);
            SaveForever(static_cast<u16>(last + 1), saved[1]);
        }
        // Every other kill waits for a whole save first, so the file moves on
        // however slow the machine is; the others may cut the first save.
        if (kill % 2 == 0) {
            pollfd p{saved[0], POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, 60000), 1) << "kill " << kill;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "kill " << kill;
        ::close(saved[0]);
        ::close(saved[1]);

        PARAM_RemoveStaleTemps("/ombrix_data/oiddata.conf");
        u16 first = 0, lastValue = 0;
        ASSERT_TRUE(Values(Bytes(file), &first, &lastValue)) << "kill " << kill;
        ASSERT_EQ(first, lastValue) << "kill " << kill;
        ASSERT_GE(first, last) << "kill " << kill;
        advanced += first > last ? 1 : 0;
        last = first;
    }
    EXPECT_GE(advanced, kKills / 2);
}

} // namespace

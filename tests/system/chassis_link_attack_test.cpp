// Whole process: a simulated card beside the back-board peer, tried from
// loopback clients as a hostile peer or a busy chassis would: idle
// connections, records naming other addresses, back-board commands from a
// card slot, a peer holding the reassembly slots, addresses outside
// loopback, and an address change whose back board stays silent.
#include "board/resource.h"
#include "chassis/iplink_frame.h"
#include "system/card_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using systest::Process;
using systest::ReadText;
using systest::WaitUntil;

constexpr unsigned kSlot = 3;
constexpr unsigned kOther = 5;
constexpr auto kAnnounceLimit = std::chrono::seconds(90);
// Every answer asked for here must come within it: far below what a server
// held by one slow connection (5 s each) or by an address change (21 s) would
// take, and with room for a loaded machine.
constexpr u32 kReplyMs = 3000;

class ChassisLinkAttackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/chassis_link_attack_XXXXXX";
        const char *made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        root_ = made;
        // 127.2.x.0/24: no other whole-process test uses the 127.2 block.
        block_ = 0x7F020000u | (static_cast<u32>(getpid() % 250) << 8);
        fs::create_directories(root_ / "bb");
        peer_ = std::make_unique<Process>(
            BACKBOARD_BIN,
            std::vector<std::string>{"--root", (root_ / "bb").string(), "--address", Text(Addr(10)), "--card-base",
                                     Text(Addr(11)), "--quiet"},
            std::vector<std::string>{}, root_ / "bb/stdout.txt");
        const fs::path card = root_ / "card";
        fs::create_directories(card);
        systest::WriteAllLevelsOn(card);
        Prepare(card);
        const unsigned port = 41000 + static_cast<unsigned>(getpid() % 8000) * 2;
        std::ofstream(card / "profile.json")
            << "{\"card\": {\"slot\": " << kSlot << ", \"board_value\": 1, \"port_count\": 4}, \"web_port\": " << port
            << ", \"snmp_port\": " << port + 1 << ", \"addresses\": {\"backboard\": \"" << Text(Addr(10))
            << "\", \"card_base\": \"" << Text(Addr(11)) << "\", \"fallback_backboard\": \"" << Text(Addr(10))
            << "\", \"fallback_card_base\": \"" << Text(Addr(11)) << "\"}}";
        card_ = std::make_unique<Process>(
            RECEIVER_BIN, std::vector<std::string>{},
            std::vector<std::string>{"RECEIVER_ROOT=" + card.string(), "RECEIVER_SIM=" + (card / "profile.json").string()},
            card / "stdout.txt");
        // Ready once its server answers the back board.
        ASSERT_TRUE(WaitUntil([&] { return FromBoard(264) == 1 || !card_->Alive(); }, kAnnounceLimit)) << CardLog();
        ASSERT_TRUE(card_->Alive()) << ReadText(root_ / "card/stdout.txt");
    }
    // Files a test puts under the card's root before it starts.
    virtual void Prepare(const fs::path &) {}

    void TearDown() override
    {
        card_.reset();
        peer_.reset();
        std::error_code ec;
        if (!HasFailure()) fs::remove_all(root_, ec);
    }

    u32 Addr(u32 last) const { return block_ | last; }
    static std::string Text(u32 a)
    {
        return std::to_string(a >> 24) + "." + std::to_string(a >> 16 & 0xFF) + "." + std::to_string(a >> 8 & 0xFF) +
               "." + std::to_string(a & 0xFF);
    }
    std::string CardLog() const { return ReadText(root_ / "card/ombrix_data/log/device.log"); }
    std::string Journal() const { return ReadText(root_ / "card/var/sim/commands.jsonl"); }

    // A connection to the card from the given address; -1 when it fails.
    int Connect(u32 from, u32 to) const
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(from);
        if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0) {
            close(fd);
            return -1;
        }
        sa.sin_addr.s_addr = htonl(to);
        sa.sin_port = htons(8000);
        if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    // One frame from an address naming a slot; the reply's command, or -1
    // when none came within kReplyMs.
    int Ask(u32 from, u8 slot, u16 command, const std::vector<u8> &payload = {}, u32 index = 0, u32 count = 1,
            u32 to = 0) const
    {
        const int fd = Connect(from, to != 0 ? to : Addr(11 + kSlot));
        if (fd < 0) return -1;
        std::array<u8, IPCOMM_MAX_FRAME> out{};
        u32 length = 0;
        IPComm_BuildFrame(slot, command, index, count, payload.data(), static_cast<u32>(payload.size()), out.data(),
                          static_cast<u32>(out.size()), &length);
        IPComm_WriteAll(fd, out.data(), length, kReplyMs);
        std::array<u8, IPCOMM_RECV_BUF_LEN> in{};
        u32 got = 0;
        IPComm_ReadFrame(fd, in.data(), static_cast<u32>(in.size()), kReplyMs, &got);
        close(fd);
        IPCommData_st reply{};
        if (IPComm_ParseFrame(in.data(), static_cast<s32>(got), &reply) != 0) return -1;
        return reply.stHead.u16CMD;
    }
    int FromBoard(u16 command, const std::vector<u8> &payload = {}, u32 index = 0, u32 count = 1) const
    {
        return Ask(Addr(10), 16, command, payload, index, count);
    }
    int FromOtherCard(u16 command, const std::vector<u8> &payload = {}, u32 index = 0, u32 count = 1) const
    {
        return Ask(Addr(11 + kOther), kOther, command, payload, index, count);
    }

    static std::vector<u8> Le32s(std::initializer_list<u32> values)
    {
        std::vector<u8> out;
        for (u32 v : values) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
        }
        return out;
    }

    fs::path root_;
    u32 block_ = 0;
    std::unique_ptr<Process> peer_;
    std::unique_ptr<Process> card_;
};

TEST_F(ChassisLinkAttackTest, IdleConnectionsLeaveTheBackBoardAnswered)
{
    // Four connections from a card's address that send one byte of a frame
    // and then nothing: each may hold its place up to the whole-frame deadline.
    std::vector<int> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(Connect(Addr(11 + kOther), Addr(11 + kSlot)));
        const u8 first = kOther;
        if (idle.back() >= 0) IPComm_WriteAll(idle.back(), &first, 1, kReplyMs);
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(FromBoard(264), 1) << i;
    for (int fd : idle) {
        if (fd >= 0) close(fd);
    }
}

TEST_F(ChassisLinkAttackTest, PeersCannotSpeakForOthersOrAsTheBackBoard)
{
    // A record naming another address than the sender's.
    Resource_st r{};
    r.u8SlotID = kOther;
    r.u32IPAddr = Addr(77);
    std::vector<u8> record(sizeof(r));
    std::memcpy(record.data(), &r, sizeof(r));
    EXPECT_EQ(FromOtherCard(257, record), 2);
    // Back-board commands from a card slot: nothing runs, nothing is written.
    const fs::path oid = root_ / "card/ombrix_data/oid.json";
    const bool oidBefore = fs::exists(oid);
    const auto oidTime = oidBefore ? fs::last_write_time(oid) : fs::file_time_type{};
    const std::string line = "iperf3 -c " + Text(Addr(77)) + " -t 1";
    EXPECT_EQ(FromOtherCard(3846, std::vector<u8>(line.begin(), line.end())), 2);
    EXPECT_EQ(FromOtherCard(517), 2);
    // A stranger is not even answered.
    EXPECT_EQ(Ask(Addr(200), kOther, 264), -1);
    EXPECT_TRUE(WaitUntil([&] { return CardLog().find("command 517 naming slot 5 refused") != std::string::npos; },
                          std::chrono::seconds(5)))
        << CardLog();
    EXPECT_NE(CardLog().find("command 257 naming slot 5 refused"), std::string::npos);
    EXPECT_EQ(Journal().find("ftpput"), std::string::npos);
    EXPECT_EQ(Journal().find("iperf3"), std::string::npos);
    EXPECT_EQ(fs::exists(oid), oidBefore);
    if (oidBefore) {
        EXPECT_EQ(fs::last_write_time(oid), oidTime);
    }
    // The card's view of slot 5 did not take the foreign address.
    EXPECT_EQ(CardLog().find("slot 5 resource from slot 5, IP " + Text(Addr(77))), std::string::npos);
}

TEST_F(ChassisLinkAttackTest, OnePeerCannotTakeTheBackBoardsReassemblySlot)
{
    // Fifteen unfinished messages from one card: it gets four of them.
    int taken = 0;
    int refused = 0;
    for (u16 command : {259, 260, 261, 262, 263, 267, 268, 269, 270, 273, 274, 275, 288, 289}) {
        const int reply = FromOtherCard(command, std::vector<u8>(100, 1), 0, 3);
        taken += reply == 1 ? 1 : 0;
        refused += reply == 1287 ? 1 : 0;
    }
    EXPECT_EQ(taken, 4) << CardLog();
    EXPECT_EQ(refused, 10);
    // The back board's two-packet message is still put together.
    EXPECT_EQ(FromBoard(259, std::vector<u8>(100, 2), 0, 2), 1);
    const int last = FromBoard(259, std::vector<u8>(100, 3), 1, 2);
    EXPECT_TRUE(last == 1 || last == 2067) << last;  // built (the builder may refuse its content)
}

TEST_F(ChassisLinkAttackTest, AddressesOutsideLoopbackAreRefused)
{
    EXPECT_EQ(FromBoard(514, Le32s({0x0A00000A, 0x0A00000E, 0xFFFFFF00, 0x0A000001})), 2);
    EXPECT_TRUE(WaitUntil([&] { return CardLog().find("outside 127.0.0.0/8 refused") != std::string::npos; },
                          std::chrono::seconds(5)))
        << CardLog();
    EXPECT_EQ(Journal().find("10.0.0."), std::string::npos);
    EXPECT_EQ(CardLog().find("connect to 10."), std::string::npos);
    EXPECT_EQ(FromBoard(264), 1);  // still on its own address
}

TEST_F(ChassisLinkAttackTest, AnAddressChangeWithASilentBackBoardLeavesTheServerAnswering)
{
    // The start-up's own announce over first: begun before the change, it
    // would try the new address until its time runs out before the worker's
    // announce there could begin.
    ASSERT_TRUE(WaitUntil([&] { return CardLog().find("start-up step 34: park") != std::string::npos; }, kAnnounceLimit))
        << CardLog();
    // The new back board address has nobody behind it: the card announces
    // itself there again and again on its worker.
    const u32 silent = Addr(9);
    EXPECT_EQ(FromBoard(514, Le32s({silent, Addr(11 + kSlot), 0xFFFFFF00, Addr(1)})), 1);
    ASSERT_TRUE(WaitUntil([&] { return CardLog().find("Start Send Resource To BackBoard:0x" + [&] {
                                                        char t[16];
                                                        std::snprintf(t, sizeof t, "%x", silent);
                                                        return std::string(t);
                                                    }()) != std::string::npos; },
                          std::chrono::seconds(10)))
        << CardLog();
    // Meanwhile the back board (now at its new address) and the cards are served.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Ask(silent, 16, 264), 1) << i;
        EXPECT_EQ(FromOtherCard(264), 1) << i;
    }
    EXPECT_EQ(Ask(silent, 16, 3849, {0, 0, 0, 0x3C}), 1);
}

TEST_F(ChassisLinkAttackTest, TheBackBoardCorrectsACardOnItsFallbackAndALateCardIsHeard)
{
    // The card fell back (no serial link) to the addresses the back board
    // also uses as its fallback. The back board moves it to other addresses.
    const u32 board = Addr(110);
    const u32 moved = Addr(114);
    EXPECT_EQ(FromBoard(514, Le32s({board, moved, 0xFFFFFF00, Addr(1)})), 1);
    ASSERT_TRUE(WaitUntil([&] { return Ask(Addr(10), 16, 264, {}, 0, 1, moved) == 1; }, std::chrono::seconds(10)))
        << CardLog();
    // Still speaking from its fallback address, the back board sets the clock.
    const std::string before = Journal();
    EXPECT_EQ(Ask(Addr(10), 16, 3849, {0, 0, 0, 0x3C}, 0, 1, moved), 1);
    EXPECT_TRUE(WaitUntil([&] { return Journal().size() > before.size() &&
                                       Journal().find("\"date\"", before.size()) != std::string::npos; },
                          std::chrono::seconds(5)))
        << Journal();
    // A second card on its fallback address, whose record has not reached
    // this card yet, is heard; an address that is not its slot's is not.
    const u32 second = Addr(11 + kOther);
    EXPECT_EQ(Ask(second, kOther, 264, {}, 0, 1, moved), 1);
    EXPECT_EQ(Ask(Addr(11 + kOther + 1), kOther, 264, {}, 0, 1, moved), 2);
    // Its record arrives late, relayed by the back board; it is still heard.
    Resource_st r{};
    r.u8SlotID = kOther;
    r.u32IPAddr = second;
    std::vector<u8> record(sizeof(r));
    std::memcpy(record.data(), &r, sizeof(r));
    EXPECT_EQ(Ask(Addr(10), 16, 257, record, 0, 1, moved), 1);
    EXPECT_TRUE(WaitUntil([&] { return CardLog().find("slot 5 resource from slot 16, IP " + Text(second)) !=
                                       std::string::npos; },
                          std::chrono::seconds(5)))
        << CardLog();
    EXPECT_EQ(Ask(second, kOther, 264, {}, 0, 1, moved), 1);
}

TEST_F(ChassisLinkAttackTest, ABackupWritesTheKeysForTheOwnerAloneAndLeavesNoSnapshot)
{
    // Asked once the card has started, as a back board asks for its backups:
    // during the start-up the outcome depends on how far it has come, which
    // a loaded machine stretches.
    ASSERT_TRUE(WaitUntil([&] { return CardLog().find("start-up step 34: park") != std::string::npos; },
                          kAnnounceLimit))
        << CardLog();
    const size_t mark = Journal().size();
    EXPECT_EQ(FromBoard(517), 1);
    const fs::path oid = root_ / "card/ombrix_data/oid.json";
    // The backup ends with the sync after its snapshot is removed, whether
    // or not the archive could be made and sent.
    ASSERT_TRUE(WaitUntil([&] { return Journal().find("[\"sync\"]", mark) != std::string::npos; },
                          std::chrono::seconds(10)))
        << CardLog();
    ASSERT_TRUE(fs::exists(oid));
    EXPECT_EQ(fs::status(oid).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The snapshot written for the export is gone once the transfer is over.
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(root_ / "card/ombrix_data/oiddata.conf"); },
                          std::chrono::seconds(5)));
}

// Settings files that are FIFOs nobody writes: a card that opened them would
// never get past its start.
class ChassisLinkFifoSettingsTest : public ChassisLinkAttackTest {
protected:
    void Prepare(const fs::path &card) override
    {
        fs::remove(card / "ombrix_data/logSetting.json");
        fs::create_directories(card / "ombrix_app/app");
        mkfifo((card / "ombrix_data/logSetting.json").c_str(), 0600);
        mkfifo((card / "ombrix_app/app/phyconfig.json").c_str(), 0600);
    }
};

TEST_F(ChassisLinkFifoSettingsTest, ACardWithFifoSettingsStillStartsAndAnswers)
{
    // The fixture's set-up already waited for the server's answer.
    EXPECT_EQ(FromBoard(264), 1);
    EXPECT_TRUE(fs::is_fifo(root_ / "card/ombrix_data/logSetting.json"));
}

}  // namespace

// Chassis-link server in this process on 127.0.0.13, asked over loopback:
// the sender check, the commands only the back board may give, the replies
// of the dispatch, multi-packet messages, the upgrade image and the receive
// deadline against a peer that sends half a frame or nothing.
#include "chassis/frame_listener.h"
#include "chassis/ipclient.h"
#include "chassis/iplink_fixture.h"
#include "common/deadline.h"
#include "common/files.h"
#include "core/cmd.h"
#include "core/platform.h"
#include "core/socket.h"
#include "core/timer.h"
#include "peer/ipserver.h"
#include "peer/upgrade.h"
#include "scan/stream_msg.h"
#include "tsmodel/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace iplinktest;

constexpr u32 STRANGER = Loopback(99);
// The simulated profile's fallback addresses: 127.0.1.10 and 127.0.1.11 + slot.
constexpr u32 FALLBACK_BACKBOARD = 0x7F00010A;
constexpr u32 FALLBACK_CARD_BASE = 0x7F00010B;

class IPServerTest : public IPLinkCard {
protected:
    u16 port_ = 0;

    void SetUp() override
    {
        IPLinkCard::SetUp();
        IPServer_Reset();
        IPServer_SetRecvTimeout(300);
        IPComm_SetReplyTimeout(3000);
        ASSERT_EQ(IPServer_Open(SlotAddr(OWN_SLOT), 0), 0u);
        sockaddr_in sa{};
        socklen_t len = sizeof(sa);
        getsockname(GetSocketModuleHandler()->socketSfd, reinterpret_cast<sockaddr *>(&sa), &len);
        port_ = ntohs(sa.sin_port);
    }
    void TearDown() override
    {
        IPServer_Close();
        IPServer_Reset();
        IPServer_SetRecvTimeout(IPSERVER_RECV_TIMEOUT_MS);
        IPComm_SetReplyTimeout(IPCOMM_REPLY_TIMEOUT_MS);
        IPServer_SetPort(SOCKET_PORT);
        IPComm_SetPeerPort(SOCKET_PORT);
        IPLinkCard::TearDown();
    }

    // The server of SetUp closed; the next start listens on a free port of
    // this card's address, and the test's sends go there.
    static void MoveToAFreePort()
    {
        IPServer_Close();
        const u16 port = ServerPort(SlotAddr(OWN_SLOT));
        ASSERT_NE(port, 0);
        IPServer_SetPort(port);
        IPComm_SetPeerPort(port);
    }

    // Until done() holds or the scaled deadline passes; whether it held.
    // Asked once a round: where a round sends, the answer that ends the wait
    // is the one judged.
    template <typename Done>
    static bool WaitFor(std::chrono::seconds limit, Done done)
    {
        const auto deadline = std::chrono::steady_clock::now() + testcommon::Scaled(limit);
        bool ok = done();
        while (!ok && std::chrono::steady_clock::now() < deadline) {
            Timer_usleep(10000);
            ok = done();
        }
        return ok;
    }

    // One request from an address naming a slot, served in one cycle; the
    // work it hands to the worker stays queued. 0 for reply 1, else the reply
    // or client code.
    u32 Answer(u32 from, u8 slot, u16 command, const std::vector<u8> &payload = {}, u32 index = 0, u32 count = 1)
    {
        auto reply = std::async(std::launch::async, [&] {
            return IPComm_SendPacketFrom(from, slot, SlotAddr(OWN_SLOT), port_, command, payload.data(),
                                         static_cast<u32>(payload.size()), index, count);
        });
        EXPECT_EQ(IPComm_Server_Cycle(5000), IPSERVER_SERVED);
        return reply.get();
    }
    // As Answer, and the work handed to the worker done here at once.
    u32 Ask(u32 from, u8 slot, u16 command, const std::vector<u8> &payload = {}, u32 index = 0, u32 count = 1)
    {
        const u32 result = Answer(from, slot, command, payload, index, count);
        while (IPServer_WorkerCycle() != 0) {
        }
        return result;
    }
    u32 FromBoard(u16 command, const std::vector<u8> &payload = {}, u32 index = 0, u32 count = 1)
    {
        return Ask(BACKBOARD_ADDR, 16, command, payload, index, count);
    }
    u32 FromCard5(u16 command, const std::vector<u8> &payload = {}, u32 index = 0, u32 count = 1)
    {
        return Ask(SlotAddr(5), 5, command, payload, index, count);
    }

    // A connection to the server from an address of this host; -1 where the
    // bind or the connect fails.
    int ConnectFrom(u32 from) const
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(from);
        const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == 0;
        sa.sin_addr.s_addr = htonl(SlotAddr(OWN_SLOT));
        sa.sin_port = htons(port_);
        if (!bound || connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    // An idle connection from the address of each slot named, that never
    // sends a byte, then a request of the back board served while they are
    // open; in `open`, whether each idle one was still held by the server.
    void BackBoardServedPastIdle(const std::vector<u8> &slots, std::vector<bool> *open)
    {
        IPServer_SetRecvTimeout(5000);
        std::vector<int> idle;
        struct CloseIdle {
            std::vector<int> &fds;
            ~CloseIdle()
            {
                for (int fd : fds) close(fd);
            }
        } closeIdle{idle};
        for (u8 slot : slots) {
            const int fd = ConnectFrom(SlotAddr(slot));
            ASSERT_GE(fd, 0) << "slot " << int(slot);
            idle.push_back(fd);
        }
        auto reply = std::async(std::launch::async, [&] {
            return IPComm_SendPacketFrom(BACKBOARD_ADDR, 16, SlotAddr(OWN_SLOT), port_, 264, nullptr, 0, 0, 1);
        });
        // Served as the connections come, until the reply is in.
        WaitFor(std::chrono::seconds(4), [&reply] {
            IPComm_Server_Cycle(20);
            return reply.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
        });
        ASSERT_EQ(reply.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
        EXPECT_EQ(reply.get(), 0u);
        for (int fd : idle) {
            u8 byte = 0;
            const ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
            open->push_back(n < 0 && errno == EAGAIN);
        }
        IPServer_DropConnections();
    }

    // Raw bytes on a connection from an address; the reply's command or -1.
    int Raw(u32 from, const std::vector<u8> &bytes)
    {
        const int fd = ConnectFrom(from);
        EXPECT_GE(fd, 0) << "no connection from " << from;
        if (!bytes.empty()) {
            IPComm_WriteAll(fd, bytes.data(), static_cast<u32>(bytes.size()), 1000);
        }
        EXPECT_EQ(IPComm_Server_Cycle(5000), IPSERVER_SERVED);
        std::array<u8, IPCOMM_RECV_BUF_LEN> buf{};
        u32 got = 0;
        IPComm_ReadFrame(fd, buf.data(), static_cast<u32>(buf.size()), 1000, &got);
        close(fd);
        IPCommData_st rec{};
        if (IPComm_ParseFrame(buf.data(), static_cast<s32>(got), &rec) != 0) {
            return -1;
        }
        return rec.stHead.u16CMD;
    }

    static std::string Journal() { return testcommon::ReadText(Cmd_SimJournalPath()); }
    static int OccupiedSlots()
    {
        int n = 0;
        for (int i = 0; i < static_cast<int>(IPCOMM_TMP_SLOTS); ++i) {
            n += IPComm_GetTmpData(i)->u8OccupyFlag;
        }
        return n;
    }
};

TEST_F(IPServerTest, UnknownAndOutgoingCommandsAreAnswered2)
{
    for (u16 command : {0, 999, 3844, 3847, 3850, 515, 521, 522, 279, 0xFFFF}) {
        EXPECT_EQ(FromBoard(command), 2u) << command;
    }
    for (u16 command : {520, 3845}) {
        EXPECT_EQ(FromBoard(command), 0u) << command;
    }
}

TEST_F(IPServerTest, CommandsAreAcceptedOnlyFromTheAddressOfTheSlotTheyName)
{
    EXPECT_EQ(FromCard5(264), 0u);
    EXPECT_EQ(Ask(BACKBOARD_ADDR, 5, 264), 2u);
    EXPECT_EQ(Ask(SlotAddr(5), 16, 264), 2u);
    EXPECT_EQ(Ask(SlotAddr(5), 40, 264), 2u);
    EXPECT_EQ(Ask(SlotAddr(5), 6, 264), 2u);
    EXPECT_EQ(Count("ERROR", "COMM", "command 264 naming slot 6 refused from 127.0.0.16"), 1);
    EXPECT_EQ(Count("ERROR", "COMM", "refused from"), 4);
    // An address that is not of the chassis is closed unanswered at accept.
    EXPECT_EQ(Ask(STRANGER, 5, 264), IPCOMM_ERR_RECV);
    Resource_GetHandle(7)->u32IPAddr = 0;  // a slot the table knows no address for
    EXPECT_EQ(Ask(SlotAddr(7), 7, 264), IPCOMM_ERR_RECV);
    EXPECT_EQ(Count("ERROR", "COMM", "connection from 127.0.0.99 closed: not of the chassis"), 1);
    EXPECT_EQ(Count("ERROR", "COMM", "closed: not of the chassis"), 2);
    Clear();
    // While the table has none, the slot's fallback address speaks for it;
    // once it has one, only that.
    EXPECT_EQ(Ask(FALLBACK_CARD_BASE + 7, 7, 264), 0u);
    EXPECT_EQ(Ask(FALLBACK_CARD_BASE + 5, 5, 264), 2u);
    // The back board from its current and from its fallback address.
    EXPECT_EQ(Ask(FALLBACK_BACKBOARD, 16, 264), 0u);
    EXPECT_EQ(Ask(FALLBACK_BACKBOARD, 16, 3849, {0, 0, 0, 0x3C}), 0u);
    EXPECT_EQ(Ask(FALLBACK_CARD_BASE + 7, 16, 264), 2u);
    EXPECT_EQ(Count("ERROR", "COMM", "refused from"), 2);
}

TEST_F(IPServerTest, AResourceRecordOfACardDescribesOnlyThatCard)
{
    auto record = [](u8 slot, u32 address, u8 boardType = 17) {
        Resource_st r{};
        r.u8SlotID = slot;
        r.u32IPAddr = address;
        r.u8BoardType = boardType;
        r.u8EITEnable = 1;
        std::vector<u8> bytes(sizeof(r));
        std::memcpy(bytes.data(), &r, sizeof(r));
        return bytes;
    };
    struct Case {
        const char *label;
        u32 from;
        u8 slot;
        std::vector<u8> payload;
        u32 reply;
    };
    const std::vector<Case> cases = {
        {"itself", SlotAddr(5), 5, record(5, SlotAddr(5)), 0},
        {"another address", SlotAddr(5), 5, record(5, Loopback(77)), 2},
        {"another slot", SlotAddr(5), 5, record(6, SlotAddr(5)), 2},
        {"the EIT role for another slot", SlotAddr(5), 5, record(9, Loopback(20), RESOURCE_BOARD_TYPE_EIT), 2},
        {"the back board's record", SlotAddr(5), 5, record(16, SlotAddr(5)), 2},
        // A card that fell back announces its fallback address from there.
        {"its fallback address", FALLBACK_CARD_BASE + 5, 5, record(5, FALLBACK_CARD_BASE + 5), 0},
        // The back board relays the records of every slot.
        {"relayed", BACKBOARD_ADDR, 16, record(9, Loopback(20), RESOURCE_BOARD_TYPE_EIT), 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Ask(c.from, c.slot, 257, c.payload), c.reply) << c.label;
    }
    EXPECT_EQ(Resource_getBoardIPAddress(5), FALLBACK_CARD_BASE + 5);
    EXPECT_EQ(Resource_getBoardIPAddress(6), SlotAddr(6));
    EXPECT_EQ(Resource_GetEITBoardSlot(), 9u);
    EXPECT_EQ(Resource_getBoardIPAddress(9), Loopback(20));
}

TEST_F(IPServerTest, OnlyTheBackBoardRebootsSetsTheClockAddressesPlugMaskImportOrInstalls)
{
    setenv("TZ", "UTC", 1);
    tzset();
    Status_SetSubBoardPlugStatus(0x0024);
    const std::vector<u8> four = {0, 0, 0, 0x3C};
    struct Case {
        u16 command;
        std::vector<u8> payload;
    };
    const std::string line = "iperf3 -c 127.0.0.1 -t 1";
    const std::vector<Case> cases = {{3849, four},
                                     {3842, {}},
                                     {514, std::vector<u8>(16, 1)},
                                     {516, {}},
                                     {517, {}},
                                     {3841, std::vector<u8>(100, 1)},
                                     {3843, four},
                                     {3846, std::vector<u8>(line.begin(), line.end())},
                                     {513, {5, 0}}};
    const std::string before = Journal();
    const bool oidBefore = std::filesystem::exists(Path_Resolve("/ombrix_data/oid.json"));
    for (const Case &c : cases) {
        EXPECT_EQ(FromCard5(c.command, c.payload), 2u) << c.command;
    }
    // Nothing ran and nothing was written.
    EXPECT_EQ(Journal(), before);
    EXPECT_EQ(std::filesystem::exists(Path_Resolve("/ombrix_data/oid.json")), oidBefore);
    EXPECT_EQ(Status_GetSubBoardPlugStatus(), 0x0024);
    EXPECT_EQ(Count("ERROR", "COMM", "not available yet"), 0);
    EXPECT_EQ(g_isUpgrading, 0);

    EXPECT_EQ(FromBoard(3849, four), 0u);
    EXPECT_NE(Journal().find("1970-01-01 00:01:00"), std::string::npos) << Journal();
    EXPECT_EQ(FromBoard(513, {5, 0}), 0u);
    EXPECT_EQ(Status_GetSubBoardPlugStatus(), 0x0005);
    EXPECT_EQ(FromBoard(514, std::vector<u8>(16, 1)), 2u);  // refused before it is answered
    // 1.1.1.1 with a netmask of 1.1.1.1 is no address the card may take.
    EXPECT_EQ(Count("ERROR", "COMM", "address change refused"), 1);
}

std::vector<u64> g_sleeps;

// The back board's reboot is answered first; the card waits 5 s before it
// stops logging and unmounts.
TEST_F(IPServerTest, ARebootWaitsFiveSecondsBeforeItsSteps)
{
    g_sleeps.clear();
    Timer_SetSleepRecorder([](u64 usec) { g_sleeps.push_back(usec); });
    const std::string before = Journal();
    EXPECT_EQ(FromBoard(3842), 0u);
    Timer_SetSleepRecorder(nullptr);
    ASSERT_FALSE(g_sleeps.empty());
    EXPECT_EQ(g_sleeps.front(), 5000000u);
    const std::string after = Journal().substr(before.size());
    EXPECT_NE(after.find("umount"), std::string::npos) << after;
    EXPECT_NE(after.find("reboot"), std::string::npos) << after;
}

// A file upgrade whose download failed is installed only on a card whose
// upgrade capability level is below 2.
TEST_F(IPServerTest, AFailedDownloadIsNotInstalledFromCapabilityLevelTwo)
{
    const std::vector<u8> size = {0, 0, 0x10, 0};
    // The progress reports go to a back board that takes them.
    chassistest::FrameListener backBoard(BACKBOARD_ADDR);
    ASSERT_NE(backBoard.Port(), 0);
    IPComm_SetPeerPort(backBoard.Port());
    const auto reporterEnds = [] {
        return WaitFor(std::chrono::seconds(10), [] { return upgrade_IsReporterRunning() == 0; });
    };
    for (const u8 level : {u8{2}, u8{3}, u8{1}}) {
        SCOPED_TRACE(static_cast<int>(level));
        // A reporter an earlier upgrade started ends first: while it runs a
        // new upgrade is refused.
        reporterEnds();
        upgrade_Reset();
        upgrade_SetWaitsEnabled(false);
        FTP_UpgradeProfileInit();
        Cmd_SetSimResult("ftpget", 1);
        Resource_getSelfHandle()->u8UpgradeLevel = level;
        Clear();
        EXPECT_EQ(FromBoard(3843, size), 0u);
        reporterEnds();
        ASSERT_EQ(upgrade_IsReporterRunning(), 0);
        EXPECT_EQ(Count("INFO", "SYS", "Upgrade file name"), level >= 2 ? 0 : 1);
        EXPECT_EQ(g_isFtpUpgrading, 0);
    }
    Cmd_ClearSimResults();
    upgrade_Reset();
}

// The clock's seconds come big-endian, every byte of them counted: a time
// whose top byte is set lands on its own second.
TEST_F(IPServerTest, SetTimeTakesAllFourBytesOfTheSecondsBigEndian)
{
    const u32 seconds = 0x6B37B0FF;  // 1798811903: 2027-01-01 13:58:23 UTC
    EXPECT_EQ(FromBoard(3849, {0x6B, 0x37, 0xB0, 0xFF}), 0u);
    const time_t t = seconds;
    tm local{};
    ASSERT_NE(localtime_r(&t, &local), nullptr);
    char when[32];
    ASSERT_GT(std::strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S", &local), 0u);
    EXPECT_NE(Journal().find(when), std::string::npos) << when << "\n" << Journal();
}

TEST_F(IPServerTest, PayloadsShorterThanTheCommandCarriesAreRefused)
{
    EXPECT_EQ(FromBoard(3849, {0, 0}), 2u);
    EXPECT_EQ(FromBoard(513, {5}), 2u);
    EXPECT_EQ(FromBoard(257, std::vector<u8>(10, 0)), 2u);
    EXPECT_EQ(FromBoard(2068, {}), 2u);
    EXPECT_EQ(Journal().find("date"), std::string::npos);
    EXPECT_EQ(FromBoard(257, std::vector<u8>(sizeof(Resource_st), 0)), 0u);
}

TEST_F(IPServerTest, StreamConfigurationMessages)
{
    // One packet the builder refuses: refused as a whole message is.
    EXPECT_EQ(FromCard5(259, {1, 2, 3}), 2067u);
    // Three packets: 1, 1, then the builder's refusal of the whole message.
    const std::vector<u8> full(1400, 7);
    EXPECT_EQ(FromCard5(260, full, 0, 3), 0u);
    EXPECT_EQ(FromCard5(260, full, 1, 3), 0u);
    EXPECT_EQ(OccupiedSlots(), 1);
    EXPECT_EQ(FromCard5(260, {9}, 2, 3), 2067u);
    EXPECT_EQ(OccupiedSlots(), 0);
    EXPECT_EQ(Count("ERROR", "TSP", "TSP_ConstructOutputTS_CAM"), 2);
    // The last packet again: its slot is gone.
    EXPECT_EQ(FromCard5(260, {9}, 2, 3), 1287u);
    // Packets 0 and 2: out of order, and the slot is free again.
    EXPECT_EQ(FromCard5(261, full, 0, 3), 0u);
    EXPECT_EQ(FromCard5(261, full, 2, 3), 1288u);
    EXPECT_EQ(OccupiedSlots(), 0);
    // A packet count of 0 is not answered.
    EXPECT_EQ(FromCard5(262, {1}, 0, 0), IPCOMM_ERR_RECV);
}

// Keeps the TS model lock on a thread of its own until released.
class OtherWriter {
public:
    OtherWriter()
    {
        std::promise<void> taken;
        auto held = taken.get_future();
        thread_ = std::thread([&taken, done = release_.get_future()] {
            TSP_MutexLock();
            taken.set_value();
            // Released by the test, or after a deadline of its own should
            // the code under test wait on the lock for ever.
            done.wait_for(testcommon::Scaled(std::chrono::seconds(10)));
            TSP_MutexUnlock();
        });
        held.wait();
    }
    ~OtherWriter() { Release(); }
    void Release()
    {
        if (!thread_.joinable()) return;
        release_.set_value();
        thread_.join();
    }

private:
    std::promise<void> release_;
    std::thread thread_;
};

// One delete record of a program, naming a source slot.
std::vector<u8> DelProgram(u8 slot)
{
    return {1, slot, 0, 1, 0, 1, 0, 3, 0};
}

TEST_F(IPServerTest, ModelMessagesWaitForTheModelLockOnlyUntilTheDeadline)
{
    IPServer_SetModelLockWait(100);
    {
        OtherWriter other;
        EXPECT_EQ(FromCard5(263, DelProgram(5)), 2u);
        EXPECT_EQ(FromCard5(265), 2u);
        EXPECT_EQ(FromCard5(271), 2u);
        // A multi-packet message is refused at its last packet and its slot freed.
        const std::vector<u8> part(1400, 0);
        EXPECT_EQ(FromCard5(261, part, 0, 2), 0u);
        EXPECT_EQ(FromCard5(261, {0}, 1, 2), 2u);
        EXPECT_EQ(OccupiedSlots(), 0);
        EXPECT_EQ(Count("ERROR", "COMM", "not applied: the TS model stayed locked for 100 ms"), 4);
        EXPECT_EQ(Count("INFO", "TSP", "Structure Number"), 0);
        EXPECT_EQ(Count("INFO", "TSP", "clear infomation"), 0);
    }
    Clear();
    // Free again. The clearing's follow-ups store ts.config while the
    // server holds the lock: a second take would never return.
    EXPECT_EQ(FromCard5(263, DelProgram(5)), 0u);
    EXPECT_EQ(FromCard5(265), 0u);
    EXPECT_EQ(FromCard5(271), 0u);
    EXPECT_EQ(Count("INFO", "TSP", "Structure Number"), 1);
    EXPECT_EQ(Count("INFO", "TSP", "u8Slot 5 clear infomation"), 1);
    EXPECT_GE(Count("INFO", "TSP", "TSP_StoreTSConfiguration"), 1);
    EXPECT_EQ(Count("ERROR", "COMM", "stayed locked"), 0);
    EXPECT_FALSE(TSP_MutexHeldByCaller());
    // Nothing kept it either.
    ASSERT_TRUE(TSP_MutexLockFor(0));
    TSP_MutexUnlock();
    IPServer_SetModelLockWait(IPSERVER_MODEL_LOCK_MS);
}

TEST_F(IPServerTest, AStreamMessageActsOnlyForTheSlotThatSentIt)
{
    std::vector<u8> pid(1 + sizeof(OutputPID_st), 0);
    pid[0] = 1;
    std::vector<u8> pmt(sizeof(TSPMonitorPID_st), 0);
    std::vector<u8> twoDeletes = DelProgram(5);
    twoDeletes[0] = 2;
    const std::vector<u8> second = DelProgram(6);
    twoDeletes.insert(twoDeletes.end(), second.begin() + 1, second.end());
    struct Case {
        u16 type;
        std::vector<u8> payload;
        std::size_t slotAt;  // 0: the payload names no source slot
        u32 answer;          // once past the sender check
    };
    const std::vector<Case> cases = {
        {263, DelProgram(5), 1, 0},
        {274, DelProgram(5), 1, 0},
        // An empty PID record is the builder's to refuse, and the sender hears it.
        {261, pid, 1 + offsetof(OutputPID_st, u8SrcSlot), 2067},
        {275, pmt, offsetof(TSPMonitorPID_st, u8SrcSlot), 0},
    };
    int applied = 0;
    for (const Case &c : cases) {
        std::vector<u8> own = c.payload;
        own[c.slotAt] = 5;
        std::vector<u8> other = c.payload;
        other[c.slotAt] = 6;
        EXPECT_EQ(FromCard5(c.type, other), 2u) << c.type;
        EXPECT_EQ(Count("INFO", "TSP", "Structure Number"), applied) << c.type;
        EXPECT_EQ(FromCard5(c.type, own), c.answer) << c.type;
        EXPECT_EQ(Count("INFO", "TSP", "Structure Number"), ++applied) << c.type;
    }
    EXPECT_EQ(Count("ERROR", "TSP", "from slot 5: record [0] names source slot 6, refused"), 3);
    EXPECT_EQ(Count("ERROR", "TSP", "data type 275 from slot 5 names source slot 6, refused"), 1);
    // One record naming another slot refuses the whole message.
    EXPECT_EQ(FromCard5(263, twoDeletes), 2u);
    EXPECT_EQ(Count("ERROR", "TSP", "record [1] names source slot 6, refused"), 1);
    EXPECT_EQ(Count("INFO", "TSP", "Structure Number"), applied);
}

TEST_F(IPServerTest, StrangersCannotOccupyTheReassemblySlots)
{
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(Ask(i % 2 == 0 ? STRANGER : SlotAddr(6), 5, 259, std::vector<u8>(1400, 1), 0, 3), i % 2 == 0 ? IPCOMM_ERR_RECV : 2u);
    }
    EXPECT_EQ(OccupiedSlots(), 0);
    EXPECT_EQ(FromCard5(259, std::vector<u8>(1400, 1), 0, 2), 0u);
    EXPECT_EQ(OccupiedSlots(), 1);
}

TEST_F(IPServerTest, HalfAFrameOrNothingDoesNotHoldTheServer)
{
    std::array<u8, IPCOMM_MAX_FRAME> frame{};
    u32 length = 0;
    ASSERT_EQ(IPComm_BuildFrame(16, 264, 0, 1, nullptr, 0, frame.data(), static_cast<u32>(frame.size()), &length), 0u);
    EXPECT_EQ(Raw(BACKBOARD_ADDR, std::vector<u8>(frame.begin(), frame.begin() + 10)), 2);
    EXPECT_EQ(Raw(BACKBOARD_ADDR, std::vector<u8>(frame.begin(), frame.begin() + 19)), 2);
    EXPECT_EQ(Raw(BACKBOARD_ADDR, {}), 2);
    // A bad CRC is refused; the whole frame is served.
    std::vector<u8> bad(frame.begin(), frame.begin() + length);
    bad[length - 1] ^= 0xFF;
    EXPECT_EQ(Raw(BACKBOARD_ADDR, bad), 2);
    EXPECT_EQ(Raw(BACKBOARD_ADDR, std::vector<u8>(frame.begin(), frame.begin() + length)), 1);
}

TEST_F(IPServerTest, UpgradeImageIsInstalledOnlyWhenItsPacketsCameInOrder)
{
    const std::vector<u8> full(1400, 0x5A);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(FromBoard(3841, i < 2 ? full : std::vector<u8>(100, 1), i, 3), 0u);
    }
    EXPECT_EQ(Count("INFO", "SYS", "Upgrade file name :[/var/volatile/upgradefile]"), 1);
    EXPECT_EQ(g_isUpgrading, 0);
    Clear();
    // The second packet twice: abandoned, nothing installed.
    for (u32 i : {0u, 1u, 1u, 2u}) {
        EXPECT_EQ(FromBoard(3841, full, i, 3), 0u);
    }
    EXPECT_EQ(Count("INFO", "SYS", "Upgrade file name :[/var/volatile/upgradefile]"), 0);
    // The next image starts over at its first packet.
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(FromBoard(3841, full, i, 2), 0u);
    }
    EXPECT_EQ(Count("INFO", "SYS", "Upgrade file name :[/var/volatile/upgradefile]"), 1);
    Clear();
    // A claimed packet count beyond any image: no buffer, nothing installed.
    EXPECT_EQ(FromBoard(3841, full, 0, 0xFFFFFFFF), 0u);
    EXPECT_EQ(FromBoard(3841, full, 1, 0xFFFFFFFF), 0u);
    EXPECT_EQ(g_isUpgrading, 1);
    // Later packets claiming more than the first one announced never pass the image.
    EXPECT_EQ(FromBoard(3841, full, 0, 2), 0u);
    EXPECT_EQ(FromBoard(3841, full, 1, 3), 0u);
    EXPECT_EQ(FromBoard(3841, full, 2, 3), 0u);
    EXPECT_EQ(Count("ERROR", "UPGRADE", "passes the image of 2800 bytes"), 1);
    EXPECT_EQ(Count("INFO", "SYS", "Upgrade file name :[/var/volatile/upgradefile]"), 0);
}

TEST_F(IPServerTest, IdleConnectionsDoNotHoldTheBackBoard)
{
    // Four connections from a card's address that never send a byte.
    std::vector<bool> open;
    ASSERT_NO_FATAL_FAILURE(BackBoardServedPastIdle({5, 5, 5, 5}, &open));
    // Served while the idle ones were still open: two of them are held, the
    // others were closed at once as past the sender's share.
    EXPECT_EQ(Count("ERROR", "COMM", "connection from 127.0.0.16 closed: past its share of connections"), 2);
    EXPECT_EQ(std::count(open.begin(), open.end(), true), 2);
}

// Of the eight connections, cards other than the back board hold six: the
// sixth is kept, the seventh closed, and the back board still gets in.
TEST_F(IPServerTest, CardsHoldSixConnectionsAndTwoStayForTheBackBoard)
{
    std::vector<bool> open;
    ASSERT_NO_FATAL_FAILURE(BackBoardServedPastIdle({5, 5, 6, 6, 7, 7, 8}, &open));
    EXPECT_EQ(Count("ERROR", "COMM", "closed: past the connections the server keeps"), 1);
    EXPECT_EQ(Count("ERROR", "COMM", "past its share"), 0);
    EXPECT_EQ(open, (std::vector<bool>{true, true, true, true, true, true, false}));
}

TEST_F(IPServerTest, LongWorkIsAnsweredAtOnceAndASecondOfItsKindIsBusy)
{
    auto askOnly = [this](u16 command) { return Answer(BACKBOARD_ADDR, 16, command); };
    const std::string before = Journal();
    EXPECT_EQ(askOnly(517), 0u);
    // Answered, queued, not yet run: the server is free for the next request.
    EXPECT_EQ(IPServer_IsJobActive(IPServerJob_en::Parameters), 1);
    EXPECT_EQ(Journal(), before);
    EXPECT_EQ(askOnly(516), 2u);
    EXPECT_EQ(askOnly(517), 2u);
    EXPECT_EQ(Count("ERROR", "COMM", "refused: the same work is still running"), 2);
    EXPECT_EQ(askOnly(264), 0u);
    EXPECT_EQ(IPServer_WorkerCycle(), 1u);
    EXPECT_EQ(IPServer_WorkerCycle(), 0u);
    EXPECT_NE(Journal(), before);  // the backup ran on the worker
    EXPECT_EQ(IPServer_IsJobActive(IPServerJob_en::Parameters), 0);
    EXPECT_EQ(askOnly(517), 0u);
    EXPECT_EQ(IPServer_WorkerCycle(), 1u);
}

TEST_F(IPServerTest, DebugDataStopsAtItsBuffer)
{
    const std::vector<u8> full(1400, 3);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(FromBoard(258, full, i, 4), 0u);
    }
    u32 length = 0;
    const u8 *buf = IPComm_GetDebugBuffer(&length);
    EXPECT_EQ(length, IPSERVER_DEBUG_LEN);
    EXPECT_EQ(buf[IPSERVER_DEBUG_LEN - 1], 3);
    EXPECT_EQ(Count("ERROR", "COMM", "debug data beyond 2800 bytes dropped"), 1);
}

TEST_F(IPServerTest, ServerThreadServesTheCardsOwnAddress)
{
    ASSERT_NO_FATAL_FAILURE(MoveToAFreePort());
    ASSERT_EQ(IPServer_Start(), 0u);
    EXPECT_EQ(Count("INFO", "COMM", "IP communication create successfully"), 1);
    u32 result = IPCOMM_RESULT_NO_CONNECT;
    for (int i = 0; i < 50 && result == IPCOMM_RESULT_NO_CONNECT; ++i) {
        Timer_usleep(20000);
        result = IPComm_SendCmd(SlotAddr(OWN_SLOT), 999);
    }
    EXPECT_EQ(result, 2u);
    // Both threads say 1 while they run.
    WaitFor(std::chrono::seconds(3), [] { return IPServer_IsWorkerRunning() != 0; });
    EXPECT_EQ(IPServer_IsRunning(), 1);
    EXPECT_EQ(IPServer_IsWorkerRunning(), 1);
    IPServer_Stop();
    // Both threads end, so that no worker of this test takes the next test's jobs.
    WaitFor(std::chrono::seconds(3), [] { return IPServer_IsRunning() == 0 && IPServer_IsWorkerRunning() == 0; });
    EXPECT_EQ(IPServer_IsRunning(), 0);
    EXPECT_EQ(IPServer_IsWorkerRunning(), 0);
}

// Until this card knows its own address the server listens nowhere and says
// why once; it serves as soon as the address comes.
TEST_F(IPServerTest, ServerThreadWaitsForTheCardsAddress)
{
    ASSERT_NO_FATAL_FAILURE(MoveToAFreePort());
    Resource_getSelfHandle()->u32IPAddr = 0;
    ASSERT_EQ(IPServer_Start(), 0u);
    // A send is a new connection each round.
    const auto wait = [](auto done) { return WaitFor(std::chrono::seconds(5), done); };
    EXPECT_TRUE(wait([this] { return Count("INFO", "COMM", "waiting for this card's address") == 1; }));
    EXPECT_EQ(IPComm_SendCmd(SlotAddr(OWN_SLOT), 999), u32{IPCOMM_RESULT_NO_CONNECT}) << "nothing listens yet";
    Resource_getSelfHandle()->u32IPAddr = SlotAddr(OWN_SLOT);
    u32 result = IPCOMM_RESULT_NO_CONNECT;
    EXPECT_TRUE(wait([&result] {
        result = IPComm_SendCmd(SlotAddr(OWN_SLOT), 999);
        return result != IPCOMM_RESULT_NO_CONNECT;
    }));
    EXPECT_EQ(result, 2u);
    EXPECT_EQ(Count("INFO", "COMM", "waiting for this card's address"), 1);
    IPServer_Stop();
    EXPECT_TRUE(wait([] { return IPServer_IsRunning() == 0 && IPServer_IsWorkerRunning() == 0; }));
}

}  // namespace

namespace {

// 266, 276 and 277 clear the sender's destinations in modes 0, 1 and 2; a
// change of the address takes a payload of four addresses.
TEST_F(IPServerTest, ClearCommandsCarryTheirModesAndAddressesTheirLength)
{
    const struct {
        u16 command;
        int mode;
    } rows[] = {{266, 0}, {276, 1}, {277, 2}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.command);
        Clear();
        const std::vector<u8> payload(36, 0);
        EXPECT_EQ(FromCard5(r.command, r.command == 266 ? std::vector<u8>{} : payload), 0u);
        EXPECT_EQ(Count("INFO", "TSP", "TSP_ProcessClearDestSlot:u8DestSlot[5], Type[" + std::to_string(r.mode) + "]"),
                  1);
    }
    // Four addresses a check accepts, less the last byte of the gateway.
    std::vector<u8> order;
    for (const u32 v : {BACKBOARD_ADDR, SlotAddr(OWN_SLOT) + 40, 0xFFFFFF00u, Loopback(1)})
        for (int i = 0; i < 4; ++i) order.push_back(static_cast<u8>(v >> (8 * i)));
    order.pop_back();
    EXPECT_EQ(FromBoard(514, order), 2u);
    EXPECT_EQ(Count("ERROR", "COMM", "command 514 with 15 payload bytes refused"), 1);
}

}  // namespace

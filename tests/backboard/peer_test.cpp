// The back-board peer: it answers and records what a card's client sends,
// it sends the back board's commands, and its faults reach the card's side.
#include "tools/backboard/peer.h"

#include "board/resource.h"
#include "board/status.h"
#include "chassis/ipclient.h"
#include "common/log_capture.h"
#include "common/platform_select.h"
#include "core/err.h"
#include "core/platform.h"
#include "core/socket.h"
#include "devices/fpga_reg.h"
#include "peer/ipserver.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace backboard;
namespace fs = std::filesystem;

namespace {

constexpr u32 kBackBoard = 0x7F00000A;
constexpr u32 kCard3 = 0x7F00000E;  // 127.0.0.14

// A peer serving on its own thread until the test ends.
struct RunningPeer {
    Peer_st peer;
    std::thread thread;

    RunningPeer(const std::string &root, u32 address, u16 port, u16 cardPort, bool relay)
    {
        peer.config.root = root;
        peer.config.address = address;
        peer.config.port = port;
        peer.config.cardPort = cardPort;
        peer.config.relay = relay;
        peer.config.echo = false;
        opened = Peer_Open(peer) == PEER_OK;
        if (opened) {
            thread = std::thread([this] { Peer_ServeLoop(peer); });
        }
    }
    ~RunningPeer()
    {
        peer.stop = true;
        if (thread.joinable()) thread.join();
        Peer_Close(peer);
    }
    u16 Port() const { return peer.config.port; }
    bool opened = false;
};

class PeerTest : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        testlog::LogCapture::SetUp();
        Resource_Reset();
        Status_SetSlotID(3);
        bb = std::make_unique<RunningPeer>((root_ / "bb").string(), kBackBoard, 0, 0, false);
        ASSERT_TRUE(bb->opened);
        IPComm_SetPeerPort(bb->Port());
        IPComm_SetReplyTimeout(2000);
    }

    void TearDown() override
    {
        bb.reset();
        card.reset();
        IPComm_SetPeerPort(8000);
        IPComm_SetReplyTimeout(IPCOMM_REPLY_TIMEOUT_MS);
        Resource_Reset();
        testlog::LogCapture::TearDown();
    }

    // A second peer standing in for the card in slot 3 (127.0.0.14) that
    // answers everything with 1, and the back board pointed at its port.
    void StartCard()
    {
        card = std::make_unique<RunningPeer>((root_ / "card").string(), kCard3, 0, 0, false);
        ASSERT_TRUE(card->opened);
        ASSERT_EQ(Peer_RunLine(card->peer, "fault reply code=1 count=0"), PEER_OK);
        bb->peer.config.cardPort = card->Port();
        ASSERT_EQ(Peer_RunLine(bb->peer, "card 3"), PEER_OK);
    }

    static std::vector<cJSON *> JournalEntries(const Peer_st &p)
    {
        std::vector<cJSON *> out;
        std::ifstream in(Peer_JournalPath(p));
        for (std::string line; std::getline(in, line);) {
            out.push_back(cJSON_Parse(line.c_str()));
        }
        return out;
    }

    static Resource_st CardRecord()
    {
        Resource_st r{};
        r.u8SlotID = 3;
        r.u8BoardType = 17;
        r.u32IPAddr = kCard3;
        std::memcpy(r.u8BoardDescriptor, "JN-DVBS2CI-00", 13);
        return r;
    }

    static std::vector<Received_st> Frames(Peer_st &p, u16 cmd)
    {
        std::vector<Received_st> out;
        for (auto &r : Peer_Received(p)) {
            if (r.error == 0 && r.cmd == cmd && !r.message) out.push_back(r);
        }
        return out;
    }

    std::unique_ptr<RunningPeer> bb;
    std::unique_ptr<RunningPeer> card;
};

TEST_F(PeerTest, AnswersAndRecordsWhatACardSends)
{
    const Resource_st rec = CardRecord();
    EXPECT_EQ(IPComm_SendData(kBackBoard, 257, reinterpret_cast<const u8 *>(&rec), sizeof rec), 0u);
    const u8 alarm[3] = {3, 1, 7};
    EXPECT_EQ(IPComm_SendData(kBackBoard, 519, alarm, 3), 0u);
    const std::string report = R"({"alarm_report":[]})";
    EXPECT_EQ(IPComm_SendData(kBackBoard, 521, reinterpret_cast<const u8 *>(report.data()), report.size()), 0u);
    // A long progress message in two packets is put together.
    std::vector<u8> big(1500);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<u8>(i);
    EXPECT_EQ(IPComm_SendData(kBackBoard, 3847, big.data(), big.size()), 0u);
    // What the back board does not take is refused.
    EXPECT_EQ(IPComm_SendCmd(kBackBoard, 999), 2u);
    EXPECT_EQ(IPComm_SendCmd(kBackBoard, 513), 2u);

    ASSERT_TRUE(Peer_HasRecord(bb->peer, 3));
    EXPECT_EQ(Peer_GetRecord(bb->peer, 3).u32IPAddr, kCard3);
    bool wholeProgress = false;
    for (const auto &r : Peer_Received(bb->peer)) {
        if (r.message && r.cmd == 3847) wholeProgress = r.payload == big;
    }
    EXPECT_TRUE(wholeProgress);

    auto entries = JournalEntries(bb->peer);
    int records = 0, alarms = 0, refused = 0, texts = 0, wholeData = 0;
    for (cJSON *e : entries) {
        ASSERT_NE(e, nullptr);
        const int cmd = cJSON_GetObjectItem(e, "cmd")->valueint;
        const int reply = cJSON_GetObjectItem(e, "reply")->valueint;
        EXPECT_STREQ(cJSON_GetObjectItem(e, "dir")->valuestring, "in");
        EXPECT_EQ(cJSON_GetObjectItem(e, "slot")->valueint, 3);
        if (cmd == 257) {
            const cJSON *r = cJSON_GetObjectItem(e, "record");
            ASSERT_NE(r, nullptr);
            EXPECT_STREQ(cJSON_GetObjectItem(r, "ip")->valuestring, "127.0.0.14");
            EXPECT_STREQ(cJSON_GetObjectItem(r, "descriptor")->valuestring, "JN-DVBS2CI-00");
            ++records;
        }
        if (cmd == 519) {
            EXPECT_STREQ(cJSON_GetObjectItem(e, "data")->valuestring, "030107");
            ++alarms;
        }
        if (cmd == 521) {
            EXPECT_STREQ(cJSON_GetObjectItem(e, "text")->valuestring, report.c_str());
            ++texts;
        }
        // The assembled message is journalled whole, all 1500 bytes.
        const cJSON *data = cJSON_GetObjectItem(e, "data");
        if (cmd == 3847 && data != nullptr && std::string(data->valuestring) == Peer_Hex(big)) ++wholeData;
        refused += reply == 2 ? 1 : 0;
        cJSON_Delete(e);
    }
    EXPECT_EQ(records, 1);
    EXPECT_EQ(alarms, 1);
    EXPECT_EQ(texts, 1);
    EXPECT_EQ(wholeData, 1);
    EXPECT_EQ(Peer_Hex(big).size(), 3000u);
    EXPECT_EQ(refused, 2);
}

TEST_F(PeerTest, ReplyFaultsReachTheCardsClient)
{
    const u8 b[3] = {1, 2, 3};
    const struct {
        const char *fault;
        u32 result;
    } cases[] = {
        {"fault reply code=1287 cmd=519", 1287},
        {"fault reply code=2", 2},
        {"fault silence ms=2500", 1286},
        {"fault close", 1286},
        {"fault half", 1286},
        {"fault badcrc", 5},
        {"fault split ms=200", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(Peer_RunLine(bb->peer, c.fault), PEER_OK);
        EXPECT_EQ(IPComm_SendData(kBackBoard, 519, b, 3), c.result);
        // The fault was for one frame only.
        EXPECT_EQ(IPComm_SendData(kBackBoard, 519, b, 3), 0u);
    }
    // A fault for another command leaves this one alone; count=0 stays.
    ASSERT_EQ(Peer_RunLine(bb->peer, "fault reply code=2 cmd=520 count=0"), PEER_OK);
    EXPECT_EQ(IPComm_SendData(kBackBoard, 519, b, 3), 0u);
    EXPECT_EQ(IPComm_SendData(kBackBoard, 520, b, 3), 2u);
    EXPECT_EQ(IPComm_SendData(kBackBoard, 520, b, 3), 2u);
    ASSERT_EQ(Peer_RunLine(bb->peer, "fault clear"), PEER_OK);
    EXPECT_EQ(IPComm_SendData(kBackBoard, 520, b, 3), 0u);
}

TEST_F(PeerTest, SendsTheBackBoardsCommands)
{
    StartCard();
    const char *script =
        "plug 0x0028\n"
        "time 60\n"
        "change-ip bb=127.0.0.10 ip=127.0.0.14 mask=255.0.0.0 gw=127.0.0.1\n"
        "reboot\n"
        "test-line iperf3 -c 127.0.0.10 -t 1\n"
        "raw 4000 hex=DEAD\n"
        "record 16 lang=1 closed=1\n"
        "send-record 16\n"
        "stream 259 3000 order=0,1,2\n";
    std::istringstream in(script);
    EXPECT_EQ(Peer_RunScript(bb->peer, in), 0u);

    Peer_st &c = card->peer;
    auto one = [&](u16 cmd) {
        auto f = Frames(c, cmd);
        EXPECT_EQ(f.size(), 1u) << cmd;
        return f.empty() ? Received_st{} : f[0];
    };
    EXPECT_EQ(one(513).payload, (std::vector<u8>{0x28, 0x00}));
    EXPECT_EQ(one(3849).payload, (std::vector<u8>{0, 0, 0, 60}));
    EXPECT_EQ(one(514).payload, (std::vector<u8>{10, 0, 0, 127, 14, 0, 0, 127, 0, 0, 0, 255, 1, 0, 0, 127}));
    EXPECT_TRUE(one(3842).payload.empty());
    const auto line = one(3846).payload;
    EXPECT_EQ(std::string(line.begin(), line.end()), "iperf3 -c 127.0.0.10 -t 1");
    EXPECT_EQ(one(4000).payload, (std::vector<u8>{0xDE, 0xAD}));
    const auto rec = one(257);
    ASSERT_EQ(rec.payload.size(), sizeof(Resource_st));
    EXPECT_EQ(rec.payload[272], 16);
    EXPECT_EQ(rec.payload[292], 10) << "the back board's own address, low byte first";
    EXPECT_EQ(rec.payload[608], 1);
    EXPECT_EQ(rec.payload[627], 1);

    const auto stream = Frames(c, 259);
    ASSERT_EQ(stream.size(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(stream[i].packet, i);
        EXPECT_EQ(stream[i].packets, 3u);
        EXPECT_EQ(stream[i].payload.size(), i < 2 ? 1400u : 200u);
    }
    // Every frame came from the back board's address as slot 16.
    for (const auto &r : Peer_Received(c)) {
        EXPECT_EQ(r.fromAddress, kBackBoard);
        EXPECT_EQ(r.slot, 16);
    }
}

TEST_F(PeerTest, SendFaultsAndRefusals)
{
    StartCard();
    Peer_st &b = bb->peer;
    // The card refusing a packet ends the message there.
    ASSERT_EQ(Peer_RunLine(card->peer, "fault clear"), PEER_OK);
    EXPECT_EQ(Peer_RunLine(b, "stream 260 3000"), 2u);
    EXPECT_EQ(Frames(card->peer, 260).size(), 1u);
    ASSERT_EQ(Peer_RunLine(card->peer, "fault reply code=1 count=0"), PEER_OK);

    // Packets out of order, and a stream whose heads claim no packets.
    EXPECT_EQ(Peer_RunLine(b, "stream 261 3000 order=0,2"), PEER_OK);
    EXPECT_EQ(Peer_RunLine(b, "stream 262 10 packets=0"), PEER_OK);
    const auto f261 = Frames(card->peer, 261);
    ASSERT_EQ(f261.size(), 2u);
    EXPECT_EQ(f261[1].packet, 2u);
    ASSERT_EQ(Frames(card->peer, 262).size(), 1u);
    EXPECT_EQ(Frames(card->peer, 262)[0].packets, 0u);

    // A split frame still arrives whole; a bad CRC or half a frame does not.
    EXPECT_EQ(Peer_RunLine(b, "fault send split ms=200"), PEER_OK);
    EXPECT_EQ(Peer_RunLine(b, "time 1"), PEER_OK);
    EXPECT_EQ(Frames(card->peer, 3849).size(), 1u);
    EXPECT_EQ(Peer_RunLine(b, "fault send badcrc"), PEER_OK);
    EXPECT_EQ(Peer_RunLine(b, "time 2"), 2u) << "a broken frame is answered 2";
    EXPECT_EQ(Peer_RunLine(b, "fault send half"), PEER_OK);
    EXPECT_EQ(Peer_RunLine(b, "time 3"), PEER_ERR_SEND);
    EXPECT_EQ(Peer_RunLine(b, "fault send close"), PEER_OK);
    EXPECT_EQ(Peer_RunLine(b, "time 4"), PEER_ERR_SEND);
    // The receiving side notes a half or cut frame only once its read gives up.
    const auto isBroken = [](const Received_st &r) { return r.error != 0; };
    EXPECT_TRUE(Peer_WaitForCount(card->peer, isBroken, 3, 15000));
    const auto all = Peer_Received(card->peer);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), isBroken), 3);
    EXPECT_EQ(Frames(card->peer, 3849).size(), 1u);

    // Nobody at the address, and addresses off the loopback net.
    card.reset();
    EXPECT_EQ(Peer_RunLine(b, "reboot"), PEER_ERR_CONNECT);
    EXPECT_EQ(Peer_SendTo(b, 0x0A000001, 8000, 3842, {}), PEER_ERR_ARG);
    std::string error;
    EXPECT_EQ(Peer_RunLine(b, "bogus 1", &error), PEER_ERR_ARG);
    EXPECT_EQ(Peer_RunLine(b, "plug 0x10000", &error), PEER_ERR_ARG);
    EXPECT_EQ(Peer_RunLine(b, "fault sometimes", &error), PEER_ERR_ARG);
}

TEST_F(PeerTest, RelaysRecordsLikeTheBackBoard)
{
    StartCard();
    Peer_st &b = bb->peer;
    b.relay = true;
    // Slot 5 is known and lives at 127.0.0.16, where the card stand-in listens too.
    auto other = std::make_unique<RunningPeer>((root_ / "card5").string(), 0x7F000010, card->Port(), 0, false);
    ASSERT_TRUE(other->opened);
    ASSERT_EQ(Peer_RunLine(other->peer, "fault reply code=1 count=0"), PEER_OK);
    ASSERT_EQ(Peer_RunLine(b, "record 5 ip=127.0.0.16 type=17"), PEER_OK);

    const Resource_st rec = CardRecord();
    EXPECT_EQ(IPComm_SendData(kBackBoard, 257, reinterpret_cast<const u8 *>(&rec), sizeof rec), 0u);
    ASSERT_TRUE(Peer_WaitFor(other->peer, [](const Received_st &r) { return r.cmd == 257; }, 5000));
    ASSERT_TRUE(Peer_WaitFor(card->peer, [](const Received_st &r) { return r.cmd == 257 && r.payload[272] == 5; },
                             5000));
    const auto toCard = Frames(card->peer, 257);
    ASSERT_EQ(toCard.size(), 2u);
    EXPECT_EQ(toCard[0].payload[272], 16) << "the back board's own record first";
    EXPECT_EQ(toCard[1].payload[272], 5);
    const auto toOther = Frames(other->peer, 257);
    ASSERT_EQ(toOther.size(), 1u);
    EXPECT_EQ(toOther[0].payload[272], 3);
    EXPECT_EQ(toOther[0].payload[292], 14);
}

// A record line that names a trap receiver enables it (0.0.0.0 disables
// it), and trapen0/trapen1 set the flags themselves.
TEST_F(PeerTest, RecordLinesSetTheTrapReceiversAndTheirEnableFlags)
{
    Peer_st &b = bb->peer;
    const struct {
        const char *line;
        u32 addr0, addr1;
        u16 enable0, enable1;
    } cases[] = {
        {"record 16 trap0=127.0.0.1", 0x7F000001, 0, 1, 0},
        {"record 16 trap1=127.0.0.2", 0x7F000001, 0x7F000002, 1, 1},
        {"record 16 trapen0=0", 0x7F000001, 0x7F000002, 0, 1},
        {"record 16 trap0=127.0.0.3 trapen0=0", 0x7F000003, 0x7F000002, 0, 1},
        {"record 16 trap1=0.0.0.0", 0x7F000003, 0, 0, 0},
        {"record 16 trapen1=1", 0x7F000003, 0, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(Peer_RunLine(b, c.line), PEER_OK);
        const Resource_st r = Peer_GetRecord(b, 16);
        EXPECT_EQ(r.u32TrapIPAddr0, c.addr0);
        EXPECT_EQ(r.u32TrapIPAddr1, c.addr1);
        EXPECT_EQ(r.u16TrapEnable0, c.enable0);
        EXPECT_EQ(r.u16TrapEnable1, c.enable1);
    }
    EXPECT_NE(Peer_RunLine(b, "record 16 trapen0=2"), PEER_OK);
}

// The back board's record names English (1) for the cards' error texts until
// a record line switches it: 0 is Chinese, the largest byte is kept as given.
TEST_F(PeerTest, TheBackBoardsRecordNamesEnglishUntilALineSwitchesIt)
{
    Peer_st &b = bb->peer;
    EXPECT_EQ(Peer_GetRecord(b, 16).u8ErrorCodeLanguage, 1);
    for (const auto &[line, language] : {std::pair{"record 16 lang=0", 0}, {"record 16 lang=1", 1}, {"record 16 lang=255", 255}}) {
        ASSERT_EQ(Peer_RunLine(b, line), PEER_OK) << line;
        EXPECT_EQ(Peer_GetRecord(b, 16).u8ErrorCodeLanguage, language) << line;
    }
    EXPECT_NE(Peer_RunLine(b, "record 16 lang=256"), PEER_OK);
}

// The card's own server takes what the peer relays: the back board's record
// (with its language, English unless a line says otherwise) and the record of
// another card, from the back board's address.
TEST_F(PeerTest, TheCardsServerStoresTheRelayedRecords)
{
    // The simulated card, so that the chassis-wide settings only get recorded.
    const fs::path profile = root_ / "profile.json";
    std::ofstream(profile) << "{}";
    testcommon::SelectPlatform(profile.string());
    ASSERT_EQ(SimProfile_Load(profile.string()), SIM_PROFILE_OK);
    SimFpga_Reset();
    FPGA_REG_Map();

    Resource_GetHandle(3)->u8SlotID = 3;
    Resource_setSelfIpAddr(kCard3);
    Resource_setBackBoardIpAddr(kBackBoard);
    ASSERT_EQ(IPServer_Open(kCard3, 0), 0u);
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ASSERT_EQ(getsockname(GetSocketModuleHandler()->socketSfd, reinterpret_cast<sockaddr *>(&sa), &len), 0);
    bb->peer.config.cardPort = ntohs(sa.sin_port);
    bb->peer.relay = true;
    ASSERT_EQ(Peer_RunLine(bb->peer, "record 5 ip=127.0.0.16 type=17"), PEER_OK);

    std::atomic<bool> done{false};
    std::thread server([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!done.load() && std::chrono::steady_clock::now() < end) {
            IPComm_Server_Cycle(100);
        }
    });
    const Resource_st own = *Resource_GetHandle(3);
    EXPECT_EQ(IPComm_SendData(kBackBoard, 257, reinterpret_cast<const u8 *>(&own), sizeof own), 0u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && Count("INFO", "SYS", "slot 5 resource from slot 16") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    done = true;
    server.join();
    IPServer_Close();
    testcommon::SelectPlatform("");
    SimProfile_LoadDefaults();

    EXPECT_EQ(Resource_getBoardIPAddress(5), 0x7F000010u);
    EXPECT_EQ(Resource_getBoardType(5), 17u);
    EXPECT_EQ(Resource_getBoardIPAddress(16), kBackBoard);
    EXPECT_EQ(Resource_GetHandle(16)->u8ErrorCodeLanguage, 1);
    EXPECT_EQ(Count("INFO", "SYS", "slot 16 resource from slot 16, IP 127.0.0.10"), 1);
    EXPECT_EQ(Count("ERROR", "COMM", "refused"), 0);
    err_SetLanguage(ERR_LANG_CHINESE);
}

}  // namespace

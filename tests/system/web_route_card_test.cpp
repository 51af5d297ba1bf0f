// Whole process, from a browser's side over HTTP: the simulated ABS-S card in
// slot 4 scans its input, lists itself and the output card of slot 5 (played
// by a peer), routes a program to its own output 0 and to output 3 of slot 5,
// applies, and sends its output as TS over IP to a loopback receiver: the
// card's look-up tables hold the route, the peer holds the program record
// and the mux command, and the receiver gets the program's packets.
#include "common/http_client.h"
#include "system/abs_web.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "system/udp_receiver.h"

#include <gtest/gtest.h>

#include <cJSON.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSlot = 4;
constexpr unsigned kOther = 5;
constexpr u16 kAddProgram = 260;
constexpr u16 kMux = 271;
constexpr u16 kServiceId = 101;
constexpr u16 kVideoPid = 257;
constexpr auto kLimit = std::chrono::seconds(120);

using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;

double Num(const cJSON *o, const char *key)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsNumber(v) ? v->valuedouble : -1;
}
const cJSON *Data(const Json &j) { return cJSON_GetObjectItem(j.get(), "data"); }

// The entries of a simulated FPGA table file whose fields hold the values.
int TableEntries(const fs::path &file, const std::vector<std::pair<const char *, double>> &fields)
{
    Json table(cJSON_Parse(systest::ReadText(file).c_str()), cJSON_Delete);
    int n = 0;
    const cJSON *e = nullptr;
    cJSON_ArrayForEach(e, cJSON_GetObjectItem(table.get(), "entries"))
    {
        bool all = true;
        for (const auto &f : fields) all = all && Num(e, f.first) == f.second;
        n += all ? 1 : 0;
    }
    return n;
}

TEST(WebRouteCard, ARouteSetInTheBrowserReachesTheTablesThePeerAndTheIPOutput)
{
    systest::CardProcess card("web_route_card_test_");
    ASSERT_FALSE(card.root().empty());
    systest::WriteAllLevelsOn(card.root());
    systest::PeerChassis chassis(card, 14);
    ASSERT_TRUE(chassis.opened());
    const std::string net = chassis.net();
    systest::PeerCard other(card.root() / "slot5", net + std::to_string(11 + kOther));
    ASSERT_TRUE(other.open);
    systest::UdpReceiver rx;
    ASSERT_NE(rx.port(), 0);

    const std::string feed = std::string(FIXTURES_DIR) + "/scan/dvb_full.ts";
    const unsigned short web = testcommon::FreeLoopbackPort();
    systest::WriteAbsTsipProfile(card, chassis, kSlot, web, feed);
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;
    systest::AbsWeb browser(web, kSlot);
    const std::string token = systest::AbsWeb::kToken;
    ASSERT_NO_FATAL_FAILURE(systest::WaitAbsWeb(card, browser, kLimit));
    auto tail = [&] {
        const std::string log = card.DeviceLog();
        return log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
    };

    // The output card of slot 5, announced by the back board.
    ASSERT_EQ(backboard::Peer_RunLine(chassis.peer, "record 5 ip=" + net + "16 class=4 ports=1 outputs=8 name=OUT5"),
              0u);
    ASSERT_EQ(card.WaitFor(
                  [&] {
                      return backboard::Peer_RunLine(chassis.peer, "send-record 5 to=" + std::to_string(kSlot)) == 0;
                  },
                  kLimit, std::chrono::milliseconds(250)),
              systest::Wait::kFound);

    // Input 0 locked, then scanned on the back board's request.
    ASSERT_NO_FATAL_FAILURE(systest::ScanAbsInput(card, chassis, kSlot, browser, 2, tail, kLimit));

    // Both cards offered, by the user slot numbers the browser uses.
    const Json boards = browser.Post("GetOutputBoardInfo.w", token);
    ASSERT_EQ(Num(boards.get(), "code"), 0);
    double own = -1, five = -1;
    const cJSON *b = nullptr;
    cJSON_ArrayForEach(b, cJSON_GetObjectItem(Data(boards), "boardlist"))
    {
        const cJSON *name = cJSON_GetObjectItem(b, "boardname");
        if (cJSON_IsString(name) && std::string(name->valuestring) == "OUT5") five = Num(b, "board");
        else if (Num(b, "portnumber") == 1 && Num(b, "channelnumber") > 0) own = Num(b, "board");
    }
    ASSERT_GE(own, 0) << cJSON_PrintUnformatted(boards.get());
    ASSERT_GE(five, 0);

    // Program 101 to output 0 here and output 3 of slot 5.
    const std::string route = R"({"token": "t", "tsversion": 1, "destversion": 1, "programlist": [
        {"port": 0, "channel": 0, "serviceid": )" + std::to_string(kServiceId) + R"(, "destboardlist": [
            {"board": )" + std::to_string(static_cast<int>(own)) +
                              R"(, "channellist": [1]}, {"board": )" + std::to_string(static_cast<int>(five)) +
                              R"(, "channellist": [8]}]}]})";
    Json reply = browser.Post("SetProgramOutput.w", route);
    ASSERT_EQ(Num(reply.get(), "code"), 0) << cJSON_PrintUnformatted(reply.get()) << tail();
    reply = browser.Post("ApplyOutputSetting.w", token);
    ASSERT_EQ(Num(reply.get(), "code"), 0) << cJSON_PrintUnformatted(reply.get()) << tail();

    auto received = [&](u16 cmd) {
        int n = 0;
        for (const auto &r : backboard::Peer_Received(other.peer)) n += r.error == 0 && r.cmd == cmd ? 1 : 0;
        return n;
    };
    ASSERT_EQ(card.WaitFor([&] { return received(kMux) >= 1; }, kLimit, std::chrono::milliseconds(100)),
              systest::Wait::kFound)
        << tail();
    EXPECT_GE(received(kAddProgram), 1) << "the program's record went to slot 5";
    for (const auto &r : backboard::Peer_Received(other.peer)) {
        if (r.cmd != kAddProgram || r.error != 0) continue;
        ASSERT_GE(r.payload.size(), 1u + 16u);
        EXPECT_EQ(r.payload[0], 1) << "one program record";
    }

    // The card's own mux put the video PID into its output look-up table,
    // and the input table sends it to this card and to slot 5.
    const fs::path lut = card.root() / "var/sim/fpga/output-lut.json";
    EXPECT_EQ(card.WaitFor([&] { return TableEntries(lut, {{"SrcPid", kVideoPid}}) >= 1; }, kLimit,
                           std::chrono::milliseconds(200)),
              systest::Wait::kFound)
        << systest::ReadText(lut);
    EXPECT_GE(TableEntries(card.root() / "var/sim/fpga/input.json", {{"pid", kVideoPid}, {"valid", 1}}), 1)
        << systest::ReadText(card.root() / "var/sim/fpga/input.json");

    // Output 0 as TS over IP to the loopback receiver.
    const std::string ip = R"({"token": "t", "portlist": [{"port": 0, "channellist": [{"channel": 0, "enable": 1,
        "ip": 2130706433, "dport": )" + std::to_string(rx.port()) +
                           R"(, "rate": 4}]}]})";
    reply = browser.Post("SetIPOutputSetting.w", ip);
    ASSERT_EQ(Num(reply.get(), "code"), 0) << cJSON_PrintUnformatted(reply.get());
    const Json settings = browser.Post("GetIPOutputSettings.w", token);
    const cJSON *port0 = cJSON_GetArrayItem(cJSON_GetObjectItem(Data(settings), "portlist"), 0);
    const cJSON *ch0 = cJSON_GetArrayItem(cJSON_GetObjectItem(port0, "channellist"), 0);
    EXPECT_STREQ(cJSON_GetObjectItem(ch0, "ip")->valuestring, "127.0.0.1");
    EXPECT_EQ(Num(ch0, "rate"), 4);

    std::set<u16> pids;
    size_t datagrams = 0;
    const systest::Wait got = card.WaitFor(
        [&] {
            rx.Drain([&](const u8 *d, size_t n) {
                ++datagrams;
                for (size_t at = 0; at + 188 <= n; at += 188)
                    if (d[at] == 0x47) pids.insert(static_cast<u16>((d[at + 1] & 0x1F) << 8 | d[at + 2]));
            });
            return datagrams >= 50;
        },
        kLimit, std::chrono::milliseconds(20));
    ASSERT_EQ(got, systest::Wait::kFound) << tail();
    EXPECT_EQ(pids.count(kVideoPid), 1u) << "the routed program's video";
    EXPECT_EQ(pids.count(513), 0u) << "program 102 was not routed";
}

}  // namespace

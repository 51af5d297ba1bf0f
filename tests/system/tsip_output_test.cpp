// Whole process: the ABS-S CI card routes PID 0x101 of its input 0 to its own
// output 0 ("ts.config"), sends that output as TS over IP to a unicast
// loopback receiver once ARP has answered for it, and leaves a multicast
// output unsent with its journal line.
#include "routing/tsip.h"
#include "routing/tsip_params.h"
#include "tools/backboard/peer.h"
#include "tools/backboard/serial_peer.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include "core/platform.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "system/udp_receiver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSlot = 4;
constexpr u16 kInputStream = 252;  // input 0 of the ABS-S card
constexpr u16 kRate = 200;         // 2 Mbit/s

OutputTS_st OutTS(u16 channel)
{
    OutputTS_st t{};
    t.u8Valid = 1;
    t.u8Slot = kSlot;
    t.u16Channel = channel;
    t.u16TSID = static_cast<u16>(0x200 + channel);
    t.u16FirstProgIndex = t.u16FirstOtherPIDIndex = t.u16FirstEMMPIDIndex = t.u16EMMSelectIndex = 0xFFFF;
    t.u16NITIndex = t.u16BATIndex = t.u16ReservedTableHead40 = t.u16OtherNITIndex = t.u16OtherSDTIndex = 0xFFFF;
    t.u16FirstDescIndex = t.u16TOTIndex = 0xFFFF;
    return t;
}

TEST(TsipOutputCard, RoutedPidArrivesAtTheUnicastReceiverAtItsRate)
{
    systest::CardProcess card("tsip_output_test_");
    ASSERT_FALSE(card.root().empty());
    systest::PeerChassis chassis(card, 28);
    ASSERT_TRUE(chassis.opened());
    const std::string net = chassis.net();
    systest::UdpReceiver rx;
    ASSERT_NE(rx.port(), 0);

    const unsigned web = 24000 + (static_cast<unsigned>(getpid()) * 2) % 20000;
    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": " << kSlot << ", \"board_value\": 6, \"port_count\": 2},\n"
                                  << " \"serial_tty\": \"" << chassis.serial.pty.follower << "\",\n"
                                  << " \"addresses\": {\"fallback_backboard\": \"" << net << "10\", "
                                  << "\"fallback_card_base\": \"" << net << "11\"},\n"
                                  << " \"web_port\": " << web << ", \"snmp_port\": " << web + 1 << ",\n"
                                  << " \"tsip_emit\": true,\n"
                                  << " \"arp\": [{\"ip\": \"127.0.0.1\", \"mac\": \"02:00:00:00:00:01\"}],\n"
                                  << " \"inputs\": [{\"port\": 0, \"feed\": \"" << FIXTURES_DIR << "/small.ts\"}]}\n";

    // The files the card starts from, written under its root.
    Platform_SetRoot(card.root().string());
    fs::create_directories(card.root() / "ombrix_data");
    TSIP_ParamInit();
    TsipOutputParams &tsip = *Parameter_GetTsipParamsHandle();
    tsip.enable[0] = 1;
    tsip.ip[0] = 0x7F000001;
    tsip.dport[0] = rx.port();
    tsip.rate[0] = kRate;
    tsip.enable[1] = 1;
    tsip.ip[1] = 0xEF010203;  // 239.1.2.3
    ASSERT_EQ(TSIP_StoreParam(), 0u);
    TSParam_st &s = *TSP_GetTSParamHandle();
    const TSInfoInitNum_st defaults{};
    ASSERT_EQ(TSP_InitTSInfo(&s, &defaults), 0u);
    s.pOutputTS[0] = OutTS(0);
    s.pOutputTS[0].u16OtherPIDNum = 1;
    s.pOutputTS[0].u16FirstOtherPIDIndex = 0;
    s.pOutputTS[1] = OutTS(1);
    OutputPID_st &pid = s.pOutputPID[0];
    pid = OutputPID_st{};
    pid.u8Valid = 1;
    pid.u8SrcSlot = kSlot;
    pid.u8OutSlot = kSlot;
    pid.u16ChannelID = 0;
    pid.u32TSIndex = 0;
    pid.u32ProgIndex = 0xFFFFFFFF;
    pid.u32Index = 0;
    pid.u32NextIndex = 0xFFFFFFFF;
    pid.u8PIDType = PID_TYPE_OTHER;
    pid.u16SrcPID = 0x101;
    pid.u16PID = 0x300;
    pid.u16StreamID = kInputStream;
    pid.u16ESInfoDescriptorIndex = pid.u16FirstESECMIndex = pid.u16ParentPIDIndex = 0xFFFF;
    ASSERT_EQ(TSP_StoreTSConfiguration(), 0u);

    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;

    std::vector<std::vector<u8>> got;
    std::vector<std::chrono::steady_clock::time_point> at;
    // About two seconds of the stream.
    const systest::Wait w = card.WaitFor(
        [&] {
            rx.Drain([&](const u8 *d, size_t n) {
                got.emplace_back(d, d + n);
                at.push_back(std::chrono::steady_clock::now());
            });
            return got.size() >= 400;
        },
        std::chrono::seconds(90), std::chrono::milliseconds(20));
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log.substr(log.size() > 20000 ? log.size() - 20000 : 0));
    ASSERT_EQ(w, systest::Wait::kFound);
    EXPECT_NE(log.find("Channel:0 get destination MAC Sucess"), std::string::npos);

    u32 routed = 0, other = 0;
    for (const auto &d : got) {
        ASSERT_EQ(d.size(), 7u * 188);
        for (size_t k = 0; k < d.size(); k += 188) {
            ASSERT_EQ(d[k], 0x47);
            const u16 p = static_cast<u16>((d[k + 1] & 0x1F) << 8 | d[k + 2]);
            if (p == 0x300) {
                ++routed;
            } else if (p != 0x1FFF) {
                ++other;
            }
        }
    }
    EXPECT_GT(routed, 0u);
    EXPECT_EQ(other, 0u) << "only the routed PID, remapped, and nulls";
    // 2 Mbit/s in 1316-byte datagrams: about 190 a second.
    const double seconds = std::chrono::duration<double>(at.back() - at[got.size() / 2]).count();
    const double bits = (got.size() - 1 - got.size() / 2) * 1316.0 * 8;
    EXPECT_NEAR(bits / seconds, 2'000'000.0, 500'000.0);

    // The multicast output is not sent; its journal line is there, once.
    const std::string journal = systest::ReadText(card.root() / "var/sim/tsip.jsonl");
    const auto first = journal.find("\"ip\":\"239.1.2.3\"");
    EXPECT_NE(first, std::string::npos) << journal;
    EXPECT_EQ(journal.find("\"ip\":\"239.1.2.3\"", first + 1), std::string::npos) << journal;
}

}  // namespace

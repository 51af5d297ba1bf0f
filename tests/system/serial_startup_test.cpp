// Whole-process start-up over the serial link: the card asks the back-board
// peer (in this test process, on a pseudo-terminal) for its time, slot map,
// chassis model and addresses; without a peer it falls back and goes on.
#include "tools/backboard/serial_peer.h"

#include "system/card_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kSlot = 5;
constexpr const char *kAfterFilter = "start-up step 18: QXCI_Setup\n";  // the DVB-S2 CI card sets up its CI next
constexpr auto kLimit = std::chrono::seconds(60);

bool Has(const std::vector<std::vector<std::string>> &journal, const std::vector<std::string> &argv)
{
    for (const auto &a : journal) {
        if (a == argv) return true;
    }
    return false;
}

std::vector<std::vector<std::string>> ReadJournal(const std::filesystem::path &path)
{
    return testcommon::ReadArgvs(path);
}

// One card process in a root folder of its own, stopped at the end.
class SerialCard {
public:
    explicit SerialCard(const std::string &tty) : card_("serial_startup_test_")
    {
        if (card_.root().empty()) return;
        systest::WriteAllLevelsOn(card_.root());
        const unsigned web = 20000 + (static_cast<unsigned>(getpid()) * 2 + (tty.empty() ? 0 : 7)) % 20000;
        std::ofstream profile(card_.Profile());
        profile << "{\"card\": {\"slot\": " << kSlot << ", \"board_value\": 1, \"port_count\": 4},\n"
                << " \"addresses\": {\"fallback_backboard\": \"127.0.1.10\", \"fallback_card_base\": \"127.0.1.11\"},\n"
                << " \"web_port\": " << web << ", \"snmp_port\": " << web + 1;
        if (!tty.empty()) profile << ",\n \"serial_tty\": \"" << tty << "\"";
        profile << "}\n";
        profile.close();
        card_.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    }

    bool started() const { return card_.started(); }
    std::string DeviceLog() const { return card_.DeviceLog(); }
    std::filesystem::path Journal() const { return card_.Journal(); }
    std::string Output() const { return systest::ReadText(card_.Output()); }

    bool WaitFor(const std::string &text)
    {
        return card_.WaitForLog(text, kLimit, std::chrono::milliseconds(200)) == systest::Wait::kFound;
    }

private:
    systest::CardProcess card_;
};

TEST(SerialStartup, TakesTimeSlotMapModelAndAddressesFromThePeer)
{
    backboard::SerialPeer_st peer;
    ASSERT_EQ(backboard::SerialPeer_Open(peer), 0u);
    peer.config.time = 1593835520;
    peer.config.isRdk400 = 1;
    std::thread serve([&peer] { backboard::SerialPeer_ServeLoop(peer); });
    struct Stop {
        backboard::SerialPeer_st &p;
        std::thread &t;
        ~Stop()
        {
            p.stop = true;
            t.join();
            backboard::SerialPeer_Close(p);
        }
    } stop{peer, serve};

    SerialCard card(peer.pty.follower);
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;
    ASSERT_TRUE(card.WaitFor(kAfterFilter)) << card.Output() << "\n" << card.DeviceLog();
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log);

    // The four requests in order, the addresses acknowledged, all from slot 5.
    // The acknowledgement takes no reply: the card may be past the filter
    // before the peer has read it.
    systest::WaitUntil([&] { return backboard::SerialPeer_Requests(peer).size() >= 5; }, std::chrono::seconds(5),
                       std::chrono::milliseconds(10));
    const auto requests = backboard::SerialPeer_Requests(peer);
    std::vector<u8> commands;
    for (const auto &r : requests) {
        commands.push_back(r.cmd);
        EXPECT_EQ(r.slot, kSlot);
    }
    EXPECT_EQ(commands, (std::vector<u8>{UARTCOMM_GET_TIME, UARTCOMM_GET_SLOTMAP, UARTCOMM_GET_RESOURCE,
                                         UARTCOMM_REQUEST_IP, UARTCOMM_IP_ACK}));

    // The clock command, as the card's local time gives it.
    char when[64];
    const time_t t = 1593835520;
    tm local{};
    localtime_r(&t, &local);
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    const auto journal = ReadJournal(card.Journal());
    EXPECT_TRUE(Has(journal, {"date", "-s", when}));
    // The slot map and the chassis model held.
    EXPECT_NE(log.find("GetSlotMap 0x0a 0x09 0x08 0x0c 0x0d 0x0b 0x0e 0x00"), std::string::npos);
    EXPECT_NE(log.find("GetUartResource isRdk400[1]"), std::string::npos);
    // The card's loopback address on the interface and in the FPGA filter
    // (the same call) before the filter step reloads it from the record.
    EXPECT_TRUE(Has(journal, {"ifconfig", "eth0", "127.0.0.16", "netmask", "255.255.255.0"}));
    const size_t self = log.find("self ip: 127.0.0.16");
    ASSERT_NE(self, std::string::npos);
    EXPECT_LT(self, log.find("start-up step 17: FPGA_setIP0Filter"));
    EXPECT_EQ(log.find("Uart Comm Error"), std::string::npos);
}

TEST(SerialStartup, WithoutThePeerFallsBackAndGoesOn)
{
    SerialCard card("");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;
    ASSERT_TRUE(card.WaitFor(kAfterFilter)) << card.Output() << "\n" << card.DeviceLog();
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log);
    EXPECT_NE(log.find("get time failed"), std::string::npos);
    EXPECT_NE(log.find("Uart Comm Error"), std::string::npos);
    const auto journal = ReadJournal(card.Journal());
    for (const auto &argv : journal) EXPECT_NE(argv.at(0), "date") << "the clock was set without a time";
    EXPECT_TRUE(Has(journal, {"ifconfig", "eth0", "127.0.1.16", "netmask", "255.255.255.0"}));
}

TEST(SerialStartup, AddressesOutsideLoopbackFromThePeerAreRefused)
{
    backboard::SerialPeer_st peer;
    ASSERT_EQ(backboard::SerialPeer_Open(peer), 0u);
    peer.config.time = 1593835520;
    // A back board that hands out 10.x addresses to the simulated card.
    peer.config.backboard = 0x0A00000A;
    peer.config.cardBase = 0x0A00000B;
    std::thread serve([&peer] { backboard::SerialPeer_ServeLoop(peer); });
    struct Stop {
        backboard::SerialPeer_st &p;
        std::thread &t;
        ~Stop()
        {
            p.stop = true;
            t.join();
            backboard::SerialPeer_Close(p);
        }
    } stop{peer, serve};

    SerialCard card(peer.pty.follower);
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;
    ASSERT_TRUE(card.WaitFor(kAfterFilter)) << card.Output() << "\n" << card.DeviceLog();
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log);
    // Every reply was a failed try; the card fell back to its loopback addresses.
    EXPECT_NE(log.find("outside 127.0.0.0/8 refused"), std::string::npos);
    EXPECT_NE(log.find("Uart Comm Error"), std::string::npos);
    const auto journal = ReadJournal(card.Journal());
    for (const auto &argv : journal) {
        for (const auto &word : argv) EXPECT_EQ(word.find("10.0.0."), std::string::npos) << word;
    }
    EXPECT_TRUE(Has(journal, {"ifconfig", "eth0", "127.0.1.16", "netmask", "255.255.255.0"}));
    // Nothing ever tried to reach the 10.x back board.
    EXPECT_TRUE(card.WaitFor("start-up step 32: IPComm_SendResToBackBoard")) << card.DeviceLog();
    EXPECT_EQ(card.DeviceLog().find("connect to 10."), std::string::npos);
    EXPECT_EQ(card.DeviceLog().find("0xa00000a"), std::string::npos);
}

}  // namespace

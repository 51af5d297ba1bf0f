// Whole processes: two simulated cards in slots 3 and 5 and the back-board
// peer, each on a loopback address of its own, exchange resource records,
// and each card ends with the other's address in its resource table.
#include "system/card_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using systest::Process;
using systest::ReadText;
using systest::WaitUntil;

constexpr auto kAnnounceLimit = std::chrono::seconds(90);
constexpr auto kExchangeLimit = std::chrono::seconds(30);

class ChassisTwoCardsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/chassis_two_cards_XXXXXX";
        const char *made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        root_ = made;
        // A block of loopback addresses of this test process.
        net_ = "127.0." + std::to_string(20 + getpid() % 200) + ".";
    }
    void TearDown() override
    {
        cards_.clear();
        peer_.reset();
        std::error_code ec;
        if (!HasFailure()) fs::remove_all(root_, ec);
    }

    std::string Address(unsigned last) const { return net_ + std::to_string(last); }
    fs::path CardRoot(unsigned slot) const { return root_ / ("card" + std::to_string(slot)); }
    std::string CardLog(unsigned slot) const { return ReadText(CardRoot(slot) / "ombrix_data/log/device.log"); }
    std::string Journal() const { return ReadText(root_ / "bb/var/sim/backboard.jsonl"); }

    void StartPeer()
    {
        fs::create_directories(root_ / "bb");
        peer_ = std::make_unique<Process>(
            BACKBOARD_BIN,
            std::vector<std::string>{"--root", (root_ / "bb").string(), "--address", Address(10), "--card-base",
                                     Address(11)},
            std::vector<std::string>{}, root_ / "bb/stdout.txt");
    }

    // A card whose back board does not answer on the serial link: its
    // fallback addresses are the ones the peer hands out.
    void StartCard(unsigned slot)
    {
        const fs::path root = CardRoot(slot);
        fs::create_directories(root);
        const unsigned port = 21000 + static_cast<unsigned>(getpid() % 5000) * 2 + slot % 2;
        const fs::path profile = root / "profile.json";
        std::ofstream(profile) << "{\"card\": {\"slot\": " << slot
                               << ", \"board_value\": 1, \"port_count\": 4}, \"web_port\": " << port
                               << ", \"snmp_port\": " << port + 10000 << ", \"addresses\": {\"backboard\": \""
                               << Address(10) << "\", \"card_base\": \"" << Address(11)
                               << "\", \"fallback_backboard\": \"" << Address(10)
                               << "\", \"fallback_card_base\": \"" << Address(11) << "\"}}";
        cards_.push_back(std::make_unique<Process>(
            RECEIVER_BIN, std::vector<std::string>{},
            std::vector<std::string>{"RECEIVER_ROOT=" + root.string(), "RECEIVER_SIM=" + profile.string()},
            root / "stdout.txt"));
    }

    static bool Announced(const std::string &journal, unsigned slot)
    {
        std::istringstream in(journal);
        for (std::string line; std::getline(in, line);) {
            if (line.find("\"dir\":\"in\"") != std::string::npos && line.find("\"cmd\":257") != std::string::npos &&
                line.find("\"record\":{\"slot\":" + std::to_string(slot) + ",") != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    fs::path root_;
    std::string net_;
    std::unique_ptr<Process> peer_;
    std::vector<std::unique_ptr<Process>> cards_;
};

TEST_F(ChassisTwoCardsTest, EachCardFindsTheOtherInItsResourceTable)
{
    StartPeer();
    StartCard(3);
    StartCard(5);

    // Parts of the start-up the exchange needs and that may not be built yet:
    // a card that logs one of them and has no address of its own cannot take part.
    auto missing = [&](unsigned slot) -> std::string {
        const std::string log = CardLog(slot);
        const char *announce = "IPComm_SendResToBackBoard is not available yet";
        const char *addresses = "UartComm_GetTime or UartComm_GetIpAddr is not init";
        if (log.find(announce) != std::string::npos) return announce;
        const bool hasAddress = log.find("u32Ipaddr[" + Address(11 + slot) + "]") != std::string::npos;
        return !hasAddress && log.find(addresses) != std::string::npos ? addresses : "";
    };
    std::string reason;
    const bool announced = WaitUntil(
        [&] {
            const std::string j = Journal();
            if (Announced(j, 3) && Announced(j, 5)) return true;
            for (unsigned slot : {3u, 5u}) {
                const std::string m = missing(slot);
                if (!m.empty()) reason = "the card in slot " + std::to_string(slot) + ": " + m;
            }
            return !reason.empty() || !peer_->Alive();
        },
        kAnnounceLimit);
    ASSERT_TRUE(peer_->Alive()) << ReadText(root_ / "bb/stdout.txt");
    ASSERT_TRUE(announced) << reason << "\n" << Journal() << "\n--- card 3\n" << CardLog(3) << "\n--- card 5\n" << CardLog(5);

    // The peer relays: each card gets the other's record from slot 16.
    const std::string five = "slot 5 resource from slot 16, IP " + Address(16);
    const std::string three = "slot 3 resource from slot 16, IP " + Address(14);
    EXPECT_TRUE(WaitUntil([&] { return CardLog(3).find(five) != std::string::npos; }, kExchangeLimit))
        << CardLog(3);
    EXPECT_TRUE(WaitUntil([&] { return CardLog(5).find(three) != std::string::npos; }, kExchangeLimit))
        << CardLog(5);
    // And the back board's own record reached both.
    for (unsigned slot : {3u, 5u}) {
        EXPECT_NE(CardLog(slot).find("slot 16 resource from slot 16, IP " + Address(10)), std::string::npos)
            << CardLog(slot);
    }
    for (auto &card : cards_) {
        EXPECT_TRUE(card->Alive());
    }
}

}  // namespace

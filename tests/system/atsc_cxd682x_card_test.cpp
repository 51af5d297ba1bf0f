// Whole process: the simulated 8VSB card of hardware version 2 brings up its
// four CXD682x front ends with their FREIA tuners, tunes each port with the
// traced ATSC tune ending in TS lock, and reports lock, calibrated level and
// the feed's bit-rates at the back-board peer; a strong carrier makes the
// regulator raise the port's attenuator, a dropped carrier unlocks its port,
// and the I2C journal holds the bank selects and the core mailbox traffic.
#include "tools/backboard/peer.h"
#include "tools/backboard/serial_peer.h"

#include "system/card_process.h"
#include "system/peer_chassis.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSlot = 7;
constexpr auto kLimit = std::chrono::seconds(60);
constexpr u32 kSmallTsBitrate = 3760000;  // tests/fixtures/small.ts

// Every port's 8VSB carrier at the default 57 MHz; port 3's is strong and
// port 1's can be taken away.
std::string World(bool carrier1)
{
    std::string s = "[";
    const double level[4] = {-45, -50, -40, 8};
    for (int p = 0; p < 4; ++p) {
        s += std::string(p ? ",\n" : "") + "{\"port\": " + std::to_string(p) + ", \"carriers\": [";
        if (p != 1 || carrier1) {
            s += "{\"frequency_khz\": 57000, \"standard\": \"atsc\", \"modulation\": \"8vsb\", \"level_dbm\": " +
                 std::to_string(level[p]) + ", \"snr_db\": 24, \"ber\": 0}";
        }
        s += "]}";
    }
    return s + "]";
}

int Count(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(AtscCxd682xCard, TunesEveryPortToTsLockAndRegulatesAndUnlocks)
{
    systest::CardProcess card("atsc_cxd682x_card_test_");
    ASSERT_FALSE(card.root().empty());
    systest::WriteAllLevelsOn(card.root());
    fs::create_directories(card.root() / "ombrix_app/app");
    fs::copy_file(fs::path(SOURCE_DIR) / "data/atsc_calibration.json",
                  card.root() / "ombrix_app/app/atsc_calibration.json");

    systest::PeerChassis chassis(card, 5);
    ASSERT_TRUE(chassis.opened());
    backboard::Peer_st &peer = chassis.peer;
    backboard::SerialPeer_st &serial = chassis.serial;
    const std::string net = chassis.net();

    const unsigned web = 23000 + (static_cast<unsigned>(getpid()) * 2 + 11) % 20000;
    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": " << kSlot
                                  << ", \"board_value\": 4, \"port_count\": 4, \"hw_version_pins\": 2},\n"
                                  << " \"serial_tty\": \"" << serial.pty.follower << "\",\n"
                                  << " \"addresses\": {\"fallback_backboard\": \"" << net << "10\", "
                                  << "\"fallback_card_base\": \"" << net << "11\"},\n"
                                  << " \"web_port\": " << web << ", \"snmp_port\": " << web + 1 << ",\n"
                                  << " \"inputs\": [{\"port\": 0, \"feed\": \"" << FIXTURES_DIR << "/small.ts\"}],\n"
                                  << " \"rf_inputs\": " << World(true) << "}\n";
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;

    auto allLocked = [&] {
        const auto b = systest::LatestBlock(peer);
        if (!b) return false;
        for (int p = 0; p < 4; ++p) {
            if (b->astTunerStatus[p].u8Lock != 1) return false;
        }
        return b->astTunerStatus[0].u32TotalBitrate == kSmallTsBitrate;
    };
    const systest::Wait w = card.WaitFor(allLocked, kLimit, std::chrono::milliseconds(250));
    const std::string log = card.DeviceLog();
    const std::string out = systest::ReadText(card.Output());
    SCOPED_TRACE(log.substr(log.size() > 20000 ? log.size() - 20000 : 0));
    ASSERT_EQ(w, systest::Wait::kFound) << out.substr(out.size() > 8000 ? out.size() - 8000 : 0);

    const SlotTunerStatusBlock block = *systest::LatestBlock(peer);
    EXPECT_EQ(block.u8SlotID, kSlot);
    EXPECT_EQ(block.astTunerStatus[0].u32TotalBitrate, kSmallTsBitrate);
    EXPECT_GT(block.astTunerStatus[0].u32EffectiveBitrate, 0u);
    // Channel 2 of the broadcast plan: the tuner's level less 5 dB for ATSC,
    // then the calibration's -20 dB give the carrier's level back.
    EXPECT_EQ(block.astTunerStatus[0].s32RFLevel, -45);
    EXPECT_EQ(block.astTunerStatus[1].s32RFLevel, -50);

    for (int p = 0; p < 4; ++p) {
        EXPECT_NE(log.find("port:" + std::to_string(p) + " Cxd682xInitialize success! chipid 19c"), std::string::npos) << p;
    }
    EXPECT_GE(Count(out, "[ATSC_Tune] Step 1: Starting tune, freq=57000 kHz"), 4);
    EXPECT_GE(Count(out, "[ATSC_Tune] Step 7: TS lock acquired"), 4);
    EXPECT_GE(Count(out, "[ATSC_Tune] SUCCESS: All steps completed"), 4);
    EXPECT_NE(out.find("[WaitTSLock] SUCCESS: TS lock acquired after "), std::string::npos);

    // Port 3's strong carrier drives its attenuator up.
    EXPECT_EQ(card.WaitFor([&] { return card.DeviceLog().find("too high (delta") != std::string::npos; }, kLimit,
                           std::chrono::milliseconds(250)),
              systest::Wait::kFound);

    // The journal: bank selects at the demodulator, soft resets through the core's mailbox.
    const std::string journal = systest::ReadText(card.root() / "var/sim/i2c.jsonl");
    EXPECT_GT(Count(journal, "\"addr\":\"0x64\",\"dir\":\"w\",\"ack\":true,\"complete\":true,\"bytes\":\"0000\""), 0);
    EXPECT_GE(Count(journal, "\"addr\":\"0x44\",\"dir\":\"w\",\"ack\":true,\"complete\":true,\"bytes\":\"0AB310") +
                  Count(journal, "\"addr\":\"0x4C\",\"dir\":\"w\",\"ack\":true,\"complete\":true,\"bytes\":\"0AB310"),
              4);
    EXPECT_GT(Count(journal, "\"addr\":\"0x4C\",\"dir\":\"r\",\"ack\":true,\"complete\":true,\"bytes\":\"70"), 0);

    // Port 1 loses its carrier.
    const fs::path world = card.root() / "var/sim/rf_inputs.json";
    std::ofstream(world.string() + ".new") << World(false);
    fs::rename(world.string() + ".new", world);
    EXPECT_EQ(card.WaitFor(
                  [&] {
                      const auto b = systest::LatestBlock(peer);
                      return b && b->astTunerStatus[1].u8Lock == 0;
                  },
                  kLimit, std::chrono::milliseconds(250)),
              systest::Wait::kFound);
    const auto after = systest::LatestBlock(peer);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->astTunerStatus[0].u8Lock, 1);
    EXPECT_EQ(after->astTunerStatus[1].u32TotalBitrate, 0u);
}

}  // namespace

// Whole process: the simulated 8VSB card of hardware version 1 brings up its
// four STV0373 front ends, locks each port on the carriers of the RF world
// and reports lock, quality and level in its status block at the back-board
// peer; a high BER raises alarm 272 and a carrier that goes raises alarm 271
// once the running card re-reads the RF world.
#include "chassis/alarm.h"
#include "tools/backboard/peer.h"
#include "tools/backboard/serial_peer.h"
#include "tuner/monitor.h"

#include "system/card_process.h"
#include "system/peer_chassis.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSlot = 6;
constexpr auto kLimit = std::chrono::seconds(60);

// An alarm report of the id for the port (the 8VSB card names port p as p + 1).
bool AlarmReported(backboard::Peer_st &peer, u32 id, u32 port, bool active)
{
    return systest::AlarmReported(peer, id, active, {{"port", port + 1}});
}

// The RF world: every port's carrier at the default 57 MHz, with its own
// level and SNR; the 8VSB carriers of ports 2 and 3 are what the test changes.
std::string World(double ber2, bool carrier3)
{
    std::string s = "[";
    const double level[4] = {-45.5, -30, -60, -20};
    const double snr[4] = {25, 20, 30, 16};
    for (int p = 0; p < 4; ++p) {
        s += std::string(p ? ",\n" : "") + "{\"port\": " + std::to_string(p) + ", \"carriers\": [";
        if (p != 3 || carrier3) {
            s += "{\"frequency_khz\": 57000, \"standard\": \"atsc\", \"modulation\": \"8vsb\", \"level_dbm\": " +
                 std::to_string(level[p]) + ", \"snr_db\": " + std::to_string(snr[p]) +
                 ", \"ber\": " + std::to_string(p == 2 ? ber2 : 0.0) + "}";
        }
        s += "]}";
    }
    return s + "]";
}

TEST(AtscStv0373Card, LocksEveryPortReportsItAndRaisesTheBerAndLockAlarms)
{
    systest::CardProcess card("atsc_stv0373_card_test_");
    ASSERT_FALSE(card.root().empty());
    systest::WriteAllLevelsOn(card.root());
    fs::create_directories(card.root() / "ombrix_app/app");
    fs::copy_file(fs::path(SOURCE_DIR) / "data/stv0373_defaults.json",
                  card.root() / "ombrix_app/app/stv0373_defaults.json");

    // The back board on a loopback block of this test process.
    systest::PeerChassis chassis(card, 5);
    ASSERT_TRUE(chassis.opened());
    backboard::Peer_st &peer = chassis.peer;
    backboard::SerialPeer_st &serial = chassis.serial;
    const std::string net = chassis.net();

    const unsigned web = 23000 + (static_cast<unsigned>(getpid()) * 2 + 7) % 20000;
    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": " << kSlot
                                  << ", \"board_value\": 4, \"port_count\": 4, \"hw_version_pins\": 1},\n"
                                  << " \"serial_tty\": \"" << serial.pty.follower << "\",\n"
                                  << " \"addresses\": {\"fallback_backboard\": \"" << net << "10\", "
                                  << "\"fallback_card_base\": \"" << net << "11\"},\n"
                                  << " \"web_port\": " << web << ", \"snmp_port\": " << web + 1 << ",\n"
                                  << " \"rf_inputs\": " << World(0.0, true) << "}\n";
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;

    auto allLocked = [&] {
        const auto b = systest::LatestBlock(peer);
        if (!b) return false;
        for (int p = 0; p < 4; ++p) {
            if (b->astTunerStatus[p].u8Lock != 1) return false;
        }
        return true;
    };
    const systest::Wait w = card.WaitFor(allLocked, kLimit, std::chrono::milliseconds(250));
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log.substr(log.size() > 20000 ? log.size() - 20000 : 0));
    ASSERT_EQ(w, systest::Wait::kFound);

    const SlotTunerStatusBlock block = *systest::LatestBlock(peer);
    EXPECT_EQ(block.u8SlotID, kSlot);
    // The C/N map gives the carrier's C/N back, the RF map its level in whole
    // dBm (-45.5: the tuner's -50 dBm, reported as -45).
    const u32 quality[4] = {25, 20, 30, 16};
    const s32 level[4] = {-45, -30, -60, -20};
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        const TunerStatus &s = block.astTunerStatus[p];
        EXPECT_EQ(s.u32SignalQuality, quality[p]);
        EXPECT_EQ(s.s32RFLevel, level[p]);
    }
    EXPECT_NE(log.find("search tuner locked! Error(0x0)"), std::string::npos);
    EXPECT_EQ(log.find("demod_STV0373_I2cCheck error"), std::string::npos);

    // The monitor decides each port locked: its lock alarm is cleared.
    for (u32 p = 0; p < 4; ++p) {
        ASSERT_EQ(card.WaitFor([&] { return AlarmReported(peer, ALARM_NO_LOCK, p, false); }, kLimit,
                               std::chrono::milliseconds(250)),
                  systest::Wait::kFound)
            << p;
    }

    // The running card re-reads the RF world: port 2 gets a BER of 1e-3, port 3 loses its carrier.
    const fs::path world = card.root() / "var/sim/rf_inputs.json";
    std::ofstream(world.string() + ".new") << World(0.001, false);
    fs::rename(world.string() + ".new", world);
    EXPECT_EQ(card.WaitFor([&] { return AlarmReported(peer, ALARM_BER_TOO_HIGH, 2, true); }, kLimit,
                           std::chrono::milliseconds(250)),
              systest::Wait::kFound);
    EXPECT_EQ(card.WaitFor([&] { return AlarmReported(peer, ALARM_NO_LOCK, 3, true); }, kLimit, std::chrono::milliseconds(250)),
              systest::Wait::kFound);
    EXPECT_FALSE(AlarmReported(peer, ALARM_NO_LOCK, 0, true));
    EXPECT_FALSE(AlarmReported(peer, ALARM_BER_TOO_HIGH, 1, true));
    const auto after = systest::LatestBlock(peer);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->astTunerStatus[0].u8Lock, 1);
    EXPECT_EQ(after->astTunerStatus[3].u8Lock, 0);
}

}  // namespace

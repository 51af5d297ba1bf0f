// Whole process: the simulated 8VSB card of hardware version 1 brings up its
// four STV0373 front ends, locks each port on the carriers of the RF world
// and reports lock, quality and level in its status block at the back-board
// peer; a high BER raises alarm 272 and a carrier that goes raises alarm 271
// once the running card re-reads the RF world. The card starts from its
// shipped profile, sim/profiles/atsc_stv0373.json.
#include "chassis/alarm.h"
#include "tools/backboard/peer.h"
#include "tools/backboard/serial_peer.h"
#include "tuner/monitor.h"

#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "system/shipped_profile.h"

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

constexpr unsigned kSlot = 5;  // the profile's
constexpr auto kLimit = std::chrono::seconds(60);

// An alarm report of the id for the port (the 8VSB card names port p as p + 1).
bool AlarmReported(backboard::Peer_st &peer, u32 id, u32 port, bool active)
{
    return systest::AlarmReported(peer, id, active, {{"port", port + 1}});
}

constexpr const char *kProfile = "atsc_stv0373";

TEST(AtscStv0373Card, LocksEveryPortReportsItAndRaisesTheBerAndLockAlarms)
{
    systest::CardProcess card("atsc_stv0373_card_test_");
    ASSERT_FALSE(card.root().empty());
    // The back board on a loopback block of this test process.
    systest::PeerChassis chassis(card, 5);
    ASSERT_TRUE(chassis.opened());
    backboard::Peer_st &peer = chassis.peer;
    // Its carriers at the default 57 MHz: levels -45.5, -30, -60 and -20 dBm,
    // C/N 25, 20, 30 and 16 dB, no bit errors.
    const unsigned web = 23000 + (static_cast<unsigned>(getpid()) * 2 + 7) % 20000;
    ASSERT_TRUE(systest::WriteShippedProfile(card, chassis, kProfile, static_cast<unsigned short>(web),
                                             static_cast<unsigned short>(web + 1)));
    systest::WriteAllLevelsOn(card.root());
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
    std::ofstream(world.string() + ".new") << systest::ShippedWorld(kProfile, 3, [](cJSON *w) {
        cJSON_ReplaceItemInObject(cJSON_GetArrayItem(systest::PortCarriers(w, 2), 0), "ber", cJSON_CreateNumber(0.001));
    });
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

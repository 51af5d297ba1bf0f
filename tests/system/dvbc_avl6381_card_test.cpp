// Whole process: the simulated DVB-C card of hardware version 0 boots its
// four AVL6381s from the checked synthetic images on the 16 MHz DVB-C entry,
// brings up the MxL608 behind each, locks each port on the carriers of the
// RF world and reports lock, quality, level and lock frequency in its status
// block at the back-board peer; a high BER raises alarm 272 and a carrier
// that goes raises alarm 271 once the running card re-reads the RF world.
#include "board/cardtype.h"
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

constexpr auto kLimit = std::chrono::seconds(60);

// An alarm report of the id for the port (the DVB-C card names port p as
// tuner 1, channel p + 1).
bool AlarmReported(backboard::Peer_st &peer, u32 id, u32 port, bool active)
{
    return systest::AlarmReported(peer, id, active, {{"port", 1}, {"channel", port + 1}});
}

// Starts the card of a shipped profile (slot 5) on the chassis.
// edit(profile) puts what the test itself needs on top.
constexpr unsigned kShippedSlot = 5;
template <typename Edit>
bool StartShipped(systest::CardProcess &card, systest::PeerChassis &chassis, const std::string &profile, Edit edit)
{
    const unsigned web = 23000 + (static_cast<unsigned>(getpid()) * 2 + 9) % 20000;
    if (!systest::WriteShippedProfile(card, chassis, profile, static_cast<unsigned short>(web),
                                      static_cast<unsigned short>(web + 1), edit))
        return false;
    systest::WriteAllLevelsOn(card.root());
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    return card.started();
}

bool StartShipped(systest::CardProcess &card, systest::PeerChassis &chassis, const std::string &profile)
{
    return StartShipped(card, chassis, profile, [](cJSON *) {});
}

bool AllLocked(backboard::Peer_st &peer)
{
    const auto b = systest::LatestBlock(peer);
    if (!b) return false;
    for (int p = 0; p < 4; ++p) {
        if (b->astTunerStatus[p].u8Lock != 1) return false;
    }
    return true;
}

TEST(DvbcAvl6381Card, BootsFromImagesLocksEveryPortAndRaisesTheBerAndLockAlarms)
{
    systest::CardProcess card("dvbc_avl6381_card_test_");
    // The back board on a loopback block of this test process.
    systest::PeerChassis chassis(card, 6);
    backboard::Peer_st &peer = chassis.peer;
    // sim/profiles/dvbc_mxl608.json: 64-QAM at the default 208 MHz, levels
    // -45.5, -30, -60 and -20 dBm, SNR 24.5, 30, 23.9 and 21 dB, no bit errors.
    ASSERT_TRUE(StartShipped(card, chassis, "dvbc_mxl608")) << "cannot start " << RECEIVER_BIN;

    const systest::Wait w = card.WaitFor([&] { return AllLocked(peer); }, kLimit, std::chrono::milliseconds(250));
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log.substr(log.size() > 20000 ? log.size() - 20000 : 0));
    ASSERT_EQ(w, systest::Wait::kFound);

    const SlotTunerStatusBlock block = *systest::LatestBlock(peer);
    EXPECT_EQ(block.u8SlotID, kShippedSlot);
    // SQI of the SNR over the 23 dB that 64 QAM needs; the MxL608's level.
    const u32 quality[4] = {83, 100, 63, 0};
    const s32 level[4] = {-45, -30, -60, -20};
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        const TunerStatus &s = block.astTunerStatus[p];
        EXPECT_EQ(s.u32SignalQuality, quality[p]);
        EXPECT_EQ(s.s32RFLevel, level[p]);
        EXPECT_EQ(s.u32LockFrequency, 208u) << "MHz";
    }
    EXPECT_NE(log.find("WaitDemodLock OK"), std::string::npos);
    EXPECT_EQ(log.find("refused"), std::string::npos);

    // The monitor decides each port locked: its lock alarm is cleared.
    for (u32 p = 0; p < 4; ++p) {
        ASSERT_EQ(card.WaitFor([&] { return AlarmReported(peer, ALARM_NO_LOCK, p, false); }, kLimit,
                               std::chrono::milliseconds(250)),
                  systest::Wait::kFound)
            << p;
    }

    // The running card re-reads the RF world: port 2 gets a BER of 1e-3, port 3 loses its carrier.
    const fs::path world = card.root() / "var/sim/rf_inputs.json";
    std::ofstream(world.string() + ".new") << systest::ShippedWorld("dvbc_mxl608", 3, [](cJSON *w) {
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

namespace {

// A card fitted with R850 tuners on ports 0 and 2 and MxL608s on 1 and 3:
// every port locks, the R850 ports read their level through the R850. No
// shipped profile mixes its tuners: sim/profiles/dvbc_mxl608.json (levels
// -45.5, -30, -60 and -20 dBm) with the fitted tuners put on top.
TEST(DvbcAvl6381Card, MixedR850AndMxl608TunersLockEveryPort)
{
    systest::CardProcess card("dvbc_r850_card_test_");
    systest::PeerChassis chassis(card, 6);
    ASSERT_TRUE(StartShipped(card, chassis, "dvbc_mxl608", [](cJSON *p) {
        systest::SetMember(cJSON_GetObjectItem(p, "card"), "tuners", R"(["R850", "MxL608", "R850", "MxL608"])");
    })) << "cannot start " << RECEIVER_BIN;
    const systest::Wait w = card.WaitFor([&] { return AllLocked(chassis.peer); }, kLimit, std::chrono::milliseconds(250));
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log.substr(log.size() > 20000 ? log.size() - 20000 : 0));
    ASSERT_EQ(w, systest::Wait::kFound);
    EXPECT_NE(log.find("R850_Init return ret:1"), std::string::npos);
    const SlotTunerStatusBlock block = *systest::LatestBlock(chassis.peer);
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(block.astTunerStatus[p].u32LockFrequency, 208u) << "MHz";
    }
    // The R850's estimate with its DVB-C correction gives the carrier's level
    // within 1 dB; the MxL608 ports read theirs exactly.
    EXPECT_NEAR(block.astTunerStatus[0].s32RFLevel, -45.5, 1.0);
    EXPECT_NEAR(block.astTunerStatus[2].s32RFLevel, -60, 1.0);
    EXPECT_EQ(block.astTunerStatus[1].s32RFLevel, -30);
    EXPECT_EQ(block.astTunerStatus[3].s32RFLevel, -20);
}

}  // namespace

namespace {

// The same card chosen DTMB (select file, hardware version 1): every port at
// the default 690 MHz locks its DTMB carrier with the MxL608's level and the
// quality index of the SNR over the C/N its mode needs (frame header PN420):
// q = (4 w - 10 cn + snr) / (w / 10), w = 2 cn at most 100, within 0..100.
TEST(DvbcAvl6381Card, DtmbCardReportsTheQualityOfItsMode)
{
    struct Carrier {
        const char *modulation, *codeRate;
        double level, snr;
        u32 quality;
    };
    const Carrier carriers[4] = {
        {"qam64", "3/5", -45, 20, 76},    // cn 16.4 dB: (400 - 1640 + 2000) / 10
        {"qam16", "3/5", -30, 10, 44},    // cn 9.6 dB: (400 - 960 + 1000) / 10
        {"qam4nr", "3/5", -60, 3, 50},    // cn 2.5 dB, w 50: (200 - 250 + 300) / 5
        {"qam64", "4/5", -20, 25, 100},  // cn 18.7 dB: 103, limited to 100
    };
    // sim/profiles/dtmb.json holds these carriers at the default 690 MHz and
    // names DTMB in the card's select file.
    systest::CardProcess card("dtmb_avl6381_card_test_");
    systest::PeerChassis chassis(card, 6);
    ASSERT_TRUE(StartShipped(card, chassis, "dtmb")) << "cannot start " << RECEIVER_BIN;
    const systest::Wait w = card.WaitFor([&] { return AllLocked(chassis.peer); }, kLimit, std::chrono::milliseconds(250));
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log.substr(log.size() > 20000 ? log.size() - 20000 : 0));
    ASSERT_EQ(w, systest::Wait::kFound);
    const SlotTunerStatusBlock block = *systest::LatestBlock(chassis.peer);
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(block.astTunerStatus[p].u32SignalQuality, carriers[p].quality);
        EXPECT_EQ(block.astTunerStatus[p].s32RFLevel, static_cast<s32>(carriers[p].level));
    }
}

}  // namespace

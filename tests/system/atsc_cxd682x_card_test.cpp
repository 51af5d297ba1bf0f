// Whole process: the simulated 8VSB card of hardware version 2 brings up its
// four CXD682x front ends with their FREIA tuners, tunes each port with the
// traced ATSC tune ending in TS lock, and reports lock, calibrated level and
// the feed's bit-rates at the back-board peer; a carrier turned strong makes
// the regulator raise the port's attenuator, a dropped carrier unlocks its
// port, and the I2C journal holds the bank selects and the core mailbox
// traffic. The card starts from its shipped profile, sim/profiles/atsc_cxd682x.json.
#include "tools/backboard/peer.h"
#include "tools/backboard/serial_peer.h"

#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "system/shipped_profile.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSlot = 5;  // the profile's
constexpr auto kLimit = std::chrono::seconds(60);
// Port 0's feed plays at 4,000,000 bit/s: 2659 whole packets a second of 1504 bits.
constexpr u32 kFeedBitrate = 2659 * 1504;
constexpr const char *kProfile = "atsc_cxd682x";

// The profile's RF world with port 3's carrier at +8 dBm, and without port
// `without`'s carrier (-1: none taken).
std::string StrongWorld(int without)
{
    return systest::ShippedWorld(kProfile, without, [](cJSON *w) {
        cJSON_ReplaceItemInObject(cJSON_GetArrayItem(systest::PortCarriers(w, 3), 0), "level_dbm", cJSON_CreateNumber(8));
    });
}

void ChangeWorld(const systest::CardProcess &card, const std::string &world)
{
    const fs::path file = card.root() / "var/sim/rf_inputs.json";
    std::ofstream(file.string() + ".new") << world;
    fs::rename(file.string() + ".new", file);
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
    systest::PeerChassis chassis(card, 5);
    ASSERT_TRUE(chassis.opened());
    backboard::Peer_st &peer = chassis.peer;
    // Its carriers at the default 57 MHz: -45, -40, -50 and -55 dBm.
    const unsigned web = 23000 + (static_cast<unsigned>(getpid()) * 2 + 11) % 20000;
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
        return b->astTunerStatus[0].u32TotalBitrate == kFeedBitrate;
    };
    const systest::Wait w = card.WaitFor(allLocked, kLimit, std::chrono::milliseconds(250));
    const std::string log = card.DeviceLog();
    const std::string out = systest::ReadText(card.Output());
    SCOPED_TRACE(log.substr(log.size() > 20000 ? log.size() - 20000 : 0));
    ASSERT_EQ(w, systest::Wait::kFound) << out.substr(out.size() > 8000 ? out.size() - 8000 : 0);

    const SlotTunerStatusBlock block = *systest::LatestBlock(peer);
    EXPECT_EQ(block.u8SlotID, kSlot);
    EXPECT_EQ(block.astTunerStatus[0].u32TotalBitrate, kFeedBitrate);
    EXPECT_GT(block.astTunerStatus[0].u32EffectiveBitrate, 0u);
    // Channel 2 of the broadcast plan: the tuner's level less 5 dB for ATSC,
    // then the calibration's -20 dB give the carrier's level back.
    const s32 level[4] = {-45, -40, -50, -55};
    for (int p = 0; p < 4; ++p) EXPECT_EQ(block.astTunerStatus[p].s32RFLevel, level[p]) << p;

    for (int p = 0; p < 4; ++p) {
        EXPECT_NE(log.find("port:" + std::to_string(p) + " Cxd682xInitialize success! chipid 19c"), std::string::npos) << p;
    }
    EXPECT_GE(Count(out, "[ATSC_Tune] Step 1: Starting tune, freq=57000 kHz"), 4);
    EXPECT_GE(Count(out, "[ATSC_Tune] Step 7: TS lock acquired"), 4);
    EXPECT_GE(Count(out, "[ATSC_Tune] SUCCESS: All steps completed"), 4);
    EXPECT_NE(out.find("[WaitTSLock] SUCCESS: TS lock acquired after "), std::string::npos);

    // Port 3's carrier turns strong and drives its attenuator up.
    ChangeWorld(card, StrongWorld(-1));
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
    ChangeWorld(card, StrongWorld(1));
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

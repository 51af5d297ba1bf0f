// Whole process: the simulated J.83B, ISDB-T and DVB-T/T2 cards with AVL6882
// demodulators boot every port in DVB-S/S2, switch it to the card's standard
// with that standard's patch and lock on the RF world; the status blocks at
// the back-board peer carry lock, quality and level; a DVB-T/T2 port scans
// and locks the configured PLP, a port whose carrier goes unlocks and one
// whose carrier comes relocks.
#include "board/cardtype.h"
#include "board/param.h"
#include "core/platform.h"

#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "system/shipped_profile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSlot = 6;
constexpr auto kLimit = std::chrono::seconds(90);
constexpr auto kEvery = std::chrono::milliseconds(250);

std::string Carrier(const std::string &fields)
{
    return "{\"frequency_khz\": 690000, \"bandwidth_khz\": 8000, " + fields + "}";
}

std::string World(const std::string (&ports)[4])
{
    std::string s = "[";
    for (int p = 0; p < 4; ++p) {
        s += std::string(p ? ",\n" : "") + "{\"port\": " + std::to_string(p) + ", \"carriers\": [" + ports[p] + "]}";
    }
    return s + "]";
}

bool StartCard(systest::CardProcess &card, systest::PeerChassis &chassis, unsigned board, const std::string &world)
{
    if (card.root().empty() || !chassis.opened()) return false;
    systest::WriteAllLevelsOn(card.root());
    testcommon::InstallFirmwareImages(card.root());
    const std::string net = chassis.net();
    const unsigned web = 23000 + (static_cast<unsigned>(getpid()) * 2 + board) % 20000;
    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": " << kSlot << ", \"board_value\": " << board
                                  << ", \"port_count\": 4, \"hw_version_pins\": 1},\n"
                                  << " \"serial_tty\": \"" << chassis.serial.pty.follower << "\",\n"
                                  << " \"addresses\": {\"fallback_backboard\": \"" << net << "10\", "
                                  << "\"fallback_card_base\": \"" << net << "11\"},\n"
                                  << " \"web_port\": " << web << ", \"snmp_port\": " << web + 1 << ",\n"
                                  << " \"rf_inputs\": " << world << "}\n";
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    return card.started();
}

// The card of a shipped profile on the chassis; false when a step failed.
bool StartShipped(systest::CardProcess &card, systest::PeerChassis &chassis, const std::string &profile)
{
    const unsigned web = 23000 + (static_cast<unsigned>(getpid()) * 2 + 13) % 20000;
    if (!systest::WriteShippedProfile(card, chassis, profile, static_cast<unsigned short>(web),
                                      static_cast<unsigned short>(web + 1)))
        return false;
    systest::WriteAllLevelsOn(card.root());
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    return card.started();
}

bool Locked(backboard::Peer_st &peer, const int (&want)[4])
{
    const auto b = systest::LatestBlock(peer);
    if (!b) return false;
    for (int p = 0; p < 4; ++p) {
        if (b->astTunerStatus[p].u8Lock != want[p]) return false;
    }
    return true;
}

void ChangeWorld(const systest::CardProcess &card, const std::string &world)
{
    const fs::path file = card.root() / "var/sim/rf_inputs.json";
    std::ofstream(file.string() + ".new") << world;
    fs::rename(file.string() + ".new", file);
}

TEST(Avl6882Card, J83bCardBootsInDvbsxSwitchesAndLocksEveryPort)
{
    systest::CardProcess card("avl6882_j83b_card_test_");
    systest::PeerChassis chassis(card, 8);
    // sim/profiles/j83b.json: at the default 474 MHz, 256-QAM at 29.1 dB and
    // -40 dBm, 64-QAM at 24 dB and -50 dBm, 256-QAM at 35 dB and -30 dBm,
    // 64-QAM at 30 dB and -60 dBm.
    ASSERT_TRUE(StartShipped(card, chassis, "j83b")) << "cannot start " << RECEIVER_BIN;
    const int all[4] = {1, 1, 1, 1};
    const systest::Wait w = card.WaitFor([&] { return Locked(chassis.peer, all); }, kLimit, kEvery);
    ASSERT_EQ(w, systest::Wait::kFound);
    // Each port's boot ends with its tuner's bring-up.
    const std::string log = card.DeviceLog();
    size_t booted = 0;
    for (size_t at = log.find("[AVL6882TunerInit] MxL608_Initialize return ret:0"); at != std::string::npos;
         at = log.find("[AVL6882TunerInit] MxL608_Initialize return ret:0", at + 1)) {
        ++booted;
    }
    EXPECT_GE(booted, 1u);
    EXPECT_EQ(log.find("Get SQI error"), std::string::npos);
    const SlotTunerStatusBlock b = *systest::LatestBlock(chassis.peer);
    const s32 level[4] = {-40, -50, -30, -60};
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(b.astTunerStatus[p].s32RFLevel, level[p]);
    }
    EXPECT_EQ(b.astTunerStatus[2].u32SignalQuality & 0xFFFF, 100u);
    EXPECT_EQ(b.astTunerStatus[1].u32SignalQuality & 0xFFFF, 100u) << "24 dB over the 21.8 dB of J.83B 64-QAM";

    ChangeWorld(card, systest::ShippedWorld("j83b", 1));
    const int three[4] = {1, 0, 1, 1};
    EXPECT_EQ(card.WaitFor([&] { return Locked(chassis.peer, three); }, kLimit, kEvery), systest::Wait::kFound)
        << "a dropped carrier unlocks";
}

TEST(Avl6882Card, IsdbtCardLocksItsLayerA)
{
    systest::CardProcess card("avl6882_isdbt_card_test_");
    systest::PeerChassis chassis(card, 9);
    // sim/profiles/isdbt.json names ISDB-T in the board's select file; every
    // port has a 64-QAM 3/4 carrier at 25 dB and -45 dBm, at 474 MHz.
    ASSERT_TRUE(StartShipped(card, chassis, "isdbt")) << "cannot start " << RECEIVER_BIN;
    const int want[4] = {1, 1, 1, 1};
    const systest::Wait w = card.WaitFor([&] { return Locked(chassis.peer, want); }, kLimit, kEvery);
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log.substr(log.size() > 8000 ? log.size() - 8000 : 0));
    ASSERT_EQ(w, systest::Wait::kFound);
    EXPECT_NE(log.find("CN_received is"), std::string::npos) << "the layer A figure was read";
    const SlotTunerStatusBlock b = *systest::LatestBlock(chassis.peer);
    EXPECT_EQ(b.astTunerStatus[0].s32RFLevel, -45);
    EXPECT_GT(b.astTunerStatus[0].u32SignalQuality & 0xFFFF, 18u) << "the C/N figure in dB";
}

TEST(Avl6882Card, DvbtxCardScansLocksThePlpAndRelocks)
{
    systest::CardProcess card("avl6882_tx_card_test_");
    systest::PeerChassis chassis(card, 10);
    const std::string t = Carrier("\"standard\": \"dvbt\", \"modulation\": \"qam64\", \"code_rate\": \"2/3\", "
                                  "\"snr_db\": 25, \"level_dbm\": -50");
    const std::string t2 = Carrier("\"standard\": \"dvbt2\", \"modulation\": \"qam256\", \"code_rate\": \"3/4\", "
                                   "\"snr_db\": 30, \"level_dbm\": -45, \"plps\": [{\"id\": 0}, {\"id\": 1}]");
    const std::string hier = Carrier("\"standard\": \"dvbt\", \"modulation\": \"qam64\", \"hierarchy\": 1, "
                                     "\"snr_db\": 26, \"level_dbm\": -55");
    const std::string first[4] = {t, t2, "", hier};
    ASSERT_TRUE(StartCard(card, chassis, 3, World(first))) << "cannot start " << RECEIVER_BIN;
    const int want[4] = {1, 1, 0, 1};
    const systest::Wait w = card.WaitFor([&] { return Locked(chassis.peer, want); }, kLimit, kEvery);
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log.substr(log.size() > 8000 ? log.size() - 8000 : 0));
    ASSERT_EQ(w, systest::Wait::kFound);
    EXPECT_NE(log.find("[port:1][DVB-T2_Scan_Info] DATA PLP ID is 1, profile = 0"), std::string::npos);
    EXPECT_NE(log.find("[port:1][index:0][DVB_Tx_locksignal_example] -----------------channel_profile is 0, "
                       "data_plp_id = 0"),
              std::string::npos)
        << "the configured PLP 0 is locked";
    EXPECT_NE(log.find("new params. port[3] plpnumber = 2"), std::string::npos) << "both priorities";
    EXPECT_NE(log.find("new params. port[0] plpnumber = 1"), std::string::npos);
    const SlotTunerStatusBlock b = *systest::LatestBlock(chassis.peer);
    EXPECT_EQ(b.astTunerStatus[1].s32RFLevel, -45);
    EXPECT_GT(b.astTunerStatus[1].u32SignalQuality & 0xFFFF, 0u);

    // Port 2 gains a carrier: its demodulator locks without a scan behind it,
    // so the true-lock rule scans it again. Port 0 loses its carrier.
    const std::string second[4] = {"", t2, t, hier};
    ChangeWorld(card, World(second));
    const int after[4] = {0, 1, 1, 1};
    EXPECT_EQ(card.WaitFor([&] { return Locked(chassis.peer, after); }, kLimit, kEvery), systest::Wait::kFound);
    EXPECT_EQ(card.WaitForLog("Channel[2] Tuner_RelockSignal_2", kLimit, kEvery), systest::Wait::kFound);
}

}  // namespace

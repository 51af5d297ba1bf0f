// Whole process: the DVB-S2 cards with the AVL62X1 front end (CI-01, 4 ports;
// free-to-air FTA-01, 8 ports with 4-7 on bit-banged buses) load the
// synthetic patch image, lock the ports that have a satellite carrier in the
// RF world through the tuner monitor and report them in the status block at
// the back-board peer; a multi-stream carrier locks on the configured ISI and
// a carrier behind another LNB supply never locks.
#include "tuner/adapter_s2.h"
#include "tuner/monitor.h"

#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "system/shipped_profile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Scaled for a loaded machine by the waits; 8 ports lock about 14 s after the
// card's start on an idle machine.
constexpr auto kLimit = std::chrono::seconds(60);
constexpr auto kEvery = std::chrono::milliseconds(250);
// The quality the card reports for the carriers' 12.5 dB.
constexpr u32 kQuality = 125;

// Every port tuned to 11054 MHz behind a 9750 MHz oscillator (1304 MHz at
// the input), 27500 kS/s, on the first supply without tone.
void StoreRecords(const fs::path &root, u8 misPort, u8 isi)
{
    std::array<S2TunerParam, 8> records{};
    for (S2TunerParam &r : records) {
        r.u32FreMHz = 11054;
        r.u32FreKHz = 11054000;
        r.u32SymRate = 27500;
        r.u32LNBFre = 9750;
        r.u32LNBVoltage = 1;
        r.u32LNB22k = 0;
        r.u32Enable = 1;
        std::memset(r.aru8DisEqcByte, 0xFF, sizeof r.aru8DisEqcByte);
        r.u8DisEqcByte_len = 6;
        r.u8CarrierSearchRange = 5;
        r.u32PLSMode = 1;
    }
    records[misPort].u8ISI = isi;
    fs::create_directories(root / "ombrix_data");
    std::ofstream(root / "ombrix_data/tuner_s2.config", std::ios::binary)
        .write(reinterpret_cast<const char *>(records.data()), sizeof(records));
}

// The carrier at the input of each port; extra JSON keys per port.
std::string World(unsigned ports, const std::array<std::string, 8> &extra)
{
    std::string s = "[";
    for (unsigned p = 0; p < ports; ++p) {
        s += std::string(p ? ",\n" : "") + "{\"port\": " + std::to_string(p) +
             ", \"carriers\": [{\"frequency_khz\": 1304000, \"standard\": \"dvbs2\", \"modulation\": \"8psk\", "
             "\"symbol_rate\": 27500, \"snr_db\": 12.5, \"lock_delay\": 2" +
             extra[p] + "}]}";
    }
    return s + "]";
}

void Prepare(systest::CardProcess &card, const char *board)
{
    systest::WriteAllLevelsOn(card.root());
    fs::create_directories(card.root() / "ombrix_app/app");
    std::ofstream(card.root() / "ombrix_app/app/upgrade.json") << "{\"BoardName\": \"" << board << "\"}\n";
    fs::copy_file(fs::path(SOURCE_DIR) / "tests/fixtures/avl62x1_patch_ok.bin",
                  card.root() / "ombrix_app/app/avl62x1_patch.bin");
}

void WriteProfile(systest::CardProcess &card, systest::PeerChassis &chassis, unsigned slot, unsigned boardValue,
                  unsigned portReg, const std::string &world, unsigned webBase)
{
    const unsigned web = webBase + (static_cast<unsigned>(getpid()) * 2) % 20000;
    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": " << slot << ", \"board_value\": " << boardValue
                                  << ", \"port_count\": " << portReg << "},\n"
                                  << " \"serial_tty\": \"" << chassis.serial.pty.follower << "\",\n"
                                  << " \"addresses\": {\"fallback_backboard\": \"" << chassis.net() << "10\", "
                                  << "\"fallback_card_base\": \"" << chassis.net() << "11\"},\n"
                                  << " \"web_port\": " << web << ", \"snmp_port\": " << web + 1 << ",\n"
                                  << " \"rf_inputs\": " << world << "}\n";
}

TEST(S2Avl62x1Card, CiCardLocksItsPortsTheConfiguredStreamAndNotAWrongSupply)
{
    systest::CardProcess card("s2_avl62x1_ci_test_");
    ASSERT_FALSE(card.root().empty());
    Prepare(card, "JN-DVBS2CI-01");
    // Port 1 carries streams 3, 5 and 7 and is set to 5; port 3's carrier
    // needs the second supply.
    StoreRecords(card.root(), 1, 5);
    systest::PeerChassis chassis(card, 9);
    ASSERT_TRUE(chassis.opened());
    WriteProfile(card, chassis, 4, 1, 4, World(4, {"", ", \"isis\": [3, 5, 7]", ", \"tone\": false", ", \"lnb_supply\": 2"}),
                 25000);
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;

    auto ready = [&] {
        const auto b = systest::LatestBlock(chassis.peer);
        return b && b->astTunerStatus[0].u8Lock == 1 && b->astTunerStatus[1].u8Lock == 1 &&
               b->astTunerStatus[2].u8Lock == 1 &&
               // the monitor has gone round port 3 unlocked more than once
               card.DeviceLog().find("Channel[3] Tuner_RelockSignal_3 level:1 cnt:1") != std::string::npos;
    };
    const systest::Wait w = card.WaitFor(ready, kLimit, kEvery);
    const std::string log = card.DeviceLog();
    const std::string out = systest::ReadText(card.Output());
    SCOPED_TRACE(log.substr(log.size() > 20000 ? log.size() - 20000 : 0));
    SCOPED_TRACE(out.substr(out.size() > 10000 ? out.size() - 10000 : 0));
    ASSERT_EQ(w, systest::Wait::kFound);

    const SlotTunerStatusBlock b = *systest::LatestBlock(chassis.peer);
    EXPECT_EQ(b.u8SlotID, 4);
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(b.astTunerStatus[p].u32SignalQuality, kQuality);
    }
    EXPECT_EQ(b.astTunerStatus[3].u8Lock, 0) << "the carrier needs the other LNB supply";
    EXPECT_EQ(log.find("tuner port 3 lock"), std::string::npos);
    EXPECT_NE(log.find("tuner port 2 lock"), std::string::npos);
    // Stream 5 is the second of the carrier's list.
    EXPECT_NE(log.find(" Stream_id: 1, Channel[1] locked, s_bIsiLock: 1"), std::string::npos);
    EXPECT_EQ(log.find("Channel[0] locked, s_bIsiLock"), std::string::npos) << "a single stream is not switched";
}

TEST(S2Avl62x1Card, FreeToAirCardLocksAllEightPorts)
{
    systest::CardProcess card("s2_avl62x1_fta_test_");
    ASSERT_FALSE(card.root().empty());
    systest::PeerChassis chassis(card, 10);
    ASSERT_TRUE(chassis.opened());
    // sim/profiles/dvbs2_fta01_8port.json: the board named in its package
    // file, 8 ports (its port register reads below 4), an 8PSK 3/4 carrier
    // at 12.5 dB at the default tuning of each, slot 5.
    const unsigned web = 27000 + (static_cast<unsigned>(getpid()) * 2) % 20000;
    ASSERT_TRUE(systest::WriteShippedProfile(card, chassis, "dvbs2_fta01_8port", static_cast<unsigned short>(web),
                                             static_cast<unsigned short>(web + 1)));
    systest::WriteAllLevelsOn(card.root());
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;

    auto allLocked = [&] {
        const auto b = systest::LatestBlock(chassis.peer);
        if (!b) return false;
        for (int p = 0; p < 8; ++p) {
            if (b->astTunerStatus[p].u8Lock != 1) return false;
        }
        return true;
    };
    const systest::Wait w = card.WaitFor(allLocked, kLimit, kEvery);
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log.substr(log.size() > 20000 ? log.size() - 20000 : 0));
    SCOPED_TRACE(systest::ReadText(card.Output()));
    ASSERT_EQ(w, systest::Wait::kFound);
    const SlotTunerStatusBlock b = *systest::LatestBlock(chassis.peer);
    EXPECT_EQ(b.u8SlotID, 5);
    for (int p = 0; p < 8; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(b.astTunerStatus[p].u32SignalQuality, kQuality);
    }
}

// Readings against the RF world: each port's carrier gives its level (the
// chip's strength figure less 108), its quality (the SNR in 0.1 dB, 340 at
// most) and its code rate; a carrier taken out of the world file unlocks its
// port and only that one.
TEST(S2Avl62x1Card, ReadingsFollowTheRfWorldAndARemovedCarrierUnlocks)
{
    struct Carrier {
        const char *standard, *modulation, *codeRate;
        int level;
        const char *snr;
        u32 quality;         // hand-computed from the SNR
        const char *logged;  // the driver's log line for the code rate
    };
    const std::array<Carrier, 4> carriers = {{
        {"dvbs2", "8psk", "3/4", -30, "8.0", 80, " dvbs2_code_rate: 6\n"},
        {"dvbs2", "qpsk", "9/10", -45, "12.5", 125, " dvbs2_code_rate: 10\n"},
        {"dvbs", "qpsk", "3/4", -60, "15.0", 150, " Code Rate: 2\n"},
        {"dvbs2", "8psk", "2/3", -75, "30.0", 340, " dvbs2_code_rate: 5\n"},
    }};
    auto world = [&](int without) {
        std::string s = "[";
        for (int p = 0; p < 4; ++p) {
            if (p == without) continue;
            const Carrier &c = carriers[p];
            s += std::string(s.size() > 1 ? ",\n" : "") + "{\"port\": " + std::to_string(p) +
                 ", \"carriers\": [{\"frequency_khz\": 1304000, \"standard\": \"" + c.standard +
                 "\", \"modulation\": \"" + c.modulation + "\", \"code_rate\": \"" + c.codeRate +
                 "\", \"symbol_rate\": 27500, \"level_dbm\": " + std::to_string(c.level) +
                 ", \"snr_db\": " + c.snr + "}]}";
        }
        return s + "]";
    };
    systest::CardProcess card("s2_avl62x1_readings_test_");
    ASSERT_FALSE(card.root().empty());
    Prepare(card, "JN-DVBS2CI-01");
    StoreRecords(card.root(), 0, 0);
    systest::PeerChassis chassis(card, 11);
    ASSERT_TRUE(chassis.opened());
    WriteProfile(card, chassis, 6, 1, 4, world(-1), 35000);
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;

    auto locked = [&](std::array<int, 4> want) {
        const auto b = systest::LatestBlock(chassis.peer);
        if (!b) return false;
        for (int p = 0; p < 4; ++p)
            if (b->astTunerStatus[p].u8Lock != want[p]) return false;
        return true;
    };
    systest::Wait w = card.WaitFor([&] { return locked({1, 1, 1, 1}); }, kLimit, kEvery);
    std::string log = card.DeviceLog();
    SCOPED_TRACE(log.substr(log.size() > 20000 ? log.size() - 20000 : 0));
    ASSERT_EQ(w, systest::Wait::kFound);
    const SlotTunerStatusBlock b = *systest::LatestBlock(chassis.peer);
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(b.astTunerStatus[p].s32RFLevel, carriers[p].level);
        EXPECT_EQ(b.astTunerStatus[p].u32SignalQuality, carriers[p].quality);
        EXPECT_NE(log.find(carriers[p].logged), std::string::npos) << carriers[p].logged;
    }

    // Port 2's carrier leaves the world: that port unlocks, the others stay.
    const fs::path file = card.root() / "var/sim/rf_inputs.json";
    std::ofstream(file.string() + ".new") << world(2) << "\n";
    fs::rename(file.string() + ".new", file);
    w = card.WaitFor([&] { return locked({1, 1, 0, 1}); }, kLimit, kEvery);
    EXPECT_EQ(w, systest::Wait::kFound);
}

}  // namespace

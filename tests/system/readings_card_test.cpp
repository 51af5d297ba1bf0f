// Whole process, one case per card type: the readings the back board gets
// (lock, level, quality, code rate) come from the RF world's carriers through
// the drivers' own conversions, and a carrier taken out of the RF world file
// unlocks its port alone. Expected values are worked out by hand from the
// carriers and the conversions the card applies (noted per case).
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
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = std::chrono::seconds(90);

struct PortCase {
    std::string carrier;  // the carrier's JSON object
    s32 level;            // dBm the card reports
    u32 quality;          // the card's quality figure
    s32 codeRate = -1;    // the card's code rate byte; -1: the standard has none to check
};

struct CardCase {
    const char *name;
    std::string card;       // the profile's "card" members
    std::string files;      // data files the card needs under /ombrix_app/app
    std::vector<PortCase> ports;
    int removed;            // the port whose carrier leaves the RF world
    bool firmware = false;  // the synthetic firmware images under the root
};

std::string World(const CardCase &c, int without)
{
    std::string s = "[";
    for (size_t p = 0; p < c.ports.size(); ++p) {
        s += std::string(p ? ",\n" : "") + "{\"port\": " + std::to_string(p) + ", \"carriers\": [";
        if (static_cast<int>(p) != without) {
            s += c.ports[p].carrier;
        }
        s += "]}";
    }
    return s + "]";
}

std::string Atsc(double level, double snr)
{
    std::ostringstream o;
    o << "{\"frequency_khz\": 57000, \"standard\": \"atsc\", \"modulation\": \"8vsb\", \"level_dbm\": " << level
      << ", \"snr_db\": " << snr << ", \"ber\": 0}";
    return o.str();
}

std::string J83b(const char *qam, double level, double snr)
{
    std::ostringstream o;
    o << "{\"frequency_khz\": 474000, \"standard\": \"j83b\", \"modulation\": \"" << qam
      << "\", \"level_dbm\": " << level << ", \"snr_db\": " << snr << "}";
    return o.str();
}

std::string Tx(const char *standard, const char *qam, const char *rate, double level, double snr)
{
    std::ostringstream o;
    o << "{\"frequency_khz\": 690000, \"bandwidth_khz\": 8000, \"standard\": \"" << standard
      << "\", \"modulation\": \"" << qam << "\", \"code_rate\": \"" << rate << "\", \"level_dbm\": " << level
      << ", \"snr_db\": " << snr << "}";
    return o.str();
}

// DVB-T SQI with no bit errors: the carrier's C/N (hundredths) over the
// required C/N (64-QAM 2/3: 1870, 3/4: 2020, 16-QAM 3/4: 1460) is delta;
// delta >= 300 gives 100, else (delta - 300) / 10 + 100 (truncated): 18 dB on
// 2/3 is delta -70, 63; 20 dB on 3/4 is delta -20, 68. The DVB-T2 carrier at
// 35 dB lies far above its required C/N: 100.
std::vector<PortCase> TxPorts()
{
    return {{Tx("dvbt", "qam64", "2/3", -50, 18), -50, 63},
            {Tx("dvbt", "qam16", "3/4", -55, 25), -55, 100},
            {Tx("dvbt", "qam64", "3/4", -60, 20), -60, 68},
            {Tx("dvbt2", "qam256", "3/4", -45, 35), -45, 100}};
}

std::vector<CardCase> Cases()
{
    return {
        // The CXD682x front end: the FREIA's level less 5 dB for ATSC, plus the
        // calibration of channel 2 (57 MHz, broadcast plan: -20 dB), plus the
        // attenuation the regulator set (port 2 at -20 dBm reads -28 behind
        // 8 dB: -20 + 27 = 7, rounded up to 8). Its status read fills no
        // quality figure.
        {"8VSB CXD682x",
         "\"board_value\": 4, \"port_count\": 4, \"hw_version_pins\": 2",
         "atsc_calibration.json",
         {{Atsc(-45, 24), -45, 0}, {Atsc(-52, 18), -52, 0}, {Atsc(-20, 30), -20, 0}, {Atsc(-60, 20), -60, 0}},
         1},
        // The STV0373 front end: the C/N map gives the carrier's C/N back
        // (14 to 52 dB), the RF map the level in whole dBm (-45.5 dBm: the
        // tuner's -50 dBm, which the map reports as -45).
        {"8VSB STV0373",
         "\"board_value\": 4, \"port_count\": 4, \"hw_version_pins\": 1",
         "stv0373_defaults.json",
         {{Atsc(-45.5, 25), -45, 25}, {Atsc(-30, 20), -30, 20}, {Atsc(-60, 30), -60, 30}, {Atsc(-20, 16), -20, 16}},
         3},
        // The J.83B card (AVL6882, MxL608): SQI from the SNR over the required
        // C/N of annex B (256-QAM 28.10 dB, 64-QAM 21.80 dB), hundredths:
        // 100 above C/N + 2 dB, 0 below C/N - 1 dB, else (SNR - C/N + 100) / 3:
        // (2910 - 2810 + 100) / 3 = 66, (2250 - 2180 + 100) / 3 = 56, 3500: 100,
        // (2100 - 2180 + 100) / 3 = 6. The level is the tuner's power reading.
        {"J83B AVL6882",
         "\"board_value\": 5, \"port_count\": 4, \"hw_version_pins\": 1",
         "",
         {{J83b("qam256", -40, 29.1), -40, 66},
          {J83b("qam64", -50, 22.5), -50, 56},
          {J83b("qam256", -30, 35), -30, 100},
          {J83b("qam64", -60, 21), -60, 6}},
         2,
         true},
        {"DVB_T_T2 AVL6882", "\"board_value\": 3, \"port_count\": 4, \"hw_version_pins\": 1", "", TxPorts(), 1, true},
        {"DVB_T_T2 AVL6762", "\"board_value\": 3, \"port_count\": 4, \"hw_version_pins\": 1, \"tx_chip_id\": 14", "",
         TxPorts(), 1, true},
    };
}

class ReadingsCard : public ::testing::TestWithParam<size_t> {};

TEST_P(ReadingsCard, ReportsTheRfWorldsCarriersAndUnlocksARemovedOne)
{
    const CardCase c = Cases()[GetParam()];
    SCOPED_TRACE(c.name);
    systest::CardProcess card("readings_card_test_");
    ASSERT_FALSE(card.root().empty());
    systest::WriteAllLevelsOn(card.root());
    fs::create_directories(card.root() / "ombrix_app/app");
    if (c.firmware) {
        testcommon::InstallFirmwareImages(card.root());
    }
    if (!c.files.empty()) {
        fs::copy_file(fs::path(SOURCE_DIR) / "data" / c.files, card.root() / "ombrix_app/app" / c.files);
    }

    systest::PeerChassis chassis(card, 5);
    ASSERT_TRUE(chassis.opened());
    backboard::Peer_st &peer = chassis.peer;
    const std::string net = chassis.net();
    const unsigned web = 23000 + (static_cast<unsigned>(getpid()) * 2 + 13 + 2 * GetParam()) % 20000;
    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": 4, " << c.card << "},\n"
                                  << " \"serial_tty\": \"" << chassis.serial.pty.follower << "\",\n"
                                  << " \"addresses\": {\"fallback_backboard\": \"" << net << "10\", "
                                  << "\"fallback_card_base\": \"" << net << "11\"},\n"
                                  << " \"web_port\": " << web << ", \"snmp_port\": " << web + 1 << ",\n"
                                  << " \"rf_inputs\": " << World(c, -1) << "}\n";
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;

    // Levels settle once a regulated attenuator has moved: wait for all.
    auto asExpected = [&] {
        const auto b = systest::LatestBlock(peer);
        if (!b) return false;
        for (size_t p = 0; p < c.ports.size(); ++p) {
            const TunerStatus &s = b->astTunerStatus[p];
            if (s.u8Lock != 1 || s.s32RFLevel != c.ports[p].level) return false;
        }
        return true;
    };
    const systest::Wait w = card.WaitFor(asExpected, kLimit, std::chrono::milliseconds(250));
    const auto block = systest::LatestBlock(peer);
    ASSERT_TRUE(block.has_value());
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log.substr(log.size() > 8000 ? log.size() - 8000 : 0));
    for (size_t p = 0; p < c.ports.size(); ++p) {
        SCOPED_TRACE(p);
        const TunerStatus &s = block->astTunerStatus[p];
        EXPECT_EQ(s.u8Lock, 1);
        EXPECT_EQ(s.s32RFLevel, c.ports[p].level);
        EXPECT_EQ(s.u32SignalQuality & 0xFFFF, c.ports[p].quality);
        if (c.ports[p].codeRate >= 0) {
            EXPECT_EQ(s.u8FECCodeRate, c.ports[p].codeRate);
        }
    }
    ASSERT_EQ(w, systest::Wait::kFound);

    // The running card re-reads the RF world without one port's carrier.
    const fs::path world = card.root() / "var/sim/rf_inputs.json";
    std::ofstream(world.string() + ".new") << World(c, c.removed);
    fs::rename(world.string() + ".new", world);
    EXPECT_EQ(card.WaitFor(
                  [&] {
                      const auto b = systest::LatestBlock(peer);
                      return b && b->astTunerStatus[c.removed].u8Lock == 0;
                  },
                  kLimit, std::chrono::milliseconds(250)),
              systest::Wait::kFound);
    const auto after = systest::LatestBlock(peer);
    ASSERT_TRUE(after.has_value());
    for (size_t p = 0; p < c.ports.size(); ++p) {
        EXPECT_EQ(after->astTunerStatus[p].u8Lock, static_cast<int>(p) == c.removed ? 0 : 1) << p;
    }
}

INSTANTIATE_TEST_SUITE_P(CardTypes, ReadingsCard, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &i) {
                             std::string n = Cases()[i.param].name;
                             for (char &ch : n) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return n;
                         });

}  // namespace

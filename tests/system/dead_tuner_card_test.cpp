// Whole process, one case per front end whose tuner gives the RF level: the
// tuners of ports 0 and 1 (behind the demodulators of bus 1) stop answering
// while their ports stay locked. Those ports then show no level on the web
// ("rflevel" null), in SNMP (no level column, "rflevel:none" in the summary)
// and in the back board's status block (the no-level mark), never a
// made-up figure such as 0 dBm; ports 2 and 3 keep their levels, and the
// levels come back once the tuners answer again.
// Then every chip path of the shipped profiles: port 0's demodulator and,
// separately, a tuner that stops answering. A silent demodulator leaves its
// port unlocked on every face with no level and no C/N; whatever a chip's
// silence leaves, the three faces show the same lock and a level on all or
// none. The figures come back when the chip answers again.
#include "board/param.h"
#include "core/platform.h"
#include "drivers/frontend/fe_status.h"
#include "snmp/snmp_mib.h"
#include "tools/backboard/peer.h"

#include "board/cardtype.h"
#include "common/files.h"
#include "common/http_client.h"
#include "common/snmp_client.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "system/shipped_profile.h"

#include <cJSON.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = std::chrono::seconds(120);
constexpr int kSlot = 4;
constexpr int kPorts = 4;

struct DeadCase {
    const char *name;
    std::string card;                                        // the profile's "card" members
    std::vector<std::pair<std::string, std::string>> files;  // under SOURCE_DIR -> under the root
    std::string carrier;                                     // every port's carrier
    int tunerAddress;                                        // the tuner behind each demodulator
    bool firmware = false;
    u32 txMode = 99;  // the multi-mode card's work mode file; 99: none
};

std::string Carrier(const char *standard, int khz, const char *qam, double level)
{
    std::ostringstream o;
    o << "{\"frequency_khz\": " << khz << ", \"bandwidth_khz\": 8000, \"standard\": \"" << standard
      << "\", \"modulation\": \"" << qam << "\", \"code_rate\": \"2/3\", \"level_dbm\": " << level
      << ", \"snr_db\": 30}";
    return o.str();
}

std::vector<DeadCase> Cases()
{
    return {
        {"8VSB STV0373 MxL608", "\"board_value\": 4, \"port_count\": 4, \"hw_version_pins\": 1",
         {{"data/stv0373_defaults.json", "ombrix_app/app/stv0373_defaults.json"}},
         "{\"frequency_khz\": 57000, \"standard\": \"atsc\", \"modulation\": \"8vsb\", \"level_dbm\": -45, "
         "\"snr_db\": 25}",
         0x60},
        {"8VSB CXD682x FREIA", "\"board_value\": 4, \"port_count\": 4, \"hw_version_pins\": 2",
         {{"data/atsc_calibration.json", "ombrix_app/app/atsc_calibration.json"}},
         "{\"frequency_khz\": 57000, \"standard\": \"atsc\", \"modulation\": \"8vsb\", \"level_dbm\": -45, "
         "\"snr_db\": 25}",
         0x60},
        {"DVB_C AVL6381 MxL608", "\"board_value\": 0, \"port_count\": 4, \"hw_version_pins\": 1", {},
         Carrier("dvbc", 208000, "qam64", -50), 0x60, true},
        {"DVB_C AVL6381 R850",
         "\"board_value\": 0, \"port_count\": 4, \"hw_version_pins\": 1, \"tuners\": [\"R850\", \"R850\", \"R850\", "
         "\"R850\"]",
         {}, Carrier("dvbc", 208000, "qam64", -50), 0x7C, true},
        {"J83B AVL6882 MxL608", "\"board_value\": 5, \"port_count\": 4, \"hw_version_pins\": 1", {},
         "{\"frequency_khz\": 474000, \"standard\": \"j83b\", \"modulation\": \"qam256\", \"level_dbm\": -40, "
         "\"snr_db\": 35}",
         0x60, true},
        {"DVB_T AVL6882 MxL608", "\"board_value\": 3, \"port_count\": 4, \"hw_version_pins\": 1", {},
         Carrier("dvbt", 690000, "qam64", -50), 0x60, true},
        {"DVB_T AVL67X2 R850", "\"board_value\": 3, \"port_count\": 4, \"tx_chip_id\": 1023", {},
         Carrier("dvbt", 690000, "qam64", -50), 0x7C, true, 0},
    };
}

std::string World(const DeadCase &c)
{
    std::string s = "[";
    for (int p = 0; p < kPorts; ++p) {
        s += std::string(p ? ",\n" : "") + "{\"port\": " + std::to_string(p) + ", \"carriers\": [" + c.carrier + "]}";
    }
    return s + "]";
}

struct WebLevel {
    int lock = -1;
    bool present = false;  // "rflevel" is there
    bool none = false;     // and null
    double level = 0;
    bool cnNone = false;   // "cn" null
    bool snrNone = false;  // "snr" null
    int port = -1;         // where the web lists it
    int channel = -1;
};

std::vector<WebLevel> WebLevels(unsigned short web, const std::string &self)
{
    using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;
    const auto r = testcommon::HttpRaw(web, testcommon::PostText("/GetInputTSStatus.w", R"({"token":"t"})"),
                                       "127.0.0.1", self.c_str());
    const Json reply(cJSON_Parse(r.body.c_str()), cJSON_Delete);
    std::vector<WebLevel> out;
    const cJSON *port = nullptr;
    cJSON_ArrayForEach(port, cJSON_GetObjectItem(cJSON_GetObjectItem(reply.get(), "data"), "portlist"))
    {
        const cJSON *channel = nullptr;
        int index = 0;
        cJSON_ArrayForEach(channel, cJSON_GetObjectItem(port, "channellist"))
        {
            WebLevel w;
            const cJSON *number = cJSON_GetObjectItem(port, "port");
            w.port = cJSON_IsNumber(number) ? number->valueint : -1;
            w.channel = index++;
            const cJSON *lock = cJSON_GetObjectItem(channel, "lockstatus");
            w.lock = cJSON_IsNumber(lock) ? lock->valueint : -1;
            const cJSON *level = cJSON_GetObjectItem(channel, "rflevel");
            w.present = level != nullptr;
            w.none = cJSON_IsNull(level);
            w.level = cJSON_IsNumber(level) ? level->valuedouble : 0;
            w.cnNone = cJSON_IsNull(cJSON_GetObjectItem(channel, "cn"));
            w.snrNone = cJSON_IsNull(cJSON_GetObjectItem(channel, "snr"));
            out.push_back(w);
        }
    }
    return out;
}

std::vector<oid> Base(oid column, oid row)
{
    return {1, 3, 6, 1, 4, 1, SNMP_ENTERPRISE_DEFAULT, 8, 1, 1, 1, column, row};
}

const testsnmp::Vb *Cell(const std::vector<testsnmp::Vb> &walk, oid column, oid row)
{
    const std::vector<oid> name = Base(column, row);
    for (const auto &v : walk)
        if (v.name == name) return &v;
    return nullptr;
}

// behind >= 0: the chip at that address behind the repeater of each address.
void WriteControl(const fs::path &root, const char *fault, const std::vector<int> &addresses, int bus = 1,
                  int behind = -1)
{
    const fs::path control = root / "var/sim/control.json";
    {
        std::ofstream out(control.string() + ".new");
        out << "{\"i2c_faults\": [";
        for (size_t i = 0; i < addresses.size(); ++i)
            out << (i ? ", " : "") << "{\"bus\": " << bus << ", \"address\": " << addresses[i]
                << (behind >= 0 ? ", \"behind_repeater\": " + std::to_string(behind) : std::string()) << ", \"fault\": \""
                << fault << "\"}";
        out << "]}\n";
    }
    fs::rename(control.string() + ".new", control);
}

// The card takes the control file up at its next look, some time after it
// was written: a tuning sent before then would still find the chip answering.
systest::Wait FaultsInForce(systest::CardProcess &card, const char *fault, const std::vector<int> &addresses,
                            int bus, int behind)
{
    std::vector<std::string> lines;
    for (int a : addresses) {
        char line[128];
        if (behind >= 0) {
            std::snprintf(line, sizeof line, "sim control: I2C bus %d address 0x%02x, behind its repeater 0x%02x %s",
                          bus, a, behind, fault);
        } else {
            std::snprintf(line, sizeof line, "sim control: I2C bus %d address 0x%02x %s", bus, a, fault);
        }
        lines.emplace_back(line);
    }
    return card.WaitFor(
        [&] {
            const std::string log = card.DeviceLogWithRotated();
            for (const std::string &l : lines)
                if (log.find(l) == std::string::npos) return false;
            return true;
        },
        kLimit, std::chrono::milliseconds(100));
}

class DeadTunerCard : public ::testing::TestWithParam<size_t> {};

TEST_P(DeadTunerCard, ALockedPortWhoseTunerStopsAnsweringShowsNoLevel)
{
    const DeadCase c = Cases()[GetParam()];
    SCOPED_TRACE(c.name);
    systest::CardProcess card("dead_tuner_card_test_");
    ASSERT_FALSE(card.root().empty());
    systest::WriteAllLevelsOn(card.root());
    fs::create_directories(card.root() / "ombrix_app/app/snmp");
    for (const char *f : {"snmpd.conf", "snmp.conf"})
        fs::copy_file(fs::path(SOURCE_DIR) / "data/snmp" / f, card.root() / "ombrix_app/app/snmp" / f,
                      fs::copy_options::overwrite_existing);
    if (c.firmware) testcommon::InstallFirmwareImages(card.root());
    for (const auto &[from, to] : c.files) fs::copy_file(fs::path(SOURCE_DIR) / from, card.root() / to);
    if (c.txMode != 99) {
        fs::create_directories(card.root() / "ombrix_data");
        std::ofstream select(card.root() / "ombrix_data/tuner_type_tx.config", std::ios::binary);
        select.write(reinterpret_cast<const char *>(&c.txMode), sizeof c.txMode);
    }

    systest::PeerChassis chassis(card, 5);
    ASSERT_TRUE(chassis.opened());
    backboard::Peer_st &peer = chassis.peer;
    const std::string net = chassis.net();
    const std::string self = "127.0.0." + std::to_string(11 + kSlot);
    const unsigned short web = testcommon::FreeLoopbackPort();
    const unsigned short snmp = testcommon::FreeLoopbackPort();
    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": " << kSlot << ", " << c.card << "},\n"
                                  << " \"serial_tty\": \"" << chassis.serial.pty.follower << "\",\n"
                                  << " \"addresses\": {\"fallback_backboard\": \"" << net << "10\", "
                                  << "\"fallback_card_base\": \"" << net << "11\"},\n"
                                  << " \"web_port\": " << web << ", \"snmp_port\": " << snmp << ",\n"
                                  << " \"rf_inputs\": " << World(c) << "}\n";
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;
    testsnmp::InitClient(fs::temp_directory_path() / ("dead_tuner_client_" + std::to_string(getpid())));
    const std::string agent = "udp:" + self + ":" + std::to_string(snmp);

    // Every port locked with a level read from its tuner.
    auto allLevels = [&] {
        const auto b = systest::LatestBlock(peer);
        if (!b) return false;
        for (int p = 0; p < kPorts; ++p) {
            const TunerStatus &s = b->astTunerStatus[p];
            if (s.u8Lock != 1 || s.s32RFLevel == 0 || s.s32RFLevel == TUNER_RF_LEVEL_NONE) return false;
        }
        return true;
    };
    ASSERT_EQ(card.WaitFor(allLevels, kLimit, std::chrono::milliseconds(250)), systest::Wait::kFound)
        << card.DeviceLog().substr(card.DeviceLog().size() > 6000 ? card.DeviceLog().size() - 6000 : 0);
    const auto before = systest::LatestBlock(peer);
    ASSERT_TRUE(before.has_value());

    WriteControl(card.root(), "nack", {c.tunerAddress});
    std::vector<WebLevel> shown;
    std::vector<testsnmp::Vb> walk;
    auto dead = [&] {
        const auto b = systest::LatestBlock(peer);
        if (!b) return false;
        for (int p = 0; p < 2; ++p) {
            if (b->astTunerStatus[p].u8Lock != 1 || b->astTunerStatus[p].s32RFLevel != TUNER_RF_LEVEL_NONE) {
                return false;
            }
        }
        shown = WebLevels(web, self);
        if (shown.size() < kPorts || !shown[0].none || !shown[1].none) return false;
        testsnmp::Reply last;
        walk = testsnmp::Walk(agent, {1, 3, 6, 1, 4, 1, SNMP_ENTERPRISE_DEFAULT, 8, 1}, "public", &last);
        const testsnmp::Vb *summary = Cell(walk, 2, 1);
        return summary != nullptr && summary->text.find("rflevel:none") != std::string::npos;
    };
    const systest::Wait w = card.WaitFor(dead, kLimit, std::chrono::milliseconds(300));
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log.substr(log.size() > 6000 ? log.size() - 6000 : 0));
    ASSERT_EQ(w, systest::Wait::kFound);
    const auto block = systest::LatestBlock(peer);
    ASSERT_TRUE(block.has_value());
    for (int p = 0; p < kPorts; ++p) {
        SCOPED_TRACE(p);
        const TunerStatus &s = block->astTunerStatus[p];
        const oid row = static_cast<oid>(p + 1);
        EXPECT_EQ(s.u8Lock, 1) << "the demodulator still holds its lock";
        ASSERT_GT(shown.size(), static_cast<size_t>(p));
        EXPECT_EQ(shown[p].lock, 1);
        EXPECT_TRUE(shown[p].present) << "the key stays";
        const testsnmp::Vb *summary = Cell(walk, 2, row);
        ASSERT_NE(summary, nullptr);
        EXPECT_NE(summary->text.find("lockstate:lock"), std::string::npos) << summary->text;
        if (p < 2) {
            EXPECT_EQ(s.s32RFLevel, TUNER_RF_LEVEL_NONE);
            EXPECT_TRUE(shown[p].none) << shown[p].level;
            EXPECT_EQ(Cell(walk, 6, row), nullptr) << "no level column";
            EXPECT_NE(summary->text.find("rflevel:none"), std::string::npos) << summary->text;
        } else {
            EXPECT_EQ(s.s32RFLevel, before->astTunerStatus[p].s32RFLevel);
            EXPECT_FALSE(shown[p].none);
            ASSERT_NE(Cell(walk, 6, row), nullptr);
            EXPECT_EQ(summary->text.find("rflevel:none"), std::string::npos) << summary->text;
        }
    }

    // The tuners answer again: their levels come back.
    WriteControl(card.root(), "none", {c.tunerAddress});
    EXPECT_EQ(card.WaitFor(
                  [&] {
                      const auto b = systest::LatestBlock(peer);
                      if (!b) return false;
                      for (int p = 0; p < 2; ++p) {
                          if (b->astTunerStatus[p].s32RFLevel != before->astTunerStatus[p].s32RFLevel) return false;
                      }
                      shown = WebLevels(web, self);
                      return shown.size() >= 2 && !shown[0].none && !shown[1].none;
                  },
                  kLimit, std::chrono::milliseconds(300)),
              systest::Wait::kFound);
}

INSTANTIATE_TEST_SUITE_P(FrontEnds, DeadTunerCard, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &i) {
                             std::string n = Cases()[i.param].name;
                             for (char &ch : n) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return n;
                         });

// A chip made silent on a shipped card, at the bus and addresses where the
// simulated card places it (sim/README.md).
struct SilentChipCase {
    const char *name;
    const char *shipped;
    std::vector<int> addresses;  // on bus
    int silenced;                // ports 0 .. silenced - 1 lose the chip
    bool demodulator;            // else a tuner: the lock is the demodulator's to keep
    bool givesLevel;             // no level is to be shown while the chip is silent
    bool trustLoopback = false;  // the profile asks a login of the web's other clients
    int bus = 1;                 // the bus carrying ports 0 and 1
    int behindRepeater = -1;     // >= 0: the chip at this address behind each address's repeater
    // A tuner that only tunes is met at a tuning: the silenced ports are
    // moved to this "satellitefrequency" (the default plus 1 MHz in the
    // web's unit) with an oscillator 1 MHz higher, the same carrier, then back.
    u32 retune = 0;
    u32 retuneStep = 1000;  // 1 MHz in the web's unit of "satellitefrequency"
};

constexpr u32 kS2Retune = 3841000;  // kHz
constexpr u32 kAbsRetune = 3841;    // MHz on the ABS-S card

std::vector<SilentChipCase> SilentChipCases()
{
    return {
        // The satellite and ABS-S demodulators give the level (their AGC and
        // field strength); their tuners only tune, and a level read behind a
        // tuner that took no tuning is no level of the asked carrier.
        {"DVB_S2 CI AVL6211 demodulator", "default", {0x0D}, 1, true, true},
        {"DVB_S2 CI AVL6211 RDA5815M tuner", "default", {0x0D}, 1, false, true, false, 1, 0x0C, kS2Retune},
        {"DVB_S2 CI-01 AVL62X1 demodulator", "dvbs2_ci01", {0x15}, 1, true, true},
        {"DVB_S2 CI-01 RDA5815M tuner", "dvbs2_ci01", {0x0C}, 2, false, true, false, 1, -1, kS2Retune},
        {"DVB_S2 FTA-01 AVL62X1 demodulator", "dvbs2_fta01_8port", {0x14}, 1, true, true, false, 0},
        {"DVB_S2 FTA-01 RDA5815M tuner", "dvbs2_fta01_8port", {0x0C}, 2, false, true, false, 0, -1, kS2Retune},
        {"DVB_S2 FTA AVL6211 demodulator", "dvbs2_fta_avl6211_8port", {0x0C}, 1, true, true, false, 0},
        {"DVB_S2 FTA AVL6211 RDA5815M tuner", "dvbs2_fta_avl6211_8port", {0x0C}, 1, false, true, false, 0, 0x0C,
         kS2Retune},
        {"ABS_S HDIC2501 demodulator", "abs_tsip", {0x76}, 1, true, true, true},
        {"ABS_S RDA5815M tuner", "abs_tsip", {0x0C}, 1, false, true, true, 1, -1, kAbsRetune, 1},
        // Elsewhere the tuner gives the level (its silent cases are above);
        // a silent demodulator leaves nothing to read behind it either.
        {"DVB_C AVL6381 demodulator", "dvbc_mxl608", {0x15}, 1, true, true},
        {"J83B AVL6882 demodulator", "j83b", {0x15}, 1, true, true},
        {"DVB_T AVL67X2 demodulator", "multimode_dvbt", {0x15}, 1, true, true},
        {"8VSB STV0373 demodulator", "atsc_stv0373", {0x0C}, 1, true, true},
        {"8VSB CXD682x demodulator", "atsc_cxd682x", {0x64, 0x66, 0x44, 0x10}, 1, true, true},
        // The other shipped card types and work modes of the same chips:
        // each standard reads its level and quality by a path of its own.
        // A tuner on bus 1 serves ports 0 and 1.
        {"DTMB AVL6381 demodulator", "dtmb", {0x15}, 1, true, true},
        {"DTMB MxL608 tuner", "dtmb", {0x60}, 2, false, true},
        {"ISDB_T AVL6882 demodulator", "isdbt", {0x15}, 1, true, true},
        {"ISDB_T MxL608 tuner", "isdbt", {0x60}, 2, false, true},
        {"DVB_T2 AVL6882 demodulator", "dvbt_t2_avl6882", {0x15}, 1, true, true},
        {"DVB_T2 AVL6762 demodulator", "dvbt_t2_avl6762", {0x15}, 1, true, true},
        {"DVB_T2 AVL6762 MxL608 tuner", "dvbt_t2_avl6762", {0x60}, 2, false, true},
        {"multi-mode DVB_T2 AVL67X2 demodulator", "multimode_dvbt2", {0x15}, 1, true, true},
        {"multi-mode ISDB_T AVL67X2 demodulator", "multimode_isdbt", {0x15}, 1, true, true},
        {"multi-mode ISDB_T R850 tuner", "multimode_isdbt", {0x7C}, 2, false, true},
        {"multi-mode J83B AVL67X2 demodulator", "multimode_j83b", {0x15}, 1, true, true},
        {"multi-mode DVB_C AVL67X2 demodulator", "multimode_dvbc", {0x15}, 1, true, true},
        {"multi-mode DVB_C R850 tuner", "multimode_dvbc", {0x7C}, 2, false, true},
    };
}

class SilentChipCard : public ::testing::TestWithParam<size_t> {};

TEST_P(SilentChipCard, PortsWhoseChipStopsAnsweringShowNoLevelAndOneLockOnEveryFace)
{
    const SilentChipCase c = SilentChipCases()[GetParam()];
    SCOPED_TRACE(c.name);
    systest::CardProcess card("silent_chip_card_test_");
    ASSERT_FALSE(card.root().empty());
    systest::PeerChassis chassis(card, 5);
    ASSERT_TRUE(chassis.opened());
    backboard::Peer_st &peer = chassis.peer;
    const systest::JsonPtr shipped = systest::ReadShippedProfile(c.shipped);
    ASSERT_TRUE(shipped);
    const int slot = cJSON_GetObjectItem(cJSON_GetObjectItem(shipped.get(), "card"), "slot")->valueint;
    const int ports = cJSON_GetArraySize(cJSON_GetObjectItem(shipped.get(), "rf_inputs"));
    ASSERT_GE(ports, 2);
    const std::string self = "127.0.0." + std::to_string(11 + slot);
    const unsigned short web = testcommon::FreeLoopbackPort();
    const unsigned short snmp = testcommon::FreeLoopbackPort();
    ASSERT_TRUE(systest::WriteShippedProfile(card, chassis, c.shipped, web, snmp, [&](cJSON *p) {
        if (c.trustLoopback) systest::SetMember(p, "web_trust_loopback", "true");
    }));
    systest::WriteAllLevelsOn(card.root());
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;
    testsnmp::InitClient(fs::temp_directory_path() / ("silent_chip_client_" + std::to_string(getpid())));
    const std::string agent = "udp:" + self + ":" + std::to_string(snmp);

    // What each face says of port p: locked, and whether it has a level.
    struct Faces {
        std::optional<SlotTunerStatusBlock> block;
        std::vector<WebLevel> web;
        std::vector<testsnmp::Vb> walk;
    };
    Faces f;
    auto read = [&] {
        f.block = systest::LatestBlock(peer);
        f.web = WebLevels(web, self);
        testsnmp::Reply last;
        f.walk = testsnmp::Walk(agent, {1, 3, 6, 1, 4, 1, SNMP_ENTERPRISE_DEFAULT, 8, 1}, "public", &last);
        return f.block.has_value() && f.web.size() >= static_cast<size_t>(ports) && Cell(f.walk, 2, 1) != nullptr;
    };
    auto snmpLock = [&](int p) {
        const testsnmp::Vb *summary = Cell(f.walk, 2, static_cast<oid>(p + 1));
        return summary != nullptr && summary->text.find("lockstate:lock") != std::string::npos;
    };
    auto portIs = [&](int p, bool locked) {
        const TunerStatus &s = f.block->astTunerStatus[p];
        const oid row = static_cast<oid>(p + 1);
        if (Cell(f.walk, 2, row) == nullptr) return false;
        if (locked) {
            return s.u8Lock == 1 && s.s32RFLevel != TUNER_RF_LEVEL_NONE && f.web[p].lock == 1 && !f.web[p].none &&
                   !f.web[p].cnNone && snmpLock(p) && Cell(f.walk, 6, row) != nullptr;
        }
        return s.u8Lock == 0 && f.web[p].lock == 0 && f.web[p].cnNone && !snmpLock(p);
    };
    // One lock on all three faces, and a level on all or on none.
    auto agree = [&](int p) {
        const TunerStatus &s = f.block->astTunerStatus[p];
        const oid row = static_cast<oid>(p + 1);
        const testsnmp::Vb *summary = Cell(f.walk, 2, row);
        if (summary == nullptr || f.web[p].lock != s.u8Lock || snmpLock(p) != (s.u8Lock == 1)) return false;
        const bool none = s.s32RFLevel == TUNER_RF_LEVEL_NONE;
        return f.web[p].none == none && (Cell(f.walk, 6, row) == nullptr) == none &&
               (summary->text.find("rflevel:none") != std::string::npos) == none;
    };
    auto noLevel = [&](int p) { return f.block->astTunerStatus[p].s32RFLevel == TUNER_RF_LEVEL_NONE; };
    auto silent = [&](int p) {
        return agree(p) && (!c.givesLevel || noLevel(p)) && (!c.demodulator || portIs(p, false));
    };
    auto allLocked = [&] {
        if (!read()) return false;
        for (int p = 0; p < ports; ++p)
            if (!portIs(p, true)) return false;
        return true;
    };
    ASSERT_EQ(card.WaitFor(allLocked, kLimit, std::chrono::milliseconds(300)), systest::Wait::kFound)
        << card.DeviceLog().substr(card.DeviceLog().size() > 6000 ? card.DeviceLog().size() - 6000 : 0);

    // The silenced ports tuned again to the same carrier (retune) or back.
    auto tune = [&](bool away) {
        std::string body = R"({"token":"t","portlist":[)";
        for (int p = 0; p < c.silenced; ++p) {
            if (f.web.size() <= static_cast<size_t>(p)) {
                ADD_FAILURE() << "no web row for port " << p;
                return false;
            }
            body += std::string(p ? "," : "") + R"({"port":)" + std::to_string(f.web[p].port) +
                    R"(,"channellist":[{"channel":)" + std::to_string(f.web[p].channel) + R"(,"satellitefrequency":)" +
                    std::to_string(away ? c.retune : c.retune - c.retuneStep) +
                    R"(,"lnbfrequency":)" + (away ? "5151" : "5150") + "}]}";
        }
        const auto r = testcommon::HttpRaw(web, testcommon::PostText("/SetSubboardParam.w", body + "]}"),
                                           "127.0.0.1", self.c_str());
        const std::unique_ptr<cJSON, void (*)(cJSON *)> reply(cJSON_Parse(r.body.c_str()), cJSON_Delete);
        const cJSON *code = cJSON_GetObjectItem(reply.get(), "code");
        EXPECT_TRUE(cJSON_IsNumber(code) && code->valueint == 0) << r.body;
        return cJSON_IsNumber(code) && code->valueint == 0;
    };
    // The fault in force (the card logged it) before a tuning meant to meet
    // it, and lifted before the tuning back.
    auto fault = [&](const char *kind) {
        WriteControl(card.root(), kind, c.addresses, c.bus, c.behindRepeater);
        if (FaultsInForce(card, kind, c.addresses, c.bus, c.behindRepeater) != systest::Wait::kFound) return false;
        return c.retune == 0 || tune(std::string_view(kind) == "nack");
    };
    ASSERT_TRUE(fault("nack"));
    const systest::Wait w = card.WaitFor(
        [&] {
            if (!read()) return false;
            for (int p = 0; p < ports; ++p)
                if (p < c.silenced ? !silent(p) : !portIs(p, true)) return false;
            return true;
        },
        kLimit, std::chrono::milliseconds(300));
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log.substr(log.size() > 6000 ? log.size() - 6000 : 0));
    ASSERT_TRUE(read());
    for (int p = 0; p < c.silenced; ++p) {
        SCOPED_TRACE(p);
        const testsnmp::Vb *summary = Cell(f.walk, 2, static_cast<oid>(p + 1));
        ASSERT_NE(summary, nullptr);
        SCOPED_TRACE(summary->text);
        EXPECT_TRUE(agree(p)) << "the faces disagree";
        if (c.givesLevel) {
            EXPECT_EQ(f.block->astTunerStatus[p].s32RFLevel, TUNER_RF_LEVEL_NONE) << "block level";
            EXPECT_TRUE(f.web[p].none) << "web rflevel " << f.web[p].level;
            EXPECT_EQ(Cell(f.walk, 6, static_cast<oid>(p + 1)), nullptr) << "SNMP level column";
            EXPECT_NE(summary->text.find("rflevel:none"), std::string::npos);
        }
        EXPECT_EQ(f.web[p].lock, f.block->astTunerStatus[p].u8Lock) << "web and block lock";
        EXPECT_EQ(snmpLock(p), f.block->astTunerStatus[p].u8Lock == 1) << "SNMP and block lock";
        if (c.demodulator) {
            EXPECT_EQ(f.block->astTunerStatus[p].u8Lock, 0) << "a silent demodulator has no lock";
            EXPECT_TRUE(f.web[p].cnNone && f.web[p].snrNone) << "no quality, no C/N";
            EXPECT_EQ(f.block->astTunerStatus[p].u32SignalQuality, 0u) << "no quality read";
            EXPECT_EQ(Cell(f.walk, 16, static_cast<oid>(p + 1)), nullptr) << "no C/N column";
        }
    }
    ASSERT_EQ(w, systest::Wait::kFound);

    ASSERT_TRUE(fault("none"));
    EXPECT_EQ(card.WaitFor(allLocked, kLimit, std::chrono::milliseconds(300)), systest::Wait::kFound);
}

INSTANTIATE_TEST_SUITE_P(ChipPaths, SilentChipCard, ::testing::Range<size_t>(0, SilentChipCases().size()),
                         [](const ::testing::TestParamInfo<size_t> &i) {
                             std::string n = SilentChipCases()[i.param].name;
                             for (char &ch : n) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return n;
                         });

}  // namespace

// Whole process, one case per card type: the readings the back board gets
// (lock, level, quality) and the web's "rflevel" and code rate come from the RF
// world's carriers through the drivers' own conversions, and a carrier taken
// out of the RF world file unlocks its port alone. On a card with the RF
// attenuator the status block carries the level behind it and the web the
// level in front of it. Each card starts from its shipped profile and locks
// every port on its carriers; then, after a spell without any, the case's own
// carriers, chosen for the conversions they show, take their place in the RF
// world. Expected values
// are worked out by hand from the carriers and the conversions the card
// applies (noted per case).
// Then every shipped profile as it stands: the web, SNMP and the status block
// agree on each port's lock and show the level and C/N of its carrier, and a
// port's quality rises with the C/N of carriers of the same modulation.
#include "board/param.h"
#include "snmp/snmp_mib.h"
#include "core/platform.h"
#include "tools/backboard/peer.h"
#include "tools/backboard/serial_peer.h"

#include "board/cardtype.h"
#include "common/http_client.h"
#include "common/snmp_client.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "system/shipped_profile.h"

#include <cJSON.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = std::chrono::seconds(90);

struct PortCase {
    std::string carrier;  // the carrier's JSON object
    s32 level;            // dBm the status block carries
    s32 web;              // the web's "rflevel"
    u32 quality;          // the card's quality figure
    s32 codeRate = -1;    // the code rate byte the web shows; -1: the standard has none to check
};

struct CardCase {
    const char *name;
    const char *shipped;   // the profile in sim/profiles the card starts from
    std::vector<std::pair<std::string, std::string>> overlay;  // profile members put on top: key -> JSON
    std::vector<PortCase> ports;
    int removed;              // the port whose carrier leaves the RF world
    bool attenuator = false;  // the board has the RF attenuator (identity EEPROM)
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
    return {{Tx("dvbt", "qam64", "2/3", -50, 18), -50, -50, 63},
            {Tx("dvbt", "qam16", "3/4", -55, 25), -55, -55, 100},
            {Tx("dvbt", "qam64", "3/4", -60, 20), -60, -60, 68},
            {Tx("dvbt2", "qam256", "3/4", -45, 35), -45, -45, 100}};
}

std::string Isdbt(const char *qam, const char *rate, double level, double snr)
{
    std::ostringstream o;
    o << "{\"frequency_khz\": 474000, \"standard\": \"isdbt\", \"modulation\": \"" << qam << "\", \"code_rate\": \""
      << rate << "\", \"level_dbm\": " << level << ", \"snr_db\": " << snr << "}";
    return o.str();
}

// A satellite carrier where the default tuning finds it: 3840 MHz behind the
// 5150 MHz oscillator is 1310 MHz at the input, 27500 kS/s.
std::string Sat(const char *standard, const char *modulation, const char *rate, double level, double snr)
{
    std::ostringstream o;
    o << "{\"frequency_khz\": 1310000, \"symbol_rate\": 27500, \"standard\": \"" << standard
      << "\", \"modulation\": \"" << modulation << "\", \"code_rate\": \"" << rate << "\", \"level_dbm\": " << level
      << ", \"snr_db\": " << snr << "}";
    return o.str();
}

// The identity of the default profile: the board revision with the RF attenuator.
const char *const kEeprom = "\"01020B53494D2D44564253324349030A53494D303030303030330403312E3005022A000600FF\"";

// The attenuator of the satellite cards stays at its start value, 31 dB (no
// level source regulates it): the chip sees the carrier 31 - 15 = 16 dB
// lower, and the web adds 31 - 15 back.
std::vector<CardCase> Cases()
{
    return {
        // The CXD682x front end: the FREIA's level less 5 dB for ATSC, plus the
        // calibration of channel 2 (57 MHz, broadcast plan: -20 dB). Port 2 at
        // -20 dBm is above -27: the regulator sets its attenuator to
        // 8 dB (-20 + 27 = 7, rounded up to 8); the block then carries
        // -20 - 8 = -28 (between -35 and -27: it stays) and the web adds the 8 dB
        // back. It has no quality register: its figure is the SNR read, the
        // carrier's C/N in whole dB.
        {"8VSB CXD682x",
         "atsc_cxd682x",
         {},
         {{Atsc(-45, 24), -45, -45, 24}, {Atsc(-52, 18), -52, -52, 18}, {Atsc(-20, 30), -28, -20, 30},
          {Atsc(-60, 20), -60, -60, 20}},
         1},
        // The STV0373 front end: the C/N map gives the carrier's C/N back
        // (14 to 52 dB), the RF map the level in whole dBm (-45.5 dBm: the
        // tuner's -50 dBm, which the map reports as -45).
        {"8VSB STV0373",
         "atsc_stv0373",
         {},
         {{Atsc(-45.5, 25), -45, -45, 25}, {Atsc(-30, 20), -30, -30, 20}, {Atsc(-60, 30), -60, -60, 30},
          {Atsc(-20, 16), -20, -20, 16}},
         3},
        // The J.83B card (AVL6882, MxL608): SQI from the SNR over the required
        // C/N of annex B (256-QAM 28.10 dB, 64-QAM 21.80 dB), hundredths:
        // 100 above C/N + 2 dB, 0 below C/N - 1 dB, else (SNR - C/N + 100) / 3:
        // (2910 - 2810 + 100) / 3 = 66, (2250 - 2180 + 100) / 3 = 56, 3500: 100,
        // (2100 - 2180 + 100) / 3 = 6. The level is the tuner's power reading.
        {"J83B AVL6882",
         "j83b",
         {},
         {{J83b("qam256", -40, 29.1), -40, -40, 66},
          {J83b("qam64", -50, 22.5), -50, -50, 56},
          {J83b("qam256", -30, 35), -30, -30, 100},
          {J83b("qam64", -60, 21), -60, -60, 6}},
         2},
        // The ISDB-T variant of the same board (its select file names ISDB-T):
        // the quality is layer A's C/N figure, whole dB, from the SNR reading
        // through the chip's points: 64-QAM 25 dB lies between (2265, 24) and
        // (2434, 26), 24 + (2350 - 2265) x 2 / 169 = 25; 30 dB is the point
        // (2760, 30); 16-QAM 12 dB between (1021, 11) and (1204, 13),
        // 11 + (1113 - 1021) x 2 / 183 = 12; QPSK 8 dB between (677, 7) and
        // (845, 9), 7 + (761 - 677) x 2 / 168 = 8. The level is the tuner's
        // power reading, in whole dBm.
        {"ISDBT AVL6882",
         "isdbt",
         {},
         {{Isdbt("qam64", "3/4", -45, 25), -45, -45, 25},
          {Isdbt("qam16", "1/2", -50, 12), -50, -50, 12},
          {Isdbt("qam64", "2/3", -30, 30), -30, -30, 30},
          {Isdbt("qpsk", "3/4", -60, 8), -60, -60, 8}},
         0},
        {"DVB_T_T2 AVL6882", "dvbt_t2_avl6882", {}, TxPorts(), 1},
        {"DVB_T_T2 AVL6762", "dvbt_t2_avl6762", {}, TxPorts(), 1},
        // The default profile's card: DVB-S2 with CI, AVL6211 front end, the RF
        // attenuator at 31 dB. Level: the AGC reading through the chip's level
        // table, the carrier less 16 dB (-42 - 16 = -58); the web adds 16 back.
        // Quality: the SNR reading (C/N in 0.01 dB) corrected by its row, in
        // 0.1 dB: 1250 + 20 = 1270 -> 127; 1000 -> 100; 1450 + 30 = 1480 ->
        // 148; 600 - 50 = 550 -> 55. Code rate byte: DVB-S2 the chip's code
        // less 6 (3/4: 12 - 6 = 6, 2/3: 11 - 6 = 5, 9/10: 16 - 6 = 10); DVB-S
        // 7/8 is the chip's 5, reported as 4.
        {"DVB_S2 CI AVL6211 with attenuator",
         "default",
         {},
         {{Sat("dvbs2", "8psk", "3/4", -42, 12.5), -58, -42, 127, 6},
          {Sat("dvbs2", "qpsk", "2/3", -47, 10), -63, -47, 100, 5},
          {Sat("dvbs2", "8psk", "9/10", -52, 14.5), -68, -52, 148, 10},
          {Sat("dvbs", "qpsk", "7/8", -57, 6), -73, -57, 55, 4}},
         2,
         true},
        // The CI-01 card (AVL62X1) on the board with the attenuator: level =
        // strength - 108, the strength 108 - AGC / 700 of a chip seeing the
        // carrier 16 dB lower (-35 - 16 = -51); quality the SNR in 0.1 dB;
        // code rate byte the chip's code (DVB-S2 3/4: 6, 8/9: 9; DVB-S 1/2: 0,
        // 5/6: 3).
        // The shipped CI-01 board has no identity EEPROM: the default's is put on.
        {"DVB_S2 CI-01 AVL62X1 with attenuator",
         "dvbs2_ci01",
         {{"eeprom", kEeprom}},
         {{Sat("dvbs2", "8psk", "3/4", -35, 12.5), -51, -35, 125, 6},
          {Sat("dvbs2", "qpsk", "8/9", -50, 9), -66, -50, 90, 9},
          {Sat("dvbs", "qpsk", "1/2", -60, 15), -76, -60, 150, 0},
          {Sat("dvbs", "qpsk", "5/6", -70, 7.5), -86, -70, 75, 3}},
         3,
         true},
        // The ABS-S card (no attenuator): the field strength is ten times the
        // carrier's level in dBuV (dBm + 108), of which the driver takes a
        // tenth: -45 dBm is 63, -60 dBm 48, which the block carries; the web
        // shows them in dBm. Quality: tenths of 10 log10(8192 / v), truncated,
        // for the measure v of the carrier's C/N: 8192 / 10 = 819.2 -> 819,
        // 10.002 dB -> 100; 8192 / 15.85 = 516.9 -> 516, 12.007 dB -> 120.
        // FEC code: 3/4 is 3, 2/3 is 2.
        // The shipped profile asks every web client but the back board for a
        // login; the test reads the web from 127.0.0.1 as a trusted peer.
        {"ABS_S",
         "abs_tsip",
         {{"web_trust_loopback", "true"}},
         {{Sat("abss", "qpsk", "3/4", -45, 10), 63, -45, 100, 3},
          {Sat("abss", "8psk", "2/3", -60, 12), 48, -60, 120, 2}},
         1},
    };
}

// What "GetInputTSStatus.w" shows of one input channel.
struct WebChannel {
    int lock = -1;       // "lockstatus"
    int level = 999;     // "rflevel"
    int codeRate = -1;   // "feccoderate"
};

// Every input channel as the web shows it, in card-wide channel order.
std::vector<WebChannel> WebChannels(unsigned short web, const std::string &self)
{
    using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;
    const auto r = testcommon::HttpRaw(web, testcommon::PostText("/GetInputTSStatus.w", R"({"token":"t"})"),
                                       "127.0.0.1", self.c_str());
    const Json reply(cJSON_Parse(r.body.c_str()), cJSON_Delete);
    std::vector<WebChannel> out;
    auto number = [](const cJSON *o, const char *key, int otherwise) {
        const cJSON *v = cJSON_GetObjectItem(o, key);
        return cJSON_IsNumber(v) ? v->valueint : otherwise;
    };
    const cJSON *port = nullptr;
    cJSON_ArrayForEach(port, cJSON_GetObjectItem(cJSON_GetObjectItem(reply.get(), "data"), "portlist"))
    {
        const cJSON *channel = nullptr;
        cJSON_ArrayForEach(channel, cJSON_GetObjectItem(port, "channellist"))
        {
            out.push_back({number(channel, "lockstatus", -1), number(channel, "rflevel", 999),
                           number(channel, "feccoderate", -1)});
        }
    }
    return out;
}

class ReadingsCard : public ::testing::TestWithParam<size_t> {};

TEST_P(ReadingsCard, ReportsTheRfWorldsCarriersAndUnlocksARemovedOne)
{
    const CardCase c = Cases()[GetParam()];
    SCOPED_TRACE(c.name);
    systest::CardProcess card("readings_card_test_");
    ASSERT_FALSE(card.root().empty());
    systest::PeerChassis chassis(card, 5);
    ASSERT_TRUE(chassis.opened());
    backboard::Peer_st &peer = chassis.peer;
    const systest::JsonPtr shipped = systest::ReadShippedProfile(c.shipped);
    ASSERT_TRUE(shipped);
    const int slot = cJSON_GetObjectItem(cJSON_GetObjectItem(shipped.get(), "card"), "slot")->valueint;
    const std::string self = "127.0.0." + std::to_string(11 + slot);  // the web serves on the card's own address
    const unsigned short web = testcommon::FreeLoopbackPort();
    ASSERT_TRUE(systest::WriteShippedProfile(card, chassis, c.shipped, web, testcommon::FreeLoopbackPort(),
                                             [&](cJSON *p) {
                                                 for (const auto &[key, json] : c.overlay)
                                                     systest::SetMember(p, key.c_str(), json);
                                             }));
    systest::WriteAllLevelsOn(card.root());
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;

    // The shipped RF world locks every port first; then the running card
    // re-reads an RF world without carriers, and once every port has lost
    // its lock, the case's carriers, on which each port locks anew.
    auto allAre = [&](u8 lock) {
        return card.WaitFor(
            [&] {
                const auto b = systest::LatestBlock(peer);
                if (!b) return false;
                for (size_t p = 0; p < c.ports.size(); ++p)
                    if (b->astTunerStatus[p].u8Lock != lock) return false;
                return true;
            },
            kLimit, std::chrono::milliseconds(250));
    };
    ASSERT_EQ(allAre(1), systest::Wait::kFound) << "the shipped profile does not lock every port";
    const fs::path world = card.root() / "var/sim/rf_inputs.json";
    const auto changeWorld = [&](const std::string &text) {
        std::ofstream(world.string() + ".new") << text;
        fs::rename(world.string() + ".new", world);
    };
    std::string none = "[";
    for (size_t p = 0; p < c.ports.size(); ++p)
        none += std::string(p ? ", " : "") + "{\"port\": " + std::to_string(p) + ", \"carriers\": []}";
    changeWorld(none + "]");
    ASSERT_EQ(allAre(0), systest::Wait::kFound) << "a port stays locked without its carrier";
    changeWorld(World(c, -1));

    // Levels settle once a regulated attenuator has moved: wait for all, at
    // the back board and on the web. gain: dB the chip sees above the levels
    // of the table.
    std::vector<WebChannel> shown;
    auto asExpected = [&](s32 gain) {
        const auto b = systest::LatestBlock(peer);
        if (!b) return false;
        for (size_t p = 0; p < c.ports.size(); ++p) {
            const TunerStatus &s = b->astTunerStatus[p];
            if (s.u8Lock != 1 || s.s32RFLevel != c.ports[p].level + gain) return false;
        }
        shown = WebChannels(web, self);
        if (shown.size() < c.ports.size()) return false;
        for (size_t p = 0; p < c.ports.size(); ++p) {
            if (shown[p].lock != 1 || shown[p].level != c.ports[p].web) return false;
        }
        return true;
    };
    const systest::Wait w = card.WaitFor([&] { return asExpected(0); }, kLimit, std::chrono::milliseconds(250));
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
        ASSERT_GT(shown.size(), p);
        EXPECT_EQ(shown[p].level, c.ports[p].web) << "web rflevel";
        if (c.ports[p].codeRate >= 0) {
            EXPECT_EQ(shown[p].codeRate, c.ports[p].codeRate) << "web feccoderate";
        }
    }
    ASSERT_EQ(w, systest::Wait::kFound);

    if (c.attenuator) {
        // A manual level of 5 sets the attenuator to 15 - 5 = 10 dB: the chips
        // see every carrier 15 - 10 = 5 dB above its level, 31 - 10 = 21 dB
        // above the block's levels at 31 dB; the web still shows the carrier.
        const auto r = testcommon::HttpRaw(
            web, testcommon::PostText("/Debug.w", R"({"token":"t","type":27,"params":[1,5]})"), "127.0.0.1",
            self.c_str());
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(card.WaitFor([&] { return asExpected(21); }, kLimit, std::chrono::milliseconds(250)),
                  systest::Wait::kFound);
        const auto manual = systest::LatestBlock(peer);
        ASSERT_TRUE(manual.has_value());
        for (size_t p = 0; p < c.ports.size(); ++p) {
            EXPECT_EQ(manual->astTunerStatus[p].s32RFLevel, c.ports[p].level + 21) << p;
            ASSERT_GT(shown.size(), p);
            EXPECT_EQ(shown[p].level, c.ports[p].web) << p;
        }
    }

    // The running card re-reads the RF world without one port's carrier.
    changeWorld(World(c, c.removed));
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

// ---- every shipped profile, three faces -------------------------------------

std::vector<std::string> ShippedProfiles()
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(systest::ShippedProfileFolder()))
        if (e.path().extension() == ".json") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One port's carrier in the profile.
struct Carrier {
    std::string standard, modulation;
    double level = 0;
    double snr = 0;
};

// What the faces say of one port.
struct PortFaces {
    int blockLock = -1;
    s32 blockLevel = 0;
    int webLock = -1;
    bool webLevelNone = true;
    double webLevel = 0;
    bool webCnNone = true;
    double webCn = 0;  // the card's quality figure
    bool webSnrNone = true;
    double webSnr = 0;  // C/N, dB
    std::string summary;
    const testsnmp::Vb *snmpLevel = nullptr;  // column 6
    const testsnmp::Vb *snmpCn = nullptr;     // column 16, 0.1 dB
};

class ShippedProfileFaces : public ::testing::TestWithParam<std::string> {};

TEST_P(ShippedProfileFaces, EveryFaceShowsTheCarriersLockLevelAndCnAlike)
{
    const std::string name = GetParam();
    systest::CardProcess card("readings_faces_test_");
    ASSERT_FALSE(card.root().empty());
    systest::PeerChassis chassis(card, 5);
    ASSERT_TRUE(chassis.opened());
    const systest::JsonPtr shipped = systest::ReadShippedProfile(name);
    ASSERT_TRUE(shipped);
    cJSON *cardObject = cJSON_GetObjectItem(shipped.get(), "card");
    const int slot = cJSON_GetObjectItem(cardObject, "slot")->valueint;
    const int board = cJSON_GetObjectItem(cardObject, "board_value")->valueint;
    const bool multiMode = cJSON_GetObjectItem(cardObject, "tx_chip_id") != nullptr &&
                           cJSON_GetObjectItem(cardObject, "tx_chip_id")->valueint == 1023;
    std::vector<Carrier> carriers;
    const cJSON *input = nullptr;
    cJSON_ArrayForEach(input, cJSON_GetObjectItem(shipped.get(), "rf_inputs"))
    {
        const cJSON *c = cJSON_GetArrayItem(cJSON_GetObjectItem(input, "carriers"), 0);
        ASSERT_NE(c, nullptr) << "every shipped port has a carrier";
        carriers.push_back({cJSON_GetObjectItem(c, "standard")->valuestring,
                            cJSON_GetObjectItem(c, "modulation")->valuestring,
                            cJSON_GetObjectItem(c, "level_dbm")->valuedouble,
                            cJSON_GetObjectItem(c, "snr_db")->valuedouble});
    }
    const size_t ports = carriers.size();
    ASSERT_GT(ports, 0u);
    // Where the card shows a C/N in dB: the satellite and ABS-S demodulators,
    // ISDB-T on its own card, both 8VSB front ends and the multi-mode chip's
    // SNR. The others give a 0-100 index and no C/N.
    const std::string standard = carriers[0].standard;
    const bool cnInDb = board == 1 || board == 2 || board == 6 || standard == "atsc" || standard == "isdbt" || multiMode;
    // SNMP carries a C/N column on the satellite, ISDB-T and ABS-S cards.
    const bool snmpCn = board == 1 || board == 2 || board == 6 || standard == "isdbt";
    // The status block carries the level at the chips: behind the default
    // board's attenuator (31 dB: 16 dB lower), and in dBuV on the ABS-S card.
    const bool attenuator = cJSON_GetObjectItem(shipped.get(), "eeprom") != nullptr;
    const double blockOffset = board == 6 ? 108 : (attenuator ? -16 : 0);

    const std::string self = "127.0.0." + std::to_string(11 + slot);
    const unsigned short web = testcommon::FreeLoopbackPort();
    const unsigned short snmp = testcommon::FreeLoopbackPort();
    ASSERT_TRUE(systest::WriteShippedProfile(card, chassis, name, web, snmp, [&](cJSON *p) {
        systest::SetMember(p, "web_trust_loopback", "true");
    }));
    systest::WriteAllLevelsOn(card.root());
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;
    testsnmp::InitClient(fs::temp_directory_path() / ("readings_faces_client_" + std::to_string(getpid())));
    const std::string agent = "udp:" + self + ":" + std::to_string(snmp);
    const std::vector<oid> table = {1, 3, 6, 1, 4, 1, SNMP_ENTERPRISE_DEFAULT, 8, 1, 1};

    std::vector<testsnmp::Vb> walk;
    std::vector<PortFaces> faces;
    auto cell = [&](oid column, oid row) -> const testsnmp::Vb * {
        std::vector<oid> n = table;
        n.insert(n.end(), {1, column, row});
        for (const auto &v : walk)
            if (v.name == n) return &v;
        return nullptr;
    };
    auto read = [&] {
        faces.assign(ports, {});
        const auto b = systest::LatestBlock(chassis.peer);
        if (!b) return false;
        using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;
        const auto r = testcommon::HttpRaw(web, testcommon::PostText("/GetInputTSStatus.w", R"({"token":"t"})"),
                                           "127.0.0.1", self.c_str());
        const Json reply(cJSON_Parse(r.body.c_str()), cJSON_Delete);
        size_t k = 0;
        const cJSON *port = nullptr;
        cJSON_ArrayForEach(port, cJSON_GetObjectItem(cJSON_GetObjectItem(reply.get(), "data"), "portlist"))
        {
            const cJSON *channel = nullptr;
            cJSON_ArrayForEach(channel, cJSON_GetObjectItem(port, "channellist"))
            {
                if (k >= ports) break;
                PortFaces &f = faces[k++];
                auto number = [&](const char *key, bool *none, double *value) {
                    const cJSON *v = cJSON_GetObjectItem(channel, key);
                    *none = !cJSON_IsNumber(v);
                    *value = cJSON_IsNumber(v) ? v->valuedouble : 0;
                };
                bool dummy = false;
                double lock = 0;
                number("lockstatus", &dummy, &lock);
                f.webLock = static_cast<int>(lock);
                number("rflevel", &f.webLevelNone, &f.webLevel);
                number("cn", &f.webCnNone, &f.webCn);
                number("snr", &f.webSnrNone, &f.webSnr);
            }
        }
        if (k < ports) return false;
        testsnmp::Reply last;
        walk = testsnmp::Walk(agent, table, "public", &last);
        for (size_t p = 0; p < ports; ++p) {
            PortFaces &f = faces[p];
            f.blockLock = b->astTunerStatus[p].u8Lock;
            f.blockLevel = b->astTunerStatus[p].s32RFLevel;
            const testsnmp::Vb *summary = cell(2, static_cast<oid>(p + 1));
            if (summary == nullptr) return false;
            f.summary = summary->text;
            f.snmpLevel = cell(6, static_cast<oid>(p + 1));
            f.snmpCn = cell(16, static_cast<oid>(p + 1));
        }
        return true;
    };
    auto snmpLocked = [](const PortFaces &f) { return f.summary.starts_with("lockstate:lock "); };
    // Settled: every port locked on every face with its carrier's level on
    // the web (a regulated attenuator moves first).
    auto settled = [&] {
        if (!read()) return false;
        for (size_t p = 0; p < ports; ++p) {
            const PortFaces &f = faces[p];
            if (f.blockLock != 1 || f.webLock != 1 || !snmpLocked(f) || f.webLevelNone ||
                std::abs(f.webLevel - carriers[p].level) > 0.5)
                return false;
        }
        return true;
    };
    const systest::Wait w = card.WaitFor(settled, std::chrono::seconds(120), std::chrono::milliseconds(500));
    const std::string log = card.DeviceLog();
    SCOPED_TRACE(log.substr(log.size() > 4000 ? log.size() - 4000 : 0));
    // Which face could not be read, and whether the card still runs.
    ASSERT_TRUE(read()) << "block " << systest::LatestBlock(chassis.peer).has_value() << ", web "
                        << testcommon::HttpRaw(web, testcommon::PostText("/GetInputTSStatus.w", R"({"token":"t"})"),
                                               "127.0.0.1", self.c_str())
                               .status
                        << ", SNMP rows " << walk.size() << ", card running " << card.Alive();
    EXPECT_EQ(w, systest::Wait::kFound);
    for (size_t p = 0; p < ports; ++p) {
        SCOPED_TRACE("port " + std::to_string(p) + ": " + faces[p].summary);
        const PortFaces &f = faces[p];
        const Carrier &c = carriers[p];
        EXPECT_EQ(f.blockLock, 1);
        EXPECT_EQ(f.webLock, f.blockLock) << "web and block disagree on the lock";
        EXPECT_EQ(snmpLocked(f), f.blockLock == 1) << "SNMP and block disagree on the lock";
        // Level: the web in dBm, the block in its unit, SNMP in dBuV
        // (dBm + 109.25, truncated).
        EXPECT_FALSE(f.webLevelNone);
        EXPECT_NEAR(f.webLevel, c.level, 0.5) << "web rflevel";
        EXPECT_NE(f.blockLevel, TUNER_RF_LEVEL_NONE);
        EXPECT_NEAR(f.blockLevel, c.level + blockOffset, 0.5) << "block level";
        ASSERT_NE(f.snmpLevel, nullptr) << "SNMP level column";
        EXPECT_GE(f.snmpLevel->integer, std::floor(c.level - 0.5 + 109.25)) << "SNMP level";
        EXPECT_LE(f.snmpLevel->integer, c.level + 0.5 + 109.25) << "SNMP level";
        EXPECT_NE(f.summary.find("rflevel:" + std::to_string(f.snmpLevel->integer) + " dBuV"), std::string::npos)
            << "summary and column agree";
        // C/N where the card reports it in dB; no C/N, not 0, elsewhere.
        EXPECT_FALSE(f.webCnNone) << "a locked port has its quality figure";
        if (cnInDb) {
            EXPECT_FALSE(f.webSnrNone);
            EXPECT_NEAR(f.webSnr, c.snr, 0.5) << "web snr";
        } else {
            EXPECT_TRUE(f.webSnrNone) << "no C/N read, but snr " << f.webSnr;
        }
        if (snmpCn) {
            ASSERT_NE(f.snmpCn, nullptr) << "SNMP C/N column";
            EXPECT_NEAR(f.snmpCn->integer / 10.0, c.snr, 0.5) << "SNMP C/N, 0.1 dB";
        } else {
            EXPECT_EQ(f.snmpCn, nullptr);
        }
    }
    // The quality figure rises with the C/N among carriers of one modulation.
    for (size_t a = 0; a < ports; ++a) {
        for (size_t b = 0; b < ports; ++b) {
            if (carriers[a].standard != carriers[b].standard || carriers[a].modulation != carriers[b].modulation ||
                carriers[a].snr >= carriers[b].snr)
                continue;
            EXPECT_LE(faces[a].webCn, faces[b].webCn)
                << carriers[a].modulation << " at " << carriers[a].snr << " dB (port " << a << ") against "
                << carriers[b].snr << " dB (port " << b << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedProfileFaces, ::testing::ValuesIn(ShippedProfiles()),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });

}  // namespace

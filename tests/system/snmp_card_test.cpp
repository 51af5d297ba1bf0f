// Whole process: the simulated card's SNMP agent on its own address and the
// profile's port, walked with the library's client calls; the base
// information it answers matches the web's input status of the same ports.
#include "snmp/snmp_baseinfo.h"
#include "tuner/adapter_abs.h"

#include "common/http_client.h"
#include "common/snmp_client.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cJSON.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSlot = 4;
constexpr auto kLimit = std::chrono::seconds(90);
constexpr u32 kSmallTsBitrate = 3760000;  // tests/fixtures/small.ts

using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;

// Through the test's own client: the product's command runner in this
// process follows whatever simulated card an earlier test loaded.
Json WebPost(const std::string &address, unsigned short port, const std::string &command)
{
    const testcommon::HttpReply r =
        testcommon::HttpRaw(port, testcommon::PostText("/" + command, R"({"token": "t"})",
                                                       "Content-Type: application/json\r\n"),
                            "127.0.0.1", address.c_str());
    return Json(r.status == 200 ? cJSON_Parse(r.body.c_str()) : nullptr, cJSON_Delete);
}

std::string Text(const Json &j)
{
    if (!j) return "no web reply";
    char *t = cJSON_PrintUnformatted(j.get());
    std::string out = t != nullptr ? t : "";
    cJSON_free(t);
    return out;
}

double Num(const cJSON *o, const char *key)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsNumber(v) ? v->valuedouble : -1e300;
}

const cJSON *WebChannel(const Json &status, int port)
{
    const cJSON *p = cJSON_GetArrayItem(cJSON_GetObjectItem(cJSON_GetObjectItem(status.get(), "data"), "portlist"), port);
    return cJSON_GetArrayItem(cJSON_GetObjectItem(p, "channellist"), 0);
}

std::vector<oid> Private(std::initializer_list<oid> below)
{
    std::vector<oid> o = {1, 3, 6, 1, 4, 1, SNMP_ENTERPRISE_DEFAULT};
    o.insert(o.end(), below);
    return o;
}

// Column c of row r in a walk of the base information table, null when absent.
const testsnmp::Vb *Cell(const std::vector<testsnmp::Vb> &walk, oid column, oid row)
{
    const std::vector<oid> name = Private({8, 1, 1, 1, column, row});
    for (const auto &v : walk)
        if (v.name == name) return &v;
    return nullptr;
}

// Columns 14 and 15 (bit-rates) of rows 1 and 2, read in one get.
std::vector<testsnmp::Vb> Rates(const std::string &peer)
{
    std::vector<testsnmp::Vb> ask;
    for (oid column : {14, 15})
        for (oid row : {1, 2}) ask.push_back({Private({8, 1, 1, 1, column, row}), ASN_NULL, 0, ""});
    const testsnmp::Reply r = testsnmp::Ask(peer, SNMP_MSG_GET, ask, "public");
    return r.answered && r.status == SNMP_ERR_NOERROR ? r.vbs : std::vector<testsnmp::Vb>{};
}

// A walk that ran to the end of its subtree, not one cut by a lost answer.
bool WalkEnded(const testsnmp::Reply &last) { return last.answered && last.status == SNMP_ERR_NOERROR; }

// Row r's bit-rate columns equal the web's channel.
bool RatesMatch(const std::vector<testsnmp::Vb> &rates, oid row, const cJSON *channel)
{
    const testsnmp::Vb *total = Cell(rates, 14, row), *effective = Cell(rates, 15, row);
    return channel != nullptr && total != nullptr && effective != nullptr &&
           total->integer == static_cast<long>(Num(channel, "totalbitrate")) &&
           effective->integer == static_cast<long>(Num(channel, "effectivebitrate"));
}

// The CAM card's state text for the feed, from its effective bit-rate text.
std::string CamRateText(const std::string &effective)
{
    return "total bitrate:3.760 Mbps | effective bitrate:" + effective.substr(0, effective.find(' ')) + " Mbps";
}

// The agent's own lines of the device log.
std::string AgentLines(systest::CardProcess &card)
{
    std::string lines;
    std::istringstream log(card.DeviceLog());
    for (std::string line; std::getline(log, line);)
        if (line.find("[WEB]") != std::string::npos && line.find("nmp") != std::string::npos) lines += line + "\n";
    return lines;
}

class SnmpCard : public ::testing::Test {
protected:
    // Starts the card with the agent's shipped configuration; its web base URL.
    // More agent lines go at the end of the shipped snmpd.conf.
    void Start(systest::CardProcess &card, systest::PeerChassis &chassis, const std::string &cardKeys,
               const std::string &extra, const std::string &moreConf = "")
    {
        fs::create_directories(card.root() / "ombrix_app/app/snmp");
        for (const char *f : {"snmpd.conf", "snmp.conf"})
            fs::copy_file(fs::path(SOURCE_DIR) / "data/snmp" / f, card.root() / "ombrix_app/app/snmp" / f,
                          fs::copy_options::overwrite_existing);
        std::ofstream(card.root() / "ombrix_app/app/snmp/snmpd.conf", std::ios::app) << moreConf;
        web_ = testcommon::FreeLoopbackPort();
        snmp_ = testcommon::FreeLoopbackPort();
        const std::string net = chassis.net();
        std::ofstream(card.Profile()) << "{\"card\": {\"slot\": " << kSlot << cardKeys << "},\n"
                                      << " \"serial_tty\": \"" << chassis.serial.pty.follower << "\",\n"
                                      << " \"addresses\": {\"fallback_backboard\": \"" << net << "10\", "
                                      << "\"fallback_card_base\": \"" << net << "11\"},\n"
                                      << " \"web_port\": " << web_ << ", \"snmp_port\": " << snmp_ << ",\n"
                                      << extra
                                      << " \"inputs\": [{\"port\": 0, \"feed\": \"" << FIXTURES_DIR << "/small.ts\"}]}\n";
        card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
        ASSERT_TRUE(card.started());
        address_ = "127.0.0." + std::to_string(11 + kSlot);
        testsnmp::InitClient(fs::temp_directory_path() / ("snmp_card_client_" + std::to_string(getpid())));
    }
    std::string Peer() const { return "udp:" + address_ + ":" + std::to_string(snmp_); }

    unsigned short web_ = 0, snmp_ = 0;
    std::string address_;
};

TEST_F(SnmpCard, AbsCardWalkMatchesTheWebInputStatus)
{
    systest::CardProcess card("snmp_card_test_");
    ASSERT_FALSE(card.root().empty());
    systest::WriteAllLevelsOn(card.root());
    systest::PeerChassis chassis(card, 41);
    ASSERT_TRUE(chassis.opened());
    std::array<AbsTunerParam, TUNER_ABS_RECORDS> params{};
    for (auto &p : params) p = {3840, 27500, 5150, 0, 0, 1, 0, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 6, 0};
    fs::create_directories(card.root() / "ombrix_data");
    std::ofstream(card.root() / "ombrix_data/tuner_abs.config", std::ios::binary)
        .write(reinterpret_cast<const char *>(params.data()), sizeof(params));
    ASSERT_NO_FATAL_FAILURE(Start(card, chassis, ", \"board_value\": 6, \"port_count\": 2",
                                  " \"rf_inputs\": [{\"port\": 0, \"carriers\": [{\"frequency_khz\": 1310000, "
                                  "\"standard\": \"abss\", \"symbol_rate\": 27500}]}],\n"));
    SCOPED_TRACE(card.DeviceLog());

    // Port 0 locked with its feed's bit-rate, as both faces see it.
    Json status(nullptr, cJSON_Delete);
    std::vector<testsnmp::Vb> walk, rates;
    testsnmp::Reply last;
    const systest::Wait w = card.WaitFor(
        [&] {
            status = WebPost(address_, web_, "GetInputTSStatus.w");
            const cJSON *c = WebChannel(status, 0);
            if (Num(c, "lockstatus") != 1 || Num(c, "totalbitrate") != kSmallTsBitrate) return false;
            walk = testsnmp::Walk(Peer(), Private({8}), "public", &last);
            rates = Rates(Peer());
            const testsnmp::Vb *total = Cell(rates, 14, 1);
            if (!WalkEnded(last) || total == nullptr || total->integer != kSmallTsBitrate) return false;
            // The bit-rates move with each poll of the card: both faces read within one.
            for (oid row : {1, 2})
                if (!RatesMatch(rates, row, WebChannel(status, static_cast<int>(row - 1)))) return false;
            return true;
        },
        kLimit, std::chrono::milliseconds(300));
    ASSERT_EQ(w, systest::Wait::kFound) << "walked " << walk.size() << " status " << last.status << " answered "
                                        << last.answered << "\n"
                                        << Text(status);

    for (oid row : {1, 2}) {
        SCOPED_TRACE(row);
        const cJSON *c = WebChannel(status, static_cast<int>(row - 1));
        ASSERT_NE(c, nullptr);
        ASSERT_NE(Cell(walk, 1, row), nullptr);
        EXPECT_EQ(Cell(walk, 1, row)->integer, static_cast<long>(row));
        ASSERT_NE(Cell(walk, 3, row), nullptr);
        EXPECT_EQ(Cell(walk, 3, row)->integer, static_cast<long>(Num(c, "lockstatus")));
        ASSERT_NE(Cell(rates, 15, row), nullptr);
        EXPECT_EQ(Cell(rates, 14, row)->integer, static_cast<long>(Num(c, "totalbitrate")));
        EXPECT_EQ(Cell(rates, 15, row)->integer, static_cast<long>(Num(c, "effectivebitrate")));
        // The web shows dBm (its stand-in for a level beyond -120..30 when locked); the MIB dBuV.
        // A level not read (the unlocked port 1) is null on the one and absent from the other.
        if (cJSON_IsNull(cJSON_GetObjectItem(c, "rflevel"))) {
            EXPECT_EQ(Cell(walk, 6, row), nullptr) << "no level read: no level column";
            continue;
        }
        ASSERT_NE(Cell(walk, 6, row), nullptr);
        const long level = Cell(walk, 6, row)->integer;
        if (Num(c, "lockstatus") == 1) {
            const double web = Num(c, "rflevel");
            EXPECT_TRUE(level == Snmp_BaseInfoLevel(static_cast<s32>(web)) || (web == -25 && level == 84))
                << level << " " << web;
        } else {
            EXPECT_EQ(level, 0);
        }
    }
    ASSERT_NE(Cell(walk, 2, 1), nullptr);
    EXPECT_TRUE(Cell(walk, 2, 1)->text.starts_with("lockstate:lock | total bitrate:3.760 Mbps")) << Cell(walk, 2, 1)->text;
    EXPECT_NE(Cell(walk, 7, 1), nullptr) << "the ABS-S card has the C/N text";
    // The ABS-S card has no link margin or code texts, and no ISI column: the
    // walk passes over them to the bit-rate columns and on to the tuner table
    // and the reboot scalar.
    EXPECT_EQ(Cell(walk, 8, 1), nullptr);
    EXPECT_EQ(Cell(walk, 11, 1), nullptr);
    ASSERT_NE(Cell(walk, 14, 2), nullptr);
    EXPECT_EQ(Cell(walk, 14, 2)->integer, static_cast<long>(Num(WebChannel(status, 1), "totalbitrate")));
    EXPECT_EQ(last.status, SNMP_ERR_NOERROR);
    bool reboot = false, tuner = false;
    for (const auto &v : walk) {
        reboot = reboot || v.name == Private({8, 10, 1, 0});
        tuner = tuner || v.name == Private({8, 3, 2, 1, 1, 1});
    }
    EXPECT_TRUE(reboot);
    EXPECT_TRUE(tuner);
}

TEST_F(SnmpCard, CamCardWalkShowsTheInputBitrates)
{
    systest::CardProcess card("snmp_cam_test_");
    ASSERT_FALSE(card.root().empty());
    systest::WriteAllLevelsOn(card.root());
    systest::PeerChassis chassis(card, 42);
    ASSERT_TRUE(chassis.opened());
    ASSERT_NO_FATAL_FAILURE(Start(card, chassis, ", \"board_value\": 1, \"port_count\": 2, \"cam_card\": 1", ""));
    SCOPED_TRACE(card.DeviceLog());

    Json status(nullptr, cJSON_Delete);
    std::vector<testsnmp::Vb> walk, rates;
    testsnmp::Reply last;
    const systest::Wait w = card.WaitFor(
        [&] {
            status = WebPost(address_, web_, "GetInputTSStatus.w");
            if (Num(WebChannel(status, 0), "totalbitrate") != kSmallTsBitrate) return false;
            walk = testsnmp::Walk(Peer(), Private({8}), "public", &last);
            rates = Rates(Peer());
            const testsnmp::Vb *total = Cell(rates, 14, 1);
            if (!WalkEnded(last) || total == nullptr || total->integer != kSmallTsBitrate) return false;
            // The bit-rates move with each poll of the card: the texts and
            // both faces read within one.
            const testsnmp::Vb *text = Cell(walk, 2, 1), *effective = Cell(walk, 5, 1);
            return RatesMatch(rates, 1, WebChannel(status, 0)) && text != nullptr && effective != nullptr &&
                   text->text == CamRateText(effective->text);
        },
        kLimit, std::chrono::milliseconds(300));
    ASSERT_EQ(w, systest::Wait::kFound) << "walked " << walk.size() << " status " << last.status << " answered "
                                        << last.answered << "\n"
                                        << Text(status) << "\n" << AgentLines(card);
    ASSERT_NE(Cell(walk, 2, 1), nullptr);
    ASSERT_NE(Cell(walk, 5, 1), nullptr);
    EXPECT_EQ(Cell(walk, 2, 1)->text, CamRateText(Cell(walk, 5, 1)->text));
    EXPECT_EQ(Cell(walk, 3, 1), nullptr) << "no lock column on a CAM card";
    ASSERT_NE(Cell(rates, 15, 1), nullptr);
    EXPECT_EQ(Cell(rates, 15, 1)->integer, static_cast<long>(Num(WebChannel(status, 0), "effectivebitrate")));
    EXPECT_EQ(Cell(walk, 6, 1)->integer, 0);
    // The CAM card has no C/N and no satellite columns: the walk passes over
    // them to the bit-rate columns and the reboot scalar, and ends there.
    EXPECT_EQ(Cell(walk, 7, 1), nullptr);
    ASSERT_NE(Cell(walk, 14, 1), nullptr);
    EXPECT_EQ(last.status, SNMP_ERR_NOERROR);
    ASSERT_FALSE(walk.empty());
    EXPECT_EQ(walk.back().name, Private({8, 10, 1, 0}));
    for (const auto &v : walk) EXPECT_EQ(v.name[7], 8u);
}

// The write form the shipped snmpd.conf suggests (its lines indented in the
// comment), for this community from loopback managers.
std::string SuggestedWriteLines(const std::string &community)
{
    std::string lines;
    std::istringstream conf(systest::ReadText(fs::path(SOURCE_DIR) / "data/snmp/snmpd.conf"));
    for (std::string line; std::getline(conf, line);) {
        if (!line.starts_with("#   ")) continue;
        line = line.substr(4);
        for (const auto &[from, to] : {std::pair<std::string, std::string>{"<manager address>", "127.0.0.0/8"},
                                       std::pair<std::string, std::string>{"<community>", community}})
            if (const size_t at = line.find(from); at != std::string::npos) line.replace(at, from.size(), to);
        lines += line + "\n";
    }
    return lines;
}

// The BISS view file a link to a device that swallows writes, and the write
// community the shipped file suggests added: neither "public" nor that
// community reads a key column, while that community sets a key.
TEST_F(SnmpCard, TheBissKeysStayOutOfReadsWhateverTheViewFileAndTheSuggestedWriteCommunity)
{
    systest::CardProcess card("snmp_biss_view_test_");
    ASSERT_FALSE(card.root().empty());
    systest::PeerChassis chassis(card, 43);
    ASSERT_TRUE(chassis.opened());
    fs::create_directories(card.root() / "ombrix_app/app/snmp");
    fs::create_symlink("/dev/null", card.root() / "ombrix_app/app/snmp/biss_view.conf");
    const char *writer = "sys-view-test";
    const std::string suggested = SuggestedWriteLines(writer);
    ASSERT_NE(suggested.find("access"), std::string::npos) << suggested;
    ASSERT_NO_FATAL_FAILURE(Start(card, chassis, ", \"board_value\": 1, \"port_count\": 4", "", suggested));
    SCOPED_TRACE(card.DeviceLog());

    const auto get = [&](oid column, const char *community) {
        return testsnmp::Ask(Peer(), SNMP_MSG_GET, {{Private({8, 2, 1, 1, column, 1}), ASN_NULL, 0, ""}}, community);
    };
    testsnmp::Reply mode;
    ASSERT_EQ(card.WaitFor(
                  [&] {
                      mode = get(2, "public");
                      return mode.answered && mode.status == SNMP_ERR_NOERROR && mode.vbs.size() == 1 &&
                             mode.vbs[0].type == ASN_INTEGER;
                  },
                  kLimit, std::chrono::milliseconds(300)),
              systest::Wait::kFound)
        << mode.status << AgentLines(card);
    const auto hidden = [&](oid column, const char *community) {
        const testsnmp::Reply r = get(column, community);
        return r.answered && r.vbs.size() == 1 && r.vbs[0].type == SNMP_NOSUCHOBJECT;
    };
    for (const char *community : {"public", writer})
        for (oid column : {3, 4, 5}) EXPECT_TRUE(hidden(column, community)) << community << " column " << column;
    EXPECT_FALSE(hidden(2, writer));
    testsnmp::Reply last;
    for (const auto &v : testsnmp::Walk(Peer(), Private({8, 2, 1}), "public", &last))
        EXPECT_LT(v.name[11], 3u) << "walk shows column " << v.name[11];

    // Entry 1 made BISS-1 with a session word, by the writer; "public" may not set.
    const std::vector<testsnmp::Vb> set = {{Private({8, 2, 1, 1, 2, 1}), ASN_INTEGER, 1, ""},
                                           {Private({8, 2, 1, 1, 3, 1}), ASN_OCTET_STR, 0, "0123456789ab"}};
    EXPECT_EQ(testsnmp::Ask(Peer(), SNMP_MSG_SET, set, "public").status, SNMP_ERR_NOACCESS);
    const testsnmp::Reply r = testsnmp::Ask(Peer(), SNMP_MSG_SET, set, writer);
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, SNMP_ERR_NOERROR) << r.index;
    const testsnmp::Reply after = get(2, "public");
    ASSERT_EQ(after.vbs.size(), 1u);
    EXPECT_EQ(after.vbs[0].integer, 1);
    EXPECT_TRUE(hidden(3, writer));
}

}  // namespace

// Whole process: managers change the simulated ABS-S card over SNMP and hear
// its lock changes. A set of the setting table's frequency retunes the port,
// which locks on the carrier there, and the agent and the web agree; the
// back board's trap receivers get the lock trap and, once the port is moved
// off its carrier, the unlock trap; with the shipped agent configuration,
// which has no write community, every set is refused and nothing changes.
#include "board/param.h"
#include "core/platform.h"
#include "snmp/snmp_mib.h"
#include "snmp/snmpd.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"
#include "tuner/adapter_abs.h"

#include "common/http_client.h"
#include "common/snmp_agent_fixture.h"
#include "common/snmp_client.h"
#include "common/trap_listener.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"
#include "system/saved_route.h"

#include <gtest/gtest.h>

#include <cJSON.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSlot = 4;
constexpr auto kLimit = std::chrono::seconds(90);
constexpr auto kEvery = std::chrono::milliseconds(250);
// The carrier every port record starts on: 3840 MHz under a 5150 MHz LNB.
constexpr u32 kFrequencyMHz = 3840;
constexpr u32 kLnbMHz = 5150;
constexpr u32 kSymbolRate = 27500;
constexpr u32 kCarrierKHz = (kLnbMHz - kFrequencyMHz) * 1000;
constexpr u16 kCmdReboot = 3842;  // the card asks the back board to restart it
constexpr u8 kBackBoardSlot = 16;
// Written by the test, with a write community of its own.
constexpr const char *kWriteCommunity = "sys-set-test";

using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;

// The profile's RF world: ABS-S carriers at port 0's input, at these intermediate frequencies.
std::string Port0Carriers(std::initializer_list<u32> khz)
{
    std::string list;
    for (u32 f : khz) {
        list += std::string(list.empty() ? "" : ", ") + "{\"frequency_khz\": " + std::to_string(f) +
                ", \"standard\": \"abss\", \"symbol_rate\": " + std::to_string(kSymbolRate) + "}";
    }
    return " \"rf_inputs\": [{\"port\": 0, \"carriers\": [" + list + "]}],\n";
}

double Num(const cJSON *o, const char *key)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsNumber(v) ? v->valuedouble : -1;
}

std::string Text(const Json &j)
{
    if (!j) return "no web reply";
    char *t = cJSON_PrintUnformatted(j.get());
    std::string out = t != nullptr ? t : "";
    cJSON_free(t);
    return out;
}

// abscisettingTable, where the ABS-S card answers: column c of row r.
std::vector<oid> Setting(oid column, oid row)
{
    return testsnmp::Oid({8, 3, 2, 1, column, row});
}

// The agent configuration of the sets: the read community of the shipped
// file and a write community for the test's own manager.
std::string WriteConf()
{
    return std::string("rocommunity public default\nrwcommunity ") + kWriteCommunity + " 127.0.0.0/8\n";
}

// The records of every ABS-S port on the carrier.
void WriteTunerRecords(const fs::path &root)
{
    std::array<AbsTunerParam, TUNER_ABS_RECORDS> params{};
    for (auto &p : params)
        p = {kFrequencyMHz, kSymbolRate, kLnbMHz, 0, 0, 1, 0, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 6, 0};
    fs::create_directories(root / "ombrix_data");
    std::ofstream(root / "ombrix_data/tuner_abs.config", std::ios::binary)
        .write(reinterpret_cast<const char *>(params.data()), sizeof(params));
}

// Input 0's whole TS goes to slot 5: the card reports lock changes of
// inputs that feed an output only. (A TS found on the input would be
// scanned into a record of its own in place of this one.)
void WriteRoute(const fs::path &root)
{
    ASSERT_NO_FATAL_FAILURE(systest::WriteSavedTsRoute(root, kSlot, 1, 5, 1));
}

class SnmpSetCard : public ::testing::Test {
protected:
    // Starts the card with the agent configuration and more profile members
    // (each line ending in ",\n"); port 0 plays a TS when `feed`.
    void Start(systest::CardProcess &card, systest::PeerChassis &chassis, const std::string &conf,
               const std::string &extra, bool feed = true)
    {
        card_ = &card;
        chassis_ = &chassis;
        fs::create_directories(card.root() / "ombrix_app/app/snmp");
        std::ofstream(card.root() / "ombrix_app/app/snmp/snmpd.conf") << conf;
        WriteTunerRecords(card.root());
        web_ = testcommon::FreeLoopbackPort();
        snmp_ = testcommon::FreeLoopbackPort();
        const std::string net = chassis.net();
        std::ofstream(card.Profile()) << "{\"card\": {\"slot\": " << kSlot
                                      << ", \"board_value\": 6, \"port_count\": 2},\n"
                                      << " \"serial_tty\": \"" << chassis.serial.pty.follower << "\",\n"
                                      << " \"addresses\": {\"fallback_backboard\": \"" << net << "10\", "
                                      << "\"fallback_card_base\": \"" << net << "11\"},\n"
                                      << " \"web_port\": " << web_ << ", \"snmp_port\": " << snmp_ << ",\n"
                                      << extra << " \"inputs\": ["
                                      << (feed ? "{\"port\": 0, \"feed\": \"" FIXTURES_DIR "/small.ts\"}" : "")
                                      << "]}\n";
        card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
        ASSERT_TRUE(card.started()) << "cannot start " << RECEIVER_BIN;
        address_ = "127.0.0." + std::to_string(11 + kSlot);
        testsnmp::InitClient(fs::temp_directory_path() / ("snmp_set_card_client_" + std::to_string(getpid())));
    }

    std::string Peer() const { return "udp:" + address_ + ":" + std::to_string(snmp_); }

    Json Web(const std::string &command, const std::string &body = R"({"token": "t"})") const
    {
        const testcommon::HttpReply r =
            testcommon::HttpRaw(web_, testcommon::PostText("/" + command, body), "127.0.0.1", address_.c_str());
        return Json(r.status == 200 ? cJSON_Parse(r.body.c_str()) : nullptr, cJSON_Delete);
    }

    // Port 0's channel of "GetSubboardParam.w", null without one.
    const cJSON *WebChannel(const Json &params) const
    {
        const cJSON *ports = cJSON_GetObjectItem(cJSON_GetObjectItem(params.get(), "data"), "portlist");
        return cJSON_GetArrayItem(cJSON_GetObjectItem(cJSON_GetArrayItem(ports, 0), "channellist"), 0);
    }

    // Port 0 as the card last reported it to the back board: locked, and
    // the intermediate frequency it is tuned to.
    bool Port0(u8 lock, u32 frequencyKHz) const
    {
        const auto b = systest::LatestBlock(chassis_->peer);
        return b && b->astTunerStatus[0].u8Lock == lock && b->astTunerStatus[0].u32LockFrequency == frequencyKHz;
    }
    bool Port0Unlocked() const
    {
        const auto b = systest::LatestBlock(chassis_->peer);
        return b && b->astTunerStatus[0].u8Lock == 0;
    }
    std::string Port0Text() const
    {
        const auto b = systest::LatestBlock(chassis_->peer);
        if (!b) return "no status block";
        return "lock " + std::to_string(b->astTunerStatus[0].u8Lock) + " at " +
               std::to_string(b->astTunerStatus[0].u32LockFrequency) + " kHz";
    }

    // The back board's record names the trap receivers; the card takes it
    // once its chassis-link server listens.
    void SendReceivers(u16 enable0, const std::string &address0, u16 enable1, const std::string &address1)
    {
        {
            std::lock_guard lk(chassis_->peer.lock);
            Resource_st &r = chassis_->peer.records[kBackBoardSlot];
            r.u16TrapEnable0 = enable0;
            r.u32TrapIPAddr0 = *backboard::Peer_ParseAddr(address0);
            r.u16TrapEnable1 = enable1;
            r.u32TrapIPAddr1 = *backboard::Peer_ParseAddr(address1);
        }
        const std::string line = "send-record 16 to=" + std::to_string(kSlot);
        ASSERT_EQ(card_->WaitFor([&] { return backboard::Peer_RunLine(chassis_->peer, line) == 0; }, kLimit, kEvery),
                  systest::Wait::kFound);
    }

    // Row 1's frequency (port 0) by the manager with the write community;
    // the agent answers with the value set.
    void SetFrequency(long mhz) const
    {
        const testsnmp::Reply r =
            testsnmp::Ask(Peer(), SNMP_MSG_SET, {{Setting(3, 1), ASN_INTEGER, mhz, ""}}, kWriteCommunity);
        ASSERT_TRUE(r.answered);
        ASSERT_EQ(r.status, SNMP_ERR_NOERROR) << r.index;
        ASSERT_EQ(r.vbs.size(), 1u);
        EXPECT_EQ(r.vbs[0].integer, mhz);
    }
    // Port 0's frequency as the agent and as the web show it; -1 when not answered.
    long AgentFrequency() const
    {
        const testsnmp::Reply r = testsnmp::Ask(Peer(), SNMP_MSG_GET, {{Setting(3, 1), ASN_NULL, 0, ""}}, "public");
        return r.answered && r.status == SNMP_ERR_NOERROR && r.vbs.size() == 1 && r.vbs[0].type == ASN_INTEGER
                   ? r.vbs[0].integer
                   : -1;
    }
    double WebFrequency() const { return Num(WebChannel(Web("GetSubboardParam.w")), "satellitefrequency"); }

    std::string LogTail() const
    {
        const std::string log = card_->DeviceLog();
        return log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
    }

    systest::CardProcess *card_ = nullptr;
    systest::PeerChassis *chassis_ = nullptr;
    unsigned short web_ = 0, snmp_ = 0;
    std::string address_;
};

// What a trap receiver got, in order.
struct Heard {
    std::vector<testsnmp::Received> traps;
    void Take(const testsnmp::TrapListener &l)
    {
        testsnmp::Received r;
        while (l.Receive(&r, 0)) {
            traps.push_back(r);
            r = testsnmp::Received{};
        }
    }
    // The index of the first trap of the event code from `from` on; -1 when none.
    int Find(u32 event, size_t from = 0) const
    {
        for (size_t i = from; i < traps.size(); ++i)
            if (traps[i].vbs.size() == 3 && traps[i].vbs[2].name.size() == 12 && traps[i].vbs[2].name[10] == event)
                return static_cast<int>(i);
        return -1;
    }
};

TEST_F(SnmpSetCard, ReceiversHearTheLockAndTheUnlockAfterASetMovesThePortOff)
{
    systest::CardProcess card("snmp_set_trap_test_");
    ASSERT_FALSE(card.root().empty());
    systest::WriteAllLevelsOn(card.root());
    systest::PeerChassis chassis(card, 51);
    ASSERT_TRUE(chassis.opened());
    // Both receivers on one port, at two addresses.
    const testsnmp::TrapListener first("127.0.0.1");
    ASSERT_TRUE(first.open());
    const std::string secondAddress = chassis.net() + "30";
    const testsnmp::TrapListener second(secondAddress.c_str(), first.port());
    ASSERT_TRUE(second.open());
    ASSERT_NO_FATAL_FAILURE(WriteRoute(card.root()));
    ASSERT_NO_FATAL_FAILURE(
        Start(card, chassis, WriteConf(),
              " \"trap_receiver\": \"127.0.0.1:" + std::to_string(first.port()) + "\",\n" +
                  Port0Carriers({kCarrierKHz}),
              false));

    // The record goes out once port 0 is locked, so its first report is the lock.
    ASSERT_EQ(card.WaitFor([&] { return Port0(1, kCarrierKHz); }, kLimit, kEvery), systest::Wait::kFound)
        << Port0Text() << LogTail();
    ASSERT_NO_FATAL_FAILURE(SendReceivers(1, "127.0.0.1", 1, secondAddress));
    Heard one, two;
    ASSERT_EQ(card.WaitFor(
                  [&] {
                      one.Take(first);
                      two.Take(second);
                      return one.Find(SNMP_EVENT_INPUT_LOCK) >= 0 && two.Find(SNMP_EVENT_INPUT_LOCK) >= 0;
                  },
                  kLimit, kEvery),
              systest::Wait::kFound)
        << one.traps.size() << " and " << two.traps.size() << " traps\n"
        << LogTail();
    // The user slot, counted from 0, is where the back board's slot map names the card's slot.
    const auto &map = chassis.serial.config.slotMap;
    const oid user = static_cast<oid>(std::find(map.begin(), map.end(), kSlot) - map.begin()) + 1;
    ASSERT_LE(user, map.size());
    const std::string slot = "Slot:" + std::to_string(user) + " ";
    for (const Heard *h : {&one, &two}) {
        const testsnmp::Received &lock = h->traps[static_cast<size_t>(h->Find(SNMP_EVENT_INPUT_LOCK))];
        EXPECT_EQ(lock.version, SNMP_VERSION_2c);
        EXPECT_EQ(lock.community, SNMP_TRAP_COMMUNITY_DEFAULT);
        EXPECT_EQ(lock.command, SNMP_MSG_TRAP2);
        EXPECT_EQ(lock.vbs[1].objectId, testsnmp::Oid({}));
        EXPECT_EQ(lock.vbs[2].name, testsnmp::Oid({user, 13, 2, SNMP_EVENT_INPUT_LOCK, 0}));
        EXPECT_EQ(lock.vbs[2].text, slot + "Input channel is lock! Channel number is: 1");
        EXPECT_EQ(h->Find(SNMP_EVENT_INPUT_UNLOCK), -1) << "no unlock while on the carrier";
    }

    // Off the carrier: 3900 MHz is 1250 MHz at the input, where nothing is.
    ASSERT_NO_FATAL_FAILURE(SetFrequency(3900));
    ASSERT_EQ(card.WaitFor(
                  [&] {
                      one.Take(first);
                      two.Take(second);
                      return one.Find(SNMP_EVENT_INPUT_UNLOCK) >= 0 && two.Find(SNMP_EVENT_INPUT_UNLOCK) >= 0;
                  },
                  kLimit, kEvery),
              systest::Wait::kFound)
        << Port0Text() << LogTail();
    // The back board's status block, sent on its own period, shows it too.
    EXPECT_EQ(card.WaitFor([&] { return Port0Unlocked(); }, kLimit, kEvery), systest::Wait::kFound) << Port0Text();
    for (const Heard *h : {&one, &two}) {
        const testsnmp::Received &unlock = h->traps[static_cast<size_t>(h->Find(SNMP_EVENT_INPUT_UNLOCK))];
        EXPECT_EQ(unlock.community, SNMP_TRAP_COMMUNITY_DEFAULT);
        EXPECT_EQ(unlock.vbs[2].name, testsnmp::Oid({user, 13, 2, SNMP_EVENT_INPUT_UNLOCK, 0}));
        EXPECT_EQ(unlock.vbs[2].text, slot + "Input channel is unlock! Channel number is: 1");
    }

    // Back on the carrier: locked again, heard again.
    const size_t heard = one.traps.size(), heardTwo = two.traps.size();
    ASSERT_NO_FATAL_FAILURE(SetFrequency(kFrequencyMHz));
    ASSERT_EQ(card.WaitFor(
                  [&] {
                      one.Take(first);
                      two.Take(second);
                      return one.Find(SNMP_EVENT_INPUT_LOCK, heard) >= 0 &&
                             two.Find(SNMP_EVENT_INPUT_LOCK, heardTwo) >= 0;
                  },
                  kLimit, kEvery),
              systest::Wait::kFound)
        << Port0Text() << LogTail();
    EXPECT_EQ(card.WaitFor([&] { return Port0(1, kCarrierKHz); }, kLimit, kEvery), systest::Wait::kFound)
        << Port0Text();
    EXPECT_EQ(one.traps[static_cast<size_t>(one.Find(SNMP_EVENT_INPUT_LOCK, heard))].vbs[2].text,
              slot + "Input channel is lock! Channel number is: 1");
}

TEST_F(SnmpSetCard, ASetFrequencyRelocksThePortAndBothFacesShowIt)
{
    systest::CardProcess card("snmp_set_frequency_test_");
    ASSERT_FALSE(card.root().empty());
    systest::WriteAllLevelsOn(card.root());
    systest::PeerChassis chassis(card, 50);
    ASSERT_TRUE(chassis.opened());
    // Two carriers at the input: 3840 and 3900 MHz under the 5150 MHz LNB.
    ASSERT_NO_FATAL_FAILURE(Start(card, chassis, WriteConf(),
                                  Port0Carriers({kCarrierKHz, 1250000})));
    ASSERT_EQ(card.WaitFor([&] { return Port0(1, kCarrierKHz); }, kLimit, kEvery), systest::Wait::kFound)
        << Port0Text() << LogTail();
    long agent = -1;
    ASSERT_EQ(card.WaitFor([&] { return (agent = AgentFrequency()) == kFrequencyMHz; }, kLimit, kEvery),
              systest::Wait::kFound)
        << agent << LogTail();
    EXPECT_EQ(WebFrequency(), kFrequencyMHz);

    ASSERT_NO_FATAL_FAILURE(SetFrequency(3900));
    // Relocked on the other carrier: tuned to 1250 MHz at the input.
    ASSERT_EQ(card.WaitFor([&] { return Port0(1, 1250000); }, kLimit, kEvery), systest::Wait::kFound)
        << Port0Text() << LogTail();
    EXPECT_EQ(AgentFrequency(), 3900);
    EXPECT_EQ(WebFrequency(), 3900);
    // The rest of the record stays.
    const testsnmp::Reply rest =
        testsnmp::Ask(Peer(), SNMP_MSG_GET,
                      {{Setting(4, 1), ASN_NULL, 0, ""}, {Setting(5, 1), ASN_NULL, 0, ""}}, "public");
    ASSERT_TRUE(rest.answered);
    ASSERT_EQ(rest.vbs.size(), 2u);
    EXPECT_EQ(rest.vbs[0].integer, kSymbolRate);
    EXPECT_EQ(rest.vbs[1].integer, kLnbMHz);
    const Json params = Web("GetSubboardParam.w");
    EXPECT_EQ(Num(WebChannel(params), "symbolrate"), kSymbolRate) << Text(params);
    EXPECT_EQ(Num(WebChannel(params), "lnbfrequency"), kLnbMHz);
}

TEST_F(SnmpSetCard, WithoutAWriteCommunityEverySetIsRefused)
{
    systest::CardProcess card("snmp_set_refused_test_");
    ASSERT_FALSE(card.root().empty());
    systest::WriteAllLevelsOn(card.root());
    systest::PeerChassis chassis(card, 52);
    ASSERT_TRUE(chassis.opened());
    ASSERT_NO_FATAL_FAILURE(Start(card, chassis, systest::ReadText(fs::path(SOURCE_DIR) / "data/snmp/snmpd.conf"),
                                  Port0Carriers({kCarrierKHz, 1250000})));
    ASSERT_EQ(card.WaitFor([&] { return Port0(1, kCarrierKHz); }, kLimit, kEvery), systest::Wait::kFound)
        << Port0Text() << LogTail();
    // The agent answers the read community.
    testsnmp::Reply up;
    ASSERT_EQ(card.WaitFor(
                  [&] {
                      up = testsnmp::Ask(Peer(), SNMP_MSG_GET, {{testsnmp::Oid({8, 1, 1, 1, 1, 1}), ASN_NULL, 0, ""}},
                                         "public");
                      return up.answered && up.status == SNMP_ERR_NOERROR;
                  },
                  kLimit, kEvery),
              systest::Wait::kFound)
        << up.status << LogTail();

    // Each set alone, then all in one request: a retune to the other carrier,
    // the LNB, a tuner reboot, the DiSEqC bytes and the card's reboot.
    std::vector<testsnmp::Vb> sets = {{Setting(3, 1), ASN_INTEGER, 3900, ""},
                                      {Setting(5, 1), ASN_INTEGER, 5190, ""},
                                      {Setting(8, 1), ASN_INTEGER, 1, ""},
                                      {Setting(11, 1), ASN_OCTET_STR, 0, "E0103800"},
                                      {testsnmp::Oid({8, 5, 1, 0}), ASN_INTEGER, 1, ""},
                                      {testsnmp::Oid({8, 10, 1, 0}), ASN_INTEGER, 0, ""}};
    std::vector<std::vector<testsnmp::Vb>> requests;
    for (const auto &v : sets) requests.push_back({v});
    requests.push_back(sets);
    for (size_t n = 0; n < requests.size(); ++n) {
        SCOPED_TRACE(n);
        const auto &request = requests[n];
        const testsnmp::Reply r = testsnmp::Ask(Peer(), SNMP_MSG_SET, request, "public");
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(r.status, SNMP_ERR_NOACCESS);
        EXPECT_EQ(r.index, 1);
    }
    // A community the agent does not know gets no answer at all.
    EXPECT_FALSE(testsnmp::Ask(Peer(), SNMP_MSG_SET, sets, "private").answered);
    EXPECT_FALSE(testsnmp::Ask(Peer(), SNMP_MSG_SET, sets, kWriteCommunity).answered);

    // Nothing changed: the record, the tuning; no restart asked of the back board.
    const Json params = Web("GetSubboardParam.w");
    ASSERT_NE(WebChannel(params), nullptr) << Text(params);
    EXPECT_EQ(Num(WebChannel(params), "satellitefrequency"), kFrequencyMHz);
    EXPECT_EQ(Num(WebChannel(params), "lnbfrequency"), kLnbMHz);
    EXPECT_TRUE(Port0(1, kCarrierKHz)) << Port0Text();
    for (const auto &r : backboard::Peer_Received(chassis.peer)) EXPECT_NE(r.cmd, kCmdReboot);
}

}  // namespace

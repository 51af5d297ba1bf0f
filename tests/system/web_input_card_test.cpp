// Whole process, seen from a browser's side with curl: on the simulated ABS-S
// card with a feed on port 0, a new frequency marks the channel changed, the
// monitor relocks it and the input status shows lock and bit-rates; a channel
// search asks for a rescan; the TS view lists every input channel.
#include "tuner/adapter_abs.h"

#include "common/http_client.h"
#include "system/browser.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"

#include <gtest/gtest.h>

#include <cJSON.h>

#include <array>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSlot = 4;
constexpr auto kLimit = std::chrono::seconds(90);
constexpr double kSmallTsBitrate = 3760000;  // tests/fixtures/small.ts: 2,500 packets/s
constexpr const char *kToken = R"({"token": "t"})";

using systest::Browser;
using Json = systest::Json;

double Num(const cJSON *o, const char *key)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsNumber(v) ? v->valuedouble : -1e300;
}
const cJSON *Data(const Json &j) { return cJSON_GetObjectItem(j.get(), "data"); }
const cJSON *Channel0(const Json &status)
{
    const cJSON *port = cJSON_GetArrayItem(cJSON_GetObjectItem(Data(status), "portlist"), 0);
    return cJSON_GetArrayItem(cJSON_GetObjectItem(port, "channellist"), 0);
}

TEST(WebInputCard, RetuneRelockStatusAndChannelSearchOverHttp)
{
    systest::CardProcess card("web_input_card_test_");
    ASSERT_FALSE(card.root().empty());
    systest::WriteAllLevelsOn(card.root());
    systest::PeerChassis chassis(card, 12);
    ASSERT_TRUE(chassis.opened());
    const std::string net = chassis.net();

    // Port 0 starts 60 MHz off the carrier the model sends (3840 MHz behind 5150 MHz).
    std::array<AbsTunerParam, TUNER_ABS_RECORDS> params{};
    for (auto &p : params) p = {3840, 27500, 5150, 0, 0, 1, 0, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 6, 0};
    params[0].u32FreMHz = 3900;
    fs::create_directories(card.root() / "ombrix_data");
    std::ofstream(card.root() / "ombrix_data/tuner_abs.config", std::ios::binary)
        .write(reinterpret_cast<const char *>(params.data()), sizeof(params));
    const unsigned short web = testcommon::FreeLoopbackPort();
    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": " << kSlot << ", \"board_value\": 6, \"port_count\": 2},\n"
                                  << " \"serial_tty\": \"" << chassis.serial.pty.follower << "\",\n"
                                  << " \"addresses\": {\"fallback_backboard\": \"" << net << "10\", "
                                  << "\"fallback_card_base\": \"" << net << "11\"},\n"
                                  << " \"web_port\": " << web << ", \"snmp_port\": " << testcommon::FreeLoopbackPort() << ",\n"
                                  << " \"rf_inputs\": [{\"port\": 0, \"carriers\": [{\"frequency_khz\": 1310000, "
                                  << "\"standard\": \"abss\", \"symbol_rate\": 27500}]}],\n"
                                  << " \"inputs\": [{\"port\": 0, \"feed\": \"" << FIXTURES_DIR << "/small.ts\"}]}\n";
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started());
    // The web server serves on the card's own address of its slot.
    const Browser browser("127.0.0." + std::to_string(11 + kSlot), web);
    ASSERT_EQ(card.WaitFor([&] { return browser.Serving(); }, kLimit, std::chrono::milliseconds(200)),
              systest::Wait::kFound)
        << systest::ReadText(card.Output());
    SCOPED_TRACE(card.DeviceLog());

    Json status = browser.Post("GetInputTSStatus.w", kToken);
    ASSERT_NE(status, nullptr);
    ASSERT_EQ(Num(status.get(), "code"), 0);
    EXPECT_EQ(Num(Channel0(status), "lockstatus"), 0) << "off the carrier";

    // The change and the scan state read right after it, in one curl run.
    auto replies = browser.Post(
        {{"SetSubboardParam.w",
          R"({"token": "t", "portlist": [{"port": 0, "channellist": [{"channel": 0, "satellitefrequency": 3840}]}]})"},
         {"GetOneChannelScanStatus.w", R"({"token": "t", "port": 0, "channel": 0})"}});
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(Num(replies[0].get(), "code"), 0);
    const double state = Num(Data(replies[1]), "status");
    // 1 only when the monitor relocked in between and asked for the rescan itself.
    if (state != 2) {
        EXPECT_EQ(state, 1);
        EXPECT_NE(card.DeviceLog().find("Channel[0] Tuner_RelockSignal_1"), std::string::npos);
    }

    ASSERT_EQ(card.WaitFor(
                  [&] {
                      status = browser.Post("GetInputTSStatus.w", kToken);
                      const cJSON *c = Channel0(status);
                      return Num(c, "lockstatus") == 1 && Num(c, "totalbitrate") == kSmallTsBitrate;
                  },
                  kLimit, std::chrono::milliseconds(250)),
              systest::Wait::kFound);
    const cJSON *c = Channel0(status);
    EXPECT_EQ(Num(c, "effectivebitrate") > 0, true);
    EXPECT_EQ(Num(c, "frequencytune"), 0) << "the ABS-S card keeps no DVB-S/S2 records";
    EXPECT_TRUE(cJSON_IsObject(cJSON_GetObjectItem(Data(status), "status")));

    // The new frequency reached the tuner file and the JSON copy.
    std::array<AbsTunerParam, TUNER_ABS_RECORDS> stored{};
    std::ifstream(card.root() / "ombrix_data/tuner_abs.config", std::ios::binary)
        .read(reinterpret_cast<char *>(stored.data()), sizeof(stored));
    EXPECT_EQ(stored[0].u32FreMHz, 3840u);
    EXPECT_TRUE(fs::exists(card.root() / "ombrix_data/oid.json"));
    Json param = browser.Post("GetSubboardParam.w", kToken);
    EXPECT_EQ(Num(Channel0(param), "satellitefrequency"), 3840);

    // A channel search: the settings are stored and the channel asks for a rescan.
    replies = browser.Post({{"GetChannelSearchInfo.w",
                             R"({"token": "t", "port": 0, "channel": 0, "searchflag": 0, "scantime": 2000})"},
                            {"GetOneChannelScanStatus.w", R"({"token": "t", "port": 0, "channel": 0})"}});
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(Num(replies[0].get(), "code"), 0);
    EXPECT_EQ(Num(Data(replies[1]), "status"), 1);

    Json info = browser.Post("GetSubboardTSInfo.w", kToken);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(Num(info.get(), "code"), 0);
    EXPECT_EQ(Num(Data(info), "scantime"), 2000);
    EXPECT_EQ(Num(Data(info), "version"), 100);
    const cJSON *ports = cJSON_GetObjectItem(Data(info), "portlist");
    ASSERT_TRUE(cJSON_IsArray(ports));
    int channels = 0;
    const cJSON *port = nullptr;
    cJSON_ArrayForEach(port, ports) channels += cJSON_GetArraySize(cJSON_GetObjectItem(port, "channellist"));
    EXPECT_EQ(channels, 2) << "one object per input channel of the card";
}

}  // namespace

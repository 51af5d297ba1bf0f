// TS-over-IP output settings on the simulated ABS-S card with 128 output channels.
#include "web/web_tsip.h"

#include "board/param.h"
#include "board/resource.h"
#include "core/log.h"
#include "core/platform.h"
#include "routing/tsip.h"
#include "routing/tsip_params.h"
#include "tsmodel/store.h"
#include "web/input_model.h"
#include "web/tuner_card.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using webtest::Code;
using webtest::Command;
using webtest::Data;
using webtest::Keys;
using webtest::Number;
using V = std::vector<std::string>;

// Drives the IP output read and write commands on two global parameter records: the editing copy,
// which the web commands read and change, and the live one, which the outputs use. SetUp brings
// both to the factory state, and Write sends one port's channel list. An accepted write goes to
// the editing copy and then to the live record; a refused one has to leave things as they were,
// which the tests check by comparing whole structs with snapshots. Some live values differ from
// what was written, and they come back to the editing copy when a channel is enabled.
class WebTsip : public webtest::TunerCard {
protected:
    void SetUp() override
    {
        TunerCard::SetUp();
        ASSERT_NO_FATAL_FAILURE(Card(6, 0, 6));
        // One input port, four inputs and 128 outputs; the channel tests depend on the last
        // number.
        ASSERT_NO_FATAL_FAILURE(Counts(1, 4, 128));
        const u8 mac[6] = {0x02, 0xAB, 0x00, 0x00, 0x00, 0x07};
        std::memcpy(Resource_getSelfHandle()->au8MacAddr, mac, 6);
        webtest::FreshLiveStore();
        // WithoutAPortListNothingIsApplied counts a DEBUG line, which needs this level.
        log_SetLevel("DEBUG", 1);
        // As the start-up leaves it after a factory initialisation.
        TSIP_ParamInit();
        *Parameter_GetTsipParamsHandle_Web() = *Parameter_GetTsipParamsHandle();
        Clear();
    }
    void TearDown() override
    {
        // Both records are global and outlive the fixture, so they go back to the factory state
        // before the base class tears down.
        TSIP_ParamInit();
        *Parameter_GetTsipParamsHandle_Web() = *Parameter_GetTsipParamsHandle();
        TunerCard::TearDown();
    }
    static webtest::Json Read() { return Command("GetIPOutputSettings.w", R"({"token": "t"})"); }
    static const cJSON *Channel(const webtest::Json &reply, int c)
    {
        const cJSON *port = cJSON_GetArrayItem(cJSON_GetObjectItem(Data(reply), "portlist"), 0);
        return cJSON_GetArrayItem(cJSON_GetObjectItem(port, "channellist"), c);
    }
    // A missing key and a value that is not a string both give an empty text, so a failed check
    // shows as a mismatch and not as a null read.
    static std::string Text(const cJSON *o, const char *key)
    {
        const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
        return cJSON_IsString(v) ? v->valuestring : "";
    }
    // keys is pasted straight after the token, so it has to be empty or start with a comma;
    // channels is the inside of a JSON array, and an empty string makes an empty list.
    static webtest::Json Write(const std::string &keys, const std::string &channels)
    {
        return Command("SetIPOutputSetting.w", R"({"token": "t")" + keys +
                                                   R"(, "portlist": [{"port": 0, "channellist": [)" + channels +
                                                   "]}]}");
    }
    static TsipOutputParams &Live() { return *Parameter_GetTsipParamsHandle(); }
    static TsipOutputParams &Editing() { return *Parameter_GetTsipParamsHandle_Web(); }
};

TEST_F(WebTsip, FactoryRead)
{
    // Changed in the editing copy alone, so the read below shows which record it takes.
    Editing().enable[5] = 1;
    Editing().mac1[5] = 0x11223344;
    auto reply = Read();
    ASSERT_EQ(Code(reply), 0);
    const cJSON *data = Data(reply);
    EXPECT_EQ(Keys(data), (V{"networkenable", "ipaddress", "netmask", "gateway", "interval", "delpackage", "mac",
                             "portlist", "isdataportedit"}));
    EXPECT_EQ(Number(data, "interval"), 100);
    EXPECT_EQ(Number(data, "networkenable"), 0);
    EXPECT_EQ(Number(data, "isdataportedit"), 0);
    EXPECT_EQ(Text(data, "mac"), "02:AB:00:00:00:07") << "the card's own, whatever the channels hold";
    const cJSON *ports = cJSON_GetObjectItem(data, "portlist");
    ASSERT_EQ(cJSON_GetArraySize(ports), 1);
    EXPECT_EQ(Number(cJSON_GetArrayItem(ports, 0), "port"), 0);
    ASSERT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(cJSON_GetArrayItem(ports, 0), "channellist")), 128);
    const cJSON *first = Channel(reply, 0);
    EXPECT_EQ(Keys(first), (V{"channel", "enable", "sport", "ip", "dport", "protocol", "TSPN", "rate", "ENMac", "mac",
                              "dataport"}));
    EXPECT_EQ(Number(first, "enable"), 0);
    EXPECT_EQ(Number(first, "sport"), 1000);
    EXPECT_EQ(Text(first, "ip"), "227.10.30.1");
    EXPECT_EQ(Number(first, "dport"), 1234);
    EXPECT_EQ(Number(first, "TSPN"), 7);
    EXPECT_EQ(Number(first, "rate"), 25);
    EXPECT_EQ(Text(first, "mac"), "00:00:00:00:00:00");
    EXPECT_EQ(Text(Channel(reply, 127), "ip"), "227.10.30.128");
    EXPECT_EQ(Number(Channel(reply, 127), "channel"), 127);
    // mac1 holds the first four bytes and mac2 the last two, so 0x11223344 with mac2 at 0 reads as
    // 11:22:33:44:00:00.
    EXPECT_EQ(Text(Channel(reply, 5), "mac"), "11:22:33:44:00:00") << "the editing copy is what is read";
    EXPECT_EQ(Code(Command("GetIPOutputSettings.w", "{}")), 774);
}

TEST_F(WebTsip, WriteAppliesTheWholeCopy)
{
    auto reply = Write(R"(, "networkenable": 1, "ipaddress": 167772161, "netmask": 4294967040, "gateway": 167772417,
                          "delpackage": 1)",
                       R"({"channel": 0, "enable": 1, "rate": 12.345, "ip": "239.1.1.1", "sport": 65535},
                          {"channel": 1, "ip": 4009820417, "ENMac": 1, "mac1": 16909060, "mac2": 1286,
                           "dport": 5000, "protocol": 2, "TSPN": 4, "dataport": 3},
                          {"enable": 1})");
    ASSERT_EQ(Code(reply), 0);
    EXPECT_EQ(Count("INFO", "WEB", "WEB: IP Output > click Apply button!(web_SetTsipOutputParams)"), 1);
    EXPECT_EQ(std::memcmp(&Live(), &Editing(), sizeof(TsipOutputParams)), 0) << "applied";
    EXPECT_TRUE(std::filesystem::exists(Path_Resolve(TSIP_PARAM_FILE)));
    reply = Read();
    const cJSON *data = Data(reply);
    EXPECT_EQ(Number(data, "networkenable"), 1);
    EXPECT_EQ(Number(data, "ipaddress"), 167772161);
    EXPECT_EQ(Number(data, "netmask"), 4294967040.0);
    EXPECT_EQ(Number(data, "gateway"), 167772417);
    EXPECT_EQ(Number(data, "delpackage"), 1);
    const cJSON *c0 = Channel(reply, 0);
    EXPECT_EQ(Number(c0, "enable"), 1);
    // The rate comes back with two decimals, 12.345 as 12.34.
    EXPECT_EQ(Number(c0, "rate"), 12.34);
    EXPECT_EQ(Text(c0, "ip"), "239.1.1.1") << "the dotted form the read gives";
    EXPECT_EQ(Number(c0, "sport"), 65535);
    const cJSON *c1 = Channel(reply, 1);
    EXPECT_EQ(Text(c1, "ip"), "239.1.1.1");
    // 16909060 is 0x01020304 and 1286 is 0x0506, which together make the six bytes.
    EXPECT_EQ(Text(c1, "mac"), "01:02:03:04:05:06");
    EXPECT_EQ(Number(c1, "ENMac"), 1);
    EXPECT_EQ(Number(c1, "dport"), 5000);
    EXPECT_EQ(Number(c1, "protocol"), 2);
    EXPECT_EQ(Number(c1, "TSPN"), 4);
    EXPECT_EQ(Number(c1, "dataport"), 3);
    EXPECT_EQ(Number(c1, "enable"), 0);
    EXPECT_EQ(Number(Channel(reply, 2), "enable"), 0) << "an element without a channel is skipped";
}

TEST_F(WebTsip, TwoOutputsCannotShareADestinationAddressAndPort)
{
    // Factory destinations: 227.10.30.1 + channel, port 1234.
    const struct {
        const char *what;
        std::string channels;
    } refused[] = {
        {"the address of another output with the same port", R"({"channel": 1, "ip": "227.10.30.1"})"},
        {"the address as a number", R"({"channel": 1, "ip": 3809091073})"},
        {"two outputs moved onto one destination", R"({"channel": 2, "ip": "239.9.9.9"}, {"channel": 3, "ip": "239.9.9.9"})"},
        {"a port and an address in one element", R"({"channel": 4, "dport": 1234, "ip": "227.10.30.6"})"},
    };
    const auto before = std::make_unique<TsipOutputParams>(Editing());
    const auto live = std::make_unique<TsipOutputParams>(Live());
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        // The interval rides along to show that one clash drops the whole request, card-wide keys
        // included.
        EXPECT_EQ(Code(Write(R"(, "interval": 55)", c.channels)), 4);
        EXPECT_EQ(std::memcmp(before.get(), &Editing(), sizeof(TsipOutputParams)), 0) << "nothing taken";
        EXPECT_EQ(std::memcmp(live.get(), &Live(), sizeof(TsipOutputParams)), 0) << "nothing applied";
    }
    EXPECT_EQ(Count("ERROR", "WEB", "already used by output channel"), 4);

    // Across requests: a port first, then the address that meets it.
    ASSERT_EQ(Code(Write("", R"({"channel": 1, "dport": 5000}, {"channel": 2, "dport": 5000})")), 0);
    ASSERT_EQ(Code(Write("", R"({"channel": 2, "ip": "227.10.30.2"})")), 4);
    EXPECT_EQ(Text(Channel(Read(), 2), "ip"), "227.10.30.3");
    // The same address passes once the port in the same element differs, so the pair is judged
    // after both keys are read.
    ASSERT_EQ(Code(Write("", R"({"channel": 2, "ip": "227.10.30.2", "dport": 5001})")), 0);
    EXPECT_EQ(Text(Channel(Read(), 2), "ip"), "227.10.30.2");
    // Two outputs swapping their destinations in one request is no clash.
    ASSERT_EQ(Code(Write("", R"({"channel": 1, "dport": 5001}, {"channel": 2, "dport": 5000})")), 0);
    EXPECT_EQ(Number(Channel(Read(), 1), "dport"), 5001);
    // An unchanged destination is not judged again.
    ASSERT_EQ(Code(Write("", R"({"channel": 1, "ip": "227.10.30.2", "enable": 1})")), 0);
}

// Zero is replaced by 100 in the live record. The editing copy gets that 100 through the copy back
// that an enabled channel causes, which is why the second write reads 100 and the first reads 0.
TEST_F(WebTsip, ZeroIntervalWithAndWithoutEnabledChannels)
{
    ASSERT_EQ(Code(Write(R"(, "interval": 0)", "")), 0);
    EXPECT_EQ(Live().interval, 100) << "the outputs use 100";
    EXPECT_EQ(Number(Data(Read()), "interval"), 0) << "every channel off: the copy keeps what was written";

    ASSERT_EQ(Code(Write(R"(, "interval": 0)", R"({"channel": 3, "enable": 1})")), 0);
    EXPECT_EQ(Number(Data(Read()), "interval"), 100);
}

TEST_F(WebTsip, WithoutAPortListNothingIsApplied)
{
    const auto before = std::make_unique<TsipOutputParams>(Editing());
    auto reply = Command("SetIPOutputSetting.w", R"({"token": "t", "interval": 40, "gateway": 167772161})");
    EXPECT_EQ(Code(reply), 4);
    EXPECT_EQ(Count("DEBUG", "WEB", "get port list error"), 1);
    EXPECT_EQ(Live().interval, 100);
    EXPECT_EQ(std::memcmp(before.get(), &Editing(), sizeof(TsipOutputParams)), 0) << "refused whole: nothing kept";
    EXPECT_EQ(g_isSetTsipParameter.load(), 0);
    // An address as text is no number: refused too.
    EXPECT_EQ(Code(Command("SetIPOutputSetting.w", R"({"token": "t", "gateway": "10.0.0.1", "portlist": []})")), 4);
    // A channel's ip may be dotted text, but the card-wide gateway has to be a number.
    EXPECT_EQ(std::memcmp(before.get(), &Editing(), sizeof(TsipOutputParams)), 0);

    // An empty list applies what the copy holds.
    ASSERT_EQ(Code(Command("SetIPOutputSetting.w", R"({"token": "t", "interval": 40, "portlist": []})")), 0);
    EXPECT_EQ(Live().interval, 40);
    EXPECT_EQ(g_isSetTsipParameter.load(), 0);
    EXPECT_EQ(Code(Command("SetIPOutputSetting.w", R"({"portlist": []})")), 774);
}

TEST_F(WebTsip, ChannelsBeyondTheOutputsAreRefusedWhole)
{
    const auto before = std::make_unique<TsipOutputParams>(Editing());
    // One port of 128 channels: port 1 channel 0 would be card-wide channel 128.
    for (const char *element : {R"({"port": 1, "channellist": [{"channel": 0, "enable": 1, "dport": 1}]})",
                                R"({"port": 0, "channellist": [{"channel": 128, "dport": 2}]})",
                                R"({"port": 0, "channellist": [{"channel": -1, "dport": 3}]})",
                                R"({"port": -1, "channellist": [{"channel": 127, "dport": 4}]})",
                                R"({"port": 0, "channellist": [{"channel": 0.5, "dport": 4}]})"}) {
        SCOPED_TRACE(element);
        // A valid element for channel 127 follows the bad one, so the test also catches a write
        // that drops the bad element and keeps the rest. Port -1 with channel 127 would come to -1
        // * 128 + 127 = -1.
        const std::string body = std::string(R"({"token": "t", "interval": 40, "portlist": [)") + element +
                                 R"(, {"port": 0, "channellist": [{"channel": 127, "dport": 9}]}]})";
        EXPECT_EQ(Code(Command("SetIPOutputSetting.w", body)), 4);
        EXPECT_EQ(std::memcmp(before.get(), &Editing(), sizeof(TsipOutputParams)), 0) << "nothing taken";
    }
    // The first element has no port and is skipped, so channel 1 keeps its dport. Channel 127
    // appears twice and both parts add up: dport from one, TSPN from the other.
    auto reply = Command("SetIPOutputSetting.w", R"({"token": "t", "portlist": [
        {"channellist": [{"channel": 1, "dport": 5}]},
        {"port": 0, "channellist": [{"channel": 127, "dport": 6}, {"channel": 127, "TSPN": 3}]}]})");
    ASSERT_EQ(Code(reply), 0);
    auto expected = std::make_unique<TsipOutputParams>(*before);
    expected->dport[127] = 6;
    expected->TSPN[127] = 3;
    EXPECT_EQ(std::memcmp(expected.get(), &Editing(), sizeof(TsipOutputParams)), 0) << "channel 127 alone changed";
}

TEST_F(WebTsip, Adapters)
{
    EXPECT_EQ(web_GetTsipOutputParams(nullptr), 4u);
    EXPECT_EQ(web_SetTsipOutputParams(nullptr), 4u);
    auto copy = std::make_unique<TsipOutputParams>();
    Editing().dport[9] = 4321;
    // The get reads the editing copy, where dport was just set, and not the live record.
    ASSERT_EQ(web_GetTsipOutputParams(copy.get()), 0u);
    EXPECT_EQ(copy->dport[9], 4321);
    copy->enable[9] = 1;
    ASSERT_EQ(web_SetTsipOutputParams(copy.get()), 0u);
    EXPECT_EQ(Live().enable[9], 1);
    EXPECT_EQ(Editing().enable[9], 1) << "an enabled channel copies the live record back";
}

}  // namespace

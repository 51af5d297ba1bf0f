// Tuner parameter commands: keys by effective type, round trips, the scan
// state a set leaves and the per-channel edit lock.
#include "web/web_input.h"

#include "gather/jsoncopy.h"
#include "scan/scanreq.h"
#include "web/tuner_card.h"
#include "web/web_tuner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using webtest::Code;
using webtest::Command;
using webtest::Data;
using webtest::Keys;
using webtest::Number;

// A missing or non-string value gives "<missing>" rather than a crash on a null valuestring.
std::string Text(const cJSON *object, const char *key)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsString(item) ? item->valuestring : "<missing>";
}

constexpr const char *kToken = R"({"token": "t"})";

// port and channel are positions in the two arrays, not the numbers written in the elements. The
// pointer belongs to the reply: a temporary reply is good for use within the same expression,
// anything longer needs a named one.
const cJSON *ChannelObject(const webtest::Json &reply, int port, int channel)
{
    const cJSON *p = cJSON_GetArrayItem(cJSON_GetObjectItem(Data(reply), "portlist"), port);
    return cJSON_GetArrayItem(cJSON_GetObjectItem(p, "channellist"), channel);
}

// Wraps channel objects in a request for one port. The text holds the objects without the square
// brackets, separated by commas, so one call can carry several channels.
std::string SetBody(const std::string &channels, int port = 0)
{
    return R"({"token": "t", "portlist": [{"port": )" + std::to_string(port) + R"(, "channellist": [)" + channels +
           "]}]}";
}

class WebParam : public webtest::TunerCard {
protected:
    void SetUp() override
    {
        TunerCard::SetUp();
        // The tests tell three values apart: 0 is idle, 1 a channel in a scan, and 2 what a set
        // leaves when it changed the parameters. Starting from 0 makes a 2 proof of a change.
        for (u8 c = 0; c < SCAN_CHANNELS; ++c) ScanCount[c] = 0;
    }
};

TEST_F(WebParam, KeysAndOrderByEffectiveType)
{
    using V = std::vector<std::string>;
    // The type follows from several inputs together. Board 5 is J.83B or ISDB-T depending on
    // dvbc01, board 0 is DVB-C or DTMB depending on select, and the model name adds keys for the
    // two 01 variants. The order of the keys is part of what is checked.
    const struct {
        const char *name;
        u32 board, select, dvbc01;
        const char *model;
        V keys;
    } cases[] = {
        {"DVB-C", 0, 0, 6, "", {"qammode", "symbolrate", "frequency"}},
        {"DVB-S2 CI", 1, 0, 6, "", {"enable", "symbolrate", "satellitefrequency", "lnbfrequency", "carriersearchrange",
                                    "lnbpowersupport", "lnb22khz"}},
        {"DVB-S2 CI-01", 1, 0, 6, "JN-DVBS2CI-01",
         {"enable", "symbolrate", "satellitefrequency", "lnbfrequency", "carriersearchrange", "lnbpowersupport",
          "lnb22khz", "plsmode", "streamstatus", "isinum", "eqcenable", "eqcbyte", "eqcport"}},
        {"DTMB", 0, 2, 6, "", {"frequency", "qammode"}},
        {"FTA", 2, 0, 6, "", {"symbolrate", "satellitefrequency", "lnbfrequency", "carriersearchrange",
                              "lnbpowersupport", "lnb22khz", "eqcenable", "eqcbyte", "eqcport"}},
        {"FTA-01", 2, 0, 6, "JN-DVBS2FTA-01",
         {"symbolrate", "satellitefrequency", "lnbfrequency", "carriersearchrange", "lnbpowersupport", "lnb22khz",
          "eqcenable", "eqcbyte", "eqcport", "plsmode", "streamstatus", "isinum"}},
        {"DVB-T2", 3, 0, 6, "", {"frequency", "qammode", "plp1", "plp2", "plp3", "plp4", "plpenable1", "plpenable2",
                                 "plpenable3", "plpenable4", "plpid", "plpidarr"}},
        {"ATSC", 4, 0, 6, "", {"frequency", "channelstandard"}},
        {"J.83B", 5, 0, 6, "", {"qammode", "symbolrate", "frequency"}},
        {"ISDB-T", 5, 0, 7, "", {"frequency", "bandwidth"}},
        {"ABS-S", 6, 0, 6, "", {"enable", "symbolrate", "satellitefrequency", "lnbfrequency", "lnbpowersupport",
                                "lnb22khz", "eqcenable", "eqcbyte", "eqcport"}},
        {"CAM", 7, 0, 6, "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Card(c.board, c.select, c.dvbc01, R"(, "hw_version_pins": 7)", c.model));
        // The channels are spread over two ports, so each has half of them. The number depends on
        // the card, so it is read after Card and before Counts.
        const u32 perPort = FPGA_GetPortNumber() / 2;
        // With 0 channels per port the inner loop would not run and the row would pass without
        // checking a key.
        ASSERT_GE(perPort, 1u);
        ASSERT_NO_FATAL_FAILURE(Counts(2, static_cast<u16>(2 * perPort), 0));
        const auto reply = Command("GetSubboardParam.w", kToken);
        ASSERT_EQ(Code(reply), 0);
        const cJSON *ports = cJSON_GetObjectItem(Data(reply), "portlist");
        ASSERT_EQ(cJSON_GetArraySize(ports), 2);
        for (int p = 0; p < 2; ++p) {
            EXPECT_EQ(Number(cJSON_GetArrayItem(ports, p), "port"), p);
            ASSERT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(cJSON_GetArrayItem(ports, p), "channellist")),
                      static_cast<int>(perPort));
            for (int ch = 0; ch < static_cast<int>(perPort); ++ch) {
                // "channel" comes first for each type. The CAM row has no keys of its own, so its
                // objects consist of the channel number alone.
                V keys = {"channel"};
                keys.insert(keys.end(), c.keys.begin(), c.keys.end());
                EXPECT_EQ(Keys(ChannelObject(reply, p, ch)), keys);
                EXPECT_EQ(Number(ChannelObject(reply, p, ch), "channel"), ch);
            }
        }
    }
}

// Follows one set through the stored record, the scan state, the file copy and the view that reads
// it back.
TEST_F(WebParam, SatelliteSetRoundTripsAndScanState)
{
    ASSERT_NO_FATAL_FAILURE(Card(1, 0, 6, "", "JN-DVBS2CI-01"));
    // A string port skips its element; the others apply.
    auto reply = Command("SetSubboardParam.w",
                         R"({"token": "t", "portlist": [{"port": "0", "channellist": [{"channel": 0, "symbolrate": 1}]},
                             {"port": 0, "channellist": [{"channel": "1", "symbolrate": 2},
                              {"channel": 2, "enable": 0, "satellitefrequency": 11720000, "symbolrate": 30000,
                               "lnbfrequency": 10600, "carriersearchrange": 255, "lnbpowersupport": 2, "lnb22khz": 1,
                               "plsmode": 0, "isinum": 7, "eqcenable": 4, "eqcbyte": "E0103", "eqcport": 1,
                               "streamstatus": 9}]}]})");
    // Elements with a port or channel of the wrong type are skipped without making the command
    // fail.
    ASSERT_EQ(Code(reply), 0);
    S2TunerParam s{};
    ASSERT_EQ(web_GetS2TunerParam(2, &s), 0u);
    // The request sends enable 0, yet the stored value is 1.
    EXPECT_EQ(s.u32Enable, 1u);
    EXPECT_EQ(s.u32FreKHz, 11720000u);
    // Derived from the one frequency sent: 11720000 kHz / 1000 = 11720 MHz.
    EXPECT_EQ(s.u32FreMHz, 11720u);
    EXPECT_EQ(s.u32SymRate, 30000u);
    EXPECT_EQ(s.u32LNBFre, 10600u);
    EXPECT_EQ(s.u8CarrierSearchRange, 255u) << "the last value a byte holds";
    EXPECT_EQ(s.u32LNBVoltage, 2u);
    EXPECT_EQ(s.u32LNB22k, 1u);
    EXPECT_EQ(s.u32PLSMode, 0u);
    EXPECT_EQ(s.u8ISI, 7u);
    EXPECT_EQ(s.u32DisEqcMode, 4u);
    // "E0103" has five digits, read in pairs as E0, 10 and a last single 3, which becomes 0x03.
    // The view below therefore shows "E01003" and not the text that was sent.
    ASSERT_EQ(s.u8DisEqcByte_len, 3u);
    EXPECT_EQ(s.aru8DisEqcByte[0], 0xE0);
    EXPECT_EQ(s.aru8DisEqcByte[1], 0x10);
    EXPECT_EQ(s.aru8DisEqcByte[2], 0x03);
    EXPECT_EQ(ScanCount[2].load(), 2u);
    EXPECT_EQ(ScanCount[0].load(), 0u) << "skipped elements touch nothing";
    EXPECT_EQ(Count("INFO", "WEB", "WEB: Settings > click Apply button"), 1);
    // A successful set also leaves the data file on disk;
    // ABadChannelRefusesTheCommandBeforeAnyChannelChanges checks that a refused one does not.
    EXPECT_TRUE(std::filesystem::exists(Path_Resolve(DATA_JSON_FILE)));

    reply = Command("GetSubboardParam.w", kToken);
    const cJSON *ch = ChannelObject(reply, 0, 2);
    EXPECT_EQ(Number(ch, "enable"), 1);
    EXPECT_EQ(Number(ch, "satellitefrequency"), 11720000);
    EXPECT_STREQ(cJSON_GetObjectItem(ch, "eqcbyte")->valuestring, "E01003");
    EXPECT_EQ(Number(ch, "carriersearchrange"), 255);

    // Fourteen digits: only the first twelve count.
    ASSERT_EQ(Code(Command("SetSubboardParam.w", SetBody(R"({"channel": 2, "eqcbyte": "0102030405060708"})"))), 0);
    ASSERT_EQ(web_GetS2TunerParam(2, &s), 0u);
    // Twelve digits make six bytes, so index 5 is the last one, 06.
    EXPECT_EQ(s.u8DisEqcByte_len, 6u);
    EXPECT_EQ(s.aru8DisEqcByte[5], 0x06);

    // An unchanged re-apply, also of a channel in a scan, leaves it idle.
    ScanCount[2] = 1;
    ASSERT_EQ(Code(Command("SetSubboardParam.w", SetBody(R"({"channel": 2, "lnbfrequency": "5150"})"))), 0);
    EXPECT_EQ(ScanCount[2].load(), 0u);
    ASSERT_EQ(web_GetS2TunerParam(2, &s), 0u);
    // Because the text "5150" is not a number, nothing of the record changed, and that is why the
    // scan state above went from 1 to 0 and not to 2.
    EXPECT_EQ(s.u32LNBFre, 10600u) << "a string value is ignored";
}

TEST_F(WebParam, DiseqcOnTheFreeToAirCardWithoutADiseqcPathIsRefused)
{
    // The FTA card that is not the FTA-01 variant: its front end sends no DiSEqC.
    ASSERT_NO_FATAL_FAILURE(Card(2, 0, 6));
    S2TunerParam before{};
    ASSERT_EQ(web_GetS2TunerParam(0, &before), 0u);
    // DiSEqC is off to begin with, so the refusals below come from what is asked and not from what
    // is stored.
    ASSERT_EQ(before.u32DisEqcMode, 0u);
    // Two ways to ask for DiSEqC, by port and by bytes. The first also carries a valid symbol
    // rate, which must be lost with the rest.
    const char *asks[] = {R"({"channel": 0, "symbolrate": 30000, "eqcenable": 2, "eqcport": 1})",
                          R"({"channel": 0, "eqcenable": 4, "eqcbyte": "E01038F0"})"};
    for (const char *ask : asks) {
        SCOPED_TRACE(ask);
        const auto reply = Command("SetSubboardParam.w", SetBody(ask));
        EXPECT_EQ(Code(reply), 1);
        EXPECT_EQ(Text(reply.get(), "description"), "Failure!");
        S2TunerParam after{};
        ASSERT_EQ(web_GetS2TunerParam(0, &after), 0u);
        // Compares the whole record, so a symbol rate stored before the refusal would be noticed.
        EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0) << "nothing of the channel stored";
    }
    // One message for each of the two refused requests.
    EXPECT_EQ(Count("ERROR", "WEB", "DiSEqC is not available on this front end"), 2);
    EXPECT_EQ(ScanCount[0].load(), 0u);
    // Without DiSEqC the same channel is taken.
    ASSERT_EQ(Code(Command("SetSubboardParam.w", SetBody(R"({"channel": 0, "symbolrate": 30000, "eqcenable": 0})"))),
              0);
    S2TunerParam after{};
    ASSERT_EQ(web_GetS2TunerParam(0, &after), 0u);
    EXPECT_EQ(after.u32SymRate, 30000u);

    // The FTA-01 variant takes it.
    ASSERT_NO_FATAL_FAILURE(Card(2, 0, 6, "", "JN-DVBS2FTA-01"));
    ASSERT_EQ(Code(Command("SetSubboardParam.w", SetBody(R"({"channel": 0, "eqcenable": 2, "eqcport": 1})"))), 0);
    ASSERT_EQ(web_GetS2TunerParam(0, &after), 0u);
    EXPECT_EQ(after.u32DisEqcMode, 2u);
    EXPECT_EQ(after.u32DisEqcPort, 1u);
}

TEST_F(WebParam, AbsTakesMegahertzAndNoDiseqcKeys)
{
    ASSERT_NO_FATAL_FAILURE(Card(6, 0, 6));
    AbsTunerParam before{};
    ASSERT_EQ(web_GetABSTunerParam(0, &before), 0u);
    // This type takes the frequency in MHz, while the DVB-S2 test above sends kHz. The DiSEqC keys
    // do not make the command fail; they are passed over, although GetSubboardParam lists them for
    // this type.
    ASSERT_EQ(Code(Command("SetSubboardParam.w", SetBody(R"({"channel": 0, "satellitefrequency": 3900, "enable": 0,
                                                              "eqcenable": 4, "eqcport": 3})"))),
              0);
    AbsTunerParam after{};
    ASSERT_EQ(web_GetABSTunerParam(0, &after), 0u);
    EXPECT_EQ(after.u32FreMHz, 3900u);
    // As on the DVB-S2 card, enable 0 is sent and 1 is stored.
    EXPECT_EQ(after.u32Enable, 1u);
    EXPECT_EQ(after.u32DisEqcMode, before.u32DisEqcMode);
    EXPECT_EQ(after.u32DisEqcPort, before.u32DisEqcPort);
    EXPECT_EQ(ScanCount[0].load(), 2u);
}

// Pins the units: the ISDB-T bandwidth is in whole MHz on the web side and in kHz in the record,
// and the frequency is in kHz on both.
TEST_F(WebParam, TerrestrialAndCableUnits)
{
    ASSERT_NO_FATAL_FAILURE(Card(5, 0, 7));
    ASSERT_EQ(Code(Command("SetSubboardParam.w", SetBody(R"({"channel": 1, "bandwidth": 6, "frequency": 473143})"))),
              0);
    ISDBTTunerParam i{};
    ASSERT_EQ(web_GetISDBTTunerParam(1, &i), 0u);
    EXPECT_EQ(i.u32BandWidthKhz, 6000u);
    EXPECT_EQ(i.u32FrequencyKHz, 473143u);
    // Set through the setter directly to get a value between two whole MHz. The view shows 6500 /
    // 1000 as 6, with the fraction dropped.
    i.u32BandWidthKhz = 6500;
    ASSERT_EQ(web_SetISDBTTunerParam(1, &i), 0u);
    EXPECT_EQ(Number(ChannelObject(Command("GetSubboardParam.w", kToken), 0, 1), "bandwidth"), 6);

    ASSERT_NO_FATAL_FAILURE(Card(3, 0, 6));
    ASSERT_EQ(Code(Command("SetSubboardParam.w", SetBody(R"({"channel": 0, "qammode": 7, "plp2": 255,
                                                              "plpenable2": 1})"))),
              0);
    // Kept in a variable because ch points into it and is used by several lines below.
    const auto view = Command("GetSubboardParam.w", kToken);
    const cJSON *ch = ChannelObject(view, 0, 0);
    EXPECT_EQ(Number(ch, "qammode"), 7);
    EXPECT_EQ(Number(ch, "plp2"), 255);
    EXPECT_EQ(Number(ch, "plpenable2"), 1);
    EXPECT_TRUE(cJSON_IsArray(cJSON_GetObjectItem(ch, "plpidarr")));
}

// Old and new are compared after the setter has run. Judged by the request, plpid 5 would count as
// a change; stored, it is 0 as before.
TEST_F(WebParam, ParametersChangedIsJudgedByWhatTheSetterStored)
{
    ASSERT_NO_FATAL_FAILURE(Card(3, 0, 6));
    // The PLP list holds PLP 0 alone: the setter turns an unknown PLP id into 0.
    ScanCount[0] = 1;
    ASSERT_EQ(Code(Command("SetSubboardParam.w", SetBody(R"({"channel": 0, "plpid": 5})"))), 0);
    EXPECT_EQ(Number(ChannelObject(Command("GetSubboardParam.w", kToken), 0, 0), "plpid"), 0);
    EXPECT_EQ(ScanCount[0].load(), 0u) << "nothing changed: idle";
    // The same plpid is sent again, so the frequency alone can account for the different outcome.
    ASSERT_EQ(Code(Command("SetSubboardParam.w", SetBody(R"({"channel": 0, "plpid": 5, "frequency": 706000})"))), 0);
    EXPECT_EQ(ScanCount[0].load(), 2u) << "the frequency changed";
}

TEST_F(WebParam, ABadChannelRefusesTheCommandBeforeAnyChannelChanges)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    // The file must not exist yet, or its absence at the end would prove nothing.
    ASSERT_EQ(std::filesystem::exists(Path_Resolve(DATA_JSON_FILE)), false);
    CTunerParam before{};
    ASSERT_EQ(web_GetCTunerParam(1, &before), 0u);
    // If the channel already had 706000, the check that it was left alone would pass even after a
    // wrong write.
    ASSERT_NE(before.u32FrequencyKHz, 706000u);
    // The valid channel comes first on purpose. A command that checked and stored one channel
    // after the other would have changed channel 1 before it met channel 4.
    const auto reply = Command("SetSubboardParam.w", SetBody(R"({"channel": 1, "frequency": 706000},
                                                                 {"channel": 4, "frequency": 714000})"));
    EXPECT_EQ(Code(reply), 4);
    CTunerParam c{};
    ASSERT_EQ(web_GetCTunerParam(1, &c), 0u);
    EXPECT_EQ(c.u32FrequencyKHz, before.u32FrequencyKHz) << "the earlier channel is left alone";
    EXPECT_FALSE(std::filesystem::exists(Path_Resolve(DATA_JSON_FILE))) << "no copy after a failure";
    // The next three give 774 for an object in place of the array, no port list at all, and a body
    // that is not complete JSON.
    EXPECT_EQ(Code(Command("SetSubboardParam.w", R"({"token": "t", "portlist": {}})")), 774);
    EXPECT_EQ(Code(Command("SetSubboardParam.w", R"({"token": "t"})")), 774);
    EXPECT_EQ(Code(Command("GetSubboardParam.w", "{")), 774);
}

TEST_F(WebParam, ConcurrentEditsOfOnePortKeepBothChanges)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    constexpr int kRounds = 200;
    // Each side changes its own field by read-modify-write under the edit lock.
    auto edit = [](bool frequency) {
        for (int i = 0; i < kRounds; ++i) {
            // Held until the end of the loop body, so it covers the read, the change and the
            // write. Without it one thread could write back a record read before the other's set,
            // and that other step would be lost.
            auto lock = web_LockTunerEdit(0);
            CTunerParam r{};
            // An ASSERT in here ends just this thread's function. The sums at the end would then
            // be too small as well.
            ASSERT_EQ(web_GetCTunerParam(0, &r), 0u);
            if (frequency) r.u32FrequencyKHz += 1;
            else r.u32SymbolRate += 1;
            ASSERT_EQ(web_SetCTunerParam(0, &r), 0u);
        }
    };
    CTunerParam start{};
    ASSERT_EQ(web_GetCTunerParam(0, &start), 0u);
    std::thread web(edit, true), snmp(edit, false);
    // Both threads must be finished before the record is read for the final comparison.
    web.join();
    snmp.join();
    CTunerParam end{};
    ASSERT_EQ(web_GetCTunerParam(0, &end), 0u);
    // Each side adds 1 in each of 200 rounds, so both fields must have grown by exactly 200; a
    // single lost update makes one of them fall short.
    EXPECT_EQ(end.u32FrequencyKHz, start.u32FrequencyKHz + kRounds);
    EXPECT_EQ(end.u32SymbolRate, start.u32SymbolRate + kRounds);
}

}  // namespace

// JSON parameter copy: round trips of every card type's tuner records and of
// the TS-over-IP block, what a recovery stores, and a damaged copy refused
// field by field.
#include "gather/jsoncopy.h"

#include "board/param.h"
#include "board/resource.h"
#include "board/status.h"
#include "common/files.h"
#include "common/log_capture.h"
#include "common/platform_select.h"
#include "core/platform.h"
#include "descramble/biss.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "routing/tsip_params.h"
#include "sim/gpio_sim.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"
#include "tuner/adapter_abs.h"
#include "tuner/adapter_annexb_isdbt.h"
#include "tuner/adapter_atsc.h"
#include "tuner/adapter_c.h"
#include "tuner/adapter_s2.h"
#include "tuner/adapter_tx.h"

#include <fstream>
#include <iterator>
#include <vector>
#include "board/cardtype.h"
#include "tuner/channelparams.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr u8 OWN_SLOT = 2;
constexpr u32 IN_PORTS = 2;
constexpr u32 IN_CHANNELS = 4;  // two per port
constexpr u32 OUT_CHANNELS = 16;

class JsonCopy : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        std::filesystem::create_directories(Path_Resolve("/ombrix_data"));
        Resource_Reset();
        Tuner_ResetTypeState();
        *Parameter_GetTsipParamsHandle() = {};
        *Parameter_GetTsipParamsHandle_Web() = {};
    }
    void TearDown() override
    {
        Resource_Reset();
        Tuner_ResetTypeState();
        LogCapture::TearDown();
    }

    // A started card of the board value with two input ports of two channels.
    void Card(u32 boardValue, u32 select = 0, u32 dvbc01 = 6, u32 hwPins = 0)
    {
        Tuner_ResetTypeState();
        Tuner_c_ResetState();
        Tuner_s2_ResetState();
        Tuner_AnnexB_ResetState();
        Tuner_tx_ResetState();
        Tuner_atsc_ResetState();
        Tuner_abs_ResetState();
        WriteSelect(TUNER_SELECT_FILE, select);
        WriteSelect(TUNER_SELECT_DVBC01_FILE, dvbc01);
        WriteSelect(TUNER_SELECT_TX_FILE, 0);
        WriteSelect(TUNER_SELECT_CAM_FILE, 9);
        const std::filesystem::path profile = root_ / "profile.json";
        std::ofstream(profile) << "{\"card\": {\"slot\": " << int(OWN_SLOT) << ", \"board_value\": " << boardValue
                               << ", \"port_count\": 4, \"hw_version_pins\": " << hwPins << "}}";
        testcommon::SelectPlatform(profile.string());
        ASSERT_EQ(SimProfile_Load(profile.string()), SIM_PROFILE_OK);
        SimSysfs_Create(SimProfile_Get());
        SimFpga_Reset();
        SimGpio_Reset();  // the version pins the profile sets
        FPGA_REG_Map();
        Tuner_checkType();
        if (select == TUNER_TYPE_DTMB && Tuner_GetTunerType() == TUNER_TYPE_DVBC) {
            Tuner_SetTunerSelectType(TUNER_TYPE_DTMB);
        }
        Status_SetSlotID(OWN_SLOT);
        Resource_st *self = Resource_getSelfHandle();
        ASSERT_NE(self, nullptr);
        self->u8PortNum = IN_PORTS;
        self->u16InputChannelNum = static_cast<u16>(Inputs());
        self->u16OutputChannelNum = OUT_CHANNELS;
        Tuner_c_Default();
        Tuner_dtmb_Default();
        Tuner_s2_Default();
        Tuner_AnnexB_Default();
        Tuner_ISDBT_Default();
        Tuner_tx_Default();
        Tuner_atsc_Default();
        Tuner_abs_Default();
        Clear();
    }

    // Two per port, as far as the card has inputs.
    static u32 Inputs() { return std::min<u32>(IN_CHANNELS, FPGA_GetPortNumber()) / IN_PORTS * IN_PORTS; }
    static void WriteSelect(const char *file, u32 value)
    {
        ASSERT_EQ(PARAM_WriteFile(file, &value, sizeof(value)), PARAM_OK);
    }
    static std::string OidText() { return testcommon::ReadText(Path_Resolve(DATA_JSON_FILE)); }
    static void WriteOid(const std::string &text) { testcommon::WriteText(Path_Resolve(DATA_JSON_FILE), text); }
    static std::unique_ptr<cJSON, void (*)(cJSON *)> Oid()
    {
        const std::string text = OidText();
        return {cJSON_Parse(text.c_str()), cJSON_Delete};
    }
};

// Per standard: writes a record made from a seed through the web setter, and
// reads the record back as bytes.
struct Standard {
    const char *name;
    u32 boardValue, select, dvbc01, hwPins;
    TunerType type;
    std::function<u32(u32 channel, u32 seed)> set;
    std::function<std::vector<u8>(u32 channel)> get;
};

template <typename R>
Standard Make(const char *name, u32 board, u32 select, u32 dvbc01, u32 pins, TunerType type,
              u32 (*get)(u32, R *), u32 (*set)(u32, const R *), void (*fill)(R &, u32))
{
    return {name, board, select, dvbc01, pins, type,
            [get, set, fill](u32 ch, u32 seed) {
                R r{};
                get(ch, &r);
                fill(r, seed);
                return set(ch, &r);
            },
            [get](u32 ch) {
                R r{};
                EXPECT_EQ(get(ch, &r), 0u);
                const u8 *b = reinterpret_cast<const u8 *>(&r);
                return std::vector<u8>(b, b + sizeof(r));
            }};
}

void FillS2(S2TunerParam &r, u32 s)
{
    r.u32FreMHz = 11000 + s;
    r.u32FreKHz = r.u32FreMHz * 1000 + s;
    r.u32SymRate = 27500 + s;
    r.u32LNBFre = 9750 + s;
    r.u32LNBVoltage = s % 3;
    r.u32LNB22k = s % 2;
    r.u32DisEqcMode = 4;
    r.u32DisEqcPort = s % 4;
    std::memset(r.aru8DisEqcByte, 0, sizeof(r.aru8DisEqcByte));
    r.aru8DisEqcByte[0] = 0xE0;
    r.aru8DisEqcByte[1] = 0x10;
    r.aru8DisEqcByte[2] = static_cast<u8>(s);
    r.u8DisEqcByte_len = 3;
    r.u8CarrierSearchRange = static_cast<u8>(6 + s);
    r.u8ISI = static_cast<u8>(200 + s);
    r.u32PLSMode = s % 2;
}

std::vector<Standard> Standards()
{
    return {
        Make<CTunerParam>("DVB-C", 0, 0, 6, 0, TUNER_TYPE_DVBC, web_GetCTunerParam, web_SetCTunerParam,
                          [](CTunerParam &r, u32 s) { r = {474000 + s, 6875 + s, s % 5, r.u32Mode}; }),
        Make<DTMBTunerParam>("DTMB", 0, 2, 6, 1, TUNER_TYPE_DTMB, web_GetDTMBTunerParam, web_SetDTMBTunerParam,
                             [](DTMBTunerParam &r, u32 s) {
                                 r.u32FrequencyKHz = 690000 + s;
                                 r.u32QamMode = 6 + s % 3;
                             }),
        Make<S2TunerParam>("DVB-S2 CI", 1, 0, 6, 0, TUNER_TYPE_DVBS2, web_GetS2TunerParam, web_SetS2TunerParam,
                           [](S2TunerParam &r, u32 s) {
                               FillS2(r, s);
                               r.u32Enable = s % 2;
                           }),
        Make<S2TunerParam>("DVB-S2 FTA", 2, 0, 6, 0, TUNER_TYPE_DVBS2FTA, web_GetS2TunerParam, web_SetS2TunerParam,
                           FillS2),
        Make<TxLockParam>("DVB-T2", 3, 0, 6, 0, TUNER_TYPE_DVBTX, web_GetTTunerParam, web_SetTTunerParam,
                          [](TxLockParam &r, u32 s) {
                              r.u32FrequencyKHz = 506000 + s;
                              r.u32BandWidth = 6 + s % 3;
                              for (u8 i = 0; i < 4; ++i) {
                                  r.aru8PLPId[i] = static_cast<u8>(s + i);
                                  r.aru8PLPEnable[i] = static_cast<u8>((s + i) % 2);
                              }
                              r.u8PLPID = static_cast<u8>(s % 3);
                          }),
        Make<ATSCTunerParam>("ATSC", 4, 0, 6, 0, TUNER_TYPE_8VSB, web_GetATSCTunerParam, web_SetATSCTunerParam,
                             [](ATSCTunerParam &r, u32 s) {
                                 r.u32FrequencyKHz = 57000 + 6000 * s;
                                 r.u32ChannelStandard = s % 4;
                             }),
        Make<AnnexBTunerParam>("J.83B", 5, 0, 6, 0, TUNER_TYPE_ANNEXB, web_GetAnnexBTunerParam,
                               web_SetAnnexBTunerParam,
                               [](AnnexBTunerParam &r, u32 s) { r = {555000 + s, 5361 + s, s % 3, r.u32Mode}; }),
        Make<ISDBTTunerParam>("ISDB-T", 5, 0, 7, 0, TUNER_TYPE_ISDBT, web_GetISDBTTunerParam,
                              web_SetISDBTTunerParam,
                              [](ISDBTTunerParam &r, u32 s) {
                                  r.u32FrequencyKHz = 473143 + s;
                                  r.u32BandWidthKhz = 1000 * (6 + s % 3);
                              }),
        Make<AbsTunerParam>("ABS-S", 6, 0, 6, 0, TUNER_TYPE_ABS, web_GetABSTunerParam, web_SetABSTunerParam,
                            [](AbsTunerParam &r, u32 s) {
                                r.u32FreMHz = 3840 + s;
                                r.u32SymRate = 28800 + s;
                                r.u32LNBFre = 5150 + s;
                                r.u32LNBVoltage = s % 3;
                                r.u32LNB22k = s % 2;
                                r.u32Enable = 1;
                                r.u32DisEqcMode = 4;
                                r.u32DisEqcPort = s % 4;
                                std::memset(r.aru8DisEqcByte, 0, sizeof(r.aru8DisEqcByte));
                                r.aru8DisEqcByte[0] = static_cast<u8>(s);
                                r.u8DisEqcByte_len = 1;
                            }),
    };
}

TEST_F(JsonCopy, EveryCardTypeRoundTripsItsTunerRecords)
{
    for (const Standard &st : Standards()) {
        SCOPED_TRACE(st.name);
        ASSERT_NO_FATAL_FAILURE(Card(st.boardValue, st.select, st.dvbc01, st.hwPins));
        ASSERT_EQ(Tuner_GetTunerType(), st.type);
        std::vector<std::vector<u8>> saved;
        ASSERT_GE(Inputs(), IN_PORTS);
        for (u32 ch = 0; ch < Inputs(); ++ch) {
            ASSERT_EQ(st.set(ch, ch + 1), 0u);
            saved.push_back(st.get(ch));
        }
        ASSERT_EQ(DATA_Save(), 0u);
        auto oid = Oid();
        ASSERT_NE(oid, nullptr);
        const cJSON *ports = cJSON_GetObjectItemCaseSensitive(
            cJSON_GetObjectItemCaseSensitive(oid.get(), "TunerParameter"), "portlist");
        ASSERT_EQ(cJSON_GetArraySize(ports), int(IN_PORTS));
        const cJSON *second = cJSON_GetArrayItem(ports, 1);
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(second, "port")->valueint, 1);
        EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(second, "channellist")), int(Inputs() / IN_PORTS));

        for (u32 ch = 0; ch < Inputs(); ++ch) ASSERT_EQ(st.set(ch, 40 + ch), 0u);
        ASSERT_EQ(DATA_Recovery(), 0u);
        for (u32 ch = 0; ch < Inputs(); ++ch) {
            const std::vector<u8> now = st.get(ch);
            ASSERT_EQ(now.size(), saved[ch].size());
            for (size_t i = 0; i < now.size(); ++i) {
                EXPECT_EQ(now[i], saved[ch][i]) << "channel " << ch << " byte " << i;
            }
        }
    }
}

TEST_F(JsonCopy, SatelliteKeysAndFallbacks)
{
    ASSERT_NO_FATAL_FAILURE(Card(2));  // free-to-air: no "enable"
    ASSERT_EQ(DATA_Save(), 0u);
    auto oid = Oid();
    ASSERT_NE(oid, nullptr);
    const cJSON *ports = cJSON_GetObjectItemCaseSensitive(
        cJSON_GetObjectItemCaseSensitive(oid.get(), "TunerParameter"), "portlist");
    const cJSON *ch = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(ports, 0), "channellist"), 0);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(ch, "enable"), nullptr);
    EXPECT_NE(cJSON_GetObjectItemCaseSensitive(ch, "isinum"), nullptr);
    EXPECT_NE(cJSON_GetObjectItemCaseSensitive(oid.get(), "TsipOutputParams"), nullptr)
        << "the free-to-air card has TS over IP";

    S2TunerParam r{};
    ASSERT_EQ(web_GetS2TunerParam(1, &r), 0u);
    r.u8CarrierSearchRange = 9;
    r.u32FreKHz = 1;
    ASSERT_EQ(web_SetS2TunerParam(1, &r), 0u);
    WriteOid(R"({"TunerParameter":{"portlist":[{"port":0,"channellist":[
        {"channel":1,"satellitefrequency":3840,"disEqcByte":"E0103"}]}]}})");
    ASSERT_EQ(DATA_Recovery(), 0u);
    ASSERT_EQ(web_GetS2TunerParam(1, &r), 0u);
    EXPECT_EQ(r.u32FreMHz, 3840u);
    EXPECT_EQ(r.u32FreKHz, 3840000u);
    EXPECT_EQ(r.u8CarrierSearchRange, 5u);
    EXPECT_EQ(r.u8DisEqcByte_len, 3u);
    EXPECT_EQ(r.aru8DisEqcByte[2], 0x03u);
    EXPECT_EQ(Count("INFO", "PARAM", "port[0].channels[0].satellitefrequency = 3840"), 1);
}

// ISDB-T keeps its bandwidth in kHz and writes whole MHz, the remainder dropped.
TEST_F(JsonCopy, IsdbtBandwidthIsWrittenInWholeMegahertz)
{
    ASSERT_NO_FATAL_FAILURE(Card(5, 0, 7, 0));
    ASSERT_EQ(Tuner_GetTunerType(), TUNER_TYPE_ISDBT);
    const struct {
        u32 khz, written;
    } rows[] = {{7999, 7}, {8000, 8}, {6001, 6}, {999, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.khz);
        ISDBTTunerParam r{};
        ASSERT_EQ(web_GetISDBTTunerParam(0, &r), 0u);
        r.u32BandWidthKhz = row.khz;
        ASSERT_EQ(web_SetISDBTTunerParam(0, &r), 0u);
        ASSERT_EQ(DATA_Save(), 0u);
        auto oid = Oid();
        ASSERT_NE(oid, nullptr);
        const cJSON *ports = cJSON_GetObjectItemCaseSensitive(
            cJSON_GetObjectItemCaseSensitive(oid.get(), "TunerParameter"), "portlist");
        const cJSON *ch =
            cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(ports, 0), "channellist"), 0);
        const cJSON *bw = cJSON_GetObjectItemCaseSensitive(ch, "bandwidth");
        ASSERT_TRUE(cJSON_IsNumber(bw));
        EXPECT_EQ(bw->valuedouble, double(row.written));
    }
    WriteOid(R"({"TunerParameter":{"portlist":[{"port":0,"channellist":[{"channel":0,"bandwidth":7}]}]}})");
    ASSERT_EQ(DATA_Recovery(), 0u);
    ISDBTTunerParam back{};
    ASSERT_EQ(web_GetISDBTTunerParam(0, &back), 0u);
    EXPECT_EQ(back.u32BandWidthKhz, 7000u);
}

TEST_F(JsonCopy, TsipBlockRoundTrips)
{
    ASSERT_NO_FATAL_FAILURE(Card(2));
    TsipOutputParams *live = Parameter_GetTsipParamsHandle();
    live->networkenable = 1;
    live->ipaddress = 0xC0A8010A;
    live->netmask = 0xFFFFFF00;
    live->gateway = 0xC0A80101;
    live->interval = 500;
    live->delpackage = 1;
    for (u32 n = 0; n < OUT_CHANNELS; ++n) {
        live->enable[n] = n % 2;
        live->sport[n] = static_cast<u16>(5000 + n);
        live->ip[n] = 0xEF000001 + n;
        live->dport[n] = static_cast<u16>(1234 + n);
        live->protocol[n] = 1;
        live->TSPN[n] = static_cast<u16>(n);
        live->rate[n] = static_cast<u16>(380 + n);
        live->ENMac[n] = 1;
        live->mac1[n] = 0x01005E00 + n;
        live->mac2[n] = 0xAB00 + n;
        live->dataport[n] = static_cast<u8>(n % 2);
    }
    const TsipOutputParams want = *live;
    ASSERT_EQ(DATA_Save(), 0u);
    EXPECT_NE(OidText().find("\"ip\":\t\"239.0.0.2\""), std::string::npos);
    *live = {};
    ASSERT_EQ(DATA_Recovery(), 0u);
    EXPECT_EQ(std::memcmp(live, &want, sizeof(want)), 0);
    EXPECT_EQ(std::memcmp(Parameter_GetTsipParamsHandle_Web(), &want, sizeof(want)), 0);
    EXPECT_EQ(Count("INFO", "PARAM", "Read TsipOutput_Params Success"), 1);
    // The block is stored in its file as recovered.
    std::ifstream stored(Path_Resolve("/ombrix_data/tuner_s2_tsip.config"), std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(stored), {}};
    ASSERT_EQ(file.size(), sizeof(want));
    EXPECT_EQ(std::memcmp(file.data(), &want, sizeof(want)), 0);
}

TEST_F(JsonCopy, BissEntriesInUseRoundTrip)
{
    ASSERT_NO_FATAL_FAILURE(Card(1));
    ASSERT_NE(getBissParamHandle(0), nullptr);
    ASSERT_NE(getWebBissParamHandle(0), nullptr);
    for (u8 i = 0; i < BISS_KEY_ENTRIES; ++i) *getBissParamHandle(i) = {};
    BissKeyEntry *one = getBissParamHandle(3);
    one->u8Mode = 1;
    const u8 session[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0xAB};
    std::memcpy(one->au8SessionWord, session, 6);
    BissKeyEntry *two = getBissParamHandle(63);
    two->u8Mode = 2;
    for (u8 i = 0; i < 8; ++i) two->au8EncryptedWord[i] = static_cast<u8>(0xF0 + i);
    for (u8 i = 0; i < 7; ++i) two->au8InjectedId[i] = static_cast<u8>(0x0A + i);
    const BissKeyEntry wantOne = *one, wantTwo = *two;
    ASSERT_EQ(DATA_Save(), 0u);
    // The copy holds the keys in clear hex: its owner alone reads it.
    struct stat st {};
    ASSERT_EQ(stat(Path_Resolve("/ombrix_data/oid.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = OidText();
    EXPECT_NE(text.find("\"bisskey\":\t\"1122334455AB\""), std::string::npos);
    EXPECT_NE(text.find("\"id\":\t64"), std::string::npos);
    *one = {};
    *two = {};
    getBissParamHandle(10)->u8Mode = 1;  // not in the copy: off after the recovery
    Clear();
    ASSERT_EQ(DATA_Recovery(), 0u);
    // Neither the keys nor the injected id reach a log line.
    for (const char *secret : {"1122334455AB", "1122334455ab", "0A0B0C0D0E0F10", "0a0b0c0d0e0f10", "F0F1F2F3"}) {
        for (const auto &line : Lines()) EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
    }
    EXPECT_EQ(Count("INFO", "PARAM", "bissEID of entry 64 set"), 1);
    EXPECT_EQ(std::memcmp(getBissParamHandle(3), &wantOne, sizeof(wantOne)), 0);
    EXPECT_EQ(std::memcmp(getBissParamHandle(63), &wantTwo, sizeof(wantTwo)), 0);
    EXPECT_EQ(getBissParamHandle(10)->u8Mode, 0u);

    WriteOid(R"({"BissParams":{"list":[{"id":65,"bissmode":1},{"id":0,"bissmode":1},
        {"id":2,"bissmode":256,"injectedid":"0011223344556"},{"id":3,"bissmode":1,"bisskey":"11223344556G"}]}})");
    ASSERT_EQ(DATA_Recovery(), 0u);
    EXPECT_EQ(getBissParamHandle(1)->u8Mode, 0u);
    EXPECT_EQ(getBissParamHandle(2)->u8Mode, 1u);
    EXPECT_EQ(getBissParamHandle(2)->au8SessionWord[0], 0u) << "a key with a non-hex digit is refused";
}

TEST_F(JsonCopy, MissingSectionsStoreNothingOfTheirs)
{
    ASSERT_NO_FATAL_FAILURE(Card(2));
    TsipOutputParams *live = Parameter_GetTsipParamsHandle();
    live->interval = 700;
    WriteOid(R"({"TunerParameter":{"portlist":[]}})");
    ASSERT_EQ(DATA_Recovery(), 0u);
    EXPECT_EQ(Count("ERROR", "PARAM", "Can't find BissParams"), 1);
    EXPECT_EQ(Count("ERROR", "PARAM", "Can't find TsipOutputParams"), 1);
    EXPECT_EQ(Count("ERROR", "BISS", "Biss_param_save is not available yet"), 0);
    EXPECT_EQ(Count("ERROR", "TSP", "TSIP_StoreParam is not available yet"), 0);
    EXPECT_EQ(live->interval, 700u);

    // A damaged list is not an empty one: the keys are kept.
    Clear();
    WriteOid(R"({"BissParams":{"list":{}},"TsipOutputParams":{"interval":9,"portlist":"x"}})");
    ASSERT_EQ(DATA_Recovery(), 0u);
    EXPECT_EQ(Count("ERROR", "BISS", "Biss_param_save is not available yet"), 0);
    EXPECT_EQ(live->interval, 700u) << "a refused block leaves the live one alone";
    EXPECT_EQ(Parameter_GetTsipParamsHandle_Web()->interval, 0u);
}

// The tuner part's own results: 1 without its object, 6 without a port
// list that is an array, 0 for an empty list.
TEST_F(JsonCopy, TunerPartResultsByWhatIsMissing)
{
    ASSERT_NO_FATAL_FAILURE(Card(2));
    struct Row {
        const char *json;
        u32 result;
    } rows[] = {
        {R"({})", 1},
        {R"({"TunerParameter":[]})", 1},
        {R"({"TunerParameter":{}})", 6},
        {R"({"TunerParameter":{"portlist":"x"}})", 6},
        {R"({"TunerParameter":{"portlist":{}}})", 6},
        {R"({"TunerParameter":{"portlist":[]}})", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.json);
        cJSON *root = cJSON_Parse(r.json);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(DATA_Recovery_TunerParameter(root), r.result);
        cJSON_Delete(root);
    }
}

TEST_F(JsonCopy, MissingOrBrokenFileAppliesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Card(0));
    CTunerParam before{};
    ASSERT_EQ(web_GetCTunerParam(0, &before), 0u);
    EXPECT_EQ(DATA_Recovery(), 1u);
    EXPECT_EQ(Count("ERROR", "SYS", "oid.json failed"), 1);
    WriteOid(R"({"TunerParameter":{"portlist":[{"port":0,"channellist":[{"channel":0,"frequency":1}]}]})");
    EXPECT_EQ(DATA_Recovery(), 1u);
    EXPECT_EQ(Count("ERROR", "SYS", "root parse failed"), 1);
    CTunerParam after{};
    ASSERT_EQ(web_GetCTunerParam(0, &after), 0u);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(after)), 0);
    EXPECT_EQ(Count("ERROR", "TSP", "TSIP_StoreParam is not available yet"), 0);
}

TEST_F(JsonCopy, WrongTypesAndOutOfRangeValuesAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(Card(2));
    S2TunerParam s2{};
    ASSERT_EQ(web_GetS2TunerParam(0, &s2), 0u);
    TsipOutputParams *live = Parameter_GetTsipParamsHandle();
    live->sport[0] = 11;
    live->ip[0] = 0x01020304;
    live->mac1[0] = 0x11223344;
    live->interval = 5;
    *Parameter_GetTsipParamsHandle_Web() = *live;
    WriteOid(R"({"TunerParameter":{"portlist":[
          {"port":"0","channellist":[{"channel":0,"symbolrate":1}]},
          {"port":0,"channellist":[{"channel":-1,"symbolrate":1},
            {"channel":0,"symbolrate":"27500","lnbfrequency":4294967296,"satellitefrequency":-5,
             "isinum":256,"carriersearchrange":3.9,"disEqcByte":"ZZ","plsmode":1e300}]}]},
        "TsipOutputParams":{"interval":65536,"networkenable":1,"portlist":[{"port":0,"channellist":[
          {"channel":0,"sport":70000,"ip":"1.2.3.256","mac":"11:22:33:44:55","dport":-1,"rate":7.5},
          {"channel":200,"sport":1},{"channel":4294967295,"sport":2}]}]}})");
    ASSERT_EQ(DATA_Recovery(), 0u);
    S2TunerParam now{};
    ASSERT_EQ(web_GetS2TunerParam(0, &now), 0u);
    EXPECT_EQ(now.u32SymRate, s2.u32SymRate);
    EXPECT_EQ(now.u32LNBFre, s2.u32LNBFre);
    EXPECT_EQ(now.u32FreMHz, s2.u32FreMHz);
    EXPECT_EQ(now.u8ISI, s2.u8ISI);
    EXPECT_EQ(now.u32PLSMode, s2.u32PLSMode);
    EXPECT_EQ(now.u8DisEqcByte_len, s2.u8DisEqcByte_len);
    EXPECT_EQ(now.u8CarrierSearchRange, 3u) << "the integer part of a number in range";
    EXPECT_EQ(live->interval, 5u);
    EXPECT_EQ(live->networkenable, 1u);
    EXPECT_EQ(live->sport[0], 11u);
    EXPECT_EQ(live->ip[0], 0x01020304u);
    EXPECT_EQ(live->mac1[0], 0x11223344u);
    EXPECT_EQ(live->rate[0], 7u);
    for (u32 n = 1; n < TSIP_CHANNELS; ++n) ASSERT_EQ(live->sport[n], 0u) << n;
}

TEST_F(JsonCopy, BadChannelEndsTheTunerPartAndTheOtherPartsStillRun)
{
    ASSERT_NO_FATAL_FAILURE(Card(2));
    WriteOid(R"({"TunerParameter":{"portlist":[{"port":0,"channellist":[
          {"channel":0,"symbolrate":30000},{"channel":9,"symbolrate":1},{"channel":1,"symbolrate":31000}]}]},
        "TsipOutputParams":{"interval":40,"portlist":[]}})");
    ASSERT_EQ(DATA_Recovery(), 0u);
    S2TunerParam r{};
    ASSERT_EQ(web_GetS2TunerParam(0, &r), 0u);
    EXPECT_EQ(r.u32SymRate, 30000u);
    ASSERT_EQ(web_GetS2TunerParam(1, &r), 0u);
    EXPECT_NE(r.u32SymRate, 31000u);
    EXPECT_EQ(Count("ERROR", "PARAM", "web_GetS2FTATunerParam return 0x4"), 1);
    EXPECT_EQ(Parameter_GetTsipParamsHandle()->interval, 40u);
}

TEST_F(JsonCopy, SaveReplacesTheFileWholeAndKeepsItOnFailure)
{
    ASSERT_NO_FATAL_FAILURE(Card(0));
    WriteOid("old copy");
    const std::filesystem::path oid = Path_Resolve(DATA_JSON_FILE);
    const std::filesystem::path link = oid.parent_path() / "oid.link";
    std::filesystem::create_hard_link(oid, link);
    ASSERT_EQ(DATA_Save(), 0u);
    EXPECT_EQ(testcommon::ReadText(link), "old copy") << "written beside and renamed, never in place";
    const std::string saved = OidText();
    EXPECT_NE(Oid(), nullptr);
    EXPECT_EQ(saved.find('\0'), std::string::npos);

    Resource_getSelfHandle()->u16InputChannelNum = 10;  // channels beyond the four inputs
    Clear();
    EXPECT_EQ(DATA_Save(), 4u);
    EXPECT_EQ(Count("ERROR", "PARAM", "web_GetCTunerParam return 0x4"), 1);
    EXPECT_EQ(OidText(), saved);
}

}  // namespace

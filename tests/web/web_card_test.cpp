// Card detail, standard choice and work mode commands.
#include "web/web_input.h"
#include "web/web_tuner.h"

#include "board/pins.h"
#include "tuner/chip_double.h"
#include "web/tuner_card.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using webtest::Code;
using webtest::Command;
using webtest::Data;
using webtest::Keys;
using webtest::Number;

constexpr const char *kToken = R"({"token": "t"})";
constexpr u32 kMultiStandardChipId = 1023;

class WebCard : public webtest::TunerCard {
protected:
    void TearDown() override
    {
        tunertest::ChipDouble::Get().Uninstall();
        TunerCard::TearDown();
    }
    // The DVB-T/T2 card whose ports answer with the multi-standard chip id.
    void MultiStandardCard()
    {
        ASSERT_NO_FATAL_FAILURE(Card(3, 0, 6, R"(, "hw_version_pins": 7)"));
        tunertest::ChipDouble::Get().Install();
        for (u8 p = 0; p < 4; ++p) tunertest::ChipDouble::Get().SetChipId(p, kMultiStandardChipId);
        ASSERT_EQ(Tuner_tx_initial(0, 0), 0u);
        ASSERT_TRUE(Web_IsTunerTxModeSwitch());
        Clear();
    }
};

TEST_F(WebCard, DetailKeysFollowTheCardType)
{
    const std::vector<std::string> common = {"boardnumber", "tunertype", "boardname", "tunermode", "hasci",
                                             "customerno"};
    const struct {
        const char *name;
        u32 board;
        const char *model;
        u32 type;
        bool hasCi;
        std::vector<std::string> extra;
        std::vector<double> extraValues;
    } cases[] = {
        {"DVB-C", 0, "", 0, true, {}, {}},
        {"ATSC", 4, "", 5, false, {}, {}},
        {"ABS-S", 6, "", 12, true, {}, {}},
        {"FTA older model", 2, "", 3, false, {"s2ftatype"}, {0}},
        {"FTA-01", 2, "JN-DVBS2FTA-01", 3, false, {"s2ftatype", "isiflag", "plsflag"}, {1, 1, 1}},
        {"CI older model", 1, "", 1, true, {"s2citype"}, {0}},
        {"CI-01", 1, "JN-DVBS2CI-01", 1, true, {"s2citype", "isiflag", "plsflag"}, {1, 1, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Card(c.board, 0, 6, "", c.model));
        const auto reply = Command("GetSubboardDetail.w", kToken);
        ASSERT_EQ(Code(reply), 0);
        const cJSON *data = Data(reply);
        std::vector<std::string> keys = common;
        keys.insert(keys.end(), c.extra.begin(), c.extra.end());
        keys.push_back("txmodeswitch");
        EXPECT_EQ(Keys(data), keys);
        EXPECT_EQ(Number(data, "boardnumber"), 0);
        EXPECT_EQ(Number(data, "tunertype"), c.type);
        EXPECT_EQ(cJSON_IsTrue(cJSON_GetObjectItem(data, "hasci")), c.hasCi);
        EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(data, "txmodeswitch")));
        EXPECT_TRUE(cJSON_IsString(cJSON_GetObjectItem(data, "boardname")));
        for (size_t i = 0; i < c.extra.size(); ++i) EXPECT_EQ(Number(data, c.extra[i].c_str()), c.extraValues[i]);
    }
}

TEST_F(WebCard, StandardSwitchNeedsAHardwareVersion)
{
    for (const bool versioned : {false, true}) {
        ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6, versioned ? R"(, "hw_version_pins": 7)" : R"(, "hw_version_pins": 0)"));
        ASSERT_EQ(PIN_GetHWVerSion() > 0, versioned);
        const auto reply = Command("GetSubboardDetail.w", kToken);
        EXPECT_EQ(cJSON_IsTrue(cJSON_GetObjectItem(Data(reply), "tunermode")), versioned);
        EXPECT_EQ(Web_IsTunerTypeSwitch(), versioned ? 1u : 0u);
        // Without a version DTMB could never take effect: refused, with the reason logged.
        Clear();
        EXPECT_EQ(Code(Command("SetSubboardTunertype.w", R"({"token": "t", "tunertype": 2})")), versioned ? 0 : 4);
        EXPECT_EQ(Tuner_GetTunerType(), versioned ? 2u : 0u);
        EXPECT_EQ(Count("ERROR", "TUNER", "DTMB refused"), versioned ? 0 : 1);
    }
}

TEST_F(WebCard, TunerTypeChoices)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6, R"(, "hw_version_pins": 7)"));
    // DTMB is the other standard of this card: taken at once and stored.
    auto reply = Command("SetSubboardTunertype.w", R"({"token": "t", "tunertype": 2})");
    EXPECT_EQ(Code(reply), 0);
    EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(reply.get(), "description")));
    EXPECT_EQ(Tuner_GetTunerType(), 2u);
    u32 stored = 0;
    ASSERT_EQ(PARAM_ReadFile(TUNER_SELECT_FILE, &stored, 4), PARAM_OK);
    EXPECT_EQ(stored, 2u);
    EXPECT_EQ(Count("INFO", "WEB", "set tuner type 2"), 1);
    u32 choice = 0;
    EXPECT_EQ(Web_getSelectTunerType(&choice), 0u);
    EXPECT_EQ(choice, 2u);

    // Outside the table, and a choice of another card's pair, are refused.
    for (const char *value : {"3", "5", "12", "6", "8", "4294967298", "-1"}) {
        SCOPED_TRACE(value);
        reply = Command("SetSubboardTunertype.w", std::string(R"({"token": "t", "tunertype": )") + value + "}");
        EXPECT_EQ(Code(reply), 4);
        EXPECT_EQ(Tuner_GetTunerType(), 2u);
    }
    ASSERT_EQ(PARAM_ReadFile(TUNER_SELECT_FILE, &stored, 4), PARAM_OK);
    EXPECT_EQ(stored, 2u);
    EXPECT_EQ(Code(Command("SetSubboardTunertype.w", R"({"token": "t", "tunertype": "0"})")), 774);
    EXPECT_EQ(Code(Command("SetSubboardTunertype.w", R"({"token": "t"})")), 774);
    EXPECT_EQ(Code(Command("SetSubboardTunertype.w", R"({"tunertype": 0})")), 774);
}

TEST_F(WebCard, WorkModeOnlyOnTheMultiStandardCard)
{
    ASSERT_NO_FATAL_FAILURE(Card(3, 0, 6));
    ASSERT_FALSE(Web_IsTunerTxModeSwitch());
    EXPECT_EQ(Code(Command("SetSubboardTxMode.w", R"({"token": "t", "txmode": 1})")), 4);
    auto reply = Command("GetSubboardTxMode.w", kToken);
    EXPECT_EQ(Code(reply), 0);
    EXPECT_EQ(Number(Data(reply), "txmode"), Tuner_GetTxSelectMode());
    EXPECT_EQ(Web_getSelectTxMode(nullptr), 4u);

    ASSERT_NO_FATAL_FAILURE(MultiStandardCard());
    EXPECT_EQ(Code(Command("SetSubboardTxMode.w", R"({"token": "t", "txmode": 5})")), 4);
    EXPECT_EQ(Code(Command("SetSubboardTxMode.w", R"({"token": "t", "txmode": "4"})")), 774);
    reply = Command("SetSubboardTxMode.w", R"({"token": "t", "txmode": 4})");
    EXPECT_EQ(Code(reply), 0);
    EXPECT_EQ(Tuner_GetTxSelectMode(), 4u);
    EXPECT_EQ(Number(Data(Command("GetSubboardTxMode.w", kToken)), "txmode"), 4);
    reply = Command("GetSubboardDetail.w", kToken);
    EXPECT_EQ(Number(Data(reply), "tunertype"), 0);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(Data(reply), "txmodeswitch")));
    // The DVB-C keys now, written through the DVB-T/T2 lock record.
    reply = Command("GetSubboardParam.w", kToken);
    const cJSON *first = cJSON_GetArrayItem(
        cJSON_GetObjectItem(cJSON_GetArrayItem(cJSON_GetObjectItem(Data(reply), "portlist"), 0), "channellist"), 0);
    EXPECT_EQ(Keys(first), (std::vector<std::string>{"channel", "qammode", "symbolrate", "frequency"}));
    reply = Command("SetSubboardParam.w",
                    R"({"token": "t", "portlist": [{"port": 0, "channellist": [{"channel": 1, "frequency": 602000,
                        "symbolrate": 6900, "qammode": 3}]}]})");
    ASSERT_EQ(Code(reply), 0);
    TxLockParam tx{};
    ASSERT_EQ(Tuner_tx_GetLockParam(1, &tx), 0u);
    EXPECT_EQ(tx.u32FrequencyKHz, 602000u);
    EXPECT_EQ(tx.u32SymbolRate, 6900u);
    EXPECT_EQ(tx.u32BandWidth, 3u);
}

}  // namespace

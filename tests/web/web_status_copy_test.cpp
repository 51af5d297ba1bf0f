// The input status command reads what the lock monitor last read: no chip
// and no identity EEPROM access per request.
#include "web/web_input.h"

#include "common/file_watch.h"
#include "core/platform.h"
#include "devices/eeprom.h"
#include "tuner/chip_double.h"
#include "tuner/monitor.h"
#include "tuner/tuner.h"
#include "web/input_model.h"
#include "web/tuner_card.h"
#include "web/web_tuner.h"

#include <gtest/gtest.h>

namespace {

using tunertest::ChipDouble;
using webtest::Code;
using webtest::Command;
using webtest::Data;
using webtest::Number;

constexpr const char *kToken = R"({"token": "t"})";
constexpr const char *kEeprom = R"(, "eeprom": "00 01 02 03")";  // readable: the card has an attenuator


class WebStatusCopy : public webtest::TunerCard {
protected:
    void TearDown() override
    {
        ChipDouble::Get().Uninstall();
        Tuner_ResetDispatchState();
        TunerCard::TearDown();
    }
    // The lock monitor's status read of every port.
    static void Poll()
    {
        for (u8 p = 0; p < 4; ++p) {
            TunerStatus s{};
            Tuner_getStatus(p, &s);
        }
    }
};

TEST_F(WebStatusCopy, RepeatedInputStatusTouchesNeitherTheChipsNorTheEeprom)
{
    // A DVB-C card with an attenuator: port 0 locked, the others searching.
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6, "", "", kEeprom));
    webtest::FreshLiveStore();
    Tuner_ResetDispatchState();
    ChipDouble::Get().Install();
    CTunerParam c{};
    ASSERT_EQ(web_GetCTunerParam(0, &c), 0u);
    ChipDouble::Get().SetSignal(0, c.u32FrequencyKHz, c.u32SymbolRate);
    ChipDouble::Get().SetFigures(0, {.quality = 33, .levelDbm = -52});
    Tuner_lockSignal(0);
    Poll();

    testcommon::FileOpenCounter eeprom(Path_Resolve(EEPROM_FILE_PATH));
    ASSERT_TRUE(eeprom.Watching());
    const u64 calls = ChipDouble::Get().Calls();
    ChipDouble::Get().SetFigures(0, {.quality = 5, .levelDbm = -90});  // not yet polled
    for (int i = 0; i < 20; ++i) {
        const auto reply = Command("GetInputTSStatus.w", kToken);
        ASSERT_EQ(Code(reply), 0);
        const cJSON *locked = webtest::StatusChannel(reply, 0, 0);
        EXPECT_EQ(Number(locked, "lockstatus"), 1);
        EXPECT_EQ(Number(locked, "cn"), 33) << "the monitor's copy";
        EXPECT_EQ(Number(webtest::StatusChannel(reply, 0, 1), "lockstatus"), 0);
    }
    EXPECT_EQ(ChipDouble::Get().Calls(), calls) << "no chip access from the web";
    EXPECT_EQ(eeprom.Take(), 0) << "no EEPROM transfer from the web";

    Poll();
    const auto reply = Command("GetInputTSStatus.w", kToken);
    EXPECT_EQ(Number(webtest::StatusChannel(reply, 0, 0), "cn"), 5) << "the next poll's figures";
}

}  // namespace

// The record getters of a card-wide input channel on their own cards: every
// channel of the card answers 0, the first one past them 4, as does a
// missing record.
#include "tuner/channelparams.h"
#include "tuner/tuner_fixture.h"

#include <functional>
#include <string>

namespace {

class ChannelGetters : public tunertest::TunerCard {};

template <typename R>
std::function<u32(u32, bool)> Getter(u32 (*get)(u32, R *))
{
    return [get](u32 channel, bool withRecord) {
        R r{};
        return get(channel, withRecord ? &r : nullptr);
    };
}

TEST_F(ChannelGetters, EveryChannelOfTheCardAnswersAndTheNextIsRefused)
{
    struct Case {
        const char *name;
        u32 board;
        bool dtmb;
        std::function<u32(u32, bool)> get;
    };
    const Case cases[] = {
        {"DVB-C", tunertest::BOARD_DVBC, false, Getter(web_GetCTunerParam)},
        {"DTMB", tunertest::BOARD_DVBC, true, Getter(web_GetDTMBTunerParam)},
        {"DVB-S2", tunertest::BOARD_DVBS2, false, Getter(web_GetS2TunerParam)},
        {"DVB-T/T2", tunertest::BOARD_DVBTX, false, Getter(web_GetTTunerParam)},
        {"ABS-S", tunertest::BOARD_ABS, false, Getter(web_GetABSTunerParam)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Card(c.board, c.dtmb));
        const u32 ports = FPGA_GetPortNumber();
        ASSERT_GE(ports, 1u);
        for (u32 ch = 0; ch < ports; ++ch) EXPECT_EQ(c.get(ch, true), 0u) << ch;
        EXPECT_EQ(c.get(ports, true), 4u);
        EXPECT_EQ(c.get(255, true), 4u);
        EXPECT_EQ(c.get(0, false), 4u);
    }
}

}  // namespace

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


// A satellite record in range but for its LNB supply, and the stored supply.
template <typename R>
std::function<u32(u32)> SatSupply(u32 (*get)(u32, R *), u32 (*set)(u32, const R *))
{
    return [get, set](u32 supply) {
        R r{};
        get(0, &r);
        r.u32Enable = 1;
        r.u32FreMHz = 3840;
        r.u32SymRate = 27500;
        r.u32LNBFre = 5150;
        r.u32LNBVoltage = supply;
        return set(0, &r);
    };
}

template <typename R>
std::function<u32()> SupplyOf(u32 (*get)(u32, R *))
{
    return [get] {
        R r{};
        EXPECT_EQ(get(0, &r), 0u);
        return r.u32LNBVoltage;
    };
}

// The setters on both sides of what they refuse (774, nothing stored): the
// RF frequency 40000..1002000 kHz of the terrestrial and cable records, the
// LNB supply 0..2 of the satellite ones (the field check's other limits
// have their own test); a record taken reads back.
TEST_F(ChannelGetters, EachSetterTakesTheLastValueKeptAndRefusesTheFirstPastIt)
{
    struct Case {
        const char *name;
        u32 board;
        bool dtmb;
        std::function<u32(u32)> set;  // sets the tested field to the value
        std::function<u32()> get;     // the stored field
        u32 kept[2];
        u32 refused[2];
    };
    const Case cases[] = {
        {"DVB-C", tunertest::BOARD_DVBC, false,
         [](u32 v) { CTunerParam r{}; r.u32FrequencyKHz = v; r.u32SymbolRate = 6875; return web_SetCTunerParam(0, &r); },
         [] { CTunerParam r{}; EXPECT_EQ(web_GetCTunerParam(0, &r), 0u); return r.u32FrequencyKHz; },
         {40000, 1002000}, {39999, 1002001}},
        {"DTMB", tunertest::BOARD_DVBC, true,
         [](u32 v) { DTMBTunerParam r{}; r.u32FrequencyKHz = v; return web_SetDTMBTunerParam(0, &r); },
         [] { DTMBTunerParam r{}; EXPECT_EQ(web_GetDTMBTunerParam(0, &r), 0u); return r.u32FrequencyKHz; },
         {40000, 1002000}, {39999, 1002001}},
        {"DVB-T/T2", tunertest::BOARD_DVBTX, false,
         [](u32 v) { TxLockParam r{}; r.u32FrequencyKHz = v; r.u32BandWidth = 8; return web_SetTTunerParam(0, &r); },
         [] { TxLockParam r{}; EXPECT_EQ(web_GetTTunerParam(0, &r), 0u); return r.u32FrequencyKHz; },
         {40000, 1002000}, {39999, 1002001}},
        {"DVB-S2", tunertest::BOARD_DVBS2, false, SatSupply(web_GetS2TunerParam, web_SetS2TunerParam),
         SupplyOf(web_GetS2TunerParam), {0, 2}, {3, 0xFFFFFFFF}},
        {"ABS-S", tunertest::BOARD_ABS, false, SatSupply(web_GetABSTunerParam, web_SetABSTunerParam),
         SupplyOf(web_GetABSTunerParam), {0, 2}, {3, 0xFFFFFFFF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Card(c.board, c.dtmb));
        for (const u32 v : c.kept) {
            EXPECT_EQ(c.set(v), 0u) << v;
            EXPECT_EQ(c.get(), v);
        }
        const u32 stored = c.get();
        for (const u32 v : c.refused) {
            EXPECT_EQ(c.set(v), 774u) << v;
            EXPECT_EQ(c.get(), stored) << "nothing stored for " << v;
        }
    }
}

}  // namespace

// The tuner settings forwarders of a card-wide input channel, per standard.
#include "tuner/channelparams.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "devices/fpga.h"
#include "tuner/adapter_abs.h"
#include "tuner/adapter_annexb_isdbt.h"
#include "tuner/adapter_atsc.h"
#include "tuner/adapter_c.h"
#include "tuner/adapter_s2.h"
#include "tuner/adapter_tx.h"
#include "web/tuner_card.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using ChannelParams = webtest::TunerCard;

// Per standard: sets a record made from a seed, reads the record as bytes.
struct Forwarders {
    const char *name;
    u32 boardValue, select, dvbc01;
    TunerType type;
    std::function<u32(u32 channel, u32 seed)> set;
    std::function<u32(u32 channel, std::vector<u8> *bytes)> get;
};

template <typename R>
Forwarders Make(const char *name, u32 board, u32 select, u32 dvbc01, TunerType type, u32 (*get)(u32, R *),
                u32 (*set)(u32, const R *), void (*fill)(R &, u32))
{
    return {name, board, select, dvbc01, type,
            [get, set, fill](u32 ch, u32 seed) {
                R r{};
                get(ch < 4 ? ch : 0, &r);
                fill(r, seed);
                return set(ch, &r);
            },
            [get](u32 ch, std::vector<u8> *bytes) {
                R r{};
                const u32 rc = get(ch, &r);
                const u8 *b = reinterpret_cast<const u8 *>(&r);
                bytes->assign(b, b + sizeof(r));
                return rc;
            }};
}

std::vector<Forwarders> AllForwarders()
{
    return {
        Make<CTunerParam>("DVB-C", 0, 0, 6, TUNER_TYPE_DVBC, web_GetCTunerParam, web_SetCTunerParam,
                          [](CTunerParam &r, u32 s) { r = {474000 + s, 6875 + s, s % 5, 0}; }),
        Make<DTMBTunerParam>("DTMB", 0, 2, 6, TUNER_TYPE_DTMB, web_GetDTMBTunerParam, web_SetDTMBTunerParam,
                             [](DTMBTunerParam &r, u32 s) { r = {690000 + s, 0, 6 + s % 3, 0}; }),
        Make<S2TunerParam>("DVB-S2", 1, 0, 6, TUNER_TYPE_DVBS2, web_GetS2TunerParam, web_SetS2TunerParam,
                           [](S2TunerParam &r, u32 s) {
                               r.u32FreMHz = 11000 + s;
                               r.u32FreKHz = r.u32FreMHz * 1000;
                               r.u32SymRate = 27500 + s;
                           }),
        Make<TxLockParam>("DVB-T2", 3, 0, 6, TUNER_TYPE_DVBTX, web_GetTTunerParam, web_SetTTunerParam,
                          [](TxLockParam &r, u32 s) {
                              r.u32FrequencyKHz = 506000 + s;
                              r.u32BandWidth = 8;
                          }),
        Make<ATSCTunerParam>("ATSC", 4, 0, 6, TUNER_TYPE_8VSB, web_GetATSCTunerParam, web_SetATSCTunerParam,
                             [](ATSCTunerParam &r, u32 s) {
                                 r.u32FrequencyKHz = 57000 + 6000 * s;
                                 r.u32ChannelStandard = s % 4;
                             }),
        Make<AnnexBTunerParam>("J.83B", 5, 0, 6, TUNER_TYPE_ANNEXB, web_GetAnnexBTunerParam,
                               web_SetAnnexBTunerParam,
                               [](AnnexBTunerParam &r, u32 s) { r = {555000 + s, 5361, s % 3, 0}; }),
        Make<ISDBTTunerParam>("ISDB-T", 5, 0, 7, TUNER_TYPE_ISDBT, web_GetISDBTTunerParam,
                              web_SetISDBTTunerParam, [](ISDBTTunerParam &r, u32 s) {
                                  r.u32FrequencyKHz = 473143 + s;
                                  r.u32BandWidthKhz = 6000;
                              }),
        Make<AbsTunerParam>("ABS-S", 6, 0, 6, TUNER_TYPE_ABS, web_GetABSTunerParam, web_SetABSTunerParam,
                            [](AbsTunerParam &r, u32 s) {
                                r.u32FreMHz = 3840 + s;
                                r.u32SymRate = 28800 + s;
                            }),
    };
}

TEST_F(ChannelParams, ForwardersRoundTripRefuseBadChannelsAndRaiseTheChangeFlag)
{
    for (const Forwarders &f : AllForwarders()) {
        SCOPED_TRACE(f.name);
        ASSERT_NO_FATAL_FAILURE(Card(f.boardValue, f.select, f.dvbc01));
        ASSERT_EQ(Tuner_GetTunerType(), f.type);
        u32 type = 99;
        EXPECT_EQ(Web_getTunerType(&type), 0u);
        EXPECT_EQ(type, f.type);
        EXPECT_FALSE(Web_IsTunerTxModeSwitch());

        const u32 inputs = FPGA_GetPortNumber();
        ASSERT_GE(inputs, 1u);
        const u32 last = inputs - 1;
        std::vector<u8> before, after, other;
        ASSERT_EQ(f.get(0, &other), 0u);
        ClearParamChangeFlag();
        ASSERT_EQ(f.set(last, 7), 0u);
        EXPECT_EQ(GetParamChangeFlag(), 1u);
        ASSERT_EQ(f.get(last, &before), 0u);
        ASSERT_EQ(f.set(last, 9), 0u);
        ASSERT_EQ(f.get(last, &after), 0u);
        EXPECT_NE(before, after) << "the record changed";
        ASSERT_EQ(f.set(last, 7), 0u);
        ASSERT_EQ(f.get(last, &after), 0u);
        EXPECT_EQ(before, after) << "and reads back as set";
        if (last != 0) {
            ASSERT_EQ(f.get(0, &after), 0u);
            EXPECT_EQ(after, other) << "other channels untouched";
        }

        // 256 would reach port 0 through an 8-bit port number.
        for (const u32 bad : {inputs, 256u, 0xFFFFFFFFu}) {
            ClearParamChangeFlag();
            EXPECT_EQ(f.set(bad, 3), 4u) << bad;
            EXPECT_EQ(GetParamChangeFlag(), 1u) << "marked whatever follows";
            EXPECT_EQ(f.get(bad, &after), 4u) << bad;
        }
        ASSERT_EQ(f.get(0, &after), 0u);
        EXPECT_EQ(after, other) << "a refused set touches no record";
    }
}

TEST_F(ChannelParams, NullRecordsAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
    EXPECT_EQ(web_GetCTunerParam(0, nullptr), 4u);
    EXPECT_EQ(web_SetCTunerParam(0, nullptr), 4u);
    EXPECT_EQ(web_GetS2TunerParam(0, nullptr), 4u);
    EXPECT_EQ(web_SetABSTunerParam(0, nullptr), 4u);
    EXPECT_EQ(Web_getTunerType(nullptr), 0u);
}

}  // namespace

// Every band of the four ATSC channel plans, as the plan table gives them:
// the band's first channel at its centre frequency and its last channel six
// MHz a channel above (the broadcast plan's channels end at 69, the last
// with a calibration value); a frequency off the raster is no channel.
#include "tuner/adapter_atsc.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Band {
    u32 planValue;
    u16 first;
    u16 last;        // inclusive
    u32 firstKHz;    // centre of the first channel
};

// Centre frequencies in kHz, from the table's MHz.
const Band kBands[] = {
    {0, 1, 1, 47000},       {0, 2, 4, 57000},       {0, 5, 6, 79000},       {0, 7, 13, 177000},
    {0, 14, 69, 473000},
    {1, 2, 4, 57000},       {1, 5, 6, 79000},       {1, 7, 13, 177000},     {1, 14, 22, 123000},
    {1, 23, 94, 219000},    {1, 95, 99, 93000},     {1, 100, 158, 651000},
    {2, 1, 1, 75000},       {2, 2, 4, 57000},       {2, 5, 6, 79250},       {2, 7, 13, 177000},
    {2, 14, 22, 123000},    {2, 23, 94, 219000},    {2, 95, 99, 93000},     {2, 100, 158, 651000},
    {3, 1, 1, 73750},       {3, 2, 4, 55750},       {3, 5, 6, 79750},       {3, 7, 13, 175750},
    {3, 14, 22, 121750},    {3, 23, 94, 217750},    {3, 95, 99, 91750},     {3, 100, 158, 649750},
};

TEST(AtscPlanTable, FirstAndLastChannelOfEveryBand)
{
    for (const Band &b : kBands) {
        SCOPED_TRACE(testing::Message() << "plan " << b.planValue << " channels " << b.first << "-" << b.last);
        const u8 code = Cxd682xMapChannelPlan(b.planValue);
        const AtscBand_st *plan = Cxd682xPlanTable(code);
        ASSERT_NE(plan, nullptr);
        EXPECT_EQ(Cxd682xGetChannelByFrequency(b.firstKHz, code, plan), b.first);
        EXPECT_EQ(Cxd682xGetChannelByFrequency(b.firstKHz + 6000u * (b.last - b.first), code, plan), b.last);
    }
}

TEST(AtscPlanTable, PlanCodesAndOffRasterFrequencies)
{
    const std::pair<u32, u8> codes[] = {{0, 1}, {1, 2}, {2, 4}, {3, 3}, {4, 0}};
    for (const auto &[value, code] : codes) EXPECT_EQ(Cxd682xMapChannelPlan(value), code) << value;
    EXPECT_EQ(Cxd682xPlanTable(0), nullptr) << "an unsupported plan has no bands";
    // 1 kHz off a centre is no channel: the look-up falls back to the last
    // band's last channel.
    EXPECT_EQ(Cxd682xGetChannelByFrequency(57001, 1, Cxd682xPlanTable(1)), 82);
    EXPECT_EQ(Cxd682xGetChannelByFrequency(651001, 2, Cxd682xPlanTable(2)), 158);
}

// The look-up against one made from the plan table itself, on the whole
// 250 kHz grid every centre frequency lies on: channels 0 upward (to 69 on
// the broadcast plan, 158 on the cable ones), bands in order, the first match
// wins, else the last band's last channel.
TEST(AtscPlanTable, EveryFrequencyOfTheGridAgainstThePlanTable)
{
    struct PlanBand {
        u16 first, last;  // inclusive
        u32 firstKHz;
    };
    struct Plan {
        u32 value;
        u16 searchTo;
        std::vector<PlanBand> bands;
    };
    const Plan plans[] = {
        {0, 69, {{1, 1, 47000}, {2, 4, 57000}, {5, 6, 79000}, {7, 13, 177000}, {14, 82, 473000}}},
        {1, 158,
         {{2, 4, 57000}, {5, 6, 79000}, {7, 13, 177000}, {14, 22, 123000}, {23, 94, 219000}, {95, 99, 93000},
          {100, 158, 651000}}},
        {2, 158,
         {{1, 1, 75000}, {2, 4, 57000}, {5, 6, 79250}, {7, 13, 177000}, {14, 22, 123000}, {23, 94, 219000},
          {95, 99, 93000}, {100, 158, 651000}}},
        {3, 158,
         {{1, 1, 73750}, {2, 4, 55750}, {5, 6, 79750}, {7, 13, 175750}, {14, 22, 121750}, {23, 94, 217750},
          {95, 99, 91750}, {100, 158, 649750}}},
    };
    for (const Plan &plan : plans) {
        const u8 code = Cxd682xMapChannelPlan(plan.value);
        const AtscBand_st *table = Cxd682xPlanTable(code);
        ASSERT_NE(table, nullptr);
        for (u32 khz = 40000; khz <= 1000000; khz += 250) {
            u16 want = plan.bands.back().last;
            bool found = false;
            for (u16 ch = 0; ch <= plan.searchTo && !found; ++ch) {
                for (const PlanBand &b : plan.bands) {
                    if (b.first <= ch && ch <= b.last && khz == b.firstKHz + 6000u * (ch - b.first)) {
                        want = ch;
                        found = true;
                        break;
                    }
                }
            }
            ASSERT_EQ(Cxd682xGetChannelByFrequency(khz, code, table), want) << "plan " << plan.value << " at " << khz;
        }
    }
}

}  // namespace

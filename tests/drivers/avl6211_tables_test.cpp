// The AVL6211's two tables, every row: each of the 47 points of the RF level
// table reads back its own level, and the SNR correction on both sides of
// every row's bound. Expected values are the table's, worked out from its
// rows (integer arithmetic) outside the driver.
#include "drivers/avl6211/avl6211_ops.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(Avl6211Tables, EveryPointOfTheRfLevelTable)
{
    const std::pair<u16, s32> points[] = {
        {4525, -92},  {5217, -90},  {6147, -88},  {7194, -86},  {8377, -84},  {9824, -82},  {10893, -80},
        {12273, -78}, {13567, -76}, {14759, -74}, {15898, -72}, {17010, -70}, {18068, -68}, {18973, -66},
        {19863, -64}, {21583, -62}, {22930, -60}, {24185, -58}, {25256, -56}, {26087, -54}, {26966, -52},
        {27932, -50}, {28936, -48}, {29922, -46}, {31028, -44}, {32234, -42}, {33282, -40}, {34503, -38},
        {35715, -36}, {37717, -34}, {39126, -32}, {40157, -30}, {41059, -28}, {41720, -26}, {42756, -24},
        {43020, -22}, {43696, -20}, {44293, -18}, {45051, -16}, {46077, -14}, {47504, -12}, {48922, -10},
        {50182, -8},  {51380, -6},  {52613, -4},  {53438, -2},  {53799, -1},
    };
    ASSERT_EQ(std::size(points), 47u);
    for (const auto &[reading, dbm] : points) {
        SCOPED_TRACE(reading);
        s32 level = 0;
        bool weak = true;
        ASSERT_TRUE(Avl6211_LevelOfReading(reading, &level, &weak));
        EXPECT_EQ(level, dbm);
        EXPECT_FALSE(weak);
    }
    // Between points: -34 + (38000 - 37717) x 2 / 1409 = -34 + 0; the last,
    // 1 dB step: -2 + (53798 - 53438) / 361 = -2.
    const std::pair<u16, s32> between[] = {{4526, -92}, {5216, -91}, {38000, -34}, {39125, -33}, {53798, -2}};
    for (const auto &[reading, dbm] : between) {
        s32 level = 0;
        bool weak = false;
        ASSERT_TRUE(Avl6211_LevelOfReading(reading, &level, &weak)) << reading;
        EXPECT_EQ(level, dbm) << reading;
    }
    s32 level = 0;
    bool weak = false;
    ASSERT_TRUE(Avl6211_LevelOfReading(4524, &level, &weak));
    EXPECT_EQ(level, -94);
    EXPECT_TRUE(weak) << "below the first point";
    EXPECT_FALSE(Avl6211_LevelOfReading(53800, &level, &weak)) << "above the last point: no level";
}

TEST(Avl6211Tables, SnrCorrectionOnBothSidesOfEveryRow)
{
    const std::pair<u32, u32> cases[] = {
        {0, 0},       {469, 469},   {470, 400},   {569, 499},   {570, 520},   {609, 559},   {610, 570},
        {639, 599},   {640, 620},   {769, 749},   {770, 770},   {1249, 1249}, {1250, 1270}, {1399, 1419},
        {1400, 1430}, {1499, 1529}, {1500, 1540}, {1599, 1639}, {1600, 1650}, {1699, 1749}, {1700, 1760},
        {1799, 1859}, {1800, 1870}, {1879, 1949}, {1880, 1960}, {1949, 2029}, {1950, 2070}, {1999, 2119},
        {2000, 2140}, {2099, 2239}, {2100, 2270}, {2149, 2319}, {2150, 2355}, {2219, 2424}, {2220, 2465},
        {2279, 2524}, {2280, 2570}, {2319, 2609}, {2320, 2660}, {2379, 2719}, {2380, 2775}, {2419, 2814},
        {2420, 2875}, {2459, 2914}, {2460, 2975}, {2499, 3014}, {2500, 3000}, {2530, 3100}, {2531, 3110},
        {2540, 3200}, {2541, 3205}, {2560, 3300}, {2561, 3323}, {2590, 4000}, {2591, 4025}, {2610, 4500},
        {2611, 4525}, {2630, 5000}, {2631, 5200}, {9999, 5200},
    };
    for (const auto &[reading, corrected] : cases) EXPECT_EQ(Avl6211_CorrectSNR(reading), corrected) << reading;
}

}  // namespace

// The card's own record as the back board receives it (every default byte
// of the table), the address line, the standard and work-mode choices on
// both sides of their ranges, and the quiet time's shortest wait.
#include "board/cardtype.h"
#include "board/param.h"
#include "board/resource.h"
#include "resource_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace {

using resourcetest::Board;
using resourcetest::kOwnSlot;

class BoardEdges : public resourcetest::ResourceFixture {
protected:
    void InstallOps() override { Resource_SetOps(nullptr); }
    void RemoveOps() override { Resource_SetOps(nullptr); }
    static u32 Stored(const char *file)
    {
        u32 v = 0xDEAD;
        return PARAM_ReadFile(file, &v, sizeof v) == PARAM_OK ? v : 0xDEAD;
    }
};

u32 Le(const u8 *p, int width)
{
    u32 v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

TEST_F(BoardEdges, TheOwnRecordCarriesEveryDefaultOfTheTable)
{
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    const u8 *r = reinterpret_cast<const u8 *>(Resource_getSelfHandle());
    const struct {
        int offset, width;
        u32 value;
    } rows[] = {{272, 1, kOwnSlot}, {273, 1, 17}, {342, 1, 2}, {604, 4, 200}, {608, 1, 0}, {609, 1, 2},
                {610, 1, 1},        {611, 1, 1},  {626, 1, 0}, {627, 1, 0},   {631, 1, 1}, {644, 2, 0},
                {646, 2, 0},        {648, 4, 0},  {652, 4, 0}, {656, 1, 1},   {657, 1, 1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.offset);
        EXPECT_EQ(Le(r + row.offset, row.width), row.value);
    }
}

TEST_F(BoardEdges, TheOwnAddressIsLoggedByteByByte)
{
    Resource_setSelfIpAddr(0x7F01FF0Du);
    EXPECT_EQ(Count("INFO", "SYS", "u8Slot[3],u32Ipaddr[127.1.255.13]"), 1);
    EXPECT_EQ(Resource_getSelfHandle()->u32IPAddr, 0x7F01FF0Du);
}

// Work modes 0 to 4 are taken and stored; 5 and above change nothing.
TEST_F(BoardEdges, WorkModesBelowFiveOnly)
{
    for (u32 mode : {0u, 1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(Tuner_SetTxSelectMode(mode), 0u);
        EXPECT_EQ(Tuner_GetTxSelectMode(), mode);
        EXPECT_EQ(Stored(TUNER_SELECT_TX_FILE), mode);
    }
    for (u32 mode : {5u, 6u, 255u}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(Tuner_SetTxSelectMode(mode), 0u);
        EXPECT_EQ(Tuner_GetTxSelectMode(), 4u);
        EXPECT_EQ(Stored(TUNER_SELECT_TX_FILE), 4u);
    }
}

TEST_F(BoardEdges, TheCamCardTakesItsTwoVariantsAndNothingElse)
{
    Use(Board{1, 1, 4, 0});
    ASSERT_EQ(Tuner_GetTunerType(), TUNER_TYPE_CAM2);
    EXPECT_EQ(Tuner_SetTunerSelectType(8), 0u);
    EXPECT_EQ(Tuner_GetTunerType(), 8u);
    EXPECT_EQ(Stored(TUNER_SELECT_CAM_FILE), 8u);
    EXPECT_EQ(Tuner_SetTunerSelectType(9), 0u);
    EXPECT_EQ(Tuner_GetTunerType(), 9u);
    EXPECT_EQ(Stored(TUNER_SELECT_CAM_FILE), 9u);
    // Other values are answered with themselves (0 with a failure), and
    // nothing changes.
    for (u32 choice : {3u, 4u, 5u, 10u}) {
        SCOPED_TRACE(choice);
        EXPECT_EQ(Tuner_SetTunerSelectType(choice), choice);
        EXPECT_EQ(Tuner_GetTunerType(), 9u);
    }
    EXPECT_NE(Tuner_SetTunerSelectType(0), 0u);
    EXPECT_EQ(Tuner_GetTunerType(), 9u);
    EXPECT_EQ(Stored(TUNER_SELECT_CAM_FILE), 9u);
}

// Every quiet wait lasts at least one second, also for 0 seconds.
TEST_F(BoardEdges, TheShortestQuietWaitIsOneSecond)
{
    const auto start = std::chrono::steady_clock::now();
    DelayTimeFunc(0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
    EXPECT_EQ(GetDelayTime(), 0u);
}

}  // namespace

// The card's own record as the back board receives it (every default byte
// of the table), the address line, the standard and work-mode choices on
// both sides of their ranges, and the quiet time's shortest wait.
#include "board/cardtype.h"
#include "board/numbering.h"
#include "board/param.h"
#include "board/resource.h"
#include "board/status.h"
#include "board/streamid.h"
#include "board/sysinfo.h"
#include "resource_fixture.h"

#include <gtest/gtest.h>

#include <sys/sysinfo.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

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

TEST_F(BoardEdges, ThePrintedRecordShowsEveryByteInOrder)
{
    ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
    Resource_st *r = Resource_GetHandle(kOwnSlot);
    const u8 mac[6] = {0x02, 0x13, 0x24, 0x35, 0x46, 0x57};
    std::memcpy(r->au8MacAddr, mac, sizeof mac);
    r->u32IPAddr = 0x0A0B0C0Du;
    Clear();
    Resource_Print(kOwnSlot);
    EXPECT_EQ(Count("INFO", "SYS", "MAC 02:13:24:35:46:57"), 1);
    EXPECT_EQ(Count("INFO", "SYS", "IP 10.11.12.13"), 1);
}

// A record another card sends of itself is stored and logged with its
// address, every byte in order.
TEST_F(BoardEdges, AStoredRecordIsLoggedWithItsAddress)
{
    Resource_st other{};
    other.u8SlotID = 5;
    other.u32IPAddr = 0x0B0C0D0Eu;
    Clear();
    Resource_setSlotResource(5, reinterpret_cast<const u8 *>(&other));
    EXPECT_EQ(Count("INFO", "SYS", "slot 5 resource from slot 5, IP 11.12.13.14"), 1);
    EXPECT_EQ(Resource_GetHandle(5)->u32IPAddr, 0x0B0C0D0Eu);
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

// Input channel n is stream 248 + n on the free-to-air card and 252 + n on
// every other; on the DVB-S2 CI-01 and ABS-S CI cards the CAM outputs 64 and
// 65 are streams 250 and 251, every other output channel its own number.
TEST_F(BoardEdges, StreamNumbersOfEveryCardVariant)
{
    const struct {
        const char *what;
        Board board;
        const char *boardName;
        u16 in0, in3, out64, out65, cam0, cam1;
    } cases[] = {
        {"DVB-C", {0, 0, 4, 0}, nullptr, 252, 255, 64, 65, 250, 251},
        {"DVB-S2 CI", {1, 0, 4, 0}, nullptr, 252, 255, 64, 65, 250, 251},
        {"DVB-S2 CI-01", {1, 0, 4, 0}, "JN-DVBS2CI-01", 252, 255, 250, 251, 250, 251},
        {"DVB-S2 free-to-air", {2, 0, 4, 0}, nullptr, 248, 251, 64, 65, 250, 251},
        {"ABS-S CI", {6, 0, 4, 0}, nullptr, 252, 255, 250, 251, 250, 251},
        {"CAM", {1, 1, 4, 0}, nullptr, 252, 255, 64, 65, 252, 253},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(Path_Resolve(RESOURCE_PACKAGE_FILE));
        if (c.boardName != nullptr)
            std::ofstream(Path_Resolve(RESOURCE_PACKAGE_FILE)) << "{\"BoardName\": \"" << c.boardName << "\"}";
        Use(c.board);
        EXPECT_EQ(TSP_InputChannel2StreamID(0), c.in0);
        EXPECT_EQ(TSP_InputChannel2StreamID(3), c.in3);
        EXPECT_EQ(TSP_OutputChannel2StreamID(63), 63);
        EXPECT_EQ(TSP_OutputChannel2StreamID(64), c.out64);
        EXPECT_EQ(TSP_OutputChannel2StreamID(65), c.out65);
        EXPECT_EQ(TSP_OutputChannel2StreamID(66), 66);
        EXPECT_EQ(TSP_OutputChannel2StreamID(0), 0);
        EXPECT_EQ(TSP_CICamIndex2StreamID(0), c.cam0);
        EXPECT_EQ(TSP_CICamIndex2StreamID(1), c.cam1);
    }
    std::filesystem::remove(Path_Resolve(RESOURCE_PACKAGE_FILE));
}

// Input channel to port and channel within the port, through every channel
// of a card with one port and of one with two; beyond the last, nothing.
TEST_F(BoardEdges, InputChannelsFallIntoTheirPorts)
{
    const struct {
        const char *what;
        Board board;
        std::vector<std::pair<u32, u32>> where;  // port, channel in port, per input channel
    } cases[] = {
        {"DVB-C, one port", {0, 0, 4, 0}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
        {"DVB-S2 CI, two ports", {1, 0, 4, 0}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Use(c.board);
        ASSERT_EQ(Resource_Init(kOwnSlot), 0u);
        for (u32 ch = 0; ch < c.where.size(); ++ch) {
            u32 port = 99, in = 99;
            EXPECT_EQ(_web_GetInPortAndChannelByRealChannel(ch, &port, &in), 1u) << ch;
            EXPECT_EQ(port, c.where[ch].first) << ch;
            EXPECT_EQ(in, c.where[ch].second) << ch;
            EXPECT_EQ(_web_GetInRealChannel(port, in), ch);
        }
        u32 port = 99, in = 99;
        EXPECT_EQ(_web_GetInPortAndChannelByRealChannel(static_cast<u32>(c.where.size()), &port, &in), 0u);
        EXPECT_EQ(port, 99u);
        EXPECT_EQ(in, 99u);
    }
}

// The time texts need a buffer of more than 24 bytes.
TEST_F(BoardEdges, TimeTextsNeedMoreThanTwentyFourBytes)
{
    char buf[64];
    for (auto fn : {QXSYS_GetSystemTimeWebFormat, QXSYS_GetSystemRunTimeWebFormat}) {
        EXPECT_EQ(fn(buf, 24), 4u);
        EXPECT_EQ(fn(nullptr, 64), 4u);
        EXPECT_EQ(fn(buf, 25), 0u);
        EXPECT_EQ(std::strlen(buf), 22u) << buf;  // "YYYYMMDDTHH:MM:SS+0000"
    }
}

TEST_F(BoardEdges, AParameterFileIsRemovedOnlyWhenThere)
{
    const std::string real = Path_Resolve("/ombrix_data/removed.config");
    std::ofstream(real) << "x";
    EXPECT_EQ(PARAM_RemoveFile("/ombrix_data/removed.config"), PARAM_OK);
    EXPECT_FALSE(std::filesystem::exists(real));
    EXPECT_NE(PARAM_RemoveFile("/ombrix_data/removed.config"), PARAM_OK);
    EXPECT_NE(PARAM_RemoveFile(nullptr), PARAM_OK);
}

// A file that cannot be opened for writing is never reported as written.
TEST_F(BoardEdges, AnUnwritableFileIsAFailure)
{
    std::ofstream(Path_Resolve("/ombrix_data/plain")) << "x";
    const u32 value = 7;
    EXPECT_NE(PARAM_WriteFile("/ombrix_data/plain/inner.config", &value, sizeof value), PARAM_OK);
    u32 back = 0;
    EXPECT_NE(PARAM_ReadFile("/ombrix_data/plain/inner.config", &back, sizeof back), PARAM_OK);
    std::filesystem::remove(Path_Resolve("/ombrix_data/plain"));
}

// Free memory in percent and the time since boot, then the processor load,
// each little-endian.
TEST_F(BoardEdges, TheSystemInfoBlockIsLittleEndian)
{
    u8 out[STATUS_SYSINFO_LEN];
    Status_BuildSystemInfo(out, 12.5);
    struct sysinfo info {};
    ASSERT_EQ(sysinfo(&info), 0);
    const u32 uptime = Le(out + 4, 4);
    EXPECT_LE(uptime, static_cast<u32>(info.uptime));
    EXPECT_GE(uptime + 2, static_cast<u32>(info.uptime));
    EXPECT_LE(Le(out, 4), 100u);
    double cpu = 0;
    std::memcpy(&cpu, out + 8, sizeof cpu);
    EXPECT_EQ(cpu, 12.5);
}

}  // namespace

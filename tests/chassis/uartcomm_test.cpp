// Serial link to the back board: frame bytes, the request sequences against
// the back-board peer's serial side on a pseudo-terminal, faults, tries and
// the fallback addresses.
#include "chassis/uartcomm.h"

#include "board/resource.h"
#include "board/status.h"
#include "board/sysinfo.h"
#include "common/deadline.h"
#include "common/platform_select.h"
#include "core/cmd.h"
#include "common/log_capture.h"
#include "core/platform.h"
#include "devices/fpga_reg.h"
#include "devices/uart.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"
#include "tools/backboard/serial_peer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr u8 OWN_SLOT = 5;
constexpr u32 FALLBACK_BACKBOARD = 0x7F00010A;  // the profile's 127.0.1.10
constexpr u32 FALLBACK_CARD_BASE = 0x7F00010B;  // 127.0.1.11 + slot
constexpr u32 REG_IP0_FILTER = 269;

// Bit by bit, independent of the card's table-driven CRC.
u32 ReferenceCrc(const std::vector<u8> &bytes)
{
    u32 crc = 0x04C11DB7;
    for (u8 b : bytes) {
        crc ^= static_cast<u32>(b) << 24;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// A whole frame written out by hand: header, slot, command, length, data and
// the little-endian CRC over slot..data.
std::vector<u8> HandFrame(u8 slot, u8 cmd, const std::vector<u8> &data)
{
    std::vector<u8> covered = {slot, cmd, static_cast<u8>(data.size()), static_cast<u8>(data.size() >> 8)};
    covered.insert(covered.end(), data.begin(), data.end());
    const u32 crc = ReferenceCrc(covered);
    std::vector<u8> out = {0x47, 0x47, 0x47, 0x47};
    out.insert(out.end(), covered.begin(), covered.end());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(crc >> (8 * i)));
    return out;
}

std::vector<std::vector<std::string>> Journal()
{
    std::vector<std::vector<std::string>> out;
    std::ifstream in(Cmd_SimJournalPath());
    std::string line;
    while (std::getline(in, line)) {
        cJSON *root = cJSON_Parse(line.c_str());
        std::vector<std::string> words;
        const cJSON *word = nullptr;
        cJSON_ArrayForEach(word, cJSON_GetObjectItemCaseSensitive(root, "argv"))
        {
            if (cJSON_IsString(word)) words.emplace_back(word->valuestring);
        }
        out.push_back(words);
        cJSON_Delete(root);
    }
    return out;
}

size_t CountOf(const std::vector<u8> &commands, u8 cmd)
{
    return static_cast<size_t>(std::count(commands.begin(), commands.end(), cmd));
}

class UartCommTest : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        testlog::LogCapture::SetUp();
        const std::filesystem::path profile = root_ / "profile.json";
        std::ofstream(profile) << "{\"card\": {\"slot\": " << static_cast<int>(OWN_SLOT)
                               << ", \"board_value\": 1}, \"addresses\": {\"fallback_backboard\": \"127.0.1.10\","
                                  " \"fallback_card_base\": \"127.0.1.11\"}}";
        testcommon::SelectPlatform(profile.string());
        ASSERT_EQ(SimProfile_Load(profile.string()), SIM_PROFILE_OK);
        SimFpga_Reset();
        FPGA_REG_Map();
        Status_SetSlotID(OWN_SLOT);
        Status_SetIPReqflag(0);
        Status_SetCommFinishflag(0);
        Resource_Reset();
        QXSYS_Reset();
        Cmd_ClearSimResults();
        std::filesystem::remove(Cmd_SimJournalPath());
        UartComm_Reset();
        UartComm_SetReplyWait(50000);

        ASSERT_EQ(backboard::SerialPeer_Open(peer_), 0u);
        peer_.config.time = 0x5F000000;
        uart_InitParams(&port_, peer_.pty.follower.c_str());
        Written().clear();
        RealWrite() = port_.uart_Write;
        port_.uart_Write = RecordingWrite;
        UartComm_SetPort(&port_);
        ASSERT_EQ(UartComm_init(), 0u);
        Clear();
    }

    void TearDown() override
    {
        StopPeer();
        UartComm_Reset();
        if (port_.fd >= 0) close(port_.fd);
        backboard::SerialPeer_Close(peer_);
        testlog::LogCapture::TearDown();
    }

    void StartPeer()
    {
        thread_ = std::thread([this] { backboard::SerialPeer_ServeLoop(peer_); });
    }
    void StopPeer()
    {
        peer_.stop = true;
        if (thread_.joinable()) thread_.join();
        peer_.stop = false;
    }
    // The acknowledgement of the addresses takes no reply, so the card goes on
    // before the peer has read it: wait until the peer holds `count` requests.
    void WaitForRequests(size_t count)
    {
        const auto until = std::chrono::steady_clock::now() + testcommon::Scaled(std::chrono::seconds(5));
        while (backboard::SerialPeer_Commands(peer_).size() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Bytes the card wrote, as the back board reads them.
    std::vector<u8> ReadLeader(size_t want, int polls = 100)
    {
        std::vector<u8> got;
        for (int i = 0; i < polls && got.size() < want; ++i) {
            pollfd pfd{peer_.pty.leader, POLLIN, 0};
            if (poll(&pfd, 1, 20) <= 0) continue;
            std::array<u8, 1024> b{};
            const ssize_t n = read(peer_.pty.leader, b.data(), b.size());
            if (n > 0) got.insert(got.end(), b.begin(), b.begin() + n);
        }
        return got;
    }

    // The command byte of every frame the card writes, counted where it is
    // written: after a failed try the card flushes its line, which on a loaded
    // machine can drop a request before the peer reads it.
    static std::vector<u8> &Written()
    {
        static std::vector<u8> w;
        return w;
    }
    static UartWriteFn &RealWrite()
    {
        static UartWriteFn f = nullptr;
        return f;
    }
    static u32 RecordingWrite(UartParams_st *uart, const u8 *data, int length)
    {
        if (length > 5) Written().push_back(data[5]);
        return RealWrite()(uart, data, length);
    }

    backboard::SerialPeer_st peer_;
    UartParams_st port_{};
    std::thread thread_;
};

TEST_F(UartCommTest, FramesOnTheLineAreByteExact)
{
    struct Case {
        u8 cmd;
        std::vector<u8> data;
    };
    const Case cases[] = {
        {UARTCOMM_GET_TIME, {}},
        {UARTCOMM_REQUEST_IP, {}},
        {UARTCOMM_ERROR_CODE, {0x03, 0x05, 0x00, 0x00}},
        {UARTCOMM_GET_SLOTMAP, std::vector<u8>(300, 0xA5)},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(UartComm_sendData(OWN_SLOT, c.cmd, c.data.data(), static_cast<u16>(c.data.size())), 0u);
        const std::vector<u8> expected = HandFrame(OWN_SLOT, c.cmd, c.data);
        EXPECT_EQ(ReadLeader(expected.size()), expected) << "command " << int(c.cmd);
    }
    // The documented request without data: 47 47 47 47, slot, command, 00 00, CRC.
    const std::vector<u8> empty = HandFrame(OWN_SLOT, UARTCOMM_GET_TIME, {});
    ASSERT_EQ(empty.size(), 12u);
    EXPECT_EQ(std::vector<u8>(empty.begin(), empty.begin() + 8),
              (std::vector<u8>{0x47, 0x47, 0x47, 0x47, OWN_SLOT, 6, 0, 0}));

    // A length with no data goes out with zeros; beyond the data area nothing.
    ASSERT_EQ(UartComm_sendData(OWN_SLOT, UARTCOMM_ERROR_CODE, nullptr, 4), 0u);
    EXPECT_EQ(ReadLeader(16), HandFrame(OWN_SLOT, UARTCOMM_ERROR_CODE, {0, 0, 0, 0}));
    EXPECT_EQ(Count("ERROR", "COMM", "dataLen > 0 while data point null"), 1);
    std::vector<u8> big(UARTCOMM_DATA_MAX + 1, 1);
    EXPECT_EQ(UartComm_sendData(OWN_SLOT, UARTCOMM_ERROR_CODE, big.data(), static_cast<u16>(big.size())), 4u);
    EXPECT_TRUE(ReadLeader(1, 5).empty());
}

// The writer refuses (size 0) a frame whose data it cannot hold or whose
// buffer is one byte short; the last size that fits is written whole.
TEST_F(UartCommTest, BuildFrameRefusesWhatDoesNotFit)
{
    struct Case {
        const char *label;
        u32 length;
        u32 outSize;
        bool noData;
        bool noOut;
        u32 written;
    };
    const Case cases[] = {
        {"data area full", UARTCOMM_DATA_MAX, UARTCOMM_DATA_MAX + 12, false, false, UARTCOMM_DATA_MAX + 12},
        {"one byte over the data area", UARTCOMM_DATA_MAX + 1, UARTCOMM_DATA_MAX + 13, false, false, 0},
        {"buffer just large enough", 4, 16, false, false, 16},
        {"buffer one byte short", 4, 15, false, false, 0},
        {"no data, no length", 0, 12, true, false, 12},
        {"no data for a length", 4, 16, true, false, 0},
        {"no buffer", 4, 16, false, true, 0},
    };
    for (const Case &c : cases) {
        std::vector<u8> data(c.length, 0x3C);
        std::vector<u8> out(c.outSize, 0xEE);
        const u32 n = UartComm_BuildFrame(OWN_SLOT, UARTCOMM_ERROR_CODE, c.noData ? nullptr : data.data(),
                                          static_cast<u16>(c.length), c.noOut ? nullptr : out.data(), c.outSize);
        EXPECT_EQ(n, c.written) << c.label;
        if (c.written != 0) {
            EXPECT_EQ(out, HandFrame(OWN_SLOT, UARTCOMM_ERROR_CODE, data)) << c.label;
        }
    }
}

TEST_F(UartCommTest, ParseResults)
{
    const std::vector<u8> good = HandFrame(OWN_SLOT, UARTCOMM_TIME_REPLY, {0x00, 0x00, 0x00, 0x5F});
    auto with = [&good](size_t at, u8 value) {
        std::vector<u8> f = good;
        f[at] = value;
        return f;
    };
    std::vector<u8> longer = good;
    longer.push_back(0);
    // A length field beyond the data area with a matching size.
    std::vector<u8> huge = HandFrame(OWN_SLOT, UARTCOMM_TIME_REPLY, std::vector<u8>(UARTCOMM_DATA_MAX + 4, 7));
    struct Case {
        const char *label;
        std::vector<u8> bytes;
        u32 result;
        const char *line;
    };
    const Case cases[] = {
        {"eleven bytes", std::vector<u8>(good.begin(), good.begin() + 11), 1283, "Receive serial data too less, 11"},
        {"header", with(0, 0x48), 1284, "Receive serial header error, 47474748"},
        {"other slot", HandFrame(OWN_SLOT + 1, UARTCOMM_TIME_REPLY, {1, 2, 3, 4}), 1285,
         "Receive serial slotID error [6:5]"},
        {"size above length", longer, 1283, "Receive serial data len error, 17"},
        {"length above data area", huge, 1283, "Receive serial data len error"},
        {"crc", with(good.size() - 1, good.back() ^ 1), 1283, "Receive serial data CRC error"},
        {"data changed", with(8, 0x01), 1283, "Receive serial data CRC error"},
    };
    for (const Case &c : cases) {
        Clear();
        UartCommFrame_st frame{};
        EXPECT_EQ(UartComm_ParseData(c.bytes.data(), static_cast<u32>(c.bytes.size()), OWN_SLOT, &frame), c.result)
            << c.label;
        EXPECT_EQ(Count("ERROR", "COMM", c.line), 1) << c.label;
    }
    UartCommFrame_st frame{};
    EXPECT_EQ(UartComm_ParseData(nullptr, 12, OWN_SLOT, &frame), 4u);
    ASSERT_EQ(UartComm_ParseData(good.data(), static_cast<u32>(good.size()), OWN_SLOT, &frame), 0u);
    EXPECT_EQ(frame.u8Cmd, UARTCOMM_TIME_REPLY);
    EXPECT_EQ(frame.u16DataLen, 4);
    EXPECT_EQ(frame.au8Data[3], 0x5F);
    EXPECT_EQ(Count("INFO", "COMM", "Receive serial CMD : 0x7"), 1);
}

// A port whose reads hand out the chunks a test queued, one per read.
std::vector<std::vector<u8>> g_chunks;
u32 ChunkRead(UartParams_st *, u8 *buffer, s32 *length)
{
    *length = 0;
    if (g_chunks.empty()) return 0;
    const std::vector<u8> c = g_chunks.front();
    g_chunks.erase(g_chunks.begin());
    std::copy(c.begin(), c.end(), buffer);
    *length = static_cast<s32>(c.size());
    return 0;
}

TEST_F(UartCommTest, ARepliesHeadIsFoundWhereverItStarts)
{
    const std::vector<u8> good = HandFrame(OWN_SLOT, UARTCOMM_TIME_REPLY, {0x00, 0x00, 0x00, 0x5F});
    std::vector<u8> noisy = {0x00, 0x47, 0x47, 0x13, 0xFF};
    noisy.insert(noisy.end(), good.begin(), good.end());
    UartCommFrame_st frame{};
    ASSERT_EQ(UartComm_ParseData(noisy.data(), static_cast<u32>(noisy.size()), OWN_SLOT, &frame), 0u);
    EXPECT_EQ(frame.au8Data[3], 0x5F);
    EXPECT_EQ(Count("ERROR", "COMM", "dropped 5 bytes before the serial header"), 1);

    UartParams_st chunked = port_;
    chunked.uart_Read = ChunkRead;
    UartComm_SetPort(&chunked);
    struct Case {
        const char *label;
        std::vector<std::vector<u8>> chunks;
        u32 result;
    };
    const size_t cut = 6;
    const std::vector<Case> cases = {
        {"whole", {good}, 0},
        {"noise then whole", {noisy}, 0},
        {"split in the head", {std::vector<u8>(noisy.begin(), noisy.begin() + 5 + cut),
                               std::vector<u8>(noisy.begin() + 5 + cut, noisy.end())}, 0},
        {"split in the data", {std::vector<u8>(good.begin(), good.end() - 3), std::vector<u8>(good.end() - 3, good.end())},
         0},
        {"half and nothing", {std::vector<u8>(good.begin(), good.begin() + 9)}, 1283},
        {"noise only", {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}, 1284},
    };
    for (const Case &c : cases) {
        g_chunks = c.chunks;
        UartCommFrame_st got{};
        EXPECT_EQ(UartComm_RecvData(OWN_SLOT, &got), c.result) << c.label;
        if (c.result == 0) {
            EXPECT_EQ(got.u8Cmd, UARTCOMM_TIME_REPLY) << c.label;
            EXPECT_EQ(got.au8Data[3], 0x5F) << c.label;
        }
    }
    UartComm_SetPort(&port_);
}

TEST_F(UartCommTest, ARefusedHeadDoesNotHideTheGoodReplyBehindIt)
{
    const std::vector<u8> good = HandFrame(OWN_SLOT, UARTCOMM_TIME_REPLY, {0x00, 0x00, 0x00, 0x5F});
    auto join = [](std::vector<std::vector<u8>> parts) {
        std::vector<u8> out;
        for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    std::vector<u8> damaged = HandFrame(OWN_SLOT, UARTCOMM_TIME_REPLY, {1, 2, 3, 4});
    damaged[9] ^= 0x40;  // a data byte: the CRC fails
    std::vector<u8> lying = HandFrame(OWN_SLOT, UARTCOMM_TIME_REPLY, {1, 2, 3, 4});
    lying[6] = 100;  // claims 100 data bytes: more than the read holds
    const std::vector<u8> other = HandFrame(OWN_SLOT + 1, UARTCOMM_TIME_REPLY, {9, 9, 9, 9});

    UartParams_st chunked = port_;
    chunked.uart_Read = ChunkRead;
    UartComm_SetPort(&chunked);
    struct Case {
        const char *label;
        std::vector<std::vector<u8>> chunks;
        u32 result;
    };
    const std::vector<Case> cases = {
        {"a damaged frame first", {join({damaged, good})}, 0},
        {"a head with a lying length first", {join({lying, good})}, 0},
        {"a stray header first", {join({{0x47, 0x47, 0x47, 0x47}, good})}, 0},
        {"another slot's reply, noise and a damaged frame first", {join({other, {0x00, 0x13}, damaged, good})}, 0},
        {"a lying head, the reply split over both reads",
         {join({lying, std::vector<u8>(good.begin(), good.begin() + 10)}),
          std::vector<u8>(good.begin() + 10, good.end())},
         0},
        {"only refused heads", {join({damaged, damaged}), join({lying})}, 1283},
    };
    for (const Case &c : cases) {
        g_chunks = c.chunks;
        UartCommFrame_st got{};
        EXPECT_EQ(UartComm_RecvData(OWN_SLOT, &got), c.result) << c.label;
        if (c.result == 0) {
            EXPECT_EQ(got.u8Cmd, UARTCOMM_TIME_REPLY) << c.label;
            EXPECT_EQ(got.au8Data[3], 0x5F) << c.label;
        }
    }
    UartComm_SetPort(&port_);
}

TEST_F(UartCommTest, StartupRequestsTakeTimeSlotMapModelAndAddresses)
{
    peer_.config.isRdk400 = 1;
    StartPeer();
    EXPECT_EQ(UartComm_GetTime(), 0u);
    EXPECT_EQ(UartComm_GetSlotMap(), 0u);
    EXPECT_EQ(UartComm_GetResource(), 0u);
    EXPECT_EQ(UartComm_GetIpAddr(OWN_SLOT), 0u);
    WaitForRequests(5);
    StopPeer();

    // Asked in order, the addresses acknowledged.
    EXPECT_EQ(backboard::SerialPeer_Commands(peer_),
              (std::vector<u8>{UARTCOMM_GET_TIME, UARTCOMM_GET_SLOTMAP, UARTCOMM_GET_RESOURCE, UARTCOMM_REQUEST_IP,
                               UARTCOMM_IP_ACK}));
    for (const auto &r : backboard::SerialPeer_Requests(peer_)) EXPECT_EQ(r.slot, OWN_SLOT);

    // The seconds are little-endian: 00 00 00 5F is 1593835520.
    EXPECT_EQ(Count("INFO", "COMM", "get time 1593835520"), 1);
    char when[64];
    const time_t t = 1593835520;
    tm local{};
    localtime_r(&t, &local);
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    const auto journal = Journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), std::vector<std::string>{"date", "-s", when}), journal.end());

    std::array<u8, QXSYS_SLOT_MAP_LEN> map{};
    ASSERT_EQ(QXSYS_GetSlotMap(map.data()), 0);
    EXPECT_EQ(map, peer_.config.slotMap);
    EXPECT_EQ(QXSYS_IsSlotMapFromeBaseboard(), 1);
    EXPECT_EQ(QXSYS_GetIsRdk400(), 1);

    EXPECT_EQ(Resource_getBoardIPAddress(RESOURCE_BACKBOARD_SLOT), 0x7F00000Au);
    EXPECT_EQ(Resource_getSelfHandle()->u32IPAddr, 0x7F000010u);  // 127.0.0.(11 + 5)
    EXPECT_EQ(SimFpga_GetPlainView().ip0Filter, 0x7F000010u);
    EXPECT_EQ(Status_GetIPReqflag(), 1);
    EXPECT_EQ(UartComm_GetUartComm()->u32Netmask, htonl(0xFFFFFF00));
    EXPECT_EQ(UartComm_GetUartComm()->u32Gateway, htonl(0x7F000001));

    // Once the flag is set the addresses are not asked again.
    const size_t asked = backboard::SerialPeer_Commands(peer_).size();
    EXPECT_EQ(UartComm_GetIpAddr(OWN_SLOT), 0u);
    EXPECT_EQ(backboard::SerialPeer_Commands(peer_).size(), asked);
}

// The log lines of the slot map and the addresses name each byte and octet
// in its place.
TEST_F(UartCommTest, SlotMapAndAddressLinesShowEveryByteInPlace)
{
    peer_.config.slotMap = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98,
                            0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F, 0x1E};
    peer_.config.backboard = 0x7F01020A;  // 127.1.2.10
    peer_.config.cardBase = 0x7F03040B;   // 127.3.4.11 + slot
    StartPeer();
    EXPECT_EQ(UartComm_GetSlotMap(), 0u);
    EXPECT_EQ(UartComm_GetIpAddr(OWN_SLOT), 0u);
    StopPeer();
    EXPECT_EQ(Count("INFO", "COMM",
                    "GetSlotMap 0x10 0x21 0x32 0x43 0x54 0x65 0x76 0x87 0x98 0xa9 0xba 0xcb 0xdc 0xed 0xfe 0x0f 0x1e"),
              1);
    EXPECT_EQ(Count("INFO", "COMM", "BackBoard ip: 127.1.2.10"), 1);
    EXPECT_EQ(Count("INFO", "COMM", "self ip: 127.3.4.16"), 1);
}

// A reply naming an address no host may have is a failed try, and the line
// that says so shows the address with every octet in its place.
TEST_F(UartCommTest, RefusedAddressesAreShownWhole)
{
    struct Case {
        u32 backboard, cardBase;
        const char *line;
    };
    const Case cases[] = {
        {0x7F01020A, 0xE4030201, "refused self ip 228.3.2.6"},       // base + slot 5
        {0xE1020304, 0x7F03040B, "refused BackBoard ip 225.2.3.4"},
    };
    for (const Case &c : cases) {
        peer_.config.backboard = c.backboard;
        peer_.config.cardBase = c.cardBase;
        Status_SetIPReqflag(0);
        StartPeer();
        EXPECT_NE(UartComm_GetIpAddr(OWN_SLOT), 0u) << c.line;
        StopPeer();
        EXPECT_GE(Count("ERROR", "COMM", c.line), 1) << c.line;
        EXPECT_EQ(Status_GetIPReqflag(), 0) << c.line;
        EXPECT_EQ(Resource_getSelfHandle()->u32IPAddr, FALLBACK_CARD_BASE + OWN_SLOT) << c.line;
    }
}

TEST_F(UartCommTest, ClockCommandResultIsReported)
{
    Cmd_SetSimResult("date", 3);
    StartPeer();
    EXPECT_EQ(UartComm_GetTime(), 3u);
    EXPECT_EQ(Count("ERROR", "COMM", "set time failed"), 1);
}

// Three faulty replies, then a sound one: the fourth try succeeds.
TEST_F(UartCommTest, FaultyRepliesAreFailedTries)
{
    using backboard::SerialFault;
    struct Case {
        const char *label;
        u8 request;
        SerialFault fault;
        u32 (*call)();
    };
    const Case cases[] = {
        {"time other slot", UARTCOMM_GET_TIME, SerialFault::OtherSlot, UartComm_GetTime},
        {"time bad crc", UARTCOMM_GET_TIME, SerialFault::BadCrc, UartComm_GetTime},
        {"time short", UARTCOMM_GET_TIME, SerialFault::Short, UartComm_GetTime},
        {"slot map short", UARTCOMM_GET_SLOTMAP, SerialFault::Short, UartComm_GetSlotMap},
        {"slot map silent", UARTCOMM_GET_SLOTMAP, SerialFault::Silent, UartComm_GetSlotMap},
        {"address short", UARTCOMM_REQUEST_IP, SerialFault::Short, [] { return UartComm_GetIpAddr(OWN_SLOT); }},
        {"address other slot", UARTCOMM_REQUEST_IP, SerialFault::OtherSlot,
         [] { return UartComm_GetIpAddr(OWN_SLOT); }},
        {"error code bad crc", UARTCOMM_ERROR_CODE, SerialFault::BadCrc,
         [] { return UartComm_SendErrorCodeToBB(0x503); }},
    };
    StartPeer();
    for (const Case &c : cases) {
        {
            std::lock_guard hold(peer_.lock);
            peer_.requests.clear();
        }
        Status_SetIPReqflag(0);
        QXSYS_Reset();
        const u64 mark = SimFpga_JournalMark();
        backboard::SerialPeer_SetFault(peer_, c.request, c.fault, 3);
        EXPECT_EQ(c.call(), 0u) << c.label;
        EXPECT_EQ(CountOf(backboard::SerialPeer_Commands(peer_), c.request), 4u) << c.label;
        for (const auto &w : SimFpga_WritesSince(mark)) {
            if (w.reg == REG_IP0_FILTER) {
                EXPECT_EQ(w.value, 0x7F000010u) << c.label;
            }
        }
    }
}

TEST_F(UartCommTest, ShortRepliesForEverNeverStoreZeros)
{
    peer_.config.time = 0;
    backboard::SerialPeer_SetFault(peer_, 0, backboard::SerialFault::Short);
    UartComm_SetReplyWait(5000);
    StartPeer();
    const u64 mark = SimFpga_JournalMark();
    EXPECT_NE(UartComm_GetSlotMap(), 0u);
    EXPECT_NE(UartComm_GetIpAddr(OWN_SLOT), 0u);
    StopPeer();

    EXPECT_EQ(CountOf(Written(), UARTCOMM_GET_SLOTMAP), 71u);
    EXPECT_EQ(CountOf(Written(), UARTCOMM_REQUEST_IP), 71u);
    EXPECT_EQ(CountOf(Written(), UARTCOMM_IP_ACK), 0u);
    // The peer reads at most what was written.
    const auto commands = backboard::SerialPeer_Commands(peer_);
    EXPECT_LE(CountOf(commands, UARTCOMM_GET_SLOTMAP), 71u);
    EXPECT_LE(CountOf(commands, UARTCOMM_REQUEST_IP), 71u);
    EXPECT_EQ(CountOf(commands, UARTCOMM_IP_ACK), 0u);
    EXPECT_EQ(QXSYS_IsSlotMapFromeBaseboard(), 0);
    std::array<u8, QXSYS_SLOT_MAP_LEN> map{};
    QXSYS_GetSlotMap(map.data());
    for (u8 i = 0; i < map.size(); ++i) EXPECT_EQ(map[i], i);
    // Fallback addresses, never 0.0.0.0.
    for (const auto &w : SimFpga_WritesSince(mark)) {
        if (w.reg == REG_IP0_FILTER) {
            EXPECT_EQ(w.value, FALLBACK_CARD_BASE + OWN_SLOT);
        }
    }
    EXPECT_EQ(Resource_getSelfHandle()->u32IPAddr, FALLBACK_CARD_BASE + OWN_SLOT);
    EXPECT_EQ(Resource_getBoardIPAddress(RESOURCE_BACKBOARD_SLOT), FALLBACK_BACKBOARD);
    EXPECT_EQ(Status_GetIPReqflag(), 0);
    EXPECT_EQ(UartComm_GetUartComm()->u32Netmask, 0u);
}

// What each request sequence logs once its last try has failed.
const char *const kFailureLines[] = {
    "get time failed, time out cnt 601",
    "get SlotMap failed, time out cnt 71",
    "get resource failed, time out cnt 71",
    "Send err code failed, time out cnt 71",
};

TEST_F(UartCommTest, SilentBackBoardUsesEveryTryThenFallsBack)
{
    backboard::SerialPeer_SetFault(peer_, 0, backboard::SerialFault::Silent);
    UartComm_SetReplyWait(1000);
    StartPeer();
    EXPECT_NE(UartComm_GetTime(), 0u);
    EXPECT_NE(UartComm_GetSlotMap(), 0u);
    EXPECT_NE(UartComm_GetResource(), 0u);
    EXPECT_NE(UartComm_SendErrorCodeToBB(0x503), 0u);
    EXPECT_NE(UartComm_GetIpAddr(OWN_SLOT), 0u);
    StopPeer();

    // Every try is written; the peer, whose requests the card's flushes can
    // drop unread, sees at most each of them.
    const auto commands = backboard::SerialPeer_Commands(peer_);
    const auto tries = [&](u8 command, u32 expected) {
        EXPECT_EQ(CountOf(Written(), command), expected) << static_cast<int>(command);
        EXPECT_LE(CountOf(commands, command), expected) << static_cast<int>(command);
    };
    tries(UARTCOMM_GET_TIME, 601u);
    tries(UARTCOMM_GET_SLOTMAP, 71u);
    tries(UARTCOMM_GET_RESOURCE, 71u);
    tries(UARTCOMM_ERROR_CODE, 71u);
    tries(UARTCOMM_REQUEST_IP, 71u);
    for (const char *line : kFailureLines) EXPECT_EQ(Count("ERROR", "COMM", line), 1) << line;
    EXPECT_EQ(Count("ERROR", "SYS", "Uart Comm Error"), 1);
    for (const auto &argv : Journal()) EXPECT_NE(argv.at(0), "date") << "the clock was set";
    EXPECT_EQ(QXSYS_GetIsRdk400(), 0);
    EXPECT_EQ(Resource_getSelfHandle()->u32IPAddr, FALLBACK_CARD_BASE + OWN_SLOT);
    EXPECT_EQ(Resource_getBoardIPAddress(RESOURCE_BACKBOARD_SLOT), FALLBACK_BACKBOARD);
    EXPECT_EQ(SimFpga_GetPlainView().ip0Filter, FALLBACK_CARD_BASE + OWN_SLOT);
}

TEST_F(UartCommTest, ClosedPortFailsAtOnceWithFallbacks)
{
    UartParams_st closed{};
    uart_InitParams(&closed, nullptr);
    UartComm_SetPort(&closed);
    EXPECT_NE(UartComm_init(), 0u);
    EXPECT_EQ(Count("ERROR", "COMM", "uart_Init error"), 1);
    EXPECT_EQ(UartComm_GetTime(), 1283u);
    EXPECT_EQ(UartComm_GetIpAddr(OWN_SLOT), 1283u);
    EXPECT_EQ(Count("ERROR", "UART", "The uart is not open"), 0);  // no tries on a dead line
    EXPECT_EQ(Resource_getSelfHandle()->u32IPAddr, FALLBACK_CARD_BASE + OWN_SLOT);
}

TEST_F(UartCommTest, FallbackAddressesAreASetting)
{
    u32 backboard = 0;
    u32 base = 0;
    UartComm_GetFallbackAddresses(&backboard, &base);
    EXPECT_EQ(backboard, FALLBACK_BACKBOARD);  // the simulated card's profile
    EXPECT_EQ(base, FALLBACK_CARD_BASE);

    const std::string profile = Platform_SimProfilePath();
    testcommon::SelectPlatform("");
    UartComm_GetFallbackAddresses(&backboard, &base);
    testcommon::SelectPlatform(profile);
    EXPECT_EQ(backboard, 0xC0A8010Au);  // 192.168.1.10
    EXPECT_EQ(base + 5, 0xC0A80110u);   // card 5: 192.168.1.16

    UartComm_SetFallbackAddresses(0x7F00020A, 0x7F00020B);
    UartComm_GetFallbackAddresses(&backboard, &base);
    EXPECT_EQ(backboard, 0x7F00020Au);
    EXPECT_EQ(base, 0x7F00020Bu);
}

// The service loop takes a 4-byte address reply as this card's address and
// counts the exchange done only when the address was set.
TEST_F(UartCommTest, ServiceSetsTheFlagOnlyForAnAddressItCouldSet)
{
    struct Case {
        u32 self;
        u8 flag;
    };
    const Case cases[] = {{0x7F000010, 1}, {0xE0000010, 0}};  // 127.0.0.16; 224.0.0.16 no host's
    for (const Case &c : cases) {
        Status_SetIPReqflag(0);
        std::vector<u8> address(4);
        for (int i = 0; i < 4; ++i) address[i] = static_cast<u8>(c.self >> (8 * i));
        const std::vector<u8> reply = HandFrame(OWN_SLOT, UARTCOMM_IP_REPLY, address);
        ASSERT_EQ(::write(peer_.pty.leader, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
        EXPECT_EQ(UartComm_ServiceCycle(), 0u) << c.self;
        EXPECT_EQ(Status_GetIPReqflag(), c.flag) << c.self;
        EXPECT_EQ(Count("INFO", "COMM", "BackBoard response ip"), 1) << c.self;
        Clear();
    }
}

TEST_F(UartCommTest, ErrorCodeAndBreak)
{
    StartPeer();
    EXPECT_EQ(UartComm_SendErrorCodeToBB(0x503), 0u);
    for (const char *line : kFailureLines) EXPECT_EQ(Count("ERROR", "COMM", line), 0) << line;
    // The service loop's break exchange once the addresses are there.
    Status_SetIPReqflag(1);
    EXPECT_EQ(UartComm_ServiceCycle(), 1u);
    EXPECT_EQ(Status_GetCommFinishflag(), 1);
    StopPeer();
    const auto requests = backboard::SerialPeer_Requests(peer_);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].cmd, UARTCOMM_ERROR_CODE);
    EXPECT_EQ(requests[0].data, (std::vector<u8>{0x03, 0x05, 0x00, 0x00}));
    EXPECT_EQ(requests[1].cmd, UARTCOMM_REQUEST_BREAK);
    EXPECT_EQ(Count("INFO", "COMM", "Response break up"), 1);
}

TEST(SerialPeerScript, LinesSetFaultsAndAnswers)
{
    backboard::SerialPeer_st peer;
    EXPECT_EQ(backboard::SerialPeer_RunLine(peer, "serial time 1593835520"), 0u);
    EXPECT_EQ(peer.config.time, 1593835520u);
    EXPECT_EQ(backboard::SerialPeer_RunLine(peer, "serial rdk400 1"), 0u);
    EXPECT_EQ(backboard::SerialPeer_RunLine(peer, "serial slotmap 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16"), 0u);
    EXPECT_EQ(peer.config.slotMap[16], 16);
    EXPECT_EQ(backboard::SerialPeer_RunLine(peer, "serial fault request_ip short 2"), 0u);
    ASSERT_EQ(peer.faults.size(), 1u);
    EXPECT_EQ(peer.faults[0].command, UARTCOMM_REQUEST_IP);
    EXPECT_EQ(peer.faults[0].remaining, 2u);
    for (const char *bad : {"serial fault request_ip loud", "serial fault nothing silent", "serial slotmap 1 2",
                            "serial time x", "serial fault all silent two", "time 5"}) {
        EXPECT_EQ(backboard::SerialPeer_RunLine(peer, bad), 1u) << bad;
    }
}

}  // namespace

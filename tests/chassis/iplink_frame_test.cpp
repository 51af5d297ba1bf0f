// Chassis IP-link frames: head, padding and CRC bytes, the parser's checks,
// reassembly of multi-packet messages, ageing of stuck slots, and the socket
// reads of exactly one frame against a deadline.
#include "board/status.h"
#include "chassis/iplink_frame.h"
#include "common/deadline.h"
#include "common/log_capture.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Bitwise reference of the link CRC: polynomial 0x04C11DB7, MSB first, no
// reflection, no final XOR, register starting at 0x04C11DB7.
u32 RefCrc(const u8 *data, size_t length)
{
    // A start value other than zero makes leading zero bytes count too. Empty input returns this
    // value unchanged.
    u32 crc = 0x04C11DB7;
    for (size_t i = 0; i < length; ++i) {
        // Each byte enters at the top of the register. With 0x05 first, 0x04C11DB7 becomes
        // 0x01C11DB7; its top bit is clear, so the first step only shifts, to 0x03823B6E.
        crc ^= static_cast<u32>(data[i]) << 24;
        for (int b = 0; b < 8; ++b) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

// Assembles the value byte by byte, so the result depends neither on the byte order of the host
// nor on the alignment of p. The bytes 79 05 00 00 give 0x579, which is 1401.
u32 Le32(const u8 *p)
{
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

// Runs the real builder into a buffer of the largest size and cuts it to the length reported.
// EXPECT is used because an ASSERT cannot stand in a function that returns a value.
std::vector<u8> Frame(u8 slot, u16 command, u32 index, u32 count, const std::vector<u8> &payload)
{
    std::vector<u8> out(IPCOMM_MAX_FRAME);
    u32 length = 0;
    EXPECT_EQ(IPComm_BuildFrame(slot, command, index, count, payload.data(), static_cast<u32>(payload.size()),
                                out.data(), static_cast<u32>(out.size()), &length),
              0u);
    out.resize(length);
    return out;
}

// Makes an already parsed record for the reassembly tests, passing by the builder and the parser;
// its CRC field stays 0. length must fit into au8Data, since the fill writes that many bytes;
// callers pass at most 1400.
IPCommData_st Packet(u8 slot, u16 command, u32 index, u32 count, u32 length, u8 fill)
{
    IPCommData_st f{};
    f.stHead.u8SlotID = slot;
    f.stHead.u16CMD = command;
    f.stHead.u32curPacket = index;
    f.stHead.u32TotalPacket = count;
    f.stHead.u32Length = length;
    std::memset(f.au8Data, fill, length);
    return f;
}

// Time in milliseconds as the reassembly store sees it. It moves only when a test adds to it, so
// ageing is tested to the millisecond without waiting.
u64 g_fakeNow = 0;
u64 FakeClock()
{
    return g_fakeNow;
}

// The reassembly slots and their clock are state of the process, not of the fixture, so they are
// reset on both sides of each test.
class IPLinkFrameTest : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        testlog::LogCapture::SetUp();
        IPComm_ResetTmpData();
        g_fakeNow = 1000;
        IPComm_SetTmpDataClock(FakeClock);
    }
    void TearDown() override
    {
        IPComm_SetTmpDataClock(nullptr);
        IPComm_ResetTmpData();
        testlog::LogCapture::TearDown();
    }
    // Adds up the flags themselves, which relies on an occupied slot holding exactly 1 and a free
    // one 0.
    static int Occupied()
    {
        int n = 0;
        for (int i = 0; i < static_cast<int>(IPCOMM_TMP_SLOTS); ++i) {
            n += IPComm_GetTmpData(i)->u8OccupyFlag;
        }
        return n;
    }
};

TEST_F(IPLinkFrameTest, EmptyFrameIsHeadAndCrcOverTheHead)
{
    const std::vector<u8> f = Frame(5, 257, 0, 1, {});
    ASSERT_EQ(f.size(), 20u);
    // Slot in byte 0, command in bytes 2 and 3, then index, count and length as four bytes each,
    // low byte first. 257 is 0x0101 and looks the same either way round; the CRC check with
    // commands 256 and 258 further down settles the order of those two bytes.
    const std::array<u8, 16> head = {0x05, 0x00, 0x01, 0x01, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), f.begin()));
    EXPECT_EQ(Le32(f.data() + 16), RefCrc(head.data(), head.size()));
}

TEST_F(IPLinkFrameTest, PayloadIsPaddedWithZerosAndThePaddingIsNotCovered)
{
    struct Case {
        u32 length;
        u32 frame;
    };
    // The frame is 16 bytes of head, the payload rounded up to a multiple of four, and 4 bytes of
    // CRC. Lengths 1 to 4 all give 16 + 4 + 4 = 24, while 5 needs 8 payload bytes and gives 28.
    for (const Case c : {Case{1, 24}, Case{2, 24}, Case{3, 24}, Case{4, 24}, Case{5, 28}, Case{1400, 1420}}) {
        std::vector<u8> payload(c.length);
        for (u32 i = 0; i < c.length; ++i) {
            payload[i] = static_cast<u8>(0xA0 + i);
        }
        const std::vector<u8> f = Frame(3, 0x1234, 2, 7, payload);
        ASSERT_EQ(f.size(), c.frame) << c.length;
        EXPECT_EQ(Le32(f.data() + 4), 2u);
        EXPECT_EQ(Le32(f.data() + 8), 7u);
        EXPECT_EQ(Le32(f.data() + 12), c.length);
        // For one payload byte this looks at bytes 17 to 19; for lengths 4 and 1400 there is no
        // padding and the loop does not run.
        for (u32 i = 16 + c.length; i < c.frame - 4; ++i) {
            EXPECT_EQ(f[i], 0) << "pad byte " << i;
        }
        // The CRC stops at the last payload byte. A sum that ran over the zero padding as well
        // would differ for each length that is not a multiple of four.
        EXPECT_EQ(Le32(f.data() + c.frame - 4), RefCrc(f.data(), 16 + c.length)) << c.length;
        EXPECT_EQ(IPComm_FrameSize(c.length), c.frame);
    }
    // One byte above the limit has no frame size; 0 stands for that.
    EXPECT_EQ(IPComm_FrameSize(1401), 0u);
}

TEST_F(IPLinkFrameTest, OverlongPayloadIsRefusedAndNothingIsSent)
{
    std::vector<u8> big(1401, 1);
    // Eight bytes more than the largest frame: 1401 bytes would need 16 + 1404 + 4 = 1424, so a
    // lack of room in the buffer cannot be the reason for the refusal.
    std::array<u8, IPCOMM_MAX_FRAME + 8> out{};
    u32 length = 0;
    EXPECT_EQ(IPComm_BuildFrame(1, 2, 0, 1, big.data(), 1401, out.data(), static_cast<u32>(out.size()), &length),
              IPCOMM_ERR_WRITE);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    s_u8SendFailFlag = 0;
    EXPECT_EQ(IPComm_SendTo(sv[0], 259, big.data(), 1401, 0, 1), IPCOMM_ERR_WRITE);
    EXPECT_EQ(s_u8SendFailFlag, 1);
    // A missing payload is refused as soon as the length is not 0.
    EXPECT_EQ(IPComm_SendTo(sv[0], 259, nullptr, 4, 0, 1), IPCOMM_ERR_WRITE);
    u8 b = 0;
    // The other end is still open, so -1 from the non-blocking read means that not even a part of
    // a refused frame was written.
    EXPECT_EQ(recv(sv[1], &b, 1, MSG_DONTWAIT), -1);
    // A good send clears the flag and the peer parses what came.
    Status_SetSlotID(9);
    const u8 data[3] = {7, 8, 9};
    EXPECT_EQ(IPComm_SendTo(sv[0], 259, data, 3, 0, 1), 0u);
    EXPECT_EQ(s_u8SendFailFlag, 0);
    std::array<u8, IPCOMM_MAX_FRAME> in{};
    u32 got = 0;
    ASSERT_EQ(IPComm_ReadFrame(sv[1], in.data(), static_cast<u32>(in.size()), 1000, &got), 0u);
    IPCommData_st rec{};
    ASSERT_EQ(IPComm_ParseFrame(in.data(), static_cast<s32>(got), &rec), 0u);
    // IPComm_SendTo takes no slot argument; the 9 comes from the slot ID set in the status module
    // just before.
    EXPECT_EQ(rec.stHead.u8SlotID, 9);
    EXPECT_EQ(rec.stHead.u16CMD, 259);
    EXPECT_EQ(rec.stHead.u32Length, 3u);
    EXPECT_EQ(rec.au8Data[2], 9);
    close(sv[0]);
    close(sv[1]);
}

// A socket pair whose reading end never reads, the writing end's buffer full.
struct StuckLink {
    // Stays -1 when the pair cannot be made. The destructor then closes nothing, and the tests
    // check it before they go on.
    int sv[2] = {-1, -1};
    StuckLink()
    {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
        // A small send buffer fills after a few kilobytes, so the setup is short.
        const int small = 4096;
        setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        std::vector<u8> junk(1024, 0x55);
        // Non-blocking sends go on until the kernel refuses one. The filler is 0x55 throughout,
        // which lets a reader tell it from the bytes a test sends afterwards.
        while (send(sv[0], junk.data(), junk.size(), MSG_DONTWAIT) > 0) {
        }
    }
    ~StuckLink()
    {
        for (int fd : sv)
            if (fd >= 0) close(fd);
    }
};

// The frame writer gives a peer that takes nothing 2 s: never less, and it is
// over before a 2.5 s wait started beside it.
TEST_F(IPLinkFrameTest, AFrameThePeerDoesNotTakeFailsAfterTwoSeconds)
{
    // Two separate links, so that the two writers running at the same time cannot affect each
    // other's buffer.
    StuckLink frameLink, referenceLink;
    ASSERT_GE(frameLink.sv[0], 0);
    ASSERT_GE(referenceLink.sv[0], 0);
    using Clock = std::chrono::steady_clock;
    const std::vector<u8> data(1400, 7);
    s_u8SendFailFlag = 0;
    // Taken before the thread exists, so the measured time can only be longer than the real wait
    // and the lower bound of 2000 ms stays valid.
    const Clock::time_point start = Clock::now();
    u32 frameResult = 0;
    Clock::time_point frameEnd{};
    // The frame writer runs beside the reference wait. Its result and end time are plain
    // variables, which is sound because they are read only after join().
    std::thread writer([&] {
        frameResult = IPComm_SendTo(frameLink.sv[0], 259, data.data(), 1400, 0, 1);
        frameEnd = Clock::now();
    });
    const u32 referenceResult = IPComm_WriteAll(referenceLink.sv[0], data.data(), 1400, 2500);
    const Clock::time_point referenceEnd = Clock::now();
    writer.join();
    EXPECT_EQ(referenceResult, IPCOMM_ERR_SEND);
    EXPECT_EQ(frameResult, IPCOMM_ERR_SEND);
    EXPECT_EQ(s_u8SendFailFlag, 1);
    EXPECT_GE(frameEnd - start, std::chrono::milliseconds(2000));
    // The upper bound is the end of the 2500 ms wait and not a fixed number, so a loaded machine
    // that delays both writers does not fail the test so easily.
    EXPECT_LT(frameEnd, referenceEnd);
    EXPECT_EQ(Count("ERROR", "COMM", "send to client error"), 1);
}

std::atomic<int> g_signalsTaken{0};
// Runs inside a signal handler, so it does no more than count on an atomic.
void TakeSignal(int) { g_signalsTaken.fetch_add(1); }

// Whether the thread sleeps in the kernel (its state in /proc is 'S').
bool Sleeping(pid_t tid)
{
    // Reads the state of one thread. A line such as "41 (a b) S 1" holds the name in parentheses,
    // and the name may itself contain blanks or parentheses. The search therefore takes the last
    // ')' and looks two characters further. A thread that has already gone gives an empty line and
    // false.
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// A signal that lands while the writer waits for room ends nothing: it goes
// on waiting and sends once the peer reads.
TEST_F(IPLinkFrameTest, ASignalWhileWaitingForRoomDoesNotFailTheWrite)
{
    using namespace std::chrono_literals;
    StuckLink link;
    ASSERT_GE(link.sv[0], 0);
    struct sigaction take {}, old{};
    take.sa_handler = TakeSignal;
    sigemptyset(&take.sa_mask);
    // Without SA_RESTART an interrupted call can return to the writer with EINTR, which is the
    // case the writer has to handle.
    take.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGUSR2, &take, &old), 0);
    g_signalsTaken = 0;

    const std::vector<u8> data(100, 0x3C);
    // The writer may wait 20 s while the test watches for 10 s, both scaled alike. The writer's
    // own time limit therefore does not end the wait during the test.
    const u32 limitMs = static_cast<u32>(testcommon::Scaled(std::chrono::milliseconds(20000)).count());
    std::atomic<pid_t> tid{0};
    // Starts at a value that is not success, so a result that was never written cannot pass for 0.
    std::atomic<u32> result{0xFFFFFFFFu};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The path in /proc needs the kernel's thread number, which the std::thread handle does
        // not give. Until it is set, 0 tells the loop below that the thread has not got this far.
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        result = IPComm_WriteAll(link.sv[0], data.data(), static_cast<u32>(data.size()), limitMs);
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + testcommon::Scaled(10s);
    // The signal should arrive while the writer is blocked, so this waits until the kernel shows
    // it asleep. It also ends if the writer returns early, which the next check reports.
    while ((tid == 0 || !Sleeping(tid)) && !done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(done) << "a full peer leaves the writer waiting";
    // Aimed at the writer thread. A signal sent to the whole process could be taken by the test's
    // own thread and interrupt nothing.
    pthread_kill(writer.native_handle(), SIGUSR2);
    // The handler must have run before anything is read. Otherwise the room made by the reader
    // could complete the write before the signal arrives.
    while (g_signalsTaken == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(g_signalsTaken, 1);

    // The peer reads everything: the writer's bytes follow the filler.
    size_t ours = 0;
    std::array<u8, 4096> buf{};
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{link.sv[1], POLLIN, 0};
        if (poll(&pfd, 1, 50) == 1) {
            const ssize_t n = read(link.sv[1], buf.data(), buf.size());
            // Counts only the writer's 0x3C bytes and passes over the filler in front of them.
            for (ssize_t i = 0; i < n; ++i) ours += buf[static_cast<size_t>(i)] == 0x3C ? 1 : 0;
        } else if (done) {
            // Both conditions are needed: the writer can be done while its bytes still lie in the
            // buffer, and the buffer can be empty for a moment while the writer is still about to
            // send.
            break;
        }
    }
    writer.join();
    // The old handler returns only after the join, when no writer is left that the signal could
    // reach.
    sigaction(SIGUSR2, &old, nullptr);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(ours, data.size());
}

TEST_F(IPLinkFrameTest, ParserChecksSizeLengthAndCrc)
{
    const std::vector<u8> good = Frame(4, 259, 0, 1, {1, 2, 3, 4, 5});  // 28 bytes, 3 pad
    IPCommData_st rec{};
    ASSERT_EQ(IPComm_ParseFrame(good.data(), static_cast<s32>(good.size()), &rec), 0u);
    EXPECT_EQ(rec.stHead.u8SlotID, 4);
    EXPECT_EQ(rec.stHead.u32Length, 5u);
    EXPECT_EQ(rec.au8Data[4], 5);
    EXPECT_EQ(rec.au8Data[5], 0);
    // The CRC follows the padding: 16 bytes of head, 5 of payload and 3 of padding put it at byte
    // 24.
    EXPECT_EQ(rec.u32CRC, Le32(good.data() + 24));

    // 19 bytes: size error, record untouched.
    std::memset(&rec, 0xAA, sizeof(rec));
    // An empty frame already has 20 bytes, so 19 can hold no frame at all. The 0xAA fill makes any
    // write to the record visible.
    EXPECT_EQ(IPComm_ParseFrame(good.data(), 19, &rec), IPCOMM_ERR_RECV);
    EXPECT_EQ(rec.stHead.u8SlotID, 0xAA);
    EXPECT_EQ(Count("ERROR", "COMM", "Receive IP data too less, 19"), 1);
    EXPECT_EQ(IPComm_ParseFrame(good.data(), -1, &rec), IPCOMM_ERR_RECV);
    EXPECT_EQ(IPComm_ParseFrame(nullptr, 28, &rec), IPCOMM_ERR_PARAM);
    EXPECT_EQ(IPComm_ParseFrame(good.data(), 28, nullptr), IPCOMM_ERR_PARAM);
    // Size disagreeing with the length.
    std::vector<u8> longer = good;
    longer.push_back(0);
    EXPECT_EQ(IPComm_ParseFrame(longer.data(), static_cast<s32>(longer.size()), &rec), IPCOMM_ERR_RECV);
    // A head with length 5 calls for exactly 28 bytes. 29 and 24 are both refused, so neither
    // extra bytes nor a cut frame get through.
    EXPECT_EQ(IPComm_ParseFrame(good.data(), 24, &rec), IPCOMM_ERR_RECV);
    // A payload byte changed: CRC error; a padding byte changed: still sound.
    std::vector<u8> bad = good;
    // Byte 18 is the third payload byte and lies under the CRC. Byte 22, changed below, is the
    // middle one of the padding bytes 21 to 23 and does not.
    bad[18] ^= 1;
    EXPECT_EQ(IPComm_ParseFrame(bad.data(), static_cast<s32>(bad.size()), &rec), IPCOMM_ERR_CRC);
    std::vector<u8> pad = good;
    pad[22] = 0x55;
    EXPECT_EQ(IPComm_ParseFrame(pad.data(), static_cast<s32>(pad.size()), &rec), 0u);
    // A head announcing 1401 bytes with a matching size (1424).
    std::vector<u8> huge(1424, 0);
    huge[12] = 0x79;  // 1401
    huge[13] = 0x05;
    // The CRC is made to match, and so is the size, 16 + 1404 + 4. Only the limit of 1400 payload
    // bytes is left as a ground for refusal.
    const u32 crc = RefCrc(huge.data(), 16 + 1401);
    std::memcpy(huge.data() + 1420, &crc, 4);
    EXPECT_EQ(IPComm_ParseFrame(huge.data(), static_cast<s32>(huge.size()), &rec), IPCOMM_ERR_RECV);
}

TEST_F(IPLinkFrameTest, LoadDataAndSetCommSTFollowTheFrameRule)
{
    IPCommData_st rec{};
    IPComm_SetCommST(&rec, 2, 257);
    EXPECT_EQ(rec.stHead.u32Length, 5u);
    EXPECT_EQ(std::memcmp(rec.au8Data, "text", 4), 0);
    std::array<u8, IPCOMM_MAX_FRAME> out{};
    u32 length = 0;
    IPComm_LoadData(&rec, out.data(), &length);
    ASSERT_EQ(length, 28u);
    // Covers 16 bytes of head and 5 of payload; the three padding bytes up to 24 are left out.
    EXPECT_EQ(Le32(out.data() + 24), RefCrc(out.data(), 21));
    IPCommData_st back{};
    EXPECT_EQ(IPComm_ParseFrame(out.data(), static_cast<s32>(length), &back), 0u);
    // A missing output buffer is logged once and nothing is built.
    IPComm_LoadData(&rec, nullptr, &length);
    EXPECT_EQ(Count("ERROR", "COMM", "Param NULL"), 1);
}

// Command 257 carries the four letters "text" with a length of 5, the fifth
// byte as it was; any other command no payload. The CRC covers the head and
// the length's payload bytes.
TEST_F(IPLinkFrameTest, SetCommSTFillsSlotCommandLengthAndCrc)
{
    const struct {
        u8 slot;
        u16 command;
        u32 length;
    } cases[] = {{2, 257, 5}, {16, 256, 0}, {0, 258, 0}, {15, 0, 0}, {7, 0xFFFF, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        IPCommData_st rec{};
        // Leftovers from earlier use: the length 99 must be overwritten, also with 0, while the
        // 0x77 in the fifth payload byte must survive.
        rec.stHead.u32Length = 99;
        rec.au8Data[4] = 0x77;
        IPComm_SetCommST(&rec, c.slot, c.command);
        EXPECT_EQ(rec.stHead.u8SlotID, c.slot);
        EXPECT_EQ(rec.stHead.u16CMD, c.command);
        EXPECT_EQ(rec.stHead.u32Length, c.length);
        EXPECT_EQ(rec.au8Data[4], 0x77);
        // The covered bytes written out by hand: slot, a zero byte, the command with its low byte
        // first, index and count as 0, then the length. Command 256 gives 00 01 and 258 gives 02
        // 01, so swapped bytes would change the CRC.
        std::vector<u8> covered = {c.slot, 0, static_cast<u8>(c.command & 0xFF), static_cast<u8>(c.command >> 8),
                                   0, 0, 0, 0, 0, 0, 0, 0, static_cast<u8>(c.length), 0, 0, 0};
        if (c.length == 5) {
            EXPECT_EQ(std::memcmp(rec.au8Data, "text", 4), 0);
            covered.insert(covered.end(), {'t', 'e', 'x', 't', 0x77});
        }
        EXPECT_EQ(rec.u32CRC, RefCrc(covered.data(), covered.size()));
    }
    IPComm_SetCommST(nullptr, 2, 257);  // no record: nothing to fill, no fault
}

// Every packet offered for reassembly first names each slot then occupied,
// and only those.
TEST_F(IPLinkFrameTest, EveryOccupiedSlotIsNamedAndNoFreeOne)
{
    log_SetLevel("DEBUG", 1);
    // The closing bracket is part of the text searched for, so that index 1 does not also match
    // the lines for 10 to 14.
    auto named = [](int index) {
        const std::string text = "Temp data cnt[" + std::to_string(index) + "] is occupied";
        int n = 0;
        for (const testlog::LogLine &l : Lines()) {
            n += l.module == "COMM" && l.text.find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    };
    auto namedAny = [] {
        int n = 0;
        for (const testlog::LogLine &l : Lines()) {
            n += l.module == "COMM" && l.text.find("is occupied") != std::string::npos ? 1 : 0;
        }
        return n;
    };
    // Three messages are opened and the fourth packet continues the first of them, so 0, 1, 2 and
    // 3 slots are occupied as the packets arrive, and three remain at the end.
    const IPCommData_st packets[] = {Packet(3, 259, 0, 2, 10, 1), Packet(5, 259, 0, 2, 10, 2),
                                     Packet(6, 260, 0, 2, 10, 3), Packet(3, 259, 1, 2, 10, 4)};
    for (const IPCommData_st &p : packets) {
        SCOPED_TRACE(testing::Message() << int(p.stHead.u8SlotID) << "/" << p.stHead.u32curPacket);
        // Collected before the packet is offered, because the call itself may take a slot that it
        // must not have named.
        std::vector<int> occupied;
        for (int i = 0; i < static_cast<int>(IPCOMM_TMP_SLOTS); ++i) {
            if (IPComm_GetTmpData(i)->u8OccupyFlag == 1) occupied.push_back(i);
        }
        Clear();
        ASSERT_EQ(IPComm_CombinePack(&p), 0u);
        EXPECT_EQ(namedAny(), static_cast<int>(occupied.size()));
        for (int i : occupied) EXPECT_EQ(named(i), 1) << i;
    }
    EXPECT_EQ(Occupied(), 3);
}

TEST_F(IPLinkFrameTest, ThreePacketsFillOneSlotInterleavedWithOtherMessages)
{
    // Two senders and two commands at once: each message finds its own slot.
    const IPCommData_st a0 = Packet(3, 259, 0, 3, 1400, 0x11), a1 = Packet(3, 259, 1, 3, 1400, 0x12),
                        a2 = Packet(3, 259, 2, 3, 10, 0x13);
    const IPCommData_st b0 = Packet(5, 259, 0, 2, 1400, 0x21), b1 = Packet(5, 259, 1, 2, 7, 0x22);
    const IPCommData_st c0 = Packet(3, 260, 0, 2, 100, 0x31), c1 = Packet(3, 260, 1, 2, 100, 0x32);
    // A message is told apart by its sender and its command together: a and b share the command, a
    // and c the sender. Within each message the packets still come in order.
    for (const IPCommData_st *p : {&a0, &b0, &c0, &b1, &a1, &c1, &a2}) {
        EXPECT_EQ(IPComm_CombinePack(p), 0u) << p->stHead.u8SlotID << "/" << p->stHead.u16CMD;
    }
    const int a = IPComm_FindTmpData(&a2.stHead);
    const int b = IPComm_FindTmpData(&b1.stHead);
    const int c = IPComm_FindTmpData(&c1.stHead);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    const IPCommTmpData_st *sa = IPComm_GetTmpData(a);
    // 1400 + 1400 + 10 bytes. The checks below look at the first byte of the first two packets and
    // the last byte of the third, so a packet stored at a wrong offset would show.
    EXPECT_EQ(sa->u32Length, 2810u);
    EXPECT_EQ(sa->u32curPacket, 2u);
    EXPECT_EQ(sa->data[0], 0x11);
    EXPECT_EQ(sa->data[1400], 0x12);
    EXPECT_EQ(sa->data[2809], 0x13);
    EXPECT_EQ(IPComm_GetTmpData(b)->u32Length, 1407u);
    // Byte 150 lies 50 bytes into the second packet, behind the first 100.
    EXPECT_EQ(IPComm_GetTmpData(c)->data[150], 0x32);
    // The dispatch of a last packet frees its slot, and only that one.
    IPComm_ClearTmpData(&a2.stHead);
    EXPECT_EQ(IPComm_FindTmpData(&a2.stHead), -1);
    EXPECT_EQ(Occupied(), 2);
    // A single-packet head frees nothing, whatever matches.
    IPCommHead_st single = b1.stHead;
    // The message of b is still stored and matches in sender and command. The total of 1 alone
    // keeps it from being freed.
    single.u32TotalPacket = 1;
    IPComm_ClearTmpData(&single);
    EXPECT_EQ(Occupied(), 2);
}

TEST_F(IPLinkFrameTest, OutOfOrderRepeatedFullAndOverlongMessagesAreRefused)
{
    const IPCommData_st p0 = Packet(2, 261, 0, 3, 100, 1), p1 = Packet(2, 261, 1, 3, 100, 2),
                        p2 = Packet(2, 261, 2, 3, 100, 3);
    EXPECT_EQ(IPComm_CombinePack(&p0), 0u);
    // Packet 2 right after packet 0 leaves a gap and is refused, but the slot is kept: packet 1 is
    // accepted next.
    EXPECT_EQ(IPComm_CombinePack(&p2), 1287u);
    EXPECT_EQ(Count("ERROR", "COMM", "Temp data is not exist"), 1);
    EXPECT_EQ(IPComm_CombinePack(&p1), 0u);
    EXPECT_EQ(IPComm_CombinePack(&p1), 1287u);  // repeated index
    IPComm_ResetTmpData();

    // Fourteen cards and the back board fill the fifteen slots.
    for (u8 s = 0; s < IPCOMM_TMP_SLOTS; ++s) {
        // Senders 0 to 13 and then 16, one message each, so no sender comes near its own limit and
        // only the number of slots counts.
        const IPCommData_st first = Packet(s == 14 ? 16 : s, 262, 0, 2, 10, s);
        EXPECT_EQ(IPComm_CombinePack(&first), 0u) << int(s);
    }
    const IPCommData_st sixteenth = Packet(14, 262, 0, 2, 10, 0);
    EXPECT_EQ(IPComm_CombinePack(&sixteenth), 1287u);
    EXPECT_EQ(Count("ERROR", "COMM", "Temp data is full"), 1);
    IPComm_ResetTmpData();

    // Four full packets would be 5600 bytes: the fourth is refused and frees the slot.
    for (u32 i = 0; i < 3; ++i) {
        const IPCommData_st p = Packet(7, 263, i, 4, 1400, static_cast<u8>(i));
        EXPECT_EQ(IPComm_CombinePack(&p), 0u);
    }
    const IPCommData_st fourth = Packet(7, 263, 3, 4, 1400, 3);
    // 4200 bytes are stored and 1400 more exceed the 5120 a slot can hold. Freeing the slot means
    // that the rest of a hopeless message does not block it until it ages out.
    EXPECT_EQ(IPComm_CombinePack(&fourth), 1287u);
    EXPECT_EQ(Occupied(), 0);
    // A forged record claiming more than a frame can carry never reaches a slot.
    IPCommData_st forged = Packet(7, 263, 0, 4, 10, 0);
    // Set after the record was built, since Packet() would otherwise fill 6000 bytes. The parser
    // would stop such a length, so this shows that reassembly checks it on its own account.
    forged.stHead.u32Length = 6000;
    EXPECT_EQ(IPComm_CombinePack(&forged), 1287u);
    EXPECT_EQ(Occupied(), 0);
}

// A message may reach 5120 bytes after reassembly: three full packets and 920
// bytes; one byte more is refused and frees its slot.
TEST_F(IPLinkFrameTest, AMessageHoldsAtMost5120Bytes)
{
    // 3 * 1400 + 920 is exactly 5120 and fits; 921 makes 5121 and does not.
    for (const u32 last : {920u, 921u}) {
        SCOPED_TRACE(last);
        IPComm_ResetTmpData();
        for (u32 i = 0; i < 3; ++i) {
            const IPCommData_st p = Packet(4, 259, i, 4, 1400, 0x40);
            ASSERT_EQ(IPComm_CombinePack(&p), 0u);
        }
        const IPCommData_st p3 = Packet(4, 259, 3, 4, last, 0x41);
        EXPECT_EQ(IPComm_CombinePack(&p3), last == 920 ? 0u : IPCOMM_ERR_TMP);
        const int slot = IPComm_FindTmpData(&p3.stHead);
        if (last == 920) {
            ASSERT_GE(slot, 0);
            EXPECT_EQ(IPComm_GetTmpData(slot)->u32Length, 5120u);
            // The last byte of the full slot belongs to the fourth packet, so the message was
            // stored up to its very end.
            EXPECT_EQ(IPComm_GetTmpData(slot)->data[5119], 0x41);
        } else {
            EXPECT_LT(slot, 0);
            EXPECT_EQ(Occupied(), 0);
        }
    }
}

TEST_F(IPLinkFrameTest, UpgradeAndImportPacketsNeverTakeASlot)
{
    for (u16 command : {IPCOMM_CMD_UPGRADE, IPCOMM_CMD_IMPORT_PARAM}) {
        // Five packets in all would call for reassembly; it is the command that keeps these two
        // out.
        const std::vector<u8> f = Frame(16, command, 0, 5, std::vector<u8>(100, 1));
        IPCommData_st rec{};
        EXPECT_EQ(IPComm_ParseData(f.data(), static_cast<s32>(f.size()), &rec), 0u);
    }
    EXPECT_EQ(Occupied(), 0);
    // The same packet with an ordinary command does take a slot, so the 0 above is not due to the
    // way the frame was made.
    const std::vector<u8> f = Frame(16, 259, 0, 5, std::vector<u8>(100, 1));
    IPCommData_st rec{};
    EXPECT_EQ(IPComm_ParseData(f.data(), static_cast<s32>(f.size()), &rec), 0u);
    EXPECT_EQ(Occupied(), 1);
}

// A parsed frame goes to reassembly only when its message has two packets or
// more and is neither an upgrade image (3841) nor a parameter import (516).
TEST_F(IPLinkFrameTest, OnlyMessagesOfTwoOrMorePacketsAreReassembled)
{
    // Totals 0 and 1 mark the lower edge of the rule. The commands on either side of 3841 and 516
    // show that just these two values are exempt and not a range.
    const struct {
        u32 total;
        u16 command;
        bool reassembled;
    } cases[] = {
        {0, 259, false},  {1, 259, false},  {2, 259, true},  {3, 259, true},  {2, 3841, false},
        {2, 516, false},  {2, 3840, true},  {2, 3842, true}, {2, 515, true},  {2, 517, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << "/" << c.command);
        IPComm_ResetTmpData();
        IPCommData_st rec{};
        const std::vector<u8> first = Frame(4, c.command, 0, c.total, std::vector<u8>(100, 1));
        EXPECT_EQ(IPComm_ParseData(first.data(), static_cast<s32>(first.size()), &rec), 0u);
        EXPECT_EQ(Occupied(), c.reassembled ? 1 : 0);
        if (c.reassembled) {
            const std::vector<u8> second = Frame(4, c.command, 1, c.total, std::vector<u8>(30, 2));
            EXPECT_EQ(IPComm_ParseData(second.data(), static_cast<s32>(second.size()), &rec), 0u);
            const int slot = IPComm_FindTmpData(&rec.stHead);
            ASSERT_GE(slot, 0);
            // The second frame is appended to the first, 100 + 30. With a total of 3 the message
            // is still incomplete, and its slot already shows the sum.
            EXPECT_EQ(IPComm_GetTmpData(slot)->u32Length, 130u);
        }
    }
}

TEST_F(IPLinkFrameTest, EverySenderGetsAFairShareAndTheBackBoardItsOwnSlot)
{
    // One card may start at most four messages at once.
    for (u16 command : {259, 260, 261, 262}) {
        const IPCommData_st first = Packet(5, command, 0, 3, 10, 1);
        EXPECT_EQ(IPComm_CombinePack(&first), 0u) << command;
    }
    const IPCommData_st fifth = Packet(5, 263, 0, 3, 10, 1);
    // Eleven slots are free at this point, so the refusal comes from the limit of four per sender.
    EXPECT_EQ(IPComm_CombinePack(&fifth), 1287u);
    EXPECT_EQ(Occupied(), 4);
    // Other cards take all but the last free slot...
    for (u8 sender : {0, 1, 2}) {
        for (u16 command : {259, 260, 261, 262}) {
            const IPCommData_st first = Packet(sender, command, 0, 3, 10, 1);
            // Sender 5 holds 4 slots, and senders 0 and 1 bring that to 12. Sender 2 gets two
            // more, making 14, and is then refused although it has not used up its own four: the
            // last slot is kept from the cards.
            const u32 expected = sender == 2 && command > 260 ? 1287u : 0u;
            EXPECT_EQ(IPComm_CombinePack(&first), expected) << int(sender) << "/" << command;
        }
    }
    EXPECT_EQ(Occupied(), 14);
    // ...which the back board's multi-packet message still finds.
    const IPCommData_st b0 = Packet(16, 259, 0, 2, 10, 7), b1 = Packet(16, 259, 1, 2, 10, 8);
    EXPECT_EQ(IPComm_CombinePack(&b0), 0u);
    EXPECT_EQ(IPComm_CombinePack(&b1), 0u);
    EXPECT_EQ(IPComm_GetTmpData(IPComm_FindTmpData(&b1.stHead))->u32Length, 20u);
}

TEST_F(IPLinkFrameTest, ANewFirstPacketRestartsItsSendersMessage)
{
    // Announces three packets and sends only one, which leaves a slot waiting for packet 1.
    const IPCommData_st old0 = Packet(3, 259, 0, 3, 100, 0x11);
    ASSERT_EQ(IPComm_CombinePack(&old0), 0u);
    // The sender gave up after the first packet and starts over.
    const IPCommData_st new0 = Packet(3, 259, 0, 2, 50, 0x22), new1 = Packet(3, 259, 1, 2, 30, 0x33);
    // Same sender and command, but another total and length. The new packet 0 takes over the
    // waiting slot instead of being refused as a repeat.
    ASSERT_EQ(IPComm_CombinePack(&new0), 0u);
    ASSERT_EQ(IPComm_CombinePack(&new1), 0u);
    EXPECT_EQ(Occupied(), 1);
    const IPCommTmpData_st *slot = IPComm_GetTmpData(IPComm_FindTmpData(&new1.stHead));
    // 50 + 30: the 100 bytes of the abandoned attempt are gone and not counted.
    EXPECT_EQ(slot->u32Length, 80u);
    EXPECT_EQ(slot->data[0], 0x22);
    EXPECT_EQ(slot->data[79], 0x33);
    EXPECT_EQ(slot->u32curPacket, 1u);
}

// Slots 0 to 14 are freed by their index; -1 and 15 name no slot and change
// nothing, neither a slot nor the time each was last fed.
TEST_F(IPLinkFrameTest, FreeingTakesOnlySlotsZeroTo14)
{
    for (u8 s = 0; s < IPCOMM_TMP_SLOTS; ++s) {
        const IPCommData_st first = Packet(s == 14 ? 16 : s, 259, 0, 3, 10, s);
        ASSERT_EQ(IPComm_CombinePack(&first), 0u);
    }
    ASSERT_EQ(Occupied(), 15);
    EXPECT_EQ(IPComm_GetTmpData(-1), nullptr);
    EXPECT_EQ(IPComm_GetTmpData(15), nullptr);
    // -1 and 15 lie just outside the two ends of the range, 16 one further on.
    for (int index : {-1, 15, 16}) IPComm_FreeTmpData(index);
    EXPECT_EQ(Occupied(), 15);
    // The highest and the lowest valid index; the other 13 messages must stay as they were.
    for (int index : {14, 0}) {
        SCOPED_TRACE(index);
        IPComm_FreeTmpData(index);
        EXPECT_EQ(IPComm_GetTmpData(index)->u8OccupyFlag, 0);
        EXPECT_EQ(IPComm_GetTmpData(index)->u32Length, 0u);
    }
    EXPECT_EQ(Occupied(), 13);
    // The others age out when their time comes, not before.
    g_fakeNow += IPCOMM_TMP_AGE_MS - 1;
    // The call returns how many slots it freed. One millisecond before the limit that is none; on
    // reaching it, all 13 go at once, which also shows that the calls with wrong indexes did not
    // renew any slot's time.
    EXPECT_EQ(IPComm_AgeTmpData(), 0u);
    g_fakeNow += 1;
    EXPECT_EQ(IPComm_AgeTmpData(), 13u);
}

TEST_F(IPLinkFrameTest, StuckMessagesAgeOutSoNewOnesFindSlots)
{
    for (u8 s = 0; s < IPCOMM_TMP_SLOTS; ++s) {
        const IPCommData_st first = Packet(s == 14 ? 16 : s, 259, 0, 3, 10, s);
        ASSERT_EQ(IPComm_CombinePack(&first), 0u);
    }
    // A message that keeps coming stays, the silent ones go.
    g_fakeNow += IPCOMM_TMP_AGE_MS - 1;
    // The second packet from sender 4 restarts that slot's time one millisecond before the limit;
    // the other fourteen keep the time of their first packet.
    const IPCommData_st live = Packet(4, 259, 1, 3, 10, 4);
    ASSERT_EQ(IPComm_CombinePack(&live), 0u);
    g_fakeNow += 1;
    const IPCommData_st next = Packet(16, 259, 0, 2, 10, 0);
    // Nobody calls the ageing function here: offering a packet frees the expired slots first, and
    // so this one finds room although all fifteen were taken.
    EXPECT_EQ(IPComm_CombinePack(&next), 0u);
    // The message from sender 4 and the new one from the back board.
    EXPECT_EQ(Occupied(), 2);
    EXPECT_EQ(Count("ERROR", "COMM", "timed out, freed"), 14);
    const IPCommData_st last = Packet(4, 259, 2, 3, 10, 4);
    EXPECT_EQ(IPComm_CombinePack(&last), 0u);
    // The surviving message was not damaged by the clearing around it: three packets of 10 bytes
    // each.
    EXPECT_EQ(IPComm_GetTmpData(IPComm_FindTmpData(&last.stHead))->u32Length, 30u);
}

TEST_F(IPLinkFrameTest, ReadFrameTakesExactlyOneFrameAgainstADeadline)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const std::vector<u8> one = Frame(1, 259, 0, 1, {1, 2, 3});
    const std::vector<u8> two = Frame(1, 260, 0, 1, std::vector<u8>(1400, 9));
    std::vector<u8> both = one;
    both.insert(both.end(), two.begin(), two.end());
    // Both frames, 24 and 1420 bytes, are in the stream before the first read. A reader that took
    // more than its own frame would spoil the second one.
    ASSERT_EQ(IPComm_WriteAll(sv[0], both.data(), static_cast<u32>(both.size()), 1000), 0u);
    std::array<u8, IPCOMM_RECV_BUF_LEN> buf{};
    u32 got = 0;
    ASSERT_EQ(IPComm_ReadFrame(sv[1], buf.data(), static_cast<u32>(buf.size()), 1000, &got), 0u);
    EXPECT_EQ(got, one.size());
    ASSERT_EQ(IPComm_ReadFrame(sv[1], buf.data(), static_cast<u32>(buf.size()), 1000, &got), 0u);
    EXPECT_EQ(got, two.size());
    IPCommData_st rec{};
    EXPECT_EQ(IPComm_ParseFrame(buf.data(), static_cast<s32>(got), &rec), 0u);

    // Half a frame, then silence: the read gives up at its deadline.
    ASSERT_EQ(IPComm_WriteAll(sv[0], one.data(), 10, 1000), 0u);
    EXPECT_EQ(IPComm_ReadFrame(sv[1], buf.data(), static_cast<u32>(buf.size()), 100, &got), IPCOMM_ERR_RECV);
    // The count tells how much came in before the deadline even though the read failed.
    EXPECT_EQ(got, 10u);
    // A head announcing more than a frame can carry: nothing beyond the head is read.
    std::vector<u8> lie = one;
    // Bytes 12 and 13 are the low half of the length field, so the head now claims 65535 bytes of
    // payload.
    lie[12] = 0xFF;
    lie[13] = 0xFF;
    ASSERT_EQ(IPComm_WriteAll(sv[0], lie.data(), static_cast<u32>(lie.size()), 1000), 0u);
    u32 drain = 0;
    IPComm_ReadFrame(sv[1], buf.data(), static_cast<u32>(buf.size()), 100, &drain);  // rest of the half frame
    EXPECT_EQ(IPComm_ReadFrame(sv[1], buf.data(), static_cast<u32>(buf.size()), 100, &got), IPCOMM_ERR_RECV);
    EXPECT_LE(got, 16u);
    // Closed without a byte.
    close(sv[0]);
    EXPECT_EQ(IPComm_ReadFrame(sv[1], buf.data(), static_cast<u32>(buf.size()), 1000, &got), IPCOMM_ERR_RECV);
    close(sv[1]);
}

}  // namespace

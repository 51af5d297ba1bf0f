// Accessors against the simulated FPGA's journal, with the card type the
// test installs.
#include "common/log_capture.h"
#include "common/sim_card.h"
#include "core/log.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "devices/fpga_tablelock.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using W = SimFpgaWrite_st;

// Gives a test a mapped register window on a newly reset simulated FPGA. It installs no card type,
// so a test whose accessor depends on the card has to call FPGA_SetCardType first.
// FpgaAccessorTest below derives from it and swaps the window's operations on top.
class FpgaAccessTest : public ::testing::Test {
protected:
    std::filesystem::path root;

    void SetUp() override {
        root = testcommon::MakeProcessRoot("fpga_si_packet_test");
        testcommon::UseDefaultProfile();
        SimFpga_Reset();
        // A fatal failure here makes googletest skip the test body, so no accessor is tried on a
        // window that did not map. TearDown still runs.
        ASSERT_EQ(FPGA_REG_Map(), 0u);
    }
    void TearDown() override {
        // The card type outlives a single test, so it is cleared here; otherwise the next test
        // would start on the card this one installed.
        FPGA_SetCardType(nullptr);
        std::filesystem::remove_all(root);
    }
};

u8 Yes() { return 1; }
u8 No() { return 0; }
// The six answers are positional, in the order that enum Kind below numbers them: the second one
// is the CAM card's, so only that differs between these two cards.
const FpgaCardType_st kCamCard = {No, Yes, No, No, No, No};
const FpgaCardType_st kOtherCard = {No, No, No, No, No, No};

// Every word of an SI packet goes through its RAM's index, word and strobe
// registers, then one commit strobe.
struct RamCase {
    const char *name;
    void (*send)(const u32 *, u32);
    // The cases fill these by position, commit first: for RAM 0 that is commit 1041, strobe 1042,
    // index 1043 and word 1044. The order here is not the order in which the registers are
    // written.
    u32 commit, strobe, index, word;
};

// Written out by hand from the register plan of each RAM.
std::vector<W> Expected(const RamCase &c, const u32 *words, u32 count) {
    std::vector<W> out;
    for (u32 i = 0; i < count; ++i) {
        out.push_back({c.index, i});
        out.push_back({c.word, words[i]});
        // The strobe follows the index and the word, so both are in place when it goes to 1. It
        // starts and ends at 0, which leaves the line low for the next word.
        out.push_back({c.strobe, 0});
        out.push_back({c.strobe, 1});
        out.push_back({c.strobe, 0});
    }
    out.push_back({c.commit, 0});
    out.push_back({c.commit, 1});
    out.push_back({c.commit, 0});
    return out;
}

// Checks both send functions at one word, two words and 49 words, comparing the whole write list
// so that a missing, extra or reordered write fails.
TEST_F(FpgaAccessTest, EveryWordThroughItsRamsRegistersThenOneCommit) {
    const RamCase cases[] = {
        {"RAM 0", FPGA_SendSIPacket2Logic, 1041, 1042, 1043, 1044},
        {"RAM 1", FPGA_SendSIPacket2Logic1, 1137, 1138, 1139, 1140},
    };
    std::array<u32, 49> words{};
    // Gives every word its own value, so a repeated or swapped word cannot pass: word 0 is
    // 0xA5000000, word 1 is 0xA5010101 and word 48 is 0xA5303030.
    for (u32 i = 0; i < words.size(); ++i) words[i] = 0xA5000000u + i * 0x10101u;
    for (const RamCase &c : cases) {
        for (u32 count : {1u, 2u, 49u}) {
            // The mark is taken just before each call, so the comparison sees the writes of that
            // call alone and not those of the earlier counts.
            u64 mark = SimFpga_JournalMark();
            c.send(words.data(), count);
            const std::vector<W> writes = SimFpga_WritesSince(mark);
            // Compared on its own so that a failure shows the count at once: 8 writes for one
            // word, 13 for two and 248 for 49.
            EXPECT_EQ(writes.size(), 5u * count + 3u) << c.name << " " << count;
            EXPECT_EQ(writes, Expected(c, words.data(), count)) << c.name << " " << count;
        }
        u64 mark = SimFpga_JournalMark();
        // A null packet is refused whatever the count says, and the commit strobe is left out too,
        // so the RAM's contents are not committed again.
        c.send(nullptr, 49);
        EXPECT_TRUE(SimFpga_WritesSince(mark).empty()) << c.name;
    }
}

// Only the CAM cards also put the address into entry 0 of the TS-over-IP
// output table.
TEST_F(FpgaAccessTest, TsipAddressReachesTheOutputTableOnlyOnTheCamCards) {
    const u32 address = 0x7F000105;
    // The card without any flag comes first: the address goes to 267 and nothing else is touched.
    FPGA_SetCardType(&kOtherCard);
    u64 mark = SimFpga_JournalMark();
    FPGA_setTsipAddr(&address);
    EXPECT_EQ(SimFpga_WritesSince(mark), (std::vector<W>{{267, address}}));
    FPGA_SetCardType(&kCamCard);
    mark = SimFpga_JournalMark();
    FPGA_setTsipAddr(&address);
    // On the CAM card the same address goes out twice, to 267 and to 291. The 0, 1, 0 on 288 has
    // to come last, after the entry's other registers are filled.
    EXPECT_EQ(SimFpga_WritesSince(mark), (std::vector<W>{{267, address}, {305, 1}, {308, 7}, {289, 0}, {290, 1234},
                                                         {291, address}, {288, 0}, {288, 1}, {288, 0}}));
    // The CAM card is still installed here, so a null address is shown to skip the output table as
    // well as 267.
    mark = SimFpga_JournalMark();
    FPGA_setTsipAddr(nullptr);
    EXPECT_TRUE(SimFpga_WritesSince(mark).empty());
}

// The ready lines are active low, one bit per slot; slots past 1 read nothing.
u32 g_reg796 = 0;
std::vector<u32> g_reads;
// Takes the place of the window's REG_Read. It notes the index asked for, because a read of a
// wrong register would return 0, which counts as ready on an active low line and could pass
// unnoticed.
u32 ReadReady(RegParams_st *, u32 index, u32 *value) {
    g_reads.push_back(index);
    *value = index == 796 ? g_reg796 : 0;
    return 0;
}

// In 0xFFFFFFFE only bit 0 is low, so slot 0 is ready and slot 1 is not; 0xFFFFFFFD is the
// reverse. With all bits low, slots 2 and 255 still give 0, because the slot number is refused
// before the register is read.
TEST_F(FpgaAccessTest, CiReadyPerSlotAndNoReadPastTheSecondSlot) {
    struct Case {
        u32 reg796;
        u8 slot, ready;
    } cases[] = {
        {0xFFFFFFFE, 0, 1}, {0xFFFFFFFE, 1, 0}, {0xFFFFFFFD, 0, 0}, {0xFFFFFFFD, 1, 1},
        {0x00000000, 1, 1}, {0x00000000, 2, 0}, {0x00000000, 255, 0},
    };
    RegParams_st *reg = REG_GetRegParams();
    const auto saved = reg->REG_Read;
    // The process's own record is changed, so the saved operation must go back at the end. The
    // loop uses EXPECT and not ASSERT, since a fatal failure would leave the body before the
    // restore.
    reg->REG_Read = ReadReady;
    for (const Case &c : cases) {
        g_reg796 = c.reg796;
        g_reads.clear();
        EXPECT_EQ(FPGA_isCiReady(c.slot), c.ready) << std::hex << c.reg796 << " slot " << int(c.slot);
        EXPECT_EQ(g_reads, c.slot > 1 ? std::vector<u32>{} : std::vector<u32>{796}) << int(c.slot);
    }
    reg->REG_Read = saved;
}

// Only the two write types open a CI write cycle; their neighbours do nothing.
TEST_F(FpgaAccessTest, CiWriteCycleOpensForIoAndAttributeWritesOnly) {
    struct Case {
        u8 command;
        bool opens;
    } cases[] = {{0, false}, {4, false}, {5, true}, {6, false}, {7, true}, {8, false}, {255, false}};
    for (const Case &c : cases) {
        u64 mark = SimFpga_JournalMark();
        FPGA_CiWriteEnable(c.command);
        const std::vector<W> expected = c.opens ? std::vector<W>{{773, c.command}, {775, 1}} : std::vector<W>{};
        EXPECT_EQ(SimFpga_WritesSince(mark), expected) << int(c.command);
    }
    u64 mark = SimFpga_JournalMark();
    FPGA_CiWriteDisable();
    // Closing clears the command as well as the enable, so 773 does not keep the last write type.
    EXPECT_EQ(SimFpga_WritesSince(mark), (std::vector<W>{{773, 0}, {775, 0}}));
}

// Input in bits 8 up, entry in bits 0-7; valid bit 19, PID bits 6-18, key
// index bits 0-5; then a 1, 0 pulse on 625.
TEST_F(FpgaAccessTest, BissKeyEntryPacksInputEntryValidPidAndKey) {
    struct Case {
        u8 input;
        u32 entry;
        u8 valid;
        u16 pid;
        u8 key;
        u32 reg626, reg627;
    } cases[] = {
        {1, 5, 1, 0x100, 3, 0x105, 0x84003},
        {0, 0, 0, 0, 0, 0x000, 0x00000},
        {0, 255, 1, 0x1FFF, 63, 0x0FF, 0xFFFFF},
        {3, 0, 0, 0x0001, 1, 0x300, 0x00041},
        {3, 254, 1, 0x0011, 62, 0x3FE, 0x8047E},
        {2, 1, 0, 0x1000, 32, 0x201, 0x40020},
    };
    for (const Case &c : cases) {
        u64 mark = SimFpga_JournalMark();
        FPGA_setBissKeyEntry(c.input, c.entry, c.valid, c.pid, c.key);
        EXPECT_EQ(SimFpga_WritesSince(mark), (std::vector<W>{{626, c.reg626}, {627, c.reg627}, {625, 1}, {625, 0}}))
            << int(c.input) << " " << c.entry;
    }
}

// Each port's reset bit: on the free-to-air card ports 0-3 count down from
// 0x08 and ports 4-7 from 0x80; elsewhere bit n is port n. High, low for
// 500 ms, high again, the other bits as read.
std::vector<u64> g_sleeps;
// Installed through Timer_SetSleepRecorder, it keeps the requested sleeps in order, in
// microseconds, so that the test can check the hold times.
void RecordSleep(u64 usec) { g_sleeps.push_back(usec); }

// On the free-to-air card port 5 is 0x80 >> 1 = 0x40, while on the other card the same port is 1
// << 5 = 0x20. Port 31 takes the top bit and so covers the full width of the shift.
TEST_F(FpgaAccessTest, TunerResetPulsesOnlyThePortsBitLow) {
    const FpgaCardType_st kFtaCard = {Yes, No, No, No, No, No};
    struct Case {
        const FpgaCardType_st *card;
        u8 port;
        u32 bit;
    } cases[] = {
        {&kFtaCard, 0, 0x08}, {&kFtaCard, 3, 0x01}, {&kFtaCard, 4, 0x80}, {&kFtaCard, 5, 0x40},
        {&kFtaCard, 7, 0x10}, {&kOtherCard, 0, 0x01}, {&kOtherCard, 5, 0x20}, {&kOtherCard, 31, 0x80000000},
    };
    Timer_SetSleepRecorder(RecordSleep);
    for (const Case &c : cases) {
        FPGA_SetCardType(c.card);
        // None of the bits in the table is part of 0x00A50F00, so the XOR sets the port's bit in
        // each case. Port 0 of the free-to-air card starts at 0x00A50F08 and the three writes are
        // 0x00A50F08, 0x00A50F00 and 0x00A50F08.
        const u32 v = 0x00A50F00u ^ c.bit;  // some other bits set, the port's own as it happens
        // The preset goes through the window before the mark is taken, so it does not show up
        // among the writes of the reset.
        FPGA_REG_Write(17, v);
        g_sleeps.clear();
        u64 mark = SimFpga_JournalMark();
        FPGA_SetTunerReset(c.port);
        EXPECT_EQ(SimFpga_WritesSince(mark), (std::vector<W>{{17, v | c.bit}, {17, v & ~c.bit}, {17, v | c.bit}}))
            << int(c.port) << " bit " << std::hex << c.bit;
        // Two waits belong to the three writes: 200 ms, then the 500 ms of the low phase. No wait
        // follows the last write.
        EXPECT_EQ(g_sleeps, (std::vector<u64>{200000, 500000})) << int(c.port);
    }
    Timer_SetSleepRecorder(nullptr);
}

// 1078 carries the top bits and trunc(40608 / rate x 35); rate 0 is refused
// before anything is written.
TEST_F(FpgaAccessTest, DdrRateWordPerRateAndZeroRefused) {
    struct Case {
        u16 stream;
        u32 rate, word;
    } cases[] = {
        {0, 1, 0xF815AFE0}, {1, 45, 0xF8007B60}, {7, 46, 0xF80078B1},
        {300, 100, 0xF8003784}, {2, 131, 0xF8002A61}, {65535, 132, 0xF8002A0F},
    };
    for (const Case &c : cases) {
        u64 mark = SimFpga_JournalMark();
        EXPECT_EQ(FPGA_SetDDrRate(c.stream, c.rate), 0u) << c.rate;
        // The stream and the rate word are both written before the strobe on 1076, so the pulse
        // finds them complete.
        EXPECT_EQ(SimFpga_WritesSince(mark),
                  (std::vector<W>{{1077, c.stream}, {1078, c.word}, {1076, 0}, {1076, 1}, {1076, 0}}))
            << c.rate;
    }
    u64 mark = SimFpga_JournalMark();
    EXPECT_NE(FPGA_SetDDrRate(3, 0), 0u);
    EXPECT_TRUE(SimFpga_WritesSince(mark).empty());
}

// Slot 0's clock divider is 779, every other slot's 795, both ways.
TEST_F(FpgaAccessTest, CiClockOfSlotZeroAndOfEveryOtherSlot) {
    struct Case {
        u8 slot;
        u32 reg, value;
    } cases[] = {{0, 779, 8}, {1, 795, 23}, {2, 795, 12}, {255, 795, 9}};
    for (const Case &c : cases) {
        u64 mark = SimFpga_JournalMark();
        FPGA_setCiClk(c.slot, c.value);
        EXPECT_EQ(SimFpga_WritesSince(mark), (std::vector<W>{{c.reg, c.value}})) << int(c.slot);
        mark = SimFpga_JournalMark();
        u32 out = 0;
        FPGA_getCiClk(c.slot, &out);
        // The value alone would not show where it came from, so the register number of the read is
        // checked too.
        EXPECT_EQ(SimFpga_ReadsSince(mark), (std::vector<u32>{c.reg})) << int(c.slot);
        EXPECT_EQ(out, c.value) << int(c.slot);
    }
}

}  // namespace

namespace {

// A register file of the test's own behind the window: reads answer from the
// preset values (0 otherwise), and every access lands in one ordered list.
struct Access {
    // Reads and writes share one list, which lets a test check the order between them, such as a
    // read of 770 before the write that changes it.
    char kind;  // 'R' read, 'W' write
    u32 reg, value;
    // The comparison of whole access lists needs this operator, and it covers the kind as well as
    // register and value.
    bool operator==(const Access &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Access &a)
{
    // Used by googletest when a comparison fails: a write of 0x1122 to 265 prints as W265=0x1122.
    // Switching back to decimal keeps the next register number readable.
    return os << a.kind << a.reg << "=0x" << std::hex << a.value << std::dec;
}

// Holds only what a test presets. FakeWrite does not store into it, so a register reads the same
// before and after the accessor has written it.
std::map<u32, u32> g_regs;
std::vector<Access> g_access;

// Returns success for every index and records the value handed out along with the register. The
// lookup uses find, so reading a register without a preset adds no entry to the map.
u32 FakeRead(RegParams_st *, u32 index, u32 *value)
{
    const auto it = g_regs.find(index);
    *value = it == g_regs.end() ? 0 : it->second;
    g_access.push_back({'R', index, *value});
    return 0;
}
u32 FakeWrite(RegParams_st *, u32 index, u32 value)
{
    g_access.push_back({'W', index, value});
    return 0;
}
// Records a sequence as single writes, so an expected list is the same whether an accessor writes
// one register at a time or sends a sequence.
u32 FakeSequence(RegParams_st *reg, const RegWrite_st *writes, u32 count)
{
    for (u32 i = 0; i < count; ++i) FakeWrite(reg, writes[i].index, writes[i].value);
    return 0;
}

std::vector<u64> g_waits;
void RecordWait(u64 usec) { g_waits.push_back(usec); }

// Flags behind the six card questions. The card type holds plain function pointers, which carry no
// state, so each question has a function of its own that reads one flag at the time of the call.
u8 g_yes[6];
u8 Ask0() { return g_yes[0]; }
u8 Ask1() { return g_yes[1]; }
u8 Ask2() { return g_yes[2]; }
u8 Ask3() { return g_yes[3]; }
u8 Ask4() { return g_yes[4]; }
u8 Ask5() { return g_yes[5]; }
const FpgaCardType_st kAskedCard = {Ask0, Ask1, Ask2, Ask3, Ask4, Ask5};
// Each value from 0 to 5 is an index into g_yes and the position of the matching question in
// kAskedCard, so the two orders must stay the same. PLAIN is -1 and has to be kept away from the
// index.
enum Kind { PLAIN = -1, FTA = 0, CAM = 1, ABS = 2, CI01 = 3, FTA01 = 4, ABSCI = 5 };

FpgaChannelRoute_st g_route{};
u32 g_routeRc = 0;
std::vector<u16> g_routeAsked;
// The route is filled in even when g_routeRc is not 0. A case with a failing code can therefore
// carry a usable route and show that the code is what stops the accessor.
u32 Route(u16 channel, FpgaChannelRoute_st *route)
{
    g_routeAsked.push_back(channel);
    *route = g_route;
    return g_routeRc;
}
const FpgaOutputSource_st kRoutes = {Route};

// The default value is what FakeRead gives for a register without a preset.
Access Rx(u32 reg, u32 value = 0) { return {'R', reg, value}; }
Access Wx(u32 reg, u32 value) { return {'W', reg, value}; }
std::vector<Access> Strobed(u32 reg) { return {Wx(reg, 0), Wx(reg, 1), Wx(reg, 0)}; }
// The first list is taken by value, so appending leaves the caller's list as it was.
std::vector<Access> Cat(std::vector<Access> a, const std::vector<Access> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs accessors against the fake register file. After SetUp the window's accesses go to g_access
// and no longer reach the simulated FPGA, so tests built on this compare g_access and not the
// journal.
class FpgaAccessorTest : public FpgaAccessTest {
protected:
    RegReadFn savedRead{};
    RegWriteFn savedWrite{};
    RegWriteSeqFn savedSeq{};

    void SetUp() override
    {
        // The base comes first because it maps the window, and that must go through the window's
        // own operations before they are saved and replaced.
        FpgaAccessTest::SetUp();
        RegParams_st *reg = REG_GetRegParams();
        savedRead = reg->REG_Read;
        savedWrite = reg->REG_Write;
        savedSeq = reg->REG_WriteSequence;
        reg->REG_Read = FakeRead;
        reg->REG_Write = FakeWrite;
        reg->REG_WriteSequence = FakeSequence;
        g_regs.clear();
        g_access.clear();
        g_waits.clear();
        // The fake registers, the lists and the flags are globals shared by the tests, so each
        // test has to start from empty ones.
        std::fill(std::begin(g_yes), std::end(g_yes), 0);
        Timer_SetSleepRecorder(RecordWait);
    }
    void TearDown() override
    {
        Timer_SetSleepRecorder(nullptr);
        FPGA_SetOutputSource(nullptr);
        RegParams_st *reg = REG_GetRegParams();
        reg->REG_Read = savedRead;
        reg->REG_Write = savedWrite;
        reg->REG_WriteSequence = savedSeq;
        // The base runs last, after the window has its own operations back and the recorder and
        // the output source are removed.
        FpgaAccessTest::TearDown();
    }
    // Makes the card of one kind by setting its flag alone. All flags are cleared first, so calls
    // can follow each other within a test, and PLAIN leaves every question answered with 0.
    static void Card(Kind k)
    {
        std::fill(std::begin(g_yes), std::end(g_yes), 0);
        if (k != PLAIN) g_yes[k] = 1;
        FPGA_SetCardType(&kAskedCard);
    }
};

// Each accessor without arguments to judge: the presets it reads, the
// accesses in order, and its result where it has one.
struct SequenceCase {
    const char *name;
    std::map<u32, u32> presets;
    // A plain function pointer, so the lambdas in the table capture nothing and write their
    // arguments out themselves.
    u32 (*call)();
    std::vector<Access> accesses;
    // For an accessor that gives its value through an out-pointer, the lambda returns that value;
    // for one without a result it is 0.
    u32 result;
};

// Fits an accessor without a result into the table: the comma runs the call first and then yields
// 0.
u32 Void(void (*f)()) { return f(), 0u; }

TEST_F(FpgaAccessorTest, EachAccessorsRegistersOrderAndResult)
{
    // Static, because lambdas without captures can still name static locals; ordinary locals would
    // not compile in them.
    static u8 mac[6];
    static u32 out;
    // CAM 0 uses the low halves of 801 to 804 and CAM 1 the high halves. With no input in 801 or
    // 802 the answer is 1 and 803 and 804 are not read; with input present it depends on the
    // outputs. For FPGA_SetSrcIp, 254 and 509 leave 254 after division by 255 and select one
    // below, while 253 and 510 select one above. FPGA_setBissEnable writes the inverted mask cut
    // to 8 bits, so 0x03 becomes 0xFC.
    const SequenceCase cases[] = {
        {"logic version halves swapped", {{0, 0x12345678}}, [] { return FPGA_GetLogicVersion(); }, {Rx(0, 0x12345678)},
         0x56781234},
        {"slot 0", {{16, 0}, {0, 9}}, [] { return FPGA_GetSlotID(); }, {Rx(16, 0)}, 0},
        {"slot 15", {{16, 15}, {0, 9}}, [] { return FPGA_GetSlotID(); }, {Rx(16, 15)}, 15},
        {"slot 16 is the back board's", {{16, 16}}, [] { return FPGA_GetSlotID(); }, {Rx(16, 16)}, 16},
        {"slot 17 past the entries", {{16, 17}}, [] { return FPGA_GetSlotID(); }, {Rx(16, 17)}, 0},
        {"tuner type 7 without reading 18", {{32, 1}, {18, 3}}, [] { return FPGA_GetTunerType(); }, {Rx(32, 1)}, 7},
        {"tuner type from 18", {{32, 0}, {18, 3}}, [] { return FPGA_GetTunerType(); }, {Rx(32, 0), Rx(18, 3)}, 3},
        {"tuner type from 18, 32 = 2", {{32, 2}, {18, 12}}, [] { return FPGA_GetTunerType(); }, {Rx(32, 2), Rx(18, 12)},
         12},
        {"sub-board LED 0 refused", {}, [] { return FPGA_setFTARxBoardSubLED(0); }, {}, 1},
        {"sub-board LED 1", {}, [] { return FPGA_setFTARxBoardSubLED(1); }, {Wx(20, 1)}, 0},
        {"sub-board LED 3", {}, [] { return FPGA_setFTARxBoardSubLED(3); }, {Wx(20, 3)}, 0},
        {"sub-board LED 4 refused", {}, [] { return FPGA_setFTARxBoardSubLED(4); }, {}, 1},
        {"channel numbers", {}, [] { return Void([] { FPGA_SetChannelNumber(128, 16); }); }, {Wx(21, 128), Wx(22, 16)},
         0},
        {"tone input 0", {}, [] { return Void([] { FPGA_SetLNB22KONOFF(0, 1); }); }, {Wx(26, 1)}, 0},
        {"tone input 1", {}, [] { return Void([] { FPGA_SetLNB22KONOFF(1, 0); }); }, {Wx(29, 0)}, 0},
        {"tone input 3", {}, [] { return Void([] { FPGA_SetLNB22KONOFF(3, 1); }); }, {Wx(29, 1)}, 0},
        {"PHY reset", {}, [] { return Void(FPGA_PhyReset); }, {Wx(256, 1), Wx(256, 0), Wx(256, 1)}, 0},
        {"MAC address", {},
         [] {
             // The six bytes split three and three, first byte highest: 00 11 22 goes to 265 and
             // 33 44 55 to 266.
             static const u8 m[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
             return Void([] { FPGA_SetMacAddr(m); });
         },
         {Wx(265, 0x001122), Wx(266, 0x334455)}, 0},
        {"MAC address high bytes", {},
         [] {
             // The same split with the top bit set in several bytes, so a value that spills into
             // the bits above 24 would show.
             static const u8 m[6] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54};
             return Void([] { FPGA_SetMacAddr(m); });
         },
         {Wx(265, 0xFEDCBA), Wx(266, 0x987654)}, 0},
        {"no MAC", {}, [] { return Void([] { FPGA_SetMacAddr(nullptr); }); }, {}, 0},
        {"MAC read back", {{265, 0xFFAB0102}, {266, 0x00C0D0E0}},
         [] { return Void([] { FPGA_GetMacAddr(mac); }); }, {Rx(265, 0xFFAB0102), Rx(266, 0x00C0D0E0)}, 0},
        {"receive filter", {}, [] { return Void([] { FPGA_setIP0Filter(0x7F000001); }); }, {Wx(269, 0x7F000001)}, 0},
        {"source 509 (254 mod 255)", {}, [] { return Void([] { FPGA_SetSrcIp(509, 1234); }); },
         {Wx(565, 508), Wx(566, 1234)}, 0},
        {"source 510", {}, [] { return Void([] { FPGA_SetSrcIp(510, 80); }); }, {Wx(565, 511), Wx(566, 80)}, 0},
        {"source 253", {}, [] { return Void([] { FPGA_SetSrcIp(253, 1); }); }, {Wx(565, 254), Wx(566, 1)}, 0},
        {"source 254", {}, [] { return Void([] { FPGA_SetSrcIp(254, 65535); }); }, {Wx(565, 253), Wx(566, 65535)}, 0},
        {"CI interrupt", {{768, 0x5A}}, [] { return Void([] { FPGA_readCiInterrupt(&out); }), out; }, {Rx(768, 0x5A)},
         0x5A},
        {"CI status", {{769, 0x3}}, [] { return Void([] { FPGA_checkCiRegister(&out); }), out; }, {Rx(769, 3)}, 3},
        {"CI power slot 0 on", {{770, 0x10}}, [] { return Void([] { FPGA_setCiPower(0, 1); }); },
         {Rx(770, 0x10), Wx(770, 0x11)}, 0},
        {"CI power slot 1 on", {{770, 0x10}}, [] { return Void([] { FPGA_setCiPower(1, 1); }); },
         {Rx(770, 0x10), Wx(770, 0x12)}, 0},
        {"CI power slot 1 off", {{770, 0x13}}, [] { return Void([] { FPGA_setCiPower(1, 0); }); },
         {Rx(770, 0x13), Wx(770, 0x11)}, 0},
        {"CI power slot 0 off", {{770, 0x13}}, [] { return Void([] { FPGA_setCiPower(0, 0); }); },
         {Rx(770, 0x13), Wx(770, 0x12)}, 0},
        {"CI power slot 2", {{770, 0x13}}, [] { return Void([] { FPGA_setCiPower(2, 1); }); }, {}, 0},
        {"CI power on = 2", {{770, 0x13}}, [] { return Void([] { FPGA_setCiPower(0, 2); }); }, {}, 0},
        {"CI reset slot 0", {{771, 0x4}}, [] { return Void([] { FPGA_CiReset(0); }); },
         {Rx(771, 0x4), Wx(771, 0x5), Wx(771, 0x4)}, 0},
        {"CI reset slot 1", {{771, 0x7}}, [] { return Void([] { FPGA_CiReset(1); }); },
         {Rx(771, 0x7), Wx(771, 0x7), Wx(771, 0x5)}, 0},
        {"CI reset slot 2", {{771, 0x7}}, [] { return Void([] { FPGA_CiReset(2); }); }, {}, 0},
        {"CI select 0", {}, [] { return Void([] { FPGA_setCiSelect(0); }); }, {Wx(772, 1)}, 0},
        {"CI select 1", {}, [] { return Void([] { FPGA_setCiSelect(1); }); }, {Wx(772, 2)}, 0},
        {"CI select 2", {}, [] { return Void([] { FPGA_setCiSelect(2); }); }, {}, 0},
        {"CI deselect", {}, [] { return Void(FPGA_clearCiSelect); }, {Wx(772, 0)}, 0},
        {"CI read 3", {}, [] { return Void([] { FPGA_CiReadCmd(3); }); }, {}, 0},
        {"CI read I/O", {}, [] { return Void([] { FPGA_CiReadCmd(4); }); }, {Wx(773, 4)}, 0},
        {"CI read 5", {}, [] { return Void([] { FPGA_CiReadCmd(5); }); }, {}, 0},
        {"CI read attributes", {}, [] { return Void([] { FPGA_CiReadCmd(6); }); }, {Wx(773, 6)}, 0},
        {"CI read 7", {}, [] { return Void([] { FPGA_CiReadCmd(7); }); }, {}, 0},
        {"CI address", {}, [] { return Void([] { FPGA_CiWriteAddr(0x1234); }); }, {Wx(776, 0x1234)}, 0},
        {"CI read enable", {}, [] { return Void(FPGA_CiReadEnable); }, {Wx(774, 1)}, 0},
        {"CI read data", {{778, 0x1A5}}, [] { return Void([] { FPGA_CiRead(&out); }), out; }, {Rx(778, 0x1A5)}, 0x1A5},
        {"CI read disable", {}, [] { return Void(FPGA_CiReadDisable); }, {Wx(773, 0), Wx(774, 0)}, 0},
        {"CI write", {}, [] { return Void([] { FPGA_CiWrite(0x20, 0x7F); }); }, {Wx(776, 0x20), Wx(777, 0x7F)}, 0},
        {"CAM 0 through", {}, [] { return Void(FPGA_setCAM0bypassOn); }, {Wx(780, 0)}, 0},
        {"CAM 0 by", {}, [] { return Void(FPGA_setCAM0bypassOff); }, {Wx(780, 1)}, 0},
        {"CAM 1 through", {}, [] { return Void(FPGA_setCAM1bypassOn); }, {Wx(781, 0)}, 0},
        {"CAM 1 by", {}, [] { return Void(FPGA_setCAM1bypassOff); }, {Wx(781, 1)}, 0},
        {"CAM bypass writer", {}, [] { return Void([] { FPGA_setCAMbypassOn(781, 5); }); }, {Wx(781, 5)}, 0},
        {"CAM 0 stream", {}, [] { return Void([] { FPGA_setCI0Sid(252); }); }, {Wx(782, 252)}, 0},
        {"CAM 1 stream", {}, [] { return Void([] { FPGA_setCI1Sid(253); }); }, {Wx(783, 253)}, 0},
        {"stream-id writer", {}, [] { return Void([] { FPGA_setCISid(782, 249); }); }, {Wx(782, 249)}, 0},
        {"CAM 0 output present", {{801, 0xFFFF}, {802, 1}, {803, 0x8000}, {804, 9}},
         [] { return u32{FPGA_IsCamOutputExist(0)}; }, {Rx(801, 0xFFFF), Rx(802, 1), Rx(803, 0x8000), Rx(804, 9)}, 1},
        {"CAM 0 output only in CAM 1's half", {{801, 1}, {802, 1}, {803, 0x10000}},
         [] { return u32{FPGA_IsCamOutputExist(0)}; }, {Rx(801, 1), Rx(802, 1), Rx(803, 0x10000), Rx(804, 0)}, 0},
        {"CAM 0 no input in 801", {{801, 0xFFFF0000}, {802, 1}},
         [] { return u32{FPGA_IsCamOutputExist(0)}; }, {Rx(801, 0xFFFF0000), Rx(802, 1)}, 1},
        {"CAM 0 no input in 802", {{801, 1}, {802, 0xFFFF0000}},
         [] { return u32{FPGA_IsCamOutputExist(0)}; }, {Rx(801, 1), Rx(802, 0xFFFF0000)}, 1},
        {"CAM 1 no input", {{801, 0x0000FFFF}, {802, 0x10000}},
         [] { return u32{FPGA_IsCamOutputExist(1)}; }, {Rx(801, 0xFFFF), Rx(802, 0x10000)}, 1},
        {"CAM 1 input, no output", {{801, 0x10000}, {802, 0x10000}, {803, 0xFFFF}},
         [] { return u32{FPGA_IsCamOutputExist(1)}; }, {Rx(801, 0x10000), Rx(802, 0x10000), Rx(803, 0xFFFF), Rx(804, 0)},
         0},
        {"CAM 1 output present", {{801, 0x80000000}, {802, 0x10000}, {803, 0x80000000}},
         [] { return u32{FPGA_IsCamOutputExist(1)}; },
         {Rx(801, 0x80000000), Rx(802, 0x10000), Rx(803, 0x80000000), Rx(804, 0)}, 1},
        {"CAM 2", {{801, 1}, {802, 1}}, [] { return u32{FPGA_IsCamOutputExist(2)}; }, {}, 0},
        {"CAM monitor entry", {}, [] { return Void([] { FPGA_SetCIMonitorPID(67, 0x2100); }); },
         Cat({Wx(787, 67), Wx(788, 0x2100)}, Strobed(786)), 0},
        {"CAM monitor status", {{789, 0x10123}},
         [] { return FPGA_GetCIPIDInfo(5, &out) == 1 ? out : 0xBAD; }, {Wx(787, 5), Rx(789, 0x10123)}, 0x10123},
        {"CAM monitor status without out", {{789, 0x10123}}, [] { return FPGA_GetCIPIDInfo(5, nullptr); }, {}, 0},
        {"PID rate", {{581, 7}}, [] { return FPGA_GetPIDBitRate(0x100); }, {Wx(580, 0x100), Rx(581, 7)}, 10528},
        {"scanner 0", {}, [] { return Void([] { FPGA_FilterPID(0, 0x11, 0x42, 0); }); },
         Cat({Wx(516, 0x11), Wx(520, 0x42)}, Strobed(536)), 0},
        {"scanner 3", {}, [] { return Void([] { FPGA_FilterPID(3, 0x1FFF, 0x4E, 2); }); },
         Cat({Wx(519, 0x1FFF), Wx(523, 0x24E)}, Strobed(539)), 0},
        {"scanner 4", {}, [] { return Void([] { FPGA_FilterPID(4, 0x11, 0x42, 0); }); }, {}, 0},
        {"control word", {},
         [] {
             // The second word of the key goes out first, to 612, and the first word to 613. The
             // 1, 0 pulse on 610 comes after both halves and the index in 611.
             static const u32 key[2] = {0x44556677, 0x00112233};
             return Void([] { FPGA_writeBissKey(7, key); });
         },
         {Wx(611, 7), Wx(612, 0x00112233), Wx(613, 0x44556677), Wx(610, 1), Wx(610, 0)}, 0},
        {"control word missing", {}, [] { return Void([] { FPGA_writeBissKey(7, nullptr); }); }, {}, 0},
        {"entry RAM switch", {}, [] { return Void(FPGA_switchBissKeyEntryRAM); }, Strobed(624), 0},
        {"BISS on input 0", {}, [] { return FPGA_setBissEnable(0x01); }, {Wx(608, 0xFE)}, 0},
        {"BISS on no input", {}, [] { return FPGA_setBissEnable(0); }, {Wx(608, 0xFF)}, 0},
        {"BISS mask past 8 bits", {}, [] { return FPGA_setBissEnable(0xFFFFFF03); }, {Wx(608, 0xFC)}, 0},
    };
    for (const SequenceCase &c : cases) {
        // Assigning the whole map drops the presets of the case before, so a register a case does
        // not name reads 0.
        g_regs = c.presets;
        g_access.clear();
        EXPECT_EQ(c.call(), c.result) << c.name;
        EXPECT_EQ(g_access, c.accesses) << c.name;
    }
    // The table checks only which registers the MAC read uses. Here the bytes are compared as
    // well: the top byte of each register is dropped, so 0xFFAB0102 gives AB 01 02.
    g_regs = {{265, 0xFFAB0102}, {266, 0x00C0D0E0}};
    FPGA_GetMacAddr(mac);
    EXPECT_EQ(std::vector<u8>(mac, mac + 6), (std::vector<u8>{0xAB, 0x01, 0x02, 0xC0, 0xD0, 0xE0}));
}

// The waits of the sequences that hold a line: 200 ms thrice for the PHY,
// 50 and 20 us around a CI reset.
TEST_F(FpgaAccessorTest, ResetLinesAreHeldForTheirTimes)
{
    FPGA_PhyReset();
    EXPECT_EQ(g_waits, (std::vector<u64>{200000, 200000, 200000}));
    // The list is emptied between the two resets; otherwise the PHY's three waits would still
    // stand in front of the CI reset's two.
    g_waits.clear();
    FPGA_CiReset(0);
    EXPECT_EQ(g_waits, (std::vector<u64>{50, 20}));
}

// The slot is logged from 16 up, not at 15.
TEST_F(FpgaAccessorTest, ASlotAbove15IsLogged)
{
    testlog::StartCustomOnly();
    // 15 and 16 stand on either side of the limit. For 17 the accessor returns 0, as the table
    // above shows, yet the log line still carries the number that was read.
    for (u32 slot : {15u, 16u, 17u}) {
        g_regs = {{16, slot}};
        // Emptied for each slot, so the count belongs to a single call.
        testlog::Clear();
        (void)FPGA_GetSlotID();
        const std::string text = "FPGA Get Slot " + std::to_string(slot);
        EXPECT_EQ(testlog::Count("ERROR", "FPGA", text), slot > 15 ? 1 : 0) << slot;
    }
    testlog::RestoreCustomOutput();
}

// 4 ports, 8 on the free-to-air card with register 19 below 4, 2 on the CAM
// and ABS-S cards; only the free-to-air card reads 19.
TEST_F(FpgaAccessorTest, PortCountPerCardType)
{
    struct Case {
        Kind card;
        u32 reg19;
        u8 ports;
        std::vector<Access> accesses;
    } cases[] = {
        {PLAIN, 0, 4, {}},         {FTA, 3, 8, {Rx(19, 3)}}, {FTA, 0, 8, {Rx(19, 0)}}, {FTA, 4, 4, {Rx(19, 4)}},
        {FTA, 0xFF, 4, {Rx(19, 0xFF)}}, {CAM, 0, 2, {}},   {ABS, 0, 2, {}},          {CI01, 0, 4, {}},
        {FTA01, 0, 4, {}},         {ABSCI, 0, 4, {}},
    };
    for (const Case &c : cases) {
        Card(c.card);
        g_regs = {{19, c.reg19}};
        g_access.clear();
        // FPGA_CheckPortNumber works out the count and FPGA_GetPortNumber hands it back, so the
        // check has to run again after each change of card.
        FPGA_CheckPortNumber();
        EXPECT_EQ(FPGA_GetPortNumber(), c.ports) << c.card << " " << c.reg19;
        EXPECT_EQ(g_access, c.accesses) << c.card;
    }
    // The count is kept after the test, so it is worked out once more for the plain card to leave
    // 4 behind and not the result of the last case.
    Card(PLAIN);
    FPGA_CheckPortNumber();
    EXPECT_EQ(FPGA_GetPortNumber(), 4);
}

// The tuner sources are 252 + port, 248 + port on the free-to-air card;
// counts are packets per second, so x 1504 bit/s.
TEST_F(FpgaAccessorTest, TunerBitRatesOfEachSource)
{
    struct Case {
        bool fta;
        u8 port;
        u32 source, total, effective;
    } cases[] = {{false, 0, 252, 1000, 10}, {false, 3, 255, 1, 0}, {true, 0, 248, 2, 3}, {true, 7, 255, 2855, 2854}};
    for (const Case &c : cases) {
        g_regs = {{584, c.total}, {585, c.effective}};
        g_access.clear();
        // Both start at a value no case produces, so an output that was not written fails the
        // comparison.
        u32 total = 0xDEAD, effective = 0xDEAD;
        (c.fta ? FPGA_getFTATunerBitRate : FPGA_getTunerBitRate)(c.port, &total, &effective);
        EXPECT_EQ(g_access, (std::vector<Access>{Wx(583, c.source), Rx(584, c.total), Rx(585, c.effective)})) << c.source;
        EXPECT_EQ(total, c.total * 1504) << c.source;
        EXPECT_EQ(effective, c.effective * 1504) << c.source;
    }
    g_regs = {{584, 5}, {585, 6}};
    g_access.clear();
    FPGA_getTunerBitRate(1, nullptr, nullptr);
    EXPECT_EQ(g_access, (std::vector<Access>{Wx(583, 253), Rx(584, 5), Rx(585, 6)})) << "no outputs: the counters still read";
}

// The counter stream is written (and waited for 1 s) only when the low 16
// bits of 577 name another stream; the rate is kbit/s, the errors 7 bits.
TEST_F(FpgaAccessorTest, PidBitInfoSelectsTheStreamOnlyWhenItDiffers)
{
    struct Case {
        u32 reg577;
        u16 stream;
        bool selects;
    } cases[] = {{3, 3, false}, {0x10003, 3, false}, {4, 3, true}, {2, 3, true}, {0, 0, false}, {0xFFFF, 0, true}};
    for (const Case &c : cases) {
        g_regs = {{577, c.reg577}, {581, 1001}, {582, 0xFF}};
        g_access.clear();
        g_waits.clear();
        u32 rate = 0;
        u8 errors = 0;
        EXPECT_EQ(FPGA_GetPIDBitInfo(c.stream, 0x20, &rate, &errors), 0u);
        std::vector<Access> expected{Rx(577, c.reg577)};
        if (c.selects) expected.push_back(Wx(577, c.stream));
        expected = Cat(expected, {Wx(580, 0x20), Rx(581, 1001), Rx(582, 0xFF)});
        EXPECT_EQ(g_access, expected) << std::hex << c.reg577 << " " << c.stream;
        // The wait belongs to the change of stream alone; when the stream is already selected
        // there is none.
        EXPECT_EQ(g_waits, c.selects ? std::vector<u64>{1000000} : std::vector<u64>{}) << c.reg577;
        EXPECT_EQ(rate, 1505u) << "1001 x 1504 / 1000";
        EXPECT_EQ(errors, 0x7F);
    }
    g_regs = {{577, 3}, {581, 1000}, {582, 0x80}};
    u32 rate = 0;
    // Starts at 9 so that the expected 0 proves the value was written. With 0x80 in 582 only bit 7
    // is set, and the mask 0x7F removes it.
    u8 errors = 9;
    EXPECT_EQ(FPGA_GetPIDBitInfo(3, 0x20, &rate, &errors), 0u);
    EXPECT_EQ(rate, 1504u);
    EXPECT_EQ(errors, 0) << "bit 7 is no error count";
    g_access.clear();
    // A missing output is refused with 0xC0000 before the first access, so the selected stream
    // does not change either.
    EXPECT_EQ(FPGA_GetPIDBitInfo(3, 0x20, nullptr, &errors), 0xC0000u);
    EXPECT_EQ(FPGA_GetPIDBitInfo(3, 0x20, &rate, nullptr), 0xC0000u);
    EXPECT_TRUE(g_access.empty());
}

// The counter mode (4 on the CI-01 and ABS-S CI cards, 1 elsewhere) is set
// with a strobe and a 2 s wait when 576 differs; then the route decides
// whether the counters or the configured rate give the total.
TEST_F(FpgaAccessorTest, ChannelBitRateByModeAndRoute)
{
    FPGA_SetOutputSource(&kRoutes);
    // Fits only the cases that preset 576 to 0, since that value is written into the expected
    // read. The mode goes to 576 before the strobe on 579.
    const auto modeSet = [](u32 mode) { return Cat({Rx(576, 0), Wx(576, mode)}, Strobed(579)); };
    struct Case {
        const char *name;
        Kind card;
        u32 reg576;
        // By position, as the case names show: bypass, dropping, whether a rate entry exists, and
        // the configured rate.
        FpgaChannelRoute_st route;
        u32 routeRc;
        std::vector<Access> accesses;
        u32 total, effective;  // 0xDEAD: not written
    } cases[] = {
        {"bypass, mode in place", PLAIN, 1, {1, 0, 0, 0}, 0, {Rx(576, 1), Wx(583, 9), Rx(584, 1000), Rx(585, 501)}, 1504,
         753},
        {"bypass, high bits of 576 ignored", PLAIN, 0x20001, {1, 0, 0, 0}, 0,
         {Rx(576, 0x20001), Wx(583, 9), Rx(584, 1000), Rx(585, 501)}, 1504, 753},
        {"bypass, mode set", PLAIN, 0, {1, 0, 0, 0}, 0,
         Cat(modeSet(1), {Wx(583, 9), Rx(584, 1000), Rx(585, 501)}), 1504, 753},
        {"CI-01 mode 4", CI01, 4, {1, 0, 0, 0}, 0, {Rx(576, 4), Wx(583, 9), Rx(584, 1000), Rx(585, 501)}, 1504, 753},
        {"ABS-S CI mode 4 set", ABSCI, 0, {1, 0, 0, 0}, 0,
         Cat(modeSet(4), {Wx(583, 9), Rx(584, 1000), Rx(585, 501)}), 1504, 753},
        {"configured rate", PLAIN, 1, {0, 0, 1, 500}, 0, {Rx(576, 1), Wx(583, 9), Rx(584, 1000)}, 5000, 1504},
        {"no rate entry", PLAIN, 1, {0, 0, 0, 500}, 0, {Rx(576, 1)}, 0xDEAD, 0xDEAD},
        {"dropping, plain card: no counters", PLAIN, 1, {0, 1, 1, 500}, 0, {Rx(576, 1), Wx(583, 9)}, 0, 0},
        {"dropping, FTA-01", FTA01, 1, {0, 1, 1, 500}, 0, {Rx(576, 1), Wx(583, 9), Rx(584, 1000), Rx(585, 501)}, 1504, 753},
        {"dropping, CI-01", CI01, 4, {0, 1, 0, 0}, 0, {Rx(576, 4), Wx(583, 9), Rx(584, 1000), Rx(585, 501)}, 1504, 753},
        {"no output TS", PLAIN, 1, {1, 0, 0, 0}, 1, {Rx(576, 1)}, 0xDEAD, 0xDEAD},
    };
    for (const Case &c : cases) {
        Card(c.card);
        g_regs = {{576, c.reg576}, {584, 1000}, {585, 501}};
        g_access.clear();
        g_waits.clear();
        g_routeAsked.clear();
        g_route = c.route;
        g_routeRc = c.routeRc;
        u32 total = 0xDEAD, effective = 0xDEAD;
        FPGA_GetChannelBitRate(9, &total, &effective);
        EXPECT_EQ(g_access, c.accesses) << c.name;
        // The route is asked for exactly once per call, with the channel number unchanged, also
        // where it then ends the call.
        EXPECT_EQ(g_routeAsked, std::vector<u16>{9}) << c.name;
        EXPECT_EQ(total, c.total) << c.name;
        EXPECT_EQ(effective, c.effective) << c.name;
        // Works out from the case whether a wait is due: only the low 16 bits count, so 0x20001 is
        // mode 1 and already in place on the plain card.
        const bool modeChanged = (c.reg576 & 0xFFFF) != ((c.card == CI01 || c.card == ABSCI) ? 4u : 1u);
        EXPECT_EQ(g_waits, modeChanged ? std::vector<u64>{2000000} : std::vector<u64>{}) << c.name;
    }
    g_access.clear();
    u32 total = 0;
    // Each output is left out in turn; either one missing stops the call before 576 is read, so
    // the counter mode stays as it is.
    FPGA_GetChannelBitRate(9, &total, nullptr);
    FPGA_GetChannelBitRate(9, nullptr, &total);
    EXPECT_TRUE(g_access.empty()) << "an output missing: nothing read";
}

// Each table area has a lock of its own; a value outside the list gives the
// input table's.
TEST(FpgaTableLocks, EachAreaHasALockOfItsOwn)
{
    const FPGATableArea_en areas[] = {FPGA_TABLE_INPUT_LUT,   FPGA_TABLE_TSIP_OUTPUT, FPGA_TABLE_CI_OUTPUT,
                                      FPGA_TABLE_OUTPUT_LUT,  FPGA_TABLE_RATE_SHAPER, FPGA_TABLE_BISS,
                                      FPGA_TABLE_TSIP_PACING, FPGA_TABLE_TSIP_VLAN};
    // Compares each pair once, 28 pairs for the eight areas. Two areas on one lock would make
    // their users wait for each other.
    for (size_t a = 0; a < std::size(areas); ++a)
        for (size_t b = a + 1; b < std::size(areas); ++b)
            EXPECT_NE(&FPGA_GetTableLock(areas[a]), &FPGA_GetTableLock(areas[b])) << a << " " << b;
    // The count is the first value outside the list and 0xFFFFFFFF lies far beyond it; both fall
    // back to an existing lock, so the returned reference is always to a real one.
    EXPECT_EQ(&FPGA_GetTableLock(FPGA_TABLE_AREA_COUNT), &FPGA_GetTableLock(FPGA_TABLE_INPUT_LUT));
    EXPECT_EQ(&FPGA_GetTableLock(static_cast<FPGATableArea_en>(0xFFFFFFFFu)), &FPGA_GetTableLock(FPGA_TABLE_INPUT_LUT));
    // The last value inside the list must still have its own lock, which fixes the limit from the
    // other side.
    EXPECT_NE(&FPGA_GetTableLock(static_cast<FPGATableArea_en>(FPGA_TABLE_AREA_COUNT - 1)),
              &FPGA_GetTableLock(FPGA_TABLE_INPUT_LUT));
}

}  // namespace

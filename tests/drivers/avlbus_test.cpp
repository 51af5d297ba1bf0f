// The register layers of the AVL6381, AVL67X2, AVL6882 and AVL62X1 side by
// side, on one recording chip memory at 0x15 of bus 1: every transfer with
// its bytes, the pauses between them on the test clock, and every result,
// for framed reads and writes, the raw transfers and the command waits.
#include "drivers/avl62x1/avl62x1_chip.h"
#include "drivers/avl6381/avl6381_chip.h"
#include "drivers/avl6381/avl6381_regs.h"
#include "drivers/avl67x2/avl67x2_regs.h"
#include "drivers/avl6882/avl6882_chip.h"
#include "drivers/avl6882/avl6882_ops.h"
#include "drivers/avl6882/avl6882_regs.h"

#include "core/timer.h"
#include "drivers/avlbus/avl_bus.h"
#include "drivers/drivers_fixture.h"
#include "sim/i2c_avlmem.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;
using Trace = std::vector<std::string>;

// Port 0 of the AVL6381, AVL67X2 and AVL6882 layers and frontend 2 of the AVL62X1 layer all lead
// to this hardware bus, so one recorder hears all four.
constexpr u32 kBus = 1;
constexpr u8 kChip = 0x15;

// A chip memory whose command register reads busy for a number of status
// readings, takes a command when the register's last byte is written and
// then reads busy for another number (for ever when stuck). Every transfer
// is kept with the test clock at its start.
struct Recorder : SimI2cAvlMemory {
    // Opened by Start and filled byte by byte through events.back(), so a transfer that breaks off
    // at once stays in the list with no bytes and renders as "R0".
    struct Event {
        u64 us;
        bool read;
        Bytes bytes;
    };
    // The three register fields are overwritten by Restart when it is given a face; a Restart
    // without one keeps the values of the face before.
    u32 reg = 0x200;
    u32 width = 2;
    u32 codeAt = 1;  // offset of the command code in the register
    // Status readings that will still answer busy. With 3, readings one to three are busy and the
    // fourth is idle, so a wait shows one reading more than this count.
    u32 busyLeft = 0;
    // Copied into busyLeft when a command is taken, which gives the wait after the command its own
    // count.
    u32 busyAfter = 0;
    bool stuckBefore = false;
    bool stuckAfter = false;
    // Set by the first complete command write; from then on stuckAfter applies instead of
    // stuckBefore.
    bool taken = false;
    // The verdict for the reading in progress, fixed at the register's first byte so that the last
    // byte of the same reading agrees with it.
    bool busyNow = false;
    std::vector<u8> commands;
    std::vector<Event> events;

    void Start(bool read) override
    {
        SimI2cAvlMemory::Start(read);
        events.push_back({Timer_TestClockUs(), read, {}});
    }
    bool Write(u8 byte) override
    {
        events.back().bytes.push_back(byte);
        return SimI2cAvlMemory::Write(byte);
    }
    u8 Read() override
    {
        const u8 v = SimI2cAvlMemory::Read();
        events.back().bytes.push_back(v);
        return v;
    }
    void OnWrite(u32 address, u8 value) override
    {
        // The base class runs first because Peek below must see the new value: with width 2 and
        // codeAt 1 the code is the very byte being written now.
        SimI2cAvlMemory::OnWrite(address, value);
        // The last byte completes the command. At 0x204 with width 4 that is the write to 0x207,
        // while the code itself was stored earlier at 0x204.
        if (address == reg + width - 1) {
            commands.push_back(Peek(reg + codeAt));
            taken = true;
            busyLeft = busyAfter;
        }
    }
    u8 OnRead(u32 address) override
    {
        // Addresses outside the command register are plain memory, so data tests work beside it
        // without using up busy readings.
        if (address < reg || address >= reg + width) {
            return SimI2cAvlMemory::OnRead(address);
        }
        // Counting at the first byte makes one whole reading cost one from busyLeft, whatever the
        // register's width.
        if (address == reg) {
            busyNow = (taken ? stuckAfter : stuckBefore) || busyLeft > 0;
            if (busyLeft > 0) --busyLeft;
        }
        // The busy flag is the lowest bit of the last byte, and the other bytes read 0. A busy
        // four-byte register gives 00 00 00 01. The command bytes stored there are never read
        // back.
        return busyNow && address == reg + width - 1 ? 1 : 0;
    }
};

std::string Hex(const Bytes &bytes)
{
    std::string s;
    for (u8 b : bytes) {
        // Holds a space, two hex digits and the terminating zero. The leading space lets the
        // callers put "W" directly in front.
        char part[4];
        std::snprintf(part, sizeof part, " %02X", b);
        s += part;
    }
    return s;
}

// "W" and the bytes written, "R" and the count read, "P" and the ms paused.
Trace Render(const std::vector<Recorder::Event> &events)
{
    Trace t;
    // Starts at 0 because Restart sets the clock back; otherwise every trace would open with a
    // pause.
    u64 at = 0;
    for (const Recorder::Event &e : events) {
        if (e.us != at) {
            // Only the distance between two transfer starts is seen, so two pauses of 10 ms with
            // no transfer between them show as one "P20". Fractions of a millisecond are cut off.
            t.push_back("P" + std::to_string((e.us - at) / 1000));
            at = e.us;
        }
        t.push_back(e.read ? "R" + std::to_string(e.bytes.size()) : "W" + Hex(e.bytes));
    }
    // A pause after the last transfer has no event to hang on, so it is taken from the current
    // clock. The AVL6882 waits that run out end with such a "P10".
    if (Timer_TestClockUs() != at) {
        t.push_back("P" + std::to_string((Timer_TestClockUs() - at) / 1000));
    }
    return t;
}

// The bytes of a 24-bit address, then count data bytes first, first + 1, ...
Bytes Framed(u32 address, u8 first, u32 count)
{
    // The address goes out high byte first: 0x103D becomes 00 10 3D. With a count of 0 the result
    // is the bare address, as written before a read.
    Bytes b{static_cast<u8>(address >> 16), static_cast<u8>(address >> 8), static_cast<u8>(address)};
    // The cast lets the values wrap from FF to 00, so a long run stays a valid byte sequence.
    for (u32 i = 0; i < count; ++i) b.push_back(static_cast<u8>(first + i));
    return b;
}

Bytes Sequence(u8 first, u32 count)
{
    Bytes b;
    for (u32 i = 0; i < count; ++i) b.push_back(static_cast<u8>(first + i));
    return b;
}

std::string W(const Bytes &bytes) { return "W" + Hex(bytes); }

// Expected traces, built from the counts and pauses each chip's layer states.
struct Expect {
    Trace t;
    Expect &Add(const std::string &s)
    {
        t.push_back(s);
        return *this;
    }
    // One status reading of the command register.
    Expect &Reading(u32 reg, u32 width)
    {
        // A reading is two transfers, the three address bytes and then the register's bytes. It
        // fits only readings that succeed, since a failed one yields "R0".
        return Add(W(Framed(reg, 0, 0))).Add("R" + std::to_string(width));
    }
    // n readings 10 ms apart.
    Expect &Readings(u32 reg, u32 width, u32 n)
    {
        for (u32 i = 0; i < n; ++i) {
            // The pause stands between readings, not in front of the first. For n = 3 that makes
            // three readings and two pauses.
            if (i != 0) Add("P10");
            Reading(reg, width);
        }
        return *this;
    }
    // n times a pause of 10 ms and a reading.
    Expect &PausedReadings(u32 reg, u32 width, u32 n)
    {
        // Here each reading has its pause in front, so n = 3 makes three pauses. The two helpers
        // differ in exactly the point where the chips' waits differ.
        for (u32 i = 0; i < n; ++i) Add("P10").Reading(reg, width);
        return *this;
    }
};

// One chip's layer, with results widened to u32.
struct Face {
    std::string name;
    u32 reg;     // command register
    u32 width;   // its bytes
    u32 codeAt;  // where the code sits in it
    u32 writePiece;  // data bytes per framed write
    u32 refused;     // result of a frame shorter than its address
    u32 failed;      // result of a failed transfer
    std::function<u32(u8)> command;
    std::function<u32()> status;
    // Filled by Framing.
    std::function<u32(u32, u8)> write8{};
    std::function<u32(u32, u16)> write16{};
    std::function<u32(u32, u32)> write32{};
    // Takes a whole frame, address bytes included, unlike the other accessors, which get the
    // address as a number.
    std::function<u32(Bytes &)> write{};
    std::function<u32(u32, u8 *, u16)> read{};
    std::function<u32(u32, u8 *)> read8{};
    std::function<u32(u32, u16 *)> read16{};
    std::function<u32(u32, u32 *)> read32{};
};

// The framed accessors of a chip at kChip on one port, in the face's form.
template <auto W8, auto W16, auto W32, auto W, auto R, auto R8, auto R16, auto R32>
Face Framing(Face f, u32 port)
{
    // The chip functions are template arguments, known at compile time, so the lambdas need to
    // capture nothing but the port. The declared u32 return type widens each layer's own result
    // type.
    f.write8 = [port](u32 r, u8 v) -> u32 { return W8(port, kChip, r, v); };
    f.write16 = [port](u32 r, u16 v) -> u32 { return W16(port, kChip, r, v); };
    f.write32 = [port](u32 r, u32 v) -> u32 { return W32(port, kChip, r, v); };
    // W is the template parameter here and hides the free function W that renders expected bytes.
    f.write = [port](Bytes &b) -> u32 { return W(port, kChip, b.data(), b.size()); };
    f.read = [port](u32 r, u8 *b, u16 n) -> u32 { return R(port, kChip, r, b, n); };
    f.read8 = [port](u32 r, u8 *v) -> u32 { return R8(port, kChip, r, v); };
    f.read16 = [port](u32 r, u16 *v) -> u32 { return R16(port, kChip, r, v); };
    f.read32 = [port](u32 r, u32 *v) -> u32 { return R32(port, kChip, r, v); };
    return f;
}

// Joins the recorder with the chip objects of the four layers. SetUp gives each object the address
// of the one simulated chip, and each test then calls Restart before an operation and Recorded
// straight after it.
class AvlBusTest : public drvtest::BusCard {
protected:
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        chip = std::make_shared<Recorder>();
        ASSERT_EQ(SimI2c_Attach(kBus, kChip, chip), 0u);
        // The command and status calls get only a port and no address, so they have to find kChip
        // in the chip object.
        AVL6381_Chip(0)->i2cAddress = kChip;
        x2.usI2CAddr = kChip;
        // Creates semRx, which TearDown destroys by hand because x2 is a plain member of the
        // fixture.
        ASSERT_EQ(AVL67X2_InitSemaphore(&x2), 0);
        // The reset has to come before the semaphore is made. A reset object without
        // InitSemaphore6882 fails its commands with 1 and sends nothing, as a later test checks.
        AVL6882_ResetChipObjects();
        ASSERT_EQ(InitSemaphore6882(0), 0);
        AVL6882_Chip(0)->usI2CAddr = kChip;
        s2.usI2CAddr = kChip;
        Restart();
    }
    void TearDown() override
    {
        sem_destroy(&x2.semRx);
        AVL6882_ResetChipObjects();
        drvtest::BusCard::TearDown();
    }

    // Journal, recording and clock from nothing; the model as a face wants it.
    void Restart(const Face *f = nullptr)
    {
        SimI2c_ClearJournal();
        // A fault stays on until it is cleared, so without this a failure case would spoil the
        // next one.
        SimI2c_SetFault(kBus, kChip, SIM_I2C_FAULT_NONE);
        chip->events.clear();
        chip->commands.clear();
        // Back to false so that the stuckBefore setting of the next case applies. The memory
        // contents are not cleared; tests that depend on them write them first.
        chip->taken = false;
        chip->busyLeft = 0;
        chip->busyAfter = 0;
        chip->stuckBefore = false;
        chip->stuckAfter = false;
        if (f != nullptr) {
            chip->reg = f->reg;
            chip->width = f->width;
            chip->codeAt = f->codeAt;
        }
        Timer_SetTestClock(true);
    }

    // Includes the time passed since the last transfer, so it must be called before anything else
    // moves the test clock.
    Trace Recorded() const { return Render(chip->events); }

    // The order AVL6381, AVL67X2, AVL6882, AVL62X1 is relied on by index: the command table and
    // the list of busy codes use the same one. The faces hold pointers to x2 and s2 and must not
    // outlive the fixture.
    std::vector<Face> Faces()
    {
        AVL67X2_ChipData *c2 = &x2;
        Avl62x1ChipObject *c1 = &s2;
        return {
            Framing<I2C_Write8_6381, I2C_Write16_6381, I2C_Write32_6381, I2C_Write_6381, I2C_Read_6381,
                    I2C_Read8_6381, I2C_Read16_6381, I2C_Read32_6381>(
                {"AVL6381", 0x204, 4, 0, 60, 2, 4, [](u8 c) -> u32 { return SendRxOP_6381(c, 0); },
                 []() -> u32 { return GetRxOP_Status_6381(0); }},
                0),
            Framing<AVL67X2_I2CWrite8, AVL67X2_I2CWrite16, AVL67X2_I2CWrite32, AVL67X2_I2CWrite, AVL67X2_I2CRead,
                    AVL67X2_I2CRead8, AVL67X2_I2CRead16, AVL67X2_I2CRead32>(
                {"AVL67X2", 0x200, 2, 1, 60, 2, 4, [c2](u8 c) -> u32 { return AVL67X2_IBaseSendRxOPWait(0, c, c2); },
                 [c2]() -> u32 { return AVL67X2_IBaseGetRxOPStatus(0, c2); }},
                0),
            Framing<II2C_Write8_6882, II2C_Write16_6882, II2C_Write32_6882, II2C_Write6882, II2C_Read6882,
                    II2C_Read8_6882, II2C_Read16_6882, II2C_Read32_6882>(
                {"AVL6882", 0x200, 2, 1, 61, 2, 4, [](u8 c) -> u32 { return IBase_SendRxOPWait6882(c, 0); },
                 []() -> u32 { return IBase_GetRxOPStatus6882(0); }},
                0),
            // Frontend 2 of a card without CI sits on hardware bus 1.
            Framing<II2C_Write8_AVL62X1, II2C_Write16_AVL62X1, II2C_Write32_AVL62X1, II2C_Write_AVL62X1,
                    II2C_Read_AVL62X1, II2C_Read8_AVL62X1, II2C_Read16_AVL62X1, II2C_Read32_AVL62X1>(
                {"AVL62X1", 0x200, 2, 1, 60, 1, 2, [c1](u8 c) -> u32 { return IBase_SendRxOP_AVL62X1(2, c, c1); },
                 [c1]() -> u32 { return IBase_GetRxOPStatus_AVL62X1(2, c1); }},
                2),
        };
    }

    std::shared_ptr<Recorder> chip;
    AVL67X2_ChipData x2{};
    Avl62x1ChipObject s2{};
};

TEST_F(AvlBusTest, TypedWritesAndReadsPutTheAddressAndTheBigEndianValueOnTheBus)
{
    for (const Face &f : Faces()) {
        SCOPED_TRACE(f.name);
        Restart(&f);
        EXPECT_EQ(f.write8(0x000209, 0x02), 0u);
        // An address with a non-zero top byte shows that all three address bytes are sent:
        // 0x11801C must appear as 11 80 1C.
        EXPECT_EQ(f.write16(0x11801C, 0x0107), 0u);
        EXPECT_EQ(f.write32(0x002000, 0x11223344), 0u);
        u8 b = 0;
        u16 h = 0;
        u32 w = 0;
        // Reads the last byte of the 32-bit value written at 0x2000. Getting 0x44 proves the order
        // in memory, which a matching 32-bit write and read alone would not.
        EXPECT_EQ(f.read8(0x002003, &b), 0u);
        EXPECT_EQ(f.read16(0x11801C, &h), 0u);
        EXPECT_EQ(f.read32(0x002000, &w), 0u);
        EXPECT_EQ(b, 0x44);
        EXPECT_EQ(h, 0x0107);
        EXPECT_EQ(w, 0x11223344u);
        EXPECT_EQ(Recorded(), (Trace{"W 00 02 09 02", "W 11 80 1C 01 07", "W 00 20 00 11 22 33 44", "W 00 20 03",
                                     "R1", "W 11 80 1C", "R2", "W 00 20 00", "R4"}));
    }
}

TEST_F(AvlBusTest, LongWritesGoInPiecesEachWithTheAddressOfItsFirstByte)
{
    for (const Face &f : Faces()) {
        SCOPED_TRACE(f.name);
        struct Case {
            u32 data;
            Trace trace;
        };
        // Counts data bytes only, without the three address bytes. For 130 bytes a piece of 60
        // gives 60, 60 and 10 at 0x1000, 0x103C and 0x1078; a piece of 61 gives 61, 61 and 8 at
        // 0x1000, 0x103D and 0x107A.
        const u32 p = f.writePiece;
        const std::vector<Case> cases = {
            {0, {W(Framed(0x1000, 1, 0))}},
            {p, {W(Framed(0x1000, 1, p))}},
            {p + 1, {W(Framed(0x1000, 1, p)), W(Framed(0x1000 + p, static_cast<u8>(1 + p), 1))}},
            {130,
             {W(Framed(0x1000, 1, p)), W(Framed(0x1000 + p, static_cast<u8>(1 + p), p)),
              W(Framed(0x1000 + 2 * p, static_cast<u8>(1 + 2 * p), 130 - 2 * p))}},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.data);
            Restart(&f);
            Bytes frame = Framed(0x1000, 1, c.data);
            const Bytes copy = frame;
            EXPECT_EQ(f.write(frame), 0u);
            EXPECT_EQ(frame, copy) << "the caller's frame is unchanged";
            EXPECT_EQ(Recorded(), c.trace);
        }
        Restart(&f);
        // Two bytes cannot hold a 24-bit address, so the frame is turned down before the bus is
        // touched. A frame of exactly three bytes is accepted and sends the address alone, as the
        // case of 0 shows.
        Bytes shortFrame{0x00, 0x10};
        EXPECT_EQ(f.write(shortFrame), f.refused);
        EXPECT_TRUE(SimI2c_Journal(kBus).empty());

        // Every piece is tried; the failures are OR-ed.
        Restart(&f);
        SimI2c_SetFault(kBus, kChip, SIM_I2C_FAULT_NACK);
        // Makes three pieces with either piece size. All three fail with the same code, so the OR
        // of them equals a single failure.
        Bytes frame = Framed(0x1000, 1, 130);
        EXPECT_EQ(f.write(frame), f.failed);
        // The journal is asked instead of the recorder, because transfers refused by the fault are
        // not in the recording.
        EXPECT_EQ(SimI2c_Journal(kBus).size(), 3u);
    }
}

TEST_F(AvlBusTest, LongReadsFollowOneAddressWriteInPiecesOf64)
{
    for (const Face &f : Faces()) {
        SCOPED_TRACE(f.name);
        struct Case {
            u16 n;
            Trace trace;
        };
        // The address is written once and the chip counts on by itself from piece to piece: 200
        // bytes come as three times 64 and then 8. A length of 0 still writes the address but
        // reads nothing.
        for (const Case &c : {Case{0, {"W 00 10 00"}}, Case{64, {"W 00 10 00", "R64"}},
                              Case{65, {"W 00 10 00", "R64", "R1"}},
                              Case{200, {"W 00 10 00", "R64", "R64", "R64", "R8"}}}) {
            SCOPED_TRACE(c.n);
            Restart(&f);
            // Gives the values 1 to 200, which never equal the filler 0xEE (238), so a byte that
            // was not read cannot pass for one that was.
            for (u32 i = 0; i < 200; ++i) chip->Poke(0x1000 + i, static_cast<u8>(i + 1));
            Bytes out(200, 0xEE);
            EXPECT_EQ(f.read(0x1000, out.data(), c.n), 0u);
            EXPECT_EQ(Recorded(), c.trace);
            for (u32 i = 0; i < 200; ++i) {
                // Checks both sides of the limit: the first n bytes are the chip's, and the rest
                // of the buffer is untouched.
                ASSERT_EQ(out[i], i < c.n ? i + 1 : 0xEE) << i;
            }
        }
        // A failed address phase reads nothing and leaves the output.
        Restart(&f);
        SimI2c_SetFault(kBus, kChip, SIM_I2C_FAULT_NACK);
        u32 w = 0x1234;
        EXPECT_EQ(f.read32(0x2000, &w), f.failed);
        EXPECT_EQ(w, 0x1234u);
        // One entry means that the read was not even tried after the refused address.
        EXPECT_EQ(SimI2c_Journal(kBus).size(), 1u);
        // A failed data phase leaves it too.
        Restart(&f);
        // With this fault the address write still succeeds and the read breaks off early, so the
        // value may only be stored once all four bytes have arrived.
        SimI2c_SetFault(kBus, kChip, SIM_I2C_FAULT_SHORT_READ, 2);
        EXPECT_EQ(f.read32(0x2000, &w), f.failed);
        EXPECT_EQ(w, 0x1234u);
    }
}

// One command each way a chip's command register can answer.
struct CommandCase {
    const char *what;
    // Number of busy readings before the command is taken; busyAfter is the same for the time
    // after it.
    u32 busyBefore;
    bool stuckBefore;
    u32 busyAfter;
    bool stuckAfter;
    // Done with a short read of 0 bytes: the address write of each status reading still goes out,
    // and the read shows as "R0".
    bool failedReads;
};
constexpr CommandCase kIdle{"idle", 0, false, 0, false, false};
constexpr CommandCase kBusy{"busy 3 before and 2 after", 3, false, 2, false, false};
constexpr CommandCase kStuckBefore{"busy before for ever", 0, true, 0, false, false};
constexpr CommandCase kStuckAfter{"busy after for ever", 0, false, 0, true, false};
constexpr CommandCase kFailedReads{"status reads fail", 0, false, 0, false, true};

struct CommandExpect {
    CommandCase c;
    u32 result;
    // Whether the command may reach the register at all. When the first wait fails, none of the
    // four chips sends it.
    bool sent;
    Trace trace;
};

TEST_F(AvlBusTest, CommandsWaitForTheRegisterBeforeAndAfterAsEachChipCounts)
{
    // The code 2 sits in the first of four register bytes here and in the second of two in cmd16,
    // matching codeAt 0 and 1 of the faces.
    const std::string cmd6381 = W({0x00, 0x02, 0x04, 0x02, 0x00, 0x00, 0x00});
    const std::string cmd16 = W({0x00, 0x02, 0x00, 0x00, 0x02});
    const u32 R = 0x200;
    const u32 M = 0x204;
    // One row of cases per chip, in the order of Faces().
    std::vector<std::vector<CommandExpect>> table(4);
    // AVL6381: two waits of at most 22 readings 10 ms apart; a failed
    // reading ends a wait with its code.
    table[0] = {
        {kIdle, 0, true, Expect{}.Reading(M, 4).Add(cmd6381).Reading(M, 4).t},
        {kBusy, 0, true, Expect{}.Readings(M, 4, 4).Add(cmd6381).Readings(M, 4, 3).t},
        {kStuckBefore, 16, false, Expect{}.Readings(M, 4, 22).Readings(M, 4, 22).t},
        {kStuckAfter, 16, true, Expect{}.Reading(M, 4).Add(cmd6381).Readings(M, 4, 22).t},
        {kFailedReads, 4, false, Expect{}.Add("W 00 02 04").Add("R0").Add("W 00 02 04").Add("R0").t},
    };
    // AVL67X2: up to 201 pauses of 10 ms before (202 readings) and 201
    // pause-then-read steps after; a failed reading counts as busy.
    Trace failed67;
    {
        // Written out by hand because Reading expects the full register width, while these
        // readings deliver nothing. It adds up to 403 readings and 402 pauses, 4020 ms on the test
        // clock.
        Expect e;
        for (u32 i = 0; i < 202; ++i) {
            if (i != 0) e.Add("P10");
            e.Add("W 00 02 00").Add("R0");
        }
        for (u32 i = 0; i < 201; ++i) e.Add("P10").Add("W 00 02 00").Add("R0");
        failed67 = e.t;
    }
    table[1] = {
        {kIdle, 0, true, Expect{}.Reading(R, 2).Add(cmd16).PausedReadings(R, 2, 1).t},
        {kBusy, 0, true, Expect{}.Readings(R, 2, 4).Add(cmd16).PausedReadings(R, 2, 3).t},
        {kStuckBefore, 0x10, false, Expect{}.Readings(R, 2, 202).PausedReadings(R, 2, 201).t},
        {kStuckAfter, 0x10, true, Expect{}.Reading(R, 2).Add(cmd16).PausedReadings(R, 2, 201).t},
        {kFailedReads, 0x10, false, failed67},
    };
    // AVL6882: 52 readings with 51 pauses before; after, the 52nd pause
    // follows 51 busy readings and ends the wait. A failed reading ends a
    // wait; its code counts only before the command.
    table[2] = {
        {kIdle, 0, true, Expect{}.Reading(R, 2).Add(cmd16).PausedReadings(R, 2, 1).t},
        {kBusy, 0, true, Expect{}.Readings(R, 2, 4).Add(cmd16).PausedReadings(R, 2, 3).t},
        {kStuckBefore, 0x10, false, Expect{}.Readings(R, 2, 52).PausedReadings(R, 2, 51).Add("P10").t},
        {kStuckAfter, 0x10, true, Expect{}.Reading(R, 2).Add(cmd16).PausedReadings(R, 2, 51).Add("P10").t},
        {kFailedReads, 4, false, Expect{}.Add("W 00 02 00").Add("R0").Add("P10").Add("W 00 02 00").Add("R0").t},
    };
    // AVL62X1: both waits of 52 readings with 51 pauses, 2 when one runs out;
    // no second wait after a first that failed; a failed reading is busy.
    Trace failed62;
    {
        Expect e;
        for (u32 i = 0; i < 52; ++i) {
            if (i != 0) e.Add("P10");
            e.Add("W 00 02 00").Add("R0");
        }
        failed62 = e.t;
    }
    // The second wait begins with a reading right after the command, where the AVL67X2 and AVL6882
    // pause first. That is why Readings is used here and not PausedReadings.
    table[3] = {
        {kIdle, 0, true, Expect{}.Reading(R, 2).Add(cmd16).Reading(R, 2).t},
        {kBusy, 0, true, Expect{}.Readings(R, 2, 4).Add(cmd16).Readings(R, 2, 3).t},
        {kStuckBefore, 2, false, Expect{}.Readings(R, 2, 52).t},
        {kStuckAfter, 2, true, Expect{}.Reading(R, 2).Add(cmd16).Readings(R, 2, 52).t},
        {kFailedReads, 2, false, failed62},
    };
    const std::vector<Face> faces = Faces();
    for (size_t i = 0; i < faces.size(); ++i) {
        const Face &f = faces[i];
        SCOPED_TRACE(f.name);
        for (const CommandExpect &e : table[i]) {
            SCOPED_TRACE(e.c.what);
            // Must come before the case's settings, since it clears the busy counts, the stuck
            // flags and the fault.
            Restart(&f);
            chip->busyLeft = e.c.busyBefore;
            chip->stuckBefore = e.c.stuckBefore;
            chip->busyAfter = e.c.busyAfter;
            chip->stuckAfter = e.c.stuckAfter;
            if (e.c.failedReads) {
                SimI2c_SetFault(kBus, kChip, SIM_I2C_FAULT_SHORT_READ, 0);
            }
            EXPECT_EQ(f.command(2), e.result);
            // Compares the whole list, so a command sent twice fails as well as one that is
            // missing.
            EXPECT_EQ(chip->commands, e.sent ? std::vector<u8>{2} : std::vector<u8>{});
            EXPECT_EQ(Recorded(), e.trace);
        }
    }
}

TEST_F(AvlBusTest, TheStatusReadsBusyIdleOrTheFailure)
{
    const std::vector<Face> faces = Faces();
    // Indexed like Faces(). The AVL62X1 reports busy as 2, the same number it gives for a failed
    // transfer.
    const u32 busy[] = {16, 0x10, 0x10, 2};
    for (size_t i = 0; i < faces.size(); ++i) {
        const Face &f = faces[i];
        SCOPED_TRACE(f.name);
        Restart(&f);
        EXPECT_EQ(f.status(), 0u);
        // Works without a command because taken is still false after Restart.
        chip->stuckBefore = true;
        EXPECT_EQ(f.status(), busy[i]);
        SimI2c_SetFault(kBus, kChip, SIM_I2C_FAULT_NACK);
        EXPECT_EQ(f.status(), f.failed);
        // Three status calls leave only two readings in the trace, since the refused third one
        // never reaches the recorder.
        EXPECT_EQ(Recorded(), (Trace{f.width == 4 ? "W 00 02 04" : "W 00 02 00", "R" + std::to_string(f.width),
                                     f.width == 4 ? "W 00 02 04" : "W 00 02 00", "R" + std::to_string(f.width)}));
    }
}

TEST_F(AvlBusTest, RawTransfersCarryNoAddressAndKeepTheirPieceSizes)
{
    const Bytes data = Sequence(1, 130);
    // Without an address the pieces simply follow each other: 130 bytes go as 60, 60 and 10,
    // starting with the values 1, 61 and 121.
    const Trace raw60 = {W(Sequence(1, 60)), W(Sequence(61, 60)), W(Sequence(121, 10))};
    const Trace read130 = {"R64", "R64", "R2"};
    struct Case {
        const char *what;
        std::function<u32()> op;
        u32 result;
        Trace trace;
    };
    // The register bytes a tuner read sends first. With a length of 0 the write is left out and
    // the read starts at once.
    const u8 reg[3] = {0x00, 0x10, 0x00};
    Bytes in(130);
    const std::vector<Case> cases = {
        {"AVL6381_TunerWrite", [&] { return AVL6381_TunerWrite(0, kChip, data.data(), 130); }, 0, raw60},
        {"AVL6381_TunerWrite of nothing", [&] { return AVL6381_TunerWrite(0, kChip, data.data(), 0); }, 4, {}},
        {"AVL6381_TunerRead", [&] { return AVL6381_TunerRead(0, kChip, reg, 3, in.data(), 130); }, 0,
         {"W 00 10 00", "R64", "R64", "R2"}},
        {"AVL6381_TunerRead without a write", [&] { return AVL6381_TunerRead(0, kChip, reg, 0, in.data(), 130); }, 0,
         read130},
        {"AVL67X2_I2CWriteDirect", [&] { return AVL67X2_I2CWriteDirect(0, kChip, data.data(), 130); }, 0, raw60},
        {"AVL67X2_I2CReadDirect", [&] { return AVL67X2_I2CReadDirect(0, kChip, in.data(), 130); }, 0, read130},
        {"AVL67X2_I2CWriteFW", [&] { return AVL67X2_I2CWriteFW(0, kChip, 0x1000, data.data(), 130); }, 0,
         {W(Framed(0x1000, 1, 61)), W(Framed(0x103D, 62, 61)), W(Framed(0x107A, 123, 8))}},
        {"AVL6882_TunerWrite", [&] { return AVL6882_TunerWrite(0, kChip, data.data(), 130); }, 0, raw60},
        {"AVL6882_TunerRead", [&] { return AVL6882_TunerRead(0, kChip, reg, 3, in.data(), 130); }, 0,
         {"W 00 10 00", "R64", "R64", "R2"}},
        {"II2C_WriteDirect6882", [&] { return II2C_WriteDirect6882(0, kChip, data.data(), 130); }, 0, raw60},
        {"II2C_ReadDirect6882", [&] { return II2C_ReadDirect6882(0, kChip, in.data(), 130); }, 0, read130},
        {"II2C_ReadDirect6882 of port 4", [&] { return II2C_ReadDirect6882(4, kChip, in.data(), 130); }, 2, {}},
        {"II2C_WriteDirect6882 of port 4", [&] { return II2C_WriteDirect6882(4, kChip, data.data(), 130); }, 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // No face is given because these calls do not use the command register.
        Restart();
        EXPECT_EQ(c.op(), c.result);
        EXPECT_EQ(Recorded(), c.trace);
    }
    // A failed register write of the tuner read ends it; the buffer stays.
    Restart();
    SimI2c_SetFault(kBus, kChip, SIM_I2C_FAULT_NACK);
    Bytes out(130, 0xEE);
    EXPECT_EQ(AVL6381_TunerRead(0, kChip, reg, 3, out.data(), 130), 4);
    EXPECT_EQ(AVL6882_TunerRead(0, kChip, reg, 3, out.data(), 130), 4);
    // One entry for each of the two calls: both stop at the refused register write and start no
    // read.
    EXPECT_EQ(SimI2c_Journal(kBus).size(), 2u);
    EXPECT_EQ(out, Bytes(130, 0xEE));
}

TEST_F(AvlBusTest, TheAvl6882RefusesAPortAbove3WithoutTraffic)
{
    Restart();
    u32 w = 7;
    // Long enough to hold an address and one data byte, so the refusal can only come from the port
    // number.
    const u8 frame[4] = {0x00, 0x10, 0x00, 0x01};
    EXPECT_EQ(II2C_Read32_6882(4, kChip, 0x1000, &w), 2);
    EXPECT_EQ(II2C_Write6882(4, kChip, frame, 4), 2);
    EXPECT_EQ(II2C_Write8_6882(4, kChip, 0x1000, 1), 2);
    // The command comes first and the port second, so this is command 2 on port 4.
    EXPECT_EQ(IBase_SendRxOPWait6882(2, 4), 2);
    EXPECT_EQ(IBase_GetRxOPStatus6882(4), 2);
    EXPECT_EQ(w, 7u);
    EXPECT_TRUE(SimI2c_Journal(0).empty());
    EXPECT_TRUE(SimI2c_Journal(1).empty());
}

TEST_F(AvlBusTest, AnAvl6882CommandWithoutItsLockIsASemaphoreFailureAndIsNotSent)
{
    // Undoes the InitSemaphore6882 of SetUp; the address is then set again so that the status
    // readings still find the chip.
    AVL6882_ResetChipObjects();
    AVL6882_Chip(0)->usI2CAddr = kChip;
    Restart();
    EXPECT_EQ(IBase_SendRxOPWait6882(2, 0), 1);
    EXPECT_TRUE(chip->commands.empty());
    // The wait after the command runs although nothing was sent, so a pause and a second reading
    // follow the first with no command write between them.
    EXPECT_EQ(Recorded(), Expect{}.Reading(0x200, 2).PausedReadings(0x200, 2, 1).t);
}

// A bus of no chip: it counts what the layer takes and gives and how many
// transactions pass, and can refuse the take or every transaction.
struct FakeBus {
    u32 takes = 0, gives = 0, transactions = 0;
    // Results handed out by the fake functions; 0 means success, anything else a refused take or a
    // failed transaction.
    u16 takeResult = 0, transactionResult = 0;
};
// Global because the functions in kFake capture nothing and have no other way to reach their
// counters.
FakeBus g_fake;

constexpr AvlBus_st kFake{
    .write = [](u32, u16, const u8 *, u16) -> u16 {
        ++g_fake.transactions;
        return g_fake.transactionResult;
    },
    .read = [](u32, u16, u8 *, u16) -> u16 {
        ++g_fake.transactions;
        return g_fake.transactionResult;
    },
    .take = [](u32) -> u16 {
        ++g_fake.takes;
        return g_fake.takeResult;
    },
    .give = [](u32) -> u16 {
        ++g_fake.gives;
        return 0;
    },
    .readPiece = 64, .writePiece = 60, .rawWritePiece = 60, .refused = 2,
};

TEST(AvlBusLock, EveryTransferGivesBackWhatItTookAndARefusedTakeMovesNothing)
{
    u8 buffer[200] = {};
    const u8 frame[100] = {};
    struct Case {
        const char *what;
        std::function<u16()> op;
        u32 transactions;  // with the take granted and every transaction done
    };
    // A pause length of 0 and a pause function that does nothing keep the command case independent
    // of the clock.
    const AvlCommand_st command{.reg = 0x200, .bytes = 2, .codeShift = 0, .busy = 0x10, .pauseMs = 0,
                                .pause = [](u32) -> u16 { return 0; },
                                .before = {3, false, false, AVL_FAILED_READING_BUSY},
                                .after = {3, false, false, AVL_FAILED_READING_BUSY}, .afterOnlyWhenSent = false};
    // The counts follow from the piece sizes. Reading 130 bytes is one address write plus 64, 64
    // and 2. The written frame of 100 holds 97 data bytes, sent as 60 and 37, and the transfer is
    // one write plus reads of 64 and 1.
    const std::vector<Case> cases = {
        {"read", [&] { return AvlBus_Read(kFake, 0, 0x15, 0x1000, buffer, 130); }, 4},
        {"read32", [&] { return AvlBus_Read32(kFake, 0, 0x15, 0x1000, nullptr); }, 2},
        {"write", [&] { return AvlBus_Write(kFake, 0, 0x15, frame, 100); }, 2},
        {"write16", [&] { return AvlBus_Write16(kFake, 0, 0x15, 0x1000, 1); }, 1},
        {"write at", [&] { return AvlBus_WriteAt(kFake, 0, 0x15, 0x1000, frame, 100, 61); }, 2},
        {"transfer", [&] { return AvlBus_Transfer(kFake, 0, 0x15, frame, 2, buffer, 65); }, 3},
        {"raw write", [&] { return AvlBus_WriteRaw(kFake, 0, 0x15, frame, 100); }, 2},
        // Two readings (address and data each), the write, two readings.
        {"command", [&] { return AvlBus_SendCommand(kFake, command, 0, 0x15, 2, 0); }, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each of the three runs starts from fresh counters and results, so a refusal set for one
        // does not reach the next.
        g_fake = FakeBus{};
        EXPECT_EQ(c.op(), 0);
        // Compared with each other and not with a fixed number, so a layer may take the bus once
        // or several times per operation; the next check rules out that it never takes it.
        EXPECT_EQ(g_fake.takes, g_fake.gives);
        EXPECT_GT(g_fake.takes, 0u);
        EXPECT_EQ(g_fake.transactions, c.transactions);

        g_fake = FakeBus{};
        g_fake.transactionResult = 4;
        EXPECT_NE(c.op(), 0);
        EXPECT_EQ(g_fake.takes, g_fake.gives) << "a failed transaction still gives back";

        g_fake = FakeBus{};
        g_fake.takeResult = 1;
        EXPECT_NE(c.op(), 0);
        // A take that was refused must not be given back, because that would release a lock
        // somebody else may hold.
        EXPECT_EQ(g_fake.gives, 0u);
        EXPECT_EQ(g_fake.transactions, 0u);
    }
}

}  // namespace

// AVL6882 board layer, register framing, command executor and the tuner
// access behind the repeater, against chip memories at 0x15 (port 0, bus 1)
// and 0x14 (port 3, bus 0).
#include "drivers/avl6882/avl6882_api.h"
#include "drivers/avl6882/avl6882_chip.h"
#include "drivers/avl6882/avl6882_ops.h"
#include "drivers/avl6882/avl6882_regs.h"
#include "drivers/avl6882/avl6882_rx.h"

#include "drivers/drivers_fixture.h"
#include "sim/i2c_avlmem.h"

#include <memory>
#include <numeric>
#include <tuple>

namespace {

constexpr u8 kEven = 0x15;
constexpr u8 kOdd = 0x14;
constexpr u8 kTuner = 0x60;

// Chip memory with a working command register, the 16-bit word at 0x200. Words arrive high byte
// first, so the write to 0x201 completes the command and carries its code. Zeroing both bytes is
// how the chip reports completion; with stuck set the code stays in place and the register looks
// busy for good.
struct CommandChip : SimI2cAvlMemory {
    bool stuck = false;
    std::vector<u8> commands;
    void OnWrite(u32 address, u8 value) override
    {
        // The base class stores the byte first. Called after the zeroing below, it would put the
        // code back and no command would ever look finished.
        SimI2cAvlMemory::OnWrite(address, value);
        if (address == 0x201) {
            commands.push_back(value);
            if (!stuck) {
                Poke(0x200, 0);
                Poke(0x201, 0);
            }
        }
    }
};

// Fixture with one command chip per bus: port 0 reaches the one at 0x15 on bus 1, port 3 the one
// at 0x14 on bus 0. Ports 0 and 1 share bus 1, so the tuner attached there answers both.
class Avl6882RegsTest : public drvtest::BusCard {
protected:
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        even = std::make_shared<CommandChip>();
        odd = std::make_shared<CommandChip>();
        ASSERT_EQ(SimI2c_Attach(1, kEven, even), 0u);
        ASSERT_EQ(SimI2c_Attach(0, kOdd, odd), 0u);
        tuner = std::make_shared<SimI2cRegDevice>(256);
        // Each tuner register holds its own number, so a value read back names the register it
        // came from.
        std::iota(tuner->regs.begin(), tuner->regs.end(), 0);
        ASSERT_EQ(SimI2c_Attach(1, kTuner, tuner), 0u);
        AVL6882_ResetChipObjects();
        // Ports 1 and 2 are set up as well, because tests also make calls on them.
        for (u8 port = 0; port < 4; ++port) {
            ASSERT_EQ(InitSemaphore6882(port), 0);
        }
        SimI2c_ClearJournal();
    }
    std::shared_ptr<CommandChip> even;
    std::shared_ptr<CommandChip> odd;
    std::shared_ptr<SimI2cRegDevice> tuner;
};

TEST_F(Avl6882RegsTest, BoardLayerRoutesFourPortsAndRefusesOthers)
{
    EXPECT_EQ(AVL6882_Chip(0)->usI2CAddr, kEven);
    EXPECT_EQ(AVL6882_Chip(3)->usI2CAddr, kOdd);
    EXPECT_EQ(AVL6882_Chip(4), nullptr);
    EXPECT_EQ(II2C_Write8_6882(0, kEven, 0x10, 1), 0);
    EXPECT_EQ(II2C_Write8_6882(3, kOdd, 0x10, 2), 0);
    // Four bytes: a 3-byte address and one data byte. Each write shows on its own bus.
    EXPECT_EQ(Shape(1), (std::vector<int>{4}));
    EXPECT_EQ(Shape(0), (std::vector<int>{4}));
    SimI2c_ClearJournal();

    // Port 4 is the first invalid port. The calls must refuse it before any transfer, and the read
    // must leave its output at the 0x11 set here.
    u32 word = 0x11;
    const u8 frame[4] = {0, 0, 0x10, 1};
    EXPECT_EQ(II2C_Read32_6882(4, kEven, 0x10, &word), AVL_EC_GENERAL_FAIL);
    EXPECT_EQ(II2C_Write6882(4, kEven, frame, 4), AVL_EC_GENERAL_FAIL);
    EXPECT_EQ(AVL6882_IBSP_I2C_Write(4, kEven, frame, 4), AVL_EC_GENERAL_FAIL);
    EXPECT_EQ(IBase_SendRxOPWait6882(3, 4), AVL_EC_GENERAL_FAIL);
    EXPECT_EQ(word, 0x11u);
    EXPECT_TRUE(Shape(0).empty());
    EXPECT_TRUE(Shape(1).empty());

    // The fault stays set, so it fails both the write through port 1 and the read through port 0.
    // The two directions log different texts, each with the port of its call.
    SimI2c_SetFault(1, kEven, SIM_I2C_FAULT_NACK);
    EXPECT_EQ(AVL6882_IBSP_I2C_Write(1, kEven, frame, 4), AVL_EC_I2C_FAIL);
    u8 out[2] = {};
    EXPECT_EQ(AVL6882_IBSP_I2C_Read(0, kEven, out, 2), AVL_EC_I2C_FAIL);
    EXPECT_EQ(Count("ERROR", "TUNER", "[port:1]AVL_EC_I2C_FAIL"), 1);
    EXPECT_EQ(Count("ERROR", "TUNER", "[port:0]I2C_FAIL"), 1);

    // No bus record moved nothing: a failure, not a success.
    I2cParams_st *bus = i2c_GetParamsbyPort(0);
    // Port 2 goes through this bus, where a chip does answer at 0x14, so the failure comes from
    // the closed bus. It is opened again below because the bus record is not this test's own.
    bus->i2c_CloseBus(bus);
    EXPECT_EQ(AVL6882_IBSP_I2C_Write(2, kOdd, frame, 4), AVL_EC_I2C_FAIL);
    ASSERT_EQ(bus->i2c_OpenBus(bus), 0);
}

TEST_F(Avl6882RegsTest, FramingOnTheBus)
{
    EXPECT_EQ(II2C_Write32_6882(0, kEven, 0x110050, 0x00200000), 0);
    EXPECT_EQ(II2C_Write16_6882(0, kEven, 0x200, 0x0015), 0);
    // The address goes out as three bytes, high byte first, and the data follows in the same
    // order: 0x110050 becomes 11 00 50.
    EXPECT_EQ(Writes(1, kEven), (std::vector<std::vector<u8>>{{0x11, 0x00, 0x50, 0x00, 0x20, 0x00, 0x00},
                                                              {0x00, 0x02, 0x00, 0x00, 0x15}}));
    struct Case {
        u16 data;
        std::vector<int> shape;
    };
    // A transfer holds at most 64 bytes, three of them the address, which leaves 61 for data. So
    // 122 bytes fill exactly two transfers, 123 need a third of 3 + 1 bytes, and a frame without
    // data still sends its address.
    for (const Case &c : {Case{122, {64, 64}}, Case{123, {64, 64, 4}}, Case{61, {64}}, Case{0, {3}}}) {
        SCOPED_TRACE(c.data);
        std::vector<u8> frame(3 + c.data);
        ChunkAddr6882(0x2000, frame.data());
        std::iota(frame.begin() + 3, frame.end(), 1);
        // Later chunks need an address of their own in front of their data, yet the caller's frame
        // must come back unchanged. The copy is there to prove it.
        const std::vector<u8> copy = frame;
        SimI2c_ClearJournal();
        EXPECT_EQ(II2C_Write6882(0, kEven, frame.data(), static_cast<u16>(frame.size())), 0);
        EXPECT_EQ(Shape(1), c.shape);
        EXPECT_EQ(frame, copy);
        if (c.data == 123) {
            // The third chunk starts 2 x 61 = 122 = 0x7A bytes on, at 0x207A, and carries the last
            // data byte. The data counts from 1, so the byte at offset 122 is 123.
            EXPECT_EQ(SimI2c_Journal(1)[2].bytes, (std::vector<u8>{0x00, 0x20, 0x7A, 123}));
            EXPECT_EQ(even->Peek(0x2000 + 61), 62);
        }
    }
    std::vector<u8> out(200);
    SimI2c_ClearJournal();
    // Reads send the address once and then take up to 64 data bytes a time, so 129 splits into 64
    // + 64 + 1. The memory still holds the 123-byte case, since the shorter cases after it rewrote
    // the same leading values.
    EXPECT_EQ(II2C_Read6882(0, kEven, 0x2000, out.data(), 129), 0);
    EXPECT_EQ(Shape(1), (std::vector<int>{3, -64, -64, -1}));
    EXPECT_EQ(out[122], 123);

    SimI2c_SetFault(1, kEven, SIM_I2C_FAULT_NACK);
    u32 word = 0xABCD;
    SimI2c_ClearJournal();
    EXPECT_EQ(II2C_Read32_6882(0, kEven, 0x2000, &word), AVL_EC_I2C_FAIL);
    EXPECT_EQ(word, 0xABCDu) << "a failed read leaves its output";
    EXPECT_EQ(Shape(1), (std::vector<int>{0})) << "no read after a failed address phase";
}

TEST_F(Avl6882RegsTest, CommandsAndAStuckCommandRegister)
{
    EXPECT_EQ(IBase_SendRxOPWait6882(21, 3), 0);
    EXPECT_EQ(odd->commands, (std::vector<u8>{21}));
    // A command that completes at once costs a single 10 ms wait.
    EXPECT_EQ(Timer_TestClockUs(), 10000u);

    odd->stuck = true;
    // Setting the test clock again restarts it at zero, so each total below covers one call.
    Timer_SetTestClock(true);
    EXPECT_EQ(IBase_SendRxOPWait6882(22, 3), AVL_EC_RUNNING) << "sent, never completed";
    EXPECT_EQ(Timer_TestClockUs(), 52 * 10000u);
    Timer_SetTestClock(true);
    // Command 22 still sits in the register. The wait for an idle register gives up after 51 steps
    // and command 3 is not sent, but the wait for completion still runs its 52 steps: 1.03 s in
    // all.
    EXPECT_EQ(IBase_SendRxOPWait6882(3, 3), AVL_EC_RUNNING);
    EXPECT_EQ(odd->commands, (std::vector<u8>{21, 22})) << "nothing is written to a busy register";
    EXPECT_EQ(Timer_TestClockUs(), (51 + 52) * 10000u) << "about 0.5 s before and 0.5 s after";
    EXPECT_EQ(IBase_GetRxOPStatus6882(3), AVL_EC_RUNNING);
}

TEST_F(Avl6882RegsTest, TunerAccessChunksAndStopsAtAFailedAddressWrite)
{
    std::vector<u8> data(130, 0x5A);
    struct WriteCase {
        u16 length;
        std::vector<int> shape;
    };
    // Tuner writes go out in chunks of 60 bytes with no address added, unlike the chip's own
    // framing. 61 leaves a chunk of one byte, while 60 and 120 must not leave an empty one behind.
    for (const WriteCase &c : {WriteCase{61, {60, 1}}, WriteCase{60, {60}}, WriteCase{120, {60, 60}}}) {
        SCOPED_TRACE(c.length);
        SimI2c_ClearJournal();
        EXPECT_EQ(AVL6882_TunerWrite(0, kTuner, data.data(), c.length), 0);
        EXPECT_EQ(Shape(1), c.shape);
    }
    struct ReadCase {
        u8 regLength;
        u16 length;
        std::vector<int> shape;
    };
    const u8 reg = 5;
    // Reads come in chunks of 64 after the register number is written once. With a register length
    // of 0 the write is left out and the read starts directly.
    for (const ReadCase &c : {ReadCase{1, 65, {1, -64, -1}}, ReadCase{0, 3, {-3}}, ReadCase{1, 64, {1, -64}}}) {
        SCOPED_TRACE(c.length);
        SimI2c_ClearJournal();
        std::vector<u8> out(c.length);
        EXPECT_EQ(AVL6882_TunerRead(1, kTuner, &reg, c.regLength, out.data(), c.length), 0);
        EXPECT_EQ(Shape(1), c.shape);
    }
    std::vector<u8> out(65);
    // From register 5, byte 64 comes from register 69. The writes above do not disturb this: their
    // first byte, 0x5A, selects register 90, which lies beyond the range read here.
    AVL6882_TunerRead(0, kTuner, &reg, 1, out.data(), 65);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[64], 69) << "the register pointer runs on across chunks";

    SimI2c_SetFault(1, kTuner, SIM_I2C_FAULT_NACK);
    SimI2c_ClearJournal();
    // The 0xEE must survive: when the register number is not acknowledged, no data is read and the
    // buffer stays as it was.
    out.assign(4, 0xEE);
    EXPECT_EQ(AVL6882_TunerRead(0, kTuner, &reg, 1, out.data(), 4), AVL_EC_I2C_FAIL);
    EXPECT_EQ(Shape(1), (std::vector<int>{0}));
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(AVL6882_TunerRead(4, kTuner, &reg, 1, out.data(), 4), AVL_EC_GENERAL_FAIL);
}

// The modulation record field by field from the status bytes: each byte of
// 0x800..0x8FF holds its own address's low byte, so a field read from the
// wrong register shows. PLP types {0, 5, 7}: a common PLP and two data PLPs.
TEST_F(Avl6882RegsTest, ModulationRecordTakesEachFieldFromItsOwnRegister)
{
    for (u32 a = 0x800; a < 0x900; ++a) even->Poke(a, static_cast<u8>(a));
    // Number of PLPs in the table poked below.
    even->Poke(0x832, 3);
    const u8 types[3] = {0, 5, 7};
    // The table has 3-byte entries; the type is the second byte of each. The spacing matters,
    // because a wrong stride would read a type from another entry's bytes.
    for (u32 i = 0; i < 3; ++i) {
        even->Poke(0x2912B4 + 3 * i, static_cast<u8>(0x40 + i));
        even->Poke(0x2912B4 + 3 * i + 1, types[i]);
    }
    // Selects the DVB-T2 record. It has to follow the fill, which left 0xD0 here.
    even->Poke(0x8D0, 1);
    DVBTxModulationInfo6882 m{};
    ASSERT_EQ(AVL6882_DVBTxGetModulationInfo(&m, 0), 0);
    EXPECT_EQ(m.standard, 1u);
    EXPECT_EQ(m.fftSize, 0x07u);
    EXPECT_EQ(m.l1Value5, 0x05u);
    EXPECT_EQ(m.t2Profile, 0x06u);
    EXPECT_EQ(m.pilotPattern, 0x1Cu);
    EXPECT_EQ(m.dataPlp0, 0x68);
    EXPECT_EQ(m.dataPlp1, 0x69u);
    EXPECT_EQ(m.dataPlpCodeRate, 0x6Fu);
    EXPECT_EQ(m.dataPlpModulation, 0x70u);
    EXPECT_EQ(m.dataPlp9, 0x71u);
    EXPECT_EQ(m.dataPlp11, 0x73u);
    EXPECT_EQ(m.commonPlpPresent, 1);
    EXPECT_EQ(m.commonPlp0, 0x84);
    EXPECT_EQ(m.commonPlp7, 0x8Bu);
    EXPECT_EQ(m.commonPlp8, 0x8Cu);
    EXPECT_EQ(m.commonPlp9, 0x8Du);
    EXPECT_EQ(m.commonPlp11, 0x8Fu);
    EXPECT_EQ(m.t2Status3, 0x03);
    // Two-byte fields are read high byte first: 0x1E from 0x81E, then 0x1F from 0x81F.
    EXPECT_EQ(m.l1Words[0], 0x1E1F);
    EXPECT_EQ(m.l1Words[1], 0x2021);
    EXPECT_EQ(m.l1Words[2], 0x2223);
    // These three bytes run downwards, from 0x80F to 0x80D.
    EXPECT_EQ(m.l1Bytes[0], 0x0F);
    EXPECT_EQ(m.l1Bytes[1], 0x0E);
    EXPECT_EQ(m.l1Bytes[2], 0x0D);
    EXPECT_EQ(m.l1Byte1, 0x09);
    // Three entries less the one of type 0.
    EXPECT_EQ(m.dataPlpCount, 2);
    EXPECT_EQ(m.l1Byte29, 0x25);
    EXPECT_EQ(m.l1Word30, 0x2627);
    EXPECT_EQ(m.constellation, 0u) << "no DVB-T field in a DVB-T2 record";

    // Without a type-0 entry: no common PLP, its fields not read.
    even->Poke(0x2912B4 + 1, 3);
    // The record is cleared so that a zero means "not read"; the registers still hold 0x84 to
    // 0x8F. Type 3 now counts as a data PLP, which makes three.
    m = {};
    ASSERT_EQ(AVL6882_DVBTxGetModulationInfo(&m, 0), 0);
    EXPECT_EQ(m.commonPlpPresent, 0);
    EXPECT_EQ(m.dataPlpCount, 3);
    EXPECT_EQ(m.commonPlp0, 0);
    EXPECT_EQ(m.commonPlp11, 0u);

    // DVB-T, hierarchical: the LP code rate too.
    even->Poke(0x8D0, 0);
    m = {};
    m.lpCodeRate = 0xAA;
    ASSERT_EQ(AVL6882_DVBTxGetModulationInfo(&m, 0), 0);
    EXPECT_EQ(m.standard, 0u);
    EXPECT_EQ(m.tps6, 0xF6u);
    EXPECT_EQ(m.tps5, 0xF5u);
    EXPECT_EQ(m.constellation, 0xF1u);
    EXPECT_EQ(m.hierarchy, 0xF2u);
    EXPECT_EQ(m.hpCodeRate, 0xF3u);
    EXPECT_EQ(m.lpCodeRate, 0xF4u);
    EXPECT_EQ(m.fftSize, 0u) << "no DVB-T2 field in a DVB-T record";
    // Non-hierarchical: the LP code rate is not read.
    even->Poke(0x8F2, 0);
    // The rest of the record is kept from the call before. The marker is renewed because that call
    // overwrote it with 0xF4.
    m.lpCodeRate = 0xAA;
    ASSERT_EQ(AVL6882_DVBTxGetModulationInfo(&m, 0), 0);
    EXPECT_EQ(m.hierarchy, 0u);
    EXPECT_EQ(m.lpCodeRate, 0xAAu);

    // Any other standard leaves the record as it was.
    even->Poke(0x8D0, 2);
    m = {};
    m.standard = 9;
    m.constellation = 9;
    ASSERT_EQ(AVL6882_DVBTxGetModulationInfo(&m, 0), 0);
    EXPECT_EQ(m.standard, 9u);
    EXPECT_EQ(m.constellation, 9u);
    EXPECT_EQ(m.fftSize, 0u);
    EXPECT_NE(AVL6882_DVBTxGetModulationInfo(nullptr, 0), 0);
    EXPECT_NE(AVL6882_DVBTxGetModulationInfo(&m, 4), 0);
}

// The receiver set-up of DVB-T/T2, ISDB-T and DVB-C on a memory of 0xEE:
// every register each writes, from the chip object's clocks and the
// standard's configuration (distinct values, so a value put at another
// register shows).
TEST_F(Avl6882RegsTest, ReceiverSetUpsWriteEachRegisterOfTheirStandard)
{
    ChipInternal6882 *c = AVL6882_Chip(0);
    ASSERT_NE(c, nullptr);
    // The test overwrites the clocks and configurations of the chip object, which is shared state,
    // so a copy is put back at the end.
    const ChipInternal6882 saved = *c;
    c->adcClockHz = 30000000;
    c->mpegClockHz = 27000001;
    c->demodClockHz = 25000002;
    c->fecClockHz = 25000003;
    c->tcAgcOff = 1;  // the TC AGC's last word: 2 off, 6 on
    // One set-up run: the function, the reference clock index and the bytes and 32-bit words it
    // must leave. The cases with an empty word list check just the register that follows the clock
    // index.
    struct Case {
        const char *what;
        u16 (*init)(u8);
        u32 refIndex;
        std::vector<std::pair<u32, u8>> bytes;
        std::vector<std::pair<u32, u32>> words;
    };
    c->dvbTxConfig[0] = 0;        // selector: written inverted
    c->dvbTxConfig[1] = 4000004;  // IF Hz
    c->dvbTxConfig[2] = 0x35;     // receiver option
    c->isdbtConfig[0] = 1;
    c->isdbtConfig[1] = 1;
    c->isdbtConfig[2] = 4000005;
    c->isdbtConfig[3] = 0x36;
    c->dvbcConfig[0] = 0;
    c->dvbcConfig[1] = 5000006;
    c->dvbcConfig[2] = 5057000;
    c->dvbcConfig[3] = 0x37;
    c->dvbcConfig[4] = 1;
    // 0xA76 depends on the reference clock index: 1 for the indices 1 and 2, 0 for 0 and 3.
    // DVB-T/T2 and ISDB-T take the ADC and MPEG clocks, while DVB-C takes the demodulator and FEC
    // clocks and uses registers of its own from 0x600 up.
    const Case cases[] = {
        {"DVB-T/T2", DVBTx_Initialize6882, 1,
         {{0xA40, 0}, {0xA41, 1}, {0xA43, 1}, {0xA0F, 0x35}, {0xA77, 1}, {0xA76, 1}},
         {{0xA08, 30000000}, {0xA6C, 27000001}, {0xA44, 4000004}, {0x120000, 2}}},
        {"DVB-T/T2, reference clock 3", DVBTx_Initialize6882, 3, {{0xA76, 0}}, {}},
        {"ISDB-T", ISDBT_Initialize_Demod, 2,
         {{0xA40, 2}, {0xA41, 1}, {0xA43, 1}, {0xA0F, 0x36}, {0xA77, 0}, {0xA76, 1}},
         {{0xA08, 30000000}, {0xA6C, 27000001}, {0xA44, 4000005}, {0x120000, 2}}},
        {"ISDB-T, reference clock 0", ISDBT_Initialize_Demod, 0, {{0xA76, 0}}, {}},
        {"DVB-C", DVBC_Initialize_Demod, 1,
         {{0x617, 1}, {0x649, 0x37}, {0x7EF, 1}, {0x625, 1}, {0x627, 1}, {0x624, 0}},
         {{0x608, 25000002}, {0x650, 25000003}, {0x628, 5000006}, {0x600, 5057000}, {0x120000, 2}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Refilled for each case, so a register that the set-up skips shows 0xEE and not the value
        // of the case before.
        for (u32 a = 0x600; a < 0x800; ++a) even->Poke(a, 0xEE);
        for (u32 a = 0xA00; a < 0xB00; ++a) even->Poke(a, 0xEE);
        even->Poke32(0x120000, 0xEEEEEEEE);
        c->refClockIndex = k.refIndex;
        EXPECT_EQ(k.init(0), 0);
        for (const auto &[reg, value] : k.bytes) EXPECT_EQ(even->Peek(reg), value) << std::hex << reg;
        for (const auto &[reg, value] : k.words) EXPECT_EQ(even->Peek32(reg), value) << std::hex << reg;
    }
    c->tcAgcOff = 0;
    // Each of the three set-ups must follow the flag. With tcAgcOff at 0 the AGC word becomes 6
    // where the cases above got 2.
    for (u16 (*init)(u8) : {DVBTx_Initialize6882, ISDBT_Initialize_Demod, DVBC_Initialize_Demod}) {
        even->Poke32(0x120000, 0xEEEEEEEE);
        EXPECT_EQ(init(0), 0);
        EXPECT_EQ(even->Peek32(0x120000), 6u);
    }
    *c = saved;
}

// The DVB-S/S2 operations no caller uses, on the memory of port 0: status
// slots, functional mode, locks, the modulation record and the blind scan,
// each on both sides of its limits.
class Avl6882DvbsxTest : public Avl6882RegsTest {
protected:
    // Stores a 16-bit word high byte first, the order in which the driver reads and writes it.
    void Poke16(u32 a, u16 v)
    {
        even->Poke(a, static_cast<u8>(v >> 8));
        even->Poke(a + 1, static_cast<u8>(v));
    }
    // Bit 0 of the word at 0x1012 chooses the functional mode: 0 is the demodulator, 1 the blind
    // scan. Most operations below check it before they act.
    void Mode(u16 m) { Poke16(0x1012, m); }
};

TEST_F(Avl6882DvbsxTest, StatusSlotsOnBothSidesOfTheirLimits)
{
    // Locked means the whole word equals 1. 0x101 catches a read of the low byte alone, and 2
    // catches a test for non-zero.
    for (const auto &[word, expected] : {std::pair{1, 1}, std::pair{2, 0}, std::pair{0, 0}, std::pair{0x101, 0}}) {
        Poke16(0xC9E, static_cast<u16>(word));
        u8 locked = 9;
        EXPECT_EQ(DVBSx_GetLockStatus_Demod(&locked, 0), 0);
        EXPECT_EQ(locked, expected) << word;
    }
    struct Snr {
        u32 word, snr;
        u16 sqi;
    };
    // A raw SNR above 10000 counts as invalid and reads as 0, which makes the quality 0 too.
    // Otherwise the quality is SNR x 100 / 2500, truncated and held to 100: 2499 gives 99, 1250
    // gives 50, and 2501 stays at 100.
    for (const Snr c : {Snr{10000, 10000, 100}, Snr{10001, 0, 0}, Snr{2500, 2500, 100}, Snr{2501, 2501, 100},
                        Snr{2499, 2499, 99}, Snr{1250, 1250, 50}, Snr{0, 0, 0}}) {
        even->Poke32(0xC20, c.word);
        u32 snr = 7;
        u16 sqi = 7;
        EXPECT_EQ(DVBSx_GetSNR_Demod(&snr, 0), 0);
        EXPECT_EQ(DVBSx_GetSignalQuality_Demod(&sqi, 0), 0);
        EXPECT_EQ(snr, c.snr) << c.word;
        EXPECT_EQ(sqi, c.sqi) << c.word;
    }
    // Types 1, 2 and 3 do not follow the address order: type 2 reads 0xCCC and type 3 reads 0xCC8.
    // The raw value is multiplied by 100. Type 0 gives 0, and type 4 succeeds but leaves the
    // output at its 55.
    even->Poke32(0xCC4, 7);
    even->Poke32(0xCCC, 8);
    even->Poke32(0xCC8, 9);
    for (const auto &[type, expected] :
         {std::pair{0u, 0u}, std::pair{1u, 700u}, std::pair{2u, 800u}, std::pair{3u, 900u}, std::pair{4u, 55u}}) {
        u32 ber = 55;
        EXPECT_EQ(DVBSx_GetPrePostBER_Demod(&ber, type, 0), 0);
        EXPECT_EQ(ber, expected) << "type " << type;
    }
    // The word is signed and scaled by 100000: 0xFFFD is -3, hence -300000. Without the sign
    // extension it would come out as a large positive offset.
    for (const auto &[word, offset] : {std::pair{0xFFFD, -300000}, std::pair{2, 200000}}) {
        Poke16(0xC78, static_cast<u16>(word));
        s32 v = 0;
        EXPECT_EQ(AVL_Demod_DVBSx_GetFreqOffset(&v, 0), 0);
        EXPECT_EQ(v, offset);
    }
    EXPECT_EQ(DVBSx_SetAGCPola(0x12345678, 0), 0);
    EXPECT_EQ(even->Peek32(0xE00), 0x12345678u);
}

TEST_F(Avl6882DvbsxTest, FunctionalModeAndDishPointing)
{
    // The marker shows that setting the mode also clears 0x100A.
    Poke16(0x100A, 0xEEEE);
    ASSERT_EQ(AVL_Demod_DVBSx_SetFunctionalMode(1, 0), 0);
    EXPECT_EQ(even->Peek16(0x1012), 1);
    EXPECT_EQ(even->Peek16(0x100A), 0);
    u32 mode = 9;
    EXPECT_EQ(AVL_Demod_DVBSx_GetFunctionalMode(&mode, 0), 0);
    EXPECT_EQ(mode, 1u);
    Mode(0xFFFE);
    EXPECT_EQ(AVL_Demod_DVBSx_GetFunctionalMode(&mode, 0), 0);
    EXPECT_EQ(mode, 0u) << "bit 0 only";
    EXPECT_EQ(AVL_Demod_DVBSx_SetFunctionalMode(1, 2), 2) << "ports 0 and 1 only";
    EXPECT_EQ(AVL_Demod_DVBSx_GetFunctionalMode(&mode, 2), 2);

    // Dish pointing needs demodulator mode. Switching it on writes 10 and 0, switching it off 12
    // and 1, so the flag at 0x100E is inverted against the argument.
    Mode(0);
    ASSERT_EQ(AVL_Demod_DVBSx_SetDishPointingMode(1, 0), 0);
    EXPECT_EQ(even->Peek16(0xEFE), 10);
    EXPECT_EQ(even->Peek16(0x100E), 0);
    ASSERT_EQ(AVL_Demod_DVBSx_SetDishPointingMode(0, 0), 0);
    EXPECT_EQ(even->Peek16(0xEFE), 12);
    EXPECT_EQ(even->Peek16(0x100E), 1);
    Mode(1);
    EXPECT_EQ(AVL_Demod_DVBSx_SetDishPointingMode(1, 0), 2) << "blind-scan mode";
    // Still 12 from the switch-off: the refused call wrote nothing here.
    EXPECT_EQ(even->Peek16(0xEFE), 12);
}

TEST_F(Avl6882DvbsxTest, LocksWriteTheirSettingsInDemodulatorModeOnly)
{
    Mode(0);
    // A lock left over from an earlier signal. It must be cleared by the new acquisition, or a
    // status read would report the old lock.
    Poke16(0xC9E, 1);
    ASSERT_EQ(AVL_Demod_DVBSxAutoLock(27500, 0), 0);
    EXPECT_EQ(even->Peek16(0xC9E), 0);
    EXPECT_EQ(even->Peek16(0x1004), 20);
    EXPECT_EQ(even->Peek16(0xF9A), 0);
    EXPECT_EQ(even->Peek16(0x100A), 1);
    EXPECT_EQ(even->Peek32(0xE54), 27500u);
    // Command 3 halts the receiver before the settings are written, and command 2 starts the
    // acquisition.
    EXPECT_EQ(even->commands, (std::vector<u8>{3, 2}));

    struct Manual {
        DVBSxManualLockInfo info;
        u16 rc;
    };
    // S2 parameter B, DVB-S parameter, S2 parameter A, selector, standard, symbol rate.
    const DVBSxManualLockInfo s2{0x0B0B, 0x0D0D0D0D, 0x0A0A, 1, 1, 30000};
    even->commands.clear();
    // Preset to 0, the value the automatic lock leaves, so that the 1 below comes from the manual
    // lock.
    Poke16(0xF9A, 0);
    ASSERT_EQ(AVL_Demod_DVBSxManualLock(&s2, 0), 0);
    EXPECT_EQ(even->Peek16(0xF9A), 1);
    // The settings list parameter B before A, but A goes to 0x1058 and B to 0x105A. The two
    // distinct values would show an exchange.
    EXPECT_EQ(even->Peek16(0x1058), 0x0A0A);
    EXPECT_EQ(even->Peek16(0x105A), 0x0B0B);
    EXPECT_EQ(even->Peek16(0x1004), 1);
    EXPECT_EQ(even->Peek32(0xE34), 1u);
    EXPECT_EQ(even->Peek16(0x100A), 0);
    EXPECT_EQ(even->Peek32(0xE54), 30000u);
    EXPECT_EQ(even->commands, (std::vector<u8>{3, 2}));
    const DVBSxManualLockInfo dvbs{0, 0x0D0D0D0D, 0, 2, 0, 22000};
    ASSERT_EQ(AVL_Demod_DVBSxManualLock(&dvbs, 0), 0);
    EXPECT_EQ(even->Peek32(0xE44), 0x0D0D0D0Du);
    EXPECT_EQ(even->Peek16(0x1004), 0);
    EXPECT_EQ(even->Peek16(0x100A), 1) << "selector 2: automatic";
    // The 1 is left from the S2 lock before. Selector 2 is expressed through 0x100A instead.
    EXPECT_EQ(even->Peek32(0xE34), 1u) << "not written with selector 2";
    const DVBSxManualLockInfo other{0, 0, 0, 0, 2, 22000};
    EXPECT_EQ(AVL_Demod_DVBSxManualLock(&other, 0), 0x80);
    EXPECT_EQ(even->Peek32(0xE54), 22000u) << "a third standard writes no symbol rate";

    Mode(1);
    even->commands.clear();
    EXPECT_EQ(AVL_Demod_DVBSxAutoLock(1000, 0), 0x80);
    // The halt goes out before the mode is checked, so even a refused lock stops the receiver. The
    // symbol rate of the last good lock stays in place.
    EXPECT_EQ(even->commands, (std::vector<u8>{3})) << "halted, no acquisition";
    EXPECT_EQ(even->Peek32(0xE54), 22000u);
    EXPECT_EQ(AVL_Demod_DVBSxManualLock(&s2, 0), 0x80);
    // No chip answers on port 2 here: the halt fails too.
    EXPECT_NE(AVL_Demod_DVBSxAutoLock(1000, 2) & 0x80, 0) << "ports 2 and 3 count as blind scan";
    // A sleeping chip is refused with a code of its own, 0x40. The flag lives in the shared chip
    // object and is cleared again below.
    AVL6882_Chip(0)->sleeping = 1;
    EXPECT_EQ(AVL_Demod_DVBSxAutoLock(1000, 0), 0x40);
    EXPECT_EQ(AVL_Demod_DVBSxManualLock(&s2, 0), 0x40);
    AVL6882_Chip(0)->sleeping = 0;
}

TEST_F(Avl6882DvbsxTest, ModulationRecordReadsTheS2ByteOrTheDvbsParameter)
{
    even->Poke32(0xC0C, 0x0C0C);
    even->Poke32(0xC10, 0x0C10);
    even->Poke32(0xCD0, 0x0CD0);
    even->Poke32(0xE44, 0x0E44);
    even->Poke(0x103F, 0x3F);
    // A non-zero word here means S2: the byte at 0x103F is read and the DVB-S parameter stays 0.
    // With 0 it is the other way round. Each poked value repeats digits of its address, so a
    // mix-up shows.
    even->Poke32(0xE0C, 1);
    DVBSxModulationInfo m{};
    ASSERT_EQ(AVL_Demod_DVBSxGetModulationInfo(&m, 0), 0);
    EXPECT_EQ(m.word0C0C, 0x0C0Cu);
    EXPECT_EQ(m.word0C10, 0x0C10u);
    EXPECT_EQ(m.word0CD0, 0x0CD0u);
    EXPECT_EQ(m.word0E0C, 1u);
    EXPECT_EQ(m.s2Byte, 0x3Fu);
    EXPECT_EQ(m.dvbsParam, 0u);
    even->Poke32(0xE0C, 0);
    m = {};
    ASSERT_EQ(AVL_Demod_DVBSxGetModulationInfo(&m, 0), 0);
    EXPECT_EQ(m.dvbsParam, 0x0E44u);
    EXPECT_EQ(m.s2Byte, 0u);
}

TEST_F(Avl6882DvbsxTest, BlindScanStartStatusChannelsCancelAndReset)
{
    Mode(1);
    struct Start {
        DVBSxBlindScanRange range;
        u16 minimum;
    };
    // The lower symbol rate limit is the requested minimum less 200, but not below 800: 900 would
    // give 700 and is raised, 1000 lands exactly on 800, and 1001 gives 801.
    for (const Start &c : {Start{{1000, 2000, 900, 30000, 3}, 800}, Start{{1000, 2000, 1000, 30000, 3}, 800},
                           Start{{1000, 2000, 1001, 30000, 3}, 801}, Start{{1000, 2000, 1200, 30000, 3}, 1000}}) {
        SCOPED_TRACE(c.range.minSymbolRate);
        even->commands.clear();
        // Progress of a previous scan. The start must reset it, or the first status read could
        // report old progress.
        Poke16(0xCB6, 50);
        ASSERT_EQ(AVL_Demod_DVBSx_BlindScan_Start(&c.range, 0x55, 0), 0);
        EXPECT_EQ(even->Peek16(0xFC6), 0x55);
        EXPECT_EQ(even->Peek16(0x1026), 3);
        // The middle of the range, (1000 + 2000) / 2. The upper symbol rate limit gets 200 added,
        // 30000 to 30200.
        EXPECT_EQ(even->Peek16(0xFC0), 1500);
        EXPECT_EQ(even->Peek16(0xFD0), c.minimum);
        EXPECT_EQ(even->Peek16(0xFD6), 30200);
        EXPECT_EQ(even->Peek16(0xFCC), 1000);
        EXPECT_EQ(even->Peek16(0xFD2), 2000);
        EXPECT_EQ(even->Peek16(0xCB6), 0);
        EXPECT_EQ(even->commands, (std::vector<u8>{3, 9}));
    }
    even->commands.clear();
    const DVBSxBlindScanRange empty{2000, 2000, 1200, 30000, 3};
    EXPECT_EQ(AVL_Demod_DVBSx_BlindScan_Start(&empty, 0x55, 0), 2) << "start not below stop";
    // The narrowest range accepted. Its middle, 1999.5, truncates to 1999.
    const DVBSxBlindScanRange one{1999, 2000, 1200, 30000, 3};
    EXPECT_EQ(even->Peek16(0xFC0), 1500) << "window not written";
    EXPECT_TRUE(even->commands.empty());
    ASSERT_EQ(AVL_Demod_DVBSx_BlindScan_Start(&one, 0x55, 0), 0) << "start just below stop";
    EXPECT_EQ(even->Peek16(0xFC0), 1999);
    Mode(0);
    EXPECT_EQ(AVL_Demod_DVBSx_BlindScan_Start(&one, 0x55, 0), 2) << "demodulator mode";

    // Progress is capped at 100, so 101 is shown as 100. The channel count of 3 poked here stays
    // in memory and bounds the channel reads further down.
    for (const auto &[progress, shown] : {std::pair{99, 99}, std::pair{100, 100}, std::pair{101, 100}}) {
        Poke16(0xCB6, static_cast<u16>(progress));
        Poke16(0xCB0, 3);
        Poke16(0xFCC, 1234);
        Poke16(0xCB4, 77);
        u16 status[4] = {};
        ASSERT_EQ(AVL_Demod_DVBSx_BlindScan_GetStatus(status, 0), 0);
        EXPECT_EQ(status[0], shown);
        EXPECT_EQ(status[1], 3);
        EXPECT_EQ(status[2], 1234);
        EXPECT_EQ(status[3], 77);
    }

    // The channel table holds 12-byte records of three words. The first words are out of order on
    // purpose, and the other two are derived from them, so sorting must move whole records.
    const u32 firsts[3] = {30, 10, 20};
    for (u32 i = 0; i < 3; ++i) {
        for (u32 w = 0; w < 3; ++w) even->Poke32(0x200C00 + 12 * i + 4 * w, firsts[i] + w);
    }
    DVBSxBlindScanChannel ch[5] = {};
    // The count goes in as the space asked for and comes back as the number delivered.
    u16 count = 5;
    ASSERT_EQ(AVL_Demod_DVBSx_BlindScan_ReadChannelInfo(0, &count, ch, 0), 0);
    ASSERT_EQ(count, 3) << "held to the channels found";
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(ch[i].words[0], 10 * (i + 1)) << "sorted by frequency";
        EXPECT_EQ(ch[i].words[1], 10 * (i + 1) + 1);
        EXPECT_EQ(ch[i].words[2], 10 * (i + 1) + 2);
    }
    // The start index counts table positions before sorting: records 1 and 2 hold 10 and 20.
    // Sorting the whole table first would give 20 and 30.
    count = 2;
    ASSERT_EQ(AVL_Demod_DVBSx_BlindScan_ReadChannelInfo(1, &count, ch, 0), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ch[0].words[0], 10u);
    EXPECT_EQ(ch[1].words[0], 20u);
    // Starting exactly at the number of channels, and then one past it, gives none. The second
    // case would wrap if the remainder 3 - 4 were taken unsigned.
    count = 5;
    ASSERT_EQ(AVL_Demod_DVBSx_BlindScan_ReadChannelInfo(3, &count, ch, 0), 0);
    EXPECT_EQ(count, 0);
    count = 5;
    ASSERT_EQ(AVL_Demod_DVBSx_BlindScan_ReadChannelInfo(4, &count, ch, 0), 0);
    EXPECT_EQ(count, 0);

    even->commands.clear();
    EXPECT_EQ(AVL_Demod_DVBSx_BlindScan_Cancel(0), 2) << "demodulator mode";
    Mode(1);
    EXPECT_EQ(AVL_Demod_DVBSx_BlindScan_Cancel(0), 0);
    // A single halt is the whole cancel. The call refused in demodulator mode sent nothing, since
    // the list was cleared before it.
    EXPECT_EQ(even->commands, (std::vector<u8>{3}));
    EXPECT_EQ(AVL_Demod_DVBSx_BlindScan_Cancel(2), 2);
    ASSERT_EQ(AVL_Demod_DVBSx_BlindScan_Reset(0), 0);
    EXPECT_EQ(even->Peek16(0x1010), 1);
    EXPECT_EQ(AVL_Demod_DVBSx_BlindScan_Reset(2), 2);
}

// The three GPIO pins on both sides of their value ranges, the version
// record and the repeater words, on the memory of port 0.
TEST_F(Avl6882RegsTest, GpioPinsVersionAndRepeater)
{
    ChipInternal6882 *c = AVL6882_Chip(0);
    struct Set {
        u32 pin, value;
        u32 reg;
        u32 written;  // 0xEE: nothing written
    };
    // Pins 0 and 1 take the values 0 to 2 unchanged. Pin 2 takes 0 and 1 and writes them as 2 and
    // 3. An out-of-range value or pin still returns 0, so the register is the one place where the
    // refusal shows.
    for (const Set k : {Set{0, 0, 0x12000C, 0}, Set{0, 2, 0x12000C, 2}, Set{0, 3, 0x12000C, 0xEE}, Set{1, 1, 0x120008, 1},
                        Set{1, 2, 0x120008, 2}, Set{1, 3, 0x120008, 0xEE}, Set{2, 0, 0x124010, 2},
                        Set{2, 1, 0x124010, 3}, Set{2, 2, 0x124010, 0xEE}, Set{3, 1, 0x124010, 0xEE}}) {
        SCOPED_TRACE(testing::Message() << "pin " << k.pin << " value " << k.value);
        even->Poke32(k.reg, 0xEE);
        EXPECT_EQ(AVL6882_SetGPIO(k.pin, k.value, 0), 0);
        EXPECT_EQ(even->Peek32(k.reg), k.written);
        if (k.pin <= 1 && k.written != 0xEE) {
            EXPECT_EQ(c->gpioState[k.pin], k.value);
        }
    }
    // The input register lies 0x40 above the control register. Reading first writes 2 to the
    // control register, which turns the pin into an input, so a read changes a pin that was driven
    // before.
    for (const auto &[pin, reg, in] : {std::tuple{0u, 0x12004Cu, 0x12000Cu}, std::tuple{1u, 0x120048u, 0x120008u}}) {
        even->Poke32(reg, 0x5A5A);
        u32 v = 0;
        EXPECT_EQ(AVL6882_GetGPIOValue(pin, &v, 0), 0);
        EXPECT_EQ(v, 0x5A5Au) << pin;
        EXPECT_EQ(even->Peek32(in), 2u) << "made an input first";
    }
    // Pin 2 maps 7 to 1 and 2 to 0. Another word, such as 3, leaves the output as it was although
    // the call returns 0.
    for (const auto &[word, value] : {std::pair{7u, 1u}, std::pair{2u, 0u}, std::pair{3u, 9u}}) {
        even->Poke32(0x124010, word);
        u32 v = 9;
        EXPECT_EQ(AVL6882_GetGPIOValue(2, &v, 0), 0);
        EXPECT_EQ(v, value) << word;
    }
    u32 v = 9;
    EXPECT_EQ(AVL6882_GetGPIOValue(3, &v, 0), 0);
    EXPECT_EQ(v, 9u);

    even->Poke32(0x40000, 0x68624955);
    // One word packs the firmware version: major 1, minor 2 and build 0xABCD. The API version
    // checked below does not come from chip memory.
    even->Poke32(0xA8, 0x0102ABCD);
    AVL6882VersionInfo info{};
    ASSERT_EQ(AVL6882_GetVersion(&info, 0), 0);
    EXPECT_EQ(info.chipVersion, 0x68624955u);
    EXPECT_EQ(info.fwMajor, 1);
    EXPECT_EQ(info.fwMinor, 2);
    EXPECT_EQ(info.fwBuild, 0xABCD);
    EXPECT_EQ(info.apiMajor, 2);
    EXPECT_EQ(info.apiMinor, 18);
    EXPECT_EQ(info.apiBuild, 19);

    for (const auto &[on, word] : {std::pair{true, 7u}, std::pair{false, 6u}}) {
        SimI2c_ClearJournal();
        EXPECT_EQ(on ? AVL6882_I2CBypassOn(0) : AVL6882_I2CBypassOff(0), 0);
        EXPECT_EQ(even->Peek32(0x11801C), word);
        u32 writes = 0;
        // Counts the 7-byte writes: a 3-byte address and a 32-bit word.
        for (const SimI2cJournal_st &e : SimI2c_Journal(1)) writes += !e.read && e.bytes.size() == 7 ? 1 : 0;
        EXPECT_EQ(writes, 3u) << "three times in a row";
    }
}

// The pattern BER test on both sides of its limits, with each control word.
TEST_F(Avl6882RegsTest, PatternBerTestOnBothSidesOfItsLimits)
{
    for (const drvtest::PatternBerCase &c : drvtest::kPatternBerCases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, " << c.errors << " errors");
        // The control word starts from the same value for each case. The byte and error counts are
        // what ResetBER6882 judges synchronisation by, and its result goes into the caller's
        // configuration.
        even->Poke32(0x132054, 0x201);
        even->Poke32(0x13205C, c.bytes);
        even->Poke32(0x132058, c.errors);
        AVL6882_BERConfig config{1, 0, 9, 3};
        SimI2c_ClearJournal();
        EXPECT_EQ(ResetBER6882(&config, 0), 0);
        EXPECT_EQ(config.forcedOne, 1u);
        EXPECT_EQ(config.syncResult, c.synced);
        drvtest::ExpectPatternBerControlWords(Words32(1, kEven, 0x132054), c);
    }
    AVL6882_BERConfig config{};
    EXPECT_NE(ResetBER6882(nullptr, 0), 0);
    EXPECT_NE(ResetBER6882(&config, 4), 0);
}

// The ISDB-T operations no caller uses: signal detection, the EWBS flags
// behind the TMCC address, and the layer PERs with their counter latch on
// both sides of 0x80000000.
TEST_F(Avl6882RegsTest, IsdbtDetectionEwbsAndLayerPer)
{
    // The words 1 and 2 both count as detected. 3 is no known state, so the output keeps its 9
    // although the call succeeds.
    for (const auto &[word, detected] : {std::pair{1u, 1}, std::pair{2u, 1}, std::pair{0u, 0}, std::pair{3u, 9}}) {
        even->Poke32(0x800 + 268, word);
        u8 d = 9;
        EXPECT_EQ(ISDBT_GetSignalDetection(&d, 0), 0);
        EXPECT_EQ(d, detected) << word;
    }
    u8 d = 9;
    EXPECT_EQ(ISDBT_GetSignalDetection(&d, 4), 2);

    // 0x8E0 holds the address of the TMCC block. The flag is at offset 54 in it and the change
    // flag at 55; the reset must clear the second and leave the first.
    even->Poke32(0x8E0, 0x2A0000);
    even->Poke(0x2A0000 + 54, 0x5A);
    even->Poke(0x2A0000 + 55, 0xA5);
    u8 flag = 0;
    ASSERT_EQ(ISDBT_GetEWBS_Demod(&flag, 0), 0);
    EXPECT_EQ(flag, 0x5A);
    ASSERT_EQ(ISDBT_GetEWBSChangeFlag_Demod(&flag, 0), 0);
    EXPECT_EQ(flag, 0xA5);
    ASSERT_EQ(ISDBT_Reset_EWBSChangeFlag_Demod(0), 0);
    EXPECT_EQ(even->Peek(0x2A0000 + 55), 0);
    EXPECT_EQ(even->Peek(0x2A0000 + 54), 0x5A);

    even->Poke32(0x14002C, 0xF0);
    SimI2c_ClearJournal();
    ASSERT_EQ(ISDBT_ResetLayerPER_Demod(0), 0);
    // The reset pulses bit 0 and then bit 2, each set and cleared again, and keeps the other bits
    // of the 0xF0 found in the register.
    EXPECT_EQ(Words32(1, kEven, 0x14002C), (std::vector<u32>{0xF1, 0xF0, 0xF4, 0xF0}));
    struct Layer {
        u32 layer, packets, errors, per;
    };
    // The rate is errors x 10^9 / packets, truncated: 1 of 1000 gives 1000000 and 1 of 3 gives
    // 333333333. No packets gives 0 and no division by zero.
    for (const Layer c : {Layer{1, 1000000000, 5, 5}, Layer{2, 1000, 1, 1000000}, Layer{3, 3, 1, 333333333},
                          Layer{3, 0, 0, 0}}) {
        // Each layer has 8 bytes: the packet count, then the error count.
        even->Poke32(0x800 + 272 + 8 * (c.layer - 1), c.packets);
        even->Poke32(0x800 + 276 + 8 * (c.layer - 1), c.errors);
        u32 per = 7;
        EXPECT_EQ(ISDBT_GetLayerPER_Demod(&per, c.layer, 0), 0);
        EXPECT_EQ(per, c.per) << "layer " << c.layer;
    }
    // Layer A past the latch: the counters restart, the readings go into the
    // totals; at the latch itself nothing is pulsed.
    for (const auto &[packets, pulses] : {std::pair{0x80000000u, 0u}, std::pair{0x80000001u, 4u}}) {
        // Also clears the totals kept by the driver, so the second case does not add to the first.
        ASSERT_EQ(ISDBT_ResetLayerPER_Demod(0), 0);
        even->Poke32(0x800 + 272, packets);
        even->Poke32(0x800 + 276, 10);
        SimI2c_ClearJournal();
        u32 per = 7;
        EXPECT_EQ(ISDBT_GetLayerPER_Demod(&per, 1, 0), 0);
        EXPECT_EQ(Words32(1, kEven, 0x14002C).size(), pulses) << std::hex << packets;
        // 10 x 10^9 / 2147483648 is 4.66, truncated to 4. The result must be the same whether or
        // not the counters were restarted.
        EXPECT_EQ(per, 4u) << "10 x 10^9 / the packets";
    }
    u32 per = 7;
    EXPECT_EQ(ISDBT_GetLayerPER_Demod(&per, 0, 0), 2);
    EXPECT_EQ(ISDBT_GetLayerPER_Demod(&per, 4, 0), 2);
    EXPECT_EQ(per, 7u);
    // A bad port differs from a bad layer: it also sets the output to 10^9, a rate of 1, where the
    // bad layers left it alone.
    EXPECT_EQ(ISDBT_GetLayerPER_Demod(&per, 1, 4), 2);
    EXPECT_EQ(per, 1000000000u);
}

TEST(Avl6882Arithmetic, QuotientsOfTheWholeDivisor)
{
    // Values are pairs of high and low word, and the first argument is the divisor: {0, 4} and {0,
    // 9} give 9 / 4 = 2. A zero divisor gives 0. A quotient beyond 32 bits keeps its low word, so
    // 4 x 2^32 / 4 gives 0.
    struct Case {
        AVL6882_U64 y;
        AVL6882_U64 x;
        u32 quotient;
    };
    const Case cases[] = {
        {{0, 0}, {0, 9}, 0},
        {{0, 4}, {0, 9}, 2},
        {{0, 4}, {4, 0}, 0},
        {{1, 0}, {0xFFFFFFFF, 0}, 0xFFFFFFFF},
        {{0, 3}, {2, 0}, 0xAAAAAAAA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quotient);
        EXPECT_EQ(Divide64_6882(c.y, c.x), c.quotient);
    }
    AVL6882_U64 p{};
    Multiply32_6882(&p, 0x10000, 0x10000);
    EXPECT_EQ(p.uiHighWord, 1u);
    EXPECT_EQ(p.uiLowWord, 0u);
    // The first sum fills the low word to 0xFFFFFFFF. The scaled addition then adds 1 x 0x10000,
    // which carries into the high word and leaves 0xFFFF below.
    Add32To64_6882(&p, 0xFFFFFFFF);
    AddScaled32To64_6882(&p, 1);
    EXPECT_EQ(p.uiHighWord, 2u);
    EXPECT_EQ(p.uiLowWord, 0xFFFFu);
    // The high words decide first, however large the low word is; with equal high words the low
    // ones decide.
    EXPECT_EQ(GreaterThanOrEqual64_6882({2, 0}, {1, 0xFFFFFFFF}), 1u);
    EXPECT_EQ(GreaterThanOrEqual64_6882({1, 0}, {1, 1}), 0u);
}

}  // namespace

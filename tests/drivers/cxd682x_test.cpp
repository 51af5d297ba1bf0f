// The Sony family's common library on a recording interface; its transport
// on the simulated buses; the CXD682x demodulator, its configuration, ATSC
// path and monitors on the chip model of port 0 (bus 1).
#include "drivers/cxd682x/sony_demod_atsc.h"
#include "drivers/cxd682x/sony_i2cdev.h"
#include "drivers/cxd682x/sony_integ.h"

#include "drivers/drivers_fixture.h"
#include "sim/i2c_cxd682x.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

namespace {

// An interface that records its calls and answers reads with one byte.
struct Recorder {
    // Each bus call becomes one string, so a single comparison checks order, address and bytes
    // together. "W200:16,60" is a write of bytes 16 and 60 to address 200, and "R200:1" is a read
    // of one byte. All numbers are decimal.
    std::vector<std::string> calls;
    u8 readValue = 0;
};

// Valid only for an interface whose `user` points at a Recorder, which SonyCommon::SetUp arranges.
// The cast checks nothing.
Recorder &Rec(sony_i2c_interface *i2c) { return *static_cast<Recorder *>(i2c->user); }

// Logs the number of bytes asked for, not their contents, and fills the whole buffer with the one
// preset value. The unnamed last argument is dropped, so these tests say nothing about how a
// transfer is started or stopped.
s32 RecRead(sony_i2c_interface *i2c, u8 address, u8 *data, u32 size, u8)
{
    Rec(i2c).calls.push_back("R" + std::to_string(address) + ":" + std::to_string(size));
    for (u32 i = 0; i < size; ++i) data[i] = Rec(i2c).readValue;
    return SONY_RESULT_OK;
}

// Unlike a read, a write is logged with its data. The separator goes before each byte but the
// first, so n bytes give n - 1 commas, which the 128-byte test counts on.
s32 RecWrite(sony_i2c_interface *i2c, u8 address, const u8 *data, u32 size, u8)
{
    std::string c = "W" + std::to_string(address) + ":";
    for (u32 i = 0; i < size; ++i) c += (i ? "," : "") + std::to_string(data[i]);
    Rec(i2c).calls.push_back(c);
    return SONY_RESULT_OK;
}

// Runs the common register functions without any bus: only Read and Write are replaced by
// recorders, while the three register entries are the functions under test. What a register call
// turns into therefore shows up as plain reads and writes in `rec.calls`.
class SonyCommon : public ::testing::Test {
protected:
    void SetUp() override
    {
        i2c.Read = RecRead;
        i2c.Write = RecWrite;
        i2c.ReadRegister = sony_i2c_CommonReadRegister;
        i2c.WriteRegister = sony_i2c_CommonWriteRegister;
        i2c.WriteOneRegister = sony_i2c_CommonWriteOneRegister;
        i2c.user = &rec;
    }
    // `i2c.user` holds the address of this member. Assigning a new value to it, as the mask test
    // does, keeps that address valid.
    Recorder rec;
    sony_i2c_interface i2c{};
};

// The mask decides how much traffic a bit change costs. Mask 0x00 changes nothing and stays off
// the bus. Mask 0xFF replaces the whole byte, so 0x3C (60) goes out without a read. Mask 0x0F must
// keep the upper nibble: set the sub-address 16, read 0xA5, then write (0xA5 & 0xF0) | (0x3C &
// 0x0F) = 0xAC = 172.
TEST_F(SonyCommon, MaskedWritesReadOnlyWhenPartOfTheByteStays)
{
    struct Case {
        u8 mask;
        u8 old;
        std::vector<std::string> calls;
    };
    for (const Case &c : {Case{0x00, 0xA5, {}}, Case{0xFF, 0xA5, {"W200:16,60"}},
                          Case{0x0F, 0xA5, {"W200:16", "R200:1", "W200:16,172"}}}) {
        SCOPED_TRACE(c.mask);
        // Drops the calls of the previous case, otherwise the exact comparison below would see
        // them too.
        rec = {};
        rec.readValue = c.old;
        EXPECT_EQ(sony_i2c_SetRegisterBits(&i2c, 200, 0x10, 0x3C, c.mask), SONY_RESULT_OK);
        EXPECT_EQ(rec.calls, c.calls);
    }
}

// Pins both sides of the limit: 129 data bytes are refused before the first transfer, 128 go out
// as one write. The sub-address does not count towards the 128.
TEST_F(SonyCommon, ARegisterWriteOfMoreThan128BytesSendsNothing)
{
    std::vector<u8> data(129, 7);
    EXPECT_EQ(sony_i2c_CommonWriteRegister(&i2c, 200, 1, data.data(), 129), SONY_RESULT_ERROR_ARG);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(sony_i2c_CommonWriteRegister(&i2c, 200, 1, data.data(), 128), SONY_RESULT_OK);
    ASSERT_EQ(rec.calls.size(), 1u);
    // One write of 129 numbers has 128 separators, so the comma count gives the data length
    // without spelling out the string.
    EXPECT_EQ(std::count(rec.calls[0].begin(), rec.calls[0].end(), ','), 128) << "sub-address and 128 bytes";
    EXPECT_EQ(sony_i2c_SetRegisterBits(nullptr, 200, 0, 0, 1), SONY_RESULT_ERROR_ARG);
}

TEST(SonyMath, LogarithmsSignExtensionAndBitSplit)
{
    struct Log {
        u32 x, log2;
    };
    // Results are hundredths, and 0 is answered with 0 instead of an error. Only the five bits
    // below the highest one count: 1000 is 512 + 488, and 488 / 16 gives step 30, so the result is
    // 900 + 100 * log2(62 / 32) = 995, where the exact value would round to 997.
    for (const Log &l : {Log{0, 0}, Log{1, 0}, Log{2, 100}, Log{3, 158}, Log{1000, 995}}) {
        EXPECT_EQ(sony_math_log2(l.x), l.log2) << l.x;
    }
    // Every fraction step: 32 + k has its highest bit at 5 and k below it, so
    // the result is 500 + 100 * log2(1 + k / 32), rounded.
    for (u32 k = 0; k < 32; ++k) {
        const u32 expected = 500 + static_cast<u32>(std::lround(100.0 * std::log2(1.0 + k / 32.0)));
        EXPECT_EQ(sony_math_log2(32 + k), expected) << k;
    }
    // Also in hundredths: the decimal logarithm of 1000 is 3.00 and the natural one is 6.908.
    EXPECT_EQ(sony_math_log10(1000), 300u);
    EXPECT_EQ(sony_math_log(1000), 691u);
    // With 20 bits the sign is bit 19: 0x80000 becomes 0x80000 - 0x100000 = -524288, and 0x7FFFF
    // stays the largest positive value. The full width of 32 is tested on its own because shifting
    // a 32-bit value by 32 is undefined in C++.
    EXPECT_EQ(sony_Convert2SComplement(0x80000, 20), -524288);
    EXPECT_EQ(sony_Convert2SComplement(0x7FFFF, 20), 524287);
    EXPECT_EQ(sony_Convert2SComplement(0x80000000U, 32), static_cast<s32>(0x80000000U));
    const u8 bytes[2] = {0xAB, 0xCD};
    // Bits are counted from the top of the first byte. Skipping 4 bits of 0xABCD and taking 8
    // leaves 0xBC. A request for 33 bits cannot fit the 32-bit result and gives 0.
    EXPECT_EQ(sony_BitSplitFromByteArray(bytes, 4, 8), 0xBCu);
    EXPECT_EQ(sony_BitSplitFromByteArray(bytes, 0, 33), 0u);
    // These tables are indexed by the numeric code, so reordering an enumeration without its table
    // would shift the names.
    EXPECT_EQ(sony_ResultName(5), std::string("ERROR_TIMEOUT"));
    EXPECT_EQ(Common_System[5], std::string("ATSC"));
    EXPECT_EQ(Common_Bandwidth[9], std::string("J.83B. 5.06/5.36Msps"));
}

// With the test clock on, a sleep of 25 must show up as exactly 25 elapsed. On a real clock an
// exact comparison would fail now and then.
TEST(SonyStopwatch, RunsOnTheTimerModulesClock)
{
    Timer_SetTestClock(true);
    u32 watch = 0;
    ASSERT_EQ(sony_stopwatch_start(&watch), SONY_RESULT_OK);
    ASSERT_EQ(sony_stopwatch_sleep(&watch, 25), SONY_RESULT_OK);
    u32 elapsed = 0;
    ASSERT_EQ(sony_stopwatch_elapsed(&watch, &elapsed), SONY_RESULT_OK);
    EXPECT_EQ(elapsed, 25u);
    EXPECT_EQ(sony_stopwatch_elapsed(&watch, nullptr), SONY_RESULT_ERROR_ARG);
    // The switch belongs to the timer module and not to this test, so it has to be put back for
    // the tests that run after it in the same process.
    Timer_SetTestClock(false);
}

// The 8VSB card of hardware version 2: the four chip models on buses 1 and 0.
class CxdCard : public drvtest::BusCard {
protected:
    // SonyGroupBCard overrides this again with the same card and one more key for the chip id.
    std::string Profile() const override
    {
        return R"({"card": {"slot": 5, "board_value": 4, "port_count": 4, "hw_version_pins": 2}})";
    }
    // The order matters. The base fixture comes first, then the handle cache is emptied so that
    // Initialize cannot hand out a handle from an earlier test, then the chip models are attached
    // so that there is something to talk to once the bus is opened.
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        sony_i2c_i2cdev_ResetCache();
        for (u8 p = 0; p < 4; ++p) ASSERT_EQ(SimI2cCxd682x_AttachPort(p), 0u);
        // Port 0 sits on bus 1, so the handle below is opened for bus 1 and the tests read the
        // journal of bus 1.
        chip = SimI2cCxd682x_Chip(0);
        ASSERT_NE(chip, nullptr);
        ASSERT_EQ(sony_i2c_i2cdev_Initialize(&handle, 1), SONY_RESULT_OK);
        ASSERT_EQ(sony_i2c_i2cdev_CreateI2c(&i2c, &handle), SONY_RESULT_OK);
        // Cleared last, so a test starts with an empty journal and can compare it with exact
        // counts.
        SimI2c_ClearJournal();
    }
    // Undoes SetUp in reverse: the cached handles go before the base fixture does, so none is left
    // over for the next test.
    void TearDown() override
    {
        sony_i2c_i2cdev_ResetCache();
        drvtest::BusCard::TearDown();
    }
    // Creates the context afresh and then initialises it, returning the first error. A test can
    // call it several times: after changing `chip->chipId` it brings the same model up as a
    // different chip. 0xC8 is the 8-bit address and appears as 0x64 in the journal.
    s32 Bring(u8 atscCoreOff = 0)
    {
        const sony_demod_create_param p{1, 0xC8, 1, atscCoreOff};
        const s32 rc = sony_demod_Create(&demod, &p, &i2c);
        return rc != SONY_RESULT_OK ? rc : sony_demod_Initialize(&demod);
    }
    // Takes the 7-bit address that the journal stores, which is the 8-bit one shifted right by
    // one: the ATSC core at 0x88 is counted as 0x44.
    static size_t Transfers(u8 address)
    {
        size_t n = 0;
        for (const SimI2cJournal_st &e : SimI2c_Journal(1)) n += e.address == address ? 1 : 0;
        return n;
    }
    // Lets a test preset or inspect registers directly in the model, so the expected values do not
    // depend on the driver code being tested.
    std::shared_ptr<SimI2cCxd682x> chip;
    // Starts at -1, the same value that Finalize leaves in a handle it has closed.
    s32 handle = -1;
    sony_i2c_interface i2c{};
    // Stays all zero until Bring is called, and in that state SetConfig refuses to work.
    sony_demod_context demod{};
};

using SonyTransport = CxdCard;

// Compares the number of opens before and after, since an equal handle alone would not prove that
// the device was not opened a second time.
TEST_F(SonyTransport, ASecondInitializeSharesTheHandleAndTheDevice)
{
    const u32 opens = SimI2c_OpenCount(1);
    s32 again = -1;
    ASSERT_EQ(sony_i2c_i2cdev_Initialize(&again, 1), SONY_RESULT_OK);
    EXPECT_EQ(again, handle);
    EXPECT_EQ(SimI2c_OpenCount(1), opens);
    EXPECT_EQ(sony_i2c_i2cdev_Initialize(&again, 4), SONY_RESULT_ERROR_ARG) << "only buses 0..3 are cached";
}

// Through the gateway one register write becomes a single message: the gateway's sub-address 0x09,
// the target's address, the target's register, then the data. That makes 3 + 128 = 131 bytes. If
// head and data went out separately, the journal would hold more than one entry.
TEST_F(SonyTransport, GatewayWritesCarryTheGatewayHeadInOneMessage)
{
    sony_i2c_interface gw{};
    ASSERT_EQ(sony_i2c_i2cdev_CreateI2cGw(&gw, &handle, 0xC8, 0x09), SONY_RESULT_OK);
    std::vector<u8> data(129, 0x5A);
    // The length is checked before anything is sent. Here too many bytes give an overflow error,
    // whereas the common register write answers the same length with an argument error.
    EXPECT_EQ(gw.WriteRegister(&gw, 0xC0, 0x11, data.data(), 129), SONY_RESULT_ERROR_OVERFLOW);
    EXPECT_TRUE(SimI2c_Journal(1).empty());
    // The target is passed as 0xC1 with its read bit set, and must still arrive as 0xC0 in the
    // second byte of the message.
    EXPECT_EQ(gw.WriteRegister(&gw, 0xC1, 0x11, data.data(), 128), SONY_RESULT_OK);
    ASSERT_EQ(SimI2c_Journal(1).size(), 1u);
    const SimI2cJournal_st e = SimI2c_Journal(1)[0];
    EXPECT_EQ(e.address, 0x64);
    ASSERT_EQ(e.bytes.size(), 131u);
    EXPECT_EQ(e.bytes[0], 0x09);
    EXPECT_EQ(e.bytes[1], 0xC0) << "the device address with its read bit cleared";
    EXPECT_EQ(e.bytes[2], 0x11);
}

TEST_F(SonyTransport, ARegisterReadIsOneCombinedTransferAndBadCallsStayOffTheBus)
{
    u8 v[2] = {};
    // Register 0xFD of the system block holds the low byte of the chip id: 412 is 0x19C, so 0x9C
    // is read.
    ASSERT_EQ(i2c.ReadRegister(&i2c, 0xCC, 0xFD, v, 1), SONY_RESULT_OK);
    EXPECT_EQ(v[0], 412 & 0xFF);
    // One byte written, then one byte read, joined in one transfer. The expected pair gives the
    // written length as positive and the read length as negative.
    EXPECT_EQ(Shape(1), (std::vector<int>{1, -1}));
    SimI2c_ClearJournal();
    // A read of no bytes is refused as a bad argument. The next call is well formed but gets no
    // answer at 0xE0 >> 1 = 0x70, which is a bus error.
    EXPECT_EQ(i2c.Read(&i2c, 0xCC, v, 0, SONY_I2C_COMPLETE), SONY_RESULT_ERROR_ARG);
    EXPECT_EQ(i2c.ReadRegister(&i2c, 0xE0, 0x00, v, 1), SONY_RESULT_ERROR_I2C) << "no device at 0x70";
    // Finalize overwrites the handle it is given with -1. Closing through a copy leaves the old
    // number in `handle`, the variable the interface was created with, so the read below runs into
    // a number that is no longer open.
    s32 copy = handle;
    ASSERT_EQ(sony_i2c_i2cdev_Finalize(&copy), SONY_RESULT_OK);
    EXPECT_EQ(copy, -1);
    // Removes what the earlier calls left, so the empty journal at the end speaks for the read
    // with the closed handle alone.
    SimI2c_ClearJournal();
    EXPECT_EQ(i2c.ReadRegister(&i2c, 0xCC, 0xFD, v, 1), SONY_RESULT_ERROR_SW_STATE) << "the old handle number";
    EXPECT_TRUE(SimI2c_Journal(1).empty());
}

// The logger wraps another interface and passes every call on, with or without a stream. The first
// read is made before a stream is set and must still deliver its value, but must not appear in the
// text compared at the end.
TEST_F(SonyTransport, TheLoggerPrintsOnlyWithAStream)
{
    sony_i2c_interface logged{};
    sony_i2c_log_context ctx{};
    ASSERT_EQ(sony_i2c_CreateI2cLog(&logged, &i2c, &ctx), SONY_RESULT_OK);
    u8 v = 0;
    EXPECT_EQ(logged.ReadRegister(&logged, 0xCC, 0xFD, &v, 1), SONY_RESULT_OK);
    EXPECT_EQ(v, 412 & 0xFF);
    char buffer[256] = {};
    // Lets the log be written to memory, where it can be compared as a string. The buffer is
    // larger than the expected text and zeroed, so what is written stays terminated.
    FILE *stream = fmemopen(buffer, sizeof(buffer), "w");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(sony_i2c_EnableI2cLog(&logged, stream), SONY_RESULT_OK);
    EXPECT_EQ(logged.ReadRegister(&logged, 0xCC, 0xFD, &v, 1), SONY_RESULT_OK);
    const u8 bytes[2] = {0x01, 0x02};
    EXPECT_EQ(logged.WriteRegister(&logged, 0xC8, 0x30, bytes, 2), SONY_RESULT_OK);
    // Closing flushes the buffered text, so the comparison has to come after it. From here on no
    // call may go through `logged`, whose stream is gone.
    std::fclose(stream);
    EXPECT_EQ(std::string(buffer), "RR(CC, FD) 9C\nWR(C8, 30) 01 02\n");
}

using SonyDemod = CxdCard;

// All four addresses follow from one. With 202 (0xCA) the system block is 4 above it at 0xCE and
// the ATSC core 0x40 below it at 0x8A. With the 0xC8 used by Bring the same steps give 0xCC and
// 0x88. An address such as 204 is refused at creation.
TEST_F(SonyDemod, CreateChecksTheAddressAndDerivesTheOtherThree)
{
    sony_demod_create_param p{1, 204, 1, 0};
    EXPECT_EQ(sony_demod_Create(&demod, &p, &i2c), SONY_RESULT_ERROR_ARG);
    p.i2cAddress = 202;
    ASSERT_EQ(sony_demod_Create(&demod, &p, &i2c), SONY_RESULT_OK);
    EXPECT_EQ(demod.addrSystem, 0xCE);
    EXPECT_EQ(demod.addrAtscCore, 0x8A);
    EXPECT_EQ(demod.addrAtscMon, 0x22);
    // These defaults are present after Create alone; Initialize has not been called on this
    // context.
    EXPECT_EQ(demod.ifConfig[14], 0x27777777u);
    EXPECT_EQ(demod.atscLevelB, 0x7C4926);
}

// Runs three ids through the same model. 412 comes up with its ATSC core. 145 belongs to group B
// and takes another power-up, visible in system register 0x28. 500 is unknown, which fails the
// bring-up and leaves the context in the invalid state.
TEST_F(SonyDemod, ChipGroupsTakeTheirOwnPowerUp)
{
    ASSERT_EQ(Bring(), SONY_RESULT_OK);
    EXPECT_EQ(demod.chipId, 412u);
    EXPECT_EQ(demod.state, SONY_DEMOD_STATE_SLEEP);
    EXPECT_EQ(demod.atscCoreOff, 0);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x95, 0x23), 0x03);
    EXPECT_EQ(chip->Reg(SIM_CXD_SYSTEM, 0x00, 0x28), 0x00);

    chip->chipId = 145;
    ASSERT_EQ(Bring(), SONY_RESULT_OK);
    // Bring passed 0 for this setting, so the 1 was derived from the chip id and not from the
    // caller.
    EXPECT_EQ(demod.atscCoreOff, 1);
    EXPECT_EQ(chip->Reg(SIM_CXD_SYSTEM, 0x00, 0x28), 0x13) << "group B";
    // Without the two-pin output and the ATSC core, the items that need them are refused as
    // unsupported, even with values that are valid on other chips.
    EXPECT_EQ(sony_demod_SetConfig(&demod, 0, 2), SONY_RESULT_ERROR_NOSUPPORT);
    EXPECT_EQ(sony_demod_SetConfig(&demod, 40, 1), SONY_RESULT_ERROR_NOSUPPORT);

    chip->chipId = 500;
    EXPECT_EQ(Bring(), SONY_RESULT_ERROR_NOSUPPORT);
    EXPECT_EQ(demod.state, SONY_DEMOD_STATE_INVALID);
}

// A saved setting is keyed by address, bank and register. Saving other bits of the same register
// extends its entry: mask 0x0F with 0x05 and mask 0xF0 with 0x30 become mask 0xFF with 0x35, and
// the count rises by one only.
TEST_F(SonyDemod, SavedSettingsMergeAndTheHundredAndFirstOverflows)
{
    ASSERT_EQ(Bring(), SONY_RESULT_OK);
    // The count is taken after the bring-up and used as a base, so the test holds whatever number
    // of entries exists by then.
    const u32 before = demod.configMemoryCount;
    ASSERT_EQ(sony_demod_SetAndSaveRegisterBits(&demod, 0xC8, 0x10, 0x20, 0x05, 0x0F), SONY_RESULT_OK);
    ASSERT_EQ(sony_demod_SetAndSaveRegisterBits(&demod, 0xC8, 0x10, 0x20, 0x30, 0xF0), SONY_RESULT_OK);
    ASSERT_EQ(demod.configMemoryCount, before + 1);
    const sony_demod_config_entry &e = demod.configMemory[before];
    EXPECT_EQ(e.mask, 0xFF);
    EXPECT_EQ(e.value, 0x35);
    // Fills the rest of the memory. Each step uses another register of bank 0x20, because a
    // repeated one would be merged and the count would stop rising.
    for (u32 r = demod.configMemoryCount; r < SONY_DEMOD_MAX_CONFIG_MEMORY; ++r) {
        ASSERT_EQ(sony_demod_SetAndSaveRegisterBits(&demod, 0xC8, 0x20, static_cast<u8>(r), 1, 0xFF), SONY_RESULT_OK);
    }
    // The chip is written first and the memory comes second. On overflow the caller gets an error
    // although the register has already changed, and no entry is kept for it.
    EXPECT_EQ(sony_demod_SetAndSaveRegisterBits(&demod, 0xC8, 0x21, 0x01, 0x77, 0xFF), SONY_RESULT_ERROR_OVERFLOW);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x21, 0x01), 0x77) << "written before the memory refused it";
    EXPECT_EQ(demod.configMemoryCount, SONY_DEMOD_MAX_CONFIG_MEMORY);

    // A wake from shutdown writes every saved setting again.
    ASSERT_EQ(sony_demod_Shutdown(&demod), SONY_RESULT_OK);
    // Wipes the register in the model, so the value found after the wake can only come from the
    // saved entry.
    chip->regs[SIM_CXD_DEMOD][0x10][0x20] = 0;
    ASSERT_EQ(sony_demod_Sleep(&demod), SONY_RESULT_OK);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x10, 0x20), 0x35);
}

// The data pins put into high impedance are those of the output format the
// chip reports: serial pin 0 or 7, or the parallel pins.
TEST_F(SonyDemod, HighImpedancePinsFollowTheOutputFormat)
{
    ASSERT_EQ(Bring(), SONY_RESULT_OK);
    // In the serial cases bit 7 of the format's output register is set, and bit 3 picks the pin:
    // 0x80 means data pin 0 and mask 0x01, 0x88 means data pin 7 and mask 0x80. With bit 7 clear
    // the output is parallel and all eight pins count, except for the two-pin TLV case, whose mask
    // 0x24 is bits 5 and 2, matching the two nibbles of 0x52.
    struct Case {
        const char *what;
        u8 format;  // D 00:A9
        std::vector<std::tuple<u8, u8, u8>> presets;  // bank, register, value
        u8 mask;
    } cases[] = {
        {"TS serial pin 0", 0, {{0x00, 0xC4, 0x80}}, 0x01},
        {"TS serial pin 7", 0, {{0x00, 0xC4, 0x88}}, 0x80},
        {"TS parallel", 0, {{0x00, 0xC4, 0x00}, {0x02, 0xE4, 0x00}}, 0xFF},
        {"TLV serial pin 0", 1, {{0x01, 0xC1, 0x80}}, 0x01},
        {"TLV serial pin 7", 1, {{0x01, 0xC1, 0x88}}, 0x80},
        {"TLV parallel", 1, {{0x01, 0xC1, 0x00}, {0x01, 0xCF, 0x00}}, 0xFF},
        {"TLV parallel on two pins", 1, {{0x01, 0xC1, 0x00}, {0x01, 0xCF, 0x01}, {0x01, 0xEA, 0x52}}, 0x24},
        {"ALP serial pin 0", 2, {{0x02, 0xC1, 0x80}}, 0x01},
        {"ALP serial pin 7", 2, {{0x02, 0xC1, 0x88}}, 0x80},
        {"ALP parallel", 2, {{0x02, 0xC1, 0x00}}, 0xFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the output registers of all three formats, so the presets of an earlier case
        // cannot decide the pins of a later one.
        for (u8 bank : {0x00, 0x01, 0x02}) {
            for (u8 reg : {0xC1, 0xC4, 0xCF, 0xE4}) chip->regs[SIM_CXD_DEMOD][bank][reg] = 0;
        }
        chip->regs[SIM_CXD_DEMOD][0x00][0xA9] = c.format;
        for (const auto &[bank, reg, value] : c.presets) chip->regs[SIM_CXD_DEMOD][bank][reg] = value;
        // Each direction starts from the opposite state. Going from 0x00 shows that just the
        // masked bits are set, and going from 0xFF below shows that just those are cleared and the
        // other pins keep their state.
        chip->regs[SIM_CXD_DEMOD][0x00][0x81] = 0x00;
        ASSERT_EQ(sony_demod_SetTSDataPinHiZ(&demod, 1), SONY_RESULT_OK);
        EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0x81), c.mask);
        chip->regs[SIM_CXD_DEMOD][0x00][0x81] = 0xFF;
        ASSERT_EQ(sony_demod_SetTSDataPinHiZ(&demod, 0), SONY_RESULT_OK);
        EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0x81), static_cast<u8>(~c.mask));
    }
}

TEST_F(SonyDemod, ConfigurationItemsCheckStateRangeAndChip)
{
    ASSERT_EQ(Bring(), SONY_RESULT_OK);
    struct Case {
        s32 id, value, rc;
    };
    // The cases sit on the edges: item 8 takes 0 to 31, item 44 takes 1 to 2795 and item 23 takes
    // 1 or 2. Items 80 and 130 do not exist, and item 62 exists on chip 922 only, so here it is
    // reported as unsupported and not as a range error.
    for (const Case &c : {Case{8, 32, SONY_RESULT_ERROR_RANGE}, Case{8, -1, SONY_RESULT_ERROR_RANGE},
                          Case{44, 2796, SONY_RESULT_ERROR_RANGE}, Case{44, 0, SONY_RESULT_ERROR_RANGE},
                          Case{80, 0, SONY_RESULT_ERROR_NOSUPPORT}, Case{130, 0, SONY_RESULT_ERROR_NOSUPPORT},
                          Case{62, 1, SONY_RESULT_ERROR_NOSUPPORT}, Case{23, 0, SONY_RESULT_ERROR_RANGE}}) {
        EXPECT_EQ(sony_demod_SetConfig(&demod, c.id, c.value), c.rc) << c.id << " " << c.value;
    }
    // The range is checked before the first write, so a refused value leaves no half-written
    // setting behind.
    SimI2c_ClearJournal();
    EXPECT_EQ(sony_demod_SetConfig(&demod, 8, -1), SONY_RESULT_ERROR_RANGE);
    EXPECT_TRUE(SimI2c_Journal(1).empty()) << "nothing written out of range";

    // Value 2 is parallel output on two pins: the serial bit is cleared and the two-pin bit, which
    // lives in another bank, is set.
    ASSERT_EQ(sony_demod_SetConfig(&demod, 0, 2), SONY_RESULT_OK);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0xC4) & 0x80, 0);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x02, 0xE4) & 0x01, 1);
    ASSERT_EQ(sony_demod_SetConfig(&demod, 44, 1), SONY_RESULT_OK);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x10, 0x83), 1);
    // The value is scaled before it is written: (375 * 2795 + 256) / 512 = 2047 = 0x7FF, split
    // into 0x07 and 0xFF with the high part in the lower register.
    ASSERT_EQ(sony_demod_SetConfig(&demod, 44, 2795), SONY_RESULT_OK);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x10, 0x82), 0x07);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x10, 0x83), 0xFF);
    // One item, two registers: both copies must be changed together.
    ASSERT_EQ(sony_demod_SetConfig(&demod, 8, 21), SONY_RESULT_OK);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0xC6) & 0x1F, 21);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x60, 0x52) & 0x1F, 21);
    // The three bytes go in with the lowest first: 0x56 to 0xF2 and 0x12 to 0xF4. That is the
    // reverse of item 44, whose high part comes first.
    ASSERT_EQ(sony_demod_SetConfig(&demod, 40, 0x123456), SONY_RESULT_OK);
    EXPECT_EQ(chip->Core(0xA2, 0xF2), 0x56) << "through the core's mailbox";
    EXPECT_EQ(chip->Core(0xA2, 0xF4), 0x12);

    // Active: sleep-only items are refused, the others go through.
    const sony_atsc_tune_param tune{57000};
    ASSERT_EQ(sony_demod_atsc_Tune(&demod, &tune), SONY_RESULT_OK);
    EXPECT_EQ(sony_demod_SetConfig(&demod, 0, 1), SONY_RESULT_ERROR_SW_STATE);
    // This item is inverted: value 0 sets the bit.
    EXPECT_EQ(sony_demod_SetConfig(&demod, 25, 0), SONY_RESULT_OK);
    EXPECT_EQ(chip->Reg(SIM_CXD_SYSTEM, 0x00, 0x41) & 0x01, 1);
}

// The two output-format items, each value 0 serial, 1 parallel, 2 parallel on
// two pins: bit 7 of the format register is "not v", the two-pin bit is set
// for 2 only. Registers start opposite to what each value writes.
TEST_F(SonyDemod, OutputFormatItemsSetTheTwoPinBitForTwoOnly)
{
    ASSERT_EQ(Bring(), SONY_RESULT_OK);
    struct Item {
        s32 id;
        u8 bank, formatReg, twoPinReg;
    };
    struct Case {
        s32 value;
        u8 serialBit, twoPinBit;
    };
    // Item 0 keeps its two-pin bit in bank 2, away from its format register, while item 99 has
    // both in bank 1. The row has one bank field, so the other bank is chosen in the loop.
    const Item items[] = {{0, 0x00, 0xC4, 0xE4 /* bank 2 */}, {99, 0x01, 0xC1, 0xCF}};
    const Case cases[] = {{0, 0x80, 0x00}, {1, 0x00, 0x00}, {2, 0x00, 0x01}};
    for (const Item &it : items) {
        const u8 twoPinBank = it.id == 0 ? 0x02 : it.bank;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(it.id) + " = " + std::to_string(c.value));
            // Starting from the inverse of the expected bit makes a skipped write fail the check
            // instead of passing by chance.
            chip->regs[SIM_CXD_DEMOD][it.bank][it.formatReg] = c.serialBit ^ 0x80;
            chip->regs[SIM_CXD_DEMOD][twoPinBank][it.twoPinReg] = c.twoPinBit ^ 0x01;
            ASSERT_EQ(sony_demod_SetConfig(&demod, it.id, c.value), SONY_RESULT_OK);
            EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, it.bank, it.formatReg) & 0x80, c.serialBit);
            EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, twoPinBank, it.twoPinReg) & 0x01, c.twoPinBit);
        }
    }
}

// Serial output of a system up to 9 takes its clock entry from row
// `tsSerialClockRow` and the configured column (column 0: column 1), every
// entry of both rows; system 10 is refused.
TEST_F(SonyDemod, SerialClockEntriesOfBothRowsAndEveryColumn)
{
    ASSERT_EQ(Bring(), SONY_RESULT_OK);
    // Serial output must be selected first, because the table below applies to serial output only.
    // The items set here are accepted in the sleep state, which Bring leaves behind.
    ASSERT_EQ(sony_demod_SetConfig(&demod, 0, 0), SONY_RESULT_OK);  // serial
    struct Entry {
        u8 mode, duty, period, select;
    };
    // Indexed by row and configured column. The entries at column 0 are never compared, since a
    // configured 0 is looked up as column 1. They keep the index equal to the column number.
    const Entry table[2][6] = {
        {{3, 1, 8, 0}, {3, 1, 8, 1}, {3, 1, 8, 2}, {0, 2, 16, 0}, {0, 2, 16, 1}, {0, 2, 16, 2}},
        {{1, 1, 8, 0}, {1, 1, 8, 1}, {1, 1, 8, 2}, {2, 2, 16, 0}, {2, 2, 16, 1}, {2, 2, 16, 2}},
    };
    for (s32 row = 0; row < 2; ++row) {
        ASSERT_EQ(sony_demod_SetConfig(&demod, 7, row), SONY_RESULT_OK);
        for (s32 column = 0; column <= 5; ++column) {
            SCOPED_TRACE(std::to_string(row) + "/" + std::to_string(column));
            ASSERT_EQ(sony_demod_SetConfig(&demod, 22, column), SONY_RESULT_OK);
            // Neither table contains 0xEE for these two registers, so a leftover value shows that
            // the entry was not written.
            chip->regs[SIM_CXD_DEMOD][0x00][0xD9] = 0xEE;
            chip->regs[SIM_CXD_DEMOD][0x00][0x33] = 0xEE;
            // 9 is the highest system that takes this path; 10 is refused at the end of the test.
            ASSERT_EQ(sony_demod_SetTSClockModeAndFreq(&demod, 9), SONY_RESULT_OK);
            const Entry &e = table[row][column == 0 ? 1 : column];
            EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0xC4) & 0x03, e.mode);
            EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0xD1) & 0x03, e.duty);
            EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0xD9), e.period);
            EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0x33), e.select);
        }
    }
    EXPECT_EQ(sony_demod_SetTSClockModeAndFreq(&demod, 10), SONY_RESULT_ERROR_ARG);
}

// Every configuration item as the item table gives it: the state it may be
// set in, the chips that have it, both edges of its range and the register
// bits it writes.
namespace cfg {
// How a value reaches the register: BIT sets the mask for any value but 0, NOT clears it for any
// value but 0, FIELD shifts the value's low bits to the mask, and STORED only changes the object,
// so no register can be compared.
enum Kind { BIT, NOT, FIELD, STORED };
// Lies outside the 32-bit range of an item's value, so it cannot be mistaken for a real limit.
// This is why the limits are 64 bits wide.
constexpr s64 NONE = 0x7FFFFFFFFFFF;  // no range
// For STORED rows the bank, register and mask are 0 and have no meaning; they must not be handed
// to the register checks or to FieldOf.
struct Row {
    s32 id;
    bool sleepOnly;
    char chips;  // '*' all, 'N' not group B, 'A' group A only, '9' chip 922 only
    Kind kind;
    SimCxd682xBlock_en block;
    u8 bank, reg, mask;
    s64 lo, hi;
};
constexpr SimCxd682xBlock_en D = SIM_CXD_DEMOD;
constexpr SimCxd682xBlock_en S = SIM_CXD_SYSTEM;
// Holds the items that write at most one register. Items that write several, or that map their
// value in a special way, such as 0, 8, 14 or 44, are covered by the case lists of other tests.
// Example: item 18 has mask 0x0C, so value 2 must appear in the register as 0x08.
const Row kRows[] = {
    {1, true, '*', BIT, D, 0x00, 0xC4, 0x08, NONE, NONE},    {2, true, '*', NOT, D, 0x00, 0xC4, 0x10, NONE, NONE},
    {3, true, '*', NOT, D, 0x00, 0xC5, 0x02, NONE, NONE},    {4, true, '*', NOT, D, 0x00, 0xC5, 0x04, NONE, NONE},
    {5, true, '*', NOT, D, 0x00, 0xCB, 0x01, NONE, NONE},    {6, true, '*', BIT, D, 0x00, 0xC5, 0x01, NONE, NONE},
    {7, true, '*', STORED, D, 0, 0, 0, NONE, NONE},          {9, true, '*', FIELD, D, 0x00, 0xC8, 0x1F, 0, 31},
    {10, true, '*', FIELD, D, 0x00, 0xC9, 0x1F, 0, 31},      {11, true, '*', STORED, D, 0, 0, 0, 0, 255},
    {12, true, '*', FIELD, D, 0x00, 0xD6, 0x07, 0, 7},       {13, true, '*', STORED, D, 0, 0, 0, NONE, NONE},
    {15, true, '*', FIELD, D, 0x00, 0x95, 0x03, NONE, NONE}, {17, false, '*', FIELD, S, 0x00, 0x86, 0x03, NONE, NONE},
    {18, false, '*', FIELD, S, 0x00, 0x86, 0x0C, NONE, NONE}, {19, false, '*', FIELD, S, 0x00, 0x86, 0x30, NONE, NONE},
    {21, true, 'N', STORED, D, 0, 0, 0, 0, 7},               {22, true, '*', STORED, D, 0, 0, 0, 0, 5},
    {23, true, 'N', STORED, D, 0, 0, 0, 1, 2},               {24, true, '*', STORED, D, 0, 0, 0, NONE, NONE},
    {25, false, '*', NOT, S, 0x00, 0x41, 0x01, NONE, NONE},  {28, false, '*', STORED, D, 0, 0, 0, NONE, NONE},
    {29, false, '*', STORED, D, 0, 0, 0, NONE, NONE},        {30, false, '*', STORED, D, 0, 0, 0, NONE, NONE},
    {31, false, '*', FIELD, D, 0x10, 0x60, 0x1F, 0, 31},     {32, false, '*', FIELD, D, 0x40, 0x60, 0x1F, 0, 31},
    {33, false, '*', FIELD, D, 0x10, 0x6F, 0x07, 0, 7},      {34, false, '*', FIELD, D, 0x20, 0x72, 0x0F, 0, 15},
    {35, false, '*', FIELD, D, 0x20, 0x6F, 0x0F, 0, 15},     {36, false, '*', FIELD, D, 0x10, 0x5C, 0x0F, 0, 15},
    {37, false, '*', FIELD, D, 0x40, 0x5C, 0x1F, 0, 31},     {38, false, '*', FIELD, D, 0x24, 0xDC, 0x0F, 0, 15},
    {43, true, '*', BIT, D, 0x10, 0x84, 0x01, NONE, NONE},   {45, true, '*', BIT, D, 0x20, 0x7C, 0x01, NONE, NONE},
    {47, true, 'N', BIT, D, 0x91, 0x7C, 0x01, NONE, NONE},   {49, true, 'N', BIT, D, 0x91, 0x80, 0x01, NONE, NONE},
    {51, true, 'N', BIT, D, 0x91, 0x84, 0x01, NONE, NONE},   {53, true, 'N', BIT, D, 0x91, 0x88, 0x01, NONE, NONE},
    {57, true, '*', NOT, D, 0x49, 0x36, 0x04, NONE, NONE},   {58, true, '*', BIT, D, 0x49, 0x36, 0x02, NONE, NONE},
    {59, true, '*', STORED, D, 0, 0, 0, 0, 1},               {60, true, '*', STORED, D, 0, 0, 0, 0, 2},
    {62, false, '9', BIT, D, 0x9E, 0xE9, 0x01, NONE, NONE},  {63, false, 'A', FIELD, D, 0x95, 0x23, 0x03, NONE, NONE},
    {64, false, '*', STORED, D, 0, 0, 0, NONE, NONE},        {65, false, '*', STORED, D, 0, 0, 0, NONE, NONE},
    {66, false, '*', STORED, D, 0, 0, 0, NONE, NONE},        {67, false, 'A', FIELD, D, 0x99, 0xAE, 0x0F, NONE, NONE},
    {68, false, 'A', FIELD, D, 0x99, 0xB0, 0x03, NONE, NONE}, {69, false, '*', STORED, D, 0, 0, 0, NONE, NONE},
    {70, false, '*', STORED, D, 0, 0, 0, NONE, NONE},        {71, true, '*', STORED, D, 0, 0, 0, 0, 0xFFFFFF},
    {72, true, '*', STORED, D, 0, 0, 0, 0, 0xFFFFFF},        {100, true, '*', BIT, D, 0x01, 0xC1, 0x08, NONE, NONE},
    {101, true, '*', NOT, D, 0x01, 0xC1, 0x10, NONE, NONE},  {102, true, '*', NOT, D, 0x01, 0xC2, 0x02, NONE, NONE},
    {103, true, '*', NOT, D, 0x01, 0xC2, 0x04, NONE, NONE},  {104, true, '*', NOT, D, 0x01, 0xC8, 0x01, NONE, NONE},
    {105, true, '*', BIT, D, 0x01, 0xC2, 0x01, NONE, NONE},  {106, true, '*', STORED, D, 0, 0, 0, NONE, NONE},
    {107, true, '*', FIELD, D, 0x01, 0xC3, 0x1F, 0, 31},     {108, true, '*', FIELD, D, 0x01, 0xC5, 0x1F, 0, 31},
    {109, true, '*', FIELD, D, 0x01, 0xC6, 0x1F, 0, 31},     {110, true, '*', BIT, D, 0x01, 0xC8, 0x08, NONE, NONE},
    {111, true, 'N', BIT, D, 0x02, 0xEE, 0x01, NONE, NONE},  {112, true, '*', STORED, D, 0, 0, 0, 0, 5},
    {113, true, '*', STORED, D, 0, 0, 0, 0, 5},              {114, true, '*', STORED, D, 0, 0, 0, 1, 2},
    {115, true, '*', STORED, D, 0, 0, 0, 1, 2},              {116, true, '*', NOT, D, 0x02, 0xC1, 0x80, NONE, NONE},
    {117, true, '*', BIT, D, 0x02, 0xC1, 0x08, NONE, NONE},  {118, true, '*', NOT, D, 0x02, 0xC1, 0x10, NONE, NONE},
    {119, true, '*', BIT, D, 0x02, 0xC1, 0x40, NONE, NONE},  {120, true, '*', NOT, D, 0x02, 0xC2, 0x02, NONE, NONE},
    {121, true, '*', NOT, D, 0x02, 0xC2, 0x04, NONE, NONE},  {122, true, '*', NOT, D, 0x02, 0xC8, 0x01, NONE, NONE},
    {123, true, '*', BIT, D, 0x02, 0xC2, 0x01, NONE, NONE},  {124, true, '*', STORED, D, 0, 0, 0, NONE, NONE},
    {125, true, '*', FIELD, D, 0x02, 0xC3, 0x1F, 0, 31},     {126, true, '*', FIELD, D, 0x02, 0xC5, 0x1F, 0, 31},
    {127, true, '*', FIELD, D, 0x02, 0xC6, 0x1F, 0, 31},     {128, true, '*', BIT, D, 0x02, 0xEB, 0x02, NONE, NONE},
    {129, true, 'A', BIT, D, 0x9D, 0xF2, 0x01, NONE, NONE},
};
// A value inside the row's range.
s32 Inside(const Row &r) { return r.lo == NONE ? 1 : static_cast<s32>(r.lo); }
// Decides whether a chip id has an item. A new group letter needs its own case here, because an
// unknown one falls through to "all chips".
bool Has(char chips, u32 chipId)
{
    const bool groupB = chipId == 144 || chipId == 145;
    switch (chips) {
    case 'N': return !groupB;
    case 'A': return !groupB;  // the model's chips are group A or B
    case '9': return chipId == 922;
    default: return true;
    }
}
// Value written into a field row for v: the field's low bits shifted to its mask.
u8 FieldOf(const Row &r, s32 v)
{
    // Finds the lowest set bit of the mask. The mask must not be 0, or the loop would find no end.
    // For mask 0x0C the shift is 2, and a value of 7 becomes 0x1C, cut to 0x0C: bits beyond the
    // field are dropped.
    u8 shift = 0;
    while (((r.mask >> shift) & 1) == 0) ++shift;
    return static_cast<u8>((static_cast<u32>(v) << shift) & r.mask);
}
}  // namespace cfg

TEST_F(SonyDemod, EveryConfigurationItemOfTheTable)
{
    ASSERT_EQ(Bring(), SONY_RESULT_OK);
    ASSERT_EQ(demod.chipId, 412u);
    // Returns only the item's own bits, so neighbouring settings in the same register cannot
    // disturb a comparison.
    auto reg = [&](const cfg::Row &r) { return static_cast<u8>(chip->Reg(r.block, r.bank, r.reg) & r.mask); };
    for (const cfg::Row &r : cfg::kRows) {
        SCOPED_TRACE(testing::Message() << "id " << r.id);
        // An item missing on this chip is tried with a value inside its range, so the refusal must
        // come from the chip and not from the value.
        if (!cfg::Has(r.chips, demod.chipId)) {
            EXPECT_EQ(sony_demod_SetConfig(&demod, r.id, cfg::Inside(r)), SONY_RESULT_ERROR_NOSUPPORT);
            continue;
        }
        switch (r.kind) {
        case cfg::BIT:
        case cfg::NOT:
            // The 7 shows that any value but 0 counts as 1, and the 0 after it shows that the bit
            // goes back again.
            for (const s32 v : {1, 0, 7, 0}) {
                ASSERT_EQ(sony_demod_SetConfig(&demod, r.id, v), SONY_RESULT_OK) << v;
                // The mask is expected when exactly this pairing holds: a nonzero value on a BIT
                // item, or 0 on a NOT item. For example 7 on a NOT item must leave the bit clear.
                EXPECT_EQ(reg(r), (v != 0) == (r.kind == cfg::BIT) ? r.mask : 0) << v;
            }
            break;
        case cfg::FIELD:
            // A field without a range refuses nothing and cuts the value to its width: 7 in a
            // two-bit field is stored as 3.
            if (r.lo == cfg::NONE) {
                // Only the field's width of the value counts.
                for (const s32 v : {2, 7, 1, 0}) {
                    ASSERT_EQ(sony_demod_SetConfig(&demod, r.id, v), SONY_RESULT_OK) << v;
                    EXPECT_EQ(reg(r), cfg::FieldOf(r, v)) << v;
                }
                break;
            }
            // A field with a range is tested at its edges in the same way as a stored item, with
            // the register compared in addition.
            [[fallthrough]];
        case cfg::STORED:
            // Only stored items can get here without a range, since fields without one have left
            // the switch above. For them even negative and very large values are accepted.
            if (r.lo == cfg::NONE) {
                EXPECT_EQ(sony_demod_SetConfig(&demod, r.id, -5), SONY_RESULT_OK) << "no range";
                EXPECT_EQ(sony_demod_SetConfig(&demod, r.id, 0x7FFFFFFF), SONY_RESULT_OK) << "no range";
                break;
            }
            // The upper edge goes first, so the item is left at its lowest allowed value.
            for (const s64 v : {r.hi, r.lo}) {
                ASSERT_EQ(sony_demod_SetConfig(&demod, r.id, static_cast<s32>(v)), SONY_RESULT_OK) << v;
                if (r.kind == cfg::FIELD) {
                    EXPECT_EQ(reg(r), cfg::FieldOf(r, static_cast<s32>(v))) << v;
                }
            }
            // Cleared after the accepted values, so the empty journal proves that one step past
            // either edge is refused before any write.
            SimI2c_ClearJournal();
            EXPECT_EQ(sony_demod_SetConfig(&demod, r.id, static_cast<s32>(r.hi + 1)), SONY_RESULT_ERROR_RANGE);
            EXPECT_EQ(sony_demod_SetConfig(&demod, r.id, static_cast<s32>(r.lo - 1)), SONY_RESULT_ERROR_RANGE);
            EXPECT_TRUE(SimI2c_Journal(1).empty()) << "nothing written out of range";
            break;
        }
    }
    // Values kept in the object.
    ASSERT_EQ(sony_demod_SetConfig(&demod, 11, 200), SONY_RESULT_OK);
    EXPECT_EQ(demod.tsParallelPeriod, 200);
    ASSERT_EQ(sony_demod_SetConfig(&demod, 7, 1), SONY_RESULT_OK);
    EXPECT_EQ(demod.tsSerialClockRow, 1);
    ASSERT_EQ(sony_demod_SetConfig(&demod, 71, 0xABCDEF), SONY_RESULT_OK);
    EXPECT_EQ(demod.atscLevelA, 0xABCDEF);
    ASSERT_EQ(sony_demod_SetConfig(&demod, 72, 0x123456), SONY_RESULT_OK);
    EXPECT_EQ(demod.atscLevelB, 0x123456);
    ASSERT_EQ(sony_demod_SetConfig(&demod, 60, 2), SONY_RESULT_OK);
    EXPECT_EQ(demod.config60, 2);

    // Active: the items of the sleep state are refused, the others taken.
    const sony_atsc_tune_param tune{57000};
    // Tuning moves the context from sleep to active, which is the only change between the accepted
    // calls above and the refused ones below.
    ASSERT_EQ(sony_demod_atsc_Tune(&demod, &tune), SONY_RESULT_OK);
    ASSERT_EQ(demod.state, SONY_DEMOD_STATE_ACTIVE);
    for (const cfg::Row &r : cfg::kRows) {
        // Items this chip lacks are left out, as they were already shown to fail for another
        // reason.
        if (!cfg::Has(r.chips, demod.chipId)) continue;
        EXPECT_EQ(sony_demod_SetConfig(&demod, r.id, cfg::Inside(r)),
                  r.sleepOnly ? SONY_RESULT_ERROR_SW_STATE : SONY_RESULT_OK)
            << "id " << r.id;
    }
    // These items have no row in the table, so their rule for the active state is listed here. 1
    // is a valid value for each of them, which leaves the state as the reason for the refusal. The
    // second list holds those that may change while receiving.
    for (const s32 id : {0, 8, 16, 20, 40, 44, 46, 48, 50, 52, 54, 55, 61}) {
        EXPECT_EQ(sony_demod_SetConfig(&demod, id, 1), SONY_RESULT_ERROR_SW_STATE) << "id " << id;
    }
    for (const s32 id : {14, 26, 27, 39, 41, 42, 56}) {
        EXPECT_EQ(sony_demod_SetConfig(&demod, id, 1), SONY_RESULT_OK) << "id " << id;
    }
}

TEST_F(SonyDemod, ItemsOfSeveralWritesAndTheirRanges)
{
    ASSERT_EQ(Bring(), SONY_RESULT_OK);
    struct W {
        SimCxd682xBlock_en block;  // SIM_CXD_CORE: the ATSC core
        // The register is masked before it is compared, so the expected value must lie inside the
        // mask.
        u8 bank, reg, mask, value;
    };
    struct Case {
        s32 id, v, rc;
        // Empty for refused values, where only the return code is checked.
        std::vector<W> writes;
    };
    constexpr auto D = SIM_CXD_DEMOD;
    constexpr auto S = SIM_CXD_SYSTEM;
    constexpr auto C = SIM_CXD_CORE;
    // Item 14 splits a 13-bit value and sets a separate enable bit when it is not 0: 4096 is
    // 0x1000, giving 0x10, 0x00 and enable 1. Item 16 repeats the value's low two bits across its
    // fields: 2 gives 0x28 and 0xAA, and 7 counts as 3. Item 20 accepts 3 but writes 0. In item
    // 61, value 1 clears the second bit and value 2 the first.
    const Case cases[] = {
        {0, 0, SONY_RESULT_OK, {{D, 0x00, 0xC4, 0x80, 0x80}, {D, 0x02, 0xE4, 0x01, 0x00}}},
        {0, 2, SONY_RESULT_OK, {{D, 0x00, 0xC4, 0x80, 0x00}, {D, 0x02, 0xE4, 0x01, 0x01}}},
        {0, 1, SONY_RESULT_OK, {{D, 0x00, 0xC4, 0x80, 0x00}, {D, 0x02, 0xE4, 0x01, 0x00}}},
        {0, 3, SONY_RESULT_ERROR_RANGE, {}},
        {0, -1, SONY_RESULT_ERROR_RANGE, {}},
        {8, 31, SONY_RESULT_OK, {{D, 0x00, 0xC6, 0x1F, 31}, {D, 0x60, 0x52, 0x1F, 31}}},
        {8, 0, SONY_RESULT_OK, {{D, 0x00, 0xC6, 0x1F, 0}, {D, 0x60, 0x52, 0x1F, 0}}},
        {8, 32, SONY_RESULT_ERROR_RANGE, {}},
        {14, 4096, SONY_RESULT_OK, {{D, 0x00, 0xB7, 0x01, 1}, {D, 0x00, 0xB2, 0x1F, 0x10}, {D, 0x00, 0xB3, 0xFF, 0}}},
        {14, 0x0ABC, SONY_RESULT_OK, {{D, 0x00, 0xB7, 0x01, 1}, {D, 0x00, 0xB2, 0x1F, 0x0A}, {D, 0x00, 0xB3, 0xFF, 0xBC}}},
        {14, 0, SONY_RESULT_OK, {{D, 0x00, 0xB7, 0x01, 0}, {D, 0x00, 0xB2, 0x1F, 0}, {D, 0x00, 0xB3, 0xFF, 0}}},
        {14, 4097, SONY_RESULT_ERROR_RANGE, {}},
        {14, -1, SONY_RESULT_ERROR_RANGE, {}},
        {16, 2, SONY_RESULT_OK, {{D, 0x00, 0x95, 0x3C, 0x28}, {D, 0x00, 0x96, 0xFF, 0xAA}, {D, 0x00, 0x97, 0xFF, 0xAA}}},
        {16, 7, SONY_RESULT_OK, {{D, 0x00, 0x95, 0x3C, 0x3C}, {D, 0x00, 0x96, 0xFF, 0xFF}, {D, 0x00, 0x97, 0xFF, 0xFF}}},
        {20, 2, SONY_RESULT_OK, {{S, 0x00, 0xC0, 0x03, 2}}},
        {20, 3, SONY_RESULT_OK, {{S, 0x00, 0xC0, 0x03, 0}}},
        {20, 4, SONY_RESULT_ERROR_RANGE, {}},
        {20, -1, SONY_RESULT_ERROR_RANGE, {}},
        {26, 1, SONY_RESULT_OK, {{D, 0x10, 0xCB, 0x40, 0x40}, {C, 0xA3, 0x54, 0x80, 0x80}}},
        {26, 0, SONY_RESULT_OK, {{D, 0x10, 0xCB, 0x40, 0x00}, {C, 0xA3, 0x54, 0x80, 0x00}}},
        {27, 0, SONY_RESULT_OK, {{D, 0x10, 0xCD, 0xFF, 0x50}, {C, 0xA3, 0x50, 0xFF, 0x58}, {C, 0xA3, 0x52, 0x70, 0x10}}},
        {27, 1, SONY_RESULT_OK, {{D, 0x10, 0xCD, 0xFF, 0x39}, {C, 0xA3, 0x50, 0xFF, 0xF6}, {C, 0xA3, 0x52, 0x70, 0x00}}},
        {27, 2, SONY_RESULT_OK, {{D, 0x10, 0xCD, 0xFF, 0x28}, {C, 0xA3, 0x50, 0xFF, 0xAC}, {C, 0xA3, 0x52, 0x70, 0x00}}},
        {27, 3, SONY_RESULT_ERROR_RANGE, {}},
        {39, 0x1234, SONY_RESULT_OK, {{D, 0x60, 0x5B, 0x7F, 0x12}, {D, 0x60, 0x5C, 0xFF, 0x34}}},
        {39, 0x7FFF, SONY_RESULT_OK, {{D, 0x60, 0x5B, 0x7F, 0x7F}, {D, 0x60, 0x5C, 0xFF, 0xFF}}},
        {40, 0xFFFFFF, SONY_RESULT_OK, {{C, 0xA2, 0xF2, 0xFF, 0xFF}, {C, 0xA2, 0xF3, 0xFF, 0xFF}, {C, 0xA2, 0xF4, 0xFF, 0xFF}}},
        {40, 0x1000000, SONY_RESULT_ERROR_RANGE, {}},
        {40, -1, SONY_RESULT_ERROR_RANGE, {}},
        {41, 0xABCD, SONY_RESULT_OK, {{D, 0x94, 0x4A, 0xFF, 0xAB}, {D, 0x94, 0x4B, 0xFF, 0xCD}}},
        {42, 0x1357, SONY_RESULT_OK, {{D, 0x94, 0x30, 0xFF, 0x13}, {D, 0x94, 0x31, 0xFF, 0x57}}},
        {56, 0, SONY_RESULT_OK, {{D, 0x63, 0x3B, 0xFF, 0x01}}},
        {56, 1, SONY_RESULT_OK, {{D, 0x63, 0x3B, 0xFF, 0x80}}},
        {56, 2, SONY_RESULT_OK, {{D, 0x63, 0x3B, 0xFF, 0x81}}},
        {56, 3, SONY_RESULT_ERROR_RANGE, {}},
        {61, 0, SONY_RESULT_OK, {{D, 0x03, 0xB0, 0x01, 1}, {D, 0x03, 0x16, 0x01, 1}}},
        {61, 1, SONY_RESULT_OK, {{D, 0x03, 0xB0, 0x01, 1}, {D, 0x03, 0x16, 0x01, 0}}},
        {61, 2, SONY_RESULT_OK, {{D, 0x03, 0xB0, 0x01, 0}, {D, 0x03, 0x16, 0x01, 1}}},
        {61, 3, SONY_RESULT_ERROR_RANGE, {}},
    };
    // Applies the item first and then looks at all its registers, so a setting of several writes
    // is judged by its end state and not by the order of the writes.
    auto check = [&](const Case &c) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " value " << c.v);
        ASSERT_EQ(sony_demod_SetConfig(&demod, c.id, c.v), c.rc);
        for (const W &w : c.writes) {
            // Registers of the ATSC core are kept apart in the model, so they are read through
            // Core with their own bank.
            const u8 got = w.block == SIM_CXD_CORE ? chip->Core(w.bank, w.reg) : chip->Reg(w.block, w.bank, w.reg);
            EXPECT_EQ(got & w.mask, w.value) << std::hex << int(w.bank) << ":" << int(w.reg);
        }
    };
    for (const Case &c : cases) check(c);

    // The gain items: k = (375 v + 256) / 512, from v 1 up to the v whose k is 2047.
    const std::pair<s32, std::pair<u8, u8>> kItems[] = {{44, {0x10, 0x82}}, {46, {0x20, 0x7A}}, {48, {0x91, 0x7A}},
                                                        {50, {0x91, 0x7E}}, {52, {0x91, 0x82}}, {54, {0x91, 0x86}},
                                                        {55, {0x02, 0x50}}};
    for (const auto &[id, at] : kItems) {
        const auto [bank, high] = at;
        // In each of these items the low byte sits in the register right after the high one, so
        // only the high one is listed.
        const u8 low = static_cast<u8>(high + 1);
        // Worked values: 1000 gives (375000 + 256) / 512 = 732 = 0x2DC, so 0x02 and 0xDC. 2796
        // would give 2048, which no longer fits the 11 bits of the two registers, and is refused.
        // 0 is refused as well.
        for (const Case &c : {Case{id, 1, SONY_RESULT_OK, {{D, bank, high, 0x07, 0x00}, {D, bank, low, 0xFF, 0x01}}},
                              Case{id, 1000, SONY_RESULT_OK, {{D, bank, high, 0x07, 0x02}, {D, bank, low, 0xFF, 0xDC}}},
                              Case{id, 2795, SONY_RESULT_OK, {{D, bank, high, 0x07, 0x07}, {D, bank, low, 0xFF, 0xFF}}},
                              Case{id, 2796, SONY_RESULT_ERROR_RANGE, {}}, Case{id, 0, SONY_RESULT_ERROR_RANGE, {}}}) {
            check(c);
        }
    }
    // Ids without an item.
    for (const s32 id : {73, 85, 98, 130, -1}) {
        // 73 and 98 lie just inside the gap between items 72 and 99, and 130 is one past the last
        // item, 129. A negative id is treated like any other unknown one.
        EXPECT_EQ(sony_demod_SetConfig(&demod, id, 0), SONY_RESULT_ERROR_NOSUPPORT) << id;
    }
}

// The chips of each group answer only the items they have.
TEST_F(SonyDemod, ItemsOfOneChipGroupOnly)
{
    // Two ids on opposite sides: 922 has every item of the table, while 145 lacks all those marked
    // with a group letter or with '9'.
    for (const u32 id : {922u, 145u}) {
        SCOPED_TRACE(id);
        // The driver learns the id from the chip during the bring-up, so the model has to be
        // changed before Bring is called.
        chip->chipId = id;
        ASSERT_EQ(Bring(), SONY_RESULT_OK);
        for (const cfg::Row &r : cfg::kRows) {
            if (r.chips == '*') continue;
            EXPECT_EQ(sony_demod_SetConfig(&demod, r.id, cfg::Inside(r)),
                      cfg::Has(r.chips, id) ? SONY_RESULT_OK : SONY_RESULT_ERROR_NOSUPPORT)
                << "id " << r.id;
        }
        // Group B: the two-pin output, the mode of 0xC0 and the core items are not there.
        const bool b = id == 145;
        EXPECT_EQ(sony_demod_SetConfig(&demod, 0, 2), b ? SONY_RESULT_ERROR_NOSUPPORT : SONY_RESULT_OK);
        EXPECT_EQ(sony_demod_SetConfig(&demod, 20, 1), b ? SONY_RESULT_ERROR_NOSUPPORT : SONY_RESULT_OK);
        EXPECT_EQ(sony_demod_SetConfig(&demod, 40, 1), b ? SONY_RESULT_ERROR_NOSUPPORT : SONY_RESULT_OK);
        // On group B item 55 writes to registers 0x48 and 0x49 of bank 2, not to 0x50 and 0x51 as
        // on the other chips. The scaling is the same: 1000 again gives 0x2DC.
        if (b) {
            ASSERT_EQ(sony_demod_SetConfig(&demod, 55, 1000), SONY_RESULT_OK);
            EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x02, 0x48) & 0x07, 0x02);
            EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x02, 0x49), 0xDC);
        }
    }
}

// Follows one context through its life: parallel output chosen in sleep, a full tune, the end of
// the tune, a second tune, sleep, and a serial clock set from sleep. Each part relies on the state
// that the part before it left behind.
TEST_F(SonyDemod, AnAtscTuneSetsTheParallelTsClockAndTheCore)
{
    ASSERT_EQ(Bring(), SONY_RESULT_OK);
    // Has to come before the tune, because item 0 is refused once the demodulator is active.
    ASSERT_EQ(sony_demod_SetConfig(&demod, 0, 1), SONY_RESULT_OK);
    const sony_atsc_tune_param tune{57000};
    ASSERT_EQ(sony_demod_atsc_Tune(&demod, &tune), SONY_RESULT_OK);
    EXPECT_EQ(demod.state, SONY_DEMOD_STATE_ACTIVE);
    EXPECT_EQ(demod.system, SONY_DTV_SYSTEM_ATSC);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0xD3) & 1, 1);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0xDE) & 1, 0);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0xD9), 8);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0x33), 0);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0x32), 1);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x01, 0xE7) & 1, 1);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x10, 0x66) & 1, 1);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x40, 0x66) & 1, 1);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x95, 0x11), 0x60);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x02, 0xE7), 0x00);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0x80) & 0x1F, 0x08);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0x81), 0x00) << "parallel data pins out of high impedance";
    EXPECT_EQ(chip->Core(0xA3, 0xA1), 0x77);
    EXPECT_EQ(chip->Core(0xA3, 0xA4), 0x27);
    EXPECT_EQ(chip->Core(0x06, 0xAD), 0x9D) << "the preset block";
    EXPECT_EQ(chip->Core(0x09, 0x80), 0x61);
    EXPECT_EQ(chip->Core(0xA3, 0xA0) & 0x10, 0x10) << "both inversions at their default";

    // A second tune in ATSC only stops the stream.
    ASSERT_EQ(sony_demod_atsc_TuneEnd(&demod), SONY_RESULT_OK);
    // The register is the inverse of the stream: TuneEnd leaves 0, which lets the stream out, and
    // the next tune sets it to 1.
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0xC3), 0);
    // The model counts commands to the ATSC core. An unchanged count shows that the second tune
    // does not configure the core again.
    const u32 commands = chip->commands;
    ASSERT_EQ(sony_demod_atsc_Tune(&demod, &tune), SONY_RESULT_OK);
    EXPECT_EQ(chip->commands, commands);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0xC3), 1);
    // Sleeping forgets the system, and from then on the stream output cannot be switched, as that
    // needs the active state.
    EXPECT_EQ(sony_demod_Sleep(&demod), SONY_RESULT_OK);
    EXPECT_EQ(demod.system, 0u);
    EXPECT_EQ(sony_demod_SetStreamOutput(&demod, 1), SONY_RESULT_ERROR_SW_STATE);

    // Serial output: the DVB-S systems have no serial TS clock.
    ASSERT_EQ(sony_demod_SetConfig(&demod, 0, 0), SONY_RESULT_OK);
    EXPECT_EQ(sony_demod_SetTSClockModeAndFreq(&demod, 10), SONY_RESULT_ERROR_ARG);
    EXPECT_EQ(sony_demod_SetTSClockModeAndFreq(&demod, 14), SONY_RESULT_ERROR_ARG);
    // Neither the row nor the column was configured in this test, so the entry comes from the
    // defaults: row 1, column 1 of the serial table, with mode 1 and select 1.
    ASSERT_EQ(sony_demod_SetTSClockModeAndFreq(&demod, 5), SONY_RESULT_OK);
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0xC4) & 0x03, 1) << "row 1, column 1: mode 1";
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0x33), 1);
}

// The serial TLV clock entry: row by item 106, column by item 112 (systems
// 1..9) or 113 (10..13), columns 0..5; each field to its register.
TEST_F(SonyDemod, TheSerialTlvClockTakesItsRowAndColumn)
{
    ASSERT_EQ(Bring(), SONY_RESULT_OK);
    EXPECT_EQ(sony_demod_SetConfig(&demod, 112, 6), SONY_RESULT_ERROR_RANGE);
    EXPECT_EQ(sony_demod_SetConfig(&demod, 113, -1), SONY_RESULT_ERROR_RANGE);
    // Items 112 and 113 get different columns, so using the wrong one for a system would give
    // another entry and fail.
    ASSERT_EQ(sony_demod_SetConfig(&demod, 106, 1), SONY_RESULT_OK);
    ASSERT_EQ(sony_demod_SetConfig(&demod, 112, 4), SONY_RESULT_OK);
    ASSERT_EQ(sony_demod_SetConfig(&demod, 113, 5), SONY_RESULT_OK);
    // Set in the model and not through an item: the clock function takes the output format from
    // the chip's register, not from a stored setting.
    chip->regs[SIM_CXD_DEMOD][0x01][0xC1] = 0x80;  // serial output
    struct Case {
        u32 system;
        u8 mode, duty, select, bank56;  // row 1: column 4 {2, 2, 1, 4}, column 5 {2, 2, 2, 5}
    };
    // One system from each group. System 1 must use column 4 of item 112 and system 10 column 5 of
    // item 113.
    for (const Case c : {Case{1, 2, 2, 1, 4}, Case{10, 2, 2, 2, 5}}) {
        SCOPED_TRACE(c.system);
        chip->regs[SIM_CXD_DEMOD][0x01][0xCC] = 0;
        ASSERT_EQ(sony_demod_SetTLVClockModeAndFreq(&demod, c.system), SONY_RESULT_OK);
        EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x01, 0xC1) & 0x03, c.mode);
        EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x01, 0xCC) & 0x03, c.duty);
        EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0x33), c.select);
        EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x56, 0x83) & 0x07, c.bank56);
    }
}

// Every entry of the TLV clock tables: both serial rows at each column, the
// two-pin entries the indexes 1 and 2 reach, and the parallel entry, each
// field at its register.
TEST_F(SonyDemod, EveryTlvClockEntryWritesItsFourFields)
{
    ASSERT_EQ(Bring(), SONY_RESULT_OK);
    struct Entry {
        u8 mode, duty, select, bank56;
    };
    const Entry serial[2][6] = {
        {{3, 1, 0, 3}, {3, 1, 1, 4}, {3, 1, 2, 5}, {0, 2, 0, 3}, {0, 2, 1, 4}, {0, 2, 2, 5}},
        {{1, 1, 0, 3}, {1, 1, 1, 4}, {1, 1, 2, 5}, {2, 2, 0, 3}, {2, 2, 1, 4}, {2, 2, 2, 5}},
    };
    // Sets the clock for a system and compares the entry's fields. The caller must first put the
    // wanted output format into the model, since that decides which table is used.
    auto check = [&](u32 system, const Entry &e, bool serialOut) {
        // The bits around both fields start at 1 and the fields at 0, so one comparison shows that
        // the field was written and that its neighbours were kept.
        chip->regs[SIM_CXD_DEMOD][0x01][0xCC] = 0xFC;
        chip->regs[SIM_CXD_DEMOD][0x56][0x83] = 0xF8;
        ASSERT_EQ(sony_demod_SetTLVClockModeAndFreq(&demod, system), SONY_RESULT_OK);
        // Mode and duty are compared for serial output only; the other entries carry 0 there as
        // filler.
        if (serialOut) {
            EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x01, 0xC1) & 0x03, e.mode);
            EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x01, 0xCC), 0xFC | e.duty);
        }
        EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0x33), e.select);
        EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x56, 0x83), 0xF8 | e.bank56);
    };
    for (u32 row = 0; row < 2; ++row) {
        ASSERT_EQ(sony_demod_SetConfig(&demod, 106, static_cast<s32>(row)), SONY_RESULT_OK);
        for (s32 column = 0; column < 6; ++column) {
            SCOPED_TRACE(testing::Message() << "serial row " << row << " column " << column);
            ASSERT_EQ(sony_demod_SetConfig(&demod, 112, column), SONY_RESULT_OK);
            // The two columns mirror each other and can never be equal, as their sum is 5. Mixing
            // up the items therefore always picks an entry with another mode.
            ASSERT_EQ(sony_demod_SetConfig(&demod, 113, 5 - column), SONY_RESULT_OK);
            chip->regs[SIM_CXD_DEMOD][0x01][0xC1] = 0x80;
            check(9, serial[row][column], true);
            // The first check wrote the mode bits into this register. Resetting it gives the
            // second check a clean start, so its mode cannot be left over.
            chip->regs[SIM_CXD_DEMOD][0x01][0xC1] = 0x80;
            check(13, serial[row][5 - column], true);
        }
    }
    const Entry twoPin[3] = {{0, 0, 0, 3}, {0, 0, 1, 4}, {0, 0, 2, 5}};
    // Index 0 cannot be configured, as items 114 and 115 take 1 or 2 only. Again the two items get
    // different values, 1 with 2 and then 2 with 1.
    for (s32 index = 1; index <= 2; ++index) {
        SCOPED_TRACE(testing::Message() << "two-pin index " << index);
        ASSERT_EQ(sony_demod_SetConfig(&demod, 114, index), SONY_RESULT_OK);
        ASSERT_EQ(sony_demod_SetConfig(&demod, 115, 3 - index), SONY_RESULT_OK);
        // Bit 7 clear selects parallel output, and the low bit of 0xCF below then selects its
        // two-pin form.
        chip->regs[SIM_CXD_DEMOD][0x01][0xC1] = 0x00;
        chip->regs[SIM_CXD_DEMOD][0x01][0xCF] = 0x01;
        check(1, twoPin[index], false);
        check(10, twoPin[3 - index], false);
    }
    // Plain parallel output has a single fixed entry, with no row or column to configure.
    chip->regs[SIM_CXD_DEMOD][0x01][0xCF] = 0x00;
    check(7, Entry{0, 0, 1, 4}, false);
    // Back to serial, because the limits on the system number are checked for that format.
    chip->regs[SIM_CXD_DEMOD][0x01][0xC1] = 0x80;
    EXPECT_EQ(sony_demod_SetTLVClockModeAndFreq(&demod, 14), SONY_RESULT_ERROR_ARG) << "serial: systems 1..13";
    EXPECT_EQ(sony_demod_SetTLVClockModeAndFreq(&demod, 0), SONY_RESULT_ERROR_ARG);
}

TEST_F(SonyDemod, TheMailboxJudgesRepliesAndRefusesWhileClosed)
{
    ASSERT_EQ(Bring(), SONY_RESULT_OK);
    struct Case {
        std::array<u8, 6> reply;
        s32 rc;
    };
    // From here the model answers the mailbox with the given bytes instead of running the command.
    chip->replyScripted = true;
    // A good reply starts with 0x70, ends with 0xC6 and carries the value in its second byte. A
    // wrong first byte and a wrong last byte are reported as different errors, so a caller can
    // tell the two apart.
    for (const Case &c : {Case{{0x70, 0x42, 0, 0, 0, 0xC6}, SONY_RESULT_OK}, Case{{0x31, 0, 0, 0, 0, 0xC6}, SONY_RESULT_ERROR_OTHER},
                          Case{{0x70, 0, 0, 0, 0, 0xC5}, SONY_RESULT_ERROR_HW_STATE}}) {
        chip->scriptedReply = c.reply;
        u8 v = 0;
        EXPECT_EQ(sony_demod_atsc_SlaveRReadRegister(&demod, 0x06, 0x71, &v), c.rc) << int(c.reply[0]);
        if (c.rc == SONY_RESULT_OK) {
            EXPECT_EQ(v, 0x42);
        }
    }
    chip->replyScripted = false;
    // A mailbox that never answers must not block the caller: the driver polls 100 times and then
    // reports a timeout. Only reads at 0x44, the 7-bit address of the core, are counted, so the
    // write of the command is left out.
    chip->mailboxMute = true;
    SimI2c_ClearJournal();
    EXPECT_EQ(sony_demod_atsc_SlaveRWriteRegister(&demod, 0x06, 0x71, 5, 7), SONY_RESULT_ERROR_TIMEOUT);
    size_t reads = 0;
    for (const SimI2cJournal_st &e : SimI2c_Journal(1)) reads += e.address == 0x44 && e.read ? 1 : 0;
    EXPECT_EQ(reads, 100u);
    // The tune below talks to the core through the same mailbox, so it has to answer again.
    chip->mailboxMute = false;

    const sony_atsc_tune_param tune{57000};
    ASSERT_EQ(sony_demod_atsc_Tune(&demod, &tune), SONY_RESULT_OK);
    // Ending the tune closes the mailbox. After that a core access is refused in the driver
    // itself, with no transfer to the core at all.
    ASSERT_EQ(sony_demod_atsc_TuneEnd(&demod), SONY_RESULT_OK);
    EXPECT_EQ(demod.atscMailboxClosed, 1u);
    SimI2c_ClearJournal();
    EXPECT_EQ(sony_demod_atsc_SlaveRWriteRegister(&demod, 0x06, 0x71, 5, 7), SONY_RESULT_ERROR_HW_STATE);
    EXPECT_EQ(Transfers(0x44), 0u);
}

// Every pin of both groups: the mode nibble (the other nibble kept), the
// output bit (set for mode 1, for mode 4 on pins 3..10, or a disabled pin;
// the other bits kept), the write bit and the read bit.
TEST_F(SonyDemod, GpioConfigWriteAndReadOfEveryPin)
{
    ASSERT_EQ(Bring(), SONY_RESULT_OK);
    struct Mode {
        u8 enable, mode;
    };
    const Mode modes[] = {{1, 0}, {1, 1}, {0, 0}, {1, 2}, {1, 4}, {0, 3}};
    // References into the model, so the loop can preset a register and see the driver's change in
    // the same variable.
    auto &sys = chip->regs[SIM_CXD_SYSTEM][0];
    auto &dem = chip->regs[SIM_CXD_DEMOD][0];
    // Pins 0 to 2 and 3 to 10 are two separate groups with their own registers. `k` is the pin's
    // number within its group and also its bit in the output, write and read registers.
    for (u8 pin = 0; pin <= 10; ++pin) {
        const bool low = pin <= 2;
        const u8 k = static_cast<u8>(low ? pin : pin - 3);
        const u8 bit = static_cast<u8>(1u << k);
        // Each of the first three pins has its own mode register, from 0xA3 to 0xA5. The others
        // share one between two pins: pin 4 has k = 1 and takes the upper nibble of 0xB3, and pin
        // 10 has k = 7 and takes the upper nibble of 0xB6.
        const u8 cfg = static_cast<u8>(low ? 0xA3 + pin : 0xB3 + k / 2);
        const bool upper = !low && k % 2 == 1;
        for (const Mode &m : modes) {
            SCOPED_TRACE(testing::Message() << "pin " << int(pin) << " enable " << int(m.enable) << " mode "
                                            << int(m.mode));
            // Mode 4 does not exist on pins 0 and 1. Pin 2 accepts it, but unlike pins 3 to 10 its
            // output bit is cleared.
            if (m.mode == 4 && pin <= 1) {
                EXPECT_EQ(sony_demod_GPIOSetConfig(&demod, pin, m.enable, m.mode), SONY_RESULT_ERROR_NOSUPPORT);
                continue;
            }
            const bool high = m.mode == 1 || m.enable == 0 || (m.mode == 4 && !low);
            // The output bits of the two groups are in different blocks. The upper group's is the
            // same demodulator register 0x81 that holds the high-impedance bits of the data pins.
            u8 &out = low ? sys[0x82] : dem[0x81];
            // Both nibbles are nonzero and different, so the one belonging to the neighbour must
            // survive. Mode 4 gives 0x45 in the upper nibble and 0xA4 in the lower one.
            sys[cfg] = 0xA5;
            // Starts as the opposite of the expected result, so both a missing change and a change
            // to a neighbouring bit would show.
            out = high ? 0x00 : 0xFF;
            ASSERT_EQ(sony_demod_GPIOSetConfig(&demod, pin, m.enable, m.mode), SONY_RESULT_OK);
            EXPECT_EQ(sys[cfg], upper ? (m.mode << 4) | 0x05 : 0xA0 | m.mode);
            EXPECT_EQ(out, high ? bit : static_cast<u8>(~bit));
        }
        // Write: 1 for any value but 0.
        u8 &w = sys[low ? 0xA2 : 0xB2];
        for (const auto &[value, set] : {std::pair{1, true}, std::pair{0, false}, std::pair{7, true}}) {
            w = set ? 0x00 : 0xFF;
            ASSERT_EQ(sony_demod_GPIOWrite(&demod, pin, value), SONY_RESULT_OK) << int(pin);
            EXPECT_EQ(w, set ? bit : static_cast<u8>(~bit)) << "pin " << int(pin) << " value " << value;
        }
        // Read: the pin's own bit only.
        u8 &r = sys[low ? 0xA0 : 0xB0];
        // First the pin's bit alone, then every bit but that one. The second pattern catches a
        // read that looks at the wrong bit or at the whole register.
        for (const u8 pattern : {bit, static_cast<u8>(~bit)}) {
            r = pattern;
            // 9 is not a possible pin level, so it would reveal that the value was never written.
            // After the loop it shows that a refused read leaves the caller's variable alone.
            u8 v = 9;
            ASSERT_EQ(sony_demod_GPIORead(&demod, pin, &v), SONY_RESULT_OK);
            EXPECT_EQ(v, pattern == bit ? 1 : 0) << "pin " << int(pin);
        }
    }
    u8 v = 9;
    EXPECT_EQ(sony_demod_GPIORead(&demod, 11, &v), SONY_RESULT_ERROR_ARG);
    EXPECT_EQ(sony_demod_GPIOWrite(&demod, 11, 1), SONY_RESULT_ERROR_ARG);
    EXPECT_EQ(v, 9);
}

TEST_F(SonyDemod, StateChecksGpioPinsAndTheRepeaterMode)
{
    EXPECT_EQ(sony_demod_SetConfig(nullptr, 25, 0), SONY_RESULT_ERROR_ARG);
    // Bring has not been called yet in this test, so this is the refusal for a context that has
    // not reached the sleep state.
    EXPECT_EQ(sony_demod_SetConfig(&demod, 25, 0), SONY_RESULT_ERROR_SW_STATE) << "created, not initialised";
    ASSERT_EQ(Bring(), SONY_RESULT_OK);
    SimI2c_ClearJournal();
    EXPECT_EQ(sony_demod_Sleep(&demod), SONY_RESULT_OK);
    EXPECT_TRUE(SimI2c_Journal(1).empty()) << "sleep from sleep touches nothing";
    EXPECT_EQ(demod.system, 0u);
    EXPECT_EQ(sony_demod_GPIOSetConfig(&demod, 11, 1, 0), SONY_RESULT_ERROR_ARG);
    EXPECT_EQ(sony_demod_GPIOSetConfig(&demod, 1, 1, 4), SONY_RESULT_ERROR_NOSUPPORT);
    ASSERT_EQ(sony_demod_GPIOSetConfig(&demod, 4, 1, 4), SONY_RESULT_OK);
    EXPECT_EQ(chip->Reg(SIM_CXD_SYSTEM, 0x00, 0xB3), 0x40) << "pin 4: k = 1, upper nibble";
    EXPECT_EQ(chip->Reg(SIM_CXD_DEMOD, 0x00, 0x81) & 0x02, 0x02);
    ASSERT_EQ(sony_demod_GPIOWrite(&demod, 2, 1), SONY_RESULT_OK);
    EXPECT_EQ(chip->Reg(SIM_CXD_SYSTEM, 0x00, 0xA2) & 0x04, 0x04);

    // With the tuner's bus disabled, a request for the repeater reports success but does nothing,
    // so callers need not check the setting first. The gate opens only after it has been enabled
    // again.
    ASSERT_EQ(sony_demod_TunerI2cEnable(&demod, 0), SONY_RESULT_OK);
    SimI2c_ClearJournal();
    EXPECT_EQ(sony_demod_I2cRepeaterEnable(&demod, 1), SONY_RESULT_OK);
    EXPECT_TRUE(SimI2c_Journal(1).empty());
    EXPECT_FALSE(chip->GateOpen());
    ASSERT_EQ(sony_demod_TunerI2cEnable(&demod, 1), SONY_RESULT_OK);
    ASSERT_EQ(sony_demod_I2cRepeaterEnable(&demod, 1), SONY_RESULT_OK);
    EXPECT_TRUE(chip->GateOpen());
    ASSERT_EQ(sony_demod_I2cRepeaterEnable(&demod, 0), SONY_RESULT_OK);

    // From shutdown neither items nor a tune are accepted. Sleep is the way back, and it has to
    // come before anything else is tried.
    ASSERT_EQ(sony_demod_Shutdown(&demod), SONY_RESULT_OK);
    EXPECT_EQ(demod.state, SONY_DEMOD_STATE_SHUTDOWN);
    EXPECT_EQ(sony_demod_SetConfig(&demod, 25, 0), SONY_RESULT_ERROR_SW_STATE);
    const sony_atsc_tune_param tune{57000};
    EXPECT_EQ(sony_demod_atsc_Tune(&demod, &tune), SONY_RESULT_ERROR_SW_STATE);
    EXPECT_EQ(sony_demod_dvbt_Sleep(&demod), SONY_RESULT_ERROR_SW_STATE);
    ASSERT_EQ(sony_demod_Sleep(&demod), SONY_RESULT_OK);
    EXPECT_EQ(sony_demod_isdbt_Sleep(&demod), SONY_RESULT_OK) << "not receiving ISDB-T: nothing to undo";
    EXPECT_EQ(sony_demod_dvbt2_Sleep(&demod), SONY_RESULT_ERROR_NOSUPPORT);
    // The state is forced by hand to reach a case that no tune in this test produces: active in a
    // system that Sleep cannot undo. The driver then reports the error and marks the context
    // invalid instead of claiming to be asleep.
    demod.state = SONY_DEMOD_STATE_ACTIVE;
    demod.system = 11;
    EXPECT_EQ(sony_demod_Sleep(&demod), SONY_RESULT_ERROR_NOSUPPORT);
    EXPECT_EQ(demod.state, SONY_DEMOD_STATE_INVALID);
}

// A card whose CXD682x chips report 145 from the profile.
class SonyGroupBCard : public CxdCard {
protected:
    // The id comes from the card's profile and is in place before the bring-up, while other tests
    // change it in the model afterwards.
    std::string Profile() const override
    {
        return R"({"card": {"slot": 5, "board_value": 4, "port_count": 4, "hw_version_pins": 2, "cxd682x_chip_id": 145}})";
    }
};

TEST_F(SonyGroupBCard, TheProfilesChipIdComesUpWithoutAtscCore)
{
    ASSERT_EQ(Bring(), SONY_RESULT_OK);
    EXPECT_EQ(demod.chipId, 145u);
    EXPECT_EQ(demod.atscCoreOff, 1);
    EXPECT_TRUE(sony_demod_ChipGroupB(demod.chipId));
}

class SonyMonitors : public CxdCard {
protected:
    // Brings the demodulator into ATSC reception before each test. The monitor registers are
    // scripted only after the tune, so it runs against the model's own behaviour, and from then on
    // the tests supply the readings with Mon.
    void SetUp() override
    {
        CxdCard::SetUp();
        ASSERT_EQ(Bring(), SONY_RESULT_OK);
        const sony_atsc_tune_param tune{57000};
        ASSERT_EQ(sony_demod_atsc_Tune(&demod, &tune), SONY_RESULT_OK);
        chip->monitorScripted = true;
    }
    // Fills consecutive registers, lowest first, the way the multi-byte readings are laid out. The
    // start register plus the number of bytes must stay within the 256 registers of a bank.
    void Mon(u8 bank, u8 reg, std::vector<u8> bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i) chip->regs[SIM_CXD_MONITOR][bank][reg + i] = bytes[i];
    }
};

TEST_F(SonyMonitors, WithoutVqLockOnlyTheUnguardedOnesAnswer)
{
    // A two-byte reading with the low byte first. The top bits of the second byte are not part of
    // it: 0xD2 contributes 0x12, giving 0x1234.
    Mon(0x09, 0x63, {0x34, 0xD2});
    u8 vq = 9, agc = 9, ts = 9, unlock = 9;
    EXPECT_EQ(sony_demod_atsc_monitor_SyncStat(&demod, &vq, &agc, &ts, &unlock), SONY_RESULT_OK);
    EXPECT_EQ(vq, 0);
    EXPECT_EQ(unlock, 1);
    u32 ifAgc = 0;
    EXPECT_EQ(sony_demod_atsc_monitor_IFAGCOut(&demod, &ifAgc), SONY_RESULT_OK);
    EXPECT_EQ(ifAgc, 0x1234u);
    s32 snr = 0;
    u32 wer = 0;
    // These two are meaningless without VQ lock and are refused with a hardware state error, while
    // the gain reading above is delivered regardless.
    EXPECT_EQ(sony_demod_atsc_monitor_SNR(&demod, &snr), SONY_RESULT_ERROR_HW_STATE);
    EXPECT_EQ(sony_demod_atsc_monitor_PostRSWER(&demod, &wer), SONY_RESULT_ERROR_HW_STATE);
    u8 lock = 9;
    EXPECT_EQ(sony_demod_atsc_CheckTSLock(&demod, &lock), SONY_RESULT_OK);
    EXPECT_EQ(lock, 0) << "unlock detection is off by default";
}

TEST_F(SonyMonitors, RatesSnrAndOffsetsFromTheRegisters)
{
    // Sets VQ lock, which the readings below require.
    Mon(0x0D, 0x86, {0x01});
    struct Wer {
        u32 blocks, wer;
    };
    // The result is errors x 10^6 / blocks with 5 errors: 5,000,000 / 4095 and 5,000,000 / 4094
    // both come to 1221, and 5 in 5 blocks is the full 1,000,000.
    for (const Wer &w : {Wer{4094, 1221}, Wer{4095, 1221}, Wer{5, 1000000}}) {
        Mon(0x0D, 0x96, {5, 0x40});
        Mon(0x0D, 0x9A, {static_cast<u8>(w.blocks), static_cast<u8>(w.blocks >> 8), 0});
        u32 wer = 0;
        EXPECT_EQ(sony_demod_atsc_monitor_PostRSWER(&demod, &wer), SONY_RESULT_OK);
        EXPECT_EQ(wer, w.wer) << w.blocks;
    }
    // With no blocks the division is impossible, yet the overflow flag, 0x40 in the third byte,
    // still yields the full rate of 10^7. The flag must therefore be judged before the block
    // count.
    Mon(0x0D, 0x9A, {0, 0, 0});
    Mon(0x0D, 0x90, {0, 0, 0x40});
    u32 ber = 0;
    EXPECT_EQ(sony_demod_atsc_monitor_PreRSBER(&demod, &ber), SONY_RESULT_OK);
    EXPECT_EQ(ber, 10000000u) << "overflow, whatever the block count";
    // errors x 10^7 / (1656 x blocks), rounded; more errors than 1656 a block is no reading.
    struct Ber {
        u32 errors, blocks;
        s32 rc;
        u32 ber;
    };
    // One block still gives a reading for 3311 errors, above 10^7, and none for 3312, which is 2 x
    // 1656. The case with 100000 errors in 0x100000 blocks needs the third byte of both counts:
    // 10^12 / (1656 x 1048576) = 576 after rounding.
    for (const Ber &b : {Ber{3311, 1, SONY_RESULT_OK, 19993961}, Ber{3312, 1, SONY_RESULT_ERROR_HW_STATE, 0},
                         Ber{1656, 1, SONY_RESULT_OK, 10000000}, Ber{12345, 1000, SONY_RESULT_OK, 74547},
                         Ber{100000, 0x100000, SONY_RESULT_OK, 576}, Ber{5, 0, SONY_RESULT_ERROR_HW_STATE, 0}}) {
        // The third byte combines the valid flag 0x20 with the error count's upper bits. The shift
        // binds tighter than the OR: 100000 is 0x186A0, so the byte is 0x21.
        Mon(0x0D, 0x90, {static_cast<u8>(b.errors), static_cast<u8>(b.errors >> 8), static_cast<u8>(0x20 | b.errors >> 16)});
        Mon(0x0D, 0x9A, {static_cast<u8>(b.blocks), static_cast<u8>(b.blocks >> 8), static_cast<u8>(b.blocks >> 16)});
        // Reset for each case, so a refused reading is also seen to leave the result at 0.
        ber = 0;
        EXPECT_EQ(sony_demod_atsc_monitor_PreRSBER(&demod, &ber), b.rc) << b.errors << "/" << b.blocks;
        EXPECT_EQ(ber, b.ber) << b.errors << "/" << b.blocks;
    }

    // The result is 1000 times the ratio in dB and falls as the register value grows: 1000 times
    // the value is 30 dB less, and 70418 - 30000 = 40418.
    for (const auto &[v, snr] : {std::pair<u32, s32>{1, 70418}, {1000, 40418}}) {
        Mon(0x0D, 0x70, {static_cast<u8>(v), static_cast<u8>(v >> 8), 0});
        s32 out = 0;
        EXPECT_EQ(sony_demod_atsc_monitor_SNR(&demod, &out), SONY_RESULT_OK);
        EXPECT_EQ(out, snr);
    }
    // The sign is reversed and rounding is the same on both sides of 0. The step from 0 to 1 lies
    // between 272 and 273, so one Hz is about 545 units.
    for (const auto &[sum, hz] : {std::pair<s64, s32>{273, -1}, {272, 0}, {-273, 1}, {-272, 0}}) {
        EXPECT_EQ(sony_demod_atsc_CarrierOffsetFromSum(sum), hz) << sum;
    }
    // With the second reading at 0 the sum is 1155 x 18 = 20790, and 20790 / 545 is 38.1, which
    // with its sign reversed gives -38.
    Mon(0x06, 0xF8, {0x12, 0x00, 0x00});  // P = 18: S = 20790
    Mon(0x07, 0x30, {0x00, 0x00, 0x00});
    s32 offset = 0;
    EXPECT_EQ(sony_demod_atsc_monitor_CarrierOffset(&demod, &offset), SONY_RESULT_OK);
    EXPECT_EQ(offset, -38);

    Mon(0x06, 0x17, {0, 0, 0, 0, 0, 0});
    s32 ppm = 0;
    EXPECT_EQ(sony_demod_atsc_monitor_SamplingOffset(&demod, &ppm), SONY_RESULT_OK);
    // Ratio 0 estimates 12,000,000 Hz: 1,237,762 Hz too fast, in 1e-2 ppm.
    EXPECT_EQ(ppm, -static_cast<s32>(std::lround(1237762.0 * 1e8 / 10762238.0)));
    Mon(0x06, 0x17, {0, 0, 0, 0, 0, 0x08});
    EXPECT_EQ(sony_demod_atsc_monitor_SamplingOffset(&demod, &ppm), SONY_RESULT_ERROR_HW_STATE) << "negative ratio";
}

// Pre-RS symbol error rate: errors x 10^7 / (207 x blocks), rounded, with an
// 18-bit error count whose top two bits sit in the third byte.
TEST_F(SonyMonitors, PreRsSymbolErrorRateFromTheRegisters)
{
    Mon(0x0D, 0x86, {0x01});  // VQ lock
    struct Ser {
        u32 errors, blocks;
        u8 flags;  // bit 3 overflow, bit 2 valid
        s32 rc;
        u32 ser;
    };
    // 65541 is 0x10005 and 196608 is 0x30000, so losing the top two bits would leave 5 and 0. 415
    // errors in 2 blocks still give a reading, slightly above 10^7, while 621, which is 3 x 207,
    // do not. The overflow flag in the last case wins over both the missing valid flag and the
    // block count of 0.
    const Ser cases[] = {
        {207, 1, 0x04, SONY_RESULT_OK, 10000000},
        {65541, 1000, 0x04, SONY_RESULT_OK, 3166232},
        {196608, 1000, 0x04, SONY_RESULT_OK, 9497971},
        {12345, 1000, 0x04, SONY_RESULT_OK, 596377},
        {415, 2, 0x04, SONY_RESULT_OK, 10024155},
        {621, 2, 0x04, SONY_RESULT_ERROR_HW_STATE, 0},
        {5, 0, 0x04, SONY_RESULT_ERROR_HW_STATE, 0},
        {100000, 0x100000, 0x04, SONY_RESULT_OK, 4607},
        {5, 1, 0x00, SONY_RESULT_ERROR_HW_STATE, 0},
        {5, 0, 0x08, SONY_RESULT_OK, 10000000},
    };
    for (const Ser &c : cases) {
        SCOPED_TRACE(testing::Message() << c.errors << "/" << c.blocks << " flags " << int(c.flags));
        // The third byte packs three things: the error count's bits 16 and 17 in bits 0 and 1,
        // valid in bit 2 and overflow in bit 3. For 196608 errors with the valid flag it is 0x07.
        Mon(0x0D, 0x93, {static_cast<u8>(c.errors), static_cast<u8>(c.errors >> 8),
                         static_cast<u8>(c.flags | (c.errors >> 16))});
        // The block count takes three full bytes, lowest first; 0x100000 puts 0x10 into the last
        // one.
        Mon(0x0D, 0x9A, {static_cast<u8>(c.blocks), static_cast<u8>(c.blocks >> 8), static_cast<u8>(c.blocks >> 16)});
        u32 ser = 0;
        EXPECT_EQ(sony_demod_atsc_monitor_PreRSSER(&demod, &ser), c.rc);
        EXPECT_EQ(ser, c.ser);
    }
}

}  // namespace

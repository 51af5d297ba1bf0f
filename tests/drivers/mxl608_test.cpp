// MxL608 driver and board wrappers against the tuner model on bus 1 (port 0):
// the register framing, the tables' edge values, the spur entry, the power
// word, and a missing tuner failing instead of reading 0 dBm.
#include "drivers/mxl608/mxl608_ops.h"
#include "drivers/mxl608/mxl608_regs.h"

#include "drivers/drivers_fixture.h"
#include "sim/i2c_mxl608.h"
#include "sim/rf_world.h"

#include <memory>
#include <tuple>

namespace {

// Drives the MxL608 register functions and the board wrappers against a simulated tuner, and
// checks both the registers it ends up with and the bytes that crossed the bus. The fixture
// attaches the model to bus 1 and loads two RF carriers; each test then calls the driver and
// compares register pages or the transfer journal. The journal accumulates, so a test that
// compares whole transfer lists clears it just before the call. Registers also keep their values
// from call to call within a test, so some expectations rest on what an earlier case left behind.
constexpr u8 kPort = 0;
constexpr u8 kId = MXL608_I2C_ADDRESS;

class Mxl608Test : public drvtest::BusCard {
protected:
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        tuner = std::make_shared<SimI2cMxl608>(kPort);
        // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
        // without its tuner.
        ASSERT_EQ(SimI2c_Attach(1, kId, tuner), 0u);
        // The power test reads these levels back: 474000 kHz must give -400 hundredths of a dBm
        // and 602000 kHz -4550. A frequency with no carrier gives the noise floor.
        ASSERT_EQ(SimRf_LoadText(R"([{"port": 0, "carriers": [
            {"frequency_khz": 474000, "standard": "atsc", "level_dbm": -4},
            {"frequency_khz": 602000, "standard": "atsc", "level_dbm": -45.5}]}])"),
                  0u);
        // Cleared last, so entry 0 of the journal is the test's own first transfer.
        SimI2c_ClearJournal();
    }
    void TearDown() override
    {
        SimRf_LoadText("[]");
        drvtest::BusCard::TearDown();
    }
    // Both accessors look into the model directly. They add nothing to the journal, so a test may
    // mix them with transfer counts.
    u8 P0(u8 reg) const { return tuner->Reg(0, reg); }
    u8 P1(u8 reg) const { return tuner->Reg(1, reg); }
    // Shared with the simulated bus. A test can therefore change registers behind the driver's
    // back, and the pointer stays valid after the model is detached.
    std::shared_ptr<SimI2cMxl608> tuner;
};

TEST_F(Mxl608Test, ARegisterReadWritesPrefixAndRegisterThenReadsOneByte)
{
    // The stored byte is zeroed first, so the chip id read back has to come from the model's own
    // answer for register 0x18.
    tuner->regs[0][0x18] = 0;
    u8 value = 0xAA;
    EXPECT_EQ(MxLWare608_OEM_ReadRegister(kPort, kId, 0x18, &value), 0u);
    EXPECT_EQ(value, SIM_MXL608_CHIP_ID);
    const auto journal = SimI2c_Journal(1);
    // One register read is two entries: a write of prefix 0xFB and the register number, then a
    // read of one byte. A register write is a single entry without the prefix.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].bytes, (std::vector<u8>{0xFB, 0x18}));
    EXPECT_TRUE(journal[1].read);
    EXPECT_EQ(journal[1].bytes.size(), 1u);
    EXPECT_EQ(MxLWare608_OEM_WriteRegister(kPort, kId, 0x0F, 0x21), 0u);
    EXPECT_EQ(SimI2c_Journal(1).back().bytes, (std::vector<u8>{0x0F, 0x21}));
}

TEST_F(Mxl608Test, TunerModeSwitchesToTheHighIfValuesAbove35249kHz)
{
    struct Case {
        u8 mode;
        u32 ifKHz;
        u8 r5a, r5b, r5c;
    };
    // Each mode is tried close to the edge: 35249 still takes the low-IF values and 35250 the high
    // ones. Above the edge the modes agree on 0xD9, 0x16 and 0xB1; below it they differ.
    for (const Case &c : {Case{1, 35249, 0xF9, 0x18, 0xF1}, Case{1, 35250, 0xD9, 0x16, 0xB1},
                          Case{2, 35249, 0xFE, 0x18, 0xF1}, Case{0, 35249, 0xFE, 0x10, 0xB1},
                          Case{0, 44000, 0xD9, 0x16, 0xB1}}) {
        SCOPED_TRACE(c.ifKHz);
        // Switching the test clock on again restarts it at zero. Each pass can then expect exactly
        // 50000 us instead of a growing sum.
        Timer_SetTestClock(true);
        EXPECT_EQ(MxLWare608_API_CfgTunerMode(kPort, kId, c.mode, 0, c.ifKHz, 11), 0u);
        EXPECT_EQ(P0(0x5A), c.r5a);
        EXPECT_EQ(P0(0x5B), c.r5b);
        EXPECT_EQ(P0(0x5C), c.r5c) << "the cable table's own 0x5C stays";
        EXPECT_EQ(P0(0x03), 1);
        EXPECT_EQ(Timer_TestClockUs(), 50000u);
    }
    EXPECT_EQ(P0(0xEA), 0x0D);
    EXPECT_EQ(MxLWare608_API_CfgTunerMode(kPort, kId, 4, 0, 5000, 11), MXL608_INVALID);
    // Crystal selector 2 is reported as invalid, yet the remaining registers are written: 0xEA
    // drops from 0x0D to 0x00, and gain 7 still puts 0x40 + 7 - 5 = 0x42 into 0xDC. Mode 4, by
    // contrast, stops before any write.
    EXPECT_EQ(MxLWare608_API_CfgTunerMode(kPort, kId, 1, 2, 5000, 7), MXL608_INVALID);
    EXPECT_EQ(P0(0xEA), 0x00);
    EXPECT_EQ(P0(0xDC), 0x42);
}

TEST_F(Mxl608Test, ChannelTuneWritesFrequencyCodeRfRegistersAndSpurEntry)
{
    // Registers 0x10 and 0x11 hold the low and high byte of the frequency code: 474000 x 64 / 1000
    // = 30336 = 0x7680 gives 0x80 and 0x76. The spur entry is the pair 0x20, 0xD7 in 0xEA and
    // 0xEB. Modes 0 and 3 get it at 694.5 and 695 MHz, mode 2 does not. The row at 695500001 Hz
    // follows two spur rows, so it also shows the pair going back to 0x00, 0xD8.
    struct Case {
        u32 hz;
        u8 mode;
        u8 f10, f11, r7c, p1r31, ra9, rea, reb;
    };
    // Codes in 1/64 MHz, rounded: 474007 kHz is 30336.448, 474008 kHz 30337.012.
    for (const Case &c : {Case{474000000, 1, 0x80, 0x76, 0x1F, 0x81, 0x59, 0x00, 0xD8},
                          Case{474007000, 1, 0x80, 0x76, 0x1F, 0x81, 0x59, 0x00, 0xD8},
                          Case{474008000, 1, 0x81, 0x76, 0x1F, 0x81, 0x59, 0x00, 0xD8},
                          Case{474008999, 1, 0x81, 0x76, 0x1F, 0x81, 0x59, 0x00, 0xD8},
                          Case{700000000, 0, 0x00, 0xAF, 0x9F, 0xD1, 0x37, 0x00, 0xD8},
                          Case{695000000, 0, 0xC0, 0xAD, 0x1F, 0xC1, 0x37, 0x20, 0xD7},
                          Case{694500000, 3, 0xA0, 0xAD, 0x1F, 0xC1, 0x37, 0x20, 0xD7},
                          Case{695500001, 0, 0xE0, 0xAD, 0x1F, 0xC1, 0x37, 0x00, 0xD8},
                          Case{695000000, 2, 0xC0, 0xAD, 0x1F, 0x81, 0x59, 0x00, 0xD8},
                          Case{300000000, 0, 0x00, 0x4B, 0x1F, 0xC1, 0x59, 0x00, 0xD8}}) {
        SCOPED_TRACE(c.hz);
        EXPECT_EQ(MxLWare608_API_CfgTunerChanTune(kPort, kId, c.hz, 1, 0x20, c.mode), 0u);
        EXPECT_EQ(P0(0x10), c.f10);
        EXPECT_EQ(P0(0x11), c.f11);
        EXPECT_EQ(P0(0x7C), c.r7c);
        EXPECT_EQ(P1(0x31), c.p1r31);
        EXPECT_EQ(P0(0xA9), c.ra9);
        EXPECT_EQ(P0(0xEA), c.rea);
        EXPECT_EQ(P0(0xEB), c.reb);
        EXPECT_EQ(P0(0x12), 1);
        // Register 0 selects the page. A tune that ended on page 1 would send the next page 0
        // access to the wrong register.
        EXPECT_EQ(P0(0x00), 0) << "back on page 0";
        EXPECT_EQ(P0(0xB6) & 0x40, 0x40);
    }
    // Taken from the last row: code 0x4B00 is 19200, and 19200 / 64 is 300 MHz.
    EXPECT_EQ(tuner->TunedKHz(), 300000u);
}

TEST_F(Mxl608Test, ABadBandwidthStillStartsTheTuneButReportsFour)
{
    // This first tune supplies the old values. The refused bandwidth 8 must leave bandwidth code
    // 0x21 and the 474 MHz code in place while register 0x12 is still set to 1.
    MxLWare608_API_CfgTunerChanTune(kPort, kId, 474000000, 1, 0x21, 1);
    EXPECT_EQ(MxLWare608_API_CfgTunerChanTune(kPort, kId, 602000000, 1, 8, 1), MXL608_INVALID);
    EXPECT_EQ(P0(0x0F), 0x21);
    EXPECT_EQ(tuner->TunedKHz(), 474000u) << "the old frequency registers";
    EXPECT_EQ(P0(0x12), 1);
    SimI2c_ClearJournal();
    EXPECT_EQ(MxLWare608_API_CfgTunerChanTune(kPort, kId, 602000000, 0, 0x20, 1), 0u);
    EXPECT_EQ(Writes(1, kId), (std::vector<std::vector<u8>>{{0x12, 0x00}})) << "a stop and nothing else";
}

TEST_F(Mxl608Test, ManualIfLoopThroughAndPowerWords)
{
    EXPECT_EQ(MxLWare608_API_CfgTunerIFOutParam(kPort, kId, 6, 1, 0, 3, 5000), 0u);
    EXPECT_EQ(P0(0x06), 0xBD);
    EXPECT_EQ(P0(0x07), 0x00);
    EXPECT_EQ(P0(0x04) & 0x20, 0x20);
    EXPECT_EQ(P0(0x05), 0x23);
    EXPECT_EQ(MxLWare608_API_CfgTunerIFOutParam(kPort, kId, 6, 2, 0, 3, 5000), MXL608_INVALID);

    const u8 gain[4] = {3, 0, 0, 0};
    const u8 att[4] = {0, 0, 0, 0};
    // Gain code 3 in the first element alone gives 0x03 in register 0x62 and 0x00 in 0x63 of page
    // 1. Enabling also sets bit 4 of 0x96.
    EXPECT_EQ(MxLWare608_API_CfgTunerLoopThrough(kPort, kId, 1, gain, att), 0u);
    EXPECT_EQ(P1(0x62), 0x03);
    EXPECT_EQ(P1(0x63), 0x00);
    EXPECT_EQ(P1(0x96) & 0x10, 0x10);
    EXPECT_EQ(MxLWare608_API_CfgTunerLoopThrough(kPort, kId, 2, gain, att), MXL608_INVALID);
    // Only bit 4 of 0x96 changes; every other bit stays as read.
    for (const auto &[before, enable, after] :
         {std::tuple<u8, u8, u8>{0xA5, 1, 0xB5}, {0x5A, 1, 0x5A}, {0x5A, 0, 0x4A}, {0xA5, 0, 0xA5}, {0xFF, 0, 0xEF}}) {
        tuner->regs[1][0x96] = before;
        // The gain and attenuation pointers may be null. The call still succeeds and still
        // switches bit 4.
        EXPECT_EQ(MxLWare608_API_CfgTunerLoopThrough(kPort, kId, enable, nullptr, nullptr), 0u);
        EXPECT_EQ(P1(0x96), after) << std::hex << int(before) << " enable " << int(enable);
    }

    // -4 dBm is raw 0x3F0, -45.5 dBm -4550; no carrier the model's noise floor.
    struct Case {
        u32 hz;
        u8 lo, hi;
        s16 power;
        s32 dbm;
    };
    // The power word is ten bits, two's complement, in quarters of a dB. 0x3F0 is 1008 - 1024 =
    // -16, so -4 dBm; 0x34A is -182, so -45.5 dBm; 0x270 is -400, so -100 dBm. The wrapper then
    // drops the fraction towards zero, turning -4550 into -45.
    for (const Case &c : {Case{474000000, 0xF0, 0x03, -400, -4}, Case{602000000, 0x4A, 0x03, -4550, -45},
                          Case{40000000, 0x70, 0x02, -10000, -100}}) {
        MxLWare608_API_CfgTunerChanTune(kPort, kId, c.hz, 1, 0x20, 1);
        SimI2c_ClearJournal();
        s16 power = 1;
        EXPECT_EQ(MxLWare608_API_ReqTunerRxPower(kPort, kId, &power), 0u);
        EXPECT_EQ(power, c.power);
        const auto journal = SimI2c_Journal(1);
        // Two register reads of two transfers each, the low byte first. Entries 1 and 3 are the
        // data bytes.
        ASSERT_EQ(journal.size(), 4u);
        EXPECT_EQ(journal[1].bytes, (std::vector<u8>{c.lo}));
        EXPECT_EQ(journal[3].bytes, (std::vector<u8>{c.hi}));
        s32 dbm = 0;
        EXPECT_EQ(MxL608_GetRFStrength(kPort, 0, &dbm), 0u);
        EXPECT_EQ(dbm, c.dbm);
    }
    EXPECT_EQ(MxLWare608_API_ReqTunerRxPower(kPort, kId, nullptr), MXL608_INVALID);
}

using Pairs = std::vector<std::pair<u8, u8>>;

// Register writes to the tuner since the journal was cleared, without the
// address phase of the reads.
Pairs TunerWrites()
{
    Pairs out;
    for (const SimI2cJournal_st &e : SimI2c_Journal(1)) {
        // A register write and the address phase of a read both have two bytes, so only the 0xFB
        // prefix tells them apart. A write to a register numbered 0xFB would be dropped here as
        // well.
        if (!e.read && e.address == kId && e.bytes.size() == 2 && e.bytes[0] != 0xFB) {
            out.emplace_back(e.bytes[0], e.bytes[1]);
        }
    }
    return out;
}

// A list rather than a map, because order and repeats count: 0x6D is written twice, and register
// 0x00 switches to page 1 for 0x62 and back again.
const Pairs kOverwriteDefaults = {
    {0x14, 0x13}, {0x6D, 0x8A}, {0x6D, 0x0A}, {0xDF, 0x19}, {0x45, 0x1B}, {0xA9, 0x59}, {0xAA, 0x6A}, {0xBE, 0x4C},
    {0xCF, 0x25}, {0xD0, 0x34}, {0x77, 0xE7}, {0x78, 0xE3}, {0x6F, 0x51}, {0x7B, 0x84}, {0x7C, 0x9F}, {0x56, 0x41},
    {0xCD, 0x64}, {0xC3, 0x2C}, {0x9D, 0x61}, {0xF7, 0x52}, {0x58, 0x81}, {0x00, 0x01}, {0x62, 0x02}, {0x00, 0x00},
};
// Unlike the next table this one carries its own 0x5C, 0xEA and 0xDC rows. Modes 0 and 3 therefore
// add no 0x5C of their own and keep 0x1C in 0xDC whatever the gain, while 0xEA is written again
// with the crystal's value.
const Pairs kDigitalDvbc = {
    {0x0C, 0x00}, {0x13, 0x04}, {0x53, 0x7E}, {0x57, 0x91}, {0x5C, 0xB1}, {0x62, 0xF2}, {0x6E, 0x03},
    {0x6F, 0xD1}, {0x87, 0x77}, {0x88, 0x55}, {0x93, 0x33}, {0x97, 0x03}, {0xBA, 0x40}, {0x98, 0xAF},
    {0x9B, 0x20}, {0x9C, 0x1E}, {0xA0, 0x18}, {0xA5, 0x09}, {0xC2, 0xA9}, {0xC5, 0x7C}, {0xCD, 0x64},
    {0xCE, 0x7C}, {0xD5, 0x04}, {0xD9, 0x00}, {0xEA, 0x00}, {0xDC, 0x1C},
};
const Pairs kDigitalIsdbtAtsc = {
    {0x0C, 0x00}, {0x13, 0x04}, {0x53, 0xFE}, {0x57, 0x91}, {0x62, 0xC2}, {0x6E, 0x01}, {0x6F, 0x51}, {0x87, 0x77},
    {0x88, 0x55}, {0x93, 0x22}, {0x97, 0x02}, {0xBA, 0x30}, {0x98, 0xAF}, {0x9B, 0x20}, {0x9C, 0x1E}, {0xA0, 0x18},
    {0xA5, 0x09}, {0xC2, 0xA9}, {0xC5, 0x7C}, {0xCD, 0xEB}, {0xCE, 0x7F}, {0xD5, 0x03}, {0xD9, 0x04},
};

TEST_F(Mxl608Test, OverwriteDefaultsWritesItsTableInOrder)
{
    for (const u8 flag : {0, 1}) {
        SCOPED_TRACE(int(flag));
        SimI2c_ClearJournal();
        ASSERT_EQ(MxLWare608_API_CfgDevOverwriteDefaults(kPort, kId, flag), 0u);
        Pairs want = kOverwriteDefaults;
        // Page 1 register 0x31 = (old AND 0x2F) OR 0xD0, then page 0.
        const u8 r31 = static_cast<u8>((P1(0x31) & 0x2F) | 0xD0);
        // r31 is worked out from the register after the call has changed it. That gives the same
        // result, since 0xD0 and 0x2F share no bit and applying the rule twice changes nothing.
        want.insert(want.end(), {{0x00, 0x01}, {0x31, r31}, {0x00, 0x00}});
        if (flag == 1) want.emplace_back(0x0E, 0x04);
        EXPECT_EQ(TunerWrites(), want);
        EXPECT_EQ(P1(0x62), 0x02);
    }
}

// Each signal mode's table, then its IF registers on both sides of the high-IF
// edge, the crystal's 0xEA and the gain level's 0xDC.
TEST_F(Mxl608Test, TunerModeWritesTheTableAndRegistersOfEachMode)
{
    Pairs dvbt = kDigitalIsdbtAtsc;
    // Mode 2 uses the ISDB-T and ATSC table with only 0xCD and 0xCE replaced.
    for (auto &[reg, value] : dvbt) {
        if (reg == 0xCD) value = 0x64;
        if (reg == 0xCE) value = 0x7C;
    }
    struct Case {
        u8 mode;
        u32 ifKHz;
        const Pairs *table;
        Pairs after;  // 0x5A, 0x5B (, 0x5C)
    };
    const Case cases[] = {
        {0, 35249, &kDigitalDvbc, {{0x5A, 0xFE}, {0x5B, 0x10}}},
        {0, 35250, &kDigitalDvbc, {{0x5A, 0xD9}, {0x5B, 0x16}}},
        {3, 35249, &kDigitalDvbc, {{0x5A, 0xFE}, {0x5B, 0x10}}},
        {3, 44000, &kDigitalDvbc, {{0x5A, 0xD9}, {0x5B, 0x16}}},
        {1, 35249, &kDigitalIsdbtAtsc, {{0x5A, 0xF9}, {0x5B, 0x18}, {0x5C, 0xF1}}},
        {1, 35250, &kDigitalIsdbtAtsc, {{0x5A, 0xD9}, {0x5B, 0x16}, {0x5C, 0xB1}}},
        {2, 35249, &dvbt, {{0x5A, 0xFE}, {0x5B, 0x18}, {0x5C, 0xF1}}},
        {2, 35250, &dvbt, {{0x5A, 0xD9}, {0x5B, 0x16}, {0x5C, 0xB1}}},
    };
    for (const Case &c : cases) {
        for (const u8 xtal : {0, 1}) {
            for (const u8 gain : {4, 5, 7, 9, 10}) {
                SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " IF " << c.ifKHz << " crystal "
                                                << int(xtal) << " gain " << int(gain));
                SimI2c_ClearJournal();
                ASSERT_EQ(MxLWare608_API_CfgTunerMode(kPort, kId, c.mode, xtal, c.ifKHz, gain), 0u);
                Pairs want = *c.table;
                want.insert(want.end(), c.after.begin(), c.after.end());
                want.emplace_back(0xEA, xtal == 0 ? 0x0D : 0x0E);
                if (c.mode == 1 || c.mode == 2) {
                    // Gains 5 to 9 map to 0x40 to 0x44, so 7 gives 0x42. Gains 4 and 10 lie just
                    // outside and take the mode's default, 0x1C for mode 1 and 0x00 for mode 2.
                    const u8 dc = gain >= 5 && gain <= 9 ? static_cast<u8>(0x40 + gain - 5) : c.mode == 1 ? 0x1C : 0x00;
                    want.emplace_back(0xDC, dc);
                }
                // The sequence ends by writing 0 and then 1 to register 0x03. Reading the register
                // afterwards would show only the 1.
                want.insert(want.end(), {{0x03, 0x00}, {0x03, 0x01}});
                EXPECT_EQ(TunerWrites(), want);
            }
        }
    }
    SimI2c_ClearJournal();
    EXPECT_EQ(MxLWare608_API_CfgTunerMode(kPort, kId, 4, 0, 5000, 0), 4u);
    EXPECT_TRUE(TunerWrites().empty());
}

TEST_F(Mxl608Test, BringUpWrappersWriteTheCardSettings)
{
    MxL608TunerRecord record{MXL608_I2C_ADDRESS, 0, 8, 0, 1};
    EXPECT_EQ(MxL608_Initialize(kPort, &record), 0u);
    EXPECT_EQ(P0(0x01), 0x1C);
    EXPECT_EQ(P0(0x05), 0xEB);
    EXPECT_EQ(P0(0x04) & 0x3F, 6);
    EXPECT_EQ(P0(0x08) & 0x0D, 0x05);
    EXPECT_EQ(P0(0x09), 66);
    EXPECT_EQ(P0(0x0E), 0x14);
    EXPECT_EQ(P1(0x31), 0xD0);
    EXPECT_EQ(Count("DEBUG", "TUNER", "chipId=2, chipVersion=0, mxlwareVer = 1 1 1 7 0"), 1);

    // The second wrapper runs on the same tuner and must overwrite what the first one set: 0x01
    // goes from 0x1C to 0x0A, and the low six bits of 0x04 from 6 to 16.
    EXPECT_EQ(MxL608_Initialize_0373(kPort, &record), 0u);
    EXPECT_EQ(P0(0x01), 0x0A);
    EXPECT_EQ(P0(0x04) & 0x3F, 16);
    EXPECT_EQ(devId_608.load(), 0x60);
}

TEST_F(Mxl608Test, TuneWrappersPickModeAndBandwidthFromTheStandard)
{
    struct Case {
        u8 standard;
        u32 bandwidth;
        bool atsc;  // the _0373 wrapper
        u32 rc;
        u8 bandwidthCode;
        u8 tableMark;  // register 0x6F of the tuner-mode table
    };
    // The bandwidth may come in MHz (7), in Hz (8000000) or, in the _0373 wrapper, as a ready code
    // (0x21). The last row depends on the one before it: its tune fails on bandwidth 8, so
    // register 0x0F still shows 0x21.
    for (const Case &c : {Case{0, 7, false, 0, 0x21, 0x51}, Case{0, 8000000, false, 0, 0x22, 0x51},
                          Case{3, 8, false, 0, 0x00, 0xD1}, Case{1, 8, false, 0, 0x02, 0xD1},
                          Case{2, 8, true, 0, 0x20, 0x51}, Case{3, 0x21, true, 0, 0x21, 0xD1},
                          Case{3, 8, true, MXL608_WRAPPER_FAIL, 0x21, 0xD1}}) {
        SCOPED_TRACE(static_cast<int>(c.standard));
        MxL608TunerRecord record{MXL608_I2C_ADDRESS, 474000000, c.bandwidth, 0, c.standard};
        EXPECT_EQ(c.atsc ? MxL608_Lock_0373(kPort, &record) : MxL608_Lock(kPort, &record), c.rc);
        EXPECT_EQ(P0(0x0F), c.bandwidthCode);
        EXPECT_EQ(P0(0x6F), c.tableMark);
    }
    EXPECT_EQ(Count("ERROR", "TUNER", "[port:0]Error! chanTuneCfg.signalMode == MXL608_DIG_DVB_T_DTMB"), 2);
    EXPECT_EQ(P1(0x62), 0x03) << "the plain wrapper's loop-through";
    MxL608TunerRecord record{MXL608_I2C_ADDRESS, 474000000, 8, 0, 2};
    EXPECT_EQ(MxL608_GetStatus(kPort, &record), 0u);
    EXPECT_EQ(record.u32Locked, 1u);
    // A start argument of 0 stops the tuner. The status call then fails but still writes 0 to
    // u32Locked, whereas with no tuner on the bus it leaves the field alone.
    MxLWare608_API_CfgTunerChanTune(kPort, kId, 474000000, 0, 0x20, 1);
    EXPECT_EQ(MxL608_GetStatus(kPort, &record), MXL608_WRAPPER_FAIL);
    EXPECT_EQ(record.u32Locked, 0u);
}

// The controls nothing calls, register by register, on both sides of their
// choices.
TEST_F(Mxl608Test, PowerModeGpoLoopThroughAndAgcLockControls)
{
    struct Power {
        u8 mode, supply, standby;
        u32 rc;
        u8 enable, tune, p1;  // 0x0B, 0x12, page-1 0x60
    };
    // The 0xAA fill shows which registers a mode leaves alone. Mode 2 writes page 1 register 0x60
    // only with supply 1 and a nonzero standby value, whose upper bits are dropped: 0xC5 becomes
    // 0x05. Mode 0 succeeds without changing these registers.
    for (const Power c : {Power{1, 1, 0, 0, 1, 1, 0x0E}, Power{1, 0, 0, 0, 1, 1, 0x37},
                          Power{2, 1, 0xC5, 0, 0, 0, 0x05}, Power{2, 1, 0, 0, 0, 0, 0xAA},
                          Power{2, 0, 0xC5, 0, 0, 0, 0xAA}, Power{0, 1, 5, 0, 0xAA, 0xAA, 0xAA},
                          Power{3, 1, 5, MXL608_INVALID, 0xAA, 0xAA, 0xAA}}) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << "/" << int(c.supply) << "/" << int(c.standby));
        tuner->regs[0][0x0B] = 0xAA;
        tuner->regs[0][0x12] = 0xAA;
        tuner->regs[1][0x60] = 0xAA;
        EXPECT_EQ(MxLWare608_API_CfgDevPowerMode(kPort, kId, c.mode, c.supply, c.standby), c.rc);
        EXPECT_EQ(P0(0x0B), c.enable);
        EXPECT_EQ(P0(0x12), c.tune);
        EXPECT_EQ(P1(0x60), c.p1);
        EXPECT_EQ(P0(0) & 1, 0) << "back on page 0";
    }

    struct Gpo {
        u8 state, before, after;
        u32 rc;
    };
    // State 0 sets bits 4 and 5, state 1 sets bit 4 and clears bit 5, and state 2 clears only bit
    // 4. Since state 2 leaves bit 5 as it was, the status read must give 2 for both 0x00 and 0x20.
    for (const Gpo c : {Gpo{0, 0x00, 0x30, 0}, Gpo{1, 0xFF, 0xDF, 0}, Gpo{1, 0x00, 0x10, 0}, Gpo{2, 0xFF, 0xEF, 0},
                        Gpo{3, 0x5A, 0x5A, MXL608_INVALID}}) {
        tuner->regs[0][0x0A] = c.before;
        EXPECT_EQ(MxLWare608_API_CfgDevGPO(kPort, kId, c.state), c.rc) << int(c.state);
        EXPECT_EQ(P0(0x0A), c.after) << int(c.state);
    }
    for (const auto &[reg, state] : {std::pair{0x00, 2}, std::pair{0x20, 2}, std::pair{0x10, 1}, std::pair{0x30, 0}}) {
        tuner->regs[0][0x0A] = static_cast<u8>(reg);
        u8 v = 9;
        EXPECT_EQ(MxLWare608_API_ReqDevGPOStatus(kPort, kId, &v), 0u);
        EXPECT_EQ(v, state) << reg;
    }
    EXPECT_EQ(MxLWare608_API_ReqDevGPOStatus(kPort, kId, nullptr), MXL608_INVALID);

    tuner->regs[1][0x62] = 0xAA;
    tuner->regs[1][0x63] = 0xAA;
    EXPECT_EQ(MxLWare608_API_CfgTunerSouthAfricaLT(kPort, kId), 0u);
    EXPECT_EQ(P1(0x62), 0x95);
    EXPECT_EQ(P1(0x63), 0x00);
    EXPECT_EQ(P0(0) & 1, 0);

    // Only bit 3 of register 0x2C counts: 0x08 is locked, and 0xF7, every other bit set, is not.
    for (const auto &[reg, locked] : {std::pair{0x08, 1}, std::pair{0xF7, 0}}) {
        tuner->regs[0][0x2C] = static_cast<u8>(reg);
        u8 v = 9;
        EXPECT_EQ(MxLWare608_API_ReqTunerAGCLock(kPort, kId, &v), 0u);
        EXPECT_EQ(v, locked) << reg;
    }
    EXPECT_EQ(MxLWare608_API_ReqTunerAGCLock(kPort, kId, nullptr), MXL608_INVALID);

    // The model's synthesizer word is never 7: the PLL counts as bad; no
    // tuner: state 2.
    u8 pll = 9;
    EXPECT_EQ(MxLWare608_API_ReqDevPllState(kPort, kId, &pll), 0u);
    EXPECT_EQ(pll, 1);
    EXPECT_EQ(MxLWare608_API_ReqDevPllState(kPort, kId, nullptr), MXL608_INVALID);
    SimI2c_Detach(1, kId);
    EXPECT_NE(MxLWare608_API_ReqDevPllState(kPort, kId, &pll), 0u);
    EXPECT_EQ(pll, 2);
}

// One table row: the all-zero row ends a table (1, nothing on the bus); a
// full mask writes without reading; another mask keeps the other bits.
TEST_F(Mxl608Test, OneTableRowWritesItsMaskedValue)
{
    const MxL608RegRow_st end{0, 0, 0};
    SimI2c_ClearJournal();
    EXPECT_EQ(MxL608_Ctrl_WriteRegField(kPort, kId, &end), 1u);
    EXPECT_EQ(MxL608_Ctrl_WriteRegField(kPort, kId, nullptr), 1u);
    EXPECT_TRUE(SimI2c_Journal(1).empty());
    struct Case {
        MxL608RegRow_st row;
        u8 before, after;
        size_t transfers;  // a read is two (prefix, byte), a write one
    };
    // With mask 0x0F, 0xC3 keeps 0xC0 and takes 0x05, giving 0xC5. With 0xF0, value 0xA7 is cut to
    // 0xA0 and joins 0x0C, giving 0xAC. The last row has mask 0 but a nonzero value, so it is no
    // end marker: it reads and writes back the same byte.
    for (const Case c : {Case{{0x20, 0xFF, 0x5A}, 0xC3, 0x5A, 1}, Case{{0x20, 0x0F, 0x05}, 0xC3, 0xC5, 3},
                         Case{{0x20, 0xF0, 0xA7}, 0x3C, 0xAC, 3}, Case{{0x00, 0x00, 0x01}, 0x00, 0x00, 3}}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.row.reg) << " " << int(c.row.mask));
        tuner->regs[0][c.row.reg] = c.before;
        SimI2c_ClearJournal();
        EXPECT_EQ(MxL608_Ctrl_WriteRegField(kPort, kId, &c.row), 0u);
        EXPECT_EQ(P0(c.row.reg), c.after);
        EXPECT_EQ(SimI2c_Journal(1).size(), c.transfers);
    }
}

TEST_F(Mxl608Test, AMissingTunerFailsItsBringUpAndItsPowerRead)
{
    SimI2c_Detach(1, kId);
    MxL608TunerRecord record{MXL608_I2C_ADDRESS, 474000000, 8, 0, 2};
    EXPECT_EQ(MxL608_Initialize_0373(kPort, &record), MXL608_WRAPPER_FAIL);
    EXPECT_EQ(Count("ERROR", "TUNER", "[port:0]Error! MxLWare608_API_CfgDevSoftReset"), 1);
    s32 dbm = 7;
    // On failure the output becomes 0, which is also a possible level. Only the return code tells
    // the two apart.
    EXPECT_EQ(MxL608_GetRFStrength(kPort, 0, &dbm), MXL608_WRAPPER_FAIL);
    EXPECT_EQ(dbm, 0);
    record.u32Locked = 5;
    EXPECT_EQ(MxL608_GetStatus(kPort, &record), MXL608_WRAPPER_FAIL);
    EXPECT_EQ(record.u32Locked, 5u) << "unread, untouched";
    EXPECT_EQ(Count("ERROR", "TUNER", "[port:0]status != MXL608_TRUE"), 1);
}

// The same tuner model and carriers under another card profile, so that register access takes the
// DVB-T card's route.
class Mxl608TerrestrialCardTest : public Mxl608Test {
protected:
    std::string Profile() const override
    {
        return R"({"card": {"slot": 5, "board_value": 3, "port_count": 4}})";
    }
};

TEST_F(Mxl608TerrestrialCardTest, TheDvbTCardRoutesThroughTheAvl6882Access)
{
    ASSERT_EQ(Tuner_GetTunerType(), TUNER_TYPE_DVBTX);
    EXPECT_EQ(MxLWare608_OEM_WriteRegister(kPort, kId, 0x0F, 0x21), 0);
    EXPECT_EQ(P0(0x0F), 0x21);
    u8 value = 0;
    EXPECT_EQ(MxLWare608_OEM_ReadRegister(kPort, kId, 0x0F, &value), 0);
    EXPECT_EQ(value, 0x21);
    // A write of two bytes, then the read's two-byte address phase and its single byte, shown as
    // -1. The framing matches the other card's.
    EXPECT_EQ(Shape(1), (std::vector<int>{2, 2, -1}));
    // Port 4 is refused by the AVL6882 board layer without traffic.
    SimI2c_ClearJournal();
    EXPECT_EQ(MxLWare608_OEM_WriteRegister(4, kId, 0x0F, 0x22), MXL608_INVALID);
    EXPECT_TRUE(SimI2c_Journal(0).empty());
}

}  // namespace

// R850 driver against the tuner model on bus 1 (port 0): the port's framing
// and bit reversal, the presence check, bring-up with its calibrations, the
// PLL values of a tune, the band limits, the filter fallback, the level and
// the lock-driven gain set.
#include "drivers/r850/r850_ops.h"
#include "drivers/r850/r850_priv.h"
#include "drivers/r850/r850_regs.h"

#include "drivers/drivers_fixture.h"
#include "sim/i2c_r850.h"
#include "sim/rf_world.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the R850 driver against a simulated tuner and compares three views of it: the driver's
// shadow registers, the model's registers and the journal of bus transfers. Fixture tests start
// from reset driver state and a fresh model, call bring-up, a tune or a level query, and then
// check these views. The plain table tests need no bus and hold the driver's lookup tables against
// copies written out separately. Shadow, calibration results and the last tuned standard persist
// between calls, so the order of calls inside a test matters, and transfer counts start from a
// cleared journal.
constexpr u8 kTuner = 0;
constexpr u8 kAddress = 0x7C;

class R850Test : public drvtest::BusCard {
protected:
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        // The driver keeps its shadow and calibration results outside this fixture. Without the
        // reset, a bring-up in an earlier test would make the next R850_Init only reload its image
        // and skip the calibrations.
        R850_ResetState();
        model = std::make_shared<SimI2cR850>(kTuner);
        ASSERT_EQ(SimI2c_Attach(1, kAddress, model), 0u);
        ASSERT_EQ(SimRf_LoadText(R"([{"port": 0, "carriers": [
            {"frequency_khz": 474000, "standard": "dvbc", "level_dbm": -45},
            {"frequency_khz": 900000, "standard": "dtmb", "level_dbm": -30}]}])"),
                  0u);
        SimI2c_ClearJournal();
    }
    void TearDown() override
    {
        SimRf_LoadText("[]");
        // Reset again on the way out, so that tests in other files do not inherit a calibrated
        // tuner.
        R850_ResetState();
        drvtest::BusCard::TearDown();
    }
    // Single-register writes of one register in the journal.
    static u32 WritesOf(u8 reg)
    {
        u32 n = 0;
        for (const SimI2cJournal_st &e : SimI2c_Journal(1)) {
            // Two bytes are a register number and its value. Bursts are longer and the address
            // phase of a read is shorter, so a register changed only by a burst counts as 0 here.
            n += !e.read && e.bytes.size() == 2 && e.bytes[0] == reg ? 1 : 0;
        }
        return n;
    }
    static u32 Bursts()
    {
        u32 n = 0;
        for (const SimI2cJournal_st &e : SimI2c_Journal(1)) {
            // A full image burst is 41 bytes: the start register 8 and then registers 8 to 47. The
            // 49-byte burst of the presence check starts at register 0 and is not counted.
            n += !e.read && e.bytes.size() == 41 && e.bytes[0] == 8 ? 1 : 0;
        }
        return n;
    }
    // Shared with the bus. Writing its regs changes the chip without the driver's shadow knowing,
    // and its other fields choose how the calibrations and gain readings turn out.
    std::shared_ptr<SimI2cR850> model;
};

TEST_F(R850Test, ThePortFramesWritesAndReversesReadBytes)
{
    EXPECT_EQ(R850_Convert(0x01), 0x80);
    // Mirrored bit by bit: 0x98 is 1001 1000 and turns into 0001 1001, which is 0x19.
    EXPECT_EQ(R850_Convert(0x98), 0x19);
    R850_I2C one{0x17, 0xA5};
    EXPECT_EQ(I2C_Write(kTuner, &one), 1);
    EXPECT_EQ(model->regs[0x17], 0xA5);
    R850_I2C_Len len{};
    len.RegAddr = 0;
    len.Len = 3;
    EXPECT_EQ(I2C_Read_Len(kTuner, &len), 1);
    EXPECT_EQ(len.Data[0], 0x98);
    // Register 2 carries the lock flag in bit 6 and the value 55 in its low six bits. The crystal
    // check relies on both.
    EXPECT_EQ(len.Data[2], 0x40 + 55);
    const auto journal = SimI2c_Journal(1);
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].bytes, (std::vector<u8>{0x17, 0xA5}));
    EXPECT_EQ(journal[1].bytes, (std::vector<u8>{0x00}));
    EXPECT_TRUE(journal[2].read);
    EXPECT_EQ(journal[2].bytes[0], 0x19) << "on the wire bit-reversed";
    SimI2c_ClearJournal();
    // Port 4 is one past the last tuner. All three calls must return 0 before reaching the bus, as
    // must a null buffer.
    EXPECT_EQ(I2C_Write(4, &one), 0);
    EXPECT_EQ(I2C_Write_Len(4, &len), 0);
    EXPECT_EQ(I2C_Read_Len(4, &len), 0);
    EXPECT_EQ(I2C_Write(kTuner, nullptr), 0);
    EXPECT_TRUE(SimI2c_Journal(1).empty());
}

TEST_F(R850Test, ThePresenceCheckWantsTheIdentityAndTheReadBack)
{
    // A wrong identity ends the check after its first read. That is why there are 42 transfers
    // here and 45 in the good case, which goes on to a burst, an address and a read back.
    model->identity = 0x55;
    EXPECT_EQ(R850_IIC_CHECK(kTuner), 0);
    auto journal = SimI2c_Journal(1);
    ASSERT_EQ(journal.size(), 42u) << "40 single writes, the address, one read";
    EXPECT_EQ(journal[0].bytes, (std::vector<u8>{8, 0xCA}));
    EXPECT_EQ(journal[39].bytes, (std::vector<u8>{47, 0x41}));
    EXPECT_EQ(journal[41].bytes.size(), 48u);

    model->identity = 0x98;
    SimI2c_ClearJournal();
    EXPECT_EQ(R850_IIC_CHECK(kTuner), 1);
    journal = SimI2c_Journal(1);
    ASSERT_EQ(journal.size(), 45u);
    EXPECT_EQ(journal[42].bytes.size(), 49u) << "registers 0..47 in one burst";
    // The check leaves the chip holding another image than the shadow describes: register 8 is
    // 0xC0 on the chip and 0 in the shadow. An initial image has to be loaded before single fields
    // are changed through the shadow.
    EXPECT_EQ(model->regs[8], 0xC0);
    EXPECT_EQ(model->regs[47], 0x80) << "left on the image-calibration row 0";
    EXPECT_EQ(R850_GetShadow(kTuner, 8), 0) << "the shadow is not touched";

    SimI2c_SetFault(1, kAddress, SIM_I2C_FAULT_NACK);
    EXPECT_EQ(R850_IIC_CHECK(kTuner), 0);
}

TEST_F(R850Test, BringUpCalibratesTheMixerSideOfItsStandardOnce)
{
    ASSERT_EQ(R850_Init(kTuner, 23), 1);
    // DVB-C calibrates points 5 to 9 and leaves point 2 alone. In a correction byte the low four
    // bits are the magnitude and bit 5 the direction, hence the mask 0x2F: 0x03 is three steps
    // with the direction clear, 0x22 two steps with it set.
    for (u8 point : {5, 6, 7, 8, 9}) {
        const R850_IMR_Point p = R850_GetImrPoint(kTuner, point);
        EXPECT_EQ(p.Corr20 & 0x2F, 0x03) << "point " << int(point);
        EXPECT_EQ(p.Corr21 & 0x2F, 0x22) << "point " << int(point);
        EXPECT_EQ(p.IqCap, 1) << "point " << int(point);
    }
    EXPECT_EQ(R850_GetImrPoint(kTuner, 2).Level, 0) << "the low side is not calibrated for DVB-C";
    EXPECT_EQ(R850_GetImrAbnormal(kTuner), 0);
    EXPECT_EQ(R850_GetXtalPwr(kTuner), 1) << "drive level 0 passes: the PLL uses 1";
    EXPECT_EQ(R850_GetShadow(kTuner, 33) & 0xF8, 0x80 | 14 << 3) << "load capacitance 39";
    EXPECT_EQ(R850_GetShadow(kTuner, 34) & 0x08, 0x08);

    SimI2c_ClearJournal();
    // Calibration results outlive the call. A repeated bring-up for the same standard sends one
    // transfer and reuses the stored points.
    ASSERT_EQ(R850_Init(kTuner, 23), 1);
    const auto journal = SimI2c_Journal(1);
    ASSERT_EQ(journal.size(), 1u) << "the second call only reloads the initial image";
    EXPECT_EQ(journal[0].bytes[1], 0xCA);
}

TEST_F(R850Test, DtmbCalibratesTheLowSideAndAFarCorrectionMarksTheTunerAbnormal)
{
    // Seven steps is the first magnitude treated as abnormal; the next test uses six and stays
    // normal. The flag matters later, when R850_SetStandard decides whether to believe its own
    // filter calibration.
    model->bestCorr20 = -7;
    ASSERT_EQ(R850_Init(kTuner, 27), 1);
    const R850_IMR_Point p = R850_GetImrPoint(kTuner, 2);
    EXPECT_EQ(p.Corr20 & 0x2F, 0x27) << "direction set, magnitude 7";
    EXPECT_EQ(R850_GetImrPoint(kTuner, 7).Level, 0);
    EXPECT_EQ(R850_GetImrAbnormal(kTuner), 1);

    // A filter that never responds ends at bandwidth 3 and code 15: the
    // abnormal tuner takes standard 27's fallback (bandwidth 0, code 5, trim 1).
    model->filterSlope = 0;
    // The expected byte packs bandwidth into bits 6..5, the filter code into bits 4..1 and the
    // trim into bit 0: 0 << 5 | 5 << 1 | 1 = 0x0B. A calibration that was believed would have
    // ended at bandwidth 3 and code 15 instead.
    ASSERT_EQ(R850_SetStandard(kTuner, 27), 1);
    EXPECT_EQ(R850_GetShadow(kTuner, 23) & 0x7F, 0 << 5 | 5 << 1 | 1);
    EXPECT_EQ(model->regs[23] & 0x7F, 0 << 5 | 5 << 1 | 1);
}

TEST_F(R850Test, ANormalTunerKeepsItsSixStepCorrectionAndItsFilterCode)
{
    model->bestCorr20 = -6;
    ASSERT_EQ(R850_Init(kTuner, 27), 1);
    // This test and the previous one both end at 0x0B in register 23, one by measuring and the
    // other by fallback. The cleared flag is what shows that the measured path was taken.
    EXPECT_EQ(R850_GetImrAbnormal(kTuner), 0);
    ASSERT_EQ(R850_SetStandard(kTuner, 27), 1);
    // Reference 45 at code 0, first code more than 16 below: 6; code 5 with
    // the trim reads 28, also below: 5 with the trim set.
    EXPECT_EQ(R850_GetShadow(kTuner, 23) & 0x7F, 0 << 5 | 5 << 1 | 1);
}

// The two request options: Reg8Option 1 sets register 8 bits 7..6 to 11 and
// register 10 bit 1, any other value 01 and 0; Reg34Option 0 sets register 34
// bit 2, any other value clears it.
TEST_F(R850Test, TheRequestOptionsSetRegisters8And10And34)
{
    struct Case {
        u32 reg8Option, reg34Option;
        u8 reg8Bits, reg10Bit, reg34Bit;
    };
    // The third row uses values that neither option names: 2 must count as not 1, and 5 as not 0.
    // The last row sets the options against each other, so neither can be derived from the other.
    for (const Case &c : {Case{1, 1, 3, 1, 0}, Case{0, 0, 1, 0, 1}, Case{2, 5, 1, 0, 0}, Case{1, 0, 3, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.reg8Option << "/" << c.reg34Option);
        ASSERT_EQ(R850_SetPllData(kTuner, {474000, 23, c.reg8Option, c.reg34Option}), 1);
        EXPECT_EQ(R850_GetShadow(kTuner, 8) >> 6, c.reg8Bits);
        EXPECT_EQ((R850_GetShadow(kTuner, 10) >> 1) & 1, c.reg10Bit);
        EXPECT_EQ((R850_GetShadow(kTuner, 34) >> 2) & 1, c.reg34Bit);
        EXPECT_EQ((model->regs[34] >> 2) & 1, c.reg34Bit) << "written to the chip";
    }
}

// The slow AGC: register 47 bits 3..2 = 3; for standards 11, 12 and 26 a
// register 41 low nibble of at most 9 becomes 10.
TEST_F(R850Test, TheSlowAgcRaisesRegister41OnlyForItsThreeStandards)
{
    ASSERT_EQ(R850_Init(kTuner, 23), 1);
    for (u32 standard = 0; standard <= 30; ++standard) {
        // 9 is the highest nibble that is raised and 10 the lowest that is kept. The value 3 shows
        // that a low nibble goes straight to 10 and is not stepped up.
        for (const u8 nibble : {9, 10, 3}) {
            SCOPED_TRACE(testing::Message() << "standard " << standard << " nibble " << int(nibble));
            // Seeds the shadow without any bus traffic and keeps the upper nibble as it was. It
            // has to be repeated on each pass, because the call may have raised the nibble.
            r850::Reg(kTuner, 41) = static_cast<u8>((r850::Reg(kTuner, 41) & 0xF0) | nibble);
            ASSERT_EQ(R850_AGC_Slow(kTuner, standard), 1);
            EXPECT_EQ((R850_GetShadow(kTuner, 47) >> 2) & 3, 3);
            const bool raised = (standard == 11 || standard == 12 || standard == 26) && nibble <= 9;
            EXPECT_EQ(R850_GetShadow(kTuner, 41) & 0x0F, raised ? 10 : nibble);
        }
    }
}

TEST_F(R850Test, ADvbcTuneProgramsThePllOfTheExample)
{
    // The LO is 474000 - 5000 = 469000 kHz, and divider 8 puts the VCO at 3752000. Divided by
    // twice the 16000 kHz reference that is 117.25, so N is 117. N is stored less 13: 104 = 4 x 26
    // + 0 gives 26 in register 27 and 0 in the low bits of register 30.
    ASSERT_EQ(R850_SetPllData(kTuner, {474000, 23, 1, 1}), 1);
    EXPECT_EQ(R850_GetShadow(kTuner, 27) & 0x7F, 26) << "N 117";
    EXPECT_EQ(R850_GetShadow(kTuner, 30) & 0x03, 0);
    EXPECT_EQ((R850_GetShadow(kTuner, 30) >> 2) & 7, 2) << "divider 8";
    EXPECT_EQ(R850_GetShadow(kTuner, 34) & 0x03, 0) << "reference divider 0";
    // Register 29 is the high byte of the fraction and register 28 the low byte. 16382 of 65536 is
    // just under the remaining quarter.
    EXPECT_EQ(R850_GetShadow(kTuner, 29) << 8 | R850_GetShadow(kTuner, 28), 16382);
    EXPECT_EQ(R850_GetShadow(kTuner, 19) & 0x10, 0x10) << "LO below the RF";
    EXPECT_EQ(R850_GetShadow(kTuner, 8) & 0xC0, 0xC0);
    EXPECT_EQ(R850_GetShadow(kTuner, 10) & 0x02, 0x02);
    EXPECT_EQ(R850_GetShadow(kTuner, 34) & 0x04, 0);
    // The model works this frequency out from the registers it received, so it checks the whole
    // set of PLL fields together and not one by one.
    EXPECT_EQ(model->LoKHz(), 469000u);
    EXPECT_EQ(model->TunedKHz(), 474000u);
    EXPECT_EQ(R850_GetShadow(kTuner, 20) & 0x2F, 0x03) << "point 7's correction applied";
}

TEST_F(R850Test, EachReferenceDividerCodeHasItsReferenceBitsAndWait)
{
    struct Case {
        u8 divider;
        u32 kHz;
        u8 bits;
        u32 waitMs;
    };
    // Codes 1 and 2 both halve the crystal but have opposite bit patterns, so the frequency alone
    // does not identify the code. The wait grows as the reference falls: 16000 kHz waits 10 ms,
    // 8000 kHz 20 ms and 4000 kHz 40 ms.
    for (const Case c : {Case{0, 16000, 0b00, 10}, Case{1, 8000, 0b10, 20}, Case{2, 8000, 0b01, 20},
                         Case{3, 4000, 0b11, 40}}) {
        SCOPED_TRACE(int(c.divider));
        const R850_Reference r = R850_ReferenceOf(c.divider, 16000);
        EXPECT_EQ(r.kHz, c.kHz);
        EXPECT_EQ(r.bits, c.bits);
        EXPECT_EQ(r.waitMs, c.waitMs);
    }
    // Other crystals follow the same halving: 27000 / 2 = 13500 and 24000 / 2 = 12000.
    EXPECT_EQ(R850_ReferenceOf(1, 27000).kHz, 13500u);
    EXPECT_EQ(R850_ReferenceOf(2, 24000).kHz, 12000u);

    // On the tuner, after a tune that leaves the IF at 5000 kHz. LO 50000:
    // k = 55000 / 8000 = 6, even, so code 1 and R = 8000; D = 64, F = 3200000,
    // N = 200 (register 27 = 187 / 4 = 46, register 30 [1:0] = 3).
    ASSERT_EQ(R850_SetPllData(kTuner, {474000, 23, 1, 1}), 1);
    u64 before = Timer_TestClockUs();
    ASSERT_EQ(R850_PLL(kTuner, 50000, 27), 1);
    EXPECT_EQ(R850_GetShadow(kTuner, 34) & 0x03, 0b10);
    EXPECT_EQ(R850_GetShadow(kTuner, 27) & 0x7F, 46);
    EXPECT_EQ(R850_GetShadow(kTuner, 30) & 0x03, 3);
    EXPECT_EQ((R850_GetShadow(kTuner, 30) >> 2) & 7, 5) << "divider 64";
    EXPECT_EQ(R850_GetShadow(kTuner, 37) & 0x02, 0x02) << "k 6 is a harmonic";
    EXPECT_EQ(Timer_TestClockUs() - before, 20000u);
    // LO 58000: k = 7, odd, so code 0 and R = 16000: N = 116 (25 and 3).
    before = Timer_TestClockUs();
    ASSERT_EQ(R850_PLL(kTuner, 58000, 27), 1);
    EXPECT_EQ(R850_GetShadow(kTuner, 34) & 0x03, 0b00);
    EXPECT_EQ(R850_GetShadow(kTuner, 27) & 0x7F, 25);
    EXPECT_EQ(R850_GetShadow(kTuner, 30) & 0x03, 3);
    EXPECT_EQ(Timer_TestClockUs() - before, 10000u);
}

// Register 37 bit 1 marks a crystal harmonic: with the 16 MHz crystal k =
// (LO + IF) / 8000 of 6, 10, 12 or 48, and no other k on either side of them.
TEST_F(R850Test, TheHarmonicBitIsSetForItsFourMultiplesOnly)
{
    ASSERT_EQ(R850_SetPllData(kTuner, {474000, 23, 1, 1}), 1);  // leaves the IF at 5000 kHz
    struct Case {
        u32 k;
        u8 bit;
    };
    // Each marked k has its neighbours beside it, so a range test in place of the four exact
    // values would fail. 24 and 22 are in the list because they are even yet must stay unmarked.
    const Case cases[] = {{5, 0}, {6, 2}, {7, 0}, {9, 0}, {10, 2}, {11, 0}, {12, 2},
                          {13, 0}, {22, 0}, {24, 0}, {47, 0}, {48, 2}, {49, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.k);
        // The LO 1 MHz into the k-th step: k x 8000 + 1000 - 5000.
        ASSERT_EQ(R850_PLL(kTuner, c.k * 8000 - 4000, 27), 1);
        EXPECT_EQ(R850_GetShadow(kTuner, 37) & 0x02, c.bit);
    }
}

// The calibration preparation loads the image row of the card's 16 MHz
// crystal: kind 0 the image-calibration row, kind 2 the filter-calibration
// row, any other kind none (the registers stay as the bring-up left them).
// Registers 33 and 34 carry the crystal capacitance written over each row.
TEST_F(R850Test, CalibrationPreparationLoadsTheRowOfItsKindOnly)
{
    struct Case {
        u8 kind;
        const r850::Image *image;
    };
    // Index 1 is the 16 MHz row in all three arrays. Kinds 1 and 3 surround kind 2 to show that
    // only the exact numbers 0 and 2 load a calibration row.
    const Case cases[] = {{0, &r850::R850_IMR_CAL_Array[1]},
                          {1, &r850::R850_iniArray[1]},
                          {2, &r850::R850_LPF_CAL_Array[1]},
                          {3, &r850::R850_iniArray[1]}};
    // If two of these rows were equal, the loop below could not tell which one had been loaded, so
    // the test first makes sure that they differ.
    ASSERT_NE(r850::R850_IMR_CAL_Array[1], r850::R850_iniArray[1]);
    ASSERT_NE(r850::R850_LPF_CAL_Array[1], r850::R850_iniArray[1]);
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.kind));
        // Puts the initial image back before each kind. Without it, kinds 1 and 3 would find the
        // calibration row of the previous case in the shadow.
        ASSERT_EQ(R850_InitReg(kTuner), 1);
        ASSERT_EQ(R850_Cal_Prepare(kTuner, c.kind), 1);
        for (u8 reg = 8; reg < 48; ++reg) {
            if (reg == 33 || reg == 34) continue;
            EXPECT_EQ(R850_GetShadow(kTuner, reg), (*c.image)[reg]) << "register " << int(reg);
        }
    }
}

// The three register images of each crystal, registers 8..47, written out by hand.
// The standard settings of every code, as the settings table gives them.
TEST(R850Tables, StandardSettingsOfEveryCode)
{
    struct Row {
        std::vector<u32> codes;
        u8 bw, hpf;
        u16 ifKHz, calKHz;
        u8 mixerMode, amp;
    };
    // Codes with identical settings share a row. 31, 32 and 40 lie past the last standard and get
    // the same settings as codes 2 and 5; R850_SetPllData refuses such codes, but this lookup does
    // not.
    const Row rows[] = {
        {{0, 3}, 1, 8, 4570, 7550, 1, 4},    {{1, 4}, 1, 11, 4570, 7920, 1, 4},   {{2, 5}, 0, 12, 4570, 8450, 1, 4},
        {{6}, 1, 11, 1900, 7920, 1, 4},      {{7}, 0, 12, 5600, 10500, 1, 4},     {{8}, 0, 11, 5070, 9550, 1, 4},
        {{9}, 1, 5, 5070, 8100, 1, 4},       {{10}, 1, 5, 5070, 8100, 0, 7},      {{11}, 1, 10, 4063, 7070, 1, 7},
        {{12}, 1, 8, 4570, 7400, 1, 7},      {{13}, 0, 12, 4570, 8450, 0, 7},     {{14}, 1, 8, 4500, 7200, 0, 7},
        {{15}, 1, 5, 5070, 8050, 0, 7},      {{16, 19}, 1, 6, 5000, 7920, 1, 4},  {{17, 20}, 0, 9, 5000, 8450, 1, 4},
        {{18, 21}, 0, 10, 5000, 8700, 1, 4}, {{22}, 2, 1, 5000, 6000, 1, 4},      {{23}, 0, 11, 5000, 9250, 1, 4},
        {{24}, 1, 6, 5000, 8200, 1, 4},      {{25}, 1, 5, 5000, 8100, 0, 7},      {{26}, 1, 3, 5000, 7780, 1, 7},
        {{27}, 0, 11, 5000, 8800, 0, 7},     {{28}, 1, 6, 5000, 8100, 0, 7},      {{29}, 1, 5, 5000, 7920, 0, 7},
        {{30}, 1, 2, 2400, 7300, 1, 4},      {{31, 32, 40}, 0, 12, 4570, 8450, 1, 4},
    };
    for (const Row &r : rows) {
        for (const u32 code : r.codes) {
            SCOPED_TRACE(code);
            const r850::StdSettings s = r850::R850_Sys_Sel(code);
            EXPECT_EQ(s.BwClass, r.bw);
            EXPECT_EQ(s.HpfCorner, r.hpf);
            EXPECT_EQ(s.IfKHz, r.ifKHz);
            EXPECT_EQ(s.FiltCalKHz, r.calKHz);
            EXPECT_EQ(s.Reg18Bit6, 0);
            EXPECT_EQ(s.HpfNotch, 0);
            EXPECT_EQ(s.AgcClock, 1);
            EXPECT_EQ(s.Reg44Reg46, 2);
            EXPECT_EQ(s.Reg24Bits32, code == 27 ? 2 : 1);
            // R850_Sys_Sel returns most settings but leaves the mixer mode and the calibration
            // amplifier setting in the driver's shared state. They are checked straight after the
            // call, before the next code overwrites them.
            EXPECT_EQ(r850::St().R850_Mixer_Mode, r.mixerMode);
            EXPECT_EQ(r850::St().R850_Mixer_Amp_LPF_IMR_CAL, r.amp);
        }
    }
}

// The standard-and-frequency record of every group at both edges of each
// of its bands: the reference row with the band's differences.
TEST(R850Tables, StandardAndFrequencyRecordOfEveryGroupAndBand)
{
    using Diffs = std::vector<std::pair<u32, u8>>;
    // A field's position in this list is its number in the difference lists: field 0 is 4, field 1
    // is 90, field 13 is 144. Fields a band does not name keep the value given here.
    const r850::SysFreqSettings reference = {4, 90, 4, 74, 0, 5, 0, 2, 12, 9, 4, 2, 6, 144, 64, 1, 1, 9, 5, 0, 1, 0, 2,
                                             0, 1, 4, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 2, 1, 1, 0, 3, 1, 1, 1, 0};
    constexpr u32 TOP = 1002000;
    struct Band {
        std::vector<u32> codes;
        std::vector<std::pair<u32, u32>> ranges;  // inclusive, kHz
        Diffs diffs;
    };
    const Diffs isdbtLow = {{0, 5}, {1, 107}, {2, 5}, {5, 12}, {8, 15}, {11, 3}, {24, 0}, {25, 7}, {29, 1}, {30, 2}};
    Diffs isdbtLowB = isdbtLow;
    isdbtLowB.insert(isdbtLowB.end(), {{9, 11}, {10, 6}});
    const Diffs dtmbLow = {{1, 107}, {5, 10}, {6, 3}, {8, 9}, {11, 1}, {12, 4}, {20, 0}, {21, 2},
                           {22, 1},  {24, 0}, {27, 0}, {29, 1}, {30, 0}, {31, 0}};
    Diffs dtmbLowest = dtmbLow;
    dtmbLowest.emplace_back(7, 3);
    const Diffs j83c = {{0, 6}, {2, 5}, {3, 107}, {5, 12}, {6, 2}, {9, 11}, {20, 0},
                        {21, 2}, {22, 1}, {24, 0}, {25, 7}, {29, 1}, {30, 2}, {32, 1}};
    Diffs j83cHigh = j83c;
    j83cHigh.emplace_back(28, 3);
    const Diffs other = {{3, 90}, {8, 9}, {11, 3}, {12, 4}, {20, 0}, {21, 2}, {24, 0}, {28, 3}, {29, 1}};
    // Takes its first list by value, so the shared base list is unchanged after each use.
    auto plus = [](Diffs d, Diffs more) {
        d.insert(d.end(), more.begin(), more.end());
        return d;
    };
    const std::vector<u32> others = {0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22};
    // Bands are closed at both ends and neighbours lie 1 kHz apart. For code 23, 660000 kHz gives
    // the plain reference row, while 660001 changes field 2 to 3 and field 22 to 1. A row with
    // several ranges means that the same settings return in separate parts of the spectrum.
    const Band bands[] = {
        {{8, 9, 23, 24}, {{40000, 660000}}, {}},
        {{8, 9, 23, 24}, {{660001, TOP}}, {{2, 3}, {22, 1}}},
        {{10, 25}, {{40000, 335000}, {340001, 660000}}, {{0, 5}, {7, 0}, {25, 7}}},
        {{10, 25}, {{335001, 340000}, {660001, TOP}}, {{2, 3}, {7, 0}, {22, 1}, {25, 7}}},
        {{11}, {{40000, 340000}}, isdbtLow},
        {{12, 26}, {{40000, 340000}}, isdbtLowB},
        {{11, 12, 26},
         {{340001, 469999}, {488000, 679999}, {698000, TOP}},
         {{0, 5}, {2, 6}, {3, 107}, {5, 3}, {8, 14}, {11, 3}, {22, 3}, {25, 7}, {28, 3}, {29, 1}, {30, 2}}},
        {{11, 12, 26},
         {{470000, 487999}},
         {{0, 6}, {1, 140}, {2, 5}, {3, 107}, {5, 3}, {8, 14}, {11, 3}, {22, 3}, {25, 7}, {28, 3}, {29, 1}, {30, 2}}},
        {{11, 12, 26},
         {{680000, 691999}},
         {{0, 5}, {2, 6}, {3, 107}, {5, 3}, {8, 14}, {10, 5}, {11, 3}, {15, 2}, {17, 11}, {18, 4}, {22, 3}, {25, 7},
          {28, 3}, {29, 1}, {30, 2}}},
        {{11, 12, 26},
         {{692000, 697999}},
         {{0, 5}, {1, 91}, {2, 6}, {3, 107}, {5, 10}, {7, 3}, {10, 5}, {11, 3}, {15, 2}, {17, 11}, {18, 4}, {25, 7},
          {28, 3}, {29, 1}, {30, 2}}},
        {{13, 14, 27, 28}, {{40000, 100000}}, dtmbLowest},
        {{13, 14, 27, 28}, {{100001, 340000}}, dtmbLow},
        {{13, 14, 27, 28},
         {{340001, TOP}},
         {{5, 6}, {6, 2}, {8, 9}, {11, 1}, {12, 4}, {20, 0}, {21, 2}, {22, 0}, {24, 0}, {27, 0}, {28, 3}, {29, 1},
          {30, 0}, {31, 0}}},
        {{15, 29}, {{40000, 340000}}, j83c},
        {{15, 29}, {{340001, TOP}}, j83cHigh},
        {{30},
         {{40000, TOP}},
         {{3, 90}, {5, 4}, {8, 9}, {9, 11}, {10, 5}, {11, 3}, {12, 5}, {22, 1}, {24, 0}, {25, 0}, {28, 3}, {29, 1},
          {30, 0}, {31, 0}}},
        {{31, 32}, {{40000, TOP}}, {{5, 4}, {8, 9}, {11, 3}, {12, 4}, {20, 0}, {21, 2}, {24, 0}, {28, 3}, {29, 1}}},
        {others, {{40000, 340000}}, other},
        {others, {{340001, 662000}, {670001, 782000}, {790001, TOP}}, plus(other, {{5, 4}})},
        {others, {{662001, 670000}}, plus(other, {{5, 4}, {15, 4}})},
        {others, {{782001, 790000}}, plus(other, {{0, 5}, {5, 4}, {15, 2}, {33, 0}})},
    };
    for (const Band &b : bands) {
        r850::SysFreqSettings want = reference;
        for (const auto &[field, value] : b.diffs) want[field] = value;
        for (const u32 code : b.codes) {
            for (const auto &[lo, hi] : b.ranges) {
                // Only the two edges of each range are probed, as that is where a comparison with
                // the wrong strictness shows.
                for (const u32 rf : {lo, hi}) {
                    EXPECT_EQ(r850::R850_SysFreq_NrbDetOn_Sel(code, rf), want) << "code " << code << " at " << rf;
                }
            }
        }
    }
}

// The level tables, entry by entry, written out by hand.
TEST(R850Tables, EveryEntryOfTheLevelTables)
{
    auto numbers = [](const char *text) {
        std::vector<int> out;
        char *end = nullptr;
        // The text must end right after its last digit. On a trailing blank strtol would convert
        // nothing and leave end at p, and the loop would not advance.
        for (const char *p = text; *p != '\0'; p = end) out.push_back(static_cast<int>(std::strtol(p, &end, 10)));
        return out;
    };
    // Taking the table by reference keeps its array type, so std::begin and std::end see its full
    // length. A missing or extra entry then fails the comparison as well as a wrong one.
    auto entries = [](const auto &table) { return std::vector<int>(std::begin(table), std::end(table)); };
    const char *bands[4] = {
        "0 13 24 36 49 62 76 90 105 120 135 151 163 177 191 207 222 235 249 258 267 267 267 267 267 275 286 300 316 332 329 343",
        "0 12 23 35 48 62 77 91 107 125 142 161 171 182 194 208 220 230 242 248 255 255 255 255 255 270 285 303 320 335 321 338",
        "0 12 24 36 50 66 81 98 117 137 158 182 192 202 213 223 232 238 244 248 251 251 251 251 251 265 280 297 312 325 318 341",
        "0 11 23 35 49 64 80 96 114 134 153 173 184 193 202 209 215 220 222 225 227 227 227 227 227 240 254 268 281 292 307 323",
    };
    // One row per LNA band, 32 codes each. The repeated values at codes 20 to 24 are part of the
    // table: those codes add no gain.
    for (int band = 0; band < 4; ++band) {
        EXPECT_EQ(entries(r850::R850_LNA_Gain[band]), numbers(bands[band])) << "band " << band;
    }
    EXPECT_EQ(entries(r850::R850_LNA_FreqComp), numbers("6 4 4 3 3 4 3 2 2 1 0 -2 -3 -5 -6 -7 -10 -9 -9 -10 -9 -9 -8 -8 -6 -4 -3 -1 -1 0 8 10 10 11 11 9 10 8 4 4 1 0 0 -2 -2 -2 -2 -2 -1 -2 0 3 2 4 -2 6 6 4 3 4 2 0 -2 -4 -5 -7 10 7 6 4 3 2 1 0 -1 -1 -2 -2 -1 -2 -1 -2 -2 -2 -2 -3 0 0"));
    EXPECT_EQ(entries(r850::R850_RF_Gain), numbers("0 15 31 46 58 58 58 58 58 72 86 99 113 113 124 134"));
    EXPECT_EQ(entries(r850::R850_Mixer_Gain), numbers("0 0 0 0 10 22 34 46 58 70 82 93 102 122 142 142"));
    EXPECT_EQ(entries(r850::R850_Band_Offset), numbers("10 -10 -30 -10 20 20 20"));
    EXPECT_EQ(entries(r850::R850_IF_Rssi_Table), numbers("0 0 20 20 30 50 60 80 110 130 130 160 200 240 280 330 380 410 430 480 530 590 640 690 730 760 780 810 840 890 930 950 980 1010 1010 1030 1060 1100 1120 1140 1170 1180 1190 1210 1220 1260 1270 1300 1320 1320 1340 1340 1360 1390 1400 1420 1440 1450 1460 1480 1490 1510 1550 1600"));
}

// The filter fallback of an abnormal image calibration, one entry per
// standard 0..30, written out by hand.
TEST(R850Tables, EveryEntryOfTheFilterFallbackTables)
{
    const std::vector<int> bw = {3, 2, 2, 3, 2, 2, 2, 0, 0, 2, 2, 3, 2, 2, 3, 2,
                                 2, 2, 0, 2, 2, 0, 3, 0, 2, 2, 2, 0, 2, 2, 2};
    // The code and its trim are packed together: entry 27 is 11 = 5 << 1 | 1, which is what the
    // DTMB fallback test finds in the low five bits of register 23. Its bandwidth entry is 0.
    const std::vector<int> code = {3, 8, 2, 3, 8, 2, 8,  0, 8,  4,  7,  5, 16, 1, 5, 6,
                                   13, 1, 13, 13, 1, 13, 23, 11, 3, 11, 10, 11, 9, 8, 17};
    ASSERT_EQ(r850::R850_Default_BW.size(), 31u);
    ASSERT_EQ(r850::R850_Default_FilCode.size(), 31u);
    EXPECT_EQ(std::vector<int>(r850::R850_Default_BW.begin(), r850::R850_Default_BW.end()), bw);
    EXPECT_EQ(std::vector<int>(r850::R850_Default_FilCode.begin(), r850::R850_Default_FilCode.end()), code);
}

TEST(R850Images, EveryRowOfTheThreeImages)
{
    auto bytes = [](const char *hex) {
        // Eight zeros stand in for registers 0 to 7, so that an index into the row is the register
        // number itself.
        std::vector<u8> out(8, 0);  // registers 0..7 are never written
        char *end = nullptr;
        for (const char *p = hex; *p != '\0'; p = end) out.push_back(static_cast<u8>(std::strtoul(p, &end, 16)));
        return out;
    };
    // Works on its own copy of the row. Each derived image is thus stated only by the registers in
    // which it differs from the 24 MHz row.
    auto with = [](std::vector<u8> row, std::initializer_list<std::pair<u32, u8>> changes) {
        for (const auto &[reg, value] : changes) row[reg] = value;
        return row;
    };
    const auto ini0 = bytes("CA C0 72 50 00 E0 00 30 86 BB F8 B0 D2 81 CD 46 37 40 89 8C 55 95 07 23 21 F1 4C 5F C4 20 "
                            "A9 6C 53 AB 5B 46 B3 93 6E 41");
    const auto ini1 = bytes("CA C0 72 50 00 E0 01 30 06 BB F8 B0 F0 61 CD 14 37 42 81 92 00 E0 07 23 21 F1 8C 5F C4 00 "
                            "A9 6C 31 AB 5A 47 B3 93 E9 41");
    const auto imr0 = bytes("C0 49 3A 90 03 C1 61 71 17 F1 18 55 30 20 F3 ED 1F 1C 81 13 00 80 0A 07 21 71 54 F1 F2 A9 "
                            "BB 0B A3 F6 0B 44 92 17 E6 80");
    const auto lpf0 = bytes("C0 49 3F 90 13 E1 89 7A 07 F1 9A 50 30 20 E1 00 00 04 81 11 EF EE 17 07 31 71 54 B2 EE A9 "
                            "BB 0B A3 00 0B 44 92 1F E6 80");
    // Eight leading zeros and 40 parsed bytes. A lost or doubled byte in the text would shift
    // every later register, and it is caught here for the two initial images.
    ASSERT_EQ(ini0.size(), 48u);
    // Rows are ordered by crystal: 0 is 24 MHz, 1 is 16 MHz and 2 is 27 MHz. The 16 MHz initial
    // row is written out in full because it differs in many places, while the others are given as
    // changes.
    const std::vector<u8> ini[3] = {ini0, ini1, with(ini0, {{27, 0x8B}, {28, 0x4B}, {29, 0x68}, {30, 0x04}})};
    const std::vector<u8> imr[3] = {imr0, with(imr0, {{34, 0x94}, {37, 0x89}}), imr0};
    const std::vector<u8> lpf[3] = {
        lpf0, with(lpf0, {{27, 0x1C}, {28, 0x66}, {29, 0x66}, {30, 0x16}, {34, 0x94}, {35, 0xBB}, {37, 0x89}}),
        with(lpf0, {{35, 0xB0}})};
    for (u32 row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(std::vector<u8>(r850::R850_iniArray[row].begin(), r850::R850_iniArray[row].end()), ini[row]);
        EXPECT_EQ(std::vector<u8>(r850::R850_IMR_CAL_Array[row].begin(), r850::R850_IMR_CAL_Array[row].end()), imr[row]);
        EXPECT_EQ(std::vector<u8>(r850::R850_LPF_CAL_Array[row].begin(), r850::R850_LPF_CAL_Array[row].end()), lpf[row]);
    }
}

TEST(R850Images, The27MHzRowDiffersFromThe24MHzRowInRegisters27To30Only)
{
    const auto &row24 = r850::R850_iniArray[0];
    const auto &row27 = r850::R850_iniArray[2];
    // The slice runs from register 27 up to but not including 33. Its last two bytes, registers 31
    // and 32, are equal in both rows and mark the end of the difference.
    EXPECT_EQ((std::vector<u8>(row24.begin() + 27, row24.begin() + 33)),
              (std::vector<u8>{0x8C, 0x55, 0x95, 0x07, 0x23, 0x21}));
    EXPECT_EQ((std::vector<u8>(row27.begin() + 27, row27.begin() + 33)),
              (std::vector<u8>{0x8B, 0x4B, 0x68, 0x04, 0x23, 0x21}));
    for (u32 r = 0; r < row24.size(); ++r) {
        if (r < 27 || r > 30) {
            EXPECT_EQ(row27[r], row24[r]) << "register " << r;
        }
    }
}

TEST_F(R850Test, TheRfLimitsAreInclusiveAndRefuseBeforeAnyTransfer)
{
    ASSERT_EQ(R850_SetPllData(kTuner, {474000, 23, 1, 1}), 1);
    struct Case {
        u32 rf;
        u8 result;
    };
    // 40000 and 1002000 are accepted, and one kHz beyond either is refused. The journal must be
    // empty exactly when the result is 0, so the range is checked before anything reaches the
    // chip.
    for (const Case c : {Case{39999, 0}, Case{1002001, 0}, Case{40000, 1}, Case{1002000, 1}}) {
        SimI2c_ClearJournal();
        EXPECT_EQ(R850_SetFrequency(kTuner, c.rf, 23, 1, 1), c.result) << c.rf;
        EXPECT_EQ(SimI2c_Journal(1).empty(), c.result == 0) << c.rf;
    }
    SimI2c_ClearJournal();
    EXPECT_EQ(R850_SetPllData(kTuner, {474000, 31, 1, 1}), 0) << "standards end at 30";
    EXPECT_EQ(R850_SetPllData(4, {474000, 23, 1, 1}), 0);
    EXPECT_TRUE(SimI2c_Journal(1).empty());
}

TEST_F(R850Test, Standard11Near480MHzUsesTheQuarterReference)
{
    struct Case {
        u32 rf;
        u8 refBits;
        u8 agcClock;
    };
    // At 480000 kHz standard 11 uses reference bits 3, a quarter of the crystal, and clears the
    // AGC clock field. At 482000 it is back to the full crystal and clock 1. The LO stays 4063 kHz
    // below the RF in both cases, so the special reference must not move the tuned frequency.
    for (const Case c : {Case{480000, 3, 0}, Case{482000, 0, 1}}) {
        ASSERT_EQ(R850_SetPllData(kTuner, {c.rf, 11, 1, 1}), 1) << c.rf;
        EXPECT_EQ(R850_GetShadow(kTuner, 34) & 0x03, c.refBits) << c.rf;
        EXPECT_EQ((R850_GetShadow(kTuner, 47) >> 2) & 3, c.agcClock) << c.rf;
        EXPECT_EQ(model->LoKHz(), c.rf - 4063) << "standard 11's IF above the LO";
    }
}

TEST_F(R850Test, ASecondTuneOnTheStandardSkipsReloadAndFilterCalibration)
{
    ASSERT_EQ(R850_Init(kTuner, 23), 1);
    SimI2c_ClearJournal();
    // Bring-up for the same standard does not count as a tune, so this first tune still loads the
    // standard and calibrates the filter. The bursts are counted in three steps: a first tune
    // costs six, a second frequency on that standard two, and a new standard at an unchanged
    // frequency six again.
    ASSERT_EQ(R850_SetPllData(kTuner, {474000, 23, 1, 1}), 1);
    EXPECT_EQ(Bursts(), 6u) << "initial image, filter image, its PLL, initial image, PLL, tune";
    SimI2c_ClearJournal();
    ASSERT_EQ(R850_SetPllData(kTuner, {482000, 23, 1, 1}), 1);
    EXPECT_EQ(Bursts(), 2u) << "PLL and tune only";
    SimI2c_ClearJournal();
    ASSERT_EQ(R850_SetPllData(kTuner, {482000, 27, 1, 1}), 1);
    EXPECT_EQ(Bursts(), 6u) << "a new standard reloads and calibrates";
}

TEST_F(R850Test, WithoutImageCalibrationTheCorrectionsAreZero)
{
    model->regs[20] = 0x2F;
    model->regs[21] = 0xEF;
    // Loads the initial image without running any calibration. That image leaves 0xF0 and 0x61 in
    // registers 20 and 21, so the zeros found under the masks must have been written by R850_MUX
    // from the empty calibration points.
    ASSERT_EQ(R850_InitReg(kTuner), 1);
    EXPECT_EQ(R850_MUX(kTuner, 469000, 474000, 23), 1);
    EXPECT_EQ(model->regs[20] & 0x2F, 0);
    EXPECT_EQ(model->regs[21] & 0xEF, 0);
}

// Levels worked out by hand from the gain, offset, detector and correction
// tables for fixed gain codes. The tuned standard decides the code limits
// (16 MHz crystal image, then the standard's settings): DVB-C leaves the
// mixer at 10 with the extra mixer code on, DTMB above 340 MHz at 8 and
// DVB-T (8 MHz) at 12, both without it; the filter limit is 15 for all.
// Each point is read with two detector codes that leave the estimate 0.5 and
// 0.4 dB past a whole dB, so that a tenth of a dB more or less anywhere in
// the sum moves one of the two readings.
// By hand, 474 MHz with codes 14, 7, 8, 9: LNA band 2 code 14 = 213 (no
// frequency step there), RF 7 = 58, mixer 8 = 58, filter 9 x 153 / 10 = 137:
// sum 466; (20 - 466) x 100 = -44600; detector 29 (890) takes 8900 off:
// -53500, rounded away from zero -54; detector 32 (980): -54400, also -54.
// DVB-C at 475000 adds -6 (-60), the DVB-C/DTMB card's row 5 (-49).
TEST_F(R850Test, TheLevelComesFromTheGainTables)
{
    // A second worked case, DVB-C with codes 14, 7, 12, 9 and detector 31. The mixer is held at
    // 10, so the sum is 213 + 58 + 82 + 137 = 490 and the RF part -47000. The detector takes 9500
    // off: -56500 rounds to -57, and the correction -6 gives -63. With mixer 13 the extra code
    // adds 122 - 102 = 20, which makes it -65.
    struct Case {
        u32 standard;
        u32 kHz;
        SimI2cR850::Readings r;  // LNA, RF, mixer, filter, detector
        s32 plain;               // dBm, the multi-mode card's reading
        s32 twin;                // dBm, the DVB-C/DTMB card's reading
    };
    const Case cases[] = {
        {23, 474000, {14, 7, 8, 9, 29}, -60, -49},
        {23, 474000, {14, 7, 8, 9, 32}, -60, -49},
        {23, 475000, {14, 7, 8, 9, 27}, -59, -48},  // the row at 475000 is the first at or above
        {23, 475000, {14, 7, 8, 9, 37}, -61, -50},
        {23, 475001, {14, 7, 8, 9, 27}, -56, -47},
        {23, 475001, {14, 7, 8, 9, 37}, -58, -49},
        {23, 134999, {14, 7, 8, 9, 38}, -69, -57},
        {23, 134999, {14, 7, 8, 9, 27}, -65, -53},
        {23, 135000, {14, 7, 8, 9, 30}, -69, -57},
        {23, 135000, {14, 7, 8, 9, 38}, -70, -58},
        {23, 214999, {14, 7, 8, 9, 28}, -68, -56},
        {23, 214999, {14, 7, 8, 9, 30}, -68, -56},
        {23, 215000, {14, 7, 8, 9, 37}, -73, -61},
        {23, 215000, {14, 7, 8, 9, 29}, -70, -58},
        {23, 264999, {14, 7, 8, 9, 37}, -72, -60},
        {23, 264999, {14, 7, 8, 9, 29}, -69, -57},
        {23, 265000, {14, 7, 8, 9, 29}, -68, -56},
        {23, 265000, {14, 7, 8, 9, 32}, -68, -56},
        {23, 300000, {14, 7, 8, 9, 31}, -63, -52},
        {23, 300000, {14, 7, 8, 9, 28}, -61, -50},
        {23, 300001, {14, 7, 8, 9, 38}, -63, -52},
        {23, 300001, {14, 7, 8, 9, 27}, -59, -48},
        {23, 314999, {14, 7, 8, 9, 27}, -60, -49},
        {23, 314999, {14, 7, 8, 9, 37}, -62, -51},
        {23, 315000, {14, 7, 8, 9, 29}, -58, -47},
        {23, 315000, {14, 7, 8, 9, 32}, -58, -47},
        {23, 419999, {14, 7, 8, 9, 37}, -61, -48},
        {23, 419999, {14, 7, 8, 9, 29}, -58, -45},
        {23, 420000, {14, 7, 8, 9, 27}, -60, -47},
        {23, 420000, {14, 7, 8, 9, 37}, -62, -49},
        {23, 599999, {14, 7, 8, 9, 30}, -58, -48},
        {23, 599999, {14, 7, 8, 9, 38}, -59, -49},
        {23, 600000, {14, 7, 8, 9, 37}, -59, -49},
        {23, 600000, {14, 7, 8, 9, 29}, -56, -46},
        {23, 614999, {14, 7, 8, 9, 37}, -60, -51},
        {23, 614999, {14, 7, 8, 9, 29}, -57, -48},
        {23, 615000, {14, 7, 8, 9, 38}, -60, -51},
        {23, 615000, {14, 7, 8, 9, 27}, -56, -47},
        {23, 709999, {14, 7, 8, 9, 25}, -58, -47},
        {23, 709999, {14, 7, 8, 9, 31}, -59, -48},
        {23, 710000, {14, 7, 8, 9, 40}, -61, -50},
        {23, 710000, {14, 7, 8, 9, 25}, -56, -45},
        {23, 30000, {14, 7, 8, 9, 32}, -64, -52},  // below the LNA steps: the first
        {23, 30000, {14, 7, 8, 9, 40}, -65, -53},
        {23, 1000000, {14, 7, 8, 9, 40}, -55, -55},  // above them: the last; above every row: 0
        {23, 1000000, {14, 7, 8, 9, 25}, -50, -50},
        {23, 474000, {14, 7, 12, 9, 31}, -63, -52},  // mixer 12 held at 10
        {23, 474000, {14, 7, 12, 9, 28}, -61, -50},
        {23, 474000, {14, 7, 13, 9, 31}, -65, -54},  // 13 adds 12.2 - 10.2 dB
        {23, 474000, {14, 7, 13, 9, 28}, -63, -52},
        {23, 602000, {9, 7, 8, 9, 38}, -52, -43},  // LNA 9: no frequency step
        {23, 602000, {9, 7, 8, 9, 27}, -48, -39},
        {23, 602000, {10, 7, 8, 9, 31}, -53, -44},  // 10: 0.6 dB at 602 MHz
        {23, 602000, {10, 7, 8, 9, 28}, -51, -42},
        {23, 474000, {31, 15, 15, 15, 29}, -96, -85},  // saturated, still a level
        {23, 474000, {31, 15, 15, 15, 32}, -96, -85},
        {23, 474000, {14, 7, 8, 14, 38}, -70, -59},
        {23, 474000, {14, 7, 8, 14, 27}, -66, -55},
        {23, 474000, {14, 7, 8, 15, 40}, -72, -61},
        {23, 474000, {14, 7, 8, 15, 25}, -67, -56},
        {27, 602000, {14, 7, 8, 9, 37}, -47, -47},
        {27, 602000, {14, 7, 8, 9, 29}, -44, -44},
        {27, 602000, {14, 7, 9, 9, 37}, -47, -47},  // held at 8
        {27, 602000, {14, 7, 9, 9, 29}, -44, -44},
        {27, 602000, {14, 7, 13, 9, 37}, -47, -47},  // no extra code
        {27, 602000, {14, 7, 13, 9, 29}, -44, -44},
        {27, 900000, {14, 7, 8, 9, 37}, -54, -54},  // beyond the last row: 0
        {27, 900000, {14, 7, 8, 9, 29}, -51, -51},
        {18, 602000, {14, 7, 12, 9, 25}, -52, -52},
        {18, 602000, {14, 7, 12, 9, 31}, -53, -53},
        {18, 602000, {14, 7, 13, 9, 25}, -52, -52},  // held at 12, no extra code
        {18, 602000, {14, 7, 13, 9, 31}, -53, -53},
        {18, 900000, {14, 7, 8, 9, 37}, -47, -47},  // beyond the last row: the default 7
        {18, 900000, {14, 7, 8, 9, 29}, -44, -44},
        // Rounding half away from zero: 1500 thousandths give 2, 1400 give 1.
        {23, 474000, {0, 0, 0, 0, 5}, -4, 7},
        {23, 474000, {0, 0, 0, 0, 6}, -5, 6},
    };
    struct Limits {
        u32 standard;
        u32 kHz;
        u8 rfLimitCode;  // register 18 bit 2, register 16 bit 6
        u8 mixerField;   // register 22 bits 7..6
        u8 extraMixer;   // register 25 bit 1
        u8 filterLimit;  // register 22 bit 0
    };
    // The mixer field stands for the highest mixer code counted: 1 is code 8, 2 is code 10 and 3
    // is code 12. These values are checked after each tune, because every level below depends on
    // them.
    const Limits tunes[] = {{23, 474000, 0, 2, 1, 1}, {27, 602000, 0, 1, 0, 1}, {18, 602000, 0, 3, 0, 1}};
    u32 tuned = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.standard) + " at " + std::to_string(c.kHz));
        // The limits come from the tuned standard, while the tables are looked up with the
        // frequency passed to the level call. One tune therefore serves all cases of a standard,
        // including 30000 kHz, which could not be tuned at all.
        if (c.standard != tuned) {
            const Limits *t = std::find_if(std::begin(tunes), std::end(tunes),
                                           [&](const Limits &l) { return l.standard == c.standard; });
            ASSERT_NE(t, std::end(tunes));
            // Releases the codes fixed by the previous case, so that the calibrations in the
            // coming tune read values that respond to their settings.
            model->pinned.reset();
            ASSERT_EQ(R850_SetPllData(kTuner, {t->kHz, t->standard, 1, 1}), 1);
            ASSERT_EQ(((R850_GetShadow(kTuner, 18) >> 2) & 1) * 2 + ((R850_GetShadow(kTuner, 16) >> 6) & 1),
                      t->rfLimitCode);
            ASSERT_EQ(R850_GetShadow(kTuner, 22) >> 6, t->mixerField);
            ASSERT_EQ((R850_GetShadow(kTuner, 25) >> 1) & 1, t->extraMixer);
            ASSERT_EQ(R850_GetShadow(kTuner, 22) & 1, t->filterLimit);
            tuned = c.standard;
        }
        model->pinned = c.r;
        s32 plain = 0;
        s32 twin = 0;
        // Both functions read the same pinned codes. The difference between plain and twin
        // therefore comes from their correction tables: for DVB-C they differ, for standards 18
        // and 27 they agree.
        EXPECT_EQ(R850_GetTotalRssi(kTuner, c.kHz, c.standard, &plain), 1);
        EXPECT_EQ(R850_AVL6381_GetTotalRssi(kTuner, c.kHz, c.standard, &twin), 1);
        EXPECT_EQ(plain, c.plain);
        EXPECT_EQ(twin, c.twin);
    }
}

// Every row of each standard's level correction table: the first row at or
// above the frequency gives the correction, past the last row the default.
TEST(R850Levels, EveryRowOfEachStandardsCorrectionTable)
{
    struct Table {
        // The fallback is not 0 for every standard: past its last row the group of standard 2
        // gives 7 and that of standard 12 gives 2.
        std::vector<u32> standards;
        int twin;  // 1: the AVL6381 twin's table, 0: the plain one, -1: both
        s32 fallback;
        std::vector<std::pair<u32, s32>> rows;
    };
    const Table tables[] = {
        {{0, 3, 16, 19}, -1, 0, {{74000, -12}, {125000, -13}, {175000, -16}, {225000, -16}, {267500, -12}, {280000, -12}, {290000, -13}, {305000, -7}, {337500, -6}, {375000, -6}, {525000, -4}, {725000, -4}, {790000, -5}, {831000, -4}, {862000, -2}}},
        {{1, 4, 17, 20}, -1, 0, {{74000, -14}, {100000, -14}, {125000, -17}, {175000, -16}, {225000, -16}, {267500, -12}, {287500, -10}, {295000, -11}, {312500, -8}, {330000, -7}, {337500, -5}, {375000, -6}, {450000, -5}, {475000, -7}, {575000, -4}, {660000, -3}, {725000, -7}, {831000, -4}, {862000, -2}}},
        {{2, 5, 18, 21}, -1, 7, {{74000, -3}, {100000, -4}, {125000, -8}, {175000, -8}, {225000, -6}, {267500, -5}, {305000, -3}, {337500, 2}, {375000, 2}, {400000, 3}, {430000, 4}, {480000, 5}, {500000, 3}, {625000, 5}, {675000, 5}, {750000, 5}, {831000, 5}}},
        {{8, 23}, 0, 0, {{47000, -9}, {70000, -12}, {80000, -10}, {100000, -12}, {125000, -15}, {150000, -13}, {175000, -12}, {200000, -9}, {225000, -14}, {250000, -13}, {275000, -13}, {300000, -7}, {325000, -6}, {350000, -5}, {375000, -4}, {400000, -5}, {425000, -6}, {450000, -6}, {475000, -6}, {500000, -3}, {525000, -4}, {550000, -4}, {575000, -1}, {600000, -3}, {625000, -4}, {650000, -3}, {675000, -3}, {700000, -4}, {725000, -5}, {750000, -3}, {775000, -1}, {800000, -3}, {825000, -3}, {850000, -1}, {875000, 0}}},
        {{8, 23}, 1, 0, {{47000, 3}, {70000, 0}, {80000, -1}, {100000, -1}, {125000, -3}, {150000, -1}, {175000, -1}, {200000, -1}, {225000, -2}, {250000, -1}, {275000, -1}, {300000, 4}, {325000, 5}, {350000, 5}, {375000, 6}, {400000, 6}, {425000, 7}, {450000, 6}, {475000, 5}, {500000, 6}, {525000, 6}, {550000, 7}, {575000, 8}, {600000, 7}, {625000, 5}, {650000, 5}, {675000, 5}, {700000, 6}, {725000, 6}, {750000, 6}, {775000, 7}, {800000, 6}, {825000, 6}, {850000, 6}, {875000, 8}}},
        {{12, 26}, -1, 2, {{73500, -13}, {125000, -14}, {175000, -19}, {225000, -17}, {267500, -16}, {305000, -14}, {337500, -7}, {375000, -11}, {425000, -11}, {475000, -10}, {550000, -9}, {575000, -8}, {617000, -11}, {625000, -10}, {629000, -9}, {660000, -10}, {675000, -11}, {725000, -9}, {775000, -8}, {831000, -8}, {875000, -7}}},
        {{25}, -1, 0, {{73500, -12}, {125000, -17}, {175000, -14}, {225000, -21}, {267500, -16}, {275000, -12}, {285000, -14}, {295000, -11}, {305000, -11}, {337500, -8}, {375000, -8}, {425000, -6}, {475000, -7}, {500000, -9}, {550000, -5}, {625000, -5}, {650000, -6}, {675000, -7}, {725000, -5}, {775000, -5}, {831000, -5}, {875000, -3}}},
        {{27}, -1, 0, {{47000, 5}, {70000, 8}, {80000, 5}, {100000, 4}, {125000, 3}, {150000, 2}, {175000, 2}, {200000, 2}, {225000, 2}, {250000, 6}, {275000, 7}, {300000, 10}, {325000, 11}, {350000, 8}, {375000, 8}, {400000, 8}, {425000, 7}, {450000, 7}, {475000, 8}, {500000, 8}, {525000, 9}, {550000, 10}, {575000, 9}, {600000, 9}, {625000, 9}, {650000, 10}, {675000, 8}, {700000, 10}, {725000, 9}, {750000, 9}, {775000, 9}, {800000, 10}, {825000, 10}, {850000, 12}, {875000, 12}}},
    };
    for (const Table &t : tables) {
        for (const u32 standard : t.standards) {
            for (const bool twin : {false, true}) {
                // Tables marked -1 are run for both variants. Otherwise the variant that does not
                // belong to the table is skipped, since standards 8 and 23 have one table for
                // each.
                if (t.twin >= 0 && twin != (t.twin == 1)) continue;
                SCOPED_TRACE(testing::Message() << "standard " << standard << (twin ? " (AVL6381)" : ""));
                u32 previous = 0;
                for (size_t i = 0; i < t.rows.size(); ++i) {
                    const auto [kHz, dB] = t.rows[i];
                    EXPECT_EQ(R850_LevelCorrection(kHz, standard, twin), dB) << kHz;
                    // Tests the lowest frequency of the same row. In the first table 74000 gives
                    // -12 and 74001 already gives -13, so a lookup that took the nearest row or
                    // the one below would fail.
                    EXPECT_EQ(R850_LevelCorrection(previous + 1, standard, twin), dB) << previous + 1;
                    previous = kHz;
                }
                EXPECT_EQ(R850_LevelCorrection(previous + 1, standard, twin), t.fallback) << "past the last row";
                EXPECT_EQ(R850_LevelCorrection(0, standard, twin), t.rows.front().second);
            }
        }
    }
    // These standards have no correction table of their own and must give 0 in both variants.
    for (const u32 standard : {6u, 7u, 9u, 10u, 11u, 13u, 14u, 15u, 22u, 24u, 28u}) {
        EXPECT_EQ(R850_LevelCorrection(474000, standard, false), 0) << standard;
        EXPECT_EQ(R850_LevelCorrection(474000, standard, true), 0) << standard;
    }
}


TEST_F(R850Test, TheTwoHalvesOfTheLevelAndTheSaturationFlag)
{
    ASSERT_EQ(R850_SetPllData(kTuner, {474000, 23, 1, 1}), 1);
    struct Case {
        SimI2cR850::Readings r;
        s32 rfPart;  // (20 - the gain sum) x 100
        u8 saturated;
        s32 ifPart;  // the detector table, hundredths of a dB
    };
    // Row one is the worked sum 466: (20 - 466) x 100 = -44600. In row two the sum is 341 + 134 +
    // 122 + 229 = 826, where the mixer's 122 is code 10 plus the extra 142 - 102. Taking the
    // filter down to 14 or the LNA to 30 clears the saturation flag although the other gain codes
    // are still at their top.
    const Case cases[] = {{{14, 7, 8, 9, 30}, -44600, 0, 930},
                          {{31, 15, 15, 15, 63}, -80600, 1, 1600},
                          {{31, 15, 15, 14, 62}, -79100, 0, 1550},
                          {{30, 15, 15, 15, 1}, -78300, 0, 0},
                          {{0, 0, 0, 0, 2}, 2000, 0, 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.r.lna));
        model->pinned = c.r;
        s32 rfPart = 0;
        // Starts at a value that is neither 0 nor 1, so a flag that was never written cannot pass.
        u8 saturated = 9;
        EXPECT_EQ(R850_GetRfRssi(kTuner, 474000, 23, &rfPart, &saturated), 1);
        EXPECT_EQ(rfPart, c.rfPart);
        EXPECT_EQ(saturated, c.saturated);
        s32 ifPart = -1;
        EXPECT_EQ(R850_GetIfRssi(kTuner, &ifPart), 1);
        EXPECT_EQ(ifPart, c.ifPart);
    }
}

TEST_F(R850Test, ALevelWithoutItsIfPartFails)
{
    ASSERT_EQ(R850_SetPllData(kTuner, {474000, 23, 1, 1}), 1);
    // With the tuner not answering, the query must return 0 and leave the caller's level alone, so
    // a partial sum never reaches the caller.
    SimI2c_SetFault(1, kAddress, SIM_I2C_FAULT_NACK);
    s32 level = 12345;
    EXPECT_EQ(R850_AVL6381_GetTotalRssi(kTuner, 474000, 23, &level), 0);
    EXPECT_EQ(level, 12345);
}

TEST_F(R850Test, TheLockedGainSetFollowsAtTheNextLevelQueryOnce)
{
    ASSERT_EQ(R850_SetPllData(kTuner, {474000, 23, 1, 1}), 1);
    SimI2c_ClearJournal();
    // State 0 writes eight registers in a fixed order and sets bit 6 of register 10. That bit is
    // then used to see which gain set is active.
    ASSERT_EQ(R850_FEC_Lock_Set_Plusegain(kTuner, 0), 1);
    std::vector<u8> order;
    for (const SimI2cJournal_st &e : SimI2c_Journal(1)) {
        order.push_back(e.bytes[0]);
    }
    EXPECT_EQ(order, (std::vector<u8>{10, 26, 36, 37, 17, 38, 35, 20}));
    EXPECT_EQ(model->regs[10] & 0x40, 0x40);
    // The driver holds the current and the last applied lock state. Setting both to 0 means that
    // nothing is pending, so the next level query must not touch register 10.
    R850_UpdataLock(kTuner, 0);
    R850_UpdataLastLock(kTuner, 0);
    SimI2c_ClearJournal();
    // A state other than 0 and 1 is accepted, returns 1 and writes nothing.
    EXPECT_EQ(R850_FEC_Lock_Set_Plusegain(kTuner, 2), 1);
    EXPECT_TRUE(SimI2c_Journal(1).empty());

    s32 level = 0;
    ASSERT_EQ(R850_AVL6381_GetTotalRssi(kTuner, 474000, 23, &level), 1);
    EXPECT_EQ(WritesOf(10), 0u) << "same state: no change";
    // Only records the new state. The following level query sees that it differs from the last
    // one, writes the locked gain set and remembers it, so a further query does not write it
    // again.
    R850_UpdataLock(kTuner, 1);
    ASSERT_EQ(R850_AVL6381_GetTotalRssi(kTuner, 474000, 23, &level), 1);
    EXPECT_EQ(WritesOf(10), 1u);
    EXPECT_EQ(model->regs[10] & 0x40, 0);
    ASSERT_EQ(R850_AVL6381_GetTotalRssi(kTuner, 474000, 23, &level), 1);
    EXPECT_EQ(WritesOf(10), 1u) << "applied once";
}

}  // namespace

// The field setters no caller uses: each changes only its field, in the
// shadow and on the chip, from a shadow of all ones and of all zeros.
TEST_F(R850Test, FieldSettersChangeOnlyTheirFieldInShadowAndChip)
{
    struct Case {
        const char *what;
        u8 (*set)(u8, u8);
        u8 argument;
        u8 reg;
        u8 before;
        u8 after;
    };
    // Starting values of mostly ones or zeros reveal any neighbouring bit that changes. The LPF
    // bandwidth is not stored as given: 0 is field 0, 1 is field 2, and 2 or more is field 3, so
    // argument 1 gives 0x40 and 7 gives 0x60 on top of the kept bit 7. Crystal power is stored as
    // 3 minus the argument, so 0 gives 0x30.
    const Case cases[] = {
        {"LPF bandwidth 0", R850_SetLpfBw, 0, 23, 0xFF, 0x9F},
        {"LPF bandwidth 1", R850_SetLpfBw, 1, 23, 0x00, 0x40},
        {"LPF bandwidth 2", R850_SetLpfBw, 2, 23, 0x00, 0x60},
        {"LPF bandwidth 7", R850_SetLpfBw, 7, 23, 0x80, 0xE0},
        {"LPF offset 0x0A", R850_SetLpfOffset, 0x0A, 23, 0xFF, 0xEA},
        {"LPF offset 0x1F", R850_SetLpfOffset, 0x1F, 23, 0x00, 0x1F},
        {"HPF offset 5", R850_SetHpfOffset, 5, 24, 0xFF, 0x5F},
        {"HPF offset 15", R850_SetHpfOffset, 15, 24, 0x00, 0xF0},
        {"crystal gm 1", R850_Set_XTAL_GM, 1, 34, 0xFF, 0x7F},
        {"crystal gm 2", R850_Set_XTAL_GM, 2, 34, 0x00, 0x80},
        {"crystal power 0", R850_SetXtalPW, 0, 34, 0x00, 0x30},
        {"crystal power 1", R850_SetXtalPW, 1, 34, 0xFF, 0xEF},
        {"crystal power 3", R850_SetXtalPW, 3, 34, 0xFF, 0xCF},
        {"HPF notch on", R850_SetHpfNotch, 5, 23, 0x00, 0x80},
        {"HPF notch off", R850_SetHpfNotch, 0, 23, 0xFF, 0x7F},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the shadow is seeded; the chip still holds something else. Both must match
        // afterwards because the setter sends the whole shadow byte and not just its field.
        r850::Reg(kTuner, c.reg) = c.before;
        SimI2c_ClearJournal();
        ASSERT_EQ(c.set(kTuner, c.argument), 1);
        EXPECT_EQ(R850_GetShadow(kTuner, c.reg), c.after);
        EXPECT_EQ(model->regs[c.reg], c.after);
        EXPECT_EQ(WritesOf(c.reg), 1u);
        SimI2c_ClearJournal();
        EXPECT_EQ(c.set(4, c.argument), 0) << "tuner 4";
        EXPECT_TRUE(SimI2c_Journal(1).empty());
    }
}

// The gain readout with its own tables (L for the LNA and the RF code, M for
// the mixer, 14 per filter step), every entry of each written out by hand.
TEST_F(R850Test, GainReadoutOfEveryCode)
{
    // The RF code uses the first 16 entries of the same list. These numbers are separate from the
    // level tables: LNA code 14 is 176 here but 213 in band 2 there, so this total is not the sum
    // used for the level.
    const u16 L[32] = {0,   15,  26,  34,  50,  61,  75,  87,  101, 117, 130, 144, 154, 164, 176, 188,
                       199, 209, 220, 226, 233, 232, 232, 232, 232, 247, 262, 280, 296, 311, 296, 308};
    const u16 M[16] = {0, 0, 0, 0, 9, 22, 32, 44, 56, 68, 80, 90, 100, 100, 100, 100};
    // Pins one set of codes, checks that each comes back in its own field and returns the total.
    // With the other three codes at 0 the total is the single table entry under test.
    auto read = [&](u8 lna, u8 rf, u8 mixer, u8 filter) {
        model->pinned = SimI2cR850::Readings{lna, rf, mixer, filter, 30};
        R850_GainInfo g{};
        EXPECT_EQ(R850_GetRfGain(kTuner, &g), 1);
        EXPECT_EQ(g.lna, lna);
        EXPECT_EQ(g.rf, rf);
        EXPECT_EQ(g.mixer, mixer);
        EXPECT_EQ(g.filter, filter);
        return g.total;
    };
    for (u8 c = 0; c < 32; ++c) EXPECT_EQ(read(c, 0, 0, 0), L[c]) << "LNA " << int(c);
    for (u8 c = 0; c < 16; ++c) EXPECT_EQ(read(0, c, 0, 0), L[c]) << "RF " << int(c);
    for (u8 c = 0; c < 16; ++c) EXPECT_EQ(read(0, 0, c, 0), M[c]) << "mixer " << int(c);
    for (u8 c = 0; c < 16; ++c) EXPECT_EQ(read(0, 0, 0, c), 14 * c) << "filter " << int(c);
    // All four at their top: LNA 308, RF 188, mixer 100 and 15 filter steps of 14, which is 210.
    EXPECT_EQ(read(31, 15, 15, 15), 308 + 188 + 100 + 210);
    R850_GainInfo g{};
    EXPECT_EQ(R850_GetRfGain(4, &g), 0);
    EXPECT_EQ(R850_GetRfGain(kTuner, nullptr), 0);
}

TEST_F(R850Test, ManualGainModeFreezesTheReadCodes)
{
    // Automatic: register 13 bit 0 and register 12 bit 7 cleared, bit 6 set.
    for (const u8 before : {0x00, 0xFF}) {
        r850::Reg(kTuner, 13) = before;
        r850::Reg(kTuner, 12) = before;
        ASSERT_EQ(R850_RfGainMode(kTuner, 0), 1);
        EXPECT_EQ(model->regs[13], before & 0xFE);
        EXPECT_EQ(model->regs[12], (before & 0x3F) | 0x40);
    }
    ASSERT_EQ(R850_RfGainMode(kTuner, 2), 1) << "any value but 1 is automatic";
    EXPECT_EQ(model->regs[12], 0x7F);

    struct Case {
        u8 lna;
        u8 reg13Before;
        u8 reg13After;  // bit 0 set, bit 5 cleared, bit 4 ORed with LNA bit 4
    };
    // The first row takes bit 4 from the LNA code 0x15. In the second the LNA bit is 0 but bit 4
    // was already set and stays, because it is ORed in and not replaced. The third has neither and
    // ends at 0x01.
    for (const Case &c : {Case{0x15, 0x20, 0x11}, Case{0x05, 0x30, 0x11}, Case{0x05, 0x20, 0x01}}) {
        SCOPED_TRACE(int(c.lna));
        // The RF and mixer codes are the last ones read with registers 4 and 5.
        model->pinned = SimI2cR850::Readings{c.lna, 9, 12, 3, 30};
        R850_GainInfo g{};
        ASSERT_EQ(R850_GetRfGain(kTuner, &g), 1);
        r850::Reg(kTuner, 13) = c.reg13Before;
        r850::Reg(kTuner, 12) = 0x40;
        r850::Reg(kTuner, 39) = 0x0F;
        r850::Reg(kTuner, 26) = 0x0F;
        r850::Reg(kTuner, 7) = 0xF0;
        ASSERT_EQ(R850_RfGainMode(kTuner, 1), 1);
        EXPECT_EQ(model->regs[13], c.reg13After);
        EXPECT_EQ(model->regs[12], 0x80);
        // The frozen codes are split over several registers: the low nibble of the LNA code goes
        // to the upper half of register 39 (0x15 gives 0x5F), RF code 9 to the upper half of 26,
        // and mixer code 12 to the lower half of 7.
        EXPECT_EQ(model->regs[39], ((c.lna & 0x0F) << 4) | 0x0F);
        EXPECT_EQ(model->regs[26], 0x9F);
        EXPECT_EQ(R850_GetShadow(kTuner, 7), 0xFC);
    }
    EXPECT_EQ(R850_RfGainMode(4, 1), 0);
}

// Standby from a shadow of zeros and of ones, in each mode, and the wake-up
// that brings the shadow back.
TEST_F(R850Test, StandbyWritesItsSequenceAndWakeUpRestoresTheShadow)
{
    struct Case {
        u8 fill;
        u8 mode;
        std::vector<std::pair<u8, u8>> after;  // register, value
    };
    // Mode 1 ends with 0x33 in register 8 and the other modes with 0x73, whether the shadow began
    // as zeros or ones. In the other registers the fill shows through in the bits that standby
    // does not set or clear.
    const Case cases[] = {
        {0x00, 1, {{8, 0x33}, {9, 0xEE}, {10, 0xB9}, {11, 0xFE}, {12, 0x0F}, {13, 0x21}, {39, 0xF0}, {14, 0x04},
                   {25, 0x04}, {17, 0x40}, {42, 0x00}}},
        {0xFF, 0, {{8, 0x73}, {9, 0xEE}, {10, 0xB9}, {11, 0xFE}, {12, 0xFF}, {13, 0xFF}, {39, 0xFF}, {14, 0xF7},
                   {25, 0xFF}, {17, 0xFF}, {42, 0x0F}}},
        {0x00, 2, {{8, 0x73}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "fill " << int(c.fill) << " mode " << int(c.mode));
        for (u8 r = 8; r < 48; ++r) r850::Reg(kTuner, r) = c.fill;
        r850::Reg(kTuner, 30) = 0x5A;  // a register standby leaves alone
        SimI2c_ClearJournal();
        ASSERT_EQ(R850_Standby(kTuner, c.mode), 1);
        std::vector<u8> order;
        for (const SimI2cJournal_st &e : SimI2c_Journal(1)) {
            if (!e.read) order.push_back(e.bytes[0]);
        }
        // Registers 8 and 10 are written more than once, so their final values alone would not
        // reveal a changed order.
        EXPECT_EQ(order, (std::vector<u8>{8, 9, 10, 11, 12, 8, 10, 13, 39, 14, 25, 17, 42, 8}));
        for (const auto &[reg, value] : c.after) {
            EXPECT_EQ(R850_GetShadow(kTuner, reg), value) << "register " << int(reg);
            EXPECT_EQ(model->regs[reg], value) << "register " << int(reg);
        }
        EXPECT_EQ(R850_GetShadow(kTuner, 30), 0x5A);

        SimI2c_ClearJournal();
        ASSERT_EQ(R850_WakeUp(kTuner), 1);
        std::vector<std::vector<u8>> writes;
        for (const SimI2cJournal_st &e : SimI2c_Journal(1)) {
            if (!e.read) writes.push_back(e.bytes);
        }
        // One burst and four single writes. In the burst, byte 0 is the start register, so
        // register r sits at index 1 + r - 8.
        ASSERT_EQ(writes.size(), 5u);
        ASSERT_EQ(writes[0].size(), 41u) << "registers 8..47 in one burst";
        EXPECT_EQ(writes[0][0], 8);
        // The saved image with the wake-up bits forced on: 9 bit 5, 10 bit 7,
        // 11 bits 5..2, 12 bits 7..6.
        EXPECT_EQ(writes[0][1 + 9 - 8], c.fill | 0x20);
        EXPECT_EQ(writes[0][1 + 10 - 8], c.fill | 0x80);
        EXPECT_EQ(writes[0][1 + 11 - 8], c.fill | 0x3C);
        EXPECT_EQ(writes[0][1 + 12 - 8], c.fill | 0xC0);
        EXPECT_EQ(writes[0][1 + 30 - 8], 0x5A);
        EXPECT_EQ((std::vector<u8>{writes[1][0], writes[2][0], writes[3][0], writes[4][0]}),
                  (std::vector<u8>{9, 10, 12, 11}));
        // Then 9 bit 5 and 10 bit 7 cleared, 12 and 11 take their saved bits
        // back: the rest of the shadow is the one saved.
        auto woken = [&](u8 r) {
            if (r == 9) return static_cast<u8>(c.fill & ~0x20);
            if (r == 10) return static_cast<u8>(c.fill & ~0x80);
            return r == 30 ? static_cast<u8>(0x5A) : c.fill;
        };
        for (u8 r = 8; r < 48; ++r) EXPECT_EQ(R850_GetShadow(kTuner, r), woken(r)) << "register " << int(r);
        for (const u8 r : {9, 10, 11, 12}) EXPECT_EQ(model->regs[r], woken(r)) << "register " << int(r);
        SimI2c_ClearJournal();
        // The first wake-up uses up the saved image. A second one without a new standby succeeds
        // without any transfer, so it cannot put an outdated shadow back.
        ASSERT_EQ(R850_WakeUp(kTuner), 1);
        EXPECT_TRUE(SimI2c_Journal(1).empty()) << "awake already";
    }
    EXPECT_EQ(R850_Standby(4, 1), 0);
    EXPECT_EQ(R850_WakeUp(4), 0);
}

TEST_F(R850Test, ThePllLockBitAndTheRegisterDump)
{
    EXPECT_EQ(R850_PLL_Lock(kTuner), 1) << "register 2 bit 6 of the model";
    EXPECT_EQ(R850_PLL_Lock(4), 0);
    // 0x15 appears as 21 in the dump, which prints the codes in decimal. The dump goes to standard
    // output and ends with register 47.
    model->pinned = SimI2cR850::Readings{0x15, 9, 12, 3, 30};
    const std::string out = devtest::StdoutOf([] { EXPECT_EQ(R850_Dump_Data(kTuner), 1); });
    EXPECT_NE(out.find("Start Tuner Log...LNA=21, RF=9, Mixer=12, Filter=3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("R47=0x"), std::string::npos);
    EXPECT_EQ(out.find("R48="), std::string::npos);
    EXPECT_EQ(R850_Dump_Data(4), 0);
    EXPECT_EQ(I2C_Init(), 1);
    EXPECT_EQ(Close_I2C(), 1);
}

// The crystal check of the 16 MHz crystal, write by write, from a shadow of
// ones and of zeros; the model's PLL locks at drive level 0.
TEST_F(R850Test, TheCrystalCheckWritesItsDividerAndDriveSequence)
{
    using Writes = std::vector<std::pair<u8, u8>>;
    struct Case {
        u8 fill;
        Writes writes;
    };
    // The drive field is bits 5..4 of register 34 and starts at 3: 0xB6 and 0xB0 both carry it.
    // Register 31 is written twice to raise and drop bit 6, 0xC0 then 0x80, which its final value
    // alone would not show.
    const Case cases[] = {
        {0xFF, {{47, 0xFD}, {27, 0x9C}, {30, 0xEA}, {34, 0xBE}, {29, 0x8F}, {33, 0xFF}, {34, 0xB6}, {31, 0xC0},
                {31, 0x80}, {34, 0xB6}}},
        {0x00, {{47, 0x00}, {27, 0x1C}, {30, 0x0A}, {34, 0x80}, {29, 0x80}, {33, 0xF8}, {34, 0x80}, {31, 0x40},
                {31, 0x00}, {34, 0xB0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.fill));
        for (u8 r = 8; r < 48; ++r) r850::Reg(kTuner, r) = c.fill;
        SimI2c_ClearJournal();
        ASSERT_EQ(R850_Xtal_Check(kTuner), 1);
        Writes writes;
        for (const SimI2cJournal_st &e : SimI2c_Journal(1)) {
            if (!e.read && e.bytes.size() == 2) writes.emplace_back(e.bytes[0], e.bytes[1]);
        }
        EXPECT_EQ(writes, c.writes);
        // Holds the level that passed, counted from 0. The level the PLL uses is one higher, as
        // the bring-up test shows.
        EXPECT_EQ(r850::St().R850_Xtal_Pwr_tmp[kTuner], 0) << "level 0 passed";
    }
    EXPECT_EQ(R850_Xtal_Check(4), 0);
}

// A tuner index past 3 or a missing output: 0, and nothing on the bus.
TEST_F(R850Test, BadTunersAndMissingOutputsAreRefusedOffTheBus)
{
    s32 v = 12345;
    u8 flag = 9;
    // Both buffers are valid, so in the cases for tuner 4 the index is the only possible reason
    // for refusal.
    R850_I2C one{8, 0};
    R850_I2C_Len many{};
    many.RegAddr = 0;
    many.Len = 4;
    struct Case {
        const char *what;
        std::function<u8()> call;
    };
    const Case cases[] = {
        {"IF part, tuner 4", [&] { return R850_GetIfRssi(4, &v); }},
        {"IF part, no output", [&] { return R850_GetIfRssi(kTuner, nullptr); }},
        {"RF part, tuner 4", [&] { return R850_GetRfRssi(4, 474000, 23, &v, &flag); }},
        {"RF part, no level", [&] { return R850_GetRfRssi(kTuner, 474000, 23, nullptr, &flag); }},
        {"RF part, no flag", [&] { return R850_GetRfRssi(kTuner, 474000, 23, &v, nullptr); }},
        {"total, tuner 4", [&] { return R850_GetTotalRssi(4, 474000, 23, &v); }},
        {"total, no output", [&] { return R850_GetTotalRssi(kTuner, 474000, 23, nullptr); }},
        {"twin total, tuner 4", [&] { return R850_AVL6381_GetTotalRssi(4, 474000, 23, &v); }},
        {"lock gain, tuner 4", [&] { return R850_FEC_Lock_Set_Plusegain(4, 0); }},
        {"write, tuner 4", [&] { return I2C_Write(4, &one); }},
        {"write, no buffer", [&] { return I2C_Write(kTuner, nullptr); }},
        {"burst, tuner 4", [&] { return I2C_Write_Len(4, &many); }},
        {"read, tuner 4", [&] { return I2C_Read_Len(4, &many); }},
        {"read, no buffer", [&] { return I2C_Read_Len(kTuner, nullptr); }},
    };
    for (const Case &c : cases) {
        SimI2c_ClearJournal();
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_TRUE(SimI2c_Journal(1).empty()) << c.what;
    }
    // Every call above that was given an output shared this variable, so one check covers them
    // all.
    EXPECT_EQ(v, 12345) << "no output written";
}

// Each field of the standard-and-frequency record lands in its register
// field after a tune, by the mapping of the settings table; records of six
// groups and bands, so every field takes more than one value.
TEST_F(R850Test, EveryFieldOfTheFrequencyRecordReachesItsRegister)
{
    // Field is the index into the frequency record, reg with hi and lo the bits it lands in, and
    // value the coding between them. Because value is a plain function pointer, the lambdas in the
    // table cannot capture anything.
    struct Map {
        u8 field, reg, hi, lo;
        int (*value)(int n);
    };
    auto same = [](int n) { return n; };
    // Some fields are stored inverted: field 0 with value 4 is written as 7 - 4 = 3. Field 4 is
    // split, its upper bit going to register 18 and its lower to register 16. Field 15 drives
    // three registers at once; for 2 they receive 3, 0 and 0, for 3 they receive 3, 1 and 0.
    const Map maps[] = {
        {0, 38, 2, 0, [](int n) { return 7 - n; }},
        {1, 39, 7, 0, same},
        {2, 38, 6, 4, [](int n) { return 7 - n; }},
        {3, 42, 7, 0, same},
        {4, 18, 2, 2, [](int n) { return (n >> 1) & 1; }},
        {4, 16, 6, 6, [](int n) { return n & 1; }},
        {5, 40, 7, 4, [](int n) { return 15 - n; }},
        {6, 26, 3, 2, same},
        {7, 26, 7, 6, same},
        {8, 40, 3, 0, [](int n) { return 15 - n; }},
        {11, 22, 7, 6, same},
        {12, 44, 3, 1, [](int n) { return 7 - n; }},  // R850_Chip 1
        {16, 13, 5, 5, same},
        {17, 44, 7, 4, same},
        {18, 45, 7, 4, same},
        {19, 37, 2, 2, same},
        {20, 25, 6, 6, same},
        {21, 37, 7, 6, same},
        {22, 46, 3, 2, same},
        {23, 11, 7, 7, same},
        {24, 25, 1, 1, same},
        {25, 19, 2, 0, same},
        {26, 10, 6, 6, same},
        {27, 10, 4, 4, same},
        {28, 24, 1, 0, same},
        {29, 17, 4, 4, same},
        {30, 13, 2, 1, same},
        {31, 21, 4, 4, same},
        {32, 46, 7, 7, same},
        {33, 31, 1, 1, same},
        {34, 38, 3, 3, same},
        {35, 35, 6, 6, same},
        {36, 31, 5, 4, same},
        {37, 26, 1, 0, same},
        {38, 36, 3, 2, same},
        {39, 31, 2, 2, same},
        {40, 35, 1, 0, same},
        {41, 17, 1, 1, same},
        {42, 46, 5, 5, same},
        {43, 47, 7, 6, same},
        {44, 36, 5, 4, same},
        {15, 45, 1, 0, [](int n) { return n == 0 || n > 4 ? 0 : 3; }},
        {15, 31, 0, 0, [](int n) { return n == 0 || n > 4 || n == 1 || n == 3 ? 1 : 0; }},
        {15, 32, 5, 5, [](int n) { return n == 0 || n > 4 || n == 1 || n == 4 ? 1 : 0; }},
    };
    const std::pair<u32, u32> tunes[] = {{23, 474000}, {27, 500000}, {11, 600000}, {30, 500000}, {0, 100000},
                                         {12, 690000}, {10, 700000}, {13, 90000}};
    for (const auto &[standard, rf] : tunes) {
        SCOPED_TRACE(testing::Message() << "standard " << standard << " at " << rf);
        for (const bool ones : {true, false}) {
            // Every mapped field starts at the other value, so one the tune
            // does not write shows.
            for (const Map &m : maps) {
                const u8 bits = static_cast<u8>(((1u << (m.hi - m.lo + 1)) - 1) << m.lo);
                u8 &reg = r850::Reg(kTuner, m.reg);
                // Seeds the shadow only. A field that the tune forgets keeps the seed, and as it
                // is run once with ones and once with zeros, at least one of the two passes must
                // disagree.
                reg = static_cast<u8>(ones ? (reg | bits) : (reg & ~bits));
            }
            // Called directly and not through R850_SetPllData, which reloads the initial image for
            // a new standard and would wipe the seeded bits.
            ASSERT_EQ(R850_SetFrequency(kTuner, rf, standard, 0, 1), 1);
            // The expected values come from the driver's own lookup. That is enough here, since
            // the table test checks the record itself; this test covers only the way from record
            // to register.
            const r850::SysFreqSettings f = r850::R850_SysFreq_NrbDetOn_Sel(standard, rf);
            for (const Map &m : maps) {
                const int width = m.hi - m.lo + 1;
                const int got = (R850_GetShadow(kTuner, m.reg) >> m.lo) & ((1 << width) - 1);
                EXPECT_EQ(got, m.value(f[m.field])) << "field " << int(m.field) << " in register " << int(m.reg);
            }
            // Registers 41 and 43 each join two fields that use different halves of the byte: with
            // the reference values 9 and 144 register 41 becomes 0x99, and 4 with 64 makes
            // register 43 0x44.
            EXPECT_EQ(R850_GetShadow(kTuner, 41), f[9] | f[13]);
            EXPECT_EQ(R850_GetShadow(kTuner, 43), f[10] | f[14]);
        }
    }
}

namespace {

// A tuner whose PLL settles (register 2 bits 5..0 within 55 +- 6) only at
// one crystal drive field; register 2 bit 6 (locked) always set.
struct OneDriveLevel : SimI2cR850 {
    using SimI2cR850::SimI2cR850;
    int settlesAt = -1;  // register 34 bits 5..4; -1 never
    u32 index = 0;
    void Start(bool read) override
    {
        SimI2cR850::Start(read);
        // Each new transfer starts counting bytes afresh, so index 2 in Read is the third byte of
        // the current read, which is register 2 when the read starts at register 0.
        index = 0;
    }
    u8 Read() override
    {
        // The base model is read first in every case, so its own position moves on even when the
        // byte it returns is replaced.
        const u8 v = SimI2cR850::Read();
        if (index++ != 2) return v;
        const bool settled = static_cast<int>((regs[34] >> 4) & 3) == settlesAt;
        // Bit 6 reports lock either way. 55 is inside the accepted band of 49 to 61 and 40 is
        // outside, so the driver has to look at the low six bits and not just at the lock bit.
        const u8 r2 = static_cast<u8>(0x40 | (settled ? 55 : 40));
        u8 reversed = 0;  // the chip sends its bytes bit-reversed
        for (int b = 0; b < 8; ++b) reversed |= static_cast<u8>(((r2 >> b) & 1) << (7 - b));
        return reversed;
    }
};

// The drive level the PLL keeps after the crystal check: the first level
// i (field 3 - i) that settles, plus one; 3 when none does.
TEST_F(R850Test, TheCrystalDriveLevelFollowsTheFirstLevelThatSettles)
{
    struct Case {
        int field;
        u8 level;
    };
    // Level 0 uses field 3. If field 3 settles the level is 0 + 1 = 1, and field 1 gives 2 + 1 =
    // 3. Field 0 would give 4 and is capped at 3, the same result as a PLL that never settles.
    for (const Case c : {Case{3, 1}, Case{2, 2}, Case{1, 3}, Case{0, 3}, Case{-1, 3}}) {
        SCOPED_TRACE(c.field);
        // Bring-up calibrates once only, so each case needs cleared driver state, and the
        // fixture's own model must leave the address before this one can take it.
        R850_ResetState();
        SimI2c_Detach(1, kAddress);
        auto tuner = std::make_shared<OneDriveLevel>(kTuner);
        tuner->settlesAt = c.field;
        ASSERT_EQ(SimI2c_Attach(1, kAddress, tuner), 0u);
        ASSERT_EQ(R850_Init(kTuner, 23), 1);
        EXPECT_EQ(R850_GetXtalPwr(kTuner), c.level);
        EXPECT_EQ(r850::St().R850_Xtal_Pwr_tmp[kTuner], c.field < 0 ? 3 : 3 - c.field);
    }
}

}  // namespace

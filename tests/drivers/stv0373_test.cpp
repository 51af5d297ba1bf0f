// STV0373 register layer on a plain register file at 0x0C (port 0, bus 1),
// the acquisition's arithmetic and timing on scripted chips, the maps, and
// whole searches and status reads on the chip models with their MxL608s.
#include "drivers/stv0373/stv0373.h"

#include "devices/fpga.h"
#include "drivers/drivers_fixture.h"
#include "stv0373_fixture.h"
#include "sim/feeds.h"
#include "sim/i2c_stv0373.h"
#include "sim/rf_world.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

using stv0373test::kAddress;
using stv0373test::kPort;
using stv0373test::Stv0373PortTest;
using stv0373test::Stv0373RegisterTest;

// A field id packs the register number above bit 16, a sign marker in the middle byte and the bit
// mask in the low byte. 0x27007F is therefore register 0x27 under mask 0x7F, and 0x1F010F is the
// signed low nibble of register 0x1F.
TEST_F(Stv0373RegisterTest, FieldWritesReadModifyWriteTheRegister)
{
    struct Case {
        D0373FieldId field;
        u8 before;
        s32 value;
        u8 written;
    };
    // Bits outside the mask survive and excess value bits are cut. Writing 0x1B3 to 0x27007F keeps
    // only 0x33, so a register at 0xB3 stays 0xB3 because its bit 7 is kept, while one at 0x00
    // becomes 0x33. In the last case -1 fills the low nibble, turning 0x50 into 0x5F.
    for (const Case &c : {Case{0x010080, 0x30, 1, 0xB0}, Case{0x010080, 0xB0, 0, 0x30}, Case{0x27007F, 0xB3, 0x1B3, 0xB3},
                          Case{0x27007F, 0x00, 0x1B3, 0x33}, Case{0x1F00F0, 0x0B, 5, 0x5B},
                          Case{0x1F010F, 0x50, -1, 0x5F}}) {
        SCOPED_TRACE(c.field);
        const u8 reg = static_cast<u8>(c.field >> 16);
        chip->regs[reg] = c.before;
        SimI2c_ClearJournal();
        EXPECT_EQ(D0373_ChipSetField(kPort, &handle, c.field, c.value), 0);
        // The one-byte write sets the register pointer for the read, and the two-byte write stores
        // the merged value. The exact match also proves that the write goes out even when the
        // value does not change.
        EXPECT_EQ(Writes(1, kAddress), (std::vector<std::vector<u8>>{{reg}, {reg, c.written}}));
    }
    chip->regs[0x1F] = 0x0F;
    // The nibble 0xF is sign-extended to -1 and comes back as a byte, hence 255. The same bits
    // read through the unsigned id on the next line give 15.
    EXPECT_EQ(D0373_ChipGetField(kPort, &handle, 0x1F010F), 255) << "a signed -1";
    EXPECT_EQ(D0373_ChipGetField(kPort, &handle, 0x1F000F), 15);
    chip->regs[0x1F] = 0x5B;
    EXPECT_EQ(D0373_ChipGetField(kPort, &handle, 0x1F00F0), 5);
    // A zero mask has no lowest set bit, and the position then ends at 7. The width of 0x7F
    // counted from position 0 is its seven set bits.
    EXPECT_EQ(D0373_ChipGetFieldPosition(0), 7);
    EXPECT_EQ(D0373_ChipGetFieldBits(0x7F, 0), 7);
}

TEST_F(Stv0373RegisterTest, ABusFailureReadsZeroAndWritesNoFieldIntoIt)
{
    SimI2c_SetFault(1, kAddress, SIM_I2C_FAULT_NACK);
    EXPECT_EQ(D0373_ChipGetOneRegister(kPort, &handle, 0x64), 0);
    // Zero is reached here by two routes: a null slot pointer, then a valid handle whose register
    // read is refused. A caller cannot tell either one from a real status of zero.
    EXPECT_EQ(FE_373_Status(kPort, nullptr), 0) << "no handle slot";
    STV0373ChipHandle *slot = &handle;
    EXPECT_EQ(FE_373_Status(kPort, &slot), 0);
    SimI2c_ClearJournal();
    // The set must stop once its read has failed. Merging into the zero that a failed read yields
    // would write 0x80 and wipe the other seven bits of register 0x01.
    EXPECT_EQ(D0373_ChipSetField(kPort, &handle, 0x010080, 1), D0373_BUS_FAIL);
    EXPECT_EQ(SimI2c_Journal(1).size(), 1u) << "the failed read only";
    EXPECT_EQ(STV373_RepeaterFn(kPort, &handle, 1), FE_373_REPEATER_ERROR);
    // A null handle returns 0 rather than the repeater error, unlike the bus failure on the line
    // above.
    EXPECT_EQ(STV373_RepeaterFn(kPort, nullptr, 1), 0u);
    EXPECT_GE(Count("ERROR", "TUNER", "[port:0]AVL6381_TunerRead fail"), 1);
}

TEST_F(Stv0373RegisterTest, WaitsStepInTensThenOnesAndStopOnAbort)
{
    D0373_ChipWaitOrAbort(&handle, 25);
    EXPECT_EQ(Timer_TestClockUs(), 25000u);
    // The abort flag is raised before the second wait, so that wait adds nothing and the test
    // clock stays at the 25,000 us left by the first.
    D0373_ChipAbort(&handle, 1);
    D0373_ChipWaitOrAbort(&handle, 25);
    EXPECT_EQ(Timer_TestClockUs(), 25000u);
}

TEST_F(Stv0373RegisterTest, ClockNcoAndVcxoFromTheDefaults)
{
    chip->regs[0x02] = 0x17;
    chip->regs[0x03] = 0x51;
    const u32 fs = FE_373e_GetAD12clkFreq(kPort, &handle, 27000000);
    EXPECT_EQ(fs, 27000000u);
    // The constant is the ratio scaled by 2^23: 10,000,000 / 27,000,000 x 8,388,608 is
    // 3,106,891.9, truncated to 3,106,891 (0x2F684B). The acquisition test below finds these three
    // bytes in registers 0x3D, 0x3C and 0x3B.
    EXPECT_EQ(Calc_NCOcnst(2 * (fs - 22000000), fs), 3106891u);
    // Exact arithmetic for 10762237 x 2^31 / 27,000,000 gives about 855,989,925. The expected
    // value is 13 lower because the calculation truncates in integer steps, so reordering those
    // steps would change the register bytes.
    EXPECT_EQ(Calc_vcxoOffset(10762237, fs), 855989912u);
    // With 0x02 unchanged, going from 0x51 to 0x71 sets bit 5 of register 0x03 and doubles the
    // clock to 54 MHz. Going to 0x41 clears bit 4 instead and leaves it at 27 MHz.
    chip->regs[0x03] = 0x71;
    EXPECT_EQ(FE_373e_GetAD12clkFreq(kPort, &handle, 27000000), 54000000u);
    chip->regs[0x03] = 0x41;
    EXPECT_EQ(FE_373e_GetAD12clkFreq(kPort, &handle, 27000000), 27000000u);
}

TEST_F(Stv0373RegisterTest, NcoErrorAndFrequencyOffset)
{
    struct Case {
        u8 r44, r45, r46;
        s32 error;
        s32 offsetHz;
    };
    // The error is a 17-bit signed number, with 0x44 as low byte, 0x45 as middle byte and bit 0 of
    // 0x46 as sign. The offset is error x 27,000,000 / 2^23 truncated toward zero: 0x2710 is 10000
    // and gives 32186 Hz, and -65536 gives -210937 Hz.
    for (const Case &c : {Case{0xFF, 0xFF, 0x01, -1, -3}, Case{0x00, 0x00, 0x01, -65536, -210937},
                          Case{0x00, 0x00, 0x00, 0, 0}, Case{0x10, 0x27, 0x00, 10000, 32186}}) {
        chip->regs[0x44] = c.r44;
        chip->regs[0x45] = c.r45;
        chip->regs[0x46] = c.r46;
        EXPECT_EQ(Get_NCOerr_Value(kPort, &handle), c.error);
        EXPECT_EQ(Get_FrequencyOffset(kPort, &handle, 27000000), c.offsetHz);
    }
}

TEST_F(Stv0373RegisterTest, AgcSaturatesFrom2043)
{
    struct Case {
        u8 r20, r1f;
        s32 status;
    };
    // The level is 12 bits wide, 0x20 above the high nibble of 0x1F, so 0x7F and 0xA0 make 2042
    // and 0xB0 makes 2043, the first saturated value. The last case, 0x800, is -2048 as a signed
    // number; read as unsigned it would count as saturated.
    for (const Case &c : {Case{0x7F, 0xA0, VSB_AGC_OK}, Case{0x7F, 0xB0, VSB_AGC_SATURATED},
                          Case{0x7F, 0xF0, VSB_AGC_SATURATED}, Case{0x80, 0x00, VSB_AGC_OK}}) {
        chip->regs[0x20] = c.r20;
        chip->regs[0x1F] = c.r1f;
        EXPECT_EQ(CheckAGC_VSB(kPort, &handle), c.status) << static_cast<int>(c.r20) << " " << static_cast<int>(c.r1f);
    }
}

TEST_F(Stv0373RegisterTest, CarrierToNoiseIsSignedAndClampedAtZero)
{
    struct Case {
        u8 r82, r83;
        s32 figure;
    };
    // x = 4 * 0x82 + 0x83[1:0]; ((x * 100 - 24000) >> 4) / 19.
    for (const Case &c : {Case{60, 0, 0}, Case{59, 3, 0}, Case{0, 0, 0}, Case{100, 0, 52}, Case{255, 3, 257}}) {
        chip->regs[0x82] = c.r82;
        chip->regs[0x83] = c.r83;
        EXPECT_EQ(FE_373_GetCarrierToNoiseRatio(kPort, &handle), c.figure) << static_cast<int>(c.r82);
    }
}

TEST_F(Stv0373RegisterTest, BitErrorRateFollowsTheCurve)
{
    struct Case {
        u16 errors;
        u16 period;
        s32 figure;
    };
    // Ratio in ppm = errors * 10^6 / period.
    for (const Case &c : {Case{0, 10000, 0}, Case{1, 10000, 17}, Case{10, 10000, 192}, Case{103, 10000, 2140},
                          Case{10000, 10000, 68454}, Case{1, 0, 68454}, Case{9964, 10000, 240634}}) {
        // Both counters are held low byte first, errors in 0xD1 and 0xD2 and the period in 0xD3
        // and 0xD4.
        chip->regs[0xD1] = static_cast<u8>(c.errors);
        chip->regs[0xD2] = static_cast<u8>(c.errors >> 8);
        chip->regs[0xD3] = static_cast<u8>(c.period);
        chip->regs[0xD4] = static_cast<u8>(c.period >> 8);
        EXPECT_EQ(FE_373_GetBitErrorRate(kPort, &handle), c.figure) << c.errors << "/" << c.period;
    }
    const auto &curve = stv0373::BER_LOOKUP;
    // Neither column may step back from one point to the next. Equal neighbours are allowed here
    // and counted below.
    for (u32 i = 1; i < stv0373::BER_POINTS; ++i) {
        ASSERT_LE(curve[i - 1].x, curve[i].x);
        ASSERT_LE(curve[i - 1].y, curve[i].y);
    }
    u32 doubled = 0;
    for (u32 i = 1; i < stv0373::BER_POINTS; ++i) {
        doubled += curve[i - 1].x == curve[i].x ? 1 : 0;
    }
    // Exactly two neighbouring pairs share an x. Such a segment has zero width, so a straight-line
    // step across it would divide by zero; an edit to the table that adds or removes a pair shows
    // up here.
    EXPECT_EQ(doubled, 2u);
}

TEST_F(Stv0373RegisterTest, AStateFirstSeenAtTheTimeOutIsAFailure)
{
    // These are the 27 MHz settings of the clock test above, so the words checked in the loop are
    // the ones calculated there.
    chip->regs[0x02] = 0x17;
    chip->regs[0x03] = 0x51;
    // The values in 0x13 and 0x1C are planted before the run because the acquisition has to hand
    // both registers back as it found them, on either time-out.
    chip->regs[0x13] = 0x05;
    chip->regs[0x1C] = 0x06;
    STV0373ChipHandle tuner{};
    struct Case {
        u32 lockFromPoll;
        s32 status;
    };
    // 500 ms in 10 ms polls: poll 49 is at 490 ms, poll 50 at the time-out.
    for (const Case &c : {Case{49, VSB_FSM2_TIMEOUT}, Case{50, VSB_FSM1_TIMEOUT}, Case{0, VSB_FSM1_TIMEOUT}}) {
        SCOPED_TRACE(c.lockFromPoll);
        chip->lockFromPoll = c.lockFromPoll;
        // The model's poll counter carries over between runs, and lockFromPoll is measured against
        // it, so each case restarts it.
        chip->polls = 0;
        VSBSearchState state{&handle, &tuner, 0, 27000000, 474000, 0, 500, 1000, 2, 0, 0, 0};
        EXPECT_EQ(FE_373_Algo(kPort, &state), c.status);
        EXPECT_EQ(chip->regs[0x13], 0x05) << "restored";
        EXPECT_EQ(chip->regs[0x1C], 0x06) << "restored";
        EXPECT_EQ(chip->regs[0x3D], 0x2F);
        EXPECT_EQ(chip->regs[0x3C], 0x68);
        EXPECT_EQ(chip->regs[0x3B], 0x4B);
        // Only the low seven bits belong to the offset, as in field 0x27007F, so bit 7 is masked
        // out. Together with 0x26, 0x25 and 0x24 this reads 0x33055E98, which is 855989912.
        EXPECT_EQ(chip->regs[0x27] & 0x7F, 0x33);
        EXPECT_EQ(chip->regs[0x26], 0x05);
        EXPECT_EQ(chip->regs[0x25], 0x5E);
        EXPECT_EQ(chip->regs[0x24], 0x98);
        EXPECT_EQ(chip->regs[0x89], 0x57);
    }
}

// The VCXO offset bytes at a sampling clock of 54 MHz (register 0x03 =
// 0x71): R x 2^31 / Fs by the offset's integer steps is 427994956
// (0x1982AF4C), each byte to its register, low byte first.
TEST_F(Stv0373RegisterTest, TheVcxoOffsetOfAnotherSamplingClockGoesOutByteByByte)
{
    chip->regs[0x02] = 0x17;
    chip->regs[0x03] = 0x71;
    chip->regs[0x13] = 0x05;
    chip->regs[0x1C] = 0x06;
    chip->lockFromPoll = 0;
    chip->polls = 0;
    STV0373ChipHandle tuner{};
    VSBSearchState state{&handle, &tuner, 0, 27000000, 474000, 0, 500, 1000, 2, 0, 0, 0};
    // The result is ignored because this set-up ends in the first-stage time-out, as in the test
    // above. The offset bytes are written all the same, and at twice the clock they are exactly
    // half of 0x33055E98.
    FE_373_Algo(kPort, &state);
    EXPECT_EQ(chip->regs[0x27] & 0x7F, 0x19);
    EXPECT_EQ(chip->regs[0x26], 0x82);
    EXPECT_EQ(chip->regs[0x25], 0xAF);
    EXPECT_EQ(chip->regs[0x24], 0x4C);
}

TEST(Stv0373Maps, CarrierToNoiseRfLevelAndBerWord)
{
    struct Cn {
        u32 figure;
        u32 value;
    };
    // Figures on a shared boundary take the earlier row: 2 gives 14, 33 gives 21 and 50 gives 25.
    // The last input is -16 seen as unsigned, which lands beyond the map and gives 0.
    for (const Cn c : {Cn{0, 0}, Cn{1, 14}, Cn{2, 14}, Cn{33, 21}, Cn{50, 25}, Cn{53, 26}, Cn{109, 52}, Cn{110, 0},
                       Cn{0xFFFFFFF0u, 0}}) {
        EXPECT_EQ(Prepare_373_LLA_CnrMap(c.figure), c.value) << c.figure;
    }
    struct Rf {
        s32 hundredths;
        s32 level;
    };
    // Hundredths are divided with truncation toward zero before the lookup, so -8850 becomes key
    // -88 and still maps, while -8950 becomes -89 and falls off the end.
    for (const Rf r : {Rf{-8850, -85}, Rf{-8950, 0}, Rf{2699, 3}, Rf{2700, 0}, Rf{-3800, -33}, Rf{-8100, -76},
                       Rf{-450, -21}, Rf{0, -20}, Rf{-9999, 0}}) {
        EXPECT_EQ(Prepare_373_LLA_RflevelMap(static_cast<s16>(r.hundredths) / 100), r.level) << r.hundredths;
    }
    // A higher word means fewer errors, and 7 stands for a figure of zero. The step from 6 to 5
    // lies between 9 and 10.
    EXPECT_EQ(STV0373_BerWord(0), 7u);
    EXPECT_EQ(STV0373_BerWord(9), 6u);
    EXPECT_EQ(STV0373_BerWord(10), 5u);
    EXPECT_EQ(STV0373_BerWord(1000), 3u);
    EXPECT_EQ(stv373I2CAddr[0], 0x0C);
    EXPECT_EQ(stv373I2CAddr[3], 0x0D);
}

// Both maps over every input they take and one past each end, against the
// row lists written out by hand.
TEST(Stv0373Maps, EveryFigureOfTheCarrierToNoiseMapAndEveryKeyOfTheLevelMap)
{
    struct Row {
        u32 low, high, value;
    };
    // Row order matters because the ranges overlap: 48 to 51 lie in two rows and take 25 from the
    // earlier one. Sorting or merging these rows could change the expected values.
    const Row rows[] = {{0, 2, 14},   {2, 5, 15},   {6, 10, 16},  {11, 15, 17}, {16, 20, 18}, {21, 24, 19},
                        {25, 27, 20}, {28, 33, 21}, {33, 37, 22}, {37, 42, 23}, {42, 46, 24}, {46, 51, 25},
                        {48, 53, 26}, {53, 58, 27}, {58, 63, 28}, {63, 67, 29}, {67, 70, 30}, {70, 73, 31},
                        {73, 75, 32}, {75, 78, 33}, {78, 80, 34}, {80, 81, 35}, {81, 82, 36}, {82, 83, 37},
                        {83, 84, 38}, {84, 85, 39}, {85, 86, 40}, {86, 87, 41}, {87, 88, 42}, {88, 89, 43},
                        {89, 90, 44}, {90, 91, 45}, {91, 92, 46}, {92, 93, 47}, {93, 94, 48}, {94, 95, 49},
                        {95, 96, 50}, {96, 97, 51}, {97, 110, 52}};
    // Output of the more than two hundred map calls is captured and dropped. The capture has to be
    // ended by the matching call at the bottom, or later output would stay swallowed.
    testing::internal::CaptureStdout();
    for (u32 figure = 0; figure <= 111; ++figure) {
        u32 expected = 0;
        // The guard overrides the rows at both ends: figure 0 gives 0 although the first row
        // starts there, and 110 gives 0 although the last row includes it.
        if (figure >= 1 && figure <= 109) {
            for (const Row &r : rows) {
                if (r.low <= figure && figure <= r.high) {
                    expected = r.value;
                    break;
                }
            }
        }
        EXPECT_EQ(Prepare_373_LLA_CnrMap(figure), expected) << "figure " << figure;
    }
    // Level map: keys 26 down to -8 one by one, then runs of equal values,
    // then key + 5 from -38 to -81, then the last seven one by one.
    const s32 top[35] = {3,   2,   1,   0,   0,   -1,  -2,  -3,  -4,  -5,  -6,  -7,  -8,  -9,  -10, -11, -11, -12,
                         -13, -14, -15, -16, -17, -18, -19, -19, -20, -20, -20, -21, -21, -22, -22, -22, -22};
    struct Run {
        s32 from, to, value;
    };
    const Run runs[] = {{-9, -13, -23},  {-14, -17, -24}, {-18, -20, -25}, {-21, -22, -26}, {-23, -26, -27},
                        {-27, -29, -28}, {-30, -31, -29}, {-32, -33, -30}, {-34, -35, -31}, {-36, -37, -32}};
    const s32 bottom[7] = {-78, -79, -80, -82, -83, -84, -85};  // keys -82 .. -88
    // The loop starts one key above the map and ends one below it; keys 27 and -89 match no branch
    // or run, so they keep the expected 0. Keys 23 and 22 also map to 0, so a level of 0 does not
    // by itself mean out of range.
    for (s32 key = 27; key >= -89; --key) {
        s32 expected = 0;
        if (key <= 26 && key >= -8) {
            expected = top[26 - key];
        } else if (key <= -38 && key >= -81) {
            expected = key + 5;
        } else if (key <= -82 && key >= -88) {
            // The offset of 5 cannot be extended over these keys: -82 would give -77, but the
            // table has -78, and the value -81 is skipped between keys -84 and -85.
            expected = bottom[-82 - key];
        } else {
            for (const Run &r : runs) {
                if (key <= r.from && key >= r.to) expected = r.value;
            }
        }
        EXPECT_EQ(Prepare_373_LLA_RflevelMap(key), expected) << "key " << key;
    }
    testing::internal::GetCapturedStdout();
}

TEST(Stv0373Defaults, TheTableTextIsTakenWholeOrNotAtAll)
{
    D0373RegEntry rows[stv0373::REGISTER_COUNT] = {};
    u32 count = 99;
    // Numbers may be hex strings or plain integers, mixed freely between rows. The count is preset
    // to 99 so that a parser leaving it untouched would be noticed.
    EXPECT_EQ(D0373_ParseDefaults(R"({"registers": [["0x00", "0x11"], [1, 48], ["0xA9", "0xFA"]]})", rows,
                                  stv0373::REGISTER_COUNT, &count),
              0u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(rows[1].u16Address, 1);
    EXPECT_EQ(rows[1].u8Value, 48);
    // The refused texts cover an address above one byte, a row without a value, a negative number,
    // a fraction, a missing list and text that is not whole JSON. Each must also bring the count
    // back to 0.
    for (const char *bad : {R"({"registers": [["0x100", "0x11"]]})", R"({"registers": [["0x01"]]})",
                            R"({"registers": [["-1", "2"]]})", R"({"registers": [[1.5, 2]]})", R"({"rows": []})",
                            "[", ""}) {
        count = 99;
        EXPECT_EQ(D0373_ParseDefaults(bad, rows, stv0373::REGISTER_COUNT, &count), 1u) << bad;
        EXPECT_EQ(count, 0u);
    }
    std::string many = R"({"registers": [)";
    // 208 rows are one more than the 207 the table holds, so the text must be refused rather than
    // cut short or written past the array.
    for (u32 i = 0; i < 208; ++i) many += std::string(i ? "," : "") + "[1, 2]";
    EXPECT_EQ(D0373_ParseDefaults(many + "]}", rows, stv0373::REGISTER_COUNT, &count), 1u);
}

// ---- on the chip models ----

TEST_F(Stv0373PortTest, BringUpWritesTheKnownDefaultsPreloadsAndTheTuner)
{
    EXPECT_EQ(demod_STV0373_I2cCheck(0), 0);
    EXPECT_EQ(demod_STV0373_I2cCheck(1), 0);
    // The journal is cleared after the presence checks so that the first recorded write is the
    // first default row.
    SimI2c_ClearJournal();
    EXPECT_EQ(demod_STV0373_Init(0, 2), 0);
    EXPECT_EQ(D0373_DefaultCount(), 24u);
    EXPECT_EQ(Count("ERROR", "TUNER", "STV0373 default register table partial: 24 of 207 rows"), 1);
    const auto writes = Writes(1, 0x0C);
    // The 24 rows first, one write each, in table order.
    ASSERT_GE(writes.size(), 24u);
    EXPECT_EQ(writes[0], (std::vector<u8>{0x00, 0x11}));
    EXPECT_EQ(writes[23], (std::vector<u8>{0xE4, 0x00}));
    auto demod = SimI2cStv0373_Demod(0);
    EXPECT_EQ(demod->tuner->Reg(0, 0x01), 0x0A) << "the tuner's 0373 crystal";
    EXPECT_EQ(demod->tuner->Reg(0, 0x04) & 0x3F, 16);
    // 0xA1 and 0xB4 are data ports behind an index register, so after the preload they show only
    // the last byte sent. The next test checks the entries in between.
    EXPECT_EQ(demod->regs[0xA1], 0x28) << "table A's last byte";
    EXPECT_EQ(demod->regs[0xB4], 0x43) << "table C's last byte";
    EXPECT_EQ(demod->regs[0xE4] & 0x05, 0x00) << "TS mode 3 clears bits 0 and 2";
    // The gate has to be closed again once the tuner is set up, because the other demodulator on
    // the bus reaches its tuner at the same address.
    EXPECT_FALSE(demod->GateOpen());
    EXPECT_EQ(Count("INFO", "TUNER", "[port:0] MxL608_Initialize return ret:0"), 1);

    // Neither a second bring-up nor another port's logs a second partial-table line.
    EXPECT_EQ(demod_STV0373_Init(0, 2), 0);
    EXPECT_EQ(demod_STV0373_Init(1, 2), 0);
    EXPECT_EQ(Count("ERROR", "TUNER", "partial"), 1);
    EXPECT_EQ(Count("WARNING", "TUNER", "partial"), 0);
}

// The three indirect tables go in index by index: table A through 0xA0/0xA1,
// B through 0xAB/0xAA/0xAC, C through 0xB1/0xB0/0xB3/0xB4, every entry.
TEST_F(Stv0373PortTest, BringUpPreloadsEveryEntryOfTheThreeIndirectTables)
{
    const u8 a[41] = {0x56, 0x43, 0x50, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0xEF, 0x8A, 0x87, 0x8B, 0xFF,
                      0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x8E, 0x8C, 0xCC, 0xDB, 0xCA, 0xC9, 0xC8, 0x38,
                      0x04, 0x8F, 0x00, 0x42, 0x09, 0xEC, 0xED, 0xEB, 0x00, 0x1F, 0x08, 0x30, 0x28};
    const u8 b[9][2] = {{0x40, 0x0F}, {0x40, 0x1F}, {0x80, 0x2F}, {0x81, 0x4F}, {0x82, 0x5F},
                        {0x83, 0x6F}, {0x84, 0x7F}, {0xFA, 0x8F}, {0xFA, 0x9F}};
    const u8 c[8][3] = {{0x00, 0x0F, 0xED}, {0xA0, 0x1F, 0x0F}, {0xD0, 0x2F, 0x21}, {0x91, 0x4F, 0x43},
                        {0xC1, 0x5F, 0xED}, {0x82, 0x6F, 0x0F}, {0xC2, 0x7F, 0x21}, {0xFA, 0x8F, 0x43}};
    std::vector<std::vector<u8>> expected;
    // The index goes out before the data of each entry, since the data registers act on the entry
    // last selected. For table C the order is index, 0xB0, 0xB3, 0xB4.
    for (u8 i = 0; i < 41; ++i) {
        expected.push_back({0xA0, i});
        expected.push_back({0xA1, a[i]});
    }
    for (u8 i = 0; i < 9; ++i) {
        expected.push_back({0xAB, i});
        expected.push_back({0xAA, b[i][0]});
        expected.push_back({0xAC, b[i][1]});
    }
    for (u8 i = 0; i < 8; ++i) {
        expected.push_back({0xB1, i});
        expected.push_back({0xB0, c[i][0]});
        expected.push_back({0xB3, c[i][1]});
        expected.push_back({0xB4, c[i][2]});
    }
    ASSERT_EQ(demod_STV0373_I2cCheck(0), 0);
    SimI2c_ClearJournal();
    ASSERT_EQ(demod_STV0373_Init(0, 2), 0);
    std::vector<std::vector<u8>> preload;
    for (const auto &w : Writes(1, 0x0C)) {
        // Only two-byte writes to the nine indirect registers are kept, which drops the pointer
        // writes of reads and the rest of the bring-up. The remaining 141 writes must match in
        // order, so the tables also have to go in as A, B, C.
        if (w.size() == 2 && (w[0] == 0xA0 || w[0] == 0xA1 || w[0] == 0xAA || w[0] == 0xAB || w[0] == 0xAC ||
                              w[0] == 0xB0 || w[0] == 0xB1 || w[0] == 0xB3 || w[0] == 0xB4)) {
            preload.push_back(w);
        }
    }
    EXPECT_EQ(preload, expected);
}

TEST_F(Stv0373PortTest, WithoutTheTableFileNoInventedValueReachesTheChip)
{
    std::filesystem::remove(root_ / "ombrix_app/app/stv0373_defaults.json");
    // The parsed table is remembered between bring-ups, so removing the file alone would not be
    // enough; the remembered copy has to be dropped too.
    D0373_ForgetDefaults();
    EXPECT_EQ(demod_STV0373_Init(2, 2), 0);
    EXPECT_EQ(D0373_DefaultCount(), 0u);
    EXPECT_EQ(Count("ERROR", "TUNER", "STV0373 default register table"), 1);
    // Register 0 is the first row of the table, so a two-byte write to it would mean that default
    // rows were sent. The bring-up itself still succeeds without them.
    for (const auto &w : Writes(0, 0x0C)) {
        ASSERT_FALSE(w.size() == 2 && w[0] == 0x00) << "register 0 written";
    }
}

TEST_F(Stv0373PortTest, SearchLocksOnTheCarrierOfItsStandardOnly)
{
    for (u8 p = 0; p < 4; ++p) ASSERT_EQ(demod_STV0373_Init(p, 2), 0);
    struct Case {
        u8 port;
        u32 kHz;
        s32 rc;
        u8 locked;
    };
    // A carrier 100 kHz from the tuned frequency locks on port 1, but one 250 kHz away on port 0
    // does not. Port 0 locks first and fails later, which shows that a failed search does not
    // leave the old lock standing.
    for (const Case &c : {Case{0, 474000, 0, 1}, Case{1, 600000, 0, 1}, Case{0, 40000, 14, 0}, Case{2, 474000, 14, 0},
                          Case{3, 474000, 14, 0}, Case{0, 474250, 14, 0}}) {
        SCOPED_TRACE(c.kHz);
        EXPECT_EQ(stv0373_search(c.port, c.kHz), c.rc);
        EXPECT_EQ(stv0373_lock(c.port), c.locked);
        auto demod = SimI2cStv0373_Demod(c.port);
        EXPECT_EQ(demod->regs[0x13], 0x05);
        EXPECT_EQ(demod->regs[0x1C], 0x06);
    }
    // Port 0 fails twice, at 40000 and at 474250 kHz. The failures on ports 2 and 3 carry their
    // own port prefix and are not counted.
    EXPECT_EQ(Count("INFO", "TUNER", "[port:0]search tuner unlock! Error(0xe)"), 2);
    // Port 1 tuned 100 kHz above its carrier.
    const STV0373Block *b = STV073GetBlockHandle(1);
    // The tolerance covers the roughly 3 Hz step of the offset reading. The locked frequency is
    // the tuned one plus the offset, 600000 - 100 = 599900 kHz.
    EXPECT_NEAR(b->search.s32OffsetHz, -100000, 30);
    EXPECT_EQ(b->search.u32LockedFrequencyKHz, 599900u);
    for (u32 bus = 0; bus <= 1; ++bus) {
        const SimI2cCounters_st c = SimI2c_Counters(bus);
        EXPECT_EQ(c.openGates, 0u);
        EXPECT_EQ(c.collisions, 0u);
        EXPECT_EQ(c.maxOpenGates, 1u);
    }
}

TEST_F(Stv0373PortTest, StatusReportsTheMapsAndTheBerWord)
{
    ASSERT_EQ(demod_STV0373_Init(0, 2), 0);
    ASSERT_EQ(demod_STV0373_Init(1, 2), 0);
    ASSERT_EQ(stv0373_search(0, 474000), 0);
    AtscSignalReport report{};
    EXPECT_EQ(stv0373_status(0, &report), 0);
    EXPECT_EQ(report.u32BerWord, 7u);
    EXPECT_EQ(report.u32CnValue, 0u) << "30 dB is a figure of 300, beyond the map";
    EXPECT_EQ(report.s32RfLevel, -40) << "-45 dBm: key -45 gives -40";

    ASSERT_EQ(stv0373_search(1, 600000), 0);
    // The signal is changed after the lock, so the same locked carrier is read again with worse
    // figures and no new search.
    ASSERT_EQ(SimRf_LoadText(R"([{"port": 1, "carriers": [{"frequency_khz": 599900, "standard": "atsc",
                                   "level_dbm": -30, "snr_db": 5, "ber": 0.001}]}])"),
              0u);
    EXPECT_EQ(stv0373_status(1, &report), 0);
    EXPECT_EQ(report.u32CnValue, 25u) << "5 dB: figure 50";
    EXPECT_EQ(report.s32RfLevel, -29);
    EXPECT_EQ(report.u32BerWord, 4u) << "1000 ppm: figure 192";

    // The carrier goes: the lock goes, the figures read zeros, the level stays the tuner's.
    ASSERT_EQ(SimRf_LoadText("[]"), 0u);
    EXPECT_EQ(stv0373_lock(1), 0);
    // Status succeeds without a lock, and its error word of 7 equals that of an error-free signal.
    // Callers need the lock state to tell the two apart.
    EXPECT_EQ(stv0373_status(1, &report), 0);
    EXPECT_EQ(report.u32BerWord, 7u);
    EXPECT_EQ(report.u32CnValue, 0u);
    EXPECT_EQ(report.s32RfLevel, 0) << "the noise floor is below the map";
}

TEST_F(Stv0373PortTest, ADemodulatorThatNeverAnswersFailsItsBringUp)
{
    SimI2c_SetFault(0, 0x0C, SIM_I2C_FAULT_NACK);
    EXPECT_EQ(demod_STV0373_Init(2, 2), 4) << "the bus error";
    SimI2c_SetFault(0, 0x0C, SIM_I2C_FAULT_NONE);
    // The same port comes up once the fault is gone, so a failed bring-up must leave no state
    // behind that blocks the next one.
    EXPECT_EQ(demod_STV0373_Init(2, 2), 0);
}

TEST_F(Stv0373PortTest, TheResetLineOfAPortResetsItsChipsOnly)
{
    ASSERT_EQ(demod_STV0373_Init(0, 2), 0);
    ASSERT_EQ(demod_STV0373_Init(1, 2), 0);
    ASSERT_EQ(stv0373_search(0, 474000), 0);
    ASSERT_EQ(stv0373_search(1, 600000), 0);
    // A marker is planted in port 1's demodulator so that its return to 0x00 proves a real reset
    // and not just a lost lock.
    SimI2cStv0373_Demod(1)->regs[0x05] = 0x77;
    FPGA_SetTunerReset(1);
    EXPECT_EQ(stv0373_lock(0), 1);
    EXPECT_EQ(stv0373_lock(1), 0);
    EXPECT_EQ(SimI2cStv0373_Demod(1)->regs[0x05], 0x00) << "power-up value";
    EXPECT_EQ(SimI2cStv0373_Demod(1)->tuner->TunedKHz(), 0u);
    EXPECT_EQ(SimI2cStv0373_Demod(0)->tuner->TunedKHz(), 474000u);
}

TEST_F(Stv0373PortTest, APortsFeedPlaysOnlyWhileItsDemodulatorIsLocked)
{
    const u16 stream = SimFeeds_StreamIdOfPort(0);
    SimTsPacket packet{};
    // These bytes make a null packet: sync byte 0x47 and PID 0x1FFF.
    packet[0] = 0x47;
    packet[1] = 0x1F;
    packet[2] = 0xFF;
    ASSERT_EQ(SimFeeds_SetPackets(stream, std::vector<SimTsPacket>(4, packet), 1000000), SIM_FEED_OK);
    EXPECT_EQ(SimFeeds_Get(stream), nullptr) << "not locked yet";
    ASSERT_EQ(demod_STV0373_Init(0, 2), 0);
    ASSERT_EQ(stv0373_search(0, 474000), 0);
    EXPECT_NE(SimFeeds_Get(stream), nullptr);
    ASSERT_EQ(stv0373_search(0, 40000), 14);
    EXPECT_EQ(SimFeeds_Get(stream), nullptr);
    // The feed is removed by hand so that it does not outlive this test.
    SimFeeds_Remove(stream);
}

TEST_F(Stv0373PortTest, LockLostAfterKReadsOfTheState)
{
    ASSERT_EQ(demod_STV0373_Init(0, 2), 0);
    // The fault is set before the search with a count of 3, and the search must still lock. The
    // loss shows only in later reads, and the loop below is capped at 10 so that a lock that stays
    // cannot hang the test.
    SimI2c_SetFault(1, 0x0C, SIM_I2C_FAULT_LOCK_LOST, 3);
    ASSERT_EQ(stv0373_search(0, 474000), 0);
    u32 locked = 0;
    while (stv0373_lock(0) == 1 && locked < 10) ++locked;
    EXPECT_LT(locked, 10u);
    EXPECT_EQ(stv0373_lock(0), 0);
}

TEST_F(Stv0373PortTest, MonitorAndWebBringUpShareTheBusWithoutCollisions)
{
    ASSERT_EQ(demod_STV0373_Init(0, 2), 0);
    ASSERT_EQ(demod_STV0373_Init(1, 2), 0);
    // Counters are cleared after both bring-ups so that the totals checked below come from the two
    // threads alone.
    SimI2c_ClearCounters();
    std::atomic<bool> stop{false};
    std::thread monitor([&] {
        for (u32 i = 0; i < 20 && !stop; ++i) {
            stv0373_search(0, 474000);
            AtscSignalReport r{};
            stv0373_lock(0);
            stv0373_status(0, &r);
        }
    });
    std::thread web([&] {
        for (u32 i = 0; i < 5; ++i) {
            demod_STV0373_Init(1, 2);
            stv0373_search(1, 600000);
        }
    });
    // The bring-up thread is joined first and only then is the monitor told to stop, so the
    // monitor keeps the bus busy for up to 20 rounds alongside it.
    web.join();
    stop = true;
    monitor.join();
    const SimI2cCounters_st c = SimI2c_Counters(1);
    EXPECT_EQ(c.collisions, 0u);
    EXPECT_EQ(c.openGates, 0u);
    EXPECT_EQ(c.maxOpenGates, 1u);
    EXPECT_GT(c.transfers, 0u);

    // Two gates open at once: the shared tuner address collides.
    u8 open[2] = {0x01, 0xB0};
    SimI2cMsg_st msg{0x0C, false, open, 2};
    // Raw transfers bypass the driver, which holds one gate open at a time. Setting bit 7 of
    // register 0x01 on 0x0C and then on 0x0D opens both, and the access to 0x60 must then fail and
    // count as one collision.
    ASSERT_EQ(SimI2c_Transfer(1, &msg, 1), 0u);
    msg.address = 0x0D;
    ASSERT_EQ(SimI2c_Transfer(1, &msg, 1), 0u);
    u8 read[2] = {0xFB, 0x18};
    SimI2cMsg_st probe{0x60, false, read, 2};
    EXPECT_NE(SimI2c_Transfer(1, &probe, 1), 0u);
    EXPECT_EQ(SimI2c_Counters(1).collisions, 1u);
    EXPECT_EQ(SimI2c_Counters(1).openGates, 2u);
}

TEST_F(Stv0373PortTest, ATunerBehindAClosedGateRefusesItsBytes)
{
    u8 bytes[2] = {0x12, 0x01};
    SimI2cMsg_st msg{0x60, false, bytes, 2};
    EXPECT_NE(SimI2c_Transfer(1, &msg, 1), 0u);
    // With no gate open nothing answers at the tuner address, which counts as a refusal. Keeping
    // it apart from collisions lets the bus tests tell a closed gate from two open ones.
    EXPECT_EQ(SimI2c_Counters(1).refused, 1u);
    EXPECT_EQ(SimI2c_Counters(1).collisions, 0u);
}

}  // namespace

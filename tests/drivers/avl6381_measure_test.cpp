// AVL6381 measurements on a sparse chip memory (port 0 at 0x15, bus 1): the
// SSI tables at their ends, the SQI formulas of both standards, and BER and
// PER from counters that are carried past half their range.
#include "drivers/avl6381/avl6381_measure.h"

#include "drivers/avl6381/avl6381_ops.h"
#include "drivers/drivers_fixture.h"
#include "sim/i2c_avlmem.h"

#include <memory>
#include <span>
#include <vector>

namespace {

constexpr u8 kPort = 0;
constexpr u8 kAddress = 0x15;

// Error counters that restart when their control bit is cleared again.
struct CounterChip : SimI2cAvlMemory {
    // The control word as it stood before the write in progress.
    u32 before = 0;
    // Models counters that restart on a falling control bit. The old word is kept when its first
    // byte arrives and compared once the last byte, 0x149107, is stored. Bit 1 going from 1 to 0
    // clears the bit error and byte counters at 0x149108 and 0x14910C; bit 0 does the same for the
    // packet error and packet counters at 0x149110 and 0x149114. Writing a bit as 1, or leaving it
    // at 0, clears nothing.
    void OnWrite(u32 address, u8 value) override
    {
        if (address == 0x149104) before = Peek32(0x149104);
        SimI2cAvlMemory::OnWrite(address, value);
        if (address == 0x149107) {
            const u32 now = Peek32(0x149104);
            if ((before & 2) != 0 && (now & 2) == 0) {
                Poke32(0x149108, 0);
                Poke32(0x14910C, 0);
            }
            if ((before & 1) != 0 && (now & 1) == 0) {
                Poke32(0x149110, 0);
                Poke32(0x149114, 0);
            }
            controls.push_back(now);
        }
    }
    std::vector<u32> controls;  // the control word after each write of it
};

class Avl6381MeasureTest : public drvtest::BusCard {
protected:
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        chip = std::make_shared<CounterChip>();
        ASSERT_EQ(SimI2c_Attach(1, kAddress, chip), 0u);
        record = AVL6381_Chip(kPort);
        // The record is the driver's own and the tests change its mode, clocks and options, so a
        // copy is taken here and put back in TearDown.
        saved = *record;
        *AVL6381_ErrorStat(kPort) = {};
    }
    void TearDown() override
    {
        *record = saved;
        drvtest::BusCard::TearDown();
    }
    // The level register value that gives an AGC level.
    static u32 LevelWord(u16 level) { return (static_cast<u32>(level) << 10) - 0x2000000; }
    std::shared_ptr<CounterChip> chip;
    AVL6381_Chip_st *record = nullptr;
    AVL6381_Chip_st saved{};
};

TEST_F(Avl6381MeasureTest, SignalStrengthFromTheAgcLevelTables)
{
    struct Case {
        u8 mode;
        u16 level;
        s32 dbm;
    };
    // Levels below the first point give the lowest value of the table (35000 gives -42, 26000
    // gives -94), and levels above the last give 0. In between the step is truncated: 36200 lies
    // between 35817 (-40) and 36245 (-38), 383 x 2 / 428 is cut to 1, and the result is -39.
    for (const Case c : {Case{0, 36200, -39}, Case{0, 35000, -42}, Case{0, 50000, 0}, Case{0, 35817, -40},
                         Case{1, 26000, -94}, Case{1, 58967, -1}, Case{1, 40000, -47}}) {
        record->currentMode = c.mode;
        // Each mode has its own level register. Levels below 32768 make LevelWord wrap around as
        // an unsigned value, so the register then holds a negative number in two's complement;
        // 26000 is such a case.
        chip->Poke32(c.mode == 0 ? 0x140 : 0x16004C, LevelWord(c.level));
        u32 value = 99;
        EXPECT_EQ(AVL6381_GetSSI(&value, kPort), 0);
        EXPECT_EQ(static_cast<s32>(value), c.dbm) << c.level;
    }
    // Only 35000 and 26000 lie below their tables. The count is taken before the loops below,
    // which also visit levels under the first points.
    EXPECT_EQ(Count("DEBUG", "TUNER", "RFSignalLevel is too weak"), 2);
    // Each point of both tables at its own level and one below it (the
    // interpolation from the point before, truncated), worked out from the
    // tables; a DTMB level past 42891 interpolates from the point at 42420.
    struct Point {
        u16 level;
        s32 dbm;
    };
    // Most rows come in pairs, one level below a point and the point itself. 36244 is 427 steps
    // past 35817, and 427 x 2 / 428 is cut to 1, giving -39, while 36245 reaches -38. The rows
    // after 45850 cover the irregular spots, such as 37429, which is 2 dB above its neighbour
    // 37428.
    const Point dtmb[] = {
        {35816, -42}, {35817, -40}, {36244, -39}, {36245, -38}, {36603, -37}, {36604, -36}, {37038, -35},
        {37039, -34}, {37427, -33}, {37428, -32}, {37832, -29}, {37833, -28}, {38241, -27}, {38242, -26},
        {38719, -25}, {38720, -24}, {39409, -23}, {39410, -22}, {39823, -21}, {39824, -20}, {40299, -19},
        {40300, -18}, {40693, -17}, {40694, -16}, {41134, -15}, {41135, -14}, {41560, -13}, {41561, -12},
        {41986, -11}, {41987, -10}, {42890, -9}, {42891, -8}, {42419, -10}, {42420, -10}, {42899, -5},
        {42900, -4}, {43339, -3}, {43340, -2}, {43799, -1}, {43800, 0}, {44219, 1}, {44220, 2}, {44629, 3},
        {44630, 4}, {45049, 5}, {45050, 6}, {45319, 7}, {45320, 8}, {45619, 9}, {45620, 10}, {45849, 11},
        {45850, 12}, {37429, -30}, {42892, -5}, {50000, 0},
    };
    // The last step of this table is 1 dB instead of 2, so 58966 still truncates to -2, the value
    // of the point before it.
    const Point dvbc[] = {
        {26364, -94}, {26365, -92}, {26422, -91}, {26423, -90}, {26499, -89}, {26500, -88}, {26799, -87},
        {26800, -86}, {26929, -85}, {26930, -84}, {27499, -83}, {27500, -82}, {27665, -81}, {27666, -80},
        {28071, -79}, {28072, -78}, {28545, -77}, {28546, -76}, {29177, -75}, {29178, -74}, {30038, -73},
        {30039, -72}, {30648, -71}, {30649, -70}, {31427, -69}, {31428, -68}, {32183, -67}, {32184, -66},
        {32925, -65}, {32926, -64}, {33726, -63}, {33727, -62}, {34806, -61}, {34807, -60}, {35421, -59},
        {35422, -58}, {36026, -57}, {36027, -56}, {36821, -55}, {36822, -54}, {37599, -53}, {37600, -52},
        {38377, -51}, {38378, -50}, {39239, -49}, {39240, -48}, {40080, -47}, {40081, -46}, {40940, -45},
        {40941, -44}, {41680, -43}, {41681, -42}, {42578, -41}, {42579, -40}, {43505, -39}, {43506, -38},
        {44123, -37}, {44124, -36}, {44821, -35}, {44822, -34}, {45705, -33}, {45706, -32}, {46655, -31},
        {46656, -30}, {47331, -29}, {47332, -28}, {48256, -27}, {48257, -26}, {49062, -25}, {49063, -24},
        {50122, -23}, {50123, -22}, {50991, -21}, {50992, -20}, {51407, -19}, {51408, -18}, {52291, -17},
        {52292, -16}, {53098, -15}, {53099, -14}, {54494, -13}, {54495, -12}, {55261, -11}, {55262, -10},
        {56131, -9}, {56132, -8}, {56805, -7}, {56806, -6}, {57565, -5}, {57566, -4}, {58323, -3}, {58324, -2},
        {58966, -2}, {58967, -1}, {60000, 0},
    };
    for (u8 mode : {0, 1}) {
        record->currentMode = mode;
        // The two arrays differ in length and so in type; spans give both branches of the
        // conditional one common type.
        for (const Point &p : mode == 0 ? std::span<const Point>(dtmb) : std::span<const Point>(dvbc)) {
            chip->Poke32(mode == 0 ? 0x140 : 0x16004C, LevelWord(p.level));
            u32 value = 99;
            EXPECT_EQ(AVL6381_GetSSI(&value, kPort), 0);
            EXPECT_EQ(static_cast<s32>(value), p.dbm) << int(mode) << " at " << p.level;
        }
    }
    SimI2c_Detach(1, kAddress);
    u32 value = 99;
    EXPECT_NE(AVL6381_GetSSI(&value, kPort), 0);
    // A failed read must overwrite the preset 99 with 0, so the caller does not keep a stale
    // level.
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(Count("DEBUG", "TUNER", "Get SignalLevel --- Failed"), 1);
}

TEST_F(Avl6381MeasureTest, DtmbQualityFromSnrAndTheModesCarrierToNoise)
{
    record->currentMode = 0;
    // This byte is the lock flag for DTMB; with it at 0, as at the end of the test, the quality is
    // 0 whatever the SNR.
    chip->Poke(0xA6, 1);
    struct Case {
        u32 a8, ac;  // header mode 1 PN420 ...
        u16 snr;
        u32 sqi;
    };
    // The cases cover both limits and the gaps. An SNR of 500 is far enough under the entry of 960
    // to stop at 0, and 2500 against 1870 stops at 100. 0x001 with modulation 2, and header mode
    // 0, have no entry and give 0 even at a good SNR.
    for (const Case c : {Case{0x101, 0x1, 1000, 44}, Case{0x101, 0x1, 500, 0}, Case{0x001, 0x100, 300, 50},
                         Case{0x001, 0x2, 1000, 0}, Case{0x201, 0x3, 2500, 100}, Case{0x100, 0x1, 1000, 0}}) {
        chip->Poke32(0xA8, c.a8);
        chip->Poke32(0xAC, c.ac);
        // The SNR register pair is big-endian: 1000 = 0x03E8 puts 0x03 at 0x11C and 0xE8 at 0x11D.
        chip->Poke(0x11C, static_cast<u8>(c.snr >> 8));
        chip->Poke(0x11D, static_cast<u8>(c.snr));
        u32 sqi = 99;
        EXPECT_EQ(AVL6381_GetSQI(&sqi, kPort), 0);
        EXPECT_EQ(sqi, c.sqi) << std::hex << c.a8 << " " << c.ac << std::dec << " " << c.snr;
    }
    // Every C/N entry of the three header modes (0xA8: rate in bits 9..8,
    // header in 1..0; 0xAC: modulation), each at an SNR of ten times it:
    // (4 w - 10 cn + snr) / (w / 10) is then 40 (56 and 45 where w / 10 is
    // cut short), and one step of the entry either way moves it.
    const Case entries[] = {
        {0x001, 0x0, 150, 40},  {0x101, 0x0, 350, 40},  {0x201, 0x0, 560, 40},  {0x001, 0x1, 730, 40},
        {0x101, 0x1, 960, 40},  {0x201, 0x1, 1300, 40}, {0x201, 0x2, 1550, 40}, {0x001, 0x3, 1210, 40},
        {0x101, 0x3, 1640, 40}, {0x201, 0x3, 1870, 40}, {0x002, 0x0, 150, 40},  {0x102, 0x0, 350, 40},
        {0x202, 0x0, 710, 40},  {0x002, 0x1, 730, 40},  {0x102, 0x1, 960, 40},  {0x202, 0x1, 1300, 40},
        {0x202, 0x2, 1590, 40}, {0x002, 0x3, 1220, 40}, {0x102, 0x3, 1530, 40}, {0x202, 0x3, 1980, 40},
        {0x003, 0x0, 140, 56},  {0x103, 0x0, 342, 45},  {0x203, 0x0, 550, 40},  {0x003, 0x1, 720, 40},
        {0x103, 0x1, 960, 40},  {0x203, 0x1, 1300, 40}, {0x203, 0x2, 1550, 40}, {0x003, 0x3, 1200, 40},
        {0x103, 0x3, 1640, 40}, {0x203, 0x3, 1900, 40},
    };
    for (const Case &c : entries) {
        chip->Poke32(0xA8, c.a8);
        chip->Poke32(0xAC, c.ac);
        chip->Poke(0x11C, static_cast<u8>(c.snr >> 8));
        chip->Poke(0x11D, static_cast<u8>(c.snr));
        u32 sqi = 99;
        EXPECT_EQ(AVL6381_GetSQI(&sqi, kPort), 0);
        EXPECT_EQ(sqi, c.sqi) << std::hex << c.a8 << " " << c.ac;
    }
    // The SNR and mode registers keep their last good values, so the zero can only come from the
    // lost lock, and the call still reports success.
    chip->Poke(0xA6, 0);
    u32 sqi = 99;
    EXPECT_EQ(AVL6381_GetSQI(&sqi, kPort), 0);
    EXPECT_EQ(sqi, 0u) << "unlocked";
}

TEST_F(Avl6381MeasureTest, DvbcQualityFromSnrAndTheQamModesCarrierToNoise)
{
    record->currentMode = 1;
    // 0x15 here reads as locked; the end of the test changes only bit 0 and expects quality 0.
    chip->Poke32(0x1A4, 0x15);
    struct Case {
        u32 qam;
        u16 snr;
        u32 sqi;
    };
    // Each QAM code has its own range: code 2 needs more than 2450 for the full 100, while code 7
    // is already there at 201. Below the range the result is 0.
    for (const Case c : {Case{2, 2450, 83}, Case{2, 2501, 100}, Case{2, 2199, 0}, Case{7, 201, 100}, Case{7, 150, 0}}) {
        chip->Poke32(0x584, c.qam);
        chip->Poke(0x1AE, static_cast<u8>(c.snr >> 8));
        chip->Poke(0x1AF, static_cast<u8>(c.snr));
        u32 sqi = 99;
        EXPECT_EQ(AVL6381_GetSQI(&sqi, kPort), 0);
        EXPECT_EQ(sqi, c.sqi) << c.qam << " " << c.snr;
    }
    chip->Poke32(0x1A4, 0x14);
    u32 sqi = 99;
    // Called directly, so this check does not depend on the mode held in the record.
    EXPECT_EQ(DVBC_GetSignalQuality_6381(&sqi, 4, kPort), 0);
    EXPECT_EQ(sqi, 0u);
}

TEST_F(Avl6381MeasureTest, ErrorRatesCarryPastHalfTheCounterRange)
{
    record->currentMode = 1;
    record->fecClockHz = 170000000;
    ASSERT_EQ(InitErrorStat_6381(kPort), 0);
    EXPECT_EQ(chip->Peek32(0x149130), 170000000u);
    // The pattern shows a read-modify-write of the control word: bit 3 is kept while bit 0 is
    // released.
    EXPECT_EQ(chip->Peek32(0x149104) & 0x9, 0x8u) << "bit 3 stays, bit 0 cleared";
    u32 ber = 9;
    u32 per = 9;
    // With zero bits and zero packets counted, the rates must come out as 0 instead of dividing by
    // zero.
    EXPECT_EQ(GetBER_6381(&ber, 0, kPort), 0);
    EXPECT_EQ(AVL6381_GetPER(&per, kPort), 0);
    EXPECT_EQ(ber, 0u) << "nothing counted yet";
    EXPECT_EQ(per, 0u);

    // The hardware counts bytes, hence 8 bits for each. 80 / 8,000,000 is 1e-5, and the result
    // 10000 shows that rates are scaled by 1e9.
    chip->Poke32(0x14910C, 1000000);  // 8e6 bits
    chip->Poke32(0x149108, 80);
    EXPECT_EQ(GetBER_6381(&ber, 0, kPort), 0);
    EXPECT_EQ(ber, 10000u) << "1e-5";
    // A readout combines the software total with the current hardware count, so reading again must
    // not add the same hardware count to that total.
    EXPECT_EQ(GetBER_6381(&ber, 0, kPort), 0);
    EXPECT_EQ(ber, 10000u) << "a second readout does not count twice";

    // 0x10000001 bytes are 0x80000008 bits, past half of a 32-bit range. The driver then moves the
    // count into its software total and restarts the hardware counter, which the simulated chip
    // clears on the falling control bit.
    chip->Poke32(0x14910C, 0x10000001);
    chip->Poke32(0x149108, 0);
    EXPECT_EQ(GetBER_6381(&ber, 0, kPort), 0);
    const AVL6381ErrorStat *s = AVL6381_ErrorStat(kPort);
    EXPECT_EQ(s->swBitCount.low, 0x80000008u) << "carried";
    EXPECT_EQ(chip->Peek32(0x14910C), 0u) << "hardware counter restarted";
    // Another 0x80000000 bits on top of the carried 0x80000008 give 0x1_00000008, so the sum must
    // spill into the high word and leave 8 in the low one.
    chip->Poke32(0x14910C, 0x10000000);
    chip->Poke32(0x149108, 5);
    EXPECT_EQ(GetBER_6381(&ber, 0, kPort), 0);
    EXPECT_EQ(s->bitCount.high, 1u);
    EXPECT_EQ(s->bitCount.low, 8u);
    EXPECT_EQ(s->bitErrors.low, 5u);

    // One bad packet in 1000 gives 1,000,000, the same 1e9 scale as the bit error rate.
    chip->Poke32(0x149114, 1000);
    chip->Poke32(0x149110, 1);
    EXPECT_EQ(AVL6381_GetPER(&per, kPort), 0);
    EXPECT_EQ(per, 1000000u) << "1e-3";

    record->currentMode = 4;
    EXPECT_EQ(AVL6381_GetPER(&per, kPort), 2) << "no firmware counter in another mode";
}

// The counter reset writes the two test options into bits 5 and 4, each
// from its own setting, before the pattern bits 8..6.
TEST_F(Avl6381MeasureTest, CounterResetPutsEachTestOptionInItsOwnBit)
{
    struct Case {
        u32 a, b, bits;
    } cases[] = {{0, 0, 0x00}, {1, 0, 0x20}, {0, 1, 0x10}, {1, 1, 0x30}, {3, 2, 0x20}};
    // The last case shows that only the lowest bit of each setting counts: 3 acts as 1 and 2 as 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "A " << c.a << " B " << c.b);
        record->errorTestOptionA = c.a;
        record->errorTestOptionB = c.b;
        // Both option bits start set, so the cases that expect 0 prove that the reset clears them
        // and does not merely leave them alone.
        chip->Poke32(0x149104, 0x30);
        // Drops the writes recorded for the case before, so index 0 is the first write of this
        // reset.
        chip->controls.clear();
        ResetBER_6381(kPort);
        ASSERT_GE(chip->controls.size(), 3u);
        EXPECT_EQ(chip->controls[0] & 0x32, 0x32u) << "bit 1 set, the options as they were";
        // The mask keeps bits 8..4 and bit 1. In this second write the options are in place while
        // the pattern bits are still 0; the third adds bit 6, hence 0x42.
        EXPECT_EQ(chip->controls[1] & 0x1F2, 0x02u | c.bits);
        EXPECT_EQ(chip->controls[2] & 0x1F2, 0x42u | c.bits);
    }
}

}  // namespace

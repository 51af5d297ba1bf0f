// AVL6381 measurements on a sparse chip memory (port 0 at 0x15, bus 1): the
// SSI tables at their ends, the SQI formulas of both standards, and BER and
// PER from counters that are carried past half their range.
#include "drivers/avl6381/avl6381_measure.h"

#include "drivers/avl6381/avl6381_ops.h"
#include "drivers/drivers_fixture.h"
#include "sim/i2c_avlmem.h"

#include <memory>

namespace {

constexpr u8 kPort = 0;
constexpr u8 kAddress = 0x15;

// Error counters that restart when their control bit is cleared again.
struct CounterChip : SimI2cAvlMemory {
    u32 before = 0;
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
        }
    }
};

class Avl6381MeasureTest : public drvtest::BusCard {
protected:
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        chip = std::make_shared<CounterChip>();
        ASSERT_EQ(SimI2c_Attach(1, kAddress, chip), 0u);
        record = AVL6381_Chip(kPort);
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
    for (const Case c : {Case{0, 36200, -39}, Case{0, 35000, -42}, Case{0, 50000, 0}, Case{0, 35817, -40},
                         Case{1, 26000, -94}, Case{1, 58967, -1}, Case{1, 40000, -47}}) {
        record->currentMode = c.mode;
        chip->Poke32(c.mode == 0 ? 0x140 : 0x16004C, LevelWord(c.level));
        u32 value = 99;
        EXPECT_EQ(AVL6381_GetSSI(&value, kPort), 0);
        EXPECT_EQ(static_cast<s32>(value), c.dbm) << c.level;
    }
    EXPECT_EQ(Count("DEBUG", "TUNER", "RFSignalLevel is too weak"), 2);
    SimI2c_Detach(1, kAddress);
    u32 value = 99;
    EXPECT_NE(AVL6381_GetSSI(&value, kPort), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(Count("DEBUG", "TUNER", "Get SignalLevel --- Failed"), 1);
}

TEST_F(Avl6381MeasureTest, DtmbQualityFromSnrAndTheModesCarrierToNoise)
{
    record->currentMode = 0;
    chip->Poke(0xA6, 1);
    struct Case {
        u32 a8, ac;  // header mode 1 PN420 ...
        u16 snr;
        u32 sqi;
    };
    for (const Case c : {Case{0x101, 0x1, 1000, 44}, Case{0x101, 0x1, 500, 0}, Case{0x001, 0x100, 300, 50},
                         Case{0x001, 0x2, 1000, 0}, Case{0x201, 0x3, 2500, 100}, Case{0x100, 0x1, 1000, 0}}) {
        chip->Poke32(0xA8, c.a8);
        chip->Poke32(0xAC, c.ac);
        chip->Poke(0x11C, static_cast<u8>(c.snr >> 8));
        chip->Poke(0x11D, static_cast<u8>(c.snr));
        u32 sqi = 99;
        EXPECT_EQ(AVL6381_GetSQI(&sqi, kPort), 0);
        EXPECT_EQ(sqi, c.sqi) << std::hex << c.a8 << " " << c.ac << std::dec << " " << c.snr;
    }
    chip->Poke(0xA6, 0);
    u32 sqi = 99;
    EXPECT_EQ(AVL6381_GetSQI(&sqi, kPort), 0);
    EXPECT_EQ(sqi, 0u) << "unlocked";
}

TEST_F(Avl6381MeasureTest, DvbcQualityFromSnrAndTheQamModesCarrierToNoise)
{
    record->currentMode = 1;
    chip->Poke32(0x1A4, 0x15);
    struct Case {
        u32 qam;
        u16 snr;
        u32 sqi;
    };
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
    EXPECT_EQ(DVBC_GetSignalQuality_6381(&sqi, 4, kPort), 0);
    EXPECT_EQ(sqi, 0u);
}

TEST_F(Avl6381MeasureTest, ErrorRatesCarryPastHalfTheCounterRange)
{
    record->currentMode = 1;
    record->fecClockHz = 170000000;
    ASSERT_EQ(InitErrorStat_6381(kPort), 0);
    EXPECT_EQ(chip->Peek32(0x149130), 170000000u);
    EXPECT_EQ(chip->Peek32(0x149104) & 0x9, 0x8u) << "bit 3 stays, bit 0 cleared";
    u32 ber = 9;
    u32 per = 9;
    EXPECT_EQ(GetBER_6381(&ber, 0, kPort), 0);
    EXPECT_EQ(AVL6381_GetPER(&per, kPort), 0);
    EXPECT_EQ(ber, 0u) << "nothing counted yet";
    EXPECT_EQ(per, 0u);

    chip->Poke32(0x14910C, 1000000);  // 8e6 bits
    chip->Poke32(0x149108, 80);
    EXPECT_EQ(GetBER_6381(&ber, 0, kPort), 0);
    EXPECT_EQ(ber, 10000u) << "1e-5";
    EXPECT_EQ(GetBER_6381(&ber, 0, kPort), 0);
    EXPECT_EQ(ber, 10000u) << "a second readout does not count twice";

    chip->Poke32(0x14910C, 0x10000001);
    chip->Poke32(0x149108, 0);
    EXPECT_EQ(GetBER_6381(&ber, 0, kPort), 0);
    const AVL6381ErrorStat *s = AVL6381_ErrorStat(kPort);
    EXPECT_EQ(s->swBitCount.low, 0x80000008u) << "carried";
    EXPECT_EQ(chip->Peek32(0x14910C), 0u) << "hardware counter restarted";
    chip->Poke32(0x14910C, 0x10000000);
    chip->Poke32(0x149108, 5);
    EXPECT_EQ(GetBER_6381(&ber, 0, kPort), 0);
    EXPECT_EQ(s->bitCount.high, 1u);
    EXPECT_EQ(s->bitCount.low, 8u);
    EXPECT_EQ(s->bitErrors.low, 5u);

    chip->Poke32(0x149114, 1000);
    chip->Poke32(0x149110, 1);
    EXPECT_EQ(AVL6381_GetPER(&per, kPort), 0);
    EXPECT_EQ(per, 1000000u) << "1e-3";

    record->currentMode = 4;
    EXPECT_EQ(AVL6381_GetPER(&per, kPort), 2) << "no firmware counter in another mode";
}

}  // namespace

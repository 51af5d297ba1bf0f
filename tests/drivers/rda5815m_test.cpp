// RDA5815M programming: the arithmetic of a tuning, and the bytes the
// initialisation and the tuning step put on a bus, against the tuner model.
#include "drivers/rda5815m/rda5815m.h"
#include "drivers/rda5815m/rda5815m_regs.h"

#include "devices/devices_fixture.h"
#include "core/timer.h"
#include "core/tools.h"
#include "devices/i2c.h"
#include "sim/i2c_rda5815m.h"

#include <functional>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<u8, u8>>;

constexpr u32 BUS = 0;

// The front end's write: one two-byte message to the tuner on hardware bus 0.
u32 BusWrite(u8, u8 reg, u8 value)
{
    I2cParams_st *bus = i2c_GetParamsbyPort(BUS);
    const u8 bytes[2] = {reg, value};
    return bus->i2c_write_msg(bus, RDA5815_I2C_ADDRESS, bytes, 2) == 0 ? 0 : 1;
}

constexpr RDA5815Chip_st BUS_CHIP = {BusWrite};

class Rda5815mTest : public devtest::SimCard {
protected:
    void SetUp() override
    {
        devtest::SimCard::SetUp();
        tuner_ = std::make_shared<SimI2cRda5815m>();
        ASSERT_EQ(SimI2c_Attach(BUS, SIM_RDA5815M_ADDRESS, tuner_), 0u);
        I2cParams_st *b = i2c_InitParams(BUS);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->i2c_OpenBus(b), 0);
        SimI2c_ClearJournal();
    }
    void TearDown() override
    {
        I2cParams_st *b = i2c_GetParamsbyPort(BUS);
        b->i2c_CloseBus(b);
        devtest::SimCard::TearDown();
    }

    // The {register, value} writes the bus carried to the tuner, in order.
    static Pairs BusPairs()
    {
        Pairs out;
        for (const SimI2cJournal_st &e : SimI2c_Journal(BUS)) {
            EXPECT_EQ(e.address, SIM_RDA5815M_ADDRESS);
            EXPECT_FALSE(e.read);
            EXPECT_EQ(e.bytes.size(), 2u);
            if (e.bytes.size() == 2) {
                out.emplace_back(e.bytes[0], e.bytes[1]);
            }
        }
        return out;
    }

    std::shared_ptr<SimI2cRda5815m> tuner_;
};

TEST(Rda5815mArithmetic, FrequencyWordAndFilter)
{
    const struct {
        u32 mhz;
        u32 word;
    } words[] = {
        {1000, 0x04A12E40},
        {1310, 0x06109630},
        {0, 0},
        {60000, 365352704},  // 4,660,320,000 wraps modulo 2^32
    };
    for (const auto &c : words) {
        EXPECT_EQ(RDA5815_FrequencyWord(c.mhz), c.word) << c.mhz;
    }
    const struct {
        u32 ksps;
        u8 bandwidth;
        u8 reg;
    } rates[] = {
        {0, 4, 0x44},        // 4 MHz: held at the minimum
        {1000, 4, 0x44},
        {27500, 22, 0x56},
        {45000, 34, 0x62},
        {53333, 39, 0x67},
        {53334, 40, 0x68},   // exactly the maximum
        {54815, 40, 0x68},   // 41 is held to 40
        {60000, 40, 0x68},   // 44 is held to 40
        {400000, 18, 0x52},  // 274 truncated to 8 bits before the limits
    };
    for (const auto &c : rates) {
        SCOPED_TRACE(c.ksps);
        EXPECT_EQ(RDA5815_Bandwidth(c.ksps), c.bandwidth);
        EXPECT_EQ(RDA5815_FilterRegister(RDA5815_Bandwidth(c.ksps)), c.reg);
    }
    // A bandwidth asked for directly obeys the same limits.
    EXPECT_EQ(RDA5815_FilterRegister(2), 0x44);
    EXPECT_EQ(RDA5815_FilterRegister(27), 0x5B);
    EXPECT_EQ(RDA5815_FilterRegister(45), 0x68);
}

TEST_F(Rda5815mTest, InitialisationWritesTheTableInOrder)
{
    ASSERT_EQ(RDA5815Initial(3, &BUS_CHIP), 0u);
    const Pairs pairs = BusPairs();
    ASSERT_EQ(pairs.size(), 141u);
    EXPECT_EQ(pairs.front(), std::make_pair(u8{0x04}, u8{0x04}));
    EXPECT_EQ(pairs[1], std::make_pair(u8{0x04}, u8{0x05}));
    EXPECT_EQ(pairs[2], std::make_pair(u8{0x1A}, u8{0x13}));
    EXPECT_EQ(pairs[70], std::make_pair(u8{0x1E}, u8{0x35}));
    EXPECT_EQ(pairs.back(), std::make_pair(u8{0x9E}, u8{0x43}));
    // All 141 {register, value} pairs in order: their CRC-32/MPEG-2, worked
    // out in Python over the chip's initialisation table.
    std::vector<u8> bytes;
    for (const auto &[reg, value] : pairs) {
        bytes.push_back(reg);
        bytes.push_back(value);
    }
    EXPECT_EQ(Common_CRCCalculate(bytes.data(), static_cast<u32>(bytes.size()), 0), 0x05FA00D4u);
    // The later value of each register written twice stands.
    EXPECT_EQ(tuner_->regs[0x04], 0x05);
    EXPECT_EQ(tuner_->regs[0x18], 0x0C);
    EXPECT_EQ(tuner_->regs[0x30], 0x1C);
    EXPECT_EQ(tuner_->regs[0x5C], 0x2C);
    EXPECT_EQ(tuner_->initialisations, 1u);
    EXPECT_EQ(tuner_->TunedMHz(), 0u) << "the PLL is not started by the initialisation";

    ASSERT_EQ(RDA5815Initial(3, &BUS_CHIP), 0u);
    EXPECT_EQ(tuner_->initialisations, 2u);
}

TEST_F(Rda5815mTest, TuningStepWritesWordFilterAndStart)
{
    const struct {
        u32 mhz;
        u32 ksps;
        u8 word[4];
        u8 filter;
        u32 bandwidth;
    } cases[] = {
        {1000, 0, {0x04, 0xA1, 0x2E, 0x40}, 0x44, 4},
        {1310, 45000, {0x06, 0x10, 0x96, 0x30}, 0x62, 34},
        {2150, 60000, {0x09, 0xF4, 0x23, 0x70}, 0x68, 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mhz);
        SimI2c_ClearJournal();
        ASSERT_EQ(RDA5815Set(0, c.mhz, c.ksps, &BUS_CHIP), 0u);
        const Pairs want = {{0x04, 0xC1},      {0x2B, 0x95},      {0x07, c.word[0]}, {0x08, c.word[1]},
                            {0x09, c.word[2]}, {0x0A, c.word[3]}, {0x0B, c.filter},  {0x04, 0xC3},
                            {0x2B, 0x97}};
        EXPECT_EQ(BusPairs(), want);
        EXPECT_EQ(tuner_->TunedMHz(), c.mhz);
        EXPECT_EQ(tuner_->BandwidthMHz(), c.bandwidth);
    }
}

// On the test clock: 1 ms before the initialisation's writes and 10 ms after
// them; 5 ms after a tuning step's.
TEST_F(Rda5815mTest, InitialisationAndTuningWaitWhatTheChipNeeds)
{
    const struct {
        const char *what;
        std::function<u32()> call;
        u64 us;
    } cases[] = {
        {"initialisation", [] { return RDA5815Initial(0, &BUS_CHIP); }, 11000},
        {"tuning step", [] { return RDA5815Set(0, 1000, 27500, &BUS_CHIP); }, 5000},
    };
    for (const auto &c : cases) {
        Timer_SetTestClock(true);
        EXPECT_EQ(c.call(), 0u) << c.what;
        EXPECT_EQ(Timer_TestClockUs(), c.us) << c.what;
        Timer_SetTestClock(false);
    }
}

TEST_F(Rda5815mTest, WriteResultsAreNotExamined)
{
    // A tuner that does not answer: every write fails, the step still reports 0.
    SimI2c_SetFault(BUS, SIM_RDA5815M_ADDRESS, SIM_I2C_FAULT_NACK);
    EXPECT_EQ(RDA5815Initial(0, &BUS_CHIP), 0u);
    EXPECT_EQ(RDA5815Set(0, 1000, 27500, &BUS_CHIP), 0u);
    EXPECT_EQ(SimI2c_Journal(BUS).size(), 150u) << "every write was tried";
    EXPECT_EQ(tuner_->initialisations, 0u);

    // Without a write operation nothing can be programmed.
    const RDA5815Chip_st none = {nullptr};
    EXPECT_EQ(RDA5815Initial(0, &none), 1u);
    EXPECT_EQ(RDA5815Set(0, 1000, 27500, nullptr), 1u);
}

TEST_F(Rda5815mTest, ModelBehindAClosedGateRefusesBytes)
{
    bool open = false;
    tuner_->gate = [&open] { return open; };
    EXPECT_EQ(BusWrite(0, 0x0B, 0x56), 1u);
    EXPECT_EQ(tuner_->refused, 1u);
    open = true;
    EXPECT_EQ(BusWrite(0, 0x0B, 0x56), 0u);
    EXPECT_EQ(tuner_->regs[0x0B], 0x56);
    EXPECT_EQ(tuner_->BandwidthMHz(), 0u) << "no PLL start yet";
    tuner_->gate = nullptr;
}

}  // namespace

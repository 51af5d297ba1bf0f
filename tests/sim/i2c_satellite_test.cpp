// Which satellite chips the simulated card's start attaches: LNBH24
// controllers on the AVL6211 cards, AVL62X1 chips with their tuners on the
// CI-01 and FTA-01 boards; and the board's RF attenuator they see the
// carriers through.
#include "sim/i2c_avl62x1.h"
#include "sim/i2c_lnbh24.h"
#include "sim/i2c_rda5815m.h"
#include "sim/rf_world.h"

#include "devices/devices_fixture.h"
#include "devices/gpio.h"

#include <array>
#include <filesystem>

namespace {

// Starts the simulated card with a chosen profile and board, then asks the model lookups which
// chips each port got and how they behave on their bus. Here the board comes from the name in
// upgrade.json, while SimAttenuatorTest picks it with board_value in the profile. Both fixtures
// restart the simulation inside a test to move to another board, and the models are looked up
// after the restart.
class SimSatelliteTest : public devtest::SimCard {
protected:
    std::string Profile() const override
    {
        return R"({"card": {"slot": 5, "board_value": 2, "port_count": 0}})";
    }
    // The file has to be in place before Sim_Start, which attaches the chips for the board named
    // in it.
    void Name(const char *board)
    {
        const std::filesystem::path file = root_ / "ombrix_app/app/upgrade.json";
        std::filesystem::create_directories(file.parent_path());
        devtest::WriteFile(file, std::string("{\"BoardName\": \"") + board + "\"}");
        ASSERT_EQ(Sim_Start(), 0u);
    }
};

TEST_F(SimSatelliteTest, FreeToAirBoardsGetTheirFrontEndsChips)
{
    Name("JN-DVBS2FTA-00");
    for (u8 port = 0; port < 8; ++port) {
        EXPECT_EQ(SimI2cAvl62x1_Model(port, false), nullptr) << static_cast<int>(port);
    }
    // The LNBH24 lookup is tried on ports 0, 2, 4 and 6 alone; nothing is claimed here about the
    // odd ones.
    for (u8 port = 0; port < 8; port += 2) {
        EXPECT_NE(SimI2cLnbh24_Model(port, false), nullptr) << static_cast<int>(port);
    }

    Name("JN-DVBS2FTA-01");
    for (u8 port = 0; port < 8; ++port) {
        EXPECT_NE(SimI2cAvl62x1_Model(port, false), nullptr) << static_cast<int>(port);
    }
    EXPECT_EQ(SimI2cLnbh24_Model(0, false), nullptr);
    // One tuner address per bus, shared by the bus's two chips.
    EXPECT_EQ(SimI2cAvl62x1_TunerBus(4, false), SimI2cAvl62x1_TunerBus(5, false));
    // Ports pair up on a bus, 4 with 5 and 6 with 7, which is why the bus of port 6 lists two
    // chips.
    EXPECT_NE(SimI2cAvl62x1_TunerBus(4, false), SimI2cAvl62x1_TunerBus(6, false));
    EXPECT_EQ(SimI2cAvl62x1_TunerBus(6, false)->chips.size(), 2u);
}

TEST_F(SimSatelliteTest, TwoOpenGatesOnOneBusAreAFault)
{
    Name("JN-DVBS2FTA-01");
    auto a = SimI2cAvl62x1_Model(2, false);
    auto b = SimI2cAvl62x1_Model(3, false);
    auto bus = SimI2cAvl62x1_TunerBus(2, false);
    // In this test 7 opens a chip's gate and 6 shuts it. The word is set straight in the model, so
    // the test calls GateChanged itself before it reads the collision count.
    a->SetWord32(0x11801C, 7);
    bus->GateChanged();
    EXPECT_EQ(bus->collisions, 0u);
    b->SetWord32(0x11801C, 7);
    bus->GateChanged();
    EXPECT_EQ(bus->collisions, 1u);
    u8 bytes[2] = {0x0B, 0x44};
    SimI2cMsg_st msg{0x0C, false, bytes, 2};
    EXPECT_NE(SimI2c_Transfer(1, &msg, 1), 0u) << "with both gates open no tuner answers";
    // With b's gate shut the same message gets through to a's tuner. The zero in b's register
    // shows that neither this transfer nor the refused one reached it.
    b->SetWord32(0x11801C, 6);
    EXPECT_EQ(SimI2c_Transfer(1, &msg, 1), 0u);
    EXPECT_EQ(a->tuner->regs[0x0B], 0x44);
    EXPECT_EQ(b->tuner->regs[0x0B], 0x00);
}

class SimAttenuatorTest : public devtest::SimCard {
protected:
    std::string Profile() const override
    {
        return R"({"card": {"slot": 5, "board_value": 1, "port_count": 4}, "eeprom": "0102035349"})";
    }
    // The attenuator lines, bit 0 first, driven as the card's GPIO layer drives them.
    static void Drive(u32 db)
    {
        // The index is the bit number. For 21, binary 10101, pins 28, 34 and 36 go high and pins
        // 37 and 20 go low.
        static constexpr std::array<u32, 5> kPins = {28, 37, 34, 20, 36};
        for (size_t bit = 0; bit < kPins.size(); ++bit) {
            GpioParams_st g{};
            GPIO_InitGpioParams(&g, kPins[bit]);
            ASSERT_EQ(GPIO_SetGpio(&g, (db >> bit) & 1), 0u);
        }
    }
    // The new profile replaces the old file, and takes effect through the Sim_Start that follows.
    void Restart(const std::string &profile)
    {
        devtest::WriteFile(root_ / "profile.json", profile);
        ASSERT_EQ(Sim_Start(), 0u);
    }
};

TEST_F(SimAttenuatorTest, SatelliteChipsSeeTheCarrierFifteenDbLessTheAttenuationLower)
{
    // Five high lines read as 31, and 15 - 31 gives the gain of -16.
    EXPECT_EQ(SimRf_AttenuatorDb(), 31u) << "lines never exported float high";
    EXPECT_DOUBLE_EQ(SimRf_AttenuatorGainDb(), -16.0);
    const struct {
        u32 db;
        double gain;  // 15 - db
    } cases[] = {{31, -16}, {15, 0}, {0, 15}, {21, -6}, {10, 5}, {16, -1}};
    for (const auto &c : cases) {
        Drive(c.db);
        EXPECT_EQ(SimRf_AttenuatorDb(), c.db);
        EXPECT_DOUBLE_EQ(SimRf_AttenuatorGainDb(), c.gain) << c.db;
    }

    // Without the EEPROM the board has no attenuator; nor has the ABS-S card.
    Restart(R"({"card": {"slot": 5, "board_value": 1, "port_count": 4}})");
    // With an attenuator these lines would give -6, so a gain of 0 shows that they are not
    // counted.
    Drive(21);
    EXPECT_DOUBLE_EQ(SimRf_AttenuatorGainDb(), 0.0);
    Restart(R"({"card": {"slot": 5, "board_value": 6, "port_count": 2}, "eeprom": "0102035349"})");
    EXPECT_DOUBLE_EQ(SimRf_AttenuatorGainDb(), 0.0);
}

}  // namespace

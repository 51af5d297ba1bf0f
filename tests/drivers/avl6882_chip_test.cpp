// AVL6882 base services on the boot-loader model at 0x15 (port 0, bus 1):
// family id, bring-up with the shipped DVB-T/T2 image, clocks per crystal
// and standard, TS interface, tuner I2C master and the standard read-back.
#include "drivers/avl6882/avl6882_chip.h"
#include "drivers/avl6882/avl6882_patch.h"

#include "drivers/drivers_fixture.h"
#include "sim/i2c_avlboot.h"

#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;
constexpr u8 kAddress = 0x15;

// Fixture for port 0, with the boot model attached at that port's address on bus 1. Each test gets
// a chip object with no firmware supplied and no family id, so a test that needs a family id sets
// it itself.
class Avl6882ChipTest : public drvtest::BusCard {
protected:
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        // The first argument is the id that GetFamilyID6882 is expected to read back.
        model = std::make_shared<SimI2cAvlBoot>(0x68624955, 0x108000, 11);
        ASSERT_EQ(SimI2c_Attach(1, kAddress, model), 0u);
        testcommon::InstallFirmwareImages(root_);
        AVL6882_ForgetPatchImages();
        AVL6882_ResetChipObjects();
        ASSERT_EQ(InitSemaphore6882(0), 0);
        chip = AVL6882_Chip(0);
        chip->fwSupplied = 0;
        chip->familyID = 0;
        // Cleared last, so the traffic checks see the test's own transfers and none from the
        // set-up.
        SimI2c_ClearJournal();
    }
    void TearDown() override
    {
        AVL6882_ForgetPatchImages();
        drvtest::BusCard::TearDown();
    }
    std::shared_ptr<SimI2cAvlBoot> model;
    ChipInternal6882 *chip = nullptr;
};

TEST_F(Avl6882ChipTest, BringUpBootsTheImageOfTheCurrentStandard)
{
    u32 id = 0;
    EXPECT_EQ(GetFamilyID6882(0, &id), 0);
    EXPECT_EQ(id, 0x68624955u);
    // One 3-byte address write, then a 4-byte read (reads count as negative lengths).
    EXPECT_EQ(Shape(1), (std::vector<int>{3, -4}));
    chip->familyID = id;
    chip->refClockIndex = 0;
    chip->curStandard = 2;
    EXPECT_EQ(IBase_CheckChipReady6882(0), AVL_EC_GENERAL_FAIL) << "held before the patch";
    EXPECT_EQ(IBase_Initialize6882(0), 0);
    EXPECT_EQ(IBase_CheckChipReady6882(0), 0);
    // 9 is a marker: finding 2 afterwards proves that GetMode6882 wrote its output.
    u32 standard = 9;
    EXPECT_EQ(GetMode6882(&standard, 0), 0);
    EXPECT_EQ(standard, 2u);

    // Bring-up goes by the family id kept in the chip object, so a foreign id is refused although
    // the model itself is still the right one.
    chip->familyID = 0x1234;
    EXPECT_EQ(IBase_Initialize6882(0), AVL_EC_GENERAL_FAIL);

    SimI2c_SetFault(1, kAddress, SIM_I2C_FAULT_NACK);
    standard = 9;
    EXPECT_EQ(GetMode6882(&standard, 0), AVL_EC_I2C_FAIL);
    EXPECT_EQ(standard, 0u) << "a failed read reports standard 0";
    id = 5;
    EXPECT_EQ(GetFamilyID6882(0, &id), AVL_EC_I2C_FAIL);
    EXPECT_EQ(id, 0u);
}

// Each case sets a crystal index and a standard and checks the clocks that SetPLL0_6882 leaves in
// the chip object. The demodulator clocks are rounded to nearest: 1760000000 / 7 gives 251428571
// and 1755000000 / 7 gives 250714286, where truncating would give 250714285.
TEST_F(Avl6882ChipTest, ClocksFollowTheCrystalAndTheStandard)
{
    struct Case {
        u32 crystal;
        u32 standard;
        u32 adcHz;
        u32 demodHz;
    };
    chip->familyID = AVL6882_FAMILY_ID;
    for (const Case c : {Case{0, 2, 30000000, 250000000}, Case{0, 1, 125000000, 250000000},
                         Case{1, 2, 30000000, 251428571}, Case{3, 0, 27000000, 250714286},
                         Case{1, 1, 124000000, 251428571}}) {
        SCOPED_TRACE(c.crystal * 10 + c.standard);
        chip->refClockIndex = c.crystal;
        chip->curStandard = c.standard;
        EXPECT_EQ(SetPLL0_6882(0), 0);
        EXPECT_EQ(chip->adcClockHz, c.adcHz);
        EXPECT_EQ(chip->demodClockHz, c.demodHz);
    }
    // The loop ended on crystal 1, so the PLL is set again for crystal 0 before its registers are
    // read. R is 3 here, hence 2 in 0x100048.
    chip->refClockIndex = 0;
    chip->curStandard = 2;
    EXPECT_EQ(SetPLL0_6882(0), 0);
    EXPECT_EQ(model->Peek32(0x100048), 2u) << "R - 1";
    EXPECT_EQ(model->Peek32(0x10004C), 100u);
    EXPECT_EQ(model->Peek32(0x100054), 1u) << "30 MHz / 3 is in range 1";
    EXPECT_EQ(model->Peek32(0x100070), 3u) << "30 MHz / 1 is in range 3";
    EXPECT_EQ(model->Peek32(0x1000B4), 0u) << "selector A is PLL 2";
    EXPECT_EQ(model->Peek32(0x1000D4), 1u);
    EXPECT_EQ(TunerI2C_Initialize6882(0), 0);
    EXPECT_EQ(model->Peek32(0x118018), 43u);
}

TEST_F(Avl6882ChipTest, TsClockModeOneWritesOnlyTheThreeModeRegisters)
{
    chip->familyID = AVL6882_FAMILY_ID;
    chip->mpegClockHz = 270000000;
    chip->tsMode = 1;
    chip->tsClockEdge = 1;
    chip->tsClockMode = 1;
    EXPECT_EQ(SetTSMode6882(0), 0);
    // Each write is a 3-byte address and one data byte. The last one, to 0x23A, carries the
    // inverse of tsClockMode: 0 here, 1 in the cases below.
    EXPECT_EQ(Writes(1, kAddress), (std::vector<std::vector<u8>>{{0, 0x02, 0x3C, 1}, {0, 0x02, 0x3B, 1}, {0, 0x02, 0x3A, 0}}));
    struct Case {
        u32 tsMode;
        u32 standard;
        u32 clock;  // 0: not written
    };
    chip->tsClockMode = 0;
    // With 270 MHz as the base, tsMode 1 gives the full clock for standard 1 and half of it for
    // standard 2. tsMode 0 with standard 2 gives an eighth, 33.75 MHz. Standard 7 leaves 0x278
    // alone, which shows as the 0 poked before the call.
    for (const Case c : {Case{1, 1, 270000000}, Case{1, 2, 135000000}, Case{0, 2, 33750000}, Case{1, 7, 0}}) {
        SCOPED_TRACE(c.tsMode * 10 + c.standard);
        model->Poke32(0x278, 0);
        chip->tsMode = c.tsMode;
        chip->curStandard = c.standard;
        EXPECT_EQ(SetTSMode6882(0), 0);
        EXPECT_EQ(model->Peek(0x23A), 1);
        EXPECT_EQ(model->Peek32(0x27C), 270000000u);
        EXPECT_EQ(model->Peek32(0x278), c.clock);
    }
}

}  // namespace

namespace {

TEST_F(Avl6882ChipTest, OptionsSwitchesAndPins)
{
    EXPECT_EQ(SetTSSerialOrder6882(1, 0), 0);
    EXPECT_EQ(SetTSParallelOrder6882(0, 0), 0);
    EXPECT_EQ(model->Peek(0x23E), 0) << "the parallel order's value stays in 0x23E";
    // Drops the writes of the two order calls, so that an empty journal speaks for the error bit
    // call alone.
    SimI2c_ClearJournal();
    EXPECT_EQ(SetTSErrorBit6882(1, 0), 0);
    EXPECT_TRUE(SimI2c_Journal(1).empty()) << "the error bit is only kept";
    EXPECT_EQ(chip->tsOptions[3], 1u);

    EXPECT_EQ(DisableTSOutput6882(0), 0);
    EXPECT_EQ(model->Peek32(0x130420), 0xFFFu);
    EXPECT_EQ(chip->tsOutputOff, 1);
    // The AGC control words are 6 for on and 2 for off, here at 0x120010 and 0x120000.
    EXPECT_EQ(EnableSAGC6882(0), 0);
    EXPECT_EQ(model->Peek32(0x120010), 6u);
    EXPECT_EQ(DisableTCAGC6882(0), 0);
    EXPECT_EQ(model->Peek32(0x120000), 2u);

    // A state left over from before must be overwritten by the initialisation, not written out to
    // the pin.
    chip->gpioState[0] = 1;
    EXPECT_EQ(Initilize_GPIOStatus6882(0), 0);
    EXPECT_EQ(chip->gpioState[0], 0);
    EXPECT_EQ(model->Peek32(0x124010), 2u);
    chip->gpioState[0] = 2;
    chip->gpioState[1] = 7;  // not a pin state: not written
    model->Poke32(0x120008, 0x55);
    EXPECT_EQ(SetGPIOStatus6882(0), 0);
    EXPECT_EQ(model->Peek32(0x12000C), 2u);
    EXPECT_EQ(model->Peek32(0x120008), 0x55u);

    u8 list[4] = {9, 9, 9, 9};
    // Argument 12 leaves the list untouched, 13 fills it.
    GetValidModeList0_6882(list, 12);
    EXPECT_EQ(list[0], 9);
    GetValidModeList0_6882(list, 13);
    EXPECT_EQ(std::vector<u8>(list, list + 4), (std::vector<u8>{0, 1, 0, 1}));

    // The first result comes from the higher address, 0xE4, and the second from 0xE0. Two
    // different values show a swap.
    model->Poke32(0xE4, 0xAA);
    model->Poke32(0xE0, 0xBB);
    u32 first = 0;
    u32 second = 0;
    EXPECT_EQ(TestSDRAM6882(&first, &second, 0), 0);
    EXPECT_EQ(first, 0xAAu);
    EXPECT_EQ(second, 0xBBu);
    EXPECT_EQ(model->commands, (std::vector<u8>{3, 16}));
}

}  // namespace

// AVL62X1 board I2C and tuner: which bus and address each frontend index
// reaches on each card, failures reported as 2, and the RDA5815M programming
// of this path against the tuner model.
#include "drivers/avl62x1/avl62x1_ibsp.h"
#include "drivers/avl62x1/avl62x1_tuner.h"

#include "drivers/drivers_fixture.h"
#include "sim/i2c_rda5815m.h"

#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<u8, u8>>;

// The tuner objects are shared by the whole process and are changed by the tests, so they are
// reset both before and after each one.
class Avl62x1BoardTest : public drivertest::DriverCard {
protected:
    // The board value decides the routing: 2 is the free-to-air card, and the CI fixture below
    // passes 1.
    explicit Avl62x1BoardTest(u32 boardValue = 2) : DriverCard(boardValue) {}

    void SetUp() override
    {
        DriverCard::SetUp();
        AVL62X1_ResetTunerObjects();
    }
    void TearDown() override
    {
        AVL62X1_ResetTunerObjects();
        DriverCard::TearDown();
    }

    // One byte written for the index and address; where it went.
    static std::vector<std::pair<u32, u8>> WritePlaces(u32 index, u16 address)
    {
        // The journal is emptied first, so the list holds this one write. The result of the write
        // is dropped, since a route is judged by where the byte went; a second transfer would show
        // as an extra pair.
        SimI2c_ClearJournal();
        const u8 byte = 0x5A;
        u16 length = 1;
        AVL_IBSP_I2C_Write(index, address, &byte, &length);
        std::vector<std::pair<u32, u8>> out;
        for (const SimI2cJournal_st &e : AllTransfers()) {
            out.emplace_back(e.bus, e.address);
        }
        return out;
    }
};

// The same fixture on board value 1, where the routing expectations differ.
class Avl62x1BoardCiTest : public Avl62x1BoardTest {
protected:
    Avl62x1BoardCiTest() : Avl62x1BoardTest(1) {}
};

// Every address answers, so the route alone decides the result.
void AttachEverywhere()
{
    for (u32 bus = 0; bus < SIM_I2C_BUSES; ++bus) {
        for (u8 a : {0x0C, 0x14, 0x15}) {
            SimI2c_Attach(bus, a, std::make_shared<SimI2cRegDevice>());
        }
    }
}

TEST_F(Avl62x1BoardTest, FreeToAirRoutesPairsToTheirBusesWithTheAddressUnchanged)
{
    AttachEverywhere();
    // The bus follows index / 2: 0 and 1 share hardware bus 0, 2 and 3 bus 1, 4 and 5 the first
    // bit-banged bus, 6 and 7 the second. The last row shows that a tuner address takes the same
    // route.
    const struct {
        u32 index;
        u16 address;
        u32 bus;
    } routes[] = {
        {0, 0x14, 0}, {1, 0x15, 0}, {2, 0x14, 1}, {3, 0x15, 1},
        {4, 0x14, SIM_I2C_SW_BUS_BASE}, {5, 0x15, SIM_I2C_SW_BUS_BASE},
        {6, 0x14, SIM_I2C_SW_BUS_BASE + 1}, {7, 0x15, SIM_I2C_SW_BUS_BASE + 1},
        {2, 0x0C, 1},
    };
    for (const auto &r : routes) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(WritePlaces(r.index, r.address), (std::vector<std::pair<u32, u8>>{{r.bus, static_cast<u8>(r.address)}}));
    }
    // Beyond the table nothing is sent, and the caller is told.
    SimI2c_ClearJournal();
    u8 buffer[4] = {};
    u16 length = 4;
    EXPECT_EQ(AVL_IBSP_I2C_Write(9, 0x14, buffer, &length), AVL62X1_EC_I2C_FAIL);
    EXPECT_EQ(AVL_IBSP_I2C_Read(9, 0x14, buffer, &length), AVL62X1_EC_I2C_FAIL);
    EXPECT_TRUE(AllTransfers().empty());
}

TEST_F(Avl62x1BoardCiTest, CiCardExchangesTheBusesAndSubstitutesChipAddresses)
{
    AttachEverywhere();
    ASSERT_EQ(Tuner_GetTunerType(), TUNER_TYPE_DVBS2);
    // On the hardware buses the pairs trade places and 0x14 and 0x15 are exchanged, so index 0 at
    // 0x14 leaves on bus 1 as 0x15. Index 4, on a bit-banged bus, keeps its address.
    const struct {
        u32 index;
        u16 address;
        u32 bus;
        u8 sent;
    } routes[] = {
        {0, 0x14, 1, 0x15}, {1, 0x15, 1, 0x14}, {2, 0x14, 0, 0x15}, {3, 0x15, 0, 0x14},
        {1, 0x0C, 1, 0x14},  // before any tuner initialisation the tuner address is substituted too
        {4, 0x14, SIM_I2C_SW_BUS_BASE, 0x14},
    };
    // This loop has to run before RDA5815M_Initial below, because the 0x0C row holds just as long
    // as no tuner has been initialised.
    for (const auto &r : routes) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(WritePlaces(r.index, r.address), (std::vector<std::pair<u32, u8>>{{r.bus, r.sent}}));
    }
    // After the tuner initialisation its address passes unchanged.
    ASSERT_EQ(RDA5815M_Initial(1, AVL62X1_TunerObject(1)), 0u);
    // The initialisation leaves the tuner address with the board layer, which from then on lets
    // 0x0C through. The chip addresses are still exchanged, as the last check shows.
    EXPECT_EQ(AVL62X1_GetI2CTunerAddress(), 0x0C);
    EXPECT_EQ(WritePlaces(1, 0x0C), (std::vector<std::pair<u32, u8>>{{1, 0x0C}}));
    EXPECT_EQ(WritePlaces(1, 0x15), (std::vector<std::pair<u32, u8>>{{1, 0x14}}));
}

TEST_F(Avl62x1BoardTest, FailedTransfersAreLoggedWithTheBusResultAndGiveTwo)
{
    // One device answers, at 0x14 on bus 0, so the calls for 0x15 fail at the bus and not in the
    // routing.
    SimI2c_Attach(0, 0x14, std::make_shared<SimI2cRegDevice>());
    u8 buffer[8] = {};
    u16 length = 8;
    EXPECT_EQ(AVL_IBSP_I2C_Read(0, 0x14, buffer, &length), 0u);
    EXPECT_EQ(AVL_IBSP_I2C_Write(1, 0x15, buffer, &length), AVL62X1_EC_I2C_FAIL) << "nothing at 0x15";
    EXPECT_EQ(Count("ERROR", "TUNER", "[port:1]i2c write, ret -1"), 1);
    EXPECT_EQ(AVL_IBSP_I2C_Read(5, 0x15, buffer, &length), AVL62X1_EC_I2C_FAIL);
    // Index 5 goes over the bit-banged bus, whose failure is -2 where the hardware bus gave -1.
    // Callers see the same code for both; the log alone keeps the difference, and its text is
    // matched exactly, spacing included.
    EXPECT_EQ(Count("ERROR", "TUNER", "[port:5s]i2c read,ret -2"), 1);
    // The device is present here, so the refusal comes from the null buffer.
    EXPECT_EQ(AVL_IBSP_I2C_Read(0, 0x14, nullptr, &length), AVL62X1_EC_I2C_FAIL);
}

TEST_F(Avl62x1BoardTest, BitBangedReadTakesTheLowEightBitsOfTheLength)
{
    auto chip = std::make_shared<SimI2cRegDevice>();
    SimI2c_Attach(SIM_I2C_SW_BUS_BASE, 0x15, chip);
    std::vector<u8> buffer(300, 0);
    u16 length = 300;
    ASSERT_EQ(AVL_IBSP_I2C_Read(5, 0x15, buffer.data(), &length), 0u);
    const auto reads = SimI2c_Journal(SIM_I2C_SW_BUS_BASE);
    ASSERT_EQ(reads.size(), 1u);
    // 300 is 0x12C, and its low eight bits are 0x2C, which is 44.
    EXPECT_EQ(reads[0].bytes.size(), 44u);
}

// Puts the RDA5815M model where index 2 arrives on the free-to-air card, so that each tuner call
// in these tests passes through the real routing.
class Avl62x1TunerTest : public Avl62x1BoardTest {
protected:
    void SetUp() override
    {
        Avl62x1BoardTest::SetUp();
        tuner_ = std::make_shared<SimI2cRda5815m>();
        // Frontend 2 of the free-to-air card is on hardware bus 1.
        ASSERT_EQ(SimI2c_Attach(1, SIM_RDA5815M_ADDRESS, tuner_), 0u);
    }
    // Turns the journal of bus 1 into register and value pairs. A transfer of another size fails
    // the test, so call it before anything that reads from the tuner.
    static Pairs BusPairs()
    {
        Pairs out;
        for (const SimI2cJournal_st &e : SimI2c_Journal(1)) {
            EXPECT_EQ(e.bytes.size(), 2u);
            if (e.bytes.size() == 2) out.emplace_back(e.bytes[0], e.bytes[1]);
        }
        return out;
    }
    std::shared_ptr<SimI2cRda5815m> tuner_;
};

TEST_F(Avl62x1TunerTest, ObjectsStartAlikeAndInitialiseThroughTheirOperation)
{
    for (u32 i = 0; i < AVL62X1_FRONTENDS; ++i) {
        const Avl62x1TunerObject *t = AVL62X1_TunerObject(i);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->usTunerI2CAddr, 0x0C);
        EXPECT_EQ(t->uiRFFrequencyHz, 1000000000u);
        EXPECT_EQ(t->uiLPFHz, 34000000u);
        // These two operations are left null, so code that uses an object must test them before
        // calling.
        EXPECT_EQ(t->fpGetRFStrength, nullptr);
        EXPECT_EQ(t->fpGetAGCSlope, nullptr);
    }
    // Valid indexes are 0 to 7; the first one past them yields null.
    EXPECT_EQ(AVL62X1_TunerObject(8), nullptr);
    Avl62x1TunerObject *t = AVL62X1_TunerObject(2);
    ASSERT_EQ(t->fpInitializeFunc(2, t), 0u);
    EXPECT_EQ(BusPairs().size(), 141u);
    EXPECT_EQ(BusPairs().back(), std::make_pair(u8{0x9E}, u8{0x43}));
    EXPECT_EQ(tuner_->initialisations, 1u);
    EXPECT_EQ(tuner_->regs[0x30], 0x1C);
    u32 hz = 0;
    EXPECT_EQ(t->fpGetMaxLPF(t, &hz), 0u);
    EXPECT_EQ(hz, 40000000u);
    EXPECT_EQ(t->fpGetMinLPF(t, &hz), 0u);
    EXPECT_EQ(hz, 4000000u);
    EXPECT_EQ(t->fpGetLockStatusFunc(2, t), 0u);
    // The lock state comes back in the object. The return value just says whether the transfer
    // worked.
    EXPECT_EQ(t->ucTunerLocked, 1);
}

TEST_F(Avl62x1TunerTest, LockWritesTheWordAndTheFilterOfTheObject)
{
    // The word is whole MHz times 77672, high byte first: 1310 gives 101750320, or 0x06109630.
    // 1000999999 Hz is cut to 1000 MHz and so shares its word with the third row. The filter byte
    // is 0x40 plus whole MHz held within 4 to 40: 27.5 becomes 0x40 + 27 = 0x5B, 2 is raised to 4
    // and 45 lowered to 40.
    const struct {
        u32 rfHz;
        u32 lpfHz;
        u8 word[4];
        u8 filter;
    } cases[] = {
        {1310000000, 27500000, {0x06, 0x10, 0x96, 0x30}, 0x5B},  // 27 MHz: the rate truncated, not the other path's 22
        {1000999999, 2000000, {0x04, 0xA1, 0x2E, 0x40}, 0x44},
        {1000000000, 45000000, {0x04, 0xA1, 0x2E, 0x40}, 0x68},
    };
    Avl62x1TunerObject *t = AVL62X1_TunerObject(2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rfHz);
        SimI2c_ClearJournal();
        t->uiRFFrequencyHz = c.rfHz;
        t->uiLPFHz = c.lpfHz;
        ASSERT_EQ(t->fpLockFunc(2, t), 0u);
        // The order matters as much as the values: 0x04 and 0x2B hold the tuner, the four word
        // bytes and the filter follow, and the last two writes release it so that it tunes to the
        // new word.
        const Pairs want = {{0x04, 0xC1},      {0x2B, 0x95},      {0x07, c.word[0]}, {0x08, c.word[1]},
                            {0x09, c.word[2]}, {0x0A, c.word[3]}, {0x0B, c.filter},  {0x04, 0xC3},
                            {0x2B, 0x97}};
        EXPECT_EQ(BusPairs(), want);
        EXPECT_EQ(tuner_->TunedMHz(), c.rfHz / 1000000);
    }
}

TEST_F(Avl62x1TunerTest, AFailedWriteStopsTheSequenceAndIsReported)
{
    Avl62x1TunerObject *t = AVL62X1_TunerObject(2);
    SimI2c_SetFault(1, SIM_RDA5815M_ADDRESS, SIM_I2C_FAULT_NACK);
    EXPECT_EQ(RDA5815M_Initial(2, t), AVL62X1_EC_I2C_FAIL);
    // A refused transfer is still entered in the journal, which lets the attempts be counted.
    EXPECT_EQ(SimI2c_Journal(1).size(), 1u) << "stopped at the first write";
    SimI2c_ClearJournal();
    EXPECT_EQ(RDA5815M_Lock(2, t), AVL62X1_EC_I2C_FAIL);
    EXPECT_EQ(SimI2c_Journal(1).size(), 2u) << "both hold writes are tried, then it stops";

    // A tuner behind a gate that closes after the frequency word.
    SimI2c_SetFault(1, SIM_RDA5815M_ADDRESS, SIM_I2C_FAULT_NONE);
    int allowed = 12;  // bytes: the two hold writes and the four word writes
    // Each call of the gate uses up one of the allowed bytes: six writes of two bytes pass, and
    // the seventh, the filter, is refused.
    tuner_->gate = [&allowed] { return allowed-- > 0; };
    SimI2c_ClearJournal();
    EXPECT_EQ(RDA5815M_Lock(2, t), AVL62X1_EC_I2C_FAIL);
    EXPECT_EQ(SimI2c_Journal(1).size(), 7u) << "the filter write failed and nothing followed";
    EXPECT_EQ(tuner_->TunedMHz(), 0u) << "the PLL was never started";
    // The gate refers to the local counter while the tuner model outlives this function, so it is
    // removed before the counter goes.
    tuner_->gate = nullptr;
}

}  // namespace

// The generic tuner I2C access: bus per port, chunking of writes and reads,
// the failed write phase and the failure texts.
#include "drivers/avl6381/avl6381_bsp.h"

#include "drivers/drivers_fixture.h"

#include <algorithm>
#include <memory>
#include <numeric>

namespace {

constexpr u8 kDevice = 0x33;

// Both buses carry a device at the same address, so a transfer sent to the wrong bus is still
// acknowledged; the per-bus journals are what tell the two apart.
class TunerAccessTest : public drvtest::BusCard {
protected:
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        for (u32 bus = 0; bus <= 1; ++bus) {
            devices[bus] = std::make_shared<SimI2cRegDevice>(256);
            // Register n holds the value n, so a byte read back names the register it came from.
            std::iota(devices[bus]->regs.begin(), devices[bus]->regs.end(), 0);
            ASSERT_EQ(SimI2c_Attach(bus, kDevice, devices[bus]), 0u);
        }
        SimI2c_ClearJournal();
    }
    std::shared_ptr<SimI2cRegDevice> devices[2];
};

TEST_F(TunerAccessTest, PortsZeroAndOneUseBusOneEveryOtherPortBusZero)
{
    struct Case {
        u8 port;
        u32 bus;
    };
    // Ports 2, 3 and 7 all expect bus 0, which shows it is the fallback and not the mapping of one
    // listed port.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 0}, Case{3, 0}, Case{7, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.port));
        SimI2c_ClearJournal();
        const u8 bytes[2] = {0x10, c.port};
        EXPECT_EQ(AVL6381_TunerWrite(c.port, kDevice, bytes, 2), 0);
        EXPECT_EQ(Shape(c.bus), (std::vector<int>{2}));
        // With buses 0 and 1 only, 1 - bus is the other one, and it must have seen no traffic.
        EXPECT_TRUE(Shape(1 - c.bus).empty());
    }
}

TEST_F(TunerAccessTest, WritesGoInChunksOfSixtyWithoutRepeatingAnyAddress)
{
    struct Case {
        u16 length;
        std::vector<int> shape;
        u16 rc;
    };
    std::vector<u8> data(130);
    std::iota(data.begin(), data.end(), 0);
    for (const Case &c : {Case{61, {60, 1}, 0}, Case{120, {60, 60}, 0}, Case{1, {1}, 0}}) {
        SCOPED_TRACE(c.length);
        SimI2c_ClearJournal();
        EXPECT_EQ(AVL6381_TunerWrite(0, kDevice, data.data(), c.length), c.rc);
        EXPECT_EQ(Shape(1), c.shape);
    }
    // The second chunk starts with the 61st data byte, not an address.
    SimI2c_ClearJournal();
    AVL6381_TunerWrite(0, kDevice, data.data(), 61);
    ASSERT_EQ(SimI2c_Journal(1).size(), 2u);
    EXPECT_EQ(SimI2c_Journal(1)[1].bytes, (std::vector<u8>{60}));
}

TEST_F(TunerAccessTest, AnEmptyWriteIsOneFailedTransaction)
{
    // A real byte is passed so that the failure comes from the zero length and not from a null
    // pointer.
    const u8 none = 0;
    EXPECT_EQ(AVL6381_TunerWrite(0, kDevice, &none, 0), AVL6381_EC_I2C_FAIL);
    EXPECT_EQ(Count("ERROR", "TUNER", "[port:0]AVL6381_EC_I2C_FAIL"), 1);
}

TEST_F(TunerAccessTest, ReadsWriteTheirAddressThenReadInChunksOfSixtyFour)
{
    struct Case {
        u8 writeLength;
        u16 readLength;
        std::vector<int> shape;
    };
    const u8 reg = 0x05;
    // In a shape, positive numbers are bytes written and negative ones bytes read: 130 becomes 64
    // + 64 + 2 after the one address byte. Without write bytes the address phase drops out, and
    // without read bytes only that phase remains.
    for (const Case &c : {Case{1, 130, {1, -64, -64, -2}}, Case{0, 3, {-3}}, Case{1, 0, {1}}, Case{1, 64, {1, -64}}}) {
        SCOPED_TRACE(c.readLength);
        SimI2c_ClearJournal();
        // The extra byte keeps the vector non-empty, so data() is still a usable pointer when the
        // read length is 0.
        std::vector<u8> out(c.readLength + 1, 0xEE);
        EXPECT_EQ(AVL6381_TunerRead(2, kDevice, &reg, c.writeLength, out.data(), c.readLength), 0);
        EXPECT_EQ(Shape(0), c.shape);
    }
    std::vector<u8> out(130);
    AVL6381_TunerRead(1, kDevice, &reg, 1, out.data(), 130);
    EXPECT_EQ(out[0], 0x05);
    // Reading starts at register 5, so byte 129 comes from register 5 + 129 = 134 = 0x86.
    EXPECT_EQ(out[129], 0x86) << "the register pointer runs on across chunks";
}

TEST_F(TunerAccessTest, AFailedWritePhaseReadsNothingAndLeavesTheBuffer)
{
    // The fault sits on bus 1 because that is where ports 0 and 1 lead.
    SimI2c_SetFault(1, kDevice, SIM_I2C_FAULT_NACK);
    const u8 reg = 0;
    u8 out[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    EXPECT_EQ(AVL6381_TunerRead(0, kDevice, &reg, 1, out, 4), AVL6381_EC_I2C_FAIL);
    EXPECT_EQ(Shape(1), (std::vector<int>{0})) << "the address phase only, not acknowledged";
    EXPECT_EQ(out[0], 0xA1);
    EXPECT_EQ(out[3], 0xA4);
    EXPECT_EQ(Count("ERROR", "TUNER", "[port:0]AVL6381_EC_I2C_FAIL"), 1);

    // The NACK is lifted first, so the next failure comes from the short read alone.
    SimI2c_SetFault(1, kDevice, SIM_I2C_FAULT_NONE);
    SimI2c_SetFault(1, kDevice, SIM_I2C_FAULT_SHORT_READ, 1);
    // With no address bytes the call goes straight to the read phase, whose error text lacks the
    // AVL6381_EC_ prefix.
    EXPECT_EQ(AVL6381_TunerRead(1, kDevice, nullptr, 0, out, 4), AVL6381_EC_I2C_FAIL);
    EXPECT_EQ(Count("ERROR", "TUNER", "[port:1]I2C_FAIL"), 1);
}

TEST_F(TunerAccessTest, AClosedBusMovesNothingAndFails)
{
    I2cParams_st *bus = i2c_GetParamsbyPort(1);
    bus->i2c_CloseBus(bus);
    const u8 bytes[2] = {1, 2};
    u16 length = 2;
    EXPECT_EQ(AVL6381_IBSP_I2C_Write(0, kDevice, bytes, &length), AVL6381_EC_I2C_FAIL);
    u8 out[2] = {};
    EXPECT_EQ(AVL6381_IBSP_I2C_Read(1, kDevice, out, &length), AVL6381_EC_I2C_FAIL);
    EXPECT_TRUE(Shape(1).empty());
    // The parameter block belongs to the driver and outlives this test, so the bus is opened again
    // for whatever runs next.
    ASSERT_EQ(bus->i2c_OpenBus(bus), 0);
}

TEST_F(TunerAccessTest, DelayGoesThroughTheTimer)
{
    EXPECT_EQ(AVL6381_IBSP_Delay(15), 0);
    EXPECT_EQ(Timer_TestClockUs(), 15000u);
    AVL6381_Semaphore sem;
    EXPECT_EQ(AVL6381_IBSP_InitSemaphore(&sem), 0);
    // Nobody else posts this semaphore, so the wait returns only if initialisation left it
    // available; otherwise the test would hang here.
    EXPECT_EQ(AVL6381_IBSP_WaitSemaphore(&sem), 0);
    EXPECT_EQ(AVL6381_IBSP_ReleaseSemaphore(&sem), 0);
    sem_destroy(&sem);
    EXPECT_EQ(AVL6381_IBSP_InitSemaphore(nullptr), 1);
}

}  // namespace

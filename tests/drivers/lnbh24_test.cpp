// LNBH24 controller driver against the controller models: the bytes each
// setting writes, where each port's controller sits on each card, odd ports,
// and bus failures.
#include "drivers/lnbh24/lnbh24.h"
#include "drivers/lnbh24/lnbh24_regs.h"

#include "core/timer.h"
#include "drivers/drivers_fixture.h"
#include "sim/i2c_lnbh24.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using devtest::StdoutOf;
using Bytes = std::vector<u8>;

int Occurrences(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

class Lnbh24Test : public drivertest::DriverCard {
protected:
    explicit Lnbh24Test(u32 boardValue = 2) : DriverCard(boardValue) {}

    void SetUp() override
    {
        DriverCard::SetUp();
        // The fixture's reset dropped the card's models; attach them as the start does.
        SimI2cLnbh24_Attach();
    }

    bool Ci() const { return boardValue_ == 1; }
    std::shared_ptr<SimI2cLnbh24> Model(u8 port) const { return SimI2cLnbh24_Model(port, Ci()); }
};

class Lnbh24CiTest : public Lnbh24Test {
protected:
    Lnbh24CiTest() : Lnbh24Test(1) {}
};

TEST_F(Lnbh24Test, EachSettingWritesItsFieldsOneReadModifyWriteAtATime)
{
    const struct {
        const char *what;
        std::function<u32()> call;
        u8 before;
        bool readsZero;
        Bytes writes;
        u8 after;
    } cases[] = {
        {"output off from 0x1C", [] { return LNBH24_SetPolarization(0, 2); }, 0x1C, false, {0x18}, 0x18},
        {"code 1 from 0x00", [] { return LNBH24_SetPolarization(0, 1); }, 0x00, false, {0x04, 0x14, 0x1C}, 0x1C},
        {"code 0 from 0x1C", [] { return LNBH24_SetPolarization(0, 0); }, 0x1C, false, {0x1C, 0x1C, 0x14}, 0x14},
        {"code 1, reads always 0x00", [] { return LNBH24_SetPolarization(0, 1); }, 0x00, true, {0x04, 0x10, 0x08}, 0x08},
        {"unknown code", [] { return LNBH24_SetPolarization(0, 3); }, 0x1C, false, {}, 0x1C},
        {"tone on from 0x1C", [] { return LNBH24_SetLnb(0, 1); }, 0x1C, false, {0x3C, 0x7C}, 0x7C},
        {"tone off from 0x7C", [] { return LNBH24_SetLnb(0, 0); }, 0x7C, false, {0x3C, 0x1C}, 0x1C},
        {"tone value 2", [] { return LNBH24_SetLnb(0, 2); }, 0x7C, false, {}, 0x7C},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto model = Model(0);
        ASSERT_NE(model, nullptr);
        model->byte = c.before;
        model->readsZero = c.readsZero;
        model->writes.clear();
        EXPECT_EQ(c.call(), 0u);
        EXPECT_EQ(model->writes, c.writes);
        EXPECT_EQ(model->byte, c.after);
    }
}

TEST_F(Lnbh24Test, PrintedLinesAndWhatTheModelExports)
{
    auto model = Model(2);
    const std::string on = StdoutOf([] { EXPECT_EQ(LNBH24_SetPolarization(2, 1), 0u); });
    EXPECT_EQ(on, "LNBH24_SetPolarization succ port 2! sReg: 0x1C \r\n ");
    EXPECT_TRUE(model->OutputOn());
    EXPECT_EQ(model->VoltageSelect(), 1);
    EXPECT_FALSE(model->ToneOn());
    EXPECT_EQ(StdoutOf([] { EXPECT_EQ(LNBH24_SetLnb(2, 1), 0u); }), "LNBH24_SetLnb succ!\r\n ");
    EXPECT_TRUE(model->ToneOn());
    EXPECT_EQ(StdoutOf([] { EXPECT_EQ(LNBH24_SetPolarization(2, 0), 0u); }),
              "LNBH24_SetPolarization succ port 2! sReg: 0x74 \r\n ");
    EXPECT_EQ(model->VoltageSelect(), 0);
    EXPECT_TRUE(model->ToneOn()) << "the tone bits are not touched by the supply";
    EXPECT_EQ(StdoutOf([] { EXPECT_EQ(LNBH24_SetPolarization(2, 2), 0u); }),
              "LNBH24_SetPolarization succ port 2! sReg: 0x70 \r\n ");
    EXPECT_FALSE(model->OutputOn());
}

TEST_F(Lnbh24Test, OddPortsTransferNothingAndSucceed)
{
    for (u8 port : {1, 3, 5, 7}) {
        SCOPED_TRACE(static_cast<int>(port));
        const std::string out = StdoutOf([port] {
            EXPECT_EQ(LNBH24_SetPolarization(port, 1), 0u);
            EXPECT_EQ(LNBH24_SetLnb(port, 1), 0u);
        });
        EXPECT_EQ(out, "LNBH24_SetPolarization succ port " + std::to_string(port) +
                           "! sReg: 0x00 \r\n LNBH24_SetLnb succ!\r\n ");
        EXPECT_EQ(Model(port), nullptr);
    }
    EXPECT_TRUE(AllTransfers().empty());
}

TEST_F(Lnbh24Test, FreeToAirCardPlacesPortsOnBusZeroAndTheBitBangedBus)
{
    const struct {
        u8 port;
        u32 bus;
        u8 address;
    } places[] = {
        {0, 0, 0x0A},
        {2, 0, 0x08},
        {4, SIM_I2C_SW_BUS_BASE, 0x0A},
        {6, SIM_I2C_SW_BUS_BASE, 0x08},
    };
    for (const auto &p : places) {
        SCOPED_TRACE(static_cast<int>(p.port));
        SimI2c_ClearJournal();
        ASSERT_EQ(LNBH24_SetPolarization(p.port, 2), 0u);
        const std::vector<SimI2cJournal_st> t = AllTransfers();
        // Field read, field write, final read: one byte each.
        ASSERT_EQ(t.size(), 3u);
        for (const SimI2cJournal_st &e : t) {
            EXPECT_EQ(e.bus, p.bus);
            EXPECT_EQ(e.address, p.address);
            EXPECT_EQ(e.bytes.size(), 1u);
            EXPECT_TRUE(e.acked && e.complete);
        }
        EXPECT_TRUE(t[0].read);
        EXPECT_FALSE(t[1].read);
        EXPECT_TRUE(t[2].read);
    }
}

TEST_F(Lnbh24CiTest, CiCardPlacesPortsOnHardwareBusOne)
{
    ASSERT_EQ(Tuner_GetTunerType(), TUNER_TYPE_DVBS2);
    const struct {
        u8 port;
        u8 address;
    } places[] = {{0, 0x08}, {2, 0x0A}};
    for (const auto &p : places) {
        SCOPED_TRACE(static_cast<int>(p.port));
        SimI2c_ClearJournal();
        ASSERT_EQ(LNBH24_SetLnb(p.port, 1), 0u);
        const std::vector<SimI2cJournal_st> t = AllTransfers();
        ASSERT_EQ(t.size(), 4u);
        for (const SimI2cJournal_st &e : t) {
            EXPECT_EQ(e.bus, 1u);
            EXPECT_EQ(e.address, p.address);
        }
        EXPECT_TRUE(Model(p.port)->ToneOn());
    }
    // The card has four ports: nothing answers beyond them.
    EXPECT_EQ(Model(4), nullptr);
    SimI2c_ClearJournal();
    EXPECT_EQ(LNBH24_SetLnb(4, 1), 0u);
    EXPECT_TRUE(AllTransfers().empty());
}

TEST_F(Lnbh24Test, BusFailuresAreReportedAndLeaveTheByteAlone)
{
    auto model = Model(0);
    model->byte = 0x1C;
    SimI2c_SetFault(0, 0x0A, SIM_I2C_FAULT_NACK);
    std::string out = StdoutOf([] { EXPECT_EQ(LNBH24_SetLnb(0, 1), 1u); });
    // The bus layer prints its own line before each of the driver's.
    EXPECT_EQ(Occurrences(out, "ChipSetField  ChipGetOneRegister fail!\r\n "), 2);
    EXPECT_TRUE(out.ends_with("LNBH24_SetLnb fail!\r\n ")) << out;
    EXPECT_EQ(out.find("succ"), std::string::npos);
    out = StdoutOf([] { EXPECT_EQ(LNBH24_SetPolarization(0, 1), 1u); });
    EXPECT_NE(out.find("LNBH24_SetPolarization fail!\r\n "), std::string::npos);
    EXPECT_EQ(out.find("succ"), std::string::npos);

    // A read that comes back short writes nothing: the output stays on.
    SimI2c_SetFault(0, 0x0A, SIM_I2C_FAULT_SHORT_READ, 0);
    EXPECT_EQ(LNBH24_SetLnb(0, 1), 1u);
    EXPECT_TRUE(model->writes.empty());
    EXPECT_EQ(model->byte, 0x1C);

    SimI2c_SetFault(0, 0x0A, SIM_I2C_FAULT_NONE);
    EXPECT_EQ(LNBH24_SetLnb(0, 1), 0u);
    EXPECT_EQ(model->byte, 0x7C);
}

TEST_F(Lnbh24Test, FieldWordsAndTheUncalledOperations)
{
    const struct {
        u8 mask;
        u8 position;
        u8 bits;
    } masks[] = {{0x04, 2, 1}, {0x60, 5, 2}, {0x28, 3, 3}, {0xFF, 0, 8}, {0x80, 7, 1}, {0x00, 0, 0}};
    for (const auto &m : masks) {
        SCOPED_TRACE(static_cast<int>(m.mask));
        EXPECT_EQ(ChipGetFieldPosition(m.mask), m.position);
        EXPECT_EQ(ChipGetFieldBits(m.mask, m.position), m.bits);
    }
    // The mask is the word's low byte, every bit of it; the sign bit above it is not.
    for (const auto &[field, mask] : {std::pair<u32, u8>{0x00020140, 0x40}, {0x00000001, 0x01}, {0x000201FF, 0xFF},
                                      {0x00000181, 0x81}, {0x00000100, 0x00}}) {
        EXPECT_EQ(ChipGetFieldMask(field), mask) << std::hex << field;
    }
    EXPECT_EQ(ChipGetFieldSign(0x00020140), 1);
    EXPECT_EQ(ChipGetFieldSign(LNBH24_FIELD_TONE_B), 0);

    auto model = Model(6);
    Timer_SetTestClock(true);
    ASSERT_EQ(LNBH24_Init(6), 0u);
    EXPECT_EQ(Timer_TestClockUs(), 25000u) << "the controller's settling time";
    Timer_SetTestClock(false);
    EXPECT_EQ(model->writes, Bytes{0xC8});
    u8 status = 9;
    ASSERT_EQ(LNBH24_GetStatus(6, &status), 0u);
    EXPECT_EQ(status, 0);
    model->byte = 0x1F;
    ASSERT_EQ(LNBH24_GetStatus(6, &status), 0u);
    EXPECT_EQ(status, 3);
    u8 off = 9;
    ASSERT_EQ(LNBH24_GetPower(6, &off), 0u);
    EXPECT_EQ(off, 0);
    ASSERT_EQ(LNBH24_SetPower(6, 1), 0u);
    EXPECT_EQ(model->byte, 0x1B);
    ASSERT_EQ(LNBH24_GetPower(6, &off), 0u);
    EXPECT_EQ(off, 1);
    ASSERT_EQ(LNBH24_SetPower(6, 0), 0u);
    EXPECT_EQ(model->byte, 0x1F);

    SimI2c_SetFault(SIM_I2C_SW_BUS_BASE, 0x08, SIM_I2C_FAULT_NACK);
    EXPECT_EQ(LNBH24_Init(6), 1u);
    EXPECT_EQ(LNBH24_GetStatus(6, &status), 1u);
    EXPECT_EQ(LNBH24_GetPower(6, &off), 1u);
    EXPECT_EQ(LNBH24_SetPower(6, 0), 1u);
}

}  // namespace

/*
 * Brings up a simulated card for driver tests. The board value given to the constructor decides
 * the profile text, the CI flag and, through that flag, which model and bus place belong to a
 * port. SetUp detects the card type, attaches the chip models, opens both buses and resets the
 * driver, and TearDown closes the buses before the base card goes. Tests call the driver and then
 * look at the chip from the other side through Model and Transfers.
 */
#pragma once
// A simulated AVL6211 card (board value 1 with CI, 4 ports; 2 free-to-air,
// 8 ports) with its demodulator and LNB models attached, the buses open and
// the journal empty.
#include "board/cardtype.h"
#include "devices/devices_fixture.h"
#include "devices/fpga_reg.h"
#include "devices/i2c.h"
#include "devices/i2c_sw.h"
#include "drivers/avl6211/avl6211_chip.h"
#include "drivers/avl6211/avl6211_ops.h"
#include "sim/i2c_avl6211.h"
#include "sim/i2c_lnbh24.h"

#include <string>
#include <vector>

namespace avl6211test {

inline std::string Fixture(const std::string &name) { return std::string(FIXTURES_DIR) + "/" + name; }

class Avl6211Card : public devtest::SimCard {
protected:
    explicit Avl6211Card(u32 boardValue = 2) : boardValue_(boardValue) {}

    std::string Profile() const override
    {
        return "{\"card\": {\"slot\": 5, \"board_value\": " + std::to_string(boardValue_) +
               ", \"port_count\": " + (boardValue_ == 1 ? "4" : "0") + "}}";
    }

    void SetUp() override
    {
        devtest::SimCard::SetUp();
        FPGA_REG_Map();
        Tuner_ResetTypeState();
        Tuner_checkType();
        SimI2cLnbh24_Attach();
        SimI2cAvl6211_Attach();
        for (u32 bus = 0; bus <= 1; ++bus) {
            I2cParams_st *b = i2c_InitParams(bus);
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(b->i2c_OpenBus(b), 0);
        }
        I2CSW_Init_All();
        AVL6211_ResetState();
        AVL6211_SetFirmwareFile(nullptr);
        // Last, so that a test's journal holds none of the set-up traffic.
        SimI2c_ClearJournal();
    }

    void TearDown() override
    {
        for (u32 bus = 0; bus <= 1; ++bus) {
            I2cParams_st *b = i2c_GetParamsbyPort(bus);
            b->i2c_CloseBus(b);
        }
        Tuner_ResetTypeState();
        devtest::SimCard::TearDown();
    }

    bool Ci() const { return boardValue_ == 1; }
    std::shared_ptr<SimI2cAvl6211> Model(u8 port) const { return SimI2cAvl6211_Model(port, Ci()); }

    // The transfers to one port's demodulator, in order.
    std::vector<SimI2cJournal_st> Transfers(u8 port) const
    {
        u32 bus = 0;
        u8 address = 0;
        SimI2cAvl6211_Place(port, Ci(), &bus, &address);
        std::vector<SimI2cJournal_st> out;
        for (const SimI2cJournal_st &e : SimI2c_Journal(bus)) {
            // Chips on the same bus share its journal, so the device address picks out this port's
            // transfers.
            if (e.address == address) {
                out.push_back(e);
            }
        }
        return out;
    }

    // A chip object as the port table holds it.
    static DvbSxChipObject Chip(u8 port)
    {
        // Zero-filled first, so uiDiseqcState starts as not set up. Ports 0 and 2 get the same
        // address, because only odd and even are told apart.
        DvbSxChipObject c{};
        c.usI2CAddr = port % 2 == 0 ? AVL6211_ADDR_EVEN : AVL6211_ADDR_ODD;
        c.usDemodClk = 11200;
        c.usFecClk = 16800;
        c.usMpegClk = 25200;
        return c;
    }

    u32 boardValue_;
};

}  // namespace avl6211test

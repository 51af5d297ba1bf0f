// LNBH24 controller models of the simulated card.
#include "sim/i2c_lnbh24.h"

#include "sim/i2c_avl62x1.h"
#include "sim/profile.h"

#include <array>
#include <mutex>

namespace {

// Keeps one byte per LNB controller and places the controllers on the bus by port and card type.
// Place is the single source of bus and address: attaching and later lookup both use it, so they
// agree as long as the caller passes the same card type.
constexpr u32 BOARD_CI = 1;
constexpr u32 BOARD_FTA = 2;

// 7-bit addresses by port.
constexpr std::array<u8, SIM_LNBH24_PORTS> ADDRESS_CI = {0x08, 0, 0x0A, 0, 0, 0, 0, 0};
// Indexed by port, with 0 meaning no controller. Addresses repeat between ports 0 and 4 and
// between 2 and 6, which sit on different buses.
constexpr std::array<u8, SIM_LNBH24_PORTS> ADDRESS_OTHER = {0x0A, 0, 0x08, 0, 0x0A, 0, 0x08, 0};

}  // namespace

bool SimI2cLnbh24::Write(u8 value)
{
    byte = value;
    writes.push_back(value);
    return true;
}

u8 SimI2cLnbh24::Read()
{
    return readsZero ? 0x00 : byte;
}

// Writes the outputs only on success. Port 2 of a CI card gives bus 1 and address 0x0A; port 6 of
// another card gives SIM_I2C_SW_BUS_BASE and 0x08.
u32 SimI2cLnbh24_Place(u8 port, bool ciCard, u32 *bus, u8 *address)
{
    if (port >= SIM_LNBH24_PORTS || bus == nullptr || address == nullptr) {
        return 1;
    }
    const u8 a = ciCard ? ADDRESS_CI[port] : ADDRESS_OTHER[port];
    if (a == 0) {
        return 1;
    }
    *address = a;
    *bus = port >= 4 ? SIM_I2C_SW_BUS_BASE : (ciCard ? 1 : 0);
    return 0;
}

void SimI2cLnbh24_AttachCard(bool ciCard, u32 ports)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    for (u8 port = 0; port < ports && port < SIM_LNBH24_PORTS; ++port) {
        u32 bus = 0;
        u8 address = 0;
        // Ports without a controller fail here and are skipped.
        if (SimI2cLnbh24_Place(port, ciCard, &bus, &address) == 0) {
            SimI2c_Attach(bus, address, std::make_shared<SimI2cLnbh24>());
        }
    }
}

void SimI2cLnbh24_Attach()
{
    const SimCard_st &card = SimProfile_Get().card;
    if ((card.boardValue != BOARD_CI && card.boardValue != BOARD_FTA) || card.camCard != 0 || SimCard_NamesAvl62x1Board()) {
        return;
    }
    // The free-to-air card has 8 ports when its port register reads below 4.
    const u32 ports = card.boardValue == BOARD_CI ? 4 : (card.portCount < 4 ? 8 : 4);
    SimI2cLnbh24_AttachCard(card.boardValue == BOARD_CI, ports);
}

std::shared_ptr<SimI2cLnbh24> SimI2cLnbh24_Model(u8 port, bool ciCard)
{
    u32 bus = 0;
    u8 address = 0;
    if (SimI2cLnbh24_Place(port, ciCard, &bus, &address) != 0) {
        return nullptr;
    }
    return std::dynamic_pointer_cast<SimI2cLnbh24>(SimI2c_Device(bus, address));
}

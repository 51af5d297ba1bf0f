// AVL6882 chip objects and their semaphores.
#include "drivers/avl6882/avl6882_chip.h"

#include "drivers/avl6882/avl6882_regs.h"

#include <array>

namespace {

struct ChipState {
    std::array<ChipInternal6882, AVL6882_PORTS> chips{};
    std::array<bool, AVL6882_PORTS> semMade{};
    ChipState()
    {
        for (u32 p = 0; p < AVL6882_PORTS; ++p) {
            chips[p].usI2CAddr = p % 2 == 0 ? AVL6882_ADDRESS_EVEN_PORTS : AVL6882_ADDRESS_ODD_PORTS;
        }
    }
};

ChipState &St()
{
    static ChipState s;
    return s;
}

}  // namespace

ChipInternal6882 *AVL6882_Chip(u8 port)
{
    return port < AVL6882_PORTS ? &St().chips[port] : nullptr;
}

AVL6882_Semaphore *AVL6882_CommandLock(u8 port)
{
    return port < AVL6882_PORTS && St().semMade[port] ? &St().chips[port].semRx : nullptr;
}

u16 InitSemaphore6882(u8 port)
{
    if (port >= AVL6882_PORTS) {
        return AVL_EC_GENERAL_FAIL;
    }
    u16 rc = AVL6882_I2CSemaphore() == nullptr ? AVL_EC_SEM_FAIL : AVL_EC_OK;
    if (!St().semMade[port]) {
        const u16 made = AVL6882_IBSP_InitSemaphore(&St().chips[port].semRx);
        St().semMade[port] = made == 0;
        rc |= made;
    }
    return rc;
}

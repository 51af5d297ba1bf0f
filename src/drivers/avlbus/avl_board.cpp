// The board side of the AVL6381, AVL67X2 and AVL6882 drivers.
#include "drivers/avlbus/avl_board.h"

#include "core/log.h"
#include "core/timer.h"
#include "devices/i2c.h"

namespace {

I2cParams_st *Bus(u32 port)
{
    return i2c_GetParamsbyPort(port <= 1 ? 1 : 0);
}

u16 Failed(u32 port, const AvlBoardSite_st &site)
{
    log_printf("ERROR", "TUNER", "[%s:%d] [port:%d]%s\n", site.function, site.line, static_cast<int>(port),
               site.failure);
    return AVLBOARD_I2C_FAIL;
}

}  // namespace

u16 AvlBoard_Write(u32 port, u16 address, const u8 *buffer, const u16 *length, const AvlBoardSite_st &site)
{
    I2cParams_st *bus = Bus(port);
    // A missing bus moved nothing: that is a failure, not a success.
    if (bus == nullptr || bus->i2c_write_msg == nullptr || length == nullptr ||
        bus->i2c_write_msg(bus, static_cast<u8>(address), buffer, *length) != 0) {
        return Failed(port, site);
    }
    return 0;
}

u16 AvlBoard_Read(u32 port, u16 address, u8 *buffer, const u16 *length, const AvlBoardSite_st &site)
{
    I2cParams_st *bus = Bus(port);
    if (bus == nullptr || bus->i2c_receive_msg == nullptr || length == nullptr ||
        bus->i2c_receive_msg(bus, static_cast<u8>(address), buffer, *length) != 0) {
        return Failed(port, site);
    }
    return 0;
}

u16 AvlBoard_Delay(u32 ms)
{
    Timer_usleep(ms * 1000);
    return 0;
}

u16 AvlBoard_InitSemaphore(sem_t *semaphore)
{
    return semaphore != nullptr && sem_init(semaphore, 0, 1) == 0 ? 0 : 1;
}

u16 AvlBoard_WaitSemaphore(sem_t *semaphore)
{
    return semaphore != nullptr && sem_wait(semaphore) == 0 ? 0 : 1;
}

u16 AvlBoard_ReleaseSemaphore(sem_t *semaphore)
{
    return semaphore != nullptr && sem_post(semaphore) == 0 ? 0 : 1;
}

// AVL67X2 board support.
#include "drivers/avl67x2/avl67x2_bsp.h"

#include "core/log.h"
#include "core/timer.h"
#include "devices/i2c.h"

namespace {

I2cParams_st *Bus(u8 port)
{
    return i2c_GetParamsbyPort(port <= 1 ? 1 : 0);
}

}  // namespace

u16 AVL67X2_IBSP_I2C_Write(u8 port, u16 address, const u8 *buffer, const u16 *length)
{
    I2cParams_st *bus = Bus(port);
    // A missing bus moved nothing: that is a failure, not a success.
    if (bus == nullptr || bus->i2c_write_msg == nullptr || length == nullptr ||
        bus->i2c_write_msg(bus, static_cast<u8>(address), buffer, *length) != 0) {
        log_printf("ERROR", "TUNER", "[%s:%d] [port:%d]AVL6381_EC_I2C_FAIL\n", __func__, __LINE__, port);
        return 4;
    }
    return 0;
}

u16 AVL67X2_IBSP_I2C_Read(u8 port, u16 address, u8 *buffer, const u16 *length)
{
    I2cParams_st *bus = Bus(port);
    if (bus == nullptr || bus->i2c_receive_msg == nullptr || length == nullptr ||
        bus->i2c_receive_msg(bus, static_cast<u8>(address), buffer, *length) != 0) {
        log_printf("ERROR", "TUNER", "[%s:%d] [port:%d]I2C_FAIL\n", __func__, __LINE__, port);
        return 4;
    }
    return 0;
}

u16 AVL67X2_IBSP_Delay(u32 ms)
{
    Timer_usleep(ms * 1000);
    return 0;
}

u16 AVL67X2_IBSP_Initialize() { return 0; }
u16 AVL67X2_IBSP_Reset() { return 0; }
u16 AVL67X2_IBSP_Dispose() { return 0; }

u16 AVL67X2_IBSP_InitSemaphore(AVL67X2_Semaphore *semaphore)
{
    return semaphore != nullptr && sem_init(semaphore, 0, 1) == 0 ? 0 : 1;
}

u16 AVL67X2_IBSP_WaitSemaphore(AVL67X2_Semaphore *semaphore)
{
    return semaphore != nullptr && sem_wait(semaphore) == 0 ? 0 : 1;
}

u16 AVL67X2_IBSP_ReleaseSemaphore(AVL67X2_Semaphore *semaphore)
{
    return semaphore != nullptr && sem_post(semaphore) == 0 ? 0 : 1;
}

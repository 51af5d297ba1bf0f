// AVL6882 board support and tuner access.
#include "drivers/avl6882/avl6882_bsp.h"

#include "core/log.h"
#include "core/timer.h"
#include "devices/i2c.h"
#include "drivers/avl6882/avl6882_ops.h"

namespace {

constexpr u16 kTunerWriteChunk = 60;
constexpr u16 kTunerReadChunk = 64;

I2cParams_st *Bus(u8 port)
{
    return i2c_GetParamsbyPort(port <= 1 ? 1 : 0);
}

}  // namespace

u16 AVL6882_IBSP_I2C_Read(u8 port, u16 address, u8 *buffer, u16 size)
{
    if (port >= AVL6882_PORTS) {
        return AVL_EC_GENERAL_FAIL;
    }
    I2cParams_st *bus = Bus(port);
    // A missing bus moved nothing: that is a failure, not a success.
    if (bus == nullptr || bus->i2c_receive_msg == nullptr ||
        bus->i2c_receive_msg(bus, static_cast<u8>(address), buffer, size) != 0) {
        log_printf("ERROR", "TUNER", "[%s:%d] [port:%d]I2C_FAIL\n", __func__, __LINE__, port);
        return AVL_EC_I2C_FAIL;
    }
    return AVL_EC_OK;
}

u16 AVL6882_IBSP_I2C_Write(u8 port, u16 address, const u8 *buffer, u16 size)
{
    if (port >= AVL6882_PORTS) {
        return AVL_EC_GENERAL_FAIL;
    }
    I2cParams_st *bus = Bus(port);
    if (bus == nullptr || bus->i2c_write_msg == nullptr ||
        bus->i2c_write_msg(bus, static_cast<u8>(address), buffer, size) != 0) {
        log_printf("ERROR", "TUNER", "[%s:%d] [port:%d]AVL_EC_I2C_FAIL\n", __func__, __LINE__, port);
        return AVL_EC_I2C_FAIL;
    }
    return AVL_EC_OK;
}

u16 AVL6882_IBSP_Delay(u32 ms)
{
    Timer_usleep(ms * 1000);
    return 0;
}

u16 AVL6882_IBSP_Reset() { return 0; }
u16 AVL6882_IBSP_Initialize() { return 0; }
u16 AVL6882_IBSP_Dispose() { return 0; }

u16 AVL6882_IBSP_InitSemaphore(AVL6882_Semaphore *semaphore)
{
    return semaphore != nullptr && sem_init(semaphore, 0, 1) == 0 ? 0 : 1;
}

u16 AVL6882_IBSP_WaitSemaphore(AVL6882_Semaphore *semaphore)
{
    return semaphore != nullptr && sem_wait(semaphore) == 0 ? 0 : 1;
}

u16 AVL6882_IBSP_ReleaseSemaphore(AVL6882_Semaphore *semaphore)
{
    return semaphore != nullptr && sem_post(semaphore) == 0 ? 0 : 1;
}

u16 AVL6882_TunerRead(u8 port, u8 address, const u8 *regBytes, u8 regLength, u8 *data, u16 length)
{
    if (regLength != 0) {
        const u16 rc = AVL6882_IBSP_I2C_Write(port, address, regBytes, regLength);
        if (rc != 0) {
            return rc;
        }
    }
    u16 rc = 0;
    u16 offset = 0;
    while (length - offset > kTunerReadChunk) {
        rc |= AVL6882_IBSP_I2C_Read(port, address, data + offset, kTunerReadChunk);
        offset += kTunerReadChunk;
    }
    if (offset < length) {
        rc |= AVL6882_IBSP_I2C_Read(port, address, data + offset, static_cast<u16>(length - offset));
    }
    return rc;
}

u16 AVL6882_TunerWrite(u8 port, u8 address, const u8 *data, u16 length)
{
    u16 rc = 0;
    u16 offset = 0;
    while (length - offset > kTunerWriteChunk) {
        rc |= AVL6882_IBSP_I2C_Write(port, address, data + offset, kTunerWriteChunk);
        offset += kTunerWriteChunk;
    }
    rc |= AVL6882_IBSP_I2C_Write(port, address, data + offset, static_cast<u16>(length - offset));
    return rc;
}

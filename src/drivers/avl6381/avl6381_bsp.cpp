// AVL6381 board support and the generic tuner I2C access.
#include "drivers/avl6381/avl6381_bsp.h"

#include "core/log.h"
#include "core/timer.h"
#include "devices/i2c.h"

namespace {

I2cParams_st *Bus(u8 port)
{
    return i2c_GetParamsbyPort(port <= 1 ? 1 : 0);
}

}  // namespace

u16 AVL6381_IBSP_I2C_Write(u8 port, u16 address, const u8 *buffer, const u16 *length)
{
    I2cParams_st *bus = Bus(port);
    // A missing bus moved nothing: that is a failure, not a success.
    if (bus == nullptr || bus->i2c_write_msg == nullptr || length == nullptr ||
        bus->i2c_write_msg(bus, static_cast<u8>(address), buffer, *length) != 0) {
        log_printf("ERROR", "TUNER", "[%s:%d] [port:%d]AVL6381_EC_I2C_FAIL\n", __func__, __LINE__, port);
        return AVL6381_EC_I2C_FAIL;
    }
    return AVL6381_EC_OK;
}

u16 AVL6381_IBSP_I2C_Read(u8 port, u16 address, u8 *buffer, const u16 *length)
{
    I2cParams_st *bus = Bus(port);
    if (bus == nullptr || bus->i2c_receive_msg == nullptr || length == nullptr ||
        bus->i2c_receive_msg(bus, static_cast<u8>(address), buffer, *length) != 0) {
        log_printf("ERROR", "TUNER", "[%s:%d] [port:%d]I2C_FAIL\n", __func__, __LINE__, port);
        return AVL6381_EC_I2C_FAIL;
    }
    return AVL6381_EC_OK;
}

u16 AVL6381_IBSP_Delay(u32 ms)
{
    Timer_usleep(ms * 1000);
    return 0;
}

u16 AVL6381_IBSP_Initialize() { return 0; }
u16 AVL6381_IBSP_Reset() { return 0; }
u16 AVL6381_IBSP_Dispose() { return 0; }

u16 AVL6381_IBSP_InitSemaphore(AVL6381_Semaphore *semaphore)
{
    return semaphore != nullptr && sem_init(semaphore, 0, 1) == 0 ? 0 : 1;
}

u16 AVL6381_IBSP_WaitSemaphore(AVL6381_Semaphore *semaphore)
{
    return semaphore != nullptr && sem_wait(semaphore) == 0 ? 0 : 1;
}

u16 AVL6381_IBSP_ReleaseSemaphore(AVL6381_Semaphore *semaphore)
{
    return semaphore != nullptr && sem_post(semaphore) == 0 ? 0 : 1;
}

u16 AVL6381_TunerWrite(u8 port, u8 address, const u8 *buffer, u16 length)
{
    u16 rc = 0;
    u16 remaining = length;
    u16 offset = 0;
    while (remaining > AVL6381_TUNER_WRITE_CHUNK) {
        const u16 chunk = AVL6381_TUNER_WRITE_CHUNK;
        rc |= AVL6381_IBSP_I2C_Write(port, address, buffer + offset, &chunk);
        offset += chunk;
        remaining -= chunk;
    }
    rc |= AVL6381_IBSP_I2C_Write(port, address, buffer + offset, &remaining);
    return rc;
}

u16 AVL6381_TunerRead(u8 port, u8 address, const u8 *writeBuffer, u8 writeLength, u8 *readBuffer, u16 readLength)
{
    if (writeLength != 0) {
        const u16 length = writeLength;
        const u16 rc = AVL6381_IBSP_I2C_Write(port, address, writeBuffer, &length);
        if (rc != 0) {
            return rc;
        }
    }
    u16 rc = 0;
    u16 remaining = readLength;
    u16 offset = 0;
    while (remaining > AVL6381_TUNER_READ_CHUNK) {
        const u16 chunk = AVL6381_TUNER_READ_CHUNK;
        rc |= AVL6381_IBSP_I2C_Read(port, address, readBuffer + offset, &chunk);
        offset += chunk;
        remaining -= chunk;
    }
    if (remaining != 0) {
        rc |= AVL6381_IBSP_I2C_Read(port, address, readBuffer + offset, &remaining);
    }
    return rc;
}

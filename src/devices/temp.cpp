// The board's I2C temperature sensor on an I2C record of its own.
#include "devices/temp.h"

#include "core/log.h"
#include "devices/i2c.h"

namespace {

I2cParams_st &Record()
{
    static I2cParams_st sensor{};
    return sensor;
}

bool NullSensor(I2cParams_st *sensor, const char *func, int line)
{
    if (sensor == nullptr) {
        log_printf("ERROR", "SYS", "[%s:%d] Params Error: pstAdt7410Params = %p\n", func, line,
                   static_cast<void *>(sensor));
        return true;
    }
    return false;
}

// 0, 1 when an operation is missing, -1 when the transfer failed.
s32 WriteRegister(I2cParams_st *sensor, u8 reg, u8 value)
{
    if (sensor->i2c_set_addr == nullptr) {
        LOG_AT("ERROR", "SYS", "Params Error: i2c_set_addr is not init\n");
        return 1;
    }
    if (sensor->i2c_write == nullptr) {
        LOG_AT("ERROR", "SYS", "Params Error: i2c_write is not init\n");
        return 1;
    }
    if (sensor->i2c_set_addr(sensor, ADT7410_ADDRESS) != 0) {
        return -1;
    }
    return sensor->i2c_write(sensor, reg, value);
}

s32 ReadRegister(I2cParams_st *sensor, u8 reg, u8 *value)
{
    if (sensor->i2c_set_addr == nullptr) {
        LOG_AT("ERROR", "SYS", "Params Error: i2c_set_addr is not init\n");
        return 1;
    }
    if (sensor->i2c_read == nullptr) {
        LOG_AT("ERROR", "SYS", "Params Error: i2c_read is not init\n");
        return 1;
    }
    if (sensor->i2c_set_addr(sensor, ADT7410_ADDRESS) != 0) {
        return -1;
    }
    return sensor->i2c_read(sensor, reg, value);
}

}  // namespace

I2cParams_st *ADT7410_InitParams()
{
    I2cParams_st &sensor = Record();
    sensor.port = 1;
    sensor.fd = -1;
    sensor.device = "/dev/i2c-1";
    i2c_InstallOps(&sensor, 8);  // the register operations are absent
    return &sensor;
}

I2cParams_st *ADT7410_GetParams()
{
    return &Record();
}

u32 ADT7410_OpenBus(I2cParams_st *sensor)
{
    if (NullSensor(sensor, __func__, __LINE__)) {
        return 1;
    }
    if (sensor->i2c_OpenBus == nullptr) {
        LOG_AT("ERROR", "SYS", "Params Error: i2c_OpenBus is not init\n");
        return 1;
    }
    if (sensor->i2c_OpenBus(sensor) != 0) {
        LOG_AT("ERROR", "TEMP", "open the sensor's bus %d failed\n", static_cast<int>(sensor->port));
        return 1;
    }
    return 0;
}

u32 ADT7410_CloseBus(I2cParams_st *sensor)
{
    if (NullSensor(sensor, __func__, __LINE__)) {
        return 1;
    }
    if (sensor->i2c_CloseBus == nullptr) {
        LOG_AT("ERROR", "SYS", "Params Error: i2c_CloseBus is not init\n");
        return 1;
    }
    if (sensor->i2c_CloseBus(sensor) != 0) {
        LOG_AT("ERROR", "TEMP", "close the sensor's bus %d failed\n", static_cast<int>(sensor->port));
        return 1;
    }
    return 0;
}

u32 ADT7410_Detect(I2cParams_st *sensor)
{
    if (NullSensor(sensor, __func__, __LINE__)) {
        return 0;
    }
    u8 id = 0;
    if (ReadRegister(sensor, ADT7410_REG_ID, &id) != 0) {
        return 0;
    }
    if ((id & 0xF8) != ADT7410_ID) {
        LOG_AT("ERROR", "TEMP", "I2C device  no exist!\n");
        return 0;
    }
    LOG_AT("INFO", "TEMP", "I2C device exist!\n");
    ADT7410_Init(sensor);
    return 1;
}

u32 ADT7410_Init(I2cParams_st *sensor)
{
    if (NullSensor(sensor, __func__, __LINE__)) {
        return 1;
    }
    static constexpr u8 kLimits[4][2] = {{4, 0x28}, {5, 0x00}, {6, 0x85}, {7, 0x00}};
    u32 rc = 0;
    for (const auto &limit : kLimits) {
        if (WriteRegister(sensor, limit[0], limit[1]) != 0) {
            rc = 1;
        }
    }
    return rc;
}

s32 ADT7410_RawToDegrees(u32 raw)
{
    raw &= 0x1FFF;
    s32 value = (raw & 0x1000) != 0 ? static_cast<s32>(raw) - 8192 : static_cast<s32>(raw);
    return value / 16;  // truncated toward zero
}

u32 ADT7410_GetTemperature(I2cParams_st *sensor, s32 *degrees)
{
    if (NullSensor(sensor, __func__, __LINE__) || degrees == nullptr) {
        return 1;
    }
    u8 high = 0;
    u8 low = 0;
    if (ReadRegister(sensor, ADT7410_REG_TEMP_HIGH, &high) != 0) {
        high = 0;
    }
    if (ReadRegister(sensor, ADT7410_REG_TEMP_LOW, &low) != 0) {
        low = 0;
    }
    *degrees = ADT7410_RawToDegrees(static_cast<u32>(high) << 5 | low >> 3);
    return 0;
}

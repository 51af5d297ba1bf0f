// Bit-banged I2C on two GPIO pins per bus, through the pins' kept direction
// and value files.
#include "devices/i2c_sw.h"

#include "core/log.h"

#include <array>
#include <cstdio>

namespace {

std::array<SimulateI2cParams_st, I2CSW_BUS_COUNT> &Buses()
{
    static std::array<SimulateI2cParams_st, I2CSW_BUS_COUNT> buses{};
    return buses;
}

// Stretches the line phases; their real length is dominated by the file writes.
void Wait(u32 units)
{
    volatile u32 passes = 0;
    while (passes < units * 68) {
        passes = passes + 1;
    }
}

void SetLine(SimulateI2cParams_st *bus, GpioParams_st *pin, u32 mode)
{
    if (pin->dirFd < 0 || pin->GPIO_SetGpioMode == nullptr) {
        LOG_AT("ERROR", "IIC", "Params Error: i2c_idx[%d] fd is not init\n", static_cast<int>(bus->index));
        return;
    }
    pin->GPIO_SetGpioMode(pin, mode);
}

void SclHigh(SimulateI2cParams_st *b) { SetLine(b, &b->SCL, GPIO_MODE_HIGH); }
void SclLow(SimulateI2cParams_st *b) { SetLine(b, &b->SCL, GPIO_MODE_LOW); }
void SdaHigh(SimulateI2cParams_st *b) { SetLine(b, &b->SDA, GPIO_MODE_HIGH); }
void SdaLow(SimulateI2cParams_st *b) { SetLine(b, &b->SDA, GPIO_MODE_LOW); }
void SdaRelease(SimulateI2cParams_st *b) { SetLine(b, &b->SDA, GPIO_MODE_IN); }

u32 SampleSda(SimulateI2cParams_st *b, u32 previous)
{
    GpioParams_st *pin = &b->SDA;
    if (pin->valFd < 0 || pin->GPIO_GetGpioVal == nullptr) {
        LOG_AT("ERROR", "IIC", "Params Error: i2c_idx[%d] fd is not init\n", static_cast<int>(b->index));
        return previous;
    }
    u32 value = previous;
    pin->GPIO_GetGpioVal(pin, &value);
    return value;
}

void Start(SimulateI2cParams_st *b)
{
    SclHigh(b);
    SdaHigh(b);
    Wait(2);
    SdaLow(b);
    Wait(2);
    SclLow(b);
    Wait(3);
}

void Stop(SimulateI2cParams_st *b)
{
    SdaLow(b);
    Wait(2);
    SclHigh(b);
    Wait(2);
    SdaHigh(b);
}

void SendBit(SimulateI2cParams_st *b, u32 bit)
{
    SclLow(b);
    if (bit != 0) {
        SdaHigh(b);
    } else {
        SdaLow(b);
    }
    Wait(3);
    SclHigh(b);
    Wait(5);
    SclLow(b);
    Wait(3);
}

u32 ReceiveBit(SimulateI2cParams_st *b)
{
    SclLow(b);
    Wait(2);
    SclHigh(b);
    Wait(5);
    u32 sample = SampleSda(b, 1);
    Wait(3);
    SclLow(b);
    return sample != 0 ? 1 : 0;
}

void SendByte(SimulateI2cParams_st *b, u8 byte)
{
    for (int i = 7; i >= 0; --i) {
        SendBit(b, (byte >> i) & 1u);
    }
    SdaRelease(b);
}

u8 ReceiveByte(SimulateI2cParams_st *b)
{
    SdaRelease(b);
    u8 byte = 0;
    for (int i = 0; i < 8; ++i) {
        byte = static_cast<u8>(byte << 1 | ReceiveBit(b));
    }
    return byte;
}

// 0 when acknowledged, I2CSW_NACK otherwise.
s32 ReadAck(SimulateI2cParams_st *b)
{
    SdaRelease(b);
    return ReceiveBit(b) == 0 ? 0 : I2CSW_NACK;
}

s32 SendChecked(SimulateI2cParams_st *b, u8 byte)
{
    SendByte(b, byte);
    return ReadAck(b);
}

void ReceiveBytes(SimulateI2cParams_st *b, u8 *buffer, u8 length)
{
    for (u8 i = 0; i < length; ++i) {
        buffer[i] = ReceiveByte(b);
        SendBit(b, i + 1 < length ? 0 : 1);  // ACK while more are wanted, NACK after the last
    }
}

bool NullRecord(SimulateI2cParams_st *bus, const char *func, int line)
{
    if (bus == nullptr) {
        log_printf("ERROR", "IIC", "[%s:%d] Params Error: pstSimulateI2cParams = %p\n", func, line,
                   static_cast<void *>(bus));
        return true;
    }
    return false;
}

u8 AddressWrite(u8 address) { return static_cast<u8>(address << 1); }
u8 AddressRead(u8 address) { return static_cast<u8>(address << 1 | 1); }

}  // namespace

s32 I2CSW_WriteReg(SimulateI2cParams_st *bus, u8 address, u8 reg, u8 value)
{
    if (NullRecord(bus, __func__, __LINE__)) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    Start(bus);
    s32 rc = SendChecked(bus, AddressWrite(address));
    if (rc == 0) {
        rc = SendChecked(bus, reg);
    }
    if (rc == 0) {
        rc = SendChecked(bus, value);
    }
    Stop(bus);
    return rc;
}

s32 I2CSW_ReadReg(SimulateI2cParams_st *bus, u8 address, u8 reg, u8 *value)
{
    if (NullRecord(bus, __func__, __LINE__)) {
        return -1;
    }
    if (value == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    Start(bus);
    s32 rc = SendChecked(bus, AddressWrite(address));
    if (rc == 0) {
        rc = SendChecked(bus, reg);
    }
    if (rc == 0) {
        Start(bus);
        rc = SendChecked(bus, AddressRead(address));
    }
    if (rc == 0) {
        ReceiveBytes(bus, value, 1);
    }
    Stop(bus);
    return rc;
}

s32 I2CSW_WriteSeq(SimulateI2cParams_st *bus, u8 address, const u8 *data, u16 length)
{
    if (NullRecord(bus, __func__, __LINE__)) {
        return -1;
    }
    if (data == nullptr || length == 0) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    Start(bus);
    s32 rc = SendChecked(bus, AddressWrite(address));
    if (rc != 0) {
        std::printf("***** error1, i2c I2CSW_ReadAck%d , ret %d \r\n", static_cast<int>(bus->index), rc);
    }
    for (u16 i = 0; rc == 0 && i < length; ++i) {
        rc = SendChecked(bus, data[i]);
        if (rc != 0) {
            std::printf("***** error2, i2c I2CSW_ReadAck%d , ret %d \r\n", static_cast<int>(bus->index), rc);
        }
    }
    Stop(bus);
    return rc;
}

s32 I2CSW_WriteBuf(SimulateI2cParams_st *bus, u8 address, u8 reg, const u8 *data, u8 length)
{
    if (NullRecord(bus, __func__, __LINE__)) {
        return -1;
    }
    if (data == nullptr || length == 0) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    Start(bus);
    s32 rc = SendChecked(bus, AddressWrite(address));
    if (rc == 0) {
        rc = SendChecked(bus, reg);
    }
    for (u8 i = 0; rc == 0 && i < length; ++i) {
        rc = SendChecked(bus, data[i]);
    }
    // Also after a failure: a bus left without its stop holds the slave.
    Stop(bus);
    return rc;
}

s32 I2CSW_ReadSeq(SimulateI2cParams_st *bus, u8 address, u8 *buffer, u8 length)
{
    if (NullRecord(bus, __func__, __LINE__)) {
        return -1;
    }
    if (buffer == nullptr || length == 0) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    Start(bus);
    s32 rc = SendChecked(bus, AddressRead(address));
    if (rc != 0) {
        std::printf("***** error3, i2c I2CSW_ReadAck%d , ret %d \r\n", static_cast<int>(bus->index), rc);
    } else {
        ReceiveBytes(bus, buffer, length);
    }
    Stop(bus);
    return rc;
}

s32 I2CSW_ReadBuf(SimulateI2cParams_st *bus, u8 address, u8 reg, u8 *buffer, u8 length)
{
    if (NullRecord(bus, __func__, __LINE__)) {
        return -1;
    }
    if (buffer == nullptr || length == 0) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    Start(bus);
    s32 rc = SendChecked(bus, AddressWrite(address));
    if (rc == 0) {
        rc = SendChecked(bus, reg);
    }
    if (rc == 0) {
        Start(bus);
        rc = SendChecked(bus, AddressRead(address));
    }
    if (rc == 0) {
        ReceiveBytes(bus, buffer, length);
    }
    Stop(bus);
    return rc;
}

s32 I2CSW_ReadRegNonStd(SimulateI2cParams_st *bus, u8 address, u8 reg, u8 *value)
{
    if (NullRecord(bus, __func__, __LINE__)) {
        return -1;
    }
    if (value == nullptr) {
        return -1;
    }
    return I2CSW_ReadBufNonStd(bus, address, reg, value, 1);
}

s32 I2CSW_ReadBufNonStd(SimulateI2cParams_st *bus, u8 address, u8 reg, u8 *buffer, u8 length)
{
    if (NullRecord(bus, __func__, __LINE__)) {
        return -1;
    }
    if (buffer == nullptr || length == 0) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(bus->lock);
    Start(bus);
    s32 rc = SendChecked(bus, AddressRead(address));
    if (rc == 0) {
        rc = SendChecked(bus, reg);
    }
    if (rc == 0) {
        ReceiveBytes(bus, buffer, length);
    }
    Stop(bus);
    return rc;
}

SimulateI2cParams_st *I2CSW_GetSimulateI2cParams(u32 index)
{
    if (index >= I2CSW_BUS_COUNT) {
        LOG_AT("ERROR", "IIC", "Params Error, i2cIndex = %d\n", static_cast<int>(index));
        return nullptr;
    }
    return &Buses()[index];
}

void I2CSW_InitSimulateI2cParams(u32 index)
{
    SimulateI2cParams_st *bus = I2CSW_GetSimulateI2cParams(index);
    if (bus == nullptr) {
        return;
    }
    bus->index = index;
    GPIO_InitGpioParams(&bus->SCL, (index + 31) * 2);
    GPIO_InitGpioParams(&bus->SDA, index * 2 + 63);
    bus->I2CSW_WriteReg = I2CSW_WriteReg;
    bus->I2CSW_ReadReg = I2CSW_ReadReg;
    bus->I2CSW_WriteSeq = I2CSW_WriteSeq;
    bus->I2CSW_WriteBuf = I2CSW_WriteBuf;
    bus->I2CSW_ReadSeq = I2CSW_ReadSeq;
    bus->I2CSW_ReadBuf = I2CSW_ReadBuf;
    bus->I2CSW_ReadRegNonStd = I2CSW_ReadRegNonStd;
    bus->I2CSW_ReadBufNonStd = I2CSW_ReadBufNonStd;
}

void I2CSW_Init_All()
{
    for (u32 index = 0; index < I2CSW_BUS_COUNT; ++index) {
        I2CSW_InitSimulateI2cParams(index);
        SimulateI2cParams_st *bus = I2CSW_GetSimulateI2cParams(index);
        // SCL is only ever driven, so it has no value file.
        bus->SCL.GPIO_InitPinMode(&bus->SCL);
        bus->SDA.GPIO_InitPinMode(&bus->SDA);
        bus->SDA.GPIO_InitPinValue(&bus->SDA);
    }
}

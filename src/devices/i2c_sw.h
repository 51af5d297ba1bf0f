#pragma once
// Two bit-banged I2C buses on GPIO pins (SCL (index + 31) x 2, SDA
// index x 2 + 63), driven through the pins' direction and value files.
#include "core/types.h"
#include "devices/gpio.h"

#include <mutex>

constexpr u32 I2CSW_BUS_COUNT = 2;
constexpr s32 I2CSW_NACK = -2;  // a byte was not acknowledged

struct SimulateI2cParams_st;
using I2cswWriteRegFn = s32 (*)(SimulateI2cParams_st *bus, u8 address, u8 reg, u8 value);
using I2cswReadRegFn = s32 (*)(SimulateI2cParams_st *bus, u8 address, u8 reg, u8 *value);
using I2cswWriteSeqFn = s32 (*)(SimulateI2cParams_st *bus, u8 address, const u8 *data, u16 length);
using I2cswWriteBufFn = s32 (*)(SimulateI2cParams_st *bus, u8 address, u8 reg, const u8 *data, u8 length);
using I2cswReadSeqFn = s32 (*)(SimulateI2cParams_st *bus, u8 address, u8 *buffer, u8 length);
using I2cswReadBufFn = s32 (*)(SimulateI2cParams_st *bus, u8 address, u8 reg, u8 *buffer, u8 length);

// Results: 0, I2CSW_NACK, or -1 for a null record or bad arguments.
struct SimulateI2cParams_st {
    u32 index;
    std::mutex lock;  // held for one whole transfer
    GpioParams_st SCL;
    GpioParams_st SDA;
    I2cswWriteRegFn I2CSW_WriteReg;
    I2cswReadRegFn I2CSW_ReadReg;
    I2cswWriteSeqFn I2CSW_WriteSeq;
    I2cswWriteBufFn I2CSW_WriteBuf;
    I2cswReadSeqFn I2CSW_ReadSeq;
    I2cswReadBufFn I2CSW_ReadBuf;
    I2cswReadRegFn I2CSW_ReadRegNonStd;
    I2cswReadBufFn I2CSW_ReadBufNonStd;
};

SimulateI2cParams_st *I2CSW_GetSimulateI2cParams(u32 index);
void I2CSW_InitSimulateI2cParams(u32 index);
// Both buses: records, locks and the kept pin files. Start-up calls it once.
void I2CSW_Init_All();

s32 I2CSW_WriteReg(SimulateI2cParams_st *bus, u8 address, u8 reg, u8 value);
s32 I2CSW_ReadReg(SimulateI2cParams_st *bus, u8 address, u8 reg, u8 *value);
s32 I2CSW_WriteSeq(SimulateI2cParams_st *bus, u8 address, const u8 *data, u16 length);
s32 I2CSW_WriteBuf(SimulateI2cParams_st *bus, u8 address, u8 reg, const u8 *data, u8 length);
s32 I2CSW_ReadSeq(SimulateI2cParams_st *bus, u8 address, u8 *buffer, u8 length);
s32 I2CSW_ReadBuf(SimulateI2cParams_st *bus, u8 address, u8 reg, u8 *buffer, u8 length);
// For devices that take the register number after a read address.
s32 I2CSW_ReadRegNonStd(SimulateI2cParams_st *bus, u8 address, u8 reg, u8 *value);
s32 I2CSW_ReadBufNonStd(SimulateI2cParams_st *bus, u8 address, u8 reg, u8 *buffer, u8 length);

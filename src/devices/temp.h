#pragma once
// The board's I2C temperature sensor (address 0x4B on bus 1), on an I2C
// record of its own.
#include "core/types.h"

struct I2cParams_st;

constexpr u8 ADT7410_ADDRESS = 0x4B;
constexpr u8 ADT7410_REG_TEMP_HIGH = 0;
constexpr u8 ADT7410_REG_TEMP_LOW = 1;
constexpr u8 ADT7410_REG_ID = 11;
constexpr u8 ADT7410_ID = 0xC8;  // identification AND 0xF8

// Fills the sensor's record (port 1, closed, the first eight bus operations).
I2cParams_st *ADT7410_InitParams();
I2cParams_st *ADT7410_GetParams();
// 0, or 1 (logged).
u32 ADT7410_OpenBus(I2cParams_st *sensor);
u32 ADT7410_CloseBus(I2cParams_st *sensor);
// 1 when the sensor answers with its identification (then also set up).
u32 ADT7410_Detect(I2cParams_st *sensor);
// Writes the limit registers; 0, or 1 for a null record or a failed write.
u32 ADT7410_Init(I2cParams_st *sensor);
// Whole degrees Celsius, truncated toward zero; 0, or 1 for a null record.
u32 ADT7410_GetTemperature(I2cParams_st *sensor, s32 *degrees);
// Whole degrees of a 13-bit raw reading in sixteenths of a degree.
s32 ADT7410_RawToDegrees(u32 raw);

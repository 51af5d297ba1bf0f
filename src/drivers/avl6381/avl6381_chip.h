#pragma once
// AVL6381 register access and command interface: the per-port chip record,
// 24-bit register framing (3-byte big-endian address, big-endian values),
// the firmware command mailbox, the readiness test, the tuner repeater and
// the chip's tuner-side I2C master, and the 64-bit helpers on 32-bit words.
// One port lock spans each register access and each mailbox exchange, so
// two threads never split one port's address phase from its data.
#include "core/types.h"
#include "drivers/avl6381/avl6381_bsp.h"

#include <mutex>

constexpr u32 AVL6381_PORTS = 4;

struct AVL6381_Chip_st {
    u16 i2cAddress;
    u8 configuredMode;  // 0 DTMB, 1 DVB-C
    u8 currentMode;
    const u8 *customFirmware;
    u32 demodClockHz;
    u32 sdramClockHz;
    u32 fecClockHz;
    u32 referenceClockHz;
    u32 adcClockHz;
    AVL6381_Semaphore chipSemaphore;
    u32 mpegSerial;
    u32 mpegClockPolarity;
    u32 mpegContinuousOff;
    u32 crystalIndex;  // 0 30 MHz, 1 16 MHz, 2 24 MHz, 3 27 MHz
    u32 dtmbAdcInput;
    u32 dvbcAdcInput;
    u32 dtmbIfHz;
    u32 dvbcIfHz;
    u32 dtmbSymbolRateSps;
    u32 dvbcSymbolRateSps;
    u32 errorTestOptionA;
    u32 errorTestOptionB;
    u32 errorStatOption;
};

// Two words, high first.
struct AVL6381_uint64 {
    u32 high;
    u32 low;
};

// The record of a port 0-3; nullptr for another port.
AVL6381_Chip_st *AVL6381_Chip(u8 port);
// The lock of a port's register traffic (recursive; ports beyond 3 share the last).
std::recursive_mutex &AVL6381_PortMutex(u8 port);

void ChunkAddr_6381(u32 address, u8 *out3);
void Chunk16_6381(u16 value, u8 *out2);
u16 DeChunk16_6381(const u8 *in2);
void Chunk32_6381(u32 value, u8 *out4);
u32 DeChunk32_6381(const u8 *in4);

u16 I2C_Read_6381(u8 port, u16 i2cAddress, u32 reg, u8 *buffer, u16 length);
u16 I2C_Read8_6381(u8 port, u16 i2cAddress, u32 reg, u8 *out);
u16 I2C_Read16_6381(u8 port, u16 i2cAddress, u32 reg, u16 *out);
u16 I2C_Read32_6381(u8 port, u16 i2cAddress, u32 reg, u32 *out);
// frame: the 3-byte address, then the data; length counts both.
u16 I2C_Write_6381(u8 port, u16 i2cAddress, const u8 *frame, u16 length);
u16 I2C_Write8_6381(u8 port, u16 i2cAddress, u32 reg, u8 value);
u16 I2C_Write16_6381(u8 port, u16 i2cAddress, u32 reg, u16 value);
u16 I2C_Write32_6381(u8 port, u16 i2cAddress, u32 reg, u32 value);

// 16 while the firmware holds a command, else the read's code.
u16 GetRxOP_Status_6381(u8 port);
u16 SendRxOP_6381(u8 command, u8 port);
u16 CheckChipReady_6381(u8 port);
u16 TunerI2C_Initialize_6381(u8 port);
u16 InitSemaphore_6381(u8 port);
u16 I2C_Initialize_6381(u8 port);

void QXAdd32To64(AVL6381_uint64 *value, u32 a);
void QXAddScaled32To64(AVL6381_uint64 *value, u32 a);
void QXMultiply32(AVL6381_uint64 *out, u32 a, u32 b);
u32 QXDivide64(AVL6381_uint64 divisor, AVL6381_uint64 dividend);
void Multiply32By16(AVL6381_uint64 *out, s32 a, s16 b);
u32 GreaterThanOrEqual64(AVL6381_uint64 a, AVL6381_uint64 b);
// a - b, borrowing from the high word.
void Subtract64(AVL6381_uint64 *a, AVL6381_uint64 b);
u32 ConvertNsToSDRAM_Clocks(u32 clockHz, u16 ns);

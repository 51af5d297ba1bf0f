#pragma once
// AVL6882 register access: 24-bit chip addresses and big-endian values over
// I2C under the one lock of all four chips (gsemI2C), the receiver command
// executor, byte order and 64-bit helpers.
#include "core/types.h"
#include "drivers/avl6882/avl6882_bsp.h"

constexpr u32 AVL6882_REG_RX_CMD = 0x200;
constexpr u16 AVL6882_READ_CHUNK = 64;
constexpr u16 AVL6882_WRITE_CHUNK = 61;
constexpr u16 AVL6882_DIRECT_WRITE_CHUNK = 60;
constexpr u32 AVL6882_CMD_POLL_MS = 10;
constexpr u32 AVL6882_CMD_MAX_PAUSES = 51;

struct AVL6882_U64 {
    u32 uiHighWord;
    u32 uiLowWord;
};

// The lock of all register traffic; made once.
AVL6882_Semaphore *AVL6882_I2CSemaphore();

u16 II2C_Read6882(u8 port, u16 address, u32 reg, u8 *buffer, u16 length);
u16 II2C_Read8_6882(u8 port, u16 address, u32 reg, u8 *out);
u16 II2C_Read16_6882(u8 port, u16 address, u32 reg, u16 *out);
u16 II2C_Read32_6882(u8 port, u16 address, u32 reg, u32 *out);
// buffer = 3 address bytes + size - 3 data bytes; left as it was.
u16 II2C_Write6882(u8 port, u16 address, const u8 *buffer, u16 size);
u16 II2C_Write8_6882(u8 port, u16 address, u32 reg, u8 value);
u16 II2C_Write16_6882(u8 port, u16 address, u32 reg, u16 value);
u16 II2C_Write32_6882(u8 port, u16 address, u32 reg, u32 value);
u16 II2C_ReadDirect6882(u8 port, u16 address, u8 *buffer, u16 length);
u16 II2C_WriteDirect6882(u8 port, u16 address, const u8 *buffer, u16 length);

void ChunkAddr6882(u32 address, u8 *out3);
void Chunk16_6882(u16 value, u8 *out2);
void Chunk32_6882(u32 value, u8 *out4);
u16 DeChunk16_6882(const u8 *in2);
u32 DeChunk32_6882(const u8 *in4);

// 0x10 when the command register reads non-zero.
u16 IBase_GetRxOPStatus6882(u8 port);
// The only writer of the command register; the command code comes first.
u16 IBase_SendRxOPWait6882(u8 command, u8 port);

void Multiply32_6882(AVL6882_U64 *out, u32 a, u32 b);
void AddScaled32To64_6882(AVL6882_U64 *x, u32 a);
void Add32To64_6882(AVL6882_U64 *x, u32 a);
u32 Divide64_6882(AVL6882_U64 y, AVL6882_U64 x);
u32 GreaterThanOrEqual64_6882(AVL6882_U64 a, AVL6882_U64 b);

#pragma once
// AVL62X1 chip addresses (24-bit; values in chip memory big-endian) and the
// codes of its two operation registers.
#include "core/types.h"

constexpr u32 AVL62X1_REG_RX_OP = 0x000200;
constexpr u32 AVL62X1_REG_SP_OP = 0xA00200;
constexpr u32 AVL62X1_REG_SETTING_205 = 0x000205;
constexpr u32 AVL62X1_REG_PATCH_PARAM = 0x000258;
constexpr u32 AVL62X1_REG_RX_DEFAULT0 = 0x00082D;
constexpr u32 AVL62X1_REG_TUNER_POLA = 0x00082E;
constexpr u32 AVL62X1_REG_RX_DEFAULT1 = 0x00082F;
constexpr u32 AVL62X1_REG_AGC_POLA = 0x00080F;
constexpr u32 AVL62X1_REG_SPECTRUM_STATUS = 0x000428;
constexpr u32 AVL62X1_REG_FUNCTION_MODE = 0x000452;
constexpr u32 AVL62X1_REG_CFO_A = 0x00045C;
constexpr u32 AVL62X1_REG_CFO_B = 0x000460;
constexpr u32 AVL62X1_REG_CFO_C = 0x000830;
constexpr u32 AVL62X1_REG_CLOCK_B = 0x00083C;
constexpr u32 AVL62X1_REG_CLOCK_C = 0x000840;
constexpr u32 AVL62X1_REG_CLOCK_A = 0x000848;
constexpr u32 AVL62X1_REG_PLS = 0x00085C;
constexpr u32 AVL62X1_REG_AGC_MAX = 0x000864;
constexpr u32 AVL62X1_REG_AGC_MIN = 0x000866;
constexpr u32 AVL62X1_REG_READY = 0x0000A0;
constexpr u32 AVL62X1_REG_CODE_STATUS = 0x110048;  // bit 0 ready, bit 8 busy
constexpr u32 AVL62X1_REG_CODE_ADDRESS = 0x110050;
constexpr u32 AVL62X1_REG_HOLD = 0x110840;         // 1 held, 0 running
constexpr u32 AVL62X1_REG_TI2C_RESET = 0x118000;
constexpr u32 AVL62X1_REG_TI2C_CONTROL = 0x118004;
constexpr u32 AVL62X1_REG_TI2C_DIVIDER = 0x118018;
constexpr u32 AVL62X1_REG_TI2C_GATE = 0x11801C;
constexpr u32 AVL62X1_REG_AGC_PIN = 0x120000;
constexpr u32 AVL62X1_REG_GPIO2 = 0x120010;
constexpr u32 AVL62X1_REG_GPIO0 = 0x120014;
constexpr u32 AVL62X1_REG_GPIO1 = 0x120018;
constexpr u32 AVL62X1_REG_PIN_9C = 0x12009C;
constexpr u32 AVL62X1_REG_PIN_A0 = 0x1200A0;
constexpr u32 AVL62X1_REG_AGC_ENABLE = 0x160900;  // bit 1

constexpr u32 AVL62X1_READY_WORD = 0x5AA57FF7;
constexpr u32 AVL62X1_TI2C_GATE_CLOSED = 6;
constexpr u32 AVL62X1_TI2C_GATE_OPEN = 7;
constexpr u32 AVL62X1_PLS_AUTO = 0x800000;
constexpr u32 AVL62X1_PLS_FIXED = 0x40000;

// Receiver operations.
constexpr u8 AVL62X1_RXOP_INIT = 1;
constexpr u8 AVL62X1_RXOP_ACQUIRE = 2;
constexpr u8 AVL62X1_RXOP_HALT = 3;
constexpr u8 AVL62X1_RXOP_SLEEP = 7;
constexpr u8 AVL62X1_RXOP_WAKE = 8;
constexpr u8 AVL62X1_RXOP_PATCH_21 = 21;
constexpr u8 AVL62X1_RXOP_PATCH_22 = 22;
constexpr u8 AVL62X1_RXOP_PATCH_23 = 23;
constexpr u8 AVL62X1_RXOP_PATCH_24 = 24;
// Stream-processor operations.
constexpr u8 AVL62X1_SPOP_START = 2;
constexpr u8 AVL62X1_SPOP_HALT = 3;

// Transfer limits of the chip.
constexpr u32 AVL62X1_MAX_READ = 64;
constexpr u32 AVL62X1_MAX_WRITE_DATA = 60;

constexpr u32 AVL62X1_OP_WAITS = 51;
constexpr u32 AVL62X1_OP_WAIT_MS = 10;
constexpr u32 AVL62X1_CODE_WAITS = 21;
constexpr u32 AVL62X1_PATCH_VARIABLES = 32;

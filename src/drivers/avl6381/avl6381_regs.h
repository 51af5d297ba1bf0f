#pragma once
// AVL6381 registers, mailbox commands and result codes.
#include "core/types.h"

namespace avl6381 {

// Result bits, OR-ed along a sequence.
constexpr u16 EC_OK = 0;
constexpr u16 EC_GENERAL_FAIL = 2;
constexpr u16 EC_I2C_FAIL = 4;
constexpr u16 EC_RUNNING = 16;  // the firmware is busy, or a wait ran out

constexpr u32 REG_MAILBOX = 0x204;
constexpr u32 REG_BOOT_STATUS = 0xA0;
constexpr u32 REG_CPU_HOLD = 0x110840;
constexpr u32 REG_TUNER_REPEATER = 0x11801C;
constexpr u32 REG_TUNER_I2C_RESET = 0x118000;
constexpr u32 REG_TUNER_I2C_CONTROL = 0x118004;
constexpr u32 REG_TUNER_I2C_DIVIDER = 0x118018;

constexpr u32 BOOT_RUNNING = 0x5AA57FF7;
constexpr u32 REPEATER_OPEN = 7;
constexpr u32 REPEATER_CLOSED = 6;
constexpr u32 REPEATER_WRITES = 3;

constexpr u8 CMD_INIT = 1;
constexpr u8 CMD_ACQUIRE = 2;
constexpr u8 CMD_HALT = 3;
constexpr u8 CMD_SDRAM_TEST = 5;
constexpr u8 CMD_SLEEP = 6;
constexpr u8 CMD_WAKE = 7;
constexpr u8 CMD_SDRAM_INIT = 8;
constexpr u8 CMD_ADC_INIT = 9;
constexpr u8 CMD_RESTART_OTHER = 10;
constexpr u8 CMD_DVBC_AUTO_LOCK = 12;

constexpr u32 MAILBOX_READINGS = 22;  // readings 10 ms apart before a wait runs out
constexpr u32 MAILBOX_POLL_MS = 10;

constexpr u16 ADDRESS_BYTES = 3;
constexpr u16 WRITE_CHUNK = 60;  // data bytes per write transaction
constexpr u16 READ_CHUNK = 64;

constexpr u8 ADDRESS_EVEN_PORTS = 0x15;
constexpr u8 ADDRESS_ODD_PORTS = 0x14;

}  // namespace avl6381

#pragma once
// LNBH24 LNB supply controller: addresses per port and card, and the fields
// of its one register.
#include "core/types.h"

#include <array>

constexpr u32 LNBH24_PORTS = 8;

// 8-bit addresses (the bus takes the value shifted right by one); 0: the
// port has no controller.
inline constexpr std::array<u8, LNBH24_PORTS> LNB_I2C_ADDR = {0x14, 0, 0x10, 0, 0x14, 0, 0x10, 0};
// The DVB-S2 card with CI (card type 1) has four ports.
inline constexpr std::array<u8, 4> S2CI_LNB_I2C_ADDR = {0x10, 0, 0x14, 0};

// Hardware bus of ports 0 and 2; ports 4 and 6 are on bit-banged bus 0.
constexpr u32 LNBH24_BUS_CI_CARD = 1;
constexpr u32 LNBH24_BUS_OTHER_CARDS = 0;
constexpr u32 LNBH24_SW_BUS = 0;
constexpr u8 LNBH24_FIRST_SW_PORT = 4;

// Field word: bits 0-7 mask, bit 8 signed, bits 16 and up register number.
constexpr u32 LNBH24_FIELD_SIGN = 0x100;
constexpr u32 LNBH24_FIELD_REG_SHIFT = 16;

constexpr u32 LNBH24_FIELD_OUTPUT = 0x04;   // output enable
constexpr u32 LNBH24_FIELD_VSELECT = 0x08;  // voltage select
constexpr u32 LNBH24_FIELD_AUX = 0x10;      // set together with the output enable
constexpr u32 LNBH24_FIELD_TONE_A = 0x20;   // the two tone bits, set and cleared in turn
constexpr u32 LNBH24_FIELD_TONE_B = 0x40;

constexpr u8 LNBH24_INIT_BYTE = 0xC8;
constexpr u32 LNBH24_INIT_SETTLE_US = 25000;

/*
 * Names the register addresses, result codes, limits and lookup tables shared by the receiver,
 * repeater and DiSEqC code; it holds no mutable state. Addresses go to the bus helpers, whose
 * result codes are usually ORed over a sequence. Several constants depend on one another: channel
 * flags are packed with the shifts and masks given here, and a repeater command is placed so that
 * it ends just below AVL_RPT_COMMAND_END. The tables relate code-rate keys to a required C/N, and
 * AGC levels to dBm.
 */
#pragma once
// AVL6211 memory map, result codes and the port layer's calibration tables.
#include "core/types.h"

#include <array>

constexpr u32 AVL6211_PORTS = 8;

// Result codes, ORed when a step makes several transfers.
constexpr u16 AVL_EC_OK = 0;
// Each code is a separate bit, so a bus failure and a time-out in one sequence give 2 | 4 = 6 and
// neither hides the other.
constexpr u16 AVL_EC_GENERAL = 1;
constexpr u16 AVL_EC_I2C_FAIL = 2;
constexpr u16 AVL_EC_TIMEOUT = 4;
constexpr u16 AVL_EC_RUNNING = 8;
constexpr u16 AVL_EC_IN_SLEEP_MODE = 16;
constexpr u16 AVL_EC_MEMORY_RUNOUT = 32;

constexpr u8 AVL6211_ADDR_EVEN = 0x0C;
constexpr u8 AVL6211_ADDR_ODD = 0x0D;
// Ports 0-3 of the card with CI, which also swaps the hardware buses.
inline constexpr std::array<u8, 4> s2_ciTunerAddr = {0x0D, 0x0C, 0x0D, 0x0C};

// Bus transfer pieces.
constexpr u32 AVL_WRITE_PIECE = 60;
constexpr u32 AVL_READ_PIECE = 64;
constexpr u32 AVL_SW_READ_MAX = 255;

// Base registers.
constexpr u32 AVL_REG_BOOT = 0x0000;
constexpr u32 AVL_REG_RX_OP = 0x0400;
constexpr u32 AVL_REG_CLEAR_A = 0x042C;
constexpr u32 AVL_REG_CLEAR_B = 0x0430;
constexpr u32 AVL_REG_READY = 0x0434;
constexpr u32 AVL_REG_PATCH_VERSION = 0x04B8;
constexpr u32 AVL_REG_AUTO_IQ = 0x0640;
constexpr u32 AVL_REG_FUNC_MODE = 0x0648;
constexpr u32 AVL_REG_SPECTRUM = 0x065C;
constexpr u32 AVL_REG_CHIP_STATUS = 0x2632;
constexpr u32 AVL_REG_SILICON = 0x100000;
constexpr u32 AVL_REG_CORE_RESET = 0x600000;
constexpr u32 AVL_REG_GPIO_IN = 0x6C0004;
constexpr u32 AVL_REG_GPIO_OUT = 0x6C0008;
constexpr u32 AVL_REG_GPIO_DIR = 0x6C000C;
constexpr u32 AVL_REG_PLL_RESET = 0x6C4000;
constexpr u32 AVL_REG_PLL_R3 = 0x6C4080;
constexpr u32 AVL_REG_PLL_R2 = 0x6C40C0;
constexpr u32 AVL_REG_PLL_R1 = 0x6C4100;
constexpr u32 AVL_REG_PLL_R4 = 0x6C4140;
constexpr u32 AVL_REG_PLL_R5 = 0x6C4180;
constexpr u32 AVL_REG_PLL_R1B = 0x6C41C0;
constexpr u32 AVL_REG_PLL_SOFT = 0x6C4200;
constexpr u32 AVL_BOOT_WORD = 0x3FFC;
constexpr u16 AVL_READY_WORD = 0xA55A;

// Receiver operations.
constexpr u8 AVL_OP_ACQUIRE = 2;
constexpr u8 AVL_OP_RESET_STATS = 3;
constexpr u8 AVL_OP_HALT = 4;
constexpr u8 AVL_OP_SLEEP = 5;
constexpr u8 AVL_OP_WAKE = 6;
constexpr u8 AVL_OP_BLIND_SCAN = 8;
constexpr u32 AVL_OP_WAIT_READS = 20;
constexpr u32 AVL_OP_WAIT_MS = 10;

// Receiver registers.
constexpr u32 AVL_RX_RFAGC_POLA = 0x043C;
constexpr u32 AVL_RX_ENABLE = 0x044C;
constexpr u32 AVL_RX_MPEG1 = 0x045C;
constexpr u32 AVL_RX_MPEG2 = 0x04FA;
constexpr u32 AVL_RX_MPEG3 = 0x04F8;
constexpr u32 AVL_RX_MPEG_SERIAL_PIN = 0x0460;
constexpr u32 AVL_RX_MPEG_BIT_ORDER = 0x0468;
constexpr u32 AVL_RX_IQ_SWAP = 0x0470;
constexpr u32 AVL_RX_DVBS_CODE_RATE = 0x0480;
constexpr u32 AVL_RX_SYMBOL_RATE = 0x0490;
// All ones means no figure yet: ResetDVBSBER writes that value and GetDVBSBER refuses to report
// it.
constexpr u32 AVL_RX_DVBS_BER = 0x04D4;
constexpr u32 AVL_RX_RFAGC_SETTING = 0x04E6;
constexpr u32 AVL_RX_DISH_POINTING = 0x0534;
constexpr u32 AVL_RX_DEMOD_CLOCK = 0x059E;
constexpr u32 AVL_RX_FEC_CLOCK = 0x05A0;
constexpr u32 AVL_RX_MPEG_CLOCK = 0x05A2;
constexpr u32 AVL_RX_SWEEP_RANGE = 0x05A8;
constexpr u32 AVL_RX_MANUAL = 0x05D0;
constexpr u32 AVL_RX_DECODE_MODE = 0x063E;
constexpr u32 AVL_RX_DISH_MODE = 0x0644;
constexpr u32 AVL_RX_ADAPTIVE = 0x0646;
constexpr u32 AVL_RX_PERSISTENT_CLOCK = 0x064C;
constexpr u32 AVL_RX_CODE_RATE = 0x0698;
constexpr u32 AVL_RX_MODULATION = 0x069C;
constexpr u32 AVL_RX_PILOT = 0x06A0;
constexpr u32 AVL_RX_SNR = 0x06D0;
constexpr u32 AVL_RX_RF_OFFSET = 0x07D2;
constexpr u32 AVL_RX_LOCK = 0x07F4;
constexpr u32 AVL_RX_SCATTER_READY = 0x0818;
constexpr u32 AVL_RX_BER = 0x0860;
constexpr u32 AVL_RX_SCATTER_COUNT = 0x1AD8;
constexpr u32 AVL_RX_SCATTER_DATA = 0x1ADA;
constexpr u32 AVL_RX_S2_MODULATION = 0x262E;
constexpr u32 AVL_RX_S2_CODE_RATE = 0x2630;
constexpr u32 AVL_RX_CLEAR_A = 0x263E;
constexpr u32 AVL_RX_CLEAR_B = 0x2642;
constexpr u32 AVL_RX_IQ_AMPLITUDE = 0x264E;
constexpr u32 AVL_RX_IQ_PHASE = 0x2650;
// One word shared by three setters: bit 0 valid polarity, bit 1 bit order, bits 2 and 3 error
// polarity. Each setter must read it first and keep the others' bits.
constexpr u32 AVL_RX_MPEG_POLARITY = 0x2652;
constexpr u32 AVL_RX_ROLLOFF = 0x400030;
constexpr u32 AVL_RX_AGC = 0x40004C;
constexpr u32 AVL_RX_RS_COUNT = 0x400430;
constexpr u32 AVL_RX_RS_ERRORS = 0x400434;
constexpr u32 AVL_RX_MPEG_MANUAL = 0x400800;
constexpr u32 AVL_RX_PKT_ERRORS = 0x400810;
constexpr u32 AVL_RX_PKT_COUNT = 0x400814;
constexpr u32 AVL_RX_MPEG_CLK_A = 0x400818;
constexpr u32 AVL_RX_MPEG_CLK_B = 0x40081C;
constexpr u32 AVL_RX_MPEG_CLK_C = 0x400898;
constexpr u32 AVL_RX_MPEG_CLK_D = 0x40089C;
constexpr u32 AVL_RX_IQ_SWAP_DETECTED = 0x402028;
constexpr u32 AVL_RX_MPEG_DRIVE = 0x6C0028;
constexpr u32 AVL_RX_RFAGC_DRIVE = 0x6C002C;
constexpr u32 AVL_RX_DEVICE_ID = 0x6C0030;
constexpr u32 AVL_RX_MPEG_PULLDOWN = 0x6C0038;
constexpr u32 AVL_RX_SWEEP_MAX = 500;
// One immediate status read plus up to 200 more at 1 ms intervals, so an acquisition command is
// waited for about 200 ms plus bus time.
constexpr u32 AVL_RX_ACQUIRE_READS = 201;
constexpr u16 AVL_RX_RFAGC_VALUE = 0x0030;

// Channel flags.
constexpr u32 AVL_CH_IQ_SWAPPED = 1u << 0;
constexpr u32 AVL_CH_MANUAL = 1u << 1;
// Bits 2 to 4 hold the standard, 8 to 12 the code rate and 13 to 14 the modulation. Manual DVB-S2
// with code rate 9 and modulation 1 is 0x2 | 0x4 | 0x900 | 0x2000 = 0x2906.
constexpr u32 AVL_CH_STANDARD_SHIFT = 2;
constexpr u32 AVL_CH_STANDARD_MASK = 7u << 2;
constexpr u32 AVL_CH_AUTO_IQ = 1u << 5;
constexpr u32 AVL_CH_ADAPTIVE = 1u << 6;
constexpr u32 AVL_CH_POWER_SAVE = 1u << 7;
constexpr u32 AVL_CH_CODE_RATE_SHIFT = 8;
constexpr u32 AVL_CH_MODULATION_SHIFT = 13;
constexpr u32 AVL_STD_DVBS = 0;
constexpr u32 AVL_STD_DVBS2 = 1;
constexpr u32 AVL_STD_UNDEFINED = 4;
constexpr u16 AVL_DECODE_AUTO = 0x14;

// Repeater mailbox.
constexpr u32 AVL_RPT_COMMAND_END = 0x0418;  // one past the last command byte
// GetOPStatus reads two bytes here and tests the second, at 0x0417. A command's operation code
// lands on that same byte, so sending a command marks the mailbox busy until the byte returns to
// zero.
constexpr u32 AVL_RPT_STATUS = 0x0416;
constexpr u32 AVL_RPT_DATA = 0x0418;
constexpr u32 AVL_RPT_CLOCK = 0x05EA;
constexpr u32 AVL_RPT_TUNER_ADDR = 0x05F2;
constexpr u32 AVL_RPT_SETTING_A = 0x05F4;
constexpr u32 AVL_RPT_SETTING_B = 0x05F6;
constexpr u32 AVL_RPT_SETTING_C = 0x05F8;
constexpr u16 AVL_RPT_SETTING_A_VALUE = 0x0140;
constexpr u8 AVL_RPT_OP_INIT = 1;
constexpr u8 AVL_RPT_OP_WRITE = 2;
constexpr u8 AVL_RPT_OP_READ = 3;
// A full 17 bytes is an odd length and needs no pad, giving 17 + 3 = 20 command bytes; 16 bytes
// take a pad and also give 20.
constexpr u32 AVL_RPT_WRITE_MAX = 17;
constexpr u32 AVL_RPT_READ_MAX = 20;
constexpr u32 AVL_RPT_COMMAND_MAX = AVL_RPT_WRITE_MAX + 4;  // pad, payload, count, address, code
// With 5 ms per wait, a busy repeater is given about 305 ms before the send fails with
// AVL_EC_RUNNING.
constexpr u32 AVL_RPT_SEND_WAITS = 61;
constexpr u32 AVL_RPT_SEND_WAIT_MS = 5;
constexpr u32 AVL_RPT_READ_TIMEOUT_MS = 500;
constexpr u16 AVL_TUNER_ADDRESS = 0x18;
constexpr u16 AVL_TUNER_BUS_KHZ = 100;
constexpr u32 AVL_TUNER_SET_UP_RATE = 45000000;
constexpr u32 AVL_TUNER_WRITE_PAUSE_MS = 5;

// DiSEqC block.
constexpr u32 AVL_DSQ_CONTROL = 0x700000;
constexpr u32 AVL_DSQ_TONE_FREQ = 0x700004;
constexpr u32 AVL_DSQ_CLOCK_X10 = 0x700008;
constexpr u32 AVL_DSQ_TX_STATUS = 0x70000C;
constexpr u32 AVL_DSQ_RX_INFO = 0x700010;
constexpr u32 AVL_DSQ_SETTING_C = 0x700014;
constexpr u32 AVL_DSQ_RX_STATUS = 0x700018;
constexpr u32 AVL_DSQ_RX_CONTROL = 0x70001C;
constexpr u32 AVL_DSQ_RESET = 0x700020;
constexpr u32 AVL_DSQ_REG_28 = 0x700028;
constexpr u32 AVL_DSQ_CLOCK = 0x70002C;
constexpr u32 AVL_DSQ_RX_FIFO = 0x700040;
constexpr u32 AVL_DSQ_TX_FIFO = 0x700080;
constexpr u32 AVL_DSQ_MAX_BYTES = 8;
constexpr u32 AVL_DSQ_TX_TIMEOUT_MS = 500;
// Used after silencing the tone, after a finished transmission and after switching an LNB line.
constexpr u32 AVL_DSQ_GAP_MS = 20;

// Blind scan.
constexpr u32 AVL_BS_CENTRE = 0x05EE;
constexpr u32 AVL_BS_FILTER = 0x05F0;
constexpr u32 AVL_BS_START = 0x05FA;
constexpr u32 AVL_BS_STOP = 0x05FC;
constexpr u32 AVL_BS_MIN_RATE = 0x05FE;
constexpr u32 AVL_BS_MAX_RATE = 0x0600;
constexpr u32 AVL_BS_LIST_BASE = 0x0602;
constexpr u32 AVL_BS_LIST_OFFSET = 0x08D8;
constexpr u32 AVL_BS_RESET = 0x064A;
constexpr u32 AVL_BS_FOUND = 0x080A;
constexpr u32 AVL_BS_PROGRESS = 0x080C;
constexpr u32 AVL_BS_FOURTH = 0x080E;

// Required C/N by code-rate key, for the link margin.
struct AvlMarginRow_st {
    u32 key;
    float cn;
};
inline constexpr std::array<AvlMarginRow_st, 5> AVL_MARGIN_DVBS = {{{0, 3.4F}, {1, 5.2F}, {2, 6.2F}, {3, 7.2F}, {4, 7.9F}}};
inline constexpr std::array<AvlMarginRow_st, 8> AVL_MARGIN_S2_QPSK = {
    {{3, 1.2F}, {4, 2.5F}, {5, 3.3F}, {6, 4.2F}, {7, 4.8F}, {8, 5.3F}, {9, 6.3F}, {10, 6.6F}}};
inline constexpr std::array<AvlMarginRow_st, 6> AVL_MARGIN_S2_8PSK = {
    {{4, 5.8F}, {5, 6.8F}, {6, 8.2F}, {8, 9.6F}, {9, 10.9F}, {10, 11.2F}}};

// One calibration point. Readings and levels both rise through the table, and new points must keep
// that order.
struct AvlLevelPoint_st {
    u16 reading;
    s16 dbm;
};
// The curve is far from linear: 2 dB spans 264 counts from 42756 to 43020 but 2002 from 35715 to
// 37717. The size is fixed at 47, so removing a row without lowering it would leave a zero entry
// at the end.
inline constexpr std::array<AvlLevelPoint_st, 47> AVL_RF_LEVEL_TABLE = {{
    {4525, -92},  {5217, -90},  {6147, -88},  {7194, -86},  {8377, -84},  {9824, -82},  {10893, -80}, {12273, -78},
    {13567, -76}, {14759, -74}, {15898, -72}, {17010, -70}, {18068, -68}, {18973, -66}, {19863, -64}, {21583, -62},
    {22930, -60}, {24185, -58}, {25256, -56}, {26087, -54}, {26966, -52}, {27932, -50}, {28936, -48}, {29922, -46},
    {31028, -44}, {32234, -42}, {33282, -40}, {34503, -38}, {35715, -36}, {37717, -34}, {39126, -32}, {40157, -30},
    {41059, -28}, {41720, -26}, {42756, -24}, {43020, -22}, {43696, -20}, {44293, -18}, {45051, -16}, {46077, -14},
    {47504, -12}, {48922, -10}, {50182, -8},  {51380, -6},  {52613, -4},  {53438, -2},  {53799, -1},
}};
// One 2 dB step below the first table entry of -92.
constexpr s32 AVL_LEVEL_TOO_WEAK_DBM = -94;

#pragma once
// Shared base of the Sony demodulator and tuner family: result codes and
// their names, the I2C interface object with the register access built on
// it, a millisecond stopwatch, fixed-point logarithms and bit helpers.
#include "core/types.h"

enum sony_result_t : s32 {
    SONY_RESULT_OK = 0,
    SONY_RESULT_ERROR_ARG = 1,
    SONY_RESULT_ERROR_I2C = 2,
    SONY_RESULT_ERROR_SW_STATE = 3,
    SONY_RESULT_ERROR_HW_STATE = 4,
    SONY_RESULT_ERROR_TIMEOUT = 5,
    SONY_RESULT_ERROR_UNLOCK = 6,
    SONY_RESULT_ERROR_RANGE = 7,
    SONY_RESULT_ERROR_NOSUPPORT = 8,
    SONY_RESULT_ERROR_CANCEL = 9,
    SONY_RESULT_ERROR_OTHER = 10,
    SONY_RESULT_ERROR_OVERFLOW = 11,
    SONY_RESULT_OK_CONFIRM = 12,
};

constexpr u32 SONY_RESULT_NAMES = 13;
constexpr u32 SONY_SYSTEM_NAMES = 15;
constexpr u32 SONY_BANDWIDTH_NAMES = 11;
extern const char *const Common_Result[SONY_RESULT_NAMES];
extern const char *const Common_System[SONY_SYSTEM_NAMES];
extern const char *const Common_Bandwidth[SONY_BANDWIDTH_NAMES];
// The name of a result code; "UNKNOWN" outside the table.
const char *sony_ResultName(s32 result);

// Broadcast system and bandwidth codes used by the card.
constexpr u32 SONY_DTV_SYSTEM_ATSC = 5;
constexpr u32 SONY_DTV_BW_6_MHZ = 6;

// Mode of Read and Write: 1 the sub-address write before a register read,
// 3 a complete transaction.
constexpr u8 SONY_I2C_START_EN = 1;
constexpr u8 SONY_I2C_COMPLETE = 3;
constexpr u32 SONY_I2C_MAX_WRITE = 128;

struct sony_i2c_interface {
    s32 (*Read)(sony_i2c_interface *i2c, u8 deviceAddress, u8 *data, u32 size, u8 mode);
    s32 (*Write)(sony_i2c_interface *i2c, u8 deviceAddress, const u8 *data, u32 size, u8 mode);
    s32 (*ReadRegister)(sony_i2c_interface *i2c, u8 deviceAddress, u8 subAddress, u8 *data, u32 size);
    s32 (*WriteRegister)(sony_i2c_interface *i2c, u8 deviceAddress, u8 subAddress, const u8 *data, u32 size);
    s32 (*WriteOneRegister)(sony_i2c_interface *i2c, u8 deviceAddress, u8 subAddress, u8 value);
    u8 gwAddress;
    u8 gwSub;
    void *user;
};

s32 sony_i2c_CommonReadRegister(sony_i2c_interface *i2c, u8 deviceAddress, u8 subAddress, u8 *data, u32 size);
s32 sony_i2c_CommonWriteRegister(sony_i2c_interface *i2c, u8 deviceAddress, u8 subAddress, const u8 *data, u32 size);
s32 sony_i2c_CommonWriteOneRegister(sony_i2c_interface *i2c, u8 deviceAddress, u8 subAddress, u8 value);
s32 sony_i2c_SetRegisterBits(sony_i2c_interface *i2c, u8 deviceAddress, u8 subAddress, u8 value, u8 mask);

// The stopwatch's clock and sleep are the timer module's (its test clock
// included).
u32 sony_stopwatch_NowMs();
s32 sony_stopwatch_start(u32 *stopwatch);
s32 sony_stopwatch_sleep(u32 *stopwatch, u32 ms);
s32 sony_stopwatch_elapsed(u32 *stopwatch, u32 *elapsed);
// A plain wait of the family's sequences.
void sony_sleep_ms(u32 ms);

u32 sony_math_log2(u32 x);
u32 sony_math_log10(u32 x);
u32 sony_math_log(u32 x);

s32 sony_Convert2SComplement(u32 value, u32 bitlen);
u32 sony_BitSplitFromByteArray(const u8 *array, u32 startBit, u32 bitNum);

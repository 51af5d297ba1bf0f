// Sony family common library.
#include "drivers/cxd682x/sony_common.h"

#include "core/timer.h"

#include <array>
#include <cstring>

const char *const Common_Result[SONY_RESULT_NAMES] = {
    "OK",          "ERROR_ARG",      "ERROR_I2C",   "ERROR_SW_STATE", "ERROR_HW_STATE",
    "ERROR_TIMEOUT", "ERROR_UNLOCK", "ERROR_RANGE", "ERROR_NOSUPPORT", "ERROR_CANCEL",
    "ERROR_OTHER", "ERROR_OVERFLOW", "OK_CONFIRM",
};

const char *const Common_System[SONY_SYSTEM_NAMES] = {
    "Unknown", "DVB-T", "DVB-T2", "DVB-C", "DVB-C2", "ATSC", "ATSC3", "ISDB-T",
    "ISDB-C",  "J.83B", "DVB-S",  "DVB-S2", "ISDB-S", "ISDB-S3", "Any",
};

const char *const Common_Bandwidth[SONY_BANDWIDTH_NAMES] = {
    "Unknown", "1.7MHz", "Invalid", "Invalid", "Invalid", "5MHz", "6MHz", "7MHz", "8MHz",
    "J.83B. 5.06/5.36Msps", "J.83B. 5.6Msps",
};

namespace {

constexpr std::array<u8, 32> LOG2_FRACTION = {0,  4,  9,  13, 17, 21, 25, 29, 32, 36, 39, 43, 46, 49, 52, 55,
                                             58, 61, 64, 67, 70, 73, 75, 78, 81, 83, 86, 88, 91, 93, 95, 98};

}  // namespace

const char *sony_ResultName(s32 result)
{
    return result >= 0 && static_cast<u32>(result) < SONY_RESULT_NAMES ? Common_Result[result] : "UNKNOWN";
}

s32 sony_i2c_CommonReadRegister(sony_i2c_interface *i2c, u8 deviceAddress, u8 subAddress, u8 *data, u32 size)
{
    if (i2c == nullptr || data == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    const s32 rc = i2c->Write(i2c, deviceAddress, &subAddress, 1, SONY_I2C_START_EN);
    if (rc != SONY_RESULT_OK) {
        return rc;
    }
    return i2c->Read(i2c, deviceAddress, data, size, SONY_I2C_COMPLETE);
}

s32 sony_i2c_CommonWriteRegister(sony_i2c_interface *i2c, u8 deviceAddress, u8 subAddress, const u8 *data, u32 size)
{
    if (i2c == nullptr || data == nullptr || size > SONY_I2C_MAX_WRITE) {
        return SONY_RESULT_ERROR_ARG;
    }
    std::array<u8, SONY_I2C_MAX_WRITE + 1> buffer{};
    buffer[0] = subAddress;
    std::memcpy(&buffer[1], data, size);
    return i2c->Write(i2c, deviceAddress, buffer.data(), size + 1, SONY_I2C_COMPLETE);
}

s32 sony_i2c_CommonWriteOneRegister(sony_i2c_interface *i2c, u8 deviceAddress, u8 subAddress, u8 value)
{
    if (i2c == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    return i2c->WriteRegister(i2c, deviceAddress, subAddress, &value, 1);
}

s32 sony_i2c_SetRegisterBits(sony_i2c_interface *i2c, u8 deviceAddress, u8 subAddress, u8 value, u8 mask)
{
    if (i2c == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    if (mask == 0) {
        return SONY_RESULT_OK;
    }
    if (mask != 0xFF) {
        u8 old = 0;
        const s32 rc = i2c->ReadRegister(i2c, deviceAddress, subAddress, &old, 1);
        if (rc != SONY_RESULT_OK) {
            return rc;
        }
        value = static_cast<u8>((value & mask) | (old & ~mask));
    }
    return i2c->WriteOneRegister(i2c, deviceAddress, subAddress, value);
}

u32 sony_stopwatch_NowMs()
{
    return Timer_NowMs();
}

s32 sony_stopwatch_start(u32 *stopwatch)
{
    if (stopwatch == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    *stopwatch = sony_stopwatch_NowMs();
    return SONY_RESULT_OK;
}

s32 sony_stopwatch_sleep(u32 *stopwatch, u32 ms)
{
    if (stopwatch == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    sony_sleep_ms(ms);
    return SONY_RESULT_OK;
}

s32 sony_stopwatch_elapsed(u32 *stopwatch, u32 *elapsed)
{
    if (stopwatch == nullptr || elapsed == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    *elapsed = sony_stopwatch_NowMs() - *stopwatch;
    return SONY_RESULT_OK;
}

void sony_sleep_ms(u32 ms)
{
    Timer_usleep(ms * 1000);
}

u32 sony_math_log2(u32 x)
{
    u32 n = 0;
    for (u32 v = x; v > 1; v >>= 1) {
        ++n;
    }
    if (n == 0) {
        return 0;
    }
    const u32 shifted = n <= 5 ? x << (5 - n) : x >> (n - 5);
    return 100 * n + LOG2_FRACTION[shifted & 0x1F];
}

u32 sony_math_log10(u32 x)
{
    return (100 * sony_math_log2(x) + 166) / 332;
}

u32 sony_math_log(u32 x)
{
    return (100 * sony_math_log2(x) + 72) / 144;
}

s32 sony_Convert2SComplement(u32 value, u32 bitlen)
{
    if (bitlen == 0 || bitlen >= 32) {
        return static_cast<s32>(value);
    }
    const u32 high = ~0U << bitlen;
    if ((value & (1U << (bitlen - 1))) != 0) {
        return static_cast<s32>(value | high);
    }
    return static_cast<s32>(value & ~high);
}

u32 sony_BitSplitFromByteArray(const u8 *array, u32 startBit, u32 bitNum)
{
    if (array == nullptr || bitNum == 0 || bitNum > 32) {
        return 0;
    }
    u32 value = 0;
    for (u32 i = 0; i < bitNum; ++i) {
        const u32 bit = startBit + i;
        value = value << 1 | ((array[bit / 8] >> (7 - bit % 8)) & 1U);
    }
    return value;
}

// AVL62X1 chip access: every register and memory transfer framed with its
// 3-byte big-endian address and cut to the chip's transfer limits; the two
// operation registers; byte-order and 64-bit helpers; receiver set-up.
#include "drivers/avl62x1/avl62x1_chip.h"

#include "drivers/avl62x1/avl62x1_ibsp.h"
#include "drivers/avl62x1/avl62x1_tuner.h"

#include <algorithm>
#include <array>

namespace {

constexpr u32 AGC_LIMIT_MV = 3300;

u32 SendOp(u32 index, Avl62x1ChipObject *chip, u32 reg, u8 code)
{
    if (chip == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    auto test = [&]() -> u32 {
        u16 value = 0;
        const u32 rc = II2C_Read16_AVL62X1(index, chip->usI2CAddr, reg, &value);
        return rc != 0 ? rc : (value != 0 ? AVL62X1_EC_I2C_FAIL : 0);
    };
    // Idle before the command and idle again after it.
    auto waitIdle = [&]() -> u32 {
        u32 waits = 0;
        u32 rc = test();
        while (rc != 0) {
            if (waits == AVL62X1_OP_WAITS) {
                return AVL62X1_EC_I2C_FAIL;
            }
            AVL_IBSP_Delay(AVL62X1_OP_WAIT_MS);
            ++waits;
            rc = test();
        }
        return 0;
    };
    AVL_IBSP_WaitSemaphore(nullptr);
    u32 rc = waitIdle();
    if (rc == 0) {
        rc |= II2C_Write16_AVL62X1(index, chip->usI2CAddr, reg, code);
        rc |= waitIdle();
    }
    AVL_IBSP_ReleaseSemaphore(nullptr);
    return rc;
}

u32 OpStatus(u32 index, Avl62x1ChipObject *chip, u32 reg)
{
    if (chip == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    u16 value = 0;
    const u32 rc = II2C_Read16_AVL62X1(index, chip->usI2CAddr, reg, &value);
    return rc != 0 ? rc : (value != 0 ? AVL62X1_EC_I2C_FAIL : 0);
}

}  // namespace

// ---- chip access -------------------------------------------------------------

u32 II2C_Read_AVL62X1(u32 index, u16 address7, u32 addr, u8 *buffer, u32 n)
{
    if (buffer == nullptr && n != 0) {
        return 1;
    }
    AVL_IBSP_WaitSemaphore(nullptr);
    u8 head[3];
    ChunkAddr_AVL62X1(addr, head);
    u16 length = 3;
    u32 rc = AVL_IBSP_I2C_Write(index, address7, head, &length);
    if (rc != 0) {
        AVL_IBSP_ReleaseSemaphore(nullptr);
        return rc;
    }
    // The chip continues at the next address with each read.
    u32 done = 0;
    while (n - done > AVL62X1_MAX_READ) {
        length = AVL62X1_MAX_READ;
        rc |= AVL_IBSP_I2C_Read(index, address7, buffer + done, &length);
        done += AVL62X1_MAX_READ;
    }
    if (n > done) {
        length = static_cast<u16>(n - done);
        rc |= AVL_IBSP_I2C_Read(index, address7, buffer + done, &length);
    }
    AVL_IBSP_ReleaseSemaphore(nullptr);
    return rc;
}

u32 II2C_Read8_AVL62X1(u32 index, u16 address7, u32 addr, u8 *out)
{
    u8 b = 0;
    const u32 rc = II2C_Read_AVL62X1(index, address7, addr, &b, 1);
    if (rc == 0 && out != nullptr) {
        *out = b;
    }
    return rc;
}

u32 II2C_Read16_AVL62X1(u32 index, u16 address7, u32 addr, u16 *out)
{
    u8 b[2] = {};
    const u32 rc = II2C_Read_AVL62X1(index, address7, addr, b, 2);
    if (rc == 0 && out != nullptr) {
        *out = DeChunk16_AVL62X1(b);
    }
    return rc;
}

u32 II2C_Read32_AVL62X1(u32 index, u16 address7, u32 addr, u32 *out)
{
    u8 b[4] = {};
    const u32 rc = II2C_Read_AVL62X1(index, address7, addr, b, 4);
    if (rc == 0 && out != nullptr) {
        *out = DeChunk32_AVL62X1(b);
    }
    return rc;
}

u32 II2C_Write_AVL62X1(u32 index, u16 address7, u8 *buffer, u32 n)
{
    if (buffer == nullptr || n <= 2) {
        return 1;
    }
    AVL_IBSP_WaitSemaphore(nullptr);
    u32 addr = static_cast<u32>(buffer[0]) << 16 | static_cast<u32>(buffer[1]) << 8 | buffer[2];
    u32 data = 3;  // position of the next data byte
    u32 left = n - 3;
    u32 rc = 0;
    // Each transfer is framed in place: the 3 bytes in front of the chunk
    // carry its address for the transfer and are put back after it.
    auto send = [&](u32 count) {
        u8 *frame = buffer + data - 3;
        u8 saved[3] = {frame[0], frame[1], frame[2]};
        ChunkAddr_AVL62X1(addr, frame);
        u16 length = static_cast<u16>(count + 3);
        rc |= AVL_IBSP_I2C_Write(index, address7, frame, &length);
        frame[0] = saved[0];
        frame[1] = saved[1];
        frame[2] = saved[2];
    };
    while (left > AVL62X1_MAX_WRITE_DATA) {
        send(AVL62X1_MAX_WRITE_DATA);
        addr += AVL62X1_MAX_WRITE_DATA;
        data += AVL62X1_MAX_WRITE_DATA;
        left -= AVL62X1_MAX_WRITE_DATA;
    }
    send(left);
    AVL_IBSP_ReleaseSemaphore(nullptr);
    return rc;
}

u32 II2C_Write8_AVL62X1(u32 index, u16 address7, u32 addr, u8 value)
{
    u8 b[4];
    ChunkAddr_AVL62X1(addr, b);
    b[3] = value;
    return II2C_Write_AVL62X1(index, address7, b, 4);
}

u32 II2C_Write16_AVL62X1(u32 index, u16 address7, u32 addr, u16 value)
{
    u8 b[5];
    ChunkAddr_AVL62X1(addr, b);
    Chunk16_AVL62X1(value, b + 3);
    return II2C_Write_AVL62X1(index, address7, b, 5);
}

u32 II2C_Write32_AVL62X1(u32 index, u16 address7, u32 addr, u32 value)
{
    u8 b[7];
    ChunkAddr_AVL62X1(addr, b);
    Chunk32_AVL62X1(value, b + 3);
    return II2C_Write_AVL62X1(index, address7, b, 7);
}

// ---- byte order and arithmetic --------------------------------------------------

void ChunkAddr_AVL62X1(u32 addr, u8 *bytes)
{
    bytes[0] = static_cast<u8>(addr >> 16);
    bytes[1] = static_cast<u8>(addr >> 8);
    bytes[2] = static_cast<u8>(addr);
}

void Chunk16_AVL62X1(u16 value, u8 *bytes)
{
    bytes[0] = static_cast<u8>(value >> 8);
    bytes[1] = static_cast<u8>(value);
}

void Chunk32_AVL62X1(u32 value, u8 *bytes)
{
    bytes[0] = static_cast<u8>(value >> 24);
    bytes[1] = static_cast<u8>(value >> 16);
    bytes[2] = static_cast<u8>(value >> 8);
    bytes[3] = static_cast<u8>(value);
}

u16 DeChunk16_AVL62X1(const u8 *bytes)
{
    return static_cast<u16>(bytes[0] << 8 | bytes[1]);
}

u32 DeChunk32_AVL62X1(const u8 *bytes)
{
    return static_cast<u32>(bytes[0]) << 24 | static_cast<u32>(bytes[1]) << 16 | static_cast<u32>(bytes[2]) << 8 |
           bytes[3];
}

namespace {

u64 Wide(Avl62x1Uint64 v) { return static_cast<u64>(v.uiHighWord) << 32 | v.uiLowWord; }
Avl62x1Uint64 Narrow(u64 v) { return {static_cast<u32>(v >> 32), static_cast<u32>(v)}; }

}  // namespace

void Add32To64_AVL62X1(Avl62x1Uint64 *x, u32 value)
{
    *x = Narrow(Wide(*x) + value);
}

void AddScaled32To64_AVL62X1(Avl62x1Uint64 *x, u32 value)
{
    *x = Narrow(Wide(*x) + (static_cast<u64>(value) << 16));
}

void Multiply32_AVL62X1(Avl62x1Uint64 *out, u32 a, u32 b)
{
    *out = Narrow(static_cast<u64>(a) * b);
}

u32 Divide64_AVL62X1(Avl62x1Uint64 y, Avl62x1Uint64 x)
{
    const u64 divisor = Wide(y);
    if (divisor == 0) {
        return 0;
    }
    const u64 quotient = Wide(x) / divisor;
    return quotient > 0xFFFFFFFFull ? 0 : static_cast<u32>(quotient);
}

u32 GreaterThanOrEqual64_AVL62X1(Avl62x1Uint64 a, Avl62x1Uint64 b)
{
    return Wide(a) >= Wide(b) ? 1 : 0;
}

void Subtract64_AVL62X1(Avl62x1Uint64 *x, Avl62x1Uint64 y)
{
    *x = Narrow(Wide(*x) - Wide(y));
}

u32 Min32_AVL62X1(u32 a, u32 b) { return std::min(a, b); }
u32 Max32_AVL62X1(u32 a, u32 b) { return std::max(a, b); }

u32 Convert_NToXLFSR_AVL62X1(u32 state, u32 n)
{
    state &= ~(1u << 18);
    for (u32 i = 0; i < n; ++i) {
        state = (state | (((state & 1) ^ ((state >> 7) & 1)) << 18)) >> 1;
    }
    return state;
}

// ---- operation registers -----------------------------------------------------------

u32 IBase_SendRxOP_AVL62X1(u32 index, u8 code, Avl62x1ChipObject *chip)
{
    return SendOp(index, chip, AVL62X1_REG_RX_OP, code);
}

u32 IBase_GetRxOPStatus_AVL62X1(u32 index, Avl62x1ChipObject *chip)
{
    return OpStatus(index, chip, AVL62X1_REG_RX_OP);
}

u32 IBase_SendSPOP_AVL62X1(u32 index, u8 code, Avl62x1ChipObject *chip)
{
    return SendOp(index, chip, AVL62X1_REG_SP_OP, code);
}

u32 IBase_GetSPOPStatus_AVL62X1(u32 index, Avl62x1ChipObject *chip)
{
    return OpStatus(index, chip, AVL62X1_REG_SP_OP);
}

u32 IBase_Halt_AVL62X1(u32 index, Avl62x1ChipObject *chip)
{
    return IBase_SendRxOP_AVL62X1(index, AVL62X1_RXOP_HALT, chip);
}

u32 IBase_Sleep_AVL62X1(u32 index, Avl62x1ChipObject *chip)
{
    return IBase_SendRxOP_AVL62X1(index, AVL62X1_RXOP_SLEEP, chip);
}

u32 IBase_Wakeup_AVL62X1(u32 index, Avl62x1ChipObject *chip)
{
    return IBase_SendRxOP_AVL62X1(index, AVL62X1_RXOP_WAKE, chip);
}

u32 IBase_GetFunctionMode_AVL62X1(u32 index, u8 *mode, Avl62x1ChipObject *chip)
{
    if (chip == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    return II2C_Read8_AVL62X1(index, chip->usI2CAddr, AVL62X1_REG_FUNCTION_MODE, mode);
}

u32 IBase_Initialize_TunerI2C_AVL62X1(u32 index, Avl62x1ChipObject *chip)
{
    if (chip == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    const u16 a = chip->usI2CAddr;
    u32 rc = II2C_Write32_AVL62X1(index, a, AVL62X1_REG_TI2C_RESET, 1);
    rc |= II2C_Write32_AVL62X1(index, a, AVL62X1_REG_TI2C_RESET, 0);
    u32 control = 0;
    rc |= II2C_Read32_AVL62X1(index, a, AVL62X1_REG_TI2C_CONTROL, &control);
    rc |= II2C_Write32_AVL62X1(index, a, AVL62X1_REG_TI2C_CONTROL, control & ~1u);
    rc |= II2C_Write32_AVL62X1(index, a, AVL62X1_REG_TI2C_GATE, AVL62X1_TI2C_GATE_CLOSED);
    rc |= II2C_Write32_AVL62X1(index, a, AVL62X1_REG_TI2C_DIVIDER, (chip->uiClockB / 1000) * 42 / 240000);
    rc |= II2C_Write32_AVL62X1(index, a, AVL62X1_REG_GPIO1, 7);
    rc |= II2C_Write32_AVL62X1(index, a, AVL62X1_REG_GPIO0, 8);
    rc |= II2C_Write32_AVL62X1(index, a, AVL62X1_REG_PIN_9C, 6);
    rc |= II2C_Write32_AVL62X1(index, a, AVL62X1_REG_PIN_A0, 5);
    return rc;
}

// ---- receiver -------------------------------------------------------------------------

u32 IRx_Initialize_AVL62X1(u32 index, Avl62x1ChipObject *chip)
{
    if (chip == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    u32 rc = II2C_Write8_AVL62X1(index, chip->usI2CAddr, AVL62X1_REG_RX_DEFAULT0, 0);
    rc |= II2C_Write8_AVL62X1(index, chip->usI2CAddr, AVL62X1_REG_RX_DEFAULT1, 1);
    return rc;
}

u32 IRx_SetTunerPola_AVL62X1(u32 index, u8 polarity, Avl62x1ChipObject *chip)
{
    if (chip == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    return II2C_Write8_AVL62X1(index, chip->usI2CAddr, AVL62X1_REG_TUNER_POLA, polarity);
}

u32 IRx_GetTunerPola_AVL62X1(u32 index, u32 *polarity, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || polarity == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    u8 b = 0;
    const u32 rc = II2C_Read8_AVL62X1(index, chip->usI2CAddr, AVL62X1_REG_SPECTRUM_STATUS, &b);
    if (rc == 0) {
        *polarity = b;
    }
    return rc;
}

u32 IRx_ConfigPLS_AVL62X1(u32 index, u32 goldCode, Avl62x1ChipObject *chip)
{
    if (chip == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    u32 current = 0;
    II2C_Read32_AVL62X1(index, chip->usI2CAddr, AVL62X1_REG_PLS, &current);
    const u32 value = (Convert_NToXLFSR_AVL62X1(1, goldCode) & 0x3FFFF) | AVL62X1_PLS_FIXED;
    return II2C_Write32_AVL62X1(index, chip->usI2CAddr, AVL62X1_REG_PLS, value);
}

u32 IRx_SetPLSAutoDetect_AVL62X1(u32 index, Avl62x1ChipObject *chip)
{
    if (chip == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    return II2C_Write32_AVL62X1(index, chip->usI2CAddr, AVL62X1_REG_PLS, AVL62X1_PLS_AUTO);
}

u16 AVL62X1_AgcLimit(u32 mv, s32 slope)
{
    const u32 v = std::min(mv, AGC_LIMIT_MV);
    const u32 scaled = slope > 0 ? ((v * 65536u) >> 2) / 825 : (((AGC_LIMIT_MV - v) * 65536u) >> 2) / 825;
    return static_cast<u16>(std::min<u32>(scaled, 0xFFFF));
}

u32 IRx_DriveAGC_AVL62X1(u32 index, u8 on, Avl62x1ChipObject *chip, Avl62x1TunerObject *tuner)
{
    if (chip == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    const u16 a = chip->usI2CAddr;
    u32 enable = 0;
    if (on == 1) {
        u32 rc = II2C_Read32_AVL62X1(index, a, AVL62X1_REG_AGC_ENABLE, &enable);
        rc |= II2C_Write32_AVL62X1(index, a, AVL62X1_REG_AGC_ENABLE, enable & ~2u);
        rc |= II2C_Write32_AVL62X1(index, a, AVL62X1_REG_AGC_PIN, 2);
        rc |= II2C_Write32_AVL62X1(index, a, AVL62X1_REG_GPIO2, 2);
        return rc;
    }
    if (on != 0) {
        return 1;
    }
    u32 slopeWord = 0;
    s32 slope = -1;
    if (tuner != nullptr && tuner->fpGetAGCSlope != nullptr && tuner->fpGetAGCSlope(tuner, &slopeWord) == 0) {
        slope = static_cast<s32>(slopeWord);
    }
    u32 rc = II2C_Write8_AVL62X1(index, a, AVL62X1_REG_AGC_POLA, slope < 0 ? 1 : 0);
    u32 minMv = slope > 0 ? 100 : 3200;
    u32 maxMv = slope > 0 ? 3200 : 100;
    if (tuner != nullptr && tuner->fpGetMinGainVoltage != nullptr && tuner->fpGetMaxGainVoltage != nullptr) {
        tuner->fpGetMinGainVoltage(tuner, &minMv);
        tuner->fpGetMaxGainVoltage(tuner, &maxMv);
    }
    rc |= II2C_Write16_AVL62X1(index, a, AVL62X1_REG_AGC_MIN, AVL62X1_AgcLimit(minMv, slope));
    rc |= II2C_Write16_AVL62X1(index, a, AVL62X1_REG_AGC_MAX, AVL62X1_AgcLimit(maxMv, slope));
    rc |= II2C_Read32_AVL62X1(index, a, AVL62X1_REG_AGC_ENABLE, &enable);
    rc |= II2C_Write32_AVL62X1(index, a, AVL62X1_REG_AGC_ENABLE, enable | 2u);
    rc |= II2C_Write32_AVL62X1(index, a, AVL62X1_REG_AGC_PIN, 6);
    rc |= II2C_Write32_AVL62X1(index, a, AVL62X1_REG_GPIO2, 6);
    return rc;
}

u32 IRx_GetCarrierFreqOffset_AVL62X1(u32 index, s32 *offsetHz, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || offsetHz == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    u32 sum = 0;
    u32 rc = 0;
    for (u32 reg : {AVL62X1_REG_CFO_A, AVL62X1_REG_CFO_B, AVL62X1_REG_CFO_C}) {
        u32 v = 0;
        rc |= II2C_Read32_AVL62X1(index, chip->usI2CAddr, reg, &v);
        sum += v;  // a failed read left v at 0
    }
    *offsetHz = static_cast<s32>(sum);
    return rc;
}

u32 IRx_EnableMpegContiClock_AVL62X1(u32 index, Avl62x1ChipObject *chip)
{
    if (chip == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    return II2C_Write8_AVL62X1(index, chip->usI2CAddr, 0xA0020A, 1);
}

u32 IRx_SetMpegMode_AVL62X1(u32 index, Avl62x1ChipObject *chip)
{
    if (chip == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    const u16 a = chip->usI2CAddr;
    chip->uiMpeg20B = 0;
    u32 rc = II2C_Write8_AVL62X1(index, a, 0xA0020C, static_cast<u8>(chip->eMpegMode));
    rc |= II2C_Write8_AVL62X1(index, a, 0xA00209, static_cast<u8>(chip->uiMpeg209));
    rc |= II2C_Write8_AVL62X1(index, a, 0xA0020B, static_cast<u8>(chip->uiMpeg20B));
    rc |= II2C_Write8_AVL62X1(index, a, 0xA00237, static_cast<u8>(chip->uiMpeg237));
    rc |= II2C_Write8_AVL62X1(index, a, 0xA00235, chip->uiMpeg235Flag == 1 ? 1 : 0);
    if (chip->eMpegMode == 1 || chip->eMpegMode == 2) {
        rc |= II2C_Write8_AVL62X1(index, a, 0xA0020F, static_cast<u8>(chip->uiMpeg20F));
        rc |= IRx_EnableMpegContiClock_AVL62X1(index, chip);
        rc |= II2C_Write8_AVL62X1(index, a, 0xA00236, 3);
    } else if (chip->eMpegMode == 0) {
        rc |= II2C_Write8_AVL62X1(index, a, 0xA0020A, 1);
        rc |= II2C_Write8_AVL62X1(index, a, 0xA00236, 3);
    }
    return rc;
}

u32 IRx_DriveMpegOutput_AVL62X1(u32 index, u8 release, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || release > 1) {
        return 1;
    }
    const u32 value = release == 0 ? 0 : 0xFFF;
    u32 rc = II2C_Write8_AVL62X1(index, chip->usI2CAddr, 0xB08410, static_cast<u8>(value));
    rc |= II2C_Write32_AVL62X1(index, chip->usI2CAddr, 0xB08420, value);
    return rc;
}

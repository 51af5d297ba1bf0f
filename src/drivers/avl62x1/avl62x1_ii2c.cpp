// AVL62X1 chip access: every register and memory transfer framed with its
// 3-byte big-endian address and cut to the chip's transfer limits; the two
// operation registers; byte-order and 64-bit helpers; receiver set-up.
#include "drivers/avl62x1/avl62x1_chip.h"

#include "drivers/avl62x1/avl62x1_ibsp.h"
#include "drivers/avl62x1/avl62x1_tuner.h"
#include "drivers/avlbus/avl_bus.h"

#include <algorithm>

namespace {

// Full scale of the AGC voltage in AVL62X1_AgcLimit; higher requests are cut to it, which also
// keeps the subtraction there from going below zero.
constexpr u32 AGC_LIMIT_MV = 3300;

// The semaphore hooks are empty and their results unused.
constexpr AvlBus_st kBus{
    .write = [](u32 index, u16 address, const u8 *buffer, u16 length) -> u16 {
        // The board call wants a pointer to the length, so it gets the address of this lambda's
        // own copy. Its results are 0 or 2, so the cast to 16 bits loses nothing.
        return static_cast<u16>(AVL_IBSP_I2C_Write(index, address, buffer, &length));
    },
    .read = [](u32 index, u16 address, u8 *buffer, u16 length) -> u16 {
        return static_cast<u16>(AVL_IBSP_I2C_Read(index, address, buffer, &length));
    },
    .take = [](u32) -> u16 {
        AVL_IBSP_WaitSemaphore(nullptr);
        return AVL62X1_EC_OK;
    },
    .give = [](u32) -> u16 {
        AVL_IBSP_ReleaseSemaphore(nullptr);
        return AVL62X1_EC_OK;
    },
    .readPiece = AVL62X1_MAX_READ, .writePiece = AVL62X1_MAX_WRITE_DATA, .rawWritePiece = AVL62X1_MAX_WRITE_DATA,
    .refused = 1,
};
// A table that AvlBus_Fits rejects stops the build, so a changed transfer limit is caught before
// it runs.
static_assert(AvlBus_Fits(kBus));

// Idle before the command and idle again after it, each within 51 waits of
// 10 ms; a busy register and a failed reading alike give 2 when they last.
constexpr AvlWait_st kOpWait{AVL62X1_OP_WAITS + 1, false, false, AVL_FAILED_READING_BUSY};
// The same wait applies on both sides of the command, so one call can pause for up to 2 x 510 ms,
// besides the time of the transfers.
constexpr AvlCommand_st kRxOp{
    .reg = AVL62X1_REG_RX_OP, .bytes = 2, .codeShift = 0, .busy = AVL62X1_EC_I2C_FAIL,
    .pauseMs = AVL62X1_OP_WAIT_MS, .pause = [](u32 ms) -> u16 { return static_cast<u16>(AVL_IBSP_Delay(ms)); },
    .before = kOpWait, .after = kOpWait, .afterOnlyWhenSent = true,
};

// Copied from kRxOp with only the register changed, so a new timing there reaches both operation
// registers.
constexpr AvlCommand_st kSpOp = [] {
    AvlCommand_st c = kRxOp;
    c.reg = AVL62X1_REG_SP_OP;
    return c;
}();

// Shared by both operation registers; the descriptor picks the register and its waits. The result
// is kept in rc so that the release runs whether or not the command succeeded.
u32 SendOp(u32 index, Avl62x1ChipObject *chip, const AvlCommand_st &op, u8 code)
{
    if (chip == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    AVL_IBSP_WaitSemaphore(nullptr);
    const u32 rc = AvlBus_SendCommand(kBus, op, index, chip->usI2CAddr, code, AVL62X1_EC_OK);
    AVL_IBSP_ReleaseSemaphore(nullptr);
    return rc;
}

u32 OpStatus(u32 index, Avl62x1ChipObject *chip, const AvlCommand_st &op)
{
    if (chip == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    return AvlBus_CommandStatus(kBus, op, index, chip->usI2CAddr);
}

}  // namespace

// ---- chip access -------------------------------------------------------------

u32 II2C_Read_AVL62X1(u32 index, u16 address7, u32 addr, u8 *buffer, u32 n)
{
    // A null buffer is refused only when bytes are wanted; a read of 0 bytes goes on to the bus
    // layer.
    if (buffer == nullptr && n != 0) {
        return 1;
    }
    return AvlBus_Read(kBus, index, address7, addr, buffer, n);
}

u32 II2C_Read8_AVL62X1(u32 index, u16 address7, u32 addr, u8 *out)
{
    return AvlBus_Read8(kBus, index, address7, addr, out);
}

u32 II2C_Read16_AVL62X1(u32 index, u16 address7, u32 addr, u16 *out)
{
    return AvlBus_Read16(kBus, index, address7, addr, out);
}

u32 II2C_Read32_AVL62X1(u32 index, u16 address7, u32 addr, u32 *out)
{
    return AvlBus_Read32(kBus, index, address7, addr, out);
}

// The buffer begins with the 3 address bytes and n counts them too, so a payload of 12 bytes is
// passed as 15.
u32 II2C_Write_AVL62X1(u32 index, u16 address7, u8 *buffer, u32 n)
{
    return AvlBus_Write(kBus, index, address7, buffer, n);
}

u32 II2C_Write8_AVL62X1(u32 index, u16 address7, u32 addr, u8 value)
{
    return AvlBus_Write8(kBus, index, address7, addr, value);
}

u32 II2C_Write16_AVL62X1(u32 index, u16 address7, u32 addr, u16 value)
{
    return AvlBus_Write16(kBus, index, address7, addr, value);
}

u32 II2C_Write32_AVL62X1(u32 index, u16 address7, u32 addr, u32 value)
{
    return AvlBus_Write32(kBus, index, address7, addr, value);
}

// ---- byte order and arithmetic --------------------------------------------------

void ChunkAddr_AVL62X1(u32 addr, u8 *bytes) { ChunkAddr(addr, bytes); }
void Chunk16_AVL62X1(u16 value, u8 *bytes) { Chunk16(value, bytes); }
void Chunk32_AVL62X1(u32 value, u8 *bytes) { Chunk32(value, bytes); }
u16 DeChunk16_AVL62X1(const u8 *bytes) { return DeChunk16(bytes); }
u32 DeChunk32_AVL62X1(const u8 *bytes) { return DeChunk32(bytes); }

namespace {

// The high word is widened before the shift, because shifting a 32-bit value by 32 is undefined.
u64 Wide(Avl62x1Uint64 v) { return static_cast<u64>(v.uiHighWord) << 32 | v.uiLowWord; }
Avl62x1Uint64 Narrow(u64 v) { return {static_cast<u32>(v >> 32), static_cast<u32>(v)}; }

}  // namespace

void Add32To64_AVL62X1(Avl62x1Uint64 *x, u32 value)
{
    *x = Narrow(Wide(*x) + value);
}

// Adds value x 65536. The value is widened first, so its upper half carries into the high word:
// 0x10000 adds exactly 1 to uiHighWord.
void AddScaled32To64_AVL62X1(Avl62x1Uint64 *x, u32 value)
{
    *x = Narrow(Wide(*x) + (static_cast<u64>(value) << 16));
}

// One factor is widened first, so the full 64-bit product is kept.
void Multiply32_AVL62X1(Avl62x1Uint64 *out, u32 a, u32 b)
{
    *out = Narrow(static_cast<u64>(a) * b);
}

// The divisor comes first: the result is x / y, rounded down. A zero divisor and a quotient above
// 32 bits both give 0, so 0 does not by itself mean that x is smaller than y.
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

// Wraps modulo 2^64 when y is the larger; GreaterThanOrEqual64_AVL62X1 tells beforehand whether it
// would.
void Subtract64_AVL62X1(Avl62x1Uint64 *x, Avl62x1Uint64 y)
{
    *x = Narrow(Wide(*x) - Wide(y));
}

u32 Min32_AVL62X1(u32 a, u32 b) { return std::min(a, b); }
u32 Max32_AVL62X1(u32 a, u32 b) { return std::max(a, b); }

// Advances an 18-bit shift register by n steps, one loop pass for each. From state 1, one step
// gives 0x20000 and a second gives 0x10000; n = 0 returns the state with only bit 18 cleared.
u32 Convert_NToXLFSR_AVL62X1(u32 state, u32 n)
{
    state &= ~(1u << 18);
    for (u32 i = 0; i < n; ++i) {
        // The new bit is bit 0 xor bit 7. It is put at bit 18 and the shift brings it to bit 17,
        // so an 18-bit state stays 18 bits wide. Bit 18 must be clear beforehand, as the OR could
        // not turn a 1 there into a 0.
        state = (state | (((state & 1) ^ ((state >> 7) & 1)) << 18)) >> 1;
    }
    return state;
}

// ---- operation registers -----------------------------------------------------------

u32 IBase_SendRxOP_AVL62X1(u32 index, u8 code, Avl62x1ChipObject *chip)
{
    return SendOp(index, chip, kRxOp, code);
}

u32 IBase_GetRxOPStatus_AVL62X1(u32 index, Avl62x1ChipObject *chip)
{
    return OpStatus(index, chip, kRxOp);
}

u32 IBase_SendSPOP_AVL62X1(u32 index, u8 code, Avl62x1ChipObject *chip)
{
    return SendOp(index, chip, kSpOp, code);
}

u32 IBase_GetSPOPStatus_AVL62X1(u32 index, Avl62x1ChipObject *chip)
{
    return OpStatus(index, chip, kSpOp);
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

// Needs chip->uiClockB, which IBase_Initialize_AVL62X1 reads back from the chip, so that call
// comes first. Results are ORed and no step is skipped after a failure; a non-zero result says
// that something failed, not which step.
u32 IBase_Initialize_TunerI2C_AVL62X1(u32 index, Avl62x1ChipObject *chip)
{
    if (chip == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    const u16 a = chip->usI2CAddr;
    // The reset is a pulse: 1 asserts it and 0 lets go again before the other registers are set.
    u32 rc = II2C_Write32_AVL62X1(index, a, AVL62X1_REG_TI2C_RESET, 1);
    rc |= II2C_Write32_AVL62X1(index, a, AVL62X1_REG_TI2C_RESET, 0);
    u32 control = 0;
    rc |= II2C_Read32_AVL62X1(index, a, AVL62X1_REG_TI2C_CONTROL, &control);
    // Only bit 0 is cleared; the other control bits go back as they were read.
    rc |= II2C_Write32_AVL62X1(index, a, AVL62X1_REG_TI2C_CONTROL, control & ~1u);
    rc |= II2C_Write32_AVL62X1(index, a, AVL62X1_REG_TI2C_GATE, AVL62X1_TI2C_GATE_CLOSED);
    // Dividing by 1000 first keeps the product with 42 inside 32 bits. A clock value of 240000000
    // gives 42 and 120000000 gives 21.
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

// Reads the spectrum status register, not the one IRx_SetTunerPola_AVL62X1 writes, so the answer
// need not echo the value last set. On a failed read the caller's value is left alone.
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

// The chip takes the shift register state and not the gold code itself: state 1 is advanced
// goldCode steps. Code 0 gives 1 and code 1 gives 0x20000, each with AVL62X1_PLS_FIXED added. The
// work grows with the code, one pass for each step.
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

// Scales 0-3300 mV to 0-65535. Dividing by 4 and then by 825 is dividing by 3300, and 3300 x 65536
// still fits 32 bits. With a positive slope 1650 mV gives 32768; otherwise the voltage is mirrored
// first, so 3200 mV counts as 100 and gives 1985.
u16 AVL62X1_AgcLimit(u32 mv, s32 slope)
{
    const u32 v = std::min(mv, AGC_LIMIT_MV);
    const u32 scaled = slope > 0 ? ((v * 65536u) >> 2) / 825 : (((AGC_LIMIT_MV - v) * 65536u) >> 2) / 825;
    // Full scale comes out as 65536, which would turn into 0 in 16 bits; the limit makes it 65535.
    return static_cast<u16>(std::min<u32>(scaled, 0xFFFF));
}

// With on 1, bit 1 of the enable register is cleared and both pin registers are set to 2. With on
// 0, polarity and limits are programmed, then the bit is set and the pins get 6. Another value
// gives 1 and writes nothing.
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
    // Without a tuner, without its slope function or when that function fails, the slope stays at
    // -1, the falling case.
    if (tuner != nullptr && tuner->fpGetAGCSlope != nullptr && tuner->fpGetAGCSlope(tuner, &slopeWord) == 0) {
        slope = static_cast<s32>(slopeWord);
    }
    u32 rc = II2C_Write8_AVL62X1(index, a, AVL62X1_REG_AGC_POLA, slope < 0 ? 1 : 0);
    // Fallback voltages. They are mirrored with the slope, so both cases reach the registers as
    // the same pair: 1985 for the minimum and 63550 for the maximum.
    u32 minMv = slope > 0 ? 100 : 3200;
    u32 maxMv = slope > 0 ? 3200 : 100;
    // The tuner's voltages are used only when it offers both functions, so a fallback is not
    // paired with a tuner value for want of a function. Their results are not looked at; a value a
    // function leaves unwritten keeps its fallback.
    if (tuner != nullptr && tuner->fpGetMinGainVoltage != nullptr && tuner->fpGetMaxGainVoltage != nullptr) {
        tuner->fpGetMinGainVoltage(tuner, &minMv);
        tuner->fpGetMaxGainVoltage(tuner, &maxMv);
    }
    rc |= II2C_Write16_AVL62X1(index, a, AVL62X1_REG_AGC_MIN, AVL62X1_AgcLimit(minMv, slope));
    rc |= II2C_Write16_AVL62X1(index, a, AVL62X1_REG_AGC_MAX, AVL62X1_AgcLimit(maxMv, slope));
    rc |= II2C_Read32_AVL62X1(index, a, AVL62X1_REG_AGC_ENABLE, &enable);
    // Bit 1 is set only after polarity and both limits are written, so the AGC does not start on
    // old settings.
    rc |= II2C_Write32_AVL62X1(index, a, AVL62X1_REG_AGC_ENABLE, enable | 2u);
    rc |= II2C_Write32_AVL62X1(index, a, AVL62X1_REG_AGC_PIN, 6);
    rc |= II2C_Write32_AVL62X1(index, a, AVL62X1_REG_GPIO2, 6);
    return rc;
}

// Sums three registers as unsigned words and reads the total as signed, so negative parts work by
// wrap-around: 0xFFFFFF38 (-200) plus 50 gives -150. After a failed read the sum of the others is
// still stored, so check the result before using the offset.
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

// The mode and the uiMpeg fields of the chip object must be filled in before the call. A mode
// above 2 gets the common registers only.
u32 IRx_SetMpegMode_AVL62X1(u32 index, Avl62x1ChipObject *chip)
{
    if (chip == nullptr) {
        return AVL62X1_EC_I2C_FAIL;
    }
    const u16 a = chip->usI2CAddr;
    // Cleared in the object itself, so a value the caller put there is not sent and does not
    // survive the call.
    chip->uiMpeg20B = 0;
    u32 rc = II2C_Write8_AVL62X1(index, a, 0xA0020C, static_cast<u8>(chip->eMpegMode));
    rc |= II2C_Write8_AVL62X1(index, a, 0xA00209, static_cast<u8>(chip->uiMpeg209));
    rc |= II2C_Write8_AVL62X1(index, a, 0xA0020B, static_cast<u8>(chip->uiMpeg20B));
    rc |= II2C_Write8_AVL62X1(index, a, 0xA00237, static_cast<u8>(chip->uiMpeg237));
    rc |= II2C_Write8_AVL62X1(index, a, 0xA00235, chip->uiMpeg235Flag == 1 ? 1 : 0);
    // Modes 1 and 2 differ from mode 0 only by the extra write of uiMpeg20F; the clock enable
    // writes the same 1 to 0xA0020A that mode 0 writes directly.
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

// Null chip and a release above 1 both give 1 here, unlike the 2 that the neighbouring functions
// give for a null chip.
u32 IRx_DriveMpegOutput_AVL62X1(u32 index, u8 release, Avl62x1ChipObject *chip)
{
    if (chip == nullptr || release > 1) {
        return 1;
    }
    const u32 value = release == 0 ? 0 : 0xFFF;
    // The first register is 8 bits wide and takes the low byte, so release 1 writes 0xFF here and
    // 0xFFF to the second.
    u32 rc = II2C_Write8_AVL62X1(index, chip->usI2CAddr, 0xB08410, static_cast<u8>(value));
    rc |= II2C_Write32_AVL62X1(index, chip->usI2CAddr, 0xB08420, value);
    return rc;
}

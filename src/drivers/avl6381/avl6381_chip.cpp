// AVL6381 register access, command mailbox, repeater and 64-bit helpers.
#include "drivers/avl6381/avl6381_chip.h"

#include "drivers/avl6381/avl6381_ops.h"
#include "drivers/avl6381/avl6381_regs.h"
#include "drivers/avlbus/avl_bus.h"

#include <algorithm>
#include <array>

using namespace avl6381;

namespace {

// Carries the driver's register traffic, firmware commands and tuner-side I2C set-up for up to
// four ports, plus arithmetic on 64-bit values held as two words. The register helpers hand their
// work to the shared bus layer through kBus, which takes the port's lock around an access.
// Commands go through kMailbox on that same bus, under the same lock. One static ChipState holds
// the records and locks, and the boot code fills in a record's address and clocks before the calls
// that depend on them.
struct ChipState {
    std::array<AVL6381_Chip_st, AVL6381_PORTS> chips{};
    // Recursive because SendRxOP_6381 holds the lock while the bus layer takes it again for the
    // register accesses inside.
    std::array<std::recursive_mutex, AVL6381_PORTS> portLock;
    // gAVL6381I2CSem: made at a port's first boot, never waited on.
    std::array<AVL6381_Semaphore, AVL6381_PORTS> i2cSem{};
    // Remembers which semaphores exist, since initialising a POSIX semaphore a second time is
    // undefined.
    std::array<bool, AVL6381_PORTS> i2cSemMade{};
    ChipState()
    {
        for (u32 p = 0; p < AVL6381_PORTS; ++p) {
            // Default addresses by port parity, in use until AVL6381_Initialize stores the board's
            // own.
            chips[p].i2cAddress = p % 2 == 0 ? ADDRESS_EVEN_PORTS : ADDRESS_ODD_PORTS;
        }
    }
};

ChipState &St()
{
    static ChipState s;
    return s;
}

// A port out of range gets the even ports' address, so the array is not read past its end.
u16 Address(u8 port)
{
    return port < AVL6381_PORTS ? St().chips[port].i2cAddress : ADDRESS_EVEN_PORTS;
}

// Register traffic holds the port's lock across its address and data phases.
constexpr AvlBus_st kBus{
    .write = AvlBus_WriteByRef<AVL6381_IBSP_I2C_Write>, .read = AvlBus_ReadByRef<AVL6381_IBSP_I2C_Read>,
    .take = AvlBus_LockPort<AVL6381_PortMutex>, .give = AvlBus_UnlockPort<AVL6381_PortMutex>,
    .readPiece = READ_CHUNK, .writePiece = WRITE_CHUNK, .rawWritePiece = WRITE_CHUNK, .refused = EC_GENERAL_FAIL,
};
static_assert(AvlBus_Fits(kBus));

// The code goes in the mailbox's top byte. Each wait reads the mailbox up
// to 22 times, 10 ms apart; a failed reading ends it with its code.
constexpr AvlWait_st kMailboxWait{MAILBOX_READINGS, false, false, AVL_FAILED_READING_KEPT};
// Command 5 is written as 0x05000000. The same wait runs before the command, for the mailbox to be
// free, and after it, for the firmware to finish.
constexpr AvlCommand_st kMailbox{
    .reg = REG_MAILBOX, .bytes = 4, .codeShift = 24, .busy = EC_RUNNING,
    .pauseMs = MAILBOX_POLL_MS, .pause = AVL6381_IBSP_Delay,
    .before = kMailboxWait, .after = kMailboxWait, .afterOnlyWhenSent = false,
};

}  // namespace

AVL6381_Chip_st *AVL6381_Chip(u8 port)
{
    return port < AVL6381_PORTS ? &St().chips[port] : nullptr;
}

// Clamping means there is always a mutex to return: port 7 gets the lock of port 3.
std::recursive_mutex &AVL6381_PortMutex(u8 port)
{
    return St().portLock[std::min<u32>(port, AVL6381_PORTS - 1)];
}

// Address 0x108004 becomes the bytes 10 80 04.
void ChunkAddr_6381(u32 address, u8 *out3) { ChunkAddr(address, out3); }
void Chunk16_6381(u16 value, u8 *out2) { Chunk16(value, out2); }
u16 DeChunk16_6381(const u8 *in2) { return DeChunk16(in2); }
void Chunk32_6381(u32 value, u8 *out4) { Chunk32(value, out4); }
u32 DeChunk32_6381(const u8 *in4) { return DeChunk32(in4); }

u16 I2C_Read_6381(u8 port, u16 i2cAddress, u32 reg, u8 *buffer, u16 length)
{
    return AvlBus_Read(kBus, port, i2cAddress, reg, buffer, length);
}

u16 I2C_Read8_6381(u8 port, u16 i2cAddress, u32 reg, u8 *out)
{
    return AvlBus_Read8(kBus, port, i2cAddress, reg, out);
}

u16 I2C_Read16_6381(u8 port, u16 i2cAddress, u32 reg, u16 *out)
{
    return AvlBus_Read16(kBus, port, i2cAddress, reg, out);
}

u16 I2C_Read32_6381(u8 port, u16 i2cAddress, u32 reg, u32 *out)
{
    return AvlBus_Read32(kBus, port, i2cAddress, reg, out);
}

u16 I2C_Write_6381(u8 port, u16 i2cAddress, const u8 *frame, u16 length)
{
    return AvlBus_Write(kBus, port, i2cAddress, frame, length);
}

u16 I2C_Write8_6381(u8 port, u16 i2cAddress, u32 reg, u8 value)
{
    return AvlBus_Write8(kBus, port, i2cAddress, reg, value);
}

u16 I2C_Write16_6381(u8 port, u16 i2cAddress, u32 reg, u16 value)
{
    return AvlBus_Write16(kBus, port, i2cAddress, reg, value);
}

u16 I2C_Write32_6381(u8 port, u16 i2cAddress, u32 reg, u32 value)
{
    return AvlBus_Write32(kBus, port, i2cAddress, reg, value);
}

u16 GetRxOP_Status_6381(u8 port)
{
    return AvlBus_CommandStatus(kBus, kMailbox, port, Address(port));
}

u16 SendRxOP_6381(u8 command, u8 port)
{
    // Held over the wait, the write and the second wait, so another thread's command cannot slip
    // into the mailbox in between.
    std::lock_guard hold(AVL6381_PortMutex(port));
    return AvlBus_SendCommand(kBus, kMailbox, port, Address(port), command, EC_OK);
}

// Ready means that the processor is not held and the boot status reads BOOT_RUNNING. A bus error
// returns its own code, not EC_GENERAL_FAIL for a chip still starting.
u16 CheckChipReady_6381(u8 port)
{
    u32 hold = 0;
    u32 status = 0;
    u16 rc = I2C_Read32_6381(port, Address(port), REG_CPU_HOLD, &hold);
    rc |= I2C_Read32_6381(port, Address(port), REG_BOOT_STATUS, &status);
    if (rc != 0) {
        return rc;
    }
    return hold == 1 || status != BOOT_RUNNING ? EC_GENERAL_FAIL : EC_OK;
}

u16 AVL6381_I2CBypassOn(u8 port)
{
    u16 rc = 0;
    for (u32 i = 0; i < REPEATER_WRITES; ++i) {
        // The same write is repeated and only the last result counts, so an earlier failure is
        // forgotten once the last write succeeds.
        rc = I2C_Write32_6381(port, Address(port), REG_TUNER_REPEATER, REPEATER_OPEN);
    }
    return rc;
}

u16 AVL6381_I2CBypassOff(u8 port)
{
    u16 rc = 0;
    for (u32 i = 0; i < REPEATER_WRITES; ++i) {
        rc = I2C_Write32_6381(port, Address(port), REG_TUNER_REPEATER, REPEATER_CLOSED);
    }
    return rc;
}

u16 TunerI2C_Initialize_6381(u8 port)
{
    const AVL6381_Chip_st *chip = AVL6381_Chip(port);
    if (chip == nullptr) {
        return EC_GENERAL_FAIL;
    }
    const u16 a = chip->i2cAddress;
    // Reset stays asserted while the control and divider registers change and is released last.
    u16 rc = I2C_Write32_6381(port, a, REG_TUNER_I2C_RESET, 1);
    rc |= I2C_Write32_6381(port, a, REG_TUNER_REPEATER, REPEATER_CLOSED);
    u32 control = 0;
    rc |= I2C_Read32_6381(port, a, REG_TUNER_I2C_CONTROL, &control);
    rc |= I2C_Write32_6381(port, a, REG_TUNER_I2C_CONTROL, control & ~1U);
    // At 300 MHz this is 300000 x 42 / 240000 = 52, rounded down from 52.5. Dividing by 1000 first
    // keeps the product within 32 bits, as 300000000 x 42 would overflow.
    rc |= I2C_Write32_6381(port, a, REG_TUNER_I2C_DIVIDER, (chip->demodClockHz / 1000) * 42 / 240000);
    rc |= I2C_Write32_6381(port, a, REG_TUNER_I2C_RESET, 0);
    return rc;
}

u16 I2C_Initialize_6381(u8 port)
{
    if (port >= AVL6381_PORTS) {
        return 1;
    }
    ChipState &s = St();
    if (s.i2cSemMade[port]) {
        return 0;
    }
    const u16 rc = AVL6381_IBSP_InitSemaphore(&s.i2cSem[port]);
    // The flag is set only on success, so a failed attempt is made again at the next boot.
    s.i2cSemMade[port] = rc == 0;
    return rc;
}

u16 InitSemaphore_6381(u8 port)
{
    AVL6381_Chip_st *chip = AVL6381_Chip(port);
    if (chip == nullptr) {
        return 1;
    }
    return AVL6381_IBSP_InitSemaphore(&chip->chipSemaphore) | I2C_Initialize_6381(port);
}

// ---- 64-bit helpers ----------------------------------------------------------------

void QXAdd32To64(AVL6381_uint64 *value, u32 a)
{
    const u32 low = value->low + a;
    // A sum smaller than the old low word has wrapped: 0xFFFFFFFF + 2 gives 1 and a carry. The old
    // word must therefore stay in place until after this test.
    value->high += low < value->low ? 1 : 0;
    value->low = low;
}

// Adds a x 65536. For a = 0x12345 the low word gets 0x23450000 and the high word gets 1, plus any
// carry.
void QXAddScaled32To64(AVL6381_uint64 *value, u32 a)
{
    const u32 low = value->low + (a << 16);
    value->high += (low < value->low ? 1 : 0) + (a >> 16);
    value->low = low;
}

// Multiplies by 16-bit halves, so no partial product exceeds 32 bits. For 0x10002 x 0x10003 the
// low product is 6, the cross products add 5 x 65536 and the high product is 1, giving high 1 and
// low 0x00050006.
void QXMultiply32(AVL6381_uint64 *out, u32 a, u32 b)
{
    const u32 aLo = a & 0xFFFF;
    const u32 aHi = a >> 16;
    const u32 bLo = b & 0xFFFF;
    const u32 bHi = b >> 16;
    out->high = 0;
    out->low = aLo * bLo;
    QXAddScaled32To64(out, aHi * bLo);
    QXAddScaled32To64(out, aLo * bHi);
    out->high += aHi * bHi;
}

// The divisor is the first argument. A zero divisor returns 0, so a result of 0 does not by itself
// mean a small dividend.
u32 QXDivide64(AVL6381_uint64 divisor, AVL6381_uint64 dividend)
{
    if (divisor.high == 0 && divisor.low == 0) {
        return 0;
    }
    if (divisor.low != 0 && dividend.high / divisor.low != 0) {
        return 0;  // the quotient does not fit in 32 bits
    }
    if (divisor.high == 0 && dividend.high == 0) {
        return dividend.low / divisor.low;
    }
    // Both numbers are halved together until the divisor fits in one word. This keeps their ratio
    // apart from the low bits shifted out.
    while (divisor.high != 0) {
        divisor.low = divisor.low >> 1 | divisor.high << 31;
        divisor.high >>= 1;
        dividend.low = dividend.low >> 1 | dividend.high << 31;
        dividend.high >>= 1;
    }
    if (divisor.low == 0) {
        return 0;
    }
    // Long division, one quotient bit per round. The remainder is 64 bits wide because doubling it
    // can pass 32 bits. With dividend high 1, low 0 and divisor 3 the result is 0x55555555.
    u64 remainder = dividend.high;
    u32 low = dividend.low;
    u32 quotient = 0;
    for (u32 i = 0; i < 32; ++i) {
        remainder = remainder << 1 | low >> 31;
        low <<= 1;
        quotient <<= 1;
        if (remainder >= divisor.low) {
            remainder -= divisor.low;
            quotient |= 1;
        }
    }
    return quotient;
}

void Multiply32By16(AVL6381_uint64 *out, s32 a, s16 b)
{
    // The upper half keeps its sign and the lower half counts as unsigned. For a = -1 and b = 2
    // this is -131072 + 131070 = -2, stored as high 0xFFFFFFFF and low 0xFFFFFFFE.
    const s64 product = (static_cast<s64>(a >> 16) * b) * 65536 + static_cast<s64>(a & 0xFFFF) * b;
    const u64 bits = static_cast<u64>(product);
    out->high = static_cast<u32>(bits >> 32);
    out->low = static_cast<u32>(bits);
}

u32 GreaterThanOrEqual64(AVL6381_uint64 a, AVL6381_uint64 b)
{
    return a.high > b.high || (a.high == b.high && a.low >= b.low) ? 1 : 0;
}

void Subtract64(AVL6381_uint64 *a, AVL6381_uint64 b)
{
    // Worked out before the low word changes. Taking 1 from high 1, low 0 leaves high 0, low
    // 0xFFFFFFFF.
    const u32 borrow = a->low < b.low ? 1 : 0;
    a->low -= b.low;
    a->high -= b.high + borrow;
}

u32 ConvertNsToSDRAM_Clocks(u32 clockHz, u16 ns)
{
    // Fixed point with 22 fraction bits: 419 / 2^22 is close to 1 / 10000, and 41943 takes off
    // about a hundredth of a clock before rounding up. At 72 MHz, 15 ns gives 15 x 720 x 419 -
    // 41943 = 4483257, just over one clock, so 2. The product must fit in 32 bits, which at 72 MHz
    // allows up to 14236 ns.
    const u32 t = static_cast<u32>(ns) * (clockHz / 100000) * 419 - 41943;
    return (t >> 22) + ((t & 0x3FFFFF) != 0 ? 1 : 0);
}

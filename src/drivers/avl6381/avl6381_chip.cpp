// AVL6381 register access, command mailbox, repeater and 64-bit helpers.
#include "drivers/avl6381/avl6381_chip.h"

#include "drivers/avl6381/avl6381_ops.h"
#include "drivers/avl6381/avl6381_regs.h"

#include <algorithm>
#include <array>

using namespace avl6381;

namespace {

struct ChipState {
    std::array<AVL6381_Chip_st, AVL6381_PORTS> chips{};
    std::array<std::recursive_mutex, AVL6381_PORTS> portLock;
    // gAVL6381I2CSem: made at a port's first boot, never waited on.
    std::array<AVL6381_Semaphore, AVL6381_PORTS> i2cSem{};
    std::array<bool, AVL6381_PORTS> i2cSemMade{};
    ChipState()
    {
        for (u32 p = 0; p < AVL6381_PORTS; ++p) {
            chips[p].i2cAddress = p % 2 == 0 ? ADDRESS_EVEN_PORTS : ADDRESS_ODD_PORTS;
        }
    }
};

ChipState &St()
{
    static ChipState s;
    return s;
}

u16 Address(u8 port)
{
    return port < AVL6381_PORTS ? St().chips[port].i2cAddress : ADDRESS_EVEN_PORTS;
}

// Waits for the firmware to leave the mailbox: 16 when it is still busy
// after 21 waits of 10 ms (22 reads).
u16 WaitMailboxFree(u8 port)
{
    u32 tries = 0;
    u16 status = GetRxOP_Status_6381(port);
    while (status == EC_RUNNING) {
        if (tries > MAILBOX_BUSY_TRIES) {
            return EC_RUNNING;
        }
        ++tries;
        AVL6381_IBSP_Delay(MAILBOX_POLL_MS);
        status = GetRxOP_Status_6381(port);
    }
    return status;
}

}  // namespace

AVL6381_Chip_st *AVL6381_Chip(u8 port)
{
    return port < AVL6381_PORTS ? &St().chips[port] : nullptr;
}

std::recursive_mutex &AVL6381_PortMutex(u8 port)
{
    return St().portLock[std::min<u32>(port, AVL6381_PORTS - 1)];
}

void ChunkAddr_6381(u32 address, u8 *out3)
{
    out3[0] = static_cast<u8>(address >> 16);
    out3[1] = static_cast<u8>(address >> 8);
    out3[2] = static_cast<u8>(address);
}

void Chunk16_6381(u16 value, u8 *out2)
{
    out2[0] = static_cast<u8>(value >> 8);
    out2[1] = static_cast<u8>(value);
}

u16 DeChunk16_6381(const u8 *in2)
{
    return static_cast<u16>(in2[0] << 8 | in2[1]);
}

void Chunk32_6381(u32 value, u8 *out4)
{
    for (u32 i = 0; i < 4; ++i) {
        out4[i] = static_cast<u8>(value >> (24 - 8 * i));
    }
}

u32 DeChunk32_6381(const u8 *in4)
{
    return static_cast<u32>(in4[0]) << 24 | static_cast<u32>(in4[1]) << 16 | static_cast<u32>(in4[2]) << 8 | in4[3];
}

u16 I2C_Read_6381(u8 port, u16 i2cAddress, u32 reg, u8 *buffer, u16 length)
{
    std::lock_guard hold(AVL6381_PortMutex(port));
    u8 address[ADDRESS_BYTES];
    ChunkAddr_6381(reg, address);
    const u16 n = ADDRESS_BYTES;
    const u16 rc = AVL6381_IBSP_I2C_Write(port, i2cAddress, address, &n);
    if (rc != 0) {
        return rc;
    }
    u16 result = 0;
    u16 offset = 0;
    while (offset < length) {
        const u16 chunk = static_cast<u16>(std::min<u32>(READ_CHUNK, length - offset));
        result |= AVL6381_IBSP_I2C_Read(port, i2cAddress, buffer + offset, &chunk);
        offset += chunk;
    }
    return result;
}

u16 I2C_Read8_6381(u8 port, u16 i2cAddress, u32 reg, u8 *out)
{
    u8 b = 0;
    const u16 rc = I2C_Read_6381(port, i2cAddress, reg, &b, 1);
    if (rc == 0 && out != nullptr) {
        *out = b;
    }
    return rc;
}

u16 I2C_Read16_6381(u8 port, u16 i2cAddress, u32 reg, u16 *out)
{
    u8 b[2] = {};
    const u16 rc = I2C_Read_6381(port, i2cAddress, reg, b, 2);
    if (rc == 0 && out != nullptr) {
        *out = DeChunk16_6381(b);
    }
    return rc;
}

u16 I2C_Read32_6381(u8 port, u16 i2cAddress, u32 reg, u32 *out)
{
    u8 b[4] = {};
    const u16 rc = I2C_Read_6381(port, i2cAddress, reg, b, 4);
    if (rc == 0 && out != nullptr) {
        *out = DeChunk32_6381(b);
    }
    return rc;
}

u16 I2C_Write_6381(u8 port, u16 i2cAddress, const u8 *frame, u16 length)
{
    if (frame == nullptr || length < ADDRESS_BYTES) {
        return EC_GENERAL_FAIL;
    }
    std::lock_guard hold(AVL6381_PortMutex(port));
    const u32 start = static_cast<u32>(frame[0]) << 16 | static_cast<u32>(frame[1]) << 8 | frame[2];
    const u16 data = length - ADDRESS_BYTES;
    std::array<u8, ADDRESS_BYTES + WRITE_CHUNK> chunk{};
    u16 result = 0;
    u16 offset = 0;
    // Each transaction carries the address of its own first byte; the
    // caller's frame stays as it was.
    do {
        const u16 n = static_cast<u16>(std::min<u32>(WRITE_CHUNK, data - offset));
        ChunkAddr_6381(start + offset, chunk.data());
        std::copy_n(frame + ADDRESS_BYTES + offset, n, chunk.data() + ADDRESS_BYTES);
        const u16 total = static_cast<u16>(n + ADDRESS_BYTES);
        result |= AVL6381_IBSP_I2C_Write(port, i2cAddress, chunk.data(), &total);
        offset += n;
    } while (offset < data);
    return result;
}

u16 I2C_Write8_6381(u8 port, u16 i2cAddress, u32 reg, u8 value)
{
    u8 frame[4];
    ChunkAddr_6381(reg, frame);
    frame[3] = value;
    return I2C_Write_6381(port, i2cAddress, frame, 4);
}

u16 I2C_Write16_6381(u8 port, u16 i2cAddress, u32 reg, u16 value)
{
    u8 frame[5];
    ChunkAddr_6381(reg, frame);
    Chunk16_6381(value, frame + 3);
    return I2C_Write_6381(port, i2cAddress, frame, 5);
}

u16 I2C_Write32_6381(u8 port, u16 i2cAddress, u32 reg, u32 value)
{
    u8 frame[7];
    ChunkAddr_6381(reg, frame);
    Chunk32_6381(value, frame + 3);
    return I2C_Write_6381(port, i2cAddress, frame, 7);
}

u16 GetRxOP_Status_6381(u8 port)
{
    u32 word = 0;
    const u16 rc = I2C_Read32_6381(port, Address(port), REG_MAILBOX, &word);
    if (rc != 0) {
        return rc;
    }
    return word != 0 ? EC_RUNNING : EC_OK;
}

u16 SendRxOP_6381(u8 command, u8 port)
{
    std::lock_guard hold(AVL6381_PortMutex(port));
    u16 result = WaitMailboxFree(port);
    if (result == EC_OK) {
        result |= I2C_Write32_6381(port, Address(port), REG_MAILBOX, static_cast<u32>(command) << 24);
    }
    result |= WaitMailboxFree(port);
    return result;
}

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
    u16 rc = I2C_Write32_6381(port, a, REG_TUNER_I2C_RESET, 1);
    rc |= I2C_Write32_6381(port, a, REG_TUNER_REPEATER, REPEATER_CLOSED);
    u32 control = 0;
    rc |= I2C_Read32_6381(port, a, REG_TUNER_I2C_CONTROL, &control);
    rc |= I2C_Write32_6381(port, a, REG_TUNER_I2C_CONTROL, control & ~1U);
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
    value->high += low < value->low ? 1 : 0;
    value->low = low;
}

void QXAddScaled32To64(AVL6381_uint64 *value, u32 a)
{
    const u32 low = value->low + (a << 16);
    value->high += (low < value->low ? 1 : 0) + (a >> 16);
    value->low = low;
}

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
    while (divisor.high != 0) {
        divisor.low = divisor.low >> 1 | divisor.high << 31;
        divisor.high >>= 1;
        dividend.low = dividend.low >> 1 | dividend.high << 31;
        dividend.high >>= 1;
    }
    if (divisor.low == 0) {
        return 0;
    }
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
    const u32 borrow = a->low < b.low ? 1 : 0;
    a->low -= b.low;
    a->high -= b.high + borrow;
}

u32 ConvertNsToSDRAM_Clocks(u32 clockHz, u16 ns)
{
    const u32 t = static_cast<u32>(ns) * (clockHz / 100000) * 419 - 41943;
    return (t >> 22) + ((t & 0x3FFFFF) != 0 ? 1 : 0);
}

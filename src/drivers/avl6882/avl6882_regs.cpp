// AVL6882 register access and receiver command executor.
#include "drivers/avl6882/avl6882_regs.h"

#include "drivers/avl6381/avl6381_chip.h"
#include "drivers/avl6882/avl6882_chip.h"

#include <algorithm>
#include <array>

namespace {

constexpr u16 kAddressBytes = 3;

struct I2CLock {
    AVL6882_Semaphore sem{};
    u16 made = 1;
    I2CLock() { made = AVL6882_IBSP_InitSemaphore(&sem); }
};

I2CLock &Lock()
{
    static I2CLock lock;
    return lock;
}

u16 ReadPieces(u8 port, u16 address, u8 *buffer, u16 length)
{
    u16 rc = 0;
    u16 offset = 0;
    while (length - offset > AVL6882_READ_CHUNK) {
        rc |= AVL6882_IBSP_I2C_Read(port, address, buffer + offset, AVL6882_READ_CHUNK);
        offset += AVL6882_READ_CHUNK;
    }
    if (offset < length) {
        rc |= AVL6882_IBSP_I2C_Read(port, address, buffer + offset, static_cast<u16>(length - offset));
    }
    return rc;
}

u16 CommandAddress(u8 port)
{
    return AVL6882_Chip(port)->usI2CAddr;
}

bool Busy(u16 status)
{
    return (status & AVL_EC_RUNNING) != 0;
}

}  // namespace

AVL6882_Semaphore *AVL6882_I2CSemaphore()
{
    return Lock().made == 0 ? &Lock().sem : nullptr;
}

void ChunkAddr6882(u32 address, u8 *out3)
{
    out3[0] = static_cast<u8>(address >> 16);
    out3[1] = static_cast<u8>(address >> 8);
    out3[2] = static_cast<u8>(address);
}

void Chunk16_6882(u16 value, u8 *out2)
{
    out2[0] = static_cast<u8>(value >> 8);
    out2[1] = static_cast<u8>(value);
}

void Chunk32_6882(u32 value, u8 *out4)
{
    for (u32 i = 0; i < 4; ++i) {
        out4[i] = static_cast<u8>(value >> (24 - 8 * i));
    }
}

u16 DeChunk16_6882(const u8 *in2)
{
    return static_cast<u16>(in2[0] << 8 | in2[1]);
}

u32 DeChunk32_6882(const u8 *in4)
{
    return static_cast<u32>(in4[0]) << 24 | static_cast<u32>(in4[1]) << 16 | static_cast<u32>(in4[2]) << 8 | in4[3];
}

u16 II2C_Read6882(u8 port, u16 address, u32 reg, u8 *buffer, u16 length)
{
    if (port >= AVL6882_PORTS) {
        return AVL_EC_GENERAL_FAIL;
    }
    u16 rc = AVL6882_IBSP_WaitSemaphore(AVL6882_I2CSemaphore());
    if (rc != 0) {
        return rc;
    }
    u8 frame[kAddressBytes];
    ChunkAddr6882(reg, frame);
    const u16 sent = AVL6882_IBSP_I2C_Write(port, address, frame, kAddressBytes);
    rc |= sent;
    if (sent == 0) {
        rc |= ReadPieces(port, address, buffer, length);
    }
    rc |= AVL6882_IBSP_ReleaseSemaphore(AVL6882_I2CSemaphore());
    return rc;
}

u16 II2C_Read8_6882(u8 port, u16 address, u32 reg, u8 *out)
{
    u8 b = 0;
    const u16 rc = II2C_Read6882(port, address, reg, &b, 1);
    if (rc == 0 && out != nullptr) {
        *out = b;
    }
    return rc;
}

u16 II2C_Read16_6882(u8 port, u16 address, u32 reg, u16 *out)
{
    u8 b[2] = {};
    const u16 rc = II2C_Read6882(port, address, reg, b, 2);
    if (rc == 0 && out != nullptr) {
        *out = DeChunk16_6882(b);
    }
    return rc;
}

u16 II2C_Read32_6882(u8 port, u16 address, u32 reg, u32 *out)
{
    u8 b[4] = {};
    const u16 rc = II2C_Read6882(port, address, reg, b, 4);
    if (rc == 0 && out != nullptr) {
        *out = DeChunk32_6882(b);
    }
    return rc;
}

u16 II2C_Write6882(u8 port, u16 address, const u8 *buffer, u16 size)
{
    if (port >= AVL6882_PORTS || buffer == nullptr || size < kAddressBytes) {
        return AVL_EC_GENERAL_FAIL;
    }
    u16 rc = AVL6882_IBSP_WaitSemaphore(AVL6882_I2CSemaphore());
    if (rc != 0) {
        return rc;
    }
    const u32 start = static_cast<u32>(buffer[0]) << 16 | static_cast<u32>(buffer[1]) << 8 | buffer[2];
    const u16 data = size - kAddressBytes;
    // Each piece gets the address of its own first byte in a frame of our
    // own; the caller's buffer is only read.
    std::array<u8, kAddressBytes + AVL6882_WRITE_CHUNK> frame{};
    u16 sent = 0;
    do {
        const u16 n = static_cast<u16>(std::min<u32>(AVL6882_WRITE_CHUNK, data - sent));
        ChunkAddr6882(start + sent, frame.data());
        std::copy_n(buffer + kAddressBytes + sent, n, frame.data() + kAddressBytes);
        rc |= AVL6882_IBSP_I2C_Write(port, address, frame.data(), static_cast<u16>(n + kAddressBytes));
        sent += n;
    } while (sent < data);
    rc |= AVL6882_IBSP_ReleaseSemaphore(AVL6882_I2CSemaphore());
    return rc;
}

u16 II2C_Write8_6882(u8 port, u16 address, u32 reg, u8 value)
{
    u8 frame[4];
    ChunkAddr6882(reg, frame);
    frame[3] = value;
    return II2C_Write6882(port, address, frame, 4);
}

u16 II2C_Write16_6882(u8 port, u16 address, u32 reg, u16 value)
{
    u8 frame[5];
    ChunkAddr6882(reg, frame);
    Chunk16_6882(value, frame + 3);
    return II2C_Write6882(port, address, frame, 5);
}

u16 II2C_Write32_6882(u8 port, u16 address, u32 reg, u32 value)
{
    u8 frame[7];
    ChunkAddr6882(reg, frame);
    Chunk32_6882(value, frame + 3);
    return II2C_Write6882(port, address, frame, 7);
}

u16 II2C_ReadDirect6882(u8 port, u16 address, u8 *buffer, u16 length)
{
    if (port >= AVL6882_PORTS) {
        return AVL_EC_GENERAL_FAIL;
    }
    u16 rc = AVL6882_IBSP_WaitSemaphore(AVL6882_I2CSemaphore());
    if (rc != 0) {
        return rc;
    }
    rc |= ReadPieces(port, address, buffer, length);
    rc |= AVL6882_IBSP_ReleaseSemaphore(AVL6882_I2CSemaphore());
    return rc;
}

u16 II2C_WriteDirect6882(u8 port, u16 address, const u8 *buffer, u16 length)
{
    if (port >= AVL6882_PORTS) {
        return AVL_EC_GENERAL_FAIL;
    }
    u16 rc = AVL6882_IBSP_WaitSemaphore(AVL6882_I2CSemaphore());
    if (rc != 0) {
        return rc;
    }
    u16 offset = 0;
    do {
        const u16 n = static_cast<u16>(std::min<u32>(AVL6882_DIRECT_WRITE_CHUNK, length - offset));
        rc |= AVL6882_IBSP_I2C_Write(port, address, buffer + offset, n);
        offset += n;
    } while (offset < length);
    rc |= AVL6882_IBSP_ReleaseSemaphore(AVL6882_I2CSemaphore());
    return rc;
}

u16 IBase_GetRxOPStatus6882(u8 port)
{
    if (port >= AVL6882_PORTS) {
        return AVL_EC_GENERAL_FAIL;
    }
    u16 value = 0;
    const u16 rc = II2C_Read16_6882(port, CommandAddress(port), AVL6882_REG_RX_CMD, &value);
    return rc == 0 && value != 0 ? AVL_EC_RUNNING : rc;
}

u16 IBase_SendRxOPWait6882(u8 command, u8 port)
{
    if (port >= AVL6882_PORTS) {
        return AVL_EC_GENERAL_FAIL;
    }
    ChipInternal6882 *chip = AVL6882_Chip(port);
    // A lock never made is a semaphore failure, not a wait on garbage.
    AVL6882_Semaphore *lock = AVL6882_CommandLock(port);
    u16 rc = AVL6882_IBSP_WaitSemaphore(lock);
    // Busy before sending: up to 52 readings with 51 pauses of 10 ms.
    u16 status = IBase_GetRxOPStatus6882(port);
    u32 pauses = 0;
    while (Busy(status)) {
        if (pauses >= AVL6882_CMD_MAX_PAUSES) {
            rc |= AVL_EC_RUNNING;
            break;
        }
        AVL6882_IBSP_Delay(AVL6882_CMD_POLL_MS);
        ++pauses;
        status = IBase_GetRxOPStatus6882(port);
    }
    // A status read that failed otherwise keeps the command from being sent.
    rc |= static_cast<u16>(status & ~AVL_EC_RUNNING);
    if (rc == 0) {
        rc |= II2C_Write16_6882(port, chip->usI2CAddr, AVL6882_REG_RX_CMD, command);
    }
    // Completion: the 52nd pause, after 51 busy readings, ends the wait.
    for (pauses = 1;; ++pauses) {
        AVL6882_IBSP_Delay(AVL6882_CMD_POLL_MS);
        if (pauses > AVL6882_CMD_MAX_PAUSES) {
            rc |= AVL_EC_RUNNING;
            break;
        }
        if (!Busy(IBase_GetRxOPStatus6882(port))) {
            break;
        }
    }
    if (lock != nullptr) {
        rc |= AVL6882_IBSP_ReleaseSemaphore(lock);
    }
    return rc;
}

// The Availink 64-bit helpers are one set, kept with the AVL6381.
void Multiply32_6882(AVL6882_U64 *out, u32 a, u32 b)
{
    AVL6381_uint64 v{};
    QXMultiply32(&v, a, b);
    *out = {v.high, v.low};
}

void AddScaled32To64_6882(AVL6882_U64 *x, u32 a)
{
    AVL6381_uint64 w{x->uiHighWord, x->uiLowWord};
    QXAddScaled32To64(&w, a);
    *x = {w.high, w.low};
}

void Add32To64_6882(AVL6882_U64 *x, u32 a)
{
    AVL6381_uint64 w{x->uiHighWord, x->uiLowWord};
    QXAdd32To64(&w, a);
    *x = {w.high, w.low};
}

u32 Divide64_6882(AVL6882_U64 y, AVL6882_U64 x)
{
    return QXDivide64({y.uiHighWord, y.uiLowWord}, {x.uiHighWord, x.uiLowWord});
}

u32 GreaterThanOrEqual64_6882(AVL6882_U64 a, AVL6882_U64 b)
{
    return GreaterThanOrEqual64({a.uiHighWord, a.uiLowWord}, {b.uiHighWord, b.uiLowWord});
}

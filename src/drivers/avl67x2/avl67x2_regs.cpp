// AVL67X2 register access, command interface and helpers.
#include "drivers/avl67x2/avl67x2_regs.h"

#include "drivers/avl6381/avl6381_chip.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

constexpr u16 kAddressBytes = 3;

std::array<std::recursive_mutex, AVL67X2_PORTS> &PortLocks()
{
    static std::array<std::recursive_mutex, AVL67X2_PORTS> locks;
    return locks;
}

u16 ReadPieces(u8 port, u16 i2cAddress, u8 *buffer, u16 length)
{
    u16 rc = 0;
    u16 offset = 0;
    while (length - offset > AVL67X2_READ_CHUNK) {
        const u16 n = AVL67X2_READ_CHUNK;
        rc |= AVL67X2_IBSP_I2C_Read(port, i2cAddress, buffer + offset, &n);
        offset += n;
    }
    if (offset < length) {
        const u16 n = length - offset;
        rc |= AVL67X2_IBSP_I2C_Read(port, i2cAddress, buffer + offset, &n);
    }
    return rc;
}

u16 StatusOf(u8 port, u32 reg, const AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u16 value = 0;
    const u16 rc = AVL67X2_I2CRead16(port, chip->usI2CAddr, reg, &value);
    return rc == 0 && value != 0 ? AVL67X2_EC_RUNNING : rc;
}

// Both waits give up after 201 delays of 10 ms; a failed read counts as busy.
u16 SendAndWait(u8 port, u8 opcode, AVL67X2_ChipData *chip, u32 reg)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    std::lock_guard hold(AVL67X2_PortMutex(port));
    u16 rc = AVL67X2_IBSP_WaitSemaphore(&chip->semRx);
    u32 delays = 0;
    while (StatusOf(port, reg, chip) != 0) {
        if (delays >= AVL67X2_CMD_MAX_DELAYS) {
            rc |= AVL67X2_EC_RUNNING;
            break;
        }
        AVL67X2_IBSP_Delay(AVL67X2_CMD_POLL_MS);
        ++delays;
    }
    if (rc == 0) {
        rc |= AVL67X2_I2CWrite16(port, chip->usI2CAddr, reg, opcode);
    }
    delays = 0;
    for (;;) {
        AVL67X2_IBSP_Delay(AVL67X2_CMD_POLL_MS);
        ++delays;
        if (StatusOf(port, reg, chip) == 0) {
            break;
        }
        if (delays >= AVL67X2_CMD_MAX_DELAYS) {
            rc |= AVL67X2_EC_RUNNING;
            break;
        }
    }
    rc |= AVL67X2_IBSP_ReleaseSemaphore(&chip->semRx);
    return rc;
}

u16 ReadWordAt(u8 port, u16 i2cAddress, u32 reg, u32 *out)
{
    u8 address[kAddressBytes];
    AVL67X2_ChunkAddr(reg, address);
    u8 bytes[4] = {};
    u16 rc = AVL67X2_I2CWriteDirect(port, i2cAddress, address, kAddressBytes);
    rc |= AVL67X2_I2CReadDirect(port, i2cAddress, bytes, 4);
    if (rc == 0 && out != nullptr) {
        *out = AVL67X2_DeChunk32(bytes);
    }
    return rc;
}

}  // namespace

std::recursive_mutex &AVL67X2_PortMutex(u8 port)
{
    return PortLocks()[std::min<u32>(port, AVL67X2_PORTS - 1)];
}

void AVL67X2_ChunkAddr(u32 address, u8 *out3)
{
    out3[0] = static_cast<u8>(address >> 16);
    out3[1] = static_cast<u8>(address >> 8);
    out3[2] = static_cast<u8>(address);
}

void AVL67X2_Chunk16(u16 value, u8 *out2)
{
    out2[0] = static_cast<u8>(value >> 8);
    out2[1] = static_cast<u8>(value);
}

void AVL67X2_Chunk32(u32 value, u8 *out4)
{
    for (u32 i = 0; i < 4; ++i) {
        out4[i] = static_cast<u8>(value >> (24 - 8 * i));
    }
}

u16 AVL67X2_DeChunk16(const u8 *in2)
{
    return static_cast<u16>(in2[0] << 8 | in2[1]);
}

u32 AVL67X2_DeChunk32(const u8 *in4)
{
    return static_cast<u32>(in4[0]) << 24 | static_cast<u32>(in4[1]) << 16 | static_cast<u32>(in4[2]) << 8 | in4[3];
}

u32 AVL67X2_PatchRead32(const u8 *data, u32 *offset)
{
    const u32 value = AVL67X2_DeChunk32(data + *offset);
    *offset += 4;
    return value;
}

u16 AVL67X2_I2CRead(u8 port, u16 i2cAddress, u32 reg, u8 *buffer, u16 length)
{
    std::lock_guard hold(AVL67X2_PortMutex(port));
    u8 address[kAddressBytes];
    AVL67X2_ChunkAddr(reg, address);
    const u16 n = kAddressBytes;
    const u16 rc = AVL67X2_IBSP_I2C_Write(port, i2cAddress, address, &n);
    if (rc != 0) {
        return rc;
    }
    return ReadPieces(port, i2cAddress, buffer, length);
}

u16 AVL67X2_I2CRead8(u8 port, u16 i2cAddress, u32 reg, u8 *out)
{
    u8 b = 0;
    const u16 rc = AVL67X2_I2CRead(port, i2cAddress, reg, &b, 1);
    if (rc == 0 && out != nullptr) {
        *out = b;
    }
    return rc;
}

u16 AVL67X2_I2CRead16(u8 port, u16 i2cAddress, u32 reg, u16 *out)
{
    u8 b[2] = {};
    const u16 rc = AVL67X2_I2CRead(port, i2cAddress, reg, b, 2);
    if (rc == 0 && out != nullptr) {
        *out = AVL67X2_DeChunk16(b);
    }
    return rc;
}

u16 AVL67X2_I2CRead32(u8 port, u16 i2cAddress, u32 reg, u32 *out)
{
    u8 b[4] = {};
    const u16 rc = AVL67X2_I2CRead(port, i2cAddress, reg, b, 4);
    if (rc == 0 && out != nullptr) {
        *out = AVL67X2_DeChunk32(b);
    }
    return rc;
}

u16 AVL67X2_I2CReadDirect(u8 port, u16 i2cAddress, u8 *buffer, u16 length)
{
    std::lock_guard hold(AVL67X2_PortMutex(port));
    return ReadPieces(port, i2cAddress, buffer, length);
}

u16 AVL67X2_I2CWrite(u8 port, u16 i2cAddress, const u8 *buffer, u16 size)
{
    if (buffer == nullptr || size < kAddressBytes) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    std::lock_guard hold(AVL67X2_PortMutex(port));
    const u32 start = static_cast<u32>(buffer[0]) << 16 | static_cast<u32>(buffer[1]) << 8 | buffer[2];
    const u16 payload = size - kAddressBytes;
    // Each message carries its own piece address in a frame of our own, so
    // the caller's buffer (which may be read-only) is never touched.
    std::array<u8, kAddressBytes + AVL67X2_WRITE_CHUNK> frame{};
    u16 rc = 0;
    u16 sent = 0;
    do {
        const u16 n = static_cast<u16>(std::min<u32>(AVL67X2_WRITE_CHUNK, payload - sent));
        AVL67X2_ChunkAddr(start + sent, frame.data());
        std::copy_n(buffer + kAddressBytes + sent, n, frame.data() + kAddressBytes);
        const u16 total = static_cast<u16>(n + kAddressBytes);
        rc |= AVL67X2_IBSP_I2C_Write(port, i2cAddress, frame.data(), &total);
        sent += n;
    } while (sent < payload);
    return rc;
}

u16 AVL67X2_I2CWrite8(u8 port, u16 i2cAddress, u32 reg, u8 value)
{
    u8 frame[4];
    AVL67X2_ChunkAddr(reg, frame);
    frame[3] = value;
    return AVL67X2_I2CWrite(port, i2cAddress, frame, 4);
}

u16 AVL67X2_I2CWrite16(u8 port, u16 i2cAddress, u32 reg, u16 value)
{
    u8 frame[5];
    AVL67X2_ChunkAddr(reg, frame);
    AVL67X2_Chunk16(value, frame + 3);
    return AVL67X2_I2CWrite(port, i2cAddress, frame, 5);
}

u16 AVL67X2_I2CWrite32(u8 port, u16 i2cAddress, u32 reg, u32 value)
{
    u8 frame[7];
    AVL67X2_ChunkAddr(reg, frame);
    AVL67X2_Chunk32(value, frame + 3);
    return AVL67X2_I2CWrite(port, i2cAddress, frame, 7);
}

u16 AVL67X2_I2CWriteDirect(u8 port, u16 i2cAddress, const u8 *buffer, u16 length)
{
    std::lock_guard hold(AVL67X2_PortMutex(port));
    u16 rc = 0;
    u16 offset = 0;
    do {
        const u16 n = static_cast<u16>(std::min<u32>(AVL67X2_WRITE_CHUNK, length - offset));
        rc |= AVL67X2_IBSP_I2C_Write(port, i2cAddress, buffer + offset, &n);
        offset += n;
    } while (offset < length);
    return rc;
}

u16 AVL67X2_I2CWriteFW(u8 port, u16 i2cAddress, u32 reg, const u8 *data, u32 length)
{
    std::lock_guard hold(AVL67X2_PortMutex(port));
    std::array<u8, kAddressBytes + AVL67X2_FW_CHUNK> frame{};
    u16 rc = 0;
    u32 sent = 0;
    do {
        const u32 n = std::min<u32>(AVL67X2_FW_CHUNK, length - sent);
        AVL67X2_ChunkAddr(reg + sent, frame.data());
        std::copy_n(data + sent, n, frame.data() + kAddressBytes);
        const u16 total = static_cast<u16>(n + kAddressBytes);
        rc |= AVL67X2_IBSP_I2C_Write(port, i2cAddress, frame.data(), &total);
        sent += n;
    } while (sent < length);
    return rc;
}

// The Availink 64-bit helpers are one set, kept with the AVL6381.
void AVL67X2_Multiply32(AVL67X2_U64 *out, u32 a, u32 b)
{
    AVL6381_uint64 v{};
    QXMultiply32(&v, a, b);
    *out = {v.high, v.low};
}

void AVL67X2_AddScaled32To64(AVL67X2_U64 *v, u32 a)
{
    AVL6381_uint64 w{v->uiHighWord, v->uiLowWord};
    QXAddScaled32To64(&w, a);
    *v = {w.high, w.low};
}

void AVL67X2_Add32To64(AVL67X2_U64 *v, u32 a)
{
    AVL6381_uint64 w{v->uiHighWord, v->uiLowWord};
    QXAdd32To64(&w, a);
    *v = {w.high, w.low};
}

// The whole divisor is tested, so a divisor with only its high word set is
// never a zero to divide by.
u32 AVL67X2_Divide64(AVL67X2_U64 y, AVL67X2_U64 x)
{
    return QXDivide64({y.uiHighWord, y.uiLowWord}, {x.uiHighWord, x.uiLowWord});
}

u16 AVL67X2_IBaseSendRxOPWait(u8 port, u8 opcode, AVL67X2_ChipData *chip)
{
    return SendAndWait(port, opcode, chip, AVL67X2_REG_RX_CMD);
}

u16 AVL67X2_IBaseGetRxOPStatus(u8 port, const AVL67X2_ChipData *chip)
{
    return StatusOf(port, AVL67X2_REG_RX_CMD, chip);
}

u16 AVL67X2_IBaseGetLastCommand(u8 port, u8 *opcode, const AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u16 value = 0;
    const u16 rc = AVL67X2_I2CRead16(port, chip->usI2CAddr, AVL67X2_REG_RX_LAST_CMD, &value);
    if (rc == 0 && opcode != nullptr) {
        *opcode = static_cast<u8>(value);
    }
    return rc;
}

u16 AVL67X2_IBaseSendSPRxOPWait(u8 port, u8 opcode, AVL67X2_ChipData *chip)
{
    return SendAndWait(port, opcode, chip, AVL67X2_REG_SP_CMD);
}

u16 AVL67X2_IBaseGetSPRxOPStatus(u8 port, const AVL67X2_ChipData *chip)
{
    return StatusOf(port, AVL67X2_REG_SP_CMD, chip);
}

u16 AVL67X2_InitSemaphore(AVL67X2_ChipData *chip)
{
    return chip != nullptr ? AVL67X2_IBSP_InitSemaphore(&chip->semRx) : 1;
}

u16 AVL67X2_GetFamilyID(u8 port, u32 *familyId, const AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    return ReadWordAt(port, chip->usI2CAddr, AVL67X2_REG_FAMILY_ID, familyId);
}

u16 AVL67X2_GetChipID(u8 port, u32 *chipId, const AVL67X2_ChipData *chip)
{
    if (port >= AVL67X2_PORTS || chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    u32 family = 0;
    u16 rc = AVL67X2_GetFamilyID(port, &family, chip);
    std::printf("<<AVL67X2>><0x%02x>: Family ID is 0x%x !!!\n", chip->usI2CAddr, family);
    u32 id = 0;
    rc |= ReadWordAt(port, chip->usI2CAddr, AVL67X2_REG_CHIP_ID, &id);
    if (chipId != nullptr) {
        *chipId = id;
    }
    return rc;
}

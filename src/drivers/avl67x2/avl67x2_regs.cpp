// AVL67X2 register access, command interface and helpers.
#include "drivers/avl67x2/avl67x2_regs.h"

#include "drivers/avl6381/avl6381_chip.h"
#include "drivers/avlbus/avl_bus.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

std::array<std::recursive_mutex, AVL67X2_PORTS> &PortLocks()
{
    static std::array<std::recursive_mutex, AVL67X2_PORTS> locks;
    return locks;
}

// Register traffic holds the port's lock across its address and data phases.
constexpr AvlBus_st kBus{
    .write = AvlBus_WriteByRef<AVL67X2_IBSP_I2C_Write>, .read = AvlBus_ReadByRef<AVL67X2_IBSP_I2C_Read>,
    .take = AvlBus_LockPort<AVL67X2_PortMutex>, .give = AvlBus_UnlockPort<AVL67X2_PortMutex>,
    .readPiece = AVL67X2_READ_CHUNK, .writePiece = AVL67X2_WRITE_CHUNK, .rawWritePiece = AVL67X2_WRITE_CHUNK,
    .refused = AVL67X2_EC_GENERAL_FAIL,
};
static_assert(AvlBus_Fits(kBus));
static_assert(AVL67X2_FW_CHUNK <= AVLBUS_MAX_PIECE);

// Both waits give up after 201 delays of 10 ms, the second pausing before
// each reading; a failed read counts as busy.
constexpr AvlCommand_st kRxCommand{
    .reg = AVL67X2_REG_RX_CMD, .bytes = 2, .codeShift = 0, .busy = AVL67X2_EC_RUNNING,
    .pauseMs = AVL67X2_CMD_POLL_MS, .pause = AVL67X2_IBSP_Delay,
    .before = {AVL67X2_CMD_MAX_DELAYS + 1, false, false, AVL_FAILED_READING_BUSY},
    .after = {AVL67X2_CMD_MAX_DELAYS, true, false, AVL_FAILED_READING_BUSY}, .afterOnlyWhenSent = false,
};

constexpr AvlCommand_st kSpCommand = [] {
    AvlCommand_st c = kRxCommand;
    c.reg = AVL67X2_REG_SP_CMD;
    return c;
}();

u16 StatusOf(u8 port, const AvlCommand_st &command, const AVL67X2_ChipData *chip)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    return AvlBus_CommandStatus(kBus, command, port, chip->usI2CAddr);
}

u16 SendAndWait(u8 port, u8 opcode, AVL67X2_ChipData *chip, const AvlCommand_st &command)
{
    if (chip == nullptr) {
        return AVL67X2_EC_GENERAL_FAIL;
    }
    std::lock_guard hold(AVL67X2_PortMutex(port));
    u16 rc = AVL67X2_IBSP_WaitSemaphore(&chip->semRx);
    rc = AvlBus_SendCommand(kBus, command, port, chip->usI2CAddr, opcode, rc);
    rc |= AVL67X2_IBSP_ReleaseSemaphore(&chip->semRx);
    return rc;
}

u16 ReadWordAt(u8 port, u16 i2cAddress, u32 reg, u32 *out)
{
    u8 address[AVLBUS_ADDRESS_BYTES];
    AVL67X2_ChunkAddr(reg, address);
    u8 bytes[4] = {};
    u16 rc = AVL67X2_I2CWriteDirect(port, i2cAddress, address, AVLBUS_ADDRESS_BYTES);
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

void AVL67X2_ChunkAddr(u32 address, u8 *out3) { ChunkAddr(address, out3); }
void AVL67X2_Chunk16(u16 value, u8 *out2) { Chunk16(value, out2); }
void AVL67X2_Chunk32(u32 value, u8 *out4) { Chunk32(value, out4); }
u16 AVL67X2_DeChunk16(const u8 *in2) { return DeChunk16(in2); }
u32 AVL67X2_DeChunk32(const u8 *in4) { return DeChunk32(in4); }

u32 AVL67X2_PatchRead32(const u8 *data, u32 *offset)
{
    const u32 value = AVL67X2_DeChunk32(data + *offset);
    *offset += 4;
    return value;
}

u16 AVL67X2_I2CRead(u8 port, u16 i2cAddress, u32 reg, u8 *buffer, u16 length)
{
    return AvlBus_Read(kBus, port, i2cAddress, reg, buffer, length);
}

u16 AVL67X2_I2CRead8(u8 port, u16 i2cAddress, u32 reg, u8 *out)
{
    return AvlBus_Read8(kBus, port, i2cAddress, reg, out);
}

u16 AVL67X2_I2CRead16(u8 port, u16 i2cAddress, u32 reg, u16 *out)
{
    return AvlBus_Read16(kBus, port, i2cAddress, reg, out);
}

u16 AVL67X2_I2CRead32(u8 port, u16 i2cAddress, u32 reg, u32 *out)
{
    return AvlBus_Read32(kBus, port, i2cAddress, reg, out);
}

u16 AVL67X2_I2CReadDirect(u8 port, u16 i2cAddress, u8 *buffer, u16 length)
{
    return AvlBus_Transfer(kBus, port, i2cAddress, nullptr, 0, buffer, length);
}

u16 AVL67X2_I2CWrite(u8 port, u16 i2cAddress, const u8 *buffer, u16 size)
{
    return AvlBus_Write(kBus, port, i2cAddress, buffer, size);
}

u16 AVL67X2_I2CWrite8(u8 port, u16 i2cAddress, u32 reg, u8 value)
{
    return AvlBus_Write8(kBus, port, i2cAddress, reg, value);
}

u16 AVL67X2_I2CWrite16(u8 port, u16 i2cAddress, u32 reg, u16 value)
{
    return AvlBus_Write16(kBus, port, i2cAddress, reg, value);
}

u16 AVL67X2_I2CWrite32(u8 port, u16 i2cAddress, u32 reg, u32 value)
{
    return AvlBus_Write32(kBus, port, i2cAddress, reg, value);
}

u16 AVL67X2_I2CWriteDirect(u8 port, u16 i2cAddress, const u8 *buffer, u16 length)
{
    return AvlBus_WriteRaw(kBus, port, i2cAddress, buffer, length);
}

u16 AVL67X2_I2CWriteFW(u8 port, u16 i2cAddress, u32 reg, const u8 *data, u32 length)
{
    return AvlBus_WriteAt(kBus, port, i2cAddress, reg, data, length, AVL67X2_FW_CHUNK);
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
    return SendAndWait(port, opcode, chip, kRxCommand);
}

u16 AVL67X2_IBaseGetRxOPStatus(u8 port, const AVL67X2_ChipData *chip)
{
    return StatusOf(port, kRxCommand, chip);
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
    return SendAndWait(port, opcode, chip, kSpCommand);
}

u16 AVL67X2_IBaseGetSPRxOPStatus(u8 port, const AVL67X2_ChipData *chip)
{
    return StatusOf(port, kSpCommand, chip);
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

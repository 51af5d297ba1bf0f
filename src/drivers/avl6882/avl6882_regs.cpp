// AVL6882 register access and receiver command executor.
#include "drivers/avl6882/avl6882_regs.h"

#include "drivers/avl6381/avl6381_chip.h"
#include "drivers/avl6882/avl6882_chip.h"
#include "drivers/avlbus/avl_bus.h"

namespace {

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

// One lock for the register traffic of all four chips; a port above 3 is
// refused before any traffic.
constexpr AvlBus_st kBus{
    .write = AvlBus_WriteByValue<AVL6882_IBSP_I2C_Write>, .read = AvlBus_ReadByValue<AVL6882_IBSP_I2C_Read>,
    .take = [](u32 port) -> u16 {
        return port >= AVL6882_PORTS ? AVL_EC_GENERAL_FAIL : AVL6882_IBSP_WaitSemaphore(AVL6882_I2CSemaphore());
    },
    .give = [](u32) -> u16 { return AVL6882_IBSP_ReleaseSemaphore(AVL6882_I2CSemaphore()); },
    .readPiece = AVL6882_READ_CHUNK, .writePiece = AVL6882_WRITE_CHUNK, .rawWritePiece = AVL6882_DIRECT_WRITE_CHUNK,
    .refused = AVL_EC_GENERAL_FAIL,
};
static_assert(AvlBus_Fits(kBus));

// Before the write up to 52 readings with 51 pauses of 10 ms, a failed
// reading keeping the command from being sent; after it a pause before
// each reading, and the 52nd pause, after 51 busy readings, ends the wait.
constexpr AvlCommand_st kCommand{
    .reg = AVL6882_REG_RX_CMD, .bytes = 2, .codeShift = 0, .busy = AVL_EC_RUNNING,
    .pauseMs = AVL6882_CMD_POLL_MS, .pause = AVL6882_IBSP_Delay,
    .before = {AVL6882_CMD_MAX_PAUSES + 1, false, false, AVL_FAILED_READING_KEPT},
    .after = {AVL6882_CMD_MAX_PAUSES, true, true, AVL_FAILED_READING_ENDS}, .afterOnlyWhenSent = false,
};

u16 CommandAddress(u8 port)
{
    return AVL6882_Chip(port)->usI2CAddr;
}

}  // namespace

AVL6882_Semaphore *AVL6882_I2CSemaphore()
{
    return Lock().made == 0 ? &Lock().sem : nullptr;
}

void ChunkAddr6882(u32 address, u8 *out3) { ChunkAddr(address, out3); }
void Chunk16_6882(u16 value, u8 *out2) { Chunk16(value, out2); }
void Chunk32_6882(u32 value, u8 *out4) { Chunk32(value, out4); }
u16 DeChunk16_6882(const u8 *in2) { return DeChunk16(in2); }
u32 DeChunk32_6882(const u8 *in4) { return DeChunk32(in4); }

u16 II2C_Read6882(u8 port, u16 address, u32 reg, u8 *buffer, u16 length)
{
    return AvlBus_Read(kBus, port, address, reg, buffer, length);
}

u16 II2C_Read8_6882(u8 port, u16 address, u32 reg, u8 *out)
{
    return AvlBus_Read8(kBus, port, address, reg, out);
}

u16 II2C_Read16_6882(u8 port, u16 address, u32 reg, u16 *out)
{
    return AvlBus_Read16(kBus, port, address, reg, out);
}

u16 II2C_Read32_6882(u8 port, u16 address, u32 reg, u32 *out)
{
    return AvlBus_Read32(kBus, port, address, reg, out);
}

u16 II2C_Write6882(u8 port, u16 address, const u8 *buffer, u16 size)
{
    return AvlBus_Write(kBus, port, address, buffer, size);
}

u16 II2C_Write8_6882(u8 port, u16 address, u32 reg, u8 value)
{
    return AvlBus_Write8(kBus, port, address, reg, value);
}

u16 II2C_Write16_6882(u8 port, u16 address, u32 reg, u16 value)
{
    return AvlBus_Write16(kBus, port, address, reg, value);
}

u16 II2C_Write32_6882(u8 port, u16 address, u32 reg, u32 value)
{
    return AvlBus_Write32(kBus, port, address, reg, value);
}

u16 II2C_ReadDirect6882(u8 port, u16 address, u8 *buffer, u16 length)
{
    return AvlBus_Transfer(kBus, port, address, nullptr, 0, buffer, length);
}

u16 II2C_WriteDirect6882(u8 port, u16 address, const u8 *buffer, u16 length)
{
    return AvlBus_WriteRaw(kBus, port, address, buffer, length);
}

u16 IBase_GetRxOPStatus6882(u8 port)
{
    if (port >= AVL6882_PORTS) {
        return AVL_EC_GENERAL_FAIL;
    }
    return AvlBus_CommandStatus(kBus, kCommand, port, CommandAddress(port));
}

u16 IBase_SendRxOPWait6882(u8 command, u8 port)
{
    if (port >= AVL6882_PORTS) {
        return AVL_EC_GENERAL_FAIL;
    }
    // A lock never made is a semaphore failure, not a wait on garbage.
    AVL6882_Semaphore *lock = AVL6882_CommandLock(port);
    u16 rc = AVL6882_IBSP_WaitSemaphore(lock);
    rc = AvlBus_SendCommand(kBus, kCommand, port, CommandAddress(port), command, rc);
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

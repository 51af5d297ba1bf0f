// AVL6882 board support and tuner access.
#include "drivers/avl6882/avl6882_bsp.h"

#include "drivers/avl6882/avl6882_ops.h"
#include "drivers/avlbus/avl_board.h"
#include "drivers/avlbus/avl_bus.h"

namespace {

constexpr u16 kTunerWriteChunk = 60;
constexpr u16 kTunerReadChunk = 64;

// No lock: the callers hold the tuner framework's around their sequences.
constexpr AvlBus_st kTunerBus{
    .write = AvlBus_WriteByValue<AVL6882_IBSP_I2C_Write>, .read = AvlBus_ReadByValue<AVL6882_IBSP_I2C_Read>,
    .take = nullptr, .give = nullptr,
    .readPiece = kTunerReadChunk, .writePiece = kTunerWriteChunk, .rawWritePiece = kTunerWriteChunk,
    .refused = AVL_EC_GENERAL_FAIL,
};
static_assert(AvlBus_Fits(kTunerBus));

}  // namespace

u16 AVL6882_IBSP_I2C_Read(u8 port, u16 address, u8 *buffer, u16 size)
{
    if (port >= AVL6882_PORTS) {
        return AVL_EC_GENERAL_FAIL;
    }
    return AvlBoard_Read(port, address, buffer, &size, {__func__, __LINE__, "I2C_FAIL"});
}

u16 AVL6882_IBSP_I2C_Write(u8 port, u16 address, const u8 *buffer, u16 size)
{
    if (port >= AVL6882_PORTS) {
        return AVL_EC_GENERAL_FAIL;
    }
    return AvlBoard_Write(port, address, buffer, &size, {__func__, __LINE__, "AVL_EC_I2C_FAIL"});
}

u16 AVL6882_IBSP_Delay(u32 ms) { return AvlBoard_Delay(ms); }
u16 AVL6882_IBSP_Reset() { return 0; }
u16 AVL6882_IBSP_Initialize() { return 0; }
u16 AVL6882_IBSP_Dispose() { return 0; }
u16 AVL6882_IBSP_InitSemaphore(AVL6882_Semaphore *semaphore) { return AvlBoard_InitSemaphore(semaphore); }
u16 AVL6882_IBSP_WaitSemaphore(AVL6882_Semaphore *semaphore) { return AvlBoard_WaitSemaphore(semaphore); }
u16 AVL6882_IBSP_ReleaseSemaphore(AVL6882_Semaphore *semaphore) { return AvlBoard_ReleaseSemaphore(semaphore); }

u16 AVL6882_TunerRead(u8 port, u8 address, const u8 *regBytes, u8 regLength, u8 *data, u16 length)
{
    return AvlBus_Transfer(kTunerBus, port, address, regBytes, regLength, data, length);
}

u16 AVL6882_TunerWrite(u8 port, u8 address, const u8 *data, u16 length)
{
    return AvlBus_WriteRaw(kTunerBus, port, address, data, length);
}

// AVL6381 board support and the generic tuner I2C access.
#include "drivers/avl6381/avl6381_bsp.h"

#include "drivers/avlbus/avl_board.h"
#include "drivers/avlbus/avl_bus.h"

namespace {

// No lock: the callers hold the tuner framework's around their sequences.
constexpr AvlBus_st kTunerBus{
    .write = AvlBus_WriteByRef<AVL6381_IBSP_I2C_Write>, .read = AvlBus_ReadByRef<AVL6381_IBSP_I2C_Read>,
    .take = nullptr, .give = nullptr,
    .readPiece = AVL6381_TUNER_READ_CHUNK, .writePiece = AVL6381_TUNER_WRITE_CHUNK,
    .rawWritePiece = AVL6381_TUNER_WRITE_CHUNK, .refused = AVL6381_EC_GENERAL_FAIL,
};
// Checked while compiling, so a bus description that AvlBus_Fits rejects does not build.
static_assert(AvlBus_Fits(kTunerBus));

}  // namespace

// The place is taken here, so AvlBoard_Write is given this wrapper's name and line and not its
// caller's.
u16 AVL6381_IBSP_I2C_Write(u8 port, u16 address, const u8 *buffer, const u16 *length)
{
    return AvlBoard_Write(port, address, buffer, length, {__func__, __LINE__, "AVL6381_EC_I2C_FAIL"});
}

u16 AVL6381_IBSP_I2C_Read(u8 port, u16 address, u8 *buffer, const u16 *length)
{
    return AvlBoard_Read(port, address, buffer, length, {__func__, __LINE__, "I2C_FAIL"});
}

u16 AVL6381_IBSP_Delay(u32 ms) { return AvlBoard_Delay(ms); }
// These three do nothing and report success; the board needs no set-up or release through them.
u16 AVL6381_IBSP_Initialize() { return 0; }
u16 AVL6381_IBSP_Reset() { return 0; }
u16 AVL6381_IBSP_Dispose() { return 0; }
u16 AVL6381_IBSP_InitSemaphore(AVL6381_Semaphore *semaphore) { return AvlBoard_InitSemaphore(semaphore); }
u16 AVL6381_IBSP_WaitSemaphore(AVL6381_Semaphore *semaphore) { return AvlBoard_WaitSemaphore(semaphore); }
u16 AVL6381_IBSP_ReleaseSemaphore(AVL6381_Semaphore *semaphore) { return AvlBoard_ReleaseSemaphore(semaphore); }

// 130 bytes go out as 60, 60 and 10. No address is added to the later pieces, so the caller must
// allow for the device seeing separate transactions.
u16 AVL6381_TunerWrite(u8 port, u8 address, const u8 *buffer, u16 length)
{
    return AvlBus_WriteRaw(kTunerBus, port, address, buffer, length);
}

// With readLength 100 the reads are 64 and then 36 bytes. The callers' own lock has to cover the
// write and the reads, since kTunerBus has no take or give.
u16 AVL6381_TunerRead(u8 port, u8 address, const u8 *writeBuffer, u8 writeLength, u8 *readBuffer, u16 readLength)
{
    return AvlBus_Transfer(kTunerBus, port, address, writeBuffer, writeLength, readBuffer, readLength);
}

// AVL67X2 board support.
#include "drivers/avl67x2/avl67x2_bsp.h"

#include "drivers/avlbus/avl_board.h"

// This forwards straight to the bus layer and hands its result back unchanged; __func__ and
// __LINE__ expand here, so they name this wrapper and not its caller.
u16 AVL67X2_IBSP_I2C_Write(u8 port, u16 address, const u8 *buffer, const u16 *length)
{
    return AvlBoard_Write(port, address, buffer, length, {__func__, __LINE__, "AVL6381_EC_I2C_FAIL"});
}

u16 AVL67X2_IBSP_I2C_Read(u8 port, u16 address, u8 *buffer, const u16 *length)
{
    return AvlBoard_Read(port, address, buffer, length, {__func__, __LINE__, "I2C_FAIL"});
}

u16 AVL67X2_IBSP_Delay(u32 ms) { return AvlBoard_Delay(ms); }
// Initialize, Reset and Dispose touch no hardware and report 0, so a caller cannot rely on them to
// change the state of the chip.
u16 AVL67X2_IBSP_Initialize() { return 0; }
u16 AVL67X2_IBSP_Reset() { return 0; }
u16 AVL67X2_IBSP_Dispose() { return 0; }
u16 AVL67X2_IBSP_InitSemaphore(AVL67X2_Semaphore *semaphore) { return AvlBoard_InitSemaphore(semaphore); }
u16 AVL67X2_IBSP_WaitSemaphore(AVL67X2_Semaphore *semaphore) { return AvlBoard_WaitSemaphore(semaphore); }
u16 AVL67X2_IBSP_ReleaseSemaphore(AVL67X2_Semaphore *semaphore) { return AvlBoard_ReleaseSemaphore(semaphore); }

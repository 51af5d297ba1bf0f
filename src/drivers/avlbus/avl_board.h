#pragma once
// The board side of the AVL6381, AVL67X2 and AVL6882 drivers: one I2C
// transaction at a 7-bit address on the hardware bus of a port (ports 0
// and 1 on bus 1, every other number on bus 0), the millisecond pause and
// the process-private semaphores. No framing here.
#include "core/types.h"

#include <semaphore.h>

constexpr u16 AVLBOARD_I2C_FAIL = 4;

// Where a failure is logged from, and the name it is logged under.
struct AvlBoardSite_st {
    const char *function;
    int line;
    const char *failure;
};

// One transaction of *length bytes: 0, or 4 after logging
// "[function:line] [port:N]failure" at ERROR (module "TUNER") when the bus
// refused it, the port's bus has no record or there is no length.
u16 AvlBoard_Write(u32 port, u16 address, const u8 *buffer, const u16 *length, const AvlBoardSite_st &site);
u16 AvlBoard_Read(u32 port, u16 address, u8 *buffer, const u16 *length, const AvlBoardSite_st &site);
// Sleeps through the timer module; 0.
u16 AvlBoard_Delay(u32 ms);
// A semaphore of count 1, taken, given: 0, or 1 when that fails.
u16 AvlBoard_InitSemaphore(sem_t *semaphore);
u16 AvlBoard_WaitSemaphore(sem_t *semaphore);
u16 AvlBoard_ReleaseSemaphore(sem_t *semaphore);

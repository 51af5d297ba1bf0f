#pragma once
// Board support of the AVL67X2 driver: one I2C transaction at a 7-bit address
// on the bus of a port (ports 0 and 1 on bus 1, every other number on bus 0),
// the millisecond delay and the semaphores. No framing here.
#include "core/types.h"

#include <semaphore.h>

using AVL67X2_Semaphore = sem_t;

// One transaction of *length bytes; 0, or 4 when the bus refused it or the
// port's bus has no record.
u16 AVL67X2_IBSP_I2C_Write(u8 port, u16 address, const u8 *buffer, const u16 *length);
u16 AVL67X2_IBSP_I2C_Read(u8 port, u16 address, u8 *buffer, const u16 *length);
// Sleeps through the timer module; 0.
u16 AVL67X2_IBSP_Delay(u32 ms);
u16 AVL67X2_IBSP_Initialize();
u16 AVL67X2_IBSP_Reset();
u16 AVL67X2_IBSP_Dispose();
// 0, or 1 when the semaphore cannot be made, taken or given.
u16 AVL67X2_IBSP_InitSemaphore(AVL67X2_Semaphore *semaphore);
u16 AVL67X2_IBSP_WaitSemaphore(AVL67X2_Semaphore *semaphore);
u16 AVL67X2_IBSP_ReleaseSemaphore(AVL67X2_Semaphore *semaphore);

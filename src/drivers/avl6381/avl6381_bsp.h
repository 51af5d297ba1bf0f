#pragma once
// Board support of the AVL6381 driver and the generic tuner I2C access that
// the STV0373, MxL608 and R850 drivers share: one transaction at a 7-bit
// address on the bus of a port (ports 0 and 1 on bus 1, the others on bus 0).
// No framing: register addresses are the callers' bytes.
#include "core/types.h"

#include <semaphore.h>

constexpr u16 AVL6381_EC_OK = 0;
constexpr u16 AVL6381_EC_GENERAL_FAIL = 2;
constexpr u16 AVL6381_EC_I2C_FAIL = 4;
constexpr u16 AVL6381_TUNER_WRITE_CHUNK = 60;
constexpr u16 AVL6381_TUNER_READ_CHUNK = 64;

using AVL6381_Semaphore = sem_t;

// One transaction of *length bytes; 0, or 4 when the bus refused it or the
// port's bus has no record.
u16 AVL6381_IBSP_I2C_Write(u8 port, u16 address, const u8 *buffer, const u16 *length);
u16 AVL6381_IBSP_I2C_Read(u8 port, u16 address, u8 *buffer, const u16 *length);
// Sleeps through the timer module; 0.
u16 AVL6381_IBSP_Delay(u32 ms);
u16 AVL6381_IBSP_Initialize();
u16 AVL6381_IBSP_Reset();
u16 AVL6381_IBSP_Dispose();
// 0, or 1 when the semaphore cannot be made, taken or given.
u16 AVL6381_IBSP_InitSemaphore(AVL6381_Semaphore *semaphore);
u16 AVL6381_IBSP_WaitSemaphore(AVL6381_Semaphore *semaphore);
u16 AVL6381_IBSP_ReleaseSemaphore(AVL6381_Semaphore *semaphore);

// length bytes as transactions of at most 60 each; the OR of their results.
u16 AVL6381_TunerWrite(u8 port, u8 address, const u8 *buffer, u16 length);
// writeLength bytes (skipped when 0), then readLength bytes in reads of at
// most 64; a failed write returns its result and reads nothing.
u16 AVL6381_TunerRead(u8 port, u8 address, const u8 *writeBuffer, u8 writeLength, u8 *readBuffer, u16 readLength);

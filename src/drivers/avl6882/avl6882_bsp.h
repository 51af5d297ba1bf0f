#pragma once
// Board support of the AVL6882 driver: one I2C message on the bus of a port
// (ports 0 and 1 on bus 1, 2 and 3 on bus 0), delays and semaphores; and the
// tuner access behind the demodulator's repeater.
#include "core/types.h"

#include <semaphore.h>

constexpr u16 AVL_EC_OK = 0;
constexpr u16 AVL_EC_SEM_FAIL = 1;
constexpr u16 AVL_EC_GENERAL_FAIL = 2;
constexpr u16 AVL_EC_I2C_FAIL = 4;
constexpr u16 AVL_EC_RUNNING = 0x10;
constexpr u16 AVL_EC_SLEEP = 0x40;
constexpr u16 AVL_EC_NOT_SUPPORTED = 0x80;

constexpr u32 AVL6882_PORTS = 4;

using AVL6882_Semaphore = sem_t;

// One message of size bytes; 2 for a port above 3 (no traffic), 4 when the
// bus refused it or has no record.
u16 AVL6882_IBSP_I2C_Read(u8 port, u16 address, u8 *buffer, u16 size);
u16 AVL6882_IBSP_I2C_Write(u8 port, u16 address, const u8 *buffer, u16 size);
u16 AVL6882_IBSP_Delay(u32 ms);
u16 AVL6882_IBSP_Reset();
u16 AVL6882_IBSP_Initialize();
u16 AVL6882_IBSP_Dispose();
u16 AVL6882_IBSP_InitSemaphore(AVL6882_Semaphore *semaphore);
u16 AVL6882_IBSP_WaitSemaphore(AVL6882_Semaphore *semaphore);
u16 AVL6882_IBSP_ReleaseSemaphore(AVL6882_Semaphore *semaphore);

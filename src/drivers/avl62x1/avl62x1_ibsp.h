#pragma once
// Board support of the AVL62X1 front end: I2C transfers routed by frontend
// index to the card's hardware and bit-banged buses, the millisecond delay,
// and the semaphore hooks (empty: each bus serialises its own transfers).
// Results: 0, or AVL62X1_EC_I2C_FAIL.
#include "core/types.h"

constexpr u32 AVL62X1_FRONTENDS = 8;
constexpr u32 AVL62X1_EC_OK = 0;
constexpr u32 AVL62X1_EC_I2C_FAIL = 2;

// index 0-7; address 7-bit; *length bytes (a bit-banged read takes its low 8
// bits). A bad index or a missing bus transfers nothing and gives 2.
u32 AVL_IBSP_I2C_Read(u32 index, u16 address, u8 *buffer, u16 *length);
u32 AVL_IBSP_I2C_Write(u32 index, u16 address, const u8 *buffer, u16 *length);
u32 AVL_IBSP_Delay(u32 ms);
// Tests and fuzzing: the delay's sleep replaced (nullptr: the timer's).
void AVL_IBSP_SetDelayHook(void (*hook)(u32 ms));
u32 AVL_IBSP_InitSemaphore(void *semaphore);
u32 AVL_IBSP_WaitSemaphore(void *semaphore);
u32 AVL_IBSP_ReleaseSemaphore(void *semaphore);
u32 AVL_IBSP_Initialize();
u32 AVL_IBSP_Reset();
u32 AVL_IBSP_Dispose();

// The tuner address of the last tuner initialisation (0 before); on the card
// with CI a transfer to it keeps its address.
u16 AVL62X1_GetI2CTunerAddress();
void AVL62X1_SetI2CTunerAddress(u16 address);

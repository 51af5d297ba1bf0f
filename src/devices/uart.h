#pragma once
// The back-board serial port: raw, non-blocking, single reads and writes
// under the port lock. On the card the device is "/dev/ttyPS1"; another
// platform names its own line (the simulated card: a pseudo-terminal of the
// back-board peer).
#include "core/types.h"

#include <semaphore.h>

constexpr int UART_READ_MAX = 140;  // one read takes at most this many bytes

// uart_Write results beside 0 and 1.
constexpr u32 UART_WRITE_SHORT = 2;  // fewer bytes written than asked

struct UartParams_st;
using UartFlushFn = int (*)(UartParams_st *uart, int queue);
using UartLockFn = void (*)(UartParams_st *uart);
using UartOpenFn = int (*)(UartParams_st *uart);
using UartSetFn = u32 (*)(UartParams_st *uart);
using UartReadFn = u32 (*)(UartParams_st *uart, u8 *buffer, s32 *length);
using UartWriteFn = u32 (*)(UartParams_st *uart, const u8 *data, int length);

struct UartParams_st {
    const char *device;
    sem_t lock;  // initialised by uart_LockInit
    s32 fd;      // -1 while closed
    u32 baud;
    u32 dataBits;
    u32 stopBits;
    u32 parity;  // a character: 'E'/'e', 'O'/'o', 'S'/'s', anything else none
    UartFlushFn uart_Flush;
    UartLockFn uart_LockInit;
    UartLockFn uart_Lock;
    UartLockFn uart_UnLock;
    UartOpenFn uart_OpenDev;
    UartSetFn uart_Set;
    UartReadFn uart_Read;
    UartWriteFn uart_Write;
    UartSetFn uart_Init;
};

// The back-board port ("/dev/ttyPS1" on the card), 115200 8N1.
UartParams_st *uart_GetUart1Params();

// A platform whose back-board line is another device.
struct UartBackend_st {
    // The line's device (null for none), asked each time the closed port is
    // looked up; valid until the next call.
    const char *(*LineDevice)();
};
// Installs a platform's record (one that lives as long as the process), or
// the card's device again for null.
void uart_SetBackend(const UartBackend_st *backend);

// 0 done, 1 null record or no configure operation, 2 open failed, 3 already
// open, else the result of uart_Set.
u32 uart_Init(UartParams_st *uart);
int uart_OpenDev(UartParams_st *uart);  // the descriptor or -1
// 0 done, 1 null record, 4 not open or settings unreadable, 5 refused.
u32 uart_Set(UartParams_st *uart);
// buffer: at least UART_READ_MAX bytes; *length the count (0 or less: nothing).
u32 uart_Read(UartParams_st *uart, u8 *buffer, s32 *length);
// 0, 1 not open or null data, UART_WRITE_SHORT.
u32 uart_Write(UartParams_st *uart, const u8 *data, int length);
int uart_Flush(UartParams_st *uart, int queue);  // 0 input, 1 output, 2 both
void uart_LockInit(UartParams_st *uart);
void uart_Lock(UartParams_st *uart);
void uart_UnLock(UartParams_st *uart);

// Speed actually used for a configured baud rate (115200 for unknown ones).
u32 uart_EffectiveBaud(u32 baud);
// Tests: a record for another device, closed, with the port's settings.
void uart_InitParams(UartParams_st *uart, const char *device);

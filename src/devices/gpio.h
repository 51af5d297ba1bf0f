#pragma once
// GPIO pins through sysfs ("/sys/class/gpio" under the root folder) and the
// two 16-bit I2C I/O expanders at address 0x21.
#include "core/types.h"

#include <sys/types.h>

constexpr u32 GPIO_PIN_COUNT = 118;     // board pins 0-117
constexpr u32 GPIO_LINUX_BASE = 906;    // Linux number = board pin + 906
constexpr u8 NCA9555_ADDRESS = 0x21;
constexpr u32 NCA9555_COUNT = 2;        // expander e sits on bus 1 - e

// Result codes of the pin operations.
constexpr u32 GPIO_OK = 0;
constexpr u32 GPIO_ERR_PIN = 1;
constexpr u32 GPIO_ERR_DIR_OPEN = 2;
constexpr u32 GPIO_ERR_DIR_WRITE = 3;
constexpr u32 GPIO_ERR_ARG = 4;
constexpr u32 GPIO_ERR_SET_DIR = 5;
constexpr u32 GPIO_ERR_VAL_OPEN = 6;
constexpr u32 GPIO_ERR_VAL_WRITE = 7;
constexpr u32 GPIO_ERR_VAL_READ = 8;
constexpr u32 GPIO_ERR_EXPORT = 9;

// Modes of GPIO_SetGpioMode.
constexpr u32 GPIO_MODE_OUT = 0;
constexpr u32 GPIO_MODE_IN = 1;
constexpr u32 GPIO_MODE_HIGH = 2;
constexpr u32 GPIO_MODE_LOW = 3;

struct GpioParams_st;
using GpioSetFn = u32 (*)(GpioParams_st *gpio, u32 value);
using GpioGetFn = u32 (*)(GpioParams_st *gpio, u32 *value);
using GpioInitFn = u32 (*)(GpioParams_st *gpio);

// A plain value that callers keep where they like.
struct GpioParams_st {
    u32 pin;    // board pin
    s32 dirFd;  // kept direction file, -1 until GPIO_InitPinMode
    s32 valFd;  // kept value file, -1 until GPIO_InitPinValue
    GpioSetFn GPIO_SetGpio;
    GpioGetFn GPIO_GetGpio;
    GpioGetFn GPIO_GetGpioVal;
    GpioSetFn GPIO_SetGpioMode;
    GpioInitFn GPIO_InitPinMode;
    GpioInitFn GPIO_InitPinValue;
};

// Stores the pin, closes nothing, sets both descriptors to -1 and installs
// the operations.
void GPIO_InitGpioParams(GpioParams_st *gpio, u32 pin);

// What stands behind the pin files. On the card the kernel acts on the
// files itself; a platform without a kernel behind them makes the pin files
// on export and keeps its line model in step with what was written.
struct GpioBackend_st {
    // The export request for a pin (Linux number = board pin + 906).
    void (*Export)(u32 linuxNumber);
    // After a direction was set: mode 0 out, 1 in, 2 high, 3 low.
    void (*DirectionWritten)(u32 linuxNumber, u32 mode);
    // After the direction file itself was written.
    void (*DirectionFileWritten)(u32 linuxNumber);
    // After the value file was written.
    void (*ValueWritten)(u32 linuxNumber);
    // Before the value file is read.
    void (*BeforeValueRead)(u32 linuxNumber);
    // Open flags of the kept files beside the access mode.
    int keptFlags;
    // Writes a mode word (with its terminating zero, length bytes) to the
    // kept direction file fd: the bytes written, or -1.
    ssize_t (*WriteKeptMode)(int fd, u32 linuxNumber, u32 mode, const char *word, size_t length);
};
// Installs a platform's record (one that lives as long as the process), or
// the card's again for null. Every pin operation uses the record installed
// when it runs.
void GPIO_SetBackend(const GpioBackend_st *backend);

// Self-contained: export when needed, set the direction, access the value.
u32 GPIO_SetGpio(GpioParams_st *gpio, u32 value);   // value not 0 writes "1"
u32 GPIO_GetGpio(GpioParams_st *gpio, u32 *value);  // the digit of "0\n" / "1\n"
// Kept descriptors, for fast line switching.
u32 GPIO_InitPinMode(GpioParams_st *gpio);
u32 GPIO_InitPinValue(GpioParams_st *gpio);
u32 GPIO_SetGpioMode(GpioParams_st *gpio, u32 mode);
u32 GPIO_GetGpioVal(GpioParams_st *gpio, u32 *value);

// I/O expanders. Package pins 4-11 are port 0 bits 0-7, 13-20 port 1 bits 0-7.
// Configures both expanders once per process.
void nca9555_init();
// Sets one output line, keeping the other outputs as last written (not as
// read back from the input register); 0, or 1 for a bad expander or a failed
// transfer.
u32 nca9555_set_value(u8 expander, u8 pin, u32 value);
// Level of one line from the input register (0 for pins that are no line).
u32 nca9555_get_value(u8 expander, u8 pin);
// Tests: forget the configuration flag and the kept output bytes.
void nca9555_Reset();

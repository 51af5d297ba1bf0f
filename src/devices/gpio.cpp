// GPIO pins through sysfs and the I2C I/O expanders. The sysfs code is the
// same on every platform; what stands behind the files is the backend's.
#include "devices/gpio.h"

#include "core/log.h"
#include "core/platform.h"
#include "devices/fpga.h"
#include "devices/i2c.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

constexpr const char *GPIO_FOLDER = "/sys/class/gpio";
constexpr const char *GPIO_EXPORT = "/sys/class/gpio/export";

u32 LinuxNumber(const GpioParams_st *gpio)
{
    return gpio->pin + GPIO_LINUX_BASE;
}

std::string PinPath(const GpioParams_st *gpio, const char *file)
{
    char path[128];
    std::snprintf(path, sizeof path, "%s/gpio%u/%s", GPIO_FOLDER, LinuxNumber(gpio), file);
    return Path_Resolve(path);
}

bool PinFolderExists(const GpioParams_st *gpio)
{
    std::error_code ec;
    return std::filesystem::is_directory(PinPath(gpio, ""), ec);
}

void CardExport(u32 linuxNumber)
{
    // A direct write to the export file, the same request the shell's echo makes.
    std::string path = Path_Resolve(GPIO_EXPORT);
    int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) {
        return;
    }
    char text[16];
    int n = std::snprintf(text, sizeof text, "%u", linuxNumber);
    ssize_t written = write(fd, text, n);
    (void)written;
    close(fd);
}

ssize_t CardWriteKeptMode(int fd, u32, u32, const char *word, size_t length)
{
    lseek(fd, 0, SEEK_SET);
    return write(fd, word, length);
}

const GpioBackend_st kCardBackend = {
    CardExport,
    [](u32, u32) {},
    [](u32) {},
    [](u32) {},
    [](u32) {},
    O_SYNC,
    CardWriteKeptMode,
};

std::atomic<const GpioBackend_st *> s_backend{&kCardBackend};

const GpioBackend_st &B()
{
    return *s_backend.load();
}

u32 ExportPin(const GpioParams_st *gpio)
{
    char command[96];
    std::snprintf(command, sizeof command, "echo %u > %s", LinuxNumber(gpio), GPIO_EXPORT);
    LOG_AT("INFO", "GPIO", "Command: [%s]\n", command);
    B().Export(LinuxNumber(gpio));
    if (PinFolderExists(gpio)) {
        return GPIO_OK;
    }
    LOG_AT("ERROR", "GPIO", "GPIO%d create controller fail!\n", static_cast<int>(gpio->pin));
    return GPIO_ERR_EXPORT;
}

u32 SetDirection(const GpioParams_st *gpio, u32 direction)
{
    std::string path = PinPath(gpio, "direction");
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) {
        LOG_AT("ERROR", "GPIO", "Can't open gpio [%d] controller [%s]!\n", static_cast<int>(gpio->pin),
               path.c_str());
        return GPIO_ERR_DIR_OPEN;
    }
    if (direction > 1) {
        LOG_AT("ERROR", "GPIO", "GPIODirection set %d is error!\n", static_cast<int>(direction));
        close(fd);
        return GPIO_ERR_ARG;
    }
    std::array<char, 128> word{};
    std::strcpy(word.data(), direction == 0 ? "out" : "in");
    ssize_t written = write(fd, word.data(), word.size());
    close(fd);
    if (written != static_cast<ssize_t>(word.size())) {
        LOG_AT("ERROR", "GPIO", "Can't write gpio [%d] controller [%s]!\n", static_cast<int>(gpio->pin),
               path.c_str());
        return GPIO_ERR_DIR_WRITE;
    }
    B().DirectionFileWritten(LinuxNumber(gpio));
    B().DirectionWritten(LinuxNumber(gpio), direction);
    return GPIO_OK;
}

// Null record, pin range and export: the common start of both self-contained
// operations.
u32 Prepare(const GpioParams_st *gpio, const char *func, int line)
{
    if (gpio == nullptr) {
        log_printf("ERROR", "GPIO", "[%s:%d] Params Error: pstGpioParams = %p\n", func, line,
                   static_cast<const void *>(gpio));
        return GPIO_ERR_ARG;
    }
    if (gpio->pin >= GPIO_PIN_COUNT) {
        log_printf("ERROR", "GPIO", "[%s:%d] GPIO index %d is error!\n", func, line, static_cast<int>(gpio->pin));
        return GPIO_ERR_PIN;
    }
    if (!PinFolderExists(gpio)) {
        log_printf("INFO", "GPIO", "[%s:%d] GPIO%d need to creat controller!\n", func, line,
                   static_cast<int>(gpio->pin));
        return ExportPin(gpio);
    }
    return GPIO_OK;
}

u32 OpSetGpio(GpioParams_st *gpio, u32 value)
{
    u32 rc = Prepare(gpio, __func__, __LINE__);
    if (rc != GPIO_OK) {
        return rc;
    }
    if (SetDirection(gpio, 0) != GPIO_OK) {
        LOG_AT("INFO", "GPIO", "GPIO set direction error!\n");
        return GPIO_ERR_SET_DIR;
    }
    std::string path = PinPath(gpio, "value");
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) {
        LOG_AT("ERROR", "GPIO", "Can't open gpio [%d] controller [%s]!\n", static_cast<int>(gpio->pin),
               path.c_str());
        return GPIO_ERR_VAL_OPEN;
    }
    std::array<char, 5> text{};
    text[0] = value != 0 ? '1' : '0';
    ssize_t written = write(fd, text.data(), text.size());
    close(fd);
    if (written != static_cast<ssize_t>(text.size())) {
        LOG_AT("ERROR", "GPIO", "Can't write gpio [%d] controller [%s]!\n", static_cast<int>(gpio->pin),
               path.c_str());
        return GPIO_ERR_VAL_WRITE;
    }
    B().ValueWritten(LinuxNumber(gpio));
    return GPIO_OK;
}

// "0\n" or "1\n": exactly a digit and a line end.
bool ParseLevel(const char *text, ssize_t count, u32 *value)
{
    if (count < 1 || text[0] < '0' || text[0] > '9') {
        return false;
    }
    *value = static_cast<u32>(text[0] - '0');
    return count == 2 && text[1] == '\n';
}

u32 OpGetGpio(GpioParams_st *gpio, u32 *value)
{
    u32 rc = Prepare(gpio, __func__, __LINE__);
    if (rc != GPIO_OK) {
        return rc;
    }
    if (value == nullptr) {
        return GPIO_ERR_ARG;
    }
    if (SetDirection(gpio, 1) != GPIO_OK) {
        LOG_AT("INFO", "GPIO", "GPIO set direction error!\n");
        return GPIO_ERR_SET_DIR;
    }
    B().BeforeValueRead(LinuxNumber(gpio));
    std::string path = PinPath(gpio, "value");
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) {
        LOG_AT("ERROR", "GPIO", "Can't open gpio [%d] controller [%s]!\n", static_cast<int>(gpio->pin),
               path.c_str());
        return GPIO_ERR_VAL_OPEN;
    }
    char text[5] = {};
    ssize_t count = read(fd, text, sizeof text);
    close(fd);
    u32 level = 0;
    if (count != 2 || !ParseLevel(text, count, &level)) {
        LOG_AT("ERROR", "GPIO", "Can't read gpio [%d] controller [%s]!\n", static_cast<int>(gpio->pin),
               path.c_str());
        return GPIO_ERR_VAL_READ;
    }
    *value = level;
    return GPIO_OK;
}

u32 OpenKept(GpioParams_st *gpio, bool direction, const char *func, int line)
{
    if (gpio == nullptr) {
        log_printf("ERROR", "GPIO", "[%s:%d] Params Error: pstGpioParams = %p\n", func, line,
                   static_cast<const void *>(gpio));
        return GPIO_ERR_ARG;
    }
    if (gpio->pin >= GPIO_PIN_COUNT) {
        log_printf("ERROR", "GPIO", "[%s:%d] GPIO index %d is error!\n\n", func, line, static_cast<int>(gpio->pin));
        return GPIO_ERR_PIN;
    }
    if (!PinFolderExists(gpio)) {
        log_printf("DEBUG", "SYS", "[%s:%d] GPIO%d need to creat controller!\n\n", func, line,
                   static_cast<int>(gpio->pin));
        if (ExportPin(gpio) != GPIO_OK) {
            return GPIO_ERR_EXPORT;
        }
    }
    s32 &kept = direction ? gpio->dirFd : gpio->valFd;
    if (kept >= 0) {
        return GPIO_OK;  // already kept open
    }
    std::string path = PinPath(gpio, direction ? "direction" : "value");
    int fd = open(path.c_str(), (direction ? O_WRONLY : O_RDWR) | B().keptFlags);
    if (fd < 0) {
        LOG_AT("ERROR", "GPIO", "Can't open gpio [%d] controller [%s]!\n", static_cast<int>(gpio->pin),
               path.c_str());
        return GPIO_ERR_VAL_OPEN;
    }
    kept = fd;
    log_printf("DEBUG", "SYS",
               direction ? "[%s:%d] GPIO MODE: pin %d ====> gpio %d ====> fd %d\n\n"
                         : "[%s:%d] GPIO VAL: pin %d ====> gpio %d ====> fd %d\n\n",
               func, line, static_cast<int>(gpio->pin), static_cast<int>(LinuxNumber(gpio)), fd);
    return GPIO_OK;
}

u32 OpInitPinMode(GpioParams_st *gpio)
{
    return OpenKept(gpio, true, __func__, __LINE__);
}

u32 OpInitPinValue(GpioParams_st *gpio)
{
    return OpenKept(gpio, false, __func__, __LINE__);
}

u32 OpSetGpioMode(GpioParams_st *gpio, u32 mode)
{
    if (gpio == nullptr) {
        LOG_AT("ERROR", "GPIO", "Params Error: pstGpioParams = %p\n", static_cast<void *>(gpio));
        return GPIO_ERR_ARG;
    }
    if (gpio->dirFd < 0) {
        LOG_AT("ERROR", "GPIO", "Params Error: GPIO = %d fd = %d\n", static_cast<int>(gpio->pin), gpio->dirFd);
        return GPIO_ERR_ARG;
    }
    static constexpr std::array<const char *, 4> kWords = {"out", "in", "high", "low"};
    if (mode >= kWords.size()) {
        LOG_AT("ERROR", "SYS", "GPIO[%d] direction set %d is error!\n\n", static_cast<int>(gpio->pin),
               static_cast<int>(mode));
        return GPIO_ERR_ARG;
    }
    size_t length = std::strlen(kWords[mode]) + 1;  // with its terminating zero
    ssize_t written = B().WriteKeptMode(gpio->dirFd, LinuxNumber(gpio), mode, kWords[mode], length);
    if (written != static_cast<ssize_t>(length)) {
        LOG_AT("ERROR", "SYS", "GPIO[%d] cann't write fd %d!\n\n", static_cast<int>(gpio->pin), gpio->dirFd);
        return GPIO_ERR_DIR_WRITE;
    }
    B().DirectionWritten(LinuxNumber(gpio), mode);
    return GPIO_OK;
}

u32 OpGetGpioVal(GpioParams_st *gpio, u32 *value)
{
    if (gpio == nullptr || value == nullptr) {
        LOG_AT("ERROR", "GPIO", "Params Error: pstGpioParams = %p p_val =%p\n", static_cast<void *>(gpio),
               static_cast<void *>(value));
        return GPIO_ERR_ARG;
    }
    if (gpio->valFd < 0) {
        LOG_AT("ERROR", "GPIO", "Params Error: GPIO = %d fd = %d\n", static_cast<int>(gpio->pin), gpio->valFd);
        return GPIO_ERR_ARG;
    }
    B().BeforeValueRead(LinuxNumber(gpio));
    lseek(gpio->valFd, 0, SEEK_SET);
    char text[8] = {};
    ssize_t count = read(gpio->valFd, text, sizeof text);
    // The digit's value is the level; a short read still stores a digit it got.
    u32 level = 0;
    bool whole = ParseLevel(text, count, &level);
    if (count >= 1 && text[0] >= '0' && text[0] <= '9') {
        *value = level;
    }
    return whole ? GPIO_OK : GPIO_ERR_VAL_READ;
}

void Install(GpioParams_st *gpio)
{
    gpio->GPIO_SetGpio = OpSetGpio;
    gpio->GPIO_GetGpio = OpGetGpio;
    gpio->GPIO_GetGpioVal = OpGetGpioVal;
    gpio->GPIO_SetGpioMode = OpSetGpioMode;
    gpio->GPIO_InitPinMode = OpInitPinMode;
    gpio->GPIO_InitPinValue = OpInitPinValue;
}

// ---- I/O expanders -----------------------------------------------------------

constexpr u8 PIN_NONE = 0x0F;
struct ExpanderPin_st {
    u8 pin;
    u8 mode;  // 0 output, 1 input, 0x0F not a line
};
constexpr std::array<ExpanderPin_st, 24> kExpanderRow = {{
    {1, PIN_NONE}, {2, PIN_NONE}, {3, PIN_NONE}, {4, 0},  {5, 0},  {6, 0},
    {7, 0},        {8, 0},        {9, 0},        {10, 1}, {11, 0}, {12, PIN_NONE},
    {13, 0},       {14, 0},       {15, 0},       {16, 0}, {17, 0}, {18, 0},
    {19, 1},       {20, 0},       {21, PIN_NONE}, {22, PIN_NONE}, {23, PIN_NONE}, {24, PIN_NONE},
}};
const std::array<std::array<ExpanderPin_st, 24>, NCA9555_COUNT> kExpanderTable = {kExpanderRow, kExpanderRow};

struct ExpanderState {
    std::atomic<bool> configured{false};
    // Outputs as last written, so that a change of one line never copies the
    // input lines' levels into the output register.
    std::array<std::array<u8, 2>, NCA9555_COUNT> outputs{};
    std::array<std::array<bool, 2>, NCA9555_COUNT> known{};
};

ExpanderState &Expanders()
{
    static ExpanderState state;
    return state;
}

u8 ConfigByte(u32 expander, u8 firstPin)
{
    u8 byte = 0;
    for (const ExpanderPin_st &entry : kExpanderTable[expander]) {
        if (entry.pin >= firstPin && entry.pin < firstPin + 8 && entry.mode == 1) {
            byte |= static_cast<u8>(1u << (entry.pin - firstPin));
        }
    }
    return byte;
}

s32 ExpanderWrite(u32 expander, u8 reg, u8 value)
{
    I2cParams_st *bus = i2c_GetParamsbyPort(1 - expander);
    if (bus == nullptr || bus->i2c_write_register == nullptr) {
        LOG_AT("ERROR", "SYS", "Params Error: i2c_write_register is not init\n");
        return -1;
    }
    return bus->i2c_write_register(bus, NCA9555_ADDRESS, reg, &value, 1);
}

s32 ExpanderRead(u32 expander, u8 reg, u8 *value)
{
    I2cParams_st *bus = i2c_GetParamsbyPort(1 - expander);
    if (bus == nullptr || bus->i2c_read_register == nullptr) {
        LOG_AT("ERROR", "SYS", "Params Error: i2c_read_register is not init\n");
        return -1;
    }
    return bus->i2c_read_register(bus, NCA9555_ADDRESS, reg, value, 1);
}

}  // namespace

void GPIO_InitGpioParams(GpioParams_st *gpio, u32 pin)
{
    if (gpio == nullptr) {
        LOG_AT("ERROR", "GPIO", "Params Error: pstGpioParams = %p\n", static_cast<void *>(gpio));
        return;
    }
    gpio->pin = pin;
    gpio->dirFd = -1;
    gpio->valFd = -1;
    Install(gpio);
}

void GPIO_SetBackend(const GpioBackend_st *backend)
{
    s_backend.store(backend != nullptr ? backend : &kCardBackend);
}

u32 GPIO_SetGpio(GpioParams_st *gpio, u32 value)
{
    return OpSetGpio(gpio, value);
}

u32 GPIO_GetGpio(GpioParams_st *gpio, u32 *value)
{
    return OpGetGpio(gpio, value);
}

u32 GPIO_InitPinMode(GpioParams_st *gpio)
{
    return OpInitPinMode(gpio);
}

u32 GPIO_InitPinValue(GpioParams_st *gpio)
{
    return OpInitPinValue(gpio);
}

u32 GPIO_SetGpioMode(GpioParams_st *gpio, u32 mode)
{
    return OpSetGpioMode(gpio, mode);
}

u32 GPIO_GetGpioVal(GpioParams_st *gpio, u32 *value)
{
    return OpGetGpioVal(gpio, value);
}

void nca9555_init()
{
    ExpanderState &state = Expanders();
    if (state.configured.exchange(true)) {
        return;
    }
    LOG_AT("INFO", "SYS", "nca9555_init!\n\n");
    for (u32 expander = 0; expander < NCA9555_COUNT; ++expander) {
        ExpanderWrite(expander, 6, ConfigByte(expander, 4));
        ExpanderWrite(expander, 7, ConfigByte(expander, 13));
    }
}

u32 nca9555_set_value(u8 expander, u8 pin, u32 value)
{
    if (expander >= NCA9555_COUNT) {
        LOG_AT("ERROR", "SYS", "Params Error: expander = %d\n", expander);
        return 1;
    }
    std::lock_guard<std::mutex> hold(FPGA_GetExpanderLock());
    ExpanderState &state = Expanders();
    u32 port = (pin >= 4 && pin <= 11) ? 0 : 1;
    int bit = port == 0 ? pin - 4 : pin - 13;
    u8 &kept = state.outputs[expander][port];
    if (!state.known[expander][port]) {
        // The output register holds what was last written, also by an
        // earlier run; read it once.
        u8 current = 0xFF;
        if (ExpanderRead(expander, static_cast<u8>(2 + port), &current) != 0) {
            return 1;
        }
        kept = current;
        state.known[expander][port] = true;
    }
    u8 byte = kept;
    if (bit >= 0 && bit < 8) {
        if (value != 0) {
            byte |= static_cast<u8>(1u << bit);
        } else {
            byte &= static_cast<u8>(~(1u << bit));
        }
    }
    if (ExpanderWrite(expander, static_cast<u8>(2 + port), byte) != 0) {
        return 1;
    }
    kept = byte;
    return 0;
}

u32 nca9555_get_value(u8 expander, u8 pin)
{
    if (expander >= NCA9555_COUNT) {
        return 0;
    }
    u32 port = (pin >= 4 && pin <= 11) ? 0 : 1;
    int bit = port == 0 ? pin - 4 : pin - 13;
    u8 byte = 0;
    if (ExpanderRead(expander, static_cast<u8>(port), &byte) != 0 || bit < 0 || bit >= 8) {
        return 0;
    }
    return (byte >> bit) & 1u;
}

void nca9555_Reset()
{
    ExpanderState &state = Expanders();
    std::lock_guard<std::mutex> hold(FPGA_GetExpanderLock());
    state.configured = false;
    state.outputs = {};
    state.known = {};
}

// The back-board serial port: raw and non-blocking, one read or write at a
// time under the port lock.
#include "devices/uart.h"

#include "core/log.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

void InstallOps(UartParams_st *uart)
{
    uart->uart_Flush = uart_Flush;
    uart->uart_LockInit = uart_LockInit;
    uart->uart_Lock = uart_Lock;
    uart->uart_UnLock = uart_UnLock;
    uart->uart_OpenDev = uart_OpenDev;
    uart->uart_Set = uart_Set;
    uart->uart_Read = uart_Read;
    uart->uart_Write = uart_Write;
    uart->uart_Init = uart_Init;
}

std::atomic<const UartBackend_st *> s_backend{nullptr};

constexpr const char *CARD_LINE_DEVICE = "/dev/ttyPS1";

UartParams_st &Port()
{
    static UartParams_st port = [] {
        UartParams_st p{};
        uart_InitParams(&p, CARD_LINE_DEVICE);
        return p;
    }();
    return port;
}

speed_t SpeedOf(u32 baud)
{
    switch (baud) {
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    default: return B115200;
    }
}

bool NotOpen(UartParams_st *uart)
{
    if (uart == nullptr || uart->fd < 0) {
        LOG_AT("ERROR", "UART", "The uart is not open!\n");
        return true;
    }
    return false;
}

}  // namespace

void uart_InitParams(UartParams_st *uart, const char *device)
{
    if (uart == nullptr) {
        return;
    }
    uart->device = device;
    uart->fd = -1;
    uart->baud = 115200;
    uart->dataBits = 8;
    uart->stopBits = 1;
    uart->parity = 'n';
    InstallOps(uart);
}

void uart_SetBackend(const UartBackend_st *backend) { s_backend.store(backend); }

UartParams_st *uart_GetUart1Params()
{
    UartParams_st &port = Port();
    if (port.fd < 0) {
        const UartBackend_st *backend = s_backend.load();
        port.device = backend != nullptr ? backend->LineDevice() : CARD_LINE_DEVICE;
    }
    return &port;
}

u32 uart_EffectiveBaud(u32 baud)
{
    return (baud == 2400 || baud == 4800 || baud == 9600) ? baud : 115200;
}

void uart_LockInit(UartParams_st *uart)
{
    if (uart == nullptr) {
        LOG_AT("ERROR", "UART", "Param error! pstUartParams= %p\n", static_cast<void *>(uart));
        return;
    }
    sem_init(&uart->lock, 0, 1);
}

void uart_Lock(UartParams_st *uart)
{
    if (uart == nullptr) {
        LOG_AT("ERROR", "UART", "Param error! pstUartParams= %p\n", static_cast<void *>(uart));
        return;
    }
    while (sem_wait(&uart->lock) != 0) {
    }
}

void uart_UnLock(UartParams_st *uart)
{
    if (uart == nullptr) {
        LOG_AT("ERROR", "UART", "Param error! pstUartParams= %p\n", static_cast<void *>(uart));
        return;
    }
    sem_post(&uart->lock);
}

int uart_OpenDev(UartParams_st *uart)
{
    if (uart == nullptr) {
        LOG_AT("ERROR", "UART", "Param error! pstUartParams = %p\n", static_cast<void *>(uart));
        return -1;
    }
    if (uart->uart_LockInit == nullptr) {
        LOG_AT("ERROR", "UART", "pstUartParams = %p uart_LockInit error\n", static_cast<void *>(uart));
    } else {
        uart->uart_LockInit(uart);
    }
    if (uart->device == nullptr) {
        LOG_AT("ERROR", "UART", "uart dev file is not init\n");
        return -1;
    }
    int fd = open(uart->device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        LOG_AT("ERROR", "UART", "%s: open error!\n", uart->device);
        return -1;
    }
    LOG_AT("INFO", "UART", "%s: open success!\n", uart->device);
    return fd;
}

u32 uart_Set(UartParams_st *uart)
{
    if (uart == nullptr) {
        LOG_AT("ERROR", "UART", "Param error! pstUartParams = %p\n", static_cast<void *>(uart));
        return 1;
    }
    termios current{};
    if (uart->fd < 0 || tcgetattr(uart->fd, &current) != 0) {
        LOG_AT("ERROR", "UART", "The uart is not open!\n");
        return 4;
    }
    termios tio{};
    tio.c_cflag |= CLOCAL | CREAD;
    if (uart->dataBits == 7) {
        tio.c_cflag |= CS7;
    } else if (uart->dataBits == 8) {
        tio.c_cflag |= CS8;
    }
    if (uart->stopBits != 1) {
        tio.c_cflag |= CSTOPB;
    }
    switch (uart->parity) {
    case 'E':
    case 'e':
        tio.c_cflag |= PARENB;
        tio.c_iflag |= INPCK;
        break;
    case 'O':
    case 'o':
        tio.c_cflag |= PARENB | PARODD;
        tio.c_iflag |= INPCK;
        break;
    default:
        break;  // space and none: no parity bit, no input parity check
    }
    speed_t speed = SpeedOf(uart->baud);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tcflush(uart->fd, TCIFLUSH);
    if (tcsetattr(uart->fd, TCSANOW, &tio) != 0) {
        LOG_AT("ERROR", "UART", "uart set failed!\n");
        return 5;
    }
    LOG_AT("INFO", "UART", "uart set success!\n");
    return 0;
}

u32 uart_Init(UartParams_st *uart)
{
    if (uart == nullptr) {
        LOG_AT("ERROR", "UART", "Param error! pstUartParams = %p\n", static_cast<void *>(uart));
        return 1;
    }
    if (uart->fd >= 0) {
        LOG_AT("ERROR", "UART", "%s: already open!\n", uart->device == nullptr ? "" : uart->device);
        return 3;
    }
    if (uart->uart_OpenDev == nullptr) {
        LOG_AT("ERROR", "UART", "pstUartParams->uart_OpenDev is not init\n");
        return 2;
    }
    int fd = uart->uart_OpenDev(uart);
    if (fd < 0) {
        LOG_AT("ERROR", "UART", "%s: open error!\n", uart->device == nullptr ? "" : uart->device);
        return 2;
    }
    uart->fd = fd;
    LOG_AT("INFO", "UART", "%s: open success!\n", uart->device);
    if (uart->uart_Set == nullptr) {
        LOG_AT("ERROR", "UART", "%s: open error!\n", uart->device);
        return 1;
    }
    return uart->uart_Set(uart);
}

u32 uart_Read(UartParams_st *uart, u8 *buffer, s32 *length)
{
    if (NotOpen(uart)) {
        return 1;
    }
    if (buffer == nullptr || length == nullptr) {
        LOG_AT("ERROR", "UART", "Param is NULL!\n");
        return 1;
    }
    if (uart->uart_Lock == nullptr) {
        LOG_AT("ERROR", "UART", "pstUartParams = %p uart_Lock error!\n", static_cast<void *>(uart));
    } else {
        uart->uart_Lock(uart);
    }
    std::memset(buffer, 0, UART_READ_MAX);
    ssize_t n = read(uart->fd, buffer, UART_READ_MAX);
    *length = static_cast<s32>(n);
    if (n > 0) {
        LOG_AT("INFO", "UART", "uart read len %d!\n", static_cast<int>(n));
        char text[UART_READ_MAX + 1] = {};
        std::memcpy(text, buffer, static_cast<size_t>(n));
        LOG_AT("INFO", "UART", "[%s]\n", text);
    }
    if (uart->uart_UnLock == nullptr) {
        LOG_AT("ERROR", "UART", "pstUartParams = %p uart_UnLock error!\n", static_cast<void *>(uart));
    } else {
        uart->uart_UnLock(uart);
    }
    return 0;
}

u32 uart_Write(UartParams_st *uart, const u8 *data, int length)
{
    if (NotOpen(uart)) {
        return 1;
    }
    if (data == nullptr || length < 0) {
        LOG_AT("ERROR", "UART", "Param is NULL!\n");
        return 1;
    }
    if (uart->uart_Lock == nullptr) {
        LOG_AT("ERROR", "UART", "pstUartParams = %p uart_Lock error!\n", static_cast<void *>(uart));
    } else {
        uart->uart_Lock(uart);
    }
    ssize_t n = write(uart->fd, data, static_cast<size_t>(length));
    if (uart->uart_UnLock == nullptr) {
        LOG_AT("ERROR", "UART", "pstUartParams = %p uart_UnLock error!\n", static_cast<void *>(uart));
    } else {
        uart->uart_UnLock(uart);
    }
    if (n != length) {
        // A frame cut short is lost for the peer; the caller must know.
        LOG_AT("ERROR", "UART", "uart written is't match len %d/%d!\n", static_cast<int>(n), length);
        return UART_WRITE_SHORT;
    }
    return 0;
}

int uart_Flush(UartParams_st *uart, int queue)
{
    static constexpr int kQueues[3] = {TCIFLUSH, TCOFLUSH, TCIOFLUSH};
    if (uart == nullptr || queue < 0 || queue > 2) {
        LOG_AT("ERROR", "UART", "Param error! pstUartParams= %p queue_selector = %d\n", static_cast<void *>(uart),
               queue);
        return -1;
    }
    return tcflush(uart->fd, kQueues[queue]);
}

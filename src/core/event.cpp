#include "core/event.h"

#include "core/log.h"
#include "core/types.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

int Event_CreateFd()
{
    const int fd = eventfd(0, EFD_SEMAPHORE | EFD_CLOEXEC);
    return fd < 0 ? -1 : fd;
}

int Event_Read(int fd)
{
    u64 value = 0;
    ssize_t n;
    do {
        n = read(fd, &value, sizeof(value));
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof(value))) {
        log_printf("ERROR", "TSP", "[%s:%d] Event Read Failed!\n", __func__, __LINE__);
        return -1;
    }
    return 0;
}

int Event_Write(int fd)
{
    const u64 value = 1;
    ssize_t n;
    do {
        n = write(fd, &value, sizeof(value));
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof(value))) {
        log_printf("ERROR", "TSP", "[%s:%d] Error: Event Write Failed!\n", __func__, __LINE__);
        return -1;
    }
    return 0;
}

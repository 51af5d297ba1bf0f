#include "core/socket.h"

#include "core/log.h"
#include "core/platform.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

SocketModule_st g_stSocketModule = {
    0, socketS_open, socketS_bind, socketS_listen, socketC_open, socketC_connect,
};

std::atomic<u32> g_u32ConnectTimeoutMs{SOCKET_CONNECT_TIMEOUT_MS};

sockaddr_in MakeAddr(u32 address, u16 port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    return sa;
}

}  // namespace

SocketModule_st *GetSocketModuleHandler()
{
    return &g_stSocketModule;
}

void Socket_SetConnectTimeout(u32 ms)
{
    g_u32ConnectTimeoutMs.store(ms);
}

u32 Socket_GetConnectTimeout()
{
    return g_u32ConnectTimeoutMs.load();
}

u32 socketS_open()
{
    SocketModule_st *module = GetSocketModuleHandler();
    if (module == nullptr) {
        log_printf("ERROR", "SYS", "[%s:%d] GetSocketModuleHandler() failed\n", __func__, __LINE__);
        return SOCKET_ERR_NULL;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const int err = errno;
        log_printf("ERROR", "SOCKET", "[%s:%d] socketSfd open error: %s(errno: %d)!\n", __func__,
                   __LINE__, strerror(err), err);
        return SOCKET_ERR_OPEN;
    }
    // The server opens it once; a repeated open must not leak the old socket.
    if (module->socketSfd > 0) {
        close(module->socketSfd);
    }
    module->socketSfd = fd;
    log_printf("INFO", "SOCKET", "[%s:%d] socketSfd open Success!\n", __func__, __LINE__);
    return SOCKET_OK;
}

u32 socketS_bind(SocketModule_st *module, u32 address, u16 port)
{
    if (module == nullptr) {
        log_printf("ERROR", "SYS", "[%s:%d] pSocketModule is null\n", __func__, __LINE__);
        return SOCKET_ERR_NULL;
    }
    if (module->socketSfd <= 0) {
        log_printf("ERROR", "SOCKET", "[%s:%d] socketSfd open error!\n", __func__, __LINE__);
        return SOCKET_ERR_OPEN;
    }
    const int on = 1;
    if (setsockopt(module->socketSfd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) < 0) {
        const int err = errno;
        log_printf("ERROR", "SOCKET", "[%s:%d] reuse socket error: %s(errno: %d)\n", __func__,
                   __LINE__, strerror(err), err);
        return SOCKET_ERR_BIND;
    }
    const sockaddr_in sa = MakeAddr(address, port);
    if (bind(module->socketSfd, reinterpret_cast<const sockaddr *>(&sa), sizeof(sa)) < 0) {
        const int err = errno;
        log_printf("ERROR", "SOCKET", "[%s:%d] bind socket error: %s(errno: %d)\n", __func__,
                   __LINE__, strerror(err), err);
        return SOCKET_ERR_BIND;
    }
    return SOCKET_OK;
}

u32 socketS_listen(SocketModule_st *module)
{
    if (module == nullptr) {
        log_printf("ERROR", "SYS", "[%s:%d] pSocketModule is null\n", __func__, __LINE__);
        return SOCKET_ERR_NULL;
    }
    if (module->socketSfd <= 0) {
        log_printf("ERROR", "SOCKET", "[%s:%d] socketSfd open error!\n", __func__, __LINE__);
        return SOCKET_ERR_OPEN;
    }
    if (listen(module->socketSfd, SOCKET_LISTEN_BACKLOG) < 0) {
        const int err = errno;
        log_printf("ERROR", "SOCKET", "[%s:%d] listen socket error: %s(errno: %d)\n\n", __func__,
                   __LINE__, strerror(err), err);
        return SOCKET_ERR_LISTEN;
    }
    return SOCKET_OK;
}

u32 socketC_open(s32 *fd)
{
    if (fd == nullptr) {
        log_printf("ERROR", "COMM", "[%s:%d] Param NULL\n", __func__, __LINE__);
        return SOCKET_ERR_NULL;
    }
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        const int err = errno;
        log_printf("ERROR", "SOCKET", "[%s:%d] socketCfd open error: %s(errno: %d)!\n", __func__,
                   __LINE__, strerror(err), err);
        return SOCKET_ERR_OPEN;
    }
    *fd = s;
    return SOCKET_OK;
}

u32 socketC_connect(s32 fd, u32 address, u16 port)
{
    if (fd <= 0) {
        log_printf("ERROR", "SOCKET", "[%s:%d] socketCfd open error!\n", __func__, __LINE__);
        return SOCKET_ERR_OPEN;
    }
    // The simulated card's traffic stays on this machine, whatever address a
    // caller was handed.
    if (Platform_IsSim() && (address >> 24) != 127) {
        log_printf("ERROR", "SOCKET", "[%s:%d] connect to %u.%u.%u.%u refused: the simulated card stays on 127.0.0.0/8\n",
                   __func__, __LINE__, address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
        return SOCKET_ERR_CONNECT;
    }
    const u32 ms = g_u32ConnectTimeoutMs.load();
    struct timeval tv;
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    // A blocking connect on Linux gives up with EINPROGRESS after the send time-out.
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) < 0) {
        const int err = errno;
        log_printf("ERROR", "SOCKET", "[%s:%d] connect server error: %s(errno: %d)\n", __func__,
                   __LINE__, strerror(err), err);
        return SOCKET_ERR_CONNECT;
    }
    const sockaddr_in sa = MakeAddr(address, port);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof(sa)) < 0) {
        const int err = errno;
        if (err == EINPROGRESS) {
            log_printf("ERROR", "SOCKET", "[%s:%d] Connect timeout.\n", __func__, __LINE__);
        } else {
            log_printf("ERROR", "SOCKET", "[%s:%d] connect server error: %s(errno: %d)\n",
                       __func__, __LINE__, strerror(err), err);
        }
        return SOCKET_ERR_CONNECT;
    }
    return SOCKET_OK;
}

#pragma once
// TCP sockets of the chassis IP link: the one listening socket and clients.
// Addresses are u32 with the first octet in the top byte.
#include "core/types.h"

constexpr u16 SOCKET_PORT = 8000;
constexpr u32 SOCKET_LISTEN_BACKLOG = 16;
constexpr u32 SOCKET_CONNECT_TIMEOUT_MS = 10000;

// Results: 0 done; 1 null argument; 2 socket creation failed or not open;
// 4 bind or connect failed (also a connect time-out); 5 listen failed.
constexpr u32 SOCKET_OK = 0;
constexpr u32 SOCKET_ERR_NULL = 1;
constexpr u32 SOCKET_ERR_OPEN = 2;
constexpr u32 SOCKET_ERR_BIND = 4;
constexpr u32 SOCKET_ERR_CONNECT = 4;
constexpr u32 SOCKET_ERR_LISTEN = 5;

struct SocketModule_st {
    s32 socketSfd;  // listening socket, 0 until socketS_open
    u32 (*socketS_open)();
    u32 (*socketS_bind)(SocketModule_st *module, u32 address, u16 port);
    u32 (*socketS_listen)(SocketModule_st *module);
    u32 (*socketC_open)(s32 *fd);
    u32 (*socketC_connect)(s32 fd, u32 address, u16 port);
};

SocketModule_st *GetSocketModuleHandler();

u32 socketS_open();
// Binds the card's own address, so that several cards can share one machine.
u32 socketS_bind(SocketModule_st *module, u32 address, u16 port = SOCKET_PORT);
u32 socketS_listen(SocketModule_st *module);
u32 socketC_open(s32 *fd);
// The send time-out also bounds the connect.
u32 socketC_connect(s32 fd, u32 address, u16 port = SOCKET_PORT);

// Connect time-out in milliseconds (SOCKET_CONNECT_TIMEOUT_MS by default).
void Socket_SetConnectTimeout(u32 ms);
u32 Socket_GetConnectTimeout();

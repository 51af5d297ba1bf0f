#pragma once
// Chassis-link server: one thread serving TCP port 8000 on the card's own
// address, one connection and one frame at a time, and the dispatch of the
// commands that the back board and the other cards send.
#include "chassis/iplink_frame.h"
#include "core/types.h"

#include <atomic>

// Replies of a stream configuration message that could not be put together.
constexpr u32 IPSERVER_ERR_NO_TMP = 1287;
constexpr u32 IPSERVER_ERR_ORDER = 1288;
constexpr u32 IPSERVER_ERR_BUILD = 2067;

constexpr u32 IPSERVER_RECV_TIMEOUT_MS = 5000;  // a request must arrive whole within it
constexpr u32 IPSERVER_ACCEPT_WAIT_MS = 1000;
constexpr u32 IPSERVER_DEBUG_LEN = 2800;
// An upgrade image never takes more than this, whatever packet count it claims.
constexpr u32 IPSERVER_UPGRADE_MAX = 64u * 1024u * 1024u;
constexpr const char *IPSERVER_UPGRADE_FILE = "/var/volatile/upgradefile";

// Connections served at once; the share of one sender address and the ones
// kept for the back board; a connection's first byte must come within
// IPSERVER_FIRST_BYTE_MS and its frame within the request deadline.
constexpr u32 IPSERVER_CONNECTIONS = 8;
constexpr u32 IPSERVER_PER_ADDRESS = 2;
constexpr u32 IPSERVER_KEPT_FOR_BACKBOARD = 2;
constexpr u32 IPSERVER_FIRST_BYTE_MS = 1000;

// Work that leaves the server thread for its one worker; a request for a
// kind that is queued or running is answered 2 (busy).
enum class IPServerJob_en : u8 { ChangeIp, Parameters, Reboot, Install, NetworkTest, Count };

// Results of a cycle.
constexpr u32 IPSERVER_SERVED = 0;
constexpr u32 IPSERVER_IDLE = 1;      // no connection came within the wait
constexpr u32 IPSERVER_NOT_OPEN = 2;  // no listening socket
constexpr u32 IPSERVER_ACCEPT_FAILED = 3;

// 1 while an upgrade image is being received (read by other threads).
extern std::atomic<u8> g_isUpgrading;

// 0, or 1282 when the thread cannot be created or detached.
u32 IPServer_Start();
// Asks the server thread to end after its current cycle.
void IPServer_Stop();
// 1 while the server thread runs.
u8 IPServer_IsRunning();
// 1 while its worker runs (it ends soon after IPServer_Stop, once its queued jobs ran).
u8 IPServer_IsWorkerRunning();
// Closes the listening socket.
void IPServer_Close();
// The thread body: opens the listening socket on this card's address, then cycles.
void *IPComm_Server_Service(void *arg);
// Opens the listening socket (socket module) on address:port; 0 or its result.
u32 IPServer_Open(u32 address, u16 port);
// One cycle: serves the listening socket and the open connections together
// until at least one connection has ended (answered, refused or timed out)
// or waitMs passed (IPSERVER_IDLE). Connections stay open across cycles.
u32 IPComm_Server_Cycle(u32 waitMs);
// One accepted connection from peerAddress (first octet in the top byte),
// read whole against the deadline and served.
void IPComm_ServeConnection(s32 fd, u32 peerAddress);
// The received bytes of one connection: parsed, the sender checked, answered, acted on.
void IPComm_ServeFrame(s32 fd, u32 peerAddress, const u8 *bytes, u32 size);
// Closes every open connection of the set.
void IPServer_DropConnections();
// Runs the oldest queued job; 1 when one ran, 0 when none was queued.
u32 IPServer_WorkerCycle();
// The worker's thread body (started with the server thread): waits for jobs, runs them.
void *IPServer_Worker_Service(void *arg);
// 1 while a job of the kind is queued or running.
u8 IPServer_IsJobActive(IPServerJob_en kind);

// The sender rule. The back board (slot 16) speaks from its current or its
// fallback address and alone gives the back-board commands; a card's
// resource record (257) must name the card's own slot and the address it
// speaks from; any other command of a card comes from that slot's address in
// the resource table or, while the table has none, its fallback address.
// 0 when accepted, else the error reply's code (logged).
u32 IPComm_CheckSender(const IPCommData_st *frame, u32 peerAddress);
// 1 for the back board's current or fallback address.
u8 IPComm_IsBackBoardAddress(u32 address);
// 1 for an address of the back board or of a card slot of the chassis (its
// table or fallback address); connections from any other are not served.
u8 IPComm_IsChassisAddress(u32 address);
// The dispatcher of a parsed, accepted frame.
void IPComm_Response(s32 fd, const IPCommData_st *frame);
u32 IPComm_ResponseSuccess(s32 fd);
u32 IPComm_ResponseError(s32 fd);
u32 IPComm_ResponseErrorCode(s32 fd, u32 code);

// Settings: the port (8000), the request deadline, the pause before a reboot (5 s).
void IPServer_SetPort(u16 port);
u16 IPServer_GetPort();
void IPServer_SetRecvTimeout(u32 ms);
void IPServer_SetRebootWait(u32 sec);
// The debug data received so far (command 258).
const u8 *IPComm_GetDebugBuffer(u32 *length);
// Tests: debug buffer and upgrade image state as at start.
void IPServer_Reset();
